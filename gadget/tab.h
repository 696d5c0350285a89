// The tab gadget (type 22): a row of tabs, each the header of a page (T_TAB_PAGE,
// containers.h) with its own gadget list and message function. A press on a tab shows
// its page; the page's gadgets are laid out, hit and drawn through the handler's list
// stack, and report to the page's message function. Owners build the pages and link them
// into the tab's "Tabs" list (AddTabPage does it for them).
// Sections: the functions.
#pragma once
#include <cstdint>
#include "gadget/containers.h"
#include "gadget/gadget.h"

// ---- the functions --------------------------------------------------------------------------------

constexpr int16_t TAB_OVERLAP = 8;     // pixels each tab covers of the one before
constexpr int16_t TAB_SLANT = 16;      // pixels of the slanted right edge

// A new page at the end of the row; its tab is sized for the title in the gadget font
// unless the owner sets the size. Null when memory is short.
T_TAB_PAGE *AddTabPage(T_TAB *tab, const char *title, t_WindowMessage message);
void DrawTab(int16_t x, int16_t y, int16_t w, int16_t h, const char *title, bool current);
uint32_t ControlTabGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
void DisplayTabGadget(t_Window *window, t_gadget *gadget);
void RemoveTabGadget(t_Window *window, t_gadget *gadget);
void FreeTabPage(t_Node *page);        // the free function of the "Tabs" list
