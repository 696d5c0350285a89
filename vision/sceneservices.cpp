// The grid world, frozen objects made ready, and the animation calls of the editors.
#include "vision/sceneservices.h"

#include <vector>
#include "exec/log.h"
#include "exec/resources.h"
#include "vision/anim.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/octree.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace {

// With 255 cells a side there are 256 x 256 = 65536 vertices, so the highest index is 65535, the
// last a uint16_t can hold.
constexpr uint32_t kMaxSide = 255;            // vertices stay within 16-bit indices
// This limit bites before kMaxSide on large grids: 181 x 181 cells give 65522 triangles and pass,
// 182 x 182 give 66248 and are refused. With 255 columns, 128 rows are the most that fit.
constexpr uint32_t kMaxFaces = 0xFFFF;        // a table counts its faces in 16 bits

char kGridName[] = "Grid";

// A material already in this scene's list returns early and keeps its place. Otherwise, two
// non-null links are taken to mean that it sits in another list, and it must be unlinked there
// before AddTail overwrites those links.
void TakeMaterial(t_scene *scene, T_MATERIAL *material)
{
    t_Node *node = &material->resource.node;
    for (t_Node *n = scene->materials.head; n->succ != nullptr; n = n->succ) {
        if (n == node) {
            return;
        }
    }
    if (node->succ != nullptr && node->pred != nullptr) {
        SubNode(node);
    }
    AddTail(&scene->materials, node);
}

// Both counts must be non-zero, since the texture coordinates divide by them; CreateGridScene
// tests that first. The mesh record points into vectors local to this function, so its arrays last
// only until the return.
bool BuildGrid(t_scene *scene, t_object *object, T_MATERIAL *material, uint32_t columns, uint32_t rows)
{
    const uint32_t across = columns + 1, down = rows + 1;
    std::vector<fvector> positions(size_t(across) * down);
    std::vector<float> uvs(positions.size() * 2);
    // Half the grid's extent to the negative side puts its middle on the origin: 4 columns start
    // at x = -32 and end at 32.
    const float x0 = -0.5f * GRID_CELL * float(columns), y0 = -0.5f * GRID_CELL * float(rows);
    for (uint32_t j = 0; j < down; j++) {
        for (uint32_t i = 0; i < across; i++) {
            const size_t v = size_t(j) * across + i;
            positions[v] = {x0 + GRID_CELL * float(i), y0 + GRID_CELL * float(j), 0.0f};
            // Once over the grid: a texture that clamps its coordinates shows whole.
            uvs[2 * v] = float(i) / float(columns);
            uvs[2 * v + 1] = float(j) / float(rows);
        }
    }
    const uint32_t facecount = 2 * columns * rows;
    // Four entries a face: three vertex indices and a 0.
    std::vector<uint16_t> faces(size_t(facecount) * 4);
    uint16_t *f = faces.data();
    for (uint32_t j = 0; j < rows; j++) {
        for (uint32_t i = 0; i < columns; i++) {
            // Corners of the cell, a and b on row j, c and d on the row after it. With 2 columns a
            // row has 3 vertices, so cell i = 1, j = 0 gets a = 1, b = 2, c = 4, d = 5.
            const uint16_t a = uint16_t(j * across + i), b = uint16_t(a + 1), c = uint16_t(a + across), d = uint16_t(c + 1);
            // Counter-clockwise seen from above.
            const uint16_t cell[8] = {a, b, d, 0, a, d, c, 0};
            for (uint16_t k : cell) {
                *f++ = k;
            }
        }
    }
    // The single material group lists the faces in order. Its entries are 16 bits wide, which is
    // why the face count is held to kMaxFaces.
    std::vector<uint16_t> all(facecount);
    for (uint32_t i = 0; i < facecount; i++) {
        all[i] = uint16_t(i);
    }
    const T_MESH_GROUP group = {material, facecount, all.data()};
    T_OBJECT_MESH mesh = {};
    mesh.vertexcount = uint32_t(positions.size());
    mesh.positions = positions.data();
    mesh.facecount = facecount;
    mesh.faces = faces.data();
    mesh.uvs = uvs.data();
    mesh.groupcount = 1;
    mesh.groups = &group;
    return BuildObjectVertexTables(scene, object, &mesh);
}

