// libFuzzer target over the WAV reader: the input is a WAV file. It is read into a sound
// description, or refused with last file error 5 (1 when it looks packed and does not unpack,
// so that the file is not loaded at all); the PCM it gives is read in full.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzzing.h"
#include "exec/memory.h"
#include "sound/sample.h"

namespace {

volatile uint32_t sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string root = fuzzing::SetUp();
    if (size > fuzzing::kMaxInput) {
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
