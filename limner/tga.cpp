// TGA files: read plain and run-length, true colour, grey and colour-mapped, every
// origin; written as 32-bit uncompressed, top row first.
#include "limner/imagefile.h"

#include <cstring>
#include <emmintrin.h>
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"

namespace {

// Decodes a TGA stream into a bitmap's raster and writes ARGB_8888 bitmaps back out. ReadTgaStream
// parses and checks the header, allocates the raster, then takes the id field, colour map and
// pixels in file order through one Reader, whose buffer and position are shared by the steps, so
// none may be skipped or swapped. Pixels go either through ReadPlain, a row at a time, or through
// ReadPackets, which expands run-length packets. TgaFormat is the entry that maps open and save
// commands to ReadTga and WriteTga.
constexpr uint32_t HEADER_SIZE = 18;
constexpr uint32_t MAX_SIDE = 32767;

// Buffered bytes of a stream, so that run-length packets are not one file read each.
class Reader {
public:
    explicit Reader(T_RFILE *f) : f_(f) {}
    // The stream is borrowed: only the buffer is freed, and the file stays open for its owner.
    ~Reader() { FreeMemSafe(buffer_); }

    // Takes what the buffer still holds and refills until count is met: with 100 bytes left, a
    // read of 300 copies 100, calls Fill and copies 200 more. When it returns false, part of dest
    // may already be written.
    bool Read(void *dest, uint32_t count)
    {
        if (count <= len_ - pos_ && buffer_ != nullptr) {
            std::memcpy(dest, buffer_ + pos_, count);
            pos_ += count;
            return true;
        }
        uint8_t *out = static_cast<uint8_t *>(dest);
        while (count > 0) {
            if (pos_ == len_ && !Fill()) {
                return false;
            }
            const uint32_t n = count < len_ - pos_ ? count : len_ - pos_;
            std::memcpy(out, buffer_ + pos_, n);
            pos_ += n;
            out += n;
            count -= n;
        }
        return true;
    }
    bool Byte(uint8_t *out)
    {
        if (pos_ < len_) {
            *out = buffer_[pos_++];
            return true;
        }
        return Read(out, 1);
    }
    bool Skip(uint32_t count)
    {
        uint8_t scrap[256];
        while (count > 0) {
            const uint32_t n = count < sizeof(scrap) ? count : uint32_t(sizeof(scrap));
            if (!Read(scrap, n)) {
                return false;
            }
            count -= n;
        }
        return true;
    }
    // Bytes already buffered have left the file's own count, so the unread part of the buffer is
    // added back.
    uint64_t Remaining() const { return uint64_t(RFileRemaining(f_)) + (len_ - pos_); }
    // The buffered bytes not yet read, to be taken in place with Advance.
    const uint8_t *Ahead(uint32_t *count) const
    {
        *count = len_ - pos_;
        return buffer_ + pos_;
    }
    void Advance(uint32_t count) { pos_ += count; }

private:
    static constexpr uint32_t CAPACITY = 65536;

    // Overwrites the buffer from its start, so it may run only when pos_ has reached len_. The
    // buffer is allocated on first use; the end of the file and a failed allocation both give
    // false.
    bool Fill()
    {
        const uint32_t left = RFileRemaining(f_);
        if (left == 0) {
            return false;
        }
        if (buffer_ == nullptr) {
            buffer_ = static_cast<uint8_t *>(AllocMem(CAPACITY));
            if (buffer_ == nullptr) {
                return false;
            }
        }
        len_ = left < CAPACITY ? left : CAPACITY;
        ReadStruct(f_, buffer_, len_);
        pos_ = 0;
        return true;
    }

