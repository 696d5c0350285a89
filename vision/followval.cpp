// Follow values: the set-up pass over a scene's FOLLOW_VAL sections, the per-tick update
// and the apply functions of the eight follow types.
#include "vision/followval.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "geodex/quaternion.h"
#include "limner/colour.h"
#include "vision/anim.h"
#include "vision/context.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/userprops.h"
#include "vision/vertextable.h"

// The row with a null name closes the table. FollowValHandler drops codes above FV_SPEED, so a new
// keyword needs a code within that limit or a change there.
const T_SCRIPT_COMMAND FollowValCommands[] = {
    {"FV_DATA", FV_DATA, 1},
    {"FV_MATERIAL", FV_MATERIAL, 1},
    {"FV_TYPE", FV_TYPE, 1},
    {"FV_AXIS", FV_AXIS, 1},
    {"FV_MIN", FV_MIN, 1},
    {"FV_MAX", FV_MAX, 1},
    {"FV_MIN_HUE", FV_MIN_HUE, 1},
    {"FV_MAX_HUE", FV_MAX_HUE, 1},
    {"FV_MIN_ANGLE", FV_MIN_ANGLE, 1},
    {"FV_MAX_ANGLE", FV_MAX_ANGLE, 1},
    {"FV_MIN_POS", FV_MIN_POS, 1},
    {"FV_MAX_POS", FV_MAX_POS, 1},
    {"FV_SPEED", FV_SPEED, 1},
    {nullptr, 0, 0},
};

