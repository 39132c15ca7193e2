// The butteraugli metric's steps on whole vectors (see kernels.h), compiled
// once per instruction set and chosen at run time. Rows carry a vector of
// slack, so that row loops run whole vectors; what lands in the slack is
// never read back as a pixel. The few pixels a vector cannot do (a blur's
// window passing an edge, the erosion's neighbours passing one) are done
// one at a time, by the same code on every instruction set.

#undef HWY_TARGET_INCLUDE
// Highway's foreach_target.h includes this file again by this path once for each enabled
// instruction set, so the code between HWY_BEFORE_NAMESPACE and HWY_AFTER_NAMESPACE is compiled
// once per target. The include guard below keeps the scalar helpers to a single copy.
#define HWY_TARGET_INCLUDE "engine/butteraugli/kernels.cpp"
#include <hwy/foreach_target.h>  // must precede highway.h
#include <hwy/highway.h>

#ifndef PIMO_BUTTERAUGLI_KERNELS_ONCE
#define PIMO_BUTTERAUGLI_KERNELS_ONCE

#include <algorithm>
#include <cmath>

#include "engine/butteraugli/kernels.h"

namespace pimo::butteraugli::detail {

// Reflects an index outside [0, size) across the nearer edge, repeating the edge pixel: with size
// 5, -1 becomes 0, -2 becomes 1 and 5 becomes 4. The loop also handles an overshoot of more than a
// whole plane: with size 2, 5 goes to -2 and then to 1.
inline int Mirror(int x, int size) {
    while (x < 0 || x >= size) x = x < 0 ? -x - 1 : 2 * size - 1 - x;
    return x;
}

// One output of a blur near an edge: `in` points at the first of `count`
// inputs spaced `step` apart, `x` is the output's position among them.
inline float EdgeBlurAt(const float* in, int count, std::ptrdiff_t step, int x, const Kernel& k) {
    // A mirrored kernel keeps all its taps, reflecting the ones past an edge, and uses the
    // normalised centred weights, which already sum to 1.
    const int r = k.radius;
    if (k.mirrored) {
        float sum = in[x * step] * k.centred[0];
        for (int j = 1; j <= r; ++j)
            sum +=
                (in[Mirror(x - j, count) * step] + in[Mirror(x + j, count) * step]) * k.centred[j];
        return sum;
    }
    // An unmirrored kernel drops the taps past an edge instead. With radius 3 and x = 0, only the
    // centre and right-hand taps (indices 3 to 6) are summed.
    const int lo = std::max(0, x - r), hi = std::min(count - 1, x + r);
    float weight = 0.0f, sum = 0.0f;
    for (int j = lo; j <= hi; ++j) {
        weight += k.taps[j - x + r];
        sum += in[j * step] * k.taps[j - x + r];
    }
    // The raw taps are not normalised, so dividing by the weight of the ones kept makes them sum
    // to 1, and a flat input stays flat up to the edge.
    return sum * (1.0f / weight);
}

// Keeps the three smallest values seen, in order.
inline void KeepSmallest(float v, float& min0, float& min1, float& min2) {
    // The three minima stay ordered min0 <= min1 <= min2. A value not below min2 changes nothing,
    // and a value equal to min0 goes in as min1.
    if (v < min2) {
        if (v < min0) {
            min2 = min1;
            min1 = min0;
            min0 = v;
        } else if (v < min1) {
            min2 = min1;
            min1 = v;
        } else {
            min2 = v;
        }
    }
}

// Neighbours lie 3 pixels apart, so the eight around the centre span a 7 x 7 window.
constexpr int kErosionStep = 3;
// The weights sum to 1, so a pixel whose three smallest values are equal keeps that value.
constexpr float kErosionWeights[3] = {0.45f, 0.3f, 0.25f};

// The erosion of one pixel, its neighbours taken where they exist.
inline float ErodedAt(const Plane& in, int x, int y) {
    const int w = static_cast<int>(in.width()), h = static_cast<int>(in.height());
    float min0 = in.row(y)[x];
    // Seeding min1 and min2 with twice the centre means neighbours at or above that level are
    // ignored. With no neighbours at all (a 1 x 1 plane), the result is 0.45c + 0.3·2c + 0.25·2c =
    // 1.55c.
    float min1 = 2 * min0, min2 = min1;
    for (int dy = -kErosionStep; dy <= kErosionStep; dy += kErosionStep) {
        for (int dx = -kErosionStep; dx <= kErosionStep; dx += kErosionStep) {
            // Neighbours past an edge are skipped, not mirrored, so edge pixels are eroded over
            // fewer values.
            if ((dx == 0 && dy == 0) || x + dx < 0 || x + dx >= w || y + dy < 0 || y + dy >= h)
                continue;
            KeepSmallest(in.row(y + dy)[x + dx], min0, min1, min2);
        }
    }
    // The vector erosion weights its minima in this same order, so both paths sum the same terms
    // the same way.
    return kErosionWeights[0] * min0 + kErosionWeights[1] * min1 + kErosionWeights[2] * min2;
}

// The Malta filters' lines through a pixel, as (dx, dy) offsets: sixteen
// of nine or seven taps (wide), and sixteen of five taps (narrow). Some
// lines appear twice: they weigh double.
struct Line {
    // The number of offsets used in dx and dy: 9 or 7 in the wide table, always 5 in the narrow
    // one.
    int taps;
    signed char dx[9], dy[9];
};
// Every line passes through (0, 0) at its middle tap, and no offset exceeds 4 on either axis. For
// that reason MaltaDifferences pads its plane by 4 on every side.
constexpr Line kWideLines[16] = {
    {9, {-4, -3, -2, -1, 0, 1, 2, 3, 4}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {9, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {-4, -3, -2, -1, 0, 1, 2, 3, 4}},
    {7, {-3, -2, -1, 0, 1, 2, 3}, {-3, -2, -1, 0, 1, 2, 3}},
    {7, {3, 2, 1, 0, -1, -2, -3}, {-3, -2, -1, 0, 1, 2, 3}},
    {9, {1, 1, 1, 0, 0, 0, -1, -1, -1}, {-4, -3, -2, -1, 0, 1, 2, 3, 4}},
    {9, {-1, -1, -1, 0, 0, 0, 1, 1, 1}, {-4, -3, -2, -1, 0, 1, 2, 3, 4}},
    {9, {-4, -3, -2, -1, 0, 1, 2, 3, 4}, {-1, -1, -1, 0, 0, 0, 1, 1, 1}},
    {9, {-4, -3, -2, -1, 0, 1, 2, 3, 4}, {1, 1, 1, 0, 0, 0, -1, -1, -1}},
    {7, {-2, -1, -1, 0, 1, 1, 2}, {-3, -2, -1, 0, 1, 2, 3}},
    {7, {2, 1, 1, 0, -1, -1, -2}, {-3, -2, -1, 0, 1, 2, 3}},
    {7, {-3, -2, -1, 0, 1, 2, 3}, {-2, -1, -1, 0, 1, 1, 2}},
    {7, {3, 2, 1, 0, -1, -2, -3}, {-2, -1, -1, 0, 1, 1, 2}},
    {9, {-4, -3, -2, -1, 0, 1, 2, 3, 4}, {1, 1, 1, 0, 0, 0, -1, -1, -1}},
    {9, {-4, -3, -2, -1, 0, 1, 2, 3, 4}, {-1, -1, -1, 0, 0, 0, 1, 1, 1}},
    {9, {-1, -1, -1, 0, 0, 0, 1, 1, 1}, {-4, -3, -2, -1, 0, 1, 2, 3, 4}},
    {9, {1, 1, 1, 0, 0, 0, -1, -1, -1}, {-4, -3, -2, -1, 0, 1, 2, 3, 4}},
};
// Five taps per line, still reaching 4 pixels from the centre along some axis, so most of these
// lines skip positions between taps.
constexpr Line kNarrowLines[16] = {
    {5, {-4, -2, 0, 2, 4}, {0, 0, 0, 0, 0}},   {5, {0, 0, 0, 0, 0}, {-4, -2, 0, 2, 4}},
    {5, {-3, -2, 0, 2, 3}, {-3, -2, 0, 2, 3}}, {5, {3, 2, 0, -2, -3}, {-3, -2, 0, 2, 3}},
    {5, {1, 1, 0, -1, -1}, {-4, -2, 0, 2, 4}}, {5, {-1, -1, 0, 1, 1}, {-4, -2, 0, 2, 4}},
    {5, {-4, -2, 0, 2, 4}, {-1, -1, 0, 1, 1}}, {5, {-4, -2, 0, 2, 4}, {1, 1, 0, -1, -1}},
    {5, {-2, -1, 0, 1, 2}, {-3, -2, 0, 2, 3}}, {5, {2, 1, 0, -1, -2}, {-3, -2, 0, 2, 3}},
    {5, {-3, -2, 0, 2, 3}, {-2, -1, 0, 1, 2}}, {5, {3, 2, 0, -2, -3}, {-2, -1, 0, 1, 2}},
    {5, {-4, -2, 0, 2, 4}, {2, 1, 0, -1, -2}}, {5, {-4, -2, 0, 2, 4}, {-2, -1, 0, 1, 2}},
    {5, {-2, -1, 0, 1, 2}, {-4, -2, 0, 2, 4}}, {5, {2, 1, 0, -1, -2}, {-4, -2, 0, 2, 4}},
};

}  // namespace pimo::butteraugli::detail

#endif  // PIMO_BUTTERAUGLI_KERNELS_ONCE

// From here to HWY_AFTER_NAMESPACE, the functions are compiled for the target that foreach_target
// is currently on, each in its own HWY_NAMESPACE.
HWY_BEFORE_NAMESPACE();
namespace pimo::butteraugli::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<float>;
using V = hn::Vec<D>;

// log2 of positive normal floats: the exponent, and the logarithm of the
// mantissa (taken into [sqrt(1/2), sqrt(2))) from the series of atanh.
V Log2(D d, V value) {
    // Reinterpreting the float's bits as an integer gives the biased exponent in bits 23 to 30,
    // and subtracting 127 unbiases it. For 8.0f the exponent is 3 and the mantissa 1, so t is 0
    // and the result is exactly 3.
    const hn::RebindToSigned<D> di;
    const auto bits = hn::BitCast(di, value);
    auto exponent = hn::Sub(hn::ShiftRight<23>(bits), hn::Set(di, 127));
    // Forcing the exponent field to 127 keeps the mantissa bits and yields a value in [1, 2).
    V mantissa =
        hn::BitCast(d, hn::Or(hn::And(bits, hn::Set(di, 0x7fffff)), hn::Set(di, 0x3f800000)));
    // Halving mantissas above sqrt(2) and adding 1 to the exponent centres the range on 1. This
    // keeps |t| at most about 0.172, so the short series converges well.
    const auto high = hn::Gt(mantissa, hn::Set(d, 1.41421356f));
    mantissa = hn::IfThenElse(high, hn::Mul(mantissa, hn::Set(d, 0.5f)), mantissa);
    exponent =
        hn::IfThenElse(hn::RebindMask(di, high), hn::Add(exponent, hn::Set(di, 1)), exponent);
    const V one = hn::Set(d, 1.0f);
    // ln m = 2·atanh(t) = 2(t + t³/3 + t⁵/5 + t⁷/7 + t⁹/9). The series below is that bracket
    // divided by t, evaluated in Horner form on t².
    const V t = hn::Div(hn::Sub(mantissa, one), hn::Add(mantissa, one));
    const V t2 = hn::Mul(t, t);
    V series = hn::Add(hn::Mul(t2, hn::Set(d, 1.0f / 9)), hn::Set(d, 1.0f / 7));
    series = hn::Add(hn::Mul(series, t2), hn::Set(d, 1.0f / 5));
    series = hn::Add(hn::Mul(series, t2), hn::Set(d, 1.0f / 3));
    series = hn::Add(hn::Mul(series, t2), one);
    // Multiplying by 2 / ln 2 both doubles the atanh and converts the natural logarithm to base 2.
    const V ln2Inverse2 = hn::Set(d, 2.8853900817779268f);  // 2 / ln 2
    return hn::Add(hn::ConvertTo(d, exponent), hn::Mul(hn::Mul(t, series), ln2Inverse2));
}

// Soft threshold: values within [-w, w] become 0, and the rest move w towards zero. With w = 0.29,
// 1.0 becomes 0.71 and -0.1 becomes 0.
V Remove(D d, float w, V x) {
    const V wv = hn::Set(d, w);
    return hn::IfThenElse(hn::Gt(x, wv), hn::Sub(x, wv),
                          hn::IfThenElseZero(hn::Lt(x, hn::Neg(wv)), hn::Add(x, wv)));
}

// Outside [-w, w], values move w away from zero; inside, they double. Both rules give ±2w at the
// boundary, so the curve is continuous. With w = 0.1, 0.05 becomes 0.1 and 0.5 becomes 0.6.
V Amplify(D d, float w, V x) {
    const V wv = hn::Set(d, w);
    return hn::IfThenElse(hn::Gt(x, wv), hn::Add(x, wv),
                          hn::IfThenElse(hn::Lt(x, hn::Neg(wv)), hn::Sub(x, wv), hn::Add(x, x)));
}

// Beyond ±limit, only the excess is scaled by about 0.724, so the curve stays continuous. With
// limit 5.19175, an input of 7.19175 gives 5.19175 + 2·0.724 ≈ 6.64.
V ClampMax(D d, float limit, V x) {
    const V mul = hn::Set(d, 0.724216145665f);
    const V lv = hn::Set(d, limit);
    const V above = hn::Add(hn::Mul(hn::Sub(x, lv), mul), lv);
    const V below = hn::Sub(hn::Mul(hn::Add(x, lv), mul), lv);
    return hn::IfThenElse(hn::Ge(x, lv), above, hn::IfThenElse(hn::Lt(x, hn::Neg(lv)), below, x));
}

// Calls f(y, x) for every row and every vector of the rows of a plane of
// `width` x `height`.
template <typename F>
void ForEachVector(unsigned width, unsigned height, F&& f) {
    // x advances a whole vector at a time, so the last vector of a row covers up to Lanes - 1
    // floats past `width`. Callers use aligned Load and Store at row(y) + x, which needs rows that
    // start on a vector boundary and carry that much slack.
    const D d;
    const unsigned n = static_cast<unsigned>(hn::Lanes(d));
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; x += n) f(y, x);
}

