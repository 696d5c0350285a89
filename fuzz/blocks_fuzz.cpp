// libFuzzer target over the bounded block reader that every tool's stored set-up block goes
// through: the bytes are read as a block of every field kind, in an order the input's first
// bytes choose, so any block gives values or a failed reader, never a read outside it.
#include <cstddef>
#include <cstdint>

#include "application/blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    // The first byte picks the reads, two bits each, the rest is the block.
    const uint8_t script = data[0];
    T_BLOCK_READER reader;
    InitBlockReader(&reader, data + 1, uint32_t(size - 1));
    char text[64];
    uint8_t bytes[16];
    for (int round = 0; round < 64 && reader.failed == 0; round++) {
        switch ((script >> ((round % 4) * 2)) & 3) {
        case 0:
            BlockReadU8(&reader);
            BlockReadU16(&reader);
            break;
        case 1:
            BlockReadU32(&reader);
            BlockReadF32(&reader);
            break;
        case 2:
            BlockReadText(&reader, text, sizeof(text));
            break;
        default:
            BlockReadBytes(&reader, bytes, sizeof(bytes));
            BlockSkip(&reader, 4);
            break;
        }
    }
    BlockReadComplete(&reader);
    return 0;
}
