// Prefs and Magnify in the whole program, headless: the log-in to the "Tools" session and
// the start menu's "Applications", "Tools" picks as the pointer gives them. Prefs' colours
// page recolours the desktop, the session keeps the colour for the next run; Magnify with
// "Auto follow" (F2) follows the pointer; the Prefs plug-in's sound page, picked from
// "Plug-ins", sets the sample mixer's level and curve. Each run ends with the F11 screenshot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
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
#include "limner/font.h"
#include "main/tests/desktop_steps.h"
#include "main/tests/program_fixture.h"
#include "platform/events.h"
#include "exec/resources.h"
#include "session/session.h"
#include "spu/spu.h"
#include "tools/magnify/magnify.h"
#include "tools/prefs/prefs.h"
#include "tools/toolshell/toolshell.h"

// Named: the unity batch holds the other whole-program tests' helpers of the same names.
namespace prefsmagnifyprogram {

namespace fs = std::filesystem;
using desktopsteps::Bar;
using desktopsteps::BarWindow;
using desktopsteps::Opened;
using desktopsteps::Placed;
using desktopsteps::Rest;
using desktopsteps::Step;
using desktopsteps::Then;
using desktopsteps::ToolsOpen;

class PrefsMagnifyRun : public desktopsteps::StepRun {
public:
    fs::path Session() const { return top / "root" / "System" / "Users" / "Default" / "Sessions" / "Tools"; }
    std::vector<Step> Screenshot()
    {
        return {
            {[] { return true; }, [] { platform::PushKeyEvent("F11", true, 0); }},
            {[] { return true; }, [] { platform::PushKeyEvent("F11", false, 0); }},
        };
    }

};

// A point on the screen, found when its step comes.
using Point = std::pair<int32_t, int32_t>;

// The pointer moved to the point, then pressed and released there, one step each.
std::vector<Step> ClickAt(std::function<bool()> ready, std::function<Point()> where)
{
    auto at = std::make_shared<Point>();
    return {
        {std::move(ready), [at, where] {
             *at = where();
             platform::PushMotionEvent(at->first, at->second);
         }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second); }},
    };
}

// A pick of the window's menu with the mouse: its title, then the item in the box.
std::vector<Step> PickFromMenu(std::function<t_Window *()> window, uint32_t title, uint32_t item)
{
    auto menu = [window](uint32_t code) {
        T_MENU_HANDLER *h = IsWindow(window()) ? FindMenuHandler(window()) : nullptr;
        return h != nullptr ? FindMenuInHandler(h, code) : nullptr;
    };
    std::vector<Step> steps = ClickAt([menu, title] { return menu(title) != nullptr && menu(title)->w > 0; },
                                      [menu, title] {
                                          const t_Menu *t = menu(title);
                                          return Point{t->x + t->w / 2, t->y + t->h / 2};
                                      });
    auto open = [window, menu, title] { return FindMenuHandler(window())->open == menu(title); };
    return Then(steps, ClickAt([open, menu, title, item] { return open() && Placed(menu(title), menu(item)); },
                               [menu, title, item] {
                                   const t_Menu *box = menu(title), *i = menu(item);
                                   return Point{box->boxx + box->boxw / 2, i->y + i->h / 2};
                               }));
}

t_Menu *SessionMenu()
{
    return Bar() != nullptr ? FindMenuByItemCode(Bar()->startmenu, TASKBAR_SESSION_MENU) : nullptr;
}

// Once `ready` holds: a press on the task bar opens the start menu, the pointer rests on
// "Session", a click on "Log Off".
std::vector<Step> LogOff(std::function<bool()> ready)
{
    auto bar = [] { return Point{desktopsteps::BarFreeX(), BarWindow()->pos.y + BarWindow()->pos.h / 2}; };
    auto logoff = [] { return FindMenuByItemCode(SessionMenu(), SESSION_MENU_LOG_OFF); };
    return {
        {std::move(ready), [bar] { platform::PushMotionEvent(bar().first, bar().second); }},
        {[] { return CurrentWindowManager()->under == BarWindow(); },
         [bar] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, bar().first, bar().second); }},
        {[] { return Placed(Bar()->startmenu, SessionMenu()); },
         [bar] {
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, bar().first, bar().second);
             Rest(Bar()->startmenu, SessionMenu());
         }},
        {[logoff] { return Opened(SessionMenu()) && Placed(SessionMenu(), logoff()); },
         [logoff] {
             const t_Menu *box = SessionMenu(), *item = logoff();
             const int32_t x = box->boxx + box->boxw / 2, y = item->y + item->h / 2;
             platform::PushMotionEvent(x, y);
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y);
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x, y);
         }},
    };
}

