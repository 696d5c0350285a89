// The stored record: its layout field by field, its round trip, and the damaged blocks its one reader refuses.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "exec/byteorder.h"
#include "tools/diagdeck/diagdeck.h"

namespace {

// A valid record shared by both builds' tests: two CPU objects, which carry a name and an item,
// and two user objects, whose item is empty. The damage cases below depend on the byte lengths of
// these strings, so changing one moves the offsets they poke.
T_DIAGDECK_CONFIG TwoAndTwo()
{
    T_DIAGDECK_CONFIG c = DefaultDiagdeckConfig();
    // Non-zero values, so that one the reader lost would come back as 0 and break the byte
    // comparison that ends the round trip.
    c.flags[1] = 1;
    c.stats[10].shown = 1;
    c.region = 1;
    c.block = 2;
    c.scroll = 3;
    c.cpu.push_back(T_DIAG_OBJECT{0xda9999, 5, 512, DIAG_CPU_WINDOW_HANDLER, 0, 0, "Console", "console"});
    c.cpu.push_back(T_DIAG_OBJECT{0xc499da, 5, 512, DIAG_CPU_USER_TIME, 0, 0, "UserTime", "Base Task Period"});
    c.user.push_back(T_DIAG_OBJECT{0x99dad7, 5, 256, 0, -10, 90, "Jet heat", ""});
    c.user.push_back(T_DIAG_OBJECT{0xd0da99, 7, 128, 0, 0, 0, "Lap", ""});
    return c;
}

TEST(DiagdeckRecord, LaysTheObjectsOutAsStoredAndReadsBackByteForByte)
{
    const std::vector<uint8_t> b = MakeDiagdeckBlock(TwoAndTwo());
    // 24-byte headers: "Console"+"console" 14, "UserTime"+"Base Task Period" 24; "Jet heat" 8, "Lap" 3.
    ASSERT_EQ(b.size(), 300u + (24 + 14) + (24 + 24) + (24 + 8) + (24 + 3));
    const uint8_t *p = b.data();
    EXPECT_EQ(Le32(p), 7u);
    EXPECT_EQ(Le32(p + 4), 15u);
    // The statistics rows start at byte 8 and take 12 bytes each: row index 10 is at 8 + 120 =
    // 128, with its shown flag at 136 and its history at 138, both 16 bits wide.
    EXPECT_EQ(Le32(p + 8 + 10 * 12), 0xff0000u) << "row 11's colour";
    EXPECT_EQ(Le16(p + 8 + 10 * 12 + 8), 1u) << "its shown flag";
    EXPECT_EQ(Le16(p + 8 + 10 * 12 + 10), 64u) << "its history";
    EXPECT_EQ(Le32(p + 59 * 4), 1u);
    EXPECT_EQ(Le32(p + 64 * 4), 2u);
    // The byte count covers headers and strings: 24 + 14 and 24 + 24 make 86. The user objects
    // therefore begin at 300 + 86 = 386.
    EXPECT_EQ(Le32(p + 65 * 4), 38u + 48u);
    EXPECT_EQ(Le32(p + 68 * 4), 2u);
    EXPECT_EQ(Le32(p + 69 * 4), 32u + 27u);
    // The last word of the fixed part, at byte 296, holds the size of the whole block, here 445.
    EXPECT_EQ(Le32(p + 74 * 4), uint32_t(b.size()));
    const uint8_t *cpu = p + 300;
    EXPECT_EQ(Le32(cpu + 8), 512u) << "history in the low half, the high half 0";
    EXPECT_EQ(Le32(cpu + 12), 7u);
    EXPECT_EQ(Le32(cpu + 16), 7u);
    EXPECT_EQ(Le32(cpu + 20), uint32_t(DIAG_CPU_WINDOW_HANDLER));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(cpu + 24), 14), "Consoleconsole") << "no terminators";
    const uint8_t *user = p + 300 + 38 + 48;
    EXPECT_EQ(Le32(user + 8), 256u << 16) << "history in the high half, the low half 0";
    // A negative number goes through the unsigned word and must come back with its sign.
    EXPECT_EQ(int32_t(Le32(user + 16)), -10);
    EXPECT_EQ(int32_t(Le32(user + 20)), 90);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(user + 24), 8), "Jet heat");

    T_DIAGDECK_CONFIG back{};
    ASSERT_TRUE(ReadDiagdeckBlock(b.data(), uint32_t(b.size()), &back));
    ASSERT_EQ(back.cpu.size(), 2u);
    ASSERT_EQ(back.user.size(), 2u);
    EXPECT_EQ(back.cpu[1].item, "Base Task Period");
    EXPECT_EQ(back.user[1].divider, 7u);
    // Writing the record again compares what the single checks above leave out, such as the
    // region, block and scroll values.
    EXPECT_EQ(MakeDiagdeckBlock(back), b);
}

