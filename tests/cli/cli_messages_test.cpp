// pimo-cli names the file and the true reason when a settings file is no
// settings file, and --info says of a damaged file what a run says of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/test_images.h"

namespace pimo::test {
namespace {

namespace fs = std::filesystem;

// One kind of path given to --settings, with the first line standard error must show for it.
struct SettingsCase {
    const char* name;
    // Makes what --settings names at `path`; returns that name.
    std::function<std::string(const fs::path& folder)> make;
    const char* error;  // what standard error says after "pimo-cli: "; empty: accepted
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture gives each case its own empty temporary folder.
class SettingsFileMessageTest : public ::testing::TestWithParam<SettingsCase> {
  protected:
    TempDir dir;
};

TEST_P(SettingsFileMessageTest, TheReasonIsNamed) {
    const SettingsCase& c = GetParam();
    auto photo = MakePhotoLike(40, 30);
    WriteFileBytes(dir.path() / "photo.png", EncodeWithLibrary(FIF_PNG, photo.get(), 0));
    // `make` builds the settings path inside the temporary folder and returns a name relative to
    // it, except /dev/null, which is absolute.
    const std::string settings = c.make(dir.path());
    const CliOutput run = RunCli(dir.path(), {"--settings", settings, "photo.png", "-o", "out"});
    // An accepted settings file must lead to a run that writes at least one file into "out".
    if (std::string(c.error).empty()) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(fs::is_directory(dir.path() / "out") && !fs::is_empty(dir.path() / "out"));
        return;
    }
    EXPECT_EQ(run.exitCode, 2);
    // Only the first line of standard error is compared, and exactly, so the message must start
    // with "pimo-cli: " and carry nothing more on that line.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string("pimo-cli: ") + c.error);
    // A refused settings file stops the run before any output folder is made.
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// Writes `text` in binary mode, so "\r\n" reaches the file unchanged, and returns the bare name to
// pass as the argument.
std::string Written(const fs::path& folder, const std::string& name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFileMessageTest,
    ::testing::Values(
        SettingsCase{"Missing", [](const fs::path&) { return std::string("none.ini"); },
                     "settings file not found: none.ini"},
        SettingsCase{"Folder",
                     [](const fs::path& folder) {
                         // A folder whose name ends in .ini, like a settings file's.
                         fs::create_directory(folder / "dir.ini");
                         return std::string("dir.ini");
                     },
                     "cannot read the settings file dir.ini: it is a folder, not a file"},
        SettingsCase{"Fifo",
                     [](const fs::path& folder) {
                         // Opening a FIFO for reading blocks until a writer opens it, so the
                         // program must name it from its file type without reading it, or the case
                         // would hang.
                         EXPECT_EQ(::mkfifo((folder / "fifo.ini").c_str(), 0600), 0);
                         return std::string("fifo.ini");
                     },
                     "cannot read the settings file fifo.ini: it is a named pipe (FIFO), not a "
                     "file"},
        SettingsCase{"Device", [](const fs::path&) { return std::string("/dev/null"); },
                     "cannot read the settings file /dev/null: it is a device, not a file"},
        SettingsCase{"RandomBytes",
                     [](const fs::path& folder) {
                         std::string bytes;
                         for (int i = 0; i < 3000; ++i)
                             bytes += static_cast<char>((i * 7919 + i / 3) % 256);
                         return Written(folder, "random.ini", bytes);
                     },
                     "cannot read the settings file random.ini: it holds binary data, not "
                     "settings text"},
        SettingsCase{"TextWithoutSettings",
                     [](const fs::path& folder) {
                         // Readable text with no section header at all.
                         return Written(folder, "notes.ini", "shopping list\nmilk\n");
                     },
                     "cannot read the settings file notes.ini: it holds no [PIMO] or [Batch] "
                     "section of settings"},
        SettingsCase{"Settings",
                     [](const fs::path& folder) {
                         // CRLF line endings and a leading ";" comment line must be accepted; the
                         // next case shows that an empty file is accepted too, unlike notes.ini.
                         return Written(folder, "Pimo.ini",
                                        "; mine\r\n[PIMO]\r\nJPEGQuality=50\r\n");
                     },
                     ""},
        SettingsCase{"Empty", [](const fs::path& folder) { return Written(folder, "e.ini", ""); },
                     ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A JPEG cut short decodes with the library's complaint: a run refuses it,
// and --info must not report it as a sound image.
TEST(InfoMessageTest, ADamagedFileIsReportedAsARunReportsIt) {
    TempDir dir;
    auto photo = MakePhotoLike(120, 90);
    Bytes jpeg = EncodeWithLibrary(FIF_JPEG, photo.get(), 90);
    // Only the first half of the JPEG's bytes is kept.
    jpeg.resize(jpeg.size() / 2);
    WriteFileBytes(dir.path() / "cut.jpg", jpeg);
    // A sound file from the same bitmap, named after the damaged one, so that its report follows.
    WriteFileBytes(dir.path() / "whole.png", EncodeWithLibrary(FIF_PNG, photo.get(), 0));
    const std::string damaged =
        "The image library reported errors while loading the file: it is damaged or incomplete.";

    // --info exits 1 when any file fails to load, yet still reports the others.
    const CliOutput info = RunCli(dir.path(), {"--info", "cut.jpg", "whole.png"});
    EXPECT_EQ(info.exitCode, 1);
    // `cut` is the report before whole.png's header: it must carry the error and no "Unique
    // colors" line, while whole.png's report after it must carry one.
    const std::string cut = info.out.substr(0, info.out.find("whole.png:"));
    EXPECT_NE(cut.find("cut.jpg:\n  error: the image could not be loaded: " + damaged),
              std::string::npos)
        << info.out;
    EXPECT_EQ(cut.find("Unique colors"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Unique colors", cut.size()), std::string::npos) << info.out;

    // The JSON form gives the same message, with "loaded" false.
    const CliOutput json = RunCli(dir.path(), {"--info", "--json", "cut.jpg"});
    EXPECT_NE(json.out.find("\"loaded\":false,\"error\":\"" + damaged), std::string::npos)
        << json.out;

    // A run refuses the same file with status 1 and the same message after "Error: ".
    const CliOutput run = RunCli(dir.path(), {"cut.jpg", "-o", "out"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Error: " + damaged), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pimo::test
