// Skyforge's small windows, headless, through the tool's commands and the messages their
// gadgets send: an object's "Properties" with its levels of detail, "Preferences" and
// "Viewport options".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/lists.h"
#include "exec/memory.h"
#include "exec/tests/testing.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/scrollbar.h"
#include "gadget/simple.h"
#include "gadget/string.h"
#include "gadget/types.h"
#include "intuition/intuition.h"
#include "intuition/menubox.h"
#include "intuition/tests/windows_fixture.h"
#include "limner/tests/golden_fixture.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/skyforge/skyforgewindows.h"
#include "plugins/skyforge/tests/skyforge_fixture.h"
#include "object/elasticity.h"
#include "vision/object.h"
#include "geodex/projection.h"
#include "geodex/curves.h"
#include "geodex/matrix.h"
#include "vision/context.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/viewport.h"
#include "vision/visionbase.h"

namespace skysmalltest {

// Opens the tool's secondary windows and works them as a user would: a helper first changes the
// state of a gadget and then sends the gadget's message to the window. The tests then look at the
// tool's config, the object's fields or the text shown in other gadgets. SetUp puts a grid in the
// world, so each fixture test starts with one object. Windows that exist only once give null on a
// second open while they are up, and tests that close one with a message run a frame before they
// look for what is left. The last tests cover the map position and the curve instead of a window.
class SkyforgeWindows : public skyforgetest::ToolWindowTest {
protected:
    SkyforgeWindows() : ToolWindowTest("SkyforgeWindows", 1024, 768, true) {}
    void SetUp() override
    {
        ToolWindowTest::SetUp();
        // When the base SetUp skips or fails there may be no tool, and the command below would
        // have nothing to work on.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(RunWorldToolCommand(tool, WTC_CREATE_GRID, nullptr));
        ASSERT_NE(tool->world, nullptr);
    }
    // An object of the world with `levels` levels of detail, each with its own vertices.
    t_object *LodObject(const char *name, uint32_t levels)
    {
        T_OBJECT_INIT init;
        // The record is filled with its defaults first, and only then are the fields that matter
        // here set. The other order would wipe them out.
        InitObjectInitRecord(&init);
        // One level means no level-of-detail data at all: the flag stays off, the count is 0 and
        // the object's lod pointer is null, as the test with "Plain" checks.
        init.flags = levels > 1 ? uint32_t(OBJF_LOD) : 0u;
        init.lodcount = levels > 1 ? levels : 0;
        init.vertexcount = 8;
        return CreateChildObject(&tool->world->root, name, &init);
    }
    static t_gadget *Gadget(t_Window *w, uint32_t code)
    {
        return FindGadgetByItemCode(w, code);
    }
    // A check box clicked: its state toggled, then its message.
    static void Click(t_Window *w, uint32_t code)
    {
        t_gadget *g = Gadget(w, code);
        ASSERT_NE(g, nullptr) << code;
        // The typedata pointer of a check box serves as its state, null for unchecked and 1 for
        // checked. It is turned before the message is sent, because the window acts on the new
        // state.
        g->typedata = reinterpret_cast<void *>(uintptr_t(g->typedata != nullptr ? 0 : 1));
        SendWindowMessage(w, code, ACT_LMOUSE_UP, g);
    }
    // Empties the field and puts the text in byte by byte through the gadget's own insert
    // function, so the field's limits apply as they would to keys. The double-click act then makes
    // the window read the field. The cast to uint8_t keeps characters above 127 from arriving as
    // negative numbers.
    static void Type(t_Window *w, uint32_t code, const char *text)
    {
        t_gadget *g = Gadget(w, code);
        ASSERT_NE(g, nullptr) << code;
        T_STRING_GADGET *field = GetStringGadget(g);
        ASSERT_NE(field, nullptr);
        EmptyStringGadget(g);
        for (const char *c = text; *c != 0; c++) {
            InsertStringGadgetByte(field, uint8_t(*c));
        }
        SendWindowMessage(w, code, ACT_LMOUSE_DBL, g);
    }
    // Sets the bar's position and sends its message. The position is held within the bar's own
    // range, so a value that is too large tests the range: sliding the axis length to 100 gives
    // 64.
    static void Slide(t_Window *w, uint32_t code, int32_t position)
    {
        t_gadget *g = Gadget(w, code);
        ASSERT_NE(g, nullptr) << code;
        auto *bar = static_cast<T_SCROLLBAR *>(g->typedata);
        bar->position = std::clamp(position, bar->minimum, bar->maximum);
        SendWindowMessage(w, code, ACT_LMOUSE_UP, g);
    }
    // Hands the entry number on unchecked, so a test may choose one past the end of the list on
    // purpose.
    static void PickEntry(t_Window *w, uint32_t code, int32_t entry)
    {
        t_gadget *g = Gadget(w, code);
        ASSERT_NE(g, nullptr);
        SetListBoxEntry(g, uint32_t(entry));
        SendWindowMessage(w, code, ACT_LMOUSE_UP, g);
    }
    static std::string Text(t_Window *w, uint32_t code)
    {
        t_gadget *g = Gadget(w, code);
        // A missing gadget and one without text both read as empty, so a comparison fails cleanly
        // instead of reading through a null pointer.
        return g != nullptr && g->name.text != nullptr ? g->name.text : "";
    }
    static bool Checked(t_Window *w, uint32_t code)
    {
        t_gadget *g = Gadget(w, code);
        // False stands both for an unchecked box and for an item code without a gadget.
        return g != nullptr && g->typedata != nullptr;
    }
};

TEST_F(SkyforgeWindows, PropertiesShowTheLevelsAndTheirFieldsReadAsClampedNumbers)
{
    t_object *object = LodObject("Tower", 5);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(CountObjectLevels(object), 5u);
    // A current level other than 0 shows whether opening the window leaves it alone.
    object->lod->current = 1;
    tool->object = object;
    // The command opens the window for the tool's current object, which is why that is set just
    // before.
    ASSERT_TRUE(RunWorldToolCommand(tool, 0x503, nullptr));
    std::vector<t_Window *> open = Children("Properties");
    ASSERT_EQ(open.size(), 1u);
    t_Window *w = open[0];
    ASSERT_NE(w->subtitle, nullptr);
    EXPECT_STREQ(w->subtitle, "Tower");
    EXPECT_EQ(w->pos.w, 164);
    EXPECT_EQ(w->pos.h, 357);

    // The list: one entry per level with its memory size; the current level is kept.
    T_LIST_BOX *box = GetListBox(Gadget(w, PROPS_LODLIST));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(CountListEntries(&box->contents), 5u);
    uint32_t k = 0;
    for (t_Node *n = box->contents.head; n->succ != nullptr; n = n->succ, k++) {
        auto *entry = reinterpret_cast<T_LISTBOX_ENTRY *>(n);
        // GetObjectInfo is asked once per level, with that level made current, so that the memory
        // size belongs to the list line being compared. The entry for level k reads as k, the
        // object's name and the size in brackets. Level 1 is restored after the loop.
        SetObjectLOD(object, k);
        T_DOBJECT_INFO info{};
        GetObjectInfo(object, &info, 0);
        EXPECT_EQ(std::string(entry->text), std::to_string(k) + " Tower (" + std::to_string(info.memory) + ")");
        EXPECT_EQ(entry->icon, 36);
    }
    SetObjectLOD(object, 1);
    EXPECT_EQ(object->lod->current, 1);

    // Band fields: a number limited to 7; letters, a sign and many digits read clamped.
    struct Band { uint32_t band; const char *typed; uint8_t stored; };
    // Each band holds 0 to 7. "9" and "999" are stored as 7, "-5" as 0, and letters count as 0.
    // The band number picks both the gadget and the byte in the object's band array, so the rows
    // need not cover every band.
    const Band bands[] = {{0, "9", 7}, {1, "3", 3}, {2, "ab", 0}, {3, "-5", 0}, {4, "999", 7}, {7, "6", 6}};
    for (const Band &b : bands) {
        Type(w, PROPS_BAND + b.band, b.typed);
        EXPECT_EQ(ObjectLodBands(object)[b.band], b.stored) << b.typed;
    }
    // The bias field: -8 to 8 whatever is typed into its 32 bytes.
    struct Bias { const char *typed; int32_t bias; };
    // The number with 29 digits does not fit in 32 bits and must still come out as 8, without
    // wrapping to some other value. A lone sign has no digits and reads as 0.
    const Bias biases[] = {{"3", 3}, {"-20", -8}, {"99999999999999999999999999999", 8}, {"x", 0}, {"+", 0}};
    for (const Bias &b : biases) {
        Type(w, PROPS_BIAS_FIELD, b.typed);
        EXPECT_EQ(object->lod->bias, b.bias) << b.typed;
        // The slider follows the field here, and the slide below checks the other direction, so
        // both always show the stored bias.
        EXPECT_EQ(static_cast<T_SCROLLBAR *>(Gadget(w, PROPS_BIAS)->typedata)->position, b.bias) << b.typed;
    }
    Slide(w, PROPS_BIAS, -4);
    EXPECT_EQ(object->lod->bias, -4);
    EXPECT_STREQ(GetStringGadget(Gadget(w, PROPS_BIAS_FIELD))->text, "-4");

    // Shadow and frozen boxes.
    EXPECT_TRUE(Checked(w, PROPS_CAST));
    // The box and the flag have opposite senses: unchecking "cast" sets OBJECT_NO_CAST, and
    // checking it again clears the flag. The frozen box works directly, so a checked box means a
    // set flag.
    Click(w, PROPS_CAST);
    EXPECT_EQ(object->flags & OBJECT_NO_CAST, OBJECT_NO_CAST);
    Click(w, PROPS_RECEIVE);
    EXPECT_EQ(object->flags & OBJECT_NO_RECEIVE, OBJECT_NO_RECEIVE);
    Click(w, PROPS_CAST);
    EXPECT_EQ(object->flags & OBJECT_NO_CAST, 0u);
    Click(w, PROPS_FROZEN);
    EXPECT_NE(object->flags & OBJF_FROZEN, 0u);
    Click(w, PROPS_FROZEN);
    EXPECT_EQ(object->flags & OBJF_FROZEN, 0u);

    // A second call opens a second window; closing the world closes both.
    ASSERT_TRUE(RunWorldToolCommand(tool, 0x503, nullptr));
    EXPECT_EQ(Children("Properties").size(), 2u);
    // The windows refer to an object of the world, so they must go with it. The frame that follows
    // lets the closing finish before the children are counted.
    ASSERT_TRUE(RunWorldToolCommand(tool, WTC_RESET, nullptr));
    RunFrame();
    EXPECT_EQ(Children("Properties").size(), 0u);
}

TEST_F(SkyforgeWindows, ForceSelectedLodTurnsAPickIntoTheBias)
{
    t_object *object = LodObject("Tower", 6);
    ASSERT_NE(object, nullptr);
    object->lod->current = 2;
    object->lod->bias = 0;
    t_Window *w = OpenObjectProperties(tool, object);
    ASSERT_NE(w, nullptr);
    // While the flag is set the bias is the selected level less the current one. The list starts
    // at level 0 and the object is at level 2, which gives -2.
    Click(w, PROPS_FORCE);
    EXPECT_NE(tool->config.flags & WTF_FORCE_LOD, 0u);
    EXPECT_EQ(object->lod->bias, -2) << "checked: the selected level (0) less the current one";
    Type(w, PROPS_BIAS_FIELD, "0");
    ASSERT_EQ(object->lod->bias, 0);
    // Entry 4 less the current level 2 gives a bias of 2, and the current level itself is not
    // moved by the pick.
    PickEntry(w, PROPS_LODLIST, 4);
    EXPECT_EQ(object->lod->current, 2);
    EXPECT_EQ(object->lod->bias, 2);
    // Of the 6 levels the last is 5. This pick also leaves the current level at 0, so the bias is
    // 5 - 0 = 5.
    PickEntry(w, PROPS_LODLIST, 40);   // past the levels: the last one
    EXPECT_EQ(object->lod->current, 0);
    EXPECT_EQ(object->lod->bias, 5);
    // Unchecked: the flag goes and the bias is the field's number.
    Type(w, PROPS_BIAS_FIELD, "1");
    // When the box is unchecked the bias is taken from the field again. A 1 is typed just before,
    // so the result can be told from the 5 of the forced pick.
    Click(w, PROPS_FORCE);
    EXPECT_EQ(tool->config.flags & WTF_FORCE_LOD, 0u);
    EXPECT_EQ(object->lod->bias, 1);
    // Without the flag a pick moves nothing.
    PickEntry(w, PROPS_LODLIST, 3);
    EXPECT_EQ(object->lod->bias, 1);
    EXPECT_EQ(object->lod->current, 0);
    CloseObjectProps(w);

    // An object without levels: the band fields, the list and the bias are inert.
    t_object *plain = LodObject("Plain", 1);
    ASSERT_NE(plain, nullptr);
    t_Window *p = OpenObjectProperties(tool, plain);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(CountListEntries(&GetListBox(Gadget(p, PROPS_LODLIST))->contents), 0u);
    Type(p, PROPS_BAND, "5");
    Type(p, PROPS_BIAS_FIELD, "5");
    Click(p, PROPS_FORCE);
    EXPECT_EQ(plain->lod, nullptr);
    EXPECT_EQ(tool->config.flags & WTF_FORCE_LOD, 0u);
    Click(p, PROPS_CAST);
    EXPECT_EQ(plain->flags & OBJECT_NO_CAST, OBJECT_NO_CAST) << "the shadow boxes still act";
    EXPECT_EQ(OpenObjectProperties(tool, nullptr), nullptr);
}

TEST_F(SkyforgeWindows, PreferencesEditTheStoredSettings)
{
    // Both values are set before the window opens: the 0 must be raised to 1 by the opening, and
    // the 2 is the starting point for the table of loading bits below.
    tool->config.animationspeed = 0;
    tool->config.loadingoptions = 2;
    ASSERT_TRUE(RunWorldToolCommand(tool, 0x405, nullptr));
    t_Window *w = tool->preferences;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(tool->config.animationspeed, 1) << "a stored speed of 0 opens as 1";
    EXPECT_NE(tool->config.flags & WTF_PREFERENCES, 0u);
    EXPECT_EQ(w->pos.w, 220);
    EXPECT_EQ(w->pos.h, 235);
    EXPECT_EQ(OpenPreferencesWindow(tool), nullptr) << "one at a time";

    // The loading boxes: their bits as the table gives them.
    EXPECT_FALSE(Checked(w, PREFS_INITIAL_LIGHTING)) << "bit 2 set: no lighting pass";
    struct Box { uint32_t item; uint32_t after; };
    // Each row starts from the value the row before it left, so the order matters. From 2,
    // checking "collision" adds 0x14 and gives 0x16. Initial lighting works the other way round,
    // so checking it removes 2 and leaves 0x14. The next three add 1, 8 and 0x20 up to 0x3D.
    // Unchecking collision takes 0x14 away and leaves 0x29, and unchecking lighting adds 2 again.
    const Box boxes[] = {
        {PREFS_COLLISION, 0x16},        // checked: 4 and 0x10
        {PREFS_INITIAL_LIGHTING, 0x14}, // checked clears 2
        {PREFS_WELD_VERTICES, 0x15},
        {PREFS_FILE_OBJECTS, 0x1D},
        {PREFS_CUT_BLOCKS, 0x3D},
        {PREFS_COLLISION, 0x29},        // unchecked clears both 4 and 0x10
        {PREFS_INITIAL_LIGHTING, 0x2B},
    };
    for (const Box &b : boxes) {
        Click(w, b.item);
        EXPECT_EQ(tool->config.loadingoptions, b.after) << std::hex << b.item;
    }

    Slide(w, PREFS_NORMALS, 12);
    EXPECT_EQ(tool->config.normalslength, 12);
    EXPECT_EQ(Text(w, PREFS_NORMALS_TEXT), "12");
    // The slider ends at 64, so both the stored length and the text show 64 and not 100.
    Slide(w, PREFS_AXIS, 100);
    EXPECT_EQ(tool->config.axislength, 64);
    EXPECT_EQ(Text(w, PREFS_AXIS_TEXT), "64");
    // The weld slider counts thousandths: position 1500 is stored as 1.5 and shown with four
    // decimals.
    Slide(w, PREFS_WELD, 1500);
    EXPECT_FLOAT_EQ(tool->config.loadingthreshold, 1.5f);
    EXPECT_EQ(Text(w, PREFS_WELD_TEXT), "1.5000");
    Slide(w, PREFS_SPEED, 25);
    EXPECT_EQ(tool->config.animationspeed, 25);
    EXPECT_EQ(Text(w, PREFS_SPEED_TEXT), "25");

    // The normals colour through its selector: apply converts, OK also clears the flag.
    SendWindowMessage(w, PREFS_COLOUR, ACT_LMOUSE_UP, Gadget(w, PREFS_COLOUR));
    EXPECT_NE(tool->config.flags & WTF_NORMALS_SELECTOR, 0u);
    // Stands in for the user's choice in the colour selector, which is read when the preview or OK
    // message comes.
    tool->toolrgba[1] = {10, 20, 30, 255};
    SendWindowMessage(w, 1, ACT_REQUESTER_PREVIEW, nullptr);
    // The colour is packed with alpha in the top byte, then red, green and blue: 255, 10, 20 and
    // 30 give FF, 0A, 14 and 1E.
    EXPECT_EQ(tool->config.normalscolour, 0xFF0A141Eu);
    EXPECT_NE(tool->config.flags & WTF_NORMALS_SELECTOR, 0u);
    SendWindowMessage(w, 1, ACT_REQUESTER_OK, nullptr);
    EXPECT_EQ(tool->config.flags & WTF_NORMALS_SELECTOR, 0u);

    // "Viewport options" closed leaves "Preferences" open and marked.
    ASSERT_TRUE(RunViewportCommand(tool, tool->viewport, 0x221));
    // The command above has already opened the window, so this call only returns the one that is
    // there.
    t_Window *options = OpenViewportOptions(tool);
    ASSERT_NE(options, nullptr);
    SendWindowMessage(options, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_NE(tool->config.flags & WTF_PREFERENCES, 0u);
    EXPECT_TRUE(IsWindow(tool->preferences));

    // Escape closes it and clears the mark; it opens again after.
    T_KEY_MSG escape{0x1b, 0};
    SendWindowMessage(w, 0, ACT_KEY, &escape);
    RunFrame();
    EXPECT_EQ(tool->config.flags & WTF_PREFERENCES, 0u);
    EXPECT_EQ(tool->preferences, nullptr);
    // Opening works again only because the closing cleared both the flag and the pointer. Either
    // one left behind would make the tool refuse a second window.
    EXPECT_NE(OpenPreferencesWindow(tool), nullptr);
}

TEST_F(SkyforgeWindows, ViewportOptionsSetTheViewsOwnModeAndBias)
{
    T_VIEWPORT *viewport = tool->viewport;
    ASSERT_NE(viewport, nullptr);
    // Gives the stored mode a known value, so the loop can show that the radios change
    // lightingmode alone.
    viewport->config->realtimelighting = VPL_AUTOMATIC;
    t_Window *w = OpenViewportOptions(tool);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parent, WorldViewWindow(viewport));
    EXPECT_EQ(w->pos.w, 145);
    EXPECT_EQ(w->pos.h, 172);
    EXPECT_EQ(OpenViewportOptions(tool), w) << "found by name among the view's children";
    // The radios in making order: None ... Automatic.
    const std::vector<t_gadget *> radios = Radios(w, VPOPT_LIGHTING);
    ASSERT_EQ(radios.size(), 5u);
    // The number of a radio in making order is also the mode it stores, so a radio added or moved
    // in the window would shift the modes.
    for (int32_t mode = 0; mode < 5; mode++) {
        SelectRadioButton(radios[size_t(mode)]);
        SendWindowMessage(w, VPOPT_LIGHTING, ACT_LMOUSE_UP, radios[size_t(mode)]);
        EXPECT_EQ(viewport->config->lightingmode, mode) << radios[size_t(mode)]->name.text;
        EXPECT_EQ(viewport->config->realtimelighting, VPL_AUTOMATIC) << "the stored mode stays";
    }
    Slide(w, VPOPT_BIAS, -3);
    EXPECT_EQ(viewport->config->lodbias, -3);
    EXPECT_EQ(Text(w, VPOPT_MODELS_TEXT), "Models: -3");
    // The slider stops at 8, so a position of 30 is stored as 8.
    Slide(w, VPOPT_BIAS, 30);
    EXPECT_EQ(viewport->config->lodbias, 8);
}

// The grid's tables carry smoothing group 1; the faces a pass queues count what it draws.
TEST_F(SkyforgeWindows, AllThenInvertLeavesNoSmoothingGroupAndTheViewsDrawNoTriangles)
{
    uint32_t groups = 0;
    // Joins the group masks of all tables into one value. The lambda captures nothing, so it can
    // be passed as a plain function pointer, and the result travels through the data pointer.
    ApplyFuncToObjectTreeVTList(
        &tool->world->root, [](t_vt *table, void *data) { *static_cast<uint32_t *>(data) |= table->values[0]; },
        &groups);
    ASSERT_EQ(groups, 1u) << "the grid's tables are of group 1";
    // The window opens on an empty mask, so the first render must queue no faces even though the
    // grid is in view.
    tool->config.smoothmask = 0;
    ASSERT_TRUE(RunWorldToolCommand(tool, 0x212, nullptr));
    std::vector<t_Window *> open = Children("Select smooth groups");
    ASSERT_EQ(open.size(), 1u);
    t_Window *w = open[0];
    EXPECT_EQ(w->pos.w, 182);
    EXPECT_EQ(w->pos.h, 132);
    EXPECT_EQ(OpenSmoothGroups(tool), nullptr) << "one at a time";
    // Asks for a new image, runs a frame and returns the number of faces queued. The redraw flag
    // is needed because a view served from its cached image queues nothing, and a 0 would then
    // prove nothing about the mask.
    const auto render = [&]() {
        for (T_VIEWPORT *v = WorldViewportAt(tool, 0); v != nullptr; v = nullptr) {
            v->config->flags |= WVF_REDRAW;
        }
        RefreshAllViewports(tool);
        RunFrame();
        return SmoothGroupFacesQueued();
    };
    // The buttons of the groups have the item codes 1 to 32. The pressed flag is what the user
    // sees, so it is checked along with the mask.
    const auto pressed = [&](uint32_t n) { return (Gadget(w, n)->flags & GADGET_FLAGS_PRESSED) != 0; };
    EXPECT_EQ(render(), 0u) << "an empty mask: nothing drawn";

    SendWindowMessage(w, SMOOTH_ALL, ACT_LMOUSE_UP, Gadget(w, SMOOTH_ALL));
    EXPECT_EQ(tool->config.smoothmask, ~0u);
    EXPECT_TRUE(pressed(1) && pressed(17) && pressed(32));
    EXPECT_GT(render(), 0u);
    SendWindowMessage(w, SMOOTH_INVERT, ACT_LMOUSE_UP, Gadget(w, SMOOTH_INVERT));
    EXPECT_EQ(tool->config.smoothmask, 0u);
    EXPECT_FALSE(pressed(1) || pressed(17) || pressed(32));
    EXPECT_EQ(render(), 0u) << "no smoothing group: no triangles";

    // A group's own button: only that bit.
    SendWindowMessage(w, 2, ACT_LMOUSE_UP, Gadget(w, 2));
    EXPECT_EQ(tool->config.smoothmask, 2u);
    EXPECT_TRUE(pressed(2));
    EXPECT_EQ(render(), 0u) << "group 2 only: the grid's group 1 is left out";
    SendWindowMessage(w, 1, ACT_LMOUSE_UP, Gadget(w, 1));
    EXPECT_EQ(tool->config.smoothmask, 3u);
    EXPECT_GT(render(), 0u);

    // Closed: the flag goes and the filter with it.
    SendWindowMessage(w, 2, ACT_LMOUSE_UP, Gadget(w, 2));
    SendWindowMessage(w, 1, ACT_LMOUSE_UP, Gadget(w, 1));
    ASSERT_EQ(tool->config.smoothmask, 0u);
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_EQ(tool->config.flags & WTF_SMOOTH_GROUPS, 0u);
    const uint32_t projections = tool->projections;
    render();
    EXPECT_GT(tool->projections, projections);
    // The filter works by replacing the queue function of the tables. After the closing no table
    // may still hold the replacement, so those that differ from QueueVertexTable are counted.
    uint32_t swapped = 0;
    ApplyFuncToObjectTreeVTList(
        &tool->world->root,
        [](t_vt *table, void *data) { *static_cast<uint32_t *>(data) += table->queue != QueueVertexTable; },
        &swapped);
    EXPECT_EQ(swapped, 0u) << "every table queues as before";
}

TEST_F(SkyforgeWindows, SimEditsTheFirstObjectsElasticityByItsTable)
{
    t_object *first = SimObject(tool);
    ASSERT_NE(first, nullptr);
    // There is no record yet, so the one found after the command was made by opening the window.
    ASSERT_EQ(GetObjectElasticity(first, 0), nullptr);
    // The number is tried as a viewport command first. Only when that is refused does the tool's
    // own command function get it, so the window is not asked for twice.
    ASSERT_TRUE(RunViewportCommand(tool, tool->viewport, 0x224) || RunWorldToolCommand(tool, 0x224, nullptr));
    std::vector<t_Window *> open = Children("Sim");
    ASSERT_EQ(open.size(), 1u);
    t_Window *w = open[0];
    EXPECT_EQ(w->pos.w, 277);
    EXPECT_EQ(w->pos.h, 600);
    EXPECT_NE(tool->config.flags & WTF_ELASTICITY, 0u);
    EXPECT_EQ(OpenSimWindow(tool), nullptr) << "one at a time";
    T_ELASTICITY *e = GetObjectElasticity(first, 0);
    ASSERT_NE(e, nullptr) << "made on demand";

    // Slider ends through the table: position x scale + offset, shown "%3.3f".
    struct End { const char *label; int32_t position; float value; const char *shown; };
    // The value is position x scale + offset. "Ra" goes from 1 at position 0 to 11 at 1000, so its
    // scale is 0.01 and its offset 1. The two angles run from -pi to pi and from -pi/2 to pi/2
    // over the same positions.
    const End ends[] = {
        {"Ra", 0, 1.0f, "1.000"},          {"Ra", 1000, 11.0f, "11.000"},
        {"H angle", 0, -3.1415927f, "-3.142"}, {"H angle", 1000, 3.1415927f, "3.142"},
        {"V angle", 0, -1.5707964f, "-1.571"}, {"V angle", 1000, 1.5707964f, "1.571"},
        {"Kd", 1000, 1.0f, "1.000"},        {"Speed", 3, 15.0f, "15.000"},
    };
    for (const End &end : ends) {
        // Looks the row up by its label, so the test does not depend on the order of the table. A
        // label that is not found leaves the pointer null and stops the test below.
        const T_SIM_ROW *row = nullptr;
        for (const T_SIM_ROW &r : SimRows) {
            row = std::strcmp(r.label, end.label) == 0 ? &r : row;
        }
        ASSERT_NE(row, nullptr) << end.label;
        Slide(w, row->slider, end.position);
        // The row holds a pointer to a member of T_ELASTICITY, so one table serves for the slider,
        // the text field and the stored value.
        EXPECT_NEAR(e->*row->field, end.value, 1e-4f) << end.label << " at " << end.position;
        EXPECT_STREQ(GetStringGadget(Gadget(w, row->string))->text, end.shown) << end.label;
    }
    // "Kh" into every vertex entry, from its slider and from its field (entries the
    // simulation would make, freed with the record).
    ASSERT_EQ(e->vertices, nullptr);
    // The entries are set up by hand, because no simulation has run that would make them. They
    // come from AllocMemC, since the record frees them along with itself.
    e->vertexcount = 5;
    e->vertices = static_cast<T_ELASTIC_VERTEX *>(AllocMemC(sizeof(T_ELASTIC_VERTEX) * 5));
    ASSERT_NE(e->vertices, nullptr);
    // Position 40 gives 2.0, so a step is worth 0.05. Typing 7.25 moves the slider back through
    // the same scale: 7.25 / 0.05 = 145.
    Slide(w, 0xB, 40);
    EXPECT_FLOAT_EQ(e->kh, 2.0f);
    for (uint32_t v = 0; v < e->vertexcount; v++) {
        ASSERT_FLOAT_EQ(e->vertices[v].kh, 2.0f) << v;
    }
    Type(w, 0x31, "7.25");
    EXPECT_FLOAT_EQ(e->kh, 7.25f);
    EXPECT_FLOAT_EQ(e->vertices[e->vertexcount - 1].kh, 7.25f);
    EXPECT_EQ(static_cast<T_SCROLLBAR *>(Gadget(w, 0xB)->typedata)->position, 145);
    Type(w, 0x38, "abc");
    EXPECT_FLOAT_EQ(e->g, 0.0f) << "atof of letters";

    // The mode radios in order: pivot, oriented, unoriented, bend and unoriented.
    const std::vector<t_gadget *> radios = Radios(w, SIM_MODE);
    ASSERT_EQ(radios.size(), 4u);
    EXPECT_EQ(uintptr_t(radios[2]->typedata), 3u) << "a new record is unoriented";
    // The values stored for the four radios in their order on the window. They do not rise with
    // the position, so the index of a radio must not be taken for its mode.
    const uint16_t modes[4] = {8, 1, 2, 6};
    for (size_t k = 0; k < 4; k++) {
        SelectRadioButton(radios[k]);
        SendWindowMessage(w, SIM_MODE, ACT_LMOUSE_UP, radios[k]);
        EXPECT_EQ(e->mode, modes[k]) << radios[k]->name.text;
    }
    // The mode is still the 6 set by the last radio.
    SendWindowMessage(w, SIM_CRASH_TEST, ACT_LMOUSE_UP, Gadget(w, SIM_CRASH_TEST));
    EXPECT_EQ(e->mode, 6) << "\"Crash test\" does nothing";

    // Closed: the flag goes. A world without objects gets the message box instead.
    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_EQ(tool->config.flags & WTF_ELASTICITY, 0u);
    ASSERT_TRUE(RunWorldToolCommand(tool, WTC_RESET, nullptr));
    // The boxes are counted first, since others may be open already. The window needs an object to
    // work on, so without one the call returns null and shows a box instead.
    const size_t boxes = Children(SKYFORGE_NAME).size();
    EXPECT_EQ(OpenSimWindow(tool), nullptr);
    EXPECT_EQ(Children(SKYFORGE_NAME).size(), boxes + 1) << "the message box \"Skyforge\"";
    EXPECT_EQ(Children("Sim").size(), 0u);
}

TEST_F(SkyforgeWindows, TheSummaryListsAHierarchyInItsOwnOrder)
{
    // A small world of its own: A with A1 with A11, then B; one material, one light.
    CloseWorld(tool);
    // The scene is made directly as a resource, without loading a file. Its contents are thus
    // exactly what the following lines put in, and the lines of the summary can be written out in
    // full.
    tool->world = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "SummaryWorld", nullptr, 0));
    ASSERT_NE(tool->world, nullptr);
    const auto child = [](t_object *parent, const char *name) {
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        init.vertexcount = 3;
        return CreateChildObject(parent, name, &init);
    };
    t_object *a = child(&tool->world->root, "A");
    t_object *a1 = child(a, "A1");
    ASSERT_NE(child(a1, "A11"), nullptr);
    ASSERT_NE(child(&tool->world->root, "B"), nullptr);
    ASSERT_NE(CreateResource(&tool->world->materials, "Stone", nullptr, 0), nullptr);
    T_LIGHT_INIT light = {3, {0, 0, 100}, {0, 0, -1}, {0.5f, 0.5f, 0.5f, 1}, 0, 1.0f};
    ASSERT_NE(CreateResource(&tool->world->lights, "Sun", &light, 0), nullptr);

    ASSERT_TRUE(RunWorldToolCommand(tool, 0x406, nullptr));
    std::vector<t_Window *> open = Children("Summary Informations");
    ASSERT_EQ(open.size(), 1u);
    t_Window *w = open[0];
    EXPECT_EQ(w->pos.w, 345);
    EXPECT_EQ(w->pos.h, 294);
    EXPECT_NE(tool->config.flags & WTF_SUMMARY, 0u);
    EXPECT_EQ(OpenSummaryWindow(tool), nullptr) << "one at a time";
    // A, A1, A11 and B make 4 objects, so children count as well. There is one material and one
    // light and no camera. The sum is 4 + 1 + 0 = 5, so the material is not part of it.
    EXPECT_EQ(Text(w, SUMMARY_VALUE + 0), "4");
    EXPECT_EQ(Text(w, SUMMARY_VALUE + 1), "1");
    EXPECT_EQ(Text(w, SUMMARY_VALUE + 2), "1");
    EXPECT_EQ(Text(w, SUMMARY_VALUE + 3), "0");
    EXPECT_EQ(Text(w, SUMMARY_VALUE + 4), "5") << "objects + lights + cameras";

    std::vector<std::string> lines;
    T_LIST_BOX *box = GetListBox(Gadget(w, SUMMARY_LIST));
    ASSERT_NE(box, nullptr);
    for (t_Node *n = box->contents.head; n->succ != nullptr; n = n->succ) {
        lines.emplace_back(reinterpret_cast<T_LISTBOX_ENTRY *>(n)->text);
    }
    // The objects stand in the reverse of a walk from parent to child: A, A1, A11, B becomes B,
    // A11, A1, A. A child is therefore above its parent, with two spaces of indent for each level.
    // A heading is written even when nothing follows it, as for the contexts.
    const std::vector<std::string> expected = {
        " Objects\tVertices\tVertex\t\t\tFaces\t\tvtxTables",
        " ------------\t-------\t\t---------\t\t-----\t\t---------",
        "B\t\t3\t0\t0\t0",
        "    A11\t\t3\t0\t0\t0",
        "  A1\t\t3\t0\t0\t0",
        "A\t\t3\t0\t0\t0",
        "\t", "\t", " Materials :", " ------------", " Stone",
        "\t", "\t", " Lights :", " ------------", " Sun",
        "\t", "\t", " Contexts :", " ------------",
    };
    EXPECT_EQ(lines, expected);

    // The grid: its tables follow the objects, each with one line per vertex.
    ASSERT_TRUE(RunWorldToolCommand(tool, WTC_CREATE_GRID, nullptr));
    lines.clear();
    for (t_Node *n = box->contents.head; n->succ != nullptr; n = n->succ) {
        lines.emplace_back(reinterpret_cast<T_LISTBOX_ENTRY *>(n)->text);
    }
    auto *grid = reinterpret_cast<t_object *>(tool->world->root.resource.children.head);
    ASSERT_NE(grid->vtlist, nullptr);
    auto *table = reinterpret_cast<t_vt *>(grid->vtlist->head);
    ASSERT_NE(table->node.succ, nullptr);
    // A table's line is its name after one space, and its vertex lines follow at once. The two
    // checks below make sure that the line was found and that enough lines come after it before
    // the next one is read.
    const auto at = std::find(lines.begin(), lines.end(), std::string(" ") + table->node.name);
    ASSERT_NE(at, lines.end()) << "the broadcast rebuilt the list";
    ASSERT_GT(lines.end() - at, ptrdiff_t(table->vertexcount));
    const auto *corner = static_cast<const T_FACE_CORNER *>(table->vertexdata);
    const bool textured = table->datastride >= offsetof(T_FACE_CORNER, u2);   // else the record ends before u
    char first[128];
    // The conversion to int cuts the fraction off towards zero, so 12.9 is shown as 12 and -0.5 as
    // 0. Only the first vertex is compared.
    std::snprintf(first, sizeof(first), "%d,\t%d,\t%d\t\t%d,\t%d\t", int(corner->vertex->pos.x),
                  int(corner->vertex->pos.y), int(corner->vertex->pos.z), textured ? int(corner->u) : 0, textured ? int(corner->v) : 0);
    EXPECT_EQ(*(at + 1), first);

    SendWindowMessage(w, 0, ACT_TERMINATE, nullptr);
    RunFrame();
    EXPECT_EQ(tool->config.flags & WTF_SUMMARY, 0u);
}

