// The polygon clipper: triangles against the enabled edges (ping-ponging between the two
// halves of the caller's buffer, no allocation), lines against the clip rectangle, and the
// near-plane vertex builders. Vertices are raw bytes of clip_stride; only the fields of the
// current format are read or written.
#include <cstring>
#include "limner/clip.h"

// Cuts triangles and lines to the enabled edges and makes the vertices where edges cross the near
// plane. ClipPolygon calls clip_edge for each crossing, which places the new vertex and then has
// clip_interpolator fill in its attributes; ClipLine calls ClipEdge2D directly. The near builders
// instead read their corners from zclip_vertex and write to its slots 3 and 4. All of them depend
// on the global format, so it must be selected to match the vertices before anything is drawn.
t_ClipInterpolator clip_interpolator = InterpolateColour;
uint32_t clip_stride = 32;
t_ClipEdge clip_edge = ClipEdge2D;
uint32_t clip_edgecount = 4;
t_NearBuilder clip_nearbuilder = BuildNearVerticesProj;
float clip_bounds[6];

namespace {

struct FormatEntry {
    t_ClipInterpolator interpolator;
    uint32_t stride;
    t_NearBuilder builder;
};

// Indexed by clip format. Each texture set adds 20 bytes to the base of 32, so three sets need 32
// + 3 x 20 = 92, which is CLIP_MAX_STRIDE.
const FormatEntry kFormats[CLIP_FORMAT_COUNT] = {
    {InterpolateNone, 32, BuildNearVertices},
    {InterpolateColour, 32, BuildNearVerticesProj},
    {InterpolateColourUV, 52, BuildNearVerticesUV},
    {InterpolateColourUV2, 72, BuildNearVerticesUV2},
    {InterpolateColourUV3, 92, BuildNearVerticesUV2},
};

inline T_CLIP_VERTEX *V(void *p)
{
    return static_cast<T_CLIP_VERTEX *>(p);
}

inline const T_CLIP_VERTEX *V(const void *p)
{
    return static_cast<const T_CLIP_VERTEX *>(p);
}

// Axis 0, 1 or 2 picks x, y or z, which lie next to each other at the start of the vertex.
inline float *Coord(void *p, uint32_t axis)
{
    return &V(p)->x + axis;
}

inline float Coord(const void *p, uint32_t axis)
{
    return (&V(p)->x)[axis];
}

inline float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

inline uint8_t *At(void *buffer, uint32_t index, uint32_t stride)
{
    return static_cast<uint8_t *>(buffer) + size_t(index) * stride;
}

// Each byte moves by the truncated share of its difference, so a new vertex halfway along
// an edge lands on the side of the first end.
void LerpColour(const void *a, const void *b, float t, void *out)
{
    uint32_t ca = V(a)->colour, cb = V(b)->colour, c = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        // Signed, so that a falling channel works: from 200 to 101 at t = 0.5 the step is -49.5,
        // truncated to -49, which gives 151.
        const int32_t ba = int32_t((ca >> shift) & 0xFF);
        const int32_t bb = int32_t((cb >> shift) & 0xFF);
        const int32_t v = ba + int32_t(float(bb - ba) * t);
        c |= uint32_t(v & 0xFF) << shift;
    }
    V(out)->colour = c;
}

void LerpSets(const void *a, const void *b, float t, void *out, uint32_t sets)
{
    for (uint32_t i = 0; i < sets; i++) {
        const T_CLIP_TEXSET &sa = V(a)->set[i], &sb = V(b)->set[i];
        T_CLIP_TEXSET &so = V(out)->set[i];
        so.u = Lerp(sa.u, sb.u, t);
        so.v = Lerp(sa.v, sb.v, t);
        // Set to 1 rather than interpolated; the set's two words are left as the output slot held
        // them.
        so.q = 1.0f;
    }
}

inline bool Inside(const void *v, uint32_t axis, float bound, float sign)
{
    // A sign of 1 keeps values at or above the bound and -1 keeps those at or below it. A vertex
    // exactly on the bound counts as inside, so it is not cut again.
    return (Coord(v, axis) - bound) * sign >= 0.0f;
}

uint32_t OutCode(const void *v)
{
    const float x = V(v)->x, y = V(v)->y;
    // These bits are private to ClipLine and are not the clip_mask bits: y min is 8 and y max is 4
    // here, the reverse of CLIP_YMIN and CLIP_YMAX. Disabled edges set no bit, and z is not
    // tested.
    uint32_t code = 0;
    if ((clip_mask & CLIP_YMIN) && y < clip_bounds[2]) {
        code |= 8;
    } else if ((clip_mask & CLIP_YMAX) && y > clip_bounds[3]) {
        code |= 4;
    }
    if ((clip_mask & CLIP_XMAX) && x > clip_bounds[1]) {
        code |= 2;
    } else if ((clip_mask & CLIP_XMIN) && x < clip_bounds[0]) {
        code |= 1;
    }
    return code;
}

