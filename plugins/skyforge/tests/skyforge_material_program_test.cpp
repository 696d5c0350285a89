// The material editor in the whole program, headless, driven by posted events: Skyforge
// picked from the start menu, the built-in grid made, the editor opened from its tool-bar
// button, "Basic Params" unrolled and the diffuse colour's selector opened by clicks, a new
// colour applied through the selector's messages (the view shows it), the world saved and
// opened again with that colour, and the session reopening the editor on its slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "plugins/skyforge/skyforge.h"
#include "plugins/skyforge/skyforgematerial.h"
#include "plugins/skyforge/tests/skyforge_program_fixture.h"
#include "plugins/tests/plugin_fixture.h"
#include "selectors/coloursel.h"
#include "selectors/filesel.h"
#include "vision/scene.h"

namespace materialprogram {

namespace fs = std::filesystem;
using plugtest::ClickOn;
using plugtest::Key;
using plugtest::LogOff;
using plugtest::PluginRun;
using plugtest::Step;
using skyforgetest::Selector;
using skyforgetest::Sky;
using skyforgetest::SkyWindow;
using skyforgetest::TypeName;

// Goes through the current tool at every call, so a step may poll it at any time: it gives null
// while there is no tool, and the editor reopened after the second log-in is found without keeping
// a pointer from the first.
T_MATERIAL_EDITOR *Editor()
{
    return Sky() != nullptr ? FindMaterialEditor(Sky()) : nullptr;
}

// The list ends in a node whose succ is null, so such a result counts as not found. The cast
// relies on a material beginning with its list node.
T_MATERIAL *Ground()
{
    t_Node *n = Sky() != nullptr && Sky()->world != nullptr ? FindNode(Sky()->world->materials.head, "Ground") : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_MATERIAL *>(n) : nullptr;
}

// Counts unequal pixels over the shorter of the two captures. A difference in length adds nothing
// to the count, so the test compares the sizes first.
uint32_t Differing(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    uint32_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); i++) {
        n += a[i] != b[i] ? 1 : 0;
    }
    return n;
}

class SkyforgeMaterialProgram : public PluginRun {};

