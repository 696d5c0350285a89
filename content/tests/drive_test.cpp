// The test car as a player gets it (its vehicle scripts and model) drives the generated
// levels as the game loads them, its ground contact logged per tick. On the ring from
// "Start01" a simple controller steers towards the AI track a little ahead and holds a
// speed: the car stays on the road, clears the jump, lands on its wheels and comes round to
// the start line. On the loop at full throttle with Boost held it keeps its wheels on the
// track over the top and comes out beside the way in.
#include <cmath>
#include <functional>
#include "car/tests/drive_fixture.h"
#include "car/tests/ring_fixture.h"
#include "content/tests/vsf_reader.h"
#include "content/testcar/testcar.h"
#include "vision/tests/octree_fixture.h"

namespace {

using namespace cartest;
using namespace contenttest;

using ringtest::Generated;

constexpr float kRingHalfWidth = 6.0f;       // m, of the generated road

struct T_TICK {
    uint32_t wheelsonground;
    uint32_t point;                  // nearest path point
    float lateral;                   // m from the path, across it
    float height;                    // m, the body's z
    float up;                        // the body's z axis, its world z
    float speed;                     // m/s, forwards
};

class RingDriveTest : public DriveTest {
protected:
    ringtest::RingWorld level;
    cDynWorld *own = nullptr;        // the fixture's world, given back at the end
    std::vector<fvector> path;
    std::vector<T_TICK> log;

