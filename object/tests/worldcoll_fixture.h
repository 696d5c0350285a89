// A scene with collision meshes and its octree, beside the running dynamics system and a
// world of the scene: the static world as the physics meets it. Helpers add ground made
// of triangles, the "World" object holding the octree geometry, and box models whose
// hulls stand on it.
#pragma once
#include <cmath>
#include <memory>
#include <vector>
#include "object/tests/object_fixture.h"
#include "vision/tests/octree_fixture.h"

namespace worldcolltest {

using namespace objecttest;
using octreetest::T_TEST_MESH;

class WorldCollisionTest : public visiontest::VisionSceneTest {
protected:
    cDynWorld *world = nullptr;      // freed with the scene

    void SetUp() override
    {
        StartTestDynamics();
        VisionSceneTest::SetUp();
        world = new cDynWorld(scene);
    }
    void TearDown() override
    {
        ResetSurfaceProps();
        VisionSceneTest::TearDown();
        StopTestDynamics();
    }
    // The scene's octree over the meshes added so far, its triangles prepared.
    void BuildOctree()
    {
        ASSERT_TRUE(BuildSceneOctree(scene, 10000, OCTREE_LEAF_LIMIT, 100));
        PrepareSceneCollisionTriangles(scene);
    }
    // The static world's object: the octree geometry, its bounds the octree's cube (the
    // scene roots here have no bounds of their own).
    cGeomOctree *AddWorldObject()
    {
        auto *geometry = new cGeomOctree(scene->octree, 0);
        const T_OCTREE *t = scene->octree;
        geometry->centre = FVectorScale(FVectorAdd(t->minimum, t->maximum), 0.5f);
        fvector d = FVectorScale(FVectorSub(t->maximum, t->minimum), 0.5f);
        geometry->radius = FVectorNorm(&d);
        world->AddObject(new cObject("World", nullptr, geometry, nullptr, nullptr));
        return geometry;
    }
    // A model of a box of half sides h around its origin: 8 corners, 12 outward faces.
    t_object *BoxModel(const char *name, fvector h, t_object *parent = nullptr)
    {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        t_object *object = CreateChildObject(parent != nullptr ? parent : &scene->root, name, &init);
        std::vector<fvector> corners;
        for (int i = 0; i < 8; i++) {
            corners.push_back({i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z});
        }
        const uint16_t faces[] = {0, 2, 3, 0, 0, 3, 1, 0, 4, 5, 7, 0, 4, 7, 6, 0, 0, 1, 5, 0, 0, 5, 4, 0,
                                  2, 6, 7, 0, 2, 7, 3, 0, 0, 4, 6, 0, 0, 6, 2, 0, 1, 3, 7, 0, 1, 7, 5, 0};
        T_OBJECT_MESH mesh = {};
        mesh.vertexcount = 8;
        mesh.positions = corners.data();
        mesh.facecount = 12;
        mesh.faces = faces;
        EXPECT_TRUE(BuildObjectVertexTables(scene, object, &mesh)) << name;
        fvector c, half;
        CalcObjectBounds(object, &c, &half, 1);
        return object;
    }
    // A body of the mass with the model's hull, placed by the matrix, added to the world.
    cObject *AddHullBody(t_object *model, float mass, const FMATRIX &at, fvector sides)
    {
        auto *body = new cBody;
        body->SetMass(mass);
        body->SetBoxInertia(sides.x, sides.y, sides.z);
        body->SetMatrix(&at);
        auto *object = new cObject("Box", body, new cGeomHull(model, 100), nullptr, nullptr);
        world->AddObject(object);
        return object;
    }
};

// Two triangles over the square [-s, s]², upward faces, through the plane z = slope y.
inline T_TEST_MESH Plane(float s, float slope = 0.0f)
{
    T_TEST_MESH mesh;
    const fvector a = {-s, -s, -slope * s}, b = {s, -s, -slope * s}, c = {s, s, slope * s}, d = {-s, s, slope * s};
    mesh.Add(a, b, c);
    mesh.Add(a, c, d);
    return mesh;
}

}  // namespace worldcolltest