// Where to poke a good block to damage it.
struct Damage {
    const char *what;
    uint32_t at;  // byte offset, or ~0 to cut the block
    // The new size in bytes when the block is cut, otherwise the number written at the offset.
    uint32_t value;
    // True writes 16 bits and leaves the neighbouring half word as it was, as a history shares its
    // word with another value.
    bool bytes16;
};

// Each damage done to a copy of the good block: the reader refuses it and leaves the record as it was.
void ExpectRefused(const std::vector<uint8_t> &good, std::span<const Damage> cases,
                   bool (*read)(const uint8_t *, uint32_t, T_DIAGDECK_CONFIG *))
{
    for (const Damage &d : cases) {
        std::vector<uint8_t> b = good;
        if (d.at == ~0u) {
            b.resize(d.value);
        } else if (d.bytes16) {
            PutLe16(b.data() + d.at, uint16_t(d.value));
        } else {
            PutLe32(b.data() + d.at, d.value);
        }
        // An exact-size copy, so that AddressSanitizer sees any read past it.
        std::vector<uint8_t> exact(b.begin(), b.end());
        T_DIAGDECK_CONFIG out = DefaultDiagdeckConfig();
        // A marker that differs from the good block's region, 1: a reader that filled the record
        // before it had finished checking would overwrite it.
        out.region = 77;
        EXPECT_FALSE(read(exact.data(), uint32_t(exact.size()), &out)) << d.what;
        EXPECT_EQ(out.region, 77u) << d.what << ": the record is left as it was";
    }
}

// Each case breaks one value of an otherwise good block. The count, byte and length words have to
// agree with each other as well as with the block's size.
TEST(DiagdeckRecord, RefusesDamagedBlocksAndNeverReadsOutsideThem)
{
    const std::vector<uint8_t> good = MakeDiagdeckBlock(TwoAndTwo());
    // The second user object, "Lap", starts 32 bytes after the first, so its name length is at
    // user + 32 + 12. An item length of 60 makes the first CPU object 24 + 7 + 60 = 91 bytes: past
    // the 86 bytes of CPU objects, yet still inside the block of 445.
    const uint32_t cpu = 300, user = 300 + 38 + 48;
    const Damage cases[] = {
        {"shorter than the fixed part", ~0u, 299, false},
        {"total size of 2^31", 74 * 4, 0x80000000u, false},
        {"total size other than the block's", 74 * 4, uint32_t(good.size()) - 1, false},
        {"1000 CPU objects in their bytes", 64 * 4, 1000, false},
        {"CPU count too small for the bytes", 64 * 4, 1, false},
        {"CPU bytes not adding up", 65 * 4, 10, false},
        {"name running past the end", user + 32 + 12, 0xFFu, false},
        {"name length of 2^31", user + 32 + 12, 0x80000000u, false},
        {"name length 0", cpu + 12, 0, false},
        {"name length 256", cpu + 12, 256, false},
        {"item length running into the next", cpu + 16, 60, false},
        {"history 0", cpu + 8, 0, true},
        {"history 4097", user + 10, 4097, true},
        {"draw statistics history 0", 8 + 3 * 12 + 10, 0, true},
    };
    ExpectRefused(good, cases, ReadDiagdeckBlock);
}

