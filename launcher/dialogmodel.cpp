// The controls of each launcher dialog, the hardware they list, the user folders, and the
// message box seam.
#include "launcher/dialogmodel.h"

#include "exec/strings.h"
#include "limner/display.h"
#include "platform/files.h"

namespace {

// A null label means the row has no fixed text. For the OK button BuildLauncherDialog supplies it,
// as it differs between the dialogs.
struct ControlDef {
    uint16_t id;
    ControlKind kind;
    const char *label;
};

// Separate bits, so a row can combine them. The third does not place a control by itself; it only
// adds a condition to the other two.
constexpr uint8_t kPlayer = 1, kDeveloper = 2, kAntiAliasing = 4;

struct PlacedDef {
    ControlDef def;
    uint8_t dialogs;               // kPlayer, kDeveloper; kAntiAliasing: only where the list exists
};

// The controls are created in this order. Each id must occur once, because FindLauncherControl
// returns the first match and a second row would never be reached.
const PlacedDef kControls[] = {
    { { IDC_OK, ControlKind::Button, nullptr }, kPlayer | kDeveloper },
    { { IDC_CANCEL, ControlKind::Button, "Cancel" }, kDeveloper },
    { { IDC_LAUNCH, ControlKind::Button, "Launch" }, kPlayer | kDeveloper },
    { { IDC_CHECK_NOW, ControlKind::Button, "Check now" }, kPlayer },
    { { IDC_AUTO_UPDATE, ControlKind::Check, "Automaticaly check for updates" }, kPlayer },
    { { IDC_FULL_SCREEN, ControlKind::Check, "Full Screen" }, kPlayer | kDeveloper },
    { { IDC_VSYNC, ControlKind::Check, "Vertical Sync." }, kPlayer | kDeveloper },
    { { IDC_DEPTH_16, ControlKind::Radio, "16 Bits" }, kPlayer | kDeveloper },
    { { IDC_DEPTH_32, ControlKind::Radio, "32 Bits" }, kPlayer | kDeveloper },
    { { IDC_ADAPTER, ControlKind::List, nullptr }, kPlayer | kDeveloper },
    { { IDC_DEVICE_TYPE, ControlKind::List, nullptr }, kDeveloper },
    { { IDC_RESOLUTION, ControlKind::List, nullptr }, kPlayer | kDeveloper },
    { { IDC_ANTI_ALIASING, ControlKind::List, nullptr }, kPlayer | kDeveloper | kAntiAliasing },
    { { IDC_SHADER_MODEL, ControlKind::List, nullptr }, kPlayer | kDeveloper },
    { { IDC_SOUND_DEVICE, ControlKind::List, nullptr }, kPlayer | kDeveloper },
    { { IDC_SYSTEM_PATH, ControlKind::EditList, nullptr }, kDeveloper },
    { { IDC_MAP_FILE, ControlKind::EditList, nullptr }, kDeveloper },
    { { IDC_LOG_MODE, ControlKind::List, nullptr }, kDeveloper },
    { { IDC_LOG_LEVEL, ControlKind::List, nullptr }, kDeveloper },
    { { IDC_USER, ControlKind::EditList, nullptr }, kDeveloper },
    { { IDC_MAIN_RAM, ControlKind::EditList, nullptr }, kDeveloper },
    { { IDC_SOUND_RAM, ControlKind::EditList, nullptr }, kDeveloper },
    { { IDC_DEBUG_RAM, ControlKind::EditList, nullptr }, kDeveloper },
    { { IDC_EXEC_MEMORY, ControlKind::Check, "Use Exec memory management" }, kDeveloper },
    { { IDC_SEMAPHORES, ControlKind::Check, "Semaphores" }, kDeveloper },
    { { IDC_MEMORY_DEBUGGING, ControlKind::Check, "Memory Debugging" }, kDeveloper },
    { { IDC_CALL_STACK, ControlKind::Check, "Call Stack" }, kDeveloper },
    { { IDC_MEMORY_COLOURING, ControlKind::Check, "Memory Colouring" }, kDeveloper },
    { { IDC_TRAP_ALLOCATIONS, ControlKind::Check, "Trap llegal allocations" }, kDeveloper },
    { { IDC_SENTINELS, ControlKind::Check, "Allocation sentinels" }, kDeveloper },
    { { IDC_LOCK_SESSIONS, ControlKind::Check, "Lock sessions" }, kDeveloper },
    { { IDC_NO_LOGOS, ControlKind::Check, "Don't display logos" }, kDeveloper },
    { { IDC_DEBUG_VERSION, ControlKind::Check, "Run Debug version of Vantor" }, kDeveloper },
    { { IDC_MULTI_TASK, ControlKind::Check, "Multi task" }, kDeveloper },
    { { IDC_CAPTURE, ControlKind::Check, "Capture" }, kDeveloper },
};

struct ResourceDef {
    uint16_t resource;
    uint32_t lcid;                 // 0: not a configuration dialog
    bool antialiasing;
};

// Each configuration dialog belongs to one exact Windows locale id, 1036 being French (France).
// The last column decides whether rows marked kAntiAliasing are created for it; where it is false,
// the setting's list is still filled but has no control.
const ResourceDef kResources[] = {
    { IDD_DEVELOPER, 0, true },
    { IDD_CONFIG_ENGLISH, 1033, true },
    { IDD_CONFIG_FRENCH, 1036, true },
    { IDD_CONFIG_GERMAN, 1031, false },
    { IDD_CONFIG_RUSSIAN, 1049, false },
    { IDD_CONFIG_POLISH, 1045, false },
};

// Returns a pointer into the constant table, or null for an unknown resource, which
// BuildLauncherDialog turns into failure.
const ResourceDef *FindResource(uint16_t resource)
{
    for (const ResourceDef &r : kResources) {
        if (r.resource == resource) {
            return &r;
        }
    }
    return nullptr;
}

// Null means that the message box of dialogs.cpp is used.
t_LauncherMessageBox gMessageBox = nullptr;

}  // namespace

