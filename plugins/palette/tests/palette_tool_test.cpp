// Palette's windows under the mouse and its main window: a press on an empty spot adds a
// colour, a drag copies it onto another square, sets a colour gadget of another window or
// drops onto a window without gadgets; the dropped-file table; the menu states without a
// palette; the set-up block read back and damaged blocks refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "application/drop.h"
#include "application/tests/app_fixture.h"
#include "exec/tests/testing.h"
#include "gadget/colour.h"
#include "gadget/gadget.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "plugins/palette/palette.h"

namespace {

class PaletteTool : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Started as the program starts it, with its application state.
        Register("Palette")->definition = AddApplication("Palette", OpenPaletteTool, "");
        T_CREATE_APPLICATION record{};
        record.x = 0, record.y = 0, record.width = 400, record.height = 300;
        main = LoadApplication("Palette", &record);
        ASSERT_NE(main, nullptr);
        window = OpenPaletteDocument(main, nullptr, 1);
        doc = FindPaletteDoc(window);
        ASSERT_NE(doc, nullptr);
        RunFrame();
    }
    void TearDown() override
    {
        CloseAll();
        RemovePaletteType();
        AppTest::TearDown();
    }
    static uint32_t Mouse(T_PALETTE_DOC *d, uint16_t type, int32_t x, int32_t y)
    {
        const T_MOUSE_MSG m{int16_t(x), int16_t(y), 0, type};
        return PaletteMouse(d, &m);
    }
    // The screen point in the middle of swatch n.
    std::pair<int32_t, int32_t> Square(uint32_t n) const
    {
        const int32_t cols = PaletteColumns(window->user.w);
        return {window->user.x + PALETTE_INSET + int32_t(n) % cols * PALETTE_CELL + 8,
                window->user.y + PALETTE_INSET + int32_t(n) / cols * PALETTE_CELL + 8};
    }
    void Add(float red)
    {
        T_RGBA c{red, 10, 20, 255};
        SendWindowMessage(window, DROP_COLOUR, ACT_RECEIVE_OBJECT, &c);
        RunFrame();
    }
    t_Window *main = nullptr, *window = nullptr;
    T_PALETTE_DOC *doc = nullptr;
};

TEST_F(PaletteTool, APressOnAnEmptySpotAddsABlackColourAndMarksModified)
{
    Add(200);
    doc->modified = false;
    // Right of the only swatch.
    const auto [x, y] = Square(3);
    EXPECT_EQ(Mouse(doc, ACT_LMOUSE_DOWN, x, y), 1u);
    ASSERT_EQ(CountPaletteColours(doc->palette), 2u);
    EXPECT_TRUE(doc->modified);
    const T_PALETTE_COLOUR *added = doc->current;
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->rgba.r + added->rgba.g + added->rgba.b + added->rgba.a, 0.0f);
    EXPECT_STREQ(added->name, "Colour");
    // Outside the inner area: nothing.
    EXPECT_EQ(Mouse(doc, ACT_LMOUSE_DOWN, window->pos.x - 5, window->pos.y - 5), 0u);
    EXPECT_EQ(CountPaletteColours(doc->palette), 2u);
}

TEST_F(PaletteTool, ADragCopiesOntoAnotherSquareAndOnlyThere)
{
    Add(200);
    Add(50);
    doc->modified = false;
    const auto [x0, y0] = Square(0);
    const auto [x1, y1] = Square(1);
    Mouse(doc, ACT_LMOUSE_DOWN, x0, y0);
    EXPECT_EQ(doc->dragged, doc->current);
    Mouse(doc, ACT_LMOUSE_UP, x1, y1);
    EXPECT_EQ(doc->dragged, nullptr);
    EXPECT_EQ(PaletteColourAt(doc, int16_t(x1), int16_t(y1))->rgba.r, 200.0f);
    EXPECT_TRUE(doc->modified);
    EXPECT_EQ(CountPaletteColours(doc->palette), 2u) << "a copy, not a new colour";
}

uint32_t gadgetitem = 0, gadgetmessage = 0, dropitem = 0, dropmessage = 0;
T_RGBA dropped{};

uint32_t Target(t_Window *, uint32_t item, uint32_t message, void *data)
{
    if (message == ACT_RECEIVE_OBJECT) {
        dropitem = item, dropmessage = message, dropped = *static_cast<const T_RGBA *>(data);
    } else if (message == ACT_LMOUSE_DROP) {
        gadgetitem = item, gadgetmessage = message;
    }
    return 0;
}

