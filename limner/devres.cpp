// Vertex formats, draws from memory, buffers with their counters, shader objects, the
// device side of textures, environment maps and the frame-buffer statistics.
#include "limner/devres.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "geodex/projection.h"
#include "limner/display.h"
#include "limner/texture.h"

using namespace gpu;

namespace {

// The drawing counters; buffers and textures are made on loader threads too.
struct DrawCounters {
    // Relaxed order is enough throughout: the counters are plain tallies, and no other data is
    // published through them.
    std::atomic<uint32_t> points{0}, lines{0}, triangles{0}, swaps{0}, vbdisplayed{0}, vbtotal{0}, vbweight{0},
        devtextures{0}, uploaded{0}, ibweight{0};
};
DrawCounters counters;

void Subtract(std::atomic<uint32_t> &c, uint32_t n)
{
    // Takes n off but stops at zero, so 3 less 5 gives 0 and not a huge unsigned value. A failed
    // exchange reloads v, and the result is worked out again from the fresh count.
    uint32_t v = c.load(std::memory_order_relaxed);
    while (!c.compare_exchange_weak(v, v > n ? v - n : 0, std::memory_order_relaxed)) {
    }
}

constexpr uint32_t E_FAIL_RESULT = 0x80004005;

Device *Dev()
{
    // Null while there is no device; the callers test for that and then do nothing or return their
    // failure value.
    return _PillState.device;
}

void Report(const char *text)
{
    AssertMessage(__FILE__, __LINE__, "FALSE", text);
    myprintf(0, "%s", text);
}

// Counters change under the device lock: loader threads create beside the display thread.
struct Held {
    // Holds the device lock for a scope, so that early returns release it too. A null device makes
    // both ends do nothing.
    Device *d;
    explicit Held(Device *device) : d(device)
    {
        if (d != nullptr) {
            d->LockDevice();
        }
    }
    ~Held()
    {
        if (d != nullptr) {
            d->UnlockDevice();
        }
    }
};

T_DEVICE_VERTEX FromTexVertex(const T_TEX_VERTEX *v)
{
    return T_DEVICE_VERTEX{v->x, v->y, v->z, v->rhw, v->colour, v->specular, v->s, v->t, v->s2, v->t2};
}

bool IsRenderTarget(const T_TEXTURE *t)
{
    return (t->flags & TEXF_RENDERTARGET) != 0;
}

uint32_t Faces(const T_TEXTURE *t)
{
    return (t->flags & TEXF_CUBEMAP) != 0 ? 6 : 1;
}

uint32_t DeviceLevels(const T_TEXTURE *t)
{
    // Both ends of the range count: levels 2 to 8 make 7. The result is at least 1, even when the
    // two fields are out of order.
    return uint32_t(std::max(1, t->largelod - t->smalllod + 1));
}

// Bytes of one face's level in the texel data, and where the first face's level begins.
uint32_t LevelOffset(const T_TEXTURE *t, uint32_t level, uint32_t faces)
{
    // Levels follow one another, each with its faces side by side, which is why the width is
    // multiplied. In an 8 by 8 cube map, level 1 begins after one level of 48 by 8.
    uint32_t at = 0;
    for (uint32_t l = 0; l < level; l++) {
        at += GetTextureLevelBytes(t->format, (uint32_t(t->width) >> l) * faces, uint32_t(t->height) >> l);
    }
    return at;
}

// A sampled alpha format has black colour, so an alpha-only texture lives on the device as
// full luminance with its alpha: it draws white with its alpha, tinted by the vertex colour.
bool AlphaAsWhite(const T_TEXTURE *t)
{
    // The null and NO_DEVICE_TEXTURE tests come before the device format is read, since neither of
    // those can be dereferenced. The texture's own format stays RM_A_8, so the device format tells
    // whether the texels were widened.
    return t->format == RM_A_8 && t->device != nullptr && t->device != NO_DEVICE_TEXTURE &&
           t->device->format == FMT_A8L8;
}

// Moves n bytes of texel data to or from the device; alpha-only texels widen to (255, alpha).
void MoveTexels(uint8_t *device, uint8_t *data, uint32_t n, bool todevice, bool white)
{
    // n counts bytes on the texel-data side; with white set, the device side takes 2 * n. An alpha
    // of 0x40 is written as 0xFF, 0x40, and reading back takes the second byte and drops the
    // first.
    if (!white) {
        todevice ? std::memcpy(device, data, n) : std::memcpy(data, device, n);
        return;
    }
    for (uint32_t i = 0; i < n; i++) {
        if (todevice) {
            device[2 * i] = 0xFF;
            device[2 * i + 1] = data[i];
        } else {
            data[i] = device[2 * i + 1];
        }
    }
}

// Copies between a face's level of the texel data and a tight device level.
void CopyLevel(T_TEXTURE *t, uint32_t face, uint32_t level, uint8_t *device, bool todevice)
{
    const uint32_t faces = Faces(t);
    const uint32_t w = uint32_t(t->width) >> level, h = uint32_t(t->height) >> level;
    const uint32_t bytes = GetTextureLevelBytes(t->format, w, h);
    if (bytes == 0 || t->data == nullptr) {
        return;
    }
    const bool white = AlphaAsWhite(t);
    uint8_t *base = t->data + LevelOffset(t, level, faces);
    if (faces == 1) {
        // Limits the copy to what is left of the texel data. The inner min keeps the unsigned
        // subtraction from wrapping: with 100 bytes of data, offset 80 leaves 20 and offset 120
        // leaves 0.
        const uint32_t n = std::min(bytes, t->datasize - std::min(t->datasize, uint32_t(base - t->data)));
        MoveTexels(device, base, n, todevice, white);
        return;
    }
    // Cube levels hold the six faces side by side: a source row spans all six.
    const uint32_t row = GetTextureLevelBytes(t->format, w, 1);
    // The device holds one face tightly packed, while the data steps over six. With a row of 16
    // bytes, row 1 of face 2 begins 1 * 96 + 2 * 16 = 128 bytes into the level.
    for (uint32_t y = 0; y < h; y++) {
        uint8_t *strip = base + size_t(y) * row * 6 + size_t(face) * row;
        MoveTexels(device + size_t(y) * row * (white ? 2 : 1), strip, row, todevice, white);
    }
}

// The palette of a palettised texture as the raster functions read it (ARGB words).
uint32_t *RasterPalette(const T_TEXTURE *t, uint32_t out[256])
{
    // Null tells the raster functions that there is no palette. Otherwise the words are built in
    // the caller's array, which must outlive the raster that points to it.
    if ((t->format != RM_P_8 && t->format != RM_AP_88) || t->palette == nullptr) {
        return nullptr;
    }
    // The texture keeps device order (red first); the raster reads ARGB words.
    for (int i = 0; i < 256; i++) {
        const uint8_t *e = t->palette + i * 4;
        out[i] = uint32_t(e[3]) << 24 | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    }
    return out;
}

// Remakes the texel data at a new size in a new mode: level 0 (every face side by side)
// resized with filter 1 to each new level. The texture takes the new size and levels.
bool ResizeTextureData(T_TEXTURE *t, uint32_t w, uint32_t h, uint16_t mode, uint32_t levels)
{
    const uint32_t faces = Faces(t);
    int32_t lods[3];
    // Fills in the smallest level, the largest level and the aspect, in that order. The size of
    // the data and the number of levels made below both follow from them.
    CalcTextureLods(lods, w, h, std::max(1u, levels));
    const uint32_t size = CalcLevelsSize(lods[0], lods[1], lods[2], mode) * faces;
    auto *data = static_cast<uint8_t *>(AllocMemC(std::max(1u, size)));
    if (data == nullptr) {
        return false;
    }
    // Without old data, the texture still gets the new buffer, size and format; there is just
    // nothing to resize.
    if (t->data != nullptr) {
        uint32_t palette[256];
        T_RASTER src = {t->data, RasterPalette(t, palette),
                        GetTextureLevelBytes(t->format, uint32_t(t->width) * faces, t->height),
                        uint16_t(t->width * faces), t->height, uint16_t(t->format)};
        T_RASTER argb;
        InitRaster(&argb);
        // Converted once to ARGB, so that each level is resized from the full level 0 and losses
        // do not build up from level to level.
        ConvertRaster(&src, &argb, RM_ARGB_8888);
        uint32_t at = 0;
        // If this conversion gave no data, the loop is skipped, yet the texture still changes to
        // the new layout.
        for (int32_t l = 0; l <= lods[1] - lods[0] && argb.data != nullptr; l++) {
            const uint32_t lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
            T_RASTER level, out;
            InitRaster(&level);
            InitRaster(&out);
            ResizeRaster(&argb, &level, int16_t(lw * faces), int16_t(lh), 1);
            ConvertRaster(&level, &out, mode);
            const uint32_t bytes = GetTextureLevelBytes(mode, lw * faces, lh);
            // A level that could not be made, or would pass the end of the buffer, is not copied.
            // The offset advances regardless, so the levels after it keep their places.
            if (out.data != nullptr && at + bytes <= size) {
                std::memcpy(data + at, out.data, std::min(bytes, out.size));
            }
            at += bytes;
            FreeRaster(&level);
            FreeRaster(&out);
        }
        FreeRaster(&argb);
        // The source raster points into the old data, so it can go only after the conversions are
        // done.
        FreeMem(t->data, t->datasize);
    }
    // The palette goes once the new mode has no use for it. This looks at the old format, in which
    // the YIQ modes keep theirs, so it must run before t->format changes.
    if (mode != RM_P_8 && mode != RM_AP_88 && t->palette != nullptr && t->format != RM_YIQ_422 &&
        t->format != RM_AYIQ_8422) {
        FreeMem(t->palette, 1024);
        t->palette = nullptr;
    }
    t->data = data;
    t->format = mode;
    t->smalllod = lods[0];
    t->largelod = lods[1];
    t->aspect = lods[2];
    // Runs after the format, levels and aspect are in place. The data size is then set to the
    // figure worked out above, with all faces included.
    CalcTextureSize(t);
    t->datasize = size;
    return true;
}

}  // namespace

