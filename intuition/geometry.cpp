// Window geometry: moving, sizing, maximising and minimising, the desktop work area, the
// desktop re-layout and tiling. Every change tells the owner through the window's mask.
#include <vector>
#include "intuition/desktop.h"
#include "intuition/intuition.h"
#include "intuition/private.h"
#include "intuition/window.h"

namespace {

// Changes window rectangles and keeps the values derived from them in step. The usual path sets
// pos and relative, lets RecalcUserSize derive the user area, re-lays maximised children against
// that area and only then sends the owner its messages through Tell. An owner may close windows
// while it handles a message, so pointers are tested with IsWindow again after one was sent.
// Maximised top-level windows follow the work area left by the taskbar, clipped ones their
// parent's user area. Tiling and cascading choose rectangles and hand them to SetWindowRect.
void Tell(t_Window *w, uint32_t message)
{
    if (IsWindow(w)) {
        SendWindowMessage(w, 0, message, nullptr);
    }
}

// Maximised windows use this to push their border outside the area they fill: 800 by 600 at (0, 0)
// with a border of 4 becomes 808 by 608 at (-4, -4).
T_RPOS Grown(const T_RPOS &r, int16_t by)
{
    return {int16_t(r.x - by), int16_t(r.y - by), int16_t(r.w + 2 * by), int16_t(r.h + 2 * by)};
}

T_RPOS WorkArea()
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    // Starts from zeros because GetDesktopWorkArea writes nothing for a taskbar whose docking has
    // none of the four sides.
    T_RPOS r = {};
    GetDesktopWorkArea(m != nullptr ? m->taskbar : nullptr, &r.x, &r.y, &r.w, &r.h);
    return r;
}

// The relative rectangle of a window placed at its position inside its parent's user area.
void RelativeFromPosition(t_Window *w)
{
    if ((w->flags & WF_CLIP_PARENT) != 0 && w->parent != nullptr) {
        w->relative = {int16_t(w->pos.x - w->parent->user.x), int16_t(w->pos.y - w->parent->user.y), w->pos.w,
                       w->pos.h};
    }
}

bool Tiled(const t_Window *w)
{
    return IsWindow(w) && (w->flags & WF_MOVE) != 0 && (w->flags & WF_DEPENDANT) == 0 &&
           (w->state & (WS_MINIMISED | WS_MAXIMISED)) == 0;
}

void Place(t_Window *w, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // An earlier window's messages may have closed this one since the list was collected. A window
    // without WF_RESIZE is moved but keeps its size.
    if (IsWindow(w)) {
        SetWindowRect(w, int16_t(x), int16_t(y), int16_t(width), int16_t(height), (w->flags & WF_RESIZE) != 0, true);
    }
}

// Columns (or rows, exchanged): the first takes the designed count, each next one the
// remaining windows divided by the lines left, rounded up, so none starts beyond the area.
void TileLines(const std::vector<t_Window *> &windows, const T_RPOS &area, bool columns)
{
    const int32_t n = int32_t(windows.size());
    const int32_t lines = n / 4 + 1;
    // Seven windows make 7 / 4 + 1 = 2 lines, the first of 7 / 2 + 1 = 4 windows and the second of
    // 3. The caller must pass at least one window, since none would make per 0 and the division
    // below fail.
    int32_t per = n / lines + (n % 2 != 0 && lines > 1 ? 1 : 0);
    const int32_t across = (columns ? area.w : area.h) / lines;
    const int32_t along = columns ? area.h : area.w;
    int32_t line = 0, index = 0, step = along / per;
    for (size_t i = 0; i < windows.size(); i++) {
        const int32_t a = line * across, b = index * step;
        if (columns) {
            Place(windows[i], area.x + a, area.y + b, across, step);
        } else {
            Place(windows[i], area.x + b, area.y + a, step, across);
        }
        const int32_t left = n - int32_t(i) - 1;
        // Without the test of left, the last window would bring line up to lines and the next
        // division would be by zero. With nine windows the lines take 4, then (5 + 2 - 1) / 2 = 3,
        // then 2.
        if (++index == per && left > 0) {
            line++;
            index = 0;
            per = (left + (lines - line) - 1) / (lines - line);
            step = along / per;
        }
    }
}

void Cascade(const std::vector<t_Window *> &windows, const T_RPOS &area)
{
    // Each window takes three quarters of the area and lies 12 pixels right of the one before, and
    // lower by its border and title bar so that the earlier title stays in view. In an area of 800
    // by 600 at (0, 0) the size is 600 by 450, so y starts again at the top once it passes 150.
    // Each such restart adds 12 to k, which shifts the column where x begins after its own
    // restart.
    const int32_t w = int32_t(area.w * 0.75f), h = int32_t(area.h * 0.75f);
    int32_t x = area.x, y = area.y, k = 0;
    for (t_Window *win : windows) {
        // The edges are tested against the area's size, not its far edges.
        if (x + w > area.w) {
            x = area.x + k;
        }
        if (y + h > area.h) {
            y = area.y;
            k += 12;
        }
        const int32_t below = IsWindow(win) ? win->bordersize + _IntBase.prefs.TITLEBAR_HEIGHT : 0;
        Place(win, x, y, w, h);
        x += 12;
        y += below;
    }
}

}  // namespace

