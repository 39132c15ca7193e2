// The PNG stage of the pipeline.

#include "engine/engine.h"
#include "engine/imagelib/exact_palette.h"
#include "engine/imagelib/freeimage_ext.h"
#include "engine/imagelib/palette_quantize.h"
#include "engine/transparency.h"

namespace pimo::engine {

namespace fi = imagelib;

namespace {
// The palette of `working`'s colours, each with the alpha of the same pixel
// of `source`, when they fit in `colors` entries; nullptr otherwise.
FIBITMAP* ExactPaletteWithAlpha(FIBITMAP* working, FIBITMAP* source, int colors) {
    // Tries to fit every colour of `working` into `colors` palette entries, each with the alpha of
    // the matching pixel of `source`. Only a successful palette gets working's bitmap data carried
    // over. On failure nothing is touched and the caller quantizes instead.
    FIBITMAP* exact = fi::ExactPalette(working, colors, source);
    if (exact) fi::CarryBitmapData(working, exact);
    return exact;
}
}  // namespace

// Works in stages: optional greyscale, a palette reduction chosen by the preset, metadata
// trimming, palette transparency, then encoding to the stream or the file. Returns the byte size,
// or 0 without a source.
std::uint32_t Engine::EncodePNG(const std::string& targetPath) {
    if (!SourceBitmap) return 0;
    const bool sourceTransparent = fi::FreeImage_IsTransparent(SourceBitmap.get(), 0);
    // Done before the palette stages, so the palette is built from grey colours.
    if (settings.AdjustGrayscale) fi::FreeImage_ConvertToGreyscaleInPlace(WorkingBitmap.get());
    // Set once the palette holds the source's own alpha: the threshold has nothing to decide.
    bool alphaInPalette = false;

    switch (PngPresetKind(settings.PNGPalettePreset)) {
        case PresetKind::Quantize: {
            // Decides whether one palette entry must be kept for the transparent colour.
            const bool reserve = ReservesTransparentEntry(settings, sourceTransparent);
            // Colours that fit the palette with their alpha, graded alpha
            // included, are kept as they are: a PNG palette holds them all.
            if (reserve) {
                // An exact palette is tried first. If it succeeds, `break` skips quantizing, and
                // alphaInPalette later skips the threshold transparency step.
                if (FIBITMAP* exact = ExactPaletteWithAlpha(WorkingBitmap.get(), SourceBitmap.get(),
                                                            settings.PNGMaxColors)) {
                    ReplaceBitmap(WorkingBitmap, exact);
                    alphaInPalette = true;
                    break;
                }
                // When the colours do not fit, the source's transparency and the threshold are
                // applied to the working pixels before quantizing.
                HideTransparentColours(SourceBitmap.get(), WorkingBitmap.get(),
                                       settings.TransparencyThreshold);
            }
            // For example, 256 maximum colours with a reserved entry gives the quantizer 255,
            // leaving one entry free.
            const int colors = settings.PNGMaxColors - (reserve ? 1 : 0);
            ReplaceBitmap(WorkingBitmap,
                          fi::QuantizeToPalette(
                              WorkingBitmap.get(),
                              fi::QuantizerFromNumber(settings.PNGQuantizationMethod), colors));
            break;
        }
        case PresetKind::DitheredMonochrome:
            // A Floyd–Steinberg dither to one bit per pixel.
            ReplaceBitmap(WorkingBitmap, fi::FreeImage_Dither(WorkingBitmap.get(), FID_FS));
            break;
        // Any other preset leaves the working bitmap at its current depth.
        default:
            break;
    }
    RemoveMetadata(MetadataKeptBy(kFormatPng));
    // A 32-bit bitmap already carries its alpha channel. A palette bitmap gets transparency from
    // the source through the threshold, but only in Keep mode and only when no exact palette
    // already holds the alpha.
    if (WorkingBitmap && ::FreeImage_GetBPP(WorkingBitmap.get()) < 32 && sourceTransparent &&
        settings.TransparencyMode == TransparencyMode::Keep && !alphaInPalette) {
        ApplyPaletteTransparency(SourceBitmap.get(), WorkingBitmap.get(),
                                 settings.TransparencyThreshold);
    }
    const int flags = PngCompressionFlags(settings.PNGCompressionType);

    // Rewinds before saving, so the size is the position after this encode, not whatever the
    // stream held before.
    const auto encodeIntoStream = [&]() -> std::uint32_t {
        ::FreeImage_SeekMemory(ResultStream.get(), 0, SEEK_SET);
        fi::FreeImage_SaveToMemory(fi::kFormatPng, WorkingBitmap.get(), ResultStream.get(), flags);
        return static_cast<std::uint32_t>(::FreeImage_TellMemory(ResultStream.get()));
    };
    // Clears ResultStale before calling the hook. Without a hook it returns 0, and the callers
    // then fall back to the plain encoded size.
    const auto runOptimizer = [&]() -> std::uint32_t {
        ResultStale = false;
        return externalOptimizer ? externalOptimizer(*this) : 0;
    };

    // Preview: the encoded bytes are decoded back into WorkingBitmap, so the display shows what
    // the encoder produced. The transparency flag read before reloading is set again on the
    // decoded bitmap.
    if (targetPath.empty()) {
        const std::uint32_t size = encodeIntoStream();
        if (Interactive) {
            const bool transparent =
                WorkingBitmap && fi::FreeImage_IsTransparent(WorkingBitmap.get(), 0);
            status("Loading result");
            ReplaceBitmap(WorkingBitmap,
                          fi::FreeImage_LoadFromMemory(fi::kFormatPng, ResultStream.get(), 0));
            if (transparent && WorkingBitmap) ::FreeImage_SetTransparent(WorkingBitmap.get(), TRUE);
        }
        const std::uint32_t optimized = settings.PNGApplyOptimizer ? runOptimizer() : 0;
        return optimized != 0 ? optimized : size;
    }
    // The stream is written after the optimizer has run, so the file gets whatever the stream
    // holds at that point.
    if (settings.PNGApplyOptimizer) {
        const std::uint32_t size = encodeIntoStream();
        const std::uint32_t optimized = runOptimizer();
        WriteResultStream(targetPath, Interactive);
        return optimized != 0 ? optimized : size;
    }
    if (targetPath == SourcePath) {
        // Saving over the loaded file: write the encoded bytes, not a second encode.
        const std::uint32_t size = encodeIntoStream();
        WriteResultStream(targetPath, Interactive);
        return size;
    }
    // Any other target is saved straight to the file with the same flags, so the result stream is
    // left as it was opened.
    return SaveBitmapToFile(fi::kFormatPng, WorkingBitmap.get(), targetPath, flags);
}

}  // namespace pimo::engine
