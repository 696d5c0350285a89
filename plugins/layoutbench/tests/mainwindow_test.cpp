// The tool as the program starts it (LoadApplication with its registered state), on the
// recording back-end with the pointer and the keyboard: pages made by the New Window band,
// opened from files dropped on the main window, saved by Ctrl+S, Ctrl+W and Save all through
// the "Save Source as" selector, closed with the save query answered; the menus' enabling,
// the Undo item after a move, the stored block and its documents.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "application/asksave.h"
#include "application/drop.h"
#include "application/tests/app_fixture.h"
#include "application/toolsetup.h"
#include "exec/tests/testing.h"
#include "intuition/input.h"
#include "intuition/menu.h"
#include "intuition/msgbox.h"
#include "intuition/requester.h"
#include "intuition/toolbar.h"
#include "limner/font.h"
#include "platform/pointer.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/layoutbench/tests/layoutbench_fixture.h"
#include "selectors/filesel.h"

namespace {

namespace fs = std::filesystem;

// What Answer gives back to the tool's save query. SetUp starts each test with cancel, so a test
// that wants a page to close sets yes or no before it sends the close.
uint32_t answer = ASK_SAVE_CANCEL;
// Counts the calls of Answer since the last reset. A test that has already caused questions sets
// it back to 0 before it counts again.
uint32_t asked = 0;
std::string question;
// Takes the place of the real query through the LayoutbenchAskSave pointer, so a close gets its
// answer at once and no box waits for a click. The text is copied into question, which lets a test
// check it after the call.
uint32_t Answer(t_Window *, const char *, const char *text)
{
    asked++;
    question = text;
    return answer;
}

// Works for the capital letters, whose codes are consecutive: 'S' - 'A' is 18, so Ctrl('S') is
// KEYCODE_CTRL_A + 18.
uint16_t Ctrl(char c) { return uint16_t(KEYCODE_CTRL_A + (c - 'A')); }

// A window of that name anywhere in the window tree, or null.
t_Window *FindAny(t_List *windows, const char *name)
{
    // The list ends in a tail node whose succ is null, and that node is no window, so the loop
    // stops before it. A window's own name is compared before its children are searched, and the
    // first match in list order wins.
    for (t_Node *n = windows->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        if (!IsWindow(w)) {
            continue;
        }
        if (w->node.name != nullptr && std::strcmp(w->node.name, name) == 0) {
            return w;
        }
        if (t_Window *inside = FindAny(&w->children, name)) {
            return inside;
        }
    }
    return nullptr;
}
t_Window *FindAny(const char *name)
{
    // Starts at the window manager's top level. The recursion above then reaches boxes and
    // selectors that were opened as children of the main window or of a page.
    return FindAny(&CurrentWindowManager()->windows, name);
}

class LayoutbenchTool : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be asked for here before anything is built on a screen that may not exist.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The process id and the test's name keep two test processes, or two tests of one process,
        // out of each other's files.
        tmp = fs::temp_directory_path() /
              ("layoutbench_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder of the same name may remain from a run that
        // was broken off. Its files would make Drop skip its copy and would satisfy the checks for
        // saved files.
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        platform::SetPointerPosition(0, 0);
        // The pointer, its display and the keyboard handler are in place before the tool opens,
        // because the tests drive the tool through posted mouse and key events.
        ASSERT_NE(NewMouseReadHandler(&_IntBase.controllist, 640, 480), nullptr);
        ASSERT_NE(NewMouseDisplayHandler(_IntBase.displaylist, MOUSE_POINTER_BANK), nullptr);
        // The display list may already have its keyboard handler. The search by name prevents a
        // second one.
        if (FindNode(_IntBase.displaylist->head, "Keyboard") == nullptr) {
            ASSERT_NE(NewKeyboardHandler(_IntBase.displaylist), nullptr);
        }
        // LoadApplication is given just the name, so the definition has to be registered under it
        // before OpenTool runs.
        Register(LAYOUTBENCH_NAME)->definition = AddApplication(LAYOUTBENCH_NAME, OpenLayoutbenchWindow, "");
        // An ASSERT inside OpenTool leaves OpenTool only. The wrapper ends SetUp as well, before
        // the lines below use lb's tool state.
        ASSERT_NO_FATAL_FAILURE(OpenTool());
        // The closing backslash belongs to the setting: a file name is put straight behind the
        // folder, as the check on "first.cpp" shows.
        const std::string folder = exectest::Sys(tmp) + "\\";
        std::snprintf(LayoutbenchConfig()->folder, sizeof(LayoutbenchConfig()->folder), "%s", folder.c_str());
        answer = ASK_SAVE_CANCEL;
        asked = 0;
        LayoutbenchAskSave = Answer;
        Frames(2);
    }
    void TearDown() override
    {
        // Set before the base class tears down, while the query still leads to Answer: a modified
        // page that is closed then gets No and cannot hold its window open.
        answer = ASK_SAVE_NO;
        *LayoutbenchConfig() = T_PAGE_TOOL_CONFIG{};
        fs::remove_all(tmp);
        AppTest::TearDown();
        // Put back last, after the base tear-down, so that a question asked during it still goes
        // to Answer and not to the real box.
        LayoutbenchAskSave = AskSaveChanges;
    }
    // The tool opened in a 640x480 main window: main and lb are its.
    void OpenTool()
    {
        // Also called a second time by the test that closes and reopens the tool. It then replaces
        // main and lb, which pointed at the closed window and its state.
        T_CREATE_APPLICATION record{};
        record.x = 0, record.y = 0, record.width = 640, record.height = 480;
        main = LoadApplication(LAYOUTBENCH_NAME, &record);
        ASSERT_NE(main, nullptr);
        lb = FindLayoutbench(main);
        ASSERT_NE(lb, nullptr);
    }
    static void Frames(int n)
    {
        for (int i = 0; i < n; i++) {
            RunFrame();
        }
    }
    static void Post(uint16_t type, int16_t x, int16_t y)
    {
        // The pointer is moved and a frame run before the button event is posted, so the tool has
        // seen the new position when the event arrives. The two frames afterwards let it work the
        // event off.
        platform::SetPointerPosition(x, y);
        RunFrame();
        PostMouseEvent(type, x, y, 0);
        Frames(2);
    }
    static void Drag(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
    {
        Post(ACT_LMOUSE_DOWN, x1, y1);
        // A stop half way makes the band or the dragged gadget follow real movement instead of
        // jumping from press to release. A drag from (20, 40) to (220, 160) pauses at (120, 100).
        platform::SetPointerPosition(int16_t((x1 + x2) / 2), int16_t((y1 + y2) / 2));
        Frames(2);
        platform::SetPointerPosition(x2, y2);
        Frames(2);
        Post(ACT_LMOUSE_UP, x2, y2);
    }
    static void Key(uint16_t code)
    {
        PostKeyMessage(code, 0);
        Frames(2);
    }
    // A page made with the New Window band on the main window's user area.
    t_Window *NewPage(int16_t x, int16_t y, int16_t w, int16_t h)
    {
        // x and y count from the main window's user area, so its origin is added to both corners.
        // The result is the active page: if the band is refused it is the page that was active
        // before, or null if there was none.
        const T_RPOS &u = main->user;
        Drag(int16_t(u.x + x), int16_t(u.y + y), int16_t(u.x + x + w), int16_t(u.y + y + h));
        return lb->activepage;
    }
    // A gadget of a tool drawn with a band on the page.
    t_gadget *Draw(t_Window *page, uint16_t tool, int16_t x, int16_t y, int16_t w, int16_t h)
    {
        // The tool has to be chosen before the drag, since the same drag on a page makes whatever
        // the active entry stands for. Tool 12, for instance, draws the "New Button" gadget.
        SetActiveToolBarEntry(lb->toolbar, tool);
        Drag(int16_t(page->user.x + x), int16_t(page->user.y + y), int16_t(page->user.x + x + w),
             int16_t(page->user.y + y + h));
        // The new gadget is taken to be the last one of the page's list. On a page without gadgets
        // the result is null, and after a refused band it is an older gadget.
        t_gadget *last = nullptr;
        for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
            last = g;
        }
        return last;
    }
    std::vector<t_Window *> Pages() const
    {
        std::vector<t_Window *> out;
        // Other children of the main window, such as the tool bar or a message box, are passed
        // over. The order is that of the child list, with the front window first.
        for (t_Node *n = main->children.head; n->succ != nullptr; n = n->succ) {
            if (IsPageWindow(reinterpret_cast<t_Window *>(n))) {
                out.push_back(reinterpret_cast<t_Window *>(n));
            }
        }
        return out;
    }
    // A copy of the shipped page under another name, dropped on the main window.
    t_Window *Drop(const char *name)
    {
        // An existing copy is left alone, so dropping the same name again offers the tool the very
        // same file, with whatever has been saved into it.
        if (!fs::exists(tmp / name)) {
            fs::copy_file(fs::path(std::getenv("ZVX_TEST_DATA")) / "dialog.cpp", tmp / name);
        }
        const std::string folder = exectest::Sys(tmp);
        // The record points at the local folder string and at name. Both live until the function
        // returns, which covers the message and the frame after it.
        const T_DROPPED_FILE file{folder.c_str(), name};
        SendWindowMessage(main, DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&file));
        Frames(1);
        // This is the active page, which need not be the dropped one. When the tool refuses the
        // file, the page that was active before comes back.
        return lb->activepage;
    }
    // The "Save Source as" selector open on the screen, or null.
    static t_Window *SaveSelector()
    {
        t_Window *w = FindAny("Save Source as");
        return IsWindow(w) ? w : nullptr;
    }
    // The name typed into the selector and its OK pressed.
    void AnswerSave(const char *name)
    {
        t_Window *w = SaveSelector();
        ASSERT_NE(w, nullptr);
        T_FILE_SELECTOR *state = GetFileSelector(w);
        ASSERT_NE(state, nullptr);
        // The name has to be in the selector before OK is sent, because OK acts on the name it
        // holds at that moment. OK is sent as a message, so its place on the screen does not
        // matter.
        ASSERT_TRUE(SetFileSelectorName(state, name));
        SendWindowMessage(w, REQ_ITEM_OK, ACT_LMOUSE_UP, nullptr);
        Frames(2);
    }
    static std::string PathOf(t_Window *page)
    {
        T_PAGE_DOCUMENT *doc = FindPageDocument(page);
        // A page that has never been saved or read has no path text and gives the empty string.
        return doc != nullptr && doc->path.text != nullptr ? doc->path.text : "";
    }
    t_Menu *Item(uint32_t code) const { return FindMenuInHandler(FindMenuHandler(main), code); }
    bool Enabled(uint32_t code) const
    {
        t_Menu *m = Item(code);
        // A code without a menu item counts as not enabled.
        return m != nullptr && (m->flags & MENUF_DISABLED) == 0;
    }

    fs::path tmp;
    t_Window *main = nullptr;
    T_LAYOUTBENCH *lb = nullptr;
};

