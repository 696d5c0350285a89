// The file view's input: selecting objects with the mouse (press, release, Ctrl, the
// selection box) and the keys (the current object's and the window's: type-ahead, Home,
// End, F4, F5, Ctrl+A, Delete), opening, and drag and drop between Finder windows and onto
// the windows of other tools: the drag-over question (0x8009), the drop's act blocks (0x8008,
// each beginning with the dropped file), the drop menu of a right-button drag over a Finder.
// What an act on a Finder does is the dragged object's handler's.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "exec/lists.h"
#include "exec/time.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "limner/bank.h"
#include "limner/colour.h"
#include "limner/drawbuffer.h"
#include "tools/finder/fileinput.h"
#include "tools/finder/finder.h"
#include "tools/finder/finderprivate.h"

namespace {

constexpr int16_t kDragAcross = 4;             // pixels: more starts a drag
constexpr int16_t kDragDown = 5;               // pixels: as many starts a drag
constexpr int16_t kDropStep = 16;              // pixels between the drop points of the objects
constexpr uint32_t kTypeAhead = 1000;          // µs: a later letter starts a new prefix
constexpr uint16_t kNoDropPointer = 10;
constexpr uint32_t kDeleteFlags = 8484;
constexpr uint32_t kDeleteConfirm = 0xF101;    // the box's item code, answered with its OK
constexpr uint32_t kDragAlpha = 0x60;
constexpr int32_t kFollowMargin = 4;           // pixels kept around the object the keys made current
constexpr uint16_t KEYCODE_F5 = KEYCODE_F1 + 4;

bool Shift(uint16_t q)
{
    return (q & (QUAL_SHIFT | QUAL_LSHIFT | QUAL_RSHIFT)) != 0;
}

bool Ctrl(uint16_t q)
{
    return (q & (QUAL_CTRL | QUAL_LCTRL | QUAL_RCTRL)) != 0;
}

bool Selected(const t_gadget *g)
{
    return (g->flags & FINDER_OBJECT_SELECTED) != 0;
}

void Select(t_gadget *g, bool on)
{
    g->flags = on ? g->flags | FINDER_OBJECT_SELECTED : g->flags & ~FINDER_OBJECT_SELECTED;
}

std::vector<t_gadget *> SelectedObjects(T_FINDER *f)
{
    std::vector<t_gadget *> selected;
    for (t_gadget *g : FinderObjects(f)) {
        if (Selected(g)) {
            selected.push_back(g);
        }
    }
    return selected;
}

void SelectOnly(T_FINDER *f, t_gadget *only)
{
    for (t_gadget *g : FinderObjects(f)) {
        Select(g, g == only);
    }
    FinderSelectionChanged(f);
}

void MakeCurrent(T_FINDER *f, t_gadget *g)
{
    SetCurrentGadget(f->window, g);
    if (g != nullptr) {
        g->flags &= ~uint32_t(GADGET_FLAGS_CURRENT);
    }
}

std::string Replaced(const char *text, const char *tag, const std::string &with)
{
    std::string s = text != nullptr ? text : "";
    const size_t at = s.find(tag);
    if (at != std::string::npos) {
        s.replace(at, std::strlen(tag), with);
    }
    return s;
}

// ---- opening and deleting ------------------------------------------------------------------------------------

// Action 1 on the own window; a selection window hands a chosen file to its requester instead.
void OpenSelected(T_FINDER *f, int16_t x, int16_t y)
{
    if (f->kind == FINDER_SELECTION) {
        for (t_gadget *g : SelectedObjects(f)) {
            const uint16_t type = FinderObjectOf(g)->type;
            if (type != FINDER_TYPE_DRIVE && type != FINDER_TYPE_FOLDER) {
                if (IsWindow(f->window->parent)) {
                    SendWindowMessage(f->window->parent, FINDER_ITEM_OPENED_FILE, APP_MENU_MESSAGE, nullptr);
                }
                return;
            }
        }
    }
    RunFinderDrop(f, f->window, FINDER_ACT_OPEN, x, y);
}

void ConfirmDelete(T_FINDER *f)
{
    const std::vector<t_gadget *> selected = SelectedObjects(f);
    if (selected.empty()) {
        return;
    }
    // The table's texts are data: their tag is replaced here, never handed to a format.
    const std::string text =
        selected.size() == 1
            ? Replaced(FinderText(4), "%s", FinderObjectOf(selected[0])->name.text != nullptr
                                                ? FinderObjectOf(selected[0])->name.text
                                                : "")
            : Replaced(FinderText(5), "%d", std::to_string(selected.size()));
    NewMsgBox(f->window, FinderText(6), text.c_str(), kDeleteFlags, kDeleteConfirm, nullptr);
}

// ---- dragging ----------------------------------------------------------------------------------------------

}  // namespace

