// Palette's file, type and tool: the file's body field by field and back, the count after a
// delete, damaged files refused or clamped, the window's fit, the export text and its name,
// the export's single main window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "application/drop.h"
#include "application/tests/app_fixture.h"
#include "exec/byteorder.h"
#include "exec/files.h"
#include "exec/tests/testing.h"
#include "intuition/window.h"
#include "platform/files.h"
#include "plugins/palette/palette.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The fixture installs the palette type for a test and gives it a temporary folder, then takes
// both away again. Its helpers work from two sides: Make builds a palette through the resource
// list, while Header, File and Entry lay out raw bytes, so that the decoder also meets images the
// writer would not produce. Names and At read a palette's list back for the checks.
class Palette : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A skip or a fatal failure in the base class leaves that function but not this one. The
        // flags are asked here so that the type is not installed on a fixture that was never set
        // up.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        folder = exectest::UniqueTempFolder("palette");
        ASSERT_TRUE(InstallPaletteType());
    }
    void TearDown() override
    {
        // The type goes before the base TearDown, the reverse of the order in SetUp, so it is
        // removed while the application it was installed in still stands.
        RemovePaletteType();
        exectest::RemoveTempFolder(folder);
        AppTest::TearDown();
    }
    std::string Path(const char *name) const { return exectest::Sys(folder / name); }
    // A palette resource of the list, named as a file's bare name is.
    static T_PALETTE *Make(const char *name, std::initializer_list<std::pair<T_RGBA, const char *>> colours)
    {
        // The cast holds as long as the resource is the first member of T_PALETTE. The colours are
        // then added in the order of the initializer list, which the checks by index rely on.
        auto *p = reinterpret_cast<T_PALETTE *>(CreateResource(PaletteList(), name, nullptr, 0));
        for (const auto &[rgba, n] : colours) {
            AddPaletteColour(p, rgba, n);
        }
        return p;
    }
    static Bytes Header(uint32_t identifier = PALETTE_IDENTIFIER, uint16_t type = RT_PALETTES, uint16_t version = 1)
    {
        // The vector starts as zeros, so the header bytes from offset 8 on stay 0. The defaults
        // give a header the decoder accepts; a test changes one argument to damage one field.
        Bytes b(RESOURCE_HEADER_SIZE);
        PutLe32(b.data(), identifier);
        PutLe16(b.data() + 4, type);
        PutLe16(b.data() + 6, version);
        return b;
    }
    static void Put32(Bytes &b, uint32_t v)
    {
        b.resize(b.size() + 4);
        PutLe32(b.data() + b.size() - 4, v);
    }
    static void PutF(Bytes &b, float f)
    {
        // Copying the four bytes keeps the float's exact bit pattern, so NaN and infinity reach
        // the file image unchanged, and no aliasing rule is broken.
        uint32_t v;
        std::memcpy(&v, &f, 4);
        Put32(b, v);
    }
    // A whole file: the header, N, the placement, then the entries as given.
    static Bytes File(uint32_t count, const Bytes &entries, const Bytes &header = Header())
    {
        // The count is written as given, not taken from the entries, so a case can promise two
        // colours and hold one. The eight placement bytes are four little-endian 16-bit values, 1,
        // 2, 3 and 4. After a 12-byte header the first entry therefore starts at 12 + 4 + 8 = 24.
        Bytes b = header;
        Put32(b, count);
        b.insert(b.end(), {1, 0, 2, 0, 3, 0, 4, 0});
        b.insert(b.end(), entries.begin(), entries.end());
        return b;
    }
    static Bytes Entry(float r, float g, float b, float a, uint32_t length, const std::string &name)
    {
        // An entry takes 16 bytes of channels, 4 of length and then the name. The length is passed
        // apart from the name so that the two can disagree, and the caller supplies the closing
        // zeros as part of the name.
        Bytes e;
        PutF(e, r), PutF(e, g), PutF(e, b), PutF(e, a);
        Put32(e, length);
        e.insert(e.end(), name.begin(), name.end());
        return e;
    }
    static std::vector<std::string> Names(const T_PALETTE *p)
    {
        std::vector<std::string> out;
        // The list ends in a tail node that has no successor and is no colour, so the loop stops
        // on it. In an empty list the head is already that node and the result is empty. The cast
        // needs the node to be the first member of T_PALETTE_COLOUR.
        for (const t_Node *n = p->colours.head; n->succ != nullptr; n = n->succ) {
            out.emplace_back(reinterpret_cast<const T_PALETTE_COLOUR *>(n)->name);
        }
        return out;
    }
    static T_PALETTE_COLOUR *At(T_PALETTE *p, uint32_t index)
    {
        t_Node *n = p->colours.head;
        // The walk also stops at the tail node, so an index past the end gives null and not the
        // tail cast to a colour: with two colours, index 2 lands on the tail.
        for (uint32_t i = 0; i < index && n->succ != nullptr; i++) {
            n = n->succ;
        }
        return n->succ != nullptr ? reinterpret_cast<T_PALETTE_COLOUR *>(n) : nullptr;
    }
    fs::path folder;
};

