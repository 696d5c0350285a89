// The gadget handler on the test type: creation and removal, mouse routing, keys and the
// focus, layout, display order, hover texts, marks and the list stack.
#include <gtest/gtest.h>
#include <cstring>
#include "exec/memory.h"
#include "gadget/containers.h"
#include "sound/manager.h"
#include "sound/resources.h"
#include "gadget_fixture.h"

namespace {

using gadgettest::Call;
using gadgettest::GadgetTest;

// ---- creation and removal --------------------------------------------------------------------

TEST_F(GadgetTest, CreationCopiesTheRecordAndRemovalFreesWhatTheGadgetOwns)
{
    // The baseline is read before the first allocation, with the fixture's window and handler
    // already in it, so the comparison after the removal covers what the creation itself took: the
    // record, the name and both texts.
    const uint32_t before = AvailableMem(MEMTYPE_MAIN);
    T_GADGETOBJECTINIT init{};
    init.item_code = 7;
    init.tab[0] = 3;
    init.tab[1] = 4;
    init.text = "second";
    init.hover_text = "help me";
    init.user_data = 0x1234;
    init.flags = GADGET_FLAGS_CURSOR | GADGET_FLAGS_BOLD;
    init.cursor = 5;
    init.sound_bank = "No such bank";
    t_gadget *g = Add("OK", 10, 20, 60, 16, init);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Name(g), "OK");
    EXPECT_NE(g->node.name, static_cast<const char *>("OK")) << "the name is the gadget's own copy";
    EXPECT_EQ(g->node.type, NT_GADGET);
    EXPECT_STREQ(g->text.text, "second");
    EXPECT_STREQ(g->hover.text, "help me");
    EXPECT_EQ(g->userdata, 0x1234u);
    EXPECT_EQ(g->pointer, 5);
    EXPECT_EQ(g->previous, 3u);
    EXPECT_EQ(g->next, 4u);
    EXPECT_EQ(g->colours[0], _IntBase.prefs.colours.WORK_AREA);
    EXPECT_EQ(g->colours[3], _IntBase.prefs.colours.MENU_HI);
    EXPECT_EQ(g->soundbank, nullptr) << "an unknown bank leaves the gadget without one";
    // The position in the record counts from the corner of the user area. The layout adds that
    // corner to get the screen box, while basex keeps the plain 10.
    EXPECT_EQ((inttest::R{g->screen.x, g->screen.y, g->screen.w, g->screen.h}),
              (inttest::R{int16_t(window->user.x + 10), int16_t(window->user.y + 20), 60, 16}));
    EXPECT_EQ(g->basex, 10);
    EXPECT_EQ(handler->currentgadget, g) << "the last made is the current pointer";
    EXPECT_EQ(g->flags & GADGET_FLAGS_CURRENT, 0u) << "but without its current bit";
    PlayGadgetSample(g, 0);   // no bank: nothing
    // A lambda without captures converts to a plain function pointer. The link to the gadget is
    // trackdata alone, so the removal has to compare it with the gadget and clear both fields, or
    // the window would go on calling with a freed pointer.
    window->track = [](t_Window *, void *) {};   // a drag the gadget started
    window->trackdata = g;
    // From here on g is dangling, so the checks that follow read the handler and the window and
    // never the gadget.
    RemoveObject(&handler->handler, g);
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(handler->currentgadget, nullptr);
    EXPECT_EQ(window->track, nullptr) << "the drag stops with its gadget";
    EXPECT_EQ(window->trackdata, nullptr);
    EXPECT_EQ(AvailableMem(MEMTYPE_MAIN), before) << "nothing of the gadget stays allocated";
}

// The use count of the bank is what shows the sharing: it goes up by one while a gadget holds the
// bank and is back at its old value after the removal. A gadget that found no bank must leave the
// count alone both times.
TEST_F(GadgetTest, ANamedSoundBankIsSharedWhileTheGadgetLives)
{
    ASSERT_TRUE(AddSoundResourceTypes());
    T_RESOURCE *bank = CreateResource(&_SoundManager.banks, "Clicks", nullptr, 0);
    ASSERT_NE(bank, nullptr);
    // Counted from whatever the creation of the resource leaves, so the cases test the difference
    // and do not depend on the starting value.
    const uint32_t uses = bank->usecount;
    struct Case { const char *name; bool found; const char *why; };
    const Case cases[] = {
        {"Clicks", true, "an open bank is shared"},
        {"clicks", true, "found without regard to case"},
        {"Missing", false, "an unknown bank leaves the gadget without one"},
    };
    for (const Case &c : cases) {
        T_GADGETOBJECTINIT init{};
        init.sound_bank = c.name;
        init.sound_byte = 3;
        t_gadget *g = Add("Sounding", 0, 0, 20, 20, init);
        // Two truth values are compared: the pointer equals the bank exactly when the case expects
        // a hit. For the unknown name this proves it is not our bank, and the count two lines on
        // shows that no use was taken.
        EXPECT_EQ(g->soundbank == reinterpret_cast<T_SOUND_RESOURCE *>(bank), c.found) << c.why;
        EXPECT_EQ(g->soundbyte, 3) << c.why;
        EXPECT_EQ(bank->usecount, uses + (c.found ? 1 : 0)) << c.why;
        PlayGadgetSample(g, 0);   // a bank without members plays nothing
        RemoveObject(&handler->handler, g);
        EXPECT_EQ(bank->usecount, uses) << c.why << ": released with the gadget";
    }
    // The bank goes before its type is taken out of the system, the reverse of the order in which
    // they were set up.
    RemoveResource(bank);
    RemoveSoundResourceTypes();
}

