// The block file and the folder walk: a fixture tree with ".svn", empty folders, 0-byte files
// and links (to a file, to a folder, in a loop) walked as it is on disk without ".svn" and the
// links; the written file pinned against a checked-in one; the reader's table of damaged files;
// a tree no one here wrote; the reader over mutations of our writer's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "exec/memory.h"
#include "exec/tests/testing.h"
#include "platform/files.h"
#include "plugins/stockroom/stockroom.h"

namespace {

namespace fs = std::filesystem;

// A tree as one text: "name/" for a folder with its children in braces, "name:size" for a
// file, siblings sorted by name.
std::string Shape(const t_List *list)
{
    // Each folder's parts are sorted on their own level, so two trees compare equal whatever order
    // their entries were listed in. A folder "art" holding a 3-byte "a" gives "art/{a:3}", and an
    // empty one "art/{}".
    std::vector<std::string> parts;
    for (const t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        const auto *e = reinterpret_cast<const T_BLOCK_ENTRY *>(n);
        if ((e->flags & BLOCK_ENTRY_FOLDER) != 0) {
            parts.push_back(std::string(e->name.text) + "/{" + Shape(&e->children) + "}");
        } else {
            parts.push_back(std::string(e->name.text) + ":" + std::to_string(e->size));
        }
    }
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const std::string &p : parts) {
        out += (out.empty() ? "" : ",") + p;
    }
    return out;
}

// The same of a host folder as the test walks it: links and ".svn" left out.
std::string DiskShape(const fs::path &folder)
{
    std::vector<std::string> parts;
    for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // The link test has to come first: is_directory follows links, and the fixture's "loop"
        // would send the recursion round without end.
        if (e.is_symlink() || name == ".svn") {
            continue;
        }
        if (e.is_directory()) {
            parts.push_back(name + "/{" + DiskShape(e.path()) + "}");
        } else {
            parts.push_back(name + ":" + std::to_string(e.file_size()));
        }
    }
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const std::string &p : parts) {
        out += (out.empty() ? "" : ",") + p;
    }
    return out;
}

// Gives each test its own temporary folder, a fixture tree on request and a walk into a fresh
// block.
class BlockFile : public ::testing::Test {
protected:
    void SetUp() override { tmp = exectest::UniqueTempFolder("blocks"); }
    void TearDown() override { exectest::RemoveTempFolder(tmp); }
    // The fixture: nested folders, ".svn", an empty folder, a 0-byte file and three links.
    fs::path Fixture()
    {
        // The sizes matter to the expected text: "hello\n" is 6 bytes and "[a]\n" is 4. ".svn"
        // occurs at the root and one level down, so leaving it out only at the top would show.
        const fs::path f = tmp / "tree";
        exectest::Write(f / "readme.txt", "hello\n");
        exectest::Write(f / "empty.dat", "");
        exectest::Write(f / "art" / "car.tex", std::string(1000, 'x'));
        exectest::Write(f / "art" / "deep" / "deeper" / "note.ini", "[a]\n");
        exectest::Write(f / ".svn" / "entries", "svn");
        exectest::Write(f / "art" / ".svn" / "props", "svn");
        // No file lies in this folder, so it has to be made by itself; it shows that empty folders
        // are kept.
        fs::create_directories(f / "nothing");
        fs::create_symlink(f / "readme.txt", f / "link-to-file");
        fs::create_symlink(f / "art", f / "link-to-folder");
        // Points back to the root of the tree, so a walk that followed links would never finish or
        // would hit the depth limit.
        fs::create_directory_symlink(f, f / "art" / "loop");
        return f;
    }
    // Walks without a folder callback, so nothing cancels it. The block comes back whatever the
    // result, holding what was read so far, and the caller frees it.
    T_BLOCK *Walked(const fs::path &folder, uint32_t *result = nullptr)
    {
        T_BLOCK *block = NewBlock("walked");
        const uint32_t r = WalkBlockFolder(folder.string(), &block->entries, nullptr, nullptr);
        if (result != nullptr) {
            *result = r;
        }
        return block;
    }
    fs::path tmp;
};

