// libFuzzer target over Glare's stored set-up block "AppGlare": any bytes are read whole,
// refused for their marks or refused as damaged, never past the block; a block read encodes
// to a block of the same size that reads back to the same documents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzzing.h"
#include "plugins/glare/glare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    T_GLARE_TOOL_STATE state;
    if (ParseGlareToolState(data, uint32_t(size), &state) != GLARE_STATE_READ) {
        return 0;
    }
    const std::vector<uint8_t> block = EncodeGlareToolState(state);
    T_GLARE_TOOL_STATE back;
    if (block.size() != size || ParseGlareToolState(block.data(), uint32_t(block.size()), &back) != GLARE_STATE_READ ||
        back.docs.size() != state.docs.size()) {
        std::abort();
    }
    for (size_t i = 0; i < state.docs.size(); i++) {
        if (back.docs[i].name != state.docs[i].name || back.docs[i].background != state.docs[i].background ||
            back.docs[i].selected != state.docs[i].selected || back.docs[i].lightx != state.docs[i].lightx) {
            std::abort();
        }
    }
    return 0;
}
