// The 2D primitives of the window system and the tools: rectangles, triangles and lines
// clipped and queued in the draw buffers by their alpha, the outlines, dotted lines, work
// borders, discs and circles built from them, two immediate shaded shapes, and the 3D debug
// lines and triangles.
#include <algorithm>
#include <cmath>
#include <numbers>
#include "geodex/projection.h"
#include "limner/clip.h"
#include "limner/devres.h"
#include "limner/colour.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/state.h"

namespace {

// Every queued shape here follows one pattern: reserve the entries, then write at the table's
// cursor. A failed reservation drops the shape without a word.
T_DRAW_BUFFERS &B = _DrawBuffers;

constexpr uint32_t kMarginRectangle = 7;
constexpr uint32_t kMarginLine = 3;
constexpr uint32_t kMarginPolygon = 40;
constexpr uint32_t kMarginCommand = 2;
constexpr uint32_t kMargin3D = 3;
constexpr uint32_t kBlack = 0xFF000000;

// The top byte is the alpha, and 0xFF alone counts as opaque: 0xFE102030 already goes to a
// translucent queue.
bool Opaque(uint32_t colour)
{
    return (colour >> 24) == 0xFF;
}

void Put(T_SCREEN_VERTEX &v, float x, float y, uint32_t colour)
{
    v.x = x;
    v.y = y;
    v.colour = colour;
    v.u = 0.0f;
    v.v = 0.0f;
}

// Hands out the next n entries and moves the table past them. The room must have been reserved
// first, as nothing is checked here. The cursor moves by the table's own entry size while callers
// index by T_SCREEN_VERTEX, so the two sizes must agree.
T_SCREEN_VERTEX *Take(T_TABLE *t, uint32_t n)
{
    auto *out = reinterpret_cast<T_SCREEN_VERTEX *>(t->cursor);
    t->used += n;
    t->cursor += size_t(n) * t->entrysize;
    return out;
}

// The 2D primitives clip in the clipper's colour format; the 3D code's format is put back.
class ColourClipFormat {
public:
    // The old interpolator and stride are saved before SetClipVertexFormat replaces them. Keep the
    // object in a scope around the clipping call, so that an early return restores them too.
    ColourClipFormat() : interpolator_(clip_interpolator), stride_(clip_stride)
    {
        SetClipVertexFormat(CLIP_FORMAT_COLOUR);
    }
    ~ColourClipFormat()
    {
        clip_interpolator = interpolator_;
        clip_stride = stride_;
    }
    // A copy would put the saved format back a second time, perhaps over a newer one.
    ColourClipFormat(const ColourClipFormat &) = delete;
    ColourClipFormat &operator=(const ColourClipFormat &) = delete;

private:
    t_ClipInterpolator interpolator_;
    uint32_t stride_;
};

// Screen coordinates carry no perspective, hence the rhw of 1; the fields not set here stay zero.
T_CLIP_VERTEX ClipVertex(int16_t x, int16_t y, uint32_t colour)
{
    T_CLIP_VERTEX v{};
    v.x = float(x);
    v.y = float(y);
    v.rhw = 1.0f;
    v.colour = colour;
    return v;
}

// Clips the triangle to the clip rectangle and queues what is left as one polygon with its own
// command. The corner colours go through the clipper, so a cut edge gets interpolated colours.
void QueueTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, uint32_t c1,
                   uint32_t c2, uint32_t c3, bool opaque)
{
    T_CLIP_VERTEX buffer[CLIP_BUFFER_VERTICES];
    buffer[0] = ClipVertex(x1, y1, c1);
    buffer[1] = ClipVertex(x2, y2, c2);
    buffer[2] = ClipVertex(x3, y3, c3);
    void *result = nullptr;
    uint32_t n = 0;
    {
        const ColourClipFormat format;
        clip_mask = CLIP_RECT;
        SetClipCoordinateCount(2);
        n = ClipPolygon(buffer, &result, sizeof(T_CLIP_VERTEX));
    }
    // Fewer than three vertices enclose no area, so the triangle lies outside the clip rectangle.
    if (n < 3) {
        return;
    }
    T_TABLE *vertices = opaque ? &B.polygons : &B.translucentpolygons;
    T_TABLE *commands = opaque ? &B.polygoncommands : &B.translucentpolygoncommands;
    // Both tables are reserved before either is written, so a full command table can't leave
    // vertices that no command draws.
    if (!ReserveEntries(vertices, n, kMarginPolygon) || !ReserveEntries(commands, 1, kMarginCommand)) {
        return;
    }
    const auto *in = static_cast<const T_CLIP_VERTEX *>(result);
    T_SCREEN_VERTEX *out = Take(vertices, n);
    for (uint32_t i = 0; i < n; i++) {
        Put(out[i], in[i].x, in[i].y, in[i].colour);
    }
    // Clipping against a rectangle can add corners. Three vertices go as a plain list; a convex
    // polygon of five, say, goes as a fan of three triangles.
    AddPrimitiveCommand(commands, n, n == 3 ? PRIM_TRIANGLE_LIST : PRIM_TRIANGLE_FAN);
}

