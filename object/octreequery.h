// The static world's triangle octree as the physics asks it. Walks gather the leaves whose
// octant boxes a find record accepts (a sphere's box, a camera's frustum); the octree
// geometry's queries (geom.h) turn them into neighbour triangles of a moving geometry.
// A point record is one tested point of a moving shape: its test against the neighbour
// triangles leaves a contact frame and a separation; the ground probe looks straight down
// the octree for the triangle under a point.
// Sections: point records, find records, the leaf walk, points against triangles, the
// ground probe.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"

struct t_scene;
struct T_OCTREE;
struct T_OCTREE_LEAF;
struct T_COLLISION_TRIANGLE;
class cDynWorld;

// ---- point records ------------------------------------------------------------------------

constexpr float POINT_NO_HIT = 1e10f;          // the separation of a point that hit nothing

struct T_POINT_RECORD {
    fvector local;                   // m, in the frame of the shape's matrix
    fvector surface;                 // m, world: where the point meets a surface
    fvector world;                   // m, world, this sub-step
    fvector previous;                // m, world, the sub-step before
    float separation;                // m along the normal, negative below; POINT_NO_HIT
    uint32_t hit;                    // 1 when the last test hit a triangle
};

// The four positions zeroed, the separation POINT_NO_HIT; the hit flag is kept.
void InitNearestHit(T_POINT_RECORD *point);

// ---- find records --------------------------------------------------------------------------

// What a walk asks of each octant box: whether the query may reach into it.
class cOctreeFindInfo {
public:
    virtual ~cOctreeFindInfo() = default;
    virtual bool Accepts(const fvector &minimum, const fvector &maximum) const = 0;
};

// Octants that the sphere's axis-aligned box reaches.
class cSphereFindInfo : public cOctreeFindInfo {
public:
    fvector centre{};                // m
    float radius = 0.0f;             // m

    cSphereFindInfo(const fvector &c, float r) : centre(c), radius(r) {}
    bool Accepts(const fvector &minimum, const fvector &maximum) const override;
};

// Octants whose bounding sphere is not wholly behind a side plane or the far plane; the
// near plane is not tested.
class cCameraFindInfo : public cOctreeFindInfo {
public:
    const float (*planes)[4] = nullptr;   // six: four sides, near, far (as a camera keeps them)

    explicit cCameraFindInfo(const float (*frustum)[4]) : planes(frustum) {}
    bool Accepts(const fvector &minimum, const fvector &maximum) const override;
    bool IsSphereInFrustum(const fvector &centre, float radius) const;
};

// ---- the leaf walk ---------------------------------------------------------------------------

constexpr uint32_t OCTREE_FIND_LEAVES = 4000;  // leaves one walk keeps

// The leaves of the accepted, non-empty octants, visited x fastest, then y, then z, each
// once, into leaves (room for OCTREE_FIND_LEAVES); their number. Past the limit the walk is
// reported once (assertion hook and log) and the rest are left out.
uint32_t CollectOctreeLeaves(const T_OCTREE *octree, const cOctreeFindInfo *info, T_OCTREE_LEAF **leaves);

// ---- points against triangles ------------------------------------------------------------

// The first triangle of the list whose plane the point lies at most 2 m below, within the
// triangle (found on the point's path when it came from above); offset is added to every
// corner (null for none). On a hit: the contact frame (tangent, tangent, normal, the
// point), the separation and the hit flag. Null, separation POINT_NO_HIT, when none.
T_COLLISION_TRIANGLE *FindPointTriangle(T_POINT_RECORD *point, void *const *triangles, uint32_t count,
                                        const fvector *offset, FMATRIX *frame);

// The triangles of the list (in its order) whose planes one of the points (their world
// positions) may lie within FindPointTriangle's reach of, into out (room for count): the
// others can hit none of the points. Their number.
uint32_t CutToPointsReach(const T_POINT_RECORD *points, uint32_t pointcount, void *const *triangles, uint32_t count,
                          void **out);

// ---- the ground probe -------------------------------------------------------------------------

// What the probe saw: the point it tried last and the ground height under it.
struct T_GROUND_INFO {
    fvector probe;                   // m: the point's x and y, the height tried last
    fvector ground;                  // m: the ground height, three times (the box's lowest z when none)
};

// The triangle straight under (or in the leaf of) the point's world position, looking one
// deepest-leaf height lower each time until the octree's box ends. The separation is the
// point's height above the triangle's plane, or above the box's bottom when none is found.
// The frame is the ground's (x along the first edge, z up the face, the point); info may
// be null. Null without an octree or a triangle.
T_COLLISION_TRIANGLE *ProbeGroundTriangle(T_POINT_RECORD *point, t_scene *scene, FMATRIX *frame, T_GROUND_INFO *info);

// The probe the scene module calls to place a camera on the ground of a world's scene:
// true with the ground point under `point`.
bool ProbeWorldGround(cDynWorld *world, const fvector *point, fvector *hit);