// Blurs each row with the symmetric form of the kernel, adding the two inputs at distance j before
// a single multiply. The interior columns [r, w - r) start at an arbitrary x, hence the unaligned
// loads and stores.
void BlurRows(const Plane& in, const Kernel& k, Plane& out) {
    const D d;
    const int w = static_cast<int>(in.width()), r = k.radius;
    const int n = static_cast<int>(hn::Lanes(d));
    for (unsigned y = 0; y < in.height(); ++y) {
        const float* row = in.row(y);
        float* to = out.row(y);
        // The last vector may start just below w - r, so its loads reach at most index w + Lanes -
        // 2, inside the row's slack.
        for (int x = r; x < w - r; x += n) {
            V sum = hn::Mul(hn::LoadU(d, row + x), hn::Set(d, k.centred[0]));
            for (int j = 1; j <= r; ++j) {
                const V pair = hn::Add(hn::LoadU(d, row + x - j), hn::LoadU(d, row + x + j));
                sum = hn::Add(sum, hn::Mul(pair, hn::Set(d, k.centred[j])));
            }
            hn::StoreU(sum, d, to + x);
        }
        // Vectors running past the interior wrote the right edge too: the
        // edges are done after them.
        for (int x = 0; x < std::min(r, w); ++x) to[x] = detail::EdgeBlurAt(row, w, 1, x, k);
        // When w <= 2r, the vector loop does nothing, and these two loops cover the row between
        // them: with w = 5 and r = 3, the first does 0..2 and the second 3..4.
        for (int x = std::max(r, w - r); x < w; ++x) to[x] = detail::EdgeBlurAt(row, w, 1, x, k);
    }
}

