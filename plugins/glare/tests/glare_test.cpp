// The glare script writer against the game's loader, the controls' mapping and the set-up
// block "AppGlare".
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "plugins/glare/glare.h"
#include "sfx/tests/sfx_fixture.h"

namespace {

// Builds glares in memory, writes them with SaveGlares and loads them into a second list, so that
// each field can be compared with its source. The fixture holds both lists, sets the base fixture
// up before them and empties them before the base is torn down. The script tests go through the
// base's resource folders, while the mapping and state tests are plain functions of their input.
// The state tests share Example(), whose block is encoded, parsed back and then damaged one spot
// at a time. The last two tests take their files from folders named by environment variables.
class GlareScript : public sfxtest::SfxTest {
protected:
    t_List glares{}, back{};
    void SetUp() override
    {
        sfxtest::SfxTest::SetUp();
        InitList(&glares, "Flares", RemoveGlare, 0);
        InitList(&back, "Flares", RemoveGlare, 0);
    }
    void TearDown() override
    {
        EmptyList(&glares, 0);
        EmptyList(&back, 0);
        sfxtest::SfxTest::TearDown();
    }
};

// Counts from 1. The list ends in a node whose succ is null and which is no entry, so an index
// past the end gives null, as does an empty list. With three entries, i = 3 moves twice and lands
// on the third; i = 4 moves three times, reaches the end node and gives null. The cast relies on
// the node being the first member of T_GLARE.
T_GLARE *At(t_List *l, uint32_t i)
{
    t_Node *n = l->head;
    for (uint32_t k = 1; k < i && n->succ != nullptr; k++) {
        n = n->succ;
    }
    return n->succ != nullptr ? reinterpret_cast<T_GLARE *>(n) : nullptr;
}

// The second loop pairs entries by position, so the loader must keep the order in which the glares
// were made.
TEST_F(GlareScript, EveryFieldReadsBackEqualThroughTheGameLoader)
{
    struct Case {
        const char *name, *halo, *flare;
        uint32_t elements;
    };
    // One glare with both names and 32 elements, one with a halo alone, and one with a flare alone
    // whose name holds the script's own delimiter.
    const Case cases[] = {{"Sun", "Halo.tga", "Flares.tga", 32}, {"No elements", "Halo.tga", nullptr, 0},
                          {"One \"quoted\"", nullptr, "Flares.tga", 1}};
    for (const Case &c : cases) {
        T_GLARE *g = NewGlare(&glares, c.name);
        if (c.halo != nullptr) {
            AllocString(c.halo, &g->haloname);
            g->haloscale = 5000.25f;
            g->halocolour = 0x7F000000u;
            // A third has no exact decimal form, so it comes back bit for bit only if the writer
            // prints enough digits.
            g->halospin = 1.0f / 3.0f;
        }
        if (c.flare != nullptr) {
            AllocString(c.flare, &g->flarename);
        }
        g->images = c.elements;
        for (uint32_t i = 0; i < c.elements; i++) {
            // Gives the elements differing values, so a swapped field or index shows. For i = 31
            // the colour is 0x1F3E5D, the alpha 217, the frame 31 and the detail 3. The 1e-7 keeps
            // the first position tiny but not zero, and i + 3 keeps the divisor from being zero.
            g->image[i] = {0x10203u * i & 0xFFFFFFu, i * 7 % 256, uint16_t(i), uint16_t(i % 4), 0.1f * float(i) + 1e-7f,
                           1.0f / float(i + 3)};
        }
    }
    const std::string path = std::string(MakeResourcePath("Scripts")) + "Flares.ini";
    ASSERT_TRUE(SaveGlares(path.c_str(), &glares));
    // The writer adds .crf to the name it is given and leaves no plain file beside it. The loader
    // gets the name without .crf and must still find the script.
    EXPECT_TRUE(std::filesystem::exists(root / "System" / "Resources" / "Scripts" / "Flares.ini.crf"));
    EXPECT_FALSE(std::filesystem::exists(root / "System" / "Resources" / "Scripts" / "Flares.ini"));
    LoadGlares(nullptr, path.c_str(), &back);
    // Stops the test here on a wrong count, because the loop below uses what At returns without a
    // null check.
    ASSERT_EQ(CountListEntries(&back), 3u);
    for (uint32_t k = 1; k <= 3; k++) {
        SCOPED_TRACE(k);
        const T_GLARE *a = At(&glares, k), *b = At(&back, k);
        // The third name changes on its way through the script and is checked after the loop.
        if (k != 3) {
            EXPECT_STREQ(b->node.name, a->node.name);
        }
        // Two null pointers compare equal here but null and "" do not, so a name that was never
        // set must come back null.
        EXPECT_STREQ(b->haloname.text, a->haloname.text);
        EXPECT_STREQ(b->flarename.text, a->flarename.text);
        // Without a halo name this test sets no halo numbers, so there are none to compare.
        if (a->haloname.text != nullptr) {
            // Compares the bytes of the floats, so even a difference in the last bit fails.
            EXPECT_EQ(0, std::memcmp(&a->haloscale, &b->haloscale, 4));
            EXPECT_EQ(0, std::memcmp(&a->halospin, &b->halospin, 4));
            EXPECT_EQ(a->halocolour, b->halocolour);
        }
        // Must hold before the loop, which indexes both image arrays by a's count.
        ASSERT_EQ(b->images, a->images);
        for (uint32_t i = 0; i < a->images; i++) {
            EXPECT_EQ(b->image[i].colour, a->image[i].colour) << i;
            EXPECT_EQ(b->image[i].alpha, a->image[i].alpha) << i;
            EXPECT_EQ(b->image[i].frame, a->image[i].frame) << i;
            EXPECT_EQ(b->image[i].detail, a->image[i].detail) << i;
            EXPECT_EQ(0, std::memcmp(&a->image[i].position, &b->image[i].position, 4)) << i;
            EXPECT_EQ(0, std::memcmp(&a->image[i].size, &b->image[i].size, 4)) << i;
        }
    }
    // Names stand between double quotes in the script, so the writer turns those inside a name
    // into single ones.
    EXPECT_STREQ(At(&back, 3)->node.name, "One 'quoted'");
}

TEST(GlareControls, TheMappingTable)
{
    // Exact comparison works because the steps are powers of two: 128 / 256 is 0.5 and 4096 / 4096
    // is 1.
    EXPECT_EQ(GlarePositionOf(128), 0.5f);
    EXPECT_EQ(GlareSizeOf(4096), 1.0f);
    EXPECT_EQ(GlareSpinOf(4096), 1.0f) << "radians";
    EXPECT_EQ(GlarePositionControl(0.5f), 128);
    EXPECT_EQ(GlareSizeControl(1.0f), 4096);
    EXPECT_EQ(GlareSpinControl(1.0f), 4096);
    EXPECT_EQ(GlareHaloScaleControl(4096.0f), 4096);
    // 200 is 0xC8, which goes in the top byte. Reading the alpha back ignores the three colour
    // bytes, as the 0xC8FFFFFF case shows.
    EXPECT_EQ(GlareHaloColourOf(200), 0xC8000000u) << "black with that alpha";
    EXPECT_EQ(GlareHaloAlphaControl(0xC8FFFFFFu), 200);
    // Outside the ranges: shown at the end, the field unchanged (the mapping only reads).
    EXPECT_EQ(GlarePositionControl(1.5f), 255);
    // 9 * 4096 would be 36864, which is held at the control's end of 32768; a negative size is
    // held at 0.
    EXPECT_EQ(GlareSizeControl(9.0f), 32768);
    EXPECT_EQ(GlareSizeControl(-1.0f), 0);
    const T_GLARE_IMAGE e = NewGlareElement(5);
    EXPECT_EQ(e.colour, 0xFFFFFFu);
    EXPECT_EQ(e.alpha, 128u);
    // Checked in whole control steps, so the exact float is left open; 50 lies near 50 / 256,
    // about 0.195.
    EXPECT_EQ(GlarePositionControl(e.position), 50);
    EXPECT_EQ(e.size, 1.0f);
    EXPECT_EQ(e.frame, 5);
    EXPECT_EQ(e.detail, 3);
}

// The first document fills in the optional parts, the second has only a name. The size formula and
// the damage offsets in the tests below depend on these strings and on the two selected elements.
T_GLARE_TOOL_STATE Example()
{
    T_GLARE_TOOL_STATE s;
    std::snprintf(s.scripts, sizeof(s.scripts), "C:\\ZVX\\Resources\\Scripts\\Glares\\");
    std::snprintf(s.textures, sizeof(s.textures), "C:\\ZVX\\Resources\\Textures\\");
    T_GLARE_DOC_ENTRY a;
    a.name = "C:\\ZVX\\Resources\\Scripts\\Glares\\Sun.ini";
    a.background = "C:\\sky.tga";
    a.selected = {0, 2};
    a.colour = 0xFF203040u, a.panels = 5, a.view = 9, a.current = 2, a.lightx = 100, a.lighty = 60, a.editinfo = 0;
    T_GLARE_DOC_ENTRY b;
    b.name = "New Document 1";
    s.docs = {a, b};
    return s;
}

TEST(GlareState, TheBlockHasTheSizeOfTheFormulaAndReadsBack)
{
    const T_GLARE_TOOL_STATE s = Example();
    const std::vector<uint8_t> block = EncodeGlareToolState(s);
    // The fixed part is 536 bytes. Each document adds 40, its name with the zero, its background
    // with the zero if it has one, and 4 for each selected element. The first takes 40 + 39 + 1 +
    // 11 + 8 = 99 and the second 55, so the block has 690 bytes.
    const uint32_t formula = 536 + (40 + uint32_t(s.docs[0].name.size()) + 1 + 11 + 8) + (40 + 15);
    EXPECT_EQ(block.size(), formula);
    T_GLARE_TOOL_STATE back;
    ASSERT_EQ(ParseGlareToolState(block.data(), uint32_t(block.size()), &back), GLARE_STATE_READ);
    ASSERT_EQ(back.docs.size(), 2u);
    const T_GLARE_DOC_ENTRY &e = back.docs[0];
    EXPECT_EQ(e.name, s.docs[0].name);
    EXPECT_EQ(e.background, "C:\\sky.tga");
    EXPECT_EQ(e.selected, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(e.colour, 0xFF203040u);
    EXPECT_EQ(e.panels, 5u);
    EXPECT_EQ(e.view, 9u);
    EXPECT_EQ(e.current, 2u);
    EXPECT_EQ(e.lightx, 100u);
    EXPECT_EQ(e.lighty, 60u);
    EXPECT_EQ(e.editinfo, 0u);
    EXPECT_EQ(back.docs[1].name, "New Document 1");
    // Example() never sets nextid, so this is the value a state has without one being chosen.
    EXPECT_EQ(back.nextid, GLARE_FIRST_ID);
}

TEST(GlareState, WrongMarksAndDamagedBlocksAreReplaced)
{
    const std::vector<uint8_t> good = EncodeGlareToolState(Example());
    // Overwrites four bytes at a byte offset; memcpy needs no alignment there.
    auto word = [](std::vector<uint8_t> &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    constexpr size_t first = GLARE_STATE_FIXED;
    struct Case {
        const char *what;
        uint32_t result;
        std::function<void(std::vector<uint8_t> &)> damage;
    };
    // Each case breaks one thing. Offsets from first are within the first document's 40 bytes: 4
    // is the name's size, 12 the background's, 24 the selected count. The size 0xFFFFFFF0 is there
    // for 32-bit sums: adding 40 would wrap to 24 and look small. A selected count of 200 asks for
    // 800 bytes, more than the whole block.
    const std::vector<Case> cases = {
        {"marks 1 and 0", GLARE_STATE_MARKS, [](auto &b) { b[0] = 1, b[2] = 0; }},
        {"size word", GLARE_STATE_DAMAGED, [&](auto &b) { word(b, 520, 9999); }},
        {"name past the block", GLARE_STATE_DAMAGED, [&](auto &b) { word(b, first + 4, 100000); }},
        {"name without its zero", GLARE_STATE_DAMAGED, [&](auto &b) { b[first + 40 + Example().docs[0].name.size()] = 'x'; }},
        {"background past the block", GLARE_STATE_DAMAGED, [&](auto &b) { word(b, first + 12, 0xFFFFFFF0u); }},
        {"selected count past the block", GLARE_STATE_DAMAGED, [&](auto &b) { b[first + 24] = 200; }},
        {"count past the block", GLARE_STATE_DAMAGED, [&](auto &b) { word(b, 528, 3); }},
        {"cut short", GLARE_STATE_DAMAGED, [](auto &b) { b.resize(b.size() - 2); }},
    };
    for (const Case &c : cases) {
        // A fresh copy, so the damage of one case doesn't reach the next.
        std::vector<uint8_t> b = good;
        c.damage(b);
        T_GLARE_TOOL_STATE s;
        EXPECT_EQ(ParseGlareToolState(b.data(), uint32_t(b.size()), &s), c.result) << c.what;
    }
}

TEST_F(GlareScript, AStoredNameOpensOnlyAsAScriptBelowTheFolder)
{
    const std::string folder = MakeResourcePath("Scripts");
    t_List none;
    InitList(&none, "Flares", RemoveGlare, 0);
    // An empty list is enough, since only the file's presence matters here.
    ASSERT_TRUE(SaveGlares((folder + "Sun.ini").c_str(), &none));
    EXPECT_TRUE(GlareStoredNameOpens((folder + "Sun.ini").c_str(), folder.c_str()));
    EXPECT_FALSE(GlareStoredNameOpens("New Document 1", folder.c_str()));
    // This path leads to the very file accepted above, yet it must be refused because of its "..".
    EXPECT_FALSE(GlareStoredNameOpens((folder + "..\\Scripts\\Sun.ini").c_str(), folder.c_str()));
    EXPECT_FALSE(GlareStoredNameOpens((folder + "Missing.ini").c_str(), folder.c_str()));
    EXPECT_FALSE(GlareStoredNameOpens("C:\\Other\\Sun.ini", folder.c_str()));
}

// The installation's own glare script ships only enciphered.
TEST(GlareContent, TheGeneratedScriptIsShippedEnciphered)
{
    const char *root = std::getenv("ZVX_TEST_ROOT");
    // An unset variable fails the test here, before a path is built from a null pointer.
    ASSERT_NE(root, nullptr);
    const std::filesystem::path file = std::filesystem::path(root) / "ZVX" / "Resources" / "Scripts" / "Glares" / "Sun.ini.crf";
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("[Flares]"), std::string::npos) << "enciphered, not plain";
}

TEST_F(GlareScript, TheGeneratedScriptsTextReadsBack)
{
    // The source of the generated script, enciphered with this test's keys.
    const char *data = std::getenv("ZVX_TEST_DATA");
    ASSERT_NE(data, nullptr);
    // Goes up two levels from the data folder: a/b/c leads to a/content/Sun.ini. A trailing
    // separator in the variable would use up one of the two steps.
    const std::filesystem::path source = std::filesystem::path(data).parent_path().parent_path() / "content" / "Sun.ini";
    std::ifstream in(source, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty()) << source;
    const std::string path = SaveScript("Sun.ini", text);
    LoadGlares(nullptr, path.c_str(), &back);
    ASSERT_EQ(CountListEntries(&back), 2u);
    const T_GLARE *sun = At(&back, 1);
    EXPECT_STREQ(sun->node.name, "Sun");
    EXPECT_STREQ(sun->haloname.text, "SunHalo.tex");
    EXPECT_STREQ(sun->flarename.text, "LensFlare.tex");
    // The top byte 0xA0 is the alpha 160 that the control shows.
    EXPECT_EQ(sun->halocolour, 0xA0000000u);
    EXPECT_EQ(GlareHaloAlphaControl(sun->halocolour), 160);
    EXPECT_EQ(sun->images, 5u);
    EXPECT_EQ(GlarePositionControl(sun->image[2].position), 128) << "the view's centre";
    EXPECT_EQ(At(&back, 2)->images, 1u);
    // Written again and read back the same.
    const std::string again = GlareScriptText(&back);
    // The line holds the name, scale, colour and spin in that order. 6144 and 0.25 are exact in
    // binary, so their short decimal form loses nothing.
    EXPECT_NE(again.find("HALO=\"SunHalo.tex\",6144,0xa0000000,0.25"), std::string::npos) << again;
}

}  // namespace