void EndFinderDrag(T_FINDER *f)
{
    for (t_gadget *g : FinderObjects(f)) {
        g->flags &= ~FINDER_OBJECT_DRAGGED;
    }
    if (T_FINDER *target = FinderOf(f->dragover)) {
        target->droptarget = nullptr;
    }
    if ((f->state & FINDERS_DRAG) != 0) {
        UnLockMouseImage();
        SetMouseImage(0);
    }
    if (T_WINDOW_MANAGER *m = CurrentWindowManager(); m != nullptr && m->capture == f->window) {
        ReleaseMouse(f->window);
    }
    f->state &= ~uint32_t(FINDERS_DRAG | FINDERS_OBJECT_PRESS | FINDERS_RIGHT);
    f->dragover = nullptr;
    f->dragaction = FINDER_ACT_NONE;
    if (IsWindow(f->window) && f->window->track != nullptr) {
        f->window->track = nullptr;
        f->window->trackdata = nullptr;
    }
}

namespace {

void EndDrag(T_FINDER *f)
{
    EndFinderDrag(f);
}

// The folder of the source's place as any tool opens it (the desktop's is the user's desktop
// folder, not the place's name): the place's command 14, else the path shown.
std::string PlaceFolderOf(T_FINDER *f)
{
    char buffer[1024] = "";
    T_FINDER_TRANSFER t{};
    t.path = buffer;
    t.pathsize = sizeof(buffer);
    if (CallFinderHandler(f->objects, f->window, FINDER_CMD_PATH, &t) != 0) {
        return buffer;
    }
    return f->path.text != nullptr ? f->path.text : "";
}

// The window under the pointer that takes drops, asked what the drag would do there: a Finder,
// or another tool's window that takes the drag-over message; one that only takes drops is
// given the objects to open.
void AskUnder(T_FINDER *f, int16_t x, int16_t y)
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    t_Window *under = m != nullptr ? WindowAtPoint(&m->windows, x, y) : nullptr;
    if (T_FINDER *old = FinderOf(f->dragover); old != nullptr && f->dragover != under) {
        old->droptarget = nullptr;
    }
    f->dragover = nullptr;
    f->dragaction = FINDER_ACT_NONE;
    if (under == nullptr || (under->mask & IDCMP_RECEIVE_OBJECT) == 0) {
        return;
    }
    const std::vector<t_gadget *> selected = SelectedObjects(f);
    if (selected.empty()) {
        return;
    }
    const bool finder = FinderOf(under) != nullptr;
    f->dragover = under;
    if (!finder && (under->mask & IDCMP_DRAG_OVER) == 0) {
        f->dragaction = FINDER_ACT_OPEN;
        return;
    }
    const std::string folder = finder ? std::string(f->path.text != nullptr ? f->path.text : "") : PlaceFolderOf(f);
    T_FINDER_OBJECT *first = FinderObjectOf(selected[0]);
    T_FINDER_DRAG drag{};
    drag.folder = folder.c_str();
    drag.name = selected.size() > 1 ? "Multiple Selection" : first->name.text;
    drag.first = selected[0];
    drag.count = uint32_t(selected.size());
    drag.request = 1;
    drag.x = x;
    drag.y = y;
    f->dragaction = SendWindowMessage(under, 2, ACT_DRAG_OVER, &drag);
}

