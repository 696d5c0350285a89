// Collision geometry as the world sees it: a shape bound to a matrix (the body's, or the
// display object's local matrix), with a bounding sphere in that matrix's frame, a
// per-step list of neighbour triangles and a collide operation per partner shape. The
// base class is itself the sphere; boxes, cylinders, cones, meshes, aggregates of child
// geometries and the static world's octree derive from it.
//
// Which routine a pair reaches is one explicit table by the two shape codes: a class's
// row, the partner's type. "Swap" calls the partner's operation for the class's own type
// with the class itself, so one routine serves both orders of a pair, and every pair that
// makes contacts makes them twice per sub-step (the contact tuning counts on it).
// Sections: shape codes, the dispatch table, the base class, the simple shapes, the
// aggregate, the octree geometry, box helpers.
#pragma once
#include <cmath>
#include <cstdint>
#include "geodex/matrix.h"

class cObject;
class cGeom;
class cCameraFindInfo;
struct t_object;
struct T_OCTREE;

// ---- shape codes ----------------------------------------------------------------------

constexpr uint32_t GEOM_SPHERE = 0;
constexpr uint32_t GEOM_OOBB = 2;
constexpr uint32_t GEOM_CYLINDER = 3;
constexpr uint32_t GEOM_CONE_ROW = 4;        // no type has it; the cone swaps as it
constexpr uint32_t GEOM_HULL = 5;
constexpr uint32_t GEOM_AGGREGATE = 6;
constexpr uint32_t GEOM_MESH = 7;
constexpr uint32_t GEOM_GRID = 8;
constexpr uint32_t GEOM_OCTREE = 9;
constexpr uint32_t GEOM_POINTSET = 10;
constexpr uint32_t GEOM_LAST_TYPE = 10;      // the dispatch calls nothing above it
constexpr uint32_t GEOM_CODES = GEOM_LAST_TYPE + 1;
constexpr uint32_t SURFACE_METAL = 13;

// ---- the dispatch table ---------------------------------------------------------------

// A collide routine: contacts of self with other; non-zero when one was made.
typedef uint32_t (*t_GeomCollide)(cGeom *self, uint32_t selfcode, uint32_t othertype, cGeom *other);

// other's operation for selfcode, with self
uint32_t CollideSwap(cGeom *self, uint32_t selfcode, uint32_t othertype, cGeom *other);
// self a sphere, other a cGeomOOBB: one face or edge contact, the sphere first
uint32_t CollideSphereBox(cGeom *self, uint32_t selfcode, uint32_t othertype, cGeom *other);
// self a cGeomAggregate: every child's operation for othertype, the results OR-ed
uint32_t CollideChildren(cGeom *self, uint32_t selfcode, uint32_t othertype, cGeom *other);

// [row of the class][type of the partner]; null: no contact. The rows of the hull, grid,
// octree and point set name the swaps their classes make; the points against the octree
// are in pointset.h.
extern const t_GeomCollide GeomCollideTable[GEOM_CODES][GEOM_CODES];

// The routine of a class row for a partner type, run; 0 for a type above GEOM_LAST_TYPE.
uint32_t CollideByTable(uint32_t row, cGeom *self, uint32_t othertype, cGeom *other);

// ---- the base class: the sphere ---------------------------------------------------------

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
    cGeom(const cGeom &other, uint32_t capacity);   // shape and binding; no owner
    cGeom(t_object *object, uint32_t capacity);     // bound to the object's local matrix
    cGeom &operator=(const cGeom &) = delete;

    virtual cGeom *Clone();                          // same class and shape, no owner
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
    // The shape taken into the frame that m maps its own frame into: the centre here, the
    // points and faces of the shapes that have them.
    virtual void MoveShape(FMATRIX *m);

    void SetNeighbourCapacity(uint32_t n);           // a new empty array; the count kept
    bool AddNeighbour(void *triangle);               // false when the list is full
    void GetWorldCentre(fvector *out) const;         // the centre through the bound matrix
};

// ---- the simple shapes ---------------------------------------------------------------------

class cGeomOOBB : public cGeom {
public:
    fvector half{};                  // m, half extents in the bound frame, around the centre

    cGeomOOBB();
    cGeomOOBB(const cGeomOOBB &other, uint32_t capacity);
    cGeomOOBB(t_object *object, uint32_t capacity);
    cGeom *Clone() override;
    void Reset() override {}
    void PrepareCollision(cGeom *other) override {}
    uint32_t Collide(uint32_t othertype, cGeom *other) override;
    void SetFromObject(t_object *object) override;
};

// Made from an object, a cylinder keeps type 0 (and so meets nothing as a cylinder).
class cGeomCylinder : public cGeom {
public:
    float height = 0.0f;             // m, the z half extent

    cGeomCylinder();
    cGeomCylinder(const cGeomCylinder &other, uint32_t capacity);
    cGeomCylinder(t_object *object, uint32_t capacity);
    cGeom *Clone() override;
    void Reset() override {}
    void PrepareCollision(cGeom *other) override {}
    uint32_t Collide(uint32_t othertype, cGeom *other) override;
    void SetFromObject(t_object *object) override;
};