TEST_F(PrefsMagnifyRun, PrefsRecoloursTheDesktop)
{
    ToolsFirst();
    uint32_t before = 0, desktop = 0, picked = 0;
    int32_t row = -1;
    constexpr int32_t kDesktopRow = 19;   // the last of the twenty
    auto page = [] { return PrefsPage(PREFS_PAGE_COLOURS); };
    auto list = [page] { return page() != nullptr ? FindGadgetByItemCode(page(), 1) : nullptr; };
    std::vector<Step> steps = Then(LogIn(), Pick("Prefs"));
    steps.push_back({[] { return IsWindow(FindAppWindow("Prefs")); }, [&] { before = _IntBase.prefs.colours.DESKTOP; }});
    // "Pages", "Colours" from the menu strip; the list wheeled to its end; a click on
    // "Desktop", then on the colour gadget's field.
    steps = Then(steps, PickFromMenu([] { return FindAppWindow("Prefs"); }, PREFS_PAGES_MENU, PREFS_OPEN_COLOURS));
    steps.push_back({[list] { return list() != nullptr && list()->screen.w > 0 && GetListBox(list())->visible > 0; },
                     [list] {
                         const t_gadget *g = list();
                         platform::PushMotionEvent(g->screen.x + g->screen.w / 3, g->screen.y + g->screen.h / 3);
                         for (int i = 0; i < 20; i++) {
                             platform::PushWheelEvent(-1);   // one line a notch
                         }
                     }});
    steps = Then(steps, ClickAt([list] {
                                    const T_LIST_BOX *lb = GetListBox(list());
                                    return lb->top + lb->visible > kDesktopRow;
                                },
                                [list] {
                                    t_gadget *g = list();
                                    const T_LIST_BOX *lb = GetListBox(g);
                                    const int32_t pitch = GetFontHeight(_IntBase.prefs.GADGET_FONT) + lb->spacing;
                                    return Point{g->screen.x + 30, g->screen.y + (kDesktopRow - lb->top) * pitch + pitch / 2};
                                }));
    steps = Then(steps, ClickAt([list] { return GetListBox(list())->current == kDesktopRow; },
                                [page] {
                                    const t_gadget *g = FindGadgetByItemCode(page(), 2);
                                    return Point{g->screen.x + g->screen.w / 6, g->screen.y + g->screen.h / 5};   // a pale tint
                                }));
    steps.push_back({[&] { return _IntBase.prefs.colours.DESKTOP != before; },
                     [&, list] {
                         row = GetListBox(list())->current;
                         picked = GetConstantTRGBA(static_cast<T_COLOUR_GADGET *>(FindGadgetByItemCode(page(), 2)->typedata)->rgb);
                     }});
    steps.push_back({[] { return true; }, [] {}});   // a display pass for the desktop to follow
    steps.push_back({[] { return true; },
                     [&] { desktop = IsWindow(_SessionBase.desktop) ? _SessionBase.desktop->UserAreaColour : 0; }});
    steps = Then(steps, Screenshot());
    // "Session", "Log Off" from the start menu saves the session; at the log-in the run ends.
    steps = Then(steps, LogOff([this] { return !Shot().empty(); }));
    steps.push_back({[] { return _SessionBase.current == nullptr && IsWindow(IFindWindow("Log In")); },
                     [] { RequestQuit(); }});
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_EQ(row, kDesktopRow) << "the click chose \"Desktop\"";
    EXPECT_NE(picked, before);
    EXPECT_EQ(_IntBase.prefs.colours.DESKTOP, picked) << "the field's colour became the desktop's";
    EXPECT_EQ(desktop, picked) << "the desktop took the new colour";
    ASSERT_FALSE(Shot().empty()) << "F11 wrote the screenshot";
    KeepShot("prefs_desktop_screenshot");
    EXPECT_EQ(Logged("Closed session Tools"), 1u) << "the log-off closed the session";
    std::ifstream ini(Session() / "session.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), {});
    char saved[32];
    std::snprintf(saved, sizeof(saved), "DESKTOP=0x%08x", unsigned(picked));
    EXPECT_NE(text.find(saved), std::string::npos) << "the session saved the colour";

    // The next run: the session's colour is back.
    uint32_t again = 0;
    steps = LogIn();
    steps.push_back({ToolsOpen, [&] {
                         again = _IntBase.prefs.colours.DESKTOP;
                         RequestQuit();
                     }});
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(again, picked);
}

// Both builds, each picked from its branch of the start menu: the built-in from "Tools", the
// plug-in build from "Plug-ins".
TEST_F(PrefsMagnifyRun, MagnifyFollowsThePointer)
{
    ToolsFirst();
    struct Build {
        const char *application, *branch, *shot;
    };
    for (const Build b : {Build{"Magnify", "Tools", "magnify_follow_screenshot"},
                          Build{"Magnify Plug-in", "Plug-ins", "magnify_plugin_follow_screenshot"}}) {
        SCOPED_TRACE(b.application);
        fs::remove_all(top / "root" / "ScreenShots");
        const std::string name = b.application;
        // The handler of the build's own window: each build has its own code.
        const auto handler = [name] {
            return reinterpret_cast<T_MAGNIFY_HANDLER *>(ToolHandlerOf(FindAppWindow(name.c_str())));
        };
        struct Seen {
            int32_t x, y;
        };
        std::vector<Seen> seen;
        const auto centred = [handler](int32_t px, int32_t py) {
            const T_MAGNIFY_HANDLER *h = handler();
            return h != nullptr && h->x == px - h->capture.width / 2 && h->y == py - h->capture.height / 2;
        };
        std::vector<Step> steps = Then(LogIn(), Pick(b.application, b.branch));
        steps = Then(steps, {
            {[handler] { return handler() != nullptr && handler()->capture.width > 0; },
             [] { platform::PushKeyEvent("F2", true, 0); }},
            {[] { return true; }, [] { platform::PushKeyEvent("F2", false, 0); }},
            {[handler] { return (handler()->options & MAGNIFY_AUTO_FOLLOW) != 0; },
             [] { platform::PushMotionEvent(200, 150); }},
            {[centred] { return centred(200, 150); },
             [&, handler] {
                 seen.push_back({handler()->x, handler()->y});
                 platform::PushMotionEvent(320, 260);
             }},
            {[centred] { return centred(320, 260); },
             [&, handler] {
                 seen.push_back({handler()->x, handler()->y});
                 // Over the desktop's corner, so that the screenshot shows its icon enlarged.
                 platform::PushMotionEvent(handler()->capture.width / 2, handler()->capture.height / 2);
             }},
            {[handler] { return handler()->x == 0 && handler()->y == 0; },
             [&, handler] { seen.push_back({handler()->x, handler()->y}); }},
            {[] { return true; }, [] {}},
        });
        steps = Then(steps, Screenshot());
        steps.push_back({[this] { return !Shot().empty(); }, [] { RequestQuit(); }});
        EXPECT_EQ(Drive(steps), 1);
        EXPECT_EQ(reached, steps.size());
        ASSERT_EQ(seen.size(), 3u) << "the zone followed the pointer's three positions";
        EXPECT_NE(seen[0].x, seen[1].x);
        ASSERT_FALSE(Shot().empty());
        KeepShot(b.shot);
    }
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

// The knob of the plug-in page's slider dragged right by a part of its track with the mouse:
// pressed, moved half way, moved, released, one step each.
std::vector<Step> DragKnob(uint32_t item, int32_t part)
{
    auto from = std::make_shared<Point>(), to = std::make_shared<Point>();
    return {
        {[] { return true; }, [=] {
             const t_gadget *g = FindGadgetByItemCode(PluginSoundPage(), item);
             const auto *s = static_cast<const T_SLIDER *>(g->typedata);
             *from = {s->knobx + s->knobwidth / 2, s->knoby + s->knobheight / 2};
             *to = {from->first + g->screen.w / part, from->second};
             platform::PushMotionEvent(from->first, from->second);
         }},
        {[] { return true; }, [=] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, from->first, from->second); }},
        {[] { return true; }, [=] { platform::PushMotionEvent((from->first + to->first) / 2, to->second); }},
        {[] { return true; }, [=] { platform::PushMotionEvent(to->first, to->second); }},
        {[] { return true; }, [=] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, to->first, to->second); }},
    };
}

