// Skyforge's material editor on the GPU, headless: the stored block's clamps and its six
// names, the default slot colours, the typed fields, the format list, the diffuse colour's
// apply, the spinner drag, "Get Material"'s Cancel, the reconverted texture's save name,
// the previews and the specular curve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/tests/testing.h"
#include "gadget/dropbox.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "intuition/requester.h"
#include "selectors/filesel.h"
#include "intuition/input.h"
#include "intuition/menubox.h"
#include "intuition/tests/windows_fixture.h"
#include "limner/display.h"
#include "limner/raster.h"
#include "limner/tests/golden_fixture.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/skyforge/tests/skyforge_fixture.h"
#include "plugins/skyforge/skyforgematerial.h"
#include "vision/material.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace {

namespace fs = std::filesystem;

class SkyforgeMaterial : public skyforgetest::ToolWindowTest {
protected:
    SkyforgeMaterial() : ToolWindowTest("SkyforgeMaterial", 800, 600, false) {}
    // The assertion leaves this helper only, not the test that called it; the calling test then
    // goes on without a world.
    void OpenRing()
    {
        const std::string ring = exectest::Sys(fs::path(inttest::TestRoot()) / "ZVX" / "Resources" / "Scenes" /
                                               "Worlds" / "TestRing" / "TestRing.vsf");
        OpenWorld(tool, ring.c_str());
        ASSERT_NE(tool->world, nullptr);
    }
    // EXPECT is used because ASSERT cannot return from a function that gives a value. Callers
    // assert the pointer themselves. One frame is run before they use the editor's windows.
    T_MATERIAL_EDITOR *Open()
    {
        T_MATERIAL_EDITOR *e = OpenMaterialEditor(tool);
        EXPECT_NE(e, nullptr);
        RunFrame();
        return e;
    }
    // A typed field entered with Return.
    void Type(t_Window *w, uint32_t item, char *buffer, const char *text)
    {
        // The text goes straight into the field's buffer, cut to MATERIAL_FIELD - 1 characters and
        // ended with a NUL. The message then makes the editor read the buffer, clamp the value and
        // write back what it kept.
        std::snprintf(buffer, MATERIAL_FIELD, "%s", text);
        SendWindowMessage(w, item, ACT_LMOUSE_DBL, FindGadgetByItemCode(w, item));
    }
};

TEST_F(SkyforgeMaterial, TheStoredBlockIsClampedAndKeepsSixNamesAndTheFieldsAfterThem)
{
    OpenRing();
    // Values out of range, set before opening because that is when they are clamped. The slot
    // stops at 5, the last of the six whose names are stored, although the editor has more slots;
    // the colour stops at 2.
    tool->config.material.slot = 7;
    tool->config.material.colour = 9;
    tool->config.material.flags = 0xFF;
    // Two easily recognised patterns in the fields behind the material part. Writing or reading
    // the names at a wrong offset or length would disturb them.
    tool->config.lightsmask = 0x12345678;
    tool->config.word728 = 0xCAFEF00D;
    T_MATERIAL_EDITOR *e = Open();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(tool->config.material.slot, 5);
    EXPECT_EQ(tool->config.material.colour, 2);
    // The bits for open windows are dropped at opening, as none of those windows is open yet; the
    // other stored bits stay.
    EXPECT_EQ(tool->config.material.flags, 0xFFu & ~MEF_OPEN_WINDOWS);
    EXPECT_NE(tool->config.flags & WTF_MATERIAL_EDITOR, 0u);
    EXPECT_EQ(OpenMaterialEditor(tool), nullptr) << "a second opening does nothing";
    // Every slot once, from the world's materials; the six stored names are the first six.
    std::set<T_MATERIAL *> distinct(std::begin(e->slots), std::end(e->slots));
    // With five materials the slots must hold five different ones, and with more materials than
    // MATERIAL_SLOTS, one for each slot.
    EXPECT_EQ(distinct.size(), std::min<size_t>(MATERIAL_SLOTS, CountListEntries(&tool->world->materials)));
    for (uint32_t k = 0; k < MATERIAL_SLOTS; k++) {
        SendWindowMessage(e->window, MATERIAL_ITEM_SLOT + k, ACT_LMOUSE_UP, nullptr);
    }
    // The last click decides the stored slot: after the whole row was clicked through, slot 2 is
    // chosen, and 2 is what the block must give back.
    SendWindowMessage(e->window, MATERIAL_ITEM_SLOT + 2, ACT_LMOUSE_UP, nullptr);
    CloseMaterialEditor(e->window);
    EXPECT_EQ(tool->config.flags & WTF_MATERIAL_EDITOR, 0u);
    std::vector<uint8_t> block(WORLD_TOOL_BLOCK_SIZE);
    // The settings go through their byte form and into a zeroed structure, so what is compared
    // below can come only from the block.
    WriteWorldToolBlock(&tool->config, block.data());
    T_WORLD_TOOL_CONFIG back{};
    ASSERT_TRUE(ReadWorldToolBlock(&back, block.data(), WORLD_TOOL_BLOCK_SIZE));
    EXPECT_EQ(back.material.slot, 2);
    EXPECT_EQ(back.lightsmask, 0x12345678u);
    EXPECT_EQ(back.word728, 0xCAFEF00Du);
    t_Node *n = tool->world->materials.head;
    // The walk ends at the sixth name or at the list's end node, whichever comes first, so a world
    // with fewer materials is compared as far as it goes.
    for (uint32_t k = 0; k < WORLD_TOOL_MATERIAL_NAMES && n->succ != nullptr; k++, n = n->succ) {
        // A stored name has 32 bytes including its NUL, so a material name of 40 characters is
        // compared by its first 31.
        EXPECT_STREQ(back.material.names[k], std::string(n->name).substr(0, 31).c_str()) << k;
    }
    // Opened again the stored names find the same materials.
    e = Open();
    // The earlier pointer belonged to the closed editor; from here on only the new one may be
    // used.
    ASSERT_NE(e, nullptr);
    n = tool->world->materials.head;
    for (uint32_t k = 0; k < WORLD_TOOL_MATERIAL_NAMES && n->succ != nullptr; k++, n = n->succ) {
        EXPECT_EQ(e->slots[k], reinterpret_cast<T_MATERIAL *>(n)) << k;
    }
    // A name of 32 bytes without its NUL is cut when read.
    std::memset(block.data() + (reinterpret_cast<uint8_t *>(tool->config.material.names[0]) -
                                reinterpret_cast<uint8_t *>(&tool->config)), 'x', WORLD_TOOL_MATERIAL_NAME);
    // A name that fills its field does not make the block invalid. The read succeeds and leaves a
    // string shorter than the field, so later string calls stop inside it.
    ASSERT_TRUE(ReadWorldToolBlock(&back, block.data(), WORLD_TOOL_BLOCK_SIZE));
    EXPECT_LT(std::strlen(back.material.names[0]), WORLD_TOOL_MATERIAL_NAME);
}

