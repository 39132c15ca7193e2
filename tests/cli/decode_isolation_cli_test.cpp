// pimo-cli over hostile files among good ones, with one and with two workers:
// each hostile file fails with its clear message, quickly and with bounded
// memory, and the good files are written as if the hostile ones were absent.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/imagelib/hostile_files.h"
#include "tests/support/test_images.h"
#include "util/sanitizer.h"

namespace pimo::test {
namespace {

namespace fs = std::filesystem;

class DecodeIsolationCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir.path() / "in");
        for (int i = 0; i < 3; ++i) {
            Bitmap photo = MakePhotoLike(50 + 10 * i, 40, 30 + i);
            WriteFileBytes(dir.path() / "in" / ("good" + std::to_string(i) + ".png"),
                           EncodeWithLibrary(FIF_PNG, photo.get(), 0));
        }
        WriteFileBytes(dir.path() / "in/bomb.ras", SunRasterBomb());
        WriteFileBytes(dir.path() / "in/huge.jpg", ProgressiveJpegDeclaring65000());
        WriteFileBytes(dir.path() / "in/cut.xbm", TruncatedXbm());
    }
    TempDir dir;
};

TEST_F(DecodeIsolationCliTest, HostileFilesFailAloneWithTheirReasons) {
    const CliOutput one = RunCli(
        dir.path(), {"--jobs", "1", "in", "-o", "one", "-f", "png", "--decode-memory", "512"});
    const CliOutput two = RunCli(
        dir.path(), {"--jobs", "2", "in", "-o", "two", "-f", "png", "--decode-memory", "512"});
    for (const CliOutput* run : {&one, &two}) {
        EXPECT_EQ(run->exitCode, 1);
        EXPECT_NE(run->err.find("declares 48x33554465 pixels"), std::string::npos) << run->err;
        EXPECT_NE(run->err.find("declares 65000x65000 pixels"), std::string::npos) << run->err;
        EXPECT_NE(run->err.find("memory budget of 512 MiB"), std::string::npos) << run->err;
        EXPECT_NE(run->err.find("the file ends before its image does"), std::string::npos)
            << run->err;
    }
    EXPECT_EQ(one.out, two.out);
    for (int i = 0; i < 3; ++i) {
        const std::string name = "good" + std::to_string(i) + ".png";
        ASSERT_TRUE(fs::exists(dir.path() / "one" / name)) << name;
        EXPECT_EQ(ReadFileBytes(dir.path() / "one" / name),
                  ReadFileBytes(dir.path() / "two" / name))
            << name;
    }
}

