// The tools' mixer: 32 looping voices at 32 pitches mixed for 60 s of output by hand,
// against its peer in the same run: the same 32 sounds played as 32 sources of the sound
// system and rendered by the output layer's loopback device. Reports both times, the ratio
// (goal: at most 1.5) and how much faster than real time the mixer runs (goal: 20).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/resources.h"
#include "platform/audio/audio.h"
#include "sound/sound.h"
#include "spusound/spusound.h"

namespace {

namespace audio = platform::audio;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times a like load on two mixers and compares the seconds. MixWithSpu keys on 32 voices and pumps
// a minute of blocks; MixWithLoopback builds 32 sounds from samples of the same names, at matching
// pitch factors and volume, and renders a minute through the loopback device. Both finish their
// setup before starting the clock, and return -1 when a sample or sound cannot be had, which ends
// the benchmark with an error.
constexpr uint32_t kVoices = 32;
constexpr double kSeconds = 60.0;
// The voices take these in turn by i % 5, so that number has to follow the length of this list.
// With 32 voices the first two names are used seven times and the rest six.
const char *const kSamples[] = {"Sine1k", "Sweep", "NoiseBurst", "StereoPair", "StereoPair8"};

fs::path Installation() {
    const char *root = std::getenv("ZVX_TEST_ROOT");
    return root != nullptr ? fs::path(root) : fs::current_path() / "root";
}

uint16_t PitchOf(uint32_t i) { return uint16_t(0x800 + i * 0x80); }   // 0.5 to 1.47

double MixWithSpu() {
    SpuPumpBlocks(0);
    SpuReset();
    for (uint32_t i = 0; i < kVoices; ++i) {
        auto *s = reinterpret_cast<t_Sample *>(
            OpenResource(&_SoundBase.samples.list, kSamples[i % 5], 0, 0));
        if (s == nullptr) {
            return -1.0;
        }
        s->flags |= SFXF_LOOP;
        // 0x1000 is a factor of one: a sample pitch of 0x1000 at voice 0 becomes 0x1000 * 0x800 /
        // 0x1000 = 0x800. The product is taken in 32 bits because it does not fit in 16.
        s->pitch = uint16_t(uint32_t(s->pitch) * PitchOf(i) / 0x1000);
        // An eighth of full volume, to match the peer's gain of 0.125.
        s->lvol = s->rvol = SPU_FULL_VOLUME / 8;
        KeyOnSample(s);
    }
    const auto blocks = uint32_t(kSeconds * SPU_RATE / SPU_BLOCK_FRAMES);
    const Clock::time_point start = Clock::now();
    SpuPumpBlocks(blocks);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    SpuReset();
    return seconds;
}

double MixWithLoopback() {
    audio::SetLoopbackMode((fs::temp_directory_path() / "zvx_bench_spu.wav").c_str(), 44100, 2);
    if (_ExecBase.usertime.head == nullptr) {
        InitList(&_ExecBase.usertime, "UserTime", nullptr, 0);
    }
    _SoundManager.Init(64u * 1024 * 1024, 0);   // every sample in Sound Ram at once
    std::vector<cSound *> sounds;
    for (uint32_t i = 0; i < kVoices; ++i) {
        const std::string path = (Installation() / "System/Resources/Samples" / kSamples[i % 5]).string() + ".wav";
        T_SOUND_FILE_INFO info = {};
        if (!ReadWaveFile(path.c_str(), &info)) {
            return -1.0;
        }
        T_RESOURCE *r = CreateResource(&_SoundManager.snds, ("peer" + std::to_string(i)).c_str(), &info,
                                       uint16_t(SND_RAM_AT_LOCK | RF_LOCKONADD));
        if (r == nullptr) {
            return -1.0;
        }
        auto *sound = static_cast<cSound *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object);
        sound->SetLoop(true);
        sound->SetPitch(float(PitchOf(i)) / 4096.0f);
        sound->SetGain(0.125f);
        sound->Play();
        sounds.push_back(sound);
    }
    // One control pass before the clock starts and none in the loop, so the loop's time is
    // rendering alone.
    _SoundManager.Update();
    const auto frames = uint32_t(kSeconds * 44100);
    std::vector<int16_t> out(size_t(SPU_BLOCK_FRAMES) * 2);
    const Clock::time_point start = Clock::now();
    // Rounds up to whole blocks, so the last one can run past the 60 s, while the mixer's block
    // count is cut down; each is off by less than one block.
    for (uint32_t done = 0; done < frames; done += SPU_BLOCK_FRAMES) {
        audio::RenderLoopback(SPU_BLOCK_FRAMES, out.data());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    _SoundManager.Release();
    audio::SetLoopbackMode(nullptr);
    return seconds;
}

void BM_SpuAgainstLoopback(benchmark::State &state) {
    InitResourceSystem((Installation().string() + "/").c_str());
    InitSpuSound();
    double spu = 0.0;
    double loopback = 0.0;
    for (auto _ : state) {
        spu = MixWithSpu();
        loopback = MixWithLoopback();
        if (spu < 0.0 || loopback < 0.0) {
            state.SkipWithError(spu < 0.0 ? "the content samples do not open (build the content target)"
                                          : "the peer's sounds could not be made");
            break;
        }
        // The reported time is the mixer's alone; the peer shows up in the counters.
        state.SetIterationTime(spu);
    }
    CloseSpuSound();
    state.counters["spu_s"] = spu;
    state.counters["loopback_s"] = loopback;
    state.counters["ratio"] = loopback > 0.0 ? spu / loopback : 0.0;
    // 60 s mixed in 3 s gives 20, the goal.
    state.counters["realtime_x"] = spu > 0.0 ? kSeconds / spu : 0.0;
}
BENCHMARK(BM_SpuAgainstLoopback)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