TEST_F(PrefsMagnifyRun, ThePrefsPlugInsSoundPageSetsTheMixAndFlatResetsTheCurve)
{
    ToolsFirst();
    std::vector<int16_t> wave(44100);
    for (size_t i = 0; i < wave.size(); i++) {
        wave[i] = int16_t(std::lround(16384.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 44100.0)));
    }
    double full = 0.0, low = 0.0;
    int16_t mastervolume = 0;
    int32_t slid = 0;
    bool limited = false;
    std::vector<Step> steps = Then(LogIn(), Pick("Prefs Plug-in", "Plug-ins"));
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
         }},
    });
    // "Pages", "Sound" from the plug-in window's menu strip.
    steps = Then(steps, PickFromMenu([] { return FindAppWindow("Prefs Plug-in"); }, PREFS_PAGES_MENU, PREFS_OPEN_SOUND));
    steps = Then(steps, {
        {[] { return PluginSoundPage() != nullptr && FindGadgetByItemCode(PluginSoundPage(), PREFS_SOUND_VOLUME)->screen.w > 0; },
         [&] { full = MixRms(); }},
    });
    // The volume knob dragged right with the mouse, a third of the track.
    auto volume = [] { return static_cast<T_SLIDER *>(FindGadgetByItemCode(PluginSoundPage(), PREFS_SOUND_VOLUME)->typedata); };
    steps = Then(steps, DragKnob(PREFS_SOUND_VOLUME, 3));
    steps = Then(steps, {
        {[] { return true; }, [&, volume] {
             low = MixRms();
             slid = volume()->value;
             mastervolume = _SpuBase.mastervolume[0];
         }},
    });
    steps = Then(steps, Click(PREFS_SOUND_ENABLE));
    steps.push_back({[] { return FindGadgetByItemCode(PluginSoundPage(), PREFS_SOUND_ENABLE)->typedata != nullptr; }, [] {}});
    // The top curve point's cut dragged up, half its track: the curve limits.
    steps = Then(steps, DragKnob(PREFS_SOUND_POINT + 3, 2));
    steps.push_back({[] { return true; }, [&] {
                         const int32_t cut = static_cast<T_SLIDER *>(FindGadgetByItemCode(PluginSoundPage(), PREFS_SOUND_POINT + 3)->typedata)->value;
                         limited = cut > 10 && _SpuBase.compressormode == 1 && comp_out_v[3] == comp_in_v[3] - cut;
                     }});
    steps = Then(steps, Screenshot());
    steps = Then(steps, Click(PREFS_SOUND_FLAT));
    steps.push_back({[this] { return !Shot().empty() && _SpuBase.compressormode == 0; }, [] { RequestQuit(); }});
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_NEAR(full, 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_GT(slid, 10) << "the drag moved the knob";
    EXPECT_EQ(mastervolume, dBToId(-slid));
    const double expected = full * std::pow(10.0, -slid / 20.0);
    EXPECT_NEAR(low, expected, expected * 0.02) << slid << " dB down on the slider, the mix follows";
    EXPECT_TRUE(limited) << "the enabled curve reached the mixer";
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(comp_in_v[i], comp_out_v[i]) << "Flat: the identity curve";
    }
    ASSERT_FALSE(Shot().empty());
    KeepShot("prefs_plugin_sound_screenshot");
    SpuReset();
}