TEST_F(LayoutbenchTool, TheSameFileOpenedTwiceComesToTheFront)
{
    t_Window *first = Drop("a.cpp");
    ASSERT_NE(first, nullptr);
    t_Window *other = Drop("b.cpp");
    ASSERT_NE(other, first);
    // The third drop makes no page and leaves the active page alone, so Drop returns b's page
    // although a's page is the one now in front.
    EXPECT_EQ(Drop("a.cpp"), other) << "no page opened";
    EXPECT_EQ(Pages().size(), 2u);
    t_Window *box = FindAny("Layoutbench error");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(std::string(FindMsgBoxHandler(box)->text.text), "File " + exectest::Sys(tmp / "a.cpp") + " is already open.");
    EXPECT_EQ(Pages().front(), first) << "the open page in front";
    // The dropped files are the recent ones, items of code 2 before the separator and Exit.
    t_List &file = lb->filemenu->items;
    // tailpred is the last real item of the list, Exit. The item before it has to be the
    // separator, with the recent files above the two.
    auto *last = reinterpret_cast<t_Menu *>(file.tailpred);
    EXPECT_EQ(last->itemcode, LB_CMD_EXIT);
    EXPECT_EQ(reinterpret_cast<t_Menu *>(last->node.pred)->type, MENU_SEPARATOR);
    uint32_t recent = 0;
    for (t_Node *n = file.head; n->succ != nullptr; n = n->succ) {
        recent += reinterpret_cast<t_Menu *>(n)->itemcode == LB_RECENT_ITEM ? 1 : 0;
    }
    // Three drops give two items: a.cpp, dropped twice, is listed once.
    EXPECT_EQ(recent, 2u);
}

