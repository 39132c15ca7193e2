#pragma once
// The one backup rule for a file about to be replaced: nothing is ever lost,
// and repeated runs over the same files never fail for their backups.

#include <string>

namespace pimo::platform {

/// The first backup of `path`: its name + ".original".
std::string BackupName(const std::string& path);

/// Keeps the bytes of the existing file `path` in a backup before it is
/// replaced. NAME.original, once made, is never replaced: it holds the
/// oldest, true original. When NAME.original or a numbered backup
/// NAME.original.1, .2, ... already holds the file's bytes, that backup is
/// reused; otherwise the file is copied (through the verified writer) to
/// NAME.original when that name is free, else to NAME.original.N, N the
/// first free number. A name taken by anything but a regular file (a link, a
/// folder) is passed over, never followed. Returns an empty text when a
/// backup holds the file's bytes, else "Could not back up the original
/// file: " and the reason; the file is then not to be replaced.
std::string KeepBackup(const std::string& path);

}  // namespace pimo::platform
