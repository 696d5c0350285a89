// libFuzzer target over Sonobench's stored "AppSonobench" block: any bytes are read whole or
// refused; a block read encodes to one that reads back the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzzing.h"
#include "plugins/sonobench/sonobench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string root = fuzzing::SetUp();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    T_SONOBENCH_CONFIG config{};
    if (!DecodeSonobenchConfig(data, uint32_t(size), &config)) {
        return 0;
    }
    if (config.kind > SONO_KIND_VOICE || config.reverb.mode >= SPU_REVERB_MODES ||
        std::strlen(config.name) >= SONOBENCH_TEXT || std::strlen(config.samplefolder) >= SONOBENCH_TEXT ||
        std::strlen(config.bankfolder) >= SONOBENCH_TEXT) {
        std::abort();
    }
    uint8_t block[SONOBENCH_BLOCK_SIZE];
    EncodeSonobenchConfig(&config, block);
    T_SONOBENCH_CONFIG back{};
    if (!DecodeSonobenchConfig(block, sizeof(block), &back) || back.kind != config.kind ||
        std::strcmp(back.name, config.name) != 0 || std::strcmp(back.samplefolder, config.samplefolder) != 0 ||
        std::strcmp(back.bankfolder, config.bankfolder) != 0 || back.selectorentry != config.selectorentry ||
        std::memcmp(&back.reverb, &config.reverb, sizeof(back.reverb)) != 0) {
        std::abort();
    }
    return 0;
}
