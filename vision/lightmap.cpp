// The light mapper.
#include "vision/lightmap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>
#include "exec/log.h"
#include "exec/resources.h"
#include "geodex/matrix.h"
#include "geodex/vector.h"
#include "limner/clip.h"
#include "limner/devres.h"
#include "limner/raster.h"
#include "limner/texture.h"
#include "vision/colltri.h"
#include "vision/context.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/octree.h"
#include "vision/scene.h"
#include "vision/vertexlight.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace {

constexpr float kRayOffset = 0.01f;       // units a shadow ray starts off its surface
constexpr float kFar = 1.0e6f;            // a directional light's shadow reach
constexpr uint32_t kMaxPasses = 64;

fvector Sub(const fvector &a, const fvector &b) { return FVectorSub(a, b); }
fvector Add(const fvector &a, const fvector &b) { return FVectorAdd(a, b); }
fvector Scale(const fvector &a, float s) { return FVectorScale(a, s); }
float Dot(const fvector &a, const fvector &b) { return FVectorDot(a, b); }
fvector Cross(const fvector &a, const fvector &b) { return FVectorCrossed(a, b); }
fvector Unit(const fvector &v)
{
    // A vector of almost no length comes back as zero instead of being divided by zero;
    // RasterisePart and LightTexel count on that to drop flat triangles and a light that sits on
    // the texel.
    const float length = std::sqrt(Dot(v, v));
    return length > 1e-20f ? Scale(v, 1.0f / length) : fvector{0.0f, 0.0f, 0.0f};
}

// ---- the occluders: every triangle of the scene in world space, in the landed octree ----

// A world triangle dressed as a collision triangle, so that the octree can hold it: each
// corner's device vertex links a corner record whose vertex is the world point.
struct Occluders {
    std::vector<fvector> corners;                 // three per triangle
    std::vector<T_VERTICE> vertices;
    std::vector<T_FACE_CORNER> records;
    // The links point into records and the records into vertices, while the octree's leaves point
    // into triangles. None of these vectors may grow or move once GatherOccluders has taken the
    // addresses.
    std::vector<T_CLIP_VERTEX> links;
    std::vector<T_COLLISION_TRIANGLE> triangles;
    // Owned here and freed by the destructor, so an Occluders must not be copied. While it is
    // null, Occluded tests the corners one triangle at a time instead.
    T_OCTREE_INNER *root = nullptr;
    fvector minimum{}, maximum{};
    ~Occluders()
    {
        if (root != nullptr) {
            FreeOctreeNode(&root->node);
        }
    }
};

bool IsTriangleTable(const t_vt *table)
{
    return (table->mode & VTM_KIND) == VTM_TRIANGLES && table->vertexdata != nullptr;
}

uint32_t TriangleCount(t_vt *table, T_VT_FACE **faces)
{
    uint32_t count = 0;
    InitIndexDBLoopVars(table, faces, &count);
    if (*faces == nullptr) {
        // Without a face list, three consecutive vertices make a triangle and a remainder is
        // ignored: 10 vertices give 3 triangles.
        count = table->vertexcount / 3;
    }
    return count;
}

// Corner k of triangle f, through the face list where the table has one.
const T_FACE_CORNER *Corner(t_vt *table, T_VT_FACE *faces, uint32_t f, uint32_t k)
{
    return faces != nullptr ? GetDeviceVertexRecord(GetVertexTableFace(table, f)->corner[k])
                            : GetVertexRecord(table, 3 * f + k);
}

bool CornersValid(t_vt *table, T_VT_FACE *faces, uint32_t f)
{
    // ForEachWorldTriangle reads the position through each corner's vertex, so a triangle with
    // even one missing link has to be rejected as a whole before that.
    for (uint32_t k = 0; k < 3; k++) {
        const T_FACE_CORNER *r = Corner(table, faces, f, k);
        if (r == nullptr || r->vertex == nullptr) {
            return false;
        }
    }
    return true;
}

// Each triangle of the table whose corners all have a vertex: its corner records and their
// points in the world.
template <typename F>
void ForEachWorldTriangle(t_vt *table, const FMATRIX &worldmatrix, const F &func)
{
    // The callback gets pointers to two local arrays that the next triangle overwrites, so it must
    // copy what it wants to keep. The record pointers themselves lead into the table.
    FMATRIX world = worldmatrix;
    T_VT_FACE *faces = nullptr;
    const uint32_t count = TriangleCount(table, &faces);
    for (uint32_t f = 0; f < count; f++) {
        if (!CornersValid(table, faces, f)) {
            continue;
        }
        const T_FACE_CORNER *r[3];
        fvector w[3];
        for (uint32_t k = 0; k < 3; k++) {
            r[k] = Corner(table, faces, f, k);
            fvector p = r[k]->vertex->pos;
            TransformFMatrixFV(&world, &p, &w[k]);
        }
        func(r, w);
    }
}

template <typename F>
void ForEachObject(t_List *list, const F &func)
{
    // The list ends at the node without a successor, which is not an object itself. An object is
    // handed over before its children, and the cast needs the node to be the first thing in a
    // t_object.
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        t_object *object = reinterpret_cast<t_object *>(n);
        func(object);
        ForEachObject(&object->resource.children, func);
    }
}

