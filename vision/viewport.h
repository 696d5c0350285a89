// Viewports: a scene seen through a 3D context of its own, placed by an orbit camera
// (target, pitch, yaw, distance) that a configuration describes. The 3D scene gadget, the
// inspectors, the editors and the game's car views show scenes through them, fit the
// camera to the scene or a selection, and render them.
// Sections: records, making and freeing, the camera, fitting, rendering.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "geodex/matrix.h"
#include "limner/raster.h"
#include "vision/context.h"

struct t_scene;
struct t_object;

// ---- records ---------------------------------------------------------------------------

enum : uint32_t {
    VPF_SELECTION = 0x80,            // fit and centre on the selection only
    VPF_FLAT = 0x200,                // render without culling
    VPF_CLEAR = 0x400,               // clear the rectangle before rendering
    VPF_OWNED = 0x20000000,          // the configuration is freed with the viewport
    VPF_CAMERA = 0x40000000,         // the camera was computed
};

constexpr float VIEWPORT_PITCH_LIMIT = 1.5620697f;   // radians, 89.5 degrees
constexpr uint16_t VIEWPORT_FIT_LOCKED = 8;          // fit lock: the distance is not fitted

struct T_VP_CONFIG {
    uint32_t flags;                  // VPF_
    uint32_t clearcolour;            // ARGB
    fvector target;                  // the point the camera orbits
    uint32_t words[2];
    float pitch;                     // radians, within +-VIEWPORT_PITCH_LIMIT
    float yaw;                       // radians
    fvector position;                // camera position of the look and fly modes
    float speeds[4];                 // rotation, fly and two more; 1.0 at default
    float distance;                  // from the target, world units
    int16_t navigation;              // 0 orbit, 3 look, 4 fly
    uint16_t fitlock;                // VIEWPORT_FIT_LOCKED: distance fitting off
    uint32_t word;
    float fov;                       // degrees
    uint8_t byte;                    // 4 at default
    int8_t lodbias;                  // the module's LOD bias while it renders (tenths)
};

// An entry of a viewport's selection list.
struct T_VP_SELECTED {
    t_Node node;
    t_object *object;
};

struct T_VIEWPORT {
    t_Node node;
    T_VP_CONFIG *config;
    t_List *selection;               // T_VP_SELECTED entries, or null
    t_scene *scene;                  // or another node, or null: then only cleared
    T_3D_CONTEXT context;            // "ViewportContext"
    T_RASTER raster;                 // freed with the viewport
    uintptr_t user;
    FMATRIX camera;                  // the camera matrix last computed
    fvector velocity;                // fly velocity, world units per frame
    fvector position;                // camera position last computed
};

struct T_VIEWPORT_INIT {
    T_VP_CONFIG *config;             // null: a default one that the viewport owns
    t_scene *scene;
    T_3D_CONTEXT *context;           // copied into the viewport's own, or null
    t_List *selection;
    uintptr_t user;
};

// ---- making and freeing -------------------------------------------------------------------

T_VIEWPORT *NewViewPort(const T_VIEWPORT_INIT *init);     // null, logged, without memory
void DelViewPort(T_VIEWPORT *viewport);
void SetDefaultViewPortConfig(T_VP_CONFIG *config);

// ---- the camera -------------------------------------------------------------------------------

// Pitch clamped, eye at target + (distance, 0, 0) turned by pitch and yaw, aimed at the
// target; with a scene the far distance reaches past the scene's bounds.
void CalcViewPortCamera(T_VIEWPORT *viewport);
// Target = the average world centre of the selection (flag 0x80) or of the top-level
// objects; hidden objects do not count.
void CalcSelectionCenter(T_VIEWPORT *viewport);

// ---- fitting --------------------------------------------------------------------------------

// Screen extents of what a fit looks at, relative to the context centre.
struct T_VP_EXTENTS {
    float minx, miny, maxx, maxy;    // pixels
    float mindepth;                  // world units
};

// 0 without a scene or with nothing projected, 2 when something lies behind the camera,
// else 1.
uint32_t CalcViewPortExtents(T_VIEWPORT *viewport, T_VP_EXTENTS *extents);
// 1 when the box just fills the rectangle less a 5-pixel margin.
float CalcViewPortRatio(const T_VIEWPORT *viewport, const T_VP_EXTENTS *extents);
// Mode 0 the distance, 1 the near value, 2 the orthographic size; at most 64 rounds.
void FitViewPort(T_VIEWPORT *viewport, uint32_t mode);

// ---- rendering ---------------------------------------------------------------------------------

void RenderViewPort(T_VIEWPORT *viewport);
// Unlit, untextured, no programs: every table in drawing mode 8.
void RenderViewPortFlat(T_VIEWPORT *viewport);