uint32_t ShowLauncherMessageBox(uintptr_t owner, const char *text, const char *title, uint32_t kind);   // dialogs.cpp

// Sets the resource, title and controls only; the settings and hardware are for the caller to
// provide. It must run before FillLauncherDialog, which can fill only controls that exist. An
// unknown resource returns false before anything in the dialog is touched.
bool BuildLauncherDialog(T_LAUNCHER_DIALOG *dialog, uint16_t resource)
{
    const ResourceDef *r = FindResource(resource);
    if (!r) {
        return false;
    }
    const bool developer = resource == IDD_DEVELOPER;
    dialog->resource = resource;
    dialog->title = developer ? "Zorvex Launcher" : "Zorvex Configuration";
    dialog->controls.clear();
    for (const PlacedDef &p : kControls) {
        // The first test drops rows of the other kind of dialog, the second drops the
        // anti-aliasing list where the resource has none. That row carries 1 + 2 + 4 = 7: the
        // German dialog passes the first test with bit 1 but fails the second, while the French
        // one keeps the row.
        if ((p.dialogs & (developer ? kDeveloper : kPlayer)) == 0 || ((p.dialogs & kAntiAliasing) && !r->antialiasing)) {
            continue;
        }
        // The remaining fields keep their defaults until FillLauncherDialog gives them items,
        // ticks and enabled states.
        T_LAUNCHER_CONTROL control{ p.def.id, p.def.kind, p.def.label };
        if (p.def.id == IDC_OK) {
            control.label = developer ? "Ok" : "Quit";
        }
        dialog->controls.push_back(control);
    }
    return true;
}

