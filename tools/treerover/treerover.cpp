// The Treerover application: its open and close, the tree's rebuild and the display pass,
// the window's messages, its commands and menus, and its registration (or, in the plug-in
// build, its export).
#include "tools/treerover/treerover.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "application/application.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "gadget/gadget.h"
#include "gadget/tree.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "limner/clip.h"
#include "limner/font.h"
#include "object/dynamics.h"
#include "tools/toolshell/toolshell.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/treerover/visionwalker.h"
#include "vision/scene.h"

#ifdef ZVX_PLUGIN_BUILD
#include <dlfcn.h>
#endif

namespace {

// Runs a single inspector window with a tree of system lists on the left, a divider, and the
// current entry's walker drawing to the right. Opening reads the stored settings, registers
// commands, builds window, menus and gadgets, and then leaves the tree's building to the next
// display pass. Messages and commands change the settings, the current owner or status flags;
// TreeroverRefresh acts on those flags, rebuilds the tree when asked, and calls the walker. The
// tool record, the config and the window's T_TREEROVER handler record are the shared state.
// Closing must save path and settings before the tree, indexes and config are released.
constexpr const char *kName = "Treerover";
constexpr const char *kSetup = "AppTreerover";
constexpr const char *kHandlerName = "Walker";
constexpr int16_t kHandlerPriority = -10;
constexpr uint32_t kTexts = 4;
constexpr uint16_t kDeleteKey = 0x109;
constexpr uint32_t kMemoryChecks = 0x7C;         // exec memory flag bits 2 to 6
constexpr int16_t kDividerGap = 4;
constexpr uint16_t kDividerWidth = 6;
constexpr int16_t kInfoAfterDrag = 12, kInfoAfterLayout = 24;
constexpr uint16_t kBorder = 4;
constexpr uint32_t kOpaque = 0xFF000000u, kSeeThrough = 0x7F000000u;
#ifdef ZVX_PLUGIN_BUILD
constexpr const char *kHandlerListName = "Main Handler List";
#else
constexpr const char *kHandlerListName = "Display Handler List";
#endif

// One record for one window: tool.window tells the helpers below which window is the inspector's,
// and it is set to null first when an open is abandoned.
T_TOOL tool{kName, kSetup};
// Held from the open to the close, and the added walkers from the first: loading builds nothing.
T_TREEROVER_CONFIG *config = nullptr;
// Both hooks stay null until a game sets them. Without a world hook the game world is null and its
// flags read as 0; without a pause hook a pause goes to the dynamics system.
cDynWorld *(*gameworldhook)() = nullptr;
void (*gamepausehook)(int pause) = nullptr;
std::vector<T_TREEROVER_WALKER> *extrawalkers = nullptr;
uint32_t lastcommand = 0;          // item code of the last command run
t_List objectmenus;                // the object menu's handler
T_MENU_HANDLER *objecthandler = nullptr;

// Set-ups in the open's order; installers in the rebuild's.
const T_TREEROVER_WALKER kWalkers[] = {
    {OpenTreeroverIconBanks, nullptr, CloseTreeroverIconBanks},
    {InstallExecWalkers, nullptr, CloseWalkerGraphs},
    {InstallFileTypeWalkers, nullptr, nullptr},
    {InstallApplicationWalkers, nullptr, nullptr},
    {InstallWindowWalkers, nullptr, nullptr},
    {nullptr, InstallObjectWalker, nullptr},
    {OpenTrackInfoWalker, InstallTrackInfoWalker, nullptr},
#ifdef ZVX_PLUGIN_BUILD
    {OpenSampleWalker, InstallSampleWalker, nullptr},
    {OpenSpatialWalker, InstallSpatialWalker, nullptr},
#else
    {OpenSoundWalker, InstallSoundWalker, nullptr},
#endif
    {OpenLimnerWalker, InstallLimnerWalker, nullptr},
    {nullptr, InstallPaletteWalker, nullptr},
    {OpenVisionWalker, InstallVisionWalker, CloseVisionWalker},
    {nullptr, InstallResourcesWalker, nullptr},
};

// The fixed table is visited before the added walkers, so set-up, install and close run in one and
// the same order. The added walkers are iterated in place: a callback must not add another one,
// since the vector could move its storage during the loop.
template <typename F>
void EachWalker(F f)
{
    for (const T_TREEROVER_WALKER &w : kWalkers) {
        f(w);
    }
    if (extrawalkers != nullptr) {
        for (const T_TREEROVER_WALKER &w : *extrawalkers) {
            f(w);
        }
    }
}

// Rows marked 0 are left out of the plug-in build.
struct Command {
    T_TOOL_COMMAND c;
    bool plugin;
};

// The open registers these one by one, and RunCommand receives their item codes. A code for which
// RunCommand has no case is passed on to the child windows. A command can be registered without
// standing in a menu of the strip: TR_SAVE is offered by the object menu instead.
const Command kCommands[] = {
    {{"File", "Edit resource", "Edit resource", TR_EDIT, ToolKeyCtrl('E'), 0}, false},
    {{"File", "Reload resource", "Reload resource", TR_RELOAD, ToolKeyCtrl('R'), 0}, false},
    {{"File", "Save resource", "Save resource", TR_SAVE, TOOL_KEY_NONE, 0}, false},
    {{"File", "Exit", "Exit the treerover", TR_EXIT, ToolKeyCtrl('X'), 0}, true},
    {{"Settings", "Disable Memory checks", "Disable memory checks", TR_MEMORY_CHECKS, TOOL_KEY_NONE, 0}, true},
    {{"Settings", "Sort Tree", "Toggle tree sorting", TR_SORT, TOOL_KEY_NONE, 0}, true},
    {{"Settings", "Show Anchor", "Add anchor to tree", TR_SHOW_ANCHOR, TOOL_KEY_NONE, 0}, true},
    {{"Settings", "Show Main Handler", "Add Main Handler List to tree", TR_SHOW_HANDLERS, TOOL_KEY_NONE, 0}, true},
    {{"Settings", "Show LODS", "Show level of detail elements", TR_SHOW_LODS, TOOL_KEY_NONE, 0}, true},
    {{"Settings", "Show Octree", "Show Collision Octree", TR_SHOW_OCTREE, TOOL_KEY_NONE, 0}, false},
    {{"Settings", "High LOD", "Show high detail display", TR_HIGH_LOD, TOOL_KEY_NONE, 0}, false},
    {{"Settings", "Rebuild tree", "Rebuild tree", TR_REBUILD, ToolKeyF(1), 0}, false},
    {{"View", "Toggle Fullscreen", "Toggle fullscreen mode", TR_FULLSCREEN, ToolKeyF(9), 0}, true},
    {{"View", "Toggle Wireframe", "Toggle Wireframe mode", TR_WIREFRAME, 'W', 0}, false},
    {{"View", "Display Forces", "Toggle Display Forces mode", TR_FORCES, 'F', 0}, false},
    {{"View", "Display Geometry", "Toggle Display Geometry mode", TR_GEOMETRY, 'G', 0}, false},
    {{"View", "Display Collision", "Toggle Display Collision mode", TR_COLLISION, 'C', 0}, false},
    {{"View", "Display Axis", "Toggle Display Axis mode", TR_AXIS, 'X', 0}, false},
    {{"View", "Bookmark 1", "bookmark 1", TR_BOOKMARK_1 + 0, ToolKeyF(1), 0}, true},
    {{"View", "Bookmark 2", "bookmark 2", TR_BOOKMARK_1 + 1, ToolKeyF(2), 0}, true},
    {{"View", "Bookmark 3", "bookmark 3", TR_BOOKMARK_1 + 2, ToolKeyF(3), 0}, true},
    {{"View", "Bookmark 4", "bookmark 4", TR_BOOKMARK_1 + 3, ToolKeyF(4), 0}, true},
    {{"View", "Bookmark 5", "bookmark 5", TR_BOOKMARK_1 + 4, ToolKeyF(5), 0}, true},
    {{"View", "Bookmark 6", "bookmark 6", TR_BOOKMARK_1 + 5, ToolKeyF(6), 0}, true},
    {{"View", "Bookmark 7", "bookmark 7", TR_BOOKMARK_1 + 6, ToolKeyF(7), 0}, true},
    {{"View", "Bookmark 8", "bookmark 8", TR_BOOKMARK_1 + 7, ToolKeyF(8), 0}, true},
    {{"View", "Vehicule 1", "Vehicule 1", TR_VEHICULE_1 + 0, '1', 0}, false},
    {{"View", "Vehicule 2", "Vehicule 2", TR_VEHICULE_1 + 1, '2', 0}, false},
    {{"View", "Vehicule 3", "Vehicule 3", TR_VEHICULE_1 + 2, '3', 0}, false},
    {{"View", "Vehicule 4", "Vehicule 4", TR_VEHICULE_1 + 3, '4', 0}, false},
    {{"View", "Vehicule 5", "Vehicule 5", TR_VEHICULE_1 + 4, '5', 0}, false},
    {{"View", "Vehicule 6", "Vehicule 6", TR_VEHICULE_1 + 5, '6', 0}, false},
    {{"View", "Vehicule 7", "Vehicule 7", TR_VEHICULE_1 + 6, '7', 0}, false},
    {{"View", "Vehicule 8", "Vehicule 8", TR_VEHICULE_1 + 7, '8', 0}, false},
    {{"View", "Vehicule 9", "Vehicule 9", TR_VEHICULE_1 + 8, '9', 0}, false},
    {{"View", "Vehicule 10", "Vehicule 10", TR_VEHICULE_1 + 9, '0', 0}, false},
    {{"View", "Restore fov", "Restore fov", TR_RESTORE_FOV, '*', 0}, false},
    {{"View", "Increase fov", "Increase fov", 113, '+', 0}, false},
    {{"View", "Decrease fov", "Decrease fov", 114, '-', 0}, false},
    {{"View", "Link", "Link Camera to object", 115, 'L', 0}, false},
    {{"View", "Show All", "Show all objects in scene", 116, 'A', 0}, false},
    {{"View", "Center Parent", "Center to parent objects in scene", TR_CENTER_PARENT, 'C', 0}, false},
    {{"View", "Fit", "Fit object or scene", 117, 'O', 0}, false},
    {{"View", "Top View", "Top View", TR_TOP_VIEW, 'T', 0}, false},
    {{"View", "Refresh Env Maps", "Refresh Env Maps", 119, 'E', 0}, false},
    {{"View", "Toggle Alpha", "Toggle Alpha", 120, 'M', 0}, false},
    {{"View", "Bookmarks", "Open the bookmarks window", TR_BOOKMARKS_WINDOW, ToolKeyCtrl('J'), 0}, true},
    {{"View", "Transparent window", "Display the walker as a transparent window", TR_TRANSPARENT, ToolKeyF(10), 0},
     true},
    {{"IA", "Restart", "Restart", 0x4001, 'I', 0}, false},
    {{"IA", "Test", "Test", 0x4006, 'B', 0}, false},
    {{"IA", "Fast Forward", "Fast Forward", 0x4008, 'F', 0}, false},
    {{"IA", "Optimize", "Optimize", 0x4002, TOOL_KEY_NONE, 0}, false},
    {{"IA", "Optimize2", "Optimize2", 0x4003, TOOL_KEY_NONE, 0}, false},
    {{"IA", "Ref Times", "Reference Times", 0x4009, TOOL_KEY_NONE, 0}, false},
    {{"IA", "Save", "Save", 0x4000, ToolKeyCtrl('S'), 0}, false},
    {{"IA", "Reload Spline", "Reload Spline", 0x4005, TOOL_KEY_NONE, 0}, false},
    {{"IA", "Reload", "Reload", 0x4007, TOOL_KEY_NONE, 0}, false},
    {{"Tools", "Keyboard", "Customize keyboard", TR_KEYBOARD, TOOL_KEY_NONE, 0}, true},
    {{"Tools", "Init Stats", "Init Statistics", TR_INIT_STATS, 'T', 0}, false},
    {{"Tools", "Dump Stats", "Dump Statistics in log", 63, 'Y', 0}, false},
    {{"Tools", "Toggle Stats", "Toggle Statistics on/off", 64, '!', 0}, false},
    {{"Tools", "Reconvert adverts", "Reconvert adverts textures", 65, '*', 0}, false},
    {{"Dynamics", "Pause", "Pause world", TR_PAUSE, 'P', 0}, false},
    {{"Dynamics", "Reinit", "Reinit world", TR_REINIT, ToolKeyCtrl('I'), 0}, false},
    {{"Dynamics", "Step", "Step world", TR_STEP, 'S', 0}, false},
};

// A menu: its title and item codes in order, 0 a separator.
struct MenuDef {
    const char *title;
    char key;
    // A view of one of the static arrays below, not a copy, so the array has to live as long as
    // the table.
    std::span<const uint32_t> items;
    bool plugin;
};

constexpr uint32_t kFileItems[] = {TR_EDIT, TR_RELOAD, 0, TR_EXIT};
constexpr uint32_t kSettingsItems[] = {TR_MEMORY_CHECKS, 0, TR_SORT, 0, TR_SHOW_ANCHOR, TR_SHOW_HANDLERS,
                                       TR_SHOW_LODS, TR_SHOW_OCTREE, TR_HIGH_LOD};
constexpr uint32_t kViewItems[] = {TR_FULLSCREEN, TR_WIREFRAME, 0, TR_FORCES, TR_GEOMETRY, TR_COLLISION, TR_AXIS, 0,
                                   TR_BOOKMARKS_WINDOW, 0, TR_TRANSPARENT, TR_TOP_VIEW, 119, 120};
constexpr uint32_t kToolsItems[] = {TR_KEYBOARD, TR_REBUILD, TR_INIT_STATS, 63, 64, 65};
constexpr uint32_t kIaItems[] = {0x4001, 0x4006, 0x4008, 0x4002, 0x4003, 0x4009, 0x4005, 0x4007};
constexpr uint32_t kDynamicsItems[] = {TR_PAUSE, TR_REINIT, TR_STEP};

// The position in this table gives a title its code: File is TR_FIRST_TITLE and Help, the seventh,
// is TR_FIRST_TITLE + 6. The object menu takes + 7, so a title added here needs that code moved as
// well. Help stays last because "About" is created right after the loop.
constexpr MenuDef kMenus[] = {
    {"File", 'F', kFileItems, true},
    {"Settings", 'T', kSettingsItems, true},
    {"View", 'V', kViewItems, true},
    {"Tools", 'T', kToolsItems, true},
    {"IA", 'A', kIaItems, false},
    {"Dynamics", 'D', kDynamicsItems, false},
    {"Help", 'H', {}, true},
};

void FreeObjectMenu();

void DropConfig()
{
    delete config;
    config = nullptr;
}

// The cast holds only while the handler is the first member of T_TREEROVER, and TreeroverRefresh
// and WalkerCommand rely on the same layout. The result can be null, which TreeOf and the entry
// lookups accept.
T_TREEROVER *Record()
{
    return reinterpret_cast<T_TREEROVER *>(ToolHandlerOf(tool.window));
}

// Null for a missing record or gadget, so callers can test one result instead of each step on the
// way.
t_Tree *TreeOf(T_TREEROVER *r)
{
    return r != nullptr && r->tree != nullptr ? static_cast<t_Tree *>(r->tree->typedata) : nullptr;
}

// The root is the first entry of the tree's contents. In an empty list the head is already the end
// node, whose succ is null, and that must not be taken for an entry.
T_TREE_ENTRY *RootEntry(T_TREEROVER *r)
{
    t_Tree *tree = TreeOf(r);
    if (tree == nullptr || tree->contents.head == nullptr || tree->contents.head->succ == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head);
}

// The tree keeps its current line as a number, so the entry is looked up anew at each call. Don't
// hold the result across a rebuild, which clears the entries below the root.
T_TREE_ENTRY *CurrentEntry(T_TREEROVER *r)
{
    t_Tree *tree = TreeOf(r);
    return tree != nullptr ? GetTreeLineEntry(tree, tree->current) : nullptr;
}

// An entry without a walker gives 0, so callers need no test of their own.
uint16_t CallWalker(T_TREE_ENTRY *e, void *data, uint32_t mode, int16_t infox, T_TREE_ENTRY *arg)
{
    t_ListWalker walker = EntryWalker(e);
    return walker != nullptr ? walker(data, mode, infox, arg) : 0;
}

// Only a list owner becomes the current owner.
void TakeOwner(T_TREEROVER *r, T_TREE_ENTRY *e)
{
    // An entry marked TREE_ENTRY_WALKER_RECORD has something other than a t_List in owner, and the
    // cast would be wrong. The former owner then stays, so r->owner need not belong to the current
    // entry.
    if (e != nullptr && e->owner != nullptr && (e->flags & TREE_ENTRY_WALKER_RECORD) == 0) {
        r->owner = static_cast<t_List *>(e->owner);
    }
}

// Depth by climbing the parents: an entry without a parent counts 0, its child 1, its grandchild
// 2.
uint32_t Levels(const T_TREE_ENTRY *e)
{
    uint32_t n = 0;
    // parent points to the children list inside the parent's entry, not to the entry itself.
    // Taking off the member's offset gives the start of that entry.
    for (; e != nullptr && e->parent != nullptr; e = reinterpret_cast<const T_TREE_ENTRY *>(
                                                     reinterpret_cast<const uint8_t *>(e->parent) -
                                                     offsetof(T_TREE_ENTRY, children))) {
        n++;
    }
    return n;
}

// The index's whole path found: the entry the walk ended at is as deep as the index and
// bears its last name (the tree's own count also takes a missing last level as reached).
T_TREE_ENTRY *Reopen(t_Tree *tree, t_List *index)
{
    uint32_t reached = 0;
    T_TREE_ENTRY *e = SetTreeFromSearchIndex(tree, index, &reached);
    uint32_t levels = 0;
    const t_Node *last = nullptr;
    // Counts the index's names up to the end node and keeps the last one for the comparison.
    for (const t_Node *n = index != nullptr ? index->head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        levels++;
        last = n;
    }
    // With an index of three names, a walk that stopped on the second level gives 2 against 3 and
    // is refused. An entry on the third level with another name fails the string comparison.
    if (e == nullptr || last == nullptr || Levels(e) != levels || e->node.name == nullptr || last->name == nullptr ||
        std::strcmp(e->node.name, last->name) != 0) {
        return nullptr;
    }
    return e;
}

// The slot owns its index: the old one is freed and the new one taken over. Passing null just
// empties the slot, and passing the index it already holds frees nothing.
void ReplaceIndex(t_List **slot, t_List *index)
{
    if (*slot != nullptr && *slot != index) {
        RemoveTreeSearchIndex(*slot);
    }
    *slot = index;
}

// Sets the check marks anew from the config and the dynamics flags, so it is called after a change
// to either. It reads config without a test and needs it to exist.
void RefreshChecks()
{
    T_MENU_HANDLER *menus = FindMenuHandler(tool.window);
    if (menus == nullptr) {
        return;
    }
    const uint32_t paused = _Dynamics != nullptr ? _Dynamics->flags.load() & DYNAMICS_PAUSE : 0;
    const struct {
        uint32_t item;
        bool on;
    } checks[] = {
        {TR_SORT, (config->settings & TRS_SORT) != 0},
        {TR_SHOW_ANCHOR, (config->settings & TRS_ANCHOR) != 0},
        {TR_SHOW_HANDLERS, (config->settings & TRS_HANDLERS) != 0},
        {TR_SHOW_LODS, (config->settings & TRS_LODS) != 0},
        {TR_SHOW_OCTREE, (config->settings & TRS_OCTREE) != 0},
        {TR_HIGH_LOD, (config->settings & TRS_HIGH_LOD) != 0},
        {TR_TRANSPARENT, (config->settings & TRS_TRANSPARENT) != 0},
        {TR_FORCES, (config->debug & DYNDEBUG_FORCES) != 0},
        {TR_GEOMETRY, (config->debug & DYNDEBUG_GEOMETRY) != 0},
        {TR_COLLISION, (config->debug & DYNDEBUG_BOUNDS) != 0},
        {TR_AXIS, (config->debug & DYNDEBUG_DISPLAY) != 0},
        {TR_PAUSE, paused != 0},
    };
    for (const auto &c : checks) {
        // An item can be absent, since the plug-in build leaves some commands out; its row is then
        // passed over.
        if (t_Menu *item = FindMenuInHandler(menus, c.item)) {
            item->flags = uint16_t(c.on ? item->flags | MENUF_CHECKED : item->flags & ~MENUF_CHECKED);
        }
    }
}

// The first child window laid out by the Treerover (one clipped to it).
t_Window *FirstWalkerWindow(t_Window *window)
{
    for (t_Node *n = window->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *child = reinterpret_cast<t_Window *>(n);
        // IsWindow comes first, so that the flags are read only from a node it accepts.
        if (IsWindow(child) && (child->flags & WF_CLIP_PARENT) != 0) {
            return child;
        }
    }
    return nullptr;
}

// Walker windows take the area right of the divider, their gadgets laid out again.
void LayoutWalkerWindows(t_Window *window, T_TREEROVER *r)
{
    // Before the divider gadget exists its place is worked out as the open will do it: a tree
    // width of 200 puts it at 204.
    const int16_t divider = r->divider != nullptr ? r->divider->x : int16_t(config->treewidth + kDividerGap);
    for (t_Node *n = window->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *child = reinterpret_cast<t_Window *>(n);
        if (IsWindow(child) && (child->flags & WF_CLIP_PARENT) != 0) {
            PlaceWalkerWindow(child, divider);
            LayoutWalkerWindow(WalkerViewOf(child));
        }
    }
}

// Brings the window into line with the setting instead of toggling it, so it can be called again
// at any time. Rebuild and the open call it as well as the command.
void ApplyFullScreen(t_Window *window, T_TREEROVER *r)
{
    if ((config->settings & TRS_FULLSCREEN) != 0) {
        t_Window *walker = FirstWalkerWindow(window);
        // With no walker window to fill the space the normal look stays, while the setting is
        // kept. The call in Rebuild, after the reopened entry's walker has been selected, can then
        // still apply it.
        if (walker == nullptr) {
            return;
        }
        HideTitleBar(window);
        HideMenuStrip(window);
        window->flags &= ~WF_BORDER;
        // The title bar, the menu strip and the border flag go first, because the rectangle worked
        // out here is the one the walker window is given next.
        RecalcUserSize(window);
        SetWindowRect(walker, window->user.x, window->user.y, window->user.w, window->user.h, true, true);
    } else if ((window->flags & WF_BORDER) == 0) {
        UnHideTitleBar(window);
        ShowMenuStrip(window);
        // The missing border flag is the sign that full screen was in force: a window that still
        // has its border skips this branch. The border is put back before the user area is worked
        // out and the walker windows are laid out in it.
        window->flags |= WF_BORDER;
        window->bordersize = kBorder;
        RecalcUserSize(window);
        LayoutWalkerWindows(window, r);
        ResizeWindow(window, &window->pos);
    }
}

// Sets the same state on the window and on its present child windows. The colour keeps its low 24
// bits and gets a new top byte: 0xFF123456 becomes 0x7F123456 when on, and 0xFF123456 again when
// off.
void ApplyTransparency(t_Window *window)
{
    const bool on = (config->settings & TRS_TRANSPARENT) != 0;
    const auto apply = [on](t_Window *w) {
        w->flags = on ? w->flags | TREEROVER_SEETHROUGH : w->flags & ~TREEROVER_SEETHROUGH;
        w->UserAreaColour = (w->UserAreaColour & 0xFFFFFF) | (on ? kSeeThrough : kOpaque);
    };
    apply(window);
    for (t_Node *n = window->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (IsWindow(reinterpret_cast<t_Window *>(n))) {
            apply(reinterpret_cast<t_Window *>(n));
        }
    }
    if (!on) {
        RecalcUserSize(window);
    }
}

// Replaces everything below the root and then tries to return to the entry that was current.
// Without a current entry or a root nothing is changed, and the request is dropped.
void Rebuild(T_TREEROVER *r)
{
    // Cleared before the work starts, so that a request made by an installer during the rebuild
    // survives for the next display pass.
    r->status &= ~TREEROVER_REBUILD;
    t_Tree *tree = TreeOf(r);
    T_TREE_ENTRY *current = CurrentEntry(r);
    T_TREE_ENTRY *root = RootEntry(r);
    if (current == nullptr || root == nullptr) {
        return;
    }
    // The path has to be taken while the old entries still exist. While one is pending, the
    // current line is not the entry that was wanted, so no index is made and r->path is used
    // again.
    t_List *index = (r->status & TREEROVER_PATH_PENDING) == 0 ? MakeTreeSearchIndex(tree, current) : nullptr;
    // The child windows are told before the entries go, while what they may refer to is still
    // there.
    SendMessageToWindowList(&tool.window->children, 0, ACT_INTERNAL_REBUILD, nullptr);
    ClearWalkerTree(&root->children);
    // What was shown is forgotten, so the next display pass selects the current entry's data again
    // even if its address is the same as before.
    r->shown = nullptr;
    SetWalkerTreeSorting((config->settings & TRS_SORT) != 0);
    if ((config->settings & TRS_ANCHOR) != 0) {
        AddNamedListToWalkerTree(root, "Anchor", r->root);
    }
    if ((config->settings & TRS_HANDLERS) != 0 && _IntBase.displaylist != nullptr) {
        AddNamedListToWalkerTree(root, kHandlerListName, _IntBase.displaylist);
    }
    EachWalker([root](const T_TREEROVER_WALKER &w) {
        if (w.install != nullptr) {
            w.install(root);
        }
    });
    root->flags = uint16_t((root->flags | TREE_ENTRY_OPEN) & ~TREE_ENTRY_SELECTED);
    // The entries are new, so the widest line is measured again from 0.
    tree->flags |= TREE_MEASURE;
    tree->widest = 0;
    // An index made just now goes before the stored path, which serves when the path is pending.
    t_List *path = index != nullptr ? index : r->path;
    T_TREE_ENTRY *found = path != nullptr ? Reopen(tree, path) : nullptr;
    if (found != nullptr) {
        r->status &= ~TREEROVER_PATH_PENDING;
        TakeOwner(r, found);
        CallWalker(found, found->data, WALKER_SELECT, r->infox, found);
        ApplyFullScreen(tool.window, r);
    } else if (index != nullptr) {
        // The entry is not there at the moment. Marking the path as pending makes later rebuilds
        // look for it again, instead of storing whatever line the tree fell back to.
        r->status |= TREEROVER_PATH_PENDING;
    }
    if (index != nullptr) {
        // r->path takes the index over whether its entry was found or not; it must not be freed
        // here.
        ReplaceIndex(&r->path, index);
    }
}

// While a path is pending, the current line is only a substitute, and storing it would lose the
// path still being looked for.
void StorePath(T_TREEROVER *r)
{
    if ((r->status & TREEROVER_PATH_PENDING) != 0) {
        return;
    }
    if (T_TREE_ENTRY *e = CurrentEntry(r)) {
        if (t_List *index = MakeTreeSearchIndex(TreeOf(r), e)) {
            ReplaceIndex(&r->path, index);
        }
    }
}

// Turns the live views and indexes into the config's stored form and writes them as one block. It
// has to run after StorePath and before ForgetIndexes and EmptyWalkerConfigs, which take away what
// it reads.
void StoreConfig(T_TREEROVER *r)
{
    config->views = SaveWalkerViews(&r->configs);
    config->path = PathFromSearchIndex(r->path);
    for (uint32_t i = 0; i < TREEROVER_BOOKMARKS; i++) {
        config->bookmarks[i] = PathFromSearchIndex(r->bookmarks[i]);
    }
    const std::vector<uint8_t> block = MakeTreeroverBlock(*config);
    WriteToolConfig(tool.setup, block.data(), uint32_t(block.size()));
}

// Leaves each slot null, so a second call, from the handler's deletion after a close, frees
// nothing twice.
void ForgetIndexes(T_TREEROVER *r)
{
    ReplaceIndex(&r->path, nullptr);
    for (t_List *&b : r->bookmarks) {
        ReplaceIndex(&b, nullptr);
    }
}

#ifdef ZVX_PLUGIN_BUILD
// A walker word pointing into this library, which may be unloaded after the close.
bool Ours(t_ListWalker walker)
{
    // dladdr gives the load base of the library an address lies in. The walker is ours when its
    // base equals that of a function known to be in this library; a failed lookup counts as not
    // ours.
    Dl_info mine{}, theirs{};
    return walker != nullptr && dladdr(reinterpret_cast<void *>(&OpenTreeroverWindow), &mine) != 0 &&
           dladdr(reinterpret_cast<void *>(walker), &theirs) != 0 && mine.dli_fbase == theirs.dli_fbase;
}

// Clears this library's walkers in a list and in the lists nested in it. The depth limit ends the
// descent where lists lead back to one another.
void ClearOurWalkers(t_List *list, uint32_t depth)
{
    if (list == nullptr || list->head == nullptr || depth > TREE_BRANCH_LEVELS) {
        return;
    }
    if (Ours(list->walker)) {
        list->walker = nullptr;
    }
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        // A node of type 9 is itself treated as a list. The list being walked is left out, so one
        // that holds itself does not start over.
        if (n->type == 9 && reinterpret_cast<t_List *>(n) != list) {
            ClearOurWalkers(reinterpret_cast<t_List *>(n), depth + 1);
        }
    }
}

