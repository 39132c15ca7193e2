// A PNG decoded a few rows at a time gives the bitmap the library's loader
// gives, byte for byte and header for header, for every kind of PNG the loader
// reads; files it cannot reproduce are declined and left to that loader. In
// the decoder process, either way, what comes back is the in-process load.
#include "engine/imagelib/png_direct_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/imagelib/freeimage_ext.h"
#include "engine/imagelib/isolated_decoder.h"
#include "tests/imagelib/bitmap_checks.h"
#include "tests/imagelib/codec_fixtures.h"

namespace pimo::imagelib {
namespace {

using test::Bytes;
using test::ExpectSameBitmap;
using MessageLog = test::LibraryMessageLog;

enum ColourType { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

// Gives the samples per pixel for a colour type; a palette pixel is one index sample. A value
// outside the enum gives 0, and PutSamples then writes no samples for the row.
unsigned Channels(ColourType type) {
    switch (type) {
        case kGrey:
        case kPalette:
            return 1;
        case kGreyAlpha:
            return 2;
        case kRgb:
            return 3;
        case kRgba:
            return 4;
    }
    return 0;
}

// A PNG made chunk by chunk: its samples, packed as the format packs them,
// stored unfiltered, progressive (Adam7) or not.
struct PngPicture {
    // At the default depth, a 13-pixel RGB row takes 39 bytes.
    unsigned width = 13, height = 37;  // rows not a multiple of four bytes; several batches
    ColourType colour = kRgb;
    unsigned depth = 8;
    bool interlaced = false;
    // Each entry is a whole serialized chunk: length, type, data and CRC. BuildPng copies it as
    // is.
    std::vector<Bytes> before;  // complete chunks between IHDR and the image data
    std::vector<Bytes> after;   // and between the image data and IEND
    // The upper bound on IDAT pieces. BuildPng's rounding can give fewer, but never more.
    unsigned idatChunks = 1;
    // Sample c of the pixel at (x, y), y counted from the top; masked to the depth.
    std::function<unsigned(unsigned x, unsigned y, unsigned c)> sample =
        [](unsigned x, unsigned y, unsigned c) { return x * 37 + y * 11 + c * 101 + x * y * 3; };
};

// Appends one scanline of row y, covering pixels x0, x0+dx, and so on up to the width. The
// scanline is the filter byte 0 followed by the packed samples. Depths below 8 are packed most
// significant bits first. For example, grey depth 2 at width 13 gives 26 bits: three full bytes,
// then two bits left-aligned in a fourth byte.
void PutSamples(Bytes& raw, const PngPicture& picture, unsigned y, unsigned x0, unsigned dx) {
    raw.push_back(0);  // no row filter
    const unsigned channels = Channels(picture.colour);
    // Depth 16 gives 0xFFFF, depth 8 gives 0xFF and depth 4 gives 0x0F. Sample values wrap at the
    // depth rather than saturate.
    const unsigned mask = picture.depth == 16 ? 0xFFFF : (1u << picture.depth) - 1;
    unsigned bits = 0, filled = 0;
    for (unsigned x = x0; x < picture.width; x += dx) {
        for (unsigned c = 0; c < channels; ++c) {
            const unsigned value = picture.sample(x, y, c) & mask;
            // Sixteen-bit samples are big-endian, high byte first.
            if (picture.depth == 16) {
                raw.push_back(static_cast<std::uint8_t>(value >> 8));
                raw.push_back(static_cast<std::uint8_t>(value));
            } else if (picture.depth == 8) {
                raw.push_back(static_cast<std::uint8_t>(value));
            } else {
                // With depths 1, 2 and 4, the bits always fill exactly eight, so a byte is flushed
                // as soon as it is complete.
                bits = (bits << picture.depth) | value;
                filled += picture.depth;
                if (filled == 8) {
                    raw.push_back(static_cast<std::uint8_t>(bits));
                    bits = filled = 0;
                }
            }
        }
    }
    // A row ending mid-byte pads the rest of that byte with zero bits. Each row starts on a fresh
    // byte, as PNG requires.
    if (filled) raw.push_back(static_cast<std::uint8_t>(bits << (8 - filled)));
}

// Lays out the signature, IHDR, the 'before' chunks, one or more IDAT chunks, the 'after' chunks,
// then IEND. IHDR holds width, height, depth, colour type, compression 0, filter 0 and the
// interlace flag.
Bytes BuildPng(const PngPicture& picture) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    test::PutBe32(header, picture.width);
    test::PutBe32(header, picture.height);
    header.insert(header.end(), {static_cast<std::uint8_t>(picture.depth),
                                 static_cast<std::uint8_t>(picture.colour), 0, 0,
                                 static_cast<std::uint8_t>(picture.interlaced ? 1 : 0)});
    const auto append = [&out](const Bytes& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    append(test::PngChunk("IHDR", header));
    for (const Bytes& chunk : picture.before) append(chunk);
    Bytes raw;
    if (picture.interlaced) {
        // The Adam7 passes as {first column, first row, column step, row step}, in pass order.
        const unsigned passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& [x0, y0, dx, dy] : passes) {
            // A pass with no columns inside the image adds no scanlines at all, not even filter
            // bytes. A pass whose first row is past the height adds none through the loop bound. A
            // 1x1 image therefore has only pass 1.
            if (x0 >= picture.width) continue;
            for (unsigned y = y0; y < picture.height; y += dy) PutSamples(raw, picture, y, x0, dx);
        }
    } else {
        for (unsigned y = 0; y < picture.height; ++y) PutSamples(raw, picture, y, 0, 1);
    }
    // The whole filtered stream is deflated once, then cut into pieces. The IDAT boundaries fall
    // at arbitrary points of the deflate stream.
    const Bytes data = test::Deflate(raw);
    // The +1 keeps the piece size above zero and the piece count at or below idatChunks. For
    // example, 100 bytes in 3 chunks gives a piece size of 34 and pieces of 34, 34 and 32.
    const std::size_t part = data.size() / picture.idatChunks + 1;
    for (std::size_t at = 0; at < data.size(); at += part)
        append(test::PngChunk(
            "IDAT", Bytes(data.begin() + static_cast<long>(at),
                          data.begin() + static_cast<long>(std::min(data.size(), at + part)))));
    for (const Bytes& chunk : picture.after) append(chunk);
    append(test::PngChunk("IEND", {}));
    return out;
}

// Builds a PLTE chunk whose RGB triples are computed from the index. The byte casts wrap, so all
// 256 entries of a depth-8 palette are valid.
Bytes Palette(unsigned entries) {
    Bytes colours;
    for (unsigned i = 0; i < entries; ++i) {
        colours.insert(colours.end(),
                       {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                        static_cast<std::uint8_t>(i * 3 + 1)});
    }
    return test::PngChunk("PLTE", colours);
}

// For any type but iTXt, the payload is keyword, NUL, text. For iTXt, four zero bytes are added:
// compression flag, compression method, and the ends of an empty language tag and an empty
// translated keyword. Passing "zTXt" here yields a zTXt with no deflate stream.
Bytes Text(const std::string& type, const std::string& key, const std::string& value) {
    Bytes payload(key.begin(), key.end());
    payload.push_back(0);
    if (type == "iTXt") payload.insert(payload.end(), {0, 0, 0, 0});  // uncompressed, no language
    payload.insert(payload.end(), value.begin(), value.end());
    return test::PngChunk(type, payload);
}

// A zTXt payload: keyword, NUL, method 0 (deflate), then the deflated text.
Bytes ZText(const std::string& key, const std::string& value) {
    Bytes payload(key.begin(), key.end());
    payload.insert(payload.end(), {0, 0});  // the keyword's end, deflate
    const Bytes packed = test::Deflate(Bytes(value.begin(), value.end()));
    payload.insert(payload.end(), packed.begin(), packed.end());
    return test::PngChunk("zTXt", payload);
}

// Wraps literal payload bytes in a chunk.
Bytes Chunk(const std::string& type, std::initializer_list<std::uint8_t> payload) {
    return test::PngChunk(type, Bytes(payload));
}

// The header-only load filled with the direct decode's rows, put where the
// sink says they go; every row is checked to come exactly once, top row first.
Bitmap DecodedDirectly(const Bytes& png, int flags) {
    // The loader's bitmap with header facts but no pixels. If it is empty, the direct decode has
    // declined, and the empty Bitmap returned means the same to callers.
    Bitmap header(LoadPngWithoutPixels(png, flags));
    if (!header) return Bitmap();
    const unsigned height = ::FreeImage_GetHeight(header.get());
    // Bytes per stored row, including padding. Each batch the sink receives is made of whole rows
    // of this size.
    const std::size_t pitch = ::FreeImage_GetPitch(header.get());
    std::vector<std::uint8_t> pixels(pitch * height, 0xA5);  // not cleared: padding must be written
    std::vector<int> handed(height, 0);
    // FreeImage stores rows bottom-up, so batches handed top row first have falling bottoms. With
    // height 37 and batches of 8 rows, the first batch has bottom 29 (29 + 8 = 37) and the next
    // has bottom 21.
    unsigned nextTop = height;  // rows come from the top down
    const bool decoded =
        DecodePngRows(png, flags, header.get(),
                      [&](unsigned bottom, unsigned count, std::span<const std::uint8_t> rows) {
                          // Every batch must be exactly count rows at the header's pitch.
                          EXPECT_EQ(rows.size(), std::size_t{count} * pitch);
                          EXPECT_EQ(bottom + count, nextTop);
                          nextTop = bottom;
                          // Counts how often each row arrives; the loop after the decode catches
                          // gaps and repeats.
                          for (unsigned i = 0; i < count; ++i) ++handed[bottom + i];
                          // Each batch lands at its own rows, so the order of arrival does not
                          // change the result.
                          std::memcpy(pixels.data() + bottom * pitch, rows.data(), rows.size());
                          return true;
                      });
    // This sink never refuses, so a false result comes from the decoder itself declining or
    // failing.
    if (!decoded) return Bitmap();
    for (unsigned y = 0; y < height; ++y) EXPECT_EQ(handed[y], 1) << "row " << y;
    // A bitmap of the header's kind over these pixels, with the header's facts.
    Bitmap whole(::FreeImage_AllocateT(
        ::FreeImage_GetImageType(header.get()),
        static_cast<int>(::FreeImage_GetWidth(header.get())), static_cast<int>(height),
        static_cast<int>(::FreeImage_GetBPP(header.get())), ::FreeImage_GetRedMask(header.get()),
        ::FreeImage_GetGreenMask(header.get()), ::FreeImage_GetBlueMask(header.get())));
    // This relies on whole having the header's pitch, which its matching type, width and depth
    // give.
    std::memcpy(::FreeImage_GetBits(whole.get()), pixels.data(), pixels.size());
    // Only palettized bitmaps have a palette to copy.
    if (RGBQUAD* palette = ::FreeImage_GetPalette(whole.get())) {
        std::memcpy(palette, ::FreeImage_GetPalette(header.get()),
                    ::FreeImage_GetColorsUsed(whole.get()) * sizeof(RGBQUAD));
    }
    // The table is copied only when the header has entries, so an image without tRNS stays without
    // one.
    if (const unsigned count = ::FreeImage_GetTransparencyCount(header.get()))
        ::FreeImage_SetTransparencyTable(
            whole.get(), ::FreeImage_GetTransparencyTable(header.get()), static_cast<int>(count));
    RGBQUAD background{};
    // The background is set only if the header has one, so its absence is compared too.
    if (::FreeImage_GetBackgroundColor(header.get(), &background))
        ::FreeImage_SetBackgroundColor(whole.get(), &background);
    ::FreeImage_SetDotsPerMeterX(whole.get(), ::FreeImage_GetDotsPerMeterX(header.get()));
    ::FreeImage_SetDotsPerMeterY(whole.get(), ::FreeImage_GetDotsPerMeterY(header.get()));
    ::FreeImage_CloneMetadata(whole.get(), header.get());
    // FreeImage returns a profile record even when there is none; a size of 0 marks that absence.
    const FIICCPROFILE* profile = ::FreeImage_GetICCProfile(header.get());
    if (profile->size) ::FreeImage_CreateICCProfile(whole.get(), profile->data, profile->size);
    return whole;
}

// One test parameter. The flags go to both the loader and the direct decode. Names must be unique,
// because KindNamed looks cases up by name and the test names are derived from them.
struct PngCase {
    const char* name;
    PngPicture picture;
    int flags = 0;
};

// Each case starts from the default 13x37 picture. with sets the colour and depth, and adds a PLTE
// for palette kinds before change runs. This keeps any tRNS that change adds after the PLTE.
std::vector<PngCase> Kinds() {
    const auto with = [](ColourType colour, unsigned depth, auto change) {
        PngPicture picture;
        picture.colour = colour;
        picture.depth = depth;
        if (colour == kPalette) picture.before.push_back(Palette(1u << depth));
        change(picture);
        return picture;
    };
    const auto plain = [](PngPicture&) {};
    const auto interlaced = [](PngPicture& picture) { picture.interlaced = true; };
    // Returns a change that appends a tRNS with these bytes. The data is one 16-bit shade for
    // grey, three 16-bit values for RGB, or one alpha per entry for a palette.
    const auto trns = [](std::initializer_list<std::uint8_t> payload) {
        return [payload](PngPicture& picture) { picture.before.push_back(Chunk("tRNS", payload)); };
    };
    // Channel 3 is always 0xFFFF, which masks to 0xFF at depth 8, so every pixel is opaque.
    // FixturesCarryWhatTheyDeclare expects the loader to report no alpha for this case.
    const auto opaque = [](PngPicture& picture) {
        picture.sample = [](unsigned x, unsigned y, unsigned c) {
            return c == 3 ? 0xFFFFu : x * 37 + y * 11 + c * 101;
        };
    };
    const auto gamma = [](PngPicture& picture) {
        picture.before.push_back(Chunk("gAMA", {0, 1, 0x86, 0xA0}));  // 1.0: a visible correction
    };
    // (Its own properties are checked by DescribedFileCarriesWhatItDeclares.)
    const auto described = [](PngPicture& picture) {
        // Replaces before outright. The pHYs and bKGD bytes are what FixturesCarryWhatTheyDeclare
        // checks as 2835 dots per metre and a red of 10.
        picture.before = {Chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x05, 0x89, 1}),
                          Chunk("bKGD", {0, 10, 0, 20, 0, 30}),
                          test::PngChunk("iCCP", test::IccpPayload("p", test::MakeIccProfile("x"))),
                          Text("tEXt", "Title", "rows"),
                          Text("iTXt", "XML:com.adobe.xmp", "<x:xmpmeta/>"),
                          Chunk("tIME", {0x07, 0xEA, 12, 11, 10, 9, 8})};
        // Chunks after the image that the loader does not read.
        picture.after = {Chunk("prVt", {1, 2, 3}), Chunk("pHYs", {0, 0, 0, 1, 0, 0, 0, 1, 0})};
        // Splits the deflate stream over up to three IDAT chunks.
        picture.idatChunks = 3;
    };
    // Read by the loader only with the pixels.
    const auto textsAfter = [](PngPicture& picture) {
        picture.before.push_back(Text("tEXt", "Title", "before"));
        // The later Title is expected to replace the earlier one: the loader is checked for three
        // comments, not four.
        picture.after = {Text("tEXt", "Title", "after, in place of the one before"),
                         Text("tEXt", "Author", "a test"), ZText("Comment", "compressed"),
                         Text("iTXt", "XML:com.adobe.xmp", "<x:xmpmeta>late</x:xmpmeta>"),
                         Chunk("tIME", {0x07, 0xE9, 1, 2, 3, 4, 5})};
    };
    // A tIME before the image and another after, followed by a zTXt built through Text. The
    // DateTime the test expects matches the fields of this first tIME.
    const auto timeTwice = [](PngPicture& picture) {
        picture.before.push_back(Chunk("tIME", {0x07, 0xE8, 6, 7, 8, 9, 10}));
        picture.after = {Chunk("tIME", {0x07, 0xE9, 1, 2, 3, 4, 5}), Text("zTXt", "broken", "x")};
    };
    return {
        {"rgb 8", with(kRgb, 8, plain)},
        {"rgb 8 interlaced", with(kRgb, 8, interlaced)},
        {"rgb 8 with a transparent colour", with(kRgb, 8, trns({0, 0, 0, 101, 0, 202}))},
        {"rgb 16", with(kRgb, 16, plain)},
        {"rgb 16 with a transparent colour", with(kRgb, 16, trns({0, 0, 0, 101, 0, 202}))},
        {"rgba 8", with(kRgba, 8, plain)},
        {"rgba 8 all opaque", with(kRgba, 8, opaque)},
        {"rgba 8 interlaced", with(kRgba, 8, interlaced)},
        {"rgba 16", with(kRgba, 16, plain)},
        {"grey 1", with(kGrey, 1, plain)},
        {"grey 2", with(kGrey, 2, plain)},
        {"grey 4 with a transparent shade", with(kGrey, 4, trns({0, 5}))},
        {"grey 8", with(kGrey, 8, plain)},
        {"grey 8 with a transparent shade", with(kGrey, 8, trns({0, 48}))},
        {"grey 16", with(kGrey, 16, plain)},
        {"grey 16 with a transparent shade", with(kGrey, 16, trns({0, 0}))},
        {"grey and alpha 8", with(kGreyAlpha, 8, plain)},
        {"grey and alpha 16", with(kGreyAlpha, 16, plain)},
        {"palette 1", with(kPalette, 1, plain)},
        {"palette 2 interlaced", with(kPalette, 2, interlaced)},
        {"palette 4 with transparency", with(kPalette, 4, trns({0, 128, 255, 7}))},
        {"palette 8 with transparency", with(kPalette, 8, trns({9, 0}))},
        {"gamma applied", with(kRgb, 8, gamma)},
        {"gamma ignored", with(kRgba, 16, gamma), PNG_IGNOREGAMMA},
        {"described before the image", with(kRgb, 8, described)},
        {"one pixel",
         with(kRgba, 8, [](PngPicture& picture) { picture.width = picture.height = 1; })},
        {"texts and time after the image", with(kPalette, 4, textsAfter)},
        {"time before and after the image", with(kRgb, 8, timeTwice)},
    };
}

