// The perceptual score: what a viewer sees is compared (transparency over
// one background), milder degradations score lower, and the numbers are
// butteraugli_main's own.

#include "engine/quality_score.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_images.h"

namespace pimo::engine {
namespace {

using imagelib::RgbPixels;
using test::Bytes;

// Tests of the perceptual score built on the engine's compositing, with kWhite as the background
// for almost every comparison. Helpers make bitmaps, encode them with the library and score the
// decoded result against ViewedPixels of the source, returning -1 when no score comes back.
// ViewedPixelsTest checks the compositing against a slower reference. QualityScoreTest checks zero
// for equal pixels, ordering of degradations, errors, the reading bands, agreement with
// butteraugli_main run through a pipe on PNGs in a TempDir, colour profiles, tiling and scoring on
// a second thread.
constexpr Rgb kWhite{255, 255, 255};

// RGBQUAD stores blue, green, red, then alpha, so this helper takes red first and reorders; alpha
// defaults to fully opaque.
RGBQUAD Quad(unsigned red, unsigned green, unsigned blue, unsigned alpha = 255) {
    return RGBQUAD{static_cast<BYTE>(blue), static_cast<BYTE>(green), static_cast<BYTE>(red),
                   static_cast<BYTE>(alpha)};
}

// A photograph-like image large enough for the metric's multi-scale view.
Bitmap Photo() {
    return test::MakePhotoLike(192, 144, 3);
}

// Scores `encoded` against the source as viewed over white; ScoreEncoded decodes it in the
// engine's format numbering. A missing score records a test failure and yields -1, which no
// distance can be.
double Distance(FIBITMAP* source, FREE_IMAGE_FORMAT libraryFormat, const Bytes& encoded) {
    const int format = imagelib::FromLibraryFormat(libraryFormat);
    const ScoreOutcome outcome =
        ScoreEncoded(ViewedPixels(source, kWhite), format, encoded, kWhite);
    EXPECT_TRUE(outcome.score) << outcome.error;
    return outcome.score ? outcome.score->maxDistance : -1;
}

Bytes Quantized(FIBITMAP* source, int colors) {
    // Wu quantization down to `colors` palette entries, written losslessly as PNG, so the palette
    // is the only degradation.
    const Bitmap palette(imagelib::FreeImage_ColorQuantizeEx(source, FIQ_WUQUANT, colors));
    EXPECT_TRUE(palette);
    return test::EncodeWithLibrary(FIF_PNG, palette.get(), 0);
}

// Each block uses a grey background so that blended, opaque and transparent pixels give
// distinguishable numbers.
TEST(ViewedPixelsTest, CompositesEveryKindOfTransparencyOverTheBackground) {
    const imagelib::Background grey{100, 100, 100};
    // 24 bits: as stored.
    Bitmap rgb = test::MakeRgb(2, 1, [](unsigned x, unsigned) { return Quad(10 + x, 20, 30); });
    RgbPixels pixels = imagelib::CompositedRgb(rgb.get(), grey);
    EXPECT_EQ(pixels.bytes, (std::vector<std::uint8_t>{10, 20, 30, 11, 20, 30}));

    // 32 bits marked transparent: blended by alpha, the top row first.
    Bitmap rgba = test::MakeRgba(1, 2, [](unsigned, unsigned y) {
        // Alpha 0 on the top pixel gives the background (100, 100, 100); alpha 128 on red 200
        // rounds to (200*128 + 100*127 + 127) / 255 = 150, and green to (100*127 + 127) / 255 =
        // 50.
        return y == 0 ? Quad(200, 0, 0, 0) : Quad(200, 0, 0, 128);
    });
    pixels = imagelib::CompositedRgb(rgba.get(), grey);
    EXPECT_EQ(pixels.bytes, (std::vector<std::uint8_t>{100, 100, 100, 150, 50, 50}));

    // An alpha channel that is zero everywhere is unused: shown opaque.
    Bitmap unusedAlpha =
        test::MakeRgba(2, 1, [](unsigned, unsigned) { return Quad(200, 0, 0, 0); });
    // Unlike the case above, no pixel has a nonzero alpha, so the alpha is ignored and red 200
    // shows as stored.
    pixels = imagelib::CompositedRgb(unusedAlpha.get(), grey);
    EXPECT_EQ(pixels.bytes, (std::vector<std::uint8_t>{200, 0, 0, 200, 0, 0}));

    // A palette whose entry 1 is transparent.
    Bitmap indexed(::FreeImage_Allocate(2, 1, 8));
    RGBQUAD* palette = ::FreeImage_GetPalette(indexed.get());
    palette[0] = Quad(0, 0, 255);
    palette[1] = Quad(255, 0, 0);
    // Entry 0 fully opaque, entry 1 fully see-through. Only pixel 1 is set to index 1, so pixel 0
    // shows entry 0's blue and pixel 1 the grey.
    BYTE table[2] = {255, 0};
    ::FreeImage_SetTransparencyTable(indexed.get(), table, 2);
    BYTE index = 1;
    ::FreeImage_SetPixelIndex(indexed.get(), 1, 0, &index);
    pixels = imagelib::CompositedRgb(indexed.get(), grey);
    EXPECT_EQ(pixels.bytes, (std::vector<std::uint8_t>{0, 0, 255, 100, 100, 100}));
}

// The viewer's pixels the long way: the whole bitmap converted to 32 bits,
// then blended where the alpha channel is in use.
RgbPixels ReferenceViewed(FIBITMAP* bitmap, imagelib::Background background) {
    // Holds the converted copy only when the input is not a standard bitmap, keeping `bitmap`
    // valid for the rest of the function.
    Bitmap standard;
    if (::FreeImage_GetImageType(bitmap) != FIT_BITMAP) {
        // The 16-bit grey case takes this branch, becoming an ordinary bitmap before the 32-bit
        // conversion.
        standard.reset(imagelib::FreeImage_ConvertToStandardType(bitmap, true));
        bitmap = standard.get();
    }
    const Bitmap rgba(::FreeImage_GetBPP(bitmap) == 32
                          ? imagelib::FreeImage_Clone(bitmap)
                          : imagelib::FreeImage_ConvertTo32Bits(bitmap));
    // Alpha counts only when this reports transparency, matching the rule that an alpha channel of
    // all zeros is shown opaque.
    const bool useAlpha = imagelib::FreeImage_IsTransparent(rgba.get(), 1);
    RgbPixels pixels;
    pixels.width = ::FreeImage_GetWidth(rgba.get());
    pixels.height = ::FreeImage_GetHeight(rgba.get());
    // Blends channel c over b by alpha a out of 255; the +127 rounds to nearest, so c=200, a=128,
    // b=100 gives 150.
    const auto blend = [](unsigned c, unsigned a, unsigned b) {
        return static_cast<std::uint8_t>((c * a + b * (255 - a) + 127) / 255);
    };
    // Rows are appended from y = 0 upward, three bytes per pixel, the layout the rectangle checks
    // index into.
    for (unsigned y = 0; y < pixels.height; ++y) {
        for (unsigned x = 0; x < pixels.width; ++x) {
            const RGBQUAD p = test::PixelAt(rgba.get(), x, y);
            const unsigned a = useAlpha ? p.rgbReserved : 255;
            pixels.bytes.push_back(blend(p.rgbRed, a, background.red));
            pixels.bytes.push_back(blend(p.rgbGreen, a, background.green));
            pixels.bytes.push_back(blend(p.rgbBlue, a, background.blue));
        }
    }
    return pixels;
}

// A palette bitmap of `bpp` bits whose entries are spread colours, the
// first `transparent` of them see-through to varying degrees.
Bitmap Indexed(unsigned width, unsigned height, unsigned bpp, unsigned transparent) {
    Bitmap indexed(::FreeImage_Allocate(width, height, bpp));
    // Palette size from depth: 256 entries for 8 bits, 16 for 4, 2 for 1.
    const unsigned entries = 1u << bpp;
    RGBQUAD* palette = ::FreeImage_GetPalette(indexed.get());
    // Spreads the entries over distinct colours so that a wrong palette lookup shows in the bytes.
    for (unsigned i = 0; i < entries; ++i) palette[i] = Quad(i * 47 % 256, i * 91 % 256, 255 - i);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            // Taking the result modulo `entries` keeps every index inside the palette at any
            // depth.
            BYTE index = static_cast<BYTE>((x * 7 + y * 3 + x * y) % entries);
            ::FreeImage_SetPixelIndex(indexed.get(), x, y, &index);
        }
    }
    if (transparent > 0) {
        std::vector<BYTE> table(transparent);
        // Alphas 0, 60, 120, 180, 240 for five entries, so entry 0 is always fully transparent and
        // the rest are partial.
        for (unsigned i = 0; i < transparent; ++i) table[i] = static_cast<BYTE>(i * 60 % 256);
        ::FreeImage_SetTransparencyTable(indexed.get(), table.data(),
                                         static_cast<int>(transparent));
    }
    return indexed;
}

