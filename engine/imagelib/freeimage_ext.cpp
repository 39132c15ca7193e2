/*
 * Wraps the imaging library so that loading, saving, conversions and format identifiers pass
 * through one layer. A load from bytes is refused early when the header's declared size fails the
 * decode budget, the byte count or the unsafe-reader checks; otherwise special decoders run first,
 * then the library through a ByteReader. The result is repaired and stamped with facts about the
 * file in custom metadata tags, which the getters further down read back. File and isolated loads
 * go to a separate decoder when the budget asks for one. Saves always encode into a memory stream
 * first. Progress and output-message handlers are per thread, behind one output callback installed
 * once.
 */
#include "engine/imagelib/freeimage_ext.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "engine/imagelib/declared_size.h"
#include "engine/imagelib/decode_budget.h"
#include "engine/imagelib/file_io.h"
#include "engine/imagelib/gif_still.h"
#include "engine/imagelib/isolated_decoder.h"
#include "engine/imagelib/jpeg_encode.h"
#include "engine/imagelib/load_repairs.h"
#include "engine/imagelib/png_effort.h"
#include "engine/imagelib/unsafe_readers.h"

namespace pimo::imagelib {

namespace {
// The owners of the memory that bitmaps made over outside pixels use. The
// library frees a bitmap's header but never pixels it did not allocate: the
// owner goes when the bitmap is deleted.
std::mutex gPixelOwnersLock;
// The map is allocated once and never destroyed, so it still exists when bitmaps are deleted
// during static destruction at exit.
std::unordered_map<FIBITMAP*, std::shared_ptr<void>>& PixelOwners() {
    static auto* owners = new std::unordered_map<FIBITMAP*, std::shared_ptr<void>>;
    return *owners;
}
}  // namespace

// A null bitmap or owner is ignored. A second owner for the same bitmap replaces and releases the
// first.
void AttachPixelOwner(FIBITMAP* bitmap, std::shared_ptr<void> owner) {
    if (!bitmap || !owner) return;
    const std::lock_guard<std::mutex> lock(gPixelOwnersLock);
    PixelOwners()[bitmap] = std::move(owner);
}

// The header is unloaded before the owner is dropped, so the pixel memory outlives every use the
// bitmap could make of it. Erasing the entry keeps a later bitmap at the same address from finding
// a stale owner.
void BitmapDeleter::operator()(FIBITMAP* bitmap) const {
    ::FreeImage_Unload(bitmap);
    // Declared before the lock guard, so it is destroyed after the mutex is unlocked; an owner's
    // destructor that takes this lock again does not deadlock.
    std::shared_ptr<void> owner;  // released outside the lock
    const std::lock_guard<std::mutex> lock(gPixelOwnersLock);
    const auto found = PixelOwners().find(bitmap);
    if (found == PixelOwners().end()) return;
    owner = std::move(found->second);
    PixelOwners().erase(found);
}

void MemoryDeleter::operator()(FIMEMORY* stream) const {
    ::FreeImage_CloseMemory(stream);
}

namespace {

// Keys of the facts a bitmap carries from its file, in the custom model so
// that the library's writers never store them.
constexpr const char* kKeyOriginalBpp = "PimoOriginalBPP";
constexpr const char* kKeyOriginalHasAlpha = "PimoOriginalHasAlpha";
constexpr const char* kKeyJpegQuality = "PimoJPEGQuality";
// Set only for formats where DeclaresAlpha holds; FreeImage_IsTransparent reads it to treat an
// all-zero alpha channel as real transparency.
constexpr const char* kKeyAlphaDeclared = "PimoAlphaDeclared";
constexpr const char* kKeyBitsPerChannel = "PimoOriginalBitsPerChannel";

// Stores one 4-byte FIDT_LONG. A failed attach is not reported, so the value then reads back as 0.
void SetCustomLong(FIBITMAP* bitmap, const char* key, std::uint32_t value) {
    SetMetadataTag(bitmap, FIMD_CUSTOM, key, FIDT_LONG, 1, sizeof value, &value);
}

// Gives 0 for a null bitmap, a missing tag, or a tag of another type or length, so 0 means "not
// recorded" to callers.
std::uint32_t GetCustomLong(FIBITMAP* bitmap, const char* key) {
    FITAG* tag = nullptr;
    if (!bitmap || !::FreeImage_GetMetadata(FIMD_CUSTOM, bitmap, key, &tag) || !tag) return 0;
    if (::FreeImage_GetTagType(tag) != FIDT_LONG || ::FreeImage_GetTagLength(tag) != 4) return 0;
    std::uint32_t value = 0;
    std::memcpy(&value, ::FreeImage_GetTagValue(tag), sizeof value);
    return value;
}

// ---- progress and output messages, per thread ----

thread_local ProgressCallback tProgress;
thread_local OutputMessageHandler tOutputHandler;

// The library has one global message procedure; this forwards each message to the calling thread's
// handler, with the format in the system's numbering and a null message as an empty string.
void DispatchOutputMessage(FREE_IMAGE_FORMAT format, const char* message) {
    if (tOutputHandler) tOutputHandler(FromLibraryFormat(format), message ? message : "");
}

// Loads with the library's own decoder through our IO, reporting progress as
// the decoder reads the bytes.
FIBITMAP* LoadWithLibrary(FREE_IMAGE_FORMAT format, std::span<const std::uint8_t> bytes,
                          int flags) {
    // The reader lives on this stack frame, which outlasts the whole decode below. Its progress
    // goes through ReportProgress, which clamps it and uses this thread's callback.
    ByteReader reader(bytes, [](int value) { ReportProgress(value); });
    FreeImageIO io = ByteReader::Io();
    // A decoder that does not catch what the reader throws at the end of the
    // data, or the library's own allocation failure, fails this load only.
    try {
        // The handle is the reader's address; ByteReader's static Read, Seek and Tell cast it back
        // to reach its position and bytes.
        return ::FreeImage_LoadFromHandle(format, &io, static_cast<fi_handle>(&reader), flags);
    } catch (const char* text) {
        ::FreeImage_OutputMessageProc(format, "%s", text);
    } catch (const std::bad_alloc&) {
        ::FreeImage_OutputMessageProc(format, "%s", "not enough memory to decode this file");
    }
    // Reached only after a caught exception; the message has already gone through the output
    // procedure to this thread's handler.
    return nullptr;
}

// Refuses, before anything is allocated, a file whose header declares a size
// that does not fit the decode budget or that its bytes could not hold, and a
// file that a reader of the library would write outside its buffers with.
// The header is read by us: the library's header-only load still allocates
// the whole image for some formats (progressive JPEG). Checked here, where
// the decoder process and a decode in this process both pass.
bool RefusedBeforeDecoding(FREE_IMAGE_FORMAT format, std::span<const std::uint8_t> bytes) {
    // The checks run in order and the first refusal wins: declared size against the budget,
    // declared size against the byte count, then the unsafe-reader check. A header that cannot be
    // read leaves only the last check.
    std::optional<std::string> refusal;
    if (const std::optional<DeclaredSize> size = ReadDeclaredSize(format, bytes)) {
        refusal = RefusalForDeclaredSize(*size, CurrentDecodeBudget());
        if (!refusal) refusal = RefusalForImplausibleSize(*size, bytes.size());
    }
    if (!refusal) refusal = RefusalForUnsafeReader(format, bytes);
    if (!refusal) return false;
    ::FreeImage_OutputMessageProc(format, "%s", refusal->c_str());
    return true;
}

// Bits per pixel that the file itself stores, where the library's decoder
// widens it (a 4-bit PNG with transparency decodes to 8 bits).
unsigned StoredBitsPerPixel(FREE_IMAGE_FORMAT format, std::span<const std::uint8_t> bytes,
                            FIBITMAP* bitmap) {
    // PNG's IHDR sits at offset 12, with bit depth at byte 24 and colour type at byte 25, so 26
    // bytes are needed. The table gives channels per colour type; types 1 and 5 are undefined and
    // give 0. Example: type 3 with depth 4 gives 4 bits, type 6 with depth 16 gives 64. Other
    // formats or types fall back to the decoded depth.
    if (format == FIF_PNG && bytes.size() >= 26 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
        const unsigned depth = bytes[24];
        const unsigned channels[7] = {1, 0, 3, 1, 2, 0, 4};
        const unsigned colorType = bytes[25];
        if (colorType < 7 && channels[colorType] != 0) return depth * channels[colorType];
    }
    return ::FreeImage_GetBPP(bitmap);
}

// Indices at or beyond the table's length count as opaque. A table with translucent entries that
// no pixel uses gives false, which costs a scan of every pixel.
bool HasUsedTransparentIndex(FIBITMAP* bitmap) {
    const unsigned count = ::FreeImage_GetTransparencyCount(bitmap);
    const BYTE* table = ::FreeImage_GetTransparencyTable(bitmap);
    if (!table || count == 0) return false;
    const unsigned width = ::FreeImage_GetWidth(bitmap), height = ::FreeImage_GetHeight(bitmap);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            BYTE index = 0;
            ::FreeImage_GetPixelIndex(bitmap, x, y, &index);
            if (index < count && table[index] < 255) return true;
        }
    }
    return false;
}

