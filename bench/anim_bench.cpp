// Keyframe playback: an object with a 4,096-key position track and a rotation track played
// forward one frame at a time, through UpdateKeyframeAnim (the key found last is where the
// search starts) and through its peer, a binary search of the keys (std::upper_bound) with
// the same evaluation. Reports nanoseconds per evaluation of both and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>
#include "geodex/quaternion.h"
#include "vision/anim.h"
#include "vision/object.h"

namespace {

constexpr uint32_t kKeys = 4096;
constexpr uint32_t kSpacing = 3;               // frames between keys
constexpr uint32_t kLength = kKeys * kSpacing;
constexpr uint32_t kSteps = 100000;            // evaluations a run
constexpr float kStep = 0.37f;                 // frames an evaluation

struct Scene {
    std::vector<T_POS_KEY> pos;
    std::vector<T_ROT_KEY> rot;
    T_KEYFRAME_DATA data = {};
    T_ANIM_CONTROLLER controller = {};
    T_KEYFRAME_NODE node = {};
    t_object object = {};

    Scene() : pos(kKeys), rot(kKeys)
    {
        for (uint32_t i = 0; i < kKeys; i++) {
            pos[i] = {i * kSpacing, 0, {float(i), 0.0f, 1.0f}, {0.3f, 0.1f, 0.0f}};
            rot[i] = {i * kSpacing, 0, 0.01f, 0.003f, {}, {0.0f, 0.0f, 1.0f}};
            FMatMakeIdentity(&rot[i].base);
        }
        data.position = {kKeys, kLength, pos.data()};
        data.rotation = {kKeys, kLength, rot.data()};
        controller = {ANIM_KEYFRAME, 1, UpdateKeyframeAnim, ResetKeyframeAnim, nullptr, &data};
        object.resource.resource.node.type = RT_3D_OBJECTS;
        FMatMakeIdentity(&object.local);
        node.anim.controller = &controller;
        node.anim.owner = &object.resource.resource;
        node.flags = ANIMF_WRAP | ANIMF_PLAYING;
        node.speed = 1.0f;
        object.animation = &node.anim;
        ResetKeyframeAnim(&node.anim);
    }
};

// The peer: the same pose from a binary search of the keys at every evaluation.
void PeerEvaluate(Scene &s, float t)
{
    const float u = std::fmod(t, float(kLength));
    const uint32_t f = uint32_t(u);
    auto find = [f](const auto &keys) {
        auto it = std::upper_bound(keys.begin(), keys.end(), f, [](uint32_t v, const auto &k) { return v < k.frame; });
        return it == keys.begin() ? it : it - 1;
    };
    const T_POS_KEY &p = *find(s.pos);
    const float dp = u - float(p.frame);
    s.object.local.m[12] = p.position.x + p.slope.x * dp;
    s.object.local.m[13] = p.position.y + p.slope.y * dp;
    s.object.local.m[14] = p.position.z + p.slope.z * dp;
    const T_ROT_KEY &r = *find(s.rot);
    FMATRIX base, keybase = r.base, turn, sum;
    FMatMakeIdentity(&base);
    quaternion q;
    fvector axis = r.axis;
    QuatFromAxisAngle(&axis, &q, r.rate * (u - float(r.frame)));
    QuatToFMatrix(&q, &turn);
    MulFMatrix(&keybase, &base, &sum);
    MulFMatrix(&turn, &sum, &s.object.local);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void KeyframePlayback(benchmark::State &state)
{
    Scene ours, peer;
    double oursTime = 0.0, peerTime = 0.0;
    float check = 0.0f;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < kSteps; i++) {
            float frame = float(i) * kStep;
            UpdateKeyframeAnim(&ours.object.resource.resource, &frame);
        }
        oursTime += Seconds(start);
        start = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < kSteps; i++) {
            PeerEvaluate(peer, float(i) * kStep);
        }
        peerTime += Seconds(start);
        check += ours.object.local.m[12] - peer.object.local.m[12];
        benchmark::DoNotOptimize(check);
    }
    const double evaluations = double(state.iterations()) * kSteps;
    state.counters["ours ns"] = oursTime * 1e9 / evaluations;
    state.counters["peer ns"] = peerTime * 1e9 / evaluations;
    state.counters["peer/ours time"] = oursTime > 0.0 ? peerTime / oursTime : 0.0;
    state.counters["pose difference"] = double(check);
}

BENCHMARK(KeyframePlayback)->Unit(benchmark::kMillisecond);

}  // namespace
