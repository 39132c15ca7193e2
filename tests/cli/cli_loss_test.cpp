// pimo-cli names what an output lacks of its source and keeps such a source
// when deleting originals, unless --allow-loss names that loss; and it sees
// the transparency of an image that is transparent everywhere.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/test_images.h"

namespace pimo::test {
namespace {

namespace fs = std::filesystem;

// A logo on a transparent background and an opaque picture, both stored
// without compression so that their JPEGs are smaller; and, in "clear", one
// pixel transparent everywhere.
void MakeInputs(const fs::path& in) {
    // The "clear" folder is made first so that pixel.png can be written into it.
    fs::create_directories(in / "clear");
    // A 16x16 opaque square, where x and y run from 8 to 23, in a 32x32 image whose other pixels
    // are all zero, the fourth field included.
    Bitmap logo = MakeRgba(32, 32, [](unsigned x, unsigned y) {
        const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
        return inside ? RGBQUAD{0, 0, 255, 255} : RGBQUAD{0, 0, 0, 0};
    });
    WriteFileBytes(in / "logo.png", EncodeWithLibrary(FIF_PNG, logo.get(), PNG_Z_NO_COMPRESSION));
    Bitmap photo = MakePhotoLike(32, 32, 5);
    WriteFileBytes(in / "photo.png", EncodeWithLibrary(FIF_PNG, photo.get(), PNG_Z_NO_COMPRESSION));
    Bitmap clear = MakeRgba(1, 1, [](unsigned, unsigned) { return RGBQUAD{0, 0, 0, 0}; });
    // Compression level 0 here; the size of this file does not matter, since only --info reads it.
    WriteFileBytes(in / "clear" / "pixel.png", EncodeWithLibrary(FIF_PNG, clear.get(), 0));
}

// One --allow-loss variant of the same run; logoDeleted is whether that run is expected to delete
// logo.png, while photo.png is expected deleted in every case.
struct DeleteCase {
    const char* name;
    std::vector<std::string> extra;  // after "-q 85 --delete-originals --json"
    bool logoDeleted;
};

// Lets GoogleTest name the case in failure messages instead of dumping its bytes.
void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.name;
}

class CliLossTest : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(CliLossTest, AFlattenedSourceIsKeptUnlessItsLossIsAllowed) {
    const DeleteCase& c = GetParam();
    TempDir dir;
    MakeInputs(dir.path() / "in");
    // The run takes the logo and the photograph only.
    fs::remove_all(dir.path() / "in" / "clear");
    std::vector<std::string> arguments = {"-q", "85", "--delete-originals", "--json"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    arguments.insert(arguments.end(), {"-o", "out", "in"});
    const CliOutput output = RunCli(dir.path(), arguments);
    // Keeping a source is no failure: the run exits 0 whether or not logo.png is deleted.
    ASSERT_EQ(output.exitCode, 0) << output.err;

    EXPECT_TRUE(fs::exists(dir.path() / "out" / "logo.jpg"));
    EXPECT_TRUE(fs::exists(dir.path() / "out" / "photo.jpg"));
    EXPECT_FALSE(fs::exists(dir.path() / "in" / "photo.png")) << "nothing of it was lost";
    EXPECT_EQ(fs::exists(dir.path() / "in" / "logo.png"), !c.logoDeleted);
    // Only the text from the logo's JSON record onward is searched, so the losses found belong to
    // that record or to those after it.
    const std::string record =
        output.out.substr(output.out.find("{\"file\":\"in/logo.png\""), std::string::npos);
    // The loss is listed in every case; --allow-loss changes only whether the source is deleted.
    EXPECT_NE(record.find(",\"losses\":[\"transparency flattened onto white\"]"), std::string::npos)
        << record;
    // The summary names the loss, then the deletion outcome after a comma.
    const std::string deletion = c.logoDeleted
                                     ? ",original file deleted\""
                                     : ",original file NOT deleted (the output does not hold "
                                       "all of it)\"";
    EXPECT_NE(record.find("decrease,transparency flattened onto white" + deletion),
              std::string::npos)
        << record;
    const std::string photo =
        output.out.substr(output.out.find("{\"file\":\"in/photo.png\""), std::string::npos);
    // The photograph loses nothing, which is why it is deleted whatever --allow-loss says.
    EXPECT_NE(photo.find(",\"losses\":[]"), std::string::npos) << photo;
}

// A named loss the logo does not have, as in only_depth_allowed, still keeps it; a comma-separated
// list works like naming each loss on its own.
INSTANTIATE_TEST_SUITE_P(
    AllowLoss, CliLossTest,
    ::testing::Values(DeleteCase{"nothing_allowed", {}, false},
                      DeleteCase{"transparency_allowed", {"--allow-loss", "transparency"}, true},
                      DeleteCase{"all_allowed", {"--allow-loss=all"}, true},
                      DeleteCase{"only_depth_allowed", {"--allow-loss", "depth"}, false},
                      DeleteCase{"both_named", {"--allow-loss", "depth,transparency"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliLossArgumentsTest, AnUnknownLossIsABadArgument) {
    TempDir dir;
    MakeInputs(dir.path() / "in");
    // "frames" is not a loss --allow-loss accepts: the run ends with status 2, and the message
    // names the option.
    const CliOutput output = RunCli(dir.path(), {"--allow-loss", "frames", "-o", "out", "in"});
    EXPECT_EQ(output.exitCode, 2);
    EXPECT_NE(output.err.find("--allow-loss"), std::string::npos) << output.err;
}

TEST(CliLossInfoTest, AnImageTransparentEverywhereReportsItsTransparency) {
    TempDir dir;
    MakeInputs(dir.path() / "in");
    const CliOutput output = RunCli(dir.path(), {"--info", "in/clear/pixel.png"});
    ASSERT_EQ(output.exitCode, 0) << output.err;
    // A single fully transparent pixel must count as one transparent colour; both lines must
    // appear together, in this order, with their two-space indent.
    EXPECT_NE(output.out.find("  Only full transparency: yes\n  Fully transparent colors: 1\n"),
              std::string::npos)
        << output.out;
}

}  // namespace
}  // namespace pimo::test
