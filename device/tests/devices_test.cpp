// Input devices over virtual controllers: the device list and its names, the keyboard,
// controller inputs in the designed numbering, activation, and the force-feedback schedule.
#include "device/device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/log.h"
#include "platform/input.h"

namespace {

// Axes take inputs 0 to 5 and button n is read at input 6 + n, so bit 27 becomes input 33. The
// four hat inputs must stay consecutive in this order, because the hat loop further down turns
// input - kHatUp into a bit number.
constexpr uint32_t kHatUp = 33;   // input index of the button word's bit 27
constexpr uint32_t kHatRight = 34;
constexpr uint32_t kHatDown = 35;
constexpr uint32_t kHatLeft = 36;

struct Virtual { const char *name; bool rumble; };

// Attaches the given virtual controllers, then starts the device module over them.
class Devices : public testing::Test {
protected:
    // The controllers must be attached before InitDeviceSystem, which builds the device list from
    // what it finds. An ASSERT in here leaves just this helper and not the calling test, so the
    // tests check the pointer from FindDevice themselves before using it.
    void Start(std::initializer_list<Virtual> sticks)
    {
        // _ExecBase is global and outlives a single test, so the guard keeps a later test from
        // initialising an anchor list that is already there.
        if (!_ExecBase.anchor.head) {   // exec's start-up makes it in the program
            InitList(&_ExecBase.anchor, "Anchor", nullptr, 1);
        }
        ASSERT_TRUE(platform::InitInput());
        for (const Virtual &v : sticks) {
            const int32_t id = platform::AttachVirtualJoystick(v.name, 6, 32, 1, v.rumble, false);
            ASSERT_GE(id, 0);
            // Kept in the order of sticks, so ids[0] is the first controller a test names,
            // whatever position it gets in the device list.
            ids.push_back(id);
        }
        ASSERT_EQ(InitDeviceSystem(), 1);
    }
    // Undoes Start in reverse: the device module closes while its controllers still exist, then
    // they are detached, and platform input closes last. It also runs after a fatal assertion, and
    // ids then holds just the controllers that were attached. Clearing the key states matters
    // because the keyboard test ends with Escape still held down.
    void TearDown() override
    {
        CloseDeviceSystem();
        platform::SetEffectRecorder(nullptr, nullptr);
        for (int32_t id : ids) {
            platform::DetachVirtualJoystick(id);
        }
        platform::ClearKeyStates();
        platform::CloseInput();
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        // The list ends in a node without a successor that is not an entry, so the loop tests
        // n->succ and not n. An empty list gives an empty vector, but the list must have been
        // initialised, since head is followed at once.
        for (t_Node *n = _DeviceBase.devices.head; n->succ; n = n->succ) {
            names.push_back(n->name);
        }
        return names;
    }
    std::vector<int32_t> ids;
};

// A plain TEST without the fixture, so no start-up comes before these calls. When it runs after
// other tests, it depends on CloseDeviceSystem having put the module back into its stopped state.
TEST(DevicesStopped, FindDeviceAnswersBeforeStartUp)
{
    EXPECT_EQ(FindDevice("Keyboard"), nullptr);
    AcquireAllDevices();   // no list yet: nothing to do, no crash
}

TEST_F(Devices, KeyboardControllersAndNullInListOrder)
{
    Start({ { "Pad A", false } });
    EXPECT_EQ(Names(), (std::vector<std::string>{ "Keyboard", "Pad A", "Null" }));
    t_device *keyboard = FindDevice("keyboard");
    ASSERT_NE(keyboard, nullptr) << "names are found without regard to case";
    EXPECT_EQ(keyboard->type, DEVTYPE_KEYBOARD);
    EXPECT_EQ(keyboard->hwtype, 19);
    EXPECT_EQ(FindDevice("Pad A")->type, DEVTYPE_CONTROLLER);
    EXPECT_EQ(FindDevice("Null")->type, DEVTYPE_NULL);
    EXPECT_EQ(_DeviceBase.devices.entrytype, DEVICE_LIST_TYPE);
}

TEST_F(Devices, RepeatedNamesStayReachable)
{
    // Force-feedback controllers come first and are all kept; a plain twin is not added.
    Start({ { "Wheel N", false }, { "Wheel N", true }, { "Wheel N", true } });
    EXPECT_EQ(Names(), (std::vector<std::string>{ "Keyboard", "Wheel N", "Wheel N(2)", "Null" }));
    // The plain controller was attached first, yet the name without a suffix belongs to a
    // force-feedback one. The order of attachment therefore does not decide which twin gets the
    // bare name.
    EXPECT_TRUE(FindDevice("Wheel N")->flags & DEVF_FORCEFEEDBACK);
    EXPECT_TRUE(FindDevice("Wheel N(2)")->flags & DEVF_FORCEFEEDBACK);

    // Added directly as a null device, which shows that the numbering goes by name and not by
    // device type. With "Wheel N" and "Wheel N(2)" in the list, the next free name is "Wheel
    // N(3)".
    t_device *third = NewDevice(DEVTYPE_NULL, NullDeviceControl, NullDeviceRefresh, "Wheel N");
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third->node.name, "Wheel N(3)") << "a third twin must not repeat N(2)";
    EXPECT_EQ(FindDevice("Wheel N(3)"), third);
}

