// The bitmap selector: a file selector on image files with a preview gadget beside the
// list that shows the bitmap last loaded through it, and a kind code the owner reads back.
// Several files may be chosen; the names come back joined by commas with their count, so
// that a single name holding a comma is still taken whole. The record goes with the window,
// releasing the bitmap it loaded. A bank can be loaded from any file selector's choice.
// Sections: records, functions.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "limner/bank.h"
#include "limner/bitmap.h"
#include "selectors/filesel.h"

// ---- records ---------------------------------------------------------------------------------

struct T_BITMAPSEL_INIT {
    t_Window *owner;
    uintptr_t item;                // reported with the results
    const char *title;
    const char *folder;            // or null
    const char *name;              // or null
    const char *pattern;           // without a list or with index 0
    const char *ok;
    const char *cancel;            // or null
    t_List *patterns;              // or null
    uintptr_t patternindex;        // 1-based; 0 takes the pattern text
    uintptr_t kind;                // the owner's code, kept
    uintptr_t multiple;            // non-zero: several files may be chosen
};

struct T_BITMAPSEL {
    t_Window *window;
    T_FILE_SELECTOR *state;        // whose user data points back here
    uint32_t kind;
    T_BITMAP *bitmap;              // last loaded here; this record's reference
    t_gadget *preview;             // shows `bitmap`
    STRING names;                  // the chosen names joined by commas
    uint32_t count;                // of names
};

constexpr uint32_t BITMAPSEL_PREVIEW_ITEM = 0x300;
constexpr uint16_t BITMAPSEL_PREVIEW_SIDE = 128;   // pixels
constexpr uint16_t BITMAPSEL_OPEN = 0x0200;        // full path

// ---- functions ------------------------------------------------------------------------------------

T_BITMAPSEL *NewBitmapSelector(T_BITMAPSEL_INIT *init);   // null (logged) when it could not be made
T_BITMAPSEL *GetBitmapSelector(t_Window *window);          // null for another window
void FreeBitmapSelector(T_BITMAPSEL *record);              // null does nothing
// The highlighted file opened as a bitmap and kept by the record; null when it is no image.
T_BITMAP *LoadBitmapFromSelector(T_BITMAPSEL *record);
// The preview shows the bitmap (null: nothing); the record's own stays its own.
void SetSelectorPreviewBitmap(T_BITMAPSEL *record, T_BITMAP *bitmap);
// The names chosen: the selected list entries in order (files only), else the name field.
// Fills `names` and `count`; returns the count.
uint32_t CollectSelectorNames(T_BITMAPSEL *record);
// The highlighted file of a file selector opened in the display's bank list with the flag
// word; null when it is no bank.
T_TEXTURE_BANK *LoadTextureBankFromSelector(T_FILE_SELECTOR *state, uint16_t flags);
uint32_t BitmapSelectorMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
