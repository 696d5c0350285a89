// The collision triangle: the physics record of one triangle of the scene's static
// geometry, as the contact code and the octree queries read it. The octree work fills
// the derived fields when it builds the octree; until then tests fill them themselves.
#pragma once
#include <cstdint>
#include "geodex/projection.h"

struct T_MATERIAL;
struct t_object;

struct T_COLLISION_TRIANGLE {
    T_FACE_CORNER *vertex[3];        // each leads to its corner position
    T_MATERIAL *material;            // its surface code byte is the triangle's surface
    t_object *object;                // the object the triangle comes from
    fvector centroid;                // m
    fvector normal;                  // unit, (V1 - V0) x (V2 - V0)
    fvector boxcentre;               // m, axis-aligned bounds of the corners
    fvector boxhalf;                 // m
    float radius;                    // m, centroid to the farthest corner
    float e1e1, e2e2, e1e2;          // m², of e1 = V1 - V0 and e2 = V2 - V0
    float barylimit;                 // e1e1 e2e2 - e1e2² + 0.005
    float invedge;                   // 1/m, 1 / |e1|
};
