// libFuzzer target over the Treerover's reader of its "AppTreerover" set-up block: read, or
// refused; a block read is made again, reads back and is made again byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/treerover/treerover.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > UINT32_MAX) {
        return 0;
    }
    // A copy of the input's own size, so that a read past it is caught.
    const std::vector<uint8_t> block(data, data + size);
    T_TREEROVER_CONFIG config;
    if (!ReadTreeroverBlock(block.data(), uint32_t(block.size()), &config)) {
        return 0;
    }
    const std::vector<uint8_t> again = MakeTreeroverBlock(config);
    T_TREEROVER_CONFIG back;
    if (!ReadTreeroverBlock(again.data(), uint32_t(again.size()), &back) || MakeTreeroverBlock(back) != again ||
        back.path.size() != config.path.size() || back.views.size() != config.views.size()) {
        std::abort();
    }
    return 0;
}
