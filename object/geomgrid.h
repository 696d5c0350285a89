// The water grid: the triangles of a water mesh repeated as tiles over the plane, a
// geometry that hulls float on and point sets touch. Until the water work builds its
// collisions, object/object_standin.cpp holds a grid that collides with nothing.
#pragma once
#include "object/geom.h"

class cGeomGrid : public cGeom {
public:
    fvector tile{};                  // m: x is the tile size along both horizontal axes

    cGeomGrid(const cGeomGrid &other, uint32_t capacity);
    cGeomGrid(t_object *object, uint32_t capacity);   // the object's bounds, a zero tile
    cGeom *Clone() override;
    void Reset() override {}
    void PrepareCollision(cGeom *other) override {}
    uint32_t Collide(uint32_t othertype, cGeom *other) override;
};