TEST_F(SkyforgeMaterial, TheDefaultSlotsAreTheHuesEverySixtyDegreesAtSaturation109)
{
    T_MATERIAL_EDITOR *e = Open();
    ASSERT_NE(e, nullptr);
    for (uint32_t k = 0; k < MATERIAL_SLOTS; k++) {
        const T_MATERIAL *m = e->slots[k];
        // Compared by address: with no world open the slots must point into the editor's own
        // array, not at copies or at materials from elsewhere.
        EXPECT_EQ(m, &e->defaults[k]) << "no world: the editor's own";
        // The names count from 1 and the slots from 0, so slot 0 holds "MATERIAL #1".
        EXPECT_STREQ(m->resource.node.name, ("MATERIAL #" + std::to_string(k + 1)).c_str());
        // The hue wraps at 360: slot 5 has 300 degrees, slot 6 comes back to 0 like slot 0, and
        // slot 7, at 420, has the 60 degrees of slot 1.
        const T_HSIA hsi = {std::fmod(60.0f * float(k), 360.0f), 109.0f, 255.0f, 255.0f};
        T_RGBA rgb{};
        HSIToRGB(&hsi, &rgb);
        // The conversion gives bytes while the material holds 0 to 1, hence the division before
        // comparing.
        EXPECT_NEAR(m->device[0], rgb.r / 255.0f, 1e-4f) << k;
        EXPECT_NEAR(m->device[1], rgb.g / 255.0f, 1e-4f) << k;
        EXPECT_NEAR(m->device[2], rgb.b / 255.0f, 1e-4f) << k;
        EXPECT_EQ(m->alpha, 255);
    }
    // Slot 1 is yellow-ish: red and green above blue; slot 6 (420 degrees) is slot 1's.
    EXPECT_GT(e->slots[1]->device[0], e->slots[1]->device[2]);
    EXPECT_FLOAT_EQ(e->slots[7]->device[0], e->slots[1]->device[0]);
}

