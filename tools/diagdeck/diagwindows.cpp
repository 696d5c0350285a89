// Diagdeck's small windows around a graph window: adding and removing objects, the averaging count; and what the graph
// window does with the pointer:
// selection, the value pop-up and a dropped colour.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/memory.h"
#include "exec/time.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/slider.h"
#include "gadget/tree.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "tools/diagdeck/diagdeck.h"
#include "tools/diagdeck/diagprivate.h"
#include "tools/toolshell/toolshell.h"

namespace {

// Runs the small windows that add objects to a graph window, remove them or set its averaging, and
// answers the pointer over its graphs. File-wide pointers hold the open window of each sort and
// the graph window it serves; as that one may close first, Target checks it before a choice is
// applied. List rows and tree leaves are plain indexes into tables or lists, so filling and
// reading must keep the same order. The pointer functions share GraphAt, which turns a point into
// a grid cell, and hold the link's mutex while they use the result.
constexpr uint32_t kListItem = 1, kAddOk = 4, kRemoveOk = 2, kTreeItem = 1, kSliderItem = 1, kAverageOk = 2;
constexpr uint32_t kSmallFlags = 0x27C, kCpuFlags = 0x274, kSmallMask = 0x14, kAverageMask = 4;
// kActionDouble serves twice: as the action requested when a gadget is made and as the message
// AddMessage then compares with.
constexpr uint32_t kActionDouble = 0x40, kActionUp = 0x10;
// Indexed by the graph window's kind, which is why the first entry is empty.
constexpr const char *kAddTitles[] = {"", "Add GPU object", "Add CPU object", "Add User object"};
constexpr const char *kRemoveTitle = "Remove objects";
constexpr const char *kAverageTitle = "Set Average Sampling quanity";
#ifdef ZVX_PLUGIN_BUILD
// The control handlers run on the base task in multi-task mode, else in the master loop.
constexpr const char *kBranches[] = {"Windows", "Handlers", "Base handlers", "User timeable values", "Master loop"};
#else
// FillCpuTree picks these by position, so the order is fixed; index 3 is the user times in both
// builds.
constexpr const char *kBranches[] = {"Windows", "Display Handlers", "Control handlers", "User timeable values"};
#endif

// One of each at a time.
t_Window *addwindow = nullptr, *removewindow = nullptr, *averagewindow = nullptr;
// These are not cleared when a small window closes or its graph window goes, so they must pass
// Target before being used.
T_DIAG_GRAPH_WINDOW *addtarget = nullptr, *removetarget = nullptr, *averagetarget = nullptr;
// The "Add CPU object" leaves: their kind and the names of the object each stands for.
struct CpuLeaf {
    uint16_t kind;
    // For a window's entries, name is its hierarchy path; for the others it is a fixed word such
    // as "Control". The strings are copies, so a leaf stays valid after the handler it names has
    // gone.
    std::string name, item;
};
// Made at the first use, so that loading the plug-in runs nothing.
std::vector<CpuLeaf> &Leaves()
{
    static std::vector<CpuLeaf> leaves;
    return leaves;
}
// The graphs the rows of the "Remove objects" window stand for.
std::vector<T_DIAG_GRAPH *> &Removable()
{
    static std::vector<T_DIAG_GRAPH *> removable;
    return removable;
}

// Null means either that a window of this title was already open, and is now in front, or that
// none could be made. Callers stop in both cases, so they fill just a window they have newly made.
t_Window *MakeWindow(const char *title, int16_t x, int16_t y, int16_t w, int16_t h, uint32_t flags, uint32_t mask,
                     t_WindowMessage message)
{
    if (t_Window *open = DiagFindWindow(title)) {
        WindowToFront(open);
        return nullptr;
    }
    return DiagMakeWindow(title, x, y, w, h, flags, mask, message);
}

t_gadget *MakeGadget(t_Window *window, uint16_t type, const char *name, uint32_t item, int16_t x, int16_t y, uint16_t w,
                     uint16_t h, uint32_t flags = 0, uint32_t action = 0)
{
    T_GADGETOBJECTINIT init{};
    init.type = type;
    init.x = x;
    init.y = y;
    init.base_width = w;
    init.base_height = h;
    init.item_code = item;
    init.flags = flags;
    init.action = action;
    init.icon = LISTENTRY_NO_ICON;
    init.init_val = -1;
    init.text = name;
    if (CreateObject(&window->gadgets->handler, const_cast<char *>(name), &init) == nullptr) {
        return nullptr;
    }
    // A gadget made with item 0 cannot be looked up, so null is returned for it even on success;
    // labels and frames are made this way.
    return item != 0 ? FindGadgetByItemCode(window, item) : nullptr;
}

// An entry is created like a gadget, but with the list box as its entry_list, which is what puts
// it in that list. Without a list box nothing happens.
void AddEntry(t_Window *window, t_gadget *list, const char *text)
{
    T_LIST_BOX *lb = GetListBox(list);
    if (lb == nullptr) {
        return;
    }
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_LIST_BOX;
    init.entry_list = lb;
    init.icon = LISTENTRY_NO_ICON;
    CreateObject(&window->gadgets->handler, const_cast<char *>(text), &init);
}

// Gives row numbers in ascending order. With rows 1 and 3 marked the result is 1, 3; with none
// marked it falls back to the current row, and with no current row either it is empty.
std::vector<uint32_t> Selected(t_Window *window, uint32_t item)
{
    std::vector<uint32_t> rows;
    T_LIST_BOX *lb = GetListBox(FindGadgetByItemCode(window, item));
    uint32_t i = 0;
    for (t_Node *n = lb != nullptr ? lb->contents.head : nullptr; n != nullptr && n->succ != nullptr;
         n = n->succ, i++) {
        if ((reinterpret_cast<T_LISTBOX_ENTRY *>(n)->flags & LISTENTRY_SELECTED) != 0) {
            rows.push_back(i);
        }
    }
    if (rows.empty() && lb != nullptr && lb->current >= 0) {
        rows.push_back(uint32_t(lb->current));
    }
    return rows;
}

// Compares the pointer with the graph windows now open and does not read through it, so it can be
// asked about one already freed. The null test is needed because a kind with no open window may
// itself give null.
bool Target(T_DIAG_GRAPH_WINDOW *w)
{
    for (uint16_t k = DIAG_DISPLAY_STATS; k <= DIAG_USER_GRAPHS; k++) {
        if (DiagGraphWindow(DiagWindowOfKind(k)) == w && w != nullptr) {
            return true;
        }
    }
    return false;
}

// The slot is emptied before the window is removed, so the next opening makes a new one. The
// window must not be touched after this; message handlers return the result at once.
uint32_t Closing(t_Window *window, t_Window *&slot)
{
    if (slot == window) {
        slot = nullptr;
    }
    RemoveWindow(window);
    return 1;
}

bool Escape(uint32_t message, void *data)
{
    // The order of the tests matters: data is read as a key message only once the message is known
    // to be a key.
    return message == ACT_KEY && data != nullptr && static_cast<T_KEY_MSG *>(data)->code == TOOL_KEY_ESCAPE;
}

// ---- adding -------------------------------------------------------------------------------------

void TakeAdd(t_Window *window)
{
    T_DIAG_GRAPH_WINDOW *w = addtarget;
    if (!Target(w)) {
        return;
    }
    // What a row means depends on the kind: for the display statistics it is the index in
    // DiagStatRows, for user graphs the position in the user data list, which is walked again to
    // reach it.
    for (uint32_t row : Selected(window, kListItem)) {
        if (w->kind == DIAG_DISPLAY_STATS) {
            AddDiagStat(w, row);
        } else if (w->kind == DIAG_USER_GRAPHS) {
            uint32_t i = 0;
            for (t_Node *n = _ExecBase.userdata.head; n != nullptr && n->succ != nullptr; n = n->succ, i++) {
                if (i == row) {
                    auto *o = reinterpret_cast<T_USERDATA_OBJECT *>(n);
                    AddDiagUser(w, n->name, o->low, o->high, 0, true);
                }
            }
        }
    }
}

void TakeCpuLeaf(t_Window *window)
{
    t_gadget *g = FindGadgetByItemCode(window, kTreeItem);
    auto *tree = g != nullptr ? static_cast<t_Tree *>(g->typedata) : nullptr;
    T_TREE_ENTRY *e = tree != nullptr ? GetTreeLineEntry(tree, tree->current) : nullptr;
    // A branch merely groups entries and has nothing to add, and a missing selection or a closed
    // graph window ends here too.
    if (e == nullptr || (e->flags & TREE_ENTRY_BRANCH) != 0 || e->data == nullptr || !Target(addtarget)) {
        return;
    }
    // The entry's data is its leaf's index plus one, so that 0 is no leaf.
    const CpuLeaf &leaf = Leaves()[reinterpret_cast<uintptr_t>(e->data) - 1];
    AddDiagCpu(addtarget, leaf.kind, leaf.name.c_str(), leaf.item.c_str(), 0, true);
}

uint32_t AddMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    if (message == ACT_TERMINATE || Escape(message, data)) {
        return Closing(window, addwindow);
    }
    // The tree and the list have the same item number, 1, so this flag is what tells a double
    // click in one from the other. It is false as well when the graph window has gone; TakeAdd
    // then adds nothing and the window closes.
    const bool cpu = Target(addtarget) && addtarget->kind == DIAG_CPU_USAGE;
    if (cpu && item == kTreeItem && message == kActionDouble) {
        TakeCpuLeaf(window);
        // The CPU window stays open after adding, so several leaves can be taken one after
        // another; the list windows close.
        return 1;
    }
    if (!cpu && ((item == kAddOk && message < 0x8000) || (item == kListItem && message == kActionDouble))) {
        TakeAdd(window);
        return Closing(window, addwindow);
    }
    return 0;
}