// The mask decides what the window hears from a gadget, not which messages the gadget gets. Each
// case therefore checks the stored mask first and then what two real mouse messages lead to.
TEST_F(GadgetTest, TheActionMaskTakesTheRecordsValueTheTypesDefaultOrNothing)
{
    // The field action goes into the record, mask is what the gadget must store, and reported
    // lists the messages that reach the window out of one left press and one double click.
    struct Case { uint32_t action; uint32_t mask; std::vector<uint32_t> reported; const char *why; };
    const Case cases[] = {
        {0, 0x50, {ACT_LMOUSE_DBL}, "0 takes the type's default: left release and double click"},
        {ACTION_NONE, 0, {}, "0x8020 is an empty mask"},
        {ACT_LMOUSE_DOWN, ACT_LMOUSE_DOWN, {ACT_LMOUSE_DOWN}, "any other value is the mask"},
    };
    for (const Case &c : cases) {
        T_GADGETOBJECTINIT init{};
        init.action = c.action;
        t_gadget *g = Add("Masked", 0, 0, 20, 20, init);
        EXPECT_EQ(g->action, c.mask) << c.why;
        heard.clear();
        Mouse(ACT_LMOUSE_DOWN, 5, 5);
        Mouse(ACT_LMOUSE_DBL, 5, 5);
        EXPECT_EQ(Reported(), c.reported) << c.why;
        // Removed within the loop, as the next gadget has the same box and must be the one at 5,
        // 5.
        RemoveObject(&handler->handler, g);
    }
}

// Deleting the handler has to clear the window's pointer to it as well. The two calls at the end
// go in through the window and would otherwise reach freed memory.
TEST_F(GadgetTest, ADeletedHandlerRemovesEveryGadgetAndTheWindowForgetsIt)
{
    Add("A", 0, 0, 10, 10);
    Add("B", 20, 0, 10, 10);
    DelHandler(&handler->handler);
    EXPECT_EQ(window->gadgets, nullptr);
    EXPECT_EQ(FindGadget(window, "A"), nullptr) << "searches without a handler find nothing";
    EXPECT_EQ(SetCurrentGadget(window, nullptr), nullptr);
}

// ---- mouse routing ---------------------------------------------------------------------------------

TEST_F(GadgetTest, MouseMessagesReachTheRightGadget)
{
    // One message and its outcome: result is the value the routing returns, calls the gadget
    // functions it ran, and current the name of the current gadget afterwards, with "(none)"
    // standing for a null pointer.
    struct Step { uint16_t type; int16_t x, y; uint8_t result; std::vector<Call> calls; const char *current; const char *why; };
    // The steps of a scenario run on the same gadgets and build on each other: a release depends
    // on the press before it, and the current gadget is carried over. Reordering steps changes
    // what they test.
    struct Scenario { const char *name; std::vector<Step> steps; };
    // Two overlapping gadgets, a group framing a third, all in a 400 x 300 user area.
    const Scenario scenarios[] = {
        {"overlap",
         {{ACT_LMOUSE_DOWN, 25, 25, 1, {{"Later", ACT_LMOUSE_DOWN, false}}, "Later", "a press goes to the later gadget"},
          {ACT_WHEEL_FORWARD, 25, 25, 1, {{"Earlier", ACT_WHEEL_FORWARD, false}}, "Later",
           "a wheel goes to the earlier one and leaves the current gadget"}}},
        {"group frame",
         {{ACT_LMOUSE_DOWN, 203, 150, 1, {{"Group", ACT_LMOUSE_DOWN, false}}, "Group", "within 8 pixels of the left edge"},
          {ACT_LMOUSE_DOWN, 250, 150, 1, {{"Inside", ACT_LMOUSE_DOWN, false}}, "Inside", "further in reaches the gadget under it"},
          {ACT_LMOUSE_DOWN, 220, 150, 0, {}, "Inside", "the empty inside hits nothing and keeps the current gadget"}}},
        {"release",
         {{ACT_LMOUSE_UP, 25, 25, 0, {}, "(none)", "a release without a press gives 0"},
          {ACT_LMOUSE_DOWN, 5, 5, 1, {{"Earlier", ACT_LMOUSE_DOWN, false}}, "Earlier", "the press"},
          {ACT_LMOUSE_UP, 390, 290, 1, {{"Earlier", ACT_LMOUSE_UP, false}}, "Earlier",
           "the release reaches the pressed gadget far from it"},
          {ACT_LMOUSE_UP, 5, 5, 0, {}, "Earlier", "a second release was not pressed for"}}},
        {"right release",
         {{ACT_RMOUSE_DOWN, 5, 5, 1, {{"Earlier", ACT_RMOUSE_DOWN, false}}, "Earlier", "a right press"},
          {ACT_RMOUSE_UP, 5, 5, 1, {{"Earlier", ACT_RMOUSE_UP, false}}, "Earlier", "without a menu the gadget gets it"},
          {ACT_RMOUSE_UP, 300, 5, 0, {}, "Earlier", "outside and not pressed: nothing"}}},
    };
    for (const Scenario &s : scenarios) {
        EmptyAll();
        // The point 25, 25 of the overlap steps lies in both of the first two boxes, 0 to 39 and
        // 20 to 59, so list order alone decides who gets the message.
        Add("Earlier", 0, 0, 40, 40);
        Add("Later", 20, 20, 40, 40);
        Add("Inside", 240, 140, 20, 20);
        // The group is added last and would win every press in its box if the whole box counted.
        // At x 203 the press is 3 pixels in and hits the frame; at 250 it is 50 in and falls
        // through to the gadget at 240 to 259; at 220 it is past the frame but short of that
        // gadget, so nothing is hit.
        Add("Group", 200, 100, 100, 100, 0, 0, GADGET_TYPE_GROUP);
        // Creating a gadget makes it the current pointer, so this is reset to let the first step
        // start without one.
        handler->currentgadget = nullptr;
        for (const Step &step : s.steps) {
            calls.clear();
            EXPECT_EQ(Mouse(step.type, step.x, step.y), step.result) << s.name << ": " << step.why;
            EXPECT_EQ(calls, step.calls) << s.name << ": " << step.why;
            EXPECT_EQ(Name(handler->currentgadget), step.current) << s.name << ": " << step.why;
        }
    }
}

