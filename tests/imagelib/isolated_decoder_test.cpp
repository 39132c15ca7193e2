// Decoding in a child process: what comes back is the bitmap the library made,
// with everything the engine reads from it; a crash, a hang or a bomb in the
// decoder costs that decode a clear message and leaves this process working.
#include "engine/imagelib/isolated_decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "engine/imagelib/bitmap_transfer.h"
#include "engine/imagelib/decode_budget.h"
#include "engine/imagelib/file_io.h"
#include "engine/imagelib/freeimage_ext.h"
#include "tests/imagelib/bitmap_checks.h"
#include "tests/imagelib/codec_fixtures.h"
#include "tests/imagelib/hostile_files.h"
#include "tests/support/jpeg_inspect.h"
#include "tests/support/test_images.h"

#if defined(__SANITIZE_ADDRESS__)
#define PIMO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIMO_TEST_ASAN 1
#endif
#endif

namespace pimo::imagelib {
namespace {

using test::Bytes;
using test::ExpectSameBitmap;
using MessageLog = test::LibraryMessageLog;

// The bitmap the decoder process hands back: `original`, sent to the process
// in the transfer form and rebuilt there. The decoder process is not a fork of
// this one at the time of the request, so the bitmap must travel.
FIBITMAP* RebuildOriginal(int, std::span<const std::uint8_t> bytes, int) {
    bool overBudget = false;
    std::optional<ReceivedTransfer> received =
        ReadTransfer(bytes, DecodeBudget{~std::uint64_t{0}, 60}, overBudget);
    return received ? received->bitmap.release() : nullptr;
}

Bitmap Isolated(FIBITMAP* original, const DecodeBudget& budget = CurrentDecodeBudget()) {
    std::vector<std::uint8_t> sent(TransferSize(original, {}));
    WriteTransfer(original, {}, sent);
    StopDecoderProcess();
    Bitmap back(DecodeIsolated(kFormatPng, sent, 0, budget, &RebuildOriginal));
    StopDecoderProcess();
    return back;
}

TEST(IsolatedDecoderTest, PalettedBitmapWithTransparencyComesBackWhole) {
    Bitmap paletted(::FreeImage_Allocate(5, 3, 4));
    for (unsigned i = 0; i < 16; ++i)
        ::FreeImage_GetPalette(paletted.get())[i] = RGBQUAD{BYTE(i), BYTE(2 * i), 7, 0};
    for (unsigned y = 0; y < 3; ++y) {
        for (unsigned x = 0; x < 5; ++x) {
            BYTE index = static_cast<BYTE>((x + y) % 16);
            ::FreeImage_SetPixelIndex(paletted.get(), x, y, &index);
        }
    }
    BYTE table[3] = {0, 128, 255};
    ::FreeImage_SetTransparencyTable(paletted.get(), table, 3);
    ::FreeImage_SetDotsPerMeterX(paletted.get(), 2835);
    ::FreeImage_SetDotsPerMeterY(paletted.get(), 1417);
    RGBQUAD background{1, 2, 3, 0};
    ::FreeImage_SetBackgroundColor(paletted.get(), &background);
    const Bytes profile = test::MakeIccProfile("carried");
    ::FreeImage_CreateICCProfile(paletted.get(), const_cast<std::uint8_t*>(profile.data()),
                                 static_cast<long>(profile.size()));
    RecordOriginalFacts(paletted.get(), 77);
    ::FreeImage_SetMetadataKeyValue(FIMD_COMMENTS, paletted.get(), "Comment", "made in a test");

    const Bitmap back = Isolated(paletted.get());
    ExpectSameBitmap(paletted.get(), back.get());
    RGBQUAD backColour{};
    ASSERT_TRUE(::FreeImage_GetBackgroundColor(back.get(), &backColour));
    EXPECT_EQ(backColour.rgbBlue, 1);
    EXPECT_EQ(FreeImage_GetJPEGQuality(back.get()), 77);
}

TEST(IsolatedDecoderTest, EveryImageTypeComesBackWhole) {
    const std::pair<FREE_IMAGE_TYPE, int> types[] = {
        {FIT_BITMAP, 1}, {FIT_BITMAP, 16}, {FIT_BITMAP, 32}, {FIT_UINT16, 16},
        {FIT_RGB16, 48}, {FIT_RGBAF, 128}, {FIT_DOUBLE, 64}, {FIT_COMPLEX, 128}};
    for (const auto& [type, bpp] : types) {
        SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(bpp));
        Bitmap bitmap(::FreeImage_AllocateT(type, 7, 3, bpp, 0xF800, 0x07E0, 0x001F));
        ASSERT_TRUE(bitmap);
        BYTE* bits = ::FreeImage_GetBits(bitmap.get());
        for (std::size_t i = 0; i < std::size_t{::FreeImage_GetPitch(bitmap.get())} * 3; ++i)
            bits[i] = BYTE(i * 7);
        const Bitmap back = Isolated(bitmap.get());
        ExpectSameBitmap(bitmap.get(), back.get());
    }
}

TEST(IsolatedDecoderTest, LoadedJpegMatchesTheInProcessDecode) {
    auto photo = test::MakePhotoLike(64, 48);
    const Bytes jpeg = test::EncodeWithLibrary(FIF_JPEG, photo.get(), 85);
    const int flags = JPEG_ACCURATE | kJpegLoadDetectQuality;
    const Bitmap here(FreeImage_LoadFromBytes(kFormatJpeg, jpeg, flags));
    const Bitmap there(FreeImage_LoadIsolated(kFormatJpeg, jpeg, flags));
    ExpectSameBitmap(here.get(), there.get());
    EXPECT_EQ(FreeImage_GetJPEGQuality(there.get()), 85);
}

// JPEG files are decoded in the decoder process straight into its output,
// or, when that decode declines, by the library's loader: either way what
// comes back, and the messages, are the in-process decode's. One process
// decodes them all in turn, so each reuses an output the one before wrote.
TEST(IsolatedDecoderTest, JpegFilesInTurnMatchTheInProcessDecode) {
    const auto photo = [](unsigned width, unsigned height, int saveFlags) {
        auto bitmap = test::MakePhotoLike(width, height, 3);
        return test::EncodeWithLibrary(FIF_JPEG, bitmap.get(), saveFlags);
    };
    test::JpegFixture turned;
    turned.width = 24;
    turned.height = 10;
    turned.sample = [](int x, int y, int c) { return static_cast<std::uint8_t>(x * 9 + y + c); };
    turned.markers = {{0xE1, test::MakeExifBlock(6)}};
    test::JpegFixture grey = turned;
    grey.components = 1;
    grey.markers.clear();
    Bytes truncated = photo(80, 60, 90);
    truncated.resize(truncated.size() * 2 / 3);
    const int exact = JPEG_ACCURATE | kJpegLoadDetectQuality | JPEG_EXIFROTATE;
    const struct {
        const char* name;
        Bytes jpeg;
        int flags;
    } files[] = {
        {"wide", photo(300, 200, 90), exact},
        {"odd width", photo(61, 37, 85 | JPEG_SUBSAMPLING_420), exact},
        {"fast", photo(45, 30, 75 | JPEG_SUBSAMPLING_444), 0},
        {"turned upright", test::EncodeJpeg(turned), exact},
        {"grey", test::EncodeJpeg(grey), exact},
        {"truncated", truncated, exact},
        {"again after the truncated", photo(33, 17, 80), exact},
    };
    StopDecoderProcess();
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        Bitmap here, there;
        std::string hereText, thereText;
        {
            MessageLog log;
            here.reset(FreeImage_LoadFromBytes(kFormatJpeg, file.jpeg, file.flags));
            hereText = log.text();
        }
        {
            MessageLog log;
            there.reset(FreeImage_LoadIsolated(kFormatJpeg, file.jpeg, file.flags));
            thereText = log.text();
        }
        ExpectSameBitmap(here.get(), there.get());
        EXPECT_EQ(hereText, thereText);
    }
    StopDecoderProcess();
}

