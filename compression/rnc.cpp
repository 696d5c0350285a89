// RNC methods 0, 1 and 2. The state of one unpacking lives on the stack, so unpackings
// on several threads do not meet.
#include "compression/compression.h"

#include <cstring>

namespace {

uint32_t ReadBE32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The packed bytes behind the header and the destination, both bounded.
struct Stream {
    // inpos never passes insize and outpos never passes outsize. The subtractions in Literals and
    // Match rely on this, as they are unsigned and would wrap.
    const uint8_t *in;
    uint32_t inpos;
    uint32_t insize;
    uint8_t *out;
    uint32_t outpos;
    uint32_t outsize;
    bool failed;

    bool Byte(uint8_t &value)
    {
        if (inpos >= insize) {
            failed = true;
            return false;
        }
        value = in[inpos++];
        return true;
    }

    bool Literals(uint32_t count)
    {
        // Comparing with what remains, rather than adding count to a position, cannot overflow on
        // a huge count.
        if (count > insize - inpos || count > outsize - outpos) {
            failed = true;
            return false;
        }
        std::memcpy(out + outpos, in + inpos, count);
        inpos += count;
        outpos += count;
        return true;
    }

    // Byte by byte: the source may overlap the bytes being written.
    bool Match(uint32_t distance, uint32_t length)
    {
        if (distance == 0 || distance > outpos || length > outsize - outpos) {
            failed = true;
            return false;
        }
        // A distance shorter than the length repeats fresh output: after one 'A', distance 1 and
        // length 4 append AAAA. A memcpy would not guarantee this.
        for (uint32_t i = 0; i < length; ++i, ++outpos) {
            out[outpos] = out[outpos - distance];
        }
        return true;
    }
};

// Checks the header against what the caller has; fills the stream on success.
uint16_t OpenStream(const uint8_t *packed, uint8_t *dest, uint32_t packedsize, uint32_t destsize, Stream &s)
{
    if (!IsDataCompressed(packed, packedsize)) {
        return RNC_NO_SIGNATURE;
    }
    if (packedsize < RNC_HEADER_SIZE) {
        return RNC_DAMAGED;
    }
    const uint32_t unpacked = ReadBE32(packed + 4);
    const uint32_t body = ReadBE32(packed + 8);
    // packedsize is at least the header size here, so the subtraction cannot wrap.
    if (unpacked > RNC_MAX_UNPACKED || unpacked > destsize || body > packedsize - RNC_HEADER_SIZE) {
        return RNC_DAMAGED;
    }
    // The output limit is the header's unpacked size, not destsize, so the methods stop exactly
    // there. Bytes after the packed body are ignored.
    s = Stream{packed + RNC_HEADER_SIZE, 0, body, dest, 0, unpacked, false};
    return RNC_OK;
}

// ---- method 1: bits least significant first from 16-bit little-endian words ----

struct BitReader1 {
    Stream &s;
    uint32_t bits = 0;
    uint32_t count = 0;

    // A new word is taken only when a bit is needed, so raw literals start right behind the last
    // word taken while its leftover bits wait. When the input ends it returns 0 with failed set,
    // which callers must check.
    uint32_t Read(uint32_t n)
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (count == 0) {
                uint8_t lo, hi;
                if (!s.Byte(lo) || !s.Byte(hi)) {
                    return 0;
                }
                bits = uint32_t(lo) | (uint32_t(hi) << 8);
                count = 16;
            }
            value |= (bits & 1u) << i;
            bits >>= 1;
            --count;
        }
        return value;
    }
};

// Entries from count on are never filled, so every loop over a table stops at count.
struct Huffman {
    uint16_t code[16];   // bit-reversed, as it arrives
    uint8_t length[16];  // 0: unused
    uint32_t count;
};

bool ReadTable(BitReader1 &r, Huffman &t)
{
    t.count = r.Read(5);
    // Five bits can say up to 31, but the arrays hold 16.
    if (t.count > 16) {
        return false;
    }
    for (uint32_t i = 0; i < t.count; ++i) {
        t.length[i] = static_cast<uint8_t>(r.Read(4));
    }
    // Canonical: shorter lengths first, in table order within a length.
    uint32_t next = 0;
    // Lengths 1, 2, 2 give the codes 0, 10, 11: next goes from 0 to 1, doubles to 2, then counts 2
    // and 3. Reversed they are stored as 0, 1, 3. A third code of length 2 would find next at 4
    // and be refused.
    for (uint32_t length = 1; length <= 16; ++length) {
        for (uint32_t i = 0; i < t.count; ++i) {
            if (t.length[i] != length) {
                continue;
            }
            if (next >= (1u << length)) {
                return false;  // more codes than the lengths allow
            }
            uint32_t reversed = 0;
            for (uint32_t b = 0; b < length; ++b) {
                reversed |= ((next >> b) & 1u) << (length - 1 - b);
            }
            t.code[i] = static_cast<uint16_t>(reversed);
            ++next;
        }
        next <<= 1;
    }
    return !r.s.failed;
}

