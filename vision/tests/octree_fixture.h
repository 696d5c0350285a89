// Scenes of collision meshes for the octree, block grid and collision database tests:
// top-level objects of kind 6 whose tables carry their faces as collision triangles.
#pragma once
#include <random>
#include <vector>
#include "vision_fixture.h"

namespace octreetest {

using namespace visiontest;

struct T_TEST_MESH {
    std::vector<fvector> points;
    std::vector<uint16_t> triangles;     // three indices each
    void Add(const fvector &a, const fvector &b, const fvector &c)
    {
        for (const fvector &p : {a, b, c}) {
            triangles.push_back(uint16_t(points.size()));
            points.push_back(p);
        }
    }
};

// A top-level collision object holding the mesh in one collision table.
inline t_object *AddCollisionMesh(t_scene *scene, const char *name, const T_TEST_MESH &mesh, uint16_t number,
                                  uint32_t kind = 6, t_object *parent = nullptr)
{
    T_OBJECT_INIT init;
    InitObjectInitRecord(&init);
    init.flags = OBJF_FROZEN;
    t_object *object = CreateChildObject(parent != nullptr ? parent : &scene->root, name, &init);
    if (object == nullptr) {
        return nullptr;
    }
    object->collisionkind = kind;
    object->number = number;
    std::vector<uint16_t> faces;
    for (size_t i = 0; i + 2 < mesh.triangles.size(); i += 3) {
        faces.insert(faces.end(), {mesh.triangles[i], mesh.triangles[i + 1], mesh.triangles[i + 2], 0});
    }
    T_OBJECT_MESH m = {};
    m.mode = VTM_FACE_OWNERS;
    m.vertexcount = uint32_t(mesh.points.size());
    m.positions = mesh.points.data();
    m.facecount = uint32_t(faces.size() / 4);
    m.faces = faces.data();
    EXPECT_TRUE(BuildObjectVertexTables(scene, object, &m)) << name;
    return object;
}

// A height field of (cells x cells) squares of `size` m, two triangles each, heights random
// within `bumps` m.
inline T_TEST_MESH Terrain(uint32_t cells, float size, float bumps, uint32_t seed, float x0 = 0, float y0 = 0)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> height(0.0f, bumps);
    std::vector<float> h((cells + 1) * (cells + 1));
    for (float &v : h) {
        v = height(random);
    }
    T_TEST_MESH mesh;
    for (uint32_t y = 0; y <= cells; y++) {
        for (uint32_t x = 0; x <= cells; x++) {
            mesh.points.push_back({x0 + x * size, y0 + y * size, h[y * (cells + 1) + x]});
        }
    }
    for (uint32_t y = 0; y < cells; y++) {
        for (uint32_t x = 0; x < cells; x++) {
            const uint16_t a = uint16_t(y * (cells + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + cells + 1),
                           d = uint16_t(c + 1);
            mesh.triangles.insert(mesh.triangles.end(), {a, b, d, a, d, c});
        }
    }
    return mesh;
}

inline void ExpectNear(const fvector &a, const fvector &b, const char *what, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// Every collision triangle of the scene's collision objects, in table order.
inline std::vector<T_COLLISION_TRIANGLE *> AllTriangles(t_scene *scene)
{
    std::vector<T_COLLISION_TRIANGLE *> all;
    ForEachCollisionTable(
        scene,
        [](t_object *, t_vt *table, void *data) {
            for (uint32_t i = 0; i < table->facecount; i++) {
                static_cast<std::vector<T_COLLISION_TRIANGLE *> *>(data)->push_back(GetCollisionTriangle(table, i));
            }
        },
        &all);
    return all;
}

inline std::vector<T_COLLISION_TRIANGLE *> LeafList(const T_OCTREE_LEAF *leaf)
{
    return leaf != nullptr ? std::vector<T_COLLISION_TRIANGLE *>(LeafTriangles(leaf), LeafTriangles(leaf) + leaf->count)
                           : std::vector<T_COLLISION_TRIANGLE *>();
}

// Every leaf below the node, depth first in octant order, each shared leaf once per slot.
inline void CollectLeafLists(const T_OCTREE_NODE *node, std::vector<std::vector<T_COLLISION_TRIANGLE *>> &out)
{
    if (node == nullptr) {
        out.push_back({});
        return;
    }
    if (node->kind == OCTREE_LEAF) {
        out.push_back(LeafList(reinterpret_cast<const T_OCTREE_LEAF *>(node)));
        return;
    }
    for (const T_OCTREE_NODE *child : reinterpret_cast<const T_OCTREE_INNER *>(node)->child) {
        CollectLeafLists(child, out);
    }
}

}  // namespace octreetest