// ---- vertex formats --------------------------------------------------------------------------

void SetVertexFormat(uint32_t fvf)
{
    if (Device *d = Dev()) {
        // A vertex shader left bound would go on processing the vertices, so it is removed before
        // the fixed format is chosen.
        d->SetVertexShader(nullptr);
        d->SetFVF(fvf);
    }
}

void SetFixedVertexFormat()
{
    SetVertexFormat(FVF_SCREEN);
}

void SetScreenTexVertexFormat()
{
    SetVertexFormat(FVF_SCREEN_TEX);
}

void SetScreenCubeVertexFormat()
{
    SetVertexFormat(FVF_SCREEN_CUBE);
}

void SetWorldTexVertexFormat()
{
    SetVertexFormat(FVF_WORLD_TEX);
}

void SetDefaultVertexDeclaration()
{
    if (Device *d = Dev()) {
        d->SetVertexDeclaration(_PillState.defaultdecl);
    }
}

// ---- draws from memory ------------------------------------------------------------------------

void DrawPointUP(T_DEVICE_VERTEX *v)
{
    if (Device *d = Dev()) {
        d->DrawPrimitiveUP(PT_POINTLIST, 1, v, sizeof(T_DEVICE_VERTEX));
        CountDrawnPrimitives(PT_POINTLIST, 1);
    }
}

void DrawLineUP(T_DEVICE_VERTEX *a, T_DEVICE_VERTEX *b)
{
    if (Device *d = Dev()) {
        // The two vertices may lie anywhere in memory; the draw needs them next to each other.
        const T_DEVICE_VERTEX v[2] = {*a, *b};
        d->DrawPrimitiveUP(PT_LINELIST, 1, v, sizeof(T_DEVICE_VERTEX));
        CountDrawnPrimitives(PT_LINELIST, 1);
    }
}

