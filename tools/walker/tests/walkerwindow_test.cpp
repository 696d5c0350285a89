// Walker windows in the running Treerover: two walkers' view blocks kept through a close and
// a reopen, stored views that do not fit, the layout of the two gadgets, the placement right
// of the divider, the common messages, and the bookmarks window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "application/toolsetup.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "tools/toolshell/toolshell.h"
#include "tools/treerover/tests/treerover_fixture.h"
#include "tools/walker/walkerwindow.h"

namespace {

// Two walkers of 4- and 8-byte views; each counts its restores and saves.
struct FakeWalker {
    const char *name;
    // Stored with the view's bytes; a record is applied only to a view with the same item code.
    uint16_t itemcode;
    uint32_t size;
    t_Window *window;
    T_WALKER_VIEW *view;
    // Counted since the last OpenFakes, which sets both back to 0.
    int restores, saves;
};
// Both the codes and the sizes differ, so a record meant for one fake can't fit the other.
FakeWalker fakes[] = {{"Fake Four", 7, 4, nullptr, nullptr, 0, 0}, {"Fake Eight", 8, 8, nullptr, nullptr, 0, 0}};
bool fakesopen = false;   // whether the set-up opens them (the walkers stay in the Treerover's table)

// The restore and save callbacks receive only the view, so this finds the fake it belongs to. They
// use the result unchecked, which holds as long as f.view is set before the view is registered.
FakeWalker *FakeOf(T_WALKER_VIEW *view)
{
    for (FakeWalker &f : fakes) {
        if (f.view == view) {
            return &f;
        }
    }
    return nullptr;
}

// Adds nothing of its own: each message goes to the common handler with the view looked up from
// the window, so the tests see the shared behaviour.
uint32_t FakeMessage(t_Window *window, uint32_t, uint32_t message, void *data)
{
    return WalkerWindowMessage(window, message, WalkerViewOf(window), data);
}

void OpenFakes()
{
    for (FakeWalker &f : fakes) {
        f.window = nullptr;
        f.view = nullptr;
        f.restores = f.saves = 0;
        // The fields are reset before this check, so pointers to an earlier test's windows are
        // dropped even when no fakes are opened.
        if (!fakesopen) {
            continue;
        }
        // Asks for 16 bytes beyond the common view, as a walker with fields of its own after it
        // would.
        f.window = OpenWalkerWindow(WalkerHost().window, f.name, sizeof(T_WALKER_VIEW) + 16, f.itemcode, FakeMessage);
        // Must be set before AddWalkerView, because the callbacks find their fake by this pointer.
        f.view = WalkerViewOf(f.window);
        AddWalkerView(
            f.view, f.size, [](T_WALKER_VIEW *v) { FakeOf(v)->restores++; },
            [](T_WALKER_VIEW *v) { FakeOf(v)->saves++; });
    }
}

// The Treerover's own walker windows register their views before the fakes, so their
// records come first (stored views apply by position): those records, emptied.
std::vector<T_WALKER_VIEW_RECORD> OwnRecords(const T_TREEROVER_CONFIG &stored)
{
    std::vector<T_WALKER_VIEW_RECORD> own;
    for (const T_WALKER_VIEW_RECORD &r : stored.views) {
        // The first record with Fake Four's item code ends the Treerover's own part; if there is
        // none, all records count as its own.
        if (r.itemcode == fakes[0].itemcode) {
            break;
        }
        // Only the item code is kept. Empty data fits no block, so these records hold their
        // positions without restoring anything.
        own.push_back({r.itemcode, {}});
    }
    return own;
}

// Returns a copy, so the bytes can be compared as a vector without holding on to the view's block.
std::vector<uint8_t> Block(const FakeWalker &f)
{
    const auto *b = static_cast<const uint8_t *>(f.view->viewblock);
    return std::vector<uint8_t>(b, b + f.view->viewsize);
}

class WalkerWindows : public treerovertest::TreeroverTest {
protected:
    void SetUp() override
    {
        TreeroverTest::SetUp();
        static bool added = false;
        // The Treerover's walker table keeps the entry from one test to the next; adding it again
        // would open the fakes twice.
        if (!added) {
            AddTreeroverWalker({OpenFakes, nullptr, nullptr});
            added = true;
        }
        fakesopen = true;
    }
    void TearDown() override
    {
        TreeroverTest::TearDown();
        // Turned off again so that Treerover tests outside this class, run in the same process,
        // open no fake windows.
        fakesopen = false;
    }
    // Writes consecutive bytes from the given one: 10 into an 8-byte block gives 10 to 17, so a
    // shifted or cut block shows up in a comparison.
    static void Fill(FakeWalker &f, uint8_t first)
    {
        for (uint32_t i = 0; i < f.view->viewsize; i++) {
            static_cast<uint8_t *>(f.view->viewblock)[i] = uint8_t(first + i);
        }
    }
};

}  // namespace