// An alpha channel is in real use when some pixel is not fully opaque and,
// unless the file declared its alpha (`declared`), not every pixel is zero
// (an all-zero channel is then an unused fourth byte).
template <typename Pixel, typename Alpha>
bool AlphaInUse(FIBITMAP* bitmap, Alpha opaque, Alpha Pixel::*alpha, bool declared = false) {
    // With `declared`, anyNonZero starts true, so one translucent pixel is enough. Example: a
    // 32-bit file whose alpha is 0 everywhere makes anyTranslucent true at the first pixel while
    // anyNonZero stays false, so the result is false. The scan stops as soon as both hold.
    bool anyTranslucent = false, anyNonZero = declared;
    const unsigned width = ::FreeImage_GetWidth(bitmap), height = ::FreeImage_GetHeight(bitmap);
    for (unsigned y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const Pixel*>(::FreeImage_GetScanLine(bitmap, y));
        for (unsigned x = 0; x < width; ++x) {
            const Alpha a = row[x].*alpha;
            anyTranslucent |= a != opaque;
            anyNonZero |= a != 0;
            if (anyTranslucent && anyNonZero) return true;
        }
    }
    return false;
}

// The fourth byte of each 32-bit pixel is read as its alpha, with 255 as opaque.
bool Alpha32InUse(FIBITMAP* bitmap, bool declared) {
    return AlphaInUse<RGBQUAD, BYTE>(bitmap, 255, &RGBQUAD::rgbReserved, declared);
}

