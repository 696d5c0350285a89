// Texture banks: resources of type 258 in the active display's "Texture banks" list, each
// a numbered set of whole texture records kept in one ".bnk" file (icon sets, image
// strips). The textures live inside the bank, not in the texture list; they exist on the
// device while the bank is locked, and share the bank's hot spot unless the bank says
// otherwise. Sections: records, the bank functions, files, the resource handler.
#pragma once
#include <cstdint>
#include "exec/resources.h"
#include "exec/tables.h"
#include "limner/texture.h"

// ---- records ------------------------------------------------------------------------

constexpr uint32_t BANKF_OWN_HOTSPOTS = 0x1;    // each texture keeps its own hot spot
constexpr uint16_t BANK_FILE_VERSION = 9;
constexpr uint32_t BANK_FILE_IDENTIFIER = 0x00424E4B;

struct T_TEXTURE_BANK {
    T_RESOURCE resource;           // type 258
    uint32_t flags;                // BANKF_
    uint32_t word1;                // not used by the bank functions
    uint32_t savedflags;           // the flags word written with every texture record
    int16_t hotx, hoty;
    uint32_t word2;                // not used by the bank functions
    T_TABLE textures;              // whole T_TEXTURE records; entry n is texture n
};

// The creation record given to CreateResource.
struct T_TEXTURE_BANK_INIT {
    uint32_t count;                // the table's first capacity
    uint32_t flags;                // BANKF_
};

// ---- the bank functions ---------------------------------------------------------------------

void InitTextureBank(T_TEXTURE_BANK *b, const T_TEXTURE_BANK_INIT *init);
void FreeTextureBank(T_TEXTURE_BANK *b);        // every texture's data, the table and the record
void FreeTextureBankNode(t_Node *node);          // the list's free function
uint32_t GetBankTextureCount(const T_TEXTURE_BANK *b);
// Moves t into the bank: a copy of the whole record is appended and t's record freed.
void AddTextureToBank(T_TEXTURE_BANK *b, T_TEXTURE *t);
// Texture n (the last when n is too large), with the bank's hot spot unless the bank
// keeps each texture's own; null for an empty bank.
T_TEXTURE *SetBankActiveTexture(T_TEXTURE_BANK *b, uint32_t n);
void DrawImage(T_TEXTURE_BANK *b, uint32_t n, float x, float y);    // its hot spot lands on x, y
void DrawBankTextureScaled(T_TEXTURE_BANK *b, uint32_t n, float x, float y, float zoom);
// Entry index replaced by t (moved in as AddTextureToBank moves it) and the old entry's data
// freed; an index past the end appends. False when nothing was taken.
bool ReplaceTextureInBank(T_TEXTURE_BANK *b, T_TEXTURE *t, uint32_t index);
// The part of the texture coordinate square an entry covers: 1 on its long side.
void CalcWHFromAspectRatio(float *width, float *height, int32_t aspect);
// An editor's bank grid cell: 32 pixels square, smaller so that a row holds one cell.
constexpr int32_t BANK_GRID_CELL = 32;
void CalcTBGadgetWH(int32_t gadgetwidth, uint16_t *cellwidth, uint16_t *cellheight);

// ---- files -------------------------------------------------------------------------------------

// Bytes _SaveTextureBank writes, header included.
uint32_t GetTextureBankFileSize(const T_TEXTURE_BANK *b);
T_TEXTURE_BANK *LoadTextureBank(const char *path);   // null for versions other than 3, 4, 8, 9
uintptr_t _SaveTextureBank(T_TEXTURE_BANK *b);       // to its node name (the save path); 0 failed

// ---- the resource handler (type 258) -----------------------------------------------------------

void InitTextureBankSystem();
void RemoveTextureBankSystem();
uintptr_t TextureBankCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
