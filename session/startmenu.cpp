// The session's parts of the task bar's start menu: the "Applications" branch that mirrors
// the user's "StartMenu" folder, and the sessions sub-menu listing the recent sessions.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include "application/application.h"
#include "exec/exec.h"
#include "intuition/desktop.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/limner.h"
#include "session/session.h"
#include "session/startmenu.h"

namespace {

constexpr uint16_t kIconBankOpen = 460;   // shared, owned name, locked on add
// Item code given to each recent session entry; RebuildSessionMenu recognises its own earlier
// entries by it, so no other item in that sub-menu may carry the same code.
constexpr uint32_t kRecentSessionItem = 6;
constexpr uint32_t kMaxDepth = 32;        // folders deeper than this are walked flat
constexpr int16_t kStartedWidth = 640;    // pixels, an application started from the menu
constexpr int16_t kStartedHeight = 400;

// The walk's open sub-menus: the group's at the bottom, the folder being walked on top.
struct StartMenuStack {
    t_Menu *menus[kMaxDepth];
    // Number of menus in use: the top is menus[depth - 1], and 0 means that no walk has put its
    // group down yet.
    uint32_t depth;
    uint32_t overflow;                    // folders entered past the stack's room
};

StartMenuStack stack;

// A list ends in a node whose succ is null, so such a node is the end mark and not an entry.
// Search results go through the same test, which covers both null and the end mark.
bool IsEntry(const t_Node *n)
{
    return n != nullptr && n->succ != nullptr;
}

// Creating a sub-menu yields the address of its item list; stepping back by the offset of that
// member gives the t_Menu around it.
t_Menu *MenuOfItems(t_List *items)
{
    return items != nullptr ? reinterpret_cast<t_Menu *>(reinterpret_cast<char *>(items) - offsetof(t_Menu, items))
                            : nullptr;
}

// Looks up the session's settings for a start menu name. AddStartMenuEntry takes the group's
// priority from node.pri and a file's icon number from data.
T_NAME_NODE *StartMenuNode(const char *name)
{
    t_Node *n = FindNode(_SessionBase.startmenu.head, name);
    return IsEntry(n) ? reinterpret_cast<T_NAME_NODE *>(n) : nullptr;
}

// Without a parent the entry is created with a null parent list. The priority is written only
// after creation, so it does not move the new entry; a caller who wants it sorted must unlink and
// queue it again.
t_Menu *NewEntry(T_TASKBAR_HANDLER *bar, const char *name, uint16_t type, t_Menu *parent, uint16_t icon,
                 int16_t pri)
{
    T_TASKBAR_ENTRY entry{};
    entry.type = type;
    entry.icon = icon;
    entry.iconbank = _SessionBase.iconbank;
    entry.parent = parent != nullptr ? &parent->items : nullptr;
    void *made = CreateObject(&bar->handler, const_cast<char *>(name), &entry);
    t_Menu *menu = type == MENU_SUBMENU ? MenuOfItems(static_cast<t_List *>(made)) : static_cast<t_Menu *>(made);
    if (menu != nullptr) {
        menu->node.pri = pri;
    }
    return menu;
}

// "DirInfo": ICON names the icon bank of the folder's sub-menu.
void DirInfoCommand(uint32_t code, t_sList *params)
{
    auto *param = reinterpret_cast<T_SCRIPT_PARAM *>(params->head);
    // The command applies to the folder being walked, whose menu is on top of the stack; outside a
    // walk there is none and the command is ignored.
    t_Menu *menu = stack.depth > 0 ? stack.menus[stack.depth - 1] : nullptr;
    if (code != 1 || param == nullptr || param->text.text == nullptr || menu == nullptr) {
        return;
    }
    // The new bank is opened before the old one is given up, so a name that isn't found leaves the
    // menu's present bank in place.
    auto *bank = reinterpret_cast<T_TEXTURE_BANK *>(
        OpenResource(&_LimnerBase.display->banks, param->text.text, kIconBankOpen, 0));
    if (bank == nullptr) {
        myprintf(1, "StartMenu: icon bank %s not found", param->text.text);
        return;
    }
    // Only a bank marked MENUF_BANK_REF was opened for this menu. The session's bank, which
    // NewEntry sets without the flag, is shared by the other entries and must not be removed here.
    if ((menu->flags & MENUF_BANK_REF) != 0 && menu->iconbank != nullptr) {
        RemoveResource(&menu->iconbank->resource);
    }
    menu->iconbank = bank;
    menu->icon = 0;
    menu->flags |= MENUF_BANK_REF;
}

const T_SCRIPT_COMMAND kDirInfoTable[] = {
    {"ICON", 1, 1},
    {nullptr, 0, 0},
};

// Searches depth first and compares addresses only, so item itself is never read. The depth limit
// bounds the recursion.
bool HoldsItem(const t_Menu *menu, const t_Menu *item, uint32_t depth)
{
    for (t_Node *n = menu->items.head; IsEntry(n); n = n->succ) {
        const auto *sub = reinterpret_cast<const t_Menu *>(n);
        if (sub == item || (depth < kMaxDepth && HoldsItem(sub, item, depth + 1))) {
            return true;
        }
    }
    return false;
}

void WalkEntry(const char *name, uint8_t kind, void *data)
{
    AddStartMenuEntry(name, kind, static_cast<const char *>(data));
}

}  // namespace