void DrawTriangleUP(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c)
{
    if (Device *d = Dev()) {
        const T_DEVICE_VERTEX v[3] = {FromTexVertex(a), FromTexVertex(b), FromTexVertex(c)};
        d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, v, sizeof(T_DEVICE_VERTEX));
        CountDrawnPrimitives(PT_TRIANGLELIST, 1);
    }
}

void DrawWireTriangleUP(T_DEVICE_VERTEX *a, T_DEVICE_VERTEX *b, T_DEVICE_VERTEX *c)
{
    if (Device *d = Dev()) {
        // A line list takes two vertices for each edge, so each corner appears twice. The draw is
        // counted as three lines, not as a triangle.
        const T_DEVICE_VERTEX v[6] = {*a, *b, *b, *c, *c, *a};
        d->DrawPrimitiveUP(PT_LINELIST, 3, v, sizeof(T_DEVICE_VERTEX));
        CountDrawnPrimitives(PT_LINELIST, 3);
    }
}

// The clipper hands transformed vertices; they are drawn as screen vertices.
void DrawPointUP(T_TEX_VERTEX *v)
{
    T_DEVICE_VERTEX s = FromTexVertex(v);
    DrawPointUP(&s);
}

void DrawLineUP(T_TEX_VERTEX *a, T_TEX_VERTEX *b)
{
    // Converted copies live on the stack, which is enough because the draw call takes its vertices
    // from memory before returning.
    T_DEVICE_VERTEX s[2] = {FromTexVertex(a), FromTexVertex(b)};
    DrawLineUP(&s[0], &s[1]);
}

void DrawWireTriangleUP(T_TEX_VERTEX *a, T_TEX_VERTEX *b, T_TEX_VERTEX *c)
{
    T_DEVICE_VERTEX s[3] = {FromTexVertex(a), FromTexVertex(b), FromTexVertex(c)};
    DrawWireTriangleUP(&s[0], &s[1], &s[2]);
}

void DrawFanUP(void *vertices, uint32_t count, uint32_t stride)
{
    Device *d = Dev();
    // A fan has two fewer triangles than vertices, so 5 vertices give 3. With fewer than 3, the
    // unsigned subtraction would give zero or wrap.
    if (d != nullptr && count >= 3) {
        d->DrawPrimitiveUP(PT_TRIANGLEFAN, count - 2, vertices, stride);
        CountDrawnPrimitives(PT_TRIANGLEFAN, count - 2);
    }
}

void DrawTriangleListUP(void *vertices, uint32_t count, uint32_t stride)
{
    Device *d = Dev();
    // Vertices left over after the last whole triangle are not drawn: 7 vertices give 2 triangles.
    if (d != nullptr && count >= 3) {
        d->DrawPrimitiveUP(PT_TRIANGLELIST, count / 3, vertices, stride);
        CountDrawnPrimitives(PT_TRIANGLELIST, count / 3);
    }
}

void DrawLineListUP(void *vertices, uint32_t count, uint32_t stride)
{
    Device *d = Dev();
    // An odd last vertex is dropped, since each line takes its own pair.
    if (d != nullptr && count >= 2) {
        d->DrawPrimitiveUP(PT_LINELIST, count / 2, vertices, stride);
        CountDrawnPrimitives(PT_LINELIST, count / 2);
    }
}

void DrawVertexBufferPrimitive(uint32_t type, uint32_t start, uint32_t count)
{
    if (Device *d = Dev()) {
        // Here count is in primitives, unlike the functions above that take vertices. The stream
        // must have been set beforehand, as with SetVertexStream.
        d->DrawPrimitive(type, start, count);
        CountDrawnPrimitives(type, count);
        counters.vbdisplayed.fetch_add(1, std::memory_order_relaxed);
    }
}

void DrawIndexedVertexBufferPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                      uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount)
{
    if (Device *d = Dev()) {
        // Needs both a vertex stream and an index buffer set first. One call adds one to
        // vbdisplayed, however many primitives it draws.
        d->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount);
        CountDrawnPrimitives(type, primitiveCount);
        counters.vbdisplayed.fetch_add(1, std::memory_order_relaxed);
    }
}

// ---- buffers ------------------------------------------------------------------------------------

namespace {

uint32_t ProcessingUsage(uint32_t usage)
{
    // Without hardware vertex processing on the device, a buffer has to be marked for software
    // processing when it is created.
    return (_PillState.behaviour & CREATE_HARDWARE_VERTEXPROCESSING) == 0 ? usage | USAGE_SOFTWAREPROCESSING : usage;
}

}  // namespace

Buffer *AllocVertexBuffer(uint32_t count, uint32_t stride, uint32_t usage, uint32_t fvf, uint32_t pool)
{
    Device *d = Dev();
    // The product is taken in 64 bits so that the limit can be tested: 65536 vertices of 65536
    // bytes would come out as 0 in 32 bits. Empty buffers are refused as well.
    const uint64_t bytes = uint64_t(count) * stride;
    if (d == nullptr || bytes == 0 || bytes > 0x7FFFFFFF) {
        return nullptr;
    }
    // Held until return, so that the creation and the plain bufferbytes sum change together with
    // respect to other threads that take the lock.
    Held held(d);
    Buffer *b = nullptr;
    if (Failed(d->CreateVertexBuffer(uint32_t(bytes), ProcessingUsage(usage), fvf, pool, &b))) {
        return nullptr;
    }
    _PillState.bufferbytes += uint32_t(bytes);
    counters.vbtotal.fetch_add(1, std::memory_order_relaxed);
    counters.vbweight.fetch_add(uint32_t(bytes), std::memory_order_relaxed);
    return b;
}