// Every page of each build opened from its window's "Pages" menu with the mouse, one after
// the other; the plug-in build's display page offers neither the shader version nor the
// screenshot format.
TEST_F(PrefsMagnifyRun, EveryPageOfBothBuildsOpensFromTheMenuAndThePlugInsDisplayPageIsShorter)
{
    ToolsFirst();
    struct Build {
        const char *application, *branch;
        bool choices;
    };
    const uint32_t items[] = {PREFS_OPEN_KEYBOARD, PREFS_OPEN_DISPLAY, PREFS_OPEN_COLOURS, PREFS_OPEN_FONTS,
                              PREFS_OPEN_FRAME, PREFS_OPEN_LANGUAGE, PREFS_OPEN_SOUND};
    for (const Build b : {Build{"Prefs", "Tools", true}, Build{"Prefs Plug-in", "Plug-ins", false}}) {
        SCOPED_TRACE(b.application);
        const std::string name = b.application;
        auto window = [name] { return FindAppWindow(name.c_str()); };
        auto pages = [window] {
            t_Window *prefs = window();
            return IsWindow(prefs) ? CountListEntries(&prefs->children) : 0u;
        };
        auto display = [window]() -> t_Window * {
            t_Window *prefs = window();
            for (t_Node *n = IsWindow(prefs) ? prefs->children.head : nullptr; n != nullptr && n->succ != nullptr;
                 n = n->succ) {
                auto *page = reinterpret_cast<t_Window *>(n);
                if (IsWindow(page) && page->gadgets != nullptr && FindGadget(page, "Windowed") != nullptr) {
                    return page;
                }
            }
            return nullptr;
        };
        uint32_t opened = 0;
        bool shaders = !b.choices, format = !b.choices;
        std::vector<Step> steps = Then(LogIn(), Pick(b.application, b.branch));
        for (size_t i = 0; i < std::size(items); i++) {
            steps = Then(steps, PickFromMenu(window, PREFS_PAGES_MENU, items[i]));
            steps.push_back({[pages, i] { return pages() == i + 1; }, [] {}});
        }
        steps.push_back({[] { return true; }, [&, pages, display] {
                             opened = pages();
                             shaders = FindGadget(display(), "Shaders Version") != nullptr;
                             format = FindGadget(display(), "Screenshot Format") != nullptr;
                             RequestQuit();
                         }});
        EXPECT_EQ(Drive(steps), 1);
        EXPECT_EQ(reached, steps.size());
        EXPECT_EQ(opened, std::size(items)) << "one page a pick";
        EXPECT_EQ(shaders, b.choices);
        EXPECT_EQ(format, b.choices);
    }
}

}  // namespace prefsmagnifyprogram
