// The car in its world: the wheels found among the rig's spheres, the start speed and
// gear, the placing on a track over the ground, the member steps in a running world,
// the end of the frame, the moves between worlds, and two runs that repeat bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include "car/tests/car_fixture.h"
#include "device/device.h"
#include "device/mapper.h"
#include "track/tests/track_fixture.h"

namespace {

using namespace cartest;

// The cast holds only for a car whose geometry is an aggregate, and the slot is not range checked.
// A slot may be empty, so callers test for null first.
cGeom *Child(cCar *car, uint32_t slot)
{
    return static_cast<cGeomAggregate *>(car->geometry)->children[slot];
}

TEST_F(CarTest, RigWheelsGoIntoSlotsTwoToFive)
{
    T_CAR_RIG rig = *GetTestCarRig();
    // the model lists its spheres right rear first, and holds a second left front sphere
    rig.spherecount = 5;
    // The signs tell the corner: positive x is left and negative y is front. Spheres 1 and 4 both
    // claim left front, which makes the list order matter.
    rig.spheres[0] = {{-0.8f, 1.3f, 0.0f}, 0.3f};
    rig.spheres[1] = {{0.8f, -1.3f, 0.0f}, 0.3f};
    rig.spheres[2] = {{-0.8f, -1.3f, 0.0f}, 0.3f};
    rig.spheres[3] = {{0.8f, 1.3f, 0.0f}, 0.3f};
    rig.spheres[4] = {{0.7f, -1.2f, 0.1f}, 0.3f};
    auto *car = RigCar("Rig", &rig);
    // In wheel order: left front, right front, left rear, right rear. The first entry is sphere 4
    // and not sphere 1, so the later sphere of a corner replaces the earlier one.
    const fvector expected[4] = {{0.7f, -1.2f, 0.1f}, {-0.8f, -1.3f, 0.0f}, {0.8f, 1.3f, 0.0f}, {-0.8f, 1.3f, 0.0f}};
    for (uint32_t w = 0; w < 4; w++) {
        cGeom *sphere = Child(car, 2 + w);
        ASSERT_NE(sphere, nullptr) << w;
        objecttest::ExpectNear(sphere->centre, expected[w], "wheel " + std::to_string(w));
        EXPECT_FLOAT_EQ(sphere->radius, rig.wheels[w].boundingradius) << "the sphere keeps the bounding radius";
        EXPECT_FLOAT_EQ(car->mechanics.wheels[w].radius, rig.wheels[w].radius) << "the wheel the half extent";
        EXPECT_FLOAT_EQ(car->mechanics.wheels[w].width, 2.0f * rig.wheels[w].halfwidth);
    }
    EXPECT_EQ(Child(car, 0)->type, GEOM_POINTSET) << "the body's points stay in slot 0";
    EXPECT_FLOAT_EQ(car->mechanics.wheelradius, rig.wheels[0].radius);
    EXPECT_LT(car->mechanics.wheelradius, rig.wheels[0].boundingradius);
}

TEST_F(CarTest, StartSpeedChoosesTheGear)
{
    auto *car = RigCar();
    struct Case {
        float speed;
        uint16_t gear;
        const char *why;
    };
    // the top speed of gear g: 2 r 3.6 pi (max - 500) / (ratio 60)
    const float r = car->mechanics.wheelradius;
    // Wheel circumference 2 pi r, times wheel turns per second (rpm / (ratio x 60)), times 3.6 for
    // km/h. With r = 0.3 m, a ratio of 10 and 9000 rpm left after taking off the 500, that is 0.6
    // x 3.6 x pi x 9000 / 600, about 102 km/h.
    const auto top = [&](uint16_t g) {
        return (2.0f * r * 3.6f) * 3.14159265f * float(car->motor.maxrpm - 500) / (car->gearbox.ratio[g] * 60.0f);
    };
    // One km/h over a gear's top speed is enough to ask for the next gear. Above the top speed of
    // gear 7 there is no next one, so the choice must stop there.
    const Case cases[] = {
        {1.0f, 2, "a crawl takes gear 2"},
        {top(2) + 1.0f, 3, "past gear 2's top speed"},
        {top(7) + 1.0f, 7, "above every gear's top speed: the highest"},
    };
    for (const Case &c : cases) {
        // The reset switches the engine off again, so a running engine left by the case before
        // cannot satisfy the checks of this one.
        car->Reset();
        car->SetStartSpeed(c.speed);
        EXPECT_EQ(car->gearbox.gear, c.gear) << c.why;
        EXPECT_EQ(car->motor.state, MOTOR_RUNNING) << c.why;
        EXPECT_NEAR(car->ForwardSpeed(), c.speed / 3.6f, 1e-3f) << c.why;
        // A rolling wheel spins at v / r rad/s: 36 km/h is 10 m/s, which on a 0.25 m wheel is 40
        // rad/s. Without this the car would start with slipping tyres.
        EXPECT_NEAR(*car->mechanics.wheels[2].Spin(), c.speed / 3.6f / r, 1e-3f) << c.why;
    }
    car->Reset();
    // Gear and velocity get values that a reset would not leave, so the checks can tell what a
    // start speed of 0 touches from what it leaves alone.
    car->gearbox.gear = 5;
    car->body->velocity = {3.0f, 4.0f, 5.0f};
    car->SetStartSpeed(0.0f);
    EXPECT_EQ(car->motor.state, MOTOR_OFF) << "a start speed of 0 keeps the engine state";
    EXPECT_EQ(car->gearbox.gear, 5) << "and the drive line";
    objecttest::ExpectNear(car->body->velocity, {0.0f, 0.0f, 0.0f}, "but zeroes the velocity");
}

// Adds a table with one track to the car fixture. Tests must take the track with GetTrack from the
// table, because that entry is what the driver and PlaceInWorld work on.
class PlacedCarTest : public CarTest {
protected:
    T_TABLE tracks{};
    T_TRACK track{};                 // the world's one track, copied into its table

