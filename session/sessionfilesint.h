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

// The script a save of several sections gathers them in, with its path: set while the save
// writes its sections, so that the file is replaced once and a kill never leaves a mix.
struct SectionBatch {
    t_Script *script = nullptr;
    const char *path = nullptr;
};
inline thread_local SectionBatch sectionbatch;

// The gathering script when it is the one of the path, or null.
inline t_Script *BatchScriptFor(const char *path)
{
    const SectionBatch &b = sectionbatch;
    return b.script != nullptr && path != nullptr && std::strcmp(b.path, path) == 0 ? b.script : nullptr;
}

// Loads the script, hands the section's command list to `fill`, saves, releases. While a
// batch of the path is open, the section goes into its script in memory instead.
template <typename Fill>
bool WriteSection(const char *path, const char *section, Fill fill)
{
    t_Script *batch = BatchScriptFor(path);
    t_Script *script = batch != nullptr ? batch : LoadSessionScript(path);
    if (script == nullptr) {
        return false;
    }
    t_sList *list = StartWriteScript(script, section);
    bool saved = false;
    if (list != nullptr) {
        fill(list);
        saved = batch != nullptr ? FinishWriteScriptInMemory(script) : FinishWriteScript(script);
    }
    if (batch == nullptr) {
        ReleaseScript(script);
    }
    return saved;
}

// Runs `write` (section writes of the path) with a batch open, then saves the file once:
// all the sections, or nothing when one of them fails.
template <typename Write>
bool WriteSectionsOnce(const char *path, Write write)
{
    t_Script *script = LoadSessionScript(path);
    if (script == nullptr) {
        return false;
    }
    const SectionBatch outer = sectionbatch;
    sectionbatch = {script, path};
    const bool written = write();
    sectionbatch = outer;
    const bool saved = written && SaveScriptText(script);
    ReleaseScript(script);
    return saved;
}

}  // namespace sessionfiles
