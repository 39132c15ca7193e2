// The butteraugli metric's steps, one pixel at a time (see kernels.h).

#include "engine/butteraugli/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pimo::butteraugli {

namespace {

// log2 of a positive normal float: its exponent, and the logarithm of its
// mantissa (taken into [sqrt(1/2), sqrt(2))) from the series of atanh.
float Log2(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int exponent = static_cast<int>(bits >> 23) - 127;
    bits = (bits & 0x7fffffu) | 0x3f800000u;
    float mantissa;
    std::memcpy(&mantissa, &bits, sizeof mantissa);
    if (mantissa > 1.41421356f) {
        mantissa *= 0.5f;
        exponent += 1;
    }
    const float t = (mantissa - 1.0f) / (mantissa + 1.0f);
    const float t2 = t * t;
    float series = t2 * (1.0f / 9) + (1.0f / 7);
    series = series * t2 + (1.0f / 5);
    series = series * t2 + (1.0f / 3);
    series = series * t2 + 1.0f;
    return static_cast<float>(exponent) + (t * series) * 2.8853900817779268f;  // 2 / ln 2
}

float Remove(float w, float x) {
    return x > w ? x - w : (x < -w ? x + w : 0.0f);
}
float Amplify(float w, float x) {
    return x > w ? x + w : (x < -w ? x - w : x + x);
}
float ClampMax(float limit, float x) {
    constexpr float kMul = 0.724216145665f;
    return x >= limit ? (x - limit) * kMul + limit : (x < -limit ? (x + limit) * kMul - limit : x);
}

int Mirror(int x, int size) {
    while (x < 0 || x >= size) x = x < 0 ? -x - 1 : 2 * size - 1 - x;
    return x;
}

// One output of a blur: `in` points at the first of `count` inputs spaced
// `step` apart, `x` is the output's position among them.
float BlurAt(const float* in, int count, std::ptrdiff_t step, int x, const Kernel& k) {
    const int r = k.radius;
    if (k.mirrored) {
        float sum = in[x * step] * k.centred[0];
        for (int j = 1; j <= r; ++j)
            sum +=
                (in[Mirror(x - j, count) * step] + in[Mirror(x + j, count) * step]) * k.centred[j];
        return sum;
    }
    if (x >= r && x + r < count) {
        float sum = in[x * step] * k.centred[0];
        for (int j = 1; j <= r; ++j)
            sum += (in[(x - j) * step] + in[(x + j) * step]) * k.centred[j];
        return sum;
    }
    const int lo = std::max(0, x - r), hi = std::min(count - 1, x + r);
    float weight = 0.0f, sum = 0.0f;
    for (int j = lo; j <= hi; ++j) {
        weight += k.taps[j - x + r];
        sum += in[j * step] * k.taps[j - x + r];
    }
    return sum * (1.0f / weight);
}

template <typename F>
void ForEachPixel(unsigned width, unsigned height, F&& f) {
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) f(y, x);
}

}  // namespace

Kernel MakeKernel(float sigma) {
    Kernel k;
    const double scaler = -1.0 / (2.0 * sigma * sigma);
    k.radius = std::max(1, static_cast<int>(2.25f * std::fabs(sigma)));
    k.mirrored = k.radius == 2;
    for (int i = -k.radius; i <= k.radius; ++i)
        k.taps.push_back(static_cast<float>(std::exp(scaler * i * i)));
    float total = 0.0f;
    for (float tap : k.taps) total += tap;
    const float scale = 1.0f / total;
    for (int j = 0; j <= k.radius; ++j) k.centred.push_back(k.taps[k.radius + j] * scale);
    return k;
}

