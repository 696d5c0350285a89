// The simple gadgets: the push button, the user gadget (drawn by its caller), the text
// label, the group frame, the bitmap, the check box and the radio button. Each holds at
// most one small value: the check box its tick and the radio button its place in the
// group in the type-data word, the bitmap a T_BITMAP_GADGET, the user gadget the caller's
// pointer. A press makes the gadget current and puts its tracking function on the window;
// the release ends both. Their init functions are the type table's (types.h).
// Sections: records, the functions owners call, the per-type functions.
#pragma once
#include <cstdint>
#include "gadget/gadget.h"
#include "limner/bitmap.h"

// ---- records --------------------------------------------------------------------------------

struct T_BITMAP_GADGET {
    T_BITMAP *image;               // the caller's; null draws nothing
};

// ---- the functions owners call ----------------------------------------------------------------

void DisplayButton(t_Window *window, t_gadget *gadget);
void DisplayTextGadget(t_Window *window, t_gadget *gadget);
uint32_t ControlUserGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
// Clears every gadget of its list with its item code and gives it its 1-based place among them.
void SelectRadioButton(t_gadget *gadget);
void SetBitmapGadgetImage(t_gadget *gadget, T_BITMAP *image);   // shown from the next frame

// ---- the per-type functions ---------------------------------------------------------------------

uint32_t ControlButtonGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
void TrackButtonGadget(t_Window *window, t_gadget *gadget);
// event: the press that started it, 0x20, 0x02 or 0x1000.
void TrackUserGadget(t_Window *window, t_gadget *gadget, uint16_t event);
uint32_t ControlTextGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
void DisplayGroupGadget(t_Window *window, t_gadget *gadget);
uint32_t ControlGroupGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
void DisplayBitmapGadget(t_Window *window, t_gadget *gadget);
uint32_t ControlBitmapGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
void DisplayCheckBoxGadget(t_Window *window, t_gadget *gadget);
uint32_t ControlCheckBoxGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
void TrackCheckGadget(t_Window *window, t_gadget *gadget);   // the check box's and radio button's
void DisplayRadioButtonGadget(t_Window *window, t_gadget *gadget);
uint32_t ControlRadioButtonGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
