// The lap state of a rig car driven through synthetic trigger gates of the scene's block
// grid: the latches, the start line's and the checkpoints' rules, the lap records, the
// times in whole milliseconds of sub-steps, the checkpoint time limit, the end of a race
// and the state bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include "car_fixture.h"
#include "object/pointset.h"
#include "vision/blockgrid.h"
#include "vision/userprops.h"

namespace {

using namespace cartest;

// A rig car is set down at chosen places among trigger gates, and the lap state alone is stepped
// there, so positions and times are exact and no physics moves the car. A test makes its gates,
// then builds the grid over them, then calls At for each place and reads the latches, clocks and
// masks. Completed laps come back through the car's callback into these two vectors, which outlive
// a test and are therefore emptied in SetUp. With the default frame, one step is worth 4 ms, the
// unit behind most of the expected times.
std::vector<T_CAR_LAP_RECORD> gLaps;
std::vector<uint32_t> gCodes;

// Keeps every code, but takes b for the address of a lap record only on a completed lap with a
// equal to 0. The record is copied, so the tests can read it after the callback has returned.
void RecordLap(cVehicule *car, uint32_t code, uintptr_t a, uintptr_t b)
{
    gCodes.push_back(code);
    if (code == CAR_LAP_COMPLETED && a == 0 && b != 0) {
        gLaps.push_back(*reinterpret_cast<const T_CAR_LAP_RECORD *>(b));
    }
}

// Owns the scaffolding for one car and its gates; rs is only a shortcut to the state inside the
// car and is valid as long as the car is.
class RaceStateTest : public CarTest {
protected:
    cCar *car = nullptr;
    std::vector<t_object *> gates;
    cCarRaceState *rs = nullptr;

