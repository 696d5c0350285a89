// libFuzzer target over the Finder's two readers of outside data. The first input byte
// picks one; the rest is the input:
//   0  an "AppFinder" set-up block: read whole, with its header only, or refused; a block
//      read whole is made again and reads back the same records
//   1  a ".short" file: read or refused; one read is made again and reads back the same
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/finder/finder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > (1u << 22)) {
        return 0;
    }
    const uint8_t *rest = data + 1;
    const size_t left = size - 1;
    if (data[0] % 2 == 0) {
        T_FINDER_STORED stored;
        const int result = ReadFinderBlock(rest, uint32_t(left), &stored);
        if (result < 0 || result > 2 || (result != 0 && !stored.dirs.empty())) {
            std::abort();
        }
        if (result == 0) {
            const std::vector<uint8_t> again = MakeFinderBlock(stored);
            T_FINDER_STORED back;
            if (ReadFinderBlock(again.data(), uint32_t(again.size()), &back) != 0 ||
                back.dirs.size() != stored.dirs.size()) {
                std::abort();
            }
            for (size_t i = 0; i < back.dirs.size(); i++) {
                if (back.dirs[i].path != stored.dirs[i].path ||
                    back.dirs[i].positions.size() != stored.dirs[i].positions.size()) {
                    std::abort();
                }
            }
        }
        return 0;
    }
    T_SHORTCUT_DATA shortcut;
    if (ReadShortcutImage(rest, left, &shortcut)) {
        const std::vector<uint8_t> again = MakeShortcutImage(shortcut);
        T_SHORTCUT_DATA back;
        if (!ReadShortcutImage(again.data(), again.size(), &back) || back.name != shortcut.name ||
            back.target != shortcut.target || back.folder != shortcut.folder || back.bank != shortcut.bank ||
            back.icon != shortcut.icon || back.type != shortcut.type) {
            std::abort();
        }
    }
    return 0;
}
