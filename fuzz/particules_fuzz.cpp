// libFuzzer target over Particules' stored set-up block "AppParticule": any bytes are read
// whole or refused, never past the block; a block read encodes to a block of the same size
// that reads back to the same documents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzzing.h"
#include "plugins/particules/particules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    T_PARTICULE_TOOL_STATE state;
    if (!ParseParticuleToolState(data, uint32_t(size), &state)) {
        return 0;
    }
    const std::vector<uint8_t> block = EncodeParticuleToolState(state);
    T_PARTICULE_TOOL_STATE back;
    if (block.size() != size || !ParseParticuleToolState(block.data(), uint32_t(block.size()), &back) ||
        back.docs.size() != state.docs.size()) {
        std::abort();
    }
    for (size_t i = 0; i < state.docs.size(); i++) {
        if (back.docs[i].name != state.docs[i].name || back.docs[i].background != state.docs[i].background ||
            back.docs[i].selected != state.docs[i].selected) {
            std::abort();
        }
    }
    return 0;
}
