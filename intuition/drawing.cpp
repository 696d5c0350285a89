// Window regions and drawing: the display pass of the window manager, the lazy rebuild of
// every window's region tables, the window under a point and a window's background.
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/private.h"
#include "intuition/regions.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/state.h"

namespace {

// Runs one frame of the window display: it samples the mouse, finds the window under it, lets the
// active window track, then draws each list from the back with children on top of their parent.
// Region tables are rebuilt only when the manager is marked, and the mark is checked before each
// window, so a change made while drawing reaches the windows still to come. A rebuild cuts each
// window against whatever lies in front of it and splits its user area into bitmap, texture and
// plain background. Message receivers and handlers can remove windows, so the window is tested
// again after such calls.
constexpr uint16_t kBusyPointer = 6;
constexpr uint32_t kTextureDrawingMode = 25;

t_Window *AsWindow(t_Node *n)
{
    return reinterpret_cast<t_Window *>(n);
}

T_RECT RectOf(const T_RPOS &r)
{
    T_RECT e;
    RposToRect(&r, &e);
    return e;
}

// A rectangle of a window (its own or its user area), cut to its parent's user area when
// the window is clipped to it.
T_RPOS CutToParent(const t_Window *w, const T_RPOS &r)
{
    T_RPOS out = r;
    // Only the direct parent's user area cuts; without the flag or a parent the rectangle comes
    // back unchanged.
    if ((w->flags & WF_CLIP_PARENT) != 0 && w->parent != nullptr) {
        const T_RECT c = RectOf(w->parent->user);
        ReduceRectangleClip(&r, &c, &out);
    }
    return out;
}

// The two tables must be different ones, since region is rewritten while cuts is being walked. It
// stops early once nothing is left to cut.
void SubtractRegion(T_TABLE *region, T_TABLE *cuts)
{
    for (uint32_t i = 0; i < cuts->used && region->used != 0; i++) {
        SubtractRect(reinterpret_cast<const T_RPOS *>(cuts->data + size_t(i) * cuts->entrysize), region);
    }
}

// One rectangle minus a region.
void RectMinus(T_TABLE *out, const T_RPOS &r, T_TABLE *minus)
{
    RewindTable(out);
    T_RPOS on;
    // Parts off the screen are dropped before the subtraction, so they never become rectangles to
    // draw.
    ClipRposToScreen(&r, &on);
    AddRectToRegion(out, &on);
    SubtractRegion(out, minus);
}

void SubtractChildren(T_TABLE *region, t_Window *w);

// A window in front hides what it covers, unless minimised or see-through; its children
// hide theirs unless it is minimised.
void SubtractWindow(T_TABLE *region, t_Window *o)
{
    if (!IsWindow(o) || (o->state & WS_MINIMISED) != 0) {
        if (IsWindow(o)) {
            // Windows are rebuilt from the back, so this one can be reached before its own turn;
            // it is marked hidden already now.
            o->state |= WS_HIDDEN;
        }
        return;
    }
    if ((o->flags & WF_SEETHROUGH) == 0) {
        // What the parent cuts off is not drawn, so it must not hide anything behind it either.
        const T_RPOS r = CutToParent(o, o->pos);
        SubtractRect(&r, region);
    }
    SubtractChildren(region, o);
}

void SubtractChildren(T_TABLE *region, t_Window *w)
{
    for (t_Node *n = w->children.head; IsRealNode(n) && region->used != 0; n = n->succ) {
        SubtractWindow(region, AsWindow(n));
    }
}

// Everything in front of a node of a list, walking toward the front.
void SubtractInFront(T_TABLE *region, t_Window *w)
{
    for (t_Node *n = w->node.pred; IsRealNode(n) && region->used != 0; n = n->pred) {
        SubtractWindow(region, AsWindow(n));
    }
}

// Starts from the part on the screen and removes what lies in front. The window's own children are
// not removed, so it is drawn beneath them too.
void BuildVisible(t_Window *w, t_Window *parent)
{
    T_RPOS on;
    ClipRposToScreen(&w->pos, &on);
    AddRectToRegion(&w->visible, &on);
    SubtractInFront(&w->visible, w);
    // A child is also hidden by what lies in front of each of its ancestors.
    for (t_Window *a = parent; a != nullptr && w->visible.used != 0; a = a->parent) {
        SubtractInFront(&w->visible, a);
    }
    // Fully covered: ReconstructWindow then leaves out the handlers and pictures, and the display
    // draws nothing of this window.
    if (w->visible.used == 0) {
        w->state |= WS_HIDDEN;
    }
}

// Needs the covered region to be ready. Each picture area is recorded whole in pictures and, less
// the covered parts, in its own region.
void BuildPictures(t_Window *w)
{
    const T_RPOS user = CutToParent(w, w->user);
    if (w->bitmap != nullptr) {
        int16_t at[2];
        GetBitmapPosition(w, at);
        const T_RPOS placed = {at[0], at[1], int16_t(w->bitmap->raster.width), int16_t(w->bitmap->raster.height)};
        const T_RECT c = RectOf(user);
        T_RPOS r;
        ReduceRectangleClip(&placed, &c, &r);
        AddRectToRegion(&w->pictures, &r);
        RectMinus(&w->bitmapregion, r, &w->covered);
    }
    if (w->texture != nullptr) {
        // A texture fills the whole user area, so the background below comes out empty.
        AddRectToRegion(&w->pictures, &user);
        RectMinus(&w->textureregion, user, &w->covered);
    }
    RectMinus(&w->background, user, &w->covered);
    // Pictures leave the background, so no pixel is filled twice. A 50 by 50 bitmap inside an
    // uncovered 200 by 100 user area leaves 17500 of 20000 pixels to fill.
    SubtractRegion(&w->background, &w->pictures);
}

void RebuildHandlers(t_Window *w)
{
    int16_t at[2] = {w->mousex, w->mousey};
    SendToWindowHandlers(w, ICMD_RECONSTRUCT, at);
}

// Only the window under the pointer chooses the image, and busy wins over its pointer areas.
// DrawOne calls this before the handlers, so an image set by one of them replaces this choice.
void PointerImage(T_WINDOW_MANAGER *m, t_Window *w, int16_t x, int16_t y)
{
    if (w != m->under) {
        return;
    }
    if ((w->state & WS_BUSY) != 0) {
        SetMouseImage(kBusyPointer);
    } else if (auto *area = static_cast<T_POINTER_AREA *>(FindRectAtPoint(&w->pointerareas, x, y))) {
        SetMouseImage(uint16_t(area->image));
    }
}

void Track(t_Window *w)
{
    // The active window has already tracked at the start of the frame; without this test it would
    // run twice.
    if (w != _IntBase.activewindow && w->track != nullptr) {
        w->track(w, w->trackdata);
    }
}

void RefreshWindowHandlers(t_Window *w)
{
    // A handler may delete itself or the whole window while drawing. The successor is therefore
    // read first, and the window is tested before the node, which may have gone with it.
    for (t_Node *n = w->handlers.head; IsWindow(w) && IsRealNode(n);) {
        t_Node *next = n->succ;
        TimedRefresh(reinterpret_cast<t_Handler *>(n));
        n = next;
    }
}

// The manager rebuilds all regions, and every other display handler its own.
void RebuildIfMarked(T_WINDOW_MANAGER *m, int16_t x, int16_t y)
{
    if ((m->flags & WMF_REBUILD) != 0) {
        int16_t at[2] = {x, y};
        SendToHandlers(m->displaylist, ICMD_RECONSTRUCT, at);
        // Cleared after the handlers have answered, so marks they set during the rebuild do not
        // start another one.
        m->flags &= ~WMF_REBUILD;
    }
}

void DrawOne(T_WINDOW_MANAGER *m, t_Window *w, int16_t x, int16_t y)
{
    PointerImage(m, w, x, y);
    if ((w->flags & WF_CLIP_PARENT) != 0 && w->parent != nullptr) {
        const T_RPOS &u = w->parent->user;
        // A clipped child may draw only inside its parent's user area. The limits are set anew for
        // each window, so the last one's do not carry over.
        SetScreenLimits(u.x, u.y, int16_t(u.x + u.w), int16_t(u.y + u.h));
    } else {
        SetScreenLimitsFromDisplay();
    }
    // Only a scene opened here is closed here; when BeginScene returns 0, EndScene is left out.
    const bool scene = BeginScene() != 0;
    Track(w);
    if (IsWindow(w)) {
        PrepareTextBuffer();
        StartTimeUnit(&w->drawtime);
        DrawWindowBody(w);
        if ((w->state & WS_HIDDEN) == 0) {
            RefreshWindowHandlers(w);
        }
    }
    // Queued drawing has to go out before the scene ends and before the next window changes the
    // limits.
    FlushDrawBuffers();
    if (scene) {
        EndScene();
    }
    if (IsWindow(w)) {
        StopTimeUnit(&w->drawtime);
    }
}

}  // namespace

