// Host input: the key-code table, the system's key state, virtual controllers read in
// the designed layout, and the rumble that stands for the effects.
#include "platform/input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Each test starts with input initialised and all keys up, and works on controllers that exist
// only in software. Attach makes one and records its id, OpenLast opens it, and the test then
// moves its axes, buttons and hat and looks at the result through Read. TearDown detaches whatever
// is still recorded, so no controller is left for the next test to count.
class Input : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::InitInput());
        platform::ClearKeyStates();
    }
    void TearDown() override
    {
        for (int32_t id : attached) {
            platform::DetachVirtualJoystick(id);
        }
        // The rumble test registers the address of a vector on its own stack, so the recorder must
        // not stay set after the test.
        platform::SetEffectRecorder(nullptr, nullptr);
        platform::CloseInput();
    }
    int32_t Attach(const char *name, bool rumble, bool gamepad)
    {
        // Six axes, 32 buttons and one hat: the tests reach axis 5, button 31 and hat 0, the last
        // of each.
        const int32_t id = platform::AttachVirtualJoystick(name, 6, 32, 1, rumble, gamepad);
        EXPECT_GE(id, 0);
        attached.push_back(id);
        return id;
    }
    // Opens the controller most recently attached (SDL gives it the last index).
    platform::InputJoystick *OpenLast()
    {
        const uint32_t count = platform::CountJoysticks();
        // With no controller, count - 1 would wrap to 4294967295, so the empty case gives null and
        // the caller's ASSERT_NE stops the test.
        return count ? platform::OpenJoystick(count - 1) : nullptr;
    }
    // Polls first, so that what a test has just set on the virtual controller shows in the state.
    // The joystick must be acquired already; tests that expect a refusal call ReadJoystickState
    // themselves.
    platform::JoystickState Read(platform::InputJoystick *joystick)
    {
        platform::PollJoysticks();
        platform::JoystickState state{};
        EXPECT_EQ(platform::ReadJoystickState(joystick, &state), platform::INPUT_OK);
        return state;
    }
    std::vector<int32_t> attached;
};

