// The point and rectangle tests of the windowing system.
#include <cstddef>
#include "gadget/gadget.h"

// Tests points and rectangles against each other and finds the table entry under a point. The
// right and bottom edges lie outside: x = 10 with w = 5 covers 10 to 14. Sums are made in 32 bits,
// so a rectangle near 32767 does not wrap.
uint32_t PointBoxColl(const T_RPOS *r, int16_t x, int16_t y)
{
    return r->x <= x && x < int32_t(r->x) + r->w && r->y <= y && y < int32_t(r->y) + r->h ? 1 : 0;
}

uint32_t BoxBoxColl(const T_RPOS *a, const T_RPOS *b)
{
    // Zero-size rectangles (harmless region pieces) overlap nothing.
    if (a->w <= 0 || a->h <= 0 || b->w <= 0 || b->h <= 0) {
        return 0;
    }
    // Touching rectangles do not overlap: one ending at 10 and one starting at 10 fail 10 < 10.
    const bool xs = a->x < int32_t(b->x) + b->w && b->x < int32_t(a->x) + a->w;
    const bool ys = a->y < int32_t(b->y) + b->h && b->y < int32_t(a->y) + a->h;
    return xs && ys ? 1 : 0;
}

void *FindRectAtPoint(T_TABLE *table, int16_t x, int16_t y)
{
    // Each entry must begin with its T_RPOS; the first match in table order wins.
    if (table == nullptr || table->data == nullptr || table->entrysize < sizeof(T_RPOS)) {
        return nullptr;
    }
    for (uint32_t i = 0; i < table->used; i++) {
        uint8_t *entry = table->data + size_t(i) * table->entrysize;
        if (PointBoxColl(reinterpret_cast<const T_RPOS *>(entry), x, y)) {
            return entry;
        }
    }
    return nullptr;
}
