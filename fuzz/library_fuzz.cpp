// libFuzzer target over the library reader that vets a plug-in before it is opened: any
// bytes give a list or a refusal, never a read outside the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> names;
    std::string error;
    platform::ListLibraryFunctions(data, size, &names, &error);
    return 0;
}
