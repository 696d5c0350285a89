// Drag and drop between two Finder windows, driven by posted pointer events: the drag-over
// answer of the target's handler turned by Shift and Ctrl, one act block per dragged object
// with its drop point, a folder dropped into the view that shows it, and the drop menu of
// a right-button drag. The handlers of the files and of the target place are fakes that
// record what reaches them.
#include <gtest/gtest.h>

#include "application/appcommands.h"
#include "selectors/filesel.h"
#include "limner/colour.h"
#include "intuition/menubox.h"
#include "intuition/menu.h"
#include "tools/finder/tests/finder_fixture.h"

namespace {

// Plays whole drags between real windows and checks which handler or window receives which block.
// Fake handlers append what they get to file-wide vectors, and file-wide variables hold the
// answers they give, so a test sets an answer, drags, and reads the record. DragTo presses and
// moves but leaves the button down, which lets a test look at the drag's state before it posts the
// release. The shared records and answers outlive a test, so they are reset in SetUp or at the
// start of a case. The last part uses a fixture of its own to drive the Finder view inside a file
// requester.
struct T_RECEIVED {
    uint32_t command;
    T_FINDER_ACT act;
    // The texts are copied out during the call, so the checks do not depend on pointers in the
    // sender's block.
    std::string name, folder;
};

// In order of arrival, which the tests rely on to tell the first object's act from the second's.
std::vector<T_RECEIVED> received;
// Read when the place is asked and not when the handler is registered, so a test can change it
// between two drags.
uint32_t defaultaction = FINDER_ACT_COPY;
uint32_t sizesasked = 0;

// Stands for the handler of files. It records the five act commands and answers 1 to them; for an
// open that answer also ends the run over the selection, so a second object is not offered.
uint32_t FakeFile(t_Window *, uint32_t command, void *block)
{
    switch (command) {
    case FINDER_CMD_OPEN:
    case FINDER_CMD_DELETE:
    case FINDER_CMD_MOVE:
    case FINDER_CMD_COPY:
    case FINDER_CMD_SHORTCUT: {
        const auto *act = static_cast<const T_FINDER_ACT *>(block);
        received.push_back({command, *act, act->file.name, act->file.folder});
        return 1;
    }
    case FINDER_CMD_SIZE:
        sizesasked++;
        // A fixed size makes the total predictable: two files add up to a dragtotal of 200.
        static_cast<T_FINDER_TRANSFER *>(block)->size = 100;
        return 1;
    default:
        return 0;
    }
}

// A folder place that answers the drop action it is told to and offers the drop menu.
uint32_t FakePlace(t_Window *window, uint32_t command, void *block)
{
    if (command == FINDER_CMD_DROP_ACTION) {
        return defaultaction;
    }
    if (command == FINDER_CMD_MENU_ENTRY) {
        auto *entry = static_cast<T_FINDER_ENTRY *>(block);
        const struct {
            uint32_t item;
            const char *text;
        } entries[] = {{FINDER_ITEM_MOVE_HERE, "Move here"}, {FINDER_ITEM_COPY_HERE, "Copy here"},
                       {FINDER_ITEM_SHORTCUT_HERE, "Create a shortcut"}};
        // Indices 0 to 2 each fill one entry and answer 1; from 3 on the answer is 0, which marks
        // the end of the handler's entries.
        if (entry->index >= 3) {
            return 0;
        }
        entry->item = entries[entry->index].item;
        // The table is local, but its texts are string literals, so the pointer stays valid after
        // the return.
        entry->text = entries[entry->index].text;
        return 1;
    }
    // Whatever is not faked goes to the real folder command, so the target still behaves as a
    // folder view otherwise.
    return FinderFolderCommand(window, command, block);
}

// Another tool's window: the drag-over questions and the dropped files it takes.
struct T_TAKEN {
    std::string folder, name;
    uint32_t word;                 // the act block's action, or the drag block's count
    int16_t x;
};
// The questions asked during a drag and the files dropped at its end, kept apart because a window
// may be asked several times before one release.
std::vector<T_TAKEN> overs, drops;
uint32_t overanswer = 0, dropanswer = 0;

// The message function of the foreign window. It tells the two messages apart by message and item
// together and answers what the running case has put into overanswer or dropanswer.
uint32_t OtherTool(t_Window *, uint32_t item, uint32_t message, void *data)
{
    if (message == ACT_DRAG_OVER && item == 2 && data != nullptr) {
        const auto *drag = static_cast<const T_FINDER_DRAG *>(data);
        overs.push_back({drag->folder, drag->name, drag->count, drag->x});
        return overanswer;
    }
    if (message == ACT_RECEIVE_OBJECT && item == DROP_FILE && data != nullptr) {
        // Read as any tool reads a drop; the action only to show which one the Finder ran.
        const auto *file = static_cast<const T_DROPPED_FILE *>(data);
        // The same block is read as two types. This holds as long as an act block starts with the
        // fields of a T_DROPPED_FILE, which is what lets a foreign tool read it without knowing
        // the Finder's type.
        const auto *act = static_cast<const T_FINDER_ACT *>(data);
        drops.push_back({file->folder, file->name, act->action, act->x});
        return dropanswer;
    }
    return 0;
}

// Opens a view with two files on the left and an empty one on the right. At x 10 and 320 with a
// width of 300 they do not overlap, so a point in one window cannot hit the other.
class FinderDrop : public findertest::FinderDriven {
protected:
    void SetUp() override
    {
        FinderDriven::SetUp();
        // A skip or a fatal failure in the base's SetUp just returns from that function, so it has
        // to be asked for here before windows are opened.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        received.clear();
        sizesasked = 0;
        defaultaction = FINDER_ACT_COPY;
        source = Open(0, Folder("source", {"a.txt", "b.txt"}), 10, 30, 300, 220);
        ASSERT_TRUE(IsWindow(source));
        // The fakes before the first display, which fills both views.
        AddFinderHandler("", 10, FINDER_TYPE_FILE, FakeFile);
        AddFinderHandler("", 10, FINDER_TYPE_FOLDER, FakePlace);
        target = Open(0, Folder("target", {}), 320, 30, 300, 220);
        ASSERT_TRUE(IsWindow(target));
        ISetActiveWindow(source);
        RunFrame();
        RunFrame();
        // Makes Object(0) and Object(1) valid in the tests, as Object does not check its index.
        ASSERT_EQ(FinderObjects(FinderOf(source)).size(), 2u);
    }
    // Looks the gadget up anew at each call, because filling the view again may replace the
    // gadgets and leave an old pointer dangling.
    t_gadget *Object(int n) { return FinderObjects(FinderOf(source))[size_t(n)]; }
    // A press on the object, the pointer moved over the target's background in two frames.
    void DragTo(t_gadget *g, int16_t x, int16_t y, bool right = false)
    {
        const auto [px, py] = Centre(g);
        Pointer(right ? ACT_RMOUSE_DOWN : ACT_LMOUSE_DOWN, px, py);
        // A first step of 20 pixels with a frame of its own comes before the jump to the
        // destination, so the drag gets under way before the pointer reaches the other window. The
        // button is still down on return.
        platform::SetPointerPosition(int16_t(px + 20), py);
        RunFrame();
        platform::SetPointerPosition(x, y);
        RunFrame();
        RunFrame();
    }
    std::pair<int16_t, int16_t> TargetBackground() const
    {
        // Near the lower right corner, 30 pixels from the right edge and 20 from the bottom. The
        // target's folder is empty and the fake file handler copies nothing into it, so no object
        // lies there.
        return {int16_t(target->user.x + target->user.w - 30), int16_t(target->user.y + target->user.h - 20)};
    }
    t_Window *source = nullptr;
    t_Window *target = nullptr;
};

TEST_F(FinderDrop, TheTargetsDefaultActionIsTurnedByShiftAndCtrl)
{
    // Each row gives the place's answer, the key held, and the action and command expected. The
    // last row shows that Shift does not turn every action: a shortcut passes through unchanged.
    const struct {
        uint32_t answer;
        uint16_t qualifier;
        uint32_t action, command;
        const char *why;
    } cases[] = {
        {FINDER_ACT_COPY, 0, FINDER_ACT_COPY, FINDER_CMD_COPY, "copy"},
        {FINDER_ACT_COPY, QUAL_SHIFT, FINDER_ACT_MOVE, FINDER_CMD_MOVE, "Shift turns copy into move"},
        {FINDER_ACT_MOVE, 0, FINDER_ACT_MOVE, FINDER_CMD_MOVE, "move"},
        {FINDER_ACT_MOVE, QUAL_CTRL, FINDER_ACT_COPY, FINDER_CMD_COPY, "Ctrl turns move into copy"},
        {FINDER_ACT_SHORTCUT, QUAL_SHIFT, FINDER_ACT_SHORTCUT, FINDER_CMD_SHORTCUT, "a shortcut stays one"},
    };
    for (const auto &c : cases) {
        received.clear();
        defaultaction = c.answer;
        // The previous case's drop activated the target, so the source has to be made active again
        // before the click.
        ISetActiveWindow(source);
        RunFrame();
        Click(Centre(Object(0)).first, Centre(Object(0)).second);
        const auto [x, y] = TargetBackground();
        DragTo(Object(0), x, y);
        // The key goes down when the pointer already rests on the target, and the frame after it
        // lets the drag work out its action again without a movement.
        SetKeyQualifier(c.qualifier);
        RunFrame();
        EXPECT_EQ(FinderOf(source)->dragaction, c.action) << c.why;
        Pointer(ACT_LMOUSE_UP, x, y);
        // Released after the button, since the drop has to see the key, and before the next case,
        // whose click must be a plain one.
        SetKeyQualifier(0);
        ASSERT_EQ(received.size(), 1u) << c.why;
        EXPECT_EQ(received[0].command, c.command) << c.why;
        EXPECT_EQ(received[0].act.action, c.action);
        EXPECT_EQ(received[0].name, "a.txt");
        EXPECT_EQ(received[0].folder, FinderOf(source)->path.text);
        EXPECT_EQ(received[0].act.source, source);
        EXPECT_EQ(received[0].act.target, nullptr) << "over the background";
        EXPECT_EQ(received[0].act.x, x);
        EXPECT_EQ(received[0].act.y, y);
        // Checked before the frame that ends the case, while the request to rescan is still
        // pending.
        EXPECT_NE(FinderOf(target)->state & FINDERS_RESCAN, 0u) << "the target rescans";
        EXPECT_EQ(IGetActiveWindow(), target) << "a drop from another window activates the target";
        EXPECT_EQ(FinderOf(source)->state & (FINDERS_DRAG | FINDERS_OBJECT_PRESS), 0u);
        RunFrame();
    }
    EXPECT_GE(sizesasked, 2u) << "copies and moves add up the sizes first";
}

TEST_F(FinderDrop, EachSelectedObjectGoesInItsOwnActBlockSixteenPixelsApart)
{
    Click(Centre(Object(0)).first, Centre(Object(0)).second);
    // Ctrl adds the second object to the selection instead of replacing the first; the drag then
    // starts on one of them and carries both.
    SetKeyQualifier(QUAL_CTRL);
    Click(Centre(Object(1)).first, Centre(Object(1)).second);
    SetKeyQualifier(0);
    ASSERT_EQ(FinderOf(source)->selected, 2u);
    const auto [x, y] = TargetBackground();
    DragTo(Object(0), x, y);
    Pointer(ACT_LMOUSE_UP, x, y);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].name, "a.txt");
    EXPECT_EQ(received[1].name, "b.txt");
    EXPECT_EQ(received[1].act.x - received[0].act.x, 16);
    EXPECT_EQ(received[1].act.y - received[0].act.y, 16);
    // Two files at the 100 bytes FakeFile reports for each.
    EXPECT_EQ(FinderOf(source)->dragtotal, 200u);

    // An open stops at the first object its handler opens.
    received.clear();
    defaultaction = FINDER_ACT_OPEN;
    ISetActiveWindow(source);
    RunFrame();
    // The selection has survived the first drop, so the second drag carries both files without new
    // clicks. That the handler then sees one act is due to its answer and not to a smaller
    // selection.
    ASSERT_EQ(FinderOf(source)->selected, 2u);
    DragTo(Object(0), x, y);
    Pointer(ACT_LMOUSE_UP, x, y);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].command, uint32_t(FINDER_CMD_OPEN));
    EXPECT_EQ(received[0].name, "a.txt");
}