// World points are copied as they are, with no clipping here, and the caller's arrays are free
// again on return.
void Add3D(T_TABLE *t, const float *const *points, uint32_t n, uint32_t colour)
{
    if (!ReserveEntries(t, n, kMargin3D)) {
        return;
    }
    auto *out = reinterpret_cast<T_3D_VERTEX *>(t->cursor);
    for (uint32_t i = 0; i < n; i++) {
        out[i] = T_3D_VERTEX{points[i][0], points[i][1], points[i][2], colour, 0.0f, 0.0f};
    }
    t->used += n;
    t->cursor += size_t(n) * t->entrysize;
}

// Passes the triangle straight to DrawTriangleUP without the queues or the 2D clipper, so its
// order against queued shapes depends on when those are drawn.
void DrawNow(const int16_t (&xy)[3][2], const uint32_t (&colours)[3])
{
    T_TEX_VERTEX v[3] = {};
    for (int i = 0; i < 3; i++) {
        v[i].x = float(xy[i][0]);
        v[i].y = float(xy[i][1]);
        v[i].rhw = 1.0f;
        v[i].colour = colours[i];
    }
    DrawTriangleUP(&v[0], &v[1], &v[2]);
}

// The outline point of the circles at angle t: the centre less the radius vector.
void CirclePoint(int16_t x, int16_t y, uint16_t r, float t, int16_t out[2])
{
    // With the radius subtracted, angle 0 is the leftmost point and a quarter turn the one with
    // the smallest y: centre (100, 100) and radius 50 give (50, 100), then (100, 50).
    out[0] = int16_t(float(x) - float(r) * std::cos(t));
    out[1] = int16_t(float(y) - float(r) * std::sin(t));
}

void CircleArc(int16_t x, int16_t y, uint16_t r, float from, float to, float step, uint32_t colour)
{
    // Each chord starts at the angle where the last one ended, so the outline has no gaps. When
    // the step doesn't divide the arc, the last chord runs past its end.
    for (float a = from; a < to; a += step) {
        int16_t p[2], q[2];
        CirclePoint(x, y, r, a + step, p);
        CirclePoint(x, y, r, a, q);
        DrawLine(p[0], p[1], q[0], q[1], colour);
    }
}

}  // namespace

// ---- filled shapes ------------------------------------------------------------------------

void DrawRectangle(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t colour)
{
    int16_t c[4];
    GetClip(c);
    // The sums are made in 32 bits, so x 32000 with width 1000 gives 33000 and doesn't wrap. With
    // a clip from 0 to 640, x -10 and width 50 become the edges 0 and 40.
    const int32_t x1 = std::max<int32_t>(x, c[0]), y1 = std::max<int32_t>(y, c[1]);
    const int32_t x2 = std::min<int32_t>(int32_t(x) + w, c[2]), y2 = std::min<int32_t>(int32_t(y) + h, c[3]);
    // Only an edge beyond its opposite is empty: a zero width still queues.
    if (x1 > x2 || y1 > y2) {
        return;
    }
    T_TABLE *t = Opaque(colour) ? &B.triangles : &B.translucenttriangles;
    if (!ReserveEntries(t, 6, kMarginRectangle)) {
        return;
    }
    const float fx1 = float(x1), fy1 = float(y1), fx2 = float(x2), fy2 = float(y2);
    // Two triangles share the diagonal from top left to bottom right. All six corners are written
    // out because this table is filled without a polygon command.
    T_SCREEN_VERTEX *v = Take(t, 6);
    Put(v[0], fx1, fy1, colour);
    Put(v[1], fx2, fy1, colour);
    Put(v[2], fx2, fy2, colour);
    Put(v[3], fx1, fy1, colour);
    Put(v[4], fx2, fy2, colour);
    Put(v[5], fx1, fy2, colour);
}