T_TASKBAR_HANDLER *FindTaskBarHandler()
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    T_TASKBAR_HANDLER *bar = manager != nullptr && manager->taskbar != nullptr ? FindTaskBar(manager->taskbar) : nullptr;
    if (bar == nullptr) {
        myprintf(1, "FindTaskBarHandler: Warning,No Taskbar.");
    }
    return bar;
}

// A plain item may have the same name as the wanted sub-menu, so the search resumes behind each
// match until one is of type MENU_SUBMENU.
t_Menu *FindStartMenuItem(const char *name)
{
    T_TASKBAR_HANDLER *bar = FindTaskBarHandler();
    if (bar == nullptr || bar->startmenu == nullptr || name == nullptr) {
        return nullptr;
    }
    for (t_Node *n = FindNode(bar->startmenu->items.head, name); IsEntry(n); n = FindNode(n->succ, name)) {
        if (reinterpret_cast<t_Menu *>(n)->type == MENU_SUBMENU) {
            return reinterpret_cast<t_Menu *>(n);
        }
    }
    return nullptr;
}

void RemoveStartMenuApplications()
{
    if (t_Menu *applications = FindStartMenuItem(START_MENU_GROUP)) {
        DeleteMenuItem(applications);
    }
}

void ScanUserStartMenu(const char *user)
{
    stack.depth = 0;
    stack.overflow = 0;
    const char *folder = MakeUserStartMenuPath(user);
    if (folder == nullptr || !DirectoryExists(folder)) {
        return;
    }
    char path[512];
    std::snprintf(path, sizeof(path), "%s", folder);
    // The walk moves the current folder as it goes: whoever called expects theirs back.
    char current[512] = "";
    // If the current folder couldn't be read there is nothing to go back to, and the restore below
    // is skipped.
    const bool kept = GetCurrentPath(current, sizeof(current)) != 0;
    ApplyFuncToDirectory(path, "*.*", WalkEntry, DIRF_RECURSE | DIRF_FULLPATH, const_cast<char *>(START_MENU_GROUP));
    if (kept) {
        SetCurrentPath(current);
    }
    // Forget the menus of this walk: their pointers would dangle once the branch is deleted.
    stack.depth = 0;
}

