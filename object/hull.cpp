/*
 * Builds a hull from an object's first triangle table and keeps it in step with the body. Its
 * triangles hold pointers into the point array of the base class, so moving the points moves the
 * faces, and copying a hull means redirecting those pointers. Normals, areas, centroids and
 * volumes are worked out from local positions, so DeriveTriangles has to run after each change of
 * shape; UpdateStep changes only world positions and leaves them alone.
 */
#include <cmath>
#include <cstring>
#include <vector>
#include "exec/log.h"
#include "object/internal.h"
#include "object/pointset.h"
#include "vision/object.h"
#include "vision/vertextable.h"

using namespace dyn;

namespace {

// The first table of the object's current level, when it holds indexed triangles.
t_vt *FirstTriangleTable(t_object *object)
{
    // A first node without a successor is the list's end marker, not a table, so such a list
    // counts as empty.
    const t_List *list = object->vtlist;
    if (list == nullptr || list->head == nullptr || list->head->succ == nullptr) {
        return nullptr;
    }
    auto *table = reinterpret_cast<t_vt *>(list->head);
    const bool faces = (table->mode & VTM_INDEXED) && (table->mode & VTM_KIND) == VTM_TRIANGLES &&
                       table->facedata != nullptr && table->devicevertices != nullptr;
    return faces ? table : nullptr;
}

// A face corner's object vertex: the index in the object's vertex array, or -1 when the
// corner links to none of them. The table numbers its own vertices in order of first use,
// so only this link says which object vertex a corner is.
int64_t ObjectVertexOf(const t_object *object, const void *devicevertex)
{
    if (devicevertex == nullptr || object->vertices == nullptr) {
        return -1;
    }
    const T_FACE_CORNER *record = GetDeviceVertexRecord(devicevertex);
    if (record == nullptr || record->vertex == nullptr) {
        return -1;
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(object->vertices);
    const uintptr_t at = reinterpret_cast<uintptr_t>(record->vertex);
    // The order matters: below the base the unsigned difference would wrap. If a vertex took 40
    // bytes, a link 80 bytes in would give index 2 and one 84 bytes in would be refused.
    if (at < base || (at - base) % sizeof(T_VERTICE) != 0 || (at - base) / sizeof(T_VERTICE) >= object->vertexcount) {
        return -1;
    }
    return int64_t((at - base) / sizeof(T_VERTICE));
}

}  // namespace

cGeomHull::cGeomHull(const cGeomHull &other, uint32_t capacity)
    : cGeomPointSet(other, capacity), trianglecount(other.trianglecount),
      triangles(new T_HULL_TRIANGLE[other.trianglecount]), centrepoint(other.centrepoint)
{
    for (uint32_t i = 0; i < trianglecount; i++) {
        triangles[i] = other.triangles[i];
        for (T_POINT_RECORD *&p : triangles[i].point) {
            // Keeps the index and changes the array: other.points + 5 becomes points + 5.
            // Otherwise the copy would follow the other hull's points and dangle once that hull is
            // gone.
            p = points + (p - other.points);
        }
    }
}

cGeomHull::cGeomHull(t_object *object, uint32_t capacity) : cGeomPointSet(object, capacity)
{
    type = GEOM_HULL;
    InitNearestHit(&centrepoint);
    fvector c = object->centre.pos;
    // DeriveTriangles subtracts this centre from the points' local positions, so it must be set
    // before that call and in the same space.
    FMatrixTransformCoord(&centrepoint.local, &object->local, &c);
    t_vt *table = FirstTriangleTable(object);
    std::vector<T_HULL_TRIANGLE> faces;
    uint32_t left = 0;
    for (uint32_t i = 0; table != nullptr && i < table->facecount; i++) {
        const T_VT_FACE *face = GetVertexTableFace(table, i);
        T_HULL_TRIANGLE t = {};
        bool linked = true;
        for (uint32_t k = 0; k < 3 && linked; k++) {
            const int64_t v = ObjectVertexOf(object, face->corner[k]);
            // The object's vertex index is used directly as the point index, so it must also lie
            // within the point set. One bad corner drops the whole face.
            linked = v >= 0 && uint64_t(v) < pointcount;
            t.point[k] = linked ? &points[v] : nullptr;
        }
        if (linked) {
            faces.push_back(t);
        } else {
            left++;
        }
    }
    if (left != 0) {
        const char *name = object->resource.resource.node.name;
        myprintf(1, "cGeomHull: Left out %u faces of object %s whose corners are not its vertices", left,
                 name != nullptr ? name : "");
    }
    trianglecount = uint32_t(faces.size());
    triangles = new T_HULL_TRIANGLE[trianglecount];
    std::memcpy(triangles, faces.data(), sizeof(T_HULL_TRIANGLE) * trianglecount);
    DeriveTriangles();
}

cGeomHull::~cGeomHull()
{
    delete[] triangles;
}

void cGeomHull::DeriveTriangles()
{
    const fvector c = centrepoint.local;
    for (uint32_t i = 0; i < trianglecount; i++) {
        T_HULL_TRIANGLE &t = triangles[i];
        const fvector p0 = t.point[0]->local, p1 = t.point[1]->local, p2 = t.point[2]->local;
        t.centroid = FVectorScale(FVectorAdd(FVectorAdd(p0, p1), p2), 1.0f / 3.0f);
        fvector n = FVectorCrossed(FVectorSub(p1, p0), FVectorSub(p2, p0));
        t.area = FVectorNorm(&n);
        t.normal = Normalised(n);
        const fvector a = FVectorSub(p0, c), b = FVectorSub(p1, c), d = FVectorSub(p2, c);
        // The tetrahedron between the face and the centre point: edges of length 1 along the three
        // axes give 1 / 6. The absolute value makes the result independent of the winding.
        t.volume = std::fabs(FVectorDot(a, FVectorCrossed(b, d))) / 6.0f;
    }
}

void cGeomHull::MoveShape(FMATRIX *m)
{
    cGeomPointSet::MoveShape(m);
    // Read after the base class has moved the shape, and before DeriveTriangles measures the
    // volumes from it.
    centrepoint.local = centre;
    DeriveTriangles();
}

cGeom *cGeomHull::Clone()
{
    return new cGeomHull(*this, neighbourcapacity);
}

void cGeomHull::Reset()
{
    cGeomPointSet::Reset();
    centrepoint.previous = centrepoint.surface = centrepoint.world;
}

void cGeomHull::PrepareCollision(cGeom *other)
{
    // Only an octree partner has its triangles gathered here; for others the neighbour list is
    // left as it is.
    auto *octree = other->type == GEOM_OCTREE ? dynamic_cast<cGeomOctree *>(other) : nullptr;
    if (octree != nullptr) {
        fvector c, worldhalf;
        GetGeometryWorldBox(this, &half, &c, &worldhalf);
        cGeomOctree::FindBox(octree, &c, &worldhalf, this);
    }
}

void cGeomHull::UpdateStep()
{
    PlacePoints();
    for (uint32_t i = 0; i < pointcount; i++) {
        points[i].surface = points[i].world;
    }
    // Saved before the next line overwrites it; in the other order previous would equal world and
    // the movement of the sub-step would be lost.
    centrepoint.previous = centrepoint.world;
    centrepoint.world = PointToWorld(matrix, centrepoint.local);
}

uint32_t cGeomHull::Collide(uint32_t othertype, cGeom *other)
{
    return CollideByTable(GEOM_HULL, this, othertype, other);
}
