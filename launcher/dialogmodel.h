// The launcher dialogs' logic: one model of a dialog's controls keyed by their control ids,
// filled from the settings and the display hardware, changed by commands sent by control id
// and notification, and applying each change to the settings in place. The window that
// draws a dialog (dialogs.h) and the tests drive the same model through LauncherDialogProc.
// Sections: ids and messages, records, the model, the procedure, driving a control.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/settings.h"

// ---- ids and messages -----------------------------------------------------------------

enum : uint16_t {
    IDD_DEVELOPER = 129,           // "Zorvex Launcher"
    IDD_CONFIG_ENGLISH = 131,      // "Zorvex Configuration"
    IDD_CONFIG_FRENCH = 133,
    IDD_CONFIG_GERMAN = 134,       // no anti-aliasing list
    IDD_CONFIG_RUSSIAN = 136,      // no anti-aliasing list
    IDD_CONFIG_POLISH = 137,       // no anti-aliasing list
};

enum : uint16_t {
    IDC_OK = 1,                    // "Ok" / "Quit": saves, result 0
    IDC_CANCEL = 2,                // "Cancel", Escape and the close gadget: result 0, nothing saved
    IDC_EXEC_MEMORY = 1000,
    IDC_MAIN_RAM = 1002,
    IDC_SOUND_RAM = 1003,
    IDC_DEBUG_RAM = 1004,
    IDC_TRAP_ALLOCATIONS = 1005,   // changes nothing
    IDC_SEMAPHORES = 1006,
    IDC_MEMORY_DEBUGGING = 1007,
    IDC_CALL_STACK = 1008,
    IDC_MEMORY_COLOURING = 1009,
    IDC_SENTINELS = 1010,          // changes nothing
    IDC_LOCK_SESSIONS = 1011,      // changes nothing
    IDC_SYSTEM_PATH = 1012,
    IDC_SOUND_DEVICE = 1013,
    IDC_LOG_MODE = 1014,
    IDC_NO_LOGOS = 1015,
    IDC_LOG_LEVEL = 1016,
    IDC_MAP_FILE = 1017,
    IDC_RESOLUTION = 1019,
    IDC_DEBUG_VERSION = 1020,
    IDC_VSYNC = 1023,
    IDC_FULL_SCREEN = 1024,
    IDC_SHADER_MODEL = 1025,
    IDC_MULTI_TASK = 1027,
    IDC_CAPTURE = 1028,
    IDC_ADAPTER = 1029,
    IDC_DEVICE_TYPE = 1030,
    IDC_ANTI_ALIASING = 1031,
    IDC_DEPTH_16 = 1038,
    IDC_DEPTH_32 = 1039,
    IDC_USER = 1040,
    IDC_LAUNCH = 1057,             // saves, result 1
    IDC_CHECK_NOW = 1058,
    IDC_AUTO_UPDATE = 1059,
};

constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_COMMAND = 0x0111;
// Notifications, the high word of a command's wParam.
constexpr uint16_t BN_CLICKED = 0;
constexpr uint16_t CBN_SELCHANGE = 1;
constexpr uint16_t CBN_KILLFOCUS = 4;
constexpr uint16_t CBN_EDITCHANGE = 5;

constexpr uintptr_t MakeCommand(uint16_t id, uint16_t notification)
{
    return uintptr_t(id) | uintptr_t(notification) << 16;
}

constexpr uint32_t MAX_LISTED_ADAPTERS = 50;
constexpr uint32_t EDIT_TEXT_MAX = 255;   // characters taken from an editable list

// ---- records ----------------------------------------------------------------------------

// One display mode as the dialog lists it.
struct T_LAUNCHER_MODE {
    uint32_t width, height;        // pixels
    uint32_t format;               // back-buffer format: 21, 22 (32 bits), 23, 24, 25 (16 bits)
    uint32_t multisample;          // highest multisample level, 0 none
};

struct T_LAUNCHER_ADAPTER {
    std::string name;
    std::vector<std::string> devices;   // device type names
    std::vector<T_LAUNCHER_MODE> modes; // in the adapter's mode order
};

struct T_LAUNCHER_HARDWARE {
    std::vector<T_LAUNCHER_ADAPTER> adapters;
};

enum class ControlKind : uint8_t { Button, Check, Radio, List, EditList };

struct T_LAUNCHER_CONTROL {
    uint16_t id;
    ControlKind kind;
    const char *label;             // buttons and check boxes; null for lists
    bool enabled = true;
    bool checked = false;
    std::vector<std::string> items;
    int32_t selection = -1;        // -1: none
    std::string text;              // an editable list's edit text
    bool changed = false;          // typed into since it was last taken
};

struct T_LAUNCHER_DIALOG {
    T_LAUNCHER_SETTINGS *settings;
    const T_LAUNCHER_HARDWARE *hardware;
    uint16_t resource;             // IDD_
    const char *title;
    std::vector<T_LAUNCHER_CONTROL> controls;
    bool ended = false;
    uint32_t result = 0;           // 1: start the program
    uintptr_t owner = 0;           // what message boxes and the update check are owned by
};

// Shows a message box; the dialogs' window gives the windowing module's, tests their own.
// kind: MB_ values; the answer is IDYES, IDNO or IDOK.
enum : uint32_t {
    MB_OK = 0x0,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONINFORMATION = 0x40,
};
constexpr uint32_t IDOK = 1;
constexpr uint32_t IDYES = 6;
constexpr uint32_t IDNO = 7;
typedef uint32_t (*t_LauncherMessageBox)(uintptr_t owner, const char *text, const char *title, uint32_t kind);
void SetLauncherMessageBox(t_LauncherMessageBox show);   // null: the windowing module's
uint32_t LauncherMessageBox(uintptr_t owner, const char *text, const char *title, uint32_t kind);

// ---- the model ------------------------------------------------------------------------------

// The controls of a dialog resource, unfilled; false for an unknown resource.
bool BuildLauncherDialog(T_LAUNCHER_DIALOG *dialog, uint16_t resource);
T_LAUNCHER_CONTROL *FindLauncherControl(T_LAUNCHER_DIALOG *dialog, uint16_t id);   // null when absent
// The resource of a locale id's configuration dialog; 0 for a language without one.
uint16_t ConfigDialogOfLocale(uint32_t lcid);
// The dialog's hardware read from the rendering layer's adapters.
void ReadLauncherHardware(T_LAUNCHER_HARDWARE *hardware);
// The sub-folders of "System\Users\" below the system path, except "root", in folder order.
std::vector<std::string> ListLauncherUsers(const char *systempath);

// ---- the procedure ------------------------------------------------------------------------------

// WM_INITDIALOG fills the dialog and gives 1; WM_COMMAND runs the control's rule (wParam:
// the id and the notification) and gives its result; anything else 0. dialog is the model.
uintptr_t LauncherDialogProc(uintptr_t dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);

// ---- driving a control (what the window does for a click, a choice or typing) ----------------------

// A button is pressed, a check box toggled, a radio button chosen; then its command.
void ClickLauncherControl(T_LAUNCHER_DIALOG *dialog, uint16_t id);
void SelectLauncherItem(T_LAUNCHER_DIALOG *dialog, uint16_t id, int32_t item);
void TypeLauncherText(T_LAUNCHER_DIALOG *dialog, uint16_t id, const char *text);
void LeaveLauncherControl(T_LAUNCHER_DIALOG *dialog, uint16_t id);   // the focus moves away
