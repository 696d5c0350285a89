/*
 * Finds the triangle that a point has sunk into, and shortens a triangle list beforehand for a
 * whole group of points. Both functions measure depth the same way, as the distance from the point
 * up to the plane along the normal, and share the same reach. The shortening must stay the more
 * generous of the two, or a point would lose a triangle that the full list gives it.
 */
#include "object/octreequery.h"

#include <cmath>
#include "vision/colltri.h"

namespace {

constexpr float kReach = 2.0f;           // m below a plane that still counts
constexpr float kEdge = -0.005f;         // barycentric tolerance: an edge is inside

}  // namespace

T_COLLISION_TRIANGLE *FindPointTriangle(T_POINT_RECORD *point, void *const *triangles, uint32_t count,
                                        const fvector *offset, FMATRIX *frame)
{
    const fvector shift = offset != nullptr ? *offset : fvector{};
    const fvector p = point->world, q = point->previous;
    for (uint32_t i = 0; i < count; i++) {
        auto *t = static_cast<T_COLLISION_TRIANGLE *>(triangles[i]);
        const fvector v0 = FVectorAdd(*GetCollisionCorner(t, 0), shift);
        const fvector n = t->normal;
        // Positive below the plane: with the plane at z = 0, its normal up and the point at z =
        // -0.5, d is 0.5 and the separation becomes -0.5. The negated test below also drops a d
        // that is not a number.
        const float d = FVectorDot(n, FVectorSub(v0, p));
        if (!(d >= 0.0f && d < kReach)) {
            continue;
        }
        // For a path from z = 0.3 to z = -0.5 through the plane z = 0, dq is -0.3 and d is 0.5, so
        // the crossing lies at -0.3 / -0.8 = 0.375 of the way. A point that was already on or
        // below the plane is projected along the normal instead.
        const float dq = FVectorDot(n, FVectorSub(v0, q));
        // From above: where the path crossed the plane; dq < 0 <= d keeps the fraction in (0, 1].
        const fvector candidate = dq >= 0.0f ? FVectorAdd(p, FVectorScale(n, d))
                                             : FVectorAdd(q, FVectorScale(FVectorSub(p, q), dq / (dq - d)));
        // The shift cancels out of a difference of corners, so the edges are taken without it.
        const fvector e1 = FVectorSub(*GetCollisionCorner(t, 1), *GetCollisionCorner(t, 0));
        const fvector e2 = FVectorSub(*GetCollisionCorner(t, 2), *GetCollisionCorner(t, 0));
        const fvector w = FVectorSub(candidate, v0);
        const float we1 = FVectorDot(w, e1), we2 = FVectorDot(w, e2);
        // The triangle's stored edge products spare a division here. With perpendicular edges and
        // stored products 1, 0 and 1, a w of 0.2 e1 + 0.3 e2 gives u = 0.2 and v = 0.3.
        const float u = t->e2e2 * we1 - t->e1e2 * we2;
        const float v = t->e1e1 * we2 - t->e1e2 * we1;
        if (u < kEdge || v < kEdge || u + v > t->barylimit) {
            continue;
        }
        point->separation = -d;
        point->hit = 1;
        if (frame != nullptr) {
            FMatMakeIdentity(frame);
            const fvector x = FVectorScale(e1, t->invedge);
            SetFMatRow(frame, 0, x);
            SetFMatRow(frame, 1, FVectorCrossed(n, x));
            SetFMatRow(frame, 2, n);
            // The origin is the point itself, below the plane, and not the candidate on it.
            SetFMatRow(frame, 3, p);
        }
        return t;
    }
    // Clears what an earlier test left in the record. The frame is not written on a miss.
    point->separation = POINT_NO_HIT;
    point->hit = 0;
    return nullptr;
}

uint32_t CutToPointsReach(const T_POINT_RECORD *points, uint32_t pointcount, void *const *triangles, uint32_t count,
                          void **out)
{
    if (pointcount == 0) {
        return 0;
    }
    fvector lo = points[0].world, hi = lo;
    for (uint32_t i = 1; i < pointcount; i++) {
        const fvector &p = points[i].world;
        // A point that is not a number hits nothing: leaving it out of the box is right.
        lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z};
        hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z};
    }
    const fvector c = FVectorScale(FVectorAdd(lo, hi), 0.5f), h = FVectorScale(FVectorSub(hi, lo), 0.5f);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; i++) {
        auto *t = static_cast<const T_COLLISION_TRIANGLE *>(triangles[i]);
        // Corners are taken without an offset, so the shortened list suits searches that pass
        // none.
        const fvector n = t->normal, w = FVectorSub(*GetCollisionCorner(t, 0), c);
        const float centre = FVectorDot(n, w);
        // Over the box of the points, the depth runs from centre - reach to centre + reach. With
        // an upward normal and h.z = 0.5, a centre of 2.3 gives 1.8 to 2.8 and the triangle stays;
        // 2.6 gives 2.1 to 3.1, which is past the reach of 2, and it goes.
        const float reach = std::fabs(n.x) * h.x + std::fabs(n.y) * h.y + std::fabs(n.z) * h.z;
        // Far more than the rounding of either side's products.
        const float slack = 1e-3f + 1e-5f * (std::fabs(w.x) + std::fabs(w.y) + std::fabs(w.z) + h.x + h.y + h.z);
        if (centre + reach + slack >= 0.0f && centre - reach - slack < kReach) {
            out[kept++] = triangles[i];
        }
    }
    return kept;
}
