// The window manager: creation, initialisation, removal and teardown, the passes that keep
// removed records alive, and finding windows by name and by hierarchy.
#include <cstring>
#include <string>
#include "exec/memory.h"
#include "exec/resources.h"
#include "intuition/desktop.h"
#include "intuition/intuition.h"
#include "intuition/private.h"
#include "intuition/window.h"

// Runs the window manager's handler and takes windows through creation, initialisation, removal
// and teardown. HCMD_CREATE links a record and makes it active, HCMD_INIT fills it in, and
// HCMD_REMOVE tears it down and passes activation to a neighbour or the parent. A WindowPass holds
// the manager's lock and counts its depth; records released meanwhile wait on the pending chain
// until the outermost pass ends. Teardown marks a record NT_DELETED, so IsWindow turns false while
// the memory can still be read. The lookups at the end go by name, through the tree or along a
// path.
T_GPU_PERF_STATS DrawStats;
T_TIMEUNIT ReconstructTimer;

namespace {

// High above the priorities that count up from 0, yet below the 32000 at which WindowToFront
// renumbers.
constexpr int16_t kInFrontPriority = 20000;
constexpr uint16_t kSystemIcon = 11;
constexpr int16_t kMinimumWidth = 80;

// Works because the handler is the first part of the manager record, which NewWindowManager has
// NewHandler allocate at full size.
T_WINDOW_MANAGER *Manager(t_Handler *handler)
{
    return reinterpret_cast<T_WINDOW_MANAGER *>(handler);
}

t_Window *AsWindow(t_Node *n)
{
    return reinterpret_cast<t_Window *>(n);
}

// The index must be below kRegionTables. InitLists and Teardown both loop over this set, so a
// table added here also needs the count raised.
T_TABLE *RegionTables(t_Window *w, uint32_t i)
{
    T_TABLE *tables[] = {&w->visible, &w->covered, &w->background, &w->pictures,
                         &w->pointerareas, &w->bitmapregion, &w->textureregion};
    return tables[i];
}
constexpr uint32_t kRegionTables = 7;

// Freed now, or when the pass under way ends.
void ReleaseWindowRecord(T_WINDOW_MANAGER *m, t_Window *w)
{
    // Some caller further up may still hold the pointer while a pass is open, so the record is
    // only chained through nextfree.
    if (m != nullptr && m->depth > 0) {
        w->nextfree = m->pending;
        m->pending = w;
        return;
    }
    FreeMem(w, sizeof(t_Window));
}

void FreePendingWindows(T_WINDOW_MANAGER *m)
{
    while (t_Window *w = m->pending) {
        // The link lies inside the record, so it is read before the memory goes.
        m->pending = w->nextfree;
        FreeMem(w, sizeof(t_Window));
    }
}

// Clears the manager's and the global pointers that could outlive the record. The key focus and
// the active window are dealt with in Teardown itself.
void ForgetWindow(T_WINDOW_MANAGER *m, t_Window *w)
{
    if (m != nullptr) {
        for (t_Window **p : {&m->capture, &m->under, &m->last, &m->taskbar}) {
            if (*p == w) {
                *p = nullptr;
            }
        }
    }
    if (_IntBase.drawnwindow == w) {
        _IntBase.drawnwindow = nullptr;
    }
    if (_IntBase.lasttopwindow == w) {
        _IntBase.lasttopwindow = nullptr;
    }
}

// Declared early because the two call each other: DestroyWindow tears a window down, and Teardown
// destroys the children that are left.
void Teardown(t_Window *w);

// Teardown, unlink, and free when the pass ends: the free function of the window lists.
void DestroyWindow(t_Window *w)
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    // With this pass open, the release below queues the record instead of freeing it at once,
    // unless the manager is being deleted.
    WindowPass pass(m);
    Teardown(w);
    SubNode(&w->node);
    ReleaseWindowRecord(m, w);
}

void DestroyWindowNode(t_Node *node)
{
    DestroyWindow(AsWindow(node));
}

