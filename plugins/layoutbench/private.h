// What the plug-in's files share and no one else needs.
#pragma once
#include <cstdint>

#include "plugins/layoutbench/layoutbench.h"

struct T_TOOLBAR_HANDLER;

uintptr_t PageMouse(T_PAGE_DOCUMENT *doc, T_MOUSE_MSG *message);
void PageRefresh(t_Handler *handler);
T_TOOLBAR_HANDLER *PageToolBar(T_PAGE_DOCUMENT *doc);   // the main window's, or null
T_PAGE_GADGET *NewDesignRecord(T_PAGE_DOCUMENT *doc);
void FreeDesignRecord(T_PAGE_GADGET *record);
t_Menu *GadgetContextMenu(T_PAGE_DOCUMENT *doc);        // the shared "Multiple Modify", or null
// The shared gadget menu's items for the page: Cut disabled, the two aligns only with a mark.
void RefreshGadgetMenu(T_LAYOUTBENCH *lb, T_PAGE_DOCUMENT *doc);
// A check box's tick.
inline bool IsTicked(const t_gadget *g) { return reinterpret_cast<uintptr_t>(g->typedata) == 1; }
