// Title bars: the cases driven by synthetic input on the hand-driven clock and pointer, the
// button glyphs as the recorder sees them, and end to end on llvmpipe with a golden frame.
#include <set>
#include <tuple>
#include "intuition/titlebar.h"
#include "menu_fixture.h"

namespace {

using namespace inttest;

// Drives title bars through a menu fixture: a test opens windows, runs a frame to lay them out,
// injects clicks and moves, then reads window state, the messages gathered in picks and the
// drawing the recorder saw. The helpers work out pointer positions from the window's current
// geometry, so a point has to be taken again once a window has moved. Most behaviour sits in a
// table of cases that share one fixture, with windows closed and picks cleared between them.
// TitleFrame reuses the same helpers on the Gl backend and ends with a golden image comparison.
constexpr uint32_t kChrome = WF_TITLE | WF_BORDER | WF_CLOSE | WF_MOVE;

// The helpers are static, so the captureless lambdas in the case table can call them without an
// instance.
class TitleBars : public MenuTest {
protected:
    static T_TITLEBAR_HANDLER *Bar(t_Window *w) { return FindTitleBar(w); }
    // The index counts list position, not what is on screen: 0 is close, 1 is maximise, and hidden
    // buttons keep their place. The window must have a title bar, because the result of Bar is
    // used unchecked.
    static t_TitleBar_Object *Object(t_Window *w, uint32_t n)
    {
        return reinterpret_cast<t_TitleBar_Object *>(StepListEntries(&Bar(w)->objects, n));
    }
    // A point on the title text, right of the icon.
    static std::pair<int16_t, int16_t> TextPoint(t_Window *w)
    {
        const T_TITLEBAR_HANDLER *t = Bar(w);
        // The offset clears one bar height for the icon plus 10 pixels. For a window at 100,100
        // with border 4 and a 14-pixel bar this gives 100 + 4 + 14 + 10 = 128 and 100 + 4 + 7 =
        // 111.
        return {int16_t(w->pos.x + w->bordersize + t->height + 10), int16_t(w->pos.y + w->bordersize + t->height / 2)};
    }
    static std::pair<int16_t, int16_t> Centre(const t_TitleBar_Object *o)
    {
        // An object's area is in screen coordinates, so the result can go straight to Click.
        return {int16_t(o->area.x + o->area.w / 2), int16_t(o->area.y + o->area.h / 2)};
    }
    // Counts since picks was last cleared, so a case that wants only its own messages clears picks
    // after the opening frame.
    static size_t Heard(uint32_t message) { return PicksOf(message).size(); }
    // A double click as the window procedure posts it: press, release, double, release.
    static void DoubleClick(std::pair<int16_t, int16_t> p)
    {
        for (uint16_t type : {ACT_LMOUSE_DOWN, ACT_LMOUSE_UP, ACT_LMOUSE_DBL, ACT_LMOUSE_UP}) {
            Click(type, p.first, p.second);
        }
    }
    // Presses at a, moves in steps to b (each a frame), releases there.
    static void Drag(std::pair<int16_t, int16_t> a, std::pair<int16_t, int16_t> b, int steps)
    {
        Click(ACT_LMOUSE_DOWN, a.first, a.second);
        for (int i = 1; i <= steps; i++) {
            // Multiplying before dividing keeps rounding from adding up, and the last step lands
            // exactly on b. With -37 over 13 steps the offsets run -2, -5, -8 and so on to -37,
            // moving 2 or 3 pixels a frame. With steps at 0 there would be no move at all, only
            // the press and the release.
            MoveTo(int16_t(a.first + (b.first - a.first) * i / steps), int16_t(a.second + (b.second - a.second) * i / steps));
        }
        Click(ACT_LMOUSE_UP, b.first, b.second);
    }
};

TEST_F(TitleBars, TheHandlerIsMadeForTitledWindowsWithItsObjectsInOrder)
{
    t_Window *w = OpenWindow("Main", {100, 100, 300, 200}, kChrome | WF_MAXIMISE);
    RunFrame();
    T_TITLEBAR_HANDLER *t = Bar(w);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->handler.node.name, "titlebar");
    EXPECT_EQ(t->handler.node.pri, 10);
    EXPECT_EQ(t->height, std::max<uint16_t>(14, GetFontHeight(_IntBase.prefs.TITLE_FONT)));
    EXPECT_STREQ(t->menu.node.name, "Title Context");
    // All five objects exist even though this window's flags show only two of them.
    EXPECT_EQ(CountListEntries(&t->objects), 5u);
    const uint16_t b = w->bordersize;
    EXPECT_EQ(b, 4);
    // The user area loses the border on all four sides and the bar at the top. With a 14-pixel bar
    // that is 104, 118, 292, 178.
    EXPECT_EQ(R(w->user.x, w->user.y, w->user.w, w->user.h),
              R(int16_t(104), int16_t(104 + t->height), int16_t(292), int16_t(192 - t->height)));
    // Close at the right end, then maximise; minimise and keep in front are not shown.
    EXPECT_EQ(Object(w, 0)->area.x, 100 + 300 - 4 - t->height);
    EXPECT_EQ(Object(w, 1)->area.x, 100 + 300 - 4 - 2 * t->height);
    EXPECT_EQ(Object(w, 2)->state & TBO_VISIBLE, 0u);
    // objectsleft is the left edge of the leftmost button shown, here maximise; hidden buttons
    // take no room.
    EXPECT_EQ(t->objectsleft, 100 + 300 - 4 - 2 * t->height);
    EXPECT_EQ(QueryHandler(&t->handler, nullptr), t->height);
    t_Window *plain = OpenWindow("Plain", {10, 10, 100, 100}, 0);
    EXPECT_EQ(Bar(plain), nullptr);
}

