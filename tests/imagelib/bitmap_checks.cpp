/*
 * Compares two FreeImage bitmaps field by field for the decoder tests and collects the library's
 * output messages. ExpectSameBitmap first asserts equal type, depth, size and pitch, then compares
 * the raw pixel buffer, colour type, red mask and resolution. It hands palette, transparency and
 * background to ExpectSameTables, the ICC profile to ExpectSameProfile and each metadata model to
 * ExpectSameMetadata, then compares the imagelib extra values. LibraryMessageLog replaces the
 * library's output handler with one that appends to its own text, and puts the previous handler
 * back when destroyed.
 */
#include "tests/imagelib/bitmap_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace pimo::test {

namespace {

void ExpectSameTables(FIBITMAP* a, FIBITMAP* b) {
    ASSERT_EQ(::FreeImage_GetColorsUsed(a), ::FreeImage_GetColorsUsed(b));
    // Palette bytes are compared only when a has a palette, over the colour count already asserted
    // equal.
    if (::FreeImage_GetPalette(a)) {
        EXPECT_EQ(0, std::memcmp(::FreeImage_GetPalette(a), ::FreeImage_GetPalette(b),
                                 ::FreeImage_GetColorsUsed(a) * sizeof(RGBQUAD)));
    }
    EXPECT_EQ(::FreeImage_IsTransparent(a), ::FreeImage_IsTransparent(b));
    ASSERT_EQ(::FreeImage_GetTransparencyCount(a), ::FreeImage_GetTransparencyCount(b));
    // Tables are compared over a's count, which the assert above made equal to b's.
    if (::FreeImage_GetTransparencyCount(a)) {
        EXPECT_EQ(
            0, std::memcmp(::FreeImage_GetTransparencyTable(a), ::FreeImage_GetTransparencyTable(b),
                           ::FreeImage_GetTransparencyCount(a)));
    }
    RGBQUAD backgroundA{}, backgroundB{};
    // Both must report a background colour or both must not; the zero-initialised quads are then
    // compared bytewise.
    ASSERT_EQ(::FreeImage_GetBackgroundColor(a, &backgroundA),
              ::FreeImage_GetBackgroundColor(b, &backgroundB));
    EXPECT_EQ(0, std::memcmp(&backgroundA, &backgroundB, sizeof backgroundA));
}

void ExpectSameProfile(FIBITMAP* a, FIBITMAP* b) {
    const FIICCPROFILE* profileA = ::FreeImage_GetICCProfile(a);
    const FIICCPROFILE* profileB = ::FreeImage_GetICCProfile(b);
    ASSERT_EQ(profileA->size, profileB->size);
    if (profileA->size) {
        EXPECT_EQ(0, std::memcmp(profileA->data, profileB->data, profileA->size));
    }
    EXPECT_EQ(profileA->flags, profileB->flags);
}

void ExpectSameMetadata(FIBITMAP* a, FIBITMAP* b) {
    // Walks every metadata model from FIMD_COMMENTS through FIMD_EXIF_RAW; SCOPED_TRACE labels any
    // failure with the model number.
    for (int model = FIMD_COMMENTS; model <= FIMD_EXIF_RAW; ++model) {
        const auto m = static_cast<FREE_IMAGE_MDMODEL>(model);
        SCOPED_TRACE("metadata model " + std::to_string(model));
        ASSERT_EQ(::FreeImage_GetMetadataCount(m, a), ::FreeImage_GetMetadataCount(m, b));
        FITAG* tag = nullptr;
        FIMETADATA* search = ::FreeImage_FindFirstMetadata(m, a, &tag);
        // A model with no tags in a has nothing more to compare once its count matched b's.
        if (!search) continue;
        do {
            FITAG* other = nullptr;
            // Each tag of a is looked up in b by key, and then its type, length and value bytes
            // must match.
            ASSERT_TRUE(::FreeImage_GetMetadata(m, b, ::FreeImage_GetTagKey(tag), &other))
                << ::FreeImage_GetTagKey(tag);
            EXPECT_EQ(::FreeImage_GetTagType(tag), ::FreeImage_GetTagType(other));
            ASSERT_EQ(::FreeImage_GetTagLength(tag), ::FreeImage_GetTagLength(other));
            EXPECT_EQ(0, std::memcmp(::FreeImage_GetTagValue(tag), ::FreeImage_GetTagValue(other),
                                     ::FreeImage_GetTagLength(tag)))
                << ::FreeImage_GetTagKey(tag);
        } while (::FreeImage_FindNextMetadata(search, &tag));
        ::FreeImage_FindCloseMetadata(search);
    }
}

}  // namespace

void ExpectSameBitmap(FIBITMAP* a, FIBITMAP* b) {
    ASSERT_TRUE(a && b);
    ASSERT_EQ(::FreeImage_GetImageType(a), ::FreeImage_GetImageType(b));
    ASSERT_EQ(::FreeImage_GetBPP(a), ::FreeImage_GetBPP(b));
    ASSERT_EQ(::FreeImage_GetWidth(a), ::FreeImage_GetWidth(b));
    ASSERT_EQ(::FreeImage_GetHeight(a), ::FreeImage_GetHeight(b));
    // Equal pitch and height make pitch times height the whole buffer of both, row padding
    // included; the size_t cast keeps that product from wrapping in 32 bits.
    ASSERT_EQ(::FreeImage_GetPitch(a), ::FreeImage_GetPitch(b));
    EXPECT_EQ(0, std::memcmp(::FreeImage_GetBits(a), ::FreeImage_GetBits(b),
                             std::size_t{::FreeImage_GetPitch(a)} * ::FreeImage_GetHeight(a)));
    EXPECT_EQ(::FreeImage_GetColorType(a), ::FreeImage_GetColorType(b));
    // Only the red mask is compared.
    EXPECT_EQ(::FreeImage_GetRedMask(a), ::FreeImage_GetRedMask(b));
    EXPECT_EQ(::FreeImage_GetDotsPerMeterX(a), ::FreeImage_GetDotsPerMeterX(b));
    EXPECT_EQ(::FreeImage_GetDotsPerMeterY(a), ::FreeImage_GetDotsPerMeterY(b));
    ExpectSameTables(a, b);
    ExpectSameProfile(a, b);
    ExpectSameMetadata(a, b);
    EXPECT_EQ(imagelib::FreeImage_GetOriginalBPP(a), imagelib::FreeImage_GetOriginalBPP(b));
    EXPECT_EQ(imagelib::FreeImage_GetJPEGQuality(a), imagelib::FreeImage_GetJPEGQuality(b));
    EXPECT_EQ(imagelib::FreeImage_OriginalHasAlpha(a), imagelib::FreeImage_OriginalHasAlpha(b));
}

LibraryMessageLog::LibraryMessageLog() {
    // The handler captures this, so a copy would leave it writing into the original's text;
    // copying and assignment are deleted for that reason.
    m_previous = imagelib::FreeImage_SetOutputMessage(
        [this](int, const std::string& text) { m_text += text + "\n"; });
}

LibraryMessageLog::~LibraryMessageLog() {
    // Logs nest: each one restores the handler that was current when it was made.
    imagelib::FreeImage_SetOutputMessage(std::move(m_previous));
}

}  // namespace pimo::test
