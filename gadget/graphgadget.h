// The graph gadget (type 20): up to eight curves of sampled values in the owner's memory,
// a buffer of 8-, 16- or 32-bit integers or floats read with a byte stride, or a 512-value
// spectrum. A plot with a value scale on the left and a time or frequency scale below,
// three small scroll bars (position, horizontal zoom and vertical zoom, both powers of
// two), a selection dragged with the mouse, panning by dragging the scales, zooms, a
// trigger on a zero crossing and a decibel view. Each curve's columns (minimum and
// maximum per pixel) are cached until a zoom, scroll or range change asks for a rebuild.
// Init record: data the first curve, words[0] its size in bytes, words[1] the element type,
// words[2] a refresh function called first at every display, words[3] a display function
// called last, step the stride, init_val the values per column (0: all fitted), min and max
// the value range. Gadget flag GADGET_FLAGS_TYPE_BIT turns the scales on.
// Sections: records, zooms and geometry, the type's functions.
#pragma once
#include <cstdint>
#include "gadget/gadget.h"

// ---- records ---------------------------------------------------------------------------------

constexpr uint32_t GRAPH_GADGET_CURVES = 8;
constexpr uint32_t GRAPH_SPECTRUM_LENGTH = 512;   // 16-bit values of a spectrum

enum : uint32_t {
    GRAPHG_TRIGGER = 0x1,          // the plot starts at the first zero crossing
    GRAPHG_FALLING = 0x2,          // with the trigger: a falling crossing
    GRAPHG_REBUILD = 0x4,          // the column caches must be rebuilt
    GRAPHG_BAR_MOVED = 0x8,        // the horizontal bar was moved
};

enum : uint32_t {
    GRAPHG_MODE_SAMPLES = 0,
    GRAPHG_MODE_SPECTRUM = 1,      // 1 and 2: a spectrum of 16-bit values
    GRAPHG_MODE_SPECTRUM_2 = 2,
};

enum : uint32_t {
    GRAPH_ELEMENT_U8 = 0,
    GRAPH_ELEMENT_U16 = 1,
    GRAPH_ELEMENT_U32 = 2,
    GRAPH_ELEMENT_S8 = 3,
    GRAPH_ELEMENT_S16 = 4,
    GRAPH_ELEMENT_S32 = 5,
    GRAPH_ELEMENT_FLOAT = 6,       // truncated to an integer
};

enum : uint32_t {
    GRAPH_EXTRA_DB_SPECTRUM = 0x20000000,   // a spectrum converted to decibels
    GRAPH_EXTRA_DB_LABELS = 0x80000000,     // decibel labels on the value scale
};

struct T_GRAPH_COLUMN {
    int16_t maximum, minimum;      // pixels above the plot's bottom edge
};

struct T_GRAPH_GADGET;
typedef void (*t_GraphGadgetRefresh)(T_GRAPH_GADGET *graph);

struct T_GRAPH_GADGET {
    uint32_t state;                // GRAPHG_; starts as GRAPHG_REBUILD
    uint32_t mode;                 // GRAPHG_MODE_
    uint32_t background;           // ARGB, as the other colours
    uint32_t curvecolours[GRAPH_GADGET_CURVES];
    uint32_t selectionback;
    uint32_t selectioncurve;       // curves inside the selection
    uint32_t scaleback;
    uint32_t timetext;
    uint32_t grid;
    t_GraphGadgetRefresh refresh;  // or null
    t_GadgetDisplay extra;         // or null
    void *data[GRAPH_GADGET_CURVES];            // the owner's
    T_GRAPH_COLUMN *columns[GRAPH_GADGET_CURVES];
    uint16_t capacity;             // columns each cache holds
    int16_t curves;                // shown, 1 to 8
    uint32_t type;                 // GRAPH_ELEMENT_
    uint32_t size;                 // bytes of each curve's data
    uint32_t stride;               // bytes from one value to the next
    uint32_t zoom;                 // values per column asked for; 0: all data fitted
    uint32_t zoomused;             // values per column drawn
    uint32_t factor;               // vertical: 2 to the power (6 - the vertical bar's position)
    uint32_t built;                // columns held by the caches since the last rebuild
    uint32_t first;                // first column drawn: the bar's position and the trigger's offset
    int32_t offset;                // vertical, value units
    int32_t minimum, maximum;      // value range
    int32_t peak, peakindex;       // largest absolute value met in the last rebuild
    uint32_t spectrumlength;       // values
    int32_t selstart, selend;      // value indices, -1 when none
    int32_t cursor, anchor, dragend;
    uint16_t bottom;               // pixels of the time scale
    int16_t left;                  // pixels of the value scale
    uint32_t savedzoom, savedscroll;
    float timescale, valuescale, secondscale;   // 1.0, 100.0, 0.0 (no second scale)
    const char *timeunit, *valueunit, *secondunit;   // appended to the labels, or null
    const char *timecaption;       // at the end of the time scale, or null
    const char *topleft, *topright;   // value captions at the top level, or null
    t_gadget hbar, zoombar, vbar;  // horizontal position, zoom and vertical zoom
    // The analysis: 0 shows the data as they are; else, in a spectrum mode, the last
    // analysissize samples of the first curve (signed 16-bit) are transformed at every
    // rebuild, and in every mode peak is their level.
    uint32_t analysissize;         // values, a power of two 2..32768, or 0
    int16_t *spectrum;             // GRAPH_SPECTRUM_LENGTH magnitudes 0..32767, or null
    struct T_FFT2D *fft;           // one row of analysissize values, or null
};

inline T_GRAPH_GADGET *GetGraphGadget(t_gadget *gadget)
{
    return static_cast<T_GRAPH_GADGET *>(gadget->typedata);
}

// ---- zooms and geometry ----------------------------------------------------------------------------

void ZoomInGraph(t_gadget *gadget);       // to the selection; nothing without one
void ZoomOutGraph(t_gadget *gadget);      // one step up on the zoom bar
void ZoomExtendGraph(t_gadget *gadget);   // all data, the scroll position remembered
// n curves (at most 8), each with a new column cache.
void SetGraphCurveCount(t_gadget *gadget, uint16_t n);
int32_t ReadGraphSample(uint32_t type, const void *p);   // 0 for an unknown type
uint16_t GetGraphLabelWidth(t_gadget *gadget);           // pixels of the value scale
// Values per column for the zoom bar's position, or 0 when that runs past the data
// (the bar is then set to fit all data).
uint32_t ComputeGraphZoom(t_gadget *gadget, uint32_t total);
void ClampGraphScroll(t_gadget *gadget);
void ClampGraphOffset(t_gadget *gadget);
// The analysis of the first curve into the record's spectrum, peak and peakindex (the
// bin in units of analysissize); a missing curve, no size or another type than signed
// 16-bit give an empty spectrum and a level of 0. Rebuilds call it.
void AnalyseGraph(T_GRAPH_GADGET *graph);
void FreeGraphAnalysis(T_GRAPH_GADGET *graph);

// ---- the type's functions -------------------------------------------------------------------------------

uint32_t ControlGraphGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
void DisplayGraphGadget(t_Window *window, t_gadget *gadget);
void RemoveGraphGadget(t_Window *window, t_gadget *gadget);
void SetGraphPointerImage(t_Window *window, t_gadget *gadget);
void TrackGraphSelection(t_Window *window, t_gadget *gadget);
void TrackGraphPan(t_Window *window, t_gadget *gadget);
void TrackGraphVerticalPan(t_Window *window, t_gadget *gadget);
