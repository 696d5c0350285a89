// Controller mappers over a scripted device: bindings, the axis response, button ramps,
// switches, unbinding and the entries' lifecycle.
#include "device/mapper.h"

#include <gtest/gtest.h>

#include <vector>

#include "exec/execbase.h"
#include "platform/input.h"

namespace {

// A device whose inputs the test sets: 0-5 axes, 6 and up buttons.
uint32_t g_inputs[64];

// A command carries its code in the low byte and the input index above it. Reads past the table
// give 0, so the unbound input 1000 looks like a released button. Other commands also answer 0.
uint32_t ScriptedControl(t_device *device, uint32_t command)
{
    const uint32_t input = command >> 8;
    switch (command & 0xFF) {
    case DEVCMD_READ:
        return input < 64 ? g_inputs[input] : 0;
    case DEVCMD_INFO:
        return input < DEVICE_AXES ? DEVICE_AXIS_INFO : DEVICE_BUTTON_INFO;
    default:
        return 0;
    }
}

// Adds the axis bit, as a real controller's reading does. The mappers need it to tell an axis from
// a button, so a plain write to g_inputs makes the same input look like a button. Values run from
// 0 to 65535.
void SetAxis(uint32_t axis, uint32_t value) { g_inputs[axis] = value | DEVICE_AXIS_BIT; }

// Codes of the controls that SetUp adds. Other tests add their own controls with 9 and with 20 to
// 39, so a new code here must not collide with those.
enum : uint16_t { TURN = 1, ACCEL = 2, GEARUP = 3, GEARDOWN = 4, LOOK = 5 };

class Mappers : public testing::Test {
protected:
    // The axes rest at 32767, the centre, because 0 would mean fully to one side. The device
    // system starts first, then the mappers, then the scripted device and the "Car" mapper that
    // the tests bind together by name.
    void SetUp() override
    {
        std::fill(std::begin(g_inputs), std::end(g_inputs), 0u);
        for (uint32_t axis = 0; axis < DEVICE_AXES; ++axis) {
            SetAxis(axis, 32767);
        }
        if (!_ExecBase.anchor.head) {   // exec's start-up makes it in the program
            InitList(&_ExecBase.anchor, "Anchor", nullptr, 1);
        }
        ASSERT_EQ(InitDeviceSystem(), 1);
        InitDeviceMappers();
        device = NewDevice(DEVTYPE_CONTROLLER, ScriptedControl, NullDeviceRefresh, "Scripted");
        ASSERT_NE(device, nullptr);
        mapper = NewDeviceMapper(new T_DEVICE_MAPPER, "Car");
        ASSERT_NE(mapper, nullptr);
        Control(TURN, MAPPER_ANALOG, -127, 127);
        Control(ACCEL, MAPPER_ANALOG, 0, 255, 0.5f, 0.5f);
        // Control returns a reference into the controls vector, so the mask has to be set at once.
        // The next call may move the vector's storage and leave the reference dangling.
        Control(GEARUP, MAPPER_SWITCH, 0, 255).mask = 0x10;
        Control(GEARDOWN, MAPPER_SWITCH, 0, 255).mask = 0x20;
        Control(LOOK, MAPPER_ANALOG, -127, 127, 0.25f, 1.0f);
        for (const T_MAPPER_CONTROL &c : controls) {
            AddMapperControl(mapper, &c);
        }
    }
    // The mappers close first, because their entries hold pointers to devices that
    // CloseDeviceSystem takes away.
    void TearDown() override
    {
        CloseDeviceMappers();
        CloseDeviceSystem();
    }
    // InitMapperControl fills the fields that are not set here. All these controls share one name,
    // which does no harm because bindings find their control by code.
    T_MAPPER_CONTROL &Control(uint16_t code, uint16_t kind, int32_t low, int32_t high,
                              float rise = 0, float fall = 0)
    {
        T_MAPPER_CONTROL c;
        InitMapperControl(&c);
        c.name = "control";
        c.code = code;
        c.kind = kind;
        c.low = low;
        c.high = high;
        c.rise = rise;
        c.fall = fall;
        controls.push_back(c);
        return controls.back();
    }
    // Finds the scripted device by its name and uses slot 0. The check is an EXPECT because the
    // ASSERT macros return without a value and do not compile in a function that returns one.
    T_MAPPER_DEVICE *Entry()
    {
        T_MAPPER_DEVICE *entry = AddMapperDevice(mapper, "Scripted", 0);
        EXPECT_NE(entry, nullptr);
        return entry;
    }
    // Binds one input as a plain binding, with the other two set to 0 and the three-input flag
    // off. The output is untyped because analog controls write a single byte while switches change
    // bits in a 32-bit word.
    T_MAPPER_BINDING *Bind(T_MAPPER_DEVICE *entry, void *output, uint16_t code, uint16_t input,
                           uint16_t invert = 0)
    {
        const uint16_t inputs[3] = { input, 0, 0 };
        return BindMapperInput(mapper, entry, output, code, inputs, 0, invert);
    }
    std::vector<T_MAPPER_CONTROL> controls;
    t_device *device = nullptr;
    T_DEVICE_MAPPER *mapper = nullptr;
};

TEST_F(Mappers, ButtonRampsUpAndDown)
{
    T_MAPPER_DEVICE *entry = Entry();
    uint8_t accel = 0;
    Bind(entry, &accel, ACCEL, 6);
    // Rising with 0.5, each tick covers half the distance left to 255: 0, 127, 191, 223, then 239,
    // which snaps to 255. The second row starts from the 255 the first one leaves behind, so the
    // order of the rows matters.
    const struct { bool pressed; int reads[7]; const char *why; } ramps[] = {
        { true, { 127, 191, 223, 255, 255 }, "half the way up per tick; 239 snaps to 255" },
        { false, { 127, 63, 31, 15, 7, 3, 0 }, "half the way down; the next value, 1, snaps to 0" },
    };
    for (const auto &ramp : ramps) {
        g_inputs[6] = ramp.pressed ? 1 : 0;
        for (int expected : ramp.reads) {
            // The pressed row has five values and the compiler fills the other two with 0. A
            // rising ramp never expects 0, so those are skipped, while the 0 that ends the
            // released row is a real expectation.
            if (!ramp.pressed || expected) {
                UpdateMapperDevice(entry);
                EXPECT_EQ(accel, expected) << ramp.why;
            }
        }
    }
}

TEST_F(Mappers, SignedRampHasNoSnap)
{
    T_MAPPER_DEVICE *entry = Entry();
    uint8_t look = 0;
    Bind(entry, &look, LOOK, 7);
    g_inputs[7] = 1;
    // From 0 the steps are 127 / 4 = 31.75, cut to 31, then 31 + 96 / 4 = 55, then 55 + 72 / 4 =
    // 73. The output is a byte, so it is cast to int8_t to get the sign back.
    const int ups[] = { 31, 55, 73 };   // a quarter of the way to 127 each tick, truncated
    for (int expected : ups) {
        UpdateMapperDevice(entry);
        EXPECT_EQ(int8_t(look), expected);
    }
    g_inputs[7] = 0;
    UpdateMapperDevice(entry);
    EXPECT_EQ(int8_t(look), -127) << "fall 1.0 goes all the way to low";
}

TEST_F(Mappers, AxisResponse)
{
    T_MAPPER_DEVICE *entry = Entry();
    uint8_t turn = 0;
    T_MAPPER_BINDING *binding = Bind(entry, &turn, TURN, 0);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->axis, 1);
    struct Case { uint16_t invert, centredead, lowdead, highdead; uint32_t raw; int32_t out; const char *why; };
    // With a centre dead zone of 1000, the lower half runs from 31767 down to 0. A raw value of
    // 16383 is 15384 steps into it, and 15384 x 127 / 31767 is 61.5, which becomes -61. The upper
    // half starts at 33767 and has 31768 steps, so 65534 stops just short and gives 126.
    const Case cases[] = {
        { 0, 0, 0, 0, 32767, 0, "the centre gives the middle" },
        { 0, 0, 0, 0, 0, -127, "the minimum gives low" },
        { 0, 0, 0, 0, 65535, 127, "the maximum gives high" },
        { 0, 0, 0, 0, 16383, -63, "half way down, truncated toward zero" },
        { 0, 1000, 0, 0, 31767, 0, "the lower edge of the centre dead zone" },
        { 0, 1000, 0, 0, 33767, 0, "the upper edge of the centre dead zone" },
        { 0, 1000, 0, 0, 31766, 0, "just outside: 1 x -127 / 30767 truncates to 0" },
        { 0, 1000, 0, 0, 16383, -61, "the ramp starts at the dead zone's edge" },
        { 0, 1000, 0, 0, 65534, 126, "continuous up to the top" },
        { 1, 0, 0, 0, 0, 127, "inverted: the minimum gives high" },
        { 1, 0, 0, 0, 65535, -127, "inverted: the maximum gives low" },
        { 0, 0, 2000, 0, 2000, -127, "inside the low dead zone" },
        { 0, 0, 0, 2000, 63535, 127, "inside the high dead zone" },
    };
    for (const Case &c : cases) {
        // One binding serves all the cases, so each case writes all four fields and nothing
        // carries over from the case before.
        binding->invert = c.invert;
        binding->centredead = c.centredead;
        binding->lowdead = c.lowdead;
        binding->highdead = c.highdead;
        SetAxis(0, c.raw);
        UpdateMapperDevice(entry);
        EXPECT_EQ(int8_t(turn), c.out) << c.why;
        // The same case goes straight to the response function, with the axis bit still in the raw
        // value. The function therefore has to ignore that bit itself.
        EXPECT_EQ(CalcAxisResponse(binding, c.raw | DEVICE_AXIS_BIT, 0, 65535), c.out) << c.why;
    }
}