template <typename F>
void ForEachTriangleTable(t_scene *scene, const F &func)
{
    ForEachObject(&scene->root.resource.children, [&](t_object *object) {
        // Returning here leaves only this object out. ForEachObject still goes down to the
        // children, so a visible child of a hidden object takes part with its own tables. The
        // scene's root is where the walk starts and is not visited itself.
        if (object->vtlist == nullptr || (object->flags & OBJF_HIDDEN)) {
            return;
        }
        FMATRIX world;
        CalcAbsoluteMatrix(object, &world);
        for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
            t_vt *table = reinterpret_cast<t_vt *>(n);
            if (IsTriangleTable(table)) {
                func(object, table, world);
            }
        }
    });
}

bool GatherOccluders(t_scene *scene, Occluders *o, bool octree)
{
    // Every triangle table that ForEachTriangleTable finds casts shadows, including those that get
    // no light map of their own.
    ForEachTriangleTable(scene, [&](t_object *, t_vt *table, FMATRIX &world) {
        ForEachWorldTriangle(table, world, [&](const T_FACE_CORNER *const *, const fvector *w) {
            o->corners.insert(o->corners.end(), w, w + 3);
        });
    });
    const size_t n = o->corners.size() / 3;
    // Success with a null root is a valid result: it means there is nothing to hit, or that the
    // caller asked for the plain search over the corners.
    if (n == 0 || !octree) {
        return true;
    }
    // The arrays get their full size before any address is taken below; growing them later would
    // leave the links pointing at freed memory.
    o->vertices.assign(n * 3, T_VERTICE{});
    o->records.assign(n * 3, T_FACE_CORNER{});
    o->links.assign(n * 3, T_CLIP_VERTEX{});
    o->triangles.assign(n, T_COLLISION_TRIANGLE{});
    o->minimum = {1e30f, 1e30f, 1e30f};
    o->maximum = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < n * 3; i++) {
        o->vertices[i].pos = o->corners[i];
        o->records[i].vertex = &o->vertices[i];
        T_FACE_CORNER *record = &o->records[i];
        // The pointer's bytes are copied in from word0 onwards, as many as a pointer has, because
        // the field is not declared as a pointer to a corner record.
        std::memcpy(reinterpret_cast<uint8_t *>(&o->links[i]) + offsetof(T_CLIP_VERTEX, word0), &record, sizeof(record));
        const fvector &p = o->corners[i];
        o->minimum = {std::min(o->minimum.x, p.x), std::min(o->minimum.y, p.y), std::min(o->minimum.z, p.z)};
        o->maximum = {std::max(o->maximum.x, p.x), std::max(o->maximum.y, p.y), std::max(o->maximum.z, p.z)};
    }
    // A cube a little larger than the triangles, so that none lies on its faces.
    const float side = std::max({o->maximum.x - o->minimum.x, o->maximum.y - o->minimum.y, o->maximum.z - o->minimum.z}) +
                       1.0f;
    // Occluded halves this box at each level, so the bounds kept here must be the very ones the
    // tree is built with. Triangles spanning 0 to 10, 0 to 4 and 0 to 2 give a side of 11 around
    // (5, 2, 1), hence a box from (-0.5, -3.5, -4.5) to (10.5, 7.5, 6.5).
    const fvector centre = Scale(Add(o->minimum, o->maximum), 0.5f);
    o->minimum = Sub(centre, {side * 0.5f, side * 0.5f, side * 0.5f});
    o->maximum = Add(centre, {side * 0.5f, side * 0.5f, side * 0.5f});
    T_OCTREE_LEAF *leaf = NewOctreeLeaf(uint32_t(n));
    if (leaf == nullptr) {
        return false;
    }
    // One leaf first takes all the triangles and BuildOctreeNode makes the tree from it. A
    // triangle's three links must be set before it is prepared, since its points can only be
    // reached through them.
    for (size_t t = 0; t < n; t++) {
        for (uint32_t k = 0; k < 3; k++) {
            o->triangles[t].vertex[k] = &o->links[3 * t + k];
        }
        PrepareCollisionTriangle(&o->triangles[t]);
        LeafTriangles(leaf)[t] = &o->triangles[t];
    }
    o->root = BuildOctreeNode(leaf, &o->minimum, &o->maximum);
    return o->root != nullptr;
}

// Moller-Trumbore: a hit strictly between the ray's start and its length.
bool HitsTriangle(const fvector *c, const fvector &origin, const fvector &direction, float length)
{
    // The direction must have unit length, so that t is a distance in world units. For the
    // triangle (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25, 0.25, 1) straight down z, u and v
    // are 0.25 and t is 1: a hit for a length of 2, none for a length of 1.
    const fvector e1 = Sub(c[1], c[0]), e2 = Sub(c[2], c[0]);
    const fvector p = Cross(direction, e2);
    const float det = Dot(e1, p);
    // The determinant nears zero when the ray runs parallel to the triangle or the triangle has no
    // area. Its sign is not looked at, so a triangle blocks light from both sides.
    if (std::fabs(det) < 1e-12f) {
        return false;
    }
    const float inv = 1.0f / det;
    const fvector s = Sub(origin, c[0]);
    const float u = Dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f) {
        return false;
    }
    const fvector q = Cross(s, e1);
    const float v = Dot(direction, q) * inv;
    if (v < 0.0f || u + v > 1.0f) {
        return false;
    }
    const float t = Dot(e2, q) * inv;
    return t > 1e-4f && t < length;
}

