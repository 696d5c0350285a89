// The packer against the landed unpacker: every packed stream unpacks to the bytes packed,
// stays within the promised bound, and reports its progress.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "compression/compression.h"

namespace rncpacktest {

typedef std::vector<uint8_t> Bytes;

Bytes Random(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t &v : b) {
        v = uint8_t(rng());
    }
    return b;
}

Bytes FileBytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A texture file of the tree's own data, else a texture-like pattern: 16-bit texels in bands.
Bytes TextureLike()
{
    Bytes b(128 * 128 * 2);
    for (size_t i = 0; i < b.size() / 2; ++i) {
        const uint32_t x = uint32_t(i % 128), y = uint32_t(i / 128);
        const uint16_t texel = uint16_t(((x / 8 + y / 8) & 1) ? 0xF800 | (y << 5) : 0x001F | (x << 5));
        b[2 * i] = uint8_t(texel), b[2 * i + 1] = uint8_t(texel >> 8);
    }
    return b;
}

Bytes Text()
{
    const char *data = std::getenv("ZVX_TEST_ROOT");
    Bytes b = data != nullptr ? FileBytes(std::string(data) + "/compression/rnc_pack.cpp") : Bytes{};
    if (b.empty()) {
        const std::string s = "The quick brown fox jumps over the lazy dog. ";
        for (int i = 0; i < 200; ++i) {
            b.insert(b.end(), s.begin(), s.end());
            b.push_back(uint8_t('0' + i % 10));
        }
    }
    return b;
}

Bytes Pack(const Bytes &in)
{
    Bytes out(in.size() + RNC_PACK_SLACK);
    const uint32_t n = PackRNC(in.data(), out.data(), uint32_t(in.size()), 2);
    out.resize(n);
    return out;
}

// Unpacks into a block of exactly the header's size from a copy of exactly the packed size.
uint16_t Unpack(const Bytes &packed, Bytes &out)
{
    const uint32_t size = GetRNCUnpackedSize(packed.data(), uint32_t(packed.size()));
    out.assign(size, 0xAA);
    Bytes exact(packed);
    return UnpackRNC(exact.data(), out.data(), uint32_t(exact.size()), size);
}

