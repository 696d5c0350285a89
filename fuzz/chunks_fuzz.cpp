// libFuzzer target over the IFF/RIFF chunk reader: the input is a chunked file image.
// Containers ("RIFF", "LIST", "FORM") consume their form type and are walked into; every
// other chunk is a leaf whose bytes the handler reads in full, so a size that runs past
// the image is caught as an overrun.
#include <cstddef>
#include <cstdint>

#include "exec/chunks.h"

namespace {

volatile uint32_t sink;

uint32_t TakeChunk(uint32_t identifier, uint32_t size, const uint8_t *data)
{
    static const uint32_t containers[] = {ID_RIFF, MakeChunkId('L', 'I', 'S', 'T'), MakeChunkId('F', 'O', 'R', 'M')};
    for (uint32_t c : containers) {
        if (identifier == c) {
            return size >= 4 ? 4 : 0;
        }
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < size; i++) {
        sum += data[i];
    }
    sink = sink + sum;
    return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 22)) {
        return 0;
    }
    // libFuzzer's copy of the input ends where its heap block does.
    const uint32_t n = uint32_t(size);
    uint32_t at = ParseIFF(data, n, TakeChunk);
    // Chunks that follow the first, as a file of several top-level chunks has them.
    for (int i = 0; at != 0 && at < n && i < 64; i++) {
        at = WalkIFFChunks(data, n, at);
    }
    return 0;
}
