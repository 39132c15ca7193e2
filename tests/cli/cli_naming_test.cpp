// pimo-cli over the cases where batch naming used to lose a user's file:
// each run must end (no hang), with the clear status, and leave every file
// as its original bytes or a complete output of its own source, with a true
// backup where one was asked for.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/json_text.h"
#include "tests/cli/cli_run.h"
#include "tests/support/test_images.h"

namespace pimo::test {
namespace {

namespace fs = std::filesystem;

// The checks call this again and compare bytes, which relies on the same arguments always encoding
// the same bytes.
Bytes Photo(unsigned width, unsigned height, std::uint32_t seed = 1) {
    Bitmap photo = MakePhotoLike(width, height, seed);
    return EncodeWithLibrary(FIF_JPEG, photo.get(), 95);
}

// One flat colour: as a PNG far smaller than as this JPEG.
Bytes FlatJpeg() {
    // A whole 64x48 image of a single colour, at JPEG quality 95.
    Bitmap flat = MakeRgb(64, 48, [](unsigned, unsigned) { return RGBQUAD{9, 99, 199, 0}; });
    return EncodeWithLibrary(FIF_JPEG, flat.get(), 95);
}

// A photograph stored without compression: any optimized PNG is smaller.
Bytes RawPng(unsigned width, unsigned height) {
    Bitmap photo = MakePhotoLike(width, height, 5);
    return EncodeWithLibrary(FIF_PNG, photo.get(), PNG_Z_NO_COMPRESSION);
}

// Page i is (40 + 8i) x (30 + 8i) with seed i + 1, so the first page is 40x30.
Bytes Pages(FREE_IMAGE_FORMAT format, unsigned count) {
    std::vector<Bitmap> pages;
    std::vector<FIBITMAP*> raw;
    for (unsigned i = 0; i < count; ++i) {
        Bitmap photo = MakePhotoLike(40 + 8 * i, 30 + 8 * i, i + 1);
        // GIF pages are quantized first; FreeImage_ColorQuantize reads the old bitmap before reset
        // releases it.
        if (format == FIF_GIF) photo.reset(FreeImage_ColorQuantize(photo.get(), FIQ_WUQUANT));
        raw.push_back(photo.get());
        // `pages` owns the bitmaps until they are encoded, since `raw` holds only their plain
        // pointers.
        pages.push_back(std::move(photo));
    }
    return EncodePagesWithLibrary(format, raw);
}

// Writes a file, making its folders first.
void Put(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    WriteFileBytes(path, bytes);
}

// Names of 251 and 255 bytes, extension included; appending ".original" to either one would pass
// 255 bytes (260 and 264).
const std::string kLong251 = std::string(247, 'n') + ".jpg";
const std::string kLong255 = std::string(251, 'm') + ".jpg";
// A name holding the byte \xe9 alone, which is not valid UTF-8 (see the Latin1Byte case below).
const std::string kNotUtf8 = "caf\xe9.png";

// Relative paths of the regular files under `folder`, sorted so that comparisons do not depend on
// directory order; a missing folder gives an empty list, and empty folders are not listed.
std::vector<std::string> FilesUnder(const fs::path& folder) {
    std::vector<std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder));
    std::sort(files.begin(), files.end());
    return files;
}

// One run of pimo-cli: files made by `setup`, the arguments, the expected status, texts that must
// appear in each stream, and further checks on the files.
struct NamingCase {
    std::string name;
    std::function<void(const fs::path& root)> setup;
    // An argument starting with "@" has it replaced by the test folder's absolute path.
    std::vector<std::string> arguments;
    int exitCode;
    // An empty expected text always matches, since find("") returns 0.
    std::string expectedOut;  // text stdout contains
    std::string expectedErr;  // text stderr contains
    std::function<void(const fs::path& root, const CliOutput& output)> check;
};