// The press still goes to the gadget as usual; it is the release that is diverted to the menu. The
// call list is emptied between the two so that the press does not hide a call made by the release.
TEST_F(GadgetTest, ARightReleaseOverAGadgetWithAContextMenuOpensItInsteadOfCallingTheGadget)
{
    t_Menu menu{};
    T_GADGETOBJECTINIT init{};
    init.context_menu = &menu;
    Add("Menu owner", 0, 0, 40, 40, init);
    Mouse(ACT_RMOUSE_DOWN, 5, 5);
    calls.clear();
    EXPECT_EQ(Mouse(ACT_RMOUSE_UP, 5, 5), 1) << "without a menu box handler nothing opens, still taken";
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(handler->currentgadget->flags & GADGET_FLAGS_CURRENT, 0u) << "every context was dropped";
}

TEST_F(GadgetTest, DisabledAndPassiveGadgetsAreSkippedUnlessHitWhenDisabled)
{
    Add("Under", 0, 0, 40, 40);
    Add("Disabled", 0, 0, 40, 40, GADGET_FLAGS_DISABLED);
    // The three share one box. A press looks at the latest gadget first, so it has to pass over
    // this one and the disabled one before it gets to the first.
    Add("Passive", 0, 0, 40, 40, GADGET_FLAGS_PASSIVE);
    Mouse(ACT_LMOUSE_DOWN, 5, 5);
    EXPECT_EQ(calls, (std::vector<Call>{{"Under", ACT_LMOUSE_DOWN, false}}));
    // With this bit the disabled gadget takes the press, though it still carries its disabled
    // flag. The passive one above it is skipped as before.
    FindGadget(window, "Disabled")->flags |= GADGET_FLAGS_HIT_DISABLED;
    calls.clear();
    Mouse(ACT_LMOUSE_DOWN, 5, 5);
    EXPECT_EQ(calls, (std::vector<Call>{{"Disabled", ACT_LMOUSE_DOWN, false}}));
    // This search takes screen coordinates, hence the added corner of the user area, and goes from
    // the head of the list. It gives the first gadget at the very point where the press has just
    // gone to the second.
    EXPECT_EQ(FindGadgetAtPoint(window, int16_t(window->user.x + 5), int16_t(window->user.y + 5)),
              FindGadget(window, "under")) << "the first in list order; the name is case-blind";
}

// ---- keys and the focus -------------------------------------------------------------------------------