// ---- the display pass ------------------------------------------------------------------------

void WindowManagerDisplay(t_Handler *handler)
{
    auto *m = reinterpret_cast<T_WINDOW_MANAGER *>(handler);
    {
        WindowPass pass(m);
        ResetPixelCounters();
        // Restarted each frame, so a frame without a rebuild reports 0.
        ReconstructTimer.elapsed = 0;
        int16_t at[2] = {0, 0};
        GetMouseXY(at);
        // Found before anything is drawn; handlers compare their window with it to tell whether
        // the pointer is really on them.
        m->under = WindowAtPoint(&m->windows, at[0], at[1]);
        if ((m->flags & WMF_CHANGED) != 0) {
            // Cleared first: a window made by a receiver is announced next pass.
            m->flags &= ~WMF_CHANGED;
            SendMessageToWindowList(&m->windows, 0, ACT_EXTERNAL_REBUILD, nullptr);
        }
        if (t_Window *active = _IntBase.activewindow; IsWindow(active)) {
            active->mousex = at[0];
            active->mousey = at[1];
            if (active->track != nullptr) {
                // Runs ahead of all drawing, so a drag shows its new position in this same frame.
                active->track(active, active->trackdata);
            }
        }
        DrawWindowList(m, &m->windows, at[0], at[1]);
    }
    T_GPU_PERF_STATS_PIXELS counted = {};
    // Read once the inner block has ended the window pass, so that all of this frame's windows are
    // counted.
    GetGPUPerfStats(&counted);
    CopyDrawStats(&DrawStats, counted);
}

