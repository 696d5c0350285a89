// Least stand-ins for what other work builds: the water grid's geometry (a zero tile that
// makes no contacts). Each keeps the name of the real one, which replaces it.
#include "object/geomgrid.h"

// ---- the water grid ------------------------------------------------------------------------------

cGeomGrid::cGeomGrid(const cGeomGrid &other, uint32_t capacity) : cGeom(other, capacity), tile(other.tile) {}

cGeomGrid::cGeomGrid(t_object *object, uint32_t capacity) : cGeom(object, capacity)
{
    type = GEOM_GRID;
}

cGeom *cGeomGrid::Clone()
{
    return new cGeomGrid(*this, neighbourcapacity);
}

uint32_t cGeomGrid::Collide(uint32_t othertype, cGeom *other)
{
    return 0;
}