TEST_F(GadgetTest, KeysMoveTheFocus)
{
    // Each case lays out up to three gadgets, makes one current, sends one key and names the
    // gadget that must be current afterwards. The indices from and to refer to the order of
    // creation.
    struct Case {
        std::vector<T_RPOS> gadgets;       // x, y of each; w, h 20
        std::vector<uint32_t> flags;
        uint32_t previous;                 // of the first gadget
        int from;                          // index of the current gadget
        uint16_t key, qualifier;
        int to;
        const char *why;
    };
    // The arrow keys pick the candidate with the lowest sum of squares, in which the distance
    // across the direction counts three times. For Down from 100, 10, the gadget at 100, 60 costs
    // 50 x 50 = 2500, and the one at 130, 40 costs 3 x 30 x 30 + 30 x 30 = 3600, although it is
    // nearer in a straight line.
    const Case cases[] = {
        {{{0, 0}, {50, 0}, {100, 0}}, {0, 0, 0}, 0, 2, KEYCODE_TAB, 0, 0, "Tab on the last wraps to the first"},
        {{{0, 0}, {50, 0}, {100, 0}}, {0, GADGET_FLAGS_DISABLED, 0}, 0, 0, KEYCODE_TAB, 0, 2, "Tab skips a disabled gadget"},
        {{{0, 0}, {50, 0}}, {0, GADGET_FLAGS_PASSIVE}, 0, 0, KEYCODE_TAB, 0, 0, "no other eligible: the focus stays"},
        {{{0, 0}, {50, 0}, {100, 0}}, {0, 0, 0}, 0, 0, KEYCODE_TAB, QUAL_SHIFT, 2, "Shift+Tab wraps to the last"},
        {{{0, 0}, {50, 0}, {100, 0}}, {0, 0, 0}, 0x80000005u, 0, KEYCODE_TAB, QUAL_SHIFT, 1,
         "Shift+Tab to the previous code, its top bit ignored"},
        {{{100, 10}, {100, 60}, {130, 40}}, {0, 0, 0}, 0, 0, KEYCODE_DOWN, 0, 1, "Down: 2500 beats 3 x 900 + 900"},
        {{{100, 10}, {100, 60}, {130, 40}}, {0, 0, 0}, 0, 0, KEYCODE_UP, 0, 0, "Up without a candidate keeps it"},
        {{{100, 10}, {60, 10}, {140, 10}}, {0, 0, 0}, 0, 0, KEYCODE_RIGHT, 0, 2, "Right: the one strictly right"},
        {{{100, 100}, {60, 100}, {100, 60}}, {0, 0, 0}, 0, 0, KEYCODE_LEFT, 0, 1, "Left weighs dy three times"},
    };
    for (const Case &c : cases) {
        EmptyAll();
        std::vector<t_gadget *> made;
        for (size_t i = 0; i < c.gadgets.size(); i++) {
            // The item codes come out as 10, 5 and 12. Code 5 on the second gadget is what the
            // case with a previous code of 0x80000005 looks for once the top bit is masked off.
            made.push_back(Add(i == 0 ? "G0" : i == 1 ? "G1" : "G2", c.gadgets[i].x, c.gadgets[i].y, 20, 20,
                               c.flags[i], uint32_t(i == 1 ? 5 : 10 + i)));
        }
        made[0]->previous = c.previous;
        SetCurrentGadget(window, made[size_t(c.from)]);
        // Emptied after the focus is set, so that calls made by setting it do not count as part of
        // the key's effect.
        calls.clear();
        result = 0;   // the gadget does not use the key
        EXPECT_EQ(Key(c.key, c.qualifier), 1u) << c.why;
        EXPECT_EQ(handler->currentgadget, made[size_t(c.to)]) << c.why;
        // An assertion and not an expectation, because the lines below index both entries. Two
        // calls are due even where the focus stays: the same gadget then gets the key first and
        // the gain of context after it.
        ASSERT_EQ(calls.size(), 2u) << c.why;
        EXPECT_EQ(calls[0], (Call{Name(made[size_t(c.from)]), c.key, true})) << "the key first: " << c.why;
        EXPECT_EQ(calls[1].gadget, Name(made[size_t(c.to)])) << c.why;
        EXPECT_EQ(calls[1].event, ACT_GAIN_CONTEXT) << "then 0x8001: " << c.why;
    }
}

// A key goes to the current gadget first and moves the focus only if the gadget returns 0 and does
// not carry the keep flag. The return value of the routing tells the cases apart: 1 for a key that
// was used or moved the focus, 0 for one that did neither.
TEST_F(GadgetTest, KeysTheGadgetUsesOrKeepsDoNotMoveTheFocus)
{
    t_gadget *a = Add("A", 0, 0, 20, 20);
    Add("B", 50, 0, 20, 20, 0, 2);
    SetCurrentGadget(window, a);
    result = 1;
    EXPECT_EQ(Key(KEYCODE_TAB), 1u) << "used by the gadget";
    EXPECT_EQ(handler->currentgadget, a);
    result = 0;
    // The gadget now returns 0 but holds on to the key by its flag, so the key counts as not taken
    // and the focus stays.
    a->extraflags |= GADGET_EXTRA_KEEP_KEYS;
    EXPECT_EQ(Key(KEYCODE_TAB), 0u) << "extra flag 0x8 keeps Tab";
    EXPECT_EQ(Key('x'), 0u) << "a key that moves nothing";
    a->extraflags = 0;
    // The flag is set on the gadget that receives the focus, not on the one that loses it.
    FindGadget(window, "B")->extraflags |= GADGET_EXTRA_TELL_FOCUS;
    heard.clear();
    EXPECT_EQ(Key(KEYCODE_TAB), 1u);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().message, ACT_GAIN_CONTEXT) << "the window is told, extra flag 0x10";
    calls.clear();
    // The variable result is still 0 here. The press is delivered, as the next check shows, and
    // the 0 is simply what the gadget answered, not a sign that nothing was hit.
    EXPECT_EQ(Mouse(ACT_LMOUSE_DOWN, 55, 5), 0) << "result 0 of the gadget";
    EXPECT_EQ(calls, (std::vector<Call>{{"B", ACT_LMOUSE_DOWN, false}})) << "a mouse message clears the keyboard bit";
}

// ---- layout and display --------------------------------------------------------------------------------

TEST_F(GadgetTest, GadgetsFromTheRightFollowTheWindowsWidth)
{
    // With these flags x and y are distances from the right and bottom edges to the far sides of
    // the gadget. At a width of 300 the left edge is 300 - 50 - 10 = 240, and at 400 it is 340.
    t_gadget *g = Add("Right", 10, 5, 50, 20, GADGET_FLAGS_FROM_RIGHT | GADGET_FLAGS_FROM_BOTTOM);
    // Resizing alone is not relied on to move the gadget; the position is read after the layout
    // has been rebuilt.
    SizeWindow(window, 300, 300);
    Rebuild();
    EXPECT_EQ(window->user.w, 300);
    EXPECT_EQ(g->x, 240);
    EXPECT_EQ(g->y, 300 - 20 - 5) << "from the bottom likewise";
    SizeWindow(window, 400, 300);
    Rebuild();
    EXPECT_EQ(g->x, 340);
    EXPECT_EQ(g->screen.x, window->user.x + 340);
}