TEST_F(Mappers, UnsignedAxisIsLinearBetweenItsDeadZones)
{
    T_MAPPER_DEVICE *entry = Entry();
    uint8_t accel = 0;
    T_MAPPER_BINDING *binding = Bind(entry, &accel, ACCEL, 2);
    binding->lowdead = 1000;
    binding->highdead = 535;
    // The dead zones leave 1000 to 65000 (65535 - 535), a span of 64000. So 33000 gives 32000 x
    // 255 / 64000 = 127.5, cut to 127, and 64999 gives just under 255, cut to 254.
    const struct { uint32_t raw; int out; } cases[] = { { 1000, 0 }, { 1001, 0 }, { 33000, 127 }, { 64999, 254 }, { 65000, 255 } };
    for (const auto &c : cases) {
        SetAxis(2, c.raw);
        UpdateMapperDevice(entry);
        EXPECT_EQ(accel, c.out) << c.raw;
    }
}

TEST_F(Mappers, SwitchesOnButtonsAndAxes)
{
    T_MAPPER_DEVICE *entry = Entry();
    uint32_t word = 0x1;   // a bit of another control stays
    Bind(entry, &word, GEARUP, 8);
    Bind(entry, &word, GEARDOWN, 1);
    struct Case { uint32_t button; uint32_t axis; uint32_t word; const char *why; };
    // An axis works as a switch by scaling it to the control's range first and comparing the
    // result with half of high, 127. One raw step decides it: 32896 scales to exactly 128, and
    // 32895 falls just short and is cut to 127.
    const Case cases[] = {
        { 1, 0, 0x11, "the button sets its mask" },
        { 0, 0, 0x01, "released, the mask is cleared" },
        { 0, 32896, 0x21, "255 x 32896 / 65535 is 128, above half of high" },
        { 0, 32895, 0x01, "127 is not above 127" },
        { 1, 65535, 0x31, "both at once" },
    };
    // The word is not reset between cases, so each case also checks that the bit set by the one
    // before is cleared again. Bit 0 has to survive throughout.
    for (const Case &c : cases) {
        g_inputs[8] = c.button;
        SetAxis(1, c.axis);
        UpdateMapperDevice(entry);
        EXPECT_EQ(word, c.word) << c.why;
    }
}

