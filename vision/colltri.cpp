// Collision triangles: the set of objects they come from, and their derived fields.
#include "vision/colltri.h"

#include <algorithm>
#include <cmath>
#include "exec/log.h"
#include "geodex/vector.h"
#include "vision/object.h"
#include "vision/scene.h"

// ---- the collision object set ----------------------------------------------------------

bool IsCollisionObject(const t_object *object)
{
    // A parent that has no parent itself is the root, so only objects directly below the root
    // pass.
    return object->collisionkind == COLLISION_KIND_MESH && object->resource.parent != nullptr &&
           object->resource.parent->parent == nullptr;
}

t_List *GetCollisionTableList(t_object *object)
{
    return object->lod != nullptr ? GetObjectLevelTables(object, 0) : object->vtlist;
}

bool IsCollisionTable(const t_vt *table)
{
    // Both bits are compared, since a plain non-zero test would accept a table with just one of
    // them. The entry size matters because preparing writes the derived fields behind the face
    // entry; in a shorter entry they would run into the next face.
    return (table->mode & VTM_COLLISION) == VTM_COLLISION && (table->mode & VTM_KIND) >= VTM_TRIANGLES &&
           table->facedata != nullptr && table->faceentrysize >= sizeof(T_COLLISION_TRIANGLE);
}

void ForEachCollisionTable(t_scene *scene, void (*func)(t_object *object, t_vt *table, void *data), void *data)
{
    for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        t_object *object = reinterpret_cast<t_object *>(n);
        t_List *list = IsCollisionObject(object) ? GetCollisionTableList(object) : nullptr;
        // An object outside the collision set gives a null list, and the loop ends before it
        // starts.
        for (t_Node *t = list != nullptr ? list->head : nullptr; t != nullptr && t->succ != nullptr; t = t->succ) {
            t_vt *table = reinterpret_cast<t_vt *>(t);
            if (IsCollisionTable(table)) {
                func(object, table, data);
            }
        }
    }
}

namespace {

// Walks the tree depth first and adds up the finds. Depth 0 is the top level, where mesh objects
// do collide, so reporting starts at depth 1. A top-level object with a kind-6 child that has a
// kind-6 child of its own gives 2.
uint32_t ReportNested(t_List *children, uint32_t depth)
{
    uint32_t found = 0;
    for (t_Node *n = children->head; n->succ != nullptr; n = n->succ) {
        t_object *object = reinterpret_cast<t_object *>(n);
        if (depth > 0 && object->collisionkind == COLLISION_KIND_MESH) {
            myprintf(1, "Collisions: The mesh object %s is not at the top level; it collides with nothing",
                     n->name != nullptr ? n->name : "");
            found++;
        }
        found += ReportNested(&object->resource.children, depth + 1);
    }
    return found;
}

}  // namespace

uint32_t ReportNestedCollisionObjects(t_scene *scene)
{
    return ReportNested(&scene->root.resource.children, 0);
}

// ---- preparing -------------------------------------------------------------------------

void PrepareCollisionTriangle(T_COLLISION_TRIANGLE *triangle)
{
    // The corners are read through the device vertices' corner records, which must be linked by
    // now. The derived fields hold only while those positions stay as they are; after a move this
    // has to run again.
    const fvector v0 = *GetCollisionCorner(triangle, 0);
    const fvector v1 = *GetCollisionCorner(triangle, 1);
    const fvector v2 = *GetCollisionCorner(triangle, 2);
    triangle->centroid = FVectorScale(FVectorAdd(FVectorAdd(v0, v1), v2), 1.0f / 3.0f);
    const fvector e1 = FVectorSub(v1, v0);
    const fvector e2 = FVectorSub(v2, v0);
    triangle->normal = FVectorCrossed(e1, e2);
    FVectorNormal(&triangle->normal, &triangle->normal);
    const fvector low = {std::min({v0.x, v1.x, v2.x}), std::min({v0.y, v1.y, v2.y}), std::min({v0.z, v1.z, v2.z})};
    const fvector high = {std::max({v0.x, v1.x, v2.x}), std::max({v0.y, v1.y, v2.y}), std::max({v0.z, v1.z, v2.z})};
    // The middle of the bounds, which is generally not the centroid: corners (0,0,0), (4,0,0),
    // (0,3,0) give box centre (2, 1.5, 0) but centroid (1.33, 1, 0).
    triangle->boxcentre = FVectorScale(FVectorAdd(low, high), 0.5f);
    triangle->boxhalf = FVectorScale(FVectorSub(high, low), 0.5f);
    // The sphere is centred on the centroid, so it holds all corners but need not be the smallest
    // one. For the triangle above the farthest corner is (4,0,0), at about 2.85.
    float radius = 0.0f;
    for (const fvector &v : {v0, v1, v2}) {
        const fvector d = FVectorSub(v, triangle->centroid);
        radius = std::max(radius, std::sqrt(FVectorDot(d, d)));
    }
    triangle->radius = radius;
    triangle->e1e1 = FVectorDot(e1, e1);
    triangle->e2e2 = FVectorDot(e2, e2);
    triangle->e1e2 = FVectorDot(e1, e2);
    // The difference of products is the squared length of e1 x e2. With edges 4 and 3 at a right
    // angle it is 16 * 9 - 0 = 144, so the limit is 144.005; for a triangle without area only
    // about 0.005 remains.
    triangle->barylimit = triangle->e1e1 * triangle->e2e2 - triangle->e1e2 * triangle->e1e2 + 0.005f;
    // A zero first edge gives no frame direction rather than an infinity.
    triangle->invedge = triangle->e1e1 > 0.0f ? 1.0f / std::sqrt(triangle->e1e1) : 0.0f;
}

namespace {

void PrepareTable(t_object *object, t_vt *table, void *data)
{
    // The signature is the one ForEachCollisionTable calls; the object and the data are not needed
    // here. A table without faces is passed over.
    for (uint32_t i = 0; i < table->facecount; i++) {
        PrepareCollisionTriangle(GetCollisionTriangle(table, i));
    }
}

}  // namespace

void PrepareSceneCollisionTriangles(t_scene *scene)
{
    ForEachCollisionTable(scene, PrepareTable, nullptr);
}
