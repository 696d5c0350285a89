// Skyforge in the whole program, headless, on the generated installation, driven by posted
// mouse and key events: picked from the start menu's "Plug-ins", a world of Debian's 3D
// Studio files opened through the file selector (its line clicked, previewed, then Open),
// the tool bar and a view held against a golden image; Create Grid saved as "grid2.3ds",
// Reset, and that file opened by its typed name; the session reopens the tool at its place
// with its navigation mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gadget/gadget.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/tests/plugin_fixture.h"
#include "selectors/filesel.h"
#include "tools/finder/finder.h"

namespace {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::Step;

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
        {[] { return Selector() != nullptr && Selector()->name[0] == 0; }, [name] { platform::PushTextEvent(name); }},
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
    T_RPOS place{};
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
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xE000, "F", WTC_OPEN));
    steps = Then(steps, {
    });
    // The world's icon in the selector's view of the folder, clicked: shown at once.
    steps = Then(steps, ClickOn([] { return SelectorFile("first.3ds"); }));
    steps = Then(steps, {
        {[] {
             static int dbg = 0;
             if (++dbg % 200 == 1) {
                 T_FILE_SELECTOR *st = Selector();
                 T_FINDER *f = st ? FinderOf(static_cast<t_Window *>(st->view)) : nullptr;
                 t_gadget *g = SelectorFile("first.3ds");
                 std::fprintf(stderr, "DBG name=[%s] selected=%d g=%d,%d %dx%d under=%s active=%s\n", st ? st->name : "-", f ? int(f->selected) : -1,
                              g ? g->screen.x : 0, g ? g->screen.y : 0, g ? g->screen.w : 0, g ? g->screen.h : 0,
                              CurrentWindowManager()->under ? CurrentWindowManager()->under->node.name : "-",
                              _IntBase.activewindow ? _IntBase.activewindow->node.name : "-");
             }
             return Sky()->preview != nullptr; }, [&] {
             previewed = Sky()->world == Sky()->preview;
             loadsatok = Sky()->loads;
         }},
    });
    steps = Then(steps, ClickOn([] { return SelectorGadget(REQ_ITEM_OK); }));
    steps = Then(steps, {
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
        {[] { return Sky()->config.navigationmode == 0x101; }, [&] { place = SkyWindow()->pos; }},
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
    EXPECT_EQ(savedname, "Grid.3ds") << "Save As starts from the world's name";
    EXPECT_TRUE(fs::exists(scenes / "grid2.3ds"));
    EXPECT_EQ(reopened.substr(reopened.find('(')), "(4225 Vertices,4225 Vertex, 8192 Faces)") << reopened;
    for (const fs::directory_entry &e : fs::directory_iterator(scenes)) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }

    // The session keeps the tool: the next log-in opens it at its place, in its mode.
    T_RPOS back{};
    uint32_t mode = 0;
    bool pressed = false;
    std::vector<Step> again = Then(LogIn(), {
        {[] { return SessionOpen() && IsWindow(SkyWindow()) && Sky() != nullptr; }, [&] {
             back = SkyWindow()->pos;
             mode = Sky()->config.navigationmode;
             const t_gadget *move = FindGadgetByItemCode(SkyWindow(), 0x101);
             pressed = move != nullptr && (move->flags & GADGET_FLAGS_PRESSED) != 0;
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(again, screen), 1);
    ASSERT_EQ(reached, again.size()) << "Skyforge came back with the session";
    EXPECT_EQ(back.x, place.x);
    EXPECT_EQ(back.y, place.y);
    EXPECT_EQ(back.w, place.w);
    EXPECT_EQ(back.h, place.h);
    EXPECT_EQ(mode, 0x101u);
    EXPECT_TRUE(pressed) << "Move's button is the current one";
}

}  // namespace
