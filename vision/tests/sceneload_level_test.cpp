// What a loaded level takes beyond its file: the water settings of its "World.ini" (read
// with it and written back beside the flare and the surfaces), cameras and lights that
// follow the object they are linked to, the sky's level texture and fog, tables in their
// materials' priority order, and a scene of events and occluders that frees cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include "exec/memory.h"
#include "object/wavefield.h"
#include "platform/files.h"
#include "sceneload_fixture.h"
#include "vision/anim.h"
#include "vision/context.h"
#include "vision/sky.h"
#include "vision/water.h"

namespace {

using namespace read3dstest;
using namespace sceneloadtest;

// A square of two faces at (x, y, 0), its mesh matrix there, in a material if given.
Chunk Square(const std::string &name, float x, float y, const std::string &props = "", const std::string &material = "")
{
    Chunk faces = {0x4120, Faces({{0, 1, 2}, {0, 2, 3}}), {}};
    // Without a material the faces carry no group at all, rather than a group with an empty name.
    if (!material.empty()) {
        faces.children.push_back({0x4130, Group(material, {0, 1}), {}});
    }
    // The points are already in scene coordinates, and the last row of the matrix names the same
    // corner: a square at (3, 0) spans x 3 to 4 with its origin at 3.
    Chunk object = Object(name, {{0x4110, Points({{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}}), {}},
                                 faces,
                                 {0x4160, Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, 0}), {}}});
    if (!props.empty()) {
        // The properties go ahead of the points and faces, so a reader that takes the chunks in
        // order knows them before it meets the mesh.
        object.children.insert(object.children.begin(), {0xE000, Props(props), {}});
    }
    return object;
}

Chunk Material(const std::string &name, std::vector<Chunk> body = {})
{
    // The name goes in front of whatever the caller passes, so the body holds only what differs
    // between materials.
    body.insert(body.begin(), {0xA000, Name(name), {}});
    return {0xAFFF, {}, std::move(body)};
}

Chunk Colour(uint16_t id, float r, float g, float b)
{
    // The outer id says which of the material's colours this is; the value sits in a child chunk
    // of three floats.
    return {id, {}, {{0x0010, Floats({r, g, b}), {}}}};
}

// Each light is white and stands at (0, 0, 10), the height the position checks below count on. A
// 0x4610 chunk in more makes it a spot light.
Chunk Light(const std::string &name, std::vector<Chunk> more = {})
{
    more.insert(more.begin(), {0x0010, Floats({1, 1, 1}), {}});
    return {0x4000, Name(name), {{0x4600, Floats({0, 0, 10}), std::move(more)}}};
}

// The parent is the id another node carries in its 0xB030 chunk, not a position in the file;
// 0xFFFF means no parent.
std::vector<uint8_t> NodeHeader(const std::string &name, uint16_t parent)
{
    std::vector<uint8_t> b = Name(name);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, parent);
    return b;
}

// The tag gives the kind of thing the node places: 0xB002 an object, 0xB003 a camera, 0xB005 a
// light, 0xB007 a spot light. Without tracks the node only links its thing to a parent.
Chunk Node(uint16_t tag, uint16_t id, const std::string &name, uint16_t parent, std::vector<Chunk> tracks = {})
{
    Chunk node = {tag, {}, {{0xB030, U16(id), {}}, {0xB010, NodeHeader(name, parent), {}}}};
    node.children.insert(node.children.end(), tracks.begin(), tracks.end());
    return node;
}

// Gives the scene a folder of its own under root, because the settings are looked for in the
// "World.ini" beside the scene file.
class LevelTest : public SceneLoadTest {
protected:
    fs::path level;
    t_scene *LoadLevel(const Chunk &top, const std::string &worldini, uint32_t flags = 0)
    {
        // The folder has to exist before either file is written, and the settings have to be there
        // before Load opens the scene.
        level = root / "Level";
        fs::create_directories(level);
        // An empty text means a level with no "World.ini", not one with an empty file.
        if (!worldini.empty()) {
            exectest::Write(level / "World.ini", worldini);
        }
        return Load(top, flags, "Level/level.vsf");
    }
};