TEST(ViewedPixelsTest, RectanglesAreThePixelsOfTheWholeConversion) {
    const imagelib::Background grey{90, 140, 200};
    const Bitmap photo = test::MakePhotoLike(37, 23, 4);
    const Bitmap rgba = test::MakeRgba(37, 23, [](unsigned x, unsigned y) {
        return Quad(x * 6, y * 11, 77, (x * 29 + y * 13) % 256);
    });
    const Bitmap unusedAlpha =
        test::MakeRgba(37, 23, [](unsigned x, unsigned y) { return Quad(x * 6, y * 11, 77, 0); });
    const Bitmap rgb565(::FreeImage_ConvertTo16Bits565(photo.get()));
    // A 16-bit unsigned grey image, not a standard bitmap, which exercises the conversion branch
    // of ReferenceViewed.
    const Bitmap grey16(::FreeImage_ConvertToUINT16(photo.get()));
    // The opaque case sets no transparency table; the others mark their first 5, 3 and 1 entries.
    const Bitmap opaque8 = Indexed(37, 23, 8, 0), transparent8 = Indexed(37, 23, 8, 5);
    const Bitmap transparent4 = Indexed(37, 23, 4, 3), transparent1 = Indexed(37, 23, 1, 1);
    const Bitmap allTransparent = Indexed(37, 23, 1, 2);
    ::FreeImage_SetTransparencyTable(allTransparent.get(), std::array<BYTE, 2>{0, 0}.data(), 2);
    const struct {
        const char* name;
        FIBITMAP* bitmap;
    } cases[] = {{"24 bits", photo.get()},
                 {"32 bits blended", rgba.get()},
                 {"32 bits, alpha unused", unusedAlpha.get()},
                 {"16 bits 565", rgb565.get()},
                 {"16-bit grey", grey16.get()},
                 {"8-bit palette, opaque", opaque8.get()},
                 {"8-bit palette, transparent entries", transparent8.get()},
                 {"4-bit palette, transparent entries", transparent4.get()},
                 {"1-bit palette, transparent entry", transparent1.get()},
                 {"1-bit palette, every pixel transparent", allTransparent.get()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.bitmap);
        const RgbPixels expected = ReferenceViewed(c.bitmap, grey);
        // Whole-image compositing must match the reference byte for byte, before the rectangle
        // reads are checked against the same bytes.
        EXPECT_EQ(imagelib::CompositedRgb(c.bitmap, grey).bytes, expected.bytes);
        // Rectangles at odd places, one pixel wide and tall included.
        const imagelib::ViewedImage view(c.bitmap, grey);
        ASSERT_EQ(view.width(), 37u);
        ASSERT_EQ(view.height(), 23u);
        const struct {
            unsigned left, top, width, height;
        } rectangles[] = {
            {0, 0, 37, 23}, {5, 3, 1, 1}, {9, 1, 17, 13}, {36, 22, 1, 1}, {3, 20, 34, 3}};
        for (const auto& r : rectangles) {
            std::vector<std::uint8_t> got(std::size_t{r.width} * r.height * 3);
            view.copy(r.left, r.top, r.width, r.height, got.data());
            for (unsigned y = 0; y < r.height; ++y) {
                // Start of row top + y at column left in the reference: 37 pixels a row, 3 bytes a
                // pixel.
                const auto from = expected.bytes.begin() + ((r.top + y) * 37 + r.left) * 3;
                // Each copied row is packed at y * width * 3 in `got`, without padding.
                ASSERT_TRUE(std::equal(from, from + r.width * 3, got.begin() + y * r.width * 3))
                    << r.left << "," << r.top << " row " << y;
            }
        }
    }
}