    void SetUp() override
    {
        CarTest::SetUp();
        gLaps.clear();
        gCodes.clear();
        car = RigCar();
        // The lap state reads the car's hull, as a model's volume gives it: the rig's box
        // points give way to a hull of the box.
        auto *aggregate = static_cast<cGeomAggregate *>(car->geometry);
        aggregate->SetChild(0, new cGeomHull(BoxModel("Hull", GetTestCarRig()->boxhalf), 100));
        car->SetGeometry(aggregate);
        car->lapcallback = RecordLap;
        rs = &car->racestate;
        // The table has to exist before laps are entered in it, and the Reset that follows starts
        // it at no entries.
        rs->AllocateLapTable();
        car->Reset();
        // Well short of the first gate, which no test puts before x = 0, so every test begins with
        // nothing latched.
        Place(-30.0f);
    }
    void TearDown() override
    {
        // The triggers are taken off while the gate objects can still be reached, before the base
        // class clears up.
        for (t_object *g : gates) {
            Game_SetObjectTrigger(g, nullptr);
        }
        CarTest::TearDown();
    }
    // A gate across the road (x) at x: 4 m deep, 20 m wide, 6 m high.
    t_object *Gate(const char *name, uint16_t type, uint16_t number, int32_t time, float x)
    {
        const fvector corners[8] = {{-2, -10, -3}, {2, -10, -3}, {-2, 10, -3}, {2, 10, -3},
                                    {-2, -10, 3},  {2, -10, 3},  {-2, 10, 3},  {2, 10, 3}};
        FMATRIX m;
        FMatMakeIdentity(&m);
        m.m[12] = x;
        t_object *o = NewMeshObject(scene, &scene->root, name, corners, 8, &m, OBJF_COLLISION_TYPE);
        fvector centre, half;
        // The bounds and the box are worked out after the object has its matrix, so that the zone
        // test has them for the gate's final position.
        CalcObjectBounds(o, &centre, &half, 1);
        CalcObjectBoundingBox(o);
        o->zonetest = BoxZoneTest;
        o->boxyaw = 512.0f;
        const T_CAR_TRIGGER trigger = {type, number, time};
        Game_SetObjectTrigger(o, &trigger);
        gates.push_back(o);
        return o;
    }
    // The block grid of the scene over the gates made so far.
    void BuildGrid()
    {
        // The grid lists the gates existing at this moment, so all of them have to be made first.
        // A failed assertion leaves only this function, not the test that called it.
        ASSERT_NE(GetSceneBlockGrid(scene, 128.0f), nullptr);
        BuildSceneCellLists(scene);
    }
    void Place(float x)
    {
        FMATRIX m;
        // The orientation is always the identity; only x varies, with the body 0.5 m up.
        FMatMakeIdentity(&m);
        m.m[12] = x;
        m.m[14] = 0.5f;
        car->body->ResetToMatrix(&m);
    }
    // One sub-step of the lap state at x.
    void At(float x, uint32_t substeps = 1)
    {
        // The car is placed once and then stepped where it stands. Moving on is a jump: a gate
        // between two places is not touched, so a test must stop at every gate it wants to pass
        // and somewhere outside to let go of it.
        Place(x);
        for (uint32_t i = 0; i < substeps; i++) {
            rs->Step(car);
        }
    }
    void Flags(uint32_t flags) { world->settings.gameflags = flags; }
    std::vector<T_LAP_ENTRY> Table()
    {
        // The entries are copied out, so the result stays good when later laps or a Reset change
        // the table.
        std::vector<T_LAP_ENTRY> laps;
        for (uint32_t i = 0; i < rs->laptable.used; i++) {
            laps.push_back(*static_cast<T_LAP_ENTRY *>(GetTableEntry(&rs->laptable, i)));
        }
        return laps;
    }
};

// Trigger detection is the hull's: a car whose aggregate leads with bare points (the rig's)
// crosses the start line unseen; with the hull first it latches the line.
TEST_F(RaceStateTest, OnlyAHullFirstLatchesTheStartLine)
{
    Gate("Start", TRIGGER_START_LINE, 0, 30000, 0.0f);
    BuildGrid();
    auto *aggregate = static_cast<cGeomAggregate *>(car->geometry);
    auto *hull = static_cast<cGeomHull *>(aggregate->children[0]);
    auto *points = new cGeomPointSet(hull->pointcount, 100);
    for (uint32_t i = 0; i < hull->pointcount; i++) {
        points->points[i].local = hull->points[i].local;
    }
    // Cloned before the points take the hull's place, so the test does not depend on what SetChild
    // does with the old child.
    cGeom *kept = hull->Clone();
    aggregate->SetChild(0, points);
    car->SetGeometry(aggregate);
    At(0.0f, 3);
    EXPECT_EQ(rs->triggers.latched, 0u) << "points alone";
    EXPECT_EQ(rs->laps, 0u);
    aggregate->SetChild(0, kept);
    car->SetGeometry(aggregate);
    At(0.0f);
    EXPECT_EQ(rs->triggers.latched, 1u << TRIGGER_START_LINE) << "the hull";
    EXPECT_EQ(rs->laps, 1u);
}

// The gate numbers 1, 2 and 4 are bits, and a checkpoint counts only when the bits of its number
// shifted right by one are already there: 1 needs none, 2 needs 1 and 4 needs 2. The line counts a
// lap only when the collected bits match the mask of 7.
TEST_F(RaceStateTest, LapsCountOnlyAfterEveryCheckpointInOrder)
{
    Gate("Start", TRIGGER_START_LINE, 0, 30000, 0.0f);
    Gate("CP1", TRIGGER_CHECKPOINT, 1, 11000, 20.0f);
    Gate("CP2", TRIGGER_CHECKPOINT, 2, 12000, 40.0f);
    Gate("CP3", TRIGGER_CHECKPOINT, 4, 13000, 60.0f);
    BuildGrid();
    _GameCarBase.checkpointmask = 7;

    // These 20 ms before the line must not show in the lap clock, which the first crossing sets
    // back to 0.
    At(-10.0f, 5);
    EXPECT_EQ(rs->laps, 0u);
    EXPECT_EQ(rs->countdown, -1);
    At(0.0f);
    EXPECT_EQ(rs->laps, 1u) << "the first crossing starts lap 1";
    EXPECT_EQ(rs->lapclock, 4u) << "from 0, one sub-step in";
    EXPECT_EQ(rs->countdown, 30000 - 4);
    EXPECT_EQ(rs->triggers.events, RACE_EVENT_START_LINE);

    // Checkpoint 2 before 1 is refused; 1, then back over the line: no lap, the mask goes.
    At(40.0f);
    EXPECT_EQ(rs->checkpoints, 0u) << "checkpoint 2 needs checkpoint 1's bit";
    EXPECT_EQ(rs->triggers.events, 0u) << "leaving the line let go of its event";
    At(30.0f);
    At(20.0f);
    EXPECT_EQ(rs->checkpoints, 1u);
    EXPECT_EQ(rs->countdown, 11000 - 4);
    EXPECT_EQ(rs->triggers.events, RACE_EVENT_CHECKPOINT);
    At(10.0f, 10);
    At(0.0f);
    EXPECT_EQ(rs->laps, 1u) << "a line crossed before every checkpoint counts no lap";
    EXPECT_EQ(rs->checkpoints, 0u) << "and clears the mask";
    EXPECT_TRUE(gLaps.empty());
    EXPECT_TRUE(Table().empty());

    // A whole lap.
    for (const float x : {20.0f, 30.0f, 40.0f, 50.0f, 60.0f, 70.0f}) {
        At(x, 25);
    }
    EXPECT_EQ(rs->checkpoints, 7u);
    // The countdown was set on the first of the 25 steps at x = 60, and the 25 at x = 70 add to
    // it: 50 steps of 4 ms, or 200 ms.
    EXPECT_EQ(rs->countdown, 13000 - 4 * 50);
    const uint32_t driven = rs->lapclock;
    // The step that crosses the line belongs to the new lap. The finished lap therefore has the
    // clock as read just before, and its entry a race time 4 ms behind the present one.
    At(0.0f);
    EXPECT_EQ(rs->laps, 2u);
    EXPECT_EQ(rs->lapclock, 4u) << "the next lap starts at 0";
    EXPECT_EQ(rs->laptime, driven) << "the best lap";
    EXPECT_EQ(rs->checkpoints, 0u);
    EXPECT_EQ(rs->countdown, 30000 - 4);
    ASSERT_EQ(gLaps.size(), 1u);
    EXPECT_EQ(gLaps[0].laps, 1u);
    EXPECT_EQ(gLaps[0].laptime, driven);
    EXPECT_EQ(gLaps[0].bestlap, driven);
    const std::vector<T_LAP_ENTRY> table = Table();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].lap, 1u);
    EXPECT_EQ(table[0].time, driven);
    EXPECT_EQ(table[0].racetime, rs->racetime - 4);

    // Laps not counted: the line only clears the mask.
    for (const float x : {20.0f, 30.0f, 40.0f, 50.0f, 60.0f, 70.0f}) {
        At(x);
    }
    // Set only after all three checkpoints are taken again, so that the flag is the one thing that
    // can keep this lap from counting.
    Flags(GAME_LAPS_NOT_COUNTED);
    At(0.0f);
    EXPECT_EQ(rs->laps, 2u);
    EXPECT_EQ(rs->checkpoints, 0u);
    EXPECT_EQ(gLaps.size(), 1u);
}

