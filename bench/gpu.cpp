// A frame of 20,000 textured, fogged triangles, drawn through the GPU layer's device and
// through plain GL calls of the same content on the same context, as one draw and as
// 20,000 one-triangle draws. The ratio of the two is the layer's cost.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <vector>
#include "platform/gpu/gpu.h"
#include "platform/tests/gpu_fixture.h"

namespace {

// Compares the time of one frame drawn through gpu::Device with the same frame drawn by its
// DrawReferenceFrame. A single Scene, built on first use, holds the device, texture, vertices and
// projection that both ways share, so only the path to GL differs. The benchmarks fetch it before
// their timed loops and skip when no device opened. Both ways take the number of triangles per
// draw call and end with a pixel for the caller to consume.
constexpr uint32_t kTriangles = 20000;
constexpr uint32_t kWidth = 640, kHeight = 480;

// The field order must match the FVF given in SetStates: position, diffuse colour, one texture
// coordinate pair. sizeof(Vertex) is also the stride of the draw calls.
struct Vertex { float x, y, z; uint32_t colour; float u, v; };

struct Scene {
    gpu::FakeSystem system;  // offered to the layer while the device lives
    gpu::Device *device = nullptr;
    gpu::Texture *texture = nullptr;
    std::vector<Vertex> vertices;
    gpu::Matrix proj{};

    Scene()
    {
        // Without a device the constructor stops here, leaving texture null and vertices empty, so
        // users of the scene must test device first.
        device = OpenHeadlessDevice(system, kWidth, kHeight);
        if (device == nullptr) {
            return;
        }
        device->CreateTexture(256, 256, 1, 0, gpu::FMT_A8R8G8B8, &texture);
        std::vector<uint32_t> texels(256 * 256);
        for (uint32_t i = 0; i < texels.size(); i++) {
            // The low byte of i is the column and the next byte the row, so this makes a
            // checkerboard of 16-texel squares: column 16, row 0 gives 16 and white, column 16,
            // row 16 gives 0 and grey.
            texels[i] = ((i ^ (i >> 8)) & 16) ? 0xFFFFFFFF : 0xFF808080;
        }
        device->UploadTextureLevel(texture, 0, texels.data(), 256 * 4);
        // Triangles scattered over the screen at depths 2 to 50, some overlapping.
        uint32_t seed = 12345;
        auto next = [&] {
            // The multiplication wraps modulo 2^32, which keeps the sequence the same on each run.
            // The upper 24 bits fit a float exactly, so the result is at least 0 and stays below
            // 1.
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1 << 24);
        };
        vertices.resize(kTriangles * 3);
        for (uint32_t t = 0; t < kTriangles; t++) {
            // Depths from 2 to 50 stay inside both the projection's range of 1 to 60 and the fog's
            // range of 1 to 50.
            const float cx = next() * 2 - 1, cy = next() * 2 - 1, z = 2 + next() * 48;
            for (uint32_t k = 0; k < 3; k++) {
                // Corners are a third of a turn apart, each shifted by up to one radian.
                // Neighbours therefore stay at least about 1.09 radians apart, so no triangle
                // collapses and all wind the same way.
                const float a = float(k) * 2.0944f + next();
                // Multiplying by z cancels the later division by depth: a corner meant for x = 0.5
                // at z = 10 is stored as 5. The braces evaluate left to right, so the colour takes
                // the seed as the angle's draw left it, before the texture coordinates advance it.
                vertices[t * 3 + k] = Vertex{(cx + 0.06f * std::cos(a)) * z, (cy + 0.06f * std::sin(a)) * z, z,
                                             0xFF000000 | (seed & 0xFFFFFF), next(), next()};
            }
        }
        // x and y divided by depth; depth 0 at z = 1, 1 at z = 60 (row-vector layout).
        const float n = 1.0f, f = 60.0f;
        proj.m[0] = 1.0f;
        proj.m[5] = 1.0f;
        proj.m[10] = f / (f - n);
        proj.m[11] = 1.0f;
        // Depth comes out as 60/59 * (1 - 1/z), so z = 2 already gives about 0.51 and the far
        // triangles share the rest.
        proj.m[14] = -n * f / (f - n);
    }

