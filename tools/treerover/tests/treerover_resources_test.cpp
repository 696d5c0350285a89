// The "Resources" root: one entry per resource handler (objects, contexts, materials and lights
// left out), each with its loaded resources; a handler's page with the texture memory totals of
// a known set of textures; the scenes' page; the palette walker over the generated palette of
// twenty colours, read by the Palette tool's own type and loader.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/resources.h"
#include "exec/tables.h"
#include "exec/strings.h"
#include "intuition/input.h"
#include "platform/pointer.h"
#include "intuition/tests/harness.h"
#include "limner/bank.h"
#include "limner/colour.h"
#include "limner/display.h"
#include "limner/font.h"
#include "limner/limner.h"
#include "limner/raster.h"
#include "limner/texture.h"
#include "platform/library.h"
#include "plugins/palette/palette.h"
#include "session/session.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/tests/treerover_fixture.h"
#include "tools/walker/walker.h"
#include "vision/visionbase.h"

namespace {

namespace fs = std::filesystem;

// Tests the "Resources" branch of the tree and the pages printed for its nodes. Most tests open
// the window, run a pass by hand to fill the tree, look up an entry through HandlerEntry or Child,
// and compare either the entry's fields or the pieces a pass recorded. The plug-in test instead
// compares the walkers and bank use counts around a second copy of the tool. Textures, conversion
// settings, font mode and LOD bias are global, so tests that alter them put them back.
// PaletteWalker builds on this class for the palette pages.
class ResourcesRoot : public treerovertest::TreeroverTest {
protected:
    static T_TREE_ENTRY *Resources() { return Child(TreeroverRoot(), "Resources"); }
    // Matches on the handler the entry points at, not on its name. The walk stops at the node
    // without a successor, which is the list's end mark, and a missing "Resources" entry gives
    // null.
    static T_TREE_ENTRY *HandlerEntry(uint16_t type)
    {
        T_TREE_ENTRY *r = Resources();
        for (t_Node *n = r != nullptr ? r->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
            if (reinterpret_cast<T_TREE_ENTRY *>(n)->data == GetResourceHandler(type)) {
                return reinterpret_cast<T_TREE_ENTRY *>(n);
            }
        }
        return nullptr;
    }
    // The pass follows the command so that the tree is up to date on return; look entries up after
    // this call, not before.
    static void Rebuild()
    {
        Command(TR_REBUILD);
        Pass();
    }
    // The texts of one display pass, with the rectangles it queued.
    static std::vector<inttest::Recorded> PassPieces()
    {
        const uint32_t mode = _FontBase.mode;
        SetFontMode(0);
        PrepareTextBuffer();
        Pass();
        SetFontMode(mode);
        return inttest::RecordQueued();
    }
    // Rectangles are dropped and the texts joined with nothing between them, so each line break in
    // the result was printed by the page.
    static std::string TextOf(const std::vector<inttest::Recorded> &pieces)
    {
        std::string all;
        for (const inttest::Recorded &r : pieces) {
            if (r.kind == inttest::Recorded::Text) {
                all += r.text;
            }
        }
        return all;
    }
    static std::string Mem(uint64_t bytes)
    {
        char unit[64];
        // The returned string is a copy, so it outlives the local buffer the text was formatted
        // in.
        return MemUnit(uint32_t(bytes), unit);
    }
};

TEST_F(ResourcesRoot, OneEntryPerHandlerWithoutObjectsContextsMaterialsAndLights)
{
    Open();
    Pass();
    T_TREE_ENTRY *resources = Resources();
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(resources->icon, WALKER_ICON_RESOURCES);
    EXPECT_EQ(resources->bank, WalkerIconBank());
    // The root stands for no node of a list, so it has neither an owner nor data.
    EXPECT_EQ(resources->owner, nullptr);
    EXPECT_EQ(resources->data, nullptr);
    EXPECT_EQ(_ResourceBase.handlers.walker, ResourcesWalkerCallback);
    const std::set<uint16_t> skipped = {RT_3D_OBJECTS, RT_CONTEXTS, RT_MATERIALS, RT_LIGHTS};
    uint32_t shown = 0;
    for (t_Node *n = _ResourceBase.handlers.head; n->succ != nullptr; n = n->succ) {
        const bool skip = skipped.count(n->type) != 0;
        // A handler without a name gets no entry, just like the four skipped types.
        shown += n->name != nullptr && !skip ? 1 : 0;
        // Entries are counted instead of looked up, so a handler listed twice fails as well as one
        // left out.
        uint32_t entries = 0;
        for (t_Node *e = resources->children.head; e->succ != nullptr; e = e->succ) {
            auto *entry = reinterpret_cast<T_TREE_ENTRY *>(e);
            if (entry->data == n) {
                entries++;
                EXPECT_EQ(entry->owner, &_ResourceBase.handlers);
            }
        }
        EXPECT_EQ(entries, skip || n->name == nullptr ? 0u : 1u) << n->name << " type " << n->type;
    }
    // Each shown handler has exactly one entry, so equal totals rule out entries that stand for no
    // handler.
    EXPECT_EQ(ChildNames(resources).size(), shown);
    // A handler's entry holds its loaded resources, with the type's icon.
    T_TREE_ENTRY *banks = HandlerEntry(RT_TEXTURE_BANKS);
    ASSERT_NE(banks, nullptr);
    T_TREE_ENTRY *icons = Child(banks, "IntuitionIcons");
    ASSERT_NE(icons, nullptr);
    // A loaded resource's owner is the list that holds it, while a handler's entry is owned by the
    // list of handlers.
    EXPECT_EQ(icons->owner, &_LimnerBase.display->banks);
    EXPECT_EQ(icons->icon, ResourceTypeIcons[RT_TEXTURE_BANKS - RESOURCE_ICON_FIRST].icon);
    EXPECT_NE(icons->bank, nullptr);
    T_TREE_ENTRY *fonts = HandlerEntry(RT_FONTS);
    ASSERT_NE(fonts, nullptr);
    EXPECT_NE(Child(fonts, "MS Sans Serif8"), nullptr);
}

TEST_F(ResourcesRoot, AGraphicsHandlersPageWithTheTextureMemoryTotals)
{
    Open(480, 400);
    Pass();
    // Textures already loaded, such as those of the interface, count in the page's total, so they
    // are summed first and the known set is added to them.
    uint64_t before = 0;
    for (t_Node *n = _LimnerBase.display->textures.head; n->succ != nullptr; n = n->succ) {
        before += reinterpret_cast<T_TEXTURE *>(n)->datasize;
    }
    // A known set: three 16 by 16 textures of one level in 32 bits, 1 KiB each.
    std::vector<T_TEXTURE *> made;
    SetTextureConversionFormat(RM_ARGB_8888);
    SetTextureConversionMipLevel(1);
    for (const char *name : {"Known1", "Known2", "Known3"}) {
        T_RASTER r;
        InitRaster(&r);
        AllocRaster(&r, RM_ARGB_8888, 16, 16);
        made.push_back(CreateTexture(&r, name, 1));
        // The raster is freed before the check, so a failed creation doesn't leak it.
        FreeRaster(&r);
        ASSERT_NE(made.back(), nullptr);
        // 16 * 16 pixels of 4 bytes are 1,024 bytes; three such textures add the 3,072 expected
        // below.
        EXPECT_EQ(made.back()->datasize, 1024u);
    }
    ResetTextureConversionSettings();
    // The textures were made after the first pass, so the tree must be rebuilt before "Known2" can
    // be found.
    Rebuild();
    T_TREE_ENTRY *textures = HandlerEntry(RT_TEXTURES);
    ASSERT_NE(textures, nullptr);
    EXPECT_NE(Child(textures, "Known2"), nullptr);
    Select(textures);
    const T_RESOURCE_HANDLER *h = GetResourceHandler(RT_TEXTURES);
    const std::string page = TextOf(PassPieces());
    // Path, version, users and the video memory figures are read from the running system because
    // they differ between set-ups. The type number and the 3,072 bytes added to the texture total
    // are fixed.
    const std::string expected =
        std::string("Path\t\t\t:") + (h->folder.text != nullptr ? h->folder.text : "") + "\nExtension\t\t:" +
        (h->extension != nullptr ? h->extension : "") + "\nType\t\t\t:257\nOpen\t\t\t:" + std::to_string(h->users) +
        "\nVersion\t\t:" + std::to_string(h->version) + "\n\nTotal Texture Mem allocated :" + Mem(before + 3072) +
        "\n\nTotal Frame Buffer Mem allocated :" + Mem(GetVideoMemoryUsage(0)) +
        "\nTotal Texture Mem allocated :" + Mem(GetVideoMemoryUsage(1)) +
        "\nTotal Mesh Mem allocated :" + Mem(GetVideoMemoryUsage(2)) + "\n\nTotal Video Mem allocated :" +
        Mem(uint64_t(GetVideoMemoryUsage(0)) + GetVideoMemoryUsage(1) + GetVideoMemoryUsage(2)) +
        "\n\nVideo Mem free:" + Mem(GetFreeVideoMemory()) + "\n";
    EXPECT_EQ(page, expected);
    // Takes the three textures out again, so they don't stay in the display's list.
    for (T_TEXTURE *t : made) {
        RemoveResource(&t->resource);
    }
}

TEST_F(ResourcesRoot, TheScenesPageEndsWithTheSignedLodBias)
{
    Open();
    Pass();
    const int16_t kept = _VisionBase.lodbias;
    // A negative value shows that the bias is printed as a signed number.
    _VisionBase.lodbias = -3;
    const uint32_t mode = _FontBase.mode;
    SetFontMode(0);
    PrepareTextBuffer();
    SetClip(0, 0, 640, 480);
    SetConsoleXY(0, 0);
    PrintVideoMemoryTotals();
    SetFontMode(mode);
    const std::string page = TextOf(inttest::RecordQueued());
    // Restored before the checks, so their outcome can't leave the changed bias behind.
    _VisionBase.lodbias = kept;
    EXPECT_EQ(page.rfind("Total Mesh Mem allocated :", 0), 0u) << page;
    EXPECT_NE(page.find("Video Mem free:"), std::string::npos);
    // The ending is 15 characters long: a line break, the 8 of "LOD bias", a tab, a colon, a
    // space, "-3" and a last line break.
    EXPECT_EQ(page.substr(page.size() - 15), "\nLOD bias\t: -3\n");
}

TEST_F(ResourcesRoot, ThePlugInBuildLeavesNoWalkerOfItsOwnAndEveryIconBankAsItFoundIt)
{
    const auto counts = [] {
        std::map<std::string, uint32_t> out;
        for (t_Node *n = _LimnerBase.display->banks.head; n->succ != nullptr; n = n->succ) {
            out[n->name != nullptr ? n->name : ""] = reinterpret_cast<T_TEXTURE_BANK *>(n)->resource.usecount;
        }
        return out;
    };
    // Taken before the library is opened, so a bank the plug-in loads and leaves behind shows up
    // as an extra name at the end.
    const auto before = counts();
    std::string error;
    platform::Library *library = platform::OpenLibrary(ZVX_TREEROVER_PLUGIN, &error);
    ASSERT_NE(library, nullptr) << error;
    auto open = reinterpret_cast<t_ApplicationOpen>(platform::LibraryFunction(library, "Dll_OpenWalkerWindow"));
    ASSERT_NE(open, nullptr);
    RegisterSessionApplication(AddApplication("Treerover Plug-in", open, "AppWalkerIcons"));
    t_Window *w = Start("Treerover Plug-in", 30, 30, 400, 300);
    ASSERT_TRUE(IsWindow(w));
    auto *handler = reinterpret_cast<t_Handler *>(w->appdata);
    ASSERT_NE(handler, nullptr);
    // Runs the plug-in's own refresh through its handler; Pass would refresh the Treerover linked
    // into the test instead.
    handler->refresh(handler);
    const std::string vap = fs::canonical(ZVX_TREEROVER_PLUGIN).string();
    // dladdr names the loaded file that contains the walker's code. Both paths are made canonical
    // so that a link or a relative path doesn't hide a match; a null walker belongs to nobody.
    const auto ours = [&](t_ListWalker walker) {
        Dl_info info{};
        return walker != nullptr && dladdr(reinterpret_cast<void *>(walker), &info) != 0 && info.dli_fname != nullptr &&
               fs::canonical(info.dli_fname).string() == vap;
    };
    EXPECT_TRUE(ours(_ResourceBase.handlers.walker)) << "installed while it runs";
    EXPECT_TRUE(ours(_LimnerBase.display->textures.walker));
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    EXPECT_FALSE(ours(_ResourceBase.handlers.walker));
    for (t_Node *n = _ResourceBase.handlers.head; n->succ != nullptr; n = n->succ) {
        auto *h = reinterpret_cast<T_RESOURCE_HANDLER *>(n);
        EXPECT_FALSE(ours(h->walker)) << n->name;
        // Walkers also sit on the separate lists a handler keeps in its table, so these are
        // searched too. A table without data has no entries to visit.
        for (uint32_t i = 0; h->lists.data != nullptr && i < h->lists.used; i++) {
            if (t_List *list = *static_cast<t_List **>(GetTableEntry(&h->lists, i))) {
                EXPECT_FALSE(ours(list->walker)) << n->name;
            }
        }
    }
    // The walkers' type banks are all released; "AppWalkerIcons" is also held by the test's registration.
    auto after = counts();
    after.erase("AppWalkerIcons");
    auto found = before;
    found.erase("AppWalkerIcons");
    // Comparing whole maps catches a changed count as well as a bank added or lost.
    EXPECT_EQ(after, found) << "its icon bank handles released";
}

class PaletteWalker : public ResourcesRoot {
protected:
    void SetUp() override
    {
        ResourcesRoot::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The pointer as the program reads it.
        platform::SetPointerPosition(0, 0);
        const T_RPOS &screen = _LimnerBase.display->screen;
        // The read handler gets the screen's size and joins the control list; the hover test
        // depends on it to see the pointer move.
        ASSERT_NE(NewMouseReadHandler(&_IntBase.controllist, uint16_t(screen.w), uint16_t(screen.h)), nullptr);
        // The type must be installed before PaletteList is used on the next line, and before a
        // test opens the window, so that the tree finds a palette handler.
        ASSERT_TRUE(InstallPaletteType());
        palette = reinterpret_cast<T_PALETTE *>(OpenResource(PaletteList(), "TwentyColours", 0, 0));
        ASSERT_NE(palette, nullptr) << "the generated palette";
    }
    void TearDown() override
    {
        // The window closes while the palette type is still installed, since its tree refers to
        // the palettes. The base's own close would come after the type is removed.
        if (TreeroverWindow() != nullptr) {
            Close();
        }
        RemovePaletteType();
        ResourcesRoot::TearDown();
    }
    T_PALETTE *palette = nullptr;
};

TEST_F(PaletteWalker, TwentyColoursWrapInAHundredPixelAreaAndTheHoveredNameIsOnLineA)
{
    t_Window *w = Open(480, 300);
    ASSERT_NE(w, nullptr);
    Pass();
    T_TREE_ENTRY *palettes = HandlerEntry(RT_PALETTES);
    ASSERT_NE(palettes, nullptr);
    T_TREE_ENTRY *entry = Child(palettes, "TwentyColours");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(static_cast<t_List *>(entry->owner)->walker, PaletteWalkerCallback);
    Select(entry);
    // The information area 100 pixels wide: from the console's start to the user area's right edge less 4.
    Treerover()->infox = int16_t(w->user.w - 4 - 100);
    const int16_t bx = int16_t(w->user.x + Treerover()->infox);
    std::vector<inttest::Recorded> pieces = PassPieces();
    std::vector<inttest::Recorded> squares, texts;
    for (const inttest::Recorded &r : pieces) {
        if (r.kind == inttest::Recorded::Rectangle && r.w == 16 && r.h == 16) {
            squares.push_back(r);
        } else if (r.kind == inttest::Recorded::Text) {
            texts.push_back(r);
        }
    }
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, "Name      :TwentyColours\n");
    EXPECT_EQ(texts[1].text.rfind("N Open    :", 0), 0u);
    EXPECT_EQ(texts[2].text, "Nb entries:20\n");
    EXPECT_EQ(texts[3].text, "\n");
    // The last text is an empty line, kept free for the name of the hovered colour; its position
    // is compared below.
    const inttest::Recorded linea = texts[3];
    ASSERT_EQ(squares.size(), 20u);
    const int16_t by = int16_t(squares[0].y - 2);
    EXPECT_EQ(squares[0].x, bx + 2);
    // Squares are 16 wide and 18 apart. The fifth ends at 2 + 72 + 16 = 90, inside the 100 pixels,
    // while a sixth would end at 108. Square 7 is thus the third of the second row: x is bx + 38
    // and y is by + 20.
    for (size_t i = 0; i < squares.size(); i++) {
        // Five to a row: the sixth would pass the edge.
        EXPECT_EQ(squares[i].x, bx + 2 + 18 * int(i % 5)) << i;
        EXPECT_EQ(squares[i].y, by + 2 + 18 * int(i / 5)) << i;
    }
    const auto *third = reinterpret_cast<const T_PALETTE_COLOUR *>(palette->colours.head->succ->succ);
    EXPECT_EQ(squares[2].colour, GetConstantTRGBA(&third->rgba));

