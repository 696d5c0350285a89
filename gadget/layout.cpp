// The layout of the gadgets when their window is rebuilt (positions from the edges, the
// in-view test against the window's visible region, the solid and pointer areas, the
// containers' children) and their drawing each frame.
#include "gadget/combo.h"
#include "gadget/containers.h"
#include "gadget/gadget.h"
#include "gadget/private.h"
#include "intuition/intuition.h"
#include "intuition/rect.h"
#include "intuition/regions.h"
#include "limner/drawbuffer.h"

namespace {

constexpr uint32_t kFocusColour = 0xFF000000u;
constexpr int16_t kTabTop = -4;   // pixels above a page's tab

const T_RPOS &Reference(const t_Window *w, bool whole)
{
    return whole ? w->pos : w->user;
}

bool InReference(t_gadget *g, const T_RPOS &ref)
{
    int16_t max[2];
    GetGadgetMaxPos(g, max);
    return !(max[0] < ref.x || g->screen.x > ref.x + ref.w || max[1] < ref.y || g->screen.y > ref.y + ref.h);
}

// The collision rectangle as laid out, cut to the container's view inside one.
T_RPOS Laid(const t_Gaget_Handler *h, const t_gadget *g, uint32_t i)
{
    T_RPOS r = CollisionRect(g, i);
    if ((h->flags & GHF_IN_CONTAINER) != 0 && h->containerview != nullptr) {
        T_RECT view;
        RposToRect(h->containerview, &view);
        ReduceRectangleClip(&r, &view, &r);
    }
    return r;
}

// The first laid-out collision rectangle that shows in the window; false when none.
bool Shown(const t_Gaget_Handler *h, t_Window *w, const t_gadget *g, T_RPOS *out)
{
    for (uint32_t i = 0; i < g->collision.used; i++) {
        const T_RPOS r = Laid(h, g, i);
        if (RegionOverlapsRect(&w->visible, &r)) {
            *out = r;
            return true;
        }
    }
    return false;
}

void Register(const t_Gaget_Handler *h, t_Window *w, const t_gadget *g, const T_RPOS &shown)
{
    if ((h->flags & GHF_NO_AREAS) != 0) {
        return;
    }
    // Inside a container the part in its view is what the gadget covers.
    const T_RPOS area = (h->flags & GHF_IN_CONTAINER) != 0 ? shown : g->screen;
    if ((g->flags & GADGET_FLAGS_SOLID) != 0) {
        AddRectToRegion(&w->pictures, &area);
    }
    if ((g->flags & GADGET_FLAGS_CURSOR) != 0) {
        const T_POINTER_AREA pointer = {area, g->pointer};
        AddWindowPointerArea(w, &pointer);
    }
}

void LayOutChildren(t_Gaget_Handler *h, t_gadget *g)
{
    t_List *children = GadgetChildList(g);
    if (children == nullptr) {
        return;
    }
    if (g->type == GADGET_TYPE_COMBO) {
        auto *combo = static_cast<T_COMBO *>(g->typedata);
        // The children are cut to the view where the box is now, not where it was last drawn.
        SetComboViewArea(g);
        LayOutContainer(h, children, &combo->view, int16_t(combo->scrollx - g->x), int16_t(combo->scrolly - g->y));
    } else {
        const T_TAB_PAGE *page = ShownTabPage(static_cast<T_TAB *>(g->typedata));
        LayOutContainer(h, children, &g->screen, int16_t(0 - g->x), int16_t(kTabTop - page->tabheight - g->y));
    }
}


// The focus frame goes around the gadget with the keyboard when it is drawn from this list.
bool ShowsFocus(const t_Gaget_Handler *h)
{
    const t_gadget *c = h->currentgadget;
    if (c == nullptr || (c->flags & GADGET_FLAGS_CURRENT) == 0 || (c->flags & GADGET_FLAGS_NO_BORDER) != 0) {
        return false;
    }
    for (const t_Node *n = h->current->head; IsGadgetNode(n); n = n->succ) {
        if (n == &c->node) {
            return true;
        }
    }
    return false;
}

}  // namespace

