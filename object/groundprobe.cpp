#include "object/octreequery.h"

#include <algorithm>
#include <cmath>
#include "object/dynamics.h"
#include "vision/colltri.h"
#include "vision/octree.h"
#include "vision/scene.h"

namespace {

// The smallest step the descent takes: the deepest leaf the builder makes. A stored tree
// that claims thinner leaves cannot make the walk longer than the builder's would be.
constexpr float kFinestLeaves = float(1u << OCTREE_MAX_DEPTH);

bool InsideBox(const T_OCTREE *octree, const fvector &p)
{
    const fvector &a = octree->minimum, &b = octree->maximum;
    return p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y && p.z >= a.z && p.z <= b.z;
}

// The first triangle of the probe's leaf whose projection on the horizontal plane holds
// the probe's x and y; its height there.
T_COLLISION_TRIANGLE *FindTriangleUnder(t_scene *scene, const fvector &probe, float *height)
{
    const T_OCTREE_LEAF *leaf = FindOctreeLeaf(scene, &probe);
    for (uint32_t i = 0; leaf != nullptr && i < leaf->count; i++) {
        T_COLLISION_TRIANGLE *t = LeafTriangles(leaf)[i];
        const fvector v0 = *GetCollisionCorner(t, 0);
        const fvector e1 = FVectorSub(*GetCollisionCorner(t, 1), v0), e2 = FVectorSub(*GetCollisionCorner(t, 2), v0);
        const float det = e1.x * e2.y - e1.y * e2.x;
        if (det == 0.0f) {
            continue;   // an upright face has no area seen from above
        }
        const float wx = probe.x - v0.x, wy = probe.y - v0.y;
        const float u = (wx * e2.y - wy * e2.x) / det;
        const float v = (e1.x * wy - e1.y * wx) / det;
        if (u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f - u) {
            *height = v0.z + u * e1.z + v * e2.z;
            return t;
        }
    }
    return nullptr;
}

void GroundFrame(const T_COLLISION_TRIANGLE *t, const fvector &at, FMATRIX *frame)
{
    const fvector v0 = *GetCollisionCorner(t, 0);
    fvector x = FVectorSub(*GetCollisionCorner(t, 1), v0), z;
    const fvector e2 = FVectorSub(*GetCollisionCorner(t, 2), v0);
    FVectorNormal(&x, &x);
    z = FVectorCrossed(x, e2);
    FVectorNormal(&z, &z);
    FMatMakeIdentity(frame);
    SetFMatRow(frame, 0, x);
    SetFMatRow(frame, 1, FVectorCrossed(z, x));
    SetFMatRow(frame, 2, z);
    SetFMatRow(frame, 3, at);
}

}  // namespace

T_COLLISION_TRIANGLE *ProbeGroundTriangle(T_POINT_RECORD *point, t_scene *scene, FMATRIX *frame, T_GROUND_INFO *info)
{
    point->separation = 0.0f;
    const T_OCTREE *octree = scene != nullptr ? scene->octree : nullptr;
    if (octree == nullptr) {
        return nullptr;
    }
    const fvector start = point->world;
    const float floor = (octree->maximum.z - octree->minimum.z) / kFinestLeaves;
    const float leaf = 2.0f * octree->leafhalf.z;
    // Without a positive leaf size the start height is the only one tried.
    const float step = std::isfinite(leaf) && leaf > 0.0f ? std::max(leaf, floor) : 0.0f;
    const double depth = step > 0.0f ? (double(start.z) - double(octree->minimum.z)) / double(step) : 0.0;
    const uint32_t lowerings = depth > 0.0 ? uint32_t(std::min(depth, double(kFinestLeaves))) + 1 : 0;
    // The design tries the start height again between the lowered ones; that cannot find
    // what the first try did not, so each height is tried once.
    fvector probe = start;
    for (uint32_t k = 0;; k++) {
        probe.z = k == 0 ? start.z : start.z - float(k) * step;
        float height;
        T_COLLISION_TRIANGLE *t = FindTriangleUnder(scene, probe, &height);
        if (t != nullptr) {
            if (frame != nullptr) {
                GroundFrame(t, start, frame);
            }
            if (info != nullptr) {
                info->probe = probe;
                info->ground = {height, height, height};
            }
            point->separation = FVectorDot(t->normal, FVectorSub(start, *GetCollisionCorner(t, 0)));
            return t;
        }
        if (!InsideBox(octree, probe) || k >= lowerings) {
            break;
        }
    }
    point->separation = start.z - octree->minimum.z;
    if (info != nullptr) {
        info->probe = probe;
        const float low = octree->minimum.z;
        info->ground = {low, low, low};
    }
    return nullptr;
}

bool ProbeWorldGround(cDynWorld *world, const fvector *point, fvector *hit)
{
    if (world == nullptr || world->scene == nullptr || point == nullptr) {
        return false;
    }
    T_POINT_RECORD record = {};
    record.world = record.previous = *point;
    T_GROUND_INFO info;
    if (ProbeGroundTriangle(&record, world->scene, nullptr, &info) == nullptr) {
        return false;
    }
    *hit = {point->x, point->y, info.ground.z};
    return true;
}