void DragTrack(t_Window *w, void *data)
{
    T_FINDER *f = FinderOf(w);
    if (f == nullptr || (f->state & FINDERS_OBJECT_PRESS) == 0 || FinderObjectOf(static_cast<t_gadget *>(data)) == nullptr) {
        return;
    }
    int16_t at[2] = {f->press[0], f->press[1]};
    GetMouseXY(at);
    if ((f->state & FINDERS_DRAG) == 0) {
        if (std::abs(at[0] - f->press[0]) <= kDragAcross && std::abs(at[1] - f->press[1]) < kDragDown) {
            return;
        }
        f->state |= FINDERS_DRAG;
        // The release belongs to the drag wherever it happens: over another window a right
        // release would otherwise make that window active and be its own.
        CaptureMouse(w);
        // Back to the press, so that the copies start where the objects are (a warp does
        // nothing where the host pointer cannot be moved).
        SetMouseXY(f->press[0], f->press[1]);
    }
    AskUnder(f, at[0], at[1]);
    // Held against the pointer areas of the windows it passes.
    UnLockMouseImage();
    SetMouseImage(f->dragaction == FINDER_ACT_NONE ? kNoDropPointer : 0);
    LockMouseImage();
}

void StartPress(T_FINDER *f, t_gadget *g, const T_MOUSE_MSG *m)
{
    f->press[0] = m->x;
    f->press[1] = m->y;
    f->state |= FINDERS_OBJECT_PRESS;
    f->state &= ~uint32_t(FINDERS_DRAG);
    if (m->type == ACT_RMOUSE_DOWN) {
        f->state |= FINDERS_RIGHT;
    }
    for (t_gadget *s : FinderObjects(f)) {
        T_FINDER_OBJECT *o = FinderObjectOf(s);
        if (Selected(s)) {
            s->flags |= FINDER_OBJECT_DRAGGED;
            o->savedx = s->basex;
            o->savedy = s->basey;
            o->dragx = int16_t(f->window->user.x + s->x - m->x);
            o->dragy = int16_t(f->window->user.y + s->y - m->y);
        }
    }
    f->window->track = DragTrack;
    f->window->trackdata = g;
}

// A drop on the own background in the free icon modes: the objects take the places.
void MoveToPlaces(T_FINDER *f, int16_t x, int16_t y)
{
    for (t_gadget *g : SelectedObjects(f)) {
        T_FINDER_OBJECT *o = FinderObjectOf(g);
        g->basex = g->x = int16_t(x + o->dragx - f->window->user.x);
        g->basey = g->y = int16_t(y + o->dragy - f->window->user.y);
        o->flags |= FINDER_OBJECT_PLACED;
    }
    StoreFinderPlaces(f);
    RelayoutFinder(f);
}

void Drop(T_FINDER *f, int16_t x, int16_t y, bool right)
{
    AskUnder(f, x, y);
    t_Window *target = f->dragover;
    const uint32_t action = f->dragaction;
    T_FINDER *tf = FinderOf(target);
    if (tf == nullptr) {
        // Another tool's window takes the objects from either button: the drop menu is a Finder's.
        EndDrag(f);
        if (target != nullptr && action != FINDER_ACT_NONE) {
            RunFinderDrop(f, target, action, x, y);
        }
        return;
    }
    const bool own = target == f->window;
    const uint16_t mode = f->dir != nullptr ? f->dir->mode : 2;
    if (right) {
        if (action != FINDER_ACT_NONE || !own || tf->droptarget != nullptr) {
            tf->dropsource = f->window;
            tf->dropaction = action;
            tf->dropat[0] = x;
            tf->dropat[1] = y;
            t_gadget *keep = tf->droptarget;
            EndDrag(f);
            tf->droptarget = keep;
            OpenFinderDropMenu(tf, x, y);
            return;
        }
    } else if (own && tf->droptarget == nullptr) {
        if (mode <= 1 && (f->viewflags & FINDER_AUTO_ARRANGE) == 0) {
            MoveToPlaces(f, x, y);
        }
    } else if (action != FINDER_ACT_NONE) {
        const t_gadget *keep = tf->droptarget;
        EndDrag(f);
        tf->droptarget = const_cast<t_gadget *>(keep);
        RunFinderDrop(f, target, action, x, y);
        if (T_FINDER *still = FinderOf(target)) {
            still->droptarget = nullptr;
        }
        return;
    }
    EndDrag(f);
}

