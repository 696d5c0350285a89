// Polyglot in the whole program, headless, from the generated installation: picked from the
// start menu's "Plug-ins" in the "Tools" session, "Open Project" on the sample project through
// the file selector shows the project window; a click on a text and "T" toggles its mark;
// Delete discards a text; "Build project" writes the generated files; the tool closed and picked again reopens the
// built project from its set-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gadget/gadget.h"
#include "gadget/string.h"
#include "gadget/tree.h"
#include "intuition/window.h"
#include "plugins/polyglot/polyglottool.h"
#include "plugins/tests/plugin_fixture.h"
#include "selectors/filesel.h"

namespace {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::Step;

class PolyglotProgram : public PluginRun {
protected:
    fs::path Projects() const { return top / "root" / "Projects"; }
};

t_Window *Main()
{
    t_Window *w = IFindWindow(POLYGLOT_MAIN_NAME);
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}

// The plug-in's own copy of the tool runs: its record is found through its window.
T_POLYGLOT_TOOL *Tool()
{
    t_Window *main = Main();
    t_Node *n = main != nullptr ? FindNode(main->handlers.head, POLYGLOT_MAIN_HANDLER) : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_POLYGLOT_TOOL *>(n) : nullptr;
}

t_Window *ProjectWindow()
{
    T_POLYGLOT_TOOL *t = Tool();
    return t != nullptr && IsWindow(t->projectwindow) && (t->projectwindow->state & WS_SHOWN) != 0 ? t->projectwindow
                                                                                                 : nullptr;
}

t_gadget *SelectorGadget(uint32_t code)
{
    T_POLYGLOT_TOOL *t = Tool();
    t_gadget *g = t != nullptr && IsWindow(t->selector) && GetFileSelector(t->selector) != nullptr
        ? FindGadgetByItemCode(t->selector, code)
        : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

void Key(const char *name, const char *text = nullptr)
{
    platform::PushKeyEvent(name, true, 0);
    if (text != nullptr) {
        platform::PushTextEvent(text);
    }
    platform::PushKeyEvent(name, false, 0);
}

std::vector<Step> ClickAt(std::function<std::pair<int32_t, int32_t>()> where)
{
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[] { return true; }, [where, at] {
             *at = where();
             platform::PushMotionEvent(at->first, at->second);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second); }},
    };
}

