// The main loop's idle point: after every display pass, outside the walk of the display list,
// on the thread that draws and under "Tasks" (in both loops), the hook an application installs
// runs; so it may open and close windows and draw as a display pass does. The window system
// itself sends no idle message: the application sends its own window ACT_IDLE from its hook
// (the game does, for its attract replays). One hook at a time.
// Sections: the message, the hook.
#pragma once
#include <cstdint>

// ---- the message ----------------------------------------------------------------------------

// Nothing happened: sent by an application's idle hook to its own window; data 0. Above the
// system messages, so a window's message mask never holds it back.
constexpr uint32_t ACT_IDLE = 0x8020;

// ---- the hook --------------------------------------------------------------------------------

typedef void (*t_IdleHook)();
void SetIdleHook(t_IdleHook hook);
void ClearIdleHook(t_IdleHook hook);   // only when that hook is the one installed
void RunIdleHook();                    // the main loop, after each display pass
