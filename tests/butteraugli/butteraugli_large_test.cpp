// Our butteraugli metric against the library's on a large image: many
// tiles at both resolutions. Slow: the library takes seconds.

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/butteraugli/reference_distance.h"

namespace pimo::butteraugli {
namespace {

using test::ImagePair;
using test::LibraryDistance;
using test::OurDistance;

// A large image: many tiles at both resolutions.
TEST(ButteraugliLargeTest, AgreesWithTheLibraryOverManyTiles) {
    const ImagePair pair = test::JpegLikePair(2000, 1500, 12);
    const Distance ours = OurDistance(pair);
    const Distance library = LibraryDistance(pair);
    std::printf("2000x1500 max %.6f / %.6f  3-norm %.6f / %.6f\n", ours.maxDistance,
                library.maxDistance, ours.norm3, library.norm3);
    EXPECT_NEAR(ours.maxDistance, library.maxDistance, 0.01 * library.maxDistance);
    EXPECT_NEAR(ours.norm3, library.norm3, 0.01 * library.norm3);
}

}  // namespace
}  // namespace pimo::butteraugli
