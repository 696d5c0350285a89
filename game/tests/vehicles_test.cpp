// The cars of a race: vehicle scripts read by the game's loader (safe names only, the TYPE
// table, the car body the car module refuses), the start positions with their modulo wrap,
// the drop, the detail bias and the part order, as a table; the computer players' grid slots
// as a table; and the road a player takes: the shipped ring loaded by the world loader, our
// generated car for one local and three computer players, set on the grid, settled, and the
// computer cars driving off along "Path01"; then a frame of the grid.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "car/car.h"
#include "car/tests/drive_fixture.h"
#include "content/testcar/testcar.h"
#include "device/device.h"
#include "device/mapper.h"
#include "exec/memory.h"
#include "game/level/level.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "game/tasks/tasks.h"
#include "game/tests/drive_game_fixture.h"
#include "game/tests/game_fixture.h"
#include "game/tests/race_fixture.h"
#include "game/vehicles/vehicles.h"
#include "limner/display.h"
#include "limner/imagefile.h"
#include "limner/tests/golden_fixture.h"
#include "object/dynamics.h"
#include "object/octreequery.h"
#include "platform/audio/audio.h"
#include "sfx/particles.h"
#include "sound/listener.h"
#include "sound/manager.h"
#include "vision/visionbase.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "track/track.h"
#include "vision/surface.h"
#include "vision/tests/gl_scene_fixture.h"
#include "vision/tests/viewport_fixture.h"
#include "vision/viewport.h"

namespace {

namespace fs = std::filesystem;

// How far the car's farthest wheel stands from the level's ground: its tyre's gap, m.
float WorstWheelGap(cCar *car)
{
    float worst = 0.0f;
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        T_POINT_RECORD p{};
        InitNearestHit(&p);
        // A wheel's body lies in the car's frame.
        fvector centre = car->mechanics.wheels[w].body->position;
        TransformFMatrixFV(&car->body->matrix, &centre, &p.world);
        FMATRIX frame;
        if (ProbeGroundTriangle(&p, _GameBase.level.scene, &frame, nullptr) == nullptr) {
            return 1000.0f;
        }
        worst = std::max(worst, std::fabs(p.separation - car->mechanics.wheels[w].radius));
    }
    return worst;
}

// The grid held as the race run holds it while it settles: every control braking.
void SettleGrid(cDynWorld *race, int frames)
{
    _GameCarBase.world = race;
    Game_SetFlags(GAME_COUNTDOWN | GAME_SETTLING);
    Game_PublishFlagsToWorld(race);
    race->ResetObjects();
    for (int frame = 0; frame < frames; frame++) {
        race->Step();
    }
}

class VehiclesTest : public gametest::GameDriveTest {
protected:
    void SetUp() override
    {
        GameDriveTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Game_ClearCarEvents();
    }

    // The fixture's game root with the image formats the grid's frame reads.
    bool CopyGeneratedGame()
    {
        if (!GameDriveTest::CopyGeneratedGame()) {
            return false;
        }
        if (FindResourceFormat("x.tga", RT_TEXTURES) == nullptr) {
            InitImageFormats();
        }
        return true;
    }
    // A player of the list driving the vehicle, on the grid slot.
    static T_PLAYER *Player(t_List *list, const char *name, const char *vehicle, uint8_t slot, uint32_t categoryid = 2)
    {
        T_PLAYER *p = Game_CreateNewPlayer(list, name, categoryid, uint32_t(CountListEntries(list)));
        EXPECT_NE(p, nullptr) << name;
        if (p != nullptr && p->CurrentCategory != nullptr) {
            AllocString(vehicle, &p->CurrentCategory->VehicleName);
            p->GridSlot = slot;
        }
        return p;
    }
    // n computer players "Computer0".. of the test car, all of them for the race.
    static void ComputerPlayers(int n)
    {
        for (int i = 0; i < n; i++) {
            Player(&_GameBase.computerplayers, ("Computer" + std::to_string(i)).c_str(), testcar::kModel, 0);
        }
        _InGameBase.computercars = uint16_t(n);
    }
    // "StartPos" made of the names, each a metre further along x.
    void StartPositions(std::initializer_list<const char *> names)
    {
        if (_GameBase.level.startpos.head != nullptr) {
            EmptyList(&_GameBase.level.startpos, sizeof(T_GAME_START_POSITION));
        }
        InitList(&_GameBase.level.startpos, "StartPos", nullptr, 0);
        float x = 0.0f;
        for (const char *name : names) {
            auto *node = static_cast<T_GAME_START_POSITION *>(AllocMemC(sizeof(T_GAME_START_POSITION)));
            node->node.name = const_cast<char *>(name);
            FMatMakeIdentity(&node->matrix);
            node->matrix.m[12] = x;
            x += 1.0f;
            AddTail(&_GameBase.level.startpos, &node->node);
        }
    }
    static std::vector<cCar *> Cars(cDynWorld *w)
    {
        std::vector<cCar *> cars(64);
        cars.resize(Game_GetWorldCars(w, cars.data(), uint32_t(cars.size())));
        return cars;
    }
    // The ring loaded as a race loads it, with the holding world.
    bool LoadRing()
    {
        Game_NewHoldingWorld();
        return Game_LoadWorld("TestRing") == 1 && _GameBase.level.scene != nullptr;
    }
};