TEST_F(Palette, ThreeColoursWriteAnEightyOneByteBodyAndReadBackEqual)
{
    // The body is 4 bytes of count and 8 of placement, then 16 + 4 + L for a colour, where L is
    // the characters plus two zeros. That makes 12 + 23 + 24 + 22 = 81. The channel values are
    // exact in binary, so they can be compared for equality after the round trip.
    T_PALETTE *p = Make("three", {{{255, 0, 0, 255}, "a"}, {{1.5f, 2, 3, 4}, "bc"}, {{0, 0, 0, 0}, ""}});
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "three");
    // The negative y shows that the placement is read back as a signed value.
    p->x = 10, p->y = -20, p->width = 148, p->height = 54;
    const std::string path = Path("three.pal");
    ASSERT_NE(SaveResourceAsSafe(&p->resource, path.c_str()), 0u);
    const Bytes file = exectest::ReadBytes(folder / "three.pal");
    ASSERT_EQ(file.size(), RESOURCE_HEADER_SIZE + 81);
    EXPECT_EQ(Le32(file.data()), PALETTE_IDENTIFIER);
    EXPECT_EQ(Le16(file.data() + 4), RT_PALETTES);
    EXPECT_EQ(Le16(file.data() + 6), PALETTE_VERSION);
    EXPECT_EQ(Le32(file.data() + 12), 3u);
    // The name "bc" is four bytes: its two characters and two zeros.
    EXPECT_EQ(Le32(file.data() + 12 + 12 + 23 + 16), 4u);
    EXPECT_FALSE(fs::exists(folder / "three.pal.tmp"));

    // This palette is read apart from the one built above and belongs to the test, which frees it.
    // The body holds neither the palette's name nor HSI values: the name comes from the file's
    // bare name and HSI is worked out from the channels.
    T_PALETTE *back = ReadPaletteFile(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->name, "three");
    EXPECT_EQ(back->count, 3u);
    EXPECT_EQ(back->x, 10);
    EXPECT_EQ(back->y, -20);
    EXPECT_EQ(back->width, 148);
    EXPECT_EQ(back->height, 54);
    EXPECT_EQ(Names(back), (std::vector<std::string>{"a", "bc", ""}));
    EXPECT_EQ(At(back, 1)->rgba.r, 1.5f);
    EXPECT_EQ(At(back, 1)->rgba.a, 4.0f);
    EXPECT_EQ(At(back, 0)->hsi.i, 255.0f);   // HSI follows the colour read
    FreePalette(back);
}