T_TREE_ENTRY *Leaf(t_List *parent, const char *text, uint16_t kind, const std::string &name, const std::string &item)
{
    T_TREE_ENTRY *e = NewBranch(parent, nullptr, text, 0);
    if (e != nullptr) {
        // NewBranch makes a branch, so the bit is taken away to turn the entry into a leaf that
        // TakeCpuLeaf accepts.
        e->flags &= uint16_t(~TREE_ENTRY_BRANCH);
        // Must be computed before the push below: the first leaf gets 1 and lies at index 0.
        e->data = reinterpret_cast<void *>(uintptr_t(Leaves().size() + 1));
        Leaves().push_back(CpuLeaf{kind, name, item});
    }
    return e;
}

// Adds a branch holding the window's total, then one leaf for each named handler, then its child
// windows by recursion, so the tree nests as the windows do. The path is built once and shared by
// the window's own leaves.
void AddWindowBranch(t_List *parent, t_Window *window)
{
    char path[512];
    MakeWindowHierarchyName(window, path, sizeof(path));
    T_TREE_ENTRY *b = NewBranch(parent, nullptr, window->node.name != nullptr ? window->node.name : "", 0);
    if (b == nullptr) {
        return;
    }
    Leaf(&b->children, "Total", DIAG_CPU_WINDOW_TOTAL, path, "Total");
    for (t_Node *n = window->handlers.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr) {
            Leaf(&b->children, n->name, DIAG_CPU_WINDOW_HANDLER, path, n->name);
        }
    }
    for (t_Node *n = window->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (IsWindow(reinterpret_cast<t_Window *>(n))) {
            AddWindowBranch(&b->children, reinterpret_cast<t_Window *>(n));
        }
    }
}