// The opaque queue is fixed here whatever the colour's alpha; DrawShadedTriangle is the one that
// chooses by alpha.
void DrawTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, uint32_t colour)
{
    QueueTriangle(x1, y1, x2, y2, x3, y3, colour, colour, colour, true);
}

// One corner that isn't opaque sends the whole triangle to the translucent queue, since the blend
// reaches across its surface.
void DrawShadedTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, uint32_t c1,
                        uint32_t c2, uint32_t c3)
{
    QueueTriangle(x1, y1, x2, y2, x3, y3, c1, c2, c3, Opaque(c1) && Opaque(c2) && Opaque(c3));
}

void DrawShadedTriangleNow(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, uint32_t c1,
                           uint32_t c2, uint32_t c3)
{
    DrawNow({{x1, y1}, {x2, y2}, {x3, y3}}, {c1, c2, c3});
}

void DrawShadedRectangle(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t topleft, uint32_t topright,
                         uint32_t bottomleft, uint32_t bottomright, uint8_t diagonal)
{
    // Only the left and top are cut at zero: x -20 with width 100 becomes 0 with width 80. The
    // corner colours then belong to the cut corners, so the shading is squeezed into the visible
    // part, not cropped.
    int32_t left = x, top = y, width = w, height = h;
    if (left < 0) {
        width += left;
        left = 0;
    }
    if (top < 0) {
        height += top;
        top = 0;
    }
    if (width < 1 || height < 1) {
        return;
    }
    const int16_t l = int16_t(left), t = int16_t(top), r = int16_t(left + width), b = int16_t(top + height);
    // The shared diagonal decides how four different corner colours blend: 0 splits from top left
    // to bottom right, any other value from top right to bottom left.
    if (diagonal == 0) {
        DrawNow({{l, t}, {r, t}, {r, b}}, {topleft, topright, bottomright});
        DrawNow({{l, t}, {l, b}, {r, b}}, {topleft, bottomleft, bottomright});
    } else {
        DrawNow({{l, t}, {r, t}, {l, b}}, {topleft, topright, bottomleft});
        DrawNow({{r, t}, {l, b}, {r, b}}, {topright, bottomleft, bottomright});
    }
}

void DrawDisc(int16_t x, int16_t y, uint16_t radius, uint32_t colour, uint16_t segments)
{
    if (segments == 0) {
        return;
    }
    // The full circle gets eight times the segments asked for. With 4 the step is a 32nd of a
    // turn, so the quarter walked below takes about 8 steps and each step draws four triangles.
    const float step = float(2.0 * std::numbers::pi / (double(segments) * 8.0));
    const float quarter = float(std::numbers::pi / 2.0);
    const float r = float(radius);
    int32_t px = int32_t(r * std::cos(0.0f)), py = int32_t(r * std::sin(0.0f));
    for (float a = 0.0f; a < quarter; a += step) {
        // Offsets are cut to whole pixels before they are mirrored, which keeps the four quadrants
        // symmetric about the centre.
        const int32_t nx = int32_t(r * std::cos(a + step)), ny = int32_t(r * std::sin(a + step));
        static const int kSigns[4][2] = {{-1, -1}, {1, 1}, {1, -1}, {-1, 1}};
        for (const auto &s : kSigns) {
            DrawTriangle(x, y, int16_t(x + s[0] * px), int16_t(y + s[1] * py), int16_t(x + s[0] * nx),
                         int16_t(y + s[1] * ny), colour);
        }
        // The outer point is carried over so that neighbouring triangles share an edge exactly.
        px = nx;
        py = ny;
    }
}