TEST_F(WalkerWindows, ViewBlocksRoundTripByteForByteThroughACloseAndAReopen)
{
    t_Window *w = Open();
    ASSERT_NE(w, nullptr);
    for (const FakeWalker &f : fakes) {
        ASSERT_TRUE(IsWindow(f.window)) << f.name;
        EXPECT_EQ(f.window->parent, w);
        EXPECT_EQ(f.window->flags & 0xA00, 0xA00u);
        EXPECT_EQ(f.window->mask, 0x54u);
        EXPECT_EQ(f.view->handler.node.type, f.itemcode);
        EXPECT_EQ(f.view->window, f.window);
        EXPECT_EQ(reinterpret_cast<t_Window *>(f.view->handler.data), f.window);
        EXPECT_EQ(Block(f), std::vector<uint8_t>(f.size, 0)) << "a cleared block";
        EXPECT_EQ(f.restores, 0) << "nothing stored yet";
        EXPECT_NE(FindToolSetupObject(Treerover()->setup, TSK_WINDOW, f.itemcode), nullptr);
    }
    Fill(fakes[0], 1);
    Fill(fakes[1], 10);
    Close();
    // Closing the Treerover asks each view to save exactly once.
    EXPECT_EQ(fakes[0].saves, 1);
    EXPECT_EQ(fakes[1].saves, 1);
    T_TREEROVER_CONFIG stored;
    const std::vector<uint8_t> block = Stored();
    ASSERT_TRUE(ReadTreeroverBlock(block.data(), uint32_t(block.size()), &stored));
    // The fakes were registered last, so their records follow straight after the Treerover's own,
    // at own and own + 1.
    const size_t own = OwnRecords(stored).size();
    ASSERT_EQ(stored.views.size(), own + 2);
    EXPECT_EQ(stored.views[own].itemcode, 7);
    EXPECT_EQ(stored.views[own + 1].itemcode, 8);

    Open();
    EXPECT_EQ(Block(fakes[0]), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Block(fakes[1]), (std::vector<uint8_t>{10, 11, 12, 13, 14, 15, 16, 17}));
    // OpenFakes zeroed the counters at this reopen, so the 1 comes from this restore alone.
    EXPECT_EQ(fakes[0].restores, 1);
    EXPECT_EQ(fakes[1].restores, 1);
}

