// Scenes: a scene with every list filled and a three-level tree, cloned, merged into a
// second scene, moved back and freed with every resource closed as often as it was
// opened; merging's animation record, the release hooks, scene textures, and
// "World.ini" written, read back and read damaged.
#include <fstream>
#include "vision_fixture.h"
#include "exec/handlers.h"
#include "exec/log.h"

namespace {

using namespace visiontest;

// A test built on this class has to remove the scenes and textures it made before it returns,
// because TearDown checks that opens and closes balance and does not release them for it.
class SceneTest : public VisionTest {
protected:
    void TearDown() override
    {
        // The balance is taken before VisionTest::TearDown, so it judges what the test left behind
        // and not the state after the base fixture's own clean-up.
        ExpectBalanced("every resource of the test");
        // The hooks are global, so those a test installs would otherwise stay in force for the
        // scenes of the next test.
        _SceneHooks = {};
        VisionTest::TearDown();
    }
    // AllocString stores the string in glare->name and its result becomes node.name, which lets
    // the flare be found by name. The record is left to the scene whose list it joins; no test
    // frees it.
    static T_GLARE *AddGlare(t_scene *scene, const char *name)
    {
        auto *glare = static_cast<T_GLARE *>(AllocMemC(sizeof(T_GLARE)));
        glare->node.name = AllocString(name, &glare->name);
        AddTail(&scene->flares, &glare->node);
        return glare;
    }
    // Object and texture may both be null. The node is returned so that a test can also link it
    // from the object's envnode or shadownode, which this helper does not do.
    static T_RENDER_NODE *AddRenderNode(t_List *list, t_object *object, T_TEXTURE *texture)
    {
        T_RENDER_NODE *node = NewRenderNode(list, object, "Node", RNODE_OWN);
        node->texture = texture;
        return node;
    }
    // The cast holds because an object begins with its resource, and that begins with its list
    // node. Only the first child is reached, so the list must not be empty for the result to be an
    // object.
    static t_object *Child(t_object *object)
    {
        return reinterpret_cast<t_object *>(object->resource.children.head);
    }
    static bool Contains(t_List *list, t_Node *node)
    {
        return GetNodePosition(list, node) >= 0;
    }
    // A scene in the folder "Resources\Scenes\Track" of the test root.
    t_scene *TrackScene(const char *name)
    {
        t_scene *scene = NewScene(name);
        AllocString(exectest::Sys(root / "Resources" / "Scenes" / "Track").c_str(), &scene->folder);
        // Three of the names start with "Road", so that one World.ini line can match several
        // materials, while Grass and Sand are matched by one line each.
        for (const char *m : {"Road_A", "Road_B", "RoadSide", "Grass", "Sand"}) {
            CreateResource(&scene->materials, m, nullptr, 0);
        }
        // ReadSceneWorldIni makes the sky from these two lights, and Sun1 below is the flare that
        // the LENS_FLARE lines name.
        CreateResource(&scene->lights, "SkyLight", nullptr, 0);
        CreateResource(&scene->lights, "SunLight", nullptr, 0);
        AddGlare(scene, "Sun1");
        return scene;
    }
    void WriteWorldIni(const std::string &text)
    {
        exectest::Write(root / "Resources" / "Scenes" / "Track" / "World.ini", text);
    }
    // No test creates Track.vsf itself: ReadSceneWorldIni just gets its path and finds World.ini
    // in the same folder.
    std::string SceneFile() { return exectest::Sys(root / "Resources" / "Scenes" / "Track" / "Track.vsf"); }
    static uint8_t Surface(t_scene *scene, const char *material)
    {
        // The material must exist in the scene, since the node found is read at once.
        return reinterpret_cast<T_MATERIAL *>(FindNode(scene->materials.head, material))->surface;
    }
};

// The steps build on one another: scene a is filled, its tree is cloned, everything is merged into
// b, the clone is moved back to a, and then both scenes are removed. The counts late in the test
// therefore depend on the objects made at its start.
TEST_F(SceneTest, FilledClonedMergedMovedBackAndFreed)
{
    t_scene *a = NewScene("Track");
    t_scene *b = NewScene("Garage");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->root.resource.resource.node.name, "SceneRoot");
    EXPECT_STREQ(a->root.resource.children.node.name, "Objects");
    EXPECT_EQ(a->colourscale[3], 1.0f);

