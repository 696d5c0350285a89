// Palette in the whole program, headless, from the generated installation: picked from the
// start menu's "Plug-ins" in the "Tools" session, a new palette gets three colours from
// clicks on its empty spot, one is edited in the colour selector, the palette is saved as
// "mine"; the next run of the session opens "mine" again at its place with its colours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "exec/files.h"
#include "gadget/gadget.h"
#include "intuition/requester.h"
#include "intuition/window.h"
#include "plugins/palette/palette.h"
#include "plugins/tests/plugin_fixture.h"
#include "selectors/coloursel.h"

namespace {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::Step;
using plugtest::LogOff;

class PaletteProgram : public PluginRun {
protected:
    fs::path Palettes() const { return top / "root" / "System" / "Resources" / "Palettes"; }
};

t_Window *Main()
{
    t_Window *w = IFindWindow(PALETTE_MAIN_NAME);
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}

// The palette window shown in the main window. The plug-in's own copy of the tool runs: its
// records are found through the windows, never through this binary's copy of its globals.
T_PALETTE_DOC *Doc()
{
    t_Window *main = Main();
    for (t_Node *n = main != nullptr ? main->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_PALETTE_DOC *doc = FindPaletteDoc(reinterpret_cast<t_Window *>(n));
        if (doc != nullptr && (doc->window->state & WS_SHOWN) != 0) {
            return doc;
        }
    }
    return nullptr;
}

// The colour selector's window, wherever it hangs in the window tree.
t_Window *Selector(t_List *windows)
{
    for (t_Node *n = windows->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        if (!IsWindow(w)) {
            continue;
        }
        if (GetColourHandler(w) != nullptr) {
            return w;
        }
        if (t_Window *inside = Selector(&w->children)) {
            return inside;
        }
    }
    return nullptr;
}

t_Window *Selector()
{
    return Selector(&CurrentWindowManager()->windows);
}

// The pointer onto the palette's first empty cell, two passes, then a left click.
std::vector<Step> ClickEmptySpot(uint32_t colours)
{
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[colours] { return Doc() != nullptr && CountPaletteColours(Doc()->palette) == colours; }, [at, colours] {
             const T_RPOS &u = Doc()->window->user;
             const int32_t cols = PaletteColumns(u.w);
             *at = {u.x + PALETTE_INSET + int32_t(colours) % cols * PALETTE_CELL + 8,
                    u.y + PALETTE_INSET + int32_t(colours) / cols * PALETTE_CELL + 8};
             platform::PushMotionEvent(at->first, at->second);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second); }},
    };
}