TEST(DiagdeckRecord, DropsAnObjectOfAnUnknownKindAndKeepsTheRest)
{
    std::vector<uint8_t> b = MakeDiagdeckBlock(TwoAndTwo());
    // The low half of the first CPU object's kind. Its two lengths stay good, so the reader can
    // still step over its 38 bytes to the next object; a bad length, by contrast, has the whole
    // block refused.
    PutLe16(b.data() + 300 + 20, 9);
    T_DIAGDECK_CONFIG out{};
    ASSERT_TRUE(ReadDiagdeckBlock(b.data(), uint32_t(b.size()), &out));
    ASSERT_EQ(out.cpu.size(), 1u);
    EXPECT_EQ(out.cpu[0].item, "Base Task Period");
    EXPECT_EQ(out.user.size(), 2u);
}

// ---- the plug-in build's record ---------------------------------------------------------------------

T_DIAGDECK_CONFIG PluginRecord()
{
    // The same objects as the program's record, with shorter user names and the two sound words
    // added.
    T_DIAGDECK_CONFIG c = TwoAndTwo();
    c.user[0].name = "Jet";    // names of odd lengths
    c.user[1].name = "Lap 7";
    c.soundflags = DIAG_SOUND_LIVE | DIAG_SOUND_SIGN;
    // The kind is in the high half and the parameter in the low half. Both are within the limits
    // of 4 and 4096 that the reader enforces, so the round trip leaves them unchanged.
    c.soundwindow = 3u << 16 | 2048;
    return c;
}

TEST(DiagdeckPluginRecord, LaysOutItsFixedPartAndRoundTrips)
{
    const std::vector<uint8_t> b = MakeDiagdeckPluginBlock(PluginRecord());
    // Objects are packed without padding: "Jet" takes 27 bytes, so the header after it starts at
    // an odd offset. The total is 358.
    ASSERT_EQ(b.size(), 216u + (24 + 14) + (24 + 24) + (24 + 3) + (24 + 5));
    const uint8_t *p = b.data();
    EXPECT_EQ(Le32(p), 7u);
    EXPECT_EQ(Le32(p + 4), 15u);
    EXPECT_EQ(Le32(p + 8 + 10 * 12), 0xff0000u) << "row 11's colour";
    EXPECT_EQ(Le16(p + 8 + 10 * 12 + 8), 1u) << "its shown flag";
    EXPECT_EQ(Le16(p + 8 + 11 * 12 + 10), 64u) << "the twelfth row's history, the last of the table";
    EXPECT_EQ(Le32(p + 38 * 4), 1u);
    EXPECT_EQ(Le32(p + 40 * 4), 3u);
    EXPECT_EQ(Le32(p + 41 * 4), 1u);
    EXPECT_EQ(Le32(p + 43 * 4), 2u);
    EXPECT_EQ(Le32(p + 44 * 4), 38u + 48u);
    EXPECT_EQ(Le32(p + 47 * 4), 2u);
    EXPECT_EQ(Le32(p + 48 * 4), 27u + 29u);
    EXPECT_EQ(Le32(p + 49 * 4), uint32_t(DIAG_SOUND_LIVE | DIAG_SOUND_SIGN));
    EXPECT_EQ(Le32(p + 50 * 4), 3u << 16 | 2048u);
    EXPECT_EQ(Le32(p + 51 * 4) | Le32(p + 52 * 4), 0u) << "the run-time words";
    // Unlike the program's size word, this one does not count the objects. The block's length has
    // to match 216 plus the two byte counts: 216 + 86 + 56 = 358.
    EXPECT_EQ(Le32(p + 53 * 4), 216u) << "the size word is the fixed part's";
    const uint8_t *user = p + 216 + 38 + 48;
    // The program's record keeps a user object's history in the high half, which is why the damage
    // cases poke user + 10 there and user + 8 here.
    EXPECT_EQ(Le32(user + 8), 256u) << "history in the low half, the high half 0";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(user + 24), 3), "Jet");

    T_DIAGDECK_CONFIG back{};
    ASSERT_TRUE(ReadDiagdeckPluginBlock(b.data(), uint32_t(b.size()), &back));
    ASSERT_EQ(back.user.size(), 2u);
    EXPECT_EQ(back.user[0].name, "Jet");
    EXPECT_EQ(back.user[1].name, "Lap 7");
    EXPECT_EQ(back.user[1].history, 128u);
    EXPECT_EQ(back.cpu[1].item, "Base Task Period");
    EXPECT_EQ(back.soundwindow, 3u << 16 | 2048u);
    EXPECT_EQ(MakeDiagdeckPluginBlock(back), b);
    // The two layouts are not interchangeable, so a caller must pair each writer with its own
    // reader.
    EXPECT_FALSE(ReadDiagdeckBlock(b.data(), uint32_t(b.size()), &back)) << "not the program's record";
    const std::vector<uint8_t> program = MakeDiagdeckBlock(TwoAndTwo());
    EXPECT_FALSE(ReadDiagdeckPluginBlock(program.data(), uint32_t(program.size()), &back)) << "nor the other way";
}

