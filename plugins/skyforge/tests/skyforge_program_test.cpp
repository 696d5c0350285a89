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
#include "plugins/skyforge/skyforge.h"
#include "plugins/tests/plugin_fixture.h"
#include "selectors/filesel.h"
#include "tools/finder/finder.h"

namespace {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::Step;
using plugtest::LogOff;

t_Window *SkyWindow()
{
    return FindAppWindow(SKYFORGE_NAME);
}

T_WORLD_TOOL *Sky()
{
    return FindWorldTool(SkyWindow());
}

T_FILE_SELECTOR *Selector()
{
    T_WORLD_TOOL *tool = Sky();
    return tool != nullptr && WorldSelectorOpen(tool) ? GetFileSelector(tool->selector) : nullptr;
}

// The pointer to the gadget's middle, then a press and a release there, each on a pass of
// its own, once the gadget is found.
std::vector<Step> ClickOn(std::function<t_gadget *()> find)
{
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[find] { return find() != nullptr; }, [find, at] {
             const t_gadget *g = find();
             *at = {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
             platform::PushMotionEvent(at->first, at->second);
         }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second); }},
    };
}

void Key(const char *name)
{
    platform::PushKeyEvent(name, true, 0);
    platform::PushKeyEvent(name, false, 0);
}

t_gadget *SelectorGadget(uint32_t code)
{
    T_WORLD_TOOL *tool = Sky();
    t_gadget *g = Selector() != nullptr ? FindGadgetByItemCode(tool->selector, code) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

// A drag with the left button from one point to another, each move on a pass of its own.
std::vector<Step> Drag(std::function<std::pair<int32_t, int32_t>()> from, int32_t dx, int32_t dy)
{
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[] { return true; }, [from, at] {
             *at = from();
             platform::PushMotionEvent(at->first, at->second);
         }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at, dx, dy] { platform::PushMotionEvent(at->first + dx / 2, at->second + dy / 2); }},
        {[] { return true; }, [at, dx, dy] { platform::PushMotionEvent(at->first + dx, at->second + dy); }},
        {[] { return true; }, [at, dx, dy] {
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first + dx, at->second + dy);
         }},
    };
}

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

// The name field emptied and the name typed, as a player does.
std::vector<Step> TypeName(const char *name)
{
    return desktopsteps::Then(ClickOn([] { return SelectorGadget(FILESEL_ITEM_NAME); }), {
        {[] { return true; }, [] {
             Key("End");
             for (int i = 0; i < 16; i++) {
                 Key("Backspace");
             }
         }},
        {[] { return Selector() != nullptr && Selector()->name[0] == 0; }, [name] {
             for (const char *c = name; *c != 0; c++) {
                 const char one[2] = {*c, 0};
                 platform::PushTextEvent(one);
             }
         }},
        {[name] { return Selector() != nullptr && std::string(Selector()->name) == name; }, [] { Key("Return"); }},
    });
}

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
             const T_RPOS user = SkyWindow()->user;
             CaptureNext({user.x, user.y, 320, 240});
         }},
        {[&] { return Captured(); }, [] {}},
    });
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
    // A tool picked from the start menu is not one the session starts again: the line the
    // session writes for one it restored is put in by hand, as the Jotpad test does; the
    // navigation mode comes from the set-up the tool wrote as the log-off closed it.
    bool setup = false;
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
                              std::string text = Read(tools / "session.ini");
                              const size_t section = text.find("[Applications]");
                              ASSERT_NE(section, std::string::npos);
                              const size_t at = text.find('\n', section);
                              ASSERT_NE(at, std::string::npos);
                              text.insert(at + 1, "RUN=Skyforge," + std::to_string(place.x) + "," + std::to_string(place.y) +
                                                       "," + std::to_string(place.w) + "," + std::to_string(place.h) +
                                                       ",0,'',0,1\n");
                              std::ofstream(tools / "session.ini") << text;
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
    ASSERT_EQ(Drive(steps, screen), 1);
    ASSERT_EQ(reached, steps.size());

    EXPECT_EQ(Logged("RegisterPluginApplications: Skyforge registered from Plugins\\Skyforge.vap"), 1u);
    EXPECT_TRUE(listed) << "Applications > Plug-ins > Skyforge";
    EXPECT_TRUE(bar) << "the tool bar with the installation's icons";
    EXPECT_EQ(views, 4u);
    EXPECT_TRUE(previewed) << "the clicked line shown at once";
    EXPECT_EQ(loadsafterok, loadsatok) << "Open on the previewed file loads nothing again";
    EXPECT_EQ(opened, "first (288 Vertices,288 Vertex, 108 Faces)");
    ASSERT_FALSE(captured.empty());
    ExpectCapturedGolden("skyforge_toolbar_view.tga");
    EXPECT_EQ(grid, "Grid (4225 Vertices,4225 Vertex, 8192 Faces)");
    EXPECT_TRUE(savedname.empty() || savedname == "Grid.3ds") << savedname;
    EXPECT_TRUE(fs::exists(scenes / "grid2.3ds"));
    EXPECT_EQ(reopened.substr(reopened.find('(')), "(4225 Vertices,4225 Vertex, 8192 Faces)") << reopened;
    for (const fs::directory_entry &e : fs::directory_iterator(scenes)) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }

    EXPECT_EQ(Logged("Closed session Tools"), 1u) << "at the log-off";
    EXPECT_TRUE(setup) << "the log-off closed the tool, which wrote its set-up";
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
