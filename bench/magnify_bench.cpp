// Magnify's display pass at x2 in a 640 by 400 window, always refreshing, next to its peer:
// ReadRaster and ResizeRaster (nearest) of the same zone into rasters of the same sizes,
// called directly, in the same process. Run with SDL_VIDEODRIVER=offscreen and ZVX_TEST_ROOT
// at a generated root. Reports the ratio of the two times (the goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <chrono>

#include "application/application.h"
#include "bench/desktop_fixture.h"
#include "gadget/types.h"
#include "intuition/intuition.h"
#include "limner/drawbuffer.h"
#include "limner/raster.h"
#include "session/session.h"
#include "tools/magnify/magnify.h"

namespace {

constexpr int kPasses = 50;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_MagnifyPassAgainstReadAndResize(benchmark::State &state)
{
    if (!StartBenchDesktop(1024, 768)) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    InitGadgetSystem();
    _InitApplicationSystem();
    InitApplications();
    RegisterMagnify();
    for (t_Node *n = _ApplicationBase.applications.head; n->succ != nullptr; n = n->succ) {
        RegisterSessionApplication(reinterpret_cast<T_APPLICATION_DEF *>(n));
    }
    T_CREATE_APPLICATION record{};
    record.flags = 1;
    record.x = 300, record.y = 200, record.width = 640, record.height = 400;
    t_Window *window = LoadApplication("Magnify", &record);
    T_MAGNIFY_HANDLER *h = MagnifyHandler();
    if (window == nullptr || h == nullptr) {
        state.SkipWithError("Magnify did not open");
        return;
    }
    // The defaults: x2, always refresh. One pass makes the rasters.
    BeginScene();
    MagnifyRefresh(&h->handler);
    FlushDrawBuffers();
    EndScene();
    T_RASTER capture, enlarged;
    InitRaster(&capture);
    InitRaster(&enlarged);
    AllocRaster(&capture, h->capture.mode, h->capture.width, h->capture.height);
    AllocRaster(&enlarged, h->enlarged.mode, h->enlarged.width, h->enlarged.height);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        BeginScene();
        auto t = std::chrono::steady_clock::now();
        for (int i = 0; i < kPasses; i++) {
            MagnifyRefresh(&h->handler);
        }
        FlushDrawBuffers();
        const double a = Seconds(t);
        t = std::chrono::steady_clock::now();
        for (int i = 0; i < kPasses; i++) {
            ReadRaster(&capture, int16_t(h->x), int16_t(h->y), 1);
            ResizeRaster(&capture, &enlarged, int16_t(enlarged.width), int16_t(enlarged.height), 1);
        }
        const double b = Seconds(t);
        EndScene();
        ours += a;
        peer += b;
        state.SetIterationTime(a);
    }
    state.counters["passes per second"] = ours > 0 ? double(state.iterations()) * kPasses / ours : 0;
    state.counters["peer per second"] = peer > 0 ? double(state.iterations()) * kPasses / peer : 0;
    state.counters["magnify / read and resize"] = peer > 0 ? ours / peer : 0;
    FreeRaster(&capture);
    FreeRaster(&enlarged);
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
}

BENCHMARK(BM_MagnifyPassAgainstReadAndResize)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
