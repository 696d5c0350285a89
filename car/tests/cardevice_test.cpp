// The car's input member: the control types with stub sources, the pedal dead ends, the
// digital steering filter, boost, recording, the network input that never waits, the
// state, and a virtual controller bound through the "Car" mapper.
#include <cmath>
#include <vector>
#include "car/tests/car_fixture.h"
#include "device/mapper.h"
#include "exec/execbase.h"
#include "object/dynamics.h"
#include "platform/input.h"

namespace {

using namespace cartest;

// Filled by RecordStub through the _CarReplayRecord hook, so its size counts the recorded frames
// and its content tells which entities were recorded. SetUp empties it because globals outlive a
// single test.
std::vector<uint32_t> gRecorded;   // entity of every recorded frame
// Result PlayStub hands back to the car; false plays the part of a replay that has no frame to
// give.
bool gReplayHasFrames = true;
uint32_t gReplayPlays = 0;

void RecordStub(cCar *car, const T_CONTROL_RECORD *record)
{
    gRecorded.push_back(car->input.entity);
}

// Counts the call before looking at gReplayHasFrames, so a test can tell "not asked" from "asked,
// no frame". With a frame it changes the accelerator alone, to 77; brake and buttons keep what the
// test put there, which shows that the values came through this hook.
bool PlayStub(cCar *car, uint32_t kind)
{
    gReplayPlays++;
    if (gReplayHasFrames) {
        car->input.accelerator = 77;
    }
    return gReplayHasFrames;
}

// Gives each test one car on the "Null" device with both replay hooks stubbed. Tests write the
// car's input record directly, run Step and read the record back. Only the virtual controller test
// replaces the device and goes through the mapper.
class CarDeviceTest : public CarTest {
protected:
    int32_t pad = -1;
    cCar *car = nullptr;

