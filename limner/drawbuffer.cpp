// The draw buffers: sixteen growable tables filled during the frame and drawn by one flush
// in a fixed order, with as few state changes and draw calls as the order allows, and the
// texture draws that queue textured quads (or draw them at once).
#include <algorithm>
#include <cmath>
#include <cstring>
#include "exec/log.h"
#include "geodex/projection.h"
#include "limner/clip.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/drawbuffer_tex.h"
#include "limner/state.h"

// Draw calls made during a frame append vertices to per-kind tables here, with parallel command
// tables that say how many vertices share one state, and FlushDrawBuffers or Flush3DDrawBuffers
// later walks both in step, draws them and rewinds them. Every path goes through Ready, which
// makes the tables on first use, and entries are reserved before they are appended. Quads are
// clipped when queued, so the flush can draw with a full-screen viewport. The immediate texture
// draws bypass the tables: they set state, draw and put defaults back, so they land beneath
// anything queued earlier but not yet flushed.
T_DRAW_BUFFERS _DrawBuffers;

namespace {

T_DRAW_BUFFERS &B = _DrawBuffers;

// The smallest number of entries a table grows by.
constexpr uint32_t kGrowth = 256;
// Free entries at or below which a quad vertex table grows: one quad takes six vertices, two
// triangles without an index buffer.
constexpr uint32_t kMarginQuad = 6;
constexpr uint32_t kMarginCommand = 2;

// A table whose storage could not be had has null data, and the loop then does nothing.
void ResetCubeVertexTable(T_TABLE *t)
{
    auto *v = reinterpret_cast<T_CUBE_VERTEX *>(t->data);
    for (uint32_t i = 0; v != nullptr && i < t->capacity; i++) {
        v[i].z = 0.0f;
        v[i].rhw = 1.0f;
    }
}

// z = 0 and rhw = 1 in every entry of the pre-transformed vertex tables, so that the
// builders write only x, y, colour and texture coordinates.
void ResetVertices(T_TABLE *t)
{
    // Screen vertex tables are recognised by entry size alone, so another record type of the same
    // size would have its fields overwritten as well. Command tables must differ in size from
    // T_SCREEN_VERTEX.
    if (t->entrysize == sizeof(T_SCREEN_VERTEX)) {
        ResetScreenVertexTable(t);
    } else if (t == &B.cubequads) {
        ResetCubeVertexTable(t);
    }
}

// A pointer to member lets one list drive both making and freeing the tables. The capacity is the
// starting one; ReserveEntries raises it.
struct TableSpec {
    T_TABLE T_DRAW_BUFFERS::*table;
    uint32_t entrysize;
    uint32_t capacity;
};

// The order matters: the first thirteen rows are the tables of FlushDrawBuffers, whose lost-device
// path rewinds rows 0 to 12 by index. The last three belong to Flush3DDrawBuffers. A new 2D table
// must go before lines3d, and that count must change with it.
const TableSpec kTables[] = {
    {&T_DRAW_BUFFERS::triangles, sizeof(T_SCREEN_VERTEX), 256},
    {&T_DRAW_BUFFERS::translucenttriangles, sizeof(T_SCREEN_VERTEX), 256},
    {&T_DRAW_BUFFERS::lines, sizeof(T_SCREEN_VERTEX), 256},
    {&T_DRAW_BUFFERS::translucentlines, sizeof(T_SCREEN_VERTEX), 64},
    {&T_DRAW_BUFFERS::polygons, sizeof(T_SCREEN_VERTEX), 256},
    {&T_DRAW_BUFFERS::polygoncommands, sizeof(T_PRIM_COMMAND), 256},
    {&T_DRAW_BUFFERS::translucentpolygons, sizeof(T_SCREEN_VERTEX), 256},
    {&T_DRAW_BUFFERS::translucentpolygoncommands, sizeof(T_PRIM_COMMAND), 256},
    {&T_DRAW_BUFFERS::texquads, sizeof(T_SCREEN_VERTEX), 256},
    {&T_DRAW_BUFFERS::texquadcommands, sizeof(T_TEXQUAD_COMMAND), 256},
    {&T_DRAW_BUFFERS::cubequads, sizeof(T_CUBE_VERTEX), 64},
    {&T_DRAW_BUFFERS::cubequadcommands, sizeof(T_TEXQUAD_COMMAND), 32},
    {&T_DRAW_BUFFERS::rasterwrites, sizeof(T_RASTER_WRITE), 32},
    {&T_DRAW_BUFFERS::lines3d, sizeof(T_3D_VERTEX), 2048},
    {&T_DRAW_BUFFERS::triangles3d, sizeof(T_3D_VERTEX), 256},
    {&T_DRAW_BUFFERS::translucenttriangles3d, sizeof(T_3D_VERTEX), 256},
};

// Storage has to exist before ResetVertices can fill in the constant fields, so each table is
// added first. Setting ready at the end stops later calls from making the tables again.
void MakeTables()
{
    for (const TableSpec &s : kTables) {
        T_TABLE *t = &(B.*s.table);
        AddTable(t, s.entrysize, s.capacity);
        ResetVertices(t);
    }
    InitTimeUnit(&B.drawtime);
    B.ready = true;
}

// Called at the head of the entry points, so drawing works before InitDrawBuffers and again after
// RemoveDrawBuffers, which clears the flag.
inline void Ready()
{
    if (!B.ready) {
        MakeTables();
    }
}

// Hands out the next n entries without checking room, so a successful ReserveEntries must come
// first. The entries keep their old contents, which is why the builders can leave z and rhw
// unwritten.
template <typename T>
T *Append(T_TABLE *t, uint32_t n)
{
    T *out = reinterpret_cast<T *>(t->cursor);
    t->used += n;
    t->cursor += size_t(n) * t->entrysize;
    return out;
}

// The newest entry, or null in an empty table. The pointer is good only until the table next
// grows, since growing can move the data.
template <typename T>
T *Last(T_TABLE *t)
{
    return t->used == 0 ? nullptr : reinterpret_cast<T *>(t->data + size_t(t->used - 1) * t->entrysize);
}

// ---- drawing tables ------------------------------------------------------------------

gpu::Device *Dev()
{
    return _PillState.device;
}

// Draws count vertices from data in calls of at most perCall whole primitives.
void DrawVertices(uint32_t type, const uint8_t *data, uint32_t count, uint32_t stride)
{
    gpu::Device *dev = Dev();
    if (dev == nullptr || count == 0) {
        return;
    }
    // A line takes two vertices and a triangle three. Vertices left over after the division are
    // not drawn: 8 vertices as a triangle list give 2 triangles.
    const bool lines = type == gpu::PT_LINELIST;
    const uint32_t per = lines ? 2 : 3;
    const uint32_t most = lines ? MAX_CALL_LINES : MAX_CALL_TRIANGLES;
    uint32_t primitives = count / per;
    while (primitives > 0) {
        const uint32_t n = primitives < most ? primitives : most;
        dev->DrawPrimitiveUP(type, n, data, stride);
        CountDrawnPrimitives(type, n);
        // Steps over exactly the vertices just drawn, so the next call starts on a whole
        // primitive.
        data += size_t(n) * per * stride;
        primitives -= n;
    }
}

void DrawTable(T_TABLE *t, uint32_t type)
{
    DrawVertices(type, t->data, t->used, t->entrysize);
    RewindTable(t);
}

// Commands hold counts but no offsets, so the vertices must lie in the table in command order. The
// data pointer walks along by each command's count.
void DrawPolygons(T_TABLE *vertices, T_TABLE *commands)
{
    const uint8_t *data = vertices->data;
    for (uint32_t i = 0; i < commands->used; i++) {
        const auto *c = reinterpret_cast<const T_PRIM_COMMAND *>(commands->data + size_t(i) * commands->entrysize);
        if (c->kind == PRIM_TRIANGLE_FAN) {
            // A fan of n vertices makes n - 2 triangles, so 5 vertices give 3. Below 3 the
            // subtraction would give zero or wrap round, so nothing is drawn, yet the pointer
            // still moves past those vertices. Fans go out in one call, as they cannot be cut at
            // any vertex the way a list can.
            if (c->count >= 3 && Dev() != nullptr) {
                Dev()->DrawPrimitiveUP(gpu::PT_TRIANGLEFAN, c->count - 2, data, vertices->entrysize);
                CountDrawnPrimitives(gpu::PT_TRIANGLEFAN, c->count - 2);
            }
        } else {
            DrawVertices(gpu::PT_TRIANGLELIST, data, c->count, vertices->entrysize);
        }
        data += size_t(c->count) * vertices->entrysize;
    }
    RewindTable(vertices);
    RewindTable(commands);
}

// Sets the state held in each command, then draws its run of vertices. The caller owns lastfilter
// so that the filter is remembered across the plain and the cube quads and set only when it
// changes.
void DrawQuads(T_TABLE *vertices, T_TABLE *commands, uint32_t *lastfilter)
{
    const uint8_t *data = vertices->data;
    for (uint32_t i = 0; i < commands->used; i++) {
        const auto *c = reinterpret_cast<const T_TEXQUAD_COMMAND *>(commands->data + size_t(i) * commands->entrysize);
        SetDrawingMode(c->mode);
        SetActiveTexture(0, c->texture);
        // The address modes are read from the texture, so a command without one leaves the sampler
        // as it is.
        if (c->texture != nullptr) {
            SetSamplerAddressMode(0, drawtex::AddressU(c->texture), drawtex::AddressV(c->texture));
        }
        SetConstantColour(c->colour);
        if (c->filter != *lastfilter) {
            SetTextureFilterMode(0, c->filter, c->filter);
            *lastfilter = c->filter;
        }
        DrawVertices(gpu::PT_TRIANGLELIST, data, c->count, vertices->entrysize);
        data += size_t(c->count) * vertices->entrysize;
    }
    RewindTable(vertices);
    RewindTable(commands);
}

// Replays each write with the clip, drawing mode, key colour and write mode recorded when it was
// queued. This alters the current clip and drawing mode, which the flush restores afterwards; the
// write mode is left at 0. The display must not be null, which the flush has checked through
// DisplayLost.
void DrawRasterWrites()
{
    T_DISPLAY *d = _LimnerBase.display;
    for (uint32_t i = 0; i < B.rasterwrites.used; i++) {
        auto *w = reinterpret_cast<T_RASTER_WRITE *>(B.rasterwrites.data + size_t(i) * B.rasterwrites.entrysize);
        SetClip(w->clip.x, w->clip.y, int16_t(w->clip.x + w->clip.w), int16_t(w->clip.y + w->clip.h));
        SetDrawingMode(w->drawmode);
        SetRasterKeyColour(w->keycolour);
        d->writemode = w->writemode;
        WriteRasterClipped(&w->raster, w->x, w->y, &w->clip);
    }
    d->writemode = 0;
    RewindTable(&B.rasterwrites);
}

// True also when no display or no device exists yet, so the flushes can use both without further
// tests.
bool DisplayLost()
{
    const T_DISPLAY *d = _LimnerBase.display;
    return d == nullptr || d->lost != 0 || Dev() == nullptr;
}

// A bound vertex shader would take the place of fixed-function vertex processing, so it is removed
// before the vertex format is set.
void SetDeviceFormat(uint32_t fvf)
{
    if (gpu::Device *dev = Dev()) {
        dev->SetVertexShader(nullptr);
        dev->SetFVF(fvf);
    }
}

// ---- textured quads --------------------------------------------------------------------

struct Quad {
    float x1, y1, x2, y2;     // pixels
    float u1, v1, u2, v2;
};

// Cuts the quad to the clip rectangle (pixel areas run from an edge minus a half), moving
// each texture coordinate in proportion to what its edge lost.
bool ClipQuad(Quad &q)
{
    int16_t c[4];
    GetClip(c);
    const float left = float(c[0]) - 0.5f, top = float(c[1]) - 0.5f;
    const float right = float(c[2]) - 0.5f, bottom = float(c[3]) - 0.5f;
    // The untouched copy keeps the original span for every formula; cutting the right edge from an
    // already cut left edge would skew the coordinates. With the clip's left at 0, a quad from
    // -10.5 to 9.5 with u from 0 to 1 is cut to start at -0.5, and u1 becomes 10 / 20 = 0.5.
    const Quad o = q;
    const float w = o.x2 - o.x1, h = o.y2 - o.y1;
    // Empty and mirrored quads stop here, which also keeps the divisions below from a zero width
    // or height. Negative sizes or scales therefore draw nothing on the queued path.
    if (w <= 0.0f || h <= 0.0f) {
        return false;
    }
    if (o.x1 < left) {
        q.x1 = left;
        q.u1 = o.u1 + (o.u2 - o.u1) * (left - o.x1) / w;
    }
    if (o.x2 > right) {
        q.x2 = right;
        q.u2 = o.u2 - (o.u2 - o.u1) * (o.x2 - right) / w;
    }
    if (o.y1 < top) {
        q.y1 = top;
        q.v1 = o.v1 + (o.v2 - o.v1) * (top - o.y1) / h;
    }
    if (o.y2 > bottom) {
        q.y2 = bottom;
        q.v2 = o.v2 - (o.v2 - o.v1) * (o.y2 - bottom) / h;
    }
    return q.x1 < q.x2 && q.y1 < q.y2;
}

// Alpha kind is tested before translucency. Kind 255 gives 0xB800, another non-zero kind 0xB811,
// kind 0 gives 0xA411 when translucent and 0x11 otherwise.
uint32_t QueuedMode(const T_TEXTURE *t)
{
    const uint32_t a = drawtex::AlphaKind(t);
    uint32_t mode = a < 255 ? 0x11 : 0;
    if (a != 0) {
        mode += 0xB800;
    } else if (drawtex::Translucent(t)) {
        mode += 0xA400;
    }
    return mode;
}

// The direction of a face texel for the cube-face quads (faces +X, -X, +Y, -Y, +Z, -Z).
void CubeDirection(uint32_t face, float u, float v, float out[3])
{
    // Maps 0..1 to -1..1 about the face's centre: on face 0, u = v = 0.5 gives (1, 0, 0), and u =
    // 1, v = 0 gives (1, 1, -1). The result is not of unit length, which a cube lookup does not
    // need. Face numbers past 5 wrap round.
    const float s = 2.0f * u - 1.0f, t = 2.0f * v - 1.0f;
    const float dirs[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
    const float *d = dirs[face % 6];
    out[0] = d[0];
    out[1] = d[1];
    out[2] = d[2];
}

// The shared queued draw: x and y already less the origin.
void QueueQuad(T_TEXTURE *t, uint32_t face, float x, float y, float w, float h, float u1, float v1, float u2,
               float v2)
{
    // A cheap test on whole pixels drops quads outside the clip before any table is touched;
    // ClipQuad then does the exact cut.
    if (t == nullptr || !RectInClip(int16_t(x), int16_t(y), int16_t(w), int16_t(h))) {
        return;
    }
    // The half-pixel shift puts the edges between pixel centres, so texels line up with pixels: x
    // = 10 and w = 4 run from 9.5 to 13.5 and cover pixels 10 to 13.
    Quad q{x - 0.5f, y - 0.5f, x - 0.5f + w, y - 0.5f + h, u1, v1, u2, v2};
    if (!ClipQuad(q)) {
        return;
    }
    const bool cube = drawtex::CubeMap(t);
    T_TABLE *vertices = cube ? &B.cubequads : &B.texquads;
    Ready();
    // Vertex room is reserved before the command is added, so a quad that gets no room leaves no
    // command behind counting vertices that were not written.
    if (!ReserveEntries(vertices, 6, kMarginQuad)) {
        return;
    }
    AddTexturedQuadCommand(QueuedMode(t), t, drawtex::Filtered(t));
    // The texture colour travels in the vertices, so changing it between quads does not split a
    // batch. The constant colour is kept in the command, and changing that does.
    const uint32_t colour = _LimnerBase.textureconstantcolour;
    const float corners[6][4] = {
        {q.x1, q.y1, q.u1, q.v1}, {q.x2, q.y1, q.u2, q.v1}, {q.x2, q.y2, q.u2, q.v2},
        {q.x1, q.y1, q.u1, q.v1}, {q.x2, q.y2, q.u2, q.v2}, {q.x1, q.y2, q.u1, q.v2},
    };
    // Cube quads carry a three-part direction instead of u and v, so they need their own vertex
    // table and format. The direction is worked out at the clipped corners and interpolated across
    // the quad.
    if (cube) {
        T_CUBE_VERTEX *out = Append<T_CUBE_VERTEX>(vertices, 6);
        for (int i = 0; i < 6; i++) {
            float dir[3];
            CubeDirection(face, corners[i][2], corners[i][3], dir);
            out[i].x = corners[i][0];
            out[i].y = corners[i][1];
            out[i].colour = colour;
            out[i].u = dir[0];
            out[i].v = dir[1];
            out[i].w = dir[2];
        }
        return;
    }
    T_SCREEN_VERTEX *out = Append<T_SCREEN_VERTEX>(vertices, 6);
    for (int i = 0; i < 6; i++) {
        out[i].x = corners[i][0];
        out[i].y = corners[i][1];
        out[i].colour = colour;
        out[i].u = corners[i][2];
        out[i].v = corners[i][3];
    }
}

// Takes the origin off in unscaled texels, whatever w and h are, and uses the texture's single
// cut, when it has one, in place of the full 0..1 range.
void QueueTexture(T_TEXTURE *t, uint32_t face, float x, float y, float w, float h)
{
    if (t == nullptr) {
        return;
    }
    float u1 = 0.0f, v1 = 0.0f, u2 = 1.0f, v2 = 1.0f;
    if (const T_TEX_CUT *cut = drawtex::SingleCut(t)) {
        u1 = cut->left;
        v1 = cut->top;
        u2 = cut->right;
        v2 = cut->bottom;
    }
    QueueQuad(t, face, x - float(t->hotx), y - float(t->hoty), w, h, u1, v1, u2, v2);
}

// The size DrawTexture gives: the texture's, or its single cut's share of it.
void NaturalSize(const T_TEXTURE *t, float *w, float *h)
{
    *w = float(t->width);
    *h = float(t->height);
    // Cut edges are fractions of the texture: a 256-wide texture cut from 0.25 to 0.75 is drawn
    // 128 wide.
    if (const T_TEX_CUT *cut = drawtex::SingleCut(t)) {
        *w *= cut->right - cut->left;
        *h *= cut->bottom - cut->top;
    }
}

// Splits the quad along the diagonal from corner 0 to corner 2, so the corners must run round the
// edge in order, as InitVertexRect writes them.
void DrawImmediateQuad(T_TEX_VERTEX quad[4])
{
    DrawTriangleUP(&quad[0], &quad[1], &quad[2]);
    DrawTriangleUP(&quad[0], &quad[2], &quad[3]);
}

// The texture's corners less its origin, sized w x h, turned by angle about (x - 0.5, y - 0.5).
void DrawTurned(T_TEXTURE *t, float x, float y, float angle, float w, float h)
{
    // The origin is scaled with the picture so that it stays the turning point: hotx 16 on a
    // 64-wide texture drawn 128 wide gives an offset of -32. A texture of zero width or height
    // gets no offset instead of a division by zero.
    const float sx = t->width != 0 ? w / float(t->width) : 0.0f;
    const float sy = t->height != 0 ? h / float(t->height) : 0.0f;
    const float ox = -float(t->hotx) * sx, oy = -float(t->hoty) * sy;
    const float px[4] = {ox, ox + w, ox + w, ox}, py[4] = {oy, oy, oy + h, oy + h};
    const float c = std::cos(angle), s = std::sin(angle);
    T_TEX_VERTEX quad[4] = {};
    for (int i = 0; i < 4; i++) {
        // Angles are in radians, and as y runs down the screen a positive angle turns clockwise.
        quad[i].x = x - 0.5f + px[i] * c - py[i] * s;
        quad[i].y = y - 0.5f + px[i] * s + py[i] * c;
        quad[i].rhw = 1.0f;
        quad[i].colour = _LimnerBase.textureconstantcolour;
    }
    DrawTextureVertices(t, quad);
}

}  // namespace

// ---- the draw buffers ------------------------------------------------------------------------

void InitDrawBuffers()
{
    Ready();
    AddUserTimeObject(&B.drawtime.elapsed, "Primitive Draw time");
}

// Frees the tables' storage along with anything still queued. A second call does nothing, and a
// later draw makes the tables anew.
void RemoveDrawBuffers()
{
    if (!B.ready) {
        return;
    }
    for (const TableSpec &s : kTables) {
        EmptyTable(&(B.*s.table));
    }
    B.ready = false;
}

bool ReserveEntries(T_TABLE *table, uint32_t n, uint32_t margin)
{
    Ready();
    // Growth is set off by margin and not by n, so pass a margin of at least n. With 256 entries
    // and 252 used, 4 are free, under the quad margin of 6, so the table grows to 512. If growing
    // fails, 4 is not above 6 and false is returned: the caller must then drop its entry.
    if (table->capacity - table->used <= margin) {
        const uint32_t before = table->capacity;
        // At least 256 more, and doubling, so that a large frame grows in few copies.
        if (ResizeTable(table, std::max(kGrowth, table->capacity)) && table->capacity != before) {
            ResetVertices(table);
        }
    }
    // A table of capacity N holds N - 1 entries.
    return table->data != nullptr && table->capacity - table->used > n;
}

// Neighbouring triangle lists merge, so 3 and then 6 vertices become one command of 9. Fans stay
// apart because each turns on its own first vertex. The caller must append count vertices to the
// matching vertex table in the same order.
void AddPrimitiveCommand(T_TABLE *commands, uint32_t count, uint32_t kind)
{
    T_PRIM_COMMAND *last = Last<T_PRIM_COMMAND>(commands);
    if (last != nullptr && last->kind == PRIM_TRIANGLE_LIST && kind == PRIM_TRIANGLE_LIST) {
        last->count += count;
        return;
    }
    if (ReserveEntries(commands, 1, kMarginCommand)) {
        *Append<T_PRIM_COMMAND>(commands, 1) = T_PRIM_COMMAND{count, kind};
    }
}

T_TABLE *GetTexturedQuadVertices()
{
    Ready();
    return &B.texquads;
}

T_TABLE *GetTexturedQuadCommands()
{
    Ready();
    return &B.texquadcommands;
}

// Counts six vertices, which the caller must append to the vertex table that matches the texture,
// cube or plain. Only the newest command can be extended, which keeps the drawing order.
void AddTexturedQuadCommand(uint32_t mode, T_TEXTURE *texture, uint32_t filter)
{
    Ready();
    T_TABLE *commands = texture != nullptr && drawtex::CubeMap(texture) ? &B.cubequadcommands : &B.texquadcommands;
    const uint32_t colour = _LimnerBase.constantcolour;
    T_TEXQUAD_COMMAND *last = Last<T_TEXQUAD_COMMAND>(commands);
    // The filter is not compared, so a merged quad is drawn with the filter of the command it
    // joins.
    if (last != nullptr && last->texture == texture && last->mode == mode && last->colour == colour) {
        last->count += 6;
        return;
    }
    if (ReserveEntries(commands, 1, kMarginCommand)) {
        *Append<T_TEXQUAD_COMMAND>(commands, 1) = T_TEXQUAD_COMMAND{6, texture, mode, filter, colour};
    }
}

// Records the raster header, the clip and the current drawing state by value, so later changes to
// them do not affect the queued write. Null arguments, or no room in the table, drop the write.
void WriteRasterClip(T_RASTER *raster, int16_t x, int16_t y, T_RPOS *clip)
{
    if (raster == nullptr || clip == nullptr || !ReserveEntries(&B.rasterwrites, 1, kMarginCommand)) {
        return;
    }
    const T_DISPLAY *d = _LimnerBase.display;
    *Append<T_RASTER_WRITE>(&B.rasterwrites, 1) =
        T_RASTER_WRITE{*raster, x, y, *clip, _LimnerBase.drawmode, _LimnerBase.rasterkeycolour,
                       d != nullptr ? d->writemode : 0};
}

// ---- the flush ---------------------------------------------------------------------------

uint32_t FlushDrawBuffers()
{
    Ready();
    if (DisplayLost()) {
        // Nothing reaches the device; the queue of this frame goes, the tables' memory stays.
        for (int i = 0; i < 13; i++) {
            // Without this the tables would keep growing for as long as the device is lost. The 3D
            // tables are left to Flush3DDrawBuffers.
            RewindTable(&(B.*kTables[i].table));
        }
        PrepareTextBuffer();
        return 0;
    }
    StartTimeUnit(&B.drawtime);
    // Paired with RestoreClip at the end, because the raster writes set clips of their own.
    SaveClip();
    SetDeviceFormat(FVF_2D_BUFFER);
    const T_RPOS &screen = _LimnerBase.display->screen;
    SetViewportRect(screen.x, screen.y, int32_t(screen.x) + screen.w, int32_t(screen.y) + screen.h);

    DrawTable(&B.triangles, gpu::PT_TRIANGLELIST);
    DrawPolygons(&B.polygons, &B.polygoncommands);
    // Last-pixel drawing is switched off around the opaque lines only and is on again before the
    // text.
    SetLastPixelMode(0);
    DrawTable(&B.lines, gpu::PT_LINELIST);
    SetLastPixelMode(1);

    // Text goes out after the opaque shapes and before the textured quads, so queued quads cover
    // it where they overlap.
    FlushTextBuffer();
    // A value that stands for no filter makes the first quad command set it, since immediate draws
    // may have changed the sampler between flushes.
    uint32_t lastfilter = ~0u;
    DrawQuads(&B.texquads, &B.texquadcommands, &lastfilter);
    if (B.cubequadcommands.used > 0) {
        SetDeviceFormat(FVF_CUBE_QUAD);
        DrawQuads(&B.cubequads, &B.cubequadcommands, &lastfilter);
        // The translucent tables that follow hold screen vertices, so their format has to be put
        // back.
        SetDeviceFormat(FVF_2D_BUFFER);
    }

    // Translucent shapes come after everything opaque and textured so that they blend over it.
    SetDrawingMode(0xA800);
    DrawPolygons(&B.translucentpolygons, &B.translucentpolygoncommands);
    DrawTable(&B.translucenttriangles, gpu::PT_TRIANGLELIST);
    DrawTable(&B.translucentlines, gpu::PT_LINELIST);

    DrawRasterWrites();

    // Makes the text buffer ready for the next frame and hands back the default format, mode and
    // clip, so code that draws directly after the flush does not inherit the state of the last
    // table.
    PrepareTextBuffer();
    SetFixedVertexFormat();
    SetDefaultDrawingMode();
    RestoreClip();
    return StopTimeUnit(&B.drawtime);
}

// Vertices are taken as world coordinates: the world matrix is set to identity, while the view and
// projection in force at the call apply. Opaque lines and triangles go before the translucent
// triangles, so that those blend over them.
void Flush3DDrawBuffers()
{
    Ready();
    if (DisplayLost()) {
        RewindTable(&B.lines3d);
        RewindTable(&B.triangles3d);
        RewindTable(&B.translucenttriangles3d);
        return;
    }
    SetDeviceFormat(FVF_3D_BUFFER);
    SetDrawingMode(0);
    FMATRIX identity{};
    identity.m[0] = identity.m[5] = identity.m[10] = identity.m[15] = 1.0f;
    SetWorldMatrix(&identity);
    DrawTable(&B.lines3d, gpu::PT_LINELIST);
    DrawTable(&B.triangles3d, gpu::PT_TRIANGLELIST);
    SetDrawingMode(0xA800);
    DrawTable(&B.translucenttriangles3d, gpu::PT_TRIANGLELIST);
}

// ---- texture draws -----------------------------------------------------------------------------

void DrawTexture(T_TEXTURE *t, float x, float y)
{
    if (t == nullptr) {
        return;
    }
    float w, h;
    NaturalSize(t, &w, &h);
    QueueTexture(t, 0, x, y, w, h);
}

// The origin is not scaled with the size: hotx 8 moves the quad 8 pixels left even at double
// width, where DrawTextureScaledBy would move it 16.
void DrawTextureScaled(T_TEXTURE *t, float x, float y, float width, float height)
{
    QueueTexture(t, 0, x, y, width, height);
}

void DrawTextureScaledEx(T_TEXTURE *t, uint32_t face, float x, float y, float width, float height)
{
    QueueTexture(t, face, x, y, width, height);
}

void DrawTextureScaledBy(T_TEXTURE *t, float x, float y, float sx, float sy)
{
    if (t == nullptr) {
        return;
    }
    float w, h;
    NaturalSize(t, &w, &h);
    float u1 = 0.0f, v1 = 0.0f, u2 = 1.0f, v2 = 1.0f;
    if (const T_TEX_CUT *cut = drawtex::SingleCut(t)) {
        u1 = cut->left;
        v1 = cut->top;
        u2 = cut->right;
        v2 = cut->bottom;
    }
    // Goes straight to QueueQuad because QueueTexture would take off the unscaled origin.
    QueueQuad(t, 0, x - float(t->hotx) * sx, y - float(t->hoty) * sy, w * sx, h * sy, u1, v1, u2, v2);
}

void DrawTextureZoomed(T_TEXTURE *t, float x, float y, float zoom)
{
    DrawTextureScaledBy(t, x, y, zoom, zoom);
}

// Shows the part of a larger tiled area that falls in a rectangle. The texture repeats su by sv
// times over an area of sw x sh at (ox, oy): with ox = 0, sw = 100 and su = 2, x = 50 and w = 25
// give u from 1.0 to 1.5. Coordinates past 1 depend on the texture's address mode. The texture's
// origin and cut are not used.
void DrawTextureRegion(T_TEXTURE *t, float ox, float oy, float sw, float sh, float x, float y, float w, float h,
                       float su, float sv)
{
    if (t == nullptr || sw == 0.0f || sh == 0.0f) {
        return;
    }
    const float u1 = (x - ox) / sw * su, v1 = (y - oy) / sh * sv;
    const float u2 = (x + w - ox) / sw * su, v2 = (y + h - oy) / sh * sv;
    QueueQuad(t, 0, x, y, w, h, u1, v1, u2, v2);
}

// Sets the state for immediate drawing, to be undone by EndTextureDraw. As in QueuedMode, alpha is
// tested before translucency. A null texture changes nothing.
void BeginTextureDraw(T_TEXTURE *t)
{
    if (t == nullptr) {
        return;
    }
    uint32_t mode = 0x19;
    if (drawtex::AlphaKind(t) != 0) {
        mode = 0xB019;
    } else if (drawtex::Translucent(t)) {
        mode = 0xA419;
    }
    SetConstantColour(_LimnerBase.textureconstantcolour);
    SetActiveTexture(0, t);
    SetDrawingMode(mode);
    const uint32_t f = drawtex::Filtered(t);
    SetTextureFilterMode(0, f, f);
    SetSamplerAddressMode(0, drawtex::AddressU(t), drawtex::AddressV(t));
}

void EndTextureDraw()
{
    SetDefaultDrawingMode();
    SetTextureFilterMode(0, 1, 1);
    SetTextureFilterMode(1, 1, 1);
    SetActiveTexture(0, nullptr);
}

// Overwrites s and t with the whole texture, so a cut is ignored; position, rhw and colour must
// already be set. Corners run top left, top right, bottom right, bottom left before any turning.
void DrawTextureVertices(T_TEXTURE *t, T_TEX_VERTEX quad[4])
{
    if (t == nullptr || quad == nullptr) {
        return;
    }
    InitVertexRectST(quad, 0.0f, 0.0f, 1.0f, 1.0f);
    BeginTextureDraw(t);
    DrawImmediateQuad(quad);
    EndTextureDraw();
}

void DrawTextureRotScaled(T_TEXTURE *t, float x, float y, float angle, float scale)
{
    if (t != nullptr) {
        DrawTurned(t, x, y, angle, float(t->width) * scale, float(t->height) * scale);
    }
}

void DrawTextureRotated(T_TEXTURE *t, float x, float y, float angle, float width, float height)
{
    if (t != nullptr) {
        DrawTurned(t, x, y, angle, width, height);
    }
}

// The cut's edges and origin are fractions of the texture, and the origin is measured from the
// cut's own corner. For a 256-wide texture cut from 0.25 to 0.5 with originx 0.375 and scale 2, w
// is 128 and ox is 64, so x falls on the middle.
void DrawTextureCutScaled(T_TEXTURE *t, T_TEX_CUT *cut, float x, float y, float scale, float rhw)
{
    if (t == nullptr || cut == nullptr) {
        return;
    }
    const float w = (cut->right - cut->left) * float(t->width) * scale;
    const float h = (cut->bottom - cut->top) * float(t->height) * scale;
    const float ox = (cut->originx - cut->left) * float(t->width) * scale;
    const float oy = (cut->originy - cut->top) * float(t->height) * scale;
    T_TEX_VERTEX quad[4] = {};
    InitVertexRect(quad, x - 0.5f - ox, y - 0.5f - oy, w, h);
    InitVertexRectST(quad, cut->left, cut->top, cut->right - cut->left, cut->bottom - cut->top);
    for (T_TEX_VERTEX &v : quad) {
        // Replaces the 1.0 that InitVertexRect wrote, so this must follow it.
        v.rhw = rhw;
        v.colour = _LimnerBase.textureconstantcolour;
    }
    // Does the three steps itself because DrawTextureVertices would replace the cut's coordinates
    // with the full range.
    BeginTextureDraw(t);
    DrawImmediateQuad(quad);
    EndTextureDraw();
}

// Writes position and rhw only; z, colour and texture coordinates stay as they were, so the caller
// clears the array or fills them in.
void InitVertexRect(T_TEX_VERTEX quad[4], float x, float y, float w, float h)
{
    const float xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
    for (int i = 0; i < 4; i++) {
        quad[i].x = xs[i];
        quad[i].y = ys[i];
        quad[i].rhw = 1.0f;
    }
}

// Uses the same corner order as InitVertexRect, so the two can fill one quad in either order. The
// last two arguments are extents, not end coordinates.
void InitVertexRectST(T_TEX_VERTEX quad[4], float s, float t, float ds, float dt)
{
    const float ss[4] = {s, s + ds, s + ds, s}, ts[4] = {t, t, t + dt, t + dt};
    for (int i = 0; i < 4; i++) {
        quad[i].s = ss[i];
        quad[i].t = ts[i];
    }
}