// ---- near-plane builders ----

// The corners' copies, each with its T_VERTICE's view-space x and y.
struct NearWork {
    // Copies are needed because x and y get overwritten with view-space values, while the caller's
    // vertices must keep their screen position.
    alignas(16) uint8_t copy[3][CLIP_MAX_STRIDE];
};

uint32_t LoadCorners(NearWork &w, const uint8_t *corners, uint32_t n, uint32_t format)
{
    if (n > 3) {
        n = 3;
    }
    const uint32_t stride = clip_stride <= CLIP_MAX_STRIDE ? clip_stride : CLIP_MAX_STRIDE;
    for (uint32_t i = 0; i < n; i++) {
        const T_TEX_VERTEX *src = corners[i] < 5 ? zclip_vertex[corners[i]] : nullptr;
        // One missing corner gives a count of 0, so BuildNear makes no vertices at all.
        if (src == nullptr) {
            return 0;
        }
        std::memcpy(w.copy[i], src, stride);
        if (const T_VERTICE *corner = GetClipVertexCorner(w.copy[i], format)) {
            // The cut is made in view space, where the edge is straight before the perspective
            // divide. z stays as the vertex has it, since that is the value compared with near_z.
            V(w.copy[i])->x = corner->cam.x;
            V(w.copy[i])->y = corner->cam.y;
        }
    }
    return n;
}

// Output i - 1 on the edge from corner i to corner 0; `finish` does the format's rest.
template <typename Finish>
void BuildNear(const uint8_t *corners, uint32_t n, uint32_t format, Finish finish)
{
    NearWork w;
    n = LoadCorners(w, corners, n, format);
    const void *c0 = w.copy[0];
    for (uint32_t i = 1; i < n; i++) {
        // Corner 1 makes slot 3 and corner 2 makes slot 4; LoadCorners limits n to 3, so the index
        // stays within zclip_vertex.
        T_TEX_VERTEX *out = zclip_vertex[3 + i - 1];
        if (out == nullptr) {
            continue;
        }
        const void *ci = w.copy[i];
        const float zi = V(ci)->z, z0 = V(c0)->z;
        // t runs from corner i to corner 0. With near_z 10, zi 4 and z0 20 it is 6 / 16 = 0.375.
        // The two corners must lie on opposite sides of the plane, or the divisor could be zero.
        const float t = (near_z - zi) / (z0 - zi);
        T_CLIP_VERTEX *o = V(static_cast<void *>(out));
        o->x = Lerp(V(ci)->x, V(c0)->x, t);
        o->y = Lerp(V(ci)->y, V(c0)->y, t);
        o->z = near_z;
        // Runs last because the format's step projects the view-space position just written.
        finish(ci, c0, t, out);
    }
}

}  // namespace

// ---- clip vertices ---------------------------------------------------------------------

void SetClipVertexCorner(void *vertex, uint32_t format, T_VERTICE *corner)
{
    // With 8-byte pointers, one stored at word1 covers bytes 24 to 31 and would overwrite the
    // first u at byte 28. Textured formats therefore start at word0, whose 8 bytes end just before
    // it.
    const size_t offset = format <= CLIP_FORMAT_COLOUR ? offsetof(T_CLIP_VERTEX, word1)
                                                       : offsetof(T_CLIP_VERTEX, word0);
    std::memcpy(static_cast<uint8_t *>(vertex) + offset, &corner, sizeof corner);
}

T_VERTICE *GetClipVertexCorner(const void *vertex, uint32_t format)
{
    // Must be given the same format group as the store, since the offset depends on it.
    const size_t offset = format <= CLIP_FORMAT_COLOUR ? offsetof(T_CLIP_VERTEX, word1)
                                                       : offsetof(T_CLIP_VERTEX, word0);
    T_VERTICE *corner;
    std::memcpy(&corner, static_cast<const uint8_t *>(vertex) + offset, sizeof corner);
    return corner;
}

// ---- state -----------------------------------------------------------------------------

void SetClipVertexFormat(uint32_t format)
{
    if (format < CLIP_FORMAT_COUNT) {
        // Leaves clip_nearbuilder alone; SetClipInterpolation is the call that changes all three
        // together.
        clip_interpolator = kFormats[format].interpolator;
        clip_stride = kFormats[format].stride;
    }
}