void ClearInstalledWalkers()
{
    // The walkers with a clearing function of their own go first; the sweep from the anchor and
    // the loop over the resource types then find those still pointing here.
    ClearExecWalkers();
    ClearApplicationWalkers();
    ClearWindowWalkers();
    ClearObjectWalker();
    ClearOurWalkers(&_ExecBase.anchor, 0);
    for (T_RESOURCE_HANDLER *h : _ResourceBase.types) {
        if (h != nullptr && Ours(h->walker)) {
            SetResourceTypeWalker(h->handler.node.type, nullptr);
        }
    }
}
#endif

// The walker protocol serves one inspector at a time: each one's display pass and messages
// take it, so that the built-in and the plug-in build each draw with their own window and
// set-up. The other one may have put its own walkers into the lists (and a closed plug-in
// build cleared them): this one's go back in.
void TakeWalkerHost(t_Window *window, T_TREEROVER *r)
{
    // With the host already this window nothing is reinstalled, so the call costs one comparison
    // in the usual case and can stand at the head of each pass and message.
    if (WalkerHost().window != window) {
        SetWalkerHost(T_WALKER_HOST{window, r->setup, r->state, &r->configs});
        SetWalkerIconBank(tool.iconbank);
        InstallExecWalkers();
        InstallFileTypeWalkers();
        InstallApplicationWalkers();
        InstallWindowWalkers();
    }
}

