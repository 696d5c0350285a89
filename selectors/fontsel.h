// The font selector: a file selector on font files with a preview list at its right that
// shows sample lines in the font last loaded through it. The owner calls
// LoadFontFromSelector on a preview or OK result. The record holds the last font it loaded
// and goes with the window, releasing that font.
// Sections: records, functions.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "limner/font.h"
#include "selectors/filesel.h"

// ---- records ---------------------------------------------------------------------------------

struct T_FONTSEL_INIT {
    t_Window *owner;
    uintptr_t item;                // reported with the results
    const char *title;
    const char *folder;            // or null
    const char *name;              // or null
    const char *pattern;           // without a list or with index 0
    const char *ok;
    t_List *patterns;              // or null
    uintptr_t patternindex;        // 1-based; 0 takes the pattern text
    const char *fontname;          // copied for the owner, not read here
    uintptr_t user;
};

struct T_FONTSEL {
    T_FONT *font;                  // last loaded here; this record's reference
    t_Window *window;
    T_FILE_SELECTOR *state;        // whose user data points back here
    uintptr_t user;
    t_gadget *preview;             // its font pointer is this record's font, never its own
    STRING fontname;
};

constexpr uint32_t FONTSEL_PREVIEW_ITEM = 0x9010;
constexpr uint16_t FONTSEL_PREVIEW_WIDTH = 128;   // pixels
constexpr uint16_t FONTSEL_BY_PATH = 0x3CC;       // full path, locked, shared, owned name, 0x8, 0x4
constexpr uint16_t FONTSEL_BY_NAME = 0x1CC;
constexpr uint32_t FONTSEL_ERROR_ITEM = 48;

// ---- functions ------------------------------------------------------------------------------------

T_FONTSEL *NewFontSelector(T_FONTSEL_INIT *init);   // null (logged) when it could not be made
// The chosen font, shown in the preview; null with the error box on the selector.
T_FONT *LoadFontFromSelector(T_FONTSEL *record, uint16_t bypath);
void FreeFontSelector(T_FONTSEL *record);           // null does nothing
void CreateFontPreview(T_FONTSEL *record);
// The file selector callback of the font selector; always 0.
uint32_t FontSelectorMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