TEST_F(Devices, NullDeviceReadsZeroForEveryCommand)
{
    Start({});
    t_device *null = FindDevice("Null");
    ASSERT_NE(null, nullptr);
    // The samples cover the edges of the other devices' numbering: first and last axis (0, 5),
    // first button (6), first hat input (33), last key (255), and 1000, which the mappers use for
    // an unbound input.
    for (uint32_t input : { 0u, 5u, 6u, 33u, 255u, 1000u }) {
        EXPECT_EQ(ReadDeviceInput(null, input), 0u) << input;
        EXPECT_EQ(GetDeviceInputInfo(null, input), 0u) << input;
    }
    // The null device answers 0 to the create command as well, and CreateDevice treats that as a
    // failure. The next test checks the message this produces.
    EXPECT_EQ(CreateDevice(null), 0u);
}

// Global because the hook is a bare function pointer without a user argument. Each line is copied
// into a string, so it stays valid whatever the logger does with its buffer afterwards.
std::vector<std::string> gLines;
void CatchLine(char *text) { gLines.emplace_back(text); }

TEST_F(Devices, DesignedMessagesReachTheHookAsTheyStand)
{
    gLines.clear();
    const int32_t level = _ExecBase.loglevel;
    _ExecBase.loglevel = 3;
    // Installed before Start, because the first expected line is written during the start-up
    // itself.
    SetPrintfPipe(CatchLine);
    Start({});
    EXPECT_EQ(CreateDevice(FindDevice("Null")), 0u);
    // The hook and the log level are put back before the first ASSERT, so a failing check cannot
    // leave them changed for the tests that follow.
    SetPrintfPipe(nullptr);
    _ExecBase.loglevel = level;
    ASSERT_EQ(gLines.size(), 2u);
    // rfind with position 0 can match just at the start, so comparing it with 0 tests for a
    // prefix. The rest of the line is not compared.
    EXPECT_EQ(gLines[0].rfind("InitDeviceSystem Allocated ", 0), 0u) << gLines[0];
    EXPECT_NE(gLines[0].back(), '\n') << "the log adds the line end";
    EXPECT_EQ(gLines[1], "CreateDevice: Could not create device Null");
}

TEST_F(Devices, KeyboardReadsTheInjectedKeyAfterARefresh)
{
    Start({});
    t_device *keyboard = FindDevice("Keyboard");
    ASSERT_NE(keyboard, nullptr);
    // AttachDeviceToMapper sets this flag when a mapper uses a device. No mapper takes part here,
    // so the test sets it by hand.
    keyboard->flags |= DEVF_REFRESH;
    platform::SetKeyState(platform::KEY_SPACE, true);
    EXPECT_EQ(ReadDeviceInput(keyboard, platform::KEY_SPACE), 0u) << "not before the refresh";
    RefreshDevice(keyboard);
    EXPECT_EQ(ReadDeviceInput(keyboard, platform::KEY_SPACE), 0x80u);
    // The key was up before this refresh, so a stored previous state would read 0. The keyboard
    // keeps none and answers with the current byte instead.
    EXPECT_EQ(ReadDevicePrevious(keyboard, platform::KEY_SPACE), 0x80u) << "no previous state";
    EXPECT_EQ(ReadDeviceInput(keyboard, platform::KEY_A), 0u);
    EXPECT_EQ(ReadDeviceInput(keyboard, 300), 0u) << "past the key array";
    for (uint32_t key : { 0u, 1u, 0x39u, 255u }) {
        EXPECT_EQ(GetDeviceInputInfo(keyboard, key), DEVICE_BUTTON_INFO);
    }

    // From here the key goes up while the keyboard is released. The refresh must not fetch that
    // change, and the new state shows only after AcquireDevice and one more refresh.
    ASSERT_EQ(UnAcquireKeyboard(keyboard), 1);
    platform::SetKeyState(platform::KEY_SPACE, false);
    RefreshDevice(keyboard);
    EXPECT_EQ(ReadDeviceInput(keyboard, platform::KEY_SPACE), 0x80u) << "released: the old bytes stay";
    AcquireDevice(keyboard);
    RefreshDevice(keyboard);
    EXPECT_EQ(ReadDeviceInput(keyboard, platform::KEY_SPACE), 0u);

    platform::SetKeyState(platform::KEY_ESCAPE, true);
    RefreshDevice(keyboard);
    // Escape is still held at this point, so the 0 read next comes from the cleared bytes and not
    // from a key release.
    ClearDevice(keyboard);
    EXPECT_EQ(ReadDeviceInput(keyboard, platform::KEY_ESCAPE), 0u);
}

