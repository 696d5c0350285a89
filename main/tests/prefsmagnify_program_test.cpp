// Prefs and Magnify in the whole program, headless: the log-in to the "Tools" session and
// the start menu's "Applications", "Tools" picks as the pointer gives them. Prefs' colours
// page recolours the desktop, the session keeps the colour for the next run; Magnify with
// "Auto follow" (F2) follows the pointer; the Prefs plug-in's sound page, picked from
// "Plug-ins", sets the sample mixer's level and curve. Each run ends with the F11 screenshot.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "application/application.h"
#include "gadget/colour.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/slider.h"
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
#include "spu/spu.h"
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

using desktopsteps::ToolsOpen;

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

// The plug-in's page: the page of the plug-in's window, found by its title.
t_Window *PluginSoundPage()
{
    t_Window *prefs = FindAppWindow("Prefs Plug-in");
    auto *page = IsWindow(prefs) ? reinterpret_cast<t_Window *>(FindNode(prefs->children.head, "Sound options")) : nullptr;
    return IsWindow(page) ? page : nullptr;
}

// The left channel's RMS over four blocks mixed now.
double MixRms()
{
    double sum = 0.0;
    for (uint32_t b = 0; b < 4; b++) {
        SpuPumpBlocks(1);
        for (uint32_t i = 0; i < SPU_BLOCK_FRAMES; i++) {
            const double v = _SpuBase.buffer[2 * i] / 32768.0;
            sum += v * v;
        }
    }
    return std::sqrt(sum / (4.0 * SPU_BLOCK_FRAMES));
}

// A press and release on the plug-in page's gadget through the event queue, one step each.
std::vector<Step> Click(uint32_t item)
{
    auto at = [item](bool down) {
        const t_gadget *g = FindGadgetByItemCode(PluginSoundPage(), item);
        const int32_t x = g->screen.x + g->screen.w / 2, y = g->screen.y + g->screen.h / 2;
        platform::PushMotionEvent(x, y);
        platform::PushButtonEvent(platform::BUTTON_LEFT, down, 1, x, y);
    };
    return {{[] { return true; }, [at] { at(true); }}, {[] { return true; }, [at] { at(false); }}};
}

TEST_F(PrefsMagnifyRun, ThePrefsPlugInsSoundPageSetsTheMixAndFlatResetsTheCurve)
{
    ToolsFirst();
    std::vector<int16_t> wave(44100);
    for (size_t i = 0; i < wave.size(); i++) {
        wave[i] = int16_t(std::lround(16384.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 44100.0)));
    }
    double full = 0.0, low = 0.0;
    int16_t volume = 0;
    bool limited = false;
    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(ToolsOpen, "Prefs Plug-in", "Plug-ins"));
    steps = Then(steps, {
        {[] { return IsWindow(FindAppWindow("Prefs Plug-in")); },
         [&] {
             // The mix pumped by the test: a looping 1 kHz sine of amplitude 0.5 at full volume.
             SpuPumpBlocks(0);
             SpuReset();
             T_SPU_KEYON key{};
             key.data = reinterpret_cast<const uint8_t *>(wave.data());
             key.size = wave.size() * sizeof(int16_t);
             key.bytesperframe = 2, key.channels = 1, key.bits = 16;
             key.lvol = key.rvol = SPU_FULL_VOLUME;
             key.pitch = SPU_NORMAL_PITCH, key.priority = 1, key.flags = SFXF_LOOP;
             SpuKeyOn(key);
             SendWindowMessage(FindAppWindow("Prefs Plug-in"), PREFS_OPEN_SOUND, APP_MENU_MESSAGE, nullptr);
         }},
        {[] { return PluginSoundPage() != nullptr; },
         [&] {
             full = MixRms();
             t_Window *page = PluginSoundPage();
             t_gadget *slider = FindGadgetByItemCode(page, PREFS_SOUND_VOLUME);
             static_cast<T_SLIDER *>(slider->typedata)->value = 20;
             SendWindowMessage(page, PREFS_SOUND_VOLUME, ACT_LMOUSE_UP, slider);
             low = MixRms();
             volume = _SpuBase.mastervolume[0];
         }},
    });
    steps = Then(steps, Click(PREFS_SOUND_ENABLE));
    steps.push_back({[] { return _SpuBase.compressormode == 0 && FindGadgetByItemCode(PluginSoundPage(), PREFS_SOUND_ENABLE)->typedata != nullptr; },
                     [&] {
                         t_Window *page = PluginSoundPage();
                         t_gadget *point = FindGadgetByItemCode(page, PREFS_SOUND_POINT + 3);
                         static_cast<T_SLIDER *>(point->typedata)->value = 59;
                         SendWindowMessage(page, PREFS_SOUND_POINT + 3, ACT_LMOUSE_UP, point);
                         limited = _SpuBase.compressormode == 1 && comp_out_v[3] == 40;
                     }});
    steps = Then(steps, Screenshot());
    steps = Then(steps, Click(PREFS_SOUND_FLAT));
    steps.push_back({[this] { return !Shot().empty() && _SpuBase.compressormode == 0; }, [] { RequestQuit(); }});
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_NEAR(full, 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(volume, dBToId(-20));
    EXPECT_NEAR(low, full * 0.1, full * 0.01) << "20 dB down on the slider, the mix a tenth";
    EXPECT_TRUE(limited) << "the enabled curve reached the mixer";
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(comp_in_v[i], comp_out_v[i]) << "Flat: the identity curve";
    }
    ASSERT_FALSE(Shot().empty());
    KeepShot("prefs_plugin_sound_screenshot");
    SpuReset();
}

}  // namespace prefsmagnifyprogram
