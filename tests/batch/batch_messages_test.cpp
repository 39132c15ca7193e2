// The messages of a run name the file concerned and the true reason: a source
// that went away after the list was made is not "not a regular file", and an
// output folder that cannot be used says which folder and why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "batch/batch_runner.h"
#include "tests/batch/batch_fixture.h"

namespace pimo::batch {
namespace {

namespace fs = std::filesystem;

// Each case turns the listed source into something else between listing and running, and names the
// reason expected in the log.
struct SourceCase {
    const char* name;
    // Makes what the list names at `path` once the list is made.
    std::function<void(const std::string& path)> change;
    // Expected in the run's error log after the "Error: " prefix.
    const char* detail;
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << c.name;
}

class SourceMessageTest : public BatchRunnerTest,
                          public ::testing::WithParamInterface<SourceCase> {};

// The source is a real JPEG when listed, so only the case's change makes the entry fail.
TEST_P(SourceMessageTest, TheLogNamesTheFileAndTheReason) {
    const std::string path = Source("photo.jpg", PhotoJpeg(90));
    BatchItems items = {{path, {}}};
    // Runs after the item list is built and before RunBatch, which is the moment a source can
    // vanish or change kind.
    GetParam().change(path);
    const BatchRunSummary summary = RunBatch(engine, items, Job());
    // One item, one failure; RunBatch also writes "error" into the item's Status in place.
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(items[0].Status, "error");
    // Whole-line match: the source path and the reason are separate lines of the log.
    const auto logged = [&](const std::string& line) {
        return std::find(summary.ErrorLog.begin(), summary.ErrorLog.end(), line) !=
               summary.ErrorLog.end();
    };
    EXPECT_TRUE(logged("Source image: " + path));
    EXPECT_TRUE(logged(std::string("Error: ") + GetParam().detail))
        << ::testing::PrintToString(summary.ErrorLog);
    // A failed entry leaves nothing at its output name.
    EXPECT_FALSE(fs::exists(out + "/photo.jpg"));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SourceMessageTest,
    ::testing::Values(
        SourceCase{"RemovedAfterListing", [](const std::string& path) { fs::remove(path); },
                   "The file no longer exists: it was moved or deleted after the list was made."},
        SourceCase{"ReplacedByAFolder",
                   [](const std::string& path) {
                       // A folder at the source's own name: the path still exists, but is not a
                       // regular file.
                       fs::remove(path);
                       fs::create_directory(path);
                   },
                   "Not a regular file (a pipe, a device or a folder): it is not opened."},
        SourceCase{"ReplacedByAPipe",
                   [](const std::string& path) {
                       fs::remove(path);
                       // mkfifo returns 0 on success; opening a FIFO for reading blocks until a
                       // writer appears, which is why such an entry must be refused without
                       // opening it.
                       ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                   },
                   "Not a regular file (a pipe, a device or a folder): it is not opened."},
        SourceCase{"NotAnImage",
                   [](const std::string& path) {
                       // Two bytes that are no image: the file is regular and readable, so the
                       // failure comes from decoding.
                       test::WriteFileBytes(path, {'n', 'o'});
                   },
                   "Loading failed."}),
    [](const auto& info) { return std::string(info.param.name); });

struct FolderCase {
    const char* name;
    // The output folder to use, made from the test's own folder.
    std::function<std::string(const std::string& own)> folder;
    // Follows the folder path and ": " in the expected message.
    const char* reason;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputFolderMessageTest : public BatchRunnerTest,
                                public ::testing::WithParamInterface<FolderCase> {};

TEST_P(OutputFolderMessageTest, TheMessageNamesTheFolderAndTheReason) {
    // Each case builds its folder under in, the test's own input folder.
    options.OutputPath = GetParam().folder(in);
    // An empty path is the case's sign that /sys is missing, so the test is skipped rather than
    // failed.
    if (options.OutputPath.empty()) GTEST_SKIP() << "no read-only folder on this system";
    EXPECT_FALSE(PrepareBatchRun(options, engine.settings, ",jpg,", host, "."));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].kind, engine::MessageKind::Error);
    // A fixed first line, then the folder path and the reason after a colon.
    EXPECT_EQ(host.messages[0].text,
              "The output folder is invalid !\n" + options.OutputPath + ": " + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, OutputFolderMessageTest,
    ::testing::Values(FolderCase{"UnderARegularFile",
                                 [](const std::string& own) {
                                     // A regular file where a parent folder should be makes
                                     // creating the output folder fail with the "Not a directory"
                                     // error text.
                                     test::WriteFileBytes(own + "/file", {0});
                                     return own + "/file/out";
                                 },
                                 "it cannot be created: Not a directory."},
                      FolderCase{"ARegularFile",
                                 [](const std::string& own) {
                                     // The output path names an existing file itself.
                                     test::WriteFileBytes(own + "/file", {0});
                                     return own + "/file";
                                 },
                                 "it is a file, not a folder."},
                      // Even the administrator cannot make a file in the system's own
                      // read-only folder, which a test cannot make itself without privileges.
                      FolderCase{"NoFileCanBeWritten",
                                 [](const std::string&) {
                                     std::error_code error;
                                     // The error_code overload reports a missing /sys without
                                     // throwing, and then the case returns an empty path.
                                     return fs::is_directory("/sys", error) ? std::string("/sys")
                                                                            : std::string();
                                 },
                                 "no file can be written in it: Permission denied."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pimo::batch