// The script is a list of steps, each a condition to wait for and an action to run once it holds.
// The actions only record into the locals below, which they hold by reference, so those must live
// until Drive returns. The expectations come after it.
TEST_F(SkyforgeMaterialProgram, AColourChangedInTheEditorIsSavedAndTheSessionReopensTheEditor)
{
    ToolsFirst();
    KeepPlugins({"Skyforge"});
    const std::vector<std::string> screen = {"-SCREEN_MODE", "800x600x32,1"};
    bool opened = false, unrolled = false, selector = false;
    // The -1 lies outside the 0 to 1 range of a colour, so a reopening that never ran cannot pass
    // for a stored black.
    float before[3] = {}, applied[3] = {}, reopened[3] = {-1, -1, -1};
    std::vector<uint32_t> viewbefore, viewafter;
    T_RPOS viewrect{};
    uint32_t slotafter = 99;
    bool editorafter = false;
    std::vector<Step> steps = Then(LogIn(), Pick("Skyforge", "Plug-ins"));
    steps = Then(steps, {{[] { return IsWindow(SkyWindow()) && (SkyWindow()->state & WS_SHOWN) != 0 && Sky() != nullptr; },
                          [] {}}});
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xFF01, "E", WTC_CREATE_GRID));
    // The grid's own diffuse colour is taken before the edit, so that the end can show it changed.
    steps = Then(steps, {{[] { return Ground() != nullptr; }, [&] { std::copy(Ground()->device, Ground()->device + 3, before); }}});
    // The tool bar's Materials button.
    steps = Then(steps, ClickOn([] {
        // Null is returned until the button exists and has a width on the screen, since a click
        // needs a laid-out rectangle to aim at.
        t_gadget *g = Sky() != nullptr ? FindGadgetByItemCode(SkyWindow(), WTC_MATERIALS) : nullptr;
        return g != nullptr && g->screen.w > 0 ? g : nullptr;
    }));
    steps = Then(steps, {{[] { return Editor() != nullptr && (Editor()->window->state & WS_SHOWN) != 0; }, [&] {
                              opened = CurrentSlotMaterial(Editor()) == Ground();
                          }},
                         Pause(4),
                         {[] { return true; }, [&] {
                              // A 100 x 60 patch near the view's lower right corner, 20 pixels in
                              // from both edges: a user area of 400 x 300 at 0,0 gives x 280 to
                              // 380 and y 220 to 280. It is kept for the second capture, so that
                              // equal indices mean the same pixel.
                              viewrect = WorldViewWindow(WorldViewportAt(Sky(), 1))->user;
                              viewrect = {int16_t(viewrect.x + viewrect.w - 120), int16_t(viewrect.y + viewrect.h - 80), 100, 60};
                              CaptureNext(viewrect);
                          }},
                         {[&] { return Captured(); }, [&] { viewbefore = captured; }}});
    // "Basic Parameters" unrolled, then the diffuse colour's gadget clicked.
    steps = Then(steps, ClickOn([] {
        t_gadget *g = Editor() != nullptr ? FindGadgetByItemCode(Editor()->basic, MATERIAL_ITEM_BASIC_ROLL) : nullptr;
        return g != nullptr && g->screen.w > 0 ? g : nullptr;
    }));
    // The click has worked once the flag is in the editor's stored settings. The pause comes
    // before the next step asks where the panel's gadgets lie.
    steps = Then(steps, {{[] { return (Editor()->config->flags & MEF_BASIC) != 0; }, [&] { unrolled = true; }}, Pause(2)});
    steps = Then(steps, ClickOn([] {
        t_gadget *g = FindGadgetByItemCode(Editor()->basic, MATERIAL_ITEM_COLOUR + 1);
        // Item + 1 is the diffuse colour. Its lower edge must also lie above 600, the height of
        // the screen mode chosen at the top, or the click would fall outside the screen.
        return g != nullptr && g->screen.w > 0 && g->screen.y + g->screen.h < 600 ? g : nullptr;
    }));
    // The selector sets the colour it edits and tells its owner, as its fields do.
    steps = Then(steps, {
        {[] { return Editor()->colours[1] != nullptr && GetColourHandler(Editor()->colours[1]) != nullptr; }, [&] {
             selector = true;
             T_COLOUR_HANDLER *h = GetColourHandler(Editor()->colours[1]);
             *h->colour = T_RGBA{230, 40, 20, 255};
             // The handler holds the colour twice, as RGB and as HSI. Both are set so that they
             // agree before the owner is told.
             RGBToHSI(h->colour, h->hsi);
             SendWindowMessage(Editor()->window, h->item, ACT_REQUESTER_PREVIEW, h);
         }},
        {[] { return true; }, [&] {
             // Read before OK is sent, so these are the values that the preview message alone put
             // into the material.
             std::copy(Ground()->device, Ground()->device + 3, applied);
             T_COLOUR_HANDLER *h = GetColourHandler(Editor()->colours[1]);
             SendWindowMessage(Editor()->window, h->item, ACT_REQUESTER_OK, h);
         }},
        Pause(6),
        {[] { return true; }, [&] { CaptureNext(viewrect); }},
        {[&] { return Captured(); }, [&] { viewafter = captured; }},
    });
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xE000, "F", WTC_SAVE_AS));
    steps = Then(steps, TypeName("matgrid.3ds"));
    steps = Then(steps, {{[] { return Selector() == nullptr; }, [] {}}});
    // "Ground" is already in the world being saved. Opening the file without a reset in between
    // could let the wait for "Ground" below be met by the edited material still in memory.
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xE000, "F", WTC_RESET));
    steps = Then(steps, desktopsteps::KeyPickMenu(SkyWindow, 0xE000, "F", WTC_OPEN));
    steps = Then(steps, TypeName("matgrid.3ds"));
    steps = Then(steps, {{[] { return Selector() == nullptr && Ground() != nullptr; }, [&] {
                              std::copy(Ground()->device, Ground()->device + 3, reopened);
                          }}});
    // Slot 3 chosen by a click on its preview; the session keeps it.
    steps = Then(steps, ClickOn([] {
        t_gadget *g = Editor() != nullptr ? FindGadgetByItemCode(Editor()->window, MATERIAL_ITEM_SLOT + 3) : nullptr;
        return g != nullptr && g->screen.w > 0 ? g : nullptr;
    }));
    // The log-off waits until the slot is in the stored settings, as that is the value looked for
    // after the next log-in.
    steps = Then(steps, {{[] { return Editor()->config->slot == 3; }, [] {}}});
    steps = Then(steps, LogOff());
    steps = Then(steps, LogIn());
    steps = Then(steps, {
        {[] { return SessionOpen() && Sky() != nullptr && Editor() != nullptr; }, [&] {
             editorafter = true;
             slotafter = Editor()->config->slot;
         }},
        QuitWhen([] { return true; }),
    });
    const uint32_t driven = Drive(steps, screen);
    ASSERT_EQ(driven, 1);
    // Asserted before the rest, because the recorded values mean something only when the script
    // ran to its last step.
    ASSERT_EQ(reached, steps.size());
    EXPECT_TRUE(opened) << "the grid's material in the current slot";
    EXPECT_TRUE(unrolled);
    EXPECT_TRUE(selector) << "the diffuse colour's selector opened by its gadget";
    EXPECT_NEAR(applied[0], 230.0f / 255.0f, 1e-3f);
    EXPECT_NEAR(applied[1], 40.0f / 255.0f, 1e-3f);
    EXPECT_NE(before[1], applied[1]);
    ASSERT_EQ(viewbefore.size(), viewafter.size());
    // The patch lies on the lower part of the view; more than half of it must change, so a few
    // redrawn pixels do not pass.
    EXPECT_GT(Differing(viewbefore, viewafter), viewbefore.size() / 2) << "the view shows the new colour";
    EXPECT_TRUE(fs::exists(top / "root" / "System" / "Resources" / "Scenes" / "matgrid.3ds")) << "in the scenes folder the selector opens in";
    // The tolerance is two steps of an 8-bit channel, wider than for the applied colour, to allow
    // for rounding on the way through the file. For green, 38/255 to 42/255 pass for the 40 that
    // was set.
    EXPECT_NEAR(reopened[0], 230.0f / 255.0f, 2.0f / 255.0f) << "the saved world keeps the colour";
    EXPECT_NEAR(reopened[1], 40.0f / 255.0f, 2.0f / 255.0f);
    EXPECT_NEAR(reopened[2], 20.0f / 255.0f, 2.0f / 255.0f);
    EXPECT_TRUE(editorafter) << "the session reopens the editor";
    EXPECT_EQ(slotafter, 3u);
}

}  // namespace materialprogram
