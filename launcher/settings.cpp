// The launcher settings object, its defaults, and its reads and writes of the settings store.
#include "launcher/settings.h"

#include <cstdio>
#include <cstring>

#include "exec/files.h"
#include "exec/memory.h"
#include "platform/settings.h"
#include "sound/manager.h"

// Holds the program-wide settings and moves them to and from the store by tables.
// InitLauncherSettings fills the object from the default tables; a load or a save then walks its
// step table through RunSteps, with a Pass naming the function for each kind of step. Loading also
// writes: a missing value is stored with its default. The key path must be in the object before a
// load or save, and after InitLauncherSettings, which clears the whole object.
T_LAUNCHER_SETTINGS _LauncherSettings;

namespace {

using T = T_LAUNCHER_SETTINGS;

// The member pointer lets one loop initialise or free the lists of whichever object is passed in.
struct ListDefault {
    T_LIST_SETTING T::*list;
    const char *name;
    const char *text;   // null: the current folder
    uint32_t index;
};

// A list left out here would get no name and no initialised items, and FreeLauncherSettings would
// pass it by. The index counts from 0 within the text, so Main Ram starts on "512 Mb" and Sound
// Ram on "6 Mb". The French name is split into two literals because the "a" after \xA7 would
// otherwise be read as another hex digit.
const ListDefault kListDefaults[] = {
    { &T::systempath, "System Path", nullptr, 0 },
    { &T::logpath, "Log Path", nullptr, 0 },
    { &T::mapfile, "Map File", "T:\\Projects\\Debug\\MainLib\\map_file.map", 0 },
    { &T::shadermodel, "Shader Model", "None;1.3;", 1 },
    { &T::adapter, "Adapter", "", 0 },
    { &T::adapterdevice, "AdapterDevice", "", 0 },
    { &T::resolution, "Resolution", "800x600x16", 0 },
    { &T::antialiasing, "Anti Aliasing", "None", 0 },
    { &T::mainram, "Main Ram", "128 Mb;256 Mb;512 Mb;", 2 },
    { &T::soundram, "Sound Ram", "2 Mb;4 Mb;6 Mb;8 Mb;16 Mb;", 2 },
    { &T::debugram, "Debug Ram", "32 Mb", 0 },
    { &T::user, "User", "Default", 0 },
    { &T::languages, "Languages", "English;Fran\xC3\xA7" "ais;German;Russian;Polish", 0 },
    { &T::sounddevices, "SoundDevices", "", 0 },
    { &T::updatehost, "Update Host", "", 0 },
};

struct NumberDefault {
    T_INT_SETTING T::*number;
    const char *name;
    uint32_t value;
};

// A new number needs a row here for its name and default, and a step in both tables below to be
// loaded and saved.
const NumberDefault kNumberDefaults[] = {
    { &T::debugflags, "Debug Flags", DEBUGF_MULTITASK | 0x4 },
    { &T::renderdepth, "Render Depth", 32 },
    { &T::renderflags, "Render Flags", RENDERF_FULLSCREEN },
    { &T::memoryflags, "Memory Flags", 3 },
    { &T::launcherflags, "Launcher Flags", LAUNCHERF_UPDATE },
    { &T::language, "Language", 1033 },
    { &T::logmode, "Active LogMode", 2 },
    { &T::logdebuglevel, "Active LogDebugLevel", 2 },
};

// One step of a load or a save: a list's text and index, a list's index alone, or a number.
struct Step {
    // The kind decides which member pointer may be used; the other one is null.
    enum Kind { LIST, INDEX, NUMBER } kind;
    T_LIST_SETTING T::*list;
    T_INT_SETTING T::*number;
};

constexpr Step List(T_LIST_SETTING T::*list) { return { Step::LIST, list, nullptr }; }
constexpr Step Index(T_LIST_SETTING T::*list) { return { Step::INDEX, list, nullptr }; }
constexpr Step Number(T_INT_SETTING T::*number) { return { Step::NUMBER, nullptr, number }; }

// Adapters, sound devices and languages load an index alone, because their item texts are not kept
// in the store.
const Step kLoadSteps[] = {
    List(&T::systempath), List(&T::logpath), List(&T::mapfile), List(&T::shadermodel),
    List(&T::resolution), List(&T::antialiasing),
    Index(&T::adapter), Index(&T::adapterdevice), Index(&T::sounddevices),
    List(&T::mainram), List(&T::soundram), List(&T::debugram), List(&T::user), List(&T::updatehost),
    Number(&T::language), Index(&T::languages),
    Number(&T::renderflags), Number(&T::renderdepth), Number(&T::debugflags), Number(&T::memoryflags),
    Number(&T::launcherflags), Number(&T::logmode), Number(&T::logdebuglevel),
};

// Covers the same settings as the load table; a step present in only one of them would be read but
// not saved, or the reverse.
const Step kSaveSteps[] = {
    List(&T::systempath), List(&T::logpath), List(&T::mapfile), List(&T::shadermodel),
    List(&T::resolution), List(&T::antialiasing),
    Index(&T::adapter), Index(&T::adapterdevice), Index(&T::sounddevices),
    List(&T::mainram), List(&T::soundram), List(&T::debugram), List(&T::user), List(&T::updatehost),
    Index(&T::languages),
    Number(&T::language), Number(&T::renderflags), Number(&T::renderdepth), Number(&T::debugflags),
    Number(&T::memoryflags), Number(&T::launcherflags), Number(&T::logmode), Number(&T::logdebuglevel),
};

constexpr size_t kValueBuffer = 2048;   // bytes of a list text read, its end included

// "Active <name>": the value name of a list's selected index.
void IndexName(const T_LIST_SETTING *setting, char (&name)[64])
{
    // "Main Ram" gives "Active Main Ram", a value separate from the list's own text.
    std::snprintf(name, sizeof(name), "Active %s", setting->name);
}

// Every text list still without items takes its default items: what a load that cannot
// reach the store leaves in place.
void SplitMissingDefaults(T *settings)
{
    // Only LIST steps have a text to fall back on here; lists stored by index alone are left as
    // they are.
    for (const Step &step : kLoadSteps) {
        if (step.kind == Step::LIST) {
            T_LIST_SETTING *list = &(settings->*step.list);
            if (!FirstSettingItem(list)) {
                SplitSettingList(list, list->defaulttext.text ? list->defaulttext.text : "");
            }
        }
    }
}

// Adds each device name once, ignoring case, then selects "Generic Software". A stored index read
// later replaces this choice.
void FillSoundDevices(T_LIST_SETTING *devices)
{
    // The names lie one after another, each with its end mark, and an empty name closes the row;
    // the step of length + 1 lands on the next one.
    for (const char *name = _SoundManager.GetSoundDeviceName(); name && *name; name += std::strlen(name) + 1) {
        if (!FindSettingItem(FirstSettingItem(devices), name)) {
            AppendSettingItem(devices, name);
        }
    }
    const T_SETTING_ITEM *generic = FindSettingItem(FirstSettingItem(devices), "Generic Software");
    uint32_t position = 0;
    // Counts the items before the generic device: 1 if it is second. Without that device the loop
    // does not run and the index is 0.
    for (T_SETTING_ITEM *item = FirstSettingItem(devices); generic && item != generic; item = NextSettingItem(item)) {
        ++position;
    }
    devices->index = position;
}

// What a load or a save does with each kind of step.
struct Pass {
    void (*list)(T_LIST_SETTING *setting, platform::SettingsKey *key);
    void (*index)(T_LIST_SETTING *setting, platform::SettingsKey *key);
    void (*number)(T_INT_SETTING *setting, platform::SettingsKey *key);
};

// Load and save share this walk, so they differ only in their table and their three functions.
template <size_t N>
void RunSteps(const Step (&steps)[N], const Pass &pass, T *settings, platform::SettingsKey *key)
{
    for (const Step &step : steps) {
        switch (step.kind) {
        // A list takes two store values, its text and then its index.
        case Step::LIST:
            pass.list(&(settings->*step.list), key);
            pass.index(&(settings->*step.list), key);
            break;
        case Step::INDEX:
            pass.index(&(settings->*step.list), key);
            break;
        case Step::NUMBER:
            pass.number(&(settings->*step.number), key);
            break;
        }
    }
}

void LoadNumber(T_INT_SETTING *setting, platform::SettingsKey *key)
{
    // The fallback is the table default, not the value now in the object, unlike a list index.
    setting->value = ReadDwordSetting(key, setting->name, setting->defaultvalue);
}

void SaveNumber(T_INT_SETTING *setting, platform::SettingsKey *key)
{
    platform::WriteSettingNumber(key, setting->name, setting->value);
}

}  // namespace

