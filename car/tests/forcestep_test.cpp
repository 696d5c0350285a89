// The force step of a rig car on flat ground: the steering angle and its shape from the
// world's saved settings, brake shares with the hand brake and in reverse, a probe that
// finds no ground, the countdown, force feedback, the roof and damage eliminations.
#include <cmath>
#include "car/tests/drive_fixture.h"
#include "geodex/numbers.h"
#include "object/contact.h"
#include "device/mapper.h"
#include "vision/colltri.h"
#include "vision/material.h"

namespace {

using namespace cartest;

// Checks the car's force step and its contact handling one effect at a time. Some tests set an
// input and call ForceStep directly, others step the whole world, and the damage tests pass
// hand-made contacts to OnContact or write damage and call UpdateContactEffects. Conditions come
// from car->input, the world's settings (game flags and a record per vehicle number) and
// _GameCarBase; results are read back from the mechanics, the device's effect slots and the
// elimination code.
constexpr float kPi = 3.14159265f;

class ForceStepTest : public DriveTest {
protected:
    void Settle(float seconds = 1.0f) { Seconds(seconds); }
};

TEST_F(ForceStepTest, SteeringAngle)
{
    car = DriveCar();
    struct Case {
        int8_t steering;
        float exponent;
        float angle;                 // rad
    };
    // The angle is |steering / 128| raised to the exponent, times 0.15 pi (27 degrees), positive
    // to the left. So -64 with 2.4 gives 0.189 * 0.471 = 0.089 rad. Full right stops at 127/128
    // because the input is a signed byte.
    const Case cases[] = {
        {127, 1.0f, -(127.0f / 128.0f) * 0.15f * kPi},
        {-128, 1.0f, 0.15f * kPi},
        {0, 2.4f, 0.0f},
        {-64, 2.4f, std::pow(0.5f, 2.4f) * 0.15f * kPi},
        {64, 0.8f, -std::pow(0.5f, 0.8f) * 0.15f * kPi},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.steering));
        world->settings.cars[car->vehiclenumber].steeringexponent = c.exponent;
        car->input.steering = c.steering;
        car->mechanics.ForceStep(car);
        EXPECT_NEAR(car->input.steeringangle, c.angle, 1e-6f);
        EXPECT_EQ(car->mechanics.suspensions[0].steering, car->input.steeringangle) << "front wheels steer";
        EXPECT_EQ(car->mechanics.suspensions[2].steering, 0.0f) << "rear wheels do not";
    }
    // The exponent 0.8 of the last case is still stored and would give 0.271 rad here; the
    // expected 0.236 rad shows that it is ignored.
    car->input.controltype = CONTROL_COMPUTER;
    car->input.steering = -64;
    car->mechanics.ForceStep(car);
    EXPECT_NEAR(car->input.steeringangle, 0.5f * 0.15f * kPi, 1e-6f) << "the computer steers linearly";
}

