// An output that does not hold all of its source says so in its status, and
// deleting originals keeps such a source unless that loss was allowed.

#include "batch/content_loss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/batch/batch_fixture.h"

namespace pimo::batch {
namespace {

namespace fs = std::filesystem;
using engine::TransparencyMode;

// Stored without compression, so that every output is smaller and is
// written (a larger one would be replaced by the source's own bytes).
Bytes Stored(FIBITMAP* bitmap) {
    // PNG_Z_NO_COMPRESSION is FreeImage's PNG save flag for zlib level 0, so the file is about as
    // large as its raw samples.
    return test::EncodeWithLibrary(FIF_PNG, bitmap, PNG_Z_NO_COMPRESSION);
}

// A logo on a transparent background: a red square with a half-transparent
// green border.
Bytes LogoPng() {
    const auto logo = test::MakeRgba(32, 32, [](unsigned x, unsigned y) {
        // The inner 12 by 12 square (10 to 21) is opaque, the ring two pixels wide around it has
        // alpha 128, and everything else has alpha 0, so the image holds full, partial and no
        // transparency at once.
        if (x >= 10 && x < 22 && y >= 10 && y < 22) return RGBQUAD{0, 0, 255, 255};
        if (x >= 8 && x < 24 && y >= 8 && y < 24) return RGBQUAD{0, 160, 0, 128};
        return RGBQUAD{0, 0, 0, 0};
    });
    return Stored(logo.get());
}

// 16 bits per sample: a grey ramp no 8-bit sample holds.
Bytes DeepPng() {
    test::Bitmap deep(::FreeImage_AllocateT(FIT_RGB16, 32, 32));
    for (unsigned y = 0; y < 32; ++y) {
        auto* row = reinterpret_cast<FIRGB16*>(::FreeImage_GetScanLine(deep.get(), y));
        for (unsigned x = 0; x < 32; ++x) {
            // Pixel 0 gets 7, pixel 1 gets 68, and the last (1023) gets 62410, under 65535; steps
            // of 61 give values whose low bytes differ, which no 8-bit sample keeps.
            const auto value = static_cast<WORD>((y * 32 + x) * 61 + 7);
            row[x] = FIRGB16{value, value, value};
        }
    }
    return Stored(deep.get());
}

Bytes OpaquePng() {
    // Opaque 8-bit RGB: it has no alpha and no deep samples, so a JPEG of it names no loss.
    const auto opaque = test::MakeRgb(32, 32, [](unsigned x, unsigned y) {
        return RGBQUAD{BYTE(x * 8), BYTE(y * 8), 90, 0};
    });
    return Stored(opaque.get());
}

// One output case: how the source is made, the engine settings to use, the losses the job allows,
// the losses the status should name, and whether deleting originals removes the source.
struct LossCase {
    const char* name;
    Bytes (*source)();
    int format;
    int pngPreset;
    TransparencyMode mode;
    engine::Rgb background;
    AllowedLosses allowed;
    std::vector<std::string> losses;  // what the status names
    bool deleted;
};

// Prints the case name for GoogleTest instead of the raw fields.
void PrintTo(const LossCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr engine::Rgb kWhite{255, 255, 255};
constexpr AllowedLosses kNone{};
const std::string kFlattened = "transparency flattened onto white";
const std::string kDeep = "16 bits per channel reduced to 8";

// A named loss keeps the source unless the job allows that same loss: allowing depth does not
// cover flattening, as another_allowed_loss_keeps_it shows.
const LossCase kCases[] = {
    {"jpeg_flattens_and_keeps_the_source",
     LogoPng,
     engine::kFormatJpeg,
     -1,
     TransparencyMode::SolidColor,
     kWhite,
     kNone,
     {kFlattened},
     false},
    {"jpeg_flattening_allowed_deletes",
     LogoPng,
     engine::kFormatJpeg,
     -1,
     TransparencyMode::SolidColor,
     kWhite,
     {.transparency = true},
     {kFlattened},
     true},
    {"another_allowed_loss_keeps_it",
     LogoPng,
     engine::kFormatJpeg,
     -1,
     TransparencyMode::SolidColor,
     kWhite,
     {.depth = true},
     {kFlattened},
     false},
    {"jpeg_on_a_coloured_background",
     LogoPng,
     engine::kFormatJpeg,
     -1,
     TransparencyMode::SolidColor,
     {0x1A, 0x2B, 0x3C},
     kNone,
     {"transparency flattened onto #1A2B3C"},
     false},
    {"png_without_palette_keeps_alpha",
     LogoPng,
     engine::kFormatPng,
     -1,
     TransparencyMode::Keep,
     kWhite,
     kNone,
     {},
     true},
    {"png_opaque_drops_alpha",
     LogoPng,
     engine::kFormatPng,
     0,
     TransparencyMode::Opaque,
     kWhite,
     kNone,
     {"transparency dropped (hidden colours show)"},
     false},
    {"gif_makes_partial_alpha_on_off",
     LogoPng,
     engine::kFormatGif,
     -1,
     TransparencyMode::Keep,
     kWhite,
     kNone,
     {"partial transparency made on/off (threshold 127)"},
     false},
    {"png_palette_that_holds_it_all",
     LogoPng,
     engine::kFormatPng,
     1,
     TransparencyMode::Keep,
     kWhite,
     kNone,
     {},
     true},
    {"deep_png_keeps_the_source",
     DeepPng,
     engine::kFormatPng,
     0,
     TransparencyMode::Keep,
     kWhite,
     kNone,
     {kDeep},
     false},
    {"deep_png_depth_allowed_deletes",
     DeepPng,
     engine::kFormatPng,
     0,
     TransparencyMode::Keep,
     kWhite,
     {.depth = true},
     {kDeep},
     true},
    {"opaque_jpeg_loses_nothing",
     OpaquePng,
     engine::kFormatJpeg,
     -1,
     TransparencyMode::SolidColor,
     kWhite,
     kNone,
     {},
     true},
};

class ContentLossTest : public BatchRunnerTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ContentLossTest, StatusNamesTheLossAndDeletionKeepsTheSource) {
    const LossCase& c = GetParam();
    const Bytes bytes = c.source();
    const std::string path = Source("source.png", bytes);
    engine.settings.Format = c.format;
    engine.settings.PNGPalettePreset = c.pngPreset;
    engine.settings.TransparencyMode = c.mode;
    engine.settings.BackgroundColor = c.background;
    options.DeleteOriginalFiles = true;
    BatchJob job = Job();
    // The allowance goes on the job, not on the engine, and is set after Job() builds it.
    job.LossesAllowed = c.allowed;