TEST_F(LayoutbenchTool, SaveOnANewPageAsksForANameThenSavesAtOnce)
{
    t_Window *page = NewPage(20, 40, 200, 120);
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->node.name, "New Window");
    Draw(page, 12, 10, 10, 80, 20);
    Key(Ctrl('S'));
    ASSERT_NE(SaveSelector(), nullptr) << "a page without its file asks for one";
    EXPECT_EQ(GetFileSelector(SaveSelector())->item, LB_REQ_SAVE);
    AnswerSave("first");
    EXPECT_EQ(SaveSelector(), nullptr);
    const fs::path file = tmp / "first.cpp";
    ASSERT_TRUE(fs::exists(file)) << "\".cpp\" added to a name without extension";
    // "\first.cpp" has 10 characters. The length is tested first because size() - 10 on a shorter
    // path would wrap round to a huge position and substr would throw.
    EXPECT_TRUE(PathOf(page).size() > 10 && PathOf(page).substr(PathOf(page).size() - 10) == "\\first.cpp") << PathOf(page);
    EXPECT_EQ(page->state & WS_MODIFIED, 0u);
    EXPECT_EQ(LayoutbenchConfig()->folder + std::string("first.cpp"), PathOf(page)) << "the folder kept";
    // Moved, then Ctrl+S writes at once.
    fs::remove(file);
    // The first gadget covers y 10 to 30, so a band from y 50 starts on bare page and draws a
    // gadget instead of moving the first one.
    Draw(page, 1, 10, 50, 80, 20);
    ASSERT_NE(page->state & WS_MODIFIED, 0u);
    Key(Ctrl('S'));
    EXPECT_EQ(SaveSelector(), nullptr);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(page->state & WS_MODIFIED, 0u);
    // Ctrl+W always asks, starting at the page's own file.
    Key(Ctrl('W'));
    ASSERT_NE(SaveSelector(), nullptr);
    EXPECT_STREQ(GetFileSelector(SaveSelector())->name, "first.cpp");
    AnswerSave("second.src");
    EXPECT_TRUE(fs::exists(tmp / "second.src")) << "a name with an extension keeps it";
}

