// Sessions opened, closed, saved and switched through the resource type, the log-in window,
// the session tasks, the screenshot key and the quick launch, on a temporary root with a
// recording test application "Editor".
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "gadget/gadget.h"
#include "gadget/string.h"
#include "intuition/desktop.h"
#include "intuition/input.h"
#include "intuition/window.h"
#include "limner/mainthread.h"
#include "session/tests/session_fixture.h"

namespace {

using namespace sessiontest;

// What a test application does when asked to close.
enum class Close { Normally, Refuse };

// The callbacks handed to the application table are static functions without a fixture pointer, so
// what they record and consult (opened, names, refuse) is static too and outlives each test. SetUp
// therefore empties it before any window can open. Tests drive the real session code, then compare
// these records, the window list, the log and the files under the temporary root.
class Sessions : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // A skip or fatal failure in the base set-up does not leave this function by itself, so it
        // is checked here. The test body is then not run, but TearDown still is and must cope with
        // a half-made fixture.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        UseTemporaryRoot();
        opened.clear();
        names.clear();
        refuse.clear();
        AddApplication("Editor", OpenEditor, "");
        running.store(1);
        // The session base gets the address, not a copy, so a quit shows up in running, where the
        // escape test reads it as 0.
        _SessionBase.running = &running;
    }
    void TearDown() override
    {
        // finder is set only if RecordFinder found its entry. The original function goes back
        // before the base class tears down, while the entry can still be reached.
        if (finder != nullptr) {
            finder->open = finderopen;
        }
        SetScreenModeApply(nullptr);
        SessionTest::TearDown();
    }

    // SessionIni("Race", "Newcomer") gives Newcomer/Sessions/Race/session.ini below the users'
    // folder; without a user it is Default's.
    fs::path SessionIni(const char *name, const char *user = "Default") const
    {
        return Users() / user / "Sessions" / name / "session.ini";
    }
    void MakeSession(const char *name, const std::string &text) { WriteFile(SessionIni(name), text); }
    T_RESOURCE *Open(const char *name) { return OpenResource(&_SessionBase.sessions, name, 0, 0); }
    // The list ends in a node whose succ is null, which is no window, so the walk stops on it and
    // an empty list gives an empty vector. No window manager gives the same. The cast relies on
    // the node being the first member of t_Window.
    std::vector<t_Window *> Windows() const
    {
        std::vector<t_Window *> out;
        T_WINDOW_MANAGER *m = CurrentWindowManager();
        for (t_Node *n = m != nullptr ? m->windows.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
            out.push_back(reinterpret_cast<t_Window *>(n));
        }
        return out;
    }
    // Matches the start of the name, so an instance name with something after "Editor" counts too.
    // The order is that of the manager's window list, not the order of opening.
    std::vector<t_Window *> Editors() const
    {
        std::vector<t_Window *> out;
        for (t_Window *w : Windows()) {
            if (w->node.name != nullptr && std::string(w->node.name).rfind("Editor", 0) == 0) {
                out.push_back(w);
            }
        }
        return out;
    }
    // The log lines that start with the text.
    static std::vector<std::string> Logged(const std::string &start)
    {
        std::vector<std::string> out;
        for (const std::string &line : log) {
            if (line.rfind(start, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    // A search that finds nothing may end on the list's closing node instead of null, so a hit
    // also needs a succ.
    static bool ControlHas(const char *name)
    {
        t_Node *n = FindNode(_IntBase.controllist.head, name);
        return n != nullptr && n->succ != nullptr;
    }
    // The RUN lines of a session file, in order.
    std::vector<std::string> RunLines(const char *name) const
    {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(SessionIni(name)));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("RUN=", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    // Plain copies of the creation record, taken during the callback, so tests can read them after
    // the record is gone. A null file is stored as an empty string.
    struct Opened {
        int16_t x, y, w, h;
        uint32_t startkind, flags;
        std::string file;
        bool progress;   // the session's progress bar was up
        T_RPOS bar;      // where it was
    };
    // Handles ACT_TERMINATE and answers 0 to everything else. A window listed in refuse stays
    // open; any other goes through CloseSessionApplication, the same path the tests call directly.
    static uint32_t EditorMessage(t_Window *window, uint32_t, uint32_t message, void *)
    {
        if (message != ACT_TERMINATE) {
            return 0;
        }
        if (std::find(refuse.begin(), refuse.end(), window) != refuse.end()) {
            // The refusal is reported through the shared state, and only while a session is
            // closing. A window asked to close at another time stays open without disturbing the
            // state.
            if (_SessionBase.state == SESSION_CLOSING) {
                _SessionBase.state = SESSION_CLOSE_REFUSED;
            }
            return 0;
        }
        CloseSessionApplication(window);
        return 0;
    }
    static t_Window *OpenEditor(T_CREATE_APPLICATION *record)
    {
        // Looked up before the editor's own window is made, so the record shows whether the
        // progress bar was up at the moment the application started.
        t_Window *bar = IFindWindow("Session");
        opened.push_back({record->x, record->y, record->width, record->height, record->startkind, record->flags,
                          record->file != nullptr ? record->file : "", bar != nullptr,
                          bar != nullptr ? bar->pos : T_RPOS{}});
        // The name is stored first because its characters are passed on as the window's name. A
        // deque does not move its elements on push_back, so earlier pointers stay valid; a growing
        // vector would move short strings and break them.
        names.push_back(record->instancename);
        T_WINDOWOBJINIT init{};
        init.x = record->x, init.y = record->y, init.w = record->width, init.h = record->height;
        init.flags = WF_MAXIMISE | WF_RESIZE;
        init.idcmp = ~0u;
        init.message = EditorMessage;
        return static_cast<t_Window *>(
            CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(names.back().c_str()), &init));
    }
    // Records the request and returns null, so no Finder window appears. The progress bar is not
    // looked up here, hence the fixed false and empty position.
    static t_Window *OpenFinder(T_CREATE_APPLICATION *record)
    {
        opened.push_back({record->x, record->y, record->width, record->height, record->startkind, record->flags,
                          record->file != nullptr ? record->file : "", false, T_RPOS{}});
        return nullptr;
    }
    // Swaps the Finder entry's open function for OpenFinder and keeps the old one for TearDown. If
    // no entry has that name, finder stays null, which the caller has to check. It must run before
    // the session whose Finder start is to be recorded.
    void RecordFinder()
    {
        for (t_Node *n = _ApplicationBase.applications.head; n->succ != nullptr; n = n->succ) {
            if (std::string(n->name) == "Finder") {
                finder = reinterpret_cast<T_APPLICATION_DEF *>(n);
                finderopen = finder->open;
                finder->open = OpenFinder;
                return;
            }
        }
    }

    static inline std::vector<Opened> opened;
    static inline std::deque<std::string> names;
    static inline std::vector<t_Window *> refuse;
    std::atomic<uint32_t> running{1};
    T_APPLICATION_DEF *finder = nullptr;
    t_ApplicationOpen finderopen = nullptr;
};

// ---- opening ---------------------------------------------------------------------------------------

// No sections: the default task bar along the bottom, no application, the light desktop,
// no fade; the user's "Session" section and the recent sessions name it.
TEST_F(Sessions, FileWithoutSectionsGivesTheDefaults)
{
    MakeSession("Empty", "");
    T_RESOURCE *session = Open("Empty");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(_SessionBase.state, uint32_t(SESSION_OPEN));
    EXPECT_EQ(_SessionBase.current, session);
    EXPECT_STREQ(_SessionBase.currentname, "Empty");
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    ASSERT_NE(m, nullptr);
    T_TASKBAR_HANDLER *bar = FindTaskBar(m->taskbar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->docking, uint16_t(TBDOCK_BOTTOM)) << "TASKBAR 0 is 16: the bottom edge";
    EXPECT_TRUE(Editors().empty());
    EXPECT_TRUE(IsWindow(IFindWindow("Light Desktop")));
    EXPECT_FALSE(ControlHas("fade") || ControlHas("fadeblock"));
    EXPECT_EQ(Logged("Opened session Empty [0] in ").size(), 1u);
    EXPECT_EQ(std::string(_SessionBase.recentsessions.head->name), "Empty");
    // The user file is read without any save call, so opening alone must have written the recent
    // session to disk.
    EXPECT_NE(ReadFile(Users() / "Default" / "user.ini").find("RECENT_SESSIONS=Empty"), std::string::npos);
    EXPECT_TRUE(fs::exists(Users() / "Default" / "QuickLaunch"));
}

// RUN lines restore their windows; the progress bar is up while they start unless flag 0
// of the session flags is set.
TEST_F(Sessions, RunLinesRestoreWindowsWithOrWithoutTheProgressBar)
{
    // After the name come x, y, width and height, then the window's flags. The second line has 12,
    // which is 8 + 4, and is expected active at the end; the third has 1 and is expected
    // maximised.
    MakeSession("Work", "[Applications]\n"
                        "RUN=Editor,10,20,300,200,0,'',0,7\n"
                        "RUN=Editor,30,40,320,240,12,'',5,9\n"
                        "RUN=Editor,50,60,200,100,1,'',0,11\n");
    // The same session is opened once per flag value. It must be removed at the end of each round,
    // so that the second round starts its applications afresh.
    for (const uint32_t flags : {0u, 1u}) {
        opened.clear();
        _SessionBase.sessionflags = flags;
        T_RESOURCE *session = Open("Work");
        ASSERT_NE(session, nullptr);
        ASSERT_EQ(opened.size(), 3u);
        // The expected bar is one text line plus 8 high and touches the bottom of a screen 480
        // high. With a font 12 high, for example, line is 20 and the bar's y is 460.
        const int16_t line = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + 8);
        for (const Opened &o : opened) {
            EXPECT_EQ(o.progress, flags == 0) << "session flags " << flags;
            if (o.progress) {
                EXPECT_EQ((std::vector<int16_t>{o.bar.x, o.bar.y, o.bar.w, o.bar.h}),
                          (std::vector<int16_t>{0, int16_t(480 - line), 320, line}))
                    << "along the bottom left, half the screen wide";
            }
        }
        EXPECT_EQ((std::vector<int16_t>{opened[1].x, opened[1].y, opened[1].w, opened[1].h}),
                  (std::vector<int16_t>{30, 40, 320, 240}));
        const std::vector<t_Window *> editors = Editors();
        ASSERT_EQ(editors.size(), 3u);
        // opened is cleared each round but names is not, so the index counts from the end. The
        // second of the three editors is names[1] in the first round and names[4] in the second,
        // when six names are stored.
        t_Window *front = IFindWindow(names[names.size() - 2].c_str());
        ASSERT_NE(front, nullptr);
        EXPECT_TRUE(front->flags & WF_IN_FRONT);
        EXPECT_EQ(IGetActiveWindow(), front) << "flag 8 makes it active at the end";
        t_Window *maximised = IFindWindow(names.back().c_str());
        ASSERT_NE(maximised, nullptr);
        EXPECT_TRUE(maximised->state & WS_MAXIMISED);
        EXPECT_EQ(IFindWindow("Session"), nullptr) << "the progress bar is gone";
        EXPECT_TRUE(RemoveResource(session));
        EXPECT_TRUE(Editors().empty());
    }
}

// A missing file: nothing opens, the "Common" text 3 box is shown over the active window,
// whose OK opens the new-session dialog for the name.
TEST_F(Sessions, MissingFileShowsTheBoxAndItsOkAsksForANewSession)
{
    t_Window *login = OpenLoginWindow();
    ASSERT_NE(login, nullptr);
    // The box is placed over the active window, so the log-in has to be active first for the
    // search among its children to find the box.
    ISetActiveWindow(login);
    EXPECT_EQ(Open("Nowhere"), nullptr);
    EXPECT_EQ(_SessionBase.state, 0u);
    t_Window *box = FindWindowInTree(&login->children, GetFieldInMText(&SessionCommonTexts, 4));
    ASSERT_NE(box, nullptr) << "the box is the log-in's child";
    // Fills in the name as if it had been typed in the log-in; the same name is expected back in
    // requested once OK is handled.
    std::snprintf(_SessionBase.sessionname, sizeof(_SessionBase.sessionname), "Nowhere");
    // The OK answer is sent straight to the log-in, the box's parent, in place of a press on the
    // box's button.
    SendWindowMessage(login, 0, ACT_REQUESTER_OK, nullptr);
    EXPECT_STREQ(_SessionBase.requested, "Nowhere");
    t_Window *dialog = FindWindowInTree(&login->children, GetFieldInMText(&SessionNewTexts, 0));
    ASSERT_NE(dialog, nullptr) << "the new-session dialog is the log-in's child";
    // Comparing with the whole mask demands every bit of WS_BUSY, where a plain test would accept
    // just one.
    EXPECT_EQ(login->state & WS_BUSY, WS_BUSY);
}

// A name keeps only its last component; one that is no folder name makes nothing.
TEST_F(Sessions, SessionNamesStayInTheUsersFolder)
{
    struct Case {
        const char *name;
        const char *made;   // null: refused
    };
    // A session file below a long root is still its bare name's session; a long bare name is not.
    const std::string deep = std::string(200, 'd') + "\\Deep.ini";
    const std::string longname = std::string(200, 'n');
    // "x\..\..\Escape" is cut to what follows the last backslash, giving "Escape". The deep name
    // is over 200 characters long, yet shrinks to "Deep" once folder and extension are gone. The
    // 200 letters without a backslash have nothing to cut and are refused, as are "..", the empty
    // name and the one with a leading space.
    const Case cases[] = {{"..", nullptr}, {"", nullptr}, {" x", nullptr}, {"x\\..\\..\\Escape", "Escape"},
                          {deep.c_str(), "Deep"}, {longname.c_str(), nullptr}};
    for (const Case &c : cases) {
        T_RESOURCE *made = CreateResource(&_SessionBase.sessions, c.name, nullptr, RF_FULLPATH);
        EXPECT_EQ(made != nullptr, c.made != nullptr) << c.name;
        if (c.made != nullptr) {
            EXPECT_TRUE(fs::exists(SessionIni(c.made))) << "command 2 makes the folder and an empty session.ini";
            EXPECT_STREQ(_SessionBase.desktopapp, "Finder");
        }
        // Opening must agree with creating: a name refused above is refused here too, and an
        // accepted one finds the session just made.
        EXPECT_EQ(OpenResource(&_SessionBase.sessions, c.name, RF_FULLPATH, 0) != nullptr, c.made != nullptr)
            << c.name;
    }
    // The accepted "Escape" belongs in the user's Sessions folder. These three checks cover the
    // folders above the user's own, where the dots could have led.
    EXPECT_FALSE(fs::exists(temp / "Escape"));
    EXPECT_FALSE(fs::exists(temp / "System" / "Escape"));
    EXPECT_FALSE(fs::exists(Users() / "Escape"));
}

// ---- closing and saving --------------------------------------------------------------------------------

// A tool that refuses keeps the session open; every other window is closed.
TEST_F(Sessions, RefusedCloseKeepsTheSessionAndClosesTheOthers)
{
    MakeSession("Busy", "[Applications]\nRUN=Editor,10,20,300,200,0,'',0,7\nRUN=Editor,30,40,300,200,0,'',0,8\n");
    T_RESOURCE *session = Open("Busy");
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(Editors().size(), 2u);
    // EditorMessage will turn SESSION_CLOSING into SESSION_CLOSE_REFUSED for this window.
    // RemoveResource is then expected to return false and leave the state at SESSION_OPEN, not at
    // the refusal.
    refuse = {Editors().front()};
    EXPECT_FALSE(RemoveResource(session));
    EXPECT_EQ(_SessionBase.state, uint32_t(SESSION_OPEN));
    EXPECT_EQ(_SessionBase.current, session);
    EXPECT_EQ(Logged("Closing session Busy [0] canceled, not all windows could be closed").size(), 1u);
    // One comparison proves two things: the refusing window is still there, and it is the only
    // editor left.
    EXPECT_EQ(Editors(), refuse) << "the other tool closed";
    // With nobody refusing any more, the same session pointer can be removed for good, which shows
    // that the cancelled close left it usable.
    refuse.clear();
    EXPECT_TRUE(RemoveResource(session));
    EXPECT_EQ(_SessionBase.current, nullptr);
    EXPECT_EQ(Logged("Closed session Busy").size(), 1u);
}

// A window marked 0x200 closes without its recent files or key bindings.
TEST_F(Sessions, UnsavedWindowClosesWithoutItsFiles)
{
    MakeSession("Keys", "[Applications]\nRUN=Editor,10,20,300,200,0,'',0,7\nRUN=Editor,30,40,300,200,0,'',0,8\n");
    ASSERT_NE(Open("Keys"), nullptr);
    const fs::path key = Users() / "Default" / "AppData" / "Editor" / "Editor.key";
    std::vector<t_Window *> editors = Editors();
    ASSERT_EQ(editors.size(), 2u);
    // The marked window has to close first. The second, unmarked close writes both the key file
    // and the [Editor] section, so in the other order the checks for their absence could not hold.
    editors[0]->flags |= 0x200;
    EXPECT_EQ(CloseSessionApplication(editors[0]), 1u);
    EXPECT_FALSE(fs::exists(key));
    EXPECT_EQ(ReadFile(SessionIni("Keys")).find("[Editor]"), std::string::npos);
    EXPECT_EQ(CloseSessionApplication(editors[1]), 1u);
    EXPECT_TRUE(fs::exists(key));
    EXPECT_NE(ReadFile(SessionIni("Keys")).find("[Editor]"), std::string::npos);
    EXPECT_TRUE(Editors().empty());
}

// Saving then opening again gives the same RUN lines and the same "TaskBar" set-up bytes,
// views and widths included.
TEST_F(Sessions, SaveThenReopenGivesTheSameLinesAndTaskBar)
{
    MakeSession("Round", "[Applications]\nRUN=Editor,10,20,300,200,4,'',3,7\nRUN=Editor,30,40,320,240,1,'',0,9\n");
    T_RESOURCE *session = Open("Round");
    ASSERT_NE(session, nullptr);
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    T_TASKBAR_HANDLER *bar = FindTaskBar(m->taskbar);
    ASSERT_NE(bar, nullptr);
    // The view type is registered with an empty drawing function, so that views can be made
    // without showing anything. Two views follow, one put in place by SetTaskBarViewType and one
    // just added, which is the count of 2 expected after reopening.
    AddTaskBarViewType(m->taskbar, [](T_RPOS *) {}, const_cast<char *>("Test view"));
    SetTaskBarViewType(bar, NewTaskBarView(m->taskbar), 0);
    NewTaskBarView(m->taskbar);
    bar->quickwidth = 123;
    bar->viewswidth = 77;
    ASSERT_NE(SaveResource(session), 0u);
    const fs::path icfg = SessionIni("Round").parent_path() / "TaskBar.icfg";
    // The reference is what the first save wrote, not the text given to MakeSession, so the test
    // compares save with save. It is read before the session is removed.
    const std::string bytes = ReadFile(icfg);
    const std::vector<std::string> lines = RunLines("Round");
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(RemoveResource(session));

    session = Open("Round");
    ASSERT_NE(session, nullptr);
    // The handler is looked up again because the reopened session has a task bar of its own; the
    // earlier pointer belonged to the closed one.
    bar = FindTaskBar(CurrentWindowManager()->taskbar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(CountListEntries(&bar->views), 2u);
    EXPECT_EQ(bar->quickwidth, 123);
    EXPECT_EQ(bar->viewswidth, 77);
    ASSERT_NE(SaveResource(session), 0u);
    EXPECT_EQ(RunLines("Round"), lines);
    EXPECT_EQ(ReadFile(icfg), bytes);
    EXPECT_EQ(_SessionBase.state, uint32_t(SESSION_SAVED));
    ASSERT_TRUE(RemoveResource(session));

    // A view count the block cannot hold (header 12, N and S 8, then the block's count at 12).
    std::string damaged = bytes;
    // 12 for the header, 8 for N and S and 12 into the block make offset 32. The count's four
    // bytes end at 35, so the file needs at least 36.
    ASSERT_GE(damaged.size(), 36u);
    ASSERT_EQ(uint8_t(damaged[32]), 2u);
    // The count now claims three views while the block still holds data for two.
    damaged[32] = 3;
    WriteFile(icfg, damaged);
    ASSERT_NE(Open("Round"), nullptr);
    bar = FindTaskBar(CurrentWindowManager()->taskbar);
    ASSERT_NE(bar, nullptr);
    // The session still opens, but the whole view list is dropped; the two views that are intact
    // are not restored either.
    EXPECT_EQ(CountListEntries(&bar->views), 0u) << "no view restored";
}

// ---- the log-in ---------------------------------------------------------------------------------------------

TEST_F(Sessions, LoginFillsFromTheUserFile)
{
    MakeSession("Race", "");
    // "Gone" has no session file. The first name in the list is the one expected in the log-in's
    // session field.
    WriteFile(Users() / "Default" / "user.ini", "[Session]\nRECENT_SESSIONS=Race,Gone\nRECENT_USERS=Default\n");
    t_Window *login = OpenLoginWindow();
    ASSERT_NE(login, nullptr);
    EXPECT_STREQ(_SessionBase.sessionname, "Race");
    t_gadget *user = GetCurrentGadget(login);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->itemcode, uint32_t(LOGIN_USER)) << "the user name field has the keys";
    EXPECT_STREQ(GetStringGadget(user)->text, "Default");
    EXPECT_TRUE(ControlHas("Session Control"));
    t_Node *display = FindNode(_IntBase.displaylist->head, "Session Display");
    ASSERT_TRUE(display != nullptr && display->succ != nullptr);
    EXPECT_EQ(display->pri, 256);
    // Enter asks "Session Control"; the next control pass opens it.
    SendWindowMessage(login, LOGIN_USER, 0x40, user);
    EXPECT_EQ(_SessionBase.state, 0u) << "not from inside the window's message";
    // The message merely raises the request. Opening the session takes the log-in away, so that
    // work waits for the next frame, when the window's own handler is no longer running.
    EXPECT_EQ(_SessionBase.switchrequest.load(), 1u);
    RunFrame();
    EXPECT_EQ(_SessionBase.state, uint32_t(SESSION_OPEN));
    EXPECT_STREQ(_SessionBase.currentname, "Race");
    EXPECT_EQ(_SessionBase.switchrequest.load(), 0u);
    EXPECT_EQ(IFindWindow(GetFieldInMText(&SessionCommonTexts, 7)), nullptr) << "the log-in went";
}

// OK runs the user's folders as Enter does: a new user gets its user.ini and sub-folders;
// a refused user name opens nothing and makes nothing.
TEST_F(Sessions, LoginOkMakesANewUserAndRefusesBadNames)
{
    MakeSession("Race", "");
    struct Case {
        const char *user;
        bool opens;
    };
    // The refused name comes first, while no session is open, so that state alone tells whether
    // this pass opened one.
    for (const Case c : {Case{"..", false}, Case{"Newcomer", true}}) {
        t_Window *login = OpenLoginWindow();
        ASSERT_NE(login, nullptr);
        std::snprintf(_SessionBase.sessionname, sizeof(_SessionBase.sessionname), "Race");
        t_gadget *user = FindGadgetByItemCode(login, LOGIN_USER);
        ASSERT_NE(user, nullptr);
        std::snprintf(GetStringGadget(user)->text, 32, "%s", c.user);
        // The gadget is passed along with the press, as the field was for Enter. Both passes then
        // run a frame, so a request raised for the refused name would show up as an opened
        // session.
        SendWindowMessage(login, LOGIN_OK, 0x10, FindGadgetByItemCode(login, LOGIN_OK));
        RunFrame();
        EXPECT_EQ(_SessionBase.state == SESSION_OPEN, c.opens) << c.user;
        if (c.opens) {
            EXPECT_TRUE(fs::exists(Users() / "Newcomer" / "user.ini"));
            EXPECT_TRUE(fs::is_directory(Users() / "Newcomer" / "QuickLaunch"));
            EXPECT_STREQ(_SessionBase.username, "Newcomer");
            EXPECT_TRUE(fs::exists(SessionIni("Race", "Newcomer"))) << "copied from Default";
        } else {
            EXPECT_EQ(Logged("LoginWindowMessage: Refused user name ..").size(), 1u);
            // A refused log-in stays on the screen and has to be removed by hand. In the other
            // pass, opening the session has already taken it away.
            RemoveWindow(login);
        }
    }
}

// Escape closes every window and quits; the Quit button quits; autolaunch opens at once.
TEST_F(Sessions, LoginEscapeQuitAndAutolaunch)
{
    MakeSession("Race", "");
    t_Window *login = OpenLoginWindow();
    ASSERT_NE(login, nullptr);
    Open("Nowhere");   // a second window, the box
    T_KEY_MSG escape{KEYCODE_ESCAPE, 0};
    SendWindowMessage(login, KEYCODE_ESCAPE, ACT_KEY, &escape);
    // The key is handled in two steps like Enter, so the windows and the running flag are checked
    // after a frame has passed.
    RunFrame();
    EXPECT_EQ(running.load(), 0u);
    EXPECT_TRUE(Windows().empty());

    running.store(1);
    login = OpenLoginWindow();
    ASSERT_NE(login, nullptr);
    SendWindowMessage(login, LOGIN_QUIT, 0x10, nullptr);
    // The Quit button clears the flag inside its message, without a frame. The log-in stays open,
    // hence the removal by hand below.
    EXPECT_EQ(running.load(), 0u);
    RemoveWindow(login);

    WriteFile(Users() / "Default" / "user.ini", "[Session]\nRECENT_SESSIONS=Race\nAUTOLAUNCH=1\n");
    // Clears any name left from the earlier log-ins, so the session opened must come from
    // RECENT_SESSIONS.
    _SessionBase.sessionname[0] = 0;
    // With AUTOLAUNCH the session opens inside this call, so there is no log-in window to return.
    EXPECT_EQ(OpenLoginWindow(), nullptr);
    EXPECT_EQ(_SessionBase.state, uint32_t(SESSION_OPEN)) << "opened without waiting";
    EXPECT_STREQ(_SessionBase.currentname, "Race");
}

// ---- the tasks ------------------------------------------------------------------------------------------

std::vector<uint16_t> gModes;

// The request alone applies nothing: it sets screenmoderequest to 1, and the next frame's tasks
// call the apply function once and put it back to 0. The lambda captures nothing, so it writes to
// the file-level gModes, which is cleared before use.
TEST_F(Sessions, MonoTaskScreenModeRequestAppliesInTheSameTick)
{
    InstallSessionTasks();
    SetScreenModeApply([](T_SCREEN_DESC *desc) { gModes.push_back(desc->mode); });
    T_SCREEN_DESC desc{};
    desc.mode = 3;
    gModes.clear();
    RequestScreenModeChange(&desc);
    EXPECT_EQ(_SessionBase.screenmoderequest.load(), 1u);
    RunFrame();
    EXPECT_EQ(gModes, std::vector<uint16_t>{3});
    EXPECT_EQ(_SessionBase.screenmoderequest.load(), 0u);
}

// Multi-task: the mode is applied only once the display pass drew its last frame and
// parked; the display pass goes on afterwards.
std::mutex gEventsLock;
// Written by the display, control and main threads, so access while they run goes through
// gEventsLock.
std::vector<std::string> gEvents;

// A repeat of the last event is dropped. Fifty display passes in a row become one entry, which
// lets the test compare the order of events without depending on how many passes fitted in.
void Note(const std::string &event)
{
    std::lock_guard<std::mutex> hold(gEventsLock);
    if (gEvents.empty() || gEvents.back() != event) {
        gEvents.push_back(event);
    }
}

// Waits, however loaded the machine, until the display thread has noted a pass after `after`
// (or any pass when `after` is empty).
void WaitForDisplayPassAfter(const std::string &after)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(gEventsLock);
            // The search starts at the first `after`, so passes noted earlier do not count. Until
            // `after` itself is noted, from is the end and the wait goes on.
            auto from = after.empty() ? gEvents.begin() : std::find(gEvents.begin(), gEvents.end(), after);
            if (from != gEvents.end() && std::find(from, gEvents.end(), "display pass") != gEvents.end()) {
                return;
            }
        }
        // The inner block has released the lock by now; sleeping with it held would keep the
        // display thread from noting the pass waited for.
        ESleep(1);
    }
}