    void SetUp() override
    {
        CarTest::SetUp();
        // Three points 20 m apart along negative y, the way a car with an identity matrix faces.
        // Expected positions and axes can therefore be read off without any rotation.
        tracktest::MakeTrack(&track, {{0.0f, 0.0f, 0.0f}, {0.0f, -20.0f, 0.0f}, {0.0f, -40.0f, 0.0f}});
        InitTable(&tracks, sizeof(T_TRACK));
        AddTableEntryResize(&tracks, &track, 2);
        _GameCarBase.tracks = &tracks;
    }
    void TearDown() override
    {
        // The global pointer goes before the table is freed, so that nothing run by the base
        // tear-down can reach freed tracks.
        _GameCarBase.tracks = nullptr;
        FreeWorldTracks(&tracks);
        CarTest::TearDown();
    }

    // The order counts: the ground is made before the car, which lets a test find it as the
    // world's first object, and the driver needs its track before PlaceInWorld, which returns
    // false without one. EXPECT is used because gtest's ASSERT cannot stand in a function that
    // returns a value.
    cCar *Placed(uint32_t point, float offset, float speed)
    {
        FlatGround();
        cCar *car = RigCar();
        car->driver.SetTrack(GetTrack(&tracks, 0));
        EXPECT_TRUE(car->PlaceInWorld(point, offset, speed));
        return car;
    }
};

TEST_F(PlacedCarTest, PlacedOnTheGroundFacingTheNextPoint)
{
    cCar *car = Placed(1, 2.0f, 0.0f);
    const FMATRIX &m = car->body->matrix;
    // The unit direction from point 1 to point 2 has dy = -1, so an offset of 2 gives x = 0 + (-1
    // x 2) = -2.
    EXPECT_NEAR(m.m[12], -2.0f, 1e-5f) << "shifted sideways: x + dy offset";
    EXPECT_NEAR(m.m[13], -20.0f, 1e-5f);
    objecttest::ExpectNear(FMatRow(m, 1), {0.0f, 1.0f, 0.0f}, "y from the next point back: the front faces it");
    objecttest::ExpectNear(FMatRow(m, 2), {0.0f, 0.0f, 1.0f}, "z up");
    EXPECT_EQ(car->driver.pointindex, 1u);
    EXPECT_EQ(car->driver.point, GetTrackPoint(GetTrack(&tracks, 0), 1)) << "the driver goes on from the point";
    // No world step has run since the placing, so the test gathers the nearby ground itself: empty
    // the neighbour list, then search the ground's octree around the car with 2 m to spare. The
    // probe of the wheels comes after that.
    car->geometry->ClearNeighbours();
    fvector centre;
    car->geometry->GetWorldCentre(&centre);
    cGeomOctree::FindSphere(static_cast<cGeomOctree *>(static_cast<cObject *>(world->objects.First()->object)->geometry),
                            &centre, car->geometry->radius + 2.0f, car->geometry);
    const float lowest = car->mechanics.ProbeWheels(car);
    EXPECT_NEAR(lowest, -0.1f, 1e-5f) << "the lowest wheel 0.1 m into the ground";
    EXPECT_EQ(car->mechanics.wheelsonground, 4u);
    // 1000 / 16 is 62.5 in floats, and 62.5 x 20 = 1250. Integer division would give 62 x 20 =
    // 1240.
    EXPECT_EQ(car->mechanics.settling, 1250) << "(1000 / 16) x 5.0 x 4 with float division";
}

TEST_F(PlacedCarTest, TrackEndsAndMissingTracks)
{
    cCar *car = Placed(99, 0.0f, 0.0f);
    EXPECT_EQ(car->driver.pointindex, 2u) << "clamped to the last point";
    car->driver.SetTrack(nullptr);
    EXPECT_FALSE(car->PlaceInWorld(0, 0.0f, 0.0f));
}

TEST_F(PlacedCarTest, MemberStepsInTheWorld)
{
    cCar *car = Placed(0, 0.0f, 0.0f);
    world->ResetObjects();
    ASSERT_TRUE(car->PlaceInWorld(0, 0.0f, 0.0f)) << "a reset clears the settling countdown";
    // The smallest pedal value above zero is enough to start the engine.
    car->input.accelerator = 1;
    uint32_t steps = 0;
    // The bound of 1000 ends the loop if the engine does not start, and the check of 240 then
    // fails instead of the test hanging.
    while (car->motor.state != MOTOR_RUNNING && steps < 1000) {
        // MotorStep is called without a world step, so nothing else puts the wheels on the ground
        // here. With none down, the pedal would not reach the engine.
        car->mechanics.wheelsonground = 4;
        car->MotorStep();
        steps++;
    }
    EXPECT_EQ(steps, 240u) << "the car's engine step starts in 240 sub-steps";
    EXPECT_EQ(car->motor.rpm, car->motor.idlerpm);
    car->mechanics.wheelsonground = 0;
    car->input.accelerator = 255;
    car->MotorStep();
    EXPECT_EQ(car->motor.cutcounter, 4) << "no drive while airborne";
    EXPECT_LT(car->motor.output, 0.0f);

    // Two cameras are registered but only one holds the car. The second shows that updates go by
    // the car and not to every registered camera.
    T_RACE_CAMERA camera = {car, {}, 0};
    T_RACE_CAMERA other = {nullptr, {}, 0};
    const T_PLAYER_CONFIG config = {{1, 1, 0, 0}, 1, 1, 1};
    _GameCarBase.cameras[1] = &camera;
    _GameCarBase.cameras[0] = &other;
    car->SetConfig(&config);
    EXPECT_EQ(car->gearbox.flags & (GEARBOX_AUTOMATIC | GEARBOX_AUTOCLUTCH), GEARBOX_AUTOMATIC | GEARBOX_AUTOCLUTCH);
    EXPECT_EQ(car->aids[1], 1);
    for (int frame = 0; frame < 3; frame++) {
        world->Step();
    }
    EXPECT_EQ(camera.updates, 3u) << "the camera of the car's player follows it once a frame";
    EXPECT_EQ(other.updates, 0u);
    for (const T_WHEEL_GROUND &g : car->mechanics.grounds) {
        EXPECT_EQ(g.kind, CONTACT_TRIANGLE) << "the wheels probe the ground in the force step";
    }
    EXPECT_EQ(car->mechanics.wheelsonground, 0u) << "without an input device the step ends before the wheels";
    // Three frames of four sub-steps take 12 from the countdown, leaving 1238.
    EXPECT_EQ(car->mechanics.settling, 1250 - 12) << "four sub-steps a frame";
}

TEST_F(PlacedCarTest, MovesBetweenWorlds)
{
    cCar *car = Placed(0, 0.0f, 0.0f);
    const uint32_t size = world->statesize;
    auto *other = new cDynWorld(nullptr);
    // The first argument is the world entered, the second the world left. The car's state size
    // must move with it, or a saved state of either world would have the wrong length.
    car->MoveToWorld(other, world);
    EXPECT_EQ(world->statesize, size - car->GetStateSize());
    EXPECT_EQ(other->statesize, car->GetStateSize());
    EXPECT_EQ(car->world, other);
    // The car has to be back before the second world is deleted, since its world pointer would
    // otherwise point at freed memory.
    car->MoveToWorld(world, other);
    EXPECT_EQ(world->statesize, size);
    EXPECT_EQ(CountWorldCars(), 1u);
    delete other;
}

TEST_F(CarTest, InputOfTheCar)
{
    InitDeviceMappers();
    t_device device{};
    char name[] = "Pad";
    device.node.name = name;
    cCar *car = RigCar();
    car->RegisterDeviceMapper(&device);
    T_DEVICE_MAPPER *mapper = FindDeviceMapper("Car");
    ASSERT_NE(mapper, nullptr) << "the Car mapper takes the device";
    // Adding the same name serves as a lookup: the entry handed back must already point at the
    // registered device.
    EXPECT_EQ(AddMapperDevice(mapper, "Pad", 0)->device, &device) << "in controller list 0";
    EXPECT_TRUE(device.flags & DEVF_REFRESH);
    CloseDeviceMappers();

    EXPECT_EQ(car->GetDevice(), &car->input);
    car->SetJetThrottle(0.5f);
    // 0.5 x 255 = 127.5 is cut to 127 in the byte, while the jet's own target keeps the exact 0.5.
    EXPECT_EQ(car->jetthrottle, 127) << "the fraction cut off";
    EXPECT_EQ(car->jet.boosttarget, 0.5f);
    car->SetJetThrottle(2.0f);
    EXPECT_EQ(car->jetthrottle, 255);
    car->SetAutoPilotParam(77);
    EXPECT_EQ(car->driver.skill, 15u) << "the skill is at most 15";
}

// Two worlds from one start, the jet burning and the engine overheating: misfires drawn
// from each world's own stream keep the runs equal.
TEST_F(CarTest, TwoRunsWithTheJetRepeatBitForBit)
{
    FlatGround();
    cCar *car = RigCar();
    world->ResetObjects();
    world->SetSettings({GAME_DAMAGE, 50, 1.0f});
    car->jet.water = 420.0f;
    car->SetJetThrottle(1.0f);
    car->input.accelerator = 255;
    car->gearbox.SetFlags(false, false);   // only a misfire cuts the engine for more than 4 sub-steps
    // Taken after all the settings above, so both runs load the same bytes and differ in nothing
    // but the order they run in.
    const std::vector<uint8_t> start = objecttest::WorldState(world);
    std::vector<uint8_t> runs[2];
    uint32_t misfires[2] = {};
    for (auto &run : runs) {
        ASSERT_TRUE(world->LoadWorldState(start.data(), uint32_t(start.size())));
        const uint32_t index = uint32_t(&run - runs);
        for (uint32_t step = 0; step < 5000; step += _Dynamics->substeps) {
            world->Step();
            // Counts frames in which the cut is longer than 4 sub-steps, not separate misfires:
            // one long cut can add several.
            misfires[index] += car->motor.cutcounter > 4;
        }
        run = objecttest::WorldState(world);
    }
    EXPECT_GT(car->mechanics.damage[CAR_DAMAGE_ENGINE], 0.0f) << "the overheating jet damaged the engine";
    // Guards the comparison below. Two runs with no misfires would be equal without having drawn
    // anything from the random stream that mattered.
    EXPECT_GT(misfires[0], 0u);
    EXPECT_NEAR(car->body->position.z, 0.0f, 0.1f) << "the body's corner points hold it on the ground";
    EXPECT_EQ(misfires[0], misfires[1]);
    EXPECT_EQ(runs[0], runs[1]);
    // The vector comparison already fails on a difference. This loop adds the offset of the first
    // differing byte, which helps to find the state member behind it.
    for (size_t i = 0; i < runs[0].size(); i++) {
        if (runs[0][i] != runs[1][i]) {
            ADD_FAILURE() << "first difference at byte " << i;
            break;
        }
    }
}

}  // namespace
