// 3D contexts (resource type 264 "Contexts": a camera with its screen rectangle, depth
// range, matrices and frustum planes) and lights (type 266 "Lights": a device light
// description, a matrix and the sun's lens-flare control).
// Sections: records, the resource types, defaults.
#pragma once
#include <cstdint>
#include "exec/resources.h"
#include "geodex/matrix.h"
#include "platform/gpu/types.h"
#include "vision/scenelinks.h"

// ---- records -------------------------------------------------------------------------

struct t_camera {
    FMATRIX camera;                // position in the translation row
    FMATRIX view;                  // inverse of camera
    fvector negpos;
    float fov;                     // degrees; 0 or less: orthographic
    float znear, zfar;             // world units
    float width, height;           // pixels
    int16_t centrex, centrey;      // pixels
    int16_t x1, y1, x2, y2;        // screen rectangle, pixels
    float planes[6][4];            // four sides, near, far: unit normal and distance
};

struct T_3D_CONTEXT {
    t_hresource resource;          // type 264
    char *userprops;
    uint32_t userpropslength;
    t_camera camera;
    FMATRIX local;                 // relative to a followed object
    fvector target;
    uint32_t words[4];
    T_FOG *fog;                    // overrides the scene's fog when set
    float word;
    uint32_t flags;                // bit 0: render targets run when it projects a scene
    T_RENDER_NODE *envnode;
};

struct T_LIGHT {
    t_hresource resource;          // type 266
    char *userprops;
    uint32_t userpropslength;
    FMATRIX matrix;                // position in the translation row
    uint32_t words[4];
    gpu::Light light;
    float multiplier;
    T_GLARE_CONTROL glare;         // the sun's lens flare
};

// ---- the resource types (264, 266) ---------------------------------------------------------

uintptr_t ContextResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
uintptr_t LightResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);

// ---- defaults ---------------------------------------------------------------------------------

void SetDefault3DContext(T_3D_CONTEXT *context);
void SetDefaultLight(T_LIGHT *light);
