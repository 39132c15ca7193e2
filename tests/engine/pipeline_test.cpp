// The optimization pipeline: the working copy, the adjustments, the size
// notice, and transparency in palette outputs.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

#include "engine/color_adjustments.h"
#include "engine/engine.h"
#include "engine/imagelib/freeimage_ext.h"
#include "engine/transparency.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_images.h"

namespace pimo::engine {
namespace {

using test::Bytes;
using test::FakeHost;
using test::TempDir;

// Left half: invisible pixels stored black; right half: opaque blue-ish.
Bitmap TransparentSource() {
    return test::MakeRgba(8, 4, [](unsigned x, unsigned) {
        return x < 4 ? RGBQUAD{0, 0, 0, 0} : RGBQUAD{200, 100, 50, 255};
    });
}

class PipelineTest : public ::testing::Test {
  protected:
    // Manual mode: each test sets the settings it checks.
    PipelineTest() { m_engine.settings.Mode = pimo::engine::OptimizationMode::Manual; }

    // A source loaded from a PNG file (so it is a normalised engine source).
    void LoadSource(FIBITMAP* bitmap, bool interactive = false) {
        // The bitmap is written as a PNG (flag 0) and read back through LoadImageFile, so the test
        // works on what the engine builds from a PNG file rather than on the raw bitmap.
        test::WriteFileBytes(m_dir.file("source.png"), test::EncodeWithLibrary(FIF_PNG, bitmap, 0));
        // Both flags are set before LoadImageFile, so the load itself already runs with automatic
        // preview off and with the chosen interactive state.
        m_engine.options.AutomaticPreview = false;
        m_engine.Interactive = interactive;
        ASSERT_TRUE(m_engine.LoadImageFile(m_dir.file("source.png")));
        // The list is emptied after the load, so a test sees only the notices raised by its own
        // calls.
        m_host.balloons.clear();
    }

