// The scene file load: fixtures written with the chunk writer and opened as scene
// resources (lights, sky, fog, instance sources, level-of-detail dummies, local points),
// the sphere segment and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include "sceneload_fixture.h"

namespace {

using namespace read3dstest;
using namespace sceneloadtest;

// Builds small chunk trees in memory, has them written as files and checks the scene that the
// loader makes of them. The helpers return a chunk or its payload, which a test nests under Main:
// materials, meshes and lights in the first list, keyframe nodes in the second. Load leaves its
// result in loaded, which Find and Names then inspect. A node names its parent by the identifier
// given to Node, 0xFFFF meaning none, so a fixture without a second list has no hierarchy. The
// sphere test needs no file, and the damage test cuts and alters the bytes of one written fixture.
std::vector<uint8_t> NodeHeader(const std::string &name, uint16_t parent)
{
    std::vector<uint8_t> b = Name(name);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, parent);
    return b;
}

// A keyframe object node: its identifier, name and parent, and an instance name if given.
Chunk Node(uint16_t id, const std::string &name, uint16_t parent, const std::string &instance = "")
{
    // A Chunk is given as identifier, payload and child chunks. The node has no payload of its
    // own; its identifier and its header are children.
    Chunk node = {0xB002, {}, {{0xB030, U16(id), {}}, {0xB010, NodeHeader(name, parent), {}}}};
    if (!instance.empty()) {
        node.children.push_back({0xB011, Name(instance), {}});
    }
    return node;
}

Chunk Light(const std::string &name)
{
    // A light at (0, 0, 100) with a white colour child. Lights made here differ in name alone, so
    // their order after a load can be read from the names.
    return {0x4000, Name(name), {{0x4600, Floats({0, 0, 100}), {{0x0010, Floats({1, 1, 1}), {}}}}}};
}

Chunk Material(const std::string &name, std::vector<Chunk> body)
{
    // The name goes in front of whatever the caller passed. The list is taken by value so that it
    // can be extended here and then moved into the chunk.
    body.insert(body.begin(), {0xA000, Name(name), {}});
    return {0xAFFF, {}, std::move(body)};
}

Chunk Diffuse(float r, float g, float b)
{
    // The components are fractions from 0 to 1 in the tests; the sky test reads them back
    // multiplied by 255.
    return {0xA020, {}, {{0x0010, Floats({r, g, b}), {}}}};
}

