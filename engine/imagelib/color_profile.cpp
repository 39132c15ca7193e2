#include "engine/imagelib/color_profile.h"

#include <FreeImage.h>
#include <lcms2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace pimo::imagelib {

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// The bitmap's RGB profile, opened; none for any other kind.
Profile RgbProfileOf(FIBITMAP* bitmap) {
    if (!bitmap) return nullptr;
    const FIICCPROFILE* icc = ::FreeImage_GetICCProfile(bitmap);
    if (!icc || !icc->data || icc->size <= 0) return nullptr;
    Profile profile(cmsOpenProfileFromMem(icc->data, static_cast<cmsUInt32Number>(icc->size)));
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData) return nullptr;
    return profile;
}

// From `profile` to sRGB for pixels of `format` (an lcms2 TYPE_ value).
// Relative colorimetric, as viewers render images; no cache, so that one
// transform may serve several threads.
Transform ToSrgb(void* profile, cmsUInt32Number format) {
    const Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb) return nullptr;
    cmsUInt32Number flags = cmsFLAGS_NOCACHE;
    if (T_EXTRA(format) != 0) flags |= cmsFLAGS_COPY_ALPHA;
    return Transform(cmsCreateTransform(profile, format, srgb.get(), format,
                                        INTENT_RELATIVE_COLORIMETRIC, flags));
}

// Whether the transform moves any channel of a grid of test colours (the
// corners and inner points of the cube, 6 steps a side) by more than one.
bool MovesColours(void* transform) {
    constexpr int kSteps = 6;
    std::vector<std::uint8_t> in, out;
    for (int r = 0; r < kSteps; ++r) {
        for (int g = 0; g < kSteps; ++g) {
            for (int b = 0; b < kSteps; ++b) {
                in.push_back(static_cast<std::uint8_t>(b * 255 / (kSteps - 1)));
                in.push_back(static_cast<std::uint8_t>(g * 255 / (kSteps - 1)));
                in.push_back(static_cast<std::uint8_t>(r * 255 / (kSteps - 1)));
            }
        }
    }
    out.resize(in.size());
    cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 3));
    for (std::size_t i = 0; i < in.size(); ++i)
        if (std::abs(int{in[i]} - int{out[i]}) > 1) return true;
    return false;
}

void ConvertPalette(FIBITMAP* bitmap, void* transform) {
    RGBQUAD* palette = ::FreeImage_GetPalette(bitmap);
    const unsigned entries = ::FreeImage_GetColorsUsed(bitmap);
    if (!palette || entries == 0) return;
    // RGBQUAD is blue, green, red and a reserved byte: TYPE_BGRA_8's layout,
    // the reserved byte carried as it is.
    cmsDoTransform(transform, palette, palette, entries);
}

void ConvertRows(FIBITMAP* bitmap, void* transform) {
    const unsigned width = ::FreeImage_GetWidth(bitmap), height = ::FreeImage_GetHeight(bitmap);
    for (unsigned y = 0; y < height; ++y) {
        BYTE* row = ::FreeImage_GetScanLine(bitmap, static_cast<int>(y));
        cmsDoTransform(transform, row, row, width);
    }
}

// The pixel layout of a bitmap whose colours can be converted in place.
std::optional<cmsUInt32Number> PixelFormatOf(FIBITMAP* bitmap) {
    if (::FreeImage_GetImageType(bitmap) != FIT_BITMAP || !::FreeImage_HasPixels(bitmap))
        return std::nullopt;
    switch (::FreeImage_GetBPP(bitmap)) {
        case 24:
            return TYPE_BGR_8;
        case 32:
            return TYPE_BGRA_8;
        case 1:
        case 4:
        case 8:
            // The palette's entries; a grey bitmap has a palette too.
            if (::FreeImage_GetColorType(bitmap) == FIC_MINISBLACK ||
                ::FreeImage_GetColorType(bitmap) == FIC_MINISWHITE ||
                ::FreeImage_GetColorType(bitmap) == FIC_PALETTE)
                return TYPE_BGRA_8;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool HasNonSrgbProfile(FIBITMAP* bitmap) {
    const Profile profile = RgbProfileOf(bitmap);
    if (!profile) return false;
    const Transform transform = ToSrgb(profile.get(), TYPE_BGR_8);
    return transform && MovesColours(transform.get());
}

bool ConvertProfileToSrgb(FIBITMAP* bitmap) {
    const Profile profile = RgbProfileOf(bitmap);
    if (!profile) return false;
    const std::optional<cmsUInt32Number> format = PixelFormatOf(bitmap);
    if (!format) return false;
    {
        const Transform probe = ToSrgb(profile.get(), TYPE_BGR_8);
        if (!probe || !MovesColours(probe.get())) return false;
    }
    const Transform transform = ToSrgb(profile.get(), *format);
    if (!transform) return false;
    if (::FreeImage_GetBPP(bitmap) <= 8) {
        ConvertPalette(bitmap, transform.get());
    } else {
        ConvertRows(bitmap, transform.get());
    }
    ::FreeImage_DestroyICCProfile(bitmap);
    return true;
}

}  // namespace pimo::imagelib
