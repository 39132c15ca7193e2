// The checks made when a run is started, and the texts a run produces.

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "batch/batch_runner.h"
#include "engine/compress_to_size.h"
#include "engine/host.h"
#include "engine/imagelib/freeimage_ext.h"
#include "engine/open_filter.h"
#include "platform/known_folders.h"
#include "util/pimoutil.h"

namespace pimo::batch {

namespace {

using engine::MessageAnswer;
using engine::MessageButtons;
using engine::MessageKind;

constexpr const char* kNoOutputFolder = "Please specify the output folder !";
constexpr const char* kConfirmOverwrite =
    "The program is set to overwrite/delete existing files.\nIf you are sure you won't lose "
    "anything important "
    "press Yes to continue\nPress Abort to return and review the settings.";
constexpr const char* kNoResizeSize = "Please enter output width or height !";
constexpr const char* kUnevenPercent =
    "Width and height must be scaled evenly when keep aspect ratio and percent are used !";
constexpr const char* kInvalidThreshold = "The desired compressed file size is invalid !";
constexpr const char* kInvalidOutputFolder = "The output folder is invalid !";

// JPEG and PNG get their own extension; every other format value, whatever it is, gives ".gif".
const char* OutputExtension(int format) {
    switch (format) {
        case engine::kFormatJpeg:
            return ".jpg";
        case engine::kFormatPng:
            return ".png";
        default:
            return ".gif";
    }
}

// The path with the extension of its file name replaced, or appended when
// the name has none.
std::string WithExtension(const std::string& path, const char* extension) {
    // The last dot or separator decides, so a dot in a folder name is not taken as an extension:
    // "dir.v2/photo" with ".png" becomes "dir.v2/photo.png", while "a/b.jpg" becomes "a/b.png".
    const std::size_t cut = path.find_last_of("./\\");
    if (cut != std::string::npos && path[cut] == '.') return path.substr(0, cut) + extension;
    return path + extension;
}

// Everything after the last slash or backslash; a path with neither is returned whole, and one
// ending in a separator gives an empty name.
std::string FileNameOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Creates the output folder with its missing parents and, when results are
// written there, tries a file in it. Empty when that went well, else the
// folder and the true reason, for the line under the message.
std::string OutputFolderProblem(const std::string& folder, bool writtenThere) {
    namespace fs = std::filesystem;
    // Each filesystem call reports through this error_code instead of throwing, and exists or
    // is_directory failing just reads as false.
    std::error_code error;
    const fs::path path = platform::PathFromUtf8(folder);
    // A file already at the path is named as such, not left to create_directories.
    if (fs::exists(path, error) && !fs::is_directory(path, error))
        return folder + ": it is a file, not a folder.";
    // For a folder that already exists this creates nothing and leaves the error clear, so only a
    // real failure reaches the next line.
    fs::create_directories(path, error);
    if (error) return folder + ": it cannot be created: " + error.message() + ".";
    // With SaveInOriginalFolder the results go beside their sources, so the folder only has to
    // exist and no write is tried.
    if (!writtenThere) return {};
    // A folder may exist and still take no file: a read-only disk, no permission.
    const fs::path probe =
        path / (".pimo-write-test-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    {
        // Closed at the end of this block, before the probe is removed; the clock count in its
        // name keeps it apart from earlier probes.
        std::ofstream file(probe, std::ios::binary);
        if (!file) return folder + ": no file can be written in it: " + std::strerror(errno) + ".";
    }
    // A probe that cannot be removed does not fail the check; its error is dropped.
    fs::remove(probe, error);
    return {};
}

}  // namespace

// Checks run in a fixed order and the first that refuses ends with nullopt after one message or
// none. SizeThreshold in options is rewritten when compress to size is on, even if a later check
// refuses.
std::optional<BatchJob> PrepareBatchRun(BatchOptions& options,
                                        const engine::OptimizationSettings& settings,
                                        std::string readableExtensions, engine::Host& host,
                                        std::string_view decimalSeparator) {
    // Every refusal but the declined confirmation shows its text as an error with only an Ok
    // button.
    const auto refuse = [&host](const char* message) -> std::optional<BatchJob> {
        host.showMessage(MessageKind::Error, message, MessageButtons::Ok);
        return std::nullopt;
    };
    if (options.OutputPath.empty()) return refuse(kNoOutputFolder);
    // Any answer but Yes, Abort included, cancels without a further message.
    if (options.OverwriteExistingFiles || options.DeleteOriginalFiles) {
        if (host.showMessage(MessageKind::Confirmation, kConfirmOverwrite,
                             MessageButtons::YesAbort) != MessageAnswer::Yes) {
            return std::nullopt;
        }
    }
    if (options.TaskResize) {
        // Only both sides zero is refused; one of them zero passes.
        if (options.ResizeWidth == 0 && options.ResizeHeight == 0) return refuse(kNoResizeSize);
        // One percentage must scale both sides: 50 and 50 pass, 50 and 60 are refused.
        if (options.ResizeKeepAspect && options.ResizePercent &&
            options.ResizeWidth != options.ResizeHeight) {
            return refuse(kUnevenPercent);
        }
    }
    BatchJob job;
    if (options.TaskCompressToSize) {
        options.SizeThreshold =
            engine::NormaliseDecimalSeparator(options.SizeThreshold, decimalSeparator);
        // Text that does not parse becomes 0.0 and so a target of zero bytes, which the check
        // below refuses.
        const double kibibytes = util::ParseDecimal(options.SizeThreshold, decimalSeparator,
                                                    util::SurroundingSpaces::Allowed)
                                     .value_or(0.0);
        job.TargetBytes = engine::KibibytesToBytes(kibibytes);
        // A negative size could never be met: refused like zero.
        if (job.TargetBytes <= 0) return refuse(kInvalidThreshold);
    }
    // Last, after every check that refuses without touching the disk, since this one may create
    // folders.
    if (const std::string problem =
            OutputFolderProblem(options.OutputPath, !options.SaveInOriginalFolder);
        !problem.empty()) {
        host.showMessage(MessageKind::Error, std::string(kInvalidOutputFolder) + "\n" + problem,
                         MessageButtons::Ok);
        return std::nullopt;
    }

    // The copy holds the normalised SizeThreshold; TargetBytes was already set on job above.
    job.options = options;
    job.settings = settings;
    job.readableExtensions = std::move(readableExtensions);
    return job;
}

// Percent of the original: 800 bytes from 1000 gives ratio 80 and "-" with 20 then "% decrease";
// 1500 from 1000 gives "+" with 50. A zero or negative original size gives "no change" instead of
// a division by it. The sign is what StatusColorOf colours by.
std::string SizeChangeStatus(std::int64_t resultSize, std::int64_t originalSize) {
    if (resultSize == originalSize || originalSize <= 0) return "no change";
    const double ratio =
        static_cast<double>(resultSize) * 100.0 / static_cast<double>(originalSize);
    if (resultSize < originalSize) return "-" + util::FormatNumber(100.0 - ratio) + "% decrease";
    return "+" + util::FormatNumber(ratio - 100.0) + "% increase";
}

// A negative format gives no name, so the line starts with " error: ".
std::string LibraryMessageLine(int format, const std::string& message) {
    const std::string name =
        format < 0 ? std::string() : imagelib::FreeImage_GetFormatFromFIF(format);
    return name + " error: " + message;
}

// Beside the source the same format keeps the source path itself; another format changes only the
// extension. Into the output folder just the file name goes, joined by JoinPath.
std::string DestinationFor(const std::string& sourcePath, bool sameFormat, int outputFormat,
                           const BatchOptions& options) {
    if (options.SaveInOriginalFolder) {
        return sameFormat ? sourcePath : WithExtension(sourcePath, OutputExtension(outputFormat));
    }
    const std::string name = FileNameOf(sourcePath);
    return JoinPath(options.OutputPath,
                    sameFormat ? name : WithExtension(name, OutputExtension(outputFormat)));
}

}  // namespace pimo::batch