    void TearDown() override
    {
        level.Close();
        if (own != nullptr) {
            world = own;
        }
        _GameCarBase.world = world;
        DriveTest::TearDown();
    }
    // The level as the game loads it, its world the test's.
    bool Open(const char *name)
    {
        std::string why;
        if (!level.Open(root, name, &why)) {
            return false;
        }
        own = world;
        world = level.world;
        return true;
    }
    // The ring's AI path, one point each, without the closing one.
    void RingPath()
    {
        T_TRACK *track = GetTrack(&level.tracks, 0);
        ASSERT_NE(track, nullptr);
        for (uint32_t i = 0; i < GetTrackPointCount(track); i++) {
            path.push_back(GetTrackPoint(track, i)->position);
        }
    }
    // The road's centre line, one point per strip section, for a level without an AI track.
    void RoadCentre(const char *file)
    {
        for (const T_FILE_OBJECT &o : ReadFileObjects(Generated(file))) {
            for (size_t i = 0; o.name == "Road" && i + 1 < o.points.size(); i += 2) {
                path.push_back(FVectorScale(FVectorAdd(o.points[i], o.points[i + 1]), 0.5f));
            }
        }
    }
    // The test car as a player gets it, on "Start01" with the engine running in first and an
    // automatic gearbox; the test sets its controls.
    cCar *TestCar()
    {
        static const T_PLAYER_CONFIG config = {{0, 0, 0, 0}, 1, 1, 0};
        cCar *c = level.AddCar(&nulldevice, CONTROL_NONE, &config);
        if (c != nullptr) {
            world->ResetObjects();
            level.StartOnGrid(c, 0);
        }
        return c;
    }
    uint32_t Nearest(const fvector &p, uint32_t from) const
    {
        uint32_t best = from;
        float d = 1e30f;
        for (uint32_t k = 0; k < 6; k++) {
            const uint32_t i = (from + k) % uint32_t(path.size());
            fvector v = FVectorSub(path[i], p);
            const float n = FVectorNorm(&v);
            if (n < d) {
                d = n;
                best = i;
            }
        }
        return best;
    }
    // Steers at the path two points ahead; holds the speed of the stretch.
    void Control(cCar *c, uint32_t point)
    {
        fvector target = path[(point + 2) % path.size()], local;
        TransformFMatrixFV(&c->body->invmatrix, &target, &local);
        const float angle = std::atan2(local.x, -local.y);   // positive: on the car's left
        c->input.steering = int8_t(std::clamp(-angle * 400.0f, -128.0f, 127.0f));
        const fvector at = c->body->position;
        const bool turn = std::fabs(at.x) > 125.0f;
        const float wanted = turn ? 21.0f : (at.y > 0.0f ? 29.0f : 25.0f);
        const float v = Speed(c);
        c->input.accelerator = v < wanted ? 255 : 0;
        c->input.brake = v > wanted + 2.0f ? 160 : 0;
    }
};

TEST_F(RingDriveTest, TheTestCarDrivesALapOverTheJump)
{
    if (!Open("TestRing")) {
        GTEST_SKIP() << "the build makes the content first";
    }
    RingPath();
    ASSERT_EQ(path.size(), 111u);
    car = TestCar();
    ASSERT_NE(car, nullptr);
    uint32_t point = Nearest(car->body->position, uint32_t(path.size()) - 8);
    uint32_t travelled = 0;
    for (uint32_t tick = 0; tick < 60 * 120 && travelled < path.size() + 2; tick++) {
        Control(car, point);
        world->Step();
        const uint32_t next = Nearest(car->body->position, point);
        travelled += (next + path.size() - point) % path.size();
        point = next;
        const fvector &p = car->body->position;
        fvector along = FVectorSub(path[(point + 1) % path.size()], path[point]);
        FVectorNormal(&along, &along);
        const fvector off = FVectorSub(p, path[point]);
        log.push_back({car->mechanics.wheelsonground, point, along.x * off.y - along.y * off.x, p.z,
                       FMatRow(car->body->matrix, 2).z, Speed(car)});
    }
    ASSERT_GE(travelled, path.size()) << "round to the start line in two minutes";
    // On the road all the way, upright whenever a wheel touches; the longest flight is the
    // jump, and the car lands on its four wheels within a second.
    uint32_t flight = 0, longest = 0;
    size_t landing = 0;
    for (size_t t = 0; t < log.size(); t++) {
        const T_TICK &k = log[t];
        ASSERT_LT(std::fabs(k.lateral), kRingHalfWidth) << "tick " << t << ": on the road";
        if (k.wheelsonground > 0) {
            ASSERT_GT(k.up, 0.7f) << "tick " << t << ": upright";
        }
        flight = k.wheelsonground == 0 ? flight + 1 : 0;
        if (flight > longest) {
            longest = flight;
            landing = t + 1;
        }
    }
    EXPECT_GT(longest, 30u) << "the jump: half a second and more with no wheel on the ground";
    ASSERT_LT(landing + 60, log.size());
    EXPECT_EQ(log[landing + 60].wheelsonground, testcar::kWheels) << "a second after landing";
    EXPECT_GT(log[landing + 60].up, 0.95f);
    for (size_t t = landing; t < landing + 60; t++) {
        EXPECT_GT(log[t].up, 0.5f) << "tick " << t << ": lands on its wheels, not its roof";
    }
}

TEST_F(RingDriveTest, TheTestCarRunsThroughTheLoopWithBoostHeld)
{
    if (!Open("TestLoop")) {
        GTEST_SKIP() << "the build makes the content first";
    }
    RoadCentre("TestLoop/TestLoop.vsf");
    ASSERT_GT(path.size(), 100u);
    car = TestCar();
    ASSERT_NE(car, nullptr);
    uint32_t point = 0;
    float top = 0.0f;
    int32_t jetrpm = 0;
    bool inloop = false;
    for (uint32_t tick = 0; tick < 60 * 40 && car->body->position.x < 100.0f; tick++) {
        car->input.buttons = CARBUTTON_BOOST;   // held, as a player holds it
        fvector target = path[std::min<size_t>(point + 8, path.size() - 1)], local;
        TransformFMatrixFV(&car->body->invmatrix, &target, &local);
        car->input.steering = int8_t(std::clamp(-std::atan2(local.x, -local.y) * 400.0f, -128.0f, 127.0f));
        car->input.accelerator = 255;
        world->Step();
        jetrpm = std::max(jetrpm, car->jet.rpm);
        point = Nearest(car->body->position, point);
        const fvector &p = car->body->position;
        top = std::max(top, p.z);
        inloop = inloop || p.z > 1.0f;
        log.push_back({car->mechanics.wheelsonground, point, 0.0f, p.z, FMatRow(car->body->matrix, 2).z, Speed(car)});
        // Inside the loop: the road under the car curves, its nearest centre point off the
        // ground (the exit straight's rebound after the bottom is not the loop's).
        if (inloop && path[point].z > 0.05f) {
            ASSERT_GE(car->mechanics.wheelsonground, 1u) << "tick " << tick << " at z " << p.z << ": on the track";
        }
    }
    EXPECT_GT(jetrpm, car->jet.idlerpm + 1000) << "the held Boost runs the jet";
    EXPECT_GT(top, 20.0f) << "over the top of the loop";
    EXPECT_GT(car->body->position.x, 100.0f) << "out and along the way out";
    EXPECT_NEAR(car->body->position.y, 7.0f, 3.0f) << "on the road beside the way in";
    EXPECT_GT(FMatRow(car->body->matrix, 2).z, 0.9f) << "upright";
}

// ---- on flat ground ----

// The test car as a player gets it on a flat plane 8 km across, the test at the controls.
class FlatDriveTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        if (!UseGeneratedGame()) {
            GTEST_SKIP() << "the build makes the test car first (target content)";
        }
        FlatGround(4000.0f);
    }
    void TearDown() override
    {
        delete car;
        car = nullptr;
        DriveTest::TearDown();
    }
    struct T_RUN {
        float to100 = -1.0f;         // s
        float at10 = 0.0f;           // km/h
        uint16_t topgear = 0;        // the highest gear engaged
        float topgearat = 0.0f;      // km/h when it was engaged
        int32_t jetrpm = 0;          // the highest
        std::vector<float> seconds;  // km/h at each whole second
        std::vector<int32_t> shifts; // rpm just before each shift up
    };
    // The car at rest on the flat ground, its engine running in first gear, driven by the test.
    void ReadyOnTheFlat()
    {
        static const T_PLAYER_CONFIG config = {{0, 0, 0, 0}, 1, 1, 0};
        car->input.input = &nulldevice;
        car->input.SetDevice(CONTROL_NONE);
        car->SetConfig(&config);
        world->ResetObjects();
        Place(car, {0.0f, 3500.0f, RestPoint(car).z + 0.02f});
        car->motor.state = MOTOR_RUNNING;
        car->motor.rpm = car->motor.idlerpm;
        car->gearbox.gear = GEAR_FIRST;
    }
    // From rest at full throttle with the automatic box, Boost held or not.
    T_RUN Run(bool boost, uint32_t duration = 12)
    {
        delete car;
        car = new cCar(testcar::kModel, "Default");
        EXPECT_NE(car->display, nullptr);
        ReadyOnTheFlat();
        T_RUN r;
        for (uint32_t tick = 1; tick <= duration * 60; tick++) {
            car->input.accelerator = 255;
            car->input.buttons = boost ? uint32_t(CARBUTTON_BOOST) : 0u;
            const uint16_t gear = car->gearbox.gear;
            const int32_t rpm = car->motor.rpm;
            world->Step();
            const float t = float(tick) / 60.0f, kmh = Speed(car) * 3.6f;
            if (r.to100 < 0.0f && kmh >= 100.0f) {
                r.to100 = t;
            }
            if (car->gearbox.gear > gear) {
                r.shifts.push_back(rpm);
            }
            if (car->gearbox.gear > r.topgear) {
                r.topgear = car->gearbox.gear;
                r.topgearat = kmh;
            }
            if (tick % 60 == 0) {
                r.seconds.push_back(kmh);
            }
            r.jetrpm = std::max(r.jetrpm, car->jet.rpm);
            r.at10 = tick == 600 ? kmh : r.at10;
        }
        return r;
    }
};

