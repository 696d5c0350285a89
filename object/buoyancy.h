// A hull in water: which of its points lie under the water triangles (each tested on the
// segment from a point 10 m above the hull's centre down to it), and the buoyancy and
// drag of each triangle by the volume it lost to the water. The grid's collide routine
// for hulls (geomgrid.h) runs it. Sections: the submersion test, the forces.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"

class cGeomHull;
struct T_COLLISION_TRIANGLE;

// ---- the submersion test ---------------------------------------------------------------------

constexpr float HULL_PROBE_HEIGHT = 10.0f;   // m above the hull's centre, along its z axis
constexpr float WATER_DENSITY = 1000.0f;     // kg/m³ of the buoyancy
constexpr float WATER_GRAVITY = 9.81f;       // m/s² of the buoyancy

// Where the segment from a to b first crosses one of the triangles (corners + offset) with
// its parameter in [0, 1]: true with the crossing.
bool CrossWaterTriangles(const fvector &a, const fvector &b, void *const *triangles, uint32_t count,
                         const fvector &offset, fvector *crossing);

// Every point's surface point and separation (-|world - crossing| under the water, else
// POINT_NO_HIT), from probe; true when any point is under.
bool FindHullSubmersion(cGeomHull *hull, const fvector &probe, const fvector &offset);

// ---- the forces --------------------------------------------------------------------------------

// Buoyancy and drag of every triangle by its submersion; the drag factor multiplies the
// water's Stokes coefficient.
void ApplyHullWaterForces(cGeomHull *hull, float dragfactor);
