// The race cameras: the camera table's cases as one table (automatic cameras along a zone, the
// covering camera by condition and zone, the cut with the sound dip, the entry check), the
// motion's cases as one table (the television zoom, the dolly, the director on the game clock),
// the follow values and the fades; and the road a player takes: the shipped ring's cameras
// built from its scene and level script, a car driven round by the computer driver under the
// television cameras, and a frame of one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "car/car.h"
#include "car/tests/drive_fixture.h"
#include "content/testcar/testcar.h"
#include "device/device.h"
#include "device/mapper.h"
#include "exec/execbase.h"
#include "exec/memory.h"
#include "game/cameras/cameras.h"
#include "game/level/level.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "game/tasks/tasks.h"
#include "game/tests/drive_game_fixture.h"
#include "game/tests/game_fixture.h"
#include "game/vehicles/vehicles.h"
#include "geodex/numbers.h"
#include "intuition/input.h"
#include "object/dynamics.h"
#include "session/sessionfx.h"
#include "sound/manager.h"
#include "track/track.h"
#include "vision/anim.h"
#include "vision/context.h"
#include "vision/followval.h"
#include "vision/scene.h"
#include "vision/tests/gl_scene_fixture.h"
#include "vision/tests/viewport_fixture.h"
#include "vision/viewport.h"
#include "limner/tests/golden_fixture.h"

namespace {

namespace fs = std::filesystem;

// A zone of points along x at the given track distances, 6 m wide each side.
T_TRACK MakeZone(std::initializer_list<float> distances, float y = 0.0f)
{
    T_TRACK track;
    InitTrack(&track);
    InitTable(&track.points, sizeof(T_TRACK_INFO));
    uint32_t index = 0;
    for (const float d : distances) {
        T_TRACK_INFO p{};
        p.index = index++;
        p.position = {d, y, 0.0f};
        p.tangent = {1, 0, 0};
        p.lateral = {0, 1, 0};
        p.leftwidth = p.rightwidth = 6.0f;
        p.distance = d;
        AddTableEntryResize(&track.points, &p, 8);
    }
    track.length = distances.size() > 0 ? *(distances.end() - 1) : 0.0f;
    return track;
}

class CamerasTest : public gametest::GameDriveTest {
protected:
    T_TABLE savedtracks{};
    bool swapped = false;
    T_XGAME_HANDLER view{};

    void SetUp() override
    {
        GameDriveTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        _GameBase.effectsfader.current = 0.0f;
        _GameBase.silencecount = 0;
        _GameSkipAnimationAdvance = 0;
        _GameFadeSkipped = 0;
    }
    void TearDown() override
    {
        RestoreTracks();
        if (_GameBase.level.scene == scene) {
            Game_ClearCameraTable();
            _GameBase.level.scene = nullptr;
        }
        Game_FreeFollowValues();
        Game_DeleteGameTasks();
        GameDriveTest::TearDown();
    }

    // ---- a level of our own: the fixture's scene with cameras and zones ----

    void UseOwnScene() { _GameBase.level.scene = scene; }
    void SetZones(std::vector<T_TRACK> zones)
    {
        RestoreTracks();
        savedtracks = _GameBase.level.tracks;
        swapped = true;
        InitTable(&_GameBase.level.tracks, sizeof(T_TRACK));
        uint32_t index = 0;
        for (T_TRACK &t : zones) {
            t.index = index++;
            AddTableEntryResize(&_GameBase.level.tracks, &t, 4);
        }
    }
    void RestoreTracks()
    {
        if (swapped) {
            FreeWorldTracks(&_GameBase.level.tracks);
            _GameBase.level.tracks = savedtracks;
            swapped = false;
        }
    }
    T_3D_CONTEXT *AddCamera(const char *name, const fvector &at)
    {
        auto *c = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&scene->contexts, name, nullptr, 0));
        EXPECT_NE(c, nullptr);
        FMatMakeIdentity(&c->camera.camera);
        c->camera.camera.m[12] = at.x;
        c->camera.camera.m[13] = at.y;
        c->camera.camera.m[14] = at.z;
        c->local = c->camera.camera;
        return c;
    }
    void RemoveCameras()
    {
        while (scene->contexts.head != nullptr && scene->contexts.head->succ != nullptr) {
            RemoveResource(reinterpret_cast<T_RESOURCE *>(scene->contexts.head));
        }
    }
    std::vector<std::string> CameraNames() const
    {
        std::vector<std::string> names;
        for (t_Node *n = scene->contexts.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            names.push_back(n->name);
        }
        return names;
    }
    // The car in zone 0 at the point, with the lap count.
    void PutCar(cCar *c, uint32_t zone, uint32_t point, uint32_t laps)
    {
        c->driver.track = GetTrack(&_GameBase.level.tracks, zone);
        c->driver.pointindex = point;
        c->racestate.laps = laps;
        view.camera.watched = c;
        view.camera.car = c;
    }
    static T_PLAYER *Player(t_List *list, const char *name, const char *vehicle, uint8_t slot)
    {
        T_PLAYER *p = Game_CreateNewPlayer(list, name, 2, uint32_t(CountListEntries(list)));
        EXPECT_NE(p, nullptr) << name;
        if (p != nullptr && p->CurrentCategory != nullptr) {
            AllocString(vehicle, &p->CurrentCategory->VehicleName);
            p->GridSlot = slot;
        }
        return p;
    }
    bool LoadRing()
    {
        Game_NewHoldingWorld();
        return Game_LoadWorld("TestRing") == 1 && _GameBase.level.scene != nullptr;
    }
    static t_object *Find(t_List *list, const char *name)
    {
        for (t_Node *n = list->head; n != nullptr && n->succ != nullptr; n = n->succ) {
            auto *o = reinterpret_cast<t_object *>(n);
            if (n->name != nullptr && std::string(n->name) == name) {
                return o;
            }
            if (t_object *found = Find(&o->resource.children, name)) {
                return found;
            }
        }
        return nullptr;
    }
    // One computer car on the ring's grid, settled, the view watching it through the car's
    // camera hook, released into the race.
    cCar *RaceOneCar()
    {
        Player(&_GameBase.computerplayers, "Computer0", testcar::kModel, 0);
        _InGameBase.computercars = 1;
        AddAutoPilots();
        Game_SetupStartGrid();
        cDynWorld *race = _GameBase.level.scene->dynamics;
        std::vector<cCar *> cars(8);
        cars.resize(Game_GetWorldCars(race, cars.data(), uint32_t(cars.size())));
        if (cars.size() != 1) {
            return nullptr;
        }
        cCar *c = cars[0];
        _GameCarBase.world = race;
        Game_SetFlags(GAME_COUNTDOWN | GAME_SETTLING);
        Game_PublishFlagsToWorld(race);
        race->ResetObjects();
        for (int frame = 0; frame < 300; frame++) {
            race->Step();
        }
        Game_InitLevelCameras("TestRing");
        Game_CreateGameTasks();
        _InGameBase.cars = 1;
        _InGameBase.racers[0].car = c;
        _InGameBase.handlers[0] = &view;
        view.camera.car = view.camera.watched = c;
        view.camera.race.target = c;
        view.camera.group = CAMGROUP_TRACK2;
        const uint32_t player = c->player != nullptr ? c->player->player : 0;
        _GameCarBase.cameras[player < GAME_RACE_CAMERAS ? player : 0] = &view.camera.race;
        Game_ClearFlags(GAME_COUNTDOWN | GAME_SETTLING);
        Game_SetFlags(GAME_CONTROLS_LIVE | GAME_IN_RACE);
        Game_PublishFlagsToWorld(race);
        return c;
    }
    void EndRace()
    {
        _GameCarBase.cameras[0] = nullptr;
        _InGameBase.handlers[0] = nullptr;
        Game_ClearFlags(GAME_CONTROLS_LIVE | GAME_IN_RACE);
    }
    static uint32_t Index(const T_LEVEL_CAMERA *entry)
    {
        for (uint32_t i = 0; i < Game_CountTableCameras(); i++) {
            if (Game_GetTableCamera(i) == entry) {
                return i;
            }
        }
        return 99;
    }
};

