#include "object/octreequery.h"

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
        const float d = FVectorDot(n, FVectorSub(v0, p));
        if (!(d >= 0.0f && d < kReach)) {
            continue;
        }
        const float dq = FVectorDot(n, FVectorSub(v0, q));
        // From above: where the path crossed the plane; dq < 0 <= d keeps the fraction in (0, 1].
        const fvector candidate = dq >= 0.0f ? FVectorAdd(p, FVectorScale(n, d))
                                             : FVectorAdd(q, FVectorScale(FVectorSub(p, q), dq / (dq - d)));
        const fvector e1 = FVectorSub(*GetCollisionCorner(t, 1), *GetCollisionCorner(t, 0));
        const fvector e2 = FVectorSub(*GetCollisionCorner(t, 2), *GetCollisionCorner(t, 0));
        const fvector w = FVectorSub(candidate, v0);
        const float we1 = FVectorDot(w, e1), we2 = FVectorDot(w, e2);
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
            SetFMatRow(frame, 3, p);
        }
        return t;
    }
    point->separation = POINT_NO_HIT;
    point->hit = 0;
    return nullptr;
}