// Large enough for the parent to keep the decoder's output as the bitmap's pixels.
TEST(IsolatedDecoderTest, LargeJpegMatchesTheInProcessDecode) {
    auto photo = test::MakePhotoLike(1901, 1600, 9);
    const Bytes jpeg = test::EncodeWithLibrary(FIF_JPEG, photo.get(), 80 | JPEG_SUBSAMPLING_420);
    const int flags = JPEG_ACCURATE | kJpegLoadDetectQuality;
    const Bitmap here(FreeImage_LoadFromBytes(kFormatJpeg, jpeg, flags));
    const Bitmap there(FreeImage_LoadIsolated(kFormatJpeg, jpeg, flags));
    ExpectSameBitmap(here.get(), there.get());
}

// A file loaded by its path goes to the decoder process without passing
// through this process: what comes back, and the messages, are those of the
// in-process decode of its bytes. One process loads them all in turn: the
// large file makes its input grow past its first size, and a smaller file
// after it must not cut the input under the process's view of it.
TEST(IsolatedDecoderTest, FilesLoadedByPathMatchTheInProcessDecodeOfTheirBytes) {
    test::TempDir dir;
    const auto jpeg = [](unsigned width, unsigned height, std::uint32_t seed) {
        auto bitmap = test::MakePhotoLike(width, height, seed);
        return test::EncodeWithLibrary(FIF_JPEG, bitmap.get(), 90);
    };
    auto large = test::MakePhotoLike(1500, 1000, 4);
    const Bytes bmp = test::EncodeWithLibrary(FIF_BMP, large.get(), 0);  // 4.5 MB
    Bytes truncated = jpeg(80, 60, 5);
    truncated.resize(truncated.size() / 2);
    const int exact = JPEG_ACCURATE | kJpegLoadDetectQuality;
    const struct {
        const char* name;
        int format;
        Bytes bytes;
        int flags;
    } files[] = {
        {"small", kFormatJpeg, jpeg(40, 30, 1), exact},
        {"large", FreeImage_GetFileTypeFromMemory(bmp), bmp, 0},
        {"small after the large", kFormatJpeg, jpeg(33, 17, 2), exact},
        {"truncated", kFormatJpeg, truncated, exact},
        {"again after the truncated", kFormatJpeg, jpeg(50, 20, 3), exact},
    };
    StopDecoderProcess();
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = dir.file("image");
        test::WriteFileBytes(path, file.bytes);
        Bitmap here, there;
        std::string hereText, thereText;
        {
            MessageLog log;
            here.reset(FreeImage_LoadFromBytes(file.format, file.bytes, file.flags));
            hereText = log.text();
        }
        {
            MessageLog log;
            there.reset(FreeImage_Load(file.format, path, file.flags));
            thereText = log.text();
        }
        ExpectSameBitmap(here.get(), there.get());
        EXPECT_EQ(hereText, thereText);
    }
    StopDecoderProcess();
}