// Blurs each column, choosing per output row among three windows: the full window when it fits,
// mirrored rows for a mirrored kernel near the top or bottom, or otherwise a clipped window.
void BlurColumns(const Plane& in, const Kernel& k, Plane& out) {
    const D d;
    const int h = static_cast<int>(in.height()), r = k.radius;
    const unsigned w = in.width();
    for (int y = 0; y < h; ++y) {
        float* to = out.row(y);
        // Columns are independent, so every branch runs whole aligned vectors across the row. Only
        // which input rows and weights are used depends on y.
        if (y >= r && y + r < h) {
            for (unsigned x = 0; x < w; x += hn::Lanes(d)) {
                V sum = hn::Mul(hn::Load(d, in.row(y) + x), hn::Set(d, k.centred[0]));
                for (int j = 1; j <= r; ++j) {
                    const V pair =
                        hn::Add(hn::Load(d, in.row(y - j) + x), hn::Load(d, in.row(y + j) + x));
                    sum = hn::Add(sum, hn::Mul(pair, hn::Set(d, k.centred[j])));
                }
                hn::Store(sum, d, to + x);
            }
        } else if (k.mirrored) {
            for (unsigned x = 0; x < w; x += hn::Lanes(d)) {
                V sum = hn::Mul(hn::Load(d, in.row(y) + x), hn::Set(d, k.centred[0]));
                for (int j = 1; j <= r; ++j) {
                    const V pair = hn::Add(hn::Load(d, in.row(detail::Mirror(y - j, h)) + x),
                                           hn::Load(d, in.row(detail::Mirror(y + j, h)) + x));
                    sum = hn::Add(sum, hn::Mul(pair, hn::Set(d, k.centred[j])));
                }
                hn::Store(sum, d, to + x);
            }
        } else {
            // The clipped window's weight depends only on y, so it is summed once per row and
            // shared by every column. As in EdgeBlurAt, dividing by it renormalises the raw taps
            // that were kept.
            const int lo = std::max(0, y - r), hi = std::min(h - 1, y + r);
            float weight = 0.0f;
            for (int j = lo; j <= hi; ++j) weight += k.taps[j - y + r];
            const V scale = hn::Set(d, 1.0f / weight);
            for (unsigned x = 0; x < w; x += hn::Lanes(d)) {
                V sum = hn::Zero(d);
                for (int j = lo; j <= hi; ++j)
                    sum = hn::Add(
                        sum, hn::Mul(hn::Load(d, in.row(j) + x), hn::Set(d, k.taps[j - y + r])));
                hn::Store(hn::Mul(sum, scale), d, to + x);
            }
        }
    }
}

