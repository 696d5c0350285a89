// The current gadget, the handler's stack of gadget lists, the hit test and the searches
// over the current list.
#include <algorithm>
#include "gadget/containers.h"
#include "gadget/gadget.h"
#include "gadget/private.h"

namespace {

// Keeps a window's current gadget, switches its handler between gadget lists, and answers
// hit-test, size and lookup questions. The lookups by code, name and point hand a predicate to one
// walker, which finds the window's handler, goes through its current list from the head and
// returns the first match, or null without a handler or list. What a search sees therefore depends
// on the list then current: SaveSetGadgetList stacks it and installs another, and
// RestoreGadgetList has to follow to bring it back.
template <typename F>
t_gadget *FirstInCurrent(t_Window *window, F match)
{
    t_Gaget_Handler *h = FindGadgetHandler(window);
    if (h == nullptr || h->current == nullptr || h->current->head == nullptr) {
        return nullptr;
    }
    for (t_Node *n = h->current->head; IsGadgetNode(n); n = n->succ) {
        if (match(AsGadget(n))) {
            return AsGadget(n);
        }
    }
    return nullptr;
}

// Recurses into a combo's child list by making it current, because the walk takes its list from
// the handler; this loop keeps its own node pointer, so the swap does not disturb it. With an
// 80-wide button and a 60-wide combo holding a 120-wide child, type 0, which matches any gadget,
// gives 120.
uint16_t LargestWidth(t_Gaget_Handler *h, uint32_t type)
{
    uint16_t widest = 0;
    for (t_Node *n = h->current->head; IsGadgetNode(n); n = n->succ) {
        t_gadget *g = AsGadget(n);
        if (type == 0 || g->type == type) {
            widest = std::max(widest, g->width);
        }
        if (g->type == GADGET_TYPE_COMBO && GadgetChildList(g) != nullptr) {
            SaveSetGadgetList(h, GadgetChildList(g));
            widest = std::max(widest, LargestWidth(h, type));
            RestoreGadgetList(h);
        }
    }
    return widest;
}

}  // namespace

// ---- current gadget and lists ------------------------------------------------------------------

t_gadget *SetCurrentGadget(t_Window *window, t_gadget *gadget)
{
    t_Gaget_Handler *h = FindGadgetHandler(window);
    if (h == nullptr) {
        return gadget;
    }
    // The old flag is cleared before the new one is set, so choosing the same gadget again leaves
    // it flagged. Null just drops the choice.
    if (h->currentgadget != nullptr) {
        h->currentgadget->flags &= ~GADGET_FLAGS_CURRENT;
    }
    h->currentgadget = gadget;
    if (gadget != nullptr) {
        gadget->flags |= GADGET_FLAGS_CURRENT;
    }
    return gadget;
}

t_gadget *SetCurrentGadgetI(t_Window *window, uint32_t n)
{
    t_Gaget_Handler *h = FindGadgetHandler(window);
    if (h == nullptr || h->current->head == nullptr || IsListEmpty(h->current)) {
        return nullptr;
    }
    return SetCurrentGadget(window, AsGadget(StepListEntries(h->current, n)));
}

t_gadget *GetCurrentGadget(t_Window *window)
{
    t_Gaget_Handler *h = FindGadgetHandler(window);
    return h != nullptr ? h->currentgadget : nullptr;
}

void SaveGadgetList(t_Gaget_Handler *handler)
{
    if (handler->depth >= 0 && uint32_t(handler->depth) < GADGET_LIST_DEPTH) {
        handler->saved[handler->depth++] = handler->current;
    }
}

void SaveSetGadgetList(t_Gaget_Handler *handler, t_List *list)
{
    SaveGadgetList(handler);
    handler->current = list;
}

void RestoreGadgetList(t_Gaget_Handler *handler)
{
    // Lists come back in the reverse order of saving; at depth 0 the current list stays.
    if (handler->depth > 0) {
        handler->current = handler->saved[--handler->depth];
    }
}

// ---- the hit test ------------------------------------------------------------------------------

void GroupBands(const t_gadget *g, T_RPOS out[4])
{
    // A frame at (10, 20), 100 by 50, gives bands starting at y 20 and 62 and at x 10 and 102.
    const T_RPOS &s = g->screen;
    out[0] = {s.x, s.y, s.w, 8};
    out[1] = {s.x, int16_t(s.y + s.h - 8), s.w, 8};
    out[2] = {s.x, s.y, 8, s.h};
    out[3] = {int16_t(s.x + s.w - 8), s.y, 8, s.h};
}

uint8_t GadgetCollisionCheck(t_Window *, t_gadget *gadget, int16_t x, int16_t y, uint8_t passive)
{
    if ((gadget->flags & GADGET_FLAGS_PASSIVE) != 0 && passive == 0) {
        return 0;
    }
    // A group is hit only on its frame bands, so a point in its middle misses it.
    if (gadget->type == GADGET_TYPE_GROUP) {
        T_RPOS bands[4];
        GroupBands(gadget, bands);
        return std::any_of(bands, bands + 4, [&](const T_RPOS &b) { return PointBoxColl(&b, x, y) != 0; }) ? 1 : 0;
    }
    for (uint32_t i = 0; i < gadget->collision.used; i++) {
        const T_RPOS r = CollisionRect(gadget, i);
        if (PointBoxColl(&r, x, y) != 0) {
            return 1;
        }
    }
    return 0;
}

void GetGadgetMaxPos(t_gadget *gadget, int16_t out[2])
{
    int32_t right = 0, bottom = 0;
    for (uint32_t i = 0; i < gadget->collision.used; i++) {
        const T_RPOS r = CollisionRect(gadget, i);
        // The first rectangle seeds the maximum, so edges at negative coordinates are not raised
        // to 0. Without rectangles the result is 0, 0.
        right = i == 0 ? r.x + r.w : std::max<int32_t>(right, r.x + r.w);
        bottom = i == 0 ? r.y + r.h : std::max<int32_t>(bottom, r.y + r.h);
    }
    out[0] = int16_t(right);
    out[1] = int16_t(bottom);
}

void GetMouseInGadgetFromBottom(t_Window *window, t_gadget *gadget, int16_t out[2])
{
    out[0] = int16_t(window->mousex - gadget->screen.x);
    // Grows upwards: with the top at 100, height 40 and the mouse at 130, it is 10.
    out[1] = int16_t(gadget->screen.y + gadget->height - window->mousey);
}

// ---- searches ----------------------------------------------------------------------------------

t_gadget *FindGadgetByItemCode(t_Window *window, uint32_t code)
{
    return FirstInCurrent(window, [code](const t_gadget *g) {
        // An alternative code of 0 means none, so a search for 0 matches item codes only.
        return g->itemcode == code || (g->altcode != 0 && g->altcode == code);
    });
}

t_gadget *FindGadget(t_Window *window, const char *name)
{
    if (name == nullptr) {
        return nullptr;
    }
    return FirstInCurrent(window, [name](const t_gadget *g) {
        return g->node.name != nullptr && StrEqualNoCase(g->node.name, name);
    });
}

uint16_t GetLargestGadgetWidth(t_Window *window, uint32_t type)
{
    t_Gaget_Handler *h = FindGadgetHandler(window);
    return h != nullptr && h->current->head != nullptr ? LargestWidth(h, type) : 0;
}

t_gadget *FindGadgetAtPoint(t_Window *window, int16_t x, int16_t y)
{
    return FirstInCurrent(window, [window, x, y](t_gadget *g) {
        return TakesPointer(g) && GadgetCollisionCheck(window, g, x, y, 0) != 0;
    });
}
