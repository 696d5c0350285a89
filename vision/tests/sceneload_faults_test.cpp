// The scene load where earlier readers went wrong: collision meshes get collision tables and
// the octree, welding keeps the points of a mesh without faces, the load names the scene
// for its collision database (written once, read the next time), one key leaves a plain
// object alone, a grandchild lands where it was saved, and a wrapped map comes back wrapped.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include "sceneload_fixture.h"
#include "vision/anim.h"
#include "vision/colltri.h"
#include "vision/octree.h"
#include "vision/sceneload3ds.h"
#include "vision/vertextable.h"

namespace {

using namespace read3dstest;
using namespace sceneloadtest;

std::vector<uint8_t> MeshMatrix(float x, float y, float z)
{
    return Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z});
}

// A square of two faces at (x, y, 0), one unit wide, its mesh matrix there.
Chunk Square(const std::string &name, float x, float y, const std::string &props = "")
{
    Chunk object = Object(name, {{0x4110, Points({{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}}), {}},
                                 {0x4120, Faces({{0, 1, 2}, {0, 2, 3}}), {}},
                                 {0x4160, MeshMatrix(x, y, 0), {}}});
    if (!props.empty()) {
        object.children.insert(object.children.begin(), {0xE000, Props(props), {}});
    }
    return object;
}

std::vector<uint8_t> NodeHeader(const std::string &name, uint16_t parent)
{
    std::vector<uint8_t> b = Name(name);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, parent);
    return b;
}

Chunk Node(uint16_t id, const std::string &name, uint16_t parent, std::vector<Chunk> tracks = {})
{
    Chunk node = {0xB002, {}, {{0xB030, U16(id), {}}, {0xB010, NodeHeader(name, parent), {}}}};
    node.children.insert(node.children.end(), tracks.begin(), tracks.end());
    return node;
}

std::vector<t_vt *> Tables(t_object *object)
{
    std::vector<t_vt *> out;
    for (t_Node *n = object->vtlist != nullptr ? object->vtlist->head : nullptr; n != nullptr && n->succ != nullptr;
         n = n->succ) {
        out.push_back(reinterpret_cast<t_vt *>(n));
    }
    return out;
}

class SceneLoadFaultTest : public SceneLoadTest {
protected:
    // The fixture file written a while ago, so that a database written now is newer.
    void WriteOld(const Chunk &top, const char *file)
    {
        ASSERT_TRUE(WriteChunkFile(root / file, top));
        fs::last_write_time(root / file, fs::file_time_type::clock::now() - std::chrono::seconds(60));
    }
};

TEST_F(SceneLoadFaultTest, CollisionMeshesGetCollisionTablesAndTheOctree)
{
    ASSERT_NE(Load(Main({Square("Ground", 0, 0, "[COLLISION]\nTYPE=MESH"), Square("Deco", 4, 0)}), LOADF_COLLISION_DB),
              nullptr);
    t_object *ground = Find("Ground"), *deco = Find("Deco");
    ASSERT_TRUE(ground && deco);
    ASSERT_EQ(ground->collisionkind, COLLISION_KIND_MESH);
    ASSERT_FALSE(Tables(ground).empty());
    for (t_vt *t : Tables(ground)) {
        EXPECT_EQ(t->mode & VTM_COLLISION, VTM_COLLISION) << "indexed, its faces carry their owners";
        const T_VT_FACE *face = GetVertexTableFace(t, 0);
        EXPECT_EQ(face->object, ground);
    }
    for (t_vt *t : Tables(deco)) {
        EXPECT_EQ(t->mode & VTM_FACE_OWNERS, 0u) << "not a collision mesh";
    }
    ASSERT_NE(loaded->octree, nullptr);
    EXPECT_GT(loaded->octree->maximum.x, loaded->octree->minimum.x) << "the octree holds the ground's triangles";
}