// One layout pass decides the visibility of each gadget and fills three lists of the window:
// pictures for solid gadgets, background for what is left to fill, and pointer areas for gadgets
// with their own cursor. A gadget out of view must not get into the first or the last.
TEST_F(GadgetTest, TheLayoutMarksHiddenGadgetsAndRegistersSolidAndPointerAreas)
{
    t_gadget *solid = Add("Solid", 10, 10, 50, 20, GADGET_FLAGS_SOLID);
    t_gadget *cursor = Add("Cursor", 100, 10, 50, 20, GADGET_FLAGS_CURSOR);
    cursor->pointer = 5;
    t_gadget *outside = Add("Outside", 500, 10, 50, 20, GADGET_FLAGS_SOLID);
    t_gadget *pinned = Add("Pinned", 500, 40, 50, 20, GADGET_FLAGS_ALWAYS_IN_VIEW);
    // The new window covers 90 to 189 across and 0 to 99 down. That takes in the cursor gadget,
    // 100 to 149 by 10 to 29, completely and leaves the solid one, which ends at 59, untouched.
    Open("Cover", {int16_t(window->user.x + 90), int16_t(window->user.y), 100, 100});   // in front of Cursor
    Rebuild();
    EXPECT_EQ(solid->flags & GADGET_FLAGS_OUT_OF_VIEW, 0u);
    EXPECT_NE(cursor->flags & GADGET_FLAGS_OUT_OF_VIEW, 0u) << "wholly under the window in front";
    EXPECT_NE(outside->flags & GADGET_FLAGS_OUT_OF_VIEW, 0u) << "right of the user area";
    EXPECT_EQ(pinned->flags & GADGET_FLAGS_OUT_OF_VIEW, 0u) << "always in view";
    // Asserted, since the next line reads the first entry. Of the two solid gadgets the one at x
    // 500 lies beyond the 400 pixels of the user area and is left out.
    ASSERT_EQ(window->pictures.used, 1u) << "one solid gadget in view";
    const T_RPOS &p = *reinterpret_cast<T_RPOS *>(window->pictures.data);
    EXPECT_EQ((inttest::R{p.x, p.y, p.w, p.h}), (inttest::R{solid->screen.x, solid->screen.y, 50, 20}));
    int64_t background = 0;
    for (uint32_t i = 0; i < window->background.used; i++) {
        const T_RPOS &b = reinterpret_cast<T_RPOS *>(window->background.data)[i];
        background += int64_t(b.w) * b.h;
        // The two lists must not overlap: an area listed under both would be painted twice.
        EXPECT_EQ(BoxBoxColl(&b, &solid->screen), 0u) << "the background is not filled under a solid gadget";
    }
    EXPECT_EQ(window->pointerareas.used, 0u) << "a hidden cursor gadget registers nothing";
    // The covering window was opened last and stands at the head of the list. With it gone the
    // next layout finds the cursor gadget in view and registers its area.
    RemoveWindow(reinterpret_cast<t_Window *>(manager->windows.head));
    Rebuild();
    ASSERT_EQ(window->pointerareas.used, 1u);
    EXPECT_EQ(reinterpret_cast<T_POINTER_AREA *>(window->pointerareas.data)->image, 5u);
    handler->flags |= GHF_NO_AREAS;
    Rebuild();
    EXPECT_EQ(window->pictures.used + window->pointerareas.used, 0u) << "handler flag 0x2 registers nothing";
}

// Gives the smallest box around all queued items. The start values are the extremes of the type,
// so the first item replaces them. An empty queue leaves them in place and gives no usable box, so
// call this only once something is known to have been drawn.
inttest::R Bounds(const std::vector<inttest::Recorded> &queued)
{
    int16_t x1 = 32767, y1 = 32767, x2 = -32768, y2 = -32768;
    for (const inttest::Recorded &r : queued) {
        x1 = std::min(x1, r.x), y1 = std::min(y1, r.y);
        x2 = std::max<int16_t>(x2, int16_t(r.x + r.w)), y2 = std::max<int16_t>(y2, int16_t(r.y + r.h));
    }
    return {x1, y1, int16_t(x2 - x1), int16_t(y2 - y1)};
}

// Each case draws the handler directly and compares two line counts: those queued when the first
// gadget starts to draw, and those in the finished queue. If they are equal, the frame came first
// and nothing drew lines after it.
TEST_F(GadgetTest, TheFocusFrameIsDrawnFirstAndNeverForANoBorderGadget)
{
    Add("Hidden", 0, 0, 10, 10, GADGET_FLAGS_NO_DISPLAY);
    t_gadget *a = Add("A", 10, 10, 40, 20);
    Add("B", 60, 10, 40, 20);
    Rebuild();
    window->state |= WS_MINIMISED;   // drawn here only, not by the window manager too
    struct Case { uint32_t flags; bool current; bool frame; const char *why; };
    const Case cases[] = {
        {0, true, true, "the dotted frame is queued before the first gadget is drawn"},
        {GADGET_FLAGS_NO_BORDER, true, false, "no frame for GADGET_FLAGS_NO_BORDER"},
        {0, false, false, "no frame once the window lost the context"},
    };
    for (const Case &c : cases) {
        // Only the border bit is exchanged between the cases; the other flags, among them those
        // the layout has set, have to survive.
        a->flags = (a->flags & ~GADGET_FLAGS_NO_BORDER) | c.flags;
        SetCurrentGadget(window, a);
        if (!c.current) {
            // The focus is set first and then taken away by the command, so this case tests the
            // loss of the context and not a window that never had it.
            GadgetHandlerControl(&handler->handler, ICMD_LOOSE_CONTEXT, nullptr);
        }
        displays.clear();
        const auto queued = RunFrameDrawing([&] { GadgetHandlerDisplay(&handler->handler); });
        EXPECT_EQ(displays, (std::vector<std::string>{"A", "B"})) << "list order, hidden ones left out";
        EXPECT_EQ(linesbefore > 0, c.frame) << c.why;
        EXPECT_EQ(inttest::CountKind(queued, inttest::Recorded::Line), linesbefore) << "nothing drawn after it";
        if (c.frame) {
            const auto reference = RunFrameDrawing([&] {
                // The gadget is 40 by 20, so a frame one pixel outside it starts at -1, -1 and
                // measures 42 by 22.
                DrawDottedBox(int16_t(a->screen.x - 1), int16_t(a->screen.y - 1), 42, 22, 0xFF000000u, 0);
            });
            // The outer bounds are compared, not the single lines, so the test does not depend on
            // how the dots are split up.
            EXPECT_EQ(Bounds(queued), Bounds(reference))
                << "one pixel around the gadget";
        }
    }
}

