// The butteraugli metric over tiles and levels (see butteraugli.h).

#include "engine/butteraugli/butteraugli.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <new>
#include <system_error>
#include <thread>

#include "engine/butteraugli/kernels.h"
#include "engine/butteraugli/level.h"
#include "engine/butteraugli/planes.h"

namespace pimo::butteraugli {

namespace {

// Full-resolution tile interiors: large enough that the margin (kLevelReach
// on each side) adds about a third, small enough that a tile's working
// planes stay near 40 MB.
constexpr unsigned kDefaultTileSide = 512;

// The half resolution's share in the map, and how much it takes from the
// full resolution's.
constexpr float kHalfWeight = 0.5f;
constexpr double kFullScale = 1.0 - 0.3 * kHalfWeight;

// The sRGB decoding of every 8-bit value, to linear light of 0..1.
const std::array<float, 256>& LinearTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            values[i] =
                static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return values;
    }();
    return table;
}

struct Rect {
    unsigned x = 0, y = 0, width = 0, height = 0;
};

// A tile: its interior, and the interior with its margin, clipped to the level.
struct Tile {
    Rect interior, region;
};

unsigned Even(unsigned value) {
    return value + value % 2;
}

// Interiors of at most `side` pixels, as equal as even sizes allow, in rows
// from the top.
std::vector<Tile> TilesOf(unsigned width, unsigned height, unsigned side) {
    const unsigned columns = (width + side - 1) / side, rows = (height + side - 1) / side;
    const unsigned tileWidth = Even((width + columns - 1) / columns);
    const unsigned tileHeight = Even((height + rows - 1) / rows);
    std::vector<Tile> tiles;
    for (unsigned y = 0; y < height; y += tileHeight) {
        for (unsigned x = 0; x < width; x += tileWidth) {
            Tile tile;
            tile.interior = {x, y, std::min(tileWidth, width - x),
                             std::min(tileHeight, height - y)};
            const unsigned left = x > kLevelReach ? x - kLevelReach : 0;
            const unsigned top = y > kLevelReach ? y - kLevelReach : 0;
            const unsigned right = std::min(width, x + tile.interior.width + kLevelReach);
            const unsigned bottom = std::min(height, y + tile.interior.height + kLevelReach);
            tile.region = {left, top, right - left, bottom - top};
            tiles.push_back(tile);
        }
    }
    return tiles;
}

// The linear light of `region` of `image` at `level` (0 full, 1 half
// resolution) into `out`. A half-resolution pixel is the mean of its 2 x 2
// full-resolution pixels, those past an odd edge counted as the ones inside.
void LoadLinear(const RgbImage& image, int level, const Rect& region, Planes3& out) {
    const std::array<float, 256>& linear = LinearTable();
    Resize(out, region.width, region.height);
    const std::size_t rowBytes = std::size_t{image.width} * 3;
    for (unsigned y = 0; y < region.height; ++y) {
        float* rows[3] = {out[0].row(y), out[1].row(y), out[2].row(y)};
        if (level == 0) {
            const std::uint8_t* in = image.bytes + (region.y + y) * rowBytes + region.x * 3;
            for (unsigned x = 0; x < region.width; ++x)
                for (int c = 0; c < 3; ++c) rows[c][x] = linear[in[x * 3 + c]];
            continue;
        }
        const unsigned fullY = (region.y + y) * 2;
        const bool oddRow = fullY + 1 >= image.height;
        for (unsigned x = 0; x < region.width; ++x) {
            const unsigned fullX = (region.x + x) * 2;
            const bool oddColumn = fullX + 1 >= image.width;
            for (int c = 0; c < 3; ++c) {
                float sum = 0.0f;
                for (unsigned dy = 0; dy < (oddRow ? 1u : 2u); ++dy) {
                    const std::uint8_t* in = image.bytes + (fullY + dy) * rowBytes + fullX * 3 + c;
                    sum += 0.25f * linear[in[0]];
                    if (!oddColumn) sum += 0.25f * linear[in[3]];
                }
                if (oddColumn) sum *= 2.0f;
                if (oddRow) sum *= 2.0f;
                rows[c][x] = sum;
            }
        }
    }
}

// Runs `work(worker, item)` for every item below `count` on `threads`
// threads (the caller's among them), items taken in order as threads free
// up. False when any item ran out of memory.
template <typename Work>
bool RunParallel(std::size_t count, unsigned threads, Work&& work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&](unsigned index) {
        try {
            for (std::size_t item = next++; item < count && !failed; item = next++)
                work(index, item);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    };
    const unsigned extra = static_cast<unsigned>(std::min<std::size_t>(threads, count)) - 1;
    std::vector<std::thread> pool;
    try {
        for (unsigned i = 0; i < extra; ++i) pool.emplace_back(worker, i + 1);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started share the items.
    }
    worker(0);
    for (std::thread& thread : pool) thread.join();
    return !failed;
}

// The sums behind the score over part of a map; parts add up to the whole.
struct Sums {
    double maximum = 0, cubes = 0, sixths = 0, twelfths = 0;
    std::uint64_t pixels = 0;

