// The "Limner Walker": the texture, font, bank and bitmap pages as recorded text, the view
// pointed at the chosen node, the "Texture" menu and "Toggle Alpha" with the view word,
// "Edit resource" with and without "Texelworks", the GPU program page, and the icon banks the
// Treerover holds while it is open.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "application/appcommands.h"
#include "application/application.h"
#include "gadget/texture.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/bank.h"
#include "limner/bitmap.h"
#include "limner/display.h"
#include "limner/programs.h"
#include "session/session.h"
#include "tools/treerover/tests/limnerwalker/limnerwalker_fixture.h"
#include "tools/treerover/treeroverwalkers.h"
#include "tools/walker/walker.h"

namespace {

using limnerwalkertest::LimnerWalkerTest;

// Drives the limner walker directly and reads back what it prints or stores. The page tests change
// fields of a texture, font, bank or bitmap, print it through PageOf and compare the text; the
// callback and menu tests send messages and read the view gadget, the view word and the menu's
// check marks; the edit test goes through the Treerover's tree. They work on the live display,
// font and icon tables, so the bank flags, font mode and icon row that are changed here are put
// back afterwards.
std::string Hex(const void *p)
{
    // The prefix, at most 16 digits and the terminator take 19 bytes.
    char text[32];
    std::snprintf(text, sizeof(text), "0x%" PRIx64, uint64_t(reinterpret_cast<uintptr_t>(p)));
    return text;
}

T_TEXTURE_GADGET *View(T_LIMNER_WALKER *w)
{
    return static_cast<T_TEXTURE_GADGET *>(w->texture->typedata);
}

TEST_F(LimnerWalkerTest, TheTexturePageWholeAt256By256WithNineLevels)
{
    // A side of 256 halves eight times to reach 1, which makes nine levels, numbered 0 to 8.
    T_TEXTURE *t = NewTexture("Checker", 256, 9);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->largelod, 8);
    t->mipcount = 9;
    // A negative value shows that the page prints the hot spot signed.
    t->hotx = -3;
    t->hoty = 4;
    // The two tiling values differ on purpose: 0 prints an empty name and 2 prints "Mirror", so
    // swapping U and V on the page would fail.
    t->addressu = 0;
    t->addressv = 2;
    const uint32_t flags = t->flags;
    t->flags = 0x21;
    char size[64];
    MemUnit(t->datasize, size);
    EXPECT_EQ(PageOf(t), "Width,Height\t\t: 256,256\n"
                         "Hot spot\t\t\t: -3,4\n"
                         "Flags\t\t\t\t: 0x21 (Bilinear Cube)\n"
                         "Address\t\t\t: " + Hex(t->data) + "\n"
                             "Size\t\t\t\t: " + size + "\n"
                             "Nb MipMaps\t\t: 9 (256 -> 1)\n"
                             "Format\t\t\t: ARGB_8888\n"
                             "Nb Open\t\t\t: 1\n"
                             "U tiling\t\t\t: \n"
                             "V tiling\t\t\t: Mirror\n"
                             "Source file\t\t: Checker\n");
    // The texture's own flags go back before TearDown removes it.
    t->flags = flags;
    // The second column starts at the top, 240 pixels right.
    bool format = false;
    for (const inttest::Recorded &r : Pieces()) {
        if (r.text.rfind("Format", 0) == 0) {
            EXPECT_EQ(r.x, 240);
            EXPECT_EQ(r.y, 0);
            format = true;
        }
    }
    // Without this the loop would pass when no piece starts with "Format", since its checks would
    // not run.
    EXPECT_TRUE(format);
}