TEST_F(BlockFile, AWalkGivesTheTreeOnDiskWithoutSvnAndLinksAndEnds)
{
    const fs::path f = Fixture();
    const std::string before = platform::CurrentFolder();
    // Starts at a value no walk returns, so a result that was never set cannot pass for
    // BLOCK_WALK_OK, which is 0.
    uint32_t result = 99;
    T_BLOCK *block = Walked(f, &result);
    EXPECT_EQ(result, uint32_t(BLOCK_WALK_OK));
    EXPECT_EQ(platform::CurrentFolder(), before) << "the walk never changes the current folder";
    // Compared twice: with the disk as the test reads it, and with a fixed text, so a mistake
    // shared by the walk and DiskShape is still caught.
    EXPECT_EQ(Shape(&block->entries), DiskShape(f));
    EXPECT_EQ(Shape(&block->entries),
              "art/{car.tex:1000,deep/{deeper/{note.ini:4}}},empty.dat:0,nothing/{},readme.txt:6");
    // Folders count as well: art, car.tex, deep, deeper, note.ini, empty.dat, nothing and
    // readme.txt make 8.
    EXPECT_EQ(CountBlockEntries(&block->entries), 8u);
    FreeBlock(block);
}

TEST_F(BlockFile, SavedAndReadBackGivesTheSameTreeAndSourceAndThePinnedBytes)
{
    // The second, small fixture, with a fixed source path so the bytes are the same anywhere.
    const fs::path f = tmp / "small";
    exectest::Write(f / "a.txt", "abc");
    exectest::Write(f / "sub" / "b.bin", std::string(300, 'b'));
    fs::create_directories(f / "sub" / "void");
    T_BLOCK *block = Walked(f);
    // The temporary folder's name differs from run to run, so it must not get into the bytes that
    // are pinned.
    AllocString("C:\\Fixture\\small", &block->source);
    // The image is 109 bytes: 12 for the header, 4 + 16 for the source, 4 for the count, and 19 +
    // 17 + 19 + 18 for a.txt, sub, b.bin and void.
    const std::vector<uint8_t> image = EncodeBlockImage(block);
    const std::vector<uint8_t> pinned = exectest::ReadBytes(exectest::SourceFile(__FILE__).parent_path() /
                                                            "data" / "small.blk");
    // Stricter than Shape, which sorts: the order in which the walk delivers the entries shows in
    // these bytes. A change of the format or of that order fails here.
    EXPECT_EQ(image, pinned);
    std::string why;
    T_BLOCK *back = DecodeBlockImage(image.data(), image.size(), "C:\\x\\small.blk", &why);
    ASSERT_NE(back, nullptr) << why;
    // The name comes from the path given to the reader. It is not in the image: the first block is
    // called "walked", yet both encode to the same bytes below.
    EXPECT_STREQ(back->name, "small");
    EXPECT_STREQ(back->source.text, "C:\\Fixture\\small");
    EXPECT_EQ(Shape(&back->entries), Shape(&block->entries));
    EXPECT_EQ(EncodeBlockImage(back), image);
    FreeBlock(back);
    FreeBlock(block);
}

TEST_F(BlockFile, AFolderDeeperThan64LevelsIsTooLarge)
{
    fs::path deep = tmp / "deep";
    // The walk starts at tmp/deep, which is the root and does not count, so the 65 folders below
    // it are one more than BLOCK_DEPTH_MAX allows.
    for (int i = 0; i < 65; i++) {
        deep /= "d";
    }
    fs::create_directories(deep);
    uint32_t result = 0;
    T_BLOCK *block = Walked(tmp / "deep", &result);
    EXPECT_EQ(result, uint32_t(BLOCK_WALK_TOO_LARGE));
    // A failed walk still leaves entries in the block, so it is freed like a complete one.
    FreeBlock(block);
    // 64 levels are taken.
    fs::remove_all(tmp / "deep");
    fs::path ok = tmp / "ok";
    for (int i = 0; i < 64; i++) {
        ok /= "d";
    }
    fs::create_directories(ok);
    block = Walked(tmp / "ok", &result);
    EXPECT_EQ(result, uint32_t(BLOCK_WALK_OK));
    const std::vector<uint8_t> image = EncodeBlockImage(block);
    std::string why;
    // Reader and walk must agree on the limit, or a folder could be saved to a file that cannot be
    // opened again.
    T_BLOCK *back = DecodeBlockImage(image.data(), image.size(), "ok.blk", &why);
    EXPECT_NE(back, nullptr) << why;
    FreeBlock(back);
    FreeBlock(block);
}

