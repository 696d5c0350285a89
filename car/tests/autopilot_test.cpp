// The computer driver: the test car laps the generated ring inside its widths at a steady
// lap time, four cars repeat bit for bit and a state saved mid-lap goes on the same in a
// second world; on synthetic tracks the backing out, the snap of a car facing backwards,
// the proximity zones, the branch over an alternate track and back, the countdown's
// revving, the speed tuning's put-back and the refusal of a saved state naming nothing; the
// optimisation run on the ring with its end rules and its progress window, the reference
// times written into a level script, the yaw gain's grip and the jet's gear and heat rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include "car/tests/drive_fixture.h"
#include "car/tests/ring_fixture.h"
#include "content/testcar/testcar.h"
#include "content/tests/vsf_reader.h"
#include "exec/byteorder.h"
#include "gadget/types.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/progress.h"
#include "intuition/window.h"
#include "object/gameservices.h"
#include "platform/clock.h"
#include "track/tests/track_fixture.h"
#include "vision/sceneload3ds.h"
#include "vision/surface.h"
#include "vision/tests/octree_fixture.h"

namespace {

using namespace cartest;

using ringtest::Generated;


class AutoPilotTest : public DriveTest {
protected:
    T_TABLE tracks = {};

    void SetUp() override
    {
        DriveTest::SetUp();
        InitTable(&tracks, sizeof(T_TRACK));
        _GameCarBase.tracks = &tracks;
        exectest::CatchLog();
    }
    void TearDown() override
    {
        _GameCarBase.tracks = nullptr;
        FreeWorldTracks(&tracks);
        SetPrintfPipe(nullptr);
        DriveTest::TearDown();
    }
    // A track of the points into the world's table; widths 10 m each side.
    T_TRACK *AddTrack(const std::vector<fvector> &points, const char *name, bool closed)
    {
        T_TRACK t;
        tracktest::MakeTrack(&t, points, name);
        if (closed) {
            t.config.flags |= TRACKF_CLOSED;
        } else {
            t.config.flags &= uint16_t(~TRACKF_CLOSED);
        }
        if (tracks.used + 1 >= tracks.capacity) {
            ResizeTable(&tracks, tracks.capacity == 0 ? 4 : 2);
        }
        t.index = tracks.used;
        AddTableEntry(&tracks, &t);
        return GetTrack(&tracks, tracks.used - 1);
    }
    // A computer car of the drive script standing at a point of the first track.
    cCar *ComputerCar(uint32_t at = 0)
    {
        cCar *c = DriveCar({}, GEAR_FIRST);
        c->input.controltype = CONTROL_COMPUTER;
        c->driver.Reset(c);
        c->driver.snaprequest = 0;
        c->PlaceInWorld(at, 0.0f, 0.0f);
        return c;
    }
    // The car at a point with its rear axis along rear (horizontal, unit), upright.
    static void Facing(cCar *c, fvector rear, fvector at)
    {
        FMATRIX m;
        FMatMakeIdentity(&m);
        SetFMatRow(&m, 0, {rear.y, -rear.x, 0.0f});
        SetFMatRow(&m, 1, rear);
        SetFMatRow(&m, 2, {0.0f, 0.0f, 1.0f});
        SetFMatRow(&m, 3, at);
        c->body->ResetToMatrix(&m);
    }
    static bool Logged(const char *text)
    {
        for (const std::string &line : exectest::gLog) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// The race rules' lap count as the start line gives it, for worlds without one: each pass
// of the car over its track's point 0 counts, the first one starts the first lap. After
// `laps` whole laps the car is out of the race (finished).
class cLapCounter : public cObject {
public:
    cCar *car;
    uint32_t laps;
    uint32_t steps = 0;              // sub-steps seen
    uint32_t damaging = 0;           // sub-steps with the damage switch on
    int64_t clockstep = 0;           // ns the hand-driven clock moves each sub-step
    uint32_t stopsteps = 0;          // out of the race after so many sub-steps; 0 never
    std::vector<uint32_t> times;     // ms of each whole lap
    std::function<void(cCar *)> watch;   // run every sub-step

    cLapCounter(cCar *c, uint32_t whole) : cObject("Laps", nullptr, nullptr, nullptr, nullptr), car(c), laps(whole) {}
    void Control() override
    {
        steps++;
        damaging += (car->GameFlags() & GAME_DAMAGE) != 0 ? 1 : 0;
        if (clockstep != 0) {
            platform::AdvanceManualClock(clockstep);
        }
        clock += 4;                  // ms of a sub-step
        const uint32_t count = GetTrackPointCount(car->driver.track);
        const uint32_t now = car->driver.pointindex;
        if (last != AUTOPILOT_NONE && last >= count * 3 / 4 && now < count / 4) {
            if (car->racestate.laps == 0) {
                car->racestate.laps = 1;
            } else {
                times.push_back(clock);
                car->racestate.laptime = std::min(car->racestate.laptime, clock);
                car->racestate.laps++;
            }
            clock = 0;
            if (times.size() >= laps) {
                car->flags |= CAR_FINISHED;
            }
        }
        last = now;
        if (stopsteps != 0 && steps >= stopsteps) {
            car->flags |= CAR_FINISHED;
        }
        if (watch) {
            watch(car);
        }
    }

private:
    uint32_t clock = 0;              // ms of the lap
    uint32_t last = AUTOPILOT_NONE;
};

// ---- the generated ring ----

class RingTest : public AutoPilotTest {
protected:
    fvector startrows[4] = {};
    std::vector<float> grid;         // m behind "Start01" of each car made

    void SetUp() override
    {
        AutoPilotTest::SetUp();
        if (!fs::exists(Generated("TestRing/TestRing_IA.vsf"))) {
            GTEST_SKIP() << "the build has not generated the test ring";
        }
        ringtest::AddRingMeshes(scene, startrows);
        BuildOctree();
        AddWorldObject();
        ASSERT_TRUE(ringtest::BuildRingTracks(root, &tracks));
        ASSERT_EQ(GetTrackCount(&tracks), 1u);
    }
    // The generated test car, computer-driven, on the grid spot "Start01" (back by the
    // offset along the track, m) with an automatic gearbox.
    cCar *RingCar(float back = 0.0f)
    {
        static const T_PLAYER_CONFIG config = {{0, 0, 0, 0}, 1, 1, 0};
        cCar *c = ringtest::NewRingCar(root, vehicules, &nulldevice, CONTROL_COMPUTER, &config);
        grid.push_back(back);
        return c;
    }
    // Every car reset on its grid spot.
    void Start(const std::vector<cCar *> &cars)
    {
        world->ResetObjects();
        for (size_t i = 0; i < cars.size(); i++) {
            StartOnGrid(cars[i], startrows, grid[i]);
        }
    }
};

TEST_F(RingTest, TheComputerLapsThreeTimesInsideTheWidths)
{
    car = RingCar();
    Start({car});
    std::vector<uint32_t> crossings;   // frame of each pass over point 0
    int32_t laps = car->driver.laps;
    float worst = -1e9f;
    for (uint32_t frame = 0; frame < 60 * 60 * 6 && crossings.size() < 4; frame++) {
        world->Step();
        const cCarAutoPilot &d = car->driver;
        ASSERT_NE(d.point, nullptr);
        const float out = std::max(-d.point->leftwidth - d.lateral, d.lateral - d.point->rightwidth);
        worst = std::max(worst, out);
        ASSERT_LE(out, 0.0f) << "frame " << frame << " point " << d.pointindex << ": inside the widths";
        if (d.laps != laps) {
            ASSERT_EQ(d.laps, laps + 1) << "forwards only";
            crossings.push_back(frame);
            laps = d.laps;
        }
    }
    ASSERT_EQ(crossings.size(), 4u) << "three whole laps in six minutes";
    const float lap2 = float(crossings[2] - crossings[1]) / 60.0f, lap3 = float(crossings[3] - crossings[2]) / 60.0f;
    EXPECT_NEAR(lap3, lap2, 0.01f * lap2) << "laps 2 and 3 within 1 %";
    EXPECT_GT(lap2, 25.0f) << "a lap of the ring's 900 m and more at up to 160 km/h";
    EXPECT_LT(lap2, 90.0f);
    std::printf("laps %.2f s and %.2f s, closest to an edge %.2f m\n", double(lap2), double(lap3), double(-worst));
}

// Four cars for 60 s twice from one start give the same bytes. A driver's state saved
// mid-lap loads into another car as the same driver.
TEST_F(RingTest, FourCarsRepeatAndASavedDriverGoesOn)
{
    std::vector<cCar *> cars;
    for (int i = 0; i < 4; i++) {
        cars.push_back(RingCar(8.0f * float(i)));
        cars.back()->SetAutoPilotParam(uint32_t(4 * i));
    }
    const auto run = [&](uint32_t frames) {
        for (uint32_t f = 0; f < frames; f++) {
            world->Step();
        }
        std::vector<uint8_t> bytes(world->GetWorldStateSize());
        world->SaveWorldState(bytes.data());
        return bytes;
    };
    Start(cars);
    const std::vector<uint8_t> first = run(60 * 60);
    Start(cars);
    EXPECT_EQ(run(60 * 60), first) << "the second run";
    for (cCar *c : cars) {
        EXPECT_GT(c->driver.distance + float(c->driver.laps) * GetTrack(&tracks, 0)->length, 300.0f)
            << "every car drove on";
    }

    std::vector<uint8_t> saved(AUTOPILOT_STATE_SIZE), again(AUTOPILOT_STATE_SIZE);
    cars[1]->driver.SaveState(saved.data());
    const T_TRACK_INFO *point = cars[1]->driver.point;
    const T_TURN *turn = cars[1]->driver.turn;
    cCar *second = RingCar();
    world->ResetObjects();
    ASSERT_TRUE(second->driver.LoadState(saved.data(), second));
    second->driver.SaveState(again.data());
    EXPECT_EQ(again, saved) << "the same driver";
    EXPECT_EQ(second->driver.point, point);
    EXPECT_EQ(second->driver.turn, turn);
}

// ---- synthetic tracks ----

TEST_F(AutoPilotTest, ResetAndTheSavedStateAsIndices)
{
    T_TRACK *t = AddTrack(tracktest::Line(20, 10.0f), "Line", false);
    AddTrack(tracktest::Line(5, 10.0f), "Other", false);
    car = ComputerCar(3);
    cCarAutoPilot &d = car->driver;
    EXPECT_EQ(d.track, t) << "the world's first track";
    EXPECT_EQ(d.aimmode, 1u);
    EXPECT_FLOAT_EQ(d.targetspeed, 138.88889f);
    EXPECT_EQ(Game_GetDebugLong(3), 200) << "Rot";
    // The dynamics reads the same table the driver's set-up wrote.
    EXPECT_FLOAT_EQ(Game_GetDebugFloatA(3), 200.0f);
    EXPECT_STREQ(_GameDynamicsBase.tuning[3].name, "Rot");
    EXPECT_FLOAT_EQ(_GameDynamicsBase.tuning[3].maximum, 1000.0f);
    EXPECT_FLOAT_EQ(Game_GetDebugFloatA(4), 1.0f) << "Geom";
    EXPECT_EQ(Game_GetDebugLong(GAME_TUNING_SLOTS), 0);
    Game_ClearTuningSlots();
    EXPECT_EQ(_GameDynamicsBase.tuning[3].name, nullptr);
    EXPECT_FLOAT_EQ(Game_GetDebugFloatA(3), 0.0f);
    EXPECT_EQ(d.point, GetTrackPoint(t, 3));
    d.Step(car);
    d.branchpoint = GetTrackPoint(GetTrack(&tracks, 1), 2);
    std::vector<uint8_t> saved(AUTOPILOT_STATE_SIZE), again(AUTOPILOT_STATE_SIZE);
    d.SaveState(saved.data());
    cCarAutoPilot copy;
    ASSERT_TRUE(copy.LoadState(saved.data(), car));
    EXPECT_EQ(copy.point, d.point);
    EXPECT_EQ(copy.branchpoint, GetTrackPoint(GetTrack(&tracks, 1), 2)) << "on its own track";
    copy.SaveState(again.data());
    EXPECT_EQ(again, saved);

    // Indices that name nothing of this world: refused, logged, the driver reset.
    struct Case {
        uint32_t at;                 // byte offset of the index
        uint32_t value;
        const char *why;
    };
    const uint32_t pointat = 4 * (3 + AUTOPILOT_ROUTES + 2) + 4 + 4 * (3 * AUTOPILOT_OBSTACLES + AUTOPILOT_SLOTS) + 4;
    const Case cases[] = {
        {0, 7, "a track past the table"},
        {pointat, 20, "a point past the track's last"},
        {pointat + 4, 9, "the branch point's track"},
        {4 * 3 + 4 * AUTOPILOT_ROUTES, AUTOPILOT_ROUTES + 1, "a route depth beyond the stack"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bad = saved;
        PutLe32(bad.data() + c.at, c.value);
        exectest::gLog.clear();
        cCarAutoPilot loaded;
        loaded.laps = 5;
        EXPECT_FALSE(loaded.LoadState(bad.data(), car)) << c.why;
        EXPECT_TRUE(Logged("names no track")) << c.why;
        EXPECT_EQ(loaded.laps, 0) << c.why << ": reset";
        EXPECT_EQ(loaded.track, t) << c.why << ": on the first track again";
    }
}

TEST_F(AutoPilotTest, SlowForThreeSecondsBacksOutThenDrivesOn)
{
    AddTrack(tracktest::Line(40, 10.0f), "Line", false);
    car = ComputerCar(2);
    car->flags |= OBJECT_NO_DYNAMICS;   // held in place: the speed stays 0
    cCarAutoPilot &d = car->driver;
    const uint32_t second = 250;        // sub-steps of 4 ms
    uint32_t started = 0, ended = 0;
    for (uint32_t i = 1; i <= 8 * second && ended == 0; i++) {
        d.Step(car);
        d.Drive(car);
        if (started == 0 && d.reversemode != 0) {
            started = i;
            continue;
        }
        if (started != 0 && d.reversemode != 0) {
            EXPECT_EQ(car->gearbox.gear, GEAR_REVERSE);
            EXPECT_GT(d.accelerator, 200.0f) << "full accelerator";
        }
        if (started != 0 && i < started + second / 2) {
            EXPECT_NEAR(d.steering, 0.0f, 1e-3f) << "straight for half a second";
        }
        if (started != 0 && d.reversemode == 0) {
            ended = i;
        }
    }
    EXPECT_EQ(started, 3 * second + 1) << "beyond 3 s slow";
    EXPECT_EQ(ended, started + 3 * second + 1) << "three seconds of standing end it";
    d.Drive(car);
    EXPECT_EQ(car->gearbox.gear, GEAR_FIRST) << "forwards again";
}

TEST_F(AutoPilotTest, FacingBackwardsSnapsToTheNearestPointAfterTwoSeconds)
{
    T_TRACK *line = AddTrack(tracktest::Line(40, 10.0f), "Line", false);
    T_TRACK *other = AddTrack(tracktest::Line(10, 10.0f), "Other", false);
    for (uint32_t i = 0; i < GetTrackPointCount(other); i++) {
        GetTrackPoint(other, i)->position.y = 30.0f;   // a parallel track 30 m aside
    }
    car = ComputerCar(5);
    cCarAutoPilot &d = car->driver;
    Facing(car, {1.0f, 0.0f, 0.0f}, {50.0f, 28.0f, 0.5f});   // the rear axis along the track
    uint32_t snapped = 0;
    for (uint32_t i = 1; i <= 1000 && snapped == 0; i++) {
        d.Step(car);
        snapped = d.track == other ? i : 0;
    }
    EXPECT_EQ(d.track, other) << "the nearest point lies on the other track";
    EXPECT_EQ(d.pointindex, 5u);
    EXPECT_GT(snapped, 500u + 250u) << "backwards above 1000 ms, then two seconds of such steps";
    EXPECT_LT(snapped, 500u + 260u);
    EXPECT_EQ(d.reftrack, other);
    (void)line;
}

TEST_F(AutoPilotTest, ProximityZonesAndTheSideBias)
{
    AddTrack(tracktest::Line(40, 10.0f), "Line", false);
    car = ComputerCar(5);
    cCar *other = DriveCar();
    other->input.controltype = CONTROL_NONE;
    struct Case {
        fvector at;                  // of the other car, world
        uint8_t zone;
        uint8_t level;               // 0: no zone at all
        int bias;                    // sign of the steering's shift: -1 left, 1 right
        const char *why;
    };
    // The car drives along +x: its right is -y.
    const Case cases[] = {
        {{90.0f, 0.0f, 0.5f}, ZONE_AHEAD, 0, 0, "40 m ahead: nothing"},
        {{50.0f, 35.0f, 0.5f}, ZONE_LEFT, 0, 0, "35 m aside: nothing"},
        {{50.0f, -3.0f, 0.5f}, ZONE_RIGHT, 2, -1, "close on the right: steer left"},
        {{50.0f, 3.0f, 0.5f}, ZONE_LEFT, 2, 1, "close on the left: steer right"},
        {{50.0f, -10.0f, 0.5f}, ZONE_RIGHT, 1, 0, "10 m on the right: noticed"},
        {{70.0f, 0.0f, 0.5f}, ZONE_AHEAD, 1, 0, "20 m ahead"},
        {{30.0f, 0.0f, 0.5f}, ZONE_BEHIND, 1, 0, "20 m behind"},
    };
    for (const Case &c : cases) {
        Facing(car, {-1.0f, 0.0f, 0.0f}, {50.0f, 0.0f, 0.5f});
        car->body->velocity = {10.0f, 0.0f, 0.0f};
        car->body->localvelocity = {0.0f, -10.0f, 0.0f};
        Place(other, c.at);
        cCarAutoPilot &d = car->driver;
        d.steering = 0.0f;
        d.Step(car);
        d.Drive(car);
        const float straight = d.steering;
        uint8_t sum = 0;
        for (uint8_t z : d.proximity) {
            sum = uint8_t(sum + z);
        }
        EXPECT_EQ(sum, c.level) << c.why << ": one zone at most";
        if (c.level != 0) {
            EXPECT_EQ(d.proximity[c.zone], c.level) << c.why;
        }
        if (c.bias != 0) {
            EXPECT_GT(straight * float(c.bias), 4.0f) << c.why;
        } else {
            EXPECT_LT(std::fabs(straight), 4.0f) << c.why << ": no bias";
        }
    }
}

TEST_F(AutoPilotTest, AboutHalfTheCarsTakeTheBranchAndComeBack)
{
    // A closed loop and an alternate track from its point 4 rejoining at its point 12.
    T_TRACK *main = AddTrack(tracktest::Circle(40, 100.0f), "Main", true);
    std::vector<fvector> alt;
    const fvector from = GetTrackPoint(main, 4)->position, to = GetTrackPoint(main, 12)->position;
    for (int i = 0; i <= 10; i++) {
        const float k = float(i) / 10.0f;
        alt.push_back({from.x + (to.x - from.x) * k * 0.9f, from.y + (to.y - from.y) * k * 0.9f, 0.0f});
    }
    alt.back() = to;
    alt.back().x -= 1.0f;
    T_TRACK *branch = AddTrack(alt, "Branch", false);
    LinkAlternateTracks(&tracks, false);
    ASSERT_EQ(GetTrackPoint(main, 4)->alternatetrack, branch);
    ASSERT_EQ(GetTrackPoint(branch, 10)->alternatetrack, main);
    car = ComputerCar(4);
    uint32_t taken = 0;
    for (uint32_t seed = 0; seed < 200; seed++) {
        world->seed = seed + 1;
        world->ResetObjects();
        cCarAutoPilot &d = car->driver;
        d.snaprequest = 0;
        d.SetTrack(main);
        d.Continue(main, GetTrackPoint(main, 4));
        d.Drive(car);
        if (d.track == branch) {
            taken++;
            EXPECT_EQ(d.routedepth, 1u);
            EXPECT_EQ(d.pointindex, 0u);
            d.Continue(branch, GetTrackPoint(branch, 9));
            d.Drive(car);
            EXPECT_EQ(d.track, main) << "back at the alternate's last point";
            EXPECT_EQ(d.pointindex, 12u);
            EXPECT_EQ(d.routedepth, 0u);
        } else {
            EXPECT_EQ(d.branchpoint, GetTrackPoint(main, 4)) << "considered once";
        }
    }
    EXPECT_GE(taken, 80u);
    EXPECT_LE(taken, 120u);
}

TEST_F(AutoPilotTest, TheCountdownRevsInPulsesThenFull)
{
    AddTrack(tracktest::Line(40, 10.0f), "Line", false);
    car = ComputerCar(2);
    car->flags |= OBJECT_NO_DYNAMICS;
    world->settings.gameflags |= GAME_COUNTDOWN;
    cCarAutoPilot &d = car->driver;
    uint32_t low = 0, high = 0;
    for (uint32_t i = 1; i <= 300; i++) {
        const float s = std::sin(d.revphase);
        d.Drive(car);
        if (i <= 240) {
            EXPECT_EQ(car->input.accelerator, uint8_t(std::floor(s * s * 255.0f))) << "tick " << i;
            low += car->input.accelerator < 64 ? 1 : 0;
            high += car->input.accelerator > 192 ? 1 : 0;
        } else {
            EXPECT_EQ(car->input.accelerator, 255) << "full after 240 ticks";
        }
        EXPECT_EQ(car->input.steering, 0);
        EXPECT_EQ(car->input.brake, 0);
    }
    EXPECT_GT(low, 10u) << "pulses";
    EXPECT_GT(high, 10u);
}

TEST_F(AutoPilotTest, TheTuningPutsTheCarBackTwoTurnsBefore)
{
    T_TRACK *t = AddTrack(tracktest::Line(40, 5.0f), "Line", false);
    for (uint32_t k = 0; k < 4; k++) {
        tracktest::AddTurn(t, 8 * k + 2, 8 * k + 6, "Turn");
    }
    AssignTurnPoints(t);
    CalcTrackSpeeds(t);
    car = ComputerCar(0);
    GetTrackPoint(t, 10)->recordedlateral = 2.0f;
    GetTrackPoint(t, 10)->recordedspeed = 50.0f;
    cCarAutoPilot &d = car->driver;
    StartSpeedTuning(&d.tuning, car);
    EXPECT_EQ(car->input.controltype, CONTROL_COMPUTER);
    EXPECT_EQ(d.tuning.bestlaptime, 4294967295u);
    car->PlaceInWorld(28, 0.0f, 0.0f);
    d.Step(car);
    ASSERT_EQ(d.turn->index, 3u);
    const float madness = d.turn->config.madness;
    d.lateral = 12.0f;                 // off the road on the right
    EXPECT_EQ(SpeedTuningStep(&d.tuning, car), uint32_t(TUNING_PUT_BACK));
    EXPECT_FLOAT_EQ(GetTrackTurn(t, 3)->config.madness, madness * 0.8f) << "20 % less";
    EXPECT_TRUE(GetTrackTurn(t, 3)->config.flags & TRACKF_REPLACED);
    EXPECT_EQ(d.pointindex, 10u) << "the first point of the turn two before";
    EXPECT_NEAR(car->body->position.y, -2.0f, 1e-3f) << "at its recorded lateral (right is -y here)";
    EXPECT_NEAR(car->ForwardSpeed() * 3.6f, 50.0f, 1e-2f) << "and its recorded speed";
    EXPECT_EQ(car->racestate.penalty, 100000u);
}

// ---- the unattended runs ----

// The ring with its test car and a lap counter, and the windowing module with a window
// manager when a test wants the progress window.
class TuningRunTest : public RingTest {
protected:
    cLapCounter *counter = nullptr;
    bool windows = false;
    bool anchored = false;

    void SetUp() override
    {
        RingTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        car = RingCar();
        Start({car});
        car->racestate.laps = 0;     // the counter's first pass over the line starts the first lap
        counter = new cLapCounter(car, 1000);
        world->AddObject(counter);
    }
    void TearDown() override
    {
        if (windows) {
            RemoveIntuition();
            for (T_INTUITION_SCREEN &screen : _IntBase.screens) {
                if (screen.displayhandlers.head != nullptr) {
                    SubList(&screen.displayhandlers, 0);
                }
            }
            if (_IntBase.controllist.head != nullptr) {
                SubList(&_IntBase.controllist, 0);
            }
            std::memset(&_IntBase, 0, sizeof(_IntBase));
        }
        if (anchored) {
            std::memset(&_ExecBase.anchor, 0, sizeof(_ExecBase.anchor));
        }
        platform::SetManualClock(false);
        RingTest::TearDown();
    }
    // One screen as the program starts it, its fonts from the generated installation.
    void StartWindows()
    {
        const fs::path generated = fs::path(std::getenv("ZVX_TEST_ROOT")) / "System" / "Resources" / "Fonts";
        fs::copy(generated, root / "System" / "Resources" / "Fonts",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The fixture starts no exec: the anchor of every list is made here.
        if (_ExecBase.anchor.head == nullptr) {
            InitList(&_ExecBase.anchor, "Anchor", nullptr, 0);
            anchored = true;
        }
        T_INTUITION_INIT init{};
        init.screens[0].windowed = 1;
        init.menufont = init.titlefont = init.gadgetfont = init.hoverfont = "MS Sans Serif8";
        init.screencount = 1;
        ASSERT_TRUE(InitIntuition(&init));
        windows = true;
        InitGadgetSystem();
        ASSERT_NE(NewKeyboardHandler(_IntBase.displaylist), nullptr);
        ASSERT_NE(NewWindowManager(_IntBase.displaylist), nullptr);
    }
    std::vector<float> Madness()
    {
        std::vector<float> m;
        T_TRACK *t = GetTrack(&tracks, 0);
        for (uint32_t i = 0; i < GetTrackTurnCount(t); i++) {
            m.push_back(GetTrackTurn(t, i)->config.madness);
        }
        return m;
    }
};

// The run corrects the turns lap after lap, keeps the set of its best lap and ends when the
// car is out of the race; the car then laps the tuned ring inside the widths.
TEST_F(TuningRunTest, OptimizingKeepsTheBestTurnsUntilTheRaceIsOver)
{
    const std::vector<float> before = Madness();
    T_SIM_SETTINGS s = world->settings;
    s.gameflags |= GAME_DAMAGE;
    world->SetSettings(s);
    counter->laps = 8;
    counter->stopsteps = 4 * 60 * 60 * 8;   // 8 minutes at most
    struct Seen {
        std::vector<float> bestset;  // the turns when the best lap so far was done
        uint32_t best = 0xffffffffu;
    };
    static Seen seen;
    seen = Seen{};
    counter->watch = [this](cCar *c) {
        const T_SPEED_TUNING &k = c->driver.tuning;
        if (k.bestlaptime < seen.best) {
            seen.best = k.bestlaptime;
            seen.bestset = Madness();
        }
    };
    cCarAutoPilot &d = car->driver;
    OptimizeTrackSpeeds(&d.tuning, car);

    EXPECT_EQ(counter->times.size(), 8u) << "the run ended when the car was out of the race";
    EXPECT_EQ(d.tuning.active, 0u);
    EXPECT_EQ(counter->damaging, 0u) << "no damage during the run";
    EXPECT_NE(world->settings.gameflags & GAME_DAMAGE, 0u) << "the switch given back";
    EXPECT_GT(d.tuning.lapsdone, 5u);
    const std::vector<float> after = Madness();
    EXPECT_NE(after, before) << "the turns were tuned";
    ASSERT_FALSE(seen.bestset.empty());
    EXPECT_EQ(after, seen.bestset) << "the turns of the best lap";
    EXPECT_LE(d.tuning.bestlaptime, counter->times.front()) << "no worse than the first lap";

    // The tuned ring driven without the tuning: two laps inside the widths.
    counter->watch = nullptr;
    counter->stopsteps = 0;
    counter->times.clear();
    car->flags &= uint8_t(~CAR_FINISHED);
    Start({car});
    car->racestate.laps = 0;
    for (uint32_t frame = 0; frame < 60 * 60 * 3 && counter->times.size() < 2; frame++) {
        world->Step();
        ASSERT_LE(std::max(-d.point->leftwidth - d.lateral, d.lateral - d.point->rightwidth), 0.0f)
            << "frame " << frame << " point " << d.pointindex;
    }
    EXPECT_EQ(counter->times.size(), 2u);
}

// The run ends after its time, past the 71 minutes where the stopwatch wraps, and on a
// cancel from its progress window, which opens, follows the car and closes.
TEST_F(TuningRunTest, TheRunEndsAfterItsTimeOrOnACancelFromItsWindow)
{
    platform::SetManualClock(true, 0);
    counter->clockstep = 1000000000;   // a second of the clock every sub-step
    counter->stopsteps = 8000;         // out of the race, should the time never end it
    OptimizeTrackSpeeds(&car->driver.tuning, car);
    EXPECT_GE(counter->steps, 6000u) << "100 minutes";
    EXPECT_LT(counter->steps, 6010u);
    EXPECT_FALSE(car->IsFinished());

    StartWindows();
    if (HasFatalFailure()) {
        return;
    }
    counter->clockstep = 0;
    counter->stopsteps = 0;
    counter->steps = 0;
    static std::vector<uint32_t> shown;
    static std::string text;
    shown.clear();
    text.clear();
    counter->watch = [](cCar *) {
        T_PROGRESS *p = GetProgress(IFindWindow("Optimizing speeds"));
        if (p == nullptr) {
            return;
        }
        EXPECT_EQ(p->max[0], uint32_t(GetTrack(_GameCarBase.tracks, 0)->length));
        shown.push_back(p->value[0]);
        text = p->text != nullptr ? p->text : "";
        if (shown.size() == 4000) {
            PostKeyMessage(KEYCODE_ESCAPE, QUAL_KEYBOARD | QUAL_PRESSED);
        }
    };
    OptimizeTrackSpeeds(&car->driver.tuning, car);
    ASSERT_GE(shown.size(), 4000u) << "the window was open during the run";
    EXPECT_LT(shown.size(), 4000u + 400u) << "the cancel ended it at one of the next points";
    EXPECT_EQ(IFindWindow("Optimizing speeds"), nullptr) << "closed";
    EXPECT_LT(shown.front(), shown[3999]) << "the bar followed the car";
    EXPECT_EQ(text, "First lap") << "no lap within 4000 sub-steps";
    EXPECT_EQ(car->driver.tuning.active, 0u);
}

// Reference times: a car out of the race restarts it and gives its skill the time that
// counts as none; every other skill gets a lap after six laps of warm-up at difficulties
// 100, 75 and 50, written as "Ref_Times" beside the script's other sections.
TEST_F(TuningRunTest, ReferenceTimesGoToTheLevelScript)
{
    const fs::path levels = root / "ZVX" / "Resources" / "Scripts" / "Levels";
    fs::create_directories(levels);
    const std::string other = "[Level]\r\nNAME=Ring\r\n";
    Write(levels / "TestRing.ini", other);
    _GameReference = {};
    _GameReference.level = "TestRing";
    car->SetAutoPilotParam(9);
    const std::vector<float> madness = Madness();

    // Game mode 4 measures nothing.
    CalcReferenceTimes(&car->driver.tuning, car);
    EXPECT_EQ(counter->steps, 0u);

    _GameCarBase.gamemode = 0;
    _GameDynamicsBase.difficulty = 40;
    static std::vector<uint16_t> difficulties;
    static uint32_t eliminated;
    difficulties.clear();
    eliminated = 0;
    counter->watch = [](cCar *c) {
        const uint16_t now = c->world->settings.difficulty;
        if (difficulties.empty() || difficulties.back() != now) {
            difficulties.push_back(now);
        }
        // Out of the race once, on the second lap at difficulty 50.
        if (now == 50 && eliminated == 0 && c->racestate.laps == 2) {
            c->elimination = 489;
            eliminated = 1;
        }
    };
    CalcReferenceTimes(&car->driver.tuning, car);
    EXPECT_EQ(difficulties, (std::vector<uint16_t>{100, 75, 50}));
    EXPECT_EQ(_GameDynamicsBase.difficulty, 40) << "given back";
    EXPECT_EQ(world->settings.difficulty, 0) << "the world's as before";
    EXPECT_EQ(car->driver.skill, 9u);
    EXPECT_EQ(car->driver.tuning.active, 0u);
    EXPECT_EQ(Madness(), madness) << "the turns as they were";

    static std::vector<std::vector<uint32_t>> lines;
    static std::vector<std::string> keywords;
    lines.clear();
    keywords.clear();
    t_Script *script = Game_OpenLevelScript("TestRing");
    ASSERT_NE(script, nullptr);
    static const T_SCRIPT_COMMAND table[] = {{"REF_LAP", 0, 2}, {"REF_RACE", 1, 2}, {"TIME", 2, 3}, {nullptr, 0, 0}};
    ReadScript(script, "Ref_Times", table, [](uint32_t code, t_sList *params) {
        keywords.push_back(table[code].keyword);
        std::vector<uint32_t> v;
        for (t_sNode *p = params->head; p != nullptr && p->succ != nullptr;) {
            v.push_back(uint32_t(GetIntParam(&p)));
        }
        lines.push_back(v);
    }, 0);
    const std::string text(script->start, script->end);
    RemoveResource(&script->resource);
    EXPECT_NE(text.find(other), std::string::npos) << "the other section kept";

    uint32_t times = 0, refs = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::vector<uint32_t> &v = lines[i];
        if (keywords[i] == "TIME") {
            ASSERT_EQ(v.size(), 3u);
            ASSERT_LT(v[0], GAME_REF_DIFFICULTIES);
            ASSERT_LT(v[1], GAME_REF_SKILLS);
            EXPECT_EQ(v[1], times % GAME_REF_SKILLS) << "skills in turn";
            EXPECT_EQ(v[2], _GameReference.times[v[0]][v[1]]) << "the game's table";
            if (v[0] == 2 && v[1] == 0) {
                EXPECT_EQ(v[2], 2147483647u) << "out of the race";
            } else {
                EXPECT_GT(v[2], 20000u) << "a lap of the ring";
                EXPECT_LT(v[2], 90000u);
            }
            times++;
        } else {
            ASSERT_EQ(v.size(), 2u);
            EXPECT_EQ(v[1], keywords[i] == "REF_LAP" ? _GameReference.lap[v[0]] : _GameReference.race[v[0]]);
            refs++;
        }
    }
    EXPECT_EQ(times, GAME_REF_DIFFICULTIES * GAME_REF_SKILLS);
    EXPECT_EQ(refs, 2u * 2u) << "REF_LAP and REF_RACE where skill 0 drove: difficulties 100 and 75";
    EXPECT_GT(_GameReference.race[0], 6u * _GameReference.lap[0] - 1u) << "six laps, none below the best";
}

// A cancel from the window ends the measurement and leaves the level script as it was; a
// name that is not a bare file name opens no script.
TEST_F(TuningRunTest, ACancelledMeasurementLeavesTheScript)
{
    const fs::path levels = root / "ZVX" / "Resources" / "Scripts" / "Levels";
    fs::create_directories(levels);
    const std::string other = "[Level]\r\nNAME=Ring\r\n";
    Write(levels / "TestRing.ini", other);
    EXPECT_EQ(Game_OpenLevelScript("..\\TestRing"), nullptr);
    EXPECT_EQ(Game_OpenLevelScript("Missing"), nullptr);
    StartWindows();
    if (HasFatalFailure()) {
        return;
    }
    _GameReference = {};
    _GameReference.level = "TestRing";
    _GameCarBase.gamemode = 0;
    car->SetAutoPilotParam(9);
    static bool open;
    open = false;
    counter->watch = [](cCar *) { open = open || IFindWindow("Calculating Reference Times") != nullptr; };
    PostKeyMessage(KEYCODE_ESCAPE, QUAL_KEYBOARD | QUAL_PRESSED);
    CalcReferenceTimes(&car->driver.tuning, car);
    EXPECT_TRUE(open);
    EXPECT_LT(counter->steps, 100u) << "ended at once";
    EXPECT_EQ(IFindWindow("Calculating Reference Times"), nullptr);
    EXPECT_EQ(exectest::Read(levels / "TestRing.ini"), other);
    EXPECT_EQ(car->driver.skill, 9u);
}

// ---- the yaw gain and the jet ----

TEST_F(AutoPilotTest, TheYawGainFollowsTheGripUnderTheFirstTouchingWheel)
{
    AddTrack(tracktest::Line(40, 10.0f), "Line", false);
    car = ComputerCar(5);
    car->flags |= OBJECT_NO_DYNAMICS;
    const uint32_t own = car->geometry->surface;
    struct Case {
        float grip;                  // g_uC of the cell (car's surface, ground 0)
        bool touching;
        float gain;
        const char *why;
    };
    const Case cases[] = {
        {1.0f, true, 0.1f, "the default grip"},
        {2.0f, true, 0.05f, "twice the grip: half the gain"},
        {0.0f, true, 0.1f, "no grip: 0.1 rather than a division by 0"},
        {-1.0f, true, 0.1f, "a negative grip: 0.1"},
        {2.0f, false, 0.1f, "no wheel touching"},
    };
    float straight = 0.0f;
    for (int pass = 0; pass < 2; pass++) {
        for (const Case &c : cases) {
            GetSurfacePairPropsForEdit(own, 0)->g_uC = c.grip;
            for (T_WHEEL_GROUND &g : car->mechanics.grounds) {
                g = T_WHEEL_GROUND{};
            }
            car->mechanics.grounds[2].kind = c.touching ? CONTACT_TRIANGLE : 0;
            Facing(car, {-1.0f, 0.0f, 0.0f}, {50.0f, 0.0f, 0.5f});
            car->body->angularvelocity = {0.0f, 0.0f, pass == 0 ? 0.0f : 0.2f};
            cCarAutoPilot &d = car->driver;
            d.steering = 0.0f;
            d.lateraloffset = 0.0f;
            d.Step(car);
            d.Drive(car);
            ASSERT_TRUE(std::isfinite(d.steering)) << c.why;
            if (pass == 0) {
                straight = d.steering;
                continue;
            }
            // The output moves a fifth of the way to bias - 500 theta, theta less gain x yaw.
            EXPECT_NEAR(d.steering - straight, 0.2f * 500.0f * c.gain * 0.2f, 0.05f) << c.why;
        }
    }
    ResetSurfaceProps();
}

TEST_F(AutoPilotTest, TheJetFillsAWantedGearChangeUntilItRunsHot)
{
    AddTrack(tracktest::Line(40, 10.0f), "Line", false);
    car = ComputerCar(5);
    car->flags |= OBJECT_NO_DYNAMICS;
    world->settings.gameflags |= GAME_JET_ALLOWED;
    car->input.entity = 5;           // a computer player's car: the driver sets the jet itself
    struct Case {
        bool automatic;
        int32_t rpm;                 // of the engine, the maximum 9000
        float water;                 // K of the jet
        int32_t window;              // the jet's rev-limit window
        bool jet;
        const char *why;
    };
    const Case cases[] = {
        {true, 9000, 300.0f, 0, true, "at the top of the gear, the gearbox wants the next"},
        {false, 9000, 300.0f, 0, false, "a manual gearbox wants its own gear: no revs to spare"},
        {false, 8500, 300.0f, 0, true, "revs to spare"},
        {true, 9000, 376.0f, 0, true, "376 K: below 104 + 273 without a window"},
        {true, 9000, 376.0f, 1, false, "376 K with a window: above 100 + 273"},
        {true, 9000, 378.0f, 0, false, "378 K: hot"},
    };
    for (const Case &c : cases) {
        car->gearbox.SetFlags(c.automatic, true);
        car->gearbox.gear = 3;
        car->gearbox.shiftup = 5000;
        car->motor.maxrpm = 9000;
        car->motor.rpm = c.rpm;
        car->jet.water = c.water;
        car->jet.revwindow = c.window;
        cCarAutoPilot &d = car->driver;
        d.Step(car);
        d.Drive(car);
        EXPECT_EQ(car->jetthrottlevalue, c.jet ? 1.0f : 0.0f) << c.why;
        EXPECT_EQ(car->gearbox.RequestedGear(&car->motor, 255), c.automatic ? 4 : 3) << c.why;
        // In the online race a local player's car, whose controls are recorded: the same jet as its
        // record's boost button, with the computer's driving aids, the jet left to the buttons' step.
        car->input.entity = 1;
        _GameCarBase.exactrecords = 1;
        car->SetJetThrottle(0.5f);
        d.Drive(car);
        _GameCarBase.exactrecords = 0;
        EXPECT_EQ((car->input.buttons & CARBUTTON_BOOST) != 0, c.jet) << c.why;
        EXPECT_NE(car->input.buttons & CARBUTTON_AIDS, 0u) << c.why;
        EXPECT_TRUE(car->input.DrivingAids());
        EXPECT_EQ(car->jetthrottlevalue, 0.5f) << c.why;
        car->input.entity = 5;
    }
}

}  // namespace
