// The batch runner's naming and backups: every case in which a run could
// lose a user's file ends with a clear status, and every file is its
// original bytes or a complete output of its own source, with a true backup
// where one was asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "batch/batch_runner.h"
#include "tests/batch/batch_fixture.h"

namespace pimo::batch {
namespace {

namespace fs = std::filesystem;
using engine::Engine;

// With a separate output folder the source itself is never replaced, so the only thing a backup
// can hold is an earlier output at the destination.
TEST_F(BatchRunnerTest, TheBackupIsOfTheFileBeingReplaced) {
    const Bytes original = PhotoJpeg(95);
    const std::string path = Source("a.jpg", original);
    options.OverwriteExistingFiles = true;
    options.BackupOnOverwrite = true;

    // A new output replaces nothing: no backup anywhere.
    EXPECT_EQ(Process(path).Status.front(), '-');
    // Neither the source's folder nor the output folder gets a backup.
    EXPECT_FALSE(fs::exists(path + ".original"));
    EXPECT_FALSE(fs::exists(out + "/a.jpg.original"));

    // An existing output is what is replaced, so it is what is kept.
    const Bytes older = PhotoJpeg(60, 40, 30);
    // An earlier output at the destination is what overwriting replaces, so it is what the backup
    // must hold.
    test::WriteFileBytes(out + "/a.jpg", older);
    const BatchEntryResult result = Process(path);
    // The status carries ",overwritten" after the size change text.
    EXPECT_TRUE(result.Status.ends_with(",overwritten")) << result.Status;
    EXPECT_EQ(test::ReadFileBytes(out + "/a.jpg.original"), older);
    EXPECT_EQ(test::ReadFileBytes(out + "/a.jpg"), EncodedBy(original));
    // The source is left as it was, since the output went elsewhere.
    EXPECT_EQ(test::ReadFileBytes(path), original);
    EXPECT_FALSE(fs::exists(path + ".original"));
}

// A second run over files the first one replaced (with backups) keeps the
// backup, which holds the only true original, and keeps the first run's
// output beside it: nothing is lost, and the run does not fail.
TEST_F(BatchRunnerTest, ASecondRunKeepsTheTrueOriginalAndTheFirstOutput) {
    const Bytes original = PhotoJpeg(95);
    const std::string path = Source("a.jpg", original);
    // Each run's destination is now the source itself, so each run replaces path.
    SaveInPlace();
    options.BackupOnOverwrite = true;
    // The first run finds no backup and stores the original at path + ".original".
    const BatchEntryResult first = Process(path);
    ASSERT_EQ(first.Status.front(), '-') << first.Status;
    const Bytes optimized = test::ReadFileBytes(path);
    EXPECT_EQ(test::ReadFileBytes(path + ".original"), original);

    engine.settings.JPEGQuality = 40;  // so that the second run replaces the file again
    const BatchEntryResult second = Process(path);
    // The second run must succeed although path + ".original" already holds other bytes than the
    // file now being replaced.
    EXPECT_EQ(second.Status.front(), '-') << second.Status << second.FailureDetail;
    // The true original stays at the first backup name, and the first run's output is kept under
    // the next free number.
    EXPECT_EQ(test::ReadFileBytes(path + ".original"), original);
    EXPECT_EQ(test::ReadFileBytes(path + ".original.1"), optimized);
    // The file now holds one encoding of the first output, not of the original.
    EXPECT_EQ(test::ReadFileBytes(path), EncodedBy(optimized));
}

// What stands at the backup names before an in-place run replaces a.jpg.
enum class Planted { CurrentBytes, OlderBytes, OtherBytes, LinkToAFile, Folder };

// One arrangement of names planted beside a.jpg before an in-place run with backups.
struct BackupCase {
    const char* name;
    std::vector<std::pair<std::string, Planted>> before;  // suffix after "a.jpg"
    // The backups afterwards (suffix after "a.jpg"), beside what was planted.
    std::vector<std::string> madeWithTheCurrentBytes;
};

void PrintTo(const BackupCase& c, std::ostream* os) {
    *os << c.name;
}

// Read by ValuesIn; an empty third list means the current bytes are already backed up, so no new
// backup may appear.
const BackupCase kBackupCases[] = {
    {"NoBackupYet", {}, {".original"}},
    {"ABackupOfTheSameBytesIsReused", {{".original", Planted::CurrentBytes}}, {}},
    {"AnOlderBackupIsKeptAndTheFileNumbered",
     {{".original", Planted::OlderBytes}},
     {".original.1"}},
    {"TheNextFreeNumber",
     {{".original", Planted::OlderBytes}, {".original.1", Planted::OtherBytes}},
     {".original.2"}},
    {"ANumberedBackupOfTheSameBytesIsReused",
     {{".original", Planted::OlderBytes}, {".original.1", Planted::CurrentBytes}},
     {}},
    {"ALinkAtTheBackupNameIsNeitherFollowedNorReplaced",
     {{".original", Planted::LinkToAFile}},
     {".original.1"}},
    {"AFolderAtTheBackupNameIsPassedOver", {{".original", Planted::Folder}}, {".original.1"}},
};

class BackupTest : public BatchRunnerTest, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(BackupTest, AnInPlaceRunNeverFailsForItsBackupAndLosesNothing) {
    const BackupCase& c = GetParam();
    const Bytes current = PhotoJpeg(95);
    const Bytes older = PhotoJpeg(90, 64, 48);
    const Bytes other = PhotoJpeg(85, 48, 32);
    // Bytes at the link's target, checked afterwards to show the link was not written through.
    const Bytes victim{5, 5, 5};
    const std::string path = Source("a.jpg", current);
    test::WriteFileBytes(dir.file("victim.bin"), victim);
    // Plants each name in table order, so numbered names can sit beside the ones they follow.
    for (const auto& [suffix, planted] : c.before) {
        const std::string name = path + suffix;
        switch (planted) {
            case Planted::CurrentBytes:
                test::WriteFileBytes(name, current);
                break;
            case Planted::OlderBytes:
                test::WriteFileBytes(name, older);
                break;
            case Planted::OtherBytes:
                test::WriteFileBytes(name, other);
                break;
            case Planted::LinkToAFile:
                // A symbolic link to victim.bin: writing a backup through it would change
                // victim.bin.
                fs::create_symlink(dir.file("victim.bin"), name);
                break;
            case Planted::Folder:
                // A folder at the backup name cannot hold the bytes, so the run must pick the next
                // number.
                fs::create_directory(name);
                break;
        }
    }
    SaveInPlace();
    options.BackupOnOverwrite = true;

