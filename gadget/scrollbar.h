// The scroll bar (gadget type 18): a 32-bit position inside a range, set with two arrows,
// a proportional thumb that drags and the track beside it that pages. Stand-alone in a
// window, or embedded in the list box, combo, tree and graph, which own their bars (in
// no gadget list), hand them mouse messages through ScrollBarControl and draw them with
// DisplayScrollBar. Positions run from the minimum to E = maximum - page (the maximum
// itself with the fixed thumb of gadget flag 0x8000).
// Sections: records, the functions.
#pragma once
#include <cstdint>
#include "gadget/gadget.h"
#include "intuition/input.h"

// ---- records ---------------------------------------------------------------------------------

enum : uint16_t {
    SCROLLBAR_PART_NONE = 0,
    SCROLLBAR_PART_FIRST_ARROW = 1,   // up or left
    SCROLLBAR_PART_SECOND_ARROW = 2,  // down or right
    SCROLLBAR_PART_THUMB = 3,
    SCROLLBAR_PART_TRACK_BEFORE = 4,
    SCROLLBAR_PART_TRACK_AFTER = 5,
};

enum : uint16_t {
    SCROLLBAR_PRESSED_FIRST_ARROW = 0x1,
    SCROLLBAR_PRESSED_SECOND_ARROW = 0x2,
    SCROLLBAR_PRESSED_THUMB = 0x4,       // being dragged
    SCROLLBAR_PRESSED_TRACK_BEFORE = 0x8,
    SCROLLBAR_PRESSED_TRACK_AFTER = 0x10,
    SCROLLBAR_WRAP = 0x8000,             // the owner's: moves past either end wrap to the other
};

constexpr uint32_t GADGET_FLAGS_FIXED_THUMB = 0x8000;   // a scroll bar's: 16-pixel thumb, range to the maximum
constexpr uint16_t SCROLLBAR_FIXED_THUMB = 16;           // pixels
constexpr uint16_t SCROLLBAR_MIN_THUMB = 10;             // pixels

struct T_SCROLLBAR {
    T_REPEAT_TIMER repeat;         // restarted at every message
    uint16_t arroww, arrowh;       // pixels, recomputed by every display
    int32_t minimum, maximum;
    int32_t position;              // kept in minimum .. E
    int32_t step;                  // of an arrow; keys move by its low 16 bits
    uint16_t part;                 // SCROLLBAR_PART_ held
    uint16_t pressed;              // SCROLLBAR_PRESSED_ and SCROLLBAR_WRAP
    uint16_t page;                 // the visible amount: thumb size and page step
    uint16_t thumblength;          // pixels
    uint16_t thumbstart;           // screen pixels, y of a vertical bar and x of a horizontal one
    int16_t grab;                  // pixels from the thumb start to the pointer when grabbed
    int16_t grabat;                // the pointer coordinate then
    t_GadgetDisplay extra;         // after each display, or null
};

// ---- the functions --------------------------------------------------------------------------------

// Stand-alone and embedded bars alike (the owner is not used).
void SetupScrollBar(t_gadget *bar, T_GADGETOBJECTINIT *init, t_gadget *owner);
uint32_t ControlScrollBarGadget(t_Window *window, t_gadget *bar, T_MOUSE_MSG *message);
// 0 for a key not used, 2 when the message was used (the owner may report it).
uint16_t ScrollBarControl(t_Window *window, t_gadget *bar, T_MOUSE_MSG *message);
void TrackScrollBar(t_Window *window, t_gadget *bar);   // while the left button holds a part
void DisplayScrollBar(t_Window *window, t_gadget *bar);
void DisplayVerticalScrollBar(t_Window *window, t_gadget *bar);
void DisplayHorizontalScrollBar(t_Window *window, t_gadget *bar);
void DrawScrollBarGrip(int16_t x, int16_t y, int16_t w, int16_t h, bool horizontal, bool pressed);
// Value displays for a bar's `extra`: its position as "%d" in the work-text colour, nothing
// while the bar is out of view. Beside the thumb, on its left where it would pass the bar's right end:
void ShowScrollBarValue(t_Window *window, t_gadget *bar);
// 4 pixels past the bar's right end:
void ShowScrollBarValueAtEnd(t_Window *window, t_gadget *bar);
