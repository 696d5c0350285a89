// Skyforge's "Lighting options" and "Environment", headless: the lights a choice switches,
// the bars' stored values, the shadow computation's parameters given back, the light maps
// saved under safe names, the default lights and the first lighting pass of a prepared
// world, the fog slider and mode conversions, and the planet list.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "application/application.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "exec/tests/testing.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/scrollbar.h"
#include "gadget/slider.h"
#include "gadget/types.h"
#include "intuition/menubox.h"
#include "intuition/tests/windows_fixture.h"
#include "limner/tests/golden_fixture.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/skyforge/tests/skyforge_fixture.h"
#include "plugins/skyforge/skyforgelight.h"
#include "vision/backgnd.h"
#include "vision/context.h"
#include "vision/fog.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/vertexlight.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

namespace skylighttest {

namespace fs = std::filesystem;

// A copy of the shadow parameters as they stood during a calculation. CalculateShadows puts the
// vision base's own values back before it returns, so a test that reads _VisionBase afterwards
// would miss the ones the run worked with.
struct Seen {
    uint32_t passes, radius;
    uint16_t blur;
    int calls;
};
Seen gSeen;

// Stands in as _VisionBase.stepprogress, which the shadow computation calls while it runs. A later
// call overwrites the three parameters, so the last call's values remain, and the count grows from
// the old gSeen, which is read before the assignment replaces it.
uint8_t Spy(uintptr_t, uint32_t)
{
    gSeen = {_VisionBase.shadowpasses, _VisionBase.blurradius, _VisionBase.blurswitch, gSeen.calls + 1};
    return 1;
}

class SkyforgeLight : public skyforgetest::ToolWindowTest {
protected:
    SkyforgeLight() : ToolWindowTest("SkyforgeLight", 1024, 768, true) {}   // room for both windows where they open
    void TearDown() override
    {
        // A test may have left Spy in this global. It is cleared before the base class closes the
        // tool and vision, so neither that shutdown nor a later test calls it.
        _VisionBase.stepprogress = nullptr;
        ToolWindowTest::TearDown();
    }
    // An empty world of the tool's own, in the scene list.
    t_scene *EmptyWorld()
    {
        // The old world is closed first, so the helper can be called again within one test, as the
        // loop over the loading options does. Pointers to lights, materials or vertex records of
        // the earlier world are stale afterwards.
        CloseWorld(tool);
        tool->world = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "LightWorld", nullptr, 0));
        return tool->world;
    }
    T_LIGHT *AddLight(const char *name)
    {
        T_LIGHT_INIT init = {3, {0, 0, 100}, {0, 0, -1}, {0.5f, 0.5f, 0.5f, 1}, 0, 1.0f};
        return reinterpret_cast<T_LIGHT *>(CreateResource(&tool->world->lights, name, &init, 0));
    }
    // The list ends in a tail node whose succ is null, so the loop stops before it and an empty
    // list gives an empty vector. The index follows the list order, which is also the order of the
    // bits in config.lightsmask. The vector is a snapshot: fetch it again after lights were added
    // or removed.
    std::vector<T_LIGHT *> Lights() const
    {
        std::vector<T_LIGHT *> all;
        for (t_Node *n = tool->world->lights.head; n->succ != nullptr; n = n->succ) {
            all.push_back(reinterpret_cast<T_LIGHT *>(n));
        }
        return all;
    }
    // A light-mapped plane of 16 x 16 units in the material, and a box over it.
    void LitWorld(const char *material)
    {
        // The ASSERT macros return without a value, which is why this helper is void and hands its
        // results over through tool->world.
        ASSERT_NE(EmptyWorld(), nullptr);
        T_MATERIAL init = {};
        SetDefaultMaterialParams(&init);
        for (int i = 0; i < 3; i++) {
            init.ambient[i] = 0.2f;   // as a 3D Studio material has it
        }
        auto *m = reinterpret_cast<T_MATERIAL *>(CreateResource(&tool->world->materials, material, &init, 0));
        ASSERT_NE(m, nullptr);
        // Two triangles of three corners each along the diagonal from (0, 0) to (16, 16). The two
        // shared corners are written twice, so vertex i belongs to face corner i, and the object
        // and the vertex table both need a count of 6.
        const fvector points[6] = {{0, 0, 0}, {16, 0, 0}, {16, 16, 0}, {0, 0, 0}, {16, 16, 0}, {0, 16, 0}};
        T_OBJECT_INIT oi;
        InitObjectInitRecord(&oi);
        oi.vertexcount = 6;
        t_object *plane = CreateChildObject(&tool->world->root, "Plane", &oi);
        ASSERT_NE(plane, nullptr);
        T_VT_INIT vi = {};
        vi.mode = 0x640030;
        vi.vertexcount = 6;
        vi.material = m;
        t_vt *table = NewVertexTable(tool->world, plane, &vi);
        ASSERT_NE(table, nullptr);
        for (uint32_t i = 0; i < 6; i++) {
            plane->vertices[i].pos = points[i];
            T_FACE_CORNER *r = GetVertexRecord(table, i);
            r->vertex = &plane->vertices[i];
            r->normal = {0, 0, 1};
            // The second texture coordinates spread the light map once over the plane: x = 0 gives
            // 0 and x = 16 gives 16 / 16 = 1.
            r->u2 = points[i].x / 16.0f;
            r->v2 = points[i].y / 16.0f;
        }
        // This has to follow the loop, because the device buffers and the bounding box are
        // computed from the positions and corner records filled in there.
        Finish(plane, table);
        ASSERT_NE(AddLight("Key"), nullptr);
    }
    // Ready to draw: its device buffers and its bounds.
    void Finish(t_object *object, t_vt *table)
    {
        SetObjectDefaultFunctions(object);
        BuildVertexTableBuffers(table);
        CalcObjectBoundingBox(object);
    }
    // A release of the gadget as its window hears it (the tool bar's buttons report as menu picks).
    void Release(t_Window *w, t_gadget *g, uint32_t message)
    {
        // Sends the message through the window, unlike the tests that call LightingWindowMsg or
        // EnvironmentWindowMsg themselves, so the window's own dispatch is covered too. The caller
        // picks the message: APP_MENU_MESSAGE for the tool bar, ACT_LMOUSE_UP for a button in the
        // lighting window.
        SendWindowMessage(w, g->itemcode, message, g);
        RunFrame();
    }
    // Needs the lighting window open. The bar belongs to that window, so look it up again after a
    // close and reopen rather than keep the pointer. Null means the window has no gadget with this
    // code.
    T_SCROLLBAR *Bar(uint32_t code) const
    {
        t_gadget *g = FindGadgetByItemCode(tool->lighting, code);
        return g != nullptr ? static_cast<T_SCROLLBAR *>(g->typedata) : nullptr;
    }
    // The radio button of the group at index (from 0) is the selected one.
    static bool RadioAt(t_Window *w, uint32_t item, uint32_t index)
    {
        // A radio button's typedata doubles as its state, non-null meaning selected. An index past
        // the group's end reads as not selected instead of failing.
        const t_gadget *g = Radio(w, item, index);
        return g != nullptr && g->typedata != nullptr;
    }
    static t_gadget *Radio(t_Window *w, uint32_t item, uint32_t index)
    {
        const std::vector<t_gadget *> radios = Radios(w, item);
        return index < radios.size() ? radios[index] : nullptr;
    }
    // Host files below the folder whose names hold the text.
    static std::vector<std::string> FilesNamed(const fs::path &folder, const std::string &part)
    {
        std::vector<std::string> found;
        // The search goes down through the subfolders, so a file written a level or two above the
        // intended folder is still found when the search starts high enough.
        for (const auto &e : fs::recursive_directory_iterator(folder)) {
            if (e.is_regular_file() && e.path().filename().string().find(part) != std::string::npos) {
                found.push_back(e.path().string());
            }
        }
        return found;
    }
};