TEST_F(BlockFile, ALinkOrAFileIsNoFolderToWalk)
{
    const fs::path f = Fixture();
    // The walk appends to a list, so the list has to be initialised before the first call.
    t_List list;
    InitBlockEntries(&list);
    // A link is refused as the starting folder too, not only when it is met inside a tree.
    EXPECT_EQ(WalkBlockFolder((f / "link-to-folder").string(), &list, nullptr, nullptr),
              uint32_t(BLOCK_WALK_UNREADABLE));
    EXPECT_EQ(WalkBlockFolder((f / "readme.txt").string(), &list, nullptr, nullptr), uint32_t(BLOCK_WALK_UNREADABLE));
    // The head has no successor, so the list is empty: neither refused walk added anything.
    EXPECT_EQ(list.head->succ, nullptr);
}

// ---- damaged files ------------------------------------------------------------------------------

std::vector<uint8_t> Header(uint32_t identifier, uint16_t type, uint16_t version)
{
    // The fields are little-endian: identifier at 0, type at 4, version at 6. Type 279 is 0x117
    // and becomes 17 01. The size at 8 stays 0, because only the caller knows the final length.
    std::vector<uint8_t> v(12, 0);
    for (int i = 0; i < 4; i++) {
        v[i] = uint8_t(identifier >> (8 * i));
    }
    v[4] = uint8_t(type), v[5] = uint8_t(type >> 8), v[6] = uint8_t(version), v[7] = uint8_t(version >> 8);
    return v;
}
// Appends the number low byte first, whatever the byte order of the machine.
void U32(std::vector<uint8_t> *v, uint32_t x)
{
    for (int i = 0; i < 4; i++) {
        v->push_back(uint8_t(x >> (8 * i)));
    }
}
// Appends one entry: flags, name length, name, 64-bit size as two words, number of children. That
// is 14 bytes plus the name, so "dir" takes 17. Nothing is checked, which lets the tests build
// broken entries. The length is one byte, so names must not exceed 255 here.
void Entry(std::vector<uint8_t> *v, uint8_t flags, const std::string &name, uint64_t size, uint32_t children)
{
    v->push_back(flags);
    v->push_back(uint8_t(name.size()));
    v->insert(v->end(), name.begin(), name.end());
    U32(v, uint32_t(size));
    U32(v, uint32_t(size >> 32));
    U32(v, children);
}
// A whole image: header with the right size unless told, source "S", the count, the body.
std::vector<uint8_t> Image(uint32_t count, const std::vector<uint8_t> &body, uint32_t identifier = BLOCK_IDENTIFIER,
                           uint16_t type = RT_BLOCKS, uint16_t version = BLOCK_VERSION, int32_t sizeskew = 0)
{
    std::vector<uint8_t> v = Header(identifier, type, version);
    U32(&v, 1);
    v.push_back('S');
    U32(&v, count);
    v.insert(v.end(), body.begin(), body.end());
    // The size can be filled in only when the body is in place. For the good image it is 12 + 4 +
    // 1 + 4 + 17 + 22 = 60; a sizeskew of -1 stores 59 in a file of 60 bytes.
    const uint32_t size = uint32_t(int64_t(v.size()) + sizeskew);
    for (int i = 0; i < 4; i++) {
        v[8 + i] = uint8_t(size >> (8 * i));
    }
    return v;
}

