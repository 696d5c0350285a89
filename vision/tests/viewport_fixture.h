// A viewport over a whole test frame, for the tests that draw a scene and compare pixels.
#pragma once
#include <cstdint>
#include "vision/viewport.h"

namespace vistest {

// The scene seen by the camera (null: the viewport's own orbit) over w by h pixels, cleared
// to the colour (ARGB); null when the viewport cannot be made.
inline T_VIEWPORT *NewFrameViewPort(t_scene *scene, T_3D_CONTEXT *camera, uint16_t w, uint16_t h, uint32_t clear)
{
    T_VIEWPORT_INIT init = {nullptr, scene, camera, nullptr, 0};
    T_VIEWPORT *viewport = NewViewPort(&init);
    if (viewport == nullptr) {
        return nullptr;
    }
    const T_RPOS rect = {0, 0, int16_t(w), int16_t(h)};
    Set3DContextFromRpos(&rect, &viewport->context);
    viewport->context.camera.width = w;
    viewport->context.camera.height = h;
    viewport->config->clearcolour = clear;
    return viewport;
}

}  // namespace vistest