void SetClipInterpolation(uint32_t format)
{
    if (format < CLIP_FORMAT_COUNT) {
        clip_nearbuilder = kFormats[format].builder;
        SetClipVertexFormat(format);
    }
}

void SetClipCoordinateCount(uint32_t n)
{
    if (n == 2) {
        clip_edge = ClipEdge2D;
    } else if (n == 3) {
        clip_edge = ClipEdge3D;
    } else {
        return;
    }
    // Two edges per coordinate, so with 2 coordinates ClipPolygon never reaches the z bounds.
    clip_edgecount = 2 * n;
}

// ---- interpolators ------------------------------------------------------------------------

void InterpolateNone(const void *, const void *, float, void *)
{
}

void InterpolateColour(const void *a, const void *b, float t, void *out)
{
    LerpColour(a, b, t, out);
}

void InterpolateColourUV(const void *a, const void *b, float t, void *out)
{
    LerpColour(a, b, t, out);
    LerpSets(a, b, t, out, 1);
}

void InterpolateColourUV2(const void *a, const void *b, float t, void *out)
{
    LerpColour(a, b, t, out);
    LerpSets(a, b, t, out, 2);
}

void InterpolateColourUV3(const void *a, const void *b, float t, void *out)
{
    LerpColour(a, b, t, out);
    LerpSets(a, b, t, out, 3);
}

// ---- edges ----------------------------------------------------------------------------------

void ClipEdge2D(uint8_t axis, const void *a, float bound, const void *b, void *out)
{
    // The share of the way from a to b: x from 600 to 700 with bound 640 gives 0.4. The ends must
    // differ on this axis, which holds when they lie on opposite sides of the bound.
    const float t = (bound - Coord(a, axis)) / (Coord(b, axis) - Coord(a, axis));
    const uint32_t other = axis ^ 1u;
    *Coord(out, axis) = bound;
    *Coord(out, other) = Lerp(Coord(a, other), Coord(b, other), t);
    // After the perspective divide, depth and 1/w change linearly across the screen, so plain
    // interpolation is right for both.
    V(out)->z = Lerp(V(a)->z, V(b)->z, t);
    V(out)->rhw = Lerp(V(a)->rhw, V(b)->rhw, t);
    clip_interpolator(a, b, t, out);
}

void ClipEdge3D(uint8_t axis, const void *a, float bound, const void *b, void *out)
{
    const float t = (bound - Coord(a, axis)) / (Coord(b, axis) - Coord(a, axis));
    // The clipped coordinate is set to the bound itself, so rounding cannot leave the new vertex
    // just outside.
    for (uint32_t c = 0; c < 3; c++) {
        *Coord(out, c) = c == axis ? bound : Lerp(Coord(a, c), Coord(b, c), t);
    }
    clip_interpolator(a, b, t, out);
}

// ---- polygons and lines -----------------------------------------------------------------------

uint32_t ClipPolygon(void *buffer, void **result, uint32_t stride)
{
    void *source = buffer;
    // Each enabled edge reads one half and writes the other, so the caller's three vertices may be
    // overwritten from the second enabled edge on.
    void *dest = At(buffer, CLIP_HALF_VERTICES, stride);
    uint32_t count = 3;
    const uint32_t edges = clip_edgecount <= 6 ? clip_edgecount : 6;
    for (uint32_t e = 0; e < edges; e++) {
        if (!(clip_mask & (1u << e))) {
            continue;
        }
        // Edges come in min, max pairs per axis: e = 3 gives axis 1 and sign -1, which is y max.
        const uint32_t axis = e / 2;
        const float bound = clip_bounds[e];
        const float sign = (e & 1) ? -1.0f : 1.0f;
        uint32_t made = 0;
        if (count > 0) {
            // Starting from the last vertex makes the closing edge of the polygon the first one
            // tested.
            const void *previous = At(source, count - 1, stride);
            bool previn = Inside(previous, axis, bound, sign);
            // A vertex can add two outputs, a crossing and itself, so the loop stops while there
            // is still room for both in the half.
            for (uint32_t i = 0; i < count && made + 2 <= CLIP_HALF_VERTICES; i++) {
                const void *current = At(source, i, stride);
                const bool curin = Inside(current, axis, bound, sign);
                // The crossing goes out before the current vertex, which keeps the winding order.
                // With x of 600, 700, 600 and x max 640, the output is vertex 0, two crossings,
                // then vertex 2: four vertices.
                if (curin != previn) {
                    clip_edge(uint8_t(axis), previous, bound, current, At(dest, made++, stride));
                }
                if (curin) {
                    std::memcpy(At(dest, made++, stride), current, stride);
                }
                previous = current;
                previn = curin;
            }
        }
        // Once this is 0, later edges only swap the halves and the function returns 0.
        count = made;
        void *swap = source;
        source = dest;
        dest = swap;
    }
    *result = source;
    return count;
}