void CopyDrawStats(T_GPU_PERF_STATS *out, const T_GPU_PERF_STATS_PIXELS &c)
{
    // Starts at zero, so counters with no source below read 0 instead of leftovers.
    T_GPU_PERF_STATS s = {};
    s.counters[DRAWSTAT_PIXELS_WRITTEN] = c.pixelswritten;
    s.counters[DRAWSTAT_PIXELS_READ] = c.pixelsread;
    s.counters[DRAWSTAT_POINTS] = c.points;
    s.counters[DRAWSTAT_LINES] = c.lines;
    s.counters[DRAWSTAT_TRIANGLES_PROCESSED] = c.trianglesprocessed;
    s.counters[DRAWSTAT_TRIANGLES_DRAWN] = c.trianglesdrawn;
    s.counters[DRAWSTAT_SWAPS] = c.swaps;
    s.counters[DRAWSTAT_VB_DISPLAYED] = c.vbdisplayed;
    s.counters[DRAWSTAT_VB_TOTAL] = c.vbtotal;
    s.counters[DRAWSTAT_VB_WEIGHT] = c.vbweight;
    s.counters[DRAWSTAT_TEXTURES_VRAM] = c.texturesvram;
    s.counters[DRAWSTAT_TEXTURES_TOTAL] = c.texturestotal;
    s.counters[DRAWSTAT_TEXTURE_BYTES] = c.texturebytes;
    s.counters[DRAWSTAT_IB_WEIGHT] = c.ibweight;
    *out = s;
}