void IMoveWindow(t_Window *window, int16_t x, int16_t y, uint8_t absolute)
{
    if (!IsWindow(window)) {
        return;
    }
    const bool clip = (window->flags & WF_CLIP_PARENT) != 0 && window->parent != nullptr;
    // With absolute 0, x and y are distances to move. Otherwise they are a position: inside the
    // parent's user area for a clipped window, on the screen for others.
    if (absolute == 0) {
        window->pos.x = int16_t(window->pos.x + x);
        window->pos.y = int16_t(window->pos.y + y);
        window->relative.x = int16_t(window->relative.x + x);
        window->relative.y = int16_t(window->relative.y + y);
    } else if (clip) {
        window->relative.x = x;
        window->relative.y = y;
        window->pos.x = int16_t(window->parent->user.x + x);
        window->pos.y = int16_t(window->parent->user.y + y);
    } else {
        // relative moves by the same distance as pos, so it must be worked out before pos is
        // overwritten: pos.x 100, relative.x 30 and a new x of 120 give relative.x 50.
        window->relative.x = int16_t(window->relative.x + x - window->pos.x);
        window->relative.y = int16_t(window->relative.y + y - window->pos.y);
        window->pos.x = x;
        window->pos.y = y;
    }
    RecalcUserSize(window);
    Tell(window, ACT_WINDOW_MOVE);
}

void SizeWindow(t_Window *window, int16_t w, int16_t h)
{
    if (!IsWindow(window)) {
        return;
    }
    window->pos.w = window->relative.w = w;
    window->pos.h = window->relative.h = h;
    RecalcUserSize(window);
    Tell(window, ACT_WINDOW_RESIZE);
}

void ResizeWindow(t_Window *window, const T_RPOS *rect)
{
    // rect is read before the window is tested, so it must not be null even when the window may be
    // gone.
    SetWindowRect(window, rect->x, rect->y, rect->w, rect->h, true, true);
}

void SetWindowRect(t_Window *window, int16_t x, int16_t y, int16_t w, int16_t h, bool size, bool place)
{
    if (!IsWindow(window)) {
        return;
    }
    WindowPass pass(CurrentWindowManager());
    // Here x and y are screen positions for clipped windows too, unlike in IMoveWindow.
    if (place) {
        window->relative.x = int16_t(window->relative.x + x - window->pos.x);
        window->relative.y = int16_t(window->relative.y + y - window->pos.y);
        window->pos.x = x;
        window->pos.y = y;
    }
    if (size) {
        window->pos.w = window->relative.w = w;
        window->pos.h = window->relative.h = h;
    }
    RecalcUserSize(window);
    // Maximised children are measured from the user area, so this has to follow RecalcUserSize. It
    // sends messages itself, after which Tell tests the window again.
    RelayoutMaximisedChildren(window);
    if (place) {
        Tell(window, ACT_WINDOW_MOVE);
    }
    if (size) {
        Tell(window, ACT_WINDOW_RESIZE);
    }
}

// Switches between maximised and restored; with maximise_only set, a window already maximised
// stays so. Either way a minimised window loses that state first.
void MaxiFFWindow(t_Window *window, uint8_t maximise_only)
{
    if (!IsWindow(window)) {
        return;
    }
    WindowPass pass(CurrentWindowManager());
    window->state &= ~WS_MINIMISED;
    t_Window *parent = (window->flags & WF_CHILD) != 0 ? window->parent : nullptr;
    T_RPOS target;
    if ((window->state & WS_MAXIMISED) != 0) {
        if (maximise_only != 0) {
            return;
        }
        target = window->restore;
        window->state &= ~WS_MAXIMISED;
        // Another child may have been maximised since, and its entry in the parent must stay.
        if (parent != nullptr && parent->maximised == window) {
            parent->maximised = nullptr;
        }
    } else {
        window->state |= WS_MAXIMISED;
        if (parent != nullptr) {
            parent->maximised = window;
        }
        // The rectangle to come back to has to be saved before pos takes the target.
        window->restore = window->pos;
        const bool clip = (window->flags & WF_CLIP_PARENT) != 0 && window->parent != nullptr;
        target = Grown(clip ? window->parent->user : WorkArea(), int16_t(window->bordersize));
    }
    window->pos = target;
    RelativeFromPosition(window);
    RecalcUserSize(window);
    Tell(window, ACT_WINDOW_RESIZE);
    Tell(window, ACT_WINDOW_MOVE);
    RelayoutMaximisedChildren(window);
    // The messages above may have closed the parent, and a window that is not WF_CHILD has none
    // here.
    if (IsWindow(parent)) {
        RecalcUserSize(parent);
    }
}

