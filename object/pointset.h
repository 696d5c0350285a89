// Shapes that touch the static world through points: a point set is a box with one point
// record per vertex of its model, each tested against the neighbour triangles that the
// broad phase gathered; a hull adds the closed triangles of the model's first vertex table
// around a centre point, for its floating in water. Both collide with the octree geometry
// (and, through the water work, the grid).
// Sections: the point set, the hull, the collide routine.
#pragma once
#include <cstdint>
#include "object/geom.h"
#include "object/octreequery.h"

// ---- the point set --------------------------------------------------------------------------

class cGeomPointSet : public cGeomOOBB {
public:
    uint32_t pointcount = 0;
    T_POINT_RECORD *points = nullptr;   // owned

    cGeomPointSet(uint32_t count, uint32_t capacity);   // every point at the origin
    cGeomPointSet(const cGeomPointSet &other, uint32_t capacity);
    // The object's box, one point per vertex of its current level at that vertex.
    cGeomPointSet(t_object *object, uint32_t capacity);
    ~cGeomPointSet() override;
    cGeom *Clone() override;
    void Reset() override;           // positions from the matrix; no motion behind them
    void PrepareCollision(cGeom *other) override;
    void UpdateStep() override;
    uint32_t Collide(uint32_t othertype, cGeom *other) override;
    void MoveShape(FMATRIX *m) override;

protected:
    void PlacePoints();              // previous = world, world = local through the matrix
};

// ---- the hull ---------------------------------------------------------------------------------

// One face of the hull, in the body frame.
struct T_HULL_TRIANGLE {
    T_POINT_RECORD *point[3];        // points of the hull
    fvector centroid;                // m
    fvector normal;                  // unit, (p1 - p0) x (p2 - p0); as is when that is 0
    float area;                      // m², |(p1 - p0) x (p2 - p0)|
    float volume;                    // m³, of the tetrahedron of the centre and the face
};

class cGeomHull : public cGeomPointSet {
public:
    uint32_t trianglecount = 0;
    T_HULL_TRIANGLE *triangles = nullptr;   // owned
    T_POINT_RECORD centrepoint{};    // local: the object's bounding centre through its matrix

    cGeomHull(const cGeomHull &other, uint32_t capacity);
    // A point set of the object and a triangle per face of its first vertex table, whose
    // corners are the points of the object vertices the face corners link to. A face with
    // a corner outside the object's vertices is left out (logged).
    cGeomHull(t_object *object, uint32_t capacity);
    ~cGeomHull() override;
    cGeom *Clone() override;
    void Reset() override;
    void PrepareCollision(cGeom *other) override;
    void UpdateStep() override;
    uint32_t Collide(uint32_t othertype, cGeom *other) override;
    void MoveShape(FMATRIX *m) override;   // the centre point at the moved centre

private:
    void DeriveTriangles();          // centroid, normal, area and volume of each
};

// ---- the collide routine ----------------------------------------------------------------------

// self a point set or hull, other the octree geometry: a triangle contact for each point
// that hits one of self's neighbour triangles.
uint32_t CollidePointsOctree(cGeom *self, uint32_t selfcode, uint32_t othertype, cGeom *other);

// ---- the points' motion in a saved state ------------------------------------------------------

// A point's positions of the last two sub-steps: the swept test of the next sub-step reads
// them, and they follow from no other saved value (the rest of a record is made anew).
constexpr uint32_t GEOM_POINT_STATE_SIZE = 24;
// The point records of a point set or hull (with its centre point), or of an aggregate's
// children in slot order, the first count of them: count records written, zeros past the
// geometry's own. Null geometry: all zeros.
// The number of point records those are: every one of the geometry's.
uint32_t CountGeomPoints(cGeom *geometry);
void SaveGeomPoints(cGeom *geometry, uint8_t *buffer, uint32_t count);
void LoadGeomPoints(cGeom *geometry, const uint8_t *buffer, uint32_t count);