namespace {

constexpr const char *kSource = "FollowVal";
// Angles are written in degrees and kept in radians: FV_MAX_ANGLE 180 stores about 3.14159 in
// targetmax.
constexpr float kDegrees = 3.1415927f / 180.0f;

// Gives the empty string for a nameless record, because the messages pass the result to %s, which
// must not get null.
const char *NameOf(const t_object *object)
{
    const char *name = object->resource.resource.node.name;
    return name != nullptr ? name : "";
}

const char *MaterialName(const T_MATERIAL *material)
{
    return material != nullptr ? material->resource.node.name : nullptr;
}

// Cameras and lights read the section too; they keep their matrix elsewhere and have no
// tables, flags of an object's meaning or parent frame to follow.
bool IsObject(const t_object *record)
{
    return record->resource.resource.node.type == RT_3D_OBJECTS;
}

// The record arrives typed as an object whatever it is, so its node type decides the cast. Null
// means a kind without a matrix here; FollowValHandler turns such records away, which is why later
// callers dereference the result unchecked.
FMATRIX *RecordMatrix(t_object *record)
{
    switch (record->resource.resource.node.type) {
    case RT_3D_OBJECTS:
        return &record->local;
    case RT_CONTEXTS:
        return &reinterpret_cast<T_3D_CONTEXT *>(record)->local;
    case RT_LIGHTS:
        return &reinterpret_cast<T_LIGHT *>(record)->matrix;
    default:
        return nullptr;
    }
}

// Whether the record can carry the follow type: every kind moves, turns and scales; only
// objects and cameras animate; the rest needs an object.
bool TakesFollowType(const t_object *record, uint16_t followtype)
{
    const uint16_t type = record->resource.resource.node.type;
    switch (followtype) {
    case FV_FOLLOW_POS:
    case FV_FOLLOW_ROT:
    case FV_FOLLOW_SCALE:
        return type == RT_3D_OBJECTS || type == RT_CONTEXTS || type == RT_LIGHTS;
    case FV_FOLLOW_ANIM:
        return type == RT_3D_OBJECTS || type == RT_CONTEXTS;
    default:
        return type == RT_3D_OBJECTS;
    }
}

// A size of 0 means that extra is null or borrowed, such as a material or the object itself, and
// then the pointer is just dropped. Anything the node owns must therefore have its size recorded
// in extrasize.
void FreeExtra(T_FOLLOW_VAL *node)
{
    if (node->extrasize != 0) {
        FreeMem(node->extra, node->extrasize);
    }
    node->extra = nullptr;
    node->extrasize = 0;
}

// ---- FV_DATA ----------------------------------------------------------------------------------

// The node of that name bound to the object, or a copy of it when another object holds it.
T_FOLLOW_VAL *SelectFollowVal(T_FOLLOW_VAL_CONTEXT *context, t_object *object, const char *name)
{
    auto *found = reinterpret_cast<T_FOLLOW_VAL *>(FindNode(context->list->head, name));
    if (found == nullptr) {
        ReportUserPropErrorF(kSource, "Could not find element %s attached to object %s", name, NameOf(object));
        return nullptr;
    }
    // The first object to name a node takes it over, and naming it again returns the same node. A
    // different object gets a copy, since a node drives one object.
    if (found->object == nullptr || found->object == object) {
        found->object = object;
        return found;
    }
    auto *copy = reinterpret_cast<T_FOLLOW_VAL *>(NewTail(context->list, sizeof(T_FOLLOW_VAL), found->node.name));
    if (copy == nullptr) {
        myprintf(0, "SelectFollowVal: no memory for a copy of %s for object %s", name, NameOf(object));
        return nullptr;
    }
    // Settings are taken as the first holder has left them, including keywords it has already
    // read. The apply function and extra are not carried over: two nodes with the same extra block
    // would both free it, so the copy needs its own FV_TYPE.
    copy->node.type = found->node.type;
    copy->node.pri = found->node.pri;
    copy->followtype = found->followtype;
    copy->valuetype = found->valuetype;
    copy->axis = found->axis;
    copy->source = found->source;
    copy->scale = found->scale;
    copy->targetmin = found->targetmin;
    copy->sourcemin = found->sourcemin;
    copy->targetmax = found->targetmax;
    copy->sourcemax = found->sourcemax;
    copy->object = object;
    return copy;
}

// ---- FV_MATERIAL --------------------------------------------------------------------------------

void SetFollowMaterial(T_FOLLOW_VAL *node, t_object *object, const char *name)
{
    // The name is looked up among the object's tables, and the material is then taken from the
    // table found. Cameras and lights have no such list, so for them the search fails with the
    // message below.
    t_List *tables = IsObject(object) ? object->vtlist : nullptr;
    auto *table = tables != nullptr ? reinterpret_cast<t_vt *>(FindNode(tables->head, name)) : nullptr;
    if (table == nullptr) {
        ReportUserPropErrorF(kSource, "Could not find material %s attached to object %s", name, NameOf(object));
        return;
    }
    // Overwriting extra here would lose a block the node owns, so the keyword is refused after
    // POS, SCALE or DIGIT.
    if (node->extrasize != 0) {
        myprintf(0, "FV_MATERIAL: %s of object %s comes after an FV_TYPE that keeps its own data", name,
                 NameOf(object));
        return;
    }
    // Borrowed, so extrasize stays 0 and FreeExtra will not free the material.
    node->extra = table->material;
}

// ---- FV_TYPE DIGIT --------------------------------------------------------------------------------

// The number the trailing decimal digits of the name give; -1 when it ends in none.
long TrailingNumber(const char *name, size_t *stem)
{
    // For lamp012 the stem is 4 and the result 12. The stem is set even when the result is -1, and
    // more than nine digits also give -1, which keeps the number within a 32-bit long.
    size_t end = std::strlen(name);
    size_t start = end;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') {
        --start;
    }
    *stem = start;
    if (start == end || end - start > 9) {
        return -1;
    }
    return std::strtol(name + start, nullptr, 10);
}