// Kept at file level because the apply function captures nothing and still has to compare its
// thread with the main one.
std::thread::id gMainThread;

// The control pass runs on a thread of its own; the window's work comes back to the main
// thread, which answers between its waits as the main loop does.
TEST_F(Sessions, MultiTaskScreenModeWaitsForTheParkedDisplayPass)
{
    _IntBase.multitask = 1;
    gEvents.clear();
    gMainThread = std::this_thread::get_id();
    SetMainThreadLoop(false);
    SetScreenModeApply([](T_SCREEN_DESC *) {
        // RequestScreenModeChange sets the request to 1; the value 3 is what the apply function
        // should see once the display pass has parked.
        Note(_SessionBase.screenmoderequest.load() == 3 ? "applied while parked" : "applied while drawing");
        Note(std::this_thread::get_id() == gMainThread ? "on the main thread" : "on another thread");
    });
    std::atomic<bool> stop{false};
    std::thread display([&] {
        while (!stop.load()) {
            // The semaphore is held for the whole pass, including its note, and released before
            // the sleep so that another task can take its turn.
            ObtainSemaphore(&_ExecBase.tasksem);
            SessionDisplayTask(nullptr);
            Note(_SessionBase.screenmoderequest.load() == 0 ? "display pass" : "display pass, asked");
            XReleaseSemaphore(&_ExecBase.tasksem);
            ESleep(1);
        }
    });
    // Makes sure that a normal pass stands first in the list before the mode is requested;
    // otherwise the expected order could start differently.
    WaitForDisplayPassAfter("");
    T_SCREEN_DESC desc{};
    RequestScreenModeChange(&desc);
    std::atomic<bool> served{false};
    std::thread control([&] {
        SessionControlTask(nullptr);   // returns once served
        Note("control pass done");
        served.store(true);
    });
    // The control thread waits for work that this thread must do, so joining it before answering
    // would leave both waiting. The wait of 5 is bounded, so served is looked at again even when
    // no request arrives.
    while (!served.load()) {
        WaitMainThreadRequest(5);
        AnswerMainThreadRequests();
    }
    control.join();
    // Proves that drawing resumes: a new pass must be noted after the control pass, before the
    // display thread is told to stop.
    WaitForDisplayPassAfter("control pass done");
    stop.store(true);
    display.join();
    _IntBase.multitask = 0;
    // A display pass may fall between the request and the control pass's look at it.
    std::vector<std::string> events;
    // Both threads have been joined, so the list is read without the lock. Leaving out an "asked"
    // entry can bring two equal neighbours together, so repeats are merged once more.
    for (const std::string &e : gEvents) {
        if (e != "display pass, asked" && (events.empty() || events.back() != e)) {
            events.push_back(e);
        }
    }
    EXPECT_EQ(events, (std::vector<std::string>{"display pass", "applied while parked", "on the main thread",
                                                "control pass done", "display pass"}));
}