void DelHandlerNode(t_Node *node)
{
    DelHandler(reinterpret_cast<t_Handler *>(node));
}

// The pointers are cleared after the release, so a second call does nothing.
void ReleaseBackground(t_Window *w)
{
    if (w->bitmap != nullptr) {
        RemoveResource(&w->bitmap->resource);
        w->bitmap = nullptr;
    }
    if (w->texture != nullptr) {
        RemoveResource(&w->texture->resource);
        w->texture = nullptr;
    }
}

// Empties the window but leaves its node linked and its record allocated; the caller follows with
// SubNode and ReleaseWindowRecord.
void Teardown(t_Window *w)
{
    // The messages sent below can lead back here for the same window, and the second call must not
    // release things twice.
    if (w->node.type == NT_DELETED) {
        return;
    }
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    // Sent while the window still counts as one, since LooseWindowContext ignores a record marked
    // deleted.
    LooseAllContext();
    if ((w->state & WS_DOCKED) != 0) {
        UndockWindow(w);
    }
    w->flags &= ~WF_ACTIVATABLE;
    // From here on IsWindow is false: list walks skip the window, and SetActiveWindowRaw refuses
    // it.
    w->node.type = NT_DELETED;
    if (m != nullptr) {
        m->flags |= WMF_CHANGED;
    }
    ForgetWindow(m, w);
    CloseChildWindows(&w->children);
    // Children that stayed open go with their parent, whose record holds their list.
    while (IsRealNode(w->children.head)) {
        // DestroyWindow unlinks the child, so the head moves on and the loop ends.
        DestroyWindow(AsWindow(w->children.head));
    }
    // The focus must be dropped before EmptyList below, or it would point at a handler that is
    // gone.
    for (t_Node *n = w->handlers.head; IsRealNode(n); n = n->succ) {
        if (_IntBase.keyfocus == reinterpret_cast<t_Handler *>(n)) {
            _IntBase.keyfocus = nullptr;
        }
    }
    EmptyList(&w->handlers, 0);
    for (uint32_t i = 0; i < kRegionTables; i++) {
        EmptyTable(RegionTables(w, i));
    }
    // This list was set up without a free function, so the size of its entries is given here.
    EmptyList(&w->rebuild, sizeof(T_WINDOW_REBUILD));
    ReleaseBackground(w);
    DetachChildWindow(w);
    // Closing a dependent window leaves another active window alone, while closing any other kind
    // clears the activation. RemoveWindowRecord then looks for a successor.
    if ((w->flags & WF_DEPENDANT) == 0 || _IntBase.activewindow == w) {
        _IntBase.activewindow = nullptr;
    }
}

// ---- creation, initialisation, removal ---------------------------------------------------------

int16_t NewPriority(t_List *list, uint32_t flags)
{
    if ((flags & WF_IN_FRONT) != 0) {
        return kInFrontPriority;
    }
    if ((flags & WF_BACKDROP) != 0) {
        // One below the last entry: a tail at 3 gives the new backdrop 2.
        return IsListEmpty(list) ? 0 : int16_t(list->tailpred->pri - 1);
    }
    // A normal window opens ahead of the other normal ones but behind the WF_IN_FRONT group:
    // priorities 20000, 6, 5 give 7.
    for (t_Node *n = list->head; IsRealNode(n); n = n->succ) {
        if ((AsWindow(n)->flags & WF_IN_FRONT) == 0) {
            return int16_t(n->pri + 1);
        }
    }
    return 0;
}