TEST(QualityScoreTest, TilesMadeFromTheBitmapsScoreAsThePreparedPixels) {
    // A transparent source and a palette result, in tiles smaller than the image.
    const DistanceTiling tiling{64};
    const Bitmap source = test::MakeRgba(200, 150, [](unsigned x, unsigned y) {
        // Alpha is 0 for the 40 leftmost columns, so they show only the background; elsewhere it
        // varies.
        return Quad(x, (x * y) % 256, y, x < 40 ? 0 : (x + y) % 256);
    });
    // The 24-bit copy drops the alpha, so the quantized result is opaque while the source keeps
    // its transparency, and the two views differ in the left strip too.
    const Bitmap source24(imagelib::FreeImage_ConvertTo24Bits(source.get()));
    const Bitmap result(imagelib::FreeImage_ColorQuantizeEx(source24.get(), FIQ_WUQUANT, 32));
    ASSERT_TRUE(result);
    ASSERT_EQ(::FreeImage_GetBPP(result.get()), 8u);
    const imagelib::Background background{30, 200, 90};
    const ScoreOutcome fromBitmaps =
        ScoreViewed(imagelib::ViewedImage(source.get(), background),
                    imagelib::ViewedImage(result.get(), background), tiling);
    const ScoreOutcome fromPixels =
        ScorePixels(imagelib::CompositedRgb(source.get(), background),
                    imagelib::CompositedRgb(result.get(), background), tiling);
    ASSERT_TRUE(fromBitmaps.score && fromPixels.score);
    // A distance above 0.5 keeps the exact-equality checks below from passing on two trivial
    // zeros.
    EXPECT_GT(fromPixels.score->maxDistance, 0.5);
    // Exact equality: scoring from bitmap views in tiles must give the very same doubles as
    // scoring fully composited pixel buffers.
    EXPECT_EQ(fromBitmaps.score->maxDistance, fromPixels.score->maxDistance);
    EXPECT_EQ(fromBitmaps.score->norm3, fromPixels.score->norm3);
}

