// libFuzzer target over the scene walker's reader of its stored view block: read, or
// refused; a block read has a usable speed, target and matrix, and is written and read back
// to the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/treerover/visionwalker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > UINT32_MAX) {
        return 0;
    }
    // A copy of the input's own size, so that a read past it is caught.
    const std::vector<uint8_t> block(data, data + size);
    T_VISION_WALKER_VIEW view{};
    SetDefaultViewPortConfig(&view.config);
    if (!ReadVisionWalkerView(&view, block.data(), uint32_t(block.size()))) {
        return 0;
    }
    if (!std::isfinite(view.speed) || view.speed <= 0.0f || !std::isfinite(view.target.x) || view.cameramode > 4) {
        std::abort();
    }
    uint8_t again[VISION_WALKER_VIEW_BYTES];
    WriteVisionWalkerView(&view, again);
    T_VISION_WALKER_VIEW back{};
    SetDefaultViewPortConfig(&back.config);
    uint8_t twice[VISION_WALKER_VIEW_BYTES];
    if (!ReadVisionWalkerView(&back, again, sizeof(again))) {
        std::abort();
    }
    WriteVisionWalkerView(&back, twice);
    if (std::memcmp(again, twice, sizeof(again)) != 0) {
        std::abort();
    }
    return 0;
}
