// Graphs: small running histories of a watched 32-bit value (a duration, a byte count or a
// plain number), nodes of their owner's list, sampled once a frame or less often, drawn as
// a curve with a labelled scale or as a bar meter with a peak marker; a whole list fills a
// window's user area as a grid. The diagnostics windows are the users.
// Sections: records, making and sampling, drawing.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/strings.h"
#include "exec/tables.h"
#include "intuition/rect.h"
#include "limner/colour.h"

struct t_Window;

// ---- records ---------------------------------------------------------------------------------

// Writes a value as text for the scale; returns the buffer.
typedef char *(*t_GraphUnit)(uint32_t value, char *buffer);

enum : uint16_t {
    GRAPH_FORMAT_DECIMAL = 0,      // DecimalUnit; also every unknown format
    GRAPH_FORMAT_TIME = 1,         // TimeUnit, the value in µs
    GRAPH_FORMAT_MEMORY = 2,       // MemUnit, the value in bytes
};

enum : uint16_t {
    GRAPH_FIXED_RANGE = 0x1,       // the minimum and maximum are the owner's
    GRAPH_SLOW_GROWTH = 0x2,       // the maximum grows only from the fourth sample above it
};

enum : uint32_t {
    GRAPH_MODE_CURVES = 0x1,       // the grid draws curves, else bar meters
    GRAPH_MODE_FILLED = 0x2,       // filled curves
    GRAPH_MODE_AVERAGE = 0x4,      // a bar shows the average of the last n samples
};

// One graph; the owner may give a larger record with its own fields after these.
struct T_GRAPH {
    t_Node node;                   // name: the pointer given to NewGraph
    T_RPOS last;                   // where it was drawn last
    T_RGBA colour;                 // alpha not used
    STRING name;                   // a copy of the name
    STRING label;                  // the owner's second text
    T_RBUFFER *history;            // int32_t entries; unwritten ones are 0
    t_GraphUnit unit;
    int32_t *value;                // the watched value; null: inactive, drawn dimmed
    int32_t minimum, maximum, peak;
    uint32_t peakhold;             // samples before the peak falls back to 0
    uint32_t skip;                 // calls left to skip
    uint32_t interval;             // calls skipped between samples without force
    uint32_t recordsize;           // bytes of the node
    uint16_t format;               // GRAPH_FORMAT_
    uint16_t flags;                // GRAPH_
    uint16_t overrange;            // consecutive samples above the maximum
};

// ---- making and sampling ------------------------------------------------------------------------

// Appended to the list; null when a graph of it already watches the same non-null value, or
// when memory is short. A record size below sizeof(T_GRAPH) takes sizeof(T_GRAPH).
T_GRAPH *NewGraph(t_List *list, T_RGBA *colour, char *name, char *label, int32_t *value, uint32_t historylength,
                  uint32_t interval, uint32_t recordsize, uint16_t format);
void UpdateGraph(t_Node *graph, void *force);   // force non-null: sample whatever the interval
void ResetGraph(t_Node *graph);                 // maximum, peak and history to 0; minimum kept
// Frees the history and the texts; the node stays in its list for the owner to delete.
void RemoveGraph(t_Node *graph);
// The newest entry for n below 2, else the unsigned mean of the newest n (at most the entry count).
uint32_t GetGraphAverage(T_GRAPH *graph, uint32_t n);

// ---- drawing (screen pixels) ---------------------------------------------------------------------

void DisplayGraph(T_GRAPH *graph, T_RPOS *rect, uint32_t mode);
// Moves rect down by 8 pixels afterwards.
void DisplayGraphBar(T_GRAPH *graph, T_RPOS *rect, uint32_t mode, uint32_t n);
typedef void (*t_GraphCaption)(t_Window *window, T_GRAPH *graph, uint16_t width);
// The list as a grid in the window's user area; the function taking a graph is not called.
void RefreshGraphList(t_Window *window, t_List *graphs, uint32_t mode, void (*unused)(T_GRAPH *),
                      t_GraphCaption caption, uint32_t n);