void AddControlLeaves(T_TREE_ENTRY *branch)
{
    if (branch == nullptr) {
        return;
    }
    // Held for the whole walk, because the control list may be in use on another task.
    ObtainSemaphore(&_ExecBase.controlsem);
    for (t_Node *n = _IntBase.controllist.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr) {
            Leaf(&branch->children, n->name, DIAG_CPU_CONTROL_HANDLER, "Control", n->name);
        }
    }
    XReleaseSemaphore(&_ExecBase.controlsem);
}

void FillCpuTree(t_gadget *g)
{
    auto *tree = g != nullptr ? static_cast<t_Tree *>(g->typedata) : nullptr;
    if (tree == nullptr) {
        return;
    }
    // Leaf numbers start again with each tree, so the old ones must go before the first leaf is
    // made.
    Leaves().clear();
    T_TREE_ENTRY *windows = NewBranch(&tree->contents, nullptr, kBranches[0], 0);
    if (T_WINDOW_MANAGER *m = CurrentWindowManager(); m != nullptr && windows != nullptr) {
        for (t_Node *n = m->windows.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            if (IsWindow(reinterpret_cast<t_Window *>(n))) {
                AddWindowBranch(&windows->children, reinterpret_cast<t_Window *>(n));
            }
        }
    }
    if (T_TREE_ENTRY *display = NewBranch(&tree->contents, nullptr, kBranches[1], 0)) {
        for (t_Node *n = _IntBase.displaylist != nullptr ? _IntBase.displaylist->head : nullptr;
             n != nullptr && n->succ != nullptr; n = n->succ) {
            if (n->name != nullptr) {
                Leaf(&display->children, n->name, DIAG_CPU_DISPLAY_HANDLER, "Display", n->name);
            }
        }
    }
#ifdef ZVX_PLUGIN_BUILD
    T_TREE_ENTRY *base = NewBranch(&tree->contents, nullptr, kBranches[2], 0);
    T_TREE_ENTRY *master = NewBranch(&tree->contents, nullptr, kBranches[4], 0);
    // Both branches are shown, but the control handlers go under the one whose task runs them in
    // the current mode; the other stays empty.
    AddControlLeaves(_IntBase.multitask != 0 ? base : master);
#else
    // The control list runs on its own thread only in multi-task mode.
    if (_IntBase.multitask != 0) {
        AddControlLeaves(NewBranch(&tree->contents, nullptr, kBranches[2], 0));
    }
#endif
    if (T_TREE_ENTRY *user = NewBranch(&tree->contents, nullptr, kBranches[3], 0)) {
        for (t_Node *n = _ExecBase.usertime.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            if (n->name != nullptr) {
                Leaf(&user->children, n->name, DIAG_CPU_USER_TIME, "UserTime", n->name);
            }
        }
    }
    // Set after the entries are in, as they were linked straight into the tree's lists.
    tree->flags |= TREE_MEASURE;
}