// Links a bare record that InitWindowRecord must fill in afterwards. It becomes active by plain
// assignment, without ACT_GAIN_CONTEXT, as its message function is not stored yet.
uintptr_t CreateWindowRecord(T_WINDOW_MANAGER *m, T_HANDLER_BLOCK *block)
{
    const auto *init = reinterpret_cast<const T_WINDOWOBJINIT *>(block->argument);
    if (init == nullptr) {
        return 0;
    }
    t_Window *parent = (init->flags & WF_CHILD) != 0 ? init->parent : nullptr;
    // A child window needs a live parent; otherwise creation fails with 0 before anything has
    // changed.
    if ((init->flags & WF_CHILD) != 0 && !IsWindow(parent)) {
        return 0;
    }
    LooseAllContext();
    t_List *list = parent != nullptr ? &parent->children : &m->windows;
    auto *w = reinterpret_cast<t_Window *>(
        NewQueue(list, sizeof(t_Window), reinterpret_cast<char *>(block->name), NewPriority(list, init->flags)));
    if (w == nullptr) {
        return 0;
    }
    // Counted only once the record exists, to match the decrement in DetachChildWindow.
    if (parent != nullptr) {
        parent->childcount++;
    }
    w->parent = parent;
    w->previous = _IntBase.activewindow;
    m->last = w;
    _IntBase.activewindow = w;
    SetKeyFocus(&m->handler);
    m->flags |= WMF_CHANGED;
    return reinterpret_cast<uintptr_t>(w);
}

// Sets pos in screen coordinates and relative as the offset that RecalcUserSize uses when the
// parent moves. Needs flags and parent to be set already.
void InitialRect(T_WINDOW_MANAGER *m, t_Window *w, const T_WINDOWOBJINIT *init)
{
    const T_RPOS given = {init->x, init->y, init->w, init->h};
    const bool clip = (w->flags & WF_CLIP_PARENT) != 0 && w->parent != nullptr;
    if ((w->flags & WF_OPEN_FULLSCREEN) != 0) {
        if (clip) {
            w->pos = w->parent->user;
        } else {
            GetDesktopWorkArea(m->taskbar, &w->pos.x, &w->pos.y, &w->pos.w, &w->pos.h);
        }
        w->relative = w->pos;
        return;
    }
    w->relative = given;
    w->pos = given;
    if (clip) {
        // A parent user area at 100, 50 and a given 10, 20 put the window at 110, 70, with its
        // size as given.
        w->pos.x = int16_t(w->parent->user.x + given.x);
        w->pos.y = int16_t(w->parent->user.y + given.y);
    }
}

void InitLists(t_Window *w)
{
    InitList(&w->handlers, "Window handlers", DelHandlerNode, 4);
    InitList(&w->children, "Child windows", DestroyWindowNode, NT_WINDOW);
    InitList(&w->rebuild, "WorkAreaRebuildList", nullptr, 0);
    for (uint32_t i = 0; i < kRegionTables; i++) {
        InitTable(RegionTables(w, i), sizeof(T_RPOS));
    }
    // Must follow the loop, which gave this table the entry size of T_RPOS like the rest.
    w->pointerareas.entrysize = sizeof(T_POINTER_AREA);
}

uintptr_t InitWindowRecord(T_WINDOW_MANAGER *m, T_HANDLER_BLOCK *block)
{
    auto *w = reinterpret_cast<t_Window *>(block->object);
    const auto *init = reinterpret_cast<const T_WINDOWOBJINIT *>(block->argument);
    if (w == nullptr || init == nullptr) {
        return 0;
    }
    // Set first, since WindowToFront and RecalcUserSize return at once for a record that is not
    // NT_WINDOW.
    w->node.type = NT_WINDOW;
    w->placement = 4;
    w->flags = init->flags | WF_ACTIVATABLE;
    InitialRect(m, w, init);
    w->message = init->message;
    w->uservalue = init->uservalue;
    w->UserAreaColour = _IntBase.prefs.colours.SYSTEM_AREA;
    InitLists(w);
    if (init->icon_bank != nullptr) {
        w->iconbank = init->icon_bank;
        w->icon = init->icon;
    } else {
        w->iconbank = _IntBase.prefs.iconbank;
        w->icon = kSystemIcon;
    }
    // A window that names no messages still gets the request to close, so its mask is never empty
    // for lack of a choice.
    w->mask = init->idcmp != 0 ? init->idcmp : IDCMP_TERMINATE;
    SetWindowBitmap(w, init->bitmap);
    // The pair is adjusted in place for the title font; only the width is used, and the minimum
    // height stays 0.
    int16_t size[2] = {kMinimumWidth, 0};
    AdjustSizeFromFont(size, _IntBase.prefs.TITLE_FONT);
    w->minw = uint16_t(size[0]);
    w->minh = 0;
    // Border and title bar come before the final RecalcUserSize, so that any rebuild functions
    // they register take part in it.
    if ((w->flags & WF_BORDER) != 0) {
        NewBorderHandler(w);
    }
    if ((w->flags & WF_TITLE) != 0) {
        NewTitleBarHandler(w);
    }
    if ((w->flags & WF_OPEN_FULLSCREEN) != 0) {
        MaxiFFWindow(w, 1);
    }
    if ((w->flags & WF_IN_FRONT) != 0) {
        WindowToFront(w);
    }
    RecalcUserSize(w);
    return reinterpret_cast<uintptr_t>(w);
}

