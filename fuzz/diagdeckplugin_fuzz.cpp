// libFuzzer target over the Diagdeck plug-in's stored record, the "AppDiagdeckPlugin" set-up block: read, or refused
// with the record untouched; a block read is made again and reads back the same, with the meter's words in range.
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
    if (!ReadDiagdeckPluginBlock(data, uint32_t(size), &config)) {
        if (config.region != 0x5EED || !config.cpu.empty() || !config.user.empty()) {
            std::abort();
        }
        return 0;
    }
    if ((config.soundwindow >> 16) >= DIAG_SOUND_KINDS || (config.soundwindow & 0xFFFF) > DIAG_SOUND_ALPHA_MAX) {
        std::abort();
    }
    const std::vector<uint8_t> again = MakeDiagdeckPluginBlock(config);
    T_DIAGDECK_CONFIG back{};
    if (!ReadDiagdeckPluginBlock(again.data(), uint32_t(again.size()), &back) || back.cpu.size() != config.cpu.size() ||
        back.user.size() != config.user.size() || MakeDiagdeckPluginBlock(back) != again) {
        std::abort();
    }
    return 0;
}