// ---- lines and outlines ---------------------------------------------------------------------

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t colour)
{
    T_CLIP_VERTEX a = ClipVertex(x1, y1, colour), b = ClipVertex(x2, y2, colour);
    {
        const ColourClipFormat format;
        // ClipLine moves the two ends in place, so the vertices queued below are the clipped ones;
        // a false answer means nothing is left to draw.
        if (!ClipLine(&a, &b)) {
            return;
        }
    }
    T_TABLE *t = Opaque(colour) ? &B.lines : &B.translucentlines;
    if (!ReserveEntries(t, 2, kMarginLine)) {
        return;
    }
    T_SCREEN_VERTEX *v = Take(t, 2);
    Put(v[0], a.x, a.y, colour);
    Put(v[1], b.x, b.y, colour);
}

void DrawOutLineBox(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t colour)
{
    SetConstantColour(colour);
    // The horizontal lines run one past the right side, so the corner is covered even if a line's
    // last pixel isn't drawn. With x 10 and w 20 they go from 10 to 31, while the uprights stand
    // at 10 and 30.
    DrawLine(x, y, int16_t(x + w + 1), y, colour);
    DrawLine(x, int16_t(y + h), x, y, colour);
    DrawLine(int16_t(x + w), int16_t(y + h), int16_t(x + w), y, colour);
    DrawLine(x, int16_t(y + h), int16_t(x + w + 1), int16_t(y + h), colour);
}

namespace {

// Along one axis: the dashes of three lit pixels and one gap, shifted by the phase.
void DottedLine(int16_t x, int16_t y, int16_t length, int16_t phase, uint32_t colour, bool vertical)
{
    // Both directions share the dash arithmetic: from and to move along the line, and the other
    // coordinate stays fixed.
    auto line = [&](int32_t from, int32_t to) {
        if (vertical) {
            DrawLine(x, int16_t(from), x, int16_t(to), colour);
        } else {
            DrawLine(int16_t(from), y, int16_t(to), y, colour);
        }
    };
    const int32_t start = vertical ? y : x;
    // The phase is held to the length and then folded into 1 to 4: 5 becomes 1, 8 becomes 4 and 9
    // becomes 1 again. A phase of 0 stays 0.
    int32_t p = std::min<int32_t>(phase, length);
    if (p > 4) {
        p = ((p - 5) % 4) + 1;
    }
    // The step shrinks when less than one full dash and gap fits. It is 0 only when the phase
    // fills the whole length, and then the loop below doesn't start, so it can't run forever.
    const int32_t s = p + 4 > length ? length - p : 4;
    line(start - 1, start + p - 1);
    int32_t c = p, x0 = start;
    // Start 100, length 20 and phase 2 give 99 to 101 first, then 102 to 105, 106 to 109, 110 to
    // 113 and 114 to 117, and last 118 to 120.
    while (c < length - s) {
        line(x0 + p, x0 + p + s - 1);
        x0 += s;
        c += s;
    }
    line(x0 + p, start + length);
}

}  // namespace

void DrawDottedLineH(int16_t x, int16_t y, int16_t length, int16_t phase, uint32_t colour)
{
    DottedLine(x, y, length, phase, colour, false);
}

void DrawDottedLineV(int16_t x, int16_t y, int16_t length, int16_t phase, uint32_t colour)
{
    DottedLine(x, y, length, phase, colour, true);
}

// The same phase goes to all four sides, so raising it shifts the dashes right and down on each;
// they don't run round the box.
void DrawDottedBox(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t colour, uint16_t phase)
{
    SetConstantColour(colour);
    DrawDottedLineH(x, y, w, int16_t(phase), colour);
    DrawDottedLineH(x, int16_t(y + h), w, int16_t(phase), colour);
    DrawDottedLineV(x, y, h, int16_t(phase), colour);
    DrawDottedLineV(int16_t(x + w), y, h, int16_t(phase), colour);
}