// Collects two things: where the object's numbered materials are plugged in, and which materials
// show the figures. The number ending a material's name is its decimal position, 0 being the
// units; the text before it is the base under which the figures are sought in the scene. Null is
// returned only when memory is short, so a table may come back with nothing in it.
T_FOLLOW_DIGITS *BuildDigitTable(t_scene *scene, t_object *object)
{
    auto *digits = static_cast<T_FOLLOW_DIGITS *>(AllocMemC(sizeof(T_FOLLOW_DIGITS)));
    if (digits == nullptr) {
        myprintf(0, "FV_TYPE: no memory for the digit table of object %s", NameOf(object));
        return nullptr;
    }
    char base[256] = "";
    bool havebase = false;
    t_List *tables = object->vtlist;
    for (t_Node *n = tables != nullptr ? tables->head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *table = reinterpret_cast<t_vt *>(n);
        const char *name = MaterialName(table->material);
        if (name == nullptr) {
            continue;
        }
        size_t stem = 0;
        const long position = TrailingNumber(name, &stem);
        if (position < 0) {
            continue;
        }
        if (position >= long(FOLLOW_DIGIT_POSITIONS)) {
            myprintf(0, "FV_TYPE: digit position %ld of material %s is past the last (%u) on object %s", position,
                     name, FOLLOW_DIGIT_POSITIONS - 1, NameOf(object));
            continue;
        }
        // Keeps the address of the table's material pointer, not the material, so that
        // ApplyFollowDigit can swap what the table shows. The vertex table has to outlive this
        // entry.
        digits->positions[position] = &table->material;
        digits->positioncount++;
        // The name at position 0 decides the base. Until one turns up, each numbered name replaces
        // the base of the one before, so without a position 0 the last fitting name counts.
        if ((position == 0 || !havebase) && stem < sizeof(base)) {
            std::memcpy(base, name, stem);
            base[stem] = 0;
            havebase = position == 0;
        }
    }
    if (scene == nullptr || base[0] == 0) {
        return digits;
    }
    // With the base score, the scene is searched for score0, score1 and so on. The first gap ends
    // the search, so the materials below materialcount are filled without holes and a figure can
    // be checked against that count alone.
    for (uint32_t i = 0; i < FOLLOW_DIGIT_MATERIALS; ++i) {
        // A base of at most 255 characters plus the ten digits of the largest 32-bit number and
        // the closing zero fits.
        char name[300];
        std::snprintf(name, sizeof(name), "%s%lu", base, static_cast<unsigned long>(i));
        auto *material = reinterpret_cast<T_MATERIAL *>(FindNode(scene->materials.head, name));
        if (material == nullptr) {
            break;
        }
        digits->materials[i] = material;
        digits->materialcount++;
    }
    return digits;
}

// ---- FV_TYPE --------------------------------------------------------------------------------------

void SetFollowType(T_FOLLOW_VAL_CONTEXT *context, T_FOLLOW_VAL *node, const char *text)
{
    struct Type {
        const char *name;
        uint16_t followtype;
        t_FollowApply apply;
    };
    static const Type types[] = {
        {"POS", FV_FOLLOW_POS, ApplyFollowPos},       {"ROT", FV_FOLLOW_ROT, ApplyFollowRot},
        {"SCALE", FV_FOLLOW_SCALE, ApplyFollowScale}, {"ANIM", FV_FOLLOW_ANIM, ApplyFollowAnim},
        {"DIGIT", FV_FOLLOW_DIGIT, ApplyFollowDigit}, {"HIDE", FV_FOLLOW_HIDE, ApplyFollowHide},
        {"COLOR", FV_FOLLOW_COLOR, ApplyFollowColor}, {"ALIGN", FV_FOLLOW_ALIGN, ApplyFollowAlign},
    };
    const Type *type = nullptr;
    for (const Type &t : types) {
        if (std::strcmp(t.name, text) == 0) {
            type = &t;
        }
    }
    // An unknown type name leaves the node as it was, without a message.
    if (type == nullptr) {
        return;
    }
    t_object *object = node->object;
    if (!TakesFollowType(object, type->followtype)) {
        myprintf(0, "FV_TYPE: %s needs an object; %s is not one", text, NameOf(object));
        return;
    }
    // A material given before the type stays for COLOR; anything else of the old type goes.
    if (node->extrasize != 0 || node->apply == ApplyFollowAlign) {
        FreeExtra(node);
    }
    // The type and apply function are set after this switch, so a failed allocation returns with
    // the old pair in place. Those functions check extrasize, which is 0 by then, and do nothing.
    switch (type->followtype) {
    case FV_FOLLOW_POS:
    case FV_FOLLOW_SCALE:
        // Three floats for the starting position or axis row, which FV_AXIS fills in; FV_TYPE
        // therefore has to come before it.
        node->extra = AllocMemC(3 * sizeof(float));
        if (node->extra == nullptr) {
            myprintf(0, "FV_TYPE: no memory for the base of object %s", NameOf(object));
            return;
        }
        node->extrasize = 3 * sizeof(float);
        break;
    case FV_FOLLOW_ANIM: {
        const T_SCENE_ANIM *anim = context->scene != nullptr ? context->scene->animations : nullptr;
        // The frame count becomes the upper target, replacing an FV_MAX read earlier; one read
        // later replaces the count.
        node->targetmax = anim != nullptr ? float(anim->framecount) : 0.0f;
        break;
    }
    case FV_FOLLOW_DIGIT: {
        T_FOLLOW_DIGITS *digits = BuildDigitTable(context->scene, object);
        if (digits == nullptr) {
            return;
        }
        node->extra = digits;
        node->extrasize = sizeof(T_FOLLOW_DIGITS);
        break;
    }
    case FV_FOLLOW_ALIGN:
        node->extra = object;
        break;
    default:
        break;
    }
    node->followtype = type->followtype;
    node->apply = type->apply;
}

