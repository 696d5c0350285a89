// The test car's samples: the engine layers, the base sample, the jet, the starter, the
// fifth sample and the overheat warning, as tones written by the sound module's WAV writer
// into the car's sample folder.
#include <cmath>
#include <cstdio>
#include <string>
#include "exec/memory.h"
#include "exec/resources.h"
#include "sound/sound.h"

namespace {

constexpr uint32_t kRate = 22050;   // Hz

struct Tone {
    const char *name;
    float hz;                       // of the fundamental
    float seconds;
    float amplitude;                // 0..1
    float buzz;                     // share of the second harmonic: an engine's body
};

// Whole cycles in each file, so that a looping sample joins without a click.
const Tone kTones[] = {
    {"Motor_1", 220.0f, 1.0f, 0.6f, 0.3f},
    {"Motor_2", 330.0f, 1.0f, 0.6f, 0.3f},
    {"Motor", 220.0f, 1.0f, 0.6f, 0.3f},
    {"Jet", 1000.0f, 1.0f, 0.4f, 0.5f},
    {"Starter", 60.0f, 0.5f, 0.5f, 0.6f},
    {"Idle", 110.0f, 1.0f, 0.3f, 0.0f},
    {"Overheat", 880.0f, 0.5f, 0.5f, 0.0f},
};

bool Write(const std::string &folder, const Tone &t)
{
    const uint32_t frames = uint32_t(t.seconds * kRate);
    T_SOUND_FILE_INFO info = {};
    info.kind = SOUND_SAMPLE;
    info.datasize = frames * 2;
    info.frequency = kRate;
    info.framesize = 2;
    info.bits = 16;
    info.format = 0x1101;
    info.data = static_cast<uint8_t *>(AllocMem(info.datasize));
    if (info.data == nullptr) {
        return false;
    }
    auto *pcm = reinterpret_cast<int16_t *>(info.data);
    for (uint32_t i = 0; i < frames; i++) {
        const double phase = 2.0 * M_PI * t.hz * i / kRate;
        const double v = (1.0 - t.buzz) * std::sin(phase) + t.buzz * std::sin(2.0 * phase);
        pcm[i] = int16_t(std::lround(32767.0 * t.amplitude * v));
    }
    T_RESOURCE *r = CreateResource(&_SoundManager.snds, t.name, &info, 0);
    if (r == nullptr) {
        return false;
    }
    const std::string path = folder + "/" + t.name + ".wav";
    const bool written = SaveSoundResource(reinterpret_cast<T_SOUND_RESOURCE *>(r), path.c_str()) != 0;
    RemoveResource(r);
    return written;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: cargen <sample folder>\n");
        return 1;
    }
    InitResourceSystem("");
    AddSoundResourceTypes();
    bool all = true;
    for (const Tone &t : kTones) {
        all = Write(argv[1], t) && all;
    }
    RemoveSoundResourceTypes();
    CloseResourceSystem();
    return all ? 0 : 1;
}
