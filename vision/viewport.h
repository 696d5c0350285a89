// Viewports: a scene seen through a 3D context of its own, placed by an orbit camera
// (target, pitch, yaw, distance) that a configuration describes. The 3D scene gadget, the
// inspectors, the editors and the game's car views show scenes through them, fit the
// camera to the scene or a selection, and render them.
// Sections: records, making and freeing, the stored form, the camera, fitting, lighting
// and cameras, rendering.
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
    uint16_t index;                  // the tool's place of the viewport
    uint16_t viewtype;               // the tool's view type
    float roll;                      // radians, the third angle of a tool's view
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
    int8_t lightingmode;             // VPL_: the module's mode while this viewport renders
    uint8_t realtimelighting;        // VPL_: the mode a tool keeps for it and gives back
};

// Real-time lighting modes: what the module lights live while a viewport renders. "None"
// and "Specular" keep the vertex colours a lighting pass left (CalcSceneLighting).
enum : int8_t {
    VPL_NONE = 0,                    // the vertex colours only
    VPL_DIFFUSE = 1,                 // the lights' diffuse and ambient, no highlight
    VPL_SPECULAR = 2,                // the vertex colours plus the lights' highlights
    VPL_DIFFUSE_SPECULAR = 3,        // both, live
    VPL_AUTOMATIC = 4,               // the module's own choice: as drawn without a viewport
};

// The stored form: 96 bytes, little-endian, field by field.
constexpr uint32_t VP_CONFIG_BYTES = 96;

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
inline void KillViewPort(T_VIEWPORT *viewport) { DelViewPort(viewport); }
// Lighting mode automatic; the kept real-time mode 2.
void SetDefaultViewPortConfig(T_VP_CONFIG *config);
inline void SetDefaultVPConfig(T_VP_CONFIG *config) { SetDefaultViewPortConfig(config); }

// ---- the stored form ----------------------------------------------------------------------

// Writes VP_CONFIG_BYTES into out; bytes no field holds are 0.
void WriteVPConfig(const T_VP_CONFIG *config, uint8_t *out);
// False, the record untouched, when fewer than VP_CONFIG_BYTES are given. A non-finite
// angle, distance, speed or field of view read takes the default's value. The owned flag
// (VPF_OWNED) is neither written nor read: the record keeps its own.
bool ReadVPConfig(T_VP_CONFIG *config, const uint8_t *bytes, uint32_t size);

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
// FitViewPort on every T_VIEWPORT of the list.
void FitViewPortList(t_List *viewports, uint32_t mode);

// ---- lighting and cameras -------------------------------------------------------------------

// The VPL_ mode the module takes while this viewport renders (out of range: automatic).
void SetViewPortLightingMode(T_VIEWPORT *viewport, int32_t mode);
// The viewport takes the camera of entry index of a list of 3D contexts and returns that
// context; null, the viewport unchanged, when the list has no such entry.
T_3D_CONTEXT *SetViewPortFrom3DContextList(T_VIEWPORT *viewport, t_List *contexts, uint32_t index);

// ---- rendering ---------------------------------------------------------------------------------

void RenderViewPort(T_VIEWPORT *viewport);
// Unlit, untextured, no programs: every table in drawing mode 8.
void RenderViewPortFlat(T_VIEWPORT *viewport);
