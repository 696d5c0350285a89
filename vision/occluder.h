// Occluders: large objects, marked by their OCCLUSION properties, that hide what lies
// behind them. Each gets the convex hull of its vertices once; every frame the planes of
// the hull's faces that look at the eye and the planes through the eye and the hull's
// silhouette edges are derived from it, and a sphere or box on the inner side of all of
// them is hidden. An empty hull (too few points, all in a plane) hides nothing.
// Sections: the classes, the render hooks.
#pragma once
#include <cstdint>
#include "exec/tables.h"
#include "geodex/matrix.h"

struct t_object;

// ---- the classes ----------------------------------------------------------------------------

class BaseClass {
public:
    virtual ~BaseClass() = default;
};

class Occluder : public BaseClass {};

struct T_OCCLUDER_TRIANGLE {
    uint16_t corner[3];          // a, b, c: hull vertices
    fvector normal;              // outward, unit
    float d;                     // normal.p + d = 0 on the plane
    uint16_t edge[3][2];         // (a, b), (b, c), (c, a)
};

struct T_OCCLUDER_PLANE {
    fvector normal;
    float d;                     // normal.p + d: signed distance, hidden side negative
};

class Hull : public BaseClass {
public:
    Hull();
    ~Hull() override;            // reports a hull that was not released
    // The hull of the object's current vertices; empty, with a log, when there is none.
    void Build(t_object *object);
    void DrawDebug();
    void Release();

    T_OCCLUDER_TRIANGLE *tris = nullptr;
    uint16_t tricount = 0;
    fvector *vertices = nullptr;
    uint16_t vertexcount = 0;
    const FMATRIX *matrix = nullptr;  // the object's local matrix
    const uint32_t *flags = nullptr;  // the object's; OBJF_FROZEN: the vertices are absolute
};

class HullOccluder : public Occluder {
public:
    HullOccluder();
    ~HullOccluder() override;    // reports an occluder that was not released
    virtual void Build(t_object *object);
    virtual void DrawDebug();
    // The planes for the eye in the camera matrix's translation row.
    virtual void Update(const FMATRIX *eye);
    virtual uint32_t TestSphere(const fvector *centre, float radius);  // 0 visible, 63 partly, 64 hidden
    virtual uint32_t Reserved();                                       // 0
    virtual uint32_t TestBox(t_object *object);                        // 1 when its box is hidden
    virtual void Release();

    T_OCCLUDER_PLANE *planes = nullptr;  // room for two a hull triangle
    T_TABLE edges{};             // the silhouette of the last update: two u16 vertices each
    fvector centre{};            // the object's world bounding-sphere centre when built
    uint32_t planecount = 0;     // of the last update
    Hull hull;

private:
    fvector *world_ = nullptr;   // the hull's vertices in world space, for one update
    void AddPlane(const fvector &normal, float d);
    void ToggleEdge(uint16_t a, uint16_t b);
};

// ---- the render hooks -------------------------------------------------------------------------

// The object's occluder, if it has one, for the scene's "Occluders" list.
void UpdateOccluder(t_object *occluder, const FMATRIX *eye);
uint32_t OccluderTestSphere(t_object *occluder, const fvector *centre, float radius);
uint32_t OccluderTestBox(t_object *occluder, t_object *object);