// The window must be a live one, as it is not tested here. Its rectangle stays as it is and no
// message is sent from here; the change is left to the rebuild being marked, and a second call
// undoes the first.
void ToggleWindowMinimised(t_Window *window)
{
    window->state ^= WS_MINIMISED;
    MarkWindowRebuild();
}

void RelayoutMaximisedChildren(t_Window *window)
{
    if (!IsWindow(window)) {
        return;
    }
    WindowPass pass(CurrentWindowManager());
    for (t_Node *n = window->children.head; IsWindow(window) && IsRealNode(n);) {
        // The successor is read before the messages go out, because their handling may take the
        // child off the list. The loop condition tests the parent again for the same reason.
        t_Node *next = n->succ;
        auto *child = reinterpret_cast<t_Window *>(n);
        if (IsWindow(child) && (child->state & WS_MAXIMISED) != 0) {
            child->pos = Grown(window->user, int16_t(child->bordersize));
            RecalcUserSize(child);
            child->relative = {int16_t(child->pos.x - window->user.x), int16_t(child->pos.y - window->user.y),
                               child->pos.w, child->pos.h};
            Tell(child, ACT_WINDOW_RESIZE);
            Tell(child, ACT_WINDOW_MOVE);
        }
        n = next;
    }
}

void TileAllWindows(t_List *list, const T_RPOS *area, uint16_t mode)
{
    if (list == nullptr || area == nullptr || mode > 2) {
        return;
    }
    WindowPass pass(CurrentWindowManager());
    std::vector<t_Window *> windows;
    // Walks from the tail to the head, so the last window of the list gets the first place. The
    // windows are collected before one is moved, since the messages of a move may change the list.
    for (t_Node *n = list->tailpred; IsRealNode(n); n = n->pred) {
        if (Tiled(reinterpret_cast<t_Window *>(n))) {
            windows.push_back(reinterpret_cast<t_Window *>(n));
        }
    }
    if (windows.empty()) {
        return;
    }
    if (mode == 2) {
        Cascade(windows, *area);
    } else {
        // Mode 0 fills columns and mode 1 rows.
        TileLines(windows, *area, mode == 0);
    }
}

void GetDesktopWorkArea(t_Window *taskbar, int16_t *x, int16_t *y, int16_t *w, int16_t *h)
{
    const auto *bar = taskbar != nullptr ? static_cast<const T_TASKBAR_HANDLER *>(taskbar->appdata) : nullptr;
    const uint16_t docking = bar != nullptr ? bar->docking : 0;
    const int16_t minx = int16_t(ScreenMinX), miny = int16_t(ScreenMinY);
    const int16_t maxx = int16_t(ScreenMaxX), maxy = int16_t(ScreenMaxY);
    // A taskbar that takes no room leaves the whole screen.
    if (bar == nullptr || (docking & (TBDOCK_HIDDEN | TBDOCK_RETRACTED | TBDOCK_NO_ROOM)) != 0) {
        *x = minx, *y = miny, *w = maxx, *h = maxy;
        return;
    }
    const T_RPOS &u = taskbar->user;
    // The first side found decides. A left bar with a user width of 64 on a screen 1280 wide gives
    // x 64 and w 1216; for a bottom bar the height ends where its user area begins.
    if ((docking & TBDOCK_LEFT) != 0) {
        *x = u.w, *w = int16_t(maxx - u.w), *y = miny, *h = maxy;
    } else if ((docking & TBDOCK_RIGHT) != 0) {
        *x = minx, *w = int16_t(maxx - u.w), *y = miny, *h = maxy;
    } else if ((docking & TBDOCK_TOP) != 0) {
        *y = u.h, *h = int16_t(maxy - u.h), *x = minx, *w = maxx;
    } else if ((docking & TBDOCK_BOTTOM) != 0) {
        *x = minx, *y = miny, *w = maxx, *h = u.y;
    }
}

void RelayoutDesktop()
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    if (m == nullptr) {
        return;
    }
    WindowPass pass(m);
    // The taskbar is rebuilt first because the work area is taken from its user area and docking.
    if (IsWindow(m->taskbar)) {
        ReconstructWindow(m->taskbar, nullptr);
    }
    const T_RPOS area = WorkArea();
    for (t_Node *n = m->windows.head; IsRealNode(n);) {
        t_Node *next = n->succ;
        auto *w = reinterpret_cast<t_Window *>(n);
        if (IsWindow(w) && (w->state & WS_MAXIMISED) != 0) {
            w->pos = Grown(area, int16_t(w->bordersize));
            RecalcUserSize(w);
            Tell(w, ACT_WINDOW_RESIZE);
            Tell(w, ACT_WINDOW_MOVE);
            RelayoutMaximisedChildren(w);
        }
        n = next;
    }
}
