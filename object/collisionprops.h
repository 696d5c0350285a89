// The collision shapes that artists give a model's objects in their "COLLISION" user
// property: TYPE makes the object's geometry from its bounds and mesh (the shape names
// are the scene module's collision kinds), MAX_TRIANGLE sizes its neighbour list and
// SURFACE names its surface. Each object keeps its geometry in its user data word, where
// a parent's aggregate and the caller find it.
// Sections: the command table, building.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/script.h"

class cGeom;
struct t_object;

// ---- the command table ------------------------------------------------------------------------

constexpr uint16_t COLLPROP_TYPE = 0, COLLPROP_MAX_TRIANGLE = 1, COLLPROP_SURFACE = 2;
constexpr uint32_t COLLPROP_NEIGHBOURS = 100;  // neighbour capacity of every shape made

extern const T_SCRIPT_COMMAND CollisionPropCommands[];   // TYPE, MAX_TRIANGLE, SURFACE

// ---- building -------------------------------------------------------------------------------------

// Runs the section of the object and of all its descendants (children first) and returns
// the object's user data word: its geometry, or null.
cGeom *BuildCollisionGeometry(t_object *object);
// The section's handler. A shape that is not made and a command it cannot use are reported
// through the assertion hook and the log; the section goes on. A second TYPE in one
// object's section deletes the geometry of the first.
void CollisionPropHandler(uint32_t code, t_sList *params);