// Bits of each sample of an image of `type`; palettes and 8-bit samples are 8.
unsigned BitsPerChannel(FREE_IMAGE_TYPE type) {
    // Recorded by RecordOriginalFacts. FIT_BITMAP at any depth and any type not listed fall to 8.
    switch (type) {
        case FIT_UINT16:
        case FIT_INT16:
        case FIT_RGB16:
        case FIT_RGBA16:
            return 16;
        case FIT_UINT32:
        case FIT_INT32:
        case FIT_FLOAT:
        case FIT_RGBF:
        case FIT_RGBAF:
            return 32;
        case FIT_DOUBLE:
        case FIT_COMPLEX:
            return 64;
        default:
            return 8;
    }
}

// Formats whose alpha channel is part of the image's own definition: a
// channel that is zero everywhere is a picture that is transparent
// everywhere, not a writer's unused fourth byte.
bool DeclaresAlpha(FREE_IMAGE_FORMAT fif) {
    // Used at load to set kKeyAlphaDeclared on the bitmap.
    return fif == FIF_PNG || fif == FIF_WEBP;
}

}  // namespace

// call_once installs the global procedure a single time even when several threads enter at once;
// every entry point that can make the library speak calls this first.
void InstallLibraryCallbacks() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::FreeImage_SetOutputMessage(DispatchOutputMessage);
        RouteCodecWarnings();
    });
}

// ---- format identifiers ----

int ToLibraryFormat(int systemFormat) {
    // System identifiers map to library formats. The system value equal to FIF_PNG stands for JNG
    // and the one equal to FIF_GIF for MNG; FromLibraryFormat undoes each case, and any other
    // value passes through both unchanged, so an unknown negative value stays negative for
    // callers' `< 0` tests.
    switch (systemFormat) {
        case kFormatJpeg:
            return FIF_JPEG;
        case kFormatPng:
            return FIF_PNG;
        case kFormatGif:
            return FIF_GIF;
        case kFormatPastedBitmap:
            return FIF_BMP;
        case kFormatIcon:
            return FIF_ICO;
        // The two library formats whose numbers the system's identifiers took
        // move to the numbers the moved formats left free.
        case FIF_PNG:
            return FIF_JNG;
        case FIF_GIF:
            return FIF_MNG;
        default:
            return systemFormat;
    }
}

int FromLibraryFormat(int libraryFormat) {
    switch (libraryFormat) {
        case FIF_JPEG:
            return kFormatJpeg;
        case FIF_PNG:
            return kFormatPng;
        case FIF_GIF:
            return kFormatGif;
        case FIF_BMP:
            return kFormatPastedBitmap;
        case FIF_ICO:
            return kFormatIcon;
        case FIF_JNG:
            return FIF_PNG;
        case FIF_MNG:
            return FIF_GIF;
        default:
            return libraryFormat;
    }
}

