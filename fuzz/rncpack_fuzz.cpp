// libFuzzer target over the RNC packer: the input is packed with method 2 into exactly the
// bound the packer promises, and what it packed must unpack with the landed unpacker to the
// input, byte for byte. A packing the bound cannot hold returns 0 and writes nothing past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "compression/compression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    const uint32_t n = uint32_t(size);
    const std::unique_ptr<uint8_t[]> packed(new uint8_t[n + RNC_PACK_SLACK]);
    const uint32_t length = PackRNC(data, packed.get(), n, 2);
    if (length == 0) {
        return 0;
    }
    if (length > n + RNC_PACK_SLACK || GetRNCUnpackedSize(packed.get(), length) != n) {
        std::abort();
    }
    const std::unique_ptr<uint8_t[]> out(new uint8_t[n + 1]);
    if (UnpackRNC(packed.get(), out.get(), length, n) != RNC_OK || (n > 0 && std::memcmp(out.get(), data, n) != 0)) {
        std::abort();
    }
    return 0;
}
