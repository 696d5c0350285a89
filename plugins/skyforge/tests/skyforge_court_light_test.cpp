// The shipped sample world "LightCourt" lit in Skyforge, in the whole program, headless, by
// posted events: the world opened through the file selector and shown through its own camera,
// "Lighting options" opened from the tool bar, "Save maps" checked and "Calculate shadows"
// pressed: the block's shadow in the slabs' light maps, one file per light-mapped part, and
// the view held against a golden image. Then its sky, ground and a linear fog set in the
// "Environment" window opened from the view's context menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/titlebar.h"
#include "limner/raster.h"
#include "limner/texture.h"
#include "limner/tests/golden_fixture.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/skyforge/skyforgelight.h"
#include "plugins/skyforge/tests/skyforge_program_fixture.h"
#include "plugins/tests/plugin_fixture.h"
#include "vision/backgnd.h"
#include "vision/fog.h"
#include "vision/lightmap.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertextable.h"

namespace courtlighttest {

namespace fs = std::filesystem;
using plugtest::ClickAtPaused;
using plugtest::Key;
using plugtest::PluginRun;
using plugtest::Step;
using Point = std::pair<int32_t, int32_t>;
using skyforgetest::Sky;
using skyforgetest::SkyWindow;
using skyforgetest::TypeName;

constexpr int kSlabs = 4;   // the court's light-mapped parts, one material each

T_VIEWPORT *View()
{
    return Sky() != nullptr ? WorldViewportAt(Sky(), 3) : nullptr;
}

T_RPOS ViewRect()
{
    t_Window *view = WorldViewWindow(View());
    return view != nullptr && view->user.w > 0 && view->user.h > 0 ? view->user : T_RPOS{0, 0, 0, 0};
}

Point ViewPoint(float fx, float fy)
{
    const T_RPOS r = ViewRect();
    return {r.x + int32_t(float(r.w) * fx), r.y + int32_t(float(r.h) * fy)};
}

std::vector<Step> ClickAt(std::function<Point()> at, uint8_t button = platform::BUTTON_LEFT)
{
    return ClickAtPaused([] { return true; }, std::move(at), button);
}

t_gadget *Shown(t_Window *w, uint32_t item)
{
    t_gadget *g = w != nullptr ? FindGadgetByItemCode(w, item) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

// A click on the gadget once it is on the screen.
std::vector<Step> ClickGadget(std::function<t_gadget *()> find)
{
    return ClickAtPaused([find] { return find() != nullptr; }, [find] {
        const t_gadget *g = find();
        return Point{g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
    });
}

// The radio button of the group at that place.
t_gadget *Radio(t_Window *w, uint32_t item, uint32_t index)
{
    uint32_t k = 0;
    for (t_Node *n = w != nullptr ? w->gadgets->gadgets.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        if (g->type == GADGET_TYPE_RADIOBUTTON && g->itemcode == item && k++ == index) {
            return g->screen.w > 0 ? g : nullptr;
        }
    }
    return nullptr;
}

// The window's close button, the first title bar object.
std::vector<Step> CloseWindow(std::function<t_Window *()> window)
{
    return ClickAtPaused([window] { return window() != nullptr && FindTitleBar(window()) != nullptr; }, [window] {
        const auto *o = reinterpret_cast<const t_TitleBar_Object *>(FindTitleBar(window())->objects.head);
        return Point{o->area.x + o->area.w / 2, o->area.y + o->area.h / 2};
    });
}

// The window's maximise button, the second title bar object from the right.
std::vector<Step> MaximiseWindow(std::function<t_Window *()> window)
{
    return ClickAtPaused([window] { return window() != nullptr && FindTitleBar(window()) != nullptr; }, [window] {
        const auto *o = reinterpret_cast<const t_TitleBar_Object *>(FindTitleBar(window())->objects.head->succ);
        return Point{o->area.x + o->area.w / 2, o->area.y + o->area.h / 2};
    });
}

// The world's one camera shown in the view: the view clicked, then its key, as the keyboard
// gives it (pressed, its text, released).
std::vector<Step> ShowTheCamera()
{
    std::vector<Step> steps = ClickAt([] { return ViewPoint(0.08f, 0.5f); });
    return desktopsteps::Then(steps, {{[] { return Sky()->viewport == View(); }, [] {
                                           platform::PushKeyEvent("C", true, 0);
                                           platform::PushTextEvent("c");
                                           platform::PushKeyEvent("C", false, 0);
                                       }},
                                      PluginRun::Pause(4)});
}

// The view's area, averaged down by an integer to fit 320 x 240.
struct ViewShot {
    T_RPOS area{};
    uint32_t factor = 1;
    std::vector<uint32_t> pixels;
    uint16_t Width() const { return uint16_t(area.w / int32_t(factor)); }
    uint16_t Height() const { return uint16_t(area.h / int32_t(factor)); }
};

std::vector<Step> TakeShot(PluginRun *run, ViewShot *shot)
{
    return {
        PluginRun::Pause(4),
        {[] { return true; }, [run, shot] {
             shot->area = ViewRect();
             shot->factor = std::max((uint32_t(shot->area.w) + 319) / 320, (uint32_t(shot->area.h) + 239) / 240);
             shot->area.w = int16_t(shot->area.w / int32_t(shot->factor) * int32_t(shot->factor));
             shot->area.h = int16_t(shot->area.h / int32_t(shot->factor) * int32_t(shot->factor));
             run->CaptureNext(shot->area);
         }},
        {[run] { return run->Captured(); }, [run, shot] {
             shot->pixels = goldentest::Shrunk(run->captured, uint32_t(shot->area.w), uint32_t(shot->area.h), shot->factor);
         }},
    };
}

// The court opened by its name typed in the selector (it opens in the system's scenes),
// through Skyforge picked from the start menu, shown through its own camera.
std::vector<Step> OpenCourt(PluginRun *run)
{
    std::vector<Step> steps = desktopsteps::Then(run->LogIn(), run->Pick("Skyforge", "Plug-ins"));
    steps = desktopsteps::Then(steps, {{[] { return IsWindow(SkyWindow()) && (SkyWindow()->state & WS_SHOWN) != 0 && Sky() != nullptr; },
                                        [] {}}});
    // Maximised, so that its windows fit in it whole.
    steps = desktopsteps::Then(steps, MaximiseWindow(SkyWindow));
    steps = desktopsteps::Then(steps, {PluginRun::Pause(4)});
    steps = desktopsteps::Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xE000, "F", WTC_OPEN));
    steps = desktopsteps::Then(steps, TypeName("LightCourt.vsf"));
    steps = desktopsteps::Then(steps, {{[] { return skyforgetest::Selector() == nullptr && Sky()->world != nullptr &&
                                                    std::string(Sky()->subtitle).rfind("LightCourt", 0) == 0 &&
                                                    ViewRect().w > 0; },
                                        [] {}},
                                       PluginRun::Pause(4)});
    return desktopsteps::Then(steps, ShowTheCamera());
}

T_MATERIAL *Material(const char *name)
{
    t_Node *n = Sky() != nullptr && Sky()->world != nullptr ? FindNode(Sky()->world->materials.head, name) : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_MATERIAL *>(n) : nullptr;
}

// The red byte of a light map's texel.
int Red(const T_TEXTURE *map, int x, int y)
{
    return int((ReadRasterPixel(RM_ARGB_8888, map->data + (size_t(y) * map->width + x) * 4) >> 16) & 0xFF);
}

// What a run that stopped short had reached.
std::string Where()
{
    T_WORLD_TOOL *tool = Sky();
    if (tool == nullptr) {
        return "no tool";
    }
    const T_RPOS r = ViewRect();
    return std::string("world ") + (tool->world != nullptr ? tool->subtitle : "-") + ", selector " +
           (skyforgetest::Selector() != nullptr ? "open" : "closed") + ", view " + std::to_string(r.w) + "x" +
           std::to_string(r.h) + ", camera window " + (tool->selectcamera != nullptr ? "open" : "closed") +
           ", lighting " + (tool->lighting != nullptr ? "open" : "closed") + ", environment " +
           (tool->environment != nullptr ? "open" : "closed") + ", progress " +
           (tool->progress != nullptr ? "open" : "closed") + ", save maps " +
           ((tool->config.flags & WTF_SAVE_MAPS) != 0 ? "on" : "off") + ", current view " +
           (tool->viewport == View() ? "3" : "another");
}

uint32_t gLightMapped = 0;
void CountLightMapped(t_vt *t)
{
    gLightMapped += (t->mode & VTM_KIND) == VTM_TRIANGLES && (t->mode & VTM_TEXCOORDS) == VTM_LIGHT_MAPPED ? 1 : 0;
}
void CountObjectLightMapped(t_object *o)
{
    ApplyFuncToObjectAllLODVTList(o, CountLightMapped);
}

// Kept at every display pass, so that a run that stops short says where it stood.
std::string gWhere;
void Watch(t_Handler *)
{
    gWhere = Where();
}

class SkyforgeCourtLight : public PluginRun {
protected:
    void SetUp() override
    {
        PluginRun::SetUp();
        onstart = [] { NewHandler(_IntBase.displaylist, nullptr, Watch, "Test watch", -125, sizeof(t_Handler), 0); };
    }
};

TEST_F(SkyforgeCourtLight, TheBlocksShadowIsComputedShownAndEachLightMapSaved)
{
    ToolsFirst();
    KeepPlugins({"Skyforge"});
    const std::vector<std::string> screen = {"-SCREEN_MODE", "1024x768x32,1"};
    uint32_t lightmapped = 0;
    bool windowshown = false;
    std::vector<std::pair<int, int>> sides;
    // The darkest and the brightest texel of the slab the shadow falls on.
    int shadowed = -1, lit = -1;
    ViewShot shot;
    std::vector<Step> steps = OpenCourt(this);
    steps = Then(steps, {{[] { return true; }, [&] {
                              gLightMapped = 0;
                              ApplyFuncToObjectHListAllLOD(&Sky()->world->root.resource.children, CountObjectLightMapped);
                              lightmapped = gLightMapped;
                          }}});
    steps = Then(steps, ClickGadget([] { return Shown(SkyWindow(), 0x207); }));
    steps = Then(steps, {{[] { return Sky()->lighting != nullptr && Shown(Sky()->lighting, LIGHTING_SHADOWS) != nullptr; },
                          [&] { windowshown = true; }}});
    steps = Then(steps, ClickGadget([] { return Shown(Sky()->lighting, LIGHTING_SAVE); }));
    steps = Then(steps, {{[] { return (Sky()->config.flags & WTF_SAVE_MAPS) != 0; }, [] {}}});
    steps = Then(steps, ClickGadget([] { return Shown(Sky()->lighting, LIGHTING_SHADOWS); }));
    // The run over: the maps made and the progress window gone with it.
    steps = Then(steps, {{[] { return Material("Court01") != nullptr && Material("Court01")->maps[1] != nullptr &&
                                      Sky()->progress == nullptr; },
                          [&] {
                              for (int i = 1; i <= kSlabs; i++) {
                                  const std::string name = "Court0" + std::to_string(i);
                                  const T_TEXTURE *map = Material(name.c_str())->maps[1];
                                  sides.emplace_back(map != nullptr ? map->width : 0, map != nullptr ? map->height : 0);
                              }
                              // The sun stands to +x, -y: the block's shadow falls on the north-west slab.
                              const T_TEXTURE *map = Material("Court03")->maps[1];
                              shadowed = 255, lit = 0;
                              for (int y = 0; y < map->height; y++) {
                                  for (int x = 0; x < map->width; x++) {
                                      shadowed = std::min(shadowed, Red(map, x, y));
                                      lit = std::max(lit, Red(map, x, y));
                                  }
                              }
                          }}});
    steps = Then(steps, CloseWindow([] { return Sky()->lighting; }));
    steps = Then(steps, {{[] { return Sky()->lighting == nullptr; }, [] {}}});
    steps = Then(steps, TakeShot(this, &shot));
    steps = Then(steps, {QuitWhen([] { return true; })});
    ASSERT_EQ(Drive(steps, screen), 1);
    ASSERT_EQ(reached, steps.size()) << gWhere;

    EXPECT_EQ(lightmapped, uint32_t(kSlabs)) << "the court's slabs load light-mapped";
    EXPECT_TRUE(windowshown);
    for (const auto &[w, h] : sides) {
        EXPECT_EQ(w, 16) << "a texel per square metre of a 16 m slab";
        EXPECT_EQ(h, 16);
    }
    EXPECT_LT(shadowed + 60, lit) << "the block's shadow darker than the lit slab";
    // "Save maps": one file per light-mapped part, in the textures folder.
    std::vector<std::string> saved;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(top / "root")) {
        if (e.path().filename().string().find("_lm") != std::string::npos) {
            saved.push_back(e.path().filename().string());
        }
    }
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, (std::vector<std::string>{"Court01_lm0.tex", "Court02_lm1.tex", "Court03_lm2.tex", "Court04_lm3.tex"}));
    ASSERT_FALSE(shot.pixels.empty());
    goldentest::ExpectGolden("skyforge_court_shadow.tga", shot.pixels, shot.Width(), shot.Height());
}