// False for a list's pseudo-nodes, for a removed window, and when SetActiveWindowRaw makes no
// change.
bool TryActivate(t_Node *n)
{
    return IsRealNode(n) && IsWindow(AsWindow(n)) && SetActiveWindowRaw(AsWindow(n));
}

void RemoveWindowRecord(T_WINDOW_MANAGER *m, t_Window *w)
{
    if (!IsWindow(w)) {
        return;
    }
    // Neighbours and parent are noted now, because teardown and unlinking cut these links.
    t_Node *front = w->node.pred;
    t_Node *behind = w->node.succ;
    t_Window *parent = w->parent;
    Teardown(w);
    SubNode(&w->node);
    ReleaseWindowRecord(m, w);
    // Tries the window in front, then the one behind, then the parent. Teardown may have closed
    // one of them, but the command's pass keeps the records readable for the tests.
    if (!TryActivate(front) && !TryActivate(behind) && IsWindow(parent)) {
        SetActiveWindowRaw(parent);
    }
    SendReconstructToDisplay();
}

void DeleteManager(T_WINDOW_MANAGER *m)
{
    // Makes every WindowPass from here on do nothing, because the lock is freed below and must not
    // be touched when a pass ends.
    m->deleting = 1;
    while (IsRealNode(m->windows.head)) {
        DestroyWindow(AsWindow(m->windows.head));
    }
    // Frees records that were queued before deletion began.
    FreePendingWindows(m);
    SubNode(&m->windows.node);
    std::memset(&m->windows, 0, sizeof(m->windows));
    FreeSemaphore(&m->lock);
    if (_IntBase.screens[_IntBase.currentscreen].windowmanager == &m->handler) {
        _IntBase.screens[_IntBase.currentscreen].windowmanager = nullptr;
    }
    _IntBase.activewindow = nullptr;
}

uintptr_t NthWindow(T_WINDOW_MANAGER *m, T_HANDLER_BLOCK *block)
{
    if (IsListEmpty(&m->windows)) {
        return 0;
    }
    // Only the low 16 bits hold the position, counted from 0 at the front. Past the end the last
    // window is returned: position 9 among three windows gives the third.
    const uint32_t n = uint32_t(block->object & 0xFFFF);
    t_Node *w = m->windows.head;
    for (uint32_t i = 0; i < n && IsRealNode(w->succ); i++) {
        w = w->succ;
    }
    return reinterpret_cast<uintptr_t>(w);
}

}  // namespace

// ---- passes ----------------------------------------------------------------------------------------

WindowPass::WindowPass(T_WINDOW_MANAGER *m) : manager(m != nullptr && m->deleting == 0 ? m : nullptr)
{
    if (manager != nullptr) {
        // The lock is taken before depth changes. Recursive walks open passes inside passes, so
        // the lock must let its holder obtain it again.
        ObtainSemaphore(&manager->lock);
        manager->depth++;
    }
}

WindowPass::~WindowPass()
{
    if (manager != nullptr) {
        // Only the outermost pass frees the queue, and it does so while still holding the lock.
        if (--manager->depth == 0) {
            FreePendingWindows(manager);
        }
        XReleaseSemaphore(&manager->lock);
    }
}

