// Bitmaps: resources of type 259 holding one image file as a raster in main memory.
// An open can resize the image to the screen, a fixed size or a scale; the resized copy
// is kept in a cache folder beside the source ("<folder>\<w>x<h>\<file>") and reused
// while it is not older than the source. Sections: records, settings, the system.
#pragma once
#include <cstdint>
#include "exec/resources.h"
#include "exec/strings.h"
#include "limner/raster.h"

// ---- records ----------------------------------------------------------------

// Open options: the resource open's argument, read while the bitmap is opened.
enum : uint32_t {
    BMO_SCREENMODE = 0x0001,    // convert to the screen raster mode after loading
    BMO_AUTOSCREEN = 0x0002,    // autosize to the active display's screen size
    BMO_AUTOFIXED = 0x0004,     // autosize to the fixed size; JPEG files decode reduced
    BMO_AUTOSCALE = 0x0008,     // autosize by the scale factors
    BMO_NEAREST = 0x0010,       // with BMO_AUTOFIXED: nearest neighbour, not area average
    BMO_RLE = 0x0020,           // added by the reader: it was a run-length TGA file
};

struct T_BITMAP {
    T_RESOURCE resource;        // type 259; name an owned copy of the bare file name
    T_RASTER raster;
    uint32_t options;           // BMO_ it was opened with
    STRING path;                // the full path it was opened from
};

// ---- settings ---------------------------------------------------------------

// The bitmap part of the rendering module's state; callers set the autosize values
// directly.
struct T_BITMAP_BASE {
    T_RESOURCE_HANDLER *handler;
    t_List bitmaps;             // "bitmaps" (259), no free function
    float autosizescalex;       // 1.0 no scaling
    float autosizescaley;
    uint16_t autosizewidth;     // pixels, for BMO_AUTOFIXED
    uint16_t autosizeheight;
    int16_t jpegquality;        // 0-100; 100 after start-up
};

extern T_BITMAP_BASE _BitmapBase;

// ---- the system -------------------------------------------------------------

bool InitBitmapSystem();        // the handler, the list, the JPEG quality
void RemoveBitmapSystem();
uintptr_t BitmapCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
// Loads path by its extension (autosized and cached as the open options ask, unless
// noAutosize). Null when the file cannot be read.
T_BITMAP *OpenBitmap(const char *path, bool noAutosize);
// Reloads b from its path with its own options; null when nothing was reloaded.
T_BITMAP *RebuildBitmap(T_BITMAP *b);
T_BITMAP *NewBitmapRecord();    // cleared; what the readers fill
void FreeBitmapRecord(T_BITMAP *b);  // raster, path, owned name and the record