    void SetUp() override
    {
        CarTest::SetUp();
        // The anchor list belongs to the process-wide _ExecBase, so it is set up only when it has
        // no head yet; a later test finds it ready and must not initialise it again.
        if (!_ExecBase.anchor.head) {
            InitList(&_ExecBase.anchor, "Anchor", nullptr, 1);
        }
        ASSERT_TRUE(platform::InitInput());
        // The virtual pad is attached after the platform input is up and before the device system
        // starts; the controller test later picks it by the name "Pad A".
        pad = platform::AttachVirtualJoystick("Pad A", 6, 32, 1, false, false);
        ASSERT_GE(pad, 0);
        ASSERT_EQ(InitDeviceSystem(), 1);
        SetDevicesActive(true);
        InitDeviceMappers();
        AddCarDeviceMapper();
        // The second call is deliberate: the mapper test expects 13 controls after both, so adding
        // twice must not double them.
        AddCarDeviceMapper();
        gRecorded.clear();
        gReplayHasFrames = true;
        gReplayPlays = 0;
        _CarReplayRecord = RecordStub;
        _CarReplayPlay = PlayStub;
        _GameCarBase.gamemode = 4;   // no take-over before the start line
        car = RigCar();
        // Step does nothing without a device, so even tests that write the record by hand need one
        // here.
        car->input.input = FindDevice("Null");
        car->input.Reset(car);
    }
    void TearDown() override
    {
        // The hooks are cleared first, so nothing in the teardown can reach the stubs. The rest
        // runs from the car's world down through mappers and device system to the platform input,
        // which must outlive the pad attached to it.
        _CarReplayRecord = nullptr;
        _CarReplayPlay = nullptr;
        CarTest::TearDown();
        RemoveCarDeviceMapper();
        CloseDeviceMappers();
        CloseDeviceSystem();
        platform::DetachVirtualJoystick(pad);
        platform::CloseInput();
    }
    void Step()
    {
        car->input.Step(car);
    }
};

TEST_F(CarDeviceTest, TheMapperHoldsThirteenControlsOnce)
{
    // Looked up as "car" here and as "Car" below: the name matches without regard to case.
    T_DEVICE_MAPPER *mapper = FindDeviceMapper("car");
    ASSERT_NE(mapper, nullptr);
    EXPECT_EQ(mapper->controls.used, 13u);
    RemoveCarDeviceMapper();
    // One removal is enough although SetUp added the mapper twice; the additions are not counted.
    EXPECT_EQ(FindDeviceMapper("Car"), nullptr);
    RemoveCarDeviceMapper();   // nothing left: nothing done
}

TEST_F(CarDeviceTest, ControlTypesWithStubSources)
{
    struct Case {
        uint32_t type;
        uint32_t gameflags;
        uint32_t takeover;
        uint8_t accelerator, brake;
        uint32_t buttons;
        const char *why;
    };
    const uint32_t held = CARBUTTON_START | CARBUTTON_BOOST | CARBUTTON_CAMERA;
    // Each row gives the control type, game flags and take-over count, then the accelerator, brake
    // and buttons expected after one Step. Each row starts from accelerator 241, brake 19 and the
    // held buttons, so an unchanged value means the source left it alone.
    const Case cases[] = {
        {1, 0, 0, 255, 0, held, "the controller filter: 241 reads 255, 19 reads 0"},
        {3, 0, 2, 241, 19, held, "a take-over count above 1: the computer drives, the record is left"},
        {CONTROL_NONE, 0, 0, 241, 19, held, "type 4 keeps the record"},
        {CONTROL_HALT, 0, 0, 0, 200, CARBUTTON_START, "brake 20 x 10 m/s, only Start kept"},
        {1, GAME_BRAKE_TO_HALT, 0, 0, 200, CARBUTTON_START, "bit 24 forces type 9"},
        {CONTROL_COAST, 0, 0, 0, 0, held & ~CARBUTTON_BOOST, "coast: no pedals, no boost"},
        {CONTROL_FULL_BRAKE, 0, 0, 0, 255, 0, "full brake, no buttons"},
        {CONTROL_REPLAY, 0, 0, 77, 19, held, "replay playback fills the record"},
        {CONTROL_COMPUTER, 0, 0, 241, 19, held, "the computer driver fills it in its own step"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        car->input.entity = 2;       // not a local human: the mapper is not read
        car->input.SetDevice(c.type);
        world->settings.gameflags = c.gameflags;
        _GameCarBase.takeover = c.takeover;
        // Forward is negative y, so this is 10 m/s ahead. The halt rows turn it into a brake of 20
        // x 10 = 200, still below the byte's limit of 255.
        car->body->localvelocity = {0.0f, -10.0f, 0.0f};
        // The record is written anew for each row, since Step changes it in place and the result
        // of one row would otherwise feed the next.
        car->input.accelerator = 241;
        car->input.brake = 19;
        car->input.buttons = held;
        Step();
        EXPECT_EQ(car->input.accelerator, c.accelerator);
        EXPECT_EQ(car->input.brake, c.brake);
        EXPECT_EQ(car->input.buttons, c.buttons);
        EXPECT_EQ(car->input.previousbuttons, c.buttons) << "the buttons are applied after every source";
    }
    world->settings.gameflags = 0;
    _GameCarBase.takeover = 0;
    {
        SCOPED_TRACE("a replay without frames returns to the initial type when the level state is 5");
        car->input.SetDevice(1);
        // Writing the field directly changes the current type only. The initial type stays 1 from
        // SetDevice, and that is the one Step falls back to.
        car->input.controltype = CONTROL_REPLAY;
        gReplayHasFrames = false;
        _GameCarBase.levelstate = 4;
        Step();
        EXPECT_EQ(car->input.controltype, CONTROL_REPLAY);
        _GameCarBase.levelstate = 5;
        Step();
        EXPECT_EQ(car->input.controltype, 1u);
        EXPECT_EQ(car->input.RestoreDevice(), 1u);
        _GameCarBase.levelstate = 0;
    }
    {
        SCOPED_TRACE("the second kind plays only while the level's replay field is set");
        car->input.SetDevice(CONTROL_REPLAY2);
        // The check uses a difference because the rows and the block above have already played.
        // gReplayHasFrames is still false here, which does not matter: PlayStub counts the call
        // either way.
        const uint32_t before = gReplayPlays;
        Step();
        EXPECT_EQ(gReplayPlays, before);
        _GameCarBase.replayfield = 1;
        Step();
        EXPECT_EQ(gReplayPlays, before + 1);
        _GameCarBase.replayfield = 0;
    }
}

TEST_F(CarDeviceTest, DigitalSteeringFilter)
{
    cCarDevice &d = car->input;
    d.steeringstrength = 1.0f;
    // The second flag steers towards positive values. At 100 km/h one update adds 0.1 of the full
    // 127, so filtered becomes 12.7 and the byte, cut to a whole number, 12.
    d.DigitalSteering(false, true, 100.0f / 3.6f);
    EXPECT_EQ(d.steering, int8_t(0.1f * 127.0f)) << "rate 200 / 1000 kept at 0.1";
    EXPECT_NEAR(d.filtered, 12.7f, 1e-4f);

    d.filtered = 15.0f;
    float expected = 15.0f;
    std::vector<int> bytes;
    // Starting at 15, the 19th update leaves about 2.03 and the byte 2; the 20th would leave 1.82
    // and the byte 1, so both snap to 0 and the loop ends. The limit of 40 only stops a filter
    // that never settles.
    for (int i = 0; i < 40 && d.filtered != 0.0f; i++) {
        d.DigitalSteering(false, false, 0.0f);
        expected *= 0.9f;
        bytes.push_back(d.steering);
        // The update that snaps to 0 is left out, as it departs from the plain 0.9 decay.
        if (d.steering != 0) {
            EXPECT_NEAR(d.filtered, expected, 1e-3f) << "a tenth less per update";
        }
    }
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), 0);
    EXPECT_EQ(bytes[bytes.size() - 2], 2) << "snaps to 0 once the byte would be 1";

