// libFuzzer target over Magnify's reader of its "AppMagnify" set-up block: the input is the
// block. A block read keeps its magnification in 2 to 20 and, written again, reads back the
// same; a refused one leaves the defaults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/magnify/magnify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact copy: a read past the block's end shows under the sanitizer.
    std::vector<uint8_t> block(data, data + size);
    T_MAGNIFY_CONFIG config{};
    const bool read = ReadMagnifyBlock(block.empty() ? nullptr : block.data(), block.size(), &config);
    if (config.magnification < MAGNIFY_MIN || config.magnification > MAGNIFY_MAX) {
        std::abort();
    }
    if (!read) {
        const T_MAGNIFY_CONFIG d = DefaultMagnifyConfig();
        if (std::memcmp(&d, &config, sizeof(d)) != 0) {
            std::abort();
        }
        return 0;
    }
    uint8_t again[MAGNIFY_BLOCK_SIZE];
    WriteMagnifyBlock(again, config);
    T_MAGNIFY_CONFIG back{};
    if (!ReadMagnifyBlock(again, sizeof(again), &back) || std::memcmp(&back, &config, sizeof(back)) != 0) {
        std::abort();
    }
    return 0;
}