TEST_F(SkyforgeMaterial, TypedFieldsReadAsTheirClampedValues)
{
    T_MATERIAL_EDITOR *e = Open();
    ASSERT_NE(e, nullptr);
    T_MATERIAL *m = CurrentSlotMaterial(e);
    const uint32_t opacity = MATERIAL_ITEM_PARAM + 3, bias = MATERIAL_ITEM_PARAM + 4;
    // Opacity and shininess are typed as percentages and stored as 0 to 255, cut down both ways:
    // 50 becomes 127 (from 127.5) and reads back as 49 (from 49.8), while 40 becomes 102 and reads
    // back as 40. Text that is no number gives 0, and trailing letters are dropped. The depth bias
    // is stored as typed, up to 16.
    const struct {
        uint32_t item;
        const char *typed, *shown;
        int stored;
    } cases[] = {
        {opacity, "150", "100", 255}, {opacity, "50", "49", 127},   {opacity, "abc", "0", 0},
        {opacity, "-20", "0", 0},     {opacity, "1234567890123456789012345678901234567890", "100", 255},
        {bias, "20", "16", 16},       {bias, "7x", "7", 7},         {MATERIAL_ITEM_PARAM, "40", "40", 102},
    };
    for (const auto &c : cases) {
        // The item code less MATERIAL_ITEM_PARAM is the index of the field's buffer, so the
        // message and the text refer to the same parameter.
        Type(e->basic, c.item, e->params[c.item - MATERIAL_ITEM_PARAM], c.typed);
        EXPECT_STREQ(e->params[c.item - MATERIAL_ITEM_PARAM], c.shown) << c.typed;
        const int stored = c.item == opacity ? m->alpha : c.item == bias ? m->depthbias : m->shininess;
        EXPECT_EQ(stored, c.stored) << c.typed;
    }
    // Map amounts are the scene's percentages: Diffuse clamps at 100, Bump (100 plus its strength) at 255.
    const struct {
        // The row is the place in the panel and the map is the index in the material. They differ:
        // Bump is in row 3 but is map 4.
        uint32_t row, map;
        const char *typed;
        int stored;
    } amounts[] = {{0, 0, "150", 100}, {0, 0, "60", 60}, {3, 4, "300", 255}, {3, 4, "120", 120}};
    for (const auto &a : amounts) {
        // Each row has a range of 16 item codes, and + 1 in it is the amount. For Bump that is
        // MATERIAL_ITEM_MAP + 49, while the buffer is chosen by the map index, 4.
        Type(e->maps, MATERIAL_ITEM_MAP + 16 * a.row + 1, e->amounts[a.map], a.typed);
        EXPECT_EQ(m->amounts[a.map], a.stored) << a.typed;
        EXPECT_EQ(std::string(e->amounts[a.map]), std::to_string(a.stored));
    }
    // R typed on the diffuse colour: the material's diffuse red and the H, S, I fields follow.
    tool->config.material.colour = 1;
    Type(e->basic, MATERIAL_ITEM_FIELD, e->fields[0], "300");
    // The typed 300 is cut to 255, the top of a byte channel, which the material holds as 1.0.
    EXPECT_FLOAT_EQ(m->device[0], 1.0f);
    EXPECT_STREQ(e->fields[0], "255");
}