void FreeVertexBuffer(Buffer *buffer)
{
    Device *d = Dev();
    if (d == nullptr || buffer == nullptr) {
        return;
    }
    Held held(d);
    // Serves vertex and index buffers alike; the buffer's index flag chooses which counters to
    // lower. The size is read before the release, as the buffer may not be touched afterwards. The
    // min keeps the sum from dropping below zero.
    _PillState.bufferbytes -= std::min(_PillState.bufferbytes, buffer->bytes);
    if (buffer->index) {
        Subtract(counters.ibweight, buffer->bytes);
    } else {
        Subtract(counters.vbtotal, 1);
        Subtract(counters.vbweight, buffer->bytes);
    }
    d->ReleaseBuffer(buffer);
}

bool LockVertexBuffer(Buffer *buffer, void **data, uint32_t first, uint32_t count, uint32_t stride, uint32_t flags)
{
    Device *d = Dev();
    // first and count are in vertices and become bytes here. Offsets or sizes that do not fit in
    // 32 bits fail instead of being cut. On success the caller must call UnlockVertexBuffer.
    const uint64_t offset = uint64_t(first) * stride, size = uint64_t(count) * stride;
    if (d == nullptr || offset > 0xFFFFFFFF || size > 0xFFFFFFFF) {
        return false;
    }
    return !Failed(d->LockBuffer(buffer, uint32_t(offset), uint32_t(size), data, flags));
}

void UnlockVertexBuffer(Buffer *buffer)
{
    if (Device *d = Dev()) {
        d->UnlockBuffer(buffer);
    }
}

bool WriteVertexBufferIndirect(Buffer *buffer, void *records, uint32_t count, uint32_t recordSize, uint32_t stride,
                               uint32_t flags)
{
    // The record's pointer is replaced by the three floats it points at.
    const uint32_t rest = recordSize >= sizeof(void *) ? recordSize - uint32_t(sizeof(void *)) : 0;
    // With 8-byte pointers, a 24-byte record leaves 16 bytes after the pointer; with the 12 bytes
    // of position, the stride must be at least 28. The record size is tested too, because rest is
    // merely set to 0 for one too short to hold a pointer.
    if (records == nullptr || recordSize < sizeof(void *) || 12 + rest > stride) {
        return false;
    }
    void *data = nullptr;
    if (!LockVertexBuffer(buffer, &data, 0, count, stride, flags)) {
        return false;
    }
    auto *out = static_cast<uint8_t *>(data);
    const auto *in = static_cast<const uint8_t *>(records);
    for (uint32_t i = 0; i < count; i++) {
        const float *position;
        // The pointer is copied out bytewise, so the records need not be aligned for it.
        std::memcpy(&position, in + size_t(i) * recordSize, sizeof(position));
        uint8_t *v = out + size_t(i) * stride;
        // A record without a position leaves those 12 bytes as the lock gave them; the rest of the
        // vertex is still written.
        if (position != nullptr) {
            std::memcpy(v, position, 12);
        }
        std::memcpy(v + 12, in + size_t(i) * recordSize + sizeof(void *), rest);
    }
    UnlockVertexBuffer(buffer);
    return true;
}

bool CopyVertexBuffer(Buffer *source, Buffer *destination, uint32_t count, uint32_t stride, uint32_t flags)
{
    void *from = nullptr, *to = nullptr;
    // The source is locked for reading first. If the second lock fails, the first is undone, so no
    // failure path leaves a buffer locked.
    if (!LockVertexBuffer(source, &from, 0, count, stride, LOCK_READONLY | LOCK_NOSYSLOCK)) {
        return false;
    }
    if (!LockVertexBuffer(destination, &to, 0, count, stride, flags)) {
        UnlockVertexBuffer(source);
        return false;
    }
    std::memcpy(to, from, size_t(count) * stride);
    UnlockVertexBuffer(destination);
    UnlockVertexBuffer(source);
    return true;
}

void SetVertexStream(Buffer *buffer, uint32_t stride)
{
    if (Device *d = Dev()) {
        d->SetStreamSource(0, buffer, 0, stride);
    }
}

Buffer *AllocIndexBuffer(uint32_t count, uint32_t usage, uint32_t pool)
{
    Device *d = Dev();
    // Indices are 16 bits wide, hence two bytes each, matching FMT_INDEX16 below. The limit is the
    // same as for vertex buffers.
    const uint64_t bytes = uint64_t(count) * 2;
    if (d == nullptr || bytes == 0 || bytes > 0x7FFFFFFF) {
        return nullptr;
    }
    Held held(d);
    Buffer *b = nullptr;
    if (Failed(d->CreateIndexBuffer(uint32_t(bytes), ProcessingUsage(usage), FMT_INDEX16, pool, &b))) {
        return nullptr;
    }
    _PillState.bufferbytes += uint32_t(bytes);
    // Index buffers add to the weight but have no count of their own; FreeVertexBuffer takes off
    // the same bytes.
    counters.ibweight.fetch_add(uint32_t(bytes), std::memory_order_relaxed);
    return b;
}

void FreeIndexBuffer(Buffer *buffer)
{
    FreeVertexBuffer(buffer);
}

bool LockIndexBuffer(Buffer *buffer, void **data, uint32_t offset, uint32_t size, uint32_t flags)
{
    Device *d = Dev();
    // Offset and size are in bytes here, not in indices. It is unlocked with UnlockVertexBuffer,
    // which works on either kind of buffer.
    return d != nullptr && !Failed(d->LockBuffer(buffer, offset, size, data, flags));
}

bool WriteIndexBuffer(Buffer *buffer, void *source, uint32_t size, uint32_t flags)
{
    void *data = nullptr;
    // The cheap tests come before the lock, so a refused call has nothing to unlock.
    if (source == nullptr || size == 0 || !LockIndexBuffer(buffer, &data, 0, size, flags)) {
        return false;
    }
    std::memcpy(data, source, size);
    UnlockVertexBuffer(buffer);
    return true;
}