TEST_F(SceneLoadFaultTest, BlocksOfACollisionMeshStayCollisionMeshes)
{
    // 300 units long: cut into blocks of the world grid.
    Chunk strip = Object("Strip", {{0x4110, Points({{0, 0, 0}, {300, 0, 0}, {300, 1, 0}, {0, 1, 0}}), {}},
                                   {0x4120, Faces({{0, 1, 2}, {0, 2, 3}}), {}}});
    strip.children.insert(strip.children.begin(), {0xE000, Props("[COLLISION]\nTYPE=MESH"), {}});
    ASSERT_NE(Load(Main({strip}), LOADF_BLOCKS), nullptr);
    EXPECT_EQ(Find("Strip"), nullptr);
    t_object *block = Find("Strip01");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->collisionkind, COLLISION_KIND_MESH);
    ASSERT_FALSE(Tables(block).empty());
    EXPECT_NE(Tables(block).front()->mode & VTM_FACE_OWNERS, 0u);
}

// A track path: points only, its last point on its first to close it.
TEST_F(SceneLoadFaultTest, WeldingKeepsThePointsOfAMeshWithoutFaces)
{
    const std::vector<fvector> points = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
    const Chunk path = Object("Path01", {{0x4110, Points(points), {}}});
    for (uint32_t flags : {0u, uint32_t(LOADF_WELD), uint32_t(LOADF_WELD | LOADF_STATIC)}) {
        exectest::CatchLog();
        ASSERT_NE(Load(Main({path, Square("Road", 20, 0)}), flags), nullptr) << flags;
        SetPrintfPipe(nullptr);
        EXPECT_FALSE(Logged("is empty")) << flags;
        t_object *o = Find("Path01");
        ASSERT_NE(o, nullptr) << flags;
        ASSERT_EQ(o->vertexcount, points.size()) << flags << ": the closing point too";
        const std::vector<t_vt *> tables = Tables(o);
        ASSERT_EQ(tables.size(), 1u) << flags;
        EXPECT_EQ(tables[0]->mode & VTM_KIND, 0x20000u) << flags << ": a line through the points";
        EXPECT_EQ(tables[0]->vertexcount, points.size()) << flags;
        EXPECT_EQ(tables[0]->facecount, points.size() - 1) << flags;
        t_object *road = Find("Road");
        ASSERT_NE(road, nullptr);
        EXPECT_EQ(road->vertexcount, 4u) << flags << ": the mesh with faces is welded as before";
    }
}

TEST_F(SceneLoadFaultTest, ThePlainLoadWritesTheDatabaseOnceAndReadsItNextTime)
{
    const Chunk top = Main({Square("Ground", 0, 0, "[COLLISION]\nTYPE=MESH")});
    WriteOld(top, "named.vsf");
    exectest::CatchLog();
    ASSERT_NE(Open(root / "named.vsf", LOADF_COLLISION_DB), nullptr);
    SetPrintfPipe(nullptr);
    EXPECT_FALSE(Logged("No file name")) << "the scene is named for its steps";
    EXPECT_TRUE(Logged("Updated named Collision DataBase"));
    EXPECT_STREQ(loaded->resource.resource.node.name, "named") << "the resource layer's own name";
    ASSERT_TRUE(fs::exists(root / "named.cdb"));
    ASSERT_NE(loaded->octree, nullptr);
    const uint32_t depth = loaded->octree->depth;
    const auto written = fs::last_write_time(root / "named.cdb");
    Close();

    exectest::CatchLog();
    ASSERT_NE(Open(root / "named.vsf", LOADF_COLLISION_DB), nullptr);
    SetPrintfPipe(nullptr);
    EXPECT_FALSE(Logged("Collision DataBase")) << "read, not rebuilt";
    ASSERT_NE(loaded->octree, nullptr);
    EXPECT_EQ(loaded->octree->depth, depth);
    EXPECT_EQ(fs::last_write_time(root / "named.cdb"), written);

    // Without the database flag nothing is read or written.
    Close();
    fs::remove(root / "named.cdb");
    ASSERT_NE(Open(root / "named.vsf", 0), nullptr);
    EXPECT_FALSE(fs::exists(root / "named.cdb"));
}

