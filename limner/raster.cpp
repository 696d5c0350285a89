/*
 * Gives access to pixels in many storage modes and converts rasters between them. The hub is a
 * pair of tables indexed by mode: a reader turns one stored pixel into 32-bit ARGB and a writer
 * packs ARGB back, so conversions and colour operations are written once against ARGB.
 * ConvertRaster picks direct loops for common pairs, the generic loop for others, and separate
 * routines for palettes, block compression and bump maps. P_8 reads depend on the shared
 * CurrentReadPalette, which ConvertRaster sets first. Raster records own their pixel and palette
 * buffers and need InitRaster before other calls.
 */
#include "limner/raster.h"
#include <algorithm>
#include <bit>
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"

// ---- pixel modes ------------------------------------------------------------

const char *const format_names[RM_COUNT] = {
    "RGB_332", "YIQ_422", "A_8", "I_8", "AI_44", "P_8", "RSVD0", "RSVD1", "16BIT", "AYIQ_8422",
    "RGB_565", "ARGB_1555", "ARGB_4444", "AI_88", "AP_88", "BGR_888", "ARGB_8888", "ARGB_8332",
    "DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "V8U8", "L6V5U5", "X8L8V8U8", "Q8W8V8U8", "V16U16",
    "W11V11U10", "D16 Lock", "D32", "D15S1", "D24S8", "D16", "D24X8", "D24X4S4", "AXYZ_8888",
};

namespace {

// Indexed by mode, in the order of format_names. The zeros belong to block modes whose size
// CalcRasterSize works out separately, so code that divides by an entry must test it first.
constexpr uint8_t kBytesPerPixel[RM_COUNT] = {
    1, 1, 1, 1, 1, 1, 1, 1, 2, 2,   // 0-9
    2, 2, 2, 2, 2, 3, 4, 2, 0, 0,   // 10-19
    1, 0, 1, 2, 2, 4, 4, 4, 4, 2,   // 20-29
    4, 2, 4, 2, 4, 4, 4,            // 30-36
};

// What RM_SCREEN stands for. AllocRaster stores the resolved mode, so a later change does not
// alter rasters that exist already.
uint16_t g_ScreenRasterMode = RM_ARGB_8888;

}  // namespace

uint16_t GetBytesPerPixel(uint16_t mode)
{
    return mode < RM_COUNT ? kBytesPerPixel[mode] : 1;
}

void SetScreenRasterMode(uint16_t mode)
{
    g_ScreenRasterMode = mode;
}

uint16_t GetScreenRasterMode()
{
    return g_ScreenRasterMode;
}

uint16_t ResolveRasterMode(uint16_t mode)
{
    return mode == RM_SCREEN ? g_ScreenRasterMode : mode;
}

// ---- pixel readers and writers ----------------------------------------------

const uint32_t *CurrentReadPalette = nullptr;

namespace {

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

uint32_t Luma(uint32_t argb)
{
    const uint32_t r = (argb >> 16) & 0xFF;
    const uint32_t g = (argb >> 8) & 0xFF;
    const uint32_t b = argb & 0xFF;
    // 0.299 r + 0.587 g + 0.114 b, truncated; in thousandths so white stays 255
    return (299 * r + 587 * g + 114 * b) / 1000;
}

// A field of `bits` bits moved to the top of its byte; its vacated low bits become ones
// when the field is not zero.
uint32_t Widen(uint32_t field, int bits)
{
    // A five-bit 1 becomes 8 | 7 = 15 and 31 becomes 248 | 7 = 255, so full intensity stays full
    // and zero stays zero.
    const uint32_t top = field << (8 - bits);
    return field ? top | ((1u << (8 - bits)) - 1) : top;
}

// Little-endian fields, loaded and stored whole where the host is little-endian.
uint16_t Get16(const uint8_t *p)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    return uint16_t(p[0] | (p[1] << 8));
}

void Put16(uint8_t *p, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        const uint16_t w = uint16_t(v);
        std::memcpy(p, &w, 2);
        return;
    }
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}

uint32_t Get32(const uint8_t *p)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Put32(uint8_t *p, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4);
        return;
    }
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
    p[3] = v >> 24;
}

uint32_t ReadRGB332(const uint8_t *p)
{
    return Argb(255, Widen(p[0] >> 5, 3), Widen((p[0] >> 2) & 7, 3), Widen(p[0] & 3, 2));
}