// Full throttle for 70 s: the box goes up through every forward gear, the top one before
// the speed levels off, and drag holds the car at a top speed a road car could have.
TEST_F(FlatDriveTest, TheTestCarShiftsUpAndLevelsOffAtItsTopSpeed)
{
    const T_RUN r = Run(false, 70);
    ASSERT_EQ(r.seconds.size(), 70u);
    const float top = r.seconds[69];
    std::printf("0-100 %.2f s; gear %u at %.0f km/h; top speed %.1f km/h (%.1f at 60 s); shifts at", double(r.to100),
                unsigned(r.topgear), double(r.topgearat), double(top), double(r.seconds[59]));
    for (const int32_t rpm : r.shifts) {
        std::printf(" %d", int(rpm));
        EXPECT_GT(rpm, 6500) << "at full throttle the box holds a gear up to its raised point";
    }
    std::printf(" rpm\n");
    EXPECT_GE(r.to100, 3.0f);
    EXPECT_LE(r.to100, 8.0f);
    EXPECT_EQ(r.topgear, car->gearbox.gearcount) << "up to the top gear";
    EXPECT_GE(r.shifts.size(), size_t(car->gearbox.gearcount - GEAR_FIRST)) << "one shift up per gear at least";
    EXPECT_LT(r.topgearat, top - 5.0f) << "in the top gear before the top speed";
    EXPECT_LT(std::fabs(top - r.seconds[59]), 1.0f) << "levelled off";
    EXPECT_GE(top, 150.0f);
    EXPECT_LE(top, 350.0f);
}

