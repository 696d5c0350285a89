/*
 * Keeps named texts in sections of a file that is parsed whole when a key is opened and written
 * whole when it is closed. CreateSettingsKey returns a key that owns every section of the file and
 * the index of its own one. Reading and writing values touches only that memory; SetValue marks
 * the key as changed when something really differs. CloseSettingsKey formats all sections,
 * replaces the file if the mark is set and frees the key, so writes last only once the key is
 * closed. Two keys open on one file hold separate copies, and the later save overwrites the
 * earlier.
 */
#include "platform/settings.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

namespace {

constexpr size_t kLargestFile = 4u << 20;   // bytes; a settings file is a few KB

struct SettingsValue {
    std::string name;
    std::string text;
};

struct SettingsSection {
    std::string name;
    std::vector<SettingsValue> values;
};

}  // namespace

struct SettingsKey {
    std::string host;                        // the file
    std::vector<SettingsSection> sections;   // in file order
    // An index rather than a pointer, since it stays right when the vector moves its elements.
    size_t section;                          // the key's own
    bool changed;
};

namespace {

// a-z without case; names hold no zero byte (such lines are dropped).
bool SameNoCase(std::string_view a, std::string_view b)
{
    // The views need not end in a zero byte, so the sizes are compared first and then bound the
    // comparison.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The result is a view into the caller's text and lives no longer than that text. Text of blanks
// alone becomes empty.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A name that reads back as written: no line break, no "=", no blank at either end, and
// no start that the reader takes for a section or a comment.
bool IsStorableName(const char *name)
{
    if (!name || !name[0]) {
        return false;
    }
    const std::string_view text = name;
    if (Trim(text).size() != text.size() || text.find_first_of("=\r\n") != std::string_view::npos) {
        return false;
    }
    return text[0] != '[' && text[0] != ';' && text[0] != '#';
}

// The pointer is good only until a section is added, which may move the vector's storage.
SettingsSection *FindSection(std::vector<SettingsSection> &sections, std::string_view name)
{
    for (SettingsSection &s : sections) {
        if (SameNoCase(s.name, name)) {
            return &s;
        }
    }
    return nullptr;
}

SettingsValue *FindValue(SettingsSection &section, std::string_view name)
{
    for (SettingsValue &v : section.values) {
        if (SameNoCase(v.name, name)) {
            return &v;
        }
    }
    return nullptr;
}

// The whole file, or nothing when it is missing, unreadable or implausibly large.
std::string ReadWholeFile(const std::string &host)
{
    uint64_t size = 0;
    if (!GetFileSize(host, size) || size > kLargestFile) {
        return {};
    }
    std::FILE *file = std::fopen(host.c_str(), "rb");
    if (!file) {
        return {};
    }
    std::string data(static_cast<size_t>(size), '\0');
    // fread may deliver fewer bytes than the size promised, for instance when the file shrank in
    // between; the resize drops the unread tail of zero bytes.
    data.resize(std::fread(data.data(), 1, data.size(), file));
    std::fclose(file);
    return data;
}

// Sections and values as far as they can be read. Lines outside a readable section,
// lines without "=", comments and lines holding a zero byte are skipped; of two values
// or sections of one name the first counts (a later section's values join it).
std::vector<SettingsSection> ParseSettings(std::string_view data)
{
    std::vector<SettingsSection> sections;
    SettingsSection *current = nullptr;
    while (!data.empty()) {
        const size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        // The last line may lack its line break; then the rest of the data is consumed, which ends
        // the loop.
        data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.find('\0') != std::string_view::npos) {
            continue;
        }
        const std::string_view trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') {
            continue;
        }
        if (trimmed[0] == '[') {
            const size_t close = trimmed.rfind(']');
            // Cleared before the name is checked, so that values below an unreadable header are
            // dropped rather than added to the section before it.
            current = nullptr;
            // The name runs to the last bracket and is not trimmed. In "[]" the bracket is at 1,
            // which leaves no name, and the header is refused.
            if (close != std::string_view::npos && close > 1) {
                const std::string_view name = trimmed.substr(1, close - 1);
                current = FindSection(sections, name);
                if (!current) {
                    sections.push_back({std::string(name), {}});
                    // This pointer survives because the vector grows only here, where current is
                    // set anew.
                    current = &sections.back();
                }
            }
            continue;
        }
        const size_t equals = line.find('=');
        if (!current || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view name = Trim(line.substr(0, equals));
        if (!name.empty() && !FindValue(*current, name)) {
            // Only the name is trimmed; the text keeps its blanks and later equals signs. "a =
            // b=c" gives the name "a" and the text " b=c".
            current->values.push_back({std::string(name), std::string(line.substr(equals + 1))});
        }
    }
    return sections;
}

// Writes only what ParseSettings kept, so comments and skipped lines are lost on a save. An empty
// line parts the sections, and the parser passes over it.
std::string FormatSettings(const std::vector<SettingsSection> &sections)
{
    std::string out;
    for (const SettingsSection &s : sections) {
        if (!out.empty()) {
            out += '\n';
        }
        out += '[' + s.name + "]\n";
        for (const SettingsValue &v : s.values) {
            out += v.name + '=' + v.text + '\n';
        }
    }
    return out;
}

bool MakeFolders(const std::string &host)
{
    // The search starts at 1 to pass the leading slash: "/home/u/.config" makes "/home", then
    // "/home/u", then the whole path. Results for the parents are ignored, and the last call alone
    // decides.
    for (size_t at = host.find('/', 1); at != std::string::npos; at = host.find('/', at + 1)) {
        MakeFolder(host.substr(0, at));
    }
    return MakeFolder(host);
}

bool SetValue(SettingsKey *key, const char *name, std::string text)
{
    // A line break in the text would split the value into two lines when the file is read back.
    if (!key || !IsStorableName(name) || text.find_first_of("\r\n") != std::string::npos) {
        return false;
    }
    SettingsSection &section = key->sections[key->section];
    if (SettingsValue *value = FindValue(section, name)) {
        // Writing the text that is already there sets no mark, so such a key closes without
        // touching the file. A changed value keeps the spelling of its stored name.
        if (value->text != text) {
            value->text = std::move(text);
            key->changed = true;
        }
        return true;
    }
    section.values.push_back({name, std::move(text)});
    key->changed = true;
    return true;
}

}  // namespace

