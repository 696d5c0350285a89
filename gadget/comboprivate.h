// What the combo's files share inside the module.
#pragma once
#include "gadget/combo.h"
#include "gadget/containers.h"

inline T_COMBO *ComboOf(t_gadget *g)
{
    return static_cast<T_COMBO *>(g->typedata);
}

inline bool ComboAllows(const t_gadget *g, uint32_t bar)
{
    return (g->flags & bar) != 0;
}

// The current child while it is still one of the children, else null.
t_gadget *ComboCurrentChild(T_COMBO *combo);
// Rebuilds the window's layout from its own gadget list, whatever list is current.
void RebuildComboWindow(t_Window *window);
