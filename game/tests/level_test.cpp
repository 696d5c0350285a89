// The level as the game loads it from the installation: the generated level scripts and worlds
// copied below the test's root, read by the game's loaders; fixture level scripts for the
// script's edge cases; a small world file with a sea; small scenes for the property handlers,
// the start positions, the tire marks and the world restart; and the whole ring, on which a test car of the car module
// driven by the computer counts its lap through the LAP trigger the world gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "car/autopilot.h"
#include "car/frontend.h"
#include "car/members.h"
#include "content/testcar/testcar.h"
#include "limner/imagefile.h"
#include "vision/surface.h"
#include "car/tests/drive_fixture.h"
#include "car/tests/ring_fixture.h"
#include "exec/memory.h"
#include "exec/script.h"
#include "game/cameras/cameras.h"
#include "game/level/level.h"
#include "game/players/players.h"
#include "game/tests/drive_game_fixture.h"
#include "limner/display.h"
#include "sound/listener.h"
#include "sound/manager.h"
#include "platform/audio/audio.h"
#include "limner/tests/golden_fixture.h"
#include "vision/blockgrid.h"
#include "vision/fog.h"
#include "vision/sceneload.h"
#include "vision/tests/gl_scene_fixture.h"
#include "vision/tests/viewport_fixture.h"
#include "vision/viewport.h"
#include "vision/material.h"
#include "vision/scene.h"
#include "vision/tyremarks.h"
#include "vision/userprops.h"
#include "vision/visionbase.h"
#include "vision/water.h"
#include "object/wavefield.h"
#include "vision/tests/read3ds_fixture.h"

namespace {

namespace fs = std::filesystem;

class LevelTest : public cartest::DriveTest {
protected:
    fs::path levels;                 // "Resources\Scripts\Levels" of the game's folder
    T_PLAYER player{};
    bool generated = false;
    bool sound = false;

    void SetUp() override
    {
        DriveTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        generated = CopyGeneratedGame();
        levels = root / "ZVX" / "Resources" / "Scripts" / "Levels";
        fs::create_directories(levels);
        InitLevel(&_GameBase.level);
        InitList(&_GameBase.music, "Music", Game_FreeNameNode, 0);
        for (const char *name : {"Music1", "Music2"}) {
            auto *node = static_cast<T_GAME_NAME_NODE *>(AllocMemC(sizeof(T_GAME_NAME_NODE)));
            node->node.name = AllocString(name, &node->text);
            AddTail(&_GameBase.music, &node->node);
        }
        player.fixed.Reverb = 1;
        player.fixed.ShadowMode = 2;
        _GameBase.activeplayers[0] = &player;
        _GameBase.activeplayer = 0;
        _GameBase.racevalue = 100;
        _GameBase.tiremarks = 0;
        if (platform::audio::SetLoopbackMode((root / "mix.wav").c_str(), 22050, 1)) {
            _SoundManager.Init(SOUND_RAM_DEFAULT, 0);
            sound = true;
        }
        Game_ClearStandIns();
        exectest::CatchLog();
    }
    void TearDown() override
    {
        Game_FreeLevel(&_GameBase.level);
        // The objects a test made in the fixture's scene go with their race properties.
        if (scene != nullptr) {
            while (!IsListEmpty(&scene->root.resource.children)) {
                RemoveResource(reinterpret_cast<T_RESOURCE *>(scene->root.resource.children.head));
            }
        }
        EXPECT_EQ(Game_CountObjectTriggers(), 0u) << "the level leaves no race property behind";
        EmptyList(&_GameBase.music, sizeof(T_GAME_NAME_NODE));
        if (sound) {
            _SoundManager.Release();
            platform::audio::SetLoopbackMode(nullptr);
        }
        Game_ClearGameBase();
        DriveTest::TearDown();
    }