// Separable blur: rows of `in` go into `temp`, then columns of `temp` go into `out`, each plane
// sized to `in` first. `temp` is written while `in` is still being read row by row, so it has to
// be a different plane.
void BlurImpl(const Plane& in, const Kernel& kernel, Plane& temp, Plane& out) {
    temp.resize(in.width(), in.height());
    BlurRows(in, kernel, temp);
    out.resize(in.width(), in.height());
    BlurColumns(temp, kernel, out);
}

// Whole vectors are stored, so the slack after each row is filled too.
void FillImpl(Plane& plane, float value) {
    const D d;
    ForEachVector(plane.width(), plane.height(), [&](unsigned y, unsigned x) {
        hn::Store(hn::Set(d, value), d, plane.row(y) + x);
    });
}

// Each vector is loaded from both inputs before it is stored, so `out` may be `a` or `b`.
void SubtractImpl(const Plane& a, const Plane& b, Plane& out) {
    const D d;
    ForEachVector(a.width(), a.height(), [&](unsigned y, unsigned x) {
        hn::Store(hn::Sub(hn::Load(d, a.row(y) + x), hn::Load(d, b.row(y) + x)), d, out.row(y) + x);
    });
}

// mix[0] * a + (mix[1] * b + (mix[2] * c + mix[3]))
V Absorbance(D d, const float* mix, V a, V b, V c) {
    const V inner = hn::Add(hn::Mul(hn::Set(d, mix[2]), c), hn::Set(d, mix[3]));
    return hn::Add(hn::Mul(hn::Set(d, mix[0]), a), hn::Add(hn::Mul(hn::Set(d, mix[1]), b), inner));
}

// Both sets of planes are first scaled by intensityTarget. Each channel's sensitivity comes from
// the blurred mix as gamma(pre) / pre, where gamma is 13.34·log2(pre + 9.97) − 23.16. That
// sensitivity then scales the unblurred mix.
void OpsinDynamicsImpl(Planes3& planes, const Planes3& blurred, float intensityTarget) {
    static constexpr float kMix[3][4] = {
        {0.29956550340058319f, 0.63373087833825936f, 0.077705617820981968f, 1.7557483643287353f},
        {0.22158691104574774f, 0.69391388044116142f, 0.0987313588422f, 1.7557483643287353f},
        {0.02f, 0.02f, 0.20480129041026129f, 12.226454707163354f},
    };
    const D d;
    const V m = hn::Set(d, intensityTarget);
    const V minimum = hn::Set(d, 1e-4f);
    ForEachVector(planes[0].width(), planes[0].height(), [&](unsigned y, unsigned x) {
        const V b0 = hn::Mul(hn::Load(d, blurred[0].row(y) + x), m);
        const V b1 = hn::Mul(hn::Load(d, blurred[1].row(y) + x), m);
        const V b2 = hn::Mul(hn::Load(d, blurred[2].row(y) + x), m);
        const V i0 = hn::Mul(hn::Load(d, planes[0].row(y) + x), m);
        const V i1 = hn::Mul(hn::Load(d, planes[1].row(y) + x), m);
        const V i2 = hn::Mul(hn::Load(d, planes[2].row(y) + x), m);
        V cur[3];
        for (int c = 0; c < 3; ++c) {
            const float* mix = kMix[c];
            // mix[3] is both the absorbance's offset and the output's floor. For a black pixel
            // (all zero), each channel sits at its floor, giving 1.7557 − 1.7557 = 0 in plane 0,
            // 3.5115 in plane 1 and 12.2265 in plane 2.
            const V floor = hn::Set(d, mix[3]);
            V pre = Absorbance(d, mix, b0, b1, b2);
            // With pre at least 1e-4, the biased value is at least about 9.97, always the positive
            // normal float that Log2 needs.
            pre = hn::Max(hn::Max(pre, floor), minimum);
            const V biased = hn::Add(hn::Max(pre, hn::Zero(d)), hn::Set(d, 9.9710635769299145f));
            const V gamma = hn::Add(hn::Mul(hn::Set(d, 13.339627265930176f), Log2(d, biased)),
                                    hn::Set(d, -23.16046239805755f));
            // The floor of 1e-4 keeps the sensitivity positive wherever gamma / pre would fall
            // below it.
            const V sensitivity = hn::Max(hn::Div(gamma, pre), minimum);
            cur[c] = hn::Max(hn::Mul(Absorbance(d, mix, i0, i1, i2), sensitivity), floor);
        }
        // All six inputs are loaded before these stores, so the planes can be overwritten in
        // place. The first two channels leave as their difference and their sum.
        hn::Store(hn::Sub(cur[0], cur[1]), d, planes[0].row(y) + x);
        hn::Store(hn::Add(cur[0], cur[1]), d, planes[1].row(y) + x);
        hn::Store(cur[2], d, planes[2].row(y) + x);
    });
}

// The value read from `hf` is used as the band's blur. On return, `hf` holds the band minus that
// blur, and `mf` holds the blur itself, softened by Remove for channel 0 and by Amplify for the
// others.
void SplitMiddleImpl(int c, Plane& mf, Plane& hf) {
    const D d;
    ForEachVector(mf.width(), mf.height(), [&](unsigned y, unsigned x) {
        const V band = hn::Load(d, mf.row(y) + x), blurred = hn::Load(d, hf.row(y) + x);
        hn::Store(hn::Sub(band, blurred), d, hf.row(y) + x);
        hn::Store(c == 0 ? Remove(d, 0.29f, blurred) : Amplify(d, 0.1f, blurred), d, mf.row(y) + x);
    });
}

