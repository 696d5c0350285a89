// libFuzzer target over the RNC unpacker: the input is a packed block, header included.
// It is unpacked into a block of exactly the header's size (so any overrun is a fault), by
// the method the header names and by each method's decoder directly, and once into a
// block too small for it, which must be refused without a write past its end.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "compression/compression.h"

namespace {

// Larger headers are unpacked into this much, which must be refused.
constexpr uint32_t kMaxUnpacked = 1u << 20;

void UnpackInto(const uint8_t *data, uint32_t size, uint32_t destsize)
{
    // Never null, even for no bytes, as a loader's block is not.
    const std::unique_ptr<uint8_t[]> dest(new uint8_t[destsize]);
    UnpackRNC(data, dest.get(), size, destsize);
    UnpackRNCMethod1(data, dest.get(), size, destsize);
    UnpackRNCMethod2(data, dest.get(), size, destsize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 22)) {
        return 0;
    }
    const uint32_t n = uint32_t(size);
    if (!IsDataCompressed(data, n)) {
        return 0;
    }
    const uint32_t unpacked = GetRNCUnpackedSize(data, n);
    UnpackInto(data, n, unpacked <= kMaxUnpacked ? unpacked : kMaxUnpacked);
    if (unpacked > 1 && unpacked <= kMaxUnpacked) {
        UnpackInto(data, n, unpacked / 2);
    }
    return 0;
}