// ---- the selection box ---------------------------------------------------------------------------------------

bool Touches(const T_RPOS &box, const t_Window *w, const t_gadget *g, const T_FINDER_OBJECT *o)
{
    const T_RPOS icon = {int16_t(w->user.x + g->x), int16_t(w->user.y + g->y), int16_t(g->width), int16_t(g->height)};
    const T_RPOS label = {int16_t(icon.x + o->label.x), int16_t(icon.y + o->label.y), o->label.w, o->label.h};
    return BoxBoxColl(&box, &icon) != 0 || (label.w > 0 && BoxBoxColl(&box, &label) != 0);
}

// ---- type-ahead ---------------------------------------------------------------------------------------------

t_gadget *NextMatch(t_Node *from, const char *prefix)
{
    for (t_Node *n = from; n != nullptr && n->succ != nullptr; n = n->succ) {
        t_Node *found = FindNodePartial(n, prefix);
        if (found == nullptr || found->succ == nullptr) {
            return nullptr;
        }
        if (FinderObjectOf(reinterpret_cast<t_gadget *>(found)) != nullptr) {
            return reinterpret_cast<t_gadget *>(found);
        }
        n = found;
    }
    return nullptr;
}

void TypeAhead(T_FINDER *f, char letter)
{
    const uint32_t elapsed = StopTimeUnit(&f->typeclock);
    StartTimeUnit(&f->typeclock);
    if (elapsed >= kTypeAhead || f->typedlength == 0) {
        f->typedlength = 0;
    }
    if (f->typedlength + 1 < sizeof(f->typeahead)) {
        f->typeahead[f->typedlength++] = letter;
    }
    f->typeahead[f->typedlength] = 0;
    t_Gaget_Handler *h = f->window->gadgets;
    if (h == nullptr) {
        return;
    }
    t_gadget *current = FinderObjectOf(h->currentgadget) != nullptr ? h->currentgadget : nullptr;
    t_gadget *found = NextMatch(h->gadgets.head, f->typeahead);
    // One letter on a current object it matches steps on to the next match, round to the
    // first: repeating a letter walks through its matches.
    if (found != nullptr && current != nullptr && f->typedlength == 1 &&
        NextMatch(&current->node, f->typeahead) == current) {
        t_gadget *next = NextMatch(current->node.succ, f->typeahead);
        found = next != nullptr ? next : found;
    }
    if (found != nullptr) {
        MakeCurrent(f, found);
        SelectOnly(f, found);
    }
}

// Where the keys moved the current object: the selection follows by the qualifiers.
void FollowCurrent(T_FINDER *f, uint16_t qualifier)
{
    t_gadget *now = f->window->gadgets != nullptr ? f->window->gadgets->currentgadget : nullptr;
    if (FinderObjectOf(now) == nullptr) {
        return;
    }
    now->flags &= ~uint32_t(GADGET_FLAGS_CURRENT);
    if (Ctrl(qualifier)) {
        return;
    }
    if (Shift(qualifier)) {
        Select(now, true);
        FinderSelectionChanged(f);
    } else {
        SelectOnly(f, now);
    }
}

uint32_t ObjectKey(T_FINDER *f, t_gadget *g, T_MOUSE_MSG *m)
{
    switch (m->type) {
    case KEYCODE_ENTER:
        OpenSelected(f, g->screen.x, g->screen.y);
        return 1;
    case ' ':
        Select(g, !Selected(g));
        FinderSelectionChanged(f);
        return 1;
    case KEYCODE_DELETE:
        ConfirmDelete(f);
        return 1;
    case KEYCODE_TAB:
    case KEYCODE_LEFT:
    case KEYCODE_RIGHT:
    case KEYCODE_UP:
    case KEYCODE_DOWN: {
        const uint16_t qualifier = m->qualifier;
        const uint32_t moved = DoDefaultGadgetKeys(f->window, g, m);
        FollowCurrent(f, qualifier);
        if (f->window->gadgets != nullptr) {
            ShowFinderObject(f, f->window->gadgets->currentgadget, kFollowMargin);
        }
        return moved;
    }
    default:
        return 0;
    }
}

}  // namespace

