// Borders: the "Border" handler of a WF_BORDER window. It takes the border size from each
// enabled side of the window's rectangle through a rebuild entry, draws the frame (raised,
// or a thin sunken one), shows the resize pointers over the edges and corners of a
// WF_RESIZE window and resizes it while an edge or corner is dragged, keeping the minimum
// size. GenericResize is the edge-constrained rectangle resize behind it.
// Sections: records, edges and codes, the handler, geometry.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/tables.h"
#include "limner/raster.h"

struct t_Window;
struct T_WINDOW_REBUILD;

// ---- records ------------------------------------------------------------------------------------

struct T_BORDER_HANDLER {
    t_Handler handler;             // "Border", priority 0, data the window
    t_Handler *titlebar;           // looked up when a resize starts
    T_WINDOW_REBUILD *rebuild;     // priority 32
    T_TABLE visible[4];            // T_RPOS, growing by 16: top, left, right, bottom not covered
    int16_t dragx, dragy;          // pixels from the pointer to the dragged edge or corner
    uint16_t resizing;             // edge code of the running resize, 0 none
    uint16_t edges;                // BORDER_ sides enabled
};

// ---- edges and codes --------------------------------------------------------------------------

enum : uint16_t {
    BORDER_TOP = 0x1,
    BORDER_LEFT = 0x2,
    BORDER_RIGHT = 0x4,
    BORDER_BOTTOM = 0x8,
    BORDER_ALL = 0xF,
};

// Edge codes: 1 top, 2 bottom, 3 left, 4 right, 5 top-left, 6 top-right, 7 bottom-right,
// 8 bottom-left; 0 none.
enum : uint16_t {
    EDGE_NONE, EDGE_TOP, EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT,
    EDGE_TOP_LEFT, EDGE_TOP_RIGHT, EDGE_BOTTOM_RIGHT, EDGE_BOTTOM_LEFT,
};

constexpr int16_t PRI_BORDER = 0;
constexpr int16_t PRI_BORDER_REBUILD = 32;
constexpr int16_t BORDER_CORNER = 8;   // pixels along an edge that count as its corner

uint16_t BorderEdgeSides(uint16_t code);     // the sides a code needs
uint16_t BorderEdgePointer(uint16_t code);   // the pointer image over it, 0 for none

// ---- the handler (NewBorderHandler is declared with the windows) ---------------------------------

void RemoveBorderEdge(t_Window *window, uint16_t edges);   // BORDER_ sides to disable

// ---- geometry ------------------------------------------------------------------------------------

// Moves the edge or corner of code to (x, y) within the minimum sizes; any other code changes
// nothing and returns 0. Result: (old x - new x) << 16 | (old y - new y) & 0xFFFF.
int32_t GenericResize(T_RPOS *rect, int16_t minw, int16_t minh, int16_t x, int16_t y, int16_t code);
// The edge code of a point of rect's frame of the given border size.
uint16_t BorderEdgeAt(const T_RPOS *rect, int16_t x, int16_t y, int16_t border);