// Lets GoogleTest name the case in failure messages instead of dumping its fields.
void PrintTo(const NamingCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture gives each case its own empty temporary folder.
class NamingTest : public ::testing::TestWithParam<NamingCase> {
  protected:
    TempDir dir;
};

TEST_P(NamingTest, EveryUserFileStaysWholeAndTheStatusSaysWhy) {
    const NamingCase& c = GetParam();
    // "in" exists before `setup` runs, since mkfifo does not make folders the way Put does.
    fs::create_directories(dir.path() / "in");
    c.setup(dir.path());
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments)
        if (argument.starts_with("@")) argument = dir.path().string() + argument.substr(1);
    const CliOutput output = RunCli(dir.path(), arguments);
    EXPECT_EQ(output.exitCode, c.exitCode) << output.out << output.err;
    EXPECT_NE(output.out.find(c.expectedOut), std::string::npos) << output.out;
    EXPECT_NE(output.err.find(c.expectedErr), std::string::npos) << output.err;
    c.check(dir.path(), output);
}

const NamingCase kNamingCases[] = {
    {"AnOverwrittenOutputIsWhatIsBackedUp",
     [](const fs::path& root) {
         Put(root / "in/a.jpg", Photo(96, 64));
         Put(root / "out/a.jpg", Photo(40, 30, 9));
     },
     {"in/a.jpg", "-o", "out", "--overwrite"},
     0,
     "in/a.jpg: -",
     "",
     [](const fs::path& root, const CliOutput&) {
         // The backup holds the 40x30 file the output replaced, not the source; the source keeps
         // its bytes and gets no backup.
         EXPECT_EQ(ReadFileBytes(root / "out/a.jpg.original"), Photo(40, 30, 9));
         EXPECT_EQ(SizeOf(root / "out/a.jpg"), (std::pair{96u, 64u}));
         EXPECT_EQ(ReadFileBytes(root / "in/a.jpg"), Photo(96, 64));
         EXPECT_FALSE(fs::exists(root / "in/a.jpg.original"));
     }},
    {"AJpegNeverReplacesThePngOfItsName",
     [](const fs::path& root) {
         // In place as PNG, a.jpg would land on a.png, another input of this run, so a.jpg is
         // refused with status 1; a.png is still optimized and backed up.
         Put(root / "in/a.jpg", FlatJpeg());
         Put(root / "in/a.png", RawPng(96, 64));
     },
     {"--format", "png", "--original-folder", "--overwrite", "in"},
     1,
     "in/a.jpg: error",
     "The output would replace in/a.png, another file of this run.",
     [](const fs::path& root, const CliOutput&) {
         EXPECT_EQ(ReadFileBytes(root / "in/a.jpg"), FlatJpeg());
         EXPECT_EQ(SizeOf(root / "in/a.png"), (std::pair{96u, 64u}));
         EXPECT_EQ(ReadFileBytes(root / "in/a.png.original"), RawPng(96, 64));
     }},
    {"OneNameInTwoFoldersMirrorsTheFolders",
     [](const fs::path& root) {
         // A recursive scan mirrors the subfolders into "out", so both IMG.jpg files are written
         // and both sources deleted.
         Put(root / "in/100/IMG.jpg", Photo(96, 64));
         Put(root / "in/101/IMG.jpg", Photo(120, 80));
     },
     {"-r", "in", "-o", "out", "--delete-originals"},
     0,
     "in/101/IMG.jpg: -",
     "",
     [](const fs::path& root, const CliOutput&) {
         EXPECT_EQ(SizeOf(root / "out/100/IMG.jpg"), (std::pair{96u, 64u}));
         EXPECT_EQ(SizeOf(root / "out/101/IMG.jpg"), (std::pair{120u, 80u}));
         // Only regular files are listed, so the empty folders 100 and 101 may remain.
         EXPECT_EQ(FilesUnder(root / "in"), std::vector<std::string>{});
     }},
    {"OneNameFromTwoNamedFilesWritesOnceAndKeepsTheOther",
     [](const fs::path& root) {
         // Files named one by one share the output out/IMG.jpg; the folder-100 file is written and
         // deleted, while the file from 101, though named first, is refused and kept byte for
         // byte.
         Put(root / "in/100/IMG.jpg", Photo(96, 64));
         Put(root / "in/101/IMG.jpg", Photo(120, 80));
     },
     {"in/101/IMG.jpg", "in/100/IMG.jpg", "-o", "out", "--overwrite", "--delete-originals"},
     1,
     "in/101/IMG.jpg: error",
     "Another file of this run has the same output: out/IMG.jpg.",
     [](const fs::path& root, const CliOutput&) {
         EXPECT_EQ(SizeOf(root / "out/IMG.jpg"), (std::pair{96u, 64u}));
         EXPECT_FALSE(fs::exists(root / "in/100/IMG.jpg"));
         EXPECT_EQ(ReadFileBytes(root / "in/101/IMG.jpg"), Photo(120, 80));
     }},
    {"OneNameFromTwoNamedFilesWithoutOverwritingNamesTheClash",
     [](const fs::path& root) {
         Put(root / "in/100/IMG.jpg", Photo(96, 64));
         Put(root / "in/101/IMG.jpg", Photo(120, 80));
     },
     {"in/100/IMG.jpg", "in/101/IMG.jpg", "-o", "out"},
     1,
     "in/101/IMG.jpg: error",
     "Another file of this run has the same output: out/IMG.jpg.",
     [](const fs::path& root, const CliOutput& output) {
         // Without --overwrite the same clash is named as a clash between inputs, not as a missing
         // permission to overwrite.
         EXPECT_EQ(SizeOf(root / "out/IMG.jpg"), (std::pair{96u, 64u}));
         EXPECT_EQ(output.err.find("Overwrite permission required"), std::string::npos);
     }},
    {"TheUsersOwnPimoFileIsNeverTouched",
     [](const fs::path& root) {
         Put(root / "in/a.jpg", Photo(96, 64));
         // A file of the user's own that ends in .pimo must keep its bytes, and the folder must
         // end with exactly these two files.
         Put(root / "in/a.jpg.pimo", {1, 2, 3});
     },
     {"--original-folder", "--overwrite", "--no-backup", "in/a.jpg"},
     0,
     "in/a.jpg: -",
     "",
     [](const fs::path& root, const CliOutput&) {
         EXPECT_EQ(ReadFileBytes(root / "in/a.jpg.pimo"), (Bytes{1, 2, 3}));
         EXPECT_EQ(SizeOf(root / "in/a.jpg"), (std::pair{96u, 64u}));
         EXPECT_EQ(FilesUnder(root / "in"), (std::vector<std::string>{"a.jpg", "a.jpg.pimo"}));
     }},
    {"TheUsersOwnOriginalFileIsNeverReplaced",
     [](const fs::path& root) {
         Put(root / "in/a.jpg", Photo(96, 64));
         // A .original file that already exists is kept; the new backup goes under the next
         // number, .original.1.
         Put(root / "in/a.jpg.original", {4, 5, 6});
     },
     {"--original-folder", "--overwrite", "in/a.jpg"},
     0,
     "in/a.jpg: -",
     "",
     [](const fs::path& root, const CliOutput&) {
         EXPECT_EQ(ReadFileBytes(root / "in/a.jpg.original"), (Bytes{4, 5, 6}));
         EXPECT_EQ(ReadFileBytes(root / "in/a.jpg.original.1"), Photo(96, 64));
         EXPECT_EQ(SizeOf(root / "in/a.jpg"), (std::pair{96u, 64u}));
     }},
    {"OneFileNamedByThreePathsIsProcessedOnce",
     [](const fs::path& root) { Put(root / "in/a.jpg", Photo(96, 64)); },
     {"--original-folder", "--overwrite", "--jobs", "2", "in/a.jpg", "in/./a.jpg", "@/in/a.jpg"},
     0,
     "1 file(s) processed, 0 failed",
     "",
     [](const fs::path& root, const CliOutput& output) {
         // Two newlines in all: the file's line appears once, beside the summary.
         EXPECT_EQ(std::count(output.out.begin(), output.out.end(), '\n'), 2) << output.out;
         EXPECT_EQ(ReadFileBytes(root / "in/a.jpg.original"), Photo(96, 64));
         // The file was rewritten, and its backup holds the original bytes.
         EXPECT_NE(ReadFileBytes(root / "in/a.jpg"), Photo(96, 64));
         EXPECT_EQ(SizeOf(root / "in/a.jpg"), (std::pair{96u, 64u}));
     }},
    // An earlier run's outputs inside the input folder are no inputs: they
    // would be written again one folder deeper on every run.
    {"ARecursiveScanPassesOverTheOutputFolderInside",
     [](const fs::path& root) {
         // Outputs of an earlier run inside "in"; "-o in/./out" tests that another spelling of the
         // same folder is still recognised.
         Put(root / "in/a.jpg", Photo(96, 64));
         Put(root / "in/sub/b.jpg", Photo(80, 60, 2));
         Put(root / "in/out/a.jpg", Photo(40, 30, 9));
         Put(root / "in/out/sub/b.jpg", Photo(40, 30, 8));
     },
     {"-r", "in", "-o", "in/./out", "--overwrite", "--no-backup"},
     0,
     "2 file(s) processed, 0 failed",
     "",
     [](const fs::path& root, const CliOutput&) {
         EXPECT_FALSE(fs::exists(root / "in/out/out"));
         EXPECT_EQ(SizeOf(root / "in/out/a.jpg"), (std::pair{96u, 64u}));
         // The two sources replace the earlier outputs at their own sizes.
         EXPECT_EQ(SizeOf(root / "in/out/sub/b.jpg"), (std::pair{80u, 60u}));
     }},
    {"ARecursiveScanIntoItsOwnFolderTakesEveryFile",
     [](const fs::path& root) {
         // With the output folder the same as the input, both files are replaced in place and no
         // new file appears.
         Put(root / "in/a.jpg", Photo(96, 64));
         Put(root / "in/sub/b.jpg", Photo(80, 60, 2));
     },
     {"-r", "in", "-o", "in", "--overwrite", "--no-backup"},
     0,
     "2 file(s) processed, 0 failed",
     "",
     [](const fs::path& root, const CliOutput&) {
         EXPECT_EQ(FilesUnder(root / "in"), (std::vector<std::string>{"a.jpg", "sub/b.jpg"}));
     }},
    {"FramesAndPagesAreSkippedNotReducedToOne",
     [](const fs::path& root) {
         // Multi-frame files are skipped with status 0, and --delete-originals leaves them and
         // writes nothing.
         Put(root / "in/anim.gif", Pages(FIF_GIF, 3));
         Put(root / "in/scan.tif", Pages(FIF_TIFF, 2));
     },
     {"in", "-o", "out", "--delete-originals"},
     0,
     "in/anim.gif: skipped (3 frames)\nin/scan.tif: skipped (2 frames)",
     "Skipped in/anim.gif: it holds 3 frames or pages",
     [](const fs::path& root, const CliOutput&) {
         EXPECT_EQ(ReadFileBytes(root / "in/anim.gif"), Pages(FIF_GIF, 3));
         EXPECT_EQ(ReadFileBytes(root / "in/scan.tif"), Pages(FIF_TIFF, 2));
         EXPECT_EQ(FilesUnder(root / "out"), std::vector<std::string>{});
     }},
    {"TheFirstFrameWhenAskedForAndTheSourceKept",
     [](const fs::path& root) {
         // --first-frame writes one output per file but keeps each source; the extension of an
         // output is not fixed, only its name.
         Put(root / "in/anim.gif", Pages(FIF_GIF, 3));
         Put(root / "in/scan.tif", Pages(FIF_TIFF, 2));
     },
     {"in", "-o", "out", "--delete-originals", "--first-frame"},
     0,
     ",original file NOT deleted (3 frames)",
     "",
     [](const fs::path& root, const CliOutput&) {
         EXPECT_EQ(ReadFileBytes(root / "in/anim.gif"), Pages(FIF_GIF, 3));
         EXPECT_EQ(ReadFileBytes(root / "in/scan.tif"), Pages(FIF_TIFF, 2));
         const std::vector<std::string> written = FilesUnder(root / "out");
         ASSERT_EQ(written.size(), 2u);
         EXPECT_TRUE(written[0].starts_with("anim.")) << written[0];
         // The GIF's first frame is its 40x30 first page.
         EXPECT_EQ(SizeOf(root / "out" / written[0]), (std::pair{40u, 30u}));
         EXPECT_TRUE(written[1].starts_with("scan.")) << written[1];
     }},
    {"NamesOf251And255BytesToAnotherFolder",
     [](const fs::path& root) {
         // Both names go unchanged into another folder.
         Put(root / "in" / kLong251, Photo(96, 64));
         Put(root / "in" / kLong255, Photo(96, 64));
     },
     {"in", "-o", "out"},
     0,
     "2 file(s) processed, 0 failed",
     "",
     [](const fs::path& root, const CliOutput&) {
         EXPECT_EQ(SizeOf(root / "out" / kLong251), (std::pair{96u, 64u}));
         EXPECT_EQ(SizeOf(root / "out" / kLong255), (std::pair{96u, 64u}));
     }},
    {"NamesOf251And255BytesInPlace",
     [](const fs::path& root) {
         // In place without backups, both files are rewritten at the same size, and no other file
         // is left behind.
         Put(root / "in" / kLong251, Photo(96, 64));
         Put(root / "in" / kLong255, Photo(96, 64));
     },
     {"in", "--original-folder", "--overwrite", "--no-backup"},
     0,
     "2 file(s) processed, 0 failed",
     "",
     [](const fs::path& root, const CliOutput&) {
         for (const std::string& name : {kLong251, kLong255}) {
             EXPECT_NE(ReadFileBytes(root / "in" / name), Photo(96, 64));
             EXPECT_EQ(SizeOf(root / "in" / name), (std::pair{96u, 64u}));
         }
         // Sorted by bytes, the 'm' name comes before the 'n' name.
         EXPECT_EQ(FilesUnder(root / "in"), (std::vector<std::string>{kLong255, kLong251}));
     }},
    {"APipeNamedLikeAnImageIsRefusedAtOnce",
     [](const fs::path& root) {
         // A FIFO named like a JPEG must be refused without being opened, or the run would block;
         // y.jpg is still processed, and the status is 1.
         ASSERT_EQ(mkfifo((root / "in/x.jpg").c_str(), 0600), 0);
         Put(root / "in/y.jpg", Photo(96, 64));
     },
     {"in", "-o", "out"},
     1,
     "in/x.jpg: error",
     "Error: Not a regular file (a pipe, a device or a folder): it is not opened.",
     [](const fs::path& root, const CliOutput&) {
         EXPECT_EQ(SizeOf(root / "out/y.jpg"), (std::pair{96u, 64u}));
     }},
    {"APipeIsNotOpenedForItsReportEither",
     [](const fs::path& root) { ASSERT_EQ(mkfifo((root / "in/x.jpg").c_str(), 0600), 0); },
     {"--info", "in/x.jpg"},
     1,
     "in/x.jpg:\n  error: the image could not be loaded",
     "",
     [](const fs::path&, const CliOutput&) {}},
    {"JsonOfANameThatIsNotUtf8",
     [](const fs::path& root) { Put(root / "in" / kNotUtf8, RawPng(32, 32)); },
     {"--json", "in", "-o", "out"},
     0,
     "{\"file\":\"in/caf\\ufffd.png\",\"file_hex\":\"" + cli::HexBytes("in/" + kNotUtf8) + "\"",
     "",
     [](const fs::path& root, const CliOutput& output) {
         // All of stdout must be valid UTF-8, while the output's name on disk keeps the raw byte,
         // its exact bytes given by "destination_hex".
         EXPECT_TRUE(cli::IsUtf8(output.out));
         const std::vector<std::string> written = FilesUnder(root / "out");
         ASSERT_EQ(written.size(), 1u);
         EXPECT_TRUE(written[0].starts_with("caf\xe9.")) << written[0];
         EXPECT_NE(output.out.find("\"destination_hex\":\"" + cli::HexBytes("out/" + written[0])),
                   std::string::npos);
         EXPECT_EQ(SizeOf(root / "out" / written[0]), (std::pair{32u, 32u}));
     }},
};