// ---- hover ------------------------------------------------------------------------------------------

struct HoverShown {
    std::string text;
    uint32_t duration;
    int16_t x, y;
};
// Kept at namespace level because the handler function below is a plain function without a place
// for a test's own data. Tests have to empty it before each check.
std::vector<HoverShown> shown;

// Stands in for the real hover handler: it notes each creation request and shows nothing. The text
// is copied into a string, so it stays readable after the caller's record is gone, and a null text
// becomes "(null)" instead of being passed to the string constructor.
uintptr_t FakeHover(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block)
{
    if (command == HCMD_CREATE) {
        const auto *r = reinterpret_cast<const T_HOVER_INIT *>(block->argument);
        shown.push_back({r->text != nullptr ? r->text : "(null)", r->duration, r->x, r->y});
    }
    return 0;
}

// The time shown is 1000 plus the number of words times the reading speed from the preferences.
// Three words give 1000 + 3 x speed however they are spaced; with no words the hover is still
// requested, for the bare 1000.
TEST_F(GadgetTest, HoverTextsLastASecondAndTheReadingTimeOfTheirWords)
{
    EXPECT_EQ(GadgetHandlerHover(handler, nullptr), 0u) << "no hover handler: not taken";
    t_Handler *hover = NewHandler(_IntBase.displaylist, FakeHover, nullptr, "hover", -20, sizeof(t_Handler), 0);
    const uint32_t perword = _IntBase.prefs.READING_SPEED;
    struct Case { const char *text; uint32_t words; const char *why; };
    const Case cases[] = {
        {"three short words", 3, "single spaces"},
        {"  three   short words  ", 3, "leading, trailing and repeated spaces add none"},
        {"", 0, "an empty text"},
        {nullptr, 0, "no text"},
    };
    for (const Case &c : cases) {
        EmptyAll();
        T_GADGETOBJECTINIT init{};
        init.hover_text = c.text;
        Add("Hover", 10, 30, 40, 20, init);
        shown.clear();
        // In screen coordinates: 15, 35 from the user area's corner lies inside the gadget, which
        // spans 10 to 49 and 30 to 49.
        T_MOUSE_MSG at = {int16_t(window->user.x + 15), int16_t(window->user.y + 35), 0, 0};
        EXPECT_EQ(GadgetHandlerHover(handler, &at), 1u) << c.why;
        ASSERT_EQ(shown.size(), 1u) << c.why;
        EXPECT_EQ(shown[0].duration, 1000 + c.words * perword) << c.why;
        EXPECT_EQ(shown[0].x, at.x);
        EXPECT_EQ(shown[0].y, window->user.y + 30 - 16) << "above the gadget";
    }
    // The gadget of the last case is still there, as the loop empties the list at its start and
    // not at its end.
    FindGadget(window, "Hover")->extraflags |= GADGET_EXTRA_NO_HOVER;
    shown.clear();
    T_MOUSE_MSG at = {int16_t(window->user.x + 15), int16_t(window->user.y + 35), 0, 0};
    EXPECT_EQ(GadgetHandlerHover(handler, &at), 1u) << "extra flag 0x1 takes it";
    EXPECT_TRUE(shown.empty()) << "and shows nothing";
    T_MOUSE_MSG away = {0, 0, 0, 0};
    EXPECT_EQ(GadgetHandlerHover(handler, &away), 0u);
    DelHandler(hover);
}

// ---- marks -------------------------------------------------------------------------------------------