TEST_F(SkyforgeMaterial, TheCheckBoxesSetTheSideAndWireBitsAndResetGivesTheSlotsHue)
{
    T_MATERIAL_EDITOR *e = Open();
    ASSERT_NE(e, nullptr);
    // Set before the material is fetched, because CurrentSlotMaterial goes by the stored slot.
    tool->config.material.slot = 2;
    T_MATERIAL *m = CurrentSlotMaterial(e);
    t_gadget *sided = FindGadgetByItemCode(e->basic, MATERIAL_ITEM_TWO_SIDED);
    t_gadget *wire = FindGadgetByItemCode(e->basic, MATERIAL_ITEM_WIRE);
    ASSERT_NE(sided, nullptr);
    ASSERT_NE(wire, nullptr);
    // The two boxes work in opposite ways. A checked two-sided box clears 0x100 and an unchecked
    // one sets it, while a checked wire box sets both bits of 0x60000 and an unchecked one clears
    // them.
    const struct {
        t_gadget *box;
        bool checked;
        uint32_t mask, bits;
    } cases[] = {{sided, true, 0x100, 0}, {sided, false, 0x100, 0x100}, {wire, true, 0x60000, 0x60000},
                 {wire, false, 0x60000, 0}};
    for (const auto &c : cases) {
        // A check box keeps its state as 0 or 1 in the typedata pointer itself. The state a click
        // would leave is put there first, since the editor reads it when the message arrives.
        c.box->typedata = reinterpret_cast<void *>(uintptr_t(c.checked ? 1 : 0));
        SendWindowMessage(e->basic, c.box->itemcode, ACT_LMOUSE_UP, c.box);
        EXPECT_EQ(m->mode & c.mask, c.bits) << c.box->itemcode << c.checked;
    }
    // Values away from the defaults, so that the checks after the reset cannot pass on what was
    // there before.
    m->device[0] = m->device[1] = m->device[2] = 0.5f;
    m->shininess = 3;
    SendWindowMessage(e->window, MATERIAL_ITEM_RESET, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(m->shininess, 100);
    // Slot 2 has the hue 2 x 60 = 120, which the reset must restore along with the parameters.
    const T_HSIA hsi = {120.0f, 109.0f, 255.0f, 255.0f};
    T_RGBA rgb{};
    HSIToRGB(&hsi, &rgb);
    EXPECT_NEAR(m->device[1], rgb.g / 255.0f, 1e-4f);
}

TEST_F(SkyforgeMaterial, TheFormatListOffersOnlyModesWithAWriter)
{
    // The expected list is built from the table of pixel writers, in ascending order of mode.
    // Adding a writer without adding its mode to the editor's list, or the reverse, makes the
    // comparison fail.
    std::vector<uint32_t> written;
    for (uint32_t mode = 0; mode <= RM_AI_88; mode++) {
        // P_8 is written through the palette quantiser, the others pixel by pixel.
        if (mode != RM_RSVD0 && mode != RM_RSVD1 && (PixelWriters[mode] != nullptr || mode == RM_P_8)) {
            written.push_back(mode);
        }
    }
    EXPECT_EQ(std::vector<uint32_t>(std::begin(MaterialFormatModes), std::end(MaterialFormatModes)), written);
    // Modes that the list does not offer give -1 instead of a position.
    for (uint32_t mode : {RM_YIQ_422, RM_16BIT, RM_AYIQ_8422, RM_ARGB_8888}) {
        EXPECT_EQ(MaterialFormatEntry(mode), -1) << mode;
    }
    for (uint32_t i = 0; i < MATERIAL_FORMATS; i++) {
        // The position in the drop box and the mode must lead back to each other, because the box
        // reports only a position.
        EXPECT_EQ(MaterialFormatEntry(MaterialFormatModes[i]), int32_t(i));
    }
    EXPECT_EQ(MaterialFormatModes[MaterialFormatEntry(RM_P_8)], uint32_t(RM_P_8));
    // A map of mode 5 shows the P_8 entry; a position past the list is ignored.
    T_MATERIAL_EDITOR *e = Open();
    ASSERT_NE(e, nullptr);
    T_MATERIAL *m = CurrentSlotMaterial(e);
    T_TEXTURE *paletted = CreateTextureFromColour(RM_P_8, 10, 20, 30, 255);
    ASSERT_NE(paletted, nullptr);
    ASSERT_EQ(paletted->format, uint32_t(RM_P_8));
    SetMaterialTextureAndMode(m, paletted, 0);
    // The map was set behind the editor's back, so the fields have to be refreshed before the box
    // can show its format.
    RefreshMaterialFields(e);
    t_gadget *format = FindGadgetByItemCode(e->maps, MATERIAL_ITEM_MAP + 4);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(GetDropBox(format)->current, MaterialFormatEntry(RM_P_8));
    EXPECT_EQ(CountListEntries(&GetDropBox(format)->contents), MATERIAL_FORMATS);
    // Position 14 lies past the last entry. The choice must be dropped before it is used as an
    // index into the modes, and the map stays the same object.
    GetDropBox(format)->current = 14;
    SendWindowMessage(e->maps, MATERIAL_ITEM_MAP + 4, ACT_LMOUSE_UP, format);
    EXPECT_EQ(m->maps[0], paletted) << "kept";
}

TEST_F(SkyforgeMaterial, TheDiffuseSelectorsApplySetsTheOpacityFromItsAlpha)
{
    T_MATERIAL_EDITOR *e = Open();
    ASSERT_NE(e, nullptr);
    T_MATERIAL *m = CurrentSlotMaterial(e);
    // Item + 1 is the diffuse colour; the same index picks its selector in colours, its value in
    // rgba and its flag, MEF_COLOUR_SELECTOR shifted left by 1.
    SendWindowMessage(e->basic, MATERIAL_ITEM_COLOUR + 1, ACT_LMOUSE_UP, FindGadgetByItemCode(e->basic, MATERIAL_ITEM_COLOUR + 1));
    ASSERT_NE(e->colours[1], nullptr);
    EXPECT_NE(tool->config.material.flags & (MEF_COLOUR_SELECTOR << 1), 0u);
    // This is the value the editor applies; the message below carries no data. Green 128 becomes
    // about 0.502 in the material, and alpha 64 goes to the opacity unchanged.
    e->rgba[1] = {0, 128, 255, 64};
    SendWindowMessage(e->window, MATERIAL_ITEM_COLOUR + 1, ACT_REQUESTER_PREVIEW, nullptr);
    EXPECT_EQ(m->alpha, 64);
    EXPECT_NEAR(m->device[1], 128.0f / 255.0f, 1e-4f);
    // The ambient colour's apply leaves the opacity alone; OK forgets the selector.
    e->rgba[0].a = 10;
    SendWindowMessage(e->window, MATERIAL_ITEM_COLOUR, ACT_REQUESTER_PREVIEW, nullptr);
    EXPECT_EQ(m->alpha, 64);
    // OK clears both the pointer and the flag. A flag left set would record a selector as open
    // after it had gone.
    SendWindowMessage(e->window, MATERIAL_ITEM_COLOUR + 1, ACT_REQUESTER_OK, nullptr);
    EXPECT_EQ(e->colours[1], nullptr);
    EXPECT_EQ(tool->config.material.flags & (MEF_COLOUR_SELECTOR << 1), 0u);
}

TEST_F(SkyforgeMaterial, ASpinnerDraggedUpRaisesTheValueUpToItsMaximum)
{
    T_MATERIAL_EDITOR *e = Open();
    ASSERT_NE(e, nullptr);
    t_gadget *spinner = FindGadgetByItemCode(e->basic, MATERIAL_ITEM_PARAM_SPINNER);
    ASSERT_NE(spinner, nullptr);
    // One pixel of movement is one unit, and the result stays within 0 to 255: 240 + 30 gives 255
    // and 10 - 30 gives 0.
    const struct {
        int32_t from, rise, want;
    } cases[] = {{100, 30, 130}, {100, -30, 70}, {240, 30, 255}, {10, -30, 0}};
    for (const auto &c : cases) {
        const T_MOUSE_MSG press{200, 300, 0, ACT_LMOUSE_DOWN};
        // The press only starts the drag. It returns the value unchanged and remembers the
        // position from which movement is counted.
        EXPECT_EQ(DragSpinnerValue(e->basic, &press, e, spinner, c.from), c.from);
        EXPECT_EQ(e->dragging, 1);
        // Screen y grows downwards, so a rise of 30 is y 270, and 100 becomes 130. The action is
        // still the button-down one: during a drag it means that the button is held.
        const T_MOUSE_MSG moved{200, int16_t(300 - c.rise), 0, ACT_LMOUSE_DOWN};
        EXPECT_EQ(DragSpinnerValue(e->basic, &moved, e, spinner, c.from), c.want) << c.from << " " << c.rise;
        // The pointer is put back at the press: the next step counts from there.
        const T_MOUSE_MSG release{200, 300, 0, ACT_LMOUSE_UP};
        // The release hands back the value it is given and ends the drag, so the next case starts
        // with a fresh press.
        EXPECT_EQ(DragSpinnerValue(e->basic, &release, e, spinner, c.want), c.want);
        EXPECT_EQ(e->dragging, 0);
    }
    // The depth bias's spinner stops at 16.
    t_gadget *bias = FindGadgetByItemCode(e->basic, MATERIAL_ITEM_PARAM_SPINNER + 4);
    ASSERT_NE(bias, nullptr);
    const T_MOUSE_MSG press{200, 300, 0, ACT_LMOUSE_DOWN}, moved{200, 200, 0, ACT_LMOUSE_DOWN};
    DragSpinnerValue(e->basic, &press, e, bias, 3);
    // A move of 100 pixels would give 103; the limit comes from the spinner's own parameter, here
    // 16 and not 255.
    EXPECT_EQ(DragSpinnerValue(e->basic, &moved, e, bias, 3), 16);
}

TEST_F(SkyforgeMaterial, CancelInGetMaterialGivesTheSlotsBack)
{
    OpenRing();
    T_MATERIAL_EDITOR *e = Open();
    ASSERT_NE(e, nullptr);
    // Two are needed: the last one must differ from the first for the change to show, and the
    // double click below takes the second.
    ASSERT_GE(CountListEntries(&tool->world->materials), 2u);
    T_MATERIAL *before[MATERIAL_SLOTS];
    // The slots are copied before the browser opens, to compare every one of them after Cancel and
    // not just the slot that was changed.
    std::copy(std::begin(e->slots), std::end(e->slots), before);
    SendWindowMessage(e->window, MATERIAL_ITEM_GET, ACT_LMOUSE_UP, nullptr);
    ASSERT_NE(e->browser, nullptr);
    EXPECT_NE(tool->config.material.flags & MEF_GET_MATERIAL, 0u);
    t_gadget *list = FindGadgetByItemCode(e->browser, GET_MATERIAL_LIST);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(CountListEntries(&GetListBox(list)->contents), CountListEntries(&tool->world->materials));
    // The last material into slot 0.
    GetListBox(list)->current = int32_t(CountListEntries(&tool->world->materials)) - 1;
    tool->config.material.slot = 0;
    // A single click puts the material into the current slot at once while the browser stays open.
    // This is why Cancel has something to take back.
    SendWindowMessage(e->browser, GET_MATERIAL_LIST, ACT_LMOUSE_UP, list);
    EXPECT_EQ(e->slots[0], reinterpret_cast<T_MATERIAL *>(tool->world->materials.tailpred));
    SendWindowMessage(e->browser, GET_MATERIAL_CANCEL, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(e->browser, nullptr);
    EXPECT_EQ(tool->config.material.flags & MEF_GET_MATERIAL, 0u);
    for (uint32_t k = 0; k < MATERIAL_SLOTS; k++) {
        EXPECT_EQ(e->slots[k], before[k]) << k;
    }
    // A double click puts it in and closes.
    SendWindowMessage(e->window, MATERIAL_ITEM_GET, ACT_LMOUSE_UP, nullptr);
    // Cancel closed the first browser and its gadgets with it, so the list has to be looked up
    // again in the new one.
    list = FindGadgetByItemCode(e->browser, GET_MATERIAL_LIST);
    GetListBox(list)->current = 1;
    SendWindowMessage(e->browser, GET_MATERIAL_LIST, ACT_LMOUSE_DBL, list);
    EXPECT_EQ(e->browser, nullptr);
    EXPECT_EQ(e->slots[0], reinterpret_cast<T_MATERIAL *>(tool->world->materials.head->succ));
}

TEST_F(SkyforgeMaterial, AReconvertedTextureIsSavedBelowTheTexturesFolderOnly)
{
    // The part below a "Textures" folder is kept without its extension, as in "Cars\Red". Where
    // that part holds "." or "..", a drive, or a leading backslash, only the base name is kept, so
    // that the result added to the textures folder stays below it.
    const struct {
        const char *source, *name;
    } names[] = {
        {"D:\\Game\\Textures\\Cars\\Red.tga", "Cars\\Red"},
        {"D:\\Game\\textures\\Wall.bmp", "Wall"},
        {"D:\\Game\\Art\\Wall.bmp", "Wall"},
        {"D:\\Game\\Textures\\..\\..\\Evil.bmp", "Evil"},
        {"D:\\Game\\Textures\\C:\\Evil.bmp", "Evil"},
        {"D:\\Game\\Textures\\\\Root.bmp", "Root"},
        {"D:\\Game\\Textures\\a\\.\\b.tga", "b"},
        {"Plain", "Plain"},
    };
    for (const auto &n : names) {
        EXPECT_EQ(ReconvertedTextureName(n.source), n.name) << n.source;
    }
    // On a real map: a TGA outside any "Textures" folder is saved by its base name.
    folder = exectest::UniqueTempFolder("skymat");
    const fs::path art = folder / "Art", textures = folder / "Tex";
    fs::create_directories(art);
    fs::create_directories(textures);
    {
        std::ofstream out(art / "Stripe.tga", std::ios::binary);
        // Uncompressed true colour, 16 x 16, 32 bits a pixel; the last byte gives 8 alpha bits and
        // the top-left origin.
        uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 16, 0, 32, 0x28};
        out.write(reinterpret_cast<const char *>(header), sizeof header);
        for (int i = 0; i < 16 * 16; i++) {
            // The bytes are in the file's order of blue, green, red and alpha. Blue wraps at 256,
            // so pixel 40 has 280 - 256 = 24.
            const uint8_t px[4] = {uint8_t(i * 7), uint8_t(i), uint8_t(255 - i), 255};
            out.write(reinterpret_cast<const char *>(px), 4);
        }
    }
    // The textures folder is set apart from the source's folder, so the listing below can tell
    // where the result was written.
    std::snprintf(tool->config.texturesfolder, sizeof(tool->config.texturesfolder), "%s", exectest::Sys(textures).c_str());
    T_MATERIAL_EDITOR *e = Open();
    ASSERT_NE(e, nullptr);
    T_MATERIAL *m = CurrentSlotMaterial(e);
    const std::string source = exectest::Sys(art / "Stripe.tga");
    auto *t = reinterpret_cast<T_TEXTURE *>(
        OpenResource(&_LimnerBase.display->textures, source.c_str(), RF_OPTION8 | RF_OWNNAME | RF_FULLPATH, 0));
    ASSERT_NE(t, nullptr);
    SetMaterialTextureAndMode(m, t, 0);
    // Map 0 is made again in the new format with one level. The material then points to another
    // texture object, no longer to the one opened above.
    ASSERT_TRUE(ReconvertMapTexture(e, 0, RM_ARGB_4444, 1));
    ASSERT_NE(m->maps[0], nullptr);
    EXPECT_NE(m->maps[0], t);
    EXPECT_EQ(m->maps[0]->format, uint32_t(RM_ARGB_4444));
    EXPECT_TRUE(fs::exists(textures / "Stripe.tex"));
    // The whole tree is listed, not just the expected file, so a stray copy beside the source or a
    // leftover temporary file fails the test too. The generic form gives forward slashes on every
    // platform.
    std::set<std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        files.insert(fs::relative(entry.path(), folder).generic_string());
    }
    EXPECT_EQ(files, (std::set<std::string>{"Art", "Art/Stripe.tga", "Tex", "Tex/Stripe.tex"}));
    // The format box then shows ARGB_4444; a source gone leaves the map in place.
    EXPECT_EQ(GetDropBox(FindGadgetByItemCode(e->maps, MATERIAL_ITEM_MAP + 4))->current, MaterialFormatEntry(RM_ARGB_4444));
    // The boxes of the Diffuse row reconvert: a format, then three mip levels in that format.
    t_gadget *format = FindGadgetByItemCode(e->maps, MATERIAL_ITEM_MAP + 4);
    t_gadget *mips = FindGadgetByItemCode(e->maps, MATERIAL_ITEM_MAP + 5);
    ASSERT_NE(format, nullptr);
    ASSERT_NE(mips, nullptr);
    GetDropBox(format)->current = MaterialFormatEntry(RM_RGB_565);
    SendWindowMessage(e->maps, MATERIAL_ITEM_MAP + 4, ACT_LMOUSE_UP, format);
    EXPECT_EQ(m->maps[0]->format, uint32_t(RM_RGB_565));
    // Both ends of the range are included, so one level has a difference of 0 and three levels a
    // difference of 2.
    EXPECT_EQ(m->maps[0]->largelod - m->maps[0]->smalllod, 0) << "a format choice takes one level";
    // Position 2 stands for three levels, as the box starts at one. The format chosen just before
    // must survive this second conversion.
    GetDropBox(mips)->current = 2;
    SendWindowMessage(e->maps, MATERIAL_ITEM_MAP + 5, ACT_LMOUSE_UP, mips);
    EXPECT_EQ(m->maps[0]->format, uint32_t(RM_RGB_565));
    EXPECT_EQ(m->maps[0]->largelod - m->maps[0]->smalllod + 1, 3);
    EXPECT_EQ(GetDropBox(mips)->current, 2);
    T_TEXTURE *kept = m->maps[0];
    fs::remove(art / "Stripe.tga");
    // A conversion reads the source image again, so without the file it fails. It must report that
    // and leave the texture already on the map in use.
    EXPECT_FALSE(ReconvertMapTexture(e, 0, RM_RGB_565, 1));
    EXPECT_EQ(m->maps[0], kept);
}

