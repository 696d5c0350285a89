// Diagdeck's cost with its three graph windows open (19 draw statistics, 20 CPU objects, 10 user graphs; run with
// SDL_VIDEODRIVER=offscreen, and ZVX_TEST_ROOT at a generated root): one display pass of the three "Graph" handlers and
// one control tick of their "GraphData" samplers, next to the peer, the same 49 graphs in a plain list drawn with
// DisplayGraph and sampled with UpdateGraph directly. Reports the ratio of the two times (the goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "application/application.h"
#include "bench/desktop_fixture.h"
#include "exec/handlers.h"
#include "exec/memory.h"
#include "exec/time.h"
#include "gadget/types.h"
#include "intuition/graph.h"
#include "limner/drawbuffer.h"
#include "session/session.h"
#include "tools/diagdeck/diagdeck.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

uint32_t published[30];
std::vector<std::string> names;

void Frame(const std::function<void()> &work)
{
    if (BeginScene() != 0) {
        SetClipFullScreen();
        work();
        FlushDrawBuffers();
        EndScene();
    }
}

void BM_ThreeGraphWindowsAgainstTheirGraphsDrawnDirectly(benchmark::State &state)
{
    if (!StartBenchDesktop(800, 600)) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    InitGadgetSystem();
    _InitApplicationSystem();
    InitApplications();
    RegisterDiagdeck();
    for (t_Node *n = _ApplicationBase.applications.head; n->succ != nullptr; n = n->succ) {
        RegisterSessionApplication(reinterpret_cast<T_APPLICATION_DEF *>(n));
    }
    T_CREATE_APPLICATION record{};
    record.flags = 1;
    record.x = 500, record.y = 20, record.width = 200, record.height = 60;
    if (LoadApplication("Diagdeck", &record) == nullptr) {
        state.SkipWithError("Diagdeck did not open");
        return;
    }
    for (int i = 0; i < 30; i++) {
        names.push_back("Bench value " + std::to_string(i));
    }
    for (int i = 0; i < 30; i++) {
        AddUserTimeObject(&published[i], names[size_t(i)].c_str());
        AddUserDataObject(&published[i], names[size_t(i)].c_str(), 0, 0);
    }
    T_DIAG_GRAPH_WINDOW *windows[3] = {};
    const uint32_t items[3] = {DIAG_DISPLAY_ITEM, DIAG_CPU_ITEM, DIAG_USER_ITEM};
    for (int k = 0; k < 3; k++) {
        SendWindowMessage(DiagdeckWindow(), items[k], APP_MENU_MESSAGE, nullptr);
        windows[k] = DiagGraphWindow(DiagWindowOfKind(uint16_t(k + 1)));
    }
    for (uint32_t row = 0; row < DIAG_STATS; row++) {
        AddDiagStat(windows[0], row);
    }
    for (int i = 0; i < 20; i++) {
        AddDiagCpu(windows[1], DIAG_CPU_USER_TIME, "UserTime", names[size_t(i)].c_str(), 0, true);
    }
    for (int i = 0; i < 10; i++) {
        AddDiagUser(windows[2], names[size_t(i)].c_str(), 0, 0, 0, true);
    }
    // The peer: 49 graphs of the same histories over plain values.
    t_List peer;
    InitList(&peer, "Peer graphs", nullptr, 0);
    T_RGBA colour{200, 150, 100, 255};
    for (int i = 0; i < 49; i++) {
        const uint32_t history = i < 19 ? 64 : i < 39 ? DIAG_CPU_HISTORY : DIAG_USER_HISTORY;
        NewGraph(&peer, &colour, names[size_t(i % 30)].data(), nullptr, reinterpret_cast<int32_t *>(&published[i % 30]),
                 history, DIAG_DIVIDER, 0, i >= 19 && i < 39 ? GRAPH_FORMAT_TIME : GRAPH_FORMAT_DECIMAL);
    }
    double ours = 0, theirs = 0;
    int tick = 0;
    for (auto _ : state) {
        for (uint32_t &v : published) {
            v = uint32_t(1000 + (tick * 37 + (&v - published) * 91) % 3000);
        }
        tick++;
        auto t = std::chrono::steady_clock::now();
        Frame([&] {
            for (T_DIAG_GRAPH_WINDOW *w : windows) {
                TimedRefresh(&w->handler);
            }
        });
        for (T_DIAG_GRAPH_WINDOW *w : windows) {
            TimedRefresh(w->sampler);
        }
        const double a = Seconds(t);
        t = std::chrono::steady_clock::now();
        // The same cells as the three windows' grids, in the windows' own mode (7:
        // filled curves).
        Frame([&] {
            t_Node *n = peer.head;
            for (T_DIAG_GRAPH_WINDOW *w : windows) {
                const T_RPOS u = reinterpret_cast<t_Window *>(w->handler.data)->user;
                const int32_t count = int32_t(CountListEntries(&w->objects));
                const int32_t rows = count * 24 > u.h ? std::max(1, u.h / 24) : std::max(count, 1);
                const int32_t columns = std::max(1, (count + rows - 1) / rows);
                for (int32_t k = 0; k < count && n->succ != nullptr; k++, n = n->succ) {
                    T_RPOS cell{int16_t(u.x + (k / rows) * (u.w / columns) + 1),
                                int16_t(u.y + (k % rows) * (u.h / rows) + 1), int16_t(u.w / columns),
                                int16_t(u.h / rows)};
                    DisplayGraph(reinterpret_cast<T_GRAPH *>(n), &cell, *w->flags);
                }
            }
        });
        for (t_Node *n = peer.head; n->succ != nullptr; n = n->succ) {
            UpdateGraph(n, n);
        }
        const double b = Seconds(t);
        ours += a;
        theirs += b;
        state.SetIterationTime(a);
    }
    state.counters["graphs"] = 49;
    state.counters["diagdeck / direct"] = theirs > 0 ? ours / theirs : 0;
    while (t_Node *n = SubHead(&peer)) {
        RemoveGraph(n);
        FreeMem(n, 0);
    }
    SendWindowMessage(DiagdeckWindow(), 0, ACT_TERMINATE, nullptr);
}

BENCHMARK(BM_ThreeGraphWindowsAgainstTheirGraphsDrawnDirectly)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace
