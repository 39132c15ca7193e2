// Damaged and hostile files: every one loads to nothing or to a sane bitmap,
// and nothing reads outside the bytes (these tests also run under the
// address and undefined-behaviour sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/imagelib/bmp_decoder.h"
#include "engine/imagelib/freeimage_ext.h"
#include "engine/imagelib/jpeg_exif.h"
#include "engine/imagelib/jpeg_markers.h"
#include "engine/imagelib/load_repairs.h"
#include "engine/imagelib/png_chunks.h"
#include "tests/imagelib/codec_fixtures.h"
#include "tests/support/test_images.h"

namespace pimo::imagelib {
namespace {

using test::Bytes;

// One input for ExpectNothingOrSane: a name for failure messages, a format, the file bytes and the
// load flags.
struct Block {
    std::string name;
    int format;  // system format identifier
    Bytes bytes;
    // 0 unless a case sets other flags.
    int flags = 0;
};

// Writes little-endian with no bounds check, so at + 4 must not exceed the size. For example,
// 0x12345678 becomes 78 56 34 12.
void Patch32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Writes the low 16 bits little-endian; anything above bit 15 of value is dropped. at + 2 must not
// exceed the size.
void Patch16(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Loads through the layer and through each parser on its own.
void ExpectNothingOrSane(const Block& block) {
    // Tags every failure inside this call with the block's name.
    SCOPED_TRACE(block.name);
    const std::span<const std::uint8_t> bytes(block.bytes);
    // Every parser is fed every block, whatever its format. Apart from the quality bound, results
    // are discarded; these calls must only return without reading out of bounds.
    EXPECT_LE(EstimateJpegQuality(bytes), 100);
    (void)ReadJpegHeader(bytes);
    (void)PngIccProfile(bytes);
    // Wrapped in Bitmap so that a decoded result is freed.
    Bitmap own(DecodeBmp(bytes));
    // SetExifBlockOrientation edits in place, so it works on a copy and block.bytes stays intact
    // for the load below.
    Bytes copy = block.bytes;
    (void)SetExifBlockOrientation(copy, 1);

    const Bitmap bitmap(FreeImage_LoadFromBytes(block.format, bytes, block.flags));
    // Both the layer's result and DecodeBmp's own must be either null or sane.
    for (FIBITMAP* b : {bitmap.get(), own.get()}) {
        if (!b) continue;
        const unsigned width = ::FreeImage_GetWidth(b), height = ::FreeImage_GetHeight(b);
        EXPECT_GE(width, 1u);
        EXPECT_GE(height, 1u);
        // The cap is 2^28 = 268,435,456 pixels. The product is formed in 64 bits so that two large
        // 32-bit sizes can't wrap.
        EXPECT_LE(std::uint64_t{width} * height, std::uint64_t{1} << 28);
        // A non-null last scan line shows that storage exists for the full height.
        EXPECT_NE(::FreeImage_GetScanLine(b, height - 1), nullptr);
    }
}

// Every prefix of a file.
void ExpectTruncationsSafe(const std::string& name, int format, const Bytes& file, std::size_t step,
                           int flags = 0) {
    // Lengths run 0, step, 2*step and so on below the full size. For example, size 20 with step 7
    // tries 0, 7 and 14. The complete file is never included.
    for (std::size_t length = 0; length < file.size(); length += step) {
        ExpectNothingOrSane(
            {name + " cut at " + std::to_string(length), format,
             Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)), flags});
    }
}

// ---- BMP ----

test::BmpSpec V5Alpha() {
    // A 5x3, 32-bit bitfields image (compression 3) with four masks, including alpha, and an
    // embedded profile. The 15 values are one per pixel.
    test::BmpSpec shape;
    shape.width = 5;
    shape.height = 3;
    shape.bitCount = 32;
    shape.compression = 3;
    shape.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    for (std::uint32_t i = 0; i < 15; ++i) shape.values.push_back(i * 0x11223344u);
    shape.profile = test::MakeIccProfile("bmp");
    return shape;
}

// A 5x3 RLE8 image with a three-entry palette. The stream is stored exactly as given.
test::BmpSpec V5Rle8(Bytes stream) {
    test::BmpSpec shape;
    shape.width = 5;
    shape.height = 3;
    shape.bitCount = 8;
    shape.compression = 1;
    shape.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    shape.rawPixels = std::move(stream);
    return shape;
}

// A 108-byte V4 header with a negative height, meaning two top-down rows of 7 four-bit pixels (14
// values) over a 16-entry palette.
test::BmpSpec V4Palette4() {
    test::BmpSpec shape;
    shape.headerSize = 108;
    shape.width = 7;
    shape.height = -2;
    shape.bitCount = 4;
    for (int i = 0; i < 16; ++i) shape.palette.push_back({std::uint8_t(i), 0, 0});
    for (std::uint32_t i = 0; i < 14; ++i) shape.values.push_back(i);
    return shape;
}

constexpr int kBmp = kFormatPastedBitmap;
// Offsets below are relative to this header: +4 width, +8 height, +14 bit count, +16 compression,
// +32 colours used, +40 to +48 the red, green and blue masks, +112 and +116 the profile offset and
// size. Offset 10 in the file header holds the pixel data offset.
constexpr std::size_t kInfo = 14;  // the info header starts here

std::vector<Block> BmpBlocks() {
    const Bytes alpha = test::BuildBmp(V5Alpha());
    const Bytes rle = test::BuildBmp(
        V5Rle8({0x03, 0x01, 0x00, 0x00, 0x00, 0x04, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01}));
    std::vector<Block> blocks;
    // Copies the base, applies one change and adds the result as a BMP block with flags 0.
    const auto variant = [&](const std::string& name, const Bytes& base, auto change) {
        Bytes bytes = base;
        change(bytes);
        blocks.push_back({name, kBmp, bytes});
    };
    // Both sizes are 2,147,483,647, the largest positive 32-bit value, in a file of a few hundred
    // bytes.
    variant("HugeDimensionsTinyFile", alpha, [](Bytes& b) {
        Patch32(b, kInfo + 4, 0x7FFFFFFF);
        Patch32(b, kInfo + 8, 0x7FFFFFFF);
    });
    // 100000 x 100000 is 10^10 pixels.
    variant("TenGigapixels", alpha, [](Bytes& b) {
        Patch32(b, kInfo + 4, 100000);
        Patch32(b, kInfo + 8, 100000);
    });
    // 16000 x 16000 = 256,000,000 pixels, below the 2^28 cap, yet the file holds pixels for only
    // 5x3.
    variant("LargeButNoData", alpha, [](Bytes& b) {
        Patch32(b, kInfo + 4, 16000);
        Patch32(b, kInfo + 8, 16000);
    });
    variant("RleLargeFromFewBytes", rle, [](Bytes& b) {
        Patch32(b, kInfo + 4, 16000);
        Patch32(b, kInfo + 8, 16000);
    });
    // Read as signed 32-bit, this is the most negative value, whose negation doesn't fit in 32
    // bits.
    variant("HeightMostNegative", alpha, [](Bytes& b) { Patch32(b, kInfo + 8, 0x80000000); });
    // -5 as signed 32-bit.
    variant("WidthNegative", alpha, [](Bytes& b) { Patch32(b, kInfo + 4, 0xFFFFFFFB); });
    variant("WidthZero", alpha, [](Bytes& b) { Patch32(b, kInfo + 4, 0); });
    variant("HeightZero", alpha, [](Bytes& b) { Patch32(b, kInfo + 8, 0); });
    for (const std::uint32_t bits : {0u, 7u, 64u, 0xFFFFu}) {
        variant("BitCount" + std::to_string(bits), alpha,
                [=](Bytes& b) { Patch16(b, kInfo + 14, bits); });
    }
    // 4 and 5 aren't decodable from 32-bit samples. 1 (RLE8) is paired with a 32-bit depth.
    for (const std::uint32_t compression : {4u, 5u, 99u, 1u}) {
        variant("Compression" + std::to_string(compression), alpha,
                [=](Bytes& b) { Patch32(b, kInfo + 16, compression); });
    }
    // A height of -3 asks for a top-down RLE image.
    variant("RleTopDown", rle, [](Bytes& b) { Patch32(b, kInfo + 8, 0xFFFFFFFD); });
    // The cases point into the file header (0, 5), at the very end (file size, leaving no pixel
    // bytes), and far beyond it.
    for (const std::uint32_t offset : {0u, 5u, 0xFFFFFFFFu, std::uint32_t(alpha.size())}) {
        variant("PixelOffset" + std::to_string(offset), alpha,
                [=](Bytes& b) { Patch32(b, 10, offset); });
    }
    variant("ColoursUsedHuge", rle, [](Bytes& b) { Patch32(b, kInfo + 32, 0xFFFFFFFF); });
    // The red mask's set bits form two separate runs.
    variant("MaskNotOneRun", alpha, [](Bytes& b) { Patch32(b, kInfo + 40, 0x00FF00FF); });
    // The green mask is set equal to the red one.
    variant("MasksOverlap", alpha, [](Bytes& b) { Patch32(b, kInfo + 44, 0x00FF0000); });
    variant("MasksAllZero", alpha, [](Bytes& b) {
        Patch32(b, kInfo + 40, 0);
        Patch32(b, kInfo + 44, 0);
        Patch32(b, kInfo + 48, 0);
    });
    // 39 is one byte short of the smallest 40-byte info header; 200 is larger than any known
    // header.
    for (const std::uint32_t size : {0u, 39u, 200u, 0xFFFFFFF0u}) {
        variant("InfoHeader" + std::to_string(size), alpha,
                [=](Bytes& b) { Patch32(b, kInfo, size); });
    }
    variant("ProfileOffsetPastEnd", alpha, [](Bytes& b) { Patch32(b, kInfo + 112, 0xFFFFFF00); });
    variant("ProfileSizeHuge", alpha, [](Bytes& b) { Patch32(b, kInfo + 116, 0x7FFFFFFF); });
    const std::vector<std::pair<std::string, Bytes>> streams = {
        {"RleDeltaBeyondImage",
         {0x00, 0x02, 0xFF, 0xFF, 0x05, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x02, 0x02}},
        {"RleLiteralPastData", {0x00, 0xFF, 0x01, 0x02}},
        {"RleNoEndCodes", {0xFF, 0x01, 0xFF, 0x02, 0xFF, 0x01, 0xFF, 0x02}},
        {"RleDeltaCutShort", {0x00, 0x02, 0x01}},
    };
    // Each stream sits behind a valid header, so only the pixel stream is damaged.
    for (const auto& [name, stream] : streams) {
        blocks.push_back({name, kBmp, test::BuildBmp(V5Rle8(stream))});
    }
    return blocks;
}

TEST(MalformedInputTest, BmpHeadersAndStreams) {
    for (const Block& block : BmpBlocks()) ExpectNothingOrSane(block);
}

// These four must be refused outright (null), even though LargeButNoData stays under the cap that
// ExpectNothingOrSane applies.
TEST(MalformedInputTest, HugeBmpDimensionsAreRefused) {
    const std::vector<std::string> names = {"HugeDimensionsTinyFile", "TenGigapixels",
                                            "LargeButNoData", "RleLargeFromFewBytes"};
    for (const Block& block : BmpBlocks()) {
        if (std::find(names.begin(), names.end(), block.name) == names.end()) continue;
        EXPECT_FALSE(Bitmap(FreeImage_LoadFromBytes(kBmp, block.bytes, 0))) << block.name;
    }
}

// A damaged profile reference costs the profile, not the image.
TEST(MalformedInputTest, BmpWithBadProfileReferenceStillDecodes) {
    Bytes bytes = test::BuildBmp(V5Alpha());
    Patch32(bytes, kInfo + 112, 0xFFFFFF00);
    const Bitmap bitmap(FreeImage_LoadFromBytes(kBmp, bytes, 0));
    ASSERT_TRUE(bitmap);
    const FIICCPROFILE* profile = ::FreeImage_GetICCProfile(bitmap.get());
    // No profile or an empty one is allowed, but the image itself must decode.
    EXPECT_TRUE(!profile || profile->size == 0);
}

TEST(MalformedInputTest, BmpTruncatedAnywhere) {
    // With a step of 1, every prefix byte is cut at.
    ExpectTruncationsSafe("v5 alpha", kBmp, test::BuildBmp(V5Alpha()), 1);
    ExpectTruncationsSafe("v5 rle8", kBmp,
                          test::BuildBmp(V5Rle8({0x03, 0x01, 0x00, 0x00, 0x00, 0x04, 0x01, 0x02,
                                                 0x00, 0x01, 0x00, 0x01})),
                          1);
    ExpectTruncationsSafe("v4 4-bit", kBmp, test::BuildBmp(V4Palette4()), 1);
}

// ---- JPEG ----

Bytes RgbJpegWithExif(bool bigEndian) {
    // A 24x16 RGB gradient with an orientation-6 EXIF block. The uint8_t cast wraps values above
    // 255.
    test::JpegFixture shape;
    shape.width = 24;
    shape.height = 16;
    shape.markers = {{0xE1, test::BuildExifApp1(bigEndian, 6)}};
    shape.sample = [](int x, int y, int c) {
        return static_cast<std::uint8_t>(x * 9 + y * 5 + c * 40);
    };
    return test::EncodeJpeg(shape);
}

// A 24x16 four-component gradient. Its APP14 segment is looked up below.
Bytes AdobeCmykJpeg() {
    test::JpegFixture shape;
    shape.width = 24;
    shape.height = 16;
    shape.components = 4;
    shape.sample = [](int x, int y, int c) {
        return static_cast<std::uint8_t>(x * 7 + y * 3 + c * 50);
    };
    return test::EncodeJpeg(shape);
}

// Offset of the first segment of type `marker`.
std::size_t SegmentAt(const Bytes& jpeg, std::uint8_t marker) {
    // Scans byte by byte from offset 2, past the start-of-image marker, and returns the first FF
    // marker pair. A miss records a non-fatal failure and returns 0.
    for (std::size_t at = 2; at + 1 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF && jpeg[at + 1] == marker) return at;
    }
    ADD_FAILURE() << "no segment " << int(marker);
    return 0;
}

