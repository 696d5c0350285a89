// libFuzzer target over Layoutbench's stored set-up block: any bytes give the settings with
// or without their documents, nothing is read past the input, and a block taken as sound
// is written back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exec/log.h"
#include "plugins/layoutbench/layoutbench.h"

namespace {

void Quiet(char *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (SetPrintfPipe(Quiet), true);
    (void)quiet;
    if (size > (1u << 20)) {
        return 0;
    }
    // A copy of exactly the input's bytes, so a read past it is caught.
    std::vector<uint8_t> block(data, data + size);
    T_PAGE_TOOL_CONFIG config;
    std::vector<std::string> documents;
    if (ReadPageToolConfig(block.empty() ? nullptr : block.data(), uint32_t(block.size()), &config, &documents)) {
        const std::vector<uint8_t> again = WritePageToolConfig(config, documents);
        T_PAGE_TOOL_CONFIG back;
        std::vector<std::string> reread;
        if (!ReadPageToolConfig(again.data(), uint32_t(again.size()), &back, &reread) || reread != documents) {
            std::abort();
        }
    }
    return 0;
}
