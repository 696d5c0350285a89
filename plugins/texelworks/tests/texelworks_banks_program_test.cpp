// Banks in the whole program, headless: a 4 x 2 sprite sheet (ImageMagick) dropped on
// Texelworks, cut into 8 frames from the cut window and saved; File > "New..." and the New
// bank window's "Create"; the saved texture dropped on the bank three times; a cell picked
// and its hot spot moved by the arrows; the window held against a golden image; the close
// asks for a name, the bank is saved under it, closed and opened again; drops on a fresh
// window replace, then append, and an unreadable file adds nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/drop.h"
#include "exec/files.h"
#include "gadget/dropbox.h"
#include "gadget/gadget.h"
#include "intuition/requester.h"
#include "limner/raster.h"
#include "limner/texfile.h"
#include "platform/files.h"
#include "plugins/tests/plugin_fixture.h"
#include "plugins/texelworks/texelworks.h"
#include "plugins/texelworks/tests/texelworks_program_fixture.h"

namespace texbanksprogram {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::Step;
using textest::Main;
using textest::Tool;
using textest::Sheet;
using textest::BankDoc;
using textest::Bank;
using textest::Shown;
using textest::CutButton;
using textest::QuestionButton;
using textest::NewBank;
using textest::BankSelector;

T_TEXTURE *Entry(uint32_t n)
{
    return n < GetBankTextureCount(Bank()) ? static_cast<T_TEXTURE *>(GetTableEntry(&Bank()->textures, n)) : nullptr;
}

// The mip count's message box: a child of the main window.
t_Window *MipBox()
{
    t_Node *n = Main() != nullptr ? FindNode(Main()->children.head, "Texture") : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<t_Window *>(n) : nullptr;
}

t_gadget *BankGadget(uint32_t item)
{
    return BankDoc() != nullptr ? Shown(BankDoc()->window, item) : nullptr;
}

// The middle of grid cell n (32-pixel cells, one row here).
std::pair<int32_t, int32_t> AtCell(uint32_t n)
{
    const T_RPOS &g = BankGadget(1)->screen;
    return {g.x + int32_t(n) * 32 + 16, g.y + 16};
}

void DropOnBank(const char *below, const char *name)
{
    const std::string folder = MakePathFromSystem(below);
    const T_DROPPED_FILE file{folder.c_str(), name};
    SendWindowMessage(BankDoc()->window, DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&file));
}

