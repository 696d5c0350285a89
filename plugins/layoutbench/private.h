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
// A child window of the tool (of a page or of the main window) with its gadget handler, or null.
t_Window *NewLayoutbenchChild(t_Window *parent, const char *title, int16_t x, int16_t y, int16_t w, int16_t h,
                              uint32_t flags, uint32_t mask, t_WindowMessage message);
// The parent's child window of that title, brought to the front; null when none is open.
t_Window *RaiseChildNamed(t_Window *parent, const char *title);
// The pointer kept inside r (screen pixels), then free on the whole screen again.
void KeepMouseIn(const T_RPOS &r);
void FreeMouse();
// A band's end (band: start x, y, end x, y from the user area) moved to the pointer and the
// band drawn in its marching pattern; its rectangle from the user area.
T_RPOS FollowBand(int16_t band[4], const T_RPOS &user, uint16_t pattern);