// A mesh of count points on a line with a fan of faces, in one material.
Chunk Mesh(const std::string &name, uint32_t count, const std::string &material = "", float x = 0.0f)
{
    std::vector<fvector> points;
    std::vector<std::array<uint16_t, 3>> faces;
    for (uint32_t i = 0; i < count; i++) {
        // While x advances by one, y repeats 0, 1 and z repeats 0, 1, 2: four points from x = 0
        // are (0,0,0), (1,1,1), (2,0,2), (3,1,0). As y changes direction at each step, no three
        // successive points lie on one line and no face is degenerate.
        points.push_back({x + float(i), float(i % 2), float(i % 3)});
    }
    std::vector<uint16_t> all;
    // Written as i + 2 < count because count - 2 would wrap for an unsigned count below 2. A count
    // of 8 gives 6 faces, and a count under 3 gives none.
    for (uint32_t i = 0; i + 2 < count; i++) {
        faces.push_back({uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
        // These are face numbers, not point numbers: the material group lists each face it covers,
        // here the whole mesh.
        all.push_back(uint16_t(i));
    }
    Chunk facechunk = {0x4120, Faces(faces), {}};
    // The group is a child of the face chunk, not of the mesh. Without a material name it is left
    // out.
    if (!material.empty()) {
        facechunk.children.push_back({0x4130, Group(material, all), {}});
    }
    return Object(name, {{0x4110, Points(points), {}}, facechunk});
}

TEST_F(SceneLoadTest, APlainSceneHasTheDefaultContextAndNoSky)
{
    ASSERT_NE(Load(Main({Triangle("Plain")})), nullptr);
    EXPECT_EQ(_VisionBase.context, &Default3DContext);
    EXPECT_EQ(loaded->sky, nullptr);
    EXPECT_NE(Find("Plain"), nullptr);
}

TEST_F(SceneLoadTest, SkyLightEndsFirstAndSunLightSecond)
{
    ASSERT_NE(Load(Main({Light("Lamp"), Light("SunLight"), Light("SkyLight"), Light("Torch")})), nullptr);
    // The file holds Lamp, SunLight, SkyLight, Torch. The two special names move to the front, sky
    // before sun although the file has them the other way round, and the rest keep their file
    // order.
    EXPECT_EQ(Names(&loaded->lights), (std::vector<std::string>{"SkyLight", "SunLight", "Lamp", "Torch"}));
}

TEST_F(SceneLoadTest, AFogObjectSetsTheDensityFromItsMaterial)
{
    // The mesh finds its material by name, and red is the only component that is not zero, so the
    // density can come from nothing but 0.5.
    ASSERT_NE(Load(Main({Material("Mist", {Diffuse(0.5f, 0.0f, 0.0f)}), Mesh("Fog", 3, "Mist")})), nullptr);
    ASSERT_NE(loaded->fog, nullptr);
    EXPECT_FLOAT_EQ(loaded->fog->density, 0.0625f) << "0.5 to the fourth under mode 1";
    EXPECT_EQ(Find("Fog"), nullptr) << "the marker is removed";
}

TEST_F(SceneLoadTest, FogDefaultsOnlyWithAFogObject)
{
    ASSERT_NE(Load(Main({Triangle("Plain")})), nullptr);
    ASSERT_NE(loaded->fog, nullptr);
    // A scene has a fog record even when no object asks for fog. What must not appear in it is 64
    // to the fourth, 16777216, as the density.
    EXPECT_NE(loaded->fog->density, 64.0f * 64.0f * 64.0f * 64.0f);
}

TEST_F(SceneLoadTest, ASkyBoxInSmallLettersBecomesTheGeneratedDome)
{
    // The lower-case name gives up its mesh for a generated object called Sky with 9 columns by 5
    // stacks, 45 points. The mixed-case name keeps its own 8 points and its own name. In both
    // cases the object leaves the tree and only Ground stays.
    const struct {
        const char *name;
        const char *sky;
        uint32_t vertices;
    } cases[] = {{"skybox", "Sky", 9 * 5}, {"SkyBox", "SkyBox", 8}};
    for (const auto &c : cases) {
        ASSERT_NE(Load(Main({Material("Heaven", {Diffuse(0.2f, 0.4f, 0.8f)}), Mesh(c.name, 8, "Heaven"), Mesh("Ground", 3)})),
                  nullptr);
        ASSERT_NE(loaded->sky, nullptr) << c.name;
        ASSERT_NE(loaded->sky->skybox, nullptr) << c.name;
        EXPECT_STREQ(loaded->sky->skybox->resource.resource.node.name, c.sky);
        EXPECT_EQ(loaded->sky->skybox->vertexcount, c.vertices) << c.name;
        EXPECT_EQ(loaded->sky->mode, 4u) << "a one-sided material with its white texture";
        EXPECT_EQ(Find(c.name), nullptr) << "the box is out of the tree";
        EXPECT_EQ(Names(&loaded->root.resource.children), (std::vector<std::string>{"Ground"}));
        EXPECT_NEAR(loaded->sky->colours[1].b, 0.8f * 255.0f, 1e-3f) << "the diffuse is the second colour";
    }
}

TEST_F(SceneLoadTest, AnInstanceSourceLeavesSkyFogAndDatabaseAlone)
{
    ASSERT_NE(Load(Main({Material("Mist", {Diffuse(0.5f, 0.0f, 0.0f)}), Mesh("SkyBox", 8, "Mist"), Mesh("Fog", 3, "Mist")}),
                   LOADF_INSTANCE_SOURCE | LOADF_COLLISION_DB),
              nullptr);
    EXPECT_EQ(loaded->sky, nullptr);
    EXPECT_EQ(loaded->fog, nullptr);
    EXPECT_NE(Find("SkyBox"), nullptr);
    EXPECT_NE(Find("Fog"), nullptr);
    // The database is asked for by its flag, yet no file may be written: LOADF_INSTANCE_SOURCE
    // takes precedence over LOADF_COLLISION_DB.
    EXPECT_FALSE(fs::exists(root / "fixture.cdb"));
}

TEST_F(SceneLoadTest, ALodDummyBecomesOneObjectOfLevelsByVertexCount)
{
    // The dummy's instance name becomes the name of the group. The meshes have 3, 12 and 6 points
    // so that neither the file order nor its reverse gives the expected 12, 6, 3; only sorting by
    // vertex count does.
    ASSERT_NE(Load(Main({Mesh("Lo", 3), Mesh("Hi", 12), Mesh("Mid", 6)},
                        {Node(0, "$$$DUMMY", 0xFFFF, "_x"), Node(1, "Lo", 0), Node(2, "Hi", 0), Node(3, "Mid", 0)})),
              nullptr);
    t_object *group = Find("_x");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Names(&loaded->root.resource.children), (std::vector<std::string>{"_x"})) << "the levels left the tree";
    ASSERT_EQ(CountObjectLevels(group), 3u);
    const uint32_t expected[] = {12, 6, 3};
    for (uint32_t level = 0; level < 3; level++) {
        EXPECT_EQ(GetObjectLevel(group, level)->vertexcount, expected[level]) << "level " << level;
    }
    EXPECT_EQ(group->vertexcount, 12u) << "level 0 selected";
    EXPECT_TRUE(group->flags & OBJF_LOD);
}

TEST_F(SceneLoadTest, ALodGroupTakesItsLevelsDescendantsAndUserProperties)
{
    const std::string text = "[DISPLAY]\nHIDE=1";
    // The text is stored behind a 16-bit length and without a closing zero, so the check below
    // compares exactly text.size() characters.
    std::vector<uint8_t> props = U16(uint16_t(text.size()));
    props.insert(props.end(), text.begin(), text.end());
    // Wheel01 hangs under Hi and Wheel02 under Lo, so they have to be matched across two different
    // parents to become levels of one Wheel. Nut01 exists under Wheel01 alone and must still come
    // through, as Nut.
    ASSERT_NE(Load(Main({Mesh("Lo", 3), {0xE000, props, {}}, Mesh("Hi", 12), Mesh("Wheel01", 6), Mesh("Wheel02", 3),
                         Mesh("Nut01", 4)},
                        {Node(0, "$$$DUMMY", 0xFFFF, "_car"), Node(1, "Lo", 0), Node(2, "Hi", 0), Node(3, "Wheel01", 2),
                         Node(4, "Wheel02", 1), Node(5, "Nut01", 3)})),
              nullptr);
    t_object *group = Find("_car");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Names(&loaded->root.resource.children), (std::vector<std::string>{"_car"}));
    ASSERT_NE(group->userprops, nullptr) << "a copy of the first level's text";
    EXPECT_EQ(std::string(group->userprops, text.size()), text);
    EXPECT_EQ(Names(&group->resource.children), (std::vector<std::string>{"Wheel"})) << "named without digits";
    t_object *wheel = reinterpret_cast<t_object *>(group->resource.children.head);
    ASSERT_EQ(CountObjectLevels(wheel), 2u) << "each level's wheel is a level of the group's";
    EXPECT_EQ(GetObjectLevel(wheel, 0)->vertexcount, 6u);
    EXPECT_EQ(GetObjectLevel(wheel, 1)->vertexcount, 3u);
    EXPECT_EQ(wheel->vertexcount, 6u) << "level 0 selected";
    EXPECT_TRUE(wheel->flags & OBJF_LOD);
    EXPECT_EQ(Names(&wheel->resource.children), (std::vector<std::string>{"Nut"})) << "and so on down";
    EXPECT_EQ(reinterpret_cast<t_object *>(wheel->resource.children.head)->vertexcount, 4u);
}

