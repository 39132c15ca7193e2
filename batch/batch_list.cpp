/*
 * Keeps the batch list of TBatchItem rows. Files come one at a time through AddFile, or from a
 * folder scan that reads each folder in name order and descends depth first, with a set of
 * canonical paths that stops link cycles and holds the skipped folders. AddFolder wraps the scan
 * for the window, letting the host process its events per folder and reporting when nothing was
 * added. Before a run the list is sorted by path ignoring case and exact duplicates are dropped.
 * RemoveEntries deletes chosen rows, and StatusColorOf maps a run's status texts to colours.
 */
#include "batch/batch_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "engine/host.h"
#include "engine/open_filter.h"
#include "platform/known_folders.h"

namespace pimo::batch {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Only JoinPath inserts this; either slash is accepted as a separator a folder already ends with.
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Compares without regard to ASCII letter case: <0, 0 or >0.
int CompareIgnoringCase(std::string_view a, std::string_view b) {
    // The cast keeps bytes above 127 a valid tolower argument; a shared prefix is settled by
    // length, so "ab" comes before "AbC".
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void ScanInto(BatchItems& items, const std::string& folder, bool recursive,
              std::string_view readableExtensions, const std::function<void()>& folderEntered,
              std::set<fs::path>& visited) {
    std::error_code error;
    const fs::path directory = platform::PathFromUtf8(folder);
    // A link back to a folder already scanned would otherwise never end.
    const fs::path identity = fs::canonical(directory, error);
    // A folder whose canonical path cannot be found, or which is already in visited (insert's
    // second is false), adds nothing.
    if (error || !visited.insert(identity).second) return;

    struct Entry {
        std::string name;
        bool isDirectory;
    };
    std::vector<Entry> entries;
    // The first error ends the loop, keeping the entries read so far.
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = platform::PathToUtf8(it->path().filename());
        if (name.empty() || name.front() == '.') continue;
        // A failed type query counts the entry as a file, which AddFile keeps only for a readable
        // extension.
        std::error_code typeError;
        entries.push_back({std::move(name), it->is_directory(typeError)});
    }
    // Runs after this folder is read and before its subfolders are entered, so nested scans call
    // it once per folder, depth first.
    if (folderEntered) folderEntered();
    // Plain byte order, so "B.jpg" comes before "a.jpg" here.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });

    for (const Entry& entry : entries) {
        const std::string path = JoinPath(folder, entry.name);
        if (entry.isDirectory) {
            if (recursive)
                ScanInto(items, path, recursive, readableExtensions, folderEntered, visited);
        } else {
            AddFile(items, path, readableExtensions);
        }
    }
}

}  // namespace

bool AddFile(BatchItems& items, const std::string& path, std::string_view readableExtensions) {
    if (!engine::HasReadableExtension(path, readableExtensions)) return false;
    items.push_back(TBatchItem{path, {}});
    return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // An empty folder gives the bare name; "C:\\x\\" with "a.jpg" gives "C:\\x\\a.jpg" without a
    // doubled separator.
    if (folder.empty() || EndsWithSeparator(folder)) return folder + name;
    return folder + kSeparator + name;
}

void ScanFolder(BatchItems& items, const std::string& folder, bool recursive,
                std::string_view readableExtensions, const std::function<void()>& folderEntered,
                const std::vector<std::string>& skippedFolders) {
    // A skipped folder counts as scanned already; the folder asked for never does.
    std::error_code error;
    // A root that cannot be resolved stays empty, and every skipped folder that resolves goes into
    // visited.
    const fs::path root = fs::canonical(platform::PathFromUtf8(folder), error);
    std::set<fs::path> visited;
    for (const std::string& skipped : skippedFolders) {
        std::error_code skippedError;
        const fs::path identity = fs::canonical(platform::PathFromUtf8(skipped), skippedError);
        if (!skippedError && identity != root) visited.insert(identity);
    }
    ScanInto(items, folder, recursive, readableExtensions, folderEntered, visited);
}

AddFolderOutcome AddFolder(BatchItems& items, const std::string& folder, bool recursive,
                           std::string_view readableExtensions, engine::Host& host) {
    std::error_code error;
    if (folder.empty() || !fs::is_directory(platform::PathFromUtf8(folder), error)) {
        return AddFolderOutcome::NotAFolder;
    }
    // Success is judged only by the list growing.
    const std::size_t before = items.size();
    ScanFolder(items, folder, recursive, readableExtensions,
               [&host] { host.processPendingEvents(); });
    if (items.size() == before) {
        host.showMessage(engine::MessageKind::Error, std::string(kNoFilesAddedMessage),
                         engine::MessageButtons::Ok);
        return AddFolderOutcome::NothingAdded;
    }
    return AddFolderOutcome::Added;
}

std::string FileCountCaption(std::size_t count) {
    return "Filename [ " + std::to_string(count) + " file(s) ]";
}

void RemoveEntries(BatchItems& items, std::vector<std::size_t> indices) {
    std::sort(indices.begin(), indices.end());
    // Sorting and unique make a repeated index remove one entry, not two.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    // From the last to the first, so earlier indices stay valid.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        // Indices past the end are ignored.
        if (*it < items.size()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(*it));
    }
}

void SortAndRemoveDuplicates(BatchItems& items) {
    // "b.png", "a.png", "A.png" ends as "A.png", "a.png", "b.png": the two a's tie ignoring case,
    // and byte order puts upper case first.
    std::stable_sort(items.begin(), items.end(), [](const TBatchItem& a, const TBatchItem& b) {
        const int order = CompareIgnoringCase(a.FilePath, b.FilePath);
        return order != 0 ? order < 0 : a.FilePath < b.FilePath;
    });
    // unique looks only at neighbours, which the sort has made adjacent.
    items.erase(std::unique(items.begin(), items.end(),
                            [](const TBatchItem& a, const TBatchItem& b) {
                                return a.FilePath == b.FilePath;
                            }),
                items.end());
}

// "error" is tested before the sign. "no change", "working", "skipped (...)" and other texts fall
// to blue.
StatusColor StatusColorOf(std::string_view status) {
    if (status.empty()) return StatusColor::Default;
    if (status == "error") return StatusColor::Red;
    if (status.front() == '+') return StatusColor::Maroon;
    if (status.front() == '-') return StatusColor::Green;
    if (status == "ok") return StatusColor::Default;
    return StatusColor::Blue;
}

}  // namespace pimo::batch
