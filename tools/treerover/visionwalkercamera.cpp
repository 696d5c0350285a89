// The scene walker's camera maths: the focus in front of a camera that keeps its place (the
// look and travel modes), and the orbit camera of an object it is linked to.
#include <algorithm>

#include "geodex/matrix.h"
#include "tools/treerover/visionwalker.h"
#include "vision/viewport.h"

namespace {

// The view matrix and the viewport's copies follow the camera matrix just set.
void KeepCamera(T_VIEWPORT *viewport)
{
    t_camera &c = viewport->context.camera;
    InvertFMatrix(&c.camera, &c.view);
    viewport->camera = c.camera;
    viewport->position = {c.camera.m[12], c.camera.m[13], c.camera.m[14]};
}

fvector Arm(const T_VP_CONFIG *config, float distance)
{
    FMATRIX turn;
    FMatMakeIdentity(&turn);
    FMatMakeZYXRot(&turn, 0.0f, config->pitch, config->yaw);
    fvector arm = {distance, 0.0f, 0.0f}, turned;
    ApplyFMatrixFV(&turn, &arm, &turned);
    return turned;
}

}  // namespace

void CalcViewPortFocus(T_VIEWPORT *viewport)
{
    T_VP_CONFIG *config = viewport->config;
    config->pitch = std::clamp(config->pitch, -VISION_WALKER_PITCH_LIMIT, VISION_WALKER_PITCH_LIMIT);
    // A distance below the least one would put the focus at the eye, where no aim exists.
    const fvector arm = Arm(config, std::max(config->distance, VISION_WALKER_LEAST_FOCUS));
    FMATRIX &camera = viewport->context.camera.camera;
    fvector focus = {camera.m[12] - arm.x, camera.m[13] - arm.y, camera.m[14] - arm.z};
    config->target = focus;
    AimFTarget(&camera, &focus);
    KeepCamera(viewport);
}

void LinkViewPortCamera(FMATRIX *object, fvector *centre, T_VIEWPORT *viewport)
{
    T_VP_CONFIG *config = viewport->config;
    config->pitch = std::clamp(config->pitch, -VISION_WALKER_PITCH_LIMIT, VISION_WALKER_PITCH_LIMIT);
    fvector arm = Arm(config, config->distance), v;
    ApplyFMatrixFV(object, &arm, &v);
    FMATRIX &camera = viewport->context.camera.camera;
    FMatMakeIdentity(&camera);
    camera.m[12] = v.x;
    camera.m[13] = v.y;
    camera.m[14] = v.z;
    fvector origin = {0.0f, 0.0f, 0.0f};
    AimFTarget(&camera, &origin);
    fvector at, focus;
    TransformFMatrixFV(object, centre, &at);
    ApplyFMatrixFV(object, &config->target, &focus);
    camera.m[12] = v.x + at.x + focus.x;
    camera.m[13] = v.y + at.y + focus.y;
    camera.m[14] = v.z + at.z + focus.z;
    KeepCamera(viewport);
    config->flags |= VPF_CAMERA;
}
