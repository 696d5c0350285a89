// Docks on the recording back-end: the containers by side, two windows sharing one side,
// showing a docked window, and the room given back when the last docked window goes.
#include <gtest/gtest.h>

#include "intuition/desktop.h"
#include "intuition/tests/windows_fixture.h"

namespace inttest {
namespace {

// Returns a copy, so a rectangle taken earlier keeps its values when the window is laid out again.
R Rect(const T_RPOS &r)
{
    return {r.x, r.y, r.w, r.h};
}

// The fixture opens one outer window with a title and a border and keeps its user area in before.
// The tests dock children on its sides, measure the room taken against before, and expect exactly
// that rectangle again once the last docked window has gone.
class DockTest : public WindowTest {
protected:
    void SetUp() override
    {
        StartWindows(gpu::Backend::Recording, 1024, 768);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        outer = Open("Outer", {100, 100, 500, 400}, WF_TITLE | WF_BORDER);
        ASSERT_NE(outer, nullptr);
        // The frame comes first so that before holds the settled user area, with title and border
        // already taken off.
        RunFrame();
        before = Rect(outer->user);
    }
    // A child of the outer window, of the given size.
    t_Window *Child(const char *name, int16_t w, int16_t h)
    {
        return Open(name, {0, 0, w, h}, WF_CLIP_PARENT, ~0u, outer);
    }
    // Gives the children's names in list order, with the front one first.
    static std::vector<std::string> Children(t_Window *w) { return Order(&w->children); }