// The ray's entry and exit of the box, clipped to [0, length].
bool RayMeetsBox(const fvector &origin, const fvector &inverse, float length, const fvector &minimum,
                 const fvector &maximum)
{
    // Each axis narrows the stretch of the ray that lies between its two planes; the box is missed
    // once the stretch is empty. On an axis the ray does not move along, the inverse is infinite:
    // an origin strictly between the planes then narrows nothing, and one outside them empties the
    // stretch.
    float t0 = 0.0f, t1 = length;
    const float o[3] = {origin.x, origin.y, origin.z}, iv[3] = {inverse.x, inverse.y, inverse.z};
    const float lo[3] = {minimum.x, minimum.y, minimum.z}, hi[3] = {maximum.x, maximum.y, maximum.z};
    for (int a = 0; a < 3; a++) {
        float n = (lo[a] - o[a]) * iv[a], f = (hi[a] - o[a]) * iv[a];
        if (n > f) {
            std::swap(n, f);
        }
        t0 = std::max(t0, n);
        t1 = std::min(t1, f);
        if (t0 > t1) {
            return false;
        }
    }
    return true;
}

// The direction has unit length, which makes length and the distances found along the ray world
// units. The inverse holds one over each component, so that the box tests need no division.
struct Ray {
    fvector origin, direction, inverse;
    float length;
};

bool Occluded(const Occluders &o, const T_OCTREE_NODE *node, const fvector &minimum, const fvector &maximum,
              const Ray &ray)
{
    // Nodes are tested against bounds handed down from the parent rather than read from the node.
    // An empty child or a box the ray misses ends the branch.
    if (node == nullptr || !RayMeetsBox(ray.origin, ray.inverse, ray.length, minimum, maximum)) {
        return false;
    }
    if (node->kind == OCTREE_LEAF) {
        const auto *leaf = reinterpret_cast<const T_OCTREE_LEAF *>(node);
        T_COLLISION_TRIANGLE *const *list = LeafTriangles(leaf);
        for (uint32_t i = 0; i < leaf->count; i++) {
            // The leaf lists pointers into o.triangles, so the distance from the array's start is
            // the triangle's number, and its three world points begin at 3 times that number in
            // corners.
            const size_t t = size_t(list[i] - o.triangles.data());
            if (HitsTriangle(&o.corners[3 * t], ray.origin, ray.direction, ray.length)) {
                return true;
            }
        }
        return false;
    }
    const auto *inner = reinterpret_cast<const T_OCTREE_INNER *>(node);
    const fvector middle = Scale(Add(minimum, maximum), 0.5f);
    for (uint32_t i = 0; i < 8; i++) {
        if (inner->child[i] == nullptr) {
            continue;
        }
        // The bits of the child's number choose its half on x, y and z. Child 5 is binary 101:
        // upper half in x, lower in y, upper in z. This numbering has to agree with the one
        // BuildOctreeNode uses, or rays would be tested against the wrong boxes.
        const fvector lo = {(i & 1) ? middle.x : minimum.x, (i & 2) ? middle.y : minimum.y, (i & 4) ? middle.z : minimum.z};
        const fvector hi = {(i & 1) ? maximum.x : middle.x, (i & 2) ? maximum.y : middle.y, (i & 4) ? maximum.z : middle.z};
        if (Occluded(o, inner->child[i], lo, hi, ray)) {
            return true;
        }
    }
    return false;
}

bool Occluded(const Occluders &o, const fvector &from, const fvector &to)
{
    Ray ray;
    const fvector d = Sub(to, from);
    ray.length = std::sqrt(Dot(d, d));
    // Points that nearly coincide have nothing between them, and the direction could not be
    // normalised. Written as a negation, the test also catches a length that is not a number.
    if (!(ray.length > 1e-6f)) {
        return false;
    }
    ray.origin = from;
    ray.direction = Scale(d, 1.0f / ray.length);
    ray.inverse = {1.0f / ray.direction.x, 1.0f / ray.direction.y, 1.0f / ray.direction.z};
    // Reached when the caller chose the plain search, when the scene has no triangles, and when
    // building the tree failed. It looks at the same corners with the same hit test, only without
    // skipping any by their boxes.
    if (o.root == nullptr) {
        const size_t n = o.corners.size() / 3;
        for (size_t t = 0; t < n; t++) {
            if (HitsTriangle(&o.corners[3 * t], ray.origin, ray.direction, ray.length)) {
                return true;
            }
        }
        return false;
    }
    return Occluded(o, &o.root->node, o.minimum, o.maximum, ray);
}

// ---- one part's texels ---------------------------------------------------------------------

struct Texel {
    fvector position, normal;
    fvector tangent, bitangent;   // world units of one texel along the map's two axes
    bool covered;
};

// The map is a square of side by side texels stored row by row, so texel (x, y) is entry y * side
// + x, and its colour starts at three times that in rgb.
struct Part {
    t_vt *table;
    T_MATERIAL *material;
    uint32_t side;
    std::vector<Texel> texels;
    std::vector<float> rgb;       // three per texel
};

