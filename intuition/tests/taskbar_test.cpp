// The task bar on the recording back-end, 1024 x 768: its rectangle by side, the views,
// the buttons that follow the windows, the start menu and its entries, the grip, the
// window buttons' clicks, the keys, hiding and auto-hide.
#include <gtest/gtest.h>

#include "intuition/tests/taskbar_fixture.h"

namespace inttest {
namespace {

// The cases rest on a 1024 x 768 screen and a gadget font 13 high, which make a bar 21 thick whose
// top at the bottom side is 768 - 21 = 747. NewBar creates the bar, finds its record and runs one
// frame; a test then opens windows, changes the record or sends clicks and keys. Positions,
// buttons and the active button are brought up to date by the layout, so a frame usually stands
// between a change and its check. What the bar passes on to its owner collects in the static owner
// trail.
R Rect(const T_RPOS &r)
{
    return {r.x, r.y, r.w, r.h};
}

// The cases are made for a 13-pixel gadget font; the installation's is 14.
class TaskBar : public TaskBarTest {
protected:
    // The height is changed after the start and before a test makes a bar, because the expected
    // sizes rest on it. Only the number changes, the glyphs stay as loaded.
    void SetUp() override
    {
        TaskBarTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NE(_IntBase.prefs.GADGET_FONT, nullptr);
        _IntBase.prefs.GADGET_FONT->height = 13;
    }
};

// ---- the bar's rectangle -------------------------------------------------------------------------

TEST_F(TaskBar, TheBarTakesItsSideAndTheRecordItsDesignedStart)
{
    struct Case {
        uint16_t docking;
        R created, laid;
        const char *why;
    };
    // The first rectangle is the one straight after creation, the second the one after a frame,
    // which is why the bar is not made with NewBar here. A right bar starts at 1024 - 21 = 1003
    // and is then laid out with its side width, at 1024 - 120 = 904.
    const Case cases[] = {
        {TBDOCK_BOTTOM, {0, 747, 1024, 21}, {0, 747, 1024, 21}, "bottom: 21 thick at y = 747"},
        {TBDOCK_TOP, {0, 0, 1024, 21}, {0, 0, 1024, 21}, "top"},
        {TBDOCK_LEFT, {0, 0, 96, 768}, {0, 0, 96, 768}, "a left bar is 96 wide whatever its side width"},
        {TBDOCK_RIGHT, {1003, 0, 21, 768}, {904, 0, 120, 768}, "a right bar takes its side width at the first layout"},
        {TBDOCK_BOTTOM | TBDOCK_AUTOHIDE | TBDOCK_RETRACTED | TBDOCK_MENU_OPENED, {0, 747, 1024, 21},
         {0, 747, 1024, 21}, "the menu, auto-hide and retracted bits are cleared"},
    };
    for (const Case &c : cases) {
        t_Window *w = NewTaskBar(&manager->handler, Owner, c.docking, 0);
        ASSERT_NE(w, nullptr) << c.why;
        T_TASKBAR_HANDLER *r = FindTaskBar(w);
        ASSERT_NE(r, nullptr) << c.why;
        EXPECT_EQ(Rect(w->pos), c.created) << c.why;
        EXPECT_EQ(manager->taskbar, w) << c.why;
        EXPECT_EQ(w->node.name, std::string("TaskBar"));
        EXPECT_EQ(w->flags & ~WF_ACTIVATABLE, uint32_t(WF_IN_FRONT | WF_BORDER));
        EXPECT_EQ(w->mask, 0x4C090u);
        EXPECT_EQ(w->bordersize, 1);
        // The mask takes out 0x0200, 0x0400 and 0x0800, so the flags of the last row are gone
        // while the side is kept.
        EXPECT_EQ(r->docking, c.docking & 0xF1FF) << c.why;
        EXPECT_EQ(r->thickness, 21);
        EXPECT_EQ(r->sidewidth, 120);
        EXPECT_EQ(r->viewswidth, 256);
        EXPECT_EQ(r->quickwidth, 256);
        EXPECT_EQ(r->nextitem, 0xC000u);
        RunFrame();
        EXPECT_EQ(Rect(w->pos), c.laid) << c.why;
        RemoveWindow(w);
        RunFrame();
    }
}

TEST_F(TaskBar, ViewsShareTheViewsWidthFromTheRightEnd)
{
    NewBar();
    struct Case {
        uint32_t views;
        int16_t w;
        std::vector<int16_t> x;
        const char *why;
    };
    // The rows build on each other: views are added until the count is reached. They are placed
    // leftwards from x = 1023, one pixel short of the right end. Two views get 256 / 2 = 128 each,
    // so they stand at 1023 - 128 = 895 and 895 - 128 = 767; three get 256 / 3 = 85. A single view
    // stays at 160 and does not fill the 256.
    const Case cases[] = {
        {1, 160, {1024 - 161}, "one view keeps the slot's 160 pixels"},
        {2, 128, {895, 767}, "two share the 256 pixels"},
        {3, 85, {1024 - 86, 1024 - 171, 1024 - 256}, "three take 256 / 3 each"},
    };
    for (const Case &c : cases) {
        while (CountListEntries(&record->views) < c.views) {
            ASSERT_NE(NewTaskBarView(bar), nullptr);
        }
        RunFrame();
        uint32_t i = 0;
        for (t_Node *n = record->views.head; n->succ != nullptr; n = n->succ, i++) {
            const T_RPOS &r = reinterpret_cast<T_TASKBAR_VIEW *>(n)->rect;
            EXPECT_EQ(Rect(r), (R{c.x[i], 749, c.w, 17})) << c.why << ", view " << i;
        }
    }
    EXPECT_EQ(Rect(record->buttonarea), (R{0, 747, 768, 21})) << "the buttons take what the views leave";
}

TEST_F(TaskBar, ViewTypesAddRadioItemsAndViewsDrawTheirTypeAndHover)
{
    NewBar();
    // Static because the draw function is passed as a plain function pointer, so its lambda cannot
    // capture; it therefore has to be emptied by hand.
    static std::vector<R> drawn;
    drawn.clear();
    auto draw = [](T_RPOS *r) { drawn.push_back(Rect(*r)); };
    ASSERT_EQ(AddTaskBarViewType(nullptr, draw, const_cast<char *>("Nothing")), nullptr);
    ASSERT_NE(AddTaskBarViewType(bar, draw, const_cast<char *>("CPU")), nullptr);
    ASSERT_NE(AddTaskBarViewType(bar, draw, const_cast<char *>("Memory")), nullptr);
    auto *memory = reinterpret_cast<t_Menu *>(record->viewsmenu->items.tailpred);
    EXPECT_EQ(memory->node.name, std::string("Memory"));
    EXPECT_EQ(memory->itemcode, 24u);
    EXPECT_EQ(memory->radio, 24);
    // The pointer field holds the number 1 itself and points at nothing, which fits the block size
    // of 0. Do not read through it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory->block), 1u) << "the item carries its type's index";
    EXPECT_EQ(memory->blocksize, 0);
    T_TASKBAR_VIEW *view = NewTaskBarView(bar);
    T_TASKBAR_VIEW *untyped = NewTaskBarView(bar);
    EXPECT_EQ(SetTaskBarViewType(record, view, 2), nullptr) << "past the last type";
    EXPECT_EQ(view->draw, nullptr);
    ASSERT_NE(SetTaskBarViewType(record, view, 1), nullptr);
    EXPECT_EQ(view->typename_, std::string("Memory"));
    RunFrame();
    // The frame before has laid out the views; emptying the list here leaves the calls of exactly
    // one frame to compare.
    drawn.clear();
    RunFrame();
    EXPECT_EQ(drawn, (std::vector<R>{Rect(view->rect)})) << "a view without a type is framed only";
    EXPECT_EQ(untyped->draw, nullptr);

    const int16_t x = int16_t(view->rect.x + 5), y = int16_t(view->rect.y + 5);
    T_MOUSE_MSG at = {x, y, 0, 0};
    SendHandlerCommand(&record->handler, ICMD_HOVER, &at);
    EXPECT_EQ(std::string(Hover()->text.text != nullptr ? Hover()->text.text : ""), "Memory");
    EXPECT_EQ(Hover()->duration, 1500u);

    Click(ACT_RMOUSE_DOWN, x, y);
    Click(ACT_RMOUSE_UP, x, y);
    EXPECT_EQ(OpenRoot(), record->viewsmenu) << "a right release over a view opens the views menu";
    EXPECT_EQ(record->viewunder, view);
    std::vector<bool> marked;
    for (t_Node *n = record->viewsmenu->items.head; n->succ != nullptr; n = n->succ) {
        marked.push_back((reinterpret_cast<t_Menu *>(n)->flags & MENUF_RADIO) != 0);
    }
    // The menu has two items of its own, then one for each type in the order added: CPU is the
    // third and Memory, type 1, the fourth.
    EXPECT_EQ(marked, (std::vector<bool>{false, false, false, true})) << "the item of type 1 is marked";
    // Closes the views menu, so that the root found after the next click can only come from that
    // click. The point 300, 755 is on the bar but on no view, and there are no window buttons.
    Key(KEYCODE_ESCAPE);
    Click(ACT_RMOUSE_DOWN, 300, 755);
    Click(ACT_RMOUSE_UP, 300, 755);
    ASSERT_NE(OpenRoot(), nullptr);
    EXPECT_EQ(OpenRoot()->itemcode, 0xF002u) << "elsewhere the \"Window Controls\" box opens";
}

// ---- the buttons ---------------------------------------------------------------------------------

TEST_F(TaskBar, TenButtonsInSevenHundredPixelsStandSeventyApart)
{
    NewBar();
    // Leaves 1024 - 324 = 700 pixels for the buttons. Ten of them stand 700 / 10 = 70 apart and
    // are 68 wide, which keeps two pixels between neighbours. It has to be set before the frame
    // that lays them out.
    record->viewswidth = 1024 - 700;
    static const char *names[] = {"W0", "W1", "W2", "W3", "W4", "W5", "W6", "W7", "W8", "W9"};
    for (const char *name : names) {
        OpenWindow(name, {100, 100, 200, 150}, WF_TASKBAR);
    }
    RunFrame();
    ASSERT_EQ(Buttons().size(), 10u);
    int i = 0;
    for (t_Node *n = bar->gadgets->gadgets.head; n->succ != nullptr; n = n->succ, i++) {
        const auto *g = reinterpret_cast<t_gadget *>(n);
        EXPECT_EQ(g->x, 70 * i) << g->node.name;
        EXPECT_EQ(g->y, 1);
        EXPECT_EQ(g->width, 68);
        EXPECT_EQ(g->height, 17);
        EXPECT_EQ(g->itemcode, 0xFFE1u);
        // Of the four bits in the mask, 0x20000 is the one that must be clear.
        EXPECT_EQ(g->flags & 0x161000u, 0x141000u) << "icon, no border, left-justified, no push";
        EXPECT_EQ(g->action, 0x75u);
    }
}

TEST_F(TaskBar, ASideBarStacksItsButtonsOneHundredAndTwentyWide)
{
    NewBar(TBDOCK_LEFT);
    OpenWindow("Alpha", {200, 100, 200, 150}, WF_TASKBAR);
    RunFrame();
    OpenWindow("Beta", {300, 200, 200, 150}, WF_TASKBAR);
    RunFrame();
    std::vector<R> placed;
    for (t_Node *n = bar->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
        const auto *g = reinterpret_cast<t_gadget *>(n);
        placed.push_back({g->x, g->y, int16_t(g->width), int16_t(g->height)});
    }
    // The buttons follow each other without a gap: the first starts at 1 and is 17 high, so the
    // second starts at 18.
    EXPECT_EQ(placed, (std::vector<R>{{4, 1, 120, 17}, {4, 18, 120, 17}}));
}

TEST_F(TaskBar, ButtonsFollowTheWindowListInTheOrderFirstSeen)
{
    NewBar();
    t_Window *a = OpenWindow("Alpha", {100, 100, 200, 150}, WF_TASKBAR);
    RunFrame();
    OpenWindow("Plain", {150, 150, 200, 150});
    t_Window *b = OpenWindow("Beta", {200, 200, 200, 150}, WF_TASKBAR);
    RunFrame();
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"Alpha", "Beta"})) << "no button without WF_TASKBAR";
    WindowToFront(a);
    RunFrame();
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"Alpha", "Beta"})) << "the order is the one first seen";
    // Even with the flag set on the bar's own window, the bar must not get a button for itself.
    bar->flags |= WF_TASKBAR;
    SetWindowSubTitle(a, "Report");
    t_Window *c = OpenWindow("Gamma", {250, 250, 200, 150}, WF_TASKBAR);
    RunFrame();
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"Report", "Beta", "Gamma"}))
        << "the subtitle names the button; the bar itself never has one";
    EXPECT_EQ(ButtonOf(c), record->activebutton) << "the new window is active";
    EXPECT_EQ(ButtonOf(c)->flags & 0xC000u, 0xC000u);
    RemoveWindow(b);
    RunFrame();
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"Report", "Gamma"})) << "a removed window loses its button";
    // Two windows with buttons and the bar, which got its node when the flag was set above: nodes
    // and buttons need not be equal in number.
    EXPECT_EQ(CountListEntries(&record->windows), 3u) << "the bar's own node stays, without a button";
}