#define CAMERAS_NEED_CONTENT()                                                                                  \
    if (!(generated = CopyGeneratedGame())) {                                                                   \
        GTEST_SKIP() << "the build makes the content first (target content)";                                   \
    }

// ---- the camera table ---------------------------------------------------------------------------------------

// Automatic cameras: points at 0, 150, 350 and 550 give cameras at 150 and 550 only, one
// number each used point; a scene already holding "Camera01" gets no second one. Each stands
// 0.8 of the width beside its point (right on odd points) and looks at it.
TEST_F(CamerasTest, AutomaticTrackCameras)
{
    UseOwnScene();
    struct Case {
        const char *why;
        std::vector<std::string> before;
        std::vector<std::string> after;
    } cases[] = {
        {"an empty scene", {}, {"Camera01", "Camera02"}},
        {"Camera01 there already", {"Camera01"}, {"Camera01", "Camera02"}},
    };
    for (const Case &c : cases) {
        RemoveCameras();
        for (const std::string &name : c.before) {
            AddCamera(name.c_str(), {0, 0, 50});
        }
        SetZones({MakeZone({0.0f, 150.0f, 350.0f, 550.0f})});
        Game_MakeTrackCameras();
        EXPECT_EQ(CameraNames(), c.after) << c.why;
    }
    auto *first = reinterpret_cast<T_3D_CONTEXT *>(FindNode(scene->contexts.head, "Camera02"));
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->camera.camera.m[12], 550.0f) << "the second used point";
    EXPECT_FLOAT_EQ(first->camera.camera.m[13], 4.8f) << "point 3 is odd: 0.8 x 6 m to its side";
    EXPECT_FLOAT_EQ(first->target.x, 550.0f);
    const fvector look = FMatRow(first->camera.camera, 2);
    EXPECT_LT(look.y, -0.9f) << "it looks back at its point";

    // Built: sorted by name, one entry each with the defaults, zones assigned to the nearest point.
    RemoveCameras();
    AddCamera("Zed", {352.0f, 10.0f, 0.0f});
    AddCamera("Alpha", {0.0f, 0.0f, 0.0f});
    Game_BuildCameraTable(nullptr);
    ASSERT_EQ(Game_CountTableCameras(), 2u);
    const T_LEVEL_CAMERA *a = Game_GetTableCamera(0), *z = Game_GetTableCamera(1);
    EXPECT_STREQ(a->camera->resource.resource.node.name, "Alpha");
    EXPECT_EQ(std::vector<int>({a->type, a->zoommode, a->dolly, a->setting, a->condition, a->used, a->number}),
              std::vector<int>({7, 2, 0, 1, 0, 0, 1}));
    EXPECT_EQ(a->nearfov, 45000);
    EXPECT_EQ(a->farfov, 120000);
    EXPECT_EQ(z->zonepoint, 2u);
    EXPECT_EQ(z->number, 2u);
}

