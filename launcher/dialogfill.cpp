// Filling a launcher dialog: the settings' lists, the hardware's adapters, device types,
// resolutions and anti-aliasing levels, the users, the check boxes from their bits, and
// the enabling rules.
#include <cstdio>

#include "exec/strings.h"
#include "launcher/dialoginternal.h"

namespace {

// The order matters in both arrays, since the position is the stored value. Log mode 0 must stay
// the one without a log, because ApplyEnablingRules disables the log level for it.
const char *const kLogModes[] = { "No Log", "Append to existing Log", "New Log" };
const char *const kLogLevels[] = { "Critical messages only", "warning messages", "Info messages", "Debug messages" };

struct BitControl {
    uint16_t id;
    T_INT_SETTING T_LAUNCHER_SETTINGS::*number;
    uint32_t bits;                 // all of them set and cleared together
    uint32_t shown;                // the bit that shows it checked
};

// One row for each box, read by FillLauncherDialog to set the tick and by ApplyBitControl to write
// the bits back. Memory debugging owns three bits, 0x64 = 0x40 + 0x20 + 0x04, but only 0x40
// decides whether it shows as ticked: a stored 0x24 shows unticked.
const BitControl kBitControls[] = {
    { IDC_FULL_SCREEN, &T_LAUNCHER_SETTINGS::renderflags, RENDERF_FULLSCREEN, RENDERF_FULLSCREEN },
    { IDC_VSYNC, &T_LAUNCHER_SETTINGS::renderflags, RENDERF_VSYNC, RENDERF_VSYNC },
    { IDC_AUTO_UPDATE, &T_LAUNCHER_SETTINGS::launcherflags, LAUNCHERF_UPDATE, LAUNCHERF_UPDATE },
    { IDC_EXEC_MEMORY, &T_LAUNCHER_SETTINGS::memoryflags, 0x1, 0x1 },
    { IDC_SEMAPHORES, &T_LAUNCHER_SETTINGS::memoryflags, 0x2, 0x2 },
    { IDC_MEMORY_DEBUGGING, &T_LAUNCHER_SETTINGS::memoryflags, 0x64, 0x40 },
    { IDC_CALL_STACK, &T_LAUNCHER_SETTINGS::memoryflags, 0x8, 0x8 },
    { IDC_MEMORY_COLOURING, &T_LAUNCHER_SETTINGS::memoryflags, 0x10, 0x10 },
    { IDC_NO_LOGOS, &T_LAUNCHER_SETTINGS::debugflags, 0x4, 0x4 },
    { IDC_DEBUG_VERSION, &T_LAUNCHER_SETTINGS::debugflags, 0x2, 0x2 },
    { IDC_MULTI_TASK, &T_LAUNCHER_SETTINGS::debugflags, DEBUGF_MULTITASK, DEBUGF_MULTITASK },
    { IDC_CAPTURE, &T_LAUNCHER_SETTINGS::debugflags, DEBUGF_CAPTURE, DEBUGF_CAPTURE },
};

// The numbers are Direct3D format codes. A depth other than 16 or 32 matches no format, which
// leaves the resolution list empty.
bool IsDepth(uint32_t format, uint32_t depth)
{
    if (depth == 16) {
        return format == 23 || format == 24 || format == 25;   // R5G6B5, X1R5G5B5, A1R5G5B5
    }
    return depth == 32 && (format == 21 || format == 22);   // A8R8G8B8, X8R8G8B8
}

std::vector<std::string> Texts(const char *const *texts, size_t count)
{
    return std::vector<std::string>(texts, texts + count);
}

// Does nothing when the dialog lacks the control, so callers may fill lists that only some dialogs
// have.
void SetItems(T_LAUNCHER_DIALOG *dialog, uint16_t id, std::vector<std::string> items, int32_t selection)
{
    T_LAUNCHER_CONTROL *c = FindLauncherControl(dialog, id);
    if (!c) {
        return;
    }
    c->items = std::move(items);
    // The range test uses the control's own items, since the argument has been moved from. A
    // position outside them becomes -1: position 3 with three items selects nothing.
    c->selection = selection >= 0 && size_t(selection) < c->items.size() ? selection : -1;
    // An editable list also shows the selected text, or an empty one, and loses its changed mark,
    // so a refill discards typing not yet taken.
    if (c->kind == ControlKind::EditList) {
        c->text = c->selection >= 0 ? c->items[size_t(c->selection)] : "";
        c->changed = false;
    }
}

// Absent controls are skipped here and in Check, which lets the rules and the fill run unchanged
// for every dialog.
void Enable(T_LAUNCHER_DIALOG *dialog, uint16_t id, bool enabled)
{
    if (T_LAUNCHER_CONTROL *c = FindLauncherControl(dialog, id)) {
        c->enabled = enabled;
    }
}

void Check(T_LAUNCHER_DIALOG *dialog, uint16_t id, bool checked)
{
    if (T_LAUNCHER_CONTROL *c = FindLauncherControl(dialog, id)) {
        c->checked = checked;
    }
}

std::vector<std::string> Items(T_LIST_SETTING *setting)
{
    std::vector<std::string> items;
    for (T_SETTING_ITEM *item = FirstSettingItem(setting); item; item = NextSettingItem(item)) {
        items.emplace_back(item->text);
    }
    return items;
}

// Null without hardware or when the stored index lies past the adapters found, as index 2 with two
// adapters, which can happen after the hardware changed. The pointer leads into the hardware's
// vector and is valid only while that is not altered.
const T_LAUNCHER_ADAPTER *SelectedAdapter(T_LAUNCHER_DIALOG *dialog)
{
    const uint32_t a = dialog->settings->adapter.index;
    return dialog->hardware && a < dialog->hardware->adapters.size() ? &dialog->hardware->adapters[a] : nullptr;
}

void FillUsers(T_LAUNCHER_DIALOG *dialog)
{
    T_LAUNCHER_SETTINGS *s = dialog->settings;
    // Copied into a string of its own, because the user list is emptied and rebuilt further down
    // while this text is still needed.
    const std::string selected = GetSelectedSettingItem(&s->user);
    std::vector<std::string> users = ListLauncherUsers(GetSelectedSettingItem(&s->systempath));
    int32_t selection = -1;
    for (size_t i = 0; i < users.size(); ++i) {
        if (StrEqualNoCase(users[i].c_str(), selected.c_str())) {
            selection = int32_t(i);
        }
    }
    // A user without a folder yet stays the chosen one.
    if (selection < 0 && !selected.empty()) {
        // Appended last, so its position is the new size less one: two folders plus the chosen
        // user give selection 2.
        users.push_back(selected);
        selection = int32_t(users.size() - 1);
    }
    ReplaceSettingItems(&s->user, users);
    // Set after the list is rebuilt, because the chosen user may have moved. Without a chosen user
    // the setting gets index 0, while the control shows no selection.
    s->user.index = selection >= 0 ? uint32_t(selection) : 0;
    SetItems(dialog, IDC_USER, users, selection);
}

}  // namespace

