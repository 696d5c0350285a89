// The Console tests' fixture: the tool fixture's system with the Console registered and
// started through LoadApplication, log lines sent through myprintf, and display passes run
// by hand (the "console" handler's refresh) or as whole frames.
#pragma once
#include <string>
#include <vector>

#include "exec/log.h"
#include "gadget/gadget.h"
#include "intuition/menubox.h"
#include "platform/clock.h"
#include "tools/console/console.h"
#include "tools/toolshell/tests/tool_fixture.h"

namespace consoletest {

using tooltest::fs::path;

class ConsoleTest : public tooltest::ToolTest {
protected:
    void SetUp() override { Begin(gpu::Backend::Recording); }
    void Begin(gpu::Backend backend)
    {
        StartTools(backend);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        RegisterConsole();
        RegisterAll();
        // The screen's menu boxes, which the context menu opens in.
        ASSERT_NE(NewMenuBoxHandlers(_IntBase.displaylist), nullptr);
    }
    void TearDown() override
    {
        if (ConsoleWindow() != nullptr) {
            CloseConsole();
        }
        tooltest::ToolTest::TearDown();
    }
    t_Window *OpenConsole(int16_t x = 40, int16_t y = 30, int16_t w = 320, int16_t h = 200)
    {
        t_Window *window = Start("Console", x, y, w, h);
        EXPECT_TRUE(IsWindow(window));
        return window;
    }
    static void CloseConsole() { SendWindowMessage(ConsoleWindow(), 0, ACT_TERMINATE, nullptr); }
    // The settings stored before the Console opens.
    static void Store(const T_CONSOLE_CONFIG &config)
    {
        Store(MakeConsoleBlock(config));
    }
    static void Store(const std::vector<uint8_t> &block) { StoreSetup("AppConsole", block); }
    // The stored block as the close left it.
    static std::vector<uint8_t> Stored() { return StoredSetup("AppConsole"); }
    static void Pass() { ConsoleRefresh(&ConsoleHandler()->handler); }
    static T_LIST_BOX *List() { return GetListBox(ConsoleHandler()->list); }
    // The lines logged so far (the open's own among them) shown, then flushed by the command.
    static void Flush()
    {
        Pass();
        SendWindowMessage(ConsoleWindow(), CONSOLE_FLUSH, APP_MENU_MESSAGE, nullptr);
    }
};

}  // namespace consoletest
