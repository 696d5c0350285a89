// Regions: tables of non-overlapping screen rectangles, cut by subtraction and drawn
// through entry by entry.
#include "intuition/regions.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "limner/drawbuffer.h"

namespace {

constexpr uint32_t kTempGrowth = 32;
constexpr uint32_t kRegionGrowth = 8;

T_TABLE temporary;   // SubtractRect's result, before it goes back into the region

T_RPOS &EntryAt(T_TABLE *t, uint32_t i)
{
    return reinterpret_cast<T_RPOS *>(t->data)[i];
}

bool Same(const T_RPOS &a, const T_RPOS &b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Touching edges count as overlapping on the lower side: the split then gives the whole
// entry back in pieces, some of zero size.
bool Touches(const T_RPOS &e, const T_RPOS &c)
{
    const bool vertical = e.y < c.y ? c.y <= e.y + e.h : e.y < c.y + c.h;
    const bool horizontal = e.x < c.x ? e.x + e.w >= c.x : c.x + c.w >= e.x;
    return vertical && horizontal;
}

}  // namespace

// ---- the temporary region ---------------------------------------------------------------------

void InitTempRegion()
{
    if (temporary.data == nullptr) {
        AddTable(&temporary, sizeof(T_RPOS), kTempGrowth);
    }
}

void FreeTempRegion()
{
    EmptyTable(&temporary);
}

// ---- building ---------------------------------------------------------------------------------

void ClipRposToScreen(const T_RPOS *src, T_RPOS *dst)
{
    int32_t x = src->x, y = src->y, w = src->w, h = src->h;
    if (x < ScreenMinX) {
        w -= ScreenMinX - x;
        x = ScreenMinX;
    }
    if (x + w >= ScreenMaxX) {
        w = ScreenMaxX - x;
    }
    if (y < ScreenMinY) {
        h -= ScreenMinY - y;
        y = ScreenMinY;
    }
    if (y + h >= ScreenMaxY) {
        h = ScreenMaxY - y;
    }
    dst->x = int16_t(x);
    dst->y = int16_t(y);
    dst->w = int16_t(w < 0 ? 0 : w);
    dst->h = int16_t(h < 0 ? 0 : h);
}

void AddRectToRegion(T_TABLE *region, const T_RPOS *r)
{
    if (region->entrysize == 0) {
        region->entrysize = sizeof(T_RPOS);
    }
    AddTableEntryResize(region, r, kRegionGrowth);
}

void SplitRect(T_TABLE *out, T_RPOS *e, const T_RPOS *r)
{
    if (e->y < r->y) {
        const T_RPOS above = {e->x, e->y, e->w, int16_t(r->y - e->y)};
        AddTableEntryResize(out, &above, kTempGrowth);
        e->h = int16_t(e->h - (r->y - e->y));
        e->y = r->y;
    }
    const int32_t ebottom = e->y + e->h, rbottom = r->y + r->h;
    if (ebottom > rbottom) {
        const T_RPOS below = {e->x, int16_t(rbottom), e->w, int16_t(ebottom - rbottom)};
        AddTableEntryResize(out, &below, kTempGrowth);
    }
    // The side pieces span the rows e and r share.
    const int16_t rows = int16_t(rbottom - e->y < e->h ? rbottom - e->y : e->h);
    if (e->x < r->x) {
        const T_RPOS left = {e->x, e->y, int16_t(r->x - e->x), rows};
        AddTableEntryResize(out, &left, kTempGrowth);
    }
    const int32_t eright = e->x + e->w, rright = r->x + r->w;
    if (eright > rright) {
        const T_RPOS right = {int16_t(rright), e->y, int16_t(eright - rright), rows};
        AddTableEntryResize(out, &right, kTempGrowth);
    }
}

void SubtractRect(const T_RPOS *r, T_TABLE *region)
{
    InitTempRegion();
    RewindTable(&temporary);
    T_RPOS c;
    ClipRposToScreen(r, &c);
    for (uint32_t i = 0; i < region->used; i++) {
        T_RPOS e;
        ClipRposToScreen(&EntryAt(region, i), &e);
        if (Same(e, c)) {
            continue;
        }
        if (Touches(e, c)) {
            SplitRect(&temporary, &e, &c);
        } else {
            AddTableEntryResize(&temporary, &e, kTempGrowth);
        }
    }
    if (temporary.used != 0) {
        CopyTable(&temporary, region);
    } else {
        RewindTable(region);
    }
}

// ---- testing ----------------------------------------------------------------------------------

bool RegionOverlapsRect(T_TABLE *region, const T_RPOS *r)
{
    for (uint32_t i = 0; i < region->used; i++) {
        if (BoxBoxColl(&EntryAt(region, i), r)) {
            return true;
        }
    }
    return false;
}

// ---- drawing ----------------------------------------------------------------------------------

void FillRegion(T_TABLE *region, uint32_t colour)
{
    for (uint32_t i = 0; i < region->used; i++) {
        const T_RPOS &e = EntryAt(region, i);
        DrawRectangle(e.x, e.y, e.w, e.h, colour);
    }
}

void DisplayRasterRegions(T_RASTER *raster, T_TABLE *region, int16_t x, int16_t y)
{
    for (uint32_t i = 0; i < region->used; i++) {
        WriteRasterClipped(raster, x, y, &EntryAt(region, i));
    }
}

void DrawTextureRegions(T_TEXTURE *texture, T_TABLE *region, const T_RPOS *dest)
{
    if (texture == nullptr || texture->width == 0 || texture->height == 0) {
        return;
    }
    // The texture, cut or not, is stretched over dest: one repeat across it. (The draw's scale
    // counts repeats per repeat size, so dest / texture would lay it one texel per pixel.)
    for (uint32_t i = 0; i < region->used; i++) {
        const T_RPOS &e = EntryAt(region, i);
        DrawTextureRegion(texture, dest->x, dest->y, dest->w, dest->h, e.x, e.y, e.w, e.h, 1.0f, 1.0f);
    }
}
