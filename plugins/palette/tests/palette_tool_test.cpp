// Palette's windows under the mouse and its main window: a press on an empty spot adds a
// colour, a drag copies it onto another square, sets a colour gadget of another window or
// drops onto a window without gadgets; the dropped-file table; the menu states without a
// palette; the set-up block read back and damaged blocks refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "application/drop.h"
#include "application/tests/app_fixture.h"
#include "exec/tests/testing.h"
#include "gadget/colour.h"
#include "gadget/gadget.h"
#include "gadget/string.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "plugins/palette/palette.h"
#include "intuition/requester.h"
#include "platform/files.h"
#include "selectors/coloursel.h"
#include "selectors/filesel.h"

namespace {

// The fixture starts the tool as an application and opens one new palette window in it, so a test
// begins with an empty palette that has no file. Add fills it through the drop message, Square
// finds the screen point of a swatch, and Mouse presses or releases there.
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
        // LoadApplication goes through the definition registered above, which names
        // OpenPaletteTool, and hands it the record with the main window's place and size.
        main = LoadApplication("Palette", &record);
        ASSERT_NE(main, nullptr);
        // Number 1 makes the title "Palette-1", the name that the "Save all" test expects to see
        // proposed.
        window = OpenPaletteDocument(main, nullptr, 1);
        doc = FindPaletteDoc(window);
        ASSERT_NE(doc, nullptr);
        RunFrame();
    }
    void TearDown() override
    {
        // The windows close before the type is removed, because their palettes are resources of
        // that type.
        CloseAll();
        RemovePaletteType();
        AppTest::TearDown();
    }
    static uint32_t Mouse(T_PALETTE_DOC *d, uint16_t type, int32_t x, int32_t y)
    {
        // The message goes straight to PaletteMouse and skips the routing of a real mouse event.
        // The coordinates are screen positions and are narrowed to 16 bits.
        const T_MOUSE_MSG m{int16_t(x), int16_t(y), 0, type};
        return PaletteMouse(d, &m);
    }
    // The screen point in the middle of swatch n.
    std::pair<int32_t, int32_t> Square(uint32_t n) const
    {
        // The columns come from the window's present width, so a point must be asked for again
        // after a resize. With 8 columns, swatch 9 is column 1 of row 1. Adding 8 moves from the
        // swatch's corner to a point inside it.
        const int32_t cols = PaletteColumns(window->user.w);
        return {window->user.x + PALETTE_INSET + int32_t(n) % cols * PALETTE_CELL + 8,
                window->user.y + PALETTE_INSET + int32_t(n) / cols * PALETTE_CELL + 8};
    }
    void Add(float red)
    {
        // Red tells the added colours apart. Green 10 and blue 20 are fixed and are looked for
        // again where a drag sets another window's gadget.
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
    // Add has just marked the palette as modified, so the mark is cleared to show that the press
    // sets it by itself.
    doc->modified = false;
    // Right of the only swatch.
    const auto [x, y] = Square(3);
    EXPECT_EQ(Mouse(doc, ACT_LMOUSE_DOWN, x, y), 1u);
    // The press was on the fourth place, but the colour joins the end of the list: there are two
    // colours now, with no gap between them.
    ASSERT_EQ(CountPaletteColours(doc->palette), 2u);
    EXPECT_TRUE(doc->modified);
    const T_PALETTE_COLOUR *added = doc->current;
    ASSERT_NE(added, nullptr);
    // The new colour has alpha 0 too, unlike the colours from Add, which have 255.
    EXPECT_EQ(added->rgba.r + added->rgba.g + added->rgba.b + added->rgba.a, 0.0f);
    EXPECT_STREQ(added->name, "Colour");
    // Outside the inner area: nothing.
    EXPECT_EQ(Mouse(doc, ACT_LMOUSE_DOWN, window->pos.x - 5, window->pos.y - 5), 0u);
    // The last press lay outside the window's outer frame, so it was not taken and the count stays
    // at 2.
    EXPECT_EQ(CountPaletteColours(doc->palette), 2u);
}

