// The two rectangle conversions.
#include <algorithm>
#include "intuition/rect.h"

void RposToRect(const T_RPOS *r, T_RECT *out)
{
    out->x1 = r->x;
    out->y1 = r->y;
    // The edge is exclusive: x 10 with w 5 gives x2 15.
    out->x2 = int16_t(r->x + r->w);
    out->y2 = int16_t(r->y + r->h);
}

void ReduceRectangleClip(const T_RPOS *r, const T_RECT *c, T_RPOS *out)
{
    // std::clamp needs low <= high, so an inverted clip is treated as empty at c->x1. A span 5 to
    // 15 in a clip 10 to 12 gives x 10, w 2.
    const int16_t x1 = std::clamp(r->x, c->x1, std::max(c->x1, c->x2));
    const int16_t y1 = std::clamp(r->y, c->y1, std::max(c->y1, c->y2));
    const int16_t x2 = std::clamp(int16_t(r->x + r->w), c->x1, std::max(c->x1, c->x2));
    const int16_t y2 = std::clamp(int16_t(r->y + r->h), c->y1, std::max(c->y1, c->y2));
    out->x = x1;
    out->y = y1;
    out->w = int16_t(std::max(0, x2 - x1));
    out->h = int16_t(std::max(0, y2 - y1));
}
