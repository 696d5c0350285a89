// The stored viewport configuration: every field through its 96 bytes and back, the
// offsets the tools rely on, and damaged blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include "exec/byteorder.h"
#include "vision/viewport.h"

namespace {

// Checks how a viewport configuration is stored: written to a block of 96 little-endian bytes,
// read back, and refused or repaired when the block is damaged. VpFilled starts from the defaults
// and overwrites nearly all of them, so a field that gets lost shows up as a difference; its
// floats are exact in binary and can be compared with ==. VpExpectSame compares two records field
// by field. The owned flag stands apart: it belongs to the record in memory, so a record must have
// a known value in that bit before it is read into.
T_VP_CONFIG VpFilled()
{
    T_VP_CONFIG c;
    SetDefaultVPConfig(&c);
    c.flags = 0x40000490;
    c.clearcolour = 0xFF102030;
    c.target = {1.5f, -2.5f, 3.25f};
    c.index = 3;
    c.viewtype = 6;
    c.roll = 0.125f;
    c.pitch = -0.75f;
    c.yaw = 2.5f;
    c.position = {10.0f, 20.0f, -30.0f};
    c.speeds[0] = 0.5f;
    c.speeds[3] = 4.0f;
    c.distance = 4096.0f;
    c.navigation = 3;
    c.fitlock = VIEWPORT_FIT_LOCKED;
    c.word = 0xDEADBEEF;
    c.fov = 60.0f;
    c.byte = 7;
    c.lodbias = -5;
    c.lightingmode = VPL_DIFFUSE;
    c.realtimelighting = VPL_DIFFUSE_SPECULAR;
    return c;
}

// Goes field by field because a memcmp of the whole record would also compare padding, which holds
// no defined value. The vectors and speeds are compared bit by bit.
void VpExpectSame(const T_VP_CONFIG &a, const T_VP_CONFIG &b)
{
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.clearcolour, b.clearcolour);
    EXPECT_EQ(std::memcmp(&a.target, &b.target, sizeof(a.target)), 0);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.viewtype, b.viewtype);
    EXPECT_EQ(a.roll, b.roll);
    EXPECT_EQ(a.pitch, b.pitch);
    EXPECT_EQ(a.yaw, b.yaw);
    EXPECT_EQ(std::memcmp(&a.position, &b.position, sizeof(a.position)), 0);
    EXPECT_EQ(std::memcmp(a.speeds, b.speeds, sizeof(a.speeds)), 0);
    EXPECT_EQ(a.distance, b.distance);
    EXPECT_EQ(a.navigation, b.navigation);
    EXPECT_EQ(a.fitlock, b.fitlock);
    EXPECT_EQ(a.word, b.word);
    EXPECT_EQ(a.fov, b.fov);
    EXPECT_EQ(a.byte, b.byte);
    EXPECT_EQ(a.lodbias, b.lodbias);
    EXPECT_EQ(a.lightingmode, b.lightingmode);
    EXPECT_EQ(a.realtimelighting, b.realtimelighting);
}

// Puts the value together from its bytes and copies the bits into a float, so it works at an
// unaligned offset and on a host of either byte order.
float VpFloatAt(const uint8_t *p)
{
    const uint32_t u = Le32(p);
    float f;
    std::memcpy(&f, &u, sizeof(f));
    return f;
}

TEST(VPConfig, EveryFieldRoundTripsThroughNinetySixBytes)
{
    const T_VP_CONFIG c = VpFilled();
    uint8_t bytes[VP_CONFIG_BYTES + 4];
    // Filled with a value other than 0, so a zero found later was really written, and the spare
    // bytes at the end show an overrun.
    std::memset(bytes, 0xAA, sizeof(bytes));
    WriteVPConfig(&c, bytes);
    EXPECT_EQ(bytes[VP_CONFIG_BYTES], 0xAA) << "nothing written past the 96 bytes";
    T_VP_CONFIG back;
    // Junk in the target makes a field that the reader skips stand out. The reader keeps the
    // record's own owned bit, so the flags compare equal because neither 0x55 nor the filled flags
    // have that bit set.
    std::memset(&back, 0x55, sizeof(back));
    ASSERT_TRUE(ReadVPConfig(&back, bytes, VP_CONFIG_BYTES));
    VpExpectSame(c, back);
    // The twelve bytes between the LOD bias at 81 and the lighting mode at 94 must be written as
    // zeros, not left as they were.
    for (uint32_t i = 82; i < 94; i++) {
        EXPECT_EQ(bytes[i], 0) << "byte " << i << " holds no field";
    }
}