// ---- removing and averaging ---------------------------------------------------------------------

uint32_t RemoveMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    if (message == ACT_TERMINATE || Escape(message, data)) {
        return Closing(window, removewindow);
    }
    if (item == kRemoveOk && message < 0x8000) {
        if (Target(removetarget)) {
            for (uint32_t row : Selected(window, kListItem)) {
                // Rows and Removable are filled side by side, so the row number finds the graph;
                // the bound guards against a row with no counterpart.
                if (row < Removable().size()) {
                    RemoveDiagGraph(removetarget, Removable()[row]);
                }
            }
        }
        Removable().clear();
        return Closing(window, removewindow);
    }
    return 0;
}

uint32_t AverageMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    if (message == ACT_TERMINATE || Escape(message, data) || (item == kAverageOk && message < 0x8000)) {
        return Closing(window, averagewindow);
    }
    // The slider's value is written to the graph window at once. Ok therefore just closes the
    // window, and Escape does not bring the old count back.
    if (item == kSliderItem && Target(averagetarget)) {
        if (t_gadget *g = FindGadgetByItemCode(window, kSliderItem)) {
            averagetarget->average = uint32_t(static_cast<T_SLIDER *>(g->typedata)->value);
        }
        return 1;
    }
    return 0;
}

// The graph under a point, as RefreshGraphList lays the grid out.
T_DIAG_GRAPH *GraphAt(T_DIAG_GRAPH_WINDOW *w, t_Window *window, int16_t x, int16_t y)
{
    constexpr int32_t kCellHeight = 32;  // a meter's cell, as RefreshGraphList lays them
    const int32_t count = int32_t(CountListEntries(&w->objects));
    const T_RPOS &u = window->user;
    if (count == 0 || x < u.x || y < u.y || x >= u.x + u.w || y >= u.y + u.h) {
        return nullptr;
    }
    int32_t rows = count, columns = 1;
    // When the cells do not fit in one column, the grid takes as many rows as fit and rounds the
    // columns up. Seven graphs in a height of 100 need 224 pixels, so they get 3 rows and (7 + 2)
    // / 3 = 3 columns.
    if (kCellHeight * count > u.h) {
        rows = std::max(1, u.h / kCellHeight);
        columns = std::max(1, (count + rows - 1) / rows);
    }
    const bool curves = w->flags != nullptr && (*w->flags & DIAG_SHOW_GRAPHS) != 0;
    // Curves share out the full height, while meters keep their fixed cell and may leave a strip
    // below the last row.
    const int32_t cellh = curves ? u.h / rows : kCellHeight, cellw = u.w / columns;
    if (cellh <= 0 || cellw <= 0) {
        return nullptr;
    }
    const int32_t row = (y - u.y) / cellh, column = (x - u.x) / cellw;
    // In a height of 100 with 3 rows of meters, a point 97 pixels down gives row 3. Without this
    // test it would be taken for the top of the next column.
    if (row >= rows) {
        return nullptr;
    }
    // The grid is filled column by column: with 3 rows, column 1 and row 1 give index 4, the fifth
    // object. An index past the last object, from an empty cell or the few pixels left over at the
    // right, runs off the list and gives null.
    int32_t index = column * rows + row;
    for (t_Node *n = w->objects.head; n->succ != nullptr; n = n->succ) {
        if (index-- == 0) {
            return reinterpret_cast<T_DIAG_GRAPH *>(n);
        }
    }
    return nullptr;
}

}  // namespace

