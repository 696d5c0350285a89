// Menu boxes on the hand-driven clock: where boxes go on the screen, the window told before
// the box opens, sub-boxes after a rest, the keys of an open box, dragging a box off by its
// title strip; and on llvmpipe a strip with an open box and sub-box and a hover text.
#include <gtest/gtest.h>
#include "menu_fixture.h"

namespace {

using namespace inttest;

// Opens menu boxes by key, click or direct call and checks where they land, when their sub-boxes
// open and what a pick sends. Time moves only when a test advances the manual clock, so delays are
// exact, and a frame must follow before the menus act on it or new items have their places.
// Results are read from the box fields of each t_Menu, from the shared state behind Boxes() and
// from the recorded picks. A second fixture draws through the GL backend and compares the pixels
// with stored images.
constexpr int64_t kMs = 1000000;   // ns

class MenuBoxes : public MenuTest {
protected:
    // The screen size is fixed because the expected places at its edges are worked out from 1024
    // by 768.
    void SetUp() override { StartMenus(gpu::Backend::Recording, 1024, 768); }
    // The File box opened by Shift+F, its items placed by one frame.
    t_Window *OpenFile(Strip &s)
    {
        t_Window *w = OpenMain(s);
        Letter('F', QUAL_SHIFT);
        EXPECT_EQ(Boxes()->current, s.file);
        // Opening sets the place of the box, but its items get theirs when a frame is drawn.
        // Callers point at items straight away, so the frame is run here.
        RunFrame();
        return w;
    }
    // The clock moves before the frame, so that the frame sees the whole rest as elapsed.
    static void Rest(int64_t ms)
    {
        platform::AdvanceManualClock(ms * kMs);
        RunFrame();
    }
};

TEST_F(MenuBoxes, BoxesStayOnTheScreen)
{
    const int16_t drag = int16_t(_IntBase.prefs.MENUDRAG_HEIGHT);
    struct Case {
        bool detach;
        uint16_t w, h, flags;
        // The first value becomes menu.y, the place of the entry the box belongs to. It matters
        // when the box doesn't fit below: 700 + 100 passes 768, so the box ends at the entry, 690
        // - 100 = 590.
        int16_t itemy, x, y;
        int16_t wantx, wanty;
        const char *why;
    };
    // Further sums: 1024 - 200 = 824 at the right edge, and 820 for a detach box with its 4 pixels
    // of margin. The 700-high box would end at 800 and, moved above its entry, start at 50 - 700,
    // so it is put at 0. A detach box asked at 700 would run from 696 to 796, so it moves up to
    // 592.
    const Case cases[] = {
        {false, 50, 100, 0, 690, 10, 700, 10, 590, "a 100-high box asked at 700 on 768 opens above its item"},
        {false, 50, 100, MENUF_NO_DRAG, 690, 10, 700, 10, int16_t(590 - drag),
         "and higher by the title strip's height with flag 0x20"},
        {false, 200, 40, 0, 0, 900, 100, 824, 100, "a 200-wide box asked at 900 on 1024 lands at 824"},
        {false, 200, 40, 0, 0, 824, 100, 824, 100, "one that fits stays"},
        {false, 200, 700, 0, 50, -20, 100, 0, 0, "what would go off the top or the left is put at 0"},
        {true, 50, 40, 0, 0, 100, 100, 104, 96, "a detach box sits 4 right and 4 up"},
        {true, 200, 40, 0, 0, 900, 100, 820, 96, "and 4 from the right edge"},
        {true, 50, 100, 0, 0, 100, 700, 104, 592, "and above the point when it would pass the bottom"},
    };
    for (const Case &c : cases) {
        t_Menu menu;
        InitContextMenu(&menu, "Box");
        menu.boxw = c.w;
        menu.boxh = c.h;
        menu.flags = c.flags;
        menu.y = c.itemy;
        // No case expects -1, so a coordinate that the call failed to write shows up as a
        // mismatch.
        int16_t pos[2] = {-1, -1};
        if (c.detach) {
            GetNewMenuDetachBoxPos(&menu, pos, c.x, c.y);
        } else {
            GetNewMenuBoxPos(&menu, pos, c.x, c.y);
        }
        EXPECT_EQ(pos[0], c.wantx) << c.why;
        EXPECT_EQ(pos[1], c.wanty) << c.why;
    }
}

TEST_F(MenuBoxes, TheWindowIsToldFirstAndItsChangesShowInTheSameOpening)
{
    Strip s;
    t_Window *w = OpenMain(s);
    T_MENUOBJECTINIT rec{};
    // The record already points at Edit, so the message function can add to that menu while it is
    // being opened.
    rec.menu = s.edit;
    // The function captures the test's locals by reference and acts only on the opening of Edit,
    // so other messages leave the menu alone.
    onmessage = [&](t_Window *, uint32_t message, void *data) {
        if (message == ACT_MENU_OPEN && data == s.edit) {
            s.undo->flags |= MENUF_DISABLED;
            Add(w->menus, rec, "Paste", MENU_ITEM, 14);
        }
    };
    // Were the old size kept, the box would come out 1 pixel high. The four rows checked below
    // include Paste, which is added only during the opening message, so measuring has to come
    // after the message.
    s.edit->boxh = 1;   // a size from an earlier opening
    ASSERT_TRUE(OpenMenuBox(s.edit, w->menus, nullptr, nullptr, 200, 100, "Edit"));
    EXPECT_EQ(PicksOf(ACT_MENU_OPEN), (std::vector<Pick>{{"Main", 101, ACT_MENU_OPEN, s.edit}}));
    EXPECT_EQ(s.edit->boxh, 4 * s.edit->h) << "measured again after the window's changes";
    SetFontMode(0);   // texts queued, so that the recorder sees them
    const std::vector<Recorded> drawn = RunFrameDrawing([] { DrawMenuBoxes(Boxes()); });
    // The mode is put back at once, so only the one recorded frame is drawn with queued texts.
    SetFontMode(1);
    bool undo = false, paste = false;
    for (const Recorded &r : drawn) {
        // Finding the text is not enough, as Undo would be drawn in any case. The colour proves
        // that the flag set in the message took effect.
        if (r.kind == Recorded::Text && r.text == "Undo" && r.colour == _IntBase.prefs.colours.MENU_TEXTDISABLED) {
            undo = true;
        }
        paste = paste || (r.kind == Recorded::Text && r.text == "Paste");
    }
    EXPECT_TRUE(undo) << "drawn disabled in this opening";
    EXPECT_TRUE(paste);
    EXPECT_EQ(GetMenuBoxRoot(Boxes()), s.edit);
    EXPECT_EQ(Boxes()->window, w) << "no window named: the active one";
}

TEST_F(MenuBoxes, ASubBoxOpensAfterARestAndASiblingClosesIt)
{
    Strip s;
    OpenFile(s);
    const uint16_t delay = _IntBase.prefs.POPUP_MENU_DELAY;
    MoveTo(int16_t(s.recent->x + 10), int16_t(s.recent->y + 2));
    EXPECT_EQ(s.file->highlighted, s.recent);
    // Half the delay passes first and a full one after it, one and a half in all since the move,
    // so the box must open on the second rest and not on the first.
    Rest(delay / 2);
    EXPECT_EQ(s.recent->flags & MENUF_OPEN, 0) << "less than the delay only highlights";
    EXPECT_EQ(s.file->open, nullptr);
    Rest(delay);
    EXPECT_NE(s.recent->flags & MENUF_OPEN, 0) << "resting longer opens the sub-box";
    EXPECT_EQ(s.file->open, s.recent);
    // One more frame gives the sub-box and its items their places, which the next checks and the
    // move onto Two need.
    RunFrame();
    EXPECT_EQ(s.recent->boxx, s.file->boxx + s.file->boxw + 2) << "beside its item";
    EXPECT_EQ(s.recent->boxy, s.recent->y);

    // Into the sub-box: its item is highlighted, the sub-menu stays highlighted.
    MoveTo(int16_t(s.recent->boxx + 5), int16_t(s.two->y + 2));
    EXPECT_EQ(s.recent->highlighted, s.two);
    EXPECT_EQ(s.file->highlighted, s.recent);
    EXPECT_NE(Boxes()->state & MBS_OVER, 0) << "the pointer image is locked over the box";
    // The message carries the point over Two. An answer of 1 means the box display took the
    // request, so nothing below it gets to show a hover of its own.
    T_MOUSE_MSG hover = {int16_t(s.recent->boxx + 5), int16_t(s.two->y + 2), 0, 0};
    auto *display = reinterpret_cast<t_Handler *>(FindNode(_IntBase.displaylist->head, "menubox_display"));
    ASSERT_TRUE(IsMenuNode(&display->node));
    EXPECT_EQ(SendHandlerCommand(display, ICMD_HOVER, &hover), 1u)
        << "hover requests over a box are taken";

    MoveTo(int16_t(s.quit->x + 10), int16_t(s.quit->y + 2));
    Rest(delay + 10);
    EXPECT_EQ(s.recent->flags & MENUF_OPEN, 0) << "a sibling closes the first sub-box";
    // Quit has no sub-box, yet it is recorded as the open entry once the pointer has rested on it.
    // This field is therefore not proof that a box is showing; MENUF_OPEN is.
    EXPECT_EQ(s.file->open, s.quit);

    // A used click counts as rested: the item under the pointer opens at once.
    MoveTo(int16_t(s.recent->x + 10), int16_t(s.recent->y + 2));
    Click(ACT_LMOUSE_DOWN, int16_t(s.recent->x + 10), int16_t(s.recent->y + 2));
    RunFrame();
    EXPECT_NE(s.recent->flags & MENUF_OPEN, 0);
}

TEST_F(MenuBoxes, TheKeysOfAnOpenBox)
{
    Strip s;
    t_Window *w = OpenFile(s);
    struct Case {
        uint16_t code;
        // Each row starts from the state the row before it left, so the order can't be changed.
        // The first starts with Open highlighted, as the box was opened by key.
        t_Menu *highlighted;       // in the deepest box afterwards
        const char *why;
    };
    const Case cases[] = {
        {KEYCODE_UP, s.quit, "Up on the first item wraps to the last"},
        {KEYCODE_UP, s.recent, "Up again"},
        {KEYCODE_UP, s.save, "the separator is passed over"},
        {KEYCODE_DOWN, s.recent, "and on the way down"},
        {KEYCODE_HOME, s.recent, "Home does nothing"},
        {KEYCODE_F1, s.recent, "nor F1"},
        {KEYCODE_RIGHT, s.one, "Right on a sub-menu opens its level"},
        {KEYCODE_DOWN, s.two, "Down moves in the deepest box"},
        {KEYCODE_DOWN, s.one, "and wraps there"},
        {KEYCODE_LEFT, s.recent, "Left closes the deepest level"},
    };
    for (const Case &c : cases) {
        Key(c.code);
        t_Menu *box = s.file;
        // Goes down as long as the highlighted entry is a sub-menu with a highlighted item of its
        // own. After Left the loop has to stop at File again, which works only if closing a level
        // also clears its highlight.
        while (box->highlighted != nullptr && box->highlighted->type == MENU_SUBMENU &&
               box->highlighted->highlighted != nullptr) {
            box = box->highlighted;
        }
        EXPECT_EQ(box->highlighted, c.highlighted) << c.why;
        EXPECT_EQ(Boxes()->current, s.file) << c.why;
        EXPECT_NE(Boxes()->state & MBS_KEYBOARD, 0) << c.why;
    }
    EXPECT_TRUE(picks.empty() || PicksOf(ACT_KEY).empty()) << "no key went to the window";

    Key(KEYCODE_RIGHT);   // into Recent
    Key(KEYCODE_LEFT);
    // The first Left closes Recent's level and the second leaves File. File is the first title, so
    // the step back wraps to View, the last.
    Key(KEYCODE_LEFT);
    EXPECT_EQ(Boxes()->current, s.view) << "Left at the top goes to the previous title, wrapping";
    EXPECT_EQ(w->menus->open, s.view);
    EXPECT_EQ(s.view->highlighted, s.small);
    EXPECT_EQ(s.view->boxy, s.view->y + s.view->h + 2);
    Key(KEYCODE_RIGHT);
    EXPECT_EQ(Boxes()->current, s.file) << "Right goes to the next, wrapping";

    // A letter picks the first item with it, upper-cased, passing over a disabled one.
    T_MENUOBJECTINIT rec{};
    rec.menu = s.file;
    auto *options = static_cast<t_Menu *>(Add(w->menus, rec, "Options", MENU_ITEM, 9, 0, 'O'));
    // Open comes before Options in the list. With Open disabled, o has to skip it and reach the
    // new item at the end.
    s.open->flags |= MENUF_DISABLED;
    picks.clear();
    Letter('o');
    EXPECT_EQ(PicksOf(ACT_LMOUSE_UP), (std::vector<Pick>{{"Main", 9, ACT_LMOUSE_UP, options}}));
    EXPECT_EQ(Boxes()->current, nullptr) << "the pick closed the menu";
    // The added item and the flag are undone so that File has its five usual items for the key
    // walk below.
    DeleteMenuItem(options);
    s.open->flags &= uint16_t(~MENUF_DISABLED);

    // Enter picks the deepest highlighted item.
    Letter('F', QUAL_SHIFT);
    // From Open, Up wraps to Quit and Up again reaches Recent. Right enters it at One and Down
    // moves to Two, which Enter then picks.
    Key(KEYCODE_UP);
    Key(KEYCODE_UP);
    Key(KEYCODE_RIGHT);
    Key(KEYCODE_DOWN);
    picks.clear();
    Key(KEYCODE_ENTER);
    EXPECT_EQ(PicksOf(ACT_LMOUSE_UP), (std::vector<Pick>{{"Main", CODE_TWO, ACT_LMOUSE_UP, s.two}}));
    EXPECT_EQ(Boxes()->current, nullptr);
}

TEST_F(MenuBoxes, ReleasingADraggedTitleStripOverItselfDetachesTheMenu)
{
    Strip s;
    t_Window *w = OpenFile(s);
    const int16_t drag = int16_t(_IntBase.prefs.MENUDRAG_HEIGHT);
    // Copied before the drag, because the box's own coordinates change with it and the later
    // checks need the starting point.
    const int16_t bx = s.file->boxx, by = s.file->boxy;
    // The title strip lies above boxy, so half its height up from there is a press on the strip
    // and not on the first item.
    Click(ACT_LMOUSE_DOWN, int16_t(bx + 20), int16_t(by - drag / 2));
    EXPECT_NE(s.file->flags & MENUF_DRAGGED, 0);
    // Relative to the press the pointer moves by 100 and 50. The box has to move by just that and
    // keep its distance to the pointer.
    MoveTo(int16_t(bx + 120), int16_t(by + 50 - drag / 2));
    EXPECT_EQ(s.file->boxx, bx + 100) << "the box follows the pointer";
    EXPECT_EQ(s.file->boxy, by + 50);
    EXPECT_NE(Boxes()->state & MBS_DRAGGING, 0);
    Click(ACT_LMOUSE_UP, int16_t(bx + 120), int16_t(by + 50 - drag / 2));
    EXPECT_EQ(Boxes()->current, nullptr);
    t_Window *detached = FindWindowInTree(&w->children, "File");
    ASSERT_TRUE(IsWindow(detached));
    EXPECT_EQ(detached->pos.x, bx + 100 - 3);
    EXPECT_EQ(detached->pos.y, by + 50 - 12);
}

TEST_F(MenuBoxes, APressOutsideClosesAndAReleaseOutsideDoesNot)
{
    t_Window *w = OpenWindow("Plain", {40, 40, 300, 200});
    t_Menu menu;
    InitContextMenu(&menu, "Context");
    t_List builders;
    InitList(&builders, "Builders", nullptr, 0);
    // The handler is needed only to build the items. It lives in a local list and has no window,
    // so it can be deleted before the menu is opened.
    auto *free = reinterpret_cast<T_MENU_HANDLER *>(CreateMenuHandler(&builders, nullptr));
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->window, nullptr) << "a free-standing handler has no window";
    T_MENUOBJECTINIT rec{};
    // With the root as the record's menu the items hang below it and not in the handler's strip,
    // which is why they survive DelHandler.
    rec.menu = &menu;
    auto *first = static_cast<t_Menu *>(Add(free, rec, "First", MENU_ITEM, 5));
    Add(free, rec, "Second", MENU_ITEM, 6);
    DelHandler(&free->handler);
    EXPECT_EQ(CountListEntries(&menu.items), 2u) << "the items belong to the root";
    // The message function is a lambda without captures, so the list it fills has to be static. It
    // is cleared because a static keeps its content if the test runs again in the same process.
    static std::vector<uint32_t> got;
    got.clear();
    OpenContextMenu(&menu, 100, 100, "Context", [](t_Window *, uint32_t item, uint32_t, void *) -> uint32_t {
        got.push_back(item);
        return 0;
    });
    EXPECT_EQ(Boxes()->window, w);
    EXPECT_EQ(menu.boxx, 100);
    EXPECT_EQ(menu.boxy, 100);
    // The frame places the items; the release on First below uses its x and y.
    RunFrame();
    Click(ACT_LMOUSE_UP, 600, 600);
    EXPECT_EQ(Boxes()->current, &menu) << "a release outside leaves it open";
    Click(ACT_RMOUSE_UP, int16_t(first->x + 4), int16_t(first->y + 2));
    EXPECT_EQ(got, (std::vector<uint32_t>{5})) << "a right release picks too, through the given function";
    EXPECT_EQ(Boxes()->current, nullptr);
    // At 760 only 8 pixels are left on the 768-high screen, so the box is put with its bottom edge
    // at the point.
    OpenContextMenu(&menu, 100, 760, "Context", nullptr);
    EXPECT_EQ(menu.boxy, 760 - menu.boxh) << "near the bottom it opens above the point";
    Click(ACT_LMOUSE_DOWN, 600, 600);
    EXPECT_EQ(Boxes()->current, nullptr) << "a press outside closes";
    // The root is a local, so what hangs on it is released before it goes out of scope, and only
    // after the box showing it was closed.
    FreeMenuItem(&menu);
}