TEST(MalformedInputTest, JpegSegments) {
    constexpr int kFlags = 0x42 | JPEG_EXIFROTATE;
    const Bytes rgb = RgbJpegWithExif(false);
    const Bytes cmyk = AdobeCmykJpeg();
    std::vector<Block> blocks = {
        {"OnlyStartOfImage", kFormatJpeg, {0xFF, 0xD8}, kFlags},
        {"StartAndFill", kFormatJpeg, {0xFF, 0xD8, 0xFF, 0xFF, 0xFF}, kFlags},
        {"GarbageAfterStart", kFormatJpeg, {0xFF, 0xD8, 0x12, 0x34, 0x56, 0x78}, kFlags},
    };
    const auto variant = [&](const std::string& name, const Bytes& base, auto change) {
        Bytes bytes = base;
        change(bytes);
        blocks.push_back({name, kFormatJpeg, bytes, kFlags});
    };
    // 0xC0 is the baseline frame header, 0xDB a quantisation table, and 0xEE the Adobe APP14
    // segment.
    const std::size_t sof = SegmentAt(rgb, 0xC0), dqt = SegmentAt(rgb, 0xDB),
                      app14 = SegmentAt(cmyk, 0xEE);
    // In the frame header, +5 and +6 hold the height and +7 and +8 the width, so each becomes
    // 65535.
    variant("FrameHuge", rgb,
            [&](Bytes& b) { b[sof + 5] = b[sof + 6] = b[sof + 7] = b[sof + 8] = 0xFF; });
    variant("FrameEmpty", rgb,
            [&](Bytes& b) { b[sof + 5] = b[sof + 6] = b[sof + 7] = b[sof + 8] = 0; });
    // +9 holds the component count.
    variant("FrameNoComponents", rgb, [&](Bytes& b) { b[sof + 9] = 0; });
    variant("FrameManyComponents", rgb, [&](Bytes& b) { b[sof + 9] = 0xFF; });
    // +12 is the first component's table selector. 15 is larger than any table slot a JPEG can
    // define (0 to 3).
    variant("FrameTableSlot15", rgb, [&](Bytes& b) { b[sof + 12] = 0x0F; });
    // +2 and +3 hold the segment length, which now runs past the end of the file.
    variant("TableLengthPastEnd", rgb, [&](Bytes& b) {
        b[dqt + 2] = 0xFF;
        b[dqt + 3] = 0xFF;
    });
    // +4 packs precision (high nibble) and table slot (low nibble): 0x09 asks for slot 9, and 0x30
    // for precision 3.
    variant("TableSlot9", rgb, [&](Bytes& b) { b[dqt + 4] = 0x09; });
    variant("TablePrecision3", rgb, [&](Bytes& b) { b[dqt + 4] = 0x30; });
    // A length of 1 is shorter than the two bytes of the length field itself.
    variant("TableLengthOne", rgb, [&](Bytes& b) {
        b[dqt + 2] = 0;
        b[dqt + 3] = 1;
    });
    variant("AdobeMarkerShort", cmyk, [&](Bytes& b) {
        b[app14 + 2] = 0;
        b[app14 + 3] = 7;
    });
    // The frame declares three components in a file written with four.
    variant("CmykFrameSaysThree", cmyk, [&](Bytes& b) { b[SegmentAt(b, 0xC0) + 9] = 3; });
    for (const Block& block : blocks) ExpectNothingOrSane(block);
}

