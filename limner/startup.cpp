// The rendering module as one unit: its start, its removal and the screenshot.
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "limner/bank.h"
#include "limner/bitmap.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "limner/programs.h"
#include "limner/raster.h"
#include "limner/texture.h"

// Starts and stops the rendering module, and saves a picture of the screen to a file. The display
// interface comes up first, and its failure is the only one that makes the start return 0. At its
// end the start stores the adaptor count in _LimnerBase, which the removal later uses to close
// each adaptor. The screen grab needs a current display and works through a temporary bitmap
// resource.
uint32_t InitLimner(gpu::Window *window)
{
    const uint32_t before = AvailableMem(MEMTYPE_MAIN);
    if (!InitDisplayInterface(window)) {
        const char *text = "Error Initialising graphics subsystem.";
        AssertMessage("LimnerLib", __LINE__, "FALSE", text);
        myprintf(0, "%s", text);
        return 0;
    }
    // Each system reports its own failures; none of them stops the start.
    InitBitmapSystem();
    InitTextureSystem();
    InitTextureBankSystem();
    InitDrawBuffers();
    InitVertexProgramSystem();
    InitFragmentProgramSystem();
    InitFontSystem();
    const uint32_t after = AvailableMem(MEMTYPE_MAIN);
    char amount[64];
    // Clamped because the subtraction is unsigned: with 100 bytes free before and 120 after, it
    // would wrap to a huge amount instead of 0.
    MemUnitExact(before > after ? before - after : 0, amount);
    myprintf(3, "InitLimner Allocated %s", amount);
    // Starts at 0 so that a query that writes nothing leaves no adaptors to close.
    uint32_t count = 0;
    GetDisplayValue(15, &count);
    _LimnerBase.adaptorcount = uint16_t(count);
    return 1;
}

void RemoveLimner()
{
    myprintf(3, "Removing Limner :");
    myprintf(3, "  Removing Font Resource Handler");
    RemoveFontSystem();
    myprintf(3, "  Removing Vertex Program System");
    RemoveVertexProgramSystem();
    myprintf(3, "  Removing Fragment Program System");
    RemoveFragmentProgramSystem();
    myprintf(3, "  Removing Draw buffers");
    RemoveDrawBuffers();
    myprintf(3, "  Removing Texture Bank System");
    RemoveTextureBankSystem();
    myprintf(3, "  Removing Texture System");
    RemoveTextureSystem();
    myprintf(3, "  Removing Bitmap System");
    RemoveBitmapSystem();
    myprintf(3, "  Removing Display Interface");
    // Adaptors are closed while the Direct3D object still exists; releasing it comes last.
    for (uint16_t a = 0; a < _LimnerBase.adaptorcount; a++) {
        CloseAdaptor(a);
    }
    ReleaseDirect3D();
}

uint32_t GrabScreenRaster(const char *name, uint16_t width, uint16_t height)
{
    const T_DISPLAY *d = _LimnerBase.display;
    if (name == nullptr || d == nullptr || d->screen.w <= 0 || d->screen.h <= 0) {
        myprintf(0, "GrabScreenRaster: No screen to grab");
        return 0;
    }
    // The upper limit comes from the int16_t casts at the resize: 40000 would arrive there as
    // -25536.
    if (width == 0 || height == 0 || width > 32767 || height > 32767) {
        myprintf(0, "GrabScreenRaster: Bad size %ux%u", unsigned(width), unsigned(height));
        return 0;
    }
    T_BITMAP *b = reinterpret_cast<T_BITMAP *>(CreateResource(&_BitmapBase.bitmaps, name, nullptr, 0));
    if (b == nullptr) {
        myprintf(0, "GrabScreenRaster: Could not create the bitmap %s", name);
        return 0;
    }
    const uint16_t w = uint16_t(d->screen.w), h = uint16_t(d->screen.h);
    // The raster takes the screen's own size, not the requested one, since the pixels are read
    // unscaled and resized afterwards.
    AllocRaster(&b->raster, RM_SCREEN, w, h);
    if (b->raster.data == nullptr) {
        myprintf(0, "GrabScreenRaster: Could not allocate %ux%u pixels", unsigned(w), unsigned(h));
        RemoveResource(&b->resource);
        return 0;
    }
    ReadRaster(&b->raster, 0, 0, 1);
    if (width != w || height != h) {
        ResizeRaster(&b->raster, nullptr, int16_t(width), int16_t(height), 2);
    }
    // Written beside the target and renamed over it, so a failed save keeps the old file.
    const uintptr_t saved = SaveResourceAsSafe(&b->resource, name);
    // Removed before the result is tested, so a failed save does not leave the temporary bitmap in
    // the list.
    RemoveResource(&b->resource);
    if (saved == 0) {
        myprintf(0, "GrabScreenRaster: Could not save %s", name);
        return 0;
    }
    return 1;
}