// Cleared only when it is this inspector's: the other one may still run.
void ReleaseWalkerHost(t_Window *window)
{
    if (WalkerHost().window == window) {
        SetWalkerHost(T_WALKER_HOST{});
    }
}

// The order matters throughout: the path is taken while the tree still has its entries, the
// settings are written while indexes and views exist, and the config goes last because the steps
// before it may still read it. The record must not be used after the call.
void Close(t_Window *window, T_TREEROVER *r)
{
    StorePath(r);
    EachWalker([](const T_TREEROVER_WALKER &w) {
        if (w.close != nullptr) {
            w.close();
        }
    });
    // The tree's entries are freed with the gadget: the pool first.
    CloseWalkerEntryPool();
    StoreConfig(r);
    ForgetIndexes(r);
    EmptyWalkerConfigs(&r->configs);
    ReleaseWalkerHost(window);
#ifdef ZVX_PLUGIN_BUILD
    ClearInstalledWalkers();
    SetMatrixPositionWhole(false);
#endif
    // The record's pointer is dropped before the menu it points to is freed.
    r->objectmenu = nullptr;
    // An open context menu shows the object menu: closed while its items still exist.
    LooseAllContext();
    FreeObjectMenu();
    CloseTool(&tool);
    DropConfig();
}

uintptr_t WalkerCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    auto *r = reinterpret_cast<T_TREEROVER *>(handler);
    switch (command) {
    case HCMD_DELETE:
        // Slots that Close has emptied are null by now, so this frees only what is left when the
        // handler is deleted without a close.
        ForgetIndexes(r);
        EmptyWalkerConfigs(&r->configs);
        // The tool-wide state is released only if the handler belongs to the tool's present
        // window.
        if (tool.window == reinterpret_cast<t_Window *>(handler->data)) {
            ReleaseWalkerHost(tool.window);
            FreeObjectMenu();
            CloseWalkerEntryPool();
            ForgetTool(&tool);
            DropConfig();
        }
        return 0;
    case ICMD_MOUSE:
        // The walker gets the window first and the mouse message last.
        if (r->owner == nullptr || r->owner->walker == nullptr) {
            return 0;
        }
        // For WALKER_MOUSE the arguments change their meaning: data is the window, and the entry's
        // place holds the handler block. A walker has to look at the mode before it reads either.
        return r->owner->walker(reinterpret_cast<void *>(handler->data), WALKER_MOUSE, r->infox,
                                reinterpret_cast<T_TREE_ENTRY *>(block));
    default:
        return 0;
    }
}