// A 16 x 16 32-bit TGA, top-left origin.
void WriteTga(const fs::path &path, uint8_t seed)
{
    std::ofstream out(path, std::ios::binary);
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 16, 0, 32, 0x28};
    out.write(reinterpret_cast<const char *>(header), sizeof header);
    for (int i = 0; i < 16 * 16; i++) {
        // The seed shifts only the blue byte, with wrap-around, so files of the same shape get
        // different pixels.
        const uint8_t px[4] = {uint8_t(i * 7 + seed), uint8_t(i), uint8_t(255 - i), 255};
        out.write(reinterpret_cast<const char *>(px), 4);
    }
}

TEST_F(SkyforgeMaterial, TheTextureSelectorsApplyOkAndCancelOnAMap)
{
    folder = exectest::UniqueTempFolder("skymatsel");
    WriteTga(folder / "One.tga", 0);
    WriteTga(folder / "Two.tga", 90);
    T_MATERIAL_EDITOR *e = Open();
    ASSERT_NE(e, nullptr);
    T_MATERIAL *m = CurrentSlotMaterial(e);
    // The empty map is the state that Cancel has to restore further down.
    ASSERT_EQ(m->maps[0], nullptr);
    // Diffuse's button: "Open Diffuse texture".
    SendWindowMessage(e->maps, MATERIAL_ITEM_MAP + 3, ACT_LMOUSE_UP, FindGadgetByItemCode(e->maps, MATERIAL_ITEM_MAP + 3));
    ASSERT_NE(e->texsel, nullptr);
    EXPECT_STREQ(e->texsel->window->node.name, "Open Diffuse texture");
    // The messages below carry this state, as the selector would send them. The editor takes the
    // chosen file from it.
    T_FILE_SELECTOR *state = e->texsel->state;
    ASSERT_TRUE(EnterFileSelectorFolder(state, exectest::Sys(folder).c_str()));
    // Apply: the map takes the texture, the selector stays and previews it.
    ASSERT_TRUE(SetFileSelectorName(state, "One.tga"));
    SendWindowMessage(e->window, 0, ACT_REQUESTER_PREVIEW, state);
    ASSERT_NE(m->maps[0], nullptr);
    // The selector shows the very texture on the map, not a second copy of it.
    EXPECT_EQ(e->texsel->texture, m->maps[0]);
    EXPECT_STREQ(e->mapnames[0], m->maps[0]->resource.node.name);
    // A file that does not load leaves the map as it is.
    T_TEXTURE *one = m->maps[0];
    ASSERT_TRUE(SetFileSelectorName(state, "Missing.tga"));
    SendWindowMessage(e->window, 0, ACT_REQUESTER_PREVIEW, state);
    // The texture is loaded before the map is changed, so a failed load costs nothing: the map
    // still has the one applied before.
    EXPECT_EQ(m->maps[0], one);
    // Cancel puts back what the map had: nothing.
    SendWindowMessage(e->window, 0, ACT_REQUESTER_CANCEL, state);
    // Cancel goes back to what the map had when the selector was opened, not to the last texture
    // applied.
    EXPECT_EQ(m->maps[0], nullptr);
    EXPECT_EQ(e->texsel, nullptr);
    // The editor has let go of the selector, but its window and state still exist. The window is
    // reached through the state, so the state must not be used after this.
    CloseRequester(reinterpret_cast<t_Window *>(state->handler.data));
    RunFrame();
    // Opened again, OK keeps the chosen one and remembers the folder.
    SendWindowMessage(e->maps, MATERIAL_ITEM_MAP + 3, ACT_LMOUSE_UP, FindGadgetByItemCode(e->maps, MATERIAL_ITEM_MAP + 3));
    ASSERT_NE(e->texsel, nullptr);
    // A new selector has its own state, so the folder has to be entered again.
    state = e->texsel->state;
    ASSERT_TRUE(EnterFileSelectorFolder(state, exectest::Sys(folder).c_str()));
    ASSERT_TRUE(SetFileSelectorName(state, "Two.tga"));
    SendWindowMessage(e->window, 0, ACT_REQUESTER_OK, state);
    ASSERT_NE(m->maps[0], nullptr);
    // Bit 0 of the mask belongs to map 0; the map is in use only with its pointer and its bit both
    // set.
    EXPECT_NE(m->mapmask & 1u, 0u);
    EXPECT_EQ(e->texsel, nullptr);
    EXPECT_STREQ(tool->texturefolder, state->folder);
}