// Every case opens its own windows on an empty desktop.
TEST_F(TitleBars, Cases)
{
    // why becomes the trace text printed with a failure. An ASSERT inside run returns only from
    // that lambda, so the loop still cleans up and goes on to the next case.
    struct Case {
        const char *why;
        std::function<void(TitleBars &)> run;
    };
    const Case cases[] = {
        {"a window without WF_MAXIMISE answers a double click on its title with ACT_TITLEBAR only",
         [](TitleBars &) {
             t_Window *w = OpenWindow("Main", {100, 100, 300, 200}, kChrome);
             RunFrame();
             // Drops whatever opening the window posted, so the counts below belong to the double
             // click.
             picks.clear();
             DoubleClick(TextPoint(w));
             EXPECT_EQ(Heard(ACT_TITLEBAR), 1u);
             EXPECT_EQ(Heard(ACT_WINDOW_RESIZE), 0u);
             EXPECT_EQ(w->state & WS_MAXIMISED, 0u);
         }},
        {"a double click on the title of a WF_MAXIMISE window maximises it",
         [](TitleBars &) {
             t_Window *w = OpenWindow("Main", {100, 100, 300, 200}, kChrome | WF_MAXIMISE);
             RunFrame();
             picks.clear();
             DoubleClick(TextPoint(w));
             EXPECT_NE(w->state & WS_MAXIMISED, 0u);
             // Maximising takes the place of the ACT_TITLEBAR message rather than adding to it.
             EXPECT_EQ(Heard(ACT_TITLEBAR), 0u);
         }},
        {"pressing close and releasing outside does not close; releasing over it sends ACT_TERMINATE",
         [](TitleBars &) {
             t_Window *w = OpenWindow("Main", {100, 100, 300, 200}, kChrome);
             RunFrame();
             picks.clear();
             t_TitleBar_Object *close = Object(w, 0);
             const auto c = Centre(close);
             Click(ACT_LMOUSE_DOWN, c.first, c.second);
             EXPECT_NE(close->state & TBO_PRESSED, 0u);
             // 60 pixels left is well outside the 14-pixel-wide button but still level with it, so
             // only the horizontal position ends the pressed look.
             MoveTo(int16_t(c.first - 60), c.second);
             EXPECT_EQ(close->state & TBO_PRESSED, 0u) << "the tracking follows the pointer";
             Click(ACT_LMOUSE_UP, int16_t(c.first - 60), c.second);
             EXPECT_EQ(Heard(ACT_TERMINATE), 0u);
             Click(ACT_LMOUSE_DOWN, c.first, c.second);
             Click(ACT_LMOUSE_UP, c.first, c.second);
             EXPECT_EQ(Heard(ACT_TERMINATE), 1u);
             // The release must end the tracking, or later moves would still go to the button.
             EXPECT_EQ(w->track, nullptr);
         }},
        {"HideTitleBar gives the user area the full height at the next layout; UnHideTitleBar takes it back",
         [](TitleBars &) {
             t_Window *w = OpenWindow("Main", {100, 100, 300, 200}, kChrome);
             RunFrame();
             // A copy, because the next layout rewrites w->user.
             const T_RPOS shown = w->user;
             const uint16_t h = Bar(w)->height;
             HideTitleBar(w);
             RunFrame();
             EXPECT_EQ(w->user.y, shown.y - h);
             EXPECT_EQ(w->user.h, shown.h + h);
             EXPECT_NE(Bar(w)->flags & TBF_HIDDEN, 0u);
             UnHideTitleBar(w);
             RunFrame();
             EXPECT_EQ(R(w->user.x, w->user.y, w->user.w, w->user.h), R(shown.x, shown.y, shown.w, shown.h));
         }},
        {"a slow drag to within STICKY_DISTANCE of the screen's left edge lands on it, a fast one does not",
         [](TitleBars &) {
             // The distances below rely on this value: 40 - 37 leaves the window 3 pixels from the
             // edge, inside the 4.
             ASSERT_EQ(_IntBase.prefs.STICKY_DISTANCE, 4);
             t_Window *w = OpenWindow("Main", {40, 100, 300, 200}, kChrome);
             RunFrame();
             auto p = TextPoint(w);
             Drag(p, {int16_t(p.first - 37), p.second}, 13);
             EXPECT_EQ(w->pos.x, 0) << "pulled onto the edge from 3 pixels away";
             EXPECT_EQ(w->pos.y, 100);
             EXPECT_EQ(w->track, nullptr);
             // picks is not cleared after opening here, so this one message covers the opening
             // frame and the whole drag.
             EXPECT_EQ(Heard(ACT_REFRESH_DAMAGED), 1u);
             IMoveWindow(w, 40, 100, 1);
             RunFrame();
             p = TextPoint(w);
             // The same 37 pixels as before but in a single move, so the only difference from the
             // snapped drag is the speed.
             Drag(p, {int16_t(p.first - 37), p.second}, 1);
             EXPECT_EQ(w->pos.x, 3) << "one big step is not snapped";
         }},
        {"a window that lacks WF_MOVE is not moved by a drag",
         [](TitleBars &) {
             t_Window *w = OpenWindow("Main", {40, 100, 300, 200}, WF_TITLE | WF_BORDER);
             RunFrame();
             const auto p = TextPoint(w);
             Drag(p, {int16_t(p.first + 50), int16_t(p.second + 20)}, 5);
             EXPECT_EQ(w->pos.x, 40);
             EXPECT_EQ(w->pos.y, 100);
         }},
        {"a drag snaps the window onto a neighbour's edge",
         [](TitleBars &) {
             t_Window *other = OpenWindow("Other", {400, 100, 100, 100}, kChrome);
             t_Window *w = OpenWindow("Main", {200, 150, 150, 100}, kChrome);
             RunFrame();
             const auto p = TextPoint(w);
             // The right edge starts at 200 + 150 = 350, so 47 pixels bring it to 397, 3 short of
             // the neighbour at 400. Ten steps keep the moves at 4 or 5 pixels, slow enough to
             // snap.
             Drag(p, {int16_t(p.first + 47), p.second}, 10);
             EXPECT_EQ(w->pos.x + w->pos.w, other->pos.x) << "its right edge onto the other's left";
         }},
        {"a maximised child shows no bar; its buttons sit in the parent's strip and its restore entry restores it",
         [](TitleBars &) {
             t_Window *parent = OpenWindow("Main", {40, 40, 400, 300}, kChrome | WF_RESIZE);
             // The strip has to exist before the child is maximised, since the child's buttons are
             // put into it.
             ASSERT_NE(NewMenuHandler(parent), nullptr);
             BuildStrip(parent->menus);
             t_Window *child = Open("Child", {10, 10, 150, 100}, kChrome | WF_MAXIMISE | WF_CLIP_PARENT, ~0u, parent);
             ASSERT_TRUE(IsWindow(child));
             RunFrame();
             MaxiFFWindow(child, 0);
             RunFrame();
             ASSERT_EQ(parent->maximised, child);
             EXPECT_NE(Bar(child)->flags & TBF_INVISIBLE, 0u);
             EXPECT_EQ(child->user.y, child->pos.y + child->bordersize) << "no strip for the bar";
             std::vector<t_Menu *> entries;
             // The list ends in a tail node whose succ is null; that node is not an entry and must
             // not be cast to t_Menu.
             for (t_Node *n = parent->menus->strip.head; n->succ != nullptr; n = n->succ) {
                 auto *e = reinterpret_cast<t_Menu *>(n);
                 if (e->type == MENU_TITLEBUTTON) {
                     entries.push_back(e);
                     EXPECT_STREQ(e->node.name, "freak");
                     EXPECT_EQ(e->w, MenuFontHeight());
                 }
             }
             ASSERT_EQ(entries.size(), 2u) << "close and maximise";
             // The second entry stands for the maximise button, which restores a window that is
             // already maximised.
             ClickOn(entries[1], 3, 3);
             EXPECT_EQ(child->state & WS_MAXIMISED, 0u);
             EXPECT_EQ(parent->maximised, nullptr);
             RunFrame();
             EXPECT_EQ(Bar(child)->flags & TBF_INVISIBLE, 0u);
         }},
        {"a 20-pixel title font over a 14-pixel height gives a 20-pixel bar, 24 after a font change",
         [](TitleBars &) {
             T_FONT *font = _IntBase.prefs.TITLE_FONT;
             ASSERT_NE(font, nullptr);
             // The font belongs to the shared preferences, so its height is put back at the end.
             // The checks in between are EXPECT, which do not return, so a failure still reaches
             // that line.
             const uint8_t height = font->height;
             font->height = 20;
             t_Window *w = OpenWindow("Main", {100, 100, 300, 200}, kChrome);
             EXPECT_EQ(Bar(w)->height, 20);
             t_List *list = &w->handlers;
             SendHandlerCommand(&Bar(w)->handler, ICMD_FONT_CHANGED, &list);
             EXPECT_EQ(Bar(w)->height, 24);
             // No frame has run in this case, so the command itself must have laid the window out
             // again.
             EXPECT_EQ(w->user.y, w->pos.y + w->bordersize + 24);
             font->height = height;
         }},
        {"the context menu lists the objects' items and a pick runs the object's action",
         [](TitleBars &) {
             t_Window *w = OpenWindow("Main", {100, 100, 300, 200}, kChrome | WF_MAXIMISE);
             RunFrame();
             const auto p = TextPoint(w);
             Click(ACT_RMOUSE_UP, p.first, p.second);
             T_TITLEBAR_HANDLER *t = Bar(w);
             ASSERT_EQ(GetMenuBoxRoot(Boxes()), &t->menu);
             std::vector<std::tuple<uint16_t, uint8_t, uint16_t>> items;
             for (t_Node *n = t->menu.items.head; n->succ != nullptr; n = n->succ) {
                 auto *m = reinterpret_cast<t_Menu *>(n);
                 // Masks out the other flags, so only the disabled bit is compared.
                 items.emplace_back(m->type, m->key, uint16_t(m->flags & MENUF_DISABLED));
             }
             // The two disabled items are the ones for which this window lacks the flag: always in
             // front and minimise.
             const std::vector<std::tuple<uint16_t, uint8_t, uint16_t>> expected = {
                 {MENU_ITEM, 'B', 0},          {MENU_SEPARATOR, 0, 0}, {MENU_ITEM, 'A', MENUF_DISABLED},
                 {MENU_ITEM, 'i', MENUF_DISABLED}, {MENU_ITEM, 'M', 0},    {MENU_SEPARATOR, 0, 0},
                 {MENU_ITEM, 'C', 0}};
             EXPECT_EQ(items, expected) << "to back, always in front, minimise, maximise, close";
             // Separators count as entries: B, separator, A, i, then M at index 4.
             auto *maximise = reinterpret_cast<t_Menu *>(StepListEntries(&t->menu.items, 4));
             EXPECT_EQ(TitleMenuPick(w, TITLE_ITEM_CODE, ACT_LMOUSE_UP, maximise), 1u);
             EXPECT_NE(w->state & WS_MAXIMISED, 0u);
             EXPECT_EQ(TitleMenuPick(w, 7, ACT_LMOUSE_UP, maximise), 0u) << "other item codes run nothing";
             // The pick was called directly instead of clicked, so the context menu is dropped
             // here, before the loop closes the window whose handler holds it.
             LooseAllContext();
         }},
        {"hover texts: an object's for 1500 ms 24 pixels lower, the hover title for 2000 ms",
         [](TitleBars &) {
             t_Window *w = OpenWindow("Main", {100, 100, 300, 200}, kChrome);
             RunFrame();
             SetTitleBarHoverTitle(w, "The main window");
             EXPECT_STREQ(GetTitleBarHoverTitle(w), "The main window");
             const auto c = Centre(Object(w, 0));
             T_MOUSE_MSG at = {c.first, c.second, 0, 0};
             EXPECT_EQ(SendHandlerCommand(&Bar(w)->handler, ICMD_HOVER, &at), 1u);
             EXPECT_STREQ(Hover()->text.text, "Close");
             EXPECT_EQ(Hover()->duration, 1500u);
             EXPECT_EQ(Hover()->y, c.second + 24);
             const auto p = TextPoint(w);
             at = {p.first, p.second, 0, 0};
             EXPECT_EQ(SendHandlerCommand(&Bar(w)->handler, ICMD_HOVER, &at), 1u);
             EXPECT_STREQ(Hover()->text.text, "The main window");
             EXPECT_EQ(Hover()->duration, 2000u);
             // 100 pixels down is below the bar, so the handler declines and returns 0.
             at = {int16_t(w->pos.x + 50), int16_t(w->pos.y + 100), 0, 0};
             EXPECT_EQ(SendHandlerCommand(&Bar(w)->handler, ICMD_HOVER, &at), 0u);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        picks.clear();
        c.run(*this);
        CloseAll();
        // Lets the closing play out before picks is cleared, so nothing from this case is counted
        // in the next.
        RunFrame();
        picks.clear();
    }
}

// The glyphs of a 14-pixel bar, as the lines and rectangles the formulas give.
TEST_F(TitleBars, TheButtonGlyphsFollowTheFormulas)
{
    ASSERT_EQ(_IntBase.prefs.TITLEBAR_HEIGHT, 14);
    // A taller font would raise the bar above 14 and spoil the numbers worked out below.
    ASSERT_LE(GetFontHeight(_IntBase.prefs.TITLE_FONT), 14);
    t_Window *w = OpenWindow("Main", {100, 100, 300, 200}, kChrome | WF_MAXIMISE);
    RunFrame();
    T_TITLEBAR_HANDLER *t = Bar(w);
    ASSERT_EQ(t->height, 14);
    using Box = std::tuple<int, int, int, int>;
    // Draws one object by itself in a frame and collects the recorded shapes of one kind. Only the
    // left edge of a shape is tested against the object, not its height or width. A multiset is
    // needed because two strokes can give the same box.
    auto inside = [w](t_TitleBar_Object *o, Recorded::Kind kind) {
        std::multiset<Box> out;
        for (const Recorded &r : RunFrameDrawing([o, w] { o->draw(w, o); })) {
            if (r.kind == kind && r.x >= o->area.x - 1 && r.x <= o->area.x + o->area.w) {
                out.insert({r.x, r.y, r.w, r.h});
            }
        }
        return out;
    };
    // Reduces a line to its corner and extent, which loses its direction: 5,0 to 0,5 and 0,0 to
    // 5,5 both give 0,0,5,5.
    auto line = [](int x1, int y1, int x2, int y2) {
        return Box{std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
    };
    // Close: s = 14 - 3 = 11, q = (11 / 2) / 2 = 2, d = 11 - 5 = 6.
    t_TitleBar_Object *close = Object(w, 0);
    ASSERT_EQ(close->area.w, 14);
    const int x = close->area.x + 2, y = close->area.y + 2, d = 6;
    // Two diagonals, each drawn twice one pixel apart. The first and the last both reduce to x, y,
    // 7, 7, so that box is expected twice, and the others, at x - 1 and x + 1, once.
    std::multiset<Box> cross = {line(x, y, x + d + 1, y + d + 1), line(x + d, y, x - 1, y + d + 1),
                                line(x + 1, y, x + d + 2, y + d + 1), line(x + d + 1, y, x, y + d + 1)};
    std::multiset<Box> lines = inside(close, Recorded::Line);
    for (const Box &b : cross) {
        // Compares how often a box occurs, not just whether it does; lines outside the expected
        // set are ignored.
        EXPECT_EQ(lines.count(b), cross.count(b)) << std::get<0>(b) << "," << std::get<1>(b);
    }
    // Maximise: w = 11 * 65 / 100 = 7, hh = 11 * 60 / 100 = 6, bar of 11 * 15 / 100 = 1.
    t_TitleBar_Object *max = Object(w, 1);
    // Centres the glyph with integer halves: 5 - 3 = 2 pixels in from the left and from the top of
    // the button.
    const int s = 11, mx = max->area.x + s / 2 - 7 / 2, my = max->area.y + s / 2 - 6 / 2;
    std::multiset<Box> rects = inside(max, Recorded::Rectangle);
    EXPECT_EQ(rects.count(Box{mx, my, 6, 1}), 1u) << "the bar along the top";
    EXPECT_EQ(inside(max, Recorded::Line).count(line(mx, my, mx + 6, my)), 1u) << "the outline's top";
    // Restore: q = 11 * 40 / 100 = 4, the front square filled, both outlined.
    MaxiFFWindow(w, 0);
    RunFrame();
    // Read after the frame, since maximising moves the button. The back square starts at 4,2
    // inside the button and the front one 2 pixels left and 2 down, at 2,4.
    const int q = 4, fx = max->area.x + s / 2 - q / 2 + 1, fy = max->area.y + s / 2 - q / 2 - 1;
    rects = inside(max, Recorded::Rectangle);
    EXPECT_EQ(rects.count(Box{fx - q / 2, fy + q / 2, q, q}), 1u) << "the second square hides the first";
    lines = inside(max, Recorded::Line);
    EXPECT_EQ(lines.count(line(fx, fy, fx + q, fy)), 1u);
    EXPECT_EQ(lines.count(line(fx - q / 2, fy + q / 2, fx - q / 2 + q, fy + q / 2)), 1u);
}

// ---- end to end on llvmpipe --------------------------------------------------------------------------

class TitleFrame : public TitleBars {
protected:
    // Replaces the base set-up rather than extending it, so the menus start once, on the Gl
    // backend.
    void SetUp() override { StartMenus(gpu::Backend::Gl); }
};

TEST_F(TitleFrame, DraggedResizedMaximisedAndRestored)
{
    t_Window *w = OpenWindow("Main", {100, 100, 200, 150}, kChrome | WF_RESIZE | WF_MAXIMISE);
    RunFrame();
    auto p = TextPoint(w);
    Drag(p, {int16_t(p.first + 30), int16_t(p.second + 20)}, 3);
    EXPECT_EQ(R(w->pos.x, w->pos.y, w->pos.w, w->pos.h), R(130, 120, 200, 150)) << "dragged by its title";
    // Two pixels inside the bottom-right corner, at 328,268, which grabs the frame for resizing
    // instead of the user area.
    const int16_t cx = int16_t(w->pos.x + w->pos.w - 2), cy = int16_t(w->pos.y + w->pos.h - 2);
    MoveTo(cx, cy);
    Click(ACT_LMOUSE_DOWN, cx, cy);
    auto *pointer = reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay);
    EXPECT_EQ(pointer->image, 4) << "the bottom-right corner's pointer, locked while resizing";
    for (int i = 1; i <= 4; i++) {
        // The vertical offsets round to 7, 15, 22 and 30, so the last move is exactly 40,30 and
        // the size grows from 200 by 150 to 240 by 180.
        MoveTo(int16_t(cx + 10 * i), int16_t(cy + 30 * i / 4));
    }
    Click(ACT_LMOUSE_UP, int16_t(cx + 40), int16_t(cy + 30));
    EXPECT_EQ(R(w->pos.x, w->pos.y, w->pos.w, w->pos.h), R(130, 120, 240, 180)) << "resized by its corner";
    DoubleClick(TextPoint(w));
    EXPECT_NE(w->state & WS_MAXIMISED, 0u);
    // Lays out the maximised window first, so Centre reads the button's new place and not the old
    // one.
    RunFrame();
    const auto c = Centre(Object(w, 1));
    Click(ACT_LMOUSE_DOWN, c.first, c.second);
    Click(ACT_LMOUSE_UP, c.first, c.second);
    EXPECT_EQ(w->state & WS_MAXIMISED, 0u) << "restored by its button";
    EXPECT_EQ(R(w->pos.x, w->pos.y, w->pos.w, w->pos.h), R(130, 120, 240, 180));
}

TEST_F(TitleFrame, ActiveAndInactiveWindowsWithADividerMatchTheGoldenImage)
{
    t_Node *capture = FindNode(_IntBase.displaylist->head, "Test capture");
    ASSERT_NE(capture, nullptr);
    // Keeps the pointer out of the captured picture.
    reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay)->flags |= MDF_HIDDEN;
    constexpr uint32_t kAll = kChrome | WF_MAXIMISE | WF_MINIMISE | WF_IN_FRONT_MODIFY | WF_RESIZE;
    t_Window *back = OpenWindow("Inactive window with a long name", {20, 20, 200, 110}, kAll);
    SetWindowSubTitle(back, "notes.txt");
    // Overlaps the first window, so the image also covers the front one hiding part of the back
    // one.
    t_Window *front = OpenWindow("Active", {100, 70, 200, 150}, kAll);
    SetWindowSubTitle(front, "draft");
    front->state |= WS_MODIFIED;
    front->UserAreaColour = 0xFFFFF8EF;
    t_Handler *divider = NewDividerHandler(front, nullptr);
    ASSERT_NE(divider, nullptr);
    const struct {
        const char *title;
        uint16_t width;
    } sections[] = {{"Name", 80}, {"Size", 50}, {"Date", 70}};
    // The widths add up to 200, the full width of the window including its borders.
    for (const auto &s : sections) {
        T_DIVIDER_INIT init = {0x9000, s.width};
        CreateObject(divider, const_cast<char *>(s.title), &init);
    }
    SetDividerVisible(divider, 1);
    // The divider is switched on first, so the new user area is worked out with it in place.
    RecalcUserSize(front);
    ISetActiveWindow(front);
    RunFrame();
    // An extra frame with nothing added, captured after the layout has settled. The region from
    // 10,10 to 310,230 holds both windows whole, and its size must match the one given to
    // ExpectGolden.
    RunFrameDrawing([] {}, {10, 10, 300, 220});
    ExpectGolden("titlebar_golden.tga", Captured(), 300, 220);
}

}  // namespace