TEST_F(LimnerWalkerTest, TheFirstLineShowsTheCutSizeOnlyForOneCut)
{
    T_TEXTURE *t = NewTexture("Cuts", 64);
    ASSERT_NE(t, nullptr);
    const struct {
        std::vector<T_TEX_CUT> cuts;
        const char *line;
        const char *why;
    } cases[] = {
        {{}, "Width,Height\t\t: 64,64\n", "no cut table"},
        {{{0.0f, 0.0f, 0.5f, 0.25f, 0, 0}}, "Width,Height\t\t: 64,64 (32,16)\n", "one cut: its share of the size"},
        {{{0.0f, 0.0f, 0.3f, 0.3f, 0, 0}}, "Width,Height\t\t: 64,64 (19,19)\n", "rounded to the nearest"},
        {{{0.0f, 0.0f, 0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1.0f, 1.0f, 0, 0}}, "Width,Height\t\t: 64,64\n", "two cuts"},
    };
    // All cases share one texture. One cut from 0 to 0.5 and 0 to 0.25 covers 32 by 16 of the 64
    // texels a side; 0.3 gives 19.2, printed as 19.
    for (const auto &c : cases) {
        // SetCuts appends to a table that is already there, so the old one is emptied, freed and
        // its pointer cleared first. Otherwise the second one-cut case would run with two cuts.
        if (t->cuts != nullptr) {
            EmptyTable(t->cuts);
            FreeMem(t->cuts, sizeof(T_TABLE));
            t->cuts = nullptr;
        }
        // An empty list leaves the pointer null, so the first case covers a texture with no table
        // at all, not one with an empty table.
        if (!c.cuts.empty()) {
            SetCuts(t, c.cuts);
        }
        // A position of 0 means the page begins with the line. The line feed in the expected text
        // also rules out a cut size printed after "64,64".
        EXPECT_EQ(PageOf(t).rfind(c.line, 0), 0u) << c.why;
    }
}

TEST_F(LimnerWalkerTest, DamagedTexturesPrintWhatTheyCan)
{
    T_TEXTURE *t = NewTexture("Odd", 16, 5);
    ASSERT_NE(t, nullptr);
    const struct {
        uint32_t mips;
        int32_t large;
        const char *line;
    } cases[] = {
        {5, 4, "Nb MipMaps\t\t: 5 (16 -> 1)\n"},
        {1, 4, "Nb MipMaps\t\t: 1 (16 -> 16)\n"},
        {0, 4, "Nb MipMaps\t\t: 0 (? -> ?)\n"},
        {6, 4, "Nb MipMaps\t\t: 6 (? -> ?)\n"},
        {3, 40, "Nb MipMaps\t\t: 3 (? -> ?)\n"},
    };
    // With largelod 4 the five levels are 16, 8, 4, 2 and 1, so a count of 5 ends at 1 and a count
    // of 1 stays at 16. A count of 0, a count of 6, which is one more than the levels, and a
    // largelod of 40 each print question marks in place of the range.
    for (const auto &c : cases) {
        t->mipcount = c.mips;
        t->largelod = c.large;
        EXPECT_TRUE(Has(PageOf(t), c.line)) << c.line;
    }
    // Sound mip values again, so that the checks below depend only on the cuts, the tiling and the
    // name.
    t->mipcount = 5;
    t->largelod = 4;
    // A thousand cuts, a tiling byte past the names, a source path of 300 characters.
    std::vector<T_TEX_CUT> many(1000, T_TEX_CUT{0, 0, 1, 1, 0, 0});
    SetCuts(t, many);
    t->addressu = 9;
    const std::string longpath(300, 'p');
    AllocString(longpath.c_str(), &t->name);
    const std::string page = PageOf(t);
    EXPECT_EQ(page.rfind("Width,Height\t\t: 16,16\n", 0), 0u);
    EXPECT_TRUE(Has(page, "U tiling\t\t\t: \n"));
    EXPECT_TRUE(Has(page, "Source file\t\t: " + longpath + "\n"));
}