// ---- the object's control function ------------------------------------------------------------------------------

uint32_t FinderObjectControl(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_FINDER *f = FinderOf(w);
    if (f == nullptr || FinderObjectOf(g) == nullptr) {
        return 0;
    }
    if ((m->qualifier & QUAL_KEYBOARD) != 0) {
        return ObjectKey(f, g, m);
    }
    switch (m->type) {
    case ACT_LMOUSE_DOWN:
    case ACT_RMOUSE_DOWN:
        if (!Shift(m->qualifier) && !Ctrl(m->qualifier)) {
            // A press on one of several selected objects keeps them, to drag them all.
            if (!Selected(g) || SelectedObjects(f).size() == 1) {
                SelectOnly(f, g);
            }
        } else if (Shift(m->qualifier) && !Selected(g)) {
            Select(g, true);
            FinderSelectionChanged(f);
        }
        MakeCurrent(f, g);
        StartPress(f, g, m);
        return 1;
    case ACT_LMOUSE_DBL:
        EndDrag(f);
        if (!Selected(g)) {
            SelectOnly(f, g);
        }
        OpenSelected(f, m->x, m->y);
        return 1;
    case ACT_LMOUSE_UP:
    case ACT_RMOUSE_UP: {
        const bool dragged = (f->state & FINDERS_DRAG) != 0;
        if (dragged) {
            Drop(f, m->x, m->y, m->type == ACT_RMOUSE_UP);
            return 1;
        }
        EndDrag(f);
        if (m->type == ACT_LMOUSE_UP) {
            if (Ctrl(m->qualifier)) {
                Select(g, !Selected(g));
                FinderSelectionChanged(f);
            } else if (!Shift(m->qualifier)) {
                SelectOnly(f, g);
            }
        }
        return 1;
    }
    default:
        return 0;
    }
}

uint32_t FinderCapturedMouse(T_FINDER *f, T_MOUSE_MSG *m)
{
    auto *g = static_cast<t_gadget *>(f->window->trackdata);
    if (m == nullptr || (f->state & FINDERS_DRAG) == 0 || FinderObjectOf(g) == nullptr) {
        EndFinderDrag(f);
        return 0;
    }
    if (m->type == ACT_LMOUSE_UP || m->type == ACT_RMOUSE_UP) {
        if (t_Gaget_Handler *h = f->window->gadgets) {
            h->pressed = 0;
        }
        return FinderObjectControl(f->window, g, m);
    }
    return 1;
}

// ---- selection -----------------------------------------------------------------------------------------------------

void FinderSelectionChanged(T_FINDER *f)
{
    std::vector<std::string> names;
    uint32_t count = 0;
    for (t_gadget *g : FinderObjects(f)) {
        if (!Selected(g)) {
            continue;
        }
        count++;
        const T_FINDER_OBJECT *o = FinderObjectOf(g);
        if (o->type != FINDER_TYPE_DRIVE && o->type != FINDER_TYPE_FOLDER) {
            names.emplace_back(o->name.text != nullptr ? o->name.text : "");
        }
    }
    // A fill or rescan that selects nothing, after nothing, changes no selection: the name the
    // requester was opened with (a Save As's proposal) stays.
    const bool changed = count != 0 || f->selected != 0;
    f->selected = count;
    if (f->kind == FINDER_SELECTION && changed) {
        WriteSelectionResult(f, names);
    }
}

void SelectFinderObjects(T_FINDER *f, bool invert)
{
    for (t_gadget *g : FinderObjects(f)) {
        Select(g, invert ? !Selected(g) : true);
    }
    FinderSelectionChanged(f);
}

