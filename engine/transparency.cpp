/*
 * Marks the pixels whose source alpha is at or below a threshold as transparent in the working
 * bitmap. For a palette image, they are pointed at the palette's last index, which is made fully
 * transparent. For a 24- or 32-bit image, their hidden colour is replaced with the colour of the
 * last visible pixel. Both walks touch only the width and height the two bitmaps share. The
 * remaining functions decide from the format and settings whether transparency is kept, simplified
 * or given a palette entry.
 */
#include "engine/transparency.h"

#include <algorithm>
#include <vector>

#include "engine/engine.h"
#include "engine/imagelib/freeimage_ext.h"

namespace pimo::engine {

void ApplyPaletteTransparency(FIBITMAP* source, FIBITMAP* working, int threshold) {
    if (!source || !working || !imagelib::FreeImage_IsTransparent(source, 0)) return;
    const unsigned bpp = ::FreeImage_GetBPP(working);
    if (bpp != 1 && bpp != 4 && bpp != 8) return;
    // A 1-, 4- or 8-bit palette has 2, 16 or 256 entries, so the reserved last index is 1, 15 or
    // 255.
    const unsigned entries = 1u << bpp;
    const BYTE last = static_cast<BYTE>(entries - 1);

    // Every entry is opaque except the last. The table is set even when the source is not 32 bits,
    // so then only pixels already at the last index become transparent.
    std::vector<BYTE> table(entries, 255);
    table[last] = 0;

    const unsigned width = std::min(::FreeImage_GetWidth(source), ::FreeImage_GetWidth(working));
    const unsigned height = std::min(::FreeImage_GetHeight(source), ::FreeImage_GetHeight(working));
    if (::FreeImage_GetBPP(source) == 32) {
        for (unsigned y = 0; y < height; ++y) {
            const BYTE* pixel = ::FreeImage_GetScanLine(source, y);
            for (unsigned x = 0; x < width; ++x, pixel += 4) {
                // Alpha equal to the threshold counts as transparent, so a threshold of 0 hides
                // only fully transparent pixels.
                if (pixel[FI_RGBA_ALPHA] <= threshold) {
                    BYTE index = last;
                    ::FreeImage_SetPixelIndex(working, x, y, &index);
                }
            }
        }
    }
    ::FreeImage_SetTransparencyTable(working, table.data(), static_cast<int>(entries));
}

void HideTransparentColours(FIBITMAP* source, FIBITMAP* working, int threshold) {
    if (!source || !working || ::FreeImage_GetBPP(source) != 32) return;
    const unsigned step = ::FreeImage_GetBPP(working) / 8;
    if (step != 3 && step != 4) return;
    const unsigned width = std::min(::FreeImage_GetWidth(source), ::FreeImage_GetWidth(working));
    const unsigned height = std::min(::FreeImage_GetHeight(source), ::FreeImage_GetHeight(working));
    const auto visible = [&](unsigned x, unsigned y) {
        return ::FreeImage_GetScanLine(source, y)[x * 4 + FI_RGBA_ALPHA] > threshold;
    };
    // The colour to copy starts as the first visible pixel's (rows top to bottom).
    const BYTE* fill = nullptr;
    // FreeImage stores rows bottom up, so counting y down from height - 1 walks the picture from
    // top to bottom.
    for (unsigned y = height; y-- > 0 && !fill;) {
        for (unsigned x = 0; x < width && !fill; ++x) {
            if (visible(x, y)) fill = ::FreeImage_GetScanLine(working, y) + x * step;
        }
    }
    // When no pixel is visible, the working image is left as it is.
    if (!fill) return;
    BYTE colour[3] = {fill[0], fill[1], fill[2]};
    // Each hidden pixel takes the colour of the last visible pixel before it, or of the first
    // visible pixel when none came before. Only the three colour bytes are written, so a 32-bit
    // working image keeps its alpha.
    for (unsigned y = height; y-- > 0;) {
        BYTE* pixel = ::FreeImage_GetScanLine(working, y);
        for (unsigned x = 0; x < width; ++x, pixel += step) {
            if (visible(x, y)) {
                std::copy(pixel, pixel + 3, colour);
            } else {
                std::copy(colour, colour + 3, pixel);
            }
        }
    }
}

bool ReservesTransparentEntry(const OptimizationSettings& settings, bool sourceTransparent) {
    return sourceTransparent && settings.TransparencyMode == TransparencyMode::Keep &&
           settings.Format != kFormatJpeg;
}

// A PNG preset that keeps true colour never simplifies. Otherwise PNG simplifies when the original
// has alpha or has partial transparency, and formats other than PNG and GIF return `current`.
bool SimplifiesTransparency(int format, int pngPreset, bool originalHasAlpha,
                            bool onlyFullTransparency, bool current) {
    switch (format) {
        case kFormatPng:
            if (PngPresetKeepsTrueColor(pngPreset)) return false;
            return originalHasAlpha || !onlyFullTransparency;
        case kFormatGif:
            return originalHasAlpha;
        default:
            return current;
    }
}

bool FormatKeepsTransparency(int format) {
    return format != kFormatJpeg;
}

void ApplyFormatTransparencyRule(OptimizationSettings& settings) {
    // JPEG is the only format that fails this test, so only JPEG is forced to SolidColor.
    if (!FormatKeepsTransparency(settings.Format))
        settings.TransparencyMode = TransparencyMode::SolidColor;
}

bool SimplifiesTransparency(const Engine& engine, bool current) {
    FIBITMAP* source = engine.SourceBitmap.get();
    // Without a source bitmap its alpha is unknown, so the caller's current value stands.
    if (!source) return current;
    return SimplifiesTransparency(engine.settings.Format, engine.settings.PNGPalettePreset,
                                  imagelib::FreeImage_OriginalHasAlpha(source),
                                  engine.imageInfo.OnlyFullTransparency, current);
}

}  // namespace pimo::engine
