// The slider's paging, knob drag and keys on the hand-driven clock, and the vu-meters'
// bars read from 16-bit and 32-bit values.
#include <gtest/gtest.h>
#include "gadget/slider.h"
#include "simple_fixture.h"

namespace {

using gadgettest::Message;
using gadgettest::TypesTest;
using inttest::Recorded;

constexpr uint32_t kCode = 0x9001;

// Keeps the slider last made, so that tests can read its record through S() between steps. That
// pointer is stale once EmptyAll has run, until Slider is called again.
class SliderTest : public TypesTest {
protected:
    // A horizontal slider at (10, 10): a 100 x 10 track, a 10 x 10 knob, step 10.
    t_gadget *Slider(int32_t min, int32_t max, int32_t value, uint32_t flags = 0)
    {
        T_GADGETOBJECTINIT init{};
        init.item_code = kCode;
        init.min = min, init.max = max, init.init_val = value, init.step = 10;
        init.mark_width = init.mark_height = 10;
        init.flags = flags;
        slider = Make(GADGET_TYPE_SLIDER, "Slider", 10, 10, 100, 10, init);
        return slider;
    }
    // Unlike the check box, whose typedata is a plain number, a slider's typedata points to its
    // record.
    T_SLIDER &S() { return *static_cast<T_SLIDER *>(slider->typedata); }
    std::vector<int32_t> Updates()
    {
        std::vector<int32_t> values;
        for (const Message &m : messages) {
            values.push_back(m.message == ACT_LMOUSE_UP ? S().value : -1);
        }
        return values;
    }
    t_gadget *slider = nullptr;
};

// The value is sampled four times: after the press, after the key delay and after two repeats.
// With the pointer at 30, value 40 puts the knob at 36, still to the right, and value 30 puts it
// at 27 to 36, over the pointer, so paging ends. In the second row the step from 30 would give 20,
// which is held at 25.
TEST_F(SliderTest, APressBesideTheKnobPagesUntilTheKnobPassesThePointer)
{
    const uint16_t delay = _IntBase.prefs.KEY_DELAY, repeat = _IntBase.prefs.KEY_REPEAT;
    struct Case { int32_t min; int16_t pointer; std::vector<int32_t> values; const char *why; };
    const Case cases[] = {
        // The knob of value v sits 88 v / 100 + 1 pixels into the track.
        {0, 30, {40, 30, 30, 30}, "stops once the knob reaches the pointer"},
        {25, 2, {40, 30, 25, 25}, "never below the minimum"},
    };
    for (const Case &c : cases) {
        Slider(c.min, 100, 50);
        messages.clear();
        // The pointer column counts from the track's left end, so the slider's own x of 10 is
        // added. PointAt then gives the tracking function the same place, as it does not see the
        // position passed to Mouse.
        Mouse(ACT_LMOUSE_DOWN, int16_t(10 + c.pointer), 15);
        PointAt(int16_t(10 + c.pointer), 15);
        std::vector<int32_t> values = {S().value};
        EXPECT_TRUE(messages.empty()) << c.why << ": the first step is not reported by itself";
        Hold(delay);
        values.push_back(S().value);
        Hold(repeat);
        values.push_back(S().value);
        Hold(repeat);
        values.push_back(S().value);
        EXPECT_EQ(values, c.values) << c.why;
        size_t moves = 0;
        // Starts at the second sample because the step made by the press is not reported. The
        // first row has one later change, 40 to 30, and the second has two, 40 to 30 to 25.
        // Comparing with the message count also shows that repeats which change nothing stay
        // silent.
        for (size_t i = 1; i < values.size(); i++) {
            moves += values[i] != values[i - 1] ? 1 : 0;
        }
        EXPECT_EQ(messages.size(), moves) << c.why << ": a 0x10 with each paging step";
        Mouse(ACT_LMOUSE_UP, int16_t(10 + c.pointer), 15);
        EXPECT_EQ(window->track, nullptr) << c.why;
        EmptyAll();
    }
}

// The middle value puts the knob at 45 to 54 in the track, so a press at 50 grabs it instead of
// paging. The button stays down through all the rows, which therefore continue one drag.
TEST_F(SliderTest, AGrabbedKnobSetsTheValueInProportion)
{
    Slider(-100, 100, 0);
    Mouse(ACT_LMOUSE_DOWN, 10 + 50, 15);
    EXPECT_EQ(S().value, 0) << "a press on the knob does not move it";
    EXPECT_EQ(S().state, SLIDER_DRAGGING);
    struct Case { int16_t x; int32_t value; const char *why; };
    // The value follows the pointer's share of the 100 pixel track: 25 pixels along gives -100 +
    // 200 * 25 / 100 = -50. Pointers beyond either end are held at the limits.
    const Case cases[] = {
        {10, -100, "the track's start: the minimum"},
        {10 + 25, -50, "a quarter along"},
        {10 + 100, 100, "the end: the maximum"},
        {10 + 300, 100, "past the end: still the maximum"},
        {-50, -100, "before the start: the minimum"},
    };
    for (const Case &c : cases) {
        PointAt(c.x, 15);
        Hold();
        EXPECT_EQ(S().value, c.value) << c.why;
    }
}

// The rows build on each other and must keep their order: 50 less two steps of 10 is 30, one step
// up is 40, then the two ends.
TEST_F(SliderTest, KeysStepJumpAndLeaveUpAndDownToNavigation)
{
    Slider(0, 100, 50);
    SetCurrentGadget(window, slider);
    struct Case { uint16_t key, qualifier; int32_t value; const char *why; };
    const Case cases[] = {
        {KEYCODE_LEFT, QUAL_SHIFT, 30, "Shift+Left steps twice"},
        {KEYCODE_RIGHT, 0, 40, "Right steps once"},
        {KEYCODE_END, 0, 100, "End"},
        {KEYCODE_RIGHT, 0, 100, "not past the maximum"},
        {KEYCODE_HOME, 0, 0, "Home"},
    };
    for (const Case &c : cases) {
        messages.clear();
        EXPECT_EQ(Key(c.key, c.qualifier), 1u) << c.why;
        EXPECT_EQ(S().value, c.value) << c.why;
        // The row that presses Right at the maximum expects a message too, so a key is reported
        // even when the value cannot move.
        EXPECT_EQ(messages, (std::vector<Message>{{kCode, ACT_LMOUSE_UP}})) << c.why << ": one 0x10";
    }
    for (uint16_t key : {KEYCODE_UP, KEYCODE_DOWN}) {
        // The control function is called directly, since its own return value is wanted here and
        // not what the handler makes of an untaken key.
        T_MOUSE_MSG m = {0, 0, QUAL_KEYBOARD, key};
        EXPECT_EQ(ControlSliderGadget(window, slider, &m), 0u) << key << " is left to the handler";
    }
    // INT32_MAX + 10 does not fit 32 bits, so a plain sum would overflow before it could be
    // compared with the maximum.
    EXPECT_EQ(ClampSliderValue(INT32_MAX, 10, 0, INT32_MAX), INT32_MAX) << "the sum does not wrap";
}

// A meter 52 high has bars of at most 50. Of the range 0 to 100, -500 is held at 0, 50 gives 25
// and 500 is held at 100 and gives 50. The 32-bit values do not fit 16 bits, so reading them at
// the wrong width would show in the heights. The last row is 4 wide where three bars need 5.
TEST_F(SliderTest, VuMetersClampTheirValuesAndReadTheirWidth)
{
    static int16_t shorts[3] = {-500, 50, 500};
    static int32_t longs[2] = {100000, 300000};
    struct Case { uint16_t type; void *data; int32_t min, max; uint16_t count, width; std::vector<int16_t> bars;
                  const char *why; };
    const Case cases[] = {
        {GADGET_TYPE_VU_16, shorts, 0, 100, 3, 62, {0, 25, 50}, "16-bit values, clamped below and above"},
        {GADGET_TYPE_VU_32, longs, 0, 200000, 2, 62, {25, 50}, "32-bit values"},
        {GADGET_TYPE_VU_16, shorts, 0, 100, 3, 4, {}, "narrower than the bar count + 2: no bars"},
    };
    for (const Case &c : cases) {
        T_GADGETOBJECTINIT init{};
        init.data = c.data;
        init.min = c.min, init.max = c.max;
        init.vu_word = c.count;
        init.vu_long = 0xFF10C020u;
        t_gadget *g = Make(c.type, "Level", 10, 10, c.width, 52, init);
        ASSERT_NE(g, nullptr) << c.why;
        const auto queued = RunFrameDrawing([&] { Draw(g); });
        std::vector<int16_t> bars;
        for (const Recorded &r : queued) {
            // The bar colour was chosen for this test, which tells the bars apart from the rest of
            // the meter's drawing.
            if (r.kind == Recorded::Rectangle && r.colour == init.vu_long) {
                bars.push_back(r.h);
            }
        }
        std::vector<int16_t> want;
        for (int16_t b : c.bars) {
            // A bar of height 0 is expected to queue no rectangle, so it is left out: {0, 25, 50}
            // becomes {25, 50}.
            if (b > 0) {
                want.push_back(b);
            }
        }
        EXPECT_EQ(bars, want) << c.why;
        EmptyAll();
    }
}

// The caption lies outside the meter's own rectangle, so both its place and its clip are compared:
// a clip cut to the gadget's box would hide the text although it was queued at the right place.
TEST_F(SliderTest, AVuMetersCaptionShowsBelowItsBox)
{
    static int16_t levels[2] = {10, 90};
    T_GADGETOBJECTINIT init{};
    init.data = levels;
    init.min = 0, init.max = 100;
    init.vu_word = 2;
    t_gadget *g = Make(GADGET_TYPE_VU_16, "Level", 10, 10, 40, 60, init);
    ASSERT_NE(g, nullptr);
    SetFontMode(0);   // texts queued, so that the recorder sees them
    // The whole handler draws here, not just the meter's display function as in the test above.
    const auto queued = RunFrameDrawing([this] { GadgetHandlerDisplay(&handler->handler); });
    SetFontMode(1);
    const Recorded *caption = nullptr;
    for (const Recorded &r : queued) {
        if (r.kind == Recorded::Text && r.text == "Level") {
            caption = &r;
        }
    }
    ASSERT_NE(caption, nullptr);
    // The expected place is worked out from the string's width, which depends on the active font,
    // so the gadget's font is made active again after the frame.
    EnterGadget(g);   // its font
    const int16_t x = g->screen.x, y = g->screen.y;
    // Centred under the 40 pixel wide box and one pixel below its 60 pixel height. A caption wider
    // than 40 would start left of the gadget.
    const int16_t at[2] = {int16_t(x + 40 / 2 - GetStringWidth("Level") / 2), int16_t(y + 60 + 1)};
    EXPECT_EQ(caption->x, at[0]);
    EXPECT_EQ(caption->y, at[1]);
    const int16_t line = int16_t(GetActiveFontHeight());
    EXPECT_LE(caption->clip[0], at[0]);
    EXPECT_LE(caption->clip[1], at[1]);
    EXPECT_GE(caption->clip[2], at[0] + GetStringWidth("Level")) << "the whole caption is inside the clip";
    EXPECT_GE(caption->clip[3], at[1] + line);
}

}  // namespace
