// libFuzzer target over the Console's two readers of outside data. The first input byte
// picks one; the rest is the input:
//   0  an "AppConsole" set-up block: read, or refused; a block read is made again and reads
//      back the same
//   1  a dropped text file's bytes: every line handed over ends with its NUL within 511
//      bytes
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tools/console/console.h"

namespace {

void CheckLine(char *text)
{
    if (std::strlen(text) >= CONSOLE_LINE_BYTES) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t *rest = data + 1;
    const size_t left = size - 1;
    if (data[0] % 2 == 0) {
        T_CONSOLE_CONFIG config{};
        if (left <= UINT32_MAX && ReadConsoleBlock(rest, uint32_t(left), &config)) {
            const std::vector<uint8_t> again = MakeConsoleBlock(config);
            T_CONSOLE_CONFIG back{};
            if (!ReadConsoleBlock(again.data(), uint32_t(again.size()), &back) || back.fontname != config.fontname ||
                back.maxlines != config.maxlines) {
                std::abort();
            }
        }
    } else {
        FeedTextToPipe(rest, left, CheckLine);
    }
    return 0;
}
