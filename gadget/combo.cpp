// The combo gadget: its making and removal, the children's extent, the view and the display.
#include <algorithm>
#include "exec/memory.h"
#include "gadget/combobars.h"
#include "gadget/comboprivate.h"
#include "gadget/private.h"
#include "gadget/simpletrack.h"
#include "gadget/types.h"
#include "limner/drawbuffer.h"

namespace {

// Builds, measures, draws and frees a scrolling container whose children live in a gadget list of
// their own. The children's extent is compared with the box to find which bars are needed, and the
// room left over becomes the view. The scroll offsets are the shared state: a held bar or a newly
// current child changes them, and the children move only when the whole window is laid out again.
// The display therefore settles the offsets first, rebuilds if they moved, and then draws the
// children clipped to the view.
constexpr int32_t kNoChild = 10000;   // the minimum of an empty combo

int16_t BarWidth()
{
    return int16_t(_IntBase.prefs.SCROLLBAR_WIDTH);
}

T_SCROLLBAR *BarOf(t_gadget *bar)
{
    return static_cast<T_SCROLLBAR *>(bar->typedata);
}

// While the bar is held its position moves the contents; true when they moved.
bool TakeHeldBar(t_gadget *bar, int32_t *scroll)
{
    T_SCROLLBAR *s = BarOf(bar);
    if (s == nullptr || (bar->flags & GADGET_FLAGS_CURRENT) == 0 || s->position == *scroll) {
        return false;
    }
    *scroll = s->position;
    return true;
}

// The current child is brought into view once each time it changes: a child the user
// scrolls away from afterwards stays where the user put it.
bool KeepChildInView(T_COMBO *combo)
{
    t_gadget *child = ComboCurrentChild(combo);
    if (child == nullptr || child == combo->shown) {
        return false;
    }
    // Noted before any scrolling is worked out, so a child that already fits also counts as shown
    // and later scrolling is left alone.
    combo->shown = child;
    const int32_t top = child->basey, bottom = child->basey + child->height, h = combo->view.h;
    int32_t y = combo->scrolly;
    // With a view 100 high and no scroll, a child at 150 that is 30 high ends at 180, so y becomes
    // 80 and its bottom edge just fits.
    if (bottom - y > h) {
        y = bottom - h;
    }
    // The top edge wins when both cannot show: a child at 150 that is 200 high gives 250 above,
    // cut back to 150 here.
    y = std::min(y, top);
    y = std::max(std::min(y, combo->maxy - h), 0);
    if (y == combo->scrolly) {
        return false;
    }
    combo->scrolly = y;
    // Without this a held bar would still have the old position, and TakeHeldBar would undo the
    // move in the same display.
    UpdateComboPosToScrollBar(combo);
    return true;
}

// The window clip cut to the view for the children; the clip before is handed back.
T_RECT ClipToView(const T_RPOS &view)
{
    const T_RECT before = _WindowClips.window;
    // The view is intersected with the clip in force, so a combo inside another does not widen the
    // outer one's clip.
    const int16_t x1 = std::max(before.x1, view.x), y1 = std::max(before.y1, view.y);
    const int16_t x2 = std::min(before.x2, int16_t(view.x + view.w)), y2 = std::min(before.y2, int16_t(view.y + view.h));
    // A view outside the window clips everything, never an inverted rectangle.
    ClipWindow(x1, y1, std::max(x1, x2), std::max(y1, y2));
    return before;
}

}  // namespace

t_gadget *ComboCurrentChild(T_COMBO *combo)
{
    // Owners may remove children; a removed one is forgotten rather than called.
    for (t_Node *n = combo->children.head; IsGadgetNode(n); n = n->succ) {
        if (AsGadget(n) == combo->currentchild) {
            return combo->currentchild;
        }
    }
    combo->currentchild = nullptr;
    return nullptr;
}

// May run while a container's child list is current, as when a combo inside another is handed a
// message. The layout has to start from the window's own list with no offsets, so the handler's
// place is saved, reset and put back for the caller.
void RebuildComboWindow(t_Window *w)
{
    t_Gaget_Handler *h = FindGadgetHandler(w);
    if (h == nullptr) {
        ReconstructWindow(w, w->parent);
        return;
    }
    t_List *const current = h->current;
    const int16_t dx = h->offsetx, dy = h->offsety;
    const uint16_t flags = h->flags;
    T_RPOS *const view = h->containerview;
    h->current = &h->gadgets;
    h->offsetx = h->offsety = 0;
    h->flags &= ~GHF_IN_CONTAINER;
    ReconstructWindow(w, w->parent);
    h->current = current;
    h->offsetx = dx;
    h->offsety = dy;
    h->flags = flags;
    h->containerview = view;
}