// Reads the ring's entry just before the write position. Adding count first keeps the unsigned sum
// from going below zero: with 64 entries, write 0 gives 63 and write 10 gives 9. An absent or
// empty history counts as 0.
int32_t DiagLastSample(const T_GRAPH *graph)
{
    const T_RBUFFER *r = graph->history;
    if (r == nullptr || r->count == 0 || r->data == nullptr) {
        return 0;
    }
    const uint32_t last = (r->write + r->count - 1) % r->count;
    int32_t v;
    // Entries lie at byte offsets, so the value is copied out and not read through a cast pointer.
    // Each entry must begin with its 32-bit value.
    std::memcpy(&v, r->data + size_t(last) * r->entrysize, sizeof(v));
    return v;
}

void OpenDiagAddWindow(T_DIAG_GRAPH_WINDOW *w)
{
    if (w == nullptr) {
        return;
    }
    // An add window that is already open comes to the front and keeps the graph window it was
    // opened for, even if w is another one.
    if (IsWindow(addwindow)) {
        WindowToFront(addwindow);
        return;
    }
    const bool cpu = w->kind == DIAG_CPU_USAGE;
    t_Window *window = cpu ? MakeWindow(kAddTitles[w->kind], 32, 32, 240, 310, kCpuFlags, kSmallMask, AddMessage)
                           : MakeWindow(kAddTitles[w->kind], 145, 126, 240, 234, kSmallFlags, kSmallMask, AddMessage);
    if (window == nullptr) {
        return;
    }
    addwindow = window;
    addtarget = w;
    const T_RPOS &u = window->user;
    MakeGadget(window, GADGET_TYPE_TEXT, "Objects", 0, 4, 2, uint16_t(u.w - 8), 16);
    if (cpu) {
        // The height is unsigned, so a user area under 28 pixels gets 0; 20 - 28 would otherwise
        // wrap to 65528.
        FillCpuTree(MakeGadget(window, GADGET_TYPE_TREE, "My Tree", kTreeItem, 4, 20, uint16_t(u.w - 8),
                               uint16_t(u.h > 28 ? u.h - 28 : 0), 0, kActionDouble));
        return;
    }
    t_gadget *list = MakeGadget(window, GADGET_TYPE_LIST_BOX, "Objects list", kListItem, 4, 20, uint16_t(u.w - 8),
                                uint16_t(u.h > 52 ? u.h - 52 : 0), 0, kActionDouble | kActionUp);
    if (T_LIST_BOX *lb = GetListBox(list)) {
        lb->flags |= LISTBOX_MULTIPLE;
    }
    if (w->kind == DIAG_DISPLAY_STATS) {
        for (uint32_t row = 0; row < DIAG_STATS_NOW; row++) {
            AddEntry(window, list, DiagStatRows[row].name);
        }
    } else {
        for (t_Node *n = _ExecBase.userdata.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            // An object without a name still gets an empty row, since TakeAdd counts the same list
            // by position and a gap would shift the rows after it.
            AddEntry(window, list, n->name != nullptr ? n->name : "");
        }
    }
    MakeGadget(window, GADGET_TYPE_BUTTON, "Ok", kAddOk, int16_t(u.w / 2 - 30), int16_t(u.h - 26), 60, 20);
}

