// The scene triangle octree on a synthetic terrain of 100,000 collision triangles (five
// 100 m tiles of 1 m squares, gentle hills): the time of one build, and sphere queries of
// 2 m and 10 m radius per second, with the peer a game engineer would otherwise write, a
// scan of every triangle under the same inclusion test, timed in the same process
// ("scan_ratio": scan time over query time). The build runs in turns with the build of
// Bullet's btBvhTriangleMeshShape (quantised, the default) over the same triangles, and
// prints "ratio", ours over Bullet's. The box query (the octree geometry's, as a car's
// collision box asks it before a tick) runs in turns with Bullet's box query over the same
// triangles, "bullet_ratio" being our time over Bullet's (goal at most 1.5); both must find
// the same triangle sets. Runs on the recording back-end: no GL needed.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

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
#include "object/geom.h"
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

// A car's box (half 2.4 x 1.2 x 1.3 m, as its aggregate asks with a metre more height), times the argument.
void BM_OctreeBoxQuery(benchmark::State &state)
{
    Bench *b = Open();
    if (b == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    const float scale = float(state.range(0));
    const fvector half = {2.4f * scale, 1.2f * scale, 1.3f * scale};
    const cBulletPeer bullet(b->triangles);
    cGeomOctree octree(b->scene->octree, 0);
    cGeom target(4000);
    const auto ours = [&](uint32_t k) {
        target.ClearNeighbours();
        cGeomOctree::FindBox(&octree, &b->centres[k & 1023], &half, &target);
        return target.neighbourcount;
    };
    std::vector<const T_COLLISION_TRIANGLE *> theirs;
    theirs.reserve(4000);
    const auto peer = [&](uint32_t k) {
        bullet.Box(b->centres[k & 1023], half, &theirs);
        return uint32_t(theirs.size());
    };
    size_t i = 0, found = 0;
    for (auto _ : state) {
        found += ours(uint32_t(i++));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
    const auto timed = [](auto query) {
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t k = 0; k < 1024; k++) {
            benchmark::DoNotOptimize(query(k));
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double a = 1e30, c = 1e30;
    for (int round = 0; round < 5; round++) {
        a = std::min(a, timed(ours));
        c = std::min(c, timed(peer));
    }
    state.counters["bullet_ratio"] = c > 0 ? a / c : 0;
    uint32_t differ = 0;
    for (uint32_t k = 0; k < 1024; k++) {
        ours(k);
        peer(k);
        std::vector<const T_COLLISION_TRIANGLE *> mine;
        for (uint32_t n = 0; n < target.neighbourcount; n++) {
            mine.push_back(static_cast<const T_COLLISION_TRIANGLE *>(target.neighbours[n]));
        }
        std::sort(mine.begin(), mine.end());
        std::sort(theirs.begin(), theirs.end());
        differ += mine != theirs;
    }
    state.counters["differ"] = differ;
    if (differ != 0) {
        state.SkipWithError("Bullet's tree found other triangles");
    }
}

}  // namespace

BENCHMARK(BM_OctreeBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OctreeSphereQuery)->Arg(2)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OctreeBoxQuery)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
