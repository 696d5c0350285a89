// The square grid mesh and its objects: the plain grid object and the water grid.
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "vision/object.h"
#include "limner/devres.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"
#include "vision/water.h"

namespace {

constexpr uint32_t kGridMode = 0x140010;     // indexed triangles, one texture set

// Delete callback of the plain grid object, whose userdata is a single AllocMemC block.
void FreeGridRecord(t_object *object, uint32_t command)
{
    FreeMemSafe(object->userdata);
    object->userdata = nullptr;
}

// Delete callback of the water grid. The record comes from new and holds vectors, so it needs
// delete, not FreeMemSafe. The far index buffer is released first, while the record still holds
// its pointer.
void FreeWaterGridData(t_object *object, uint32_t command)
{
    auto *data = static_cast<T_WATER_GRID_DATA *>(object->userdata);
    if (data != nullptr && data->farbuffer != nullptr) {
        FreeIndexBuffer(static_cast<gpu::Buffer *>(data->farbuffer));
    }
    delete data;
    object->userdata = nullptr;
}

// Gives null for a missing object, a missing list or an empty one; a head node without a successor
// is the list's end marker. The cast needs the list node to sit at the start of t_vt.
t_vt *FirstTable(t_object *object)
{
    const t_List *list = object != nullptr ? object->vtlist : nullptr;
    return list != nullptr && list->head != nullptr && list->head->succ != nullptr
               ? reinterpret_cast<t_vt *>(list->head)
               : nullptr;
}

// The mesh as an object under parent: one group of the material, bounds made.
t_object *MakeGridObject(t_object *parent, const char *name, const T_GRID_MESH &mesh, T_MATERIAL *material,
                         bool dynamic)
{
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    t_object *object = CreateChildObject(parent, name, &init);
    if (object == nullptr) {
        return nullptr;
    }
    SetResourceName(&object->resource.resource, name);
    // A face takes four entries, three corners and a zero, so a 3 by 3 grid has 32 entries and 8
    // faces.
    const uint32_t faces = uint32_t(mesh.faces.size() / 4);
    // Lists each face number once, so the single group covers the whole mesh.
    std::vector<uint16_t> every(faces);
    for (uint32_t f = 0; f < faces; f++) {
        every[f] = uint16_t(f);
    }
    const T_MESH_GROUP group = {material, faces, every.data()};
    T_OBJECT_MESH in = {};
    in.mode = kGridMode | (dynamic ? VTM_DYNAMIC : 0);
    in.vertexcount = uint32_t(mesh.points.size());
    in.positions = mesh.points.data();
    in.facecount = faces;
    in.faces = mesh.faces.data();
    in.uvs = mesh.uvs.data();
    in.smoothingunion = 1;
    in.groupcount = 1;
    in.groups = &group;
    t_scene *scene = _VisionBase.scene;
    if (!BuildObjectVertexTables(scene, object, &in)) {
        // The object already exists under its parent by now, so a failed table build has to remove
        // it again.
        RemoveResource(&object->resource.resource);
        return nullptr;
    }
    CalcObjectBoundingBox(object);
    return object;
}

// Wraps BuildGridMesh so that both constructors log a refused grid in the same words, under their
// own names.
bool BuildGridMeshFor(const char *caller, const char *name, const T_WATER_GRID *grid, const float *heights,
                      T_GRID_MESH *mesh)
{
    if (BuildGridMesh(grid, heights, mesh)) {
        return true;
    }
    myprintf(0, "%s: No grid of %u vertices a side %f apart for %s", caller, grid->count, double(grid->spacing), name);
    return false;
}

}  // namespace