// The shape comes from the player's binding at reset and travels with the world's state.
TEST_F(ForceStepTest, SteeringShapeIsTakenAtResetAndSaved)
{
    // The mappers are set up before the car is made, because the test edits the bindings through
    // the car's mapper entry.
    InitDeviceMappers();
    AddCarDeviceMapper();
    // Static, because a lambda without captures can still read it. It switches the device's answer
    // to a read between an axis and a plain button value.
    static int32_t axis = 0;
    nulldevice.control = [](t_device *, uint32_t command) -> uint32_t {
        return (command & 0xFF) == DEVCMD_READ ? (axis != 0 ? DEVICE_AXIS_BIT | 30000u : 0x80u) : 0u;
    };
    car = DriveCar();
    EXPECT_EQ(car->SimSettings().steeringexponent, 1.0f) << "no input bound to the steering";
    auto *bindings = reinterpret_cast<T_MAPPER_BINDING *>(car->input.mapperentry->bindings.data);
    T_MAPPER_BINDING *turn = FindMapperBinding(bindings, car->input.mapperentry->bindings.used, 10);
    ASSERT_NE(turn, nullptr);
    turn->inputs[0] = 7;
    world->ResetObjects();
    EXPECT_EQ(car->SimSettings().steeringexponent, 2.4f) << "keys or buttons";
    axis = 1;
    // Strength 0.5 gives 0.5 * 0.3 + 0.7 = 0.85. The new shape shows only after the reset that
    // follows.
    nulldevice.factors[0] = 0.5f;
    world->ResetObjects();
    EXPECT_FLOAT_EQ(car->SimSettings().steeringexponent, 0.5f * 0.3f + 0.7f) << "an axis, by its strength";

    std::vector<uint8_t> saved(world->GetWorldStateSize());
    world->SaveWorldState(saved.data());
    // With the device answering as a button again, a shape taken from it would be 2.4, so 0.85 can
    // only come from the saved state.
    axis = 0;   // another controller plays the state back
    ASSERT_TRUE(world->LoadWorldState(saved.data(), uint32_t(saved.size())));
    EXPECT_FLOAT_EQ(car->SimSettings().steeringexponent, 0.85f) << "the recorded shape, not the live one";
    EXPECT_FLOAT_EQ(world->settings.cars[car->vehiclenumber].steeringstrength, 0.5f);
    const float damaged = NAN;
    // Car records start at byte 20, and the exponent is the first float of each. The load still
    // succeeds with the NaN in place, and only the shape falls back to 1.
    std::memcpy(&saved[20 + car->vehiclenumber * SIM_CAR_RECORD_SIZE], &damaged, 4);
    ASSERT_TRUE(world->LoadWorldState(saved.data(), uint32_t(saved.size())));
    EXPECT_EQ(car->SimSettings().steeringexponent, 1.0f) << "a damaged shape steers linearly";
    // The car's input is reset while the mapper still exists; the mapper goes afterwards.
    car->input.Reset(car);
    RemoveCarDeviceMapper();
    CloseDeviceMappers();
}

TEST_F(ForceStepTest, BrakeShares)
{
    car = DriveCar({0.8f});
    Settle(0.5f);
    ASSERT_EQ(car->mechanics.wheelsonground, 4u);
    world->settings.cars[car->vehiclenumber].aids[0] = 1;
    world->settings.cars[car->vehiclenumber].aids[2] = 1;
    car->body->localangularvelocity.z = 0.5f;   // the yaw aid would move the shares
    car->input.handbrake = 255;
    car->input.brake = 0;
    car->mechanics.ForceStep(car);
    const cCarMechanics &m = car->mechanics;
    // The full torque for a share of 1: at 1200 kg this is 960 N·m, which the hand brake puts on
    // each rear wheel.
    const float strength = 0.8f * car->body->mass;
    EXPECT_EQ(m.braketorque[0], 0.0f) << "the hand brake: nothing at the front";
    EXPECT_EQ(m.braketorque[1], 0.0f);
    EXPECT_FLOAT_EQ(m.braketorque[2], strength) << "all of it at the rear, the aids idle";
    EXPECT_FLOAT_EQ(m.braketorque[3], strength);

    car->input.handbrake = 0;
    car->input.brake = 255;
    car->body->localangularvelocity.z = 0.0f;
    // With this aid off and no yaw rate, the foot brake shows its plain split of 0.6 front and 0.4
    // rear for each wheel.
    world->settings.cars[car->vehiclenumber].aids[2] = 0;
    car->mechanics.ForceStep(car);
    const float pedal = float(4096 - FixedCos(255 * 4)) * 0.00025f;
    EXPECT_FLOAT_EQ(m.braketorque[0], 0.6f * strength * pedal);
    EXPECT_FLOAT_EQ(m.braketorque[2], 0.4f * strength * pedal);
    // The pedal stays at 255, so the zero torques come from the flag and not from a released
    // brake.
    car->gearbox.flags |= GEARBOX_REVERSING;
    car->mechanics.ForceStep(car);
    for (const float t : m.braketorque) {
        EXPECT_EQ(t, 0.0f) << "reversing: the brake pedal drives";
    }
}