// Covers both outcomes of "Use selected lights". With no entry marked the choice falls back to
// lighting everything: the mask bits are cleared, yet the lights stay on, the flag goes off and
// the radio group returns to its first button. With an entry marked the choice holds.
TEST_F(SkyforgeLight, SelectedLightsWithNothingSelectedSwitchAllOnAndShowUseAllLights)
{
    ASSERT_NE(EmptyWorld(), nullptr);
    AddLight("A");
    AddLight("B");
    ASSERT_NE(OpenLightingWindow(tool), nullptr);
    EXPECT_EQ(OpenLightingWindow(tool), nullptr) << "one window";
    EXPECT_TRUE(tool->config.flags & WTF_LIGHTING);
    // "Use selected lights" with no entry marked.
    ShowSelectedLights(tool->lighting, tool);
    T_LIST_BOX *box = GetListBox(FindGadgetByItemCode(tool->lighting, LIGHTING_LIST));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(CountListEntries(&box->contents), 2u);
    for (t_Node *n = box->contents.head; n->succ != nullptr; n = n->succ) {
        // Unmarks the entries by hand, so the handler below finds an empty selection whatever the
        // list showed on opening.
        SetListEntrySelected(n, 0);
    }
    t_gadget *selected = Radio(tool->lighting, LIGHTING_RADIO, 1);
    ASSERT_NE(selected, nullptr);
    // The handler is called directly, without a real click, so the button's state has to be
    // switched first.
    SelectRadioButton(selected);
    LightingWindowMsg(tool->lighting, LIGHTING_RADIO, ACT_LMOUSE_UP, selected);
    EXPECT_EQ(tool->config.lightsmask & 3u, 0u) << "the two lights' bits cleared, the others kept";
    for (T_LIGHT *l : Lights()) {
        EXPECT_FALSE(IsLightOff(l)) << "no light on: all of them";
    }
    EXPECT_FALSE(tool->config.flags & WTF_SELECTED_LIGHTS);
    EXPECT_TRUE(RadioAt(tool->lighting, LIGHTING_RADIO, 0)) << "\"Use all lights\"";

    // One entry marked: that light alone, its bit alone.
    SelectRadioButton(selected);
    // The entry after the head is the second light, index 1, so its bit is 1 << 1 = 2. The mask's
    // low two bits become 2, with A off and B on.
    SetListEntrySelected(box->contents.head->succ, 1);
    LightingWindowMsg(tool->lighting, LIGHTING_RADIO, ACT_LMOUSE_UP, selected);
    EXPECT_EQ(tool->config.lightsmask & 3u, 2u);
    EXPECT_TRUE(tool->config.flags & WTF_SELECTED_LIGHTS);
    EXPECT_TRUE(IsLightOff(Lights()[0]));
    EXPECT_FALSE(IsLightOff(Lights()[1]));
    SendWindowMessage(tool->lighting, 0, ACT_TERMINATE, nullptr);
    EXPECT_EQ(tool->lighting, nullptr);
    EXPECT_FALSE(tool->config.flags & WTF_LIGHTING);
}