    CreateResource(&a->materials, "Paint", nullptr, 0);
    T_LIGHT *sun = reinterpret_cast<T_LIGHT *>(CreateResource(&a->lights, "SunLight", nullptr, 0));
    CreateResource(&a->contexts, "Camera", nullptr, 0);
    CreateResource(&a->occluders, "Wall", nullptr, 0);
    AddGlare(a, "Sun1");
    NewHandler(&a->eventhandlers, nullptr, nullptr, "Event", 0, sizeof(t_Handler), 0);
    // The particle list brings the scene's animation clock into "PreRender".
    t_List *particles = GetSceneParticleList(a);
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(GetSceneParticleList(a), particles) << "made once";
    a->fog = static_cast<T_FOG *>(AllocMemC(sizeof(T_FOG)));
    NewSkyLight(a, nullptr, sun);
    SetSceneShadowRefreshPeriod(a, 4);
    EXPECT_EQ(a->shadowperiod, 4u);

    t_object *car = NewMeshObject(a, &a->root, "Car", kCube, 8);
    const FMATRIX aside = Placement(0, 3, 0, 0);
    t_object *wheel = NewMeshObject(a, car, "Wheel", kCube, 8, &aside);
    t_object *nut = NewMeshObject(a, wheel, "Nut", kCube, 8);
    // This texture lives on the stack, so the node's link to it has to be cleared before the
    // scenes are removed.
    T_TEXTURE target = {};
    target.flags = TEXF_RENDERTARGET;   // no TEXF_STATIC_ENV: a dynamic map
    // The node starts in the static list although its texture is not marked static. That is what
    // lets the merge show that it files a node by the texture's flags and not by the list it came
    // from.
    wheel->envnode = AddRenderNode(&a->staticenv, wheel, &target);
    nut->flags |= OBJF_DYNAMIC_SHADOW;
    // The same arrangement for shadows: the node is put among the static ones while its object
    // carries OBJF_DYNAMIC_SHADOW.
    nut->shadownode = AddRenderNode(&a->staticshadows, nut, nullptr);
    AddRenderNode(&a->dynamicenv, nullptr, nullptr);
    AddRenderNode(&a->dynamicshadows, nullptr, nullptr);
    // The wheel's box is computed before the car's, as the car's is to take it in. The wheel
    // stands 3 along x and its cube reaches 1 further, so corner 7 of the car's box lies at 3 + 1
    // = 4.
    CalcObjectBoundingBox(wheel);
    CalcObjectBoundingBox(car);
    EXPECT_FLOAT_EQ(car->box->objvertices[7].pos.x, 4.0f) << "the wheel's box widens the car's";
    EXPECT_EQ(GetSceneFromDObject(nut), a);

    t_object *copy = CloneObject(car, "Car2", 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(reinterpret_cast<t_object *>(copy->resource.parent), &a->root);
    ASSERT_NE(Child(copy), nullptr);
    EXPECT_STREQ(Child(copy)->resource.resource.node.name, "Wheel");
    ASSERT_NE(Child(Child(copy)), nullptr);
    EXPECT_STREQ(Child(Child(copy))->resource.resource.node.name, "Nut");
    EXPECT_TRUE(copy->flags & OBJF_SHARED);
    EXPECT_EQ(copy->vertices, car->vertices) << "the clone shares the vertices";
    ASSERT_NE(copy->box, nullptr) << "and gets its own box";
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(copy->box->objvertices[i].pos.x, car->box->objvertices[i].pos.x) << "holding its children's";
        EXPECT_EQ(copy->box->objvertices[i].pos.z, car->box->objvertices[i].pos.z);
    }
    // CountHResources goes through the whole tree: Car, Wheel and Nut, and the same three under
    // Car2, make 6. CountListEntries, used further down, counts direct children only.
    EXPECT_EQ(CountHResources(&a->root.resource.children), 6u);
    EXPECT_GT(CountHandlers(a), 0u);

    // The source comes first and the target second.
    MergeSceneInto(a, b);
    EXPECT_TRUE(IsListEmpty(&a->root.resource.children));
    EXPECT_EQ(CountHResources(&b->root.resource.children), 6u);
    EXPECT_EQ(Child(Child(car)), nut) << "the tree keeps its shape";
    EXPECT_EQ(GetSceneFromDObject(nut), b);
    EXPECT_EQ(CountHandlers(a), 0u) << "every table took the target's handlers";
    EXPECT_GT(CountHandlers(b), 0u);
    EXPECT_TRUE(Contains(&b->dynamicenv, &wheel->envnode->node)) << "a map that is not static: dynamic";
    wheel->envnode->texture = nullptr;  // the test's own, not the display's
    EXPECT_TRUE(Contains(&b->dynamicshadows, &nut->shadownode->node)) << "a dynamic caster";
    // Scene b had none of these of its own, so each count of 1 is the entry brought over from a.
    // The prerender entry is the animation clock that GetSceneParticleList installed.
    EXPECT_EQ(CountListEntries(&b->materials), 1u);
    EXPECT_EQ(CountListEntries(&b->lights), 1u);
    EXPECT_EQ(CountListEntries(&b->contexts), 1u);
    EXPECT_EQ(CountListEntries(&b->prerender), 1u);
    EXPECT_TRUE(IsListEmpty(&a->materials));