float Area(const fvector *c)
{
    return 0.5f * std::sqrt(Dot(Cross(Sub(c[1], c[0]), Sub(c[2], c[0])), Cross(Sub(c[1], c[0]), Sub(c[2], c[0]))));
}

uint32_t SideForArea(float area)
{
    // Aims at about one texel per square world unit, within the two limits. An area of 1000 wants
    // a side of 31.6, so a minimum of 8 would be doubled to 16 and then to 32.
    const float wanted = std::sqrt(std::max(area, 0.0f));
    uint32_t side = LIGHTMAP_MIN;
    while (side < LIGHTMAP_MAX && float(side) < wanted) {
        side <<= 1;
    }
    return side;
}

// A part whose second texture set leaves [0, 1] or has no area is given one: its world
// points projected along the axis its faces mostly face, over the map with a texel of margin.
void EnsureSecondSet(t_vt *table, const FMATRIX &worldmatrix, uint32_t side)
{
    FMATRIX world = worldmatrix;
    float area = 0.0f;
    bool inside = true;
    fvector facing = {0, 0, 0};
    ForEachWorldTriangle(table, world, [&](const T_FACE_CORNER *const *r, const fvector *w) {
        for (uint32_t k = 0; k < 3; k++) {
            const T_FACE_CORNER *c = r[k];
            inside = inside && c->u2 >= 0.0f && c->u2 <= 1.0f && c->v2 >= 0.0f && c->v2 <= 1.0f;
        }
        // The absolute value keeps mirrored triangles from cancelling the others. The sum is twice
        // the area, which does not matter because it is only compared with a threshold near zero.
        area += std::fabs((r[1]->u2 - r[0]->u2) * (r[2]->v2 - r[0]->v2) - (r[2]->u2 - r[0]->u2) * (r[1]->v2 - r[0]->v2));
        // The cross product is left unnormalised, so that a large triangle counts for more in
        // choosing the axis than a small one. Absolute parts stop opposite faces from cancelling
        // out.
        const fvector n = Cross(Sub(w[1], w[0]), Sub(w[2], w[0]));
        facing = {facing.x + std::fabs(n.x), facing.y + std::fabs(n.y), facing.z + std::fabs(n.z)};
    });
    if (inside && area > 1e-6f) {
        return;
    }
    // The axis with the largest sum is dropped by the projection, since that view flattens the
    // faces least. On a tie z wins over y, and y over x.
    const int axis = facing.z >= facing.x && facing.z >= facing.y ? 2 : facing.y >= facing.x ? 1 : 0;
    auto plane = [axis](const fvector &p) {
        return axis == 2 ? std::pair<float, float>{p.x, p.y} : axis == 1 ? std::pair<float, float>{p.x, p.z}
                                                                          : std::pair<float, float>{p.y, p.z};
    };
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    std::vector<std::pair<float, float>> at(table->vertexcount);
    for (uint32_t i = 0; i < table->vertexcount; i++) {
        const T_FACE_CORNER *r = GetVertexRecord(table, i);
        if (r->vertex == nullptr) {
            continue;
        }
        fvector p = r->vertex->pos, w;
        TransformFMatrixFV(&world, &p, &w);
        at[i] = plane(w);
        lo[0] = std::min(lo[0], at[i].first), hi[0] = std::max(hi[0], at[i].first);
        lo[1] = std::min(lo[1], at[i].second), hi[1] = std::max(hi[1], at[i].second);
    }
    // With a side of 64 the margin is 1/64 and the points are spread over the remaining 62/64,
    // from 0.015625 to 0.984375. If the points have no extent on an axis the factor is 0 and they
    // all land on the margin, which avoids a division by zero.
    const float margin = 1.0f / float(side);
    const float su = hi[0] > lo[0] ? (1.0f - 2.0f * margin) / (hi[0] - lo[0]) : 0.0f;
    const float sv = hi[1] > lo[1] ? (1.0f - 2.0f * margin) / (hi[1] - lo[1]) : 0.0f;
    for (uint32_t i = 0; i < table->vertexcount; i++) {
        T_FACE_CORNER *r = GetVertexRecord(table, i);
        r->u2 = margin + (at[i].first - lo[0]) * su;
        r->v2 = margin + (at[i].second - lo[1]) * sv;
    }
    // The records have just been changed in place, so the buffers built from them must be made
    // again.
    BuildVertexTableBuffers(table);
}

