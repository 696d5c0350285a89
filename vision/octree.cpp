// The scene's triangle octree: building by octant overlap, sharing sibling leaves,
// freeing, and the leaf and sphere queries.
#include "vision/octree.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include "exec/log.h"
#include "exec/memory.h"
#include "vision/colltri.h"
#include "vision/object.h"
#include "vision/scene.h"

// A replaceable hook: CollectLeaves calls it when a query meets more leaves than its list holds.
// Allocation failures go straight to the log instead.
int (*_OctreeAssert)(const char *file, int line, const char *condition, const char *message) = AssertMessage;

namespace {

constexpr fvector kUnitAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

float Axis(const fvector &v, uint32_t a)
{
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

// Octant o's box inside [minimum, maximum]: the lower or upper half on each axis.
void OctantBox(const fvector &minimum, const fvector &half, uint32_t o, fvector *low, fvector *high)
{
    *low = {minimum.x + ((o & 1) ? half.x : 0.0f), minimum.y + ((o & 2) ? half.y : 0.0f),
            minimum.z + ((o & 4) ? half.z : 0.0f)};
    *high = FVectorAdd(*low, half);
}

// Separated on this axis when the projections lie apart by more than the box's radius.
bool Separates(const fvector &axis, const fvector v[3], const fvector axes[3], const fvector &h)
{
    // The corners are relative to the box centre, so the box projects onto [-r, r]. Both
    // comparisons are strict, so touching counts as overlap. A zero axis, from parallel edges or a
    // degenerate triangle, gives zeros throughout and separates nothing, so callers need not
    // filter such axes.
    const float p0 = FVectorDot(axis, v[0]), p1 = FVectorDot(axis, v[1]), p2 = FVectorDot(axis, v[2]);
    const float r = h.x * std::fabs(FVectorDot(axis, axes[0])) + h.y * std::fabs(FVectorDot(axis, axes[1])) +
                    h.z * std::fabs(FVectorDot(axis, axes[2]));
    return std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r;
}

// The box's own axes (the first three tests of the separating-axis test).
bool BoxAxesSeparate(const fvector v[3], const fvector axes[3], const fvector &h)
{
    for (uint32_t a = 0; a < 3; a++) {
        if (Separates(axes[a], v, axes, h)) {
            return true;
        }
    }
    return false;
}

// The triangle's normal and the nine edge-axis products (the other ten tests).
bool OtherAxesSeparate(const fvector v[3], const fvector axes[3], const fvector &h)
{
    const fvector e[3] = {FVectorSub(v[1], v[0]), FVectorSub(v[2], v[1]), FVectorSub(v[0], v[2])};
    if (Separates(FVectorCrossed(e[0], e[1]), v, axes, h)) {
        return true;
    }
    for (uint32_t i = 0; i < 3; i++) {
        for (uint32_t a = 0; a < 3; a++) {
            if (Separates(FVectorCrossed(e[i], axes[a]), v, axes, h)) {
                return true;
            }
        }
    }
    return false;
}

// The corners relative to the box centre.
bool CornersOverlapBox(const fvector corner[3], const fvector &centre, const fvector axes[3], const fvector &h)
{
    const fvector v[3] = {FVectorSub(corner[0], centre), FVectorSub(corner[1], centre), FVectorSub(corner[2], centre)};
    // The three cheap tests come first; the ten cross-product tests run only if those find no gap.
    return !BoxAxesSeparate(v, axes, h) && !OtherAxesSeparate(v, axes, h);
}

// Under the magnitude every coordinate of a corner and a box has, the differences and
// products of the separating-axis test stay finite.
constexpr float kFinite = 1e9f;

// NaN fails the comparisons and so counts as not finite. Below 1e9, differences stay under 2e9,
// cross products under about 8e18 and their dot products under about 5e28, far from the float
// limit near 3.4e38.
bool Finite(const fvector &p)
{
    return std::fabs(p.x) < kFinite && std::fabs(p.y) < kFinite && std::fabs(p.z) < kFinite;
}

// Strict, so a box with a zero half size has nothing inside it and the full test decides.
bool InsideBy(const fvector &p, const fvector &h, float share)
{
    return std::fabs(p.x) < h.x * share && std::fabs(p.y) < h.y * share && std::fabs(p.z) < h.z * share;
}

// The answer of CornersOverlapAxisBox for finite corners and box, reached sooner. On a unit
// axis a corner's projection is its coordinate and the box's radius its half size, exactly,
// so the first three tests compare coordinates, and each depends on one half of the parent
// only: six comparisons serve the eight octants. The ten costly tests are skipped where a
// corner or the centroid lies well inside the octant: a point of the triangle that far in
// keeps every projection short of the box's radius by far more than rounding.
struct t_Octants {
    fvector centre[8];
    fvector half[8];
};

bool Outside(float a, float b, float c, float centre, float half)
{
    return std::min({a - centre, b - centre, c - centre}) > half || std::max({a - centre, b - centre, c - centre}) < -half;
}

// Bit o of the result stands for octant o, whose own bits 0, 1 and 2 mean the upper half on x, y
// and z. The corners and box must have passed Finite.
uint32_t OverlappedOctants(const fvector corner[3], const t_Octants &box)
{
    constexpr float kInside = 0.999f;
    uint32_t touched[3] = {};   // per axis: bit 0 the lower half, bit 1 the upper
    for (uint32_t upper = 0; upper < 2; upper++) {
        // Octants 0 and 1 differ only in x, 0 and 2 only in y, 0 and 4 only in z, so these pairs
        // supply both halves of each axis.
        const fvector &cx = box.centre[upper], &cy = box.centre[upper * 2], &cz = box.centre[upper * 4];
        const fvector &hx = box.half[upper], &hy = box.half[upper * 2], &hz = box.half[upper * 4];
        touched[0] |= Outside(corner[0].x, corner[1].x, corner[2].x, cx.x, hx.x) ? 0 : 1u << upper;
        touched[1] |= Outside(corner[0].y, corner[1].y, corner[2].y, cy.y, hy.y) ? 0 : 1u << upper;
        touched[2] |= Outside(corner[0].z, corner[1].z, corner[2].z, cz.z, hz.z) ? 0 : 1u << upper;
    }
    uint32_t found = 0;
    for (uint32_t o = 0; o < 8; o++) {
        // An octant stays a candidate only if its half is touched on all three axes. With touched
        // = {3, 1, 2}, that is either half of x, lower y and upper z, leaving octants 4 and 5.
        if (!(touched[0] >> (o & 1) & 1) || !(touched[1] >> (o >> 1 & 1) & 1) || !(touched[2] >> (o >> 2) & 1)) {
            continue;
        }
        const fvector &centre = box.centre[o], &h = box.half[o];
        const fvector v[3] = {FVectorSub(corner[0], centre), FVectorSub(corner[1], centre),
                              FVectorSub(corner[2], centre)};
        const fvector centroid = FVectorScale(FVectorAdd(FVectorAdd(v[0], v[1]), v[2]), 1.0f / 3.0f);
        // The centroid catches triangles whose corners lie outside the octant while their middle
        // is in it. The costly axes stand last, so they are worked out only when the four point
        // tests fail.
        if (InsideBy(v[0], h, kInside) || InsideBy(v[1], h, kInside) || InsideBy(v[2], h, kInside) ||
            InsideBy(centroid, h, kInside) || !OtherAxesSeparate(v, kUnitAxes, h)) {
            found |= 1u << o;
        }
    }
    return found;
}

void GetCorners(const T_COLLISION_TRIANGLE *triangle, fvector corner[3])
{
    for (uint32_t k = 0; k < 3; k++) {
        corner[k] = *GetCollisionCorner(triangle, k);
    }
}

bool CornersOverlapAxisBox(const fvector corner[3], const fvector &low, const fvector &high)
{
    // The centre and half size are computed as BuildOctreeNode computes them for t_Octants, so its
    // quick and general paths test the same numbers.
    const fvector centre = FVectorScale(FVectorAdd(low, high), 0.5f);
    return CornersOverlapBox(corner, centre, kUnitAxes, FVectorSub(high, centre));
}

void CountTable(t_object *object, t_vt *table, void *data)
{
    *static_cast<uint32_t *>(data) += table->facecount;
}

// data points to the caller's write cursor, which moves on from table to table. The array has
// exactly the size CountTable added up, so both passes must visit the same tables with the same
// face counts.
void ListTable(t_object *object, t_vt *table, void *data)
{
    T_COLLISION_TRIANGLE **&at = *static_cast<T_COLLISION_TRIANGLE ***>(data);
    for (uint32_t i = 0; i < table->facecount; i++) {
        *at++ = GetCollisionTriangle(table, i);
    }
}

// The callers set the node's kind. They also rely on the child pointers starting out null, because
// BuildOctreeNode writes only the octants that received triangles.
T_OCTREE_INNER *NewInner()
{
    auto *inner = static_cast<T_OCTREE_INNER *>(AllocMemC(sizeof(T_OCTREE_INNER)));
    if (inner == nullptr) {
        myprintf(0, "BuildOctreeNode: Could not allocate an octree node");
    }
    return inner;
}

}  // namespace

// ---- building --------------------------------------------------------------------------

T_OCTREE_LEAF *NewOctreeLeaf(uint32_t count)
{
    // The size is worked out in 64 bits because 32 could wrap: 0x20000000 pointers of 8 bytes come
    // to exactly 2^32. The node and its pointer array share one block, and the caller has to fill
    // the array.
    const uint64_t bytes = sizeof(T_OCTREE_LEAF) + uint64_t(count) * sizeof(T_COLLISION_TRIANGLE *);
    auto *leaf = bytes <= 0xFFFFFFF0u ? static_cast<T_OCTREE_LEAF *>(AllocMem(uint32_t(bytes))) : nullptr;
    if (leaf == nullptr) {
        myprintf(0, "NewOctreeLeaf: Could not allocate a leaf of %u triangles", count);
        return nullptr;
    }
    leaf->node.kind = OCTREE_LEAF;
    leaf->count = count;
    return leaf;
}

// Frees the list only; the triangles it points to belong to the collision tables.
void FreeOctreeLeaf(T_OCTREE_LEAF *leaf)
{
    FreeMemSafe(leaf);
}

bool TriangleOverlapsOrientedBox(const T_COLLISION_TRIANGLE *triangle, const fvector *centre, const fvector axes[3],
                                 const fvector *halfextents)
{
    fvector corner[3];
    GetCorners(triangle, corner);
    return CornersOverlapBox(corner, *centre, axes, *halfextents);
}

bool TriangleOverlapsBox(const T_COLLISION_TRIANGLE *triangle, const fvector *minimum, const fvector *maximum)
{
    fvector corner[3];
    GetCorners(triangle, corner);
    return CornersOverlapAxisBox(corner, *minimum, *maximum);
}

// A leaf without triangles leaves the box inverted, minimum above maximum, so callers should pass
// one that has some.
void LeafBounds(const T_OCTREE_LEAF *leaf, fvector *minimum, fvector *maximum)
{
    *minimum = {1e10f, 1e10f, 1e10f};
    *maximum = {-1e10f, -1e10f, -1e10f};
    for (uint32_t i = 0; i < leaf->count; i++) {
        for (uint32_t k = 0; k < 3; k++) {
            const fvector &p = *GetCollisionCorner(LeafTriangles(leaf)[i], k);
            *minimum = {std::min(minimum->x, p.x), std::min(minimum->y, p.y), std::min(minimum->z, p.z)};
            *maximum = {std::max(maximum->x, p.x), std::max(maximum->y, p.y), std::max(maximum->z, p.z)};
        }
    }
}

fvector OctreeLeafHalf(const fvector &minimum, const fvector &maximum, uint32_t depth)
{
    // The root's side halves once per level, and the 0.5 turns a side into a half size. A root 16
    // wide with depth 3 has smallest leaves 2 wide, so the result is 1.
    const float scale = 0.5f / std::ldexp(1.0f, int(std::min(depth, 64u)));
    return FVectorScale(FVectorSub(maximum, minimum), scale);
}

// Takes ownership of leaf and frees it on success and on failure alike, so the caller must not
// touch it afterwards. A triangle goes to each octant it overlaps, so the parts together may hold
// more entries than leaf did.
T_OCTREE_INNER *BuildOctreeNode(T_OCTREE_LEAF *leaf, const fvector *minimum, const fvector *maximum,
                                uint32_t leafLimit, uint32_t level)
{
    T_OCTREE_INNER *inner = NewInner();
    if (inner == nullptr) {
        FreeOctreeLeaf(leaf);
        return nullptr;
    }
    inner->node.kind = OCTREE_INNER;
    const fvector half = FVectorScale(FVectorSub(*maximum, *minimum), 0.5f);
    fvector low[8], high[8];
    for (uint32_t o = 0; o < 8; o++) {
        OctantBox(*minimum, half, o, &low[o], &high[o]);
    }
    // Each triangle's corners are read once for all eight octants.
    std::vector<uint8_t> octants(leaf->count);
    // Counted before anything is copied, so that each part can be allocated at its exact size.
    uint32_t counts[8] = {};
    t_Octants box;
    for (uint32_t o = 0; o < 8; o++) {
        box.centre[o] = FVectorScale(FVectorAdd(low[o], high[o]), 0.5f);
        box.half[o] = FVectorSub(high[o], box.centre[o]);
    }
    // OverlappedOctants matches the general test only for finite numbers; a box or corner beyond
    // the limit takes the slower path, octant by octant.
    const bool finiteBox = Finite(*minimum) && Finite(*maximum);
    for (uint32_t i = 0; i < leaf->count; i++) {
        fvector corner[3];
        GetCorners(LeafTriangles(leaf)[i], corner);
        uint32_t found = 0;
        if (finiteBox && Finite(corner[0]) && Finite(corner[1]) && Finite(corner[2])) {
            found = OverlappedOctants(corner, box);
        } else {
            for (uint32_t o = 0; o < 8; o++) {
                found |= CornersOverlapAxisBox(corner, low[o], high[o]) ? 1u << o : 0;
            }
        }
        octants[i] = uint8_t(found);
        for (uint32_t o = 0; o < 8; o++) {
            counts[o] += found >> o & 1;
        }
    }
    for (uint32_t o = 0; o < 8; o++) {
        T_OCTREE_LEAF *part = counts[o] != 0 ? NewOctreeLeaf(counts[o]) : nullptr;
        // Either the octant is empty or its allocation failed and was logged. The child stays
        // null, which the queries read as nothing there.
        if (part == nullptr) {
            continue;
        }
        uint32_t n = 0;
        for (uint32_t i = 0; i < leaf->count; i++) {
            if (octants[i] & (1u << o)) {
                LeafTriangles(part)[n++] = LeafTriangles(leaf)[i];
            }
        }
        // The depth limit is what ends the recursion when many triangles meet in one point: the
        // octant around that point holds them all at any size, so leafLimit alone would not be
        // reached.
        if (part->count > leafLimit && level < OCTREE_MAX_DEPTH) {
            T_OCTREE_INNER *below = BuildOctreeNode(part, &low[o], &high[o], leafLimit, level + 1);
            inner->child[o] = below != nullptr ? &below->node : nullptr;
        } else {
            inner->child[o] = &part->node;
        }
    }
    FreeOctreeLeaf(leaf);
    return inner;
}

// The break counts an entry of a once at most, so a result equal to a->count means that b holds
// all of a. The time grows with the product of both counts.
uint32_t CountLeafTrianglesIn(const T_OCTREE_LEAF *a, const T_OCTREE_LEAF *b)
{
    uint32_t found = 0;
    for (uint32_t i = 0; i < a->count; i++) {
        const T_COLLISION_TRIANGLE *t = LeafTriangles(a)[i];
        for (uint32_t j = 0; j < b->count; j++) {
            if (LeafTriangles(b)[j] == t) {
                found++;
                break;
            }
        }
    }
    return found;
}

// Where a leaf's triangles all occur in a sibling leaf, its slot takes over the sibling and the
// smaller leaf is freed. A query may then see extra triangles but misses none. Run it once on a
// freshly built tree: it expects each slot to own its leaf, and would free one still in use if two
// slots already shared it.
void ShareOctreeLeaves(T_OCTREE_INNER *node)
{
    auto leafAt = [node](uint32_t i) {
        T_OCTREE_NODE *c = node->child[i];
        return c != nullptr && c->kind == OCTREE_LEAF ? reinterpret_cast<T_OCTREE_LEAF *>(c) : nullptr;
    };
    uint32_t representative[8];
    for (uint32_t i = 0; i < 8; i++) {
        representative[i] = i;
    }
    for (uint32_t i = 0; i < 8; i++) {
        for (uint32_t j = i + 1; j < 8; j++) {
            T_OCTREE_LEAF *a = leafAt(i), *b = leafAt(j);
            if (a == nullptr || b == nullptr) {
                continue;
            }
            // Equal leaves satisfy this first test, so the earlier slot gives way to the later
            // one.
            if (CountLeafTrianglesIn(a, b) == a->count) {
                representative[i] = j;
            } else if (CountLeafTrianglesIn(b, a) == b->count) {
                representative[j] = i;
            }
        }
    }
    // Each step leads to a strictly larger leaf or, among equal ones, a later slot: no cycle.
    uint32_t root[8];
    // Links can form chains. With leaves 0 {A}, 1 {A, B, C} and 2 {A, B}, slot 0 ends up linked to
    // 2 and slot 2 to 1, so the walk gives all three the root 1.
    for (uint32_t i = 0; i < 8; i++) {
        uint32_t r = i;
        for (uint32_t steps = 0; representative[r] != r && steps < 8; steps++) {
            r = representative[r];
        }
        root[i] = r;
    }
    // Freeing comes before relinking: leafAt reads the slot, which must still hold its own leaf
    // and not the shared one.
    for (uint32_t i = 0; i < 8; i++) {
        if (root[i] != i) {
            FreeOctreeLeaf(leafAt(i));
        }
    }
    for (uint32_t i = 0; i < 8; i++) {
        if (root[i] != i) {
            node->child[i] = node->child[root[i]];
        }
    }
    for (uint32_t i = 0; i < 8; i++) {
        if (node->child[i] != nullptr && node->child[i]->kind == OCTREE_INNER) {
            ShareOctreeLeaves(reinterpret_cast<T_OCTREE_INNER *>(node->child[i]));
        }
    }
}

bool BuildSceneOctree(t_scene *scene, uint32_t reserved1, uint32_t leafLimit, uint32_t reserved2)
{
    if (scene->octree != nullptr) {
        myprintf(0, "BuildSceneOctree: %s has an octree already", scene->resource.resource.node.name);
        return false;
    }
    ReportNestedCollisionObjects(scene);
    // The list ends in a tail node whose succ is null; it is no object, so the loop stops before
    // casting it.
    for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        t_object *object = reinterpret_cast<t_object *>(n);
        // Detail level 0 is chosen before the tables are counted and listed, so both passes see
        // the same geometry.
        if (IsCollisionObject(object) && (object->flags & OBJF_LOD) && object->lod != nullptr) {
            SetLOD(object, 0);
        }
    }
    uint32_t count = 0;
    ForEachCollisionTable(scene, CountTable, &count);
    auto *octree = static_cast<T_OCTREE *>(AllocMemC(sizeof(T_OCTREE)));
    T_OCTREE_LEAF *all = count != 0 && octree != nullptr ? NewOctreeLeaf(count) : nullptr;
    // Past this check a null list can only mean that there are no triangles, which the next branch
    // relies on.
    if (octree == nullptr || (count != 0 && all == nullptr)) {
        myprintf(0, "BuildSceneOctree: Could not allocate the octree of %u triangles", count);
        FreeMemSafe(octree);
        return false;
    }
    if (all == nullptr) {
        // No collision triangle: an empty root, so that every query finds nothing.
        octree->root = NewInner();
    } else {
        T_COLLISION_TRIANGLE **at = LeafTriangles(all);
        ForEachCollisionTable(scene, ListTable, &at);
        fvector low, high;
        LeafBounds(all, &low, &high);
        const fvector centre = FVectorScale(FVectorAdd(low, high), 0.5f);
        // The largest half extent is used on all axes, which makes the root a cube and its octants
        // cubes too. Bounds of 10 by 4 by 2 give side = 5, a cube 10 wide around the same centre.
        const float side = std::max({high.x - centre.x, high.y - centre.y, high.z - centre.z});
        octree->minimum = {centre.x - side, centre.y - side, centre.z - side};
        octree->maximum = {centre.x + side, centre.y + side, centre.z + side};
        octree->root = BuildOctreeNode(all, &octree->minimum, &octree->maximum, leafLimit, 1);
    }
    // The triangle list needs no freeing here, since BuildOctreeNode has already done so.
    if (octree->root == nullptr) {
        FreeMem(octree, sizeof(T_OCTREE));
        return false;
    }
    octree->root->node.kind = OCTREE_INNER;
    ShareOctreeLeaves(octree->root);
    octree->depth = GetOctreeDepth(&octree->root->node);
    octree->leafhalf = OctreeLeafHalf(octree->minimum, octree->maximum, octree->depth);
    // Attached only when complete, so after a failure the scene still has no octree and the build
    // can be tried again.
    scene->octree = octree;
    return true;
}