uintptr_t InitComboGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    g->control = ControlComboGadget;
    g->x = init->x;
    g->y = init->y;
    g->width = init->base_width;
    g->height = init->base_height;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_COMBO]);
    auto *combo = static_cast<T_COMBO *>(AllocMemC(sizeof(T_COMBO)));
    g->typedata = combo;
    g->display = DisplayComboGadget;
    g->type = GADGET_TYPE_COMBO;
    g->remove = RemoveComboGadget;
    // The gadget's functions and type are already set when the allocation fails; typedata is then
    // null, which display, control and removal test before using it.
    if (combo == nullptr) {
        return 0;
    }
    combo->owner = g;
    InitList(&combo->children, "Combo gadget list", nullptr, COMBO_LIST_TYPE);
    MakeEmbeddedBars(g, init, uint16_t(BarWidth()), 1, &combo->horizontal, &combo->vertical);
    combo->view = {g->x, g->y, int16_t(g->width), int16_t(g->height)};
    return reinterpret_cast<uintptr_t>(combo);
}

void UpdateComboUserArea(t_gadget *g)
{
    T_COMBO *combo = g != nullptr ? ComboOf(g) : nullptr;
    if (combo == nullptr) {
        return;
    }
    // From each child's own corner, so the extent does not depend on the scroll.
    int32_t minx = kNoChild, miny = kNoChild, maxx = 0, maxy = 0;
    for (t_Node *n = combo->children.head; IsGadgetNode(n); n = n->succ) {
        t_gadget *c = AsGadget(n);
        int16_t edge[2];
        GetGadgetMaxPos(c, edge);
        minx = std::min<int32_t>(minx, c->basex);
        miny = std::min<int32_t>(miny, c->basey);
        // A child with basex 20, laid out at screen x 320 and with its right edge at 400, gives
        // 400 - 320 + 20 = 100.
        maxx = std::max<int32_t>(maxx, edge[0] - c->screen.x + c->basex);
        maxy = std::max<int32_t>(maxy, edge[1] - c->screen.y + c->basey);
    }
    combo->minx = minx, combo->miny = miny, combo->maxx = maxx, combo->maxy = maxy;
    const int16_t s = BarWidth();
    // With no children this is 0 - 10000, a negative size that fits, so both offsets go to zero
    // and no bar is needed.
    const int16_t cw = int16_t(maxx - minx), ch = int16_t(maxy - miny);
    const int16_t w = int16_t(g->width), h = int16_t(g->height);
    // One bar can make the other necessary: in a 200 by 100 box with bars 16 thick, contents of
    // 190 by 150 are too high, w1 drops to 184, and 190 then needs the horizontal bar too. One
    // pass is enough, because the width shrinks only when the vertical bar is already needed.
    const int16_t h1 = cw > w && ComboAllows(g, GADGET_FLAGS_HORIZONTAL) ? int16_t(h - s) : h;
    const int16_t w1 = ch > h1 && ComboAllows(g, GADGET_FLAGS_VERTICAL) ? int16_t(w - s) : w;
    combo->flags &= ~(COMBO_HORIZONTAL_NEEDED | COMBO_VERTICAL_NEEDED);
    if (cw <= w1) {
        combo->scrollx = 0;
    } else {
        // Set on size alone, even when the owner does not allow the bar, so showing or hitting a
        // bar also takes ComboAllows.
        combo->flags |= COMBO_HORIZONTAL_NEEDED;
    }
    if (ch <= h1) {
        combo->scrolly = 0;
    } else {
        combo->flags |= COMBO_VERTICAL_NEEDED;
    }
    // The layout that follows cuts the children to the view.
    SetComboViewArea(g);
}

void UpdateComboPosToScrollBar(T_COMBO *combo)
{
    if (T_SCROLLBAR *s = BarOf(&combo->horizontal)) {
        s->position = combo->scrollx;
    }
    if (T_SCROLLBAR *s = BarOf(&combo->vertical)) {
        s->position = combo->scrolly;
    }
}

t_gadget *ComboGadgetCollisionCheck(t_Window *w, t_List *gadgets, int16_t x, int16_t y)
{
    if (gadgets == nullptr || gadgets->head == nullptr) {
        return nullptr;
    }
    for (t_Node *n = gadgets->head; IsGadgetNode(n); n = n->succ) {
        t_gadget *g = AsGadget(n);
        if (g->type == GADGET_TYPE_COMBO) {
            // A miss among the children goes on with the next gadget in the list. A tab is tested
            // as one gadget; its page is not entered.
            if (t_gadget *hit = ComboGadgetCollisionCheck(w, GadgetChildList(g), x, y)) {
                return hit;
            }
        } else if (GadgetCollisionCheck(w, g, x, y, 0) != 0) {
            return g;
        }
    }
    return nullptr;
}

void SetComboViewArea(t_gadget *g)
{
    T_COMBO *combo = ComboOf(g);
    if (combo == nullptr) {
        return;
    }
    const int16_t s = BarWidth();
    T_RPOS view = {g->screen.x, g->screen.y, int16_t(g->width), int16_t(g->height)};
    if ((combo->flags & COMBO_VERTICAL_NEEDED) != 0 && ComboAllows(g, GADGET_FLAGS_VERTICAL)) {
        view.w = int16_t(view.w - s);
    }
    if ((combo->flags & COMBO_HORIZONTAL_NEEDED) != 0 && ComboAllows(g, GADGET_FLAGS_HORIZONTAL)) {
        view.h = int16_t(view.h - s);
    }
    combo->view = view;
}

