// libFuzzer target over Diagdeck's stored record, the "AppDiagdeck" set-up block: read, or refused with the record
// untouched; a block read is made again and reads back the same, byte for byte when no object was dropped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/diagdeck/diagdeck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > UINT32_MAX) {
        return 0;
    }
    T_DIAGDECK_CONFIG config = DefaultDiagdeckConfig();
    config.region = 0x5EED;
    if (!ReadDiagdeckBlock(data, uint32_t(size), &config)) {
        if (config.region != 0x5EED || !config.cpu.empty() || !config.user.empty()) {
            std::abort();
        }
        return 0;
    }
    const std::vector<uint8_t> again = MakeDiagdeckBlock(config);
    T_DIAGDECK_CONFIG back{};
    if (!ReadDiagdeckBlock(again.data(), uint32_t(again.size()), &back) || back.cpu.size() != config.cpu.size() ||
        back.user.size() != config.user.size() || MakeDiagdeckBlock(back) != again) {
        std::abort();
    }
    return 0;
}
