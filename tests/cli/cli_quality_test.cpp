// pimo-cli's --score and --target-quality over images made in code: the
// distance printed and the setting chosen for a quality target, checked
// against runs at the next smaller setting.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/test_images.h"

namespace pimo::test {
namespace {

namespace fs = std::filesystem;

// Finds the first `"key":` followed by a run of digits and dots, and returns that run as a number,
// or nothing when no such text exists. For example, `{"distance":1.2345,"setting":57}` with key
// "distance" yields 1.2345. A minus sign or an exponent is not matched. The key goes into the
// pattern as it stands, so it should be a plain word. "distance" does not match "distance_3norm",
// because the closing quote must follow the key directly.
std::optional<double> JsonNumber(const std::string& json, const std::string& key) {
    std::smatch match;
    if (!std::regex_search(json, match, std::regex("\"" + key + "\":([0-9.]+)"))) return {};
    return std::stod(match[1]);
}

// RGBQUAD stores its channels in blue, green, red order, so the arguments are reordered here, and
// the pixel is always opaque. Each cast keeps only the low byte of its value.
RGBQUAD Color(unsigned red, unsigned green, unsigned blue) {
    return RGBQUAD{static_cast<BYTE>(blue), static_cast<BYTE>(green), static_cast<BYTE>(red), 255};
}

// Gives each test a fresh temporary folder holding in/photo.jpg and in/bands.png. Every run works
// inside that folder, so relative paths such as "in/photo.jpg" and output folders such as "chosen"
// resolve there.
class CliQualityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir.path() / "in");
        // The photo is saved as a JPEG at quality 100, so the source is close to its pixels and
        // leaves the quality search a wide range to work in.
        Bitmap photo = MakePhotoLike(192, 144, 11);
        WriteFileBytes(in("photo.jpg"), EncodeWithLibrary(FIF_JPEG, photo.get(), 100));
        // The red channel ramps by 2 per column (254 at x=127). Green steps by 8 per row and wraps
        // every 32 rows, because (32*8)%256 is 0. Blue runs along the diagonals. Together they
        // give sharp, regular edges that lossy formats find hard.
        Bitmap bands = MakeRgb(128, 96, [](unsigned x, unsigned y) {
            return Color(x * 2, (y * 8) % 256, (x + y) % 256);
        });
        // Uncompressed, so the PNG source is large and any encoded output is normally smaller than
        // it.
        WriteFileBytes(in("bands.png"),
                       EncodeWithLibrary(FIF_PNG, bands.get(), PNG_Z_NO_COMPRESSION));
    }
    fs::path in(const std::string& name) const { return dir.path() / "in" / name; }
    // Every run passes the test's own folder, so the outputs of one call stay visible to the
    // checks and to the next call.
    CliOutput run(std::vector<std::string> arguments) { return RunCli(dir.path(), arguments); }
    TempDir dir;
};

// Each case runs a quality search, then re-encodes with the chosen setting lowered by one. The
// searched setting counts as minimal only if the coarser run exceeds the target.
TEST_F(CliQualityTest, TargetQualityChoosesTheSmallestSettingWithinTheDistance) {
    // `input` is the name under in/. `output` is the file name expected under chosen/ and smaller/
    // after any change of format (bands.png with jpeg gives bands.jpg). `target` is the largest
    // allowed distance.
    const struct {
        std::string input;
        std::vector<std::string> format;  // the same settings for the search and the check
        std::string setting;              // the option that sets the searched value
        std::string output;
        double target;
    } cases[] = {
        {"photo.jpg", {"-f", "jpeg"}, "--quality", "photo.jpg", 1.5},
        {"photo.jpg", {"-f", "jpeg"}, "--quality", "photo.jpg", 3.0},
        {"bands.png", {"-f", "jpeg"}, "--quality", "bands.jpg", 4.0},
        {"photo.jpg", {"-f", "png", "--png-palette", "256"}, "--colors", "photo.png", 6.0},
        {"bands.png", {"-f", "gif", "--gif-palette", "256"}, "--colors", "bands.gif", 10.0},
    };
    for (const auto& c : cases) {
        // Labels any failure with the input, the format word and the target, e.g. "photo.jpg jpeg
        // 1.500000", since std::to_string prints six decimals.
        SCOPED_TRACE(c.input + " " + c.format[1] + " " + std::to_string(c.target));
        // Manual mode makes the run use the format given in the case. --json and --score make the
        // record carry "distance" and "setting". --overwrite and --no-backup let the run write its
        // output without refusing or keeping a backup.
        std::vector<std::string> search{"--mode",
                                        "manual",
                                        "--json",
                                        "--score",
                                        "--overwrite",
                                        "--no-backup",
                                        "--target-quality",
                                        std::to_string(c.target),
                                        "in/" + c.input,
                                        "-o",
                                        "chosen"};
        search.insert(search.end(), c.format.begin(), c.format.end());
        const CliOutput chosen = run(search);
        ASSERT_EQ(chosen.exitCode, 0) << chosen.out << chosen.err;
        ASSERT_TRUE(fs::exists(dir.path() / "chosen" / c.output));
        const std::optional<double> distance = JsonNumber(chosen.out, "distance");
        const std::optional<double> setting = JsonNumber(chosen.out, "setting");
        ASSERT_TRUE(distance && setting) << chosen.out;
        EXPECT_LE(*distance, c.target);
        // A setting of at least 2 keeps the next run's value, setting - 1, at 1 or above.
        EXPECT_GE(*setting, 2);

        // The chosen setting is truncated to an int and lowered by one, e.g. 57 becomes "56". It
        // is passed through the option the case names, with no target, so this run encodes exactly
        // that setting.
        std::vector<std::string> smaller{
            "--mode",        "manual",
            "--json",        "--score",
            "--overwrite",   "--no-backup",
            c.setting,       std::to_string(static_cast<int>(*setting) - 1),
            "in/" + c.input, "-o",
            "smaller"};
        smaller.insert(smaller.end(), c.format.begin(), c.format.end());
        const CliOutput next = run(smaller);
        ASSERT_EQ(next.exitCode, 0) << next.err;
        EXPECT_NE(next.out.find("decrease"), std::string::npos) << next.out;
        const std::optional<double> nextDistance = JsonNumber(next.out, "distance");
        ASSERT_TRUE(nextDistance) << next.out;
        // The step below the chosen setting must miss the target. Otherwise a smaller setting
        // would also have met it, and the search would not have chosen the smallest.
        EXPECT_GT(*nextDistance, c.target);
        // A JPEG's blocks are pruned where the distance leaves room, so its
        // file can be smaller than the plain one a step coarser.
        if (c.format[1] == "jpeg") continue;
        // For palette outputs, one colour fewer must give a strictly smaller file. This shows the
        // search traded size for distance rather than landing on a setting that saves nothing.
        EXPECT_LT(fs::file_size(dir.path() / "smaller" / c.output),
                  fs::file_size(dir.path() / "chosen" / c.output));
    }
}