TEST_F(Palette, TheCountWrittenFollowsTheListAfterADelete)
{
    T_PALETTE *p = Make("fewer", {{{1, 1, 1, 255}, "one"}, {{2, 2, 2, 255}, "two"}, {{3, 3, 3, 255}, "three"}});
    // Taking out the middle colour shows that its neighbours are joined and keep their order.
    DeletePaletteColour(p, At(p, 1));
    p->count = 99;                           // a stale count is not what is written
    const std::string path = Path("fewer.pal");
    ASSERT_NE(SaveResourceAsSafe(&p->resource, path.c_str()), 0u);
    // Offset 12 is the first field after the header. A count larger than the entries present would
    // make the file unreadable, as the case "two colours, one there" below shows, so the writer
    // has to count the list itself.
    EXPECT_EQ(Le32(exectest::ReadBytes(folder / "fewer.pal").data() + 12), 2u);
    T_PALETTE *back = ReadPaletteFile(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Names(back), (std::vector<std::string>{"one", "three"}));
    FreePalette(back);
}

TEST_F(Palette, TheResourceTypeOpensByNameFromItsFolderForm)
{
    // These fields tie a .pal file to the type. Version 1 is also what Header writes by default,
    // and an image with version 2 is refused further down.
    const T_RESOURCE_HANDLER *h = GetResourceHandler(RT_PALETTES);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->handler.node.name, "Palettes");
    EXPECT_EQ(h->identifier, PALETTE_IDENTIFIER);
    EXPECT_EQ(h->version, 1);
    EXPECT_STREQ(h->extension, ".pal");
    EXPECT_EQ(h->handler.node.pri, -10);
    EXPECT_STREQ(PaletteList()->node.name, "Palettes");
    T_PALETTE *p = Make("opened", {{{9, 8, 7, 6}, "x"}});
    ASSERT_NE(SaveResourceAsSafe(&p->resource, Path("opened.pal").c_str()), 0u);
    // With the built palette off the list, the open below has to read the file.
    EXPECT_TRUE(RemoveResource(&p->resource));
    // Opened as the tool opens a file: the type reads it and the list holds it once.
    auto *a = reinterpret_cast<T_PALETTE *>(OpenResource(PaletteList(), Path("opened.pal").c_str(), RF_SHARE, 0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Names(a), std::vector<std::string>{"x"});
    EXPECT_STREQ(a->name, "opened");
    // A second shared open hands back the same resource and raises its use count to 2; no second
    // copy is read.
    EXPECT_EQ(OpenResource(PaletteList(), Path("opened.pal").c_str(), RF_SHARE, 0), &a->resource);
    EXPECT_EQ(a->resource.usecount, 2u);
}