    T_RFILE *f_;
    uint8_t *buffer_ = nullptr;
    uint32_t pos_ = 0;
    uint32_t len_ = 0;
};

struct Header {
    uint8_t idlength, maptype, imagetype;
    uint16_t mapfirst, maplength;
    uint8_t mapbits;
    uint16_t width, height;
    uint8_t depth, descriptor;
};

// Fields are picked out by offset because the file's 18 bytes are packed and little-endian, while
// the struct has padding. Bytes 8 to 11, the image's origin coordinates, are passed over.
Header ParseHeader(const uint8_t *h)
{
    return Header{h[0], h[1], h[2], Le16(h + 3), Le16(h + 5), h[7], Le16(h + 12), Le16(h + 14), h[16], h[17]};
}

// The raster mode an image type and depth give; RM_COUNT when refused.
uint16_t ModeOf(const Header &h)
{
    switch (h.imagetype) {
        case 2:
        case 10:
            if (h.depth == 15 || h.depth == 16) {
                return RM_ARGB_1555;
            }
            return (h.depth == 24 || h.depth == 32) ? RM_ARGB_8888 : RM_COUNT;
        case 3:
        case 11:
            return h.depth == 8 ? RM_I_8 : RM_COUNT;
        case 1:
        case 9:
            // The limit on the sum keeps ReadColourMap inside the 256 palette entries: first entry
            // 16 with length 240 passes, with 241 it is refused.
            if (h.maptype != 1 || uint32_t(h.mapfirst) + h.maplength > 256 || h.depth != 8) {
                return RM_COUNT;
            }
            return RM_P_8;
        default:
            return RM_COUNT;
    }
}

// Builds an ARGB word from bytes stored blue first. Two-byte entries widen five bits by shifting
// them up three, so 0x7FFF gives 0xFFF8F8F8, and their top bit is ignored.
uint32_t MapEntry(const uint8_t *e, uint32_t bytes)
{
    switch (bytes) {
        case 1:
            return uint32_t(e[0]) * 0x01010101u;
        case 2: {
            const uint32_t v = Le16(e);
            return 0xFF000000u | ((v >> 10) & 0x1F) << 19 | ((v >> 5) & 0x1F) << 11 | (v & 0x1F) << 3;
        }
        case 3:
            return 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
        default:
            return uint32_t(e[3]) << 24 | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
}

// Has to run for true-colour and grey images too, because a map may still lie between the id field
// and the pixels and must be skipped. Entry sizes round up from 15 bits: (15 + 1) / 8 = 2.
bool ReadColourMap(Reader &in, const Header &h, T_RASTER *r)
{
    if (h.maptype == 0) {
        return true;
    }
    const uint32_t bytes = (uint32_t(h.mapbits) + 1) / 8;
    if (r->mode != RM_P_8) {
        return in.Skip(uint32_t(h.maplength) * bytes);
    }
    if (bytes < 1 || bytes > 4) {
        return false;
    }
    // Entries that the file's map does not cover stay 0.
    std::memset(r->palette, 0, 256 * sizeof(uint32_t));
    for (uint32_t i = 0; i < h.maplength; i++) {
        uint8_t e[4];
        if (!in.Read(e, bytes)) {
            return false;
        }
        r->palette[h.mapfirst + i] = MapEntry(e, bytes);
    }
    return true;
}

// The row of the raster that the file's line-th row fills: from the bottom unless the
// origin is at the top.
uint8_t *RowOf(T_RASTER *r, bool top, uint32_t line, uint32_t rasterbytes)
{
    const uint32_t y = top ? line : r->height - 1 - line;
    return r->data + size_t(y) * r->width * rasterbytes;
}

// count 24-bit pixels at the start of p made 32-bit and opaque, from the end, where the
// packed bytes are not yet overwritten.
void Widen24(uint8_t *p, uint32_t count)
{
    for (uint32_t x = count; x-- > 0;) {
        uint8_t *d = p + x * 4;
        const uint8_t *q = p + x * 3;
        // All three bytes are read before any is written because source and target overlap near
        // the start: pixel 1 comes from bytes 3 to 5 and goes to bytes 4 to 7, so writing d[0]
        // first would destroy its green byte.
        const uint8_t b = q[0], g = q[1], red = q[2];
        d[0] = b;
        d[1] = g;
        d[2] = red;
        d[3] = 255;
    }
}

// count pixels read from the file into p, widened from 24 bits.
bool ReadSpan(Reader &in, uint8_t *p, uint32_t count, uint32_t filebytes)
{
    if (!in.Read(p, count * filebytes)) {
        return false;
    }
    if (filebytes == 3) {
        Widen24(p, count);
    }
    return true;
}

bool ReadPlain(Reader &in, T_RASTER *r, bool top, uint32_t filebytes, uint32_t rasterbytes)
{
    for (uint32_t line = 0; line < r->height; line++) {
        if (!ReadSpan(in, RowOf(r, top, line, rasterbytes), r->width, filebytes)) {
            return false;
        }
    }
    return true;
}

// count pixels of one value, in the raster's bytes.
template <uint32_t RasterBytes>
void FillSpan(uint8_t *p, const uint8_t *value, uint32_t count)
{
    if constexpr (RasterBytes == 1) {
        std::memset(p, value[0], count);
    } else if constexpr (RasterBytes == 4) {
        // four pixels a store; the last store may overlap the one before
        uint32_t pixel;
        std::memcpy(&pixel, value, 4);
        if (count < 4) {
            for (uint32_t i = 0; i < count; i++) {
                std::memcpy(p + i * 4, &pixel, 4);
            }
            return;
        }
        const __m128i four = _mm_set1_epi32(int(pixel));
        // Six pixels take one store at 0 and the final one at 2, which rewrites pixels 2 and 3.
        // Counts under four are handled above, as the final store would start before p.
        for (uint32_t i = 0; i + 4 < count; i += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i * 4), four);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + (count - 4) * 4), four);
    } else {
        uint8_t pixel[RasterBytes];
        std::memcpy(pixel, value, RasterBytes);
        for (uint32_t i = 0; i < count; i++) {
            std::memcpy(p + i * RasterBytes, pixel, RasterBytes);
        }
    }
}