// ---- the object ---------------------------------------------------------------------

void InitLauncherSettings(T_LAUNCHER_SETTINGS *settings)
{
    *settings = T_LAUNCHER_SETTINGS{};
    char folder[512];
    // On failure the folder is "", and the two path lists then default to an empty text.
    GetCurrentFolder(folder, sizeof(folder));
    for (const ListDefault &d : kListDefaults) {
        T_LIST_SETTING *list = &(settings->*d.list);
        InitSList(&list->items);
        list->name = d.name;
        // Each list gets its own copy, which FreeLauncherSettings releases; clearing an object
        // that was not freed would lose these copies and the items.
        AllocString(d.text ? d.text : folder, &list->defaulttext);
        list->index = d.index;
    }
    for (const NumberDefault &d : kNumberDefaults) {
        settings->*d.number = { d.name, d.value, d.value };
    }
    // The store holds only the index of the languages, so their items must be made here. Other
    // text lists wait for the load.
    SplitSettingList(&settings->languages, settings->languages.defaulttext.text);
    FillSoundDevices(&settings->sounddevices);
}

void FreeLauncherSettings(T_LAUNCHER_SETTINGS *settings)
{
    for (const ListDefault &d : kListDefaults) {
        T_LIST_SETTING *list = &(settings->*d.list);
        EmptySettingList(list);
        FreeString(&list->defaulttext);
    }
}