// The mask has 32 bits and the world 33 lights. 0x5 is binary 101: lights 0 and 2 go on, 1 and 31
// go off, and light 32 has no bit, so applying the mask must leave it alone.
TEST_F(SkyforgeLight, TheMaskAddressesTheFirstThirtyTwoLightsOnly)
{
    ASSERT_NE(EmptyWorld(), nullptr);
    for (int i = 0; i < 33; i++) {
        AddLight(("L" + std::to_string(i)).c_str());
    }
    // Switched off while bit 0 of the mask is set. If the shift for index 32 wrapped round to bit
    // 0, the light would come on and the check below would fail.
    SetLightOff(Lights()[32]);
    tool->config.lightsmask = 0x5;
    tool->config.flags |= WTF_SELECTED_LIGHTS;
    ApplySelectedLights(tool);
    const std::vector<T_LIGHT *> all = Lights();
    EXPECT_FALSE(IsLightOff(all[0]));
    EXPECT_TRUE(IsLightOff(all[1]));
    EXPECT_FALSE(IsLightOff(all[2]));
    EXPECT_TRUE(IsLightOff(all[31]));
    EXPECT_TRUE(IsLightOff(all[32])) << "the 33rd keeps its state";
    // The opposite case: the light is on before the mask is applied again, so code that switches
    // off whatever has no bit would show up here.
    SetLightOn(all[32]);
    tool->config.lightsmask = 0x1;
    ApplySelectedLights(tool);
    EXPECT_FALSE(IsLightOff(all[32])) << "and keeps it on";
    EXPECT_TRUE(tool->config.flags & WTF_SELECTED_LIGHTS);
}