TEST_F(TaskBar, AWindowRemovedWhileItsButtonHasTheKeyboardLeavesNothingBehind)
{
    NewBar();
    OpenWindow("Alpha", {100, 100, 200, 150}, WF_TASKBAR);
    t_Window *b = OpenWindow("Beta", {200, 200, 200, 150}, WF_TASKBAR);
    RunFrame();
    ASSERT_NE(ButtonOf(b), nullptr);
    // Taken now, because the button is gone by the time the release is sent to the same place.
    const int16_t x = int16_t(ButtonOf(b)->screen.x + 4), y = int16_t(ButtonOf(b)->screen.y + 4);
    // A press without its release, so that the button is still the current gadget when its window
    // goes.
    Click(ACT_LMOUSE_DOWN, x, y);
    ASSERT_NE(bar->gadgets->currentgadget, nullptr);
    EXPECT_NE(bar->gadgets->currentgadget->flags & GADGET_FLAGS_CURRENT, 0u) << "the press gave it the keyboard";
    // The layout runs while the window goes: its node is deleted after its button's window was read.
    RemoveWindow(b);
    EXPECT_EQ(bar->gadgets->currentgadget, nullptr);
    Click(ACT_LMOUSE_UP, x, y);
    RunFrame();
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"Alpha"}));
}