// Here one gate's number has two bits: 3 needs 3 >> 1 = 1 first, and taking it makes the mask 3.
TEST_F(RaceStateTest, CheckpointRules)
{
    Gate("CP1", TRIGGER_CHECKPOINT, 1, 5000, 20.0f);
    Gate("CP3", TRIGGER_CHECKPOINT, 3, 6000, 40.0f);
    BuildGrid();
    car->input.SetDevice(1);
    // SetDevice has given the car control type 1; coasting is forced over it, so that an accepted
    // checkpoint has something to undo.
    car->input.controltype = CONTROL_COAST;

    At(40.0f);
    EXPECT_EQ(rs->checkpoints, 0u) << "checkpoint 3 is refused while checkpoint 1's bit (3 >> 1) is missing";
    EXPECT_EQ(rs->countdown, -1);
    EXPECT_EQ(car->input.controltype, CONTROL_COAST) << "a refused checkpoint gives no control back";
    At(40.0f);
    At(30.0f);
    At(20.0f);
    EXPECT_EQ(rs->checkpoints, 1u);
    EXPECT_EQ(car->input.controltype, 1u) << "a checkpoint gives the car its own control back";
    At(30.0f);
    At(40.0f);
    EXPECT_EQ(rs->checkpoints, 3u);
    EXPECT_EQ(rs->countdown, 6000 - 4);
    At(30.0f);
    At(40.0f);
    // Twelve milliseconds are the step that set the countdown, one at x = 30 and one back on the
    // gate; had the gate counted again, only 4 would be gone.
    EXPECT_EQ(rs->countdown, 6000 - 12) << "a checkpoint counts once a lap";

    _GameCarBase.checkpointsoff = 1;
    // With the mask empty, checkpoint 1 would be accepted again if the switch did not stop it.
    rs->checkpoints = 0;
    At(30.0f);
    At(20.0f);
    EXPECT_EQ(rs->checkpoints, 0u) << "the game's switch turns checkpoints off";
}

