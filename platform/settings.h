// The user's settings store: registry semantics over one INI-style file in the user's
// configuration folder ($XDG_CONFIG_HOME/zvx/, else ~/.config/zvx/; tests point
// XDG_CONFIG_HOME elsewhere). A key is a section "[key]", a value one line "name=text";
// key and value names are matched without regard to the case of a-z and may hold spaces.
// Values are texts or decimal 32-bit numbers. An open key holds the whole file in memory;
// closing it saves the file in one step (a temporary file beside it, flushed, renamed
// over it) when anything changed. A damaged line is skipped and gone after the next save.
// Sections: where the files are, keys, values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// ---- where the files are ----------------------------------------------------------

std::string SettingsFolder();                    // host folder; empty when no home is known
std::string SettingsFilePath(const char *file);  // the file's host path in that folder

// ---- keys ---------------------------------------------------------------------------

struct SettingsKey;   // an open key: the file's contents and the key's section

bool SettingsKeyExists(const char *file, const char *key);   // the file holds the section
// Opens the key, making it when missing (the file then changes at close). Null when the
// folder cannot be made.
SettingsKey *CreateSettingsKey(const char *file, const char *key);
// Saves when changed, then frees the key. False when the save failed: the old file stays.
bool CloseSettingsKey(SettingsKey *key);

// ---- values ---------------------------------------------------------------------------

// False when missing; the text is cut to size - 1 bytes and always ended.
bool ReadSettingText(SettingsKey *key, const char *name, char *buffer, size_t size);
// False when missing or not a decimal number of at most 32 bits.
bool ReadSettingNumber(SettingsKey *key, const char *name, uint32_t *value);
// False for a name that is empty or holds "=", and for a text or name with a line break.
bool WriteSettingText(SettingsKey *key, const char *name, const char *text);
bool WriteSettingNumber(SettingsKey *key, const char *name, uint32_t value);

}  // namespace platform
