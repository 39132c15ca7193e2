// One level of the butteraugli metric (see level.h). The stages and their
// constants are those of the JPEG XL library's 0.7 release: the opsin
// dynamics, the split into low, middle, high and ultra-high frequencies,
// the Malta line filters, the masking and the combination into one map.

#include "engine/butteraugli/level.h"

#include <algorithm>
#include <cmath>

#include "engine/butteraugli/kernels.h"

namespace pimo::butteraugli {

namespace {

// The frequency split's blurs.
constexpr float kSigmaOpsin = 1.2f;
constexpr float kSigmaLf = 7.15593339443f;
constexpr float kSigmaMf = 3.22489901262f;
constexpr float kSigmaHf = 1.56416327805f;
constexpr float kSigmaMask = 2.7f;

// The Malta filters' weights and normalisers, per band and channel, and the
// direct squared differences' weights (high X, Y; middle X, Y, B; low X, Y, B).
constexpr double kMaltaMulHf = 0.39905817637;
constexpr double kMaltaMulLf = 0.611612573796;
constexpr double kMaltaLen = 3.75;
constexpr double kWeightUhfY = 1.10039032555, kNormUhfY = 71.7800275169;
constexpr double kWeightUhfX = 173.5, kNormUhfX = 5.0;
constexpr double kWeightHfY = 18.7237414387, kNormHfY = 4498534.45232;
constexpr double kWeightHfX = 6923.99476109, kNormHfX = 8051.15833247;
constexpr double kWeightMfY = 37.0819870399, kNormMfY = 130262059.556;
constexpr double kWeightMfX = 8246.75321353, kNormMfX = 1009002.70582;
constexpr double kWeightL2[9] = {
    400.0,          1.50815703118,  0, 2150.0, 10.6195433239, 16.2176043152, 29.2353797994,
    0.844626970982, 0.703646627719,
};

const Kernel& KernelOf(float sigma) {
    static const Kernel opsin = MakeKernel(kSigmaOpsin);
    static const Kernel lf = MakeKernel(kSigmaLf);
    static const Kernel mf = MakeKernel(kSigmaMf);
    static const Kernel hf = MakeKernel(kSigmaHf);
    static const Kernel mask = MakeKernel(kSigmaMask);
    if (sigma == kSigmaOpsin) return opsin;
    if (sigma == kSigmaLf) return lf;
    if (sigma == kSigmaMf) return mf;
    if (sigma == kSigmaHf) return hf;
    return mask;
}

MaltaWeights MaltaWeightsOf(double weightGt, double weightLt, double norm, bool wide) {
    const double mul = wide ? kMaltaMulHf : kMaltaMulLf;
    const double gt = mul * std::sqrt(0.5 * weightGt) / (kMaltaLen * 2 + 1);
    const double lt = mul * std::sqrt(static_cast<double>(0.33f) * weightLt) / (kMaltaLen * 2 + 1);
    return {static_cast<float>(gt * norm), static_cast<float>(lt * norm), static_cast<float>(norm),
            wide};
}

// The opsin image of `image.mf` (linear RGB), in place: X, Y, B.
void Opsin(LevelWorkspace::Image& image, const LevelSettings& settings, Plane* temp) {
    Planes3& planes = image.mf;
    for (int c = 0; c < 3; ++c) Blur(planes[c], KernelOf(kSigmaOpsin), temp[0], image.lf[c]);
    OpsinDynamics(planes, image.lf, settings.intensityTarget);
}

// Splits the opsin image in `image.mf` into its four frequency bands.
void SeparateFrequencies(LevelWorkspace::Image& image, Plane& temp) {
    for (int c = 0; c < 3; ++c) {
        Blur(image.mf[c], KernelOf(kSigmaLf), temp, image.lf[c]);
        Subtract(image.mf[c], image.lf[c], image.mf[c]);
        if (c == 2) {
            Blur(image.mf[c], KernelOf(kSigmaMf), temp, image.mf[c]);
            break;
        }
        Blur(image.mf[c], KernelOf(kSigmaMf), temp, image.hf[c]);
        SplitMiddle(c, image.mf[c], image.hf[c]);
    }
    // The high frequencies: X suppressed where Y changes, then each split
    // by one more blur into high (blurred) and ultra-high (the rest).
    SuppressXByY(image.hf[0], image.hf[1], image.uhf[0]);
    Blur(image.uhf[0], KernelOf(kSigmaHf), temp, image.hf[0]);
    Blur(image.hf[1], KernelOf(kSigmaHf), temp, image.uhf[1]);
    std::swap(image.hf[1], image.uhf[1]);
    for (int c = 0; c < 2; ++c) SplitHigh(c, image.hf[c], image.uhf[c]);
    LowFrequencyValues(image.lf);
}

void AddMalta(const Plane& reference, const Plane& distorted, const MaltaWeights& weights,
              Plane& padded, Plane& sum) {
    MaltaDifferences(reference, distorted, weights, padded);
    AddMaltaLines(padded, weights.wide, sum);
}

}  // namespace

std::size_t LevelWorkspace::capacityBytes() const {
    std::size_t bytes = 0;
    for (const Image& image : images) {
        for (const Plane& plane : image.mf) bytes += plane.capacityBytes();
        for (const Plane& plane : image.lf) bytes += plane.capacityBytes();
        for (const Plane& plane : image.hf) bytes += plane.capacityBytes();
        for (const Plane& plane : image.uhf) bytes += plane.capacityBytes();
    }
    for (const Plane& plane : ac) bytes += plane.capacityBytes();
    for (const Plane& plane : temp) bytes += plane.capacityBytes();
    return bytes;
}

void ComputeLevel(const LevelSettings& settings, LevelWorkspace& workspace, Plane& out) {
    const unsigned width = workspace.images[0].mf[0].width();
    const unsigned height = workspace.images[0].mf[0].height();
    for (LevelWorkspace::Image& image : workspace.images) {
        Resize(image.lf, width, height);
        for (Plane& plane : image.hf) plane.resize(width, height);
        for (Plane& plane : image.uhf) plane.resize(width, height);
    }
    Resize(workspace.ac, width, height);
    for (Plane& plane : workspace.temp) plane.resize(width, height);
    workspace.temp[1].resize(width + 8, height + 8);  // the Malta filters' padded differences
    out.resize(width, height);

    for (LevelWorkspace::Image& image : workspace.images) {
        Opsin(image, settings, workspace.temp);
        SeparateFrequencies(image, workspace.temp[0]);
    }
    LevelWorkspace::Image& ref = workspace.images[0];
    LevelWorkspace::Image& dist = workspace.images[1];
    Planes3& ac = workspace.ac;
    Plane& padded = workspace.temp[1];
    const double asym = settings.hfAsymmetry;
    const double sqrtAsym = std::sqrt(asym);
    for (Plane& plane : ac) Fill(plane, 0.0f);
    AddMalta(ref.uhf[1], dist.uhf[1],
             MaltaWeightsOf(kWeightUhfY * asym, kWeightUhfY / asym, kNormUhfY, true), padded,
             ac[1]);
    AddMalta(ref.uhf[0], dist.uhf[0],
             MaltaWeightsOf(kWeightUhfX * asym, kWeightUhfX / asym, kNormUhfX, true), padded,
             ac[0]);
    AddMalta(ref.hf[1], dist.hf[1],
             MaltaWeightsOf(kWeightHfY * sqrtAsym, kWeightHfY / sqrtAsym, kNormHfY, false), padded,
             ac[1]);
    AddMalta(ref.hf[0], dist.hf[0],
             MaltaWeightsOf(kWeightHfX * sqrtAsym, kWeightHfX / sqrtAsym, kNormHfX, false), padded,
             ac[0]);
    AddMalta(ref.mf[1], dist.mf[1], MaltaWeightsOf(kWeightMfY, kWeightMfY, kNormMfY, false), padded,
             ac[1]);
    AddMalta(ref.mf[0], dist.mf[0], MaltaWeightsOf(kWeightMfX, kWeightMfX, kNormMfX, false), padded,
             ac[0]);

    for (int c = 0; c < 3; ++c) {
        if (c < 2) {
            const float weightGt = static_cast<float>(kWeightL2[c] * asym);
            const float weightLt = static_cast<float>(kWeightL2[c] / asym);
            AddAsymmetricSquares(ref.hf[c], dist.hf[c], static_cast<float>(weightGt * 0.8),
                                 static_cast<float>(weightLt * 0.8), ac[c]);
        }
        AddSquares(ref.mf[c], dist.mf[c], static_cast<float>(kWeightL2[3 + c]), ac[c]);
        // The low frequencies' differences replace the reference's.
        SetSquares(ref.lf[c], dist.lf[c], static_cast<float>(kWeightL2[6 + c]), ref.lf[c]);
    }

    // Masking: the activity of each image's higher frequencies, blurred.
    Plane* activity = dist.lf.data();  // free now
    MaskActivity(ref.hf, ref.uhf, activity[0]);
    MaskActivity(dist.hf, dist.uhf, activity[1]);
    Blur(activity[0], KernelOf(kSigmaMask), workspace.temp[0], workspace.temp[2]);
    Blur(activity[1], KernelOf(kSigmaMask), workspace.temp[0], workspace.temp[3]);
    AddMaskDifference(workspace.temp[2], workspace.temp[3], ac[1]);
    FuzzyErosion(workspace.temp[2], activity[0]);
    CombineChannels(activity[0], ref.lf, ac, out);
}

}  // namespace pimo::butteraugli
