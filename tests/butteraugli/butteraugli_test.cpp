// Our butteraugli metric against the JPEG XL library's, which defines it:
// the library scores each pair over the whole image in one call, and both
// scores must agree within 1 %; tiles, threads and instruction sets must
// not change a single bit of ours.

#include "engine/butteraugli/butteraugli.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "tests/butteraugli/reference_distance.h"
#include "tests/support/image_pairs.h"

namespace pimo::butteraugli {
namespace {

using test::ImagePair;
using test::LibraryDistance;
using test::OurDistance;

struct PairCase {
    const char* label;
    std::function<ImagePair()> make;
};

const PairCase kPairs[] = {
    {"JpegLike", [] { return test::JpegLikePair(256, 192, 1); }},
    {"JpegLikeOddSize", [] { return test::JpegLikePair(203, 77, 2); }},
    {"SharpEdge", [] { return test::EdgePair(160, 120); }},
    {"Posterised", [] { return test::PosterisedPair(180, 140); }},
    {"Noise8x8", [] { return test::NoisePair(8, 8, 3); }},
    {"Noise1Wide", [] { return test::NoisePair(1, 40, 4); }},
    {"Noise7x5", [] { return test::NoisePair(7, 5, 5); }},
    {"Noise15x9", [] { return test::NoisePair(15, 9, 6); }},
    {"Noise16x16", [] { return test::NoisePair(16, 16, 11); }},
    {"JpegLike3Wide", [] { return test::JpegLikePair(3, 300, 7); }},
};

class AgreementTest : public testing::TestWithParam<PairCase> {};

TEST_P(AgreementTest, AgreesWithTheLibraryWithinOnePercent) {
    const ImagePair pair = GetParam().make();
    const Distance ours = OurDistance(pair);
    const Distance library = LibraryDistance(pair);
    std::printf("%-16s %4ux%-4u max %.6f / %.6f  3-norm %.6f / %.6f\n", GetParam().label,
                pair.width, pair.height, ours.maxDistance, library.maxDistance, ours.norm3,
                library.norm3);
    if (pair.width < 8 || pair.height < 8) {
        // The library leaves them unmeasured, whatever the difference.
        EXPECT_EQ(library.maxDistance, 0.0);
        EXPECT_EQ(ours.maxDistance, 0.0);
        EXPECT_EQ(ours.norm3, 0.0);
        return;
    }
    EXPECT_GT(library.maxDistance, 0.0);
    EXPECT_NEAR(ours.maxDistance, library.maxDistance, 0.01 * library.maxDistance);
    EXPECT_NEAR(ours.norm3, library.norm3, 0.01 * library.norm3);
}

INSTANTIATE_TEST_SUITE_P(Pairs, AgreementTest, testing::ValuesIn(kPairs),
                         [](const testing::TestParamInfo<PairCase>& info) {
                             return std::string(info.param.label);
                         });

TEST(ButteraugliTest, IdenticalImagesAreAtZero) {
    for (const auto& [width, height] : {std::pair{1u, 1u}, {7u, 5u}, {8u, 8u}, {64u, 48u}}) {
        ImagePair pair = test::NoisePair(width, height, 8);
        pair.distorted = pair.reference;
        std::vector<float> map;
        const Distance distance = OurDistance(pair, {}, &map);
        EXPECT_EQ(distance.maxDistance, 0.0) << width << "x" << height;
        EXPECT_EQ(distance.norm3, 0.0) << width << "x" << height;
        ASSERT_EQ(map.size(), std::size_t{width} * height);
        EXPECT_EQ(*std::max_element(map.begin(), map.end()), 0.0f);
    }
}

TEST(ButteraugliTest, RefusesEmptyAndMismatchedImages) {
    const ImagePair pair = test::NoisePair(16, 16, 9);
    const ImagePair other = test::NoisePair(16, 15, 9);
    EXPECT_FALSE(ComputeDistance({}, {}));
    EXPECT_FALSE(ComputeDistance(pair.referenceImage(), other.distortedImage()));
    EXPECT_FALSE(ComputeDistance({0, 16, pair.reference.data()}, {0, 16, pair.distorted.data()}));
}

// Tiles of any size give the whole image's map, bit for bit (the score's
// sums may differ in their last bits, being added in another order), and
// threads change no bit at all; the map is the library's, pixel by pixel,
// to about 1 %.
TEST(ButteraugliTest, TilesAndThreadsChangeNoBit) {
    const ImagePair pair = test::JpegLikePair(300, 230, 10);
    Settings whole;
    whole.threads = 1;
    whole.tileSide = 4096;
    std::vector<float> wholeMap;
    const Distance reference = OurDistance(pair, whole, &wholeMap);
    for (const auto& [side, threads] : {std::pair{64u, 1u}, {64u, 3u}, {100u, 2u}, {46u, 1u}}) {
        Settings tiled;
        tiled.tileSide = side;
        tiled.threads = threads;
        std::vector<float> map;
        const Distance distance = OurDistance(pair, tiled, &map);
        EXPECT_EQ(map, wholeMap) << side;
        EXPECT_EQ(distance.maxDistance, reference.maxDistance) << side;
        EXPECT_NEAR(distance.norm3, reference.norm3, 1e-12 * reference.norm3) << side;
        if (side == 64 && threads == 1) whole = tiled;
    }
    const Distance oneThread = OurDistance(pair, whole);
    whole.threads = 3;
    const Distance threeThreads = OurDistance(pair, whole);
    EXPECT_EQ(threeThreads.norm3, oneThread.norm3);
    std::vector<float> libraryMap;
    LibraryDistance(pair, &libraryMap);
    ASSERT_EQ(libraryMap.size(), wholeMap.size());
    double worst = 0;
    for (std::size_t i = 0; i < wholeMap.size(); ++i)
        worst = std::max(worst, std::fabs(wholeMap[i] - libraryMap[i]) / (libraryMap[i] + 0.05));
    EXPECT_LT(worst, 0.02);
}

// Every instruction set this machine offers computes the same map to the
// bit as the widest; the baseline among them.
TEST(ButteraugliTest, EveryInstructionSetGivesTheSameBits) {
    const ImagePair pair = test::EdgePair(150, 110);
    const std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    std::vector<float> widestMap;
    Distance widest;
    for (std::int64_t target : targets) {  // the best first
        hwy::SetSupportedTargetsForTest(target);
        EXPECT_STREQ(ActiveTarget(), hwy::TargetName(target));
        std::vector<float> map;
        const Distance distance = OurDistance(pair, {}, &map);
        if (widestMap.empty()) {
            widestMap = map;
            widest = distance;
            continue;
        }
        EXPECT_EQ(map, widestMap) << hwy::TargetName(target);
        EXPECT_EQ(distance.maxDistance, widest.maxDistance) << hwy::TargetName(target);
        EXPECT_EQ(distance.norm3, widest.norm3) << hwy::TargetName(target);
    }
    hwy::SetSupportedTargetsForTest(0);
    std::printf("compared %zu instruction sets, %s the widest\n", targets.size(),
                hwy::TargetName(targets.front()));
}

}  // namespace
}  // namespace pimo::butteraugli