// As with the other writers, the return value is the number of bytes the pixel takes, and
// ConvertPixelsGeneric moves its destination by it.
uint32_t WriteRGB332(uint8_t *p, uint32_t c)
{
    p[0] = uint8_t((((c >> 16) & 0xFF) >> 5) << 5 | (((c >> 8) & 0xFF) >> 5) << 2 | ((c & 0xFF) >> 6));
    return 1;
}

uint32_t ReadA8(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | 0xFFFFFF;
}

uint32_t WriteLuma8(uint8_t *p, uint32_t c)
{
    p[0] = uint8_t(Luma(c));
    return 1;
}

uint32_t ReadI8(const uint8_t *p)
{
    return Argb(p[0], p[0], p[0], p[0]);
}

uint32_t ReadAI44(const uint8_t *p)
{
    // Nibbles are multiplied by 16, so 15 reads as 240 in both alpha and intensity; the writer's
    // shift by four brings it back to 15.
    const uint32_t i = (p[0] & 0x0F) * 16;
    return Argb((p[0] >> 4) * 16, i, i, i);
}

uint32_t WriteAI44(uint8_t *p, uint32_t c)
{
    p[0] = uint8_t((Luma(c) >> 4) | ((c >> 24) & 0xF0));
    return 1;
}

// The palette is whichever one CurrentReadPalette points to at the time. Its alpha is replaced by
// 255, and with no palette set every index reads as opaque black.
uint32_t ReadP8(const uint8_t *p)
{
    return CurrentReadPalette ? CurrentReadPalette[p[0]] | 0xFF000000u : 0xFF000000u;
}

uint32_t Read565(const uint8_t *p)
{
    const uint32_t v = Get16(p);
    return Argb(255, Widen(v >> 11, 5), Widen((v >> 5) & 0x3F, 6), Widen(v & 0x1F, 5));
}

uint32_t Write565(uint8_t *p, uint32_t c)
{
    Put16(p, ((((c >> 16) & 0xFF) >> 3) << 11) | ((((c >> 8) & 0xFF) >> 2) << 5) | ((c & 0xFF) >> 3));
    return 2;
}

uint32_t Read1555(const uint8_t *p)
{
    const uint32_t v = Get16(p);
    // The low three bits stay zero here, unlike in Read565: 31 reads as 248. The single alpha bit
    // spreads to 0 or 255.
    return Argb((v & 0x8000) ? 255 : 0, ((v >> 10) & 0x1F) * 8, ((v >> 5) & 0x1F) * 8, (v & 0x1F) * 8);
}

uint32_t Write1555(uint8_t *p, uint32_t c)
{
    Put16(p, ((c >> 31) << 15) | ((((c >> 16) & 0xFF) >> 3) << 10) | ((((c >> 8) & 0xFF) >> 3) << 5) |
                 ((c & 0xFF) >> 3));
    return 2;
}

uint32_t Read4444(const uint8_t *p)
{
    const uint32_t v = Get16(p);
    const uint32_t a = v >> 12;
    // Alpha 15 becomes 255 rather than 240, so an opaque pixel still counts as opaque in
    // FillTransparentPixels. Colour nibbles top out at 240.
    return Argb(a == 15 ? 255 : a * 16, ((v >> 8) & 0xF) * 16, ((v >> 4) & 0xF) * 16, (v & 0xF) * 16);
}

uint32_t Write4444(uint8_t *p, uint32_t c)
{
    Put16(p, ((c >> 28) << 12) | (((c >> 20) & 0xF) << 8) | (((c >> 12) & 0xF) << 4) | ((c >> 4) & 0xF));
    return 2;
}

uint32_t ReadAI88(const uint8_t *p)
{
    return Argb(p[1], p[0], p[0], p[0]);
}

// Intensity in byte 0 and alpha in byte 1, where the reader takes them.
uint32_t WriteAI88(uint8_t *p, uint32_t c)
{
    p[0] = uint8_t(Luma(c));
    p[1] = uint8_t(c >> 24);
    return 2;
}

uint32_t WriteAP88(uint8_t *, uint32_t)
{
    return 2;
}

uint32_t ReadBGR888(const uint8_t *p)
{
    return Argb(255, p[0], p[1], p[2]);
}

uint32_t WriteBGR888(uint8_t *p, uint32_t c)
{
    p[0] = c & 0xFF;
    p[1] = (c >> 8) & 0xFF;
    p[2] = (c >> 16) & 0xFF;
    return 3;
}