// The pointer moved first (the window reads it at its next drawing), then the file dropped
// on the bank window as the Finder drops it; below: its folder below the system root.
std::vector<Step> DropAt(std::function<std::pair<int32_t, int32_t>()> where, const char *below, const char *name)
{
    return {
        {[] { return BankGadget(1) != nullptr; }, [where] {
             const auto at = where();
             platform::PushMotionEvent(at.first, at.second);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [below, name] { DropOnBank(below, name); }},
    };
}

std::vector<Step> Key(const char *key)
{
    return {{[] { return true; }, [key] { plugtest::Key(key); }}};
}

struct EntryState {
    uint32_t cuts;
    int16_t hotx, hoty;
    uint32_t flags;
    bool operator==(const EntryState &) const = default;
};

std::vector<EntryState> Entries()
{
    std::vector<EntryState> out;
    for (uint32_t i = 0; i < GetBankTextureCount(Bank()); i++) {
        T_TEXTURE *t = SetBankActiveTexture(Bank(), i);
        out.push_back({TexelCutCount(t), t->hotx, t->hoty, t->flags});
    }
    return out;
}

class TexelworksBanksProgram : public PluginRun {};

TEST_F(TexelworksBanksProgram, ANewBankIsFilledByDropsSavedUnderANameAndReopened)
{
    if (!textest::HaveConvert()) {
        GTEST_SKIP() << "ImageMagick makes the sprite sheet";
    }
    KeepPlugins({"Texelworks"});
    ToolsFirst();
    const fs::path bitmaps = top / "root" / "Resources" / "Bitmaps";
    fs::create_directories(bitmaps);
    ASSERT_TRUE(textest::MakeSheet(bitmaps / "Sheet.tga"));
    std::ofstream(bitmaps / "Junk.tex") << "not a texture at all";

    std::string sheetpath, bankpath;
    fs::file_time_type written{};
    uint32_t sheetcuts = 0;
    std::vector<std::string> formatnames;
    std::vector<std::string> mipanswers;
    uint32_t boxes = 0;
    bool hotdisabled = false;
    std::vector<EntryState> filled, reopened, afterdrops;
    uint32_t countafterjunk = 0, junkmodified = 1;
    uint32_t replacedcuts = 99, countafterreplace = 0, countaftersecond = 0;
    std::vector<uint32_t> shot;
    T_RPOS shotrect{};
    std::string infoline;

    std::vector<Step> steps = textest::CutSheet(this, "Resources\\Bitmaps", "Sheet.tga");
    steps = Then(steps, {
        {[] { return Sheet()->cutwindow == nullptr; }, [] {}},
        Pause(3),
        {[] { return true; }, [&] {
             ActivateDocument(Sheet()->window);
             ISetActiveWindow(Sheet()->window);
             sheetpath = ApplicationSaveTarget(Tool()->app, static_cast<T_RESOURCE *>(Sheet()->resource));
             written = textest::WriteTime(sheetpath);
             platform::PushKeyEvent("Left Ctrl", true, platform::KEYMOD_LCTRL);
             platform::PushKeyEvent("S", true, platform::KEYMOD_LCTRL);
             platform::PushKeyEvent("S", false, platform::KEYMOD_LCTRL);
             platform::PushKeyEvent("Left Ctrl", false, 0);
         }},
        // Saved: the mark cleared and the file written anew (the open may have stored one).
        {[&] { return (Sheet()->window->state & WS_MODIFIED) == 0 && textest::WrittenSince(sheetpath, written); }, [&] {
             if (T_TEXTURE *t = LoadTexFile(sheetpath.c_str())) {
                 sheetcuts = TexelCutCount(t);
                 RemoveResource(&t->resource);
             }
         }},
    });
    // File > "New...": the window, its format table and the mip count rule.
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, TWM_FILE, "F", TWC_NEW));
    steps = Then(steps, {{[] { return NewBank() != nullptr; }, [&] {
                              const T_DROP_BOX *db = GetDropBox(FindGadgetByItemCode(NewBank(), 6));
                              for (t_Node *n = db != nullptr ? db->contents.head : nullptr; n != nullptr && n->succ != nullptr;
                                   n = n->succ) {
                                  formatnames.push_back(n->name);
                              }
                          }}});
    for (const char *typed : {"0", "10", "x"}) {
        steps = Then(steps, {
            {[] { return NewBank() != nullptr; }, [typed] {
                 std::snprintf(NewBankOf(NewBank())->mips, 96, "%s", typed);
                 SendWindowMessage(NewBank(), 0xC, ACT_LMOUSE_UP, nullptr);
             }},
            {[] { return MipBox() != nullptr; }, [&] {
                 mipanswers.push_back(NewBankOf(NewBank())->mips);
                 ++boxes;
                 RemoveWindow(MipBox());
             }},
        });
    }
    steps = Then(steps, {{[] { return NewBank() != nullptr; }, [] {
                              std::snprintf(NewBankOf(NewBank())->mips, 96, "1");
                              ISetActiveWindow(NewBank());
                          }}});
    steps = Then(steps, plugtest::ClickOn([] { return Shown(NewBank(), 2); }));   // own hot spots
    steps = Then(steps, {{[] { return (NewBankOf(NewBank())->bankflags & BANKF_OWN_HOTSPOTS) != 0; }, [&] {
                              hotdisabled = (FindGadgetByItemCode(NewBank(), 9)->flags & GADGET_FLAGS_DISABLED) != 0;
                          }}});
    steps = Then(steps, plugtest::ClickOn([] { return Shown(NewBank(), 1); }));   // Create
    steps = Then(steps, {{[] { return NewBank() == nullptr && Bank() != nullptr; }, [] {
                              IMoveWindow(BankDoc()->window, 10, 150, 1);
                              ActivateDocument(BankDoc()->window);
                          }}});
    for (int i = 0; i < 3; i++) {
        // Beside the last cell, then onto cell 0: the appending mark makes every drop append.
        steps = Then(steps, DropAt([i] { return AtCell(i == 1 ? 0 : 3); }, "Resources\\Textures", "Sheet.tex"));
        steps = Then(steps, {{[i] { return GetBankTextureCount(Bank()) == uint32_t(i + 1); }, [] {}}});
    }
    // Cell 1 picked, the preview given the keys, its hot spot moved right twice and down once.
    steps = Then(steps, plugtest::ClickAtPaused([] { return BankGadget(1) != nullptr; }, [] { return AtCell(1); }));
    steps = Then(steps, {{[] { return BankDoc()->mipcount == 1; }, [] {}}});
    for (const char *key : {"Right", "Right", "Down"}) {
        steps = Then(steps, Key(key));
        steps.push_back(Pause(2));
    }
    steps = Then(steps, {
        {[] { return Entry(1) != nullptr && Entry(1)->hoty == 1; }, [&] {
             filled = Entries();
             infoline = BankDoc()->entrytext;
             platform::PushMotionEvent(790, 590);
         }},
        Pause(3),
        {[] { return true; }, [&] {
             const T_RPOS p = BankDoc()->window->pos;
             CaptureNext({p.x, p.y, std::min<int16_t>(p.w, 320), std::min<int16_t>(p.h, 240)});
         }},
        // The close of a bank never saved asks: "Yes" clicked in the modal box opens the
        // bank selector, and the name typed there saves under it.
        {[&] { return Captured(); }, [&] {
             shot = captured;
             shotrect = capturerect;
             SendWindowMessage(BankDoc()->window, 0, ACT_TERMINATE, nullptr);
         }},
    });
    // The box is modal: the press goes where the last pass saw the pointer, so it waits.
    steps = Then(steps, plugtest::ClickAtPaused([] { return QuestionButton(REQ_ITEM_OK) != nullptr; }, [] {
                     const t_gadget *g = QuestionButton(REQ_ITEM_OK);
                     return std::make_pair(g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2);
                 }));
    steps = Then(steps, plugtest::SelectorTypeName(BankSelector, "Sprites"));
    steps = Then(steps, {
        {[&] { return std::strcmp(BankDoc()->title, "Sprites.bnk") == 0 && (BankDoc()->window->state & WS_MODIFIED) == 0; },
         [&] {
             bankpath = static_cast<T_RESOURCE *>(BankDoc()->resource)->node.name;
             SendWindowMessage(BankDoc()->window, 0, ACT_TERMINATE, nullptr);
         }},
        {[] { return BankDoc() == nullptr; }, [&] { OpenDocumentFile(Tool(), bankpath.c_str()); }},
        {[] { return Bank() != nullptr; }, [&] {
             reopened = Entries();
             IMoveWindow(BankDoc()->window, 10, 150, 1);
         }},
    });
    // A fresh window: a drop onto cell 0 replaces it (the image has no cuts), the next appends.
    steps = Then(steps, DropAt([] { return AtCell(0); }, "Resources\\Bitmaps", "Sheet.tga"));
    steps = Then(steps, {{[] { return true; }, [&] {
                              countafterreplace = GetBankTextureCount(Bank());
                              replacedcuts = TexelCutCount(SetBankActiveTexture(Bank(), 0));
                          }}});
    steps = Then(steps, DropAt([] { return AtCell(0); }, "Resources\\Textures", "Sheet.tex"));
    steps = Then(steps, {{[] { return true; }, [&] {
                              countaftersecond = GetBankTextureCount(Bank());
                              BankDoc()->window->state &= ~WS_MODIFIED;
                              DropOnBank("Resources\\Bitmaps", "Junk.tex");
                              countafterjunk = GetBankTextureCount(Bank());
                              junkmodified = BankDoc()->window->state & WS_MODIFIED;
                              afterdrops = Entries();
                          }}});
    steps = Then(steps, {QuitWhen([] { return true; })});
    const int run = Drive(steps, {"-SCREEN_MODE", "800x600x32,1"});
    ASSERT_EQ(run, 1);
    ASSERT_EQ(reached, steps.size());

    EXPECT_EQ(sheetcuts, 8u) << sheetpath;
    // The drop box: the formats 0 to 13 that have a writer, in number order; none without one.
    ASSERT_GE(formatnames.size(), 6u);
    ASSERT_EQ(formatnames.size(), NewBankFormats().size());
    for (size_t i = 0; i < formatnames.size(); i++) {
        EXPECT_EQ(formatnames[i], format_names[NewBankFormats()[i]]);
    }
    for (const std::string &n : formatnames) {
        EXPECT_NE(n, "16BIT");
        EXPECT_NE(n, "YIQ_422");
        EXPECT_NE(n, "AYIQ_8422");
    }
    EXPECT_EQ(formatnames[4], "P_8") << "the fifth entry, counted from 1";
    EXPECT_EQ(mipanswers, (std::vector<std::string>{"1", "1", "1"}));
    EXPECT_EQ(boxes, 3u);
    EXPECT_TRUE(hotdisabled) << "per-entry hot spots disable the common hot spot fields";

    const EntryState plain{8, 0, 0, 0}, moved{8, 2, 1, 0};
    EXPECT_EQ(filled, (std::vector<EntryState>{plain, moved, plain})) << "only the active entry's hot spot moved";
    EXPECT_NE(infoline.find("Id :1"), std::string::npos) << infoline;
    EXPECT_NE(bankpath.find("Resources\\TextureBanks\\Sprites.bnk"), std::string::npos) << bankpath;
    EXPECT_EQ(reopened, filled) << bankpath;
    EXPECT_EQ(countafterreplace, 3u);
    EXPECT_EQ(replacedcuts, 0u);
    EXPECT_EQ(countaftersecond, 4u);
    EXPECT_EQ(countafterjunk, 4u);
    EXPECT_EQ(junkmodified, 0u);
    EXPECT_EQ(afterdrops.size(), 4u);

    EXPECT_LE(shotrect.w, 320);
    EXPECT_LE(shotrect.h, 240);
    goldentest::ExpectGolden("texelworks_bank.tga", shot, uint16_t(shotrect.w), uint16_t(shotrect.h));
}

}  // namespace texbanksprogram
