// Borders: the handler and its commands, the sides it takes from the window, the visible
// parts of the edges, the frame and the resize pointers, the resize drag, the rectangle
// resize and the edge hit test.
#include <algorithm>
#include "exec/memory.h"
#include "gadget/gadget.h"
#include "intuition/border.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/private.h"
#include "intuition/regions.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"

namespace {

constexpr uint32_t kThinBorder = WF_THIN_BORDER;
constexpr uint16_t kSides[4] = {BORDER_TOP, BORDER_LEFT, BORDER_RIGHT, BORDER_BOTTOM};

// Valid only when the handler is the first member of T_BORDER_HANDLER, so that both share one
// address. Keep that field first.
T_BORDER_HANDLER *AsBorder(t_Handler *h)
{
    return reinterpret_cast<T_BORDER_HANDLER *>(h);
}

t_Window *WindowOf(T_BORDER_HANDLER *b)
{
    return reinterpret_cast<t_Window *>(b->handler.data);
}

int16_t I16(int32_t v)
{
    return int16_t(v);
}

t_Handler *FindTitleHandler(t_Window *w)
{
    // A failed search can return a node that is not an entry of the list, so the result is tested
    // with IsRealNode before the cast.
    t_Node *n = FindNode(w->handlers.head, "titlebar");
    return IsRealNode(n) ? reinterpret_cast<t_Handler *>(n) : nullptr;
}

bool Framed(const t_Window *w)
{
    return IsWindow(w) && (w->flags & WF_BORDER) != 0;
}

// A maximised window keeps its frame but is not resizable, so BorderDisplay shows no resize
// pointer and BorderMouse ignores its presses.
bool Resizable(const t_Window *w)
{
    return Framed(w) && (w->flags & WF_RESIZE) != 0 && (w->state & WS_MAXIMISED) == 0;
}

// The code, or 0 unless all the sides it needs are enabled.
uint16_t Reduced(uint16_t code, uint16_t edges)
{
    // A corner needs both of its sides and does not fall back to the one that remains. With the
    // top removed, edges is 0xE; EDGE_TOP_LEFT needs 0x3, only 0x2 matches, and the result is
    // EDGE_NONE.
    const uint16_t need = BorderEdgeSides(code);
    return need != 0 && (edges & need) == need ? code : uint16_t(EDGE_NONE);
}

// The rebuild callback registered by NewBorderHandler. It shrinks r in place, taking the border
// size once for each enabled side: with a border of 4 and all sides on, {0, 0, 100, 80} becomes
// {4, 4, 92, 72}.
void BorderStrip(t_Window *w, t_Handler *h, T_RPOS *r)
{
    if (!Framed(w)) {
        return;
    }
    const int16_t b = int16_t(w->bordersize);
    const uint16_t e = AsBorder(h)->edges;
    if ((e & BORDER_TOP) != 0) {
        r->y = I16(r->y + b);
        r->h = I16(r->h - b);
    }
    if ((e & BORDER_LEFT) != 0) {
        r->x = I16(r->x + b);
        r->w = I16(r->w - b);
    }
    if ((e & BORDER_RIGHT) != 0) {
        r->w = I16(r->w - b);
    }
    if ((e & BORDER_BOTTOM) != 0) {
        r->h = I16(r->h - b);
    }
}

// Refills the per-side tables that BorderDisplay paints and OverVisibleEdge searches. Both use the
// stored result, so it is only as fresh as the last ICMD_RECONSTRUCT.
void Visibility(T_BORDER_HANDLER *bh)
{
    t_Window *w = WindowOf(bh);
    if (!Framed(w)) {
        return;
    }
    const int32_t b = w->bordersize;
    const T_RPOS &p = w->pos;
    // The side bands start below an enabled top band and stop above an enabled bottom one, so no
    // pixel lies in two bands. For an 80-pixel-high window at y 0 with a border of 4, they run
    // from 4 for 72 pixels; without the top side, from 0 for 76.
    const int32_t y2 = (bh->edges & BORDER_TOP) != 0 ? p.y + b : p.y;
    const int32_t h2 = p.h - ((bh->edges & BORDER_TOP) != 0 ? b : 0) - ((bh->edges & BORDER_BOTTOM) != 0 ? b : 0);
    const T_RPOS bands[4] = {
        {p.x, p.y, p.w, I16(b)},
        {p.x, I16(y2), I16(b), I16(h2)},
        {I16(p.x + p.w - b), I16(y2), I16(b), I16(h2)},
        {p.x, I16(p.y + p.h - b), p.w, I16(b)},
    };
    for (uint32_t i = 0; i < 4; i++) {
        if ((bh->edges & kSides[i]) != 0) {
            WindowVisiblePart(w, &bands[i], &bh->visible[i]);
        } else {
            RewindTable(&bh->visible[i]);
        }
    }
}

// Searches the visible parts rather than the whole edge, so a stretch of border covered by another
// window does not bring up the resize pointer.
bool OverVisibleEdge(T_BORDER_HANDLER *bh, int16_t x, int16_t y)
{
    for (uint32_t i = 0; i < 4; i++) {
        if ((bh->edges & kSides[i]) != 0 && FindRectAtPoint(&bh->visible[i], x, y) != nullptr) {
            return true;
        }
    }
    return false;
}

void BorderDisplay(t_Handler *h)
{
    T_BORDER_HANDLER *bh = AsBorder(h);
    t_Window *w = WindowOf(bh);
    if (!Framed(w)) {
        return;
    }
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    const T_RPOS &p = w->pos;
    SaveWindowClip();
    ClipWindow(p.x, p.y, I16(p.x + p.w + 1), I16(p.y + p.h + 1));
    for (uint32_t i = 0; i < 4; i++) {
        if ((bh->edges & kSides[i]) != 0) {
            FillRegion(&bh->visible[i], c.SYSTEM_AREA);
        }
    }
    // The frame's far lines fall on the window's last column and row.
    if ((w->flags & kThinBorder) != 0) {
        DrawInverseWorkBorder(p.x, p.y, I16(p.w - 1), I16(p.h - 1), c.EDGE_LO, c.EDGE_HI);
    } else {
        // Only the raised frame is told which sides are enabled; the thin frame is drawn without
        // regard to removed edges.
        DrawWorkBorderSides(p.x, p.y, I16(p.w - 1), I16(p.h - 1), c.EDGE_HI, c.EDGE_LO, uint8_t(bh->edges));
    }
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    // The pointer is chosen during drawing, and only for the window the manager reports under the
    // mouse. Reduced then drops codes whose sides have been removed.
    if (Resizable(w) && m != nullptr && m->under == w && OverVisibleEdge(bh, w->mousex, w->mousey)) {
        const uint16_t code = Reduced(BorderEdgeAt(&p, w->mousex, w->mousey, int16_t(w->bordersize)), bh->edges);
        if (code != EDGE_NONE) {
            SetMouseImage(BorderEdgePointer(code));
        }
    }
    RestoreWindowClip();
    const T_RECT &saved = _WindowClips.window;
    ClipInsideWindow(saved.x1, saved.y1, saved.x2, saved.y2);
}

// ---- the resize ---------------------------------------------------------------------------------------

void BorderResize(t_Window *w, void *data)
{
    // Runs as the window's track callback, with the border record as its data. Each run works out
    // the rectangle again from the current mouse position and returns early if nothing changed, so
    // no message is sent for a still mouse.
    auto *bh = static_cast<T_BORDER_HANDLER *>(data);
    if (bh->resizing == EDGE_NONE || !IsWindow(w)) {
        return;
    }
    const int16_t b = int16_t(w->bordersize);
    int32_t minh = w->minh;
    bh->titlebar = FindTitleHandler(w);
    // A minimum height of 0 means it is derived: the title bar's answer to QueryHandler plus the
    // upper and lower border. An answer of 18 with a border of 4 gives 26.
    if (minh == 0 && bh->titlebar != nullptr) {
        minh = int32_t(QueryHandler(bh->titlebar, nullptr)) + 2 * b;
    }
    int16_t at[2] = {0, 0};
    GetMouseXY(at);
    const T_RPOS old = w->pos;
    T_RPOS r = old;
    // The stored drag offset is added to the mouse position, so the edge keeps its distance from
    // the pointer instead of jumping to it.
    GenericResize(&r, int16_t(w->minw), int16_t(minh), I16(at[0] + bh->dragx), I16(at[1] + bh->dragy),
                  int16_t(bh->resizing));
    if (r.x == old.x && r.y == old.y && r.w == old.w && r.h == old.h) {
        return;
    }
    w->pos = r;
    // A window clipped to its parent stores its position from the origin of the parent's user
    // area. Any other window has its stored position shifted by the same amount as its screen
    // position, whatever that position is measured from.
    if ((w->flags & WF_CLIP_PARENT) != 0 && w->parent != nullptr) {
        w->relative = {I16(r.x - w->parent->user.x), I16(r.y - w->parent->user.y), r.w, r.h};
    } else {
        w->relative = {I16(w->relative.x + r.x - old.x), I16(w->relative.y + r.y - old.y), r.w, r.h};
    }
    RecalcUserSize(w);
    SendWindowMessage(w, 0, ACT_WINDOW_RESIZE, nullptr);
    // The receiver of the resize message may have closed the window, so it is checked again before
    // its children are read.
    if (IsWindow(w) && w->childcount > 0) {
        RelayoutMaximisedChildren(w);
    }
}

// Compares the callback and its data, so that EndResize does not clear tracking that something
// else has since set on the window.
bool OwnsTracking(T_BORDER_HANDLER *bh)
{
    t_Window *w = WindowOf(bh);
    return IsWindow(w) && w->track == BorderResize && w->trackdata == bh;
}

// Ends a drag on button release, on loss of context or at deletion. Each caller first checks that
// resizing is set, which keeps the pointer image from being unlocked without a drag.
void EndResize(T_BORDER_HANDLER *bh)
{
    FreeMouseLimits();
    if (OwnsTracking(bh)) {
        WindowOf(bh)->track = nullptr;
        WindowOf(bh)->trackdata = nullptr;
    }
    bh->resizing = EDGE_NONE;
    UnLockMouseImage();
}

uint32_t StartResize(T_BORDER_HANDLER *bh, t_Window *w, int16_t x, int16_t y)
{
    // The press is tested against the window's whole frame, then against the enabled sides; 0
    // tells the caller that the press was not used.
    const uint16_t code = Reduced(BorderEdgeAt(&w->pos, x, y, int16_t(w->bordersize)), bh->edges);
    if (code == EDGE_NONE) {
        return 0;
    }
    if ((w->flags & WF_FREE_POINTER) == 0) {
        ConfineMouseForWindow(w);
    }
    SetMouseImage(BorderEdgePointer(code));
    LockMouseImage();
    // Must come before the resize is recorded, because BorderControl ends a recorded resize when
    // it receives ICMD_LOOSE_CONTEXT.
    LooseAllContext();
    // Giving up the context can run other code, so the handler must still belong to the window
    // before either record is written.
    if (!IsHandlerOfWindow(w, &bh->handler)) {
        return 1;
    }
    w->track = BorderResize;
    w->trackdata = bh;
    bh->titlebar = FindTitleHandler(w);
    bh->resizing = code;
    const T_RPOS &p = w->pos;
    const bool left = code == EDGE_TOP || code == EDGE_LEFT || code == EDGE_TOP_LEFT || code == EDGE_BOTTOM_LEFT;
    const bool top = code == EDGE_TOP || code == EDGE_LEFT || code == EDGE_TOP_LEFT || code == EDGE_TOP_RIGHT;
    // Distance from the pointer to the dragged edge. With x 100 and width 200, gripping the right
    // edge at 297 stores 3, so a mouse at 350 puts the edge at 353. For a single side the offset
    // of the other axis is stored too, but GenericResize ignores it.
    bh->dragx = I16((left ? p.x : p.x + p.w) - x);
    bh->dragy = I16((top ? p.y : p.y + p.h) - y);
    return 1;
}

uint32_t BorderMouse(T_BORDER_HANDLER *bh, const T_MOUSE_MSG *m)
{
    t_Window *w = WindowOf(bh);
    if (m == nullptr || !Resizable(w)) {
        return 0;
    }
    switch (m->type) {
    case ACT_LMOUSE_DOWN:
        return StartResize(bh, w, m->x, m->y);
    case ACT_LMOUSE_UP:
        if (bh->resizing == EDGE_NONE) {
            return 0;
        }
        EndResize(bh);
        return 1;
    default:
        return 0;
    }
}

void DeleteBorder(T_BORDER_HANDLER *bh)
{
    // The window's track data points to this record, so a running drag must be ended before the
    // record goes away.
    if (bh->resizing != EDGE_NONE) {
        EndResize(bh);
    }
    for (T_TABLE &t : bh->visible) {
        EmptyTable(&t);
    }
    // The rebuild entry holds this handler for BorderStrip; if it stayed, the next size
    // calculation would use a deleted record.
    if (bh->rebuild != nullptr) {
        DelNode(&bh->rebuild->node, sizeof(T_WINDOW_REBUILD));
        bh->rebuild = nullptr;
    }
}

// The block's real type depends on the command: for ICMD_MOUSE it is a mouse message, which
// BorderMouse checks for null. The other commands do not read it.
uintptr_t BorderControl(t_Handler *h, uint32_t command, T_HANDLER_BLOCK *block)
{
    T_BORDER_HANDLER *bh = AsBorder(h);
    switch (command) {
    case HCMD_DELETE:
        DeleteBorder(bh);
        return 0;
    case ICMD_MOUSE:
        return BorderMouse(bh, reinterpret_cast<const T_MOUSE_MSG *>(block));
    case ICMD_LOOSE_CONTEXT:
        if (bh->resizing != EDGE_NONE) {
            EndResize(bh);
        }
        return 0;
    case ICMD_RECONSTRUCT:
        Visibility(bh);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

// ---- edges and codes ---------------------------------------------------------------------------------

uint16_t BorderEdgeSides(uint16_t code)
{
    // Indexed by edge code, so the order must match the EDGE_ enum. Code 7, bottom-right, gives
    // 0x8 | 0x4 = 0xC.
    constexpr uint16_t sides[9] = {0,
                                   BORDER_TOP,
                                   BORDER_BOTTOM,
                                   BORDER_LEFT,
                                   BORDER_RIGHT,
                                   BORDER_TOP | BORDER_LEFT,
                                   BORDER_TOP | BORDER_RIGHT,
                                   BORDER_BOTTOM | BORDER_RIGHT,
                                   BORDER_BOTTOM | BORDER_LEFT};
    return code < 9 ? sides[code] : 0;
}

uint16_t BorderEdgePointer(uint16_t code)
{
    // Opposite edges share an image, and so do diagonally opposite corners: top-left and
    // bottom-right both give 4, top-right and bottom-left both give 2.
    constexpr uint16_t images[9] = {0, 3, 3, 1, 1, 4, 2, 4, 2};
    return code < 9 ? images[code] : 0;
}

// ---- the handler -------------------------------------------------------------------------------------

t_Handler *NewBorderHandler(t_Window *window)
{
    if (!IsWindow(window)) {
        return nullptr;
    }
    t_Handler *h = NewHandler(&window->handlers, BorderControl, BorderDisplay, "Border", PRI_BORDER,
                              sizeof(T_BORDER_HANDLER), reinterpret_cast<uintptr_t>(window));
    if (h == nullptr) {
        return nullptr;
    }
    T_BORDER_HANDLER *bh = AsBorder(h);
    const uint16_t width = _IntBase.prefs.BORDER_WIDTH;
    // A thin frame takes one pixel less than the preference, so 4 becomes 3. The test for a width
    // above 0 keeps an unsigned 0 from wrapping to 65535.
    window->bordersize = (window->flags & kThinBorder) != 0 && width > 0 ? uint16_t(width - 1) : width;
    for (T_TABLE &t : bh->visible) {
        InitTable(&t, sizeof(T_RPOS));
    }
    bh->rebuild = NewWindowRebuild(window, h, PRI_BORDER_REBUILD, BorderStrip);
    bh->edges = BORDER_ALL;
    return h;
}

void RemoveBorderEdge(t_Window *window, uint16_t edges)
{
    if (!IsWindow(window)) {
        return;
    }
    t_Node *n = FindNode(window->handlers.head, "Border");
    // The name alone does not prove the record's type; the command function does, and only then is
    // the cast to T_BORDER_HANDLER valid.
    if (!IsRealNode(n) || reinterpret_cast<t_Handler *>(n)->command != BorderControl) {
        return;
    }
    AsBorder(reinterpret_cast<t_Handler *>(n))->edges &= uint16_t(~edges);
    // The cleared sides no longer take room in BorderStrip, so the user area has to be worked out
    // again.
    RecalcUserSize(window);
}

// ---- geometry ------------------------------------------------------------------------------------------

int32_t GenericResize(T_RPOS *rect, int16_t minw, int16_t minh, int16_t x, int16_t y, int16_t code)
{
    if (rect == nullptr || code < EDGE_TOP || code > EDGE_BOTTOM_LEFT) {
        return 0;
    }
    const uint16_t sides = BorderEdgeSides(uint16_t(code));
    // Edges are held in 32 bits, so that sums of 16-bit positions and sizes do not overflow before
    // they are clamped.
    int32_t left = rect->x, top = rect->y, right = rect->x + rect->w, bottom = rect->y + rect->h;
    // The opposite edge stays put and the minimum limits the moving one. For {10, 10, 100, 80}
    // with minh 40, dragging the top to 70 stops at 50, since the bottom stays at 90.
    if ((sides & BORDER_TOP) != 0) {
        top = std::min<int32_t>(y, bottom - minh);
    }
    if ((sides & BORDER_BOTTOM) != 0) {
        bottom = std::max<int32_t>(y, top + minh);
    }
    if ((sides & BORDER_LEFT) != 0) {
        left = std::min<int32_t>(x, right - minw);
    }
    if ((sides & BORDER_RIGHT) != 0) {
        right = std::max<int32_t>(x, left + minw);
    }
    // Only a moved left or top edge shows in the result; dragging the right or bottom edge gives 0
    // although the size changed. The mask keeps a negative dy out of the upper half: dx 0 and dy
    // -40 give 0x0000FFD8.
    const int32_t dx = rect->x - left, dy = rect->y - top;
    *rect = {I16(left), I16(top), I16(right - left), I16(bottom - top)};
    return int32_t((uint32_t(dx) << 16) | (uint32_t(dy) & 0xFFFFu));
}

uint16_t BorderEdgeAt(const T_RPOS *rect, int16_t x, int16_t y, int16_t border)
{
    const int32_t l = rect->x, t = rect->y, w = rect->w, h = rect->h, b = border;
    const int32_t r = l + w, bt = t + h;
    const T_RPOS top = {I16(l), I16(t), I16(w), I16(b)};
    const T_RPOS bottom = {I16(l), I16(bt - b + 1), I16(w), I16(b)};
    const T_RPOS left = {I16(l), I16(t), I16(b), I16(h)};
    const T_RPOS right = {I16(r - b + 1), I16(t), I16(b), I16(h)};
    // The strips overlap at the corners, and the corner test makes either one give the same code
    // there. With left 100, width 200 and a point inside the top strip, x 105 is top-left (below
    // 108), 200 is top and 293 is top-right (above 292).
    if (PointBoxColl(&top, x, y) != 0) {
        return x < l + BORDER_CORNER ? EDGE_TOP_LEFT : x > r - BORDER_CORNER ? EDGE_TOP_RIGHT : EDGE_TOP;
    }
    if (PointBoxColl(&bottom, x, y) != 0) {
        return x < l + BORDER_CORNER ? EDGE_BOTTOM_LEFT : x > r - BORDER_CORNER ? EDGE_BOTTOM_RIGHT : EDGE_BOTTOM;
    }
    if (PointBoxColl(&left, x, y) != 0) {
        return y < t + BORDER_CORNER ? EDGE_TOP_LEFT : y > bt - BORDER_CORNER ? EDGE_BOTTOM_LEFT : EDGE_LEFT;
    }
    if (PointBoxColl(&right, x, y) != 0) {
        return y < t + BORDER_CORNER ? EDGE_TOP_RIGHT : y > bt - BORDER_CORNER ? EDGE_BOTTOM_RIGHT : EDGE_RIGHT;
    }
    return EDGE_NONE;
}
