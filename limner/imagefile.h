// Image files: TGA, BMP and JPEG read into bitmaps and written from them, picked by
// extension through the format loaders of resource type 259. Readers return a new
// bitmap with only its raster (and BMO_RLE) filled, or null; writers write the raster
// to the bitmap's name, which holds the save path, and return false when they cannot.
// Sections: registration, format functions, readers and writers.
#pragma once
#include <cstdint>
#include "exec/rfile.h"
#include "limner/bitmap.h"

// ---- registration -----------------------------------------------------------

void InitImageFormats();        // "bmp", "jpg", "tga" for 259, then the texture formats

// ---- format functions: (path, 13 read | 9 write, bitmap) ----------------------

uintptr_t TgaFormat(const char *path, uint32_t command, uintptr_t bitmap);
uintptr_t BmpFormat(const char *path, uint32_t command, uintptr_t bitmap);
uintptr_t JpegFormat(const char *path, uint32_t command, uintptr_t bitmap);

// ---- readers and writers ----------------------------------------------------

// TGA: true colour (15/16 -> ARGB_1555, 24/32 -> ARGB_8888), grey (I_8) and
// colour-mapped (P_8), plain or run-length, every origin. Writes ARGB_8888 only.
T_BITMAP *ReadTga(const char *path);
T_BITMAP *ReadTgaStream(T_RFILE *f);
bool WriteTga(T_BITMAP *b);

// BMP: 24 -> ARGB_8888, 16 -> RGB_565, 8 -> P_8, bottom-up, uncompressed (16-bit also
// with bit fields). Writes RGB_332, RGB_565, ARGB_8888 as 24-bit and P_8 as 8-bit.
T_BITMAP *ReadBmp(T_RFILE *f);
bool WriteBmp(T_BITMAP *b);

// JPEG: always decoded to RGB (grey expanded), then ARGB_8888; reduced by a power of
// two under BMO_AUTOFIXED. Written as RGB at the module's JPEG quality.
T_BITMAP *ReadJpeg(const char *path);
T_BITMAP *ReadJpegStream(T_RFILE *f);
bool WriteJpeg(T_BITMAP *b);