TEST_F(Palette, DamagedFilesAreRefused)
{
    // The undamaged image is 12 + 12 + 23 = 47 bytes. It is decoded first, so that the refusals
    // below come from the damage and not from the helpers that build the images.
    const Bytes good = File(1, Entry(1, 2, 3, 4, 3, std::string("a\0\0", 3)));
    ASSERT_NE(DecodePaletteImage(good.data(), good.size(), "good.pal"), nullptr);
    struct Case {
        const char *what;
        Bytes file;
    };
    // The cuts fall at byte 10 in the header, 20 in the count and placement, 34 in the first entry
    // and 46, one short of the whole. For L = 0 and L = 1 eight bytes follow, so it is the length
    // that is refused, being too small for two zeros. L = 130 has its full 130 bytes and fails for
    // being over 129, which the next test accepts. The header cases hold no colours, so just the
    // header is at fault.
    const Case cases[] = {
        {"cut in the header", Bytes(good.begin(), good.begin() + 10)},
        {"cut in the fixed body", Bytes(good.begin(), good.begin() + 20)},
        {"cut in an entry", Bytes(good.begin(), good.begin() + 24 + 10)},
        {"cut in a name", Bytes(good.begin(), good.end() - 1)},
        {"N = 0xFFFFFFFF", File(0xFFFFFFFFu, Entry(1, 2, 3, 4, 3, std::string("a\0\0", 3)))},
        {"two colours, one there", File(2, Entry(1, 2, 3, 4, 3, std::string("a\0\0", 3)))},
        {"L = 0", File(1, Entry(1, 2, 3, 4, 0, std::string(8, '\0')))},
        {"L = 1", File(1, Entry(1, 2, 3, 4, 1, std::string(8, '\0')))},
        {"L = 1,000,000", File(1, Entry(1, 2, 3, 4, 1000000, std::string(8, '\0')))},
        {"L = 130", File(1, Entry(1, 2, 3, 4, 130, std::string(130, '\0')))},
        {"a name without its zeros", File(1, Entry(1, 2, 3, 4, 3, "abc"))},
        {"one zero only", File(1, Entry(1, 2, 3, 4, 3, std::string("ab\0", 3)))},
        {"another identifier", File(0, {}, Header(0x00544558))},
        {"another type", File(0, {}, Header(PALETTE_IDENTIFIER, RT_TEXTURES))},
        {"a newer version", File(0, {}, Header(PALETTE_IDENTIFIER, RT_PALETTES, 2))},
    };
    for (const Case &c : cases) {
        // An exact-size copy, so that a read past it is seen under the sanitizer.
        const Bytes copy = c.file;
        EXPECT_EQ(DecodePaletteImage(copy.data(), copy.size(), "bad.pal"), nullptr) << c.what;
    }
    // A file that does not exist gives null, the same answer as a damaged one.
    EXPECT_EQ(ReadPaletteFile(Path("absent.pal").c_str()), nullptr);
}

TEST_F(Palette, ChannelsOutsideTheRangeAreClampedAndLongNamesKept)
{
    // 127 characters and two zeros make L = 129, and the name must come back whole.
    const std::string longest(127, 'n');
    // Comparisons with NaN are false, so a clamp must deal with it on purpose; 0 is expected. Of
    // the others, -5 becomes 0, while 300 and infinity become 255.
    Bytes entries = Entry(std::numeric_limits<float>::quiet_NaN(), -5, 300, std::numeric_limits<float>::infinity(),
                          129, longest + std::string(2, '\0'));
    const Bytes file = File(1, entries);
    // The palette's name is the path without folder and extension, cut to 31 characters. The bare
    // name here has 33, so its final "31" is lost.
    T_PALETTE *p = DecodePaletteImage(file.data(), file.size(), "C:\\Some\\Folder\\a_palette_name_far_longer_than_31.pal");
    ASSERT_NE(p, nullptr);
    const T_PALETTE_COLOUR *c = At(p, 0);
    EXPECT_EQ(c->rgba.r, 0.0f);
    EXPECT_EQ(c->rgba.g, 0.0f);
    EXPECT_EQ(c->rgba.b, 255.0f);
    EXPECT_EQ(c->rgba.a, 255.0f);
    EXPECT_EQ(std::string(c->name), longest);
    EXPECT_STREQ(p->name, "a_palette_name_far_longer_than_");
    EXPECT_EQ(std::strlen(p->name), 31u);
    FreePalette(p);
}

