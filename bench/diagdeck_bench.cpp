// Diagdeck's cost with its three graph windows open (19 draw statistics, 20 CPU objects of every kind, 10 user
// graphs; run with SDL_VIDEODRIVER=offscreen, and ZVX_TEST_ROOT at a generated root): one display pass of the three
// "Graph" handlers and one control tick of their "GraphData" samplers, next to the peer, the same 49 graphs over the
// same sources in a plain list, drawn in the same cells of the same windows with DisplayGraph (or DisplayGraphBar for
// meters) and sampled with UpdateGraph directly. Reports the ratio of the two times (the goal: at most 1.5) for the
// windows' default mode (7: filled curves), plain curves (1) and averaged meters (4), where the labels weigh most.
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
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "session/session.h"
#include "tools/diagdeck/diagdeck.h"

namespace {

constexpr int32_t kCellHeight = 32;  // RefreshGraphList's bar cell, which also sets its grid's rows
constexpr uint32_t kCpuObjects = 20, kUserObjects = 10, kValues = 30;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Frame(const std::function<void()> &work)
{
    if (BeginScene() != 0) {
        SetClipFullScreen();
        work();
        FlushDrawBuffers();
        EndScene();
    }
}

struct Setup {
    bool ok = false;
    const char *error = nullptr;
    uint32_t published[kValues] = {};
    // The peer's user graphs watch copies of the published values: NewGraph refuses a second graph of a value already
    // watched, and the CPU graphs' user times watch the values themselves.
    uint32_t copies[kUserObjects] = {};
    std::vector<std::string> names;
    T_DIAG_GRAPH_WINDOW *windows[3] = {};
    t_List peer{};
};

// The CPU objects: every Diagdeck window's total and handlers, the display and control handlers, then timeable
// values up to 20; with the value each one's source holds, for the peer.
void AddCpuObjects(Setup &s)
{
    T_DIAG_GRAPH_WINDOW *cpu = s.windows[1];
    std::vector<int32_t *> sources;
    const auto add = [&](uint16_t kind, const char *name, const char *item, void *value) {
        if (sources.size() < kCpuObjects && AddDiagCpu(cpu, kind, name, item, 0, true) != nullptr) {
            sources.push_back(static_cast<int32_t *>(value));
        }
    };
    t_Window *all[4] = {DiagdeckWindow(), DiagWindowOfKind(DIAG_DISPLAY_STATS), DiagWindowOfKind(DIAG_CPU_USAGE),
                        DiagWindowOfKind(DIAG_USER_GRAPHS)};
    for (t_Window *window : all) {
        char path[512];
        MakeWindowHierarchyName(window, path, sizeof(path));
        add(DIAG_CPU_WINDOW_TOTAL, path, "Total", &window->drawtime.elapsed);
        for (t_Node *n = window->handlers.head; n->succ != nullptr; n = n->succ) {
            if (n->name != nullptr) {
                add(DIAG_CPU_WINDOW_HANDLER, path, n->name, &reinterpret_cast<t_Handler *>(n)->timing.elapsed);
            }
        }
    }
    for (t_Node *n = _IntBase.displaylist->head; n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr) {
            add(DIAG_CPU_DISPLAY_HANDLER, "Display", n->name, &reinterpret_cast<t_Handler *>(n)->timing.elapsed);
        }
    }
    for (t_Node *n = _IntBase.controllist.head; n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr) {
            add(DIAG_CPU_CONTROL_HANDLER, "Control", n->name, &reinterpret_cast<t_Handler *>(n)->timing.elapsed);
        }
    }
    for (uint32_t i = 0; sources.size() < kCpuObjects && i < kValues; i++) {
        add(DIAG_CPU_USER_TIME, "UserTime", s.names[i].c_str(), &s.published[i]);
    }
    T_RGBA colour{200, 150, 100, 255};
    for (int32_t *value : sources) {
        NewGraph(&s.peer, &colour, s.names[0].data(), nullptr, value, DIAG_CPU_HISTORY, DIAG_DIVIDER, 0,
                 GRAPH_FORMAT_TIME);
    }
}

