// Calls for the tools that edit windows as designs (the page editors): rectangles from two
// corners, the pointer image of a sizing handle, and a gadget placed again from its base
// rectangle.
// Sections: rectangles, the pointer, gadgets.
#pragma once
#include <cstdint>
#include "limner/raster.h"

struct t_gadget;

// ---- rectangles -------------------------------------------------------------------------------

struct T_RECT;
struct t_Window;
struct t_Menu;

// The position and size of a rectangle of corners (x2 and y2 exclusive); an inverted one
// gives a size of 0.
void RectToRpos(T_RPOS *out, const T_RECT *rect);

// The rectangle between two corners given in any order: the smaller corner first, the size
// the absolute differences.
void NormArea(T_RPOS *out, int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// ---- the pointer --------------------------------------------------------------------------------

// Images of a sizing handle: 1 left-right, 2 rising diagonal, 3 up-down, 4 falling
// diagonal; 17 while dragging; 0 the arrow again. The image asked last is kept (headless,
// where no pointer is drawn, it is what a test reads).
constexpr uint16_t BORDER_IMAGE_DRAG = 17;
void SetBorderMouseImage(uint16_t image);
uint16_t GetBorderMouseImage();

// ---- windows and gadgets ---------------------------------------------------------------------------

// Grows the window until its user area holds every gadget of it with a margin of
// WINDOW_CONTENT_MARGIN pixels right and below; it never shrinks.
constexpr int16_t WINDOW_CONTENT_MARGIN = 4;
void ResizeWindowToContents(t_Window *window);
// A detached box of the menu (DetachMenu) measured again for its items' widths and remade in
// place; nothing when the menu is not detached.
void SetDetachedMenuWidth(t_Window *window, t_Menu *menu);

// The gadget's position and size from its base rectangle, measured from the right or bottom
// edge of its window's user area under GADGET_FLAGS_FROM_RIGHT and GADGET_FLAGS_FROM_BOTTOM
// in flags; a gadget in no window takes its base position.
void RecalcGadgetPosition(t_gadget *gadget, uint32_t flags);
