// Collision geometry as the world sees it: a shape bound to a matrix (the body's, or the
// display object's local matrix), with a bounding sphere in that matrix's frame, a
// per-step list of neighbour triangles and a collide operation per partner shape. The
// base class is itself the sphere. Sections: shape codes, the class.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"

class cObject;
struct t_object;

// ---- shape codes ----------------------------------------------------------------------

constexpr uint32_t GEOM_SPHERE = 0;
constexpr uint32_t GEOM_OOBB = 2;
constexpr uint32_t GEOM_CYLINDER = 3;
constexpr uint32_t GEOM_HULL = 5;
constexpr uint32_t GEOM_AGGREGATE = 6;
constexpr uint32_t GEOM_MESH = 7;
constexpr uint32_t GEOM_GRID = 8;
constexpr uint32_t GEOM_OCTREE = 9;
constexpr uint32_t GEOM_POINTSET = 10;
constexpr uint32_t GEOM_LAST_TYPE = 10;      // the dispatch calls nothing above it
constexpr uint32_t SURFACE_METAL = 13;

// ---- the class --------------------------------------------------------------------------

class cGeom {
public:
    uint32_t type = GEOM_SPHERE;
    uint32_t surface = SURFACE_METAL;
    cObject *owner = nullptr;
    FMATRIX *matrix = nullptr;       // followed, not owned
    fvector centre{};                // m, in the frame of matrix
    float radius = 0.0f;             // m
    void **neighbours = nullptr;     // owned; collision triangles near the shape this step
    uint32_t neighbourcapacity = 0;
    uint32_t neighbourcount = 0;

    cGeom() = default;
    explicit cGeom(uint32_t capacity);
    virtual ~cGeom();
    virtual void Reset();
    virtual void PrepareCollision(cGeom *other);     // broad-phase partner of this step
    virtual void UpdateStep();                       // once per sub-step
    virtual void ClearNeighbours();
    // Contacts with a partner of the given shape code; non-zero when one was made.
    virtual uint32_t Collide(uint32_t othertype, cGeom *other);
    virtual void SetFromObject(t_object *object);    // bounding centre and radius
    virtual void SetOwner(cObject *object) { owner = object; }
    virtual void SetMatrix(FMATRIX *m) { matrix = m; }
    virtual void SetSurface(uint32_t code) { surface = code; }
    virtual void SetRadius(float r) { radius = r; }
    virtual void SetCentre(const fvector &c) { centre = c; }
    virtual void SetNeighbourCount(uint32_t count) { neighbourcount = count; }
    void SetNeighbourCapacity(uint32_t n);
    void GetWorldCentre(fvector *out) const;         // the centre through the bound matrix
};
