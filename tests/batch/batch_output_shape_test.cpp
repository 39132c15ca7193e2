// Outputs whose size differs from their source's: photos turned upright from
// their EXIF orientation, written again over an earlier output, and resized
// pictures, grown as asked or given up for the smaller source.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "batch/batch_runner.h"
#include "engine/imagelib/freeimage_ext.h"
#include "tests/batch/batch_fixture.h"
#include "tests/support/jpeg_inspect.h"

namespace pimo::batch {
namespace {

namespace fs = std::filesystem;

// `jpeg` with an EXIF APP1 right after its start: IFD0 holds one SHORT
// Orientation, in Intel byte order.
Bytes WithOrientation(const Bytes& jpeg, std::uint16_t orientation) {
    const Bytes exif = test::MakeExifBlock(orientation);
    const std::size_t length = exif.size() + 2;
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length & 0xFF)});
    out.insert(out.end(), exif.begin(), exif.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Width and height of an image file as stored.
std::pair<unsigned, unsigned> StoredSize(const std::string& path, int format) {
    const imagelib::Bitmap bitmap(
        imagelib::FreeImage_LoadFromBytes(format, test::ReadFileBytes(path), 0));
    if (!bitmap) return {0, 0};
    return {::FreeImage_GetWidth(bitmap.get()), ::FreeImage_GetHeight(bitmap.get())};
}

struct RerunCase {
    const char* name;
    std::uint16_t orientation;
    int format;
    bool keepExif;
    bool flat;               // one colour, whose PNG is smaller than its JPEG
    unsigned width, height;  // of the output as stored
};

Bytes SourceJpeg(bool flat) {
    if (!flat) return PhotoJpeg(95);
    auto image = test::MakeRgb(96, 64, [](unsigned, unsigned) { return RGBQUAD{40, 80, 120, 0}; });
    return test::EncodeWithLibrary(FIF_JPEG, image.get(), 95);
}

void PrintTo(const RerunCase& c, std::ostream* os) {
    *os << c.name;
}

class TurnedPhotoRerunTest : public BatchRunnerTest,
                             public ::testing::WithParamInterface<RerunCase> {};

// Run twice over the same output folder with overwriting and no backup, as
// a user re-running a command does: the second run replaces the first
// output, after reading it back and decoding it, with the same bytes.
TEST_P(TurnedPhotoRerunTest, ASecondRunWritesTheSameBytes) {
    const RerunCase& c = GetParam();
    const std::string path =
        Source("photo.jpg", WithOrientation(SourceJpeg(c.flat), c.orientation));
    engine.settings.Format = c.format;
    engine.settings.MetadataRemoveEXIF = !c.keepExif;
    options.OverwriteExistingFiles = true;
    options.BackupOnOverwrite = false;
    const std::string output =
        out + (c.format == engine::kFormatJpeg ? "/photo.jpg" : "/photo.png");

    const BatchEntryResult first = Process(path);
    ASSERT_FALSE(first.Failed) << first.FailureDetail;
    ASSERT_EQ(first.Destination, output);
    ASSERT_EQ(first.Status.front(), '-') << "the encoded output, not the source's bytes";
    const Bytes written = test::ReadFileBytes(output);
    EXPECT_EQ(StoredSize(output, c.format), std::make_pair(c.width, c.height));

    const BatchEntryResult second = Process(path);
    EXPECT_FALSE(second.Failed) << second.FailureDetail;
    EXPECT_EQ(second.Status, first.Status + ",overwritten");
    EXPECT_EQ(test::ReadFileBytes(output), written);
}

constexpr int JPEG = engine::kFormatJpeg, PNG = engine::kFormatPng;

INSTANTIATE_TEST_SUITE_P(
    Orientations, TurnedPhotoRerunTest,
    ::testing::Values(RerunCase{"Turn90ExifStripped", 6, JPEG, false, false, 64, 96},
                      RerunCase{"Turn270ExifStripped", 8, JPEG, false, false, 64, 96},
                      RerunCase{"Turn90ToPng", 6, PNG, false, true, 64, 96},
                      RerunCase{"Turn90ExifKept", 6, JPEG, true, false, 96, 64},
                      RerunCase{"Turn180ExifStripped", 3, JPEG, false, false, 96, 64}),
    [](const auto& info) { return std::string(info.param.name); });

// An output turned upright from its EXIF orientation is scored, and searched
// for a quality target, against its source turned the same way.
TEST_F(BatchRunnerTest, ATurnedPhotoIsComparedWithItsSourceTurnedToo) {
    const Bytes photo = WithOrientation(PhotoJpeg(95), 6);
    BatchJob job = Job();
    job.ScoreResults = true;
    const BatchEntryResult scored = ProcessBatchEntry(engine, job, Source("scored.jpg", photo));
    ASSERT_FALSE(scored.Failed) << scored.FailureDetail;
    ASSERT_TRUE(scored.Score);
    EXPECT_LT(scored.Score->maxDistance, 3.0);

    job.TargetDistance = 2.5;
    const BatchEntryResult searched = ProcessBatchEntry(engine, job, Source("searched.jpg", photo));
    EXPECT_FALSE(searched.Failed) << searched.FailureDetail;
    ASSERT_TRUE(searched.Score);
    EXPECT_LE(searched.Score->maxDistance, 2.5);
    EXPECT_EQ(StoredSize(out + "/searched.jpg", engine::kFormatJpeg), std::make_pair(64u, 96u));
}

// ---- resizing ----

enum class Outcome { Written, KeptSource, NoChange };

struct ResizeCase {
    const char* name;
    bool tinyPng;  // a 32 x 32 photograph as PNG, written as PNG; else a compact JPEG
    bool percent;
    int width, height;
    Outcome outcome;
    unsigned outWidth, outHeight;
};

void PrintTo(const ResizeCase& c, std::ostream* os) {
    *os << c.name;
}

class ResizeOutcomeTest : public BatchRunnerTest,
                          public ::testing::WithParamInterface<ResizeCase> {};

// A picture grown as the user asked is written, however much larger its file;
// a shrunk one whose file came out no smaller gives way to the source, and
// the status says so rather than "no change".
TEST_P(ResizeOutcomeTest, TheStatusSaysWhatWasWritten) {
    const ResizeCase& c = GetParam();
    Bytes original;
    std::string name = "a.jpg";
    if (c.tinyPng) {
        auto photo = test::MakePhotoLike(32, 32);
        original = test::EncodeWithLibrary(FIF_PNG, photo.get(), 0);
        name = "a.png";
        engine.settings.Format = engine::kFormatPng;
    } else {
        original = CompactJpeg();  // 96 x 64; re-encoded as it is, it grows
    }
    const std::string path = Source(name, original);
    options.TaskResize = true;
    options.ResizePercent = c.percent;
    options.ResizeWidth = c.width;
    options.ResizeHeight = c.height;
    const BatchEntryResult result = Process(path);
    ASSERT_FALSE(result.Failed) << result.FailureDetail;
    ASSERT_EQ(result.Destination, out + "/" + name);
    const int format = c.tinyPng ? engine::kFormatPng : engine::kFormatJpeg;
    EXPECT_EQ(StoredSize(result.Destination, format), std::make_pair(c.outWidth, c.outHeight));
    const Bytes written = test::ReadFileBytes(result.Destination);
    switch (c.outcome) {
        case Outcome::Written:
            EXPECT_GT(written.size(), original.size());
            EXPECT_EQ(result.ResultSize, written.size());
            EXPECT_EQ(result.Status, SizeChangeStatus(written.size(), original.size()));
            break;
        case Outcome::KeptSource:
            EXPECT_EQ(written, original);
            EXPECT_EQ(result.Status, "kept the source: the resized file was larger");
            break;
        case Outcome::NoChange:
            EXPECT_EQ(written, original);
            EXPECT_EQ(result.Status, "no change");
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Resizes, ResizeOutcomeTest,
    ::testing::Values(
        ResizeCase{"WiderThanTheSource", false, false, 192, 0, Outcome::Written, 192, 128},
        ResizeCase{"TinyPngGrown", true, false, 151, 0, Outcome::Written, 151, 151},
        ResizeCase{"DoubledByPercent", false, true, 200, 200, Outcome::Written, 192, 128},
        ResizeCase{"ShrunkButLarger", false, true, 90, 90, Outcome::KeptSource, 96, 64},
        ResizeCase{"SameSizeAsked", false, false, 96, 0, Outcome::NoChange, 96, 64}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pimo::batch
