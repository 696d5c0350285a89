// The texture selector: a file selector on texture files with a preview gadget and two drop
// boxes that set the module-wide texture conversion (limner/texture.h): the pixel format and
// the number of mip levels. The owner hears every change as ACT_REQUESTER_PREVIEW and shows
// the chosen file in the preview as it likes. The record goes with the window.
// Sections: records, functions.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "gadget/gadget.h"
#include "limner/bank.h"
#include "limner/texture.h"
#include "selectors/filesel.h"

// ---- records ---------------------------------------------------------------------------------

struct T_TEXSEL_INIT {
    t_Window *owner;
    uintptr_t item;
    const char *title;
    const char *folder;            // or null
    const char *name;              // or null
    const char *pattern;
    const char *ok;
    const char *third;             // or null
    const char *cancel;
    t_List *patterns;              // or null
    uintptr_t mipcount;            // 1 to 9
    uintptr_t word12;              // kept
    uintptr_t format;              // pixel mode
    uintptr_t word14;              // kept
    float bumpscale;
    uintptr_t patternindex;        // 1-based; 0 takes the pattern text
    uintptr_t user;
};

struct T_TEXSEL {
    uintptr_t user;
    T_TEXTURE *texture;            // owned, released with the record; null unless the owner sets it
    T_TEXTURE_BANK *bank;          // the same
    t_Window *window;
    T_FILE_SELECTOR *state;        // whose user data points back here
    uint32_t mipcount;
    uintptr_t word12;
    uint32_t format;
    uintptr_t word14;
    float bumpscale;
    t_gadget *preview;
};

enum : uint32_t {
    TEXSEL_PREVIEW_ITEM = 0x300,
    TEXSEL_FORMAT_ITEM = 0x9010,
    TEXSEL_MIPS_ITEM = 0x9011,
};

// ---- functions ------------------------------------------------------------------------------------

T_TEXSEL *NewTextureSelector(T_TEXSEL_INIT *init);   // null (logged) when it could not be made
void RemoveTextureSelector(T_TEXSEL *record);        // null does nothing
void CreateTexturePreview(T_TEXSEL *record);
// The format box's entry shown for a pixel mode.
int32_t TextureFormatEntry(uint32_t format);
// The file selector callback of the texture selector; always 0.
uint32_t TextureSelectorMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