bool CopyIndexBuffer(Buffer *source, Buffer *destination, uint32_t size, uint32_t flags)
{
    void *from = nullptr, *to = nullptr;
    if (size == 0 || !LockIndexBuffer(source, &from, 0, size, LOCK_READONLY)) {
        return false;
    }
    if (!LockIndexBuffer(destination, &to, 0, size, flags)) {
        // Gives back the source lock taken above, as CopyVertexBuffer does.
        UnlockVertexBuffer(source);
        return false;
    }
    std::memcpy(to, from, size);
    UnlockVertexBuffer(destination);
    UnlockVertexBuffer(source);
    return true;
}

void SetIndexBuffer(Buffer *buffer)
{
    if (Device *d = Dev()) {
        d->SetIndices(buffer);
    }
}

// ---- shaders ---------------------------------------------------------------------------------------

uint32_t GetVertexProgramVersion()
{
    // The low word holds major and minor version: 0xFFFE0101 becomes 0x101, version 1.1, which can
    // then be compared as a number.
    return _PillState.caps.vertexshaderversion & 0xFFFF;
}

uint32_t GetFragmentProgramVersion()
{
    return _PillState.caps.pixelshaderversion & 0xFFFF;
}

uint32_t GetTextureOpCaps()
{
    return _PillState.caps.textureopcaps;
}

uint32_t CreateVertexProgramShader(T_PROGRAM_SHADER *program)
{
    Device *d = Dev();
    // Vertex programs need at least version 1.1. The null tests stand first because the code
    // pointer is read from the program below.
    if (d == nullptr || program == nullptr || GetVertexProgramVersion() < 0x101) {
        return E_FAIL_RESULT;
    }
    return d->CreateShader(false, program->code, &program->shader);
}

uint32_t CreateFragmentProgramShader(T_PROGRAM_SHADER *program)
{
    Device *d = Dev();
    if (d == nullptr || program == nullptr) {
        return E_FAIL_RESULT;
    }
    // The first argument tells the kinds apart: true for fragment programs, false for vertex
    // programs, as in SetShader and SetShaderConstantF.
    return d->CreateShader(true, program->code, &program->shader);
}

void ReleaseProgramShader(T_PROGRAM_SHADER *program)
{
    Device *d = Dev();
    if (d != nullptr && program != nullptr && program->shader != nullptr) {
        d->ReleaseShader(program->shader);
    }
    // The pointer is cleared even when there is no device, so a second call finds nothing to
    // release.
    if (program != nullptr) {
        program->shader = nullptr;
    }
}

void SetVertexProgram(Shader *shader)
{
    if (Device *d = Dev()) {
        d->SetShader(false, shader);
    }
}

void SetFragmentProgram(Shader *shader)
{
    if (Device *d = Dev()) {
        d->SetShader(true, shader);
    }
}

void SetVertexProgramConstant(uint32_t start, const float *data, uint32_t count)
{
    if (Device *d = Dev()) {
        d->SetShaderConstantF(false, start, data, count);
    }
}

void SetFragmentProgramConstant(uint32_t start, const float *data, uint32_t count)
{
    if (Device *d = Dev()) {
        d->SetShaderConstantF(true, start, data, count);
    }
}

// ---- textures -----------------------------------------------------------------------------------