    // The generated game below root as the thread's game root, with the surface grid; false
    // before the build made it.
    bool CopyGeneratedGame()
    {
        const char *from = std::getenv("ZVX_TEST_ROOT");
        if (from == nullptr || !fs::exists(fs::path(from) / "ZVX" / "Resources" / "Scripts" / "Levels" / "TestRing.ini")) {
            return false;
        }
        if (!UseGeneratedGame()) {
            return false;
        }
        std::error_code e;
        fs::copy_file(fs::path(from) / "System" / "Resources" / "Scripts" / "Material_Props.ini",
                      root / "System" / "Resources" / "Scripts" / "Material_Props.ini", fs::copy_options::overwrite_existing, e);
        if (FindResourceFormat("x.tga", RT_TEXTURES) == nullptr) {
            InitImageFormats();
        }
        ReadSurfaceProps();
        return true;
    }
    void Level(const char *name, const std::string &text) { exectest::Write(levels / (std::string(name) + ".ini"), text); }
    static bool Logged(const std::string &part)
    {
        return std::any_of(exectest::gLog.begin(), exectest::gLog.end(),
                           [&](const std::string &line) { return line.find(part) != std::string::npos; });
    }
    static T_TEXTURE *Texture(const char *name)
    {
        return reinterpret_cast<T_TEXTURE *>(FindNode(_LimnerBase.display->textures.head, name));
    }
    static t_object *Find(const char *name)
    {
        return reinterpret_cast<t_object *>(
            FindHResource(_GameBase.level.scene->root.resource.children.head, name));
    }
    static T_CAR_TRIGGER Trigger(const t_object *object)
    {
        T_CAR_TRIGGER trigger{0xFFFF, 0, -1};
        Game_GetObjectTrigger(object, &trigger);
        return trigger;
    }
    // The text without one section: its marker up to the next one.
    static std::string Without(std::string text, const std::string &section)
    {
        const size_t at = text.find("[" + section + "]");
        if (at != std::string::npos) {
            const size_t next = text.find("\r\n[", at);
            text.erase(at, next == std::string::npos ? std::string::npos : next + 2 - at);
        }
        return text;
    }
    void FreeAndInit()
    {
        Game_FreeLevel(&_GameBase.level);
        InitLevel(&_GameBase.level);
        exectest::gLog.clear();
    }
    // An object of the fixture's scene with the user properties.
    t_object *Prop(const char *name, const std::string &props, float x = 0.0f)
    {
        FMATRIX m;
        FMatMakeIdentity(&m);
        m.m[12] = x;
        t_object *o = NewMeshObject(scene, &scene->root, name, visiontest::kCube, 8, &m);
        if (o != nullptr && !props.empty()) {
            SetObjectUserProps(scene, o, props.c_str(), uint32_t(props.size()));
        }
        return o;
    }
};

#define SKIP_WITHOUT_CONTENT()                                                                                  \
    if (!generated) {                                                                                           \
        GTEST_SKIP() << "the build makes the content first (target content)";                                   \
    }

// ---- the "World" section ---------------------------------------------------------------------------

TEST_F(LevelTest, WorldSectionsLoadWhatTheyCan)
{
    SKIP_WITHOUT_CONTENT();
    struct Case {
        const char *world;           // the "World" section's lines
        uint32_t loaded;
        uint32_t music;
        float skill, fogdensity;     // fogdensity < 0: not checked
        const char *logged;          // a line part the log must hold, or null
        const char *why;
    };
    const Case cases[] = {
        {"SCENE=TestRing\r\nINTRO_MUSIC=Music2\r\n", 1, 2, 1.0f, -1, nullptr, "a music of the list: its place from 1"},
        {"SCENE=TestRing\r\nINTRO_MUSIC=Nothing\r\n", 1, 1, 1.0f, -1, nullptr, "a music not in the list plays music 1"},
        {"SCENE=TestRing\r\nFOG_TYPE=3\r\nFOG_DENSITY=0.5\r\n", 1, 1, 1.0f, 1.5f, nullptr, "linear fog: one more"},
        {"SCENE=TestRing\r\nFOG_TYPE=1\r\nFOG_DENSITY=0.5\r\n", 1, 1, 1.0f, 0.5f, nullptr, "exponential: as given"},
        {"SCENE=TestRing\r\nSKILL=0.75\r\n", 1, 1, 0.75f, -1, nullptr, "the level's skill"},
        {"SKILL=0.5\r\nSCENE=TestRing\r\nSKILL=0.25\r\n", 1, 1, 0.25f, -1, "SCENE comes first", "lines before SCENE go"},
        {"SCENE=TestRing\r\nWHATEVER=1\r\nSKILL=0.5,7\r\nFOG_COLOUR\r\n", 1, 1, 1.0f, -1, "Cannot find entry",
         "unknown commands, long and short lines are left out"},
        {"SCENE=Missing\r\nSKILL=0.5\r\n", 0, 1, 1.0f, -1, "can't open Worlds\\Missing\\Missing", "no such world"},
        {"SCENE=..\\TestRing\r\n", 0, 1, 1.0f, -1, "is not a world name", "a world name is a bare name"},
        {nullptr, 0, 1, 1.0f, -1, "Could not find section World", "no World section"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Level("Fixture", std::string("[Title]\r\nNAME=Fixture\r\n") + (c.world != nullptr ? std::string("[World]\r\n") + c.world : ""));
        _GameBase.levelmusic = 7;
        EXPECT_EQ(Game_LoadWorld("Fixture"), c.loaded);
        EXPECT_EQ(_GameBase.levelmusic, c.music);
        EXPECT_FLOAT_EQ(_GameBase.level.skill, c.skill);
        EXPECT_EQ(_GameBase.level.scene != nullptr, c.loaded == 1);
        if (c.fogdensity >= 0.0f) {
            ASSERT_NE(_GameBase.level.scene->fog, nullptr);
            EXPECT_FLOAT_EQ(_GameBase.level.scene->fog->density, c.fogdensity);
        }
        if (c.logged != nullptr) {
            EXPECT_TRUE(Logged(c.logged)) << c.logged;
        }
        FreeAndInit();
    }
}

// A level name becomes a file name only when it is a bare name.
TEST_F(LevelTest, NamesThatAreNotBareOpenNoLevelScript)
{
    SKIP_WITHOUT_CONTENT();
    for (const char *name : {"..\\TestRing", "Levels\\TestRing", "Levels/TestRing", "Test\x01Ring", "", ".."}) {
        EXPECT_EQ(Game_OpenLevelScript(name), nullptr) << name;
        EXPECT_EQ(Game_LoadWorld(name), 0u) << name;
        FreeAndInit();
    }
    t_Script *script = Game_OpenLevelScript("TestRing");
    ASSERT_NE(script, nullptr) << "the shipped script";
    RemoveResource(&script->resource);
}

// The world's sky texture takes the texels of a file of its size and form, and nothing else.
TEST_F(LevelTest, SkyTexturesChangeOnlyForAnotherFileOfTheSameSize)
{
    SKIP_WITHOUT_CONTENT();
    const fs::path textures = root / "ZVX" / "Resources" / "Textures";
    fs::create_directories(textures);
    const std::string same = exectest::Sys(textures / "Dusk.tga"), small = exectest::Sys(textures / "Small.tga");
    ASSERT_EQ(std::system(("convert -size 64x64 gradient:orange-purple -depth 8 '" + (textures / "Dusk.tga").string() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("convert -size 32x32 xc:red -depth 8 '" + (textures / "Small.tga").string() + "'").c_str()), 0);
    ASSERT_EQ(Game_LoadWorld("TestRing"), 1u);
    T_TEXTURE *sky = Texture("Sky");
    ASSERT_NE(sky, nullptr);
    ASSERT_NE(sky->data, nullptr);
    const std::vector<uint8_t> before(sky->data, sky->data + sky->datasize);
    auto texels = [&]() { return std::vector<uint8_t>(sky->data, sky->data + sky->datasize); };
    struct Case {
        const char *file;
        bool changes;
        const char *why;
    };
    const Case cases[] = {
        {"Sky", false, "the texture in use"},
        {"Small.tga", false, "another size"},
        {"Nowhere.tga", false, "a file that is not there"},
        {"Dusk.tga", true, "the same size: its texels"},
    };
    for (const Case &c : cases) {
        Game_ReplaceWorldTexture("Sky", c.file);

        EXPECT_EQ(texels() != before, c.changes) << c.why;
        EXPECT_EQ(Texture("Sky"), sky) << c.why << ": the record stays";
        EXPECT_EQ(sky->width, 64u);
    }
    EXPECT_EQ(Texture("Dusk"), nullptr) << "the opened file is released";
}

// The "World" and "Cameras" sections written from the loaded level and read back give the same
// values, and every byte outside the section written stays as it was.
TEST_F(LevelTest, WorldAndCamerasWrittenThenReadBack)
{
    SKIP_WITHOUT_CONTENT();
    const std::string original = exectest::Read(levels / "TestRing.ini");
    ASSERT_EQ(Game_LoadWorld("TestRing"), 1u);
    T_GAME_LEVEL &level = _GameBase.level;
    // The camera table's entry of the ring's "Camera01" (game/cameras).
    const auto camera01 = [&]() -> T_LEVEL_CAMERA * {
        for (uint32_t i = 0; i < Game_CountTableCameras(); i++) {
            T_LEVEL_CAMERA *e = Game_GetTableCamera(i);
            if (std::string(e->camera->resource.resource.node.name) == "Camera01") {
                return e;
            }
        }
        return nullptr;
    };
    auto *camera = camera01();
    ASSERT_NE(camera, nullptr) << "Camera01";
    camera->type = 1;
    camera->zoommode = 2;
    camera->nearfov = 10;
    camera->farfov = 20;
    camera->zone = 30;
    camera->zonepoint = 40;
    camera->dolly = 3;
    camera->setting = 4;
    camera->animlength = 35;
    camera->condition = 5;
    camera->position = {0.5f, 1.25f, -2.0f};
    SetFogDensity(level.scene->fog, 255, 801.0f);
    level.skill = 0.625f;
    _GameBase.levelmusic = 2;
    level.scene->sky->background = {10.0f, 20.0f, 30.0f, 255.0f};
    ASSERT_TRUE(Game_SaveWorldScript("TestRing"));
    const std::string world = exectest::Read(levels / "TestRing.ini");
    ASSERT_TRUE(Game_SaveLevelCameras("TestRing"));
    const std::string both = exectest::Read(levels / "TestRing.ini");
    EXPECT_EQ(Without(world, "World"), Without(original, "World")) << "every other byte kept";
    EXPECT_EQ(Without(both, "Cameras"), Without(world, "Cameras")) << "the cameras section rewritten, the rest as it was";
    EXPECT_NE(both.find("CAM=Camera01,"), std::string::npos);

    FreeAndInit();
    ASSERT_EQ(Game_LoadWorld("TestRing"), 1u);
    EXPECT_FLOAT_EQ(level.scene->fog->density, 801.0f);
    EXPECT_EQ(level.scene->fog->mode, FOG_LINEAR);
    EXPECT_FLOAT_EQ(level.skill, 0.625f);
    EXPECT_EQ(_GameBase.levelmusic, 2u);
    EXPECT_FLOAT_EQ(level.scene->sky->background.g, 20.0f);
    camera = camera01();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(std::vector<uint32_t>({camera->type, camera->zoommode, camera->dolly, camera->setting, camera->condition}),
              std::vector<uint32_t>({1, 2, 3, 4, 5}));
    EXPECT_EQ(camera->nearfov, 10);
    EXPECT_EQ(camera->zonepoint, 40u);
    EXPECT_EQ(camera->animlength, 35u);
    EXPECT_FLOAT_EQ(camera->position.y, 1.25f);
    EXPECT_FLOAT_EQ(camera->position.z, -2.0f);
    EXPECT_FLOAT_EQ(camera->camera->camera.camera.m[12], 0.5f) << "the camera object moves to the line's place";
    EXPECT_FLOAT_EQ(camera->camera->camera.camera.m[14], -2.0f);

    // A line naming no camera of the level is left out.
    FreeAndInit();
    Level("TestRing", Without(original, "Cameras") + "[Cameras]\r\nCAM=Nobody,1,1,1,1,1,1,1,1,1,1,1.0,1.0,1.0\r\nCAM=Camera01,9,9,9\r\n");
    ASSERT_EQ(Game_LoadWorld("TestRing"), 1u);
    EXPECT_TRUE(Logged("the level has no camera Nobody"));
    EXPECT_TRUE(Logged("CAM has 4 of its 14 values"));
    ASSERT_NE(camera01(), nullptr);
    EXPECT_EQ(camera01()->type, 7u) << "the short line leaves the default";
}

// A world loaded over a loaded one (no Game_FreeLevel between) reads its CAM lines into the
// cameras of its own scene, not into the freed scene's.
TEST_F(LevelTest, AWorldLoadedAgainTakesItsOwnCameras)
{
    SKIP_WITHOUT_CONTENT();
    Level("TestRing", Without(exectest::Read(levels / "TestRing.ini"), "Cameras") +
                          "[Cameras]\r\nCAM=Camera01,7,2,45000,120000,0,0,0,1,1,0,1.0,2.0,3.0\r\n");
    for (int load = 0; load < 2; load++) {
        SCOPED_TRACE(load);
        ASSERT_EQ(Game_LoadWorld("TestRing"), 1u);
        auto *own = reinterpret_cast<T_3D_CONTEXT *>(FindNode(_GameBase.level.scene->contexts.head, "Camera01"));
        ASSERT_NE(own, nullptr);
        T_LEVEL_CAMERA *entry = nullptr;
        for (uint32_t i = 0; i < Game_CountTableCameras(); i++) {
            entry = Game_GetTableCamera(i)->camera == own ? Game_GetTableCamera(i) : entry;
        }
        ASSERT_NE(entry, nullptr) << "the table holds the new scene's camera";
        EXPECT_FLOAT_EQ(entry->position.y, 2.0f);
        EXPECT_FLOAT_EQ(own->camera.camera.m[13], 2.0f);
    }
}

// A world with a sea: the sea reads its wind and waves from the level script's WATER line when
// the world loads, and the world writer lets it write them back in its own section.
TEST_F(LevelTest, TheSeaReadsAndWritesItsSettingsInTheLevelScript)
{
    SKIP_WITHOUT_CONTENT();
    using namespace read3dstest;
    const fs::path folder = root / "ZVX" / "Resources" / "Scenes" / "Worlds" / "Harbour";
    fs::create_directories(folder);
    Chunk sea = Object("Sea", {{0x4110, Points({{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}}), {}},
                               {0x4120, Faces({{0, 1, 2}, {0, 2, 3}}), {}}});
    sea.children.insert(sea.children.begin(), {0xE000, Props("[DISPLAY]\nMESH_ANIM=WATER"), {}});
    ASSERT_TRUE(WriteChunkFile(folder / "Harbour.vsf", Main({sea})));
    // 36 km/h is 10 m/s; 90 degrees along y.
    const std::string original = "[Title]\r\nNAME=Harbour\r\n\r\n[World]\r\nSCENE=Harbour\r\n\r\n"
                                 "[WATER]\r\nWATER=36,90,5,0.5,3,99,0\r\n\r\n[Notes]\r\nKEEP=1\r\n";
    Level("Harbour", original);
    ASSERT_EQ(Game_LoadWorld("Harbour"), 1u);
    T_ANIM_WATER *water = GetSceneSunObject(_GameBase.level.scene);
    ASSERT_NE(water, nullptr) << "the world's sea";
    EXPECT_NEAR(water->field->wind[0], 0.0f, 1e-4f);
    EXPECT_NEAR(water->field->wind[1], 10.0f, 1e-4f);
    EXPECT_NEAR(water->field->amplitude, 5e-7f, 1e-12f);
    EXPECT_FLOAT_EQ(water->field->choppiness, 0.5f);
    EXPECT_FLOAT_EQ(water->field->exponent, 3.0f);
    EXPECT_EQ(water->field->seed, 99u);

    SetWaterWindSpeed(water, 54.0f);
    SetWaterWindDirection(water, 180.0f);
    water->field->SetSeed(7);
    ASSERT_TRUE(Game_SaveWorldScript("Harbour"));
    const std::string written = exectest::Read(levels / "Harbour.ini");
    EXPECT_NE(written.find("[Water]\r\nWATER="), std::string::npos) << written;
    EXPECT_EQ(written.find("[WATER]"), std::string::npos) << "the section read is the one replaced";
    EXPECT_EQ(Without(Without(written, "World"), "Water"), Without(Without(original, "World"), "WATER"))
        << "every other byte kept";

    FreeAndInit();
    ASSERT_EQ(Game_LoadWorld("Harbour"), 1u);
    water = GetSceneSunObject(_GameBase.level.scene);
    ASSERT_NE(water, nullptr);
    EXPECT_NEAR(water->field->wind[0], -15.0f, 1e-3f) << "54 km/h the other way";
    EXPECT_NEAR(water->field->wind[1], 0.0f, 1e-3f);
    EXPECT_NEAR(water->field->amplitude, 5e-7f, 1e-12f);
    EXPECT_EQ(water->field->seed, 7u);
}

// ---- titles ---------------------------------------------------------------------------------------------

TEST_F(LevelTest, TitlesOfEveryCategoryOncePerLevel)
{
    SKIP_WITHOUT_CONTENT();
    Level("Fixture", "[Title]\r\nNAME=Fixture\r\nACCESS=1,2,3\r\nINFO=5,4,3,2,1\r\nBITMAP=F.jpg\r\nLOADING=L.jpg\r\n");
    InitList(&_GameBase.categories, "Game Categories", Game_FreeCategoryNode, 0);
    InitList(&_GameBase.titlelevels, "TitleLevels", Game_FreeTitleLevelNode, 0);
    InitList(&_GameBase.titlechampionship, "TitleChampionship", Game_FreeTitleLevelNode, 0);
    auto name = [](t_List *list, const char *text) {
        auto *node = static_cast<T_GAME_NAME_NODE *>(AllocMemC(sizeof(T_GAME_NAME_NODE)));
        node->node.name = AllocString(text, &node->text);
        AddTail(list, &node->node);
    };
    for (int i = 0; i < 2; i++) {
        auto *category = static_cast<T_GAME_CATEGORY *>(AllocMemC(sizeof(T_GAME_CATEGORY)));
        for (t_List *list : {&category->vehicules, &category->worlds, &category->championships, &category->modes}) {
            InitList(list, nullptr, Game_FreeNameNode, 0);
        }
        name(&category->worlds, "TestRing");
        name(&category->worlds, i == 0 ? "Fixture" : "NoScript");
        name(&category->championships, "TestLoop");
        AddTail(&_GameBase.categories, &category->node);
    }
    InstallEventsDescription();
    std::vector<std::string> names;
    for (t_Node *n = _GameBase.titlelevels.head; n->succ != nullptr; n = n->succ) {
        names.emplace_back(n->name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"TestRing", "Fixture", "NoScript"})) << "one node per level";
    auto *ring = reinterpret_cast<T_GAME_TITLE_LEVEL *>(_GameBase.titlelevels.head);
    EXPECT_STREQ(ring->texts[1].text, "Test Ring");
    EXPECT_EQ(ring->info[1], 1003u) << "the shipped ring's length";
    auto *fixture = reinterpret_cast<T_GAME_TITLE_LEVEL *>(ring->node.succ);
    EXPECT_STREQ(fixture->texts[2].text, "L.jpg") << "LOADING";
    EXPECT_STREQ(fixture->texts[3].text, "F.jpg") << "BITMAP";
    EXPECT_EQ(fixture->texts[4].text, nullptr) << "no ENDSCREEN";
    EXPECT_EQ(fixture->info[0], 5u);
    EXPECT_EQ(fixture->info[4], 1u);
    EXPECT_FALSE(Logged("Cannot find entry")) << "ACCESS reads without error";
    EXPECT_TRUE(Logged("no level script for NoScript"));
    EXPECT_STREQ(_GameBase.titlechampionship.head->name, "TestLoop");
    EXPECT_EQ(CountListEntries(&_GameBase.titlechampionship), 1u);
    EmptyList(&_GameBase.titlelevels, sizeof(T_GAME_TITLE_LEVEL));
    EmptyList(&_GameBase.titlechampionship, sizeof(T_GAME_TITLE_LEVEL));
    EmptyList(&_GameBase.categories, sizeof(T_GAME_CATEGORY));
}

// ---- world object properties --------------------------------------------------------------------------------

// The race value grows the bonuses of the shipped ring's start line and checkpoints, which reach
// the race rules as the objects' race properties.
TEST_F(LevelTest, RaceValuesGrowTheBonuses)
{
    SKIP_WITHOUT_CONTENT();
    struct Case {
        uint16_t racevalue;
        int32_t line, checkpoint;    // ms
        const char *why;
    };
    const Case cases[] = {
        {100, 60000, 20000, "100 leaves the bonuses"},
        {80, 62000, 26000, "80: 2,000 more at the line, 6,000 at a checkpoint"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        _GameBase.racevalue = c.racevalue;
        ASSERT_EQ(Game_LoadWorld("TestRing"), 1u);
        const T_CAR_TRIGGER line = Trigger(Find("StartLine"));
        EXPECT_EQ(line.type, TRIGGER_START_LINE);
        EXPECT_EQ(line.time, c.line);
        uint16_t bit = 1;
        for (const char *name : {"CheckPoint01", "CheckPoint02", "CheckPoint03"}) {
            const T_CAR_TRIGGER checkpoint = Trigger(Find(name));
            EXPECT_EQ(checkpoint.type, TRIGGER_CHECKPOINT) << name;
            EXPECT_EQ(checkpoint.number, bit) << name;
            EXPECT_EQ(checkpoint.time, c.checkpoint) << name;
            bit = uint16_t(bit << 1);
        }
        EXPECT_EQ(Trigger(Find("ReverbJump")).type, TRIGGER_REVERB);
        EXPECT_EQ(_GameBase.level.checkpointmask, 7u);
        EXPECT_EQ(_GameCarBase.checkpointmask, 7u);
        EXPECT_EQ(Game_CountObjectTriggers(), 5u);
        FreeAndInit();
        EXPECT_EQ(Game_CountObjectTriggers(), 0u) << "freed with the world";
    }
}

// Checkpoints are numbered in name order; the 17th and later get no bit.
TEST_F(LevelTest, CheckpointsAreNumberedInNameOrder)
{
    const char *const names[] = {"CP2", "CP10", "CP1"};
    for (const char *name : names) {
        ASSERT_NE(Prop(name, "[DISPLAY]\r\nEVENT=CHECKPOINT\r\n"), nullptr);
    }
    Game_InstallPropertyHandlers(scene);
    std::vector<std::string> order;
    for (t_Node *n = _GameBase.level.checkpoints.head; n->succ != nullptr; n = n->succ) {
        order.emplace_back(n->name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"CP1", "CP10", "CP2"}));
    auto bit = [&](const char *name) {
        return Trigger(reinterpret_cast<t_object *>(FindHResource(scene->root.resource.children.head, name))).number;
    };
    EXPECT_EQ(bit("CP1"), 1u);
    EXPECT_EQ(bit("CP10"), 2u);
    EXPECT_EQ(bit("CP2"), 4u);
    EXPECT_EQ(_GameBase.level.checkpointmask, 7u);

    // Seventeen and more.
    for (int i = 3; i < 18; i++) {
        char name[16];
        std::snprintf(name, sizeof(name), "CQ%02d", i);
        ASSERT_NE(Prop(name, "[DISPLAY]\r\nEVENT=CHECKPOINT\r\n"), nullptr);
    }
    InitLevel(&_GameBase.level);
    Game_InstallPropertyHandlers(scene);
    ASSERT_EQ(CountListEntries(&_GameBase.level.checkpoints), 18u) << "the scene's objects installed once each";
    uint32_t k = 0;
    for (t_Node *n = _GameBase.level.checkpoints.head; n->succ != nullptr; n = n->succ, k++) {
        EXPECT_EQ(reinterpret_cast<T_GAME_CHECKPOINT *>(n)->bit, k < 16 ? 1u << k : 0u) << n->name;
    }
    EXPECT_EQ(_GameBase.level.checkpointmask, 0xFFFFu);
    // A removed object takes its race property and its checkpoint with it.
    t_object *gone = reinterpret_cast<t_object *>(FindHResource(scene->root.resource.children.head, "CP1"));
    RemoveResource(&gone->resource.resource);
    EXPECT_EQ(CountListEntries(&_GameBase.level.checkpoints), 17u);
    EXPECT_EQ(Game_CountObjectTriggers(), 17u);
}

// A REVERB box becomes an acoustic of kind 2 with the box's extents, current while the player's
// reverb option is on; a sphere of kind 1 with its radius.
TEST_F(LevelTest, ReverbZonesBecomeAcoustics)
{
    if (!sound) {
        GTEST_SKIP() << "no loopback sound device";
    }
    t_object *box = Prop("Hall", "[DISPLAY]\r\nEVENT=REVERB\r\n[COLLISION]\r\nTYPE=RECTANGLE\r\n", 30.0f);
    ASSERT_NE(box, nullptr);
    Game_InstallPropertyHandlers(scene);
    T_SOUND_ACOUSTIC *hall = Game_GetObjectAcoustic(box);
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(hall->mode, 2u);
    EXPECT_FLOAT_EQ(hall->extents[0], box->half[0]);
    EXPECT_FLOAT_EQ(hall->extents[2], box->half[2]);
    EXPECT_EQ(hall->enabled, GAME_REVERB_ON);
    EXPECT_FLOAT_EQ(hall->matrix.m[12], 30.0f) << "at the box";
    EXPECT_EQ(_SoundManager.acoustic, hall) << "the player's reverb is on";
    EXPECT_NE(FindNode(_SoundManager.acoustics.head, "Hall"), nullptr);

    // Made current by the race, with the option off: no acoustic.
    player.fixed.Reverb = 0;
    T_HANDLER_BLOCK block = {reinterpret_cast<uintptr_t>(box), reinterpret_cast<uintptr_t>(box), 0};
    Game_WorldPropertyHandler(box->userhandler, HCMD_SET, &block);
    EXPECT_EQ(_SoundManager.acoustic, nullptr);
    player.fixed.Reverb = 1;
    Game_WorldPropertyHandler(box->userhandler, HCMD_SET, &block);
    EXPECT_EQ(_SoundManager.acoustic, hall);
    EXPECT_EQ(Trigger(box).type, TRIGGER_REVERB);
    // The object's removal takes the zone away.
    RemoveResource(&box->resource.resource);
    EXPECT_EQ(FindNode(_SoundManager.acoustics.head, "Hall"), nullptr);
    EXPECT_EQ(_SoundManager.acoustic, nullptr);
}

// The trigger store has no silent cap: past its capacity an object gets no race property and
// the refusal is logged; a full store still answers and takes properties away.
TEST_F(LevelTest, AFullTriggerStoreRefusesAndSaysSo)
{
    static char fakes[GAME_TRIGGER_CAPACITY];   // addresses only: the store never reads them
    const T_CAR_TRIGGER trigger = {TRIGGER_CHECKPOINT, 1, 1000};
    for (uint32_t i = 0; i < GAME_TRIGGER_CAPACITY; i++) {
        ASSERT_TRUE(Game_SetObjectTrigger(reinterpret_cast<const t_object *>(fakes + i), &trigger));
    }
    t_object *late = Prop("Late", "");
    EXPECT_FALSE(Game_SetObjectTrigger(late, &trigger));
    EXPECT_TRUE(Logged("Game_SetObjectTrigger: 65536 objects carry a race property already, Late gets none"));
    T_CAR_TRIGGER read{};
    EXPECT_FALSE(Game_GetObjectTrigger(late, &read));
    EXPECT_TRUE(Game_GetObjectTrigger(reinterpret_cast<const t_object *>(fakes + 77), &read));
    EXPECT_EQ(read.time, 1000);
    EXPECT_TRUE(Game_SetObjectTrigger(reinterpret_cast<const t_object *>(fakes + 5), &trigger)) << "a change, not a new one";
    for (uint32_t i = GAME_TRIGGER_CAPACITY; i-- > 0;) {
        Game_SetObjectTrigger(reinterpret_cast<const t_object *>(fakes + i), nullptr);
    }
    EXPECT_EQ(Game_CountObjectTriggers(), 0u);
    EXPECT_TRUE(Game_SetObjectTrigger(late, &trigger)) << "room again";
    Game_SetObjectTrigger(late, nullptr);
}

// ---- start positions, tire marks and world restart --------------------------------------------------------------

TEST_F(LevelTest, StartPositionsEndAtTheFirstGap)
{
    for (const char *name : {"Start01", "Start02", "Start04"}) {
        ASSERT_NE(Prop(name, ""), nullptr);
    }
    EXPECT_EQ(Game_CollectStartPositions(scene), 2u);
    ASSERT_EQ(CountListEntries(&_GameBase.level.startpos), 2u);
    EXPECT_STREQ(_GameBase.level.startpos.head->name, "Start01");
    EXPECT_STREQ(_GameBase.level.startpos.head->succ->name, "Start02");
}

TEST_F(LevelTest, TireMarksWithoutATextureAndTheRestart)
{
    t_object *ground = Prop("Ground", "");
    t_object *hidden = Prop("Hidden", "", 5.0f);
    t_object *lod = Prop("Lod", "", 10.0f);
    ASSERT_NE(lod, nullptr);
    for (t_object *o : {ground, hidden, lod}) {
        o->collisionkind = COLLISION_MESH;
    }
    hidden->flags |= OBJF_HIDDEN;
    _GameBase.tiremarks = 3;
    Game_InstallTireMarks(scene);
    auto *material = reinterpret_cast<T_MATERIAL *>(FindNode(scene->materials.head, "TireMark"));
    ASSERT_NE(material, nullptr) << "no texture, no file: still a material";
    EXPECT_EQ(material->mode, 0xA600u);
    EXPECT_EQ(material->maps[0], nullptr);
    ASSERT_NE(ground->tyremarks, nullptr);
    EXPECT_EQ(hidden->tyremarks, nullptr) << "a hidden object gets none";
    EXPECT_EQ(ground->tyremarks->segments.capacity, TYRE_MARK_SEGMENTS);
    ASSERT_NE(ground->tyremarks->table, nullptr);
    EXPECT_EQ(ground->tyremarks->vertexcapacity, 12u) << "4 x the level";
    EXPECT_EQ(ground->tyremarks->facecapacity, 6u) << "2 x the level";

    // The restart puts back the visible mesh objects only.
    Game_ResetWorldDynamics();     // no world: nothing
    _GameBase.level.scene = scene;
    Game_ResetWorldDynamics();     // a scene without a physics world: nothing either
    hidden->tyremarks = nullptr;
    ASSERT_NE(NewObjectTyreMarks(scene, hidden, material, 3), nullptr);
    ground->tyremarks->vertexpos = 8;
    hidden->tyremarks->vertexpos = 8;
    Game_ResetWorldObjects();
    EXPECT_EQ(ground->tyremarks->vertexpos, 0u);
    EXPECT_EQ(hidden->tyremarks->vertexpos, 8u) << "a hidden object keeps its state";
    // The world hooks reset in list order, and only while the scene module's screen flag is clear.
    static std::vector<int> resets;
    T_GAME_WORLD_HOOK hooks[2] = {};
    hooks[0].reset = [](T_GAME_WORLD_HOOK *) { resets.push_back(1); };
    hooks[1].reset = [](T_GAME_WORLD_HOOK *) { resets.push_back(2); };
    AddTail(&_GameBase.level.worldhooks, &hooks[0].node);
    AddTail(&_GameBase.level.worldhooks, &hooks[1].node);
    const uint32_t screenflag = _VisionBase.displayflag;
    for (const uint32_t flag : {0u, 2u}) {
        SCOPED_TRACE(flag);
        resets.clear();
        SetVisionScreenFlag(flag);
        Game_OptimiseParticules();
        EXPECT_EQ(resets, flag == 0 ? (std::vector<int>{1, 2}) : std::vector<int>{});
    }
    SetVisionScreenFlag(screenflag);
    SubNode(&hooks[0].node);
    SubNode(&hooks[1].node);
    _GameBase.level.scene = nullptr;
    for (t_object *o : {ground, hidden, lod}) {
        Game_FreeObjectTireMarks(o);
        EXPECT_EQ(o->tyremarks, nullptr);
    }
}

// ---- the whole level ------------------------------------------------------------------------------------------

// The shipped ring loads as the game loads it: the world line with its memory use, the start
// positions, the tracks and the checkpoints in name order; the scene's "TireMarks" texture
// marks the ground; the REVERB box is an acoustic; and a test car driven by the computer from
// the first grid spot passes the checkpoints in mask order and counts its lap at the LAP line.
TEST_F(LevelTest, TheRingLoadsAndTheComputerLapsIt)
{
    SKIP_WITHOUT_CONTENT();
    _GameBase.tiremarks = 2;
    _GameBase.GameOptions = 0;
    ASSERT_EQ(Game_LoadWorld("TestRing"), 1u);
    T_GAME_LEVEL &level = _GameBase.level;
    ASSERT_NE(level.scene, nullptr);
    EXPECT_TRUE(Logged("World TestRing allocated ")) << "the world line";
    EXPECT_TRUE(Logged(" main ram, "));
    EXPECT_TRUE(Logged("World TestRing: 8 start positions"));
    EXPECT_TRUE(Logged("World TestRing: 1 tracks"));
    std::vector<std::string> numbered;
    for (const std::string &line : exectest::gLog) {
        if (line.rfind("Checkpoint ", 0) == 0) {
            numbered.push_back(line);
        }
    }
    EXPECT_EQ(numbered, (std::vector<std::string>{"Checkpoint CheckPoint01: bit 0x0001", "Checkpoint CheckPoint02: bit 0x0002",
                                                  "Checkpoint CheckPoint03: bit 0x0004"}));
    EXPECT_EQ(CountListEntries(&level.startpos), 8u);
    ASSERT_NE(Game_GetWorldTracks(), nullptr);
    if (const T_BLOCK_GRID *grid = GetSceneBlockGrid(level.scene, SCENE_CDB_CELL)) {
        std::printf("the ring's collision grid: %d x %d x %d cells of %.0f m\n", grid->counts[0], grid->counts[1],
                    grid->counts[2], double(grid->cellsize));
    }
    EXPECT_EQ(_GameCarBase.tracks, Game_GetWorldTracks());
    EXPECT_EQ(Find("MapBox"), nullptr) << "the map box object goes";
    EXPECT_NE(_InGameBase.map.texture, nullptr);
    EXPECT_GT(_InGameBase.map.size[0], 400u);
    EXPECT_NE(Game_GetFlags() & GAME_SHADOW_ZONES, 0u) << "the player's shadows are on";
    EXPECT_EQ(Game_CountStandIn("Game_ReadLevelReverb"), 1u);
    // The shipped reference times reach the medals: lap L, L + 2 s, L + 5 s.
    EXPECT_EQ(_GameBase.lapmedals[0], 38000u);
    EXPECT_EQ(_GameBase.lapmedals[1], 40000u);
    EXPECT_EQ(_GameBase.lapmedals[2], 43000u);
    // Tire marks in the scene's own texture.
    auto *marks = reinterpret_cast<T_MATERIAL *>(FindNode(level.scene->materials.head, "TireMark"));
    ASSERT_NE(marks, nullptr);
    ASSERT_NE(marks->maps[0], nullptr);
    EXPECT_STREQ(marks->maps[0]->resource.node.name, "TireMarks");
    EXPECT_EQ(marks->mode, 0xBA19u);
    EXPECT_NE(Find("Road")->tyremarks, nullptr);
    EXPECT_EQ(Find("StartLine")->tyremarks, nullptr) << "hidden";
    if (sound) {
        T_SOUND_ACOUSTIC *zone = Game_GetObjectAcoustic(Find("ReverbJump"));
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(zone->mode, 2u);
        EXPECT_NEAR(zone->extents[0], 29.0f, 0.5f) << "the box's half length along the straight";
        EXPECT_EQ(_SoundManager.acoustic, zone);
    }

    // A test car of the car module on the first grid spot, driven by the computer.
    cDynWorld *world = level.scene->dynamics;
    ASSERT_NE(world, nullptr);
    _GameCarBase.world = world;
    t_List byid;
    InitList(&byid, "Cars", nullptr, 0);
    _GameDisplayBase.carsbyid = &byid;
    static const T_PLAYER_CONFIG config = {{0, 0, 0, 0}, 1, 1, 0};
    auto *c = new cCar(testcar::kModel, "Default");
    ASSERT_NE(c->display, nullptr);
    T_KEY_NODE first{};
    first.key = 1;
    first.value = reinterpret_cast<uintptr_t>(c);
    AddTail(&byid, &first.node);
    c->input.input = &nulldevice;
    c->input.SetDevice(CONTROL_COMPUTER);
    c->SetConfig(&config);
    world->ResetObjects();
    const auto *spot = reinterpret_cast<T_GAME_START_POSITION *>(level.startpos.head);
    FMATRIX m = spot->matrix;
    m.m[14] += c->mechanics.wheels[0].radius - c->mechanics.suspensions[0].lower + 0.02f;
    c->body->ResetToMatrix(&m);
    c->driver.SnapToNearestPoint(c);
    c->motor.state = MOTOR_RUNNING;
    c->motor.rpm = c->motor.idlerpm;
    c->gearbox.gear = GEAR_FIRST;
    std::vector<uint32_t> passed;    // the checkpoint bits of the lap as they grow
    uint32_t frame = 0;
    for (; frame < 60 * 120 && c->racestate.laps < 2; frame++) {
        world->Step();
        if (c->racestate.checkpoints != 0 && (passed.empty() || passed.back() != c->racestate.checkpoints)) {
            passed.push_back(c->racestate.checkpoints);
        }
    }
    EXPECT_EQ(c->racestate.laps, 2u) << "one lap counted in " << frame << " frames";
    EXPECT_EQ(passed, (std::vector<uint32_t>{1, 3, 7})) << "the checkpoints in mask order";
    EXPECT_LT(c->racestate.laptime, 45000u) << "ms";
    EXPECT_GT(c->racestate.laptime, 25000u) << "ms";
    std::printf("the computer's lap of the ring: %u ms (%u frames from the grid)\n", c->racestate.laptime, frame);
    delete c;
    _GameDisplayBase.carsbyid = nullptr;
    _GameCarBase.world = nullptr;
}

// A level whose world has no AI scene and no "Path01" loads with the report and no tracks;
// freeing the level leaves no race property, no tire mark and no memory behind.
TEST_F(LevelTest, ALoopWithoutTracksLoadsAndFreesClean)
{
    SKIP_WITHOUT_CONTENT();
    fs::remove(root / "ZVX" / "Resources" / "Scenes" / "Worlds" / "TestLoop" / "TestLoop_IA.vsf");
    _GameBase.tiremarks = 2;
    // Once to open what a level load keeps for the run (scripts, formats), then counted.
    ASSERT_EQ(Game_LoadWorld("TestLoop"), 1u);
    FreeAndInit();
    const uint32_t allocations = GetAllocationCount();
    ASSERT_EQ(Game_LoadWorld("TestLoop"), 1u);
    EXPECT_TRUE(Logged("No tracks found in scene, missing 'Path01' 3D shape object"));
    EXPECT_EQ(Game_GetWorldTracks(), nullptr) << "no computer car is asked of it";
    EXPECT_EQ(_GameCarBase.tracks, nullptr);
    EXPECT_EQ(CountListEntries(&_GameBase.level.startpos), 1u);
    if (const T_BLOCK_GRID *grid = GetSceneBlockGrid(_GameBase.level.scene, SCENE_CDB_CELL)) {
        std::printf("the loop's collision grid: %d x %d x %d cells of %.0f m\n", grid->counts[0], grid->counts[1],
                    grid->counts[2], double(grid->cellsize));
    }
    {
        // A computer-driven car there finds no track and stands; nothing reaches a missing track.
        cDynWorld *world = _GameBase.level.scene->dynamics;
        _GameCarBase.world = world;
        t_List byid;
        InitList(&byid, "Cars", nullptr, 0);
        _GameDisplayBase.carsbyid = &byid;
        static const T_PLAYER_CONFIG config = {{0, 0, 0, 0}, 1, 1, 0};
        auto *c = new cCar(testcar::kModel, "Default");
        c->input.input = &nulldevice;
        c->input.SetDevice(CONTROL_COMPUTER);
        c->SetConfig(&config);
        world->ResetObjects();
        FMATRIX m = reinterpret_cast<T_GAME_START_POSITION *>(_GameBase.level.startpos.head)->matrix;
        m.m[14] += 1.0f;
        c->body->ResetToMatrix(&m);
        for (uint32_t frame = 0; frame < 120; frame++) {
            world->Step();
        }
        EXPECT_LT(std::fabs(c->body->position.x - m.m[12]), 2.0f) << "it did not drive off";
        delete c;
        _GameDisplayBase.carsbyid = nullptr;
        _GameCarBase.world = nullptr;
    }
    Game_FreeLevel(&_GameBase.level);
    EXPECT_EQ(Game_CountObjectTriggers(), 0u);
    EXPECT_EQ(_GameBase.level.scene, nullptr);
    InitLevel(&_GameBase.level);
    EXPECT_EQ(GetAllocationCount(), allocations) << "every block of the world given back";
}

// ---- the level drawn --------------------------------------------------------------------------------------

class LevelGlTest : public gametest::GlDrawn<LevelTest> {
protected:
    std::vector<uint32_t> Frame(uint16_t w, uint16_t h)
    {
        UploadTyreMarks(_GameBase.level.scene);
        EXPECT_EQ(BeginScene(), 1);
        RenderViewPort(viewport);
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, w, h);
    }
};

// The ring from its camera as the level loads it, with two braking strips laid on the road in
// the level's "TireMark" material (the scene's "TireMarks" texture): the strips darken the road
// where they lie and nowhere else.
TEST_F(LevelGlTest, TireMarksOnTheRingDrawInTheSceneTexture)
{
    SKIP_WITHOUT_CONTENT();
    constexpr uint16_t kW = 320, kH = 240;
    _GameBase.tiremarks = 256;
    ASSERT_EQ(Game_LoadWorld("TestRing"), 1u);
    t_scene *ring = _GameBase.level.scene;
    auto *camera = reinterpret_cast<T_3D_CONTEXT *>(FindNode(ring->contexts.head, "Camera01"));
    ASSERT_NE(camera, nullptr);
    viewport = vistest::NewFrameViewPort(ring, camera, kW, kH, 0xFF000000u);
    ASSERT_NE(viewport, nullptr);
    const std::vector<uint32_t> before = Frame(kW, kH);
    // Two wheels braking down the main straight, 14 to 29 m ahead of the camera, astride the
    // centre line, 3 cm over the road. The ring still banks there (about its centre line, the
    // inner side down, 10 degrees fading out over the 30 m after the last turn).
    t_object *road = Find("Road");
    ASSERT_NE(road, nullptr);
    ASSERT_NE(road->tyremarks, nullptr);
    T_TYRE_MARK_STRIP strips[2] = {};
    for (int k = 0; k <= 50; k++) {
        const float x = -106.0f + 0.3f * float(k);
        const float bank = 0.1745329f * std::max(0.0f, 1.0f - (x + 125.0f) / 30.0f);
        for (int w = 0; w < 2; w++) {
            const float y = w == 0 ? -80.8f : -79.2f;
            const float z = 0.03f - (y + 80.0f) * std::sin(bank);
            T_TYRE_MARK_REQUEST r{};
            r.strip = &strips[w];
            r.object = road;
            r.left = {x, y - 0.12f, z};
            r.right = {x, y + 0.12f, z};
            r.normal = {0.0f, 0.0f, 1.0f};
            r.firstcolour = r.colour = 0xFFFFFFFF;
            ContinueTyreMark(&r);
        }
    }
    const std::vector<uint32_t> after = Frame(kW, kH);
    size_t darker = 0, lighter = 0, astray = 0;
    for (size_t i = 0; i < after.size(); i++) {
        const int was = int(before[i] & 0xFF), now = int(after[i] & 0xFF);
        const size_t x = i % kW, y = i / kW;
        if (now + 12 < was) {
            darker++;
            // Below the horizon, in the left half of the road where the strips run.
            astray += y < kH / 2 || x > kW * 3 / 5 ? 1 : 0;
        }
        lighter += now > was + 12 ? 1 : 0;
    }
    EXPECT_GT(darker, 40u) << "the strips darken the road";
    EXPECT_EQ(astray, 0u) << "and only where they lie";
    EXPECT_EQ(lighter, 0u);
    visiontest::ExpectNearGolden("ring_tiremarks_golden.tga", after, kW, kH);
}

}  // namespace
