/*
 * Identifies files by device and file number, so that two spellings or a link of one file compare
 * equal, and uses those identities to drop repeated inputs and to keep a run's entries from
 * overwriting each other's files. BatchRunFiles records the inputs' identities once, when it is
 * built. During the run, an entry calls Claim before writing its destination and Written after;
 * IsOtherInput and WrittenByAnother only ask and change nothing. Claims are keyed by normalised
 * name and writes by identity, both under one mutex.
 */
#include "batch/run_files.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/known_folders.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace pimo::batch {

namespace fs = std::filesystem;

namespace {

// The name an entry's destination is reserved under: absolute, with the
// links of its existing folders resolved and "." and ".." taken out.
std::string ClaimKey(const std::string& path) {
    std::error_code error;
    // weakly_canonical resolves links only in the part of the path that exists; if either call
    // fails, the key falls back to the lexically normalised absolute name.
    fs::path key = fs::weakly_canonical(fs::absolute(platform::PathFromUtf8(path), error), error);
    if (error) key = fs::absolute(platform::PathFromUtf8(path), error).lexically_normal();
    std::string text = platform::PathToUtf8(key);
#ifdef _WIN32
    // Names differing in letter case are one file here.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
    return text;
}

}  // namespace

#ifdef _WIN32

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    const std::wstring wide = platform::PathFromUtf8(path).wstring();
    const HANDLE file =
        ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Asking for no access rights, with every share mode, only reads the file's information and
    // leaves the file usable by others; backup semantics lets a folder be opened as well.
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool found = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    if (!found) return std::nullopt;
    // The 64-bit index joins its two halves: the high part is shifted up 32 bits and the low part
    // is or-ed in.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

#else

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link and its target get one identity.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

#endif

bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(platform::PathFromUtf8(path), error);
}

std::string SourceNotOpenedReason(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(platform::PathFromUtf8(path), error);
    // This is checked before the error, since a missing file also sets the error.
    if (status.type() == fs::file_type::not_found)
        return "The file no longer exists: it was moved or deleted after the list was made.";
    if (error) return "The file cannot be reached: " + error.message() + ".";
    if (status.type() != fs::file_type::regular)
        return "Not a regular file (a pipe, a device or a folder): it is not opened.";
    return {};
}

std::string LoadFailureDetail(const std::string& path) {
    if (std::string reason = SourceNotOpenedReason(path); !reason.empty()) return reason;
    std::ifstream file(platform::PathFromUtf8(path), std::ios::binary);
    if (!file)
        return "The file cannot be opened for reading: " + std::string(std::strerror(errno)) + ".";
    // The file exists and opens, so no cause can be named.
    return "Loading failed.";
}

void RemoveSameFiles(BatchItems& items) {
    std::set<FileIdentity> seen;
    std::erase_if(items, [&seen](const TBatchItem& item) {
        const std::optional<FileIdentity> identity = IdentityOf(item.FilePath);
        // An entry without an identity is kept. For one with an identity, a failed insert means an
        // earlier entry had that identity, so this later entry is erased.
        return identity && !seen.insert(*identity).second;
    });
}

BatchRunFiles::BatchRunFiles(const BatchItems& inputs) {
    for (const TBatchItem& item : inputs) {
        if (const std::optional<FileIdentity> identity = IdentityOf(item.FilePath))
            m_inputs.emplace(*identity, item.FilePath);
    }
}

bool BatchRunFiles::IsOtherInput(const std::string& destination, const std::string& source) const {
    const std::optional<FileIdentity> target = IdentityOf(destination);
    // A destination where nothing exists yet, or the source itself, is never another input.
    if (!target || target == IdentityOf(source)) return false;
    const auto input = m_inputs.find(*target);
    // The stored path must still lead to that identity, so a number freed by a deleted input and
    // reused by a new file does not count.
    return input != m_inputs.end() && IdentityOf(input->second) == target;
}

// Called with the lock held.
bool BatchRunFiles::writtenByAnother(const std::optional<FileIdentity>& existing,
                                     const std::string& key, const std::string& source) const {
    if (!existing || !m_written.contains(*existing)) return false;
    const auto own = m_claimed.find(key);
    // A written file counts as another entry's unless this name is claimed by this same source.
    return own == m_claimed.end() || own->second != source;
}

bool BatchRunFiles::WrittenByAnother(const std::string& destination,
                                     const std::string& source) const {
    const std::optional<FileIdentity> existing = IdentityOf(destination);
    const std::string key = ClaimKey(destination);
    const std::lock_guard lock(m_mutex);
    return writtenByAnother(existing, key, source);
}

bool BatchRunFiles::Claim(const std::string& destination, const std::string& source) {
    // The identity and the key are found before locking, which keeps file-system calls outside the
    // lock.
    const std::optional<FileIdentity> existing = IdentityOf(destination);
    std::string key = ClaimKey(destination);
    const std::lock_guard lock(m_mutex);
    if (writtenByAnother(existing, key, source)) return false;
    const auto [claim, added] = m_claimed.emplace(std::move(key), source);
    // emplace leaves an existing claim untouched, so a repeated claim succeeds only for the source
    // that already holds it.
    return added || claim->second == source;
}

void BatchRunFiles::Written(const std::string& destination) {
    const std::optional<FileIdentity> identity = IdentityOf(destination);
    const std::lock_guard lock(m_mutex);
    if (identity) m_written.insert(*identity);
}

}  // namespace pimo::batch
