// libFuzzer target over collision databases: the input is a ".cdb" file read against a
// scene of two collision objects (objects 1 and 2, tables 0 and 1, 30 triangles each).
// The scene is made by hand, without the rendering layer: the reader resolves references
// and never reads the corners. A file read whole is walked leaf by leaf and freed.
#include <cstddef>
#include <cstdint>

#include "exec/lists.h"
#include "exec/memory.h"
#include "fuzzing.h"
#include "vision/cdb.h"
#include "vision/colltri.h"
#include "vision/octree.h"
#include "vision/scene.h"

namespace {

constexpr uint16_t kTriangles = 30;

t_scene *MakeScene()
{
    fuzzing::SetUp();
    auto *scene = static_cast<t_scene *>(AllocMemC(sizeof(t_scene)));
    InitList(&scene->root.resource.children, "Objects", nullptr, 262);
    scene->loadflags = 0x5;
    for (uint16_t number = 1; number <= 2; number++) {
        auto *object = static_cast<t_object *>(AllocMemC(sizeof(t_object)));
        object->collisionkind = COLLISION_KIND_MESH;
        object->number = number;
        object->resource.parent = &scene->root.resource;
        InitList(&object->resource.children, "Children", nullptr, 262);
        object->vtlist = static_cast<t_List *>(AllocMemC(sizeof(t_List)));
        InitList(object->vtlist, "VTList", nullptr, 263);
        for (uint32_t k = 0; k < 2; k++) {
            auto *table = static_cast<t_vt *>(AllocMemC(sizeof(t_vt)));
            table->mode = VTM_COLLISION | VTM_TRIANGLES;
            table->faceentrysize = uint8_t(sizeof(T_COLLISION_TRIANGLE));
            table->facecount = kTriangles;
            table->facedata = AllocMemC(uint32_t(sizeof(T_COLLISION_TRIANGLE) * kTriangles));
            AddTail(object->vtlist, &table->node);
        }
        AddTail(&scene->root.resource.children, &object->resource.resource.node);
    }
    return scene;
}

volatile uint32_t sink;

void Walk(const T_OCTREE_NODE *node)
{
    if (node == nullptr) {
        return;
    }
    if (node->kind == OCTREE_LEAF) {
        const auto *leaf = reinterpret_cast<const T_OCTREE_LEAF *>(node);
        for (uint32_t i = 0; i < leaf->count; i++) {
            sink = sink + uint32_t(reinterpret_cast<uintptr_t>(LeafTriangles(leaf)[i]) & 0xFF);
        }
        return;
    }
    for (const T_OCTREE_NODE *child : reinterpret_cast<const T_OCTREE_INNER *>(node)->child) {
        Walk(child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static t_scene *scene = MakeScene();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    T_RFILE f = fuzzing::MemoryStream(data, size, 0);
    if (ReadOctree(&f, scene) != 0) {
        Walk(&scene->octree->root->node);
        const fvector point = {0, 0, 0};
        FindOctreeLeaf(scene, &point);
        T_COLLISION_TRIANGLE *found[64];
        FindOctreeTrianglesInSphere(scene, &point, 1e6f, found, 64);
        FreeSceneOctree(scene);
    }
    return 0;
}
