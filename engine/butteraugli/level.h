#pragma once
// One resolution level of the butteraugli metric: the distance map of two
// linear-light images of the same size, computed as if they were whole
// images. Every stage is local, so a region cut out of a larger image with
// kLevelReach more pixels on each side gives the whole image's distances at
// its interior exactly: only the margin sees the region's edges.

#include "engine/butteraugli/planes.h"

namespace pimo::butteraugli {

/// How far, in pixels of a level, any distance depends on the input: the
/// widest chain of the metric's blurs (opsin 2, low frequency 16, middle
/// frequency 7, high frequency 3, masking 6) and neighbourhoods (masking
/// erosion 3), which is 37; rounded up to keep regions on even pixels.
constexpr unsigned kLevelReach = 40;

/// The smallest side a level is computed for.
constexpr unsigned kMinLevelSide = 8;

struct LevelSettings {
    float intensityTarget = 80.0f;
    float hfAsymmetry = 0.8f;
};

/// Working planes of one thread, kept from region to region.
struct LevelWorkspace {
    struct Image {
        Planes3 mf;  // the linear input first, then its opsin image, then mf
        Planes3 lf;  // low frequencies, then the low frequencies' differences
        Plane hf[2], uhf[2];
    } images[2];
    Planes3 ac;  // the higher frequencies' squared differences
    Plane temp[4];

    std::size_t capacityBytes() const;
};

/// The distance map of `workspace.images[0].mf` (reference) against
/// `workspace.images[1].mf` (distorted), both linear RGB of 0..1 and at
/// least kMinLevelSide on each side, into `out` (resized to them). The
/// workspace's planes are consumed.
void ComputeLevel(const LevelSettings& settings, LevelWorkspace& workspace, Plane& out);

}  // namespace pimo::butteraugli
