// The project database and the project update in the whole program, headless, in the "Tools"
// session: a normal Finder's "Tools" menu, picked from the keyboard, runs "Update project to
// database" and then "Make update" on an installation that holds the project's folders; the
// update holds what changed in between and "Tarrow"; the progress window is read back through
// the program's own message pump while the update runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "application/application.h"
#include "intuition/menu.h"
#include "intuition/menubox.h"
#include "intuition/progress.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/tests/golden_fixture.h"
#include "main/mainwindow.h"
#include "main/tests/desktop_steps.h"
#include "main/tests/finder_steps.h"
#include "platform/events.h"
#include "platform/files.h"
#include "tools/finder/finder.h"
#include "tools/finder/projectupdate.h"

// Named: the unity batch holds the other whole-program tests' helpers of the same names.
namespace projectupdateprogram {

namespace fs = std::filesystem;
using desktopsteps::KeyPickMenu;
using desktopsteps::Step;
using desktopsteps::Then;
using findersteps::NormalFinderWindow;

// The program's pump, with the progress window read back each time the update's progress
// window takes a message (on the thread that runs the command and holds the display): the
// last one is kept.
constexpr T_RPOS kProgress = {192, 199, 270, 100};
std::vector<uint32_t> shot;
uint32_t pumps = 0;
std::thread::id display;           // the thread of the display passes, which runs the steps
void ReadingPump()
{
    PumpMainWindowMessage();
    if (std::this_thread::get_id() == display && ProjectCommandRunning()) {
        pumps++;
        shot = goldentest::ReadBack(_PillState.device, kProgress.x, kProgress.y, uint16_t(kProgress.w),
                                    uint16_t(kProgress.h));
    }
}

class ProjectUpdateRun : public desktopsteps::StepRun {
public:
    fs::path Root() const { return top / "root"; }
    std::set<std::string> Updated() const
    {
        std::set<std::string> names;
        if (fs::exists(Root() / "Update")) {
            for (const auto &e : fs::recursive_directory_iterator(Root() / "Update")) {
                if (e.is_regular_file()) {
                    names.insert(fs::relative(e.path(), Root() / "Update").string());
                }
            }
        }
        return names;
    }
};

TEST_F(ProjectUpdateRun, TheFindersToolsMenuRecordsTheProjectThenCopiesWhatChanged)
{
    ToolsFirst();
    for (const char *file : {"Projects/main.cpp", "Projects/main.h", "Projects/notes.txt", "Include/api.h",
                             "Tarrow/t.bin", "Tarrow/deep/u.bin", "Lib/z.lib"}) {
        fs::create_directories((Root() / file).parent_path());
        std::ofstream(Root() / file) << file;
    }
    std::string rootsystem = Root().string();
    std::replace(rootsystem.begin(), rootsystem.end(), '/', '\\');
    std::vector<T_PROJECT_ENTRY> recorded;
    bool progressleft = true;
    shot.clear();
    pumps = 0;

    std::vector<Step> steps = Then(LogIn(), {
        {[] { return desktopsteps::ToolsOpen(); },
         [&] {
             T_CREATE_APPLICATION record{};
             record.flags = 1;
             record.file = rootsystem.c_str();
             record.x = 20, record.y = 20, record.width = 360, record.height = 160;
             LoadApplication("Finder", &record);
         }},
    });
    steps = Then(steps, KeyPickMenu(NormalFinderWindow, FINDER_MENU_TOOLS, "T", FINDER_ITEM_PROJECT_DB));
    steps = Then(steps, {
        {[this] { return fs::exists(Root() / PROJECT_DATABASE) && !ProjectCommandRunning(); },
         [&] {
             std::ifstream in(Root() / PROJECT_DATABASE, std::ios::binary);
             const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
             ReadProjectDatabaseImage(bytes.data(), bytes.size(), &recorded);
             // Between the two commands: a write time touched, a new source in a new folder.
             const fs::path main = Root() / "Projects/main.cpp";
             fs::last_write_time(main, fs::last_write_time(main) + std::chrono::seconds(5));
             fs::create_directories(Root() / "Projects/new");
             std::ofstream(Root() / "Projects/new/x.cpp") << "x";
             display = std::this_thread::get_id();
             SetPumpOSMessageHook(ReadingPump);
         }},
    });
    steps = Then(steps, KeyPickMenu(NormalFinderWindow, FINDER_MENU_TOOLS, "T", FINDER_ITEM_PROJECT_UPDATE));
    steps = Then(steps, {
        {[this] { return fs::exists(Root() / "Update/Projects/new/x.cpp") && !ProjectCommandRunning(); },
         [&] {
             SetPumpOSMessageHook(PumpMainWindowMessage);
             progressleft = IFindWindow("Making project update") != nullptr;
             RequestQuit();
         }},
    });
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());

    bool sawmain = false, sawnotes = false, sawtarrow = false;
    for (const T_PROJECT_ENTRY &e : recorded) {
        sawmain = sawmain || fs::path(platform::HostPath(e.path.c_str())) == Root() / "Projects" / "main.cpp";
        sawnotes = sawnotes || e.path.find("notes.txt") != std::string::npos;
        sawtarrow = sawtarrow || e.path.find("Tarrow") != std::string::npos;
    }
    EXPECT_TRUE(sawmain) << "the database holds the project's sources by their absolute paths";
    EXPECT_FALSE(sawnotes) << "a text file of Projects is no source";
    EXPECT_FALSE(sawtarrow) << "Tarrow is not recorded";
    EXPECT_EQ(Updated(), (std::set<std::string>{"Projects/main.cpp", "Projects/new/x.cpp", "Tarrow/t.bin",
                                                "Tarrow/deep/u.bin"}));
    EXPECT_FALSE(progressleft) << "the progress window closed with the command";
    ASSERT_EQ(shot.size(), size_t(kProgress.w) * size_t(kProgress.h)) << "the progress window was read back";
    if (const char *keep = std::getenv("ZVX_KEEP_SHOT")) {
        goldentest::WriteGolden((fs::path(keep) / "projectupdate_progress.tga").string(), shot, uint16_t(kProgress.w),
                                uint16_t(kProgress.h));
    }
    // Not one colour: the window's frame, bar and text show.
    EXPECT_GT(std::set<uint32_t>(shot.begin(), shot.end()).size(), 3u);
}

}  // namespace projectupdateprogram
