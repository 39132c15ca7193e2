/*
 * Tests the checks PrepareBatchRun makes before a batch starts, and the texts and destination
 * names the batch code builds. Each parameterised check spoils one option in the fixture's options
 * and expects no job plus a final Error message with the case's text. Other fixture tests cover
 * the confirmation asked before overwriting or deleting, the creation of the output folder, and a
 * size threshold typed with either decimal separator. The text tests call SizeChangeStatus,
 * LibraryMessageLine and DestinationFor directly, without the fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "batch/batch_runner.h"
#include "tests/batch/batch_fixture.h"

namespace pimo::batch {
namespace {

namespace fs = std::filesystem;
using engine::MessageAnswer;
using engine::MessageKind;

// ---- checks ----

struct CheckCase {
    // Also the test name suffix given by the name generator below, so it must be a valid gtest
    // identifier.
    const char* name;
    // Changes the fixture's options in place; a plain function pointer, which the captureless
    // lambdas of the cases convert to.
    void (*change)(BatchOptions&);
    // Compared with the text of the last message the host received.
    const char* message;
};

// Lets gtest print a case by its name in failure output rather than as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchChecksTest : public BatchRunnerTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(BatchChecksTest, AFailingCheckShowsItsMessageAndStartsNothing) {
    // The change is made before the call, on options that pass on their own, as
    // ThePassingChecksCreateTheOutputFolderAndSettleTheJob shows, so the change alone makes the
    // check fail.
    GetParam().change(options);
    // The fourth argument is the comma-delimited list of readable extensions and the last is the
    // decimal separator in use; a failing check gives an empty optional.
    EXPECT_FALSE(PrepareBatchRun(options, engine.settings, ",jpg,", host, "."));
    // Guards back() below, which must not be called on an empty vector.
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back().kind, MessageKind::Error);
    EXPECT_EQ(host.messages.back().text, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, BatchChecksTest,
    ::testing::Values(
        CheckCase{"NoOutputFolder", [](BatchOptions& o) { o.OutputPath.clear(); },
                  "Please specify the output folder !"},
        CheckCase{"NoResizeSize",
                  [](BatchOptions& o) {
                      // Resizing on with both sides zero leaves no size to aim at.
                      o.TaskResize = true;
                      o.ResizeWidth = o.ResizeHeight = 0;
                  },
                  "Please enter output width or height !"},
        CheckCase{
            "UnevenPercent",
            [](BatchOptions& o) {
                o.TaskResize = true;
                // With percent and keep-aspect both on, 50 and 70 are uneven, so the check refuses
                // them.
                o.ResizePercent = o.ResizeKeepAspect = true;
                o.ResizeWidth = 50;
                o.ResizeHeight = 70;
            },
            "Width and height must be scaled evenly when keep aspect ratio and percent are used !"},
        CheckCase{"ZeroThreshold",
                  [](BatchOptions& o) {
                      // Zero is a number but not a usable target, and gets the same message as
                      // text that is no number.
                      o.TaskCompressToSize = true;
                      o.SizeThreshold = "0";
                  },
                  "The desired compressed file size is invalid !"},
        CheckCase{"ThresholdNoNumber",
                  [](BatchOptions& o) {
                      o.TaskCompressToSize = true;
                      o.SizeThreshold = "twelve";
                  },
                  "The desired compressed file size is invalid !"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST_F(BatchRunnerTest, OverwritingOrDeletingMustBeConfirmed) {
    options.DeleteOriginalFiles = true;
    // The fake host's answer to the confirmation it is asked.
    host.answers = {MessageAnswer::Abort};
    EXPECT_FALSE(PrepareBatchRun(options, engine.settings, ",jpg,", host, "."));
    // Exactly one message: the question, with no error after it.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].kind, MessageKind::Confirmation);
    EXPECT_EQ(host.messages[0].buttons, engine::MessageButtons::YesAbort);
    EXPECT_EQ(host.messages[0].text,
              "The program is set to overwrite/delete existing files.\nIf you are sure you won't "
              "lose anything "
              "important press Yes to continue\nPress Abort to return and review the settings.");
    // The output folder is made only by a run that gets past the question, so after Abort it is
    // not there.
    EXPECT_FALSE(fs::exists(out));  // no check after the question ran

    // Answering Yes lets the same options through.
    host.answers = {MessageAnswer::Yes};
    EXPECT_TRUE(PrepareBatchRun(options, engine.settings, ",jpg,", host, "."));
}

TEST_F(BatchRunnerTest, ThePassingChecksCreateTheOutputFolderAndSettleTheJob) {
    // Two levels that do not exist yet; the passing checks create both.
    options.OutputPath = out + "/deep/er";
    // A value other than the default shows the job carries the engine settings as given.
    engine.settings.JPEGQuality = 42;
    const std::optional<BatchJob> job =
        PrepareBatchRun(options, engine.settings, ",jpg,", host, ".");
    ASSERT_TRUE(job);
    EXPECT_TRUE(fs::is_directory(out + "/deep/er"));
    EXPECT_EQ(job->settings.JPEGQuality, 42);
    EXPECT_EQ(job->readableExtensions, ",jpg,");
    // No compress-to-size task, so the target is zero bytes.
    EXPECT_EQ(job->TargetBytes, 0);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(BatchRunnerTest, ACommaTypedUnderAPointLocaleReadsAsTheDecimalSeparator) {
    options.TaskCompressToSize = true;
    // Under the point separator a typed comma is read as the decimal separator: 1.5 KiB is 1.5 ×
    // 1024 = 1536 bytes.
    options.SizeThreshold = "1,5";
    std::optional<BatchJob> job = PrepareBatchRun(options, engine.settings, ",jpg,", host, ".");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->TargetBytes, 1536);
    EXPECT_EQ(options.SizeThreshold, "1.5");  // the edit shows the normalised text

    // The reverse case: under the comma separator a typed point reads the same and is rewritten
    // with a comma.
    options.SizeThreshold = "1.5";
    job = PrepareBatchRun(options, engine.settings, ",jpg,", host, ",");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->TargetBytes, 1536);
    EXPECT_EQ(options.SizeThreshold, "1,5");
}

// ---- texts ----

TEST(BatchTextsTest, SizeChangeStatus) {
    // The new size comes first: (8765 − 10000) / 10000 is −12.35%; 3.1 and 50 show trailing zeros
    // dropped.
    EXPECT_EQ(SizeChangeStatus(8765, 10000), "-12.35% decrease");
    EXPECT_EQ(SizeChangeStatus(10310, 10000), "+3.1% increase");
    EXPECT_EQ(SizeChangeStatus(10000, 10000), "no change");
    EXPECT_EQ(SizeChangeStatus(5000, 10000), "-50% decrease");
    // (2500000 − 1000) / 1000 is 249,900%, shown with a thousands comma.
    EXPECT_EQ(SizeChangeStatus(2500000, 1000), "+249,900% increase");
}

TEST(BatchTextsTest, LibraryMessageLineNamesTheFormatWhenThereIsOne) {
    EXPECT_EQ(LibraryMessageLine(engine::kFormatJpeg, "Premature end of JPEG file"),
              "JPEG error: Premature end of JPEG file");
    // Format -1 names no format, so the prefix is empty and the line starts with a space.
    EXPECT_EQ(LibraryMessageLine(-1, "out of memory"), " error: out of memory");
}

struct DestinationCase {
    const char* source;
    // sameFormat means the source is already in the output format, so its own name and extension
    // stay; inOriginalFolder writes beside the source instead of in outputPath.
    bool sameFormat, inOriginalFolder;
    const char* outputPath;
    const char* destination;
};

class DestinationTest : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(DestinationTest, NamesTheOutput) {
    BatchOptions options;
    options.SaveInOriginalFolder = GetParam().inOriginalFolder;
    options.OutputPath = GetParam().outputPath;
    // The output format is PNG in every case, so any other extension becomes .png.
    EXPECT_EQ(DestinationFor(GetParam().source, GetParam().sameFormat, engine::kFormatPng, options),
              GetParam().destination);
}

// Only the last extension is replaced, even in upper case; a name without one gets .png added, a
// dot in the folder name is not taken for one, and a trailing slash on the output path gives no
// doubled separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, DestinationTest,
    ::testing::Values(DestinationCase{"/in/a.png", true, true, "/out", "/in/a.png"},
                      DestinationCase{"/in/a.jpg", false, true, "/out", "/in/a.png"},
                      DestinationCase{"/in/a.b.JPG", false, true, "/out", "/in/a.b.png"},
                      DestinationCase{"/in.d/mystery", false, true, "/out", "/in.d/mystery.png"},
                      DestinationCase{"/in/a.png", true, false, "/out", "/out/a.png"},
                      DestinationCase{"/in/a.jpg", false, false, "/out", "/out/a.png"},
                      DestinationCase{"/in/a.jpg", false, false, "/out/", "/out/a.png"}));

}  // namespace
}  // namespace pimo::batch