void OpenDiagRemoveWindow(T_DIAG_GRAPH_WINDOW *w)
{
    if (w == nullptr) {
        return;
    }
    if (IsWindow(removewindow)) {
        WindowToFront(removewindow);
        return;
    }
    t_Window *window = MakeWindow(kRemoveTitle, 145, 126, 240, 234, kSmallFlags, kSmallMask, RemoveMessage);
    if (window == nullptr) {
        return;
    }
    removewindow = window;
    removetarget = w;
    const T_RPOS &u = window->user;
    MakeGadget(window, GADGET_TYPE_TEXT, "Active objects", 0, 4, 2, uint16_t(u.w - 8), 16);
    t_gadget *list = MakeGadget(window, GADGET_TYPE_LIST_BOX, "Active list", kListItem, 4, 20, uint16_t(u.w - 8),
                                uint16_t(u.h > 52 ? u.h - 52 : 0));
    if (T_LIST_BOX *lb = GetListBox(list)) {
        lb->flags |= LISTBOX_MULTIPLE;
    }
    Removable().clear();
    // Keeps the object list still while its rows are made; the guard belongs to the link that the
    // sampler shares.
    std::lock_guard<std::mutex> hold(*w->link->guard());
    for (t_Node *n = w->objects.head; n->succ != nullptr; n = n->succ) {
        auto *g = reinterpret_cast<T_DIAG_GRAPH *>(n);
        std::string row = g->graph.name.text != nullptr ? g->graph.name.text : "";
        // Outside the display statistics the label is added after a comma, as graphs may differ in
        // that part alone: name A with label B is listed as "A,B".
        if (w->kind != DIAG_DISPLAY_STATS && g->graph.label.text != nullptr && g->graph.label.text[0] != 0) {
            row += ",";
            row += g->graph.label.text;
        }
        AddEntry(window, list, row.c_str());
        Removable().push_back(g);
    }
    MakeGadget(window, GADGET_TYPE_BUTTON, "Ok", kRemoveOk, int16_t(u.w / 2 - 30), int16_t(u.h - 26), 60, 20);
}

