// The rectangle types of the windowing system: T_RPOS (x, y, w, h; limner/raster.h) and
// T_RECT by its edges, with the two conversions every clip goes through.
#pragma once
#include <cstdint>
#include "limner/raster.h"

struct T_RECT {
    int16_t x1, y1;
    int16_t x2, y2;                // exclusive
};

void RposToRect(const T_RPOS *r, T_RECT *out);
// The part of r inside c: r's edges clamped into c; width and height 0 when r lies outside.
void ReduceRectangleClip(const T_RPOS *r, const T_RECT *c, T_RPOS *out);