// Each case is decoded and compared with its expected outcome. The valid cases stand beside the
// broken ones so that a reader refusing everything would fail as well.
TEST(BlockReader, RefusesEveryBrokenRuleAndTakesTheGoodOne)
{
    std::vector<uint8_t> good;
    // "dir" announces one child and "file.txt" follows as that child. The image's count is 2, as
    // it covers all levels and not just the root.
    Entry(&good, 1, "dir", 0, 1);
    Entry(&good, 0, "file.txt", 12, 0);
    std::vector<uint8_t> deep;   // 65 nested folders
    for (int i = 0; i < 65; i++) {
        // Every folder holds the next one; the last, at i = 64, has no children, so depth is what
        // is wrong and not the child counts.
        Entry(&deep, 1, "d", 0, i < 64 ? 1 : 0);
    }
    const auto named = [](const std::string &name) {
        std::vector<uint8_t> v;
        Entry(&v, 0, name, 1, 0);
        return v;
    };
    std::vector<uint8_t> longname;
    Entry(&longname, 0, std::string(255, 'n'), 1, 0);
    // Byte 1 of an entry is its name length. Entry is called with a real name first and the length
    // is changed afterwards.
    longname[1] = 0;   // a 0-byte name: its bytes are left over
    std::vector<uint8_t> filekids, sizedfolder, pastkids, flags;
    // The child that "f" announces does follow, so the entries add up and the fault is that a file
    // has children.
    Entry(&filekids, 0, "f", 1, 1);
    Entry(&filekids, 0, "g", 1, 0);
    Entry(&sizedfolder, 1, "d", 5, 0);
    // Announces two children while only one entry comes after it.
    Entry(&pastkids, 1, "d", 0, 2);
    Entry(&pastkids, 0, "g", 1, 0);
    // BLOCK_ENTRY_FOLDER, 1, is the only flag there is, so 2 has to be refused.
    Entry(&flags, 2, "f", 1, 0);
    struct Case {
        const char *what;
        std::vector<uint8_t> image;
        bool ok;
    };
    std::vector<uint8_t> leftover = Image(2, good);
    leftover.push_back(0);
    // The size field is brought up to date with the added byte. Otherwise the size check would
    // refuse the image and the rule about left-over bytes would go untested.
    for (int i = 0; i < 4; i++) {
        leftover[8 + i] = uint8_t(leftover.size() >> (8 * i));
    }
    std::vector<uint8_t> bigsource = Header(BLOCK_IDENTIFIER, RT_BLOCKS, 1);
    U32(&bigsource, 4097);
    // All 4097 bytes of the source are present, so its length does not run past the end of the
    // file.
    bigsource.resize(bigsource.size() + 4097 + 4, 'p');
    for (int i = 0; i < 4; i++) {
        bigsource[8 + i] = uint8_t(bigsource.size() >> (8 * i));
    }
    std::vector<uint8_t> million = Image(1000001, {});
    // The name with a NUL is built with an explicit length of 3, as the literal alone would end at
    // "a". The last case is shorter than the 12-byte header, so the reader has to check the length
    // before it reads a field.
    const std::vector<Case> cases = {
        {"good", Image(2, good), true},
        {"no entries", Image(0, {}), true},
        {"bad identifier", Image(2, good, 0x004B4C43), false},
        {"bad type", Image(2, good, BLOCK_IDENTIFIER, 278), false},
        {"bad version", Image(2, good, BLOCK_IDENTIFIER, RT_BLOCKS, 2), false},
        {"size field short", Image(2, good, BLOCK_IDENTIFIER, RT_BLOCKS, 1, -1), false},
        {"size field long", Image(2, good, BLOCK_IDENTIFIER, RT_BLOCKS, 1, 1), false},
        {"count past the end", Image(3, good), false},
        {"more than a million", million, false},
        {"source past 4096", bigsource, false},
        {"name with slash", Image(1, named("a/b")), false},
        {"name with backslash", Image(1, named("a\\b")), false},
        {"name with NUL", Image(1, named(std::string("a\0b", 3))), false},
        {"name dot", Image(1, named(".")), false},
        {"name dot dot", Image(1, named("..")), false},
        {"name of 0 bytes", Image(1, longname), false},
        {"name of 255 bytes", Image(1, named(std::string(255, 'n'))), true},
        {"file with children", Image(2, filekids), false},
        {"folder with a size", Image(1, sizedfolder), false},
        {"children past the entries", Image(2, pastkids), false},
        {"unknown flags", Image(1, flags), false},
        {"depth beyond 64", Image(65, deep), false},
        {"bytes left over", leftover, false},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 10), false},
    };
    for (const Case &c : cases) {
        std::string why;
        T_BLOCK *block = DecodeBlockImage(c.image.data(), c.image.size(), "case.blk", &why);
        EXPECT_EQ(block != nullptr, c.ok) << c.what << ": " << why;
        if (block != nullptr) {
            // An accepted image has to encode to exactly the bytes it came from, so nothing in it
            // was skipped or corrected silently.
            EXPECT_EQ(EncodeBlockImage(block), c.image) << c.what;
        } else {
            // A refusal must give its reason, which ReadBlockFile's callers find in the log.
            EXPECT_FALSE(why.empty()) << c.what;
        }
        FreeBlock(block);
    }
}