// Whole packets, cut at row ends: a run fills its pixels, a literal packet is read in
// place. A packet that claims more than the image holds is cut at its end.
template <uint32_t FileBytes>
bool ReadPackets(Reader &in, T_RASTER *r, bool top)
{
    constexpr uint32_t RasterBytes = FileBytes == 3 ? 4 : FileBytes;
    const uint32_t width = r->width, height = r->height;
    uint32_t line = 0, column = 0;
    uint8_t *row = RowOf(r, top, 0, RasterBytes);
    const auto advance = [&](uint32_t n) {
        column += n;
        if (column == width) {
            column = 0;
            // After the last row the pointer is left alone; for a bottom-up image RowOf would
            // count below row 0.
            if (++line < height) {
                row = RowOf(r, top, line, RasterBytes);
            }
        }
    };
    while (line < height) {
        // A packet that lies whole in the buffer and ends within its row is taken in place.
        uint32_t ahead;
        const uint8_t *p = in.Ahead(&ahead);
        if (ahead > 0) {
            // The low seven bits hold the count less one and the top bit marks a run. With 24-bit
            // pixels, 0x84 is a run of 5 taking 4 bytes in the file, and 0x04 is 5 literal pixels
            // taking 16.
            const uint32_t count = (p[0] & 0x7Fu) + 1;
            const bool run = (p[0] & 0x80) != 0;
            const uint32_t bytes = 1 + (run ? FileBytes : count * FileBytes);
            if (bytes <= ahead && count <= width - column) {
                uint8_t *at = row + column * RasterBytes;
                if (run) {
                    // A 24-bit file supplies only three bytes, so the fourth stays 255 and the run
                    // comes out opaque.
                    uint8_t value[4] = {0, 0, 0, 255};
                    std::memcpy(value, p + 1, FileBytes);
                    FillSpan<RasterBytes>(at, value, count);
                } else {
                    std::memcpy(at, p + 1, count * FileBytes);
                    if constexpr (FileBytes == 3) {
                        Widen24(at, count);
                    }
                }
                in.Advance(bytes);
                advance(count);
                continue;
            }
        }
        uint8_t header;
        if (!in.Byte(&header)) {
            return false;
        }
        const bool run = (header & 0x80) != 0;
        uint8_t value[4] = {0, 0, 0, 255};
        if (run && !in.Read(value, FileBytes)) {
            return false;
        }
        uint32_t count = (header & 0x7Fu) + 1;
        while (count > 0 && line < height) {
            // A run of 30 at column 90 of a row 100 wide fills 10 pixels in this pass and 20 in
            // the next, on the following row.
            const uint32_t n = count < width - column ? count : width - column;
            uint8_t *at = row + column * RasterBytes;
            if (run) {
                FillSpan<RasterBytes>(at, value, n);
            } else if (!ReadSpan(in, at, n, FileBytes)) {
                return false;
            }
            count -= n;
            advance(n);
        }
    }
    return true;
}