// The scale falls from 1 at y = 0 towards 0.653 as |y| grows: s + (1 − s)·46 / (y² + 46). At y² =
// 46 it is halfway, about 0.827. `out` may be `x`.
void SuppressXByYImpl(const Plane& x, const Plane& y, Plane& out) {
    const D d;
    const V s = hn::Set(d, 0.653020556257f);
    const V oneMinusS = hn::Set(d, static_cast<float>(1.0 - 0.653020556257));
    const V yw = hn::Set(d, 46.0f);
    ForEachVector(x.width(), x.height(), [&](unsigned row, unsigned col) {
        const V vy = hn::Load(d, y.row(row) + col);
        const V scaler = hn::Add(hn::Mul(hn::Div(yw, hn::Add(hn::Mul(vy, vy), yw)), oneMinusS), s);
        hn::Store(hn::Mul(scaler, hn::Load(d, x.row(row) + col)), d, out.row(row) + col);
    });
}

// The value read from `hf` is used as the blur of the band held in `uhf`. Channel 0 softly
// thresholds the detail (by 0.04) and the blur (by 1.5). Other channels compress the blur above
// 28.47, take the detail against the compressed blur and compress it above 5.19, then scale both.
void SplitHighImpl(int c, Plane& hf, Plane& uhf) {
    const D d;
    ForEachVector(hf.width(), hf.height(), [&](unsigned y, unsigned x) {
        V blurred = hn::Load(d, hf.row(y) + x);
        const V band = hn::Load(d, uhf.row(y) + x);
        if (c == 0) {
            hn::Store(Remove(d, 0.04f, hn::Sub(band, blurred)), d, uhf.row(y) + x);
            hn::Store(Remove(d, 1.5f, blurred), d, hf.row(y) + x);
        } else {
            blurred = ClampMax(d, 28.4691806922f, blurred);
            const V ultra = ClampMax(d, 5.19175294647f, hn::Sub(band, blurred));
            hn::Store(hn::Mul(ultra, hn::Set(d, 2.69313763794f)), d, uhf.row(y) + x);
            hn::Store(Amplify(d, 0.132f, hn::Mul(blurred, hn::Set(d, 2.155f))), d, hf.row(y) + x);
        }
    });
}

// All three channels are loaded before any is stored, so B is corrected with Y's value from before
// Y is scaled: B becomes 47.5·(B − 0.362·Y).
void LowFrequencyValuesImpl(Planes3& lf) {
    const D d;
    ForEachVector(lf[0].width(), lf[0].height(), [&](unsigned y, unsigned x) {
        const V vx = hn::Load(d, lf[0].row(y) + x), vy = hn::Load(d, lf[1].row(y) + x),
                vb = hn::Load(d, lf[2].row(y) + x);
        hn::Store(hn::Mul(vx, hn::Set(d, 32.2217484f)), d, lf[0].row(y) + x);
        hn::Store(hn::Mul(vy, hn::Set(d, 13.7697792f)), d, lf[1].row(y) + x);
        const V b = hn::Add(hn::Mul(hn::Set(d, -0.362267051518f), vy), vb);
        hn::Store(hn::Mul(b, hn::Set(d, 47.5046158f)), d, lf[2].row(y) + x);
    });
}

// Writes a per-pixel difference of the two planes at offset (4, 4) inside a zeroed plane 8 larger
// on each axis, so AddLines can read 4 pixels past any edge. The symmetric part scales a − b down
// where either value is large.
void MaltaDifferencesImpl(const Plane& reference, const Plane& distorted,
                          const MaltaWeights& weights, Plane& padded) {
    const D d;
    const unsigned w = reference.width(), h = reference.height();
    padded.resize(w + 8, h + 8);
    FillImpl(padded, 0.0f);
    const V symmetric = hn::Set(d, weights.symmetric), asymmetric = hn::Set(d, weights.asymmetric);
    const V norm = hn::Set(d, weights.norm);
    ForEachVector(w, h, [&](unsigned y, unsigned x) {
        const V a = hn::Load(d, reference.row(y) + x), b = hn::Load(d, distorted.row(y) + x);
        const V absA = hn::Abs(a);
        const V absval = hn::Mul(hn::Set(d, 0.5f), hn::Add(absA, hn::Abs(b)));
        // Example a = 1, b = 0: absval = 0.5, and b is below 0.55·a, so the result adds
        // scaler2·0.55 to symmetric/(norm + 0.5). For a = 0, both bounds are 0, and either side
        // gives diff − scaler2·b.
        const V denominator = hn::Add(norm, absval);
        const V diff = hn::Mul(hn::Div(symmetric, denominator), hn::Sub(a, b));
        const V scaler2 = hn::Div(asymmetric, denominator);
        const V tooSmall = hn::Mul(hn::Set(d, 0.55f), absA);
        const V tooBig = hn::Mul(hn::Set(d, 1.05f), absA);
        // A negative reference: the distorted value too close to zero, or beyond it.
        const V negSmall = hn::Sub(diff, hn::Mul(scaler2, hn::Add(b, tooSmall)));
        const V negBig = hn::Add(diff, hn::Mul(scaler2, hn::Sub(hn::Neg(b), tooBig)));
        const V ifNegative =
            hn::IfThenElse(hn::Gt(b, hn::Neg(tooSmall)), negSmall,
                           hn::IfThenElse(hn::Lt(b, hn::Neg(tooBig)), negBig, diff));
        // For a positive reference, values of b within [0.55a, 1.05a] keep the symmetric
        // difference alone. Below that range the shortfall is added, and above it the excess is
        // subtracted, each scaled by scaler2.
        const V posSmall = hn::Add(diff, hn::Mul(scaler2, hn::Sub(tooSmall, b)));
        const V posBig = hn::Sub(diff, hn::Mul(scaler2, hn::Sub(b, tooBig)));
        const V ifPositive = hn::IfThenElse(hn::Lt(b, tooSmall), posSmall,
                                            hn::IfThenElse(hn::Gt(b, tooBig), posBig, diff));
        const V result = hn::IfThenElse(hn::Lt(a, hn::Zero(d)), ifNegative, ifPositive);
        // Only rows 4 to h + 3 are stored, so the four border rows above and below stay zero from
        // the fill.
        hn::StoreU(result, d, padded.row(y + 4) + x + 4);
    });
    // The vectors past the row's end wrote over the right border: zero again.
    for (unsigned y = 4; y < h + 4; ++y) std::fill_n(padded.row(y) + w + 4, 4, 0.0f);
}

