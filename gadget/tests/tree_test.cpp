// The tree gadget: the keys over open and closed branches, the search index by names,
// the boxes the display draws, double clicks, the wheel, a hierarchy deeper than a path
// holds, and the picture on llvmpipe.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include "gadget/tree.h"
#include "gadget/types.h"
#include "intuition/tests/windows_fixture.h"
#include "simple_fixture.h"
#include "string_fixture.h"

namespace {

using gadgettest::Message;
using gadgettest::TypesTest;
using inttest::Recorded;

// The tree is created with this item code, so each expected message pairs it with an action.
constexpr uint32_t kCode = 0x9300;
// The box test picks out the sign strokes by this exact colour; other line strokes are left out of
// its count.
constexpr uint32_t kBoxColour = 0xFE000000u;

// Fixture with one tree, 200 pixels wide, made the window's current gadget. Tests add entries
// straight to the tree's lists, then drive it through keys, mouse messages or a recorded frame,
// and check the record's fields and the messages that came out.
class TreeTest : public TypesTest {
protected:
    void SetUp() override
    {
        // The base may skip or fail fatally. The early return then keeps MakeTree from working on
        // a window that may not exist.
        TypesTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        SetFontMode(0);   // texts queued, so that the recorder sees them
        MakeTree(100);
    }
    void TearDown() override
    {
        // Undone before the base goes down. Googletest runs TearDown after a failed or skipped
        // SetUp too, so this line is reached without a tree and must not use one.
        SetFontMode(1);
        TypesTest::TearDown();
    }
    // With action 0 the tree gets its type's default mask. The assertion leaves just this helper,
    // not the calling test.
    void MakeTree(uint16_t height, uint32_t action = 0)
    {
        T_GADGETOBJECTINIT init{};
        init.item_code = kCode;
        init.action = action;
        // Creating a tree answers with its record, not with the gadget, hence the cast here and
        // the separate fetch of the gadget through Last().
        tree = reinterpret_cast<t_Tree *>(Make(GADGET_TYPE_TREE, "Tree", 10, 10, 200, height, init));
        ASSERT_NE(tree, nullptr);
        gadget = Last();
        SetCurrentGadget(window, gadget);
    }
    // Alpha (One, Two (Deep), Three), Beta, Gamma (Last); all closed.
    void Fill()
    {
        alpha = Branch(&tree->contents, "Alpha");
        Branch(&alpha->children, "One");
        two = Branch(&alpha->children, "Two");
        Branch(&two->children, "Deep");
        Branch(&alpha->children, "Three");
        Branch(&tree->contents, "Beta");
        gamma = Branch(&tree->contents, "Gamma");
        Branch(&gamma->children, "Last");
    }
    // An entry without an icon, added under the given list. The returned entry's children list is
    // the parent for the next level.
    static T_TREE_ENTRY *Branch(t_List *parent, const char *name) { return NewBranch(parent, nullptr, name, 0); }
    // A key to the tree itself: its own result, before the handler's focus moves.
    uint32_t TreeKey(uint16_t code)
    {
        T_MOUSE_MSG m = {0, 0, QUAL_KEYBOARD, code};
        return gadget->control(window, gadget, &m);
    }
    std::vector<Recorded> Drawn()
    {
        return RunFrameDrawing([&] {
            // The font is chosen inside the frame, just before the draw: the gadget's own, or the
            // preferences' gadget font when it has none.
            _FontBase.active = gadget->font != nullptr ? gadget->font : _IntBase.prefs.GADGET_FONT;
            Draw(gadget);
        });
    }
    std::string CurrentName() const
    {
        // The current position is a line number, so it is turned into an entry first. A missing
        // entry or name gives "(none)", because a std::string must not be built from a null
        // pointer.
        const T_TREE_ENTRY *e = GetTreeLineEntry(tree, tree->current);
        return e != nullptr && e->node.name != nullptr ? e->node.name : "(none)";
    }
    int32_t Selected() const
    {
        int32_t n = 0;
        // Walks lines, not entries: a mark on an entry inside a closed branch is not counted.
        for (int32_t line = 0; line < CountVisibleTreeEntries(&tree->contents); line++) {
            n += (GetTreeLineEntry(tree, line)->flags & TREE_ENTRY_SELECTED) != 0 ? 1 : 0;
        }
        return n;
    }
    // A mouse message on line n, from the user area's corner.
    uint8_t OnLine(uint16_t type, int32_t n)
    {
        // Aims at the middle of the row, 10 pixels inside the left edge. With 16-pixel lines, row
        // 1 of the tree at y 10 gives 10 + 16 + 8 = 34. The row is counted from the top of the
        // gadget, so after scrolling it is no longer the entry's line number.
        return Mouse(type, 20, int16_t(gadget->y + n * TreeLineHeight() + TreeLineHeight() / 2));
    }

