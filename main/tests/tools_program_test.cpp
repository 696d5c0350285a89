// The built-in tools in the whole program, headless: the log-in to the "Tools" session, a
// left press at the task bar's left end opening the start menu, the pointer resting on
// "Applications" and "Tools" until their boxes open, a click on "Console". The Console shows
// a line logged after it opened and the F11 screenshot; dragged by its title bar and closed
// with its close button, it writes its set-up into the session folder, and the next run
// brings it back at the stored place. A tool the session does not have opens nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/log.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "intuition/desktop.h"
#include "intuition/menu.h"
#include "intuition/menubox.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "main/tests/desktop_steps.h"
#include "main/tests/finder_steps.h"
#include "main/tests/program_fixture.h"
#include "platform/events.h"
#include "session/session.h"
#include "tools/console/console.h"
#include "tools/finder/finder.h"

// Named: the unity batch holds the other whole-program tests' helpers of the same names.
namespace toolsprogram {

namespace fs = std::filesystem;
using desktopsteps::Step;
using desktopsteps::Then;
using desktopsteps::ToolsOpen;

constexpr const char *kLogged = "A line logged after the Console opened";

class ToolsRun : public desktopsteps::StepRun {
public:
    fs::path Session() const { return top / "root" / "System" / "Users" / "Default" / "Sessions" / "Tools"; }
    fs::path StartMenuTools() const { return top / "root" / "System" / "Users" / "Default" / "StartMenu" / "Tools"; }

};

// A point of the Console's title text, where a press starts a drag.
T_RPOS TitlePoint()
{
    const t_Window *w = FindAppWindow("Console");
    const T_TITLEBAR_HANDLER *t = FindTitleBar(const_cast<t_Window *>(w));
    return {int16_t(w->pos.x + 60), int16_t(w->pos.y + w->bordersize + t->height / 2), 0, 0};
}

// A click on the close button of the application's window: the first title bar object, the
// rightmost.
void ClickClose(const char *name)
{
    const T_TITLEBAR_HANDLER *t = FindTitleBar(FindAppWindow(name));
    const T_RPOS &a = reinterpret_cast<const t_TitleBar_Object *>(t->objects.head)->area;
    const int32_t x = a.x + a.w / 2, y = a.y + a.h / 2;
    platform::PushMotionEvent(x, y);
    platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y);
    platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x, y);
}

bool ConsoleShowsLogged()
{
    for (const std::string &line : ConsoleLines()) {
        if (line == kLogged) {
            return true;
        }
    }
    return false;
}

TEST_F(ToolsRun, TheStartMenuOpensTheConsoleWhichComesBackWhereItWas)
{
    ToolsFirst();
    t_Window *found = nullptr;
    T_RPOS before{};
    std::vector<Step> steps = Then(LogIn(), Pick("Console"));
    steps = Then(steps, {
        {[] { return IsWindow(FindAppWindow("Console")); },
         [&] {
             found = FindAppWindow("Console");
             myprintf(1, "%s", kLogged);
         }},
        {ConsoleShowsLogged, [] { platform::PushKeyEvent("F11", true, 0); }},
        {[] { return true; }, [] { platform::PushKeyEvent("F11", false, 0); }},
        // Dragged 40 pixels up by its title bar (as wide as the screen, it keeps its x so that
        // its close button stays on the screen), then closed with that button.
        {[this] { return !Shot().empty(); }, [] { platform::PushMotionEvent(TitlePoint().x, TitlePoint().y); }},
        {[] { return CurrentWindowManager()->under == FindAppWindow("Console"); },
         [] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, TitlePoint().x, TitlePoint().y); }},
        {[] { return true; },
         [&] {
             before = FindAppWindow("Console")->pos;
             platform::PushMotionEvent(TitlePoint().x, TitlePoint().y - 40);
         }},
        {[&] {
             const T_RPOS &at = FindAppWindow("Console")->pos;
             return at.x == before.x && at.y == before.y - 40;
         },
         [] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, TitlePoint().x, TitlePoint().y); }},
        {[] { return true; },
         [] {
             ClickClose("Console");
         }},
        {[this] { return FindAppWindow("Console") == nullptr && fs::exists(Session() / "AppConsole.icfg"); },
         [] { RequestQuit(); }},
    });
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_NE(found, nullptr) << "the pick opened the Console";
    EXPECT_EQ(Logged("Opened session Tools"), 1u);
    ASSERT_FALSE(Shot().empty()) << "F11 wrote the screenshot";
    KeepShot("tools_screenshot");
    ASSERT_TRUE(fs::exists(Session() / "AppConsole.icfg"));

    // The next run: the same pick puts the window where it was closed.
    T_RPOS again{};
    steps = Then(LogIn(), Pick("Console"));
    steps.push_back({[] { return IsWindow(FindAppWindow("Console")); },
                     [&] {
                         again = FindAppWindow("Console")->pos;
                         RequestQuit();
                     }});
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_EQ(again.x, before.x);
    EXPECT_EQ(again.y, before.y - 40);
    EXPECT_EQ(again.w, 640) << "as the first pick made it";
}

// The lines of a Console window's list box (item 1), whichever build made it.
std::vector<std::string> WindowLines(t_Window *w)
{
    std::vector<std::string> lines;
    T_LIST_BOX *lb = IsWindow(w) ? GetListBox(FindGadgetByItemCode(w, 1)) : nullptr;
    for (t_Node *n = lb != nullptr ? lb->contents.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        const auto *e = reinterpret_cast<const T_LISTBOX_ENTRY *>(n);
        lines.emplace_back(e->text != nullptr ? e->text : "");
    }
    return lines;
}