// ---- FV_AXIS --------------------------------------------------------------------------------------

void SetFollowAxis(T_FOLLOW_VAL *node, const char *text)
{
    const char letter = text[0];
    if (letter < 'X' || letter > 'Z') {
        myprintf(0, "FV_AXIS: %s is not an axis (X, Y or Z) on object %s", text, NameOf(node->object));
        return;
    }
    // X, Y and Z become 0, 1 and 2, the matrix row to follow: Y gives 1 and so the elements 4 to
    // 6. The axis is kept even when the node has no base to fill.
    node->axis = letter - 'X';
    if (node->extrasize != 3 * sizeof(float)) {
        return;
    }
    // Takes the base from the matrix as it stands now. The apply functions start from this copy on
    // each tick, so their results do not build up.
    auto *base = static_cast<float *>(node->extra);
    const FMATRIX &m = *RecordMatrix(node->object);
    if (node->followtype == FV_FOLLOW_POS) {
        std::memcpy(base, &m.m[12], 3 * sizeof(float));
    } else if (node->followtype == FV_FOLLOW_SCALE) {
        std::memcpy(base, &m.m[4 * node->axis], 3 * sizeof(float));
    }
}

}  // namespace

// ---- set-up --------------------------------------------------------------------------------------

void BindFollowVals(T_FOLLOW_VAL_CONTEXT *context, t_scene *scene, t_List *list, const char *name)
{
    context->scene = scene;
    context->list = list;
    context->current = nullptr;
    // FreeFollowVal is given to the list as the function that frees its nodes, so that digit
    // materials are put back and extra blocks released.
    InitList(list, name, FreeFollowVal, 0);
}

T_FOLLOW_VAL *AddFollowVal(t_List *list, const char *name, uint16_t valuetype, const void *source,
                           float sourcemin, float sourcemax, float scale)
{
    auto *node = reinterpret_cast<T_FOLLOW_VAL *>(NewTail(list, sizeof(T_FOLLOW_VAL), const_cast<char *>(name)));
    if (node == nullptr) {
        myprintf(0, "AddFollowVal: no memory for %s", name != nullptr ? name : "(null)");
        return nullptr;
    }
    node->valuetype = valuetype;
    node->source = source;
    node->sourcemin = sourcemin;
    node->sourcemax = sourcemax;
    node->scale = scale;
    return node;
}

void ReadFollowVals(t_object *object, T_FOLLOW_VAL_CONTEXT *context)
{
    if (object == nullptr || context == nullptr || context->list == nullptr) {
        return;
    }
    RunUserPropSection(object, "FOLLOW_VAL", FollowValCommands, FollowValHandler, reinterpret_cast<uintptr_t>(context));
}

// Removes the nodes that no object has claimed, to be called after the sections have been read.
// Such nodes never got a digit table, as a type needs an object, so freeing extra is enough and no
// materials need putting back.
void UnbindFollowVals(T_FOLLOW_VAL_CONTEXT *context)
{
    t_Node *n = context->list->head;
    while (n->succ != nullptr) {
        // Fetched before the node may be deleted, because its links are gone afterwards.
        t_Node *next = n->succ;
        auto *node = reinterpret_cast<T_FOLLOW_VAL *>(n);
        if (node->object == nullptr) {
            // The selected node may be the one going, and a later keyword would otherwise write
            // into freed memory.
            if (context->current == node) {
                context->current = nullptr;
            }
            FreeExtra(node);
            DelNode(n, sizeof(T_FOLLOW_VAL));
        }
        n = next;
    }
}

