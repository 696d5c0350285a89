// Helpers shared by the module's own files only.
#pragma once
#include "gadget/gadget.h"
#include "limner/font.h"

inline t_Window *WindowOf(t_Gaget_Handler *h)
{
    return reinterpret_cast<t_Window *>(h->handler.data);
}

inline t_gadget *AsGadget(t_Node *n)
{
    return reinterpret_cast<t_gadget *>(n);
}

// A real node of a list, not one of its pseudo-nodes.
inline bool IsGadgetNode(const t_Node *n)
{
    return n != nullptr && n->succ != nullptr && n->pred != nullptr;
}

// Takes pointer input: not passive, and not disabled unless hit when disabled.
inline bool TakesPointer(const t_gadget *g)
{
    if ((g->flags & GADGET_FLAGS_PASSIVE) != 0) {
        return false;
    }
    return (g->flags & GADGET_FLAGS_DISABLED) == 0 || (g->flags & GADGET_FLAGS_HIT_DISABLED) != 0;
}

// Takes the keyboard: neither disabled nor passive.
inline bool TakesKeys(const t_gadget *g)
{
    return (g->flags & (GADGET_FLAGS_DISABLED | GADGET_FLAGS_PASSIVE)) == 0;
}

// Its font and style become active before any call into it.
inline void EnterGadget(t_gadget *g)
{
    if (g->font != nullptr) {
        _FontBase.active = g->font;
    }
    SetFontStyle(GadgetFontStyle(g));
}

// The n-th collision rectangle where the hit test puts it: the first as it is, the later
// ones offset by the first one's corner.
inline T_RPOS CollisionRect(const t_gadget *g, uint32_t n)
{
    auto *const *rects = reinterpret_cast<T_RPOS *const *>(g->collision.data);
    T_RPOS r = *rects[n];
    if (n != 0) {
        r.x = int16_t(r.x + rects[0]->x);
        r.y = int16_t(r.y + rects[0]->y);
    }
    return r;
}

// The four 8-pixel frame bands of a group: top, bottom, left, right.
void GroupBands(const t_gadget *g, T_RPOS out[4]);

// Lays out a container's own list within its view, offset by (dx, dy) pixels, through the
// handler's list stack.
void LayOutContainer(t_Gaget_Handler *h, t_List *list, T_RPOS *view, int16_t dx, int16_t dy);

// A message for the gadget's control function with the from-keyboard bit cleared.
uint32_t CallFromMouse(t_Window *window, t_gadget *g, T_MOUSE_MSG *message);

// The place and type an init record gives, for the types that take them as they stand.
inline void PlaceGadget(t_gadget *g, const T_GADGETOBJECTINIT *init)
{
    g->x = init->x;
    g->y = init->y;
    g->width = init->base_width;
    g->height = init->base_height;
    g->type = init->type;
}
