// The simple gadgets driven by clicks, held buttons and keys: what the window hears, what
// they play, their state words and sizes, and what they leave undrawn.
#include <gtest/gtest.h>
#include <functional>
#include "gadget/simple.h"
#include "simple_fixture.h"

namespace {

using gadgettest::Message;
using gadgettest::TypesTest;

// The gadgets clicked below start at x 10 and are 60 wide, or take their own width, so 20 lies on
// them while 250 is far past x 70. Both count from the user area's corner, as Make and PointAt do.
constexpr uint32_t kCode = 7;
constexpr int16_t kIn = 20, kOut = 250;   // a point on the gadgets below, and one off them

// Each row makes one gadget, lends it the noting sound bank, runs an action on it and compares the
// whole list of messages and samples, so an extra report fails the row just as a missing one does.
TEST_F(TypesTest, SimpleGadgetsReportAndPlayWhatTheirClicksAndKeysAsk)
{
    // The action is a stored function because rows mix clicks, keys and hand-written sequences. It
    // gets the gadget only when the row runs, since the table is built before any gadget exists.
    struct Case {
        uint16_t type;
        uint32_t flags;
        std::function<void(t_gadget *)> act;
        std::vector<Message> heard;
        std::vector<int> played;
        uintptr_t state;   // the type-data word afterwards (check box)
        const char *why;
    };
    // Builds a press on the gadget followed by a release at the given x. The inner function copies
    // release because it is called long after this one has returned. It ignores its gadget
    // argument: the mouse finds the gadget by position.
    const auto click = [this](int16_t release) {
        return [this, release](t_gadget *) {
            Mouse(ACT_LMOUSE_DOWN, kIn, 15);
            Mouse(ACT_LMOUSE_UP, release, 15);
        };
    };
    // Builds a run of key presses. The gadget must be made current first, because a key carries no
    // position that could pick it. No release is sent for any of the keys, so whatever is heard
    // comes from the presses alone.
    const auto keys = [this](std::vector<uint16_t> codes) {
        return [this, codes](t_gadget *g) {
            SetCurrentGadget(window, g);
            for (uint16_t c : codes) {
                Key(c, QUAL_PRESSED);
            }
        };
    };
    // Messages are pairs of item code and action, in the order heard. In the drag row the two Hold
    // calls match the two ACT_LMOUSE_DOWN entries and the release at 250 gives the ACT_LMOUSE_UP,
    // while the same release without the flag is silent. The untaken arrow keys are the exception
    // to the pairing: there the item is the key code, not kCode.
    const Case cases[] = {
        {GADGET_TYPE_BUTTON, 0, click(kIn), {{kCode, ACT_LMOUSE_UP}}, {3}, 0, "a click reports the release and plays 3"},
        {GADGET_TYPE_BUTTON, 0, click(kOut), {}, {}, 0, "released outside: nothing heard, nothing played"},
        {GADGET_TYPE_BUTTON, GADGET_FLAGS_REPORT_DRAG,
         [this](t_gadget *) {
             // The pointer is moved between the press and the held frames because the tracking
             // function reads window->mousex and mousey, so both frames run with the pointer off
             // the button.
             Mouse(ACT_LMOUSE_DOWN, kIn, 15);
             PointAt(kOut, 15);
             Hold();
             Hold();
             Mouse(ACT_LMOUSE_UP, kOut, 15);
         },
         {{kCode, ACT_LMOUSE_DOWN}, {kCode, ACT_LMOUSE_DOWN}, {kCode, ACT_LMOUSE_UP}}, {3}, 0,
         "reporting drags: 0x20 every held frame, and the release outside too"},
        {GADGET_TYPE_BUTTON, 0, keys({KEYCODE_ENTER}), {{kCode, ACT_LMOUSE_UP}}, {}, 0, "Enter is a release at once"},
        {GADGET_TYPE_BUTTON, 0,
         [this](t_gadget *g) {
             // Written out instead of using keys, because the pressed flag has to be looked at
             // right after the key, while the gadget still exists.
             SetCurrentGadget(window, g);
             Key(' ', QUAL_PRESSED);
             EXPECT_EQ(g->flags & GADGET_FLAGS_CURRENT, 0u) << "left unpressed";
         },
         {{kCode, ACT_LMOUSE_UP}}, {}, 0, "Space reports once, on its press (no release ever comes)"},
        {GADGET_TYPE_CHECK_BOX, 0, click(kIn), {{kCode, ACT_LMOUSE_UP}}, {0}, 1, "a click ticks and plays 0"},
        {GADGET_TYPE_CHECK_BOX, 0, click(kOut), {}, {}, 0, "released outside: the state stays"},
        {GADGET_TYPE_CHECK_BOX, 0, keys({KEYCODE_ENTER}), {{kCode, ACT_LMOUSE_UP}}, {}, 1, "Enter toggles"},
        {GADGET_TYPE_CHECK_BOX, 0, keys({' '}), {}, {}, 0, "Space is ignored"},
        {GADGET_TYPE_BITMAP, 0, click(kIn), {{kCode, ACT_LMOUSE_DOWN}, {kCode, ACT_LMOUSE_UP}}, {}, 0,
         "a bitmap reports its press and is heard releasing unfiltered"},
        {GADGET_TYPE_BITMAP, 0, keys({' '}), {{kCode, ACT_LMOUSE_UP}}, {}, 0, "Space clicks a bitmap on its press"},
        {GADGET_TYPE_USER, 0, click(kIn), {{kCode, ACT_LMOUSE_DOWN}, {kCode, ACT_LMOUSE_UP}}, {}, 0,
         "a user gadget hears press and release"},
        {GADGET_TYPE_USER, 0, keys({KEYCODE_LEFT, KEYCODE_RIGHT}), {{KEYCODE_LEFT, ACT_KEY}, {KEYCODE_RIGHT, ACT_KEY}},
         {}, 0, "Left and Right reach the window as untaken keys with the key as item code"},
        {GADGET_TYPE_USER, 0, keys({KEYCODE_ENTER}), {{kCode, ACT_LMOUSE_DBL}}, {}, 0, "Enter is a double click"},
        {GADGET_TYPE_TEXT, 0, click(kIn), {}, {}, 0, "a label is passive: the handler never hits it"},
    };
    for (const Case &c : cases) {
        T_GADGETOBJECTINIT init{};
        init.flags = c.flags;
        init.item_code = kCode;
        t_gadget *g = Make(c.type, "Go", 10, 10, 60, 16, init);
        ASSERT_NE(g, nullptr) << c.why;
        GiveSounds(g);
        // Cleared after the gadget is made and given its sounds, so that the comparison covers
        // nothing but the action. The message list is static and would otherwise also carry over
        // from the row before.
        messages.clear();
        played.clear();
        c.act(g);
        EXPECT_EQ(messages, c.heard) << c.why;
        EXPECT_EQ(played, c.played) << c.why;
        // For a check box typedata is the state itself, 0 or 1, stored in the pointer, so it is
        // compared as a number and must not be dereferenced. The state column of the other types
        // is not read.
        if (c.type == GADGET_TYPE_CHECK_BOX) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(g->typedata), c.state) << c.why;
        }
        if (c.type != GADGET_TYPE_USER) {
            EXPECT_EQ(window->track, nullptr) << c.why << ": no tracking afterwards";
        }
        g->soundbank = nullptr;
        // Every row puts its gadget at the same place, so the last one must be gone before the
        // next click looks for a target.
        EmptyAll();
    }
}