void SetComboScrollBars(t_Window *w, t_gadget *g)
{
    T_COMBO *combo = g != nullptr ? ComboOf(g) : nullptr;
    if (combo == nullptr) {
        return;
    }
    UpdateComboUserArea(g);
    const T_RPOS view = combo->view;
    const int32_t oldx = combo->scrollx, oldy = combo->scrolly;
    // Contents that shrank leave no scroll past their end.
    combo->scrollx = std::clamp<int32_t>(combo->scrollx, 0, std::max<int32_t>(combo->maxx - view.w, 0));
    // With contents down to 500 and a view 200 high, a scroll of 400 becomes 300. The inner max
    // keeps the upper limit from falling below 0, as std::clamp requires.
    combo->scrolly = std::clamp<int32_t>(combo->scrolly, 0, std::max<int32_t>(combo->maxy - view.h, 0));
    const int16_t x = g->screen.x, y = g->screen.y, s = BarWidth();
    PlaceEmbeddedBar(&combo->vertical, {int16_t(x + g->width - s), y, s, view.h}, combo->maxy, view.h);
    PlaceEmbeddedBar(&combo->horizontal, {x, int16_t(y + g->height - s), view.w, s}, combo->maxx, view.w);
    UpdateComboPosToScrollBar(combo);
    if (w != nullptr && (combo->scrollx != oldx || combo->scrolly != oldy)) {
        RebuildComboWindow(w);
    }
}

void DisplayComboGadget(t_Window *w, t_gadget *g)
{
    T_COMBO *combo = ComboOf(g);
    if (combo == nullptr) {
        return;
    }
    SetComboViewArea(g);
    const T_RPOS view = combo->view;
    const int16_t x = g->screen.x, y = g->screen.y, s = BarWidth();
    if ((g->flags & GADGET_FLAGS_SOLID) != 0) {
        DrawRectangle(x, y, view.w, view.h, g->colours[0]);
    }
    bool moved = false;
    if (ComboAllows(g, GADGET_FLAGS_VERTICAL)) {
        moved = KeepChildInView(combo);
        if ((combo->flags & COMBO_VERTICAL_NEEDED) != 0) {
            // The call stands before the || so that it runs even when the current child has
            // already moved the contents.
            moved = TakeHeldBar(&combo->vertical, &combo->scrolly) || moved;
            PlaceEmbeddedBar(&combo->vertical, {int16_t(x + g->width - s), y, s, view.h}, combo->maxy, view.h);
            DisplayScrollBar(w, &combo->vertical);
        }
    }
    if (ComboAllows(g, GADGET_FLAGS_HORIZONTAL) && (combo->flags & COMBO_HORIZONTAL_NEEDED) != 0) {
        moved = TakeHeldBar(&combo->horizontal, &combo->scrollx) || moved;
        PlaceEmbeddedBar(&combo->horizontal, {x, int16_t(y + g->height - s), view.w, s}, combo->maxx, view.w);
        DisplayScrollBar(w, &combo->horizontal);
    }
    // The new offsets reach the children through the layout, so it has to run before they are
    // drawn below.
    if (moved) {
        RebuildComboWindow(w);
    }
    t_Gaget_Handler *h = FindGadgetHandler(w);
    if (h == nullptr) {
        return;
    }
    // GadgetHandlerDisplay works on the handler's current list, so the children's list is put in
    // place for it; list and clip are both restored before returning.
    SaveSetGadgetList(h, &combo->children);
    const T_RECT before = ClipToView(view);
    GadgetHandlerDisplay(&h->handler);
    RestoreGadgetList(h);
    ClipWindow(before.x1, before.y1, before.x2, before.y2);
}

void RemoveComboGadget(t_Window *w, t_gadget *g)
{
    T_COMBO *combo = ComboOf(g);
    if (combo == nullptr) {
        return;
    }
    // Nothing may track the combo or its bars once the record is gone.
    if (w != nullptr && (w->trackdata == g || w->trackdata == &combo->horizontal || w->trackdata == &combo->vertical)) {
        StopGadgetTrack(w);
    }
    t_Gaget_Handler *h = FindGadgetHandler(w);
    // One child at a time: the handler's delete command would also end the window's handler.
    while (combo->children.head != nullptr && !IsListEmpty(&combo->children)) {
        t_gadget *child = AsGadget(combo->children.head);
        if (h != nullptr) {
            SaveSetGadgetList(h, &combo->children);
            RemoveObject(&h->handler, child);
            RestoreGadgetList(h);
        } else {
            RemoveGadget(&child->node, nullptr);
            SubNode(&child->node);
            FreeMem(child, sizeof(t_gadget));
        }
    }
    // The bars are part of the record and in no list, so only their data is released here, before
    // the record that holds them.
    RemoveGadgetData(w, &combo->horizontal);
    RemoveGadgetData(w, &combo->vertical);
    FreeMem(combo, sizeof(T_COMBO));
    // A later call on this gadget then finds no record and returns.
    g->typedata = nullptr;
}
