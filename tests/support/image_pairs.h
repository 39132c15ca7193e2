#pragma once
// Image pairs made in code for the butteraugli metric's tests and
// benchmark: a reference and a distorted copy of one size.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/butteraugli/butteraugli.h"

namespace pimo::test {

struct ImagePair {
    std::string name;
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> reference, distorted;

    butteraugli::RgbImage referenceImage() const { return {width, height, reference.data()}; }
    butteraugli::RgbImage distortedImage() const { return {width, height, distorted.data()}; }
};

/// Smooth shading, texture and noise, like a photograph.
std::vector<std::uint8_t> PhotoPixels(unsigned width, unsigned height, std::uint32_t seed);

/// A photograph-like image against a JPEG-like copy: blurred a little,
/// blocks of 8 x 8 pulled towards their mean, and noise added.
ImagePair JpegLikePair(unsigned width, unsigned height, std::uint32_t seed);
/// Flat colours meeting at a sharp diagonal edge, against a copy whose edge
/// rings and whose flat areas shift slightly.
ImagePair EdgePair(unsigned width, unsigned height);
/// A photograph-like image against its colours posterised to a few levels.
ImagePair PosterisedPair(unsigned width, unsigned height);
/// Random pixels against a copy with small random changes.
ImagePair NoisePair(unsigned width, unsigned height, std::uint32_t seed);

}  // namespace pimo::test