// ---- per tick ------------------------------------------------------------------------------------

float ReadFollowSource(const T_FOLLOW_VAL *node)
{
    const void *p = node->source;
    if (p == nullptr) {
        return 0.0f;
    }
    switch (node->valuetype) {
    case FV_UBYTE:
        return float(*static_cast<const uint8_t *>(p));
    case FV_BYTE:
        return float(*static_cast<const int8_t *>(p));
    case FV_UWORD:
        return float(*static_cast<const uint16_t *>(p));
    case FV_WORD:
        return float(*static_cast<const int16_t *>(p));
    case FV_ULONG:
        return float(*static_cast<const uint32_t *>(p));
    case FV_LONG:
        return float(*static_cast<const int32_t *>(p));
    case FV_FLOAT:
        return *static_cast<const float *>(p);
    case FV_FLAGS: {
        // For flags sourcemax is the bit mask, and the result is 1 when every bit of it is set:
        // mask 6 gives 0 for the word 2 and 1 for the word 7. Values outside 32 bits, whose
        // conversion would be undefined, count as mask 0, which any word satisfies.
        const float m = node->sourcemax;
        const uint32_t mask = m >= 0.0f && m < 4294967296.0f ? uint32_t(m) : 0;
        return (*static_cast<const uint32_t *>(p) & mask) == mask ? 1.0f : 0.0f;
    }
    default:
        return 0.0f;
    }
}

// Source 0 to 200 and target 10 to 20 turn 50 into 12.5. Equal source limits would divide by zero,
// so the value then passes unchanged. Nothing is clamped here, and a targetmin above targetmax
// simply runs the other way.
float MapFollowVal(const T_FOLLOW_VAL *node, float v)
{
    if (node->sourcemax == node->sourcemin) {
        return v;
    }
    const float t = (v - node->sourcemin) / (node->sourcemax - node->sourcemin);
    return node->targetmin + (node->targetmax - node->targetmin) * t;
}

void UpdateFollowVal(t_Node *n)
{
    auto *node = reinterpret_cast<T_FOLLOW_VAL *>(n);
    float v = ReadFollowSource(node) * node->scale;
    // The limits apply to the scaled value: a source of 150 with scale 2 and limits 0 to 200 gives
    // 200. Equal or reversed limits switch the clamping off.
    if (node->sourcemax > node->sourcemin) {
        v = std::fmax(node->sourcemin, std::fmin(v, node->sourcemax));
    }
    if (node->apply != nullptr && node->object != nullptr) {
        node->apply(node, v);
    }
}

// Puts the digit materials back before freeing the table that remembers them, so the order of the
// steps matters.
void FreeFollowVal(t_Node *n)
{
    auto *node = reinterpret_cast<T_FOLLOW_VAL *>(n);
    if (node->followtype == FV_FOLLOW_DIGIT && node->extrasize == sizeof(T_FOLLOW_DIGITS)) {
        auto *digits = static_cast<T_FOLLOW_DIGITS *>(node->extra);
        // Position i goes back to material i because both were found by the same number: the table
        // that held score1 is position 1, and materials[1] is score1.
        for (uint32_t i = 0; i < FOLLOW_DIGIT_POSITIONS && i < digits->materialcount; ++i) {
            if (digits->positions[i] != nullptr) {
                *digits->positions[i] = digits->materials[i];
            }
        }
        if (digits->resource != nullptr) {
            RemoveResource(digits->resource);
        }
    }
    FreeExtra(node);
    DelNode(n, sizeof(T_FOLLOW_VAL));
}

// ---- the section's handler ------------------------------------------------------------------------