// Each test is named after its case.
INSTANTIATE_TEST_SUITE_P(Cases, NamingTest, ::testing::ValuesIn(kNamingCases),
                         [](const auto& info) { return info.param.name; });

// The first in-place run keeps the true originals as backups; a second run
// must not replace them with the first run's outputs, nor fail: the first
// run's outputs are kept beside them under the next number.
TEST(CliNamingTest, ASecondInPlaceRunKeepsTheTrueOriginals) {
    TempDir dir;
    Put(dir.path() / "in/a.jpg", Photo(96, 64));
    const std::vector<std::string> inPlace{"--original-folder", "--overwrite", "in"};
    const CliOutput first = RunCli(dir.path(), inPlace);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    const Bytes optimized = ReadFileBytes(dir.path() / "in/a.jpg");
    EXPECT_EQ(ReadFileBytes(dir.path() / "in/a.jpg.original"), Photo(96, 64));

    std::vector<std::string> again = inPlace;
    // Manual mode at quality 30, so the second output is smaller than the first.
    again.insert(again.end(), {"--mode", "manual", "-q", "30"});  // smaller again
    const CliOutput second = RunCli(dir.path(), again);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    // The true original stays the .original backup, and the first run's output is kept as
    // .original.1.
    EXPECT_EQ(ReadFileBytes(dir.path() / "in/a.jpg.original"), Photo(96, 64));
    EXPECT_EQ(ReadFileBytes(dir.path() / "in/a.jpg.original.1"), optimized);
    EXPECT_LT(ReadFileBytes(dir.path() / "in/a.jpg").size(), optimized.size());

    // The original put back and optimized again: its backup is reused.
    WriteFileBytes(dir.path() / "in/a.jpg", Photo(96, 64));
    const CliOutput third = RunCli(dir.path(), inPlace);
    EXPECT_EQ(third.exitCode, 0) << third.err;
    // The same input bytes at the same settings give the first run's output again.
    EXPECT_EQ(ReadFileBytes(dir.path() / "in/a.jpg"), optimized);
    EXPECT_EQ(ReadFileBytes(dir.path() / "in/a.jpg.original"), Photo(96, 64));
    EXPECT_EQ(ReadFileBytes(dir.path() / "in/a.jpg.original.1"), optimized);
    // The backups already hold these bytes, so no third backup is made.
    EXPECT_FALSE(fs::exists(dir.path() / "in/a.jpg.original.2"));
}

