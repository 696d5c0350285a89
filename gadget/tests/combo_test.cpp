// The combo gadget: the bars its children need, the wheel's steps and limits, the
// routing of a release to the pressed child, keys to the current child, the background
// drag, the current child brought into view, removal, and the picture on llvmpipe.
#include <gtest/gtest.h>
#include <functional>
#include <set>
#include "gadget/combo.h"
#include "gadget/containers.h"
#include "gadget/types.h"
#include "intuition/tests/windows_fixture.h"
#include "simple_fixture.h"
#include "string_fixture.h"

namespace {

using gadgettest::Call;
using gadgettest::TypesTest;

constexpr uint16_t kChildType = GADGET_TYPE_USER;   // the recording test type

// Children are of a recording type that notes its messages in calls and its drawing in displays,
// so a test can tell what the combo passed on and to whom.
class ComboTest : public TypesTest {
protected:
    void SetUp() override
    {
        TypesTest::SetUp();
        // A skip or a fatal failure in the base leaves only the base's SetUp, so it is checked
        // before the child type is installed.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        Install(kChildType);
    }
    void TearDown() override
    {
        // Cleared here as well as in the drag test, so that a test which ends early does not leave
        // Ctrl held.
        SetKeyQualifier(0);
        TypesTest::TearDown();
    }
    void MakeCombo(uint16_t w, uint16_t h, uint32_t flags)
    {
        T_GADGETOBJECTINIT init{};
        init.flags = flags;
        // Creating a combo yields its T_COMBO and not the gadget around it, hence the cast. The
        // gadget comes from Last(), which must be asked before a child is added.
        combo = reinterpret_cast<T_COMBO *>(Make(GADGET_TYPE_COMBO, "Combo", 10, 10, w, h, init));
        ASSERT_NE(combo, nullptr);
        gadget = Last();
    }
    // A recording child at (x, y) from the combo's corner.
    t_gadget *Child(const char *name, int16_t x, int16_t y, uint16_t w, uint16_t h)
    {
        // While the combo's list is set, new gadgets become its children. Each call must be paired
        // with RestoreGadgetList, or the gadgets made next would land in the combo too.
        SaveSetGadgetList(handler, &combo->children);
        t_gadget *g = Add(name, x, y, w, h, 0, 0, kChildType);
        RestoreGadgetList(handler);
        return g;
    }
    // Three children of 100 pixels, one under the other.
    void Column()
    {
        // The tops are at 0, 100 and 200, so the contents are 300 pixels high. The children end at
        // x = 64, which leaves x = 150 as background for the wheel and drag tests.
        for (int16_t i = 0; i < 3; i++) {
            column[i] = Child(i == 0 ? "A" : i == 1 ? "B" : "C", 4, int16_t(100 * i), 60, 100);
        }
    }
    // To be called once the children are in: the first step works out from them which bars are
    // needed, the second lays everything out, the third draws it.
    void Done()
    {
        UpdateComboUserArea(gadget);
        Rebuild();
        Draw(gadget);
    }
    // A mouse message at (x, y) from the combo's corner.
    uint8_t At(uint16_t type, int16_t x, int16_t y) { return Mouse(type, int16_t(gadget->x + x), int16_t(gadget->y + y)); }
    // The two bars are gadgets held inside the T_COMBO itself; their range, page and position are
    // in the typedata.
    T_SCROLLBAR &Bar(t_gadget &bar) { return *static_cast<T_SCROLLBAR *>(bar.typedata); }

