// The graph gadget's scales and bars, drawn from the geometry its display worked out.
#pragma once
#include <cstdint>
#include "gadget/graphgadget.h"

// One frame's geometry (screen pixels unless said).
struct T_GRAPH_FRAME {
    int32_t plotx, width;          // the first column's x; columns of the plot
    int32_t top, bottom, height;   // the plot's top, bottom edge and height
    int32_t columns;               // columns that hold data
    int32_t selfirst, selend;      // selected columns, the end exclusive
    int32_t fontheight;
    uint32_t zoom;                 // values per column
    uint32_t bytes;                // of data shown
    uint32_t stride;               // bytes
    int64_t range;                 // value units the plot's height maps
    bool signedtype;
};

void DrawGraphScales(t_Window *window, t_gadget *gadget, const T_GRAPH_FRAME &frame);