// ---- on llvmpipe ---------------------------------------------------------------------------------

class MenuFrame : public MenuTest {
protected:
    // The stored images hold real pixels, so this fixture needs a backend that draws and not the
    // recorder.
    void SetUp() override { StartMenus(gpu::Backend::Gl); }
    // The frame is read back after the boxes and the hover text are drawn.
    void CaptureLast()
    {
        t_Node *capture = FindNode(_IntBase.displaylist->head, "Test capture");
        ASSERT_NE(capture, nullptr);
        // The node has to leave the list before its priority changes and it is queued again, since
        // AddQueue sorts by priority on insertion. At -100 it comes after the displays of higher
        // priority, so the boxes are already drawn when it reads the frame.
        SubNode(capture);
        capture->pri = -100;
        AddQueue(_IntBase.displaylist, capture);
        // The mouse pointer is hidden so that it does not end up in the compared pixels.
        reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay)->flags |= MDF_HIDDEN;
    }
};

TEST_F(MenuFrame, AStripWithAnOpenBoxAndSubBoxMatchesTheGoldenImage)
{
    CaptureLast();
    Strip s;
    t_Window *w = OpenMain(s);
    w->UserAreaColour = 0xFFFFF8EF;
    // The three flags put a check mark, a disabled entry and a radio mark into the one image.
    s.open->flags |= MENUF_CHECKED;
    s.quit->flags |= MENUF_DISABLED;
    s.one->flags |= MENUF_RADIO;
    Click(ACT_LMOUSE_DOWN, int16_t(s.file->x + 4), int16_t(s.file->y + 2));
    Click(ACT_LMOUSE_UP, int16_t(s.file->x + 4), int16_t(s.file->y + 2));
    MoveTo(int16_t(s.recent->x + 10), int16_t(s.recent->y + 2));
    // Ten milliseconds past the delay, so the rest on Recent is long enough and its sub-box opens
    // in this frame.
    platform::AdvanceManualClock(int64_t(_IntBase.prefs.POPUP_MENU_DELAY + 10) * kMs);
    RunFrame();
    MoveTo(int16_t(s.recent->boxx + 5), int16_t(s.two->y + 2));
    // Checked ahead of the image, so that a sub-box that failed to open is reported as such and
    // not as differing pixels.
    ASSERT_NE(s.recent->flags & MENUF_OPEN, 0);
    // The test draws nothing itself. The area starts at 30, 30, a little outside the window's
    // corner at 40, and covers 300 by 160 pixels.
    RunFrameDrawing([] {}, {30, 30, 300, 160});
    ExpectGolden("menu_golden.tga", Captured(), 300, 160);
}

TEST_F(MenuFrame, AHoverTextMatchesTheGoldenImage)
{
    CaptureLast();
    // The text is longer than one line of its box, so the image covers the wrapping as well as the
    // frame and the font.
    T_HOVER_INIT init = {"A help text long enough to be wrapped onto the second line of its box", 5000, 40, 40};
    ASSERT_NE(CurrentHoverHandler(), nullptr);
    CreateObject(CurrentHoverHandler(), nullptr, &init);
    RunFrameDrawing([] {}, {30, 30, 300, 60});
    ExpectGolden("hover_golden.tga", Captured(), 300, 60);
}

}  // namespace