TEST_F(Mappers, ThreeInputBindings)
{
    // A three-input control with a value function gets the values of inputs 2 and 3.
    static std::vector<std::pair<uint32_t, uint32_t>> calls;
    // The value function is a lambda without captures, so whatever it writes to must be static.
    // Statics keep their contents when the test is repeated, which is why calls is cleared first.
    static uint8_t output = 0;
    calls.clear();
    T_MAPPER_CONTROL brake;
    InitMapperControl(&brake);
    brake.code = 9;
    brake.kind = MAPPER_ANALOG;
    brake.three = 1;
    brake.high = 255;
    brake.value = [](uintptr_t user, uint32_t a, uint32_t b) {
        calls.push_back({ a, b });
        output = uint8_t(user);
    };
    AddMapperControl(mapper, &brake);
    T_MAPPER_DEVICE *entry = Entry();
    entry->user = 77;
    // Input 6 is a button, so the binding keeps its three-input form. Input 1000 lies outside the
    // scripted table and stands for an unbound third input.
    const uint16_t buttons[3] = { 6, 10, 1000 };
    T_MAPPER_BINDING *binding = BindMapperInput(mapper, entry, &output, 9, buttons, 1, 0);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->three, 1);
    EXPECT_EQ(binding->axis, 0);
    g_inputs[10] = 5;
    UpdateMapperDevice(entry);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::pair<uint32_t, uint32_t>{ 5, 0 })) << "an unbound third input reads 0";
    EXPECT_EQ(output, 77);

    // Rebinding input 1 to an axis turns it into a plain axis binding.
    const uint16_t axis[3] = { 3, 10, 11 };
    // The three-input flag is passed as 1 again, but input 3 reads with the axis bit set, and an
    // axis as first input overrides the flag.
    BindMapperInput(mapper, entry, nullptr, 9, axis, 1, 0);
    EXPECT_EQ(binding->three, 0);
    EXPECT_EQ(binding->axis, 1);
    EXPECT_EQ(binding->output, &output) << "a null output keeps the old one";
}