Texture *CreateD3DTexture(T_TEXTURE *t)
{
    // Chooses a device format, lets CheckTextureRequirements adjust size and format, converts the
    // texel data to match, then creates the device texture. The texel data is not uploaded here;
    // DownloadTexture does that. The result is returned and not stored in t, and each failure
    // returns NO_DEVICE_TEXTURE.
    Device *d = Dev();
    if (d == nullptr || t == nullptr) {
        return NO_DEVICE_TEXTURE;
    }
    const bool target = IsRenderTarget(t);
    const bool cube = (t->flags & TEXF_CUBEMAP) != 0;
    const PresentParameters &pp = d->GetPresentParameters();
    uint32_t format = ConvertRasterModeToD3DFormat(uint16_t(t->format));
    // A render target takes the format of the back buffer, or of the automatic depth buffer, in
    // place of the general one for its mode.
    if (target && format == FMT_A8R8G8B8) {
        format = pp.backbufferformat;
    } else if (target && format == FMT_D24S8 && pp.enableautodepthstencil) {
        format = pp.autodepthstencilformat;
    }
    uint32_t levels = DeviceLevels(t);
    uint32_t usage = 0;
    if (target) {
        usage = USAGE_RENDERTARGET;
        // A target whose format has depth bits is a depth surface and has to be created as such.
        if (DepthBits(format) != 0) {
            usage |= USAGE_DEPTHSTENCIL;
        }
        if (levels > 1) {
            usage |= USAGE_AUTOGENMIPMAP;
        }
    }
    uint32_t w = t->width, h = t->height, want = format, wantlevels = levels;
    // Size, level count and format go in as wishes and come back as what the device accepts.
    // Comparing them with the originals decides which conversion follows.
    CheckTextureRequirements(d, &w, &h, &wantlevels, usage, &want, cube);
    const char *name = t->resource.node.name != nullptr ? t->resource.node.name : "";
    if ((w != t->width || h != t->height) && !target) {
        myprintf(3, "Internally converting texture %s", name);
        // Changes size and format in one step. Setting format to want afterwards makes the format
        // conversion below fall away, and the level count is taken again from the new range.
        if (!ResizeTextureData(t, w, h, ConvertD3DFormatToRasterMode(want), wantlevels)) {
            Report("Out of mem");
            return NO_DEVICE_TEXTURE;
        }
        levels = DeviceLevels(t);
        format = want;
    } else if (w != t->width || h != t->height) {
        t->width = uint16_t(w);   // a target holds nothing to resize
        t->height = uint16_t(h);
    }
    if (want != format) {
        const uint16_t mode = ConvertD3DFormatToRasterMode(want);
        myprintf(3, "Internally converting texture %s", name);
        // Targets and textures without data have nothing to convert; for them just the format
        // field changes.
        if (t->data != nullptr && !target) {
            const uint32_t faces = Faces(t);
            const uint32_t size = CalcLevelsSize(t->smalllod, t->largelod, t->aspect, mode) * faces;
            auto *data = static_cast<uint8_t *>(AllocMemC(std::max(1u, size)));
            if (data == nullptr) {
                Report("Out of mem");
                return NO_DEVICE_TEXTURE;
            }
            // Two offsets are kept because a level takes a different number of bytes in each
            // format. Both advance even when a level is skipped, so later levels still line up.
            uint32_t from = 0, to = 0;
            for (uint32_t l = 0; l < levels; l++) {
                const uint32_t lw = (uint32_t(t->width) >> l) * faces, lh = uint32_t(t->height) >> l;
                const uint32_t inbytes = GetTextureLevelBytes(t->format, lw, lh);
                const uint32_t outbytes = GetTextureLevelBytes(mode, lw, lh);
                if (lw != 0 && lh != 0 && inbytes != 0) {
                    uint32_t palette[256];
                    T_RASTER src = {t->data + from, RasterPalette(t, palette), inbytes,
                                    uint16_t(lw), uint16_t(lh), uint16_t(t->format)};
                    T_RASTER dst;
                    InitRaster(&dst);
                    ConvertRaster(&src, &dst, mode);
                    if (dst.data != nullptr) {
                        std::memcpy(data + to, dst.data, std::min(outbytes, dst.size));
                        FreeRaster(&dst);
                    }
                }
                from += inbytes;
                to += outbytes;
            }
            // Freed with its old size, before datasize takes the new one.
            FreeMem(t->data, t->datasize);
            t->data = data;
            t->datasize = size;
        }
        // Tests the old format, so it has to come before the assignment to t->format, just as in
        // ResizeTextureData.
        if (mode != RM_P_8 && mode != RM_AP_88 && t->palette != nullptr &&
            t->format != RM_YIQ_422 && t->format != RM_AYIQ_8422) {
            FreeMem(t->palette, 1024);
            t->palette = nullptr;
        }
        t->format = mode;
        format = want;
    }
    // Changes the device format alone. The texel data stays one byte per texel, and MoveTexels
    // widens it on the way.
    if (format == FMT_A8 && !target) {
        format = FMT_A8L8;   // see AlphaAsWhite
    }
    Held held(d);
    Texture *made = nullptr;
    // Direct3D requires targets to live in the default pool. Other textures go to the managed
    // pool, which keeps a system copy to restore them from after a device loss.
    const Result r = d->CreateTextureEx(t->width, t->height, levels, usage, format,
                                        target ? POOL_DEFAULT : POOL_MANAGED, cube, &made);
    if (Failed(r)) {
        // Three known causes are reported; other failures pass without a message. The counters
        // below are not touched in either case.
        if (r == ERR_OUT_OF_MEMORY) {
            Report("Out of mem");
        } else if (r == ERR_OUT_OF_VIDEO_MEMORY) {
            Report("Out of video mem");
        } else if (r == ERR_INVALID_CALL) {
            Report("Invalid call");
        }
        return NO_DEVICE_TEXTURE;
    }
    if (target && levels > 1) {
        d->SetAutoGenFilterType(made, TEXF_LINEAR);
    }
    // ReleaseD3DTexture takes this amount off again, so its size argument has to be the same
    // datasize for the sum to balance.
    _PillState.texturebytes += t->datasize;
    counters.devtextures.fetch_add(1, std::memory_order_relaxed);
    // Taken from the texture that was made, since its number of levels can differ from the number
    // asked for.
    t->mipcount = made->levels;
    t->bumpscale = GetTextureConversionBumpScale();
    return made;
}

void ReleaseD3DTexture(Texture *texture, uint32_t size)
{
    Device *d = Dev();
    if (texture == nullptr || texture == NO_DEVICE_TEXTURE || d == nullptr) {
        return;
    }
    Held held(d);
    T_DISPLAY *display = _LimnerBase.display;
    if (display != nullptr) {
        // A stage must not keep a texture that is gone.
        for (uint32_t s = 0; s < MAX_DISPLAY_STAGES; s++) {
            if (display->bound[s] != nullptr && display->bound[s]->device == texture) {
                display->bound[s] = nullptr;
            }
        }
    }
    // Comes after the stages have let go, because the loop above compares against this pointer.
    // The size is given by the caller, as the texture record is not known here.
    d->ReleaseTextureEx(texture);
    Subtract(counters.devtextures, 1);
    _PillState.texturebytes -= std::min(_PillState.texturebytes, size);
}

void DownloadTexture(T_TEXTURE *t)
{
    Device *d = Dev();
    if (d == nullptr || t == nullptr || IsRenderTarget(t) || t->device == NO_DEVICE_TEXTURE ||
        t->device == nullptr || t->data == nullptr) {
        return;
    }
    Held held(d);
    // Copies from the texel data to the device. The smaller level count is used, so neither side
    // is addressed past its last level.
    const uint32_t levels = std::min(t->device->levels, DeviceLevels(t));
    for (uint32_t f = 0; f < Faces(t); f++) {
        for (uint32_t l = 0; l < levels; l++) {
            LockedRect locked;
            if (Failed(d->LockTextureLevel(t->device, f, l, nullptr, &locked, 0))) {
                // A level that cannot be locked is skipped and the others still go up. The
                // uploaded counter adds the whole data size regardless.
                continue;
            }
            CopyLevel(t, f, l, static_cast<uint8_t *>(locked.bits), true);
            d->UnlockTextureLevel(t->device, f, l);
        }
    }
    counters.uploaded.fetch_add(t->datasize, std::memory_order_relaxed);
}

