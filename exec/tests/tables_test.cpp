// Tables (capacity N holds N - 1), ring buffers and the GPU profile versions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/tables.h"

namespace {

// Points at the running test's lines_ from SetUp to TearDown and is null otherwise. The log hook
// is a plain function pointer and cannot carry the fixture, so Capture reaches it through this
// global.
std::vector<std::string> *logged = nullptr;
void Capture(char *text)
{
    if (logged) {
        logged->push_back(text);
    }
}

// Catches the level-0 lines of a test.
class Tables : public testing::Test {
protected:
    void SetUp() override
    {
        // The hook and level belong to the whole process, so the old values are kept for TearDown
        // to put back. Otherwise later tests would log into Capture, which drops text while logged
        // is null.
        hook_ = _ExecBase.loghook;
        level_ = _ExecBase.loglevel;
        _ExecBase.loghook = Capture;
        _ExecBase.loglevel = 0;
        logged = &lines_;
    }
    void TearDown() override
    {
        _ExecBase.loghook = hook_;
        _ExecBase.loglevel = level_;
        logged = nullptr;
    }
    // Copies the entries below used in table order. It reads each one as a uint32_t, so the table
    // must have been made with 4-byte entries.
    std::vector<uint32_t> Values(T_TABLE *t)
    {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < t->used; ++i) {
            v.push_back(*static_cast<uint32_t *>(GetTableEntry(t, i)));
        }
        return v;
    }
    void (*hook_)(char *);
    int32_t level_;
    std::vector<std::string> lines_;
};

TEST_F(Tables, CapacityNHoldsNMinusOne)
{
    T_TABLE t;
    AddTable(&t, sizeof(uint32_t), 4);
    ASSERT_NE(t.data, nullptr);
    EXPECT_EQ(t.bytes, 16u);
    for (uint32_t v : {1u, 2u, 3u}) {
        EXPECT_TRUE(AddTableEntry(&t, &v));
    }
    const uint32_t four = 4;
    EXPECT_FALSE(AddTableEntry(&t, &four));
    EXPECT_EQ(t.used, 3u);
    // The cursor marks the next free slot: three entries of 4 bytes put it 12 bytes in, at the
    // slot the capacity rule keeps unused.
    EXPECT_EQ(t.cursor, t.data + 12);
    EXPECT_EQ(Values(&t), (std::vector<uint32_t>{1, 2, 3}));

    // The 16 is added to the capacity, not set as the new one: 4 + 16 = 20 entries, or 80 bytes.
    // The entry refused above is then stored as the fourth.
    AddTableEntryResize(&t, &four, 16);
    EXPECT_EQ(t.capacity, 20u);
    EXPECT_EQ(t.bytes, 80u);
    EXPECT_EQ(Values(&t), (std::vector<uint32_t>{1, 2, 3, 4}));

    // The clamp goes by capacity, not by used. Only four entries are in use, yet index 100 gives
    // slot 19, so a non-null result does not prove that an entry was stored there.
    EXPECT_EQ(GetTableEntry(&t, 100), t.data + 19 * 4);  // clamped to the last slot
    RewindTable(&t);
    EXPECT_EQ(t.used, 0u);
    EXPECT_EQ(t.cursor, t.data);
    EmptyTable(&t);
    EXPECT_EQ(t.data, nullptr);
    EXPECT_EQ(t.capacity, 0u);
    EXPECT_EQ(t.entrysize, 4u);
    EXPECT_EQ(GetTableEntry(&t, 0), nullptr);  // index 0 is the data even when empty
}

TEST_F(Tables, EmptyTablesRefuseWithoutWrapping)
{
    // InitTable leaves the capacity at 0. If the limit N - 1 were computed unsigned, it would wrap
    // to a huge number and the add would write through a null data pointer.
    T_TABLE t;
    InitTable(&t, 8);
    const uint64_t v = 1;
    EXPECT_FALSE(AddTableEntry(&t, &v));
    EXPECT_EQ(t.used, 0u);
    // NewTableEntry grows first: 1 entry more leaves room for none, 2 for one.
    EXPECT_EQ(NewTableEntry(&t, 1), nullptr);
    // The refused call kept its growth: capacity went from 0 to 1 there and reaches 2 here, so the
    // entry lands in slot 0.
    void *e = NewTableEntry(&t, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, t.data);
    EXPECT_EQ(t.used, 1u);
    EmptyTable(&t);
}

