// The task bar: its window and record, the start menu and the entries its owner adds, the
// view types and views, hiding and showing, and the handler's commands.
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/mtext.h"
#include "gadget/gadget.h"
#include "intuition/desktop.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/taskbarinternal.h"
#include "intuition/window.h"
#include "limner/font.h"

namespace {

constexpr uint32_t kBarFlags = WF_IN_FRONT | WF_BORDER;
constexpr uint32_t kBarMask = IDCMP_KEY | IDCMP_MENU_OPEN | IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL |
                              IDCMP_REQUESTER_PREVIEW;
// Clears bits 9 to 11 of the requested docking and keeps the rest: 0x0E01 becomes 0x0001.
constexpr uint16_t kKeptDocking = 0xF1FF;   // the menu, auto-hide and retracted bits start clear
constexpr uint16_t kSideWidth = 120;
constexpr uint16_t kLeftWidth = 96;
constexpr uint16_t kBorderSize = 1;

// One row of the start menu's table: text n of "StartMenu", or a literal.
struct StartEntry {
    uint16_t type;
    uint32_t code;
    char key;
    int text;                      // -1: the literal
    const char *literal;
};

// Both marks are negative because text numbers start at 0, the start title's own text.
enum : int { kLiteral = -1, kNoText = -2 };

// The rows are created in this order, so it is the order of the menu. A submenu row has to stand
// directly before the first row meant for it.
const StartEntry kStartMenu[] = {
    {MENU_TITLE, TASKBAR_START_TITLE, 0, 0, nullptr},
    {MENU_SEPARATOR, 0, 0, kNoText, nullptr},
    {MENU_SUBMENU, TASKBAR_SESSION_MENU, 'S', 1, nullptr},
    {MENU_ITEM, 1, 'N', kLiteral, "New Session..."},
    {MENU_SEPARATOR, 0, 0, kNoText, nullptr},
    {MENU_SEPARATOR, 0, 0, kNoText, nullptr},
    {MENU_ITEM, 4, 'L', 5, nullptr},   // not the 'E' of Exit, which the letter pick would never reach
    {MENU_SEPARATOR, 0, 0, kNoText, nullptr},
    {MENU_ITEM, 3, 'E', 4, nullptr},
    {MENU_TITLE, TASKBAR_CONTROLS_TITLE, 0, kLiteral, "Window Controls"},
    {MENU_ITEM, 16, 'C', 6, nullptr},
    {MENU_ITEM, 17, 'H', 7, nullptr},
    {MENU_ITEM, 18, 'V', 8, nullptr},
    {MENU_SEPARATOR, 0, 0, kNoText, nullptr},
    {MENU_ITEM, 20, 'M', 9, nullptr},
    {MENU_SEPARATOR, 0, 0, kNoText, nullptr},
    {MENU_ITEM, 22, 'n', 12, nullptr},   // the letter the text shows; the pick ignores case
    {MENU_TITLE, TASKBAR_VIEWS_TITLE, 0, kLiteral, "Window Controls"},
    {MENU_ITEM, 23, 'D', 11, nullptr},
    {MENU_SEPARATOR, 0, 0, kNoText, nullptr},
};

// Never returns null: a separator and a text that can't be found both give an empty string, which
// the creation call can take as a name.
const char *EntryText(const StartEntry &e)
{
    if (e.text == kLiteral) {
        return e.literal;
    }
    if (e.text == kNoText) {
        return "";
    }
    const char *text = GetFieldInMText(&StartMenuTexts, uint32_t(e.text));
    return text != nullptr ? text : "";
}

void BuildStartMenu(T_TASKBAR_HANDLER *bar)
{
    t_Window *window = BarWindow(bar);
    t_Handler *menus = NewMenuHandler(window);
    if (menus == nullptr) {
        return;
    }
    // The strip is hidden before the first title is made.
    HideMenuStrip(window);
    T_MENUOBJECTINIT rec{};
    rec.flags = MENUF_NO_DRAG;
    rec.icon = NO_ICON;
    // One init record serves every row. Type, code and key are set anew each time, while flags,
    // icon and parent carry over from row to row.
    for (const StartEntry &e : kStartMenu) {
        rec.type = e.type;
        rec.itemcode = e.code;
        rec.key = uint8_t(e.key);
        void *made = CreateObject(menus, const_cast<char *>(EntryText(e)), &rec);
        if (e.type == MENU_SUBMENU) {
            // For a submenu the creation gives back the list its items go in, not a t_Menu. New
            // Session, the next row, is placed there through rec.parent.
            rec.parent = static_cast<t_List *>(made);
        } else if (e.code == TASKBAR_START_TITLE) {
            // The two titles are kept because entries are added under them later. If a creation
            // fails the pointer is null, and the later additions test for that.
            bar->startmenu = static_cast<t_Menu *>(made);
        } else if (e.code == TASKBAR_VIEWS_TITLE && e.type == MENU_TITLE) {
            bar->viewsmenu = static_cast<t_Menu *>(made);
        }
    }
}

// Command 2: a start-menu entry through the bar window's menu handler.
uintptr_t AddStartMenuEntry(T_TASKBAR_HANDLER *bar, const T_TASKBAR_ENTRY *entry, char *text)
{
    t_Window *window = BarWindow(bar);
    if (entry == nullptr || window->menus == nullptr) {
        return 0;
    }
    T_MENUOBJECTINIT rec{};
    rec.itemcode = entry->itemcode;
    rec.iconbank = entry->iconbank;
    rec.before = entry->before;
    rec.flags = entry->flags;
    rec.type = entry->type;
    rec.icon = entry->icon;
    rec.key = entry->key;
    rec.parent = entry->parent;
    // An entry without a parent of its own goes into the start menu, if that menu was made.
    if (rec.parent == nullptr && bar->startmenu != nullptr) {
        rec.parent = &bar->startmenu->items;
    }
    if (entry->type == MENU_SUBMENU && entry->itemcode != TASKBAR_KEPT_SUBMENU) {
        // A submenu gets the next free number in place of the caller's code, so that submenus
        // added by different callers do not share one. TASKBAR_KEPT_SUBMENU keeps its code. The
        // number is used up even when the creation then fails.
        rec.itemcode = bar->nextitem++;
    }
    return reinterpret_cast<uintptr_t>(CreateObject(&window->menus->handler, text, &rec));
}

// Runs on the handler's HCMD_DELETE. The lists are emptied and the pointers kept beside them
// cleared, so nothing in the record refers to a freed entry.
void DeleteBar(T_TASKBAR_HANDLER *bar)
{
    EmptyList(&bar->windows, sizeof(T_TASKBAR_WINDOW));
    EmptyList(&bar->viewtypes, sizeof(T_TASKBAR_VIEWTYPE));
    EmptyList(&bar->views, sizeof(T_TASKBAR_VIEW));
    bar->activebutton = nullptr;
    bar->viewunder = nullptr;
    t_Window *window = BarWindow(bar);
    // The window's data is cleared just when it is still this record; from then on FindTaskBar
    // returns null for the window.
    if (window != nullptr && window->appdata == bar) {
        window->appdata = nullptr;
    }
}

T_TASKBAR_HANDLER *CurrentTaskBar()
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    return m != nullptr ? FindTaskBar(m->taskbar) : nullptr;
}