TEST_F(LayoutbenchTool, SaveAllWritesEachPageToItsOwnFile)
{
    t_Window *fresh = NewPage(300, 200, 300, 200);
    ASSERT_NE(fresh, nullptr);
    t_Window *a = Drop("a.cpp");
    t_Window *b = Drop("b.cpp");
    for (t_Window *p : {a, b, fresh}) {
        WindowToFront(p);
        Frames(1);
        // Each page comes to the front first, so that no other page catches the band. In the
        // shipped dialog the group box ends at y 96 and the OK button starts at x 100, which
        // leaves the place from (16, 104) to (76, 124) free.
        Draw(p, 12, 16, 104, 60, 20);
        ASSERT_NE(p->state & WS_MODIFIED, 0u);
    }
    SendWindowMessage(main, LB_CMD_SAVE_ALL, APP_MENU_MESSAGE, nullptr);
    Frames(2);
    EXPECT_EQ(a->state & WS_MODIFIED, 0u);
    EXPECT_EQ(b->state & WS_MODIFIED, 0u);
    EXPECT_NE(exectest::Read(tmp / "a.cpp").find("CreateGadget(\"New Button\")"), std::string::npos);
    EXPECT_NE(exectest::Read(tmp / "b.cpp").find("CreateGadget(\"New Button\")"), std::string::npos);
    t_Window *selector = SaveSelector();
    ASSERT_NE(selector, nullptr) << "the page without a file asks";
    EXPECT_EQ(selector->parent, fresh)
        << "its own selector";
    // An open selector has saved nothing yet, so the page keeps its modified mark until a name is
    // given.
    EXPECT_NE(fresh->state & WS_MODIFIED, 0u);
}