// An empty vector leaves an empty list, and a control shown from it has no selection.
void ReplaceSettingItems(T_LIST_SETTING *setting, const std::vector<std::string> &items)
{
    EmptySettingList(setting);
    for (const std::string &item : items) {
        AppendSettingItem(setting, item.c_str());
    }
}

// An index past the items selects nothing in the control, but the setting keeps its number.
void ShowListSetting(T_LAUNCHER_DIALOG *dialog, uint16_t id, T_LIST_SETTING *setting)
{
    SetItems(dialog, id, Items(setting), int32_t(setting->index));
}

// Offers every even level up to the given one after "None": level 4 gives None, x2 and x4, so list
// position 2 stands for x4. Levels 0 and 1 give only "None", and level 3 stops at x2.
void FillAntiAliasingList(T_LAUNCHER_DIALOG *dialog, uint32_t level)
{
    std::vector<std::string> items = { "None" };
    for (uint32_t n = 2; n <= level; n += 2) {
        char text[32];
        FormatShortString(text, "FSAA x%lu", static_cast<unsigned long>(n));
        items.emplace_back(text);
    }
    ReplaceSettingItems(&dialog->settings->antialiasing, items);
    ShowListSetting(dialog, IDC_ANTI_ALIASING, &dialog->settings->antialiasing);
}

// Keeps the adapter's modes of the given depth from 800 by 600 up. Without a selected adapter the
// list is empty and anti-aliasing offers only "None".
void FillResolutionList(T_LAUNCHER_DIALOG *dialog, uint32_t depth)
{
    T_LAUNCHER_SETTINGS *s = dialog->settings;
    std::vector<std::string> items;
    uint32_t level = 0;
    if (const T_LAUNCHER_ADAPTER *adapter = SelectedAdapter(dialog)) {
        for (const T_LAUNCHER_MODE &mode : adapter->modes) {
            if (!IsDepth(mode.format, depth) || mode.width < 800 || mode.height < 600) {
                continue;
            }
            // The stored index counts the listed modes, not the adapter's. The size before the
            // append is the position this mode will get: with 640x480, 800x600 and 1024x768 in the
            // right depth, the first is skipped, so index 1 is 1024x768. If no mode has that
            // position, the level stays 0.
            if (items.size() == s->resolution.index) {
                level = mode.multisample;
            }
            char text[32];
            FormatShortString(text, "%lux%lu", static_cast<unsigned long>(mode.width),
                              static_cast<unsigned long>(mode.height));
            items.emplace_back(text);
        }
    }
    ReplaceSettingItems(&s->resolution, items);
    ShowListSetting(dialog, IDC_RESOLUTION, &s->resolution);
    // Comes last because the level is known only after the modes have been walked.
    FillAntiAliasingList(dialog, level);
}

