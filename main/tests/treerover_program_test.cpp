// The Treerover in the whole program, headless: the log-in to the "Tools" session, the start
// menu's "Applications", "Tools", "Treerover" picked with the pointer; "Show Anchor" picked
// from its menu shows the exec lists under "Anchor"; a click selects one of them; a second
// pick from the start menu opens nothing; the close writes its set-up, and the next run
// reopens the entry that was selected.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "application/application.h"
#include "exec/execbase.h"
#include "gadget/tree.h"
#include "intuition/desktop.h"
#include "intuition/menu.h"
#include "intuition/menubox.h"
#include "intuition/tests/harness.h"
#include "intuition/titlebar.h"
#include "intuition/window.h"
#include "limner/font.h"
#include "main/tests/desktop_steps.h"
#include "main/tests/program_fixture.h"
#include "main/tests/treerover_steps.h"
#include "platform/events.h"
#include "session/session.h"
#include "tools/treerover/treerover.h"
#include "tools/walker/walker.h"
#include "tools/walker/walkerwindow.h"

namespace treeroverprogram {

namespace fs = std::filesystem;
using desktopsteps::ChildOf;
using desktopsteps::Step;
using desktopsteps::Then;
using treeroversteps::FollowTree;
using treeroversteps::PrintedText;
using treeroversteps::PickFromStrip;

T_TREE_ENTRY *Anchor() { return ChildOf(TreeroverRoot(), "Anchor"); }

uint32_t TreeroverWindows()
{
    uint32_t n = 0;
    for (t_Node *w = CurrentWindowManager()->windows.head; w->succ != nullptr; w = w->succ) {
        n += w->name != nullptr && std::string(w->name) == "Treerover";
    }
    return n;
}

class TreeroverRun : public desktopsteps::StepRun {
public:
    fs::path Session() const { return top / "root" / "System" / "Users" / "Default" / "Sessions" / "Tools"; }

};

TEST_F(TreeroverRun, TheStartMenuOpensTheTreeroverWhichReopensItsEntry)
{
    ToolsFirst();
    uint32_t anchorlists = 0, windows = 0;
    std::vector<Step> steps = Then(LogIn(), Pick("Treerover"));
    // "Show Anchor" picked from the "Settings" menu; "Anchor" opened by a double click on its
    // line and the semaphore list clicked.
    steps = Then(steps, PickFromStrip("Settings", "Show Anchor"));
    steps = Then(steps, {{[] { return Anchor() != nullptr && !IsListEmpty(&Anchor()->children); },
                          [&] {
                              for (t_Node *n = Anchor()->children.head; n->succ != nullptr; n = n->succ) {
                                  anchorlists++;
                              }
                          }}});
    steps = Then(steps, FollowTree({Anchor, [] { return ChildOf(Anchor(), "Semaphore"); }}));
    uint32_t states = 0;
    // A second start from the start menu opens nothing.
    steps = Then(steps, {{[] {
                              T_TREE_ENTRY *e = TreeroverCurrentEntry();
                              return e != nullptr && e->node.name != nullptr &&
                                     std::string(e->node.name) == "Semaphore";
                          },
                          [] {}}});
    steps = Then(steps, Pick("Treerover"));
    steps = Then(steps, {
        // The pick started a second instance, which opened nothing.
        {[this] { return Logged("Starting application Treerover2 [2]") > 0; },
         [&] {
             for (t_Node *n = _ApplicationBase.states.head; n->succ != nullptr; n = n->succ) {
                 states += n->name != nullptr && std::string(n->name) == "Treerover" ? 1 : 0;
             }
             platform::PushKeyEvent("F11", true, 0);
         }},
        {[] { return true; }, [] { platform::PushKeyEvent("F11", false, 0); }},
        {[this] { return !Shot().empty(); },
         [&] {
             windows = TreeroverWindows();
             SendWindowMessage(TreeroverWindow(), 0, ACT_TERMINATE, nullptr);
         }},
        {[this] { return TreeroverWindow() == nullptr && fs::exists(Session() / "AppTreerover.icfg"); },
         [] { RequestQuit(); }},
    });
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_GT(anchorlists, 5u) << "the exec lists under Anchor";
    EXPECT_EQ(windows, 1u) << "one Treerover after the second start";
    EXPECT_EQ(states, 1u) << "one application state";
    ASSERT_FALSE(Shot().empty());
    KeepShot("treerover_screenshot");

    std::string reopened;
    steps = Then(LogIn(), Pick("Treerover"));
    steps.push_back({[] {
                         T_TREEROVER *r = Treerover();
                         return r != nullptr && (r->status & (TREEROVER_PATH_PENDING | TREEROVER_REBUILD)) == 0;
                     },
                     [&] {
                         T_TREE_ENTRY *e = TreeroverCurrentEntry();
                         reopened = e != nullptr && e->node.name != nullptr ? e->node.name : "";
                         RequestQuit();
                     }});
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_EQ(reopened, "Semaphore");
}

// Two Treerovers: the built-in and the plug-in build from the "Plug-ins" branch, side by side.
// Each display pass draws with its own window; the plug-in closed with its close button leaves
// the built-in its entry pool, and the built-in's pages print again after its next rebuild.
TEST_F(TreeroverRun, ThePlugInBuildRunsBesideTheBuiltIn)
{
    ToolsFirst();
    t_Window *plugin = nullptr;
    bool ownhost = false;
    uint32_t spares = 0;
    std::string page;
    std::vector<Step> steps = Then(LogIn(), Pick("Treerover"));
    // The built-in settled first: a window it opens later would take the activation and close
    // the start menu under way.
    steps.push_back({[] {
                         T_TREEROVER *r = Treerover();
                         return TreeroverWindow() != nullptr && TreeroverRoot() != nullptr && r != nullptr &&
                                (r->status & (TREEROVER_PATH_PENDING | TREEROVER_REBUILD)) == 0;
                     },
                     [] {}});
    steps.push_back({[left = std::make_shared<uint32_t>(4)] { return (*left)-- == 0; }, [] {}});
    steps = Then(steps, Pick("Treerover Plug-in", "Plug-ins"));
    steps = Then(steps, {
        {[&] {
             plugin = FindAppWindow("Treerover Plug-in");
             return IsWindow(plugin);
         },
         [] {}},
        // The built-in's pass draws with its own window, whichever opened last.
        {[] { return true; },
         [&] {
             TreeroverRefresh(&Treerover()->handler);
             ownhost = WalkerHost().window == TreeroverWindow();
             PrepareTextBuffer();
             const T_TITLEBAR_HANDLER *t = FindTitleBar(plugin);
             const T_RPOS &a = reinterpret_cast<const t_TitleBar_Object *>(t->objects.head)->area;
             treeroversteps::Click(a.x + a.w / 2, a.y + a.h / 2);
         }},
        {[] { return FindAppWindow("Treerover Plug-in") == nullptr; },
         [&] {
             spares = WalkerPoolCount();
             SendWindowMessage(TreeroverWindow(), TR_SHOW_HANDLERS, APP_MENU_MESSAGE, nullptr);
         }},
    });
    const auto manager = [] { return ChildOf(ChildOf(TreeroverRoot(), "Display Handler List"), "Window"); };
    steps = Then(steps, FollowTree({[] { return ChildOf(TreeroverRoot(), "Display Handler List"); }, manager,
                                    [manager] { return ChildOf(manager(), "Treerover"); }}));
    steps.push_back({[manager] {
                         T_TREE_ENTRY *e = ChildOf(manager(), "Treerover");
                         return e != nullptr && TreeroverCurrentEntry() == e && Treerover()->shown == e->data;
                     },
                     [&] {
                         page = PrintedText([] { TreeroverRefresh(&Treerover()->handler); });
                         RequestQuit();
                     }});
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    EXPECT_NE(plugin, nullptr) << "the plug-in build opened beside the built-in";
    EXPECT_TRUE(ownhost) << "each inspector's pass draws with its own window";
    EXPECT_GT(spares, 0u) << "the built-in keeps its entry pool";
    EXPECT_EQ(page.rfind("Window Pos: ", 0), 0u) << page;
}

}  // namespace treeroverprogram