// The covering camera and the cut: condition 2 never on even lap counts unless it is the first
// entry and no allowed one is nearer; a zone without an allowed camera gives the first entry;
// the cut waits for the frame in which the fader reads 0.0, the silence asked again each frame.
TEST_F(CamerasTest, CoveringCameraAndTheCut)
{
    UseOwnScene();
    cCar *c = DriveCar();
    ASSERT_NE(c, nullptr);
    SetZones({MakeZone({0, 100, 200, 300, 400, 500, 600, 700}), MakeZone({0, 100, 200}, 500.0f)});
    struct Entry {
        const char *name;
        fvector at;
        uint8_t condition;
    };
    struct Case {
        const char *why;
        std::vector<Entry> entries;
        uint32_t zone, point, laps;
        uint32_t expected;   // index in the table
    } cases[] = {
        {"the nearest allowed", {{"A", {0, 0, 0}, 0}, {"B", {400, 0, 0}, 0}, {"C", {700, 0, 0}, 0}}, 0, 5, 0, 1},
        {"condition 2 on an even lap", {{"A", {0, 0, 0}, 0}, {"B", {500, 0, 0}, 2}}, 0, 5, 2, 0},
        {"condition 2 on an odd lap", {{"A", {0, 0, 0}, 0}, {"B", {500, 0, 0}, 2}}, 0, 5, 3, 1},
        {"condition 2 first and no allowed nearer", {{"A", {500, 0, 0}, 2}, {"B", {0, 0, 0}, 0}}, 0, 5, 2, 0},
        {"condition 1 after lap 1", {{"A", {0, 0, 0}, 0}, {"B", {500, 0, 0}, 1}}, 0, 5, 2, 0},
        {"condition 5 never", {{"A", {0, 0, 0}, 0}, {"B", {500, 0, 0}, 5}}, 0, 5, 1, 0},
        {"condition 6 once a lap counts", {{"A", {0, 0, 0}, 0}, {"B", {500, 0, 0}, 6}}, 0, 5, 1, 1},
        {"a zone without an allowed camera", {{"A", {0, 0, 0}, 0}, {"B", {500, 0, 0}, 0}}, 1, 1, 0, 0},
        {"a start camera is never covering", {{"A", {0, 0, 0}, 0}, {"P1", {500, 0, 0}, 0}}, 0, 5, 0, 0},
    };
    for (const Case &k : cases) {
        RemoveCameras();
        for (const Entry &e : k.entries) {
            AddCamera(e.name, e.at);
        }
        Game_BuildCameraTable(nullptr);
        for (uint32_t i = 0; i < Game_CountTableCameras(); i++) {
            Game_GetTableCamera(i)->condition = k.entries[i].condition;
        }
        PutCar(c, k.zone, k.point, k.laps);
        view.camera.entry = nullptr;
        EXPECT_EQ(Index(Game_FindCoveringCamera(&view)), k.expected) << k.why;
    }

    // The cut to a nearer camera: held while the fader is above 0.0, made in the frame it reads 0.0.
    RemoveCameras();
    AddCamera("A", {0, 0, 0});
    AddCamera("B", {500, 0, 0});
    Game_BuildCameraTable(nullptr);
    PutCar(c, 0, 0, 0);
    Game_SwitchToTableCamera(&view, Game_GetTableCamera(0));
    PutCar(c, 0, 5, 0);
    struct Frame {
        float fader;           // the effects fader's value in the frame
        uint32_t silence;      // the silence countdown before the frame
        uint32_t entry;        // the view's entry after it
        uint32_t silenceafter;
    } frames[] = {
        {1.0f, 0, 0, 5},       // the cut waits; the silence starts
        {0.5f, 3, 0, 3},       // a running countdown stays
        {0.01f, 0, 0, 5},      // run out while the cut waits: started again
        {0.0f, 4, 1, 4},       // the fader reads 0.0: the cut is made
    };
    for (const Frame &f : frames) {
        _GameBase.effectsfader.current = f.fader;
        _GameBase.silencecount = f.silence;
        T_LEVEL_CAMERA *chosen = Game_SelectCamera(&view, 1);
        EXPECT_EQ(Index(chosen), f.entry) << "fader " << f.fader;
        EXPECT_EQ(_GameBase.silencecount, f.silenceafter) << "fader " << f.fader;
    }
    EXPECT_EQ(view.camera.pending, nullptr);
    _GameBase.silencecount = 0;
    Game_SelectCamera(&view, 1);
    EXPECT_EQ(_GameBase.silencecount, 0u) << "nothing pending, no dip";

    // The entry check: a used mark of 2, a field of view of 0: "oops", and the switch goes on.
    struct Check {
        const char *why;
        uint8_t used;
        int32_t nearfov;
        size_t oops;
    } checks[] = {{"a clean entry", 1, 45000, 0}, {"a used mark of 2", 2, 45000, 1}, {"a field of view of 0", 0, 0, 1}};
    for (const Check &k : checks) {
        exectest::gLog.clear();
        T_LEVEL_CAMERA *e = Game_GetTableCamera(1);
        e->used = k.used;
        e->nearfov = k.nearfov;
        EXPECT_EQ(Game_SwitchToTableCamera(&view, e), e->camera) << k.why;
        EXPECT_EQ(CountLogged("oops"), k.oops) << k.why;
        EXPECT_EQ(view.camera.entry, e);
        EXPECT_EQ(view.camera.type, 7u);
    }
}