// Reads the settings, not the ticks, so the settings must be updated first. Only the enabled state
// changes: a disabled box keeps its tick and its bits.
void ApplyEnablingRules(T_LAUNCHER_DIALOG *dialog)
{
    const T_LAUNCHER_SETTINGS *s = dialog->settings;
    Enable(dialog, IDC_LOG_LEVEL, s->logmode.value != 0);
    Enable(dialog, IDC_MAP_FILE, (s->debugflags.value & 0x2) != 0);
    const bool memory = (s->memoryflags.value & 0x1) != 0;
    // All of these depend on the Exec memory bit, so clearing that one box disables the whole
    // group.
    for (uint16_t id : { IDC_MAIN_RAM, IDC_SOUND_RAM, IDC_DEBUG_RAM, IDC_SEMAPHORES, IDC_MEMORY_DEBUGGING,
                         IDC_CALL_STACK, IDC_MEMORY_COLOURING }) {
        Enable(dialog, id, memory);
    }
    // Only the developer dialog has the capture box; the player's controls stay enabled.
    const bool capture = FindLauncherControl(dialog, IDC_CAPTURE) && (s->debugflags.value & DEBUGF_CAPTURE) != 0;
    for (uint16_t id : { IDC_FULL_SCREEN, IDC_MULTI_TASK, IDC_ANTI_ALIASING }) {
        Enable(dialog, id, !capture);
    }
}

// The controls must already exist, since filling skips absent ones. It rebuilds the adapter,
// device, resolution and anti-aliasing lists in the settings as well as on the controls, so the
// settings must be loaded before.
void FillLauncherDialog(T_LAUNCHER_DIALOG *dialog)
{
    T_LAUNCHER_SETTINGS *s = dialog->settings;
    const bool developer = dialog->resource == IDD_DEVELOPER;
    if (developer) {
        ShowListSetting(dialog, IDC_SYSTEM_PATH, &s->systempath);
        ShowListSetting(dialog, IDC_MAIN_RAM, &s->mainram);
        ShowListSetting(dialog, IDC_SOUND_RAM, &s->soundram);
        ShowListSetting(dialog, IDC_DEBUG_RAM, &s->debugram);
        ShowListSetting(dialog, IDC_MAP_FILE, &s->mapfile);
        FillUsers(dialog);
        SetItems(dialog, IDC_LOG_MODE, Texts(kLogModes, std::size(kLogModes)), int32_t(s->logmode.value));
        SetItems(dialog, IDC_LOG_LEVEL, Texts(kLogLevels, std::size(kLogLevels)), int32_t(s->logdebuglevel.value));
    }
    std::vector<std::string> adapters, devices;
    if (dialog->hardware) {
        for (const T_LAUNCHER_ADAPTER &a : dialog->hardware->adapters) {
            if (adapters.size() < MAX_LISTED_ADAPTERS) {
                adapters.push_back(a.name);
            }
        }
    }
    // The devices belong to the chosen adapter only; without one the device list ends up empty.
    if (const T_LAUNCHER_ADAPTER *adapter = SelectedAdapter(dialog)) {
        devices = adapter->devices;
    }
    ReplaceSettingItems(&s->adapter, adapters);
    ReplaceSettingItems(&s->adapterdevice, devices);
    ShowListSetting(dialog, IDC_ADAPTER, &s->adapter);
    ShowListSetting(dialog, IDC_DEVICE_TYPE, &s->adapterdevice);
    FillResolutionList(dialog, s->renderdepth.value);
    ShowListSetting(dialog, IDC_SOUND_DEVICE, &s->sounddevices);
    ShowListSetting(dialog, IDC_SHADER_MODEL, &s->shadermodel);
    Check(dialog, IDC_DEPTH_16, s->renderdepth.value == 16);
    // Any stored depth but 16 ticks the 32 bit button, so exactly one of the pair is ticked.
    Check(dialog, IDC_DEPTH_32, s->renderdepth.value != 16);
    for (const BitControl &b : kBitControls) {
        Check(dialog, b.id, ((s->*b.number).value & b.shown) != 0);
    }
    // Runs after the lists and ticks are in place, so the dialog opens with its dependent controls
    // already enabled or disabled to match the settings.
    ApplyEnablingRules(dialog);
}

// The bits a check box stands for follow its tick; false for another control.
bool ApplyBitControl(T_LAUNCHER_DIALOG *dialog, uint16_t id)
{
    for (const BitControl &b : kBitControls) {
        if (b.id != id) {
            continue;
        }
        const T_LAUNCHER_CONTROL *c = FindLauncherControl(dialog, id);
        // A reference to the stored number, so the next assignment changes the setting directly
        // and leaves the bits of other boxes as they are.
        uint32_t &value = (dialog->settings->*b.number).value;
        // For memory debugging with 0x01 stored, ticking gives 0x65 and unticking gives 0x01
        // again. A control the dialog lacks counts as unticked and clears its bits.
        value = c && c->checked ? (value | b.bits) : (value & ~b.bits);
        return true;
    }
    return false;
}