TEST_F(LevelTest, TheWorldIniWaterLineSetsTheLevelsWaterAndIsWrittenBack)
{
    const Chunk top = Main({Material("Road"), Square("Sea", 0, 0, "[DISPLAY]\nMESH_ANIM=WATER"),
                            Square("Track", 3, 0, "", "Road"), Light("SkyLight"), Light("SunLight")});
    // 36 km/h is 10 m/s; 90 degrees along y.
    ASSERT_NE(LoadLevel(top, "[Lens_Flare]\r\nLENS_FLARE=Glares1.ini,Sun1\r\n[Surface]\r\nMAT_PROP_ID=Road,3\r\n[WATER]\r\nWATER=36,90,5,0.5,3,99,0\r\n"), nullptr);
    T_ANIM_WATER *water = GetSceneSunObject(loaded);
    ASSERT_NE(water, nullptr) << "the sea is water";
    EXPECT_NEAR(water->field->wind[0], 0.0f, 1e-4f);
    EXPECT_NEAR(water->field->wind[1], 10.0f, 1e-4f);
    EXPECT_EQ(water->field->seed, 99u);
    // The tolerance is far below the others because the value is itself only 5e-7: with 1e-4 an
    // amplitude of zero would pass.
    EXPECT_NEAR(water->field->amplitude, 5e-7f, 1e-12f);
    EXPECT_EQ(water->field->againstwind, 0u);
    EXPECT_EQ(reinterpret_cast<T_MATERIAL *>(FindNode(loaded->materials.head, "Road"))->surface, 3);

    // A flare for the sun, a new wind, and the three sections written.
    auto *glare = static_cast<T_GLARE *>(AllocMemC(sizeof(T_GLARE)));
    glare->node.name = AllocString("Sun1", &glare->name);
    AddTail(&loaded->flares, &glare->node);
    // The test makes no sky itself: it relies on the one the load made for this scene, and stops
    // here if there is none to hang the flare on.
    ASSERT_NE(loaded->sky, nullptr);
    ASSERT_NE(loaded->sky->sun, nullptr);
    loaded->sky->sun->glare.glare = glare;
    // 54 km/h is 15 m/s, and 180 degrees points it along negative x: (-15, 0). Wind and seed all
    // differ from the first file's, so the second load cannot pass on the old values.
    SetWaterWindSpeed(water, 54.0f);
    SetWaterWindDirection(water, 180.0f);
    water->field->SetSeed(7);
    // The changes so far live only in the open scene, so they must be written before Close.
    ASSERT_TRUE(WriteSceneWorldIni(loaded));
    const std::string text = exectest::Read(level / "World.ini");
    // The search minds case: the file was given "[WATER]" and must come back with "[Water]" in its
    // place, not with both.
    for (const char *section : {"[Lens_Flare]", "[Surface]", "[Water]"}) {
        EXPECT_NE(text.find(section), std::string::npos) << section << " in\n" << text;
    }
    EXPECT_EQ(text.find("[WATER]"), std::string::npos) << "the section read is the one replaced";

    Close();
    ASSERT_NE(Open(level / "level.vsf"), nullptr);
    // The earlier pointer belonged to the scene just closed, so the water is looked up again in
    // the new one.
    water = GetSceneSunObject(loaded);
    ASSERT_NE(water, nullptr);
    EXPECT_NEAR(water->field->wind[0], -15.0f, 1e-3f) << "54 km/h the other way";
    EXPECT_NEAR(water->field->wind[1], 0.0f, 1e-3f);
    EXPECT_EQ(water->field->seed, 7u);
    // Nothing touched the surface in between; it must survive the rewrite of the file.
    EXPECT_EQ(reinterpret_cast<T_MATERIAL *>(FindNode(loaded->materials.head, "Road"))->surface, 3);
}

