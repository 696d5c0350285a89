// The scroll bar: keys, the parts a press finds, the held arrow's repeat on the
// hand-driven clock, the thumb drag, the wrap bit, the sizes the display gives, and the value displays.
#include <gtest/gtest.h>
#include "gadget/scrollbar.h"
#include "limner/font.h"
#include "simple_fixture.h"

namespace {

using gadgettest::Message;
using inttest::Recorded;
using gadgettest::TypesTest;

constexpr uint32_t kCode = 0x9000;

class ScrollBarTest : public TypesTest {
protected:
    // A vertical bar at (10, 10) of the given length from minimum to maximum, page and step.
    t_gadget *Bar(int32_t min, int32_t max, uint16_t page, uint16_t length = 100, int32_t step = 1)
    {
        T_GADGETOBJECTINIT init{};
        init.item_code = kCode;
        init.min = min;
        init.max = max;
        init.mark_width = page;
        init.step = step;
        bar = Make(GADGET_TYPE_SCROLLBAR, "Bar", 10, 10, 16, length, init);
        Draw(bar);
        return bar;
    }
    T_SCROLLBAR &S() { return *static_cast<T_SCROLLBAR *>(bar->typedata); }
    // Pixels from the user area's corner of a point on the bar, y along it.
    int16_t At(int32_t screeny) { return int16_t(screeny - window->user.y); }
    t_gadget *bar = nullptr;
};

TEST_F(ScrollBarTest, KeysMoveByTheStepAndJumpToTheEnds)
{
    Bar(0, 100, 10);
    SetCurrentGadget(window, bar);
    struct Case { uint16_t key, qualifier; int32_t position; const char *why; };
    // The cases run in order on one bar, each starting where the last one ended: 90, 89, 87, 88,
    // 0. The final Left changes nothing, yet it is still accepted and reported.
    const Case cases[] = {
        {KEYCODE_END, 0, 90, "End: the maximum less the page"},
        {KEYCODE_LEFT, 0, 89, "Left: one step"},
        {KEYCODE_LEFT, QUAL_SHIFT, 87, "Shift doubles it"},
        {KEYCODE_RIGHT, 0, 88, "Right"},
        {KEYCODE_HOME, 0, 0, "Home: the minimum"},
        {KEYCODE_LEFT, 0, 0, "never below the minimum"},
    };
    for (const Case &c : cases) {
        messages.clear();
        EXPECT_EQ(Key(c.key, c.qualifier), 1u) << c.why;
        EXPECT_EQ(S().position, c.position) << c.why;
        EXPECT_EQ(messages, (std::vector<Message>{{kCode, ACT_LMOUSE_UP}})) << c.why << ": reported as a release";
    }
    // Sent straight to the control function to get its own answer: 0 leaves the key to others.
    T_MOUSE_MSG up = {0, 0, QUAL_KEYBOARD, KEYCODE_UP};
    EXPECT_EQ(ScrollBarControl(window, bar, &up), 0u) << "Up is not the bar's";
}

TEST_F(ScrollBarTest, TheWrapBitWrapsBothWays)
{
    Bar(0, 100, 10);
    // The owner's wrap bit shares its field with the bar's own pressed bits, so it is added with
    // an or. The bar must likewise change only its own bits, which the last check covers.
    S().pressed |= SCROLLBAR_WRAP;
    SetCurrentGadget(window, bar);
    Key(KEYCODE_LEFT);
    EXPECT_EQ(S().position, 90) << "below the minimum to E";
    Key(KEYCODE_RIGHT);
    EXPECT_EQ(S().position, 0) << "past E to the minimum";
    EXPECT_NE(S().pressed & SCROLLBAR_WRAP, 0) << "the owner's bit stays";
}

TEST_F(ScrollBarTest, AHeldArrowRepeatsAfterTheDelayWhileThePointerStaysOnIt)
{
    Bar(0, 100, 10);
    const uint16_t delay = _IntBase.prefs.KEY_DELAY, repeat = _IntBase.prefs.KEY_REPEAT;
    // Four pixels short of the bar's end, well within the 16 pixels of the second arrow.
    const int16_t arrow = At(bar->screen.y + 100 - 4);
    Mouse(ACT_LMOUSE_DOWN, 14, arrow);
    EXPECT_EQ(S().position, 1) << "at once";
    EXPECT_EQ(S().part, SCROLLBAR_PART_SECOND_ARROW);
    // The repeat looks at where the pointer is, not at where the press was, so the pointer has to
    // be put on the arrow before time passes.
    PointAt(14, arrow);
    // The wait is split 20 short of the delay, so that the first check catches a repeat that comes
    // too early and the next one a repeat that comes too late.
    Hold(delay - 20);
    EXPECT_EQ(S().position, 1) << "not before the delay";
    Hold(20);
    EXPECT_EQ(S().position, 2) << "after the delay";
    Hold(repeat);
    EXPECT_EQ(S().position, 3) << "every repeat";
    PointAt(14, At(bar->screen.y + 50));
    Hold(repeat);
    EXPECT_EQ(S().position, 3) << "not while the pointer is off the arrow";
    EXPECT_EQ(S().pressed & SCROLLBAR_PRESSED_SECOND_ARROW, 0) << "nor drawn pressed";
    Mouse(ACT_LMOUSE_UP, 14, arrow);
    EXPECT_EQ(window->track, nullptr);
    EXPECT_EQ(S().part, SCROLLBAR_PART_NONE);
}

TEST_F(ScrollBarTest, TheTrackPagesAndTheThumbDragsToExactlyTheEnd)
{
    Bar(0, 100, 10);
    const int32_t below = S().thumbstart + S().thumblength + 5;
    Mouse(ACT_LMOUSE_DOWN, 14, At(below));
    Mouse(ACT_LMOUSE_UP, 14, At(below));
    EXPECT_EQ(S().position, 10) << "a click below the thumb adds the page";
    // The click changed the position, and the thumb's place is worked out by the display, so the
    // bar is drawn again before the grab point is taken from it.
    Draw(bar);
    messages.clear();
    const int32_t grab = S().thumbstart + 2;
    Mouse(ACT_LMOUSE_DOWN, 14, At(grab));
    EXPECT_EQ(S().position, 10) << "a press on the thumb moves nothing";
    EXPECT_EQ(messages, (std::vector<Message>{{kCode, ACT_LMOUSE_DOWN}})) << "and reports";
    // The thumb was grabbed 2 pixels from its start, so the same 2 are added to the last place
    // where it still fits before the second arrow.
    const int32_t end = bar->screen.y + 100 - S().arrowh - S().thumblength + 2;
    struct Case { int32_t pointer; int32_t position; const char *why; };
    // The thumb has 58 pixels of travel, 68 less its own 10, for positions 0 to 90, so a pixel
    // cannot stand for every position. The first case therefore asks that a return to the grab
    // point gives back exactly 10.
    const Case cases[] = {
        {grab, 10, "back at the grab point nothing moves"},
        {end, 90, "the thumb at the track's end gives exactly E"},
        {end + 40, 90, "beyond it clamps"},
        {bar->screen.y - 30, 0, "before the start clamps to the minimum"},
    };
    for (const Case &c : cases) {
        PointAt(14, At(c.pointer));
        Hold();
        EXPECT_EQ(S().position, c.position) << c.why;
        EXPECT_NE(S().pressed & SCROLLBAR_PRESSED_THUMB, 0) << c.why;
    }
}

// The thumb gets the page's share of the track but at least 10 pixels. A page of 50 in 100 gives
// half of 68, which is 34, while 1 in 1000000 would give 0 and is raised to 10. A thumb of 0 in
// the table means it is not checked.
TEST_F(ScrollBarTest, ArrowsShrinkOnShortBarsAndThumbsKeepTenPixels)
{
    struct Case { uint16_t length; int32_t max; uint16_t page; uint16_t arrow; uint16_t thumb; const char *why; };
    const Case cases[] = {
        {20, 100, 10, 10, 0, "20 pixels: arrows of half the length"},
        {4, 100, 10, 0, 0, "4 pixels: no arrows"},
        {100, 1000000, 1, 16, 10, "a tiny page: the thumb keeps 10 pixels"},
        {100, 100, 50, 16, 34, "half the range: half the track"},
    };
    for (const Case &c : cases) {
        Bar(0, c.max, c.page, c.length);
        EXPECT_EQ(S().arrowh, c.arrow) << c.why;
        if (c.thumb != 0) {
            EXPECT_EQ(S().thumblength, c.thumb) << c.why;
        }
        // Closes this case's bar before the next is made; S() must not be used again until Bar has
        // run.
        EmptyAll();
    }
}

TEST_F(ScrollBarTest, AHugeRangePlacesAndDragsTheThumbWithoutOverflow)
{
    const int32_t range = 1 << 30;
    Bar(0, range, 1);
    S().position = range / 2;
    Draw(bar);
    const int32_t track = 100 - 2 * 16;
    // Drawing scales by the whole track, so half the range starts the thumb 34 pixels into it. The
    // product on the way, 2^29 times 68, is far beyond 32 bits.
    EXPECT_EQ(S().thumbstart, bar->screen.y + 16 + track / 2) << "the middle of the range in the middle";
    const int32_t grab = S().thumbstart + 1;
    Mouse(ACT_LMOUSE_DOWN, 14, At(grab));
    const int32_t end = bar->screen.y + 100 - 16 - S().thumblength + 1;
    PointAt(14, At(end));
    Hold();
    EXPECT_EQ(S().position, range - 1) << "the end of the drag is E";
    PointAt(14, At(grab - 10));
    Hold();
    // Dragging scales by the track less the thumb, 68 - 10 = 58. The thumb's start has moved from
    // 34 back to 24 pixels, the 1 being the grab offset, so the result is (2^30 - 1) * 24 / 58,
    // about 444 million. The product needs 64 bits.
    const int64_t expect = int64_t(range - 1) * (grab - 10 - 1 - bar->screen.y - 16) / (track - 10);
    EXPECT_EQ(S().position, expect) << "a drag maps in wide arithmetic";
}

}  // namespace