// The bar's own user size and contents are brought up to date before the desktop is laid out
// around it. Callers change the docking bits first, so that the new state is what gets laid out.
void RelayoutAround(T_TASKBAR_HANDLER *bar)
{
    t_Window *window = BarWindow(bar);
    RecalcUserSize(window);
    ReconstructWindow(window, nullptr);
    RelayoutDesktop();
}

}  // namespace

// ---- the window and the record -------------------------------------------------------------

bool GetTaskBarRect(uint16_t docking, uint16_t s, T_RPOS *out)
{
    // The result is x, y, w, h. With limits 0, 0, 800, 600 and a thickness of 24, the bottom bar
    // is 0, 576, 800, 24. A left bar takes its fixed width of 96 whatever s is. For a docking
    // value that matches no side, out is left untouched and the result is false.
    const int16_t minx = int16_t(ScreenMinX), miny = int16_t(ScreenMinY);
    const int16_t maxx = int16_t(ScreenMaxX), maxy = int16_t(ScreenMaxY);
    switch (docking & TBDOCK_SIDES) {
    case TBDOCK_LEFT:
        *out = {minx, miny, int16_t(kLeftWidth), maxy};
        return true;
    case TBDOCK_RIGHT:
        *out = {int16_t(maxx - s), miny, int16_t(s), maxy};
        return true;
    case TBDOCK_TOP:
        *out = {minx, miny, maxx, int16_t(s)};
        return true;
    case TBDOCK_BOTTOM:
        *out = {minx, int16_t(maxy - s), maxx, int16_t(s)};
        return true;
    default:
        return false;
    }
}

