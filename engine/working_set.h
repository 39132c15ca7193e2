#pragma once
// The memory one image's whole work takes, bounded from above before the work
// starts: the decoded bitmap and its normalised copy, the resampled image,
// the working copies of the pipeline, the encoder's buffers (the PNG trials
// hold several filtered copies and streams at once, one pair per core), the
// perceptual scores, the written file read back. The decode budget's memory
// covers all of it, so that a file is refused before its work begins rather
// than after gigabytes have been taken.

#include <cstdint>
#include <optional>
#include <string>

namespace pimo::engine {

/// What one image's work consists of, as far as its memory goes.
struct Workload {
    std::uint32_t sourceWidth = 0;
    std::uint32_t sourceHeight = 0;
    /// Bytes of the bitmap the work starts from: the decoder's (whose depth
    /// may exceed 32 bits), or the normalised source once loaded.
    std::uint64_t sourceBytes = 0;
    /// The size after resizing; 0 x 0 when nothing is resized.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// kFormatJpeg, kFormatPng or kFormatGif; any other value stands for the
    /// cheapest of them (the format is chosen later, from the image).
    int outputFormat = -1;
    /// The PNG encoder's highest effort, whose zopfli passes keep their own
    /// state on every core.
    bool pngHighestEffort = false;
    bool scored = false;         // the output's perceptual score
    bool qualitySearch = false;  // a quality target: scores of many candidates
    bool sizeSearch = false;     // compress to size
};

/// An upper bound, in bytes, of the memory `work` takes at its peak on a
/// machine where the encoders use `threads` threads. Saturates.
std::uint64_t WorkingSetBytes(const Workload& work, unsigned threads);

/// The refusal of `work` when its bound exceeds `budgetBytes`, naming the
/// size, the need and the budget; nothing when it fits.
std::optional<std::string> RefusalForWorkingSet(const Workload& work, unsigned threads,
                                                std::uint64_t budgetBytes);

}  // namespace pimo::engine