// One place sets everything that depends on the tree's width. A width of 200 with a gap of 12 puts
// the divider at 204 and the walker's text at 212; with the layout's gap of 24 the text starts at
// 224. Both gadgets must exist.
void SetTreeWidth(t_Window *window, T_TREEROVER *r, int32_t width, int16_t infogap)
{
    // A drag far to the left can make the sum negative, which would become a huge width in the
    // unsigned fields. The narrowest tree is 2 wide, with the divider at 6.
    if (width < 2) {
        width = 2;
    }
    config->treewidth = uint16_t(width);
    r->tree->width = r->tree->basewidth = uint16_t(width);
    r->divider->x = r->divider->basex = int16_t(width + kDividerGap);
    r->infox = int16_t(width + infogap);
    RecalcUserSize(window);
}

// Fits the gadgets' heights to the user area and keeps the tree's width. Nothing is done until
// both gadgets exist, as a resize can arrive before the open has made them.
void Layout(t_Window *window, T_TREEROVER *r)
{
    if (r->tree == nullptr || r->divider == nullptr) {
        return;
    }
    r->tree->height = r->tree->baseheight = window->user.h;
    r->divider->height = r->divider->baseheight = window->user.h;
    if (t_Tree *tree = TreeOf(r)) {
        tree->flags |= TREE_MEASURE;
    }
    SetTreeWidth(window, r, config->treewidth, kInfoAfterLayout);
    // Comes after SetTreeWidth, because the walker windows are placed by the divider's new x.
    LayoutWalkerWindows(window, r);
    RefreshChecks();
}

