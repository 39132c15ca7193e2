#include "batch/content_loss.h"

#include <cstdio>

#include "engine/engine.h"
#include "engine/imagelib/freeimage_ext.h"

namespace pimo::batch {

namespace fi = imagelib;
using engine::TransparencyMode;

namespace {

constexpr const char* kDroppedNote = "transparency dropped (hidden colours show)";

// Whether the decoded `bytes` (of system format `format`) give every pixel
// the alpha it has in the 32-bit `source`. The library's messages while
// decoding our own output belong to no entry: they are not passed on.
bool AlphaKept(FIBITMAP* source, int format, std::span<const std::uint8_t> bytes) {
    if (!source || ::FreeImage_GetBPP(source) != 32) return false;
    fi::Bitmap decoded;
    {
        fi::OutputMessageHandler previous =
            fi::FreeImage_SetOutputMessage([](int, const std::string&) {});
        decoded.reset(fi::FreeImage_LoadFromBytes(format, bytes, 0));
        fi::FreeImage_SetOutputMessage(std::move(previous));
    }
    if (!decoded) return false;
    const fi::Bitmap rgba(fi::FreeImage_ConvertTo32Bits(decoded.get()));
    const unsigned width = ::FreeImage_GetWidth(source), height = ::FreeImage_GetHeight(source);
    if (!rgba || ::FreeImage_GetWidth(rgba.get()) != width ||
        ::FreeImage_GetHeight(rgba.get()) != height) {
        return false;
    }
    // An output without transparency decodes opaque everywhere, whatever
    // its depth; a palette's transparency table becomes the alpha channel.
    const bool opaque = !::FreeImage_IsTransparent(decoded.get());
    for (unsigned y = 0; y < height; ++y) {
        const BYTE* from = ::FreeImage_GetScanLine(source, y);
        const BYTE* to = ::FreeImage_GetScanLine(rgba.get(), y);
        for (unsigned x = 0; x < width; ++x) {
            const BYTE alpha = opaque ? 255 : to[x * 4 + FI_RGBA_ALPHA];
            if (from[x * 4 + FI_RGBA_ALPHA] != alpha) return false;
        }
    }
    return true;
}

// What became of the source's transparency; empty when the output holds it.
std::string TransparencyNote(const engine::Engine& engine,
                             const engine::OptimizationSettings& settings,
                             std::span<const std::uint8_t> bytes) {
    if (settings.TransparencyMode == TransparencyMode::SolidColor)
        return FlattenedNote(settings.BackgroundColor);
    if (settings.Format == engine::kFormatJpeg ||
        settings.TransparencyMode == TransparencyMode::Opaque) {
        return kDroppedNote;
    }
    // Kept: a true-colour PNG holds the alpha channel as it is; a palette
    // holds it when its colours fit, otherwise the threshold decided.
    if (settings.Format == engine::kFormatPng &&
        engine::PngPresetKeepsTrueColor(settings.PNGPalettePreset)) {
        return {};
    }
    if (AlphaKept(engine.SourceBitmap.get(), settings.Format, bytes)) return {};
    return "partial transparency made on/off (threshold " +
           std::to_string(settings.TransparencyThreshold) + ")";
}

}  // namespace

std::string FlattenedNote(engine::Rgb background) {
    std::string colour;
    if (background == engine::Rgb{255, 255, 255}) {
        colour = "white";
    } else if (background == engine::Rgb{0, 0, 0}) {
        colour = "black";
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", background.red, background.green,
                      background.blue);
        colour = hex;
    }
    return "transparency flattened onto " + colour;
}

SourceContent SourceContentOf(const engine::Engine& engine, int frames) {
    SourceContent content;
    FIBITMAP* source = engine.SourceBitmap.get();
    content.transparent = source && fi::FreeImage_IsTransparent(source, 0);
    content.bitsPerChannel = source ? fi::FreeImage_GetOriginalBitsPerChannel(source) : 8;
    content.frames = frames;
    return content;
}

ContentLosses OutputLosses(const SourceContent& source, const engine::Engine& engine,
                           const engine::OptimizationSettings& settings,
                           std::span<const std::uint8_t> bytes) {
    ContentLosses losses;
    if (source.transparent) {
        std::string note = TransparencyNote(engine, settings, bytes);
        if (!note.empty()) {
            losses.transparency = true;
            losses.notes.push_back(std::move(note));
        }
    }
    // Every output holds 8 bits per sample.
    if (source.bitsPerChannel > 8) {
        losses.depth = true;
        losses.notes.push_back(std::to_string(source.bitsPerChannel) +
                               " bits per channel reduced to 8");
    }
    if (source.frames > 1) {
        losses.frames = true;
        losses.notes.push_back("first of " + std::to_string(source.frames) + " frames only");
    }
    return losses;
}

}  // namespace pimo::batch