TEST_F(Mappers, UnbindClearsTheInputFromEveryOtherControl)
{
    T_MAPPER_DEVICE *entry = Entry();
    const uint16_t five[3] = { 5, 0, 0 };
    const uint16_t threefive[3] = { 2, 5, 5 };
    // SetUp left this input with the axis bit set. DEVCMD_INFO still calls input 2 an axis, so it
    // is the bit in the value read that decides how the binding is made.
    g_inputs[2] = 0;   // as an axis it would clear the three-input flag
    BindMapperInput(mapper, entry, nullptr, TURN, five, 0, 0);
    BindMapperInput(mapper, entry, nullptr, ACCEL, five, 0, 0);
    BindMapperInput(mapper, entry, nullptr, GEARUP, threefive, 1, 0);
    // ACCEL names the control that keeps input 5, and the other controls of this entry lose it. In
    // the three-input binding of GEARUP both the second and the third input have to go.
    UnbindMapperInput("Car", device, 0, ACCEL, 5);
    T_MAPPER_BINDING *table = reinterpret_cast<T_MAPPER_BINDING *>(entry->bindings.data);
    T_MAPPER_BINDING *gear = FindMapperBinding(table, entry->bindings.used, GEARUP);
    ASSERT_NE(gear, nullptr);
    ASSERT_EQ(gear->three, 1);
    EXPECT_EQ(FindMapperBinding(table, entry->bindings.used, TURN)->inputs[0], MAPPER_NO_INPUT);
    EXPECT_EQ(FindMapperBinding(table, entry->bindings.used, ACCEL)->inputs[0], 5) << "the kept control";
    EXPECT_EQ(gear->inputs[0], 2) << "a three-input binding keeps input 1";
    EXPECT_EQ(gear->inputs[1], MAPPER_NO_INPUT);
    EXPECT_EQ(gear->inputs[2], MAPPER_NO_INPUT);
}

