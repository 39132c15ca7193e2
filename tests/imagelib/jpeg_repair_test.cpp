// Four-component JPEG colours, and the EXIF orientation of the layouts cameras
// write, read and turned (JPEG_EXIFROTATE).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/imagelib/freeimage_ext.h"
#include "engine/imagelib/jpeg_exif.h"
#include "engine/imagelib/jpeg_markers.h"
#include "tests/imagelib/codec_fixtures.h"
#include "tests/imagelib/exif_layouts.h"
#include "tests/support/test_images.h"

namespace pimo::imagelib {
namespace {

using test::Bytes;
using test::JpegFixture;

// The image is twice as wide as it is tall, so a quarter turn shows up as the 16x8 size becoming
// 8x16, which the orientation tests check.
constexpr int kWidth = 16, kHeight = 8;

// Left half pure red ink (no cyan, full magenta and yellow), right half 50 %
// black ink only: red and a mid grey on screen.
std::uint8_t Ink(int x, int, int c) {
    // The y argument is ignored, so every row is the same. Channel c runs over cyan, magenta,
    // yellow and black. For example, x = 3 with c = 1 gives 255, and x = 3 with c = 0 gives 0.
    if (x < kWidth / 2) return c == 1 || c == 2 ? 255 : 0;
    // For x from 8 to 15 only the black channel is set, at 128. Full scale would be 255.
    return c == 3 ? 128 : 0;
}
// RGBQUAD stores blue, green, red and then reserved, so this value is pure red.
const RGBQUAD kRed = {0, 0, 255, 255};
// 128 of 255 black ink leaves about half the light, 255 - 128 = 127 on each channel.
const RGBQUAD kGrey = {127, 127, 127, 255};

::testing::AssertionResult Near(RGBQUAD actual, RGBQUAD expected, int tolerance = 4) {
    // Only red, green and blue are compared; the reserved byte is ignored. The largest channel
    // difference is measured against the tolerance. For example, a result of (250,3,1) against red
    // gives d = 5, which fails at the default of 4 but passes at 8. A failure prints both colours.
    const int d = std::max({std::abs(actual.rgbRed - expected.rgbRed),
                            std::abs(actual.rgbGreen - expected.rgbGreen),
                            std::abs(actual.rgbBlue - expected.rgbBlue)});
    if (d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << int(actual.rgbRed) << "," << int(actual.rgbGreen) << ","
           << int(actual.rgbBlue) << "), want (" << int(expected.rgbRed) << ","
           << int(expected.rgbGreen) << "," << int(expected.rgbBlue) << ")";
}

struct CmykCase {
    std::string name;
    // When set, the stored samples are 255 minus the ink (see CmykJpeg).
    bool adobeMarker;  // inverted storage, as Photoshop writes
    // This only reaches the file through the Adobe marker; FixtureIsWhatItClaims expects transform
    // 2 only when both flags are set.
    bool ycck;
};

// Builds a 16x8, four-component JPEG at quality 95 from the Ink pattern. Each extra marker is a
// pair of marker byte and payload, passed to the encoder unchanged.
Bytes CmykJpeg(const CmykCase& c, std::vector<std::pair<int, Bytes>> markers = {}) {
    JpegFixture shape;
    shape.width = kWidth;
    shape.height = kHeight;
    shape.components = 4;
    shape.quality = 95;
    shape.adobeMarker = c.adobeMarker;
    shape.ycck = c.ycck;
    shape.markers = std::move(markers);
    // With the Adobe marker, every sample is stored inverted. For example, full magenta (255) is
    // written as 0, and the 128 black as 127.
    const bool inverted = c.adobeMarker;
    shape.sample = [inverted](int x, int y, int k) {
        const std::uint8_t ink = Ink(x, y, k);
        return static_cast<std::uint8_t>(inverted ? 255 - ink : ink);
    };
    return test::EncodeJpeg(shape);
}

class CmykJpegTest : public ::testing::TestWithParam<CmykCase> {};

// Checks the encoded fixture itself, so that a failure in the decoding tests can't come from a
// wrongly built file.
TEST_P(CmykJpegTest, FixtureIsWhatItClaims) {
    const test::JpegFacts facts = test::ReadJpegFacts(CmykJpeg(GetParam()));
    EXPECT_EQ(facts.components, 4);
    EXPECT_EQ(facts.adobeMarker, GetParam().adobeMarker);
    // ReadJpegFacts reports -1 when there is no Adobe marker. Otherwise the transform is 2 for
    // YCCK and 0 for plain CMYK.
    EXPECT_EQ(facts.adobeTransform, GetParam().adobeMarker ? (GetParam().ycck ? 2 : 0) : -1);
}

TEST_P(CmykJpegTest, LayerShowsTrueColours) {
    // The layer's load is used here, in contrast to DecodeWithLibrary further down.
    const Bitmap bitmap(FreeImage_LoadFromBytes(kFormatJpeg, CmykJpeg(GetParam()), 0x42));
    ASSERT_TRUE(bitmap);
    // Four ink channels must come out as a three-channel, 24-bit RGB image.
    EXPECT_EQ(::FreeImage_GetBPP(bitmap.get()), 24u);
    // Column 3 lies in the red left half (x < 8), and column 12 in the grey right half.
    EXPECT_TRUE(Near(test::PixelAt(bitmap.get(), 3, 4), kRed));
    EXPECT_TRUE(Near(test::PixelAt(bitmap.get(), 12, 4), kGrey));
}

// The third value of the lambda names each instance after CmykCase::name, so the names must be
// valid test identifiers.
INSTANTIATE_TEST_SUITE_P(Storage, CmykJpegTest,
                         ::testing::Values(CmykCase{"AdobeInverted", true, false},
                                           CmykCase{"AdobeYcck", true, true},
                                           CmykCase{"StraightWithoutMarker", false, false}),
                         [](const auto& info) { return info.param.name; });

// The library alone takes every CMYK file for an inverted one: a file that
// stores its inks straight comes out as its negative.
TEST(CmykJpegFaultTest, LibraryAloneInvertsStraightInks) {
    // Decodes with the library directly, bypassing the layer, on a file whose inks are stored
    // straight with no Adobe marker.
    const Bitmap bitmap =
        test::DecodeWithLibrary(FIF_JPEG, CmykJpeg({"", false, false}), JPEG_ACCURATE);
    ASSERT_TRUE(bitmap);
    // With tolerance 100 this passes only if some channel is more than 100 away from red.
    EXPECT_FALSE(Near(test::PixelAt(bitmap.get(), 3, 4), kRed, 100));
}

// A CMYK profile describes the inks; an RGB result must not carry it, as the
// library's own result does.
TEST(CmykJpegTest, DropsTheInkProfile) {
    // The profile is embedded in an APP2 (0xE2) segment, the usual place for ICC data in a JPEG.
    const Bytes profile = test::MakeIccProfile("cmyk", "CMYK");
    const Bytes file = CmykJpeg({"", true, false}, {{0xE2, test::IccApp2Payload(profile)}});
    const Bitmap own = test::DecodeWithLibrary(FIF_JPEG, file, JPEG_ACCURATE);
    ASSERT_TRUE(own);
    EXPECT_EQ(::FreeImage_GetBPP(own.get()), 24u);
    // The library's own 24-bit result keeps the whole CMYK profile, byte for byte in size.
    EXPECT_EQ(::FreeImage_GetICCProfile(own.get())->size, long(profile.size()));

    const Bitmap bitmap(FreeImage_LoadFromBytes(kFormatJpeg, file, 0x42));
    ASSERT_TRUE(bitmap);
    const FIICCPROFILE* icc = ::FreeImage_GetICCProfile(bitmap.get());
    // Either no profile or an empty one counts as dropped.
    EXPECT_TRUE(!icc || icc->size == 0);
    EXPECT_TRUE(Near(test::PixelAt(bitmap.get(), 3, 4), kRed));
}

// ---- EXIF orientation ----

struct OrientationCase {
    std::string name;
    bool bigEndian;
    // The EXIF orientation value written into the file.
    std::uint16_t orientation;
    // The flags passed to FreeImage_LoadFromBytes.
    int flags;
    int components;
    unsigned width, height;  // after the load
    unsigned redX, redY;     // a pixel of the red half after the load
    // The orientation tag value expected after the load, both in the main EXIF tags and in the raw
    // block.
    std::uint16_t orientationAfter;
};

// Builds a 16x8 JPEG at quality 95 whose only extra segment is an APP1 EXIF block carrying
// c.orientation in the chosen byte order.
Bytes OrientedJpeg(const OrientationCase& c) {
    JpegFixture shape;
    shape.width = kWidth;
    shape.height = kHeight;
    shape.components = c.components;
    shape.quality = 95;
    shape.markers = {{0xE1, test::BuildExifApp1(c.bigEndian, c.orientation)}};
    if (c.components == 4) {
        // Four components store 255 minus the Ink pattern.
        shape.sample = [](int x, int y, int k) {
            return static_cast<std::uint8_t>(255 - Ink(x, y, k));
        };
    } else {
        // Three components: the left half has only component 0 at full value, and the right half
        // is 127 on all three.
        shape.sample = [](int x, int, int k) {
            return static_cast<std::uint8_t>(x < kWidth / 2 ? (k == 0 ? 255 : 0) : 127);
        };
    }
    return test::EncodeJpeg(shape);
}

// Returns 0 when the tag is missing. Valid orientations run from 1 to 8, so 0 can't be mistaken
// for one. The value is read as a 16-bit WORD.
std::uint16_t MainOrientation(FIBITMAP* bitmap) {
    FITAG* tag = nullptr;
    if (!::FreeImage_GetMetadata(FIMD_EXIF_MAIN, bitmap, "Orientation", &tag) || !tag) return 0;
    return *static_cast<const WORD*>(::FreeImage_GetTagValue(tag));
}

// Copies the raw EXIF block kept with the bitmap; an empty result means there was none.
Bytes RawExif(FIBITMAP* bitmap) {
    FITAG* tag = nullptr;
    if (!::FreeImage_GetMetadata(FIMD_EXIF_RAW, bitmap, "ExifRaw", &tag) || !tag) return {};
    const auto* data = static_cast<const std::uint8_t*>(::FreeImage_GetTagValue(tag));
    return Bytes(data, data + ::FreeImage_GetTagLength(tag));
}

class ExifOrientationTest : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(ExifOrientationTest, LoadLeavesOrientationMatchingThePixels) {
    const OrientationCase& c = GetParam();
    const Bytes file = OrientedJpeg(c);
    // Confirms that the builder wrote the requested orientation before the load is judged.
    ASSERT_EQ(test::ExifOrientationIn(test::BuildExifApp1(c.bigEndian, c.orientation)),
              c.orientation);

    const Bitmap bitmap(FreeImage_LoadFromBytes(kFormatJpeg, file, c.flags));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(::FreeImage_GetWidth(bitmap.get()), c.width);
    EXPECT_EQ(::FreeImage_GetHeight(bitmap.get()), c.height);
    // The tolerance is wider than the default because the turned pixels come from lossy data near
    // the half boundary.
    EXPECT_TRUE(Near(test::PixelAt(bitmap.get(), c.redX, c.redY), kRed, 8));
    EXPECT_EQ(MainOrientation(bitmap.get()), c.orientationAfter);
    const Bytes raw = RawExif(bitmap.get());
    ASSERT_FALSE(raw.empty());
    // The raw block must agree with the main tag, since a later save writes the raw block.
    EXPECT_EQ(test::ExifOrientationIn(raw), c.orientationAfter);

    // Written with its EXIF block and loaded again, the image is not turned twice.
    if (::FreeImage_GetBPP(bitmap.get()) != 24) return;
    // Saves with the library at quality 95, keeping the EXIF block, then loads with the same
    // flags. The size must stay as after the first load.
    const Bytes saved = test::EncodeWithLibrary(FIF_JPEG, bitmap.get(), 95);
    const Bitmap again(FreeImage_LoadFromBytes(kFormatJpeg, saved, c.flags));
    ASSERT_TRUE(again);
    EXPECT_EQ(::FreeImage_GetWidth(again.get()), c.width);
    // The tolerance is wider again for a second lossy generation.
    EXPECT_TRUE(Near(test::PixelAt(again.get(), c.redX, c.redY), kRed, 12));
}

// Adds JPEG_EXIFROTATE to the base flags the other loads use.
constexpr int kRotate = 0x42 | JPEG_EXIFROTATE;

// Fields run name, order, orientation, flags, components, width, height, redX, redY, after.
// Orientation 6 turns 16x8 into 8x16 with the red left half on top, at (4,3). Orientation 8 puts
// red at the bottom, at (4,12). Orientation 3 and mirror 2 keep 16x8 but move red right, to
// (12,4). Orientation 1, and orientation 6 without the flag, keep red at (3,4). Only the turned
// loads reset the tag to 1.
INSTANTIATE_TEST_SUITE_P(
    Orientations, ExifOrientationTest,
    ::testing::Values(OrientationCase{"Turn90IntelOrder", false, 6, kRotate, 3, 8, 16, 4, 3, 1},
                      OrientationCase{"Turn270MotorolaOrder", true, 8, kRotate, 3, 8, 16, 4, 12, 1},
                      OrientationCase{"Turn180IntelOrder", false, 3, kRotate, 3, 16, 8, 12, 4, 1},
                      OrientationCase{"MirrorMotorolaOrder", true, 2, kRotate, 3, 16, 8, 12, 4, 1},
                      OrientationCase{"AlreadyUpright", true, 1, kRotate, 3, 16, 8, 3, 4, 1},
                      OrientationCase{"NotTurnedWithoutFlag", false, 6, 0x42, 3, 16, 8, 3, 4, 6},
                      OrientationCase{"CmykTurn90", false, 6, kRotate, 4, 8, 16, 4, 3, 1}),
    [](const auto& info) { return info.param.name; });

// ---- EXIF layouts ----

using test::ExifLayout;
using test::ExifPlace;

// One EXIF arrangement, its byte order, and where its segment sits among the others.
struct LayoutCase {
    std::string name;
    ExifLayout layout;
    bool bigEndian;
    ExifPlace place;
};

// gtest uses this overload to print the parameter by its name instead of dumping its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class ExifLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Orientation 6 in every layout: the file declares it, a load without the
// turn reports it, and a load with it turns the red left half to the top.
TEST_P(ExifLayoutTest, OrientationIsReadAndTurned) {
    // Every case writes orientation 6.
    const LayoutCase& c = GetParam();
    JpegFixture shape;
    shape.width = kWidth;
    shape.height = kHeight;
    shape.quality = 95;
    // ExifSegmentsAt returns the marker list with the EXIF block placed as c.place asks, among any
    // other segments it adds.
    shape.markers =
        test::ExifSegmentsAt(c.place, test::BuildExifLayout(c.layout, c.bigEndian, 6), c.bigEndian);
    shape.sample = [](int x, int, int k) {
        return static_cast<std::uint8_t>(x < kWidth / 2 ? (k == 0 ? 255 : 0) : 127);
    };
    const Bytes file = test::EncodeJpeg(shape);
    // The engine's own header parser must find the value 6 in every layout before any bitmap is
    // loaded.
    ASSERT_EQ(ReadJpegHeader(file).exifOrientation, 6);

    const Bitmap stored(FreeImage_LoadFromBytes(kFormatJpeg, file, 0x42));
    ASSERT_TRUE(stored);
    // Without JPEG_EXIFROTATE the pixels stay 16 wide.
    EXPECT_EQ(::FreeImage_GetWidth(stored.get()), unsigned(kWidth));
    EXPECT_EQ(ExifOrientation(stored.get()), 6);

    const Bitmap turned(FreeImage_LoadFromBytes(kFormatJpeg, file, kRotate));
    ASSERT_TRUE(turned);
    // After the quarter turn the image is 8 wide and 16 tall. (4,3) lies in the top half, now red,
    // and (4,12) in the grey bottom half.
    ASSERT_EQ(::FreeImage_GetWidth(turned.get()), unsigned(kHeight));
    ASSERT_EQ(::FreeImage_GetHeight(turned.get()), unsigned(kWidth));
    EXPECT_TRUE(Near(test::PixelAt(turned.get(), 4, 3), kRed, 8));
    EXPECT_TRUE(Near(test::PixelAt(turned.get(), 4, 12), kGrey, 8));
    EXPECT_EQ(ExifOrientation(turned.get()), 1);
    // A raw block kept for the writer no longer asks for a turn.
    const Bytes raw = RawExif(turned.get());
    const auto kept = FindExifOrientation(raw);
    // A raw block with no orientation entry also counts as upright.
    EXPECT_EQ(kept ? kept->orientation : 1, 1);
}

// Every layout is tried in both byte orders right after the JFIF segment. The last five vary only
// the segment's place.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ExifLayoutTest,
    ::testing::Values(
        LayoutCase{"StandardIntel", ExifLayout::Standard, false, ExifPlace::AfterJfif},
        LayoutCase{"StandardMotorola", ExifLayout::Standard, true, ExifPlace::AfterJfif},
        LayoutCase{"GapIntel", ExifLayout::Ifd0AfterGap, false, ExifPlace::AfterJfif},
        LayoutCase{"GapMotorola", ExifLayout::Ifd0AfterGap, true, ExifPlace::AfterJfif},
        LayoutCase{"MakerNoteFirstIntel", ExifLayout::DirectoriesFirst, false,
                   ExifPlace::AfterJfif},
        LayoutCase{"MakerNoteFirstMotorola", ExifLayout::DirectoriesFirst, true,
                   ExifPlace::AfterJfif},
        LayoutCase{"UnknownTypeIntel", ExifLayout::UnknownTypeFirst, false, ExifPlace::AfterJfif},
        LayoutCase{"UnknownTypeMotorola", ExifLayout::UnknownTypeFirst, true, ExifPlace::AfterJfif},
        LayoutCase{"PaddedIdentifierIntel", ExifLayout::PaddedIdentifier, false,
                   ExifPlace::AfterJfif},
        LayoutCase{"PaddedIdentifierMotorola", ExifLayout::PaddedIdentifier, true,
                   ExifPlace::AfterJfif},
        LayoutCase{"LongValueIntel", ExifLayout::LongOrientation, false, ExifPlace::AfterJfif},
        LayoutCase{"LongValueMotorola", ExifLayout::LongOrientation, true, ExifPlace::AfterJfif},
        LayoutCase{"ThumbnailFirstIntel", ExifLayout::ThumbnailFirst, false, ExifPlace::AfterJfif},
        LayoutCase{"ThumbnailFirstMotorola", ExifLayout::ThumbnailFirst, true,
                   ExifPlace::AfterJfif},
        LayoutCase{"MakerHeaderIntel", ExifLayout::MakerHeader, false, ExifPlace::AfterJfif},
        LayoutCase{"MakerHeaderMotorola", ExifLayout::MakerHeader, true, ExifPlace::AfterJfif},
        LayoutCase{"AfterCommentAndIcc", ExifLayout::Standard, true, ExifPlace::AfterOthers},
        LayoutCase{"AfterXmp", ExifLayout::Standard, false, ExifPlace::AfterXmp},
        LayoutCase{"UnknownTypeAfterXmp", ExifLayout::UnknownTypeFirst, false, ExifPlace::AfterXmp},
        LayoutCase{"BeforeAnotherExif", ExifLayout::Standard, false, ExifPlace::BeforeAnother},
        LayoutCase{"LongValueBeforeAnother", ExifLayout::LongOrientation, true,
                   ExifPlace::BeforeAnother}),
    [](const auto& info) { return info.param.name; });

// The library alone turns the pixels but keeps orientation 6, so its own
// output is turned again when loaded.
TEST(ExifOrientationFaultTest, LibraryAloneTurnsTwice) {
    // OrientedJpeg reads only the byte order, orientation and component count, so the remaining
    // fields are left at zero.
    const Bytes file = OrientedJpeg({"", false, 6, kRotate, 3, 0, 0, 0, 0, 0});
    const Bitmap first = test::DecodeWithLibrary(FIF_JPEG, file, kRotate);
    ASSERT_TRUE(first);
    // The library turns the pixels, giving a width of 8.
    EXPECT_EQ(::FreeImage_GetWidth(first.get()), 8u);
    // The raw block still says 6.
    EXPECT_EQ(test::ExifOrientationIn(RawExif(first.get())), 6);
    const Bitmap second = test::DecodeWithLibrary(
        FIF_JPEG, test::EncodeWithLibrary(FIF_JPEG, first.get(), 95), kRotate);
    ASSERT_TRUE(second);
    // A width of 16 after the save and reload means the 8x16 image was turned once more.
    EXPECT_EQ(::FreeImage_GetWidth(second.get()), 16u);
}

}  // namespace
}  // namespace pimo::imagelib
