// The physics' questions to the static world, on the octree benchmark's terrain (100,000
// collision triangles: five 100 m tiles of 1 m squares, gentle hills): vertical ground
// probes and points against their neighbour triangles, per second. Each reports its peers,
// timed in the same process: for the probe, a scan of every triangle for the first one
// under the point ("scan_ratio"); for the point test, the textbook form over the same
// lists, solving each triangle's barycentric system with divisions ("plain_ratio"); for
// both, Bullet's tree over the same triangles asked by a ray (down from the probe's start;
// along the point's path), "bullet_ratio" being our time over Bullet's (goal at most 1.5).
// Both must find the same triangle for every point: the points keep 1 cm from the squares'
// edges and diagonals, where either triangle is right. Runs on the recording back-end.
#include <benchmark/benchmark.h>

#include "bench/bullet_peer.h"
#include "bench/scene_fixture.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <vector>
#include "exec/resources.h"
#include "exec/script.h"
#include "geodex/geodex.h"
#include "limner/display.h"
#include "limner/limner.h"
#include "object/object.h"
#include "vision/vision.h"

namespace {

using namespace terrain;

constexpr uint32_t kPoints = 1024;

struct World {
    t_scene *scene = nullptr;
    std::vector<T_COLLISION_TRIANGLE *> triangles;
    std::vector<fvector> starts;                 // m, 3 m above the ground
    std::vector<T_POINT_RECORD> points;          // 5 cm below the ground, from 5 cm above
    std::vector<std::vector<void *>> lists;      // each point's neighbour triangles
    std::unique_ptr<cBulletPeer> bullet;
    float bottom = 0.0f;                         // m, the octree's lowest z
};

// Within 1 cm of a square's edge or of its diagonal (x = y), where two triangles hold the point.
bool NearAnEdge(float x, float y)
{
    const float fx = x - std::floor(x), fy = y - std::floor(y);
    return std::min({fx, 1.0f - fx, fy, 1.0f - fy, std::fabs(fx - fy)}) < 0.01f;
}

World *Open()
{
    static World world;
    static bool tried = false;
    if (tried) {
        return world.scene != nullptr ? &world : nullptr;
    }
    tried = true;
    if (!OpenBenchVision("zvx-bench-worldcoll", 640, 480, gpu::Backend::Recording)) {
        return nullptr;
    }
    t_scene *scene = Build();
    if (scene == nullptr) {
        return nullptr;
    }
    ForEachCollisionTable(
        scene,
        [](t_object *, t_vt *table, void *data) {
            for (uint32_t i = 0; i < table->facecount; i++) {
                static_cast<World *>(data)->triangles.push_back(GetCollisionTriangle(table, i));
            }
        },
        &world);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0.5f, kTiles * kCells * kSize - 0.5f), y(0.5f, kCells * kSize - 0.5f);
    cGeomOctree octree(scene->octree, 0);
    for (uint32_t i = 0; i < kPoints; i++) {
        float px = x(random), py = y(random);
        while (NearAnEdge(px, py)) {
            px = x(random);
            py = y(random);
        }
        const float h = Height(px, py);
        world.starts.push_back({px, py, h + 3.0f});
        T_POINT_RECORD p = {};
        p.world = {px, py, h - 0.05f};
        p.previous = {px, py, h + 0.05f};
        world.points.push_back(p);
        cGeom target(100);
        cGeomOctree::FindSphere(&octree, &p.world, 2.0f, &target);
        world.lists.emplace_back(target.neighbours, target.neighbours + target.neighbourcount);
    }
    world.bullet = std::make_unique<cBulletPeer>(world.triangles);
    world.bottom = scene->octree->minimum.z;
    world.scene = scene;
    return &world;
}