// "Summary Informations" over the tool on the TestRing world, halved.
TEST_F(SkyforgeWindows, GoldenTheSummaryOfTheRing)
{
    OpenWorld(tool, exectest::Sys(std::filesystem::path(inttest::TestRoot()) / "ZVX" / "Resources" / "Scenes" /
                                  "Worlds" / "TestRing" / "TestRing.vsf")
                        .c_str());
    ASSERT_NE(tool->world, nullptr);
    t_Window *w = OpenSummaryWindow(tool);
    ASSERT_NE(w, nullptr);
    LayoutWorldViewports(tool);
    // The views behind the window are rendered in two passes each, so the picture is taken only
    // after they have settled.
    for (int i = 0; i < 3; i++) {
        RunFrame();
    }
    // The free memory changes from run to run: left out of the picture.
    if (t_gadget *free = Gadget(w, SUMMARY_VALUE + 9)) {
        AllocString("", &free->name);
    }
    const T_RPOS r = w->pos;
    RunFrameDrawing(nullptr, r);
    const std::vector<uint32_t> px = Captured();
    // Halving keeps the stored picture small. The division drops an odd last row or column: a
    // window of 345 by 294 becomes 172 by 147.
    const int by = 2, sw = r.w / by, sh = r.h / by;
    const std::vector<uint32_t> out = goldentest::Shrunk(px, uint32_t(r.w), uint32_t(r.h), uint32_t(by));
    goldentest::ExpectGolden("skyforge_summary_window.tga", out, uint16_t(sw), uint16_t(sh));
}