// Handles one step of the walk: 0 is a file, 1 enters a folder, 2 leaves it. Entering "Games"
// raises the depth from 1 to 2, the file "Chess.x" then becomes the item "Chess" in that sub-menu,
// and leaving brings the depth back to 1.
void AddStartMenuEntry(const char *name, uint32_t event, const char *group)
{
    T_TASKBAR_HANDLER *bar = FindTaskBarHandler();
    if (bar == nullptr || bar->startmenu == nullptr || name == nullptr || group == nullptr) {
        return;
    }
    // The group is made on the first step that needs it, so a walk that reports nothing adds no
    // branch.
    t_Menu *root = FindStartMenuItem(group);
    if (root == nullptr) {
        const T_NAME_NODE *order = StartMenuNode(group);
        root = NewEntry(bar, group, MENU_SUBMENU, nullptr, NO_ICON, order != nullptr ? order->node.pri : 1);
        if (root == nullptr) {
            return;
        }
        // Placed among the start menu's entries by its priority.
        SubNode(&root->node);
        AddQueue(&bar->startmenu->items, &root->node);
    }
    if (stack.depth == 0) {
        stack.menus[stack.depth++] = root;
    }
    t_Menu *parent = stack.menus[stack.depth - 1];
    switch (event) {
    case 0: {
        // Files come with their whole path, so that "DirInfo" is read from its own folder.
        const char *slash = std::strrchr(name, '\\');
        char item[128];
        std::snprintf(item, sizeof(item), "%s", slash != nullptr ? slash + 1 : name);
        // Cuts at the first dot: "Paint.v2.x" becomes "Paint", and a name that starts with a dot
        // becomes empty and is skipped below.
        if (char *dot = std::strchr(item, '.')) {
            *dot = 0;
        }
        if (std::strcmp(item, "DirInfo") == 0) {
            if (t_Script *script = OpenScript(name, 0, nullptr, 0)) {
                ReadScript(script, nullptr, kDirInfoTable, DirInfoCommand, 1);
                CloseScript(script);
            }
            return;
        }
        if (item[0] == 0) {
            return;
        }
        const T_NAME_NODE *node = StartMenuNode(item);
        // The data pointer holds the icon number itself, not an address.
        const uint16_t icon = node != nullptr ? uint16_t(reinterpret_cast<uintptr_t>(node->data)) : NO_ICON;
        NewEntry(bar, item, MENU_ITEM, parent, icon, 0);
        return;
    }
    case 1: {
        t_Menu *sub = NewEntry(bar, name, MENU_SUBMENU, parent, NO_ICON, 0);
        if (sub != nullptr && stack.depth < kMaxDepth) {
            stack.menus[stack.depth++] = sub;
        } else {
            // Also counted when the sub-menu couldn't be made, so that the matching leave step
            // stays balanced. Entries of such a folder land in the menu still on top.
            stack.overflow++;
        }
        return;
    }
    case 2:
        // Unstacked folders are the innermost ones, so they are left first. The depth never drops
        // below 1 here, which keeps the group at the bottom.
        if (stack.overflow > 0) {
            stack.overflow--;
        } else if (stack.depth > 1) {
            stack.depth--;
        }
        return;
    default:
        return;
    }
}

