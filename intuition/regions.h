// Regions: what is visible of a window, a menu box or a gadget area, as a T_TABLE of T_RPOS
// rectangles that do not overlap (zero-size entries are harmless). Built by clipping and
// subtracting, drawn by filling or by writing a raster or texture through each entry.
// SubtractRect builds in one module-wide table: one thread, no nesting (the display pass).
// Sections: the temporary region, building, testing, drawing.
#pragma once
#include <cstdint>
#include "exec/tables.h"
#include "limner/raster.h"
#include "limner/texture.h"

// ---- the temporary region (made by InitIntuition, freed by RemoveIntuition) ----------------

void InitTempRegion();
void FreeTempRegion();

// ---- building ---------------------------------------------------------------------------------

void ClipRposToScreen(const T_RPOS *src, T_RPOS *dst);   // src and dst may be the same
void AddRectToRegion(T_TABLE *region, const T_RPOS *r);  // grows by 8 entries
void SubtractRect(const T_RPOS *r, T_TABLE *region);     // region = region minus r, on screen
// Appends the parts of e outside r (above, below, left, right); e is changed.
void SplitRect(T_TABLE *out, T_RPOS *e, const T_RPOS *r);

// ---- testing ----------------------------------------------------------------------------------

bool RegionOverlapsRect(T_TABLE *region, const T_RPOS *r);   // touching edges do not overlap

// ---- drawing (queued) -------------------------------------------------------------------------

void FillRegion(T_TABLE *region, uint32_t colour);
void DisplayRasterRegions(T_RASTER *raster, T_TABLE *region, int16_t x, int16_t y);
void DrawTextureRegions(T_TEXTURE *texture, T_TABLE *region, const T_RPOS *dest);
