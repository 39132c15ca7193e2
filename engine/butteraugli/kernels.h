#pragma once
// The butteraugli metric's per-pixel and neighbourhood steps over whole
// planes. Every plane given is of one size (the Malta filters' padded
// differences excepted); outputs are resized by the caller. An output may
// be one of the inputs where said.
//
// Each step computes every pixel with the same operations in the same
// order whichever instruction set runs it, so that results are identical
// to the bit on every machine.

#include <cstdint>
#include <vector>

#include "engine/butteraugli/planes.h"

namespace pimo::butteraugli {

/// A Gaussian blur of the metric: the weights of a window of 2 * radius + 1
/// taps. Where the window passes an edge, the taps outside are left out and
/// the rest renormalised; the opsin blur (5 taps) mirrors instead.
struct Kernel {
    int radius = 0;
    bool mirrored = false;
    std::vector<float> taps;     // 2 * radius + 1 raw weights, centre at [radius]
    std::vector<float> centred;  // radius + 1 weights over the whole window, centre first
};
Kernel MakeKernel(float sigma);

/// Blurs `in` horizontally into `temp`, then vertically into `out` (which may be `in`).
void Blur(const Plane& in, const Kernel& kernel, Plane& temp, Plane& out);

void Fill(Plane& plane, float value);
/// out = a - b; out may be a.
void Subtract(const Plane& a, const Plane& b, Plane& out);

/// Linear RGB in `planes` (0..1) becomes the opsin image X, Y, B, its
/// sensitivity taken from `blurred`, the same image blurred.
void OpsinDynamics(Planes3& planes, const Planes3& blurred, float intensityTarget);

/// Channel c (X 0, Y 1) of the middle band: `mf` holds the band before its
/// blur and `hf` after; `hf` becomes the difference (the higher frequencies)
/// and `mf` the blurred band with its range around zero reshaped.
void SplitMiddle(int c, Plane& mf, Plane& hf);
/// out = the high-frequency X lowered where the high-frequency Y is large.
void SuppressXByY(const Plane& x, const Plane& y, Plane& out);
/// Channel c of the high band: `hf` holds it blurred and `uhf` unblurred;
/// they become the high and the ultra-high frequencies.
void SplitHigh(int c, Plane& hf, Plane& uhf);
/// The low frequencies' X, Y, B scaled into the space of squared differences.
void LowFrequencyValues(Planes3& lf);

/// A Malta filter's weights: of its symmetric and of its asymmetric parts,
/// already multiplied by the normaliser `norm`; `wide` for the nine-tap lines.
struct MaltaWeights {
    float symmetric = 0, asymmetric = 0, norm = 0;
    bool wide = false;
};
/// The weighted differences of two planes, with a border of four zero
/// pixels on each side, into `padded` (resized to the planes' size + 8).
void MaltaDifferences(const Plane& reference, const Plane& distorted, const MaltaWeights& weights,
                      Plane& padded);
/// Adds the sum of the squared line sums of `padded` around each pixel to `sum`.
void AddMaltaLines(const Plane& padded, bool wide, Plane& sum);

/// sum += squared differences, weighted more where the distorted value
/// lies outside the reference's range than inside it.
void AddAsymmetricSquares(const Plane& reference, const Plane& distorted, float weightOutside,
                          float weightInside, Plane& sum);
/// sum += weight * (a - b)^2
void AddSquares(const Plane& a, const Plane& b, float weight, Plane& sum);
/// out = weight * (a - b)^2; out may be a.
void SetSquares(const Plane& a, const Plane& b, float weight, Plane& out);

/// The masking activity of one image from its high and ultra-high X and Y.
void MaskActivity(const Plane hf[2], const Plane uhf[2], Plane& out);
/// sum += the masking's error term for two blurred activities.
void AddMaskDifference(const Plane& a, const Plane& b, Plane& sum);
/// out = a weighted mean of the three smallest values among each pixel and
/// its eight neighbours three pixels away.
void FuzzyErosion(const Plane& in, Plane& out);
/// The distance: the square root of the masked low and higher frequencies'
/// differences.
void CombineChannels(const Plane& mask, const Planes3& dc, const Planes3& ac, Plane& out);

/// The name of the instruction set the steps run on now.
const char* KernelTarget();

}  // namespace pimo::butteraugli