TEST_F(SceneLoadTest, PointsBecomeLocalToTheirObject)
{
    // A mesh matrix that places the object at x = 10, without a keyframe section: pivot 0,
    // no parent.
    std::vector<uint8_t> matrix = Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0});
    ASSERT_NE(Load(Main({Object("Moved", {{0x4110, Points({{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}), {}},
                                          {0x4120, Faces({{0, 1, 2}}), {}},
                                          {0x4160, matrix, {}}})})),
              nullptr);
    t_object *o = Find("Moved");
    ASSERT_NE(o, nullptr);
    // The file stores world points, so the load takes the object's pose out of them: x = 11
    // becomes 11 - 10 = 1, while the 10 itself is kept in the local matrix.
    EXPECT_FLOAT_EQ(o->local.m[12], 10.0f);
    EXPECT_FLOAT_EQ(o->vertices[0].pos.x, 0.0f);
    EXPECT_FLOAT_EQ(o->vertices[1].pos.x, 1.0f);
    EXPECT_FLOAT_EQ(o->vertices[2].pos.y, 1.0f);
}

TEST_F(SceneLoadTest, AChildIsPlacedRelativeToItsParent)
{
    // Twelve floats: three rows of rotation, here the identity, then the translation.
    std::vector<uint8_t> at10 = Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0});
    std::vector<uint8_t> at15 = Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 15, 0, 0});
    ASSERT_NE(Load(Main({Object("Body", {{0x4110, Points({{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}), {}},
                                         {0x4120, Faces({{0, 1, 2}}), {}}, {0x4160, at10, {}}}),
                         Object("Wheel", {{0x4110, Points({{15, 0, 0}, {16, 0, 0}, {15, 1, 0}}), {}},
                                          {0x4120, Faces({{0, 1, 2}}), {}}, {0x4160, at15, {}}})},
                        {Node(0, "Body", 0xFFFF), Node(1, "Wheel", 0)})),
              nullptr);
    t_object *body = Find("Body");
    ASSERT_NE(body, nullptr);
    t_object *wheel = Find("Wheel");
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(reinterpret_cast<t_object *>(wheel->resource.parent), body);
    // The mesh matrices are both in the world, so the child's local place is 15 - 10 = 5. Its
    // points are local to its own pose, not to the parent's: 16 - 15 = 1.
    EXPECT_FLOAT_EQ(wheel->local.m[12], 5.0f) << "five to the right of its parent";
    EXPECT_FLOAT_EQ(wheel->vertices[1].pos.x, 1.0f);
}