bool ClipLine(void *a, void *b)
{
    uint32_t codea = OutCode(a), codeb = OutCode(b);
    // Each pass puts one end exactly on an edge; a handful of passes always settles it.
    for (int pass = 0; pass < 16; pass++) {
        if ((codea | codeb) == 0) {
            return true;
        }
        // A shared bit means both ends lie beyond the same edge, so no part of the line can be
        // visible.
        if (codea & codeb) {
            return false;
        }
        const bool first = codea != 0;
        const uint32_t code = first ? codea : codeb;
        alignas(16) uint8_t cut[CLIP_MAX_STRIDE];
        const uint32_t stride = clip_stride <= CLIP_MAX_STRIDE ? clip_stride : CLIP_MAX_STRIDE;
        // Starting from a copy of the end keeps the fields that are not interpolated, such as
        // word0 and word1.
        std::memcpy(cut, first ? a : b, stride);
        if (code & 8) {
            ClipEdge2D(1, a, clip_bounds[2], b, cut);
        } else if (code & 4) {
            ClipEdge2D(1, a, clip_bounds[3], b, cut);
        }
        // When the end is outside on both axes, this x cut replaces the y cut, and a later pass
        // handles y if needed. With both minimums 0, the line from (-10, -20) to (30, 20) first
        // moves its end to (0, -10), then to (10, 0).
        if (code & 2) {
            ClipEdge2D(0, a, clip_bounds[1], b, cut);
        } else if (code & 1) {
            ClipEdge2D(0, a, clip_bounds[0], b, cut);
        }
        std::memcpy(first ? a : b, cut, stride);
        if (first) {
            codea = OutCode(a);
        } else {
            codeb = OutCode(b);
        }
    }
    // On any false return, an end may already have been moved by an earlier pass.
    return false;
}

// ---- near-plane builders ------------------------------------------------------------------------

void BuildNearVertices(const uint8_t *corners, uint32_t n)
{
    BuildNear(corners, n, CLIP_FORMAT_FLAT, [](const void *ci, const void *c0, float t, T_TEX_VERTEX *out) {
        // x and y are still in view space here; PersTexVertex gets w as the inverse of the
        // interpolated 1/w.
        out->rhw = Lerp(V(ci)->rhw, V(c0)->rhw, t);
        PersTexVertex(out, 1.0f / out->rhw);
    });
}

void BuildNearVerticesProj(const uint8_t *corners, uint32_t n)
{
    BuildNear(corners, n, CLIP_FORMAT_COLOUR, [](const void *ci, const void *c0, float t, T_TEX_VERTEX *out) {
        clip_interpolator(ci, c0, t, out);
        // The sign change is made on a local copy, so proj_mat stays as it was for other users.
        // Here w comes from this transform rather than from rhw.
        FMATRIX m = proj_mat;
        m.m[5] = -m.m[5];
        fvector p = {out->x, out->y, out->z}, q;
        const float w = TransformFMatrixFV(&m, &p, &q);
        out->x = q.x;
        out->y = q.y;
        PersTexVertex(out, w);
    });
}

void BuildNearVerticesUV(const uint8_t *corners, uint32_t n)
{
    BuildNear(corners, n, CLIP_FORMAT_UV, [](const void *ci, const void *c0, float t, T_TEX_VERTEX *out) {
        out->rhw = Lerp(V(ci)->rhw, V(c0)->rhw, t);
        // Must come before the projection call, which reads the s and t that this writes through
        // the first texture set.
        clip_interpolator(ci, c0, t, out);
        PersTexVertexUV(out, out->s, out->t, 1.0f / out->rhw);
    });
}

void BuildNearVerticesUV2(const uint8_t *corners, uint32_t n)
{
    // Also serves format 4: the format passed here only locates the corner pointer, which is the
    // same for formats 2 to 4, and clip_interpolator fills the third set when that format is
    // selected.
    BuildNear(corners, n, CLIP_FORMAT_UV2, [](const void *ci, const void *c0, float t, T_TEX_VERTEX *out) {
        out->rhw = Lerp(V(ci)->rhw, V(c0)->rhw, t);
        clip_interpolator(ci, c0, t, out);
        PersTexVertexUV2(out, out->s, out->t, out->s2, out->t2, 1.0f / out->rhw);
    });
}