// dx is the distance moved since the previous message, not since the press, so it is added to the
// present width each time.
void DividerEvent(t_Window *window, T_TREEROVER *r, uint32_t event, int16_t dx)
{
    if (event == ACT_LMOUSE_DOWN) {
        r->divider->flags |= GADGET_FLAGS_HILIGHT;
    } else if (event == ACT_LMOUSE_UP) {
        r->divider->flags &= ~GADGET_FLAGS_HILIGHT;
        // The press made the divider the current gadget; the release hands that back to the tree.
        SetCurrentGadget(window, r->tree);
    } else if (event == ACT_LMOUSE_DBL) {
        if (t_Tree *tree = TreeOf(r)) {
            // A double click fits the tree to the width of its entries. The common step below then
            // adds dx to this new width.
            SetTreeWidth(window, r, GetTreeWidth(&tree->contents, 0), kInfoAfterDrag);
        }
    }
    // Runs for presses and releases too. From a width of 200, a dx of 5 gives 205, the divider at
    // 209 and the text at 217.
    SetTreeWidth(window, r, int32_t(config->treewidth) + dx, kInfoAfterDrag);
}

// Turns the tree gadget's mouse events into walker modes for the entry that is now current.
void TreeEvent(t_Window *window, T_TREEROVER *r, uint32_t event)
{
    // The user has chosen an entry, so a path still waiting to be found no longer has a claim on
    // the selection.
    r->status &= ~TREEROVER_PATH_PENDING;
    HideChildren(window);
    T_TREE_ENTRY *e = CurrentEntry(r);
    if (e == nullptr || e->owner == nullptr) {
        return;
    }
    TakeOwner(r, e);
    switch (event) {
    case ACT_RMOUSE_UP: {
        // The walker gets its release first, as with the left button; the context menu opens after
        // it at the mouse's position.
        CallWalker(e, e->data, WALKER_RELEASE, r->infox, e);
        int16_t at[2] = {0, 0};
        GetMouseXY(at);
        OpenToolContextMenu(window, r->objectmenu, at[0], at[1], "Walker context menu");
        return;
    }
    // A right press selects just as a left one does, so the context menu that follows its release
    // works on the chosen entry.
    case ACT_RMOUSE_DOWN:
    case ACT_LMOUSE_DOWN:
        CallWalker(e, e->data, WALKER_SELECT, r->infox, e);
        return;
    case ACT_LMOUSE_UP:
        CallWalker(e, e->data, WALKER_RELEASE, r->infox, e);
        return;
    case ACT_LMOUSE_DBL:
        CallWalker(e, e->data, WALKER_DOUBLE_CLICK, r->infox, e);
        return;
    default:
        return;
    }
}

// Ctrl held stores, for a key or a menu pick; a command sent with no message (the bookmarks
// window's list) always recalls.
void Bookmark(t_Window *window, T_TREEROVER *r, uint32_t n, const void *message)
{
    t_Tree *tree = TreeOf(r);
    if (tree == nullptr || n >= TREEROVER_BOOKMARKS) {
        return;
    }
    if (message != nullptr && (GetKeyQualifier() & QUAL_CTRL) != 0) {
        if (T_TREE_ENTRY *e = CurrentEntry(r)) {
            if (t_List *index = MakeTreeSearchIndex(tree, e)) {
                // The bookmark's former index is freed here. If no index could be made, the old
                // bookmark stays.
                ReplaceIndex(&r->bookmarks[n], index);
            }
        }
        FillBookmarksWindow(window, r);
        return;
    }
    if (r->bookmarks[n] == nullptr) {
        return;
    }
    // The old entry loses its mark before the search moves the current line; afterwards
    // CurrentEntry would give the new one.
    if (T_TREE_ENTRY *e = CurrentEntry(r)) {
        e->flags &= ~TREE_ENTRY_SELECTED;
    }
    // Unlike Reopen, this does not check that the whole path was found: whichever entry the search
    // returns gets selected.
    if (T_TREE_ENTRY *e = SetTreeFromSearchIndex(tree, r->bookmarks[n], nullptr)) {
        e->flags |= TREE_ENTRY_SELECTED;
        SendWindowMessage(window, 0, ACT_LMOUSE_DOWN, nullptr);
    }
}

// n counts from 0, so "Vehicule 3" arrives as 2 and takes two steps from the first object. A list
// that is too short ends with null, and nothing is shown.
void Vehicule(uint32_t n)
{
    cDynWorld *world = TreeroverGameWorld();
    if ((TreeroverGameFlags() & GAMEF_WORLD_RUNS) == 0 || world == nullptr) {
        return;
    }
    cObject *o = GetFirstListObject(world, 0, 1);
    for (uint32_t i = 0; o != nullptr && i < n; i++) {
        o = GetNextListObject(o, 0, 1);
    }
    // The scene walker shows what the car is drawn with, not its physics record.
    if (o != nullptr && o->display != nullptr) {
        ShowObjectInVisionWalker(o->display);
    }
}

// Needs _Dynamics to exist; the callers test it first.
bool Paused()
{
    return (_Dynamics->flags.load() & DYNAMICS_PAUSE) != 0;
}

void Pause()
{
    // A game that handles its own pause is left alone. Otherwise the bit is flipped in one atomic
    // operation, so changes made to the other flags at the same moment are kept.
    if (_Dynamics != nullptr && (TreeroverGameFlags() & GAMEF_OWN_PAUSE) == 0) {
        _Dynamics->flags.fetch_xor(DYNAMICS_PAUSE);
    }
}

