// Dividers: the "divider" handler, a header bar at the top of a window's user area split
// into named sections (the column header of a list). The user drags a section's right edge
// to resize it, and the owner hears through the callback after each change of width; a
// click on a section reaches the window's message function as (window, the section's item
// code, ACT_LMOUSE_UP, the section). Sections are made with CreateObject(divider, title,
// T_DIVIDER_INIT *); emptied sections are reused in order by the next creations.
// Sections: records, the handler, widths.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"

struct t_Window;
struct T_WINDOW_REBUILD;

typedef void (*t_DividerCallback)(t_Window *window);

// ---- records ------------------------------------------------------------------------------------

struct T_DIVIDER_SECTION {
    t_Node node;                   // name: the title, not copied; null: a free section
    uint32_t itemcode;
    uint16_t width;                // pixels
    uint16_t flags;                // DIVF_
};

enum : uint16_t {
    DIVF_PRESSED = 0x1,
};

// The creation record (the section's title is the object's name).
struct T_DIVIDER_INIT {
    uint32_t itemcode;
    uint16_t width;                // pixels
};

struct T_DIVIDER_HANDLER {
    t_Handler handler;             // "divider", priority 5, data the window
    int16_t x, y;                  // screen pixels of the header box
    uint16_t w, h;                 // pixels; h is the menu font's height + 6
    t_List sections;               // "Divider", T_DIVIDER_SECTION
    t_DividerCallback callback;    // after section widths change, or null
    T_WINDOW_REBUILD *rebuild;     // priority -64
    T_DIVIDER_SECTION *active;     // pressed or resized, or null
    int16_t pressx;                // screen pixels: the pointer when the resize started
    uint16_t pressw;               // pixels: the section's width then
    uint32_t visible;              // 0: no drawing, no input, no space
};

constexpr int16_t PRI_DIVIDER = 5;
constexpr int16_t PRI_DIVIDER_REBUILD = -64;
constexpr uint16_t DIVIDER_MIN_WIDTH = 8;   // pixels
constexpr int16_t DIVIDER_GRIP = 4;         // pixels either side of a section's right edge

// ---- the handler ----------------------------------------------------------------------------------

// Starts hidden: SetDividerVisible shows it (the window must be rebuilt for the space).
t_Handler *NewDividerHandler(t_Window *window, t_DividerCallback callback);
void SetDividerVisible(t_Handler *divider, uint8_t visible);
void EmptyDividerHandler(t_Handler *divider);   // names cleared: the sections are reused

// ---- widths (count: the table's entries; only that many sections are touched) ---------------------

// Sets the widths in list order, then calls the callback.
void SetDividerSizeFromTable(t_Handler *divider, const uint16_t *table, uint32_t count);
void WriteDividerPosToTable(t_Handler *divider, uint16_t *table, uint32_t count);
// The n-th section's width, the last one's when n is too large, 0 without sections.
uint16_t GetDividerWidth(t_Handler *divider, uint32_t n);