TEST_F(FinderDrop, AFolderOverTheViewShowingItIsRefusedWithTheNoDropPointer)
{
    // The folder is made after SetUp has filled the view, so the view must be filled again to
    // contain it. It comes before the files, hence index 0.
    tooltest::fs::create_directories(places / "source" / "sub");
    T_FINDER *sf = FinderOf(source);
    ASSERT_TRUE(FillFinderView(sf));
    t_gadget *folder = FinderObjects(sf)[0];
    ASSERT_EQ(FinderObjectOf(folder)->type, FINDER_TYPE_FOLDER);
    t_Window *shows = Open(0, std::string(sf->path.text) + "\\sub", 320, 260, 300, 150);
    ASSERT_TRUE(IsWindow(shows));
    ISetActiveWindow(source);
    RunFrame();
    ASSERT_TRUE(FillFinderView(sf));     // marks the open folder
    // Fetched again after the second fill, as the earlier gadget may be gone.
    folder = FinderObjects(sf)[0];
    EXPECT_NE(FinderObjectOf(folder)->flags & FINDER_OBJECT_OPEN, 0u);
    Click(Centre(folder).first, Centre(folder).second);
    const int16_t x = int16_t(shows->user.x + shows->user.w - 20), y = int16_t(shows->user.y + shows->user.h - 10);
    DragTo(folder, x, y);
    EXPECT_EQ(sf->dragover, shows);
    // FakePlace would answer copy here, the default from SetUp, so the refusal comes from the
    // Finder itself. The later drag of the same folder to the target view does get that copy.
    EXPECT_EQ(sf->dragaction, FINDER_ACT_NONE);
    auto *pointer = reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay);
    EXPECT_EQ(pointer->image, 10) << "the no-drop pointer";
    Pointer(ACT_LMOUSE_UP, x, y);
    EXPECT_TRUE(received.empty());
    // The same drag over a view that takes it.
    const auto [tx, ty] = TargetBackground();
    ISetActiveWindow(source);
    RunFrame();
    DragTo(folder, tx, ty);
    EXPECT_EQ(sf->dragaction, FINDER_ACT_COPY);
    EXPECT_EQ(pointer->image, 0);
    // Releases the button so that the drag is over before the windows are torn down; the folder's
    // act is not checked here.
    Pointer(ACT_LMOUSE_UP, tx, ty);
}