// For every pixel, sums the values of `padded` along each line of the table, squares each line's
// sum, and adds them all into `sum`. The tap offsets are turned into flat pointer offsets once,
// using the padded row stride.
template <int kLines>
void AddLines(const Plane& padded, const detail::Line* lines, Plane& sum) {
    const D d;
    const auto stride = static_cast<std::ptrdiff_t>(padded.stride());
    std::ptrdiff_t offsets[kLines][9];
    for (int l = 0; l < kLines; ++l)
        for (int t = 0; t < lines[l].taps; ++t)
            offsets[l][t] = lines[l].dy[t] * stride + lines[l].dx[t];
    // Vectors past `width` read up to index w + Lanes + 6 of a padded row, within its slack, and
    // write only into `sum`'s slack.
    ForEachVector(sum.width(), sum.height(), [&](unsigned y, unsigned x) {
        const float* centre = padded.row(y + 4) + x + 4;
        V total = hn::Zero(d);
        for (int l = 0; l < kLines; ++l) {
            V line = hn::LoadU(d, centre + offsets[l][0]);
            for (int t = 1; t < lines[l].taps; ++t)
                line = hn::Add(line, hn::LoadU(d, centre + offsets[l][t]));
            total = l == 0 ? hn::Mul(line, line) : hn::Add(total, hn::Mul(line, line));
        }
        hn::Store(hn::Add(hn::Load(d, sum.row(y) + x), total), d, sum.row(y) + x);
    });
}

void AddMaltaLinesImpl(const Plane& padded, bool wide, Plane& sum) {
    // Both tables hold sixteen lines, so one instantiation serves both. `wide` picks the 9- and
    // 7-tap lines.
    AddLines<16>(padded, wide ? detail::kWideLines : detail::kNarrowLines, sum);
}

void AddAsymmetricSquaresImpl(const Plane& reference, const Plane& distorted, float weightOutside,
                              float weightInside, Plane& sum) {
    const D d;
    const V outside = hn::Set(d, weightOutside), inside = hn::Set(d, weightInside);
    ForEachVector(sum.width(), sum.height(), [&](unsigned y, unsigned x) {
        const V a = hn::Load(d, reference.row(y) + x), b = hn::Load(d, distorted.row(y) + x);
        const V diff = hn::Sub(a, b);
        V total = hn::Add(hn::Mul(hn::Mul(diff, diff), outside), hn::Load(d, sum.row(y) + x));
        const V tooBig = hn::Abs(a);
        const V tooSmall = hn::Mul(hn::Set(d, 0.4f), tooBig);
        const V ifNegative = hn::IfThenElse(
            hn::Gt(b, hn::Neg(tooSmall)), hn::Add(b, tooSmall),
            hn::IfThenElseZero(hn::Lt(b, hn::Neg(tooBig)), hn::Sub(hn::Neg(b), tooBig)));
        const V ifPositive =
            hn::IfThenElse(hn::Lt(b, tooSmall), hn::Sub(tooSmall, b),
                           hn::IfThenElseZero(hn::Gt(b, tooBig), hn::Sub(b, tooBig)));
        const V v = hn::IfThenElse(hn::Lt(a, hn::Zero(d)), ifNegative, ifPositive);
        total = hn::Add(total, hn::Mul(hn::Mul(inside, v), v));
        hn::Store(total, d, sum.row(y) + x);
    });
}

// Adds weight·(a − b)² into `sum` per pixel. SetSquares below stores the same term without the
// sum.
void AddSquaresImpl(const Plane& a, const Plane& b, float weight, Plane& sum) {
    const D d;
    const V wv = hn::Set(d, weight);
    ForEachVector(sum.width(), sum.height(), [&](unsigned y, unsigned x) {
        const V diff = hn::Sub(hn::Load(d, a.row(y) + x), hn::Load(d, b.row(y) + x));
        hn::Store(hn::Add(hn::Load(d, sum.row(y) + x), hn::Mul(hn::Mul(diff, diff), wv)), d,
                  sum.row(y) + x);
    });
}

void SetSquaresImpl(const Plane& a, const Plane& b, float weight, Plane& out) {
    const D d;
    const V wv = hn::Set(d, weight);
    ForEachVector(a.width(), a.height(), [&](unsigned y, unsigned x) {
        const V diff = hn::Sub(hn::Load(d, a.row(y) + x), hn::Load(d, b.row(y) + x));
        hn::Store(hn::Mul(hn::Mul(diff, diff), wv), d, out.row(y) + x);
    });
}

// Measures high-frequency activity as the length of (2.5·(uhf[0] + hf[0]), 0.4·(uhf[1] + hf[1])).
// It compresses that with sqrt(kMul·activity + kBias) − sqrt(kBias), which is 0 for no activity
// and grows like a square root. `out` is resized to hf[0]'s size.
void MaskActivityImpl(const Plane hf[2], const Plane uhf[2], Plane& out) {
    const D d;
    constexpr float kMul = 6.19424080439f;
    constexpr float kBias = kMul * 12.61050594197f;
    const V mul = hn::Set(d, kMul), bias = hn::Set(d, kBias);
    const V sqrtBias = hn::Sqrt(bias);
    out.resize(hf[0].width(), hf[0].height());
    ForEachVector(out.width(), out.height(), [&](unsigned y, unsigned x) {
        const V xd = hn::Mul(hn::Add(hn::Load(d, uhf[0].row(y) + x), hn::Load(d, hf[0].row(y) + x)),
                             hn::Set(d, 2.5f));
        const V yd = hn::Add(hn::Mul(hn::Load(d, uhf[1].row(y) + x), hn::Set(d, 0.4f)),
                             hn::Mul(hn::Load(d, hf[1].row(y) + x), hn::Set(d, 0.4f)));
        const V activity = hn::Sqrt(hn::Add(hn::Mul(xd, xd), hn::Mul(yd, yd)));
        hn::Store(hn::Sub(hn::Sqrt(hn::Add(hn::Mul(mul, activity), bias)), sqrtBias), d,
                  out.row(y) + x);
    });
}

