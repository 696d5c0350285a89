// The stored state: the "AppFinder" block's records and places, its bounded reader, and the
// ".short" file's bounded reader.
#include <gtest/gtest.h>

#include <cstring>

#include "exec/byteorder.h"
#include "exec/rfile.h"
#include "tools/finder/finder.h"

namespace {

// Checks two binary formats by building a byte image, inspecting fixed offsets in it and reading
// it back. The Finder block tests start from one sample state of three folders, turn it into bytes
// with MakeFinderBlock and compare what ReadFinderBlock returns field by field. The shortcut tests
// do the same with MakeShortcutImage and ReadShortcutImage. The damage tests copy a good image,
// spoil one property of the copy and expect the reader to refuse it. Offsets are written as plain
// numbers, so a change to either layout must be carried into these tests too.
T_FINDER_STORED ThreeFolders()
{
    T_FINDER_STORED s;
    s.config = DefaultFinderConfig();
    s.config.options = 1;
    s.config.viewflags = 6;
    s.config.sort = 0x8002;
    const char *paths[] = {"C:\\games\\zvx", "D:\\Desktop", "C:\\a folder with spaces"};
    for (int i = 0; i < 3; i++) {
        T_FINDER_STORED_DIR d{};
        d.path = paths[i];
        d.rect[0] = int16_t(10 * i), d.rect[1] = -5, d.rect[2] = 300, d.rect[3] = 200;
        for (uint32_t c = 0; c < FINDER_COLUMNS; c++) {
            // The values depend on both the column and the folder, so a swapped column or record
            // shows up: folder 2 holds 102 to 109 here.
            d.columns[c] = uint16_t(100 + c + i);
        }
        d.colour = 0xFF102030u + uint32_t(i);
        d.viewflags = uint16_t(0x13 + i);
        d.sort = i == 1 ? 2 : 0x8000;
        d.mode = uint16_t(i);
        // Folders 0, 1 and 2 get one, two and three places, so the reader has to step over
        // position lists of different lengths to find the next record.
        for (int p = 0; p < i + 1; p++) {
            d.positions.push_back({"object " + std::to_string(p), int16_t(p), FINDER_NO_PLACE, int16_t(-p), 77,
                                   uint32_t(3 + p)});
        }
        s.dirs.push_back(d);
    }
    return s;
}

// Compares field by field, so a failure names the field that differs. The sizes are checked with
// ASSERT because the loops index both sides by the first one's size; a failed ASSERT leaves this
// helper, not the calling test.
void ExpectEqual(const T_FINDER_STORED &a, const T_FINDER_STORED &b)
{
    EXPECT_EQ(0, std::memcmp(a.config.columns, b.config.columns, sizeof(a.config.columns)));
    EXPECT_EQ(a.config.options, b.config.options);
    EXPECT_EQ(a.config.viewflags, b.config.viewflags);
    EXPECT_EQ(a.config.mode, b.config.mode);
    EXPECT_EQ(a.config.sort, b.config.sort);
    ASSERT_EQ(a.dirs.size(), b.dirs.size());
    for (size_t i = 0; i < a.dirs.size(); i++) {
        const T_FINDER_STORED_DIR &x = a.dirs[i], &y = b.dirs[i];
        EXPECT_EQ(x.path, y.path);
        EXPECT_EQ(0, std::memcmp(x.rect, y.rect, sizeof(x.rect)));
        EXPECT_EQ(0, std::memcmp(x.columns, y.columns, sizeof(x.columns)));
        EXPECT_EQ(x.colour, y.colour);
        EXPECT_EQ(x.viewflags, y.viewflags);
        EXPECT_EQ(x.sort, y.sort);
        EXPECT_EQ(x.mode, y.mode);
        ASSERT_EQ(x.positions.size(), y.positions.size());
        for (size_t p = 0; p < x.positions.size(); p++) {
            EXPECT_EQ(x.positions[p].name, y.positions[p].name);
            EXPECT_EQ(x.positions[p].largex, y.positions[p].largex);
            EXPECT_EQ(x.positions[p].largey, y.positions[p].largey);
            EXPECT_EQ(x.positions[p].smallx, y.positions[p].smallx);
            EXPECT_EQ(x.positions[p].smally, y.positions[p].smally);
            EXPECT_EQ(x.positions[p].type, y.positions[p].type);
        }
    }
}

TEST(FinderBlock, ThreeFoldersWithPlacesSerialiseAndRebuildEqual)
{
    const T_FINDER_STORED s = ThreeFolders();
    const std::vector<uint8_t> block = MakeFinderBlock(s);
    // The designed layout: header, then per record its 100-byte image, path and positions.
    ASSERT_GE(block.size(), 36u + 100u);
    // The size word counts the whole block, its 36 header bytes included.
    EXPECT_EQ(Le32(block.data() + 28), block.size());
    EXPECT_EQ(Le32(block.data() + 32), 3u);
    EXPECT_EQ(Le16(block.data() + 4), 128u);
    // The length counts the closing NUL: 12 characters give 13.
    EXPECT_EQ(Le32(block.data() + 36 + 68), std::strlen("C:\\games\\zvx") + 1) << "path length at 64 + 4";
    EXPECT_EQ(Le16(block.data() + 36 + 94), 1u) << "position count";
    EXPECT_EQ(Le32(block.data() + 36 + 64), 0u) << "the path reference is written 0";
    // The first path follows its record's image directly, at 36 + 100 = 136.
    EXPECT_STREQ(reinterpret_cast<const char *>(block.data() + 136), "C:\\games\\zvx");
    T_FINDER_STORED back;
    ASSERT_EQ(ReadFinderBlock(block.data(), uint32_t(block.size()), &back), 0);
    ExpectEqual(s, back);
}

// With no folders the block is the header alone, so its size word must say 36.
TEST(FinderBlock, ANewBlockHoldsTheDefaults)
{
    const T_FINDER_STORED fresh{DefaultFinderConfig(), {}};
    const std::vector<uint8_t> block = MakeFinderBlock(fresh);
    ASSERT_EQ(block.size(), 36u);
    const uint16_t columns[] = {128, 64, 64, 64, 128, 128, 128, 128};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(Le16(block.data() + 4 + 2 * i), columns[i]);
    }
    EXPECT_EQ(Le32(block.data() + 28), 36u);
}