    t_Window *outer = nullptr;
    R before{};
};

TEST_F(DockTest, EachSideTakesItsRoomFromTheUserAreaInAContainerOfItsName)
{
    struct Case {
        uint32_t side;
        const char *name;
        const char *why;
    };
    const Case cases[] = {
        {DOCK_TOP, "DockTop", "top: the user area starts below the container"},
        {DOCK_BOTTOM, "DockBottom", "bottom: it ends above it"},
        {DOCK_LEFT, "DockLeft", "left: it starts right of it"},
        {DOCK_RIGHT, "DockRight", "right: it ends left of it"},
    };
    for (const Case &c : cases) {
        // One panel of 80 by 50 serves all four sides: top and bottom take their thickness from
        // its height, left and right from its width.
        t_Window *w = Child("Panel", 80, 50);
        DockWindow(w, c.side, WF_BORDER | WF_RESIZE | WF_CLOSE);
        RunFrame();
        T_DOCK_HANDLER *dock = FindDock(outer, c.side);
        ASSERT_NE(dock, nullptr) << c.why;
        EXPECT_EQ(dock->handler.node.name, std::string(c.name));
        t_Window *box = dock->container;
        ASSERT_TRUE(IsWindow(box)) << c.why;
        EXPECT_EQ(box->node.name, std::string(c.name));
        EXPECT_EQ(box->parent, outer);
        // The flags given to DockWindow go to the container, which gains WF_CHILD. WF_ACTIVATABLE
        // is masked out, so the check holds with or without it.
        EXPECT_EQ(box->flags & ~WF_ACTIVATABLE, uint32_t(WF_BORDER | WF_CLOSE | WF_CHILD)) << "WF_RESIZE is dropped";
        EXPECT_EQ(box->mask, 0x400004u);
        // The container leads back to its dock through appdata, and the dock to the container
        // through its own field.
        EXPECT_EQ(box->appdata, dock);
        EXPECT_EQ(w->parent, box);
        EXPECT_NE(w->state & WS_DOCKED, 0u);
        const R u = Rect(outer->user), b = Rect(box->pos);
        const int16_t bw = int16_t(outer->bordersize);
        switch (c.side) {
        case DOCK_TOP:
            EXPECT_EQ(b, (R{before.x, before.y, int16_t(500 - 2 * bw), 50})) << c.why;
            // The user area gives up 51 rows for a container 50 high, which leaves one row between
            // the two.
            EXPECT_EQ(u, (R{before.x, int16_t(before.y + 51), before.w, int16_t(before.h - 51)})) << c.why;
            break;
        case DOCK_BOTTOM:
            // The container ends where the user area used to end, and the spare row lies above it.
            EXPECT_EQ(b, (R{before.x, int16_t(before.y + before.h - 50), int16_t(500 - 2 * bw), 50})) << c.why;
            EXPECT_EQ(u, (R{before.x, before.y, before.w, int16_t(before.h - 51)})) << c.why;
            break;
        case DOCK_LEFT:
            EXPECT_EQ(b, (R{before.x, before.y, 80, before.h})) << c.why;
            EXPECT_EQ(u, (R{int16_t(before.x + 81), before.y, int16_t(before.w - 81), before.h})) << c.why;
            break;
        default:
            // Here the extra pixel belongs to the container: it is 81 wide, against 80 on the
            // left, and the user area ends right where it starts.
            EXPECT_EQ(b, (R{int16_t(before.x + before.w - 81), before.y, 81, before.h})) << c.why;
            EXPECT_EQ(u, (R{before.x, before.y, int16_t(before.w - 81), before.h})) << c.why;
            break;
        }
        EXPECT_EQ(w->pos.w, box->user.w) << "fitted to the container: " << c.why;
        EXPECT_EQ(w->pos.h, box->user.h) << c.why;
        // Removing the panel in each pass also brings the outer window back to before, which the
        // next side's numbers start from.
        RemoveWindow(w);
        RunFrame();
        EXPECT_EQ(FindDock(outer, c.side), nullptr) << "the last window takes the dock with it: " << c.why;
        EXPECT_EQ(Children(outer), std::vector<std::string>{}) << "and the container: " << c.why;
        EXPECT_EQ(Rect(outer->user), before) << "the room is given back: " << c.why;
    }
}

TEST_F(DockTest, TwoWindowsDockedOnTopShareOneContainerAsTallAsTheTaller)
{
    t_Window *a = Child("Tools", 120, 40);
    t_Window *b = Child("Colours", 100, 70);
    DockWindow(a, DOCK_TOP, 0);
    DockWindow(b, DOCK_TOP, 0);
    RunFrame();
    T_DOCK_HANDLER *dock = FindDock(outer, DOCK_TOP);
    ASSERT_NE(dock, nullptr);
    uint32_t docks = 0;
    // The list ends in a node without a successor that is no handler, so the loop stops on succ
    // and not on the node itself.
    for (t_Node *n = outer->handlers.head; n->succ != nullptr; n = n->succ) {
        docks += std::string(n->name) == "DockTop" ? 1 : 0;
    }
    EXPECT_EQ(docks, 1u);
    EXPECT_EQ(Children(dock->container), (std::vector<std::string>{"Colours", "Tools"})) << "the last docked in front";
    EXPECT_EQ(dock->shown, b);
    EXPECT_EQ(dock->container->pos.h, 70) << "as tall as the taller";
    // The container is 70 high, the larger of 40 and 70, and one spare row makes 71.
    EXPECT_EQ(outer->user.y, before.y + 71);
    // Showing a docked window brings it to the front of the container and makes it the dock's
    // shown one, besides returning it.
    EXPECT_EQ(ShowDockedWindow(outer, "Tools"), a);
    EXPECT_EQ(Children(dock->container), (std::vector<std::string>{"Tools", "Colours"}));
    EXPECT_EQ(dock->shown, a);
    EXPECT_EQ(ShowDockedWindow(outer, "colours"), b) << "names compare without case";
    EXPECT_EQ(ShowDockedWindow(outer, "Palette"), nullptr);
    // Kept because the container outlives the first removal. It goes with the second window and
    // must not be read after that.
    t_Window *box = dock->container;
    RemoveWindow(a);
    RunFrame();
    EXPECT_EQ(FindDock(outer, DOCK_TOP), dock) << "one window is left";
    EXPECT_EQ(box->childcount, 1);
    RemoveWindow(b);
    RunFrame();
    EXPECT_EQ(FindDock(outer, DOCK_TOP), nullptr);
    EXPECT_EQ(Rect(outer->user), before);
}

TEST_F(DockTest, TheContainersCloseButtonAndTheOuterWindowsRemovalTakeEverythingDown)
{
    // Two different sides are used, so that closing one dock can be seen to leave the other in
    // place.
    t_Window *a = Child("Tools", 120, 40);
    t_Window *b = Child("Layers", 90, 60);
    DockWindow(a, DOCK_LEFT, WF_CLOSE);
    DockWindow(b, DOCK_BOTTOM, WF_CLOSE);
    RunFrame();
    T_DOCK_HANDLER *left = FindDock(outer, DOCK_LEFT);
    ASSERT_NE(left, nullptr);
    // The message goes to the container and not to the docked window, and the frame that follows
    // lets it take effect before the dock is looked up.
    SendWindowMessage(left->container, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_EQ(FindDock(outer, DOCK_LEFT), nullptr) << "closing the container undocks its window";
    // Only x can be compared with before, since the bottom dock still takes its share of the
    // height.
    EXPECT_EQ(outer->user.x, before.x);
    ASSERT_NE(FindDock(outer, DOCK_BOTTOM), nullptr);
    // From here on outer and its docks are gone, so only the desktop's own window list is looked
    // at.
    RemoveWindow(outer);
    RunFrame();
    EXPECT_TRUE(Order().empty()) << "the outer window goes with its docks and their windows";
}

TEST_F(DockTest, AWindowWithoutAParentOrAnotherSideIsNotDocked)
{
    t_Window *top = Open("Loose", {0, 0, 100, 100});
    DockWindow(top, DOCK_TOP, 0);
    EXPECT_EQ(top->state & WS_DOCKED, 0u);
    t_Window *w = Child("Panel", 50, 50);
    // The value must match none of the DOCK_ sides, or the window would move into a container and
    // the parent check would fail.
    DockWindow(w, 3, 0);
    EXPECT_EQ(w->parent, outer);
    EXPECT_EQ(FindDock(outer, 3), nullptr);
    EXPECT_EQ(ShowDockedWindow(outer, "Panel"), nullptr) << "no dock holds it";
}

}  // namespace
}  // namespace inttest
