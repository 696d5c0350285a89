// The keyboard and colours pages drawn on llvmpipe, each pinned as a golden frame of the
// page's top 240 rows (the pages are 256 high; their last rows are the bottom border).
#include <gtest/gtest.h>

#include <algorithm>

#include "gadget/listbox.h"
#include "intuition/input.h"
#include "intuition/tests/harness.h"
#include "tools/prefs/prefs.h"
#include "tools/toolshell/tests/tool_fixture.h"

namespace {

class PrefsFrame : public tooltest::ToolTest {
protected:
    void SetUp() override
    {
        StartTools(gpu::Backend::Gl);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        RegisterPrefs();
        RegisterAll();
    }
    void TearDown() override
    {
        if (PrefsWindow() != nullptr) {
            SendWindowMessage(PrefsWindow(), 0, ACT_TERMINATE, nullptr);
        }
        tooltest::ToolTest::TearDown();
    }
};

TEST_F(PrefsFrame, TheKeyboardAndColoursPagesAsDrawn)
{
    // Fixed values, so that the sliders and the time texts are the same on every machine.
    _IntBase.prefs.KEY_DELAY = 500;
    _IntBase.prefs.KEY_REPEAT = 200;
    _IntBase.prefs.BLINK_RATE = 1000;
    ASSERT_NE(Start("Prefs", 0, 0, 640, 480), nullptr);
    const struct {
        uint32_t menu;
        uint16_t page;
        const char *golden;
    } cases[] = {
        {PREFS_OPEN_KEYBOARD, PREFS_PAGE_KEYBOARD, "prefs_keyboard_golden.tga"},
        {PREFS_OPEN_COLOURS, PREFS_PAGE_COLOURS, "prefs_colours_golden.tga"},
    };
    for (const auto &c : cases) {
        SendWindowMessage(PrefsWindow(), c.menu, APP_MENU_MESSAGE, nullptr);
        t_Window *page = PrefsPage(c.page);
        ASSERT_NE(page, nullptr) << c.golden;
        if (c.page == PREFS_PAGE_COLOURS) {
            SetListBoxEntry(FindGadgetByItemCode(page, 1), 19);
            SendWindowMessage(page, 1, ACT_LMOUSE_UP, FindGadgetByItemCode(page, 1));
        }
        RunFrame();
        RunFrame();
        T_RPOS p = page->pos;
        p.h = std::min<int16_t>(p.h, 240);
        RunFrameDrawing([] {}, p);
        inttest::ExpectGolden(c.golden, Captured(), uint16_t(p.w), uint16_t(p.h));
        SendWindowMessage(page, 0, ACT_TERMINATE, nullptr);
    }
}

}  // namespace
