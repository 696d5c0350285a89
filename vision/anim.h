// 3D animation: one clock per scene and the list of what it moves. The clock is the
// "3D Animation" handler of the scene's "PreRender" list; each frame it advances the
// scene's frame number from its stopwatch and asks every animation node's controller to
// bring its thing (an object, a camera, a water surface, the particle systems) to that
// frame. Keyframe controllers evaluate a position and a rotation track, and a camera's roll
// track; the object operations start, rewind, loop and speed up one object's or camera's
// keyframe node.
// Sections: records, the scene clock, nodes and controllers, keyframe tracks, object and
// camera operations, particles.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/resources.h"
#include "exec/time.h"
#include "geodex/matrix.h"

struct t_scene;
struct t_object;

// ---- records ----------------------------------------------------------------------------

enum : uint32_t {
    SCENE_ANIM_RUNNING = 0x1,
    SCENE_ANIM_RESTART = 0x2,          // the next step counts no elapsed time
};

struct T_SCENE_ANIM {
    t_Handler handler;                 // "3D Animation" in "PreRender"; data: the scene
    t_List anims;                      // "Anims": T_ANIM_NODE
    float fps;                         // frames per second, 30
    float speed;                       // factor on the elapsed time, 1
    float frame;                       // current frame
    uint32_t flags;                    // SCENE_ANIM_
    uint32_t framecount;               // frames; the clock starts over past count - 1
    T_TIMEUNIT stopwatch;              // µs since the last step
};

enum : uint16_t {
    ANIM_KEYFRAME = 1,
    ANIM_WATER = 2,
    ANIM_PARTICLES = 3,
};

struct T_ANIM_CONTROLLER;
typedef void (*t_AnimUpdate)(T_RESOURCE *thing, float *frame);
typedef void (*t_AnimReset)(struct T_ANIM_NODE *node);
typedef void (*t_AnimFree)(T_ANIM_CONTROLLER *controller);

// Shared by every node of one animation; freed when its use count reaches 0.
struct T_ANIM_CONTROLLER {
    uint16_t kind;                     // ANIM_
    uint16_t usecount;
    t_AnimUpdate update;
    t_AnimReset reset;
    t_AnimFree free;
    void *data;                        // zero-filled at creation, the kind's own
};

// An entry of "Anims". Water and particle nodes are only this.
struct T_ANIM_NODE {
    t_Node node;                       // name: an owned copy
    T_ANIM_CONTROLLER *controller;
    T_RESOURCE *owner;                 // object (262), camera (264) or the scene's root
};

enum : uint32_t {
    ANIMF_PLAYING = 0x1,
    ANIMF_LOOP = 0xC,                  // 4 or 8 wrap around the track; 0 or 12 clamp
    ANIMF_WRAP = 0x4,
};

struct T_KEYFRAME_NODE {
    T_ANIM_NODE anim;
    uint32_t poskey;                   // position key used last
    uint32_t rotkey;                   // rotation key used last
    uint32_t flags;                    // ANIMF_; ANIMF_WRAP at creation
    float base[3][4];                  // the owner's rotation rows at the last reset
    float speed;                       // factor on the frame, 1 at creation
    uint32_t rollkey;                  // roll key used last
};

struct T_POS_KEY {
    uint32_t frame;
    uint32_t word;                     // the reader's; not evaluated
    fvector position;
    fvector slope;                     // units per frame
};

struct T_ROT_KEY {
    uint32_t frame;
    uint32_t word;                     // the reader's; not evaluated
    float angle;                       // radians, the turn from the previous key
    float rate;                        // radians per frame
    FMATRIX base;                      // the turns of every earlier key, made at reset
    fvector axis;                      // unit
};

// A camera's turn about its own view axis, not relative to the key before it.
struct T_ROLL_KEY {
    uint32_t frame;
    uint32_t word;                     // the reader's; not evaluated
    float angle;                       // radians
    float rate;                        // radians per frame
};

struct T_KEY_TRACK {
    uint32_t count;                    // keys
    uint32_t length;                   // frames
    void *keys;                        // T_POS_KEY, T_ROT_KEY or T_ROLL_KEY
};

// The data of a keyframe controller, filled by the 3D Studio reader.
struct T_KEYFRAME_DATA {
    T_KEY_TRACK position;
    T_KEY_TRACK rotation;
    T_KEY_TRACK roll;                  // cameras only
};

// Command 3 of the clock handler takes this block and calls `call` with it.
struct T_SCENE_ANIM_CALL {
    T_HANDLER_BLOCK block;
    void (*call)(T_SCENE_ANIM_CALL *block);
};

// ---- the scene clock -------------------------------------------------------------------------

// The scene's record, made on first need; null when memory is short.
T_SCENE_ANIM *InitSceneAnim(t_scene *scene);
void UpdateSceneAnims(t_scene *scene, float frame);       // every node to the frame, in order
void SceneAnimRefresh(t_Handler *handler);                // the per-frame clock step
uintptr_t SceneAnimCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);

// ---- nodes and controllers -------------------------------------------------------------------

// Cameras take the object operations too: a T_3D_CONTEXT is passed as its t_object pointer,
// and the resource type (262 or 264) tells the two apart.
T_ANIM_CONTROLLER *NewAnimController(uint16_t kind, uint32_t datasize);   // null when short
// The object's controller, made with a keyframe node of that name when it has none.
T_ANIM_CONTROLLER *AddObjectKeyframeAnim(t_scene *scene, const char *name, t_object *object);
T_ANIM_NODE *GetObjectAnim(t_object *object);             // null without one
void RemoveObjectAnim(t_object *object);
void ResetObjectAnim(t_object *object);
void UpdateObjectAnim(t_object *object, float *frame);
void SetObjectTreeAnimFrame(t_object *object, float frame);

// ---- keyframe tracks -------------------------------------------------------------------------

void UpdateKeyframeAnim(T_RESOURCE *thing, float *frame);
void ResetKeyframeAnim(T_ANIM_NODE *node);
void FreeKeyframeData(T_ANIM_CONTROLLER *controller);

// ---- object and camera operations (keyframe nodes only) --------------------------------------

void SetObjectAnimFrame(t_object *object, float speed);    // the factor on the frame
void SetObjectAnimFlags(t_object *object, uint32_t bits);
void ClearObjectAnimFlags(t_object *object, uint32_t bits);
void SetObjectAnimLoop(t_object *object, uint32_t mode);   // ANIMF_LOOP bits
void ResetCameraAnimation(t_object *object);               // rotation back, translation kept
void StartCameraAnimation(t_object *object);

// ---- particles ---------------------------------------------------------------------------------

// The particle step of the scene's list, when the list holds a system.
void UpdateSceneParticles(t_scene *scene);
