// The launcher settings: the choices that must be known before the framework starts
// (folders, memory sizes, display, sound device, language, user, log options, flag words).
// One program-wide object holds them. The program builds it at start, reads it from the
// settings store, copies it into the exec start record, and writes it back after the run.
// A list setting is a list of texts with a selected index; a number setting a stored value
// with its default. Both live under one key of the store: a list as its items joined with
// ";" plus the number "Active <name>", a number setting as itself.
// Sections: records, the object, the store, the start record, list and text helpers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "exec/execbase.h"
#include "exec/lists.h"
#include "exec/strings.h"

namespace platform {
struct SettingsKey;   // an open key of the settings store
}  // namespace platform

// ---- records ------------------------------------------------------------------------

struct T_SETTING_ITEM {
    t_sNode node;
    char *text;
    uint16_t type;       // 0
    uint8_t flags;       // SETTING_ITEM_OWNS_TEXT
    uint8_t unused;
    // the owned text follows the record
};

constexpr uint8_t SETTING_ITEM_OWNS_TEXT = 0x80;

struct T_LIST_SETTING {
    t_sList items;       // T_SETTING_ITEM
    const char *name;    // value name in the store
    STRING defaulttext;  // every item followed by ";"
    uint32_t index;      // the selected item, from 0
};

struct T_INT_SETTING {
    const char *name;    // value name in the store
    uint32_t value;
    uint32_t defaultvalue;
};

constexpr uint32_t DEBUGF_MULTITASK = 0x8;     // "Debug Flags": the multi-task loop
constexpr uint32_t DEBUGF_CAPTURE = 0x10;      // capture: mono-task loop, windowed
constexpr uint32_t RENDERF_FULLSCREEN = 0x1;   // "Render Flags"
constexpr uint32_t RENDERF_VSYNC = 0x2;
constexpr uint32_t LAUNCHERF_UPDATE = 0x2;     // "Launcher Flags": check for updates at start

struct T_LAUNCHER_SETTINGS {
    T_LIST_SETTING systempath;      // "System Path": the installation root
    T_LIST_SETTING logpath;         // "Log Path"
    T_LIST_SETTING mapfile;         // "Map File"
    T_LIST_SETTING shadermodel;     // "Shader Model": the whole part of the item's number
    T_LIST_SETTING adapter;         // "Adapter": items from the hardware, only the index is stored
    T_LIST_SETTING adapterdevice;   // "AdapterDevice": likewise
    T_LIST_SETTING resolution;      // "Resolution": "WxH"
    T_LIST_SETTING antialiasing;    // "Anti Aliasing"
    T_LIST_SETTING mainram;         // "Main Ram": MB in each item
    T_LIST_SETTING soundram;        // "Sound Ram": MB
    T_LIST_SETTING debugram;        // "Debug Ram": MB
    T_LIST_SETTING user;            // "User"
    T_LIST_SETTING languages;       // "Languages": the index is the language number
    T_LIST_SETTING sounddevices;    // "SoundDevices": the sound output devices
    T_LIST_SETTING updatehost;      // "Update Host": the server of the update check, "" none
    T_INT_SETTING debugflags;       // "Debug Flags": DEBUGF_ bits
    T_INT_SETTING renderdepth;      // "Render Depth": bits per pixel
    T_INT_SETTING renderflags;      // "Render Flags": RENDERF_ bits
    T_INT_SETTING memoryflags;      // "Memory Flags": the exec memory flags
    T_INT_SETTING launcherflags;    // "Launcher Flags": LAUNCHERF_ bits
    T_INT_SETTING language;         // "Language": Windows locale id
    T_INT_SETTING logmode;          // "Active LogMode": 0 none, 1 append, 2 create
    T_INT_SETTING logdebuglevel;    // "Active LogDebugLevel": 0 critical to 3 info
    char keypath[288];              // the key of the store: "Software\Velmora\" and the product
    uintptr_t window;               // owner of the launcher dialogs
    uint32_t dialogmode;            // 1 configuration dialog, 2 developer dialog
    uint32_t dialogresult;
    uintptr_t instance;             // the program instance
    char product[256];              // "ZVX"
    char version[32];               // the program version as text, "1.0.0.0"
};

