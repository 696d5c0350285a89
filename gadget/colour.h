// The colour gadgets: the flat colour (type 12), a swatch that can be dragged onto other
// swatches and windows; the colour bar (type 13), a strip that shows and sets one channel;
// the colour box (type 14), a square that sets the two channels other than a fixed one.
// The owner keeps one colour twice, as RGB and as HSI; a bar or box sets its channel in one
// model and recomputes the other. Their init function is the type table's (types.h).
// Sections: records, the per-type functions.
#pragma once
#include <cstdint>
#include "gadget/gadget.h"
#include "limner/colour.h"

// ---- records ------------------------------------------------------------------------------

enum : uint16_t {
    COLOUR_CHANNEL_RED = 0,        // red, green, blue, saturation, intensity: 0 to 255
    COLOUR_CHANNEL_GREEN = 1,
    COLOUR_CHANNEL_BLUE = 2,
    COLOUR_CHANNEL_HUE = 3,        // 0 to 359; 0 to 360 when a box sets it
    COLOUR_CHANNEL_SATURATION = 4,
    COLOUR_CHANNEL_INTENSITY = 5,
};

constexpr uint16_t COLOUR_GADGET_DRAGGED = 0x1;   // a flat colour is being dragged
constexpr uint16_t COLOUR_MARKER_ICON = 8;       // of "MousePointers": the marker and the pointer

// The type data of all three, copied at creation from the owner's record of this layout.
struct T_COLOUR_GADGET {
    T_RGBA *rgb;                   // the owner's, kept alive as long as the gadget
    T_HSIA *hsi;                   // the owner's
    uint16_t channel;              // COLOUR_CHANNEL_: a bar's edited one, a box's fixed one
    uint16_t flags;                // COLOUR_GADGET_
};

// ---- the per-type functions ------------------------------------------------------------------

uint32_t ControlColourGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);   // always 1
void TrackColourGadget(t_Window *window, t_gadget *gadget);
// The colour from the window's pointer: a horizontal bar has its maximum at the left.
void PickColourBar(t_Window *window, t_gadget *gadget);
void PickColourBox(t_Window *window, t_gadget *gadget);
void DrawDraggedColour(t_gadget *gadget);   // the swatch under the pointer while dragged
void DisplayFlatColour(t_Window *window, t_gadget *gadget);
void DisplayColourBar(t_Window *window, t_gadget *gadget);
void DisplayColourBox(t_Window *window, t_gadget *gadget);
