// The RNC method-2 packer: an LZ77 search over hash chains (three-byte heads, and the last
// place of every byte pair for the two-byte matches) and, per block, the cheapest parse in
// the method's exact bits of fixed codes, literal runs included. Every write is
// bounded by the destination the packer promises: size + RNC_PACK_SLACK.
#include "compression/compression.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

t_CompressionProgress progressfunction = nullptr;
void *progressdata = nullptr;

constexpr uint32_t kWindow = 4096;        // the farthest distance the method's codes carry
constexpr uint32_t kMaxLength = 255 + 8;  // the longest match
constexpr uint32_t kMaxRun = 72;          // the longest literal run; runs are 12 to 72 by fours
constexpr uint32_t kHashBits = 15;
constexpr uint32_t kRing = 2 * kWindow;   // the tree's places, more than the window holds
constexpr uint32_t kTreeDepth = 256;      // candidates looked at per place
constexpr uint32_t kBlock = 256u << 10;   // the parse's span, and the progress step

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

// How far a and b agree from n on, at most up to limit; eight bytes a step.
uint32_t CommonLength(const uint8_t *a, const uint8_t *b, uint32_t n, uint32_t limit)
{
    for (; n + 8 <= limit; n += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            const uint64_t d = x ^ y;
            const int first = std::endian::native == std::endian::little ? std::countr_zero(d) : std::countl_zero(d);
            return n + uint32_t(first) / 8;
        }
    }
    while (n < limit && a[n] == b[n]) {
        ++n;
    }
    return n;
}

// Every place of the window in a binary tree per three-byte hash, ordered by the bytes that
// follow it, newest at the root: walking down from the root meets the candidates that share
// the longest prefixes, nearer ones first, so each longer match is found in a few steps.
struct Search {
    const uint8_t *src;
    uint32_t size;
    std::vector<int32_t> head;      // the tree's root (newest place) of each three-byte hash
    std::vector<int32_t> son;       // the smaller and larger subtree of each place in the ring
    std::vector<int32_t> pairs;     // the last place of each byte pair

    explicit Search(const uint8_t *s, uint32_t n)
        : src(s), size(n), head(1u << kHashBits, -1), son(2 * kRing, -1), pairs(65536, -1)
    {
    }