TEST_F(Palette, EveryCutAndFlippedByteOfAFileIsReadSafely)
{
    T_PALETTE *p = Make("seed", {{{255, 0, 0, 255}, "red"}, {{0, 255, 0, 255}, "green"}, {{0, 0, 255, 128}, ""}});
    ASSERT_NE(SaveResourceAsSafe(&p->resource, Path("seed.pal").c_str()), 0u);
    const Bytes file = exectest::ReadBytes(folder / "seed.pal");
    uint32_t read = 0;
    // The bound includes the full size, so the last round decodes the uncut file and is the one
    // that may succeed. At cut 0 the vector is empty and its data pointer may be null. FreePalette
    // is handed null for the refused cuts and has to accept it.
    for (size_t cut = 0; cut <= file.size(); cut++) {
        const Bytes copy(file.begin(), file.begin() + long(cut));
        T_PALETTE *q = DecodePaletteImage(copy.data(), copy.size(), "cut.pal");
        read += q != nullptr;
        FreePalette(q);
    }
    EXPECT_EQ(read, 1u);                      // only the whole file
    for (size_t at = 0; at < file.size(); at++) {
        // A byte is cleared, filled with ones, and has its top bit toggled. The result is not
        // checked, because a changed channel or letter can still decode while a changed length or
        // identifier may not. The loop is there to bring out bad reads and failures in freeing.
        for (uint8_t value : {uint8_t(0), uint8_t(0xFF), uint8_t(file[at] ^ 0x80)}) {
            Bytes copy = file;
            copy[at] = value;
            FreePalette(DecodePaletteImage(copy.data(), copy.size(), "flip.pal"));
        }
    }
}

TEST_F(Palette, TheFitHoldsEverySwatch)
{
    struct Case {
        uint32_t count;
        int32_t width, height;
    };
    // Up to 8 colours get the same smallest area, so an empty palette still has a row. The heights
    // are multiples of 18, and the widths differ by multiples of 18: 148 is 130 + 18, 274 is 130 +
    // 8 * 18 and 670 is 130 + 30 * 18. Twenty colours get a narrower but taller area than eight.
    const Case cases[] = {
        {0, 148, 18}, {1, 148, 18}, {5, 148, 18}, {7, 148, 18}, {8, 148, 18},
        {20, 130, 54}, {100, 274, 126}, {256, 670, 126},
    };
    for (const Case &c : cases) {
        const T_PALETTE_FIT fit = FitPaletteArea(c.count);
        EXPECT_EQ(fit.width, c.width) << c.count;
        EXPECT_EQ(fit.height, c.height) << c.count;
        // The squares as the swatches wrap them: every one inside the area.
        int32_t x = PALETTE_INSET, y = PALETTE_INSET;
        for (uint32_t i = 0; i < c.count; i++) {
            // The swatch's right edge decides the wrap, not the cell's, so the gap after the last
            // swatch of a row need not fit. As this keeps the squares within the width, the bottom
            // edge is what is left to check.
            if (x + PALETTE_SWATCH > fit.width) {
                x = PALETTE_INSET;
                y += PALETTE_CELL;
            }
            EXPECT_LE(y + PALETTE_SWATCH, fit.height) << c.count << " swatch " << i;
            x += PALETTE_CELL;
        }
    }
}

TEST_F(Palette, TheExportWritesOneArgbWordALine)
{
    // The word is alpha, red, green, blue: 128, 16, 32, 48 gives 0x80102030. There is no padding,
    // so a colour of zeros is written as 0x0.
    T_PALETTE *p = Make("hex", {{{255, 0, 0, 255}, "red"}, {{0, 0, 0, 0}, "none"}, {{16, 32, 48, 128}, "mid"}});
    EXPECT_EQ(PaletteText(p), "0xffff0000\r\n0x0\r\n0x80102030\r\n");
    EXPECT_EQ(PaletteTextFileName("hex"), "hex.txt");
    // Folder parts go with either kind of slash, and a name that leaves nothing usable becomes
    // "palette". A palette's name thus cannot steer the export into another folder.
    EXPECT_EQ(PaletteTextFileName("..\\..\\System\\evil"), "evil.txt");
    EXPECT_EQ(PaletteTextFileName("a/b/c"), "c.txt");
    EXPECT_EQ(PaletteTextFileName(".."), "palette.txt");
    EXPECT_EQ(PaletteTextFileName(""), "palette.txt");
}