// The latch and the event are separate: the latch follows the car's position alone, while a shadow
// zone raises its event only if the game flag allows it. That is why the car must leave and enter
// again after the flag is set.
TEST_F(RaceStateTest, ZonesLatchUntilTheCarLeaves)
{
    t_object *shade = Gate("Shade", TRIGGER_SHADOW, 0, 0, 20.0f);
    t_object *hall = Gate("Hall", TRIGGER_REVERB, 0, 0, 40.0f);
    BuildGrid();

    At(20.0f, 3);
    EXPECT_EQ(rs->triggers.latched, 1u << TRIGGER_SHADOW);
    EXPECT_EQ(rs->triggers.events, 0u) << "shadow zones are off in the game";
    EXPECT_EQ(rs->lasttrigger, shade);
    At(30.0f);
    EXPECT_EQ(rs->triggers.latched, 0u);
    Flags(GAME_SHADOW_ZONES);
    At(20.0f);
    EXPECT_EQ(rs->triggers.events, RACE_EVENT_SHADOW);
    At(40.0f);
    EXPECT_EQ(rs->triggers.events, RACE_EVENT_REVERB) << "left the shadow, entered the hall";
    EXPECT_EQ(rs->lasttrigger, hall);
    EXPECT_EQ(rs->triggers.touched, 0u) << "the touched bits are the step's own";

    // Only the car's own cell of the grid is searched, and only a car with a hull.
    cGeom *geometry = car->geometry;
    // The aggregate is only set aside and is put back below, so the car is whole again when the
    // fixture takes it down.
    car->geometry = nullptr;
    At(30.0f);
    At(20.0f);
    EXPECT_EQ(rs->triggers.latched, 0u) << "a car without its aggregate detects nothing";
    car->geometry = geometry;
    At(20.0f);
    EXPECT_EQ(rs->triggers.latched, 1u << TRIGGER_SHADOW);
}

TEST_F(RaceStateTest, TimesAreWholeMillisecondsOfSubSteps)
{
    BuildGrid();
    const uint32_t n = 37;
    At(0.0f, n);
    EXPECT_EQ(rs->racetime, 4 * n) << "N sub-steps of a 16 ms frame in 4 sub-steps";
    EXPECT_EQ(rs->GetRaceTime(), 4 * n);
    EXPECT_EQ(rs->lapclock, 4 * n);

    struct Case { uint32_t flags; uint16_t levelstate; bool finished; const char *why; };
    const Case stopped[] = {
        {GAME_COUNTDOWN, 0, false, "the start countdown runs"},
        {0, 4, false, "the race is over"},
        {0, 0, true, "the car has finished"},
    };
    // Each row alone must stop the clock. Ten steps would add 40 ms to the 148 already there, so a
    // row that fails to stop it shows at once.
    for (const Case &c : stopped) {
        Flags(c.flags);
        _GameCarBase.levelstate = c.levelstate;
        car->flags = uint8_t(c.finished ? car->flags | CAR_FINISHED : car->flags & ~CAR_FINISHED);
        At(0.0f, 10);
        EXPECT_EQ(rs->racetime, 4 * n) << c.why;
    }
    Flags(0);
    _GameCarBase.levelstate = 0;
    car->flags &= uint8_t(~CAR_FINISHED);

    // A frame that is no whole number of sub-step milliseconds loses nothing.
    rs->Reset();
    // A sub-step is now 4.1667 ms. Cut to 4 ms each, 240 steps would give 960; the fractions have
    // to be carried along to reach the full 1000 ms of 60 frames.
    _GameCarBase.frametime = 1000.0f / 60.0f;
    At(0.0f, 240);
    EXPECT_EQ(rs->racetime, 1000u);
    EXPECT_EQ(rs->laptime, RACE_NO_TIME);
}