// ---- freeing ---------------------------------------------------------------------------

void FreeOctreeNode(T_OCTREE_NODE *node)
{
    if (node == nullptr) {
        return;
    }
    if (node->kind != OCTREE_INNER) {
        FreeOctreeLeaf(reinterpret_cast<T_OCTREE_LEAF *>(node));
        return;
    }
    T_OCTREE_INNER *inner = reinterpret_cast<T_OCTREE_INNER *>(node);
    for (uint32_t i = 0; i < 8; i++) {
        T_OCTREE_NODE *child = inner->child[i];
        if (child == nullptr) {
            continue;
        }
        FreeOctreeNode(child);
        // Siblings may share a leaf. Clearing the later slots that hold the same pointer keeps it
        // from being freed twice; looking within this node is enough, because leaves are shared
        // only among its eight slots.
        for (uint32_t j = i + 1; j < 8; j++) {
            if (inner->child[j] == child) {
                inner->child[j] = nullptr;
            }
        }
        inner->child[i] = nullptr;
    }
    FreeMem(inner, sizeof(T_OCTREE_INNER));
}

void FreeOctree(T_OCTREE *octree)
{
    if (octree != nullptr) {
        FreeOctreeNode(octree->root != nullptr ? &octree->root->node : nullptr);
        FreeMem(octree, sizeof(T_OCTREE));
    }
}

