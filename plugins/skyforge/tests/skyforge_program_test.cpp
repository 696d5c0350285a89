// Skyforge in the whole program, headless, on the generated installation, driven by posted
// mouse and key events: picked from the start menu's "Plug-ins", a world of Debian's 3D
// Studio files opened through the file selector (its line clicked, previewed, then Open),
// the tool bar and a view held against a golden image; Create Grid saved as "grid2.3ds",
// Reset, and that file opened by its typed name; the session reopens the tool at its place
// with its navigation mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/resources.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "limner/font.h"
#include "limner/tests/golden_fixture.h"
#include "intuition/intuition.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/skyforge/tests/skyforge_program_fixture.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "plugins/tests/plugin_fixture.h"
#include "selectors/filesel.h"
#include "tools/finder/finder.h"

namespace {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::Step;
using plugtest::LogOff;
using plugtest::ClickOn;
using plugtest::Drag;
using plugtest::Key;
using skyforgetest::SelectorGadget;
using skyforgetest::Selector;
using skyforgetest::Sky;
using skyforgetest::SkyWindow;
using skyforgetest::TypeName;

// The file's icon in the selector's view of its folder (the Finder's), or null.
t_gadget *SelectorFile(const char *name)
{
    T_FILE_SELECTOR *state = Selector();
    T_FINDER *f = state != nullptr && state->external != 0 ? FinderOf(static_cast<t_Window *>(state->view)) : nullptr;
    for (t_gadget *g : f != nullptr ? FinderObjects(f) : std::vector<t_gadget *>{}) {
        if (g->name.text != nullptr && std::string(g->name.text) == name && g->screen.w > 0) {
            return g;
        }
    }
    return nullptr;
}

T_VIEWPORT *ViewAt(uint32_t i)
{
    return Sky() != nullptr ? WorldViewportAt(Sky(), i) : nullptr;
}

// The screen rectangle of a view, empty until it has one.
T_RPOS ViewRectOf(uint32_t i)
{
    t_Window *view = WorldViewWindow(ViewAt(i));
    return view != nullptr && view->user.w > 0 && view->user.h > 0 ? view->user : T_RPOS{0, 0, 0, 0};
}

std::pair<int32_t, int32_t> ViewCentre(uint32_t i)
{
    const T_RPOS r = ViewRectOf(i);
    return {r.x + r.w / 2, r.y + r.h / 2};
}

// The pointer to a point, then a press and a release there, each on a pass of its own.
std::vector<Step> ClickAt(std::function<std::pair<int32_t, int32_t>()> where)
{
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[] { return true; }, [where, at] {
             *at = where();
             platform::PushMotionEvent(at->first, at->second);
         }},
        {[] { return true; }, [] {}},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second); }},
    };
}

// The ring of the installation, named from the scenes folder the selector opens in.
constexpr const char *kRing = "..\\..\\..\\ZVX\\Resources\\Scenes\\Worlds\\TestRing\\TestRing.vsf";

class SkyforgeProgram : public PluginRun {};