TEST(DiagdeckPluginRecord, RefusesDamagedBlocksAndHoldsTheMeterWordsToTheirRange)
{
    const std::vector<uint8_t> good = MakeDiagdeckPluginBlock(PluginRecord());
    const uint32_t user = 216 + 38 + 48;
    // The CPU byte count of 0xFFFFFF00 tests the addition: with 216 and the 56 user bytes it wraps
    // to 16 in 32 bits, which a plain "fits in the block" comparison would let through.
    const Damage cases[] = {
        {"shorter than the fixed part", ~0u, 215, false},
        {"shorter than its objects", ~0u, uint32_t(good.size()) - 1, false},
        {"a size word other than 216", 53 * 4, uint32_t(good.size()), false},
        {"1000 user objects", 47 * 4, 1000, false},
        {"CPU bytes past the end", 44 * 4, 0xFFFFFF00u, false},
        {"name running past the end", user + 12, 0xFFu, false},
        {"history 0", user + 8, 0, true},
        {"draw statistics history 0", 8 + 11 * 12 + 10, 0, true},
    };
    ExpectRefused(good, cases, ReadDiagdeckPluginBlock);
    std::vector<uint8_t> longer = good;
    // The size word stays 216 and still looks right, so the extra byte shows up only against the
    // objects' byte counts.
    longer.push_back(0);
    T_DIAGDECK_CONFIG out{};
    EXPECT_FALSE(ReadDiagdeckPluginBlock(longer.data(), uint32_t(longer.size()), &out)) << "a byte more";
    struct Clamp { uint32_t word, flags, window; const char *why; };
    // Out-of-range sound words are corrected instead of refused, unlike a bad history: kind 9
    // becomes 4 while its parameter 100 stays, and parameter 5000 becomes 4096 while its kind 2
    // stays.
    const Clamp clamps[] = {
        {9u << 16 | 100, 0x10u | DIAG_SOUND_LIVE, 4u << 16 | 100, "a kind above 4, unknown flag bits"},
        {2u << 16 | 5000, 0, 2u << 16 | 4096, "a parameter above 4096"},
    };
    for (const Clamp &c : clamps) {
        std::vector<uint8_t> b = good;
        PutLe32(b.data() + 49 * 4, c.flags);
        PutLe32(b.data() + 50 * 4, c.word);
        ASSERT_TRUE(ReadDiagdeckPluginBlock(b.data(), uint32_t(b.size()), &out)) << c.why;
        EXPECT_EQ(out.soundwindow, c.window) << c.why;
        // Flag bits outside the mask are dropped and the block is still accepted.
        EXPECT_EQ(out.soundflags, c.flags & DIAG_SOUND_FLAGS) << c.why;
    }
}

}  // namespace
