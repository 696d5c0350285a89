// One control tick of a world of 50 falling, tumbling bodies (the designed maximum), beside
// its peer: the same bodies advanced by a plain semi-implicit Euler loop over an array, as
// one would write without a world. The ratio counter is world time over peer time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>
#include "exec/execbase.h"
#include "object/object.h"

namespace {

constexpr int kBodies = 50;

struct T_PLAIN_BODY {
    float p[3], v[3], w[3];
    float axes[9];
};

// The peer: gravity, linear and angular update and no re-orthonormalisation.
void PlainTick(std::vector<T_PLAIN_BODY> &bodies, float dt)
{
    for (int s = 0; s < 4; s++) {
        for (T_PLAIN_BODY &b : bodies) {
            b.v[2] += -9.81f * dt;
            for (int i = 0; i < 3; i++) {
                b.p[i] += b.v[i] * dt;
            }
            for (int i = 0; i < 9; i++) {
                b.axes[i] += b.w[i % 3] * dt * 0.001f;
            }
        }
    }
}

void BM_WorldTick(benchmark::State &state)
{
    _ExecBase.controlperiod = 16;
    InitDynamics(50, 1000);
    _Dynamics->flags = DYNAMICS_RUN;
    {
        cDynWorld world(nullptr);
        for (int i = 0; i < kBodies; i++) {
            auto *body = new cBody;
            body->SetMass(1.0f + float(i % 5));
            body->localangularvelocity = {0.1f, 0.5f, 1.0f};
            FMATRIX m;
            FMatMakeIdentity(&m);
            m.m[12] = float(i) * 3.0f;
            body->SetMatrix(&m);
            auto *geom = new cGeom;
            geom->SetRadius(1.0f);
            world.AddObject(new cObject("Body", body, geom, nullptr, nullptr));
        }
        std::vector<T_PLAIN_BODY> plain(kBodies, T_PLAIN_BODY{{0, 0, 0}, {0, 0, 0}, {0.1f, 0.5f, 1.0f}, {1, 0, 0, 0, 1, 0, 0, 0, 1}});
        double worldtime = 0.0, peertime = 0.0;
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            world.Step();
            const auto t1 = std::chrono::steady_clock::now();
            PlainTick(plain, 0.004f);
            benchmark::DoNotOptimize(plain.data());
            const auto t2 = std::chrono::steady_clock::now();
            worldtime += std::chrono::duration<double>(t1 - t0).count();
            peertime += std::chrono::duration<double>(t2 - t1).count();
        }
        state.counters["ratio"] = peertime > 0.0 ? worldtime / peertime : 0.0;
    }
    CloseDynamics();
}

}  // namespace

BENCHMARK(BM_WorldTick);