TEST_F(LimnerWalkerTest, TheFontBankAndBitmapPages)
{
    T_FONT *font = _FontBase.active;
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->texture, nullptr);
    char exact[96];
    MemUnitExact(font->texture->datasize, exact);
    // Only the start of the page is compared, up to the "Ascent" label; the ascent's value is left
    // open.
    const std::string fontpage = PageOf(font);
    EXPECT_EQ(fontpage.rfind("N Open\t\t: " + std::to_string(font->resource.usecount) + "\nHeight\t\t\t: " +
                                 std::to_string(GetFontHeight(font)) + "\nAscent\t\t: ",
                             0),
              0u)
        << fontpage;
    EXPECT_TRUE(Has(fontpage, std::string("\nTex size\t\t: ") + exact + "\n"));

    auto *bank = reinterpret_cast<T_TEXTURE_BANK *>(FindNode(_LimnerBase.display->banks.head, "IntuitionIcons"));
    ASSERT_NE(bank, nullptr);
    const auto *first = static_cast<const T_TEXTURE *>(GetTableEntry(&bank->textures, 0));
    // Size, hot spot, address and texture flags are expected from the bank's first texture, while
    // the open count, image count and bank flags are the bank's own.
    EXPECT_EQ(PageOf(bank), "Width,Height\t: " + std::to_string(first->width) + "," + std::to_string(first->height) +
                                "\nHot spot\t\t: " + std::to_string(first->hotx) + "," + std::to_string(first->hoty) +
                                "\nN Open\t\t: " + std::to_string(bank->resource.usecount) + "\nAddress\t\t: " +
                                Hex(first->data) + "\nN Image\t\t: " + std::to_string(GetBankTextureCount(bank)) +
                                "\nBank Flags\t: 0x0\nTex Flags\t\t: 0x" +
                                [&] {
                                    char f[16];
                                    std::snprintf(f, sizeof(f), "%x", unsigned(first->flags));
                                    return std::string(f);
                                }() +
                                "\nFormat\t\t: ARGB_8888\n");
    // The bank belongs to the display and outlives this test, so its flags are saved and put back.
    const uint32_t savedflags = bank->flags;
    bank->flags = BANKF_OWN_HOTSPOTS;
    EXPECT_TRUE(Has(PageOf(bank), "Bank Flags\t: 0x1 (Multi hot spot)\n"));
    bank->flags = savedflags;

    T_BITMAP *b = NewBitmapRecord();
    ASSERT_NE(b, nullptr);
    // PageOf passes an untyped pointer, so the record is given its resource type before its page
    // is printed.
    b->resource.node.type = RT_BITMAP;
    AllocRaster(&b->raster, RM_RGB_565, 4, 2);
    char size[64];
    MemUnit(b->raster.size, size);
    EXPECT_EQ(PageOf(b), std::string("Width,Height\t\t: 4,2\nFormat\t\t\t: RGB_565\nSize\t\t\t\t: ") + size + "\n");
    // The screen's mode names the display's own.
    b->raster.mode = 255;
    EXPECT_TRUE(Has(PageOf(b), std::string("Format\t\t\t: ") + format_names[_LimnerBase.display->screenmode] + "\n"));
    // The mode the raster was allocated with returns before the record is freed.
    b->raster.mode = RM_RGB_565;
    // The walker lets go of the bitmap first; otherwise its current node would point at freed
    // memory.
    walker->current = nullptr;
    FreeBitmapRecord(b);
}

