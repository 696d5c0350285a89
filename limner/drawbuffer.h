// 2D drawing: the draw buffers that queue every shape, textured quad and raster write of a
// frame and draw them in one batched flush, the 2D and debug 3D primitives that fill them,
// and the frame-buffer region copies that raster writes and screen grabs go through.
// Only the display thread queues and flushes; nothing here takes a lock.
// Sections: records, the draw buffers, the flush, texture draws, 2D primitives, 3D debug
// shapes, frame-buffer regions.
#pragma once
#include <cstdint>
#include "exec/tables.h"
#include "exec/time.h"
#include "geodex/projection.h"
#include "limner/font.h"     // T_SCREEN_VERTEX and T_TEXQUAD_COMMAND, declared with the text queue
#include "limner/raster.h"
#include "limner/texture.h"

// ---- records ----------------------------------------------------------------------------

constexpr uint32_t PRIM_TRIANGLE_LIST = 0;
constexpr uint32_t PRIM_TRIANGLE_FAN = 1;

struct T_PRIM_COMMAND {
    uint32_t count;          // vertices
    uint32_t kind;           // PRIM_TRIANGLE_LIST or PRIM_TRIANGLE_FAN
};
static_assert(sizeof(T_PRIM_COMMAND) == 8);

struct T_CUBE_VERTEX {       // a cube-face quad vertex: three texture coordinates
    float x, y, z, rhw;
    uint32_t colour;         // ARGB
    float u, v, w;
};
static_assert(sizeof(T_CUBE_VERTEX) == 32);

struct T_3D_VERTEX {         // a debug vertex in world space
    float x, y, z;
    uint32_t colour;         // ARGB
    float u, v;
};
static_assert(sizeof(T_3D_VERTEX) == 24);

struct T_RASTER_WRITE {      // a queued raster write with the state it was queued under
    T_RASTER raster;         // a copy: shares the caller's pixels
    int16_t x, y;
    T_RPOS clip;
    uint32_t drawmode;
    uint32_t keycolour;      // ARGB
    uint32_t writemode;      // frame-buffer write mode 0-3
};

constexpr uint32_t FVF_2D_BUFFER = 0x144;      // XYZRHW, DIFFUSE, TEX1
constexpr uint32_t FVF_CUBE_QUAD = 0x10144;    // the same with three texture coordinates
constexpr uint32_t FVF_3D_BUFFER = 0x142;      // XYZ, DIFFUSE, TEX1

// Primitives per draw call: whole primitives below the device's limits.
constexpr uint32_t MAX_CALL_TRIANGLES = 21845;
constexpr uint32_t MAX_CALL_LINES = 32767;

// ---- the draw buffers -----------------------------------------------------------------------

struct T_DRAW_BUFFERS {
    T_TABLE triangles;               // T_SCREEN_VERTEX, opaque 2D triangle lists
    T_TABLE translucenttriangles;
    T_TABLE lines;                   // T_SCREEN_VERTEX, opaque 2D line lists
    T_TABLE translucentlines;
    T_TABLE polygons;                // T_SCREEN_VERTEX, opaque clipped polygons
    T_TABLE polygoncommands;         // T_PRIM_COMMAND
    T_TABLE translucentpolygons;
    T_TABLE translucentpolygoncommands;
    T_TABLE texquads;                // T_SCREEN_VERTEX
    T_TABLE texquadcommands;         // T_TEXQUAD_COMMAND
    T_TABLE cubequads;               // T_CUBE_VERTEX
    T_TABLE cubequadcommands;        // T_TEXQUAD_COMMAND
    T_TABLE rasterwrites;            // T_RASTER_WRITE
    T_TABLE lines3d;                 // T_3D_VERTEX
    T_TABLE triangles3d;
    T_TABLE translucenttriangles3d;
    T_TIMEUNIT drawtime;             // "Primitive Draw time", µs of the last flush
    bool ready;                      // the tables exist
};

extern T_DRAW_BUFFERS _DrawBuffers;

void InitDrawBuffers();              // also made on first use; this registers the stopwatch
void RemoveDrawBuffers();
void AddPrimitiveCommand(T_TABLE *commands, uint32_t count, uint32_t kind);
void WriteRasterClip(T_RASTER *raster, int16_t x, int16_t y, T_RPOS *clip);
// Room for n more entries, growing by 256 when no more than margin are free; false when
// the table cannot grow (the caller drops its primitive).
bool ReserveEntries(T_TABLE *table, uint32_t n, uint32_t margin);

// ---- the flush ---------------------------------------------------------------------------

uint32_t FlushDrawBuffers();         // µs taken; 0 when the display is lost
void Flush3DDrawBuffers();

// ---- texture draws -------------------------------------------------------------------------