void Blur(const Plane& in, const Kernel& kernel, Plane& temp, Plane& out) {
    const unsigned w = in.width(), h = in.height();
    temp.resize(w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            temp.row(y)[x] = BlurAt(in.row(y), static_cast<int>(w), 1, static_cast<int>(x), kernel);
    out.resize(w, h);
    const auto stride = static_cast<std::ptrdiff_t>(temp.stride());
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            out.row(y)[x] =
                BlurAt(temp.row(0) + x, static_cast<int>(h), stride, static_cast<int>(y), kernel);
}

void Fill(Plane& plane, float value) {
    for (unsigned y = 0; y < plane.height(); ++y)
        std::fill(plane.row(y), plane.row(y) + plane.width(), value);
}

void Subtract(const Plane& a, const Plane& b, Plane& out) {
    ForEachPixel(a.width(), a.height(),
                 [&](unsigned y, unsigned x) { out.row(y)[x] = a.row(y)[x] - b.row(y)[x]; });
}

void OpsinDynamics(Planes3& planes, const Planes3& blurred, float intensityTarget) {
    static constexpr float kMix[3][4] = {
        {0.29956550340058319f, 0.63373087833825936f, 0.077705617820981968f, 1.7557483643287353f},
        {0.22158691104574774f, 0.69391388044116142f, 0.0987313588422f, 1.7557483643287353f},
        {0.02f, 0.02f, 0.20480129041026129f, 12.226454707163354f},
    };
    const float m = intensityTarget;
    ForEachPixel(planes[0].width(), planes[0].height(), [&](unsigned y, unsigned x) {
        float cur[3];
        for (int c = 0; c < 3; ++c) {
            const float* mix = kMix[c];
            const float pre0 = blurred[0].row(y)[x] * m, pre1 = blurred[1].row(y)[x] * m,
                        pre2 = blurred[2].row(y)[x] * m;
            float pre = mix[0] * pre0 + (mix[1] * pre1 + (mix[2] * pre2 + mix[3]));
            pre = std::max(std::max(pre, mix[3]), 1e-4f);
            const float gamma =
                13.339627265930176f * Log2(std::max(pre, 0.0f) + 9.9710635769299145f) +
                -23.16046239805755f;
            const float sensitivity = std::max(gamma / pre, 1e-4f);
            const float in0 = planes[0].row(y)[x] * m, in1 = planes[1].row(y)[x] * m,
                        in2 = planes[2].row(y)[x] * m;
            cur[c] = (mix[0] * in0 + (mix[1] * in1 + (mix[2] * in2 + mix[3]))) * sensitivity;
            cur[c] = std::max(cur[c], mix[3]);
        }
        planes[0].row(y)[x] = cur[0] - cur[1];
        planes[1].row(y)[x] = cur[0] + cur[1];
        planes[2].row(y)[x] = cur[2];
    });
}

void SplitMiddle(int c, Plane& mf, Plane& hf) {
    ForEachPixel(mf.width(), mf.height(), [&](unsigned y, unsigned x) {
        const float band = mf.row(y)[x], blurred = hf.row(y)[x];
        hf.row(y)[x] = band - blurred;
        mf.row(y)[x] = c == 0 ? Remove(0.29f, blurred) : Amplify(0.1f, blurred);
    });
}

void SuppressXByY(const Plane& x, const Plane& y, Plane& out) {
    constexpr float kS = 0.653020556257f;
    constexpr float kOneMinusS = static_cast<float>(1.0 - 0.653020556257);
    constexpr float kYw = 46.0f;
    ForEachPixel(x.width(), x.height(), [&](unsigned row, unsigned col) {
        const float vy = y.row(row)[col];
        const float scaler = (kYw / (vy * vy + kYw)) * kOneMinusS + kS;
        out.row(row)[col] = scaler * x.row(row)[col];
    });
}

void SplitHigh(int c, Plane& hf, Plane& uhf) {
    ForEachPixel(hf.width(), hf.height(), [&](unsigned y, unsigned x) {
        float blurred = hf.row(y)[x];
        const float band = uhf.row(y)[x];
        if (c == 0) {
            uhf.row(y)[x] = Remove(0.04f, band - blurred);
            hf.row(y)[x] = Remove(1.5f, blurred);
        } else {
            blurred = ClampMax(28.4691806922f, blurred);
            uhf.row(y)[x] = ClampMax(5.19175294647f, band - blurred) * 2.69313763794f;
            hf.row(y)[x] = Amplify(0.132f, blurred * 2.155f);
        }
    });
}

void LowFrequencyValues(Planes3& lf) {
    ForEachPixel(lf[0].width(), lf[0].height(), [&](unsigned y, unsigned x) {
        const float vx = lf[0].row(y)[x], vy = lf[1].row(y)[x], vb = lf[2].row(y)[x];
        lf[0].row(y)[x] = vx * 32.2217484f;
        lf[1].row(y)[x] = vy * 13.7697792f;
        lf[2].row(y)[x] = (-0.362267051518f * vy + vb) * 47.5046158f;
    });
}

void MaltaDifferences(const Plane& reference, const Plane& distorted, const MaltaWeights& weights,
                      Plane& padded) {
    const unsigned w = reference.width(), h = reference.height();
    padded.resize(w + 8, h + 8);
    Fill(padded, 0.0f);
    ForEachPixel(w, h, [&](unsigned y, unsigned x) {
        const float a = reference.row(y)[x], b = distorted.row(y)[x];
        const float absval = 0.5f * (std::fabs(a) + std::fabs(b));
        float d = weights.symmetric / (weights.norm + absval) * (a - b);
        const float scaler2 = weights.asymmetric / (weights.norm + absval);
        const float tooSmall = 0.55f * std::fabs(a), tooBig = 1.05f * std::fabs(a);
        if (a < 0) {
            if (b > -tooSmall) {
                d -= scaler2 * (b + tooSmall);
            } else if (b < -tooBig) {
                d += scaler2 * (-b - tooBig);
            }
        } else if (b < tooSmall) {
            d += scaler2 * (tooSmall - b);
        } else if (b > tooBig) {
            d -= scaler2 * (b - tooBig);
        }
        padded.row(y + 4)[x + 4] = d;
    });
}

namespace {

// The Malta filters' lines through a pixel, as (dx, dy) offsets: sixteen
// of nine or seven taps (wide), and sixteen of five taps (narrow). Some
// lines appear twice: they weigh double.
struct Line {
    int taps;
    signed char dx[9], dy[9];
};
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

}  // namespace

void AddMaltaLines(const Plane& padded, bool wide, Plane& sum) {
    const Line* lines = wide ? kWideLines : kNarrowLines;
    const auto stride = static_cast<std::ptrdiff_t>(padded.stride());
    ForEachPixel(sum.width(), sum.height(), [&](unsigned y, unsigned x) {
        const float* centre = padded.row(y + 4) + x + 4;
        float total = 0.0f;
        for (int l = 0; l < 16; ++l) {
            float line = 0.0f;
            for (int t = 0; t < lines[l].taps; ++t)
                line += centre[lines[l].dy[t] * stride + lines[l].dx[t]];
            total = l == 0 ? line * line : total + line * line;
        }
        sum.row(y)[x] += total;
    });
}

void AddAsymmetricSquares(const Plane& reference, const Plane& distorted, float weightOutside,
                          float weightInside, Plane& sum) {
    ForEachPixel(sum.width(), sum.height(), [&](unsigned y, unsigned x) {
        const float a = reference.row(y)[x], b = distorted.row(y)[x];
        const float diff = a - b;
        float total = (diff * diff) * weightOutside + sum.row(y)[x];
        const float tooSmall = 0.4f * std::fabs(a), tooBig = std::fabs(a);
        float v;
        if (a < 0) {
            v = b > -tooSmall ? b + tooSmall : (b < -tooBig ? -b - tooBig : 0.0f);
        } else {
            v = b < tooSmall ? tooSmall - b : (b > tooBig ? b - tooBig : 0.0f);
        }
        total += (weightInside * v) * v;
        sum.row(y)[x] = total;
    });
}

void AddSquares(const Plane& a, const Plane& b, float weight, Plane& sum) {
    ForEachPixel(sum.width(), sum.height(), [&](unsigned y, unsigned x) {
        const float diff = a.row(y)[x] - b.row(y)[x];
        sum.row(y)[x] += (diff * diff) * weight;
    });
}

void SetSquares(const Plane& a, const Plane& b, float weight, Plane& out) {
    ForEachPixel(a.width(), a.height(), [&](unsigned y, unsigned x) {
        const float diff = a.row(y)[x] - b.row(y)[x];
        out.row(y)[x] = (diff * diff) * weight;
    });
}

void MaskActivity(const Plane hf[2], const Plane uhf[2], Plane& out) {
    constexpr float kMul = 6.19424080439f;
    constexpr float kBias = kMul * 12.61050594197f;
    const float sqrtBias = std::sqrt(kBias);
    out.resize(hf[0].width(), hf[0].height());
    ForEachPixel(out.width(), out.height(), [&](unsigned y, unsigned x) {
        const float xd = (uhf[0].row(y)[x] + hf[0].row(y)[x]) * 2.5f;
        const float yd = uhf[1].row(y)[x] * 0.4f + hf[1].row(y)[x] * 0.4f;
        const float activity = std::sqrt(xd * xd + yd * yd);
        out.row(y)[x] = std::sqrt(kMul * activity + kBias) - sqrtBias;
    });
}

void AddMaskDifference(const Plane& a, const Plane& b, Plane& sum) {
    ForEachPixel(sum.width(), sum.height(), [&](unsigned y, unsigned x) {
        const float diff = a.row(y)[x] - b.row(y)[x];
        sum.row(y)[x] += (10.0f * diff) * diff;
    });
}

void FuzzyErosion(const Plane& in, Plane& out) {
    const int w = static_cast<int>(in.width()), h = static_cast<int>(in.height());
    constexpr int kStep = 3;
    out.resize(in.width(), in.height());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float min0 = in.row(y)[x];
            float min1 = 2 * min0, min2 = min1;
            auto store = [&](float v) {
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
            };
            for (int dy = -kStep; dy <= kStep; dy += kStep) {
                for (int dx = -kStep; dx <= kStep; dx += kStep) {
                    if ((dx == 0 && dy == 0) || x + dx < 0 || x + dx >= w || y + dy < 0 ||
                        y + dy >= h)
                        continue;
                    store(in.row(y + dy)[x + dx]);
                }
            }
            out.row(y)[x] = 0.45f * min0 + 0.3f * min1 + 0.25f * min2;
        }
    }
}

void CombineChannels(const Plane& mask, const Planes3& dc, const Planes3& ac, Plane& out) {
    constexpr float kGlobalScale = 0.0710417702794075f;
    ForEachPixel(out.width(), out.height(), [&](unsigned y, unsigned x) {
        const float m = mask.row(y)[x];
        const float ac1 =
            kGlobalScale * (1.0f + 2.5485944793f / (0.451936922203f * m + 0.829591754942f));
        const float dc1 =
            kGlobalScale * (1.0f + 0.505054525019f / (3.87449418804f * m + 0.20025578522f));
        const float acMask = ac1 * ac1, dcMask = dc1 * dc1;
        const float low =
            dc[0].row(y)[x] * dcMask + dc[1].row(y)[x] * dcMask + dc[2].row(y)[x] * dcMask;
        const float high =
            ac[0].row(y)[x] * acMask + ac[1].row(y)[x] * acMask + ac[2].row(y)[x] * acMask;
        out.row(y)[x] = std::sqrt(low + high);
    });
}

}  // namespace pimo::butteraugli