TEST_F(ForceStepTest, NoGroundLeavesTheSuspensionExtended)
{
    car = DriveCar();
    Place(car, {0.0f, 0.0f, 50.0f});
    // One tick from 50 m drops the car by only millimetres, so the probes cannot reach the ground.
    Ticks(1);
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        const cCarMechanics &m = car->mechanics;
        EXPECT_EQ(m.grounds[w].kind, 0);
        EXPECT_EQ(m.grounds[w].separation, POINT_NO_HIT);
        EXPECT_EQ(m.suspensions[w].compression, 0.0f);
        EXPECT_EQ(m.suspensions[w].Load(), 0.0f);
        EXPECT_EQ(m.wheels[w].tire.display[0], 0);
        EXPECT_EQ(m.wheels[w].tire.display[1], 0);
        EXPECT_EQ(m.slipvalue[w], 0);
    }
    EXPECT_EQ(car->mechanics.wheelsonground, 0u);
}

TEST_F(ForceStepTest, CountdownAllowsOnlyVerticalMotion)
{
    car = DriveCar({}, GEAR_FIRST);
    world->settings.gameflags |= GAME_COUNTDOWN;
    car->input.accelerator = 255;
    // One tick at 5 m/s would already move the car 8 cm, so the 2 cm tolerance below demands that
    // this speed is removed within the first tick.
    car->body->velocity = {3.0f, -5.0f, 0.0f};
    car->body->angularvelocity = {0.0f, 0.0f, 1.0f};
    Seconds(1.0f);
    EXPECT_EQ(car->body->velocity.x, 0.0f);
    EXPECT_EQ(car->body->velocity.y, 0.0f);
    EXPECT_NEAR(car->body->position.x, 0.0f, 0.02f);
    EXPECT_NEAR(car->body->position.y, 0.0f, 0.02f);
    EXPECT_EQ(car->body->localangularvelocity.z, 0.0f) << "no yaw";
    for (const cWheel &w : car->mechanics.wheels) {
        EXPECT_EQ(w.body->localangularvelocity.x, 0.0f) << "no wheel spin";
    }
    world->settings.gameflags &= ~GAME_COUNTDOWN;
    Seconds(1.0f);
    EXPECT_GT(Speed(car), 1.0f) << "after the countdown the car goes";
}

TEST_F(ForceStepTest, ForceFeedbackValuesInTheDevice)
{
    car = DriveCar({}, GEAR_FIRST);
    ResetSurfaceProps();
    for (uint32_t column = 0; column < SURFACE_TYPES; column++) {
        // The whole row gets extreme values, so whichever surface the ground has, the products far
        // exceed the device's ranges and the limits are really put to work.
        T_SURFACE_PROPS *cell = GetSurfacePairPropsForEdit(16, column);
        cell->turn_friction = 1e6f;
        cell->vib_ampl = 1e9f;
        cell->vib_freq = 1e9f;
        cell->vib_rnd = 1e-9f;
    }
    car->mechanics.values.frontcaster = 1e6f;
    world->settings.gameflags |= GAME_FORCE_FEEDBACK;
    car->input.accelerator = 255;
    car->input.steering = 100;
    bool pushed = false;
    for (int tick = 0; tick < 120; tick++) {
        world->Step();
        // The slots are read as signed numbers because the steering force in slot 5 can be
        // negative.
        const auto value = [&](uint32_t slot) { return int32_t(nulldevice.effects[slot][0]); };
        for (const uint32_t slot : {0u, 1u, 3u, 6u}) {
            ASSERT_GE(value(slot), 0) << slot;
            ASSERT_LE(value(slot), 10000) << slot;
        }
        ASSERT_GE(value(2), 2000) << "the rumble period's floor";
        ASSERT_EQ(value(7), value(2) >> 4) << "the vibration period";
        ASSERT_GE(value(5), -10000);
        ASSERT_LE(value(5), 10000);
        // Slots that stayed at zero would pass the range checks, so one slot must reach its
        // maximum at least once.
        pushed = pushed || value(1) == 10000;
    }
    EXPECT_TRUE(pushed) << "huge products saturate at the range";
    world->settings.gameflags &= ~GAME_FORCE_FEEDBACK;
    world->Step();
    EXPECT_EQ(nulldevice.effects[5][0], 0u) << "switched off: no steering force";
}

