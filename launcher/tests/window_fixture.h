// The launcher window tests' room: the settings room with the generated installation root
// as the system path, a fake adapter list on llvmpipe, a hook that runs the test's steps on
// each pass of the launcher's modal loops, a capture of a screen rectangle before the swap,
// and clicks given as synthetic host input.
#pragma once
#include <cstdlib>
#include <functional>
#include <vector>

#include "exec/handlers.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "intuition/window.h"
#include "launcher/dialogs.h"
#include "launcher/tests/fixture.h"
#include "limner/display.h"
#include "limner/tests/device_fixture.h"
#include "limner/tests/golden_fixture.h"
#include "platform/events.h"

namespace launchertest {

class LauncherWindow : public LauncherRoom {
protected:
    void SetUp() override
    {
        LauncherRoom::SetUp();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        const char *root = std::getenv("ZVX_TEST_ROOT");
        ASSERT_NE(root, nullptr);
        LoadLauncherSettings(&_LauncherSettings);
        EmptySettingList(&_LauncherSettings.systempath);
        AppendSettingItem(&_LauncherSettings.systempath, (exectest::Sys(root) + "\\").c_str());
        _LauncherSettings.systempath.index = 0;
        _LauncherSettings.launcherflags.value = 0;
        // The host's own sound devices would differ from machine to machine.
        EmptySettingList(&_LauncherSettings.sounddevices);
        AppendSettingItem(&_LauncherSettings.sounddevices, "Generic Software");
        _LauncherSettings.sounddevices.index = 0;
        system.adapters = { devicetest::StandardAdapter() };
        system.backend = gpu::Backend::Gl;
        gpu::UseFakeAdapters(&system);
        steps = nullptr;
        capture = {};
        SetLauncherLoopHook(Step, this);
    }
    void TearDown() override
    {
        SetLauncherLoopHook(nullptr, nullptr);
        gpu::UseFakeAdapters(nullptr);
        LauncherRoom::TearDown();
    }

    // The pixels of the rectangle (screen pixels) from every frame drawn after this pass.
    void Capture(int16_t x, int16_t y, uint16_t w, uint16_t h)
    {
        capture = { x, y, w, h, {} };
        NewHandler(_IntBase.displaylist, nullptr, CaptureRefresh, "Test capture", PRI_MOUSEDISPLAY, sizeof(t_Handler),
                   reinterpret_cast<uintptr_t>(this));
    }
    // The centre of a control of the open dialog, screen pixels.
    static void Centre(uint16_t id, int16_t *x, int16_t *y)
    {
        int16_t r[4] = {};
        EXPECT_TRUE(GetLauncherControlRect(id, r)) << id;
        *x = int16_t(r[0] + r[2] / 2);
        *y = int16_t(r[1] + r[3] / 2);
    }
    static void Press(uint16_t id, bool down)
    {
        int16_t x, y;
        Centre(id, &x, &y);
        platform::PushMotionEvent(x, y);
        platform::PushButtonEvent(platform::BUTTON_LEFT, down, 1, x, y);
    }
    // A click spread over passes: press on `pass`, release on the next.
    static void ClickAt(uint32_t pass, uint32_t at, uint16_t id)
    {
        if (pass == at) {
            Press(id, true);
        } else if (pass == at + 1) {
            Press(id, false);
        }
    }

    struct Captured {
        int16_t x, y;
        uint16_t w, h;
        std::vector<uint32_t> pixels;
    };

    std::function<void(uint32_t pass)> steps;
    Captured capture;
    uint32_t passes = 0;
    gpu::FakeSystem system;

private:
    static void Step(void *data, uint32_t pass)
    {
        auto *self = static_cast<LauncherWindow *>(data);
        self->passes = pass;
        if (self->steps) {
            self->steps(pass);
        }
        // However a step went wrong, the dialog ends.
        if (pass > 200) {
            ADD_FAILURE() << "the modal loop did not end";
            MsgBoxResult = ACT_REQUESTER_CANCEL;
            if (CurrentLauncherDialog() != nullptr) {
                CurrentLauncherDialog()->ended = true;
            }
        }
    }
    static void CaptureRefresh(t_Handler *handler)
    {
        auto *self = reinterpret_cast<LauncherWindow *>(handler->data);
        Captured &c = self->capture;
        if (c.w > 0 && _LimnerBase.display != nullptr && _LimnerBase.display->lost == 0) {
            c.pixels = goldentest::ReadBack(_PillState.device, c.x, c.y, c.w, c.h);
        }
    }
};

}  // namespace launchertest