TEST(SkyforgePosition, FormatLatLongAndTheMapMarker)
{
    // A zeroed tool is enough, since the formatter only writes the two texts into it. No window or
    // graphics device is needed.
    T_WORLD_TOOL tool{};
    constexpr double pi = 3.14159265358979323846;
    struct Case { double heading, pitch; const char *latitude, *longitude; int32_t x, y; };
    // Heading 0 lies at 155.5 degrees west, written O. A heading of -pi/2 goes 90 degrees further
    // west to 245.5, which is shown as 360 - 245.5 = 114.5 E. A quarter turn is 64 pixels on the
    // map, so pi/2 gives 152 + 64 = 216. Pitch uses the same scale upwards from 64: pi/6 is 21.33
    // pixels, and 42.67 is cut to 42.
    const Case cases[] = {
        {0, 0, "0.0 \u00b0 N", "155.5 \u00b0 O", 152, 64},
        {-pi / 2, 0, "0.0 \u00b0 N", "114.5 \u00b0 E", 88, 64},
        {0, -pi / 4, "45.0 \u00b0 S", "155.5 \u00b0 O", 152, 96},
        {pi / 2, pi / 6, "30.0 \u00b0 N", "65.5 \u00b0 O", 216, 42},
        {pi, 0, "0.0 \u00b0 N", "24.5 \u00b0 E", 280, 64},   // L below 0
    };
    for (const Case &c : cases) {
        FormatLatLong(&tool, c.heading, c.pitch);
        EXPECT_STREQ(tool.latitude, c.latitude) << c.heading << " " << c.pitch;
        EXPECT_STREQ(tool.longitude, c.longitude) << c.heading << " " << c.pitch;
        int32_t x = 0, y = 0;
        PositionMapMarker(c.heading, c.pitch, &x, &y);
        EXPECT_EQ(x, c.x) << c.heading;
        EXPECT_EQ(y, c.y) << c.pitch;
    }
}

