// Cuts in the whole program, headless: Texelworks picked from the start menu's "Plug-ins", a
// sprite sheet of 4 x 2 frames (made by ImageMagick) dropped on it as the Finder drops a
// file, Image > "Cut texture" from the keyboard, "32x32", "Cut" and "Done" clicked in the cut
// window; a click picks a frame and a right press sets another's hot spot; the window is
// held against a golden image, and Ctrl+S writes the texture, whose file holds the 8 cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "application/drop.h"
#include "exec/files.h"
#include "gadget/gadget.h"
#include "limner/texfile.h"
#include "platform/files.h"
#include "plugins/tests/plugin_fixture.h"
#include "plugins/texelworks/texelworks.h"
#include "plugins/texelworks/tests/texelworks_program_fixture.h"

namespace texcutsprogram {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::Step;
using textest::Main;
using textest::Tool;
using textest::Sheet;
using textest::SheetTexture;
using textest::CutButton;

// The screen point at the middle of a texel of the sheet's view.
std::pair<int32_t, int32_t> AtTexel(int32_t x, int32_t y)
{
    const T_RPOS &v = Sheet()->view->screen;
    return {v.x + (2 * x + 1) * v.w / (2 * SheetTexture()->width), v.y + (2 * y + 1) * v.h / (2 * SheetTexture()->height)};
}

std::vector<Step> Press(uint8_t button, std::function<std::pair<int32_t, int32_t>()> where)
{
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[] { return true; }, [where, at] {
             *at = where();
             platform::PushMotionEvent(at->first, at->second);
         }},
        {[] { return true; }, [button, at] { platform::PushButtonEvent(button, true, 1, at->first, at->second); }},
        {[] { return true; }, [button, at] { platform::PushButtonEvent(button, false, 1, at->first, at->second); }},
    };
}

class TexelworksCutsProgram : public PluginRun {};

TEST_F(TexelworksCutsProgram, ASpriteSheetIsCutIntoEightFramesAndSavedWithThem)
{
    if (!textest::HaveConvert()) {
        GTEST_SKIP() << "ImageMagick makes the sprite sheet";
    }
    KeepPlugins({"Texelworks"});
    ToolsFirst();
    const fs::path folder = top / "root" / "Resources" / "Bitmaps";
    fs::create_directories(folder);
    ASSERT_TRUE(textest::MakeSheet(folder / "Sheet.tga"));

    std::vector<T_TEXEL_CUT> cut, saved;
    std::string target;
    fs::file_time_type written{};
    int32_t selected = -2;
    std::vector<uint32_t> shot;
    T_RPOS shotrect{};
    std::vector<Step> steps = textest::CutSheet(this, "Resources\\Bitmaps", "Sheet.tga");
    steps = Then(steps, {{[] { return Sheet()->cutwindow == nullptr; }, [&] { cut = TexelCuts(SheetTexture()); }}});
    // Frame 6 (second row, third) picked; frame 1's hot spot at its texel (40, 10).
    steps = Then(steps, Press(platform::BUTTON_LEFT, [] { return AtTexel(64 + 16, 32 + 16); }));
    steps = Then(steps, {{[&] {
                              T_TEXDOC_CUTS *c = Sheet() != nullptr ? FindTexDocCuts(Sheet()->window) : nullptr;
                              return c != nullptr && c->selected == 6;
                          },
                          [] {}}});
    steps = Then(steps, Press(platform::BUTTON_RIGHT, [] { return AtTexel(40, 10); }));
    steps = Then(steps, {
        {[] { return GetTexelCut(SheetTexture(), 1).hx == 8; }, [] { platform::PushMotionEvent(790, 590); }},
        Pause(3),
        {[] { return true; }, [&] {
             selected = FindTexDocCuts(Sheet()->window)->selected;
             const T_RPOS p = Sheet()->window->pos;
             CaptureNext({p.x, p.y, std::min<int16_t>(p.w, 320), std::min<int16_t>(p.h, 240)});
         }},
        {[&] { return Captured(); }, [&] {
             shot = captured;
             shotrect = capturerect;
             ActivateDocument(Sheet()->window);
             ISetActiveWindow(Sheet()->window);
             target = ApplicationSaveTarget(Tool()->app, static_cast<T_RESOURCE *>(Sheet()->resource));
             written = textest::WriteTime(target);
             platform::PushKeyEvent("Left Ctrl", true, platform::KEYMOD_LCTRL);
             platform::PushKeyEvent("S", true, platform::KEYMOD_LCTRL);
             platform::PushKeyEvent("S", false, platform::KEYMOD_LCTRL);
             platform::PushKeyEvent("Left Ctrl", false, 0);
         }},
        // Saved: the mark cleared and the file written anew (the open may have stored one).
        {[&] { return (Sheet()->window->state & WS_MODIFIED) == 0 && textest::WrittenSince(target, written); }, [&] {
             if (T_TEXTURE *t = LoadTexFile(target.c_str())) {
                 saved = TexelCuts(t);
                 RemoveResource(&t->resource);
             }
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps, {"-SCREEN_MODE", "800x600x32,1"}), 1);
    ASSERT_EQ(reached, steps.size());

    const std::vector<T_TEXEL_CUT> frames = {{0, 0, 31, 31},  {32, 0, 63, 31},  {64, 0, 95, 31},  {96, 0, 127, 31},
                                            {0, 32, 31, 63}, {32, 32, 63, 63}, {64, 32, 95, 63}, {96, 32, 127, 63}};
    EXPECT_EQ(cut, frames);
    EXPECT_EQ(selected, 1) << "the right press set the hot spot, its release picked the frame";
    std::vector<T_TEXEL_CUT> expected = frames;
    expected[1].hx = 8, expected[1].hy = 10;
    EXPECT_FALSE(target.empty());
    EXPECT_EQ(saved, expected) << target << ": the file keeps the frames and the hot spot";
    EXPECT_LE(shotrect.w, 320);
    EXPECT_LE(shotrect.h, 240);
    goldentest::ExpectGolden("texelworks_cuts.tga", shot, uint16_t(shotrect.w), uint16_t(shotrect.h));
}

}  // namespace texcutsprogram
