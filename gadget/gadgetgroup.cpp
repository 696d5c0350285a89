// Button groups: the navigation-mode and axis buttons of a tool, one pressed at a time.
#include "gadget/gadget.h"

// Clears only the record: gadgets it listed keep their flags, a pressed one included.
void InitGadgetGroup(T_GADGET_GROUP *group)
{
    *group = T_GADGET_GROUP{};
}

bool AddGadgetToGroup(T_GADGET_GROUP *group, t_gadget *gadget)
{
    // A null gadget, a full group or a gadget already listed gives false and leaves the group
    // unchanged.
    if (gadget == nullptr || group->count >= GADGET_GROUP_MAX) {
        return false;
    }
    for (uint32_t i = 0; i < group->count; ++i) {
        if (group->gadgets[i] == gadget) {
            return false;
        }
    }
    group->gadgets[group->count++] = gadget;
    return true;
}

bool SetGadgetGroupCurrent(T_GADGET_GROUP *group, t_gadget *gadget)
{
    // Membership is settled before any flag changes, so a gadget outside the group leaves the old
    // one pressed.
    bool found = false;
    for (uint32_t i = 0; i < group->count; ++i) {
        found |= group->gadgets[i] == gadget;
    }
    if (!found) {
        return false;
    }
    for (uint32_t i = 0; i < group->count; ++i) {
        t_gadget *g = group->gadgets[i];
        // Only the pressed bit changes.
        g->flags = g == gadget ? g->flags | GADGET_FLAGS_PRESSED : g->flags & ~GADGET_FLAGS_PRESSED;
    }
    group->current = gadget;
    return true;
}

void EmptyGadgetGroup(T_GADGET_GROUP *group)
{
    InitGadgetGroup(group);
}
