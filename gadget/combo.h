// The combo gadget (type 19): a scrolling container of child gadgets of any type (its
// record T_COMBO is in containers.h, as the handler lays out, hits and draws the children
// through its list stack). It shows the part of its children that fits and scrolls them
// with two scroll bars, the wheel and, with GADGET_FLAGS_REPORT_DRAG, a drag of the empty
// background. Owners fill it with the child list as the handler's current list
// (SaveSetGadgetList), children placed from the combo's corner, then call
// UpdateComboUserArea and RestoreGadgetList. Gadget flags: GADGET_FLAGS_HORIZONTAL and
// GADGET_FLAGS_VERTICAL allow the bars, GADGET_FLAGS_SOLID fills the background.
// Sections: the functions.
#pragma once
#include <cstdint>
#include "gadget/gadget.h"

struct T_COMBO;   // containers.h

// ---- the functions --------------------------------------------------------------------------------

enum : uint16_t {
    COMBO_HORIZONTAL_NEEDED = 0x1,
    COMBO_VERTICAL_NEEDED = 0x2,
};

constexpr uint16_t COMBO_DRAG_POINTER = 17;   // pointer image while the background is dragged

// The children's extent from the combo's corner and the bars they need; null does nothing.
void UpdateComboUserArea(t_gadget *gadget);
void UpdateComboPosToScrollBar(T_COMBO *combo);   // after the owner set the offsets
// The first gadget of the list the point hits, passive ones excluded; a combo is not hit
// itself, its children are searched. Null when none.
t_gadget *ComboGadgetCollisionCheck(t_Window *window, t_List *gadgets, int16_t x, int16_t y);
void SetComboViewArea(t_gadget *gadget);          // the box less the bars needed and allowed
// After the owner changed the combo's children: the extent measured again, the scroll kept
// inside it and the bars sized to it (hidden when everything fits).
// Nothing for what is not a combo.
void SetComboScrollBars(t_Window *window, t_gadget *combo);
void DisplayComboGadget(t_Window *window, t_gadget *gadget);
uint32_t ControlComboGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
void DragComboContents(t_Window *window, t_gadget *gadget);   // the window's tracking function while dragged
void RemoveComboGadget(t_Window *window, t_gadget *gadget);
