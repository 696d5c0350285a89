// The gadget module: the widgets of windows. Sections: the point and rectangle tests the
// whole windowing system shares.
#pragma once
#include <cstdint>
#include "exec/tables.h"
#include "limner/raster.h"

// ---- point and rectangle tests ------------------------------------------------------------

// 1 when r.x <= x < r.x + r.w and r.y <= y < r.y + r.h.
uint32_t PointBoxColl(const T_RPOS *r, int16_t x, int16_t y);
// 1 when the rectangles share a pixel; touching edges and empty rectangles do not overlap.
uint32_t BoxBoxColl(const T_RPOS *a, const T_RPOS *b);
// The first entry (a T_RPOS followed by the owner's word) that contains the point, or null.
void *FindRectAtPoint(T_TABLE *table, int16_t x, int16_t y);
