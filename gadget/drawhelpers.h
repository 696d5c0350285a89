// Small drawing functions shared by title bars, menus, gadgets and the tools: colours that
// stay readable on a background, engraved lines, filled and raised boxes, the tree's plus
// and minus boxes, a tick, the boxed arrows, icons at a size, and text drawn engraved when
// disabled or cut with "..." to a width. They queue 2D primitives and console text in the
// colour scheme of the intuition preferences. Boxes are (x, y, w, h) in screen pixels.
// Sections: colours, lines and boxes, plus and minus, arrows, icons, text.
#pragma once
#include <cstdint>
#include "limner/bank.h"

// ---- colours ------------------------------------------------------------------------------

// The inverse of colour when the intensities of the two lie within 127 of each other.
uint32_t ContrastColourI(uint32_t colour, uint32_t background);
uint32_t ContrastColourH(uint32_t colour);   // all 32 bits inverted

// ---- lines and boxes ------------------------------------------------------------------------

void DrawWorkLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t light, uint32_t dark);
void DrawWorkLineV(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t light, uint32_t dark);
void DrawFillBox(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t colour);   // raised border
void DrawPlayTriangle(int16_t x, int16_t y, uint16_t h, uint32_t colour);         // pointing right
void DrawTick(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t colour);

// ---- plus and minus (the box at alpha 254 goes through the translucent buffer) ------------------
// The translucent buffer is drawn after the opaque one: give the sign alpha 254 too, as the
// tree does, or the box covers it.

void DrawPlus(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t colour, uint8_t boxed);
void DrawMinus(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t colour, uint8_t boxed);

// ---- arrows (arrow 4 to 16 pixels; pressed: sunken, contents one pixel right and down) ----------

void DrawDownArrow(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t pressed);
void DrawUpArrow(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t pressed);
void DrawLeftArrow(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t pressed);
void DrawRightArrow(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t pressed);

// ---- icons ------------------------------------------------------------------------------------

void DrawIconResize(T_TEXTURE_BANK *bank, uint32_t n, int16_t x, int16_t y, int16_t size);   // size: height
void DrawIconResizeWH(T_TEXTURE_BANK *bank, uint32_t n, int16_t x, int16_t y, int16_t w, int16_t h);

// ---- text (at the console position, in the active font) ------------------------------------------

// Disabled: engraved, and the console colour is MENU_TEXTDISABLED afterwards.
void DisplayTextDisabled(const char *text, uint8_t disabled);
// Cut before the first character that does not fit with "..." after it; the text is not changed.
void DisplayDDText(const char *text, uint16_t width);
void DisplayDDTextDisabled(const char *text, uint8_t disabled, uint16_t width);