TEST(QualityScoreTest, IdenticalImagesScoreZero) {
    const Bitmap photo = Photo();
    const Bitmap tiny = test::MakeRgb(1, 1, [](unsigned, unsigned) { return Quad(1, 2, 3); });
    const Bitmap flat = test::MakeRgb(
        40, 30, [](unsigned x, unsigned) { return x < 20 ? Quad(250, 0, 0) : Quad(0, 0, 250); });
    // A photo, a single pixel and a flat two-colour image, so the zero score holds whatever the
    // size or content.
    for (FIBITMAP* image : {photo.get(), tiny.get(), flat.get()}) {
        const RgbPixels pixels = ViewedPixels(image, kWhite);
        const ScoreOutcome outcome = ScorePixels(pixels, pixels);
        ASSERT_TRUE(outcome.score) << outcome.error;
        EXPECT_EQ(outcome.score->maxDistance, 0.0);
        EXPECT_EQ(outcome.score->norm3, 0.0);
        // The same pixels through a lossless file.
        EXPECT_EQ(Distance(image, FIF_PNG, test::EncodeWithLibrary(FIF_PNG, image, 0)), 0.0);
    }
}

TEST(QualityScoreTest, StrongerDegradationScoresWorse) {
    const Bitmap photo = Photo();
    const double jpeg30 =
        Distance(photo.get(), FIF_JPEG, test::EncodeWithLibrary(FIF_JPEG, photo.get(), 30));
    const double jpeg90 =
        Distance(photo.get(), FIF_JPEG, test::EncodeWithLibrary(FIF_JPEG, photo.get(), 90));
    EXPECT_GT(jpeg90, 0.0);
    // The 1.5 factor demands a clear gap, not just any ordering of the two qualities.
    EXPECT_GT(jpeg30, jpeg90 * 1.5);

    const double colors16 = Distance(photo.get(), FIF_PNG, Quantized(photo.get(), 16));
    const double colors256 = Distance(photo.get(), FIF_PNG, Quantized(photo.get(), 256));
    EXPECT_GT(colors256, 0.0);
    EXPECT_GT(colors16, colors256 * 1.5);
}

TEST(QualityScoreTest, PixelsUnderFullTransparencyDoNotCount) {
    // Left half fully transparent with unrelated colours underneath, right half opaque.
    const auto image = [](unsigned seed, unsigned rightShift) {
        return test::MakeRgba(64, 48, [=](unsigned x, unsigned y) {
            // Left half: colours depend on `seed` but alpha is 0. Right half: opaque, with red
            // shifted by `rightShift`.
            if (x < 32) return Quad((x * 37 + y * seed) % 256, (y * 11 * seed) % 256, seed * 40, 0);
            return Quad(x * 3 + rightShift, y * 5, 90, 255);
        });
    };
    const Bitmap source = image(1, 0);
    const Bitmap hiddenDifference = image(5, 0);
    const Bitmap visibleDifference = image(1, 40);
    const Bytes hiddenPng = test::EncodeWithLibrary(FIF_PNG, hiddenDifference.get(), 0);
    const Bytes visiblePng = test::EncodeWithLibrary(FIF_PNG, visibleDifference.get(), 0);
    // Seed 5 changes only pixels under alpha 0, so over white both images look the same and the
    // distance is exactly 0.
    EXPECT_EQ(Distance(source.get(), FIF_PNG, hiddenPng), 0.0);
    // A shift of 40 in the opaque half's red must register as more than 1.0.
    EXPECT_GT(Distance(source.get(), FIF_PNG, visiblePng), 1.0);
}