TEST_F(ForceStepTest, CameraFiltersOfAFollowedCar)
{
    car = DriveCar({}, GEAR_FIRST);
    car->input.accelerator = 255;
    car->input.steering = -100;
    Seconds(1.0f);
    // A squared length of zero means that all three components are zero.
    EXPECT_EQ(FVectorDot(car->mechanics.camerafilter[0], car->mechanics.camerafilter[0]), 0.0f)
        << "no race camera follows the car";
    T_RACE_CAMERA camera = {car, {0.0f, 3.0f, 1.0f}, 0};
    _GameCarBase.cameras[0] = &camera;
    Seconds(1.0f);
    const cCarMechanics &m = car->mechanics;
    EXPECT_LT(m.camerafilter[0].y, 0.0f) << "the push of the acceleration, forwards";
    EXPECT_NE(m.camerafilter[1].y, 0.0f);
    EXPECT_NE(m.camerafilter[2].y, 0.0f);
    EXPECT_GT(m.headturn, 0.0f) << "the head turns into a left turn";
    // The global must not keep a pointer to the local camera after the test returns.
    _GameCarBase.cameras[0] = nullptr;
}

TEST_F(ForceStepTest, WithoutAnInputDeviceTheStepEndsBeforeTheWheels)
{
    car = DriveCar();
    car->input.input = nullptr;
    Ticks(5);
    // The car does stand on the ground. The step probes first and then stops for lack of a device,
    // so the wheel count and the loads stay at zero.
    EXPECT_EQ(car->mechanics.wheelsonground, 0u);
    for (const cSuspension &s : car->mechanics.suspensions) {
        EXPECT_EQ(s.Load(), 0.0f);
    }
    EXPECT_EQ(car->mechanics.grounds[0].kind, CONTACT_TRIANGLE) << "the probes still ran";
}

TEST_F(ForceStepTest, UpsideDownAndStillIsEliminatedOnce)
{
    car = DriveCar();
    FMATRIX m;
    FMatMakeIdentity(&m);
    // Half a turn about the lengthwise axis puts the roof down and keeps the heading.
    FMatMakeYRot(&m, kPi);
    SetFMatRow(&m, 3, {0.0f, 0.0f, 0.8f});
    car->body->ResetToMatrix(&m);
    uint32_t substeps = 0, at = 0;
    // A world step counts as four substeps, so the limit is 720 steps or 12 s, which ends the loop
    // even if no elimination comes.
    while (substeps < 4 * 60 * 12 && car->elimination == 0) {
        world->Step();
        substeps += 4;
        if (car->mechanics.roofcounter > 0 && at == 0) {
            at = substeps;
        }
    }
    EXPECT_EQ(car->elimination, 426u);
    EXPECT_TRUE(car->IsFinished());
    EXPECT_EQ(car->input.controltype, CONTROL_HALT);
    EXPECT_EQ(_GameCarBase.eliminatedcount, 1u);
    Seconds(2.0f);
    EXPECT_EQ(_GameCarBase.eliminatedcount, 1u) << "once";
    EXPECT_EQ(car->elimination, 426u);
}