uint32_t BE32(const Bytes &b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST(PackRNC, EveryPackingUnpacksToItsBytesWithinTheBound)
{
    struct Case {
        Bytes data;
        const char *why;
        bool shrinks;
    };
    Bytes runs;
    for (int i = 0; i < 3000; ++i) {
        runs.insert(runs.end(), size_t(1 + i % 300), uint8_t(i));   // every match length, near and far
    }
    const Case cases[] = {
        {{}, "empty", false},
        {{0x41}, "one byte", false},
        {{1, 2, 3}, "three bytes", false},
        {Random(64 << 10, 7), "random 64 KiB: stored in literal runs", false},
        {Bytes(1 << 20, 0), "1 MiB of zeros", true},
        {TextureLike(), "texels in bands", true},
        {Text(), "text", true},
        {runs, "runs of every length", true},
        {Random(1 << 20, 9), "random 1 MiB", false},
    };
    for (const Case &c : cases) {
        const Bytes packed = Pack(c.data);
        ASSERT_GE(packed.size(), RNC_HEADER_SIZE) << c.why;
        EXPECT_LE(packed.size(), c.data.size() + RNC_PACK_SLACK) << c.why;
        EXPECT_TRUE(IsDataCompressed(packed.data(), uint32_t(packed.size()))) << c.why;
        EXPECT_EQ(packed[3], 2) << c.why;
        EXPECT_EQ(GetRNCUnpackedSize(packed.data(), uint32_t(packed.size())), c.data.size()) << c.why;
        EXPECT_EQ(BE32(packed, 8), packed.size() - RNC_HEADER_SIZE) << c.why;
        Bytes out;
        EXPECT_EQ(Unpack(packed, out), RNC_OK) << c.why;
        EXPECT_EQ(out, c.data) << c.why;
        Bytes out2(c.data.size());
        EXPECT_EQ(UnpackRNCMethod2(packed.data(), out2.data(), uint32_t(packed.size()), uint32_t(out2.size())), RNC_OK)
            << c.why;
        if (c.shrinks) {
            EXPECT_LT(packed.size(), c.data.size() / 2) << c.why;
        }
    }
}

// Sizes the method's codes give exactly: 72 incompressible bytes cost a 585-bit literal run,
// and a repetition 263 bytes of one match of 21 bits at distance 1 (one more where each of
// the parse's 256 KiB blocks cuts it).
TEST(PackRNC, IncompressibleDataTakesLiteralRunsAndRepetitionsTheLongestMatches)
{
    struct Case {
        Bytes data;
        size_t most;
        const char *why;
    };
    const Case cases[] = {
        {Random(64 << 10, 11), RNC_HEADER_SIZE + (64u << 10) * 585 / 576 + 32, "random 64 KiB"},
        {Bytes(1 << 20, 0), RNC_HEADER_SIZE + ((1u << 20) / 263 + 1 + 4) * 21 / 8 + 8, "1 MiB of zeros"},
    };
    for (const Case &c : cases) {
        const Bytes packed = Pack(c.data);
        EXPECT_LE(packed.size(), c.most) << c.why;
        Bytes out;
        EXPECT_EQ(Unpack(packed, out), RNC_OK) << c.why;
        EXPECT_EQ(out, c.data) << c.why;
    }
}

TEST(PackRNC, OnlyMethodTwoIsPacked)
{
    const Bytes in(100, 7);
    Bytes out(in.size() + RNC_PACK_SLACK);
    EXPECT_EQ(PackRNC(in.data(), out.data(), uint32_t(in.size()), 1), 0u);
    EXPECT_EQ(PackRNC(in.data(), out.data(), uint32_t(in.size()), 0), 0u);
    EXPECT_EQ(PackRNC(in.data(), nullptr, uint32_t(in.size()), 2), 0u);
}

// Incompressible data too big for the slack is refused rather than written past the bound.
TEST(PackRNC, DataThatCannotFitTheBoundReturnsZero)
{
    const Bytes in = Random(3 << 20, 3);
    Bytes out(in.size() + RNC_PACK_SLACK);
    EXPECT_EQ(PackRNC(in.data(), out.data(), uint32_t(in.size()), 2), 0u);
}

struct Seen {
    std::vector<uint32_t> values;
    void *data = nullptr;
};

void Record(void *data, uint32_t done)
{
    static_cast<Seen *>(data)->values.push_back(done);
}

TEST(PackRNC, TheProgressFunctionSeesGrowingValuesUpToTheSizeUntilRemoved)
{
    Seen seen;
    SetCompressionProgress(Record, &seen);
    const Bytes in = TextureLike();
    Bytes big;
    for (int i = 0; i < 20; ++i) {
        big.insert(big.end(), in.begin(), in.end());
    }
    Pack(big);
    SetCompressionProgress(nullptr, nullptr);
    ASSERT_GE(seen.values.size(), 3u);
    for (size_t i = 1; i < seen.values.size(); ++i) {
        EXPECT_GT(seen.values[i], seen.values[i - 1]);
    }
    EXPECT_EQ(seen.values.back(), big.size());
    const size_t before = seen.values.size();
    Pack(big);
    EXPECT_EQ(seen.values.size(), before) << "removed";
}

}  // namespace rncpacktest

namespace rncpacktest {

// The fuzz target's round trip over a fixed set of inputs of 0 to 1 MiB: random, constant,
// incompressible and mixed blocks.
TEST(PackRNC, ASeededSetOfInputsRoundTrips)
{
    std::mt19937 rng(142);
    for (int i = 0; i < 40; ++i) {
        const size_t size = i == 0 ? 0 : rng() % ((i % 8 == 7) ? (1u << 20) : (1u << 14));
        Bytes in(size);
        const uint32_t kind = rng() % 4;
        for (size_t k = 0; k < size; ++k) {
            const uint32_t r = rng();
            in[k] = kind == 0 ? uint8_t(r) : kind == 1 ? uint8_t(i) : kind == 2 ? uint8_t(r % 3)
                  : k > 16 && (r & 3) != 0 ? in[k - 1 - (r >> 8) % std::min<size_t>(k, 5000)] : uint8_t(r);
        }
        const Bytes packed = Pack(in);
        ASSERT_FALSE(packed.empty()) << i;
        Bytes out;
        ASSERT_EQ(Unpack(packed, out), RNC_OK) << i;
        ASSERT_EQ(out, in) << i;
    }
}

}  // namespace rncpacktest