// With a game that has its own pause, the world is only flagged to start over. Otherwise the
// states are restored at once, and just for the world of the scene being shown.
void Reinit(T_TREEROVER *r)
{
    if (_Dynamics == nullptr) {
        return;
    }
    // Read before anything is changed, so that a paused world can be paused again at the end.
    const bool paused = Paused();
    const bool game = (TreeroverGameFlags() & GAMEF_OWN_PAUSE) != 0;
    if (game) {
        if (cDynWorld *world = TreeroverGameWorld()) {
            world->settings.gameflags |= GAMEF_REINIT;
        }
    } else if (r->shown != nullptr && static_cast<t_Node *>(r->shown)->type == RT_SCENES) {
        if (cDynWorld *world = static_cast<t_scene *>(r->shown)->dynamics) {
            world->RestoreObjectStates();
        }
    }
    if (paused) {
        if (game) {
            PauseTreeroverGame(1);
        } else {
            _Dynamics->flags.fetch_or(DYNAMICS_PAUSE);
        }
    }
}

// One step of the game world, which stays paused after it.
void Step()
{
    const uint32_t flags = TreeroverGameFlags();
    cDynWorld *world = TreeroverGameWorld();
    if ((flags & GAMEF_WORLD_RUNS) == 0 || world == nullptr || _Dynamics == nullptr) {
        return;
    }
    // A running game with its own pause is told to stop first; the flags below alone would not
    // inform it.
    if (!Paused() && (flags & GAMEF_OWN_PAUSE) != 0) {
        PauseTreeroverGame(1);
    }
    // The race bit is set and the pause lifted for the length of this one call, then both are
    // reversed. The world ends paused whether or not it was before.
    _Dynamics->flags.fetch_or(DYNAMICS_RACE);
    _Dynamics->flags.fetch_and(~DYNAMICS_PAUSE);
    world->Step();
    _Dynamics->flags.fetch_and(~DYNAMICS_RACE);
    _Dynamics->flags.fetch_or(DYNAMICS_PAUSE);
}

// A rebuild is only asked for here; the next display pass carries it out, so the tree is not
// changed in the middle of a message.
void ToggleSetting(T_TREEROVER *r, uint16_t bit, bool rebuild)
{
    config->settings ^= bit;
    RefreshChecks();
    if (rebuild) {
        r->status |= TREEROVER_REBUILD;
    }
}

// The choice is kept in the config even without a dynamics system, and the open hands the stored
// value over. Only the low eight bits reach the system.
void ToggleDebug(uint16_t bit)
{
    config->debug ^= bit;
    if (_Dynamics != nullptr) {
        _Dynamics->debug.store(uint8_t(config->debug));
    }
    RefreshChecks();
}

// Works on the data last shown, through the current owner's walker, with 0 as the text position.
// For WALKER_EDIT the entry is null, so a walker must not read it in that mode.
void WalkerOnShown(T_TREEROVER *r, uint32_t mode)
{
    T_TREE_ENTRY *e = CurrentEntry(r);
    if (r->owner != nullptr && r->owner->walker != nullptr) {
        r->owner->walker(r->shown, mode, 0, mode == WALKER_EDIT ? nullptr : e);
    }
}

// Returns 1 for a command handled here and 0 for one passed on to the child windows. The item code
// is recorded in either case.
uint32_t RunCommand(t_Window *window, T_TREEROVER *r, uint32_t item, void *data)
{
    lastcommand = item;
    // The range is turned into an index from 0: TR_BOOKMARK_1 + 2 is bookmark 2 of the array, the
    // third.
    if (item >= TR_BOOKMARK_1 && item < TR_BOOKMARK_1 + TREEROVER_BOOKMARKS) {
        Bookmark(window, r, item - TR_BOOKMARK_1, data);
        return 1;
    }
    if (item >= TR_VEHICULE_1 && item < TR_VEHICULE_1 + 10) {
        Vehicule(item - TR_VEHICULE_1);
        return 1;
    }
    switch (item) {
    case TR_EDIT:
        WalkerOnShown(r, WALKER_EDIT);
        return 1;
    case TR_RELOAD:
        WalkerOnShown(r, WALKER_RELOAD);
        return 1;
    case TR_SAVE:
        WalkerOnShown(r, WALKER_SAVE);
        return 1;
    case TR_EXIT:
        // Sent as a message rather than closed directly, so the command ends in the same Close as
        // any other ACT_TERMINATE.
        SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
        return 1;
    case TR_MEMORY_CHECKS:
        // Blocks taken before still free through the regions: bits 0 and 1 stay.
        _ExecBase.memflags &= ~kMemoryChecks;
        return 1;
    case TR_SORT:
        ToggleSetting(r, TRS_SORT, true);
        return 1;
    case TR_SHOW_ANCHOR:
        ToggleSetting(r, TRS_ANCHOR, true);
        return 1;
    case TR_SHOW_HANDLERS:
        ToggleSetting(r, TRS_HANDLERS, true);
        return 1;
    case TR_SHOW_LODS:
        ToggleSetting(r, TRS_LODS, true);
        return 1;
    case TR_SHOW_OCTREE:
        ToggleSetting(r, TRS_OCTREE, true);
        return 1;
    case TR_HIGH_LOD:
        ToggleSetting(r, TRS_HIGH_LOD, false);
        return 1;
    case TR_REBUILD:
        r->status |= TREEROVER_REBUILD;
        return 1;
    case TR_FORCES:
        ToggleDebug(DYNDEBUG_FORCES);
        return 1;
    case TR_GEOMETRY:
        ToggleDebug(DYNDEBUG_GEOMETRY);
        return 1;
    case TR_COLLISION:
        ToggleDebug(DYNDEBUG_BOUNDS);
        return 1;
    case TR_AXIS:
        ToggleDebug(DYNDEBUG_DISPLAY);
        return 1;
    case TR_FULLSCREEN:
        // The bit is flipped first, as ApplyFullScreen reads the new state from the config.
        config->settings ^= TRS_FULLSCREEN;
        ApplyFullScreen(window, r);
        return 1;
    case TR_TRANSPARENT:
        config->settings ^= TRS_TRANSPARENT;
        RefreshChecks();
        ApplyTransparency(window);
        return 1;
    case TR_BOOKMARKS_WINDOW:
        OpenBookmarksWindow(window, r);
        return 1;
    case TR_KEYBOARD:
        OpenApplicationCmdEditWindow(window, tool.state);
        return 1;
    case TR_PAUSE:
        Pause();
        RefreshChecks();
        return 1;
    case TR_REINIT:
        Reinit(r);
        RefreshChecks();
        return 1;
    case TR_STEP:
        Step();
        RefreshChecks();
        return 1;
    case TR_ABOUT:
        ShowToolAbout(window, "About System Treerover", "System Treerover Version 0.8a");
        return 1;
    default:
        // The walker windows' commands.
        SendMessageToWindowList(&window->children, item, APP_MENU_MESSAGE, nullptr);
        return 0;
    }
}

// Builds the window's menu strip and then the separate object menu. If the strip cannot be begun
// there is no object menu either, and r->objectmenu is left as it was.
void BuildMenus(t_Window *window, T_TREEROVER *r)
{
    T_TOOL_MENU m;
    if (!BeginToolMenu(&m, window, tool.state)) {
        return;
    }
    uint32_t title = TR_FIRST_TITLE;
    for (const MenuDef &d : kMenus) {
        // Counted before the plug-in build skips a title, so a menu has the same code in both
        // builds.
        const uint32_t code = title++;
#ifdef ZVX_PLUGIN_BUILD
        if (!d.plugin) {
            continue;
        }
#endif
        ToolMenuTitle(&m, d.title, code, d.key);
        // Help has no items, so it gets its title alone and "About" follows after the loop.
        for (uint32_t item : d.items) {
            if (item == 0) {
                ToolMenuSeparator(&m);
            } else {
                ToolMenuCommand(&m, item);   // nothing for a command not registered
            }
        }
    }
    // "About" under "Help", not a command.
    m.init.type = MENU_ITEM;
    m.init.itemcode = TR_ABOUT;
    m.init.key = 'A';
    CreateObject(&m.menus->handler, const_cast<char *>("About"), &m.init);
    m.init.key = 0;
    // The object menu, the tree's context menu, lives in a menu handler of its own (a title
    // of the strip would be shown there).
    InitList(&objectmenus, "Object menu", nullptr, 0);
    objecthandler = reinterpret_cast<T_MENU_HANDLER *>(CreateMenuHandler(&objectmenus, window));
    if (objecthandler == nullptr) {
        return;
    }
    T_MENUOBJECTINIT init{};
    init.icon = NO_ICON;
    init.type = MENU_TITLE;
    init.itemcode = TR_FIRST_TITLE + 7;
    init.key = 'O';
    CreateObject(&objecthandler->handler, const_cast<char *>("Object"), &init);
    // Creating the title filled in init.menu. It is taken now, before the loop below uses init
    // again for the items.
    r->objectmenu = init.menu;
    const struct {
        const char *name;
        uint32_t code;
        char key;
    } items[] = {{"Edit", TR_EDIT, 'E'}, {"Reload", TR_RELOAD, 'R'}, {"Save", TR_SAVE, 'S'}};
    for (const auto &i : items) {
        init.type = MENU_ITEM;
        init.itemcode = i.code;
        init.key = uint8_t(i.key);
        CreateObject(&objecthandler->handler, const_cast<char *>(i.name), &init);
    }
}