TEST_F(TaskBar, AWindowItsOwnerRemovesWhenTheClickActivatesItLeavesTheBarClean)
{
    NewBar();
    t_Window *a = OpenWindow("Alpha", {100, 100, 200, 150}, WF_TASKBAR);
    OpenWindow("Beta", {200, 200, 200, 150}, WF_TASKBAR);
    RunFrame();
    // Removes Alpha from inside its own activation, that is, in the middle of the bar's handling
    // of the click. The check of the message keeps the removal to that one moment.
    onmessage = [a](t_Window *w, uint32_t message, void *) {
        if (w == a && message == ACT_GAIN_CONTEXT) {
            RemoveWindow(a);
        }
    };
    // The removal rebuilds the bar while its message function still holds the old button.
    ClickButton(ButtonOf(a));
    // The hook compares with a window that no longer exists, so it must not see further messages.
    onmessage = nullptr;
    RunFrame();
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"Beta"}));
    EXPECT_EQ(IFindWindow("Alpha"), nullptr);
}

// Beta was opened last and is active. The first click brings Alpha to the front; if press and
// release each counted, it would be minimised at once. The second click finds Alpha active,
// minimises it and activates Beta, the next button's window. The third restores Alpha. The frames
// in between matter, because the record's active button is renewed by the layout and not by the
// click.
TEST_F(TaskBar, AClickFrontsAWindowOnceAndTheNextMinimisesItAndRestoresTheNext)
{
    NewBar();
    t_Window *a = OpenWindow("Alpha", {100, 100, 200, 150}, WF_TASKBAR);
    t_Window *b = OpenWindow("Beta", {200, 200, 200, 150}, WF_TASKBAR);
    RunFrame();
    ASSERT_EQ(IGetActiveWindow(), b);
    ClickButton(ButtonOf(a));
    EXPECT_EQ(IGetActiveWindow(), a);
    EXPECT_EQ(Order()[1], "Alpha") << "behind the bar only";
    EXPECT_EQ(a->state & WS_MINIMISED, 0u) << "the press and the release make one click";
    RunFrame();
    EXPECT_EQ(record->activebutton, ButtonOf(a));
    ClickButton(ButtonOf(a));
    EXPECT_NE(a->state & WS_MINIMISED, 0u) << "the second click minimises";
    EXPECT_EQ(IGetActiveWindow(), b) << "the next button's window is restored and active";
    RunFrame();
    EXPECT_EQ(record->activebutton, ButtonOf(b));
    EXPECT_EQ(ButtonOf(a)->flags & 0xC000u, 0u) << "a minimised window's button is not highlighted";
    ClickButton(ButtonOf(a));
    EXPECT_EQ(a->state & WS_MINIMISED, 0u) << "a click restores a minimised window";
    EXPECT_EQ(IGetActiveWindow(), a);
    EXPECT_TRUE(owner.empty()) << "the buttons tell the owner nothing";
}