TEST_F(SkyforgeCourtLight, TheEnvironmentSetsAGouraudSkyFlatGroundAndLinearFog)
{
    ToolsFirst();
    KeepPlugins({"Skyforge"});
    const std::vector<std::string> screen = {"-SCREEN_MODE", "1024x768x32,1"};
    const auto menu = [] { return &Sky()->viewportmenu; };
    const auto environment = [menu] { return FindMenuByItemCode(menu(), 0x300); };
    const auto window = [] { return Sky() != nullptr ? Sky()->environment : nullptr; };
    bool maps = false;
    uint32_t skymode = 99, groundmode = 99, fogmode = 99;
    float range = 0.0f;
    ViewShot shot;
    std::vector<Step> steps = OpenCourt(this);
    // The court's background came with it: its three maps.
    steps = Then(steps, {{[] { return Sky()->world->backgnd != nullptr; }, [&] {
                              const t_backgnd *b = Sky()->world->backgnd;
                              maps = GetBackGndSkyTexture(b) != nullptr && b->groundtexture != nullptr &&
                                     b->planettexture != nullptr;
                          }}});
    // The view's context menu, over the sky where no object is, then "Environment".
    steps = Then(steps, ClickAt([] { return ViewPoint(0.08f, 0.1f); }, platform::BUTTON_RIGHT));
    steps = Then(steps, ClickAtPaused([menu, environment] { return desktopsteps::Placed(menu(), environment()); },
                                      [menu, environment] {
                                          return Point{menu()->boxx + menu()->boxw / 2, environment()->y + environment()->h / 2};
                                      }));
    steps = Then(steps, {{[window] { return window() != nullptr && FindTitleBar(window()) != nullptr; }, [] {}}});
    steps = Then(steps, {PluginRun::Pause(2)});
    steps = Then(steps, ClickGadget([window] { return Radio(window(), ENV_SKY_MODE, SKY_GOURAUD); }));
    steps = Then(steps, ClickGadget([window] { return Radio(window(), ENV_GROUND_MODE, GROUND_FLAT); }));
    steps = Then(steps, ClickGadget([window] { return Radio(window(), ENV_FOG_MODE, FOG_LINEAR - 1); }));
    // The density slider pressed, then End: the nearest fog its range gives.
    steps = Then(steps, ClickGadget([window] { return Shown(window(), ENV_DENSITY); }));
    steps = Then(steps, {{[] { return true; }, [] { Key("End"); }}, PluginRun::Pause(2)});
    steps = Then(steps, {{[] { return Sky()->world->fog != nullptr && Sky()->world->fog->mode == FOG_LINEAR; }, [&] {
                              const t_backgnd *b = Sky()->world->backgnd;
                              skymode = b->skymode;
                              groundmode = b->groundmode;
                              fogmode = Sky()->world->fog->mode;
                              range = Sky()->world->fog->rangeend;
                          }}});
    steps = Then(steps, CloseWindow(window));
    steps = Then(steps, {{[window] { return window() == nullptr; }, [] {}}});
    steps = Then(steps, TakeShot(this, &shot));
    steps = Then(steps, {QuitWhen([] { return true; })});
    ASSERT_EQ(Drive(steps, screen), 1);
    ASSERT_EQ(reached, steps.size()) << gWhere;

    EXPECT_TRUE(maps) << "the sky, ground and planet maps of the court's own background";
    EXPECT_EQ(skymode, uint32_t(SKY_GOURAUD));
    EXPECT_EQ(groundmode, uint32_t(GROUND_FLAT));
    EXPECT_EQ(fogmode, uint32_t(FOG_LINEAR));
    EXPECT_FLOAT_EQ(range, float(0x100000 / 1001)) << "the slider at its end: the nearest linear fog";
    ASSERT_FALSE(shot.pixels.empty());
    goldentest::ExpectGolden("skyforge_court_fog.tga", shot.pixels, shot.Width(), shot.Height());
}

}  // namespace courtlighttest
