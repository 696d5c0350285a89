// Follow values: scene objects bound to numbers the game publishes. The game names its
// variables in a follow-value list; a scene's author binds objects to them with the
// user-property section FOLLOW_VAL. Each tick a value is read, scaled, clamped, mapped into
// its target range and applied: it moves, turns or scales its object, sets its animation
// time, shows a number on digit faces, hides it, colours a material or keeps it upright.
// A value never outlives its source: whoever owns the variables empties the list first.
// Sections: records, set-up, per tick, the section's table and handler, apply functions.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/script.h"

struct t_scene;
struct t_object;
struct T_MATERIAL;
struct T_RESOURCE;
struct T_FOLLOW_VAL;

// ---- records -----------------------------------------------------------------------------------

enum : uint16_t {
    FV_FOLLOW_POS = 0,
    FV_FOLLOW_ROT = 1,
    FV_FOLLOW_SCALE = 2,
    FV_FOLLOW_ANIM = 3,
    FV_FOLLOW_DIGIT = 4,
    FV_FOLLOW_HIDE = 5,
    FV_FOLLOW_COLOR = 6,
    FV_FOLLOW_ALIGN = 7,
};

// How the source is read.
enum : uint16_t {
    FV_UBYTE = 0,
    FV_BYTE = 1,
    FV_UWORD = 2,
    FV_WORD = 3,
    FV_ULONG = 4,
    FV_LONG = 5,
    FV_FLOAT = 6,
    FV_NONE = 7,                  // 7 and 8 read as 0
    FV_NONE2 = 8,
    FV_FLAGS = 9,                 // 1 when every bit of the mask (the source maximum) is set
};

typedef void (*t_FollowApply)(T_FOLLOW_VAL *node, float value);

// One node of a follow-value list, cleared when created.
struct T_FOLLOW_VAL {
    t_Node node;                  // name: the value's, matched against FV_DATA in any case
    t_object *object;             // the bound object; null while unbound
    uint16_t followtype;          // FV_FOLLOW_
    uint16_t valuetype;           // FV_UBYTE ...
    int32_t axis;                 // 0 x, 1 y, 2 z
    const void *source;           // the game's variable
    float scale;                  // the source is multiplied by it
    float targetmin;
    float sourcemin;
    float targetmax;
    float sourcemax;              // the mask for FV_FLAGS
    void *extra;                  // POS base position, SCALE base row, DIGIT table, COLOR material, ALIGN object
    uint32_t extrasize;           // bytes owned through extra; 0 when borrowed
    t_FollowApply apply;          // null until FV_TYPE
};

// The state of one set-up pass.
struct T_FOLLOW_VAL_CONTEXT {
    t_scene *scene;
    t_List *list;
    T_FOLLOW_VAL *current;        // selected by the last FV_DATA; null at start
};

constexpr uint32_t FOLLOW_DIGIT_POSITIONS = 8;
constexpr uint32_t FOLLOW_DIGIT_MATERIALS = 32;

// The digit table of a DIGIT value (zero-filled).
struct T_FOLLOW_DIGITS {
    uint32_t positioncount;       // digit positions found
    uint32_t materialcount;       // consecutive digit materials found from 0
    T_MATERIAL **positions[FOLLOW_DIGIT_POSITIONS];   // material slot of one table; 0 the units
    T_MATERIAL *materials[FOLLOW_DIGIT_MATERIALS];    // base name followed by 0, 1, ... 31
    T_RESOURCE *resource;         // released with the table when set
};

// ---- set-up --------------------------------------------------------------------------------------

// Sets the context to (scene, list, no current node) and makes `list` an empty list named
// `name` whose free function is FreeFollowVal.
void BindFollowVals(T_FOLLOW_VAL_CONTEXT *context, t_scene *scene, t_List *list, const char *name);
// Appends one of the game's values (cleared node, scale 1 unless given); the name is not
// copied. Null, logged, when memory is short. The source must outlive the list.
T_FOLLOW_VAL *AddFollowVal(t_List *list, const char *name, uint16_t valuetype, const void *source,
                           float sourcemin, float sourcemax, float scale = 1.0f);
// The FOLLOW_VAL sections of the object and all its descendants.
void ReadFollowVals(t_object *object, T_FOLLOW_VAL_CONTEXT *context);
// Deletes every node no object bound (without the free function).
void UnbindFollowVals(T_FOLLOW_VAL_CONTEXT *context);

// ---- per tick ----------------------------------------------------------------------------------------

// Reads, scales, clamps and applies one node; fits ApplyFuncToList.
void UpdateFollowVal(t_Node *node);
// The list's free function: a DIGIT value's positions get back their own digit material,
// the owned extra is freed, the node unlinked and freed.
void FreeFollowVal(t_Node *node);
// The source as its value type reads it (before the scale).
float ReadFollowSource(const T_FOLLOW_VAL *node);
// Target minimum + (target maximum - target minimum) x the place of v in the source range;
// v itself when the source bounds are equal.
float MapFollowVal(const T_FOLLOW_VAL *node, float v);

// ---- the section's table and handler --------------------------------------------------------------

enum : uint16_t {
    FV_DATA = 0,
    FV_MATERIAL = 1,
    FV_TYPE = 2,
    FV_AXIS = 3,
    FV_MIN = 4,
    FV_MAX = 5,
    FV_MIN_HUE = 6,
    FV_MAX_HUE = 7,
    FV_MIN_ANGLE = 8,
    FV_MAX_ANGLE = 9,
    FV_MIN_POS = 10,
    FV_MAX_POS = 11,
    FV_SPEED = 12,
};

extern const T_SCRIPT_COMMAND FollowValCommands[];   // the 13 keywords of FOLLOW_VAL
void FollowValHandler(uint32_t code, t_sList *params);

// ---- apply functions --------------------------------------------------------------------------------

void ApplyFollowPos(T_FOLLOW_VAL *node, float value);
void ApplyFollowRot(T_FOLLOW_VAL *node, float value);
void ApplyFollowScale(T_FOLLOW_VAL *node, float value);
void ApplyFollowAnim(T_FOLLOW_VAL *node, float value);
void ApplyFollowDigit(T_FOLLOW_VAL *node, float value);
void ApplyFollowHide(T_FOLLOW_VAL *node, float value);
void ApplyFollowColor(T_FOLLOW_VAL *node, float value);
void ApplyFollowAlign(T_FOLLOW_VAL *node, float value);
