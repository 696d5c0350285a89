// Borders: the edge hit test and the rectangle resize as tables, the handler's sides and
// frame size, and presses and drags on the edges with synthetic input.
#include "intuition/border.h"
#include "menu_fixture.h"

namespace {

using namespace inttest;

constexpr uint32_t kFramed = WF_BORDER | WF_RESIZE;

TEST(BorderGeometry, EdgeCodesOfPoints)
{
    // The frame covers 100 to 300 across and 100 to 250 down, and the band passed below is 4
    // pixels wide.
    const T_RPOS r = {100, 100, 200, 150};
    struct Case {
        int16_t x, y;
        uint16_t code;
        const char *why;
    };
    // A point must lie in a band first, and becomes a corner when it is also within 8 pixels of
    // that band's end. So 295 in the top band is past 300 - 8 = 292 and counts as top right. The
    // point 298, 104 is already below the top band, but it is in the right band and within 8 of
    // its upper end, so it gives the same corner.
    const Case cases[] = {
        {103, 103, EDGE_TOP_LEFT, "3 pixels inside the top-left corner"},
        {150, 101, EDGE_TOP, "the top band"},
        {295, 102, EDGE_TOP_RIGHT, "within 8 of the right end of the top band"},
        {150, 248, EDGE_BOTTOM, "the bottom band"},
        {102, 245, EDGE_BOTTOM_LEFT, "low on the left band"},
        {297, 246, EDGE_BOTTOM_RIGHT, "the bottom-right corner"},
        {101, 180, EDGE_LEFT, "the left band"},
        {298, 180, EDGE_RIGHT, "the right band"},
        {298, 104, EDGE_TOP_RIGHT, "high on the right band"},
        {150, 150, EDGE_NONE, "inside the frame"},
        {50, 50, EDGE_NONE, "outside"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BorderEdgeAt(&r, c.x, c.y, 4), c.code) << c.why;
    }
}

TEST(BorderGeometry, GenericResizeMovesOneEdgeOrCornerWithinTheMinimum)
{
    struct Case {
        int16_t code, x, y;
        R after;
        int32_t result;
        const char *why;
    };
    // The result packs how far the left edge moved out in the high 16 bits and the top edge in the
    // low 16. Left to 60 is 100 - 60 = 40 in the high half. Left to 290 would leave a width of 10,
    // so it stops at 300 - 80 = 220, a move of -120. Moves of the right or bottom edge alone
    // answer 0. The negative value is shifted as unsigned, to avoid shifting a negative number.
    const Case cases[] = {
        {0, 10, 10, {100, 100, 200, 150}, 0, "code 0 changes nothing"},
        {9, 10, 10, {100, 100, 200, 150}, 0, "code 9 changes nothing"},
        {3, 60, 0, {60, 100, 240, 150}, 40 << 16, "the left edge out"},
        {3, 290, 0, {220, 100, 80, 150}, int32_t(uint32_t(-120) << 16), "left past right - min stops at the minimum"},
        {4, 400, 0, {100, 100, 300, 150}, 0, "the right edge"},
        {1, 0, 80, {100, 80, 200, 170}, 20, "the top edge"},
        {2, 0, 120, {100, 100, 200, 50}, 0, "bottom before top + min stops"},
        {5, 90, 95, {90, 95, 210, 155}, (10 << 16) | 5, "the top-left corner"},
        {7, 320, 260, {100, 100, 220, 160}, 0, "the bottom-right corner"},
    };
    for (const Case &c : cases) {
        T_RPOS r = {100, 100, 200, 150};
        // The numbers 80 and 50 are the minimum width and height.
        EXPECT_EQ(GenericResize(&r, 80, 50, c.x, c.y, c.code), c.result) << c.why;
        EXPECT_EQ(R(r.x, r.y, r.w, r.h), c.after) << c.why;
    }
}

class Borders : public MenuTest {
protected:
    static T_BORDER_HANDLER *Border(t_Window *w)
    {
        // The lookup finds the node called "Border" because names match whatever the case.
        return reinterpret_cast<T_BORDER_HANDLER *>(FindNode(w->handlers.head, "border"));
    }
    static uint16_t Pointer()
    {
        return reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay)->image;
    }
};