TEST_F(LimnerWalkerTest, ChoosingPointsTheViewAtTheNode)
{
    T_TEXTURE *t = NewTexture("Shown", 32, 6);
    ASSERT_NE(t, nullptr);
    t_Window *window = LimnerWalkerWindow();
    ASSERT_NE(window, nullptr);
    // Both bits are set by hand, so finding them clear afterwards proves that the selection showed
    // the window.
    window->state |= WS_HIDDEN | WS_MINIMISED;
    LimnerWalkerCallback(t, WALKER_SELECT, 0, nullptr);
    EXPECT_EQ(window->state & (WS_HIDDEN | WS_MINIMISED), 0u) << "shown again";
    EXPECT_EQ(walker->current, t);
    EXPECT_EQ(View(walker)->texture, t);
    EXPECT_EQ(View(walker)->mode, 16u);
    // A texture with several levels is needed for the next check to say anything: the view's
    // largelod takes the mip count itself, not the texture's own largelod.
    EXPECT_GT(t->mipcount, 1u);
    EXPECT_EQ(View(walker)->largelod, int32_t(t->mipcount));
    EXPECT_EQ(walker->texture->display, DisplayTextureGadget);

    auto *bank = reinterpret_cast<T_TEXTURE_BANK *>(FindNode(_LimnerBase.display->banks.head, "IntuitionIcons"));
    ASSERT_NE(bank, nullptr);
    // A double click points the view just as the select above and the show below do. A bank also
    // swaps the gadget's display function and shows its first texture.
    LimnerWalkerCallback(bank, WALKER_DOUBLE_CLICK, 0, nullptr);
    EXPECT_EQ(View(walker)->bank, bank);
    EXPECT_EQ(View(walker)->texture, GetTableEntry(&bank->textures, 0));
    EXPECT_EQ(View(walker)->mode, uint32_t(TEXTURE_MODE_BANK));
    EXPECT_EQ(walker->texture->display, DisplayTextureBankGadget);

    LimnerWalkerCallback(_FontBase.active, WALKER_SHOW, 0, nullptr);
    EXPECT_EQ(View(walker)->texture, _FontBase.active->texture);
    // The bank chosen before must be gone, or the view would hold a font's texture together with a
    // bank it does not come from.
    EXPECT_EQ(View(walker)->bank, nullptr);
    // Other modes leave it; the rebuild's message forgets it.
    LimnerWalkerCallback(t, WALKER_ADDED, 0, nullptr);
    EXPECT_EQ(walker->current, _FontBase.active);
    SendWindowMessage(window, 0, ACT_INTERNAL_REBUILD, nullptr);
    EXPECT_EQ(walker->current, nullptr);
    EXPECT_EQ(View(walker)->texture, nullptr);
    // Comparing with the whole mask asks for all of its bits, where a test for non-zero would
    // accept one of them.
    EXPECT_EQ(window->mask & WALKER_HEARS_REBUILDS, WALKER_HEARS_REBUILDS);
}

TEST_F(LimnerWalkerTest, TheMenuItemsAndToggleAlphaKeepTheViewWordInStep)
{
    t_Window *window = LimnerWalkerWindow();
    ASSERT_NE(walker->viewword, nullptr);
    ASSERT_NE(walker->menu, nullptr);
    EXPECT_EQ(LimnerWalkerFlags(walker), uint32_t(LIMNER_CREATED));
    // Looks the item up by its code at each call, so it reads the check mark as it stands after
    // the latest message.
    const auto checked = [&](uint32_t item) {
        return (FindMenuByItemCode(walker->menu, item)->flags & MENUF_CHECKED) != 0;
    };
    // "Toggle Alpha", the Treerover's command, cycles normal, alpha, colour, normal.
    const uint32_t cycle[] = {LIMNER_CREATED | LIMNER_ALPHA, LIMNER_CREATED | LIMNER_RGB, LIMNER_CREATED};
    // The view word is compared as well as the flags, because the two are separate readings of one
    // state. The third press returns to the starting value, which the picks below rely on.
    for (uint32_t expected : cycle) {
        Command(LIMNER_ITEM_TOGGLE_ALPHA);
        EXPECT_EQ(LimnerWalkerFlags(walker), expected);
        EXPECT_EQ(*walker->viewword, expected);
        EXPECT_EQ(checked(LIMNER_ITEM_ALPHA), (expected & LIMNER_ALPHA) != 0);
        EXPECT_EQ(checked(LIMNER_ITEM_RGB), (expected & LIMNER_RGB) != 0);
    }
    // Menu picks: "Alpha" and "RGB" exclude each other.
    const struct {
        uint32_t item;
        uint32_t flags;
        const char *why;
    } picks[] = {
        {LIMNER_ITEM_ALPHA, LIMNER_CREATED | LIMNER_ALPHA, "alpha on"},
        {LIMNER_ITEM_RGB, LIMNER_CREATED | LIMNER_RGB, "RGB on clears alpha"},
        {LIMNER_ITEM_ALPHA, LIMNER_CREATED | LIMNER_ALPHA, "alpha on clears RGB"},
        {LIMNER_ITEM_ALPHA, LIMNER_CREATED, "alpha off"},
        {LIMNER_ITEM_REAL_SIZE, LIMNER_CREATED | LIMNER_REAL_SIZE, "real size"},
        {LIMNER_ITEM_BILINEAR, LIMNER_CREATED | LIMNER_REAL_SIZE | LIMNER_BILINEAR, "bilinear"},
        {LIMNER_ITEM_REAL_SIZE, LIMNER_CREATED | LIMNER_BILINEAR, "real size off"},
    };
    // The picks add up: each row starts from the flags the row before left. "Alpha" picked twice
    // running therefore goes on and then off, and "Real size" stays set while "Bilinear" is added.
    for (const auto &p : picks) {
        EXPECT_EQ(SendWindowMessage(window, p.item, ACT_LMOUSE_UP, nullptr), 1u) << p.why;
        EXPECT_EQ(LimnerWalkerFlags(walker), p.flags) << p.why;
        EXPECT_EQ(*walker->viewword, p.flags) << p.why;
        EXPECT_EQ(checked(LIMNER_ITEM_REAL_SIZE), (p.flags & LIMNER_REAL_SIZE) != 0) << p.why;
        EXPECT_EQ(checked(LIMNER_ITEM_BILINEAR), (p.flags & LIMNER_BILINEAR) != 0) << p.why;
    }
    // The view gadget's right click opens the context menu.
    EXPECT_EQ(SendWindowMessage(window, LIMNER_ITEM_VIEW, ACT_RMOUSE_UP, nullptr), 1u);
}