// The watched car: the next and the previous car of the race, each with its covering camera,
// nothing past the ends; the race start puts every view in group 7 with its car camera.
TEST_F(CamerasTest, WatchingTheCarsOfTheRace)
{
    UseOwnScene();
    cCar *cars[3] = {DriveCar(), DriveCar(), DriveCar()};
    const fvector at[3] = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}};
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(cars[i], nullptr);
        Place(cars[i], FVectorAdd(RestPoint(cars[i]), at[i]));
        _InGameBase.racers[i].car = cars[i];
    }
    _InGameBase.cars = 3;
    AddCamera("A", {0, 10, 0});
    AddCamera("B", {100, 10, 0});
    AddCamera("C", {200, 10, 0});
    Game_BuildCameraTable(nullptr);
    view.camera.car = view.camera.watched = cars[0];
    Game_SwitchToTableCamera(&view, Game_GetTableCamera(0));
    struct Step {
        int32_t direction;
        uint32_t watched, entry;
        bool moves;   // false past the ends: nothing changes
    } steps[] = {{1, 1, 1, true}, {1, 2, 2, true}, {1, 2, 2, false}, {-1, 1, 1, true}, {-1, 0, 0, true}, {-1, 0, 0, false}};
    for (const Step &k : steps) {
        _SoundManager.dopplercountdown = 0;
        _InGameBase.animationtimes[2] = 5.0f;
        k.direction > 0 ? Game_WatchNextCar(&view) : Game_WatchPreviousCar(&view);
        EXPECT_EQ(view.camera.watched, cars[k.watched]);
        EXPECT_EQ(Index(view.camera.entry), k.entry);
        EXPECT_EQ(_SoundManager.dopplercountdown, k.moves ? 2u : 0u) << "doppler off for 2 updates";
        EXPECT_EQ(_InGameBase.animationtimes[2], k.moves ? 0.0f : 5.0f) << "the camera time from 0";
    }
    // The race start.
    _InGameBase.handlers[0] = &view;
    view.camera.group = CAMGROUP_TRACK2;
    view.camera.mode = CAMMODE_DIRECTOR;
    Game_ClearStandIns();
    Game_ResetRaceCameras();
    EXPECT_EQ(view.camera.group, CAMGROUP_START);
    EXPECT_EQ(view.camera.mode, 0u);
    EXPECT_EQ(_GameBase.substate, 7u);
    EXPECT_NE(_GameBase.silencecount, 0u) << "the start dips the effects";
    EXPECT_EQ(_SoundManager.dopplercountdown, 2u) << "4 at the reset, then 2 by the car camera switch";
    _InGameBase.handlers[0] = nullptr;
}

// The "Cameras" section as designed: a short line (the last: the script reader takes a short
// line's missing values from the next line) skipped, a field of view of 0 read, a name
// twice read twice (the last wins), a name no camera has skipped; a level without cameras and
// zones has an empty table and the view keeps its car camera.
TEST_F(CamerasTest, TheCameraScriptAndAnEmptyLevel)
{
    UseOwnScene();
    AddCamera("Cam", {1, 2, 3});
    const std::string text =
        "[Cameras]\r\nCAM=Nobody,1,1,1,1,1,1,1,1,1,1,1.0,1.0,1.0\r\nCAM=Cam,5,3,0,100,9,9,1,0,40,2,7.0,8.0,9.0\r\n"
        "CAM=cam,5,4,0,100,9,9,1,0,40,2,7.0,8.0,9.5\r\nCAM=Cam,5,3\r\n";
    t_Script *script = OpenScript("cams.ini", 0, text.data(), uint32_t(text.size()));
    ASSERT_NE(script, nullptr);
    Game_ClearCameraTable();
    Game_ReadLevelCameras(script);
    RemoveResource(&script->resource);
    ASSERT_EQ(Game_CountTableCameras(), 1u);
    const T_LEVEL_CAMERA *e = Game_GetTableCamera(0);
    EXPECT_EQ(CountLogged("CAM has 3 of its 14 values"), 1u);
    EXPECT_EQ(CountLogged("the level has no camera Nobody"), 1u);
    EXPECT_EQ(e->zoommode, 4u) << "the second line of the name wins";
    EXPECT_EQ(e->nearfov, 0);
    EXPECT_EQ(e->condition, 2u);
    EXPECT_FLOAT_EQ(e->camera->camera.camera.m[14], 9.5f) << "the camera moves to the line's place";

    // No cameras, no zones: an empty table; the view keeps its car camera.
    RemoveCameras();
    SetZones({});
    Game_InitLevelCameras(nullptr);
    EXPECT_EQ(Game_CountTableCameras(), 0u);
    EXPECT_EQ(_InGameBase.cameracallback, &Game_DriveRaceCameras);
    cCar *c = DriveCar();
    ASSERT_NE(c, nullptr);
    view.camera.watched = view.camera.car = c;
    T_3D_CONTEXT carcamera{};
    view.camera.current = &carcamera;
    view.camera.group = CAMGROUP_TRACK2;
    EXPECT_EQ(Game_FindCoveringCamera(&view), nullptr);
    Game_SetFlags(GAME_IN_RACE);
    Game_DriveRaceCameras(&view);
    EXPECT_EQ(view.camera.current, &carcamera) << "the car camera stays";
}

// ---- motion ----------------------------------------------------------------------------------------------------