void FreeSceneOctree(t_scene *scene)
{
    if (scene->octree != nullptr) {
        FreeOctree(scene->octree);
        scene->octree = nullptr;
    }
}

// ---- queries ---------------------------------------------------------------------------

uint32_t GetOctreeDepth(const T_OCTREE_NODE *node)
{
    // Leaves add nothing: a root with only leaves below it has depth 1, the number of halvings
    // that OctreeLeafHalf expects.
    if (node == nullptr || node->kind != OCTREE_INNER) {
        return 0;
    }
    const T_OCTREE_INNER *inner = reinterpret_cast<const T_OCTREE_INNER *>(node);
    uint32_t deepest = 0;
    for (const T_OCTREE_NODE *child : inner->child) {
        if (child != nullptr) {
            deepest = std::max(deepest, GetOctreeDepth(child));
        }
    }
    return 1 + deepest;
}

// The point is not checked against the root box; one outside it is led to an octant at the border,
// so a leaf returned does not prove that the point is inside. Null means no octree or an empty
// octant.
T_OCTREE_LEAF *FindOctreeLeaf(t_scene *scene, const fvector *point)
{
    const T_OCTREE *octree = scene != nullptr ? scene->octree : nullptr;
    if (octree == nullptr) {
        return nullptr;
    }
    fvector low = octree->minimum, high = octree->maximum;
    const T_OCTREE_NODE *node = octree->root != nullptr ? &octree->root->node : nullptr;
    while (node != nullptr && node->kind == OCTREE_INNER) {
        // A point on the dividing plane goes to the upper octant. In a box from 0 to 8, x = 5
        // first takes the upper half, 4 to 8, then the lower half of that, 4 to 6.
        const fvector centre = FVectorScale(FVectorAdd(low, high), 0.5f);
        const uint32_t o = (point->x >= centre.x ? 1u : 0u) | (point->y >= centre.y ? 2u : 0u) |
                           (point->z >= centre.z ? 4u : 0u);
        (o & 1 ? low.x : high.x) = centre.x;
        (o & 2 ? low.y : high.y) = centre.y;
        (o & 4 ? low.z : high.z) = centre.z;
        node = reinterpret_cast<const T_OCTREE_INNER *>(node)->child[o];
    }
    return const_cast<T_OCTREE_LEAF *>(reinterpret_cast<const T_OCTREE_LEAF *>(node));
}