    const BatchEntryResult result = ProcessBatchEntry(engine, job, path);
    ASSERT_FALSE(result.Failed) << result.FailureDetail;
    // The output must be smaller so that it is the file written; otherwise the source's bytes
    // stand in its place.
    ASSERT_LT(result.ResultSize, bytes.size()) << "the output itself was written";
    ASSERT_TRUE(fs::exists(result.Destination));
    EXPECT_EQ(result.Losses, c.losses);
    // Expected status: the size change, then each loss, then the deletion note, e.g. "-40%
    // decrease,transparency flattened onto white,original file NOT deleted (the output does not
    // hold all of it)".
    std::string expected = SizeChangeStatus(result.ResultSize, result.OriginalSize);
    for (const std::string& loss : c.losses) expected += "," + loss;
    expected += c.deleted ? ",original file deleted"
                          : ",original file NOT deleted (the output does not hold all of it)";
    EXPECT_EQ(result.Status, expected);
    EXPECT_EQ(fs::exists(path), !c.deleted);
    // A "Not deleted: " line for this path appears in the log exactly when the source is kept.
    const bool logged = std::any_of(
        result.ErrorLog.begin(), result.ErrorLog.end(),
        [&](const std::string& line) { return line.rfind("Not deleted: " + path, 0) == 0; });
    EXPECT_EQ(logged, !c.deleted);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ContentLossTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// White and black are named; any other colour is written as uppercase #RRGGBB, so {255, 8, 0}
// gives #FF0800.
TEST(FlattenedNoteTest, NamesTheBackground) {
    EXPECT_EQ(FlattenedNote({255, 255, 255}), "transparency flattened onto white");
    EXPECT_EQ(FlattenedNote({0, 0, 0}), "transparency flattened onto black");
    EXPECT_EQ(FlattenedNote({255, 8, 0}), "transparency flattened onto #FF0800");
}

}  // namespace
}  // namespace pimo::batch
