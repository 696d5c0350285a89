// What the graph gadget's files share: its bars' positions, the regions of the box, the
// number of values and the column caches.
#pragma once
#include <cstdint>
#include "gadget/graphgadget.h"
#include "gadget/scrollbar.h"

constexpr uint16_t GRAPH_POINTER_PLOT = 5;    // pointer image over the plot
constexpr uint16_t GRAPH_POINTER_SCALE = 9;   // over either scale strip
constexpr int32_t GRAPH_ZOOM_ALL = 18;        // the zoom bar's position that fits everything
constexpr int32_t GRAPH_VZOOM_STEPS = 6;      // the vertical zoom bar's range

inline T_SCROLLBAR *GraphBar(t_gadget *bar)
{
    return static_cast<T_SCROLLBAR *>(bar->typedata);
}

// A bar's position; 0 when its record is missing.
inline int32_t GraphBarPosition(t_gadget *bar)
{
    return GraphBar(bar) != nullptr ? GraphBar(bar)->position : 0;
}

inline void SetGraphBarPosition(t_gadget *bar, int32_t position)
{
    if (GraphBar(bar) != nullptr) {
        GraphBar(bar)->position = position;
    }
}

inline bool IsSpectrum(const T_GRAPH_GADGET *r)
{
    return r->mode == GRAPHG_MODE_SPECTRUM || r->mode == GRAPHG_MODE_SPECTRUM_2;
}

// 2 to the power of a bar position, held to the 32-bit range.
uint32_t GraphPower(int32_t position);
uint32_t GraphElementSize(uint32_t type);   // bytes
// Values whose every byte lies inside size bytes read with the stride.
uint32_t GraphValueCount(uint32_t size, uint32_t stride, uint32_t type);
// Values a selection may reach: those of the data, or half the spectrum.
int32_t GraphSelectable(const T_GRAPH_GADGET *r);
uint32_t GraphStride(const T_GRAPH_GADGET *r);   // never 0

// The regions of the box by the margins of the last display.
struct T_GRAPH_REGIONS {
    T_RPOS plot, timescale, valuescale;
};
T_GRAPH_REGIONS GraphRegions(t_gadget *gadget);
// The first drawn column's x (screen pixels) and the plot's width in columns.
int32_t GraphPlotX(t_gadget *gadget);
int32_t GraphPlotWidth(t_gadget *gadget);
// Every cache holds at least n columns; false (nothing changed) when memory is short.
bool GrowGraphColumns(T_GRAPH_GADGET *r, uint32_t n);