Setup &Prepare()
{
    static Setup s;
    static bool done = false;
    if (done) {
        return s;
    }
    done = true;
    if (!StartBenchDesktop(800, 600)) {
        s.error = "no GL device (set SDL_VIDEODRIVER=offscreen)";
        return s;
    }
    SetFontMode(0);  // text queued for the flush, as the program starts it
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
        s.error = "Diagdeck did not open";
        return s;
    }
    for (uint32_t i = 0; i < kValues; i++) {
        s.names.push_back("Bench value " + std::to_string(i));
    }
    for (uint32_t i = 0; i < kValues; i++) {
        AddUserTimeObject(&s.published[i], s.names[i].c_str());
        AddUserDataObject(&s.published[i], s.names[i].c_str(), 0, 0);
    }
    const uint32_t items[3] = {DIAG_DISPLAY_ITEM, DIAG_CPU_ITEM, DIAG_USER_ITEM};
    for (int k = 0; k < 3; k++) {
        SendWindowMessage(DiagdeckWindow(), items[k], APP_MENU_MESSAGE, nullptr);
        s.windows[k] = DiagGraphWindow(DiagWindowOfKind(uint16_t(k + 1)));
    }
    InitList(&s.peer, "Peer graphs", nullptr, 0);
    T_RGBA colour{200, 150, 100, 255};
    for (uint32_t row = 0; row < DIAG_STATS; row++) {
        AddDiagStat(s.windows[0], row);
        NewGraph(&s.peer, &colour, s.names[0].data(), nullptr, DiagStatCounter(row), 64, DIAG_DIVIDER, 0,
                 GRAPH_FORMAT_DECIMAL);
    }
    AddCpuObjects(s);
    for (uint32_t i = 0; i < kUserObjects; i++) {
        AddDiagUser(s.windows[2], s.names[i].c_str(), 0, 0, 0, true);
        NewGraph(&s.peer, &colour, s.names[0].data(), nullptr, reinterpret_cast<int32_t *>(&s.copies[i]),
                 DIAG_USER_HISTORY, DIAG_DIVIDER, 0, GRAPH_FORMAT_DECIMAL);
    }
    uint32_t graphs = 0;
    for (T_DIAG_GRAPH_WINDOW *w : s.windows) {
        graphs += CountListEntries(&w->objects);
    }
    if (graphs != 49 || CountListEntries(&s.peer) != 49) {
        s.error = "not 49 graphs on each side";
        return s;
    }
    s.ok = true;
    return s;
}

void BM_ThreeGraphWindowsAgainstTheirGraphsDrawnDirectly(benchmark::State &state)
{
    Setup &s = Prepare();
    if (!s.ok) {
        state.SkipWithError(s.error);
        return;
    }
    const uint32_t mode = uint32_t(state.range(0));
    for (T_DIAG_GRAPH_WINDOW *w : s.windows) {
        *w->flags = mode;
    }
    double ours = 0, theirs = 0;
    int tick = 0;
    for (auto _ : state) {
        for (uint32_t &v : s.published) {
            v = uint32_t(1000 + (tick * 37 + (&v - s.published) * 91) % 3000);
        }
        std::copy(s.published, s.published + kUserObjects, s.copies);
        tick++;
        auto t = std::chrono::steady_clock::now();
        Frame([&] {
            for (T_DIAG_GRAPH_WINDOW *w : s.windows) {
                TimedRefresh(&w->handler);
            }
        });
        for (T_DIAG_GRAPH_WINDOW *w : s.windows) {
            TimedRefresh(w->sampler);
        }
        const double a = Seconds(t);
        t = std::chrono::steady_clock::now();
        // The same cells as the three windows' grids, clipped to the same user areas.
        Frame([&] {
            t_Node *n = s.peer.head;
            for (T_DIAG_GRAPH_WINDOW *w : s.windows) {
                const T_RPOS u = reinterpret_cast<t_Window *>(w->handler.data)->user;
                ClipWindow(u.x, u.y, int16_t(u.x + u.w), int16_t(u.y + u.h));
                const int32_t count = int32_t(CountListEntries(&w->objects));
                const int32_t rows = count * kCellHeight > u.h ? std::max(1, u.h / kCellHeight) : std::max(count, 1);
                const int32_t columns = std::max(1, (count + rows - 1) / rows);
                const int32_t cellh = (mode & GRAPH_MODE_CURVES) != 0 ? u.h / rows : kCellHeight;
                for (int32_t k = 0; k < count && n->succ != nullptr; k++, n = n->succ) {
                    T_RPOS cell{int16_t(u.x + (k / rows) * (u.w / columns) + 1), int16_t(u.y + (k % rows) * cellh + 1),
                                int16_t(u.w / columns), int16_t(cellh)};
                    if ((mode & GRAPH_MODE_CURVES) != 0) {
                        DisplayGraph(reinterpret_cast<T_GRAPH *>(n), &cell, mode);
                    } else {
                        DisplayGraphBar(reinterpret_cast<T_GRAPH *>(n), &cell, mode, w->average);
                    }
                }
            }
        });
        for (t_Node *n = s.peer.head; n->succ != nullptr; n = n->succ) {
            UpdateGraph(n, n);
        }
        const double b = Seconds(t);
        ours += a;
        theirs += b;
        state.SetIterationTime(a);
    }
    state.counters["graphs"] = 49;
    state.counters["direct ms"] = theirs * 1000 / double(state.iterations());
    state.counters["diagdeck / direct"] = theirs > 0 ? ours / theirs : 0;
}

BENCHMARK(BM_ThreeGraphWindowsAgainstTheirGraphsDrawnDirectly)
    ->Arg(7)
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000);

}  // namespace