    // Moving the clone takes its children along, which leaves one top object in each scene: Car2
    // in a, Car in b.
    MoveObjectToScene(copy, a);
    EXPECT_EQ(GetSceneFromDObject(Child(Child(copy))), a);
    EXPECT_EQ(CountListEntries(&a->root.resource.children), 1u);
    EXPECT_EQ(CountListEntries(&b->root.resource.children), 1u);
    EXPECT_GT(CountHandlers(a), 0u);
    MoveObjectToScene(&b->root, a);
    EXPECT_EQ(CountListEntries(&b->root.resource.children), 1u) << "a root does not move";

    RemoveResource(&a->resource.resource);
    RemoveResource(&b->resource.resource);
    EXPECT_TRUE(IsListEmpty(&_VisionBase.scenes));
}

TEST_F(SceneTest, MergeKeepsTheTargetsAnimationRecord)
{
    // Just the addresses of these two serve as animation records; there is no T_SCENE_ANIM behind
    // them.
    static char recordA, recordB;
    t_scene *a = NewScene("A");
    t_scene *b = NewScene("B");
    a->animations = reinterpret_cast<T_SCENE_ANIM *>(&recordA);
    b->animations = reinterpret_cast<T_SCENE_ANIM *>(&recordB);
    MergeSceneInto(a, b);
    EXPECT_EQ(b->animations, reinterpret_cast<T_SCENE_ANIM *>(&recordB));
    EXPECT_EQ(a->animations, nullptr) << "the source's link is cleared in any case";
    a->animations = reinterpret_cast<T_SCENE_ANIM *>(&recordA);
    b->animations = nullptr;
    MergeSceneInto(a, b);
    EXPECT_EQ(b->animations, reinterpret_cast<T_SCENE_ANIM *>(&recordA)) << "a target without one takes it";
    EXPECT_EQ(a->animations, nullptr);
    // The link has to go before b is removed, or the release would be handed an address that is no
    // real record.
    b->animations = nullptr;
    RemoveResource(&a->resource.resource);
    RemoveResource(&b->resource.resource);
}

TEST_F(SceneTest, PhysicsAndReplayGoThroughTheirHooks)
{
    // The counters and markers are static because a lambda without captures, which is what
    // converts to a plain function pointer, can reach nothing else of the test.
    static int replays, worlds;
    replays = worlds = 0;
    static char world, replay;
    // Each hook adds 1 only when it receives the very pointer stored in the scene, so a total of 1
    // shows both the right argument and a single call.
    _SceneHooks.freereplay = [](t_Replay *r) { replays += r == reinterpret_cast<t_Replay *>(&replay); };
    _SceneHooks.freedynamics = [](cDynWorld *w) { worlds += w == reinterpret_cast<cDynWorld *>(&world); };
    t_scene *scene = NewScene("Level");
    scene->dynamics = reinterpret_cast<cDynWorld *>(&world);
    scene->replay = reinterpret_cast<t_Replay *>(&replay);
    RemoveResource(&scene->resource.resource);
    EXPECT_EQ(replays, 1);
    EXPECT_EQ(worlds, 1);

    // With the hooks empty, a scene that still has a dynamics world must be removable: the release
    // logs a message instead of calling a null pointer.
    _SceneHooks = {};
    exectest::CatchLog();
    scene = NewScene("Unhooked");
    scene->dynamics = reinterpret_cast<cDynWorld *>(&world);
    RemoveResource(&scene->resource.resource);
    ASSERT_FALSE(exectest::gLog.empty());
    EXPECT_NE(exectest::gLog.back().find("No release hook"), std::string::npos);
}

