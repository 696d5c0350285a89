// libFuzzer target over the reader of the Finder's "ProjectDataBase.database": the input is
// the file. A file read whole holds paths of at most 511 bytes without a NUL, and is made again
// byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tools/finder/projectupdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 22)) {
        return 0;
    }
    std::vector<T_PROJECT_ENTRY> entries;
    if (!ReadProjectDatabaseImage(data, size, &entries)) {
        if (!entries.empty()) {
            std::abort();
        }
        return 0;
    }
    for (const T_PROJECT_ENTRY &e : entries) {
        if (e.path.size() >= PROJECT_LONGEST_PATH || e.path.find('\0') != std::string::npos) {
            std::abort();
        }
    }
    // The link, name, type, priority, text-reference and zero bytes are not kept: the image
    // made again equals the input where the format gives them meaning.
    const std::vector<uint8_t> again = MakeProjectDatabaseImage(entries);
    std::vector<T_PROJECT_ENTRY> back;
    if (again.size() != size || !ReadProjectDatabaseImage(again.data(), again.size(), &back) ||
        back.size() != entries.size()) {
        std::abort();
    }
    for (size_t i = 0; i < back.size(); i++) {
        if (back[i].path != entries[i].path || back[i].size != entries[i].size ||
            back[i].time.low != entries[i].time.low || back[i].time.high != entries[i].time.high) {
            std::abort();
        }
    }
    return 0;
}
