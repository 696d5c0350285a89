// Window regions and drawing on the GL device (run with SDL_VIDEODRIVER=offscreen, and
// ZVX_TEST_ROOT at a generated root for the fonts): the rebuild of 50 overlapping windows'
// regions next to an owner map of the screen (one byte a pixel, painted back to front, the
// way one finds what is visible without regions), and a frame of 20 windows drawn through
// their regions next to the same windows painted whole, back to front. Each reports the
// ratio of the two times, and the frame its draw calls.
#include <benchmark/benchmark.h>

#include "bench/desktop_fixture.h"
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "exec/execbase.h"
#include "exec/handlers.h"
#include "exec/startup.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/limner.h"

namespace {

constexpr int16_t kWidth = 640, kHeight = 480;

uint32_t Quiet(t_Window *, uint32_t, uint32_t, void *)
{
    return 0;
}

bool StartSystem()
{
    return StartBenchDesktop(kWidth, kHeight);
}

void CloseAllWindows()
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    while (!IsListEmpty(&m->windows)) {
        RemoveWindow(reinterpret_cast<t_Window *>(m->windows.head));
    }
}

// n windows cascading down and right, each overlapping the ones behind it.
std::vector<t_Window *> OpenCascade(int n, int16_t w, int16_t h)
{
    static std::vector<std::string> names;
    names.resize(size_t(n));
    std::vector<t_Window *> windows;
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    for (int i = 0; i < n; i++) {
        names[size_t(i)] = "Window " + std::to_string(i);
        T_WINDOWOBJINIT init{};
        init.x = int16_t((i * 23) % (kWidth - w));
        init.y = int16_t((i * 17) % (kHeight - h));
        init.w = w;
        init.h = h;
        init.message = Quiet;
        auto *win = static_cast<t_Window *>(CreateObject(&m->handler, names[size_t(i)].data(), &init));
        win->UserAreaColour = 0xFF000000u | uint32_t(i * 0x0B1D37);
        windows.push_back(win);
    }
    return windows;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// What one would build without regions: the owner of every pixel, painted back to front.
void PaintOwnerMap(const std::vector<t_Window *> &windows, std::vector<uint8_t> &owner)
{
    std::fill(owner.begin(), owner.end(), uint8_t(255));
    for (size_t i = 0; i < windows.size(); i++) {
        const T_RPOS &r = windows[i]->pos;
        for (int y = std::max<int>(r.y, 0); y < std::min<int>(r.y + r.h, kHeight); y++) {
            std::memset(&owner[size_t(y) * kWidth + std::max<int>(r.x, 0)], int(i),
                        size_t(std::min<int>(r.x + r.w, kWidth) - std::max<int>(r.x, 0)));
        }
    }
    benchmark::DoNotOptimize(owner.data());
}

void BM_ReconstructFiftyWindows(benchmark::State &state)
{
    if (!StartSystem()) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    const auto windows = OpenCascade(50, 200, 150);
    std::vector<uint8_t> owner(size_t(kWidth) * kHeight);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        ReconstructAllWindows(CurrentWindowManager());
        const double a = Seconds(t);
        t = std::chrono::steady_clock::now();
        PaintOwnerMap(windows, owner);
        const double b = Seconds(t);
        ours += a;
        peer += b;
        state.SetIterationTime(a);
    }
    uint32_t pieces = 0;
    for (t_Window *w : windows) {
        pieces += w->visible.used;
    }
    state.counters["visible pieces"] = double(pieces);
    state.counters["owner map / regions"] = ours > 0 ? peer / ours : 0;
    CloseAllWindows();
}

uint32_t CountDraws(gpu::Device *dev)
{
    uint32_t n = 0;
    for (const gpu::Call &c : dev->GetLog()) {
        n += c.kind == gpu::CallKind::Draw;
    }
    return n;
}

void Finish(gpu::Device *dev)
{
    uint32_t pixel = 0;
    dev->ReadBackBuffer(0, 0, 1, 1, &pixel, 4);
    benchmark::DoNotOptimize(pixel);
}

// The peer: every window's whole rectangle, back to front, one flush.
void PaintWhole(const std::vector<t_Window *> &windows)
{
    BeginScene();
    SetClip(0, 0, kWidth, kHeight);
    for (t_Window *w : windows) {
        DrawRectangle(w->pos.x, w->pos.y, w->pos.w, w->pos.h, w->UserAreaColour);
    }
    FlushDrawBuffers();
    EndScene();
}

void BM_FrameOfTwentyWindows(benchmark::State &state)
{
    if (!StartSystem()) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    const auto windows = OpenCascade(20, 240, 180);
    t_Handler *manager = &CurrentWindowManager()->handler;
    gpu::Device *dev = _PillState.device;
    manager->refresh(manager);   // the rebuild runs once, as after a change
    dev->ClearLog();
    dev->SetLogging(true);
    manager->refresh(manager);
    const uint32_t ourdraws = CountDraws(dev);
    dev->ClearLog();
    PaintWhole(windows);
    const uint32_t peerdraws = CountDraws(dev);
    dev->SetLogging(false);
    dev->ClearLog();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        manager->refresh(manager);
        Finish(dev);
        const double a = Seconds(t);
        t = std::chrono::steady_clock::now();
        PaintWhole(windows);
        Finish(dev);
        const double b = Seconds(t);
        ours += a;
        peer += b;
        state.SetIterationTime(a);
    }
    state.counters["draw calls"] = double(ourdraws);
    state.counters["peer draw calls"] = double(peerdraws);
    state.counters["painted whole / regions"] = ours > 0 ? peer / ours : 0;
    CloseAllWindows();
}

}  // namespace

BENCHMARK(BM_ReconstructFiftyWindows)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameOfTwentyWindows)->UseManualTime()->Unit(benchmark::kMillisecond);