TEST_F(SceneTest, TexturesFromTheSceneFolder)
{
    t_scene *scene = TrackScene("Track");
    const fs::path textures = root / "Resources" / "Scenes" / "Track" / "Textures";
    fs::create_directories(textures);
    T_TEXTURE *made = CreateTextureFromColour(10, 10, 20, 30, 255);
    ASSERT_NE(SaveResourceAs(&made->resource, exectest::Sys(textures / "Asphalt.tex").c_str()), 0u);
    // The texture is removed from memory first, so that what is opened below has to come from the
    // saved file.
    RemoveResource(&made->resource);

    EXPECT_TRUE(SceneTextureExists(scene, "Asphalt.tga")) << "the extension is the texture file's";
    EXPECT_FALSE(SceneTextureExists(scene, "Gravel.tga"));
    T_TEXTURE *t = OpenSceneTexture(scene, "Asphalt.tga");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->resource.node.name, "Asphalt");
    EXPECT_EQ(OpenSceneTexture(scene, "Gravel.tga"), nullptr);
    RemoveResource(&t->resource);

    T_MATERIAL *road = reinterpret_cast<T_MATERIAL *>(FindNode(scene->materials.head, "Road_A"));
    // WhiteTexture is shared and was not opened by this material, so the slot is set back to null
    // before the scene is removed.
    road->maps[0] = WhiteTexture;
    exectest::CatchLog();
    UpdateSceneTexturePaths(scene);
    ASSERT_EQ(exectest::gLog.size(), 1u) << "the one map is handed to the converter";
    EXPECT_NE(exectest::gLog[0].find("WhiteTex"), std::string::npos) << exectest::gLog[0];
    // The new folder has no "Resources" part, and without it no path for the textures can be
    // derived; the call reports that instead.
    AllocString("Scenes\\Loose", &scene->folder);
    UpdateSceneTexturePaths(scene);
    ASSERT_FALSE(exectest::gLog.empty());
    EXPECT_NE(exectest::gLog.back().find("not below Resources"), std::string::npos);
    road->maps[0] = nullptr;
    RemoveResource(&scene->resource.resource);
}

TEST_F(SceneTest, WorldIniWrittenThenReadKeepsSurfacesAndFlare)
{
    exectest::CatchLog();
    // "road" matches without regard to case and as the start of a name, so it reaches Road_A,
    // Road_B and RoadSide. Grass gets 25, which is refused and leaves 0, while 17 for Sand is
    // accepted.
    WriteWorldIni("[Lens_Flare]\r\nLENS_FLARE=Glares1.ini,Sun1\r\n"
                  "[Surface]\r\nMAT_PROP_ID=road,3\r\nMAT_PROP_ID=Grass,25\r\nMAT_PROP_ID=Sand,17\r\n");
    t_scene *scene = TrackScene("Track");
    ReadSceneWorldIni(scene, SceneFile().c_str());
    for (const char *m : {"Road_A", "Road_B", "RoadSide"}) {
        EXPECT_EQ(Surface(scene, m), 3) << m << ": one line matching three materials sets all three";
    }
    EXPECT_EQ(Surface(scene, "Grass"), 0) << "25 is no surface code";
    EXPECT_EQ(Surface(scene, "Sand"), 17);
    EXPECT_STREQ(scene->flarefile.text, "Glares1.ini");
    ASSERT_NE(scene->sky, nullptr) << "made from the two lights";
    ASSERT_NE(scene->sky->sun, nullptr);
    EXPECT_STREQ(scene->sky->sun->resource.resource.node.name, "SunLight");
    const T_GLARE_CONTROL &control = scene->sky->sun->glare;
    ASSERT_NE(control.glare, nullptr);
    EXPECT_STREQ(control.glare->node.name, "Sun1");
    EXPECT_EQ(control.point, &scene->sky->sunscreen);
    EXPECT_EQ(control.samplesize, 4);
    EXPECT_EQ(control.update, 8);
    EXPECT_FLOAT_EQ(control.level, 1.0f);

    // Grass gets a valid code this time, so that the written file has a value that the first one
    // did not deliver.
    reinterpret_cast<T_MATERIAL *>(FindNode(scene->materials.head, "Grass"))->surface = 5;
    ASSERT_TRUE(WriteSceneWorldIni(scene));
    const std::string text = exectest::Read(root / "Resources" / "Scenes" / "Track" / "World.ini");
    EXPECT_NE(text.find("LENS_FLARE=Glares1.ini,Sun1"), std::string::npos) << "the file that was read, kept";
    EXPECT_EQ(text.find("NewFlare"), std::string::npos);
    EXPECT_NE(text.find("MAT_PROP_ID=Grass,5"), std::string::npos);
    RemoveResource(&scene->resource.resource);

    // A fresh scene has surfaces of 0, so the values checked here can only come from the file that
    // was written.
    t_scene *again = TrackScene("Track");
    ReadSceneWorldIni(again, SceneFile().c_str());
    EXPECT_EQ(Surface(again, "Grass"), 5);
    EXPECT_EQ(Surface(again, "Road_B"), 3);
    EXPECT_EQ(Surface(again, "Sand"), 17);
    EXPECT_STREQ(again->flarefile.text, "Glares1.ini");
    ASSERT_NE(again->sky, nullptr);
    EXPECT_NE(again->sky->sun->glare.glare, nullptr);
    RemoveResource(&again->resource.resource);

    t_scene *none = TrackScene("Elsewhere");
    // TrackScene has set the Track folder, so it is replaced here by one that exists but has no
    // World.ini. The sky stays null although the scene has both lights.
    AllocString(exectest::Sys(root / "Nowhere").c_str(), &none->folder);
    fs::create_directories(root / "Nowhere");
    ReadSceneWorldIni(none, exectest::Sys(root / "Nowhere" / "x.vsf").c_str());
    EXPECT_EQ(none->sky, nullptr) << "no file: no flares, no surfaces";
    ASSERT_TRUE(WriteSceneWorldIni(none)) << "written fresh";
    EXPECT_NE(exectest::Read(root / "Nowhere" / "World.ini").find("[Surface]"), std::string::npos);
    RemoveResource(&none->resource.resource);
}