TEST_F(Devices, ControllerAxesButtonsAndHat)
{
    Start({ { "Stick", false } });
    t_device *stick = FindDevice("Stick");
    ASSERT_NE(stick, nullptr);
    const int32_t id = ids[0];

    platform::SetVirtualJoystickAxis(id, 0, -32768);
    platform::SetVirtualJoystickAxis(id, 3, 32767);
    platform::SetVirtualJoystickButton(id, 0, true);
    platform::SetVirtualJoystickButton(id, 9, true);
    platform::SetVirtualJoystickHat(id, 0, platform::VHAT_UP | platform::VHAT_RIGHT);
    PollJoystick(stick);
    // A reading is the signed position plus 32768, with the axis bit on top: -32768 gives 0, 32767
    // gives 65535, and the untouched axis 1 at 0 gives 32768. The bit also tells an axis at its
    // minimum from a released button.
    EXPECT_EQ(ReadDeviceInput(stick, 0), DEVICE_AXIS_BIT) << "-32768 reads 0 with the axis bit";
    EXPECT_EQ(ReadDeviceInput(stick, 3), DEVICE_AXIS_BIT | 65535);
    EXPECT_EQ(ReadDeviceInput(stick, 1), DEVICE_AXIS_BIT | 32768);
    EXPECT_NE(ReadDeviceInput(stick, 6), 0u) << "button 0";
    EXPECT_NE(ReadDeviceInput(stick, 15), 0u) << "button 9";
    EXPECT_EQ(ReadDeviceInput(stick, 7), 0u);
    EXPECT_NE(ReadDeviceInput(stick, kHatUp), 0u) << "up-right sets up";
    EXPECT_NE(ReadDeviceInput(stick, kHatRight), 0u) << "... and right";
    EXPECT_EQ(ReadDeviceInput(stick, kHatDown), 0u);
    // Input 38 would be bit 32 (38 - 6), one past the last bit of a 32-bit word. It has to read 0
    // and not wrap round to button 0.
    EXPECT_EQ(ReadDeviceInput(stick, 38), 0u) << "past the button word";
    EXPECT_EQ(ReadDeviceInput(stick, 1000), 0u) << "the mappers' unbound input";
    EXPECT_EQ(GetDeviceInputInfo(stick, 5), DEVICE_AXIS_INFO);
    EXPECT_EQ(GetDeviceInputInfo(stick, 6), DEVICE_BUTTON_INFO);

    platform::SetVirtualJoystickAxis(id, 0, 0);
    platform::SetVirtualJoystickHat(id, 0, 0);
    platform::SetVirtualJoystickButton(id, 27, true);
    PollJoystick(stick);
    // Each poll moves the current state to the previous one, so after this second poll the
    // previous values are those of the first: axis 0 at its minimum and the hat at up-right.
    EXPECT_EQ(ReadDevicePrevious(stick, 0), DEVICE_AXIS_BIT) << "the poll before";
    EXPECT_EQ(ReadDeviceInput(stick, 0), DEVICE_AXIS_BIT | 32768);
    EXPECT_NE(ReadDevicePrevious(stick, kHatRight), 0u);
    EXPECT_EQ(ReadDeviceInput(stick, kHatRight), 0u) << "a centred hat sets none";
    EXPECT_NE(ReadDeviceInput(stick, kHatUp), 0u) << "button 27 shares input 33 with hat up";

    // Bits: up, right, down, left from bit 0.
    const struct { uint8_t directions; uint32_t inputs; const char *why; } hats[] = {
        { platform::VHAT_DOWN | platform::VHAT_LEFT, 0b1100, "down-left" },
        { platform::VHAT_LEFT, 0b1000, "left alone" },
        { platform::VHAT_LEFT | platform::VHAT_UP, 0b1001, "up-left" },
    };
    // Button 27 must be up before the hat cases, or input 33 would read as set in each of them and
    // the expected patterns without "up" would fail.
    platform::SetVirtualJoystickButton(id, 27, false);
    for (const auto &h : hats) {
        platform::SetVirtualJoystickHat(id, 0, h.directions);
        PollJoystick(stick);
        uint32_t seen = 0;
        for (uint32_t input = kHatUp; input <= kHatLeft; ++input) {
            // Packs the four hat inputs into one number. Down-left sets inputs 35 and 36, so bits
            // 2 and 3 give 0b1100, and a direction set by mistake shows up as an extra bit.
            seen |= ReadDeviceInput(stick, input) ? 1u << (input - kHatUp) : 0;
        }
        EXPECT_EQ(seen, h.inputs) << h.why;
    }
}

