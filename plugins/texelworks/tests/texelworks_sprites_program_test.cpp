// The shipped sprite sheet from cut to bank and back with the session, headless and by
// posted events: Texelworks from the start menu, Sprites.tga dropped on it, Image > "Cut
// texture" by keys, "32x32", "Cut" and "Done" clicked, Ctrl+S; File > "New..." and "Create";
// the saved texture dropped on the bank; the bank's close asks, "Yes" is clicked in the
// modal box and the name typed into the bank selector; Log Off, Log In, and the session
// brings both documents back with the bank's entry holding the 8 cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "application/drop.h"
#include "exec/files.h"
#include "gadget/gadget.h"
#include "intuition/requester.h"
#include "limner/raster.h"
#include "limner/texfile.h"
#include "platform/files.h"
#include "plugins/tests/plugin_fixture.h"
#include "plugins/texelworks/texelworks.h"
#include "plugins/texelworks/tests/texelworks_program_fixture.h"

namespace texspritesprogram {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::Step;
using textest::Main;
using textest::Tool;
using textest::Sheet;
using textest::BankDoc;
using textest::SheetTexture;
using textest::Bank;
using textest::Shown;
using textest::CutButton;
using textest::QuestionButton;
using textest::NewBank;
using textest::BankSelector;

std::vector<Step> CtrlS(std::function<t_Window *()> window)
{
    return {{[window] { return window() != nullptr; }, [window] {
                 ActivateDocument(window());
                 ISetActiveWindow(window());
                 platform::PushKeyEvent("Left Ctrl", true, platform::KEYMOD_LCTRL);
                 platform::PushKeyEvent("S", true, platform::KEYMOD_LCTRL);
                 platform::PushKeyEvent("S", false, platform::KEYMOD_LCTRL);
                 platform::PushKeyEvent("Left Ctrl", false, 0);
             }}};
}

struct Seen {
    uint32_t entries = 0, entrycuts = 0, sheetcuts = 0;
    std::string sheettitle, banktitle;
    bool operator==(const Seen &) const = default;
};

Seen Look()
{
    Seen s;
    s.entries = GetBankTextureCount(Bank());
    s.entrycuts = s.entries != 0 ? TexelCutCount(SetBankActiveTexture(Bank(), 0)) : 0;
    s.sheetcuts = TexelCutCount(SheetTexture());
    s.sheettitle = Sheet() != nullptr ? Sheet()->title : "";
    s.banktitle = BankDoc() != nullptr ? BankDoc()->title : "";
    return s;
}

class TexelworksSpritesProgram : public PluginRun {};

TEST_F(TexelworksSpritesProgram, TheShippedSheetIsCutBankedSavedAndComesBackWithTheSession)
{
    KeepPlugins({"Texelworks"});
    ToolsFirst();
    std::string sheetpath, bankfile;
    uint32_t savedcuts = 0, bankcuts = 0;
    bool asked = false;
    Seen before, after;
    fs::file_time_type written{};

    std::vector<Step> steps = textest::CutSheet(this, "Resources\\Textures\\Texelworks", "Sprites.tga");
    steps = Then(steps, {{[] { return Sheet()->cutwindow == nullptr; }, [&] {
                              sheetpath = ApplicationSaveTarget(Tool()->app, static_cast<T_RESOURCE *>(Sheet()->resource));
                              written = textest::WriteTime(sheetpath);
                          }},
                         Pause(3)});
    steps = Then(steps, CtrlS([] { return Sheet() != nullptr ? Sheet()->window : nullptr; }));
    // Saved: the mark cleared and the file written anew (the sheet ships with one).
    steps = Then(steps, {{[&] { return (Sheet()->window->state & WS_MODIFIED) == 0 && textest::WrittenSince(sheetpath, written); },
                          [&] {
                              if (T_TEXTURE *t = LoadTexFile(sheetpath.c_str())) {
                                  savedcuts = TexelCutCount(t);
                                  RemoveResource(&t->resource);
                              }
                          }}});
    // A new bank, the saved texture dropped on it.
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, TWM_FILE, "F", TWC_NEW));
    steps = Then(steps, plugtest::ClickOn([] { return Shown(NewBank(), 1); }));   // Create
    steps = Then(steps, {
        {[] { return NewBank() == nullptr && Bank() != nullptr; }, [&] {
             IMoveWindow(BankDoc()->window, 10, 150, 1);
             ActivateDocument(BankDoc()->window);
             const size_t cut = sheetpath.find_last_of('\\') + 1;
             const std::string folder = sheetpath.substr(0, cut), name = sheetpath.substr(cut);
             const T_DROPPED_FILE file{folder.c_str(), name.c_str()};
             SendWindowMessage(BankDoc()->window, DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&file));
         }},
        {[] { return GetBankTextureCount(Bank()) == 1; }, [] {
             // The window's close: the never-saved bank asks first.
             SendWindowMessage(BankDoc()->window, 0, ACT_TERMINATE, nullptr);
         }},
    });
    // The box is modal: the press goes where the last pass saw the pointer, so it waits.
    steps = Then(steps, plugtest::ClickAtPaused([&asked] {
                     asked = QuestionButton(REQ_ITEM_OK) != nullptr;
                     return asked;
                 }, [] {
                     const t_gadget *g = QuestionButton(REQ_ITEM_OK);
                     return std::make_pair(g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2);
                 }));
    steps = Then(steps, plugtest::SelectorTypeName(BankSelector, "Sprites"));
    steps = Then(steps, {
        {[] { return BankDoc() != nullptr && std::strcmp(BankDoc()->title, "Sprites.bnk") == 0 &&
                     (BankDoc()->window->state & WS_MODIFIED) == 0; },
         [&] {
             bankfile = static_cast<T_RESOURCE *>(BankDoc()->resource)->node.name;
             before = Look();
         }},
    });
    // Saved again with Ctrl+S: under the name it was given.
    steps = Then(steps, {{[] { return true; }, [] { BankDoc()->window->state |= WS_MODIFIED; }}});
    steps = Then(steps, CtrlS([] { return BankDoc() != nullptr ? BankDoc()->window : nullptr; }));
    steps = Then(steps, {{[] { return (BankDoc()->window->state & WS_MODIFIED) == 0; }, [] {}}});
    steps = Then(steps, plugtest::LogOff());
    steps = Then(steps, {{[] { return _SessionBase.current == nullptr && IsWindow(IFindWindow("Log In")); }, [&] {
                              // Read as the game reads banks: the file holds the entry's cuts.
                              if (auto *b = reinterpret_cast<T_TEXTURE_BANK *>(
                                      OpenResource(&_LimnerBase.display->banks, bankfile.c_str(), RF_FULLPATH, 0))) {
                                  bankcuts = GetBankTextureCount(b) == 1 ? TexelCutCount(SetBankActiveTexture(b, 0)) : 0;
                                  RemoveResource(&b->resource);
                              }
                          }}});
    steps = Then(steps, LogIn());
    steps = Then(steps, {
        {[] { return SessionOpen() && Bank() != nullptr && SheetTexture() != nullptr; }, [&] { after = Look(); }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps, {"-SCREEN_MODE", "800x600x32,1"}), 1);
    ASSERT_EQ(reached, steps.size());

    EXPECT_EQ(savedcuts, 8u) << sheetpath;
    EXPECT_TRUE(asked) << "the close of a never-saved bank asked";
    EXPECT_EQ(before.entries, 1u);
    EXPECT_EQ(before.entrycuts, 8u);
    EXPECT_EQ(bankcuts, 8u) << bankfile;
    EXPECT_NE(bankfile.find("Resources\\TextureBanks\\Sprites.bnk"), std::string::npos) << bankfile;
    // The texture document comes back from its image, as it was opened; its cuts live in the
    // saved texture.
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(after.entrycuts, 8u) << "the bank's entry holds the 8 cuts";
    EXPECT_EQ(after.banktitle, "Sprites.bnk");
    EXPECT_EQ(after.sheettitle, "Sprites.tga");
}