// What is no regular file with content loads as nothing, quietly, and at
// once: a pipe is not waited on.
TEST(IsolatedDecoderTest, PathsWithoutAFileToReadLoadNothing) {
    test::TempDir dir;
    test::WriteFileBytes(dir.file("empty.jpg"), {});
    ASSERT_EQ(::mkfifo(dir.file("pipe.jpg").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "folder.jpg");
    for (const char* name : {"empty.jpg", "pipe.jpg", "folder.jpg", "missing.jpg"}) {
        SCOPED_TRACE(name);
        MessageLog log;
        const auto start = std::chrono::steady_clock::now();
        const Bitmap loaded(FreeImage_Load(kFormatJpeg, dir.file(name), JPEG_ACCURATE));
        EXPECT_EQ(loaded, nullptr);
        EXPECT_EQ(log.text(), "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

// A photo carrying a smaller thumbnail of its own, as a JPEG with a JFXX or
// EXIF thumbnail loads.
Bitmap PhotoWithThumbnail() {
    auto photo = test::MakePhotoLike(64, 48);
    auto thumbnail = test::MakePhotoLike(16, 12, 7);
    ::FreeImage_SetMetadataKeyValue(FIMD_COMMENTS, thumbnail.get(), "Comment", "the thumbnail");
    ::FreeImage_SetThumbnail(photo.get(), thumbnail.get());
    return photo;
}

std::vector<std::uint8_t> Transferred(FIBITMAP* bitmap) {
    std::vector<std::uint8_t> bytes(TransferSize(bitmap, {}));
    WriteTransfer(bitmap, {}, bytes);
    return bytes;
}

TEST(IsolatedDecoderTest, ThumbnailComesBackWithTheBitmap) {
    const Bitmap photo = PhotoWithThumbnail();
    const Bitmap back = Isolated(photo.get());
    ExpectSameBitmap(photo.get(), back.get());
    FIBITMAP* thumbnail = ::FreeImage_GetThumbnail(back.get());
    ASSERT_NE(thumbnail, nullptr);
    ExpectSameBitmap(::FreeImage_GetThumbnail(photo.get()), thumbnail);
    EXPECT_EQ(::FreeImage_GetThumbnail(thumbnail), nullptr);
}

// Cut anywhere, the thumbnail included, the transfer gives nothing rather
// than a bitmap that silently lost its thumbnail.
TEST(IsolatedDecoderTest, TruncatedTransferWithThumbnailIsRefused) {
    const Bitmap photo = PhotoWithThumbnail();
    const std::vector<std::uint8_t> bytes = Transferred(photo.get());
    const std::size_t withoutThumbnail = TransferSize(test::MakePhotoLike(64, 48).get(), {});
    ASSERT_GT(bytes.size(), withoutThumbnail);
    bool overBudget = false;
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        ASSERT_FALSE(
            ReadTransfer(std::span(bytes.data(), length), CurrentDecodeBudget(), overBudget))
            << "cut at " << length << " of " << bytes.size();
    }
    const auto whole = ReadTransfer(bytes, CurrentDecodeBudget(), overBudget);
    ASSERT_TRUE(whole && whole->bitmap);
    EXPECT_NE(::FreeImage_GetThumbnail(whole->bitmap.get()), nullptr);
}

// The thumbnail's size counts against the budget with the bitmap's.
TEST(IsolatedDecoderTest, ThumbnailCountsAgainstTheBudget) {
    const Bitmap photo = PhotoWithThumbnail();
    const std::vector<std::uint8_t> bytes = Transferred(photo.get());
    const auto cost = [](FIBITMAP* bitmap) {
        return OpeningCost(DeclaredSize{::FreeImage_GetWidth(bitmap), ::FreeImage_GetHeight(bitmap),
                                        ::FreeImage_GetBPP(bitmap)});
    };
    const std::uint64_t photoCost = cost(photo.get());
    const std::uint64_t thumbnailCost = cost(::FreeImage_GetThumbnail(photo.get()));
    bool overBudget = false;
    const auto tight =
        ReadTransfer(bytes, DecodeBudget{photoCost + thumbnailCost - 1, 5}, overBudget);
    ASSERT_TRUE(tight);
    EXPECT_TRUE(overBudget);
    EXPECT_FALSE(tight->bitmap);
    const auto enough = ReadTransfer(bytes, DecodeBudget{photoCost + thumbnailCost, 5}, overBudget);
    ASSERT_TRUE(enough && enough->bitmap);
    EXPECT_FALSE(overBudget);
}

struct Fault {
    const char* name;
    DecodeFunction decode;
    std::string message;
};

void PrintTo(const Fault& fault, std::ostream* os) {
    *os << fault.name;
}

constexpr DecodeBudget kSmallBudget{64u << 20, 1};

FIBITMAP* Segfault(int, std::span<const std::uint8_t>, int) {
    return std::raise(SIGSEGV), nullptr;
}
FIBITMAP* Abort(int, std::span<const std::uint8_t>, int) {
    std::abort();
}
// Signals that no fault of the decoder raises: another program or the user
// sends them (a SIGKILL by hand is not the memory budget's doing).
FIBITMAP* KilledFromOutside(int, std::span<const std::uint8_t>, int) {
    return ::kill(::getpid(), SIGKILL), nullptr;
}
FIBITMAP* TerminatedFromOutside(int, std::span<const std::uint8_t>, int) {
    return ::kill(::getpid(), SIGTERM), nullptr;
}
FIBITMAP* Hang(int, std::span<const std::uint8_t>, int) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
// Allocates far beyond the budget, as a decompression bomb does (not run
// under the address sanitizer, whose allocator reports instead of failing).
[[maybe_unused]] FIBITMAP* Bomb(int, std::span<const std::uint8_t>, int) {
    Bitmap huge(::FreeImage_Allocate(20000, 20000, 32));
    if (!huge) return nullptr;
    std::memset(::FreeImage_GetBits(huge.get()), 1, 20000u * 20000u * 4u);
    return huge.release();
}
[[maybe_unused]] FIBITMAP* ThrowingBomb(int, std::span<const std::uint8_t>, int) {
    std::vector<std::uint8_t> huge(std::size_t{1} << 33, 1);
    // Reading the vector keeps the allocation from being optimised away.
    return huge[5] ? nullptr : nullptr;  // NOLINT(bugprone-branch-clone)
}

std::vector<Fault> Faults() {
    std::vector<Fault> faults = {
        {"Segfault", &Segfault, CrashedMessage()},
        {"Abort", &Abort, CrashedMessage()},
        {"Hang", &Hang, TookTooLongMessage(kSmallBudget)},
        {"KilledFromOutside", &KilledFromOutside, EndedBySignalMessage(SIGKILL)},
        {"TerminatedFromOutside", &TerminatedFromOutside, EndedBySignalMessage(SIGTERM)},
    };
#ifndef PIMO_TEST_ASAN
    faults.push_back({"Bomb", &Bomb, NeedsMoreMemoryMessage(kSmallBudget)});
    faults.push_back({"ThrowingBomb", &ThrowingBomb, NeedsMoreMemoryMessage(kSmallBudget)});
#endif
    return faults;
}

class IsolatedFaultTest : public ::testing::TestWithParam<Fault> {};

TEST_P(IsolatedFaultTest, CostsOneDecodeAClearMessage) {
    const Fault& fault = GetParam();
    {
        MessageLog log;
        const std::uint8_t byte = 0;
        EXPECT_EQ(DecodeIsolated(FIF_PSD, std::span(&byte, 1), 0, kSmallBudget, fault.decode),
                  nullptr);
        EXPECT_NE(log.text().find(fault.message), std::string::npos) << log.text();
    }
    // This process goes on decoding.
    auto tiny = test::MakePhotoLike(4, 4);
    EXPECT_TRUE(Isolated(tiny.get(), kSmallBudget));
}

INSTANTIATE_TEST_SUITE_P(Faults, IsolatedFaultTest, ::testing::ValuesIn(Faults()),
                         [](const auto& info) { return std::string(info.param.name); });

// Files on which the library itself fails. Each costs its decode the matching
// message; the decoder process that served good files before it is replaced,
// and the next good file decodes.
struct LibraryFailure {
    const char* name;
    int format;
    Bytes bytes;
    DecodeFunction decode;  // nullptr: the program's own load
    std::string message;
};

void PrintTo(const LibraryFailure& failure, std::ostream* os) {
    *os << failure.name;
}

// Loads through the library's own memory stream, whose reads at the end
// return 0 for ever: the library's XBM decoder then never ends.
FIBITMAP* LoadFromLibraryStream(int format, std::span<const std::uint8_t> bytes, int flags) {
    FIMEMORY* stream =
        ::FreeImage_OpenMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    FIBITMAP* bitmap = ::FreeImage_LoadFromMemory(
        static_cast<FREE_IMAGE_FORMAT>(ToLibraryFormat(format)), stream, flags);
    ::FreeImage_CloseMemory(stream);
    return bitmap;
}

// The library's reader over our reads, without the checks made before it:
// the PSD and PICT files are refused there (unsafe_readers.h), and given to
// the reader this way still show what a crash in the decoder process costs.
FIBITMAP* LoadUnchecked(int format, std::span<const std::uint8_t> bytes, int flags) {
    ByteReader reader(bytes, nullptr);
    FreeImageIO io = ByteReader::Io();
    return ::FreeImage_LoadFromHandle(static_cast<FREE_IMAGE_FORMAT>(ToLibraryFormat(format)), &io,
                                      static_cast<fi_handle>(&reader), flags);
}

std::vector<LibraryFailure> LibraryFailures() {
    return {
        {"PsdNegativeCopy", FIF_PSD, test::PsdRowPastItsEnd(), &LoadUnchecked, CrashedMessage()},
        {"PictHeapOverrun", FIF_PICT, test::PictRunPastTheBitmap(), &LoadUnchecked,
         CrashedMessage()},
        {"XbmEndlessRead", FIF_XBM, test::TruncatedXbm(), &LoadFromLibraryStream,
         TookTooLongMessage(kSmallBudget)},
    };
}

// Whether the library, loading the file in a process of its own with no
// protection, still crashes or hangs (a later release may mend it; the
// fixture then shows nothing and is to be replaced).
bool LibraryStillFailsOn(const LibraryFailure& failure) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(2);
        Bitmap bitmap(failure.decode ? failure.decode(failure.format, failure.bytes, 0)
                                     : FreeImage_LoadFromBytes(failure.format, failure.bytes, 0));
        bitmap.reset();  // a damaged heap shows when the bitmap is freed
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return true;
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class LibraryFailureTest : public ::testing::TestWithParam<LibraryFailure> {};

TEST_P(LibraryFailureTest, CostsOneDecodeAndTheNextFileDecodes) {
    const LibraryFailure& failure = GetParam();
    if (!LibraryStillFailsOn(failure)) GTEST_SKIP() << "the image library no longer fails here";
    auto photo = test::MakePhotoLike(24, 16);
    const Bytes png = test::EncodeWithLibrary(FIF_PNG, photo.get(), 0);
    StopDecoderProcess();
    ASSERT_TRUE(Bitmap(DecodeIsolated(kFormatPng, png, 0, kSmallBudget)));
    {
        MessageLog log;
        EXPECT_EQ(DecodeIsolated(failure.format, failure.bytes, 0, kSmallBudget, failure.decode),
                  nullptr);
        EXPECT_NE(log.text().find(failure.message), std::string::npos) << log.text();
    }
    MessageLog log;
    const Bitmap next(DecodeIsolated(kFormatPng, png, 0, kSmallBudget));
    ASSERT_TRUE(next) << log.text();
    ExpectSameBitmap(Bitmap(FreeImage_LoadFromBytes(kFormatPng, png, 0)).get(), next.get());
    EXPECT_EQ(log.text(), "");
    StopDecoderProcess();
}

INSTANTIATE_TEST_SUITE_P(Files, LibraryFailureTest, ::testing::ValuesIn(LibraryFailures()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IsolatedDecoderTest, MessagesTextsNameTheBudget) {
    EXPECT_EQ(NeedsMoreMemoryMessage({64u << 20, 1}),
              "the image library needs more than 64 MiB to decode this file");
    EXPECT_EQ(TookTooLongMessage({0, 60}),
              "the image library took longer than 60 s to decode this file");
    EXPECT_EQ(CrashedMessage(), "the image library crashed while decoding this file");
    EXPECT_EQ(EndedBySignalMessage(SIGKILL),
              "the decoder process was ended by signal 9 (SIGKILL), sent by another program or "
              "the user, while decoding this file");
}

// The library's own messages from the child reach the thread that asked.
TEST(IsolatedDecoderTest, TruncatedXbmFailsWithTheLibrarysMessage) {
    MessageLog log;
    EXPECT_FALSE(Bitmap(FreeImage_LoadIsolated(FIF_XBM, test::TruncatedXbm(), 0)));
    EXPECT_NE(log.text().find(ByteReader::kEndOfDataText), std::string::npos) << log.text();
}

// A bitmap the child made within its memory limit, but whose normalised copy
// would not fit the budget, is not rebuilt here.
TEST(IsolatedDecoderTest, ResultOverTheBudgetIsNotRebuilt) {
    MessageLog log;
    auto photo = test::MakePhotoLike(512, 512);
    EXPECT_FALSE(Isolated(photo.get(), DecodeBudget{1u << 20, 5}));
    EXPECT_NE(log.text().find("needs more than 1 MiB"), std::string::npos) << log.text();
}

#ifndef _WIN32
// Mappings of decoder output files in this process.
int OutputFileMappings() {
    const auto maps = ReadWholeFile("/proc/self/maps");
    if (!maps) return -1;
    const std::string text(maps->begin(), maps->end());
    int count = 0;
    for (std::size_t at = text.find("pimo-decode-out"); at != std::string::npos;
         at = text.find("pimo-decode-out", at + 1)) {
        ++count;
    }
    return count;
}

// Whether `at` lies in a mapping of this process.
bool Mapped(const void* at) {
    const auto maps = ReadWholeFile("/proc/self/maps");
    if (!maps) return false;
    const std::string text(maps->begin(), maps->end());
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t dash = line.find('-');
        const std::uintptr_t start = std::stoull(line.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(line.substr(dash + 1), nullptr, 16);
        if (address >= start && address < end) return true;
    }
    return false;
}

// A large bitmap comes back in memory of its own, out of the decoder's
// output file, whose pages go with the process: it must stay as it came
// through the decodes that follow, be a bitmap like any other (changed in
// place, cloned), and take its memory with it.
TEST(IsolatedDecoderTest, LargeBitmapKeepsItsPixelsThroughLaterDecodes) {
    auto first = test::MakePhotoLike(2000, 1500, 1);  // over 8 MiB of pixels
    auto second = test::MakePhotoLike(2000, 1500, 2);
    const auto transfer = [](FIBITMAP* bitmap) {
        std::vector<std::uint8_t> bytes(TransferSize(bitmap, {}));
        WriteTransfer(bitmap, {}, bytes);
        return bytes;
    };
    const std::vector<std::uint8_t> firstSent = transfer(first.get());
    const std::vector<std::uint8_t> secondSent = transfer(second.get());
    StopDecoderProcess();
    const int mappingsBefore = OutputFileMappings();
    Bitmap a(DecodeIsolated(kFormatPng, firstSent, 0, CurrentDecodeBudget(), &RebuildOriginal));
    ExpectSameBitmap(first.get(), a.get());
    Bitmap b(DecodeIsolated(kFormatPng, secondSent, 0, CurrentDecodeBudget(), &RebuildOriginal));
    ExpectSameBitmap(second.get(), b.get());
    ExpectSameBitmap(first.get(), a.get());
    EXPECT_EQ(OutputFileMappings(), mappingsBefore) << "no output file is kept for them";

    ::FreeImage_GetBits(a.get())[5] ^= 0xFF;
    EXPECT_EQ(::FreeImage_GetBits(a.get())[5], ::FreeImage_GetBits(first.get())[5] ^ 0xFF);
    Bitmap copy(::FreeImage_Clone(a.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(::FreeImage_GetBits(copy.get()), ::FreeImage_GetBits(a.get()));
    ExpectSameBitmap(a.get(), copy.get());

    const void* pixelsA = ::FreeImage_GetBits(a.get());
    const void* pixelsB = ::FreeImage_GetBits(b.get());
    ASSERT_TRUE(Mapped(pixelsA));
    a.reset();
    b.reset();
    EXPECT_FALSE(Mapped(pixelsA)) << "the memory goes with its bitmap";
    EXPECT_FALSE(Mapped(pixelsB)) << "the memory goes with its bitmap";
    EXPECT_EQ(::FreeImage_GetBits(copy.get())[5], ::FreeImage_GetBits(first.get())[5] ^ 0xFF);
}
#endif

// A lock that another thread of this program holds while a decoder process
// starts is not held in that process: decoder processes do not copy the
// program as it is when they start.
std::mutex gHeldElsewhere;
FIBITMAP* TakesTheLock(int, std::span<const std::uint8_t>, int) {
    std::lock_guard lock(gHeldElsewhere);
    return ::FreeImage_Allocate(1, 1, 24);
}

TEST(IsolatedDecoderTest, LocksHeldByOtherThreadsDoNotStopADecoder) {
    std::atomic<bool> stop = false;
    std::atomic<bool> holding = false;
    std::thread holder([&] {
        while (!stop) {
            std::lock_guard lock(gHeldElsewhere);
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    while (!holding) std::this_thread::yield();
    int decoded = 0;
    for (int i = 0; i < 5; ++i) {
        MessageLog log;
        StopDecoderProcess();
        const std::uint8_t byte = 0;
        decoded += Bitmap(DecodeIsolated(FIF_PSD, std::span(&byte, 1), 0, kSmallBudget,
                                         &TakesTheLock)) != nullptr;
        EXPECT_EQ(log.text(), "");
    }
    StopDecoderProcess();
    stop = true;
    holder.join();
    EXPECT_EQ(decoded, 5);
}

// Threads decode at once; each hears only its own messages, and a crash in
// one costs the other nothing.
TEST(IsolatedDecoderTest, ParallelDecodesStayApart) {
    auto photo = test::MakePhotoLike(300, 200);
    const Bytes png = test::EncodeWithLibrary(FIF_PNG, photo.get(), 0);
    std::string crashLog, goodLog;
    int decoded = 0;
    std::thread crashing([&] {
        for (int i = 0; i < 10; ++i) {
            MessageLog log;
            const std::uint8_t byte = 0;
            DecodeIsolated(FIF_PSD, std::span(&byte, 1), 0, kSmallBudget, &Segfault);
            crashLog += log.text();
        }
    });
    std::thread good([&] {
        for (int i = 0; i < 10; ++i) {
            MessageLog log;
            decoded += Bitmap(FreeImage_LoadIsolated(kFormatPng, png, 0)) != nullptr;
            goodLog += log.text();
        }
    });
    crashing.join();
    good.join();
    EXPECT_EQ(decoded, 10);
    EXPECT_EQ(goodLog, "");
    EXPECT_NE(crashLog.find(CrashedMessage()), std::string::npos);
}

#ifdef __linux__
// A fork of the program (a test's child, a library user's worker) holds a
// copy of the forking thread's decoder process. It must decode with a process
// of its own and leave the program's alone: a request of the fork's would
// take the reply meant for the program, or leave its own for the program to
// take, and the fork ending the process would take the word of how it ended.

// The decode the program makes after its fork is done: its own bitmap, no message.
void ExpectTheProgramStillDecodes(const Bytes& png) {
    MessageLog log;
    const Bitmap decoded(DecodeIsolated(kFormatPng, png, 0, CurrentDecodeBudget()));
    ExpectSameBitmap(Bitmap(FreeImage_LoadFromBytes(kFormatPng, png, 0)).get(), decoded.get());
    EXPECT_EQ(log.text(), "");
}

// The decoder process's parent, as the bitmap's four bytes.
FIBITMAP* ParentOfTheDecoder(int, std::span<const std::uint8_t>, int) {
    const std::int32_t parent = ::getppid();
    FIBITMAP* bitmap = ::FreeImage_Allocate(sizeof parent, 1, 8);
    if (bitmap) std::memcpy(::FreeImage_GetBits(bitmap), &parent, sizeof parent);
    return bitmap;
}

// The program with a decoder process serving it when the test forks, and the
// PNG it decodes before and after.
class ForkedProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto photo = test::MakePhotoLike(24, 16);
        png = test::EncodeWithLibrary(FIF_PNG, photo.get(), 0);
        StopDecoderProcess();
        ASSERT_TRUE(Bitmap(DecodeIsolated(kFormatPng, png, 0, CurrentDecodeBudget())));
    }
    void TearDown() override { StopDecoderProcess(); }

    Bytes png;
};

// The fork's decoder is its own child: asked of the launcher, whose socket
// the fork shares with the program, their requests and answers could cross.
TEST_F(ForkedProgramTest, AForkEndingItsDecoderLeavesTheProgramsServing) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StopDecoderProcess();
        const Bitmap own(DecodeIsolated(kFormatPng, png, 0, CurrentDecodeBudget()));
        const std::uint8_t byte = 0;
        const Bitmap parent(DecodeIsolated(FIF_PSD, std::span(&byte, 1), 0, CurrentDecodeBudget(),
                                           &ParentOfTheDecoder));
        std::int32_t decoderParent = 0;
        if (parent) std::memcpy(&decoderParent, ::FreeImage_GetBits(parent.get()), 4);
        StopDecoderProcess();
        ::_exit(!own ? 1 : decoderParent != ::getpid() ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "the fork could not decode";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the fork's decoder is not its own child";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectTheProgramStillDecodes(png);
}

// Creates the file named by the bytes and waits until it is gone: the test
// then knows the request reached a decoder, and chooses when it is answered.
FIBITMAP* AnnounceAndWaitForTheMarkersRemoval(int, std::span<const std::uint8_t> bytes, int) {
    const std::string marker(bytes.begin(), bytes.end());
    const int created = ::open(marker.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (created >= 0) ::close(created);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::access(marker.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return nullptr;
}

TEST_F(ForkedProgramTest, AForkKilledDuringADecodeLeavesNoReplyForTheProgram) {
    const test::TempDir dir;
    const std::string marker = dir.file("decoding");
    const Bytes markerBytes(marker.begin(), marker.end());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DecodeIsolated(kFormatPng, markerBytes, 0, CurrentDecodeBudget(),
                       &AnnounceAndWaitForTheMarkersRemoval);
        ::_exit(0);
    }
    // Killed once its request is being decoded, before it reads the reply.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool decoding = std::filesystem::exists(marker);
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ASSERT_TRUE(decoding) << "the fork's request never reached a decoder";
    // The request is answered now, with nobody left to read the answer.
    std::filesystem::remove(marker);
    ExpectTheProgramStillDecodes(png);
}
#endif

#if defined(__GLIBC__) && !defined(PIMO_TEST_ASAN)
// Page faults this thread has taken so far.
long ThreadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A block of image size freed and allocated again reuses the pages it had:
// left to its adaptive thresholds, the C library gives the second block a
// fresh mapping (the size it last freed is its new threshold), and both the
// decoder process and the program fault every page in once per image.
TEST(IsolatedDecoderTest, FreedImageSizedBlocksAreReused) {
    constexpr std::size_t kSize = 24 << 20;
    // The count is real: fresh pages fault.
    void* fresh = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(fresh, MAP_FAILED);
    const long beforeFresh = ThreadFaults();
    std::memset(fresh, 1, kSize);
    EXPECT_GE(ThreadFaults() - beforeFresh, 64);
    munmap(fresh, kSize);

    long faults[2] = {};
    for (long& count : faults) {
        const long before = ThreadFaults();
        auto* block = static_cast<volatile unsigned char*>(std::malloc(kSize));
        ASSERT_NE(block, nullptr);
        for (std::size_t at = 0; at < kSize; at += 4096) block[at] = 1;
        std::free(const_cast<unsigned char*>(block));
        count = ThreadFaults() - before;
    }
    EXPECT_LT(faults[1], 64) << "the second block was faulted in again: " << faults[1];
}

// What a probing decode saw in the decoder process: its id, and the page
// faults of touching a block of the probe's size.
struct ProbeResult {
    long process = 0;
    long faults = 0;
};

// Never freed; volatile, so that the compiler keeps the allocation.
void* volatile gStranded = nullptr;

// Allocates, touches and frees `kMiB` MiB; with `kStrand`, a block
// allocated after it is never freed, so that the heap cannot shrink past it.
template <std::size_t kMiB, bool kStrand>
FIBITMAP* Probe(int, std::span<const std::uint8_t>, int) {
    const long before = ThreadFaults();
    auto* block = static_cast<volatile unsigned char*>(std::malloc(kMiB << 20));
    if (!block) return nullptr;
    for (std::size_t at = 0; at < (kMiB << 20); at += 4096) block[at] = 1;
    if (kStrand) gStranded = std::malloc(std::size_t{4} << 20);
    std::free(const_cast<unsigned char*>(block));
    const ProbeResult result{static_cast<long>(::getpid()), ThreadFaults() - before};
    FIBITMAP* bitmap = ::FreeImage_Allocate(sizeof result, 1, 8);
    if (bitmap) std::memcpy(::FreeImage_GetBits(bitmap), &result, sizeof result);
    return bitmap;
}

ProbeResult Probed(DecodeFunction probe) {
    const std::uint8_t byte = 0;
    const Bitmap bitmap(
        DecodeIsolated(FIF_PSD, std::span(&byte, 1), 0, DecodeBudget{512u << 20, 30}, probe));
    ProbeResult result{-1, -1};
    if (bitmap) std::memcpy(&result, ::FreeImage_GetBits(bitmap.get()), sizeof result);
    return result;
}

// A decoder process reuses the memory of its last decode, a bitmap larger
// than 32 MiB too, and is replaced once its heap can no longer give back what
// a large decode took (it would count against every later decode's limit).
TEST(IsolatedDecoderTest, DecoderProcessReusesItsMemoryAndIsReplacedWhenItCannotShrink) {
    StopDecoderProcess();
    const ProbeResult first = Probed(&Probe<40, false>);
    const ProbeResult again = Probed(&Probe<40, false>);
    ASSERT_GT(first.process, 0);
    EXPECT_EQ(again.process, first.process);
    EXPECT_GT(first.faults, 1000);
    EXPECT_LT(again.faults, 64) << "the block was faulted in again";

    // Freed at the top of the heap: given back, and the process serves on.
    const ProbeResult large = Probed(&Probe<160, false>);
    EXPECT_EQ(large.process, first.process);
    EXPECT_EQ(Probed(&Probe<1, false>).process, first.process);

    // Held up by a block above it: the next decode runs in a fresh process.
    const ProbeResult stranded = Probed(&Probe<160, true>);
    EXPECT_EQ(stranded.process, first.process);
    const ProbeResult next = Probed(&Probe<1, false>);
    EXPECT_GT(next.process, 0);
    EXPECT_NE(next.process, first.process);
    StopDecoderProcess();
}
#endif

}  // namespace
}  // namespace pimo::imagelib
