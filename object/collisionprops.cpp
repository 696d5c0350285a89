/*
 * Turns the COLLISION section of an object's user properties into a geometry held in the object's
 * userdata word. BuildCollisionGeometry keeps a small record on its stack and passes its address
 * through the script runner to CollisionPropHandler, which casts it back. TYPE makes the shape and
 * notes it in the record; within a build, MAX_TRIANGLE and SURFACE act on that noted shape alone,
 * so they have to follow a TYPE that succeeded.
 */
#include "object/collisionprops.h"

#include <cstdarg>
#include <cstdio>
#include "exec/log.h"
#include "object/geomgrid.h"
#include "object/pointset.h"
#include "vision/object.h"
#include "vision/surface.h"
#include "vision/userprops.h"

namespace {

constexpr const char *kSource = "cGeomUserProp";

// What one build knows of the object whose section runs: the geometry its TYPE made.
struct T_COLLISION_BUILD {
    t_object *object;
    cGeom *made;
};

const char *NameOf(const t_object *object)
{
    const char *name = object->resource.resource.node.name;
    return name != nullptr ? name : "";
}

#define Report(...) ReportUserPropErrorF(kSource, __VA_ARGS__)

void SyntaxError(uint32_t code, const t_object *object)
{
    // The lookup can give null for a code with no keyword, and a null pointer must not reach %s.
    const char *keyword = GetScriptCommandName(code, CollisionPropCommands);
    Report("Syntax error in parameters for command %s ! Object %s", keyword != nullptr ? keyword : "(null)",
           NameOf(object));
}

cGeom *NewShape(CollisionShape shape, t_object *object)
{
    const uint32_t n = COLLPROP_NEIGHBOURS;
    switch (shape) {
        case CollisionShape::Aggregate:
            return new cGeomAggregate(object, n);
        case CollisionShape::Box:
            return new cGeomOOBB(object, n);
        case CollisionShape::Cone:
            return new cGeomCone(object, n);
        case CollisionShape::Cylinder:
            return new cGeomCylinder(object, n);
        case CollisionShape::Sphere:
            return new cGeom(object, n);
        case CollisionShape::Mesh:
            return new cGeomMesh(object, n);
        case CollisionShape::Hull:
            return new cGeomHull(object, n);
        case CollisionShape::Grid:
            return new cGeomGrid(object, n);
        default:
            return nullptr;
    }
}

// An aggregate's children stay their objects' geometries: only the aggregate goes.
void DeleteReplaced(cGeom *geometry)
{
    // The child slots are emptied before the delete, so the aggregate's destructor finds no child
    // pointer to act on.
    if (auto *aggregate = dynamic_cast<cGeomAggregate *>(geometry)) {
        for (uint32_t i = 0; i < aggregate->childcount; i++) {
            aggregate->children[i] = nullptr;
        }
    }
    delete geometry;
}

void SetType(t_object *object, T_COLLISION_BUILD *build, const char *text)
{
    const T_COLLISION_KIND *kind = FindCollisionKind(text);
    cGeom *geometry = kind != nullptr ? NewShape(kind->shape, object) : nullptr;
    if (geometry == nullptr) {
        Report("Collision type %s not implemented yet ! Object %s", text, NameOf(object));
        return;
    }
    // Deletes only what this build made for this same object and what userdata still holds; any
    // other value in the word is overwritten without being followed.
    if (build != nullptr && build->object == object && build->made != nullptr && object->userdata == build->made) {
        DeleteReplaced(build->made);
    }
    object->userdata = geometry;
    if (build != nullptr) {
        *build = {object, geometry};
    }
}

// The geometry the later commands act on: the one this build made for the object (any in
// its user data word when the handler runs outside a build).
cGeom *GeometryOf(t_object *object, const T_COLLISION_BUILD *build)
{
    if (build == nullptr) {
        return static_cast<cGeom *>(object->userdata);
    }
    // After a first TYPE that failed, made is still null, so later commands are dropped instead of
    // changing a geometry left from before the build. After a failed second TYPE, made is still
    // the first shape and they act on that.
    return build->object == object && object->userdata == build->made ? build->made : nullptr;
}

}  // namespace

const T_SCRIPT_COMMAND CollisionPropCommands[] = {
    {"TYPE", COLLPROP_TYPE, 1},
    {"MAX_TRIANGLE", COLLPROP_MAX_TRIANGLE, 1},
    {"SURFACE", COLLPROP_SURFACE, 1},
    {nullptr, 0, 0},
};

cGeom *BuildCollisionGeometry(t_object *object)
{
    if (object == nullptr) {
        return nullptr;
    }
    T_COLLISION_BUILD build = {nullptr, nullptr};
    RunUserPropSection(object, "COLLISION", CollisionPropCommands, CollisionPropHandler,
                       reinterpret_cast<uintptr_t>(&build));
    return static_cast<cGeom *>(object->userdata);
}

void CollisionPropHandler(uint32_t code, t_sList *params)
{
    t_object *object = GetUserPropObject(params);
    auto *build = reinterpret_cast<T_COLLISION_BUILD *>(GetUserPropWord(params));
    if (code == USERPROP_START || code == USERPROP_END) {
        // One record serves the sections of all objects in the run, so it is cleared at both ends
        // to keep one object's shape from the next.
        if (build != nullptr) {
            *build = {object, nullptr};
        }
        return;
    }
    if (object == nullptr) {
        return;
    }
    t_sNode *cursor = params->head;
    // The list ends in a sentinel node whose succ is null, so a head without a successor means
    // that no parameter was given.
    const bool given = cursor != nullptr && cursor->succ != nullptr;
    if (code == COLLPROP_TYPE) {
        // Cleared ahead of the parameter check, so a TYPE without a parameter clears the flag as
        // well.
        object->flags &= ~OBJF_COLLISION_TYPE;
    }
    if (!given || code > COLLPROP_SURFACE) {
        SyntaxError(code, object);
        return;
    }
    if (code == COLLPROP_TYPE) {
        SetType(object, build, GetUpperStringParam(&cursor));
        return;
    }
    cGeom *geometry = GeometryOf(object, build);
    if (geometry == nullptr) {
        return;
    }
    if (code == COLLPROP_SURFACE) {
        geometry->SetSurface(GetSurfaceTypeCode(GetStringParam(&cursor)));
        return;
    }
    const int32_t count = GetIntParam(&cursor);
    // Refused before the cast below, which would turn -1 into a capacity of 4294967295.
    if (count < 0) {
        SyntaxError(code, object);
        return;
    }
    geometry->SetNeighbourCapacity(uint32_t(count));
}