TEST_F(CamerasTest, MotionCases)
{
    // The television zoom: near 22.5, far 60 degrees.
    T_LEVEL_CAMERA tv{};
    tv.nearfov = 45000;
    tv.farfov = 120000;
    struct Zoom {
        uint8_t mode;
        float d;
        float fov;
    } zooms[] = {{3, 2.0f, 41.25f}, {3, 1.0f, 60.0f}, {3, 0.5f, 60.0f}, {3, 100.0f, 22.875f}, {2, 10.0f, 52.5f},
                 {1, 10.0f, 60.0f}, {4, 2.0f, 22.5f}, {0, 2.0f, 30.0f}};
    for (const Zoom &z : zooms) {
        tv.zoommode = z.mode;
        EXPECT_FLOAT_EQ(Game_TelevisionFieldOfView(&tv, 30.0f, z.d), z.fov) << "mode " << int(z.mode) << " at " << z.d;
    }
    // The dolly: ratio 750 / 4096, least distance 10.
    struct Dolly {
        float from;    // the car's horizontal distance
        float after;   // the camera's distance from the car afterwards
    } dollies[] = {{100.0f, 18.310547f}, {40.0f, 10.0f}, {5.0f, 10.0f}};
    for (const Dolly &d : dollies) {
        fvector camera = {0.0f, 0.0f, 3.0f};
        const fvector car = {d.from * 0.6f, d.from * 0.8f, 0.0f};
        Game_DollyCamera(&camera, &car, CAMERA_DOLLY_RATIO / 4096.0f, 10.0f);
        EXPECT_NEAR(std::hypot(car.x - camera.x, car.y - camera.y), d.after, 1e-3f) << "from " << d.from;
    }

    // The director on the game clock: group 2 and a random group in turn every 10 s, the same
    // way twice with one seed.
    UseOwnScene();
    AddCamera("A", {0, 0, 0});
    cCar *c = DriveCar();
    ASSERT_NE(c, nullptr);
    const auto run = [&](uint16_t seed) {
        Game_SetSeed(seed);
        Game_InitLevelCameras(nullptr);
        view.camera = {};
        view.camera.watched = view.camera.car = c;
        view.camera.mode = CAMMODE_DIRECTOR;
        view.camera.group = CAMGROUP_TRACK2;
        _InGameBase.gameclock = 0;
        Game_UpdateRaceDirector(&view);   // without a camera: the first entry
        Game_StartFTimeUnit(&view.camera.watches[1]);
        std::vector<std::pair<uint32_t, uint32_t>> changes;   // ms, group
        for (uint32_t tick = 0; tick < 4000; tick++) {
            _InGameBase.gameclock += GAME_TICK_TIME;
            Game_UpdateRaceDirector(&view);
            if (Game_StopFTimeUnit(&view.camera.watches[1]) == 0) {
                changes.emplace_back(_InGameBase.gameclock.load(), view.camera.group);
            }
        }
        return changes;
    };
    const uint32_t stream = world->random.state;
    const auto first = run(1234), second = run(1234);
    EXPECT_EQ(first, second) << "one seed, one sequence";
    EXPECT_EQ(world->random.state, stream) << "the world's stream is never drawn";
    ASSERT_GE(first.size(), 6u);
    std::set<uint32_t> randoms;
    uint32_t was = CAMGROUP_TRACK2;
    for (size_t i = 0; i < first.size(); i++) {
        EXPECT_EQ(first[i].first, 10016u * uint32_t(i + 1)) << "every 10 s";
        if (was == CAMGROUP_TRACK2) {
            EXPECT_LT(first[i].second, 5u) << "a random group after group 2";
            randoms.insert(first[i].second);
        } else {
            EXPECT_EQ(first[i].second, CAMGROUP_TRACK2) << "group 2 after another";
        }
        was = first[i].second;
    }
    EXPECT_GE(randoms.size(), 2u) << "the groups are drawn";
}

// ---- follow values and fades ----------------------------------------------------------------------------------

// The animation times: still with GameOptions 0x10, after a start camera one drawn frame left
// out and the next advanced; the sources push the times and lamps into their bindings.
TEST_F(CamerasTest, AnimationTimesAndStartCameras)
{
    UseOwnScene();
    T_3D_CONTEXT *start = AddCamera("P01Start", {0, 0, 0});
    Game_BuildCameraTable(nullptr);
    Game_CreateGameTasks();
    Game_InitFollowValues();
    EXPECT_NE(_GameBase.animhook, nullptr) << "\"Anim hook\" on \"pre main game\"";
    Game_SetFlags(GAME_IN_RACE);
    const auto advance = [] {
        ESleep(2);
        const float before = _InGameBase.animationtimes[1];
        Game_AdvanceAnimationTime();
        return _InGameBase.animationtimes[1] > before;
    };
    EXPECT_TRUE(advance());
    _GameBase.GameOptions = GAMEOPT_START_PAUSED;
    EXPECT_FALSE(advance()) << "animated objects stand still";
    _GameBase.GameOptions = 0;
    Game_SetFlags(GAME_PAUSED);
    EXPECT_FALSE(advance()) << "paused";
    Game_ClearFlags(GAME_PAUSED);
    EXPECT_EQ(Game_StartCamera(&view, 0), start);
    EXPECT_EQ(_InGameBase.animationtimes[2], 0.0f);
    EXPECT_FALSE(advance()) << "the frame after a start camera begins";
    EXPECT_TRUE(advance()) << "and the one after it";
    EXPECT_GT(_InGameBase.animationtimes[2], 0.0f);
    EXPECT_EQ(Game_StartCamera(&view, 1), nullptr) << "one start camera";
    EXPECT_EQ(Game_NextStartCamera(&view), start) << "round again";
    Game_SaveGlobalAnimationTime();
    EXPECT_EQ(_InGameBase.animationtimes[0], _InGameBase.animationtimes[1]);
    Game_RewindCameraAnimations();
    EXPECT_EQ(_InGameBase.animationtimes[2], 0.0f);
    EXPECT_EQ(_GameBase.camerareset, 1u);
}

class CameraFadesTest : public gametest::GameAppTest {};

