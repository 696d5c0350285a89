// Rasters: blocks of pixels in main memory in one of 37 numbered pixel modes. Every
// generic operation goes through the per-mode pixel readers and writers (pixel <-> ARGB
// word). Mode 255, wherever a mode is taken, means the screen raster mode of the active
// display. Sections: modes, records, pixel access, conversion, per-pixel colour
// operations, frame-buffer transfers, geometry, quantiser and special conversions.
#pragma once
#include <cstdint>

// ---- pixel modes ------------------------------------------------------------

enum : uint16_t {
    RM_RGB_332 = 0, RM_YIQ_422, RM_A_8, RM_I_8, RM_AI_44, RM_P_8, RM_RSVD0, RM_RSVD1,
    RM_16BIT, RM_AYIQ_8422, RM_RGB_565, RM_ARGB_1555, RM_ARGB_4444, RM_AI_88, RM_AP_88,
    RM_BGR_888, RM_ARGB_8888, RM_ARGB_8332, RM_DXT1, RM_DXT2, RM_DXT3, RM_DXT4, RM_DXT5,
    RM_V8U8, RM_L6V5U5, RM_X8L8V8U8, RM_Q8W8V8U8, RM_V16U16, RM_W11V11U10, RM_D16_LOCK,
    RM_D32, RM_D15S1, RM_D24S8, RM_D16, RM_D24X8, RM_D24X4S4, RM_AXYZ_8888,
    RM_COUNT,               // 37
    RM_SCREEN = 255,        // the active display's screen raster mode
};

extern const char *const format_names[RM_COUNT];

uint16_t GetBytesPerPixel(uint16_t mode);     // 0 for DXT1, DXT2, DXT4; 1 for any number above 36

// The screen raster mode that mode 255 stands for; the device layer sets it from the
// active display whenever a display becomes active. ARGB_8888 until then.
void SetScreenRasterMode(uint16_t mode);
uint16_t GetScreenRasterMode();
uint16_t ResolveRasterMode(uint16_t mode);    // 255 -> the screen raster mode

// ---- records ----------------------------------------------------------------

struct T_RPOS {             // a rectangle of the windowing system
    int16_t x, y, w, h;
};

struct T_RASTER {
    uint8_t *data;          // rows top to bottom, width x bytes-per-pixel each, owned
    uint32_t *palette;      // 256 ARGB words or null, owned
    uint32_t size;          // bytes of data
    uint16_t width, height;
    uint16_t mode;          // never 255 once allocated
};

void InitRaster(T_RASTER *r);                 // clears both buffer pointers
uint32_t CalcRasterSize(uint16_t mode, uint16_t width, uint16_t height);
void AllocRaster(T_RASTER *r, uint16_t mode, uint16_t width, uint16_t height);  // data null on failure
void AllocRasterPalette(T_RASTER *r, const uint32_t *palette);  // null palette: left unfilled
void FreeRaster(T_RASTER *r);
void CopyRasterInfo(const T_RASTER *src, T_RASTER *dst);        // the two then share buffers

// ---- pixel access -----------------------------------------------------------

typedef uint32_t (*t_PixelReader)(const uint8_t *pixel);
typedef uint32_t (*t_PixelWriter)(uint8_t *pixel, uint32_t argb);  // returns bytes stored

extern const t_PixelReader PixelReaders[RM_COUNT];   // null: the mode has no reader
extern const t_PixelWriter PixelWriters[RM_COUNT];   // null: the mode has no writer
extern const uint32_t *CurrentReadPalette;           // the palette P_8 pixels read through

uint32_t ReadRasterPixel(uint16_t mode, const uint8_t *pixel);      // 0 without a reader
uint32_t WriteRasterPixel(uint16_t mode, uint8_t *pixel, uint32_t argb);  // 0 without a writer

// count pixels from one mode to another. The generic loop goes through the reader and
// writer tables (nothing when either is missing); the common pairs to and from ARGB_8888
// have direct loops with the same results.
typedef void (*t_PixelLoop)(const uint8_t *src, uint8_t *dst, uint32_t count);
void ConvertPixelsGeneric(uint16_t from, uint16_t to, const uint8_t *src, uint8_t *dst, uint32_t count);
t_PixelLoop DirectPixelLoop(uint16_t from, uint16_t to);   // null: the pair has no direct loop