// Checks the way from bar to config and back. The radius bar stores 4 at position 0 and 8 at
// position 1, while the pass bar stores its position unchanged. Reopening has to invert both
// mappings exactly, or the values would shift each time the window is opened.
TEST_F(SkyforgeLight, TheBarsStoreWhatTheyShowAndReopenThere)
{
    ASSERT_NE(EmptyWorld(), nullptr);
    ASSERT_NE(OpenLightingWindow(tool), nullptr);
    EXPECT_EQ(tool->config.blurradius, 8);
    ASSERT_NE(Bar(LIGHTING_RADIUS), nullptr);
    EXPECT_EQ(Bar(LIGHTING_RADIUS)->position, 1) << "a stored 8 opens at position 1";
    struct Case {
        int32_t position;
        uint16_t radius;
    };
    for (const Case c : {Case{0, 4}, Case{1, 8}}) {
        Bar(LIGHTING_RADIUS)->position = c.position;
        LightingWindowMsg(tool->lighting, LIGHTING_RADIUS, ACT_LMOUSE_UP, FindGadgetByItemCode(tool->lighting, LIGHTING_RADIUS));
        EXPECT_EQ(tool->config.blurradius, c.radius) << "position " << c.position;
    }
    EXPECT_STREQ(FindGadgetByItemCode(tool->lighting, LIGHTING_RADIUS_TEXT)->name.text, "N radius : 8");
    for (int32_t p : {1, 5, 9}) {
        Bar(LIGHTING_PASS)->position = p;
        LightingWindowMsg(tool->lighting, LIGHTING_PASS, ACT_LMOUSE_UP, FindGadgetByItemCode(tool->lighting, LIGHTING_PASS));
        EXPECT_EQ(tool->config.shadowpasses, uint16_t(p));
    }
    EXPECT_STREQ(FindGadgetByItemCode(tool->lighting, LIGHTING_PASS_TEXT)->name.text, "N pass : 9");
    Bar(LIGHTING_PASS)->position = 4;
    // No gadget comes with this message, so the new value has to be taken from the bar in the
    // window, not from the argument.
    LightingWindowMsg(tool->lighting, LIGHTING_PASS, ACT_LMOUSE_UP, nullptr);
    Bar(LIGHTING_RADIUS)->position = 0;
    LightingWindowMsg(tool->lighting, LIGHTING_RADIUS, ACT_LMOUSE_UP, nullptr);
    SendWindowMessage(tool->lighting, 0, ACT_TERMINATE, nullptr);
    ASSERT_NE(OpenLightingWindow(tool), nullptr);
    // The bars are new gadgets built from the config: 4 passes give position 4, and the stored
    // radius 4 gives position 0.
    EXPECT_EQ(Bar(LIGHTING_PASS)->position, 4) << "no drift at reopening";
    EXPECT_EQ(Bar(LIGHTING_RADIUS)->position, 0);
    EXPECT_STREQ(FindGadgetByItemCode(tool->lighting, LIGHTING_PASS_TEXT)->name.text, "N pass : 4");
}

TEST_F(SkyforgeLight, CalculateShadowsRunsWithTheToolsValuesAndGivesTheVisionBaseItsOwnBack)
{
    LitWorld("Floor");
    // The tool's values 3 and 4 differ from the vision base's 7 and 11 set below, so a value that
    // was not handed over, or not given back, cannot pass unnoticed.
    tool->config.shadowpasses = 3;
    tool->config.blurradius = 4;
    tool->config.flags |= WTF_BLUR;
    _VisionBase.shadowpasses = 7;
    _VisionBase.blurradius = 11;
    _VisionBase.blurswitch = 1;
    _VisionBase.stepprogress = Spy;
    // gSeen is global and outlives a test's fixture, so the count starts afresh here.
    gSeen = {};
    CalculateShadows(tool);
    // Without at least one call the snapshot would hold zeros, and the checks after it would say
    // nothing about the run.
    EXPECT_GT(gSeen.calls, 0);
    EXPECT_EQ(gSeen.passes, 3u);
    EXPECT_EQ(gSeen.radius, 4u);
    // With WTF_BLUR set the run sees a switch of 2, while the vision base held 1 before and holds
    // 1 again afterwards.
    EXPECT_EQ(gSeen.blur, 2u);
    EXPECT_EQ(_VisionBase.shadowpasses, 7u);
    EXPECT_EQ(_VisionBase.blurradius, 11u);
    EXPECT_EQ(_VisionBase.blurswitch, 1u);
    // LitWorld makes a single material, so the list's head is the plane's. Slot 1 of its maps
    // takes the light map.
    const T_MATERIAL *m = reinterpret_cast<T_MATERIAL *>(tool->world->materials.head);
    ASSERT_NE(m->maps[1], nullptr) << "the plane's light map";
}

TEST_F(SkyforgeLight, GoldenTheLightingOptionsAndTheEnvironmentWindows)
{
    ASSERT_NE(EmptyWorld(), nullptr);
    PrepareSceneEnvironment(tool);
    tool->config.flags |= WTF_SAVE_MAPS;
    // Each window alone over the tool, as the command opens it.
    struct Shot {
        t_Window *(*open)(T_WORLD_TOOL *);
        int by;
        const char *golden;
    };
    for (const Shot &shot : {Shot{OpenLightingWindow, 2, "skyforge_lighting_window.tga"},
                             Shot{OpenEnvironmentWindow, 3, "skyforge_environment_window.tga"}}) {
        // This local hides the fixture's window, the tool's main one, for the rest of the loop
        // body.
        t_Window *window = shot.open(tool);
        ASSERT_NE(window, nullptr) << shot.golden;
        LayoutWorldViewports(tool);   // a maximised view comes to the front: the window stays over it
        for (int i = 0; i < 3; i++) {
            RunFrame();
        }
        // Taken after the layout and the frames, so the captured rectangle is where the window
        // finally stands.
        const T_RPOS r = window->pos;
        RunFrameDrawing(nullptr, r);
        const uint32_t by = uint32_t(shot.by);
        const std::vector<uint32_t> px = goldentest::Shrunk(Captured(), uint32_t(r.w), uint32_t(r.h), by);
        // Closed before the comparison: the pixels are already copied, and the next window is then
        // captured without this one.
        SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
        RunFrame();
        goldentest::ExpectGolden(shot.golden, px, uint16_t(r.w / by), uint16_t(r.h / by));
    }
}

