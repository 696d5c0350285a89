// The RNC method-2 packer: an LZ77 search over binary trees (three-byte heads, and the last
// place of every byte pair for the two-byte matches) and, per block, the cheapest parse in
// the method's exact bits of fixed codes; stretches of literals go out as literal runs.
// Every write is bounded by the destination the packer promises: size + RNC_PACK_SLACK.
#include "compression/compression.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

t_CompressionProgress progressfunction = nullptr;
void *progressdata = nullptr;

constexpr uint32_t kWindow = 4096;        // the farthest distance the method's codes carry
constexpr uint32_t kMaxLength = 255 + 8;  // the longest match
constexpr uint32_t kMinRun = 12;          // literal runs are 12 to 72 bytes by fours
constexpr uint32_t kMaxRun = 72;
constexpr uint32_t kHashBits = 15;
constexpr uint32_t kRing = 2 * kWindow;   // the tree's places, more than the window holds
constexpr uint32_t kTreeDepth = 256;      // candidates looked at per place
constexpr uint32_t kBlock = 256u << 10;   // the parse's span, and the progress step
constexpr uint32_t kShortPeriod = 8;      // repetitions of at most this distance are skipped through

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

// How far a and b agree from n on, at most up to limit; sixteen or eight bytes a step.
uint32_t CommonLength(const uint8_t *a, const uint8_t *b, uint32_t n, uint32_t limit)
{
#if defined(__SSE2__)
    for (; n + 16 <= limit; n += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + n));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + n));
        const uint32_t same = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        if (same != 0xFFFF) {
            return n + uint32_t(std::countr_zero(~same));
        }
    }
#endif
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

    // A place left out of the trees still counts for the two-byte matches.
    void Pass(uint32_t p)
    {
        if (p + 2 <= size) {
            pairs[uint32_t(src[p]) | uint32_t(src[p + 1]) << 8] = int32_t(p);
        }
    }
};

// One step of the parse: a match (distance > 0) or one literal.
struct Step {
    uint16_t length = 0;
    uint16_t distance = 0;
};

// Every length from 9 on costs the same bits at one distance, so a match reaches its longer
// lengths through an offer: its cost over a span of places, taken where it is the cheapest.
struct Offer {
    uint32_t cost;
    uint32_t end;
    uint32_t origin;
    uint32_t distance;
};

// The parse's memory, made once per packing.
struct Parse {
    static constexpr uint32_t kLead = 9;        // an offer starts this far after its origin
    static constexpr uint32_t kClasses = 5;     // the distance codes' sizes: one offer each
    static constexpr uint32_t kActive = 512;    // live offers end at distinct places, 266 at most
    std::vector<uint32_t> cost;
    std::vector<Step> step;
    Offer pending[16][kClasses];
    uint8_t npending[16];
    Offer active[kActive];   // none beaten: each later one ends later and costs more
    uint32_t first = 0;
    uint32_t last = 0;

    void Activate(const Offer &o)
    {
        uint32_t hi = last;
        while (hi > first && active[hi - 1].end >= o.end) {
            --hi;
        }
        if (hi < last && active[hi].cost <= o.cost) {
            return;   // one that lasts as long costs no more
        }
        uint32_t lo = hi;
        while (lo > first && active[lo - 1].cost >= o.cost) {
            --lo;
        }
        if (hi < last && active[hi].end == o.end) {
            ++hi;     // the same end, dearer: ends stay distinct
        }
        if (lo < hi) {
            active[lo] = o;
            std::memmove(active + lo + 1, active + hi, (last - hi) * sizeof(Offer));
            last -= hi - lo - 1;
            return;
        }
        if (last == kActive) {
            std::memmove(active, active + first, (last - first) * sizeof(Offer));
            hi -= first;
            last -= first;
            first = 0;
        }
        std::memmove(active + hi + 1, active + hi, (last - hi) * sizeof(Offer));
        active[hi] = o;
        ++last;
    }

    void Relax(uint32_t at, uint32_t c, uint32_t length, uint32_t distance)
    {
        if (c < cost[at]) {
            cost[at] = c;
            step[at] = {uint16_t(length), uint16_t(distance)};
        }
    }
};