TEST_F(Mappers, AttachAddsUnboundBindingsAndMarksTheDevice)
{
    AttachDeviceToMapper("Menu", device, 2);
    T_DEVICE_MAPPER *menu = FindDeviceMapper("Menu");
    ASSERT_NE(menu, nullptr) << "a missing mapper is made";
    EXPECT_TRUE(device->flags & DEVF_REFRESH);

    AttachDeviceToMapper("Car", device, 1);
    // Attaching has already made this entry, so the call with the same name and slot returns it,
    // with its bindings, and does not add another.
    T_MAPPER_DEVICE *entry = AddMapperDevice(mapper, "Scripted", 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->device, device);
    ASSERT_EQ(entry->bindings.used, controls.size());
    T_MAPPER_BINDING *table = reinterpret_cast<T_MAPPER_BINDING *>(entry->bindings.data);
    for (uint32_t i = 0; i < entry->bindings.used; ++i) {
        EXPECT_EQ(table[i].inputs[0], MAPPER_NO_INPUT);
        EXPECT_NE(table[i].control, nullptr);
    }
    AttachDeviceToMapper("Car", device, 1);
    EXPECT_EQ(entry->bindings.used, controls.size()) << "no second binding per control";
    // Slots run from 0 to 3, so 4 is the first one refused.
    EXPECT_EQ(AddMapperDevice(mapper, "Scripted", 4), nullptr) << "four slots";
}

TEST_F(Mappers, UnsafeEntriesAreLeftAlone)
{
    // An entry without a device leaves its outputs untouched.
    T_MAPPER_DEVICE *orphan = AddMapperDevice(mapper, "Not attached", 0);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->device, nullptr);
    // Any ramp step from 42 towards 255 or 0 would change the value, so finding 42 again shows
    // that nothing was written.
    uint8_t untouched = 42;
    Bind(orphan, &untouched, ACCEL, 6);
    g_inputs[6] = 1;
    UpdateMapperDevice(orphan);
    EXPECT_EQ(untouched, 42);

    // A binding whose output was never set is skipped, not written through.
    T_MAPPER_DEVICE *entry = Entry();
    // One analog control and one switch, because the two kinds write their output in different
    // ways and each must cope with a null pointer. There is no value to compare: the check is that
    // the update returns.
    Bind(entry, nullptr, ACCEL, 6);
    Bind(entry, nullptr, GEARUP, 6);
    UpdateMapperDevice(entry);

    // Controls added after the bindings still resolve: the table moved under them.
    uint8_t turn = 0;
    T_MAPPER_BINDING *binding = Bind(entry, &turn, TURN, 0);
    // Twenty more controls make the mapper's table grow and move its storage. The binding made
    // just before points into that table, so its control pointer has to follow the move.
    for (uint16_t code = 20; code < 40; ++code) {
        T_MAPPER_CONTROL more = controls[0];
        more.code = code;
        AddMapperControl(mapper, &more);
    }
    const auto *first = reinterpret_cast<T_MAPPER_CONTROL *>(mapper->controls.data);
    // The range check comes before the control is read, so a pointer left on the old storage fails
    // here and is not followed.
    ASSERT_GE(binding->control, first);
    ASSERT_LT(binding->control, first + mapper->controls.used);
    EXPECT_EQ(binding->control->code, TURN);
    SetAxis(0, 0);
    UpdateMapperDevice(entry);
    EXPECT_EQ(int8_t(turn), -127);
}

TEST_F(Mappers, MapperListOwnsItsMappers)
{
    EXPECT_EQ(FindDeviceMapper("car"), mapper);
    T_DEVICE_MAPPER *second = NewDeviceMapper(new T_DEVICE_MAPPER, "menu");
    // Gives the second mapper an entry of its own, so that freeing it has to deal with a mapper in
    // use and not just an empty one.
    AddMapperDevice(second, "Scripted", 3);
    EXPECT_EQ(CountListEntries(&_DeviceMappers), 2u);
    FreeDeviceMapper(second);
    EXPECT_EQ(FindDeviceMapper("menu"), nullptr);
    // Freeing null does nothing: the count below still finds the "Car" mapper, which is left for
    // TearDown to close.
    FreeDeviceMapper(nullptr);
    EXPECT_EQ(CountListEntries(&_DeviceMappers), 1u);
}

}  // namespace