// The fades: Game_FadeOut(1) returns 0 and starts none; a key during Game_FadeInWait ends it
// at once with 1; a wait called from the ticking control pass asserts and returns 0.
TEST_F(CameraFadesTest, FadesAndTheirWaits)
{
    if (IsSkipped()) {
        return;
    }
    const auto fading = [] {
        for (t_Node *n = _IntBase.controllist.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            if (n->name != nullptr && std::string(n->name) == FADE_NAME) {
                return true;
            }
        }
        return false;
    };
    EXPECT_EQ(Game_FadeOut(1), 0u);
    EXPECT_FALSE(fading()) << "skip set: no fade";
    _GameBase.GameOptions = GAMEOPT_NO_FADES;
    EXPECT_EQ(Game_FadeOut(0), 0u);
    EXPECT_FALSE(fading()) << "fades off";
    _GameBase.GameOptions = 0;

    FlushKeyBuffer();
    PostKeyMessage('a', 0x80);
    EXPECT_EQ(Game_FadeInWait(0), 1u) << "a key cuts the fade short";
    EXPECT_FALSE(fading());
    EXPECT_EQ(_GameFadeSkipped, 1u);
    EXPECT_TRUE(IsControlEnabled()) << "the control list runs again";
    FlushKeyBuffer();
    _GameFadeSkipped = 0;

    // From inside a control pass, as the timer runs it.
    Game_FadeIn(0);
    ObtainSemaphore(&_ExecBase.controlsem);
    const uint32_t result = Game_WaitFade();
    XReleaseSemaphore(&_ExecBase.controlsem);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(CountLogged("Game_WaitFade: called from the ticking loop"), 1u);
    EXPECT_TRUE(fading()) << "the fade is left to the loop";
    StopFade();
}

// ---- the ring ------------------------------------------------------------------------------------------------------

// The ring's camera table built from its scene and level script: its own cameras with their
// CAM lines, the start camera with its animation, the automatic ones; every zone has a camera.
// Its lamps show off, red and green as the countdown's values change them.
TEST_F(CamerasTest, TheRingsCamerasAndLamps)
{
    CAMERAS_NEED_CONTENT();
    ASSERT_TRUE(LoadRing());
    Game_InitLevelCameras("TestRing");
    std::set<std::string> names;
    std::set<uint32_t> zones;
    for (uint32_t i = 0; i < Game_CountTableCameras(); i++) {
        const T_LEVEL_CAMERA *e = Game_GetTableCamera(i);
        names.insert(e->camera->resource.resource.node.name);
        zones.insert(e->zone);
        EXPECT_EQ(e->number, i + 1);
        if (i > 0) {
            EXPECT_LT(std::string(Game_GetTableCamera(i - 1)->camera->resource.resource.node.name),
                      std::string(e->camera->resource.resource.node.name))
                << "sorted by name";
        }
    }
    for (const char *name : {"Camera01", "Camera02", "Camera03", "P01Grid", "TV01Turn", "TV02Back", "TV03Turn"}) {
        EXPECT_EQ(names.count(name), 1u) << name;
    }
    const uint32_t tracks = GetTrackCount(&_GameBase.level.tracks);
    ASSERT_GE(tracks, 1u);
    for (uint32_t z = 0; z < tracks; z++) {
        EXPECT_EQ(zones.count(z), 1u) << "zone " << z << " has a camera";
    }
    for (uint32_t i = 0; i < Game_CountTableCameras(); i++) {
        const T_LEVEL_CAMERA *e = Game_GetTableCamera(i);
        const std::string name = e->camera->resource.resource.node.name;
        if (name == "TV02Back") {
            EXPECT_EQ(e->condition, 2u);
            EXPECT_FLOAT_EQ(e->camera->camera.camera.m[13], 96.0f) << "where its CAM line puts it";
        } else if (name == "P01Grid") {
            EXPECT_NE(e->camera->animation, nullptr) << "the start camera is animated";
            EXPECT_EQ(e->animlength, 45u);
        } else if (name == "TV01Turn") {
            EXPECT_EQ(e->zoommode, 3u);
        } else if (name == "TV03Turn") {
            EXPECT_EQ(e->dolly, 1u);
        }
    }
    std::printf("the ring's table: %zu cameras over %u zone(s)\n", names.size(), tracks);

    // The start camera sweeps along the grid under the scene's clock, and starts again once its
    // animation has run out.
    Game_CreateGameTasks();
    _InGameBase.handlers[0] = &view;
    _InGameBase.cameracallback = nullptr;
    T_3D_CONTEXT *start = Game_StartCamera(&view, 0);
    ASSERT_NE(start, nullptr);
    EXPECT_STREQ(start->resource.resource.node.name, "P01Grid");
    auto *node = reinterpret_cast<T_KEYFRAME_NODE *>(start->animation);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->flags & ANIMF_PLAYING, 0u);
    const float from = start->camera.camera.m[12];
    Game_AnimHook(nullptr);
    ESleep(300);
    Game_AnimHook(nullptr);
    EXPECT_GT(start->camera.camera.m[12], from + 1.0f) << "the sweep runs";
    node->flags &= ~ANIMF_PLAYING;
    Game_ApplyRaceCamera(0);
    EXPECT_EQ(view.camera.current, start) << "the next start camera: round again to the only one";
    EXPECT_NE(node->flags & ANIMF_PLAYING, 0u);
    _InGameBase.handlers[0] = nullptr;

    // The lamps.
    Game_InitFollowValues();
    t_List *objects = &_GameBase.level.scene->root.resource.children;
    struct Lamp {
        uint16_t value;
        bool red, green;
    } lamps[] = {{0, false, false}, {1, true, false}, {2, false, true}, {0, false, false}};
    for (const Lamp &l : lamps) {
        for (uint16_t &v : _InGameBase.countdownlamps) {
            v = l.value;
        }
        Game_PushFollowValues();
        for (int i = 1; i <= 5; i++) {
            char name[32];
            std::snprintf(name, sizeof(name), "StartLamp%02d", i);
            t_object *red = Find(objects, (std::string(name) + "Red").c_str());
            t_object *green = Find(objects, (std::string(name) + "Green").c_str());
            ASSERT_NE(red, nullptr) << name;
            ASSERT_NE(green, nullptr) << name;
            EXPECT_EQ((red->flags & OBJF_HIDDEN) == 0, l.red) << name << " at " << l.value;
            EXPECT_EQ((green->flags & OBJF_HIDDEN) == 0, l.green) << name << " at " << l.value;
        }
    }
}