// The cheapest parse of src[from, to) in the method's exact bits: a shortest path over the
// places, whose edges are the literal and every match length found. Literal runs are left
// to the writer.
void ParseBlock(Search &finder, uint32_t from, uint32_t to, Parse &parse, std::vector<Step> &out)
{
    const uint32_t n = to - from;
    std::vector<uint32_t> &cost = parse.cost;
    cost.assign(n + 1, UINT32_MAX);
    parse.step.assign(n + 1, Step{});
    std::memset(parse.npending, 0, sizeof parse.npending);
    parse.first = parse.last = 0;
    cost[0] = 0;
    uint32_t skipfrom = 0, skipto = 0, skipdistance = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t slot = i & 15;
        for (uint32_t k = 0; k < parse.npending[slot]; ++k) {
            parse.Activate(parse.pending[slot][k]);
        }
        parse.npending[slot] = 0;
        while (parse.first < parse.last && parse.active[parse.first].end < i) {
            ++parse.first;
        }
        if (parse.first < parse.last) {
            const Offer &o = parse.active[parse.first];
            parse.Relax(i, o.cost, i - o.origin, o.distance);
        }
        const uint32_t here = cost[i];
        parse.Relax(i + 1, here + 9, 1, 0);
        const uint32_t later = (i + Parse::kLead) & 15;
        const auto offer = [&](uint32_t hi, uint32_t distance) {
            // Found in growing lengths: one of the same cost serves the lengths of the one
            // before it too, and replaces it.
            const Offer o{here + MatchCost(Parse::kLead, distance), i + hi, i, distance};
            uint8_t &count = parse.npending[later];
            if (count > 0 && parse.pending[later][count - 1].cost == o.cost) {
                parse.pending[later][count - 1] = o;
            } else if (count < Parse::kClasses) {
                parse.pending[later][count++] = o;
            }
        };
        // Inside a long repetition of a short period (a run, a texel) only its last kMaxLength
        // places are searched: the ones before add nothing to the trees that a place a period
        // away does not, so they keep out and offer the longest match every kMaxLength places.
        if (i < skipto) {
            finder.Pass(from + i);
            if ((i - skipfrom) % kMaxLength == 0) {
                offer(kMaxLength, skipdistance);
            }
            continue;
        }
        uint32_t farthest = 0;
        const uint32_t longest = finder.Find(from + i, [&](uint32_t lo, uint32_t hi, uint32_t distance) {
            hi = std::min(hi, n - i);
            for (uint32_t len = lo; len <= std::min(hi, Parse::kLead - 1); ++len) {
                parse.Relax(i + len, here + MatchCost(len, distance), len, distance);
            }
            if (hi >= Parse::kLead) {
                offer(hi, distance);
                farthest = distance;   // the longest match's, as the two-byte one comes last
            }
        });
        if (longest >= kMaxLength && n - i > kMaxLength && farthest <= kShortPeriod) {
            const uint8_t *p = finder.src + from + i;
            const uint32_t reach = CommonLength(p - farthest, p, kMaxLength, n - i);
            skipfrom = i;
            skipto = i + reach - kMaxLength;
            skipdistance = farthest;
        }
    }
    const size_t first = out.size();
    for (uint32_t i = n; i > 0; i -= parse.step[i].length) {
        out.push_back(parse.step[i]);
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
    Parse parse;
    std::vector<Step> steps;
    int32_t leeway = 0;          // how far the unpacked bytes run ahead of the packed ones
    uint32_t p = 0;
    const auto mark = [&] { leeway = std::max(leeway, int32_t(p) - int32_t(w.pos - RNC_HEADER_SIZE)); };
    for (uint32_t from = 0; from < size && !w.overflow; from += std::min(kBlock, size - from)) {
        const uint32_t to = from + std::min(kBlock, size - from);
        steps.clear();
        ParseBlock(search, from, to, parse, steps);
        for (size_t k = 0; k < steps.size();) {
            if (steps[k].distance != 0) {
                WriteMatch(w, steps[k].length, steps[k].distance);
                p += steps[k++].length;
                mark();
                continue;
            }
            uint32_t literals = 0;
            for (; k < steps.size() && steps[k].distance == 0; ++k) {
                ++literals;
            }
            // A run of r literals costs 9 + 8r bits against 9r one by one.
            for (; literals >= kMinRun; literals -= std::min(kMaxRun, literals & ~3u)) {
                const uint32_t r = std::min(kMaxRun, literals & ~3u);
                w.Bits(0b10111, 5);   // the length 9 of the short form
                w.Bits(r / 4u - 3, 4);
                w.Bytes(source + p, r);
                p += r;
                mark();
            }
            for (; literals > 0; --literals) {
                w.Bit(0);
                w.Byte(source[p++]);
                mark();
            }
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
