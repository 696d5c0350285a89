// The tool shell: the one shape every tool application follows, built in or delivered as a
// plug-in. A tool's open function takes the creation record and gives its main window (null
// when no new window was made); it installs its texts, returns early when an instance is
// open, opens or creates its tool set-up and checks the stored block, registers its
// commands, makes the main window, its own handler and the menus, lets the set-up restore
// the window and applies its settings. The close stores the settings, saves the set-up
// through the session and frees the texts. Each step is one call here; a tool drives them
// in the order its own Part gives, with its own differences in between.
// The plug-in build of a tool compiles the same sources with ZVX_PLUGIN_BUILD defined: its
// set-up is opened straight from the resource list (no session-folder file test).
// Sections: records and numbers, opening, the configuration block, commands, the window and
// its handler, menus, messages, closing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "application/application.h"
#include "application/drop.h"
#include "exec/handlers.h"
#include "exec/mtext.h"
#include "intuition/menu.h"
#include "intuition/window.h"

struct T_TEXTURE_BANK;

// ---- records and numbers ---------------------------------------------------------------------

constexpr uint32_t TOOL_WINDOW_FLAGS = 0x511FC;   // the standard tool window
constexpr uint32_t TOOL_TEXT_COUNT = 16;          // entries of a tool's text table
constexpr uint32_t TOOL_FIRST_TITLE = 0xE000;     // item code of a built-in tool's first menu title
constexpr uint32_t TOOL_ITEM_COLOUR = DROP_COLOUR;   // 0x8008 data: a T_RGBA
constexpr uint32_t TOOL_ITEM_FILE = DROP_FILE;       // 0x8008 data: a T_DROPPED_FILE

// The key codes of the application module's key-name table.
constexpr uint16_t TOOL_KEY_NONE = 0;
constexpr uint16_t TOOL_KEY_ESCAPE = 27;
constexpr uint16_t ToolKeyF(uint16_t n) { return uint16_t(0x10A + n - 1); }   // F1 to F12
constexpr uint16_t ToolKeyCtrl(char letter) { return uint16_t(0x119 + (letter - 'A')); }

// One row of a tool's command table.
struct T_TOOL_COMMAND {
    const char *group;             // SetAppCommandGroup before the row when it changes
    const char *name;
    const char *description;
    uint32_t itemcode;
    uint16_t key;                  // TOOL_KEY_, ToolKeyF, ToolKeyCtrl
    uint16_t flags;                // APPCMD_
};

// A tool's globals: from its open function to its close.
struct T_TOOL {
    const char *name;              // the application's
    const char *setupname;         // "App<Tool>"
    T_MTEXT texts;
    T_TOOL_SETUP *setup;
    APPLICATION_STATE *state;
    t_Window *window;
    T_TEXTURE_BANK *iconbank;      // the definition's bank, opened for the window; released at close
};

// ---- opening ------------------------------------------------------------------------------------

// The single-instance rule: true when a window of the application is open (it is then
// activated and the open function returns null).
bool ActivateOpenTool(const char *name);
// InitMText with `count` entries, then the script's "Common" section.
bool InstallToolTexts(T_TOOL *tool, const char *script, uint32_t count = TOOL_TEXT_COUNT);
const char *ToolText(T_TOOL *tool, uint32_t n);   // never null

// The set-up as a built-in tool opens it: the stored one of the session folder, else a new
// one with a cleared block of `size` bytes.
T_TOOL_SETUP *OpenBuiltinToolSetup(const char *name, uint32_t size);
// As a plug-in build opens it: straight from the application module's set-up list (the
// session folder's file, not looked for first), else created there.
T_TOOL_SETUP *OpenPluginToolSetup(const char *name, uint32_t size);
inline T_TOOL_SETUP *OpenToolSetupOf(const char *name, uint32_t size)
{
#ifdef ZVX_PLUGIN_BUILD
    return OpenPluginToolSetup(name, size);
#else
    return OpenBuiltinToolSetup(name, size);
#endif
}