// The car's own cameras on our test car: the camera table of the car cameras by name, the
// next car camera and the rear camera, each placed at the car by the camera placement.
TEST_F(CamerasTest, TheCarsOwnCameras)
{
    CAMERAS_NEED_CONTENT();
    ASSERT_TRUE(devices) << "the input devices start";
    ASSERT_TRUE(LoadRing());
    cCar *c = RaceOneCar();
    ASSERT_NE(c, nullptr);
    t_scene *carscene = c->cardisplay.carscene;
    ASSERT_NE(carscene, nullptr);
    auto *fix = reinterpret_cast<T_3D_CONTEXT *>(CreateResource(&carscene->contexts, "G03fixRoof", nullptr, 0));
    ASSERT_NE(fix, nullptr);
    FMatMakeIdentity(&fix->camera.camera);
    fix->camera.camera.m[14] = 1.6f;
    fix->local = fix->camera.camera;
    T_3D_CONTEXT context{};
    SetDefault3DContext(&context);
    view.camera.context = &context;
    t_object *model = c->display;
    t_object *head = c->cardisplay.head;
    ASSERT_NE(head, nullptr) << "the model's \"Head\"";
    struct Case {
        const char *name;
        uint32_t type;
        t_object *hidden, *follow;
        bool inside;
        float near;   // m: the placed camera is at most this far from the car
    } cases[] = {
        {"G01Inside", CAMTYPE_COCKPIT, model, model, true, 2.0f},
        {"G02Pilot", CAMTYPE_PILOT, head, head, true, 2.0f},
        {"G03fixRoof", CAMTYPE_COCKPIT, nullptr, model, true, 2.5f},
        {"R01", CAMTYPE_CHASE, nullptr, model, false, 15.0f},
    };
    STRING remembered{};
    for (const Case &k : cases) {
        auto *camera = reinterpret_cast<T_3D_CONTEXT *>(FindNode(carscene->contexts.head, k.name));
        ASSERT_NE(camera, nullptr) << k.name;
        _SoundManager.dopplercountdown = 0;
        Game_SwitchToCamera(&view, camera, &remembered);
        EXPECT_STREQ(remembered.text, k.name);
        EXPECT_EQ(view.camera.type, k.type) << k.name;
        EXPECT_EQ(view.camera.hidden, k.hidden) << k.name;
        EXPECT_EQ(view.camera.follow, k.follow) << k.name;
        EXPECT_EQ((c->flags & CAR_INSIDE) != 0, k.inside) << k.name;
        EXPECT_EQ(_SoundManager.dopplercountdown, 2u) << "doppler off for 2 updates";
        EXPECT_EQ(view.camera.entry, nullptr);
        Game_UpdateRaceCamera(&view);
        const FMATRIX &m = context.camera.camera;
        const float d = std::hypot(m.m[12] - c->body->position.x, m.m[13] - c->body->position.y, m.m[14] - c->body->position.z);
        EXPECT_LT(d, k.near) << k.name << " placed at the car";
    }
    FreeString(&remembered);
    // The next car camera cycles through the "G" cameras and remembers the player's choice.
    T_PLAYER *player = static_cast<T_PLAYER *>(static_cast<void *>(_GameBase.computerplayers.head));
    Game_SwitchToCamera(&view, reinterpret_cast<T_3D_CONTEXT *>(FindNode(carscene->contexts.head, "G01Inside")), nullptr);
    std::vector<std::string> next;
    for (int i = 0; i < 3; i++) {
        next.push_back(Game_NextCarCamera(&view, player)->resource.resource.node.name);
    }
    EXPECT_EQ(next, (std::vector<std::string>{"G02Pilot", "G01Inside", "G02Pilot"})) << "R01 is no G camera";
    EXPECT_STREQ(player->PilotName.text, "G02Pilot");
    // The rear camera.
    T_3D_CONTEXT *rear = Game_NextRearCamera(&view);
    ASSERT_NE(rear, nullptr);
    EXPECT_STREQ(rear->resource.resource.node.name, "R01");
    EXPECT_EQ(view.camera.type, CAMTYPE_REAR);
    Game_UpdateRaceCamera(&view);
    const FMATRIX &m = context.camera.camera;
    EXPECT_LT(std::hypot(m.m[12] - c->body->position.x, m.m[13] - c->body->position.y), 3.0f) << "the rear camera rides on the car";
    // The cockpit forced on and off again.
    Game_ToggleCockpitCamera(&view, player, 1);
    EXPECT_STREQ(view.camera.current->resource.resource.node.name, "G01Inside");
    EXPECT_NE(c->flags & CAR_FORCED_COCKPIT, 0);
    Game_ToggleCockpitCamera(&view, player, 0);
    EXPECT_EQ(c->flags & CAR_FORCED_COCKPIT, 0);
    EXPECT_STREQ(view.camera.current->resource.resource.node.name, "G02Pilot") << "back to the player's camera";
    EndRace();
}