// A countdown of 10 lasts two steps, at 6 and 2, and runs out on the third, where it is held at 0
// or, for a car of no local human, ends at -1. The limit of 10 km/h is about 2.78 m/s, so 2.7 lies
// just below it.
TEST_F(RaceStateTest, TheCheckpointTimeLimit)
{
    BuildGrid();
    struct Case {
        uint32_t entity;
        uint16_t racetype;
        uint32_t laps;
        float speed;                 // m/s
        uint32_t controltype;        // afterwards
        uint32_t elimination;
        int32_t countdown;
        const char *why;
    };
    const Case cases[] = {
        {1, 2, 1, 10.0f, CONTROL_COAST, 0, 0, "a fast car runs out of time: it coasts"},
        {1, 2, 1, 2.7f, 1, 489, 0, "a car below 10 km/h is eliminated"},
        {1, 1, 1, 2.7f, 1, 0, 0, "no time limit in other races"},
        {1, 2, 0, 2.7f, 1, 0, 0, "nor before the start line"},
        {2, 2, 1, 2.7f, 1, 0, -1, "a car of no local human: the countdown just ends"},
    };
    for (const Case &c : cases) {
        car->Reset();
        car->input.SetDevice(1);
        car->input.entity = c.entity;
        _GameCarBase.racetype = c.racetype;
        rs->laps = c.laps;
        rs->countdown = 10;
        Place(-30.0f);
        // Set after Place, which resets the body. The direction is sideways to the road, as only
        // the amount of speed matters here.
        car->body->velocity = {0.0f, -c.speed, 0.0f};
        for (int i = 0; i < 3; i++) {
            rs->Step(car);
        }
        EXPECT_EQ(rs->countdown, c.countdown) << c.why;
        EXPECT_EQ(car->input.controltype, c.controltype) << c.why;
        EXPECT_EQ(car->elimination, c.elimination) << c.why;
    }
    // The count is not cleared between the rows, so it also shows that just one of the five
    // eliminated the car.
    EXPECT_EQ(_GameCarBase.eliminatedcount, 1u);
}

