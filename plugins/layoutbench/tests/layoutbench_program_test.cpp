// Layoutbench in the whole program, headless, from the generated installation: picked from
// the start menu's "Plug-ins" in the "Tools" session, a shipped page file opened, a button
// made with the tool bar and a band, moved by a drag, the move and the creation undone and
// redone with Ctrl+Z and Ctrl+Y, the page saved with Ctrl+S (the old file backed up) and
// read back the same; crops of the edited page: the single selection with its handles, two
// marked gadgets with their marching boxes, and the tab-order labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "application/drop.h"
#include "exec/tests/testing.h"
#include "intuition/toolbar.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/tests/plugin_fixture.h"

namespace {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::Step;

t_Window *Main()
{
    t_Window *w = FindAppWindow(LAYOUTBENCH_NAME);
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}

// The plug-in's own copy of the tool runs: its records are found through the windows.
t_Window *Page()
{
    t_Window *main = Main();
    for (t_Node *n = main != nullptr ? main->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        if (IsPageWindow(w) && (w->state & WS_SHOWN) != 0) {
            return w;
        }
    }
    return nullptr;
}

T_TOOLBAR_HANDLER *Bar()
{
    T_LAYOUTBENCH *lb = FindLayoutbench(Main());
    return lb != nullptr ? lb->toolbar : nullptr;
}

std::vector<t_gadget *> Gadgets(t_Window *page)
{
    std::vector<t_gadget *> out;
    for (t_gadget *g = FirstPageGadget(page); g != nullptr; g = NextPageGadget(g)) {
        out.push_back(g);
    }
    return out;
}

t_gadget *Named(const char *name)
{
    for (t_gadget *g : Gadgets(Page())) {
        if (g->name.text != nullptr && std::strcmp(g->name.text, name) == 0) {
            return g;
        }
    }
    return nullptr;
}

std::string Describe(t_Window *page)
{
    std::ostringstream o;
    for (t_gadget *g : Gadgets(page)) {
        const T_PAGE_GADGET *d = PageGadgetOf(g);
        o << g->type << " " << g->name.text << " " << g->basex << "," << g->basey << " " << g->width << "x" << g->height
          << " code " << d->itemcode << " flags " << std::hex << d->designflags << std::dec << " tab " << d->tabnumber
          << "\n";
    }
    return o.str();
}

void Press(const char *key, uint16_t mods = 0) { platform::PushKeyEvent(key, true, mods); }
void Release(const char *key, uint16_t mods = 0) { platform::PushKeyEvent(key, false, mods); }
void CtrlKey(const char *key)
{
    Press("Left Ctrl", platform::KEYMOD_LCTRL);
    Press(key, platform::KEYMOD_LCTRL);
    Release(key, platform::KEYMOD_LCTRL);
    Release("Left Ctrl");
}

using Point = std::pair<int32_t, int32_t>;

// A left drag, a pass each, then two passes for what it moved to settle.
std::vector<Step> Drag(std::function<Point()> from, int32_t dx, int32_t dy)
{
    return desktopsteps::Then(plugtest::Drag(std::move(from), dx, dy), {PluginRun::Pause(2)});
}

std::vector<Step> Click(std::function<Point()> at)
{
    auto p = std::make_shared<Point>();
    return {
        {[] { return true; }, [at, p] {
             *p = at();
             platform::PushMotionEvent(p->first, p->second);
         }},
        {[] { return true; }, [p] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, p->first, p->second); }},
        {[] { return true; }, [p] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, p->first, p->second); }},
        PluginRun::Pause(2),
    };
}