// The press is never released here: the flag is read between single held frames, and the empty
// message list at the end covers the press and both frames.
TEST_F(TypesTest, AButtonLooksPressedOnlyWhileThePointerIsOnIt)
{
    t_gadget *g = Make(GADGET_TYPE_BUTTON, "Hold", 10, 10, 60, 16);
    Mouse(ACT_LMOUSE_DOWN, kIn, 15);
    // Hold does nothing when no tracking function is set, so without this check the later failures
    // would not show that the press itself went unnoticed.
    ASSERT_NE(window->track, nullptr);
    PointAt(kOut, 15);
    Hold();
    EXPECT_EQ(g->flags & GADGET_FLAGS_CURRENT, 0u) << "off the button";
    PointAt(kIn, 15);
    Hold();
    EXPECT_NE(g->flags & GADGET_FLAGS_CURRENT, 0u) << "back on it";
    EXPECT_TRUE(messages.empty()) << "no drag reports without the flag";
}

// The expected width is the larger of the base width and the measured text, the latter being
// string width plus font height plus 4. A base of 4 cannot win, as the measure already adds 4 to
// the text. The height of 5 passed in is replaced by font height plus 4.
TEST_F(TypesTest, AutosizeNeverMakesAButtonNarrowerThanItsBaseWidth)
{
    struct Case { uint16_t base; const char *name; const char *why; };
    const Case cases[] = {
        {4, "A long button label", "the text is wider: the width is measured"},
        {300, "OK", "the base width is wider: it stays"},
    };
    for (const Case &c : cases) {
        T_GADGETOBJECTINIT init{};
        init.flags = GADGET_FLAGS_AUTOSIZE;
        t_gadget *g = Make(GADGET_TYPE_BUTTON, c.name, 0, 0, c.base, 5, init);
        // GetStringWidth and GetActiveFontHeight measure with whatever font and style are active,
        // so both are set to the plain gadget font before the expected size is worked out.
        SetFontStyle(0);
        _FontBase.active = _IntBase.prefs.GADGET_FONT;
        const int32_t measured = GetStringWidth(c.name) + GetActiveFontHeight() + 4;
        EXPECT_EQ(g->width, std::max<int32_t>(measured, c.base)) << c.why;
        EXPECT_GE(g->width, c.base) << c.why;
        EXPECT_EQ(g->height, GetActiveFontHeight() + 4) << c.why;
        EmptyAll();
    }
}

