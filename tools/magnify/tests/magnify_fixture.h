// The Magnify tests' fixture: the tool fixture's system with Magnify registered and started
// through LoadApplication, its block stored before the open, keys and pointer events posted
// as a player gives them, and whole frames run.
#pragma once
#include <vector>

#include "intuition/input.h"
#include "intuition/menubox.h"
#include "platform/clock.h"
#include "tools/magnify/magnify.h"
#include "tools/toolshell/tests/tool_fixture.h"

namespace magnifytest {

class MagnifyTest : public tooltest::ToolTest {
protected:
    void SetUp() override { Begin(gpu::Backend::Recording); }
    void Begin(gpu::Backend backend)
    {
        StartTools(backend);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        RegisterMagnify();
        RegisterAll();
        // The pointer and the keyboard as the program reads them.
        platform::SetPointerPosition(0, 0);
        ASSERT_NE(NewMouseReadHandler(&_IntBase.controllist, 640, 480), nullptr);
        ASSERT_NE(NewMouseDisplayHandler(_IntBase.displaylist, "MousePointers"), nullptr);
        ASSERT_NE(NewKeyboardHandler(_IntBase.displaylist), nullptr);
        ASSERT_NE(NewMenuBoxHandlers(_IntBase.displaylist), nullptr);
        RunFrame();
    }
    void TearDown() override
    {
        if (MagnifyWindow() != nullptr) {
            SendWindowMessage(MagnifyWindow(), 0, ACT_TERMINATE, nullptr);
        }
        tooltest::ToolTest::TearDown();
    }
    t_Window *OpenMagnify(int16_t x = 300, int16_t y = 200, int16_t w = 200, int16_t h = 150)
    {
        t_Window *window = Start("Magnify", x, y, w, h);
        EXPECT_TRUE(IsWindow(window));
        return window;
    }
    static std::vector<uint8_t> Block(uint16_t x, uint16_t y, uint16_t m, uint16_t options)
    {
        std::vector<uint8_t> b(MAGNIFY_BLOCK_SIZE);
        WriteMagnifyBlock(b.data(), T_MAGNIFY_CONFIG{x, y, m, options});
        return b;
    }
    static void Store(const std::vector<uint8_t> &block) { StoreSetup("AppMagnify", block); }
    static std::vector<uint8_t> Stored() { return StoredSetup("AppMagnify"); }
    static void Key(uint16_t code)
    {
        PostKeyMessage(code, uint16_t(QUAL_KEYBOARD | QUAL_PRESSED));
        RunFrame();
    }
    // The pixels the last frame read from the screen.
    static uint32_t PixelsRead() { return DrawStats.counters[DRAWSTAT_PIXELS_READ]; }
};

}  // namespace magnifytest