TEST_F(FinderDrop, TheDropMenusCopyHereCopiesAsALeftDropWould)
{
    // The default differs from the entry picked later, so the copy received at the end shows that
    // the pick decides and not the default.
    defaultaction = FINDER_ACT_MOVE;
    Click(Centre(Object(1)).first, Centre(Object(1)).second);
    const auto [x, y] = TargetBackground();
    DragTo(Object(1), x, y, true);
    EXPECT_NE(FinderOf(source)->state & FINDERS_DRAG, 0u);
    EXPECT_NE(FinderOf(source)->state & FINDERS_RIGHT, 0u);
    EXPECT_EQ(FinderOf(source)->dragover, target);
    Pointer(ACT_RMOUSE_UP, x, y);
    EXPECT_TRUE(received.empty()) << "nothing before the pick";
    T_FINDER *tf = FinderOf(target);
    // The target remembers where the drag came from and its default action, because the act runs
    // later, when the menu's message arrives and the drag itself has ended.
    EXPECT_EQ(tf->dropsource, source);
    EXPECT_EQ(tf->dropaction, FINDER_ACT_MOVE);
    // The menu's entries: the handler's three, a separator and Cancel; the default marked.
    t_Menu *root = GetMenuBoxRoot(reinterpret_cast<T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler()));
    ASSERT_NE(root, nullptr) << "the drop menu is open";
    for (uint32_t item : {uint32_t(FINDER_ITEM_MOVE_HERE), uint32_t(FINDER_ITEM_COPY_HERE), uint32_t(FINDER_ITEM_SHORTCUT_HERE),
                          uint32_t(FINDER_ITEM_CONTEXT)}) {
        const t_Menu *entry = FindMenuByItemCode(root, item);
        ASSERT_NE(entry, nullptr) << item;
        EXPECT_EQ((entry->flags & MENUF_CHECKED) != 0, item == FINDER_ITEM_MOVE_HERE) << "the default is marked";
    }
    // The pick is sent straight to the target as the menu's message, without a click in the menu.
    // The drop point checked below must therefore come from the release.
    SendWindowMessage(target, FINDER_ITEM_COPY_HERE, APP_MENU_MESSAGE, nullptr);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].command, FINDER_CMD_COPY);
    EXPECT_EQ(received[0].act.action, FINDER_ACT_COPY);
    EXPECT_EQ(received[0].name, "b.txt");
    EXPECT_EQ(received[0].act.x, x);
    EXPECT_EQ(received[0].act.source, source);
    EXPECT_EQ(tf->dropsource, nullptr);
    // Cancel drops the drag's source.
    received.clear();
    ISetActiveWindow(source);
    RunFrame();
    DragTo(Object(1), x, y, true);
    Pointer(ACT_RMOUSE_UP, x, y);
    EXPECT_EQ(tf->dropsource, source);
    // FINDER_ITEM_CONTEXT is the Cancel entry of this menu.
    SendWindowMessage(target, FINDER_ITEM_CONTEXT, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(tf->dropsource, nullptr);
    // With no source remembered, a late "Copy here" finds nothing to act on and must not repeat
    // the cancelled drop.
    SendWindowMessage(target, FINDER_ITEM_COPY_HERE, APP_MENU_MESSAGE, nullptr);
    EXPECT_TRUE(received.empty());
}