void FollowValHandler(uint32_t code, t_sList *params)
{
    if (code > FV_SPEED) {
        return;   // the section's start and end, and codes outside the table
    }
    t_object *object = GetUserPropObject(params);
    auto *context = reinterpret_cast<T_FOLLOW_VAL_CONTEXT *>(GetUserPropWord(params));
    // Checking the matrix here lets the follow functions use RecordMatrix without a test of their
    // own.
    if (object == nullptr || context == nullptr || context->list == nullptr || RecordMatrix(object) == nullptr) {
        return;
    }
    t_sNode *cursor = params->head;
    if (code == FV_DATA) {
        // A name the list lacks selects nothing, so the keywords after it change no other value.
        context->current = SelectFollowVal(context, object, GetStringParam(&cursor));
        return;
    }
    // Keywords apply to the node chosen by the last FV_DATA, so that one has to come first. The
    // node's own object is used from here on, not the one whose section is being read.
    T_FOLLOW_VAL *node = context->current;
    if (node == nullptr || node->object == nullptr) {
        return;
    }
    switch (code) {
    case FV_MATERIAL:
        SetFollowMaterial(node, node->object, GetStringParam(&cursor));
        break;
    case FV_TYPE:
        SetFollowType(context, node, GetUpperStringParam(&cursor));
        break;
    case FV_AXIS:
        SetFollowAxis(node, GetUpperStringParam(&cursor));
        break;
    case FV_MIN:
    case FV_MIN_HUE:
    case FV_MIN_POS:
        node->targetmin = GetFloatParam(&cursor);
        break;
    case FV_MAX:
    case FV_MAX_HUE:
    case FV_MAX_POS:
        node->targetmax = GetFloatParam(&cursor);
        break;
    case FV_MIN_ANGLE:
        node->targetmin = GetFloatParam(&cursor) * kDegrees;
        break;
    case FV_MAX_ANGLE:
        node->targetmax = GetFloatParam(&cursor) * kDegrees;
        break;
    case FV_SPEED:
        // Order matters: after FV_TYPE ANIM the number is a frame to set at once, while before it,
        // or with another type, it is the factor applied to the source.
        if (node->followtype == FV_FOLLOW_ANIM && node->apply != nullptr) {
            SetObjectAnimFrame(node->object, GetFloatParam(&cursor));
        } else {
            node->scale = GetFloatParam(&cursor);
        }
        break;
    default:
        break;
    }
}

// ---- apply functions --------------------------------------------------------------------------------

void ApplyFollowPos(T_FOLLOW_VAL *node, float value)
{
    if (node->extrasize != 3 * sizeof(float)) {
        return;
    }
    const float m = MapFollowVal(node, value);
    const auto *base = static_cast<const float *>(node->extra);
    FMATRIX &local = *RecordMatrix(node->object);
    for (int i = 0; i < 3; ++i) {
        // Starts from the stored base, so the object does not drift from tick to tick. With base
        // (1,2,3), the Y row (0,1,0) and a mapped value of 5 the position is (1,7,3). The row is
        // not normalised, so a scaled axis lengthens the way.
        local.m[12 + i] = base[i] + local.m[4 * node->axis + i] * m;
    }
}

void ApplyFollowRot(T_FOLLOW_VAL *node, float value)
{
    const float a = MapFollowVal(node, value);
    FMATRIX &local = *RecordMatrix(node->object);
    fvector axis = FMatRow(local, node->axis);
    const float length = FVectorNorm(&axis);
    // Written as a negation so that a NaN length leaves too; a zero axis has no direction to turn
    // about.
    if (!(length > 1e-12f)) {
        return;
    }
    axis = {axis.x / length, axis.y / length, axis.z / length};
    quaternion q;
    QuatFromAxisAngle(&axis, &q, a);
    FMATRIX turned;
    QuatToFMatrix(&q, &turned);
    // The rows are replaced by the rotation itself, so the angle is absolute and not added to the
    // last one. Scale held in these rows goes with them, while the position in row 3 stays.
    for (int r = 0; r < 3; ++r) {
        SetFMatRow(&local, r, FMatRow(turned, r));
    }
}

// Multiplies the base row, not the current one: base (2,0,0) with 1.5 gives (3,0,0) on this tick
// and again on the next. The other two rows are left alone.
void ApplyFollowScale(T_FOLLOW_VAL *node, float value)
{
    if (node->extrasize != 3 * sizeof(float)) {
        return;
    }
    const float m = MapFollowVal(node, value);
    const auto *base = static_cast<const float *>(node->extra);
    SetFMatRow(RecordMatrix(node->object), node->axis, {base[0] * m, base[1] * m, base[2] * m});
}

