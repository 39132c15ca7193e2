#include "engine/working_set.h"

#include <algorithm>
#include <limits>

#include "engine/optimization_settings.h"

namespace pimo::engine {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > kMax / a ? kMax : a * b;
}

std::uint64_t Plus(std::uint64_t a, std::uint64_t b) {
    return b > kMax - a ? kMax : a + b;
}

// Bytes per pixel of the image encoded, from the pipeline's start (the
// source held, its working copy, the transparency and adjustment copies) to
// the written file read back and decoded. Each bound lies above the peak
// measured over photographs, flat images and noise (which no encoder
// shrinks), transparent or not, with room to spare.
std::uint64_t EncodeBytesPerPixel(const Workload& work, unsigned threads) {
    switch (work.outputFormat) {
        case kFormatJpeg:
        case kFormatGif:
            return 16;
        case kFormatPng: {
            // The trials hold at once up to max(2, threads) filtered copies
            // and one stream per thread, each up to 4 bytes a pixel.
            const std::uint64_t held = std::max(2u, threads) + std::uint64_t{threads};
            return 4 * held + 48 + (work.pngHighestEffort ? 16 * std::uint64_t{threads} : 0);
        }
        default:
            return 16;  // the cheapest of the three
    }
}

std::string Dimensions(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

std::uint64_t WorkingSetBytes(const Workload& work, unsigned threads) {
    threads = std::max(1u, threads);
    const std::uint64_t sourcePixels = std::uint64_t{work.sourceWidth} * work.sourceHeight;
    const bool resized = work.width != 0 && work.height != 0;
    const std::uint64_t pixels = resized ? std::uint64_t{work.width} * work.height : sourcePixels;
    const std::uint64_t largest = std::max(sourcePixels, pixels);

    // Opening: the decoded bitmap and the 32-bit copy normalisation makes.
    std::uint64_t total = Plus(work.sourceBytes, Times(sourcePixels, 4));
    // Resampling holds the source, a pass between the two sides and the result.
    if (resized) total = Plus(total, Plus(Times(largest, 4), Times(pixels, 4)));
    total = Plus(total, Times(pixels, EncodeBytesPerPixel(work, threads)));
    // The perceptual score keeps several planes of floats of both images, and
    // each of its threads its own rows.
    // A score's planes take some 280 bytes a pixel while it runs; a large
    // image is scored in tiles, and the heap keeps up to 512 MiB of what a
    // score freed for the next one (the launcher's heap policy).
    if (work.scored || work.qualitySearch)
        total = Plus(total, std::min(512 * kMiB, Times(pixels, 288)));
    if (work.scored) total = Plus(total, Times(pixels, 32 + 16 * std::uint64_t{threads}));
    // A quality search also keeps the source's planes for every probe, and
    // probes candidates on every core, each thread with its own memory.
    if (work.qualitySearch) total = Plus(total, Times(pixels, 48 + 48 * std::uint64_t{threads}));
    // The size search keeps its best result beside the one being made.
    if (work.sizeSearch) total = Plus(total, Times(pixels, 8));
    // Fixed parts: the analysis's colour set, codec tables, small buffers.
    return Plus(total, 16 * kMiB);
}

std::optional<std::string> RefusalForWorkingSet(const Workload& work, unsigned threads,
                                                std::uint64_t budgetBytes) {
    const std::uint64_t need = WorkingSetBytes(work, threads);
    if (need <= budgetBytes) return std::nullopt;
    std::string image =
        "The image of " + Dimensions(work.sourceWidth, work.sourceHeight) + " pixels";
    if (work.width != 0 && work.height != 0)
        image += ", resized to " + Dimensions(work.width, work.height) + ",";
    return image + " needs about " + std::to_string((need + kMiB - 1) / kMiB) +
           " MiB to open and process, more than the memory budget of " +
           std::to_string(budgetBytes / kMiB) + " MiB.";
}

}  // namespace pimo::engine