TEST_F(Tables, RemoveByIndexOrPointer)
{
    struct Case {
        int32_t index;   // -1: by the pointer to entry `pointer`
        int pointer;
        bool removed;
        std::vector<uint32_t> left;
        const char *why;
    };
    const Case cases[] = {
        {0, 0, true, {20, 30}, "the first entry; the rest move down"},
        {2, 0, true, {10, 20}, "the last entry"},
        {-1, 1, true, {10, 30}, "by pointer"},
        {3, 0, false, {10, 20, 30}, "an index at the used count"},
        {-5, 0, false, {10, 20, 30}, "a negative index"},
    };
    for (const Case &c : cases) {
        T_TABLE t;
        AddTable(&t, sizeof(uint32_t), 8);
        for (uint32_t v : {10u, 20u, 30u}) {
            AddTableEntry(&t, &v);
        }
        // The pointer is passed in every case, but an index of 0 or more wins: index 2 with a
        // pointer to entry 0 removes 30. Of the negative values, -1 selects the pointer and -5 is
        // refused.
        EXPECT_EQ(RemoveTableEntry(&t, GetTableEntry(&t, uint32_t(c.pointer)), c.index), c.removed) << c.why;
        EXPECT_EQ(Values(&t), c.left) << c.why;
        EXPECT_EQ(t.cursor, t.data + 4 * t.used) << c.why;
        EmptyTable(&t);
    }
    T_TABLE empty;
    AddTable(&empty, 4, 4);
    // The pointer is valid, but used is 0, so index 0 already lies past the last entry.
    EXPECT_FALSE(RemoveTableEntry(&empty, empty.data, 0));
    EmptyTable(&empty);
}

TEST_F(Tables, CopyGrowsTheDestinationOrRefusesOtherSizes)
{
    T_TABLE src, dst, wide;
    AddTable(&src, 4, 16);
    for (uint32_t v = 0; v < 10; ++v) {
        AddTableEntry(&src, &v);
    }
    AddTable(&dst, 4, 4);
    CopyTable(&src, &dst);
    // The growth is the shortfall plus five: 10 - 4 + 5 = 11, giving a capacity of 15, which
    // leaves room for the ten entries under the N - 1 rule.
    EXPECT_EQ(dst.capacity, 4u + (10 - 4 + 5));
    EXPECT_EQ(Values(&dst), Values(&src));
    EXPECT_EQ(dst.cursor, dst.data + 40);

    AddTable(&wide, 8, 4);
    CopyTable(&src, &wide);
    EXPECT_EQ(wide.used, 0u);
    EXPECT_EQ(wide.capacity, 4u);
    // Exactly one line also shows that the successful copy into dst logged nothing.
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "CopyTable: Source and dest entry sizes are different. Copy failed");
    for (T_TABLE *t : {&src, &dst, &wide}) {
        EmptyTable(t);
    }
}

TEST_F(Tables, AllocationFailuresAreLoggedAndHarmless)
{
    T_TABLE t;
    // 16 * 0x40000000 is 2^34 bytes. In 32-bit arithmetic that product would wrap to 0, so the
    // size has to be worked out wider for the failure to be seen.
    AddTable(&t, 16, 0x40000000);   // 16 GB: no block holds it
    EXPECT_EQ(t.data, nullptr);
    EXPECT_EQ(t.capacity, 0u);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].rfind("AddTable error: No table (could not allocate ", 0), 0u) << lines_[0];

    AddTable(&t, 4, 4);
    const uint32_t v = 5;
    AddTableEntry(&t, &v);
    // A failed resize must leave the old block, its capacity and its entries as they were.
    EXPECT_FALSE(ResizeTable(&t, 0xFFFFFFF0u));
    EXPECT_EQ(t.capacity, 4u);
    EXPECT_EQ(Values(&t), (std::vector<uint32_t>{5}));
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[1].rfind("ResizeTable: Could not allocate ", 0), 0u) << lines_[1];
    EmptyTable(&t);
}

struct Applied {
    uint32_t sum = 0;
};

