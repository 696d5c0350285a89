/*
 * Finds and runs the contact routine for a pair of collision shapes, and implements the base
 * geometry (a sphere) and the octree geometry. A class's Collide hands its table row to
 * CollideByTable, which picks the routine by the partner's type; a swap entry goes back through
 * the partner's Collide with the roles exchanged. PrepareCollision gathers nearby octree triangles
 * into the geometry's neighbour list, which ClearNeighbours empties.
 */
#include "object/geom.h"

#include "exec/log.h"
#include "exec/memory.h"
#include "object/internal.h"
#include "object/geomgrid.h"
#include "object/pointset.h"
#include "vision/object.h"

namespace {

constexpr t_GeomCollide N = nullptr;
// An S at [a][b] needs a routine other than S at [b][a]; two facing swaps would call each other
// without end.
constexpr t_GeomCollide S = CollideSwap;
constexpr t_GeomCollide B = CollideSphereBox;
constexpr t_GeomCollide C = CollideChildren;
constexpr t_GeomCollide P = CollidePointsOctree;
constexpr t_GeomCollide H = CollideHullGrid;
constexpr t_GeomCollide G = CollidePointsGrid;

}  // namespace

// Partner type:                   0  1  2  3  4  5  6  7  8  9  10
const t_GeomCollide GeomCollideTable[GEOM_CODES][GEOM_CODES] = {
    /* 0 sphere */                {N, N, B, N, N, N, S, N, N, N, N},
    /* 1 no shape */              {N, N, N, N, N, N, N, N, N, N, N},
    /* 2 box */                   {S, N, N, N, N, N, S, N, N, N, N},
    /* 3 cylinder */              {N, N, N, N, N, N, S, N, N, N, N},
    /* 4 cone */                  {N, N, N, N, N, N, S, N, N, N, N},
    /* 5 hull */                  {N, N, N, N, N, N, S, N, H, P, N},
    /* 6 aggregate */             {C, C, C, C, C, C, C, C, C, C, C},
    /* 7 mesh */                  {N, N, N, N, N, N, S, N, N, N, N},
    /* 8 grid */                  {N, N, N, N, N, S, S, N, N, N, S},
    /* 9 octree */                {N, N, N, N, N, S, S, N, N, N, S},
    /* 10 point set */            {N, N, N, N, N, N, S, N, G, P, N},
};

uint32_t CollideByTable(uint32_t row, cGeom *self, uint32_t othertype, cGeom *other)
{
    // Both codes index the table, so they are checked first; 10 is the last valid index of its 11
    // rows and columns.
    if (othertype > GEOM_LAST_TYPE || row > GEOM_LAST_TYPE) {
        return 0;
    }
    const t_GeomCollide routine = GeomCollideTable[row][othertype];
    if (routine == nullptr) {
        return 0;
    }
    // a class answers as its own type; the cone, whose type is the sphere's, as code 4
    const uint32_t selfcode = row == GEOM_CONE_ROW ? GEOM_CONE_ROW : self->type;
    return routine(self, selfcode, othertype, other);
}

// Example: a box (2) meeting a sphere (0) finds S at [2][0], which calls the sphere's Collide(2,
// box); [0][2] then runs CollideSphereBox.
uint32_t CollideSwap(cGeom *self, uint32_t selfcode, uint32_t othertype, cGeom *other)
{
    return other->Collide(selfcode, self);
}

// ---- the base class ----------------------------------------------------------------------------

cGeom::cGeom(uint32_t capacity)
{
    SetNeighbourCapacity(capacity);
}

// The copy follows the same matrix as the source until SetMatrix is called, and starts with its
// own neighbour array and a count of 0.
cGeom::cGeom(const cGeom &other, uint32_t capacity)
    : type(other.type), surface(other.surface), matrix(other.matrix), centre(other.centre), radius(other.radius)
{
    SetNeighbourCapacity(capacity);
}

cGeom::cGeom(t_object *object, uint32_t capacity) : matrix(&object->local)
{
    // Virtual calls do not reach derived classes during base construction, so a derived shape has
    // to take its own dimensions from the object itself.
    cGeom::SetFromObject(object);
    SetNeighbourCapacity(capacity);
}

cGeom *cGeom::Clone()
{
    return new cGeom(*this, neighbourcapacity);
}

cGeom::~cGeom()
{
    // Only the array is freed, not the triangles its entries point to.
    FreeMemSafe(neighbours);
}

void cGeom::Reset()
{
    neighbourcount = 0;
}

void cGeom::PrepareCollision(cGeom *other)
{
    // Partners of other types leave the list as it is.
    auto *octree = other->type == GEOM_OCTREE ? dynamic_cast<cGeomOctree *>(other) : nullptr;
    if (octree != nullptr) {
        fvector c;
        GetWorldCentre(&c);
        cGeomOctree::FindSphere(octree, &c, radius, this);
    }
}

void cGeom::UpdateStep() {}

void cGeom::MoveShape(FMATRIX *m)
{
    // The centre is both input and output of the transform, so it is read from a copy.
    fvector c = centre;
    FMatrixTransformCoord(&centre, m, &c);
}

void cGeom::ClearNeighbours()
{
    neighbourcount = 0;
}

uint32_t cGeom::Collide(uint32_t othertype, cGeom *other)
{
    return CollideByTable(GEOM_SPHERE, this, othertype, other);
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
    // The size goes to the allocator as 32 bits: a larger list would be allocated short.
    if (n > UINT32_MAX / sizeof(void *)) {
        myprintf(0, "SetNeighbourCapacity: Refused room for %u neighbour triangles", n);
        return;
    }
    // With 8-byte pointers the largest n let through is 536870911; one more would need 2^32 bytes,
    // which the cast turns into 0.
    void **array = static_cast<void **>(AllocMemC(uint32_t(n * sizeof(void *))));
    if (array == nullptr) {
        return;
    }
    // The old array goes only once the new one exists, so a failed allocation leaves list and
    // capacity unchanged.
    FreeMemSafe(neighbours);
    neighbours = array;
    neighbourcapacity = n;
}

bool cGeom::AddNeighbour(void *triangle)
{
    // Also covers a geometry without an array: capacity 0 refuses the triangle before the null
    // pointer is used.
    if (neighbourcount >= neighbourcapacity) {
        return false;
    }
    neighbours[neighbourcount++] = triangle;
    return true;
}

void cGeom::GetWorldCentre(fvector *out) const
{
    *out = dyn::PointToWorld(matrix, centre);
}

// ---- the octree geometry ----------------------------------------------------------------------------

cGeomOctree::cGeomOctree(T_OCTREE *tree, uint32_t capacity) : cGeom(capacity), octree(tree)
{
    // The base constructor leaves the sphere's type; PrepareCollision and the table recognise an
    // octree by this code.
    type = GEOM_OCTREE;
}

cGeomOctree::cGeomOctree(const cGeomOctree &other, uint32_t capacity) : cGeom(other, capacity), octree(other.octree) {}

cGeom *cGeomOctree::Clone()
{
    return new cGeomOctree(*this, neighbourcapacity);
}

uint32_t cGeomOctree::Collide(uint32_t othertype, cGeom *other)
{
    return CollideByTable(GEOM_OCTREE, this, othertype, other);
}