uint32_t Read8888(const uint8_t *p)
{
    return Get32(p);
}

uint32_t Write8888(uint8_t *p, uint32_t c)
{
    Put32(p, c);
    return 4;
}

uint32_t Read8332(const uint8_t *p)
{
    // The low bits stay zero, unlike in ReadRGB332: red 7 reads as 224 and blue 3 as 192.
    return Argb(p[1], (p[0] >> 5) << 5, ((p[0] >> 2) & 7) << 5, (p[0] & 3) << 6);
}

uint32_t Write8332(uint8_t *p, uint32_t c)
{
    WriteRGB332(p, c);
    p[1] = uint8_t(c >> 24);
    return 2;
}

}  // namespace

// Slots follow the mode numbers, so a new mode has to be placed in step in both tables and in
// kBytesPerPixel. Null marks a mode that cannot be read pixel by pixel. Depth modes borrow the
// colour reader of the same width, so their bits are treated as if they were colours.
const t_PixelReader PixelReaders[RM_COUNT] = {
    ReadRGB332, nullptr, ReadA8, ReadI8, ReadAI44, ReadP8, nullptr, nullptr, nullptr, nullptr,
    Read565, Read1555, Read4444, ReadAI88, nullptr, ReadBGR888, Read8888, Read8332,
    nullptr, nullptr, nullptr, nullptr, nullptr,                           // DXT1-DXT5
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                  // bump modes
    Read565, Read8888, Read1555, Read8888, Read565, Read8888, Read8888,   // depth modes
    nullptr,                                                               // AXYZ_8888
};

// P_8 has a reader but no writer, because an index needs a palette chosen for the whole image;
// ConvertRaster sends that case to QuantiseRaster.
const t_PixelWriter PixelWriters[RM_COUNT] = {
    WriteRGB332, nullptr, WriteLuma8, WriteLuma8, WriteAI44, nullptr, nullptr, nullptr, nullptr, nullptr,
    Write565, Write1555, Write4444, WriteAI88, WriteAP88, WriteBGR888, Write8888, Write8332,
    nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    Write565, Write8888, Write1555, Write8888, Write565, Write8888, Write8888,
    nullptr,
};

uint32_t ReadRasterPixel(uint16_t mode, const uint8_t *pixel)
{
    const t_PixelReader reader = mode < RM_COUNT ? PixelReaders[mode] : nullptr;
    return reader ? reader(pixel) : 0;
}

uint32_t WriteRasterPixel(uint16_t mode, uint8_t *pixel, uint32_t argb)
{
    const t_PixelWriter writer = mode < RM_COUNT ? PixelWriters[mode] : nullptr;
    return writer ? writer(pixel, argb) : 0;
}

// ---- pixel loops ------------------------------------------------------------

void ConvertPixelsGeneric(uint16_t from, uint16_t to, const uint8_t *src, uint8_t *dst, uint32_t count)
{
    const t_PixelReader reader = from < RM_COUNT ? PixelReaders[from] : nullptr;
    const t_PixelWriter writer = to < RM_COUNT ? PixelWriters[to] : nullptr;
    const uint32_t srcBytes = GetBytesPerPixel(from);
    if (reader == nullptr || writer == nullptr || srcBytes == 0) {
        return;
    }
    // The source steps by the table's pixel size and the destination by what the writer reports.
    // Buffer sizes are not known here, so the caller must pass a count that fits both.
    for (uint32_t i = 0; i < count; ++i, src += srcBytes) {
        dst += writer(dst, reader(src));
    }
}

