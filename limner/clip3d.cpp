// Triangles corrected at the texture wrap seam, and 3D lines and triangles clipped to the
// clip rectangle before they are drawn.
#include <cmath>
#include <cstring>
#include "limner/clip.h"
#include "limner/devres.h"
#include "limner/display.h"

// Draws triangles whose texture coordinates may straddle the wrap seam, and clips 3D lines and
// triangles in stack copies. The wrappers store their draw function in wrap_triangle_func, then
// call DrawWrappedTriangle, which shifts the caller's vertices for the length of that draw. The
// pointer stays set afterwards, so a direct call to DrawWrappedTriangle draws through whichever
// function was stored last.
t_TriangleFunc wrap_triangle_func = DrawTriangleUP;

namespace {

constexpr uint32_t kSlot = CLIP_MAX_STRIDE;
constexpr uint32_t kWrapU = 1u << 29;
constexpr uint32_t kWrapV = 1u << 30;

uint32_t CopySize()
{
    return clip_stride <= kSlot ? clip_stride : kSlot;
}

float Spread(float c0, float c1, float c2)
{
    return std::fabs(c1 - c0) + std::fabs(c2 - c1) + std::fabs(c2 - c0);
}

// The vertex and shift (by the coordinate range) that make the coordinates lie closest;
// returns false when no shift narrows them.
bool BestShift(float *c[3], float range, uint32_t *vertex, float *shift)
{
    float best = Spread(*c[0], *c[1], *c[2]);
    bool found = false;
    // Moving one vertex is enough, because a seam leaves one of the three alone on its side. With
    // range 1, raising 0.1 to 1.1 beside 0.9 and 0.95 cuts the spread from 1.7 to 0.4.
    for (uint32_t i = 0; i < 3; i++) {
        for (const float s : {range, -range}) {
            float v[3] = {*c[0], *c[1], *c[2]};
            v[i] += s;
            const float spread = Spread(v[0], v[1], v[2]);
            // Strictly less, so a tie keeps the earlier choice and an equal spread causes no
            // shift.
            if (spread < best) {
                best = spread;
                *vertex = i;
                *shift = s;
                found = true;
            }
        }
    }
    return found;
}

}  // namespace

// ---- seam correction -----------------------------------------------------------------------

void DrawWrappedTriangle(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c)
{
    const uint32_t wrap = _LimnerBase.wrapflags;
    const float range = _LimnerBase.display ? float(_LimnerBase.display->texcoordrange) : 1.0f;
    T_TEX_VERTEX *v[3] = {a, b, c};
    float *changed[2] = {nullptr, nullptr};
    float before[2] = {0.0f, 0.0f};
    for (uint32_t axis = 0; axis < 2; axis++) {
        if (!(wrap & (axis == 0 ? kWrapU : kWrapV))) {
            continue;
        }
        float *coord[3];
        for (uint32_t i = 0; i < 3; i++) {
            coord[i] = axis == 0 ? &v[i]->s : &v[i]->t;
        }
        uint32_t which = 0;
        float shift = 0.0f;
        if (BestShift(coord, range, &which, &shift)) {
            changed[axis] = coord[which];
            // The old value is stored because adding and then subtracting the shift could round to
            // a different float.
            before[axis] = *coord[which];
            *coord[which] += shift;
        }
    }
    wrap_triangle_func(a, b, c);
    for (uint32_t axis = 0; axis < 2; axis++) {
        if (changed[axis] != nullptr) {
            *changed[axis] = before[axis];
        }
    }
}

void DrawWrappedTriangleUP(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c)
{
    wrap_triangle_func = DrawTriangleUP;
    DrawWrappedTriangle(a, b, c);
}

void DrawWrappedTriangleZClip(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c)
{
    // The seam is corrected before the near split, so vertices made on the near plane interpolate
    // between the shifted coordinates.
    wrap_triangle_func = zzDrawTriangleWithZClip;
    DrawWrappedTriangle(a, b, c);
}

void DrawWrappedWireTriangle(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c)
{
    wrap_triangle_func = DrawWireTriangleUP;
    DrawWrappedTriangle(a, b, c);
}

void DrawWrappedWireFrameZClip(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c)
{
    wrap_triangle_func = zzDrawWireFrameWithZClip;
    DrawWrappedTriangle(a, b, c);
}

// ---- clipped 3D primitives ---------------------------------------------------------------------

void DrawClippedLine3D(T_TEX_VERTEX *a, T_TEX_VERTEX *b)
{
    // ClipLine moves the ends in place, so it works on copies and the caller's vertices stay as
    // they were.
    alignas(16) uint8_t work[2][kSlot];
    std::memcpy(work[0], a, CopySize());
    std::memcpy(work[1], b, CopySize());
    if (ClipLine(work[0], work[1])) {
        DrawLineUP(reinterpret_cast<T_TEX_VERTEX *>(work[0]), reinterpret_cast<T_TEX_VERTEX *>(work[1]));
    }
}

void TransformAndDrawTriangle(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c)
{
    alignas(16) uint8_t buffer[CLIP_BUFFER_VERTICES * kSlot];
    std::memcpy(buffer, a, CopySize());
    std::memcpy(buffer + kSlot, b, CopySize());
    std::memcpy(buffer + 2 * kSlot, c, CopySize());
    void *result = nullptr;
    const uint32_t count = ClipPolygon(buffer, &result, kSlot);
    if (count >= 3) {
        // Entry 5 is a direct fan, which fits because a clipped triangle stays convex. The result
        // points into the local buffer and is valid only until this function returns.
        DrawVertexArray(5, count, result, kSlot);
    }
}

bool RectInClip(int16_t x, int16_t y, int16_t width, int16_t height)
{
    int16_t clip[4];
    GetClip(clip);
    // Tests for overlap, not containment: a rectangle partly inside still returns true.
    if (int32_t(x) + width < clip[0] || x >= clip[2] || int32_t(y) + height < clip[1]) {
        return false;
    }
    return y < clip[3];
}
