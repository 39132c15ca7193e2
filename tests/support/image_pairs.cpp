/*
 * Builds deterministic test images as packed 8-bit RGB buffers, three bytes per pixel in row
 * order, each paired with a distorted copy for the perceptual-distance tests. A small xorshift
 * generator gives noise that depends only on its seed, so each seed always gives the same pixels.
 * PhotoPixels makes a smooth, textured, noisy base that JpegLikePair and PosterisedPair distort,
 * while EdgePair and NoisePair build both images themselves. ToByte rounds and clamps every
 * computed value into 0..255.
 */
#include "tests/support/image_pairs.h"

#include <algorithm>
#include <cmath>

namespace pimo::test {

namespace {

// A small deterministic generator, so that every run sees the same pixels.
class Random {
  public:
    explicit Random(std::uint32_t seed) : m_state(seed * 2654435761u + 1) {}
    // A 32-bit xorshift step with shifts 13, 17 and 5. Each call replaces the state and returns
    // it.
    std::uint32_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    /// Uniform in [-1, 1].
    double signedUnit() { return next() / 2147483647.5 - 1.0; }

  private:
    std::uint32_t m_state;
};

// Rounds to the nearest integer, then clamps: -3.2 gives 0, 127.5 gives 128 and 300.6 gives 255.
std::uint8_t ToByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

std::vector<std::uint8_t> PhotoPixels(unsigned width, unsigned height, std::uint32_t seed) {
    Random random(seed);
    // width is widened to size_t before multiplying, so the pixel count is computed in size_t
    // rather than unsigned.
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 3);
    // The shading phase depends on seed % 7, so seeds 2 and 9 share the shading but not the noise.
    const double phase = (seed % 7) * 0.4;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            // The shade spans about 10..170. Texture (±25), tint (±30), noise (±6) and a
            // 20-per-channel offset (blue sits 40 above red) can push the sum outside 0..255,
            // which ToByte clamps.
            const double shade = 90 + 80 * std::sin(3.1 * u + phase) * std::cos(2.3 * v);
            const double texture =
                25 * std::sin(x * 0.37 + y * 0.11) * std::sin(y * 0.29 - x * 0.05);
            for (int c = 0; c < 3; ++c) {
                const double tint = 30 * std::sin(2.0 * u + c * 1.7 + 4.0 * v);
                pixels[(std::size_t{y} * width + x) * 3 + c] =
                    ToByte(shade + texture + tint + 6 * random.signedUnit() + 20 * c);
            }
        }
    }
    return pixels;
}

ImagePair JpegLikePair(unsigned width, unsigned height, std::uint32_t seed) {
    ImagePair pair{"jpeg-like", width, height, PhotoPixels(width, height, seed), {}};
    const std::vector<std::uint8_t>& in = pair.reference;
    auto at = [&](unsigned x, unsigned y, int c) {
        return static_cast<double>(in[(std::size_t{y} * width + x) * 3 + c]);
    };
    // A different seed from the reference's, so the added noise is not a copy of the noise already
    // in the image.
    Random random(seed + 99);
    pair.distorted.resize(in.size());
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            // Top-left corner of the pixel's 8 x 8 block, by integer division: x = 13 gives bx =
            // 8.
            const unsigned bx = x / 8 * 8, by = y / 8 * 8;
            for (int c = 0; c < 3; ++c) {
                // A 3 x 3 box blur, and a pull towards the block's corner
                // pixel standing in for its mean.
                double sum = 0;
                // Neighbours outside the image are clamped to the nearest edge pixel, so the sum
                // always has nine terms and dividing by 9 stays right at the borders.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += at(std::clamp<int>(x + dx, 0, width - 1),
                                  std::clamp<int>(y + dy, 0, height - 1), c);
                const double blurred = sum / 9;
                const double block = at(bx, by, c);
                // 80% blur, 20% block corner, plus up to ±3 of noise.
                pair.distorted[(std::size_t{y} * width + x) * 3 + c] =
                    ToByte(0.8 * blurred + 0.2 * block + 3 * random.signedUnit());
            }
        }
    }
    return pair;
}

ImagePair EdgePair(unsigned width, unsigned height) {
    ImagePair pair{"sharp edge", width, height, {}, {}};
    pair.reference.resize(std::size_t{width} * height * 3);
    pair.distorted.resize(pair.reference.size());
    const double dark[3] = {30, 60, 150}, light[3] = {240, 220, 40};
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            // Signed distance to the edge, in pixels.
            const double distance = (x - 0.5 * width) + 0.6 * (y - 0.5 * height);
            const bool inside = distance < 0;
            for (int c = 0; c < 3; ++c) {
                const double base = inside ? dark[c] : light[c];
                // A damped cosine only within 6 pixels of the edge, with opposite signs on the two
                // sides. Green also gets +2 everywhere in the distorted copy.
                const double ringing =
                    std::fabs(distance) < 6
                        ? 18 * std::cos(distance * 1.6) * std::exp(-std::fabs(distance) / 3)
                        : 0.0;
                pair.reference[(std::size_t{y} * width + x) * 3 + c] = ToByte(base);
                pair.distorted[(std::size_t{y} * width + x) * 3 + c] =
                    ToByte(base + (inside ? ringing : -ringing) + (c == 1 ? 2 : 0));
            }
        }
    }
    return pair;
}

ImagePair PosterisedPair(unsigned width, unsigned height) {
    ImagePair pair{"posterised", width, height, PhotoPixels(width, height, 5), {}};
    pair.distorted = pair.reference;
    for (std::uint8_t& value : pair.distorted)
        value = static_cast<std::uint8_t>(value / 43 * 43 + 21);
    return pair;
}

ImagePair NoisePair(unsigned width, unsigned height, std::uint32_t seed) {
    Random random(seed);
    ImagePair pair{"noise", width, height, {}, {}};
    pair.reference.resize(std::size_t{width} * height * 3);
    for (std::uint8_t& value : pair.reference)
        value = static_cast<std::uint8_t>(random.next() >> 24);
    pair.distorted = pair.reference;
    // A change of up to ±12 per channel, clamped at 0 and 255.
    for (std::uint8_t& value : pair.distorted) value = ToByte(value + 12 * random.signedUnit());
    return pair;
}

}  // namespace pimo::test