void DownloadTextureRegion(T_TEXTURE *t, T_RPOS *rect)
{
    Device *d = Dev();
    if (d == nullptr || t == nullptr || rect == nullptr || IsRenderTarget(t) || rect->w <= 0 || rect->h <= 0 ||
        t->device == NO_DEVICE_TEXTURE || t->device == nullptr || t->data == nullptr) {
        return;
    }
    const uint16_t bpp = GetBytesPerPixel(uint16_t(t->format));
    // The rectangle must lie wholly inside the texture; one that overlaps the edge is refused, not
    // trimmed. Formats with no whole number of bytes per pixel are left out, as the offsets below
    // are worked out per pixel.
    if (bpp == 0 || rect->x < 0 || rect->y < 0 || rect->x + rect->w > t->width || rect->y + rect->h > t->height) {
        return;
    }
    Held held(d);
    const Rect r{rect->x, rect->y, rect->x + rect->w, rect->y + rect->h};
    LockedRect locked;
    if (Failed(d->LockTextureLevel(t->device, 0, 0, &r, &locked, 0))) {
        return;
    }
    const bool white = AlphaAsWhite(t);
    for (int32_t y = 0; y < rect->h; y++) {
        // The two sides step differently: the device by its pitch, the data by the full texture
        // width. With a width of 64 and 4 bytes per pixel, a rectangle at (4, 2) starts at (2 * 64
        // + 4) * 4 = 528.
        MoveTexels(static_cast<uint8_t *>(locked.bits) + size_t(y) * uint32_t(locked.pitch),
                   t->data + (size_t(rect->y + y) * t->width + rect->x) * bpp, uint32_t(rect->w) * bpp, true, white);
    }
    d->UnlockTextureLevel(t->device, 0, 0);
    counters.uploaded.fetch_add(uint32_t(rect->w) * uint32_t(rect->h) * bpp, std::memory_order_relaxed);
}

void ReadBackTexture(T_TEXTURE *t)
{
    Device *d = Dev();
    if (d == nullptr || t == nullptr || t->device == NO_DEVICE_TEXTURE || t->device == nullptr) {
        return;
    }
    // A target is read back just when its mode is RM_ARGB_8888, the one mode the plain copy below
    // handles for targets.
    if (IsRenderTarget(t) && t->format != RM_ARGB_8888) {
        return;
    }
    // The range test relies on the DXT modes having consecutive values. Compressed textures are
    // not read back.
    if (t->format >= RM_DXT1 && t->format <= RM_DXT5) {
        return;
    }
    // A texture without texel data gets a buffer here and keeps it afterwards. CalcTextureSize
    // must run first, as it supplies the size to allocate.
    if (t->data == nullptr) {
        CalcTextureSize(t);
        t->data = static_cast<uint8_t *>(AllocMemC(std::max(1u, t->datasize)));
        if (t->data == nullptr) {
            return;
        }
    }
    Held held(d);
    // For a target just level 0 is read. Levels that fail to lock keep their former contents.
    const uint32_t levels = IsRenderTarget(t) ? 1 : std::min(t->device->levels, DeviceLevels(t));
    for (uint32_t f = 0; f < Faces(t); f++) {
        for (uint32_t l = 0; l < levels; l++) {
            LockedRect locked;
            if (Failed(d->LockTextureLevel(t->device, f, l, nullptr, &locked, LOCK_READONLY))) {
                continue;
            }
            CopyLevel(t, f, l, static_cast<uint8_t *>(locked.bits), false);
            d->UnlockTextureLevel(t->device, f, l);
        }
    }
}

void SetTextureSource(uint32_t stage, Texture *texture)
{
    Device *d = Dev();
    // A texture that could not be made leaves the stage as it was; a null texture is passed on.
    // PrepareTexture comes before the binding.
    if (d == nullptr || texture == NO_DEVICE_TEXTURE) {
        return;
    }
    d->PrepareTexture(texture);
    d->SetTexture(stage, texture);
}

void SetTexturePalette(const PaletteEntry *entries)
{
    if (Device *d = Dev()) {
        // Palette slot 0 is reused for each call, so a new palette replaces the last one for later
        // draws.
        d->SetPaletteEntries(0, entries);
        d->SetCurrentTexturePalette(0);
    }
}

void GenerateTextureMipLevels(T_TEXTURE *t)
{
    Device *d = Dev();
    if (d == nullptr || t == nullptr || t->device == NO_DEVICE_TEXTURE || t->device == nullptr) {
        return;
    }
    // The filter has to be chosen before the levels are generated with it.
    d->SetAutoGenFilterType(t->device, TEXF_LINEAR);
    d->GenerateMipSubLevels(t->device);
}

void SetTextureRenderTarget(T_TEXTURE *t)
{
    Device *d = Dev();
    if (d == nullptr || t == nullptr || t->device == NO_DEVICE_TEXTURE || t->device == nullptr) {
        return;
    }
    d->SetRenderTargetTexture(t->device, 0);
}

void ReleaseRenderTarget()
{
    // The layer holds no surface of its own: the target stays until restored.
}

void RestoreRenderTarget()
{
    if (Device *d = Dev()) {
        // Undoes SetTextureRenderTarget: no texture as target means the device's own one again.
        d->SetRenderTargetTexture(nullptr, 0);
    }
}

// ---- environment maps -------------------------------------------------------------------------------

namespace {

// Null while no environment rendering is set up; the functions below test it before use.
// SetEnvMapRenderSize makes and releases it.
EnvMapRenderer *envrenderer;
uint32_t envbytes;          // what the renderer added to the render-target counter

uint32_t EnvMapBytes(uint32_t size)
{
    const PresentParameters &pp = _PillState.params;
    // Counts one colour surface and, if enabled, one depth surface. At size 256 with 32 bits for
    // each, that is 65536 * 8 = 524288 bytes.
    const uint32_t per = FormatBits(pp.backbufferformat) / 8 +
                         (pp.enableautodepthstencil ? FormatBits(pp.autodepthstencilformat) / 8 : 0);
    return size * size * per;
}

}  // namespace