// The points are stored at the mesh matrix's pose, the keys in the parent's frame: an
// animated child lands at its first key, not at that key taken as a world place, and a
// turning object saved at a later frame starts from its first turn key.
TEST_F(SceneLoadTest, FirstKeysPlaceAnObjectInItsParentsFrame)
{
    const std::vector<uint8_t> at10 = Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0});
    const std::vector<uint8_t> at15 = Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 15, 0, 0});
    const std::vector<uint8_t> halfturn = Floats({-1, 0, 0, 0, -1, 0, 0, 0, 1, 20, 0, 0});
    Chunk wheel = Node(1, "Wheel", 0);
    // A position key is a time and a place. The 5 at frame 0 equals 15 - 10, the wheel's stored
    // place seen from Body.
    wheel.children.push_back(KeyTrack(0xB020, {{0, 5, 0, 0}, {10, 6, 0, 0}}));
    Chunk spinner = Node(2, "Spinner", 0xFFFF);
    // A turn key is a time, an angle and an axis, and each turn adds to those before it. A quarter
    // at frame 0 and another at frame 10 make the half turn that the mesh matrix holds.
    spinner.children.push_back(KeyTrack(0xB021, {{0, 1.5707963f, 0, 0, 1}, {10, 1.5707963f, 0, 0, 1}}));
    ASSERT_NE(Load(Main({Object("Body", {{0x4110, Points({{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}), {}},
                                         {0x4120, Faces({{0, 1, 2}}), {}}, {0x4160, at10, {}}}),
                         Object("Wheel", {{0x4110, Points({{15, 0, 0}, {16, 0, 0}, {15, 1, 0}}), {}},
                                          {0x4120, Faces({{0, 1, 2}}), {}}, {0x4160, at15, {}}}),
                         Object("Spinner", {{0x4110, Points({{19, 0, 0}, {20, -1, 0}, {20, 0, 0}}), {}},
                                            {0x4120, Faces({{0, 1, 2}}), {}}, {0x4160, halfturn, {}}})},
                        {Node(0, "Body", 0xFFFF), wheel, spinner})),
              nullptr);
    t_object *body = Find("Body"), *child = Find("Wheel"), *turning = Find("Spinner");
    ASSERT_TRUE(body && child && turning);
    EXPECT_EQ(reinterpret_cast<t_object *>(child->resource.parent), body);
    // Taken as a world place, the key would have given 5 - 10 = -5 here.
    EXPECT_FLOAT_EQ(child->local.m[12], 5.0f) << "the key, in the parent's frame";
    EXPECT_FLOAT_EQ(child->vertices[1].pos.x, 1.0f) << "the points local to the stored pose";
    EXPECT_NEAR(turning->local.m[0], 0.0f, 1e-6f) << "a quarter turn, the first key's";
    EXPECT_NEAR(turning->local.m[1], -1.0f, 1e-6f);
    EXPECT_NEAR(turning->local.m[4], 1.0f, 1e-6f);
    // Spinner has no position track, so its place still comes from the mesh matrix.
    EXPECT_FLOAT_EQ(turning->local.m[12], 20.0f);
    // The point (19, 0, 0) is -1 from the centre at x = 20, and undoing the half turn makes that
    // 1. Had the first key's quarter turn been undone instead, x would be 0.
    EXPECT_NEAR(turning->vertices[0].pos.x, 1.0f, 1e-6f) << "local to the half turn it was saved at";
    EXPECT_NEAR(turning->vertices[1].pos.y, 1.0f, 1e-6f);
    SetObjectAnimFlags(turning, ANIMF_PLAYING);
    float last = 10.0f;
    UpdateObjectAnim(turning, &last);
    EXPECT_NEAR(turning->local.m[0], -1.0f, 1e-5f) << "the last frame is the pose it was saved at";
    EXPECT_NEAR(turning->local.m[5], -1.0f, 1e-5f);
}