TEST_F(GadgetTest, ARubberBandTogglesAgainstTheSelectionAtItsStart)
{
    t_gadget *g = Add("Marked", 10, 10, 20, 20);
    t_gadget *other = Add("Other", 100, 10, 20, 20);
    g->flags |= GADGET_FLAGS_MARKED;
    // Covers 15 to 24 from the user area's corner, inside the first gadget's 10 to 29. The other
    // area starts at 210 and also misses the second gadget, which ends at 119.
    const T_RPOS over = {int16_t(g->screen.x + 5), int16_t(g->screen.y + 5), 10, 10};
    const T_RPOS away = {int16_t(g->screen.x + 200), g->screen.y, 10, 10};
    // A nonzero snapshot records the present marks as the state to toggle against; 0 goes on with
    // the recorded state. That is why the second step does not toggle the gadget back. The field
    // touched is the number of gadgets under the area.
    struct Step { T_RPOS area; uint8_t snapshot; uint32_t touched; bool marked; const char *why; };
    const Step steps[] = {
        {over, 1, 1, false, "snapshot 1 over a marked gadget unmarks it"},
        {over, 0, 1, false, "continuing with 0 keeps it unmarked"},
        {away, 0, 0, true, "moved away, it is marked again"},
    };
    for (const Step &s : steps) {
        // The function takes a pointer to a writable area, so it is given a copy and the constant
        // table stays as it is.
        T_RPOS area = s.area;
        // The gadget passed in only leads to its list: the mark changes on its neighbour, and it
        // stays unmarked itself.
        EXPECT_EQ(MarkGadgetsInArea(other, &area, s.snapshot), s.touched) << s.why;
        EXPECT_EQ((g->flags & GADGET_FLAGS_MARKED) != 0, s.marked) << s.why;
        EXPECT_EQ(other->flags & GADGET_FLAGS_MARKED, 0u) << s.why;
    }
    other->flags |= GADGET_FLAGS_MOVED;
    EXPECT_EQ(CountMarkedGadgets(g), 1u);
    // Asked through the first gadget although the moved bit is on the second; the counts cover the
    // list and not the gadget passed in.
    EXPECT_EQ(CountMovedGadgets(g), 1u);
    ClearAllMarkedGadgets(g);
    EXPECT_EQ(CountMarkedGadgets(g) + CountMovedGadgets(g), 0u);
}

// ---- the list stack and searches ----------------------------------------------------------------------

TEST_F(GadgetTest, SearchesInsideASavedListSeeThatListOnly)
{
    Add("Main", 0, 0, 20, 20, 0, 5);
    t_List other;
    InitList(&other, "Other", nullptr, GADGET_LIST_TYPE);
    // While another list is current, new gadgets are added to it and searches look through it. The
    // main list waits on the stack until it is restored.
    SaveSetGadgetList(handler, &other);
    t_gadget *inner = Add("Inner", 0, 0, 30, 20, 0, 6);
    // Both lists now answer to code 5, one by item code and one by alternate code, so the result
    // shows which list was searched.
    inner->altcode = 5;
    EXPECT_EQ(FindGadgetByItemCode(window, 5), inner) << "the alternate code, and only this list";
    EXPECT_EQ(FindGadget(window, "Main"), nullptr);
    RestoreGadgetList(handler);
    EXPECT_EQ(Name(FindGadgetByItemCode(window, 5)), "Main");
    EXPECT_EQ(FindGadgetByItemCode(window, 6), nullptr);
    // Eight saves are kept, a ninth is not; restoring an empty stack changes nothing.
    for (int i = 0; i < 9; i++) {
        SaveSetGadgetList(handler, &other);
    }
    EXPECT_EQ(handler->depth, 8);
    EXPECT_EQ(handler->current, &other) << "the ninth still made its list current";
    // Eight restores take back the eight saves. The first save was the one that kept the main
    // list, so the last of them brings it back, and the ninth finds the stack empty.
    for (int i = 0; i < 9; i++) {
        RestoreGadgetList(handler);
    }
    EXPECT_EQ(handler->current, &handler->gadgets);
    EXPECT_EQ(handler->depth, 0);
    SaveSetGadgetList(handler, &other);
    // The list is a local variable, so its gadget is removed before the test ends, with that list
    // made current for the removal.
    RemoveObject(&handler->handler, inner);
    RestoreGadgetList(handler);
}

// The children sit in a list of the combo's own. Walks, measurements, layout and hover search each
// have to switch to that list and back, so the checks in between make sure that the main list is
// current again.
TEST_F(GadgetTest, ACombosChildrenAreReachedThroughTheListStack)
{
    T_COMBO combo{};
    InitList(&combo.children, "Combo gadget list", nullptr, COMBO_LIST_TYPE);
    t_gadget *owner = Add("Combo", 10, 10, 100, 100);
    owner->type = GADGET_TYPE_COMBO;
    owner->typedata = &combo;
    combo.owner = owner;
    Add("Before", 200, 10, 20, 20);
    SaveSetGadgetList(handler, &combo.children);
    Add("Child one", 5, 5, 150, 10);
    Add("Child two", 5, 20, 30, 10);
    RestoreGadgetList(handler);
    std::vector<std::string> walked;
    // The callback is a lambda without captures and can reach only static data. The pointer is set
    // anew on each run, as the vector it refers to is a local.
    static std::vector<std::string> *out;
    out = &walked;
    InitPage(window, [](t_Window *, t_gadget *g) { out->push_back(gadgettest::GadgetTest::Name(g)); });
    EXPECT_EQ(walked, (std::vector<std::string>{"Child one", "Child two", "Before"})) << "the combo's own in its place";
    EXPECT_EQ(handler->current, &handler->gadgets);
    EXPECT_EQ(GetLargestGadgetWidth(window, 0), 150) << "a combo's children count";
    EXPECT_EQ(GetLargestGadgetWidth(window, GADGET_TYPE_COMBO), 100);
    // Laid out from the combo's corner, in view inside the combo's view only.
    owner->height = 20;   // the view comes from the box where it is now
    Rebuild();
    EXPECT_EQ(inttest::R(combo.view.x, combo.view.y, combo.view.w, combo.view.h),
              inttest::R(int16_t(window->user.x + 10), int16_t(window->user.y + 10), int16_t(100), int16_t(20)));
    t_gadget *one = reinterpret_cast<t_gadget *>(combo.children.head);
    t_gadget *two = reinterpret_cast<t_gadget *>(one->node.succ);
    EXPECT_EQ(one->screen.x, window->user.x + 15);
    EXPECT_EQ(one->flags & GADGET_FLAGS_OUT_OF_VIEW, 0u);
    EXPECT_NE(two->flags & GADGET_FLAGS_OUT_OF_VIEW, 0u) << "below the combo's view";
    EXPECT_EQ(handler->current, &handler->gadgets);
    EXPECT_EQ(handler->offsetx, 0);
    // The hover search goes into the combo.
    t_Handler *hover = NewHandler(_IntBase.displaylist, FakeHover, nullptr, "hover", -20, sizeof(t_Handler), 0);
    AllocString("child help", &one->hover);
    shown.clear();
    T_MOUSE_MSG at = {int16_t(one->screen.x + 2), int16_t(one->screen.y + 2), 0, 0};
    EXPECT_EQ(GadgetHandlerHover(handler, &at), 1u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "child help");
    DelHandler(hover);
    SaveSetGadgetList(handler, &combo.children);
    // The head is read again on each turn, since the removal frees the gadget and unlinks it. The
    // children's list has to be current meanwhile.
    while (!IsListEmpty(&combo.children)) {
        RemoveObject(&handler->handler, combo.children.head);
    }
    RestoreGadgetList(handler);
    // The combo record is a local variable. The owner outlives this line and must not keep a
    // pointer to it when it is removed later.
    owner->typedata = nullptr;
}

