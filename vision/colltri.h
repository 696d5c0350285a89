// Collision triangles: the physics record of one triangle of the scene's static geometry.
// A collision table (a vertex table with both VTM_INDEXED and VTM_FACE_OWNERS) stores one
// record per face in its face array: the face entry's corners, material and object come
// first, the derived fields follow. The octree holds pointers to these records; the
// physics (object/) includes this header and reads them.
// Sections: the record, the collision object set, preparing.
#pragma once
#include <cstddef>
#include <cstdint>
#include "geodex/projection.h"
#include "vision/vertextable.h"

struct t_scene;
struct t_object;
struct T_MATERIAL;

// ---- the record ------------------------------------------------------------------------

struct T_COLLISION_TRIANGLE {
    void *vertex[3];                 // device vertices of the table; each links its corner record
    T_MATERIAL *material;            // its surface code byte is the triangle's surface
    t_object *object;                // the object the triangle comes from
    fvector centroid;                // m
    fvector normal;                  // unit, (V1 - V0) x (V2 - V0); as is when that is 0
    fvector boxcentre;               // m, axis-aligned bounds of the corners
    fvector boxhalf;                 // m
    float radius;                    // m, centroid to the farthest corner
    float e1e1, e2e2, e1e2;          // m², of e1 = V1 - V0 and e2 = V2 - V0
    float barylimit;                 // e1e1 e2e2 - e1e2² + 0.005
    float invedge;                   // 1/m, 1 / |e1|
};

static_assert(offsetof(T_COLLISION_TRIANGLE, vertex) == offsetof(T_VT_FACE, corner) &&
                  offsetof(T_COLLISION_TRIANGLE, material) == offsetof(T_VT_FACE, material) &&
                  offsetof(T_COLLISION_TRIANGLE, object) == offsetof(T_VT_FACE, object),
              "a collision triangle is the face entry of its table");

// Corner k's position (object space of the table's object; world space when it is frozen).
inline const fvector *GetCollisionCorner(const T_COLLISION_TRIANGLE *triangle, uint32_t k)
{
    return &GetDeviceVertexRecord(triangle->vertex[k])->vertex->pos;
}

// ---- the collision object set ----------------------------------------------------------

constexpr uint32_t COLLISION_KIND_MESH = 6;   // the collision kind of static triangle meshes
constexpr uint32_t VTM_COLLISION = VTM_INDEXED | VTM_FACE_OWNERS;

// A top-level object of kind 6: its collision tables feed the octree, the ".cdb" and the
// preparation. A nested one is left out.
bool IsCollisionObject(const t_object *object);
// The list whose tables count: level 0's for an object with levels, else the current one.
t_List *GetCollisionTableList(t_object *object);
// Both bits, and face entries large enough for the record.
bool IsCollisionTable(const t_vt *table);
inline T_COLLISION_TRIANGLE *GetCollisionTriangle(t_vt *table, uint32_t i)
{
    return reinterpret_cast<T_COLLISION_TRIANGLE *>(static_cast<uint8_t *>(table->facedata) +
                                                    size_t(i) * table->faceentrysize);
}
// func for every collision table of every collision object, in list order.
void ForEachCollisionTable(t_scene *scene, void (*func)(t_object *object, t_vt *table, void *data), void *data);
// Kind-6 objects below the top level, each logged once per call: their triangles collide with nothing.
uint32_t ReportNestedCollisionObjects(t_scene *scene);

// ---- preparing -------------------------------------------------------------------------

void PrepareCollisionTriangle(T_COLLISION_TRIANGLE *triangle);
// Every triangle of every collision table of the scene's collision objects.
void PrepareSceneCollisionTriangles(t_scene *scene);