TEST_F(PaletteTool, ADragCopiesOntoAnotherSquareAndOnlyThere)
{
    Add(200);
    Add(50);
    doc->modified = false;
    const auto [x0, y0] = Square(0);
    const auto [x1, y1] = Square(1);
    // The press makes the colour current and marks it as dragged. Nothing is copied until the
    // release, which finds its target from its own position.
    Mouse(doc, ACT_LMOUSE_DOWN, x0, y0);
    EXPECT_EQ(doc->dragged, doc->current);
    Mouse(doc, ACT_LMOUSE_UP, x1, y1);
    EXPECT_EQ(doc->dragged, nullptr);
    // The second square held red 50 and now has the first one's 200.
    EXPECT_EQ(PaletteColourAt(doc, int16_t(x1), int16_t(y1))->rgba.r, 200.0f);
    EXPECT_TRUE(doc->modified);
    EXPECT_EQ(CountPaletteColours(doc->palette), 2u) << "a copy, not a new colour";
}

// The window's message function is a plain function without an object to write to, so it leaves
// what it saw in these variables. They start at 0, and a message still at 0 means that none of
// that kind came.
uint32_t gadgetitem = 0, gadgetmessage = 0, dropitem = 0, dropmessage = 0;
T_RGBA dropped{};

uint32_t Target(t_Window *, uint32_t item, uint32_t message, void *data)
{
    // The colour is copied, not its address, so that the test can look at it after the sender has
    // returned.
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
    // The window starts at x = 420, to the right of the 400 wide main window, and the second one
    // is placed below it at y = 200. A release over one of them therefore cannot land on another
    // window.
    init.x = 420, init.y = 20, init.w = 150, init.h = 100;
    init.flags = WF_TITLE;
    init.idcmp = ~0u;
    init.message = Target;
    auto *withgadget = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>("Swatch"), &init));
    ASSERT_NE(NewGadgetHandler(withgadget), nullptr);
    // The gadget works on this variable through a pointer, so the test reads the result of the
    // drag straight from it. Alpha 77 differs from the dragged colour's 255 and would show if it
    // were overwritten.
    T_RGBA rgb{1, 2, 3, 77};
    T_HSIA hsi{};
    T_COLOUR_GADGET colour{&rgb, &hsi, 0, 0};
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_COLOUR_FLAT;
    g.x = 10, g.y = 10, g.base_width = 40, g.base_height = 30;
    g.item_code = 42;
    g.data = &colour;
    CreateObject(&withgadget->gadgets->handler, const_cast<char *>("Colour"), &g);
    // The second window reuses the same settings but gets no gadget handler, which makes a drag
    // onto it take the other path.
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
    // Target fills these two on ACT_LMOUSE_DROP alone, so 0x80 is that message, and 42 is the item
    // code given to the gadget above.
    EXPECT_EQ(gadgetmessage, 0x80u);
    EXPECT_EQ(gadgetitem, 42u);
    // Setting a gadget takes the place of the general drop: this window must not receive the
    // colour a second time.
    EXPECT_EQ(dropmessage, 0u);

    Mouse(doc, ACT_LMOUSE_DOWN, x, y);
    // Without a gadget under the pointer the window gets the colour itself, as a DROP_COLOUR
    // object with its channels.
    Mouse(doc, ACT_LMOUSE_UP, plain->user.x + 20, plain->user.y + 20);
    EXPECT_EQ(dropmessage, uint32_t(ACT_RECEIVE_OBJECT));
    EXPECT_EQ(dropitem, uint32_t(DROP_COLOUR));
    EXPECT_EQ(dropped.r, 200.0f);

    // While picking, the release only ends the pick.
    dropmessage = 0;
    Mouse(doc, ACT_LMOUSE_DOWN, x, y);
    // The flag is set between press and release, so a dragged colour is waiting when the button
    // goes up. The release must clear the flag and send no drop, although it lies over a window
    // that took one a moment ago.
    doc->flags |= PALETTE_PICKING;
    Mouse(doc, ACT_LMOUSE_UP, plain->user.x + 20, plain->user.y + 20);
    EXPECT_EQ(dropmessage, 0u);
    EXPECT_EQ(doc->flags & PALETTE_PICKING, 0u);
}