// An empty, growable stream that MemoryStream closes through MemoryDeleter.
MemoryStream OpenMemoryStream() {
    return MemoryStream(::FreeImage_OpenMemory(nullptr, 0));
}

// Borrows the stream's own buffer rather than copying it, unlike StreamBytes below. Any failure
// gives an empty span.
std::span<const std::uint8_t> StreamView(FIMEMORY* stream) {
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!stream || !::FreeImage_AcquireMemory(stream, &data, &size) || !data) return {};
    return {data, size};
}

std::vector<std::uint8_t> StreamBytes(FIMEMORY* stream) {
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!stream || !::FreeImage_AcquireMemory(stream, &data, &size) || !data) return {};
    return {data, data + size};
}

// ---- formats ----

int FreeImage_GetFileType(const std::string& path) {
    // A file that will not open is kFormatUnknown; otherwise detection reads the file's first
    // bytes through FileReader.
    InstallLibraryCallbacks();
    FileReader reader(path);
    if (!reader.isOpen()) return kFormatUnknown;
    FreeImageIO io = FileReader::Io();
    return FromLibraryFormat(
        ::FreeImage_GetFileTypeFromHandle(&io, static_cast<fi_handle>(&reader), 0));
}

// Judged from the name's extension alone; the file is not read.
int FreeImage_GetFIFFromFilename(const std::string& path) {
    return FromLibraryFormat(::FreeImage_GetFIFFromFilename(path.c_str()));
}

int FreeImage_GetFileTypeFromMemory(std::span<const std::uint8_t> bytes) {
    InstallLibraryCallbacks();
    // No progress callback, so detection reports no progress.
    ByteReader reader(bytes, nullptr);
    FreeImageIO io = ByteReader::Io();
    return FromLibraryFormat(
        ::FreeImage_GetFileTypeFromHandle(&io, static_cast<fi_handle>(&reader), 0));
}

bool FreeImage_FIFSupportsReading(int format) {
    const int library = ToLibraryFormat(format);
    // The negative check comes before the cast, so unknown formats are simply unsupported.
    return library >= 0 && ::FreeImage_FIFSupportsReading(static_cast<FREE_IMAGE_FORMAT>(library));
}

std::string FreeImage_GetFormatFromFIF(int format) {
    const char* name =
        ::FreeImage_GetFormatFromFIF(static_cast<FREE_IMAGE_FORMAT>(ToLibraryFormat(format)));
    return name ? name : "Unknown Format";
}

// The library's own version string followed by the tag in parentheses.
std::string FreeImage_GetVersion() {
    return std::string(::FreeImage_GetVersion()) + " (" + std::string(kLibraryVersionTag) + ")";
}

// ---- loading ----

FIBITMAP* FreeImage_LoadFromBytes(int format, std::span<const std::uint8_t> bytes, int flags) {
    InstallLibraryCallbacks();
    const int libraryFormat = ToLibraryFormat(format);
    if (libraryFormat < 0 || bytes.empty()) return nullptr;
    const auto fif = static_cast<FREE_IMAGE_FORMAT>(libraryFormat);
    // kJpegLoadDetectQuality is this layer's flag and is stripped before any decoder sees it.
    // Example: JPEG with JPEG_EXIFROTATE and the detect flag gives the library neither flag, gives
    // the repair EXIFROTATE, and estimates the quality. Non-JPEG flags pass unchanged.
    const bool detectQuality = fif == FIF_JPEG && (flags & kJpegLoadDetectQuality);
    const int repairFlags = fif == FIF_JPEG ? flags & ~kJpegLoadDetectQuality : flags;
    // The EXIF turn is the repair's, from our own reading of the orientation.
    const int libraryFlags = fif == FIF_JPEG ? repairFlags & ~JPEG_EXIFROTATE : flags;

    ReportProgress(0);
    // A refused load still reports 10000, so a progress display always completes.
    if (RefusedBeforeDecoding(fif, bytes)) {
        ReportProgress(10000);
        return nullptr;
    }
    // The special decoders go first; the library decodes only when they return nothing. The repair
    // step runs even on a null result.
    FIBITMAP* bitmap = DecodeWhereLibraryFails(fif, bytes, libraryFlags);
    if (!bitmap) bitmap = LoadWithLibrary(fif, bytes, libraryFlags);
    bitmap = RepairDecodedBitmap(fif, bytes, repairFlags, bitmap);
    if (bitmap) {
        // RecordOriginalFacts writes the decoded depth; the next line must follow it, to replace
        // that with the depth the file stores.
        RecordOriginalFacts(bitmap, detectQuality ? EstimateJpegQuality(bytes) : 0);
        SetCustomLong(bitmap, kKeyOriginalBpp, StoredBitsPerPixel(fif, bytes, bitmap));
        if (DeclaresAlpha(fif)) SetCustomLong(bitmap, kKeyAlphaDeclared, 1);
    }
    ReportProgress(10000);
    return bitmap;
}

