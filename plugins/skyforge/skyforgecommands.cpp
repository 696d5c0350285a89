// The tool's commands: the table registered under the application state, and what each
// item code does in the main window.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "application/appcommands.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "intuition/menu.h"
#include "intuition/msgbox.h"
#include "vision/scene.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/skyforge/skyforgelight.h"
#include "plugins/skyforge/skyforgematerial.h"
#include "plugins/skyforge/skyforgewindows.h"

namespace {

// Unmodified keys in the table are plain character values below 0x100, so adding this base keeps
// the Ctrl combinations in a range of their own.
constexpr uint16_t kCtrl = 0x118;   // Ctrl+A is 0x119: Ctrl plus the letter's place
// The letter must be an upper-case A to Z, because its place is counted from 'A'. For example, 'O'
// is the 15th letter, so Ctrl('O') is 0x118 + 15 = 0x127.
constexpr uint16_t Ctrl(char letter) { return uint16_t(kCtrl + (letter - 'A' + 1)); }

}  // namespace

// Each row gives the group, name, description, item code, key and flags that
// RegisterWorldToolCommands passes on. The item codes are what BuildWorldToolMenus lists and
// RunWorldToolCommand tests, so a code changed here must change there too. A key alone does not
// identify a command: 'L' stands on both the Light window and the Left View, and only the second
// carries APPCMD_LOCAL. A count larger than the number of rows would leave zeroed rows with null
// names, which registration would still walk through.
const T_WORLD_TOOL_COMMAND WorldToolCommands[WORLD_TOOL_COMMAND_COUNT] = {
    {"File", "Reset", "Reset the tool", WTC_RESET, 0, 0},
    {"File", "Open", "Open a scene", WTC_OPEN, Ctrl('O'), 0},
    {"File", "ReOpen", "ReOpen", WTC_REOPEN, 0, 0},
    {"File", "Save", "Save", WTC_SAVE, 0, 0},
    {"File", "Save As", "Save As", WTC_SAVE_AS, 0, 0},
    {"File", "Preferences", "Tool preferences", 0x405, Ctrl('P'), 0},
    {"File", "Summary Infos", "Summary informations", 0x406, Ctrl('I'), 0},
    {"File", "Exit", "Exit the program", WTC_EXIT, 0, 0},
    {"Edit", "Select All", "Select all objects", 0x500, Ctrl('A'), 0},
    {"Edit", "Select None", "Select no objects", 0x501, Ctrl('N'), 0},
    {"Edit", "Select Invert", "Select invert", 0x502, Ctrl('S'), 0},
    {"Edit", "Properties", "Open properties window", 0x503, 0, 0},
    {"Edit", "Create Grid", "Create Grid", WTC_CREATE_GRID, 0, 0},
    {"Tools", "Keyboard", "Customise keyboard", WTC_KEYBOARD, Ctrl('K'), 0},
    {"Actions", "Materials", "Edit material", 0x200, Ctrl('M'), 0},
    {"Actions", "Fit selection", "Fit selection", 0x201, Ctrl('F'), 0},
    {"Actions", "Fit Viewport", "Fit Viewport", 0x202, 0, 0},
    {"Actions", "Fit sel all", "Fit selection in all Viewport", 0x203, 0, 0},
    {"Actions", "Fit all", "Fit all Viewports", 0x204, 0, 0},
    {"Actions", "Maximize", "Maximize current Viewport", 0x205, 0, 0},
    {"Actions", "Selection window", "Selection window", 0x206, 0, 0},
    {"Actions", "Light window", "Light window", 0x207, 'L', 0},
    {"Actions", "Axis", "Toggle Axis display", WTC_AXIS, 'A', 0},
    {"Actions", "Normals", "Toggle Normals display", WTC_NORMALS, 'N', 0},
    {"Actions", "WireFrame", "Toggle WireFrame display", WTC_WIREFRAME, 'W', 0},
    {"Actions", "Open Env", "Open Environment window", 0x211, 0, 0},
    {"Actions", "Open Smooth", "Open Smooth Groups window", 0x212, 0, 0},
    {"Actions", "Open Pos", "Open Position window", 0x213, 0, 0},
    {"Actions", "Drop obj", "Drop object on ground", WTC_DROP_OBJECTS, Ctrl('D'), 0},
    {"Actions", "Left View", "Left View", 0x215, 'L', APPCMD_LOCAL},
    {"Actions", "Right View", "Right View", 0x216, Ctrl('R'), APPCMD_LOCAL},
    {"Actions", "Top View", "Top View", 0x217, 'T', APPCMD_LOCAL},
    {"Actions", "Bottom View", "Bottom View", 0x218, 'B', APPCMD_LOCAL},
    {"Actions", "Front View", "Front View", 0x219, 'F', APPCMD_LOCAL},
    {"Actions", "Pers View", "Pers View", 0x220, 0, APPCMD_LOCAL},
    {"Actions", "View Options", "View Options", 0x221, 0, APPCMD_LOCAL},
    {"Actions", "Cameras", "Cameras", 0x222, 'C', APPCMD_LOCAL},
    {"Actions", "ResetSim", "ResetSim", 0x224, 'S', APPCMD_LOCAL},
    {"Modes", "Rotate", "Rotate", 0x100, 'R', 0},
    {"Modes", "Move", "Move", 0x101, 'M', 0},
    {"Modes", "Zoom", "Zoom", 0x102, 'Z', 0},
    {"Modes", "Zoom All", "Zoom All", 0x103, 0, 0},
    {"Modes", "Field", "Field", 0x104, 0, 0},
    {"Modes", "Select Object", "Select Object", 0x105, 'O', 0},
    {"Modes", "Select Triangle", "Select Triangle", 0x106, 'T', 0},
    {"Modes", "Select Point", "Select Point", 0x107, 'P', 0},
};