extern T_LAUNCHER_SETTINGS _LauncherSettings;

// ---- the object ---------------------------------------------------------------------

// Every setting with its default, on a fresh or freed object. The sound devices are asked
// for here, so this runs once the program has started, never from a static initialiser.
void InitLauncherSettings(T_LAUNCHER_SETTINGS *settings);
void FreeLauncherSettings(T_LAUNCHER_SETTINGS *settings);
// The system's current folder with a trailing backslash; "" and 0 when it does not fit.
uint8_t GetCurrentFolder(char *buffer, uint32_t size);
// The key path, the product name and the program version (packed into _ExecBase.version).
void FindInstallationAndVersion(T_LAUNCHER_SETTINGS *settings);

// ---- the store ----------------------------------------------------------------------

constexpr const char *LAUNCHER_SETTINGS_FILE = "launcher.ini";

uint8_t LoadLauncherSettings(T_LAUNCHER_SETTINGS *settings);   // 1 when the key existed before
uint8_t SaveLauncherSettings(T_LAUNCHER_SETTINGS *settings);   // 0 when nothing could be saved
// A stored list replaces the items; a missing one is written from the default when the
// list has no items yet.
void LoadListSetting(T_LIST_SETTING *setting, platform::SettingsKey *key);
void LoadListIndex(T_LIST_SETTING *setting, platform::SettingsKey *key);
void SaveListSetting(T_LIST_SETTING *setting, platform::SettingsKey *key);
void SaveListIndex(T_LIST_SETTING *setting, platform::SettingsKey *key);
// The stored number; a missing or unreadable one is written with the default.
uint32_t ReadDwordSetting(platform::SettingsKey *key, const char *name, uint32_t defaultvalue);

// ---- the start record ---------------------------------------------------------------

// Folders, memory sizes, log, language, user, screen mode, shader mode, loop and the
// display and sound choices of _LauncherSettings.
void CopyLauncherSettingsToExecInit(T_EXEC_INIT *init);
// bytes = megabytes x 1 MiB; a negative count or one past 32 bits is refused with one line
// on the standard output and the field keeps its value. what names the source.
bool SetMegabytes(uint32_t *field, int32_t megabytes, const char *what);
// Whether the start record's system folder (from -PATH, else the setting) is one to start
// on: one that exists, is a folder and fits its field. Otherwise one line on the standard
// output names it with the reason, and the start must end before it makes anything there.
bool CheckSystemFolder(const T_EXEC_INIT *init);

// ---- list and text helpers ---------------------------------------------------------

char *GetSettingListItem(T_LIST_SETTING *setting, uint32_t index);         // "" past the end
char *GetSelectedSettingItem(T_LIST_SETTING *setting);
int32_t GetSettingListNumber(T_LIST_SETTING *setting);                     // the selected item's last digits
void SplitSettingList(T_LIST_SETTING *setting, const char *text);          // one item per ";" part
char *JoinSettingList(T_LIST_SETTING *setting);                            // each item and ";"; FreeMem it
T_SETTING_ITEM *FirstSettingItem(T_LIST_SETTING *setting);                 // null for an empty list
T_SETTING_ITEM *NextSettingItem(T_SETTING_ITEM *item);                     // null after the last
T_SETTING_ITEM *FindSettingItem(T_SETTING_ITEM *first, const char *text);  // a-z without case
T_SETTING_ITEM *AppendSettingItem(T_LIST_SETTING *setting, const char *text);
void EmptySettingList(T_LIST_SETTING *setting);
// printf into the caller's 32-byte buffer, cut to 31 characters and always ended.
void FormatShortString(char *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The text into a fixed field of a record, cut to fit and always ended.
template <size_t N>
void CopyText(char (&field)[N], const char *text)
{
    std::snprintf(field, N, "%s", text);
}