bool SetEnvMapRenderSize(uint32_t size)
{
    T_PILL_STATE &p = _PillState;
    // Nothing to do if the size, the renderer and the flag all agree already. Testing the size
    // alone would miss a flag that was cleared elsewhere while the renderer still exists.
    if (size == p.envmapsize && (envrenderer != nullptr) == (size != 0) && p.envmap == (size != 0)) {
        return true;
    }
    if (envrenderer != nullptr) {
        ReleaseRenderToEnvMap(envrenderer);
        envrenderer = nullptr;
        // A screen set-up in between has counted the targets afresh.
        if (p.envmap) {
            p.rendertargetbytes -= std::min(p.rendertargetbytes, envbytes);
        }
    }
    // Switched off before anything new is made, and on again only at the end, so a failure leaves
    // no flag set. The size then goes back to 0, and asking again for the same size tries afresh.
    p.envmap = false;
    p.envmapsize = size;
    if (size == 0) {
        return true;
    }
    Device *d = Dev();
    const PresentParameters &pp = p.params;
    if (d == nullptr || Failed(CreateRenderToEnvMap(d, size, 1, pp.backbufferformat, true,
                                                    pp.autodepthstencilformat, &envrenderer))) {
        envrenderer = nullptr;
        p.envmapsize = 0;
        return false;
    }
    // The amount is remembered because the formats it was worked out from may have changed by the
    // time it is taken off.
    envbytes = EnvMapBytes(size);
    p.rendertargetbytes += envbytes;
    p.envmap = true;
    return true;
}

void BeginEnvMapRender(T_TEXTURE *t)
{
    if (envrenderer == nullptr || t == nullptr || t->device == NO_DEVICE_TEXTURE || t->device == nullptr) {
        return;
    }
    // The kind of texture decides between a cube and a sphere rendering. Faces are then chosen
    // with SetEnvMapFace, and EndEnvMapRender closes the sequence.
    if ((t->flags & TEXF_CUBEMAP) != 0) {
        EnvMapBeginCube(envrenderer, t->device);
    } else {
        EnvMapBeginSphere(envrenderer, t->device);
    }
}

void SetEnvMapFace(uint32_t face)
{
    if (envrenderer != nullptr) {
        EnvMapFace(envrenderer, face, 0);
    }
}

void EndEnvMapRender()
{
    if (envrenderer != nullptr) {
        EnvMapEnd(envrenderer, 0);
    }
}

bool EnvMapRendererExists()
{
    return envrenderer != nullptr;
}

// ---- statistics ----------------------------------------------------------------------------------------

void ResetPixelCounters()
{
    if (T_DISPLAY *d = _LimnerBase.display) {
        d->pixelsread = 0;
        d->pixelswritten = 0;
    }
    // Resets just the counters of drawing and uploading. The totals for buffers and device
    // textures follow objects that still exist, and swaps is cleared by GetGPUPerfStats.
    for (std::atomic<uint32_t> *c : {&counters.points, &counters.lines, &counters.triangles, &counters.vbdisplayed,
                                     &counters.uploaded}) {
        c->store(0, std::memory_order_relaxed);
    }
}

void GetGPUPerfStats(T_GPU_PERF_STATS_PIXELS *s)
{
    if (s == nullptr) {
        return;
    }
    // Without a display these three fields keep what the caller had in them.
    if (T_DISPLAY *d = _LimnerBase.display) {
        s->pixelswritten = d->pixelswritten;
        s->pixelsread = d->pixelsread;
        s->texturestotal = CountListEntries(&d->textures);
    }
    s->points = counters.points.load(std::memory_order_relaxed);
    s->lines = counters.lines.load(std::memory_order_relaxed);
    s->trianglesprocessed = counters.triangles.load(std::memory_order_relaxed);
    // No separate count of visible triangles is kept, so both fields show the number submitted.
    s->trianglesdrawn = s->trianglesprocessed;
    // Reading also clears this counter, in one atomic step, so no present is lost between the two.
    // The value is the number of presents since the last call.
    s->swaps = counters.swaps.exchange(0, std::memory_order_relaxed);
    s->vbdisplayed = counters.vbdisplayed.load(std::memory_order_relaxed);
    s->vbtotal = counters.vbtotal.load(std::memory_order_relaxed);
    s->vbweight = counters.vbweight.load(std::memory_order_relaxed);
    s->texturesvram = counters.devtextures.load(std::memory_order_relaxed);
    s->texturebytes = counters.uploaded.load(std::memory_order_relaxed);
    s->ibweight = counters.ibweight.load(std::memory_order_relaxed);
}

void CountDrawnPrimitives(uint32_t type, uint32_t count)
{
    switch (type) {
    case PT_POINTLIST:
        counters.points.fetch_add(count, std::memory_order_relaxed);
        break;
    case PT_LINELIST:
    case PT_LINESTRIP:
        counters.lines.fetch_add(count, std::memory_order_relaxed);
        break;
    // Types other than points and lines count as triangles, which covers lists and fans.
    default:
        counters.triangles.fetch_add(count, std::memory_order_relaxed);
        break;
    }
}

void CountPresent()
{
    counters.swaps.fetch_add(1, std::memory_order_relaxed);
}

// ---- the device lock ------------------------------------------------------------------------------------

void LockDisplayDevice()
{
    if (Device *d = Dev()) {
        // Each call needs a matching UnlockDisplayDevice on the same thread.
        d->LockDevice();
    }
}

void UnlockDisplayDevice()
{
    if (Device *d = Dev()) {
        // The lock is given up first, then the context that this thread may have bound.
        d->UnlockDevice();
        // A loader thread may end next: the context must not stay bound to it.
        d->ReleaseContext();
    }
}
