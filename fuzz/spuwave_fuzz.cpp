// libFuzzer target over the tools' strict WAV reader: the input is read in memory and, when
// the header is taken, loaded from a file as a sample, whose frames are read in full. An
// accepted header never points past the input.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzzing.h"
#include "spusound/wavefile.h"

namespace {

volatile uint32_t sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string root = fuzzing::SetUp();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    T_WAVE_INFO info = {};
    if (!ReadWaveMemory("input.wav", data, size, &info)) {
        return 0;
    }
    if (info.dataoffset + info.datasize > size || info.bytesperframe == 0 || info.datasize % info.bytesperframe != 0) {
        __builtin_trap();
    }
    const std::string path = fuzzing::WriteInput("input.wav", data, size);
    t_Sample *sample = LoadWaveSample(path.c_str());
    if (sample == nullptr) {
        __builtin_trap();   // the same bytes from a file must load too
    }
    uint32_t sum = 0;
    for (uint64_t i = 0; i < sample->size; i++) {
        sum += sample->data[i];
    }
    sink = sink + sum;
    FreeSampleRecord(sample);
    return 0;
}