namespace {

// The state of one query, shared by the whole recursion. Once full is set, the loops at all levels
// stop.
struct T_LEAF_WALK {
    fvector low, high;               // m, the sphere's box
    T_OCTREE_LEAF *leaves[OCTREE_QUERY_LEAVES];
    uint32_t count;
    bool full;
};

bool BoxesMeet(const fvector &low, const fvector &high, const T_LEAF_WALK &walk)
{
    for (uint32_t a = 0; a < 3; a++) {
        // Strict comparisons, so boxes that only touch still meet.
        if (Axis(low, a) > Axis(walk.high, a) || Axis(high, a) < Axis(walk.low, a)) {
            return false;
        }
    }
    return true;
}

// Shared leaves are siblings: a leaf need only be looked for among those this node added.
void CollectLeaves(const T_OCTREE_INNER *inner, const fvector &minimum, const fvector &maximum, T_LEAF_WALK &walk)
{
    const uint32_t first = walk.count;
    const fvector half = FVectorScale(FVectorSub(maximum, minimum), 0.5f);
    for (uint32_t o = 0; o < 8 && !walk.full; o++) {
        T_OCTREE_NODE *child = inner->child[o];
        fvector low, high;
        OctantBox(minimum, half, o, &low, &high);
        if (child == nullptr || !BoxesMeet(low, high, walk)) {
            continue;
        }
        if (child->kind == OCTREE_INNER) {
            CollectLeaves(reinterpret_cast<const T_OCTREE_INNER *>(child), low, high, walk);
            continue;
        }
        T_OCTREE_LEAF *leaf = reinterpret_cast<T_OCTREE_LEAF *>(child);
        // Looked up before the capacity check, so a repeated leaf does not raise the overflow
        // report when the list is exactly full.
        if (std::find(walk.leaves + first, walk.leaves + walk.count, leaf) != walk.leaves + walk.count) {
            continue;
        }
        // The leaves gathered so far are kept and still searched, so the query then answers from
        // part of the tree.
        if (walk.count == OCTREE_QUERY_LEAVES) {
            walk.full = true;
            _OctreeAssert("Octree", 551, "count < OCTREE_QUERY_LEAVES", "ool");
            myprintf(0, "ool");
            return;
        }
        walk.leaves[walk.count++] = leaf;
    }
}

}  // namespace