TEST_F(ForceStepTest, DamageEliminations)
{
    car = DriveCar();
    struct Case {
        uint32_t index[4];
        uint32_t count;
        uint32_t code;
    };
    const Case cases[] = {
        {{0, 1}, 2, 429},
        {{4, 5, 6, 7}, 4, 430},
        {{CAR_DAMAGE_CHASSIS}, 1, 428},
        {{CAR_DAMAGE_ENGINE}, 1, 427},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        world->ResetObjects();
        // The finished flag and the count are cleared by hand so that each case starts as a
        // running car with nobody eliminated.
        car->flags &= ~CAR_FINISHED;
        _GameCarBase.eliminatedcount = 0;
        EXPECT_EQ(car->UpdateContactEffects(), 0u);
        // The count is needed because unused index entries are zero and would otherwise name
        // damage 0.
        for (uint32_t i = 0; i < c.count; i++) {
            car->mechanics.damage[c.index[i]] = 1.0f;
        }
        EXPECT_EQ(car->UpdateContactEffects(), c.code);
        EXPECT_TRUE(car->IsFinished());
        // Chassis damage alone gives 428, so an unchanged 429, 430 or 427 shows that the first
        // cause wins.
        car->mechanics.damage[CAR_DAMAGE_CHASSIS] = 1.0f;
        EXPECT_EQ(car->UpdateContactEffects(), c.code) << "later damage keeps the code";
        EXPECT_EQ(_GameCarBase.eliminatedcount, 1u);
    }
    world->ResetObjects();
    EXPECT_EQ(car->elimination, 0u) << "a reset";
    for (const float d : car->mechanics.damage) {
        EXPECT_EQ(d, 0.0f);
    }
}

// A contact of the car body as the contact solver hands it on: the frame at a point of the
// car frame with a normal (the car at the origin, unturned), the velocity in the frame.
struct T_BODY_HIT {
    cContact contact;
    fvector velocity;
};

// Row 2 of the frame is the normal and row 3 the point, so a negative z in the velocity means
// closing in along the normal. The second side is left empty for a test to fill.
T_BODY_HIT Hit(fvector point, fvector normal, fvector velocity)
{
    T_BODY_HIT h{};
    FMatMakeIdentity(&h.contact.frame);
    SetFMatRow(&h.contact.frame, 2, normal);
    SetFMatRow(&h.contact.frame, 3, point);
    h.contact.firstkind = CONTACT_GEOMETRY;
    h.velocity = velocity;
    return h;
}

TEST_F(ForceStepTest, ContactsDamageTheChassisAndTheWheelsTheyHit)
{
    car = DriveCar();
    // At the origin and unturned, world and car coordinates agree, so x > 0 is left and y < 0 is
    // the front.
    Place(car, {0.0f, 0.0f, 0.0f});
    cCarMechanics &m = car->mechanics;
    fvector force{};
    const float toe = m.suspensions[0].toe;

    T_BODY_HIT front = Hit({1.0f, -2.0f, 0.3f}, {0.6f, -0.8f, 0.0f}, {0.0f, 0.0f, -20.0f});
    car->OnContact(&front.contact, &front.velocity, &force, nullptr);
    EXPECT_EQ(car->sound.impact, 20000) << "the impact sound takes -uz x 1000";
    for (const float d : m.damage) {
        EXPECT_EQ(d, 0.0f) << "no damage while the game's damage switch is off";
    }
    EXPECT_EQ(m.bodycontacts, 1);

    world->settings.gameflags |= GAME_DAMAGE;
    car->OnContact(&front.contact, &front.velocity, &force, nullptr);
    // Damage grows with the square of the closing speed, 20² = 400. The lengthwise part of the
    // normal, 0.8² = 0.64, goes to the chassis: 0.0128, well under the 0.3 cap. The sideways part,
    // 0.6² = 0.36, goes to the wheel: 0.0144.
    EXPECT_FLOAT_EQ(m.damage[CAR_DAMAGE_CHASSIS], std::min(0.3f, 0.64f * 5e-5f * 400.0f));
    EXPECT_FLOAT_EQ(m.damage[0], 0.36f * 1e-4f * 400.0f) << "the front left wheel, on the side and end hit";
    EXPECT_EQ(m.damage[1], 0.0f);
    EXPECT_EQ(m.damage[2], 0.0f);
    EXPECT_NE(m.suspensions[0].toe, toe) << "its toe follows its damage";

    T_BODY_HIT right = Hit({-1.0f, 2.0f, 0.3f}, {-1.0f, 0.0f, 0.0f}, {3.0f, 4.0f, -10.0f});
    car->OnContact(&right.contact, &right.velocity, &force, nullptr);
    // The normal is fully sideways, so 10² * 1e-4 = 0.01, and the slide of 5 m/s (3 and 4
    // combined) adds 0.000005.
    EXPECT_FLOAT_EQ(m.damage[3], 1e-4f * 100.0f + 5.0f * 1e-6f) << "the rear right: the normal and the slide";
    car->flags |= CAR_FINISHED;
    const float before = m.damage[3];
    car->OnContact(&right.contact, &right.velocity, &force, nullptr);
    EXPECT_EQ(m.damage[3], before) << "a finished car takes no damage";
    // All four calls count, including the one with damage switched off and the one after the
    // finish.
    EXPECT_EQ(m.bodycontacts, 4);
}