TEST_F(SkyforgeWindows, TheCurveIsMadeOnceAndADragInATopViewMovesTheNearestPoint)
{
    ASSERT_TRUE(RunWorldToolCommand(tool, WTC_CREATE_GRID, nullptr));
    // SetUp has made one grid already and this test makes another, yet the setup may have run only
    // once. The curve is not part of a world, as the end of the test confirms with a reset.
    EXPECT_EQ(WorldCurveSetups(), 1u) << "Create Grid twice (and a reopened tool) build the curve once";
    CurveRender *r = WorldCurveRender();
    ASSERT_EQ(r->n_user, 6u) << "4 points: two anchors with their handles";
    ASSERT_GT(r->n_render, 4u);

    ResetWorldView(tool);
    T_VIEWPORT *top = nullptr;
    // The Top view is looked up by its type, so this test does not depend on the order of the
    // views.
    for (uint32_t i = 0; i < 4; i++) {
        if (WorldViewportAt(tool, i)->config->viewtype == VIEW_TOP) {
            top = WorldViewportAt(tool, i);
        }
    }
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(RunWorldToolCommand(tool, 0x107, nullptr));
    RunFrame();
    // Gives the pixel where a curve point appears in the Top view. The view's context is made
    // active first, because VRotTransPers projects with whichever context is active.
    const auto screen = [&](uint32_t k) {
        SetActive3DContext(&top->context, tool->world);
        T_VERTICE v{};
        v.pos = r->user[k].pos;
        VRotTransPers(&v);
        return std::pair<int16_t, int16_t>(int16_t(std::lround(v.sx)), int16_t(std::lround(v.sy)));
    };
    // The press picks the nearest point; a tie goes to the later one.
    r->user[4].pos = r->user[3].pos;
    const auto [x, y] = screen(3);
    ASSERT_TRUE(WorldViewportMouse(tool, top, ACT_LMOUSE_DOWN, x, y));
    EXPECT_EQ(DraggedCurvePoint(), 4);
    // Read only after the press, so the position is the one from which the drag starts.
    const fvector before = r->user[4].pos;
    // A step of (8, 4) from the press point.
    ASSERT_TRUE(WorldViewportMouse(tool, top, ACT_LMOUSE_DOWN, int16_t(x + 8), int16_t(y + 4)));
    const FMATRIX &m = top->context.camera.camera;
    const fvector r0 = FMatRow(m, 0), u0 = FMatRow(m, 1);
    // A pixel is worth 0.25. The step of 8 gives 2 times the sum of the camera's first row for x,
    // and the step of 4 gives 1 times the sum of the second row for y. The height stays as it was,
    // because a Top view has no direction for it.
    EXPECT_NEAR(r->user[4].pos.x - before.x, 0.25f * 8 * (r0.x + r0.y + r0.z), 1e-3f);
    EXPECT_NEAR(r->user[4].pos.y - before.y, 0.25f * 4 * (u0.x + u0.y + u0.z), 1e-3f);
    EXPECT_FLOAT_EQ(r->user[4].pos.z, before.z);
    ASSERT_TRUE(WorldViewportMouse(tool, top, ACT_LMOUSE_UP, int16_t(x + 8), int16_t(y + 4)));
    // Another world keeps the curve.
    ASSERT_TRUE(RunWorldToolCommand(tool, WTC_RESET, nullptr));
    EXPECT_EQ(WorldCurveRender()->n_user, 6u);
}