TEST(VPConfig, FieldsSitAtTheirOffsetsLittleEndian)
{
    const T_VP_CONFIG c = VpFilled();
    uint8_t b[VP_CONFIG_BYTES];
    WriteVPConfig(&c, b);
    // A double holds any 32-bit integer and any float exactly, so one table can compare both
    // kinds.
    struct Case { uint32_t offset; double value; double stored; const char *why; };
    // The signed bytes are cast before they are compared: -5 is stored as 0xFB, which would read
    // as 251 without the cast.
    const Case cases[] = {
        {0, 0x40000490, double(Le32(b + 0)), "flags"},
        {4, 0xFF102030, double(Le32(b + 4)), "clear colour"},
        {8, 1.5, double(VpFloatAt(b + 8)), "target x"},
        {20, 3, double(Le16(b + 20)), "the tool's viewport index, u16"},
        {22, 6, double(Le16(b + 22)), "the view type, u16"},
        {24, 0.125, double(VpFloatAt(b + 24)), "the roll, f32"},
        {28, -0.75, double(VpFloatAt(b + 28)), "pitch"},
        {32, 2.5, double(VpFloatAt(b + 32)), "yaw"},
        {64, 4096, double(VpFloatAt(b + 64)), "distance"},
        {70, VIEWPORT_FIT_LOCKED, double(Le16(b + 70)), "fit lock"},
        {76, 60, double(VpFloatAt(b + 76)), "field of view"},
        {81, -5, double(int8_t(b[81])), "LOD bias, i8"},
        {94, VPL_DIFFUSE, double(int8_t(b[94])), "the lighting mode, i8"},
        {95, VPL_DIFFUSE_SPECULAR, double(b[95]), "the real-time lighting mode, u8: the last byte"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(k.stored, k.value) << k.why << " at " << k.offset;
    }
}

TEST(VPConfig, ShortBlocksFailAndLeaveTheRecord)
{
    const T_VP_CONFIG c = VpFilled();
    uint8_t b[VP_CONFIG_BYTES] = {};
    // 95 is one byte too few. The block is all zeros, so a reader that copied some fields before
    // it failed would show zeros in place of the filled values.
    for (uint32_t size : {0u, 1u, 95u}) {
        T_VP_CONFIG kept = c;
        EXPECT_FALSE(ReadVPConfig(&kept, b, size)) << size << " bytes";
        VpExpectSame(kept, c);
    }
    T_VP_CONFIG kept = c;
    EXPECT_FALSE(ReadVPConfig(&kept, nullptr, VP_CONFIG_BYTES));
    VpExpectSame(kept, c);
}

TEST(VPConfig, NonFiniteNumbersTakeTheDefaults)
{
    T_VP_CONFIG d;
    SetDefaultVPConfig(&d);
    const T_VP_CONFIG c = VpFilled();
    uint8_t b[VP_CONFIG_BYTES];
    WriteVPConfig(&c, b);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Copies the bit pattern, so a NaN or an infinity reaches the block unchanged.
    auto put = [&b](uint32_t offset, float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof(u));
        PutLe32(b + offset, u);
    };
    put(24, nan);     // roll
    put(28, inf);     // pitch
    put(32, -inf);    // yaw
    put(64, nan);     // distance
    put(76, inf);     // field of view
    // The target starts at 8, so its y is at 12. The position starts at 36 and its z is at 44; the
    // speeds start at 48 and the fourth is at 48 + 3 x 4 = 60.
    put(12, nan);     // target y
    put(44, nan);     // position z
    put(60, inf);     // the fourth speed
    T_VP_CONFIG r{};   // the owned bit is the record's own: it must start known
    ASSERT_TRUE(ReadVPConfig(&r, b, VP_CONFIG_BYTES));
    EXPECT_EQ(r.roll, d.roll);
    EXPECT_EQ(r.pitch, d.pitch);
    EXPECT_EQ(r.yaw, d.yaw);
    EXPECT_EQ(r.distance, 1000.0f);
    EXPECT_EQ(r.fov, 45.0f);
    // Repair works on single components: y falls back to 0 while x, its neighbour in the same
    // vector, keeps 1.5.
    EXPECT_EQ(r.target.y, 0.0f);
    EXPECT_EQ(r.target.x, 1.5f) << "the finite fields of the block stay";
    EXPECT_EQ(r.position.z, 0.0f);
    EXPECT_EQ(r.speeds[3], 1.0f);
    EXPECT_EQ(r.flags, c.flags);
}

// A stored default carries no ownership: read into a record a tool embeds, the viewport
// made on it must not free it.
TEST(VPConfig, TheOwnedFlagStaysTheRecordsOwn)
{
    T_VP_CONFIG owned;
    SetDefaultVPConfig(&owned);
    ASSERT_TRUE(owned.flags & VPF_OWNED);
    uint8_t b[VP_CONFIG_BYTES];
    WriteVPConfig(&owned, b);
    EXPECT_FALSE(Le32(b) & VPF_OWNED) << "not written";
    // Zeroed first, because the read leaves the owned bit as it finds it.
    T_VP_CONFIG embedded = {};
    ASSERT_TRUE(ReadVPConfig(&embedded, b, VP_CONFIG_BYTES));
    EXPECT_FALSE(embedded.flags & VPF_OWNED);
    EXPECT_EQ(embedded.flags, owned.flags & ~uint32_t(VPF_OWNED));
    // Now the block itself claims ownership; the record's bit was clear and must stay clear.
    PutLe32(b, 0xFFFFFFFFu);
    ASSERT_TRUE(ReadVPConfig(&embedded, b, VP_CONFIG_BYTES));
    EXPECT_FALSE(embedded.flags & VPF_OWNED) << "not read either";
    ASSERT_TRUE(ReadVPConfig(&owned, b, VP_CONFIG_BYTES));
    EXPECT_TRUE(owned.flags & VPF_OWNED) << "a record the viewport owns stays owned";
}

TEST(VPConfig, DefaultsAndTheAliases)
{
    T_VP_CONFIG d;
    SetDefaultVPConfig(&d);
    EXPECT_EQ(d.lightingmode, VPL_AUTOMATIC) << "a default viewport draws as the module does";
    EXPECT_EQ(d.realtimelighting, VPL_SPECULAR) << "the kept mode of a default configuration";
    EXPECT_EQ(d.distance, 1000.0f);
    EXPECT_EQ(d.fov, 45.0f);
    // A new field that pushes the record past 96 bytes stops the build here.
    static_assert(sizeof(T_VP_CONFIG) <= VP_CONFIG_BYTES, "the record fits its stored form");
}

}  // namespace