TEST_F(TaskBar, ARightClickOnAButtonOpensItsWindowsTitleMenuAboveIt)
{
    NewBar();
    t_Window *a = OpenWindow("Alpha", {100, 100, 200, 150}, WF_TASKBAR | WF_TITLE | WF_CLOSE);
    OpenWindow("Beta", {200, 200, 200, 150}, WF_TASKBAR);
    RunFrame();
    ClickButton(ButtonOf(a), ACT_RMOUSE_DOWN, ACT_RMOUSE_UP);
    EXPECT_EQ(IGetActiveWindow(), a);
    ASSERT_NE(OpenRoot(), nullptr);
    // Compares addresses: the bar opens the title bar's own menu, not a copy of it.
    EXPECT_EQ(OpenRoot(), &FindTitleBar(a)->menu) << "the title bar's context menu";
}

// ---- the start menu -------------------------------------------------------------------------------

TEST_F(TaskBar, TheStartMenuHasTheDesignedEntries)
{
    NewBar();
    std::vector<std::pair<uint32_t, uint16_t>> strip;
    for (t_Node *n = bar->menus->strip.head; n->succ != nullptr; n = n->succ) {
        strip.emplace_back(reinterpret_cast<t_Menu *>(n)->itemcode, reinterpret_cast<t_Menu *>(n)->flags);
    }
    EXPECT_EQ(strip, (std::vector<std::pair<uint32_t, uint16_t>>{{0xF000, 0x20}, {0xF002, 0x20}, {21, 0x20}}));
    EXPECT_EQ(record->startmenu->node.name, std::string(GetFieldInMText(&StartMenuTexts, 0)));
    EXPECT_EQ(record->viewsmenu->node.name, std::string("Window Controls"));
    EXPECT_NE(bar->menus->flags & MHF_HIDDEN, 0) << "the strip is hidden";
    // Lists the item codes of one level only; the items of a sub-menu need a call of their own.
    auto codes = [](t_Menu *menu) {
        std::vector<uint32_t> out;
        for (t_Node *n = menu->items.head; n->succ != nullptr; n = n->succ) {
            out.push_back(reinterpret_cast<t_Menu *>(n)->itemcode);
        }
        return out;
    };
    EXPECT_EQ(codes(record->startmenu), (std::vector<uint32_t>{0, 0xF001}));
    t_Menu *session = FindMenuByItemCode(record->startmenu, 0xF001);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->key, 'S');
    EXPECT_EQ(codes(session), (std::vector<uint32_t>{1, 0, 0, 4, 0, 3}));
    EXPECT_EQ(FindMenuByItemCode(session, 1)->node.name, std::string("New Session..."));
    EXPECT_EQ(FindMenuByItemCode(session, 1)->key, 'N');
    // Two menus are named Window Controls. This one is reached as the start menu's neighbour in
    // the strip, the other through the record's viewsmenu.
    auto *controls = reinterpret_cast<t_Menu *>(record->startmenu->node.succ);
    EXPECT_EQ(controls->node.name, std::string("Window Controls"));
    EXPECT_EQ(codes(controls), (std::vector<uint32_t>{16, 17, 18, 0, 20, 0, 22}));
    EXPECT_EQ(FindMenuByItemCode(controls, 22)->node.name, std::string(GetFieldInMText(&StartMenuTexts, 12)));
    EXPECT_EQ(codes(record->viewsmenu), (std::vector<uint32_t>{23, 0}));
}

