// JPEG sources whose EXIF orientation, thumbnail or greyness used to be
// mishandled, checked by decoding the outputs with libjpeg and libpng.

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

#include "engine/engine.h"
#include "engine/geometry.h"
#include "tests/imagelib/codec_fixtures.h"
#include "tests/imagelib/exif_layouts.h"
#include "tests/support/fake_host.h"
#include "tests/support/independent_decoders.h"
#include "tests/support/jpeg_inspect.h"
#include "tests/support/test_images.h"

namespace pimo::engine {
namespace {

using test::Bytes;
using test::FakeHost;
using test::TempDir;

// The picture is twice as wide as it is high, so any orientation that swaps the axes (5 to 8)
// shows up as a change of width and height in the output.
constexpr int kWidth = 32, kHeight = 16;

// Red in the top-left quadrant, grey elsewhere: every turn and mirror puts
// the red somewhere else.
std::uint8_t QuadrantSample(int x, int y, int k) {
    // k is the colour component. Inside the top-left 16x8 quadrant the sample is (255, 0, 0), and
    // elsewhere every component is 128. For example, (8,4) gives red and (24,12) gives grey.
    return x < kWidth / 2 && y < kHeight / 2 ? (k == 0 ? 255 : 0) : 128;
}

// The caller's extra markers go first, and the EXIF APP1 segment (marker 0xE1) carrying the
// requested orientation is appended after them.
Bytes OrientedJpeg(int orientation, std::vector<std::pair<int, Bytes>> extraMarkers = {}) {
    test::JpegFixture shape;
    shape.width = kWidth;
    shape.height = kHeight;
    shape.quality = 95;
    shape.markers = std::move(extraMarkers);
    shape.markers.push_back(
        {0xE1, test::BuildExifApp1(false, static_cast<std::uint16_t>(orientation))});
    shape.sample = QuadrantSample;
    return test::EncodeJpeg(shape);
}

// Where a stored pixel appears on screen for an EXIF orientation, by the
// definition of the tag.
std::pair<int, int> Displayed(int orientation, int x, int y) {
    // w and h are the last column and row, 31 and 15. For orientation 6, stored pixel (8,4) maps
    // to {h - y, x} = (11, 8) in a frame 16 wide and 32 high. Orientation 1 and any unknown value
    // fall to the identity.
    const int w = kWidth - 1, h = kHeight - 1;
    switch (orientation) {
        case 2:
            return {w - x, y};
        case 3:
            return {w - x, h - y};
        case 4:
            return {x, h - y};
        case 5:
            return {y, x};
        case 6:
            return {h - y, x};
        case 7:
            return {h - y, w - x};
        case 8:
            return {y, w - x};
        default:
            return {x, y};
    }
}

// The thresholds leave room for JPEG loss around the pure red written by QuadrantSample.
bool IsRed(const test::Rgba& p) {
    return p.r > 200 && p.g < 60 && p.b < 60;
}
// Every channel must lie within 20 of the 128 the quadrant sample wrote.
bool IsGrey(const test::Rgba& p) {
    return std::abs(p.r - 128) < 20 && std::abs(p.g - 128) < 20 && std::abs(p.b - 128) < 20;
}

// Members are built in declaration order, so m_host exists before m_engine is constructed with it.
// Each Load writes its bytes into the fixture's temporary directory.
class JpegSourceTest : public ::testing::Test {
  protected:
    // Non-interactive manual mode with no automatic preview is set before each load. This lets a
    // fixture be loaded more than once with the same settings.
    void Load(const Bytes& file, const std::string& name = "photo.jpg") {
        test::WriteFileBytes(m_dir.file(name), file);
        m_engine.Interactive = false;
        m_engine.options.AutomaticPreview = false;
        m_engine.settings.Mode = pimo::engine::OptimizationMode::Manual;
        ASSERT_TRUE(m_engine.LoadImageFile(m_dir.file(name)));
    }
    // The encoded bytes come from the engine's ResultStream after OptimizeImage runs with the
    // chosen format.
    Bytes Encode(int format) {
        m_engine.settings.Format = format;
        m_engine.OptimizeImage("");
        return imagelib::StreamBytes(m_engine.ResultStream.get());
    }