TEST_F(FlatDriveTest, TheJetAddsThrustWithBoostHeld)
{
    const T_RUN plain = Run(false);
    std::printf("no boost: 0-100 %.2f s, %.0f km/h at 10 s, highest gear %u\n", double(plain.to100),
                double(plain.at10), unsigned(plain.topgear));
    EXPECT_GE(plain.to100, 3.0f);
    EXPECT_LE(plain.to100, 8.0f);
    const int32_t idle = car->jet.idlerpm;

    const T_RUN jet = Run(true);
    std::printf("Boost held: 0-100 %.2f s, %.0f km/h at 10 s, jet %d rpm\n", double(jet.to100), double(jet.at10),
                int(jet.jetrpm));
    EXPECT_GT(jet.to100, 0.0f);
    EXPECT_LT(jet.to100, plain.to100) << "the jet adds thrust";
    EXPECT_GT(jet.at10, plain.at10 + 5.0f);
    EXPECT_GT(jet.jetrpm, idle) << "the jet runs while Boost is held";
}

// A model of fourteen nozzles, the generated one and thirteen beside it, held by the scene
// as a later car of the model finds it: the car takes twelve, and with Boost held each
// pushes with the jet's whole thrust at its own point, so the debug forces hold twelve of
// one size and their sum is twelve times one.
TEST_F(FlatDriveTest, AModelOfFourteenNozzlesPushesAtTwelve)
{
    auto *scene = reinterpret_cast<t_scene *>(
        OpenResource(&_VisionBase.scenes, "Vehicules\\Cars\\TestCar\\TestCar", CAR_SCENE_LOAD_FLAGS, 3));
    ASSERT_NE(scene, nullptr);
    auto *model = reinterpret_cast<t_object *>(scene->root.resource.children.head);
    const auto *nozzle = reinterpret_cast<const t_object *>(FindNodePartial(model->resource.children.head, "PipeParticules"));
    ASSERT_NE(nozzle, nullptr);
    for (uint32_t i = 1; i < 14; i++) {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        init.matrix = nozzle->local;
        init.matrix.m[12] += 0.05f * float(i);
        const std::string name = "PipeParticules" + std::to_string(i + 1);
        ASSERT_NE(CreateChildObject(model, name.c_str(), &init), nullptr);
    }
    car = new cCar(testcar::kModel, "Default");
    RemoveResource(&scene->resource.resource);   // the car holds the scene from now on
    ASSERT_NE(car->display, nullptr);
    cCarMechanics &m = car->mechanics;
    ASSERT_EQ(m.nozzlecount, 12u) << "14 nozzles give 12";
    ReadyOnTheFlat();
    car->input.buttons = CARBUTTON_BOOST;
    Ticks(120);
    ASSERT_GT(car->jet.rpm, car->jet.idlerpm) << "the jet runs";
    _Dynamics->debug = DYNDEBUG_FORCES;
    Ticks(1);
    _Dynamics->debug = 0;
    // A nozzle's force starts below or above its point in the car's frame, at the height of
    // the centre of mass.
    std::vector<float> pushes;
    float sum = 0.0f;
    for (uint32_t i = 0; i < m.nozzlecount; i++) {
        for (uint32_t k = 0; k + 1 < car->debugcount; k += 2) {
            const fvector &a = car->debugpoints[k], &p = m.nozzles[i].position;
            if (std::fabs(a.x - p.x) < 1e-4f && std::fabs(a.y - p.y) < 1e-4f) {
                fvector push = FVectorSub(car->debugpoints[k + 1], car->debugpoints[k]);
                pushes.push_back(FVectorNorm(&push));
                sum += pushes.back();
                break;
            }
        }
    }
    ASSERT_EQ(pushes.size(), 12u) << "a force at every nozzle";
    EXPECT_GT(pushes[0], 0.0f);
    for (const float p : pushes) {
        EXPECT_NEAR(p, pushes[0], 1e-4f * pushes[0]);
    }
    EXPECT_NEAR(sum, 12.0f * pushes[0], 1e-4f * sum);
}

}  // namespace