// Turns the pixel size into a template argument, so the copies in the packet loop have constant
// sizes. ModeOf has already limited the depths, so the default case is 4 bytes.
bool ReadPackets(Reader &in, T_RASTER *r, bool top, uint32_t filebytes)
{
    switch (filebytes) {
    case 1: return ReadPackets<1>(in, r, top);
    case 2: return ReadPackets<2>(in, r, top);
    case 3: return ReadPackets<3>(in, r, top);
    default: return ReadPackets<4>(in, r, top);
    }
}

// A file that declares no alpha bits keeps its top bit for nothing: most writers leave it
// clear, which would make the whole image transparent.
void SetOpaque1555(T_RASTER *r)
{
    const size_t pixels = size_t(r->width) * r->height;
    for (size_t i = 0; i < pixels; i++) {
        // The second byte of a little-endian 1555 pixel holds the alpha in its top bit.
        r->data[i * 2 + 1] |= 0x80;
    }
}

void Refuse(T_RFILE *f, const char *why)
{
    myprintf(1, "ReadTga: %s: %s", f->name ? f->name : "", why);
}

}  // namespace

// Leaves the stream open in every case. A failure after the record is made frees it, with whatever
// was decoded, and returns null; on success the record passes to the caller.
T_BITMAP *ReadTgaStream(T_RFILE *f)
{
    Reader in(f);
    uint8_t bytes[HEADER_SIZE];
    if (!in.Read(bytes, HEADER_SIZE)) {
        Refuse(f, "no header");
        return nullptr;
    }
    const Header h = ParseHeader(bytes);
    if (h.width < 1 || h.width > MAX_SIDE || h.height < 1 || h.height > MAX_SIDE) {
        Refuse(f, "bad size");
        return nullptr;
    }
    const uint16_t mode = ModeOf(h);
    if (mode == RM_COUNT) {
        Refuse(f, "image type or depth not read");
        return nullptr;
    }
    const bool packed = h.imagetype >= 9;
    const uint32_t filebytes = (uint32_t(h.depth) + 1) / 8;
    const uint32_t rasterbytes = GetBytesPerPixel(mode);
    const uint32_t mapbytes = h.maptype != 0 ? uint32_t(h.maplength) * ((uint32_t(h.mapbits) + 1) / 8) : 0;
    // The least the pixels can take: plain, every byte; packed, one full packet per 128.
    const uint64_t pixels = uint64_t(h.width) * h.height;
    // Tested before the raster is allocated, so a short file cannot claim a huge image. At 24
    // bits, 256 by 256 run-length pixels need at least 65536 / 128 = 512 packets of 4 bytes, 2048
    // in all; plain ones need 196608.
    const uint64_t least = packed ? (pixels + 127) / 128 * (1 + filebytes) : pixels * filebytes;
    if (in.Remaining() < uint64_t(h.idlength) + mapbytes + least) {
        Refuse(f, "shorter than its pixels");
        return nullptr;
    }
    if (!in.Skip(h.idlength)) {
        Refuse(f, "truncated");
        return nullptr;
    }
    T_BITMAP *b = NewBitmapRecord();
    if (b == nullptr) {
        return nullptr;
    }
    T_RASTER *r = &b->raster;
    AllocRaster(r, mode, h.width, h.height);
    if (mode == RM_P_8 && r->data != nullptr) {
        AllocRasterPalette(r, nullptr);
    }
    if (r->data == nullptr || (mode == RM_P_8 && r->palette == nullptr)) {
        myprintf(1, "Could not allocate raster for bitmap");
        FreeBitmapRecord(b);
        return nullptr;
    }
    const bool top = (h.descriptor & 0x20) != 0;
    const bool ok = ReadColourMap(in, h, r) && (packed ? ReadPackets(in, r, top, filebytes)
                                                       : ReadPlain(in, r, top, filebytes, rasterbytes));
    if (!ok) {
        Refuse(f, "truncated");
        FreeBitmapRecord(b);
        return nullptr;
    }
    // The low four descriptor bits give the number of alpha bits per pixel.
    if (mode == RM_ARGB_1555 && (h.descriptor & 0x0F) == 0) {
        SetOpaque1555(r);
    }
    if (h.descriptor & 0x10) {
        FlipRaster(r, 1);   // origin at the right
    }
    if (packed) {
        b->options |= BMO_RLE;
    }
    return b;
}