namespace {

// The same reader and writer as the tables hold, inlined with the pixel sizes fixed: the
// results are the generic loop's by construction.
template <t_PixelReader Read, uint32_t SrcBytes, t_PixelWriter Write, uint32_t DstBytes>
void DirectLoop(const uint8_t *src, uint8_t *dst, uint32_t count)
{
    for (size_t i = 0; i < count; ++i) {
        Write(dst + i * DstBytes, Read(src + i * SrcBytes));
    }
}

// Three-byte pixels a word at a time on a little-endian host: each load takes the next
// pixel's first byte too, each store leaves a byte that the next pixel's store covers.
// The last pixel goes byte by byte, so that nothing is read or written past the ends.
void Bgr888ToArgbLoop(const uint8_t *src, uint8_t *dst, uint32_t count)
{
    if constexpr (std::endian::native != std::endian::little) {
        DirectLoop<ReadBGR888, 3, Write8888, 4>(src, dst, count);
        return;
    }
    size_t i = 0;
    // Testing i + 1 < count rather than i < count - 1 keeps a count of 0 from wrapping round to a
    // huge limit.
    for (; i + 1 < count; ++i) {
        uint32_t v;
        std::memcpy(&v, src + i * 3, 4);
        // The swap puts the pixel's byte 0 on top and the shift drops the next pixel's byte: bytes
        // 10 20 30 40 hex load as 0x40302010, swap to 0x10203040 and leave 0x102030, as ReadBGR888
        // would give.
        Put32(dst + i * 4, 0xFF000000u | __builtin_bswap32(v) >> 8);
    }
    for (; i < count; ++i) {
        Put32(dst + i * 4, ReadBGR888(src + i * 3));
    }
}

void ArgbToBgr888Loop(const uint8_t *src, uint8_t *dst, uint32_t count)
{
    if constexpr (std::endian::native != std::endian::little) {
        DirectLoop<Read8888, 4, WriteBGR888, 3>(src, dst, count);
        return;
    }
    size_t i = 0;
    for (; i + 1 < count; ++i) {
        // In memory a little-endian ARGB word is blue, green, red, alpha, so its first three bytes
        // are what WriteBGR888 stores. The loop must go upwards, because the next pixel overwrites
        // the fourth.
        std::memcpy(dst + i * 3, src + i * 4, 4);
    }
    for (; i < count; ++i) {
        WriteBGR888(dst + i * 3, Get32(src + i * 4));
    }
}

// One-byte pixels to ARGB_8888 through a table of the 256 values the reader gives (P_8's
// through the palette in force).
template <t_PixelReader Read>
void ByteToArgbLoop(const uint8_t *src, uint8_t *dst, uint32_t count)
{
    // Built anew on each call, because for P_8 the entries depend on the palette set at that
    // moment.
    uint32_t table[256];
    for (uint32_t v = 0; v < 256; ++v) {
        const uint8_t byte = uint8_t(v);
        table[v] = Read(&byte);
    }
    for (size_t i = 0; i < count; ++i) {
        Put32(dst + i * 4, table[src[i]]);
    }
}

struct DirectPair {
    uint16_t from, to;
    t_PixelLoop loop;
};

// Shortcuts only: a pair missing here goes through the generic loop instead. The byte sizes in the
// template arguments have to agree with kBytesPerPixel, since nothing checks them.
constexpr DirectPair kDirectPairs[] = {
    {RM_RGB_565, RM_ARGB_8888, DirectLoop<Read565, 2, Write8888, 4>},
    {RM_ARGB_1555, RM_ARGB_8888, DirectLoop<Read1555, 2, Write8888, 4>},
    {RM_ARGB_4444, RM_ARGB_8888, DirectLoop<Read4444, 2, Write8888, 4>},
    {RM_BGR_888, RM_ARGB_8888, Bgr888ToArgbLoop},
    {RM_RGB_332, RM_ARGB_8888, ByteToArgbLoop<ReadRGB332>},
    {RM_A_8, RM_ARGB_8888, ByteToArgbLoop<ReadA8>},
    {RM_I_8, RM_ARGB_8888, ByteToArgbLoop<ReadI8>},
    {RM_P_8, RM_ARGB_8888, ByteToArgbLoop<ReadP8>},
    {RM_ARGB_8888, RM_RGB_565, DirectLoop<Read8888, 4, Write565, 2>},
    {RM_ARGB_8888, RM_ARGB_1555, DirectLoop<Read8888, 4, Write1555, 2>},
    {RM_ARGB_8888, RM_ARGB_4444, DirectLoop<Read8888, 4, Write4444, 2>},
    {RM_ARGB_8888, RM_BGR_888, ArgbToBgr888Loop},
    {RM_ARGB_8888, RM_RGB_332, DirectLoop<Read8888, 4, WriteRGB332, 1>},
    {RM_ARGB_8888, RM_A_8, DirectLoop<Read8888, 4, WriteLuma8, 1>},
    {RM_ARGB_8888, RM_I_8, DirectLoop<Read8888, 4, WriteLuma8, 1>},
};

}  // namespace