// The texels each triangle covers in the second texture set, with their world points.
void RasterisePart(Part *part, const FMATRIX &worldmatrix)
{
    const uint32_t side = part->side;
    // Clears every texel to uncovered first; what no triangle reaches stays that way and is left
    // out by the lighting and the blur.
    part->texels.assign(size_t(side) * side, Texel{});
    ForEachWorldTriangle(part->table, worldmatrix, [&](const T_FACE_CORNER *const *r, const fvector *w) {
        const fvector normal = Unit(Cross(Sub(w[1], w[0]), Sub(w[2], w[0])));
        if (Area(w) <= 1e-8f || Dot(normal, normal) == 0.0f) {
            return;   // degenerate: no texel of its own
        }
        const float u[3] = {r[0]->u2 * side, r[1]->u2 * side, r[2]->u2 * side};
        const float v[3] = {r[0]->v2 * side, r[1]->v2 * side, r[2]->v2 * side};
        const float det = (u[1] - u[0]) * (v[2] - v[0]) - (u[2] - u[0]) * (v[1] - v[0]);
        if (std::fabs(det) < 1e-9f) {
            return;   // no area in the map
        }
        // World change per texel along u and v: the jitter's reach.
        const fvector e1 = Sub(w[1], w[0]), e2 = Sub(w[2], w[0]);
        const float du1 = u[1] - u[0], du2 = u[2] - u[0], dv1 = v[1] - v[0], dv2 = v[2] - v[0];
        // Solves the two edges for the world step that belongs to one texel. If e1 is 8 units
        // along x over 4 texels of u, and e2 is 8 units along y over 4 texels of v, det is 16 and
        // the tangent is (2, 0, 0): two units per texel.
        const fvector tangent = Scale(Sub(Scale(e1, dv2), Scale(e2, dv1)), 1.0f / det);
        const fvector bitangent = Scale(Sub(Scale(e2, du1), Scale(e1, du2)), 1.0f / det);
        // The range is a little wider than the triangle, as the test inside the loop decides, and
        // is cut to the map so that coordinates beyond it cannot index outside the texels. A
        // smallest u of 3.2 starts at texel 2, whose centre 2.5 is then rejected.
        const int x0 = std::max(0, int(std::floor(std::min({u[0], u[1], u[2]}) - 0.5f)));
        const int x1 = std::min(int(side) - 1, int(std::ceil(std::max({u[0], u[1], u[2]}) + 0.5f)));
        const int y0 = std::max(0, int(std::floor(std::min({v[0], v[1], v[2]}) - 0.5f)));
        const int y1 = std::min(int(side) - 1, int(std::ceil(std::max({v[0], v[1], v[2]}) + 0.5f)));
        for (int y = y0; y <= y1; y++) {
            for (int x = x0; x <= x1; x++) {
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                const float b1 = ((px - u[0]) * dv2 - du2 * (py - v[0])) / det;
                const float b2 = (du1 * (py - v[0]) - (px - u[0]) * dv1) / det;
                const float b0 = 1.0f - b1 - b2;
                // The slight tolerance lets a texel centre on an edge shared by two triangles be
                // taken, where rounding could otherwise make both refuse it. Where triangles
                // overlap in the map, the later one overwrites the earlier.
                constexpr float kEdge = -1e-4f;
                if (b0 < kEdge || b1 < kEdge || b2 < kEdge) {
                    continue;
                }
                Texel &t = part->texels[size_t(y) * side + x];
                t.position = Add(Add(Scale(w[0], b0), Scale(w[1], b1)), Scale(w[2], b2));
                t.normal = normal;
                t.tangent = tangent;
                t.bitangent = bitangent;
                t.covered = true;
            }
        }
    });
}

// The same numbers on every run and every thread: the sample's place comes from the texel and
// the pass alone.
float Jitter(uint32_t texel, uint32_t pass, uint32_t axis)
{
    // Two axis numbers give unrelated offsets for the same texel and pass. The products wrap
    // around as unsigned numbers do. The low 24 bits, which a float holds exactly, become a value
    // from -0.5 up to but not including 0.5, so a sample stays within its texel: 0x800000 gives 0.
    uint32_t h = texel * 0x9E3779B1u ^ (pass + 1) * 0x85EBCA77u ^ (axis + 1) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    return float(h & 0xFFFFFF) / float(0x1000000) - 0.5f;
}

struct Lights {
    // Borrowed from the scene's list, which must keep its lights until the run ends.
    std::vector<const T_LIGHT *> on;
};

fvector LightPoint(const T_LIGHT *light, const fvector &at)
{
    const gpu::Light &l = light->light;
    // The off bit is masked out before the type is compared. A directional light has no place of
    // its own, so a point far back against its direction stands for it, measured from the texel so
    // that the rays of different texels stay parallel.
    if ((l.type & ~LIGHT_OFF) == gpu::LIGHT_DIRECTIONAL) {
        return Sub(at, Scale(Unit({l.direction.x, l.direction.y, l.direction.z}), kFar));
    }
    return {l.position.x, l.position.y, l.position.z};
}

