#include "batch/entry_memory.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/engine.h"
#include "engine/imagelib/declared_size.h"
#include "engine/imagelib/decode_budget.h"
#include "engine/imagelib/freeimage_ext.h"
#include "engine/imagelib/zopfli_parts.h"
#include "engine/optimization_mode.h"
#include "engine/resample_math.h"
#include "engine/working_set.h"
#include "util/pimoutil.h"

namespace pimo::batch {

namespace {

// Where the headers the declared size is read from end, for all but files
// with very large metadata before their frame (those are checked once loaded).
constexpr std::size_t kHeaderBytes = std::size_t{256} << 10;

std::vector<std::uint8_t> FileStart(const std::string& path) {
    std::ifstream file(util::PathFromUtf8(path), std::ios::binary);
    std::vector<std::uint8_t> bytes(kHeaderBytes);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return bytes;
}

// The work of the job's tasks on a source of `width` x `height` pixels.
// Resizing comes before or after a quarter turn, and an image may be turned
// by its orientation while loading: the larger of the two results counts.
engine::Workload TasksOn(const BatchJob& job, std::uint32_t width, std::uint32_t height) {
    engine::Workload work{width, height};
    const BatchOptions& options = job.options;
    if (options.TaskResize) {
        const engine::ResampleRequest request{options.ResizeWidth, options.ResizeHeight,
                                              options.ResizePercent, options.ResizeKeepAspect};
        const auto side = [](std::uint32_t value) {
            return static_cast<int>(std::min<std::uint32_t>(value, INT32_MAX));
        };
        std::uint64_t largest = 0;
        for (const engine::ImageSize from : {engine::ImageSize{side(width), side(height)},
                                             engine::ImageSize{side(height), side(width)}}) {
            const std::optional<engine::ImageSize> to = engine::ResampleTargetSize(from, request);
            if (!to || std::uint64_t(to->width) * std::uint64_t(to->height) <= largest) continue;
            largest = std::uint64_t(to->width) * std::uint64_t(to->height);
            work.width = static_cast<std::uint32_t>(to->width);
            work.height = static_cast<std::uint32_t>(to->height);
        }
    }
    work.pngHighestEffort = job.settings.PNGCompressionType >= 4;
    work.scored = job.ScoreResults;
    work.qualitySearch = job.TargetDistance > 0;
    work.sizeSearch = options.TaskCompressToSize;
    return work;
}

std::string Refusal(const engine::Workload& work) {
    return engine::RefusalForWorkingSet(work, imagelib::png::WorkerThreads(),
                                        imagelib::CurrentDecodeBudget().memoryBytes)
        .value_or(std::string());
}

}  // namespace

std::string MemoryRefusalBeforeLoading(const BatchJob& job, const std::string& sourcePath) {
    const int format = imagelib::FreeImage_GetFileType(sourcePath);
    const int library = imagelib::ToLibraryFormat(format);
    if (library < 0) return {};
    const std::optional<imagelib::DeclaredSize> size =
        imagelib::ReadDeclaredSize(static_cast<FREE_IMAGE_FORMAT>(library), FileStart(sourcePath));
    if (!size) return {};
    // A size the decode itself refuses (beyond the budget to decode, or more
    // than the file could hold) is left to that refusal, which says so.
    std::error_code error;
    const std::uintmax_t fileBytes =
        std::filesystem::file_size(util::PathFromUtf8(sourcePath), error);
    if (imagelib::RefusalForDeclaredSize(*size, imagelib::CurrentDecodeBudget()) ||
        (!error && imagelib::RefusalForImplausibleSize(*size, fileBytes)))
        return {};
    engine::Workload work = TasksOn(job, size->width, size->height);
    work.sourceBytes = size->DecodedBytes();
    // The format written: the one asked for, the source's own when it is
    // kept, else still to be chosen (the cheapest counts here; the check
    // after loading counts the one chosen).
    const engine::OptimizationMode mode = job.settings.Mode;
    if (!engine::ChoosesFormat(mode)) work.outputFormat = job.settings.Format;
    if (mode == engine::OptimizationMode::AutoKeepFormat) work.outputFormat = format;
    return Refusal(work);
}

std::string MemoryRefusalForLoadedSource(const BatchJob& job, const engine::Engine& engine) {
    FIBITMAP* source = engine.SourceBitmap.get();
    if (!source) return {};
    engine::Workload work =
        TasksOn(job, ::FreeImage_GetWidth(source), ::FreeImage_GetHeight(source));
    work.sourceBytes = ::FreeImage_GetDIBSize(source);
    work.outputFormat = engine.settings.Format;
    // A resampled image gets its format chosen again: it may become the dearest.
    if (work.width != 0 && engine::ChoosesFormat(engine.settings.Mode))
        work.outputFormat = engine::kFormatPng;
    return Refusal(work);
}

}  // namespace pimo::batch
