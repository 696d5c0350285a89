// What the session files' sources share: the parameters and user words of a read line and
// one section written through the section rewrite.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "exec/script.h"

namespace sessionfiles {

// A text into a fixed buffer, cut to fit and always ended.
template <size_t N>
inline void CopyBounded(char (&dest)[N], const char *source)
{
    const size_t n = source != nullptr ? strnlen(source, N - 1) : 0;
    std::memmove(dest, source != nullptr ? source : "", n);
    dest[n] = 0;
}

uint32_t CountParams(t_sList *params);
const char *Param(t_sList *params, uint32_t index);          // "" past the end
uintptr_t UserWord(t_sList *params, uint32_t which);         // 1 or 2; 0 without parameters
// A whole-number parameter within [low, high]; false (logged with the keyword) outside.
bool ParamInRange(t_sList *params, uint32_t index, int32_t low, int32_t high, const char *keyword, int32_t *out);
// A line with fewer parameters than the table asks is refused, logged once.
bool HasParams(t_sList *params, uint32_t count, const char *keyword);

// The script of the path, or null (logged).
t_Script *LoadSessionScript(const char *path);
void ReleaseScript(t_Script *script);

// Loads the script, hands the section's command list to `fill`, saves, releases.
template <typename Fill>
bool WriteSection(const char *path, const char *section, Fill fill)
{
    t_Script *script = LoadSessionScript(path);
    if (script == nullptr) {
        return false;
    }
    t_sList *list = StartWriteScript(script, section);
    bool saved = false;
    if (list != nullptr) {
        fill(list);
        saved = FinishWriteScript(script);
    }
    ReleaseScript(script);
    return saved;
}

}  // namespace sessionfiles
