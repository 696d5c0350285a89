/*
 * Builds a convex hull from an object's vertices with Qhull and answers whether spheres and boxes
 * lie hidden behind it. Hull::Build copies Qhull's result into arrays of its own;
 * HullOccluder::Build then reserves room for planes and world vertices. Update turns these, for
 * one eye position, into the plane list that TestSphere and TestBox read, so the tests answer for
 * the eye of the last Update and report visible before the first. Release has to run before
 * destruction, since the destructors only report what is still held.
 */
#include "vision/occluder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "exec/log.h"
#include "exec/memory.h"
#include "vision/debugdraw.h"
#include "vision/object.h"

namespace {

const char *NameOf(const t_object *object)
{
    const char *name = object->resource.resource.node.name;
    return name != nullptr ? name : "";
}

// Qhull's messages, one log line each; they never reach standard output.
void LogQhullText(char *text, size_t length)
{
    if (text == nullptr) {
        return;
    }
    char *line = text;
    // The loop takes in text[length], so a last line without a newline is logged too; that byte
    // must be writable, as the terminating null of a closed memory stream is. Empty lines are
    // skipped.
    for (char *end = text; end <= text + length; ++end) {
        if (end == text + length || *end == '\n') {
            const char kept = *end;
            *end = '\0';
            if (*line != '\0') {
                myprintf(2, "Hull: %s", line);
            }
            *end = kept;
            line = end + 1;
        }
    }
}

// Qhull's own check of its output; its errors jump back here, never out of the program.
// No object with a destructor may live in this frame.
int CheckQhullOutput(qhT *qh)
{
    // With NOerrexit set, Qhull ends the program on an error instead of jumping. It is set again
    // below because the jump buffer refers to this frame and is useless once the function returns.
    qh->NOerrexit = False;
    int code = setjmp(qh->errexit);
    if (code == 0) {
        qh_check_output(qh);
    }
    qh->NOerrexit = True;
    return code;
}

fvector World(const Hull &hull, const fvector &p)
{
    // Flags and matrix are read through pointers into the object, so the result follows the
    // object's state at the call, not at Build.
    if (*hull.flags & OBJF_FROZEN) {
        return p;
    }
    fvector out;
    fvector in = p;
    TransformFMatrixFV(const_cast<FMATRIX *>(hull.matrix), &in, &out);
    return out;
}

fvector WorldNormal(const Hull &hull, const fvector &n)
{
    if (*hull.flags & OBJF_FROZEN) {
        return n;
    }
    fvector out;
    fvector in = n;
    ApplyFMatrixFV(const_cast<FMATRIX *>(hull.matrix), &in, &out);
    return out;
}

}  // namespace

// ---- the hull -----------------------------------------------------------------------------

Hull::Hull() = default;

Hull::~Hull()
{
    if (tris != nullptr || vertices != nullptr) {
        AssertMessage(__FILE__, __LINE__, "tris == NULL && vertices == NULL", "## hull not properly freed ##");
    }
}

