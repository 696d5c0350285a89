// BMP files: uncompressed bottom-up 8, 16 and 24-bit images read; 8 and 24-bit written.
#include "limner/imagefile.h"

#include <cstring>
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"

namespace {

// Reads BMP data from a stream into a new bitmap record and writes a record's raster back out as a
// BMP file, with BmpFormat as the command entry that leads to either. Reading takes the headers
// first and checks the size, packing and file length before it allocates; then it seeks to the
// palette and the pixels, converting one padded row at a time through a scratch buffer. Both
// directions flip the row order, since the file runs from the bottom row up and the raster from
// the top row down.
constexpr uint32_t FILE_HEADER = 14;
constexpr uint32_t INFO_HEADER = 40;
constexpr uint32_t MAX_SIDE = 32767;

// Rounds a row up to a multiple of four bytes: 5 pixels of 3 bytes are 15, stored as 16.
uint32_t PaddedRow(uint32_t width, uint32_t bytes) { return (width * bytes + 3) & ~3u; }

// Moves a stream's cursor to an offset inside its data.
void Seek(T_RFILE *f, uint32_t offset)
{
    // A direct stream's cursor is a plain offset; otherwise it is an address inside the stream's
    // buffer, so the buffer's start is added.
    if (f->flags & RFF_DIRECT) {
        f->cursor = offset;
    } else {
        f->cursor = reinterpret_cast<uintptr_t>(f->buffer) + offset;
    }
}

// One channel of a 16-bit pixel by its mask, scaled to bits.
struct Channel {
    uint32_t mask = 0, shift = 0, max = 0;
    explicit Channel(uint32_t m) : mask(m & 0xFFFF)
    {
        // A zero mask has no lowest set bit, so the search would never end; max then stays 0 and
        // Get answers 0 instead of dividing by it. Mask 0x03E0 gives shift 5 and max 31.
        if (mask != 0) {
            while (((mask >> shift) & 1) == 0) {
                shift++;
            }
            max = mask >> shift;
        }
    }
    uint32_t Get(uint32_t pixel, uint32_t bits) const
    {
        if (max == 0) {
            return 0;
        }
        // Scales to 0-255 with rounding, then keeps the top bits. Value 16 of 31 gives (4080 + 15)
        // / 31 = 132, which is 16 in 5 bits and 33 in 6.
        const uint32_t v8 = (((pixel & mask) >> shift) * 255 + max / 2) / max;
        return v8 >> (8 - bits);
    }
};

bool Refuse(T_RFILE *f, uint32_t level, const char *why)
{
    myprintf(level, "ReadBmp: %s: %s", f->name ? f->name : "", why);
    return false;
}

}  // namespace