// Sets the pointer to null, because both Close and the handler's deletion call this.
void FreeObjectMenu()
{
    if (objecthandler != nullptr) {
        DelHandler(&objecthandler->handler);
        objecthandler = nullptr;
    }
}

// Creates a gadget and looks it up by its item code, since the creation's result is used only as a
// success test. Null is possible, which is why the layout and the display pass test the gadgets.
t_gadget *MakeGadget(t_Window *window, const char *name, uint16_t type, uint32_t item, int16_t x, uint16_t w,
                     const char *hover)
{
    T_GADGETOBJECTINIT init{};
    init.type = type;
    init.item_code = item;
    init.x = x;
    init.y = 0;
    init.base_width = w;
    // A user area with a negative height would turn into a very large unsigned one; it becomes 0.
    init.base_height = uint16_t(window->user.h > 0 ? window->user.h : 0);
    init.hover_text = hover;
    if (CreateObject(&window->gadgets->handler, const_cast<char *>(name), &init) == nullptr) {
        return nullptr;
    }
    return FindGadgetByItemCode(window, item);
}

// True when the stored block could be read. Otherwise the defaults are taken and written back, and
// false is returned.
bool ReadConfig()
{
    const auto *block = static_cast<const uint8_t *>(tool.setup->config);
    if (config == nullptr) {
        config = new T_TREEROVER_CONFIG{};
    }
    if (ReadTreeroverBlock(block, tool.setup->configsize, config)) {
        return true;
    }
    // A missing or all-zero block is simply one never written, and passes without a log line. One
    // nonzero byte means that settings were there and are being given up, which is reported.
    bool cleared = true;
    for (uint32_t i = 0; block != nullptr && i < tool.setup->configsize; i++) {
        cleared = cleared && block[i] == 0;
    }
    if (!cleared) {
        myprintf(1, "Treerover: stored settings of another version or damaged, defaults taken");
    }
    *config = T_TREEROVER_CONFIG{};
    const std::vector<uint8_t> fresh = MakeTreeroverBlock(*config);
    WriteToolConfig(tool.setup, fresh.data(), uint32_t(fresh.size()));
    return false;
}

}  // namespace

// ---- the tool ------------------------------------------------------------------------------------------