TEST(SphereMeshTest, AFullTurnSharesItsSeam)
{
    // The first and third cases share the seam, so there are as many columns as segments; the
    // second stores it twice and has 9 for 8. Faces are segments times rows times two, less one
    // per segment at each pole reached: the second case touches one pole and loses 8 of 64, the
    // third touches both and loses 4 + 4 of 16.
    const struct {
        T_SPHERE sphere;
        uint32_t columns;
        uint32_t faces;
    } cases[] = {
        {{8, 5, 2.0f, 2.0f, 0.0f, 6.2831853f, -0.5f, 0.5f}, 8, 8 * 4 * 2},
        {{8, 5, 2000.0f, 2000.0f, 1.570796f, 7.853982f, -0.04f, 1.570796f}, 9, 8 * 4 * 2 - 8},
        {{4, 3, 2.0f, 2.0f, 0.0f, 6.2831853f, -1.5707963f, 1.5707963f}, 4, 4 * 2 * 2 - 8},
    };
    for (const auto &c : cases) {
        T_SPHERE_MESH mesh;
        ASSERT_TRUE(BuildSphereMesh(&c.sphere, &mesh));
        EXPECT_EQ(mesh.columns, c.columns);
        EXPECT_EQ(mesh.points.size(), size_t(c.columns * c.sphere.stacks));
        // A face takes four entries in the list, and the loop below requires all four to be valid
        // point indexes.
        EXPECT_EQ(mesh.faces.size() / 4, size_t(c.faces)) << "the pole rows leave out their closing faces";
        for (uint16_t index : mesh.faces) {
            EXPECT_LT(index, mesh.points.size());
        }
    }
    const T_SPHERE flat = {8, 1, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    T_SPHERE_MESH mesh;
    EXPECT_FALSE(BuildSphereMesh(&flat, &mesh)) << "one stack has no latitude step";
}

TEST_F(SceneLoadTest, DamagedFilesGiveAPartialSceneOrNull)
{
    ASSERT_TRUE(WriteChunkFile(root / "whole.vsf",
                               Main({Material("Mist", {Diffuse(0.5f, 0.0f, 0.0f)}), Mesh("SkyBox", 8, "Mist"), Light("SunLight"),
                                     Mesh("Lo", 3), Mesh("Hi", 12)},
                                    {Node(0, "$$$DUMMY", 0xFFFF, "_x"), Node(1, "Lo", 0), Node(2, "Hi", 0)})));
    const std::vector<uint8_t> whole = exectest::ReadBytes(root / "whole.vsf");
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        exectest::Write(root / "cut.vsf", std::string(whole.begin(), whole.begin() + long(cut)));
        t_scene *scene = Open(root / "cut.vsf");
        // With steps of 7 only the empty file meets this condition. A longer cut may give a scene
        // or null, and the test asks just that the load returns.
        if (cut < 2) {
            EXPECT_EQ(scene, nullptr);
        }
    }
    std::vector<uint8_t> bent = whole;
    // Starting at 6 leaves the outermost chunk's identifier and size intact, so the loader still
    // gets into the file. The changes are not undone between rounds: each file carries all earlier
    // ones plus one more, and the XOR with a nonzero value makes sure that every chosen byte
    // differs.
    for (size_t i = 6; i < bent.size(); i += 11) {
        bent[i] ^= 0x5A;
        exectest::Write(root / "bent.vsf", std::string(bent.begin(), bent.end()));
        Open(root / "bent.vsf");
    }
}

}  // namespace
