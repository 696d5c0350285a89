// Scene rendering: one frame of a scene for one 3D context. The tree walk composes each
// level's world and world-view-projection matrices (total_mat holds the latter while the
// tree is walked), tests each object's bounds against the frustum and the occluders,
// chooses levels of detail and lets every visible object queue its vertex tables; then
// each vertex handler of the scene draws its queue, in list order, through the GPU
// programs or the fixed-function pipeline. The visibility functions themselves are
// declared with the scene links (VisibleNoClip, VisibleClipAll, SphereVisibility,
// BoxVisibility). Sections: frames, objects, visibility, handler passes, program
// constants, calls into later parts.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"
#include "vision/occluder.h"   // the occluders' planes, tests and updates

struct t_scene;
struct t_object;
struct t_camera;
struct t_Handler;
struct T_3D_CONTEXT;
struct T_GLARE_CONTROL;
struct T_GPU_PROGRAM;

// ---- frames ---------------------------------------------------------------------------

// Nothing while rendering is suspended (device lost).
void RenderScene(t_scene *scene, T_3D_CONTEXT *context);
void ProjectScene(t_scene *scene);
// The step the walk takes for each object, alone: its bounds projected with the current
// matrices, its level chosen and its vertex tables queued (hidden objects: nothing).
void PrepareObjectRender(t_object *object);
void RenderSceneObjects(t_scene *scene);
// The tree walk from the root for the active context, before RenderSceneObjects when no
// ProjectScene began it (a render-target pass from a context of its own).
void BeginSceneWalk(t_scene *scene);
// Every top-level object without flag 0x1, with no visibility test (flat viewports).
void ProjectSceneUnculled(t_scene *scene);
void DrawSceneSunFlare(t_scene *scene);     // the sun's lens flare only
bool IsRenderingSuspended();

// view x projection of the active context, as total_mat holds it outside a tree walk.
extern FMATRIX SceneViewProjection;

// ---- objects ------------------------------------------------------------------------------

uint8_t RenderObject(t_object *object);      // 1 when drawn
void RenderObjectUnculled(t_object *object);
// Screen position and inverse depth of the bounds centre through total_mat, and its
// camera-space position (absolute matrix, then view) in the centre's cam field.
void TransformObjectBounds(t_object *object);

// ---- visibility ---------------------------------------------------------------------------

// Absolute matrix and bounds of the moment, then BoxVisibility: false when it gives 64.
bool IsObjectVisible(t_object *object);
// True when no frustum plane has the sphere wholly behind it.
bool SphereInsidePlanes(const t_camera *camera, const fvector *centre, float radius);

// ---- handler passes --------------------------------------------------------------------

// Every handler of the scene draws and empties its queue; flush 1 also draws the rendering
// layer's queued 3D lines and triangles.
void RefreshVertexHandlers(t_scene *scene, uint32_t flush);
// Draws the queue in the vertex format and drawing mode set by the caller: no programs,
// no materials, no lights (flat viewports).
void DrawVertexHandlerQueueOnly(t_Handler *handler);
// Vertex and fragment program of every table while a render-target pass sets them.
extern T_GPU_PROGRAM *ForcedPrograms[2];
// c9 as the drawing mode in force has the fog: the current fog's word where the device
// fogs, else zero; for programs drawn outside the handler passes.
void SendProgramFog();

// ---- program constants -------------------------------------------------------------------

// Vertex program registers (vec4, matrices transposed). Two lights reach the programs,
// at c26/c27 and c33/c34, so no light runs into the shadow registers. So that the programs
// light as the device does, c32 holds the device's ambient with the fixed path's lift of
// the material's ambient in w, c39 the material's emissive colour, and c44 + 4i the way
// device light i reaches a vertex (VC_DEVICE_LIGHT_* below).
enum : uint32_t {
    VC_VIEW = 0, VC_PROJECTION = 4, VC_CAMERA = 8, VC_FOG = 9, VC_WORLD = 10, VC_WORLD_VIEW = 14,
    VC_WORLD_VIEW_PROJECTION = 18, VC_AMBIENT = 22, VC_DIFFUSE = 23, VC_SPECULAR = 24, VC_SHININESS = 25,
    VC_LIGHT = 26, VC_LIGHT_STRIDE = 7, VC_ABSOLUTE = 28, VC_DEVICE_AMBIENT = 32, VC_PARENT_SHADOW = 35,
    VC_EMISSIVE = 39, VC_SHADOW = 40, VC_DEVICE_LIGHT = 44, VC_DEVICE_LIGHT_STRIDE = 4, VC_COUNT = 76,
};
constexpr uint32_t PROGRAM_LIGHTS = 2;
// Device light i at c44 + 4i: position and kind (0 none or off, 1 point, 2 spot,
// 3 directional); ambient colour; the three attenuations and the spot exponent; the
// direction and the cosine of the spot's cut-off.
constexpr uint32_t PROGRAM_DEVICE_LIGHTS = 8;

// Fragment program registers: light i's diffuse colour at c6 + i, past the second light's
// own slot c5; c8 x is 1 where the material's second stage is a light map read through
// the second texture set, standing for the lighting, else 0.
enum : uint32_t {
    FC_AMBIENT = 0, FC_DIFFUSE = 1, FC_SPECULAR = 2, FC_LIT_DIFFUSE = 3, FC_BUMP = 4, FC_SECOND_LIGHT = 5,
    FC_LIGHT = 6, FC_MULTIPLY = 8, FC_COUNT = 9,
};

// ---- calls into later parts ----------------------------------------------------------------

void RenderShadowMaps(t_scene *scene);            // the shadow pass
void UpdateDynamicEnvMaps(t_scene *scene);        // the env-map pass