T_BITMAP *ReadBmp(T_RFILE *f)
{
    if (f == nullptr) {
        return nullptr;
    }
    // Counted from the stream's beginning, so that the absolute offsets worked out below can be
    // compared with it.
    const uint32_t filesize = RFilePosition(f) + RFileRemaining(f);
    uint8_t h[FILE_HEADER + INFO_HEADER + 12];
    if (RFileRemaining(f) < FILE_HEADER + INFO_HEADER) {
        Refuse(f, 1, "no header");
        return nullptr;
    }
    const uint32_t start = RFilePosition(f);
    ReadStruct(f, h, FILE_HEADER + INFO_HEADER);
    const uint32_t dataoffset = Le32(h + 10);
    const uint32_t infosize = Le32(h + 14);
    const int32_t width = int32_t(Le32(h + 18));
    const int32_t height = int32_t(Le32(h + 22));
    const uint16_t bits = Le16(h + 28);
    const uint32_t compression = Le32(h + 30);
    const uint32_t colours = Le32(h + 46);
    // A top-down file carries a negative height and is refused here. The upper limit also lets
    // both sides fit the 16-bit values AllocRaster is given.
    if (width < 1 || uint32_t(width) > MAX_SIDE || height < 1 || uint32_t(height) > MAX_SIDE) {
        Refuse(f, 1, "size outside 1 to 32767 (or rows top-down)");
        return nullptr;
    }
    uint16_t mode;
    uint32_t bytes;
    // bytes is the pixel size in the file, not in the raster: 24-bit pixels take 3 bytes there and
    // 4 once loaded.
    switch (bits) {
        case 24: mode = RM_ARGB_8888; bytes = 3; break;
        case 16: mode = RM_RGB_565; bytes = 2; break;
        case 8: mode = RM_P_8; bytes = 1; break;
        default:
            myprintf(1, "Can't open bitmap, unknown raster mode");
            return nullptr;
    }
    // Bit fields describe 16-bit pixels; every other packing is refused.
    if (infosize < INFO_HEADER || !(compression == 0 || (compression == 3 && bits == 16))) {
        Refuse(f, 1, "compressed or unknown header");
        return nullptr;
    }
    // Summed in 64 bits, because infosize comes straight from the file and could wrap a 32-bit sum
    // past the length check.
    uint64_t headersend = uint64_t(start) + FILE_HEADER + infosize;
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (compression == 3) {
        // After a 40-byte header the masks are extra data before the pixels; a longer header
        // counts them in its own size. Either way they begin at byte 54, where the cursor already
        // stands.
        if (infosize == INFO_HEADER) {
            headersend += 12;
        }
        if (filesize < start + FILE_HEADER + INFO_HEADER + 12) {
            Refuse(f, 1, "no bit fields");
            return nullptr;
        }
        ReadStruct(f, h + FILE_HEADER + INFO_HEADER, 12);
        for (int i = 0; i < 3; i++) {
            masks[i] = Le32(h + FILE_HEADER + INFO_HEADER + 4 * i);
        }
    }
    // A count of 0 or above 256 is taken as a full palette of 256 entries.
    const uint32_t entries = bits == 8 ? (colours != 0 && colours < 256 ? colours : 256) : 0;
    const uint64_t paletteend = headersend + uint64_t(entries) * 4;
    // Pixels start at the recorded offset when it lies behind the headers and palette.
    const uint64_t datastart = uint64_t(start) + dataoffset >= paletteend ? uint64_t(start) + dataoffset : paletteend;
    const uint32_t rowbytes = PaddedRow(uint32_t(width), bytes);
    // Must precede the reads and the allocations. Passing it also proves that headersend and
    // datastart fit the 32 bits Seek takes, as neither exceeds filesize.
    if (datastart + uint64_t(rowbytes) * uint32_t(height) > filesize) {
        Refuse(f, 1, "shorter than its pixels");
        return nullptr;
    }
    T_BITMAP *b = NewBitmapRecord();
    uint8_t *row = b ? static_cast<uint8_t *>(AllocMem(rowbytes)) : nullptr;
    T_RASTER *r = b ? &b->raster : nullptr;
    if (r != nullptr) {
        AllocRaster(r, mode, uint16_t(width), uint16_t(height));
        if (mode == RM_P_8 && r->data != nullptr) {
            AllocRasterPalette(r, nullptr);
        }
    }
    // row is null whenever b is, so testing it first keeps r from being read while null.
    if (row == nullptr || r->data == nullptr || (mode == RM_P_8 && r->palette == nullptr)) {
        myprintf(1, "Could not allocate raster for bitmap");
        FreeMemSafe(row);
        if (b != nullptr) {
            FreeBitmapRecord(b);
        }
        return nullptr;
    }
    if (mode == RM_P_8) {
        // A file may list fewer than 256 colours; the indices beyond them then show as zero.
        std::memset(r->palette, 0, 256 * sizeof(uint32_t));
        // Skips whatever a longer info header holds after its first 40 bytes.
        Seek(f, uint32_t(headersend));
        uint8_t e[4];
        for (uint32_t i = 0; i < entries; i++) {
            ReadStruct(f, e, 4);
            r->palette[i] = Le32(e);
        }
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    const bool native565 = masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F;
    const uint32_t outbytes = GetBytesPerPixel(mode);
    Seek(f, uint32_t(datastart));
    for (uint32_t line = 0; line < uint32_t(height); line++) {
        ReadStruct(f, row, rowbytes);
        uint8_t *out = r->data + size_t(height - 1 - line) * width * outbytes;
        if (bits == 24) {
            for (int32_t x = 0; x < width; x++) {
                out[4 * x] = row[3 * x];
                out[4 * x + 1] = row[3 * x + 1];
                out[4 * x + 2] = row[3 * x + 2];
                out[4 * x + 3] = 255;
            }
        } else if (bits == 16 && !native565) {
            for (int32_t x = 0; x < width; x++) {
                const uint32_t p = Le16(row + 2 * x);
                PutLe16(out + 2 * x, uint16_t(red.Get(p, 5) << 11 | green.Get(p, 6) << 5 | blue.Get(p, 5)));
            }
        } else {
            // Copies 8-bit indices and pixels already in 565 unchanged, leaving the row's padding
            // behind.
            std::memcpy(out, row, size_t(width) * bytes);
        }
    }
    FreeMem(row, rowbytes);
    return b;
}

// Saves under the name in the resource node, not under b->path. Paletted rasters stay 8-bit; the
// other accepted modes are widened to 24-bit.
bool WriteBmp(T_BITMAP *b)
{
    if (b == nullptr || b->raster.data == nullptr) {
        return false;
    }
    const T_RASTER &r = b->raster;
    if (r.mode != RM_RGB_332 && r.mode != RM_P_8 && r.mode != RM_RGB_565 && r.mode != RM_ARGB_8888) {
        myprintf(1, "WriteBmp: raster mode %u is not written", unsigned(r.mode));
        return false;
    }
    const bool paletted = r.mode == RM_P_8;
    const uint32_t outbytes = paletted ? 1 : 3;
    const uint32_t rowbytes = PaddedRow(r.width, outbytes);
    // 1078 is the 54 header bytes plus 256 palette entries of 4 bytes.
    const uint32_t offset = paletted ? 1078 : 54;
    const uint32_t filesize = offset + rowbytes * r.height;
    const char *path = b->resource.node.name;
    T_RFILE *f = ROpen(path, "wp", RT_BITMAP, filesize);
    if (f == nullptr) {
        myprintf(0, "Could not open file stream for file %s, aborting save.", path ? path : "");
        return false;
    }
    uint8_t h[54] = {};
    PutLe16(h, 0x4D42);
    PutLe32(h + 2, filesize);
    PutLe32(h + 10, offset);
    PutLe32(h + 14, INFO_HEADER);
    PutLe32(h + 18, r.width);
    PutLe32(h + 22, r.height);
    PutLe16(h + 26, 1);
    PutLe16(h + 28, uint16_t(outbytes * 8));
    if (paletted) {
        PutLe32(h + 46, 256);
        PutLe32(h + 50, 256);
    }
    WriteStruct(f, h, sizeof(h));
    if (paletted) {
        uint8_t e[1024] = {};
        // Without a palette the 1024 bytes are still written, as zeros, so the pixels stay at the
        // recorded offset.
        for (uint32_t i = 0; r.palette != nullptr && i < 256; i++) {
            PutLe32(e + 4 * i, r.palette[i]);
        }
        WriteStruct(f, e, sizeof(e));
    }
    uint8_t *row = static_cast<uint8_t *>(AllocMemC(rowbytes));
    if (row == nullptr) {
        RClose(f);
        return false;
    }
    const uint32_t inbytes = GetBytesPerPixel(r.mode);
    // Counts from the last row down to 0; the test comes before the decrement, so the unsigned y
    // ends the loop properly.
    for (uint32_t y = r.height; y-- > 0;) {
        const uint8_t *in = r.data + size_t(y) * r.width * inbytes;
        for (uint32_t x = 0; x < r.width; x++) {
            uint8_t *o = row + x * outbytes;
            if (r.mode == RM_P_8) {
                o[0] = in[x];
            } else if (r.mode == RM_RGB_332) {
                const uint8_t p = in[x];
                // Each field moves to the top of its byte and the low bits stay zero: 0xFF becomes
                // blue 192, green 224, red 224.
                o[0] = uint8_t((p & 3) << 6);
                o[1] = uint8_t(((p >> 2) & 7) << 5);
                o[2] = uint8_t(p & 0xE0);
            } else if (r.mode == RM_RGB_565) {
                const uint16_t p = Le16(in + 2 * x);
                o[0] = uint8_t((p & 0x1F) << 3);
                o[1] = uint8_t((p >> 3) & 0xFC);
                o[2] = uint8_t((p >> 8) & 0xF8);
            } else {
                // The alpha byte is not stored; ReadBmp sets it to 255 when the file is loaded
                // again.
                const uint8_t *p = in + 4 * x;
                for (int c = 0; c < 3; c++) {
                    o[c] = uint8_t((p[c] * 255) >> 8);
                }
            }
        }
        WriteStruct(f, row, rowbytes);
    }
    FreeMem(row, rowbytes);
    RClose(f);
    // The single writes are not checked; a failed one shows only through the last file error, read
    // after the stream is closed.
    return _ExecBase.lastfileerror != RERR_WRITE;
}

// Opening ignores bitmap and returns the new record as an integer, 0 on failure. Saving ignores
// path, because WriteBmp takes the name from the record. Other commands return 0.
uintptr_t BmpFormat(const char *path, uint32_t command, uintptr_t bitmap)
{
    if (command == RCMD_OPEN) {
        T_RFILE *f = ROpen(path, "rp", RT_BITMAP, 0);
        if (f == nullptr) {
            myprintf(0, "can't open %s", path ? path : "");
            return 0;
        }
        T_BITMAP *b = ReadBmp(f);
        RClose(f);
        return reinterpret_cast<uintptr_t>(b);
    }
    if (command == RCMD_SAVE) {
        return WriteBmp(reinterpret_cast<T_BITMAP *>(bitmap)) ? 1 : 0;
    }
    return 0;
}