    // Set together by MakeTree. A test that empties the window has to call it again before using
    // either pointer.
    t_Tree *tree = nullptr;
    t_gadget *gadget = nullptr;
    // Null until Fill() runs. They point into the tree's own lists, so emptying the list that
    // holds an entry leaves its pointer dangling.
    T_TREE_ENTRY *alpha = nullptr, *two = nullptr, *gamma = nullptr;
};

TEST_F(TreeTest, TheKeysOpenCloseAndWalkTheBranches)
{
    Fill();
    struct Case { uint16_t key; uint32_t result; const char *current; bool alphaopen; const char *why; };
    const Case cases[] = {
        {KEYCODE_RIGHT, 1, "Alpha", true, "Right opens a closed branch without moving"},
        {KEYCODE_RIGHT, 1, "One", true, "Right on an open branch moves to its first child"},
        {KEYCODE_DOWN, 1, "Two", true, "Down"},
        {KEYCODE_LEFT, 1, "Alpha", true, "Left on a child goes back to its branch"},
        {KEYCODE_LEFT, 1, "Alpha", false, "Left on the open branch closes it"},
        {KEYCODE_LEFT, 1, "Alpha", false, "Left at the root stays on line 0"},
        {KEYCODE_UP, 0, "Alpha", false, "Up at line 0 is not taken"},
        {KEYCODE_END, 1, "Gamma", false, "End: the last line"},
        {KEYCODE_PAGEDOWN, 1, "Gamma", false, "Page Down stops at the last line"},
        {KEYCODE_UP, 1, "Beta", false, "Up"},
        {KEYCODE_HOME, 1, "Alpha", false, "Home"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TreeKey(c.key), c.result) << c.why;
        EXPECT_EQ(CurrentName(), c.current) << c.why;
        EXPECT_EQ((alpha->flags & TREE_ENTRY_OPEN) != 0, c.alphaopen) << c.why;
        EXPECT_EQ(Selected(), 1) << c.why << ": only the current line is selected";
    }
    // The Home row left Alpha as the one selected line, so the toggle takes the count from 1 to 0.
    EXPECT_EQ(Key(' '), 1u);
    EXPECT_EQ(Selected(), 0) << "Space toggles the current line's mark";
    EXPECT_TRUE(messages.empty()) << "moves report nothing";
    EXPECT_EQ(Key(KEYCODE_ENTER), 1u);
    // Enter is reported as a double click, and it is the first message of the whole sequence.
    EXPECT_EQ(messages, (std::vector<Message>{{kCode, ACT_LMOUSE_DBL}}));
    EXPECT_NE(tree->flags & TREE_MEASURE, 0) << "Enter has the lines measured again";
}

TEST_F(TreeTest, OpeningABranchClosesTheBranchesOfItsChildren)
{
    Fill();
    EXPECT_EQ(OpenTreeBranch(alpha), 1u);
    EXPECT_EQ(OpenTreeBranch(two), 1u);
    // Three root lines, three children of Alpha and Deep under Two make 7.
    EXPECT_EQ(CountVisibleTreeEntries(&tree->contents), 7);
    // Alpha is already open, yet opening it again succeeds and closes Two, which hides Deep and
    // leaves 6 lines.
    EXPECT_EQ(OpenTreeBranch(alpha), 1u);
    EXPECT_EQ(two->flags & TREE_ENTRY_OPEN, 0) << "the child's branch closed";
    EXPECT_EQ(CountVisibleTreeEntries(&tree->contents), 6);
    EXPECT_EQ(OpenTreeBranch(GetTreeLineEntry(tree, 1)), 0u) << "a leaf does not open";
    EXPECT_EQ(GetTreeLineEntry(tree, 1)->flags & TREE_ENTRY_OPEN, 0);
}

// The index is made from one tree and used on a second one built alike, after the first one's
// entries are gone. It therefore has to work from names and duplicate counts, not from entry
// pointers.
TEST_F(TreeTest, ASearchIndexFindsTheSameSiblingAgainAfterTheTreeIsRebuilt)
{
    struct Case { const char *first, *second; uint32_t duplicate; const char *why; };
    const Case cases[] = {
        {"Same", "Same", 1, "the second of two equal names"},
        {"Same", "SAME", 1, "names differing only in case are found as equal, so they count as equal"},
        {"Same", "Other", 0, "a name of its own"},
    };
    for (const Case &c : cases) {
        // Builds Top with two children and returns the second, the one the index must find again.
        const auto build = [&](t_List *root) {
            T_TREE_ENTRY *top = Branch(root, "Top");
            Branch(&top->children, c.first);
            return Branch(&top->children, c.second);
        };
        EmptyList(&tree->contents, sizeof(T_TREE_ENTRY));
        T_TREE_ENTRY *target = build(&tree->contents);
        t_List *index = MakeTreeSearchIndex(tree, target);
        ASSERT_NE(index, nullptr);
        // One node per level of the path: Top, then the target.
        ASSERT_EQ(CountListEntries(index), 2u) << c.why;
        EXPECT_STREQ(index->head->name, "Top") << "the root level first";
        // The last node stands for the target. Its duplicate number tells how many equal names
        // precede it among its siblings; without it the search for the second "Same" would stop at
        // the first.
        EXPECT_EQ(reinterpret_cast<T_TREE_SEARCH_NODE *>(index->tailpred)->duplicate, c.duplicate) << c.why;
        EmptyList(&tree->contents, sizeof(T_TREE_ENTRY));
        target = build(&tree->contents);
        uint32_t found = 0;
        EXPECT_EQ(SetTreeFromSearchIndex(tree, index, &found), target) << c.why;
        EXPECT_EQ(found, 1u) << c.why;
        EXPECT_NE(reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head)->flags & TREE_ENTRY_OPEN, 0) << c.why << ": the path opens";
        EXPECT_NE(target->flags & TREE_ENTRY_SELECTED, 0) << c.why;
        EXPECT_EQ(tree->current, 2) << c.why << ": the second child's line";
        // The index is separate from the tree and has to be removed on its own, once per case.
        RemoveTreeSearchIndex(index);
    }
}