    void addRow(const float* row, unsigned count) {
        for (unsigned x = 0; x < count; ++x) {
            const double d = row[x];
            maximum = std::max(maximum, d);
            const double cube = d * d * d;
            cubes += cube;
            sixths += cube * cube;
            twelfths += cube * cube * cube * cube;
        }
        pixels += count;
    }
    void add(const Sums& part) {
        maximum = std::max(maximum, part.maximum);
        cubes += part.cubes;
        sixths += part.sixths;
        twelfths += part.twelfths;
        pixels += part.pixels;
    }
    Distance distance() const {
        const double n = static_cast<double>(pixels);
        return {maximum, (std::pow(cubes / n, 1.0 / 3) + std::pow(sixths / n, 1.0 / 6) +
                          std::pow(twelfths / n, 1.0 / 12)) /
                             3};
    }
};

struct Worker {
    LevelWorkspace workspace;
    Plane map;
};

// One comparison of two images of at least kMinLevelSide on each side.
class Computation {
  public:
    Computation(const RgbImage& reference, const RgbImage& distorted, const Settings& settings)
        : m_images{reference, distorted},
          m_level{settings.intensityTarget, settings.hfAsymmetry},
          m_side(settings.tileSide ? Even(settings.tileSide) : kDefaultTileSide) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        m_workers.resize(settings.threads ? settings.threads : cores);
    }

    /// The whole map's sums, and the map into `map` when given; none when
    /// memory runs out.
    std::optional<Sums> run(std::vector<float>* map) {
        const unsigned width = m_images[0].width, height = m_images[0].height;
        const unsigned halfWidth = (width + 1) / 2, halfHeight = (height + 1) / 2;
        Plane half;
        const bool withHalf = halfWidth >= kMinLevelSide && halfHeight >= kMinLevelSide;
        if (withHalf && !computeHalf(halfWidth, halfHeight, half)) return std::nullopt;

        if (map) map->assign(std::size_t{width} * height, 0.0f);
        const std::vector<Tile> tiles = TilesOf(width, height, m_side);
        std::vector<Sums> parts(tiles.size());
        const bool done = RunParallel(tiles.size(), threads(), [&](unsigned w, std::size_t i) {
            const Rect& in = tiles[i].interior;
            Plane& levelMap = computeTile(0, tiles[i], m_workers[w]);
            for (unsigned y = 0; y < in.height; ++y) {
                float* row =
                    levelMap.row(y + in.y - tiles[i].region.y) + (in.x - tiles[i].region.x);
                if (withHalf) mixHalf(half.row((in.y + y) / 2), in.x, in.width, row);
                parts[i].addRow(row, in.width);
                if (map)
                    std::copy(row, row + in.width,
                              map->data() + std::size_t{in.y + y} * width + in.x);
            }
        });
        if (!done) return std::nullopt;
        Sums whole;  // added in tile order, so that a score repeats exactly
        for (const Sums& part : parts) whole.add(part);
        return whole;
    }

  private:
    unsigned threads() const { return static_cast<unsigned>(m_workers.size()); }

    // The half resolution's whole map into `half`.
    bool computeHalf(unsigned width, unsigned height, Plane& half) {
        half.resize(width, height);
        const std::vector<Tile> tiles = TilesOf(width, height, m_side);
        return RunParallel(tiles.size(), threads(), [&](unsigned w, std::size_t i) {
            const Rect& in = tiles[i].interior;
            const Plane& levelMap = computeTile(1, tiles[i], m_workers[w]);
            for (unsigned y = 0; y < in.height; ++y) {
                const float* from =
                    levelMap.row(y + in.y - tiles[i].region.y) + (in.x - tiles[i].region.x);
                std::copy(from, from + in.width, half.row(in.y + y) + in.x);
            }
        });
    }

    // Mixes the half resolution's distances into `count` full-resolution
    // ones from column `x`.
    static void mixHalf(const float* halfRow, unsigned x, unsigned count, float* row) {
        for (unsigned i = 0; i < count; ++i) {
            row[i] = static_cast<float>(row[i] * kFullScale);
            row[i] += kHalfWeight * halfRow[(x + i) / 2];
        }
    }

    Plane& computeTile(int level, const Tile& tile, Worker& worker) {
        for (int i = 0; i < 2; ++i)
            LoadLinear(m_images[i], level, tile.region, worker.workspace.images[i].mf);
        ComputeLevel(m_level, worker.workspace, worker.map);
        return worker.map;
    }

    std::array<RgbImage, 2> m_images;
    LevelSettings m_level;
    unsigned m_side;
    std::vector<Worker> m_workers;
};

}  // namespace

std::optional<Distance> ComputeDistance(const RgbImage& reference, const RgbImage& distorted,
                                        const Settings& settings, std::vector<float>* map) {
    if (reference.width == 0 || reference.height == 0 || !reference.bytes || !distorted.bytes ||
        reference.width != distorted.width || reference.height != distorted.height)
        return std::nullopt;
    // The library leaves images under kMinLevelSide on a side unmeasured:
    // their map is all zero.
    if (reference.width < kMinLevelSide || reference.height < kMinLevelSide) {
        if (map) map->assign(std::size_t{reference.width} * reference.height, 0.0f);
        return Distance{};
    }
    try {
        const std::optional<Sums> sums = Computation(reference, distorted, settings).run(map);
        if (!sums) return std::nullopt;
        return sums->distance();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

const char* ActiveTarget() {
    return KernelTarget();
}

}  // namespace pimo::butteraugli