TEST_F(LayoutbenchTool, AFailedSaveLeavesThePageModifiedAndClosingAsksAgain)
{
    t_Window *page = NewPage(20, 40, 200, 120);
    Draw(page, 12, 10, 10, 80, 20);
    // This folder is never made, so the file below it cannot be created and the save has to fail.
    const fs::path missing = tmp / "missing";
    EXPECT_FALSE(SaveDocumentAs(page, exectest::Sys(missing).c_str(), "x", true));
    EXPECT_NE(page->state & WS_MODIFIED, 0u) << "not written: still modified";
    EXPECT_NE(FindAny("Document Save error"), nullptr);
    answer = ASK_SAVE_CANCEL;
    SendWindowMessage(page, 0, ACT_TERMINATE, nullptr);
    Frames(1);
    EXPECT_EQ(asked, 1u);
    EXPECT_EQ(question, "The Page 'New Window' has not been saved, save before closing ?");
    EXPECT_TRUE(lbtest::Alive(page)) << "cancel leaves it open";
}

TEST_F(LayoutbenchTool, ClosingAModifiedPageAnsweredYesSavesAsThenCloses)
{
    t_Window *page = NewPage(20, 40, 200, 120);
    Draw(page, 12, 10, 10, 80, 20);
    answer = ASK_SAVE_YES;
    // The menu command goes to the main window and closes the active page. Further down the page
    // itself gets ACT_TERMINATE, so both ways into the question are covered.
    SendWindowMessage(main, LB_CMD_CLOSE, APP_MENU_MESSAGE, nullptr);
    Frames(1);
    ASSERT_NE(SaveSelector(), nullptr) << "yes on a page without a file: Save as";
    EXPECT_TRUE(lbtest::Alive(page));
    // Cancelled: the page stays.
    SendWindowMessage(SaveSelector(), REQ_ITEM_CANCEL, ACT_LMOUSE_UP, nullptr);
    Frames(2);
    EXPECT_EQ(SaveSelector(), nullptr);
    EXPECT_TRUE(lbtest::Alive(page));
    // The cancel has to take back the wish to close. If the mark stayed set, it would still be
    // there at the next save of a page the user chose to keep.
    EXPECT_EQ(FindPageDocument(page)->closeaftersave, 0);
    // Asked again, yes, saved: the page closes after the save.
    SendWindowMessage(page, 0, ACT_TERMINATE, nullptr);
    Frames(1);
    AnswerSave("closing");
    EXPECT_TRUE(fs::exists(tmp / "closing.cpp"));
    EXPECT_FALSE(lbtest::Alive(page));
    EXPECT_EQ(lb->activepage, nullptr);
    // An unmodified page closes without a question; No closes without saving.
    t_Window *other = NewPage(20, 40, 200, 120);
    Draw(other, 12, 10, 10, 80, 20);
    answer = ASK_SAVE_NO;
    // The page before has already asked twice, so the count starts again for this one.
    asked = 0;
    SendWindowMessage(other, 0, ACT_TERMINATE, nullptr);
    Frames(1);
    EXPECT_EQ(asked, 1u);
    EXPECT_FALSE(lbtest::Alive(other));
}