template <typename F>
double Timed(F f)
{
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t k = 0; k < kPoints; k++) {
        benchmark::DoNotOptimize(f(k));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peer of the probe: the first triangle of the whole scene under the point.
const T_COLLISION_TRIANGLE *ScanGround(const World &w, const fvector &p)
{
    for (const T_COLLISION_TRIANGLE *t : w.triangles) {
        const fvector v0 = *GetCollisionCorner(t, 0);
        const fvector e1 = FVectorSub(*GetCollisionCorner(t, 1), v0), e2 = FVectorSub(*GetCollisionCorner(t, 2), v0);
        const float det = e1.x * e2.y - e1.y * e2.x;
        if (det == 0.0f) {
            continue;
        }
        const float u = ((p.x - v0.x) * e2.y - (p.y - v0.y) * e2.x) / det;
        const float v = (e1.x * (p.y - v0.y) - e1.y * (p.x - v0.x)) / det;
        if (u >= 0.0f && v >= 0.0f && u + v <= 1.0f && v0.z + u * e1.z + v * e2.z <= p.z) {
            return t;
        }
    }
    return nullptr;
}

// The peer of the point test: the plane and barycentric system solved per triangle.
const void *PlainPointTriangle(const T_POINT_RECORD &p, const std::vector<void *> &list)
{
    for (void *entry : list) {
        const auto *t = static_cast<const T_COLLISION_TRIANGLE *>(entry);
        const fvector v0 = *GetCollisionCorner(t, 0);
        const fvector e1 = FVectorSub(*GetCollisionCorner(t, 1), v0), e2 = FVectorSub(*GetCollisionCorner(t, 2), v0);
        fvector n = FVectorCrossed(e1, e2);
        FVectorNormal(&n, &n);
        const float d = FVectorDot(n, FVectorSub(v0, p.world));
        if (d < 0.0f || d >= 2.0f) {
            continue;
        }
        const fvector w = FVectorSub(FVectorAdd(p.world, FVectorScale(n, d)), v0);
        const float a = FVectorDot(e1, e1), b = FVectorDot(e1, e2), c = FVectorDot(e2, e2);
        const float det = a * c - b * b;
        const float s = (c * FVectorDot(w, e1) - b * FVectorDot(w, e2)) / det;
        const float r = (a * FVectorDot(w, e2) - b * FVectorDot(w, e1)) / det;
        if (s >= 0.0f && r >= 0.0f && s + r <= 1.0f) {
            return t;
        }
    }
    return nullptr;
}

// Queries per second of ours over the points, then ours and the peers timed over them in
// turns (the best of five rounds each), and the triangles both found compared.
template <typename Ours, typename Peer, typename Bullet>
void Measure(benchmark::State &state, const char *ratio, Ours ours, Peer peer, Bullet bullet)
{
    size_t i = 0, found = 0;
    for (auto _ : state) {
        found += ours(uint32_t(i++ & (kPoints - 1))) != nullptr;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
    double a = 1e30, b = 1e30, c = 1e30;
    for (int round = 0; round < 5; round++) {
        a = std::min(a, Timed(ours));
        b = std::min(b, Timed(peer));
        c = std::min(c, Timed(bullet));
    }
    state.counters[ratio] = a > 0 ? b / a : 0;
    state.counters["bullet_ratio"] = c > 0 ? a / c : 0;
    uint32_t differ = 0;
    for (uint32_t k = 0; k < kPoints; k++) {
        differ += ours(k) != bullet(k);
    }
    state.counters["differ"] = differ;
    if (differ != 0) {
        state.SkipWithError("Bullet's tree found other triangles");
    }
}

void BM_ProbeGroundTriangle(benchmark::State &state)
{
    World *w = Open();
    if (w == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    Measure(
        state, "scan_ratio",
        [w](uint32_t k) {
            T_POINT_RECORD p = {};
            p.world = w->starts[k];
            return ProbeGroundTriangle(&p, w->scene, nullptr, nullptr);
        },
        [w](uint32_t k) { return ScanGround(*w, w->starts[k]); },
        [w](uint32_t k) {
            const fvector &s = w->starts[k];
            return w->bullet->Ray(s, {s.x, s.y, w->bottom});
        });
}

void BM_FindPointTriangle(benchmark::State &state)
{
    World *w = Open();
    if (w == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    Measure(
        state, "plain_ratio",
        [w](uint32_t k) {
            T_POINT_RECORD p = w->points[k];
            return FindPointTriangle(&p, w->lists[k].data(), uint32_t(w->lists[k].size()), nullptr, nullptr);
        },
        [w](uint32_t k) { return PlainPointTriangle(w->points[k], w->lists[k]); },
        [w](uint32_t k) { return w->bullet->Ray(w->points[k].previous, w->points[k].world); });
}

}  // namespace

BENCHMARK(BM_ProbeGroundTriangle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPointTriangle)->Unit(benchmark::kNanosecond);