// The camera and the spot light are children of the moving body in the keyframer: they
// move with it, and the light still aims at its target point, which moves with it too.
TEST_F(LevelTest, CamerasAndLightsFollowTheirParentObject)
{
    // The eye at (0, -10, 5), the point it looks at, the roll and the lens.
    std::vector<uint8_t> camera = Floats({0, -10, 5, 0, 0, 0, 0, 50});
    const Chunk cam = {0x4000, Name("Cam"), {{0x4700, camera, {}}}};
    const Chunk spot = Light("Spot", {{0x4610, Floats({2, 0, 0, 30, 45}), {}}});
    // The body has id 0, which the camera and the light name as their parent. Its two keys move it
    // from x 0 at frame 0 to x 10 at frame 10.
    const Chunk top = Main({Square("Body", 0, 0), cam, spot},
                           {Node(0xB002, 0, "Body", 0xFFFF, {KeyTrack(0xB020, {{0, 0, 0, 0}, {10, 10, 0, 0}})}),
                            Node(0xB003, 1, "Cam", 0), Node(0xB007, 2, "Spot", 0)});
    ASSERT_NE(LoadLevel(top, ""), nullptr);
    t_object *body = Find("Body");
    auto *context = reinterpret_cast<T_3D_CONTEXT *>(FindNode(loaded->contexts.head, "Cam"));
    auto *light = reinterpret_cast<T_LIGHT *>(FindNode(loaded->lights.head, "Spot"));
    ASSERT_TRUE(body && context && light);
    EXPECT_EQ(context->resource.parent, &body->resource);
    EXPECT_EQ(light->resource.parent, &body->resource);
    // The target point has no node of its own in this file, yet it is tied to the light's parent.
    EXPECT_EQ(light->targetobject, body);
    auto *followers = reinterpret_cast<t_Handler *>(FindNode(loaded->prerender.head, "Followers"));
    ASSERT_NE(followers, nullptr) << "the scene's per-frame pass";
    SetObjectAnimFlags(body, ANIMF_PLAYING);
    // The body is moved first and the followers are run after it. In the other order the camera
    // and the light would end where frame 9 had put the body.
    for (int frame = 1; frame <= 10; frame++) {
        UpdateSceneAnims(loaded, float(frame));
        followers->refresh(followers);
    }
    EXPECT_FLOAT_EQ(body->local.m[12], 10.0f) << "the body moved";
    const float *c = context->camera.camera.m;
    // Entries 12 to 14 hold the eye's position: (0, -10, 5) from the file plus the body's 10 along
    // x.
    EXPECT_NEAR(c[12], 10.0f, 1e-4f) << "the camera with it";
    EXPECT_NEAR(c[13], -10.0f, 1e-4f);
    EXPECT_NEAR(c[14], 5.0f, 1e-4f);
    EXPECT_NEAR(light->light.position.x, 10.0f, 1e-4f) << "the light with it";
    EXPECT_NEAR(light->light.position.z, 10.0f, 1e-4f);
    // Towards (2, 0, 0) moved by 10: (2, 0, -10) from the light.
    const float length = std::sqrt(2.0f * 2.0f + 10.0f * 10.0f);
    // The length is the root of 104, about 10.198, so the unit direction is about (0.196, 0,
    // -0.981).
    EXPECT_NEAR(light->light.direction.x, 2.0f / length, 1e-4f);
    EXPECT_NEAR(light->light.direction.y, 0.0f, 1e-4f);
    EXPECT_NEAR(light->light.direction.z, -10.0f / length, 1e-4f);
}

