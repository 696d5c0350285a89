// Hover texts: one help text per screen, in a small box near the pointer for a limited
// time, shown by the screen's "hover" handler. Gadgets and other handlers show one with
// CreateObject(screen's "hover", nullptr, T_HOVER_INIT *); the same text again keeps the
// box in place and restarts its time; a null text hides it.
// Sections: records, the handler.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/strings.h"
#include "exec/time.h"

// ---- records ----------------------------------------------------------------------------------

struct T_HOVER_HANDLER {
    t_Handler handler;             // "hover"
    STRING text;
    int16_t x, y;                  // screen pixels of the box
    uint16_t active;               // 1 while shown
    uint16_t steady;               // frames the pointer must still rest before a new offer
    uint16_t settle;               // frames before the resting pointer is watched again
    uint16_t w, h;                 // pixels of the wrapped text
    T_TIMEUNIT timer;              // since the last creation
    uint32_t duration;             // ms
    int16_t mousex, mousey;        // the pointer at the last frame
};

struct T_HOVER_INIT {
    const char *text;              // null hides the box
    uint32_t duration;             // ms
    int16_t x, y;                  // screen pixels
};

constexpr uint16_t HOVER_SETTLE_FRAMES = 5;
constexpr uint16_t HOVER_STEADY_FRAMES = 4;

// ---- the handler --------------------------------------------------------------------------------

// "hover" (priority -20) in the screen's list, kept in the current screen's record.
t_Handler *NewHoverHandler(t_List *list);
t_Handler *CurrentHoverHandler();                    // the current screen's, or null