void OpenDiagAverageWindow(T_DIAG_GRAPH_WINDOW *w)
{
    if (w == nullptr) {
        return;
    }
    if (IsWindow(averagewindow)) {
        WindowToFront(averagewindow);
        return;
    }
    t_Window *window = MakeWindow(kAverageTitle, 261, 199, 347, 124, kSmallFlags, kAverageMask, AverageMessage);
    if (window == nullptr) {
        return;
    }
    averagewindow = window;
    averagetarget = w;
    const T_RPOS &u = window->user;
    MakeGadget(window, GADGET_TYPE_GROUP, "Number of samples", 0, 4, 2, uint16_t(u.w - 8), 60);
    MakeGadget(window, GADGET_TYPE_TEXT, "Few", 0, 10, 24, 40, 16);
    MakeGadget(window, GADGET_TYPE_TEXT, "Many", 0, int16_t(u.w - 50), 24, 40, 16);
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_SLIDER;
    init.x = 54;
    init.y = 24;
    // The slider starts at 54 and ends at the width minus 62, which leaves 12 pixels before
    // "Many". A narrower window gives 0 instead of a wrapped width.
    init.base_width = uint16_t(u.w > 116 ? u.w - 116 : 0);
    init.base_height = 16;
    init.item_code = kSliderItem;
    init.min = 1;
    init.max = 64;
    init.step = 1;
    // Limits just the starting position, so 0 shows as 1 and 100 as 64; the stored count changes
    // when the slider sends a message.
    init.init_val = int32_t(std::clamp<uint32_t>(w->average, 1, 64));
    CreateObject(&window->gadgets->handler, const_cast<char *>("Samples"), &init);
    MakeGadget(window, GADGET_TYPE_BUTTON, "Ok", kAverageOk, int16_t(u.w / 2 - 30), int16_t(u.h - 26), 60, 20);
}

// A point that hits no graph leaves the earlier selection as it was.
void DiagSelectAt(T_DIAG_GRAPH_WINDOW *w, t_Window *window, int16_t x, int16_t y)
{
    std::lock_guard<std::mutex> hold(*w->link->guard());
    if (T_DIAG_GRAPH *g = GraphAt(w, window, x, y)) {
        w->selected = g;
    }
}

t_Window *DiagShowValueAt(T_DIAG_GRAPH_WINDOW *w, t_Window *window, int16_t x, int16_t y)
{
    char text[512];
    {
        // The text is finished inside this block, and the mutex is released before DiagPopup makes
        // a window, so the sampler does not wait for that.
        std::lock_guard<std::mutex> hold(*w->link->guard());
        T_DIAG_GRAPH *g = GraphAt(w, window, x, y);
        if (g == nullptr) {
            return nullptr;
        }
        char last[64], peak[64];
        DecimalUnit(uint32_t(DiagLastSample(&g->graph)), last);
        DecimalUnit(uint32_t(g->graph.peak), peak);
        std::snprintf(text, sizeof(text), "%s %s [%s Max]", g->graph.name.text != nullptr ? g->graph.name.text : "",
                      last, peak);
    }
    return DiagPopup(window, text, x, y);
}

void DiagDropColour(T_DIAG_GRAPH_WINDOW *w, int16_t x, int16_t y, const T_RGBA *colour)
{
    // The caller gives no window, so it is taken from the graph window's handler; x and y must be
    // in the same coordinates as its user area.
    t_Window *window = reinterpret_cast<t_Window *>(w->handler.data);
    std::lock_guard<std::mutex> hold(*w->link->guard());
    if (T_DIAG_GRAPH *g = GraphAt(w, window, x, y)) {
        // The dropped colour's own alpha is ignored and the graph is made fully opaque. The
        // pointer is read just when a graph was hit, and must then be valid.
        g->graph.colour = T_RGBA{colour->r, colour->g, colour->b, 255.0f};
    }
}