// Adds 10·(a − b)² into `sum` per pixel.
void AddMaskDifferenceImpl(const Plane& a, const Plane& b, Plane& sum) {
    const D d;
    ForEachVector(sum.width(), sum.height(), [&](unsigned y, unsigned x) {
        const V diff = hn::Sub(hn::Load(d, a.row(y) + x), hn::Load(d, b.row(y) + x));
        const V term = hn::Mul(hn::Mul(hn::Set(d, 10.0f), diff), diff);
        hn::Store(hn::Add(hn::Load(d, sum.row(y) + x), term), d, sum.row(y) + x);
    });
}

// Lane-wise, branch-free form of the scalar KeepSmallest. Each lane ends with exactly the minima
// the scalar version would give, so the erosion's interior and edge pixels agree.
void KeepSmallest(V v, V& min0, V& min1, V& min2) {
    const auto c0 = hn::Lt(v, min0), c1 = hn::Lt(v, min1), c2 = hn::Lt(v, min2);
    const V new2 = hn::IfThenElse(c2, hn::IfThenElse(hn::Or(c0, c1), min1, v), min2);
    const V new1 = hn::IfThenElse(c2, hn::IfThenElse(c0, min0, hn::IfThenElse(c1, v, min1)), min1);
    min0 = hn::IfThenElse(hn::And(c2, c0), v, min0);
    min1 = new1;
    min2 = new2;
}

// Interior pixels, at least 3 from every edge, are eroded a vector at a time with all eight
// neighbours present. Rows within 3 of the top or bottom, and columns within 3 of either side, go
// through ErodedAt.
void FuzzyErosionImpl(const Plane& in, Plane& out) {
    const D d;
    constexpr int kStep = detail::kErosionStep;
    const int w = static_cast<int>(in.width()), h = static_cast<int>(in.height());
    const int n = static_cast<int>(hn::Lanes(d));
    out.resize(in.width(), in.height());
    for (int y = 0; y < h; ++y) {
        float* to = out.row(y);
        const bool inner = y >= kStep && y + kStep < h;
        // The last vector may start just below w − 3, so its loads reach at most index w + Lanes −
        // 2. Its stores spill over right-edge columns, which the loop below rewrites.
        for (int x = kStep; inner && x < w - kStep; x += n) {
            V min0 = hn::LoadU(d, in.row(y) + x);
            V min1 = hn::Add(min0, min0), min2 = min1;  // 2 * min0, exactly
            for (int dy = -kStep; dy <= kStep; dy += kStep)
                for (int dx = -kStep; dx <= kStep; dx += kStep)
                    if (dx != 0 || dy != 0)
                        KeepSmallest(hn::LoadU(d, in.row(y + dy) + x + dx), min0, min1, min2);
            const V mixed = hn::Add(hn::Add(hn::Mul(hn::Set(d, detail::kErosionWeights[0]), min0),
                                            hn::Mul(hn::Set(d, detail::kErosionWeights[1]), min1)),
                                    hn::Mul(hn::Set(d, detail::kErosionWeights[2]), min2));
            hn::StoreU(mixed, d, to + x);
        }
        // Edge pixels, after the vectors that ran past the interior.
        for (int x = 0; x < w; ++x) {
            // Rows outside the interior take this path for every pixel.
            if (!inner || x < kStep || x >= w - kStep) to[x] = detail::ErodedAt(in, x, y);
        }
    }
}

// The mask value sets two weights per pixel, each of the form (0.071·(1 + k1 / (k2·m + k3)))², and
// both shrink as m grows from 0. The output is sqrt(dcMask·(dc[0] + dc[1] + dc[2]) + acMask·(ac[0]
// + ac[1] + ac[2])). At m = 0, acMask ≈ 0.0837 and dcMask ≈ 0.0626.
void CombineChannelsImpl(const Plane& mask, const Planes3& dc, const Planes3& ac, Plane& out) {
    const D d;
    const V scale = hn::Set(d, 0.0710417702794075f);
    const V one = hn::Set(d, 1.0f);
    ForEachVector(out.width(), out.height(), [&](unsigned y, unsigned x) {
        const V m = hn::Load(d, mask.row(y) + x);
        const V acRoot =
            hn::Mul(scale, hn::Add(one, hn::Div(hn::Set(d, 2.5485944793f),
                                                hn::Add(hn::Mul(hn::Set(d, 0.451936922203f), m),
                                                        hn::Set(d, 0.829591754942f)))));
        const V dcRoot =
            hn::Mul(scale, hn::Add(one, hn::Div(hn::Set(d, 0.505054525019f),
                                                hn::Add(hn::Mul(hn::Set(d, 3.87449418804f), m),
                                                        hn::Set(d, 0.20025578522f)))));
        const V acMask = hn::Mul(acRoot, acRoot), dcMask = hn::Mul(dcRoot, dcRoot);
        auto masked = [&](const Planes3& planes, V weight) {
            return hn::Add(hn::Add(hn::Mul(hn::Load(d, planes[0].row(y) + x), weight),
                                   hn::Mul(hn::Load(d, planes[1].row(y) + x), weight)),
                           hn::Mul(hn::Load(d, planes[2].row(y) + x), weight));
        };
        hn::Store(hn::Sqrt(hn::Add(masked(dc, dcMask), masked(ac, acMask))), d, out.row(y) + x);
    });
}

// The name of the instruction set this copy was compiled for.
const char* TargetNameImpl() {
    return hwy::TargetName(HWY_TARGET);
}

}  // namespace pimo::butteraugli::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pimo::butteraugli {