TEST_F(PaletteTool, ADragOntoAnotherWindowSetsItsColourGadgetOrDropsTheColour)
{
    Add(200);
    T_WINDOWOBJINIT init{};
    init.x = 420, init.y = 20, init.w = 150, init.h = 100;
    init.flags = WF_TITLE;
    init.idcmp = ~0u;
    init.message = Target;
    auto *withgadget = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>("Swatch"), &init));
    ASSERT_NE(NewGadgetHandler(withgadget), nullptr);
    T_RGBA rgb{1, 2, 3, 77};
    T_HSIA hsi{};
    T_COLOUR_GADGET colour{&rgb, &hsi, 0, 0};
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_COLOUR_FLAT;
    g.x = 10, g.y = 10, g.base_width = 40, g.base_height = 30;
    g.item_code = 42;
    g.data = &colour;
    CreateObject(&withgadget->gadgets->handler, const_cast<char *>("Colour"), &g);
    init.y = 200;
    auto *plain = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>("Plain"), &init));
    RunFrame();
    const t_gadget *on = FindGadget(withgadget, "Colour");
    ASSERT_NE(on, nullptr);

    const auto [x, y] = Square(0);
    Mouse(doc, ACT_LMOUSE_DOWN, x, y);
    Mouse(doc, ACT_LMOUSE_UP, on->screen.x + 5, on->screen.y + 5);
    EXPECT_EQ(rgb.r, 200.0f);
    EXPECT_EQ(rgb.g, 10.0f);
    EXPECT_EQ(rgb.b, 20.0f);
    EXPECT_EQ(rgb.a, 77.0f) << "red, green and blue only";
    EXPECT_EQ(gadgetmessage, 0x80u);
    EXPECT_EQ(gadgetitem, 42u);
    EXPECT_EQ(dropmessage, 0u);

    Mouse(doc, ACT_LMOUSE_DOWN, x, y);
    Mouse(doc, ACT_LMOUSE_UP, plain->user.x + 20, plain->user.y + 20);
    EXPECT_EQ(dropmessage, uint32_t(ACT_RECEIVE_OBJECT));
    EXPECT_EQ(dropitem, uint32_t(DROP_COLOUR));
    EXPECT_EQ(dropped.r, 200.0f);

    // While picking, the release only ends the pick.
    dropmessage = 0;
    Mouse(doc, ACT_LMOUSE_DOWN, x, y);
    doc->flags |= PALETTE_PICKING;
    Mouse(doc, ACT_LMOUSE_UP, plain->user.x + 20, plain->user.y + 20);
    EXPECT_EQ(dropmessage, 0u);
    EXPECT_EQ(doc->flags & PALETTE_PICKING, 0u);
}

TEST_F(PaletteTool, DroppedFilesGoByTheirWholeExtension)
{
    const struct {
        const char *name;
        uint32_t kind;
    } cases[] = {
        {"warm.pal", PALETTE_DROP_PALETTE}, {"WARM.PAL", PALETTE_DROP_PALETTE}, {"sky.tex", PALETTE_DROP_TEXTURE},
        {"sky.TGA", PALETTE_DROP_TEXTURE},  {"logo.bmp", PALETTE_DROP_TEXTURE}, {"icons.bnk", PALETTE_DROP_BANK},
        {"notes.txt", PALETTE_DROP_NONE},   {"x.pa", PALETTE_DROP_NONE},        {"x.palette", PALETTE_DROP_NONE},
        {"x.tgx", PALETTE_DROP_NONE},       {"x.3ds", PALETTE_DROP_NONE},       {"noextension", PALETTE_DROP_NONE},
        {"folder.pal\\file", PALETTE_DROP_NONE},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PaletteDropKind(c.name), c.kind) << c.name;
    }
}