TEST_F(LayoutbenchTool, TheMenusFollowThePages)
{
    // The enabling is worked out when the menu opens, so this message is sent again after each
    // change before the items are looked at.
    SendWindowMessage(main, 0, ACT_MENU_OPEN, nullptr);
    for (uint32_t code : {LB_CMD_CLOSE, LB_CMD_SAVE, LB_CMD_SAVE_AS, LB_CMD_CLOSE_ALL, LB_CMD_SAVE_ALL}) {
        EXPECT_FALSE(Enabled(code)) << code;
    }
    EXPECT_TRUE(Enabled(LB_CMD_OPEN));
    EXPECT_TRUE(Enabled(LB_CMD_EXIT));
    for (uint32_t code : {LB_CMD_HORIZONTAL, LB_CMD_VERTICAL, LB_CMD_SIZE_TO_CONTENT, LB_CMD_TAB_ORDER, LB_CMD_UNDO,
                          LB_CMD_SELECT_ALL}) {
        EXPECT_FALSE(Enabled(code)) << code;
    }
    EXPECT_TRUE(Enabled(LB_CMD_SETTINGS));
    t_Window *page = NewPage(20, 40, 200, 120);
    ASSERT_NE(page, nullptr);
    SendWindowMessage(main, 0, ACT_MENU_OPEN, nullptr);
    for (uint32_t code : {LB_CMD_CLOSE, LB_CMD_SAVE, LB_CMD_SAVE_AS, LB_CMD_CLOSE_ALL, LB_CMD_SAVE_ALL,
                          LB_CMD_HORIZONTAL, LB_CMD_TAB_ORDER, LB_CMD_SELECT_ALL}) {
        EXPECT_TRUE(Enabled(code)) << code;
    }
    EXPECT_FALSE(Enabled(LB_CMD_UNDO)) << "nothing done yet";
    EXPECT_EQ(main->subtitle, FindPageDocument(page)->name) << "the active page's name in the title bar";
    // A move: the Undo item names it and is as wide as its text and twice the font height.
    t_gadget *g = Draw(page, 12, 10, 10, 80, 20);
    // The press lies 20 and 10 pixels inside the 80 by 20 gadget, away from its edges, so the drag
    // moves it by 20 each way instead of sizing it.
    Drag(int16_t(g->screen.x + 20), int16_t(g->screen.y + 10), int16_t(g->screen.x + 40), int16_t(g->screen.y + 30));
    SendWindowMessage(main, 0, ACT_MENU_OPEN, nullptr);
    t_Menu *undo = Item(LB_CMD_UNDO);
    ASSERT_NE(undo, nullptr);
    EXPECT_STREQ(undo->text.text, "Undo Move gadget");
    EXPECT_TRUE(Enabled(LB_CMD_UNDO));
    T_FONT *font = _IntBase.prefs.MENU_FONT;
    EXPECT_EQ(undo->w, GetFontStringWidth(font, "Undo Move gadget") + 2 * GetFontHeight(font));
}

TEST_F(LayoutbenchTool, TheNewWindowBandNeedsThirtyTwoByTwelve)
{
    // One pixel too narrow here, one too low on the next line, and exactly 32 by 12 below. No page
    // exists yet, so a refused band shows as null.
    EXPECT_EQ(NewPage(20, 40, 31, 60), nullptr);
    EXPECT_EQ(NewPage(20, 40, 60, 11), nullptr);
    EXPECT_TRUE(Pages().empty());
    t_Window *page = NewPage(20, 40, 32, 12);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->flags & 0x7Cu, 0x7Cu);
    EXPECT_EQ(lb->bandactive, 0);
}

TEST_F(LayoutbenchTool, TheSettingsWindowSetsTheFlagsAtOnce)
{
    SendWindowMessage(main, LB_CMD_SETTINGS, APP_MENU_MESSAGE, nullptr);
    Frames(2);
    t_Window *w = FindAny("Settings for Layoutbench");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pos.x, 236);
    EXPECT_EQ(w->pos.w, 340);
    t_gadget *backups = FindGadgetByItemCode(w, 3);
    ASSERT_NE(backups, nullptr);
    Post(ACT_LMOUSE_DOWN, int16_t(backups->screen.x + 4), int16_t(backups->screen.y + 4));
    Post(ACT_LMOUSE_UP, int16_t(backups->screen.x + 4), int16_t(backups->screen.y + 4));
    // One click takes a single flag away and the two others remain, which also shows that all
    // three are set by default.
    EXPECT_EQ(LayoutbenchConfig()->flags, LB_OPTIMISE_SOURCE | LB_ORDER_BY_TYPE) << "backups off";
    t_gadget *path = FindGadgetByItemCode(w, 50);
    ASSERT_NE(path, nullptr);
    // The addresses are compared, not the characters: the gadget edits the setting's own buffer,
    // so there is no value to copy back on closing.
    EXPECT_EQ(GetStringGadget(path)->text, LayoutbenchConfig()->backuppath) << "edited in place";
}

