#include "engine/imagelib/jpeg_exif.h"

#include <cstring>
#include <vector>

#include "engine/imagelib/freeimage_ext.h"
#include "engine/imagelib/jpeg_markers.h"

namespace pimo::imagelib {

namespace {

// The library's key of the raw EXIF block in FIMD_EXIF_RAW.
constexpr const char* kExifRawKey = "ExifRaw";
constexpr WORD kOrientationTag = 0x0112;

// Sets the Orientation of the EXIF main model to one SHORT `value`, where
// the pipeline and the JPEG writer's tag list read it.
bool SetMainOrientation(FIBITMAP* bitmap, WORD value) {
    FITAG* tag = ::FreeImage_CreateTag();
    if (!tag) return false;
    ::FreeImage_SetTagKey(tag, "Orientation");
    ::FreeImage_SetTagID(tag, kOrientationTag);
    ::FreeImage_SetTagType(tag, FIDT_SHORT);
    ::FreeImage_SetTagCount(tag, 1);
    ::FreeImage_SetTagLength(tag, sizeof value);
    ::FreeImage_SetTagValue(tag, &value);
    const bool set = ::FreeImage_SetMetadata(FIMD_EXIF_MAIN, bitmap, "Orientation", tag);
    ::FreeImage_DeleteTag(tag);
    return set;
}

// The raw EXIF block that the JPEG writer stores, empty when there is none.
std::span<const std::uint8_t> RawExifBlock(FIBITMAP* bitmap) {
    FITAG* raw = nullptr;
    if (!bitmap || !::FreeImage_GetMetadata(FIMD_EXIF_RAW, bitmap, kExifRawKey, &raw) || !raw ||
        !::FreeImage_GetTagValue(raw)) {
        return {};
    }
    return {static_cast<const std::uint8_t*>(::FreeImage_GetTagValue(raw)),
            ::FreeImage_GetTagLength(raw)};
}

}  // namespace

bool SetExifBlockOrientation(std::span<std::uint8_t> block, std::uint16_t value) {
    const std::optional<ExifOrientationEntry> entry = FindExifOrientation(block);
    if (!entry) return false;
    // Written in the entry's own width and byte order; a LONG's upper half is 0.
    std::uint8_t* p = block.data() + entry->valueAt;
    std::memset(p, 0, entry->valueSize);
    const std::size_t low = entry->bigEndian ? entry->valueSize - 1 : 0;
    const std::size_t high = entry->bigEndian ? entry->valueSize - 2 : 1;
    p[low] = static_cast<std::uint8_t>(value);
    p[high] = static_cast<std::uint8_t>(value >> 8);
    return true;
}

bool SetExifOrientation(FIBITMAP* bitmap, int orientation) {
    if (!bitmap || orientation < 1 || orientation > 8) return false;
    return SetMainOrientation(bitmap, static_cast<WORD>(orientation));
}

bool ResetExifOrientation(FIBITMAP* bitmap) {
    // 1 is already upright; other values are not orientations.
    if (ExifOrientation(bitmap) < 2) return false;
    SetMainOrientation(bitmap, 1);

    const std::span<const std::uint8_t> raw = RawExifBlock(bitmap);
    std::vector<std::uint8_t> block(raw.begin(), raw.end());
    if (SetExifBlockOrientation(block, 1)) {
        FITAG* rawTag = nullptr;
        ::FreeImage_GetMetadata(FIMD_EXIF_RAW, bitmap, kExifRawKey, &rawTag);
        FITAG* patched = ::FreeImage_CloneTag(rawTag);
        if (patched) {
            ::FreeImage_SetTagValue(patched, block.data());
            ::FreeImage_SetMetadata(FIMD_EXIF_RAW, bitmap, kExifRawKey, patched);
            ::FreeImage_DeleteTag(patched);
        }
    }
    return true;
}

int RawExifOrientation(FIBITMAP* bitmap) {
    const std::optional<ExifOrientationEntry> entry = FindExifOrientation(RawExifBlock(bitmap));
    return entry ? entry->orientation : 0;
}

int ExifOrientation(FIBITMAP* bitmap) {
    FITAG* tag = nullptr;
    if (!bitmap || !::FreeImage_GetMetadata(FIMD_EXIF_MAIN, bitmap, "Orientation", &tag) || !tag)
        return 1;
    // The library keeps a tag in the type the file gave it: a LONG from a
    // writer that did not keep to SHORT still says the same.
    const FREE_IMAGE_MDTYPE type = ::FreeImage_GetTagType(tag);
    const void* value = ::FreeImage_GetTagValue(tag);
    std::uint32_t orientation = 0;
    if (type == FIDT_SHORT && ::FreeImage_GetTagLength(tag) >= 2 && value) {
        WORD shortValue = 0;
        std::memcpy(&shortValue, value, sizeof shortValue);
        orientation = shortValue;
    } else if (type == FIDT_LONG && ::FreeImage_GetTagLength(tag) >= 4 && value) {
        DWORD longValue = 0;
        std::memcpy(&longValue, value, sizeof longValue);
        orientation = longValue;
    }
    return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
}

FIBITMAP* UprightBitmap(FIBITMAP* bitmap, int orientation) {
    if (!bitmap) return nullptr;
    // The library turns counter-clockwise for positive angles. Orientations
    // 5 and 7 (the two diagonal mirrors) are a quarter turn and a flip.
    double angle = 0;
    bool mirror = false, flip = false;
    switch (orientation) {
        case 2:
            mirror = true;
            break;
        case 3:
            angle = 180;
            break;
        case 4:
            flip = true;
            break;
        case 5:
            angle = 90, flip = true;
            break;
        case 6:
            angle = -90;
            break;
        case 7:
            angle = -90, flip = true;
            break;
        case 8:
            angle = 90;
            break;
        default:
            break;
    }
    Bitmap upright(angle != 0 ? imagelib::FreeImage_Rotate(bitmap, angle)
                              : imagelib::FreeImage_Clone(bitmap));
    if (!upright) return nullptr;
    if (mirror && !::FreeImage_FlipHorizontal(upright.get())) return nullptr;
    if (flip && !::FreeImage_FlipVertical(upright.get())) return nullptr;
    ResetExifOrientation(upright.get());
    return upright.release();
}

}  // namespace pimo::imagelib