// A size below 2 is turned away first, which also keeps size - 1 from wrapping when size is 0.
uint8_t GetCurrentFolder(char *buffer, uint32_t size)
{
    // One character is kept free for the backslash.
    if (size < 2 || !GetCurrentPath(buffer, size - 1)) {
        if (size > 0) {
            buffer[0] = 0;
        }
        return 0;
    }
    AddBackSlashToPath(buffer);
    return 1;
}

// ---- the store ----------------------------------------------------------------------

uint32_t ReadDwordSetting(platform::SettingsKey *key, const char *name, uint32_t defaultvalue)
{
    uint32_t value = 0;
    // A stored 0 counts as found, since the return value and not the number tells whether the read
    // worked.
    if (platform::ReadSettingNumber(key, name, &value)) {
        return value;
    }
    platform::WriteSettingNumber(key, name, defaultvalue);
    return defaultvalue;
}

void LoadListSetting(T_LIST_SETTING *setting, platform::SettingsKey *key)
{
    char text[kValueBuffer];
    if (platform::ReadSettingText(key, setting->name, text, sizeof(text))) {
        // A reload replaces the items rather than adding a second copy of them.
        EmptySettingList(setting);
        SplitSettingList(setting, text);
        return;
    }
    // When the store has no text but the list has items, both are left untouched.
    if (!FirstSettingItem(setting)) {
        const char *fallback = setting->defaulttext.text ? setting->defaulttext.text : "";
        platform::WriteSettingText(key, setting->name, fallback);
        SplitSettingList(setting, fallback);
    }
}

void LoadListIndex(T_LIST_SETTING *setting, platform::SettingsKey *key)
{
    char name[64];
    IndexName(setting, name);
    // The present index is the fallback, so on a first load the table's choice is kept and stored.
    // The number is not checked against the items; one past the end selects "".
    setting->index = ReadDwordSetting(key, name, setting->index);
}

void SaveListSetting(T_LIST_SETTING *setting, platform::SettingsKey *key)
{
    char *text = JoinSettingList(setting);
    // If the joined text cannot be allocated, the stored one stays as it was.
    if (text) {
        platform::WriteSettingText(key, setting->name, text);
        FreeMem(text, 0);
    }
}

void SaveListIndex(T_LIST_SETTING *setting, platform::SettingsKey *key)
{
    char name[64];
    IndexName(setting, name);
    platform::WriteSettingNumber(key, name, setting->index);
}

uint8_t LoadLauncherSettings(T_LAUNCHER_SETTINGS *settings)
{
    // Must be asked before CreateSettingsKey, which makes the key and would turn the answer into 1
    // every time.
    const uint8_t existed = platform::SettingsKeyExists(LAUNCHER_SETTINGS_FILE, settings->keypath) ? 1 : 0;
    platform::SettingsKey *key = platform::CreateSettingsKey(LAUNCHER_SETTINGS_FILE, settings->keypath);
    if (!key) {
        // Without the store the text lists still get items, so the selected folders and sizes can
        // be read; indexes and numbers keep the values they had.
        SplitMissingDefaults(settings);
        return existed;
    }
    RunSteps(kLoadSteps, { LoadListSetting, LoadListIndex, LoadNumber }, settings, key);
    platform::CloseSettingsKey(key);
    return existed;
}

uint8_t SaveLauncherSettings(T_LAUNCHER_SETTINGS *settings)
{
    platform::SettingsKey *key = platform::CreateSettingsKey(LAUNCHER_SETTINGS_FILE, settings->keypath);
    if (!key) {
        return 0;
    }
    RunSteps(kSaveSteps, { SaveListSetting, SaveListIndex, SaveNumber }, settings, key);
    // The result of closing the key decides the answer; results of the single writes are not
    // collected.
    return platform::CloseSettingsKey(key) ? 1 : 0;
}
