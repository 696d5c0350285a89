// A Finder driven as a user drives it: the menus' key letters, a path typed into the tool
// bar's field, Select all and invert over the view's objects, and the selection box drawn
// while the button is held. Keys and pointer events are posted and run through frames.
#include <gtest/gtest.h>

#include <cctype>

#include "gadget/gadget.h"
#include "intuition/input.h"
#include "intuition/menu.h"
#include "intuition/msgbox.h"
#include "application/appcommands.h"
#include "exec/resources.h"
#include "platform/clock.h"
#include "intuition/window.h"
#include "platform/pointer.h"
#include "tools/finder/tests/finder_fixture.h"

namespace {

using findertest::FinderDriven;

// The rows share one window, so each starts from the state the row before it left. Header and Tool
// bar come twice in a row, which brings a toggle back to where it was. Close is tested after the
// loop because it takes the window away.
TEST_F(FinderDriven, EachMenuKeyLetterRunsItsItem)
{
    t_Window *w = Active(Place("keys"));
    ASSERT_TRUE(IsWindow(w));
    // Shift and the title's letter open its menu, the item's letter picks it. In the View
    // menu "D" is Details: the first item with a letter wins over the sort sub-menu's.
    const struct {
        char title, item;
        uint32_t code;
    } rows[] = {
        {'F', 'R', FINDER_ITEM_RESET_DATES}, {'F', 'D', FINDER_ITEM_DELETE_ODD},
        {'E', 'A', FINDER_ITEM_SELECT_ALL},  {'E', 'I', FINDER_ITEM_INVERT},
        {'V', 'L', FINDER_ITEM_LARGE},       {'V', 'A', FINDER_ITEM_ARRANGE},
        {'V', 'm', FINDER_ITEM_SMALL},       {'V', 'i', FINDER_ITEM_LIST},
        {'V', 'D', FINDER_ITEM_DETAILS},     {'V', 'H', FINDER_ITEM_HEADER},
        {'V', 'H', FINDER_ITEM_HEADER},      {'V', 'T', FINDER_ITEM_TOOL_BAR},
        {'V', 'T', FINDER_ITEM_TOOL_BAR},    {'T', 'U', FINDER_ITEM_PROJECT_DB},
        {'T', 'M', FINDER_ITEM_PROJECT_UPDATE}, {'V', 'S', FINDER_ITEM_SETTINGS},
        {'H', 'A', FINDER_ITEM_ABOUT},
    };
    // The project commands work on an installation of the test's own, not the shared one.
    const std::string savedroot = _ResourceBase.rootpath.text;
    // The old root was copied into a std::string first, so restoring it does not depend on the
    // buffer replaced here. The loop uses EXPECT and not ASSERT, so a failing row still reaches
    // the restore.
    AllocString((Place("keysroot") + "\\").c_str(), &_ResourceBase.rootpath);
    for (const auto &row : rows) {
        // Each row begins with the Finder active, whatever the item before it did to the
        // activation; otherwise the two letters could go to another window.
        ISetActiveWindow(w);
        RunFrame();
        // The title letter carries Shift and the item letter goes as it stands in the table
        // without Shift, even where it is a capital.
        Letter(row.title, QUAL_SHIFT);
        Letter(row.item);
        EXPECT_EQ(FinderLastItem(), row.code) << row.title << " " << row.item;
    }
    AllocString(savedroot.c_str(), &_ResourceBase.rootpath);
    EXPECT_TRUE(tooltest::fs::exists(places / "keysroot" / "ProjectDataBase.database")) << "Update project to database ran";
    // The rows pick Large, Small, List and Details in that order, and the header, tool bar and
    // command rows after them must leave the mode alone.
    EXPECT_EQ(FinderOf(w)->dir->mode, 3) << "Details was picked last of the modes";
    ISetActiveWindow(w);
    RunFrame();
    Letter('F', QUAL_SHIFT);
    Letter('x');
    // FinderLastItem takes no window, so it can still be read after the item has closed this one.
    EXPECT_EQ(FinderLastItem(), FINDER_ITEM_CLOSE);
    EXPECT_FALSE(IsOpenWindow(w)) << "Close closes the window";
}

// Follows one field through four ways a typing can end or pause: Enter takes the text and keeps
// the keys; Escape, a press in the view and hiding the tool bar each put the current folder back
// into pathedit and release the keys. The stages build on each other: from Enter on, path stays at
// target.
TEST_F(FinderDriven, APathTypedIntoTheFieldIsEnteredWithEnter)
{
    const std::string start = Place("start"), target = Place("Typed Here");
    t_Window *w = Active(start);
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    ASSERT_NE(f->pathfield, nullptr);
    const T_RPOS field = f->pathfield->screen;
    Click(int16_t(field.x + field.w - 4), int16_t(field.y + field.h / 2));
    EXPECT_TRUE(f->pathtyping) << "a press in the field gives it the keys";
    // The press may put the cursor anywhere in the text. End moves it behind the last character,
    // so that one Backspace per character of the start path empties the field.
    Key(KEYCODE_END);
    for (size_t i = 0; i < start.size(); i++) {
        Key(KEYCODE_BACKSPACE);
    }
    EXPECT_STREQ(f->pathedit, "");
    // "Typed Here" holds a Shift+T and a Shift+H, which open menus when the window has the keys.
    // The text arrives whole only if the typing field gets the keys before the menus do.
    Type(target);
    EXPECT_EQ(std::string(f->pathedit), target) << "capitals too: Shift and a letter stay the field's";
    EXPECT_EQ(std::string(f->path.text), start) << "nothing is taken before Enter";
    Key(KEYCODE_ENTER);
    EXPECT_EQ(FinderLastItem(), FINDER_ITEM_PATH);
    EXPECT_EQ(std::string(f->path.text), target);
    EXPECT_STREQ(w->node.name, "Typed Here") << "the title follows";
    EXPECT_TRUE(f->pathtyping) << "the field keeps the keys";

    // Escape drops what was typed and gives the keys back to the window.
    Type("zz");
    // The cursor still stands at the end after Enter, so the new letters are appended to the path.
    EXPECT_EQ(std::string(f->pathedit), target + "zz");
    Key(KEYCODE_ESCAPE);
    EXPECT_EQ(std::string(f->pathedit), target);
    EXPECT_FALSE(f->pathtyping);
    Letter('q');
    EXPECT_EQ(std::string(f->pathedit), target) << "no longer the field's";

    // A press in the view ends the typing too, and a half-typed path is never entered.
    Click(int16_t(field.x + 10), int16_t(field.y + field.h / 2));
    ASSERT_TRUE(f->pathtyping);
    // Makes pathedit one character shorter than the folder's path, so that the check after the
    // next click shows a real restore and not a text that never changed.
    Key(KEYCODE_BACKSPACE);
    // The folder entered is empty, so the middle of the view is background and the press meets no
    // object.
    Click(int16_t(w->user.x + w->user.w / 2), int16_t(w->user.y + w->user.h / 2));
    EXPECT_FALSE(f->pathtyping);
    EXPECT_EQ(std::string(f->path.text), target);
    EXPECT_EQ(std::string(f->pathedit), target) << "the field shows the folder again";

    // The tool bar hidden while the field types: the keys are the window's again.
    Click(int16_t(field.x + 10), int16_t(field.y + field.h / 2));
    ASSERT_TRUE(f->pathtyping);
    SendWindowMessage(w, FINDER_ITEM_TOOL_BAR, APP_MENU_MESSAGE, nullptr);
    // The flag is read only after these keys, so the test leaves open whether hiding the bar or
    // the next key ends the typing. Shift+F and R must reach the File menu either way.
    Letter('F', QUAL_SHIFT);
    Letter('R');
    EXPECT_EQ(FinderLastItem(), FINDER_ITEM_RESET_DATES);
    EXPECT_FALSE(f->pathtyping);
    EXPECT_EQ(std::string(f->pathedit), target);
}

TEST_F(FinderDriven, SelectAllAndInvertMarkTheViewsObjects)
{
    const std::string folder = Folder("objects", {"a.png", "b.txt", "c"});
    t_Window *w = Active(folder);
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    const std::vector<t_gadget *> objects = FinderObjects(f);
    ASSERT_EQ(objects.size(), 3u);
    // The flag is set directly, without telling the Finder, so its count knows nothing of it.
    // Invert must count the marks afresh: the result is 2, where stepping a count from 0 would
    // give +1 -1 +1 = 1.
    objects[1]->flags |= FINDER_OBJECT_SELECTED;
    SendWindowMessage(w, FINDER_ITEM_INVERT, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(Selection(objects), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(f->selected, 2u);
    SendWindowMessage(w, FINDER_ITEM_SELECT_ALL, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(Selection(objects), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(f->selected, 3u);
    SendWindowMessage(w, FINDER_ITEM_INVERT, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(Selection(objects), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(f->selected, 0u);
    // The parent button is a gadget of the same window and uses the same flag word, so a walk over
    // all gadgets would mark it as well.
    EXPECT_FALSE(f->parentbutton->flags & FINDER_OBJECT_SELECTED) << "the tool bar's gadgets are no objects";
    Key(KEYCODE_CTRL_A);
    EXPECT_EQ(Selection(objects), (std::vector<bool>{true, true, true})) << "Ctrl+A";
    EXPECT_EQ(FinderHeaderText(f), "3 selected");
}

// The steps run on one selection, so each expected row follows from the one before and the order
// of the table matters. The last row leaves nothing selected, which the drag part below starts
// from.
TEST_F(FinderDriven, ClicksAndCtrlClicksSelect)
{
    t_Window *w = Active(Folder("clicks", {"a", "b", "c"}));
    ASSERT_TRUE(IsWindow(w));
    const std::vector<t_gadget *> objects = FinderObjects(FinderOf(w));
    ASSERT_EQ(objects.size(), 3u);
    const struct {
        int object;
        uint16_t qualifier;
        std::vector<bool> after;
        const char *why;
    } steps[] = {
        {0, 0, {true, false, false}, "a click selects the object alone"},
        {2, QUAL_CTRL, {true, false, true}, "Ctrl adds"},
        {1, 0, {false, true, false}, "a plain click on another object: it alone"},
        {1, QUAL_CTRL, {false, false, false}, "Ctrl on a selected object takes it out"},
    };
    for (const auto &step : steps) {
        // Click has no parameter for held keys, so the qualifier is set around it and cleared at
        // once, before the next step.
        SetKeyQualifier(step.qualifier);
        Click(Centre(objects[size_t(step.object)]).first, Centre(objects[size_t(step.object)]).second);
        SetKeyQualifier(0);
        EXPECT_EQ(Selection(objects), step.after) << step.why;
    }
    // A press on one of several selected objects keeps them all (to drag them).
    SetKeyQualifier(QUAL_CTRL);
    Click(Centre(objects[0]).first, Centre(objects[0]).second);
    Click(Centre(objects[2]).first, Centre(objects[2]).second);
    SetKeyQualifier(0);
    // Press and release are posted apart because they decide different things: the press must keep
    // both marks, as a drag may follow, and the release without one reduces the selection to the
    // object under the pointer.
    Pointer(ACT_LMOUSE_DOWN, Centre(objects[0]).first, Centre(objects[0]).second);
    EXPECT_EQ(Selection(objects), (std::vector<bool>{true, false, true}));
    Pointer(ACT_LMOUSE_UP, Centre(objects[0]).first, Centre(objects[0]).second);
    EXPECT_EQ(Selection(objects), (std::vector<bool>{true, false, false})) << "the release without a move: it alone";
}

TEST_F(FinderDriven, ADragStartsPastFourPixelsAcrossOrAtFiveDown)
{
    t_Window *w = Active(Folder("threshold", {"a", "b"}));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    t_gadget *g = FinderObjects(f)[0];
    const auto [x, y] = Centre(g);
    const struct {
        int16_t dx, dy;
        // The two axes are judged separately. The case (-4, 4) lies about 5.7 pixels from the
        // press and still does not drag, as neither axis reaches 5.
        bool drags;
    } cases[] = {{4, 0, false}, {-4, 4, false}, {5, 0, true}, {0, 5, true}, {-5, 0, true}, {0, -5, true}};
    for (const auto &c : cases) {
        Pointer(ACT_LMOUSE_DOWN, x, y);
        ASSERT_NE(f->state & FINDERS_OBJECT_PRESS, 0u);
        // The test posts no mouse event for the move; the frame has to find the drag from the
        // pointer's position.
        platform::SetPointerPosition(int16_t(x + c.dx), int16_t(y + c.dy));
        RunFrame();
        EXPECT_EQ((f->state & FINDERS_DRAG) != 0, c.drags) << c.dx << "," << c.dy;
        // The release comes back at the press point and must clear both state bits, so that the
        // next case starts from a fresh press.
        Pointer(ACT_LMOUSE_UP, x, y);
        EXPECT_EQ(f->state & (FINDERS_DRAG | FINDERS_OBJECT_PRESS), 0u);
    }
}

TEST_F(FinderDriven, TheSelectionBoxSelectsWhatItTouchesAndCtrlInverts)
{
    t_Window *w = Active(Folder("boxed", {"a", "b", "c", "d"}));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    const std::vector<t_gadget *> objects = FinderObjects(f);
    ASSERT_EQ(objects.size(), 4u);
    // Marked outside the coming box, so that the clearing done by the press itself can be seen.
    objects[3]->flags |= FINDER_OBJECT_SELECTED;
    // From a corner of the background over the first two rows.
    const int16_t right = int16_t(w->user.x + w->user.w - 10), top = int16_t(w->user.y + 1);
    Pointer(ACT_LMOUSE_DOWN, right, top);
    ASSERT_NE(f->state & FINDERS_BOX, 0u) << "a press on the background";
    EXPECT_EQ(Selection(objects), (std::vector<bool>{false, false, false, false})) << "the press clears";
    // The box now reaches from above the first row to the middle of the second, and into the
    // names' side of the view. It touches "a" and "b" and ends before "c".
    platform::SetPointerPosition(int16_t(objects[0]->screen.x + 4), Centre(objects[1]).second);
    RunFrame();
    EXPECT_EQ(Selection(objects), (std::vector<bool>{true, true, false, false})) << "exactly what it touches";
    // The box shrinks to a strip two pixels high at the right edge. The marks must be worked out
    // anew from the press in each frame; adding touched objects to the earlier marks would leave
    // "a" and "b" selected.
    platform::SetPointerPosition(right, int16_t(top + 2));
    RunFrame();
    EXPECT_EQ(Selection(objects), (std::vector<bool>{false, false, false, false})) << "shrunk: touched no more";
    // The pointer jumps and the button goes up with no frame between, so the final marks must come
    // from the release point and not from the last box drawn.
    Pointer(ACT_LMOUSE_UP, int16_t(objects[0]->screen.x + 4), Centre(objects[1]).second);
    EXPECT_EQ(Selection(objects), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(f->selected, 2u);
    // With Ctrl the touched objects are inverted against the selection at the press.
    SetKeyQualifier(QUAL_CTRL);
    // The box runs from the middle of "b" to the middle of "c". Starting from a and b selected, b
    // goes off and c comes on, which leaves a and c. Ctrl is let go right after the press, so the
    // Finder has to remember it from there.
    Pointer(ACT_LMOUSE_DOWN, right, Centre(objects[1]).second);
    SetKeyQualifier(0);
    Pointer(ACT_LMOUSE_UP, int16_t(objects[0]->screen.x + 4), Centre(objects[2]).second);
    EXPECT_EQ(Selection(objects), (std::vector<bool>{true, false, true, false}));
}

TEST_F(FinderDriven, TypeAheadStepsThroughARepeatedLetterAndExtendsAQuickPrefix)
{
    // The clock is stopped and moved by hand, since the gap between two letters decides whether
    // they form one prefix and real frame times would make that random.
    platform::SetManualClock(true, 1000000000);
    t_Window *w = Active(Folder("typed", {"a.txt", "b1", "b2", "b3", "bc.txt", "zz"}));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    const struct {
        char letter;
        int64_t after;             // µs since the letter before
        const char *current;
    } rows[] = {
        {'b', 5000, "b1"}, {'b', 5000, "b2"}, {'b', 5000, "b3"}, {'b', 5000, "bc.txt"}, {'b', 5000, "b1"},
        {'c', 500, "bc.txt"},      // within 1000 µs: the prefix "bc"
        {'z', 5000, "zz"},
        {'c', 1500, "bc.txt"},     // too late for "zc": a new prefix
    };
    for (const auto &row : rows) {
        // The table counts microseconds and the clock nanoseconds: 500 becomes 500000. A repeated
        // "b" after 5000 µs is a new one-letter prefix and goes on from the current object,
        // wrapping from "bc.txt" to "b1".
        platform::AdvanceManualClock(row.after * 1000);
        Letter(row.letter);
        t_gadget *current = GetCurrentGadget(w);
        ASSERT_NE(current, nullptr);
        EXPECT_STREQ(current->name.text, row.current) << row.letter;
        EXPECT_TRUE(current->flags & FINDER_OBJECT_SELECTED);
        EXPECT_EQ(f->selected, 1u);
    }
    platform::SetManualClock(false);
}

TEST_F(FinderDriven, TheWindowsKeysMoveTheCurrentObjectAndRescan)
{
    const std::string folder = Folder("winkeys", {"a", "b", "c"});
    t_Window *w = Active(folder);
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    Key(KEYCODE_END);
    EXPECT_STREQ(GetCurrentGadget(w)->name.text, "c");
    EXPECT_EQ(Selection(FinderObjects(f)), (std::vector<bool>{false, false, true}));
    Key(KEYCODE_HOME);
    EXPECT_STREQ(GetCurrentGadget(w)->name.text, "a");
    // The arrows move the current object; Shift adds it, Ctrl keeps the selection.
    Key(KEYCODE_DOWN);
    EXPECT_STREQ(GetCurrentGadget(w)->name.text, "b");
    EXPECT_EQ(Selection(FinderObjects(f)), (std::vector<bool>{false, true, false}));
    Key(KEYCODE_DOWN, QUAL_SHIFT);
    EXPECT_EQ(Selection(FinderObjects(f)), (std::vector<bool>{false, true, true}));
    // Ctrl moves the current object back to "b" and leaves the marks. The Space that follows
    // therefore takes out "b" and not "c", which was added last.
    Key(KEYCODE_UP, QUAL_CTRL);
    EXPECT_STREQ(GetCurrentGadget(w)->name.text, "b");
    EXPECT_EQ(Selection(FinderObjects(f)), (std::vector<bool>{false, true, true}));
    Letter(' ');
    EXPECT_EQ(Selection(FinderObjects(f)), (std::vector<bool>{false, false, true})) << "Space toggles";
    // F5 shows a file made meanwhile.
    Write(places / "winkeys" / "new", {'n'});
    // The objects are fetched anew for each check and not held, because a rescan changes the list.
    EXPECT_EQ(FinderObjects(f).size(), 3u);
    // The function keys have consecutive codes, so F1 + 4 is F5.
    Key(KEYCODE_F1 + 4);
    EXPECT_EQ(FinderObjects(f).size(), 4u);
    // Backspace goes to the parent folder.
    Key(KEYCODE_BACKSPACE);
    EXPECT_EQ(std::string(f->path.text), inttest::Sys(places.string()));
}

TEST_F(FinderDriven, F4GoesToTheWindowManagersLastWindowAndSendsItItemThree)
{
    t_Window *other = Open(0, Place("other"), 300, 30, 200, 150);
    ASSERT_TRUE(IsWindow(other));
    t_Window *w = Active(Place("here"));
    ASSERT_TRUE(IsWindow(w));
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    // Set by hand, so that the test does not depend on how the manager keeps track of activations.
    m->last = other;
    static uint32_t heard;
    // The handler below is a plain function pointer and cannot capture, hence the static. Its
    // initialiser would run just once, so the value is reset here for repeated runs.
    heard = 0;
    other->message = [](t_Window *window, uint32_t item, uint32_t message, void *data) -> uint32_t {
        // Other messages pass through without touching the recorded item, so later traffic to the
        // window cannot overwrite it.
        heard = message == APP_MENU_MESSAGE ? item : heard;
        return FinderMessage(window, item, message, data);
    };
    Key(KEYCODE_F4);
    EXPECT_EQ(IGetActiveWindow(), other);
    EXPECT_EQ(heard, 3u);
    // The last window being the Finder itself: nothing happens.
    heard = 0;
    // The first F4 made this window active, and the switch may have changed the manager's entry.
    // Setting it again makes active and last window the same.
    m->last = other;
    Key(KEYCODE_F4);
    EXPECT_EQ(heard, 0u) << "F4 in the last window itself";
    other->message = FinderMessage;
}

// Checks just the question; the box is never answered, so no file is deleted by the test.
TEST_F(FinderDriven, DeleteAsksWithTheCountOfTheSelectedObjects)
{
    t_Window *w = Active(Folder("deleting", {"a", "b", "c"}));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    Key(KEYCODE_HOME);
    Key(KEYCODE_DOWN, QUAL_SHIFT);
    ASSERT_EQ(f->selected, 2u);
    Key(KEYCODE_DELETE);
    t_Window *box = nullptr;
    // A list ends in a node whose succ is null, and that node is no window, so the loop stops
    // before it. The box is looked for among the Finder's children first and in the manager's list
    // if it is not there.
    for (t_Node *n = w->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        box = std::string(n->name != nullptr ? n->name : "") == FinderText(6) ? reinterpret_cast<t_Window *>(n) : box;
    }
    if (box == nullptr) {
        T_WINDOW_MANAGER *m = CurrentWindowManager();
        for (t_Node *n = m->windows.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            box = std::string(n->name != nullptr ? n->name : "") == FinderText(6) ? reinterpret_cast<t_Window *>(n)
                                                                                  : box;
        }
    }
    ASSERT_TRUE(IsWindow(box)) << "a box titled text 6";
    T_MSGBOX_HANDLER *text = FindMsgBoxHandler(box);
    ASSERT_NE(text, nullptr);
    std::string expected = FinderText(5);
    // The text must hold "%d": without it find returns npos and replace throws.
    expected.replace(expected.find("%d"), 2, "2");
    EXPECT_STREQ(text->text.text, expected.c_str());
}

TEST_F(FinderDriven, TheSelectionBoxIsDrawnFromThePressToThePointer)
{
    t_Window *w = Active(Place("box"));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    const int16_t x0 = int16_t(w->user.x + 20), y0 = int16_t(w->user.y + 30);
    Pointer(ACT_LMOUSE_DOWN, x0, y0);
    ASSERT_NE(f->state & FINDERS_BOX, 0u);
    platform::SetPointerPosition(int16_t(x0 + 90), int16_t(y0 + 50));
    RunFrame();
    // One frame's drawing of the Finder: the dotted box from the press to the pointer.
    const std::vector<inttest::Recorded> drawn = RunFrameDrawing([&] { f->handler.refresh(&f->handler); });
    // The extents start inside out, at the ends of the int16_t range, so the first dot sets all
    // four sides.
    int16_t left = 32767, top = 32767, right = -32768, bottom = -32768;
    size_t dots = 0;
    for (const inttest::Recorded &r : drawn) {
        if (r.kind == inttest::Recorded::Text || r.colour != f->focuscolour) {
            continue;
        }
        dots++;
        left = std::min(left, r.x), top = std::min(top, r.y);
        right = std::max<int16_t>(right, int16_t(r.x + r.w)), bottom = std::max<int16_t>(bottom, int16_t(r.y + r.h));
    }
    ASSERT_GT(dots, 8u) << "dotted, not four solid lines";
    EXPECT_EQ(f->focuscolour >> 24, 0xFFu) << "seen: the focus colour is opaque";
    EXPECT_NEAR(left, x0, 1);
    EXPECT_NEAR(top, y0, 1);
    // Right and bottom are x + w and y + h, one past the last pixel, so they get a pixel more
    // tolerance than left and top.
    EXPECT_NEAR(right, x0 + 90, 2);
    EXPECT_NEAR(bottom, y0 + 50, 2);
    const uint32_t counter = f->boxcounter;
    RunFrame();
    // The counter runs from 0 to 32 and then starts over: after 32 comes 33 % 33 = 0.
    EXPECT_EQ(f->boxcounter, (counter + 1) % 33) << "the pattern walks once a frame";

    Pointer(ACT_LMOUSE_UP, int16_t(x0 + 90), int16_t(y0 + 50));
    EXPECT_EQ(f->state & FINDERS_BOX, 0u);
    const std::vector<inttest::Recorded> after = RunFrameDrawing([&] { f->handler.refresh(&f->handler); });
    for (const inttest::Recorded &r : after) {
        // The search is limited to the old box's area, since the focus colour may be drawn
        // elsewhere in the window.
        EXPECT_FALSE(r.kind != inttest::Recorded::Text && r.colour == f->focuscolour && r.x >= x0 && r.x <= x0 + 90 &&
                     r.y >= y0 && r.y <= y0 + 50)
            << "no box after the release";
    }
}

}  // namespace