TEST_F(LayoutbenchTool, AboutShowsTheVersion)
{
    SendWindowMessage(main, LB_CMD_ABOUT, APP_MENU_MESSAGE, nullptr);
    Frames(1);
    t_Window *box = FindAny("About Layoutbench");
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(FindMsgBoxHandler(box)->text.text, "Layoutbench Version 0.62");
    EXPECT_EQ(FindMsgBoxHandler(box)->iconbank, main->iconbank);
    SendWindowMessage(main, LB_REQ_ABOUT, ACT_REQUESTER_OK, nullptr);
    EXPECT_TRUE(lbtest::Alive(main)) << "its answer is ignored";
}

// ---- the stored block ---------------------------------------------------------------------------------

std::vector<uint8_t> Block(const std::vector<std::string> &docs)
{
    // The path "Old" differs from the default "Backup", so a reader that fell back to its defaults
    // can be told from one that read the block.
    T_PAGE_TOOL_CONFIG c;
    std::snprintf(c.folder, sizeof(c.folder), "%s", "C:\\Pages\\");
    std::snprintf(c.backuppath, sizeof(c.backuppath), "%s", "Old");
    c.flags = LB_SAVE_BACKUPS;
    c.propertiesrect[0] = 5, c.propertiesrect[2] = 200;
    return WritePageToolConfig(c, docs);
}

void PutU32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    // Lowest byte first: 4000, which is 0xFA0, becomes A0 0F 00 00. The four bytes have to lie
    // inside the vector, as nothing here checks it.
    for (int i = 0; i < 4; i++) {
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
}

TEST(PageToolConfig, ASoundBlockReadsBack)
{
    const std::vector<uint8_t> b = Block({"C:\\a.cpp", "C:\\b.cpp"});
    // The fixed part is 548 bytes. Each path adds a 4-byte length and its 8 characters with their
    // NUL, 13 bytes, so two paths give 574.
    ASSERT_EQ(b.size(), 548u + 2 * (4 + 9));
    T_PAGE_TOOL_CONFIG c;
    std::vector<std::string> docs;
    ASSERT_TRUE(ReadPageToolConfig(b.data(), uint32_t(b.size()), &c, &docs));
    EXPECT_EQ(docs, (std::vector<std::string>{"C:\\a.cpp", "C:\\b.cpp"}));
    EXPECT_STREQ(c.folder, "C:\\Pages\\");
    EXPECT_STREQ(c.backuppath, "Old");
    EXPECT_EQ(c.flags, LB_SAVE_BACKUPS);
    EXPECT_EQ(c.propertiesrect[2], 200);
    EXPECT_EQ(b[516] | b[517] << 8, 548 + 26) << "the size field";
    EXPECT_EQ(b[524] | b[525] | b[526] | b[527], 0) << "the run-time slot is written 0";
}