TEST_F(TaskBar, EntriesAddedThroughTheRecordGetSubMenuCodesFromC000AndFiveIsKept)
{
    NewBar();
    struct Case {
        uint16_t type;
        uint32_t code, expected;
        const char *why;
    };
    // The rows share the record's counter, which starts at 0xC000. The first sub-menu asks for 77
    // and gets 0xC000; code 5 is kept and does not move the counter, so the third row gets 0xC001
    // although it asks for 0xC000. Two codes were handed out, which leaves the counter at 0xC002.
    const Case cases[] = {
        {MENU_SUBMENU, 77, 0xC000, "a sub-menu gets the next code"},
        {MENU_SUBMENU, 5, 5, "code 5 is kept"},
        {MENU_SUBMENU, 0xC000, 0xC001, "and the next one the one after"},
        {MENU_ITEM, 42, 42, "an item keeps its code"},
    };
    for (const Case &c : cases) {
        T_TASKBAR_ENTRY entry{};
        entry.type = c.type;
        entry.itemcode = c.code;
        entry.icon = NO_ICON;
        entry.key = 'P';
        ASSERT_NE(CreateObject(&record->handler, const_cast<char *>("Programs"), &entry), nullptr) << c.why;
        // Without a parent list the entry goes to the end of the start menu, so the last item is
        // the new one.
        auto *made = reinterpret_cast<t_Menu *>(record->startmenu->items.tailpred);
        EXPECT_EQ(made->itemcode, c.expected) << c.why;
        EXPECT_EQ(made->type, c.type) << c.why;
    }
    EXPECT_EQ(record->nextitem, 0xC002u);
    T_TASKBAR_ENTRY sub{};
    sub.type = MENU_SUBMENU;
    sub.icon = NO_ICON;
    // For a sub-menu the call returns its list of items, which then serves as the parent of the
    // next entry.
    auto *items = static_cast<t_List *>(CreateObject(&record->handler, const_cast<char *>("Tools"), &sub));
    ASSERT_NE(items, nullptr);
    T_TASKBAR_ENTRY inside{};
    inside.type = MENU_ITEM;
    inside.itemcode = 900;
    inside.icon = NO_ICON;
    inside.parent = items;
    CreateObject(&record->handler, const_cast<char *>("Console"), &inside);
    EXPECT_EQ(reinterpret_cast<t_Menu *>(items->head)->itemcode, 900u) << "the parent list given is used";
}

