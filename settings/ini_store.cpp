/*
 * Parses INI text into an ordered list of sections, each holding key lines and other lines, and
 * turns that list back into file text. `m_sections` keeps the sections in order of creation, and
 * `m_index` maps each lower-cased section name to its position in that vector, so every change to
 * `m_sections` must keep `m_index` in step. `Open` fills the store through `SetText` and remembers
 * the path. Writes change only memory until `UpdateFile` stores `Text()` at that path. The write
 * methods first refuse names and values that would break the line structure when the text is read
 * back.
 */
#include "settings/ini_store.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/known_folders.h"

namespace pimo::settings {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Line ends follow the platform; `SetText` accepts LF and CR LF alike, so a file moved between
// systems still reads.
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

// Spaces and all control characters count as blank, so a tab or a stray CR at a line's end is
// trimmed; bytes of UTF-8 characters are above 0x7F and never trimmed.
bool IsSpace(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Only ASCII letters are folded, so "Ä" and "ä" stay different names.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = LowerAscii(c);
    return lower;
}

// Folds case the same way as `Lowered`, which builds `m_index`, so key matching and section
// matching agree.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string Quoted(const fs::path& path) {
    return "\"" + platform::PathToUtf8(path) + "\"";
}

// An empty name passes and is written as "[]", which `SetText` reads back as an empty name. A name
// with outer blanks would come back trimmed, so it is refused.
void CheckSectionName(std::string_view section) {
    if (HasLineBreak(section) || Trimmed(section) != section)
        throw IniError("The section name \"" + std::string(section) +
                       "\" cannot be stored in a configuration file");
}

// Each rule mirrors `SetText`: a leading ";" would make the line a comment, a leading "[" could
// make it a section header, and an "=" would move the split point.
void CheckKeyName(std::string_view key) {
    if (key.empty() || HasLineBreak(key) || Trimmed(key) != key ||
        key.find('=') != std::string_view::npos || key.front() == ';' || key.front() == '[')
        throw IniError("The key name \"" + std::string(key) +
                       "\" cannot be stored in a configuration file");
}

void CheckValue(std::string_view key, std::string_view value) {
    if (HasLineBreak(value))
        throw IniError("The value of " + std::string(key) + " contains a line break");
}

// The stream is checked again after `close` so that a failure to flush buffered data is reported
// too.
void WriteWhole(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw IniError("Cannot create file " + Quoted(path) + ". " + std::strerror(errno));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw IniError("Cannot write file " + Quoted(path) + ". " + std::strerror(errno));
}

}  // namespace

IniStore::IniStore(IniLocale locale) : m_locale(std::move(locale)) {}

void IniStore::Open(const fs::path& path) {
    // Resetting first means any throw below leaves the store empty and not open.
    m_open = false;
    m_fileName.clear();
    SetText({});
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // Tested before `error`, so a missing file gives an open empty store instead of an exception.
    if (status.type() == fs::file_type::not_found) {
        m_fileName = path;
        m_open = true;
        return;
    }
    if (error) throw IniError("Cannot open file " + Quoted(path) + ". " + error.message());
    if (fs::is_directory(status))
        throw IniError("Cannot open file " + Quoted(path) + ". It is a folder");
    // Reading a pipe or a device could wait for ever.
    if (!fs::is_regular_file(status))
        throw IniError("Cannot open file " + Quoted(path) + ". It is a pipe or a device");
    const std::uintmax_t size = fs::file_size(path, error);
    // When the size cannot be read, the file is read anyway, without the limit.
    if (!error && size > kMaximumFileSize)
        throw IniError("Cannot open file " + Quoted(path) + ". The file is too large");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IniError("Cannot open file " + Quoted(path) + ". " + std::strerror(errno));
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) throw IniError("Cannot read file " + Quoted(path) + ". " + std::strerror(errno));
    SetText(content.str());
    m_fileName = path;
    m_open = true;
}

void IniStore::SetText(std::string_view text) {
    m_sections.clear();
    m_index.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Section* current = nullptr;
    while (!text.empty()) {
        // For a CR LF pair the split falls at the CR, and the LF then yields an empty line that is
        // skipped.
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = Trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // A repeated name returns the existing section, so its lines continue there. Only
            // headers add sections, and `current` is reassigned at each one, so a reallocation of
            // `m_sections` never leaves it dangling.
            current = &SectionForWriting(Trimmed(line.substr(1, line.size() - 2)));
            continue;
        }
        // Lines before the first header are dropped here.
        if (current == nullptr) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            // The whole line goes into `value`, with an empty key.
            current->lines.push_back({false, {}, std::string(line)});
        } else {
            // The split is at the first "=", so "a=b=c" gives key "a" and value "b=c".
            current->lines.push_back({true, std::string(Trimmed(line.substr(0, equals))),
                                      std::string(Trimmed(line.substr(equals + 1)))});
        }
    }
}

// A section "Main" with x=1 gives "[Main]\nx=1\n\n" on Linux; a store without sections gives an
// empty text.
std::string IniStore::Text() const {
    std::string text;
    for (const Section& section : m_sections) {
        text += '[';
        text += section.name;
        text += ']';
        text += kLineEnd;
        for (const Line& line : section.lines) {
            if (line.isKey) {
                text += line.key;
                text += '=';
            }
            text += line.value;
            text += kLineEnd;
        }
        text += kLineEnd;
    }
    return text;
}