// The curve with its tangents over the grid in a maximised Top view close by, halved.
TEST_F(SkyforgeWindows, GoldenTheCurveOverTheGridInATopView)
{
    ResetWorldView(tool);
    tool->viewport = WorldViewportAt(tool, 3);
    // Maximize is a toggle, so viewport 3 is brought back to its quarter first. The same command
    // then enlarges viewport 0, once that is the current one.
    if (tool->viewport->config->flags & WVF_MAXIMISED) {
        RunFitCommand(tool, 0x205);
    }
    T_VIEWPORT *top = WorldViewportAt(tool, 0);
    ASSERT_EQ(top->config->viewtype, VIEW_TOP);
    tool->viewport = top;
    RunFitCommand(tool, 0x205);
    // Looked at from close by: the curve spans a few cells of the grid's corner.
    const CurveRender *curve = WorldCurveRender();
    ASSERT_EQ(curve->n_user, 6u);
    fvector centre = {0, 0, 0};
    for (uint32_t k = 0; k < curve->n_user; k++) {
        // Takes the mean of the points, which is why the check above insists on 6 of them. The z
        // part stays 0, in the plane of the grid.
        centre.x += curve->user[k].pos.x / 6, centre.y += curve->user[k].pos.y / 6;
    }
    top->config->target = centre;
    top->config->distance = 260;
    // The target and distance were written directly, so the camera must be computed from them
    // before the views are refreshed.
    CalcViewPortCamera(top);
    RefreshAllViewports(tool);
    for (int i = 0; i < 3; i++) {
        RunFrame();
    }
    const T_RPOS view = WorldViewWindow(top)->pos;
    // Cuts 640 by 480 pixels from the middle of the view. The target was set to the centre of the
    // curve, so the curve lies in the middle of the picture. Halved, this gives 320 by 240, the
    // most the two checks below allow.
    const T_RPOS r = {int16_t(view.x + (view.w - 640) / 2), int16_t(view.y + (view.h - 480) / 2), 640, 480};
    RunFrameDrawing(nullptr, r);
    const std::vector<uint32_t> px = Captured();
    const int by = 2, sw = r.w / by, sh = r.h / by;
    ASSERT_LE(sw, 320);
    ASSERT_LE(sh, 240);
    const std::vector<uint32_t> out = goldentest::Shrunk(px, uint32_t(r.w), uint32_t(r.h), uint32_t(by));
    goldentest::ExpectGolden("skyforge_curve_top_view.tga", out, uint16_t(sw), uint16_t(sh));
}

}  // namespace skysmalltest