// No checkpoint gates are made, and each crossing after the first completes a lap. The laps take
// 604, 404 and 204 ms, since the crossing step adds 4 ms to the time spent off the line. Against
// the bests of 300 and 250 only the third beats either, and it beats both.
TEST_F(RaceStateTest, TheLastLapRecordsAndTheEndOfTheRace)
{
    Gate("Start", TRIGGER_START_LINE, 0, 30000, 0.0f);
    BuildGrid();
    _GameCarBase.gamemode = 4;
    _GameCarBase.racetype = 1;
    _GameCarBase.lapcount = 3;
    _GameCarBase.recording = 1;
    _GameCarBase.level = 7;
    _GameCarBase.playerclass = 2;
    _GameCarBase.playerbestlap = 300;
    _GameCarBase.levelbestlap = 250;
    // The record entry keeps the address of the config, not a copy, and static storage keeps that
    // address good after the test.
    static const T_PLAYER_CONFIG config = {{0, 0, 0, 0}, 0, 0, 0};
    car->SetConfig(&config);
    // The automatic flags are cleared and the inputs given values, so that the end of the race has
    // something visible to change.
    car->gearbox.flags = 0;
    car->jetthrottle = 200;
    car->input.buttons = 0x5;
    car->input.handbrake = 255;
    car->hud.Reset();

    At(0.0f);                                      // lap 1 begins
    At(-10.0f, 150);                               // 600 ms
    At(0.0f);
    EXPECT_EQ(rs->laps, 2u);
    EXPECT_EQ(car->hud.messagetimer, 0) << "no record beaten, more laps to come";
    EXPECT_EQ(_GameCarBase.recordsadded, 1u) << "every best lap of a local human is a record";
    EXPECT_EQ(_GameCarBase.entry.laptime, 604u);
    EXPECT_EQ(_GameCarBase.entry.laps, 1u);
    EXPECT_EQ(_GameCarBase.entry.level, 7u);
    EXPECT_EQ(_GameCarBase.entry.playerclass, 2u);
    EXPECT_EQ(_GameCarBase.entry.player, &config);

    At(-10.0f, 100);                               // 400 ms: a better lap
    At(0.0f);
    EXPECT_EQ(car->hud.message, HUD_MESSAGE_LAST_LAP) << "the next lap is the last";
    // 3000 / 16 is 187.5, and the half frame is dropped.
    EXPECT_EQ(car->hud.messagetimer, 187) << "3 s of 16 ms frames";
    EXPECT_EQ(_GameCarBase.recordsadded, 2u);
    EXPECT_EQ(car->jetthrottle, 200u) << "the race goes on";

    At(-10.0f, 50);                                // 200 ms: both bests beaten; the last lap
    At(0.0f);
    EXPECT_EQ(rs->laps, 4u);
    EXPECT_EQ(rs->laptime, 204u);
    EXPECT_EQ(car->hud.message, HUD_MESSAGE_PERSONAL_RECORD) << "the level record is the lower number";
    ASSERT_EQ(gLaps.size(), 3u);
    EXPECT_EQ(gLaps[2].laps, 3u);
    EXPECT_EQ(gLaps[2].bestlap, 204u);
    // The end of the race stops the driver's input.
    EXPECT_EQ(car->gearbox.flags & (GEARBOX_AUTOMATIC | GEARBOX_AUTOCLUTCH), GEARBOX_AUTOMATIC | GEARBOX_AUTOCLUTCH);
    EXPECT_EQ(car->jetthrottle, 0u);
    EXPECT_EQ(car->input.buttons, 0u);
    EXPECT_EQ(car->input.handbrake, 0u);

    // 804 ms after the race has ended: the callback is still told of the lap, but the best time
    // and the number of records stay.
    At(-10.0f, 200);                               // a slower lap: no record
    At(0.0f);
    EXPECT_EQ(_GameCarBase.recordsadded, 3u);
    EXPECT_EQ(rs->laptime, 204u);
    EXPECT_EQ(gLaps.size(), 4u);
    EXPECT_EQ(std::count(gCodes.begin(), gCodes.end(), CAR_LAP_COMPLETED), 4);
}

// The state is saved with one lap in the table, standing on the line. Another lap and three steps
// beyond the line then change the laps, the clocks, the latch and the table, so a value LoadState
// failed to restore would show.
TEST_F(RaceStateTest, StateBytesAndRepair)
{
    Gate("Start", TRIGGER_START_LINE, 0, 9000, 0.0f);
    BuildGrid();
    At(0.0f);
    At(-10.0f, 10);
    At(0.0f);
    uint8_t saved[RACESTATE_STATE_SIZE];
    rs->SaveState(saved);
    const uint32_t race = rs->racetime;
    At(-10.0f, 10);
    At(0.0f);
    At(-10.0f, 3);
    ASSERT_EQ(rs->laptable.used, 2u);
    rs->LoadState(saved);
    EXPECT_EQ(rs->laps, 2u);
    EXPECT_EQ(rs->racetime, race);
    EXPECT_EQ(rs->countdown, 9000 - 4);
    EXPECT_EQ(rs->triggers.latched, 1u << TRIGGER_START_LINE) << "still on the line";
    EXPECT_EQ(rs->laptable.used, 1u) << "the lap driven after the state is forgotten";
    uint8_t again[RACESTATE_STATE_SIZE];
    // Saving once more and comparing the bytes covers the saved fields that have no expectation of
    // their own.
    rs->SaveState(again);
    EXPECT_EQ(std::memcmp(saved, again, sizeof(saved)), 0);

    for (float &d : car->mechanics.damage) {
        d = 0.5f;
    }
    car->Repair();
    for (const float d : car->mechanics.damage) {
        EXPECT_EQ(d, 0.0f);
    }
    // Unlike the load above, which goes back to one entry, a Reset returns the whole lap state to
    // its start: no laps, no best time, no countdown and an empty table.
    car->Reset();
    EXPECT_EQ(rs->laps, 0u);
    EXPECT_EQ(rs->laptime, RACE_NO_TIME);
    EXPECT_EQ(rs->countdown, -1);
    EXPECT_EQ(rs->laptable.used, 0u) << "the lap table is rewound";
}

}  // namespace
