// Application commands: a name, a description, a group, the item code the window's message
// function understands and a key. A key reaching an application window becomes a menu
// message (16) with the command's item code, so menus and keys share one path; menu items
// made from commands show the key's name. The "Customise keyboard" window changes keys.
// Sections: records, key names, commands, the customise keyboard window, the neighbours'.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/strings.h"

struct APPLICATION_STATE;
struct t_Window;
struct T_KEY_MSG;
struct T_MENU_HANDLER;
struct T_MENUOBJECTINIT;

// ---- records ----------------------------------------------------------------------------------

enum : uint16_t {
    APPCMD_LOCAL = 0x1,            // belongs to the window that receives the key
};

struct t_App_Command {
    t_Node node;                   // the command's name
    STRING name;
    STRING description;
    const char *group;             // not owned
    uint32_t itemcode;
    uint16_t key;                  // key code, 0 none
    uint16_t flags;                // APPCMD_
    t_List list;                   // nothing adds entries
};

constexpr uint32_t APP_MENU_MESSAGE = 16;

// ---- key names -----------------------------------------------------------------------------------

struct T_KEY_NAME {
    uint16_t code;
    const char *name;
};
constexpr uint32_t KEY_NAME_COUNT = 107;
extern const T_KEY_NAME KeyNames[KEY_NAME_COUNT];   // looked up in order, first match wins

// a to z fold to A to Z, then the table; null for a code without a name.
const char *GetKeyName(uint16_t code);

// ---- commands ---------------------------------------------------------------------------------------

void SetAppCommandGroup(APPLICATION_STATE *state, const char *group);   // kept, not copied
// An existing command of the name (case of a-z ignored) is returned unchanged.
t_App_Command *RegisterAppCommand(APPLICATION_STATE *state, const char *name, const char *description,
                                  uint32_t itemcode, uint16_t key, uint16_t flags);
t_App_Command *FindAppCommand(APPLICATION_STATE *state, uint32_t itemcode);
// The first command of the key: a local one with `window`, else one of the main window's.
// 1 when a command ran.
uint8_t ExecuteAppCommand(APPLICATION_STATE *state, t_Window *window, T_KEY_MSG *key);
// A menu item of the command with the item code, showing its key; nothing without one.
void AddApplicationCmdMenu(APPLICATION_STATE *state, T_MENU_HANDLER *menus, T_MENUOBJECTINIT *init,
                           uint32_t itemcode);
// Every menu item of the handler that shows a command takes its key's name as shortcut text.
void UpdateAppCommandShortcuts(APPLICATION_STATE *state, T_MENU_HANDLER *menus);

// ---- the customise keyboard window ------------------------------------------------------------------

constexpr const char *KEYBOARD_WINDOW_NAME = "Customise keyboard";

enum : uint32_t {
    KEYWIN_GROUPS = 1,
    KEYWIN_COMMANDS = 2,
    KEYWIN_ASSIGN = 3,
    KEYWIN_REMOVE = 4,
    KEYWIN_INFO = 5,
    KEYWIN_CURRENT = 6,
    KEYWIN_CAPTURE = 8,
};

// The window as a child of `owner`, unless the owner has a child of that name (then that one).
t_Window *OpenApplicationCmdEditWindow(t_Window *owner, APPLICATION_STATE *state);
// The groups of the commands in command order, each once (case of a-z ignored); the count.
uint32_t ListAppCommandGroups(APPLICATION_STATE *state, const char **groups, uint32_t maximum);
// What the group drop box and the command list box report: the commands of the group (its
// first one selected), or one command.
void SelectKeyboardGroup(t_Window *window, const char *group);
void SelectKeyboardCommand(t_Window *window, t_App_Command *command);
void AssignKeyboardKey(t_Window *window);   // "Assign": the captured key, the menus, the file
void RemoveKeyboardKey(t_Window *window);   // "Remove": no key; the file is not written

// What the window shows.
struct T_KEYBOARD_VIEW {
    const char *current;           // the selected command's key name, or "No current definition"
    const char *description;
    const char *captured;          // the captured key's name, empty for none
    const char *info;              // "Assigned to : ..." or "Not assigned"
    uint16_t capturedcode;
    t_App_Command *selected;
    const char *group;
};
bool GetKeyboardView(t_Window *window, T_KEYBOARD_VIEW *view);   // false for another window

// ---- the neighbours' services ---------------------------------------------------------------------------

// The key binding file's writer belongs to the session module, above this one, which
// installs it; without one an assignment only counts the write it asked for.
typedef void (*t_KeyBindingWriter)(APPLICATION_STATE *state);
void SetKeyBindingWriter(t_KeyBindingWriter writer);   // null: none
extern uint32_t _KeyBindingWrites;                     // writes asked for while none is installed