void DrawCircle(int16_t x, int16_t y, uint16_t radius, uint32_t colour, uint16_t segments)
{
    if (segments == 0) {
        return;
    }
    const float twopi = float(2.0 * std::numbers::pi);
    // Here segments is the number of chords in the whole circle, unlike in DrawDisc, which
    // multiplies it by eight.
    CircleArc(x, y, radius, 0.0f, twopi, twopi / float(segments), colour);
}

void DrawCircleShaded(int16_t x, int16_t y, uint16_t radius, uint32_t colour1, uint32_t colour2, uint16_t segments)
{
    if (segments == 0) {
        return;
    }
    const float pi = float(std::numbers::pi);
    const float step = 2.0f * pi / float(segments);
    // The halves are split at -0.55 radians, about 31 degrees off the horizontal. The first colour
    // takes the left and the small-y side, the second the rest, which gives a lit and a shaded
    // edge.
    CircleArc(x, y, radius, -0.55f, pi - 0.55f, step, colour1);
    CircleArc(x, y, radius, pi - 0.55f, 2.0f * pi - 0.55f, step, colour2);
}

// ---- work borders ---------------------------------------------------------------------------

void DrawWorkBorderSides(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t light, uint32_t dark, uint8_t sides)
{
    const uint32_t lit = DarkenColour(light, 10);
    const int16_t r = int16_t(x + w), b = int16_t(y + h);
    // Side bits are 1 top, 2 left, 4 right and 8 bottom. Right and bottom get a black outer line
    // and a dark one a pixel inside. The order of drawing settles which line covers a shared
    // corner.
    if (sides & 4) {
        DrawLine(r, y, r, b, kBlack);
        DrawLine(int16_t(r - 1), int16_t(y + 1), int16_t(r - 1), b, dark);
    }
    if (sides & 1) {
        DrawLine(x, y, r, y, lit);
    }
    if (sides & 2) {
        DrawLine(x, b, x, y, lit);
    }
    if (sides & 8) {
        DrawLine(r, b, x, b, kBlack);
        DrawLine(int16_t(r - 1), int16_t(b - 1), int16_t(x + 1), int16_t(b - 1), dark);
    }
}

void DrawWorkBorder(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t light, uint32_t dark)
{
    DrawWorkBorderSides(x, y, w, h, light, dark, 15);
}

void DrawInverseWorkBorder(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t light, uint32_t dark)
{
    // The sunken look swaps the tones: dark on top and left, light on right and bottom. The light
    // is used as given, without the darkening of DrawWorkBorderSides.
    const int16_t r = int16_t(x + w), b = int16_t(y + h);
    DrawLine(x, y, r, y, dark);
    DrawLine(x, y, x, b, dark);
    DrawLine(x, b, r, b, light);
    DrawLine(int16_t(r - 1), y, int16_t(r - 1), b, light);
}

void DrawInverseWorkBorderA(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t light, uint32_t dark)
{
    // A two-pixel variant: black outside and light one pixel inside on the top and left, a single
    // dark line on the right and bottom.
    const int16_t r = int16_t(x + w), b = int16_t(y + h);
    DrawLine(r, y, r, b, dark);
    DrawLine(x, y, r, y, kBlack);
    DrawLine(x, int16_t(y + 1), int16_t(r - 1), int16_t(y + 1), light);
    DrawLine(x, b, x, y, kBlack);
    DrawLine(int16_t(x + 1), int16_t(b - 1), int16_t(x + 1), y, light);
    DrawLine(r, b, x, b, dark);
}

// ---- 3D debug shapes --------------------------------------------------------------------------

void Draw3DLine(float a[3], float b[3], uint32_t colour)
{
    const float *points[2] = {a, b};
    // Lines have one 3D table whatever their alpha, while the triangles below are split by it.
    Add3D(&B.lines3d, points, 2, colour);
}

void Draw3DTriangle(float a[3], float b[3], float c[3], uint32_t colour)
{
    const float *points[3] = {a, b, c};
    Add3D(Opaque(colour) ? &B.triangles3d : &B.translucenttriangles3d, points, 3, colour);
}
