/*
 * Tests single entries of a batch run and whole runs, using a fixture that gives a source folder
 * `in`, an output folder `out`, editable `options`, an `engine` and a `host`. Most entry tests
 * write a source with Source, adjust options or engine settings, run Process or ProcessBatchEntry,
 * and compare the file on disk, the result's Status text, sizes and ErrorLog lines with what
 * EncodedBy gives for the same bytes. The run tests pass a BatchItems list and BatchCallbacks to
 * RunBatch and record what the callbacks report, in the order they report it. Job() is taken from
 * the fixture's options and engine settings at the moment it is called, so later changes to them
 * do not reach a job already built.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "batch/batch_runner.h"
#include "engine/compress_to_size.h"
#include "engine/imagelib/freeimage_ext.h"
#include "platform/file_times.h"
#include "tests/batch/batch_fixture.h"

namespace pimo::batch {
namespace {

namespace fs = std::filesystem;
using engine::Engine;

// ---- entries ----

TEST_F(BatchRunnerTest, ASmallerInPlaceResultReplacesTheSourceWhole) {
    const Bytes original = PhotoJpeg(95);
    const std::string path = Source("a.jpg", original);
    SaveInPlace();
    const BatchEntryResult result = Process(path);
    EXPECT_FALSE(result.Failed);
    const Bytes expected = EncodedBy(original);
    // Re-encoding the quality-95 photo must shrink it; otherwise the not-smaller branch would run
    // and the rest of this test would check the wrong path.
    ASSERT_LT(expected.size(), original.size());
    EXPECT_EQ(test::ReadFileBytes(path), expected);
    EXPECT_EQ(result.Destination, path);
    EXPECT_EQ(result.ResultSize, expected.size());
    EXPECT_EQ(result.OriginalSize, static_cast<std::int64_t>(original.size()));
    // The status is the size-change text followed by ",overwritten", and a leading '-' marks a
    // decrease.
    EXPECT_EQ(result.Status, SizeChangeStatus(expected.size(), original.size()) + ",overwritten");
    EXPECT_EQ(result.Status.front(), '-');
    EXPECT_FALSE(fs::exists(path + ".pimo"));
    EXPECT_TRUE(result.ErrorLog.empty());
}

// An engine that gives its source back while encoding has none left when the
// output is read back and decoded before it replaces the source.
TEST_F(BatchRunnerTest, AnEngineReleasingItsSourceStillChecksAndReplacesInPlace) {
    const Bytes original = PhotoJpeg(95);
    const std::string path = Source("a.jpg", original);
    SaveInPlace();
    // Makes the fake engine drop its source bitmap during encoding, so any later check of the
    // output cannot lean on the bitmap still being loaded.
    engine.ReleaseSourceWhileEncoding = true;
    const BatchEntryResult result = Process(path);
    EXPECT_FALSE(result.Failed) << result.FailureDetail;
    // Confirms the release really happened, so the pass above did not depend on the bitmap staying
    // loaded.
    EXPECT_FALSE(engine.SourceBitmap) << "the source was released";
    EXPECT_EQ(test::ReadFileBytes(path), EncodedBy(original));
    EXPECT_EQ(result.Status.front(), '-') << result.Status;
}

TEST_F(BatchRunnerTest, AnInPlaceResultLeavesTheUsersOwnSiblingsAlone) {
    // Names an older version wrote through, and a folder where one went.
    const Bytes original = PhotoJpeg(95);
    const std::string path = Source("a.jpg", original);
    // A file and a folder under the sibling names are made before the run, so the test can show
    // the run neither reuses nor removes them.
    test::WriteFileBytes(path + ".pimo", {1, 2, 3});
    fs::create_directory(path + ".pimo-write");
    SaveInPlace();
    const BatchEntryResult result = Process(path);
    EXPECT_EQ(result.Status.front(), '-') << result.Status;
    EXPECT_EQ(test::ReadFileBytes(path), EncodedBy(original));
    EXPECT_EQ(test::ReadFileBytes(path + ".pimo"), (Bytes{1, 2, 3}));
    EXPECT_TRUE(fs::is_directory(path + ".pimo-write"));
    // Three entries means the source, the ".pimo" file and the ".pimo-write" folder: the run left
    // nothing new behind in the source folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(in), fs::directory_iterator()), 3);
}

TEST_F(BatchRunnerTest, AnInPlaceResultThatIsNotSmallerLeavesTheSourceUntouched) {
    // A compact JPEG that re-encoding does not shrink, which takes the keep-the-source branch.
    const Bytes original = CompactJpeg();
    const std::string path = Source("a.jpg", original);
    const auto before = fs::last_write_time(path);
    SaveInPlace();
    const BatchEntryResult result = Process(path);
    EXPECT_EQ(result.Status, "no change,overwritten");
    EXPECT_EQ(test::ReadFileBytes(path), original);
    EXPECT_EQ(fs::last_write_time(path), before);
    // ResultSize reports the kept source's size, since the source is what is left at the
    // destination.
    EXPECT_EQ(result.ResultSize, original.size());
    EXPECT_FALSE(fs::exists(path + ".pimo"));
}

// Only SaveInOriginalFolder is set, so the destination is the source itself; without overwrite
// permission the entry fails, logs four lines ending in an empty one, and leaves the source as it
// was.
TEST_F(BatchRunnerTest, AnExistingDestinationNeedsOverwritePermission) {
    const Bytes original = PhotoJpeg(95);
    const std::string path = Source("a.jpg", original);
    options.SaveInOriginalFolder = true;
    const BatchEntryResult result = Process(path);
    EXPECT_EQ(result.Status, "error");
    EXPECT_EQ(test::ReadFileBytes(path), original);
    EXPECT_EQ(result.ErrorLog,
              (std::vector<std::string>{"Failed to save " + path, "Source image: " + path,
                                        "Error: File exists. Overwrite permission required.", ""}));
}

// FlatPng re-encoded in the engine's default format is not smaller, so the output is a copy of the
// source under the source's ".png" name, and no ".jpg" is written.
TEST_F(BatchRunnerTest, ANotSmallerResultInAnotherFormatIsTheSourceBytesUnderItsOwnExtension) {
    const Bytes original = FlatPng();
    const std::string path = Source("flat.png", original);
    const BatchEntryResult result = Process(path);
    EXPECT_EQ(result.Status, "no change");
    EXPECT_EQ(result.Destination, out + "/flat.png");
    EXPECT_EQ(test::ReadFileBytes(out + "/flat.png"), original);
    EXPECT_FALSE(fs::exists(out + "/flat.jpg"));

    // Beside itself, the source is its own unchanged copy: nothing is written.
    options.SaveInOriginalFolder = true;
    options.DeleteOriginalFiles = true;
    const BatchEntryResult beside = Process(path);
    EXPECT_EQ(beside.Destination, path);
    EXPECT_EQ(beside.Status, "no change,original file NOT deleted (same as destination)");
    EXPECT_EQ(test::ReadFileBytes(path), original);
    EXPECT_FALSE(fs::exists(in + "/flat.jpg"));
}

TEST_F(BatchRunnerTest, RotationKeepsALargerResult) {
    const Bytes original = CompactJpeg();
    const std::string path = Source("a.jpg", original);
    // Angle item 0 with direction 1 is a clockwise quarter turn (the Cw90 case below); a rotated
    // result is kept even when it is larger, unlike the plain re-encode above.
    options.TaskRotate = true;
    options.RotateAngle = 0;
    options.RotateDirection = 1;
    const BatchEntryResult result = Process(path);
    EXPECT_FALSE(result.Failed);
    ASSERT_GT(result.ResultSize, original.size());
    EXPECT_EQ(result.Status, SizeChangeStatus(result.ResultSize, original.size()));
    EXPECT_EQ(result.Status.front(), '+');
    const test::Bitmap written =
        test::DecodeWithLibrary(FIF_JPEG, test::ReadFileBytes(out + "/a.jpg"));
    ASSERT_TRUE(written);
    // The decoded output is expected to be 64 wide and 96 high.
    EXPECT_EQ(::FreeImage_GetWidth(written.get()), 64u);
    EXPECT_EQ(::FreeImage_GetHeight(written.get()), 96u);
    EXPECT_EQ(test::ReadFileBytes(path), original);
}

// One parameter of the turn test: the rotate and flip options to set, and the expected letter grid
// of the 3 by 2 source after the entry is processed.
struct TurnCase {
    const char* name;
    bool rotate;
    int angle, direction;  // items of rotate_angle and rotate_direction
    bool flip;
    int flipType;
    std::vector<std::string> rows;  // the output, top row first
};

// GoogleTest calls this to print a parameter, so failures show the case name rather than raw
// bytes.
void PrintTo(const TurnCase& c, std::ostream* os) {
    *os << c.name;
}

class TurnTest : public BatchRunnerTest, public ::testing::WithParamInterface<TurnCase> {};

// Source, top row first:  A B C
//                         D E F
TEST_P(TurnTest, RotatesAndFlipsTheWayTheItemsSay) {
    const std::string letters = "ABCDEF";
    const auto colour = [](char letter) {
        // v steps by 40 per letter (A gives 40, F gives 240), and the second member is 255 - v, so
        // each letter has its own colour; C gives 120 and 135.
        const auto v = static_cast<BYTE>((letter - 'A' + 1) * 40);
        return RGBQUAD{v, static_cast<BYTE>(255 - v), 7, 0};
    };
    auto source =
        test::MakeRgb(3, 2, [&](unsigned x, unsigned y) { return colour(letters[y * 3 + x]); });
    const std::string path = Source("turn.png", test::EncodeWithLibrary(FIF_PNG, source.get(), 0));
    // PNG is lossless, so the decoded pixels can be compared with the letter colours exactly.
    engine.settings.Format = engine::kFormatPng;
    options.TaskRotate = GetParam().rotate;
    options.RotateAngle = GetParam().angle;
    options.RotateDirection = GetParam().direction;
    options.TaskFlip = GetParam().flip;
    options.FlipType = GetParam().flipType;
    ASSERT_FALSE(Process(path).Failed);

    const test::Bitmap written =
        test::DecodeWithLibrary(FIF_PNG, test::ReadFileBytes(out + "/turn.png"));
    ASSERT_TRUE(written);
    const std::vector<std::string>& rows = GetParam().rows;
    // Size is asserted before the pixel loop so the loop never reads outside the image; a quarter
    // turn makes it 2 wide and 3 high.
    ASSERT_EQ(::FreeImage_GetHeight(written.get()), rows.size());
    ASSERT_EQ(::FreeImage_GetWidth(written.get()), rows[0].size());
    for (unsigned y = 0; y < rows.size(); ++y) {
        for (unsigned x = 0; x < rows[y].size(); ++x) {
            const RGBQUAD expected = colour(rows[y][x]);
            const RGBQUAD actual = test::PixelAt(written.get(), x, y);
            EXPECT_EQ(actual.rgbRed, expected.rgbRed) << x << "," << y;
            EXPECT_EQ(actual.rgbGreen, expected.rgbGreen) << x << "," << y;
        }
    }
}

// Angle items 0, 1 and 2 are quarter, half and three-quarter turns; direction 0 is anticlockwise
// and 1 clockwise; flip type 0 is vertical and 1 horizontal. RotateThenFlip shows the order: the
// anticlockwise turn gives CF/BE/AD, and the vertical flip of that gives AD/BE/CF.
INSTANTIATE_TEST_SUITE_P(
    Tasks, TurnTest,
    ::testing::Values(TurnCase{"Ccw90", true, 0, 0, false, 0, {"CF", "BE", "AD"}},
                      TurnCase{"Cw90", true, 0, 1, false, 0, {"DA", "EB", "FC"}},
                      TurnCase{"Ccw180", true, 1, 0, false, 0, {"FED", "CBA"}},
                      TurnCase{"Ccw270", true, 2, 0, false, 0, {"DA", "EB", "FC"}},
                      TurnCase{"Cw270", true, 2, 1, false, 0, {"CF", "BE", "AD"}},
                      TurnCase{"FlipVertical", false, 0, 0, true, 0, {"DEF", "ABC"}},
                      TurnCase{"FlipHorizontal", false, 0, 0, true, 1, {"CBA", "FED"}},
                      TurnCase{"RotateThenFlip", true, 0, 0, true, 0, {"AD", "BE", "CF"}}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

// In place, the source is the destination, so deletion is refused, and its note comes after
// ",overwritten".
TEST_F(BatchRunnerTest, DeletingOriginalsSparesASourceThatIsItsOwnDestination) {
    const Bytes original = PhotoJpeg(95);
    const std::string path = Source("a.jpg", original);
    SaveInPlace();
    options.DeleteOriginalFiles = true;
    const BatchEntryResult result = Process(path);
    EXPECT_TRUE(
        result.Status.ends_with(",overwritten,original file NOT deleted (same as destination)"))
        << result.Status;
    EXPECT_TRUE(fs::exists(path));
}

// The source is deleted only after its output in `out` exists.
TEST_F(BatchRunnerTest, DeletingOriginalsRemovesTheSourceOnceItsOutputIsWritten) {
    const std::string path = Source("a.jpg", PhotoJpeg(95));
    options.DeleteOriginalFiles = true;
    const BatchEntryResult result = Process(path);
    EXPECT_TRUE(result.Status.ends_with("% decrease,original file deleted")) << result.Status;
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(out + "/a.jpg"));
}

TEST_F(BatchRunnerTest, ALoadFailureLogsThreeLinesAndAnEmptyOne) {
    // Eight bytes no loader accepts; earlier log lines may come from library messages, so only the
    // last four are checked.
    const std::string path = Source("bad.png", {1, 2, 3, 4, 5, 6, 7, 8});
    const BatchEntryResult result = Process(path);
    EXPECT_EQ(result.Status, "error");
    // A load failure has no destination.
    EXPECT_EQ(result.Destination, "");
    ASSERT_GE(result.ErrorLog.size(), 4u);
    const std::vector<std::string> tail(result.ErrorLog.end() - 4, result.ErrorLog.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"Failed to load the source image", "Source image: " + path,
                                        "Error: Loading failed.", ""}));
}

TEST_F(BatchRunnerTest, ATruncatedJpegNeverReplacesNorLosesItsOriginal) {
    Bytes cut = PhotoJpeg(95, 200, 150);
    // Half a JPEG still starts like one, so the decoder reports errors instead of refusing the
    // file at once.
    cut.resize(cut.size() / 2);
    const std::string path = Source("cut.jpg", cut);
    SaveInPlace();
    options.DeleteOriginalFiles = true;
    // Both in place and to `out`, with deletion on, the truncated source survives and no output or
    // ".pimo" file appears.
    for (bool inPlace : {true, false}) {
        options.SaveInOriginalFolder = inPlace;
        const BatchEntryResult result = Process(path);
        EXPECT_EQ(result.Status, "error");
        EXPECT_EQ(test::ReadFileBytes(path), cut);
        EXPECT_FALSE(fs::exists(path + ".pimo"));
        EXPECT_FALSE(fs::exists(out + "/cut.jpg"));
        ASSERT_GE(result.ErrorLog.size(), 5u);
        // The first log line is the library's JPEG message; the second to last is the summary
        // error, and the line after it is the trailing empty one.
        EXPECT_EQ(result.ErrorLog.front().rfind("JPEG error: ", 0), 0u) << result.ErrorLog.front();
        EXPECT_EQ(result.ErrorLog[result.ErrorLog.size() - 2].rfind(
                      "Error: The image library reported errors", 0),
                  0u);
    }
}

TEST_F(BatchRunnerTest, TheSourceDateAndTimeAreKept) {
    const std::string path = Source("a.jpg", PhotoJpeg(95));
    platform::FileTimes times;
    // Times are seconds and nanoseconds since the Unix epoch.
    times.lastAccess = {1262304000, 250000000};  // 2010-01-01
    times.lastWrite = {1000000000, 0};           // 2001-09-09
    // The source's times are set well in the past, so a copy of them cannot be confused with the
    // time the output was written.
    ASSERT_TRUE(platform::WriteFileTimes(path, times));
    options.KeepOriginalDateTime = true;
    const BatchEntryResult result = Process(path);
    ASSERT_FALSE(result.Failed);
    const std::optional<platform::FileTimes> written = platform::ReadFileTimes(out + "/a.jpg");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->lastWrite, times.lastWrite);
    EXPECT_EQ(written->lastAccess, times.lastAccess);
}

TEST_F(BatchRunnerTest, CompressToSizeMeetsTheTargetWithTheEntrysFormat) {
    const Bytes original = PhotoJpeg(95, 200, 150);
    const std::string path = Source("a.jpg", original);
    options.TaskCompressToSize = true;
    // The threshold is text in kilobytes of 1024 bytes: "4" must give at most 4096 bytes.
    options.SizeThreshold = "4";
    const BatchEntryResult result = Process(path);
    EXPECT_FALSE(result.Failed);
    EXPECT_LE(result.ResultSize, 4096u);
    EXPECT_EQ(fs::file_size(out + "/a.jpg"), result.ResultSize);
    // The size search changes JPEG quality while it works; afterwards the engine's setting must
    // read 75 again.
    EXPECT_EQ(engine.settings.JPEGQuality, 75);  // the setting is put back
}

TEST_F(BatchRunnerTest, ACompressTargetAboveTheUncompressedSizeFailsButIsWritten) {
    const std::string path = Source("a.jpg", PhotoJpeg(95));
    options.TaskCompressToSize = true;
    // 100000 KB is more than the decoded image holds uncompressed, so the target fails, yet the
    // file is still written and the status reads "error".
    options.SizeThreshold = "100000";
    const BatchEntryResult result = Process(path);
    EXPECT_EQ(result.Status, "error");
    EXPECT_TRUE(fs::exists(out + "/a.jpg"));
    const test::Bitmap decoded =
        test::MakeRgb(96, 64, [](unsigned, unsigned) { return RGBQUAD{}; });
    const std::uint32_t uncompressed = ::FreeImage_GetDIBSize(decoded.get());
    ASSERT_GE(result.ErrorLog.size(), 4u);
    EXPECT_EQ(result.ErrorLog[result.ErrorLog.size() - 2],
              "Error: " + engine::UncompressedSizeMessage(uncompressed));
    EXPECT_EQ(result.ErrorLog[0], "Failed to save " + out + "/a.jpg");
}

TEST_F(BatchRunnerTest, TheEntryLeavesTheEnginesSettingsAndInteractiveAlone) {
    const std::string path = Source("a.jpg", PhotoJpeg(95));
    engine.settings.Mode =
        pimo::engine::OptimizationMode::AutoKeepFormat;  // automatic, keeping the source's format
    engine.settings.Format = engine::kFormatPng;
    // The job is built while the mode is automatic and the format is PNG; the engine's settings
    // are changed only afterwards.
    const BatchJob job = Job();
    engine.settings.Mode = pimo::engine::OptimizationMode::Manual;
    engine.Interactive = true;
    const BatchEntryResult result = ProcessBatchEntry(engine, job, path);
    EXPECT_FALSE(result.Failed);
    // A ".jpg" destination shows the entry followed the job's keep-format mode, not the engine's
    // Manual mode or its PNG format.
    EXPECT_EQ(result.Destination, out + "/a.jpg");  // the automatic choice of the job's mode
    EXPECT_TRUE(engine.Interactive);
    EXPECT_EQ(engine.settings.Mode, pimo::engine::OptimizationMode::Manual);
    EXPECT_EQ(engine.settings.Format, engine::kFormatPng);
    // The host is never called, so a batch entry raises no interactive prompt even with
    // Interactive on.
    EXPECT_EQ(host.callCount(), 0);
}

TEST_F(BatchRunnerTest, EnginesOnParallelWorkersWriteIdenticalBytes) {
    const Bytes original = PhotoJpeg(95, 160, 120);
    const BatchJob job = Job();
    // Each worker writes only its own slot, so the two threads never write the same element.
    std::vector<std::string> destinations(2);
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 2; ++worker) {
        const std::string path = Source("w" + std::to_string(worker) + ".jpg", original);
        // path is captured by value because the loop's string is destroyed before the thread runs;
        // each worker builds its own FakeHost and Engine and shares only the job.
        workers.emplace_back([&job, &destinations, path, worker] {
            test::FakeHost quiet;
            Engine own(quiet);
            destinations[worker] = ProcessBatchEntry(own, job, path).Destination;
        });
    }
    for (std::thread& worker : workers) worker.join();
    ASSERT_EQ(destinations[0], out + "/w0.jpg");
    ASSERT_EQ(destinations[1], out + "/w1.jpg");
    EXPECT_EQ(test::ReadFileBytes(destinations[0]), test::ReadFileBytes(destinations[1]));
    EXPECT_EQ(test::ReadFileBytes(destinations[0]), EncodedBy(original));
}

#ifndef _WIN32
// A worker killed at any moment of an in-place replacement or of a deletion
// of originals leaves the source as it was or its output complete.
TEST_F(BatchRunnerTest, AKillAtAnyMomentLeavesEverySourceWholeOrReplacedWhole) {
    // A larger photo makes the entry last longer, giving the kill times more moments to land on.
    const Bytes original = PhotoJpeg(95, 320, 240);
    const Bytes expected = EncodedBy(original);
    ASSERT_LT(expected.size(), original.size());
    for (bool inPlace : {true, false}) {
        // Options are reset on each pass so the in-place and the copy-out runs share no setting
        // left over from the other.
        options = BatchOptions{};
        options.OutputPath = out;
        options.OverwriteExistingFiles = true;
        options.BackupOnOverwrite = false;
        options.SaveInOriginalFolder = inPlace;
        // Originals are deleted only when copying out; in place, the source is the output.
        options.DeleteOriginalFiles = !inPlace;
        const BatchJob job = Job();
        const std::string path = in + "/a.jpg";
        const std::string output = inPlace ? path : out + "/a.jpg";

        // One unkilled run measures how long an entry takes and checks the output it should leave.
        const auto started = std::chrono::steady_clock::now();
        test::WriteFileBytes(path, original);
        ProcessBatchEntry(engine, job, path);
        const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - started);
        ASSERT_EQ(test::ReadFileBytes(output), expected);

        constexpr int kKills = 40;
        // There are 41 runs. With a 20000 µs entry, run 20 sleeps 20000 * 3 / 2 * 20 / 40 = 15000
        // µs, and run 39 sleeps 29250 µs, past the measured end; run 40 is not killed.
        for (int kill = 0; kill <= kKills; ++kill) {
            // Each run starts from the same state: output removed and the original source written
            // again.
            fs::remove(output);
            test::WriteFileBytes(path, original);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                test::FakeHost quiet;
                Engine own(quiet);
                // The child uses its own engine and leaves with _exit, which skips atexit handlers
                // and stream flushing in the forked copy of the test process.
                ProcessBatchEntry(own, job, path);
                ::_exit(0);
            }
            // Spread over the whole entry; the last one is never killed.
            if (kill < kKills) {
                ::usleep(static_cast<useconds_t>(duration.count() * 3 / 2 * kill / kKills));
                ::kill(child, SIGKILL);
            }
            // waitpid reaps the child before its files are read, whether it was killed or
            // finished.
            int status = 0;
            ::waitpid(child, &status, 0);
            const bool sourceWhole = fs::exists(path) && test::ReadFileBytes(path) == original;
            const bool outputWhole = fs::exists(output) && test::ReadFileBytes(output) == expected;
            // Whatever the kill time, at least one of the two holds: the source is unchanged, or
            // the output is complete.
            EXPECT_TRUE(sourceWhole || outputWhole) << "in place " << inPlace << ", kill " << kill;
            if (kill == kKills) {
                EXPECT_TRUE(outputWhole);
                // After a full run the source exists only in place, where it is the output;
                // otherwise deletion removed it.
                EXPECT_EQ(fs::exists(path), inPlace);
            }
        }
    }
}
#endif

// ---- runs ----

TEST_F(BatchRunnerTest, ARunSortsMergesSkipsAndReports) {
    // "A.jpg" and "a.jpg" are different files, so names differing only by case stay separate
    // items.
    const std::string upper = Source("A.jpg", PhotoJpeg(95));
    const std::string lower = Source("a.jpg", PhotoJpeg(90));
    const std::string notes = Source("notes.txt", {1, 2, 3});
    const std::string mystery = Source("mystery", PhotoJpeg(95));  // no extension: passes the check
    // lower is listed twice and becomes one item, so five items become four; notes.txt starts with
    // status "old".
    BatchItems items{{notes, "old"}, {lower, ""}, {upper, ""}, {lower, ""}, {mystery, ""}};
    int reordered = 0;
    std::vector<std::size_t> progress;
    std::vector<std::string> statusTrail;
    BatchCallbacks callbacks;
    callbacks.listReordered = [&] {
        ++reordered;
        // When the list is reordered, every status, notes' "old" included, has already been
        // cleared.
        for (const TBatchItem& item : items) EXPECT_EQ(item.Status, "");
    };
    callbacks.progressed = [&](std::size_t done) { progress.push_back(done); };
    callbacks.statusChanged = [&](std::size_t, const TBatchItem& item) {
        statusTrail.push_back(item.Status);
    };
    const BatchRunSummary summary = RunBatch(engine, items, Job(), callbacks);

    // The order after the run is byte order: 'A' (65) comes before 'a' (97), then "mystery" and
    // "notes.txt".
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].FilePath, upper);
    EXPECT_EQ(items[1].FilePath, lower);
    EXPECT_EQ(items[2].FilePath, mystery);
    EXPECT_EQ(items[3].FilePath, notes);
    EXPECT_EQ(items[0].Status.back(), 'e');  // "... decrease"
    EXPECT_EQ(items[0].Status.front(), '-');
    EXPECT_EQ(items[1].Status.front(), '-');
    EXPECT_EQ(items[2].Status.front(), '-');
    EXPECT_EQ(items[3].Status, "skipped");
    EXPECT_TRUE(fs::exists(out + "/A.jpg"));
    EXPECT_TRUE(fs::exists(out + "/a.jpg"));
    EXPECT_TRUE(fs::exists(out + "/mystery"));
    EXPECT_EQ(reordered, 1);
    EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2, 3}));  // the skipped entry moves nothing
    // Eight status changes are expected in all, the first being "working".
    EXPECT_EQ(statusTrail.size(), 8u);
    EXPECT_EQ(statusTrail[0], "working");
    EXPECT_EQ(summary.processed, 3u);
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_FALSE(summary.stopped);
    EXPECT_TRUE(summary.ErrorLog.empty());
    EXPECT_FALSE(engine.SourceBitmap);  // everything is unloaded
}

TEST_F(BatchRunnerTest, StopEndsTheRunBeforeTheNextEntry) {
    BatchItems items;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        items.push_back({Source(name, PhotoJpeg(95)), ""});
    int asked = 0;
    BatchCallbacks callbacks;
    std::vector<std::size_t> started;
    callbacks.entryStarting = [&](std::size_t index) { started.push_back(index); };
    // The second call returns true: entry 1 is announced, but it is neither processed nor given a
    // status, and b.jpg is never written.
    callbacks.stopRequested = [&] { return ++asked == 2; };
    const BatchRunSummary summary = RunBatch(engine, items, Job(), callbacks);
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.processed, 1u);
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(items[0].Status.front(), '-');
    EXPECT_EQ(items[1].Status, "");
    EXPECT_EQ(items[2].Status, "");
    EXPECT_FALSE(fs::exists(out + "/b.jpg"));
}

TEST_F(BatchRunnerTest, ARunLogsFailuresAndGivesBackTheMessageHandlerAndInteractive) {
    Bytes cut = PhotoJpeg(95, 200, 150);
    cut.resize(cut.size() / 2);
    BatchItems items{{Source("cut.jpg", cut), ""}, {Source("good.jpg", PhotoJpeg(95)), ""}};
    int outerMessages = 0;
    // An outer handler is installed before the run; it must receive nothing during the run and be
    // back in place afterwards.
    imagelib::FreeImage_SetOutputMessage(
        [&outerMessages](int, const std::string&) { ++outerMessages; });
    engine.Interactive = true;
    options.KeepOriginalDateTime = true;

    const BatchRunSummary summary = RunBatch(engine, items, Job());

    EXPECT_EQ(outerMessages, 0);  // the run's messages went to its log
    EXPECT_TRUE(engine.Interactive);
    EXPECT_EQ(host.callCount(), 0);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(items[0].Status, "error");
    EXPECT_EQ(items[1].Status.front(), '-');
    ASSERT_GE(summary.ErrorLog.size(), 5u);
    EXPECT_EQ(summary.ErrorLog.front().rfind("JPEG error: ", 0), 0u);
    EXPECT_EQ(summary.ErrorLog.back(), "");
    // Setting nullptr returns the handler that was in place, which must be the outer one; calling
    // it raises the count to 1.
    const imagelib::OutputMessageHandler restored = imagelib::FreeImage_SetOutputMessage(nullptr);
    ASSERT_TRUE(restored);
    restored(0, "after the run");
    EXPECT_EQ(outerMessages, 1);
}

}  // namespace
}  // namespace pimo::batch