// A photograph converted to P_8 as a player converts it (Conversion > "P_8", then the file
// dropped) is drawn through its palette: the window is held against a golden image.
TEST_F(TexelworksSpritesProgram, AP8TextureIsDrawnThroughItsPalette)
{
    const fs::path photo = "/usr/share/assimp/models/LWO/LWO2/MappingModes/earthSpherical.jpg";
    if (!fs::exists(photo) || !textest::HaveConvert()) {
        GTEST_SKIP() << "assimp-testmodels ships the photograph, ImageMagick sizes it";
    }
    KeepPlugins({"Texelworks"});
    ToolsFirst();
    const fs::path bitmaps = top / "root" / "Resources" / "Bitmaps";
    fs::create_directories(bitmaps);
    const std::string make = "convert '" + photo.string() + "' -resize '128x64!' -orient TopLeft -type TrueColor '" +
                             (bitmaps / "Earth.tga").string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    uint32_t format = 0;
    std::vector<Step> steps = Then(LogIn(), Pick("Texelworks", "Plug-ins"));
    steps = Then(steps, {
        {[] { return Tool() != nullptr; }, [] {
             SendWindowMessage(Main(), TWC_FORMAT + uint32_t(RM_P_8), APP_MENU_MESSAGE, nullptr);
             SendWindowMessage(Main(), TWC_MIPS + 1, APP_MENU_MESSAGE, nullptr);
             const std::string from = MakePathFromSystem("Resources\\Bitmaps");
             const T_DROPPED_FILE file{from.c_str(), "Earth.tga"};
             SendWindowMessage(Main(), DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&file));
         }},
        {[] { return SheetTexture() != nullptr; }, [&] {
             format = SheetTexture()->format;
             IMoveWindow(Sheet()->window, 150, 40, 1);
             SizeWindow(Sheet()->window, 200, 140);
             ActivateDocument(Sheet()->window);
             platform::PushMotionEvent(790, 590);
         }},
        Pause(4),
        {[&] { return true; }, [&] {
             const T_RPOS p = Sheet()->window->pos;
             CaptureNext({p.x, p.y, std::min<int16_t>(p.w, 320), std::min<int16_t>(p.h, 240)});
         }},
        {[&] { return Captured(); }, [] {}},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps, {"-SCREEN_MODE", "800x600x32,1"}), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_EQ(format, uint32_t(RM_P_8));
    ExpectCapturedGolden("texelworks_p8.tga");
}

}  // namespace texspritesprogram
