// The selectors' texts: five tables of 16 entries, one per section of the language script
// "Selectors". The text set-up of the program start installs them with its own tables and
// again whenever the language changes.
#pragma once
#include <cstdint>
#include "exec/mtext.h"

constexpr uint32_t SELECTOR_TEXT_COUNT = 16;   // entries of each table

extern T_MTEXT SelectorColourTexts;   // "Colour": channel names, layout, tear-off, buttons
extern T_MTEXT SelectorFileTexts;     // "File": the name and pattern labels, the parent button's hover
extern T_MTEXT SelectorFontTexts;     // "Font": the preview's first line, the error box, Cancel
extern T_MTEXT SelectorSoundTexts;    // "Sound"
extern T_MTEXT SelectorTextureTexts;  // "Texture"

void InitSelectorTexts();      // makes the five tables and installs them
bool InstallSelectorTexts();   // the current language; false when a section could not be read
void FreeSelectorTexts();

// Entry n of a table, "" before the table is installed.
const char *SelectorText(T_MTEXT *table, uint32_t n);