TEST_F(Borders, TheHandlerTakesTheBorderFromEverySide)
{
    t_Window *w = OpenWindow("Main", {100, 100, 200, 150}, kFramed);
    t_Window *thin = OpenWindow("Thin", {400, 100, 100, 100}, kFramed | WF_THIN_BORDER);
    RunFrame();
    T_BORDER_HANDLER *b = Border(w);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->handler.node.name, "Border");
    EXPECT_EQ(b->edges, BORDER_ALL);
    EXPECT_EQ(w->bordersize, 4);
    EXPECT_EQ(thin->bordersize, 3);
    // The border of 4 comes off every side: 100 + 4 = 104, 200 - 8 = 192 and 150 - 8 = 142.
    EXPECT_EQ(R(w->user.x, w->user.y, w->user.w, w->user.h), R(104, 104, 192, 142));
    EXPECT_GT(b->visible[0].used, 0u) << "the top band is visible";
    // With the left and top edges gone the user area starts at the window's own corner, and just
    // one border is taken off each way: 200 - 4 = 196 and 150 - 4 = 146.
    RemoveBorderEdge(w, BORDER_LEFT | BORDER_TOP);
    EXPECT_EQ(R(w->user.x, w->user.y, w->user.w, w->user.h), R(100, 100, 196, 146));
}

TEST_F(Borders, APressInTheTopLeftCornerNeedsTheTopAndLeftEdges)
{
    t_Window *w = OpenWindow("Main", {100, 100, 200, 150}, kFramed);
    RunFrame();
    Click(ACT_LMOUSE_DOWN, 103, 103);
    EXPECT_EQ(Border(w)->resizing, EDGE_TOP_LEFT);
    Click(ACT_LMOUSE_UP, 103, 103);
    EXPECT_EQ(Border(w)->resizing, EDGE_NONE);
    EXPECT_EQ(w->track, nullptr);
    // The point still lies in the top band, and the top edge is still there. The press is refused
    // all the same and does not turn into a resize of the top edge alone.
    RemoveBorderEdge(w, BORDER_LEFT);
    RunFrame();
    // Forgets the picks of the first press, so the count of one below is the refused press.
    picks.clear();
    Click(ACT_LMOUSE_DOWN, 103, 103);
    EXPECT_EQ(Border(w)->resizing, EDGE_NONE) << "refused without the left edge";
    EXPECT_EQ(PicksOf(ACT_LMOUSE_DOWN).size(), 1u) << "the press went on to the window";
    Click(ACT_LMOUSE_UP, 103, 103);
}

TEST_F(Borders, ResizingFromTheLeftStopsAtTheMinimumWidthWithoutMovingTheRightEdge)
{
    t_Window *w = OpenWindow("Main", {100, 100, 200, 150}, kFramed);
    w->minw = 80;
    RunFrame();
    MoveTo(101, 180);
    Click(ACT_LMOUSE_DOWN, 101, 180);
    EXPECT_EQ(Pointer(), 1) << "the left edge's pointer, locked while resizing";
    // The drag goes on long after the minimum is reached: the last step is 200 pixels from the
    // press and asks for a width of 0. The window stays at x 220 and width 80, so its right edge
    // is still at 300.
    for (int16_t x = 121; x <= 301; x += 20) {
        MoveTo(x, 180);
    }
    Click(ACT_LMOUSE_UP, 301, 180);
    EXPECT_EQ(R(w->pos.x, w->pos.y, w->pos.w, w->pos.h), R(220, 100, 80, 150));
    // The minimum applies to the whole window, so the user area is smaller: 80 - 2 * 4 = 72.
    EXPECT_EQ(w->user.w, 72);
    EXPECT_FALSE(PicksOf(ACT_WINDOW_RESIZE).empty());
}

TEST_F(Borders, AMaximisedChildFollowsItsParentsResize)
{
    t_Window *parent = OpenWindow("Main", {100, 100, 200, 150}, kFramed | WF_TITLE);
    t_Window *child = Open("Child", {10, 10, 50, 50}, WF_BORDER | WF_CLIP_PARENT | WF_MAXIMISE, ~0u, parent);
    ASSERT_TRUE(IsWindow(child));
    MaxiFFWindow(child, 0);
    ISetActiveWindow(parent);
    RunFrame();
    // The point is in the bottom-right corner of the frame, which ends at 300 and 250. The drag of
    // 40 across and 30 down then gives 240 x 180.
    Click(ACT_LMOUSE_DOWN, 297, 247);
    MoveTo(337, 277);
    Click(ACT_LMOUSE_UP, 337, 277);
    EXPECT_EQ(R(parent->pos.x, parent->pos.y, parent->pos.w, parent->pos.h), R(100, 100, 240, 180));
    const T_RPOS &u = parent->user;
    // The child is larger than the parent's user area by its own border on every side, so its
    // border falls outside that area and its inside fills it.
    const int16_t b = int16_t(child->bordersize);
    EXPECT_EQ(R(child->pos.x, child->pos.y, child->pos.w, child->pos.h),
              R(int16_t(u.x - b), int16_t(u.y - b), int16_t(u.w + 2 * b), int16_t(u.h + 2 * b)));
}

}  // namespace
