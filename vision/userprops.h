// Object user properties: the script text an author gives an object, a camera or a light
// in the modelling tool, kept with the record and run section by section through command
// tables. DISPLAY and COLLISION run as the object is built, OCCLUSION once the scene is
// loaded; other parts read their own sections (FOLLOW_VAL, the COLLISION shapes) with the
// same runner. The collision kinds of TYPE are one table shared with the physics' shape
// parser; BOX, RECTANGLE and PLANE objects get a zone test.
// Sections: the text, running sections, the handlers, collision kinds, zone tests, events,
// what later parts build.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/script.h"
#include "geodex/matrix.h"
#include "vision/object.h"

struct t_scene;
struct T_ANIM_CONTROLLER;

// ---- the text --------------------------------------------------------------------------------

// Keeps a copy of the text followed by LF CR (the length counts both) on an object (262),
// context (264) or light (266), then runs DISPLAY and COLLISION. False, logged, when
// memory is short (the record then has no text).
bool SetObjectUserProps(t_scene *scene, t_object *object, const char *text, uint32_t length);

// ---- running sections ------------------------------------------------------------------------

constexpr uint32_t USERPROP_START = 65534;    // the handler's code before a section
constexpr uint32_t USERPROP_END = 65535;      // and after it

// The children first (the deepest objects are handled first), then the record's own
// section when its text has one. Every parameter node carries the record and `word`.
void RunUserPropSection(t_object *object, const char *section, const T_SCRIPT_COMMAND *table,
                        t_ScriptHandler handler, uintptr_t word);
void RunSceneUserPropSection(t_List *children, const char *section, const T_SCRIPT_COMMAND *table,
                             t_ScriptHandler handler, uintptr_t word);
// The two words every parameter node of a section carries.
t_object *GetUserPropObject(t_sList *params);
uintptr_t GetUserPropWord(t_sList *params);
// The assertion hook (condition "FALSE") with source, then the log at level 0; the second
// form formats the message first (at most 511 bytes).
void ReportUserPropError(const char *source, const char *message);
void ReportUserPropErrorF(const char *source, const char *format, ...) __attribute__((format(printf, 2, 3)));

// ---- the handlers --------------------------------------------------------------------------

extern const T_SCRIPT_COMMAND UserPropCommands[];       // DISPLAY and COLLISION
extern const T_SCRIPT_COMMAND OcclusionPropCommands[];  // OCCLUSION

void UserPropHandler(uint32_t code, t_sList *params);
void RunOcclusionProps(t_object *object, t_scene *scene);
void OcclusionPropHandler(uint32_t code, t_sList *params);
// The device-restore pass: the DISPLAY section's display keywords of one object again.
void RefreshObjectUserDisplay(t_object *object);

// ---- collision kinds -------------------------------------------------------------------------

enum : uint32_t {
    COLLISION_BOX = 1,
    COLLISION_PLANE = 4,
    COLLISION_MESH = 6,           // its triangles go into the scene's octree
    COLLISION_MULTIGRID = 8,
    COLLISION_RECTANGLE = 9,
    COLLISION_HULL = 11,
    COLLISION_KEEP = 0xFFFFFFFF,  // the object's kind is left as it is
};

// The geometry the physics' COLLISION parser builds for a kind.
enum class CollisionShape : uint8_t { None, Aggregate, Box, Cone, Cylinder, Sphere, Mesh, Hull, Grid };

struct T_COLLISION_KIND {
    const char *name;             // upper case
    uint32_t kind;                // or COLLISION_KEEP
    bool setszonetest;            // else the zone test is left as it is
    t_ObjectZoneTest zonetest;
    CollisionShape shape;         // None: the physics has no geometry for it
};

extern const T_COLLISION_KIND CollisionKinds[];          // ends with a null name
const T_COLLISION_KIND *FindCollisionKind(const char *name);   // exact; null when not a kind

// ---- zone tests --------------------------------------------------------------------------------

uint32_t BoxZoneTest(t_object *object, FMATRIX *frame, float *depth);
uint32_t PlaneZoneTest(t_object *object, FMATRIX *frame, float *depth);

// ---- events ------------------------------------------------------------------------------------

// Gives the event handler of that name the id as its priority and, for each object whose
// link's command 4 names that event, the function as the link's command, then command 2.
void BindSceneEvent(t_scene *scene, const char *name, uint16_t id, t_HandlerCommand function);
// Releases the direct children marked by KILL.
void RemoveKilledObjects(t_object *object);

// ---- what later parts build ------------------------------------------------------------------

// The configuration of an animated water surface.
struct T_WATER_CONFIG {
    uint32_t flags;               // bit 4: the wave field's option
    float unused[2];
    float third;                  // the wave field's third float parameter
    float unused2;
    float amplitude;
    float first;                  // the wave field's first float parameter
    float wind[2];                // m/s along x and y
    uint32_t xpower, ypower;      // 2^power vertices a side
    uint32_t seed;
};

T_ANIM_CONTROLLER *NewAnimWater(t_scene *scene, const char *name, t_object *object, T_WATER_CONFIG *config);
