/*
 * Finds which points of a hull lie under a water surface made of grid triangles and applies lift
 * and drag to the owner's body. CollideHullGrid collects the triangles near the hull,
 * FindHullSubmersion runs a line from a probe point to each hull point, and ApplyHullWaterForces
 * turns the crossings into forces. The last two steps share their results through the point
 * records, so the search must come before the forces. Triangle corners need the tile offset added
 * to become world positions.
 */
#include "object/buoyancy.h"

#include <cmath>
#include "object/body.h"
#include "object/dynamics.h"
#include "object/geomgrid.h"
#include "object/internal.h"
#include "object/pointset.h"
#include "vision/colltri.h"
#include "vision/visionbase.h"

using namespace dyn;

namespace {

constexpr float kEdge = -0.005f;             // barycentric tolerance: an edge is inside

float TetraVolume(const fvector &o, const fvector &a, const fvector &b, const fvector &c)
{
    // A sixth of the box spanned by three edges: unit edges along the axes give 1/6. The absolute
    // value makes the corner order irrelevant.
    return std::fabs(FVectorDot(FVectorSub(a, o), FVectorCrossed(FVectorSub(b, o), FVectorSub(c, o)))) / 6.0f;
}

fvector ToBody(const cBody *body, const fvector &world)
{
    fvector out;
    FMatrixTransformCoord(&out, const_cast<FMATRIX *>(&body->invmatrix), const_cast<fvector *>(&world));
    return out;
}

}  // namespace

// ---- the submersion test ---------------------------------------------------------------------

bool CrossWaterTriangles(const fvector &a, const fvector &b, void *const *triangles, uint32_t count,
                         const fvector &offset, fvector *crossing)
{
    const fvector ab = FVectorSub(b, a);
    for (uint32_t i = 0; i < count; i++) {
        auto *t = static_cast<const T_COLLISION_TRIANGLE *>(triangles[i]);
        const fvector v0 = FVectorAdd(*GetCollisionCorner(t, 0), offset);
        const float along = FVectorDot(t->normal, ab);
        // The segment runs parallel to the triangle's plane; dividing would fail.
        if (along == 0.0f) {
            continue;
        }
        // The fraction of the way from a to b. From height 10 to -2 with level water at 0 it is
        // -10 / -12, about 0.83; outside 0 to 1 the plane is not crossed between the ends.
        const float s = FVectorDot(t->normal, FVectorSub(v0, a)) / along;
        if (!(s >= 0.0f && s <= 1.0f)) {
            continue;
        }
        const fvector x = FVectorAdd(a, FVectorScale(ab, s));
        // The edges are differences of corners, so the offset cancels and is not added.
        const fvector e1 = FVectorSub(*GetCollisionCorner(t, 1), *GetCollisionCorner(t, 0));
        const fvector e2 = FVectorSub(*GetCollisionCorner(t, 2), *GetCollisionCorner(t, 0));
        const fvector w = FVectorSub(x, v0);
        const float we1 = FVectorDot(w, e1), we2 = FVectorDot(w, e2);
        const float u = t->e2e2 * we1 - t->e1e2 * we2;
        const float v = t->e1e1 * we2 - t->e1e2 * we1;
        // u and v are not divided by the usual denominator, so their sum is compared with the
        // triangle's own barylimit instead of 1.
        if (u < kEdge || v < kEdge || u + v > t->barylimit) {
            continue;
        }
        *crossing = x;
        // The first hit in list order wins, not the one nearest to a.
        return true;
    }
    return false;
}

bool FindHullSubmersion(cGeomHull *hull, const fvector &probe, const fvector &offset)
{
    bool under = false;
    for (uint32_t i = 0; i < hull->pointcount; i++) {
        T_POINT_RECORD &p = hull->points[i];
        fvector x;
        if (CrossWaterTriangles(probe, p.world, hull->neighbours, hull->neighbourcount, offset, &x)) {
            p.surface = x;
            const fvector d = FVectorSub(p.world, x);
            // Negative marks a point as under water. The size is the distance along the probe
            // line, which equals the depth only where that line is vertical.
            p.separation = -std::sqrt(FVectorDot(d, d));
            under = true;
        } else {
            p.separation = POINT_NO_HIT;
        }
    }
    return under;
}

// ---- the forces --------------------------------------------------------------------------------