TEST_F(SkyforgeMaterial, APreviewIsNotOneColourAndOpaqueAndTheCurveFollowsTheShininess)
{
    OpenRing();
    T_MATERIAL_EDITOR *e = Open();
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->scene, nullptr) << "ShowMaterial is installed";
    for (uint32_t k = 0; k < MATERIAL_SLOTS; k++) {
        // Drawn directly for each slot, without waiting for frames, into the texture read just
        // below.
        RenderMaterialPreview(e, k);
        const T_TEXTURE *t = e->previews[k];
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->data, nullptr);
        ASSERT_EQ(t->format, uint32_t(RM_ARGB_8888));
        std::set<uint32_t> colours;
        bool opaque = true;
        // The bound i + 3 keeps a whole pixel inside the data, even if the size were no multiple
        // of four.
        for (uint32_t i = 0; i + 3 < t->datasize; i += 4) {
            uint32_t p;
            // Copied rather than read through a cast pointer, as the bytes need not be aligned for
            // a 32-bit read. Alpha is then the top byte.
            std::memcpy(&p, t->data + i, 4);
            colours.insert(p);
            opaque = opaque && (p >> 24) == 0xFF;
        }
        // A flat fill would give one colour and a blank ball on a plain ground just a few; more
        // than 16 means that shading was drawn.
        EXPECT_GT(colours.size(), 16u) << k;
        EXPECT_TRUE(opaque) << k;
    }
    T_MATERIAL shiny{}, dull{};
    // Both start from the same defaults, so the curves can differ only through the two values set
    // below.
    SetDefaultMaterialParams(&shiny);
    SetDefaultMaterialParams(&dull);
    shiny.shininess = 200, shiny.specularstrength = 255;
    dull.shininess = 10, dull.specularstrength = 40;
    const std::vector<int16_t> a = SpecularCurve(&shiny, 64, 64), b = SpecularCurve(&dull, 64, 64);
    // A width of 64 gives 32 points, half as many as there are pixels across.
    ASSERT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    // The values are screen rows counted from the top, so the smaller one is higher.
    EXPECT_LT(a.front(), b.front()) << "the shiny one peaks higher";
    for (int16_t y : a) {
        // The curve keeps 4 pixels clear at the top and bottom of the 64, which leaves 4 to 60.
        EXPECT_GE(y, 4);
        EXPECT_LE(y, 60);
    }
}