TEST_F(Devices, InactiveProgramKeepsTheLastValues)
{
    Start({ { "Stick", false } });
    t_device *stick = FindDevice("Stick");
    ASSERT_NE(stick, nullptr);
    platform::SetVirtualJoystickButton(ids[0], 2, true);
    PollJoystick(stick);
    ASSERT_NE(ReadDeviceInput(stick, 8), 0u);

    SetDevicesActive(false);
    platform::SetVirtualJoystickButton(ids[0], 2, false);
    PollJoystick(stick);
    EXPECT_NE(ReadDeviceInput(stick, 8), 0u) << "no reads in the background";

    // Button 2 is input 8. It was released while the program was inactive, so the first poll after
    // reactivation has to pick up the change without a new button event.
    SetDevicesActive(true);
    PollJoystick(stick);
    EXPECT_EQ(ReadDeviceInput(stick, 8), 0u);
}

TEST_F(Devices, ForceFeedbackSettingsAndReset)
{
    Start({ { "Wheel", true } });
    t_device *wheel = FindDevice("Wheel");
    ASSERT_NE(wheel, nullptr);
    // The second and third strengths are fractions of 30000, so 15000 gives 0.5 and 30000 gives 1.
    // The last argument times 100 becomes the gain: 0 stays 0, and 100 gives 10000 below.
    SetDeviceForceFeedback(wheel, 100, 15000, 30000, 0);
    EXPECT_FLOAT_EQ(wheel->factors[0], 1.0f);
    EXPECT_FLOAT_EQ(wheel->factors[1], 0.5f);
    EXPECT_FLOAT_EQ(wheel->factors[2], 1.0f);
    EXPECT_FLOAT_EQ(wheel->factors[3], 1.0f) << "only the first three are set";
    EXPECT_EQ(wheel->gain, 0u);
    SetDeviceForceFeedback(wheel, 120, 0, 0, 100);
    EXPECT_FLOAT_EQ(wheel->factors[0], -1.0f) << "a strength past 110 must not wrap";
    EXPECT_EQ(wheel->gain, 10000u);

    for (uint32_t n = 0; n < DEVICE_EFFECT_VALUES; ++n) {
        // The values start at 1, so a cleared entry can be told from a kept one even in row 0.
        // After the reset just rows 2 and 7 keep theirs, which are 3 and 8.
        wheel->effects[n][0] = wheel->effects[n][2] = n + 1;
    }
    ResetDevice(wheel);
    for (uint32_t n = 0; n < DEVICE_EFFECT_VALUES; ++n) {
        const bool kept = n == 2 || n == 7;
        EXPECT_EQ(wheel->effects[n][0], kept ? n + 1 : 0u) << n;
        EXPECT_EQ(wheel->effects[n][2], kept ? n + 1 : 0u) << n;
    }
}

// One effect update with the number of the poll that caused it. The parameters are copied, because
// the checks run after the whole schedule has finished.
struct Update { uint32_t poll; platform::EffectKind kind; uint32_t flags; platform::EffectParams params; };