// Each HWY_EXPORT collects the per-target copies of a function into a table. HWY_DYNAMIC_DISPATCH
// in the wrappers below calls the copy for the best target the CPU supports.
HWY_EXPORT(BlurImpl);
HWY_EXPORT(FillImpl);
HWY_EXPORT(SubtractImpl);
HWY_EXPORT(OpsinDynamicsImpl);
HWY_EXPORT(SplitMiddleImpl);
HWY_EXPORT(SuppressXByYImpl);
HWY_EXPORT(SplitHighImpl);
HWY_EXPORT(LowFrequencyValuesImpl);
HWY_EXPORT(MaltaDifferencesImpl);
HWY_EXPORT(AddMaltaLinesImpl);
HWY_EXPORT(AddAsymmetricSquaresImpl);
HWY_EXPORT(AddSquaresImpl);
HWY_EXPORT(SetSquaresImpl);
HWY_EXPORT(MaskActivityImpl);
HWY_EXPORT(AddMaskDifferenceImpl);
HWY_EXPORT(FuzzyErosionImpl);
HWY_EXPORT(CombineChannelsImpl);
HWY_EXPORT(TargetNameImpl);

// radius = max(1, ⌊2.25·|sigma|⌋). `taps` holds the raw Gaussian weights exp(−i²/(2σ²)) for i in
// [−radius, radius], and `centred` holds the normalised weights for i = 0..radius. For sigma =
// 1.2, the radius is 2, the taps are 1, 0.707 and 0.249 on either side, and centred is about
// 0.343, 0.243 and 0.086.
Kernel MakeKernel(float sigma) {
    Kernel k;
    const double scaler = -1.0 / (2.0 * sigma * sigma);
    k.radius = std::max(1, static_cast<int>(2.25f * std::fabs(sigma)));
    // Only a radius of 2 (sigma from about 0.89 up to 1.33) takes the mirrored edge handling;
    // every other radius renormalises a clipped window.
    k.mirrored = k.radius == 2;
    for (int i = -k.radius; i <= k.radius; ++i)
        k.taps.push_back(static_cast<float>(std::exp(scaler * i * i)));
    float total = 0.0f;
    for (float tap : k.taps) total += tap;
    const float scale = 1.0f / total;
    for (int j = 0; j <= k.radius; ++j) k.centred.push_back(k.taps[k.radius + j] * scale);
    return k;
}

// Each wrapper below forwards its arguments unchanged to the copy that dispatch chooses.
void Blur(const Plane& in, const Kernel& kernel, Plane& temp, Plane& out) {
    HWY_DYNAMIC_DISPATCH(BlurImpl)(in, kernel, temp, out);
}
void Fill(Plane& plane, float value) {
    HWY_DYNAMIC_DISPATCH(FillImpl)(plane, value);
}
void Subtract(const Plane& a, const Plane& b, Plane& out) {
    HWY_DYNAMIC_DISPATCH(SubtractImpl)(a, b, out);
}
void OpsinDynamics(Planes3& planes, const Planes3& blurred, float intensityTarget) {
    HWY_DYNAMIC_DISPATCH(OpsinDynamicsImpl)(planes, blurred, intensityTarget);
}
void SplitMiddle(int c, Plane& mf, Plane& hf) {
    HWY_DYNAMIC_DISPATCH(SplitMiddleImpl)(c, mf, hf);
}
void SuppressXByY(const Plane& x, const Plane& y, Plane& out) {
    HWY_DYNAMIC_DISPATCH(SuppressXByYImpl)(x, y, out);
}
void SplitHigh(int c, Plane& hf, Plane& uhf) {
    HWY_DYNAMIC_DISPATCH(SplitHighImpl)(c, hf, uhf);
}
void LowFrequencyValues(Planes3& lf) {
    HWY_DYNAMIC_DISPATCH(LowFrequencyValuesImpl)(lf);
}
void MaltaDifferences(const Plane& reference, const Plane& distorted, const MaltaWeights& weights,
                      Plane& padded) {
    HWY_DYNAMIC_DISPATCH(MaltaDifferencesImpl)(reference, distorted, weights, padded);
}
void AddMaltaLines(const Plane& padded, bool wide, Plane& sum) {
    HWY_DYNAMIC_DISPATCH(AddMaltaLinesImpl)(padded, wide, sum);
}
void AddAsymmetricSquares(const Plane& reference, const Plane& distorted, float weightOutside,
                          float weightInside, Plane& sum) {
    HWY_DYNAMIC_DISPATCH(AddAsymmetricSquaresImpl)
    (reference, distorted, weightOutside, weightInside, sum);
}
void AddSquares(const Plane& a, const Plane& b, float weight, Plane& sum) {
    HWY_DYNAMIC_DISPATCH(AddSquaresImpl)(a, b, weight, sum);
}
void SetSquares(const Plane& a, const Plane& b, float weight, Plane& out) {
    HWY_DYNAMIC_DISPATCH(SetSquaresImpl)(a, b, weight, out);
}
void MaskActivity(const Plane hf[2], const Plane uhf[2], Plane& out) {
    HWY_DYNAMIC_DISPATCH(MaskActivityImpl)(hf, uhf, out);
}
void AddMaskDifference(const Plane& a, const Plane& b, Plane& sum) {
    HWY_DYNAMIC_DISPATCH(AddMaskDifferenceImpl)(a, b, sum);
}
void FuzzyErosion(const Plane& in, Plane& out) {
    HWY_DYNAMIC_DISPATCH(FuzzyErosionImpl)(in, out);
}
void CombineChannels(const Plane& mask, const Planes3& dc, const Planes3& ac, Plane& out) {
    HWY_DYNAMIC_DISPATCH(CombineChannelsImpl)(mask, dc, ac, out);
}
// Reports the target that dispatch selects on this CPU, the same one the wrappers above run on.
const char* KernelTarget() {
    return HWY_DYNAMIC_DISPATCH(TargetNameImpl)();
}

}  // namespace pimo::butteraugli
#endif  // HWY_ONCE