t_Window *NewTaskBar(t_Handler *manager, t_WindowMessage message, uint32_t docking, uint32_t)
{
    if (manager == nullptr) {
        return nullptr;
    }
    // The bar is 8 pixels thicker than the gadget font is high: a font of 16 gives 24.
    const uint16_t thickness = uint16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + 8);
    // Zeroed first because GetTaskBarRect writes nothing when the docking names no side; the
    // window is then asked for with an empty rectangle.
    T_RPOS r = {};
    GetTaskBarRect(uint16_t(docking), thickness, &r);
    T_WINDOWOBJINIT init{};
    init.x = r.x, init.y = r.y, init.w = r.w, init.h = r.h;
    init.flags = kBarFlags;
    init.idcmp = kBarMask;
    // The window's messages go to the task bar's own function. The caller's function is kept in
    // the record as bar->message.
    init.message = TaskBarMessage;
    auto *window = static_cast<t_Window *>(CreateObject(manager, const_cast<char *>("TaskBar"), &init));
    if (window == nullptr) {
        myprintf(0, "NewTaskBar: Could not create the task bar window");
        return nullptr;
    }
    // The manager knows the window before the record exists. FindTaskBar stays null in between,
    // because the window's appdata is not yet set.
    reinterpret_cast<T_WINDOW_MANAGER *>(manager)->taskbar = window;
    window->bordersize = kBorderSize;
    NewGadgetHandler(window);
    auto *bar = reinterpret_cast<T_TASKBAR_HANDLER *>(NewHandler(&window->handlers, TaskBarCommand, TaskBarRefresh,
                                                                 "TaskBar", 0, sizeof(T_TASKBAR_HANDLER),
                                                                 reinterpret_cast<uintptr_t>(window)));
    if (bar == nullptr) {
        myprintf(0, "NewTaskBar: Could not create the task bar record");
        // A bar window is of no use without its record, so the window goes too and the caller gets
        // null.
        RemoveWindow(window);
        return nullptr;
    }
    bar->message = message;
    bar->thickness = thickness;
    bar->docking = uint16_t(docking & kKeptDocking);
    // First number handed to a submenu by AddStartMenuEntry, which counts up from here.
    bar->nextitem = TASKBAR_FIRST_SUBMENU;
    bar->sidewidth = kSideWidth;
    // The quick and the views areas each start at a quarter of the right screen limit: 800 gives
    // 200.
    bar->quickwidth = uint16_t(ScreenMaxX / 4);
    bar->viewswidth = uint16_t(ScreenMaxX / 4);
    // Points at the manager's live window list, not a copy, so windows opened later are seen
    // through it.
    bar->windowlist = &reinterpret_cast<T_WINDOW_MANAGER *>(manager)->windows;
    InitList(&bar->windows, "Taskbar windows", nullptr, 0);
    InitList(&bar->viewtypes, "View types", nullptr, 0);
    InitList(&bar->views, "Views", nullptr, 0);
    // From here on FindTaskBar accepts the window, so the three lists have to be initialised above
    // this line.
    window->appdata = bar;
    BuildStartMenu(bar);
    RecalcUserSize(window);
    return window;
}

T_TASKBAR_HANDLER *FindTaskBar(t_Window *taskbar)
{
    if (!IsWindow(taskbar) || taskbar->appdata == nullptr) {
        return nullptr;
    }
    t_Node *n = FindNode(taskbar->handlers.head, "TaskBar");
    // The data pointer is compared with the handler found by name before it is used as a record.
    // Another kind of window, whose appdata is something else, therefore gives null and its data
    // is never read as a task bar.
    return IsRealNode(n) && n == taskbar->appdata ? static_cast<T_TASKBAR_HANDLER *>(taskbar->appdata) : nullptr;
}