TEST_F(WalkerWindows, StoredViewsApplyOnlyWhereItemCodeAndSizeFit)
{
    const std::vector<uint8_t> four{1, 2, 3, 4}, eight{8, 7, 6, 5, 4, 3, 2, 1};
    // A record is offered to the view at the same position and applies only when both the item
    // code and the byte count match. In the second case code 8 meets Fake Four and code 7 meets
    // Fake Eight, so both blocks stay cleared and neither restore runs, although the bytes would
    // fit the other way round.
    const struct Case {
        std::vector<T_WALKER_VIEW_RECORD> records;
        std::vector<uint8_t> four, eight;
        int restores[2];
        const char *why;
    } cases[] = {
        {{{7, four}}, four, std::vector<uint8_t>(8, 0), {1, 0}, "fewer records: the later view cleared, not restored"},
        {{{8, eight}, {7, four}}, std::vector<uint8_t>(4, 0), std::vector<uint8_t>(8, 0), {0, 0},
         "records of the other walker's item code are skipped"},
        {{{7, {1, 2, 3}}, {8, eight}}, std::vector<uint8_t>(4, 0), eight, {0, 1}, "3 bytes for a 4-byte block: skipped"},
        {{{7, {}}, {8, eight}}, std::vector<uint8_t>(4, 0), eight, {0, 1}, "an empty record: skipped"},
        {{{7, four}, {8, eight}, {9, {1}}, {7, four}}, four, eight, {1, 1}, "surplus records are ignored"},
    };
    // One open and close with nothing prepared yields a stored block from which the Treerover's
    // own records can be learned.
    Open();
    Close();
    T_TREEROVER_CONFIG first;
    const std::vector<uint8_t> block = Stored();
    ASSERT_TRUE(ReadTreeroverBlock(block.data(), uint32_t(block.size()), &first));
    const std::vector<T_WALKER_VIEW_RECORD> own = OwnRecords(first);
    for (const Case &c : cases) {
        T_TREEROVER_CONFIG config;
        config.views = own;
        // The own records go in front so that a case's first record lands on Fake Four and its
        // second on Fake Eight.
        config.views.insert(config.views.end(), c.records.begin(), c.records.end());
        Store(MakeTreeroverBlock(config));
        Open();
        EXPECT_EQ(Block(fakes[0]), c.four) << c.why;
        EXPECT_EQ(Block(fakes[1]), c.eight) << c.why;
        EXPECT_EQ(fakes[0].restores, c.restores[0]) << c.why;
        EXPECT_EQ(fakes[1].restores, c.restores[1]) << c.why;
        // The close stores the current views again; the next case overwrites that with its own
        // block before opening.
        Close();
    }
}