TEST(MalformedInputTest, JpegTruncatedAnywhere) {
    // A step of 7 keeps the number of JPEG prefixes moderate.
    ExpectTruncationsSafe("rgb exif", kFormatJpeg, RgbJpegWithExif(true), 7,
                          0x42 | JPEG_EXIFROTATE);
    ExpectTruncationsSafe("adobe cmyk", kFormatJpeg, AdobeCmykJpeg(), 7, 0x42 | JPEG_EXIFROTATE);
}

TEST(MalformedInputTest, ExifBlocks) {
    // The layout offsets are: a 6-byte prefix, the byte-order mark at 6, the first directory
    // offset at 10, the entry count at 14, and the first entry at 16, whose type is at 18.
    const Bytes good = test::BuildExifApp1(false, 6);
    struct Row {
        std::string name;
        Bytes block;
        bool changes;
    };
    std::vector<Row> rows = {
        {"Empty", {}, false},
        {"PrefixOnly", Bytes(good.begin(), good.begin() + 6), false},
        {"NoByteOrder", {'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 42, 0, 8, 0, 0, 0}, false},
        {"MixedByteOrder", {'I', 'M', 42, 0, 8, 0, 0, 0}, false},
    };
    Bytes farDirectory = good;
    // The first directory offset points far past the block's end.
    Patch32(farDirectory, 10, 0xFFFFFFF0);
    rows.push_back({"DirectoryPastEnd", farDirectory, false});
    // The orientation entry comes first and is whole; the count lies about the rest.
    Bytes manyEntries = good;
    // The count claims 65535 entries.
    Patch16(manyEntries, 14, 0xFFFF);
    rows.push_back({"EntryCountPastEnd", manyEntries, true});
    // A LONG holds the same value (some writers use it); a text does not.
    Bytes longType = good;
    // Type 4 (LONG) and type 2 (ASCII) are TIFF field types.
    Patch16(longType, 18, 4);
    rows.push_back({"OrientationLong", longType, true});
    Bytes textType = good;
    Patch16(textType, 18, 2);
    rows.push_back({"OrientationText", textType, false});
    // Only a block that still holds the whole entry may change.
    constexpr std::size_t kEntryEnd = 6 + 8 + 2 + 12;
    // Every cut below the full size is tried. Only cuts of 28 bytes or more are expected to
    // change.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        rows.push_back({"Cut" + std::to_string(cut),
                        Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)),
                        cut >= kEntryEnd});
    }
    for (Row& row : rows) {
        const Bytes before = row.block;
        // The return value tells whether the block was rewritten.
        EXPECT_EQ(SetExifBlockOrientation(row.block, 1), row.changes) << row.name;
        if (row.changes) {
            EXPECT_EQ(test::ExifOrientationIn(row.block), 1) << row.name;
        } else {
            // A refused block must be left byte-for-byte unchanged.
            EXPECT_EQ(row.block, before) << row.name;
        }
    }
}

