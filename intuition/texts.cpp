// The windowing texts: three tables of the language script "Intuition".
#include "exec/mtext.h"
#include "intuition/intuition.h"

// Loads three global text tables, each from its own section of one script, and frees them by the
// same list.
T_MTEXT StartMenuTexts;
T_MTEXT TitleBarTexts;
T_MTEXT MsgBoxTexts;

namespace {

struct Table {
    T_MTEXT *texts;
    const char *section;
};

const Table kTables[] = {
    {&StartMenuTexts, "StartMenu"},
    {&TitleBarTexts, "TitleBar"},
    {&MsgBoxTexts, "MsgBox"},
};

constexpr const char *kScript = "Intuition";

}  // namespace

bool LoadIntuitionTexts()
{
    bool all = true;
    for (const Table &t : kTables) {
        InitMText(t.texts, 0);
        // The install call stands to the left of the &&, so a table that fails does not keep the
        // later ones from being loaded.
        all = InstallMTextFromScript(t.texts, kScript, t.section) && all;
    }
    return all;
}

void FreeIntuitionTexts()
{
    for (const Table &t : kTables) {
        FreeMText(t.texts);
    }
}