TEST_F(SkyforgeMaterial, GoldenTheEditorsEightPreviewsAndBasicParamsOnTheRing)
{
    OpenRing();
    T_MATERIAL_EDITOR *e = Open();
    ASSERT_NE(e, nullptr);
    // Setting the flag alone moves nothing; the layout call is what unrolls the panel.
    tool->config.material.flags |= MEF_BASIC;
    LayoutMaterialPanels(e);
    // Slot 3 made shiny, so that its curve shows a highlight.
    SendWindowMessage(e->window, MATERIAL_ITEM_SLOT + 3, ACT_LMOUSE_UP, nullptr);
    // Typed as percentages, so they go through the same conversion as a user's entry before the
    // previews are drawn again.
    Type(e->basic, MATERIAL_ITEM_PARAM, e->params[0], "30");
    Type(e->basic, MATERIAL_ITEM_PARAM + 1, e->params[1], "90");
    RenderAllPreviews(e);
    for (int i = 0; i < 3; i++) {
        RunFrame();
    }
    // The area starts at the window's own position, so the picture does not depend on where the
    // window was placed. Its size must match the one given to the comparison.
    const T_RPOS area = {e->window->pos.x, e->window->pos.y, 300, 240};
    RunFrameDrawing(nullptr, area);
    goldentest::ExpectGolden("skyforge_material_editor.tga", Captured(), 300, 240);
    // The panel is captured by itself from its own corner, so a change in its fields or curve is
    // told apart from one in the previews.
    const T_RPOS basic = {e->basic->pos.x, e->basic->pos.y, 300, 240};
    RunFrameDrawing(nullptr, basic);
    goldentest::ExpectGolden("skyforge_basic_params.tga", Captured(), 300, 240);
}

}  // namespace