// ---- where the files are ----------------------------------------------------------

std::string SettingsFolder()
{
    // A relative XDG_CONFIG_HOME is to be ignored.
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        return std::string(config) + "/zvx";
    }
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') {
        return std::string(home) + "/.config/zvx";
    }
    return {};
}

std::string SettingsFilePath(const char *file)
{
    const std::string folder = SettingsFolder();
    return folder.empty() || !file || !file[0] ? std::string() : folder + "/" + file;
}

// ---- keys ---------------------------------------------------------------------------

bool SettingsKeyExists(const char *file, const char *key)
{
    const std::string host = SettingsFilePath(file);
    if (host.empty() || !key) {
        return false;
    }
    // Reads and parses the file on each call, so it sees what was last saved, not the pending
    // changes of an open key.
    std::vector<SettingsSection> sections = ParseSettings(ReadWholeFile(host));
    return FindSection(sections, key) != nullptr;
}

SettingsKey *CreateSettingsKey(const char *file, const char *key)
{
    const std::string host = SettingsFilePath(file);
    // A line break would split the section header. The folders are made last, so a refused name
    // leaves nothing behind on disk.
    if (host.empty() || !key || !key[0] || std::strpbrk(key, "]\r\n") || !MakeFolders(SettingsFolder())) {
        return nullptr;
    }
    auto *open = new SettingsKey{host, ParseSettings(ReadWholeFile(host)), 0, false};
    if (SettingsSection *found = FindSection(open->sections, key)) {
        open->section = static_cast<size_t>(found - open->sections.data());
    } else {
        open->sections.push_back({key, {}});
        open->section = open->sections.size() - 1;
        // Marked at once, so that a new key reaches the file even if no value is ever written to
        // it.
        open->changed = true;
    }
    return open;
}

bool CloseSettingsKey(SettingsKey *key)
{
    if (!key) {
        return false;
    }
    bool saved = true;
    if (key->changed) {
        const std::string data = FormatSettings(key->sections);
        saved = ReplaceFile(key->host, data.data(), data.size());
    }
    // The key is freed even when the save failed; its changes are then lost and the caller must
    // not close it again.
    delete key;
    return saved;
}

// ---- values ---------------------------------------------------------------------------

bool ReadSettingText(SettingsKey *key, const char *name, char *buffer, size_t size)
{
    if (!key || !name || !buffer || size == 0) {
        return false;
    }
    const SettingsValue *value = FindValue(key->sections[key->section], name);
    if (!value) {
        return false;
    }
    // One byte is kept for the ending zero: with size 4, "hello" comes back as "hel", and the
    // result is still true.
    const size_t count = value->text.size() < size - 1 ? value->text.size() : size - 1;
    std::memcpy(buffer, value->text.data(), count);
    buffer[count] = '\0';
    return true;
}

bool ReadSettingNumber(SettingsKey *key, const char *name, uint32_t *value)
{
    if (!key || !name || !value) {
        return false;
    }
    const SettingsValue *found = FindValue(key->sections[key->section], name);
    if (!found) {
        return false;
    }
    const std::string_view digits = Trim(found->text);
    // The largest 32-bit number, 4294967295, has ten digits, and ten digits cannot overflow the
    // 64-bit sum. Leading zeros count too, so eleven digits are refused even for a small number.
    if (digits.empty() || digits.size() > 10) {
        return false;
    }
    uint64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    // Ten digits can still be too many: 4294967296 is refused here, and the caller's variable
    // keeps its old content, as on every failure.
    if (number > UINT32_MAX) {
        return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

bool WriteSettingText(SettingsKey *key, const char *name, const char *text)
{
    // The null test must come first, because SetValue takes a std::string, which cannot be built
    // from a null pointer.
    return text && SetValue(key, name, text);
}

bool WriteSettingNumber(SettingsKey *key, const char *name, uint32_t value)
{
    return SetValue(key, name, std::to_string(value));
}

}  // namespace platform
