// libFuzzer target over the sound file readers. An input that starts as an Ogg page
// ("OggS") is an Ogg Vorbis file: it is opened into "Snds" as the game opens a stream
// (the output layer on its null driver), and decoded block by block as playing would.
// Any other input is a WAV file: it is read into a sound description, or refused with
// last file error 5 (1 when it looks packed and does not unpack, so that the file is not
// loaded at all); the PCM it gives is read in full.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzzing.h"
#include "exec/memory.h"
#include "sound/manager.h"
#include "sound/resources.h"
#include "sound/sample.h"

namespace {

volatile uint32_t sink;
constexpr uint32_t kMostBlocks = 64;   // of 8 KB: enough for every page of a fuzzed file

bool StartSound()
{
    if (_ExecBase.usertime.head == nullptr) {
        InitList(&_ExecBase.usertime, "UserTime", nullptr, 0);
    }
    _SoundManager.Init(SOUND_RAM_DEFAULT, 0);
    return true;
}

void Ogg(const uint8_t *data, size_t size)
{
    static const bool started = StartSound();
    (void)started;
    const std::string path = fuzzing::WriteInput("input.ogg", data, size);
    T_RESOURCE *r = OpenResource(&_SoundManager.snds, path.c_str(),
                                 uint16_t(SND_RAM_AT_LOCK | SND_FREE_PCM | SND_RAM_FREE_AT_UNLOCK | RF_LOCKONADD |
                                          RF_FULLPATH),
                                 0);
    if (r == nullptr) {
        return;
    }
    auto *holder = reinterpret_cast<T_SOUND_RESOURCE *>(r);
    auto *sound = static_cast<cSound *>(holder->object);
    if (sound != nullptr && sound->kind == SOUND_STREAM) {
        auto *stream = static_cast<cSoundStream *>(sound);
        for (uint32_t i = 0; i < kMostBlocks && stream->FillBuffer(stream->buffers[i % STREAM_BUFFERS]); i++) {
        }
    }
    RemoveResource(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string root = fuzzing::SetUp();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    if (size >= 4 && std::memcmp(data, "OggS", 4) == 0) {
        Ogg(data, size);
        return 0;
    }
    const std::string path = fuzzing::WriteInput("input.wav", data, size);
    T_SOUND_FILE_INFO info = {};
    if (!ReadWaveFile(path.c_str(), &info)) {
        const bool packed = size >= 3 && std::memcmp(data, "RNC", 3) == 0;
        if (_ExecBase.lastfileerror != 5 && !(packed && _ExecBase.lastfileerror == 1)) {
            __builtin_trap();
        }
        return 0;
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < info.datasize; i++) {
        sum += info.data[i];
    }
    sink = sink + sum;
    FreeMem(info.data, info.datasize);
    return 0;
}
