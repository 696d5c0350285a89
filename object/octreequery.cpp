/*
 * Answers what lies near a place in the static octree by filling the neighbour list of a geometry.
 * A query walks the tree with a find record, which collects candidate leaves into an array on the
 * stack, and then passes their triangles through a finer test of its own. The walk reads no boxes
 * from the nodes: it halves each octant's box out of its parent's on the way down, starting from
 * the tree's own. The queries append from neighbourcount on and do not empty the list, so whoever
 * wants a fresh one clears it first.
 */
#include "object/octreequery.h"

#include <algorithm>
#include <cmath>
#include "exec/log.h"
#include "geodex/plane.h"
#include "object/dynamics.h"
#include "object/geom.h"
#include "vision/colltri.h"
#include "vision/object.h"
#include "vision/octree.h"

namespace {

// The state that all levels of one walk share. The array belongs to the caller, count is the next
// free place in it, and full makes the loops of the levels above stop too.
struct T_LEAF_WALK {
    const cOctreeFindInfo *info;
    T_OCTREE_LEAF **leaves;
    uint32_t count;
    bool full;
};

// Bit 0 of the octant picks the upper half in x, bit 1 in y and bit 2 in z; half is the child's
// full edge length. For a parent from (0, 0, 0) to (8, 8, 8), half is 4 and octant 5 runs from (4,
// 0, 4) to (8, 4, 8).
void OctantBox(const fvector &minimum, const fvector &half, uint32_t octant, fvector *low, fvector *high)
{
    *low = {octant & 1 ? minimum.x + half.x : minimum.x, octant & 2 ? minimum.y + half.y : minimum.y,
            octant & 4 ? minimum.z + half.z : minimum.z};
    *high = FVectorAdd(*low, half);
}

// Siblings are the only slots that share a leaf: one taken through an earlier accepted
// sibling slot is not taken again.
void WalkNode(const T_OCTREE_INNER *inner, const fvector &minimum, const fvector &maximum, T_LEAF_WALK &walk)
{
    const fvector half = FVectorScale(FVectorSub(maximum, minimum), 0.5f);
    bool accepted[8] = {};
    for (uint32_t o = 0; o < 8 && !walk.full; o++) {
        const T_OCTREE_NODE *child = inner->child[o];
        if (child == nullptr) {
            continue;
        }
        fvector low, high;
        OctantBox(minimum, half, o, &low, &high);
        if (!walk.info->Accepts(low, high)) {
            continue;
        }
        accepted[o] = true;
        if (child->kind != OCTREE_LEAF) {
            WalkNode(reinterpret_cast<const T_OCTREE_INNER *>(child), low, high, walk);
            continue;
        }
        bool seen = false;
        // A rejected slot does not count as seen: when slots 2 and 3 share a leaf and only 3 is
        // accepted, the leaf is still taken at 3.
        for (uint32_t s = 0; s < o && !seen; s++) {
            seen = accepted[s] && inner->child[s] == child;
        }
        if (seen) {
            continue;
        }
        // This check follows the one for duplicates, so 4000 different leaves still fit without a
        // message and the 4001st sets full.
        if (walk.count == OCTREE_FIND_LEAVES) {
            walk.full = true;
            const char *message = "CollectOctreeLeaves: More than 4000 octree leaves in one query; the rest are left out";
            AssertMessage("cGeomOctree", __LINE__, "FALSE", message);
            myprintf(0, "%s", message);
            return;
        }
        walk.leaves[walk.count++] = const_cast<T_OCTREE_LEAF *>(reinterpret_cast<const T_OCTREE_LEAF *>(child));
    }
}

bool InList(const cGeom *target, const void *triangle)
{
    for (uint32_t i = 0; i < target->neighbourcount; i++) {
        if (target->neighbours[i] == triangle) {
            return true;
        }
    }
    return false;
}

// The triangles of target's list, to tell in one look whether one is in it (a triangle of
// several leaves comes once per leaf). Open addressing at most half full; a list that could
// outgrow the table is searched as it stands.
class cListedSet {
public:
    cListedSet(const cGeom *target, T_OCTREE_LEAF *const *leaves, uint32_t count) : list(target)
    {
        // The bound counts a triangle once per leaf it is in, and the list's capacity caps it.
        // With 10 neighbours and 90 leaf triangles it is 100, and the table grows from 16 slots to
        // 256, the first power of two that holds twice as many. Above 4096 no table is built.
        uint64_t most = target->neighbourcount;
        for (uint32_t l = 0; l < count; l++) {
            most += leaves[l]->count;
        }
        most = std::min<uint64_t>(most, target->neighbourcapacity);
        if (most * 2 > kSlots) {
            return;
        }
        while (mask + 1 < most * 2) {
            mask = mask * 2 + 1;
        }
        std::fill(slots, slots + mask + 1, nullptr);
        for (uint32_t i = 0; i < target->neighbourcount; i++) {
            Add(target->neighbours[i]);
        }
        hashed = true;
    }
    bool Holds(const void *triangle) const
    {
        if (!hashed) {
            return InList(list, triangle);
        }
        // An empty slot ends the search, and there is one to be found because the table has at
        // least twice as many slots as entries.
        for (uint32_t at = Hash(triangle);; at = (at + 1) & mask) {
            if (slots[at] == triangle) {
                return true;
            }
            if (slots[at] == nullptr) {
                return false;
            }
        }
    }
    void Add(const void *triangle)
    {
        if (!hashed) {
            return;
        }
        uint32_t at = Hash(triangle);
        while (slots[at] != nullptr && slots[at] != triangle) {
            at = (at + 1) & mask;
        }
        slots[at] = triangle;
    }

private:
    static constexpr uint32_t kSlots = 8192;
    uint32_t Hash(const void *p) const
    {
        // Aligned addresses differ little in their lowest bits, so the index is taken from bit 40
        // of the product upwards. The mask keeps it inside the part of the table in use, whose
        // size must be a power of two.
        return uint32_t((uint64_t(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    }
    const cGeom *list;
    bool hashed = false;
    uint32_t mask = 15;
    const void *slots[kSlots];
};

// Each triangle of the leaves that the test keeps goes once into target's list, until it is full.
template <typename F>
void AddLeafTriangles(T_OCTREE_LEAF *const *leaves, uint32_t count, cGeom *target, F keep)
{
    // The set holds 8192 pointers and sits on the stack beside the query's 4000 leaf pointers,
    // about 97 KB together where a pointer takes 8 bytes.
    cListedSet listed(target, leaves, count);
    for (uint32_t l = 0; l < count; l++) {
        const T_OCTREE_LEAF *leaf = leaves[l];
        for (uint32_t i = 0; i < leaf->count; i++) {
            if (target->neighbourcount >= target->neighbourcapacity) {
                return;
            }
            T_COLLISION_TRIANGLE *t = LeafTriangles(leaf)[i];
            // The geometric test comes first, which spares the lookup for triangles it drops. List
            // and set are extended together, so the same triangle met again in a later leaf is
            // recognised.
            if (keep(t) && !listed.Holds(t)) {
                target->neighbours[target->neighbourcount++] = t;
                listed.Add(t);
            }
        }
    }
}

const T_OCTREE *TreeOf(const cGeomOctree *geometry)
{
    return geometry != nullptr ? geometry->octree : nullptr;
}

}  // namespace

// ---- point records ------------------------------------------------------------------------

void InitNearestHit(T_POINT_RECORD *point)
{
    point->local = point->surface = point->world = point->previous = {};
    point->separation = POINT_NO_HIT;
}

// ---- find records --------------------------------------------------------------------------

bool cSphereFindInfo::Accepts(const fvector &minimum, const fvector &maximum) const
{
    const float c[3] = {centre.x, centre.y, centre.z};
    const float low[3] = {minimum.x, minimum.y, minimum.z}, high[3] = {maximum.x, maximum.y, maximum.z};
    for (int a = 0; a < 3; a++) {
        // Strict comparisons let a touching box through: a centre at x = 5 with radius 2 still
        // reaches an octant that begins at 7.
        if (c[a] + radius < low[a] || c[a] - radius > high[a]) {
            return false;
        }
    }
    return true;
}

bool cCameraFindInfo::IsSphereInFrustum(const fvector &centre, float radius) const
{
    fvector c = centre;
    // Index 4, the near plane, is passed over. A sphere near a corner of the frustum can lie
    // outside it and yet behind no single plane, so a true result means that it may be inside.
    for (int p : {0, 1, 2, 3, 5}) {
        if (IsSphereBehindPlane(const_cast<float *>(planes[p]), &c, radius)) {
            return false;
        }
    }
    return true;
}

bool cCameraFindInfo::Accepts(const fvector &minimum, const fvector &maximum) const
{
    // The box is judged by the sphere around it, whose radius is half the diagonal: a box of 2 x 4
    // x 4 m has the half sizes (1, 2, 2) and gets the radius 3.
    fvector d = FVectorScale(FVectorSub(maximum, minimum), 0.5f);
    return IsSphereInFrustum(FVectorScale(FVectorAdd(minimum, maximum), 0.5f), FVectorNorm(&d));
}

// ---- the leaf walk ---------------------------------------------------------------------------

uint32_t CollectOctreeLeaves(const T_OCTREE *octree, const cOctreeFindInfo *info, T_OCTREE_LEAF **leaves)
{
    // A query on a null geometry arrives here with a null octree from TreeOf and finds nothing.
    if (octree == nullptr || octree->root == nullptr || info == nullptr) {
        return 0;
    }
    T_LEAF_WALK walk = {info, leaves, 0, false};
    WalkNode(octree->root, octree->minimum, octree->maximum, walk);
    return walk.count;
}

// ---- the octree geometry's queries ------------------------------------------------------------

void cGeomOctree::FindSphere(cGeomOctree *geometry, const fvector *centre, float radius, cGeom *target)
{
    if (target->neighbourcount >= target->neighbourcapacity) {
        return;
    }
    T_OCTREE_LEAF *leaves[OCTREE_FIND_LEAVES];
    const cSphereFindInfo find(*centre, radius);
    const uint32_t count = CollectOctreeLeaves(TreeOf(geometry), &find, leaves);
    AddLeafTriangles(leaves, count, target,
                     [&](const T_COLLISION_TRIANGLE *t) { return TriangleNearSphere(t, *centre, radius); });
}

void cGeomOctree::FindBox(cGeomOctree *geometry, const fvector *centre, const fvector *half, cGeom *target)
{
    if (target->neighbourcount >= target->neighbourcapacity) {
        return;
    }
    fvector h = *half;
    T_OCTREE_LEAF *leaves[OCTREE_FIND_LEAVES];
    // The walk uses the sphere around the box, so half sizes of (3, 4, 0) search with radius 5;
    // the box test below then sorts the triangles.
    const cSphereFindInfo find(*centre, FVectorNorm(&h));
    const uint32_t count = CollectOctreeLeaves(TreeOf(geometry), &find, leaves);
    fvector sweep{};
    if (target->owner != nullptr && target->owner->body != nullptr) {
        // The time is that of all the sub-steps plus a tenth. The velocity is turned round because
        // the box test moves its second box, here the triangle's, against the first. With 4
        // sub-steps of 0.005 s and 10 m/s along x, t is 0.022 s and the triangle's box moves by
        // -0.22 m.
        const float t = float(_Dynamics->substeps) * _Dynamics->substeptime * 1.1f;
        sweep = FVectorScale(target->owner->body->velocity, -t);
    }
    AddLeafTriangles(leaves, count, target, [&](const T_COLLISION_TRIANGLE *t) {
        return !SweptBoxesApart(*centre, *half, t->boxcentre, t->boxhalf, sweep) &&
               SweptBoxSlabTest(*centre, *half, t->boxcentre, t->boxhalf, sweep);
    });
}

void cGeomOctree::FindInFrustum(cGeomOctree *geometry, const cCameraFindInfo *info, cGeom *target)
{
    if (target->neighbourcount >= target->neighbourcapacity) {
        return;
    }
    T_OCTREE_LEAF *leaves[OCTREE_FIND_LEAVES];
    const uint32_t count = CollectOctreeLeaves(TreeOf(geometry), info, leaves);
    AddLeafTriangles(leaves, count, target, [&](const T_COLLISION_TRIANGLE *t) {
        // A triangle without an object has no flags to ask and goes straight on to the sphere
        // test.
        return (t->object == nullptr || !(t->object->flags & OBJF_NO_SHADOW_BOX)) &&
               info->IsSphereInFrustum(t->centroid, t->radius);
    });
}
