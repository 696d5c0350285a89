// Prefs and Magnify in the whole program, headless: the log-in to the "Tools" session and
// the start menu's "Applications", "Tools" picks as the pointer gives them. Prefs' colours
// page recolours the desktop, the session keeps the colour for the next run; Magnify with
// "Auto follow" (F2) follows the pointer. Each run ends with the F11 screenshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "application/application.h"
#include "gadget/colour.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "intuition/desktop.h"
#include "intuition/menu.h"
#include "intuition/menubox.h"
#include "intuition/window.h"
#include "limner/colour.h"
#include "main/tests/desktop_steps.h"
#include "main/tests/program_fixture.h"
#include "platform/events.h"
#include "exec/resources.h"
#include "session/session.h"
#include "tools/magnify/magnify.h"
#include "tools/prefs/prefs.h"

// Named: the unity batch holds the other whole-program tests' helpers of the same names.
namespace prefsmagnifyprogram {

namespace fs = std::filesystem;
using desktopsteps::Applications;
using desktopsteps::Bar;
using desktopsteps::BarWindow;
using desktopsteps::ItemOf;
using desktopsteps::kFrames;
using desktopsteps::Opened;
using desktopsteps::Placed;
using desktopsteps::Rest;
using desktopsteps::Step;
using desktopsteps::Then;

constexpr uint32_t kNewDesktop = 0xFF2050A0;

bool ToolsOpen() { return desktopsteps::SessionShown("Tools"); }

class PrefsMagnifyRun : public desktopsteps::StepRun {
public:
    fs::path Session() const { return top / "root" / "System" / "Users" / "Default" / "Sessions" / "Tools"; }
    fs::path UserIni() const { return top / "root" / "System" / "Users" / "Default" / "user.ini"; }
    fs::path Shot() const
    {
        for (const char *ext : {"jpg", "bmp", "tga"}) {
            const fs::path made = top / "root" / "ScreenShots" / (std::string("dump0000.") + ext);
            if (fs::exists(made)) {
                return made;
            }
        }
        return {};
    }
    void KeepShot(const char *name) const
    {
        if (std::getenv("ZVX_WRITE_GOLDEN") != nullptr && !Shot().empty()) {
            fs::copy_file(Shot(), fs::path(testing::TempDir()) / (std::string(name) + Shot().extension().string()),
                          fs::copy_options::overwrite_existing);
        }
    }

    void ToolsFirst() const { desktopsteps::MakeFirstSession(UserIni(), "Tools"); }
    static std::vector<Step> Pick(const char *name)
    {
        return desktopsteps::PickFromStartMenu(ToolsOpen, name, "Tools");
    }
    std::vector<Step> Screenshot()
    {
        return {
            {[] { return true; }, [] { platform::PushKeyEvent("F11", true, 0); }},
            {[] { return true; }, [] { platform::PushKeyEvent("F11", false, 0); }},
        };
    }

};

TEST_F(PrefsMagnifyRun, PrefsRecoloursTheDesktop)
{
    ToolsFirst();
    uint32_t before = 0, desktop = 0;
    std::vector<Step> steps = Then(LogIn(), Pick("Prefs"));
    steps = Then(steps, {
        {[] { return IsWindow(FindAppWindow("Prefs")); },
         [&] {
             before = _IntBase.prefs.colours.DESKTOP;
             SendWindowMessage(FindAppWindow("Prefs"), PREFS_OPEN_COLOURS, APP_MENU_MESSAGE, nullptr);
         }},
        // "DESKTOP" chosen in the list, then the colour gadget's change.
        {[] { return PrefsPage(PREFS_PAGE_COLOURS) != nullptr; },
         [] {
             t_Window *page = PrefsPage(PREFS_PAGE_COLOURS);
             t_gadget *list = FindGadgetByItemCode(page, 1);
             SetListBoxEntry(list, 19);
             SendWindowMessage(page, 1, ACT_LMOUSE_UP, list);
             auto *colour = static_cast<T_COLOUR_GADGET *>(FindGadgetByItemCode(page, 2)->typedata);
             *colour->rgb = T_RGBA{0x20, 0x50, 0xA0, 0xFF};
             SendWindowMessage(page, 2, ACT_REQUESTER_PREVIEW, nullptr);
         }},
    });
    steps.push_back({[] { return _IntBase.prefs.colours.DESKTOP == kNewDesktop; },
                     [&] { desktop = IsWindow(_SessionBase.desktop) ? _SessionBase.desktop->UserAreaColour : 0; }});
    steps = Then(steps, Screenshot());
    // The session saved, as its save does it, then the program ended.
    steps.push_back({[this] { return !Shot().empty(); },
                     [] {
                         SaveResource(_SessionBase.current);
                         RequestQuit();
                     }});
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_NE(before, kNewDesktop);
    EXPECT_EQ(desktop, kNewDesktop) << "the desktop took the new colour";
    ASSERT_FALSE(Shot().empty()) << "F11 wrote the screenshot";
    KeepShot("prefs_desktop_screenshot");
    std::ifstream ini(Session() / "session.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_NE(text.find("DESKTOP=0xff2050a0"), std::string::npos) << "the session saved the colour";

    // The next run: the session's colour is back.
    uint32_t again = 0;
    steps = LogIn();
    steps.push_back({ToolsOpen, [&] {
                         again = _IntBase.prefs.colours.DESKTOP;
                         RequestQuit();
                     }});
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(again, kNewDesktop);
}

TEST_F(PrefsMagnifyRun, MagnifyFollowsThePointer)
{
    ToolsFirst();
    struct Seen {
        int32_t x, y;
    };
    std::vector<Seen> seen;
    const auto centred = [](int32_t px, int32_t py) {
        const T_MAGNIFY_HANDLER *h = MagnifyHandler();
        return h != nullptr && h->x == px - h->capture.width / 2 && h->y == py - h->capture.height / 2;
    };
    std::vector<Step> steps = Then(LogIn(), Pick("Magnify"));
    steps = Then(steps, {
        {[] { return MagnifyHandler() != nullptr && MagnifyHandler()->capture.width > 0; },
         [] { platform::PushKeyEvent("F2", true, 0); }},
        {[] { return true; }, [] { platform::PushKeyEvent("F2", false, 0); }},
        {[] { return (MagnifyHandler()->options & MAGNIFY_AUTO_FOLLOW) != 0; },
         [] { platform::PushMotionEvent(200, 150); }},
        {[centred] { return centred(200, 150); },
         [&] {
             seen.push_back({MagnifyHandler()->x, MagnifyHandler()->y});
             platform::PushMotionEvent(320, 260);
         }},
        {[centred] { return centred(320, 260); }, [&] { seen.push_back({MagnifyHandler()->x, MagnifyHandler()->y}); }},
    });
    steps = Then(steps, Screenshot());
    steps.push_back({[this] { return !Shot().empty(); }, [] { RequestQuit(); }});
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    ASSERT_EQ(seen.size(), 2u) << "the zone followed both pointer positions";
    EXPECT_NE(seen[0].x, seen[1].x);
    ASSERT_FALSE(Shot().empty());
    KeepShot("magnify_follow_screenshot");
}

}  // namespace prefsmagnifyprogram