TEST(KeyCodes, SpotTable)
{
    struct Case { SDL_Scancode scancode; uint8_t code; const char *why; };
    // The extended keys carry the high bit over a plain code: the keypad's Enter is 0x1C + 0x80 =
    // 0x9C, and Up is 0x48 + 0x80 = 0xC8.
    const Case cases[] = {
        { SDL_SCANCODE_ESCAPE, 0x01, "Esc" },
        { SDL_SCANCODE_A, 0x1E, "A" },
        { SDL_SCANCODE_RETURN, 0x1C, "Enter" },
        { SDL_SCANCODE_SPACE, 0x39, "Space" },
        { SDL_SCANCODE_LSHIFT, 0x2A, "Left Shift" },
        { SDL_SCANCODE_F1, 0x3B, "F1" },
        { SDL_SCANCODE_UP, 0xC8, "Up, an extended key" },
        { SDL_SCANCODE_DOWN, 0xD0, "Down" },
        { SDL_SCANCODE_LEFT, 0xCB, "Left" },
        { SDL_SCANCODE_RIGHT, 0xCD, "Right" },
        { SDL_SCANCODE_DELETE, 0xD3, "Delete" },
        { SDL_SCANCODE_KP_ENTER, 0x9C, "the keypad's Enter is not Enter" },
        { SDL_SCANCODE_RCTRL, 0x9D, "right Control is not left Control" },
        { SDL_SCANCODE_0, 0x0B, "0 follows 9" },
        { SDL_SCANCODE_M, 0x32, "the last letter of the bottom row" },
        { SDL_SCANCODE_UNKNOWN, 0, "no key" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(platform::KeyCodeFromScancode(c.scancode), c.code) << c.why;
    }
    // Both sides of the table's range: a negative index and the first one past the last scancode
    // must give 0, as an unknown key does.
    EXPECT_EQ(platform::KeyCodeFromScancode(-1), 0);
    EXPECT_EQ(platform::KeyCodeFromScancode(SDL_NUM_SCANCODES), 0);
}

TEST(KeyCodes, EveryLetterAndDigitHasItsOwnCode)
{
    bool seen[256] = {};
    // SDL numbers A to Z, then 1 to 9, then 0 without a gap, so this one range covers the 36 keys.
    for (int s = SDL_SCANCODE_A; s <= SDL_SCANCODE_0; ++s) {
        const uint8_t code = platform::KeyCodeFromScancode(s);
        // Code 0 means no key, so it ends the test at once; a repeated code is only noted and the
        // loop goes on to show the others.
        ASSERT_NE(code, 0) << s;
        EXPECT_FALSE(seen[code]) << "scancode " << s << " repeats code " << int(code);
        seen[code] = true;
    }
}

TEST_F(Input, InjectedKeyReadsAtItsCodeOnceAcquired)
{
    platform::InputKeyboard *keyboard = platform::OpenKeyboardInput();
    ASSERT_NE(keyboard, nullptr);
    uint8_t keys[256];
    // Opening is not enough: until the keyboard is acquired a read is refused.
    EXPECT_EQ(platform::ReadKeyboardInput(keyboard, keys), platform::INPUT_NOTACQUIRED);
    ASSERT_TRUE(platform::AcquireKeyboardInput(keyboard));

    platform::SetScancodeState(SDL_SCANCODE_A, true);
    ASSERT_EQ(platform::ReadKeyboardInput(keyboard, keys), platform::INPUT_OK);
    // A key that is down reads as 0x80, the high bit of its byte, and not as 1.
    EXPECT_EQ(keys[platform::KEY_A], 0x80);
    EXPECT_EQ(keys[platform::KEY_Z], 0);

    platform::SetScancodeState(SDL_SCANCODE_A, false);
    // Keys can be set by scancode or by key code, and both must land in the same 256-byte state.
    // Releasing A in the same step shows that a read gives the present state and does not gather
    // past presses.
    platform::SetKeyState(platform::KEY_DELETE, true);
    ASSERT_EQ(platform::ReadKeyboardInput(keyboard, keys), platform::INPUT_OK);
    EXPECT_EQ(keys[platform::KEY_A], 0);
    EXPECT_EQ(keys[platform::KEY_DELETE], 0x80);

    platform::ClearKeyStates();
    EXPECT_EQ(platform::GetKeyState(platform::KEY_DELETE), 0);
    platform::CloseKeyboardInput(keyboard);
}

TEST_F(Input, PlainControllerInTheDesignedLayout)
{
    const int32_t id = Attach("Test Wheel", false, false);
    platform::JoystickInfo info;
    ASSERT_TRUE(platform::GetJoystickInfo(platform::CountJoysticks() - 1, &info));
    EXPECT_STREQ(info.name, "Test Wheel");
    EXPECT_FALSE(info.forcefeedback);
    EXPECT_EQ(info.devtype, 0x16);

    platform::InputJoystick *joystick = OpenLast();
    ASSERT_NE(joystick, nullptr);
    platform::JoystickState state{};
    EXPECT_EQ(platform::ReadJoystickState(joystick, &state), platform::INPUT_NOTACQUIRED);
    ASSERT_TRUE(platform::AcquireJoystick(joystick));

    // The signed range is shifted by 32768 to start at 0: -32768 reads 0, 0 reads 32768 and 32767
    // reads 65535.
    platform::SetVirtualJoystickAxis(id, 0, -32768);
    platform::SetVirtualJoystickAxis(id, 1, 32767);
    platform::SetVirtualJoystickAxis(id, 5, 0);
    platform::SetVirtualJoystickButton(id, 3, true);
    platform::SetVirtualJoystickButton(id, 31, true);
    platform::SetVirtualJoystickHat(id, 0, platform::VHAT_UP | platform::VHAT_RIGHT);
    state = Read(joystick);
    EXPECT_EQ(state.axes[0], 0);
    EXPECT_EQ(state.axes[1], 65535);
    EXPECT_EQ(state.axes[5], 32768);
    EXPECT_EQ(state.buttons[3], 0x80);
    EXPECT_EQ(state.buttons[31], 0x80);
    EXPECT_EQ(state.buttons[2], 0);
    // Hat angles are hundredths of a degree clockwise from up, so up and right together give 45
    // degrees, 4500.
    EXPECT_EQ(state.hats[0], 4500u);
    // The controller was attached with a single hat, and a hat that does not exist must read as
    // centred, not as 0, which means up.
    EXPECT_EQ(state.hats[1], platform::HAT_CENTRED);

    const struct { uint8_t directions; uint32_t angle; } hats[] = {
        { 0, platform::HAT_CENTRED }, { platform::VHAT_UP, 0 },
        { platform::VHAT_DOWN | platform::VHAT_LEFT, 22500 },
        { platform::VHAT_LEFT | platform::VHAT_UP, 31500 },
    };
    for (const auto &h : hats) {
        platform::SetVirtualJoystickHat(id, 0, h.directions);
        EXPECT_EQ(Read(joystick).hats[0], h.angle) << int(h.directions);
    }

    ASSERT_TRUE(platform::DetachVirtualJoystick(id));
    // The id is already detached, so it is dropped here to keep TearDown from detaching it again.
    attached.clear();
    platform::PollJoysticks();
    // The handle outlives the device: reads report the loss and acquiring fails, but it must still
    // be closed.
    EXPECT_EQ(platform::ReadJoystickState(joystick, &state), platform::INPUT_LOST);
    EXPECT_FALSE(platform::AcquireJoystick(joystick));
    platform::CloseJoystick(joystick);
}

TEST_F(Input, GamepadSticksTriggersAndPad)
{
    const int32_t id = Attach("Test Pad", false, true);
    platform::InputJoystick *joystick = OpenLast();
    ASSERT_NE(joystick, nullptr);
    ASSERT_TRUE(platform::AcquireJoystick(joystick));

    // A gamepad is rearranged, not passed through by index: SDL's right stick Y is its axis 3 and
    // arrives in axes[4], and its left trigger is axis 4 and arrives in axes[2].
    platform::SetVirtualJoystickAxis(id, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    platform::SetVirtualJoystickAxis(id, SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    platform::SetVirtualJoystickAxis(id, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    platform::SetVirtualJoystickButton(id, SDL_CONTROLLER_BUTTON_A, true);
    platform::SetVirtualJoystickButton(id, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    platform::SetVirtualJoystickHat(id, 0, platform::VHAT_DOWN | platform::VHAT_RIGHT);
    const platform::JoystickState state = Read(joystick);
    EXPECT_EQ(state.axes[0], 0) << "left stick X is X";
    EXPECT_EQ(state.axes[4], 65535) << "right stick Y is Ry";
    EXPECT_EQ(state.axes[2], 65535) << "the left trigger is Z, 0 at rest";
    // A trigger rests at raw 0 and must read 0 here, where a stick axis at raw 0 would read 32768.
    EXPECT_EQ(state.axes[5], 0) << "the right trigger at rest";
    EXPECT_EQ(state.buttons[0], 0x80) << "A is button 0";
    EXPECT_EQ(state.buttons[4], 0x80) << "the left shoulder is button 4";
    // SDL's own number for the left shoulder is 9, so a press showing up here would mean that the
    // buttons were not rearranged.
    EXPECT_EQ(state.buttons[9], 0);
    EXPECT_EQ(state.hats[0], 13500u) << "the d-pad is the first hat";
    platform::CloseJoystick(joystick);
}

TEST_F(Input, RumbleFollowsConstantForceAndSineUntilUnacquired)
{
    Attach("Test Rumble", true, false);
    platform::JoystickInfo info;
    ASSERT_TRUE(platform::GetJoystickInfo(platform::CountJoysticks() - 1, &info));
    EXPECT_TRUE(info.forcefeedback);
    platform::InputJoystick *joystick = OpenLast();
    ASSERT_NE(joystick, nullptr);
    ASSERT_TRUE(platform::AcquireJoystick(joystick));

    std::vector<platform::EffectCall> calls;
    // A lambda that captures nothing converts to a plain function pointer, so the vector travels
    // through the user argument.
    platform::SetEffectRecorder([](const platform::EffectCall &call, void *user) {
        static_cast<std::vector<platform::EffectCall> *>(user)->push_back(call);
    }, &calls);

    platform::EffectParams constant{};
    constant.kind = platform::EFFECT_CONSTANT;
    constant.gain = 10000;
    platform::InputEffect *push = platform::CreateJoystickEffect(joystick, constant);
    platform::EffectParams sine{};
    sine.kind = platform::EFFECT_SINE;
    sine.gain = 10000;
    platform::InputEffect *buzz = platform::CreateJoystickEffect(joystick, sine);
    ASSERT_TRUE(push && buzz);
    platform::StartJoystickEffect(push, 1);
    platform::StartJoystickEffect(buzz, 1);

    constant.force = -5000;
    ASSERT_TRUE(platform::SetJoystickEffect(push, constant, platform::EFFECT_TYPESPECIFIC));
    // Half of the full force at full gain: 5000 / 10000 * 65535 = 32767.5, cut to 32767. The sign
    // is dropped.
    EXPECT_EQ(calls.back().lowmotor, 32767) << "a push either way drives the heavy motor";
    sine.magnitude = 10000;
    sine.gain = 2500;
    ASSERT_TRUE(platform::SetJoystickEffect(buzz, sine, platform::EFFECT_TYPESPECIFIC | platform::EFFECT_GAIN));
    // Full magnitude at a quarter gain: 65535 * 2500 / 10000 = 16383.75, cut to 16383. The heavy
    // motor keeps the push's level, as one call carries both motors.
    EXPECT_EQ(calls.back().highmotor, 16383);
    EXPECT_EQ(calls.back().lowmotor, 32767);

    ASSERT_TRUE(platform::SetJoystickProperty(joystick, platform::JOYPROP_FFGAIN, 5000));
    // No flag is passed, so the effect itself stays as it was; the call makes the new device gain
    // show in a record. Half of 32767.5 is 16383.75, cut to 16383.
    platform::SetJoystickEffect(push, constant, 0);
    EXPECT_EQ(calls.back().lowmotor, 16383) << "the device gain scales every effect";

    platform::UnacquireJoystick(joystick);
    // The push still asks for a force of -5000, so the zeros come from the lost acquisition and
    // not from the parameters.
    platform::SetJoystickEffect(push, constant, platform::EFFECT_TYPESPECIFIC);
    EXPECT_EQ(calls.back().lowmotor, 0) << "no motor while not acquired";
    EXPECT_EQ(calls.back().highmotor, 0);

    platform::ReleaseJoystickEffect(buzz);
    EXPECT_EQ(calls.back().op, platform::EFFECTOP_RELEASE);
    platform::CloseJoystick(joystick);
}

}  // namespace