TEST_F(PaletteTool, DroppedFilesGoByTheirWholeExtension)
{
    // Upper and lower case count the same. An extension must match to its end, so both "x.pa" and
    // "x.palette" fail, and a dot inside a folder's name is not an extension.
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
    // A missing item fails the expectation here and then counts as enabled, so the test goes on
    // without following a null pointer.
    auto disabled = [&](uint32_t code) {
        const t_Menu *item = FindMenuInHandler(menus, code);
        EXPECT_NE(item, nullptr) << code;
        return item != nullptr && (item->flags & MENUF_DISABLED) != 0;
    };
    // The states are looked at after the message that the opening of the menu sends, and it is
    // sent again once the palette is gone.
    SendWindowMessage(main, 0, ACT_MENU_OPEN, nullptr);
    EXPECT_FALSE(disabled(PALETTE_CMD_CLOSE));
    EXPECT_FALSE(disabled(PALETTE_CMD_SAVE_AS));
    EXPECT_TRUE(disabled(PALETTE_CMD_SAVE)) << "no file yet";
    EXPECT_FALSE(disabled(PALETTE_CMD_SAVE_ALL));
    // This closes the one palette window, so no palette is current any more. The four commands
    // that need one must then be off, while New stays on.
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
    // The number is 1 although the fixture opened a window under that number too: the command
    // counts by itself, not by the windows opened directly.
    EXPECT_STREQ(CurrentPaletteDoc()->window->node.name, "Palette-1");
}

