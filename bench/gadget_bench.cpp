// The gadget handler on the GL device (run with SDL_VIDEODRIVER=offscreen, and
// ZVX_TEST_ROOT at a generated root for the fonts): a window of 200 gadgets of a
// benchmark type (a raised box with its label) laid out and drawn as a frame does it,
// next to the same boxes and labels queued directly, without a handler. Reports
// milliseconds per frame, the draw calls, and the ratio of the two times.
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
#include "gadget/drawhelpers.h"
#include "gadget/gadget.h"
#include "gadget/types.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/limner.h"

namespace {

// Times a window of labelled boxes drawn through the gadget handler against the same boxes queued
// directly. OpenPage creates the gadgets, and the layout gives each its screen rectangle, which
// the benchmark copies for PaintDirect. Both ways end in DrawCell, so the difference is the
// handler's own work. Draw calls are counted in one logged pass of each before the timed loop
// starts.
constexpr int16_t kWidth = 800, kHeight = 600;
constexpr int kGadgets = 200;
constexpr int16_t kCellW = 70, kCellH = 22, kColumns = 10;

uint32_t Quiet(t_Window *, uint32_t, uint32_t, void *)
{
    return 0;
}

// The text starts 4 in from the left and top and gets the width less 8, which leaves 4 free on the
// right.
void DrawCell(const T_RPOS &r, const char *label)
{
    DrawFillBox(r.x, r.y, uint16_t(r.w), uint16_t(r.h), _IntBase.prefs.colours.SYSTEM_AREA);
    SetConsoleXY(int16_t(r.x + 4), int16_t(r.y + 4));
    DisplayDDText(label, uint16_t(r.w - 8));
}

void DisplayCell(t_Window *, t_gadget *g)
{
    DrawCell(g->screen, g->node.name);
}

uintptr_t InitCell(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    g->x = init->x;
    g->y = init->y;
    g->width = init->base_width;
    g->height = init->base_height;
    g->type = init->type;
    g->display = DisplayCell;
    SetGadgetActionMask(g, init, 0x50);
    return 0;
}

// The benchmark function may be called several times with growing iteration counts, so the desktop
// is started once and the first result, good or bad, is returned after that.
bool StartSystem()
{
    static bool ok = false, once = false;
    if (!once) {
        once = true;
        ok = StartBenchDesktop(kWidth, kHeight);
        if (ok) {
            InitGadgetSystem();
            // Replaces the button type's own set-up for the rest of the process, so buttons
            // created later become benchmark cells. The table must exist first, hence the call to
            // InitGadgetSystem above.
            static_cast<T_GADGET_TYPE *>(GetTableEntry(&_IntBase.gadgettypes, GADGET_TYPE_BUTTON))->init = InitCell;
        }
    }
    return ok;
}

t_Window *OpenPage(std::vector<std::string> &names)
{
    T_WINDOWOBJINIT init{};
    init.x = 10;
    init.y = 10;
    // Ten columns of 70 and 20 rows of 22, with a margin of 10 on each side, make a page of 720 by
    // 460.
    init.w = kColumns * kCellW + 20;
    init.h = (kGadgets / kColumns) * kCellH + 20;
    init.message = Quiet;
    t_Window *w = static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>("Page"), &init));
    t_Handler *handler = NewGadgetHandler(w);
    // Sized once before the loop, so no string moves after its pointer has been passed to
    // CreateObject.
    names.resize(kGadgets);
    for (int i = 0; i < kGadgets; i++) {
        names[size_t(i)] = "Gadget " + std::to_string(i);
        T_GADGETOBJECTINIT g{};
        g.type = GADGET_TYPE_BUTTON;
        // Gadgets fill the page row by row: number 37 is in column 7 of row 3, at x 500 and y 76.
        g.x = int16_t(10 + (i % kColumns) * kCellW);
        g.y = int16_t(10 + (i / kColumns) * kCellH);
        g.base_width = kCellW - 4;
        g.base_height = kCellH - 4;
        g.flags = i % 3 == 0 ? uint32_t(GADGET_FLAGS_SOLID) : 0u;
        CreateObject(handler, names[size_t(i)].data(), &g);
    }
    return w;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

uint32_t CountDraws(gpu::Device *dev)
{
    uint32_t n = 0;
    for (const gpu::Call &c : dev->GetLog()) {
        n += c.kind == gpu::CallKind::Draw;
    }
    return n;
}

// Reading one pixel back makes the device complete the queued drawing, so the time taken after it
// covers the frame and not just its submission.
void Finish(gpu::Device *dev)
{
    uint32_t pixel = 0;
    dev->ReadBackBuffer(0, 0, 1, 1, &pixel, 4);
    benchmark::DoNotOptimize(pixel);
}

// The peer: the same cells queued straight from a table of rectangles, one flush.
void PaintDirect(const std::vector<T_RPOS> &cells, const std::vector<std::string> &names)
{
    BeginScene();
    SetClip(0, 0, kWidth, kHeight);
    _FontBase.active = _IntBase.prefs.GADGET_FONT;
    for (size_t i = 0; i < cells.size(); i++) {
        DrawCell(cells[i], names[i].c_str());
    }
    FlushDrawBuffers();
    EndScene();
}

void BM_LayOutAndDrawTwoHundredGadgets(benchmark::State &state)
{
    if (!StartSystem()) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    std::vector<std::string> names;
    t_Window *page = OpenPage(names);
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    t_Handler *manager = &m->handler;
    gpu::Device *dev = _PillState.device;
    std::vector<T_RPOS> cells;
    // InitCell sets no screen rectangles, so the layout must run before they are read below.
    ReconstructAllWindows(m);
    for (t_Node *n = page->gadgets->gadgets.head; n->succ != nullptr; n = n->succ) {
        // List order must match creation order, as PaintDirect pairs each rectangle with the name
        // at the same index.
        cells.push_back(reinterpret_cast<t_gadget *>(n)->screen);
    }
    dev->ClearLog();
    dev->SetLogging(true);
    m->flags |= WMF_REBUILD;
    manager->refresh(manager);
    const uint32_t ourdraws = CountDraws(dev);
    dev->ClearLog();
    PaintDirect(cells, names);
    const uint32_t peerdraws = CountDraws(dev);
    // Logging stays off during the timed loop, so neither side pays for recording its calls.
    dev->SetLogging(false);
    dev->ClearLog();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        m->flags |= WMF_REBUILD;   // the layout runs every frame here, as after a change
        manager->refresh(manager);
        Finish(dev);
        const double a = Seconds(t);
        t = std::chrono::steady_clock::now();
        PaintDirect(cells, names);
        Finish(dev);
        const double b = Seconds(t);
        ours += a;
        peer += b;
        // Only the handler's time counts as the benchmark's result; the direct time shows up in
        // the counters alone.
        state.SetIterationTime(a);
    }
    state.counters["ms per frame"] = state.iterations() > 0 ? ours * 1000.0 / double(state.iterations()) : 0;
    state.counters["draw calls"] = double(ourdraws);
    state.counters["peer draw calls"] = double(peerdraws);
    // The handler's time is the divisor: 1 ms direct against 4 ms through the handler gives 0.25,
    // and 1 would mean no added cost.
    state.counters["direct / handler"] = ours > 0 ? peer / ours : 0;
    // Each call opens its own page, so it is removed here, while the names are still alive.
    RemoveWindow(page);
}

}  // namespace

BENCHMARK(BM_LayOutAndDrawTwoHundredGadgets)->UseManualTime()->Unit(benchmark::kMillisecond);