// An animated object anywhere in the tree keeps the whole tree placed by its matrices.
bool Animated(t_object *object)
{
    if (GetObjectAnim(object) != nullptr) {
        return true;
    }
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        if (Animated(reinterpret_cast<t_object *>(n))) {
            return true;
        }
    }
    return false;
}

// Children first, while every parent still has its matrix: each takes its whole world
// matrix into its vertices; its local matrix is kept for unfreezing.
uint32_t FreezeTree(t_object *object)
{
    uint32_t frozen = 0;
    for (t_Node *n = object->resource.children.head; n->succ != nullptr; n = n->succ) {
        frozen += FreezeTree(reinterpret_cast<t_object *>(n));
    }
    // Tested after the children have been visited, so a child not yet frozen is still handled
    // below a parent that already is.
    if (object->flags & OBJF_FROZEN) {
        return frozen;
    }
    // The world matrix has to be worked out before local is replaced by it. FreezeObject then runs
    // with the world matrix standing in local, and the saved matrix goes back whatever the call
    // leaves there.
    const FMATRIX local = object->local;
    FMATRIX world;
    CalcAbsoluteMatrix(object, &world);
    object->local = world;
    FreezeObject(object);
    object->local = local;
    CalcObjectBoundingBox(object);
    return frozen + 1;
}

}  // namespace

// ---- worlds ---------------------------------------------------------------------------------

t_scene *CreateGridScene(T_MATERIAL *material, uint32_t columns, uint32_t rows, uint32_t flags)
{
    (void)flags;
    // The sides are tested before the product, so 2 * columns * rows is at most 130050 when it is
    // reached and cannot overflow.
    if (columns == 0 || rows == 0 || columns > kMaxSide || rows > kMaxSide || 2 * columns * rows > kMaxFaces) {
        myprintf(1, "CreateGridScene: %lu x %lu cells refused", (unsigned long)columns, (unsigned long)rows);
        return nullptr;
    }
    auto *scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, kGridName, nullptr, 0));
    if (scene == nullptr) {
        myprintf(0, "CreateGridScene: Could not allocate %s", "a scene");
        return nullptr;
    }
    if (material != nullptr) {
        TakeMaterial(scene, material);
    }
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    t_object *object = CreateChildObject(&scene->root, kGridName, &init);
    if (object == nullptr || !BuildGrid(scene, object, material, columns, rows)) {
        myprintf(0, "CreateGridScene: Could not allocate %s", "the grid");
        RemoveResource(&scene->resource.resource);
        return nullptr;
    }
    if (material != nullptr) {
        UpdateMaterialInScene(scene, material, 0);
    }
    // The grid object's box comes before the root's, the order that freezing keeps as well.
    CalcObjectBoundingBox(object);
    CalcObjectBoundingBox(&scene->root);
    // No collision triangles: an empty octree, so that the queries of a loaded scene work.
    BuildSceneOctree(scene, 10000, OCTREE_LEAF_LIMIT, 100);
    return scene;
}

// The choice is made for a whole top-level tree: one animated object deep in a tree leaves that
// tree untouched, while its neighbours are still frozen. A null scene counts as 0.
uint32_t OptimizeSceneFrozenObjects(t_scene *scene)
{
    if (scene == nullptr) {
        return 0;
    }
    uint32_t frozen = 0;
    for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        t_object *object = reinterpret_cast<t_object *>(n);
        if (!Animated(object)) {
            frozen += FreezeTree(object);
        }
    }
    // FreezeTree has already renewed the boxes of the objects it froze; the root lies outside
    // those trees and is done once here, if anything changed.
    if (frozen != 0) {
        CalcObjectBoundingBox(&scene->root);
    }
    return frozen;
}

// ---- animation ------------------------------------------------------------------------------

void SetSceneAnimSpeed(t_scene *scene, float speed)
{
    if (scene == nullptr) {
        return;
    }
    // When no clock can be had, the speed is dropped without a message.
    if (T_SCENE_ANIM *anim = InitSceneAnim(scene)) {
        anim->speed = speed;
    }
}

// An object without a track is left alone. The rewind comes before the playing flag is set, so
// that play starts from the first key.
void StartObjectAnimation(t_object *object)
{
    if (object == nullptr || GetObjectAnim(object) == nullptr) {
        return;
    }
    ResetObjectAnim(object);
    SetObjectAnimFlags(object, ANIMF_PLAYING);
}