TEST_F(SkyforgeLight, TheToolBarOpensTheLightingOptionsWhoseButtonCalculatesTheShadows)
{
    LitWorld("Floor");
    t_gadget *button = FindGadgetByItemCode(window, 0x207);
    ASSERT_NE(button, nullptr) << "the tool bar's \"Light window\"";
    Release(window, button, APP_MENU_MESSAGE);
    ASSERT_NE(tool->lighting, nullptr);
    t_gadget *shadows = FindGadgetByItemCode(tool->lighting, LIGHTING_SHADOWS);
    ASSERT_NE(shadows, nullptr);
    const T_MATERIAL *m = reinterpret_cast<T_MATERIAL *>(tool->world->materials.head);
    // The slot has to be empty before the click, or the check after it would not prove that the
    // button made the map.
    ASSERT_EQ(m->maps[1], nullptr);
    Release(tool->lighting, shadows, ACT_LMOUSE_UP);
    EXPECT_NE(m->maps[1], nullptr) << "\"Calculate shadows\" made the floor's light map";
    EXPECT_EQ(_VisionBase.stepprogress, nullptr) << "the progress bar closed";
    EXPECT_EQ(_VisionBase.stepname, nullptr);
    t_gadget *env = FindGadgetByItemCode(window, 0x211);
    ASSERT_NE(env, nullptr) << "the tool bar's \"Open Env\"";
    Release(window, env, APP_MENU_MESSAGE);
    EXPECT_NE(tool->environment, nullptr);
}

// The linear fog set through the window, in the sky's low colour, veils the far side of the
// ring under the Gouraud sky.
TEST_F(SkyforgeLight, GoldenTheRingUnderTheGouraudSkyOnAFlatGroundWithALinearFogSet)
{
    // Sizes the window so that its user area becomes 320 x 280. The frame's share, pos minus user,
    // is added on top: with borders of 8 in width the window would become 328 wide.
    SizeWindow(window, int16_t(window->pos.w + 320 - window->user.w), int16_t(window->pos.h + 280 - window->user.h));
    LayoutWorldViewports(tool);
    const std::string ring = exectest::Sys(fs::path(inttest::TestRoot()) / "ZVX" / "Resources" / "Scenes" / "Worlds" /
                                           "TestRing" / "TestRing.vsf");
    OpenWorld(tool, ring.c_str());
    ASSERT_NE(tool->world, nullptr);
    ASSERT_NE(tool->world->backgnd, nullptr) << "prepared with its background";
    t_backgnd *b = tool->world->backgnd;
    EXPECT_EQ(b->skymode, uint32_t(SKY_GOURAUD));
    EXPECT_EQ(b->groundmode, uint32_t(GROUND_FLAT));
    if (tool->world->fog == nullptr) {
        tool->world->fog = NewFog();
    }
    ASSERT_NE(tool->world->fog, nullptr);
    // Through the window, as the user sets it: "Linear", the slider at 30, the fog's colour applied.
    ASSERT_NE(OpenEnvironmentWindow(tool), nullptr);
    // Index 2 counts from 0 in the order the buttons were made.
    t_gadget *linear = Radio(tool->environment, ENV_FOG_MODE, 2);
    SelectRadioButton(linear);
    EnvironmentWindowMsg(tool->environment, ENV_FOG_MODE, ACT_LMOUSE_UP, linear);
    t_gadget *slider = FindGadgetByItemCode(tool->environment, ENV_DENSITY);
    // Slider value 150 gives a range of 0x100000 / (150 + 1) = 6944 in whole numbers, which is
    // what rangeend is checked against.
    static_cast<T_SLIDER *>(slider->typedata)->value = 150;
    EnvironmentWindowMsg(tool->environment, ENV_DENSITY, ACT_LMOUSE_UP, slider);
    EXPECT_FLOAT_EQ(tool->world->fog->rangeend, float(0x100000 / 151));
    // Writing the colour into the background's table is not enough by itself: the preview message
    // after it makes the window apply the colours.
    b->colours[BGC_FOG] = b->colours[BGC_SKY_LOW];
    EnvironmentWindowMsg(tool->environment, 0, ACT_REQUESTER_PREVIEW, nullptr);
    SendWindowMessage(tool->environment, 0, ACT_TERMINATE, nullptr);
    T_VIEWPORT *view = WorldViewportAt(tool, 3);
    // RunFitCommand receives just the tool, so the viewport to fit is made the current one before
    // the call.
    tool->viewport = view;
    SetViewportType(view, VIEW_PERSPECTIVE);
    RunFitCommand(tool, 0x202);
    // Turned up towards the horizon, as a Rotate drag does.
    NavigateViewport(tool, view, 0x100, 0, -250);
    RefreshAllViewports(tool);
    for (int i = 0; i < 3; i++) {
        RunFrame();
    }
    const T_RPOS u = window->user;
    // Cuts 20 rows off the top and 20 off the bottom: 280 - 40 = 240, the height limit asserted
    // below.
    const T_RPOS area = {u.x, int16_t(u.y + 20), u.w, int16_t(u.h - 40)};
    ASSERT_LE(area.w, 320);
    ASSERT_LE(area.h, 240);
    RunFrameDrawing(nullptr, area);
    goldentest::ExpectGolden("skyforge_ring_sky.tga", Captured(), uint16_t(area.w), uint16_t(area.h));
}