FIBITMAP* FreeImage_Load(int format, const std::string& path, int flags) {
    // A file that cannot be opened fails here with no fallback. An isolated decode that returns a
    // value, even null, is final; only an empty optional falls through to reading the whole file.
    if (ToLibraryFormat(format) < 0) return nullptr;
#ifndef _WIN32
    // Decoded in a process of its own, the file goes there without a copy
    // in this process's memory.
    if (const DecodeBudget budget = CurrentDecodeBudget(); budget.isolated) {
        // Not waiting for a pipe's writer: only a regular file is read this way.
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (file < 0) return nullptr;
        const std::optional<FIBITMAP*> decoded = DecodeFileIsolated(format, file, flags, budget);
        ::close(file);
        if (decoded) return *decoded;
    }
#endif
    const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(path);
    if (!bytes) return nullptr;
    // Also the path on Windows and when the budget is not isolated.
    return FreeImage_LoadIsolated(format, *bytes, flags);
}

FIBITMAP* FreeImage_LoadIsolated(int format, std::span<const std::uint8_t> bytes, int flags) {
    if (ToLibraryFormat(format) < 0 || bytes.empty()) return nullptr;
    return DecodeIsolated(format, bytes, flags, CurrentDecodeBudget());
}

FIBITMAP* FreeImage_LoadFromMemory(int format, FIMEMORY* stream, int flags) {
    BYTE* data = nullptr;
    DWORD size = 0;
    // The stream's buffer is decoded in place, not copied; the seek only resets the stream's
    // position for later readers.
    if (!stream || !::FreeImage_AcquireMemory(stream, &data, &size) || !data) return nullptr;
    // Always decode from the start, whatever the stream's position.
    ::FreeImage_SeekMemory(stream, 0, SEEK_SET);
    return FreeImage_LoadFromBytes(format, std::span<const std::uint8_t>(data, size), flags);
}

FIBITMAP* FreeImage_LoadFromBuffer(int format, const std::uint8_t* data, int flags,
                                   std::size_t limit) {
    // Only PNG is accepted. `limit` bounds the chunk scan; the decoder gets just the bytes through
    // IEND, so data after the PNG in the buffer is never passed on.
    if (!data || ToLibraryFormat(format) != FIF_PNG) return nullptr;
    const std::size_t length = PngLengthInBuffer(data, limit);
    if (length == 0) return nullptr;
    return FreeImage_LoadIsolated(format, std::span<const std::uint8_t>(data, length), flags);
}

// ---- saving ----

bool FreeImage_SaveToMemory(int format, FIBITMAP* bitmap, FIMEMORY* stream, int flags) {
    InstallLibraryCallbacks();
    const int libraryFormat = ToLibraryFormat(format);
    if (!bitmap || !stream || libraryFormat < 0) return false;
    const auto fif = static_cast<FREE_IMAGE_FORMAT>(libraryFormat);
    ReportProgress(0);
    bool ok = false;
    // Formats whose library output we finish ourselves are encoded into a
    // scratch stream first.
    const auto finished = [&](auto finish) {
        MemoryStream plain = OpenMemoryStream();
        if (!::FreeImage_SaveToMemory(fif, bitmap, plain.get(), flags & ~kPngSaveExtendedEffort))
            return false;
        const std::vector<std::uint8_t> bytes = finish(StreamBytes(plain.get()));
        return ::FreeImage_WriteMemory(bytes.data(), 1, static_cast<unsigned>(bytes.size()),
                                       stream) == bytes.size();
    };
    if (fif == FIF_PNG && (flags & kPngSaveExtendedEffort)) {
        // Every GIF save takes this finishing step; PNG does only when extended effort is asked
        // for.
        ok = finished(
            [&](const std::vector<std::uint8_t>& png) { return RecompressPng(png, flags & 0x0F); });
    } else if (fif == FIF_GIF) {
        ok = finished(
            [](const std::vector<std::uint8_t>& gif) { return WithoutStillAnimationBlock(gif); });
    } else if (fif == FIF_JPEG) {
        // Any outcome other than Written or NotHandled fails without trying the library. The
        // library never sees kJpegSaveReleaseRows.
        const JpegEncodeOutcome outcome = EncodeJpegFromRows(bitmap, stream, flags);
        ok = outcome == JpegEncodeOutcome::Written ||
             (outcome == JpegEncodeOutcome::NotHandled &&
              ::FreeImage_SaveToMemory(fif, bitmap, stream, flags & ~kJpegSaveReleaseRows));
    } else {
        ok = ::FreeImage_SaveToMemory(fif, bitmap, stream, flags);
    }
    ReportProgress(10000);
    return ok;
}