TEST_F(Palette, TheTextFileIsWrittenInThePalettesFolder)
{
    T_PALETTE *p = Make("..\\..\\escape", {{{255, 0, 0, 255}, "red"}});
    // The name is also set directly, so that it holds the folder parts whatever CreateResource
    // made of its argument.
    std::snprintf(p->name, sizeof(p->name), "%s", "..\\..\\escape");
    ASSERT_TRUE(ExportPaletteText(p));
    // The export goes to the system's palette folder and not to the test's temporary one, so the
    // test has to remove the file itself.
    const fs::path written = fs::path(platform::HostPath(MakeSystemPath("Resources\\Palettes"))) / "escape.txt";
    EXPECT_EQ(exectest::Read(written), "0xffff0000\r\n");
    fs::remove(written);
}

TEST_F(Palette, AnImportedTexturePaletteKeepsOneBlack)
{
    // Entries 0 to 199 are black and those from 200 on are distinct colours. Entry 0 alone among
    // the blacks gets alpha 255 below, which tells it from the others.
    uint8_t entries[4 * PALETTE_TEXTURE_ENTRIES] = {};
    for (uint32_t i = 200; i < PALETTE_TEXTURE_ENTRIES; i++) {
        entries[4 * i] = uint8_t(i), entries[4 * i + 1] = 1, entries[4 * i + 2] = 2, entries[4 * i + 3] = 255;
    }
    entries[3] = 255;
    T_PALETTE *p = Make("imported", {});
    // One black and the 56 entries from 200 to 255 make 57. Entries 1 to 199 are dropped although
    // their alpha differs from entry 0's, so black is judged by red, green and blue; the first one
    // is kept.
    EXPECT_EQ(AddTexturePaletteColours(p, entries, "Colour"), 57u);
    EXPECT_EQ(CountPaletteColours(p), 57u);
    EXPECT_EQ(At(p, 0)->rgba.r + At(p, 0)->rgba.g + At(p, 0)->rgba.b, 0.0f);
    EXPECT_EQ(At(p, 0)->rgba.a, 255.0f);
    EXPECT_EQ(At(p, 1)->rgba.r, 200.0f);     // in order after it
    EXPECT_EQ(At(p, 56)->rgba.r, 255.0f);
    EXPECT_STREQ(At(p, 1)->name, "Colour");
}

TEST_F(Palette, TheExportOpensOneMainWindow)
{
    // The braces zero the record, so fields not set here are not left undefined.
    T_CREATE_APPLICATION record{};
    record.x = 20, record.y = 30, record.width = 300, record.height = 200;
    t_Window *main = OpenPaletteTool(&record);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(IFindWindow("Colour Palette"), main);
    EXPECT_EQ(OpenPaletteTool(&record), nullptr);  // the open one is activated instead
    EXPECT_NE(GetResourceHandler(RT_PALETTES), nullptr);
    RemoveWindow(main);
}

