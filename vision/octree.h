// The scene's triangle octree: an index of the collision triangles of the scene's
// collision objects (colltri.h) over a cube, kept on the scene record. Inner nodes hold
// eight octants (index x + 2y + 4z, 1 for the upper half); leaves list triangle pointers.
// Sibling octants may share one leaf. The collision database (cdb.h) builds, writes and
// reads it; the physics queries it.
// Sections: the records, building, freeing, queries.
#pragma once
#include <cstdint>
#include "geodex/vector.h"

struct t_scene;
struct T_COLLISION_TRIANGLE;

// ---- the records -----------------------------------------------------------------------

constexpr uint32_t OCTREE_INNER = 0, OCTREE_LEAF = 1;
constexpr uint32_t OCTREE_LEAF_LIMIT = 20;      // triangles a leaf holds before it is split
constexpr uint32_t OCTREE_MAX_DEPTH = 12;       // inner levels: coincident triangles end here
constexpr uint32_t OCTREE_QUERY_LEAVES = 2000;  // leaves one sphere query collects

struct T_OCTREE_NODE {
    uint32_t kind;                   // OCTREE_INNER or OCTREE_LEAF
};

struct T_OCTREE_INNER {
    T_OCTREE_NODE node;
    T_OCTREE_NODE *child[8];         // null: an empty octant
};

// Allocated with room for exactly `count` triangle pointers, which follow the record.
struct T_OCTREE_LEAF {
    T_OCTREE_NODE node;
    uint32_t count;                  // at least 1
};

inline T_COLLISION_TRIANGLE **LeafTriangles(T_OCTREE_LEAF *leaf)
{
    return reinterpret_cast<T_COLLISION_TRIANGLE **>(leaf + 1);
}
inline T_COLLISION_TRIANGLE *const *LeafTriangles(const T_OCTREE_LEAF *leaf)
{
    return reinterpret_cast<T_COLLISION_TRIANGLE *const *>(leaf + 1);
}

struct T_OCTREE {
    T_OCTREE_INNER *root;            // always an inner node; no child when there is no triangle
    uint32_t depth;                  // inner levels above the deepest leaf
    fvector minimum;                 // m, root cube
    fvector maximum;                 // m
    fvector leafhalf;                // m, per axis (maximum - minimum) / 2 / 2^depth
};

// ---- building --------------------------------------------------------------------------

// A leaf of `count` triangles (null, logged, when memory is short). Its pointers are not set.
T_OCTREE_LEAF *NewOctreeLeaf(uint32_t count);
void FreeOctreeLeaf(T_OCTREE_LEAF *leaf);
// The octree of the scene's collision triangles, stored on the scene, which must have none.
// Only leafLimit is used; the depth is capped at OCTREE_MAX_DEPTH. False, logged, when the
// scene has an octree or memory is short.
bool BuildSceneOctree(t_scene *scene, uint32_t reserved1, uint32_t leafLimit, uint32_t reserved2);
// The inner node over the box [minimum, maximum] at inner level `level` (1 for the root);
// frees the input leaf. Null only when memory is short.
T_OCTREE_INNER *BuildOctreeNode(T_OCTREE_LEAF *leaf, const fvector *minimum, const fvector *maximum,
                                uint32_t leafLimit = OCTREE_LEAF_LIMIT, uint32_t level = 1);
// Touching counts as overlapping.
bool TriangleOverlapsBox(const T_COLLISION_TRIANGLE *triangle, const fvector *minimum, const fvector *maximum);
// Separating axes: the normal, the three box axes (unit) and the nine edge-axis products.
bool TriangleOverlapsOrientedBox(const T_COLLISION_TRIANGLE *triangle, const fvector *centre, const fvector axes[3],
                                 const fvector *halfextents);
// Siblings whose triangles all lie in another sibling leaf point at that leaf instead.
void ShareOctreeLeaves(T_OCTREE_INNER *node);
uint32_t CountLeafTrianglesIn(const T_OCTREE_LEAF *a, const T_OCTREE_LEAF *b);   // of a, also in b
// Bounds of the leaf's corners; (1e10, -1e10) on each axis for no triangle.
void LeafBounds(const T_OCTREE_LEAF *leaf, fvector *minimum, fvector *maximum);
// The half size of a leaf at that depth, per axis.
fvector OctreeLeafHalf(const fvector &minimum, const fvector &maximum, uint32_t depth);

// ---- freeing ---------------------------------------------------------------------------

// An inner node and everything below it; a leaf shared by siblings goes once.
void FreeOctreeNode(T_OCTREE_NODE *node);
void FreeSceneOctree(t_scene *scene);
void FreeOctree(T_OCTREE *octree);               // the record and its nodes; the scene-link free

// ---- queries ---------------------------------------------------------------------------

uint32_t GetOctreeDepth(const T_OCTREE_NODE *node);   // 0 for a leaf
// A point on a centre plane goes to the upper half; outside the cube, the nearest octants.
// Null without an octree or in an empty octant. No recursion, no allocation.
T_OCTREE_LEAF *FindOctreeLeaf(t_scene *scene, const fvector *point);
// The triangles of the leaves the sphere's box reaches whose plane lies within the radius
// and whose bounding sphere meets it, at most capacity; a triangle of several leaves may
// come more than once. Past OCTREE_QUERY_LEAVES leaves the walk stops (logged).
// Where the queries report their assertion (AssertMessage); a test may watch it.
extern int (*_OctreeAssert)(const char *file, int line, const char *condition, const char *message);
uint32_t FindOctreeTrianglesInSphere(t_scene *scene, const fvector *centre, float radius, T_COLLISION_TRIANGLE **out,
                                     uint32_t capacity);
// The inclusion test of the sphere query for one prepared triangle.
bool TriangleNearSphere(const T_COLLISION_TRIANGLE *triangle, const fvector &centre, float radius);