void ApplyHullWaterForces(cGeomHull *hull, float dragfactor)
{
    cObject *owner = hull->owner;
    cBody *body = owner != nullptr ? owner->body : nullptr;
    if (body == nullptr) {
        return;
    }
    const fvector centre = hull->centrepoint.world;
    const float drag = _Dynamics->water.stokes * dragfactor * 100.0f;
    for (uint32_t i = 0; i < hull->trianglecount; i++) {
        const T_HULL_TRIANGLE &t = hull->triangles[i];
        const T_POINT_RECORD &p0 = *t.point[0], &p1 = *t.point[1], &p2 = *t.point[2];
        // The triangle's stored volume less the tetrahedron from the centre to the three surface
        // points: 0.5 less 0.3 leaves 0.2 to be lifted. With nothing left, both lift and drag are
        // skipped.
        const float d = t.volume - TetraVolume(centre, p0.surface, p1.surface, p2.surface);
        if (!(d > 0.0f)) {
            continue;
        }
        const fvector lift = {0.0f, 0.0f, d * WATER_DENSITY * WATER_GRAVITY};
        const fvector wet = FVectorScale(FVectorAdd(FVectorAdd(p0.surface, p1.surface), p2.surface), 1.0f / 3.0f);
        // Lift acts halfway between the hull triangle's centroid and that of its surface points,
        // which is first brought into the body frame.
        const fvector at = FVectorScale(FVectorAdd(t.centroid, ToBody(body, wet)), 0.5f);
        body->AddWorldForce(&at, &lift);
        const float under = float((p0.separation < 0.0f) + (p1.separation < 0.0f) + (p2.separation < 0.0f));
        fvector v;
        fvector c = t.centroid;
        body->GetLocalPointVelocity(&c, &v);
        // under counts wet corners, 0 to 3. With none the product is 0 and drag is skipped;
        // otherwise only a triangle moving against its normal goes on, for example -2 * 2 = -4.
        if (FVectorDot(t.normal, v) * under >= 0.0f) {
            continue;
        }
        const fvector f = FVectorScale(v, t.area * drag);
        owner->AddDebugForce(&c, &f);
        body->AddForce(&c, &f);
    }
}

// ---- the grid's routine ---------------------------------------------------------------------------

uint32_t CollideHullGrid(cGeom *self, uint32_t selfcode, uint32_t othertype, cGeom *other)
{
    auto *hull = static_cast<cGeomHull *>(self);
    auto *grid = static_cast<cGeomGrid *>(other);
    // Cleared before the tile lookup, so an early return leaves no triangles from the previous
    // call.
    hull->neighbourcount = 0;
    const fvector c = hull->centrepoint.world;
    fvector offset;
    if (!grid->TileOffset(c, &offset)) {
        return 0;
    }
    // The search reaches 5 beyond the hull's radius: a radius of 3 searches 8.
    grid->BuildTriangles(&c, hull->radius + 5.0f, hull, &offset);
    cObject *owner = hull->owner;
    cBody *body = owner != nullptr ? owner->body : nullptr;
    if (owner != nullptr) {
        const fvector raise = FVectorAdd(offset, {0.0f, 0.0f, GRID_DEBUG_RAISE});
        for (uint32_t i = 0; i < hull->neighbourcount; i++) {
            auto *t = static_cast<const T_COLLISION_TRIANGLE *>(hull->neighbours[i]);
            for (uint32_t k = 0; k < 3; k++) {
                fvector a = FVectorAdd(*GetCollisionCorner(t, k), raise);
                // The modulo closes the outline: the edge from corner 2 ends at corner 0.
                fvector b = FVectorAdd(*GetCollisionCorner(t, (k + 1) % 3), raise);
                if (body != nullptr) {
                    a = ToBody(body, a);
                    b = ToBody(body, b);
                }
                owner->AddDebugVector(&a, &b);
            }
        }
    }
    // The body's axes come first, then the hull's own matrix, then world up when there is neither.
    const FMATRIX *axes = body != nullptr ? &body->matrix : hull->matrix;
    const fvector up = axes != nullptr ? FMatRow(*axes, 2) : fvector{0.0f, 0.0f, 1.0f};
    // The probe sits along the hull's own up axis, so it tilts with the hull. A point counts as
    // under when the surface lies between it and the probe.
    const fvector probe = FVectorAdd(c, FVectorScale(up, HULL_PROBE_HEIGHT));
    if (!FindHullSubmersion(hull, probe, offset)) {
        return 0;
    }
    ApplyHullWaterForces(hull, _VisionBase.waterdrag);
    return 1;
}