// The reader over a fixed number of mutations of our writer's output: refused or read whole,
// and what is read writes back to the same bytes.
TEST(BlockReader, MutationsOfOurOutputAreReadWholeOrRefused)
{
    // Five entries on three levels, small but with a file inside a nested folder, so that changes
    // can hit child counts, sizes and names.
    T_BLOCK *block = NewBlock("m");
    AllocString("C:\\m", &block->source);
    T_BLOCK_ENTRY *d = AddBlockEntry(&block->entries, "dir", BLOCK_ENTRY_FOLDER, 0);
    AddBlockEntry(&d->children, "x.tex", 0, 77);
    T_BLOCK_ENTRY *e = AddBlockEntry(&d->children, "inner", BLOCK_ENTRY_FOLDER, 0);
    // A size of 2^40 needs the upper word: the low one is 0 and the high one 256. A reader or
    // writer dropping the upper half would not reproduce it.
    AddBlockEntry(&e->children, "y", 0, 1ull << 40);
    AddBlockEntry(&block->entries, "z.txt", 0, 0);
    const std::vector<uint8_t> seed = EncodeBlockImage(block);
    FreeBlock(block);
    // The fixed seed makes a failure repeatable; the index printed with it leads back to the same
    // mutation.
    std::mt19937 random(1234);
    uint32_t read = 0;
    for (int i = 0; i < 20000; i++) {
        std::vector<uint8_t> v = seed;
        // One to four changes on top of each other, each an overwritten byte, a cut or an inserted
        // byte.
        const int changes = 1 + int(random() % 4);
        for (int k = 0; k < changes; k++) {
            switch (random() % 3) {
            case 0:
                v[random() % v.size()] = uint8_t(random());
                break;
            case 1:
                // The new length runs from 0 to the present one, so this shortens or leaves the
                // image but never extends it.
                v.resize(random() % (v.size() + 1));
                break;
            default:
                v.insert(v.begin() + long(random() % (v.size() + 1)), uint8_t(random()));
                break;
            }
            // Another change would take a remainder by zero. The empty image is still given to the
            // reader.
            if (v.empty()) {
                break;
            }
        }
        std::string why;
        T_BLOCK *b = DecodeBlockImage(v.data(), v.size(), "m.blk", &why);
        if (b != nullptr) {
            read++;
            // Some mutations stay valid, such as another letter in a name or another file size.
            // They may be read, but every byte must come back, including the changed one.
            ASSERT_EQ(EncodeBlockImage(b), v) << i;
            FreeBlock(b);
        }
    }
    // Without this a reader that refused every image would pass the loop.
    EXPECT_GT(read, 0u);
}

// ---- a tree no one here wrote ------------------------------------------------------------------

TEST_F(BlockFile, ADebianDocumentationFolderIsIndexedAsItIsAndSurvivesAFile)
{
    const fs::path doc = "/usr/share/doc/base-files";
    // The folder exists only on some systems, so the test is skipped elsewhere rather than failed.
    if (!fs::is_directory(doc)) {
        GTEST_SKIP() << "base-files documentation not installed";
    }
    T_BLOCK *block = Walked(doc);
    // The contents differ between systems, so the disk itself is the only reference and no fixed
    // text is possible.
    EXPECT_EQ(Shape(&block->entries), DiskShape(doc));
    // Guards against an almost empty folder, where the comparison would prove little.
    EXPECT_GT(CountBlockEntries(&block->entries), 2u);
    AllocString(exectest::Sys(doc).c_str(), &block->source);
    const std::vector<uint8_t> image = EncodeBlockImage(block);
    const fs::path file = tmp / "base-files.blk";
    // The string is made from the byte range, so zero bytes in the image do not cut it short.
    exectest::Write(file, std::string(image.begin(), image.end()));
    // Goes through a real file and ReadBlockFile, where the other tests decode from memory.
    T_BLOCK *back = ReadBlockFile(exectest::Sys(file).c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Shape(&back->entries), DiskShape(doc));
    EXPECT_STREQ(back->source.text, block->source.text);
    FreeBlock(back);
    FreeBlock(block);
}

}  // namespace