// A distance of 0.05 cannot be met by a 16-colour or one-colour palette or by JPEG. Each case must
// fail with exit code 1 and leave nothing behind.
TEST_F(CliQualityTest, UnreachableTargetSaysSoAndWritesNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"-f", "png", "--png-palette", "16", "-o", "out"},
        {"-f", "gif", "--gif-palette", "mono", "-o", "out"},
        // In place: the source must stay as it was.
        {"-f", "jpeg", "--original-folder", "--overwrite", "--no-backup"},
    };
    // The source's text is taken once, before any case runs, so the in-place case can be compared
    // against it.
    const std::string before = ReadText(in("photo.jpg"));
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"--mode", "manual", "--target-quality", "0.05",
                                           "in/photo.jpg"};
        arguments.insert(arguments.end(), c.begin(), c.end());
        const CliOutput output = run(arguments);
        // Labels the failure with the case's format word, c[1].
        EXPECT_EQ(output.exitCode, 1) << c[1];
        EXPECT_NE(output.err.find("No setting reaches the desired quality"), std::string::npos)
            << output.err;
        EXPECT_NE(output.out.find("in/photo.jpg: error"), std::string::npos) << output.out;
        // None of the possible results may exist: a palette output in out/, or a ".pimo" file
        // beside the source from the in-place case.
        EXPECT_FALSE(fs::exists(dir.path() / "out" / "photo.png"));
        EXPECT_FALSE(fs::exists(dir.path() / "out" / "photo.gif"));
        EXPECT_FALSE(fs::exists(dir.path() / "in" / "photo.jpg.pimo"));
        EXPECT_EQ(ReadText(in("photo.jpg")), before);
    }
}

TEST_F(CliQualityTest, OutputNeverLargerThanItsSourceForAQualityTarget) {
    // A strongly compressed source: staying close to its pixels takes a high
    // quality, whose file is larger than the source. The source's own bytes
    // are written instead, at distance 0.
    Bitmap photo = MakePhotoLike(192, 144, 11);
    // The quality of 30 is combined with the optimize and progressive flags in the single flags
    // argument, giving a small source that a re-encode close to its pixels cannot beat.
    WriteFileBytes(in("small.jpg"),
                   EncodeWithLibrary(FIF_JPEG, photo.get(), 30 | JPEG_OPTIMIZE | JPEG_PROGRESSIVE));
    const CliOutput output = run({"--mode", "manual", "-f", "jpeg", "--json", "--score",
                                  "--target-quality", "0.8", "in/small.jpg", "-o", "out"});
    ASSERT_EQ(output.exitCode, 0) << output.err;
    EXPECT_NE(output.out.find("\"status\":\"no change\""), std::string::npos) << output.out;
    // Comparing the optional with 0.0 fails both when no distance is printed and when it is not
    // exactly zero.
    EXPECT_EQ(JsonNumber(output.out, "distance"), 0.0) << output.out;
    EXPECT_EQ(ReadText(dir.path() / "out" / "small.jpg"), ReadText(in("small.jpg")));
}