void SendToHandlers(t_List *list, uint32_t command, void *parameter)
{
    // A null head means a list that was not set up, which the walk could not handle.
    if (list == nullptr || list->head == nullptr) {
        return;
    }
    for (t_Node *n = list->head; IsRealNode(n);) {
        t_Node *next = n->succ;
        SendHandlerCommand(reinterpret_cast<t_Handler *>(n), command, parameter);
        n = next;
    }
}

void SendToWindowHandlers(t_Window *w, uint32_t command, void *parameter)
{
    // The window is tested before each node, because a handler may tear the window down, which
    // empties the list being walked.
    for (t_Node *n = w->handlers.head; IsWindow(w) && IsRealNode(n);) {
        t_Node *next = n->succ;
        SendHandlerCommand(reinterpret_cast<t_Handler *>(n), command, parameter);
        n = next;
    }
}

// Only raises a flag, so repeated calls cost nothing more; without a manager it does nothing.
void MarkWindowRebuild()
{
    if (T_WINDOW_MANAGER *m = CurrentWindowManager()) {
        m->flags |= WMF_REBUILD;
    }
}

// ---- the window manager ----------------------------------------------------------------------------

T_WINDOW_MANAGER *CurrentWindowManager()
{
    // An empty slot gives null, which callers have to expect.
    return Manager(_IntBase.screens[_IntBase.currentscreen].windowmanager);
}

t_Handler *NewWindowManager(t_List *displaylist)
{
    t_Handler *h = NewHandler(displaylist, WindowManagerCommand, WindowManagerDisplay, "Window", PRI_WINDOW,
                              sizeof(T_WINDOW_MANAGER), 0);
    if (h == nullptr) {
        return nullptr;
    }
    T_WINDOW_MANAGER *m = Manager(h);
    AddList(&m->windows, "Window", DestroyWindowNode, NT_LIST);
    _IntBase.activewindow = nullptr;
    // From here CurrentWindowManager finds this manager, and it belongs to the screen current at
    // this moment.
    _IntBase.screens[_IntBase.currentscreen].windowmanager = h;
    m->displaylist = displaylist;
    InitTimeUnit(&ReconstructTimer);
    AddUserTimeObject(&ReconstructTimer.elapsed, "Window reconstruct");
    InitSemaphore(&m->lock, "Window");
    return h;
}

uintptr_t WindowManagerCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    T_WINDOW_MANAGER *m = Manager(handler);
    // Handled before the pass is opened: the pass would otherwise release a lock that
    // DeleteManager has freed.
    if (command == HCMD_DELETE) {
        DeleteManager(m);
        return 0;
    }
    WindowPass pass(m);
    switch (command) {
    case HCMD_CREATE:
        return CreateWindowRecord(m, block);
    case HCMD_INIT:
        return InitWindowRecord(m, block);
    case HCMD_REMOVE:
        RemoveWindowRecord(m, reinterpret_cast<t_Window *>(block->argument));
        return 0;
    case HCMD_QUERY: {
        const char *name = reinterpret_cast<const char *>(block->argument);
        // Searches the top-level list only; FindWindowInTree also reaches the children.
        t_Node *n = name != nullptr ? FindNode(m->windows.head, name) : nullptr;
        return IsRealNode(n) ? reinterpret_cast<uintptr_t>(n) : 0;
    }
    case 6:
        return NthWindow(m, block);
    case ICMD_LOOSE_CONTEXT:
        for (t_Node *n = m->windows.head; IsRealNode(n);) {
            t_Node *next = n->succ;
            LooseWindowContext(AsWindow(n));
            n = next;
        }
        return 0;
    case ICMD_RECONSTRUCT:
        ReconstructAllWindows(m);
        return 0;
    case ICMD_SCREEN_HOOK:
        if (m->windowlisthook != nullptr) {
            m->windowlisthook(&m->windows, block);
        }
        return 0;
    case ICMD_PREFS_CHANGED:
        SendPrefsChangedToWindows(&m->windows);
        return 0;
    case ICMD_MOUSE:
        // For the input commands the block pointer really carries a message record, hence the
        // cast.
        return RouteMouseMessage(m, reinterpret_cast<T_MOUSE_MSG *>(block));
    case ICMD_KEY:
        return RouteKeyMessage(reinterpret_cast<T_KEY_MSG *>(block));
    case ICMD_HOVER:
        return RouteHoverMessage(m, reinterpret_cast<T_MOUSE_MSG *>(block));
    default:
        return 0;
    }
}