#define VEHICLES_NEED_CONTENT()                                                                                 \
    if (!(generated = CopyGeneratedGame())) {                                                                   \
        GTEST_SKIP() << "the build makes the content first (target content)";                                   \
    }

// ---- loading and placing, the edge cases as one table ----------------------------------------------------------

TEST_F(VehiclesTest, LoadingAndPlacingEdgeCases)
{
    cCar *rig = DriveCar();
    ASSERT_NE(rig, nullptr);
    _GameBase.level.scene = scene;   // the flat ground of the fixture is the level's ground
    const fs::path scripts = root / "System" / "Resources" / "Scripts";
    const struct {
        const char *name;
        std::function<void()> check;
    } cases[] = {
        {"8 positions: index 9 is Start02",
         [&] {
             StartPositions({"Start01", "Start02", "Start03", "Start04", "Start05", "Start06", "Start07", "Start08"});
             ASSERT_NE(Game_GetStartPosition(9), nullptr);
             EXPECT_STREQ(Game_GetStartPosition(9)->node.name, "Start02");
             Game_PlaceCarAtStart(rig, 9, 0);
             EXPECT_NEAR(rig->body->position.x, 1.0f, 1e-4f) << "placed on Start02";
         }},
        {"Start01 and Start03: index 1 lands on Start03 and the placement ends",
         [&] {
             StartPositions({"Start01", "Start03"});
             Game_PlaceCarAtStart(rig, 1, 1);
             EXPECT_STREQ(Game_GetStartPosition(1)->node.name, "Start03");
             EXPECT_NEAR(rig->body->position.x, 1.0f, 1e-4f);
         }},
        {"no start position: the car stays",
         [&] {
             StartPositions({});
             const fvector before = rig->body->position;
             Game_PlaceCarAtStart(rig, 3, 1);
             EXPECT_EQ(rig->body->position.x, before.x);
             EXPECT_EQ(rig->body->position.z, before.z);
         }},
        {"the drop brings the tyres onto the ground with the springs out",
         [&] {
             FMATRIX m;
             FMatMakeIdentity(&m);
             m.m[14] = 1.5f;
             EXPECT_EQ(Game_DropCarOnGround(rig, &m), 4u);
             const float expected = 0.02f - rig->mechanics.points[0].local.z;
             EXPECT_NEAR(m.m[14], expected, 1e-3f) << "the ground is at 0";
         }},
        {"rays that hit nothing keep the start height",
         [&] {
             FMATRIX m;
             FMatMakeIdentity(&m);
             m.m[12] = 5000.0f;
             m.m[14] = 1.5f;
             EXPECT_EQ(Game_DropCarOnGround(rig, &m), 0u);
             EXPECT_EQ(m.m[14], 1.5f);
         }},
        {"LOD bias -3 outside a race changes nothing, during one sets the negative bias",
         [&] {
             T_LOD_TABLE lod{};
             t_object display{};
             display.lod = &lod;
             t_object *own = rig->display;
             rig->display = &display;
             Game_ClearFlags(GAME_IN_RACE);
             Game_SetCarLODBias(rig, -3);
             EXPECT_EQ(lod.bias, 0);
             Game_SetFlags(GAME_IN_RACE);
             Game_SetCarLODBias(rig, -3);
             EXPECT_EQ(lod.bias, -3);
             Game_ClearFlags(GAME_IN_RACE);
             rig->display = own;
         }},
        {"detail levels are stored as signed bytes",
         [&] {
             T_PLAYER *p = Player(&_GameBase.players, "Detail", testcar::kModel, 0);
             Game_SetPlayerCarLOD(p, -3);
             Game_SetOpponentCarsLOD(p, -300);
             EXPECT_EQ(p->fixed.OwnCarDetail, -3);
             EXPECT_EQ(p->fixed.OpponentDetail, -128);
             Game_SetOpponentCarsLOD(p, 200);
             EXPECT_EQ(p->fixed.OpponentDetail, 127);
         }},
        {"\"Zwheel\" comes before \"Abody\", equal first characters keep their order",
         [&] {
             t_object parent{};
             InitList(&parent.resource.children, "Children", nullptr, 0);
             t_object parts[4] = {};
             const char *names[4] = {"Abody", "Zwheel", "Aglass", "Mirror"};
             for (int i = 0; i < 4; i++) {
                 parts[i].resource.resource.node.name = const_cast<char *>(names[i]);
                 AddTail(&parent.resource.children, &parts[i].resource.resource.node);
             }
             Game_SortVehicleParts(&parent);
             std::vector<std::string> order;
             for (t_Node *n = parent.resource.children.head; n->succ != nullptr; n = n->succ) {
                 order.emplace_back(n->name);
             }
             EXPECT_EQ(order, (std::vector<std::string>{"Zwheel", "Mirror", "Abody", "Aglass"}));
         }},
        {"TYPE=BOAT gives no vehicle, with its line",
         [&] {
             exectest::Write(vehicules / "Boat.ini", "[Vehicule]\r\nTYPE=BOAT\r\n");
             EXPECT_EQ(Game_GetVehicleType("Boat"), VEHICLE_BOAT);
             EXPECT_EQ(Game_NewVehicle("Boat", "Default"), nullptr);
             EXPECT_TRUE(Logged("Boat is a vehicle of type 2: only cars are built"));
         }},
        {"missing script, no \"Vehicule\" section, an unknown TYPE: no vehicle",
         [&] {
             exectest::Write(vehicules / "Plain.ini", "[Handlers]\r\nDEVICE=0\r\n");
             exectest::Write(vehicules / "Sub.ini", "[Vehicule]\r\nTYPE=SUBMARINE\r\n");
             EXPECT_EQ(Game_NewVehicle("Nowhere", "Default"), nullptr);
             EXPECT_TRUE(Logged("no vehicle script"));
             EXPECT_EQ(Game_NewVehicle("Plain", "Default"), nullptr);
             EXPECT_TRUE(Logged("has no \"Vehicule\" section"));
             EXPECT_EQ(Game_GetVehicleType("Sub"), VEHICLE_NONE);
         }},
        {"a car whose body the car module refuses: no vehicle",
         [&] {
             exectest::Write(vehicules / "Broken.ini", "[Vehicule]\r\nTYPE=CAR\r\n[Handlers]\r\nDISPLAY=Missing\\Model,1\r\n");
             const uint32_t cars = uint32_t(Cars(_GameBase.holdingworld).size());
             EXPECT_EQ(Game_NewVehicle("Broken", "Default"), nullptr);
             EXPECT_TRUE(Logged("the car module refused the body of Broken"));
             EXPECT_EQ(Cars(_GameBase.holdingworld).size(), cars) << "nothing left in the holding world";
         }},
        {"\"../TestCar\" is refused and the file planted beside the vehicle folder is never opened",
         [&] {
             const fs::path planted = scripts / "TestCar.ini";
             exectest::Write(planted, "[Vehicule]\r\nTYPE=CAR\r\n");
             const struct timespec times[2] = {{1000000, 0}, {UTIME_OMIT, UTIME_OMIT}};
             ASSERT_EQ(utimensat(AT_FDCWD, planted.c_str(), times, 0), 0);
             exectest::gLog.clear();
             EXPECT_EQ(Game_LoadVehicle("../TestCar"), nullptr);
             EXPECT_EQ(Game_LoadVehicle("..\\TestCar"), nullptr);
             struct stat after {};
             ASSERT_EQ(stat(planted.c_str(), &after), 0);
             EXPECT_EQ(after.st_atim.tv_sec, 1000000) << "read";
             EXPECT_TRUE(Logged("\"../TestCar\" is not a vehicle model name"));
             EXPECT_FALSE(Logged("TestCar.ini")) << "no path was made of the name";
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    _GameBase.level.scene = nullptr;
}

// Each driver kind takes its device mode and its race callback; the callbacks count what the
// car sends them until race progress handles it.
TEST_F(VehiclesTest, DriverKindsTakeTheirDevicesAndCallbacks)
{
    ASSERT_TRUE(devices);
    cCar *car = DriveCar();
    T_PLAYER *player = Player(&_GameBase.players, "Driver", testcar::kModel, 0);
    ASSERT_NE(player, nullptr);
    const struct {
        uint32_t kind;
        uint32_t controltype;        // 0: the controller's own type
        t_CarLapCallback callback;
        uint32_t events;             // GAME_EVENTS_
        float steeringfactor;        // the device's first force-feedback factor afterwards
    } cases[] = {
        {GAME_DRIVER_LOCAL, 0, Game_PlayerCarEvent, GAME_EVENTS_PLAYER, 6.0f},   // strength 50
        {GAME_DRIVER_GHOST, CONTROL_REPLAY2, Game_GhostCarEvent, GAME_EVENTS_GHOST, 6.0f},
        {GAME_DRIVER_NETWORK, CONTROL_NETWORK, Game_PlayerCarEvent, GAME_EVENTS_PLAYER, 6.0f},
        {GAME_DRIVER_COMPUTER, CONTROL_COMPUTER, Game_AutoPilotCarEvent, GAME_EVENTS_COMPUTER, 1.0f},   // 100
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        Game_ClearCarEvents();
        Game_SetupCarForPlayer(car, player, c.kind, 2);
        EXPECT_EQ(car->input.entity, c.kind);
        EXPECT_EQ(car->input.configuration, player->CurrentDevice);
        EXPECT_EQ(car->player, &player->CarConfig) << "the player's settings";
        EXPECT_EQ(player->Car, car);
        ASSERT_NE(car->input.input, nullptr);
        if (c.controltype != 0) {
            EXPECT_EQ(car->input.controltype, c.controltype);
            EXPECT_STREQ(car->input.input->node.name, "Null");
        } else {
            EXPECT_EQ(car->input.player, 2u) << "the view";
            EXPECT_EQ(player->CarConfig.player, 2u);
            EXPECT_EQ(car->input.controltype, car->input.input->type);
        }
        EXPECT_EQ(car->lapcallback, c.callback);
        EXPECT_FLOAT_EQ(car->input.input->factors[0], c.steeringfactor);
        T_CAR_LAP_RECORD lap{1, 40000, 40000};
        car->lapcallback(car, CAR_LAP_COMPLETED, 0, reinterpret_cast<uintptr_t>(&lap));
        EXPECT_EQ(_GameCarEvents.counts[c.events][CAR_LAP_COMPLETED].load(), 1u);
    }
    EXPECT_NE(Game_FindRacer(car), nullptr) << "the car is a racer";
    EXPECT_EQ(_InGameBase.racers[0].car, car);
    EXPECT_EQ(_InGameBase.racers[1].car, nullptr) << "bound again, not entered again";
}

// ---- the players of a race ---------------------------------------------------------------------------------------

// The computer players' grid slots follow the local and network players'; a place with no
// computer player of the active category reports and stays empty; in game mode 3 every
// computer car is the active player's vehicle.
TEST_F(VehiclesTest, AutoPilotsTakeTheGridSlotsAfterThePlayers)
{
    VEHICLES_NEED_CONTENT();
    ASSERT_TRUE(LoadRing());
    const struct {
        const char *name;
        std::vector<uint8_t> locals, network;
        uint32_t computercategory;   // the computer players'
        const char *computervehicle;
        uint16_t gamemode;
        std::vector<uint32_t> slots;     // the computer cars', in order
        size_t cantcreate;
    } cases[] = {
        {"two local players on 0 and 1", {0, 1}, {}, 2, testcar::kModel, 0, {2, 3, 4}, 0},
        {"and a network player on 2", {0, 1}, {2}, 2, testcar::kModel, 0, {3, 4, 5}, 0},
        {"no computer player of the category", {0}, {}, 7, testcar::kModel, 0, {}, 3},
        {"game mode 3: the active player's vehicle", {0}, {}, 2, "NoSuchCar", 3, {1, 2, 3}, 0},
        {"another mode: the computer player's own vehicle", {0}, {}, 2, "NoSuchCar", 0, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        exectest::gLog.clear();
        Game_DeleteHoldingWorld();
        Game_NewHoldingWorld();
        Game_ClearInGameBase();
        for (t_List *list : {&_GameBase.players, &_GameBase.computerplayers, &_GameBase.networkplayers}) {
            EmptyList(list, sizeof(T_PLAYER));
            InitList(list, "Players", Game_FreePlayerNode, 0);
        }
        for (T_PLAYER *&slot : _GameBase.activeplayers) {
            slot = nullptr;
        }
        for (size_t i = 0; i < c.locals.size(); i++) {
            _GameBase.activeplayers[i] = Player(&_GameBase.players, ("Local" + std::to_string(i)).c_str(), testcar::kModel, c.locals[i]);
        }
        _GameBase.playersinrace = uint16_t(c.locals.size());
        for (size_t i = 0; i < c.network.size(); i++) {
            Player(&_GameBase.networkplayers, ("Peer" + std::to_string(i)).c_str(), testcar::kModel, c.network[i]);
        }
        for (int i = 0; i < 3; i++) {
            T_PLAYER *p = Player(&_GameBase.computerplayers, ("Computer" + std::to_string(i)).c_str(), c.computervehicle, 9);
            if (c.computercategory != 2) {
                p->fixed.CategoryId = c.computercategory;
            }
        }
        _GameBase.GameMode = c.gamemode;
        _InGameBase.computercars = 3;
        AddAutoPilots();
        std::vector<uint32_t> slots;
        for (cCar *car : Cars(_GameBase.holdingworld)) {
            EXPECT_EQ(car->input.entity, GAME_DRIVER_COMPUTER);
            EXPECT_EQ(car->input.controltype, CONTROL_COMPUTER);
            EXPECT_EQ(car->lapcallback, &Game_AutoPilotCarEvent);
            slots.push_back(car->driver.skill);
        }
        EXPECT_EQ(slots, c.slots);
        EXPECT_EQ(CountLogged("Can't create autopilot"), c.cantcreate);
        if (c.slots.empty() && c.cantcreate == 0) {
            EXPECT_EQ(CountLogged("AddAutoPilots: Could not install autopilot vehicule NoSuchCar"), 3u);
        }
        size_t i = 0;
        for (t_Node *n = _GameBase.computerplayers.head; n->succ != nullptr && i < c.slots.size(); n = n->succ, i++) {
            EXPECT_EQ(reinterpret_cast<T_PLAYER *>(n)->GridSlot, c.slots[i]) << "the computer player keeps its slot";
        }
    }
}

// Our generated car for one local player and three computer players on the shipped ring: set on
// the grid and settled, every wheel rests on the ground under its start position; released, the
// computer cars drive along "Path01"; parking all and activating one leaves that car alone in
// the scene's world.
TEST_F(VehiclesTest, TheGridOfTheRingSettlesAndTheComputerCarsDrive)
{
    VEHICLES_NEED_CONTENT();
    ASSERT_TRUE(devices) << "the input devices start";
    ASSERT_TRUE(LoadRing());
    cDynWorld *race = _GameBase.level.scene->dynamics;
    ASSERT_NE(race, nullptr);
    T_PLAYER *local = Player(&_GameBase.players, "Driver", testcar::kModel, 3);
    local->fixed.SpeedUnit = HUD_UNIT_MPH;
    _GameBase.activeplayers[0] = local;
    _GameBase.playersinrace = 1;
    ComputerPlayers(3);
    AddLocalPlayers();
    AddAutoPilots();
    EXPECT_TRUE(Logged("Loading Vehicule TestCar"));
    EXPECT_TRUE(Logged("Vehicule TestCar allocated "));
    const std::vector<cCar *> cars = Cars(_GameBase.holdingworld);
    ASSERT_EQ(cars.size(), 4u);
    EXPECT_EQ(cars[0]->input.entity, GAME_DRIVER_LOCAL);
    EXPECT_EQ(cars[0]->lapcallback, &Game_PlayerCarEvent);
    EXPECT_EQ(local->Car, cars[0]);
    EXPECT_FLOAT_EQ(cars[0]->hud.speedscale, -2.2369363f) << "the player's speed unit";
    EXPECT_EQ(_GameBase.lastcarobject, cars[3]->display);
    EXPECT_EQ(Game_CountStandIn("Game_SetRaceCarSkin"), 4u);
    std::vector<uint32_t> slots;
    for (size_t i = 1; i < cars.size(); i++) {
        slots.push_back(cars[i]->driver.skill);
    }
    EXPECT_EQ(slots, (std::vector<uint32_t>{0, 1, 2})) << "the local player holds slot 3";

    // Every car of the model binds as the first did: the game's car 1 lends the later ones its shapes.
    for (cCar *car : cars) {
        EXPECT_EQ(car->mechanics.anchors[0].x, cars[0]->mechanics.anchors[0].x) << car->name.text;
        EXPECT_EQ(car->mechanics.points[0].local.z, cars[0]->mechanics.points[0].local.z) << car->name.text;
    }
    EXPECT_NE(cars[0]->mechanics.points[0].local.z, 0.0f);
    Game_SetupStartGrid();
    EXPECT_TRUE(Cars(_GameBase.holdingworld).empty());
    ASSERT_EQ(Cars(race).size(), 4u);
    // Settled as the race run settles its grid: the cars held, every control braking.
    SettleGrid(race, 300);
    float worst = 0.0f;
    for (cCar *car : cars) {
        const T_PLAYER *player = car == cars[0] ? local : nullptr;
        const uint32_t grid = player != nullptr ? player->GridSlot : car->driver.skill;
        const T_GAME_START_POSITION *spot = Game_GetStartPosition(grid);
        ASSERT_NE(spot, nullptr);
        EXPECT_LT(std::hypot(car->body->position.x - spot->matrix.m[12], car->body->position.y - spot->matrix.m[13]), 0.3f)
            << car->name.text << " stays on " << spot->node.name;
        const float gap = WorstWheelGap(car);
        worst = std::max(worst, gap);
        EXPECT_LT(gap, 0.03f) << car->name.text << ": every wheel within 3 cm of the ground";
    }
    std::printf("settled grid: the worst wheel is %.4f m from the ground\n", double(worst));

    // Released: the computer cars follow the ring's path.
    Game_ClearFlags(GAME_COUNTDOWN | GAME_SETTLING);
    Game_SetFlags(GAME_CONTROLS_LIVE);
    Game_PublishFlagsToWorld(race);
    T_TRACK *path = GetTrack(Game_GetWorldTracks(), 0);
    ASSERT_NE(path, nullptr);
    float previous[4] = {}, gone[4] = {};
    for (size_t i = 1; i < cars.size(); i++) {
        EXPECT_EQ(cars[i]->driver.track, path) << "Path01";
        previous[i] = cars[i]->driver.distance;
    }
    // The distance starts again at the path's first point: each second's step is taken the short way.
    for (int second = 0; second < 10; second++) {
        for (int frame = 0; frame < 60; frame++) {
            race->Step();
        }
        for (size_t i = 1; i < cars.size(); i++) {
            float step = cars[i]->driver.distance - previous[i];
            if (step < -0.5f * path->length) {
                step += path->length;
            } else if (step > 0.5f * path->length) {
                step -= path->length;
            }
            gone[i] += step;
            previous[i] = cars[i]->driver.distance;
        }
    }
    for (size_t i = 1; i < cars.size(); i++) {
        EXPECT_GT(gone[i], 40.0f) << cars[i]->name.text << " drives along the track";
        std::printf("%s: %.1f m along Path01 in 10 s\n", cars[i]->name.text, double(gone[i]));
    }

    // Parked all, then one activated: that car alone in the scene's world; the rest visited in
    // world order.
    Game_ParkAllCars();
    EXPECT_TRUE(Cars(race).empty());
    EXPECT_EQ(Cars(_GameBase.holdingworld).size(), 4u);
    Game_ActivateCar(cars[2]);
    EXPECT_EQ(Cars(race), (std::vector<cCar *>{cars[2]}));
    Game_ActivateCar(cars[0]);
    static std::vector<cCar *> visited;
    visited.clear();
    Game_ApplyToCars([](cCar *car) { visited.push_back(car); });
    EXPECT_EQ(visited, (std::vector<cCar *>{cars[2], cars[0]}));
    Game_ClearFlags(GAME_CONTROLS_LIVE);
}

// A world without tracks (the loop without its AI scene, whose own scene has no "Path01") gets
// no computer car: the places stay empty, the player's car still races.
TEST_F(VehiclesTest, AWorldWithoutTracksGetsNoComputerCar)
{
    VEHICLES_NEED_CONTENT();
    fs::remove(root / "ZVX" / "Resources" / "Scenes" / "Worlds" / "TestLoop" / "TestLoop_IA.vsf");
    Game_NewHoldingWorld();
    ASSERT_EQ(Game_LoadWorld("TestLoop"), 1u);
    EXPECT_TRUE(Logged("No tracks found in scene, missing 'Path01' 3D shape object"));
    ASSERT_EQ(Game_GetWorldTracks(), nullptr);
    _GameBase.activeplayers[0] = Player(&_GameBase.players, "Driver", testcar::kModel, 0);
    _GameBase.playersinrace = 1;
    ComputerPlayers(3);
    AddLocalPlayers();
    AddAutoPilots();
    EXPECT_TRUE(Logged("AddAutoPilots: the world has no tracks: no computer car"));
    const std::vector<cCar *> cars = Cars(_GameBase.holdingworld);
    ASSERT_EQ(cars.size(), 1u) << "the player's car only";
    EXPECT_EQ(cars[0]->input.entity, GAME_DRIVER_LOCAL);
    Game_SetupStartGrid();
    cDynWorld *race = _GameBase.level.scene->dynamics;
    ASSERT_EQ(Cars(race).size(), 1u);
    SettleGrid(race, 120);
    EXPECT_LT(WorstWheelGap(cars[0]), 0.03f) << "on the loop's one start position";
    Game_ClearFlags(GAME_COUNTDOWN | GAME_SETTLING);
}

// The level freed while its cars race: they go back to the holding world with their players'
// hold on them, and take the grid of the level loaded again.
TEST_F(VehiclesTest, FreeingTheLevelParksItsCarsForTheNextWorld)
{
    VEHICLES_NEED_CONTENT();
    ASSERT_TRUE(LoadRing());
    T_PLAYER *local = Player(&_GameBase.players, "Driver", testcar::kModel, 1);
    _GameBase.activeplayers[0] = local;
    _GameBase.playersinrace = 1;
    AddLocalPlayers();
    Game_SetupStartGrid();
    ASSERT_EQ(Cars(_GameBase.level.scene->dynamics).size(), 1u);
    cCar *car = local->Car;
    ASSERT_NE(car, nullptr);
    Game_FreeLevel(&_GameBase.level);
    EXPECT_EQ(Cars(_GameBase.holdingworld), (std::vector<cCar *>{car})) << "parked, not freed with the scene";
    EXPECT_EQ(local->Car, car);
    EXPECT_EQ(Game_FindRacer(car)->player, local);

    EXPECT_EQ(car->flags & GAME_CAR_OUT_OF_RACE, 0u);
    InitLevel(&_GameBase.level);
    ASSERT_TRUE(LoadRing());
    _GameBase.rules.bytes[3] = 1;    // rules that put the cars out of the race
    Game_SetupStartGrid();
    _GameBase.rules.bytes[3] = 0;
    EXPECT_NE(car->flags & GAME_CAR_OUT_OF_RACE, 0u);
    ASSERT_EQ(Cars(_GameBase.level.scene->dynamics), (std::vector<cCar *>{car}));
    SettleGrid(_GameBase.level.scene->dynamics, 120);
    const T_GAME_START_POSITION *spot = Game_GetStartPosition(1);
    EXPECT_LT(std::hypot(car->body->position.x - spot->matrix.m[12], car->body->position.y - spot->matrix.m[13]), 0.3f)
        << "on Start02 of the new world";
    EXPECT_LT(WorstWheelGap(car), 0.03f);
    Game_ClearFlags(GAME_COUNTDOWN | GAME_SETTLING);
}

// The network players, in list order, as driver kind 4 on the network device; a car's body
// materials take a lighting mode.
TEST_F(VehiclesTest, NetworkPlayersDriveTheirOwnCars)
{
    VEHICLES_NEED_CONTENT();
    ASSERT_TRUE(LoadRing());
    T_PLAYER *peers[2] = {Player(&_GameBase.networkplayers, "PeerA", testcar::kModel, 0),
                          Player(&_GameBase.networkplayers, "PeerB", "Missing", 1)};
    AddNetworkPlayers();
    EXPECT_TRUE(Logged("AddNetworkPlayers: Could not install vehicule Missing"));
    const std::vector<cCar *> cars = Cars(_GameBase.holdingworld);
    ASSERT_EQ(cars.size(), 1u);
    EXPECT_EQ(cars[0]->input.entity, GAME_DRIVER_NETWORK);
    EXPECT_EQ(cars[0]->input.controltype, CONTROL_NETWORK);
    EXPECT_EQ(cars[0]->lapcallback, &Game_PlayerCarEvent);
    EXPECT_EQ(peers[0]->Car, cars[0]);
    EXPECT_EQ(peers[1]->Car, nullptr);
    // The body materials of the car's scene take the lighting mode.
    t_scene *own = cars[0]->cardisplay.carscene;
    ASSERT_NE(own, nullptr);
    auto *body = reinterpret_cast<T_MATERIAL *>(FindNode(own->materials.head, "body"));
    ASSERT_NE(body, nullptr);
    Game_ForceCarLightingMode(cars[0], 2);
    EXPECT_EQ(body->shading, 2u);
    Game_ForceCarLightingMode(cars[0], 4);
    EXPECT_EQ(body->shading, 4u);
}

// A local player whose vehicle does not load is reported and the next player still gets its
// car, followed by its own view.
TEST_F(VehiclesTest, LocalPlayersGoOnPastACarThatDoesNotLoad)
{
    VEHICLES_NEED_CONTENT();
    ASSERT_TRUE(LoadRing());
    _GameBase.activeplayers[0] = Player(&_GameBase.players, "First", "Missing", 0);
    _GameBase.activeplayers[1] = Player(&_GameBase.players, "Second", testcar::kModel, 1);
    _GameBase.playersinrace = 2;
    AddLocalPlayers();
    EXPECT_EQ(CountLogged("AddLocalPlayers: Could not install vehicule Missing"), 1u);
    const std::vector<cCar *> cars = Cars(_GameBase.holdingworld);
    ASSERT_EQ(cars.size(), 1u);
    EXPECT_EQ(_GameBase.activeplayers[1]->Car, cars[0]);
    EXPECT_EQ(cars[0]->input.player, 1u) << "view 1";
    EXPECT_EQ(cars[0]->input.entity, GAME_DRIVER_LOCAL);
    Game_SetupStartGrid();
    EXPECT_EQ(Cars(_GameBase.level.scene->dynamics).size(), 1u) << "the race goes on with the car that loaded";
}

// ---- the grid drawn ----------------------------------------------------------------------------------------

using VehiclesGlTest = gametest::GlDrawn<VehiclesTest>;

// Eight of our cars on the ring's whole grid seen from the ring's camera, each on its start
// position: the cars stand out of the road where the grid is. The frame goes to the build's test output for a look.
TEST_F(VehiclesGlTest, TheGridFromTheRingsCamera)
{
    VEHICLES_NEED_CONTENT();
    constexpr uint16_t kW = 320, kH = 240;
    ASSERT_TRUE(LoadRing());
    t_scene *ring = _GameBase.level.scene;
    auto *camera = reinterpret_cast<T_3D_CONTEXT *>(FindNode(ring->contexts.head, "Camera01"));
    ASSERT_NE(camera, nullptr);
    viewport = vistest::NewFrameViewPort(ring, camera, kW, kH, 0xFF000000u);
    ASSERT_NE(viewport, nullptr);
    auto frame = [&] {
        EXPECT_EQ(BeginScene(), 1);
        RenderViewPort(viewport);
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    };
    const std::vector<uint32_t> empty = frame();
    // The ring's whole grid: eight cars of the one model.
    ComputerPlayers(8);
    AddAutoPilots();
    Game_SetupStartGrid();
    ASSERT_EQ(Cars(ring->dynamics).size(), 8u);
    cDynWorld *race = ring->dynamics;
    SettleGrid(race, 300);
    race->UpdateDisplay();
    float worst = 0.0f;
    for (cCar *car : Cars(race)) {
        const T_GAME_START_POSITION *spot = Game_GetStartPosition(car->driver.skill);
        EXPECT_LT(std::hypot(car->body->position.x - spot->matrix.m[12], car->body->position.y - spot->matrix.m[13]), 0.3f)
            << car->name.text << " on " << spot->node.name;
        const float gap = WorstWheelGap(car);
        worst = std::max(worst, gap);
        EXPECT_LT(gap, 0.03f) << car->name.text << " on " << spot->node.name << ": every wheel within 3 cm";
    }
    std::printf("eight cars settled: the worst wheel is %.4f m from the ground\n", double(worst));
    const std::vector<uint32_t> grid = frame();
    size_t changed = 0;
    for (size_t i = 0; i < grid.size(); i++) {
        changed += (grid[i] & 0xFFFFFF) != (empty[i] & 0xFFFFFF) ? 1 : 0;
    }
    EXPECT_GT(changed, 150u) << "the cars show";
    // The frame for a look: a plain PPM beside the test's output.
    const char *out = std::getenv("ZVX_VEHICLES_FRAME");
    std::ofstream ppm(out != nullptr ? out : "vehicles_grid.ppm", std::ios::binary);
    ppm << "P6\n" << kW << " " << kH << "\n255\n";
    for (uint32_t px : grid) {
        const char rgb[3] = {char((px >> 16) & 0xFF), char((px >> 8) & 0xFF), char(px & 0xFF)};
        ppm.write(rgb, 3);
    }
    Game_ClearFlags(GAME_COUNTDOWN | GAME_SETTLING);
}

// ---- the cars of a race in the opened game -------------------------------------------------------------

// The road a race takes: the game opened as a session opens it (its start-up with the "Default"
// player and the game's own computer roster, its home page's quick race), the shipped ring
// through the world loader and the player's car with three of the roster's on the grid, then
// settled and released. No test root stands in for the game's folder here: the cars come from
// the installation's vehicle folder.
class OpenedGameCars : public gametest::GameAppTest {
protected:
    // The program's start-up systems that the window harness leaves out, with the sound.
    void SetUp() override
    {
        GameAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (platform::audio::SetLoopbackMode((fs::temp_directory_path() / "zvx_openedgame_mix.wav").c_str(), 22050, 1)) {
            _SoundManager.Init(SOUND_RAM_DEFAULT, 0);
            sound = true;
        }
        gametest::StartRaceSystems();
        started = true;
    }
    void TearDown() override
    {
        Game_ParkAllCars();
        Game_DeleteHoldingWorld();
        Game_FreeLevel(&_GameBase.level);
        CloseGame();
        if (started) {
            gametest::StopRaceSystems();
        }
        if (sound) {
            _SoundManager.Release();
            platform::audio::SetLoopbackMode(nullptr);
        }
        GameAppTest::TearDown();
    }
    bool started = false;
    bool sound = false;
};

TEST_F(OpenedGameCars, TheRingGridsThePlayerAndTheGamesOwnRoster)
{
    ASSERT_NE(OpenGame(), nullptr);
    ASSERT_EQ(CountListEntries(&_GameBase.computerplayers), 15u) << "the game's own roster";
    T_PLAYER *player = Game_GetActivePlayer();
    ASSERT_NE(player, nullptr) << "\"Default\"";
    // The home page's quick race installs the ring with the player and three computer cars as the
    // game opens, once the race run is there; without it the test installs them the same way.
    const bool installed = _GameBase.level.scene != nullptr;
    if (!installed) {
        player->fixed.Reverb = 1;
        Game_NewHoldingWorld();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(Game_LoadWorld("TestRing"), 1u);
        const auto loaded = std::chrono::steady_clock::now();
        _GameBase.playersinrace = 1;
        _InGameBase.computercars = 3;
        AddLocalPlayers();
        AddAutoPilots();
        const auto carsloaded = std::chrono::steady_clock::now();
        using ms = std::chrono::duration<double, std::milli>;
        std::printf("the ring loaded in %.0f ms, its four cars in %.0f ms\n", ms(loaded - started).count(),
                    ms(carsloaded - loaded).count());
        Game_SetupStartGrid();
    }
    for (const std::string &line : log) {
        if (line.find(" allocated ") != std::string::npos) {
            std::printf("%s\n", line.c_str());
        }
    }
    ASSERT_NE(_GameBase.level.scene, nullptr);
    ASSERT_NE(Game_GetWorldTracks(), nullptr);
    EXPECT_EQ(CountLogged("World TestRing allocated "), 1u);
    EXPECT_EQ(CountLogged("Could not install"), 0u);
    // The ring's REVERB box: an acoustic of the box's extents, current with the player's option on.
    ASSERT_TRUE(sound) << "the loopback sound device";
    auto *box = reinterpret_cast<t_object *>(FindHResource(_GameBase.level.scene->root.resource.children.head, "ReverbJump"));
    ASSERT_NE(box, nullptr);
    T_SOUND_ACOUSTIC *zone = Game_GetObjectAcoustic(box);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->mode, 2u);
    EXPECT_FLOAT_EQ(zone->extents[0], box->half[0]);
    EXPECT_EQ(_SoundManager.acoustic, player->fixed.Reverb != 0 ? zone : nullptr);

    cDynWorld *race = _GameBase.level.scene->dynamics;
    cCar *cars[8] = {};
    ASSERT_EQ(Game_GetWorldCars(race, cars, 8), 4u) << "the player's car and three computer cars on the grid";
    EXPECT_EQ(Game_GetWorldCars(_GameBase.holdingworld, cars + 4, 4), 0u);
    EXPECT_EQ(player->Car, cars[0]);
    EXPECT_EQ(cars[0]->input.entity, GAME_DRIVER_LOCAL);
    // Each car on the start position of its grid slot; the computer cars take the slots the
    // player leaves, in roster order.
    uint32_t slots = 1u << player->GridSlot;
    for (int i = 0; i < 4; i++) {
        const uint32_t slot = i == 0 ? player->GridSlot : cars[i]->driver.skill;
        if (i > 0) {
            EXPECT_EQ(cars[i]->input.entity, GAME_DRIVER_COMPUTER);
            if (i > 1) {
                EXPECT_GT(slot, cars[i - 1]->driver.skill) << "in roster order";
            }
            slots |= 1u << slot;
        }
        const T_GAME_START_POSITION *spot = Game_GetStartPosition(slot);
        EXPECT_LT(std::hypot(cars[i]->body->position.x - spot->matrix.m[12], cars[i]->body->position.y - spot->matrix.m[13]),
                  0.3f)
            << "car " << i << " on " << spot->node.name;
    }
    EXPECT_EQ(slots, 0xFu) << "four cars on the first four slots";
    _Dynamics->flags = DYNAMICS_RUN;   // as the race run starts the worlds
    SettleGrid(race, 300);
    for (int i = 0; i < 4; i++) {
        EXPECT_LT(WorstWheelGap(cars[i]), 0.03f) << "car " << i << ": every wheel within 3 cm of the ground";
    }
    // Released, the roster's cars drive off along the ring's path; the player's car is given to
    // the computer driver, as the race seam does, so that it does not block the car behind it.
    cars[0]->input.SetDevice(CONTROL_COMPUTER);
    Game_ClearFlags(GAME_COUNTDOWN | GAME_SETTLING);
    Game_SetFlags(GAME_CONTROLS_LIVE);
    Game_PublishFlagsToWorld(race);
    fvector start[4];
    for (int i = 0; i < 4; i++) {
        start[i] = cars[i]->body->position;
    }
    for (int frame = 0; frame < 5 * 60; frame++) {
        race->Step();
    }
    for (int i = 0; i < 4; i++) {
        fvector moved = FVectorSub(cars[i]->body->position, start[i]);
        EXPECT_GT(FVectorNorm(&moved), 15.0f) << "car " << i << " drove off";
        EXPECT_EQ(cars[i]->driver.track, GetTrack(Game_GetWorldTracks(), 0)) << "on Path01";
    }
    Game_ClearFlags(GAME_CONTROLS_LIVE);
    _GameCarBase.world = nullptr;
}

}  // namespace