    // Declaration order matters here: m_engine is constructed from m_host, so m_host must be
    // declared, and therefore built, before m_engine.
    TempDir m_dir;
    FakeHost m_host;
    Engine m_engine{m_host};
};

// One row of the parameter table. Format, palette preset and transparency mode choose how the
// working copy is built, and the last two fields give its expected bit depth and the colour
// expected at the invisible pixel (0,0).
struct WorkingCopyCase {
    const char* name;
    int format;
    int pngPreset;
    TransparencyMode mode;
    unsigned expectedBpp;
    RGBQUAD expectedInvisiblePixel;  // alpha ignored for 24 bits
};

// Found by gtest through argument-dependent lookup, so failure messages print the case name
// instead of a byte dump of the struct.
void PrintTo(const WorkingCopyCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkingCopyTest : public PipelineTest,
                        public ::testing::WithParamInterface<WorkingCopyCase> {};

// Loads the half-transparent 32-bit source, applies the case's settings and encodes in memory. It
// then checks the depth of the working bitmap and one pixel from each half.
TEST_P(WorkingCopyTest, BuildsBlendCloneOrConversion) {
    const WorkingCopyCase& c = GetParam();
    auto source = TransparentSource();
    LoadSource(source.get());
    // Every case relies on the loaded source still carrying its alpha channel.
    ASSERT_EQ(::FreeImage_GetBPP(m_engine.SourceBitmap.get()), 32u);
    m_engine.settings.Format = c.format;
    m_engine.settings.PNGPalettePreset = c.pngPreset;
    m_engine.settings.TransparencyMode = c.mode;
    // White is the colour the SolidColor cases expect to find where the source was invisible.
    m_engine.settings.BackgroundColor = Rgb{255, 255, 255};
    m_engine.settings.MetadataRemoveComments = false;
    // An empty path is the in-memory form used throughout these tests. A positive return is the
    // encoded size.
    EXPECT_GT(m_engine.OptimizeImage(""), 0u);
    // Not interactive: the working bitmap is the one that was encoded.
    ASSERT_TRUE(m_engine.WorkingBitmap);
    FIBITMAP* working = m_engine.WorkingBitmap.get();
    EXPECT_EQ(::FreeImage_GetBPP(working), c.expectedBpp);
    // For JPEG only the bit depth is checked.
    if (c.format != kFormatJpeg) {
        // (0,0) lies in the transparent left half (x < 4), and (6,1) lies in the opaque right
        // half.
        const RGBQUAD invisible = test::PixelAt(working, 0, 0);
        EXPECT_EQ(invisible.rgbRed, c.expectedInvisiblePixel.rgbRed);
        EXPECT_EQ(invisible.rgbGreen, c.expectedInvisiblePixel.rgbGreen);
        EXPECT_EQ(invisible.rgbBlue, c.expectedInvisiblePixel.rgbBlue);
        // Only a 32-bit copy has an alpha byte to compare.
        if (c.expectedBpp == 32) {
            EXPECT_EQ(invisible.rgbReserved, 0);
        }
        const RGBQUAD visible = test::PixelAt(working, 6, 1);
        EXPECT_EQ(visible.rgbRed, 50);
        EXPECT_EQ(visible.rgbBlue, 200);
    }
    // The busy flag must be cleared again once OptimizeImage has returned.
    EXPECT_FALSE(m_engine.PipelineBusy);
}

// Keep clones the 32-bit source, so the stored black and alpha 0 survive. SolidColor blends onto
// the white background at 24 bits. Opaque drops alpha at 24 bits and exposes the stored black.
INSTANTIATE_TEST_SUITE_P(
    Modes, WorkingCopyTest,
    ::testing::Values(
        WorkingCopyCase{
            "PngTrueColorKeepClones32", kFormatPng, 0, TransparencyMode::Keep, 32, {0, 0, 0, 0}},
        WorkingCopyCase{"PngTrueColorSolidBlends",
                        kFormatPng,
                        0,
                        TransparencyMode::SolidColor,
                        24,
                        {255, 255, 255, 0}},
        WorkingCopyCase{"PngTrueColorOpaqueConverts",
                        kFormatPng,
                        0,
                        TransparencyMode::Opaque,
                        24,
                        {0, 0, 0, 0}},
        // No palette chosen reduces nothing: the alpha channel stays as with True Color.
        WorkingCopyCase{
            "PngNoPresetClones32", kFormatPng, -1, TransparencyMode::Keep, 32, {0, 0, 0, 0}},
        WorkingCopyCase{"JpegSolidBlends",
                        kFormatJpeg,
                        -1,
                        TransparencyMode::SolidColor,
                        24,
                        {255, 255, 255, 0}}),
    [](const ::testing::TestParamInfo<WorkingCopyCase>& info) {
        // The case name becomes the test-name suffix, so names must be unique and made only of
        // letters, digits and underscores.
        return std::string(info.param.name);
    });

// The background here is pure red. Because JPEG is lossy, the decoded pixel is checked against
// margins (red above 230, green below 30) rather than exact values.
TEST_F(PipelineTest, JpegBlendShowsTheBackgroundWhereItWasTransparent) {
    auto source = TransparentSource();
    LoadSource(source.get(), true);
    m_engine.settings.Format = kFormatJpeg;
    m_engine.settings.TransparencyMode = TransparencyMode::SolidColor;
    m_engine.settings.BackgroundColor = Rgb{255, 0, 0};
    m_engine.OptimizeImage("");
    ASSERT_TRUE(m_engine.WorkingBitmap);  // interactive: the decoded JPEG
    const RGBQUAD pixel = test::PixelAt(m_engine.WorkingBitmap.get(), 0, 0);
    EXPECT_GT(pixel.rgbRed, 230);
    EXPECT_LT(pixel.rgbGreen, 30);
}

// A MakeRgb source has no alpha, so SolidColor has nothing to blend. The copy stays at 24 bits and
// the pixel values pass through unchanged.
TEST_F(PipelineTest, OpaqueSourceWithSolidColorIsNotBlended) {
    auto source = test::MakeRgb(6, 6, [](unsigned x, unsigned) {
        return RGBQUAD{BYTE(x * 30), 9, 9, 0};
    });
    LoadSource(source.get());
    m_engine.settings.Format = kFormatPng;
    m_engine.settings.PNGPalettePreset = 0;
    m_engine.settings.TransparencyMode = TransparencyMode::SolidColor;
    m_engine.OptimizeImage("");
    ASSERT_TRUE(m_engine.WorkingBitmap);
    EXPECT_EQ(::FreeImage_GetBPP(m_engine.WorkingBitmap.get()), 24u);
    EXPECT_EQ(test::PixelAt(m_engine.WorkingBitmap.get(), 5, 0).rgbBlue, 150);
}

// With default settings nothing is applied: the function returns false and the pixels are left as
// they were. The lambda then checks that each adjustment on its own reports a call and alters the
// image.
TEST(ColorAdjustmentsTest, NeutralValuesDoNotCallTheLibrary) {
    auto bitmap = test::MakeRgb(4, 4, [](unsigned x, unsigned) {
        return RGBQUAD{BYTE(x * 40), 100, 100, 0};
    });
    OptimizationSettings settings;
    EXPECT_FALSE(ApplyColorAdjustments(bitmap.get(), settings));
    EXPECT_EQ(test::PixelAt(bitmap.get(), 1, 0).rgbBlue, 40);

    // Builds a fresh bitmap for each edit, so the adjustments never accumulate. Pixel (1,0) starts
    // at blue 40, green 100, red 100, and a change is detected through green moving away from 100.
    const auto changed = [&](auto edit) {
        OptimizationSettings s;
        edit(s);
        auto copy = test::MakeRgb(4, 4, [](unsigned x, unsigned) {
            return RGBQUAD{BYTE(x * 40), 100, 100, 0};
        });
        const bool called = ApplyColorAdjustments(copy.get(), s);
        // Both conditions are required: a true return that leaves green at 100 still counts as
        // unchanged.
        return called && test::PixelAt(copy.get(), 1, 0).rgbGreen != 100;
    };
    // Each setting moves a single value away from neutral: brightness 30, contrast 50, gamma 200,
    // or invert on.
    EXPECT_TRUE(changed([](OptimizationSettings& s) { s.AdjustBrightness = 30; }));
    EXPECT_TRUE(changed([](OptimizationSettings& s) { s.AdjustContrast = 50; }));
    EXPECT_TRUE(changed([](OptimizationSettings& s) { s.AdjustGamma = 200; }));
    EXPECT_TRUE(changed([](OptimizationSettings& s) { s.AdjustInvert = true; }));
}

// ---- the larger-result notice ----

struct BalloonCase {
    const char* name;
    int outputFormat;
    // For example, -1 makes the source one byte smaller than the result, so the result counts as
    // larger.
    int sizeOffset;  // source size = result size + offset
    bool shown;
    bool described;
};

// Lets gtest print the case name in failure messages.
void PrintTo(const BalloonCase& c, std::ostream* os) {
    *os << c.name;
}

class BalloonTest : public PipelineTest, public ::testing::WithParamInterface<BalloonCase> {};

// Encodes once to learn the result size, then sets the source size relative to that result and
// encodes again with the same settings. The notice should appear only when the result is larger.
// Its description names the JPEG source format only when the output format differs from it.
TEST_P(BalloonTest, ShownOnlyWhenLargerAndNamesTheSourceFormatWhenOther) {
    const BalloonCase& c = GetParam();
    auto photo = test::MakePhotoLike(48, 32);
    test::WriteFileBytes(m_dir.file("photo.jpg"),
                         test::EncodeWithLibrary(FIF_JPEG, photo.get(), 80));
    m_engine.options.AutomaticPreview = false;
    ASSERT_TRUE(m_engine.LoadImageFile(m_dir.file("photo.jpg")));
    m_engine.settings.Format = c.outputFormat;
    const std::uint32_t size = m_engine.OptimizeImage("");
    // The sum goes through int so that a negative offset works: a size of 1000 with offset -1
    // gives a source size of 999.
    m_engine.SourceFileSize = static_cast<std::uint32_t>(static_cast<int>(size) + c.sizeOffset);
    m_host.balloons.clear();
    // The second encode must produce the same size as the first, or the offset would no longer be
    // measured against this result.
    EXPECT_EQ(m_engine.OptimizeImage(""), size);
    // With the sizes set this way, LargerSameFormat and LargerOtherFormat expect one notice, while
    // Equal (offset 0) and Smaller (offset +1) expect none.
    ASSERT_EQ(m_host.balloons.size(), c.shown ? 1u : 0u);
    if (!c.shown) return;
    // The strings are compared verbatim, so any change to the engine's text has to be mirrored
    // here.
    EXPECT_EQ(m_host.balloons[0].title, "Current settings did not reduced size");
    EXPECT_EQ(m_host.balloons[0].timeoutMs, 4000);
    EXPECT_EQ(m_host.balloons[0].description, c.described
                                                  ? "It is recommended to keep the original format "
                                                    "(JPEG) \nor change current format settings\n"
                                                  : "");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BalloonTest,
    ::testing::Values(BalloonCase{"LargerSameFormat", kFormatJpeg, -1, true, false},
                      BalloonCase{"LargerOtherFormat", kFormatPng, -1, true, true},
                      BalloonCase{"Equal", kFormatPng, 0, false, false},
                      BalloonCase{"Smaller", kFormatJpeg, 1, false, false}),
    [](const ::testing::TestParamInfo<BalloonCase>& info) { return std::string(info.param.name); });

// An interactive preview should leave a fresh, unsaved result and release the working bitmap. It
// should also report the byte count, whether the result is smaller, the output description on
// status panel 2, and the final "Ready" status.
TEST_F(PipelineTest, PreviewShowsSizeAndStatusAndReleasesTheResultBitmap) {
    auto photo = test::MakePhotoLike(64, 48);
    LoadSource(photo.get(), true);
    m_engine.settings.Format = kFormatJpeg;
    m_engine.PreviewImage();
    EXPECT_FALSE(m_engine.ResultStale);
    EXPECT_TRUE(m_engine.ResultUnsaved);
    EXPECT_FALSE(m_engine.WorkingBitmap);
    const Bytes result = imagelib::StreamBytes(m_engine.ResultStream.get());
    // The hint is the stream length followed by " bytes", for example "1234 bytes".
    EXPECT_EQ(m_host.resultSizeHint, std::to_string(result.size()) + " bytes");
    EXPECT_TRUE(m_host.resultSmaller);  // a JPEG of a photo is smaller than its PNG
    EXPECT_EQ(m_host.statusByPanel[2].back(), "Optimized: 24 bit JPEG image");
    EXPECT_EQ(m_host.statusTexts.back(), "Ready");
}

// With no source loaded, both calls return without touching the host. With a non-interactive
// source, a preview still produces no result stream.
TEST_F(PipelineTest, NothingHappensWithoutSourceOrWhenNotInteractive) {
    EXPECT_EQ(m_engine.OptimizeImage(""), 0u);
    m_engine.PreviewImage();
    EXPECT_EQ(m_host.callCount(), 0);
    auto photo = test::MakePhotoLike(16, 16);
    LoadSource(photo.get(), false);
    m_engine.PreviewImage();
    EXPECT_FALSE(m_engine.ResultStream);
}

// Checks three things: the file receives the stream bytes unchanged, a stale result is re-encoded
// before it is written, and a failed write reports according to the last argument.
TEST_F(PipelineTest, WriteResultToFileWritesTheStreamBytesUnchanged) {
    auto photo = test::MakePhotoLike(64, 48);
    LoadSource(photo.get(), true);
    m_engine.PreviewImage();
    const Bytes result = imagelib::StreamBytes(m_engine.ResultStream.get());
    ASSERT_TRUE(m_engine.WriteResultToFile(m_dir.file("saved.jpg"), true));
    EXPECT_EQ(test::ReadFileBytes(m_dir.file("saved.jpg")), result);

    // A stale result is re-encoded first.
    m_engine.settings.JPEGQuality = 10;
    // The quality drop only takes effect because the stale flag forces a new encode before the
    // write.
    m_engine.ResultStale = true;
    ASSERT_TRUE(m_engine.WriteResultToFile(m_dir.file("saved.jpg"), true));
    EXPECT_LT(test::ReadFileBytes(m_dir.file("saved.jpg")).size(), result.size());

    // A failed write reports and leaves nothing behind.
    m_host.messages.clear();
    // The folder does not exist, so the write fails. Passing true produces one message.
    EXPECT_FALSE(m_engine.WriteResultToFile(m_dir.file("no-such-folder/saved.jpg"), true));
    EXPECT_EQ(m_host.messages.size(), 1u);
    // Passing false fails silently, so the message count stays at 1.
    EXPECT_FALSE(m_engine.WriteResultToFile(m_dir.file("no-such-folder/saved.jpg"), false));
    EXPECT_EQ(m_host.messages.size(), 1u);
}

// ---- transparency in palette outputs ----

struct ThresholdCase {
    // The palette depth (1, 4 or 8 bits) and the alpha level at or below which a pixel counts as
    // transparent.
    unsigned bpp;
    int threshold;
};

class PaletteTransparencyTest : public ::testing::TestWithParam<ThresholdCase> {};

// The six alphas sit on both sides of the thresholds 0, 127 and 254. The transparency table must
// have 2^bpp entries that are all opaque except the last one. Pixels at or below the threshold
// take that last index, and all other pixels keep index 0.
TEST_P(PaletteTransparencyTest, MarksPixelsAtOrBelowTheThreshold) {
    const auto [bpp, threshold] = GetParam();
    const BYTE alphas[6] = {0, 1, 127, 128, 254, 255};
    auto source = test::MakeRgba(6, 1, [&](unsigned x, unsigned) {
        return RGBQUAD{1, 2, 3, alphas[x]};
    });
    Bitmap working(::FreeImage_Allocate(6, 1, static_cast<int>(bpp)));
    ApplyPaletteTransparency(source.get(), working.get(), threshold);

    // That is 2, 16 or 256 entries for depths 1, 4 and 8.
    const unsigned entries = 1u << bpp;
    ASSERT_EQ(::FreeImage_GetTransparencyCount(working.get()), entries);
    const BYTE* table = ::FreeImage_GetTransparencyTable(working.get());
    for (unsigned i = 0; i + 1 < entries; ++i) EXPECT_EQ(table[i], 255);
    EXPECT_EQ(table[entries - 1], 0);
    for (unsigned x = 0; x < 6; ++x) {
        BYTE index = 0;
        ::FreeImage_GetPixelIndex(working.get(), x, 0, &index);
        // For example, threshold 127 sends alphas 0, 1 and 127 to the last index and leaves 128,
        // 254 and 255 at 0. Threshold 0 marks only alpha 0, and threshold 254 marks everything
        // except 255.
        EXPECT_EQ(index, alphas[x] <= threshold ? entries - 1 : 0u) << "alpha " << int(alphas[x]);
    }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndThresholds, PaletteTransparencyTest,
                         ::testing::Values(ThresholdCase{1, 0}, ThresholdCase{1, 127},
                                           ThresholdCase{1, 254}, ThresholdCase{4, 0},
                                           ThresholdCase{4, 127}, ThresholdCase{4, 254},
                                           ThresholdCase{8, 0}, ThresholdCase{8, 127},
                                           ThresholdCase{8, 254}));

// A source without alpha adds no table to the palette bitmap, and a 24-bit target is not made
// transparent even when the source is fully transparent.
TEST(PaletteTransparencyTest, OpaqueSourceOrOtherDepthIsLeftAlone) {
    auto opaque = test::MakeRgb(2, 2, [](unsigned, unsigned) { return RGBQUAD{0, 0, 0, 0}; });
    Bitmap working(::FreeImage_Allocate(2, 2, 8));
    ApplyPaletteTransparency(opaque.get(), working.get(), 127);
    EXPECT_EQ(::FreeImage_GetTransparencyCount(working.get()), 0u);
    auto transparent = test::MakeRgba(2, 2, [](unsigned, unsigned) { return RGBQUAD{0, 0, 0, 0}; });
    Bitmap trueColor(::FreeImage_Allocate(2, 2, 24));
    ApplyPaletteTransparency(transparent.get(), trueColor.get(), 127);
    EXPECT_FALSE(::FreeImage_IsTransparent(trueColor.get()));
}

// Each row lists format, preset, original alpha, only-full transparency and the current state,
// followed by the expected result of SimplifiesTransparency. A failing row is identified by its
// format and preset.
TEST(SimplificationIndicatorTest, Rule) {
    struct Row {
        int format, preset;
        bool originalAlpha, onlyFull, current, expected;
    };
    const Row rows[] = {
        {kFormatPng, 0, true, false, false, false},  // true colour keeps alpha
        {kFormatPng, 1, true, true, false, true},    // real alpha into a palette
        {kFormatPng, 3, false, false, false, true},  // partial transparency into a palette
        {kFormatPng, 3, false, true, true, false},   // one transparent colour: nothing lost
        {kFormatPng, -1, false, true, true, false},
        {kFormatGif, 0, true, true, false, true},
        {kFormatGif, 0, false, false, true, false},
        {kFormatJpeg, 0, true, false, true, true},  // JPEG leaves it as it was
        {kFormatJpeg, 0, true, false, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(
            SimplifiesTransparency(r.format, r.preset, r.originalAlpha, r.onlyFull, r.current),
            r.expected)
            << "format " << r.format << " preset " << r.preset;
    }
}

// Commands that arrive while the window pumps events during a long call (the
// user pressing Save, Open or Rotate while a preview runs) are refused: the
// running pipeline finishes with the bitmaps it started with.
class ReenteringHost : public FakeHost {
  public:
    // Runs once, from inside the engine call that disables the main window, which is the point
    // where a command would arrive in the middle of a long call.
    std::function<void()> command;
    void setMainWindowEnabled(bool enabled) override {
        FakeHost::setMainWindowEnabled(enabled);
        // std::exchange empties command before invoking it, so a nested disable inside the command
        // cannot run it a second time.
        if (!enabled && command) std::exchange(command, nullptr)();
    }
};

struct ReentryCase {
    const char* name;
    // Runs the command inside the preview; returns whether it was refused.
    bool (*command)(Engine& engine, const std::string& folder);
};

void PrintTo(const ReentryCase& c, std::ostream* os) {
    *os << c.name;
}

// Save is refused if the write fails, Open if the load fails, and Unload if the source remains.
// Rotate and Resample are refused if the width is still 8, and Optimize if it returns 0.
const ReentryCase kReentryCases[] = {
    {"Save",
     [](Engine& e, const std::string& folder) {
         return !e.WriteResultToFile(folder + "/written.png", true);
     }},
    {"Open",
     [](Engine& e, const std::string& folder) { return !e.LoadImageFile(folder + "/source.png"); }},
    {"Unload",
     [](Engine& e, const std::string&) { return e.UnloadImage(), e.SourceBitmap != nullptr; }},
    {"Rotate",
     [](Engine& e, const std::string&) {
         e.Rotate(Rotation::Right);
         // The source is 8x6, so a right rotation would make the width 6. A width of 8 means the
         // rotation did not happen.
         return ::FreeImage_GetWidth(e.SourceBitmap.get()) == 8;
     }},
    {"Resample",
     [](Engine& e, const std::string&) {
         // A successful resample would give a width of 4.
         e.ResampleImage(4, 2, true, false, false, 0);
         return ::FreeImage_GetWidth(e.SourceBitmap.get()) == 8;
     }},
    {"Optimize", [](Engine& e, const std::string&) { return e.OptimizeImage("") == 0; }},
};

class ReentryTest : public ::testing::TestWithParam<ReentryCase> {};

// Loads an 8x6 PNG and arms the host so the command fires while PreviewImage runs. The preview
// must then finish with the original source, leave a fresh result stream and create no written
// file.
TEST_P(ReentryTest, CommandDuringAPreviewIsRefused) {
    TempDir dir;
    ReenteringHost host;
    Engine engine(host);
    engine.settings.Mode = OptimizationMode::Manual;
    engine.settings.Format = kFormatPng;
    engine.options.AutomaticPreview = false;
    Bitmap source = test::MakePhotoLike(8, 6);
    test::WriteFileBytes(dir.file("source.png"), test::EncodeWithLibrary(FIF_PNG, source.get(), 0));
    ASSERT_TRUE(engine.LoadImageFile(dir.file("source.png")));

    bool refused = false;
    // Captures engine and dir by reference. Both outlive the PreviewImage call that runs the
    // command.
    host.command = [&] { refused = GetParam().command(engine, dir.path().string()); };
    engine.PreviewImage();
    EXPECT_TRUE(refused);
    ASSERT_TRUE(engine.SourceBitmap);
    EXPECT_EQ(::FreeImage_GetWidth(engine.SourceBitmap.get()), 8u);
    EXPECT_TRUE(engine.ResultStream);
    EXPECT_FALSE(engine.ResultStale);
    EXPECT_FALSE(std::filesystem::exists(dir.file("written.png")));
    // Once the preview has ended, the same commands work again.
    EXPECT_TRUE(engine.WriteResultToFile(dir.file("written.png"), true));
}

// The case names become the test names.
INSTANTIATE_TEST_SUITE_P(Commands, ReentryTest, ::testing::ValuesIn(kReentryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pimo::engine