TEST_F(TreeTest, AnIndexThatNoLongerMatchesOpensWhatItCan)
{
    Fill();
    // The three indexes cover a path of three levels (Alpha, Two, Deep), one of two (Gamma, Last)
    // and none at all, which a null target gives.
    t_List *deep = MakeTreeSearchIndex(tree, FindTreeBranch(two, "Deep"));
    t_List *last = MakeTreeSearchIndex(tree, FindTreeBranch(gamma, "Last"));
    t_List *empty = MakeTreeSearchIndex(tree, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(CountListEntries(deep), 3u);
    // From here on the fixture's "two" points to a removed entry, so the new Two is looked up by
    // name. It has no child Deep, and Gamma has no children left.
    EmptyList(&alpha->children, sizeof(T_TREE_ENTRY));
    EmptyList(&gamma->children, sizeof(T_TREE_ENTRY));
    Branch(&alpha->children, "Two");
    // Starts at neither 0 nor 1, so the results below can't be a leftover of the initial value.
    uint32_t found = 9;
    // The found value is about reaching the last level, not about the last name: Gamma is reached,
    // Last is missing, and the answer is Gamma with 1.
    EXPECT_EQ(SetTreeFromSearchIndex(tree, last, &found), gamma);
    EXPECT_EQ(found, 1u) << "only the last name is missing: the path is still there";
    EXPECT_EQ(tree->current, 2) << "the deepest entry reached is the current line";
    EXPECT_EQ(SetTreeFromSearchIndex(tree, deep, &found), FindTreeBranch(alpha, "Two"));
    EXPECT_EQ(found, 1u);
    // The string and the node's name pointer are separate fields; both are cleared to make an
    // entry without a name. The walk then fails at the first of three levels, which gives null and
    // 0.
    FreeString(&alpha->name);
    alpha->node.name = nullptr;
    EXPECT_EQ(SetTreeFromSearchIndex(tree, deep, &found), nullptr);
    EXPECT_EQ(found, 0u) << "the walk stopped before the last level";
    EXPECT_EQ(SetTreeFromSearchIndex(tree, empty, &found), nullptr);
    EXPECT_EQ(found, 0u) << "an empty index finds nothing";
    for (t_List *index : {deep, last, empty}) {
        RemoveTreeSearchIndex(index);
    }
}

// The visible lines are Open, Child, Closed and Leaf, numbered 0 to 3. A minus is one line stroke
// and a plus two, so counting strokes per line tells the signs apart.
TEST_F(TreeTest, OpenBranchesShowMinusBoxesClosedOnesPlusBoxesLeavesNone)
{
    T_TREE_ENTRY *open = Branch(&tree->contents, "Open");
    Branch(&open->children, "Child");
    OpenTreeBranch(open);
    T_TREE_ENTRY *closed = Branch(&tree->contents, "Closed");
    Branch(&closed->children, "Hidden");
    Branch(&tree->contents, "Leaf");
    const int16_t line = TreeLineHeight();
    const auto queued = Drawn();
    std::map<int32_t, int> signs;   // line -> sign strokes
    for (const Recorded &r : queued) {
        if (r.kind == Recorded::Line && r.colour == kBoxColour) {
            // Turns a stroke's height back into its line number, past the 2-pixel top margin. With
            // 16-pixel lines a stroke 41 pixels down gives (41 - 2) / 16 = 2, the line of Closed.
            signs[(r.y - gadget->screen.y - 2) / line]++;
            EXPECT_GE(r.x, gadget->screen.x + 3) << "inside the root level's box";
            EXPECT_LE(r.x + r.w, gadget->screen.x + 3 + 8);
        }
    }
    EXPECT_EQ(signs, (std::map<int32_t, int>{{0, 1}, {2, 2}})) << "minus on Open, plus on Closed, none on Child and Leaf";
    int texts = 0;
    for (const Recorded &r : queued) {
        // Root names start 2 - 16 + 42 = 28 pixels from the left edge. Child is one level deeper
        // and starts elsewhere, so 3 of the 4 visible names match.
        texts += r.kind == Recorded::Text && r.x == gadget->screen.x + 2 - 16 + 42 ? 1 : 0;
    }
    EXPECT_EQ(texts, 3) << "the root names at their level";

}

TEST_F(TreeTest, AWideNameShowsTheHorizontalBarWhosePositionShiftsTheLines)
{
    Branch(&tree->contents, "A name far wider than the two hundred pixels of the tree");
    // This frame measures the name and decides on the bars; the flags and the bar's maximum are
    // read after it.
    Drawn();
    ASSERT_NE(tree->flags & TREE_HORIZONTAL_SHOWN, 0);
    EXPECT_EQ(tree->flags & TREE_VERTICAL_SHOWN, 0) << "one line fits the lines left beside the bar";
    auto &bar = *static_cast<T_SCROLLBAR *>(tree->horizontal.typedata);
    EXPECT_EQ(bar.maximum, tree->widest + _IntBase.prefs.SCROLLBAR_WIDTH);
    // Set directly in the bar's record, without a mouse message: the next draw has to pick the
    // position up by itself.
    bar.position = 20;
    // The root name's usual 28 pixels less the 20 scrolled: 8 pixels from the left edge.
    const int16_t text = int16_t(gadget->screen.x + 2 - 16 + 42 - 20);
    const auto queued = Drawn();
    const auto name = std::find_if(queued.begin(), queued.end(), [](const Recorded &r) { return r.kind == Recorded::Text; });
    // Fatal, because the iterator is dereferenced below.
    ASSERT_NE(name, queued.end());
    EXPECT_EQ(name->x, text) << "the lines move left by the bar's position";
    EXPECT_EQ(name->clip[3], gadget->screen.y + 100 - 2 - _IntBase.prefs.SCROLLBAR_WIDTH) << "and stop above the bar";
}

TEST_F(TreeTest, ADoubleClickReportsALeafAndOnlyTogglesABranch)
{
    Fill();
    EXPECT_EQ(OnLine(ACT_LMOUSE_DOWN, 0), 1u);
    EXPECT_EQ(OnLine(ACT_LMOUSE_DBL, 0), 1u);
    EXPECT_NE(alpha->flags & TREE_ENTRY_OPEN, 0) << "the branch opened";
    EXPECT_TRUE(messages.empty()) << "and nothing was reported";
    OnLine(ACT_LMOUSE_DBL, 0);
    EXPECT_EQ(alpha->flags & TREE_ENTRY_OPEN, 0) << "and closes again";
    OnLine(ACT_LMOUSE_DOWN, 1);
    OnLine(ACT_LMOUSE_UP, 1);
    EXPECT_EQ(CurrentName(), "Beta");
    EXPECT_EQ(OnLine(ACT_LMOUSE_DBL, 1), 1u);
    // Exactly two messages: the press on Alpha, both double clicks on it and the press on Beta add
    // none.
    EXPECT_EQ(messages, (std::vector<Message>{{kCode, ACT_LMOUSE_UP}, {kCode, ACT_LMOUSE_DBL}}))
        << "the release and the leaf's double click, with the default mask";
    EXPECT_EQ(Selected(), 1);
}

TEST_F(TreeTest, TheWheelStopsAtTheLastPageAndReportsNothing)
{
    for (int i = 0; i < 20; i++) {
        Branch(&tree->contents, "Line");
    }
    Draw(gadget);
    const int32_t visible = 100 / TreeLineHeight();
    ASSERT_EQ(tree->visible, visible);
    EXPECT_NE(tree->flags & TREE_VERTICAL_SHOWN, 0) << "more lines than fit";
    // More turns than there are lines, so the end is passed in both directions. A turn at the end
    // is still taken and answers 1.
    for (int i = 0; i < 30; i++) {
        EXPECT_EQ(OnLine(ACT_WHEEL_BACKWARD, 0), 1u);
    }
    EXPECT_EQ(tree->top, 20 - visible);
    EXPECT_EQ(static_cast<T_SCROLLBAR *>(tree->vertical.typedata)->position, tree->top) << "the bar follows";
    for (int i = 0; i < 30; i++) {
        OnLine(ACT_WHEEL_FORWARD, 0);
    }
    EXPECT_EQ(tree->top, 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(TreeTest, AnEmptyTreeTakesThePointerAndReportsEnter)
{
    // Removes the fixture's tree; both pointers are stale until MakeTree sets them again.
    EmptyAll();
    MakeTree(100, ACTION_NONE);
    EXPECT_EQ(OnLine(ACT_LMOUSE_DOWN, 0), 1u);
    EXPECT_EQ(Key(KEYCODE_DOWN), 1u);
    EXPECT_EQ(TreeKey(KEYCODE_UP), 0u);
    EXPECT_EQ(tree->current, 0);
    EXPECT_EQ(Key(KEYCODE_ENTER), 1u);
    EXPECT_EQ(messages, (std::vector<Message>{{kCode, ACT_LMOUSE_DBL}})) << "Enter passes no action mask";
    // No assertion follows: the test is that drawing without entries gets through.
    Draw(gadget);
}

// Builds a chain of 40 levels, L0 to L39, while a path holds 32. Lines, keys and offsets have to
// end at L31, but the search index has no such limit.
TEST_F(TreeTest, ALevelPastTheLastSlotIsNeitherShownNorWrittenPast)
{
    T_TREE_ENTRY *e = Branch(&tree->contents, "L0");
    for (int i = 1; i < 40; i++) {
        // The flag is set by hand because the entry has no child yet, and OpenTreeBranch refuses a
        // leaf.
        e->flags |= TREE_ENTRY_OPEN;
        e = Branch(&e->children, ("L" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(CountVisibleTreeEntries(&tree->contents), TREE_BRANCH_LEVELS) << "32 levels of lines";
    T_BRANCHINFO path{};
    // Asks for a line far past the end, so the walk goes as deep as it can; the depth must remain
    // a valid slot, 31 at most.
    GetBranchEntry(reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head), 100, &path);
    EXPECT_LE(path.depth, TREE_BRANCH_LEVELS - 1);
    EXPECT_EQ(Key(KEYCODE_END), 1u);
    EXPECT_EQ(CurrentName(), "L31");
    Key(KEYCODE_DOWN);
    Key(KEYCODE_RIGHT);
    EXPECT_EQ(CurrentName(), "L31") << "nothing below the last level to move to";
    uint32_t found = 0;
    // For an entry that is not on a line the offset is the number of lines passed, here all 32, so
    // found has to be checked before the offset is used.
    EXPECT_EQ(GetBranchOffset(reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head), e, &found), 32u);
    EXPECT_EQ(found, 0u) << "the 40th level is not a line";
    EXPECT_GT(tree->top, 0);
    const auto queued = Drawn();
    EXPECT_GT(inttest::CountKind(queued, Recorded::Text), 0u);
    t_List *index = MakeTreeSearchIndex(tree, e);
    EXPECT_EQ(CountListEntries(index), 40u) << "the index keeps the whole path";
    SetTreeFromSearchIndex(tree, index, &found);
    EXPECT_EQ(found, 1u);
    RemoveTreeSearchIndex(index);
}

TEST_F(TreeTest, RemovingTheTreeWhileItsBarIsHeldStopsTheTracking)
{
    for (int i = 0; i < 20; i++) {
        Branch(&tree->contents, "Line");
    }
    Draw(gadget);
    // A reference into the tree's own record: valid only until RemoveObject below.
    const T_RPOS &bar = tree->vertical.screen;
    // The bar's place is in screen coordinates and Mouse takes them from the user area's corner,
    // so that corner is subtracted. The point is 2 pixels inside the bar, halfway down.
    Mouse(ACT_LMOUSE_DOWN, int16_t(bar.x + 2 - window->user.x), int16_t(bar.y + bar.h / 2 - window->user.y));
    ASSERT_EQ(window->trackdata, &tree->vertical) << "the bar's part is held";
    EXPECT_GT(tree->top, 0) << "a press on the track pages";
    RemoveObject(&handler->handler, gadget);
    EXPECT_EQ(window->track, nullptr);
    // Runs after the removal without an assertion: nothing may reach for the tree that is gone.
    Hold();
}

// ---- on llvmpipe ----------------------------------------------------------------------------

using TreeFrame = texttest::TextFrame;

// Eight lines have to show: System, Fonts, Textures with its two files, Log.txt, Users and Scenes.
// Hidden and Track.3ds lie in closed branches and must be absent from the picture.
TEST_F(TreeFrame, OpenAndClosedBranchesWithIconsMatchTheGoldenImage)
{
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_TREE;
    init.x = 8, init.y = 8, init.base_width = 200, init.base_height = 130;
    auto *tree = static_cast<t_Tree *>(CreateObject(&window->gadgets->handler, const_cast<char *>("Tree"), &init));
    ASSERT_NE(tree, nullptr);
    T_TEXTURE_BANK *icons = _IntBase.prefs.iconbank;
    T_TREE_ENTRY *system = NewBranch(&tree->contents, icons, "System", 11);
    T_TREE_ENTRY *fonts = NewBranch(&system->children, icons, "Fonts", 11);
    NewBranch(&fonts->children, icons, "Hidden", 18);
    T_TREE_ENTRY *textures = NewBranch(&system->children, icons, "Textures", 11);
    NewBranch(&textures->children, icons, "Sky.tex", 18)->flags |= TREE_ENTRY_ITALIC;
    NewBranch(&textures->children, icons, "Road.tex", 18)->flags |= TREE_ENTRY_SELECTED;
    NewBranch(&system->children, icons, "Log.txt", 18);
    NewBranch(&tree->contents, icons, "Users", 11)->flags |= TREE_ENTRY_BOLD;
    T_TREE_ENTRY *closed = NewBranch(&tree->contents, icons, "Scenes", 11);
    NewBranch(&closed->children, icons, "Track.3ds", 18);
    // The order counts: opening a branch closes those of its children, so System opened second
    // would close Textures again.
    OpenTreeBranch(system);
    OpenTreeBranch(textures);
    ReconstructAllWindows(manager);
    // The callback draws nothing: the picture comes from the windows themselves. The captured
    // area's 220 by 140 must equal the size given to the comparison.
    RunFrameDrawing([] {}, {20, 20, 220, 140});
    inttest::ExpectGolden("tree_golden.tga", Captured(), 220, 140);
}

}  // namespace