void StartFinderBox(T_FINDER *f, uint16_t qualifier)
{
    const bool keep = Shift(qualifier) || Ctrl(qualifier);
    for (t_gadget *g : FinderObjects(f)) {
        if (!keep) {
            Select(g, false);
        }
        FinderObjectOf(g)->boxed = Selected(g);
    }
    FinderSelectionChanged(f);
}

void UpdateFinderBox(T_FINDER *f)
{
    const int16_t x = std::min(f->box[0], f->box[2]), y = std::min(f->box[1], f->box[3]);
    const T_RPOS box = {x, y, int16_t(std::abs(f->box[2] - f->box[0]) + 1), int16_t(std::abs(f->box[3] - f->box[1]) + 1)};
    bool changed = false;
    for (t_gadget *g : FinderObjects(f)) {
        const T_FINDER_OBJECT *o = FinderObjectOf(g);
        const bool on = o->boxed != Touches(box, f->window, g, o);
        changed = changed || on != Selected(g);
        Select(g, on);
    }
    if (changed) {
        FinderSelectionChanged(f);
    }
}

// ---- drag and drop ------------------------------------------------------------------------------------------------

void RunFinderDrop(T_FINDER *source, t_Window *target, uint32_t action, int16_t x, int16_t y)
{
    const std::vector<t_gadget *> selected = SelectedObjects(source);
    if (selected.empty() || !IsWindow(target)) {
        return;
    }
    T_FINDER *tf = FinderOf(target);
    // A copy: an act (an open of a folder) may change what the source shows.
    const std::string folder =
        tf != nullptr ? std::string(source->path.text != nullptr ? source->path.text : "") : PlaceFolderOf(source);
    if (action == FINDER_ACT_COPY || action == FINDER_ACT_MOVE) {
        source->dragtotal = 0;
        for (t_gadget *g : selected) {
            T_FINDER_OBJECT *o = FinderObjectOf(g);
            T_FINDER_TRANSFER transfer{};
            transfer.object = o;
            transfer.name = o->name.text;
            transfer.folder = source->path.text;
            CallFinderHandler(o->handler, source->window, FINDER_CMD_SIZE, &transfer);
            source->dragtotal += transfer.size;
        }
    }
    t_gadget *under = tf != nullptr ? tf->droptarget : nullptr;
    int16_t at = 0;
    for (t_gadget *g : selected) {
        T_FINDER_OBJECT *o = FinderObjectOf(g);
        if (o == nullptr || !IsWindow(target)) {
            break;
        }
        T_FINDER_ACT act{};
        act.file.folder = folder.c_str();
        act.file.name = o->name.text;
        act.object = g;
        act.action = action;
        act.flags = o->flags;
        act.type = o->type;
        act.x = int16_t(x + at);
        act.y = int16_t(y + at);
        act.source = source->window;
        act.target = under;
        at = int16_t(at + kDropStep);
        const uint32_t answer = SendWindowMessage(target, 2, ACT_RECEIVE_OBJECT, &act);
        if (action == FINDER_ACT_OPEN && answer != 0) {
            break;
        }
    }
    if (target != source->window && IsWindow(target)) {
        ISetActiveWindow(target);
    }
}