// Before any frame has run the follower pass, the scene's lights are brought to the objects
// they follow, and the sun's direction with them; a light that follows nothing stays.
TEST_F(LevelTest, PreparedLightsStandAtTheirObjects)
{
    // Only "Lamp" has a keyframe node with the body as parent; "Still" has none and serves as the
    // control.
    const Chunk top = Main({Square("Body", 0, 0), Light("Lamp"), Light("Still")},
                           {Node(0xB002, 0, "Body", 0xFFFF), Node(0xB005, 1, "Lamp", 0)});
    ASSERT_NE(LoadLevel(top, ""), nullptr);
    t_object *body = Find("Body");
    auto *lamp = reinterpret_cast<T_LIGHT *>(FindNode(loaded->lights.head, "Lamp"));
    auto *still = reinterpret_cast<T_LIGHT *>(FindNode(loaded->lights.head, "Still"));
    ASSERT_TRUE(body && lamp && still);
    ASSERT_EQ(lamp->resource.parent, &body->resource);
    T_SKY_LIGHT_INIT init = {nullptr, 0, lamp};
    // The sky is made while the lamp is still at its file position, so the direction checked below
    // must come from PrepareSceneLights.
    ASSERT_NE(NewSkyLight(loaded, &init), nullptr);
    // The body is moved by hand, with no animation and no frame. The lamp keeps its offset of (0,
    // 0, 10) and so belongs at (30, -5, 10).
    body->local.m[12] = 30.0f;
    body->local.m[13] = -5.0f;
    PrepareSceneLights(loaded);
    EXPECT_NEAR(lamp->light.position.x, 30.0f, 1e-4f) << "with the body";
    EXPECT_NEAR(lamp->light.position.y, -5.0f, 1e-4f);
    EXPECT_NEAR(lamp->light.position.z, 10.0f, 1e-4f);
    // The direction is the lamp's position negated and not brought to unit length, hence -30 and
    // -10.
    EXPECT_NEAR(loaded->sky->sundirection.x, -30.0f, 1e-4f) << "the sun shines from where its light stands";
    EXPECT_NEAR(loaded->sky->sundirection.z, -10.0f, 1e-4f);
    EXPECT_FLOAT_EQ(still->light.position.x, 0.0f);
    EXPECT_FLOAT_EQ(still->light.position.z, 10.0f);
    EXPECT_NE(FindNode(loaded->prerender.head, "Followers"), nullptr) << "and kept there each frame";
    // A null scene is accepted and does nothing; the check is that the call returns.
    PrepareSceneLights(nullptr);
}

TEST_F(LevelTest, TheSkyTakesTheLevelTextureAndTheFog)
{
    const fs::path source = exectest::UniqueTempFolder("levelsource");
    platform::SetContentSourceRoot(source.string());
    // An 18-byte Targa header for an uncompressed image of 2 by 2 pixels at 24 bits; the 12 bytes
    // added next are its 2 * 2 * 3 bytes of pixels. The braces keep the zero bytes, which a plain
    // literal would end at.
    std::string tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
    tga.append(12, char(200));
    fs::create_directories(source / "Textures");
    exectest::Write(source / "Textures" / "Sea.tga", tga);
    // The map's path names a drive that need not exist: its tail, Textures\Sea.tga, is what
    // matches the file written under the source root.
    const Chunk ground = Material("Ground", {Colour(0xA010, 0.2f, 0.3f, 0.4f),
                                             {0xA200, {}, {{0xA300, Name("X:\\Textures\\Sea.tga"), {}}}}});
    const Chunk mist = Material("Mist", {Colour(0xA020, 0.5f, 0, 0), Colour(0xA030, 0.25f, 0.5f, 1.0f)});
    // The objects' names, "Level" and "Fog", pick out the two materials, whose own names say
    // nothing of their use.
    const Chunk top = Main({ground, mist, Light("SunLight"), Square("Level", 0, 0, "", "Ground"),
                            Square("Fog", 3, 0, "", "Mist")});
    ASSERT_NE(LoadLevel(top, "", LOADF_MAPS), nullptr);
    // The source root belongs to the process and not to the scene, so it is put back once the maps
    // are loaded.
    platform::SetContentSourceRoot("");
    const T_SKY_LIGHT *sky = loaded->sky;
    ASSERT_NE(sky, nullptr) << "made for the level";
    const T_MATERIAL *level = reinterpret_cast<const T_MATERIAL *>(FindNode(loaded->materials.head, "Ground"));
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->maps[0], nullptr) << "the map was loaded";
    EXPECT_EQ(sky->levelmode, 2u) << "a textured level";
    EXPECT_EQ(sky->leveltexture, level->maps[0]);
    ASSERT_NE(loaded->fog, nullptr);
    // 0.25 * 255 is 63.75, cut to 0x3F, and 0.5 * 255 is 127.5, cut to 0x7F; rounding would give
    // 0x40 and 0x80. The diffuse colour would have shown as red only.
    EXPECT_EQ(sky->fogcolour, 0xFF3F7FFFu) << "the fog material's specular colour, each byte cut";
    EXPECT_EQ(loaded->fog->colour, sky->fogcolour);
    EXPECT_EQ(sky->hasfog, 1u);
    // The sky's copy shares the mode and the colour but has a density of its own, 0.001 against
    // the scene's 0.0625.
    EXPECT_FLOAT_EQ(sky->fog.density, 0.001f);
    EXPECT_EQ(sky->fog.mode, loaded->fog->mode) << "a copy of the scene's fog";
    EXPECT_FLOAT_EQ(loaded->fog->density, 0.0625f) << "the scene's own is the material's";
}