// There is no fixture and so no window: the calls have to return before they use one, for a null
// gadget as well as for one of another type. The test passes by getting through them.
TEST(ScrollBarValue, NothingWithoutABar)
{
    t_gadget plain{};
    plain.type = GADGET_TYPE_BUTTON;
    ShowScrollBarValue(nullptr, nullptr);
    ShowScrollBarValue(nullptr, &plain);
    ShowScrollBarValueAtEnd(nullptr, &plain);
}

TEST_F(ScrollBarTest, TheValueShowsBesideTheThumbOrPastTheBarsEnd)
{
    T_GADGETOBJECTINIT init{};
    init.item_code = kCode;
    init.flags = GADGET_FLAGS_HORIZONTAL | GADGET_FLAGS_FIXED_THUMB;
    init.max = 255;
    init.step = 1;
    init.mark_width = 1;
    bar = Make(GADGET_TYPE_SCROLLBAR, "Bar", 10, 10, 128, 16, init);
    ASSERT_NE(bar, nullptr);
    SetFontMode(0);   // texts queued, so that the recorder sees them
    enum Where { kRightOfThumb, kLeftOfThumb, kPastTheEnd, kNone };
    struct Case { int32_t position; Where where; const char *why; };
    const Case cases[] = {
        {7, kRightOfThumb, "beside the thumb, on its right"},
        {255, kLeftOfThumb, "on its left where it would pass the bar's right end"},
        {7, kPastTheEnd, "the other display: past the bar's right end"},
        {7, kNone, "nothing while out of view"},
    };
    for (const Case &c : cases) {
        S().position = c.position;
        // The value display is a hook stored in the bar and run by DisplayScrollBar, so changing
        // the pointer is enough to change where the number appears.
        S().extra = c.where == kPastTheEnd ? ShowScrollBarValueAtEnd : ShowScrollBarValue;
        bar->flags = c.where == kNone ? bar->flags | GADGET_FLAGS_OUT_OF_VIEW : bar->flags & ~GADGET_FLAGS_OUT_OF_VIEW;
        std::vector<Recorded> texts;
        for (const Recorded &r : RunFrameDrawing([&] {
                 _FontBase.active = _IntBase.prefs.GADGET_FONT;
                 DisplayScrollBar(window, bar);
             })) {
            if (r.kind == Recorded::Text) {
                texts.push_back(r);
            }
        }
        if (c.where == kNone) {
            EXPECT_TRUE(texts.empty()) << c.why;
            continue;
        }
        ASSERT_EQ(texts.size(), 1u) << c.why;
        const std::string text = std::to_string(c.position);
        // String widths depend on the active font, so the font used for drawing is set again
        // before measuring; otherwise the place expected on the thumb's left could be wrong.
        _FontBase.active = _IntBase.prefs.GADGET_FONT;
        const int16_t width = int16_t(GetStringWidth(text.c_str()));
        // The number keeps 2 pixels from the thumb on either side, and on the left its own width
        // is taken off too. Past the end it keeps 4 pixels from the bar.
        const int16_t x = c.where == kRightOfThumb ? int16_t(S().thumbstart + SCROLLBAR_FIXED_THUMB + 2)
                          : c.where == kLeftOfThumb ? int16_t(S().thumbstart - 2 - width)
                                                    : int16_t(bar->screen.x + bar->screen.w + 4);
        EXPECT_EQ(texts[0].text, text) << c.why;
        EXPECT_EQ(texts[0].x, x) << c.why;
        EXPECT_EQ(texts[0].y, bar->screen.y) << c.why;
        EXPECT_EQ(texts[0].colour, _IntBase.prefs.colours.WORK_TEXT) << c.why;
    }
    SetFontMode(1);
}
