// The gadget walker: a window's gadgets under its "Gadget" handler entry in the inspector's
// tree, and a gadget's page (its rectangles, codes, texts, sound and string state) with the
// gadget drawn under the text. The window walker installs both.
// Sections: the walker.
#pragma once
#include <cstdint>

#include "exec/lists.h"
#include "gadget/tree.h"

// ---- the walker ------------------------------------------------------------------------------

// The window manager's gadget-list hook: the gadgets of the list (and a combo's own list
// under its entry) below the entry, the lists' walker word set to GadgetWalkerInfo.
uintptr_t AddGadgetsToWalkerTree(t_List *gadgets, void *entry);
// Mode 1 on a gadget (node type 35): the page at the console position, then the gadget
// drawn 24 right and 8 below it in the owning window; a gadget of no window's or combo's
// list is described, not drawn.
uint16_t GadgetWalkerInfo(void *data, uint32_t mode, int16_t infox, T_TREE_ENTRY *entry);
