// Progress windows: up to four bars and a line of text shown during long work that runs
// outside the frame loop. Each update draws the window and presents the frame at once, under
// "Tasks" so that it never falls inside a display pass of another thread, pumps one host
// message and lets Escape ask for cancellation; a close request asks the same and keeps the
// window until its owner kills it.
// Sections: records, the window, updates, the neighbours' services.
#pragma once
#include <cstdint>

struct t_Window;

// ---- records --------------------------------------------------------------------------------

constexpr uint8_t PROGRESS_BARS = 4;

// The progress window's application data.
struct T_PROGRESS {
    uint32_t value[PROGRESS_BARS];
    uint32_t max[PROGRESS_BARS];   // 0: the bar is not shown and takes no room
    const char *text;              // not copied; null shows none
    uint32_t cancel;               // set by Escape or a close request, until the window goes
    uint8_t count;                 // bars, 1 to 4
};

// ---- the window -------------------------------------------------------------------------------

// At (192, 199), 270 x 100, in front, with one bar of the maximum; the name is not copied.
// Null when no window could be made.
t_Window *NewProgressBar(const char *name, uint32_t max);
void KillProgressBar(t_Window *window);            // the record and the window
T_PROGRESS *GetProgress(t_Window *window);         // null for what is not a progress window

// ---- updates (nothing for what is not a progress window; 0 returned) ----------------------------

// Bar 0 to 3 to the value (0xFFFFFFFF adds one; above the maximum it becomes 0), a non-null
// text replaces the text; draws and presents at once. The cancel flag.
uint8_t UpdateExtendProgressBar(t_Window *window, uint32_t value, const char *text, uint32_t bar);
uint8_t UpdateProgressBar(t_Window *window, uint32_t value, const char *text);   // bar 0
// The number of bars (1 to 4) and the maxima of bars 1 to count - 1 from the table.
void ExtendProgressBar(t_Window *window, uint8_t count, const uint32_t *maxima);
void SetProgressBarMax(t_Window *window, uint8_t bar, uint32_t max);   // its value becomes 0

// ---- the neighbours' services -------------------------------------------------------------------

// The program's host message pump, installed by the module that owns the host window;
// without one PumpOSMessage takes nothing.
typedef void (*t_PumpHook)();
void SetPumpOSMessageHook(t_PumpHook hook);       // null removes it
void PumpOSMessage();                              // at most one host message, through the hook