bool FreeImage_Save(int format, FIBITMAP* bitmap, const std::string& path, int flags) {
    // The whole file is encoded in memory first, so the target is replaced only after a successful
    // encode; an empty result from the writer counts as success.
    MemoryStream stream = OpenMemoryStream();
    if (!FreeImage_SaveToMemory(format, bitmap, stream.get(), flags)) return false;
    return platform::ReplaceFileVerified(path, StreamBytes(stream.get())).empty();
}

// ---- carried data ----

int FreeImage_GetJPEGQuality(FIBITMAP* bitmap) {
    // 0 when no quality was estimated or the bitmap has no such tag; stored values are clamped to
    // 0..100.
    return static_cast<int>(GetCustomLong(bitmap, kKeyJpegQuality));
}

unsigned FreeImage_GetOriginalBPP(FIBITMAP* bitmap) {
    return GetCustomLong(bitmap, kKeyOriginalBpp);
}

bool FreeImage_OriginalHasAlpha(FIBITMAP* bitmap) {
    return GetCustomLong(bitmap, kKeyOriginalHasAlpha) != 0;
}

unsigned FreeImage_GetOriginalBitsPerChannel(FIBITMAP* bitmap) {
    const unsigned bits = GetCustomLong(bitmap, kKeyBitsPerChannel);
    // An unrecorded value reads as 8, the same as an 8-bit image.
    return bits == 0 ? 8 : bits;
}

bool SetMetadataTag(FIBITMAP* bitmap, FREE_IMAGE_MDMODEL model, const char* key,
                    FREE_IMAGE_MDTYPE type, DWORD count, DWORD length, const void* value) {
    // The tag is deleted right after attaching, so the bitmap keeps its own copy. False when the
    // tag cannot be made or attached.
    FITAG* tag = ::FreeImage_CreateTag();
    if (!tag) return false;
    ::FreeImage_SetTagKey(tag, key);
    ::FreeImage_SetTagType(tag, type);
    ::FreeImage_SetTagCount(tag, count);
    ::FreeImage_SetTagLength(tag, length);
    ::FreeImage_SetTagValue(tag, value);
    const bool attached = ::FreeImage_SetMetadata(model, bitmap, key, tag);
    ::FreeImage_DeleteTag(tag);
    return attached;
}

void RecordOriginalFacts(FIBITMAP* bitmap, int jpegQuality) {
    if (!bitmap) return;
    const FREE_IMAGE_TYPE type = ::FreeImage_GetImageType(bitmap);
    // RGBA16 and RGBAF always count as having alpha; a 32-bit standard bitmap counts only when the
    // library marks it transparent.
    const bool hasAlphaChannel = type == FIT_RGBA16 || type == FIT_RGBAF ||
                                 (type == FIT_BITMAP && ::FreeImage_GetBPP(bitmap) == 32 &&
                                  ::FreeImage_IsTransparent(bitmap));
    SetCustomLong(bitmap, kKeyOriginalBpp, ::FreeImage_GetBPP(bitmap));
    SetCustomLong(bitmap, kKeyOriginalHasAlpha, hasAlphaChannel ? 1 : 0);
    SetCustomLong(bitmap, kKeyBitsPerChannel, BitsPerChannel(type));
    SetCustomLong(bitmap, kKeyJpegQuality,
                  static_cast<std::uint32_t>(std::clamp(jpegQuality, 0, 100)));
}

// Changes only the alpha fact, leaving the other recorded values alone.
void RecordOriginalAlpha(FIBITMAP* bitmap, bool hasAlpha) {
    if (bitmap) SetCustomLong(bitmap, kKeyOriginalHasAlpha, hasAlpha ? 1 : 0);
}

void CarryBitmapData(FIBITMAP* from, FIBITMAP* to) {
    if (!from || !to || from == to) return;
    ::FreeImage_CloneMetadata(to, from);
    const FIICCPROFILE* profile = ::FreeImage_GetICCProfile(from);
    const FIICCPROFILE* existing = ::FreeImage_GetICCProfile(to);
    if (profile && profile->data && profile->size > 0 && (!existing || existing->size == 0)) {
        ::FreeImage_CreateICCProfile(to, profile->data, profile->size);
    }
}

