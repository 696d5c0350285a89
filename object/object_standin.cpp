// Least stand-ins for what the collision and scene-drawing work builds: the geometry base
// (a sphere that makes no contacts), the contact solver (empties the pool) and the debug
// primitives (draw nothing). Each keeps the name of the real one, which replaces it.
#include "exec/memory.h"
#include "object/contact.h"
#include "object/debugprims.h"
#include "object/dynamics.h"
#include "object/geom.h"
#include "vision/object.h"

// ---- geometry ------------------------------------------------------------------------------

cGeom::cGeom(uint32_t capacity)
{
    SetNeighbourCapacity(capacity);
}

cGeom::~cGeom()
{
    FreeMemSafe(neighbours);
}

void cGeom::Reset()
{
    neighbourcount = 0;
}

void cGeom::PrepareCollision(cGeom *other) {}

void cGeom::UpdateStep() {}

void cGeom::ClearNeighbours()
{
    neighbourcount = 0;
}

uint32_t cGeom::Collide(uint32_t othertype, cGeom *other)
{
    return 0;
}

void cGeom::SetFromObject(t_object *object)
{
    centre = object->centre.pos;
    radius = object->radius;
}

void cGeom::SetNeighbourCapacity(uint32_t n)
{
    if (n == 0) {
        return;
    }
    void **array = static_cast<void **>(AllocMemC(n * sizeof(void *)));
    if (array == nullptr) {
        return;
    }
    FreeMemSafe(neighbours);
    neighbours = array;
    neighbourcapacity = n;
}

void cGeom::GetWorldCentre(fvector *out) const
{
    if (matrix == nullptr) {
        *out = centre;
        return;
    }
    fvector c = centre;
    FMatrixTransformCoord(out, matrix, &c);
}

// ---- contacts --------------------------------------------------------------------------------

void SolveContacts()
{
    _Dynamics->contactsused = 0;
}

// ---- debug primitives ----------------------------------------------------------------------------

void DrawDebugVector(fvector *point, fvector *vector, uint32_t colour, float width, uint32_t segments) {}
void DrawDebugCross(fvector *point, uint32_t colour, float size) {}
void DrawDebugSphere(FMATRIX *matrix, fvector *centre, float radius, uint32_t colour) {}
void DrawDebugBox(fvector *minimum, fvector *maximum, uint32_t colour, uint32_t mode) {}
void DrawDebugObjectFrame(t_object *object, uint32_t flag) {}
