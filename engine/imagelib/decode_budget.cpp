/*
 * Sets the memory and time allowed for decoding one image, checks an image's declared size against
 * them, and words the messages shown when a decode goes over them. SetDecodeBudget stores the
 * budget in process-wide atomics, and CurrentDecodeBudget replaces any field left at zero with the
 * machine default. The header checks compare OpeningCost with the memory budget, and decoded bytes
 * with 2000 times the file size. Products and sums saturate at the 64-bit maximum, so an absurd
 * declared size is refused instead of wrapping to a small cost.
 */
#include "engine/imagelib/decode_budget.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <limits>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace pimo::imagelib {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kSmallestMemory = 256 * kMiB;
constexpr unsigned kDefaultSeconds = 60;

std::uint64_t PhysicalMemory() {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    // A failed query gives 0, and DefaultDecodeBudget then falls back to kSmallestMemory.
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf answers -1 when it cannot tell, so a non-positive value also yields 0.
    return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
#endif
}

std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b) {
    // For a nonzero a, a*b overflows exactly when b exceeds max/a. For example, a = 2^32 and b =
    // 2^33 saturate to max.
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    // The sum overflows exactly when b exceeds max - a.
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// Set once by the front end before workers start; atomics keep a late change
// well defined all the same.
std::atomic<std::uint64_t> gMemoryBytes{0};
std::atomic<unsigned> gSeconds{0};
std::atomic<bool> gInProcess{false};

std::string Dimensions(const DeclaredSize& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace

DecodeBudget DefaultDecodeBudget() {
    // Read once: every decode asks for the budget, and the machine's memory
    // does not change while the program runs.
    static const std::uint64_t physical = PhysicalMemory();
    // A 16 GiB machine gets 4 GiB. A 512 MiB machine would get 128 MiB, which is raised to 256
    // MiB, and so is an unknown (0) memory size.
    return {std::max(physical / 4, kSmallestMemory), kDefaultSeconds};
}

void SetDecodeBudget(DecodeBudget budget) {
    gMemoryBytes = budget.memoryBytes;
    gSeconds = budget.seconds;
    // Stored inverted so that the zero-initialised false means isolated even before any call.
    gInProcess = !budget.isolated;
}

DecodeBudget CurrentDecodeBudget() {
    const DecodeBudget defaults = DefaultDecodeBudget();
    const std::uint64_t memory = gMemoryBytes.load();
    const unsigned seconds = gSeconds.load();
    // Zero means unset, so a budget of 0 bytes or 0 seconds cannot be kept: it turns into the
    // default.
    return {memory ? memory : defaults.memoryBytes, seconds ? seconds : defaults.seconds,
            !gInProcess.load()};
}

std::uint64_t OpeningCost(const DeclaredSize& size) {
    // Four bytes per pixel for the 32-bit copy. A 10000x10000 image adds 400,000,000 bytes to its
    // decoded size.
    const std::uint64_t normalised = SaturatingMultiply(std::uint64_t{size.width} * size.height, 4);
    return SaturatingAdd(size.DecodedBytes(), normalised);
}

std::uint64_t WholeMiB(std::uint64_t bytes) {
    return bytes / kMiB;
}

std::optional<std::string> RefusalForDeclaredSize(const DeclaredSize& size,
                                                  const DecodeBudget& budget) {
    const std::uint64_t cost = OpeningCost(size);
    // A cost equal to the budget still fits.
    if (cost <= budget.memoryBytes) return std::nullopt;
    return "the image declares " + Dimensions(size) + " pixels, which needs about " +
           std::to_string(WholeMiB(cost)) + " MiB to decode, more than the memory budget of " +
           std::to_string(WholeMiB(budget.memoryBytes)) + " MiB";
}

std::optional<std::string> RefusalForImplausibleSize(const DeclaredSize& size,
                                                     std::uint64_t fileBytes) {
    // Small images always pass: headers, palettes and solid areas compress well.
    constexpr std::uint64_t kAlwaysAllowed = 64 * kMiB;
    constexpr std::uint64_t kMaxRatio = 2000;
    const std::uint64_t decoded = size.DecodedBytes();
    // A 100,000,000-byte decode from a 40,000-byte file is refused, since 2000 × 40,000 =
    // 80,000,000. Any decode of 64 MiB or less passes whatever the file size.
    if (decoded <= kAlwaysAllowed || decoded <= SaturatingMultiply(kMaxRatio, fileBytes))
        return std::nullopt;
    return "the image declares " + Dimensions(size) + " pixels, more than its " +
           std::to_string(fileBytes) + " bytes can hold";
}

std::string CrashedMessage() {
    return "the image library crashed while decoding this file";
}

std::string NeedsMoreMemoryMessage(const DecodeBudget& budget) {
    return "the image library needs more than " + std::to_string(WholeMiB(budget.memoryBytes)) +
           " MiB to decode this file";
}

std::string EndedBySignalMessage(int signal) {
    std::string name;
    switch (signal) {
#ifndef _WIN32
        // These signals are only named where they exist, outside Windows.
        case SIGKILL:
            name = " (SIGKILL)";
            break;
        case SIGHUP:
            name = " (SIGHUP)";
            break;
        case SIGQUIT:
            name = " (SIGQUIT)";
            break;
#endif
        case SIGTERM:
            name = " (SIGTERM)";
            break;
        case SIGINT:
            name = " (SIGINT)";
            break;
        // Any other signal is shown by its number alone.
        default:
            break;
    }
    return "the decoder process was ended by signal " + std::to_string(signal) + name +
           ", sent by another program or the user, while decoding this file";
}

std::string SystemOutOfMemoryMessage() {
    return "the system ran out of memory while decoding this file and ended the decoder process";
}

std::string TookTooLongMessage(const DecodeBudget& budget) {
    return "the image library took longer than " + std::to_string(budget.seconds) +
           " s to decode this file";
}

}  // namespace pimo::imagelib
