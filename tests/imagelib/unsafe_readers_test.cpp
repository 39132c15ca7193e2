// PICT and PSD files whose packed rows would make the library's readers write
// past their buffers are refused before the library sees them, with the
// reason, whether the decode runs in the decoder process or in this one; the
// same files with sound rows decode.
#include "engine/imagelib/unsafe_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/imagelib/decode_budget.h"
#include "engine/imagelib/freeimage_ext.h"
#include "engine/imagelib/isolated_decoder.h"
#include "tests/imagelib/bitmap_checks.h"
#include "tests/imagelib/hostile_files.h"

namespace pimo::imagelib {
namespace {

using test::Bytes;

struct ReaderCase {
    const char* name;
    FREE_IMAGE_FORMAT format;
    Bytes bytes;
    const char* refusal;  // nullptr: the file is sound and decodes
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr const char* kRowPastItsEnd = "a packed row of its pixels unpacks past the end of the row";

Bytes Cut(Bytes bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
}

std::vector<ReaderCase> ReaderCases() {
    return {
        {"PictSoundRow", FIF_PICT, test::PictRunPastTheBitmap(8), nullptr},
        // Small overruns do not crash the reader: without the check the
        // damaged image was written out as if nothing had happened.
        {"PictRunOneByteLong", FIF_PICT, test::PictRunPastTheBitmap(9), kRowPastItsEnd},
        {"PictRun23BytesLong", FIF_PICT, test::PictRunPastTheBitmap(31), kRowPastItsEnd},
        {"PictRunPastTheBitmap", FIF_PICT, test::PictRunPastTheBitmap(), kRowPastItsEnd},
        {"PictCutInItsRow", FIF_PICT, Cut(test::PictRunPastTheBitmap(8), 600),
         "the file ends inside its picture data"},
        {"PictWithoutVersion", FIF_PICT, Bytes(600, 0), "its header is not that of a PICT picture"},
        // Shorter than the header the version follows: nothing is read past its end.
        {"PictShorterThanItsHeader", FIF_PICT, Bytes(499, 0),
         "its header is not that of a PICT picture"},
        {"PsdSoundRow", FIF_PSD, test::PsdWithPackedRow({0x00, 0xAA}), nullptr},
        {"PsdRepeatPastTheRow", FIF_PSD, test::PsdWithPackedRow({0xFE, 0xAA}), kRowPastItsEnd},
        {"PsdRowPastItsEnd", FIF_PSD, test::PsdRowPastItsEnd(), kRowPastItsEnd},
        {"PsdCutInItsRow", FIF_PSD, Cut(test::PsdWithPackedRow({0x00, 0xAA}), 43),
         "the file ends inside its picture data"},
    };
}

class UnsafeReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(UnsafeReaderTest, RefusedWithItsReasonIsolatedAndInProcess) {
    const ReaderCase& c = GetParam();
    const std::optional<std::string> refusal = RefusalForUnsafeReader(c.format, c.bytes);
    ASSERT_EQ(refusal.has_value(), c.refusal != nullptr) << refusal.value_or("");
    if (c.refusal) {
        EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
    }

    for (const bool isolated : {true, false}) {
        SCOPED_TRACE(isolated ? "isolated" : "in process");
        DecodeBudget budget{256u << 20, 30};
        budget.isolated = isolated;
        test::LibraryMessageLog log;
        const Bitmap bitmap(DecodeIsolated(c.format, c.bytes, 0, budget));
        if (c.refusal) {
            EXPECT_FALSE(bitmap);
            EXPECT_NE(log.text().find("the image library's reader is not safe for this file: " +
                                      std::string(c.refusal)),
                      std::string::npos)
                << log.text();
        } else {
            ASSERT_TRUE(bitmap) << log.text();
            EXPECT_EQ(::FreeImage_GetWidth(bitmap.get()), c.format == FIF_PICT ? 8u : 1u);
            EXPECT_EQ(log.text(), "");
        }
    }
    StopDecoderProcess();
}

INSTANTIATE_TEST_SUITE_P(Files, UnsafeReaderTest, ::testing::ValuesIn(ReaderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Other formats are not this check's business, whatever their bytes.
TEST(UnsafeReaderTest, OtherFormatsPass) {
    EXPECT_FALSE(RefusalForUnsafeReader(FIF_PNG, test::PictRunPastTheBitmap()));
    EXPECT_FALSE(RefusalForUnsafeReader(FIF_BMP, Bytes(3, 0)));
}

}  // namespace
}  // namespace pimo::imagelib
