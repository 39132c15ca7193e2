// The bound of an image's whole work: every part of the work it names adds
// to it, the PNG trials grow with the cores, and it never wraps.
#include "engine/working_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/optimization_settings.h"

namespace pimo::engine {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

Workload Photo(int format) {
    Workload work{4000, 3000};
    work.sourceBytes = std::uint64_t{4000} * 3000 * 3;
    work.outputFormat = format;
    return work;
}

TEST(WorkingSetTest, EveryPartOfTheWorkAdds) {
    const std::uint64_t jpeg = WorkingSetBytes(Photo(kFormatJpeg), 2);
    // Opening alone (the decoded bitmap and its 32-bit copy) is below any bound.
    EXPECT_GT(jpeg, std::uint64_t{4000} * 3000 * 7);
    EXPECT_EQ(WorkingSetBytes(Photo(-1), 2), jpeg);  // a format still to choose: the cheapest
    EXPECT_GT(WorkingSetBytes(Photo(kFormatPng), 2), jpeg);
    Workload work = Photo(kFormatPng);
    const std::uint64_t png = WorkingSetBytes(work, 2);
    EXPECT_GT(WorkingSetBytes(work, 8), png);  // trials on more cores hold more at once
    work.pngHighestEffort = true;
    EXPECT_GT(WorkingSetBytes(work, 2), png);
    work = Photo(kFormatJpeg);
    work.scored = true;
    EXPECT_GT(WorkingSetBytes(work, 2), jpeg);
    const std::uint64_t scored = WorkingSetBytes(work, 2);
    work.qualitySearch = true;
    EXPECT_GT(WorkingSetBytes(work, 2), scored);
    work = Photo(kFormatJpeg);
    work.sizeSearch = true;
    EXPECT_GT(WorkingSetBytes(work, 2), jpeg);
    // Shrinking still holds the source while the smaller image is made.
    work = Photo(kFormatJpeg);
    work.width = 400;
    work.height = 300;
    EXPECT_GT(WorkingSetBytes(work, 2), std::uint64_t{4000} * 3000 * 11);
    work.width = 40000;
    work.height = 30000;
    EXPECT_GT(WorkingSetBytes(work, 2), std::uint64_t{40000} * 30000 * 16);
}

TEST(WorkingSetTest, SaturatesInsteadOfWrapping) {
    Workload work{UINT32_MAX, UINT32_MAX, std::numeric_limits<std::uint64_t>::max(),
                  UINT32_MAX, UINT32_MAX, kFormatPng};
    work.scored = true;
    EXPECT_EQ(WorkingSetBytes(work, 1024), std::numeric_limits<std::uint64_t>::max());
}

TEST(WorkingSetTest, TheRefusalNamesTheSizeTheNeedAndTheBudget) {
    Workload work{64, 48, 64 * 48 * 3, 3000, 2250, kFormatJpeg};
    const std::uint64_t need = WorkingSetBytes(work, 2);
    EXPECT_FALSE(RefusalForWorkingSet(work, 2, need));
    const std::optional<std::string> refusal = RefusalForWorkingSet(work, 2, 48 * kMiB);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, "The image of 64x48 pixels, resized to 3000x2250, needs about " +
                            std::to_string((need + kMiB - 1) / kMiB) +
                            " MiB to open and process, more than the memory budget of 48 MiB.");
}

}  // namespace
}  // namespace pimo::engine