// Returns false before any title is added when the window gets no menu handler. The code lists
// repeat item codes from WorldToolCommands and carry no captions of their own.
bool BuildWorldToolMenus(T_WORLD_TOOL *tool)
{
    if (NewMenuHandler(tool->window) == nullptr) {
        return false;
    }
    T_MENU_HANDLER *menus = FindMenuHandler(tool->window);
    if (menus == nullptr) {
        return false;
    }
    T_MENUOBJECTINIT init{};
    init.icon = NO_ICON;
    // The File title is the only one kept, because UpdateWorldRecentFiles needs it later to
    // refresh the recent entries inside that menu.
    tool->filemenu = AddApplicationMenuTitle(menus, &init, "File", 0xE000, 'F');
    // The recent worlds are rebuilt at the menu's end (after Exit) at the first display.
    AddApplicationCmdMenus(tool->state, menus, &init,
                           {WTC_RESET, WTC_OPEN, WTC_REOPEN, WTC_SAVE, WTC_SAVE_AS, 0, 0x405, 0x406, 0, WTC_EXIT});
    AddApplicationMenuTitle(menus, &init, "Edit", 0xFF01, 'E');
    AddApplicationCmdMenus(tool->state, menus, &init, {0x500, 0x501, 0x502, 0, 0x503, 0, WTC_CREATE_GRID});
    AddApplicationMenuTitle(menus, &init, "Tools", 0xFF02, 'T');
    AddApplicationCmdMenus(tool->state, menus, &init, {WTC_KEYBOARD});
    AddApplicationMenuTitle(menus, &init, "Help", 0xFF03, 'H');
    return true;
}

// Works on the title stored by BuildWorldToolMenus, so the menus must have been built first. The
// type is the one OpenWorld passes to AddRecentFile, and the two have to agree for opened worlds
// to be listed here.
void UpdateWorldRecentFiles(T_WORLD_TOOL *tool)
{
    RefreshRecentFilesMenu(tool->window, tool->filemenu, tool->state, WORLD_RECENT_TYPE, WORLD_RECENT_ITEM);
}

void RegisterWorldToolCommands(APPLICATION_STATE *state)
{
    if (state == nullptr) {
        return;
    }
    for (const T_WORLD_TOOL_COMMAND &c : WorldToolCommands) {
        // The group is set on the state rather than passed with the command, so it has to be set
        // before the registration of each row. Doing this for every row lets the table's groups
        // stand in any order.
        SetAppCommandGroup(state, c.group);
        RegisterAppCommand(state, c.name, c.description, c.itemcode, c.key, c.flags);
    }
}

