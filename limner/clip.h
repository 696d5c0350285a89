// Software clipping of screen primitives before they reach the device. The polygon clipper
// cuts triangles (and 2D lines) to the clip rectangle and makes the vertices where 3D edges
// cross the near plane, giving every new vertex interpolated attributes; the clip rectangle
// bounds all 2D drawing; the near-plane draws split 3D lines and triangles through small
// tables; the seam draws fix texture coordinates across a wrap seam; the vertex-array
// dispatcher walks vertex arrays into all of these. The state is global and unlocked: it
// belongs to the display pass. Sections: clip vertices, the polygon clipper, the clip
// rectangle, near-plane draws, seam and 3D draws, vertex arrays.
#pragma once
#include <cstddef>
#include <cstdint>
#include "geodex/projection.h"

// ---- clip vertices ------------------------------------------------------------------------

// A texture set of a clip vertex: the clipper writes u, v and q (1.0) only.
struct T_CLIP_TEXSET {
    float u, v;
    uint32_t words[2];
    float q;
};

// The largest clip vertex; smaller formats use its leading bytes (see the stride table).
// word0 and word1 are never interpolated; the near-plane builders find the vertex's
// T_VERTICE through them (a pointer, read with GetClipVertexCorner).
struct T_CLIP_VERTEX {
    float x, y, z, rhw;       // screen pixels, depth, 1/w
    uint32_t colour;          // ARGB: bytes blue, green, red, alpha in memory
    uint32_t word0, word1;
    T_CLIP_TEXSET set[3];
};
static_assert(offsetof(T_CLIP_VERTEX, colour) == 16 && offsetof(T_CLIP_VERTEX, word0) == 20 &&
              offsetof(T_CLIP_VERTEX, set) == 28 && sizeof(T_CLIP_VERTEX) == 88,
              "the clip vertex keeps the screen vertex layout");
static_assert(offsetof(T_TEX_VERTEX, s) == offsetof(T_CLIP_VERTEX, set[0].u) &&
              offsetof(T_TEX_VERTEX, set1[2]) == offsetof(T_CLIP_VERTEX, set[0].q) &&
              offsetof(T_TEX_VERTEX, s2) == offsetof(T_CLIP_VERTEX, set[1].u),
              "a transformed vertex is a clip vertex");

constexpr uint32_t CLIP_MAX_STRIDE = 92;      // bytes: the largest format's stride
constexpr uint32_t CLIP_HALF_VERTICES = 20;   // one half of a clip buffer
constexpr uint32_t CLIP_BUFFER_VERTICES = 2 * CLIP_HALF_VERTICES;

// Clip formats (the selector functions' index).
constexpr uint32_t CLIP_FORMAT_FLAT = 0;      // position only
constexpr uint32_t CLIP_FORMAT_COLOUR = 1;
constexpr uint32_t CLIP_FORMAT_UV = 2;
constexpr uint32_t CLIP_FORMAT_UV2 = 3;
constexpr uint32_t CLIP_FORMAT_UV3 = 4;
constexpr uint32_t CLIP_FORMAT_COUNT = 5;

// The corner of a vertex that the near-plane builders of that format read: in word1 for
// formats 0 and 1, in word0 (spilling into word1) for formats 2 to 4. Unaligned-safe.
void SetClipVertexCorner(void *vertex, uint32_t format, T_VERTICE *corner);
T_VERTICE *GetClipVertexCorner(const void *vertex, uint32_t format);

// ---- the polygon clipper ------------------------------------------------------------------

typedef void (*t_ClipInterpolator)(const void *a, const void *b, float t, void *out);
typedef void (*t_ClipEdge)(uint8_t axis, const void *a, float bound, const void *b, void *out);
// Builds the near-plane vertices of the corners listed (slot indices of zclip_vertex; the
// lone corner first): output i - 1 is where the edge from corner i to corner 0 crosses near_z.
typedef void (*t_NearBuilder)(const uint8_t *corners, uint32_t n);

// Edge bits of clip_mask (geodex/projection.h): the near plane is CLIP_NEAR, edge 4.
constexpr uint16_t CLIP_XMIN = 0x1, CLIP_XMAX = 0x2, CLIP_YMIN = 0x4, CLIP_YMAX = 0x8;
constexpr uint16_t CLIP_RECT = 0xF;

extern t_ClipInterpolator clip_interpolator;
extern uint32_t clip_stride;                  // bytes per vertex; 32 at start
extern t_ClipEdge clip_edge;
extern uint32_t clip_edgecount;               // 4 (2 coordinates) or 6 (3 coordinates)
extern t_NearBuilder clip_nearbuilder;
extern float clip_bounds[6];                  // pixels: x min, x max, y min, y max, z min, z max