t_PixelLoop DirectPixelLoop(uint16_t from, uint16_t to)
{
    for (const DirectPair &p : kDirectPairs) {
        if (p.from == from && p.to == to) {
            return p.loop;
        }
    }
    return nullptr;
}

// ---- records ----------------------------------------------------------------

void InitRaster(T_RASTER *r)
{
    // Only the two pointers are set; mode, size and dimensions stay as they were. That is enough,
    // since AllocRaster and FreeRaster test the pointers before they rely on the rest.
    r->data = nullptr;
    r->palette = nullptr;
}

uint32_t CalcRasterSize(uint16_t mode, uint16_t width, uint16_t height)
{
    mode = ResolveRasterMode(mode);
    // The product is taken in 64 bits because 65535 x 65535 pixels of four bytes would wrap in 32.
    // Too large a result is capped at 0xFFFFFFFF, which AllocRaster refuses.
    const uint64_t pixels = uint64_t(width) * height;
    uint64_t size = 0;
    if (mode == RM_DXT1 || mode == RM_DXT2) {
        size = pixels / 2;
    } else if (mode == RM_DXT4) {
        size = pixels;
    } else {
        size = pixels * GetBytesPerPixel(mode);
    }
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(size);
}

void AllocRaster(T_RASTER *r, uint16_t mode, uint16_t width, uint16_t height)
{
    mode = ResolveRasterMode(mode);
    const uint32_t size = CalcRasterSize(mode, width, height);
    // A raster that already has this shape keeps its buffer, contents and palette. Otherwise both
    // buffers go, so a palette has to be attached after this call.
    if (r->data && r->mode == mode && r->width == width && r->height == height && r->size == size) {
        return;
    }
    FreeRaster(r);
    // The fields are filled in even if the allocation then fails, so a caller can tell failure (no
    // data, size not 0) from an empty raster (no data, size 0).
    r->mode = mode;
    r->size = size;
    r->width = width;
    r->height = height;
    // A size that does not fit the 32-bit size field cannot be held.
    if (size == 0xFFFFFFFFu || size == 0) {
        if (size != 0) {
            myprintf(0, "Could not allocate raster %d %d", width, height);
        }
        return;
    }
    r->data = static_cast<uint8_t *>(AllocMem(size));
    if (!r->data) {
        myprintf(0, "Could not allocate raster %d %d", width, height);
    }
}

void AllocRasterPalette(T_RASTER *r, const uint32_t *palette)
{
    // The old palette is freed before the new one is copied, so palette must not point at r's own.
    // With null, the entries are left for the caller to fill.
    if (r->palette) {
        FreeMem(r->palette, 1024);
        r->palette = nullptr;
    }
    r->palette = static_cast<uint32_t *>(AllocMem(256 * sizeof(uint32_t)));
    if (!r->palette) {
        myprintf(0, "Could not allocate raster palette");
        return;
    }
    if (palette) {
        std::memcpy(r->palette, palette, 256 * sizeof(uint32_t));
    }
}

void FreeRaster(T_RASTER *r)
{
    // FreeMem gets its size from the record, so size must not change while data is held. Clearing
    // the pointers below means a second call frees nothing.
    if (r->data) {
        FreeMem(r->data, r->size);
    }
    if (r->palette) {
        FreeMem(r->palette, 1024);
    }
    r->data = nullptr;
    r->palette = nullptr;
    r->width = 0;
    r->height = 0;
}

// The buffer pointers are copied too, so both records then name the same memory and only one of
// them may free it. What dst held before is not released.
void CopyRasterInfo(const T_RASTER *src, T_RASTER *dst)
{
    *dst = *src;
}

// ---- conversion -------------------------------------------------------------

namespace {

bool IsBlockMode(uint16_t mode)
{
    return mode >= RM_DXT1 && mode <= RM_DXT5;
}

bool IsBumpMode(uint16_t mode)
{
    return mode == RM_V8U8 || mode == RM_V16U16 || mode == RM_AXYZ_8888;
}

bool CanReadPixels(uint16_t mode)
{
    return mode < RM_COUNT && PixelReaders[mode] && GetBytesPerPixel(mode) > 0;
}

// src's buffers go, src takes the target's fields.
void TakeOver(T_RASTER *src, T_RASTER *target)
{
    // The buffers in target belong to src after this, so target must not be freed afterwards.
    FreeRaster(src);
    *src = *target;
}

}  // namespace