void IniStore::UpdateFile() const {
    if (!m_open) return;
    const std::string text = Text();
    // Write a sibling and rename it over the file, so that a failed write
    // never leaves half a file where a good one stood. A folder that allows
    // no new file (a writable file in a read-only folder) gets the file
    // written in place instead.
    fs::path sibling = m_fileName;
    // For example, "pimo.ini" gets the sibling "pimo.ini.new".
    sibling += ".new";
    try {
        WriteWhole(sibling, text);
    } catch (const IniError&) {
        std::error_code ignored;
        fs::remove(sibling, ignored);
        WriteWhole(m_fileName, text);
        return;
    }
    std::error_code error;
    const fs::file_status old = fs::status(m_fileName, error);
    // Permission errors are ignored. When no file exists yet, the sibling keeps the default
    // permissions.
    if (!error && fs::exists(old)) fs::permissions(sibling, old.permissions(), error);
    fs::rename(sibling, m_fileName, error);
    // A failed rename also falls back to writing in place.
    if (error) {
        std::error_code ignored;
        fs::remove(sibling, ignored);
        WriteWhole(m_fileName, text);
    }
}

std::vector<std::string> IniStore::ReadSections() const {
    std::vector<std::string> names;
    names.reserve(m_sections.size());
    for (const Section& section : m_sections) names.push_back(section.name);
    return names;
}

bool IniStore::SectionExists(std::string_view section) const {
    return FindSection(section) != nullptr;
}

bool IniStore::ValueExists(std::string_view section, std::string_view key) const {
    return FindValue(section, key) != nullptr;
}

std::string IniStore::ReadString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const {
    const std::string* value = FindValue(section, key);
    return std::string(value != nullptr ? std::string_view(*value) : fallback);
}

int IniStore::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
    const std::string* value = FindValue(section, key);
    if (value == nullptr) return fallback;
    // A value that does not parse gives `fallback`, just as a missing key does.
    return ParseInteger(*value).value_or(fallback);
}

bool IniStore::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    // A value of "2" reads as true; an unparsable value with fallback true becomes 1 and so true.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

double IniStore::ReadFloat(std::string_view section, std::string_view key, double fallback) const {
    const std::string* value = FindValue(section, key);
    if (value == nullptr) return fallback;
    return ParseFloat(*value, m_locale).value_or(fallback);
}

double IniStore::ReadDate(std::string_view section, std::string_view key, double fallback) const {
    const std::string* value = FindValue(section, key);
    if (value == nullptr) return fallback;
    return ParseDate(*value, m_locale).value_or(fallback);
}

void IniStore::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // The checks come before `SectionForWriting`, so a refused write creates no empty section.
    CheckSectionName(section);
    CheckKeyName(key);
    CheckValue(key, value);
    Section& target = SectionForWriting(section);
    for (Line& line : target.lines) {
        // Only the first matching line is updated. Reads also take the first match, so a read
        // after a write returns the new value even when duplicates remain.
        if (line.isKey && SameName(line.key, key)) {
            line.value = std::string(value);
            return;
        }
    }
    target.lines.push_back({true, std::string(key), std::string(value)});
}

void IniStore::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

void IniStore::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniStore::WriteFloat(std::string_view section, std::string_view key, double value) {
    WriteString(section, key, FormatFloat(value, m_locale));
}

void IniStore::WriteDate(std::string_view section, std::string_view key, double value) {
    const std::optional<std::string> text = FormatDate(value, m_locale);
    if (!text) throw IniError("The value of " + std::string(key) + " is not a valid date");
    WriteString(section, key, *text);
}

void IniStore::EraseSection(std::string_view section) {
    const auto found = m_index.find(Lowered(section));
    if (found == m_index.end()) return;
    // Erasing shifts every later section down by one position, so the index is rebuilt rather than
    // patched.
    m_sections.erase(m_sections.begin() + static_cast<std::ptrdiff_t>(found->second));
    RebuildIndex();
}

void IniStore::DeleteKey(std::string_view section, std::string_view key) {
    const auto found = m_index.find(Lowered(section));
    if (found == m_index.end()) return;
    // Every line of the key goes, duplicates included; the section stays even when it ends up
    // empty.
    std::erase_if(m_sections[found->second].lines,
                  [key](const Line& line) { return line.isKey && SameName(line.key, key); });
}

const IniStore::Section* IniStore::FindSection(std::string_view name) const {
    const auto found = m_index.find(Lowered(name));
    return found == m_index.end() ? nullptr : &m_sections[found->second];
}

IniStore::Section& IniStore::SectionForWriting(std::string_view name) {
    // `emplace` inserts only a new name. Its value, `m_sections.size()`, is the slot that the
    // `push_back` below fills: with three sections, a new name maps to 3.
    const auto [position, added] = m_index.emplace(Lowered(name), m_sections.size());
    if (added) m_sections.push_back({std::string(name), {}});
    // The reference stays valid only until the next section is added.
    return m_sections[position->second];
}

const std::string* IniStore::FindValue(std::string_view section, std::string_view key) const {
    const Section* found = FindSection(section);
    if (found == nullptr) return nullptr;
    for (const Line& line : found->lines)
        if (line.isKey && SameName(line.key, key)) return &line.value;
    return nullptr;
}

void IniStore::RebuildIndex() {
    m_index.clear();
    // `SectionForWriting` merges names that differ only in case, so no two sections share a
    // lowered name and each `emplace` here inserts.
    for (std::size_t i = 0; i < m_sections.size(); ++i)
        m_index.emplace(Lowered(m_sections[i].name), i);
}

}  // namespace pimo::settings