// Null when this dialog has no such control, which is normal as the dialogs differ. The pointer
// leads into the controls vector, so it must not be kept across BuildLauncherDialog, which clears
// and refills it.
T_LAUNCHER_CONTROL *FindLauncherControl(T_LAUNCHER_DIALOG *dialog, uint16_t id)
{
    for (T_LAUNCHER_CONTROL &c : dialog->controls) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// The whole id must match, not just the language: 1033 finds the English dialog, but 2057, British
// English, gives 0. The test for 0 keeps the developer row from matching a locale id of 0.
uint16_t ConfigDialogOfLocale(uint32_t lcid)
{
    for (const ResourceDef &r : kResources) {
        if (r.lcid != 0 && r.lcid == lcid) {
            return r.resource;
        }
    }
    return 0;
}

// Copies the display state into the dialog's own records, so it must run after the display's
// adaptors have been found. Earlier contents are dropped, and no adaptors leave an empty list.
void ReadLauncherHardware(T_LAUNCHER_HARDWARE *hardware)
{
    hardware->adapters.clear();
    for (uint32_t a = 0; a < MAX_LISTED_ADAPTERS && a < _PillState.adaptorcount; ++a) {
        const char *name = GetAdaptorName(a);
        if (!name) {
            // Stops instead of skipping, so that a position in the list stays equal to the
            // adaptor's number. The adapter setting is used as such a position.
            break;
        }
        const T_ADAPTOR &adaptor = _PillState.adaptors[a];
        T_LAUNCHER_ADAPTER listed{ name, {}, {} };
        for (uint32_t d = 0; d < adaptor.devicecount && d < MAX_ADAPTOR_DEVICES; ++d) {
            // A device without a name gets an empty text, as a string cannot be made from null,
            // and keeps its place so that later devices do not move up.
            listed.devices.emplace_back(adaptor.devices[d].name ? adaptor.devices[d].name : "");
        }
        // The modes come from the first device alone, so the resolutions do not depend on the
        // chosen device type. They are copied in every format here; FillResolutionList filters
        // them by depth and size.
        if (adaptor.devicecount > 0) {
            const T_ADAPTOR_DEVICE &device = adaptor.devices[0];
            for (uint32_t m = 0; m < device.modecount && m < MAX_DEVICE_MODES; ++m) {
                const T_DEVICE_MODE &mode = device.modes[m];
                listed.modes.push_back({ mode.width, mode.height, mode.format, mode.multisample });
            }
        }
        hardware->adapters.push_back(std::move(listed));
    }
}

// The path must not be null. With or without a closing backslash it gives the same folder: C:\Game
// leads to C:\Game\System\Users. An empty path gets no backslash in front, so the search stays
// relative to the current folder.
std::vector<std::string> ListLauncherUsers(const char *systempath)
{
    std::string folder = systempath;
    if (!folder.empty() && folder.back() != '\\') {
        folder += '\\';
    }
    folder += "System\\Users\\";
    std::vector<platform::FolderEntry> entries;
    std::vector<std::string> users;
    // A folder that cannot be listed gives no users rather than an error; FillUsers then still
    // offers the user already chosen.
    if (!platform::ListFolder(platform::HostPath(folder.c_str()), entries)) {
        return users;
    }
    for (const platform::FolderEntry &e : entries) {
        // Each user is a real folder, so files and links are passed over, as is the folder "root"
        // in any letter case.
        if (e.folder && !e.link && !StrEqualNoCase(e.name.c_str(), "root")) {
            users.push_back(e.name);
        }
    }
    return users;
}

// Replaces the message box for all dialogs at once, as the pointer is shared; null brings back the
// default one.
void SetLauncherMessageBox(t_LauncherMessageBox show)
{
    gMessageBox = show;
}

// The launcher's error messages pass through here, so a function that is set receives them in
// place of a window and its return value goes back to the caller unchanged.
uint32_t LauncherMessageBox(uintptr_t owner, const char *text, const char *title, uint32_t kind)
{
    return gMessageBox ? gMessageBox(owner, text, title, kind) : ShowLauncherMessageBox(owner, text, title, kind);
}