TEST_F(FinderDrop, AnotherToolsWindowTakesEachObjectAsADroppedFile)
{
    // The mask decides how the window is treated. With IDCMP_RECEIVE_OBJECT alone it is not asked
    // and gets the objects to open; with IDCMP_DRAG_OVER added its answer becomes the action, and
    // 0 refuses. In the second row the drop answer 1 ends the run after "a.txt", so one file
    // arrives instead of two.
    const struct {
        uint32_t mask;
        uint32_t over, drop;       // the window's answers
        bool right;
        uint32_t action;           // the drag's
        size_t files;              // the drops it takes
        const char *why;
    } cases[] = {
        {IDCMP_RECEIVE_OBJECT, 0, 0, false, FINDER_ACT_OPEN, 2, "it takes drops: each object to open"},
        {IDCMP_RECEIVE_OBJECT, 0, 1, false, FINDER_ACT_OPEN, 1, "the first object opened ends it"},
        {IDCMP_RECEIVE_OBJECT, 0, 0, true, FINDER_ACT_OPEN, 2, "a right release drops too: no drop menu"},
        {IDCMP_RECEIVE_OBJECT | IDCMP_DRAG_OVER, FINDER_ACT_COPY, 0, false, FINDER_ACT_COPY, 2, "asked, it answers copy"},
        {IDCMP_RECEIVE_OBJECT | IDCMP_DRAG_OVER, 0, 0, false, FINDER_ACT_NONE, 0, "asked, it refuses"},
        {IDCMP_TERMINATE, 0, 0, false, FINDER_ACT_NONE, 0, "a window that takes no drops"},
    };
    T_WINDOWOBJINIT init{};
    // Below the target view, which ends at y 250, so the drop point in the middle of this window
    // is not covered by either Finder window.
    init.x = 320, init.y = 260, init.w = 300, init.h = 160;
    init.flags = WF_TITLE | WF_MOVE;
    init.message = OtherTool;
    auto *other = static_cast<t_Window *>(
        CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Other tool"), &init));
    ASSERT_TRUE(IsWindow(other));
    RunFrame();
    const int16_t x = int16_t(other->user.x + other->user.w / 2), y = int16_t(other->user.y + other->user.h / 2);
    Click(Centre(Object(0)).first, Centre(Object(0)).second);
    SetKeyQualifier(QUAL_CTRL);
    Click(Centre(Object(1)).first, Centre(Object(1)).second);
    SetKeyQualifier(0);
    T_FINDER *f = FinderOf(source);
    // The selection is made once and has to last through every case; the check at the end of the
    // loop body guards this for the next round.
    ASSERT_EQ(f->selected, 2u);
    const std::string folder = f->path.text;
    auto *pointer = reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay);
    for (const auto &c : cases) {
        // One window serves all cases: its mask is rewritten in place, and the following drag must
        // go by the new value.
        other->mask = c.mask;
        overanswer = c.over;
        dropanswer = c.drop;
        overs.clear();
        drops.clear();
        received.clear();
        ISetActiveWindow(source);
        RunFrame();
        DragTo(Object(0), x, y, c.right);
        // A window that takes drops counts as the one under the drag even when it refuses the
        // objects; one without that message in its mask is treated as no target at all.
        EXPECT_EQ(f->dragover, (c.mask & IDCMP_RECEIVE_OBJECT) != 0 ? other : nullptr) << c.why;
        EXPECT_EQ(f->dragaction, c.action) << c.why;
        EXPECT_EQ(pointer->image, c.action == FINDER_ACT_NONE ? 10 : 0) << c.why;
        if ((c.mask & IDCMP_DRAG_OVER) != 0) {
            ASSERT_FALSE(overs.empty()) << c.why;
            EXPECT_EQ(overs.back().folder, folder);
            // Two objects are announced under this common name with their count, not under the
            // name of the one the pointer holds. The drops after the release carry the real names.
            EXPECT_EQ(overs.back().name, "Multiple Selection");
            EXPECT_EQ(overs.back().word, 2u) << "the count";
            EXPECT_EQ(overs.back().x, x);
        } else {
            EXPECT_TRUE(overs.empty()) << "only a window that takes the drag-over message is asked: " << c.why;
        }
        Pointer(c.right ? ACT_RMOUSE_UP : ACT_LMOUSE_UP, x, y);
        // Fatal on a mismatch, because the loop below goes by the number of drops and would
        // otherwise pass without checking a missing one.
        ASSERT_EQ(drops.size(), c.files) << c.why;
        for (size_t i = 0; i < drops.size(); i++) {
            EXPECT_EQ(drops[i].folder, folder) << c.why;
            EXPECT_EQ(drops[i].name, i == 0 ? "a.txt" : "b.txt") << c.why;
            EXPECT_EQ(drops[i].word, c.action) << c.why;
            // The same spacing as between Finder views: the first file at x, the second at x + 16.
            EXPECT_EQ(drops[i].x, x + 16 * int16_t(i)) << c.why;
        }
        EXPECT_TRUE(received.empty()) << "no handler of the Finder acts: " << c.why;
        // A drop into a foreign window gives the source no reason to rescan, and the drag's state
        // must be gone after the release, also when nothing was dropped.
        EXPECT_EQ(f->state & (FINDERS_RESCAN | FINDERS_DRAG | FINDERS_OBJECT_PRESS), 0u) << c.why;
        EXPECT_EQ(GetMenuBoxRoot(reinterpret_cast<T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler())), nullptr) << c.why;
        if (c.files > 0) {
            EXPECT_EQ(IGetActiveWindow(), other) << "the window that took the drop is activated: " << c.why;
        }
        EXPECT_EQ(f->selected, 2u) << c.why;
    }
    RemoveWindow(other);
}