// ---- creating and finding -------------------------------------------------------------------------

void RemoveWindow(t_Window *window)
{
    if (T_WINDOW_MANAGER *m = CurrentWindowManager()) {
        RemoveObject(&m->handler, window);
    }
}

// Reads the record, so the pointer must refer to memory that is still allocated, as a pass ensures
// for removed windows.
bool IsWindow(const t_Window *window)
{
    return window != nullptr && window->node.type == NT_WINDOW;
}

namespace {

// Compares addresses and never reads through window, so IsOpenWindow can also be asked about a
// pointer whose record may be gone.
bool InWindowTree(const t_List *list, const t_Window *window)
{
    for (const t_Node *n = list->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        const auto *w = reinterpret_cast<const t_Window *>(n);
        if (w == window || InWindowTree(&w->children, window)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsOpenWindow(const t_Window *window)
{
    const T_WINDOW_MANAGER *manager = CurrentWindowManager();
    return window != nullptr && manager != nullptr && InWindowTree(&manager->windows, window);
}

t_Window *IFindWindow(const char *name)
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    return m != nullptr ? reinterpret_cast<t_Window *>(QueryHandler(&m->handler, const_cast<char *>(name))) : nullptr;
}

// Looks through the first window's children, then the whole of this level, and only then the
// children of later windows. A name found both below the first window and on this level therefore
// yields the child.
t_Window *FindWindowInTree(t_List *list, const char *name)
{
    if (list == nullptr || name == nullptr) {
        return nullptr;
    }
    for (t_Node *n = list->head; IsRealNode(n); n = n->succ) {
        t_Window *w = AsWindow(n);
        if (!IsListEmpty(&w->children)) {
            if (t_Window *found = FindWindowInTree(&w->children, name)) {
                return found;
            }
        }
        t_Node *top = FindNode(list->head, name);
        if (IsRealNode(top)) {
            return AsWindow(top);
        }
    }
    return nullptr;
}

// Climbs from the window to its top-level ancestor and puts each name in front. A null window
// gives an empty text and true.
bool MakeWindowHierarchyName(t_Window *window, char *out, uint32_t size)
{
    if (out == nullptr || size == 0) {
        return false;
    }
    std::string path;
    for (t_Window *w = window; w != nullptr; w = w->parent) {
        const std::string name = w->node.name != nullptr ? w->node.name : "";
        path = w == window ? name : name + char(HIERARCHY_SEPARATOR) + path;
    }
    // One byte is kept for the terminator: with size 8, seven characters fit, while eight are cut
    // to seven and the result is false.
    const bool fits = path.size() < size;
    const size_t n = fits ? path.size() : size - 1;
    std::memcpy(out, path.data(), n);
    out[n] = 0;
    return fits;
}

// Reads a path as MakeWindowHierarchyName builds it, from the top level down. Every part must
// match, or the result is null.
t_Window *FindWindowByHierarchy(const char *path)
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    if (m == nullptr || path == nullptr || path[0] == 0) {
        return nullptr;
    }
    t_List *list = &m->windows;
    t_Window *found = nullptr;
    for (const char *p = path;;) {
        const char *end = std::strchr(p, char(HIERARCHY_SEPARATOR));
        const std::string part = end != nullptr ? std::string(p, end) : std::string(p);
        t_Node *n = FindNode(list->head, part.c_str());
        if (!IsRealNode(n)) {
            return nullptr;
        }
        found = AsWindow(n);
        if (end == nullptr) {
            return found;
        }
        // The next part is looked up only among the children of the window just found.
        list = &found->children;
        p = end + 1;
    }
}