// A quick filter, not an exact test: the sphere must reach the triangle's plane and its bounding
// sphere. With both radii in the plane, 3 for the triangle and 2 for the sphere, a centroid 4 away
// passes (25 >= 16) and one 6 away fails (25 < 36). The first condition needs a unit normal.
bool TriangleNearSphere(const T_COLLISION_TRIANGLE *triangle, const fvector &centre, float radius)
{
    const fvector d = FVectorSub(triangle->centroid, centre);
    const float plane = FVectorDot(triangle->normal, d);
    const float reach = triangle->radius + radius;
    return plane * plane <= radius * radius && reach * reach >= FVectorDot(d, d);
}

uint32_t FindOctreeTrianglesInSphere(t_scene *scene, const fvector *centre, float radius, T_COLLISION_TRIANGLE **out,
                                     uint32_t capacity)
{
    const T_OCTREE *octree = scene != nullptr ? scene->octree : nullptr;
    // Zero capacity must be refused here, because the loop below writes first and compares
    // afterwards.
    if (octree == nullptr || octree->root == nullptr || capacity == 0) {
        return 0;
    }
    T_LEAF_WALK walk;
    walk.low = {centre->x - radius, centre->y - radius, centre->z - radius};
    walk.high = {centre->x + radius, centre->y + radius, centre->z + radius};
    walk.count = 0;
    walk.full = false;
    CollectLeaves(octree->root, octree->minimum, octree->maximum, walk);
    uint32_t written = 0;
    // Leaves are distinct, but a triangle that spans several of them is written once for each, and
    // each copy uses up capacity.
    for (uint32_t l = 0; l < walk.count; l++) {
        const T_OCTREE_LEAF *leaf = walk.leaves[l];
        for (uint32_t i = 0; i < leaf->count; i++) {
            T_COLLISION_TRIANGLE *t = LeafTriangles(leaf)[i];
            if (TriangleNearSphere(t, *centre, radius)) {
                out[written++] = t;
                // Stops at once when out is full, so a result equal to capacity may be incomplete.
                if (written == capacity) {
                    return written;
                }
            }
        }
    }
    return written;
}