    // The pointer over the third square: its name on line A, nothing else moved.
    MoveTo(int16_t(squares[2].x + 8), int16_t(squares[2].y + 8));
    Treerover()->infox = int16_t(w->user.w - 4 - 100);   // the frame laid the window out again
    pieces = PassPieces();
    std::vector<inttest::Recorded> hovered;
    for (const inttest::Recorded &r : pieces) {
        if (r.kind == inttest::Recorded::Text) {
            hovered.push_back(r);
        }
    }
    // The same four texts, then the name as a fifth, drawn at line A's position so that the page
    // doesn't shift under the pointer.
    ASSERT_EQ(hovered.size(), 5u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(hovered[i].text, texts[i].text);
        EXPECT_EQ(hovered[i].y, texts[i].y);
    }
    EXPECT_EQ(hovered[4].text, "Red (Rgb 220,30,30)");
    EXPECT_EQ(hovered[4].x, linea.x);
    EXPECT_EQ(hovered[4].y, linea.y);
}

TEST_F(PaletteWalker, AnEmptyPaletteAndOneOfTenThousandColours)
{
    t_Window *w = Open(480, 300);
    ASSERT_NE(w, nullptr);
    Pass();
    // Calls the walker directly, without a tree entry, so palettes that are in no list can be
    // shown. The clip is the window's user area, which gives the squares their lower limit.
    const auto page = [&](T_PALETTE *p) {
        const uint32_t mode = _FontBase.mode;
        SetFontMode(0);
        PrepareTextBuffer();
        SetClip(w->user.x, w->user.y, int16_t(w->user.x + w->user.w), int16_t(w->user.y + w->user.h));
        SetConsoleXY(int16_t(w->user.x + 150), w->user.y);
        PaletteWalkerCallback(p, WALKER_SHOW, 0, nullptr);
        SetFontMode(mode);
        return inttest::RecordQueued();
    };
    T_PALETTE *empty = NewPalette("Empty");
    // A palette without colours still prints its heading lines and the empty line A, and no square
    // is needed for that.
    EXPECT_EQ(TextOf(page(empty)), "Name      :Empty\nN Open    :0\nNb entries:0\n\n");
    FreePalette(empty);
    T_PALETTE *many = NewPalette("Many");
    for (int i = 0; i < 10000; i++) {
        // The colours share one name, so adding must accept duplicates; red repeats after 256
        // steps to stay between 0 and 255.
        ASSERT_NE(AddPaletteColour(many, T_RGBA{float(i % 256), 0, 0, 255}, "c"), nullptr);
    }
    uint32_t squares = 0;
    for (const inttest::Recorded &r : page(many)) {
        squares += r.kind == inttest::Recorded::Rectangle && r.w == 16 ? 1 : 0;
        EXPECT_LE(r.y, w->user.y + w->user.h) << "the squares stop at the window's foot";
    }
    // Some squares must appear, but fewer than there are colours: the drawing ends early and the
    // page isn't simply left blank.
    EXPECT_GT(squares, 0u);
    EXPECT_LT(squares, 10000u);
    FreePalette(many);
}

}  // namespace