void DrawWindowList(T_WINDOW_MANAGER *m, t_List *list, int16_t x, int16_t y)
{
    WindowPass pass(m);
    // From the back; the window in front is taken first, as drawing may remove windows.
    for (t_Node *n = list->tailpred; IsRealNode(n);) {
        t_Node *next = n->pred;
        t_Window *w = AsWindow(n);
        n = next;
        if (!IsWindow(w)) {
            continue;
        }
        _IntBase.drawnwindow = w;
        // Happens once in a window's life. A dependant window gets no message but is still marked
        // as shown.
        if ((w->state & WS_SHOWN) == 0) {
            if ((w->flags & WF_DEPENDANT) == 0) {
                SendWindowMessage(w, 0, ACT_FIRSTTIME_RUN, w);
            }
            w->state |= WS_SHOWN;
            if (!IsWindow(w)) {
                continue;
            }
        }
        w->mousex = x;
        w->mousey = y;
        // Before the hidden test, so that a window shown again is drawn this frame.
        RebuildIfMarked(m, x, y);
        if (!IsWindow(w)) {
            continue;
        }
        if ((w->state & WS_HIDDEN) != 0) {
            // A minimised window is skipped with all its children. One that is merely covered
            // still tracks, so a drag goes on, and its children are visited because they may reach
            // outside it.
            if ((w->state & WS_MINIMISED) != 0) {
                continue;
            }
            Track(w);
        } else {
            DrawOne(m, w, x, y);
        }
        if (IsWindow(w) && !IsListEmpty(&w->children)) {
            // Drawn after the parent, so that children end up on top of it.
            DrawWindowList(m, &w->children, x, y);
        }
    }
    SetScreenLimitsFromDisplay();
}

void DrawWindowBody(t_Window *w)
{
    ClipWindow(w->pos.x, w->pos.y, int16_t(w->pos.x + w->pos.w), int16_t(w->pos.y + w->pos.h));
    if ((w->flags & WF_CLEAR_ZBUFFER) != 0) {
        SetDepthBufferMode(2);
        ClearDepthBuffer();
    }
    SetDepthBufferMode(0);
    // Such a window gets its clip and depth setup but no fill; its handlers draw over whatever is
    // already there.
    if ((w->flags & WF_NO_BACK) != 0) {
        return;
    }
    if (w->bitmap != nullptr) {
        int16_t at[2];
        GetBitmapPosition(w, at);
        // The position is that of the whole bitmap, while the region limits which parts of it are
        // copied.
        DisplayRasterRegions(&w->bitmap->raster, &w->bitmapregion, at[0], at[1]);
    }
    FillRegion(&w->background, w->UserAreaColour);
    if (w->texture != nullptr) {
        SetDrawingMode(kTextureDrawingMode);
        SetConstantColour(w->UserAreaColour);
        SetActiveTexture(0, w->texture);
        DrawTextureRegions(w->texture, &w->textureregion, &w->user);
        // Colour and mode are put back, so that the handlers drawing next do not inherit the
        // texture's settings.
        SetConstantColour(0xFF000000u);
        SetDefaultDrawingMode();
    }
    // Looks at the colour's top byte: 0x80203040 gives 128, below 255, so the fill is sent out
    // before the handlers draw over it.
    if ((w->UserAreaColour >> 24) < 255) {
        FlushDrawBuffers();
    }
}

// ---- the regions -------------------------------------------------------------------------------

void ReconstructAllWindows(T_WINDOW_MANAGER *m)
{
    WindowPass pass(m);
    int16_t saved[4];
    GetScreenLimits(saved);
    // A rebuild can start in the middle of a drawing pass, when the limits are narrowed to some
    // parent's user area. Regions must be cut to the whole display, and the old limits are put
    // back at the end.
    SetScreenLimitsFromDisplay();
    StartTimeUnit(&ReconstructTimer);
    for (t_Node *n = m->windows.tailpred; IsRealNode(n);) {
        t_Node *next = n->pred;
        t_Window *w = AsWindow(n);
        if (IsWindow(w)) {
            w->state &= ~WS_LAYOUT;
            ReconstructWindow(w, nullptr);
        }
        n = next;
    }
    ScreenMinX = uint16_t(saved[0]);
    ScreenMinY = uint16_t(saved[1]);
    ScreenMaxX = uint16_t(saved[2]);
    ScreenMaxY = uint16_t(saved[3]);
    StopTimeUnit(&ReconstructTimer);
}