// ---- conversions ----

namespace {
// Returns `to` even when null, which CarryBitmapData ignores.
FIBITMAP* Carried(FIBITMAP* from, FIBITMAP* to) {
    CarryBitmapData(from, to);
    return to;
}
}  // namespace

FIBITMAP* FreeImage_Clone(FIBITMAP* b) {
    return b ? Carried(b, ::FreeImage_Clone(b)) : nullptr;
}
// The view wraps the source's pixels without copying them: writes through either change both, and
// the source must stay alive while the view is used. Only 24- and 32-bit standard bitmaps qualify;
// everything else gives null.
FIBITMAP* FreeImage_SharedPixelsView(FIBITMAP* b) {
    if (!b || !::FreeImage_HasPixels(b) || ::FreeImage_GetImageType(b) != FIT_BITMAP)
        return nullptr;
    const unsigned bpp = ::FreeImage_GetBPP(b);
    if (bpp != 24 && bpp != 32) return nullptr;
    // Bottom-up, as the library keeps its own rows: the view's rows are the
    // source's rows in the same order.
    FIBITMAP* view = ::FreeImage_ConvertFromRawBitsEx(
        FALSE, ::FreeImage_GetBits(b), FIT_BITMAP, static_cast<int>(::FreeImage_GetWidth(b)),
        static_cast<int>(::FreeImage_GetHeight(b)), static_cast<int>(::FreeImage_GetPitch(b)), bpp,
        ::FreeImage_GetRedMask(b), ::FreeImage_GetGreenMask(b), ::FreeImage_GetBlueMask(b), FALSE);
    if (!view) return nullptr;
    ::FreeImage_SetDotsPerMeterX(view, ::FreeImage_GetDotsPerMeterX(b));
    ::FreeImage_SetDotsPerMeterY(view, ::FreeImage_GetDotsPerMeterY(b));
    ::FreeImage_SetTransparent(view, ::FreeImage_IsTransparent(b));
    RGBQUAD background{};
    if (::FreeImage_GetBackgroundColor(b, &background))
        ::FreeImage_SetBackgroundColor(view, &background);
    const FIICCPROFILE* profile = ::FreeImage_GetICCProfile(b);
    if (profile && profile->data && profile->size > 0) {
        // The copy's flags are set from the source profile's flags as well.
        FIICCPROFILE* own = ::FreeImage_CreateICCProfile(view, profile->data, profile->size);
        if (own) own->flags = profile->flags;
    }
    ::FreeImage_CloneMetadata(view, b);
    if (FIBITMAP* thumbnail = ::FreeImage_GetThumbnail(b))
        ::FreeImage_SetThumbnail(view, thumbnail);
    return view;
}

// Each wrapper gives null for null input and carries metadata and profile onto the result.
FIBITMAP* FreeImage_ConvertTo24Bits(FIBITMAP* b) {
    return b ? Carried(b, ::FreeImage_ConvertTo24Bits(b)) : nullptr;
}
FIBITMAP* FreeImage_ConvertTo32Bits(FIBITMAP* b) {
    return b ? Carried(b, ::FreeImage_ConvertTo32Bits(b)) : nullptr;
}
FIBITMAP* FreeImage_ConvertToGreyscale(FIBITMAP* b) {
    return b ? Carried(b, ::FreeImage_ConvertToGreyscale(b)) : nullptr;
}
FIBITMAP* FreeImage_ConvertToStandardType(FIBITMAP* b, bool scaleLinear) {
    return b ? Carried(b, ::FreeImage_ConvertToStandardType(b, scaleLinear)) : nullptr;
}
FIBITMAP* FreeImage_GetComplexChannel(FIBITMAP* b, FREE_IMAGE_COLOR_CHANNEL channel) {
    return b ? Carried(b, ::FreeImage_GetComplexChannel(b, channel)) : nullptr;
}
FIBITMAP* FreeImage_ToneMapping(FIBITMAP* b, FREE_IMAGE_TMO tmo, double first, double second) {
    if (!b) return nullptr;
    // Only the start and end are reported around this call.
    ReportProgress(0);
    FIBITMAP* result = Carried(b, ::FreeImage_ToneMapping(b, tmo, first, second));
    ReportProgress(10000);
    return result;
}
FIBITMAP* FreeImage_ColorQuantizeEx(FIBITMAP* b, FREE_IMAGE_QUANTIZE method, int colors) {
    if (!b) return nullptr;
    ReportProgress(0);
    // No reserved palette entries are passed to the library.
    FIBITMAP* result = Carried(b, ::FreeImage_ColorQuantizeEx(b, method, colors, 0, nullptr));
    ReportProgress(10000);
    return result;
}
FIBITMAP* FreeImage_Dither(FIBITMAP* b, FREE_IMAGE_DITHER algorithm) {
    return b ? Carried(b, ::FreeImage_Dither(b, algorithm)) : nullptr;
}
FIBITMAP* FreeImage_Composite(FIBITMAP* b, RGBQUAD background) {
    // FALSE makes the library blend over the given background instead of one stored in the file.
    return b ? Carried(b, ::FreeImage_Composite(b, FALSE, &background, nullptr)) : nullptr;
}
FIBITMAP* FreeImage_Rescale(FIBITMAP* b, int width, int height, FREE_IMAGE_FILTER filter) {
    if (!b) return nullptr;
    ReportProgress(0);
    FIBITMAP* result = Carried(b, ::FreeImage_Rescale(b, width, height, filter));
    ReportProgress(10000);
    return result;
}
FIBITMAP* FreeImage_Rotate(FIBITMAP* b, double angle) {
    // A null fill colour is passed, so the library's default fills uncovered corners.
    return b ? Carried(b, ::FreeImage_Rotate(b, angle, nullptr)) : nullptr;
}

