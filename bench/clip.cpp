// The polygon clipper on random screen triangles scattered around and across the clip
// rectangle: triangles per second (items_per_second) for 1,000,000 triangles a run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>
#include "limner/clip.h"

namespace {

// Times ClipPolygon over a fixed pool of random triangles. The clipper takes its format,
// coordinate count, mask and bounds from global state, so ClipTriangles sets these before it reads
// the stride and starts the loop. Each iteration cycles through the pool, packs one triangle at a
// time into a buffer and clips it, and the sum of the results gives the average output per
// triangle.
constexpr uint32_t kTriangles = 1000000;
constexpr uint32_t kPool = 4096;

std::vector<T_CLIP_VERTEX> MakePool()
{
    // The constant seed gives both formats the same triangles.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(-200.0f, 840.0f), y(-200.0f, 680.0f), d(-60.0f, 60.0f);
    std::vector<T_CLIP_VERTEX> pool(3 * kPool);
    for (uint32_t t = 0; t < kPool; t++) {
        // Centres fall up to 200 pixels outside the 640 by 480 rectangle and corners within 60 of
        // their centre, so some triangles lie inside, some outside and some across an edge.
        const float cx = x(rng), cy = y(rng);
        for (uint32_t k = 0; k < 3; k++) {
            T_CLIP_VERTEX &v = pool[3 * t + k];
            std::memset(&v, 0, sizeof v);
            v.x = cx + d(rng);
            v.y = cy + d(rng);
            v.z = 0.5f;
            v.rhw = 1.0f;
            v.colour = rng();
            v.set[0].u = v.x / 640.0f;
            v.set[0].v = v.y / 480.0f;
        }
    }
    return pool;
}

void ClipTriangles(benchmark::State &state)
{
    const uint32_t format = uint32_t(state.range(0));
    const std::vector<T_CLIP_VERTEX> pool = MakePool();
    SetClipInterpolation(format);
    SetClipCoordinateCount(2);
    clip_mask = CLIP_RECT;
    const float bounds[4] = {0.0f, 640.0f, 0.0f, 480.0f};
    std::memcpy(clip_bounds, bounds, sizeof bounds);
    const uint32_t stride = clip_stride;
    alignas(16) static uint8_t buffer[CLIP_BUFFER_VERTICES * CLIP_MAX_STRIDE];
    uint64_t kept = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kTriangles; i++) {
            const T_CLIP_VERTEX *t = &pool[3 * (i % kPool)];
            for (uint32_t k = 0; k < 3; k++) {
                // Vertices are packed stride bytes apart, not sizeof(T_CLIP_VERTEX), so only the
                // leading stride bytes of each are used. This copy is part of the measured time.
                std::memcpy(buffer + k * stride, &t[k], stride);
            }
            void *result = nullptr;
            kept += ClipPolygon(buffer, &result, stride);
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
    state.counters["vertices_out_per_triangle"] = double(kept) / double(state.iterations() * kTriangles);
}

}  // namespace

// Format 1 is what 2D drawing clips with; format 2 adds one texture set.
BENCHMARK(ClipTriangles)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