uint32_t FinderDragOver(T_FINDER *f, T_FINDER_DRAG *drag)
{
    if (drag == nullptr || drag->first == nullptr) {
        return FINDER_ACT_NONE;
    }
    T_FINDER_OBJECT *dragged = FinderObjectOf(drag->first);
    const bool own = dragged != nullptr && dragged->finder == f;
    t_gadget *under = nullptr;
    const std::vector<t_gadget *> objects = FinderObjects(f);
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        t_gadget *g = *it;
        if (own && Selected(g)) {
            continue;
        }
        const T_RPOS box = {drag->x, drag->y, 1, 1};
        if (Touches(box, f->window, g, FinderObjectOf(g))) {
            under = g;
            break;
        }
    }
    drag->under = under;
    f->droptarget = under;
    // An object dropped on itself, or a folder into the view that shows it.
    if (under == drag->first ||
        (dragged != nullptr && dragged->type == FINDER_TYPE_FOLDER && under == nullptr && !own &&
         f->origin == drag->first)) {
        f->dropaction = FINDER_ACT_NONE;
        return FINDER_ACT_NONE;
    }
    T_FINDER_HANDLER *h = under != nullptr ? FinderObjectOf(under)->handler : f->objects;
    uint32_t action = CallFinderHandler(h, f->window, FINDER_CMD_DROP_ACTION, drag);
    const uint16_t q = GetKeyQualifier();
    if (Shift(q) && action == FINDER_ACT_COPY) {
        action = FINDER_ACT_MOVE;
    } else if (Ctrl(q) && action == FINDER_ACT_MOVE) {
        action = FINDER_ACT_COPY;
    }
    f->dropaction = action;
    return action;
}

uint32_t FinderReceive(T_FINDER *f, uint32_t item, void *data)
{
    if (item == 1 && data != nullptr) {
        // A colour: the window takes it opaque, and the place keeps it.
        T_RGBA colour = *static_cast<const T_RGBA *>(data);
        colour.a = 255;
        f->window->UserAreaColour = GetConstantTRGBA(&colour);
        SendFinderObjectCommand(f, FINDER_CMD_STORE_COLOUR);
        ComputeFinderColours(f);
        return 1;
    }
    auto *act = static_cast<T_FINDER_ACT *>(data);
    if (item != 2 || act == nullptr) {
        return 0;
    }
    T_FINDER_OBJECT *o = FinderObjectOf(act->object);
    if (o == nullptr) {
        return 0;
    }
    static const uint32_t kCommands[6] = {0, FINDER_CMD_OPEN, FINDER_CMD_COPY, FINDER_CMD_MOVE, FINDER_CMD_SHORTCUT,
                                          FINDER_CMD_DELETE};
    if (act->action < 1 || act->action > 5) {
        return 0;
    }
    const uint32_t answer = CallFinderHandler(o->handler, f->window, kCommands[act->action], act);
    if (act->action >= FINDER_ACT_COPY) {
        f->state |= FINDERS_RESCAN;
    }
    return answer;
}

void FinderDropMenuPick(T_FINDER *f, uint32_t item)
{
    T_FINDER *source = FinderOf(f->dropsource);
    const int16_t x = f->dropat[0], y = f->dropat[1];
    f->dropsource = nullptr;
    uint32_t action = FINDER_ACT_NONE;
    switch (item) {
    case FINDER_ITEM_MOVE_HERE:
        action = FINDER_ACT_MOVE;
        break;
    case FINDER_ITEM_COPY_HERE:
        action = FINDER_ACT_COPY;
        break;
    case FINDER_ITEM_SHORTCUT_HERE:
        action = FINDER_ACT_SHORTCUT;
        break;
    default:
        f->droptarget = nullptr;
        return;
    }
    // The object under the pointer may have gone with a rescan since the menu opened.
    const std::vector<t_gadget *> objects = FinderObjects(f);
    if (std::find(objects.begin(), objects.end(), f->droptarget) == objects.end()) {
        f->droptarget = nullptr;
    }
    if (source != nullptr) {
        RunFinderDrop(source, f->window, action, x, y);
    }
    f->droptarget = nullptr;
}

// ---- the window's keys ------------------------------------------------------------------------------------------