// One key places only a keyframe dummy or a shared copy; an ordinary object keeps the place
// its mesh matrix gave it and gets no animation.
TEST_F(SceneLoadFaultTest, OneKeyMovesOnlyDummiesAndCopies)
{
    Chunk moved = Node(0, "Crate", 0xFFFF, {KeyTrack(0xB020, {{0, 50, 0, 0}})});
    Chunk turned = Node(1, "Barrel", 0xFFFF, {KeyTrack(0xB021, {{0, 1.5707963f, 0, 0, 1}})});
    Chunk dummy = {0xB002, {}, {{0xB030, U16(2), {}}, {0xB010, NodeHeader("$$$DUMMY", 0xFFFF), {}},
                                {0xB011, Name("Marker"), {}}, KeyTrack(0xB020, {{0, 7, 8, 9}})}};
    ASSERT_NE(Load(Main({Square("Crate", 3, 0), Square("Barrel", 5, 0)}, {moved, turned, dummy})), nullptr);
    for (const char *name : {"Crate", "Barrel"}) {
        t_object *o = Find(name);
        ASSERT_NE(o, nullptr) << name;
        EXPECT_EQ(GetObjectAnim(o), nullptr) << name << ": one key is no animation";
        EXPECT_FLOAT_EQ(o->local.m[0], 1.0f) << name << ": not turned";
        EXPECT_FLOAT_EQ(o->local.m[13], 0.0f) << name;
    }
    EXPECT_FLOAT_EQ(Find("Crate")->local.m[12], 3.0f) << "where its mesh matrix put it";
    EXPECT_FLOAT_EQ(Find("Barrel")->local.m[12], 5.0f);
    t_object *marker = Find("Marker");
    ASSERT_NE(marker, nullptr);
    EXPECT_FLOAT_EQ(marker->local.m[12], 7.0f) << "a dummy is placed by its one key";
    EXPECT_FLOAT_EQ(marker->local.m[13], 8.0f);
    EXPECT_FLOAT_EQ(marker->local.m[14], 9.0f);
}

TEST_F(SceneLoadFaultTest, AGrandchildLandsWhereItWasSaved)
{
    // World places 10, 15 and 18 along x, and 2 up for the hand: locally 10, 5, then 3.
    ASSERT_NE(Load(Main({Square("Body", 10, 0), Square("Arm", 15, 0), Square("Hand", 18, 2), Square("Finger", 19, 2)},
                        {Node(0, "Body", 0xFFFF), Node(1, "Arm", 0), Node(2, "Hand", 1), Node(3, "Finger", 2)})),
              nullptr);
    t_object *body = Find("Body"), *arm = Find("Arm"), *hand = Find("Hand"), *finger = Find("Finger");
    ASSERT_TRUE(body && arm && hand && finger);
    ASSERT_EQ(reinterpret_cast<t_object *>(hand->resource.parent), arm);
    ASSERT_EQ(reinterpret_cast<t_object *>(finger->resource.parent), hand);
    struct Case {
        t_object *object;
        float x, y;
    } cases[] = {{body, 10, 0}, {arm, 5, 0}, {hand, 3, 2}, {finger, 1, 0}};
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(c.object->local.m[12], c.x) << c.object->resource.resource.node.name;
        EXPECT_FLOAT_EQ(c.object->local.m[13], c.y) << c.object->resource.resource.node.name;
        EXPECT_FLOAT_EQ(c.object->vertices[2].pos.x, 1.0f) << "points local to the object";
    }
    // The world place of the deepest one is the chain of its local matrices.
    float x = 0, y = 0;
    for (t_object *o = finger; o->resource.parent != nullptr; o = reinterpret_cast<t_object *>(o->resource.parent)) {
        x += o->local.m[12];
        y += o->local.m[13];
    }
    EXPECT_FLOAT_EQ(x, 19.0f);
    EXPECT_FLOAT_EQ(y, 2.0f);
}

}  // namespace