TEST_F(FinderDrop, ADropOnTheOwnBackgroundInIconsPlacesTheObjects)
{
    T_FINDER *f = FinderOf(source);
    SendWindowMessage(source, FINDER_ITEM_LARGE, APP_MENU_MESSAGE, nullptr);
    RunFrame();
    // With automatic arrangement the view would choose the places itself, so the test first makes
    // sure that it is off after the switch to large icons.
    ASSERT_EQ(f->viewflags & FINDER_AUTO_ARRANGE, 0u);
    t_gadget *g = Object(0);
    Click(Centre(g).first, Centre(g).second);
    const int16_t x = int16_t(source->user.x + 150), y = int16_t(source->user.y + 100);
    DragTo(g, x, y);
    EXPECT_EQ(f->dragover, source);
    Pointer(ACT_LMOUSE_UP, x, y);
    EXPECT_TRUE(received.empty()) << "no act: the objects only move";
    EXPECT_NE(FinderObjectOf(g)->flags & FINDER_OBJECT_PLACED, 0u);
    // DragTo presses at the object's centre, so the centre must end at the drop point. At 150
    // pixels into the view, a gadget 64 wide would get a basex of 150 - 32 = 118.
    EXPECT_EQ(source->user.x + g->basex + g->width / 2, x) << "kept under the pointer where it was pressed";
    EXPECT_EQ(source->user.y + g->basey + g->height / 2, y);
    // The place is remembered for the folder, in the large icons' pair.
    const T_FINDER_POS *pos = FindFinderPos(f->dir, "a.txt", FINDER_TYPE_FILE);
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->largex, g->basex);
    // Each view size has a pair of its own; placing a large icon must leave the small icons' place
    // unset.
    EXPECT_EQ(pos->smallx, FINDER_NO_PLACE);
    // The next rescan keeps it.
    ASSERT_TRUE(FillFinderView(f));
    // The gadget is fetched again, since the fill may have replaced it; the place has to come from
    // the folder's record and not from the old gadget.
    EXPECT_EQ(FinderObjects(f)[0]->basex, pos->largex);
}

