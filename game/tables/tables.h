// The result tables: the table gadget (equal cells) and the score table gadget (a width per
// column, a height per row, an alignment per cell), user gadgets of the gadget module that
// draw a grid and call the owner's cell function for every cell; and the centred print the
// result pages and the front end share.
// Sections: descriptions, gadgets, printing.
#pragma once
#include <cstdint>

struct t_Window;
struct t_gadget;

// ---- descriptions --------------------------------------------------------------------------------

constexpr uint32_t TABLE_CELLS = 32;             // columns and rows of a score table at most
constexpr uint32_t TABLE_GADGET_FLAGS = 0x08040008;

// Called for each cell with the cell's top-left corner in screen pixels.
typedef void (*t_TableCell)(t_Window *window, int16_t x, int16_t y, uint16_t column, uint16_t row);

struct T_TABLE_DESC {
    uint16_t columns, rows;
    uint16_t cellwidth, cellheight;  // pixels; the score table's own sizes take their place
    uint16_t border;                 // pixels: 1 an outline, more four bars
    uint16_t grid;                   // pixels of the inner grid lines; 0 none
    uint32_t background;             // ARGB; 0 none
    uint32_t text, bordercolour, gridcolour;   // ARGB
    t_TableCell cell;
};

// A cell's alignment: right and bottom unless a flag says otherwise.
enum : uint8_t {
    CELL_CENTRE_X = 0x10,
    CELL_CENTRE_Y = 0x20,
    CELL_TOP = 0x40,
    CELL_LEFT = 0x80,
};

struct T_SCORE_TABLE_DESC {
    T_TABLE_DESC table;
    uint16_t widths[TABLE_CELLS];
    uint16_t heights[TABLE_CELLS];
    uint8_t cellflags[TABLE_CELLS * TABLE_CELLS];   // column × 32 + row
};

void Game_InitTableDesc(T_TABLE_DESC *desc);             // all zero
void Game_InitScoreTableDesc(T_SCORE_TABLE_DESC *desc);  // all zero

// ---- gadgets -------------------------------------------------------------------------------------

// A user gadget (kind 15) sized by the description, named and helped by two game texts; it
// keeps its own copy of the description and frees it when removed. Null when refused (no
// gadget handler, more than 32 columns or rows in a score table, memory short).
t_gadget *Game_NewTableGadget(t_Window *window, uint32_t itemcode, int16_t x, int16_t y, uint32_t nametext,
                              uint32_t helptext, const T_TABLE_DESC *desc);
t_gadget *Game_NewScoreTableGadget(t_Window *window, uint32_t itemcode, int16_t x, int16_t y, uint32_t nametext,
                                   uint32_t helptext, const T_SCORE_TABLE_DESC *desc);

// ---- printing ------------------------------------------------------------------------------------

// The text in the cell at (x, y) by the cell's flags, in the current font and colour.
void Game_PrintTableCell(const T_SCORE_TABLE_DESC *table, int16_t x, int16_t y, uint16_t column, uint16_t row,
                         const char *text);
// The text centred in a rectangle of the table's cell size placed at (x, y).
void Game_PrintCentredInBox(const T_TABLE_DESC *box, int16_t x, int16_t y, const char *text);
// The text centred in the rectangle (integer halves).
void Game_PrintCentred(int16_t x, int16_t y, int16_t w, int16_t h, const char *text);