TEST(QualityScoreTest, ResultsThatCannotBeComparedAreErrors) {
    const Bitmap photo = Photo();
    const Bitmap smaller = test::MakePhotoLike(100, 100, 3);
    const RgbPixels pixels = ViewedPixels(photo.get(), kWhite);
    // 192×144 against 100×100: differing sizes give no score.
    EXPECT_FALSE(ScorePixels(pixels, ViewedPixels(smaller.get(), kWhite)).score);
    EXPECT_FALSE(ScorePixels(pixels, RgbPixels{}).score);
    const Bytes garbage{0xFF, 0xD8, 0xFF, 0x00, 0x12};
    // Five bytes handed over as a JPEG must fail to decode, with a message explaining why.
    const ScoreOutcome undecodable = ScoreEncoded(pixels, kFormatJpeg, garbage, kWhite);
    EXPECT_FALSE(undecodable.score);
    EXPECT_FALSE(undecodable.error.empty());
}

TEST(QualityScoreTest, ReadingBands) {
    const struct {
        double distance;
        std::string text;
    } cases[] = {{0.0, "0.00 (very good)"}, {0.994, "0.99 (very good)"}, {1.0, "1.00 (good)"},
                 {2.5, "2.50 (good)"},      {2.999, "3.00 (good)"},      {3.0, "3.00 (poor)"},
                 {12.345, "12.35 (poor)"}};
    for (const auto& c : cases) EXPECT_EQ(QualityText(c.distance), c.text) << c.distance;
    EXPECT_EQ(ReadingDescription(QualityReading::VeryGood),
              "No difference visible at normal viewing distance");
}

// butteraugli_main on two files; its first line is the maximum distance,
// the second "3-norm: N".
QualityScore ToolScore(const std::string& reference, const std::string& distorted) {
    // stderr is discarded so that only the tool's two result lines reach the pipe.
    const std::string command =
        "butteraugli_main '" + reference + "' '" + distorted + "' 2>/dev/null";
    // pclose as deleter closes the pipe and reaps the process on every return path.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    // {-1, -1} is returned when the command cannot start or its output does not parse; callers
    // detect this by checking for a non-negative distance.
    QualityScore score{-1, -1};
    if (!pipe) return score;
    double maximum = -1, norm = -1;
    // The space in the format skips the newline between the two lines; both numbers must parse or
    // the -1 pair stands.
    if (std::fscanf(pipe.get(), "%lf 3-norm: %lf", &maximum, &norm) == 2) score = {maximum, norm};
    return score;
}

TEST(QualityScoreTest, MatchesButteraugliMain) {
    const test::TempDir dir;
    const Bitmap photo = Photo();
    test::WriteFileBytes(dir.file("reference.png"),
                         test::EncodeWithLibrary(FIF_PNG, photo.get(), 0));
    const RgbPixels reference = ViewedPixels(photo.get(), kWhite);
    const struct {
        const char* name;
        Bytes encoded;
        FREE_IMAGE_FORMAT format;
    } cases[] = {{"jpeg20", test::EncodeWithLibrary(FIF_JPEG, photo.get(), 20), FIF_JPEG},
                 {"jpeg75", test::EncodeWithLibrary(FIF_JPEG, photo.get(), 75), FIF_JPEG},
                 {"colors16", Quantized(photo.get(), 16), FIF_PNG}};
    for (const auto& c : cases) {
        // The tool reads the distorted image losslessly from a PNG of the decoded pixels.
        const Bitmap decoded =
            test::DecodeWithLibrary(c.format, c.encoded, c.format == FIF_JPEG ? JPEG_ACCURATE : 0);
        // A 24-bit copy, so the quantized palette result is also written as plain RGB.
        const Bitmap decoded24(imagelib::FreeImage_ConvertTo24Bits(decoded.get()));
        const std::string distorted = dir.file(std::string(c.name) + ".png");
        test::WriteFileBytes(distorted, test::EncodeWithLibrary(FIF_PNG, decoded24.get(), 0));

        const QualityScore tool = ToolScore(dir.file("reference.png"), distorted);
        ASSERT_GT(tool.maxDistance, 0.0) << "butteraugli_main did not run for " << c.name;
        const ScoreOutcome ours =
            ScoreEncoded(reference, imagelib::FromLibraryFormat(c.format), c.encoded, kWhite);
        ASSERT_TRUE(ours.score) << ours.error;
        // Agreement within 0.1% of the tool's value; the 3-norm also gets a small absolute slack.
        EXPECT_NEAR(ours.score->maxDistance, tool.maxDistance, 1e-3 * tool.maxDistance) << c.name;
        EXPECT_NEAR(ours.score->norm3, tool.norm3, 1e-3 * tool.norm3 + 1e-5) << c.name;
        // The same in tiles smaller than the image.
        const ScoreOutcome tiled = ScorePixels(
            reference,
            imagelib::DecodedCompositedRgb(imagelib::FromLibraryFormat(c.format), c.encoded, {}),
            DistanceTiling{48});
        ASSERT_TRUE(tiled.score) << tiled.error;
        EXPECT_NEAR(tiled.score->maxDistance, tool.maxDistance, 1e-3 * tool.maxDistance) << c.name;
        EXPECT_NEAR(tiled.score->norm3, tool.norm3, 1e-3 * tool.norm3 + 1e-5) << c.name;
    }
}

