// The clip rectangle of all 2D drawing, with the float copy the polygon clipper reads, and
// the near-plane draws that split 3D lines and triangles before the rectangle clip.
#include "limner/clip.h"
#include "limner/devres.h"
#include "limner/display.h"

namespace {

// Slots 3 and 4: big enough for the largest clip format.
struct MadeVertex {
    T_TEX_VERTEX v;
    // Pads the slot to the largest stride, because builders and copies handle clip_stride bytes,
    // which can exceed T_TEX_VERTEX.
    uint8_t rest[CLIP_MAX_STRIDE - sizeof(T_TEX_VERTEX)];
};
MadeVertex made[2];

int16_t clip[4];      // x1, y1, x2, y2
// One level only: a second SaveClip replaces the first.
int16_t saved[4];

void Store(const int16_t edges[4])
{
    for (int i = 0; i < 4; i++) {
        clip[i] = edges[i];
    }
    // The order changes here, from x1, y1, x2, y2 to min and max per axis: 10, 20, 300, 200
    // becomes 10, 300, 20, 200.
    clip_bounds[0] = float(clip[0]);
    clip_bounds[1] = float(clip[2]);
    clip_bounds[2] = float(clip[1]);
    clip_bounds[3] = float(clip[3]);
}

int16_t Between(int16_t v, int16_t low, int16_t high)
{
    return v < low ? low : v > high ? high : v;
}

// Line split: 0 as is, 1 first end behind, 2 second behind, 3 nothing.
void DrawLineSplit(T_TEX_VERTEX *a, T_TEX_VERTEX *b)
{
    const uint32_t code = (a->z < 0.0f ? 1u : 0u) | (b->z < 0.0f ? 2u : 0u);
    if (code == 0) {
        DrawClippedLine3D(a, b);
        return;
    }
    if (code == 3) {
        return;
    }
    static const uint8_t kCut[2] = {0, 1};
    // The builder takes its corners from these slots, so they must be filled before the call. It
    // puts the single new vertex in slot 3.
    zclip_vertex[0] = a;
    zclip_vertex[1] = b;
    clip_nearbuilder(kCut, 2);
    DrawClippedLine3D(code == 1 ? b : a, zclip_vertex[3]);
}

}  // namespace

T_TEX_VERTEX *zclip_vertex[5] = {nullptr, nullptr, nullptr, &made[0].v, &made[1].v};

// For outcode 1 the third vertex is behind: slot 3 lies on the edge from first to third, slot 4 on
// the edge from second to third, and triangles 0 1 3 and 3 1 4 cover what is left. Each row keeps
// the original winding.
const T_ZCLIP_SPLIT ZClipTriangleSplit[8] = {
    {1, {{0, 1, 2}, {0, 0, 0}}, {0, 1, 2}},
    {2, {{0, 1, 3}, {3, 1, 4}}, {2, 0, 1}},
    {2, {{2, 0, 3}, {4, 2, 3}}, {1, 0, 2}},
    {1, {{0, 3, 4}, {0, 0, 0}}, {0, 1, 2}},
    {2, {{1, 2, 3}, {3, 2, 4}}, {0, 1, 2}},
    {1, {{1, 3, 4}, {0, 0, 0}}, {1, 2, 0}},
    {1, {{2, 3, 4}, {0, 0, 0}}, {2, 0, 1}},
    {0, {{0, 0, 0}, {0, 0, 0}}, {0, 1, 2}},
};

// ---- the clip rectangle ------------------------------------------------------------------

void SetClip(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    int16_t edges[4] = {x1, y1, x2, y2};
    // Before the first screen there is nothing to clamp against.
    if (const T_DISPLAY *d = _LimnerBase.display) {
        const T_RPOS &s = d->screen;
        edges[0] = Between(x1, s.x, s.w);
        edges[1] = Between(y1, s.y, s.h);
        edges[2] = Between(x2, s.x, s.w);
        edges[3] = Between(y2, s.y, s.h);
    }
    Store(edges);
}

void GetClip(int16_t out[4])
{
    for (int i = 0; i < 4; i++) {
        out[i] = clip[i];
    }
}

void SaveClip()
{
    for (int i = 0; i < 4; i++) {
        saved[i] = clip[i];
    }
}

void RestoreClip()
{
    // Goes through Store so that clip_bounds follows the restored rectangle.
    Store(saved);
}

void SetClipModeFromDrawingMode(uint32_t mode)
{
    const uint32_t alpha = mode & 0x1FC00;
    uint32_t format = ((mode & 0x8) && alpha != 0xA800) ? CLIP_FORMAT_FLAT : CLIP_FORMAT_COLOUR;
    if (alpha == 0xB000) {
        format = CLIP_FORMAT_UV;
    }
    // This choice overrides the ones above: mode 0xB030 first gets the UV format, then field value
    // 3 changes it to UV2.
    switch ((mode >> 4) & 7) {
    case 1: case 2: case 5: format = CLIP_FORMAT_UV; break;
    case 3: case 4: format = CLIP_FORMAT_UV2; break;
    default: break;
    }
    SetClipInterpolation(format);
}

// ---- near-plane draws ----------------------------------------------------------------------

void zzDrawTriangleWithZClip(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c)
{
    if (!(clip_mask & CLIP_NEAR)) {
        TransformAndDrawTriangle(a, b, c);
        return;
    }
    // A vertex exactly at near_z counts as in front. With the first two behind, the code is 4 + 2
    // = 6 and one triangle remains.
    const uint32_t code = (near_z > a->z ? 4u : 0u) | (near_z > b->z ? 2u : 0u) | (near_z > c->z ? 1u : 0u);
    const T_ZCLIP_SPLIT &split = ZClipTriangleSplit[code];
    zclip_vertex[0] = a;
    zclip_vertex[1] = b;
    zclip_vertex[2] = c;
    // Codes 0 and 7 have no edge crossing the plane, and corners of equal z would make the builder
    // divide by zero.
    if (code != 0 && code != 7) {
        clip_nearbuilder(split.cut, 3);
    }
    for (uint32_t i = 0; i < split.triangles; i++) {
        const uint8_t *t = split.tri[i];
        // Draws from copies, so slots 3 and 4 are still intact for the second triangle.
        TransformAndDrawTriangle(zclip_vertex[t[0]], zclip_vertex[t[1]], zclip_vertex[t[2]]);
    }
}

void zzDrawLineWithZClip(T_TEX_VERTEX *a, T_TEX_VERTEX *b)
{
    DrawLineSplit(a, b);
}

void zzDrawWireFrameWithZClip(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c)
{
    // Each side is split and drawn before the next one reuses the slots.
    DrawLineSplit(a, b);
    DrawLineSplit(b, c);
    DrawLineSplit(c, a);
}

void DrawPointClipped(T_TEX_VERTEX *v)
{
    // Points on the right and bottom edges are kept, and the test applies whatever clip_mask
    // holds.
    if (v->z >= near_z && v->x >= float(clip[0]) && v->x <= float(clip[2]) && v->y >= float(clip[1]) &&
        v->y <= float(clip[3])) {
        DrawPointUP(v);
    }
}