    const BatchEntryResult result = Process(path);
    // Whatever stands at the backup names, the entry itself must succeed.
    EXPECT_EQ(result.Status.front(), '-') << result.Status << " " << result.FailureDetail;
    // The source now holds one encoding of its former bytes.
    EXPECT_EQ(test::ReadFileBytes(path), EncodedBy(current));
    // Everything planted is as it was.
    for (const auto& [suffix, planted] : c.before) {
        const std::string name = path + suffix;
        switch (planted) {
            case Planted::CurrentBytes:
                EXPECT_EQ(test::ReadFileBytes(name), current);
                break;
            case Planted::OlderBytes:
                EXPECT_EQ(test::ReadFileBytes(name), older);
                break;
            case Planted::OtherBytes:
                EXPECT_EQ(test::ReadFileBytes(name), other);
                break;
            case Planted::LinkToAFile:
                EXPECT_TRUE(fs::is_symlink(name));
                break;
            case Planted::Folder:
                EXPECT_TRUE(fs::is_directory(name));
                break;
        }
    }
    // The link's target keeps its bytes.
    EXPECT_EQ(test::ReadFileBytes(dir.file("victim.bin")), victim);
    // The current bytes were kept once, under the name expected, and nothing else appeared.
    std::set<std::string> expected{"a.jpg"};
    for (const auto& [suffix, planted] : c.before) expected.insert("a.jpg" + suffix);
    for (const std::string& suffix : c.madeWithTheCurrentBytes) {
        EXPECT_EQ(test::ReadFileBytes(path + suffix), current) << suffix;
        expected.insert("a.jpg" + suffix);
    }
    std::set<std::string> names;
    // Lists only the top level of the input folder.
    for (const auto& entry : fs::directory_iterator(in))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupTest, ::testing::ValuesIn(kBackupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchRunnerTest, OneFileNamedByManyPathsIsProcessedOnce) {
    const Bytes original = PhotoJpeg(95);
    const std::string path = Source("a.jpg", original);
    // A symbolic link is one more name for the same file.
    fs::create_symlink(path, in + "/link.jpg");
    SaveInPlace();
    options.BackupOnOverwrite = true;
    // Four spellings of one file: plain, with "/./", absolute and through the link.
    BatchItems items{{path, ""},
                     {in + "/./a.jpg", ""},
                     {fs::absolute(path).string(), ""},
                     {in + "/link.jpg", ""}};
    const BatchRunSummary summary = RunBatch(engine, items, Job());
    // RunBatch removes the duplicate items from the list it is given, leaving one.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(summary.processed, 1u);
    EXPECT_EQ(summary.failed, 0u);
    // A second pass over the same file would have found the first output in place of the original;
    // the backup holds the original and the file one encoding of it.
    EXPECT_EQ(test::ReadFileBytes(path + ".original"), original);
    EXPECT_EQ(test::ReadFileBytes(path), EncodedBy(original));
}

// Each case lost a user's file before: the later entry now fails, and every
// file is its original bytes or a complete output of its own source.
TEST_F(BatchRunnerTest, NoEntryWritesOverAnotherInputOrAnEarlierOutput) {
    const Bytes photo = PhotoJpeg(95);  // 96 x 64
    // A file's pixel size, or 0 x 0 when it does not decode, used to tell whose picture an output
    // holds.
    const auto sizeOf = [](const std::string& file) {
        const test::Bitmap image = test::DecodeWithLibrary(::FreeImage_GetFileType(file.c_str(), 0),
                                                           test::ReadFileBytes(file));
        return image ? std::pair{::FreeImage_GetWidth(image.get()),
                                 ::FreeImage_GetHeight(image.get())}
                     : std::pair{0u, 0u};
    };

    // a.jpg and a.png beside each other, both written as PNG in their folder.
    {
        // A flat 64 x 48 picture, told apart from the 96 x 64 PNG by its size alone.
        auto plain = test::MakeRgb(64, 48, [](unsigned, unsigned) {
            return RGBQUAD{9, 99, 199, 0};
        });
        const Bytes flatJpeg = test::EncodeWithLibrary(FIF_JPEG, plain.get(), 95);
        auto picture = test::MakePhotoLike(96, 64);
        const Bytes photoPng =
            test::EncodeWithLibrary(FIF_PNG, picture.get(), PNG_Z_NO_COMPRESSION);
        const std::string jpeg = Source("a.jpg", flatJpeg);
        const std::string png = Source("a.png", photoPng);
        // Both are written as PNG in place, so a.jpg would take the name a.png, which is the
        // second input.
        engine.settings.Format = engine::kFormatPng;
        SaveInPlace();
        options.BackupOnOverwrite = true;
        BatchItems items{{jpeg, ""}, {png, ""}};
        // a.jpg is refused; a.png is then processed in place with its own backup.
        const BatchRunSummary summary = RunBatch(engine, items, Job());
        EXPECT_EQ(summary.failed, 1u);
        EXPECT_EQ(items[0].Status, "error");
        EXPECT_EQ(test::ReadFileBytes(jpeg), flatJpeg);
        EXPECT_EQ(sizeOf(png), (std::pair{96u, 64u}));  // the PNG's own picture, never the JPEG's
        // The backup holds the PNG's own bytes, not anything made from the JPEG.
        EXPECT_EQ(test::ReadFileBytes(png + ".original"), photoPng);
        const auto line =
            std::find(summary.ErrorLog.begin(), summary.ErrorLog.end(),
                      "Error: The output would replace " + png + ", another file of this run.");
        EXPECT_NE(line, summary.ErrorLog.end());
        // Empties the input folder so the second half starts from nothing.
        fs::remove_all(in);
        fs::create_directories(in);
    }

    // The same name in two folders into one output folder, with overwriting
    // and deleting on: the first is written, the second fails and is kept.
    engine.settings.Format = engine::kFormatJpeg;
    // Fresh options: an output folder, overwriting and deleting on, no backup.
    options = BatchOptions{};
    options.OutputPath = out;
    options.OverwriteExistingFiles = true;
    options.BackupOnOverwrite = false;
    options.DeleteOriginalFiles = true;
    fs::create_directories(in + "/100");
    fs::create_directories(in + "/101");
    // Sized 120 x 80 against the other photo's 96 x 64, so the output's size shows which source it
    // came from.
    const Bytes second = PhotoJpeg(95, 120, 80);
    const std::string first = Source("100/IMG.jpg", photo);
    const std::string later = Source("101/IMG.jpg", second);
    // Given with later first, yet afterwards items[0] is the 100 folder's entry, so RunBatch
    // reorders the items and the 100 folder's file runs first.
    BatchItems items{{later, ""}, {first, ""}};
    const BatchRunSummary summary = RunBatch(engine, items, Job());
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_TRUE(items[0].Status.ends_with(",original file deleted")) << items[0].Status;
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(items[1].Status, "error");
    EXPECT_EQ(test::ReadFileBytes(later), second);
    // The output is the 96 x 64 photo of the 100 folder; the later entry never wrote over it.
    EXPECT_EQ(sizeOf(out + "/IMG.jpg"), (std::pair{96u, 64u}));
    const auto line =
        std::find(summary.ErrorLog.begin(), summary.ErrorLog.end(),
                  "Error: Another file of this run has the same output: " + out + "/IMG.jpg.");
    EXPECT_NE(line, summary.ErrorLog.end());
}

TEST_F(BatchRunnerTest, NamesAsLongAsTheSystemAllowsAreWrittenInPlaceAndElsewhere) {
    // 255 is a common limit on a file name's length; even 251 plus ".original" (9 characters) is
    // 260, over it.
    for (const std::size_t length : {251u, 255u}) {
        // length − 4 letters plus ".jpg" make a name exactly length characters long.
        const std::string name = std::string(length - 4, 'n') + ".jpg";
        const Bytes original = PhotoJpeg(95);
        const std::string path = Source(name, original);
        // Reset each round, so the in-place setting of the last round does not carry over.
        options = BatchOptions{};
        options.OutputPath = out;
        EXPECT_EQ(Process(path).Status.front(), '-') << length;
        EXPECT_EQ(test::ReadFileBytes(out + "/" + name), EncodedBy(original));

        SaveInPlace();
        // In place the output keeps the long name, and with no backup asked for, it is written.
        EXPECT_EQ(Process(path).Status.front(), '-') << length;
        EXPECT_EQ(test::ReadFileBytes(path), EncodedBy(original));

        // NAME.original cannot exist for such a name: the file is not risked.
        test::WriteFileBytes(path, original);
        options.BackupOnOverwrite = true;
        const BatchEntryResult backedUp = Process(path);
        // The entry fails rather than replace the file with nothing to back it up.
        EXPECT_EQ(backedUp.Status, "error") << length;
        EXPECT_TRUE(backedUp.FailureDetail.starts_with("Could not back up the original file"))
            << backedUp.FailureDetail;
        EXPECT_EQ(test::ReadFileBytes(path), original);
    }
}

#ifndef _WIN32
TEST_F(BatchRunnerTest, APipeIsRefusedAtOnceAndNeverOpened) {
    const std::string fifo = in + "/x.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    options.KeepOriginalDateTime = true;
    const BatchJob job = Job();
    // Runs on its own thread with its own engine and host, so an entry that blocks opening the
    // FIFO cannot hang the test itself.
    auto result = std::async(std::launch::async, [&] {
        test::FakeHost quiet;
        Engine own(quiet);
        return ProcessBatchEntry(own, job, fifo);
    });
    // After 20 seconds the entry is taken to be blocked on the pipe.
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let the blocked reader go (it reads an empty file), then fail.
        ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
        FAIL() << "the entry opened the pipe";
    }
    const BatchEntryResult entry = result.get();
    // The entry fails with the not-a-regular-file reason.
    EXPECT_EQ(entry.Status, "error");
    EXPECT_EQ(entry.FailureDetail,
              "Not a regular file (a pipe, a device or a folder): it is not opened.");
}
#endif

// ---- sources of several frames or pages ----

struct PagesCase {
    const char* name;
    FREE_IMAGE_FORMAT format;
    const char* file;
};

void PrintTo(const PagesCase& c, std::ostream* os) {
    *os << c.name;
}

// Pictures of different sizes as one file of `format`, so that a written
// first frame shows. Icons take two (they go up to 256 pixels), others three.
Bytes Pages(FREE_IMAGE_FORMAT format) {
    // pages owns the bitmaps; raw holds the plain pointers the encoder is given.
    std::vector<test::Bitmap> pages;
    std::vector<FIBITMAP*> raw;
    // Two pages for an icon, three otherwise, sized 32, 48 and 64 pixels square, each 16 more than
    // the last.
    for (unsigned i = 0; i < (format == FIF_ICO ? 2u : 3u); ++i) {
        test::Bitmap photo = test::MakePhotoLike(32 + 16 * i, 32 + 16 * i, i + 1);
        // Each format but TIFF gets a palette image, swapped in by reset in place of the
        // full-colour one.
        if (format != FIF_TIFF) photo.reset(::FreeImage_ColorQuantize(photo.get(), FIQ_WUQUANT));
        // The pointer is taken before the bitmap is moved into pages.
        raw.push_back(photo.get());
        pages.push_back(std::move(photo));
    }
    return test::EncodePagesWithLibrary(format, raw);
}

class PagesTest : public BatchRunnerTest, public ::testing::WithParamInterface<PagesCase> {};

TEST_P(PagesTest, ASourceOfManyFramesIsSkippedUnlessTheFirstIsAskedForAndNeverDeleted) {
    const Bytes original = Pages(GetParam().format);
    const std::string path = Source(GetParam().file, original);
    // The frame count Pages made, as it appears in the texts.
    const std::string frames = GetParam().format == FIF_ICO ? "2" : "3";
    engine.settings.Format = engine::kFormatPng;
    options.DeleteOriginalFiles = true;
    // The output keeps the source's stem with a .png extension.
    const std::string output = out + "/" + fs::path(path).stem().string() + ".png";

    // Without FirstFrameOnly the entry is skipped rather than failed, and nothing is written or
    // deleted, though deleting is on.
    const BatchEntryResult skipped = Process(path);
    EXPECT_TRUE(skipped.Skipped);
    EXPECT_EQ(skipped.Status, "skipped (" + frames + " frames)");
    EXPECT_EQ(skipped.ErrorLog,
              std::vector<std::string>{"Skipped " + path + ": it holds " + frames +
                                       " frames or pages, and only the first would be written."});
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(test::ReadFileBytes(path), original);

    BatchJob job = Job();
    // Asking for the first frame writes it, but the source is kept because it holds more than that
    // frame.
    job.FirstFrameOnly = true;
    const BatchEntryResult first = ProcessBatchEntry(engine, job, path);
    EXPECT_FALSE(first.Failed) << first.FailureDetail;
    EXPECT_TRUE(first.Status.ends_with(",original file NOT deleted (" + frames + " frames)"))
        << first.Status;
    // The written output decodes as PNG.
    EXPECT_TRUE(test::DecodeWithLibrary(FIF_PNG, test::ReadFileBytes(output)));
    EXPECT_EQ(test::ReadFileBytes(path), original);
}

INSTANTIATE_TEST_SUITE_P(Formats, PagesTest,
                         ::testing::Values(PagesCase{"AnimatedGif", FIF_GIF, "anim.gif"},
                                           PagesCase{"MultiPageTiff", FIF_TIFF, "scan.tif"},
                                           PagesCase{"IconOfTwoSizes", FIF_ICO, "app.ico"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchRunnerTest, TheFirstFrameNeverReplacesItsSource) {
    const Bytes original = Pages(FIF_GIF);
    const std::string path = Source("anim.gif", original);
    engine.settings.Format = engine::kFormatGif;
    // In place and in the same format, the first frame would replace the whole animation, so the
    // entry fails and the source keeps its bytes.
    SaveInPlace();
    BatchJob job = Job();
    job.FirstFrameOnly = true;
    const BatchEntryResult result = ProcessBatchEntry(engine, job, path);
    EXPECT_EQ(result.Status, "error");
    EXPECT_EQ(result.FailureDetail,
              "The output would replace a file of 3 frames or pages with its first frame only.");
    EXPECT_EQ(test::ReadFileBytes(path), original);
}

}  // namespace
}  // namespace pimo::batch
