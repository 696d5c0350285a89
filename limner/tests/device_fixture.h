// Opens the device layer over a fake adapter list (recording or GL back-end) and closes it
// again, so each test starts from a fresh display.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <vector>
#include "limner/clip.h"
#include "limner/limner.h"
#include "limner/devres.h"
#include "limner/drawbuffer.h"

namespace devicetest {

inline gpu::DisplayMode M(uint32_t w, uint32_t h, uint32_t format, uint32_t refresh = 60)
{
    return gpu::DisplayMode{w, h, refresh, format};
}

// One adapter with the three usual sizes in the two display formats.
inline gpu::FakeAdapter StandardAdapter()
{
    gpu::FakeAdapter a;
    a.description = "Test adapter";
    a.desktop = M(1024, 768, gpu::FMT_X8R8G8B8);
    for (uint32_t f : {gpu::FMT_X8R8G8B8, gpu::FMT_R5G6B5}) {
        a.modes.push_back(M(640, 480, f));
        a.modes.push_back(M(800, 600, f));
        a.modes.push_back(M(1024, 768, f));
    }
    return a;
}

// One mode only, the smallest that enumeration keeps.
inline gpu::FakeAdapter SmallAdapter(uint32_t w, uint32_t h)
{
    gpu::FakeAdapter a = StandardAdapter();
    a.desktop = M(w, h, gpu::FMT_X8R8G8B8);
    a.modes = {M(w, h, gpu::FMT_X8R8G8B8)};
    return a;
}

// True when no window can be made, so the tests on llvmpipe skip with kNoVideo.
inline bool NoVideo()
{
    gpu::Window *probe = gpu::CreateMainWindow("", 16, 16, true);
    if (probe == nullptr) {
        return true;
    }
    gpu::DestroyMainWindow(probe);
    return false;
}

inline constexpr const char *kNoVideo = "no video driver (set SDL_VIDEODRIVER=offscreen)";

// One call the recording back-end logged.
struct Sent {
    gpu::CallKind kind;
    uint32_t index, state, value;
};

// Enumerates the fake system; Open() then opens the screen as the window system does.
class DeviceTest : public testing::Test {
protected:
    void Use(const gpu::FakeSystem &system)
    {
        gpu::UseFakeAdapters(&system);
        ASSERT_TRUE(InitDisplayInterface(nullptr));
        uint32_t count = 0;
        GetDisplayValue(15, &count);
        _LimnerBase.adaptorcount = uint16_t(count);
    }
    void UseOne(const gpu::FakeAdapter &adapter, gpu::Backend backend = gpu::Backend::Recording)
    {
        gpu::FakeSystem s;
        s.adapters = {adapter};
        s.backend = backend;
        Use(s);
    }
    void Open(uint16_t mode = 0, uint8_t windowed = 1)
    {
        OpenScreen(mode, windowed, 0, 0, 0);
        ASSERT_NE(_PillState.device, nullptr);
    }
    gpu::Device *Dev() { return _PillState.device; }
    // The small screen the 2D drawing tests share, clipped to all of it, nothing queued.
    void OpenForDrawing()
    {
        UseOne(SmallAdapter(640, 480));
        Open();
        SetClip(0, 0, 640, 480);
        FlushDrawBuffers();
    }
    // Compares the device's log with `want`, call by call and in order.
    void ExpectSent(const std::vector<Sent> &want, const char *why)
    {
        const std::vector<gpu::Call> &log = Dev()->GetLog();
        ASSERT_EQ(log.size(), want.size()) << why;
        for (size_t i = 0; i < want.size(); i++) {
            EXPECT_EQ(log[i].kind, want[i].kind) << why << " #" << i;
            EXPECT_EQ(log[i].index, want[i].index) << why << " #" << i;
            EXPECT_EQ(log[i].state, want[i].state) << why << " #" << i;
            EXPECT_EQ(log[i].value, want[i].value) << why << " #" << i;
        }
    }
    void TearDown() override
    {
        for (uint16_t a = 0; a < MAX_ADAPTORS; a++) {
            CloseAdaptor(a);
        }
        ReleaseDirect3D();
        gpu::UseFakeAdapters(nullptr);
        _LimnerBase.devicehook = nullptr;
    }
};

}  // namespace devicetest