TEST_F(FinderDrop, AColourActRecoloursTheViewOpaque)
{
    T_FINDER *f = FinderOf(target);
    // The components are 0xC8, 0x28 and 0x0A. The alpha of 7 is nearly transparent on purpose: the
    // result must carry 0xFF there, which gives 0xFFC8280A.
    const T_RGBA colour{200, 40, 10, 7};
    EXPECT_EQ(SendWindowMessage(target, 1, ACT_RECEIVE_OBJECT, const_cast<T_RGBA *>(&colour)), 1u);
    EXPECT_EQ(target->UserAreaColour, 0xFFC8280Au);
    EXPECT_EQ(f->tint >> 24, 0xFFu);
}

TEST_F(FinderDrop, OpeningAndDeletingReachTheObjectsHandler)
{
    const auto [x, y] = Centre(Object(0));
    // The full sequence of a double click: the first press and release select the object, and the
    // double press opens it. One act in all shows that the single click did not open it as well.
    Pointer(ACT_LMOUSE_DOWN, x, y);
    Pointer(ACT_LMOUSE_UP, x, y);
    Pointer(ACT_LMOUSE_DBL, x, y);
    Pointer(ACT_LMOUSE_UP, x, y);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].command, FINDER_CMD_OPEN) << "a double click opens (action 1)";
    // Enter has no pointer position to go by and acts on the object the clicks left selected.
    Key(KEYCODE_ENTER);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].command, FINDER_CMD_OPEN) << "and Enter";
    // The delete box's OK deletes the selected objects (action 5).
    SendWindowMessage(source, 0xF101, ACT_REQUESTER_OK, nullptr);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2].command, FINDER_CMD_DELETE);
    EXPECT_EQ(received[2].act.action, FINDER_ACT_DELETE);
    // The same message under a different box number must not delete anything, so the count stays
    // at 3.
    SendWindowMessage(source, 0xF100, ACT_REQUESTER_OK, nullptr);
    EXPECT_EQ(received.size(), 3u) << "another box's OK";
}

}  // namespace