// With source limits 0 to 100, a targetmin of 0 and 40 frames from FV_TYPE, a value of 25 asks for
// frame 10.
void ApplyFollowAnim(T_FOLLOW_VAL *node, float value)
{
    SetObjectTreeAnimFrame(node->object, MapFollowVal(node, value));
}

// Spreads the decimal figures over the positions from the units up: 407 puts material 7 at
// position 0, 0 at position 1 and 4 at position 2. A position without a table is skipped without
// using up a figure, and a figure without a material leaves its table as it was.
void ApplyFollowDigit(T_FOLLOW_VAL *node, float value)
{
    if (node->extrasize != sizeof(T_FOLLOW_DIGITS)) {
        return;
    }
    auto *digits = static_cast<T_FOLLOW_DIGITS *>(node->extra);
    // Negative values and NaN count as 0. The bound lies just below 2 to the power of 64, past
    // which the conversion would be undefined.
    uint64_t n = value > 0.0f ? (value < 1.8e19f ? uint64_t(value) : UINT64_MAX) : 0;
    for (uint32_t i = 0; i < FOLLOW_DIGIT_POSITIONS; ++i) {
        if (digits->positions[i] == nullptr) {
            continue;
        }
        const uint32_t digit = uint32_t(n % 10);
        if (digit < digits->materialcount) {
            *digits->positions[i] = digits->materials[digit];
        }
        n /= 10;
    }
    // Something left over means the number has more figures than positions. If the scene has an
    // eleventh material, it is shown in all positions instead of the cut-off number.
    if (n > 0 && digits->materialcount > 10) {
        for (T_MATERIAL **slot : digits->positions) {
            if (slot != nullptr) {
                *slot = digits->materials[10];
            }
        }
    }
}

// The target limits are percentages of the source range. Source 0 to 200 turns 50 into 25, which
// shows the object for targets 20 to 30, both ends included. It is hidden first, so equal source
// limits or a NaN leave it hidden.
void ApplyFollowHide(T_FOLLOW_VAL *node, float value)
{
    t_object *object = node->object;
    object->flags |= OBJF_HIDDEN;
    if (node->sourcemax == node->sourcemin) {
        return;
    }
    const float t = 100.0f * (value - node->sourcemin) / (node->sourcemax - node->sourcemin);
    if (node->targetmin <= t && t <= node->targetmax) {
        object->flags &= ~OBJF_HIDDEN;
    }
}

void ApplyFollowColor(T_FOLLOW_VAL *node, float value)
{
    auto *material = static_cast<T_MATERIAL *>(node->extra);
    // Extra is a material only with size 0 and type COLOR; with other types it may be a float
    // block, a digit table or the object.
    if (material == nullptr || node->extrasize != 0 || node->followtype != FV_FOLLOW_COLOR) {
        return;
    }
    // The mapped value is the hue, with the next two channels at 255. Three components are written
    // back, so the material's alpha stays. Since the material record itself changes, other tables
    // that point to it change colour too.
    const T_HSIA hsi = {MapFollowVal(node, value), 255.0f, 255.0f, material->device[3] * 255.0f};
    T_RGBA rgba;
    HSIToRGB(&hsi, &rgba);
    T_FCOLOUR colour;
    RGBAToFColour(&rgba, &colour);
    material->device[0] = colour.r;
    material->device[1] = colour.g;
    material->device[2] = colour.b;
}

// The incoming value is not used; the node merely makes this run on each update. An object without
// a parent keeps its matrix.
void ApplyFollowAlign(T_FOLLOW_VAL *node, float)
{
    t_object *object = node->object;
    auto *parent = reinterpret_cast<t_object *>(object->resource.parent);
    if (parent == nullptr) {
        return;
    }
    FMATRIX world;
    CalcAbsoluteMatrix(parent, &world);
    // The transpose of a pure rotation is its inverse, so the object's local turn cancels the one
    // inherited from its parents. The object's former local matrix is not read.
    TransposeFMatrix(&world, &object->local);
}