Point Centre(const t_gadget *g)
{
    return {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
}

class LayoutbenchProgram : public PluginRun {};

TEST_F(LayoutbenchProgram, APageIsEditedUndoneRedoneSavedAndReadBack)
{
    KeepPlugins({"Layoutbench"});
    ToolsFirst();
    const fs::path pages = top / "pages";
    fs::create_directories(pages);
    const fs::path shipped = fs::path(std::getenv("ZVX_TEST_DATA")) / "dialog.cpp";
    fs::copy_file(shipped, pages / "dialog.cpp");
    const std::string folder = exectest::Sys(pages);
    const T_DROPPED_FILE dropped{folder.c_str(), "dialog.cpp"};
    const std::string path = exectest::Sys(pages / "dialog.cpp");

    size_t opened = 0, made = 0, afterundo = 99, afterredo = 0;
    uint16_t activeafter = 99;
    int16_t createdx = 0, movedx = 0, undonex = 0, redonex = 0;
    std::string before, edited, readback, undotext;
    bool modifiedafterundo = true;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> crops;
    T_RPOS croprect{};
    const auto newbutton = [] { return Named("New Button"); };

    std::vector<Step> steps = Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, LAYOUTBENCH_NAME,
                                                                            "Plug-ins"));
    steps = Then(steps, {
        {[] { return Main() != nullptr && Bar() != nullptr; }, [&] {
             // The file dropped on the main window, as a Finder drag drops it.
             SendWindowMessage(Main(), DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&dropped));
         }},
        {[] { return Page() != nullptr; }, [&] {
             opened = Gadgets(Page()).size();
             before = Describe(Page());
         }},
    });
    // The "Button" entry of the tool bar, then a band over an empty spot of the page.
    steps = Then(steps, Click([] { return Centre(GetToolBarEntry(Bar(), 12)->gadget); }));
    steps = Then(steps, Drag([] { return Point{Page()->user.x + 16, Page()->user.y + 104}; }, 74, 26));
    steps = Then(steps, {{[&] { return newbutton() != nullptr; }, [&] {
                              made = Gadgets(Page()).size();
                              createdx = newbutton()->basex;
                              activeafter = GetActiveToolBarEntry(Bar());
                          }}});
    steps = Then(steps, Drag([=] { return Centre(newbutton()); }, 6, 10));
    steps = Then(steps, {
        {[&] { return newbutton()->basex != createdx; }, [&] {
             movedx = newbutton()->basex;
             undotext = GetUndoTexts(FindPageDocument(Page())).undo;
             CtrlKey("Z");
         }},
        {[&] { return newbutton()->basex == createdx; }, [&] {
             undonex = newbutton()->basex;
             CtrlKey("Z");
         }},
        {[&] { return newbutton() == nullptr; }, [&] {
             afterundo = Gadgets(Page()).size();
             modifiedafterundo = (Page()->state & WS_MODIFIED) != 0;
             CtrlKey("Y");
         }},
        {[&] { return newbutton() != nullptr; }, [&] { CtrlKey("Y"); }},
        {[&] { return newbutton()->basex != createdx; }, [&] {
             redonex = newbutton()->basex;
             afterredo = Gadgets(Page()).size();
             CtrlKey("S");
         }},
        {[&] { return (Page()->state & WS_MODIFIED) == 0; }, [&] {
             edited = Describe(Page());
             // Read back by the reader, beside the edited page.
             t_Window *back = OpenPage(Main(), path.c_str());
             SetTabOrderFromLinks(back);
             readback = back != nullptr ? Describe(back) : "none";
             if (back != nullptr) {
                 RemoveWindow(back);
             }
         }},
    });
    // The single selection: the new button clicked, its handles drawn.
    steps = Then(steps, Click([=] { return Centre(newbutton()); }));
    const auto capture = [&](const char *name) -> Step {
        return {[] { return true; }, [&, name] {
                    FindPageDocument(Page())->phase = 31;   // the patterns start at phase 0
                    croprect = Page()->pos;
                    CaptureNext(croprect);
                    crops.push_back({name, {}});
                }};
    };
    const auto keep = [&]() -> Step {
        return {[&] { return Captured(); }, [&] { crops.back().second = captured; }};
    };
    steps = Then(steps, {capture("layoutbench_single.tga"), keep()});
    // The slider, then OK with Ctrl held: two marked gadgets and their marching boxes.
    steps = Then(steps, Click([] { return Centre(Named("My slider")); }));
    steps = Then(steps, {{[] { return true; }, [] { Press("Left Ctrl", platform::KEYMOD_LCTRL); }}});
    steps = Then(steps, Click([] { return Centre(Named("OK")); }));
    steps = Then(steps, {{[] { return true; }, [] { Release("Left Ctrl"); }}, Pause(2)});
    steps = Then(steps, {capture("layoutbench_marked.tga"), keep()});
    // Tab-order mode (its command comes with the layout commands).
    steps = Then(steps, {{[] { return true; }, [] {
                              T_PAGE_DOCUMENT *doc = FindPageDocument(Page());
                              doc->mode |= PAGE_MODE_TAB_ORDER;
                              doc->nexttab = 2;
                          }},
                         Pause(2), capture("layoutbench_taborder.tga"), keep(), QuitWhen([] { return true; })});
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());

    EXPECT_EQ(Logged("RegisterPluginApplications: Layoutbench registered from Plugins\\Layoutbench.vap"), 1u);
    EXPECT_EQ(opened, 7u) << "the shipped dialog";
    EXPECT_EQ(made, 8u);
    EXPECT_EQ(activeafter, 0) << "the selector after the creation";
    EXPECT_EQ(createdx, 16);
    EXPECT_EQ(movedx, 22);
    EXPECT_EQ(undotext, "Undo Move gadget");
    EXPECT_EQ(undonex, 16);
    EXPECT_EQ(afterundo, 7u) << "the creation undone";
    EXPECT_FALSE(modifiedafterundo) << "the history emptied";
    EXPECT_EQ(afterredo, 8u);
    EXPECT_EQ(redonex, 22);
    EXPECT_EQ(readback, edited) << "the saved page reads back the same";
    EXPECT_NE(edited, before);
    EXPECT_EQ(exectest::Read(pages / "Backup" / "dialog.cpp"), exectest::Read(shipped)) << "the old file backed up";
    EXPECT_NE(exectest::Read(pages / "dialog.cpp").find("CreateGadget(\"New Button\")"), std::string::npos);
    ASSERT_EQ(crops.size(), 3u);
    for (const auto &[name, pixels] : crops) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(pixels.empty());
        goldentest::ExpectGolden(name, pixels, uint16_t(croprect.w), uint16_t(croprect.h));
    }
}

}  // namespace