// The current gadget is held twice, as the handler's pointer and as a bit in the gadget. The two
// calls that set it by gadget or by number keep both in step; the handler command moves the
// pointer alone.
TEST_F(GadgetTest, CurrentGadgetsByPointerNumberAndCommand)
{
    t_gadget *a = Add("A", 0, 0, 10, 10);
    t_gadget *b = Add("B", 20, 0, 10, 10);
    EXPECT_EQ(SetCurrentGadgetI(window, 9), b) << "past the end: the last";
    EXPECT_NE(b->flags & GADGET_FLAGS_CURRENT, 0u);
    EXPECT_EQ(SetCurrentGadget(window, a), a);
    EXPECT_EQ(b->flags & GADGET_FLAGS_CURRENT, 0u) << "the old one loses its bit";
    // The number counts from 0, so 1 is the second gadget.
    EXPECT_EQ(SetHandlerValue(&handler->handler, 0, 1), 1u);
    EXPECT_EQ(GetCurrentGadget(window), b) << "command 5 sets the pointer";
    EXPECT_NE(a->flags & GADGET_FLAGS_CURRENT, 0u) << "and leaves the bits";
    EXPECT_EQ(SetHandlerValue(&handler->handler, 3, 0), 0u) << "other selectors";
    int16_t max[2];
    // Relative to the gadget's corner, this rectangle reaches 30 + 10 = 40 across and 5 + 40 = 45
    // down, well outside the 10 by 10 box, so the maximum has to come from it. The point 35, 40
    // checked below lies in this rectangle and not in the box.
    T_RPOS extra = {30, 5, 10, 40};
    AddGadgetCollisionRect(a, &extra);
    GetGadgetMaxPos(a, max);
    EXPECT_EQ(max[0], a->screen.x + 40);
    EXPECT_EQ(max[1], a->screen.y + 45);
    EXPECT_EQ(GadgetCollisionCheck(window, a, int16_t(a->screen.x + 35), int16_t(a->screen.y + 40), 0), 1)
        << "later rectangles are relative to the first";
}

TEST_F(GadgetTest, ACopyGoesToAnotherHandlerAndTheScreenHookSeesTheList)
{
    t_gadget *a = Add("Copied", 30, 40, 25, 15, GADGET_FLAGS_BOLD, 77);
    // Gives the original its current bit, so the comparison of the flags shows that the copy does
    // not take it over.
    SetCurrentGadget(window, a);
    t_Window *other = Open("Other", {300, 300, 200, 100});
    t_Handler *there = NewGadgetHandler(other);
    auto *copy = static_cast<t_gadget *>(CopyGadgetToHandler(a, there));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Name(copy), "Copied");
    // The size is kept but the place is not: the copy lands at 2, 4 and not at 30, 40.
    EXPECT_EQ((inttest::R{copy->x, copy->y, int16_t(copy->width), int16_t(copy->height)}), (inttest::R{2, 4, 25, 15}));
    EXPECT_EQ(copy->itemcode, 77u);
    EXPECT_EQ(copy->flags, uint32_t(GADGET_FLAGS_BOLD)) << "the handler's own bits stay behind";
    EXPECT_EQ(FindGadgetByItemCode(other, 77), copy);
    static t_List *seen;
    seen = nullptr;
    manager->gadgetlisthook = [](t_List *list, void *) -> uintptr_t {
        seen = list;
        return 0;
    };
    EXPECT_EQ(GadgetHandlerControl(&handler->handler, ICMD_SCREEN_HOOK, nullptr), 0u);
    EXPECT_EQ(seen, &handler->gadgets);
    // The hook belongs to the manager and not to this handler, so it is taken out as soon as it
    // has been checked.
    manager->gadgetlisthook = nullptr;
    // The mouse position is in screen coordinates. The copy is 15 high, so 10 below its top edge
    // is 15 - 10 = 5 above the bottom.
    other->mousex = int16_t(copy->screen.x + 3);
    other->mousey = int16_t(copy->screen.y + 10);
    int16_t at[2];
    GetMouseInGadgetFromBottom(other, copy, at);
    EXPECT_EQ(at[0], 3);
    EXPECT_EQ(at[1], 5) << "measured upward from the bottom edge";
}

}  // namespace
