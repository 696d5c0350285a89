// The least main window the pages need: "Layoutbench" with its "WinEditMain" handler, the
// tool bar of gadget kinds, the shared gadget context menu, the Edit menu's Undo and Redo,
// Save, and pages opened from files given or dropped.
#include <cstring>
#include <string>

#include "application/application.h"
#include "application/drop.h"
#include "exec/files.h"
#include "exec/strings.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/toolbar.h"
#include "intuition/window.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/layoutbench/private.h"
#include "session/session.h"

namespace {

constexpr uint32_t kMainFlags = 0x501FC;
constexpr uint32_t kMainMask = 0x4594;
constexpr int16_t kDefaultWidth = 560, kDefaultHeight = 400;

T_PAGE_TOOL_CONFIG config;

struct T_TOOL_ENTRY {
    const char *name;
    uint16_t icon;
    uint32_t itemcode;
};
constexpr T_TOOL_ENTRY kToolBar[PAGE_TOOLBAR_ENTRIES] = {
    {"Selector", 3, 0xF000},
    {"Checkbox", 0, 0xF001},
    {"Listbox", 2, 0xF002},
    {"Radio button", 4, 0xF003},
    {"Vertical Slider", 5, 0xF004},
    {"Horizontal Slider", 15, 0xF00D},
    {"Text", 6, 0xF005},
    {"String entry", 7, 0xF006},
    {"Tree", 9, 0xF007},
    {"Horizontal scrollbar", 10, 0xF008},
    {"Vertical scrollbar", 11, 0xF009},
    {"Group", 12, 0xF00A},
    {"Button", 13, 0xF00B},
    {"Dropbox", 14, 0xF00C},
};

struct T_COMMAND {
    const char *name, *description;
    uint32_t item;
    uint16_t key;
};
constexpr T_COMMAND kCommands[] = {
    {"Save", "Save the active document", LB_CMD_SAVE, KEYCODE_CTRL_A + ('S' - 'A')},
    {"Undo", "Undo the last operation", LB_CMD_UNDO, KEYCODE_CTRL_A + ('Z' - 'A')},
    {"Redo", "Redo the next undo operation", LB_CMD_REDO, KEYCODE_CTRL_A + ('Y' - 'A')},
};

struct T_MENU_ITEM {
    const char *text;
    uint32_t code;
    char key;
};
constexpr T_MENU_ITEM kGadgetMenu[] = {
    {"Cut", 0xE001, 'X'}, {"Copy", 0xE002, 'C'}, {"Paste", 0xE003, 'V'}, {nullptr, 0, 0},
    {"Size to contents", 0xE004, 'z'}, {"Align left edges", 0xE005, 'l'}, {"Align top edges", 0xE006, 't'},
    {"Apply same dimensions", 0xE007, 's'}, {nullptr, 0, 0}, {"Properties", 0xE00F, 'P'},
    {"Actions...", 0xF003, 'A'}, {"Choose Font...", 0xF004, 'F'}, {"Delete...", 0xF005, 'D'}, {nullptr, 0, 0},
    {"Window Properties", 0xF002, 'W'},
};

uintptr_t MainCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *lb = reinterpret_cast<T_LAYOUTBENCH *>(handler);
        if (lb->gadgetmenu.items.head != nullptr) {
            FreeMenuItem(&lb->gadgetmenu);
        }
    }
    return 0;
}

t_Menu *AddItem(T_MENU_HANDLER *menus, t_Menu *parent, const char *text, uint32_t code, char key)
{
    T_MENUOBJECTINIT init{};
    init.menu = parent;
    init.type = text == nullptr ? MENU_SEPARATOR : parent == nullptr ? MENU_TITLE : MENU_ITEM;
    init.itemcode = code;
    init.icon = NO_ICON;
    init.key = uint8_t(key);
    return static_cast<t_Menu *>(CreateObject(&menus->handler, const_cast<char *>(text != nullptr ? text : ""), &init));
}

T_PAGE_DOCUMENT *ActiveDocument(T_LAYOUTBENCH *lb)
{
    return lb != nullptr && IsWindow(lb->activepage) ? FindPageDocument(lb->activepage) : nullptr;
}

// The Edit menu, the gadget menu and the commands' state before a menu opens.
void UpdateMainMenus(T_LAYOUTBENCH *lb)
{
    T_PAGE_DOCUMENT *doc = ActiveDocument(lb);
    UpdateUndoMenuItems(lb->undoitem, lb->redoitem, doc);
    RefreshGadgetMenu(lb, doc);
}

bool RunCommand(T_LAYOUTBENCH *lb, uint32_t item)
{
    T_PAGE_DOCUMENT *doc = ActiveDocument(lb);
    switch (item) {
    case LB_CMD_UNDO:
        if (doc != nullptr) {
            PageUndo(doc->window);
        }
        return true;
    case LB_CMD_REDO:
        if (doc != nullptr) {
            PageRedo(doc->window);
        }
        return true;
    case LB_CMD_SAVE:
        // A page without its file waits for the Save as selector of the main window.
        if (doc != nullptr && doc->declarations != 0 && doc->path.text != nullptr && doc->path.text[0] != 0) {
            if (SavePage(doc->window, doc->path.text)) {
                MarkPageModified(doc, false);
            }
        }
        return true;
    default:
        return false;
    }
}

void OpenDropped(t_Window *main, const T_DROPPED_FILE *file)
{
    if (file == nullptr || file->folder == nullptr || file->name == nullptr) {
        return;
    }
    const std::string path = MakeFilename(file->folder, file->name);
    if (t_Window *page = OpenPageDocument(main, path.c_str())) {
        ActivatePage(page);
    }
}

}  // namespace