// The point 400, 755 is on the bar and, with no windows open, on no button. The TBDOCK_MENU_OPENED
// bit tells the bar that the next press is to close the menu. Escape closes it without a press on
// the bar, and the bit must not make the bar swallow the following press.
TEST_F(TaskBar, APressOpensTheStartMenuAndASecondOneClosesItWithoutReopening)
{
    NewBar();
    Click(ACT_LMOUSE_DOWN, 400, 755);
    EXPECT_EQ(OpenRoot(), record->startmenu) << "a press on the bar opens the start menu";
    EXPECT_NE(record->docking & TBDOCK_MENU_OPENED, 0);
    Click(ACT_LMOUSE_UP, 400, 755);
    EXPECT_EQ(OpenRoot(), record->startmenu) << "the release leaves it open";
    Click(ACT_LMOUSE_DOWN, 400, 755);
    EXPECT_EQ(OpenRoot(), nullptr) << "the second press closes it";
    EXPECT_EQ(record->docking & TBDOCK_MENU_OPENED, 0);
    Click(ACT_LMOUSE_UP, 400, 755);
    RunFrame();
    EXPECT_EQ(OpenRoot(), nullptr) << "and does not open it again";
    Click(ACT_LMOUSE_DOWN, 400, 755);
    Click(ACT_LMOUSE_UP, 400, 755);
    ASSERT_EQ(OpenRoot(), record->startmenu);
    Key(KEYCODE_ESCAPE);
    EXPECT_EQ(OpenRoot(), nullptr);
    Click(ACT_LMOUSE_DOWN, 400, 755);
    EXPECT_EQ(OpenRoot(), record->startmenu) << "a press after the menu closed by itself opens it";
}

