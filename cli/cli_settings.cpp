// Reading the stored settings and resolving --optimizer.

#include "cli/cli_settings.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>

#include "batch/batch_settings.h"
#include "cli/cli_arguments.h"
#include "cli/console_host.h"
#include "engine/program_options.h"
#include "platform/known_folders.h"
#include "settings/settings_files.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"
#include "settings/window_settings.h"

namespace pimo::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSettingsOption = "--settings";

// Why `path` is no settings file to read, or nothing when it is a regular
// file: what it is instead, so that a user is not told it is missing.
std::optional<std::string> NotASettingsFile(const fs::path& path) {
    // The error_code overload of fs::status does not throw, and it follows symlinks, so a link is
    // judged by its target.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    switch (status.type()) {
        case fs::file_type::regular:
            return std::nullopt;
        case fs::file_type::not_found:
            return "it does not exist";
        case fs::file_type::directory:
            return "it is a folder, not a file";
        case fs::file_type::fifo:
            return "it is a named pipe (FIFO), not a file";
        case fs::file_type::block:
        case fs::file_type::character:
            return "it is a device, not a file";
        // This covers sockets, unknown types and a failed status; it gives the system's message
        // when an error was set.
        default:
            return error ? error.message() : "it is not a regular file";
    }
}

// Why the text of a settings file that was read is not settings, or nothing:
// the INI reader skips whatever is no section or key line, so that random
// bytes would otherwise give the defaults without a word.
std::optional<std::string> NotSettingsText(const fs::path& path, const settings::IniStore& store) {
    std::ifstream file(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // A file counts as binary if it has any control byte other than tab, CR or LF, such as a NUL
    // byte. Bytes of 0x80 and above are allowed, so UTF-8 text passes.
    const bool binary = std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n';
    });
    if (binary) return "it holds binary data, not settings text";
    // An empty or whitespace-only file passes without a known section and gives the defaults.
    const bool known =
        store.SectionExists(settings::kMainSection) || store.SectionExists(batch::kBatchSection);
    if (!known && text.find_first_not_of(" \t\r\n") != std::string::npos)
        return "it holds no [PIMO] or [Batch] section of settings";
    return std::nullopt;
}

}  // namespace

// Scans the raw arguments before ParseArguments so that the stored settings can seed the parse. It
// stops at "--", and the last occurrence wins: "--settings a --settings=b" gives "b".
std::optional<std::string> SettingsFileArgument(const std::vector<std::string>& arguments) {
    std::optional<std::string> file;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--") break;
        if (argument == kSettingsOption) {
            // A bare "--settings" as the last argument has no value to take.
            if (index + 1 >= arguments.size())
                throw UsageError(std::string(kSettingsOption) + " needs a value");
            file = arguments[++index];
        } else if (argument.starts_with(std::string(kSettingsOption) + "=")) {
            file = argument.substr(kSettingsOption.size() + 1);
        }
    }
    // Rejects an empty value such as "--settings=".
    if (file && file->empty()) throw UsageError(std::string(kSettingsOption) + " needs a file");
    return file;
}

// Returns the current location even when no file is there. The older location is used only when
// the current file is absent and the old path is a regular file.
std::optional<fs::path> UserSettingsFile() {
    const platform::SystemKnownFolders folders;
    const std::optional<fs::path> configFolder = folders.userConfigFolder();
    if (!configFolder) return std::nullopt;
    const fs::path file = *configFolder / settings::kUserFolderName / settings::kSettingsFileName;
    // Until the desktop program has moved it, the file may still be where
    // earlier versions kept it; only read here, never moved.
    std::error_code error;
    if (const std::optional<fs::path> dataFolder = folders.localAppDataFolder();
        dataFolder && !fs::exists(file, error)) {
        const fs::path old = *dataFolder / settings::kUserFolderName / settings::kSettingsFileName;
        if (fs::is_regular_file(old, error)) return old;
    }
    return file;
}

// A file named on the command line must be readable settings or the run stops. Without one, the
// user file is read only if it exists; otherwise the settings stay default.
std::unique_ptr<StoredSettings> LoadStoredSettings(const std::optional<std::string>& file) {
    auto stored = std::make_unique<StoredSettings>();
    fs::path path;
    std::error_code error;
    if (file) {
        path = platform::PathFromUtf8(*file);
        if (const std::optional<std::string> problem = NotASettingsFile(path)) {
            // Tells a dangling symlink apart from a missing path. The link itself exists, so it
            // gets "cannot read … it does not exist" instead of "not found".
            if (!fs::exists(fs::symlink_status(path, error)))
                throw UsageError("settings file not found: " + *file);
            throw UsageError("cannot read the settings file " + *file + ": " + *problem);
        }
    } else if (const std::optional<fs::path> user = UserSettingsFile();
               user && fs::exists(*user, error)) {
        path = *user;
        if (const std::optional<std::string> problem = NotASettingsFile(path))
            throw UsageError("cannot read the settings file " + platform::PathToUtf8(path) + ": " +
                             *problem);
    } else {
        return stored;
    }
    try {
        // Open's IniError becomes a UsageError, so the run ends with exit code 2.
        stored->store.Open(path);
    } catch (const settings::IniError& failure) {
        throw UsageError("cannot read the settings file " + platform::PathToUtf8(path) + ": " +
                         failure.what());
    }
    // Checked after Open because the check needs the store's sections. The raw bytes are read
    // again here.
    if (const std::optional<std::string> problem = NotSettingsText(path, stored->store))
        throw UsageError("cannot read the settings file " + platform::PathToUtf8(path) + ": " +
                         *problem);
    stored->file = path;
    // Custom optimizer presets live in the external-tools file beside it.
    const fs::path tools = path.parent_path() / settings::kExternalToolsFileName;
    // A broken external-tools file is only a warning on standard error, and loading goes on
    // without its presets.
    if (fs::is_regular_file(tools, error)) {
        try {
            stored->externalTools.Open(tools);
        } catch (const settings::IniError& failure) {
            std::cerr << "pimo-cli: " << failure.what() << '\n';
        }
    }

    engine::ProgramOptions options;
    settings::WindowSettings window;
    cli::ConsoleHost host;
    const platform::SystemKnownFolders folders;
    // Only stored->settings is kept. The options and window values are loaded into locals and
    // dropped when the function returns.
    settings::LoadSettings(stored->store, {stored->settings, options, window}, folders, host);
    return stored;
}

int FindOptimizerPreset(const optimizers::OptimizerPresets& presets, const std::string& value) {
    const int count = presets.tools().Count();
    int index = 0;
    const char* end = value.data() + value.size();
    // from_chars must consume the whole string, so "3x" is looked up as a name. It accepts a
    // leading '-' but not '+', so "-1" is rejected as out of range while "+3" is looked up as a
    // name.
    const auto [stop, failure] = std::from_chars(value.data(), end, index);
    if (!value.empty() && failure == std::errc() && stop == end) {
        // With 5 presets, "3" gives 3 and "7" throws "from 0 to 4".
        if (index < 0 || index >= count) {
            throw UsageError("--optimizer needs a preset from 0 to " + std::to_string(count - 1) +
                             ", not \"" + value + "\"");
        }
        return index;
    }
    // Names are matched only among custom presets, those from internalPresetCount up. The first
    // exact, case-sensitive match wins.
    for (int preset = presets.internalPresetCount(); preset < count; ++preset)
        if (presets.tools().At(preset).Name == value) return preset;
    throw UsageError("--optimizer: no optimizer preset named \"" + value + "\"");
}

}  // namespace pimo::cli