T_PAGE_TOOL_CONFIG *LayoutbenchConfig()
{
    return &config;
}

T_LAYOUTBENCH *FindLayoutbench(t_Window *main)
{
    if (!IsWindow(main)) {
        return nullptr;
    }
    t_Node *n = FindNode(main->handlers.head, LAYOUTBENCH_MAIN_HANDLER);
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_LAYOUTBENCH *>(n) : nullptr;
}

T_LAYOUTBENCH *AttachLayoutbench(t_Window *main, APPLICATION_STATE *state)
{
    if (!IsWindow(main)) {
        return nullptr;
    }
    if (FindMenuHandler(main) == nullptr && NewMenuHandler(main) == nullptr) {
        return nullptr;
    }
    T_MENU_HANDLER *menus = FindMenuHandler(main);
    auto *lb = reinterpret_cast<T_LAYOUTBENCH *>(NewHandler(&main->handlers, MainCommand, nullptr,
                                                            LAYOUTBENCH_MAIN_HANDLER, 0, sizeof(T_LAYOUTBENCH),
                                                            reinterpret_cast<uintptr_t>(main)));
    if (lb == nullptr) {
        return nullptr;
    }
    lb->window = main;
    lb->state = state;
    lb->config = &config;
    main->appdata = lb;
    T_MENUOBJECTINIT init{};
    init.icon = NO_ICON;
    if (state != nullptr) {
        for (const T_COMMAND &c : kCommands) {
            SetAppCommandGroup(state, "Edit");
            RegisterAppCommand(state, c.name, c.description, c.item, c.key, 0);
        }
        AddApplicationMenuTitle(menus, &init, "File", 0xF000, 'F');
        AddApplicationCmdMenus(state, menus, &init, {LB_CMD_SAVE});
        AddApplicationMenuTitle(menus, &init, "Edit", LB_MENU_EDIT, 'E');
        AddApplicationCmdMenus(state, menus, &init, {LB_CMD_UNDO, LB_CMD_REDO});
    } else {
        t_Menu *file = AddItem(menus, nullptr, "File", 0xF000, 'F');
        AddItem(menus, file, "Save", LB_CMD_SAVE, 0);
        t_Menu *edit = AddItem(menus, nullptr, "Edit", LB_MENU_EDIT, 'E');
        AddItem(menus, edit, "Undo", LB_CMD_UNDO, 0);
        AddItem(menus, edit, "Redo", LB_CMD_REDO, 0);
    }
    t_Menu *edit = nullptr;
    for (t_Node *n = menus->strip.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<t_Menu *>(n)->itemcode == LB_MENU_EDIT) {
            edit = reinterpret_cast<t_Menu *>(n);
        }
    }
    lb->undoitem = edit != nullptr ? FindMenuByItemCode(edit, LB_CMD_UNDO) : nullptr;
    lb->redoitem = edit != nullptr ? FindMenuByItemCode(edit, LB_CMD_REDO) : nullptr;
    InitContextMenu(&lb->gadgetmenu, "Multiple Modify");
    lb->gadgetmenu.itemcode = GADGET_MENU;
    for (const T_MENU_ITEM &item : kGadgetMenu) {
        AddItem(menus, &lb->gadgetmenu, item.text, item.code, item.key);
    }
    lb->toolbar = NewToolBar(main, LAYOUTBENCH_TOOLBAR);
    for (const T_TOOL_ENTRY &e : kToolBar) {
        AddToolBarIcon(lb->toolbar, e.name, e.icon, e.itemcode);
    }
    UpdateMainMenus(lb);
    return lb;
}

uint32_t MainWindowMsg(t_Window *main, uint32_t item, uint32_t message, void *data)
{
    T_LAYOUTBENCH *lb = FindLayoutbench(main);
    if (lb == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        CloseSessionApplication(main);
        return 1;
    case ACT_KEY:
        return lb->state != nullptr ? ExecuteAppCommand(lb->state, nullptr, static_cast<T_KEY_MSG *>(data)) : 0;
    case ACT_MENU_OPEN:
        UpdateMainMenus(lb);
        return 0;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_FILE) {
            OpenDropped(main, static_cast<const T_DROPPED_FILE *>(data));
            return 1;
        }
        return 0;
    case APP_MENU_MESSAGE:
        return RunCommand(lb, item) ? 1 : 0;
    default:
        return 0;
    }
}

t_Window *OpenLayoutbenchWindow(T_CREATE_APPLICATION *record)
{
    if (record == nullptr || CurrentWindowManager() == nullptr) {
        return nullptr;
    }
    if (t_Window *open = FindAppWindow(LAYOUTBENCH_NAME)) {
        ISetActiveWindow(open);
        return nullptr;
    }
    t_Window *main = OpenApplicationWindow(record, LAYOUTBENCH_NAME, kDefaultWidth, kDefaultHeight, kMainFlags,
                                           kMainMask, MainWindowMsg);
    if (main == nullptr) {
        return nullptr;
    }
    main->UserAreaColour = _IntBase.prefs.colours.SYSTEM_BACK;
    if (AttachLayoutbench(main, record->state) == nullptr) {
        RemoveWindow(main);
        return nullptr;
    }
    const char *file = record->file;
    if (file != nullptr && file[0] != 0 && file[0] != '"') {
        if (t_Window *page = OpenPageDocument(main, file)) {
            ActivatePage(page);
        }
    }
    return main;
}
