// The slider (gadget type 2) and the vu-meters (types 3 and 4). A slider sets a 32-bit
// value between a minimum and a maximum: its knob drags, a press beside the knob pages by
// the step (repeating while held, until the knob reaches the pointer), and Home, End,
// Left and Right move it. A vu-meter draws one bar per value of the caller's array of
// 16-bit (type 3) or 32-bit (type 4) numbers and takes no input.
// Sections: records, slider, vu-meters.
#pragma once
#include <cstdint>
#include "gadget/gadget.h"
#include "intuition/input.h"

// ---- records ---------------------------------------------------------------------------------

enum : uint32_t {
    SLIDER_DRAGGING = 0x1,
    SLIDER_PAGING_UP = 0x2,        // toward the maximum
    SLIDER_PAGING_DOWN = 0x4,
};

struct T_SLIDER {
    T_REPEAT_TIMER repeat;         // started on every press
    int32_t minimum, maximum;      // differ
    int32_t step;                  // one page and one key press
    int32_t value;                 // kept in minimum .. maximum by every change
    uint32_t state;                // SLIDER_
    uint16_t trackheight, trackwidth;   // pixels
    uint16_t knobheight, knobwidth;     // pixels
    uint16_t width, height;        // pixels, the larger of track and knob
    int16_t knobx, knoby;          // screen pixels, written by every display
    t_GadgetDisplay extra;         // after each display, or null
};

struct T_VUMETER;
typedef void (*t_VuMeterRefresh)(T_VUMETER *meter, t_gadget *gadget);

struct T_VUMETER {
    void *data;                    // the caller's
    t_VuMeterRefresh refresh;      // points values at the numbers, first at every display; or null
    t_GadgetDisplay extra;         // second at every display, or null
    int32_t minimum, maximum;      // differ
    const void *values;            // int16_t (type 3) or int32_t (type 4) numbers
    uint32_t flags;                // the init record's
    uint32_t count;                // bars, at least 1
    uint16_t barwidth;             // pixels; 0 when the bars do not fit
    uint16_t left;                 // pixels from the box to the first bar
    uint32_t colour;               // ARGB of the bars
};

// ---- slider --------------------------------------------------------------------------------------

void DisplaySliderGadget(t_Window *window, t_gadget *gadget);
uint32_t ControlSliderGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
void TrackSliderGadget(t_Window *window, t_gadget *gadget);
// The smaller of max and the larger of value + delta and min.
int32_t ClampSliderValue(int32_t value, int32_t delta, int32_t min, int32_t max);

// ---- vu-meters ------------------------------------------------------------------------------------

void DisplayVuMeter(t_Window *window, t_gadget *gadget);