// Needs an empty hull, as the counters go on from their present values. The object must outlive
// the hull, which keeps pointers into it. On failure the hull stays empty.
void Hull::Build(t_object *object)
{
    // Set ahead of the early returns, because HullOccluder::Build calls World on the hull even
    // when it stays empty.
    matrix = &object->local;
    flags = &object->flags;
    const uint32_t n = object->vertexcount;
    if (n == 0 || object->vertices == nullptr) {
        AssertMessage(__FILE__, __LINE__, "object->n_vertices != 0",
                      FormatTempString("the object %s has no vertices\n", NameOf(object)));
        return;
    }
    auto *points = static_cast<coordT *>(AllocMem(n * 3 * sizeof(coordT)));
    if (points == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < n; i++) {
        points[i * 3] = object->vertices[i].pos.x;
        points[i * 3 + 1] = object->vertices[i].pos.y;
        points[i * 3 + 2] = object->vertices[i].pos.z;
    }
    char *messages = nullptr;
    size_t length = 0;
    FILE *errors = open_memstream(&messages, &length);
    qhT context;
    qhT *qh = &context;
    qh_zero(qh, errors);
    // Triangulated, so that every facet gives one triangle and two planes at most.
    char options[] = "qhull Qt";
    // False leaves the points array owned by this method. Qhull's vertices point into it, so it is
    // freed last.
    int code = qh_new_qhull(qh, 3, int(n), points, False, options, nullptr, errors);
    if (code == 0) {
        code = CheckQhullOutput(qh);
    }
    if (code == 0) {
        const uint32_t hullvertices = uint32_t(qh->num_vertices);
        uint32_t hullfacets = 0;
        facetT *facet;
        FORALLfacets {
            hullfacets += qh_setsize(qh, facet->vertices) >= 3 ? 1 : 0;
        }
        // Counts and corner indices are 16 bits wide and would wrap on a larger hull.
        if (hullvertices > 0xFFFF || hullfacets > 0xFFFF) {
            myprintf(1, "Hull: %s has %u vertices and %u faces, more than a hull holds", NameOf(object),
                     hullvertices, hullfacets);
        } else {
            vertices = static_cast<fvector *>(AllocMemC(hullvertices * sizeof(fvector)));
            tris = static_cast<T_OCCLUDER_TRIANGLE *>(AllocMemC(hullfacets * sizeof(T_OCCLUDER_TRIANGLE)));
            // Qhull numbers its vertices itself; the hull numbers them in list order.
            auto *index = static_cast<uint16_t *>(AllocMemC((uint32_t(qh->vertex_id) + 1) * sizeof(uint16_t)));
            if (vertices != nullptr && tris != nullptr && index != nullptr) {
                // Ids have gaps where Qhull dropped vertices while building, so index is sized by
                // Qhull's id counter, not by the vertex count. Ids 12, 3 and 9 in list order
                // become 0, 1 and 2.
                vertexT *vertex;
                FORALLvertices {
                    index[vertex->id] = vertexcount;
                    vertices[vertexcount++] = {float(vertex->point[0]), float(vertex->point[1]), float(vertex->point[2])};
                }
                // Must skip the same facets as the counting loop above, or the writes would run
                // past tris.
                FORALLfacets {
                    if (qh_setsize(qh, facet->vertices) < 3) {
                        continue;
                    }
                    T_OCCLUDER_TRIANGLE &t = tris[tricount++];
                    for (int i = 0; i < 3; i++) {
                        // The order comes from Qhull's vertex set and says nothing of winding: the
                        // normal tells the outward side, and ToggleEdge takes an edge in either
                        // direction.
                        t.corner[i] = index[static_cast<vertexT *>(SETelem_(facet->vertices, i))->id];
                    }
                    t.normal = {float(facet->normal[0]), float(facet->normal[1]), float(facet->normal[2])};
                    t.d = float(facet->offset);
                    for (int i = 0; i < 3; i++) {
                        t.edge[i][0] = t.corner[i];
                        t.edge[i][1] = t.corner[(i + 1) % 3];
                    }
                }
            } else {
                Release();
            }
            FreeMemSafe(index);
        }
    } else {
        myprintf(1, "Hull: no hull for %s (%u points; qhull error %d)", NameOf(object), n, code);
    }
    // Runs after a failure too. Qhull has to be done with the stream before it is closed, and the
    // stream closed before messages and length can be read.
    qh_freeqhull(qh, !qh_ALL);
    int curlong = 0;
    int totlong = 0;
    qh_memfreeshort(qh, &curlong, &totlong);
    std::fclose(errors);
    LogQhullText(messages, length);
    std::free(messages);
    FreeMem(points, 0);
}

void Hull::DrawDebug()
{
    for (uint32_t i = 0; i < tricount; i++) {
        const T_OCCLUDER_TRIANGLE &t = tris[i];
        fvector a = World(*this, vertices[t.corner[0]]);
        fvector b = World(*this, vertices[t.corner[1]]);
        fvector c = World(*this, vertices[t.corner[2]]);
        DrawDebugLine(&a, &b, 0xFF606060);
        DrawDebugLine(&b, &c, 0xFF606060);
        DrawDebugLine(&c, &a, 0xFF606060);
        // The low three bits of i pick one of eight colours: triangle 1 gets 0x3F0000FF, triangle
        // 2 0x3F01FE00, and triangle 8 repeats triangle 0.
        const uint32_t fill = (((i & 4) * 256 + (i & 2)) * 256 + (i & 1)) * 255 + (63u << 24);
        DrawDebugTriangle(&a, &b, &c, fill);
        // The normal from the triangle's middle, as long as its first edge.
        fvector middle = FVectorScale(FVectorAdd(FVectorAdd(a, b), c), 1.0f / 3.0f);
        fvector tip = FVectorAdd(middle, FVectorScale(WorldNormal(*this, t.normal), FDist(&a, &b)));
        DrawDebugLine(&middle, &tip, 0xFFFF0000);
    }
}

