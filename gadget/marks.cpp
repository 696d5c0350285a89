// The marks of the page editing tools: a rubber band that toggles gadgets against the
// selection at its start, and the counts and clearing of the marks.
#include "gadget/gadget.h"
#include "gadget/private.h"

namespace {

// Marks gadgets under a dragged area and counts or clears the marks, which live as bits in each
// gadget's flags. The functions accept any gadget of a list and walk it from the first node; null
// means an empty walk. A drag's first MarkGadgetsInArea call needs a nonzero snapshot, and later
// calls pass 0, so that marks are worked out from the starting state instead of piling up.
template <typename F>
void ForEachInList(t_gadget *any, F f)
{
    if (any == nullptr) {
        return;
    }
    for (t_Node *n = FindFirstNode(&any->node); IsGadgetNode(n); n = n->succ) {
        f(AsGadget(n));
    }
}

uint32_t CountFlag(t_gadget *any, uint32_t flag)
{
    uint32_t count = 0;
    ForEachInList(any, [&](t_gadget *g) { count += (g->flags & flag) != 0 ? 1 : 0; });
    return count;
}

// A group is hit only through its four bands, so an area touching none of them misses it; other
// types need at least one collision rectangle.
bool Touches(const t_gadget *g, const T_RPOS *area)
{
    if (g->type == GADGET_TYPE_GROUP) {
        T_RPOS bands[4];
        GroupBands(g, bands);
        for (const T_RPOS &b : bands) {
            if (BoxBoxColl(&b, area) != 0) {
                return true;
            }
        }
        return false;
    }
    for (uint32_t i = 0; i < g->collision.used; i++) {
        const T_RPOS r = CollisionRect(g, i);
        if (BoxBoxColl(&r, area) != 0) {
            return true;
        }
    }
    return false;
}

void SetMark(t_gadget *g, bool marked)
{
    g->flags = marked ? g->flags | GADGET_FLAGS_MARKED : g->flags & ~GADGET_FLAGS_MARKED;
}

}  // namespace

uint32_t MarkGadgetsInArea(t_gadget *any, T_RPOS *area, uint8_t snapshot)
{
    if (snapshot != 0) {
        ForEachInList(any, [](t_gadget *g) {
            // Clears the old snapshot bit as well as setting it, so nothing remains from an
            // earlier drag.
            g->flags = (g->flags & ~GADGET_FLAGS_SNAPSHOT) |
                       ((g->flags & GADGET_FLAGS_MARKED) != 0 ? uint32_t(GADGET_FLAGS_SNAPSHOT) : 0u);
        });
    }
    uint32_t touched = 0;
    ForEachInList(any, [&](t_gadget *g) {
        const bool hit = Touches(g, area);
        // Counts gadgets touched, not marked: one that the area unmarks still counts.
        touched += hit ? 1 : 0;
        const bool was = (g->flags & GADGET_FLAGS_SNAPSHOT) != 0;
        if (g->type == GADGET_TYPE_GROUP) {
            // Groups are only ever added; leaving the area does not unmark them.
            if (hit) {
                SetMark(g, true);
            }
        } else {
            // A gadget marked at the start is unmarked while touched and marked again once the
            // area leaves it.
            SetMark(g, hit ? !was : was);
        }
    });
    return touched;
}

void ClearAllMarkedGadgets(t_gadget *any)
{
    // The snapshot bit stays, until a call with a nonzero snapshot rewrites it.
    ForEachInList(any, [](t_gadget *g) { g->flags &= ~(GADGET_FLAGS_MARKED | GADGET_FLAGS_MOVED); });
}

uint32_t CountMarkedGadgets(t_gadget *any)
{
    return CountFlag(any, GADGET_FLAGS_MARKED);
}

uint32_t CountMovedGadgets(t_gadget *any)
{
    return CountFlag(any, GADGET_FLAGS_MOVED);
}