TEST_F(SkyforgeProgram, OpenSaveAsAndSession)
{
    const fs::path models = "/usr/share/assimp/models/3DS";
    if (!fs::exists(models / "test1.3ds")) {
        GTEST_SKIP() << "install assimp-testmodels for the real 3D Studio files";
    }
    ToolsFirst();
    KeepPlugins({"Skyforge"});
    const fs::path scenes = top / "root" / "System" / "Resources" / "Scenes";
    fs::copy_file(models / "test1.3ds", scenes / "first.3ds");
    const std::vector<std::string> screen = {"-SCREEN_MODE", "800x600x32,1"};

    bool listed = false, previewed = false, bar = false;
    uint32_t views = 0, loadsatok = 0, loadsafterok = 0;
    std::string opened, grid, reopened, savedname;
    T_RPOS place{}, back{};
    uint8_t vpbytes[WORLD_TOOL_VIEWPORTS][VP_CONFIG_BYTES] = {};
    uint32_t blocksize = 0, openbits = 1, storedmode = 0, sameviews = 0;
    uint32_t mode = 0;
    bool pressed = false;
    std::vector<uint32_t> fourviews, toolbarview;
    std::vector<Step> steps = Then(LogIn(), {
        {[] { return SessionOpen() && StartMenuItem({START_MENU_GROUP, "Plug-ins"}) != nullptr; }, [&] {
             listed = StartMenuItem({START_MENU_GROUP, "Plug-ins", "Skyforge"}) != nullptr;
         }},
    });
    steps = Then(steps, Pick("Skyforge", "Plug-ins"));
    steps = Then(steps, {
        {[] { return IsWindow(SkyWindow()) && (SkyWindow()->state & WS_SHOWN) != 0 && Sky() != nullptr; }, [&] {
             T_WORLD_TOOL *tool = Sky();
             bar = FindGadgetByItemCode(SkyWindow(), 0x100) != nullptr && tool->icons != nullptr;
             for (t_Node *n = SkyWindow()->children.head; n->succ != nullptr; n = n->succ) {
                 views += std::string(n->name) == "View" ? 1 : 0;
             }
         }},
    });
    // Moved by its title bar to the screen's left and widened by its corner, so that the
    // whole tool bar shows.
    steps = Then(steps, Drag([] { return std::pair<int32_t, int32_t>{SkyWindow()->pos.x + 60, SkyWindow()->pos.y + 6}; },
                             -140, -150));
    steps = Then(steps, Drag([] {
        const T_RPOS p = SkyWindow()->pos;
        return std::pair<int32_t, int32_t>{p.x + p.w - 2, p.y + p.h - 2};
    }, 140, 120));
    steps = Then(steps, {{[] { return SkyWindow()->pos.w >= 760; }, [] {}}});
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xE000, "F", WTC_OPEN));
    steps = Then(steps, {
    });
    // The world's icon in the selector's view of the folder, clicked: shown at once.
    steps = Then(steps, ClickOn([] { return SelectorFile("first.3ds"); }));
    steps = Then(steps, {
        {[] { return Sky()->preview != nullptr; }, [&] {
             previewed = Sky()->world == Sky()->preview;
             loadsatok = Sky()->loads;
         }},
    });
    // Confirmed with Return in the name field (the view of the folder covers the Open button).
    steps = Then(steps, ClickOn([] { return SelectorGadget(FILESEL_ITEM_NAME); }));
    steps = Then(steps, {
        {[] { return true; }, [] { Key("Return"); }},
        {[] { return Selector() == nullptr && Sky()->world != nullptr; }, [&] {
             loadsafterok = Sky()->loads;
             opened = Sky()->subtitle;
         }},
        Pause(4),
        {[] { return true; }, [&] {
             // The tool bar and the view below it, halved (the status line's times left out).
             const T_RPOS user = SkyWindow()->user;
             CaptureNext({user.x, user.y, 640, 440});
         }},
        {[&] { return Captured(); }, [&] { toolbarview = goldentest::Shrunk(captured, 640, 440, 2); }},
    });
    // The program's own ring, opened by its path typed in the selector: the reset shows the
    // Left view maximised; a click on it makes it the current one and Maximize gives the
    // four views back.
    std::string ring;
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xE000, "F", WTC_OPEN));
    steps = Then(steps, TypeName(kRing));
    steps = Then(steps, {{[] { return Selector() == nullptr && Sky()->world != nullptr &&
                                      std::string(Sky()->subtitle).rfind("TestRing", 0) == 0; },
                          [&] { ring = Sky()->subtitle; }}});
    bool maximised = false;
    steps = Then(steps, {{[] { return ViewRectOf(3).w > 0; },
                          [&] { maximised = (ViewAt(3)->config->flags & WVF_MAXIMISED) != 0; }}});
    steps = Then(steps, ClickAt([] { return ViewCentre(3); }));
    steps = Then(steps, ClickOn([] { return FindGadgetByItemCode(SkyWindow(), 0x205); }));
    steps = Then(steps, {{[] { return (ViewAt(3)->config->flags & WVF_MAXIMISED) == 0; }, [] {}}});
    // The views' area, averaged down to fit 320 x 240.
    T_RPOS viewsarea{};
    uint32_t factor = 1;
    steps = Then(steps, {
        Pause(6),
        {[] { return true; }, [&] {
             const T_RPOS u = SkyWindow()->user;
             viewsarea = {u.x, int16_t(u.y + 20), u.w, int16_t(u.h - 40)};
             factor = std::max((uint32_t(viewsarea.w) + 319) / 320, (uint32_t(viewsarea.h) + 239) / 240);
             viewsarea.w = int16_t(viewsarea.w / factor * factor);
             viewsarea.h = int16_t(viewsarea.h / factor * factor);
             CaptureNext(viewsarea);
         }},
        {[&] { return Captured(); }, [&] { fourviews = goldentest::Shrunk(captured, uint32_t(viewsarea.w), uint32_t(viewsarea.h), factor); }},
    });
    // A drag in Rotate mode on the top view turns it into a user view; the pointer cannot be
    // put back headless, so each step counts from the last position.
    float yaw = 0.0f, turned = 0.0f;
    uint16_t dragged = 0;
    steps = Then(steps, ClickOn([] { return FindGadgetByItemCode(SkyWindow(), 0x100); }));
    steps = Then(steps, {{[] { return Sky()->config.navigationmode == 0x100; }, [&] { yaw = ViewAt(0)->config->yaw; }}});
    {
        // The pointer is put back at the press after each step: each move is from there.
        auto at = std::make_shared<std::pair<int32_t, int32_t>>();
        steps = Then(steps, {
            {[] { return true; }, [at] {
                 *at = ViewCentre(0);
                 platform::PushMotionEvent(at->first, at->second);
             }},
            {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
            {[] { return Sky()->drag.viewport != nullptr; }, [at] { platform::PushMotionEvent(at->first + 20, at->second); }},
            {[at] { int16_t x, y; platform::GetPointerPosition(&x, &y); return x == at->first; },
             [at] { platform::PushMotionEvent(at->first + 20, at->second); }},
            {[at] { int16_t x, y; platform::GetPointerPosition(&x, &y); return x == at->first; },
             [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second); }},
        });
    }
    steps = Then(steps, {{[] { return Sky()->drag.viewport == nullptr; }, [&] {
                              turned = ViewAt(0)->config->yaw - yaw;
                              dragged = ViewAt(0)->config->viewtype;
                          }}});
    // Select Object mode: a click on an object of the front view selects it alone.
    auto hit = std::make_shared<std::pair<int32_t, int32_t>>();
    auto picked = std::make_shared<std::string>();
    std::vector<std::string> clicked, inlist;
    steps = Then(steps, ClickOn([] { return FindGadgetByItemCode(SkyWindow(), 0x105); }));
    steps = Then(steps, {{[] { return Sky()->config.navigationmode == 0x105; }, [hit, picked] {
                              const T_RPOS g = ViewRectOf(1);
                              for (int32_t y = g.y + 20; y < g.y + g.h - 20 && picked->empty(); y += 3) {
                                  for (int32_t x = g.x + 20; x < g.x + g.w - 20; x += 3) {
                                      // One of the first objects, so that its line shows in the list.
                                      if (PickWorld(Sky(), ViewAt(1), int16_t(x), int16_t(y), 0) &&
                                          Sky()->pick.object->resource.parent == &Sky()->world->root.resource &&
                                          GetNodePosition(&Sky()->world->root.resource.children,
                                                          &Sky()->pick.object->resource.resource.node) < 10) {
                                          *hit = {x, y};
                                          *picked = Sky()->pick.object->resource.resource.node.name;
                                          break;
                                      }
                                  }
                              }
                          }}});
    steps = Then(steps, ClickAt([hit] { return *hit; }));
    steps = Then(steps, {{[] { return Sky()->active.head->succ != nullptr; }, [&] {
                              for (t_Node *n = Sky()->active.head; n->succ != nullptr; n = n->succ) {
                                  clicked.emplace_back(n->name);
                              }
                          }}});
    // The object list: the picked object's line clicked, then Select.
    steps = Then(steps, ClickOn([] { return FindGadgetByItemCode(SkyWindow(), 0x206); }));
    auto line = [picked]() -> t_gadget * {
        t_Window *w = Sky()->selectobjects;
        return w != nullptr ? FindGadgetByItemCode(w, SELECT_OBJECTS_LIST) : nullptr;
    };
    steps = Then(steps, {{[line] { return line() != nullptr && line()->screen.w > 0 && GetListBox(line())->count > 0; }, [] {}}});
    steps = Then(steps, ClickAt([line, picked] {
        t_gadget *g = line();
        T_LIST_BOX *box = GetListBox(g);
        int32_t index = 0;
        for (t_Node *n = box->contents.head; n->succ != nullptr; n = n->succ, index++) {
            const auto *e = reinterpret_cast<T_LISTBOX_ENTRY *>(n);
            if (e->text != nullptr && std::string(e->text) == *picked) {
                break;
            }
        }
        const int32_t height = GetFontHeight(_IntBase.prefs.GADGET_FONT) + box->spacing;
        return std::pair<int32_t, int32_t>{g->screen.x + 30, g->screen.y + (index - box->top) * height + height / 2};
    }));
    steps = Then(steps, {{[] { return Sky()->active.head->succ != nullptr; }, [&] {
                              for (t_Node *n = Sky()->active.head; n->succ != nullptr; n = n->succ) {
                                  inlist.emplace_back(n->name);
                              }
                          }}});
    steps = Then(steps, ClickOn([] {
        t_Window *w = Sky()->selectobjects;
        return w != nullptr ? FindGadgetByItemCode(w, SELECT_OBJECTS_OK) : nullptr;
    }));
    std::vector<std::string> kept;
    steps = Then(steps, {{[] { return Sky()->selectobjects == nullptr; }, [&] {
                              for (t_Node *n = Sky()->active.head; n->succ != nullptr; n = n->succ) {
                                  kept.emplace_back(n->name);
                              }
                          }}});
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xFF01, "E", WTC_CREATE_GRID));
    steps = Then(steps, {{[] { return std::string(Sky()->config.worldname) == "Grid"; }, [&] { grid = Sky()->subtitle; }}});
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xE000, "F", WTC_SAVE_AS));
    steps = Then(steps, {{[] { return Selector() != nullptr; }, [&] { savedname = Selector()->name; }}});
    steps = Then(steps, TypeName("grid2.3ds"));
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xE000, "F", WTC_RESET));
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xE000, "F", WTC_OPEN));
    steps = Then(steps, TypeName("grid2.3ds"));
    steps = Then(steps, {
        {[] { return Selector() == nullptr && Sky()->world != nullptr; }, [&] { reopened = Sky()->subtitle; }},
        // Move's button on the tool bar, clicked: the navigation mode the session keeps.
    });
    steps = Then(steps, ClickOn([] { return FindGadgetByItemCode(SkyWindow(), 0x101); }));
    steps = Then(steps, {
        {[] { return Sky()->config.navigationmode == 0x101; }, [&] {
             place = SkyWindow()->pos;
             for (uint32_t i = 0; i < WORLD_TOOL_VIEWPORTS; i++) {
                 WriteVPConfig(&Sky()->config.viewports[i], vpbytes[i]);
             }
         }},
    });
    // Log Off from the start menu's "Session" box, then the log-in again: the session opens
    // the tool at its place, in its mode.
    steps = Then(steps, LogOff());
    // The navigation mode comes from the set-up the tool wrote as the log-off closed it.
    bool setup = false, runline = false;
    steps = Then(steps, {{[] { return _SessionBase.current == nullptr && IsWindow(IFindWindow("Log In")); }, [&] {
                              const fs::path tools = SessionFolder().parent_path() / "Tools";
                              setup = fs::exists(tools / "Skyforge1.icfg");
                              // The set-up file read back as the tool reads it: its block.
                              std::string sys = "C:" + (tools / "Skyforge1.icfg").string();
                              std::replace(sys.begin(), sys.end(), '/', '\\');
                              _ExecBase.cipher.mode = 0;
                              auto *stored = reinterpret_cast<T_TOOL_SETUP *>(
                                  OpenResource(&_ApplicationBase.toolsetups, sys.c_str(), uint16_t(RF_SHARE | RF_FULLPATH), 0));
                              if (stored != nullptr) {
                                  blocksize = stored->configsize;
                                  T_WORLD_TOOL_CONFIG c{};
                                  if (ReadWorldToolBlock(&c, static_cast<const uint8_t *>(stored->config), stored->configsize)) {
                                      openbits = c.flags & ~WORLD_TOOL_FLAG_MASK;
                                      storedmode = c.navigationmode;
                                      for (uint32_t i = 0; i < WORLD_TOOL_VIEWPORTS; i++) {
                                          uint8_t back[VP_CONFIG_BYTES];
                                          WriteVPConfig(&c.viewports[i], back);
                                          sameviews += std::memcmp(back, vpbytes[i], VP_CONFIG_BYTES) == 0 ? 1 : 0;
                                      }
                                  }
                                  RemoveResource(&stored->resource);
                              }
                              // The session wrote the tool it closed, as it writes every open tool.
                              const std::string text = Read(tools / "session.ini");
                              runline = text.find("RUN=Skyforge,") != std::string::npos;
                          }}});
    steps = Then(steps, LogIn());
    steps = Then(steps, {
        {[] { return SessionOpen() && IsWindow(SkyWindow()) && Sky() != nullptr; }, [&] {
             back = SkyWindow()->pos;
             mode = Sky()->config.navigationmode;
             const t_gadget *move = FindGadgetByItemCode(SkyWindow(), 0x101);
             pressed = move != nullptr && (move->flags & GADGET_FLAGS_PRESSED) != 0;
         }},
        QuitWhen([] { return true; }),
    });
    const uint32_t driven = Drive(steps, screen);
    if (reached != steps.size()) {
        std::fprintf(stderr, "DEBUG step %u: selector %d world %s mode %x user %d,%d,%d,%d\n", reached, Selector() != nullptr,
                     Sky() != nullptr ? Sky()->subtitle : "-", Sky() != nullptr ? Sky()->config.navigationmode : 0,
                     SkyWindow() != nullptr ? SkyWindow()->user.x : 0, SkyWindow() != nullptr ? SkyWindow()->user.y : 0,
                     SkyWindow() != nullptr ? SkyWindow()->user.w : 0, SkyWindow() != nullptr ? SkyWindow()->user.h : 0);
        if (Selector() != nullptr) {
            std::fprintf(stderr, "DEBUG name '%s' folder '%s'\n", Selector()->name, Selector()->folder);
        }
    }
    ASSERT_EQ(driven, 1);
    ASSERT_EQ(reached, steps.size());

    EXPECT_EQ(Logged("RegisterPluginApplications: Skyforge registered from Plugins\\Skyforge.vap"), 1u);
    EXPECT_TRUE(listed) << "Applications > Plug-ins > Skyforge";
    EXPECT_TRUE(bar) << "the tool bar with the installation's icons";
    EXPECT_EQ(views, 4u);
    EXPECT_TRUE(previewed) << "the clicked line shown at once";
    EXPECT_EQ(loadsafterok, loadsatok) << "Open on the previewed file loads nothing again";
    EXPECT_EQ(opened, "first (288 Vertices,288 Vertex, 108 Faces)");
    ASSERT_EQ(toolbarview.size(), size_t(320 * 220));
    goldentest::ExpectGolden("skyforge_toolbar_view.tga", toolbarview, 320, 220);
    EXPECT_EQ(ring.substr(0, 8), "TestRing") << ring;
    EXPECT_TRUE(maximised) << "the reset maximises viewport 3";
    ASSERT_GT(factor, 0u);
    ASSERT_EQ(fourviews.size(), size_t(viewsarea.w / factor) * (viewsarea.h / factor));
    goldentest::ExpectGolden("skyforge_program_views.tga", fourviews, uint16_t(viewsarea.w / factor),
                             uint16_t(viewsarea.h / factor));
    EXPECT_EQ(dragged, VIEW_USER) << "a Rotate drag makes a user view";
    EXPECT_NEAR(turned, -0.002f * 40, 1e-4f) << "heading += -dx x 0.002 for each of the two moves of 20";
    ASSERT_FALSE(picked->empty()) << "an object lies in the front view";
    EXPECT_EQ(clicked, std::vector<std::string>{*picked}) << "the click selects the object alone";
    EXPECT_EQ(inlist, std::vector<std::string>{*picked}) << "its line in the object list selects it";
    EXPECT_EQ(kept, std::vector<std::string>{*picked}) << "Select keeps it";
    EXPECT_EQ(grid, "Grid (4225 Vertices,4225 Vertex, 8192 Faces)");
    EXPECT_TRUE(savedname.empty() || savedname == "Grid.3ds") << savedname;
    EXPECT_TRUE(fs::exists(scenes / "grid2.3ds"));
    EXPECT_EQ(reopened.substr(reopened.find('(')), "(4225 Vertices,4225 Vertex, 8192 Faces)") << reopened;
    for (const fs::directory_entry &e : fs::directory_iterator(scenes)) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }

    EXPECT_EQ(Logged("Closed session Tools"), 1u) << "at the log-off";
    EXPECT_TRUE(setup) << "the log-off closed the tool, which wrote its set-up";
    EXPECT_TRUE(runline) << "the session keeps the tool it closed";
    EXPECT_EQ(blocksize, WORLD_TOOL_BLOCK_SIZE) << "the .icfg holds the tool's block";
    EXPECT_EQ(openbits, 0u) << "no window-open bit stored";
    EXPECT_EQ(storedmode, 0x101u);
    EXPECT_EQ(sameviews, WORLD_TOOL_VIEWPORTS) << "the four viewport configurations read back equal";
    EXPECT_EQ(back.x, place.x);
    EXPECT_EQ(back.y, place.y);
    EXPECT_EQ(back.w, place.w);
    EXPECT_EQ(back.h, place.h);
    EXPECT_EQ(mode, 0x101u);
    EXPECT_TRUE(pressed) << "Move's button is the current one";
}

}  // namespace
