// Sonobench's rules without a window: the volume snap, the filter coefficient, lengths at a
// sample's own rate, the New bank fields, and the stored block round trip with its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "plugins/sonobench/sonobench.h"

namespace {

// Calls Sonobench's free functions directly and compares the results with tables or with values
// worked out in the test, so no window is opened. The snap test carries state from row to row,
// while the rows of the other tables stand alone. Filled() makes the valid configuration that both
// block tests encode: the first reads the fields back, the second spoils one place at a time and
// expects the decoder to refuse.
TEST(SonobenchRules, TheVolumeSnapTakesTwoMovesOfOneSliderNearZero)
{
    struct Move {
        uint32_t item;
        int32_t value, shown;
        const char *why;
    };
    const Move moves[] = {
        {24, 300, 300, "a first move near 0 does not snap"},
        {24, 2000, 0, "the same slider again: the previous within 511, the new within 2047"},
        {24, 2100, 2100, "the new value beyond 2047 stays"},
        {24, 400, 400, "the previous (2100) beyond 511: no snap"},
        {25, 100, 100, "another slider starts its own pair"},
        {24, 100, 100, "the pair of 24 was broken by 25"},
        {24, -2047, 0, "negative values snap alike, the edge included"},
        {24, -511, 0, "after a snap the previous is 0: a move near 0 snaps again ..."},
        {24, -2048, -2048, "... and -2048 is outside the snap"},
        {26, 4096, 4096, "the pitch slider between ..."},
        {24, 10, 10, "... breaks the pair"},
    };
    // One pair lives through all the rows, so their order is part of the test. After 300 on slider
    // 24, 2000 finds a previous value within 511 and gives 0. Had -2047 been kept instead of the 0
    // shown for it, the -511 that follows would not snap.
    T_SONOBENCH_SNAP snap{};
    for (const Move &m : moves) {
        EXPECT_EQ(SnapVolume(&snap, m.item, m.value), m.shown) << m.why;
    }
}

TEST(SonobenchRules, TheFilterCoefficientIsTheFormulasTruncated)
{
    for (uint32_t hz : {100u, 1000u, 5000u, 22050u}) {
        // The pole c solves c * c - 2 * t * c + 1 = 0, which puts a one-pole low-pass at half
        // power at hz; the smaller root is the one below 1. At 22050 Hz cos is -1, t is 3 and c is
        // 0.1716, giving 2811.
        const double t = 2.0 - std::cos(2.0 * M_PI * double(hz) / 44100.0);
        const double c = t - std::sqrt(t * t - 1.0);
        // The product is cut, not rounded: at 1000 Hz it is 14211.76 and the coefficient is 14211.
        EXPECT_EQ(FilterCoefficient(hz), int32_t(c * 16384.0)) << hz;
    }
    // At 1 kHz the pole is 0.8674: 14211 in Q14.
    EXPECT_EQ(FilterCoefficient(1000), 14211);
}

TEST(SonobenchRules, LengthsUseTheSamplesOwnRateIn64Bits)
{
    struct Case {
        uint64_t size;
        uint32_t bytesperframe, rate;
        const char *text;
        const char *why;
    };
    // Frames are size / bytesperframe, and the time is frames * 1000 / rate, cut to whole
    // milliseconds: 68545000 / 48000 gives 1428. Whole seconds are written in s, but 0 stays in
    // ms. For 600 MB the product is 150000000 * 1000, far past 32 bits.
    const Case cases[] = {
        {176400, 4, 44100, "44100 (1 s)", "stereo 16-bit at 44,100 Hz: one second"},
        {88200, 2, 22050, "44100 (2 s)", "mono 16-bit at 22,050 Hz: its own rate, not 44,100"},
        {68545 * 2, 2, 48000, "68545 (1428 ms)", "Debian's Front_Center.wav at 48 kHz"},
        {600ull * 1000 * 1000, 4, 44100, "150000000 (3401360 ms)", "600 MB does not overflow"},
        {0, 4, 44100, "0 (0 ms)", "empty"},
        {1000, 0, 44100, "0 (0 ms)", "no frame size: nothing divides by it"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SampleLengthText(c.size, c.bytesperframe, c.rate), c.text) << c.why;
    }
    // Here the size itself needs 64 bits: 5 << 30 cut to 32 bits would be 1 << 30, a fifth of the
    // length.
    EXPECT_EQ(SampleLengthMs(5ull << 30, 4, 44100), (5ull << 30) / 4 * 1000 / 44100) << "above 4 GB";
}

TEST(SonobenchRules, NewBankTakesOnlyAWholeCountAndOneNameComponent)
{
    struct Count {
        const char *text;
        bool taken;
        uint32_t count;
    };
    // The range is 1 to 256, tried on both sides of each end. A trailing space is refused, and so
    // is "0003", although its value is in range.
    const Count counts[] = {{"0", false, 0},  {"257", false, 0}, {"x", false, 0}, {"", false, 0},
                            {"3", true, 3},   {"256", true, 256}, {"1", true, 1}, {"-1", false, 0},
                            {"3 ", false, 0}, {"0003", false, 0}};
    for (const Count &c : counts) {
        uint32_t n = 0;
        EXPECT_EQ(ParseBankCount(c.text, &n), c.taken) << "\"" << c.text << "\"";
        if (c.taken) {
            EXPECT_EQ(n, c.count);
        }
    }
    // 127 characters and the NUL fill the 128 bytes the name has in the stored block. Both strings
    // must outlive the table below, which keeps only their c_str() pointers.
    const std::string longest(127, 'a');
    const std::string toolong(128, 'a');
    struct Name {
        const char *text;
        bool taken;
    };
    const Name names[] = {{"Drums", true},       {longest.c_str(), true}, {toolong.c_str(), false}, {"", false},
                          {"..", false},         {"a\\b", false},         {"a/b", false},           {"c:x", false},
                          {"tab\there", false}};
    for (const Name &n : names) {
        EXPECT_EQ(IsBankName(n.text), n.taken) << n.text;
    }
}

TEST(SonobenchRules, StatusAndEffectsTextsFollowTheBits)
{
    EXPECT_EQ(SampleStatusText(SMP_MUTED | SMP_PLAYING | SMP_ENVELOPE), "Mute Play Env On");
    EXPECT_EQ(SampleStatusText(SMP_PAUSED), "Pause ");
    EXPECT_EQ(SampleEffectsText(1u << SFX_ADSR | 1u << SFX_IIR | SFXF_LOOP), "ADSR IIR Loop ");
    EXPECT_EQ(SampleEffectsText(SFXF_FRAME), "Frame") << "bits 6 and 7 together";
    EXPECT_EQ(SampleEffectsText(1u << SFX_DELAY | 1u << SFX_AUTOSTOP | 1u << SFX_FADE), "Delay Autostop Volfade ");
    EXPECT_EQ(MemoryUnitText(512), "512 bytes");
    EXPECT_EQ(MemoryUnitText(176400), "172.3 KB");
}

T_SONOBENCH_CONFIG Filled()
{
    T_SONOBENCH_CONFIG c{};
    c.kind = SONO_KIND_BANK;
    std::snprintf(c.name, sizeof(c.name), "Drums");
    std::snprintf(c.samplefolder, sizeof(c.samplefolder), "C:\\Samples\\");
    std::snprintf(c.bankfolder, sizeof(c.bankfolder), "C:\\Banks\\");
    c.selectorentry = 1;
    // The numbers all differ, so two fields swapped on the way into or out of the block cannot
    // compare equal. Mode 3 is within the modes the decoder takes.
    c.reverb = {127, 3, 0x1234, 0x2345, 4000, 0x2000, 1500, 12, 0x3000, 0x3800};
    return c;
}

TEST(SonobenchRules, TheBlockRoundTripsEveryField)
{
    const T_SONOBENCH_CONFIG c = Filled();
    uint8_t block[SONOBENCH_BLOCK_SIZE];
    EncodeSonobenchConfig(&c, block);
    // The layout: kind at 4, the name at 8, the folders at 136 and 264, the entry at 392,
    // the reverb record at 396.
    EXPECT_EQ(block[4], SONO_KIND_BANK);
    EXPECT_STREQ(reinterpret_cast<const char *>(block + 8), "Drums");
    EXPECT_STREQ(reinterpret_cast<const char *>(block + 136), "C:\\Samples\\");
    EXPECT_STREQ(reinterpret_cast<const char *>(block + 264), "C:\\Banks\\");
    EXPECT_EQ(block[392], 1);
    EXPECT_EQ(block[396], 127);
    EXPECT_EQ(block[400], 3);
    EXPECT_EQ(block[404] | block[405] << 8, 0x1234);
    T_SONOBENCH_CONFIG back{};
    ASSERT_TRUE(DecodeSonobenchConfig(block, sizeof(block), &back));
    EXPECT_EQ(back.kind, c.kind);
    EXPECT_STREQ(back.name, c.name);
    EXPECT_STREQ(back.samplefolder, c.samplefolder);
    EXPECT_STREQ(back.bankfolder, c.bankfolder);
    EXPECT_EQ(back.selectorentry, c.selectorentry);
    EXPECT_EQ(std::memcmp(&back.reverb, &c.reverb, sizeof(c.reverb)), 0);
}

TEST(SonobenchRules, DamagedBlocksAreRefusedWhole)
{
    const T_SONOBENCH_CONFIG c = Filled();
    uint8_t good[SONOBENCH_BLOCK_SIZE];
    EncodeSonobenchConfig(&c, good);
    struct Damage {
        uint32_t offset;
        uint8_t byte;
        const char *why;
    };
    const Damage damages[] = {
        {4, 6, "a kind above 5"},
        {400, 10, "a reverb mode above 9"},
    };
    for (const Damage &d : damages) {
        uint8_t block[SONOBENCH_BLOCK_SIZE];
        std::memcpy(block, good, sizeof(block));
        block[d.offset] = d.byte;
        // Filled in beforehand so that a partial write shows: a name copied before the bad byte
        // was found would read "Drums" here.
        T_SONOBENCH_CONFIG out = Filled();
        std::snprintf(out.name, sizeof(out.name), "untouched");
        EXPECT_FALSE(DecodeSonobenchConfig(block, sizeof(block), &out)) << d.why;
        EXPECT_STREQ(out.name, "untouched") << d.why;
    }
    for (uint32_t text : {8u, 136u, 264u}) {
        uint8_t block[SONOBENCH_BLOCK_SIZE];
        std::memcpy(block, good, sizeof(block));
        std::memset(block + text, 'a', SONOBENCH_TEXT);
        T_SONOBENCH_CONFIG out{};
        EXPECT_FALSE(DecodeSonobenchConfig(block, sizeof(block), &out)) << "a text without its NUL at " << text;
    }
    T_SONOBENCH_CONFIG out{};
    EXPECT_FALSE(DecodeSonobenchConfig(good, SONOBENCH_BLOCK_SIZE - 1, &out)) << "short";
    EXPECT_FALSE(DecodeSonobenchConfig(good, 0, &out)) << "empty";
    // The undamaged block passes the same call, so the refusals above come from the damage and the
    // short sizes alone.
    EXPECT_TRUE(DecodeSonobenchConfig(good, SONOBENCH_BLOCK_SIZE, &out));
}

}  // namespace
