#include "platform/file_backup.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/file_writer.h"
#include "platform/known_folders.h"

namespace pimo::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBackupFailed = "Could not back up the original file: ";

// Whether the regular file `file` holds exactly `bytes`; the size is
// compared first, so that a backup of other bytes is rarely read.
bool Holds(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size != bytes.size()) return false;
    const auto content = ReadWholeFile(PathToUtf8(file));
    return content && *content == bytes;
}

}  // namespace

std::string BackupName(const std::string& path) {
    return path + ".original";
}

std::string KeepBackup(const std::string& path) {
    const auto current = ReadWholeFile(path);
    if (!current) return kBackupFailed + ("Cannot read " + path);
    // NAME.original first, then NAME.original.1, .2, ... in turn: the first
    // that holds these bytes is reused, the first free name receives them.
    unsigned number = 0;
    while (true) {
        const std::string name =
            number == 0 ? BackupName(path) : BackupName(path) + "." + std::to_string(number);
        const fs::path file = PathFromUtf8(name);
        std::error_code error;
        const fs::file_status status = fs::symlink_status(file, error);
        if (fs::is_regular_file(status) && Holds(file, *current)) return {};
        if (fs::exists(status)) {
            ++number;  // an older backup of other bytes, a link or a folder: kept as it is
            continue;
        }
        // The name is taken only while it is still free: a backup is never replaced.
        const std::string failure = ReplaceFileVerified(
            name, *current, {}, Durability::FlushedToDisk, Placement::NewFileOnly);
        if (failure.empty()) return {};
        // Another program took the name meanwhile: look at what it holds.
        if (!fs::exists(fs::symlink_status(file, error))) return kBackupFailed + failure;
    }
}

}  // namespace pimo::platform
