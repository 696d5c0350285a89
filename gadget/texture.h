// The texture gadget (type 17): previews what the owner keeps: a texture stretched over the
// gadget, its mip levels side by side or its cube faces, a whole texture bank as a grid, the
// bank's current frame, or a bitmap's raster. The owner's record is copied at creation;
// the owner changes what is shown by writing into the gadget's type data afterwards. Its
// init function is the type table's (types.h).
// Sections: records, the per-type functions.
#pragma once
#include <cstdint>
#include "gadget/gadget.h"
#include "limner/bank.h"
#include "limner/texture.h"

// ---- records ------------------------------------------------------------------------------

enum : uint32_t {
    TEXGF_DRAW_FLAG0 = 0x1,        // handed to the texture as its drawing flag bit 0 while drawn
    TEXGF_MIPS = 0x2,              // the mip levels side by side (and cube faces sized from the texture)
    TEXGF_DRAW_FLAG1 = 0x8,        // handed to the texture as its drawing flag bit 1 while drawn
    TEXGF_EMPTY_BORDER = 0x200,    // a sunken border when there is nothing to show
    TEXGF_BLACK_BACKING = 0x800,   // an opaque black backing behind a texture with alpha
    TEXGF_OPAQUE = 0x1000,         // a texture with alpha drawn as opaque
};

enum : uint32_t {
    TEXTURE_MODE_TEXTURE = 0,      // any value but the three below
    TEXTURE_MODE_BANK = 32,        // the whole bank as a grid
    TEXTURE_MODE_FRAME = 64,       // the bank's current frame: its texture number `word1`
    TEXTURE_MODE_BITMAP = 1024,    // `texture` is a T_BITMAP whose raster is written
};

constexpr uint32_t TEXTURE_COLOUR_OPAQUE = 0x00FFFFFF;   // as TEXGF_OPAQUE
constexpr uint32_t TEXTURE_COLOUR_BLACK = 0xFF000000;    // as TEXGF_BLACK_BACKING
constexpr uint32_t TEXTURE_GADGET_OWNER_WORDS = 16;

struct T_TEXTURE_GADGET {
    uint32_t flags;                // TEXGF_
    int32_t largelod;              // frame mode: the frame's
    int16_t originx, originy;      // frame mode: the frame's hot spot, pixels
    T_TEXTURE *texture;            // the owner's; a T_BITMAP in bitmap mode
    T_TEXTURE_BANK *bank;          // the owner's
    uint32_t mode;                 // TEXTURE_MODE_
    uint32_t colour;               // ARGB; 0 at creation becomes 0xFFFFFFFF
    uintptr_t words[TEXTURE_GADGET_OWNER_WORDS];   // the owner's, not read here
    t_GadgetDisplay callback;      // after the texture or bitmap is drawn, or null
};

// ---- the per-type functions ------------------------------------------------------------------

uint32_t ControlTextureGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
void TrackTextureGadget(t_Window *window, t_gadget *gadget);
void DisplayTextureGadget(t_Window *window, t_gadget *gadget);
void DisplayTextureBankGadget(t_Window *window, t_gadget *gadget);
// The bank grid's cell size in pixels and the scale its textures are drawn at; 1 and no
// cells without a bank or textures.
float CalcTextureBankCells(t_gadget *gadget, uint16_t *cellwidth, uint16_t *cellheight);
