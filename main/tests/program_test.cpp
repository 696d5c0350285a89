// The whole program headless: the order of every start and removal, the loops run mono-
// and multi-task, the settings saved, the window following the screen, the runs that do
// not enter the loop, the starts that fail, one instance at a time, and the built program
// ended by SIGTERM and SIGINT.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "exec/exec.h"
#include "gadget/types.h"
#include "intuition/input.h"
#include "intuition/window.h"
#include "launcher/dialogs.h"
#include "limner/programs.h"
#include "main/mainwindow.h"
#include "main/tests/program_fixture.h"
#include "platform/gpu/gpu.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "session/session.h"

namespace {

namespace fs = std::filesystem;
using progtest::ProgramRun;
using Lines = std::vector<std::string>;

// What the real modules log as they start and go, in the designed order.
const Lines kStartLines = {
    "InitLimner Allocated ",  "*-*-* Creating OpenAL",        "InitDeviceSystem Allocated ",
    "InitDynamics Allocated ", "InitIntuition Allocated ",     "_InitSessionSystem Allocated ",
    "AddIntuitionHandlers Allocated ", "InitVision Allocated ", "Starting network",
    "Total Memory used by all inits ",
};
const Lines kRemovalLines = {"Removing all systems", "Session: Removing...", "Intuition: Removing...",
                             "Releasing OpenAL", "Removing Limner :"};

Lines Concat(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Lines Names(t_List *list)
{
    Lines names;
    for (t_Node *n = list->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        names.push_back(n->name != nullptr ? n->name : "");
    }
    return names;
}

std::atomic<uint32_t> gTyped{0};

uint32_t NoteKey(T_KEY_MSG *key)
{
    if ((key->qualifier & QUAL_CHAR) != 0) {
        gTyped.store(key->code);
    }
    return 0;
}

struct LoopCase {
    const char *option;   // null: the settings' own loop (multi-task)
    uint8_t multitask;
    const char *why;
};

class WholeProgram : public ProgramRun, public testing::WithParamInterface<LoopCase> {};

// N frames headless in each loop: every start in order, the program's handlers in their
// lists, the window at the mode's size, typed text reaching the windowing module, a
// screenshot, the removal in order, the settings saved with the run's language.
TEST_P(WholeProgram, StartsRunsFramesAndRemovesInOrder)
{
    const LoopCase &c = GetParam();
    Lines control, display;
    gpu::WindowState window{};
    uint8_t multitask = 255;
    bool gadgettypes = false;
    gTyped = 0;
    onstart = [&] {
        control = Names(&_IntBase.controllist);
        display = Names(_IntBase.displaylist);
        window = gpu::GetWindowState(_MainWindow.window);
        multitask = _IntBase.multitask;
        gadgettypes = GetGadgetType(GADGET_TYPE_LAST) != nullptr;
        SetGlobalKeyHook(NoteKey);
        // A language chosen during the run is what the next start reads (set as a change
        // whose texts were found leaves it: the root has English texts only).
        AddLanguage("French", "Fran\xC3\xA7" "ais", 0, 1, 1036, 0);
        _ExecBase.language = 1;
    };
    atframe[2] = [] { platform::PushTextEvent("s"); };
    atframe[4] = [] { GrabScreenRaster("Shot.tga", 320, 240); };
    // The mono-task loop takes one host message a frame: the text comes after the window's own.
    EXPECT_EQ(Run(c.option != nullptr ? Lines{c.option} : Lines{}, 40), 1) << c.why;

    EXPECT_EQ(counted, 40u);
    EXPECT_EQ(multitask, c.multitask);
    EXPECT_EQ(LoggedOf(Concat(kStartLines, kRemovalLines)), Concat(kStartLines, kRemovalLines));
    EXPECT_TRUE(StandInCalls().empty());
    EXPECT_EQ(control, (Lines{"Session Control", "DeviceRefresh", "mouseread", "OpenAL Sound system"}));
    EXPECT_EQ(_IntBase.controllist.node.name, std::string("Control Handlers"));
    EXPECT_EQ(display, (Lines{"Keyboard", "Session Display", "menubox_display", "Window", "menubox", "hover", "mousedisplay",
                              "ScreenSwap", "Test frames"}));
    EXPECT_TRUE(gadgettypes) << "the gadget type table is built";
    EXPECT_TRUE(window.shown && !window.fullscreen) << "shown once all systems are up, windowed";
    EXPECT_EQ(window.width, 640);
    EXPECT_EQ(window.height, 480);
    EXPECT_EQ(gTyped.load(), uint32_t('s'));
    // The screenshot at the asked size: the TGA header's width and height words.
    const std::string shot = Read(top / "root" / "Shot.tga");
    ASSERT_GE(shot.size(), 18u);
    EXPECT_EQ(uint8_t(shot[12]) | uint8_t(shot[13]) << 8, 320);
    EXPECT_EQ(uint8_t(shot[14]) | uint8_t(shot[15]) << 8, 240);
    const std::string settings = Read(SettingsFile());
    EXPECT_NE(settings.find("Language=1036"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Active Languages=1"), std::string::npos) << settings;
}

INSTANTIATE_TEST_SUITE_P(Loops, WholeProgram,
                         testing::Values(LoopCase{"-MONOTASK", 0, "the mono-task loop"},
                                         LoopCase{nullptr, 1, "the settings' multi-task loop"}),
                         [](const testing::TestParamInfo<LoopCase> &info) {
                             return std::string(info.param.option != nullptr ? "Mono" : "Multi");
                         });

class Program : public ProgramRun {};

// A session to open: every system starts and goes, no loop pass runs, the session name
// reaches the session module; a file of an unknown extension opens nothing.
TEST_F(Program, SessionStartsAndRemovesWithoutTheLoop)
{
    std::string session;
    onstart = [&] { session = _SessionBase.sessionname; };
    EXPECT_EQ(Run({"-SESSION", "Evening", "-FILE", "Notes.xyz"}), 1);
    EXPECT_TRUE(started);
    EXPECT_EQ(counted, 0u);
    EXPECT_EQ(session, "Evening");
    EXPECT_EQ(std::count(_StandIns.calls, _StandIns.calls + _StandIns.count, std::string("LoadApplication")), 0)
        << "no application is registered for the file's extension";
    EXPECT_EQ(LoggedOf(Concat(kStartLines, kRemovalLines)), Concat(kStartLines, kRemovalLines));
}

// "Quit" on the log-in window before the loop has run (the start's own passes take input)
// ends the program: the loop is never entered.
TEST_F(Program, AQuitAskedForDuringTheStartEndsTheProgram)
{
    onstart = [] { SessionRequestQuit(); };
    EXPECT_EQ(Run({}), 1);
    EXPECT_TRUE(started);
    EXPECT_EQ(counted, 0u);
}

// The user of -USER becomes the current user with a tree of its own only when the name is
// one plain folder name; a refused one leaves "Default" and makes nothing outside the
// users' folder. Either way the light desktop shows.
TEST_F(Program, UserOptionBecomesTheUserOnlyWhenItPasses)
{
    struct Case {
        const char *user;
        const char *current;
        const char *why;
    };
    const Case cases[] = {
        {"Ada", "Ada", "a plain name"},
        {"..\\..\\Escaped", "Default", "a name that climbs out of the users' folder"},
    };
    for (const Case &c : cases) {
        std::string user;
        bool desktop = false;
        onstart = [&] {
            user = _SessionBase.username;
            desktop = IsWindow(IFindWindow("Light Desktop"));
        };
        EXPECT_EQ(Run({"-USER", c.user}, 1), 1) << c.why;
        EXPECT_EQ(user, c.current) << c.why;
        EXPECT_TRUE(desktop) << c.why;
        const fs::path users = top / "root" / "System" / "Users";
        EXPECT_TRUE(fs::is_directory(users / c.current / "Auth")) << c.why;
        EXPECT_FALSE(fs::exists(top / "root" / "Escaped")) << c.why;
        EXPECT_FALSE(fs::exists(top / "Escaped")) << c.why;
    }
}

// A full-screen mode: the main window follows the screen into SDL's full-screen mode (a
// later -SCREEN_MODE wins over the harness's own).
TEST_F(Program, FullScreenModeMakesTheWindowFullScreen)
{
    gpu::WindowState window{};
    onstart = [&] { window = gpu::GetWindowState(_MainWindow.window); };
    EXPECT_EQ(Run({"-SCREEN_MODE", "640x480x32,0"}, 2), 1);
    EXPECT_TRUE(window.fullscreen);
    EXPECT_EQ(window.width, 640);
    EXPECT_EQ(window.height, 480);
}

// The configuration switch alone, with the dialog cancelled: nothing starts, the exit is 1.
TEST_F(Program, CancelledConfigurationStartsNothing)
{
    std::vector<std::string> args = {"zvx", "-config"};
    std::vector<char *> argv = {args[0].data(), args[1].data(), nullptr};
    SetProgramStartedHook([](void *) { ADD_FAILURE() << "a system started"; }, nullptr);
    // Escape closes the dialog on its second pass.
    SetLauncherLoopHook([](void *, uint32_t pass) {
        if (pass == 2) {
            platform::PushKeyEvent("Escape", true, 0);
        }
    }, nullptr);
    EXPECT_EQ(WinMain(2, argv.data()), 1);
    SetLauncherLoopHook(nullptr, nullptr);
    EXPECT_TRUE(StandInCalls().empty());
    EXPECT_TRUE(Log().empty());
}

// A second instance ends at once with status 255 and leaves the settings as they were.
TEST_F(Program, SecondInstanceEndsAtOnce)
{
    const int lock = platform::AcquireInstanceLock(INSTANCE_LOCK_NAME);
    ASSERT_GE(lock, 0);
    fs::create_directories(fs::path(SettingsFile()).parent_path());
    { std::ofstream(SettingsFile()) << "[Software\\Velmora\\ZVX]\nUser=Ada\n"; }
    const std::string before = Read(SettingsFile());
    std::vector<std::string> argv = Arguments({});
    argv[0] = progtest::BuiltProgram();
    EXPECT_EQ(platform::RunProcess(argv, {}), 255);
    EXPECT_EQ(Read(SettingsFile()), before);
    EXPECT_TRUE(Log().empty());
    platform::ReleaseInstanceLock(lock);
}

std::vector<size_t> gRefused;

void *Refuse(size_t size)
{
    gRefused.push_back(size);
    return nullptr;
}

// A start whose exec or rendering layer fails ends the process with -1 and saves nothing.
TEST_F(Program, FailedStartsEndTheProcessWithoutSaving)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *line;
        bool execmemory;   // needs exec memory on
        std::function<void()> fault;
    };
    const gpu::FakeSystem none{};
    const Case cases[] = {
        {"Exec init failed,exiting", true, [] { SetHostBlockAllocator(Refuse, nullptr); }},
        {"Limner init failed,exiting", false, [&none] { gpu::UseFakeAdapters(&none); }},
    };
    // A save after a run would store the run's language, English.
    fs::create_directories(fs::path(SettingsFile()).parent_path());
    const char *off = std::getenv("ZVX_NO_EXEC_MEM");
    for (const Case &c : cases) {
        if (c.execmemory && off != nullptr && std::strcmp(off, "1") == 0) {
            continue;   // the C heap never refuses here
        }
        fs::remove(top / "log" / "Log.txt");
        { std::ofstream(SettingsFile()) << "[Software\\Velmora\\ZVX]\nLanguage=1036\n"; }
        EXPECT_EXIT(
            {
                c.fault();
                Run({});
            },
            testing::ExitedWithCode(255), "")
            << c.line;
        EXPECT_NE(Read(SettingsFile()).find("Language=1036"), std::string::npos) << c.line << ": nothing saved";
        if (!c.execmemory) {
            EXPECT_EQ(LoggedOf({c.line}), Lines{c.line});
        }
    }
}

// What a run logs after its session opened: the lines from the last "Opened session" on.
Lines AfterOpening(const Lines &log)
{
    size_t from = log.size();
    for (size_t i = 0; i < log.size(); i++) {
        if (log[i].rfind("Opened session ", 0) == 0) {
            from = i + 1;
        }
    }
    Lines after = from <= log.size() ? Lines(log.begin() + long(from), log.end()) : Lines{};
    // An application's start-up line ends with its time, which differs from run to run.
    for (std::string &line : after) {
        const size_t at = line.find(" Allocated ");
        if (line.rfind("Application ", 0) == 0 && at != std::string::npos) {
            line.erase(at);
        }
    }
    return after;
}

// The built program on its own root, logged in to "Race" (the user's autolaunch opens it),
// ended by SIGTERM and by SIGINT: status 0 after the same removal, line for line, as a
// close of the main window logs.
TEST_F(Program, BuiltProgramEndsCleanlyOnSigtermAndSigint)
{
    const fs::path user = top / "root" / "System" / "Users" / "Default" / "user.ini";
    { std::ofstream(user) << "[Session]\nRECENT_SESSIONS=Race\nRECENT_USERS=Default\nAUTOLAUNCH=1\n"; }
    const fs::path log = top / "log" / "Log.txt";

    // The close of the main window, in this process.
    atframe[5] = [] { platform::PushQuitEvent(); };
    EXPECT_EQ(Run({}, 200), 1);
    EXPECT_LT(counted, 200u) << "the close ended the run";
    const Lines closed = AfterOpening(Log());
    ASSERT_FALSE(closed.empty()) << "the session opened";
    EXPECT_EQ(LoggedOf(kRemovalLines), kRemovalLines);

    std::vector<std::string> args = Arguments({});
    args[0] = progtest::BuiltProgram();
    std::vector<char *> argv = Argv(args);
    struct Case {
        int signal;
        const char *name;
    };
    for (const Case c : {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(c.name);
        fs::remove(log);
        { std::ofstream(user) << "[Session]\nRECENT_SESSIONS=Race\nRECENT_USERS=Default\nAUTOLAUNCH=1\n"; }
        // Started with the signals at their defaults, as from a terminal.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, progtest::BuiltProgram(), nullptr, &attr, argv.data(), environ), 0);
        posix_spawnattr_destroy(&attr);
        // Signalled once the session is open (a generous deadline for a loaded machine).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (LoggedOf({"Opened session Race"}).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(::kill(pid, c.signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "not ended by the signal itself";
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        EXPECT_EQ(LoggedOf({"Total Memory used by all inits ", "Opened session Race"}),
                  (Lines{"Total Memory used by all inits ", "Opened session Race"}));
        EXPECT_EQ(AfterOpening(Log()), closed) << "the removal of a window close";
        EXPECT_TRUE(fs::exists(SettingsFile()));
    }
}

}  // namespace