// Result 2 means the header itself is incomplete and the defaults are returned; result 1 means the
// header was whole, so its settings survive while all the folder records are dropped, even those
// before the damage.
TEST(FinderBlock, DamagedBlocksDropTheRecordsAndKeepAWholeHeader)
{
    const std::vector<uint8_t> good = MakeFinderBlock(ThreeFolders());
    const uint32_t first = 36, path = first + 100;
    struct Case {
        const char *why;
        std::vector<uint8_t> block;
        int result;
    };
    std::vector<Case> cases;
    // 35 bytes is one short of the 36-byte header.
    cases.push_back({"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 35), 2});
    cases.push_back({"empty", {}, 2});
    auto size = good;
    PutLe32(size.data() + 28, uint32_t(good.size() + 1));
    cases.push_back({"a size word other than the block's", size, 1});
    auto count = good;
    // In 32 bits 0x80000000 * 100 wraps to 0, so a bounds check on the product alone would let
    // this count through.
    PutLe32(count.data() + 32, 0x80000000u);
    cases.push_back({"a folder count of 2^31", count, 1});
    auto pathlength = good;
    // Added to the path's offset of 136 this passes the largest signed 32-bit value, so the check
    // must not depend on a signed sum.
    PutLe32(pathlength.data() + first + 68, 0x7FFFFFF0u);
    cases.push_back({"a path length past the end", pathlength, 1});
    auto zero = good;
    PutLe32(zero.data() + first + 68, 0);
    cases.push_back({"a path length of 0", zero, 1});
    auto nonul = good;
    nonul[path + std::strlen("C:\\games\\zvx")] = 'x';
    cases.push_back({"a path without its NUL", nonul, 1});
    auto posname = good;
    const uint32_t firstpos = path + uint32_t(std::strlen("C:\\games\\zvx") + 1);
    // The first position starts at 136 + 13 = 149; 20 fixed bytes and the 8 characters of "object
    // 0" put its NUL at 177.
    posname[firstpos + 20 + std::strlen("object 0")] = '!';
    cases.push_back({"a position name without its NUL", posname, 1});
    auto cut = good;
    cut.resize(good.size() - 3);
    // The size word is corrected to match the cut, so the reader gets past that check and has to
    // notice the end inside the record itself.
    PutLe32(cut.data() + 28, uint32_t(cut.size()));
    cases.push_back({"a block cut inside the last record", cut, 1});
    auto more = good;
    more.push_back(0);
    // Here too the size word agrees with the block, which leaves the unused last byte as the only
    // damage: the records must end exactly where the block does.
    PutLe32(more.data() + 28, uint32_t(more.size()));
    cases.push_back({"bytes past the last record", more, 1});
    for (const Case &c : cases) {
        T_FINDER_STORED out;
        // The output starts with one folder in it, so an empty list afterwards proves that the
        // reader cleared it.
        out.dirs.resize(1);
        EXPECT_EQ(ReadFinderBlock(c.block.data(), uint32_t(c.block.size()), &out), c.result) << c.why;
        EXPECT_TRUE(out.dirs.empty()) << c.why;
        if (c.result == 1) {
            EXPECT_EQ(out.config.options, 1u) << c.why << ": the whole header's defaults kept";
            EXPECT_EQ(out.config.sort, 0x8002u) << c.why;
        } else {
            EXPECT_EQ(out.config.columns[0], 128u) << c.why << ": the default block";
            EXPECT_EQ(out.config.options, 0u) << c.why;
        }
    }
}

TEST(FinderBlock, AnUnknownModeIsListAndAnUnknownSortIsByName)
{
    T_FINDER_STORED s = ThreeFolders();
    std::vector<uint8_t> block = MakeFinderBlock(s);
    // Offsets 24 and 26 hold the header's mode and sort words, 96 and 98 those of the first
    // record. Unknown values are replaced one by one, so the read still succeeds with 0.
    PutLe16(block.data() + 24, 9);
    PutLe16(block.data() + 26, 7);
    PutLe16(block.data() + 36 + 98, 9);
    PutLe16(block.data() + 36 + 96, 7);
    T_FINDER_STORED back;
    ASSERT_EQ(ReadFinderBlock(block.data(), uint32_t(block.size()), &back), 0);
    EXPECT_EQ(back.config.mode, 2u);
    EXPECT_EQ(back.config.sort, 0u);
    EXPECT_EQ(back.dirs[0].mode, 2u);
    EXPECT_EQ(back.dirs[0].sort, 0u);
}

// ---- ".short" files ------------------------------------------------------------------------------

T_SHORTCUT_DATA Sample()
{
    return T_SHORTCUT_DATA{"Race", "zvx.exe", "C:\\Games\\ZVX", "AppFinderIcons", 5, 0x24, 4};
}

TEST(FinderShortcutFile, RoundTripOfTheFourTextsIconFlagsAndType)
{
    const std::vector<uint8_t> file = MakeShortcutImage(Sample());
    // A 12-byte header, a 64-byte image and the four texts with their NULs: 117 bytes in all.
    ASSERT_EQ(file.size(), 12u + 64u + 5u + 8u + 13u + 15u);
    EXPECT_EQ(Le32(file.data()), 0x45454545u);
    EXPECT_EQ(Le16(file.data() + 4), 276u);
    EXPECT_EQ(Le16(file.data() + 6), 0u);
    // Unlike the Finder block's size word, this one leaves out the 12 header bytes: 117 - 12 =
    // 105.
    EXPECT_EQ(Le32(file.data() + 8), 64u + 5u + 8u + 13u + 15u);
    // The texts in the order name, target name, target folder, bank.
    EXPECT_STREQ(reinterpret_cast<const char *>(file.data() + 76), "Race");
    EXPECT_STREQ(reinterpret_cast<const char *>(file.data() + 81), "zvx.exe");
    EXPECT_STREQ(reinterpret_cast<const char *>(file.data() + 89), "C:\\Games\\ZVX");
    // Each text has a reference slot in the image, written as 0; the reader finds the texts by
    // adding up their lengths.
    for (uint32_t reference : {24u, 32u, 40u, 48u}) {
        EXPECT_EQ(Le32(file.data() + 12 + reference), 0u) << "reference slot " << reference;
    }
    T_SHORTCUT_DATA back;
    ASSERT_TRUE(ReadShortcutImage(file.data(), file.size(), &back));
    EXPECT_EQ(back.name, "Race");
    EXPECT_EQ(back.target, "zvx.exe");
    EXPECT_EQ(back.folder, "C:\\Games\\ZVX");
    EXPECT_EQ(back.bank, "AppFinderIcons");
    EXPECT_EQ(back.icon, 5u);
    EXPECT_EQ(back.objectflags, 0x24u);
    EXPECT_EQ(back.type, 4u);
}

TEST(FinderShortcutFile, DamagedFilesGiveNoRecord)
{
    const std::vector<uint8_t> good = MakeShortcutImage(Sample());
    struct Case {
        const char *why;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    cases.push_back({"a cut header", std::vector<uint8_t>(good.begin(), good.begin() + 10)});
    cases.push_back({"a cut image", std::vector<uint8_t>(good.begin(), good.begin() + 70)});
    auto id = good;
    id[0] = 'F';
    cases.push_back({"a wrong identifier", id});
    auto version = good;
    PutLe16(version.data() + 6, 1);
    cases.push_back({"version 1", version});
    // Each length word lies 4 bytes after its text's reference slot, so 24 gives 28.
    const uint32_t lengthat[] = {28, 36, 44, 52};
    for (uint32_t at : lengthat) {
        for (uint32_t bad : {0u, 5000u, 4000u, 0x7FFFFFFFu}) {
            auto f = good;
            PutLe32(f.data() + 12 + at, bad);
            cases.push_back({"a length of 0, 5000 or past the end", f});
        }
    }
    auto nonul = good;
    // Offset 80 is the NUL that closes "Race", which starts at 76.
    nonul[76 + 4] = 'x';
    cases.push_back({"a name without its NUL", nonul});
    auto early = good;
    // The length still says 5 and the last byte is still NUL, so only a check for an earlier NUL
    // can refuse this name.
    early[76 + 1] = 0;
    cases.push_back({"a NUL inside a text", early});
    auto sum = good;
    PutLe32(sum.data() + 8, Le32(good.data() + 8) + 1);
    cases.push_back({"a size other than the sum", sum});
    auto huge = good;
    PutLe32(huge.data() + 8, 0x80000000u);
    cases.push_back({"a 2 GiB header size", huge});
    auto shortfile = good;
    // The header still promises 12 + 105 = 117 bytes, but 116 are there.
    shortfile.pop_back();
    cases.push_back({"a file one byte short", shortfile});
    for (const Case &c : cases) {
        T_SHORTCUT_DATA out;
        EXPECT_FALSE(ReadShortcutImage(c.file.data(), c.file.size(), &out)) << c.why;
    }
}

}  // namespace