TEST_F(SceneTest, WorldIniDamagedOrUnsafe)
{
    // grass is the surface expected for Grass, 0 meaning that the line was not applied; flare
    // tells whether the flare file's name is accepted.
    struct Case { std::string text; uint8_t grass; bool flare; const char *why; };
    // The text with the NUL is built with its length, 11 + 22 + 21 = 54 bytes, because a plain
    // literal would be cut at the NUL before it reached the file. The Grass,7 line behind the NUL
    // must not be read, so 0 is expected.
    const Case cases[] = {
        {"[Surface]\r\nMAT_PROP_ID=Grass\r\n", 0, false, "a missing parameter"},
        {"[Surf", 0, false, "a cut marker"},
        {"[Unknown]\r\nFOO=1\r\n[Surface]\r\nMAT_PROP_ID=Grass,4", 4, false, "an unknown section, no last line end"},
        {"\xff\x01[Surface]\xfe\r\nMAT_PROP_ID=\xff\xfe,2\r\nMAT_PROP_ID=Grass,6\r\n", 6, false,
         "bytes that are not text"},
        {std::string("[Surface]\r\nMAT_PROP_ID=Gr\0ass,6\r\nMAT_PROP_ID=Grass,7\r\n", 54), 0, false,
         "a NUL ends the text"},
        {"[Surface]\r\nMAT_PROP_ID=Grass,-1\r\n", 0, false, "a negative surface"},
        {"[Lens_Flare]\r\nLENS_FLARE=..\\..\\secret.ini,Sun1\r\n", 0, false, "a way up"},
        {"[Lens_Flare]\r\nLENS_FLARE=Sub\\glares.ini,Sun1\r\n", 0, false, "a folder"},
        {"[Lens_Flare]\r\nLENS_FLARE=Sub/glares.ini,Sun1\r\n", 0, false, "a host separator"},
        {"[Lens_Flare]\r\nLENS_FLARE=C:glares.ini,Sun1\r\n", 0, false, "a drive"},
        {"[Lens_Flare]\r\nLENS_FLARE=\"\",Sun1\r\n", 0, false, "an empty name"},
        {"[Lens_Flare]\r\nLENS_FLARE=glares.ini,Moon\r\n", 0, true, "a plain name; a flare it lacks"},
    };
    // Every case gets a newly written file and a new scene, so no surface or sky carries over from
    // the case before.
    for (const Case &c : cases) {
        WriteWorldIni(c.text);
        t_scene *scene = TrackScene("Track");
        ReadSceneWorldIni(scene, SceneFile().c_str());
        EXPECT_EQ(Surface(scene, "Grass"), c.grass) << c.why;
        EXPECT_EQ(scene->flarefile.text != nullptr, c.flare) << c.why;
        if (c.flare) {
            ASSERT_NE(scene->sky, nullptr) << c.why;
            EXPECT_EQ(scene->sky->sun->glare.glare, nullptr) << "the sun is left without a flare";
        }
        RemoveResource(&scene->resource.resource);
    }
}

}  // namespace