// Converts into dst, or in place when dst is null. 1 reports a conversion; 0 covers refusals and
// failures but also a source already in the wanted mode, even when it was copied to dst. A caller
// that needs to know whether dst is usable therefore tests its data, as QuantiseRaster does.
uint8_t ConvertRaster(T_RASTER *src, T_RASTER *dst, uint16_t mode)
{
    mode = ResolveRasterMode(mode);
    if (!src || !src->data) {
        return 0;
    }
    if (mode == src->mode) {
        if (dst && dst != src) {
            AllocRaster(dst, mode, src->width, src->height);
            if (dst->data) {
                std::memcpy(dst->data, src->data, dst->size < src->size ? dst->size : src->size);
            }
            if (src->palette) {
                AllocRasterPalette(dst, src->palette);
            }
        }
        return 0;
    }
    if (mode >= RM_COUNT) {
        return 0;
    }
    // Has to come before the first pixel is read. The pointer stays set after the call, so a later
    // P_8 read outside ConvertRaster depends on this palette still being alive.
    if (src->mode == RM_P_8) {
        CurrentReadPalette = src->palette;
    }
    if (mode == RM_P_8) {
        if (!CanReadPixels(src->mode)) {
            return 0;
        }
        if (dst) {
            AllocRaster(dst, RM_P_8, src->width, src->height);
            if (!dst->data) {
                return 0;
            }
        }
        QuantiseRaster(src, dst);
        return 1;
    }
    if (mode == RM_L6V5U5 || mode == RM_X8L8V8U8 || mode == RM_Q8W8V8U8 || mode == RM_W11V11U10) {
        return 0;
    }
    if (!CanReadPixels(src->mode)) {
        return 0;
    }

    // The block and bump conversions read ARGB_8888 (block compression also BGR_888).
    T_RASTER argb;
    InitRaster(&argb);
    const T_RASTER *from = src;
    const bool special = IsBlockMode(mode) || IsBumpMode(mode);
    // The nested call goes no deeper, since ARGB_8888 is neither a block nor a bump mode.
    if (special && src->mode != RM_ARGB_8888 && !(IsBlockMode(mode) && src->mode == RM_BGR_888)) {
        ConvertRaster(src, &argb, RM_ARGB_8888);
        if (!argb.data) {
            return 0;
        }
        from = &argb;
    }

    T_RASTER temp;
    InitRaster(&temp);
    T_RASTER *target = dst ? dst : &temp;
    AllocRaster(target, mode, src->width, src->height);
    if (!target->data && target->size != 0) {
        FreeRaster(&argb);
        return 0;
    }
    if (IsBlockMode(mode)) {
        if (target->data) {
            CompressDXT(from->data, from->mode, target->data, mode, src->width, src->height);
        }
    } else if (IsBumpMode(mode)) {
        ConvertBumpMap(from->data, target->data, mode, src->width, src->height,
                       GetTextureConversionBumpScale());
    } else {
        const uint32_t srcBytes = GetBytesPerPixel(src->mode);
        const uint32_t dstBytes = GetBytesPerPixel(mode);
        // The count becomes the smaller of what the two buffers hold, so neither is overrun.
        uint32_t count = src->size / srcBytes;
        if (dstBytes > 0 && count > target->size / dstBytes) {
            count = target->size / dstBytes;
        }
        const t_PixelLoop direct = DirectPixelLoop(src->mode, mode);
        if (direct != nullptr) {
            direct(src->data, target->data, count);
        } else {
            ConvertPixelsGeneric(src->mode, mode, src->data, target->data, count);
        }
    }
    FreeRaster(&argb);
    // In place, src gives up its buffers only here, because its pixels were being read until now.
    if (!dst) {
        TakeOver(src, &temp);
    }
    return 1;
}

// ---- per-pixel colour operations --------------------------------------------

