// The walkers of the framework's lists in the whole program, headless: the "Tools" session,
// the Console and then the Treerover from the start menu; "Show Main Handler" from its menu;
// the window manager's entry, the Console's window, its "Gadget" handler and its list box,
// each reached and selected with the pointer, print their page; the Delete key on the
// Console's entry closes the Console; a screenshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "application/application.h"
#include "gadget/tree.h"
#include "intuition/tests/harness.h"
#include "intuition/window.h"
#include "limner/font.h"
#include "main/tests/desktop_steps.h"
#include "main/tests/treerover_steps.h"
#include "platform/events.h"
#include "tools/treerover/treerover.h"

namespace walkersprogram {

namespace fs = std::filesystem;
using desktopsteps::Step;
using desktopsteps::Then;

using desktopsteps::ToolsOpen;
using desktopsteps::ChildOf;
using treeroversteps::FollowTree;
using treeroversteps::PrintedText;
using treeroversteps::PickFromStrip;

T_TREE_ENTRY *Manager() { return ChildOf(ChildOf(TreeroverRoot(), "Display Handler List"), "Window"); }
T_TREE_ENTRY *ConsoleEntry() { return ChildOf(Manager(), "Console"); }
T_TREE_ENTRY *GadgetEntry() { return ChildOf(ChildOf(ConsoleEntry(), "Handlers"), "Gadget"); }
T_TREE_ENTRY *ListEntry()
{
    T_TREE_ENTRY *g = GadgetEntry();
    for (t_Node *n = g != nullptr ? g->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        const auto *gadget = static_cast<const t_gadget *>(reinterpret_cast<T_TREE_ENTRY *>(n)->data);
        if (gadget != nullptr && gadget->type == GADGET_TYPE_LIST_BOX) {
            return reinterpret_cast<T_TREE_ENTRY *>(n);
        }
    }
    return nullptr;
}

// The texts one display pass of the Treerover queues for the selected entry.
std::string PageText()
{
    return PrintedText([] { TreeroverRefresh(&Treerover()->handler); });
}

class WalkersRun : public desktopsteps::StepRun {};

TEST_F(WalkersRun, TheWindowWalkersShowTheConsoleAndDeleteClosesIt)
{
    ToolsFirst();
    std::string manager, console, gadget, list;
    std::vector<Step> steps = Then(LogIn(), Pick("Console"));
    steps.push_back({[] { return IsWindow(FindAppWindow("Console")); }, [] {}});
    steps = Then(steps, Pick("Treerover"));
    // "Show Main Handler" from the strip; each entry reached by double clicks on the lines above
    // it, selected by a click, and its page read on the pass that shows it.
    steps = Then(steps, PickFromStrip("Settings", "Show Main Handler"));
    const auto handlers = [] { return ChildOf(TreeroverRoot(), "Display Handler List"); };
    const auto page = [](std::function<T_TREE_ENTRY *()> entry, std::string *out) {
        return Step{[entry] {
                        return entry() != nullptr && TreeroverCurrentEntry() == entry() &&
                               Treerover()->shown == entry()->data;
                    },
                    [out] { *out = PageText(); }};
    };
    steps = Then(steps, FollowTree({handlers, Manager}));
    steps.push_back(page(Manager, &manager));
    steps = Then(steps, FollowTree({Manager, ConsoleEntry}));
    steps.push_back(page(ConsoleEntry, &console));
    steps = Then(steps, FollowTree({ConsoleEntry, [] { return ChildOf(ConsoleEntry(), "Handlers"); }, GadgetEntry}));
    steps.push_back(page(GadgetEntry, &gadget));
    steps = Then(steps, FollowTree({GadgetEntry, ListEntry}));
    steps.push_back(page(ListEntry, &list));
    steps = Then(steps, FollowTree({ConsoleEntry}));
    steps = Then(steps, {
        // Once a display pass has shown the Console's entry, its walker serves the Delete key.
        {[] {
             return TreeroverCurrentEntry() == ConsoleEntry() && Treerover()->owner == &CurrentWindowManager()->windows;
         },
         [] { platform::PushKeyEvent("Delete", true, 0); }},
        {[] { return true; }, [] { platform::PushKeyEvent("Delete", false, 0); }},
        {[] { return !IsWindow(FindAppWindow("Console")); }, [] { platform::PushKeyEvent("F11", true, 0); }},
        {[] { return true; }, [] { platform::PushKeyEvent("F11", false, 0); }},
        {[this] { return !Shot().empty(); }, [] { RequestQuit(); }},
    });
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size()) << "every step, the Console closed by Delete on its entry among them";
    EXPECT_EQ(manager.rfind("Priority\t\t\t:0\n", 0), 0u) << manager;
    EXPECT_EQ(console.rfind("Window Pos: ", 0), 0u) << console;
    EXPECT_NE(console.find("Visible :"), std::string::npos) << console;
    EXPECT_EQ(gadget.rfind("Priority\t\t\t:", 0), 0u) << gadget;
    EXPECT_EQ(list.rfind("Position\t\t\t", 0), 0u) << list;
    EXPECT_NE(list.find("Type\t\t\t\tList box\n"), std::string::npos) << list;
    ASSERT_FALSE(Shot().empty());
    KeepShot("walkers_screenshot");
}

}  // namespace walkersprogram
