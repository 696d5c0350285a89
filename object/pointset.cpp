/*
 * Keeps a set of points fixed to a box geometry, follows them from sub-step to sub-step and asks
 * for a contact for each one that meets a neighbour triangle. PrepareCollision gathers the
 * triangles, UpdateStep moves the points, and CollidePointsOctree reads the results of both, so it
 * must run after them. The last part writes the points' positions to a flat buffer and reads them
 * back by the same traversal, which makes the order of the traversal part of the saved layout.
 */
#include "object/pointset.h"

#include <cstring>
#include <initializer_list>
#include "object/contact.h"
#include "object/internal.h"
#include "vision/object.h"

using namespace dyn;

namespace {

// The braces zero the whole record first, which matters for the hit flag, as InitNearestHit does
// not set it.
T_POINT_RECORD *NewPoints(uint32_t count)
{
    auto *points = new T_POINT_RECORD[count]{};
    for (uint32_t i = 0; i < count; i++) {
        InitNearestHit(&points[i]);
    }
    return points;
}

}  // namespace

// ---- the point set --------------------------------------------------------------------------

cGeomPointSet::cGeomPointSet(uint32_t count, uint32_t capacity) : pointcount(count), points(NewPoints(count))
{
    type = GEOM_POINTSET;
    SetNeighbourCapacity(capacity);
}

cGeomPointSet::cGeomPointSet(const cGeomPointSet &other, uint32_t capacity)
    : cGeomOOBB(other, capacity), pointcount(other.pointcount), points(new T_POINT_RECORD[other.pointcount])
{
    // World and previous positions are copied too, so a clone goes on from the original's motion.
    // It needs an array of its own because each set deletes its points.
    std::memcpy(points, other.points, sizeof(T_POINT_RECORD) * pointcount);
}

cGeomPointSet::cGeomPointSet(t_object *object, uint32_t capacity)
    : cGeomOOBB(object, capacity), pointcount(object->vertices != nullptr ? object->vertexcount : 0),
      points(NewPoints(pointcount))
{
    // World positions are still zero here; they become real with the first Reset or UpdateStep,
    // once there is a matrix.
    type = GEOM_POINTSET;
    for (uint32_t i = 0; i < pointcount; i++) {
        points[i].local = object->vertices[i].pos;
    }
}

cGeomPointSet::~cGeomPointSet()
{
    delete[] points;
}

cGeom *cGeomPointSet::Clone()
{
    return new cGeomPointSet(*this, neighbourcapacity);
}

void cGeomPointSet::Reset()
{
    UpdateStep();
    for (uint32_t i = 0; i < pointcount; i++) {
        // UpdateStep has just moved the old world position into previous. Overwriting it keeps the
        // next test from sweeping the point along a path from where it stood before the reset.
        points[i].previous = points[i].surface = points[i].world;
    }
}

void cGeomPointSet::PrepareCollision(cGeom *other)
{
    auto *octree = other->type == GEOM_OCTREE ? dynamic_cast<cGeomOctree *>(other) : nullptr;
    if (octree != nullptr) {
        fvector c;
        GetWorldCentre(&c);
        cGeomOctree::FindSphere(octree, &c, radius, this);
    }
}

void cGeomPointSet::PlacePoints()
{
    for (uint32_t i = 0; i < pointcount; i++) {
        // The old position must be saved before the next line replaces it. A second call in the
        // same sub-step would lose the path: for a point that fell from z = 1.0 to 0.4, previous
        // would become 0.4 as well.
        points[i].previous = points[i].world;
        points[i].world = PointToWorld(matrix, points[i].local);
    }
}

void cGeomPointSet::UpdateStep()
{
    PlacePoints();
}

void cGeomPointSet::MoveShape(FMATRIX *m)
{
    cGeom::MoveShape(m);
    for (uint32_t i = 0; i < pointcount; i++) {
        // The copy keeps input and output of the transform apart. World positions stay as they are
        // until the next UpdateStep.
        fvector p = points[i].local;
        FMatrixTransformCoord(&points[i].local, m, &p);
    }
}

uint32_t cGeomPointSet::Collide(uint32_t othertype, cGeom *other)
{
    return CollideByTable(GEOM_POINTSET, this, othertype, other);
}