namespace {

// Runs each pixel through reader, op and writer in place. op gets the ARGB colour and the pixel's
// index, and its result is packed back even if the colour did not change. Modes that lack a reader
// or a writer, such as P_8 and the DXT ones, are left untouched.
template <typename F>
void ForEachPixel(T_RASTER *r, F &&op)
{
    if (!r || !r->data || r->mode >= RM_COUNT) {
        return;
    }
    const uint32_t bytes = GetBytesPerPixel(r->mode);
    const t_PixelReader reader = PixelReaders[r->mode];
    const t_PixelWriter writer = PixelWriters[r->mode];
    if (!reader || !writer || bytes == 0) {
        return;
    }
    const uint32_t count = r->size / bytes;
    uint8_t *p = r->data;
    for (uint32_t i = 0; i < count; ++i, p += bytes) {
        writer(p, op(reader(p), i));
    }
}

bool SameShape(const T_RASTER *a, const T_RASTER *b)
{
    // Equal sizes matter as much as equal dimensions: the pair loop takes its pixel count from dst
    // and indexes src with it.
    return a && b && a->data && b->data && a->mode == b->mode && a->width == b->width &&
           a->height == b->height && a->size == b->size;
}

uint32_t Channel(uint32_t c, int shift)
{
    return (c >> shift) & 0xFF;
}

// Writes op(dst pixel, src pixel) over each pixel of dst; nothing unless both have one shape.
template <typename F>
void ForEachPixelPair(T_RASTER *dst, const T_RASTER *src, F &&op)
{
    if (!SameShape(dst, src)) {
        return;
    }
    const uint32_t bytes = GetBytesPerPixel(src->mode);
    // May be null, but ForEachPixel then returns before calling op, since dst has the same mode.
    const t_PixelReader reader = src->mode < RM_COUNT ? PixelReaders[src->mode] : nullptr;
    ForEachPixel(dst, [&](uint32_t d, uint32_t i) { return op(d, reader(src->data + i * bytes)); });
}

}  // namespace

void ReplaceRasterColour(T_RASTER *r, uint32_t from, uint32_t to)
{
    ForEachPixel(r, [&](uint32_t c, uint32_t) {
        // The exclusive-or is zero in its low 24 bits when the colours match, whatever their
        // alpha; the pixel keeps its own alpha.
        return ((c ^ from) & 0xFFFFFF) == 0 ? (c & 0xFF000000u) | (to & 0xFFFFFF) : c;
    });
}

void ClampRasterColour(T_RASTER *r, uint32_t colour, uint8_t tolerance)
{
    ForEachPixel(r, [&](uint32_t c, uint32_t) {
        if (c == colour) {
            return c;
        }
        for (int shift : {16, 8, 0}) {
            const int d = int(Channel(c, shift)) - int(Channel(colour, shift));
            // A channel must differ by less than tolerance: with 8, a difference of 7 passes and 8
            // fails. With 0 no pixel changes.
            if ((d < 0 ? -d : d) >= tolerance) {
                return c;
            }
        }
        return colour | (c & 0xFF000000u);
    });
}

void BlendRaster(T_RASTER *dst, const T_RASTER *src)
{
    ForEachPixelPair(dst, src, [](uint32_t d, uint32_t s) {
        const uint32_t a = s >> 24;
        if (a == 0) {
            return d;
        }
        // Alpha 255 gives weight 256, which yields the source exactly. At alpha 127, 200 over 100
        // gives (100 * 128 + 200 * 128) >> 8 = 150. Alpha 0 has returned already, because its
        // weight of 1 would still let some source through.
        const uint32_t t = a + 1;
        uint32_t out = d & 0xFF000000u;
        for (int shift : {16, 8, 0}) {
            out |= (((Channel(d, shift) * (256 - t) + Channel(s, shift) * t) >> 8) & 0xFF) << shift;
        }
        return out;
    });
}

void ModulateRaster(T_RASTER *dst, const T_RASTER *src)
{
    ForEachPixelPair(dst, src, [](uint32_t d, uint32_t s) {
        uint32_t out = 0;
        for (int shift : {24, 16, 8, 0}) {
            // The shift divides by 256, so 255 times 255 gives 254. Alpha is multiplied like the
            // colours.
            out |= ((Channel(d, shift) * Channel(s, shift)) >> 8) << shift;
        }
        return out;
    });
}

void FillTransparentPixels(T_RASTER *r, uint32_t colour)
{
    ForEachPixel(r, [&](uint32_t c, uint32_t) { return (c >> 24) < 255 ? colour : c; });
}

void ShiftRasterChannels(T_RASTER *r, uint8_t redShift, uint8_t greenShift, uint8_t blueShift)
{
    // Shifting a 32-bit value by 32 or more is undefined, so such a shift yields 0 instead.
    const auto shifted = [](uint32_t v, uint8_t s) { return s < 32 ? v << s : 0u; };
    ForEachPixel(r, [&](uint32_t c, uint32_t) {
        // Shifts of 16, 8 and 0 keep the channels in place, while 0, 8 and 16 swap red and blue.
        // The pixel's old alpha is not carried over.
        return shifted(Channel(c, 16), redShift) | shifted(Channel(c, 8), greenShift) |
               shifted(Channel(c, 0), blueShift);
    });
}

