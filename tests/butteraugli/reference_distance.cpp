// The two sides of the butteraugli tests: ours, and the library's in one
// whole-image call.

#include "tests/butteraugli/reference_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/support/butteraugli_library.h"

namespace pimo::test {

namespace {

// The program's viewing conditions (see quality_score.cpp).
constexpr float kIntensityTarget = 80.0f;
constexpr float kHfAsymmetry = 0.8f;

}  // namespace

// The library's map of the whole pair in one call, and its score as the
// program computes it.
butteraugli::Distance LibraryDistance(const ImagePair& pair, std::vector<float>* map) {
    std::string error;
    // A shared library that cannot be loaded is recorded as a test failure with its message, and a
    // zero Distance is returned so that the caller's comparisons still run.
    const engine::ButteraugliLibrary* library = engine::SharedButteraugliLibrary(error);
    if (!library) {
        ADD_FAILURE() << error;
        return {};
    }
    // The api and result handles are owned by pointers whose deleters carry the library, so both
    // are released on every return path below.
    const engine::ButteraugliApiPtr api(library->apiCreate(nullptr),
                                        engine::ButteraugliApiDeleter{library});
    library->setIntensityTarget(api.get(), kIntensityTarget);
    library->setHfAsymmetry(api.get(), kHfAsymmetry);
    // Both images are passed as packed 3-channel 8-bit pixels, with the sizes of their byte
    // vectors.
    const JxlPixelFormat rgb8{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const engine::ButteraugliResultPtr result(
        library->compute(api.get(), pair.width, pair.height, &rgb8, pair.reference.data(),
                         pair.reference.size(), &rgb8, pair.distorted.data(),
                         pair.distorted.size()),
        engine::ButteraugliResultDeleter{library});
    if (!result) {
        ADD_FAILURE() << "the library computed nothing for " << pair.name;
        return {};
    }
    const float* distances = nullptr;
    std::uint32_t stride = 0;
    // Rows of the map are `stride` floats apart, so pixel (x, y) is read at y * stride + x, not y
    // * width + x.
    library->resultDistances(result.get(), &distances, &stride);
    // The score is the mean of three power means of all pixel distances, of powers 3, 6 and 12; a
    // map of 0.5 everywhere gives 0.5 for each mean and 0.5 for the score.
    double maximum = 0, cubes = 0, sixths = 0, twelfths = 0;
    for (unsigned y = 0; y < pair.height; ++y) {
        for (unsigned x = 0; x < pair.width; ++x) {
            const double d = distances[std::size_t{y} * stride + x];
            if (map) map->push_back(static_cast<float>(d));
            maximum = std::max(maximum, d);
            cubes += d * d * d;
            sixths += std::pow(d, 6);
            twelfths += std::pow(d, 12);
        }
    }
    // The pixel count is taken as a double before multiplying, so width * height cannot wrap in
    // unsigned arithmetic.
    const double n = static_cast<double>(pair.width) * pair.height;
    return {maximum, (std::cbrt(cubes / n) + std::pow(sixths / n, 1.0 / 6) +
                      std::pow(twelfths / n, 1.0 / 12)) /
                         3};
}

butteraugli::Distance OurDistance(const ImagePair& pair, const butteraugli::Settings& settings,
                                  std::vector<float>* map) {
    const std::optional<butteraugli::Distance> distance =
        butteraugli::ComputeDistance(pair.referenceImage(), pair.distortedImage(), settings, map);
    // ComputeDistance gives no value for empty or mismatched images; here that becomes a test
    // failure and a zero Distance.
    if (!distance) {
        ADD_FAILURE() << "no distance for " << pair.name;
        return {};
    }
    return *distance;
}

}  // namespace pimo::test