    uint32_t Hash(uint32_t p) const
    {
        const uint32_t v = uint32_t(src[p]) | uint32_t(src[p + 1]) << 8 | uint32_t(src[p + 2]) << 16;
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    // Puts p into its tree and calls found(lo, hi, distance) for each match longer than the
    // ones before (lengths lo..hi, 3 or more), then for the nearest two-byte match within 256.
    // Returns the longest length. Every place must be given once, in order.
    template <typename Found>
    uint32_t Find(uint32_t p, Found &&found)
    {
        if (p + 2 > size) {
            return 0;
        }
        uint32_t best = 0;
        if (p + 3 <= size) {
            const uint32_t limit = std::min(kMaxLength, size - p);
            const uint32_t h = Hash(p);
            int32_t c = head[h];
            head[h] = int32_t(p);
            int32_t *smaller = &son[2 * (p & (kRing - 1))];
            int32_t *larger = smaller + 1;
            uint32_t lensmaller = 0, lenlarger = 0;
            const uint8_t *here = src + p;
            for (uint32_t depth = kTreeDepth;; --depth) {
                if (c < 0 || p - uint32_t(c) > kWindow || depth == 0) {
                    *smaller = *larger = -1;
                    break;
                }
                const uint8_t *there = src + c;
                int32_t *pair = &son[2 * (uint32_t(c) & (kRing - 1))];
                const uint32_t n = CommonLength(there, here, std::min(lensmaller, lenlarger), limit);
                if (n > best && n >= 3) {
                    found(std::max(best + 1, 3u), n, p - uint32_t(c));
                    best = n;
                }
                if (n >= limit) {
                    // Same bytes as far as is compared: c's subtrees become p's.
                    *smaller = pair[0];
                    *larger = pair[1];
                    break;
                }
                if (there[n] < here[n]) {
                    *smaller = c;
                    smaller = pair + 1;
                    c = *smaller;
                    lensmaller = n;
                } else {
                    *larger = c;
                    larger = pair;
                    c = *larger;
                    lenlarger = n;
                }
            }
        }
        int32_t &last = pairs[uint32_t(src[p]) | uint32_t(src[p + 1]) << 8];
        if (last >= 0 && p - uint32_t(last) <= 256) {
            found(2u, 2u, p - uint32_t(last));
            best = std::max(best, 2u);
        }
        last = int32_t(p);
        return best;
    }
};

// One step of the parse: a match (distance > 0), one literal (length 1) or a literal run.
struct Step {
    uint16_t length = 0;
    uint16_t distance = 0;
};

// The cheapest parse of src[from, to) in the method's exact bits: a shortest path over the
// places, whose edges are the literal, the literal runs and every match length found.
void ParseBlock(Search &finder, uint32_t from, uint32_t to, std::vector<uint32_t> &cost,
                std::vector<Step> &step, std::vector<Step> &out)
{
    const uint32_t n = to - from;
    cost.assign(n + 1, UINT32_MAX);
    step.assign(n + 1, Step{});
    cost[0] = 0;
    uint32_t skipto = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t here = cost[i];
        if (here + 9 < cost[i + 1]) {
            cost[i + 1] = here + 9;
            step[i + 1] = {1, 0};
        }
        for (uint32_t r = 12; r <= kMaxRun && i + r <= n; r += 4) {
            const uint32_t c = here + 9 + 8 * r;
            if (c < cost[i + r]) {
                cost[i + r] = c;
                step[i + r] = {uint16_t(r), 0};
            }
        }
        // Places inside a longest match go into the trees (a walk cut short would lose
        // their subtrees) but are not parsed from.
        if (i < skipto) {
            finder.Find(from + i, [](uint32_t, uint32_t, uint32_t) {});
            continue;
        }
        const uint32_t longest = finder.Find(from + i, [&](uint32_t lo, uint32_t hi, uint32_t distance) {
            hi = std::min(hi, n - i);
            if (lo > hi) {
                return;
            }
            for (uint32_t len = lo; len <= hi; ++len) {
                const uint32_t c = here + MatchCost(len, distance);
                if (c < cost[i + len]) {
                    cost[i + len] = c;
                    step[i + len] = {uint16_t(len), uint16_t(distance)};
                }
            }
        });
        if (longest >= kMaxLength) {
            skipto = i + std::min(longest, n - i);
        }
    }
    const size_t first = out.size();
    for (uint32_t i = n; i > 0; i -= step[i].length) {
        out.push_back(step[i]);
    }
    std::reverse(out.begin() + std::ptrdiff_t(first), out.end());
}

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
    std::vector<uint32_t> cost;
    std::vector<Step> step, steps;
    int32_t leeway = 0;          // how far the unpacked bytes run ahead of the packed ones
    for (uint32_t from = 0; from < size && !w.overflow; from += std::min(kBlock, size - from)) {
        const uint32_t to = from + std::min(kBlock, size - from);
        steps.clear();
        ParseBlock(search, from, to, cost, step, steps);
        uint32_t p = from;
        for (const Step &s : steps) {
            if (s.distance != 0) {
                WriteMatch(w, s.length, s.distance);
            } else if (s.length == 1) {
                w.Bit(0);
                w.Byte(source[p]);
            } else {
                w.Bits(0b10111, 5);   // the length 9 of the short form
                w.Bits(s.length / 4u - 3, 4);
                w.Bytes(source + p, s.length);
            }
            p += s.length;
            leeway = std::max(leeway, int32_t(p) - int32_t(w.pos - RNC_HEADER_SIZE));
        }
        if (progressfunction != nullptr && to < size) {
            progressfunction(progressdata, to);
        }
    }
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