    void SetStates()
    {
        // The plain states come first, so that the fog, texture and filter settings below are laid
        // over them.
        SetPlainStates(device, proj);
        device->SetRenderState(gpu::RS_FOGENABLE, 1);
        device->SetRenderState(gpu::RS_FOGTABLEMODE, gpu::FOG_LINEAR);
        // Render states are 32-bit integers, so the fog distances travel as the bit pattern of the
        // float: 1.0f is passed as 0x3F800000, not as 1.
        device->SetRenderState(gpu::RS_FOGSTART, std::bit_cast<uint32_t>(1.0f));
        device->SetRenderState(gpu::RS_FOGEND, std::bit_cast<uint32_t>(50.0f));
        device->SetRenderState(gpu::RS_FOGCOLOR, 0xFF808080);
        // Texture times vertex colour: a white texel keeps the colour and a grey one about halves
        // it.
        device->SetTextureStageState(0, gpu::TSS_COLOROP, gpu::TOP_MODULATE);
        device->SetTextureStageState(0, gpu::TSS_COLORARG1, gpu::TA_TEXTURE);
        device->SetTextureStageState(0, gpu::TSS_COLORARG2, gpu::TA_DIFFUSE);
        device->SetSamplerState(0, gpu::SAMP_MINFILTER, gpu::TEXF_LINEAR);
        device->SetSamplerState(0, gpu::SAMP_MAGFILTER, gpu::TEXF_LINEAR);
        device->SetTexture(0, texture);
        device->SetFVF(gpu::FVF_XYZ | gpu::FVF_DIFFUSE | gpu::FVF_TEX1);
    }

    // The frame through the device, perdraw triangles a draw call.
    uint32_t DeviceFrame(uint32_t perdraw)
    {
        device->Clear(0, nullptr, gpu::CLEAR_TARGET | gpu::CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        // The states are set again in each frame, so their cost counts towards the device's time.
        SetStates();
        // perdraw must not be 0, or t would never advance. The count is cut to the triangles left,
        // so a perdraw that does not divide 20,000 ends with a shorter draw.
        for (uint32_t t = 0; t < kTriangles; t += perdraw) {
            device->DrawPrimitiveUP(gpu::PT_TRIANGLELIST, std::min(perdraw, kTriangles - t), &vertices[t * 3],
                                    sizeof(Vertex));
        }
        device->EndScene();
        uint32_t pixel = 0;
        // Reading a pixel back waits for the drawing to finish; otherwise the clock could stop
        // with work still queued.
        device->ReadBackBuffer(0, 0, 1, 1, &pixel, 4);
        return pixel;
    }

    uint32_t RawFrame(uint32_t perdraw)
    {
        uint32_t pixel = 0;
        device->DrawReferenceFrame(texture, proj, vertices.data(), kTriangles, perdraw, &pixel);
        return pixel;
    }
};

Scene &TheScene()
{
    // Built on the first call and kept for the whole process, so the benchmarks share one device
    // and one set of vertices.
    static Scene scene;
    return scene;
}

void BM_FrameThroughDevice(benchmark::State &state)
{
    Scene &s = TheScene();
    if (s.device == nullptr) {
        state.SkipWithError("no GL device");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.DeviceFrame(kTriangles));
    }
}
BENCHMARK(BM_FrameThroughDevice)->Unit(benchmark::kMillisecond);

void BM_FrameRawGl(benchmark::State &state)
{
    Scene &s = TheScene();
    if (s.device == nullptr) {
        state.SkipWithError("no GL device");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.RawFrame(kTriangles));
    }
}
BENCHMARK(BM_FrameRawGl)->Unit(benchmark::kMillisecond);

// Device and raw frames in turns, so that the ratio sees the same machine load.
void Ratio(benchmark::State &state, uint32_t perdraw)
{
    Scene &s = TheScene();
    if (s.device == nullptr) {
        state.SkipWithError("no GL device");
        return;
    }
    using Clock = std::chrono::steady_clock;
    // Totals in milliseconds. The benchmark's own reported time covers both frames together, so
    // the split is found only in the counters.
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(s.DeviceFrame(perdraw));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(s.RawFrame(perdraw));
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    state.counters["device_ms"] = ours / double(state.iterations());
    state.counters["raw_ms"] = theirs / double(state.iterations());
    // Above 1 the device is slower: 12 ms against 10 ms gives 1.2.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void BM_FrameRatio(benchmark::State &state) { Ratio(state, kTriangles); }
BENCHMARK(BM_FrameRatio)->Unit(benchmark::kMillisecond)->Iterations(20);

// 20,000 one-triangle draws: the cost of the layer's draw call itself.
void BM_SmallDrawsRatio(benchmark::State &state) { Ratio(state, 1); }
BENCHMARK(BM_SmallDrawsRatio)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