void SetClipVertexFormat(uint32_t format);    // interpolator and stride; unknown formats ignored
void SetClipInterpolation(uint32_t format);   // near builder, interpolator and stride
void SetClipCoordinateCount(uint32_t n);      // 2 or 3; other counts ignored

// Clips the triangle in the first three slots of buffer (CLIP_BUFFER_VERTICES slots of
// `stride` bytes); returns the vertex count left (0 when nothing is) with *result at the
// half of the buffer that holds it.
uint32_t ClipPolygon(void *buffer, void **result, uint32_t stride);
// False when the line lies wholly outside the enabled edges; else a and b are moved onto them.
bool ClipLine(void *a, void *b);

void InterpolateNone(const void *a, const void *b, float t, void *out);
void InterpolateColour(const void *a, const void *b, float t, void *out);
void InterpolateColourUV(const void *a, const void *b, float t, void *out);
void InterpolateColourUV2(const void *a, const void *b, float t, void *out);
void InterpolateColourUV3(const void *a, const void *b, float t, void *out);

void ClipEdge2D(uint8_t axis, const void *a, float bound, const void *b, void *out);
void ClipEdge3D(uint8_t axis, const void *a, float bound, const void *b, void *out);

void BuildNearVertices(const uint8_t *corners, uint32_t n);       // format 0
void BuildNearVerticesProj(const uint8_t *corners, uint32_t n);   // format 1
void BuildNearVerticesUV(const uint8_t *corners, uint32_t n);     // format 2
void BuildNearVerticesUV2(const uint8_t *corners, uint32_t n);    // formats 3 and 4

// ---- the clip rectangle -------------------------------------------------------------------

// Edges in pixels; x2 and y2 exclusive for filled shapes. All zero until first set.
void SetClip(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void GetClip(int16_t out[4]);                 // x1, y1, x2, y2
void SaveClip();
void RestoreClip();
void SetClipModeFromDrawingMode(uint32_t mode);

// ---- near-plane draws -----------------------------------------------------------------------

// Slots 0-2 hold the primitive's vertices, 3 and 4 the vertices made on the near plane.
extern T_TEX_VERTEX *zclip_vertex[5];

// One entry per outcode (bit 2 first vertex behind, bit 1 second, bit 0 third).
struct T_ZCLIP_SPLIT {
    uint8_t triangles;        // 0 to 2
    uint8_t tri[2][3];        // slot indices
    uint8_t cut[3];           // the corners handed to the near builder, lone one first
};
extern const T_ZCLIP_SPLIT ZClipTriangleSplit[8];

void zzDrawTriangleWithZClip(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c);
void zzDrawLineWithZClip(T_TEX_VERTEX *a, T_TEX_VERTEX *b);       // tests z against 0
void zzDrawWireFrameWithZClip(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c);
void DrawPointClipped(T_TEX_VERTEX *v);

// ---- seam and 3D draws ----------------------------------------------------------------------

typedef void (*t_TriangleFunc)(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c);
extern t_TriangleFunc wrap_triangle_func;     // what DrawWrappedTriangle draws through

void DrawWrappedTriangle(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c);
void DrawWrappedTriangleUP(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c);
void DrawWrappedTriangleZClip(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c);
void DrawWrappedWireTriangle(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c);
void DrawWrappedWireFrameZClip(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c);
void DrawClippedLine3D(T_TEX_VERTEX *a, T_TEX_VERTEX *b);
void TransformAndDrawTriangle(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c);
bool RectInClip(int16_t x, int16_t y, int16_t width, int16_t height);

// ---- vertex arrays --------------------------------------------------------------------------

// Entry = row x 10 + column. Columns: 0 points, 1-2 strips, 3 and 5 fans, 4 nothing, 6-8
// lists, 9 wire triangles. Rows: 0 direct, 1 indirect, 2 near-clipped, 3 near-clipped
// indirect, 4 seam-corrected, 5 seam-corrected near-clipped, 6 seam-corrected indirect,
// 7 seam-corrected indirect near-clipped. Indirect arrays hold one vertex pointer per
// stride (lines: two adjacent pointers per stride).
constexpr uint32_t VERTEX_ARRAY_ENTRIES = 80;
typedef void (*t_VertexArrayFunc)(uint32_t count, void *vertices, uint32_t stride);
extern t_VertexArrayFunc VertexArrayFuncs[VERTEX_ARRAY_ENTRIES];   // null: nothing drawn

void DrawVertexArray(uint32_t entry, uint32_t count, void *vertices, uint32_t stride);