// A decoded index i gives i below 2, else 2^(i-1) plus i-1 more bits.
bool ReadValue(BitReader1 &r, const Huffman &t, uint32_t &value)
{
    uint32_t v = 0;
    for (uint32_t length = 1; length <= 16; ++length) {
        // Each new bit goes above the earlier ones, which matches the reversed order of the stored
        // codes.
        v |= r.Read(1) << (length - 1);
        if (r.s.failed) {
            return false;
        }
        for (uint32_t i = 0; i < t.count; ++i) {
            if (t.length[i] == length && t.code[i] == v) {
                // Index 5, for example, gives 16 plus four bits, so 16 to 31.
                value = i < 2 ? i : (1u << (i - 1)) + r.Read(i - 1);
                return !r.s.failed;
            }
        }
    }
    return false;
}

// A chunk is three tables, a count, then literal runs with a match between each two. A chunk with
// no subchunks writes nothing but uses up input, so the loop in Unpack1 still ends.
bool UnpackChunk1(BitReader1 &r)
{
    Huffman literals, distances, lengths;
    if (!ReadTable(r, literals) || !ReadTable(r, distances) || !ReadTable(r, lengths)) {
        return false;
    }
    const uint32_t subchunks = r.Read(16);
    for (uint32_t n = 0; n < subchunks && !r.s.failed; ++n) {
        uint32_t run;
        if (!ReadValue(r, literals, run) || !r.s.Literals(run)) {
            return false;
        }
        // The last run has no match behind it; reading one would eat into the next chunk.
        if (n + 1 == subchunks) {
            break;
        }
        uint32_t distance, length;
        // Stored values start at 0, while the nearest distance is 1 and the shortest match 2.
        if (!ReadValue(r, distances, distance) || !ReadValue(r, lengths, length) ||
            !r.s.Match(distance + 1, length + 2)) {
            return false;
        }
    }
    return !r.s.failed;
}

// ---- method 2: bits most significant first from single bytes ---------------

struct BitReader2 {
    Stream &s;
    uint32_t bits = 0;
    uint32_t count = 0;

    // As in method 1, the next byte is taken only when its first bit is needed, so whole bytes lie
    // between the bit bytes in reading order.
    uint32_t Bit()
    {
        if (count == 0) {
            uint8_t b;
            if (!s.Byte(b)) {
                return 0;
            }
            bits = b;
            count = 8;
        }
        --count;
        return (bits >> count) & 1u;
    }
};

// The high part is 0 to 15 in a prefix code, so distances run from 1 to 4096. Bits 1 1 1 0 0 1
// give 4 + 2 + 0 = 6, then 2 * 6 + 1 = 13; with a low byte of 5 the distance is 13 * 256 + 5 + 1 =
// 3334.
uint32_t ReadDistance2(BitReader2 &r)
{
    uint32_t high = 0;
    if (r.Bit()) {
        const uint32_t b = r.Bit();
        const uint32_t c = r.Bit();
        if (c == 0) {
            high = b ? 1 : 2 + r.Bit();
        } else {
            high = 4 + 2 * b + r.Bit();
            if (r.Bit() == 0) {
                high = 2 * high + r.Bit();
            }
        }
    }
    uint8_t low = 0;
    r.s.Byte(low);
    return high * 256 + low + 1;
}

// The methods over a stream whose header was checked.
uint16_t Unpack1(Stream &s)
{
    // Empty data is complete at once, so its body is not read at all.
    if (s.outsize == 0) {
        return RNC_OK;
    }
    BitReader1 r{s};
    // Two leading bits come before the first chunk and are skipped.
    r.Read(2);
    while (s.outpos < s.outsize) {
        if (!UnpackChunk1(r)) {
            return RNC_DAMAGED;
        }
    }
    return s.failed ? RNC_DAMAGED : RNC_OK;
}

