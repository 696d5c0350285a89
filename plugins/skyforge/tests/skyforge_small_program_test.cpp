// Skyforge's small windows in the whole program, headless, driven by posted mouse and key
// events only: Skyforge picked from the start menu, the grid made from "Edit", then
// "Preferences", "Viewport options", "Select smooth groups", "Properties", "Sim", "Summary
// Informations" and "Pos" opened as a player opens them (the menus, a view's context menu,
// the tool bar, the status bar, a view's key) and a value changed by a click or by typing,
// the stored value read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/menubox.h"
#include "object/elasticity.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/skyforge/skyforgewindows.h"
#include "plugins/skyforge/tests/skyforge_program_fixture.h"
#include "plugins/tests/plugin_fixture.h"
#include "vision/object.h"
#include "vision/scene.h"

namespace smallprogram {

using plugtest::ClickOn;
using plugtest::Key;
using plugtest::PluginRun;
using plugtest::Step;
using plugtest::TypeInto;
using skyforgetest::Sky;
using skyforgetest::SkyWindow;

using Point = std::pair<int32_t, int32_t>;

// The shown window of that name among the tool's windows (its views' too) or the desktop's,
// or null.
t_Window *ShownWindow(const char *name)
{
    t_Window *sky = SkyWindow();
    t_Window *w = sky != nullptr ? FindWindowInTree(&sky->children, name) : nullptr;
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : plugtest::ShownWindow(name);
}

// A gadget of the shown window of that name, once laid out.
std::function<t_gadget *()> GadgetOf(const char *window, uint32_t code)
{
    return [window, code]() -> t_gadget * {
        t_Window *w = ShownWindow(window);
        t_gadget *g = w != nullptr ? FindGadgetByItemCode(w, code) : nullptr;
        return g != nullptr && g->screen.w > 0 ? g : nullptr;
    };
}

// A gadget of the main window (tool bar, status bar), once laid out.
std::function<t_gadget *()> ToolGadget(uint32_t code)
{
    return [code]() -> t_gadget * {
        t_gadget *g = Sky() != nullptr ? FindGadgetByItemCode(SkyWindow(), code) : nullptr;
        return g != nullptr && g->screen.w > 0 ? g : nullptr;
    };
}

// A point low on the right of the tool's view, clear of the windows opened over its left:
// the grid lies under it.
Point ViewPoint()
{
    const T_RPOS r = SkyWindow()->pos;
    return {r.x + r.w * 17 / 20, r.y + r.h * 4 / 5};
}

Point GadgetCentre(const t_gadget *g)
{
    return {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
}

// A click of that button at the point, a pass each.
std::vector<Step> ClickAt(uint8_t button, std::function<bool()> ready, std::function<Point()> at)
{
    return plugtest::ClickAtPaused(std::move(ready), std::move(at), button);
}

// A right click on the view, then a click on the context menu's item.
std::vector<Step> ContextPick(uint32_t code)
{
    const auto item = [code]() -> t_Menu * {
        T_WORLD_TOOL *tool = Sky();
        t_Menu *menu = tool->object != nullptr ? &tool->objectmenu : &tool->viewportmenu;
        t_Menu *found = FindMenuByItemCode(menu, code);
        auto *box = reinterpret_cast<T_MENUBOX_HANDLER *>(CurrentMenuBoxHandler());
        return GetMenuBoxRoot(box) == menu && desktopsteps::Placed(menu, found) ? found : nullptr;
    };
    std::vector<Step> steps = ClickAt(platform::BUTTON_RIGHT, [] { return true; }, ViewPoint);
    const auto box = [] {
        T_WORLD_TOOL *tool = Sky();
        return tool->object != nullptr ? &tool->objectmenu : &tool->viewportmenu;
    };
    return desktopsteps::Then(steps, ClickAt(platform::BUTTON_LEFT, [item] { return item() != nullptr; }, [item, box] {
                                  return Point{box()->boxx + box()->boxw / 2, item()->y + item()->h / 2};
                              }));
}

T_OBJECT_PROPS *Props()
{
    t_Window *w = ShownWindow("Properties");
    return w != nullptr ? static_cast<T_OBJECT_PROPS *>(w->appdata) : nullptr;
}

T_SIM_WINDOW *Sim()
{
    t_Window *w = ShownWindow("Sim");
    return w != nullptr ? static_cast<T_SIM_WINDOW *>(w->appdata) : nullptr;
}

t_Window *CurrentView()
{
    return WorldViewWindow(Sky()->viewport);
}

class SkyforgeSmallProgram : public PluginRun {};

TEST_F(SkyforgeSmallProgram, EachSmallWindowOpensFromTheToolAndStoresWhatIsClickedOrTyped)
{
    ToolsFirst();
    KeepPlugins({"Skyforge"});
    struct Seen {
        uint32_t loadingbefore = 0, loadingafter = 0;
        bool normalsselector = false;
        int8_t lightingbefore = -1, lightingafter = -1;
        uint32_t maskall = 0, maskinvert = 1;
        uint32_t castbefore = 0, castafter = 0;
        uint16_t modebefore = 0;
        float kh = -1;
        std::string date, latitude, longitude, summaryobjects;
        double heading = 9, pitch = 9;
        bool pos = false, summary = false;
    };
    auto seen = std::make_shared<Seen>();
    std::vector<Step> steps = Then(LogIn(), Pick("Skyforge", "Plug-ins"));
    steps = Then(steps, {{[] { return plugtest::ShownWindow(SKYFORGE_NAME) != nullptr && Sky() != nullptr; }, [] {}}});
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xFF01, "E", WTC_CREATE_GRID));
    steps = Then(steps, {{[] { return Sky()->world != nullptr; }, [] {}}, Pause(4)});