TEST_F(CliQualityTest, ScoreGoesOnTheStatusLineAndIntoTheRecord) {
    const CliOutput text = run(
        {"--mode", "manual", "-f", "jpeg", "-q", "20", "--score", "in/photo.jpg", "-o", "text"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // Matches a status line such as "in/photo.jpg: -42.1% decrease, distance 3.57 (poor)". The
    // distance must have exactly two decimals, and the label must be "good" or "poor".
    EXPECT_TRUE(std::regex_search(
        text.out,
        std::regex(
            R"(in/photo\.jpg: -[0-9.]+% decrease, distance [0-9]+\.[0-9]{2} \((good|poor)\)\n)")))
        << text.out;

    // A lossless output of a lossless source: nothing differs.
    const CliOutput json = run({"--mode", "manual", "-f", "png", "--png-palette", "truecolor",
                                "--score", "--json", "in/bands.png", "-o", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The JSON record prints distances with four decimals. Identical pixels must give 0 for both
    // measures and the top label.
    EXPECT_NE(
        json.out.find("\"distance\":0.0000,\"distance_3norm\":0.0000,\"quality\":\"very good\""),
        std::string::npos)
        << json.out;
    // Without --score the record has no distance.
    const CliOutput plain = run({"--json", "in/bands.png", "-o", "plain"});
    EXPECT_EQ(plain.out.find("distance"), std::string::npos) << plain.out;
}

// Each option set must be rejected before any work starts. Rejected means exit code 2, an error
// naming --target-quality, and no output folder created.
TEST_F(CliQualityTest, BadQualityTargetsAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--target-quality", "0"},
        {"--target-quality", "abc"},
        {"--target-quality", "1.5", "--target-size", "10"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c;
        // The same input and output are appended to every case, so only the quality options differ
        // between them.
        arguments.insert(arguments.end(), {"in/photo.jpg", "-o", "out"});
        const CliOutput output = run(arguments);
        EXPECT_EQ(output.exitCode, 2) << c[1];
        EXPECT_NE(output.err.find("--target-quality"), std::string::npos) << output.err;
        EXPECT_FALSE(fs::exists(dir.path() / "out"));
    }
}

// Runs pimo-cli with standard error on a terminal of its own (a pseudo
// terminal made by script(1)), as a user at a shell sees it. Returns what the
// terminal showed.
std::string OnTerminal(const fs::path& folder, const std::vector<std::string>& arguments) {
    // Every word is quoted separately, so that spaces in paths or values survive the shell.
    std::string command = Quoted(PIMO_CLI_PATH);
    for (const std::string& argument : arguments) command += " " + Quoted(argument);
    // The shell moves into the test folder and points the XDG data and config homes at its "xdg"
    // subfolder, so no settings of the real user are read. `script -qec` runs the command on a new
    // pseudo terminal: -q suppresses script's own messages, -e passes on the command's exit code,
    // and -c names the command. The typescript goes to /dev/null, while everything the terminal
    // showed is captured in terminal.out. timeout stops a run that hangs after 120 seconds.
    const std::string shell = "cd " + Quoted(folder.string()) + " && XDG_DATA_HOME=xdg " +
                              "XDG_CONFIG_HOME=xdg timeout 120 script -qec " + Quoted(command) +
                              " /dev/null > terminal.out 2>&1";
    // Zero only when script, and so the program under -e, exited with 0 and timeout did not fire.
    EXPECT_EQ(std::system(shell.c_str()), 0);
    // terminal.out is rewritten by each call, so the text returned belongs to this run alone.
    return ReadText(folder / "terminal.out");
}

// On a terminal the search prints one line per tried quality and a "pruned:" line. --quiet removes
// these lines, and a run whose streams are captured never shows them.
TEST_F(CliQualityTest, QualitySearchShowsItsStepsOnATerminalOnly) {
    const std::vector<std::string> search{
        "--mode",       "manual", "-f",  "jpeg",        "--target-quality", "1.5",
        "in/photo.jpg", "-o",     "out", "--overwrite", "--no-backup"};
    const std::string shown = OnTerminal(dir.path(), search);
    // Each progress line names the quality, the size in bytes or KiB (digits may carry commas),
    // and the distance followed by its label in parentheses.
    EXPECT_TRUE(std::regex_search(shown, std::regex("photo\\.jpg: quality [0-9]+: [0-9.,]+ "
                                                    "(bytes|KiB), distance [0-9.]+ \\(")))
        << shown;
    EXPECT_NE(shown.find("photo.jpg: pruned: "), std::string::npos) << shown;

    std::vector<std::string> quiet = search;
    quiet.push_back("--quiet");
    // No line with "quality " may appear once --quiet is given, even on a terminal.
    EXPECT_EQ(OnTerminal(dir.path(), quiet).find("quality "), std::string::npos);
    // Not a terminal: the steps are no part of what a script reads.
    const CliOutput piped = run(search);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // Both streams are checked, so the progress lines have not simply moved from one stream to the
    // other.
    EXPECT_EQ(piped.err.find("quality "), std::string::npos) << piped.err;
    EXPECT_EQ(piped.out.find("quality "), std::string::npos) << piped.out;
}

}  // namespace
}  // namespace pimo::test
