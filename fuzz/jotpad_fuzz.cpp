// libFuzzer target over Jotpad's line splitter: any bytes give lines no longer than an
// entry holds, and nothing is read past the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugins/jotpad/jotpad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the input's size, so that a read past it is seen.
    std::vector<char> text(data, data + size);
    uint64_t total = 0;
    SplitJotpadLines(text.data(), uint32_t(text.size()), [](void *sum, const char *line) {
        const size_t n = std::strlen(line);
        if (n >= JOTPAD_LINE_SIZE) {
            __builtin_trap();
        }
        *static_cast<uint64_t *>(sum) += n;
        return true;
    }, &total);
    if (total > size) {
        __builtin_trap();
    }
    return 0;
}