TEST_F(ForceStepTest, GameOverSurfaceEliminates)
{
    car = DriveCar();
    T_MATERIAL material{};
    // The surface is found through the contact's second side: the triangle, then its material.
    material.surface = 17;
    T_COLLISION_TRIANGLE triangle{};
    triangle.material = &material;
    T_BODY_HIT hit = Hit({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f});
    hit.contact.secondkind = CONTACT_TRIANGLE;
    hit.contact.second = &triangle;
    fvector force{};
    for (int i = 0; i < 10; i++) {
        car->OnContact(&hit.contact, &hit.velocity, &force, nullptr);
    }
    T_BODY_HIT other = Hit({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f});
    car->OnContact(&other.contact, &other.velocity, &force, nullptr);
    EXPECT_EQ(car->gameover, 0u) << "any other contact clears the count";
    // Without the clearing these ten would bring the count to twenty, far past the limit.
    for (int i = 0; i < 10; i++) {
        car->OnContact(&hit.contact, &hit.velocity, &force, nullptr);
    }
    EXPECT_EQ(car->elimination, 0u);
    car->OnContact(&hit.contact, &hit.velocity, &force, nullptr);
    EXPECT_EQ(car->elimination, 425u) << "the eleventh contact in a row";
    EXPECT_TRUE(car->IsFinished());
}

TEST_F(ForceStepTest, GlobalDamageNeverFalls)
{
    car = DriveCar();
    float *d = car->mechanics.damage;
    d[0] = 0.3f;
    d[1] = 0.1f;
    car->mechanics.ForceStep(car);
    // Twice the sum of the two wheel damages: 2 * (0.3 + 0.1).
    EXPECT_FLOAT_EQ(d[CAR_DAMAGE_GLOBAL], 0.8f);
    d[0] = d[1] = 0.0f;
    d[CAR_DAMAGE_ENGINE] = 0.1f;
    car->mechanics.ForceStep(car);
    // Engine damage counts four times, as the last check shows, so 0.1 is worth only 0.4 and the
    // higher earlier value stays.
    EXPECT_FLOAT_EQ(d[CAR_DAMAGE_GLOBAL], 0.8f);
    d[CAR_DAMAGE_ENGINE] = 0.5f;
    car->mechanics.ForceStep(car);
    // 4 * 0.5 exceeds the kept 0.8, so the value rises, and it may go beyond 1.
    EXPECT_FLOAT_EQ(d[CAR_DAMAGE_GLOBAL], 2.0f);
}

}  // namespace