std::vector<Step> TypeName(const char *text)
{
    const auto shown = []() -> std::string {
        const T_STRING_GADGET *r = SelectorGadget(FILESEL_ITEM_NAME) != nullptr
            ? GetStringGadget(SelectorGadget(FILESEL_ITEM_NAME))
            : nullptr;
        return r != nullptr && r->text != nullptr ? r->text : "?";
    };
    std::vector<Step> steps = {{[] { return SelectorGadget(FILESEL_ITEM_NAME) != nullptr; }, [] {}}};
    steps = desktopsteps::Then(steps, ClickAt([] {
        const t_gadget *g = SelectorGadget(FILESEL_ITEM_NAME);
        return std::pair<int32_t, int32_t>{g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
    }));
    return desktopsteps::Then(steps, {
        {[] { return true; }, [] {
             Key("End");
             for (int i = 0; i < 40; i++) {
                 Key("Backspace");
             }
         }},
        {[shown] { return shown().empty(); }, [text] {
             for (const char *c = text; *c != 0; c++) {
                 const char one[2] = {*c, 0};
                 platform::PushTextEvent(one);
             }
         }},
        {[shown, text] { return shown() == text; }, [] { Key("Return"); }},
    });
}

std::vector<Step> ProjectMenu(uint32_t item)
{
    return desktopsteps::KeyPickMenu(Main, 61440, "P", item);
}

std::string Slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

t_Tree *Tree()
{
    t_gadget *g = ProjectWindow() != nullptr ? FindGadgetByItemCode(ProjectWindow(), 1) : nullptr;
    return g != nullptr && g->screen.w > 0 ? static_cast<t_Tree *>(g->typedata) : nullptr;
}

TEST_F(PolyglotProgram, TheSampleProjectOpensIsMarkedBuiltAndComesBackFromTheSetup)
{
    KeepPlugins({"Polyglot"});
    ToolsFirst();
    const std::string original = Slurp(Projects() / "menu.cpp");
    std::string title, folder, line2, before;
    size_t defines = 0;
    bool bare = false;
    std::vector<Step> steps =
        Then(LogIn(), desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Polyglot", "Plug-ins"));
    steps = Then(steps, ProjectMenu(POLYGLOT_CMD_OPEN));
    steps = Then(steps, {{[] { return SelectorGadget(FILESEL_ITEM_NAME) != nullptr; }, [&] {
                              title = Tool()->selector->node.name;
                              folder = GetFileSelector(Tool()->selector)->folder;
                          }}});
    steps = Then(steps, TypeName("Polyglot.ini"));
    steps = Then(steps, {{[] { return Tree() != nullptr && Tool()->project != nullptr; }, [&] {
                              defines = Tool()->project->defines.size();
                          }},
                         Pause(3),
                         {[] { return true; }, [&] {
                              T_TREE_ENTRY *e = GetTreeLineEntry(Tree(), 2);
                              before = e != nullptr && e->name.text != nullptr ? e->name.text : "";
                          }}});
    // Line 2 of the tree: the first text of "menu.cpp" under the open "Source files".
    steps = Then(steps, ClickAt([] {
        const t_gadget *g = FindGadgetByItemCode(ProjectWindow(), 1);
        return std::pair<int32_t, int32_t>{g->screen.x + 40, g->screen.y + 2 * TreeLineHeight() + TreeLineHeight() / 2};
    }));
    steps = Then(steps, {{[] { return true; }, [] { Key("T", "t"); }},
                         Pause(2),
                         {[] { return true; }, [&] {
                              T_TREE_ENTRY *e = GetTreeLineEntry(Tree(), 2);
                              line2 = e != nullptr && e->name.text != nullptr ? e->name.text : "";
                              const T_POLYGLOT_PROJECT *p = Tool()->project;
                              bare = p->pool[size_t(p->texts[0])].bare != 0;
                              const T_RPOS &pos = ProjectWindow()->pos;
                              CaptureNext({pos.x, pos.y, std::min<int16_t>(pos.w, 320), std::min<int16_t>(pos.h, 240)});
                          }},
                         {[this] { return Captured(); }, [] {}}});
    // Delete on a text of one reference discards it at once.
    size_t discarded = 0;
    std::string deleted;
    steps = Then(steps, ClickAt([] {
        const t_gadget *g = FindGadgetByItemCode(ProjectWindow(), 1);
        return std::pair<int32_t, int32_t>{g->screen.x + 40, g->screen.y + 7 * TreeLineHeight() + TreeLineHeight() / 2};
    }));
    steps = Then(steps, {{[] { return true; }, [&] {
                              T_TREE_ENTRY *e = GetTreeLineEntry(Tree(), 7);
                              deleted = e != nullptr && e->name.text != nullptr ? e->name.text : "";
                              Key("Delete");
                          }},
                         Pause(2),
                         {[] { return true; }, [&] { discarded = Tool()->project->discards.size(); }}});
    steps = Then(steps, ProjectMenu(POLYGLOT_CMD_BUILD));
    steps = Then(steps, {{[this] { return fs::exists(Projects() / "PolyglotInit.cpp"); }, [] {}}});
    // The tool closed as its close box closes it, and picked again: the set-up brings the project.
    bool setup = false;
    steps = Then(steps, {{[] { return true; }, [] { SendWindowMessage(Main(), 0, ACT_TERMINATE, nullptr); }},
                         {[] { return IFindWindow(POLYGLOT_MAIN_NAME) == nullptr; }, [&] {
                              setup = fs::exists(SessionFolder().parent_path() / "Tools" / "AppGrabText.icfg");
                          }}});
    steps = Then(steps, desktopsteps::PickFromStartMenu(desktopsteps::ToolsOpen, "Polyglot", "Plug-ins"));
    bool reopened = false;
    steps = Then(steps, {{[] { return Tree() != nullptr; }, [&] {
                              reopened = Tool()->project != nullptr && Tool()->project->format == 1 &&
                                         Tool()->project->defines.size() == 8;
                          }}});
    steps = Then(steps, {QuitWhen([] { return true; })});
    const size_t count = steps.size();
    ASSERT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, count);
    EXPECT_EQ(title, "Open project");
    EXPECT_NE(folder.find("Projects"), std::string::npos) << folder;
    EXPECT_EQ(defines, 9u);
    // An initialiser's text starts as a bare define; T makes it a call.
    EXPECT_EQ(before, "* Start race");
    EXPECT_FALSE(bare);
    EXPECT_EQ(line2, "Start race");
    // The project window: the tree of sources beside the file's lines, the clicked text's line current.
    EXPECT_EQ(deleted, "He said \\\"go\\\"");
    EXPECT_EQ(discarded, 1u);
    EXPECT_NE(Slurp(Projects() / "Polyglot.ini").find("DISCARD \"He said \\\"go\\\"\" \"menu.cpp\""), std::string::npos);
    ASSERT_TRUE(Captured());
    ExpectCapturedGolden("polyglot_project.tga");
    EXPECT_NE(Slurp(Projects() / "Polyglot.h").find("#define SAMPLE_START_RACE\t\t\t0"), std::string::npos);
    EXPECT_TRUE(fs::exists(top / "root" / "Resources" / "Scripts" / "SampleText.xml.crf"));
    EXPECT_EQ(Slurp(Projects() / "menu.cpp.bak"), original);
    const std::string built = Slurp(Projects() / "menu.cpp");
    EXPECT_NE(built.find("Print(GetFieldInMText(&SampleText,SAMPLE_LAPSC_PD));"), std::string::npos);
    EXPECT_NE(built.find("{1, GetFieldInMText(&SampleText,SAMPLE_START_RACE)},"), std::string::npos);
    EXPECT_NE(built.find("{2, SAMPLE_OPTIONS},"), std::string::npos);
    EXPECT_TRUE(setup);
    EXPECT_TRUE(reopened);
}

}  // namespace
