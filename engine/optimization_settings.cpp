/*
 * Maps palette preset indices to their kinds, picks PNG encoder flags, and keeps the settings'
 * colour counts within the analysed maximum.
 */
#include "engine/optimization_settings.h"

#include <algorithm>

namespace pimo::engine {

PresetKind PngPresetKind(int index) {
    // Both -1 (no selection) and any index past the list give None.
    if (index < 0 || index >= static_cast<int>(kPngPalettePresets.size())) return PresetKind::None;
    return kPngPalettePresets[static_cast<std::size_t>(index)].kind;
}

bool PngPresetKeepsTrueColor(int index) {
    const PresetKind kind = PngPresetKind(index);
    return kind == PresetKind::TrueColor || kind == PresetKind::None;
}

PresetKind GifPresetKind(int index) {
    // The GIF list starts at the first Optimal entry; no selection quantizes too.
    if (index < 0) return PresetKind::Quantize;
    // GIF index i is PNG index i + 1: GIF 0 is the 256-colour Optimal entry and GIF 3 is Dithered
    // Monochrome; past the list, None becomes Quantize.
    return PngPresetKind(index + 1) == PresetKind::None ? PresetKind::Quantize
                                                        : PngPresetKind(index + 1);
}

int PngCompressionFlags(int compressionType) {
    // Out-of-range types are clamped to the nearest end: 7 uses type 4, flag 0x0409.
    return kPngCompressionFlags[static_cast<std::size_t>(std::clamp(compressionType, 0, 4))];
}

void OptimizationSettings::SetColorCountMaximum(int maximum) {
    ColorCountMaximum = std::clamp(maximum, kMinColorCount, kMaxColorCount);
    // The counts are clamped after the maximum: with a maximum of 16, a GIF count of 256 becomes
    // 16.
    GIFMaxColors = std::clamp(GIFMaxColors, kMinColorCount, ColorCountMaximum);
    PNGMaxColors = std::clamp(PNGMaxColors, kMinColorCount, ColorCountMaximum);
}

bool OptimizationSettings::AdjustmentsNeutral() const {
    return AdjustBrightness == 0 && AdjustContrast == 0 && AdjustGamma == 100 && !AdjustInvert;
}

}  // namespace pimo::engine