TEST_F(DecodeIsolationCliTest, InfoNamesTheReason) {
    const CliOutput info = RunCli(dir.path(), {"--info", "in/bomb.ras", "in/good0.png"});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_NE(info.out.find("could not be loaded: the image declares 48x33554465 pixels"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("Unique colors"), std::string::npos) << info.out;
}

// A file the library's reader would write past its buffers with, between two
// good ones: only it fails, with the reason, whether decoded in a child
// process or in pimo-cli itself, and both good files are written. The small
// overrun does not crash the reader: it used to be written out as an image.
TEST_F(DecodeIsolationCliTest, UnsafeReaderFileCostsOnlyItsFile) {
    const std::pair<std::string, Bytes> unsafe[] = {
        {"psd/b.psd", PsdRowPastItsEnd()},
        {"pict/b.pct", PictRunPastTheBitmap()},
        {"pict23/b.pct", PictRunPastTheBitmap(31)},
    };
    for (const auto& [bad, bytes] : unsafe) {
        const fs::path folder = fs::path(bad).parent_path();
        fs::create_directories(dir.path() / folder);
        fs::copy_file(dir.path() / "in/good0.png", dir.path() / folder / "a.png");
        fs::copy_file(dir.path() / "in/good1.png", dir.path() / folder / "c.png");
        WriteFileBytes(dir.path() / bad, bytes);
        for (const bool inProcess : {false, true}) {
            SCOPED_TRACE(bad + (inProcess ? " in process" : " isolated"));
            const fs::path out = folder.string() + (inProcess ? "-here" : "-child");
            std::vector<std::string> arguments = {"--jobs",
                                                  "1",
                                                  (folder / "a.png").string(),
                                                  bad,
                                                  (folder / "c.png").string(),
                                                  "-o",
                                                  out.string(),
                                                  "-f",
                                                  "png"};
            if (inProcess) arguments.emplace_back("--decode-in-process");
            const CliOutput run = RunCli(dir.path(), arguments);
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_NE(run.out.find(bad + ": error"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("3 file(s) processed, 1 failed"), std::string::npos) << run.out;
            EXPECT_NE(run.err.find("the image library's reader is not safe for this file: a "
                                   "packed row of its pixels unpacks past the end of the row"),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("Source image: " + bad), std::string::npos) << run.err;
            std::vector<std::string> written;
            for (const auto& entry : fs::directory_iterator(dir.path() / out))
                written.push_back(entry.path().filename().string());
            std::sort(written.begin(), written.end());
            EXPECT_EQ(written, (std::vector<std::string>{"a.png", "c.png"}));
        }
    }
}

TEST_F(DecodeIsolationCliTest, BudgetOptionsAreChecked) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--decode-memory", "0"},
          {"--decode-memory", "lots"},
          {"--decode-seconds", "0"},
          {"--decode-seconds", "-5"},
          {"--decode-in-process=yes"}}) {
        std::vector<std::string> all = arguments;
        all.insert(all.end(), {"in", "-o", "out"});
        const CliOutput run = RunCli(dir.path(), all);
        EXPECT_EQ(run.exitCode, 2) << arguments[0];
        EXPECT_NE(run.err.find(arguments[0].substr(0, arguments[0].find('='))), std::string::npos)
            << run.err;
    }
    // Decoding in this process gives the same good outputs.
    const CliOutput here =
        RunCli(dir.path(), {"--decode-in-process", "in/good0.png", "-o", "here", "-f", "png"});
    EXPECT_EQ(here.exitCode, 0) << here.err;
    EXPECT_TRUE(fs::exists(dir.path() / "here/good0.png"));
}

// The memory budget covers an entry's whole work, checked before it starts:
// an image that decodes well within it but whose resizing or PNG trials do
// not fit is refused at once, with the need and the budget, and nothing is
// written.
struct BudgetCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* refusal;  // empty: the entry fits and is written
    const char* output;
};

TEST_F(DecodeIsolationCliTest, TheBudgetCoversTheWholeWorkOfAnEntry) {
    Bitmap small = MakePhotoLike(64, 48);
    WriteFileBytes(dir.path() / "small.jpg", EncodeWithLibrary(FIF_JPEG, small.get(), 90));
    // Its decode and normalised copy take 17 MiB, its PNG encode several times that.
    Bitmap large = MakePhotoLike(1600, 1600);
    WriteFileBytes(dir.path() / "large.png", EncodeWithLibrary(FIF_PNG, large.get(), 0));
    const BudgetCase cases[] = {
        {"ResizedFarUp",
         {"small.jpg", "--resize", "3000x3000", "-f", "jpeg"},
         "The image of 64x48 pixels, resized to 3000x2250, needs about ",
         "small.jpg"},
        {"EncodedAsPng",
         {"large.png", "-f", "png"},
         "The image of 1600x1600 pixels needs about ",
         "large.png"},
        {"Fits", {"small.jpg", "-f", "jpeg"}, "", "small.jpg"},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = std::string("budget-") + c.name;
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--decode-memory", "48", "-o", out});
        const CliOutput run = RunCli(dir.path(), arguments);
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(fs::exists(dir.path() / out / c.output));
            continue;
        }
        EXPECT_EQ(run.exitCode, 1);
        const std::size_t at = run.err.find(std::string("Error: ") + c.refusal);
        ASSERT_NE(at, std::string::npos) << run.err;
        const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
        EXPECT_NE(line.find(" MiB to open and process, more than the memory budget of 48 MiB."),
                  std::string::npos)
            << line;
        EXPECT_FALSE(fs::exists(dir.path() / out / c.output));
    }
}

}  // namespace
}  // namespace pimo::test
