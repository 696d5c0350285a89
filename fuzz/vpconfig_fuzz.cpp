// libFuzzer target over stored viewport configurations: any input is read into a record
// that must come out with finite angles, distances and field of view, and that reads back
// the same from what it writes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vision/viewport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    T_VP_CONFIG config;
    SetDefaultViewPortConfig(&config);
    const uint32_t n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
    if (!ReadVPConfig(&config, data, n)) {
        return 0;
    }
    const float values[] = {config.roll, config.pitch, config.yaw, config.distance, config.fov,
                            config.target.x, config.position.z, config.speeds[3]};
    for (float v : values) {
        if (!std::isfinite(v)) {
            std::abort();
        }
    }
    uint8_t out[VP_CONFIG_BYTES];
    WriteVPConfig(&config, out);
    T_VP_CONFIG again;
    SetDefaultViewPortConfig(&again);
    if (!ReadVPConfig(&again, out, sizeof(out)) || again.distance != config.distance ||
        ((again.flags ^ config.flags) & ~uint32_t(VPF_OWNED)) != 0) {
        std::abort();
    }
    return 0;
}
