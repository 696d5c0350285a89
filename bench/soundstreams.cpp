// The control pass with 8 Ogg streams playing at once (each tick: the mix of one tick is
// rendered untimed, then the pass refills what was played), against its peer: the same
// refills written straight against the decoder and the output layer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "exec/resources.h"
#include "platform/audio/audio.h"
#include "sound/sound.h"

namespace {

namespace audio = platform::audio;
namespace fs = std::filesystem;
constexpr uint32_t kStreams = 8;
constexpr uint32_t kTick = 44100 / 60;   // frames mixed per control tick

fs::path Root() { return fs::temp_directory_path() / "zvx_bench_streams"; }

// The manager on a loopback device and 8 looping streams of a 3 s tone made with sox.
std::vector<cSoundStream *> &Streams() {
    static std::vector<cSoundStream *> streams = [] {
        fs::create_directories(Root());
        const fs::path ogg = Root() / "tone.ogg";
        std::system(("sox -n -r 22050 -c 1 '" + ogg.string() + "' synth 3 sine 440 vol 0.5 > /dev/null 2>&1").c_str());
        InitResourceSystem((Root().string() + "/").c_str());
        audio::SetLoopbackMode((Root() / "bench.wav").c_str(), 44100, 1);
        _SoundManager.Init(SOUND_RAM_DEFAULT, 0);
        std::atexit([] { _SoundManager.Release(); });
        std::vector<cSoundStream *> made;
        for (uint32_t i = 0; i < kStreams; ++i) {
            T_RESOURCE *r = OpenResource(&_SoundManager.snds, ogg.c_str(), RF_FULLPATH, 0);
            auto *stream = static_cast<cSoundStream *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object);
            stream->SetLoop(true);
            stream->Play();
            made.push_back(stream);
        }
        return made;
    }();
    return streams;
}

void Mix(benchmark::State &state) {
    state.PauseTiming();
    audio::RenderLoopback(kTick);
    state.ResumeTiming();
}

void BM_ControlPass8Streams(benchmark::State &state) {
    Streams();
    for (auto _ : state) {
        Mix(state);
        _SoundManager.Update();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStreams);
}

// The peer: each source's played buffers refilled from its decoder and queued again.
void BM_DirectRefill8Streams(benchmark::State &state) {
    std::vector<cSoundStream *> &streams = Streams();
    std::vector<char> block(STREAM_BLOCK);
    for (auto _ : state) {
        Mix(state);
        for (cSoundStream *s : streams) {
            auto *vf = static_cast<OggVorbis_File *>(s->decoder);
            for (int32_t n = audio::GetSourcei(s->source, audio::BUFFERS_PROCESSED); n > 0; --n) {
                const uint32_t buffer = audio::SourceUnqueueBuffer(s->source);
                uint32_t filled = 0;
                while (filled < STREAM_BLOCK) {
                    int section = 0;
                    long got = ov_read(vf, block.data() + filled, int(STREAM_BLOCK - filled), 0, 2, 1, &section);
                    if (got <= 0) {
                        ov_time_seek(vf, 0.0);
                        continue;
                    }
                    filled += uint32_t(got);
                }
                audio::BufferData(buffer, s->format, block.data(), filled, s->frequency);
                audio::SourceQueueBuffers(s->source, 1, &buffer);
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStreams);
}

}  // namespace

BENCHMARK(BM_ControlPass8Streams);
BENCHMARK(BM_DirectRefill8Streams);