TEST_F(Tables, ApplyVisitsUsedEntriesInOrder)
{
    T_TABLE t;
    AddTable(&t, 4, 8);
    for (uint32_t v : {1u, 2u, 3u}) {
        AddTableEntry(&t, &v);
    }
    Applied a;
    ApplyFuncToTableData(&t, [](void *e, void *d) {
        auto *acc = static_cast<Applied *>(d);
        // Shifting by a decimal digit makes the result depend on the order: 1, 12, 123. A reverse
        // walk would give 321.
        acc->sum = acc->sum * 10 + *static_cast<uint32_t *>(e);
    }, &a);
    EXPECT_EQ(a.sum, 123u);
    // ApplyFuncToTable passes no user pointer and a lambda without captures can only reach static
    // storage, hence the static counter, reset before use.
    static uint32_t count;
    count = 0;
    ApplyFuncToTable(&t, [](void *) { ++count; });
    EXPECT_EQ(count, 3u);
    EmptyTable(&t);
}

TEST(RBuffer, WritesWrapOverTheOldest)
{
    T_RBUFFER ring;
    InitRBuffer(&ring, 3, 4);
    ASSERT_NE(ring.data, nullptr);
    uint32_t write = 0;
    for (uint32_t v : {1u, 2u, 3u, 4u}) {
        write = WriteToRBuffer(&ring, &v);
    }
    // The return value is the next slot to write. Four writes into three slots give 1, 2, 0, 1,
    // and the fourth value replaces the 1 in slot 0.
    EXPECT_EQ(write, 1u);
    EXPECT_EQ(ring.write, 1u);
    // Reads take a slot number, not an age, so the newest value comes first here.
    const uint32_t expect[3] = {4, 2, 3};
    for (int32_t i = 0; i < 3; ++i) {
        uint32_t v = 0;
        ReadFromRBuffer(&ring, &v, i);
        EXPECT_EQ(v, expect[i]) << i;
    }
    EXPECT_EQ(ring.read, 0u);  // three reads in a ring of three
    uint32_t v = 0;
    ReadFromRBuffer(&ring, &v, 2);
    EXPECT_EQ(ring.read, 1u);  // advanced by one whatever the index
    ClearRBuffer(&ring);
    // Slot 0 held 4 before the clear, so reading 0 shows that the contents are wiped as well as
    // the write index.
    ReadFromRBuffer(&ring, &v, 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(ring.write, 0u);
    FreeMem(ring.data, 0);
}

TEST(RBuffer, IndicesWrapAndOddSizesCopyBytewise)
{
    T_RBUFFER ring;
    InitRBuffer(&ring, 8, 3);
    EXPECT_EQ(RBufferPrevFrom(&ring, 0), 7);
    EXPECT_EQ(RBufferPrevFrom(&ring, 5), 4);
    EXPECT_EQ(RBufferNextFrom(&ring, 7), 0u);
    EXPECT_EQ(RBufferNextFrom(&ring, 3), 4u);
    const uint8_t e[3] = {0xA1, 0xB2, 0xC3};
    WriteToRBuffer(&ring, e);
    // The fourth byte is a guard: copying a whole 4-byte word for a 3-byte entry would overwrite
    // 0xEE.
    uint8_t out[4] = {0, 0, 0, 0xEE};
    ReadFromRBuffer(&ring, out, 0);
    EXPECT_EQ(out[0], 0xA1);
    EXPECT_EQ(out[2], 0xC3);
    EXPECT_EQ(out[3], 0xEE);
    FreeMem(ring.data, 0);
}

TEST(Profiles, VersionsByCode)
{
    struct Case {
        bool vertex;
        uint32_t code;
        uint16_t version;
    };
    // 257 is 0x101 in decimal. The fragment lookup gives it for 0x99 and also for 0x40, a code
    // that appears above as a vertex one.
    const Case cases[] = {
        {true, 0x40, 0x101}, {true, 0xC1, 0x200}, {true, 0x42, 0x300}, {true, 0x43, 0x101},
        {false, 0x43, 0x101}, {false, 0xC4, 0x102}, {false, 0x45, 0x103}, {false, 0x46, 0x104},
        {false, 0xC7, 0x200}, {false, 0x48, 0x300}, {false, 0x99, 257}, {false, 0x40, 257},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.vertex ? GetVertexProfileVersion(c.code) : GetFragmentProfileVersion(c.code), c.version)
            << std::hex << c.code;
    }
}

}  // namespace