TEST_F(WalkerWindows, AViewWhoseWindowClosedStoresNoBytesAndTheOtherStillRoundTrips)
{
    Open();
    Fill(fakes[1], 20);
    // Only this window goes; its view stays registered and still gets a record at the close.
    SendWindowMessage(fakes[0].window, 0, ACT_TERMINATE, nullptr);
    EXPECT_FALSE(IsOpenWindow(fakes[0].window));
    Close();
    T_TREEROVER_CONFIG stored;
    const std::vector<uint8_t> block = Stored();
    ASSERT_TRUE(ReadTreeroverBlock(block.data(), uint32_t(block.size()), &stored));
    const size_t own = OwnRecords(stored).size();
    ASSERT_EQ(stored.views.size(), own + 2) << "positions kept";
    // The record is kept, though empty. Were it left out, Fake Eight's record would move up to
    // Fake Four's position and be skipped there.
    EXPECT_TRUE(stored.views[own].data.empty());
    Open();
    // An empty record doesn't fit a 4-byte block, so the view starts cleared.
    EXPECT_EQ(Block(fakes[0]), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(Block(fakes[1]), (std::vector<uint8_t>{20, 21, 22, 23, 24, 25, 26, 27}));
}

namespace {

// The new gadget is found again by its item code, so the code must be unique in the window; a
// failed creation comes back as null. The window needs its gadget handler first, because
// w->gadgets is read unchecked.
t_gadget *AddUserGadget(t_Window *w, const char *name, uint32_t item, int16_t x, int16_t y, uint16_t width,
                        uint16_t height)
{
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_USER;
    init.item_code = item;
    init.x = x;
    init.y = y;
    init.base_width = width;
    init.base_height = height;
    CreateObject(&w->gadgets->handler, const_cast<char *>(name), &init);
    return FindGadgetByItemCode(w, item);
}

}  // namespace

TEST_F(WalkerWindows, TheLayoutSpreadsTheTwoGadgetsAndHidesTheFirstWhenMaximised)
{
    Open();
    T_WALKER_VIEW *v = fakes[0].view;
    t_Window *w = v->window;
    ASSERT_NE(NewGadgetHandler(w), nullptr);
    // An outer width of 200 gives the table its first width: 200 less the border.
    SetWindowRect(w, 0, 0, 200, 150, true, true);
    t_gadget *first = AddUserGadget(w, "first", 1, 0, 0, 10, 40);
    t_gadget *second = AddUserGadget(w, "second", 2, 0, 0, 10, 10);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The normal case's 41 is the first gadget's y of 0 plus its height of 40 plus 1. In the other
    // two cases the second gadget starts at 0.
    const struct {
        bool maximised, withfirst;
        uint16_t firstw;
        bool firsthidden;
        int16_t secondy;
        uint16_t secondw, secondh;
        const char *why;
    } cases[] = {
        {false, true, uint16_t(200 - w->bordersize), false, 41, 0, 0, "normal: the second below the first"},
        {true, true, uint16_t(200 - w->bordersize), true, 0, 0, 0, "maximised: the first hidden, the second from the top"},
        {false, false, 0, false, 0, 0, 0, "no first gadget: the second takes the whole user area"},
    };
    for (const auto &c : cases) {
        // The state bit is set by hand, so the window keeps its size and only the layout's reading
        // of the bit is tested.
        w->state = c.maximised ? w->state | WS_MAXIMISED : w->state & ~WS_MAXIMISED;
        v->first = c.withfirst ? first : nullptr;
        v->second = second;
        // Sent through the window, so it passes FakeMessage and the common handler before reaching
        // the layout; 1 means handled.
        EXPECT_EQ(SendWindowMessage(w, 0, ACT_WINDOW_RESIZE, nullptr), 1u) << c.why;
        if (c.withfirst) {
            EXPECT_EQ(first->width, c.firstw) << c.why;
            // Checked in both directions: the flag must be set when maximised and clear when not.
            EXPECT_EQ((first->flags & GADGET_FLAGS_NO_DISPLAY) != 0, c.firsthidden) << c.why;
            EXPECT_EQ(second->width, first->width) << c.why;
        } else {
            EXPECT_EQ(second->width, w->user.w) << c.why;
        }
        EXPECT_EQ(second->y, c.secondy) << c.why;
        // The second gadget takes the height left below its own top, so it ends at the bottom of
        // the user area in all three cases.
        EXPECT_EQ(second->height, uint16_t(w->user.h - c.secondy)) << c.why;
    }
    w->state &= ~WS_MAXIMISED;
    // A width counted from x 500 in a window 200 wide would be negative, which in an unsigned
    // 16-bit field turns into a huge one.
    first->x = first->basex = 500;   // past the window's right edge
    v->first = first;
    LayoutWalkerWindow(v);
    EXPECT_EQ(first->width, 1) << "at least 1 wide";
}

TEST_F(WalkerWindows, PlacementGoesRightOfTheDividerUnlessDetachedHiddenOrMaximised)
{
    t_Window *rover = Open();
    t_Window *w = fakes[1].window;
    const struct {
        uint32_t flags;
        uint32_t state;
        bool moves;
        const char *why;
    } cases[] = {
        {0, 0, true, "normal"},
        {WF_DEPENDANT, 0, false, "detached"},
        {WF_TITLE, 0, false, "hidden"},
        {0, WS_MAXIMISED, false, "maximised"},
    };
    for (const auto &c : cases) {
        // Each case starts from the same 20 by 20 rectangle, so a width still at 20 afterwards
        // means the window was not placed.
        SetWindowRect(w, 3, 3, 20, 20, true, true);
        // Kept so that a case's bits can be taken off again and do not reach the next one.
        const uint32_t flags = w->flags, state = w->state;
        w->flags |= c.flags;
        w->state |= c.state;
        PlaceWalkerWindow(w, 100);
        if (c.moves) {
            // With the divider at 100 the window starts at 107, 7 further right, and takes the
            // rest of the Treerover's user area.
            EXPECT_EQ(w->relative.x, 107) << c.why;
            EXPECT_EQ(w->relative.y, 0) << c.why;
            EXPECT_EQ(w->pos.w, rover->user.w - 107) << c.why;
            EXPECT_EQ(w->pos.h, rover->user.h) << c.why;
        } else {
            EXPECT_EQ(w->pos.w, 20) << c.why;
        }
        w->flags = flags;
        w->state = state;
    }
    // Here the placement is reached through the Treerover's own resize message, with its real
    // divider position instead of a given one.
    SendWindowMessage(rover, 0, ACT_WINDOW_RESIZE, nullptr);
    EXPECT_EQ(w->relative.x, Treerover()->divider->x + 7) << "the Treerover places its walker windows";
}

TEST_F(WalkerWindows, TheCommonMessagesCloseRunTheTreeroversKeysAndLayOut)
{
    Open();
    t_Window *w = fakes[0].window;
    T_WALKER_VIEW *v = fakes[0].view;
    EXPECT_EQ(WalkerWindowMessage(w, ACT_GAIN_CONTEXT, v, nullptr), 0u) << "0x8001 is not its own";
    EXPECT_EQ(WalkerWindowMessage(w, ACT_WINDOW_RESIZE, v, nullptr), 1u);
    T_KEY_MSG f1{ToolKeyF(1), 0};
    // The walker window has the key run by the Treerover and reports 1; the key without a binding
    // below gives 0.
    EXPECT_EQ(WalkerWindowMessage(w, ACT_KEY, v, &f1), 1u);
    EXPECT_EQ(TreeroverLastCommand(), uint32_t(TR_REBUILD)) << "the Treerover's F1";
    T_KEY_MSG unbound{'Q', 0};
    EXPECT_EQ(WalkerWindowMessage(w, ACT_KEY, v, &unbound), 0u);
    // Comes last because it removes the window: afterwards w may only be asked about with
    // IsOpenWindow.
    EXPECT_EQ(WalkerWindowMessage(w, ACT_TERMINATE, v, nullptr), 1u);
    EXPECT_FALSE(IsOpenWindow(w)) << "removed";
}

// ---- the bookmarks window -------------------------------------------------------------------------

namespace {

class BookmarksWindow : public treerovertest::TreeroverTest {
protected:
    // Searched by name at each call, so it follows the window through opening and closing instead
    // of keeping a pointer.
    static t_Window *Bookmarks() { return FindWindowInTree(&TreeroverWindow()->children, "Bookmarks"); }
    // Reads the names from the list box with item code 1. A missing list box gives no lines, and
    // the loop stops at the list's end link, whose succ is null.
    static std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        T_LIST_BOX *lb = GetListBox(FindGadgetByItemCode(Bookmarks(), 1));
        for (t_Node *n = lb != nullptr ? lb->contents.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
            lines.emplace_back(n->name);
        }
        return lines;
    }
};

}  // namespace