TEST_F(TaskBar, APickInTheStartMenuReachesTheOwner)
{
    NewBar();
    Click(ACT_LMOUSE_DOWN, 400, 755);
    Click(ACT_LMOUSE_UP, 400, 755);
    ASSERT_EQ(OpenRoot(), record->startmenu);
    t_Menu *session = FindMenuByItemCode(record->startmenu, 0xF001);
    MoveTo(int16_t(session->x + 10), int16_t(session->y + 2));
    // The delay is in milliseconds and the clock in nanoseconds; ten more milliseconds make sure
    // it has passed. The cast comes before the multiplication, which would leave 32 bits at a
    // little over two seconds. The sub-menu opens in the frame that follows.
    platform::AdvanceManualClock(int64_t(_IntBase.prefs.POPUP_MENU_DELAY + 10) * 1000000);
    RunFrame();
    ASSERT_NE(session->flags & MENUF_OPEN, 0);
    t_Menu *newsession = FindMenuByItemCode(session, 1);
    ClickOn(newsession);
    // Searches instead of comparing the whole trail, because the owner may also hear of the boxes
    // opening.
    EXPECT_NE(std::find(owner.begin(), owner.end(), Owned{1, ACT_LMOUSE_UP}), owner.end());
}

// ---- the grip, the keys, hiding ---------------------------------------------------------------------

TEST_F(TaskBar, DraggingTheGripKeepsTheViewsBetweenEightPixelsAndHalfTheBar)
{
    NewBar();
    const T_RPOS grip = {int16_t(1024 - 256 - 4), record->viewslot.y, 6, record->viewslot.h};
    struct Case {
        int16_t to;
        uint16_t width;
        const char *why;
    };
    // The press is 2 pixels inside the grip, and each move adds the same 2, so the grip itself
    // lands at c.to. From 764 to 664 the width grows from 256 to 356. At 5 it would be 1015 and is
    // held at 1024 / 2 = 512; at 1020 it would be 0 and is held at 8.
    const Case cases[] = {
        {int16_t(grip.x - 100), 356, "a move left widens by as much"},
        {5, 512, "never wider than half the bar"},
        {1020, 8, "never narrower than 8 pixels"},
    };
    Click(ACT_LMOUSE_DOWN, int16_t(grip.x + 2), int16_t(grip.y + 2));
    EXPECT_EQ(OpenRoot(), nullptr) << "a press on the grip opens nothing";
    EXPECT_NE(bar->track, nullptr);
    for (const Case &c : cases) {
        MoveTo(int16_t(c.to + 2), int16_t(grip.y + 2));
        EXPECT_EQ(record->viewswidth, c.width) << c.why;
        EXPECT_EQ(record->buttonarea.w, 1024 - c.width) << c.why;
    }
    Click(ACT_LMOUSE_UP, 1020, int16_t(grip.y + 2));
    EXPECT_EQ(bar->track, nullptr);
    MoveTo(500, 755);
    EXPECT_EQ(record->viewswidth, 8) << "the release ends the drag";
}

