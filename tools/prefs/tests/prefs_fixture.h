// The Prefs tests' fixture: the tool fixture's system with Prefs registered, the pointer and the
// keyboard read as the program reads them, and presses given as the player gives them.
#pragma once
#include "gadget/gadget.h"
#include "gadget/slider.h"
#include "intuition/input.h"
#include "intuition/menubox.h"
#include "platform/pointer.h"
#include "tools/prefs/prefs.h"
#include "tools/toolshell/tests/tool_fixture.h"

namespace prefstest {

class PrefsTest : public tooltest::ToolTest {
protected:
    void SetUp() override { StartPrefs(true); }
    void StartPrefs(bool menuboxes)
    {
        StartTools(gpu::Backend::Recording);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        RegisterPrefs();
        RegisterAll();
        platform::SetPointerPosition(0, 0);
        ASSERT_NE(NewMouseReadHandler(&_IntBase.controllist, 640, 480), nullptr);
        ASSERT_NE(NewMouseDisplayHandler(_IntBase.displaylist, MOUSE_POINTER_BANK), nullptr);
        ASSERT_NE(NewKeyboardHandler(_IntBase.displaylist), nullptr);
        if (menuboxes) {
            ASSERT_NE(NewMenuBoxHandlers(_IntBase.displaylist), nullptr);
        }
        RunFrame();
    }
    void TearDown() override
    {
        if (PrefsWindow() != nullptr) {
            SendWindowMessage(PrefsWindow(), 0, ACT_TERMINATE, nullptr);
        }
        tooltest::ToolTest::TearDown();
    }
    // A press and release on the page's gadget of the item, as the player gives them.
    static void Press(t_Window *page, uint32_t item)
    {
        RunFrame();
        const t_gadget *g = FindGadgetByItemCode(page, item);
        ASSERT_NE(g, nullptr) << item;
        const int16_t x = int16_t(g->screen.x + g->screen.w / 2), y = int16_t(g->screen.y + g->screen.h / 2);
        for (uint16_t type : {ACT_LMOUSE_DOWN, ACT_LMOUSE_UP}) {
            platform::SetPointerPosition(x, y);
            PostMouseEvent(type, x, y, 0);
            RunFrame();
        }
    }
    static int32_t SliderValue(t_Window *page, uint32_t item)
    {
        const t_gadget *g = FindGadgetByItemCode(page, item);
        return g != nullptr && g->typedata != nullptr ? static_cast<const T_SLIDER *>(g->typedata)->value : -1;
    }
};

}  // namespace prefstest
