// libFuzzer target over the script reader and writer: the input is a script text. Every
// section it names is read with a table of fixed, empty and open parameter counts whose
// parameters go through each getter; the words are walked one by one; then one section
// is rewritten in place into the temporary folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exec/script.h"
#include "fuzzing.h"

namespace {

const T_SCRIPT_COMMAND kTable[] = {
    {"LANG", 1, SCRIPT_ALL_PARAMS},
    {"NONE", 2, 0},
    {"ONE", 3, 1},
    {"TWO", 4, 2},
    {"FIVE", 5, 5},
    {"ALL", 6, SCRIPT_ALL_PARAMS},
    {nullptr, 0, 0},
};

volatile uint32_t sink;

void TakeParams(uint32_t code, t_sList *params)
{
    t_sNode *cursor = params->head;
    while (cursor != nullptr && cursor->succ != nullptr) {
        switch (code % 3) {
            case 0: sink = sink + uint32_t(GetIntParam(&cursor)); break;
            case 1: sink = sink + (GetFloatParam(&cursor) > 0.5f ? 1u : 0u); break;
            default: sink = sink + uint32_t(std::strlen(GetUpperStringParam(&cursor))); break;
        }
    }
    sink = sink + uint32_t(std::strlen(GetStringParam(&cursor)));
}

void Rewrite(t_Script *s, const std::string &section)
{
    t_sList *list = StartWriteScript(s, section.c_str());
    if (list == nullptr) {
        return;
    }
    T_SCRIPT_COMMAND_SAVE *c = WriteScriptCommand(list, kTable, 3);
    WriteScriptText(c, "a \"quoted\" text");
    WriteScriptHexLong(c, 0xBEEF);
    c = AddScriptCommand(s, "ALL");
    WriteScriptFloat(c, -1.5f);
    FinishWriteScript(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string root = fuzzing::SetUp();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    const std::string path = fuzzing::Folder() + "/fuzz.ini";
    t_Script *s = OpenScript(path.c_str(), 0, data, uint32_t(size));
    if (s == nullptr) {
        return 0;
    }
    const std::vector<std::string> sections = fuzzing::SectionNames(data, size);
    ReadScript(s, nullptr, kTable, TakeParams, 1);
    for (const std::string &name : sections) {
        ReadScript(s, name.c_str(), kTable, TakeParams, 1);
        ReadScriptSingleCommand(s, name.c_str(), "ONE", TakeParams, 1);
    }
    s->cursor = s->start;
    s->flags = uint16_t(s->flags & ~SCRIPTF_END);
    while (GetScriptCommandWord(s) != nullptr) {
        while (!IsEndOfScriptLine(s)) {
            ReadScriptWord(s);
        }
    }
    // Saved as a new file: replacing a written one makes the file system flush it.
    std::remove(path.c_str());
    Rewrite(s, sections.empty() ? std::string("Fuzz") : sections.back());
    CloseScript(s);
    return 0;
}