void ReconstructWindow(t_Window *w, t_Window *parent)
{
    if (!IsWindow(w)) {
        return;
    }
    for (T_TABLE *t : {&w->pointerareas, &w->visible, &w->background, &w->covered, &w->pictures,
                       &w->bitmapregion, &w->textureregion}) {
        RewindTable(t);
    }
    w->state &= ~WS_HIDDEN;
    const bool parenthidden = parent != nullptr && (parent->state & WS_HIDDEN) != 0;
    // A hidden parent hides only children clipped to it; an unclipped child may still show beyond
    // the parent's edges.
    if ((w->state & WS_MINIMISED) != 0 || (parenthidden && (w->flags & WF_CLIP_PARENT) != 0)) {
        w->state |= WS_HIDDEN;
    }
    if ((w->state & WS_HIDDEN) == 0) {
        // Comes before the children, which read this window's hidden state.
        BuildVisible(w, parent);
    }
    for (t_Node *n = w->children.tailpred; IsWindow(w) && IsRealNode(n);) {
        t_Node *next = n->pred;
        t_Window *child = AsWindow(n);
        if (IsWindow(child)) {
            child->state &= ~WS_LAYOUT;
            ReconstructWindow(child, w);
        }
        n = next;
    }
    // The complement of visible: a window 100 wide with its left 30 columns hidden has those 30 in
    // covered. It must be ready before BuildPictures subtracts it.
    RectMinus(&w->covered, w->pos, &w->visible);
    if ((w->state & WS_HIDDEN) == 0) {
        RebuildHandlers(w);
        if (!IsWindow(w)) {
            return;
        }
        BuildPictures(w);
    }
    if (w->visible.used == 0) {
        w->state |= WS_HIDDEN;
    }
}

t_Window *WindowAtPoint(t_List *list, int16_t x, int16_t y)
{
    // The list's head is the front window, so the first hit is the topmost. Minimised and no-hit
    // windows are passed over together with their children.
    for (t_Node *n = list->head; IsRealNode(n); n = n->succ) {
        t_Window *w = AsWindow(n);
        if (!IsWindow(w) || (w->state & WS_MINIMISED) != 0 || (w->flags & WF_NO_HIT) != 0) {
            continue;
        }
        // Children are asked before the parent's own rectangle is tested, so a child lying outside
        // its parent can still be hit.
        if (t_Window *child = WindowAtPoint(&w->children, x, y)) {
            return child;
        }
        const T_RPOS r = CutToParent(w, w->pos);
        if (PointBoxColl(&r, x, y) != 0) {
            return w;
        }
    }
    return nullptr;
}

void GetBitmapPosition(t_Window *w, int16_t out[2])
{
    const T_RPOS &u = w->user;
    const int32_t bw = w->bitmap != nullptr ? w->bitmap->raster.width : 0;
    const int32_t bh = w->bitmap != nullptr ? w->bitmap->raster.height : 0;
    // Columns: left, centre, right; rows: top, middle, bottom.
    const int32_t xs[3] = {u.x, u.x + u.w / 2 - bw / 2, u.x + u.w - bw};
    const int32_t ys[3] = {u.y, u.y + u.h / 2 - bh / 2, u.y + u.h - bh};
    if (w->placement == 9) {
        out[0] = int16_t(u.x + w->bitmapx);
        out[1] = int16_t(u.y + w->bitmapy);
    } else if (w->placement < 9) {
        // Placements 0 to 8 count along the rows: 5 gives column 2 and row 1, the right edge at
        // middle height. 9 uses the window's own offsets, and higher values fall back to the top
        // left corner.
        out[0] = int16_t(xs[w->placement % 3]);
        out[1] = int16_t(ys[w->placement / 3]);
    } else {
        out[0] = u.x;
        out[1] = u.y;
    }
}
