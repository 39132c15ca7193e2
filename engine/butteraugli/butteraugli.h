#pragma once
// The butteraugli metric: the perceptual distance between a reference image
// and a distorted copy, as the JPEG XL library's release 0.7 defines it
// (its API and its butteraugli_main tool), computed over tiles on every
// core with memory bounded by the tile size rather than by the image.
//
// The metric compares the images at their own resolution and at half of
// it, each resolution in tiles with enough margin that every distance is
// the whole image's; the half resolution's map is mixed into the full one.

#include <cstdint>
#include <optional>
#include <vector>

namespace pimo::butteraugli {

/// Interleaved 8-bit sRGB pixels (red, green, blue), rows packed.
struct RgbImage {
    unsigned width = 0, height = 0;
    const std::uint8_t* bytes = nullptr;  // width * height * 3
};

struct Settings {
    /// The display's brightness for sRGB white, in nits.
    float intensityTarget = 80.0f;
    /// Weight of new detail (ringing, blocks) against lost detail (blur).
    float hfAsymmetry = 0.8f;
    /// Worker threads; 0 for one per core.
    unsigned threads = 0;
    /// The side of a tile's interior at full resolution, in pixels (made
    /// even); 0 for the default.
    unsigned tileSide = 0;
};

struct Distance {
    /// The largest distance of the map: the distance of the images.
    double maxDistance = 0;
    /// The map's 3-norm: the mean of the power means of d^3, d^6 and d^12
    /// (cube, sixth and twelfth roots), as the library defines it.
    double norm3 = 0;
};

/// The distance of `distorted` from `reference`, both of the same size (any
/// size from 1 x 1). With `map`, also every pixel's distance, row by row.
/// None when an image is empty, the sizes differ or memory runs out.
/// Identical images are at distance 0, and so are images under 8 pixels on
/// a side, which the library leaves unmeasured. The map and the score are
/// the same on any machine with any number of threads; the tile side may
/// change the score's last digits (the sums' order), never the map. Safe on
/// any thread, several at once.
std::optional<Distance> ComputeDistance(const RgbImage& reference, const RgbImage& distorted,
                                        const Settings& settings = {},
                                        std::vector<float>* map = nullptr);

/// The name of the instruction set the vector steps run on, e.g. "AVX2".
const char* ActiveTarget();

}  // namespace pimo::butteraugli