TEST_F(BookmarksWindow, ListsBookmarksOneToEightWithTheirPaths)
{
    Open();
    T_TREEROVER *r = Treerover();
    const T_SEARCH_PATH path{{0, "Anchor"}, {0, "Anchor"}, {0, "Semaphore"}};
    for (uint32_t n : {1u, 4u, 8u, 9u}) {   // bookmarks 2, 5, 9 and 10
        r->bookmarks[n] = SearchIndexFromPath(path);
    }
    Command(TR_BOOKMARKS_WINDOW);
    t_Window *b = Bookmarks();
    ASSERT_TRUE(IsWindow(b));
    EXPECT_EQ(b->parent, TreeroverWindow());
    EXPECT_EQ(b->flags & 0x8274, 0x8274u);
    EXPECT_EQ(b->mask, 0x14u);
    t_gadget *list = FindGadgetByItemCode(b, 1);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->node.name, "bop");
    EXPECT_EQ(list->type, GADGET_TYPE_LIST_BOX);
    EXPECT_EQ(list->action, 0x40u);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"2 - Anchor:Anchor:Semaphore", "5 - Anchor:Anchor:Semaphore"}))
        << "empty bookmarks give no line, 9 and 10 none";
    T_LIST_BOX *lb = GetListBox(list);
    // The second line reads "5 - ", and its index in the bookmarks array is 4, which is the number
    // the entry carries.
    EXPECT_EQ(GetListBoxEntry(lb, 1)->node.pri, 4) << "the user value: the number less one";

    Command(TR_BOOKMARKS_WINDOW);
    EXPECT_EQ(Bookmarks(), b) << "a second open activates the same window";
    EXPECT_EQ(IGetActiveWindow(), b);
    T_KEY_MSG escape{TOOL_KEY_ESCAPE, 0};
    EXPECT_EQ(SendWindowMessage(b, 0, ACT_KEY, &escape), 1u);
    EXPECT_FALSE(IsOpenWindow(b)) << "Escape closes";
}