    T_COMBO *combo = nullptr;
    t_gadget *gadget = nullptr;
    t_gadget *column[3] = {};
};

TEST_F(ComboTest, TheChildrenDecideTheBarsAndTheView)
{
    // Taken from the preferences, so that the expected sizes follow the bar's width instead of
    // fixing it.
    const int16_t s = int16_t(_IntBase.prefs.SCROLLBAR_WIDTH);
    struct Case { uint32_t flags; uint16_t childheight; uint16_t needed; int16_t vieww, viewh; const char *why; };
    // The flags say what the contents need, not what is shown. In the last case the vertical bar
    // is needed but the gadget does not allow it, so the view keeps its full 200 pixels.
    const Case cases[] = {
        {GADGET_FLAGS_XY, 80, 0, 200, 100, "children that fit: no bars, the whole box"},
        {GADGET_FLAGS_VERTICAL, 300, COMBO_VERTICAL_NEEDED, int16_t(200 - s), 100, "taller children: the vertical bar"},
        {0, 300, COMBO_VERTICAL_NEEDED, 200, 100, "a needed bar not allowed is not shown"},
    };
    for (const Case &c : cases) {
        EmptyAll();
        MakeCombo(200, 100, c.flags);
        Child("Only", 4, 0, 60, c.childheight);
        // Set before the layout to see which offset survives. With 300 pixels in 100 up to 200 may
        // be scrolled, so a vertical 7 is kept, even where the bar is not shown; across nothing
        // scrolls and it goes to 0.
        combo->scrollx = combo->scrolly = 7;
        Done();
        EXPECT_EQ(combo->flags, c.needed) << c.why;
        EXPECT_EQ(combo->view.w, c.vieww) << c.why;
        EXPECT_EQ(combo->view.h, c.viewh) << c.why;
        EXPECT_EQ(combo->scrollx, 0) << c.why;
        EXPECT_EQ(combo->scrolly, c.needed != 0 ? 7 : 0) << c.why << ": offsets 0 where nothing scrolls";
        EXPECT_EQ(combo->maxy, c.childheight) << c.why;
        if ((c.flags & GADGET_FLAGS_VERTICAL) != 0 && c.needed != 0) {
            EXPECT_EQ(Bar(combo->vertical).maximum, 300) << c.why << ": the bar's range is the extent";
            EXPECT_EQ(combo->vertical.screen.x, gadget->screen.x + 200 - s) << c.why;
        }
    }
}

// An owner that refilled the combo asks for its bars: sized to the new extent, hidden when
// everything fits, the scroll brought back inside contents that shrank.
TEST_F(ComboTest, SetComboScrollBarsFollowsTheRefilledChildren)
{
    const int16_t s = int16_t(_IntBase.prefs.SCROLLBAR_WIDTH);
    struct Case { uint16_t w, h; int32_t scrollx, scrolly; uint16_t needed; int32_t afterx, aftery; const char *why; };
    // With both bars the view is 100 - s high, so the last offset is 300 - (100 - s) = 200 + s and
    // 250 is cut to that. Across, the limit is 400 - (200 - s), which leaves 150 alone. In the
    // first case the limit is 200 and 150 stays.
    const Case cases[] = {
        {60, 300, 0, 150, COMBO_VERTICAL_NEEDED, 0, 150, "taller: the vertical bar over the extent, the scroll kept"},
        {400, 300, 150, 250, COMBO_VERTICAL_NEEDED | COMBO_HORIZONTAL_NEEDED, 150, 200 + s,
         "wider and taller: both bars, the scroll cut to the last view"},
        {60, 50, 30, 250, 0, 0, 0, "everything fits: no bars, no scroll"},
    };
    for (const Case &c : cases) {
        EmptyAll();
        MakeCombo(200, 100, GADGET_FLAGS_XY);
        // Taller than any refill, so a range left over from the old contents would show in the
        // checks below.
        Child("Before", 4, 0, 60, 600);
        Rebuild();
        // The owner refills the combo while it is scrolled.
        SaveSetGadgetList(handler, &combo->children);
        // The list is restored before Child() is called, because Child() sets and restores it
        // itself.
        RemoveObject(&handler->handler, combo->children.head);
        RestoreGadgetList(handler);
        Child("After", 0, 0, c.w, c.h);
        // Written straight into the fields, without limits, as offsets that were valid for the old
        // contents.
        combo->scrollx = c.scrollx;
        combo->scrolly = c.scrolly;
        // No Rebuild() follows: this call alone has to bring the flags, the offsets and both bars
        // up to date.
        SetComboScrollBars(window, gadget);
        EXPECT_EQ(combo->flags, c.needed) << c.why;
        EXPECT_EQ(combo->scrollx, c.afterx) << c.why;
        EXPECT_EQ(combo->scrolly, c.aftery) << c.why;
        // The bars carry the new figures in the last case too, where neither of them is needed.
        EXPECT_EQ(Bar(combo->vertical).maximum, c.h) << c.why;
        EXPECT_EQ(Bar(combo->vertical).page, combo->view.h) << c.why;
        EXPECT_EQ(Bar(combo->vertical).position, c.aftery) << c.why;
        EXPECT_EQ(Bar(combo->horizontal).maximum, c.w) << c.why;
        EXPECT_EQ(combo->vertical.screen.x, gadget->screen.x + 200 - s) << c.why;
    }
    SetComboScrollBars(window, nullptr);   // nothing for no gadget
}

TEST_F(ComboTest, TheWheelStepsByAFifthOfTheViewWithinTheExtent)
{
    struct Case { uint16_t height; int turns; int32_t after, last; const char *why; };
    // A fifth of 100 is 20, and the last offset is 300 - 100 = 200. A fifth of 4 is 0 in whole
    // numbers, so the step is raised to 1; the last offset is 296.
    const Case cases[] = {
        {100, 1, 20, 200, "300 pixels in 100: steps of 20, stopping at 200"},
        {4, 1, 1, 296, "4 pixels high: steps of 1"},
    };
    for (const Case &c : cases) {
        EmptyAll();
        MakeCombo(200, c.height, GADGET_FLAGS_VERTICAL);
        Column();
        Done();
        EXPECT_EQ(Bar(combo->vertical).maximum, 300) << c.why;
        EXPECT_EQ(Bar(combo->vertical).page, c.height) << c.why;
        // x = 150 is beside the children and y = 2 is still inside the combo that is only 4 pixels
        // high. The result 1 means that the combo took the message.
        EXPECT_EQ(At(ACT_WHEEL_BACKWARD, 150, 2), 1u) << c.why;
        EXPECT_EQ(combo->scrolly, c.after) << c.why;
        EXPECT_EQ(Bar(combo->vertical).position, c.after) << c.why << ": the bar follows";
        // At steps of 1 it takes 295 more turns to get from 1 to 296; the turns after that press
        // against the limit.
        for (int i = 0; i < 400; i++) {
            At(ACT_WHEEL_BACKWARD, 150, 2);
        }
        EXPECT_EQ(combo->scrolly, c.last) << c.why;
        EXPECT_EQ(column[1]->screen.y, gadget->screen.y + 100 - c.last) << c.why << ": the children moved";
        At(ACT_WHEEL_FORWARD, 150, 2);
        EXPECT_EQ(combo->scrolly, c.last - c.after) << c.why;
    }
    EXPECT_TRUE(calls.empty()) << "the wheel off the children reaches none of them";
}

TEST_F(ComboTest, AReleaseOverAnotherChildReachesThePressedOne)
{
    MakeCombo(200, 100, 0);
    Child("A", 4, 4, 60, 20);
    t_gadget *b = Child("B", 4, 40, 60, 20);
    Done();
    At(ACT_LMOUSE_DOWN, 10, 10);
    // The press was on A, which covers 4 to 24 down; 45 lies in B, which begins at 40.
    At(ACT_LMOUSE_UP, 10, 45);
    EXPECT_EQ(calls, (std::vector<Call>{{"A", ACT_LMOUSE_DOWN, false}, {"A", ACT_LMOUSE_UP, false}}));
    EXPECT_EQ(handler->currentgadget, gadget) << "the combo stays the window's current gadget";
    // While a message goes to a child the combo works on its own list; afterwards the handler must
    // be back on the window's.
    EXPECT_EQ(handler->current, &handler->gadgets);
    calls.clear();
    Key(KEYCODE_DOWN);
    EXPECT_EQ(calls, (std::vector<Call>{{"A", KEYCODE_DOWN, true}})) << "keys go to the child last pressed";
    // This check takes screen coordinates, whereas At() counts from the combo's corner in the
    // window.
    EXPECT_EQ(ComboGadgetCollisionCheck(window, &handler->gadgets, int16_t(gadget->screen.x + 10),
                                        int16_t(gadget->screen.y + 45)),
              b)
        << "the hit test looks into the combo";
    EXPECT_EQ(ComboGadgetCollisionCheck(window, &handler->gadgets, int16_t(gadget->screen.x + 150),
                                        int16_t(gadget->screen.y + 45)), nullptr)
        << "the combo itself is not hit";
}

TEST_F(ComboTest, DraggingTheBackgroundScrollsAndCtrlDoublesIt)
{
    MakeCombo(200, 100, GADGET_FLAGS_VERTICAL | GADGET_FLAGS_REPORT_DRAG);
    Column();
    Done();
    struct Case { uint16_t qualifier; int32_t scrolled; const char *why; };
    // Both cases drag up by the same 10 pixels, on one combo that is not reset. The first leaves
    // 10, the second adds 2 * 10 and reaches 30, so their order matters.
    const Case cases[] = {
        {0, 10, "up by 10 pixels scrolls by 10"},
        {QUAL_CTRL, 30, "by 20 more with Ctrl"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(At(ACT_LMOUSE_DOWN, 150, 50), 1u) << c.why;
        EXPECT_EQ(window->trackdata, gadget) << c.why << ": the drag tracks the pointer";
        // Set only after the press: the qualifier counts in the held frame, when the movement is
        // turned into scrolling.
        SetKeyQualifier(c.qualifier);
        PointAt(int16_t(gadget->x + 150), int16_t(gadget->y + 40));
        Hold();
        EXPECT_EQ(combo->scrolly, c.scrolled) << c.why;
        EXPECT_EQ(At(ACT_LMOUSE_UP, 150, 40), 1u) << c.why;
        EXPECT_EQ(window->track, nullptr) << c.why << ": the release ends it";
        SetKeyQualifier(0);
    }
    At(ACT_LMOUSE_DOWN, 150, 10);
    // 500 pixels up from an offset of 30 would be 530; the limit is 300 - 100 = 200.
    PointAt(int16_t(gadget->x + 150), int16_t(gadget->y + 10 - 500));
    Hold();
    EXPECT_EQ(combo->scrolly, 200) << "never past the extent";
    At(ACT_LMOUSE_UP, 150, 10);
    EXPECT_TRUE(calls.empty()) << "the background is no child's";
}

TEST_F(ComboTest, TheCurrentChildIsBroughtIntoViewOnceByItsBottomEdge)
{
    MakeCombo(200, 100, GADGET_FLAGS_VERTICAL);
    Column();
    Done();
    // Set directly, without a press, so it is the drawing that has to notice the new child. C ends
    // at 300, and 300 - 100 gives 200.
    combo->currentchild = column[2];
    Draw(gadget);
    EXPECT_EQ(combo->scrolly, 200) << "C's bottom edge at the view's";
    EXPECT_EQ(column[2]->screen.y, gadget->screen.y) << "laid out again at once";
    // One step back of 20 leaves 180. The next draw must not bring C into view again, since it has
    // already done so for this child.
    At(ACT_WHEEL_FORWARD, 150, 2);
    Draw(gadget);
    EXPECT_EQ(combo->scrolly, 180) << "the user may scroll away from it afterwards";
    combo->currentchild = column[0];
    Draw(gadget);
    EXPECT_EQ(combo->scrolly, 0) << "a child above the view: its top";
    // The combo has to forget the child here, or the key below would go to a gadget that no longer
    // exists.
    RemoveObject(&handler->handler, column[0]);
    calls.clear();
    SetCurrentGadget(window, gadget);
    Key(KEYCODE_DOWN);
    EXPECT_TRUE(calls.empty()) << "a removed current child hears nothing";
    EXPECT_EQ(combo->currentchild, nullptr);
}

TEST_F(ComboTest, RemovingTheComboRemovesItsChildrenAndEndsADrag)
{
    const uint32_t before = AvailableMem(MEMTYPE_MAIN);
    MakeCombo(200, 100, GADGET_FLAGS_VERTICAL | GADGET_FLAGS_REPORT_DRAG);
    Column();
    // Not drawn: what a display queues stays in the draw buffers until a frame flushes it.
    UpdateComboUserArea(gadget);
    Rebuild();
    At(ACT_LMOUSE_DOWN, 150, 50);
    ASSERT_NE(window->track, nullptr);
    RemoveObject(&handler->handler, gadget);
    EXPECT_EQ(window->track, nullptr);
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(AvailableMem(MEMTYPE_MAIN), before) << "every child and both bars freed";
    // One more frame after the removal, with the button never released: nothing may still track
    // the freed combo.
    Hold();
}

TEST_F(ComboTest, AfterTheWindowMovesOneRebuildLaysTheChildrenIntoTheNewView)
{
    struct Case {
        std::function<void(t_Window *)> change;
        const char *why;
    };
    const Case cases[] = {
        {[](t_Window *w) { IMoveWindow(w, w->pos.x, int16_t(w->pos.y + 150), 1); }, "moved 150 pixels down"},
        {[](t_Window *w) { MaxiFFWindow(w, 1); }, "maximised"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        window->flags |= WF_MAXIMISE;
        MakeCombo(200, 100, GADGET_FLAGS_VERTICAL);
        Column();
        Done();
        // One frame at the old place first, so that positions from before the change exist and
        // would show if they were kept.
        RunFrameDrawing([this] { GadgetHandlerDisplay(&handler->handler); });
        const int16_t before = gadget->screen.y;
        c.change(window);
        Rebuild();
        ASSERT_NE(gadget->screen.y, before) << "the box moved";
        EXPECT_EQ(combo->view.y, gadget->screen.y) << "the view is where the box is now";
        // The view is 100 pixels high, A fills 0 to 100 and B begins exactly at its lower edge.
        EXPECT_EQ(column[0]->flags & GADGET_FLAGS_OUT_OF_VIEW, 0u) << "A fills the view";
        EXPECT_NE(column[1]->flags & GADGET_FLAGS_OUT_OF_VIEW, 0u) << "B is below it";
        displays.clear();
        RunFrameDrawing([this] { GadgetHandlerDisplay(&handler->handler); });
        // Compared as sets, so it does not matter how often a child is drawn in the frame.
        EXPECT_EQ(std::set<std::string>(displays.begin(), displays.end()), std::set<std::string>{"A"})
            << "drawn at the next draw";
        EmptyAll();
        // The window is shared by the cases, so it is brought back to its normal size and to a
        // fixed place before the next one.
        if ((window->state & WS_MAXIMISED) != 0) {
            MaxiFFWindow(window, 0);
        }
        IMoveWindow(window, 50, 40, 1);
        Rebuild();
    }
}

// ---- on llvmpipe ----------------------------------------------------------------------------

using ComboFrame = texttest::TextFrame;

TEST_F(ComboFrame, AScrolledComboMatchesTheGoldenImage)
{
    window->UserAreaColour = _IntBase.prefs.colours.SYSTEM_BACK;   // the combo's fill stands out
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_COMBO;
    init.x = 8, init.y = 8, init.base_width = 200, init.base_height = 120;
    init.flags = GADGET_FLAGS_VERTICAL | GADGET_FLAGS_SOLID;
    auto *combo = static_cast<T_COMBO *>(CreateObject(&window->gadgets->handler, const_cast<char *>("Combo"), &init));
    ASSERT_NE(combo, nullptr);
    t_gadget *owner = combo->owner;
    static const char *const names[] = {"First", "Second", "Third", "Fourth", "Fifth", "Sixth", "Seventh"};
    SaveSetGadgetList(window->gadgets, &combo->children);
    // The tops run from 6 to 186 and the last child ends at 206, beyond the box's 120 pixels, so
    // the vertical bar is needed. Buttons and check boxes alternate, and the fourth is a checked
    // box.
    for (int i = 0; i < 7; i++) {
        T_GADGETOBJECTINIT child{};
        child.type = i % 2 == 0 ? GADGET_TYPE_BUTTON : GADGET_TYPE_CHECK_BOX;
        child.x = 10, child.y = int16_t(6 + 30 * i), child.base_width = 120, child.base_height = 20;
        child.init_val = i == 3 ? 1 : 0;
        CreateObject(&window->gadgets->handler, const_cast<char *>(names[i]), &child);
    }
    UpdateComboUserArea(owner);
    RestoreGadgetList(window->gadgets);
    // Writing the offset does not move the bar, so the next call hands it over. At 45 the first
    // child is out of view and the second, from 36 to 56, is cut by the upper edge.
    combo->scrolly = 45;
    UpdateComboPosToScrollBar(combo);
    ReconstructAllWindows(manager);
    RunFrameDrawing([] {}, {20, 20, 220, 140});
    inttest::ExpectGolden("combo_golden.tga", Captured(), 220, 140);
}

}  // namespace