// What block points at depends on the command: for HCMD_INIT a real block with the entry in
// argument and the text in name, for the mouse and hover commands a T_MOUSE_MSG. The sender has to
// match the two.
uintptr_t TaskBarCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    auto *bar = reinterpret_cast<T_TASKBAR_HANDLER *>(handler);
    switch (command) {
    case HCMD_DELETE:
        DeleteBar(bar);
        return 0;
    case HCMD_INIT:
        return AddStartMenuEntry(bar, reinterpret_cast<const T_TASKBAR_ENTRY *>(block->argument),
                                 reinterpret_cast<char *>(block->name));
    case ICMD_MOUSE:
        return TaskBarMouse(bar, reinterpret_cast<const T_MOUSE_MSG *>(block));
    case ICMD_LOOSE_CONTEXT:
        DropTaskBarTrack(bar);
        return 0;
    case ICMD_RECONSTRUCT:
        ReconstructTaskBar(bar);
        return 0;
    case ICMD_HOVER:
        TaskBarHover(bar, reinterpret_cast<const T_MOUSE_MSG *>(block));
        return 0;
    default:
        return 0;
    }
}

// ---- hiding and showing ----------------------------------------------------------------------

void HideTaskBar()
{
    // Without a window manager or a task bar the call does nothing.
    if (T_TASKBAR_HANDLER *bar = CurrentTaskBar()) {
        bar->docking |= TBDOCK_HIDDEN;
        RelayoutAround(bar);
    }
}

void ShowTaskBar()
{
    if (T_TASKBAR_HANDLER *bar = CurrentTaskBar()) {
        bar->docking &= uint16_t(~TBDOCK_HIDDEN);
        bar->screenh = -1;
        RelayoutAround(bar);
    }
}

// ---- view types and views ----------------------------------------------------------------------

T_TASKBAR_VIEW *NewTaskBarView(t_Window *taskbar)
{
    T_TASKBAR_HANDLER *bar = FindTaskBar(taskbar);
    if (bar == nullptr) {
        return nullptr;
    }
    auto *view = reinterpret_cast<T_TASKBAR_VIEW *>(NewTail(&bar->views, sizeof(T_TASKBAR_VIEW),
                                                            const_cast<char *>("View")));
    if (view != nullptr) {
        // Asked for just when a view was really added.
        MarkWindowRebuild();
    }
    return view;
}

T_TASKBAR_VIEWTYPE *SetTaskBarViewType(T_TASKBAR_HANDLER *bar, T_TASKBAR_VIEW *view, uint32_t n)
{
    // n counts from 0, so with three types 0 to 2 are accepted. The test keeps StepListEntries
    // inside the list, and a refused n leaves the view unchanged.
    if (bar == nullptr || view == nullptr || n >= CountListEntries(&bar->viewtypes)) {
        return nullptr;
    }
    auto *type = reinterpret_cast<T_TASKBAR_VIEWTYPE *>(StepListEntries(&bar->viewtypes, n));
    view->draw = type->draw;
    // The view shares the type's name pointer and has no copy, so the name must stay valid for as
    // long as the view uses it.
    view->typename_ = type->node.name;
    view->typeindex = n;
    return type;
}

T_TASKBAR_VIEWTYPE *AddTaskBarViewType(t_Window *taskbar, t_TaskBarViewDraw draw, char *name)
{
    T_TASKBAR_HANDLER *bar = FindTaskBar(taskbar);
    if (bar == nullptr) {
        return nullptr;
    }
    // Counted before the new entry is added, so n is that entry's own index: with two types
    // present the new one is 2, the number SetTaskBarViewType takes.
    const uint32_t n = CountListEntries(&bar->viewtypes);
    auto *type = reinterpret_cast<T_TASKBAR_VIEWTYPE *>(NewTail(&bar->viewtypes, sizeof(T_TASKBAR_VIEWTYPE), name));
    if (type == nullptr) {
        return nullptr;
    }
    type->draw = draw;
    // The menu item is an extra: without a menu handler or a views menu, or when the item can't be
    // made, the type is still added and returned.
    if (taskbar->menus != nullptr && bar->viewsmenu != nullptr) {
        T_MENUOBJECTINIT rec{};
        rec.type = MENU_ITEM;
        // All view types share this item code and radio value, so the code alone does not tell
        // which was picked; the index stored in the item's block does.
        rec.itemcode = TASKBAR_VIEW_TYPE_ITEM;
        rec.radio = TASKBAR_VIEW_TYPE_ITEM;
        rec.icon = NO_ICON;
        rec.parent = &bar->viewsmenu->items;
        if (auto *item = static_cast<t_Menu *>(CreateObject(&taskbar->menus->handler, name, &rec))) {
            // The item's own block word carries the type's index; nothing is owned.
            item->block = reinterpret_cast<void *>(uintptr_t(n));
            item->blocksize = 0;
        }
    }
    return type;
}