    d.filtered = 0.0f;
    for (int i = 0; i < 200; i++) {
        d.DigitalSteering(true, true, 0.0f);
    }
    EXPECT_LE(d.steering, -125) << "both inputs steer towards -127, as the first alone";
    d.DigitalSteering(true, false, 50.0f);
    EXPECT_LT(d.filtered, -126.0f);
}

TEST_F(CarDeviceTest, BoostNeedsAForwardGearOrNoReversing)
{
    car->input.SetDevice(CONTROL_NONE);
    // 8500 of 10000 puts the jet at 0.85 of its maximum, where the boost is expected to give full
    // throttle once the gear allows it.
    car->jet.maxrpm = 10000;
    car->jet.rpm = 8500;
    {
        SCOPED_TRACE("reverse at 5 km/h");
        car->gearbox.gear = GEAR_REVERSE;
        car->body->localvelocity = {0.0f, 5.0f / 3.6f, 0.0f};
        car->input.buttons = CARBUTTON_BOOST;
        Step();
        EXPECT_EQ(car->jetthrottle, 0);
        EXPECT_EQ(car->jetthrottlevalue, 0.0f);
    }
    {
        SCOPED_TRACE("first gear, the jet at 0.85 of its maximum");
        // Only the gear changes: the car still rolls backwards at 5 km/h, and type 4 has kept the
        // boost button in the record. The forward gear alone is thus enough to let the jet run.
        car->gearbox.gear = GEAR_FIRST;
        Step();
        EXPECT_EQ(car->jetthrottle, 255);
        EXPECT_FLOAT_EQ(car->jetthrottlevalue, 1.0f);
    }
    {
        SCOPED_TRACE("released: the jet is off again; the hand brake and flaps follow their buttons");
        car->input.buttons = CARBUTTON_HANDBRAKE | CARBUTTON_FLAPS;
        Step();
        EXPECT_EQ(car->jetthrottlevalue, 0.0f);
        EXPECT_EQ(car->input.handbrake, 255);
        EXPECT_EQ(car->input.flaps, 255);
        _GameCarBase.flags = GAME_PAUSED;
        car->input.buttons = 0;
        Step();
        EXPECT_EQ(car->input.handbrake, 255) << "while the game is paused the buttons change nothing";
        _GameCarBase.flags = 0;
    }
}