namespace {

// Derives from the driven base and not from FinderDrop, so neither its two windows nor its fake
// handlers are set up here.
class FinderRequester : public findertest::FinderDriven {};

TEST_F(FinderRequester, AClickPutsTheFilesNameIntoTheRequesterAndADoubleClickChoosesIt)
{
    t_Window *host = Open(0, Place("host"), 10, 10, 200, 100);
    ASSERT_TRUE(IsWindow(host));
    const std::string folder = Folder("fonts", {"big.fnt", "small.fnt"});
    tooltest::fs::create_directories(places / "fonts" / "more");
    // A lambda without captures is needed for the message pointer below, and it can reach a
    // static. Being static, it keeps its value between runs and is reset by hand.
    static uint32_t answered;
    answered = 0;
    T_FILE_REQUESTER_INIT init{};
    init.owner = host;
    init.title = "Choose a font";
    init.ok = "OK";
    init.cancel = "Cancel";
    init.folder = folder.c_str();
    init.pattern = "*.fnt";
    t_Window *requester = NewFileSelector(&init);
    ASSERT_TRUE(IsWindow(requester));
    T_FILE_SELECTOR *state = GetFileSelector(requester);
    ASSERT_NE(state, nullptr);
    // Shows that the requester uses a view from outside itself; the cast of state->view to a
    // window and the use of its Finder record below depend on it.
    ASSERT_EQ(state->external, 1u);
    // The host asks for the requester's answer in its mask and counts it in a message function
    // that replaces the Finder's own for the length of the test.
    host->mask |= IDCMP_REQUESTER_OK;
    host->message = [](t_Window *, uint32_t, uint32_t message, void *) -> uint32_t {
        answered += message == ACT_REQUESTER_OK ? 1 : 0;
        return 0;
    };
    auto *view = static_cast<t_Window *>(state->view);
    T_FINDER *f = FinderOf(view);
    RunFrame();
    RunFrame();
    const std::vector<t_gadget *> objects = FinderObjects(f);
    ASSERT_EQ(objects.size(), 3u) << "the folder and the files the pattern passes";
    EXPECT_STREQ(objects[0]->name.text, "more");
    // The view lists "more", "big.fnt" and "small.fnt" in that order, so index 2 is the small font
    // and index 0 the folder.
    Click(Centre(objects[2]).first, Centre(objects[2]).second);
    EXPECT_STREQ(state->name, "small.fnt") << "the selection is the requester's name";
    // Clicking a folder must clear the name left by the previous click, or confirming would choose
    // a file that is no longer selected.
    Click(Centre(objects[0]).first, Centre(objects[0]).second);
    EXPECT_STREQ(state->name, "") << "folders are not chosen";
    Click(Centre(objects[1]).first, Centre(objects[1]).second);
    EXPECT_STREQ(state->name, "big.fnt");
    // Three single clicks have changed the name by now, yet none of them may count as a choice.
    EXPECT_EQ(answered, 0u);
    // The choice may free the view's objects: the place is taken first.
    const auto [x, y] = Centre(objects[1]);
    Pointer(ACT_LMOUSE_DBL, x, y);
    Pointer(ACT_LMOUSE_UP, x, y);
    EXPECT_EQ(answered, 1u) << "a double click chooses the file";
    RunFrame();
    // The host is a Finder window with a borrowed message function; it gets its own back before
    // the fixture closes it.
    host->message = FinderMessage;
}

}  // namespace
