// Textures: resources of type 257 holding an image in a GPU pixel mode as a chain of
// power-of-two levels, as texel data in main memory and as a device texture. A texture is
// made from a raster (resized, converted, mip-mapped), from a colour or a function, or as
// the normalisation cube; binding puts it on a stage. Sections: records, conversion
// settings, sizes, making textures, binding, the resource handler.
#pragma once
#include <cstdint>
#include "exec/resources.h"
#include "exec/strings.h"
#include "exec/tables.h"
#include "limner/colour.h"
#include "limner/raster.h"

namespace gpu {
struct Texture;
}

// ---- records ------------------------------------------------------------------------

constexpr uint32_t TEXF_CUBEMAP = 0x20;
constexpr uint32_t TEXF_ALPHA = 0x80;          // the texels have alpha
constexpr uint32_t TEXF_HARD_ALPHA = 0x100;    // every alpha is 0 or 255 (with TEXF_ALPHA)
constexpr uint32_t TEXF_DROPPED = 0x200;       // top levels dropped on loading
constexpr uint32_t TEXF_RENDERTARGET = 0x40;   // the device texture is a render target

// The device texture field when there is none.
inline gpu::Texture *const NO_DEVICE_TEXTURE = reinterpret_cast<gpu::Texture *>(~uintptr_t(0));

struct T_TEXTURE {
    T_RESOURCE resource;           // name: the bare name; type 257
    uint32_t flags;                // TEXF_
    int16_t hotx, hoty;            // the point that lands on the drawing position
    uint16_t width, height;        // texels of level 0
    gpu::Texture *device;          // NO_DEVICE_TEXTURE when none
    uint32_t datasize;             // bytes of texel data, all levels (and six faces)
    uint8_t addressu, addressv;    // 1 wrap, 3 clamp
    uint8_t alpha;                 // 1 when locked with flag 0x80
    // The level descriptor, in the order texture files store it.
    int32_t smalllod, largelod;    // log2 of the smallest and largest level's larger side
    int32_t aspect;                // log2 width / height, negative when taller
    uint32_t format;               // pixel mode of the texels
    float bumpscale;
    uint32_t mipcount;             // levels the device texture gets
    uint8_t *data;                 // texel data, owned
    uint8_t *palette;              // 1024 bytes (r, g, b, a) for P_8 and AP_88, 112 for YIQ; owned
    T_TABLE *cuts;                 // T_TEX_CUT, owned, or null
    STRING name;                   // the full name it was made or loaded under
};

struct T_TEX_CUT {
    float left, top, right, bottom;    // fractions of the texture's width and height
    float originx, originy;
};

// The creation record given to CreateResource; cleared before use.
struct T_TEXTURE_DESC {
    uint32_t flags;
    uint8_t addressu, addressv;    // 0 means 1
    int16_t hotx, hoty;
    int32_t smalllod, largelod, aspect;
    uint32_t format;               // 255 screen mode, 254 depth mode of the active display
    float bumpscale;
    uint32_t mipcount;
    uint8_t *data;                 // given texel data, taken over; null: allocated
    uint8_t *palette;
};

// ---- conversion settings ------------------------------------------------------------------

void SetTextureConversionFormat(uint32_t mode);    // default RGB_565
void SetTextureConversionMipLevel(uint32_t n);     // levels and mip count, default 8
void SetTextureConversionMipCount(uint32_t n);     // mip count only, default 8
void SetTextureConstantColour(uint32_t argb);
uint32_t GetTextureConversionFormat();
uint32_t GetTextureConversionLevels();
uint32_t GetTextureConversionMipCount();
void ResetTextureConversionSettings();             // the defaults

// ---- sizes ----------------------------------------------------------------------------------

uint32_t GetTextureLodLog2(uint32_t n);            // smallest k with 2^k >= n, at most 11
int32_t GetAspectRatioLog2(uint32_t width, uint32_t height);
void CalcTextureLods(int32_t out[3], uint32_t width, uint32_t height, uint32_t levels);
uint32_t CalcLevelsSize(int32_t small, int32_t large, int32_t aspect, uint32_t mode);
uint32_t CalcTextureSize(T_TEXTURE *t);            // sets width, height and data size
uint8_t FormatContainsAlpha(uint32_t mode);
// CreateTexture fills textures of this format with the image: a pixel writer stores the
// texels, or, for P_8, the quantiser builds the palette and the indices.
bool TextureFormatWritable(uint32_t mode);
void MakeTextureSize(uint16_t *width, uint16_t *height);
// Level sides of a texture: level 0 halved `level` times (a side may reach 0).
void GetTextureLevelSize(const T_TEXTURE *t, uint32_t level, uint32_t *width, uint32_t *height);
uint32_t GetTextureLevelBytes(uint32_t mode, uint32_t width, uint32_t height);

// ---- making textures ---------------------------------------------------------------------------

// Options bit 0: a resource of the active display's texture list; bit 1: reduce to
// power-of-two sides instead of enlarging the canvas. The raster is changed in place.
T_TEXTURE *CreateTexture(T_RASTER *raster, const char *name, uint32_t options);
void InitTexture(T_TEXTURE *t, T_TEXTURE_DESC *d);
void FreeTextureData(T_TEXTURE *t);                 // data, palette, cuts and name
void FreeTexture(T_TEXTURE *t);                     // a free texture: its data and the record
T_TEXTURE *CreateTextureFromColour(uint32_t mode, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void SetTexelColour(T_TEXTURE *t, float u, float v, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
typedef void (*t_TextureFunction)(T_FCOLOUR *out, void *user, float u, float v);
T_TEXTURE *CreateFunctionTexture(const char *name, uint32_t mode, uint32_t width, uint32_t height,
                                 t_TextureFunction callback, void *user);
T_TEXTURE *MakeNormalizeMap(uint32_t size);

// ---- binding ---------------------------------------------------------------------------------------

void SetActiveTexture(uint32_t stage, T_TEXTURE *t);

// ---- the resource handler (type 257) -------------------------------------------------------------

void InitTextureSystem();
void RemoveTextureSystem();
uintptr_t TextureCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
void FreeTextureNode(t_Node *node);