TEST_F(Sessions, ReloadRequestClosesAndOpensAgain)
{
    MakeSession("Race", "[Applications]\nRUN=Editor,10,20,300,200,0,'',0,7\n");
    InstallSessionTasks();
    ASSERT_NE(Open("Race"), nullptr);
    // Only the request is set here; the single frame below has to do the close and the open. The
    // log then holds one closing and two openings, the first from the direct Open.
    _SessionBase.reloadrequest = 1;
    RunFrame();
    EXPECT_EQ(_SessionBase.reloadrequest.load(), 0u);
    EXPECT_EQ(Logged("Closed session Race").size(), 1u);
    EXPECT_EQ(Logged("Opened session Race").size(), 2u);
    EXPECT_EQ(_SessionBase.opencount, 1u);
    EXPECT_EQ(Editors().size(), 1u) << "its application saved and restored";
}

// Flags 1: after B comes C, then A (wrapping), and the test stops at its count; an empty
// list stops it at once.
TEST_F(Sessions, SessionTestCyclesTheDebugSessions)
{
    // This loop's use is making the three session files; its list comes out as C, B, A and is
    // emptied again below.
    for (const char *name : {"A", "B", "C"}) {
        MakeSession(name, "");
        AddNamedNodeHead(&_SessionBase.debugsessions, name);
    }
    // AddNamedNodeHead reverses: put them back as A, B, C.
    EmptyList(&_SessionBase.debugsessions, sizeof(T_NAME_NODE));
    for (const char *name : {"C", "B", "A"}) {
        AddNamedNodeHead(&_SessionBase.debugsessions, name);
    }
    InstallSessionTasks();
    ASSERT_NE(Open("B"), nullptr);
    T_SESSION_BASE &b = _SessionBase;
    b.debugflags = SESSION_TEST_RUNNING;
    // At about 16.7 ms a frame, six frames make up the 100 ms between two switches.
    b.testperiod = 100000;   // µs: six frames
    b.testcount = 2;
    // Starts the count after B is open, so B itself is not counted. C makes it 1 and A makes it 2,
    // which reaches testcount.
    b.opencount = 0;
    StartTimeUnit(&b.stopwatch);
    std::vector<std::string> current;
    // Forty frames are time for about six switches, so a test that ran on past its count would add
    // further names. A frame without a current session would add an empty name and fail the
    // comparison as well.
    for (int frame = 0; frame < 40; frame++) {
        RunFrame();
        const std::string name = b.currentname != nullptr ? b.currentname : "";
        if (current.empty() || current.back() != name) {
            current.push_back(name);
        }
    }
    EXPECT_EQ(current, (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(b.debugflags & SESSION_TEST_RUNNING, 0u);
    EXPECT_EQ(b.testseed, 0u);

    EmptyList(&b.debugsessions, sizeof(T_NAME_NODE));
    b.debugflags = SESSION_TEST_RUNNING;
    // Eight frames are longer than the six-frame period, so a switch would have been due; the
    // session A has to be still open afterwards.
    for (int frame = 0; frame < 8; frame++) {
        RunFrame();
    }
    EXPECT_EQ(b.debugflags & SESSION_TEST_RUNNING, 0u) << "nothing to open: stopped";
    EXPECT_STREQ(b.currentname, "A");
}

// ---- screenshots and the quick launch ------------------------------------------------------------------------

TEST_F(Sessions, ScreenshotTakesTheNextFreeNumberAndOnlyF11)
{
    T_KEY_MSG other{KEYCODE_F1, 0};
    EXPECT_EQ(ScreenshotKeyHook(&other), 0u) << "another key passes";
    const fs::path shots = temp / "ScreenShots";
    // Number 0000 is taken by a plain text file, so the shot must go to 0001. Its text is read
    // again at the end to show that it was not overwritten.
    WriteFile(shots / "dump0000.jpg", "taken");
    _IntBase.prefs.SCREENSHOT_FORMAT = 0;
    // A width other than 0 asks for a thumbnail, expected under the same file name in the thumbs
    // folder.
    _IntBase.prefs.THUMBNAIL_WIDTH = 160;
    T_KEY_MSG f11{uint16_t(KEYCODE_F1 + 10), 0};
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(ScreenshotKeyHook(&f11), 1u);
    EXPECT_EQ(fs::current_path(), cwd) << "the current folder stays";
    EXPECT_TRUE(fs::exists(shots / "dump0001.jpg"));
    EXPECT_TRUE(fs::exists(shots / "thumbs" / "dump0001.jpg"));
    EXPECT_EQ(ReadFile(shots / "dump0000.jpg"), "taken");
    _IntBase.prefs.THUMBNAIL_WIDTH = 0;
}

TEST_F(Sessions, QuickLaunchStartsFinderOnTheUsersFolder)
{
    // Opening the session is what starts Finder, so the recorder has to be in place before it.
    RecordFinder();
    ASSERT_NE(finder, nullptr);
    MakeSession("Race", "");
    ASSERT_NE(Open("Race"), nullptr);
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    T_TASKBAR_HANDLER *bar = FindTaskBar(m->taskbar);
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(opened.empty());
    // The last start recorded is taken as the quick launch's. The reference holds because no
    // application opens after this point.
    const Opened &o = opened.back();
    EXPECT_EQ(o.file, inttest::Sys((temp / "System" / "Users" / "Default" / "QuickLaunch").string()));
    // The place is measured from the task bar's own corner: at 0, 0, as wide as the quick launch
    // part and as high as the bar.
    EXPECT_EQ((std::vector<int32_t>{o.x, o.y, o.w, o.h}),
              (std::vector<int32_t>{0, 0, bar->quickwidth, m->taskbar->pos.h}));
    EXPECT_EQ(o.startkind, 2u);
    EXPECT_EQ(o.flags, 1u);
}

}  // namespace