// Only 24- and 32-bit standard bitmaps change; other bitmaps are left as they are and give false.
// Alpha is untouched.
bool FreeImage_ConvertToGreyscaleInPlace(FIBITMAP* bitmap) {
    if (!bitmap || ::FreeImage_GetImageType(bitmap) != FIT_BITMAP) return false;
    const unsigned bpp = ::FreeImage_GetBPP(bitmap);
    if (bpp != 24 && bpp != 32) return false;
    const unsigned step = bpp / 8;
    const unsigned width = ::FreeImage_GetWidth(bitmap), height = ::FreeImage_GetHeight(bitmap);
    for (unsigned y = 0; y < height; ++y) {
        BYTE* pixel = ::FreeImage_GetScanLine(bitmap, y);
        for (unsigned x = 0; x < width; ++x, pixel += step) {
            // The weights of the library's own greyscale conversion (Rec. 709),
            // so both greyscale paths give the same grey values.
            const double grey = 0.2126 * pixel[FI_RGBA_RED] + 0.7152 * pixel[FI_RGBA_GREEN] +
                                0.0722 * pixel[FI_RGBA_BLUE];
            const BYTE value = static_cast<BYTE>(std::min(255.0, grey + 0.5));
            pixel[FI_RGBA_RED] = pixel[FI_RGBA_GREEN] = pixel[FI_RGBA_BLUE] = value;
        }
    }
    return true;
}

bool FreeImage_IsTransparent(FIBITMAP* bitmap, int mode) {
    // Mode 0 trusts the library's flag; any other mode also checks the pixels, but only when that
    // flag is set.
    if (!bitmap || !::FreeImage_IsTransparent(bitmap)) return false;
    if (mode == 0) return true;
    const FREE_IMAGE_TYPE type = ::FreeImage_GetImageType(bitmap);
    if (type == FIT_RGBA16) return AlphaInUse<FIRGBA16, WORD>(bitmap, 0xFFFF, &FIRGBA16::alpha);
    if (type == FIT_RGBAF) return AlphaInUse<FIRGBAF, float>(bitmap, 1.0f, &FIRGBAF::alpha);
    // Other non-bitmap types, and standard bitmaps of other depths, count as transparent on the
    // flag alone.
    if (type != FIT_BITMAP) return true;
    const unsigned bpp = ::FreeImage_GetBPP(bitmap);
    if (bpp == 32) return Alpha32InUse(bitmap, GetCustomLong(bitmap, kKeyAlphaDeclared) != 0);
    if (bpp <= 8) return HasUsedTransparentIndex(bitmap);
    return true;
}

// ---- callbacks ----

void FreeImage_SetProgress(ProgressCallback callback) {
    // Applies to the calling thread only; an empty callback turns reporting off.
    tProgress = std::move(callback);
}

void ReportProgress(int value) {
    // Values are clamped to 0..10000 before the callback sees them.
    if (tProgress) tProgress(std::clamp(value, 0, 10000));
}

OutputMessageHandler FreeImage_SetOutputMessage(OutputMessageHandler handler) {
    InstallLibraryCallbacks();
    // The previous handler is returned, so a caller can restore it when done.
    OutputMessageHandler previous = std::move(tOutputHandler);
    tOutputHandler = std::move(handler);
    return previous;
}

}  // namespace pimo::imagelib