TEST(PageToolConfig, AnUnsoundBlockDiscardsTheDocuments)
{
    const std::vector<uint8_t> good = Block({"C:\\a.cpp"});
    struct Case {
        const char *name;
        std::vector<uint8_t> block;
        bool fields;   // the fixed fields still read
    };
    std::vector<Case> cases;
    // One byte less than the fixed part: no field can be trusted to be there, and the settings
    // stay at their defaults.
    cases.push_back({"short", std::vector<uint8_t>(good.begin(), good.begin() + 547), false});
    std::vector<uint8_t> longer = good;
    // The extra byte leaves the size field at 561 while the block now has 562 bytes.
    longer.push_back(0);
    cases.push_back({"long", longer, true});
    std::vector<uint8_t> past = good;
    // Offset 548 holds the first path's length, 516 the block's size and 528 the number of paths.
    // The size is written to match, so the path's length alone is wrong.
    PutU32(past, 548, 4000);
    PutU32(past, 516, uint32_t(past.size()));
    cases.push_back({"a path past the end", past, true});
    std::vector<uint8_t> count = good;
    PutU32(count, 528, 0xFFFFFFFF);
    cases.push_back({"a count of 0xFFFFFFFF", count, true});
    std::vector<uint8_t> zero = good;
    PutU32(zero, 548, 0);
    cases.push_back({"a path length of 0", zero, true});
    std::vector<uint8_t> nonul = good;
    // 548 + 4 + 8 is 560, the last byte of the 561-byte block and the NUL of its one path.
    nonul[548 + 4 + 8] = 'x';
    cases.push_back({"a path without its NUL", nonul, true});
    std::vector<uint8_t> folder = good;
    // The folder takes the 256 bytes from 4 to 259. Filled to the end, it has no NUL to stop at.
    std::fill(folder.begin() + 4, folder.begin() + 260, uint8_t('a'));
    cases.push_back({"a folder without its NUL", folder, true});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        T_PAGE_TOOL_CONFIG config;
        // An entry is put in beforehand, so an empty list afterwards shows that the reader cleared
        // it and did not just leave it alone.
        std::vector<std::string> docs{"kept?"};
        EXPECT_FALSE(ReadPageToolConfig(c.block.data(), uint32_t(c.block.size()), &config, &docs));
        EXPECT_TRUE(docs.empty());
        EXPECT_STREQ(config.backuppath, c.fields ? "Old" : "Backup");
    }
    // 10,000 paths, as many as the block holds: all read.
    std::vector<std::string> many(10000, "C:\\p.cpp");
    const std::vector<uint8_t> big = Block(many);
    T_PAGE_TOOL_CONFIG config;
    std::vector<std::string> docs;
    EXPECT_TRUE(ReadPageToolConfig(big.data(), uint32_t(big.size()), &config, &docs));
    EXPECT_EQ(docs.size(), 10000u);
}

TEST_F(LayoutbenchTool, ClosingStoresThePagesWithFilesAndTheNextOpenReopensThem)
{
    t_Window *a = Drop("a.cpp");
    t_Window *b = Drop("b.cpp");
    NewPage(420, 300, 160, 80);
    ASSERT_EQ(Pages().size(), 3u);
    ASSERT_NE(lb->setup, nullptr);
    StoreOpenDocuments(main, LayoutbenchConfig(), lb->toolbar->window);
    // The bytes are copied out because the tool is closed below, and its setup cannot be relied on
    // after that.
    const std::vector<uint8_t> block(static_cast<uint8_t *>(lb->setup->config),
                                     static_cast<uint8_t *>(lb->setup->config) + lb->setup->configsize);
    T_PAGE_TOOL_CONFIG c;
    std::vector<std::string> docs;
    ASSERT_TRUE(ReadPageToolConfig(block.data(), uint32_t(block.size()), &c, &docs));
    // Back to front is the order for opening them again: the page opened last ends up in front,
    // where it was.
    EXPECT_EQ(docs, (std::vector<std::string>{PathOf(a), PathOf(b)})) << "back to front; the new page has no file";
    // Closed: the new page is modified (asked, answered No), the two others close at once.
    answer = ASK_SAVE_NO;
    SendWindowMessage(main, LB_CMD_EXIT, APP_MENU_MESSAGE, nullptr);
    Frames(2);
    EXPECT_FALSE(lbtest::Alive(main));
    // The next open, with the block kept, reopens them in order at its first display.
    fs::remove(tmp / "a.cpp");
    ASSERT_NO_FATAL_FAILURE(OpenTool());
    // The tool state holds this list by a plain pointer, so the old one is deleted before another
    // takes its place. The list has to be set before the first-run message, which is what reads
    // it.
    delete lb->reopen;
    lb->reopen = new std::vector<std::string>(docs);
    SendWindowMessage(main, 0, ACT_FIRSTTIME_RUN, main);
    Frames(1);
    ASSERT_EQ(Pages().size(), 1u) << "the missing file is skipped";
    // docs[0] is a.cpp, removed above, so the one page left has to be b.cpp's. A failed file must
    // not stop the ones after it.
    EXPECT_EQ(PathOf(Pages()[0]), docs[1]);
    t_Window *box = FindAny("Layoutbench error");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(std::string(FindMsgBoxHandler(box)->text.text), "Could not open page in file " + docs[0]);
}

}  // namespace
