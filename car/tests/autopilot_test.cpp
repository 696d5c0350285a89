// The computer driver: the test car laps the generated ring inside its widths at a steady
// lap time, four cars repeat bit for bit and a state saved mid-lap goes on the same in a
// second world; on synthetic tracks the backing out, the snap of a car facing backwards,
// the proximity zones, the branch over an alternate track and back, the countdown's
// revving, the speed tuning's put-back and the refusal of a saved state naming nothing.
#include <gtest/gtest.h>

#include <cmath>
#include "car/tests/drive_fixture.h"
#include "content/testcar/testcar.h"
#include "content/tests/vsf_reader.h"
#include "exec/byteorder.h"
#include "track/tests/track_fixture.h"
#include "vision/sceneload3ds.h"
#include "vision/tests/octree_fixture.h"

namespace {

using namespace cartest;

fs::path Generated(const char *file)
{
    const char *root = std::getenv("ZVX_TEST_ROOT");
    return fs::path(root != nullptr ? root : "") / "ZVX" / "Resources" / "Scenes" / "Worlds" / file;
}

constexpr uint32_t kTrackAiFlags = 0x10;        // static in world space, not welded: paths have no faces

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
        uint16_t number = 1;
        for (const contenttest::T_FILE_OBJECT &o : contenttest::ReadFileObjects(Generated("TestRing/TestRing.vsf"))) {
            if (o.name == "Start01") {
                std::copy(std::begin(o.rows), std::end(o.rows), startrows);
            }
            if (o.props.find("TYPE=MESH") == std::string::npos) {
                continue;
            }
            octreetest::T_TEST_MESH mesh;
            mesh.points = o.points;
            mesh.triangles = o.faces;
            octreetest::AddCollisionMesh(scene, o.name.c_str(), mesh, number++);
        }
        BuildOctree();
        AddWorldObject();
        const fs::path ring = root / "ZVX" / "Resources" / "Scenes" / "Worlds" / "TestRing";
        fs::create_directories(ring);
        fs::copy_file(Generated("TestRing/TestRing_IA.vsf"), ring / "TestRing_IA.vsf");
        auto *ia = reinterpret_cast<t_scene *>(OpenResource(
            &_VisionBase.scenes, exectest::Sys(ring / "TestRing_IA.vsf").c_str(), RF_FULLPATH, kTrackAiFlags));
        ASSERT_NE(ia, nullptr);
        SetResourceName(&ia->resource.resource, "TestRing");
        BuildWorldTracks(ia, &tracks);
        RemoveResource(&ia->resource.resource);
        ASSERT_EQ(GetTrackCount(&tracks), 1u);
    }
    // The generated test car, computer-driven, on the grid spot "Start01" (back by the
    // offset along the track, m) with an automatic gearbox.
    cCar *RingCar(float back = 0.0f)
    {
        const fs::path generated = fs::path(std::getenv("ZVX_TEST_ROOT")) / "ZVX" / "Resources" / "Scripts";
        const fs::path scripts = root / "System" / "Resources" / "Scripts";
        if (!fs::exists(vehicules / "Drive" / "TestCar.ini")) {
            fs::create_directories(vehicules / "Drive");
            fs::copy_file(generated / "Vehicules" / "Default" / "TestCar.ini", vehicules / "Drive" / "TestCar.ini");
            for (const char *folder : {"Rims", "Tires"}) {
                fs::copy(generated / folder, scripts / folder,
                         fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            }
        }
        auto *c = new cCar(testcar::kModel, "Drive");
        EXPECT_TRUE(ApplyCarBindings(c, GetTestCarRig()));
        for (uint32_t w = 0; w < CAR_WHEELS; w++) {
            c->mechanics.points[w].local.z = c->mechanics.suspensions[w].lower - c->mechanics.wheels[w].radius;
        }
        c->input.input = &nulldevice;
        c->input.SetDevice(CONTROL_COMPUTER);
        static const T_PLAYER_CONFIG config = {{0, 0, 0, 0}, 1, 1, 0};
        c->SetConfig(&config);
        grid.push_back(back);
        return c;
    }
    // Every car reset on its grid spot.
    void Start(const std::vector<cCar *> &cars)
    {
        world->ResetObjects();
        for (size_t i = 0; i < cars.size(); i++) {
            cCar *c = cars[i];
            FMATRIX m;
            FMatMakeIdentity(&m);
            for (int r = 0; r < 4; r++) {
                SetFMatRow(&m, r, startrows[r]);
            }
            m.m[12] += startrows[1].x * grid[i];
            m.m[13] += startrows[1].y * grid[i];
            m.m[14] += RestPoint(c).z;
            c->body->ResetToMatrix(&m);
            c->driver.SnapToNearestPoint(c);
            c->motor.state = MOTOR_RUNNING;
            c->motor.rpm = c->motor.idlerpm;
            c->racestate.laps = 1;   // the laps count from the start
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

}  // namespace