// ---- conversion -------------------------------------------------------------

// Converts src into dst (allocated here) in mode, or src in place when dst is null.
// Returns 1 when a conversion was made, 0 when nothing was converted.
uint8_t ConvertRaster(T_RASTER *src, T_RASTER *dst, uint16_t mode);

// ---- per-pixel colour operations (in place, through the raster's own mode) ----

void ReplaceRasterColour(T_RASTER *r, uint32_t from, uint32_t to);
void ClampRasterColour(T_RASTER *r, uint32_t colour, uint8_t tolerance);
void BlendRaster(T_RASTER *dst, const T_RASTER *src);
void ModulateRaster(T_RASTER *dst, const T_RASTER *src);
void FillTransparentPixels(T_RASTER *r, uint32_t colour);
void ShiftRasterChannels(T_RASTER *r, uint8_t redShift, uint8_t greenShift, uint8_t blueShift);
void InvertRasterColours(T_RASTER *r, uint32_t keep, uint8_t all);
void InvertRasterAlpha(T_RASTER *r);

// ---- frame-buffer transfers -------------------------------------------------

void ReadRaster(T_RASTER *r, int16_t x, int16_t y, uint16_t buffer);
void WriteRaster(T_RASTER *r, int16_t x, int16_t y, int16_t skip);
void WriteRasterClipped(T_RASTER *r, int16_t x, int16_t y, const T_RPOS *clip);

// ---- geometry ---------------------------------------------------------------

void FlipRaster(T_RASTER *r, uint16_t how);   // 1 left-right, 2 top-bottom, 3 both
void CopyRasterRegion(const T_RASTER *src, T_RASTER *dst, const T_RPOS *rect, uint16_t place);
void TileRaster(T_RASTER *dst, const T_RASTER *tile);
// filter 0 copy unscaled, 1 nearest, 2 area average; dst null resizes in place. A dst
// with data keeps its own mode and size; one without is made width x height in src's mode.
void ResizeRaster(T_RASTER *src, T_RASTER *dst, int16_t width, int16_t height, uint16_t filter);
// angle in radians; filter 0 nearest, else bilinear. dst is made in its own mode (src's
// when dst's mode field holds no mode); dst null rotates in place.
void RotateRaster(T_RASTER *src, T_RASTER *dst, float angle, uint16_t filter, uint32_t fill);
// 3 x 3 weights of a filter kind at a strength; kind 0 is a box blur, its weights 1 + strength
// around a centre of 1 (so strength 0.0 gives unit weights). Other kinds: the identity.
struct T_FILTER_MATRIX {
    float weights[9];              // row by row
    float divisor;                 // the sum of the weights, never 0
};
void MakeFilterMatrix(T_FILTER_MATRIX *matrix, uint32_t kind, float strength);
// dst (an initialised raster, made again here in src's mode and size) = src filtered through
// the readers; edges clamped.
void FilterRaster(T_RASTER *src, T_RASTER *dst, const T_FILTER_MATRIX *matrix);

// ---- quantiser, block compression, bump maps ----------------------------------

// P_8 conversion: dst, when given, is P_8 in src's size. The raster palette is in ARGB
// order, as the P_8 reader takes it.
void QuantiseRaster(T_RASTER *src, T_RASTER *dst);
// count ARGB_8888 levels (level k: level 0 halved k times, never below 1) to one
// palette in device order (red in byte 0); returns the entries made, 0 on failure.
uint32_t QuantiseTextureLevels(T_RASTER *levels, uint8_t *indices, uint32_t *palette, uint32_t count);
// out holds width x height / 2 bytes for DXT1 and DXT2, width x height for DXT3 and DXT5.
int32_t CompressDXT(const uint8_t *pixels, uint16_t srcMode, uint8_t *out, uint16_t targetMode,
                    uint16_t width, uint16_t height);
void ConvertBumpMap(const uint8_t *src, uint8_t *dst, uint16_t targetMode, uint16_t width,
                    uint16_t height, float scale);

// The height scale of the texture conversion settings, used by ConvertRaster.
void SetTextureConversionBumpScale(float scale);
float GetTextureConversionBumpScale();