TEST_F(LimnerWalkerTest, TheViewWordComesBackWithTheNextOpenWithoutBit8)
{
    // Alpha is switched on first, so that the next open has something besides the starting value
    // to bring back.
    SendWindowMessage(LimnerWalkerWindow(), LIMNER_ITEM_ALPHA, ACT_LMOUSE_UP, nullptr);
    *walker->viewword |= 0x100;
    // Bit 8 is added here too, so the expected value below does not depend on whether
    // LimnerWalkerFlags reports that bit.
    const uint32_t saved = LimnerWalkerFlags(walker) | 0x100;
    Close();
    Open(640, 400);
    Pass();
    // The fixture's pointer is fetched again after the reopen, since the tests and TearDown both
    // write through it.
    walker = LimnerWalker();
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(LimnerWalkerFlags(walker), saved & ~0x100u);
    // The check mark has to follow the restored word, not only the word itself.
    EXPECT_NE(FindMenuByItemCode(walker->menu, LIMNER_ITEM_ALPHA)->flags & MENUF_CHECKED, 0);
}

// "Texelworks" as a test registers it: what it was started on.
std::string texelworksfile;
// The start function is passed as a plain function pointer and can capture nothing, so it leaves
// its results in these two variables. They outlive a test, so the count is set to 0 before use.
int texelworksopens = 0;

// Counts the call and keeps the file it was given, with a null file recorded as an empty string.
// It returns null because it opens no window.
t_Window *OpenTexelworks(T_CREATE_APPLICATION *record)
{
    texelworksopens++;
    texelworksfile = record->file != nullptr ? record->file : "";
    return nullptr;
}

// The texture's entry below "Resources", chosen, and "Edit resource" run.
void EditThroughTheTree(T_TEXTURE *t)
{
    // The texture may be newer than the tree, so the tree is rebuilt and refreshed before it is
    // searched.
    SendWindowMessage(TreeroverWindow(), TR_REBUILD, APP_MENU_MESSAGE, nullptr);
    TreeroverRefresh(&Treerover()->handler);
    T_TREE_ENTRY *resources = treerovertest::TreeChild(TreeroverRoot(), "Resources");
    ASSERT_NE(resources, nullptr);
    T_TREE_ENTRY *textures = nullptr;
    for (t_Node *n = resources->children.head; n->succ != nullptr; n = n->succ) {
        auto *e = reinterpret_cast<T_TREE_ENTRY *>(n);
        if (e->data == GetResourceHandler(RT_TEXTURES)) {
            textures = e;
        }
    }
    ASSERT_NE(textures, nullptr);
    T_TREE_ENTRY *entry = nullptr;
    for (t_Node *n = textures->children.head; n->succ != nullptr; n = n->succ) {
        // The entry is matched by the texture's address, because one caller has freed the
        // texture's name by then.
        if (reinterpret_cast<T_TREE_ENTRY *>(n)->data == t) {
            entry = reinterpret_cast<T_TREE_ENTRY *>(n);
        }
    }
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // line.
    ASSERT_NE(entry, nullptr);
    treerovertest::SelectTreeEntry(entry);
    // The selection is refreshed before the edit command is sent, as that command works on the
    // chosen entry.
    TreeroverRefresh(&Treerover()->handler);
    SendWindowMessage(TreeroverWindow(), TR_EDIT, APP_MENU_MESSAGE, nullptr);
}

