// The unpacker against streams built bit by bit from the layout of methods 1 and 2: two
// hand-assembled ones, and a small greedy packer used on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "compression/compression.h"
#include "compression/tests/rnc_fixture.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Header(uint8_t method, uint32_t unpacked, const Bytes &body)
{
    Bytes h = {'R', 'N', 'C', method};
    for (uint32_t v : {unpacked, static_cast<uint32_t>(body.size())}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            h.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    h.insert(h.end(), {0x12, 0x34, 0x56, 0x78, 0, 1});   // CRCs that are not checked, leeway, chunks
    h.insert(h.end(), body.begin(), body.end());
    return h;
}

// Unpacks into a block of exactly the header's size, so any overrun is a fault under ASan.
uint16_t Unpack(const Bytes &packed, Bytes &out)
{
    const uint32_t size = GetRNCUnpackedSize(packed.data(), static_cast<uint32_t>(packed.size()));
    out.assign(size, 0);
    std::vector<uint8_t> exact(packed);   // a heap copy of exactly the packed length
    return UnpackRNC(exact.data(), out.data(), static_cast<uint32_t>(exact.size()), size);
}

// A match or the end: `literals` first, then (unless last) `length` bytes from `distance` back.
struct Token {
    Bytes literals;
    uint32_t distance;
    uint32_t length;
};

// Greedy matching, good enough to give the decoders varied codes: the nearest 256
// positions and the last place each 4-byte sequence was seen (for far distances).
std::vector<Token> Tokenise(const Bytes &data, uint32_t maxdistance, uint32_t minlength, uint32_t maxlength)
{
    std::vector<Token> tokens(1);
    std::unordered_map<uint32_t, size_t> seen;
    auto key = [&](size_t at) {
        return at + 4 <= data.size() ? (uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 |
                                        uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24)
                                     : 0u;
    };
    auto remember = [&](size_t at) {
        if (at + 4 <= data.size()) {
            seen[key(at)] = at;
        }
    };
    size_t i = 0;
    while (i < data.size()) {
        uint32_t best = 0;
        uint32_t bestdistance = 0;
        auto consider = [&](size_t j) {
            uint32_t n = 0;
            while (i + n < data.size() && n < maxlength && data[j + n] == data[i + n]) {
                ++n;
            }
            if (n > best) {
                best = n;
                bestdistance = static_cast<uint32_t>(i - j);
            }
        };
        for (size_t j = i; j-- > (i > 256 ? i - 256 : 0);) {
            consider(j);
        }
        if (i + 4 <= data.size()) {
            auto far = seen.find(key(i));
            if (far != seen.end() && i - far->second <= maxdistance) {
                consider(far->second);
            }
        }
        if (best >= minlength) {
            tokens.back().distance = bestdistance;
            tokens.back().length = best;
            tokens.emplace_back();
            for (uint32_t k = 0; k < best; ++k) {
                remember(i + k);
            }
            i += best;
        } else {
            tokens.back().literals.push_back(data[i]);
            remember(i++);
        }
    }
    return tokens;
}

// ---- method 1: bits least significant first, 16-bit little-endian words ----------

struct Writer1 {
    Bytes out;
    size_t word = 0;
    int used = 16;

    void Bit(uint32_t b)
    {
        if (used == 16) {
            word = out.size();
            out.insert(out.end(), {0, 0});
            used = 0;
        }
        if (b & 1) {
            out[word + used / 8] |= static_cast<uint8_t>(1 << (used % 8));
        }
        ++used;
    }
    void Bits(uint32_t value, int n)
    {
        for (int i = 0; i < n; ++i) {
            Bit(value >> i);
        }
    }
};

// Canonical codes of a length table: shorter first, table order within a length.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint32_t> &lengths)
{
    std::vector<uint32_t> codes(lengths.size());
    uint32_t next = 0;
    for (uint32_t length = 1; length <= 16; ++length, next <<= 1) {
        for (size_t i = 0; i < lengths.size(); ++i) {
            if (lengths[i] == length) {
                codes[i] = next++;
            }
        }
    }
    return codes;
}

struct Table1 {
    std::vector<uint32_t> lengths;
    std::vector<uint32_t> codes;

    explicit Table1(std::vector<uint32_t> l) : lengths(std::move(l)), codes(CanonicalCodes(lengths)) {}

    void Write(Writer1 &w) const
    {
        w.Bits(static_cast<uint32_t>(lengths.size()), 5);
        for (uint32_t l : lengths) {
            w.Bits(l, 4);
        }
    }
    // The code goes out first bit first, which the reader sees bit-reversed.
    void Value(Writer1 &w, uint32_t v) const
    {
        uint32_t index = 0;
        while ((1u << index) <= v) {
            ++index;
        }
        for (int b = static_cast<int>(lengths[index]) - 1; b >= 0; --b) {
            w.Bit(codes[index] >> b);
        }
        if (index >= 2) {
            w.Bits(v - (1u << (index - 1)), static_cast<int>(index - 1));
        }
    }
};

Bytes PackMethod1(const Bytes &data, const std::vector<uint32_t> &lengths)
{
    const Table1 table(lengths);
    const std::vector<Token> tokens = Tokenise(data, 32768, 2, 32769);
    Writer1 w;
    w.Bits(0, 2);
    // Chunks of at most 1000 tokens, so the chunk loop runs more than once. A chunk ends with
    // a sub-chunk of literals only: the final token, or an empty run.
    for (size_t first = 0; first < tokens.size(); first += 1000) {
        const size_t last = std::min(tokens.size(), first + 1000);
        const bool final = last == tokens.size();
        table.Write(w);
        table.Write(w);
        table.Write(w);
        w.Bits(static_cast<uint32_t>(last - first + (final ? 0 : 1)), 16);
        for (size_t t = first; t < last; ++t) {
            const Token &token = tokens[t];
            EXPECT_LT(token.literals.size(), 32768u) << "a run longer than the table reaches";
            table.Value(w, static_cast<uint32_t>(token.literals.size()));
            w.out.insert(w.out.end(), token.literals.begin(), token.literals.end());
            if (token.length > 0) {
                table.Value(w, token.distance - 1);
                table.Value(w, token.length - 2);
            }
        }
        if (!final) {
            table.Value(w, 0);
        }
    }
    return Header(1, static_cast<uint32_t>(data.size()), w.out);
}

// ---- method 2: bits most significant first from single bytes ---------------------

struct Writer2 : rnctest::BitWriter {
    void Match(uint32_t length, uint32_t distance)
    {
        Bit(1);
        if (length == 2) {
            Bit(1), Bit(0), Byte(distance - 1);
            return;
        }
        if (length == 3) {
            Bit(1), Bit(1), Bit(0);
        } else if (length >= 9) {
            Bit(1), Bit(1), Bit(1), Byte(length - 8);
        } else {
            Bit(0);
            const uint32_t ab[5][3] = {{0, 0, 9}, {1, 0, 9}, {0, 1, 0}, {0, 1, 1}, {1, 1, 0}};  // lengths 4 to 8
            const uint32_t *code = ab[length - 4];
            Bit(code[0]), Bit(code[1]);
            if (code[2] != 9) {
                Bit(code[2]);
            }
        }
        Distance(distance);
    }
    // (n + 3) x 4 raw bytes.
    void Run(const uint8_t *bytes, uint32_t n)
    {
        Bit(1), Bit(0), Bit(1), Bit(1), Bit(1);
        Bit(n >> 3), Bit(n >> 2), Bit(n >> 1), Bit(n);
        out.insert(out.end(), bytes, bytes + (n + 3) * 4);
    }
    void EndChunk() { End(); }
};

Bytes PackMethod2(const Bytes &data, bool chunkends)
{
    Writer2 w;
    w.Bit(0), w.Bit(0);
    size_t emitted = 0;
    for (const Token &token : Tokenise(data, 4096, 2, 263)) {
        size_t i = 0;
        const size_t n = token.literals.size();
        while (n - i >= 12) {
            const uint32_t count = static_cast<uint32_t>(std::min<size_t>((n - i) / 4, 18));
            w.Run(token.literals.data() + i, count - 3);
            i += count * 4;
        }
        for (; i < n; ++i) {
            w.Bit(0), w.Byte(token.literals[i]);
        }
        if (token.length == 2 && token.distance > 256) {
            // Length 2 reaches only 256 back: two literals instead.
            const size_t at = emitted + n;
            w.Bit(0), w.Byte(data[at]), w.Bit(0), w.Byte(data[at + 1]);
        } else if (token.length > 0) {
            w.Match(token.length, token.distance);
        }
        emitted += n + token.length;
        if (chunkends && token.length > 0 && emitted % 7 == 0) {
            w.EndChunk();
        }
    }
    w.EndChunk();
    return Header(2, static_cast<uint32_t>(data.size()), w.out);
}

Bytes ReadHostFile(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Text(const char *text)
{
    return Bytes(text, text + std::strlen(text));
}

std::vector<uint32_t> FlatLengths()
{
    return std::vector<uint32_t>(16, 4);
}

// Lengths 1, 2, ..., 15, 15: a complete code of very different lengths.
std::vector<uint32_t> SkewedLengths()
{
    std::vector<uint32_t> lengths;
    for (uint32_t i = 1; i <= 15; ++i) {
        lengths.push_back(i);
    }
    lengths.push_back(15);
    return lengths;
}

TEST(Rnc, HandAssembledStreams)
{
    // Method 1, "abab": literal table {1,0,1}, distance table {0,1}, length table {1}; two
    // sub-chunks: run 2 "ab" then distance 2 length 2, then run 0. Words hold bits 2,3,7,15 /
    // 20,28 / 32,37,42 / 57; the raw bytes follow the fourth word.
    const Bytes method1 = Header(1, 4, {0x8C, 0x80, 0x10, 0x10, 0x21, 0x04, 0x00, 0x02, 'a', 'b'});
    // Method 2, "aaaa": flags 00, literal 0 'a', match 1 1 1 0 (length 3) with distance bit 0 and
    // byte 0 (distance 1); then the end 1 1 1 1, byte 0, bit 0.
    const Bytes method2 = Header(2, 4, {0x1C, 'a', 0x00, 0xF0, 0x00});
    Bytes out;
    ASSERT_EQ(Unpack(method1, out), RNC_OK);
    EXPECT_EQ(std::string(out.begin(), out.end()), "abab");
    ASSERT_EQ(Unpack(method2, out), RNC_OK);
    EXPECT_EQ(std::string(out.begin(), out.end()), "aaaa");
}

TEST(Rnc, HeaderResults)
{
    Bytes out(16);
    const Bytes plain = Text("PLAIN data here....");
    EXPECT_FALSE(IsDataCompressed(plain.data(), static_cast<uint32_t>(plain.size())));
    EXPECT_EQ(UnpackRNC(plain.data(), out.data(), static_cast<uint32_t>(plain.size()), 16), RNC_NO_SIGNATURE);
    EXPECT_FALSE(IsDataCompressed(reinterpret_cast<const uint8_t *>("RN"), 2)) << "too short to hold a signature";

    const Bytes stored = Header(0, 5, Text("hello"));
    EXPECT_TRUE(IsDataCompressed(stored.data(), static_cast<uint32_t>(stored.size())));
    ASSERT_EQ(Unpack(stored, out), RNC_OK);
    EXPECT_EQ(std::string(out.begin(), out.end()), "hello");

    const Bytes method3 = Header(3, 5, Text("hello"));
    EXPECT_EQ(Unpack(method3, out), RNC_UNKNOWN_METHOD);

    const Bytes empty1 = Header(1, 0, {}), empty2 = Header(2, 0, {});
    EXPECT_EQ(Unpack(empty1, out), RNC_OK) << "nothing to unpack needs no bits";
    EXPECT_EQ(Unpack(empty2, out), RNC_OK);

    Bytes huge = Header(0, RNC_MAX_UNPACKED + 1, Text("x"));
    EXPECT_EQ(UnpackRNC(huge.data(), out.data(), static_cast<uint32_t>(huge.size()), 0xFFFFFFFFu), RNC_DAMAGED)
        << "an unpacked size past the cap is refused";
    EXPECT_EQ(UnpackRNC(stored.data(), out.data(), static_cast<uint32_t>(stored.size()), 4), RNC_DAMAGED)
        << "a destination smaller than the header says";
}

TEST(Rnc, PackedStreamsRoundTrip)
{
    Bytes ramp;
    for (int i = 0; i < 5000; ++i) {
        ramp.push_back(static_cast<uint8_t>((i * i) >> 3));
    }
    std::mt19937 random(7);
    Bytes far;
    for (int i = 0; i < 20500; ++i) {
        far.push_back(static_cast<uint8_t>(random()));
    }
    far.insert(far.end(), far.begin(), far.begin() + 300);
    const Bytes inputs[] = {
        Text("a"),
        Text("no repeats at all"),
        Text("abcabcabcabcabcabcabcabcabcabcabcabc"),
        Bytes(3000, 'z'),                                  // long overlapping matches
        ramp,
        far,                                               // distances past 16384
        ReadHostFile("/usr/share/common-licenses/GPL-3"),  // real text
        ReadHostFile("/bin/true"),                         // real binary
    };
    for (const Bytes &input : inputs) {
        ASSERT_FALSE(input.empty());
        Bytes out;
        for (const Bytes &packed : {PackMethod1(input, FlatLengths()), PackMethod1(input, SkewedLengths()),
                                    PackMethod2(input, false), PackMethod2(input, true)}) {
            ASSERT_EQ(Unpack(packed, out), RNC_OK) << "method " << int(packed[3]) << ", " << input.size() << " bytes, "
                                                    << packed.size() << " packed";
            EXPECT_TRUE(out == input) << "method " << int(packed[3]) << ", " << input.size() << " bytes";
        }
    }
}

// Every truncation, with the header's packed size left or made to agree, and a few thousand
// random damages: each must end in a result, never a read or write outside the buffers.
TEST(Rnc, DamagedStreamsFailCleanly)
{
    const Bytes sample = ReadHostFile("/usr/share/common-licenses/GPL-3");
    const Bytes input(sample.begin(), sample.begin() + 2000);
    const Bytes fixtures[] = {
        Header(0, 5, Text("hello")),
        Header(1, 4, {0x8C, 0x80, 0x10, 0x10, 0x21, 0x04, 0x00, 0x02, 'a', 'b'}),
        Header(2, 4, {0x1C, 'a', 0x00, 0xF0, 0x00}),
        PackMethod1(input, SkewedLengths()),
        PackMethod2(input, true),
    };
    std::mt19937 random(12345);
    Bytes out;
    for (const Bytes &fixture : fixtures) {
        Bytes original;
        ASSERT_EQ(Unpack(fixture, original), RNC_OK);
        const size_t body = fixture.size() - RNC_HEADER_SIZE;
        for (size_t cut = 0; cut < fixture.size(); ++cut) {
            const Bytes truncated(fixture.begin(), fixture.begin() + cut);
            EXPECT_NE(Unpack(truncated, out), RNC_OK) << "cut at " << cut;
            if (cut >= RNC_HEADER_SIZE) {
                Bytes agreeing = Header(fixture[3], GetRNCUnpackedSize(fixture.data(), 18),
                                        Bytes(fixture.begin() + RNC_HEADER_SIZE, fixture.begin() + cut));
                // Bytes the decoder never needed (a final end mark) may go.
                const uint16_t result = Unpack(agreeing, out);
                EXPECT_TRUE(result == RNC_DAMAGED || (result == RNC_OK && out == original))
                    << "body cut to " << cut - RNC_HEADER_SIZE << " of " << body;
            }
        }
        for (int n = 0; n < 1500; ++n) {
            Bytes damaged = fixture;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int c = 0; c < changes; ++c) {
                // Mostly the body; the header's sizes now and then.
                const size_t at = (random() % 8 == 0) ? 4 + random() % 8 : RNC_HEADER_SIZE + random() % body;
                damaged[at] ^= static_cast<uint8_t>(1 + random() % 255);
            }
            if (GetRNCUnpackedSize(damaged.data(), static_cast<uint32_t>(damaged.size())) > (1u << 20)) {
                continue;   // the cap is tested above; keep the fuzz fast
            }
            const uint16_t result = Unpack(damaged, out);
            EXPECT_TRUE(result == RNC_OK || result == RNC_DAMAGED) << result;
        }
    }
}

}  // namespace