TEST_F(PaletteProgram, ANewPaletteGetsColoursByClicksIsSavedAndComesBackWithTheSession)
{
    KeepPlugins({"Palette"});
    ToolsFirst();
    std::vector<T_RGBA> made;
    std::string name, selectortitle;
    bool saved = false, selector = false;
    T_RPOS place{};
    auto second = std::make_shared<std::pair<int32_t, int32_t>>();
    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Palette", "Plug-ins"));
    steps = Then(steps, {
        {[] { return Main() != nullptr; }, [] {
             // "New" as the File menu sends it.
             SendWindowMessage(Main(), PALETTE_CMD_NEW, APP_MENU_MESSAGE, nullptr);
         }},
    });
    for (uint32_t i = 0; i < 3; i++) {
        steps = Then(steps, ClickEmptySpot(i));
    }
    steps = Then(steps, {
        // The second colour edited: a double click opens the selector on it, whose edits
        // reach the palette window as previews.
        {[] { return Doc() != nullptr && CountPaletteColours(Doc()->palette) == 3; }, [second] {
             const T_RPOS &u = Doc()->window->user;
             *second = {u.x + PALETTE_INSET + PALETTE_CELL + 8, u.y + PALETTE_INSET + 8};
             platform::PushMotionEvent(second->first, second->second);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [second] {
             for (uint8_t clicks : {1, 2}) {
                 platform::PushButtonEvent(platform::BUTTON_LEFT, true, clicks, second->first, second->second);
                 platform::PushButtonEvent(platform::BUTTON_LEFT, false, clicks, second->first, second->second);
             }
         }},
        {[] { return Selector() != nullptr; }, [&] {
             selector = true;
             selectortitle = Selector()->node.name != nullptr ? Selector()->node.name : "";
             T_PALETTE_DOC *doc = Doc();
             doc->current->rgba = T_RGBA{10, 200, 30, 255};
             SendWindowMessage(doc->window, PALETTE_SELECTOR_ITEM, ACT_REQUESTER_OK, nullptr);
             RemoveWindow(Selector());
         }},
        {[] { return Doc() != nullptr; }, [&] {
             T_PALETTE_DOC *doc = Doc();
             const std::string target = MakeSystemPath(PALETTE_FOLDER) + std::string("mine") + PALETTE_EXTENSION;
             saved = SavePaletteDocument(doc, target.c_str());
             name = doc->window->node.name;
             place = doc->window->relative;
             for (t_Node *n = doc->palette->colours.head; n->succ != nullptr; n = n->succ) {
                 made.push_back(reinterpret_cast<T_PALETTE_COLOUR *>(n)->rgba);
             }
         }},
    });
    // Log Off from the start menu's "Session" box: the tool writes "AppPalette" as the
    // session closes it, and the session writes the tool's RUN line, so the log-in opens it.
    steps = Then(steps, LogOff());
    bool setup = false;
    bool runs = false;
    std::vector<T_RGBA> back;
    T_RPOS backplace{};
    std::string backname;
    steps = Then(steps, {{[] { return _SessionBase.current == nullptr && IsWindow(IFindWindow("Log In")); }, [&] {
                              const fs::path tools = SessionFolder().parent_path() / "Tools";
                              setup = fs::exists(tools / "AppPalette.icfg");
                              runs = Read(tools / "session.ini").find("RUN=Palette,") != std::string::npos;
                          }}});
    steps = Then(steps, LogIn());
    steps = Then(steps, {
        {[] { return SessionOpen() && Doc() != nullptr; }, [&] {
             T_PALETTE_DOC *doc = Doc();
             backname = doc->window->node.name;
             backplace = doc->window->relative;
             for (t_Node *n = doc->palette->colours.head; n->succ != nullptr; n = n->succ) {
                 back.push_back(reinterpret_cast<T_PALETTE_COLOUR *>(n)->rgba);
             }
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_EQ(Logged("RegisterPluginApplications: Palette registered from Plugins\\Palette.vap"), 1u);
    EXPECT_TRUE(selector) << "the double click opened the colour selector";
    EXPECT_EQ(selectortitle, "Edit colour") << "text 6 of the table \"Palette\"";
    ASSERT_TRUE(saved);
    EXPECT_EQ(name, "mine");
    ASSERT_EQ(made.size(), 3u) << "one colour per click";
    EXPECT_EQ(made[0].r + made[0].g + made[0].b, 0.0f) << "a click adds a black colour";
    EXPECT_TRUE(fs::exists(Palettes() / "mine.pal"));
    for (const fs::directory_entry &e : fs::directory_iterator(Palettes())) {
        EXPECT_EQ(e.path().extension().string().find("tmp"), std::string::npos) << e.path();
    }

    // The session's next run opens "mine" again, at its place, with its colours.
    EXPECT_TRUE(setup) << "the set-up written at the log-off";
    EXPECT_TRUE(runs) << "the tool picked from the start menu is in the session";
    EXPECT_EQ(backname, "mine");
    EXPECT_EQ(backplace.x, place.x);
    EXPECT_EQ(backplace.y, place.y);
    ASSERT_EQ(back.size(), made.size());
    for (size_t i = 0; i < back.size(); i++) {
        EXPECT_EQ(GetConstantTRGBA(&back[i]), GetConstantTRGBA(&made[i])) << i;
    }
    const T_RGBA edited{10, 200, 30, 255};
    EXPECT_EQ(GetConstantTRGBA(&back[1]), GetConstantTRGBA(&edited)) << "the edit was saved";
}

// The save question of a modified palette, answered with a click on its button: Yes saves
// the palette into its own file and closes the window, No closes it, Cancel during a log-off
// refuses the session's close and the palette stays.
t_Window *Box()
{
    T_PALETTE_DOC *doc = Doc();
    t_Node *n = doc != nullptr ? FindNode(doc->window->children.head, "Unsaved palette") : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<t_Window *>(n) : nullptr;
}

t_gadget *Button(uint32_t item)
{
    t_Window *box = Box();
    t_gadget *g = box != nullptr ? FindGadgetByItemCode(box, item) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

struct AnswerCase {
    const char *name;
    uint32_t item;
    bool logoff;                     // asked by the session's close
};

void PrintTo(const AnswerCase &c, std::ostream *out)
{
    *out << c.name;
}

class PaletteSaveQuestion : public PaletteProgram, public testing::WithParamInterface<AnswerCase> {};

TEST_P(PaletteSaveQuestion, TheAnswerDecidesTheModifiedPalette)
{
    const AnswerCase &c = GetParam();
    KeepPlugins({"Palette"});
    ToolsFirst();
    bool asked = false, left = false;
    uint32_t state = 0;
    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Palette", "Plug-ins"));
    steps = Then(steps, {{[] { return Main() != nullptr; },
                          [] { SendWindowMessage(Main(), PALETTE_CMD_NEW, APP_MENU_MESSAGE, nullptr); }}});
    steps = Then(steps, ClickEmptySpot(0));
    steps = Then(steps, {
        {[] { return Doc() != nullptr && Doc()->modified; }, [&c] {
             if (c.logoff) {
                 RequestLogOff();
             } else {
                 SendWindowMessage(Doc()->window, 0, ACT_TERMINATE, nullptr);
             }
         }},
        {[&c] { return Button(c.item) != nullptr; }, [&] {
             asked = true;
             platform::PushMotionEvent(Button(c.item)->screen.x + Button(c.item)->screen.w / 2,
                                       Button(c.item)->screen.y + Button(c.item)->screen.h / 2);
         }},
        PluginRun::Pause(2),
        {[&c] { return Button(c.item) != nullptr; }, [&c] {
             const t_gadget *g = Button(c.item);
             const int32_t x = g->screen.x + g->screen.w / 2, y = g->screen.y + g->screen.h / 2;
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y);
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x, y);
         }},
        // Yes and No: until the window has gone; Cancel: a few passes after the box went.
        {[&c] { return Box() == nullptr && _SessionBase.state == SESSION_OPEN && (c.item == REQ_ITEM_CANCEL || Doc() == nullptr); },
         [] {}},
        PluginRun::Pause(4),
        {[] { return true; }, [&] {
             state = _SessionBase.state;
             left = Doc() != nullptr;
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_TRUE(asked);
    const bool file = fs::exists(Palettes() / "Palette-1.pal");
    EXPECT_EQ(file, c.item == REQ_ITEM_OK) << "only Yes saves";
    EXPECT_EQ(left, c.item == REQ_ITEM_CANCEL) << "Cancel keeps the palette";
    if (c.logoff) {
        EXPECT_EQ(Logged("Closing session Tools [0] canceled, not all windows could be closed"), 1u);
    }
    EXPECT_EQ(state, uint32_t(SESSION_OPEN));
}

INSTANTIATE_TEST_SUITE_P(Answers, PaletteSaveQuestion,
                         testing::Values(AnswerCase{"Yes", REQ_ITEM_OK, false}, AnswerCase{"No", REQ_ITEM_ABORT, false},
                                         AnswerCase{"CancelAtLogOff", REQ_ITEM_CANCEL, true}),
                         [](const testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

// The generated palette "TwentyColours" opened with the tool, its sixth swatch clicked: the
// window's picture, the current colour outlined.
TEST_F(PaletteProgram, TwentySwatchesWithTheCurrentOutlined)
{
    KeepPlugins({"Palette"});
    ToolsFirst();
    std::string current;
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    std::vector<Step> steps = Then(LogIn(), {
        {desktopsteps::ToolsOpen, [] {
             // Started on the file, as the start menu starts a tool with one.
             const std::string path = MakeSystemPath(PALETTE_FOLDER) + std::string("TwentyColours") + PALETTE_EXTENSION;
             OpenPlugin("Palette", path.c_str(), {300, 200, 320, 240});
         }},
        {[] { return Doc() != nullptr && CountPaletteColours(Doc()->palette) == 20; }, [at] {
             const T_RPOS &u = Doc()->window->user;
             *at = {u.x + PALETTE_INSET + 5 * PALETTE_CELL + 8, u.y + PALETTE_INSET + 8};
             platform::PushMotionEvent(at->first, at->second);
         }},
        Pause(2),
        {[] { return true; }, [at] {
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second);
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second);
         }},
        {[] { return Doc() != nullptr && Doc()->current != nullptr; }, [&] {
             current = Doc()->current->name;
             // The pointer out of the picture.
             platform::PushMotionEvent(639, 470);
         }},
        Pause(3),
        {[] { return true; }, [&] { CaptureNext(Doc()->window->pos); }},
        {[&] { return Captured(); }, [] {}},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_EQ(current, "Lime") << "the sixth colour";
    ASSERT_FALSE(captured.empty());
    EXPECT_LE(capturerect.w, 320);
    EXPECT_LE(capturerect.h, 240);
    ExpectCapturedGolden("palette_twenty.tga");
}

// The screen pick: "Pick" on the current colour, the pointer over a window of a known
// colour, a left press samples it (two pixels below the hot spot) and ends the pick.
TEST_F(PaletteProgram, ThePickTakesTheColourOnTheScreen)
{
    KeepPlugins({"Palette"});
    ToolsFirst();
    constexpr uint32_t kKnown = 0xFF3C8CD2;   // 60, 140, 210
    T_RGBA picked{};
    bool picking = false, ended = false, modified = false;
    std::vector<Step> steps = Then(LogIn(), {
        {desktopsteps::ToolsOpen, [] { OpenPlugin("Palette", nullptr, {20, 20, 320, 240}); }},
        {[] { return Main() != nullptr; }, [] {
             SendWindowMessage(Main(), PALETTE_CMD_NEW, APP_MENU_MESSAGE, nullptr);
             T_WINDOWOBJINIT init{};
             init.x = 400, init.y = 300, init.w = 160, init.h = 120;
             init.flags = WF_TITLE;
             init.message = [](t_Window *, uint32_t, uint32_t, void *) -> uint32_t { return 0; };
             auto *w = static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Known"), &init));
             w->UserAreaColour = kKnown;
         }},
    });
    steps = Then(steps, ClickEmptySpot(0));
    steps = Then(steps, {
        {[] { return Doc() != nullptr && Doc()->current != nullptr; }, [&] {
             SendWindowMessage(Doc()->window, PALETTE_CMD_PICK, APP_MENU_MESSAGE, nullptr);
             picking = (Doc()->flags & PALETTE_PICKING) != 0;
             Doc()->modified = false;
             const t_Window *known = IFindWindow("Known");
             platform::PushMotionEvent(known->user.x + 60, known->user.y + 40);
         }},
        Pause(3),
        {[] { return true; }, [] {
             const t_Window *known = IFindWindow("Known");
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, known->user.x + 60, known->user.y + 40);
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, known->user.x + 60, known->user.y + 40);
         }},
        {[] { return Doc() != nullptr && (Doc()->flags & PALETTE_PICKING) == 0; }, [&] {
             ended = true;
             picked = Doc()->current->rgba;
             modified = Doc()->modified;
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_TRUE(picking) << "Pick set the picking bit";
    EXPECT_TRUE(ended) << "the left press ended the pick";
    EXPECT_TRUE(modified);
    EXPECT_EQ(picked.r, 60.0f);
    EXPECT_EQ(picked.g, 140.0f);
    EXPECT_EQ(picked.b, 210.0f);
}

}  // namespace