TEST_F(TaskBar, AltF4GoesToTheOwnerAsTheExitItemAndCtrlF10OpensTheStartMenu)
{
    NewBar();
    // Keys go to the active window, so the bar is made active first.
    ISetActiveWindow(bar);
    ASSERT_EQ(IGetActiveWindow(), bar);
    owner.clear();
    Key(KEYCODE_F4, QUAL_ALT);
    // Item 3 is the last entry of the session sub-menu; the shortcut reports it without opening a
    // menu.
    EXPECT_EQ(owner, (std::vector<Owned>{{3, 1}})) << "only the exit pick, the key is not passed on";
    owner.clear();
    Key(0x113, QUAL_CTRL);
    EXPECT_EQ(OpenRoot(), record->startmenu);
    EXPECT_EQ(record->startmenu->x, 4);
    EXPECT_EQ(record->startmenu->y, 751);
    EXPECT_EQ(owner, (std::vector<Owned>{{0xF000, ACT_MENU_OPEN}, {0x113, ACT_KEY}}))
        << "the box's opening and then the key are passed on";
    // Closes the box first, so that the next key reaches the bar and not the open menu.
    Key(KEYCODE_ESCAPE);
    owner.clear();
    Key('x');
    EXPECT_EQ(owner, (std::vector<Owned>{{'x', ACT_KEY}})) << "other keys are passed on";
}

TEST_F(TaskBar, HidingMovesTheBarBelowTheScreenAndGivesItsRoomToMaximisedWindows)
{
    NewBar();
    t_Window *big = OpenWindow("Big", {100, 100, 200, 150}, WF_TASKBAR | WF_BORDER);
    MaxiFFWindow(big, 1);
    RunFrame();
    // The rectangle a maximised window should have: the work area widened by the border on each
    // side, so that the border falls outside it. With a border of 1, a work height of 747 gives a
    // window 749 high that starts one pixel above the area. It is worked out anew on each call,
    // since hiding the bar changes the area.
    auto grown = [big] {
        T_RPOS r;
        GetDesktopWorkArea(CurrentWindowManager()->taskbar, &r.x, &r.y, &r.w, &r.h);
        const int16_t b = int16_t(big->bordersize);
        return R{int16_t(r.x - b), int16_t(r.y - b), int16_t(r.w + 2 * b), int16_t(r.h + 2 * b)};
    };
    const R shown = grown();
    EXPECT_EQ(Rect(big->pos), shown);
    EXPECT_LE(shown.y + shown.h, 747 + 2 * big->bordersize) << "above the bar";
    HideTaskBar();
    EXPECT_EQ(bar->pos.y, 769);
    EXPECT_EQ(grown().h, 768 + 2 * big->bordersize) << "the whole screen";
    EXPECT_EQ(Rect(big->pos), grown());
    // A frame is run while the bar is hidden, because the layout could otherwise put it back at
    // 747.
    RunFrame();
    EXPECT_EQ(bar->pos.y, 769) << "the layout keeps a hidden bar below the screen";
    ShowTaskBar();
    EXPECT_EQ(bar->pos.y, 747);
    EXPECT_EQ(Rect(big->pos), shown);
}

TEST_F(TaskBar, AutoHideRetractsTheBarAwayFromThePointerAndBringsItBackAtTheBottom)
{
    NewBar();
    // Set in the record, because NewTaskBar clears this bit from the docking it is given.
    record->docking |= TBDOCK_AUTOHIDE;
    OpenWindow("Alpha", {100, 100, 200, 150}, WF_TASKBAR);
    MoveTo(500, 300);
    RunFrame();
    EXPECT_NE(record->docking & TBDOCK_RETRACTED, 0);
    EXPECT_EQ(bar->pos.y, 769);
    // Row 767 is the last of the screen. The retracted bar lies at 769, so the pointer is not over
    // it and the row itself has to bring it back.
    MoveTo(500, 767);
    RunFrame();
    EXPECT_EQ(record->docking & TBDOCK_RETRACTED, 0) << "the pointer at the bottom row brings it back";
    EXPECT_EQ(bar->pos.y, 747);
}

}  // namespace
}  // namespace inttest