TEST_F(SkyforgeLight, SaveMapsWritesEachLightMapUnderAOneComponentNameInTheTexturesFolder)
{
    LitWorld("Floor");
    CalculateShadows(tool);
    T_MATERIAL *m = reinterpret_cast<T_MATERIAL *>(tool->world->materials.head);
    ASSERT_NE(m->maps[1], nullptr);
    // Used as a file name, this would climb two folders. From top/a/Textures it would lead to
    // top/escape, which is still below the folder searched later, so such a file would be found.
    SetResourceName(&m->maps[1]->resource, "..\\..\\escape");
    // The textures handler's folder moved to a folder of the test's own, below another one.
    const fs::path top = exectest::UniqueTempFolder("skylight");
    fs::create_directories(top / "a" / "Textures");
    T_RESOURCE_HANDLER *textures = GetResourceHandler(RT_TEXTURES);
    ASSERT_NE(textures, nullptr);
    // Copied into a string of its own, because AllocString gives the handler's folder a new text
    // next. The old path is put back once the maps are saved and before the results are checked.
    const std::string kept = textures->folder.text != nullptr ? textures->folder.text : "";
    AllocString(exectest::Sys(top / "a" / "Textures").c_str(), &textures->folder);
    ASSERT_NE(OpenLightingWindow(tool), nullptr);
    t_gadget *save = FindGadgetByItemCode(tool->lighting, LIGHTING_SAVE);
    ASSERT_NE(save, nullptr);
    // The handler reads the gadget's typedata as its state, so a non-null value stands for a
    // ticked box.
    save->typedata = reinterpret_cast<void *>(uintptr_t(1));
    LightingWindowMsg(tool->lighting, LIGHTING_SAVE, ACT_LMOUSE_UP, save);
    EXPECT_TRUE(tool->config.flags & WTF_SAVE_MAPS);
    AllocString(kept.c_str(), &textures->folder);
    const std::vector<std::string> saved = FilesNamed(top, "_lm");
    ASSERT_EQ(saved.size(), 1u) << "one file per light-mapped part";
    EXPECT_EQ(fs::path(saved[0]).filename().string(), "Floor_lm0.tex");
    EXPECT_EQ(fs::path(saved[0]).parent_path(), top / "a" / "Textures") << "in the textures folder";
    EXPECT_TRUE(FilesNamed(top, "escape").empty()) << "nothing under the scene's name";
    // Saving also renames the map resource: the material's name, "_lm" and a number, here
    // Floor_lm0, replace the name it had.
    EXPECT_STREQ(m->maps[1]->resource.node.name, "Floor_lm0");
    exectest::RemoveTempFolder(top);
}