void LightTexel(const Part &part, const Lights &lights, const Occluders &o, uint32_t passes, uint32_t index,
                float *rgb)
{
    // Runs on several threads at once without a lock: it only reads the part, the lights and the
    // occluders, and writes nothing but the three floats of its own texel.
    const Texel &t = part.texels[index];
    const T_MATERIAL *m = part.material;
    for (int i = 0; i < 3; i++) {
        // The material's ambient colour is the floor that a texel in full shadow keeps; lights can
        // only be added to it.
        rgb[i] = std::clamp(m->ambient[i], 0.0f, 1.0f);
    }
    for (const T_LIGHT *light : lights.on) {
        const fvector target = LightPoint(light, t.position);
        const fvector towards = Unit(Sub(target, t.position));
        const float facing = Dot(t.normal, towards);
        if (!(facing > 0.0f)) {
            continue;   // behind the surface, or the light on it
        }
        uint32_t reached = 0;
        for (uint32_t p = 0; p < passes; p++) {
            fvector from = t.position;
            if (passes > 1) {
                // Only the start of the shadow ray is moved, within the texel, which softens
                // shadow edges. The angle to the light is taken once, at the centre. With a single
                // pass the ray leaves from the centre itself.
                from = Add(from, Add(Scale(t.tangent, Jitter(index, p, 0)), Scale(t.bitangent, Jitter(index, p, 1))));
            }
            // Lifts the start off the surface along the normal, so that the texel's own triangle
            // does not shadow it.
            from = Add(from, Scale(t.normal, kRayOffset));
            if (!Occluded(o, from, target)) {
                reached++;
            }
        }
        // The part of the rays that got through weakens the light. With facing 0.5 and 3 of 4 rays
        // through, the share is 0.375, and a red diffuse of 0.8 adds 0.3.
        const float share = facing * float(reached) / float(passes);
        const gpu::Light &l = light->light;
        rgb[0] += share * l.diffuse.r;
        rgb[1] += share * l.diffuse.g;
        rgb[2] += share * l.diffuse.b;
    }
    for (int i = 0; i < 3; i++) {
        rgb[i] = std::clamp(rgb[i], 0.0f, 1.0f);
    }
}

// A box blur over the covered texels only, rows then columns.
void Blur(Part *part, uint32_t radius)
{
    // The radius is cut to the map's side, beyond which there are no texels to find, and this also
    // keeps the conversion to int in range.
    const int side = int(part->side), r = int(std::min<uint32_t>(radius, part->side));
    if (r == 0) {
        return;
    }
    std::vector<float> out(part->rgb.size());
    for (int pass = 0; pass < 2; pass++) {
        for (int y = 0; y < side; y++) {
            for (int x = 0; x < side; x++) {
                const size_t at = size_t(y) * side + x;
                if (!part->texels[at].covered) {
                    // Uncovered texels have to be copied too, because the two buffers change
                    // places after each pass.
                    std::copy_n(&part->rgb[3 * at], 3, &out[3 * at]);
                    continue;
                }
                float sum[3] = {0, 0, 0};
                int n = 0;
                for (int d = -r; d <= r; d++) {
                    const int sx = pass == 0 ? x + d : x, sy = pass == 0 ? y : y + d;
                    if (sx < 0 || sy < 0 || sx >= side || sy >= side) {
                        continue;
                    }
                    const size_t s = size_t(sy) * side + sx;
                    if (!part->texels[s].covered) {
                        continue;
                    }
                    for (int i = 0; i < 3; i++) {
                        sum[i] += part->rgb[3 * s + i];
                    }
                    n++;
                }
                for (int i = 0; i < 3; i++) {
                    // The count is at least 1, since the texel itself is covered. A radius of 2
                    // averages up to 5 texels, and fewer at the map's border or beside uncovered
                    // ones, so edges do not darken.
                    out[3 * at + i] = sum[i] / float(n);
                }
            }
        }
        part->rgb.swap(out);
    }
}

// Texels no triangle covers take their nearest covered neighbour's light, so that filtering
// at the parts' edges does not bring in black.
void Dilate(Part *part)
{
    const int side = int(part->side);
    std::vector<bool> done(part->texels.size());
    for (size_t i = 0; i < done.size(); i++) {
        done[i] = part->texels[i].covered;
    }
    for (int round = 0; round < 4; round++) {
        // Filled texels are marked in a copy, so they can pass light on only from the next round.
        // Marked in place, one round would carry a colour along a whole row. Four rounds reach
        // four steps from the covered area; texels further out keep the black they started with.
        std::vector<bool> next = done;
        for (int y = 0; y < side; y++) {
            for (int x = 0; x < side; x++) {
                const size_t at = size_t(y) * side + x;
                if (done[at]) {
                    continue;
                }
                const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
                for (int k = 0; k < 4; k++) {
                    const int sx = x + dx[k], sy = y + dy[k];
                    if (sx >= 0 && sy >= 0 && sx < side && sy < side && done[size_t(sy) * side + sx]) {
                        std::copy_n(&part->rgb[3 * (size_t(sy) * side + sx)], 3, &part->rgb[3 * at]);
                        next[at] = true;
                        break;
                    }
                }
            }
        }
        done.swap(next);
    }
}

T_TEXTURE *MapFor(Part *part, uint32_t n)
{
    T_MATERIAL *m = part->material;
    const std::string name = LightMapName(m->resource.node.name, n);
    T_TEXTURE *held = m->maps[1];
    T_TEXTURE *map = held;
    // The map already in the slot is written over only if its size, format and kind fit and it has
    // pixels in memory; otherwise a new one is made.
    if (held == nullptr || held->width != part->side || held->height != part->side || held->format != RM_ARGB_8888 ||
        (held->flags & (TEXF_RENDERTARGET | TEXF_CUBEMAP)) || held->data == nullptr) {
        // The new map is made before the old one is let go, so a failure here leaves the material
        // as it was.
        map = CreateFunctionTexture(name.c_str(), RM_ARGB_8888, part->side, part->side, nullptr, nullptr);
        if (map == nullptr) {
            myprintf(0, "CalcSceneDiffuseLightingAndShadows: Could not make %s", name.c_str());
            return nullptr;
        }
        // A render target is only replaced in the slot and not removed.
        if (held != nullptr && !(held->flags & TEXF_RENDERTARGET)) {
            // The slot's texture may be on a stage too (the normalisation map a load put there).
            for (T_TEXTURE *&stage : m->stages) {
                // Cleared before the texture is removed, or a stage would go on pointing at it.
                stage = stage == held ? nullptr : stage;
            }
            RemoveResource(&held->resource);
        }
    }
    m->maps[1] = map;
    // Bit 1 of the mask stands for maps[1], the slot just filled.
    m->mapmask |= 2;
    TakeLightMappedForm(m, map);
    return map;
}

