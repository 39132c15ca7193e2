#pragma once
// What a written output does not hold of its source: transparency that a
// format (or the transparency treatment) cannot carry, samples deeper than
// 8 bits, the frames after the first. Each loss is named in the entry's
// status, and a source whose output lost something is deleted only when the
// user allowed that loss by name.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/optimization_settings.h"

namespace pimo::engine {
class Engine;
}

namespace pimo::batch {

/// The losses the user allows when originals are deleted.
struct AllowedLosses {
    bool transparency = false;
    bool depth = false;
    bool operator==(const AllowedLosses&) const = default;
};

/// What the source held that matters for a loss, taken before encoding
/// (which may release the source's pixels).
struct SourceContent {
    bool transparent = false;
    unsigned bitsPerChannel = 8;
    int frames = 1;
};

struct ContentLosses {
    /// Status notes, in order: "transparency flattened onto white",
    /// "16 bits per channel reduced to 8", "first of 3 frames only".
    std::vector<std::string> notes;
    bool transparency = false;
    bool depth = false;
    bool frames = false;
    bool any() const { return transparency || depth || frames; }
    /// Whether `allowed` covers every loss but that of frames, which a
    /// source never gives up (its output holds one frame of many).
    bool allowedBy(const AllowedLosses& allowed) const {
        return (!transparency || allowed.transparency) && (!depth || allowed.depth) && !frames;
    }
};

/// The source of `engine` as it is about to be encoded, of `frames` frames.
SourceContent SourceContentOf(const engine::Engine& engine, int frames);

/// What `bytes`, the output of `engine`'s source (the one `source`
/// describes) encoded with `settings` in `settings.Format`, does not hold.
/// A PNG or GIF that was to keep transparency is decoded and its alpha
/// compared with the source's, pixel by pixel.
ContentLosses OutputLosses(const SourceContent& source, const engine::Engine& engine,
                           const engine::OptimizationSettings& settings,
                           std::span<const std::uint8_t> bytes);

/// The note for transparency blended onto `background`: "transparency
/// flattened onto white", "... onto black" or "... onto #RRGGBB".
std::string FlattenedNote(engine::Rgb background);

}  // namespace pimo::batch
