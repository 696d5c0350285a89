// libFuzzer target over Stockroom's ".blk" reader: any bytes as a block file are read whole or
// refused, never past the file; a block read writes back to the same bytes. The same bytes as
// a stored "AppResource" block: taken only at its own size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzzing.h"
#include "plugins/stockroom/stockroom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string root = fuzzing::SetUp();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    uint32_t option = 0;
    if (ParseStockroomConfig(data, uint32_t(size), &option) && size != STOCKROOM_CONFIG_SIZE) {
        std::abort();
    }
    std::string why;
    T_BLOCK *block = DecodeBlockImage(data, size, "input.blk", &why);
    if (block == nullptr) {
        return 0;
    }
    const std::vector<uint8_t> again = EncodeBlockImage(block);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) {
        std::abort();
    }
    FreeBlock(block);
    const std::string host = fuzzing::WriteInput("input.blk", data, size);
    block = ReadBlockFile(exectest::Sys(host).c_str());
    if (block == nullptr) {
        std::abort();
    }
    FreeBlock(block);
    return 0;
}