// Deletes the recent entries and inserts them afresh, so repeated calls don't pile up duplicates.
void RebuildSessionMenu()
{
    T_TASKBAR_HANDLER *bar = FindTaskBarHandler();
    if (bar == nullptr || bar->startmenu == nullptr) {
        return;
    }
    t_Menu *menu = FindMenuByItemCode(bar->startmenu, TASKBAR_SESSION_MENU);
    if (menu == nullptr) {
        return;
    }
    menu->iconbank = _SessionBase.iconbank;
    // Pairs of item code and icon number in the session's bank: item 1 gets icon 7.
    const struct { uint32_t code; uint16_t icon; } icons[] = {{1, 7}, {3, 8}, {4, 4}};
    for (const auto &i : icons) {
        if (t_Menu *item = FindMenuByItemCode(menu, i.code)) {
            item->iconbank = _SessionBase.iconbank;
            item->icon = i.icon;
        }
    }
    for (t_Node *n = menu->items.head; IsEntry(n);) {
        // Read before the deletion, since the node may be gone afterwards.
        t_Node *next = n->succ;
        if (reinterpret_cast<t_Menu *>(n)->itemcode == kRecentSessionItem) {
            DeleteMenuItem(reinterpret_cast<t_Menu *>(n));
        }
        n = next;
    }
    // The recent sessions go between the two separators below "New Session...".
    t_Menu *before = nullptr;
    uint32_t separators = 0;
    for (t_Node *n = menu->items.head; IsEntry(n) && before == nullptr; n = n->succ) {
        // The counter rises only on separators; with fewer than two of them, before stays null.
        if (reinterpret_cast<t_Menu *>(n)->type == MENU_SEPARATOR && ++separators == 2) {
            before = reinterpret_cast<t_Menu *>(n);
        }
    }
    const char *current = _SessionBase.currentname;
    for (t_Node *n = _SessionBase.recentsessions.head; IsEntry(n); n = n->succ) {
        if (n->name == nullptr) {
            continue;
        }
        T_TASKBAR_ENTRY entry{};
        entry.itemcode = kRecentSessionItem;
        entry.type = MENU_ITEM;
        entry.icon = NO_ICON;
        entry.parent = &menu->items;
        entry.before = before;
        entry.flags = MENUF_INSERT;
        if (current != nullptr && std::strcmp(current, n->name) == 0) {
            entry.flags |= MENUF_BOLD;
        }
        CreateObject(&bar->handler, n->name, &entry);
    }
    ReDetachMenu(reinterpret_cast<t_Window *>(bar->handler.data), menu);
}

// Does its own task bar lookup, without the warning FindTaskBarHandler logs when there is no bar.
bool IsStartMenuApplication(const t_Menu *item)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    T_TASKBAR_HANDLER *bar = manager != nullptr && manager->taskbar != nullptr ? FindTaskBar(manager->taskbar) : nullptr;
    if (item == nullptr || bar == nullptr || bar->startmenu == nullptr) {
        return false;
    }
    for (t_Node *n = FindNode(bar->startmenu->items.head, START_MENU_GROUP); IsEntry(n);
         n = FindNode(n->succ, START_MENU_GROUP)) {
        const auto *group = reinterpret_cast<const t_Menu *>(n);
        if (group->type == MENU_SUBMENU && HoldsItem(group, item, 0)) {
            return true;
        }
    }
    return false;
}

t_Window *StartMenuApplication(const t_Menu *item, int16_t x, int16_t y)
{
    if (item == nullptr || item->type != MENU_ITEM || item->text.text == nullptr) {
        return nullptr;
    }
    // At the pointer, moved in as far as the desktop's work area needs to show it whole.
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager != nullptr && IsWindow(manager->taskbar)) {
        int16_t ax = 0, ay = 0, aw = 0, ah = 0;
        GetDesktopWorkArea(manager->taskbar, &ax, &ay, &aw, &ah);
        // With a work area from 0 to 1024, x = 900 becomes 1024 - 640 = 384. In an area narrower
        // than the window the outer max wins, so the left edge stays visible and the right one is
        // cut off.
        x = std::max<int16_t>(ax, std::min<int16_t>(x, int16_t(ax + aw - kStartedWidth)));
        y = std::max<int16_t>(ay, std::min<int16_t>(y, int16_t(ay + ah - kStartedHeight)));
    }
    // A pick is an ordinary start (kind 0): kind 1 asks for the desktop.
    T_CREATE_APPLICATION record{};
    record.startkind = 0;
    record.flags = 1;
    record.x = x;
    record.y = y;
    record.width = kStartedWidth;
    record.height = kStartedHeight;
    return LoadApplication(item->text.text, &record);
}