void WriteMap(T_TEXTURE *map, const Part &part)
{
    const uint32_t side = part.side, bpp = GetBytesPerPixel(RM_ARGB_8888);
    for (uint32_t i = 0; i < side * side; i++) {
        // Relies on colours within 0 to 1, as LightTexel clamps them and averaging or copying
        // keeps them; a larger value would spill into the neighbouring channel. The colour (1,
        // 0.5, 0) becomes 0xFFFF8000, as 127.5 rounds up to 128.
        const float *c = &part.rgb[3 * i];
        const uint32_t argb = 0xFF000000u | uint32_t(std::lround(c[0] * 255.0f)) << 16 |
                              uint32_t(std::lround(c[1] * 255.0f)) << 8 | uint32_t(std::lround(c[2] * 255.0f));
        WriteRasterPixel(RM_ARGB_8888, map->data + size_t(i) * bpp, argb);
    }
    // The pixels in memory are final by now; they are sent on only if the map already has a device
    // texture to refresh.
    if (map->device != NO_DEVICE_TEXTURE && map->device != nullptr) {
        DownloadTexture(map);
    }
}

// Remembers the last percentage, so that the callback is not called again for the same number,
// except for 100. Its start value matches no percentage, so the first report gets through. A
// callback that returns 0 stops the run for good: later reports answer false without calling it.
struct Progress {
    uint32_t last = ~0u;
    bool stopped = false;
    bool Report(uint32_t percent, const char *step)
    {
        _VisionBase.stepname = step;
        if (_VisionBase.stepprogress == nullptr || stopped) {
            return !stopped;
        }
        if (percent == last && percent != 100) {
            return true;
        }
        last = percent;
        stopped = _VisionBase.stepprogress(_VisionBase.progressdata, percent) == 0;
        return !stopped;
    }
};

}  // namespace

// ---- runs ---------------------------------------------------------------------------------

bool CalcSceneDiffuseLightingAndShadows(t_scene *scene)
{
    // Zero threads leaves their number to CalcSceneLightMaps, and false asks for the octree.
    const T_LIGHTMAP_RUN run = {0, false};
    return CalcSceneLightMaps(scene, &run);
}

