// Screen fades, the list error screen and the task bar's views: three small services of the
// session module. The session opening and closing fade and install the views; the session
// start installs the list error hook.
// A fade is a control handler that only advances its alpha; what it shows is published in
// atomic words that the display side draws (DrawSessionFade, or the "Session Fade" display
// handler), so the draw tables stay with the thread that runs the display handlers.
// Sections: fades, the list error screen, task bar views.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/time.h"

struct t_Window;

// ---- fades (control handlers "fade" and "fadeblock") ------------------------------------

constexpr const char *FADE_NAME = "fade";
constexpr const char *FADE_BLOCK_NAME = "fadeblock";
constexpr const char *SESSION_FADE_NAME = "Session Fade";
constexpr int16_t PRI_FADE = -120;
constexpr int16_t PRI_FADE_BLOCK = -127;
constexpr int16_t PRI_SESSION_FADE = -126;   // display list: over the windows, under the pointer
constexpr int32_t FADE_IN_SPEED = -100;
constexpr int32_t FADE_OUT_SPEED = 200;
constexpr uint32_t FADE_STEP_DIVISOR = 160000;   // µs x speed per alpha step

struct T_FADE_HANDLER {
    t_Handler handler;
    T_TIMEUNIT watch;              // started with the fade
    int32_t speed;                 // a tick's step: µs since the start x speed / 160000
    uint32_t alpha;                // 0 to 255
    uint32_t colour;               // RGB in the low 24 bits
    uint32_t lasttick;             // µs since the start at the last step
    int32_t slot;                  // of the published overlay, -1 none
};

void StartFadeIn(uint32_t colour);   // fades a cover in `colour` (RGB, low 24 bits) away
void StartFadeOut(uint32_t colour);  // covers the screen in `colour`, then keeps it covered
void StopFade();                     // removes both fade handlers
// A fade out in the close-effect colour; returns once the screen is covered, with both fade
// handlers removed. Callable from either pass and in both loops: it advances the fade
// itself and runs the display handlers; it also returns when the program's loop ends.
void FadeOutAndWait();

// The alpha step of a fade `elapsed` µs after its start: truncated toward zero, at least 1
// in the direction of the speed.
int32_t FadeStep(uint32_t elapsed, int32_t speed);
void FadeRefresh(t_Handler *handler);   // the control tick of "fade" and "fadeblock"

// Display side, once per display pass: queues the overlay of every fade that is up (two
// translucent triangles over the screen limits); the next flush draws it.
void DrawSessionFade();
// The "Session Fade" display handler (priority PRI_SESSION_FADE): DrawSessionFade in a
// scene of its own, flushed at once.
void SessionFadeRefresh(t_Handler *handler);
// Puts "Session Fade" on the current display list when it has none (InstallSessionViews
// does, in the session opening); false without a display list or memory.
bool InstallSessionFadeHandler();
bool IsFadeShowing();                // an overlay is published now

// ---- the list error screen --------------------------------------------------------------

// The error state: the record beside the session base.
struct T_SESSION_ERROR {
    uint32_t guard;                // the error window shows; atomic access
    uint32_t code;
    uint32_t value;                // the first word
    void *node;                    // the second word
    char task[64];                 // the current task's name when it happened
    char window[64];               // the active window's name, empty when none
    uint32_t lastmode;             // the bare screen's mode last drawn, ~0 none
    uint32_t bare;                 // bare screens drawn so far
};
extern T_SESSION_ERROR _SessionError;

void ListErrorHook(uint32_t code, uint32_t value, void *node);
// The bare error screen, drawn straight on the screen: mode 0, 1 or 2.
void DrawBareErrorScreen(uint32_t mode);   // of the stored error
void FlashErrorScreen();             // the exec error routine the bare screen installs
// The error window's message function (exposed for the tests that answer it).
uint32_t ErrorWindowMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
// The error window's text for the stored error, line by line into out (128 bytes each, at
// most `lines` lines); the lines written. Table texts serve as formats only when their
// conversions are the expected ones.
uint32_t FormatErrorLines(char (*out)[128], uint32_t lines);
// Called by the error window's item 2 in place of ending the process (tests); null: exit -1.
void SetErrorQuitHook(void (*hook)(int32_t code));
void SetErrorScreenPause(uint32_t ms);   // ms the bare screen stays; 2000 by default
// Called at each pass of the error window's loop with the window (tests answer it).
void SetErrorLoopHook(void (*hook)(t_Window *window));

// ---- task bar views -----------------------------------------------------------------------

constexpr uint32_t VIEW_RING_ENTRIES = 32;
constexpr uint32_t VIEW_FPS_SMOOTHING = 200000;   // µs, the frame rate's time constant

// The frame-rate view's state after one frame of `frametime` µs (0 counts as 1).
struct T_FPS_READING {
    float fps;                     // of this frame
    float shown;                   // smoothed
    uint32_t colour;               // ARGB: red below 30, orange from 30, green from 60
};
T_FPS_READING NextFrameRate(float shown, uint32_t frametime);
uint32_t FrameRateColour(float fps);

// Registers the view types on the bar (each once; the allocation count only while the
// emergency memory type has free memory), restarts the frame timing and makes sure the
// display list draws the fades ("Session Fade").
void InstallSessionViews(t_Window *taskbar);
void RemoveSessionViews(t_Window *taskbar);   // the types go; views set before keep drawing
uint32_t CountSessionViewTypes();    // installed on the last task bar
