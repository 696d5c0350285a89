// What the tests of the colour, texture and scene gadgets share: the type tests with the
// pointer reader and display a screen starts with (the display loads "MousePointers"), the
// screen pointer put where GetMouseXY reads it, and one window with a gadget handler on
// llvmpipe for the golden frames.
#pragma once
#include "intuition/tests/windows_fixture.h"
#include "platform/pointer.h"
#include "simple_fixture.h"

namespace gadgettest {

class PointerTypesTest : public TypesTest {
protected:
    void SetUp() override
    {
        TypesTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NE(NewMouseReadHandler(&_IntBase.controllist, 640, 480), nullptr);
        ASSERT_NE(NewMouseDisplayHandler(_IntBase.displaylist, MOUSE_POINTER_BANK), nullptr);
    }
    // The screen pointer from the user area's corner, read as a control pass reads it.
    void ScreenPointer(int16_t x, int16_t y)
    {
        PointAt(x, y);
        platform::SetPointerPosition(window->mousex, window->mousey);
        t_Handler *reader = _IntBase.screens[_IntBase.currentscreen].mouseread;
        reader->refresh(reader);
    }
    static T_MOUSEDISPLAY_HANDLER *PointerDisplay()
    {
        return reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[_IntBase.currentscreen].mousedisplay);
    }
};

// One window at the screen's corner with a gadget handler, drawn on the GPU.
class GadgetFrameTest : public inttest::WindowTest {
protected:
    void StartFrame(const char *name, uint16_t w, uint16_t h)
    {
        StartWindows(gpu::Backend::Gl);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitGadgetSystem();
        window = Open(name, {0, 0, int16_t(w), int16_t(h)});
        ASSERT_NE(window, nullptr);
        window->UserAreaColour = _IntBase.prefs.colours.WORK_AREA;
        ASSERT_NE(NewGadgetHandler(window), nullptr);
        handler = FindGadgetHandler(window);
    }
    void *Make(const char *name, T_GADGETOBJECTINIT init)
    {
        return CreateObject(&handler->handler, const_cast<char *>(name), &init);
    }
    // The window goes first, so that nothing it shows outlives what the test frees next.
    void CloseFrame()
    {
        if (window != nullptr) {
            RemoveWindow(window);
            RunFrame();
            window = nullptr;
        }
    }
    // A bank of the generated root, locked as the screen's own banks are.
    static T_TEXTURE_BANK *OpenBank(const char *name)
    {
        constexpr uint16_t kOpen = RF_LOCKONADD | RF_SHARE | RF_OWNNAME | RF_OPTION8 | RF_OPTION4;
        return reinterpret_cast<T_TEXTURE_BANK *>(OpenResource(&_LimnerBase.display->banks, name, kOpen, 0));
    }
    t_Window *window = nullptr;
    t_Gaget_Handler *handler = nullptr;
};

}  // namespace gadgettest