TEST_F(SkyforgeLight, AWorldWithoutLightsGetsAFrontAndABackLightFacingEachOther)
{
    ASSERT_NE(EmptyWorld(), nullptr);
    PrepareSceneEnvironment(tool);
    const std::vector<T_LIGHT *> all = Lights();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_STREQ(all[0]->resource.resource.node.name, "Front Light");
    EXPECT_STREQ(all[1]->resource.resource.node.name, "Back Light");
    const gpu::Light &f = all[0]->light, &b = all[1]->light;
    // The back light is the front light mirrored through the origin, position and direction both
    // negated, so the two shine towards each other.
    EXPECT_FLOAT_EQ(b.position.x, -f.position.x);
    EXPECT_FLOAT_EQ(b.position.y, -f.position.y);
    EXPECT_FLOAT_EQ(b.position.z, -f.position.z);
    EXPECT_FLOAT_EQ(b.direction.x, -f.direction.x);
    EXPECT_FLOAT_EQ(b.direction.y, -f.direction.y);
    EXPECT_FLOAT_EQ(b.direction.z, -f.direction.z);
    EXPECT_TRUE(tool->config.flags & WTF_DEFAULT_LIGHTS);
    ASSERT_NE(tool->world->backgnd, nullptr) << "and a background";
    EXPECT_EQ(tool->world->backgnd->light, all[0]);
    // A second preparation finds lights: none made, the flag cleared.
    PrepareSceneEnvironment(tool);
    // The second call finds the two lights made by the first. It must not add another pair, and
    // since it made none it clears the flag.
    EXPECT_EQ(Lights().size(), 2u);
    EXPECT_FALSE(tool->config.flags & WTF_DEFAULT_LIGHTS);
}

TEST_F(SkyforgeLight, InitialLightingOffLeavesOutTheFirstPass)
{
    for (const bool off : {true, false}) {
        LitWorld("Floor");
        // Removes the "Key" light LitWorld added, so the preparation has to make its default pair,
        // which the count of 2 confirms in both rounds.
        RemoveResource(&Lights()[0]->resource.resource);
        t_object *plane = reinterpret_cast<t_object *>(tool->world->root.resource.children.head);
        T_FACE_CORNER *r = GetVertexRecord(reinterpret_cast<t_vt *>(plane->vtlist->head), 0);
        // A recognisable colour written before the preparation: it survives if no lighting pass
        // runs and is overwritten if one does.
        r->colour = 0x12345678u;
        tool->config.loadingoptions = off ? WORLD_LOAD_NO_LIGHTING : 0;
        PrepareSceneEnvironment(tool);
        EXPECT_EQ(Lights().size(), 2u);
        if (off) {
            EXPECT_EQ(r->colour, 0x12345678u) << "no lighting pass";
        } else {
            EXPECT_NE(r->colour, 0x12345678u) << "the first lighting pass";
        }
    }
}

TEST_F(SkyforgeLight, TheFogSliderAndTheModeConversions)
{
    // The slider's reading and the value a position gives.
    EXPECT_EQ(FogSliderPosition(FOG_LINEAR, 262144), 3u);
    // For a linear fog the position is 0x100000 / range - 1, so 262144 gives 4 - 1 = 3. A range of
    // 0 counts as 1 and would give 1048575, which is limited to the slider's end at 1000.
    EXPECT_EQ(FogSliderPosition(FOG_LINEAR, 0), 1000u) << "a range below 1 is 1, the slider at its end";
    EXPECT_EQ(FogSliderPosition(FOG_EXP, 25), 25u);
    EXPECT_EQ(FogValueOfSlider(FOG_LINEAR, 0), 0x100000u);
    EXPECT_EQ(FogValueOfSlider(FOG_EXP2, 40), 40u);
    struct Case {
        uint32_t from, to, value, want;
    };
    // Modes 1 and 2 pass a value between them unchanged. To and from mode 3 it is inverted: 3
    // becomes 0x100000 / 4 = 262144, and back again. The conversion has no limit of 1000, so range
    // 0 gives 0xFFFFF. Mode 3 to 3 must skip the arithmetic: 5000 would go to 208 and come back as
    // 5017.
    const Case table[] = {
        {1, 1, 7, 7},          {1, 2, 7, 7},           {2, 1, 7, 7},          {2, 2, 7, 7},
        {1, 3, 3, 262144},     {2, 3, 0, 0x100000},    {3, 1, 262144, 3},     {3, 2, 0x100000, 0},
        {3, 1, 0, 0xFFFFF},    {3, 3, 5000, 5000},
    };
    for (const Case &c : table) {
        EXPECT_EQ(ConvertFogValue(c.from, c.to, c.value), c.want) << c.from << " -> " << c.to << " of " << c.value;
    }

    // Through the window: a linear fog of range 262144 shows 3; the slider at 0 gives 0x100000.
    ASSERT_NE(EmptyWorld(), nullptr);
    PrepareSceneEnvironment(tool);
    tool->world->fog = NewFog();
    ASSERT_NE(tool->world->fog, nullptr);
    tool->world->fog->mode = FOG_LINEAR;
    GenerateFog(tool->world->fog, 262144, 200);
    ASSERT_NE(OpenEnvironmentWindow(tool), nullptr);
    EXPECT_EQ(OpenEnvironmentWindow(tool), nullptr) << "one window";
    t_gadget *slider = FindGadgetByItemCode(tool->environment, ENV_DENSITY);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(static_cast<T_SLIDER *>(slider->typedata)->value, 3);
    EXPECT_TRUE(RadioAt(tool->environment, ENV_FOG_MODE, 2));
    static_cast<T_SLIDER *>(slider->typedata)->value = 0;
    EnvironmentWindowMsg(tool->environment, ENV_DENSITY, ACT_LMOUSE_UP, slider);
    EXPECT_FLOAT_EQ(tool->world->fog->rangeend, float(0x100000));
    // Moving the slider changes the range alone; the 200 given to GenerateFog has to survive.
    EXPECT_EQ(tool->world->fog->intensity, 200u) << "the second byte kept";
    // To "Exponential": the range becomes the density 0.
    t_gadget *exp = Radio(tool->environment, ENV_FOG_MODE, 0);
    SelectRadioButton(exp);
    EnvironmentWindowMsg(tool->environment, ENV_FOG_MODE, ACT_LMOUSE_UP, exp);
    EXPECT_EQ(tool->world->fog->mode, uint32_t(FOG_EXP));
    // The range is 0x100000 by now, so the density is 0x100000 / 0x100000 - 1 = 0.
    EXPECT_FLOAT_EQ(tool->world->fog->density, 0.0f);
}

