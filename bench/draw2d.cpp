// 10,000 mixed 2D primitives a frame on the GL device (run with SDL_VIDEODRIVER=offscreen):
// queued and drawn by one batched flush, next to the same primitives drawn with one device
// call each. Reports milliseconds and draw calls per frame.
#include <benchmark/benchmark.h>

#include "bench/fixture.h"
#include <cstdint>
#include <vector>
#include "limner/clip.h"
#include "limner/drawbuffer.h"
#include "limner/limner.h"
#include "limner/devres.h"

namespace {

// Compares two ways of drawing the same list of small shapes: queued and sent by one flush, or
// sent with a device call each. Both benchmarks hand their drawing to Run as a callback, which
// opens the shared device, counts draw calls in one logged frame and then times frames with
// logging off. Each timed frame ends with a pixel read back, so the device's work is included in
// the time.
constexpr int kPrimitives = 10000;
constexpr int16_t kWidth = 640, kHeight = 480;

struct Shape {
    int16_t x, y;
    uint32_t kind;        // 0 opaque rectangle, 1 translucent rectangle, 2 line, 3 triangle
    uint32_t colour;
};

// The seed is fixed, so both benchmarks draw identical shapes.
std::vector<Shape> MakeShapes()
{
    std::vector<Shape> shapes;
    uint32_t seed = 12345;
    for (int i = 0; i < kPrimitives; i++) {
        seed = seed * 1664525u + 1013904223u;
        // x stays within 0 to 623 and y within 0 to 463; the largest offsets, 12 across and 10
        // down, therefore still end inside the 640 by 480 target.
        const auto x = int16_t((seed >> 8) % (kWidth - 16)), y = int16_t((seed >> 20) % (kHeight - 16));
        // Kinds alternate from shape to shape, 2,500 of each, so neighbours in the list never
        // share a kind.
        const uint32_t kind = uint32_t(i % 4);
        shapes.push_back({x, y, kind, (kind == 1 ? 0x80000000u : 0xFF000000u) | (seed & 0xFFFFFF)});
    }
    return shapes;
}

// Only success is remembered: the second benchmark reuses the open device, while a failed attempt
// is tried again.
bool OpenDevice()
{
    static bool open = false;
    if (open) {
        return true;
    }
    UseBenchAdapter(uint32_t(kWidth), uint32_t(kHeight));
    if (!InitDisplayInterface(nullptr)) {
        return false;
    }
    uint32_t count = 0;
    GetDisplayValue(15, &count);
    _LimnerBase.adaptorcount = uint16_t(count);
    OpenScreen(0, 1, 0, 0, 0);
    open = _PillState.device != nullptr;
    return open;
}

// Sizes and offsets here must match those in DrawDirect, or the two benchmarks no longer draw the
// same picture.
void Queue(const Shape &s)
{
    switch (s.kind) {
    case 0: case 1: DrawRectangle(s.x, s.y, 8, 8, s.colour); break;
    case 2: DrawLine(s.x, s.y, int16_t(s.x + 12), int16_t(s.y + 5), s.colour); break;
    default: DrawTriangle(s.x, s.y, int16_t(s.x + 10), s.y, s.x, int16_t(s.y + 10), s.colour); break;
    }
}

// The same shape straight to the device: one call each.
void DrawDirect(gpu::Device *dev, const Shape &s)
{
    T_SCREEN_VERTEX v[6] = {};
    auto put = [&](int i, float x, float y) { v[i] = T_SCREEN_VERTEX{x, y, 0.0f, 1.0f, s.colour, 0.0f, 0.0f}; };
    const float x = s.x, y = s.y;
    switch (s.kind) {
    case 0: case 1:
        // A rectangle takes two triangles, so the corners at (x, y) and (x + 8, y + 8) appear
        // twice and fill the six vertices.
        put(0, x, y), put(1, x + 8, y), put(2, x + 8, y + 8), put(3, x, y), put(4, x + 8, y + 8), put(5, x, y + 8);
        // The mode is set for each shape because an opaque one may follow a translucent one.
        SetDrawingMode(s.kind == 1 ? 0xA800 : 0);
        dev->DrawPrimitiveUP(gpu::PT_TRIANGLELIST, 2, v, sizeof(T_SCREEN_VERTEX));
        break;
    case 2:
        put(0, x, y), put(1, x + 12, y + 5);
        SetDrawingMode(0);
        dev->DrawPrimitiveUP(gpu::PT_LINELIST, 1, v, sizeof(T_SCREEN_VERTEX));
        break;
    default:
        put(0, x, y), put(1, x + 10, y), put(2, x, y + 10);
        SetDrawingMode(0);
        dev->DrawPrimitiveUP(gpu::PT_TRIANGLELIST, 1, v, sizeof(T_SCREEN_VERTEX));
        break;
    }
}

// Waits for the device to finish the frame, so both variants pay for their drawing.
void Finish(gpu::Device *dev)
{
    uint32_t pixel = 0;
    dev->ReadBackBuffer(0, 0, 1, 1, &pixel, 4);
    benchmark::DoNotOptimize(pixel);
}

uint32_t CountDraws(gpu::Device *dev)
{
    uint32_t n = 0;
    for (const gpu::Call &c : dev->GetLog()) {
        n += c.kind == gpu::CallKind::Draw;
    }
    return n;
}

template <typename Frame>
void Run(benchmark::State &state, Frame frame)
{
    if (!OpenDevice()) {
        state.SkipWithError("no GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    gpu::Device *dev = _PillState.device;
    const std::vector<Shape> shapes = MakeShapes();
    SetClip(0, 0, kWidth, kHeight);
    // One frame with the log on counts the calls; the timed frames run without it.
    dev->ClearLog();
    dev->SetLogging(true);
    BeginScene();
    frame(dev, shapes);
    EndScene();
    dev->SetLogging(false);
    // The count has to be taken before ClearLog empties the log.
    const uint32_t draws = CountDraws(dev);
    dev->ClearLog();
    for (auto _ : state) {
        BeginScene();
        frame(dev, shapes);
        EndScene();
        // Stays inside the timed loop; without it an iteration could end while the device is still
        // drawing.
        Finish(dev);
    }
    state.counters["draw calls"] = double(draws);
    state.counters["primitives"] = double(shapes.size());
}

void BM_QueuedAndFlushed(benchmark::State &state)
{
    Run(state, [](gpu::Device *, const std::vector<Shape> &shapes) {
        for (const Shape &s : shapes) {
            Queue(s);
        }
        // Flushing inside the callback puts the queued shapes before EndScene, in the frame being
        // counted or timed.
        FlushDrawBuffers();
    });
}

void BM_OneCallEach(benchmark::State &state)
{
    Run(state, [](gpu::Device *dev, const std::vector<Shape> &shapes) {
        // Direct calls need the vertex layout of T_SCREEN_VERTEX set up by hand, once a frame
        // before the first shape.
        dev->SetVertexShader(nullptr);
        dev->SetFVF(FVF_2D_BUFFER);
        for (const Shape &s : shapes) {
            DrawDirect(dev, s);
        }
        // Puts back the drawing mode and vertex format that the direct calls replaced, so the next
        // frame starts from the defaults.
        SetDefaultDrawingMode();
        SetFixedVertexFormat();
    });
}

}  // namespace

BENCHMARK(BM_QueuedAndFlushed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneCallEach)->Unit(benchmark::kMillisecond);