// ---- the configuration block ------------------------------------------------------------------------

// The stored block begins {u16 0, u16 version} and has exactly `size` bytes.
bool ToolBlockValid(const T_TOOL_SETUP *setup, uint16_t version, uint32_t size);
// The block replaced by a cleared one of `size` bytes (the "other version" path: one log
// line at level 1 when a stored block, not a cleared new one, was there); null when memory
// is short.
void *FreshToolBlock(T_TOOL_SETUP *setup, uint32_t size, const char *tool);
// The two version words, little-endian.
void WriteToolBlockVersion(void *block, uint16_t version);

// ---- commands -----------------------------------------------------------------------------------------

void RegisterToolCommands(APPLICATION_STATE *state, const T_TOOL_COMMAND *table, size_t count);
template <size_t N>
void RegisterToolCommands(APPLICATION_STATE *state, const T_TOOL_COMMAND (&table)[N])
{
    RegisterToolCommands(state, table, N);
}

// ---- the window and its handler ---------------------------------------------------------------------------

// The main window on the current window manager: the record's placement, the application's
// name, the mask, icon 0 of the definition's icon bank (opened by name into the tool).
t_Window *CreateToolWindow(T_TOOL *tool, const T_CREATE_APPLICATION *record, uint32_t mask, t_WindowMessage message,
                           uint32_t flags = TOOL_WINDOW_FLAGS);
// The tool's handler on the window's handler list, stored in the window's user data.
t_Handler *NewToolHandler(t_Window *window, t_HandlerCommand command, t_HandlerRefresh refresh, const char *name,
                          int16_t pri, uint32_t size);
inline t_Handler *ToolHandlerOf(t_Window *window)
{
    return IsWindow(window) ? static_cast<t_Handler *>(window->appdata) : nullptr;
}
// The set-up learns the window (object 0) and replays the stored window commands (detach,
// move, size, maximise, priority). The tool reads its block before.
void RestoreToolWindow(T_TOOL *tool);

// ---- menus --------------------------------------------------------------------------------------------------

// Builds a window's menus in order: titles, command items (AddApplicationCmdMenu),
// sub-menus and separators.
struct T_TOOL_MENU {
    T_MENU_HANDLER *menus;
    APPLICATION_STATE *state;
    T_MENUOBJECTINIT init;
};

bool BeginToolMenu(T_TOOL_MENU *m, t_Window *window, APPLICATION_STATE *state);   // NewMenuHandler
t_Menu *ToolMenuTitle(T_TOOL_MENU *m, const char *text, uint32_t itemcode, char key);
void ToolSubMenu(T_TOOL_MENU *m, const char *text, uint32_t itemcode, char key);   // the next items go in it
void EndToolSubMenu(T_TOOL_MENU *m);                                                // back to the title
void ToolMenuCommand(T_TOOL_MENU *m, uint32_t itemcode);
void ToolMenuSeparator(T_TOOL_MENU *m);
// A context menu at (x, y) whose picks reach the window's message function.
void OpenToolContextMenu(t_Window *window, t_Menu *menu, int16_t x, int16_t y, const char *title);

// ---- messages -------------------------------------------------------------------------------------------------

// 0x8004: the command bound to the key, if any.
uint32_t RunToolKey(APPLICATION_STATE *state, void *keymessage);
// "About": a message box with the window's icon.
t_Window *ShowToolAbout(t_Window *window, const char *title, const char *body);

// ---- closing ------------------------------------------------------------------------------------------------------

// The set-up saved and released through the session, the window and the state removed, the
// icon bank released, the texts freed; the globals cleared.
void CloseTool(T_TOOL *tool);
// A window removed without the close (its handler deleted while the tool still names it):
// the set-up released unsaved, the bank and the texts freed, the globals cleared.
void ForgetTool(T_TOOL *tool);