    // "Preferences" from "File": "Build collision database" toggled by a click, then the
    // normals colour swatch opens its selector.
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xE000, "F", 0x405));
    steps = Then(steps, {{[] { return ShownWindow("Preferences") != nullptr; },
                          [seen] { seen->loadingbefore = Sky()->config.loadingoptions; }}});
    steps = Then(steps, ClickOn(GadgetOf("Preferences", PREFS_COLLISION)));
    steps = Then(steps, {Pause(2), {[] { return true; }, [seen] { seen->loadingafter = Sky()->config.loadingoptions; }}});
    steps = Then(steps, ClickOn(GadgetOf("Preferences", PREFS_COLOUR)));
    steps = Then(steps, {{[] { return (Sky()->config.flags & WTF_NORMALS_SELECTOR) != 0; },
                          [seen] { seen->normalsselector = true; }}});
    // The selector closed by Escape: it has the keys.
    steps = Then(steps, {{[] { return true; }, [] { Key("Escape"); }}, Pause(3)});

    // "Viewport options" from the view's context menu: the "Diffuse" radio clicked.
    steps = Then(steps, ContextPick(0x200));
    steps = Then(steps, {{[] { return ShownWindow("Viewport options") != nullptr; },
                          [seen] { seen->lightingbefore = Sky()->viewport->config->lightingmode; }}});
    steps = Then(steps, ClickOn([]() -> t_gadget * {
        t_Window *w = ShownWindow("Viewport options");
        for (t_Node *n = w != nullptr ? w->gadgets->gadgets.head : nullptr; n != nullptr && n->succ != nullptr;
             n = n->succ) {
            auto *g = reinterpret_cast<t_gadget *>(n);
            if (g->itemcode == VPOPT_LIGHTING && g->name.text != nullptr && std::strcmp(g->name.text, "Diffuse") == 0) {
                return g->screen.w > 0 ? g : nullptr;
            }
        }
        return nullptr;
    }));
    steps = Then(steps, {Pause(2), {[] { return true; }, [seen] { seen->lightingafter = Sky()->viewport->config->lightingmode; }}});

    // "Select smooth groups" from the tool bar: "All", then "Invert".
    steps = Then(steps, ClickOn(ToolGadget(0x212)));
    steps = Then(steps, ClickOn(GadgetOf("Select smooth groups", SMOOTH_ALL)));
    steps = Then(steps, {Pause(1), {[] { return true; }, [seen] { seen->maskall = Sky()->config.smoothmask; }}});
    steps = Then(steps, ClickOn(GadgetOf("Select smooth groups", SMOOTH_INVERT)));
    steps = Then(steps, {Pause(1), {[] { return true; }, [seen] { seen->maskinvert = Sky()->config.smoothmask; }}});

    // "Properties" from "Edit" on the object listed in "Select Objects" (the tool bar's):
    // "Cast" toggled by a click.
    steps = Then(steps, ClickOn(ToolGadget(0x206)));
    steps = Then(steps, ClickAt(platform::BUTTON_LEFT, [] { return GadgetOf("Select Objects", SELECT_OBJECTS_LIST)() != nullptr; },
                                [] {
                                    const t_gadget *g = GadgetOf("Select Objects", SELECT_OBJECTS_LIST)();
                                    return Point{g->screen.x + 40, g->screen.y + 8};
                                }));
    steps = Then(steps, ClickOn(GadgetOf("Select Objects", SELECT_OBJECTS_OK)));
    steps = Then(steps, {{[] { return Sky()->object != nullptr && ShownWindow("Select Objects") == nullptr; }, [] {}}});
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xFF01, "E", 0x503));
    steps = Then(steps, {{[] { return Props() != nullptr; },
                          [seen] { seen->castbefore = Props()->object->flags & OBJECT_NO_CAST; }}});
    steps = Then(steps, ClickOn(GadgetOf("Properties", PROPS_CAST)));
    steps = Then(steps, {Pause(2), {[] { return true; }, [seen] { seen->castafter = Props()->object->flags & OBJECT_NO_CAST; }}});

    // "Summary Informations" from "File".
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xE000, "F", 0x406));
    steps = Then(steps, {{[] { return ShownWindow("Summary Informations") != nullptr; }, [seen] {
                              seen->summary = true;
                              t_gadget *g = FindGadgetByItemCode(ShownWindow("Summary Informations"), SUMMARY_VALUE);
                              seen->summaryobjects = g != nullptr && g->name.text != nullptr ? g->name.text : "";
                          }}});

    // "Pos" from the status bar: a right click on the globe's centre, a date typed.
    steps = Then(steps, ClickOn(ToolGadget(0x213)));
    steps = Then(steps, {{[] { return ShownWindow("Pos") != nullptr; }, [seen] { seen->pos = true; }}, Pause(4)});
    steps = Then(steps, ClickAt(platform::BUTTON_RIGHT, [] { return GadgetOf("Pos", POS_GLOBE)() != nullptr; },
                                [] { return GadgetCentre(GadgetOf("Pos", POS_GLOBE)()); }));
    steps = Then(steps, {{[] { return true; }, [seen] {
                              seen->heading = Sky()->config.globe[0], seen->pitch = Sky()->config.globe[1];
                              seen->latitude = Sky()->latitude, seen->longitude = Sky()->longitude;
                          }}});
    steps = Then(steps, TypeInto(GadgetOf("Pos", POS_DATE), "19 Dec 2026"));
    steps = Then(steps, {{[] { return true; }, [seen] { seen->date = Sky()->date; }}});
    // "Sim" by its key in the view (made the active window, as a menu pick from the keys
    // does): "Kh" raised by a click.
    steps = Then(steps, {{[] { return true; }, [] { ISetActiveWindow(CurrentView()); }}, Pause(1),
                         {[] { return true; }, [] {
                              platform::PushKeyEvent("Left Shift", true, platform::KEYMOD_LSHIFT);
                              platform::PushKeyEvent("S", true, platform::KEYMOD_LSHIFT);
                              platform::PushTextEvent("S");
                              platform::PushKeyEvent("S", false, platform::KEYMOD_LSHIFT);
                              platform::PushKeyEvent("Left Shift", false, 0);
                          }}});
    steps = Then(steps, {{[] { return Sim() != nullptr; }, [seen] { seen->modebefore = Sim()->record->mode; }}, Pause(2)});
    // The window opens past the tool's right edge: dragged by its title into the tool, then its
    // first row's slider clicked on the arrow that adds one step (0.05 to Kh).
    auto from = std::make_shared<Point>(), to = std::make_shared<Point>();
    steps = Then(steps, {
        {[] { return true; }, [from, to] {
             const T_RPOS sky = SkyWindow()->pos, sim = ShownWindow("Sim")->pos;
             *from = {sim.x + 40, sim.y + 6};
             *to = {sky.x + sky.w - 300 + 40, sky.y + 40 + 6};
             platform::PushMotionEvent(from->first, from->second);
         }},
        Pause(1),
        {[] { return true; }, [from] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, from->first, from->second); }},
        Pause(1),
        {[] { return true; }, [from, to] {
             platform::PushMotionEvent((from->first + to->first) / 2, (from->second + to->second) / 2);
         }},
        Pause(1),
        {[] { return true; }, [to] { platform::PushMotionEvent(to->first, to->second); }},
        Pause(1),
        {[] { return true; }, [to] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, to->first, to->second); }},
        Pause(3),
    });
    steps = Then(steps, ClickAt(platform::BUTTON_LEFT, [] { return GadgetOf("Sim", 0xB)() != nullptr; }, [] {
        const t_gadget *g = GadgetOf("Sim", 0xB)();
        return Point{g->screen.x + g->screen.w - 4, g->screen.y + g->screen.h / 2};
    }));
    steps = Then(steps, {Pause(2), {[] { return true; }, [seen] { seen->kh = Sim()->record->kh; }}});
    steps = Then(steps, {QuitWhen([] { return true; })});
    const size_t total = steps.size();
    ASSERT_EQ(Drive(steps, {"-SCREEN_MODE", "1024x768x32,1"}), 1);
    EXPECT_EQ(reached, total) << "every step taken";

    EXPECT_EQ((seen->loadingbefore ^ seen->loadingafter) & 0x14, 0x14u) << "the box sets or clears 4 and 0x10 together";
    EXPECT_TRUE((seen->loadingafter & 0x14) == 0 || (seen->loadingafter & 0x14) == 0x14);
    EXPECT_TRUE(seen->normalsselector) << "the swatch opens the normals colour selector";
    EXPECT_EQ(seen->lightingafter, VPL_DIFFUSE);
    EXPECT_EQ(seen->maskall, ~0u);
    EXPECT_EQ(seen->maskinvert, 0u);
    EXPECT_NE(seen->castbefore, seen->castafter) << "Cast toggled";
    EXPECT_EQ(seen->modebefore, ELASTICITY_UNORIENTED) << "a new record";
    EXPECT_FLOAT_EQ(seen->kh, 0.05f) << "one step of Kh";
    EXPECT_TRUE(seen->summary);
    EXPECT_EQ(seen->summaryobjects, "1") << "the grid is one object";
    EXPECT_TRUE(seen->pos);
    EXPECT_NEAR(seen->heading, 0.0, 0.02);
    EXPECT_NEAR(seen->pitch, 0.0, 0.02);
    EXPECT_EQ(seen->longitude.substr(0, 4), "155.");
    EXPECT_EQ(seen->date, "19 Dec 2026");
}

}  // namespace smallprogram