// Heights, when given, must hold count * count values in row order; null makes a flat grid. A
// refused grid leaves the mesh as it was.
bool BuildGridMesh(const T_WATER_GRID *grid, const float *heights, T_GRID_MESH *mesh)
{
    const uint32_t n = grid->count;
    // Written as a negated comparison so that a NaN spacing is refused along with zero and
    // negative ones.
    if (n < 2 || n > (1u << WATER_GRID_MAX_POWER) || !(grid->spacing > 0.0f)) {
        return false;
    }
    // With n = 4 and a spacing of 2 the vertices lie at -4, -2, 0 and 2, so for an even count
    // vertex n / 2 falls on the origin.
    const float s = grid->spacing, start = -float(n) * s * 0.5f;
    mesh->points.clear();
    mesh->uvs.clear();
    mesh->faces.clear();
    for (uint32_t row = 0; row < n; row++) {
        for (uint32_t col = 0; col < n; col++) {
            const uint32_t v = row * n + col;
            mesh->points.push_back({start + float(col) * s, start + float(row) * s, heights != nullptr ? heights[v] : 0.0f});
            // Texture coordinates advance by one per cell, whatever the spacing.
            mesh->uvs.push_back(float(col));
            mesh->uvs.push_back(float(row));
        }
    }
    for (uint32_t row = 0; row + 1 < n; row++) {
        for (uint32_t col = 0; col + 1 < n; col++) {
            // With n = 4 the first cell gives faces 0, 5, 4 and 0, 1, 5, which share the diagonal
            // 0 to 5. DrawWaterSurface takes the middle of that diagonal as the cell's centre and
            // counts on two faces per cell in this order.
            const uint16_t v = uint16_t(row * n + col);
            // the face normals point up, so the sea's front is seen from above
            mesh->faces.insert(mesh->faces.end(), {v, uint16_t(v + n + 1), uint16_t(v + n), 0});
            mesh->faces.insert(mesh->faces.end(), {v, uint16_t(v + 1), uint16_t(v + n + 1), 0});
        }
    }
    return true;
}

t_object *NewGridObject(t_object *parent, const char *name, const T_WATER_GRID *grid, const float *heights,
                        bool dynamic)
{
    T_GRID_MESH mesh;
    if (!BuildGridMeshFor("NewGridObject", name, grid, heights, &mesh)) {
        return nullptr;
    }
    // The record is allocated before the object, so running out of memory here leaves no object to
    // take down.
    auto *copy = static_cast<T_WATER_GRID *>(AllocMemC(sizeof(T_WATER_GRID)));
    t_object *object = copy != nullptr ? MakeGridObject(parent, name, mesh, nullptr, dynamic) : nullptr;
    if (object == nullptr) {
        myprintf(0, "NewGridObject: No memory for %s", name);
        FreeMemSafe(copy);
        return nullptr;
    }
    *copy = *grid;
    // The object keeps its own copy of the grid, so the caller's may go away afterwards.
    object->userdata = copy;
    object->deletecallback = FreeGridRecord;
    return object;
}

// The given object becomes the parent, and the material of its first vertex table is used for the
// grid; without a table the material is null.
t_object *NewWaterGrid(t_object *object, const char *name, const T_WATER_GRID *grid, const float *heights,
                       bool dynamic)
{
    T_GRID_MESH mesh;
    if (!BuildGridMeshFor("NewWaterGrid", name, grid, heights, &mesh)) {
        return nullptr;
    }
    const t_vt *water = FirstTable(object);
    t_object *gridobject = MakeGridObject(object, name, mesh, water != nullptr ? water->material : nullptr, dynamic);
    if (gridobject == nullptr) {
        myprintf(0, "NewWaterGrid: No memory for %s", name);
        return nullptr;
    }
    auto *data = new T_WATER_GRID_DATA{};
    data->grid = *grid;
    data->positions = mesh.points;
    // Normals start straight up, even when heights are given.
    data->normals.assign(mesh.points.size(), {0.0f, 0.0f, 1.0f});
    data->uvs = mesh.uvs;
    data->table = FirstTable(gridobject);
    // Without face data the index list stays empty, and DrawWaterSurface then returns before
    // drawing.
    if (t_vt *t = data->table; t != nullptr && t->facedata != nullptr) {
        const auto *base = static_cast<const uint8_t *>(t->devicevertices);
        for (uint32_t f = 0; f < t->facecount; f++) {
            for (const void *corner : GetVertexTableFace(t, f)->corner) {
                // Corners are pointers into the table's device vertices, so the byte offset
                // divided by the stride is the vertex number: offset 192 with stride 32 is vertex
                // 6. This follows the table's own numbering rather than that of mesh.faces.
                data->cellindices.push_back(uint16_t((static_cast<const uint8_t *>(corner) - base) / t->devicestride));
            }
        }
    }
    // The callback casts userdata to this record type, so the two must be changed together.
    gridobject->userdata = data;
    gridobject->deletecallback = FreeWaterGridData;
    return gridobject;
}
