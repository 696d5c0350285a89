// libFuzzer target over the multi-language tables: the input is an XML table. It is opened
// as the script "fuzz", so that installing "fuzz.xml" shares its text instead of reading a
// file; each section it names is installed in each of three languages and read back, and
// the element finder walks the rows, cells and data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "exec/mtext.h"
#include "exec/startup.h"
#include "fuzzing.h"

namespace {

constexpr uint32_t kLanguages = 3;
volatile uint32_t sink;

std::string SetUpTables()
{
    const std::string root = fuzzing::SetUp();
    AddScriptResourceHandler();
    InitList(&_ExecBase.languages, "Languages", nullptr, 0);
    AddLanguage("English", "English", 0, 0, 1033, 0);
    AddLanguage("French", "Francais", 1, 1, 1036, 0);
    AddLanguage("German", "Deutsch", 0, 2, 1031, 0);
    return root + "fuzz.xml";
}

void Install(const std::string &path, const std::string &section)
{
    for (uint32_t language = 0; language < kLanguages; language++) {
        _ExecBase.language = uint8_t(language);
        T_MTEXT table = {};
        if (InstallMText(&table, path.c_str(), section.c_str())) {
            const uint32_t n = CountMTextFields(&table);
            for (uint32_t i = 0; i <= n; i++) {
                sink = sink + uint32_t(std::strlen(GetFieldInMText(&table, i)));
            }
        }
        FreeMText(&table);
    }
}

void WalkElements(const char *from, const char *end, const char *const *tags)
{
    T_XML_RANGE range = {};
    while (from != nullptr && from < end) {
        from = FindXmlElement(&range, from, end, tags[0]);
        if (from != nullptr && tags[1] != nullptr) {
            WalkElements(range.start, range.start + range.length, tags + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = SetUpTables();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    t_Script *s = LoadScript("fuzz", 0, data, uint32_t(size));
    if (s == nullptr) {
        return 0;
    }
    for (const std::string &section : fuzzing::SectionNames(data, size)) {
        Install(path, section);
    }
    static const char *const tags[] = {"Row", "Cell", "Data", nullptr};
    WalkElements(s->start, s->end, tags);
    RemoveResource(&s->resource);
    return 0;
}
