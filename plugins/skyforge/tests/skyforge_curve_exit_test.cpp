// The world tool's curve lives to the program's end: the plug-in's exit hook, run when the
// application system closes, gives its memory back once; hooks run newest first, each once.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "application/plugins.h"
#include "geodex/curves.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/skyforge/skyforgewindows.h"
#include "plugins/skyforge/tests/skyforge_fixture.h"

namespace skycurveexit {

class SkyforgeCurveExit : public skyforgetest::ToolWindowTest {
protected:
    SkyforgeCurveExit() : ToolWindowTest("SkyforgeCurveExit", 640, 480, true) {}
};

TEST_F(SkyforgeCurveExit, TheExitHookReleasesTheCurveOnce)
{
    ASSERT_TRUE(RunWorldToolCommand(tool, WTC_CREATE_GRID, nullptr));
    ASSERT_EQ(WorldCurveSetups(), 1u);
    ASSERT_GT(WorldCurveRender()->n_user, 0u);
    // The tool closing keeps it: it lives to the program's end.
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    window = nullptr;
    RunFrame();
    EXPECT_GT(WorldCurveRender()->n_user, 0u);
    RunPluginExitHooks();
    EXPECT_EQ(WorldCurveRender()->n_user, 0u);
    EXPECT_EQ(WorldCurveRender()->n_render, 0u);
    EXPECT_EQ(WorldCurveSetups(), 0u);
    RunPluginExitHooks();   // nothing left to run
    EXPECT_EQ(WorldCurveRender()->n_user, 0u);
}

std::vector<int> order;
void First() { order.push_back(1); }
void Second() { order.push_back(2); }
template <int N>
void Numbered()
{
    order.push_back(100 + N);
}
// The hooks 0 to N - 1 added; how many were taken.
template <int... N>
size_t AddAll(std::integer_sequence<int, N...>)
{
    size_t taken = 0;
    ((taken += AddPluginExitHook(Numbered<N>) ? 1 : 0), ...);
    return taken;
}

TEST(PluginExitHooks, RunNewestFirstEachOnceAndNoMoreThanTheirRoom)
{
    order.clear();
    EXPECT_TRUE(AddPluginExitHook(First));
    EXPECT_TRUE(AddPluginExitHook(Second));
    EXPECT_TRUE(AddPluginExitHook(First)) << "kept once";
    EXPECT_FALSE(AddPluginExitHook(nullptr));
    RunPluginExitHooks();
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    RunPluginExitHooks();
    EXPECT_EQ(order.size(), 2u) << "run once";
    // Room for PLUGIN_EXIT_HOOKS distinct functions, no more.
    const auto added = AddAll(std::make_integer_sequence<int, int(PLUGIN_EXIT_HOOKS) + 1>{});
    EXPECT_EQ(added, size_t(PLUGIN_EXIT_HOOKS)) << "all but the last";
    order.clear();
    RunPluginExitHooks();
    EXPECT_EQ(order.size(), size_t(PLUGIN_EXIT_HOOKS));
    EXPECT_EQ(order.front(), 100 + int(PLUGIN_EXIT_HOOKS) - 1);
}

}  // namespace skycurveexit
