// libFuzzer target over Skyforge's reader of its 1176-byte set-up block: the input is the
// block. A refused block leaves the config untouched; a block read keeps its indexes in
// range and its floats finite, and written again reads back the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzing.h"
#include "plugins/skyforge/skyforge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string root = fuzzing::SetUp();
    (void)root;
    // An exact copy: a read past the block's end shows under the sanitizer.
    std::vector<uint8_t> block(data, data + size);
    T_WORLD_TOOL_CONFIG config;
    DefaultWorldToolConfig(&config, 0xFF000000);
    uint8_t before[WORLD_TOOL_BLOCK_SIZE];
    WriteWorldToolBlock(&config, before);
    const bool read = ReadWorldToolBlock(&config, block.empty() ? nullptr : block.data(), uint32_t(block.size()));
    uint8_t again[WORLD_TOOL_BLOCK_SIZE];
    WriteWorldToolBlock(&config, again);
    if (!read) {
        if (std::memcmp(before, again, sizeof(again)) != 0) {
            std::abort();
        }
        return 0;
    }
    if (config.currentviewport >= WORLD_TOOL_VIEWPORTS || config.coordinatesystem > 6 ||
        !std::isfinite(config.loadingthreshold) || !std::isfinite(config.globe[0]) ||
        !std::isfinite(config.globe[1]) || std::strlen(config.worldname) >= WORLD_TOOL_PATH) {
        std::abort();
    }
    T_WORLD_TOOL_CONFIG back;
    DefaultWorldToolConfig(&back, 0);
    uint8_t third[WORLD_TOOL_BLOCK_SIZE];
    if (!ReadWorldToolBlock(&back, again, sizeof(again))) {
        std::abort();
    }
    WriteWorldToolBlock(&back, third);
    if (std::memcmp(again, third, sizeof(third)) != 0) {
        std::abort();
    }
    return 0;
}