void LayOutContainer(t_Gaget_Handler *h, t_List *list, T_RPOS *view, int16_t dx, int16_t dy)
{
    SaveSetGadgetList(h, list);
    h->containerview = view;
    h->offsetx = dx;
    h->offsety = dy;
    h->flags |= GHF_IN_CONTAINER;
    ReconstructGadgets(h);
    h->flags &= ~GHF_IN_CONTAINER;
    RestoreGadgetList(h);
    h->offsetx = 0;
    h->offsety = 0;
}

void ReconstructGadgets(t_Gaget_Handler *handler)
{
    t_Window *w = WindowOf(handler);
    if (handler->current == nullptr || handler->current->head == nullptr) {
        return;
    }
    for (t_Node *n = handler->current->head; IsGadgetNode(n); n = n->succ) {
        t_gadget *g = AsGadget(n);
        const T_RPOS &ref = Reference(w, (g->extraflags & GADGET_EXTRA_WHOLE_WINDOW) != 0);
        int32_t x = g->basex, y = g->basey;
        if ((g->flags & GADGET_FLAGS_FROM_RIGHT) != 0) {
            x = ref.w - g->width - g->basex;
        }
        if ((g->flags & GADGET_FLAGS_FROM_BOTTOM) != 0) {
            y = ref.h - g->height - g->basey;
        }
        g->x = int16_t(x - handler->offsetx);
        g->y = int16_t(y - handler->offsety);
        g->flags |= GADGET_FLAGS_OUT_OF_VIEW;
        g->screen = {int16_t(ref.x + g->x), int16_t(ref.y + g->y), int16_t(g->width), int16_t(g->height)};
        T_RPOS shown = g->screen;
        bool inview = (g->flags & GADGET_FLAGS_ALWAYS_IN_VIEW) != 0;
        if (!inview && InReference(g, ref)) {
            inview = Shown(handler, w, g, &shown);
        }
        if (inview) {
            g->flags &= ~GADGET_FLAGS_OUT_OF_VIEW;
            Register(handler, w, g, shown);
        }
        if (g->type == GADGET_TYPE_COMBO || g->type == GADGET_TYPE_TAB) {
            LayOutChildren(handler, g);
        }
    }
}

void GadgetHandlerDisplay(t_Handler *handler)
{
    auto *h = reinterpret_cast<t_Gaget_Handler *>(handler);
    t_Window *w = WindowOf(h);
    if (h->current == nullptr || h->current->head == nullptr) {
        return;
    }
    const T_RPOS &ref = Reference(w, (h->flags & GHF_WHOLE_WINDOW) != 0);
    if (h->current == &h->gadgets) {
        ClipWindow(ref.x, ref.y, int16_t(ref.x + ref.w), int16_t(ref.y + ref.h));
    }
    if (ShowsFocus(h)) {
        const t_gadget *c = h->currentgadget;
        DrawDottedBox(int16_t(ref.x + c->x - 1), int16_t(ref.y + c->y - 1), int16_t(c->width + 2),
                      int16_t(c->height + 2), kFocusColour, 0);
    }
    for (t_Node *n = h->current->head; IsGadgetNode(n);) {
        t_Node *next = n->succ;
        t_gadget *g = AsGadget(n);
        if ((g->flags & (GADGET_FLAGS_NO_DISPLAY | GADGET_FLAGS_OUT_OF_VIEW)) == 0 && g->display != nullptr) {
            EnterGadget(g);
            g->screen = {int16_t(ref.x + g->x), int16_t(ref.y + g->y), int16_t(g->width), int16_t(g->height)};
            ClipRposInsideWindow(&g->screen);
            g->display(w, g);
        }
        n = next;
    }
    SetFontStyle(0);
}
