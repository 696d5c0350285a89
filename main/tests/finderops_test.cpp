// The Finder's file operations in the whole program, headless, as a player does them: the
// "Tools" session's desktop shows "My Computer" and the user's desktop folder; a double click
// on "My Computer" lists the drives; files dragged from two Finders (on a folder of the same
// file system and on one in shared memory) to the desktop are moved there (one file system) or
// copied (another), Ctrl making a move a copy and Shift a copy a move; Delete
// with its confirmation removes the dropped file; a screenshot is taken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "application/application.h"
#include "gadget/gadget.h"
#include "intuition/requester.h"
#include "intuition/window.h"
#include "main/tests/desktop_steps.h"
#include "main/tests/finder_steps.h"
#include "platform/events.h"
#include "platform/files.h"
#include "session/session.h"
#include "tools/finder/finder.h"

// Named: the unity batch holds the other whole-program tests' helpers of the same names.
namespace finderops {

namespace fs = std::filesystem;
using desktopsteps::Step;
using desktopsteps::Then;

using desktopsteps::ToolsOpen;
using findersteps::FinderOfKind;
using findersteps::Named;

std::vector<std::string> Names(T_FINDER *f)
{
    std::vector<std::string> names;
    for (t_gadget *g : FinderObjects(f)) {
        names.emplace_back(g->name.text);
    }
    return names;
}

std::string Text(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int32_t CentreX(const t_gadget *g) { return g->screen.x + g->screen.w / 2; }
int32_t CentreY(const t_gadget *g) { return g->screen.y + g->screen.h / 2; }

std::string Sys(const fs::path &host)
{
    std::string s = host.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

class FinderOpsRun : public desktopsteps::StepRun {
public:
    fs::path Root() const { return top / "root"; }
    fs::path Desktop() const { return Root() / "System" / "Users" / "Default" / "Desktop"; }
    // A drag of the named object of the Finder on the folder to the point, a qualifier key
    // ("Left Ctrl", "Left Shift") held or none.
    static std::vector<Step> DragTo(const std::string &folder, const std::string &name, int32_t x, int32_t y,
                                    const char *key = nullptr, uint16_t mods = 0)
    {
        auto at = std::make_shared<std::pair<int32_t, int32_t>>();
        const auto source = [folder] { return FinderOfKind(FINDER_NORMAL, folder.c_str()); };
        std::vector<Step> steps = {
            {[=] { return Named(source(), name) != nullptr; },
             [=] {
                 const t_gadget *g = Named(source(), name);
                 *at = {CentreX(g), CentreY(g)};
                 ISetActiveWindow(source()->window);
                 platform::PushMotionEvent(at->first, at->second);
             }},
            {[] { return true; }, [=] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
            {[] { return true; }, [=] { platform::PushMotionEvent(at->first + 10, at->second + 10); }},
            {[] { return true; }, [=] { platform::PushMotionEvent((at->first + x) / 2, (at->second + y) / 2); }},
        };
        if (key != nullptr) {
            steps.push_back({[] { return true; }, [=] { platform::PushKeyEvent(key, true, mods); }});
        }
        steps.push_back({[] { return true; }, [=] { platform::PushMotionEvent(x, y); }});
        steps.push_back({[] { return true; }, [=] { platform::PushMotionEvent(x, y + 1); }});
        steps.push_back({[] { return true; }, [=] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x, y + 1); }});
        if (key != nullptr) {
            steps.push_back({[] { return true; }, [=] { platform::PushKeyEvent(key, false, 0); }});
        }
        return steps;
    }
};

TEST_F(FinderOpsRun, TheDesktopListsTheDrivesAndTakesAndDeletesDroppedFiles)
{
    ToolsFirst();
    fs::create_directories(Desktop() / "Stuff");
    const fs::path fixture = top / "fixture";
    fs::create_directories(fixture);
    std::ofstream(fixture / "first.txt") << "first";
    std::ofstream(fixture / "second.txt") << "second";
    uint64_t here = 0, there = 0;
    ASSERT_TRUE(platform::GetFileSystemId(fixture.string(), here));
    ASSERT_TRUE(platform::GetFileSystemId(Root().string(), there));
    const bool samefs = here == there;
    const std::string folder = Sys(fixture);
    // A second Finder on another file system, when shared memory is one here.
    const fs::path far = fs::path("/dev/shm") / ("zvx-finderops-" + std::to_string(getpid()));
    uint64_t shm = 0;
    const bool split = platform::GetFileSystemId("/dev/shm", shm) && shm != there;
    struct Gone {
        fs::path path;
        ~Gone()
        {
            std::error_code e;
            fs::remove_all(path, e);
        }
    } gone{split ? far : fs::path()};
    if (split) {
        fs::create_directories(far);
        std::ofstream(far / "third.txt") << "third";
        std::ofstream(far / "fourth.txt") << "fourth";
    }
    const std::string farfolder = Sys(far);
    std::vector<std::string> desktop, drives;
    int32_t cx = 0, cy = 0;
    bool firstleft = false, secondleft = false, thirdleft = false, fourthleft = true, dropped = false, removed = false;
    const fs::path shots = Root() / "ScreenShots";

    std::vector<Step> steps = LogIn();
    steps = Then(steps, {
        {[] { return ToolsOpen() && Named(FinderOfKind(FINDER_DESKTOP), "Stuff") != nullptr; },
         [&] {
             desktop = Names(FinderOfKind(FINDER_DESKTOP));
             const t_gadget *computer = FinderObjects(FinderOfKind(FINDER_DESKTOP)).front();
             cx = CentreX(computer);
             cy = CentreY(computer);
             platform::PushMotionEvent(cx, cy);
         }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, cx, cy); }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, cx, cy); }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 2, cx, cy); }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 2, cx, cy); }},
        {[] { return FinderOfKind(FINDER_NORMAL, "My Computer") != nullptr &&
                     !FinderObjects(FinderOfKind(FINDER_NORMAL, "My Computer")).empty(); },
         [&] {
             T_FINDER *f = FinderOfKind(FINDER_NORMAL, "My Computer");
             drives = Names(f);
             SendWindowMessage(f->window, 0, ACT_TERMINATE, nullptr);
             // A Finder on the fixture folder, in the lower left of the screen.
             T_CREATE_APPLICATION record{};
             record.flags = 1;
             record.file = folder.c_str();
             record.x = 10, record.y = 230, record.width = 300, record.height = 200;
             LoadApplication("Finder", &record);
         }},
    });
    // The first file to the desktop's empty right side, the second with Ctrl held.
    steps = Then(steps, DragTo(folder, "first.txt", 560, 300));
    steps = Then(steps, {
        {[&] { return fs::exists(Desktop() / "first.txt"); },
         [&] { firstleft = fs::exists(fixture / "first.txt"); }},
    });
    steps = Then(steps, DragTo(folder, "second.txt", 560, 360, "Left Ctrl", platform::KEYMOD_LCTRL));
    steps = Then(steps, {
        {[&] { return fs::exists(Desktop() / "second.txt"); },
         [&] {
             secondleft = fs::exists(fixture / "second.txt");
             dropped = true;
             if (split) {
                 // The second Finder, in the upper left: its files come from another file system.
                 T_CREATE_APPLICATION record{};
                 record.flags = 1;
                 record.file = farfolder.c_str();
                 record.x = 10, record.y = 10, record.width = 300, record.height = 200;
                 LoadApplication("Finder", &record);
             }
         }},
    });
    if (split) {
        // Across file systems the drop copies; Shift turns that copy into a move.
        steps = Then(steps, DragTo(farfolder, "third.txt", 560, 120));
        steps = Then(steps, {{[&] { return fs::exists(Desktop() / "third.txt"); },
                              [&] { thirdleft = fs::exists(far / "third.txt"); }}});
        steps = Then(steps, DragTo(farfolder, "fourth.txt", 560, 180, "Left Shift", platform::KEYMOD_LSHIFT));
        steps = Then(steps, {{[&] { return fs::exists(Desktop() / "fourth.txt"); },
                              [&] { fourthleft = fs::exists(far / "fourth.txt"); }}});
    }
    steps = Then(steps, {
        // Delete on the dropped file, then the box's OK.
        {[&] { return Named(FinderOfKind(FINDER_DESKTOP), "first.txt") != nullptr; },
         [&] {
             ISetActiveWindow(FinderOfKind(FINDER_DESKTOP)->window);
             const t_gadget *g = Named(FinderOfKind(FINDER_DESKTOP), "first.txt");
             cx = CentreX(g);
             cy = CentreY(g);
             platform::PushMotionEvent(cx, cy);
         }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, cx, cy); }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, cx, cy); }},
        {[] { return true; }, [] { platform::PushKeyEvent("F11", true, 0); }},
        {[] { return true; }, [] { platform::PushKeyEvent("F11", false, 0); }},
        {[] { return true; }, [] { platform::PushKeyEvent("Delete", true, 0); }},
        {[] { return true; }, [] { platform::PushKeyEvent("Delete", false, 0); }},
        // The box's "Yes": a click on its OK button.
        {[] { return IsWindow(IFindWindow(FinderText(6))); },
         [&] {
             t_Window *box = IFindWindow(FinderText(6));
             for (t_Node *n = box->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
                 const auto *g = reinterpret_cast<const t_gadget *>(n);
                 if (g->itemcode == REQ_ITEM_OK) {
                     cx = CentreX(g);
                     cy = CentreY(g);
                 }
             }
             platform::PushMotionEvent(cx, cy);
         }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, cx, cy); }},
        {[] { return true; }, [&] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, cx, cy); }},
        {[&] { return !fs::exists(Desktop() / "first.txt") && fs::exists(shots) && !fs::is_empty(shots); },
         [&] {
             removed = true;
             KeepShots();
             RequestQuit();
         }},
    });
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    ASSERT_GE(desktop.size(), 2u);
    EXPECT_EQ(desktop[0], "My Computer");
    EXPECT_EQ(desktop[1], "Stuff");
    const auto has = [&](const char *drive) {
        return std::any_of(drives.begin(), drives.end(), [&](const std::string &n) { return n.find(drive) != std::string::npos; });
    };
    EXPECT_TRUE(has("(C:)")) << testing::PrintToString(drives);
    EXPECT_TRUE(has("(D:)")) << testing::PrintToString(drives);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(firstleft, !samefs) << "one file system moves, another copies";
    EXPECT_TRUE(secondleft) << "Ctrl turns the move into a copy (and a copy stays one)";
    if (split) {
        EXPECT_TRUE(thirdleft) << "another file system copies";
        EXPECT_FALSE(fourthleft) << "Shift turns the copy into a move";
        EXPECT_EQ(Text(Desktop() / "fourth.txt"), "fourth");
    }
    EXPECT_TRUE(removed) << "Delete and its OK remove the file";
    EXPECT_FALSE(fs::exists(Desktop() / "first.txt"));
    EXPECT_TRUE(fs::exists(shots) && !fs::is_empty(shots)) << "the screenshot";
    EXPECT_TRUE(fs::exists(Desktop() / "second.txt"));
}

}  // namespace finderops
