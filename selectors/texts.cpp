// The selectors' text tables and their installation from the script "Selectors".
#include "selectors/texts.h"

// Holds the five text tables and ties each to its script section through kTables, which the
// set-up, install and free loops share. InitSelectorTexts makes the tables and has to come before
// the first InstallSelectorTexts.
T_MTEXT SelectorColourTexts;
T_MTEXT SelectorFileTexts;
T_MTEXT SelectorFontTexts;
T_MTEXT SelectorSoundTexts;
T_MTEXT SelectorTextureTexts;

namespace {

constexpr const char *kScript = "Selectors";

struct Table {
    T_MTEXT *texts;
    const char *section;
};

constexpr Table kTables[] = {
    {&SelectorColourTexts, "Colour"}, {&SelectorFileTexts, "File"}, {&SelectorFontTexts, "Font"},
    {&SelectorSoundTexts, "Sound"},   {&SelectorTextureTexts, "Texture"},
};

}  // namespace

void InitSelectorTexts()
{
    for (const Table &t : kTables) {
        InitMText(t.texts, SELECTOR_TEXT_COUNT);
    }
    InstallSelectorTexts();
}

bool InstallSelectorTexts()
{
    bool all = true;
    for (const Table &t : kTables) {
        // The call stands before && so that a failed section does not keep the later ones from
        // being installed.
        all = InstallMTextFromScript(t.texts, kScript, t.section) && all;
    }
    return all;
}

void FreeSelectorTexts()
{
    for (const Table &t : kTables) {
        FreeMText(t.texts);
    }
}

const char *SelectorText(T_MTEXT *table, uint32_t n)
{
    // A table without fields is not asked for one, and a null result becomes an empty string, so
    // callers never get null.
    const char *text = table != nullptr && table->made != 0 && CountMTextFields(table) != 0
                           ? GetFieldInMText(table, n)
                           : nullptr;
    return text != nullptr ? text : "";
}