// Accepts a name by its extension alone, in any letter case, without looking at the disk. Thus
// "C:\Maps\town.3ds" passes, while a null name or one without a dot does not.
bool IsWorldFile(const char *name)
{
    const char *dot = name != nullptr ? std::strrchr(name, '.') : nullptr;
    // The last dot may belong to a folder. In "C:\maps.3ds\town" the text from the dot on is
    // ".3ds\town", and the backslash in it shows that the file itself has no extension.
    if (dot == nullptr || std::strchr(dot, '\\') != nullptr) {
        return false;
    }
    std::string extension = dot + 1;
    for (char &c : extension) {
        // toupper is defined only for EOF and values that fit an unsigned char, so a negative char
        // from an accented path must be converted first.
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return extension == "3DS";
}

// Replaces the current world by the one at path; a null or empty path leaves everything as it was.
// The preview and the old world are closed and the selection emptied before the new scene is
// loaded, and the windows are told last, when world, name and view are all in place.
void OpenWorld(T_WORLD_TOOL *tool, const char *path)
{
    if (path == nullptr || path[0] == 0) {
        return;
    }
    const std::string file = path;   // may be the tool's own world name
    ClosePreviewWorld(tool);
    CloseWorld(tool);
    EmptyList(&tool->active, sizeof(T_VP_SELECTED));
    if (tool->state != nullptr) {
        AddRecentFile(tool->state, file.c_str(), WORLD_RECENT_TYPE);
        UpdateWorldRecentFiles(tool);
    }
    SetWorldName(tool, file.c_str());
    LoadWorldScene(tool, file.c_str());
    ResetWorldView(tool);
    BroadcastWorldChange(tool);
}

// Keeps a path in the configuration, from where SaveWorld and the ReOpen command take it. A null
// path clears the name. A path that does not fit also clears it, since a cut path would name a
// different file.
void SetWorldName(T_WORLD_TOOL *tool, const char *path)
{
    const size_t n = path != nullptr ? std::strlen(path) : 0;
    // Equality is refused too, because the ending NUL needs a byte of its own.
    if (n >= sizeof(tool->config.worldname)) {
        myprintf(1, "Skyforge: the path of the world is too long to keep: %s", path);
        tool->config.worldname[0] = 0;
        return;
    }
    // The copy of n + 1 bytes takes the NUL along; for a null path that NUL is all that is copied.
    std::memcpy(tool->config.worldname, path != nullptr ? path : "", n + 1);
}

// Reaches the windows in the current manager's list, not just this tool's, and does nothing when
// there is no manager.
void BroadcastSceneChange()
{
    if (T_WINDOW_MANAGER *manager = CurrentWindowManager()) {
        SendMessageToWindowList(&manager->windows, 0, ACT_EXTERNAL_REBUILD, nullptr);
    }
}

void BroadcastWorldChange(T_WORLD_TOOL *tool)
{
    // The tool's own children get the internal rebuild message first; the manager's windows then
    // get the external one. Without a live tool window only the second step is done.
    if (IsWindow(tool->window)) {
        SendMessageToWindowList(&tool->window->children, 0, ACT_INTERNAL_REBUILD, nullptr);
    }
    BroadcastSceneChange();
}

// Returns true only when the file was written. False therefore also covers the case where there is
// no world and the case where the selector was opened to ask for a name, so it does not by itself
// mean that an error occurred.
bool SaveWorld(T_WORLD_TOOL *tool)
{
    if (tool->world == nullptr) {
        return false;
    }
    const char *name = tool->config.worldname;
    // "Grid" and other worlds without a folder would land in the current directory: they
    // are saved as a new file.
    if (std::strchr(name, '\\') == nullptr || !IsWorldFile(name)) {
        OpenWorldSelector(tool, WORLD_SELECTOR_SAVE);
        return false;
    }
    // A nonzero result means success here, the reverse of the usual error code.
    if (SaveResourceAsSafe(&tool->world->resource.resource, name) != 0) {
        return true;
    }
    // The fixed wording takes 32 characters with its line break, so the 64 extra bytes leave room
    // for a name of full length and the NUL.
    char text[WORLD_TOOL_PATH + 64];
    std::snprintf(text, sizeof(text), "The world could not be saved to\n%s", name);
    if (tool->window != nullptr) {
        NewMsgBox(tool->window, SKYFORGE_NAME, text, 0, 0, nullptr);
    }
    return false;
}

// Both the button and the configuration bit are inverted rather than set, so they stay in step
// only if they agreed beforehand. Code that changes one of them alone would leave the button
// showing the opposite of the display.
void ToggleDisplayFlag(T_WORLD_TOOL *tool, t_gadget *gadget, uint32_t itemcode, uint32_t bit)
{
    // A caller without a gadget, such as one acting on a key or a menu entry, still needs the
    // button to follow, so it is looked up by its item code. If none is found, the flag is toggled
    // all the same.
    if (gadget == nullptr && tool->window != nullptr) {
        gadget = FindGadgetByItemCode(tool->window, itemcode);
    }
    if (gadget != nullptr) {
        gadget->flags ^= GADGET_FLAGS_PRESSED;
    }
    tool->config.flags ^= bit;
    RefreshAllViewports(tool);
}

// Returns true when the code was taken, whatever the outcome of the action, and false when the
// caller must look elsewhere. The range tests and RunSelectCommand come before the switch, so a
// code they accept never reaches a case below. The gadget is used only by the display toggles and
// may be null.
bool RunWorldToolCommand(T_WORLD_TOOL *tool, uint32_t code, t_gadget *gadget)
{
    if ((code >= 0x100 && code <= 0x109) || code == 0x110) {
        // The item code itself is stored as the mode, so a renumbered mode command would also
        // change the meaning of stored configurations.
        tool->config.navigationmode = uint16_t(code);
        // Selecting the matching button here keeps the group right when the mode was not chosen by
        // clicking it. A mode without a button leaves the group as it is.
        for (uint32_t i = 0; i < tool->modes.count; ++i) {
            if (tool->modes.gadgets[i]->itemcode == code) {
                SetGadgetGroupCurrent(&tool->modes, tool->modes.gadgets[i]);
            }
        }
        return true;
    }
    if (code >= 0xF500 && code <= 0xF503) {
        tool->config.axisconstraint = uint16_t(code);
        for (uint32_t i = 0; i < tool->axes.count; ++i) {
            if (tool->axes.gadgets[i]->itemcode == code) {
                SetGadgetGroupCurrent(&tool->axes, tool->axes.gadgets[i]);
            }
        }
        return true;
    }
    if (RunSelectCommand(tool, code)) {
        return true;
    }
    if (code >= 0x201 && code <= 0x205) {
        return RunFitCommand(tool, code);
    }
    if (code == 0x206) {
        OpenSelectObjects(tool);
        return true;
    }
    // While the selector holds a world aside, nothing else changes the world.
    const bool changesworld = code == WTC_RESET || code == WTC_REOPEN || code == WTC_SAVE || code == WTC_CREATE_GRID;
    // The command is reported as taken although nothing was done, so that no other handler tries
    // it. Open and Save As are not held back and go on to OpenWorldSelector.
    if (changesworld && WorldSelectorOpen(tool)) {
        return true;
    }
    switch (code) {
    case WTC_RESET:
        CloseWorld(tool);
        EmptyList(&tool->active, sizeof(T_VP_SELECTED));
        // With the name cleared, a later SaveWorld finds no folder in it and asks for a file
        // instead of writing over the one just closed.
        tool->config.worldname[0] = 0;
        tool->subtitle[0] = 0;
        ResetWorldView(tool);
        BroadcastWorldChange(tool);
        return true;
    case WTC_OPEN:
        OpenWorldSelector(tool, WORLD_SELECTOR_OPEN);
        return true;
    case WTC_SAVE_AS:
        OpenWorldSelector(tool, WORLD_SELECTOR_SAVE);
        return true;
    case WTC_REOPEN:
        if (tool->world != nullptr) {
            // A copy is taken before CloseWorld so that the load does not depend on what closing
            // does to the configuration. Unlike Reset and OpenWorld, this path does not call
            // ResetWorldView.
            const std::string file = tool->config.worldname;
            CloseWorld(tool);
            EmptyList(&tool->active, sizeof(T_VP_SELECTED));
            LoadWorldScene(tool, file.c_str());
            RefreshAllViewports(tool);
            BroadcastWorldChange(tool);
        }
        return true;
    case WTC_SAVE:
        SaveWorld(tool);
        return true;
    case WTC_CREATE_GRID:
        EmptyList(&tool->active, sizeof(T_VP_SELECTED));
        CreateGridWorld(tool);
        // The curve takes its points from the first child of the new world, so this must follow
        // CreateGridWorld. SetupBezierCurve ignores the call if a curve has already been made, so
        // a second grid keeps the first one's curve.
        if (tool->world != nullptr) {
            SetupBezierCurve(tool, reinterpret_cast<t_object *>(tool->world->root.resource.children.head));
        }
        RefreshAllViewports(tool);
        BroadcastWorldChange(tool);
        return true;
    case WTC_EXIT:
        CloseWorldTool(tool);
        return true;
    case WTC_AXIS:
        ToggleDisplayFlag(tool, gadget, code, WTF_AXIS);
        return true;
    case WTC_NORMALS:
        ToggleDisplayFlag(tool, gadget, code, WTF_NORMALS);
        return true;
    case WTC_WIREFRAME:
        ToggleDisplayFlag(tool, gadget, code, WTF_WIREFRAME);
        return true;
    case WTC_DROP_OBJECTS:
        ToggleDisplayFlag(tool, gadget, code, WTF_DROP_OBJECTS);
        return true;
    case WTC_KEYBOARD:
        OpenApplicationCmdEditWindow(tool->window, tool->state);
        return true;
    case 0x207:
        OpenLightingWindow(tool);
        return true;
    case 0x211:
        OpenEnvironmentWindow(tool);
        return true;
    case WTC_MATERIALS:
        OpenMaterialEditor(tool);
        return true;
    case 0x405:
        OpenPreferencesWindow(tool);
        return true;
    case 0x212:
        OpenSmoothGroups(tool);
        return true;
    case 0x406:
        OpenSummaryWindow(tool);
        return true;
    case 0x213:
        OpenPositionWindow(tool);
        return true;
    case 0x224:
        OpenSimWindow(tool);
        return true;
    case 0x503:
        OpenObjectProperties(tool, tool->object);
        return true;
    default:
        // The sub-windows' commands come with their windows.
        return false;
    }
}
