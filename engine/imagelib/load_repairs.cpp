#include "engine/imagelib/load_repairs.h"

#include "engine/imagelib/bmp_decoder.h"
#include "engine/imagelib/codec_warnings.h"
#include "engine/imagelib/jpeg_cmyk.h"
#include "engine/imagelib/jpeg_exif.h"
#include "engine/imagelib/jpeg_markers.h"
#include "engine/imagelib/jpeg_quality.h"
#include "engine/imagelib/png_chunks.h"
#include "engine/imagelib/pnm_decoder.h"

namespace pimo::imagelib {

FIBITMAP* DecodeWhereLibraryFails(FREE_IMAGE_FORMAT libraryFormat,
                                  std::span<const std::uint8_t> bytes, int libraryFlags) {
    switch (libraryFormat) {
        case FIF_BMP:
            // The library refuses every info header but the 40-byte one and
            // ignores unusual bit fields.
            return NeedsOwnBmpDecoder(bytes) ? DecodeBmp(bytes) : nullptr;
        case FIF_JPEG: {
            // A caller asking for raw CMYK or for grey gets the library's own result.
            if (libraryFlags & (JPEG_CMYK | JPEG_GREYSCALE)) return nullptr;
            const JpegHeader header = ReadJpegHeader(bytes);
            return header.components == 4 ? DecodeCmykJpeg(bytes, header, libraryFlags) : nullptr;
        }
        case FIF_PBM:
        case FIF_PBMRAW:
        case FIF_PGM:
        case FIF_PGMRAW:
        case FIF_PPM:
        case FIF_PPMRAW:
            // The library reads binary PNM a byte at a time; ours reads whole
            // rows. It names every PNM file by the first of these, so the
            // decoder goes by the file's own magic number.
            return (libraryFlags & FIF_LOAD_NOPIXELS) ? nullptr : DecodeBinaryPnm(bytes);
        default:
            return nullptr;
    }
}

FIBITMAP* RepairDecodedBitmap(FREE_IMAGE_FORMAT libraryFormat, std::span<const std::uint8_t> bytes,
                              int flags, FIBITMAP* bitmap) {
    if (!bitmap) return bitmap;
    if (libraryFormat == FIF_JPEG) {
        // The library's EXIF reader misses the orientation in layouts that
        // cameras write (an entry of a type it does not know before it, an
        // "Exif" identifier padded with 0xFF): our own reading of the file
        // decides, where the library found none or another.
        const int orientation = ReadJpegHeader(bytes).exifOrientation;
        if (orientation != 0 && orientation != ExifOrientation(bitmap))
            SetExifOrientation(bitmap, orientation);
        if (!(flags & JPEG_EXIFROTATE) || ExifOrientation(bitmap) < 2 ||
            !::FreeImage_HasPixels(bitmap)) {
            return bitmap;
        }
        // Turned as the tag asks, which then says 1; unturned, with the tag,
        // when the turn fails, so that the pipeline may still make it.
        FIBITMAP* upright = UprightBitmap(bitmap, ExifOrientation(bitmap));
        if (!upright) return bitmap;
        ::FreeImage_Unload(bitmap);
        return upright;
    }
    if (libraryFormat == FIF_PNG) {
        // Keep a profile the library found itself (a later release reads iCCP).
        const FIICCPROFILE* existing = ::FreeImage_GetICCProfile(bitmap);
        if (existing && existing->size > 0) return bitmap;
        std::vector<std::uint8_t> profile = PngIccProfile(bytes);
        if (!profile.empty()) {
            ::FreeImage_CreateICCProfile(bitmap, profile.data(), static_cast<long>(profile.size()));
        }
    }
    return bitmap;
}

int EstimateJpegQuality(std::span<const std::uint8_t> bytes) {
    const JpegHeader header = ReadJpegHeader(bytes);
    return header.isJpeg ? EstimateLibjpegQuality(header) : 0;
}

void RouteCodecWarnings() {
    RouteTiffMessages();
}

}  // namespace pimo::imagelib