TEST_F(Devices, ForceFeedbackScheduleOneEffectPerPoll)
{
    // Declared before Start, so that the update from the start-up's own poll is recorded as poll
    // 0. The recorder is a lambda without captures and reaches this log through the user pointer.
    struct Log { uint32_t poll = 0; std::vector<Update> updates; } log;
    platform::SetEffectRecorder([](const platform::EffectCall &call, void *user) {
        Log *log = static_cast<Log *>(user);
        if (call.op == platform::EFFECTOP_SET) {
            log->updates.push_back({ log->poll, call.params.kind, call.flags, call.params });
        }
    }, &log);
    Start({ { "Wheel", true } });   // the start-up polls once: poll 0
    t_device *wheel = FindDevice("Wheel");
    ASSERT_NE(wheel, nullptr);
    ASSERT_TRUE(wheel->flags & DEVF_FORCEFEEDBACK);

    SetDeviceForceFeedback(wheel, 100, 0, 0, 50);   // gain 5,000
    wheel->effects[0][0] = 1234;                      // friction coefficient
    wheel->effects[2][0] = 20000;                     // sine period
    wheel->effects[3][0] = 7000;                      // spring gain
    wheel->effects[5][0] = 4000;                      // constant force
    wheel->effects[5][1] = 99;                        // never read
    wheel->effects[1][0] = 100;                       // sine gain ...
    wheel->effects[6][0] = 65536;                     // ... plus a random 32000 to 64767
    // The loop counts in log.poll itself, so the recorder stamps each update with the poll in
    // progress.
    for (log.poll = 1; log.poll <= 136; ++log.poll) {
        PollJoystick(wheel);
    }

    std::vector<uint32_t> polls;
    for (const Update &u : log.updates) {
        polls.push_back(u.poll);
    }
    // 120 polls to the first friction update, then cycles of 8.
    EXPECT_EQ(polls, (std::vector<uint32_t>{ 0, 1, 2, 119, 120, 121, 122, 127, 128, 129, 130, 135, 136 }));
    // The kinds repeat in this order. Spring, sine and constant force come on three polls in a
    // row, and friction closes the cycle: polls 120, 121, 122 and 127, then spring again at 128.
    const platform::EffectKind kinds[] = { platform::EFFECT_SPRING, platform::EFFECT_SINE,
                                           platform::EFFECT_CONSTANT, platform::EFFECT_FRICTION };
    for (size_t i = 0; i < log.updates.size(); ++i) {
        EXPECT_EQ(log.updates[i].kind, kinds[i % 4]) << "update " << i;
    }

    ASSERT_EQ(log.updates.size(), 13u);
    EXPECT_EQ(log.updates[0].flags & platform::EFFECT_START, platform::EFFECT_START)
        << "the start-up's poll acquires, so effects start";
    // Updates 4 to 7 are the first full cycle after the long initial one, polls 120 to 127. Update
    // 0 came from the start-up, before the settings above were made, so it cannot be used for
    // these values.
    const Update &spring = log.updates[4];
    EXPECT_EQ(spring.params.gain, 7000u);
    EXPECT_EQ(spring.params.poscoefficient, 5000);
    EXPECT_EQ(spring.params.deadband, 10);
    EXPECT_TRUE(spring.flags & platform::EFFECT_GAIN);
    const Update &sine = log.updates[5];
    EXPECT_EQ(sine.params.magnitude, 5000u);
    EXPECT_EQ(sine.params.period, 20000u);
    // The fixed gain of 100 plus the random part gives the limits: 100 + 32000 = 32100 and 100 +
    // 64767 = 64867.
    EXPECT_GE(sine.params.gain, 32100u);
    EXPECT_LE(sine.params.gain, 64867u);
    EXPECT_EQ(log.updates[6].params.force, 2000) << "4000 x 5000 / 10000";
    const Update &friction = log.updates[7];
    EXPECT_EQ(friction.params.poscoefficient, 1234);
    EXPECT_EQ(friction.params.possaturation, 5000);
    EXPECT_EQ(friction.params.negsaturation, -5000);
    EXPECT_FALSE(friction.flags & platform::EFFECT_GAIN);

    // No updates while force feedback is switched off, and none in the background.
    log.updates.clear();
    _DeviceBase.forcefeedback = 0;
    for (int i = 0; i < 8; ++i) {
        PollJoystick(wheel);
    }
    // Switched on again before the program goes inactive, so that in the second loop inactivity
    // alone holds the updates back. Eight polls make one full cycle, in which each of the four
    // kinds would otherwise have had its turn.
    _DeviceBase.forcefeedback = 1;
    SetDevicesActive(false);
    for (int i = 0; i < 8; ++i) {
        PollJoystick(wheel);
    }
    EXPECT_TRUE(log.updates.empty());
}

}  // namespace
