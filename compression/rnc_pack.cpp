// The RNC method-2 packer: an LZ77 search over hash chains (three-byte heads, and the last
// place of every byte pair for the two-byte matches), one step of lazy evaluation priced in
// bits of the method's fixed codes, and runs of literals stored whole. Every write is
// bounded by the destination the packer promises: size + RNC_PACK_SLACK.
#include "compression/compression.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

t_CompressionProgress progressfunction = nullptr;
void *progressdata = nullptr;

constexpr uint32_t kWindow = 4096;        // the farthest distance the method's codes carry
constexpr uint32_t kMaxLength = 255 + 8;  // the longest match
constexpr uint32_t kMaxRun = 72;          // the longest literal run; runs are 12 to 72 by fours
constexpr uint32_t kHashBits = 15;
constexpr uint32_t kChainLimit = 256;     // candidates looked at per place
constexpr uint32_t kGoodLength = 128;     // a match this long is taken without looking further
constexpr uint32_t kProgressStep = 64u << 10;

// CRC-16 over the reflected polynomial 0xA001, as the header's two fields hold.
constexpr std::array<uint16_t, 256> MakeCrcTable()
{
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
        }
        t[i] = uint16_t(c);
    }
    return t;
}
constexpr std::array<uint16_t, 256> kCrc = MakeCrcTable();

