// 3D contexts (resource type 264 "Contexts": a camera with its screen rectangle, depth
// range, matrices and frustum planes) and lights (type 266 "Lights": a device light
// description, a matrix and the sun's lens-flare control).
// Sections: records, the resource types, defaults, lights, cameras, the ground.
#pragma once
#include <cstdint>
#include "exec/resources.h"
#include "geodex/matrix.h"
#include "platform/gpu/types.h"
#include "vision/scenelinks.h"

// ---- records -------------------------------------------------------------------------

struct T_ANIM_NODE;
struct t_object;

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
    T_ANIM_NODE *animation;        // its keyframe track; where an object keeps its own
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
    // A light that follows an object (resource.parent): its placement relative to the
    // object, and the point it aims at in its target object's frame.
    FMATRIX local;
    fvector target;
    t_object *targetobject;
};

// ---- the resource types (264, 266) ---------------------------------------------------------

uintptr_t ContextResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
uintptr_t LightResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);

// ---- defaults ---------------------------------------------------------------------------------

void SetDefault3DContext(T_3D_CONTEXT *context);
void SetDefaultLight(T_LIGHT *light);

// ---- lights -------------------------------------------------------------------------------------

// What the scene reader gives LightResourceCommand.
struct T_LIGHT_INIT {
    uint32_t type;                 // 1 point, 2 spot, 3 directional
    float position[3];
    float direction[3];
    float colour[4];               // r g b a
    uint32_t word;
    float multiplier;
};

constexpr uint32_t LIGHT_OFF = 0x10;       // in the type: the light is off

// ---- cameras ----------------------------------------------------------------------------------

struct t_scene;
struct t_object;
struct T_RPOS;
class cDynWorld;

void Set3DContextFieldOfView(T_3D_CONTEXT *context, float degrees);
void Set3DContextFromRpos(const T_RPOS *rect, T_3D_CONTEXT *context);
// Makes the context current: the projection globals, the frustum planes, the device's view,
// projection, viewport, clip rectangle and (with a scene) its lights.
void SetActive3DContext(T_3D_CONTEXT *context, t_scene *scene);
float Get3DContextAspect(const T_3D_CONTEXT *context);   // 1 for a rectangle of no height
void Calc3DContextPlanes(t_camera *camera);
void CalcContextPos(T_3D_CONTEXT *context, t_object *object, t_object *target);
void SetCameraFromLight(t_camera *camera, const T_LIGHT *light);

// ---- followers ---------------------------------------------------------------------------------

// Cameras and lights whose resource parent is an object follow it: each frame, after the
// scene's animations, a context's camera is its local matrix placed by the object, and a
// light is placed the same way and aimed at its target point in its target object's frame.
// The "Followers" handler of the scene's "PreRender" list does it (its data word: the scene).
void FollowSceneParents(t_scene *scene);
void FollowersRefresh(t_Handler *handler);
// The handler when some context or light of the scene has a parent; false when none has.
bool AddSceneFollowers(t_scene *scene);
// An object going away is followed and aimed at no more, in any open scene.
void ForgetFollowedObject(t_object *object);
// The scene's lights made ready before its first frame: each light that follows an object
// stands at it now (the handler keeps it there from then on), and the sky's sun direction is
// taken from where the sun light stands. The sky's colours are left as they are.
void PrepareSceneLights(t_scene *scene);

// Clip mask of a sphere against the camera's planes: 32 near, 16 far, 2 1 8 4 the side
// planes in order (right, left, bottom, top), each when the sphere crosses it; 64 outside.
uint32_t SphereInFrustum(const t_camera *camera, const fvector *centre, float radius);
extern const uint32_t FrustumPlaneBits[6];

// ---- the ground -------------------------------------------------------------------------------

// The physics installs the probe: true with the ground point under `point`.
typedef bool (*t_GroundProbe)(cDynWorld *world, const fvector *point, fvector *hit);
extern t_GroundProbe _GroundProbe;

// The camera at the ground point under `point`, `height` above it; false without ground.
bool PlaceContextOnGround(cDynWorld *world, T_3D_CONTEXT *context, const fvector *point, float height);
