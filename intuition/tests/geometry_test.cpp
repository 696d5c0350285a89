// Window geometry: moves relative to the parent, maximising and minimising, sizes below the
// minimum, the messages in their order, the desktop work area from the task bar's docking
// word, the desktop re-layout and tiling of 1 to 20 windows inside the area.
#include <map>
#include "windows_fixture.h"
#include "intuition/desktop.h"

using namespace inttest;

namespace {

// Copies the four fields into a type that can be compared and printed by the checks.
R Of(const T_RPOS &p)
{
    return {p.x, p.y, p.w, p.h};
}

// A title strip of 20 pixels, as the title bar takes it.
void TakeTop(t_Window *, t_Handler *, T_RPOS *r)
{
    // The top goes down and the height shrinks by the same 20, so the bottom edge stays where it
    // was.
    r->y = int16_t(r->y + 20);
    r->h = int16_t(r->h - 20);
}

// The screen size given here is what the work area and maximised sizes below are reckoned from.
class Geometry : public WindowTest {
protected:
    void SetUp() override { StartWindows(gpu::Backend::Recording, 1024, 768); }
};

TEST_F(Geometry, AClippedChildMovesRelativeToItsParentsUserArea)
{
    t_Window *parent = Open("Parent", {100, 50, 300, 200});
    NewWindowRebuild(parent, nullptr, 16, TakeTop);
    // Runs TakeTop over the window's rectangle: y becomes 50 + 20 and the height 200 - 20. The
    // child is opened afterwards because its place is reckoned from this area: 100 + 5 and 70 + 5.
    RecalcUserSize(parent);
    ASSERT_EQ(Of(parent->user), (R{100, 70, 300, 180}));
    t_Window *child = Open("Child", {5, 5, 50, 40}, WF_CLIP_PARENT, ~0u, parent);
    EXPECT_EQ(Of(child->pos), (R{105, 75, 50, 40})) << "made relative to the user area";
    // Drops the messages that came from opening the windows, so that the list below holds those of
    // the moves alone.
    heard.clear();
    // With 1 as the last argument the numbers are a place within the parent's user area: 100 + 10
    // and 70 + 10.
    IMoveWindow(child, 10, 10, 1);
    EXPECT_EQ(Of(child->pos), (R{110, 80, 50, 40}));
    EXPECT_EQ(Of(child->relative), (R{10, 10, 50, 40}));
    // With 0 they are a distance: the parent goes 30 to the right and keeps its y, and the child
    // goes from 110 to 140 without changing its relative place.
    IMoveWindow(parent, 30, 0, 0);
    EXPECT_EQ(Of(child->pos), (R{140, 80, 50, 40})) << "the child follows its parent's user area";
    EXPECT_EQ(heard, (std::vector<Heard>{{"Child", ACT_WINDOW_MOVE}, {"Parent", ACT_WINDOW_MOVE}}))
        << "the child is told of its own move only";
}

TEST_F(Geometry, MaximisingTwiceRestoresAndMaximiseOnlyKeepsAMaximisedWindow)
{
    t_Window *w = Open("W", {100, 100, 200, 150}, WF_MOVE | WF_RESIZE);
    // The border is pushed off the screen on every side: -4 for x and y, 1024 + 8 = 1032 and 768 +
    // 8 = 776.
    w->bordersize = 4;
    // Set by hand to show that maximising also clears the minimised state.
    w->state |= WS_MINIMISED;
    heard.clear();
    MaxiFFWindow(w, 0);
    EXPECT_EQ(Of(w->pos), (R{-4, -4, 1032, 776})) << "the work area grown by the border";
    EXPECT_EQ(w->state & (WS_MAXIMISED | WS_MINIMISED), WS_MAXIMISED);
    EXPECT_EQ(heard, (std::vector<Heard>{{"W", ACT_WINDOW_RESIZE}, {"W", ACT_WINDOW_MOVE}}));
    // This call must not save the rectangle again, or the next one would restore the maximised
    // size and not 200 by 150.
    MaxiFFWindow(w, 1);
    EXPECT_EQ(Of(w->pos), (R{-4, -4, 1032, 776})) << "maximise-only on a maximised window";
    MaxiFFWindow(w, 0);
    EXPECT_EQ(Of(w->pos), (R{100, 100, 200, 150}));
    EXPECT_EQ(w->state & WS_MAXIMISED, 0u);
}

TEST_F(Geometry, AMaximisedChildFillsItsParentAndFollowsIt)
{
    t_Window *parent = Open("Parent", {100, 50, 300, 200});
    t_Window *child = Open("Child", {10, 10, 50, 40}, WF_CLIP_PARENT, ~0u, parent);
    MaxiFFWindow(child, 0);
    EXPECT_EQ(parent->maximised, child);
    // The parent has no title strip here, so its user area is its whole rectangle and the child's
    // relative place is (0, 0).
    EXPECT_EQ(Of(child->pos), (R{100, 50, 300, 200}));
    EXPECT_EQ(Of(child->relative), (R{0, 0, 300, 200}));
    SetWindowRect(parent, 0, 0, 400, 300, true, true);
    EXPECT_EQ(Of(child->pos), (R{0, 0, 400, 300})) << "re-laid out with its parent";
    MaxiFFWindow(child, 0);
    EXPECT_EQ(parent->maximised, nullptr);
    // The saved place is the one on the screen, 100 + 10 and 50 + 10. The parent has moved to (0,
    // 0) since, and the child does not follow that.
    EXPECT_EQ(Of(child->pos), (R{110, 60, 50, 40})) << "the saved rectangle, where it was on the screen";
}

TEST_F(Geometry, SizesAndMessagesFollowTheMask)
{
    // The mask asks for moves and resizes only, so nothing else can turn up in the list.
    t_Window *w = Open("W", {10, 10, 200, 100}, 0, IDCMP_WINDOW_MOVE | IDCMP_WINDOW_RESIZE);
    heard.clear();
    SizeWindow(w, 10, 5);
    EXPECT_EQ(Of(w->pos), (R{10, 10, 10, 5})) << "below the minimum width, accepted as given";
    EXPECT_LT(w->pos.w, w->minw);
    SetWindowRect(w, 20, 30, 40, 50, true, true);
    const T_RPOS r = {1, 2, 3, 4};
    ResizeWindow(w, &r);
    EXPECT_EQ(Of(w->pos), (R{1, 2, 3, 4}));
    // Three calls leave five messages, and the comparison includes their order. SizeWindow starts
    // with a resize, since it changes no position.
    EXPECT_EQ(heard, (std::vector<Heard>{{"W", ACT_WINDOW_RESIZE}, {"W", ACT_WINDOW_MOVE}, {"W", ACT_WINDOW_RESIZE},
                                         {"W", ACT_WINDOW_MOVE}, {"W", ACT_WINDOW_RESIZE}}));
    // The whole word is kept and compared, so a toggle that touched another bit would show as
    // well.
    const uint32_t state = w->state;
    ToggleWindowMinimised(w);
    EXPECT_EQ(w->state, state | WS_MINIMISED);
    ToggleWindowMinimised(w);
    EXPECT_EQ(w->state, state) << "twice leaves the state as it was";
}

TEST_F(Geometry, TheWorkAreaFollowsTheTaskBarsSide)
{
    T_TASKBAR_HANDLER bar{};
    t_Window *taskbar = Open("TaskBar", {0, 700, 1024, 68}, WF_IN_FRONT);
    // The work area is worked out from the docking word found through appdata and from the bar's
    // user rectangle, so each case below sets just these two.
    taskbar->appdata = &bar;
    struct Case { uint16_t docking; T_RPOS user; R want; const char *why; };
    // The bar's side decides which edge is cut: a top bar of 30 leaves 768 - 30 = 738 rows, a left
    // one of 120 leaves 1024 - 120 = 904 columns. Any of the three extra bits cancels the cut,
    // whatever the rectangle says.
    const Case cases[] = {
        {TBDOCK_BOTTOM, {0, 700, 1024, 68}, {0, 0, 1024, 700}, "bottom at y = 700: h = 700, full width"},
        {TBDOCK_TOP, {0, 0, 1024, 30}, {0, 30, 1024, 738}, "top: below the bar"},
        {TBDOCK_LEFT, {0, 0, 120, 768}, {120, 0, 904, 768}, "left: right of the bar"},
        {TBDOCK_RIGHT, {904, 0, 120, 768}, {0, 0, 904, 768}, "right: left of the bar"},
        {TBDOCK_BOTTOM | TBDOCK_HIDDEN, {0, 700, 1024, 68}, {0, 0, 1024, 768}, "hidden: the screen"},
        {TBDOCK_BOTTOM | TBDOCK_NO_ROOM, {0, 700, 1024, 68}, {0, 0, 1024, 768}, "takes no room"},
        {TBDOCK_TOP | TBDOCK_RETRACTED, {0, 0, 1024, 30}, {0, 0, 1024, 768}, "retracted"},
    };
    for (const Case &c : cases) {
        bar.docking = c.docking;
        taskbar->user = c.user;
        // Cleared for each case, so a value left from the case before cannot pass for a result.
        R got{};
        GetDesktopWorkArea(taskbar, &got.x, &got.y, &got.w, &got.h);
        EXPECT_EQ(got, c.want) << c.why;
    }
    R none{};
    GetDesktopWorkArea(nullptr, &none.x, &none.y, &none.w, &none.h);
    EXPECT_EQ(none, (R{0, 0, 1024, 768})) << "no task bar: the screen limits";

    // The desktop re-layout puts the maximised windows into the new work area.
    manager->taskbar = taskbar;
    bar.docking = TBDOCK_BOTTOM;
    taskbar->user = {0, 700, 1024, 68};
    t_Window *w = Open("Max", {10, 10, 100, 100});
    MaxiFFWindow(w, 0);
    EXPECT_EQ(Of(w->pos), (R{0, 0, 1024, 700}));
    // The bar changes sides behind the window's back. Nothing moves until RelayoutDesktop, which
    // then gives y = 40 and 768 - 40 = 728 rows.
    bar.docking = TBDOCK_TOP;
    taskbar->user = {0, 0, 1024, 40};
    heard.clear();
    RelayoutDesktop();
    EXPECT_EQ(Of(w->pos), (R{0, 40, 1024, 728}));
    EXPECT_EQ(heard, (std::vector<Heard>{{"Max", ACT_WINDOW_RESIZE}, {"Max", ACT_WINDOW_MOVE}}));
}

// The windows placed by tiling, front to back.
std::vector<t_Window *> OpenTiled(int n)
{
    static const char *names[20] = {"W0", "W1", "W2", "W3", "W4", "W5", "W6", "W7", "W8", "W9",
                                    "W10", "W11", "W12", "W13", "W14", "W15", "W16", "W17", "W18", "W19"};
    std::vector<t_Window *> windows;
    for (int i = 0; i < n; i++) {
        windows.push_back(WindowTest::Open(names[i], {0, 0, 50, 50}, WF_MOVE | WF_RESIZE));
    }
    return windows;
}

// The number of windows in each column (distinct x), left to right.
std::vector<int> Columns(const std::vector<t_Window *> &windows, bool byx)
{
    std::map<int16_t, int> columns;
    for (t_Window *w : windows) {
        // Windows with the same x share a column, or with the same y a row when byx is false. The
        // map keeps its keys sorted, so the counts come out from left to right or from top to
        // bottom.
        columns[byx ? w->pos.x : w->pos.y]++;
    }
    std::vector<int> counts;
    for (const auto &c : columns) {
        counts.push_back(c.second);
    }
    return counts;
}

TEST_F(Geometry, TilingKeepsEveryWindowInsideTheArea)
{
    const T_RPOS area = {20, 10, 800, 600};
    // Mode 0 stacks the windows in columns and mode 1 in rows, which is why the counting below
    // switches between x and y.
    for (uint16_t mode : {0, 1}) {
        // The upper limit is the length of the name table in OpenTiled, so raising one means
        // extending the other.
        for (int n = 1; n <= 20; n++) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(n) + " windows");
            const auto windows = OpenTiled(n);
            TileAllWindows(&manager->windows, &area, mode);
            for (t_Window *w : windows) {
                EXPECT_GE(w->pos.x, area.x);
                EXPECT_GE(w->pos.y, area.y);
                // Touching the far edge is allowed: the sum is the first pixel past the window.
                EXPECT_LE(w->pos.x + w->pos.w, area.x + area.w) << w->node.name;
                EXPECT_LE(w->pos.y + w->pos.h, area.y + area.h) << w->node.name;
                EXPECT_GT(w->pos.w, 0);
                EXPECT_GT(w->pos.h, 0);
            }
            if (n == 5) {
                EXPECT_EQ(Columns(windows, mode == 0), (std::vector<int>{3, 2})) << "five windows: 3 and 2";
            }
            if (n == 9) {
                // The columns are not evened out: nine windows give 4, 3 and 2, not three of 3.
                EXPECT_EQ(Columns(windows, mode == 0), (std::vector<int>{4, 3, 2}));
            }
            // Each pass needs exactly n windows on the desktop, and the names are used again by
            // the next one.
            CloseAll();
        }
    }
}