TEST_F(Palette, PaletteWindowsAreNewOrTheirFilesOnce)
{
    T_CREATE_APPLICATION record{};
    record.width = 400, record.height = 300;
    t_Window *main = OpenPaletteTool(&record);
    ASSERT_NE(main, nullptr);
    // Without a path the window gets a new palette and the number forms its title. With a path the
    // title comes from the file, as number 3 below shows.
    t_Window *first = OpenPaletteDocument(main, nullptr, 1);
    t_Window *second = OpenPaletteDocument(main, nullptr, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->node.name, "Palette-1");
    EXPECT_STREQ(second->node.name, "Palette-2");
    EXPECT_EQ(first->parent, main);
    T_PALETTE_DOC *doc = FindPaletteDoc(first);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->flags & PALETTE_HAS_FILE, 0u);
    // Empty: one row, to press on.
    EXPECT_EQ(first->user.w, 148);
    EXPECT_EQ(first->user.h, 18);

    T_PALETTE *p = Make("twenty", {});
    for (int i = 0; i < 20; i++) {
        AddPaletteColour(p, T_RGBA{float(i * 10), 0, 0, 255}, "c");
    }
    ASSERT_NE(SaveResourceAsSafe(&p->resource, Path("twenty.pal").c_str()), 0u);
    // The list must not keep the palette built here: the window is to read the file, and the last
    // lookup of "twenty" expects to find nothing.
    RemoveResource(&p->resource);
    t_Window *file = OpenPaletteDocument(main, Path("twenty.pal").c_str(), 3);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->node.name, "twenty");
    EXPECT_EQ(FindPaletteDoc(file)->flags & PALETTE_HAS_FILE, PALETTE_HAS_FILE);
    EXPECT_EQ(CountPaletteColours(FindPaletteDoc(file)->palette), 20u);
    // These are the figures the fit gives for 20 colours.
    EXPECT_EQ(file->user.w, 130);
    EXPECT_EQ(file->user.h, 54);
    // A path already open returns its window, and the number 4 goes unused.
    EXPECT_EQ(OpenPaletteDocument(main, Path("twenty.pal").c_str(), 4), file);

    // Three bytes are less than a header, so the reader refuses the file. The lookup then shows
    // that no window was left behind.
    exectest::Write(folder / "broken.pal", "LAP");
    EXPECT_EQ(OpenPaletteDocument(main, Path("broken.pal").c_str(), 5), nullptr);
    EXPECT_EQ(IFindWindow("broken"), nullptr);

    // A closed window releases its palette.
    SendWindowMessage(file, 0, ACT_TERMINATE, nullptr);
    // The window held the last use of this palette, so finding no such name shows that closing
    // gave it up.
    EXPECT_EQ(FindHResource(PaletteList()->head, "twenty"), nullptr);
    RemoveWindow(main);
}

TEST_F(Palette, DropsDeletesAndSaveAsFollowTheWindow)
{
    T_CREATE_APPLICATION record{};
    record.width = 400, record.height = 300;
    t_Window *main = OpenPaletteTool(&record);
    t_Window *window = OpenPaletteDocument(main, nullptr, 1);
    T_PALETTE_DOC *doc = FindPaletteDoc(window);
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->modified);               // the fit's own resize marks nothing
    // The colour is a local of the loop, which is enough because the message is handled before the
    // call returns. The result 1 means the drop was taken.
    for (float red : {255.0f, 128.0f, 1.0f}) {
        T_RGBA colour{red, 0, 0, 255};
        EXPECT_EQ(SendWindowMessage(window, DROP_COLOUR, ACT_RECEIVE_OBJECT, &colour), 1u);
    }
    EXPECT_TRUE(doc->modified);
    EXPECT_EQ(CountPaletteColours(doc->palette), 3u);
    EXPECT_STREQ(doc->current->name, "Colour");
    // The middle colour, red 128, is made current and deleted. Red 255 and 1 remain, which is why
    // index 1 of the saved file is expected to hold 1.
    doc->current = At(doc->palette, 1);
    EXPECT_TRUE(DeleteCurrentColour(doc));
    EXPECT_EQ(doc->current, nullptr);
    EXPECT_FALSE(DeleteCurrentColour(doc));    // none current: nothing more goes

    // Saving under a path also renames the palette and its window after the file, sets the file
    // flag and clears the modified mark.
    ASSERT_TRUE(SavePaletteDocument(doc, Path("mine.pal").c_str()));
    EXPECT_FALSE(doc->modified);
    EXPECT_EQ(doc->flags & PALETTE_HAS_FILE, PALETTE_HAS_FILE);
    EXPECT_STREQ(window->node.name, "mine");
    EXPECT_STREQ(doc->palette->name, "mine");
    T_PALETTE *back = ReadPaletteFile(Path("mine.pal").c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(CountPaletteColours(back), 2u);
    EXPECT_EQ(At(back, 1)->rgba.r, 1.0f);
    // The size stored is the window's outer one, not the inner area that the fit is compared with.
    EXPECT_EQ(back->width, window->pos.w);
    EXPECT_EQ(back->height, window->pos.h);
    FreePalette(back);
    RemoveWindow(main);
}

}  // namespace