t_Window *OpenTreeroverWindow(T_CREATE_APPLICATION *record)
{
    const char *name = record != nullptr && record->name != nullptr ? record->name : kName;
    // Null does not always mean failure: an inspector that is already open is brought forward, and
    // no second window is made.
    if (record == nullptr || record->id != 1 || ActivateOpenTool(name)) {
        return nullptr;
    }
    tool.name = name;
    // A lack of memory here is only logged, and the open goes on.
    if (!OpenWalkerEntryPool(WALKER_POOL_SPARES)) {
        myprintf(1, "Treerover: short of memory for the entry pool");
    }
    tool.setup = OpenToolSetupOf(kSetup, TREEROVER_HEADER_SIZE);
    if (tool.setup == nullptr) {
        // The failing paths close the pool themselves, since no window remains whose close would
        // do it.
        CloseWalkerEntryPool();
        return nullptr;
    }
    tool.state = record->state;
    // Has to come before the window and gadgets, whose sizes and state are taken from config.
    ReadConfig();
#ifdef ZVX_PLUGIN_BUILD
    SetMatrixPositionWhole(true);
#endif
    // The commands are registered before BuildMenus, because a menu leaves out a command that
    // isn't registered.
    for (size_t i = 0; i < sizeof(kCommands) / sizeof(kCommands[0]); i++) {
#ifdef ZVX_PLUGIN_BUILD
        if (!kCommands[i].plugin) {
            continue;
        }
#endif
        // A copy, because the Exit row's description is replaced below while the table stays
        // constant.
        T_TOOL_COMMAND c = kCommands[i].c;
        // "Exit the" and the application's name in lower case.
        std::string exit;
        // The application's name can come from the caller, so the text is put together here:
        // "Treerover" gives "Exit the treerover". Only the letters A to Z are changed.
        if (c.itemcode == TR_EXIT) {
            exit = "Exit the ";
            for (const char *p = name; *p != 0; p++) {
                exit += char(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
            }
            c.description = exit.c_str();
        }
        RegisterToolCommands(tool.state, &c, 1);
    }
    t_Window *window = CreateToolWindow(&tool, record, TREEROVER_MASK, TreeroverMessage, TREEROVER_WINDOW_FLAGS);
    if (window == nullptr || NewGadgetHandler(window) == nullptr) {
        if (window != nullptr) {
            // With tool.window null, messages sent while the window is being removed are turned
            // away by TreeroverMessage.
            tool.window = nullptr;
            RemoveWindow(window);
        }
        CloseWalkerEntryPool();
        ForgetTool(&tool);
        DropConfig();
        return nullptr;
    }
    SetWalkerIconBank(tool.iconbank);
    // Handler and record are one block of sizeof(T_TREEROVER), so the record lasts exactly as long
    // as the window's handler.
    auto *r = reinterpret_cast<T_TREEROVER *>(NewToolHandler(window, WalkerCommand, TreeroverRefresh, kHandlerName,
                                                             kHandlerPriority, sizeof(T_TREEROVER)));
    if (r == nullptr) {
        tool.window = nullptr;
        RemoveWindow(window);
        CloseWalkerEntryPool();
        ForgetTool(&tool);
        DropConfig();
        return nullptr;
    }
    r->state = tool.state;
    r->setup = tool.setup;
    r->root = &_ExecBase.anchor;
    InitList(&r->configs, "Walker Configs", nullptr, 0);
    InstallToolTexts(&tool, kName, kTexts);
    BuildMenus(window, r);
    r->tree = MakeGadget(window, "My Tree", GADGET_TYPE_TREE, TR_TREE, 0, config->treewidth, nullptr);
    r->divider = MakeGadget(window, "Divider", GADGET_TYPE_BUTTON, TR_DIVIDER, int16_t(config->treewidth + kDividerGap),
                            kDividerWidth, "Drag to adjust width");
    if (t_Tree *tree = TreeOf(r)) {
        // Rebuild does nothing without a root entry, so this first one has to be made here; the
        // installers hang theirs below it.
        AddWalkerTreeEntry(&tree->contents, tool.iconbank, r->root->node.name, WALKER_ICON_ROOT);
        SetCurrentGadget(window, r->tree);
    }
    r->infox = int16_t(config->treewidth + kInfoAfterLayout);
    AddToolSetupObject(tool.setup, window, TSK_WINDOW, 0);
    // Set before the walkers' set-ups run, so that they find this window and its config list as
    // their host.
    SetWalkerHost(T_WALKER_HOST{window, tool.setup, tool.state, &r->configs});
    EachWalker([](const T_TREEROVER_WALKER &w) {
        if (w.setup != nullptr) {
            w.setup();
        }
    });
    // The walker windows' creation took the keyboard: the tree has it again.
    if (IGetActiveWindow() != window) {
        ISetActiveWindow(window);
    }
    SetCurrentGadget(window, r->tree);
    ExecuteToolSetup(tool.setup, GenericToolSetupHandler);
    if (_Dynamics != nullptr) {
        _Dynamics->debug.store(uint8_t(config->debug));
    }
    ApplyTransparency(window);
    HideChildren(window);
    for (uint32_t i = 0; i < TREEROVER_BOOKMARKS; i++) {
        // An empty path means an unused bookmark, kept as null, which Bookmark passes over.
        r->bookmarks[i] = config->bookmarks[i].empty() ? nullptr : SearchIndexFromPath(config->bookmarks[i]);
    }
    r->path = config->path.empty() ? nullptr : SearchIndexFromPath(config->path);
    RestoreWalkerViews(&r->configs, config->views);
    TreeroverRefresh(&r->handler);
    ApplyTransparency(window);
    ApplyFullScreen(window, r);
    // Set after the refresh above, so the tree is filled by the next display pass. With a stored
    // path the pending flag makes Rebuild look for that path instead of keeping the root line.
    r->status |= (r->path != nullptr ? TREEROVER_PATH_PENDING : 0) | TREEROVER_REBUILD;
    RefreshChecks();
    return window;
}

// Only ties the open function to the application's name; window, config and entry pool wait for
// the first open.
void RegisterTreerover()
{
    SetApplicationOpen(kName, OpenTreeroverWindow);
}

// Just raises the flag, so several calls between two display passes cost one rebuild. With no
// inspector open it does nothing.
void RebuildTreeroverTree()
{
    if (T_TREEROVER *r = Record()) {
        r->status |= TREEROVER_REBUILD;
    }
}

// Keeps a copy of the walker, across closes as well, and does not look for duplicates. If the
// window is already open, the set-up waits for the next open while the installer runs from the
// next rebuild on.
void AddTreeroverWalker(const T_TREEROVER_WALKER &walker)
{
    if (extrawalkers == nullptr) {
        extrawalkers = new std::vector<T_TREEROVER_WALKER>;
    }
    extrawalkers->push_back(walker);
}

void TreeroverRefresh(t_Handler *handler)
{
    auto *r = reinterpret_cast<T_TREEROVER *>(handler);
    t_Window *window = reinterpret_cast<t_Window *>(handler->data);
    if (!IsWindow(window) || r->tree == nullptr) {
        return;
    }
    TakeWalkerHost(window, r);
    // The rebuild comes before the current entry is looked up, since it throws away the entries
    // below the root.
    if ((r->status & TREEROVER_REBUILD) != 0) {
        Rebuild(r);
    }
    T_TREE_ENTRY *e = CurrentEntry(r);
    // The text starts at the user area's corner plus infox: with user.x 10 and infox 224 that is x
    // 234, and 16 below the top.
    SetConsoleXY(int16_t(window->user.x + r->infox), int16_t(window->user.y + 16));
    SetConsoleColour(_IntBase.prefs.colours.WORK_TEXT);
    t_ListWalker walker = EntryWalker(e);
    if (walker == nullptr) {
        return;
    }
    TakeOwner(r, e);
    // The clip takes the right and bottom edges, not a size: x 10 with a width of 600 gives 610.
    SetClip(window->user.x, window->user.y, int16_t(window->user.x + window->user.w),
            int16_t(window->user.y + window->user.h));
    // The selection is sent once per change of data, while the show call below comes with each
    // pass. The data's address is compared, so moving between two entries with the same data sends
    // no new selection.
    if (e->data != r->shown) {
        HideChildren(window);
        walker(e->data, WALKER_SELECT, r->infox, e);
        r->shown = e->data;
    }
    walker(e->data, WALKER_SHOW, r->infox, e);
}

uint32_t TreeroverMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_TREEROVER *r = Record();
    // Messages for another window, or for one the tool has already let go, are not handled.
    if (r == nullptr || window != tool.window) {
        return 0;
    }
    TakeWalkerHost(window, r);
    int16_t moved[2] = {0, 0}, at[2] = {0, 0};
    // The movement is read and the click point then moved to the mouse, so the next message sees
    // only what was added since. Moving 5 and then 3 widens the tree by 8; without the reset it
    // would be 13.
    GetMouseRelClickXY(moved);
    GetMouseXY(at);
    SetMouseClickXY(at[0], at[1]);
    switch (message) {
    case ACT_TERMINATE:
        // Returns straight after the close, as r is no longer valid.
        Close(window, r);
        return 1;
    case ACT_KEY: {
        // Keys bound to commands come first; the delete key reaches the walker only if no command
        // took it.
        if (RunToolKey(tool.state, data) != 0) {
            return 1;
        }
        const auto *key = static_cast<const T_KEY_MSG *>(data);
        T_TREE_ENTRY *e = CurrentEntry(r);
        if (key != nullptr && key->code == kDeleteKey && r->owner != nullptr && r->owner->walker != nullptr &&
            e != nullptr) {
            // Goes to the current owner's walker with the current entry's data, so both have to
            // exist.
            r->owner->walker(e->data, WALKER_DELETE, r->infox, e);
            return 1;
        }
        return 0;
    }
    case ACT_WINDOW_RESIZE:
    case ACT_FIRSTTIME_RUN:
        Layout(window, r);
        return 1;
    case ACT_EXTERNAL_REBUILD:
        r->status |= TREEROVER_REBUILD;
        return 1;
    default:
        break;
    }
    if (item == TR_TREE && message < 0x8000) {
        TreeEvent(window, r, message);
        return 1;
    }
    if (item == TR_DIVIDER && message < 0x8000) {
        DividerEvent(window, r, message, moved[0]);
        return 1;
    }
    if (message == APP_MENU_MESSAGE) {
        return RunCommand(window, r, item, data);
    }
    // Items above TR_ABOUT are offered to the child windows. The answer is 0 all the same, as
    // their result is not known here.
    if (item > TR_ABOUT) {
        SendMessageToWindowList(&window->children, item, message, data);
    }
    return 0;
}

// ---- the game's services ----------------------------------------------------------------------------

cDynWorld *TreeroverGameWorld()
{
    // The hook is asked at each call and the world is not kept, so a world replaced by the game is
    // noticed at once.
    return gameworldhook != nullptr ? gameworldhook() : nullptr;
}

uint32_t TreeroverGameFlags()
{
    // No world gives 0, which stops Vehicule and Step and lets Pause and Reinit act on the
    // dynamics system.
    cDynWorld *world = TreeroverGameWorld();
    return world != nullptr ? world->settings.gameflags : 0;
}

void SetTreeroverGameWorldHook(cDynWorld *(*hook)())
{
    gameworldhook = hook;
}

void SetTreeroverGamePauseHook(void (*hook)(int pause))
{
    gamepausehook = hook;
}

// Without a game its pause is the dynamics system's.
void PauseTreeroverGame(int pause)
{
    // A game's hook takes the whole request; the dynamics flags are then left for it to set.
    if (gamepausehook != nullptr) {
        gamepausehook(pause);
        return;
    }
    if (_Dynamics == nullptr) {
        return;
    }
    if (pause != 0) {
        _Dynamics->flags.fetch_or(DYNAMICS_PAUSE);
    } else {
        _Dynamics->flags.fetch_and(~DYNAMICS_PAUSE);
    }
}

// ---- what tests read --------------------------------------------------------------------------------------

t_Window *TreeroverWindow()
{
    return IsWindow(tool.window) ? tool.window : nullptr;
}

T_TREEROVER *Treerover()
{
    return Record();
}

const T_TREEROVER_CONFIG *TreeroverConfig()
{
    // Null once the window is gone. Don't keep the pointer over a close, which deletes the config.
    return TreeroverWindow() != nullptr ? config : nullptr;
}

t_Tree *TreeroverTree()
{
    return TreeOf(Record());
}

T_TREE_ENTRY *TreeroverRoot()
{
    return RootEntry(Record());
}

T_TREE_ENTRY *TreeroverCurrentEntry()
{
    return CurrentEntry(Record());
}

uint32_t TreeroverLastCommand()
{
    return lastcommand;
}

#ifdef ZVX_PLUGIN_BUILD
ZVX_PLUGIN_EXPORT t_Window *Dll_OpenWalkerWindow(T_CREATE_APPLICATION *record)
{
    return OpenTreeroverWindow(record);
}
#endif