// An input string, the quoted JSON text expected for it, and whether IsUtf8 should accept it.
struct JsonCase {
    const char* name;
    std::string text;
    std::string json;
    bool utf8;
};

TEST(JsonTextTest, EscapesAndAlwaysGivesUtf8) {
    const JsonCase cases[] = {
        {"Plain", "in/a.jpg", "\"in/a.jpg\"", true},
        {"Escapes", "a\"b\\c\nd\te\x01", "\"a\\\"b\\\\c\\nd\\te\\u0001\"", true},
        {"Utf8Kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7\"", true},
        {"Latin1Byte", "caf\xe9.png", "\"caf\\ufffd.png\"", false},
        {"TruncatedSequence", "a\xe2\x82", "\"a\\ufffd\\ufffd\"", false},
        {"Overlong", "\xc0\xaf", "\"\\ufffd\\ufffd\"", false},
        {"Surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\"", false},
        {"AboveTheLastCodePoint", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"", false},
    };
    for (const JsonCase& c : cases) {
        EXPECT_EQ(cli::JsonText(c.text), c.json) << c.name;
        EXPECT_EQ(cli::IsUtf8(c.text), c.utf8) << c.name;
        // The JSON text is valid UTF-8 even when its input is not.
        EXPECT_TRUE(cli::IsUtf8(cli::JsonText(c.text))) << c.name;
    }
    // Two lowercase hex digits per byte; 'a' is 0x61.
    EXPECT_EQ(cli::HexBytes("a\xe9"), "61e9");
}

}  // namespace
}  // namespace pimo::test