// An ICC profile with Adobe RGB (1998)'s primaries and gamma: a camera's
// wide-gamut space, whose numbers show other colours than sRGB's.
Bytes WideGamutProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    // These chromaticities give the profile its wide-gamut primaries under a D65-like white point.
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    // First call with no buffer asks only for the size; the second fills a buffer of that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(gamma);
    return bytes;
}

// `bitmap` (24 bits) with every colour moved two thirds of the way to its grey.
Bitmap Muted(FIBITMAP* bitmap) {
    // Works on a clone, so the input bitmap is left unchanged.
    Bitmap muted(imagelib::FreeImage_Clone(bitmap));
    for (unsigned y = 0; y < ::FreeImage_GetHeight(muted.get()); ++y) {
        BYTE* pixel = ::FreeImage_GetScanLine(muted.get(), static_cast<int>(y));
        for (unsigned x = 0; x < ::FreeImage_GetWidth(muted.get()); ++x, pixel += 3) {
            // Channel order does not matter here: the grey is the plain integer mean of all three.
            const int grey = (pixel[0] + pixel[1] + pixel[2]) / 3;
            // Keeps a third of each channel's distance from the grey, truncating: channels 30, 90,
            // 150 have grey 90 and become 70, 90, 110.
            for (int c = 0; c < 3; ++c) pixel[c] = static_cast<BYTE>(grey + (pixel[c] - grey) / 3);
        }
    }
    return muted;
}

// The engine's output of the PNG at `path` in `format`, in manual mode.
Bytes EngineOutput(const std::string& path, int format, bool keepProfile) {
    test::FakeHost host;
    Engine engine(host);
    // Non-interactive, manual mode, so the result follows these settings alone.
    engine.Interactive = false;
    engine.settings.Mode = OptimizationMode::Manual;
    EXPECT_TRUE(engine.LoadImageFile(path));
    engine.settings.Format = format;
    engine.settings.JPEGQuality = 90;
    engine.settings.MetadataRemoveICC = !keepProfile;
    // A size of 0 from OptimizeImage is counted as failure; the result is read back from
    // ResultStream.
    const std::uint32_t size = engine.OptimizeImage("");
    EXPECT_GT(size, 0u);
    return imagelib::StreamBytes(engine.ResultStream.get());
}