TEST_F(PaletteTool, TheFileMenuFollowsTheCurrentPalette)
{
    T_MENU_HANDLER *menus = FindMenuHandler(main);
    ASSERT_NE(menus, nullptr);
    auto disabled = [&](uint32_t code) {
        const t_Menu *item = FindMenuInHandler(menus, code);
        EXPECT_NE(item, nullptr) << code;
        return item != nullptr && (item->flags & MENUF_DISABLED) != 0;
    };
    SendWindowMessage(main, 0, ACT_MENU_OPEN, nullptr);
    EXPECT_FALSE(disabled(PALETTE_CMD_CLOSE));
    EXPECT_FALSE(disabled(PALETTE_CMD_SAVE_AS));
    EXPECT_TRUE(disabled(PALETTE_CMD_SAVE)) << "no file yet";
    EXPECT_FALSE(disabled(PALETTE_CMD_SAVE_ALL));
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    EXPECT_EQ(CurrentPaletteDoc(), nullptr);
    SendWindowMessage(main, 0, ACT_MENU_OPEN, nullptr);
    for (uint32_t code : {PALETTE_CMD_CLOSE, PALETTE_CMD_SAVE_AS, PALETTE_CMD_SAVE, PALETTE_CMD_SAVE_ALL}) {
        EXPECT_TRUE(disabled(code)) << code;
    }
    EXPECT_FALSE(disabled(PALETTE_CMD_NEW));
    // New opens "<text 7>-<counter>".
    EXPECT_EQ(SendWindowMessage(main, PALETTE_CMD_NEW, APP_MENU_MESSAGE, nullptr), 1u);
    ASSERT_NE(CurrentPaletteDoc(), nullptr);
    EXPECT_STREQ(CurrentPaletteDoc()->window->node.name, "Palette-1");
}

TEST_F(PaletteTool, TheSetUpBlockReadsBackAndDamagedBlocksAreRefused)
{
    const std::string block = EncodePaletteToolState({"warm", "mine"});
    EXPECT_EQ(block.size(), 24u + 4 + 5 + 4 + 5);
    std::vector<std::string> names;
    ASSERT_TRUE(ParsePaletteToolState(reinterpret_cast<const uint8_t *>(block.data()), uint32_t(block.size()), &names));
    EXPECT_EQ(names, (std::vector<std::string>{"warm", "mine"}));
    const std::string empty = EncodePaletteToolState({});
    EXPECT_EQ(empty.size(), 24u);

    auto refused = [](std::string b) {
        std::vector<std::string> n;
        return !ParsePaletteToolState(reinterpret_cast<const uint8_t *>(b.data()), uint32_t(b.size()), &n);
    };
    std::string other = block;
    other[16] = char(other[16] + 1);                       // a size other than the block's
    EXPECT_TRUE(refused(other));
    std::string past = block;
    past[24] = 100;                                        // an L past the end
    EXPECT_TRUE(refused(past));
    std::string nozero = block;
    nozero[24 + 4 + 4] = 'x';                              // a name without its zero
    EXPECT_TRUE(refused(nozero));
    std::string cut = block.substr(0, 20);
    EXPECT_TRUE(refused(cut));
    std::string count = block;
    count[20] = 3;                                         // more entries than the block holds
    EXPECT_TRUE(refused(count));
}

}  // namespace

namespace {

// Debian's logo as a 24-bit BMP, dropped on the main window: opened as a texture converted
// to P_8, its palette becomes a new palette named after the file, with black only once.
TEST_F(PaletteTool, ADroppedBitmapBecomesAPaletteOfItsTextureEntries)
{
    const char *data = std::getenv("ZVX_TEST_DATA");
    ASSERT_NE(data, nullptr);
    const std::string folder = exectest::Sys(std::filesystem::path(data));
    const T_DROPPED_FILE file{folder.c_str(), "debian-logo.bmp"};
    const uint32_t before = main->childcount;
    EXPECT_EQ(SendWindowMessage(main, DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&file)), 1u);
    T_PALETTE_DOC *imported = CurrentPaletteDoc();
    ASSERT_NE(imported, nullptr);
    ASSERT_NE(imported, doc) << "a new palette";
    EXPECT_EQ(main->childcount, before + 1);
    EXPECT_STREQ(imported->palette->name, "debian-logo");
    EXPECT_EQ(imported->flags & PALETTE_HAS_FILE, PALETTE_HAS_FILE);
    const uint32_t n = CountPaletteColours(imported->palette);
    EXPECT_GT(n, 1u);
    EXPECT_LE(n, PALETTE_TEXTURE_ENTRIES);
    uint32_t blacks = 0;
    for (t_Node *c = imported->palette->colours.head; c->succ != nullptr; c = c->succ) {
        const T_RGBA &rgba = reinterpret_cast<T_PALETTE_COLOUR *>(c)->rgba;
        blacks += rgba.r == 0 && rgba.g == 0 && rgba.b == 0 ? 1 : 0;
    }
    EXPECT_LE(blacks, 1u);
    // Another kind of file is left alone.
    const T_DROPPED_FILE other{folder.c_str(), "notes.txt"};
    SendWindowMessage(main, DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&other));
    EXPECT_EQ(main->childcount, before + 1);
}

}  // namespace