TEST_F(LimnerWalkerTest, EditResourceStartsTexelworksOnlyWhenRegisteredAndOnlyOnASourceFile)
{
    T_TEXTURE *t = NewTexture("EditMe", 16);
    ASSERT_NE(t, nullptr);
    texelworksopens = 0;
    // Kept to compare after the edit, so an attempt that leaves a trace in the editor's state
    // shows up even if no call is counted.
    const uint32_t states = States(LIMNER_EDITOR);
    EditThroughTheTree(t);
    EXPECT_EQ(texelworksopens, 0) << "not registered: nothing opens";
    EXPECT_EQ(States(LIMNER_EDITOR), states);

    T_APPLICATION_DEF *def = AddApplication(LIMNER_EDITOR, OpenTexelworks, nullptr);
    ASSERT_NE(def, nullptr);
    ASSERT_NE(RegisterSessionApplication(def), nullptr);
    // From here the editor is registered and the texture has no name, so the missing source file
    // is the one remaining reason not to start.
    FreeString(&t->name);
    EditThroughTheTree(t);
    EXPECT_EQ(texelworksopens, 0) << "no source file: nothing opens";

    AllocString("Textures\\EditMe.tga", &t->name);
    EditThroughTheTree(t);
    // The counter is not reset between the three attempts, so 1 means that this last one alone
    // started the editor.
    EXPECT_EQ(texelworksopens, 1);
    EXPECT_EQ(texelworksfile, "Textures\\EditMe.tga");
}

TEST_F(LimnerWalkerTest, ReloadRebuildsTheResourceAndNamesItsEntryAgain)
{
    const char *root = std::getenv("ZVX_TEST_ROOT");
    ASSERT_NE(root, nullptr);
    const std::string path = std::string(root) + "/System/Resources/Fonts/MS Sans Serif8.tga";
    auto *b = reinterpret_cast<T_BITMAP *>(OpenResource(&_BitmapBase.bitmaps, path.c_str(), RF_FULLPATH, 0));
    ASSERT_NE(b, nullptr);
    // A stand-alone entry on the stack takes the place of a tree line. Its node name points at its
    // own string, "stale", which the reload has to replace.
    T_TREE_ENTRY entry{};
    AllocString("stale", &entry.name);
    entry.node.name = entry.name.text;
    LimnerWalkerCallback(b, WALKER_RELOAD, 0, &entry);
    // EXPECT_STREQ accepts two null pointers as equal, so a missing name is ruled out first.
    ASSERT_NE(b->resource.node.name, nullptr);
    EXPECT_STREQ(entry.node.name, b->resource.node.name);
    // The entry is in no tree, so the test releases its string itself.
    FreeString(&entry.name);
    RemoveResource(&b->resource);
}

