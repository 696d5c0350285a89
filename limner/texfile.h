// Texture resources and texture files. Textures are resources of type 257 in the active
// display's "Texture list"; a ".tex" file keeps a texture with all its levels exactly as
// the device takes them. Textures also open from every registered image format (through
// a bitmap), save as images, refresh from their file, come as one-frame bitmap textures of
// an application, and source image maps convert in batch into ".tex" files.
// Sections: the ".tex" record, files, image files, refresh and bitmap textures, cuts,
// conversion, the resource handler.
#pragma once
#include <cstdint>
#include "exec/resources.h"
#include "exec/rfile.h"
#include "limner/texture.h"

struct APPLICATION_STATE;   // the application module's; only passed through here

// Resource open options of the texture type: the option bit 0x0008 creates the device
// texture when the texture is locked.
constexpr uint16_t TEX_OPEN_CONVERT = 0x034C;   // complete path, lock on add, owned name, 8 and 4
constexpr uint16_t TEX_OPEN_BITMAP = 0x01CC;    // the same, shared instead of the complete path

constexpr uint16_t TEXTURE_FILE_VERSION = 9;
constexpr uint32_t TEXTURE_FILE_IDENTIFIER = 0x00544558;

// ---- the ".tex" record ------------------------------------------------------------

// Bytes of the 112-byte table (YIQ_422, AYIQ_8422) or 1024-byte palette (P_8, AP_88); 0 else.
uint32_t GetTexturePaletteSize(uint32_t format);
// Bytes WriteTextureRecord writes for t, name included.
uint32_t GetTextureRecordSize(const T_TEXTURE *t);
// A free texture (use count 1, type 257) read from a record of the given version; levels
// above the active display's maximum texture size are skipped. Null, logged, when the
// record is damaged or runs past the stream.
T_TEXTURE *ReadTextureRecord(T_RFILE *f, const char *name, uint16_t version);
// The version-9 record, field by field, little-endian; the data pointer's place is 0.
void WriteTextureRecord(T_RFILE *f, T_TEXTURE *t);

// ---- files --------------------------------------------------------------------------

T_TEXTURE *LoadTexFile(const char *path);           // null when the stream is refused
uintptr_t SaveTexture(T_TEXTURE *t);                // to its node name (the save path); 0 failed
uintptr_t TexFileFormat(const char *name, uint32_t command, uintptr_t texture);

// ---- image files ----------------------------------------------------------------------

void AddTextureImageFormats();                      // each bitmap format, also for type 257
uintptr_t TextureImageFormat(const char *name, uint32_t command, uintptr_t texture);
T_TEXTURE *LoadTextureFile(const char *path);       // a free texture, reduced to powers of two
uintptr_t SaveTextureAsBitmap(T_TEXTURE *t);        // level 0 in the path's image format

// ---- refresh and bitmap textures --------------------------------------------------------

T_TEXTURE *RebuildTexture(T_TEXTURE *t);            // null: no name, no file or no open
// The hooks through which the application module opens a resource relative to an
// application's folder; installed in _ExecBase.apphooks (slots APPHOOK_OPEN and
// APPHOOK_EXISTS). Unset, plain opens are used.
typedef T_RESOURCE *(*t_AppOpenHook)(APPLICATION_STATE *app, t_List *list, const char *name, uint16_t flags,
                                     uint32_t option);
typedef uint8_t (*t_AppExistsHook)(APPLICATION_STATE *app, t_List *list, const char *name, uint16_t flags);
// A resource texture of an application's image, unscaled in a power-of-two texture, with
// one cut covering the image; opened again (counted) when already open under that name.
T_TEXTURE *LoadBitmapTexture(APPLICATION_STATE *app, const char *name, uint32_t option);

// ---- cuts -----------------------------------------------------------------------------------

void AddCutPosToTexture(T_TEXTURE *t, const T_TEX_CUT *cut);
uint32_t GetTextureCutCount(const T_TEXTURE *t);
T_TEX_CUT *GetTextureCut(const T_TEXTURE *t, uint32_t n);   // null past the count

// ---- conversion -------------------------------------------------------------------------------

// The drive source maps must be on (a setting of the content tools); 'X' by default.
void SetTextureMapDrive(char letter);
// Converts the image map named by source into outRoot + its folder + bare name + ".tex".
// False, logged, when the name is off the map drive, leaves the output root, or the
// image is missing or cannot be converted.
bool ConvertTextureMap(T_TEXTURE *source, const char *outRoot, uint32_t format, uint32_t levels);
// The image file source opened as a texture with the current conversion format and mip
// count and written as the ".tex" file destination: under a temporary name beside it, then
// renamed over it, so a failed write leaves it as it was. True when it reads back as made.
bool ConvertTextureFile(const char *source, const char *destination);

// ---- the resource handler (type 257) -----------------------------------------------------------

// InitTextureSystem, RemoveTextureSystem, TextureCommand and FreeTextureNode are declared
// with the texture record (limner/texture.h).