uint32_t FinderViewKey(T_FINDER *f, const T_KEY_MSG *key)
{
    const uint16_t q = key->qualifier;
    const uint16_t code = key->code;
    const std::vector<t_gadget *> objects = FinderObjects(f);
    if ((q & QUAL_CHAR) != 0 && !Ctrl(q) && (q & QUAL_ALT) == 0 &&
        ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))) {
        TypeAhead(f, char(code));
        return 1;
    }
    switch (code) {
    case KEYCODE_BACKSPACE: {
        char parent[FINDER_PATH_CHARS] = "";
        if (CallFinderHandler(f->objects, f->window, FINDER_CMD_PARENT, parent) == 0) {
            // Until a handler answers, the Finder goes up itself as its parent button does.
            SendWindowMessage(f->window, FINDER_ITEM_PARENT, APP_MENU_MESSAGE, nullptr);
        }
        return 1;
    }
    case KEYCODE_END:
    case KEYCODE_HOME:
        if (!objects.empty()) {
            t_gadget *g = code == KEYCODE_HOME ? objects.front() : objects.back();
            MakeCurrent(f, g);
            SelectOnly(f, g);
            ShowFinderObject(f, g, kFollowMargin);
        }
        return 1;
    case KEYCODE_F4: {
        T_WINDOW_MANAGER *m = CurrentWindowManager();
        t_Window *last = m != nullptr ? m->last : nullptr;
        if (IsWindow(last) && last != f->window) {
            ISetActiveWindow(last);
            SendWindowMessage(last, 3, APP_MENU_MESSAGE, nullptr);
        }
        return 1;
    }
    case KEYCODE_F5:
        StoreFinderPlaces(f);
        FillFinderView(f);
        return 1;
    case KEYCODE_CTRL_A:
        SelectFinderObjects(f, false);
        return 1;
    case KEYCODE_DELETE:
        ConfirmDelete(f);
        return 1;
    default:
        return 0;
    }
}

uint32_t FinderDeleteConfirmed(T_FINDER *f, uint32_t item)
{
    if (item != kDeleteConfirm) {
        return 0;
    }
    RunFinderDrop(f, f->window, FINDER_ACT_DELETE, f->window->user.x, f->window->user.y);
    return 1;
}

// ---- the frame of a drag -------------------------------------------------------------------------------------------

void DrawFinderDrag(T_FINDER *f)
{
    if ((f->state & FINDERS_DRAG) == 0) {
        return;
    }
    int16_t at[2] = {f->press[0], f->press[1]};
    GetMouseXY(at);
    for (t_gadget *g : SelectedObjects(f)) {
        const T_FINDER_OBJECT *o = FinderObjectOf(g);
        const int16_t x = int16_t(at[0] + o->dragx), y = int16_t(at[1] + o->dragy);
        T_TEXTURE_BANK *bank = g->iconbank != nullptr ? g->iconbank : f->iconbank;
        if (bank != nullptr && GetBankTextureCount(bank) != 0) {
            if (T_TEXTURE *t = SetBankActiveTexture(bank, g->icon)) {
                const float zoom = float(f->iconsize) / float(std::max<uint16_t>(1, std::max(t->width, t->height)));
                DrawTextureZoomed(t, float(x) + float(t->hotx) * zoom, float(y) + float(t->hoty) * zoom, zoom);
            }
        }
        DrawRectangle(x, y, int16_t(f->iconsize), int16_t(f->iconsize), (f->tint & 0xFFFFFFu) | kDragAlpha << 24);
    }
    // The action mark beside the pointer: plus for open and copy, minus for move, the
    // shortcut mark for a shortcut.
    const int16_t mx = int16_t(at[0] + 16), my = int16_t(at[1] + 16);
    const uint32_t ink = 0xFF000000u;
    switch (f->dragaction) {
    case FINDER_ACT_OPEN:
    case FINDER_ACT_COPY:
        DrawRectangle(mx, int16_t(my + 5), 12, 2, ink);
        DrawRectangle(int16_t(mx + 5), my, 2, 12, ink);
        break;
    case FINDER_ACT_MOVE:
        DrawRectangle(mx, int16_t(my + 5), 12, 2, ink);
        break;
    case FINDER_ACT_SHORTCUT:
        if (f->iconbank != nullptr && GetBankTextureCount(f->iconbank) > FINDER_ICON_SHORTCUT) {
            if (T_TEXTURE *t = SetBankActiveTexture(f->iconbank, FINDER_ICON_SHORTCUT)) {
                const float zoom = 32.0f / float(std::max<uint16_t>(1, std::max(t->width, t->height)));
                DrawTextureZoomed(t, float(mx), float(my), zoom);
            }
        }
        break;
    default:
        break;
    }
}