uint16_t Unpack2(Stream &s)
{
    if (s.outsize == 0) {
        return RNC_OK;
    }
    BitReader2 r{s};
    r.Bit();
    r.Bit();
    while (s.outpos < s.outsize && !s.failed) {
        // A 0 bit announces one literal byte, a 1 bit a match, a literal run or a chunk's end.
        if (r.Bit() == 0) {
            uint8_t literal = 0;
            if (s.Byte(literal)) {
                s.out[s.outpos++] = literal;  // the loop keeps outpos below outsize
            }
            continue;
        }
        uint32_t length;
        uint32_t distance;
        if (r.Bit()) {
            if (r.Bit() == 0) {
                length = 2;
                uint8_t b = 0;
                s.Byte(b);
                distance = uint32_t(b) + 1;
            } else if (r.Bit() == 0) {
                length = 3;
                distance = ReadDistance2(r);
            } else {
                uint8_t b = 0;
                if (!s.Byte(b)) {
                    break;
                }
                // A zero length byte carries no match. Others give lengths from 9 to 263.
                if (b == 0) {
                    r.Bit();  // the end of a chunk
                    continue;
                }
                length = uint32_t(b) + 8;
                distance = ReadDistance2(r);
            }
        } else {
            const uint32_t a = r.Bit();
            const uint32_t b = r.Bit();
            // With b 0, a picks 4 or 5. With b 1, a and one more bit give 6 to 9, and 9 stands for
            // a literal run instead of a match.
            length = b == 0 ? 4 + a : 6 + 2 * a + r.Bit();
            if (length == 9) {
                uint32_t n = 0;
                for (int i = 0; i < 4; ++i) {
                    n = (n << 1) | r.Bit();
                }
                if (!s.failed) {
                    // The four bits give 12 to 72 bytes in steps of 4: n = 2 copies 20.
                    s.Literals((n + 3) * 4);
                }
                continue;
            }
            distance = ReadDistance2(r);
        }
        // After a failed read the distance or length may be made up of zeros, so nothing is copied
        // from it.
        if (!s.failed) {
            s.Match(distance, length);
        }
    }
    return s.failed ? RNC_DAMAGED : RNC_OK;
}

// Checks the header, then runs the method over the stream it opened.
uint16_t OpenAndUnpack(const uint8_t *packed, uint8_t *dest, uint32_t packedsize, uint32_t destsize,
                       uint16_t (*method)(Stream &))
{
    Stream s;
    const uint16_t opened = OpenStream(packed, dest, packedsize, destsize, s);
    // The stream is filled only when the header was accepted, so the method must not run
    // otherwise.
    return opened != RNC_OK ? opened : method(s);
}

}  // namespace

uint8_t IsDataCompressed(const uint8_t *data, uint32_t size)
{
    return data && size >= 3 && data[0] == 'R' && data[1] == 'N' && data[2] == 'C' ? 1 : 0;
}

uint32_t GetRNCUnpackedSize(const uint8_t *data, uint32_t size)
{
    return IsDataCompressed(data, size) && size >= RNC_HEADER_SIZE ? ReadBE32(data + 4) : 0;
}

// The header's method byte is not consulted here; the caller must know that the data uses this
// method.
uint16_t UnpackRNCMethod1(const uint8_t *packed, uint8_t *dest, uint32_t packedsize, uint32_t destsize)
{
    return OpenAndUnpack(packed, dest, packedsize, destsize, Unpack1);
}

uint16_t UnpackRNCMethod2(const uint8_t *packed, uint8_t *dest, uint32_t packedsize, uint32_t destsize)
{
    return OpenAndUnpack(packed, dest, packedsize, destsize, Unpack2);
}

uint16_t UnpackRNC(const uint8_t *packed, uint8_t *dest, uint32_t packedsize, uint32_t destsize)
{
    // One header check serves whichever method the packing names.
    Stream s;
    const uint16_t opened = OpenStream(packed, dest, packedsize, destsize, s);
    if (opened != RNC_OK) {
        return opened;
    }
    switch (packed[3]) {
    case 0:
        // Method 0 is a plain copy, which fails when the body is shorter than the unpacked size.
        return s.Literals(s.outsize) ? RNC_OK : RNC_DAMAGED;
    case 1:
        return Unpack1(s);
    case 2:
        return Unpack2(s);
    default:
        return RNC_UNKNOWN_METHOD;
    }
}