class cGeomCone : public cGeom {
public:
    float height = 0.0f;             // m, the z half extent

    cGeomCone() = default;
    cGeomCone(const cGeomCone &other, uint32_t capacity);
    cGeomCone(t_object *object, uint32_t capacity);
    cGeom *Clone() override;
    void Reset() override {}
    void PrepareCollision(cGeom *other) override {}
    uint32_t Collide(uint32_t othertype, cGeom *other) override;
    void SetFromObject(t_object *object) override;
};

// No shape data of its own; makes no contacts.
class cGeomMesh : public cGeom {
public:
    cGeomMesh();
    cGeomMesh(const cGeomMesh &other, uint32_t capacity);
    cGeomMesh(t_object *object, uint32_t capacity);
    cGeom *Clone() override;
    void Reset() override {}
    void PrepareCollision(cGeom *other) override {}
    uint32_t Collide(uint32_t othertype, cGeom *other) override;
};

// ---- the aggregate -----------------------------------------------------------------------------

// A box with owned child geometries, whose centres are in the aggregate's frame.
class cGeomAggregate : public cGeomOOBB {
public:
    uint32_t childcount = 0;
    cGeom **children = nullptr;      // owned, each entry owned (or empty)

    explicit cGeomAggregate(uint32_t count, uint32_t capacity = 0);   // empty slots
    cGeomAggregate(const cGeomAggregate &other, uint32_t capacity);   // clones every child
    // The children are the collision geometries of the object's children, in list order.
    cGeomAggregate(t_object *object, uint32_t capacity);
    ~cGeomAggregate() override;
    cGeom *Clone() override;
    void Reset() override;
    void PrepareCollision(cGeom *other) override;
    void UpdateStep() override;
    void ClearNeighbours() override;
    uint32_t Collide(uint32_t othertype, cGeom *other) override;
    void SetFromObject(t_object *object) override { cGeom::SetFromObject(object); }
    void SetOwner(cObject *object) override;
    void SetMatrix(FMATRIX *m) override;

    // Puts geometry into a slot; the one there before is deleted. A geometry already in
    // another slot changes places with it. False, logged, for an index past the children.
    bool SetChild(uint32_t index, cGeom *geometry);
};

// ---- the octree geometry ------------------------------------------------------------------------

// The static world: the scene's triangle octree as the geometry of one world object.
class cGeomOctree : public cGeom {
public:
    T_OCTREE *octree = nullptr;      // not owned

    cGeomOctree(T_OCTREE *tree, uint32_t capacity);
    cGeomOctree(const cGeomOctree &other, uint32_t capacity);
    cGeom *Clone() override;
    uint32_t Collide(uint32_t othertype, cGeom *other) override;

    // Triangles near a sphere into target's neighbour list.
    static void FindSphere(cGeomOctree *geometry, const fvector *centre, float radius, cGeom *target);
    // Triangles that a box, swept back along target's motion, may meet into target's list.
    static void FindBox(cGeomOctree *geometry, const fvector *centre, const fvector *half, cGeom *target);
    // Triangles in the camera's frustum, but those of objects kept out of shadow boxes.
    static void FindInFrustum(cGeomOctree *geometry, const cCameraFindInfo *info, cGeom *target);
};

// ---- box helpers ------------------------------------------------------------------------------------

// The world centre of a geometry and an axis-aligned half extent around it: (0.5, 0.5,
// 0.5) for types 0, 3 and 4; else half turned by the geometry's matrix.
void GetGeometryWorldBox(const cGeom *geometry, const fvector *half, fvector *centre, fvector *worldhalf);
// Whether box B, moving by d relative to box A, meets it within the sweep.
bool SweptBoxTest(const fvector &ca, const fvector &ha, const fvector &cb, const fvector &hb, const fvector &d);
// The same by the slab test alone, without the early out for boxes apart on an axis by more
// than the sweep (what the early out is held against).
bool SweptBoxSlabTest(const fvector &ca, const fvector &ha, const fvector &cb, const fvector &hb, const fvector &d);
// The early out: the boxes lie apart on an axis by more than the whole sweep, with a slack
// far above the rounding of the slab test (which then finds no meeting either). Inline: the
// queries ask it of every candidate triangle.
inline bool SweptBoxesApart(const fvector &ca, const fvector &ha, const fvector &cb, const fvector &hb, const fvector &d)
{
    const auto apart = [](float a, float sa, float b, float sb, float v) {
        const float gap = std::fabs(a - b) - sa - sb - std::fabs(v);
        return gap > 1e-3f + 1e-5f * (std::fabs(a) + std::fabs(b) + sa + sb + std::fabs(v));
    };
    return apart(ca.x, ha.x, cb.x, hb.x, d.x) || apart(ca.y, ha.y, cb.y, hb.y, d.y) || apart(ca.z, ha.z, cb.z, hb.z, d.z);
}
