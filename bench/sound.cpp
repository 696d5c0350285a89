// The sound update pass with 64 playing 3D sounds that move every pass, against its peer:
// the same positions and velocities handed straight to the output layer's sources. The
// two run in turns in BM_SoundUpdate64, which prints ours / direct as "ratio".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "exec/memory.h"
#include "exec/resources.h"
#include "platform/audio/audio.h"
#include "sound/sound.h"

namespace {

namespace audio = platform::audio;
// Makes 64 looping sounds once, then moves them round a circle and times two ways of passing the
// new positions on: through the sound manager, and by direct writes to the same sources. Sounds
// builds and keeps the shared set, Move gives a position from a sound's number and the step, and
// DirectPass does the direct writes. The first benchmark times both ways within one iteration; the
// second runs the direct pass alone.
constexpr uint32_t kSounds = 64;
constexpr uint32_t kFrames = 4410;   // 0.1 s at 44100 Hz

// The manager on a loopback device (mixing only when asked) with 64 looping sounds.
std::vector<cSound *> &Sounds() {
    // Runs once, at the first call, and both benchmarks call it ahead of their loops, so the setup
    // is not timed. The exit handler is registered before the vector is finished, so at exit the
    // vector of plain pointers goes first and Release runs after it.
    static std::vector<cSound *> sounds = [] {
        const std::filesystem::path root = std::filesystem::temp_directory_path() / "zvx_bench_sound";
        std::filesystem::create_directories(root);
        InitResourceSystem((root.string() + "/").c_str());
        audio::SetLoopbackMode((root / "bench.wav").c_str(), 44100, 1);
        _SoundManager.Init(SOUND_RAM_DEFAULT, 0);
        std::atexit([] { _SoundManager.Release(); });
        std::vector<cSound *> made;
        for (uint32_t i = 0; i < kSounds; ++i) {
            T_SOUND_FILE_INFO info = {};
            info.kind = SOUND_SAMPLE;
            // 4410 frames of one 16-bit channel: 8820 bytes.
            info.datasize = kFrames * 2;
            info.frequency = 44100;
            info.framesize = 2;
            info.bits = 16;
            info.format = audio::FORMAT_MONO16;
            info.data = static_cast<uint8_t *>(AllocMemC(info.datasize));
            T_RESOURCE *r = CreateResource(&_SoundManager.snds, ("s" + std::to_string(i)).c_str(), &info,
                                           uint16_t(SND_RAM_AT_LOCK | RF_LOCKONADD));
            auto *sound = static_cast<cSound *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object);
            sound->SetLoop(true);
            sound->SetPositionMode(2);
            sound->SetDirection3f(0.0f, 0.0f, 1.0f);
            sound->SetConeOuterAngle(3.0f);
            sound->SetConeInnerAngle(1.0f);
            sound->Play();
            made.push_back(sound);
        }
        return made;
    }();
    return sounds;
}

// Angles are in radians on a circle of radius 20: sound 0 starts at (20, 0), and each step turns
// every sound by 0.01, about 0.2 units along the circle, so positions change in each pass.
void Move(uint32_t i, uint32_t step, float *x, float *z) {
    const float a = float(i) * 0.1f + float(step) * 0.01f;
    *x = 20.0f * std::cos(a);
    *z = 20.0f * std::sin(a);
}

// The peer: what a game would write without the manager, one position and one velocity
// per source and pass.
void DirectPass(const std::vector<cSound *> &sounds, uint32_t step, std::vector<float> *last) {
    for (uint32_t i = 0; i < kSounds; ++i) {
        float x, z;
        Move(i, step, &x, &z);
        const uint32_t source = sounds[i]->source;
        audio::Source3f(source, audio::POSITION, x, 0.0f, z);
        // The velocity is the change since the last pass times 60, taking a pass as 1/60 s: 0.2
        // units a step gives about 12 units a second. The last vector holds an x, z pair per sound
        // and starts at zero, so in the first pass sound 0 gets 20 * 60 = 1200.
        audio::Source3f(source, audio::VELOCITY, (x - (*last)[2 * i]) * 60.0f, 0.0f, (z - (*last)[2 * i + 1]) * 60.0f);
        (*last)[2 * i] = x;
        (*last)[2 * i + 1] = z;
    }
}

void BM_SoundUpdate64(benchmark::State &state) {
    std::vector<cSound *> &sounds = Sounds();
    std::vector<float> last(kSounds * 2, 0.0f);
    using Clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    uint32_t step = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (uint32_t i = 0; i < kSounds; ++i) {
            float x, z;
            Move(i, step, &x, &z);
            sounds[i]->SetPosition3f(x, 0.0f, z);
        }
        _SoundManager.Update();
        const auto t1 = Clock::now();
        DirectPass(sounds, step, &last);
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double, std::micro>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::micro>(t2 - t1).count();
        // The step moves on after both sides have used it, so they work on equal positions.
        ++step;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSounds);
    const double n = double(state.iterations());
    state.counters["ours_us"] = ours / n;
    state.counters["direct_us"] = theirs / n;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void BM_DirectSources64(benchmark::State &state) {
    std::vector<cSound *> &sounds = Sounds();
    std::vector<float> last(kSounds * 2, 0.0f);
    uint32_t step = 0;
    for (auto _ : state) {
        DirectPass(sounds, step, &last);
        ++step;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSounds);
}

}  // namespace

BENCHMARK(BM_SoundUpdate64);
BENCHMARK(BM_DirectSources64);