// ---- PNG ----

TEST(MalformedInputTest, PngChunks) {
    const Bytes profile = test::MakeIccProfile("png");
    const Bytes iccp = test::PngChunk("iCCP", test::IccpPayload("Display", profile));
    const Bytes png =
        test::BuildRgbPng(6, 4, [](int x, int y) { return std::uint32_t(x * y * 999); }, {iccp});
    std::vector<Block> blocks;
    Bytes huge = png;
    // IHDR data starts at 16: 8 signature bytes, a 4-byte length and a 4-byte type. The width is
    // at 16 and the height at 20.
    for (std::size_t at : {16u, 20u}) {  // IHDR width and height, big-endian
        huge[at] = 0x00;
        huge[at + 1] = 0x1E;
        huge[at + 2] = 0x84;
        huge[at + 3] = 0x80;  // 2,000,000
    }
    blocks.push_back({"DimensionsBeyondLibpngLimit", kFormatPng, huge});
    Bytes longChunk = png;
    // The IHDR chunk takes 4 + 4 + 13 + 4 = 25 bytes, so iCCP's length field starts at offset 33.
    const std::size_t iccpAt = 8 + 25;  // after the signature and IHDR
    // The iCCP length is set to 0xFFFFFFF0, far beyond the file.
    longChunk[iccpAt] = 0xFF;
    longChunk[iccpAt + 1] = 0xFF;
    longChunk[iccpAt + 2] = 0xFF;
    longChunk[iccpAt + 3] = 0xF0;
    blocks.push_back({"ChunkLengthPastEnd", kFormatPng, longChunk});
    for (const Block& block : blocks) ExpectNothingOrSane(block);
    // Every third prefix of the undamaged PNG is tried.
    ExpectTruncationsSafe("png with iccp", kFormatPng, png, 3);
}

}  // namespace
}  // namespace pimo::imagelib
