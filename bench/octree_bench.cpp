// The scene triangle octree on a synthetic terrain of 100,000 collision triangles (five
// 100 m tiles of 1 m squares, gentle hills): the time of one build, and sphere queries of
// 2 m and 10 m radius per second, with the peer a game engineer would otherwise write, a
// scan of every triangle under the same inclusion test, timed in the same process
// ("scan_ratio": scan time over query time). The build runs in turns with the build of
// Bullet's btBvhTriangleMeshShape (quantised, the default) over the same triangles, and
// prints "ratio", ours over Bullet's. Runs on the recording back-end: no GL needed.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include "bench/scene_fixture.h"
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
#include "vision/vision.h"

namespace {

using namespace terrain;

struct Bench {
    t_scene *scene = nullptr;
    std::vector<T_COLLISION_TRIANGLE *> triangles;
    std::vector<fvector> centres;                // on the ground, m
};

void Collect(t_object *, t_vt *table, void *data)
{
    auto *all = static_cast<std::vector<T_COLLISION_TRIANGLE *> *>(data);
    for (uint32_t i = 0; i < table->facecount; i++) {
        all->push_back(GetCollisionTriangle(table, i));
    }
}

Bench *Open()
{
    static Bench bench;
    static bool tried = false;
    if (tried) {
        return bench.scene != nullptr ? &bench : nullptr;
    }
    tried = true;
    if (!OpenBenchVision("zvx-bench-octree", 640, 480, gpu::Backend::Recording)) {
        return nullptr;
    }
    t_scene *scene = Build();
    if (scene == nullptr) {
        return nullptr;
    }
    ForEachCollisionTable(scene, Collect, &bench.triangles);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> x(0.0f, kTiles * kCells * kSize), y(0.0f, kCells * kSize);
    for (uint32_t i = 0; i < 1024; i++) {
        const float px = x(random), py = y(random);
        bench.centres.push_back({px, py, Height(px, py) + 0.5f});
    }
    bench.scene = scene;
    return &bench;
}

// The peer: every triangle whose box meets the sphere's, under the query's inclusion test.
uint32_t ScanSphere(const Bench &b, const fvector &centre, float radius, T_COLLISION_TRIANGLE **out, uint32_t capacity)
{
    uint32_t n = 0;
    for (T_COLLISION_TRIANGLE *t : b.triangles) {
        const fvector d = FVectorSub(t->boxcentre, centre);
        if (std::fabs(d.x) <= t->boxhalf.x + radius && std::fabs(d.y) <= t->boxhalf.y + radius &&
            std::fabs(d.z) <= t->boxhalf.z + radius && TriangleNearSphere(t, centre, radius)) {
            out[n++] = t;
            if (n == capacity) {
                break;
            }
        }
    }
    return n;
}

void BM_OctreeBuild(benchmark::State &state)
{
    Bench *b = Open();
    if (b == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    // The peer's input: the same corners, three vertices a triangle, made once.
    std::vector<btScalar> corners;
    std::vector<int> indices;
    for (const T_COLLISION_TRIANGLE *t : b->triangles) {
        for (uint32_t k = 0; k < 3; k++) {
            const fvector &p = *GetCollisionCorner(t, k);
            indices.push_back(int(corners.size() / 3));
            corners.insert(corners.end(), {p.x, p.y, p.z});
        }
    }
    btTriangleIndexVertexArray mesh(int(b->triangles.size()), indices.data(), 3 * sizeof(int), int(corners.size() / 3),
                                    corners.data(), 3 * sizeof(btScalar));
    using Clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        FreeSceneOctree(b->scene);
        BuildSceneOctree(b->scene, 10000, OCTREE_LEAF_LIMIT, 100);
        const auto t1 = Clock::now();
        auto *shape = new btBvhTriangleMeshShape(&mesh, true, true);
        benchmark::DoNotOptimize(shape);
        delete shape;
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["bullet_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["triangles"] = double(b->triangles.size());
    state.counters["depth"] = b->scene->octree != nullptr ? b->scene->octree->depth : 0;
}

void BM_OctreeSphereQuery(benchmark::State &state)
{
    Bench *b = Open();
    if (b == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    const float radius = float(state.range(0));
    std::vector<T_COLLISION_TRIANGLE *> out(20000);
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const fvector &c = b->centres[i++ & 1023];
        found += FindOctreeTrianglesInSphere(b->scene, &c, radius, out.data(), uint32_t(out.size()));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
    // The peer, timed over the same centres.
    auto timed = [&](auto query) {
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t k = 0; k < 64; k++) {
            benchmark::DoNotOptimize(query(b->centres[k]));
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double octree = timed([&](const fvector &c) {
        return FindOctreeTrianglesInSphere(b->scene, &c, radius, out.data(), uint32_t(out.size()));
    });
    const double scan = timed([&](const fvector &c) { return ScanSphere(*b, c, radius, out.data(), uint32_t(out.size())); });
    state.counters["scan_ratio"] = octree > 0 ? scan / octree : 0;
}

}  // namespace

BENCHMARK(BM_OctreeBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OctreeSphereQuery)->Arg(2)->Arg(10)->Unit(benchmark::kMicrosecond);