TEST_F(SkyforgeLight, TheEnvironmentShowsNoPlanetWithoutItsTextureAndItsRadiosSetTheModes)
{
    CloseWorld(tool);
    EXPECT_EQ(OpenEnvironmentWindow(tool), nullptr) << "no world, no window";
    ASSERT_NE(EmptyWorld(), nullptr);
    ASSERT_NE(OpenEnvironmentWindow(tool), nullptr);
    T_LIST_BOX *planets = GetListBox(FindGadgetByItemCode(tool->environment, ENV_PLANETS));
    ASSERT_NE(planets, nullptr);
    EXPECT_EQ(CountListEntries(&planets->contents), 0u);
    EXPECT_STREQ(FindGadgetByItemCode(tool->environment, ENV_PLANET_NAME)->name.text, "None");
    EXPECT_STREQ(FindGadgetByItemCode(tool->environment, ENV_SKY_NAME)->name.text, "None");
    t_backgnd *b = tool->world->backgnd;
    // PrepareSceneEnvironment was not called in this test, yet the background exists once the
    // window is open, with a Gouraud sky and a flat ground.
    ASSERT_NE(b, nullptr);
    // The mode constants serve as button indexes here, so the sky and ground buttons must be made
    // in the order of their constants' values.
    EXPECT_TRUE(RadioAt(tool->environment, ENV_SKY_MODE, SKY_GOURAUD));
    EXPECT_TRUE(RadioAt(tool->environment, ENV_GROUND_MODE, GROUND_FLAT));
    t_gadget *flat = Radio(tool->environment, ENV_SKY_MODE, SKY_FLAT);
    SelectRadioButton(flat);
    EnvironmentWindowMsg(tool->environment, ENV_SKY_MODE, ACT_LMOUSE_UP, flat);
    EXPECT_EQ(b->skymode, uint32_t(SKY_FLAT));
    t_gadget *none = Radio(tool->environment, ENV_GROUND_MODE, GROUND_DISABLED);
    SelectRadioButton(none);
    EnvironmentWindowMsg(tool->environment, ENV_GROUND_MODE, ACT_LMOUSE_UP, none);
    EXPECT_EQ(b->groundmode, uint32_t(GROUND_DISABLED));
    // The colour apply: the medium colour becomes the clear colour.
    b->colours[BGC_SKY_MEDIUM] = {10, 20, 30, 255};
    EnvironmentWindowMsg(tool->environment, 0, ACT_REQUESTER_PREVIEW, nullptr);
    // 10, 20 and 30 are 0x0A, 0x14 and 0x1E, with red in the highest of the three bytes. The mask
    // leaves the top byte out of the comparison.
    EXPECT_EQ(tool->config.clearcolour & 0xFFFFFF, 0x0A141Eu);
    SendWindowMessage(tool->environment, 0, ACT_TERMINATE, nullptr);
    EXPECT_EQ(tool->environment, nullptr);
    EXPECT_FALSE(tool->config.flags & WTF_ENVIRONMENT);
    // Open over a world that goes: the window goes first, nothing points into the freed background.
    ASSERT_NE(OpenEnvironmentWindow(tool), nullptr);
    CloseWorld(tool);
    EXPECT_EQ(tool->environment, nullptr);
    EXPECT_FALSE(tool->config.flags & WTF_ENVIRONMENT);
    // Runs a frame after the world has gone, so a window still reading the freed background would
    // be exercised here.
    RunFrame();
}

}  // namespace skylighttest