uint16_t Crc16(const uint8_t *p, uint32_t n)
{
    uint32_t c = 0;
    for (uint32_t i = 0; i < n; ++i) {
        c = kCrc[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    }
    return uint16_t(c);
}

void WriteBE32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Bits most significant first into bytes reserved among the data at the moment the
// unpacker will take them; whole bytes go at the current place.
struct Writer {
    uint8_t *out;
    uint32_t pos;
    uint32_t cap;
    uint32_t bitbyte = 0;
    uint32_t bitsleft = 0;
    bool overflow = false;

    void Bit(uint32_t b)
    {
        if (bitsleft == 0) {
            if (pos >= cap) {
                overflow = true;
                return;
            }
            bitbyte = pos++;
            out[bitbyte] = 0;
            bitsleft = 8;
        }
        --bitsleft;
        out[bitbyte] = uint8_t(out[bitbyte] | ((b & 1u) << bitsleft));
    }
    void Bits(uint32_t value, uint32_t n)
    {
        while (n-- > 0) {
            Bit(value >> n);
        }
    }
    void Byte(uint8_t v)
    {
        if (pos >= cap) {
            overflow = true;
            return;
        }
        out[pos++] = v;
    }
    void Bytes(const uint8_t *p, uint32_t n)
    {
        if (n > cap - pos) {
            overflow = true;
            return;
        }
        std::copy(p, p + n, out + pos);
        pos += n;
    }
};

// Bits of the high part of a distance (distance - 1 = high * 256 + low).
uint32_t DistanceBits(uint32_t distance)
{
    const uint32_t h = (distance - 1) >> 8;
    return h == 0 ? 1 : h == 1 ? 3 : h < 4 ? 4 : h < 8 ? 5 : 6;
}

// Bits a match costs; lengths 2 only within 256.
uint32_t MatchCost(uint32_t length, uint32_t distance)
{
    if (length == 2) {
        return 3 + 8;
    }
    const uint32_t d = DistanceBits(distance) + 8;
    return d + (length == 3 ? 4 : length <= 5 ? 4 : length <= 8 ? 5 : 4 + 8);
}

// Bits saved against literals of 9 bits each; 0 or less is no gain.
int32_t Gain(uint32_t length, uint32_t distance)
{
    return length < 2 ? 0 : int32_t(9 * length) - int32_t(MatchCost(length, distance));
}

void WriteDistance(Writer &w, uint32_t distance)
{
    const uint32_t d = distance - 1;
    const uint32_t h = d >> 8;
    if (h == 0) {
        w.Bit(0);
    } else if (h == 1) {
        w.Bits(0b110, 3);
    } else if (h < 4) {
        w.Bits(0b100, 3);
        w.Bit(h - 2);
    } else if (h < 8) {
        // 1, b, c = 1, x, d = 1: h = 4 + 2b + x
        w.Bit(1);
        w.Bit((h - 4) >> 1);
        w.Bit(1);
        w.Bit(h & 1);
        w.Bit(1);
    } else {
        // d = 0: h = 2 * (4 + 2b + x) + y
        const uint32_t half = h >> 1;
        w.Bit(1);
        w.Bit((half - 4) >> 1);
        w.Bit(1);
        w.Bit(half & 1);
        w.Bit(0);
        w.Bit(h & 1);
    }
    w.Byte(uint8_t(d & 0xFF));
}

void WriteMatch(Writer &w, uint32_t length, uint32_t distance)
{
    w.Bit(1);
    if (length == 2) {
        w.Bits(0b10, 2);
        w.Byte(uint8_t(distance - 1));
        return;
    }
    if (length == 3) {
        w.Bits(0b110, 3);
        WriteDistance(w, distance);
        return;
    }
    if (length >= 9) {
        w.Bits(0b111, 3);
        w.Byte(uint8_t(length - 8));
        WriteDistance(w, distance);
        return;
    }
    w.Bit(0);
    if (length <= 5) {
        w.Bit(length - 4);   // a
        w.Bit(0);            // b
    } else {
        const uint32_t v = length - 6;   // 0, 1, 2: a = v >> 1, the extra bit v & 1
        w.Bit(v >> 1);
        w.Bit(1);
        w.Bit(v & 1);
    }
    WriteDistance(w, distance);
}

// The literals from..to: runs of 12 to 72 stored whole, single literals for the rest.
void WriteLiterals(Writer &w, const uint8_t *src, uint32_t from, uint32_t to)
{
    while (to - from >= 12) {
        const uint32_t n = std::min(kMaxRun, (to - from) & ~3u);
        w.Bits(0b10111, 5);   // the length 9 of the short form
        w.Bits(n / 4 - 3, 4);
        w.Bytes(src + from, n);
        from += n;
    }
    for (; from < to; ++from) {
        w.Bit(0);
        w.Byte(src[from]);
    }
}

struct Match {
    uint32_t length = 0;
    uint32_t distance = 0;
};

struct Search {
    const uint8_t *src;
    uint32_t size;
    std::vector<int32_t> head;      // the last place of each three-byte hash
    std::vector<int32_t> prev;      // the place before, in the window's ring
    std::vector<int32_t> pairs;     // the last place of each byte pair
    uint32_t inserted = 0;          // places below this are in the chains

    explicit Search(const uint8_t *s, uint32_t n)
        : src(s), size(n), head(1u << kHashBits, -1), prev(kWindow, -1), pairs(65536, -1)
    {
    }

    uint32_t Hash(uint32_t p) const
    {
        const uint32_t v = uint32_t(src[p]) | uint32_t(src[p + 1]) << 8 | uint32_t(src[p + 2]) << 16;
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    void InsertUpTo(uint32_t end)
    {
        for (; inserted < end && inserted + 2 < size; ++inserted) {
            const uint32_t h = Hash(inserted);
            prev[inserted & (kWindow - 1)] = head[h];
            head[h] = int32_t(inserted);
            pairs[uint32_t(src[inserted]) | uint32_t(src[inserted + 1]) << 8] = int32_t(inserted);
        }
    }

    // The match at p with the best gain (length 0 when none gains).
    Match Find(uint32_t p)
    {
        Match best;
        if (p + 2 > size) {
            return best;
        }
        const uint32_t limit = std::min(kMaxLength, size - p);
        int32_t bestgain = 0;
        if (p + 3 <= size) {
            InsertUpTo(p);
            uint32_t chain = kChainLimit;
            const uint8_t *here = src + p;
            for (int32_t c = head[Hash(p)]; c >= 0 && p - uint32_t(c) <= kWindow && chain-- > 0;
                 c = prev[uint32_t(c) & (kWindow - 1)]) {
                const uint8_t *there = src + c;
                if (best.length >= 3 && (best.length >= limit || there[best.length] != here[best.length])) {
                    continue;
                }
                uint32_t n = 0;
                while (n < limit && there[n] == here[n]) {
                    ++n;
                }
                const uint32_t distance = p - uint32_t(c);
                const int32_t gain = Gain(n, distance);
                if (n >= 3 && gain > bestgain) {
                    best = {n, distance};
                    bestgain = gain;
                    if (n >= limit) {
                        break;
                    }
                }
            }
        }
        if (best.length == 0) {
            InsertUpTo(p);
            const int32_t c = pairs[uint32_t(src[p]) | uint32_t(src[p + 1]) << 8];
            if (c >= 0 && uint32_t(c) < p && p - uint32_t(c) <= 256) {
                best = {2, p - uint32_t(c)};
            }
        }
        return best;
    }
};

}  // namespace

void SetCompressionProgress(t_CompressionProgress function, void *data)
{
    progressfunction = function;
    progressdata = function != nullptr ? data : nullptr;
}

uint32_t PackRNC(const uint8_t *source, uint8_t *destination, uint32_t size, uint32_t method)
{
    if (method != 2 || destination == nullptr || (source == nullptr && size > 0) || size > RNC_MAX_UNPACKED) {
        return 0;
    }
    Writer w{destination, RNC_HEADER_SIZE, size + RNC_PACK_SLACK};
    w.Bits(0, 2);   // the two flag bits
    Search search(source, size);
    uint32_t p = 0;
    uint32_t literals = 0;       // the first literal not yet written
    uint32_t nextprogress = kProgressStep;
    int32_t leeway = 0;          // how far the unpacked bytes run ahead of the packed ones
    while (p < size && !w.overflow) {
        Match m = search.Find(p);
        if (m.length >= 2 && m.length < kGoodLength && p + 1 < size) {
            // One step of lazy evaluation: a literal first when the next place gains more.
            const Match next = search.Find(p + 1);
            if (Gain(next.length, next.distance) > Gain(m.length, m.distance)) {
                m = Match{};
            }
        }
        if (m.length < 2) {
            ++p;
        } else {
            WriteLiterals(w, source, literals, p);
            WriteMatch(w, m.length, m.distance);
            p += m.length;
            literals = p;
            leeway = std::max(leeway, int32_t(p) - int32_t(w.pos - RNC_HEADER_SIZE));
        }
        if (p >= nextprogress && progressfunction != nullptr) {
            progressfunction(progressdata, p);
            nextprogress = p + kProgressStep;
        }
    }
    WriteLiterals(w, source, literals, size);
    // The end of the only chunk, and no chunk after it.
    w.Bits(0b1111, 4);
    w.Byte(0);
    w.Bit(0);
    if (w.overflow) {
        return 0;
    }
    const uint32_t body = w.pos - RNC_HEADER_SIZE;
    destination[0] = 'R', destination[1] = 'N', destination[2] = 'C', destination[3] = 2;
    WriteBE32(destination + 4, size);
    WriteBE32(destination + 8, body);
    const uint16_t crcs[2] = {Crc16(source, size), Crc16(destination + RNC_HEADER_SIZE, body)};
    for (int i = 0; i < 2; ++i) {
        destination[12 + 2 * i] = uint8_t(crcs[i] >> 8);
        destination[13 + 2 * i] = uint8_t(crcs[i]);
    }
    leeway -= int32_t(size) - int32_t(body);
    destination[16] = uint8_t(std::clamp(leeway, 0, 255));
    destination[17] = 1;
    if (progressfunction != nullptr) {
        progressfunction(progressdata, size);
    }
    return w.pos;
}