void InvertRasterColours(T_RASTER *r, uint32_t keep, uint8_t all)
{
    ForEachPixel(r, [&](uint32_t c, uint32_t) {
        if (all || ((c ^ keep) & 0xFFFFFF) != 0) {
            return c ^ 0xFFFFFFu;
        }
        return c;
    });
}

void InvertRasterAlpha(T_RASTER *r)
{
    if (!r) {
        return;
    }
    // A_8's writer stores luma and AP_88 has no reader: their alpha bytes are inverted as they are.
    if ((r->mode == RM_A_8 || r->mode == RM_AP_88) && r->data) {
        const uint32_t step = GetBytesPerPixel(r->mode);
        // Alpha is the last byte of the pixel, at offset step - 1: byte 0 for A_8 and byte 1 for
        // AP_88.
        for (uint32_t i = step - 1; i < r->size; i += step) {
            r->data[i] ^= 0xFF;
        }
        return;
    }
    switch (r->mode) {
    case RM_AI_44: case RM_ARGB_1555: case RM_ARGB_4444: case RM_AI_88: case RM_AP_88:
    case RM_ARGB_8888: case RM_ARGB_8332:
        // Flipping the widened alpha also flips narrower fields: an ARGB_4444 alpha of 8 reads as
        // 128, becomes 127 and is stored as 7.
        ForEachPixel(r, [](uint32_t c, uint32_t) { return c ^ 0xFF000000u; });
        break;
    default:
        break;
    }
}

// ---- frame-buffer transfers -------------------------------------------------

void GetPhysicalScreenRes(T_RPOS *out);   // the device layer's

// The frame-buffer regions (fbregion.cpp).
void ReadRegion(void *dst, int16_t x, int16_t y, int16_t w, int16_t h, uint16_t buffer);
void WriteRegion(void *src, int16_t x, int16_t y, int16_t w, int16_t h, int16_t skip);

void ReadRaster(T_RASTER *r, int16_t x, int16_t y, uint16_t buffer)
{
    if (r && r->data) {
        ReadRegion(r->data, x, y, int16_t(r->width), int16_t(r->height), buffer);
    }
}

void WriteRaster(T_RASTER *r, int16_t x, int16_t y, int16_t skip)
{
    // skip pixels of each row are left out, so the rows stay r->width apart
    if (r && r->data && skip >= 0 && skip < r->width) {
        // With width 64 and skip 16, 48 pixels of each row are written and the next row starts 64
        // pixels on.
        WriteRegion(r->data, x, y, int16_t(r->width - skip), int16_t(r->height), skip);
    }
}

void WriteRasterClipped(T_RASTER *r, int16_t x, int16_t y, const T_RPOS *clip)
{
    if (!r || !r->data || !clip) {
        return;
    }
    T_RPOS screen{};
    GetPhysicalScreenRes(&screen);
    // The visible part is the overlap of the raster, the clip rectangle and the screen. Edges are
    // worked out in 32 bits so that a sum past 32767 does not wrap.
    const int32_t left = std::max({int32_t(x), int32_t(clip->x), int32_t(screen.x)});
    const int32_t top = std::max({int32_t(y), int32_t(clip->y), int32_t(screen.y)});
    const int32_t right = std::min({int32_t(x) + r->width, int32_t(clip->x) + clip->w,
                                    int32_t(screen.x) + screen.w});
    const int32_t bottom = std::min({int32_t(y) + r->height, int32_t(clip->y) + clip->h,
                                     int32_t(screen.y) + screen.h});
    if (right <= left || bottom <= top) {
        return;
    }
    const uint32_t bytes = GetBytesPerPixel(r->mode);
    // With x at -10, width 64 and a clip and screen from 0 to 640, left is 0 and right is 54: the
    // start moves 10 pixels into the row, 54 are written and 10 are skipped. Both offsets are at
    // least 0, because left and top are maxima that include x and y.
    uint8_t *start = r->data + (uint32_t(top - y) * r->width + uint32_t(left - x)) * bytes;
    WriteRegion(start, int16_t(left), int16_t(top), int16_t(right - left), int16_t(bottom - top),
                int16_t(r->width - (right - left)));
}