TEST_F(BookmarksWindow, ADeepPathIsCutAtTheSharedBufferAndEnded)
{
    Open();
    T_SEARCH_PATH deep;
    // 200 names of 60 characters with 199 separators make 12199, or 12203 with "1 - " in front,
    // which has to be more than the shared buffer holds.
    for (int i = 0; i < 200; i++) {
        deep.push_back({0, std::string(60, char('a' + i % 26))});
    }
    Treerover()->bookmarks[0] = SearchIndexFromPath(deep);
    Command(TR_BOOKMARKS_WINDOW);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), size_t(_ExecBase.tempbuffersize - 1)) << "cut at the buffer, NUL-ended";
    // The start of the line survives, so the cut falls at the end of the path.
    EXPECT_EQ(lines[0].substr(0, 8), "1 - aaaa");
}

TEST_F(BookmarksWindow, AListPickRecallsTheBookmarkHighlightedAndNeverStores)
{
    Open();
    Command(TR_SHOW_ANCHOR);
    Pass();
    T_TREE_ENTRY *target = Child(Child(TreeroverRoot(), "Anchor"), "Semaphore");
    ASSERT_NE(target, nullptr);
    Select(target);
    SetKeyQualifier(QUAL_CTRL);
    // Ctrl with F3 stores the current entry as the third bookmark, index 2. The qualifier is set
    // both in the message and as the global key state.
    T_KEY_MSG f3{ToolKeyF(3), QUAL_CTRL};
    SendWindowMessage(TreeroverWindow(), 0, ACT_KEY, &f3);
    ASSERT_NE(Treerover()->bookmarks[2], nullptr);
    Command(TR_BOOKMARKS_WINDOW);
    ASSERT_EQ(Lines().size(), 1u) << "storing refilled nothing before the window was open";
    // The selection moves to the root and the target's highlight is taken off, so the later checks
    // can pass only if the pick brings both back.
    Select(TreeroverRoot());
    target->flags &= ~TREE_ENTRY_SELECTED;
    // The address is kept: the comparison at the end shows that the pick left the same stored path
    // in place.
    const t_List *stored = Treerover()->bookmarks[2];
    // Ctrl still held: a list pick recalls all the same.
    T_LIST_BOX *lb = GetListBox(FindGadgetByItemCode(Bookmarks(), 1));
    // Stands in for a click on the first line: the line is made current, then the window gets the
    // mouse message with the gadget's item code.
    lb->current = 0;
    SendWindowMessage(Bookmarks(), 1, ACT_LMOUSE_DOWN, FindGadgetByItemCode(Bookmarks(), 1));
    // Released before the checks, so the held key does not carry over into another test even when
    // one of them fails.
    SetKeyQualifier(0);
    EXPECT_EQ(TreeroverCurrentEntry(), target);
    EXPECT_NE(target->flags & TREE_ENTRY_SELECTED, 0) << "highlighted";
    EXPECT_EQ(Treerover()->bookmarks[2], stored) << "not stored again";
}