void Hull::Release()
{
    FreeMemSafe(tris);
    FreeMemSafe(vertices);
    tris = nullptr;
    vertices = nullptr;
    tricount = 0;
    vertexcount = 0;
}

// ---- the occluder ---------------------------------------------------------------------------

HullOccluder::HullOccluder() = default;

HullOccluder::~HullOccluder()
{
    if (planes != nullptr) {
        AssertMessage(__FILE__, __LINE__, "planes == NULL", "##  object not properly freed ##");
    }
}

void HullOccluder::Build(t_object *object)
{
    hull.Build(object);
    if (hull.tricount > 0) {
        // If F of T triangles on a closed hull face the eye, the silhouette has at most 3F and at
        // most 3(T - F) edges, so faces plus edges peak at 2T. A box seen from a corner has 12
        // triangles, 3 distinct face planes and 6 silhouette edges: 9 planes in 24 places.
        planes = static_cast<T_OCCLUDER_PLANE *>(AllocMemC(2u * hull.tricount * sizeof(T_OCCLUDER_PLANE)));
        world_ = static_cast<fvector *>(AllocMemC(hull.vertexcount * sizeof(fvector)));
        // Both arrays or neither: Update checks planes alone and then writes world_.
        if (planes == nullptr || world_ == nullptr) {
            FreeMemSafe(planes);
            FreeMemSafe(world_);
            planes = nullptr;
            world_ = nullptr;
        }
    }
    // Made for an empty hull too, since Update rewinds the table before it looks at planes. Four
    // bytes hold one edge.
    AddTable(&edges, 4, 1);
    centre = World(hull, object->centre.pos);
}

void HullOccluder::DrawDebug()
{
    hull.DrawDebug();
    for (uint32_t i = 0; world_ != nullptr && i < edges.used; i++) {
        const auto *edge = static_cast<const uint16_t *>(GetTableEntry(&edges, i));
        DrawDebugLine(&world_[edge[0]], &world_[edge[1]], 0xFFFF0000);
    }
}

// Planes equal to one already there add nothing: the triangles of one flat face share
// their plane exactly.
void HullOccluder::AddPlane(const fvector &normal, float d)
{
    for (uint32_t i = 0; i < planecount; i++) {
        if (planes[i].d == d && planes[i].normal.x == normal.x && planes[i].normal.y == normal.y &&
            planes[i].normal.z == normal.z) {
            return;
        }
    }
    if (planecount < 2u * hull.tricount) {
        planes[planecount++] = {normal, d};
    }
}

// An edge between two facing triangles is added by the first and removed by the second, so what
// remains borders just one: the silhouette. Triangles (0, 1, 2) and (2, 1, 3) cancel edge 1-2 and
// leave 0-1, 2-0, 1-3 and 3-2.
void HullOccluder::ToggleEdge(uint16_t a, uint16_t b)
{
    for (uint32_t i = 0; i < edges.used; i++) {
        auto *edge = static_cast<uint16_t *>(GetTableEntry(&edges, i));
        if ((edge[0] == a && edge[1] == b) || (edge[0] == b && edge[1] == a)) {
            RemoveTableEntry(&edges, edge, -1);
            return;
        }
    }
    const uint16_t entry[2] = {a, b};
    AddTableEntryResize(&edges, entry, 32);
}