TEST(QualityScoreTest, ColoursUnderAProfileKeepTheirLookAndAreScoredThroughIt) {
    // A photo in a wide-gamut space. Its outputs must look like it in a
    // colour-managed viewer (butteraugli_main reads the profiles), whether
    // they keep its profile or not, and the score must see what such a
    // viewer sees. Its colours are muted, so that all of them have sRGB
    // numbers: colours beyond sRGB's gamut are clipped on the way to 8-bit
    // sRGB, where the tool keeps them in floating point.
    const test::TempDir dir;
    // Muting keeps the wide-gamut colours within sRGB, as the test's own comment requires; Photo's
    // temporary lives until Muted has cloned it.
    const Bitmap photo = Muted(Photo().get());
    const Bytes profile = WideGamutProfile();
    Bitmap profiled(imagelib::FreeImage_Clone(photo.get()));
    ::FreeImage_CreateICCProfile(profiled.get(), const_cast<std::uint8_t*>(profile.data()),
                                 static_cast<long>(profile.size()));
    const std::string source = dir.file("source.png");
    test::WriteFileBytes(source, test::EncodeWithLibrary(FIF_PNG, profiled.get(), 0));
    // The reference the score sees: the profiled bitmap as viewed over white, which must reflect
    // its profile.
    const imagelib::RgbPixels viewed = ViewedPixels(profiled.get(), kWhite);

    // The tool reads a JPEG's decoded pixels losslessly from a PNG, with the
    // JPEG's profile, if any.
    const auto toolScore = [&](const std::string& name, const Bytes& encoded,
                               FREE_IMAGE_FORMAT format) {
        const std::string output = dir.file(name + ".png");
        if (format == FIF_JPEG) {
            const Bitmap decoded = test::DecodeWithLibrary(format, encoded, JPEG_ACCURATE);
            test::WriteFileBytes(output, test::EncodeWithLibrary(FIF_PNG, decoded.get(), 0));
        } else {
            // PNG outputs are handed to the tool unchanged, profile included.
            test::WriteFileBytes(output, encoded);
        }
        return ToolScore(source, output);
    };
    const auto ourScore = [&](const Bytes& encoded, FREE_IMAGE_FORMAT format) {
        const ScoreOutcome outcome =
            ScoreEncoded(viewed, imagelib::FromLibraryFormat(format), encoded, kWhite);
        EXPECT_TRUE(outcome.score) << outcome.error;
        // With no score, -1s come back after EXPECT_TRUE has already recorded the failure.
        return outcome.score.value_or(QualityScore{-1, -1});
    };

    // The numbers written without their profile show other colours, plainly;
    // both the tool and the score say so, alike.
    const Bytes unlabelled = test::EncodeWithLibrary(FIF_JPEG, photo.get(), 90);
    const QualityScore wrong = toolScore("unlabelled", unlabelled, FIF_JPEG);
    const QualityScore ours = ourScore(unlabelled, FIF_JPEG);
    // Above 5.0 the mismatch is plain; the score must agree with the tool within 1%.
    EXPECT_GT(wrong.maxDistance, 5.0);
    EXPECT_NEAR(ours.maxDistance, wrong.maxDistance, 0.01 * wrong.maxDistance);
    EXPECT_NEAR(ours.norm3, wrong.norm3, 0.01 * wrong.norm3);

    // The engine's outputs, with the profile and without it (the colours
    // then brought to sRGB), look like the source.
    const struct {
        const char* name;
        int format;
        bool keepProfile;
    } outputs[] = {{"jpeg", kFormatJpeg, false},
                   {"jpeg-profile", kFormatJpeg, true},
                   {"png", kFormatPng, false},
                   {"png-profile", kFormatPng, true}};
    for (const auto& o : outputs) {
        const Bytes encoded = EngineOutput(source, o.format, o.keepProfile);
        const FREE_IMAGE_FORMAT format = o.format == kFormatJpeg ? FIF_JPEG : FIF_PNG;
        const QualityScore tool = toolScore(o.name, encoded, format);
        ASSERT_GE(tool.maxDistance, 0.0) << "butteraugli_main did not run for " << o.name;
        // 2.5 keeps every output well within the good band of ReadingBands, below the 3.0 at which
        // it turns poor.
        EXPECT_LT(tool.maxDistance, 2.5) << o.name;
        EXPECT_LT(ourScore(encoded, format).maxDistance, 2.5) << o.name;
    }
    // Kept losslessly with its profile: nothing differs, to the tool and to us.
    const Bytes kept = EngineOutput(source, kFormatPng, true);
    // Exact zero on both sides: the PNG with its profile must give back the same colours.
    EXPECT_EQ(toolScore("kept", kept, FIF_PNG).maxDistance, 0.0);
    EXPECT_EQ(ourScore(kept, FIF_PNG).maxDistance, 0.0);
}

// Pixels of `image` with a bright square of `size` pixels centred on (x, y).
RgbPixels WithSpot(RgbPixels image, unsigned x, unsigned y, unsigned size) {
    // The square spans size rows from y - size/2: size 4 at 96 covers 94 to 97, size 2 at 200
    // covers 199 and 200. The centre must be at least size/2 from the top and left edges, and the
    // square must fit inside the image.
    for (unsigned row = y - size / 2; row < y - size / 2 + size; ++row) {
        for (unsigned column = x - size / 2; column < x - size / 2 + size; ++column) {
            // `image` is taken by value, so each call marks its own copy and the caller's mild
            // result stays clean.
            std::uint8_t* pixel = &image.bytes[(std::size_t{row} * image.width + column) * 3];
            pixel[0] = pixel[1] = pixel[2] = 255;
        }
    }
    return image;
}