// A car driven round the ring by the computer driver, its view under the track cameras through
// the car's camera hook: the cameras cut as it goes, none ever fails the entry check.
TEST_F(CamerasTest, ACarRoundTheRingUnderTheTelevisionCameras)
{
    CAMERAS_NEED_CONTENT();
    ASSERT_TRUE(devices) << "the input devices start";
    ASSERT_TRUE(LoadRing());
    cCar *c = RaceOneCar();
    ASSERT_NE(c, nullptr);
    T_3D_CONTEXT context{};
    SetDefault3DContext(&context);
    view.camera.context = &context;
    exectest::gLog.clear();
    cDynWorld *race = _GameBase.level.scene->dynamics;
    std::vector<std::string> cuts;
    uint32_t frames = 0;
    for (; frames < 60 * 120 && c->racestate.laps < 2; frames++) {
        _InGameBase.gameclock += GAME_TICK_TIME;
        race->Step();
        const T_LEVEL_CAMERA *e = view.camera.entry;
        const std::string name = e != nullptr ? e->camera->resource.resource.node.name : "";
        if (cuts.empty() || cuts.back() != name) {
            cuts.push_back(name);
        }
    }
    EndRace();
    std::string text;
    for (const std::string &n : cuts) {
        text += n + " ";
    }
    std::printf("a lap in %.1f s under the cameras: %s\n", double(frames) * GAME_TICK_TIME / 1000.0, text.c_str());
    EXPECT_EQ(c->racestate.laps, 2u) << "the lap is driven";
    EXPECT_EQ(CountLogged("oops"), 0u) << "no camera fails the entry check";
    EXPECT_GE(std::set<std::string>(cuts.begin(), cuts.end()).size(), 4u) << "the cameras cut as the car goes";
    EXPECT_GT(view.camera.race.updates, 1000u) << "the car's step placed the camera";
}

// ---- a frame of the television camera ---------------------------------------------------------------------------

using CamerasGlTest = gametest::GlDrawn<CamerasTest>;

// The car in the first turn seen by the turn's television camera: the camera stands outside
// the turn, has zoomed in on the car (its field of view between near and far) and the car shows
// near the middle of the frame.
TEST_F(CamerasGlTest, TheTelevisionCameraWatchesTheCarInTheFirstTurn)
{
    CAMERAS_NEED_CONTENT();
    constexpr uint16_t kW = 320, kH = 240;
    ASSERT_TRUE(LoadRing());
    cCar *c = RaceOneCar();
    ASSERT_NE(c, nullptr);
    t_scene *ring = _GameBase.level.scene;
    viewport = vistest::NewFrameViewPort(ring, reinterpret_cast<T_3D_CONTEXT *>(ring->contexts.head), kW, kH, 0xFF000000u);
    ASSERT_NE(viewport, nullptr);
    view.camera.context = &viewport->context;
    cDynWorld *race = _GameBase.level.scene->dynamics;
    const auto entry = [&] {
        return view.camera.entry != nullptr ? std::string(view.camera.entry->camera->resource.resource.node.name) : "";
    };
    uint32_t frames = 0;
    // On into the turn until the car is 15 m before the camera's side of the apex.
    for (; frames < 60 * 60 && !(entry() == "TV01Turn" && c->body->position.y > -15.0f); frames++) {
        _InGameBase.gameclock += GAME_TICK_TIME;
        race->Step();
    }
    EndRace();
    ASSERT_EQ(entry(), "TV01Turn");
    const float fov = viewport->context.camera.fov;
    EXPECT_GT(fov, 22.5f);
    EXPECT_LT(fov, 60.0f);
    std::printf("TV01Turn after %u frames: fov %.2f, car at %.1f %.1f\n", frames, double(fov),
                double(c->body->position.x), double(c->body->position.y));
    race->UpdateDisplay();
    viewport->config->fov = fov;
    EXPECT_EQ(BeginScene(), 1);
    RenderViewPort(viewport);
    EndScene();
    const std::vector<uint32_t> frame = goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    // The car's blue body near the middle of the frame.
    size_t blue = 0, centred = 0;
    for (size_t i = 0; i < frame.size(); i++) {
        const int r = int((frame[i] >> 16) & 0xFF), g = int((frame[i] >> 8) & 0xFF), b = int(frame[i] & 0xFF);
        if (b > r + 40 && b > g + 20) {
            blue++;
            const size_t x = i % kW, y = i / kW;
            centred += x > kW / 4 && x < kW * 3 / 4 && y > kH / 4 && y < kH * 3 / 4 ? 1 : 0;
        }
    }
    EXPECT_GT(blue, 100u) << "the car shows";
    EXPECT_GT(centred * 10, blue * 8) << "near the middle";
    const char *out = std::getenv("ZVX_CAMERAS_FRAME");
    FILE *ppm = std::fopen(out != nullptr ? out : "cameras_tv01.ppm", "wb");
    if (ppm != nullptr) {
        std::fprintf(ppm, "P6\n%u %u\n255\n", kW, kH);
        for (uint32_t px : frame) {
            const unsigned char rgb[3] = {uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px)};
            std::fwrite(rgb, 1, 3, ppm);
        }
        std::fclose(ppm);
    }
    visiontest::ExpectNearGolden("cameras_tv01_golden.tga", frame, kW, kH);
}

}  // namespace