TEST_F(Geometry, TilingLeavesOutWhatItMustNotPlace)
{
    const T_RPOS area = {0, 0, 800, 600};
    t_Window *fixed = Open("Fixed", {5, 5, 50, 50}, WF_MOVE);
    t_Window *still = Open("Still", {7, 7, 50, 50});
    t_Window *small = Open("Small", {9, 9, 50, 50}, WF_MOVE | WF_RESIZE);
    small->state |= WS_MINIMISED;
    Open("Dep", {11, 11, 50, 50}, WF_MOVE | WF_RESIZE | WF_DEPENDANT);
    TileAllWindows(&manager->windows, &area, 0);
    // Being the one placed here, it lands in the area's corner and keeps its 50 by 50.
    EXPECT_EQ(Of(fixed->pos), (R{0, 0, 50, 50})) << "placed, not sized, without WF_RESIZE";
    EXPECT_EQ(Of(still->pos), (R{7, 7, 50, 50})) << "no WF_MOVE";
    EXPECT_EQ(Of(small->pos), (R{9, 9, 50, 50})) << "minimised";

    CloseAll();
    const auto three = OpenTiled(3);
    TileAllWindows(&manager->windows, &area, 2);
    // From the back: (0, 0), then 12 right and a title bar lower each.
    EXPECT_EQ(Of(three[0]->pos), (R{0, 0, 600, 450}));
    EXPECT_EQ(Of(three[1]->pos), (R{12, 14, 600, 450}));
    EXPECT_EQ(Of(three[2]->pos), (R{24, 28, 600, 450}));
    TileAllWindows(&manager->windows, &area, 3);
    EXPECT_EQ(Of(three[2]->pos), (R{24, 28, 600, 450})) << "another mode does nothing";
}

}  // namespace
