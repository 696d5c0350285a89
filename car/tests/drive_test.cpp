// A rig car driven on a flat octree plane: it settles on its springs, reaches the speed
// of its gear, brakes to a stop, keeps every tyre within its friction circle, turns the
// way it steers, and repeats a drive byte for byte.
#include <algorithm>
#include <cmath>
#include "car/tests/drive_fixture.h"
#include "geodex/numbers.h"
#include "object/contact.h"

namespace {

using namespace cartest;

// Drives a complete rig car through the simulated world and compares the outcome with formulas or
// with an earlier run. Each test gets its car from DriveCar, writes the controls straight into
// car->input, steps the world and then reads the body and the mechanics. Spring travel, geared
// speed and braking distance are checked against hand-derived values, tyre force against its limit
// after every tick, and repeatability by comparing saved states.
constexpr float kGravity = 9.81f;
constexpr float kRpmPerRadS = 30.0f / 3.14159265f;

TEST_F(DriveTest, StaticFrontCompression)
{
    car = DriveCar();
    Seconds(3.0f);
    const cCarMechanics &m = car->mechanics;
    ASSERT_EQ(m.wheelsonground, 4u);
    const float share = m.values.frontweight, mass = car->body->mass, wheel = m.wheels[0].body->mass;
    const float k = m.suspensions[0].spring.stiffness;
    // Each front spring carries half the front axle's share of the body weight plus the weight of
    // its own wheel; dividing by the stiffness gives the travel at rest.
    const float expected = (share * mass * kGravity / 2.0f + wheel * kGravity) / k;
    for (uint32_t w = 0; w < 2; w++) {
        EXPECT_NEAR(m.suspensions[w].spring.position, expected, 0.02f * expected) << w;
    }
    EXPECT_LT(std::fabs(Speed(car)), 0.01f) << "standing still";
    for (const int32_t slip : m.slipvalue) {
        EXPECT_EQ(slip, 0) << "a slip value below 500 reads 0";
    }
}

TEST_F(DriveTest, GearedSpeedAtFullThrottle)
{
    car = DriveCar({}, GEAR_FIRST);
    car->input.accelerator = 255;
    float top = 0.0f;
    for (int s = 0; s < 40; s++) {
        Seconds(0.5f);
        top = std::max(top, Speed(car));
    }
    const float k = car->gearbox.GetRatio();
    // Engine revs divided by the ratio give wheel revs, which become rad/s and then m/s at the
    // tyre radius. For instance 9000 rpm, a ratio of 10 and 0.32 m give about 30 m/s.
    const float geared = float(car->motor.maxrpm) / (k * kRpmPerRadS) * car->mechanics.wheels[2].tire.radius;
    EXPECT_GE(Speed(car), 0.92f * geared) << "settled near the speed of the gear";
    EXPECT_LE(top, 1.0f * geared);
}

TEST_F(DriveTest, BrakingDistanceFrom100)
{
    const float coefficient = 0.6f;
    car = DriveCar({coefficient});
    Seconds(1.0f);
    const float v = 100.0f / 3.6f;
    car->SetStartSpeed(100.0f);
    // Neutral keeps engine torque out of the stop, since the formula below knows only the brakes.
    car->gearbox.gear = GEAR_NEUTRAL;
    const float start = car->body->position.y;
    car->input.brake = 255;
    uint32_t ticks = 0;
    while (Speed(car) > 0.05f && ticks < 60 * 30) {
        Ticks(1);
        ticks++;
    }
    const float pedal = float(4096 - FixedCos(255 * 4)) * 0.00025f;
    const cCarMechanics &m = car->mechanics;
    const float shares = 2.0f * m.values.frontbrake + 2.0f * (1.0f - m.values.frontbrake);
    // The four shares add up to 2 whatever the front split, and the mass cancels. With a pedal
    // factor of 1 and a 0.32 m tyre, a is 2 * 0.6 / 0.32 = 3.75 m/s², so 100 km/h takes about 103
    // m.
    const float a = shares * coefficient * car->body->mass * pedal / (m.wheels[0].tire.radius * car->body->mass);
    const float distance = start - car->body->position.y;
    EXPECT_NEAR(distance, v * v / (2.0f * a), 0.15f * v * v / (2.0f * a));
}

TEST_F(DriveTest, FrictionCircleAndLeftLock)
{
    car = DriveCar({}, GEAR_FIRST);
    car->input.accelerator = 255;
    car->input.steering = -128;   // full left
    int32_t skid = 0;
    for (int tick = 0; tick < 60 * 6; tick++) {
        world->Step();
        skid = std::max({skid, car->mechanics.slipvalue[0], car->mechanics.slipvalue[1]});
        for (const cWheel &w : car->mechanics.wheels) {
            const float n = std::max(0.0f, car->mechanics.suspensions[&w - car->mechanics.wheels].Load());
            const T_TIRE_COEFFICIENTS c = w.tire.Coefficients(n, std::fabs(w.contact.velocity.y));
            const float f = std::hypot(float(w.tire.display[0]), float(w.tire.display[1]));
            // The combined force may not exceed friction times load; the small factor and the
            // constant leave room for rounding.
            ASSERT_LE(f, c.mu * n * 1.001f + 2.0f) << "tick " << tick;
        }
    }
    EXPECT_GT(car->body->position.x, 2.0f) << "full left lock turns left (x is the car's left)";
    EXPECT_GT(car->body->localangularvelocity.z, 0.0f);
    EXPECT_GE(skid, 500) << "the front tyres slide sideways in the turn";
}

// Ticks of a scripted drive: throttle, steering both ways, brake.
void DriveScript(cCar *car, uint32_t tick)
{
    // Inputs depend on the tick alone, so every run gets the same drive. Tick 480 is second 8:
    // brake 200 and, as 8 % 7 is 1, steering -90.
    const uint32_t s = tick / 60;
    car->input.accelerator = s % 10 < 6 ? 255 : 0;
    car->input.brake = s % 10 >= 8 ? 200 : 0;
    car->input.steering = int8_t(s % 7 < 2 ? -90 : s % 7 < 4 ? 70 : 0);
}

TEST_F(DriveTest, ScriptedDriveRepeatsByteForByte)
{
    constexpr uint32_t kTicks = 60 * 60;
    std::vector<std::vector<uint8_t>> first;
    first.reserve(kTicks);
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE(run);
        // One car serves all three runs, so anything a reset fails to restore shows up as a
        // difference in the later runs.
        if (car == nullptr) {
            car = DriveCar({0.8f, 0.0f, -0.3f}, GEAR_FIRST);
        }
        world->ResetObjects();
        Place(car, RestPoint(car));
        car->motor.state = MOTOR_RUNNING;
        car->motor.rpm = car->motor.idlerpm;
        car->gearbox.gear = GEAR_FIRST;
        for (uint32_t tick = 0; tick < kTicks; tick++) {
            DriveScript(car, tick);
            world->Step();
            if (run == 2 && tick % 3 == 0) {
                world->UpdateDisplay();   // the display at another rate changes nothing
            }
            if (run == 0) {
                first.push_back(State(car));
            } else if (State(car) != first[tick]) {
                const std::vector<uint8_t> now = State(car);
                size_t at = 0;
                while (now[at] == first[tick][at]) {
                    at++;
                }
                FAIL() << "the state differs at tick " << tick << ", byte " << at << " of " << now.size();
            }
        }
    }
    // Three identical runs of a parked car would also match, so the distance proves real motion.
    EXPECT_GT(std::fabs(car->body->position.y) + std::fabs(car->body->position.x), 50.0f) << "it drove";
}

}  // namespace