TEST(QualityScoreTest, TiledDistanceIsTheWholeImagesDistance) {
    // Small tiles, so that a test-sized image spans many, with the worst
    // spot on their corners and borders (at 96 and 192 across and down).
    const DistanceTiling tiling{96};
    // 330×250 cut at 96, 192 and 288 across leaves a last tile only 42 columns wide; down, the
    // cuts are 96 and 192.
    const Bitmap photo = test::MakePhotoLike(330, 250, 7);
    const RgbPixels source = ViewedPixels(photo.get(), kWhite);
    const auto decoded = [&](int quality) {
        return imagelib::DecodedCompositedRgb(
            kFormatJpeg, test::EncodeWithLibrary(FIF_JPEG, photo.get(), quality), {});
    };
    const RgbPixels mild = decoded(90);
    const struct {
        const char* name;
        RgbPixels result;
    } cases[] = {
        {"jpeg30 everywhere", decoded(30)},
        // The worst spot where four tiles meet, and on a border between two.
        {"spot on a tile corner", WithSpot(mild, 192, 96, 4)},
        {"spot on a vertical border", WithSpot(mild, 96, 150, 3)},
        {"spot on the last, narrow tile's border", WithSpot(mild, 288, 200, 2)},
    };
    // A tiling of 0 is the untiled case this test compares the tiled scores against.
    const double mildDistance = ScorePixels(source, mild, {0}).score->maxDistance;
    for (const auto& c : cases) {
        const ScoreOutcome whole = ScorePixels(source, c.result, {0});
        const ScoreOutcome tiled = ScorePixels(source, c.result, tiling);
        ASSERT_TRUE(whole.score && tiled.score) << c.name;
        // The spot must dominate the mild JPEG's error, so the maximum really lies at the tile
        // corner or border.
        EXPECT_GT(whole.score->maxDistance, mildDistance * 1.5) << c.name << ": spot not the worst";
        EXPECT_NEAR(tiled.score->maxDistance, whole.score->maxDistance,
                    1e-4 * whole.score->maxDistance)
            << c.name;
        // Tolerance here is 0.01%, tighter than against the tool, because both scores come from
        // the same code.
        EXPECT_NEAR(tiled.score->norm3, whole.score->norm3, 1e-4 * whole.score->norm3) << c.name;
    }
}

TEST(QualityScoreTest, CapturedResultIsScoredOnAnotherThreadWhileTheEngineMovesOn) {
    const test::TempDir dir;
    const Bitmap photo = Photo();
    test::WriteFileBytes(dir.file("photo.png"), test::EncodeWithLibrary(FIF_PNG, photo.get(), 0));
    test::FakeHost host;
    Engine engine(host);
    engine.Interactive = false;
    engine.settings.Mode = pimo::engine::OptimizationMode::Manual;
    engine.settings.Format = kFormatJpeg;
    ASSERT_TRUE(engine.LoadImageFile(dir.file("photo.png")));
    // Before any OptimizeImage there is no result, so nothing is captured.
    EXPECT_FALSE(CaptureResultScoreInput(engine)) << "no result yet";

    engine.settings.JPEGQuality = 20;
    ASSERT_GT(engine.OptimizeImage(""), 0u);
    std::optional<ResultScoreInput> input = CaptureResultScoreInput(engine);
    ASSERT_TRUE(input);
    // Computed now, from the quality-20 stream, before the next optimization replaces it.
    const double expected = Distance(engine.SourceBitmap.get(), FIF_JPEG,
                                     imagelib::StreamBytes(engine.ResultStream.get()));

    ScoreOutcome scored;
    // `scored` is written only by the worker and read only after join, which orders the write
    // before the read.
    std::thread worker([&] { scored = ScoreResult(*input); });
    // Optimizing again at quality 95 while the worker runs; the exact match below shows the
    // captured input was unaffected.
    engine.settings.JPEGQuality = 95;  // a newer result replaces the stream meanwhile
    engine.OptimizeImage("");
    worker.join();
    ASSERT_TRUE(scored.score) << scored.error;
    EXPECT_EQ(scored.score->maxDistance, expected);
}

}  // namespace
}  // namespace pimo::engine