// Queued: one textured quad of 6 vertices each.
void DrawTexture(T_TEXTURE *t, float x, float y);
void DrawTextureScaled(T_TEXTURE *t, float x, float y, float width, float height);
void DrawTextureScaledEx(T_TEXTURE *t, uint32_t face, float x, float y, float width, float height);
void DrawTextureScaledBy(T_TEXTURE *t, float x, float y, float sx, float sy);
void DrawTextureZoomed(T_TEXTURE *t, float x, float y, float zoom);
void DrawTextureRegion(T_TEXTURE *t, float ox, float oy, float sw, float sh, float x, float y, float w,
                       float h, float su, float sv);

// Immediate: drawn at once through DrawTriangleUP.
void BeginTextureDraw(T_TEXTURE *t);
void EndTextureDraw();
void DrawTextureVertices(T_TEXTURE *t, T_TEX_VERTEX quad[4]);
void DrawTextureRotScaled(T_TEXTURE *t, float x, float y, float angle, float scale);   // radians
void DrawTextureRotated(T_TEXTURE *t, float x, float y, float angle, float width, float height);
void DrawTextureCutScaled(T_TEXTURE *t, T_TEX_CUT *cut, float x, float y, float scale, float rhw);
void InitVertexRect(T_TEX_VERTEX quad[4], float x, float y, float w, float h);
void InitVertexRectST(T_TEX_VERTEX quad[4], float s, float t, float ds, float dt);

// ---- 2D primitives (screen pixels, ARGB; queued unless marked immediate) ----------------------

void DrawRectangle(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t colour);
void DrawTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, uint32_t colour);
void DrawShadedTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, uint32_t c1,
                        uint32_t c2, uint32_t c3);
void DrawShadedTriangleNow(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, uint32_t c1,
                           uint32_t c2, uint32_t c3);                          // immediate, unclipped
void DrawShadedRectangle(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t topleft, uint32_t topright,
                         uint32_t bottomleft, uint32_t bottomright, uint8_t diagonal);  // immediate
void DrawDisc(int16_t x, int16_t y, uint16_t radius, uint32_t colour, uint16_t segments);

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t colour);
void DrawOutLineBox(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t colour);
void DrawDottedLineH(int16_t x, int16_t y, int16_t length, int16_t phase, uint32_t colour);
void DrawDottedLineV(int16_t x, int16_t y, int16_t length, int16_t phase, uint32_t colour);
void DrawDottedBox(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t colour, uint16_t phase);
void DrawCircle(int16_t x, int16_t y, uint16_t radius, uint32_t colour, uint16_t segments);
void DrawCircleShaded(int16_t x, int16_t y, uint16_t radius, uint32_t colour1, uint32_t colour2,
                      uint16_t segments);

void DrawWorkBorder(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t light, uint32_t dark);
// sides: 1 top, 2 left, 4 right, 8 bottom
void DrawWorkBorderSides(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t light, uint32_t dark, uint8_t sides);
void DrawInverseWorkBorder(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t light, uint32_t dark);
void DrawInverseWorkBorderA(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t light, uint32_t dark);

// ---- 3D debug shapes (world space, drawn by Flush3DDrawBuffers) ---------------------------------

void Draw3DLine(float a[3], float b[3], uint32_t colour);
void Draw3DTriangle(float a[3], float b[3], float c[3], uint32_t colour);

// ---- frame-buffer regions ----------------------------------------------------------------------

// Buffers: 0 and 1 the back buffer, 3 the depth-stencil buffer. Memory rectangles are in
// the screen's pixel format (4-byte ARGB_8888 or 2-byte RGB_565).
void ReadRegion(void *dst, int16_t x, int16_t y, int16_t w, int16_t h, uint16_t buffer);
void WriteRegion(void *src, int16_t x, int16_t y, int16_t w, int16_t h, int16_t skip);
uint32_t ReadBufferPixel(int16_t x, int16_t y, uint16_t buffer);
uint32_t ReadPixel(int16_t x, int16_t y);
// The depth of the back buffer at a point as a 12-bit fraction: depth [0, 1] x 4096, so
// 4096 (bit 12 alone) is the far plane and a cleared buffer; times 1/4096 gives the depth.
// 4096 without a depth buffer.
uint32_t ReadPixelW(int16_t x, int16_t y);
void GrabTexture(T_TEXTURE *texture, T_RPOS *position);
void LfbReadRegion(uint32_t buffer, int16_t x, int16_t y, int16_t w, int16_t h, uint32_t dststride, void *dst);
void LfbWriteRegion(uint32_t buffer, int16_t x, int16_t y, int16_t w, int16_t h, uint32_t mode,
                    uint32_t srcstride, void *src);