TEST_F(LimnerWalkerTest, TheGpuProgramPageCountsItsConstantsAndClipsItsText)
{
    T_GPU_PROGRAM *p = NewProgramObject(RT_VERTEX_PROGRAMS, GPK_VP_1_1);
    ASSERT_NE(p, nullptr);
    // One line ends in a carriage return and line feed, and the last has no line end; the expected
    // page shows all three ended alike. The two uniforms make the constant count 2, and "code!"
    // makes the code size 5.
    AllocString("uniform vec4 tint;\nuniform mat4 world;\r\nvoid main() {}", &p->source);
    AllocString("code!", &p->code);
    // Each call starts from an empty text buffer, a full clip and the console at the origin, so
    // pages do not mix. The font mode is put back afterwards.
    const auto page = [&] {
        const uint32_t mode = _FontBase.mode;
        SetFontMode(0);
        PrepareTextBuffer();
        SetClip(0, 0, 640, 480);
        SetConsoleXY(0, 0);
        GpuProgramWalkerCallback(p, WALKER_SHOW, 0, nullptr);
        SetFontMode(mode);
        return Texts();
    };
    EXPECT_EQ(page(), "Code size\t\t: 5 Bytes\n"
                      "N open\t\t: 1 \n"
                      "N constant\t: 2 \n"
                      "---------------------------------------------------\n"
                      "uniform vec4 tint;\n"
                      "uniform mat4 world;\n"
                      "void main() {}\n");
    // A mebibyte without line ends: one line, cut.
    const std::string huge(1u << 20, 'x');
    AllocString(huge.c_str(), &p->source);
    const std::string text = page();
    // The source is 1048576 characters long, so a page below 1000 shows that the rest of the line
    // was dropped.
    EXPECT_LT(text.size(), 1000u);
    EXPECT_NE(text.find(std::string(256, 'x') + "\n"), std::string::npos);
    // The select prints nothing: the display pass prints the page once.
    const uint32_t mode = _FontBase.mode;
    SetFontMode(0);
    // Clears the texts of the page printed before, which would otherwise be taken for output of
    // the select.
    PrepareTextBuffer();
    GpuProgramWalkerCallback(p, WALKER_SELECT, 0, nullptr);
    SetFontMode(mode);
    EXPECT_EQ(Texts(), "");
    FreeProgramObject(p);
}

// Builds on the plain Treerover fixture, because the limner walker's own opens the Treerover in
// SetUp and the banks would already be held when counting begins.
class IconBanks : public treerovertest::TreeroverTest {};

TEST_F(IconBanks, OpenAndCloseLeaveEveryBanksUseCountWithOneMissingAndOneNamedTwice)
{
    // Takes a snapshot of the use counts keyed by bank name, so that two snapshots compare as
    // whole maps. A bank without a name is filed under the empty string.
    const auto counts = [] {
        std::map<std::string, uint32_t> out;
        for (t_Node *n = _LimnerBase.display->banks.head; n->succ != nullptr; n = n->succ) {
            out[n->name != nullptr ? n->name : ""] = reinterpret_cast<T_TEXTURE_BANK *>(n)->resource.usecount;
        }
        return out;
    };
    // Row 279 names a bank that is not there; 257 and 258 both name "AppTextureIcons".
    const char *kept = ResourceTypeIcons[279 - RESOURCE_ICON_FIRST].bankname;
    ResourceTypeIcons[279 - RESOURCE_ICON_FIRST].bankname = "NoSuchBank";
    const auto before = counts();
    OpenTreeroverIconBanks();
    EXPECT_EQ(TreeroverIconBank(279 - RESOURCE_ICON_FIRST), nullptr) << "missing";
    T_TEXTURE_BANK *textures = TreeroverIconBank(257 - RESOURCE_ICON_FIRST);
    ASSERT_NE(textures, nullptr);
    EXPECT_EQ(TreeroverIconBank(258 - RESOURCE_ICON_FIRST), nullptr) << "held once, by its first row";
    // Two rows name this bank, yet its count is 1: a second hold would make it 2, and a release by
    // one row would then leave it held.
    EXPECT_EQ(textures->resource.usecount, 1u);
    CloseTreeroverIconBanks();
    for (uint32_t row = 0; row < RESOURCE_ICON_ROWS; row++) {
        EXPECT_EQ(TreeroverIconBank(row), nullptr) << "forgotten";
    }
    CloseTreeroverIconBanks();   // a second close releases nothing
    EXPECT_EQ(counts(), before);
    // A whole open and close of the Treerover leaves them too.
    Open();
    Pass();
    Close();
    EXPECT_EQ(counts(), before);
    ResourceTypeIcons[279 - RESOURCE_ICON_FIRST].bankname = kept;
}

}  // namespace
