// Inside the GPU layer: how the system makes each back-end's device, and the window record.
#pragma once
#include "platform/gpu/gpu.h"

struct SDL_Window;

namespace gpu {

struct Window {
    SDL_Window *sdl;
};

// Both return a device that has not been started.
Device *NewRecordingDevice(Window *window, const Caps &caps, const PresentParameters &params);
Device *NewGlDevice(Window *window, const Caps &caps, const PresentParameters &params);

}  // namespace gpu