TEST_F(CarDeviceTest, RecordingAndTheFirstSubStepOnly)
{
    car->input.SetDevice(CONTROL_NONE);
    // Of these four entities only 1 and 4 reach the record hook, in the order stepped.
    for (uint32_t entity : {1u, 2u, 4u, 5u}) {
        car->input.entity = entity;
        Step();
    }
    EXPECT_EQ(gRecorded, (std::vector<uint32_t>{1, 4}));
    _Dynamics->flags |= DYNAMICS_PAUSE;
    // Entity 1 is known from above to be recorded, so in each check that follows a count still at
    // 2 can only come from the condition being tried.
    car->input.entity = 1;
    Step();
    _Dynamics->flags &= ~DYNAMICS_PAUSE;
    EXPECT_EQ(gRecorded.size(), 2u) << "never while the world is paused";
    _Dynamics->substep = 1;
    Step();
    _Dynamics->substep = 0;
    EXPECT_EQ(gRecorded.size(), 2u) << "only the first sub-step acts";
    car->input.input->flags |= DEVICE_LOST;
    Step();
    EXPECT_EQ(gRecorded.size(), 2u) << "a lost device is reset and the frame skipped";
    car->input.input->flags &= ~DEVICE_LOST;
    car->input.input = nullptr;
    Step();
    EXPECT_EQ(gRecorded.size(), 2u) << "no device: nothing";
}

TEST_F(CarDeviceTest, NetworkInputNeverWaits)
{
    cCarDevice &d = car->input;
    d.SetDevice(CONTROL_NETWORK);
    // All button bits are set on purpose, to show that only those in CARBUTTON_DEFINED survive.
    // The sixth value is the signed steering.
    d.PostNetworkRecord(car, {0xFFFFFFFFu, 200, 10, 1, 2, -50, 3});
    Step();
    EXPECT_EQ(car->receivedframe.load(), 0u) << "the flag is cleared once consumed";
    EXPECT_EQ(d.accelerator, 200);
    EXPECT_EQ(d.steering, -50);
    EXPECT_EQ(d.buttons, CARBUTTON_DEFINED) << "undefined bits are masked";
    // Puts the boost into the held record, so that the coasting has both a pedal and a button to
    // clear.
    d.buttons = CARBUTTON_BOOST;
    d.accelerator = 200;
    // No new record arrives during these steps. Up to NETWORK_COAST_FRAMES the old accelerator
    // must stand; by frame 1000 it must have dropped to 0.
    for (uint32_t frame = 1; frame <= 1000; frame++) {
        Step();
        if (frame == NETWORK_COAST_FRAMES) {
            EXPECT_EQ(d.accelerator, 200) << "the last record is held";
        }
    }
    EXPECT_EQ(d.accelerator, 0) << "then the car coasts";
    EXPECT_EQ(d.buttons & CARBUTTON_BOOST, 0u);
    d.PostNetworkRecord(car, {0, 90, 0, 0, 0, 0, 0});
    Step();
    EXPECT_EQ(d.accelerator, 90) << "a new record ends the coasting";
}