    TempDir m_dir;
    FakeHost m_host;
    Engine m_engine{m_host};
};

// One row of the orientation table. It covers the source tag, the output format, whether EXIF is
// stripped, and whether the output's pixels must already be turned.
struct OrientationCase {
    const char* name;
    int orientation;
    int format;
    bool removeExif;
    bool autoRotate;  // the loader turns the pixels itself
    bool turned;      // the output shows the picture as the tag asked
};

// Gives gtest the case name to print in failure messages, instead of the struct's raw bytes.
void PrintTo(const OrientationCase& c, std::ostream* os) {
    *os << c.name;
}

class OrientationTest : public JpegSourceTest,
                        public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(OrientationTest, OutputLooksAsTheSourceDid) {
    const OrientationCase& c = GetParam();
    // AutoRotateEXIF has to be set before Load, because the loader decides then whether to turn
    // the pixels itself.
    m_engine.options.AutoRotateEXIF = c.autoRotate;
    Load(OrientedJpeg(c.orientation));
    m_engine.settings.MetadataRemoveEXIF = c.removeExif;

    int width = 0, height = 0;
    std::vector<test::Rgba> pixels;
    // For a JPEG output the segment structure is checked as well as the pixels. A kept EXIF block
    // must report 1 once the pixels carry the turn, and the source orientation when they do not.
    if (c.format == kFormatJpeg) {
        const Bytes bytes = Encode(kFormatJpeg);
        const test::JpegStructure structure = test::InspectJpeg(bytes);
        EXPECT_EQ(structure.hasExif, !c.removeExif);
        // A kept EXIF block still says how to show the stored pixels.
        if (!c.removeExif) {
            EXPECT_EQ(structure.exifOrientation, c.turned ? 1 : c.orientation);
        }
        const test::DecodedJpeg jpeg = test::DecodeJpeg(bytes);
        ASSERT_TRUE(jpeg.valid);
        width = jpeg.width, height = jpeg.height, pixels = jpeg.pixels;
    } else {
        // A PNG output is only checked by its decoded pixels.
        const test::DecodedPng png = test::DecodePng(Encode(kFormatPng));
        ASSERT_TRUE(png.valid);
        width = png.width, height = png.height, pixels = png.pixels;
    }
    // If the output is turned, its pixels are laid out as the source tag displays them, so red is
    // looked for through that orientation. Otherwise the pixels are still stored as they were,
    // which is orientation 1. For example, orientation 6 turned gives a 16x32 image with red at
    // (11,8).
    const int shown = c.turned ? c.orientation : 1;
    // Orientations 5 to 8 exchange width and height, so an output stored that way must be 16 wide
    // and 32 high.
    const bool swapped = shown >= 5;
    ASSERT_EQ(width, swapped ? kHeight : kWidth);
    ASSERT_EQ(height, swapped ? kWidth : kHeight);
    // Pixels are row-major: the index is y * width + x.
    const auto at = [&](std::pair<int, int> p) {
        return pixels[static_cast<std::size_t>(p.second) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(p.first)];
    };
    // (8,4) is the centre of the 16x8 red quadrant, and (24,12) is the centre of the opposite grey
    // one. Both are mapped to where they must appear.
    EXPECT_TRUE(IsRed(at(Displayed(shown, 8, 4))));     // the middle of the red quadrant
    EXPECT_TRUE(IsGrey(at(Displayed(shown, 24, 12))));  // the middle of the opposite one
}

constexpr int JPEG = kFormatJpeg, PNG = kFormatPng;

// rotate90_exif_kept is the only case with turned false: the pixels stay as stored and the tag in
// the kept block still says 6. The PNG cases expect turned pixels even with removeExif false.
INSTANTIATE_TEST_SUITE_P(
    Orientations, OrientationTest,
    ::testing::Values(OrientationCase{"rotate90_exif_stripped", 6, JPEG, true, false, true},
                      OrientationCase{"rotate90_to_png", 6, PNG, false, false, true},
                      OrientationCase{"rotate90_exif_kept", 6, JPEG, false, false, false},
                      OrientationCase{"rotate90_loader_turned", 6, JPEG, true, true, true},
                      OrientationCase{"rotate270_exif_stripped", 8, JPEG, true, false, true},
                      OrientationCase{"rotate180_exif_stripped", 3, JPEG, true, false, true},
                      OrientationCase{"mirror_exif_stripped", 2, JPEG, true, false, true},
                      OrientationCase{"flip_exif_stripped", 4, JPEG, true, false, true},
                      OrientationCase{"transpose_exif_stripped", 5, JPEG, true, false, true},
                      OrientationCase{"transverse_to_png", 7, PNG, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// However a camera laid out its EXIF block, a JPEG written without it shows
// the picture turned as the tag asked.
TEST_F(JpegSourceTest, EveryExifLayoutIsTurnedWhenTheTagGoes) {
    using test::ExifLayout;
    // Eight layouts times two byte orders gives 16 loads on the same engine. Each carries
    // orientation 6 and has EXIF removed, so each must come out 16 wide with red at (11,8).
    for (const ExifLayout layout :
         {ExifLayout::Standard, ExifLayout::Ifd0AfterGap, ExifLayout::DirectoriesFirst,
          ExifLayout::UnknownTypeFirst, ExifLayout::PaddedIdentifier, ExifLayout::LongOrientation,
          ExifLayout::ThumbnailFirst, ExifLayout::MakerHeader}) {
        for (const bool bigEndian : {false, true}) {
            // The trace names the layout by its enum value and the byte order by its TIFF mark, II
            // or MM.
            SCOPED_TRACE(::testing::Message()
                         << "layout " << static_cast<int>(layout) << (bigEndian ? " MM" : " II"));
            test::JpegFixture shape;
            shape.width = kWidth;
            shape.height = kHeight;
            shape.quality = 95;
            shape.markers = {{0xE1, test::BuildExifLayout(layout, bigEndian, 6)}};
            shape.sample = QuadrantSample;
            Load(test::EncodeJpeg(shape));
            // The EXIF setting is applied after Load and before Encode, and it holds for this
            // encode.
            m_engine.settings.MetadataRemoveEXIF = true;
            const test::DecodedJpeg jpeg = test::DecodeJpeg(Encode(kFormatJpeg));
            ASSERT_TRUE(jpeg.valid);
            ASSERT_EQ(jpeg.width, kHeight);
            ASSERT_EQ(jpeg.height, kWidth);
            const auto at = [&](std::pair<int, int> p) {
                return jpeg.pixels[static_cast<std::size_t>(p.second) *
                                       static_cast<std::size_t>(jpeg.width) +
                                   static_cast<std::size_t>(p.first)];
            };
            EXPECT_TRUE(IsRed(at(Displayed(6, 8, 4))));
            EXPECT_TRUE(IsGrey(at(Displayed(6, 24, 12))));
        }
    }
}

// Of two EXIF blocks the writer keeps the last; when that one does not hold
// the orientation, the kept block cannot turn the picture: the pixels are.
TEST_F(JpegSourceTest, AKeptExifBlockWithoutTheOrientationLeavesTheTurnToThePixels) {
    test::JpegFixture shape;
    shape.width = kWidth;
    shape.height = kHeight;
    shape.quality = 95;
    // The Standard layout with orientation 6 is placed before a second EXIF segment, which is the
    // one the writer keeps.
    shape.markers =
        test::ExifSegmentsAt(test::ExifPlace::BeforeAnother,
                             test::BuildExifLayout(test::ExifLayout::Standard, false, 6), false);
    shape.sample = QuadrantSample;
    Load(test::EncodeJpeg(shape));
    m_engine.settings.MetadataRemoveEXIF = false;
    const Bytes bytes = Encode(kFormatJpeg);
    const test::JpegStructure structure = test::InspectJpeg(bytes);
    ASSERT_TRUE(structure.hasExif);
    // The kept block must not say 6, so the decoded image must already be turned: 16 wide, with
    // red at Displayed(6,8,4) = (11,8).
    EXPECT_NE(structure.exifOrientation, 6);
    const test::DecodedJpeg jpeg = test::DecodeJpeg(bytes);
    ASSERT_TRUE(jpeg.valid);
    ASSERT_EQ(jpeg.width, kHeight);
    const auto [x, y] = Displayed(6, 8, 4);
    // The index is 8 * 16 + 11 = 139.
    EXPECT_TRUE(IsRed(jpeg.pixels[static_cast<std::size_t>(y * jpeg.width + x)]));
}

// Turned by hand, the picture is what the view showed: the orientation tag
// no longer applies, neither to the pixels nor in a kept EXIF block.
TEST_F(JpegSourceTest, TurnedByHandTheTagNoLongerApplies) {
    Load(OrientedJpeg(6));
    // The loaded pixels are still the stored 32x16 ones, so one right turn makes them 16 wide. If
    // the tag were also applied, the image would be turned twice and come back 32 wide.
    m_engine.Rotate(Rotation::Right);
    ASSERT_EQ(::FreeImage_GetWidth(m_engine.SourceBitmap.get()), unsigned(kHeight));
    // The same rotated source is encoded twice, first with EXIF stripped and then with it kept.
    for (const bool removeExif : {true, false}) {
        m_engine.settings.MetadataRemoveEXIF = removeExif;
        const Bytes bytes = Encode(kFormatJpeg);
        if (!removeExif) {
            // A kept block must now say 1, because the hand turn already stands for the tag.
            EXPECT_EQ(test::InspectJpeg(bytes).exifOrientation, 1);
        }
        const test::DecodedJpeg jpeg = test::DecodeJpeg(bytes);
        ASSERT_TRUE(jpeg.valid);
        ASSERT_EQ(jpeg.width, kHeight);
        ASSERT_EQ(jpeg.height, kWidth);
        // Turning right is what orientation 6 asks for, done once.
        const auto [x, y] = Displayed(6, 8, 4);
        EXPECT_TRUE(IsRed(jpeg.pixels[static_cast<std::size_t>(y * jpeg.width + x)])) << removeExif;
    }
}

// An EXIF block whose second directory holds a JPEG thumbnail (IFD1 with
// Compression 6, JPEGInterchangeFormat and its length).
Bytes ExifWithThumbnail(const Bytes& thumbnail) {
    // The block is "Exif\0\0" followed by a little-endian TIFF header: II, 42, and IFD0 at offset
    // 8. All offsets count from the first I, at index 6 of the block.
    Bytes block = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    // Each directory entry is 12 bytes: tag, type (3 is SHORT, 4 is LONG), count 1, and the value
    // written in 32 bits.
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        test::PutLe16(block, tag);
        test::PutLe16(block, type);
        test::PutLe32(block, 1);
        test::PutLe32(block, value);
    };
    // IFD0 takes 2 + 12 + 4 = 18 bytes from offset 8, which is why IFD1 starts at 26.
    test::PutLe16(block, 1);  // IFD0 at 8: Orientation 1, then IFD1 at 26
    entry(0x0112, 3, 1);
    test::PutLe32(block, 26);
    // IFD1 takes 2 + 3 * 12 + 4 = 42 bytes from offset 26, so the thumbnail data starts at TIFF
    // offset 68, which is index 74 of the block.
    test::PutLe16(block, 3);  // IFD1: three entries, no next directory; data at 68
    entry(0x0103, 3, 6);
    entry(0x0201, 4, 68);
    entry(0x0202, 4, static_cast<std::uint32_t>(thumbnail.size()));
    // A next-directory offset of zero ends the directory chain.
    test::PutLe32(block, 0);
    block.insert(block.end(), thumbnail.begin(), thumbnail.end());
    return block;
}

// A thumbnail case names where the embedded thumbnail sits: in a JFXX APP0 segment, or in IFD1 of
// the EXIF block.
struct ThumbnailCase {
    const char* name;
    bool jfxx;  // else in the EXIF block
};

void PrintTo(const ThumbnailCase& c, std::ostream* os) {
    *os << c.name;
}

class ThumbnailTest : public JpegSourceTest, public ::testing::WithParamInterface<ThumbnailCase> {};

TEST_P(ThumbnailTest, ThumbnailGoesWithTheExifBlock) {
    test::JpegFixture small;
    // The thumbnail is a default-sized fixture with every sample set to 90.
    small.sample = [](int, int, int) { return std::uint8_t{90}; };
    const Bytes thumbnail = test::EncodeJpeg(small);
    test::JpegFixture shape;
    shape.width = kWidth;
    shape.height = kHeight;
    shape.sample = QuadrantSample;
    if (GetParam().jfxx) {
        // JFXX identifier followed by extension code 0x10, which under JFIF marks a thumbnail
        // coded as JPEG. The thumbnail's own bytes follow.
        Bytes jfxx = {'J', 'F', 'X', 'X', 0, 0x10};
        jfxx.insert(jfxx.end(), thumbnail.begin(), thumbnail.end());
        // The JFXX case also carries an EXIF block built with orientation 1.
        shape.markers = {{0xE0, jfxx}, {0xE1, test::BuildExifApp1(false, 1)}};
    } else {
        shape.markers = {{0xE1, ExifWithThumbnail(thumbnail)}};
    }
    const Bytes file = test::EncodeJpeg(shape);
    // Before loading, this confirms the fixture holds a JFXX segment exactly in the JFXX case.
    ASSERT_EQ(test::InspectJpeg(file).hasJfxx, GetParam().jfxx);
    Load(file);
    // Both layouts must give the loaded bitmap a thumbnail before the output is checked.
    ASSERT_NE(::FreeImage_GetThumbnail(m_engine.SourceBitmap.get()), nullptr);

    const Bytes bytes = Encode(kFormatJpeg);
    const test::JpegStructure structure = test::InspectJpeg(bytes);
    ASSERT_TRUE(structure.valid);
    // The output is expected to carry neither segment, and so no thumbnail, yet to decode.
    EXPECT_FALSE(structure.hasExif);
    EXPECT_FALSE(structure.hasJfxx);
    EXPECT_TRUE(test::DecodeJpeg(bytes).valid);
}

INSTANTIATE_TEST_SUITE_P(Thumbnails, ThumbnailTest,
                         ::testing::Values(ThumbnailCase{"jfxx", true},
                                           ThumbnailCase{"exif", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// components is the number the output JPEG must have. A transparent grey source blended over red
// gains colour, so it needs 3.
struct GreyCase {
    const char* name;
    bool greySource;
    bool transparentOverRed;  // a grey source with transparency, blended over red
    int components;
};

void PrintTo(const GreyCase& c, std::ostream* os) {
    *os << c.name;
}

class GreyJpegTest : public JpegSourceTest, public ::testing::WithParamInterface<GreyCase> {
  protected:
    // For example, Grey(25,12) = (125 + 36) % 256 = 161.
    static BYTE Grey(unsigned x, unsigned y) { return static_cast<BYTE>((x * 5 + y * 3) % 256); }
    void LoadSource() {
        const GreyCase& c = GetParam();
        if (c.transparentOverRed) {
            // The source is 40x24 with equal channels. Columns 0 to 9 are fully transparent and
            // the rest opaque.
            Bitmap source = test::MakeRgba(40, 24, [&](unsigned x, unsigned y) {
                return RGBQUAD{Grey(x, y), Grey(x, y), Grey(x, y), BYTE(x < 10 ? 0 : 255)};
            });
            test::WriteFileBytes(m_dir.file("grey.png"),
                                 test::EncodeWithLibrary(FIF_PNG, source.get(), 0));
            m_engine.Interactive = false;
            m_engine.settings.Mode = pimo::engine::OptimizationMode::Manual;
            ASSERT_TRUE(m_engine.LoadImageFile(m_dir.file("grey.png")));
            // The solid red background fills the transparent columns, which is why this grey
            // source must be written in colour.
            m_engine.settings.TransparencyMode = TransparencyMode::SolidColor;
            m_engine.settings.BackgroundColor = Rgb{255, 0, 0};
        } else {
            test::JpegFixture shape;
            shape.width = 40;
            shape.height = 24;
            shape.components = c.greySource ? 1 : 3;
            // Each component adds 40 on top of the grey, so a colour source has unequal channels.
            // For example, (25,12) gives 161, 201 and 241, and sums over 255 wrap through the
            // cast.
            shape.sample = [&](int x, int y, int k) {
                return static_cast<std::uint8_t>(
                    Grey(static_cast<unsigned>(x), static_cast<unsigned>(y)) + k * 40);
            };
            Load(test::EncodeJpeg(shape));
        }
        m_engine.settings.AdjustGrayscale = false;
    }
};

TEST_P(GreyJpegTest, GreyImagesAreWrittenWithOneComponent) {
    const GreyCase& c = GetParam();
    LoadSource();
    // The transparent case still counts as greyscale at load, since its pixels are grey before
    // blending.
    ASSERT_EQ(m_engine.imageInfo.Greyscale, c.greySource);

    const Bytes bytes = Encode(kFormatJpeg);
    EXPECT_EQ(test::InspectJpeg(bytes).components.size(), static_cast<std::size_t>(c.components));
    const test::DecodedJpeg jpeg = test::DecodeJpeg(bytes);
    ASSERT_TRUE(jpeg.valid);
    EXPECT_EQ(jpeg.components, c.components);
    // The picture survives: a pixel well inside keeps its grey level.
    const test::Rgba middle = jpeg.pixels[12 * 40 + 25];
    if (c.greySource) {
        EXPECT_NEAR(middle.g, Grey(25, 12), 12);
    }
    if (c.transparentOverRed) {
        // Column 2 was fully transparent, so the pixel at row 12, column 2 must show the red
        // background.
        EXPECT_TRUE(IsRed(jpeg.pixels[12 * 40 + 2]));
    }
}

// Without the analysis the JPEG stage finds the greys itself: the same bytes.
TEST_P(GreyJpegTest, SkippedAnalysisWritesTheSameBytes) {
    LoadSource();
    ASSERT_FALSE(m_engine.SourceAnalysisSkipped());
    const Bytes analysed = Encode(kFormatJpeg);

    // The JPEG format is set before loading again, because whether analysis is skipped is checked
    // straight after LoadSource.
    m_engine.settings.Format = kFormatJpeg;
    m_engine.SkipSourceAnalysis = true;
    LoadSource();
    ASSERT_TRUE(m_engine.SourceAnalysisSkipped());
    // A skipped analysis leaves the colour count at zero.
    EXPECT_EQ(m_engine.imageInfo.UniqueColors, 0u);
    EXPECT_EQ(Encode(kFormatJpeg), analysed);

    // Any other output, an automatic mode or a window still analyse.
    for (const auto& [format, mode, interactive] :
         {std::tuple{kFormatPng, OptimizationMode::Manual, false},
          std::tuple{kFormatJpeg, OptimizationMode::AutoUserFormat, false},
          std::tuple{kFormatJpeg, OptimizationMode::Manual, true}}) {
        m_engine.settings.Format = format;
        m_engine.Interactive = interactive;
        m_engine.settings.Mode = mode;
        // The reload uses the file the last LoadSource wrote: grey.png for the transparent case,
        // photo.jpg otherwise.
        ASSERT_TRUE(m_engine.LoadImageFile(
            m_dir.file(GetParam().transparentOverRed ? "grey.png" : "photo.jpg")));
        EXPECT_FALSE(m_engine.SourceAnalysisSkipped()) << format << " " << interactive;
        EXPECT_GT(m_engine.imageInfo.UniqueColors, 1u);
    }
}

// In the third case a grey source must still be written with three components, because it is
// blended over red.
INSTANTIATE_TEST_SUITE_P(Sources, GreyJpegTest,
                         ::testing::Values(GreyCase{"grey_jpeg", true, false, 1},
                                           GreyCase{"colour_jpeg", false, false, 3},
                                           GreyCase{"grey_with_transparency_over_red", true, true,
                                                    3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pimo::engine