T_BITMAP *ReadTga(const char *path)
{
    T_RFILE *f = ROpen(path, "rp", RT_BITMAP, 0);
    if (f == nullptr) {
        myprintf(0, "can't open %s", path ? path : "");
        return nullptr;
    }
    T_BITMAP *b = ReadTgaStream(f);
    RClose(f);
    return b;
}

bool WriteTga(T_BITMAP *b)
{
    if (b == nullptr || b->raster.data == nullptr || b->raster.mode != RM_ARGB_8888) {
        myprintf(1, "WriteTga: only ARGB_8888 rasters are written");
        return false;
    }
    const char *path = b->resource.node.name;
    const T_RASTER &r = b->raster;
    const uint32_t rowbytes = uint32_t(r.width) * 4;
    T_RFILE *f = ROpen(path, "wp", RT_BITMAP, HEADER_SIZE + rowbytes * r.height);
    if (f == nullptr) {
        myprintf(0, "Could not open file stream for file %s, aborting save.", path ? path : "");
        return false;
    }
    // The zeros left in place mean no id field and no colour map, so the pixels follow the header
    // directly. Type 2 is uncompressed true colour.
    uint8_t h[HEADER_SIZE] = {};
    h[2] = 2;
    PutLe16(h + 12, r.width);
    PutLe16(h + 14, r.height);
    h[16] = 32;
    // The top-left origin with the rows top first: readers that ignore the origin bit show
    // a bottom-left file upside down.
    h[17] = 0x20 | 8;
    WriteStruct(f, h, HEADER_SIZE);
    // One write is enough because the raster's rows have no padding, and ARGB words in
    // little-endian memory already lie in the file's order of blue, green, red, alpha.
    WriteStruct(f, r.data, rowbytes * r.height);
    RClose(f);
    // Read after RClose, so that an error recorded while closing counts too.
    return _ExecBase.lastfileerror != RERR_WRITE;
}

// Opening returns the bitmap pointer as an integer, or 0 on failure; saving returns 1 or 0. A save
// goes to the name held in the bitmap's resource node, not to path. Other commands give 0.
uintptr_t TgaFormat(const char *path, uint32_t command, uintptr_t bitmap)
{
    if (command == RCMD_OPEN) {
        return reinterpret_cast<uintptr_t>(ReadTga(path));
    }
    if (command == RCMD_SAVE) {
        return WriteTga(reinterpret_cast<T_BITMAP *>(bitmap)) ? 1 : 0;
    }
    return 0;
}
