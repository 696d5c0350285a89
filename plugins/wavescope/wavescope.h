// Wavescope, the function viewer: a window with a graph of sin(x)/x sampled into 16-bit
// values, shown in time or in frequency, a level meter, and controls for the trigger, the
// sign, the FFT window and the signal's stretch ("Alpha"). Any number of windows, no tool
// set-up, no text table. Each window's record is freed with the window.
// Sections: records, the window, the signal.
#pragma once
#include <cstdint>

#include "application/application.h"

struct t_Window;
struct t_gadget;

// ---- records ---------------------------------------------------------------------------------

constexpr const char *WAVESCOPE_NAME = "Wavescope";
constexpr const char *WAVESCOPE_HANDLER = "wavescope";
constexpr uint32_t WAVESCOPE_WINDOW_FLAGS = 0x511FC;
constexpr uint32_t WAVESCOPE_WINDOW_MASK = 0x44;       // close request, resized
constexpr uint32_t WAVESCOPE_FFT_SIZE = 2048;
constexpr uint32_t WAVESCOPE_BUFFER_BYTES = 2000;      // 1,000 signed 16-bit samples
constexpr int32_t WAVESCOPE_ALPHA_MIN = 409, WAVESCOPE_ALPHA_MAX = 4096;   // 1/4096

enum : uint32_t {
    WAVESCOPE_ITEM_VU = 2,
    WAVESCOPE_ITEM_SAT = 4,
    WAVESCOPE_ITEM_FREQUENCY_VIEW = 6,   // "Time / Freq"
    WAVESCOPE_ITEM_TRIGGER = 8,
    WAVESCOPE_ITEM_SIGN = 9,             // "+/-"
    WAVESCOPE_ITEM_WINDOW = 10,          // the drop box of FFT windows
    WAVESCOPE_ITEM_LABEL = 11,
    WAVESCOPE_ITEM_FREQUENCY = 12,
    WAVESCOPE_ITEM_GRAPH = 17,
    WAVESCOPE_ITEM_ALPHA = 68,
};

struct T_WAVESCOPE {
    uint32_t flags;
    uint16_t level;                // the graph's level, shown by the meter
    uint16_t shownlevel;           // the meter's value at its last refresh
    uint32_t fftsize;              // WAVESCOPE_FFT_SIZE
    int16_t *samples;              // WAVESCOPE_BUFFER_BYTES, exec default memory
    uint32_t bytes;
    t_gadget *graph;
    char frequency[32];            // the frequency text, "0 Hz" at first
};

// ---- the window ------------------------------------------------------------------------------

// A new window at (116, 83), 287 x 209 (a restored one at the record's place); null when no
// window or record could be made.
t_Window *OpenWavescopeWindow(T_CREATE_APPLICATION *record);
uint32_t WavescopeMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
T_WAVESCOPE *FindWavescope(t_Window *window);          // null for another window

// ---- the signal ------------------------------------------------------------------------------

// count samples of sin(x)/x (0x7FFF at x = 0), x growing by alpha * 100 / count after each.
void FillSincSamples(int16_t *samples, uint32_t count, long double alpha);