bool Shows(t_Window *w, const std::string &line)
{
    const std::vector<std::string> lines = WindowLines(w);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Two Consoles: the built-in and the plug-in build picked from the "Plug-ins" branch. The log
// goes to the one opened last; once it is closed with its close button, to the built-in again.
TEST_F(ToolsRun, TheBuiltInAndThePlugInConsoleTakeTheLogInTurn)
{
    ToolsFirst();
    bool builtinmissed = false;
    std::vector<Step> steps = Then(LogIn(), Pick("Console"));
    steps.push_back({[] { return IsWindow(FindAppWindow("Console")); }, [] {}});
    steps = Then(steps, Pick("Console Plug-in", "Plug-ins"));
    steps = Then(steps, {
        {[] { return IsWindow(FindAppWindow("Console Plug-in")); },
         [] { myprintf(1, "%s", "For the plug-in Console"); }},
        {[] { return Shows(FindAppWindow("Console Plug-in"), "For the plug-in Console"); },
         [&] {
             builtinmissed = !Shows(FindAppWindow("Console"), "For the plug-in Console");
             ClickClose("Console Plug-in");
         }},
        {[] { return FindAppWindow("Console Plug-in") == nullptr; },
         [] { myprintf(1, "%s", "For the built-in Console"); }},
        {[] { return Shows(FindAppWindow("Console"), "For the built-in Console"); },
         [] { RequestQuit(); }},
    });
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size()) << "both Consoles opened, the plug-in closed, the built-in took the log";
    EXPECT_TRUE(builtinmissed) << "the plug-in's pipe took the line";
    EXPECT_EQ(Logged("RegisterPluginApplications: Console Plug-in registered from Plugins\\Console.vap"), 1u);
}

TEST_F(ToolsRun, APlugInPickedFromItsBranchOpens)
{
    ToolsFirst();
    std::vector<Step> steps = Then(LogIn(), Pick("Jotpad", "Plug-ins"));
    steps.push_back({[] { return IsWindow(FindAppWindow("Jotpad")); }, [] { RequestQuit(); }});
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_EQ(Logged("RegisterPluginApplications: Jotpad registered from Plugins\\Jotpad.vap"), 1u);
}

TEST_F(ToolsRun, AnItemTheSessionDoesNotHaveOpensNothing)
{
    ToolsFirst();
    std::ofstream(StartMenuTools() / "Nowhere.vap").flush();
    uint32_t windows = 0;
    std::vector<Step> steps = Then(LogIn(), Pick("Nowhere"));
    steps.push_back({[this] { return Logged("RunApplication: Application Nowhere is not present in this session") > 0; },
                     [&] {
                         windows = uint32_t(CountListEntries(&CurrentWindowManager()->windows));
                         RequestQuit();
                     }});
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_EQ(FindAppWindow("Nowhere"), nullptr);
    EXPECT_EQ(Logged("RunApplication: Application Nowhere is not present in this session"), 1u);
    EXPECT_GT(windows, 0u);
}

// The Finder in the whole program: the "Tools" session's desktop is a desktop Finder behind
// every window; the pick opens a normal Finder on the installation root in list mode; its
// close writes "AppFinder.icfg", and the next run takes the stored folder records back.
TEST_F(ToolsRun, TheDesktopIsAFinderAndThePickOpensANormalOne)
{
    ToolsFirst();
    uint16_t desktopkind = 0xFFFF, mode = 0xFFFF;
    bool behind = false;
    std::string shown;
    std::vector<Step> steps = Then(LogIn(), Pick("Finder"));
    steps = Then(steps, {
        {[] { return findersteps::NormalFinderWindow() != nullptr; },
         [&] {
             T_FINDER *desk = FinderOf(_SessionBase.desktop);
             desktopkind = desk != nullptr ? desk->kind : 0xFFFF;
             behind = desk != nullptr && _SessionBase.desktop->node.succ != nullptr &&
                      _SessionBase.desktop->node.succ->succ == nullptr;
             T_FINDER *f = FinderOf(findersteps::NormalFinderWindow());
             mode = f->dir->mode;
             shown = f->path.text;
             TakeFinderPos(f->dir, "placed.txt", 4)->largex = 33;
             SendWindowMessage(findersteps::NormalFinderWindow(), 0, ACT_TERMINATE, nullptr);
         }},
        {[] { return findersteps::NormalFinderWindow() == nullptr; }, [] { RequestQuit(); }},
    });
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_EQ(desktopkind, FINDER_DESKTOP);
    EXPECT_TRUE(behind) << "the desktop is the last window";
    EXPECT_EQ(mode, 2u) << "list mode";
    ASSERT_TRUE(fs::exists(Session() / "AppFinder.icfg"));

    // The next run: the desktop Finder's opening rebuilds the stored records.
    int16_t placed = 0;
    steps = LogIn();
    steps.push_back({[] { return ToolsOpen() && FinderOf(_SessionBase.desktop) != nullptr; },
                     [&] {
                         const T_FINDER_POS *pos = FindFinderPos(FindFinderDir(shown.c_str()), "placed.txt", 4);
                         placed = pos != nullptr ? pos->largex : 0;
                         RequestQuit();
                     }});
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_EQ(placed, 33);
}

}  // namespace toolsprogram