// "Save all": a palette with a file is saved in place, one without gets the save-as
// selector proposing its name; the chosen name becomes the palette's file. Opened again from
// that file at its stored place, the palette is not modified.
TEST_F(PaletteTool, SaveAllSavesFiledPalettesAndAsksANameForTheOthers)
{
    // Inside a test the plain name means the fixture class. The leading colons reach the global
    // function of the same name, which returns the tool's state.
    T_PALETTE_TOOL *tool = ::PaletteTool();
    ASSERT_NE(tool, nullptr);
    Add(200);
    t_Window *second = OpenPaletteDocument(main, nullptr, 2);
    T_PALETTE_DOC *filed = FindPaletteDoc(second);
    ASSERT_NE(filed, nullptr);
    // With a null path and no file yet, the palette is saved under its own name, here as
    // Palette-2.pal, which the end of the test removes.
    ASSERT_TRUE(SavePaletteDocument(filed, nullptr));
    filed->modified = true;
    // The palette that has a file is made the current one, so the selector for the other shows
    // that the command goes beyond the current palette.
    SetCurrentPaletteDoc(second);

    EXPECT_EQ(SendWindowMessage(main, PALETTE_CMD_SAVE_ALL, APP_MENU_MESSAGE, nullptr), 1u);
    // The palette with a file is saved before the command returns, while the other one waits for
    // its selector.
    EXPECT_FALSE(filed->modified) << "saved in place";
    T_FILE_SELECTOR *selector = GetFileSelector(tool->selector);
    ASSERT_NE(selector, nullptr);
    EXPECT_STREQ(selector->name, "Palette-1") << "the unsaved palette's name proposed";
    EXPECT_STREQ(tool->selector->node.name, "Save palette as");
    ASSERT_TRUE(SetFileSelectorName(selector, "SavedAll"));
    // The OK goes to the selector's window as if its button had been released. The checks follow
    // after a frame, when the selector is closed and the tool has let go of it.
    SendWindowMessage(tool->selector, REQ_ITEM_OK, ACT_LMOUSE_UP, nullptr);
    RunFrame();
    EXPECT_EQ(tool->selector, nullptr);
    EXPECT_FALSE(tool->saveall) << "no palette left without a file";
    EXPECT_STREQ(window->node.name, "SavedAll");
    EXPECT_EQ(doc->flags & PALETTE_HAS_FILE, PALETTE_HAS_FILE);
    EXPECT_FALSE(doc->modified);
    // The file's name is appended directly, so PALETTE_FOLDER has to end with its separator.
    const std::string folder = MakeSystemPath(PALETTE_FOLDER);
    const std::string path = folder + "SavedAll.pal";
    const std::filesystem::path host = platform::HostPath(folder.c_str());
    EXPECT_TRUE(std::filesystem::exists(host / "SavedAll.pal"));

    // This closes the palette's window, so the test goes on with what the file gives and no longer
    // uses doc.
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    T_PALETTE_DOC *back = FindPaletteDoc(OpenPaletteDocument(main, path.c_str(), 0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(CountPaletteColours(back->palette), 1u);
    // Opening puts the window at the place stored in the file, and that move or resize must not
    // count as an edit by the user.
    EXPECT_FALSE(back->modified) << "taking the stored place changes nothing";

    // A cancelled selector ends "Save all".
    OpenPaletteDocument(main, nullptr, 3);
    // The third palette has no file, so the command opens a selector again. Cancel must clear
    // saveall as well as close it, or the tool would go on asking for names.
    SendWindowMessage(main, PALETTE_CMD_SAVE_ALL, APP_MENU_MESSAGE, nullptr);
    ASSERT_NE(GetFileSelector(tool->selector), nullptr);
    SendWindowMessage(tool->selector, REQ_ITEM_CANCEL, ACT_LMOUSE_UP, nullptr);
    RunFrame();
    EXPECT_EQ(tool->selector, nullptr);
    EXPECT_FALSE(tool->saveall);
    // Both files were written to the system's palette folder, which is not a temporary one.
    std::filesystem::remove(host / "SavedAll.pal");
    std::filesystem::remove(host / "Palette-2.pal");
}

// The colour selector on a colour edits its name in the "comment" row: Cancel gives the name
// back, OK keeps it and marks the palette; deleting the colour closes its selector first.
TEST_F(PaletteTool, TheSelectorsNameFieldEditsTheColoursName)
{
    Add(200);
    // Add has put one colour in the list, so the head is a colour. In an empty list it would be
    // the tail node and the cast would be wrong.
    doc->current = reinterpret_cast<T_PALETTE_COLOUR *>(doc->palette->colours.head);
    t_Window *selector = OpenPaletteColourSelector(doc);
    ASSERT_NE(selector, nullptr);
    RunFrame();
    const t_gadget *field = FindGadgetByItemCode(selector, PALETTE_NAME_ITEM);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->width, 120);
    EXPECT_NE(FindGadget(selector, "comment"), nullptr);
    // The two addresses are compared, not the texts: the field writes straight into the colour's
    // name. That is why Cancel has to put the former name back.
    EXPECT_EQ(GetStringGadget(const_cast<t_gadget *>(field))->text, doc->current->name) << "bound to the name";
    // Writing to the name stands for typing, since the field edits this same buffer.
    std::snprintf(doc->current->name, sizeof(doc->current->name), "%s", "Typed");
    SendWindowMessage(selector, REQ_ITEM_CANCEL, ACT_LMOUSE_UP, nullptr);
    RunFrame();
    EXPECT_STREQ(doc->current->name, "Colour") << "Cancel gives the name back";

    // The mark is cleared so that the check after OK shows OK itself setting it.
    doc->modified = false;
    selector = OpenPaletteColourSelector(doc);
    ASSERT_NE(selector, nullptr);
    std::snprintf(doc->current->name, sizeof(doc->current->name), "%s", "Kept");
    SendWindowMessage(selector, REQ_ITEM_OK, ACT_LMOUSE_UP, nullptr);
    RunFrame();
    EXPECT_STREQ(doc->current->name, "Kept");
    EXPECT_TRUE(doc->modified);

    // This selector is left open on purpose. It is bound to the name of the colour deleted next,
    // so it has to close before that memory goes.
    ASSERT_NE(OpenPaletteColourSelector(doc), nullptr);
    RunFrame();
    EXPECT_TRUE(DeleteCurrentColour(doc));
    RunFrame();
    uint32_t selectors = 0;
    // The palette window's children are walked up to the tail node, and a child with a colour
    // handler is counted as a colour selector.
    for (t_Node *n = window->children.head; n->succ != nullptr; n = n->succ) {
        selectors += GetColourHandler(reinterpret_cast<t_Window *>(n)) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(selectors, 0u) << "no selector outlives its colour";
    EXPECT_EQ(CountPaletteColours(doc->palette), 0u);
}

TEST_F(PaletteTool, TheSaveAsNameGetsItsExtension)
{
    // An ending of .pal in either case is kept as typed. Another ending is part of the name and
    // gets .pal after it, and a .pal in a folder's name does not count.
    const struct {
        const char *chosen, *path;
    } cases[] = {
        {"C:\\P\\mine", "C:\\P\\mine.pal"},   {"C:\\P\\mine.pal", "C:\\P\\mine.pal"},
        {"C:\\P\\MINE.PAL", "C:\\P\\MINE.PAL"}, {"C:\\P\\mine.txt", "C:\\P\\mine.txt.pal"},
        {"C:\\a.pal\\x", "C:\\a.pal\\x.pal"}, {"C:\\P\\mine.pals", "C:\\P\\mine.pals.pal"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PaletteSavePath(c.chosen), c.path) << c.chosen;
    }
}

TEST_F(PaletteTool, TheSetUpBlockReadsBackAndDamagedBlocksAreRefused)
{
    // The block has a fixed part of 24 bytes, then for a name a 4-byte length and the characters
    // with one closing zero. "warm" and "mine" take 4 + 5 bytes apiece, which gives 42 in all.
    // Without names the fixed part is left alone.
    const std::string block = EncodePaletteToolState({"warm", "mine"});
    EXPECT_EQ(block.size(), 24u + 4 + 5 + 4 + 5);
    std::vector<std::string> names;
    ASSERT_TRUE(ParsePaletteToolState(reinterpret_cast<const uint8_t *>(block.data()), uint32_t(block.size()), &names));
    EXPECT_EQ(names, (std::vector<std::string>{"warm", "mine"}));
    const std::string empty = EncodePaletteToolState({});
    EXPECT_EQ(empty.size(), 24u);

    // The block is passed by value, and the result is turned round, so that true means refused.
    auto refused = [](std::string b) {
        std::vector<std::string> n;
        return !ParsePaletteToolState(reinterpret_cast<const uint8_t *>(b.data()), uint32_t(b.size()), &n);
    };
    // The block's own size is stored at offset 16. It is 42 here, and one more no longer agrees
    // with the size passed in.
    std::string other = block;
    other[16] = char(other[16] + 1);                       // a size other than the block's
    EXPECT_TRUE(refused(other));
    // Offset 24 is the length of the first name. Its text starts at 28, so a length of 100 would
    // reach 128 in a block of 42 bytes.
    std::string past = block;
    past[24] = 100;                                        // an L past the end
    EXPECT_TRUE(refused(past));
    // The first name's characters fill offsets 28 to 31, so offset 32 is its closing zero.
    std::string nozero = block;
    nozero[24 + 4 + 4] = 'x';                              // a name without its zero
    EXPECT_TRUE(refused(nozero));
    // Twenty bytes are less than the fixed part of 24, so the block ends before the count of names
    // at offset 20.
    std::string cut = block.substr(0, 20);
    EXPECT_TRUE(refused(cut));
    std::string count = block;
    // The count says three names, but the block ends after two, so reading a third would run past
    // the end.
    count[20] = 3;                                         // more entries than the block holds
    EXPECT_TRUE(refused(count));
}

}  // namespace

namespace {

// Debian's logo as a 24-bit BMP, dropped on the main window: opened as a texture converted
// to P_8, its palette becomes a new palette named after the file, with black only once.
TEST_F(PaletteTool, ADroppedBitmapBecomesAPaletteOfItsTextureEntries)
{
    // The test needs the folder of test data named by this variable and stops here if it is not
    // set.
    const char *data = std::getenv("ZVX_TEST_DATA");
    ASSERT_NE(data, nullptr);
    const std::string folder = exectest::Sys(std::filesystem::path(data));
    // The record holds pointers and no text of its own, so the folder string must live until the
    // drop has been handled.
    const T_DROPPED_FILE file{folder.c_str(), "debian-logo.bmp"};
    const uint32_t before = main->childcount;
    EXPECT_EQ(SendWindowMessage(main, DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&file)), 1u);
    T_PALETTE_DOC *imported = CurrentPaletteDoc();
    ASSERT_NE(imported, nullptr);
    // The drop opens a palette of its own and makes it current; the fixture's palette is not the
    // one filled.
    ASSERT_NE(imported, doc) << "a new palette";
    EXPECT_EQ(main->childcount, before + 1);
    EXPECT_STREQ(imported->palette->name, "debian-logo");
    // Unlike a palette opened with New, an imported one counts as having a file at once.
    EXPECT_EQ(imported->flags & PALETTE_HAS_FILE, PALETTE_HAS_FILE);
    const uint32_t n = CountPaletteColours(imported->palette);
    EXPECT_GT(n, 1u);
    // The palette cannot have more colours than the texture's table has entries, and dropping
    // repeated blacks can make it smaller.
    EXPECT_LE(n, PALETTE_TEXTURE_ENTRIES);
    uint32_t blacks = 0;
    for (t_Node *c = imported->palette->colours.head; c->succ != nullptr; c = c->succ) {
        const T_RGBA &rgba = reinterpret_cast<T_PALETTE_COLOUR *>(c)->rgba;
        // Alpha is left out, as in the import, so that two blacks differing in alpha alone would
        // count as two.
        blacks += rgba.r == 0 && rgba.g == 0 && rgba.b == 0 ? 1 : 0;
    }
    EXPECT_LE(blacks, 1u);
    // Another kind of file is left alone.
    const T_DROPPED_FILE other{folder.c_str(), "notes.txt"};
    // The extension .txt is none of the kinds taken, so the number of child windows must stay as
    // it was after the import.
    SendWindowMessage(main, DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&other));
    EXPECT_EQ(main->childcount, before + 1);
}

}  // namespace
