#include "engine/imagelib/exact_palette.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/imagelib/freeimage_ext.h"

namespace pimo::imagelib {

namespace {

std::uint32_t RgbAt(const BYTE* pixel) {
    return std::uint32_t{pixel[FI_RGBA_RED]} << 16 | std::uint32_t{pixel[FI_RGBA_GREEN]} << 8 |
           pixel[FI_RGBA_BLUE];
}

// A pixel's colour, with the alpha of `alpha` (a 32-bit pixel, or none) on top.
std::uint32_t ColorAt(const BYTE* pixel, const BYTE* alpha) {
    return RgbAt(pixel) | (alpha ? std::uint32_t{alpha[FI_RGBA_ALPHA]} << 24 : 0);
}

// Open addressing over at most 256 colours: a table of 1024 slots stays at
// most a quarter full, so probes are short. The previous pixel is remembered
// because neighbours are mostly equal. Keys are wider than the colours, so
// that every colour with its alpha (opaque white too) differs from kEmpty.
class SmallColorSet {
  public:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    // Slot of `color`, inserting it; -1 once more than `limit` colours were seen.
    int insert(std::uint32_t color, std::size_t limit) {
        std::uint32_t slot = (color * 2654435761u) >> 22;
        while (m_keys[slot] != kEmpty && m_keys[slot] != color) slot = (slot + 1) & (kSlots - 1);
        if (m_keys[slot] == kEmpty) {
            if (m_colors.size() == limit) return -1;
            m_keys[slot] = color;
            m_colors.push_back(color);
        }
        return static_cast<int>(slot);
    }
    const std::vector<std::uint32_t>& colors() const { return m_colors; }

  private:
    static constexpr std::uint32_t kSlots = 1024;
    std::array<std::uint64_t, kSlots> m_keys = MakeEmpty();
    std::vector<std::uint32_t> m_colors;
    static std::array<std::uint64_t, kSlots> MakeEmpty() {
        std::array<std::uint64_t, kSlots> keys;
        keys.fill(kEmpty);
        return keys;
    }
};

// The alpha row of `alphaSource` for row `y`, or none.
const BYTE* AlphaRow(FIBITMAP* alphaSource, unsigned y) {
    return alphaSource ? ::FreeImage_GetScanLine(alphaSource, y) : nullptr;
}

}  // namespace

FIBITMAP* ExactPalette(FIBITMAP* bitmap, int maxColors, FIBITMAP* alphaSource) {
    if (!bitmap || ::FreeImage_GetImageType(bitmap) != FIT_BITMAP || maxColors < 1) return nullptr;
    const unsigned bpp = ::FreeImage_GetBPP(bitmap);
    if (bpp != 24 && bpp != 32) return nullptr;
    const unsigned step = bpp / 8;
    const unsigned width = ::FreeImage_GetWidth(bitmap), height = ::FreeImage_GetHeight(bitmap);
    if (alphaSource &&
        (::FreeImage_GetImageType(alphaSource) != FIT_BITMAP ||
         ::FreeImage_GetBPP(alphaSource) != 32 || ::FreeImage_GetWidth(alphaSource) != width ||
         ::FreeImage_GetHeight(alphaSource) != height)) {
        return nullptr;
    }
    const std::size_t limit = static_cast<std::size_t>(std::min(maxColors, 256));

    // First pass: the colours, giving up as soon as there are too many.
    SmallColorSet set;
    for (unsigned y = 0; y < height; ++y) {
        const BYTE* pixel = ::FreeImage_GetScanLine(bitmap, y);
        const BYTE* alpha = AlphaRow(alphaSource, y);
        std::uint64_t previous = SmallColorSet::kEmpty;
        for (unsigned x = 0; x < width; ++x, pixel += step, alpha += alpha ? 4 : 0) {
            const std::uint32_t color = ColorAt(pixel, alpha);
            if (color != previous && set.insert(color, limit) < 0) return nullptr;
            previous = color;
        }
    }

    // Ascending order puts the translucent colours first, so that a
    // transparency table stays short.
    std::vector<std::uint32_t> sorted = set.colors();
    std::sort(sorted.begin(), sorted.end());
    Bitmap result(::FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8));
    if (!result) return nullptr;
    RGBQUAD* palette = ::FreeImage_GetPalette(result.get());
    std::fill(palette, palette + 256, RGBQUAD{0, 0, 0, 0});
    std::array<BYTE, 256> alphas;
    alphas.fill(255);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        palette[i] = RGBQUAD{static_cast<BYTE>(sorted[i]), static_cast<BYTE>(sorted[i] >> 8),
                             static_cast<BYTE>(sorted[i] >> 16), 0};
        if (alphaSource) alphas[i] = static_cast<BYTE>(sorted[i] >> 24);
    }

    // Second pass: each pixel's index, found by binary search in the sorted colours.
    for (unsigned y = 0; y < height; ++y) {
        const BYTE* pixel = ::FreeImage_GetScanLine(bitmap, y);
        const BYTE* alpha = AlphaRow(alphaSource, y);
        BYTE* out = ::FreeImage_GetScanLine(result.get(), y);
        std::uint64_t previous = SmallColorSet::kEmpty;
        BYTE index = 0;
        for (unsigned x = 0; x < width; ++x, pixel += step, alpha += alpha ? 4 : 0) {
            const std::uint32_t color = ColorAt(pixel, alpha);
            if (color != previous) {
                index = static_cast<BYTE>(std::lower_bound(sorted.begin(), sorted.end(), color) -
                                          sorted.begin());
                previous = color;
            }
            out[x] = index;
        }
    }
    if (alphaSource) {
        ::FreeImage_SetTransparencyTable(result.get(), alphas.data(),
                                         static_cast<int>(sorted.size()));
    }
    ::FreeImage_SetDotsPerMeterX(result.get(), ::FreeImage_GetDotsPerMeterX(bitmap));
    ::FreeImage_SetDotsPerMeterY(result.get(), ::FreeImage_GetDotsPerMeterY(bitmap));
    return result.release();
}

}  // namespace pimo::imagelib