void HullOccluder::Update(const FMATRIX *eye)
{
    planecount = 0;
    RewindTable(&edges);
    if (planes == nullptr) {
        return;
    }
    const fvector at = {eye->m[12], eye->m[13], eye->m[14]};
    for (uint32_t i = 0; i < hull.vertexcount; i++) {
        world_[i] = World(hull, hull.vertices[i]);
    }
    for (uint32_t i = 0; i < hull.tricount; i++) {
        const T_OCCLUDER_TRIANGLE &t = hull.tris[i];
        const fvector normal = WorldNormal(hull, t.normal);
        bool facing = false;
        for (uint16_t corner : t.corner) {
            // In exact arithmetic the three corners give the same value, as they lie in the plane.
            // Accepting any negative one lets a triangle seen nearly edge-on count as facing in
            // spite of rounding.
            facing = facing || FVectorDot(normal, FVectorSub(world_[corner], at)) < 0.0f;
        }
        if (!facing) {
            continue;
        }
        // t.d belongs to the hull's own space, so the distance is worked out again from a world
        // corner.
        AddPlane(normal, -FVectorDot(normal, world_[t.corner[0]]));
        for (const auto &edge : t.edge) {
            ToggleEdge(edge[0], edge[1]);
        }
    }
    for (uint32_t i = 0; i < edges.used; i++) {
        const auto *edge = static_cast<const uint16_t *>(GetTableEntry(&edges, i));
        const fvector &a = world_[edge[0]];
        fvector normal = FVectorCrossed(FVectorSub(a, at), FVectorSub(world_[edge[1]], at));
        if (FVectorNormal(&normal, &normal) == 0.0f) {
            continue;  // the eye lies on the edge's line: no plane
        }
        // The edge's direction is arbitrary, so the cross product may point inward; the centre has
        // to end up on the negative, hidden side.
        if (FVectorDot(normal, FVectorSub(a, centre)) < 0.0f) {
            normal = FVectorScale(normal, -1.0f);
        }
        AddPlane(normal, -FVectorDot(normal, at));
    }
}

uint32_t HullOccluder::TestSphere(const fvector *c, float radius)
{
    if (planecount == 0) {
        return 0;  // an empty hull hides nothing
    }
    // The first plane the sphere is not wholly behind decides. With radius 2, a distance of 3
    // returns 0 and 1 returns 63, while -2 passes on to the next plane; 64 needs every plane
    // passed.
    for (uint32_t i = 0; i < planecount; i++) {
        const float d = FVectorDot(planes[i].normal, *c) + planes[i].d;
        if (d > radius) {
            return 0;
        }
        if (d > -radius) {
            return 63;
        }
    }
    return 64;
}

uint32_t HullOccluder::Reserved()
{
    return 0;
}

uint32_t HullOccluder::TestBox(t_object *object)
{
    if (planecount == 0) {
        return 0;
    }
    // The hidden region is an intersection of half spaces and so convex: eight hidden corners mean
    // a hidden box. The bits of k choose the signs, so k = 5 is +x, -y, +z.
    for (uint32_t k = 0; k < 8; k++) {
        fvector corner = {object->centre.pos.x + (k & 1 ? object->half[0] : -object->half[0]),
                          object->centre.pos.y + (k & 2 ? object->half[1] : -object->half[1]),
                          object->centre.pos.z + (k & 4 ? object->half[2] : -object->half[2])};
        if (!(object->flags & OBJF_FROZEN)) {
            TransformFMatrixFV(&object->absolute, &corner, &corner);
        }
        for (uint32_t i = 0; i < planecount; i++) {
            if (FVectorDot(planes[i].normal, corner) + planes[i].d > 0.0f) {
                return 0;
            }
        }
    }
    return 1;
}

void HullOccluder::Release()
{
    FreeMemSafe(planes);
    FreeMemSafe(world_);
    planes = nullptr;
    world_ = nullptr;
    hull.Release();
    EmptyTable(&edges);
    planecount = 0;
    centre = {};
}

// ---- the render hooks -------------------------------------------------------------------------

void UpdateOccluder(t_object *occluder, const FMATRIX *eye)
{
    if (occluder->occluder != nullptr) {
        occluder->occluder->Update(eye);
    }
}

uint32_t OccluderTestSphere(t_object *occluder, const fvector *centre, float radius)
{
    return occluder->occluder != nullptr ? occluder->occluder->TestSphere(centre, radius) : 0;
}

// Zero means visible, as in OccluderTestSphere, but hidden is 1 here and not 64.
uint32_t OccluderTestBox(t_object *occluder, t_object *object)
{
    return occluder->occluder != nullptr ? occluder->occluder->TestBox(object) : 0;
}
