// The PNG row filters and the per-row choices between them, against a plain
// filter written from the format's definition: every byte of every filter on
// layouts of one to eight bytes per pixel and below one byte, the first row
// and the first pixel of each row included.

#include "engine/imagelib/png_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/imagelib/png_image.h"

namespace pimo::test {
namespace {

using namespace imagelib::png;
using Bytes = std::vector<std::uint8_t>;

struct Layout {
    std::string name;
    ColourType colourType;
    unsigned bitDepth;
};

// Rows of every kind the heuristics meet: noise, one repeated byte (a flat
// area, where the filters' zeros pile up), a gradient and a row like the one
// above it.
PngImage Sample(const Layout& layout, std::uint32_t width, std::uint32_t height) {
    PngImage image;
    image.width = width;
    image.height = height;
    image.colourType = layout.colourType;
    image.bitDepth = layout.bitDepth;
    image.pixels.resize(image.RowBytes() * height);
    std::mt19937 rng(11);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.Row(y);
        for (std::size_t i = 0; i < image.RowBytes(); ++i) {
            switch (y % 4) {
                case 0:
                    row[i] = static_cast<std::uint8_t>(rng());
                    break;
                case 1:
                    row[i] = 0x5a;
                    break;
                case 2:
                    row[i] = static_cast<std::uint8_t>(i * 3 + y);
                    break;
                default:
                    row[i] = static_cast<std::uint8_t>(image.Row(y - 1)[i] + (rng() % 3));
                    break;
            }
        }
    }
    return image;
}

// The filtered row of `type`, byte by byte as the format defines it: the left
// neighbour is the byte one pixel back (one byte back below a byte per pixel),
// and bytes outside the image are zero.
Bytes ReferenceFiltered(const PngImage& image, std::uint32_t y, int type) {
    const std::size_t n = image.RowBytes();
    const std::size_t back = image.BitsPerPixel() < 8 ? 1 : image.BitsPerPixel() / 8;
    const std::uint8_t* row = image.Row(y);
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= back ? row[i - back] : 0;
        const int b = y > 0 ? image.Row(y - 1)[i] : 0;
        const int c = i >= back && y > 0 ? image.Row(y - 1)[i - back] : 0;
        int predicted = 0;
        switch (type) {
            case 0:
                predicted = 0;
                break;
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                predicted = (a + b) / 2;
                break;
            default: {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
        }
        out[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
    return out;
}

// The scores of the two heuristics over the filter type byte and the row;
// the lowest wins, the first filter on a tie.
double MinSum(int type, const Bytes& filtered) {
    double sum = type;
    for (const std::uint8_t byte : filtered) sum += std::abs(static_cast<std::int8_t>(byte));
    return sum;
}

double NegativeEntropySum(int type, const Bytes& filtered) {
    std::vector<std::uint32_t> counts(256, 0);
    ++counts[static_cast<std::size_t>(type)];
    for (const std::uint8_t byte : filtered) ++counts[byte];
    double sum = 0;
    for (const std::uint32_t count : counts)
        if (count > 0) sum += double(count) * std::log2(double(count));
    return -sum;
}

int ReferenceChoice(const PngImage& image, std::uint32_t y, FilterStrategy strategy) {
    int best = 0;
    double bestScore = 0;
    for (int type = 0; type < 5; ++type) {
        const Bytes filtered = ReferenceFiltered(image, y, type);
        const double score = strategy == FilterStrategy::kMinSum
                                 ? MinSum(type, filtered)
                                 : NegativeEntropySum(type, filtered);
        if (type == 0 || score < bestScore) best = type, bestScore = score;
    }
    return best;
}

const Layout kLayouts[] = {
    {"grey 8", ColourType::kGrey, 8},       {"grey 2", ColourType::kGrey, 2},
    {"palette 4", ColourType::kPalette, 4}, {"grey-alpha 8", ColourType::kGreyAlpha, 8},
    {"RGB 8", ColourType::kRgb, 8},         {"RGBA 8", ColourType::kRgba, 8},
    {"RGB 16", ColourType::kRgb, 16},       {"RGBA 16", ColourType::kRgba, 16},
};

// Widths whose rows are shorter than a vector, and longer with a remainder.
constexpr std::uint32_t kWidths[] = {1, 3, 37};

TEST(PngFilters, FixedFiltersAreTheFormatsOwn) {
    const FilterStrategy fixed[] = {FilterStrategy::kNone, FilterStrategy::kSub,
                                    FilterStrategy::kUp, FilterStrategy::kAverage,
                                    FilterStrategy::kPaeth};
    for (const Layout& layout : kLayouts) {
        for (const std::uint32_t width : kWidths) {
            const PngImage image = Sample(layout, width, 9);
            const std::size_t n = image.RowBytes();
            for (const FilterStrategy strategy : fixed) {
                const int type = static_cast<int>(strategy);
                SCOPED_TRACE(layout.name + ", width " + std::to_string(width) + ", filter " +
                             std::to_string(type));
                const Bytes data = FilteredImageData(image, strategy);
                ASSERT_EQ(data.size(), image.height * (n + 1));
                for (std::uint32_t y = 0; y < image.height; ++y) {
                    const std::uint8_t* ours = data.data() + y * (n + 1);
                    EXPECT_EQ(ours[0], type) << "row " << y;
                    EXPECT_EQ(Bytes(ours + 1, ours + 1 + n), ReferenceFiltered(image, y, type))
                        << "row " << y;
                }
            }
        }
    }
}

TEST(PngFilters, HeuristicsChooseTheLowestScorePerRow) {
    for (const FilterStrategy strategy : {FilterStrategy::kMinSum, FilterStrategy::kEntropy}) {
        for (const Layout& layout : kLayouts) {
            for (const std::uint32_t width : kWidths) {
                SCOPED_TRACE(layout.name + ", width " + std::to_string(width) +
                             (strategy == FilterStrategy::kMinSum ? ", minimum sum" : ", entropy"));
                const PngImage image = Sample(layout, width, 12);
                const std::size_t n = image.RowBytes();
                const Bytes data = FilteredImageData(image, strategy);
                ASSERT_EQ(data.size(), image.height * (n + 1));
                for (std::uint32_t y = 0; y < image.height; ++y) {
                    const std::uint8_t* ours = data.data() + y * (n + 1);
                    const int expected = ReferenceChoice(image, y, strategy);
                    EXPECT_EQ(ours[0], expected) << "row " << y;
                    EXPECT_EQ(Bytes(ours + 1, ours + 1 + n), ReferenceFiltered(image, y, ours[0]))
                        << "row " << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace pimo::test