// With the collision database flag the tables go in their materials' priority order. The
// materials are read first and given their priorities, then the object that uses them.
class TablePriorityTest : public ReadTest {
protected:
    std::vector<std::string> TablesOf(const char *name, uint32_t flags)
    {
        // The materials are read on their own, because the priorities must be set before the
        // object's tables are built from its face groups.
        Read(Main({Material("Low"), Material("High")}), flags);
        reinterpret_cast<T_MATERIAL *>(FindNode(scene->materials.head, "Low"))->resource.node.pri = 1;
        reinterpret_cast<T_MATERIAL *>(FindNode(scene->materials.head, "High"))->resource.node.pri = 5;
        // The low priority group stands first in the file, so file order and priority order give
        // opposite results.
        const Chunk faces = {0x4120, Faces({{0, 1, 2}, {0, 2, 3}}),
                             {{0x4130, Group("Low", {0}), {}}, {0x4130, Group("High", {1}), {}}}};
        Read(Main({Object(name, {{0x4110, Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), {}}, faces})}), flags);
        std::vector<std::string> order;
        t_object *object = Find(name);
        // A function that returns a value cannot use the ASSERT macros, so a missing object is
        // only recorded here and the loop then starts from null and gives an empty order.
        EXPECT_NE(object, nullptr);
        for (t_Node *n = object != nullptr ? object->vtlist->head : nullptr; n != nullptr && n->succ != nullptr;
             n = n->succ) {
            order.push_back(reinterpret_cast<t_vt *>(n)->material->resource.node.name);
        }
        return order;
    }
};

TEST_F(TablePriorityTest, TablesFollowTheirMaterialsPriority)
{
    // The two objects have different names so that Find cannot return the first one in the second
    // call.
    EXPECT_EQ(TablesOf("Sorted", LOADF_COLLISION_DB), (std::vector<std::string>{"High", "Low"})) << "5 before 1";
    EXPECT_EQ(TablesOf("Plain", 0), (std::vector<std::string>{"Low", "High"})) << "without the flag, in file order";
}

// An occluder that calls its event handler as it goes: the handlers go last.
TEST_F(LevelTest, ASceneWithEventsOnOccludersFreesCleanly)
{
    std::vector<fvector> points;
    for (int i = 0; i < 8; i++) {
        // The bits of i choose the corner of a cube of side 4: i = 5 gives (4, 0, 4).
        points.push_back({float(i & 1) * 4, float((i >> 1) & 1) * 4, float((i >> 2) & 1) * 4});
    }
    Chunk wall = Object("Wall", {{0x4110, Points(points), {}},
                                 {0x4120, Faces({{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                                 {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}}),
                                  {}}});
    wall.children.insert(wall.children.begin(), {0xE000, Props("[DISPLAY]\nEVENT=Gate\n[OCCLUSION]\nTYPE=1"), {}});
    ASSERT_NE(LoadLevel(Main({wall}), ""), nullptr);
    // Both lists are checked first, since closing a scene without the occluder or its handler
    // would prove nothing.
    ASSERT_FALSE(IsListEmpty(&loaded->occluders)) << "the wall occludes";
    ASSERT_NE(FindNode(loaded->eventhandlers.head, "Gate"), nullptr);
    // Closed here so that the freeing is part of the test body; TearDown then finds loaded null
    // and does nothing more.
    Close();   // the address checker's build finds a handler used after it went
}

}  // namespace