TEST_F(CarDeviceTest, StateIsSixteenBytesWithZeroPadding)
{
    cCarDevice &d = car->input;
    d.SetRecord({0x4001, 1, 2, 3, 4, -5, 6});
    d.previousbuttons = 0x1000;
    // One byte longer than the state and filled with 0xEE: the last byte shows a write past the
    // end, and the others show padding that was not set to zero.
    uint8_t state[DEVICE_STATE_SIZE + 1];
    std::fill(std::begin(state), std::end(state), 0xEE);
    d.SaveState(state);
    // Low byte first: buttons 0x4001 are 01 40 00 00, then six single bytes with steering -5 as
    // FB, two bytes of padding, and previous buttons 0x1000 as 00 10 00 00; 4 + 6 + 2 + 4 = 16.
    const uint8_t expected[DEVICE_STATE_SIZE] = {0x01, 0x40, 0, 0, 1, 2, 3, 4, 0xFB, 6, 0, 0, 0x00, 0x10, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), state));
    EXPECT_EQ(state[DEVICE_STATE_SIZE], 0xEE);
    d.Reset(car);
    d.LoadState(state);
    EXPECT_EQ(d.buttons, 0x4001u);
    EXPECT_EQ(d.steering, -5);
    EXPECT_EQ(d.previousbuttons, 0x1000u);
}

TEST_F(CarDeviceTest, VirtualControllerSteersThroughTheCarMapper)
{
    cCarDevice &d = car->input;
    d.SetInputDevice("Pad A");
    ASSERT_NE(d.input, nullptr);
    EXPECT_EQ(d.controltype, uint32_t(DEVTYPE_CONTROLLER)) << "the device's own type";
    _GameCarBase.gamemode = 4;
    car->racestate.laps = 1;
    T_DEVICE_MAPPER *mapper = FindDeviceMapper("Car");
    ASSERT_NE(d.mapperentry, nullptr);
    // A binding takes three input slots, and the unused ones are filled with MAPPER_NO_INPUT. Axes
    // are numbered from 0, while buttons start at DEVICE_FIRST_BUTTON.
    const uint16_t x[3] = {0, MAPPER_NO_INPUT, MAPPER_NO_INPUT};
    const uint16_t z[3] = {2, MAPPER_NO_INPUT, MAPPER_NO_INPUT};
    const uint16_t button0[3] = {uint16_t(DEVICE_FIRST_BUTTON), MAPPER_NO_INPUT, MAPPER_NO_INPUT};
    // Controls 10, 11 and 13 of the mapper end up in the steering, the accelerator and Gear Up, as
    // the checks below show.
    BindMapperInput(mapper, d.mapperentry, nullptr, 10, x, 1, 0);
    BindMapperInput(mapper, d.mapperentry, nullptr, 11, z, 0, 0);
    BindMapperInput(mapper, d.mapperentry, nullptr, 13, button0, 0, 0);
    d.Reset(car);                    // keeps the player's inputs, points the outputs at the record
    platform::SetVirtualJoystickAxis(pad, 0, 32767);
    platform::SetVirtualJoystickAxis(pad, 2, 32767);
    platform::SetVirtualJoystickButton(pad, 0, true);
    // The axis and button values set on the pad reach the device through this poll, so it has to
    // come before Step.
    PollJoystick(d.input);
    car->gearbox.SetFlags(false, true);
    // Taken before Step, as the shift happens inside it.
    const uint16_t gear = car->gearbox.gear;
    Step();
    EXPECT_EQ(d.steering, 127);
    EXPECT_EQ(d.accelerator, 255);
    EXPECT_EQ(d.buttons & CARBUTTON_GEAR_UP, CARBUTTON_GEAR_UP);
    EXPECT_NE(car->gearbox.gear, gear) << "a rising Gear Up shifts";
    platform::SetVirtualJoystickAxis(pad, 0, -32768);
    platform::SetVirtualJoystickAxis(pad, 2, -32768);
    PollJoystick(d.input);
    Step();
    // The lowest axis value, -32768, gives -127 and not -128, so steering has the same range on
    // both sides. The accelerator runs from 0 to 255 over the same axis travel.
    EXPECT_EQ(d.steering, -127);
    EXPECT_EQ(d.accelerator, 0);
}

}  // namespace