bool CalcSceneLightMaps(t_scene *scene, const T_LIGHTMAP_RUN *run)
{
    // The scene's triangles are gathered once as occluders and the parts to light are listed.
    // Then, part by part, texture coordinates are ensured, texels found, lit on several threads,
    // blurred if wanted, spread outwards and written to the material's map. False means no scene
    // or a stopped run, and parts finished before the stop keep their maps. A map that could not
    // be made is skipped without failing the run. A null run means the defaults.
    Progress progress;
    if (scene == nullptr) {
        return false;
    }
    _VisionBase.scene = scene;
    if (!progress.Report(0, "Collecting triangles")) {
        return false;
    }
    Occluders occluders;
    // A failed build is logged and the run goes on: the root is null then, and Occluded searches
    // all triangles, only more slowly.
    if (!GatherOccluders(scene, &occluders, run == nullptr || !run->bruteforce)) {
        myprintf(0, "CalcSceneDiffuseLightingAndShadows: Could not build %s", "the octree");
    }
    Lights lights;
    for (t_Node *n = scene->lights.head; n->succ != nullptr; n = n->succ) {
        const T_LIGHT *light = reinterpret_cast<const T_LIGHT *>(n);
        if (!IsLightOff(light)) {
            lights.on.push_back(light);
        }
    }
    // The parts, with their sizes, so that progress counts texels.
    std::vector<Part> parts;
    std::vector<FMATRIX> matrices;
    ForEachTriangleTable(scene, [&](t_object *, t_vt *table, FMATRIX &world) {
        // Only tables with the light-mapped coordinate layout and a material of their own take
        // part. The stride check makes sure that a whole corner record, with the second texture
        // set that EnsureSecondSet may write, fits in each vertex.
        if ((table->mode & VTM_TEXCOORDS) != VTM_LIGHT_MAPPED || table->material == nullptr ||
            table->material == &DefaultMaterial || table->datastride < sizeof(T_FACE_CORNER)) {
            return;
        }
        float area = 0.0f;
        ForEachWorldTriangle(table, world, [&](const T_FACE_CORNER *const *, const fvector *w) { area += Area(w); });
        if (!(area > 1e-6f)) {
            return;   // nothing to light
        }
        Part part;
        part.table = table;
        part.material = table->material;
        part.side = SideForArea(area);
        parts.push_back(std::move(part));
        // Kept in step with parts: entry i is the world matrix of part i.
        matrices.push_back(world);
    });
    uint64_t total = 0;
    for (const Part &p : parts) {
        total += uint64_t(p.side) * p.side;
    }
    // At least one pass, since LightTexel divides by the number.
    const uint32_t passes = std::clamp<uint32_t>(_VisionBase.shadowpasses, 1, kMaxPasses);
    const bool blur = _VisionBase.blurswitch == 2;
    uint32_t threads = run != nullptr ? run->threads : 0;
    if (threads == 0) {
        const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
        // Leaves one core free where there are several. The core count may be reported as 0 when
        // it is unknown, which still gives one thread.
        threads = std::max(1u, cores - 1);
    }
    uint64_t done = 0;
    char step[96];
    // The materials given a map draw their tables with it once the run ends, stopped or not.
    std::vector<T_MATERIAL *> mapped;
    // Its destructor does the work on every way out of the loop below. It is declared after the
    // list it refers to, so it runs while that list still exists.
    struct Apply {
        t_scene *scene;
        std::vector<T_MATERIAL *> &materials;
        ~Apply()
        {
            for (T_MATERIAL *m : materials) {
                UpdateMaterialInScene(scene, m, 1);
            }
        }
    } apply{scene, mapped};
    for (size_t i = 0; i < parts.size(); i++) {
        Part &part = parts[i];
        std::snprintf(step, sizeof(step), "%s", LightMapName(part.material->resource.node.name, uint32_t(i)).c_str());
        // Must come before the rasterising, which reads the second texture set this may replace.
        EnsureSecondSet(part.table, matrices[i], part.side);
        RasterisePart(&part, matrices[i]);
        part.rgb.assign(part.texels.size() * 3, 0.0f);
        const uint32_t count = uint32_t(part.texels.size());
        std::atomic<uint32_t> next{0}, lit{0};
        std::atomic<bool> stop{false};
        // One chunk of texels; false once none is left or the run stops.
        auto chunk = [&]() {
            constexpr uint32_t kChunk = 64;
            // Each thread claims the next 64 texels in one atomic step, so no texel is lit twice
            // and threads need not wait for one another. The counter may run past the end, which
            // is why begin is checked. A chunk claimed after a stop is dropped.
            const uint32_t begin = next.fetch_add(kChunk);
            if (begin >= count || stop.load(std::memory_order_relaxed)) {
                return false;
            }
            const uint32_t end = std::min(count, begin + kChunk);
            for (uint32_t t = begin; t < end; t++) {
                if (part.texels[t].covered) {
                    LightTexel(part, lights, occluders, passes, t, &part.rgb[3 * t]);
                }
            }
            // Uncovered texels count as well, because the total for the progress includes them.
            lit.fetch_add(end - begin);
            return true;
        };
        std::vector<std::thread> workers;
        // Starts at 1 because the calling thread is one of the workers, and never makes more
        // threads than there are chunks: 256 texels are 4 chunks, so at most 3 extra threads.
        for (uint32_t k = 1; k < std::min(threads, (count + 63) / 64); k++) {
            workers.emplace_back([&chunk] {
                while (chunk()) {
                }
            });
        }
        // The caller's thread takes its share and reports between its chunks, so that even a
        // run on one thread shows progress and can be stopped.
        while (chunk()) {
            const uint64_t now = done + lit.load();
            // Scaled to 99, so that 100 is left for the end of the run: 5000 of 10000 texels
            // report 49.
            if (!progress.Report(uint32_t(total > 0 ? now * 99 / total : 0), step)) {
                stop = true;
            }
        }
        for (std::thread &w : workers) {
            // The workers use this part's counters, colours and the chunk function by reference,
            // so they must be finished before any of these is read on or goes out of scope, on a
            // stop too.
            w.join();
        }
        if (stop.load() || progress.stopped) {
            return false;
        }
        done += count;
        if (blur) {
            // Blurring comes before the spreading, so that the texels around the parts take over
            // the blurred colours.
            Blur(&part, _VisionBase.blurradius);
        }
        Dilate(&part);
        if (T_TEXTURE *map = MapFor(&part, uint32_t(i))) {
            WriteMap(map, part);
            // A material used by several parts is listed once, so its tables are updated only once
            // at the end.
            if (std::find(mapped.begin(), mapped.end(), part.material) == mapped.end()) {
                mapped.push_back(part.material);
            }
        }
        if (!progress.Report(uint32_t(total > 0 ? done * 99 / total : 0), step)) {
            return false;
        }
    }
    progress.Report(100, "Done");
    _VisionBase.stepname = nullptr;
    return true;
}

// ---- the maps' names ------------------------------------------------------------------------

std::string LightMapName(const char *material, uint32_t n)
{
    std::string name;
    // Only ASCII letters, digits and the underscore are kept: "Wall 01.x" with number 3 becomes
    // "Wall01x_lm3". Names that differ only in dropped characters stay apart through the number,
    // which is different for each part of a run.
    for (const char *c = material != nullptr ? material : ""; *c != 0; c++) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_') {
            name += char(ch);
        }
    }
    // Covers a null or empty name and one of which no character was kept.
    if (name.empty()) {
        name = "material";
    }
    return name + "_lm" + std::to_string(n);
}