// Lets gtest print a parameter by its name rather than as raw bytes; gtest finds it by
// argument-dependent lookup.
void PrintTo(const PngCase& file, std::ostream* out) {
    *out << file.name;
}

// The cases are built once. The returned reference points into that static vector, so it stays
// valid for the rest of the run.
const PngCase& KindNamed(const std::string& name) {
    static const std::vector<PngCase> kinds = Kinds();
    for (const PngCase& kind : kinds)
        if (kind.name == name) return kind;
    // An unknown name fails the test loudly instead of testing a default picture.
    throw std::logic_error("no such kind: " + name);
}

// The fixtures show what they are meant to: the loader finds in them what
// the comparisons above must then find again.
TEST(PngDirectDecodeTest, FixturesCarryWhatTheyDeclare) {
    const Bitmap described(FreeImage_LoadFromBytes(
        kFormatPng, BuildPng(KindNamed("described before the image").picture), 0));
    ASSERT_TRUE(described);
    RGBQUAD background{};
    // Comes from the bKGD chunk, whose red sample is 10.
    ASSERT_TRUE(::FreeImage_GetBackgroundColor(described.get(), &background));
    EXPECT_EQ(background.rgbRed, 10);
    EXPECT_EQ(::FreeImage_GetDotsPerMeterX(described.get()), 2835u);
    EXPECT_GT(::FreeImage_GetICCProfile(described.get())->size, 0);
    // One comment from tEXt, one XMP packet from the iTXt, and one EXIF entry from tIME.
    EXPECT_EQ(::FreeImage_GetMetadataCount(FIMD_COMMENTS, described.get()), 1u);
    EXPECT_EQ(::FreeImage_GetMetadataCount(FIMD_XMP, described.get()), 1u);
    EXPECT_EQ(::FreeImage_GetMetadataCount(FIMD_EXIF_MAIN, described.get()), 1u);
    const Bitmap late(FreeImage_LoadFromBytes(
        kFormatPng, BuildPng(KindNamed("texts and time after the image").picture), 0));
    ASSERT_TRUE(late);
    // The three comments are Title (the later one), Author and the compressed Comment.
    EXPECT_EQ(::FreeImage_GetMetadataCount(FIMD_COMMENTS, late.get()), 3u);
    EXPECT_EQ(::FreeImage_GetMetadataCount(FIMD_XMP, late.get()), 1u);
    EXPECT_EQ(::FreeImage_GetMetadataCount(FIMD_EXIF_MAIN, late.get()), 1u);
    const Bitmap twice(FreeImage_LoadFromBytes(
        kFormatPng, BuildPng(KindNamed("time before and after the image").picture), 0));
    FITAG* time = nullptr;
    ASSERT_TRUE(::FreeImage_GetMetadata(FIMD_EXIF_MAIN, twice.get(), "DateTime", &time));
    // The time before the image is kept; the one after is not used.
    EXPECT_STREQ(static_cast<const char*>(::FreeImage_GetTagValue(time)), "2024:06:07  8:09:10");
    const struct {
        const char* kind;
        bool hasAlpha;
    } alpha[] = {{"rgba 8", true},
                 {"rgba 8 all opaque", false},
                 {"rgb 8 with a transparent colour", true},
                 {"grey 16 with a transparent shade", true}};
    // A tRNS counts as original alpha; an RGBA image whose alpha is all opaque does not.
    for (const auto& [kind, hasAlpha] : alpha) {
        const Bitmap loaded(
            FreeImage_LoadFromBytes(kFormatPng, BuildPng(KindNamed(kind).picture), 0));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(FreeImage_OriginalHasAlpha(loaded.get()), hasAlpha) << kind;
    }
    const Bitmap gamma(
        FreeImage_LoadFromBytes(kFormatPng, BuildPng(KindNamed("gamma applied").picture), 0));
    const Bitmap plain(
        FreeImage_LoadFromBytes(kFormatPng, BuildPng(KindNamed("rgb 8").picture), 0));
    // A gAMA of 1.0 must change the pixel bytes of an otherwise identical RGB image. The 37 is the
    // pictures' height.
    EXPECT_NE(0, std::memcmp(::FreeImage_GetBits(gamma.get()), ::FreeImage_GetBits(plain.get()),
                             std::size_t{::FreeImage_GetPitch(plain.get())} * 37));
}

class PngKindTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngKindTest, DirectDecodeIsTheLoadersBitmap) {
    const Bytes png = BuildPng(GetParam().picture);
    const int flags = GetParam().flags;
    const Bitmap loaded(FreeImage_LoadFromBytes(kFormatPng, png, flags));
    ASSERT_TRUE(loaded) << "the fixture itself must load";
    // Every kind must be accepted up front, so a decline here shows up as a failure, not as a
    // skipped comparison.
    ASSERT_TRUE(DirectPngDecodeApplies(png, flags));
    const Bitmap direct = DecodedDirectly(png, flags);
    ASSERT_TRUE(direct) << "the direct decode declined";
    ExpectSameBitmap(loaded.get(), direct.get());
}

TEST_P(PngKindTest, IsolatedLoadIsTheInProcessLoad) {
    const Bytes png = BuildPng(GetParam().picture);
    const Bitmap here(FreeImage_LoadFromBytes(kFormatPng, png, GetParam().flags));
    // Loads in the decoder process; the result must match the in-process load whether or not the
    // direct decode was used.
    const Bitmap there(FreeImage_LoadIsolated(kFormatPng, png, GetParam().flags));
    ExpectSameBitmap(here.get(), there.get());
}

// gtest names accept only letters, digits and underscores. "rgb 8 interlaced" becomes
// "rgb_8_interlaced".
INSTANTIATE_TEST_SUITE_P(Kinds, PngKindTest, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<PngCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Files the direct decode must leave to the loader: declined up front, or
// failed on the way. The isolated load, whichever way it went, gives what the
// in-process load gives, its messages included.
TEST(PngDirectDecodeTest, FilesItCannotReproduceAreTheLoaders) {
    PngPicture textAfter;
    textAfter.after = {Text("tEXt", "Comment", "written last"),
                       Chunk("tIME", {7, 234, 1, 2, 3, 4, 5})};
    PngPicture crowded;
    // 101 text chunks before the image; per the table, this file is declined up front.
    for (int i = 0; i < 101; ++i)
        crowded.before.push_back(Text("tEXt", "Note" + std::to_string(i), "n"));
    const Bytes good = BuildPng(PngPicture{});
    Bytes badCrc = good;
    // An IEND with no data is 12 bytes, so size - 12 is where IEND starts. The 4 bytes before it
    // are the last IDAT's CRC, and size - 17 is the last byte of that IDAT's data.
    badCrc[badCrc.size() - 12 - 5] ^= 0x40;  // inside the image data: its CRC no longer holds
    Bytes truncated = good;
    // Cutting 40 bytes removes the 12-byte IEND and 28 bytes from the end of the image data.
    truncated.resize(good.size() - 40);
    Bytes badEnd = good;
    // The last byte of the file lies in IEND's CRC.
    badEnd[badEnd.size() - 1] ^= 1;  // IEND's CRC: read after the pixels
    const struct {
        const char* name;
        Bytes png;
        int flags;
        // The expected answer of DirectPngDecodeApplies. The rows set to true pass the up-front
        // check but must still end like the loader once decoding runs.
        bool applies;
    } files[] = {
        {"another load flag", good, 2, false},
        {"more chunks than libpng may keep", BuildPng(crowded), 0, false},
        {"bad CRC in the image data", badCrc, 0, true},
        {"truncated", truncated, 0, false},
        {"bad CRC at the end", badEnd, 0, true},
    };
    // Stopping before and after the loop keeps this loop's isolated loads in a decoder process
    // apart from other tests.
    StopDecoderProcess();
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(DirectPngDecodeApplies(file.png, file.flags), file.applies);
        Bitmap here, there;
        std::string hereText, thereText;
        {
            // Each log lives only for its own load, so the two message texts cannot mix.
            MessageLog log;
            here.reset(FreeImage_LoadFromBytes(kFormatPng, file.png, file.flags));
            hereText = log.text();
        }
        {
            MessageLog log;
            there.reset(FreeImage_LoadIsolated(kFormatPng, file.png, file.flags));
            thereText = log.text();
        }
        // The messages must match, so a failure reported in the decoder process reads the same as
        // one reported in-process.
        EXPECT_EQ(hereText, thereText);
        // Both loads fail or both succeed; a success on one side alone ends this file's checks.
        ASSERT_EQ(here == nullptr, there == nullptr);
        if (here) {
            ExpectSameBitmap(here.get(), there.get());
        } else {
            // Where the loader gives nothing, the direct decode must give nothing as well.
            EXPECT_FALSE(DecodedDirectly(file.png, file.flags));
        }
    }
    StopDecoderProcess();
}

TEST(PngDirectDecodeTest, RefusingSinkStopsTheDecode) {
    PngPicture picture;
    // A height of 100 rows gives more batches than the two calls the sink allows, so stopping
    // shows as the call count staying at 2.
    picture.height = 100;
    const Bytes png = BuildPng(picture);
    const Bitmap header(LoadPngWithoutPixels(png, 0));
    ASSERT_TRUE(header);
    unsigned calls = 0;
    // The first call returns true and the second returns false. The decode must then end with
    // false and make no third call.
    EXPECT_FALSE(DecodePngRows(
        png, 0, header.get(),
        [&](unsigned, unsigned, std::span<const std::uint8_t>) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2u);
    // A bitmap with pixels is no header to fill.
    const Bitmap whole(FreeImage_LoadFromBytes(kFormatPng, png, 0));
    // A bitmap that already has pixels is rejected as a target, whatever the sink would do.
    EXPECT_FALSE(
        DecodePngRows(png, 0, whole.get(),
                      [](unsigned, unsigned, std::span<const std::uint8_t>) { return true; }));
}

}  // namespace
}  // namespace pimo::imagelib
