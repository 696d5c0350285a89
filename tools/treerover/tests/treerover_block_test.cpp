// The "AppTreerover" block: a whole block round trips byte for byte; any damaged block is
// refused without a read outside it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "exec/byteorder.h"
#include "tools/treerover/treerover.h"

namespace {

// Builds one configuration with a value in each kind of record, turns it into a block and reads it
// back, then damages copies of that block one place at a time. The layout the tests rely on is a
// 440-byte header holding the counts and the total size, then the bookmark, path and view records.
// The offsets used for damage depend on the order and lengths of the records made here, so a
// change to this sample can move them.
T_TREEROVER_CONFIG Sample()
{
    T_TREEROVER_CONFIG c;
    c.treewidth = 150;
    c.settings = TRS_SORT | TRS_ANCHOR | TRS_HANDLERS;
    c.debug = 5;
    c.bookmarks[0] = {{0, "Anchor"}, {0, "Semaphore"}};
    c.bookmarks[3] = {{0, "Anchor"}, {1, "Textures"}};
    c.path = {{0, "Anchor"}, {0, "Handlers"}, {2, "console"}};
    c.views = {{4, {1, 2, 3, 4, 5}}, {1, {}}};
    return c;
}

// Takes the block by value, so the caller's good block stays whole for the next case. A width
// other than 4 or 2 writes a single byte; the offset must lie inside the block.
std::vector<uint8_t> Edited(std::vector<uint8_t> b, size_t at, uint32_t word, int width)
{
    if (width == 4) {
        PutLe32(b.data() + at, word);
    } else if (width == 2) {
        PutLe16(b.data() + at, uint16_t(word));
    } else {
        b[at] = uint8_t(word);
    }
    return b;
}

}  // namespace

TEST(TreeroverBlock, AWholeBlockRoundTripsByteForByte)
{
    const std::vector<uint8_t> block = MakeTreeroverBlock(Sample());
    EXPECT_EQ(Le16(block.data()), 0);
    EXPECT_EQ(Le16(block.data() + 2), 4);
    EXPECT_EQ(Le16(block.data() + 6), 2) << "view records";
    // The total covers the header and the records together.
    EXPECT_EQ(Le32(block.data() + 12), block.size());
    EXPECT_EQ(Le32(block.data() + 16), 3u) << "path records";
    EXPECT_EQ(Le16(block.data() + 420), 2) << "bookmark 1";
    EXPECT_EQ(Le16(block.data() + 426), 2) << "bookmark 4";
    // The first record follows the header: {0, n, occurrence, "Anchor\0"}.
    EXPECT_EQ(Le32(block.data() + 440), 0u);
    EXPECT_EQ(Le32(block.data() + 444), 7u);
    EXPECT_EQ(std::memcmp(block.data() + 452, "Anchor", 7), 0);

    T_TREEROVER_CONFIG read;
    ASSERT_TRUE(ReadTreeroverBlock(block.data(), uint32_t(block.size()), &read));
    EXPECT_EQ(read.treewidth, 150);
    EXPECT_EQ(read.path.size(), 3u);
    EXPECT_EQ(read.path[2].name, "console");
    EXPECT_EQ(read.path[2].occurrence, 2u);
    EXPECT_EQ(read.views[0].data, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // Writing the read configuration again must give the same bytes, which also covers the fields
    // not compared one by one, such as the bookmarks.
    EXPECT_EQ(MakeTreeroverBlock(read), block);

    // The defaults: the 440-byte header alone.
    const std::vector<uint8_t> defaults = MakeTreeroverBlock(T_TREEROVER_CONFIG{});
    ASSERT_EQ(defaults.size(), 440u);
    EXPECT_EQ(Le16(defaults.data() + 4), 128);
    EXPECT_EQ(Le16(defaults.data() + 8), 1);
    ASSERT_TRUE(ReadTreeroverBlock(defaults.data(), 440, &read));
    // The variable still held three path records from the first read, so reading has to replace
    // them and not append.
    EXPECT_TRUE(read.path.empty());
}

TEST(TreeroverBlock, DamagedBlocksAreRefusedWhole)
{
    const std::vector<uint8_t> good = MakeTreeroverBlock(Sample());
    const uint32_t size = uint32_t(good.size());
    const size_t firstn = 444;   // n of bookmark 1's first record
    std::vector<uint8_t> nonul = good;
    nonul[452 + 6] = 'X';        // "Anchor" loses its NUL
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // The total size is raised to match the extra byte, so the refusal must come from the records
    // not filling the block.
    PutLe32(longer.data() + 12, uint32_t(longer.size()));
    struct Case {
        std::vector<uint8_t> block;
        const char *why;
    };
    // Some values are picked to catch wrapping sums. An n of 0xFFFFFFF0 added to the name's offset
    // 452 gives 436 in 32 bits, which looks inside the block. The view case steps back from the
    // end over the empty last view (8 bytes) and the first one (8 + 5), then 4 on to its length.
    const Case cases[] = {
        {std::vector<uint8_t>(good.begin(), good.begin() + 439), "shorter than the header"},
        {Edited(good, 0, 1, 2), "first word not 0"},
        {Edited(good, 2, 3, 2), "another version"},
        {Edited(good, 12, size + 1, 4), "total size past the block"},
        {Edited(good, 12, 440, 4), "total size short of the block"},
        {Edited(good, 16, 0x40000000, 4), "path count past the end"},
        {Edited(good, 16, 4, 4), "one path record more than there are"},
        {Edited(good, 16, 2, 4), "bytes left that no count takes"},
        {Edited(good, 420, 0xFFFF, 2), "bookmark count past the end"},
        {Edited(good, 6, 3, 2), "a view record more than there are"},
        {Edited(good, firstn, 0xFFFFFFF0u, 4), "n past the end"},
        {Edited(good, firstn, 0, 4), "n of 0: no NUL"},
        {nonul, "a name without its NUL inside n"},
        {Edited(good, size - 5 - 8 - 8 + 4, 0x80000000u, 4), "a view record of 2 GiB"},
        {longer, "a byte no record accounts for"},
    };
    for (const Case &c : cases) {
        // Each case in a block of its own size, so that a read past it is caught.
        std::vector<uint8_t> copy(c.block);
        T_TREEROVER_CONFIG out;
        // The blocks carry 150 here, so a 7 afterwards shows that the output was not written
        // before the refusal.
        out.treewidth = 7;
        EXPECT_FALSE(ReadTreeroverBlock(copy.data(), uint32_t(copy.size()), &out)) << c.why;
        EXPECT_EQ(out.treewidth, 7) << c.why << ": nothing taken from a refused block";
    }
    EXPECT_FALSE(ReadTreeroverBlock(nullptr, 0, nullptr));
}