// The state word of a radio button is its place in its group counted from 1 when selected, and 0
// otherwise. A group is told by the item code alone, so selecting one member must clear the others
// and leave a button with another code as it was.
TEST_F(TypesTest, RadioButtonsOfOneItemCodeFormAGroup)
{
    T_GADGETOBJECTINIT init{};
    init.item_code = kCode;
    init.init_val = 2;
    t_gadget *one = Make(GADGET_TYPE_RADIOBUTTON, "One", 10, 10, 0, 0, init);
    t_gadget *two = Make(GADGET_TYPE_RADIOBUTTON, "Two", 10, 30, 0, 0, init);
    t_gadget *three = Make(GADGET_TYPE_RADIOBUTTON, "Three", 10, 50, 0, 0, init);
    // The fourth button keeps init_val 2 but is alone under its code. Its place is 1, not 2, so it
    // starts unselected.
    init.item_code = 8;
    t_gadget *other = Make(GADGET_TYPE_RADIOBUTTON, "Other", 10, 70, 0, 0, init);
    // Reads the four words afresh at each call, so one helper serves before and after every step.
    const auto words = [&] {
        return std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(one->typedata), reinterpret_cast<uintptr_t>(two->typedata),
                                      reinterpret_cast<uintptr_t>(three->typedata),
                                      reinterpret_cast<uintptr_t>(other->typedata)};
    };
    EXPECT_EQ(words(), (std::vector<uintptr_t>{0, 2, 0, 0})) << "init_val 2 selects the second of the group";
    // The third button starts at (10, 50) and was made with no size of its own, so the click goes
    // two pixels inside its corner, where it hits whatever the measured size is.
    Mouse(ACT_LMOUSE_DOWN, 12, 52);
    Mouse(ACT_LMOUSE_UP, 12, 52);
    EXPECT_EQ(words(), (std::vector<uintptr_t>{0, 0, 3, 0})) << "the third is selected with its place";
    // Two buttons change state, yet the window hears one message, carrying the code the group
    // shares.
    EXPECT_EQ(messages, (std::vector<Message>{{kCode, ACT_LMOUSE_UP}}));
    messages.clear();
    SetCurrentGadget(window, one);
    Key(' ', QUAL_PRESSED);
    EXPECT_EQ(words(), (std::vector<uintptr_t>{1, 0, 0, 0})) << "Space selects on its press";
    EXPECT_EQ(messages, (std::vector<Message>{{kCode, ACT_LMOUSE_UP}}));
    EXPECT_EQ(one->flags & GADGET_FLAGS_CURRENT, 0u) << "and leaves it unpressed";
}

// Draw calls the gadget's own display function directly, so the queue holds just what that
// function drew and an empty queue is a meaningful result.
TEST_F(TypesTest, GadgetsWithNothingToShowDrawNothing)
{
    T_BITMAP empty{};
    struct Case { uint16_t type; T_BITMAP *image; const char *why; };
    const Case cases[] = {
        {GADGET_TYPE_USER, nullptr, "a user gadget without a display function"},
        {GADGET_TYPE_BITMAP, nullptr, "a bitmap without an image"},
        {GADGET_TYPE_BITMAP, &empty, "a bitmap whose raster has no pixels"},
    };
    for (const Case &c : cases) {
        t_gadget *g = Make(c.type, "Blank", 10, 10, 40, 40);
        SetBitmapGadgetImage(g, c.image);
        const auto queued = RunFrameDrawing([&] { Draw(g); });
        EXPECT_TRUE(queued.empty()) << c.why;
        EmptyAll();
    }
    // The counterpart to the empty cases, showing that the silence above comes from the missing
    // pixels. The raster's contents are left unset because only the kind and place of the drawing
    // are compared.
    T_BITMAP image{};
    AllocRaster(&image.raster, RM_ARGB_8888, 8, 8);
    t_gadget *g = Make(GADGET_TYPE_BITMAP, "Picture", 10, 10, 40, 40);
    SetBitmapGadgetImage(g, &image);
    const auto queued = RunFrameDrawing([&] { Draw(g); });
    ASSERT_EQ(queued.size(), 1u) << "a bitmap with pixels queues its raster";
    EXPECT_EQ(queued[0].kind, inttest::Recorded::RasterWrite);
    // The 8 pixel wide picture starts at the gadget's left edge. Centred in the 40 pixel width it
    // would start 16 further right, at 26 instead of 10.
    EXPECT_EQ(queued[0].x, window->user.x + 10);
    // The gadget goes before the raster it was given is freed.
    EmptyAll();
    FreeRaster(&image.raster);
}

}  // namespace