// ---- the collide routine ----------------------------------------------------------------------

uint32_t CollidePointsOctree(cGeom *self, uint32_t selfcode, uint32_t othertype, cGeom *other)
{
    auto *set = static_cast<cGeomPointSet *>(self);
    // The list cut once for all the points: each point's first triangle stays its first.
    constexpr uint32_t kCut = 512;
    void *cut[kCut];
    void *const *list = set->neighbours;
    uint32_t count = set->neighbourcount;
    // The cut writes at most count entries, so the limit on count keeps it inside the array. A
    // longer list is searched whole, with the same result at more cost, and for a single point the
    // cut would save nothing.
    if (set->pointcount > 1 && count <= kCut) {
        count = CutToPointsReach(set->points, set->pointcount, list, count, cut);
        list = cut;
    }
    // A flag and not a number: three points that hit ask for three contacts, and the result is
    // still 1.
    uint32_t made = 0;
    for (uint32_t i = 0; i < set->pointcount; i++) {
        FMATRIX frame;
        T_POINT_RECORD *point = &set->points[i];
        T_COLLISION_TRIANGLE *t = FindPointTriangle(point, list, count, nullptr, &frame);
        if (t != nullptr) {
            NewTriangleContact(set, t, &frame, point->separation);
            made = 1;
        }
    }
    return made;
}

// ---- the points' motion in a saved state ------------------------------------------------------

namespace {

// Visits children depth first in slot order, and a hull's centre point after its other points. The
// function object goes by reference so that one running count serves the whole recursion.
template <typename F>
void ForEachPointRecord(cGeom *g, F &f)
{
    if (g == nullptr) {
        return;
    }
    if (auto *aggregate = dynamic_cast<cGeomAggregate *>(g)) {
        for (uint32_t i = 0; i < aggregate->childcount; i++) {
            ForEachPointRecord(aggregate->children[i], f);
        }
        return;
    }
    auto *set = dynamic_cast<cGeomPointSet *>(g);
    if (set == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < set->pointcount; i++) {
        f(&set->points[i]);
    }
    if (auto *hull = dynamic_cast<cGeomHull *>(g)) {
        f(&hull->centrepoint);
    }
}

void PutPointFloat(uint8_t *&p, float v)
{
    PutLeFloat(p, v);
    p += 4;
}

float GetPointFloat(const uint8_t *&p)
{
    const float v = LeFloat(p);
    p += 4;
    return v;
}

}  // namespace

uint32_t CountGeomPoints(cGeom *geometry)
{
    uint32_t count = 0;
    auto add = [&count](T_POINT_RECORD *) { count++; };
    ForEachPointRecord(geometry, add);
    return count;
}

void SaveGeomPoints(cGeom *geometry, uint8_t *buffer, uint32_t count)
{
    // Zeroing all of it first settles the tail: with count 10 and a geometry of 8 points, the last
    // 48 bytes stay zero. The buffer must hold count times 24 bytes.
    std::memset(buffer, 0, size_t(count) * GEOM_POINT_STATE_SIZE);
    uint32_t done = 0;
    auto save = [&](T_POINT_RECORD *r) {
        // Points past count are skipped, though the traversal still runs to its end.
        if (done >= count) {
            return;
        }
        uint8_t *p = buffer + done++ * GEOM_POINT_STATE_SIZE;
        for (const fvector *v : {&r->world, &r->previous}) {
            PutPointFloat(p, v->x);
            PutPointFloat(p, v->y);
            PutPointFloat(p, v->z);
        }
    };
    ForEachPointRecord(geometry, save);
}

// Reads by position alone, so the geometry must have the same children and points in the same
// order as the one saved. Points past count keep the positions they have.
void LoadGeomPoints(cGeom *geometry, const uint8_t *buffer, uint32_t count)
{
    uint32_t done = 0;
    auto load = [&](T_POINT_RECORD *r) {
        if (done >= count) {
            return;
        }
        const uint8_t *p = buffer + done++ * GEOM_POINT_STATE_SIZE;
        for (fvector *v : {&r->world, &r->previous}) {
            v->x = GetPointFloat(p);
            v->y = GetPointFloat(p);
            v->z = GetPointFloat(p);
        }
    };
    ForEachPointRecord(geometry, load);
}
