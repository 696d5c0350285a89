// The front end's interface textures and the game's fonts: all of them from the generated
// root, then bad input as a table (a missing, damaged or wrongly sized picture or bank, a
// font name that opens nothing): the pointer stays null, one line names it, the rest opens.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "content/texturegen.h"
#include "exec/memory.h"
#include "exec/tests/testing.h"
#include "game/app/zvx.h"
#include "game/frontend/frontend.h"
#include "game/tests/game_fixture.h"
#include "limner/bank.h"
#include "limner/font.h"

namespace {

namespace fs = std::filesystem;
using gametest::GameAppTest;

// Each test works on its own copy of the game folder, so files can be spoiled without touching the
// generated root. The global appstate pointing at this fixture's state tells TearDown that
// resources may be open.
class MenuResources : public GameAppTest {
protected:
    void SetUp() override
    {
        GameAppTest::SetUp();
        // TearDown still runs after this early return, which is why it checks appstate before it
        // closes anything.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        folder = exectest::UniqueTempFolder("game-resources");
        state = APPLICATION_STATE{};
    }
    void TearDown() override
    {
        if (_GameBase.appstate == &state) {
            // Resources are closed while the state and its path still exist. The pointer is then
            // cleared, because the state dies with the fixture.
            CloseZVX_MenuResources();
            _GameBase.appstate = nullptr;
        }
        FreeString(&state.resourcepath);
        for (STRING &name : _GameBase.fontnames) {
            FreeString(&name);
        }
        exectest::RemoveTempFolder(folder);
        GameAppTest::TearDown();
    }
    // A copy of the generated game folder's pictures and banks as the game's folder.
    void UseCopyOfTheGameFolder()
    {
        const fs::path source = fs::path(inttest::TestRoot()) / "ZVX" / "Resources";
        // The parent must exist first: fs::copy creates the folder it copies to, but not the ones
        // above it.
        fs::create_directories(folder / "Resources");
        fs::copy(source / "BitMaps", folder / "Resources" / "BitMaps", fs::copy_options::recursive);
        fs::copy(source / "TextureBanks", folder / "Resources" / "TextureBanks", fs::copy_options::recursive);
        SetApplicationResourcePath(&state, (exectest::Sys(folder) + "\\").c_str());
        _GameBase.appstate = &state;
    }
public:
    // These are public because the spoil functions in the table reach them through a MenuResources
    // reference, which protected access would not allow from the derived test class.
    fs::path Picture(const std::string &name) const { return folder / "Resources" / "BitMaps" / "Interface" / name; }
    fs::path Bank(const std::string &name) const { return folder / "Resources" / "TextureBanks" / (name + ".bnk"); }

    fs::path folder;
    APPLICATION_STATE state{};
};

TEST_F(MenuResources, EverythingOpensFromTheGeneratedRoot)
{
    UseCopyOfTheGameFolder();
    OpenZVX_MenuResources();
    for (T_TEXTURE *image : _GameBase.interface.images) {
        ASSERT_NE(image, nullptr);
        EXPECT_GE(GetTextureCutCount(image), 1u) << "one cut covers the picture";
        EXPECT_GT(image->mipcount, 1u) << "the interface pictures have their mip levels";
    }
    for (T_TEXTURE_BANK *bank : _GameBase.interface.banks) {
        ASSERT_NE(bank, nullptr);
        EXPECT_GT(GetBankTextureCount(bank), 0u);
    }
    ASSERT_NE(_GameBase.interface.colour, nullptr);
    EXPECT_EQ(_GameBase.interface.colour->width, 1);
    EXPECT_EQ(CountLogged("can't open"), 0u);
    // Opened again, each picture is the same record counted once more.
    T_TEXTURE *slider = _GameBase.interface.images[0];
    // Loading a name that is already open returns the same record with one more use.
    // RemoveResource gives back that extra use, so the close below finds the count it left.
    const uint32_t uses = slider->resource.usecount;
    T_TEXTURE *again = Game_LoadInterfaceTexture("Interface\\SliderBack.tga", GAME_INTERFACE_LEVELS);
    EXPECT_EQ(again, slider);
    EXPECT_EQ(slider->resource.usecount, uses + 1);
    RemoveResource(&again->resource);
    // TearDown closes once more because appstate is still set, so closing must also work when
    // everything is already null.
    CloseZVX_MenuResources();
    for (T_TEXTURE *image : _GameBase.interface.images) {
        EXPECT_EQ(image, nullptr);
    }
    EXPECT_EQ(_GameBase.interface.colour, nullptr);
}

TEST_F(MenuResources, BadInputAsATable)
{
    // The value 99 lies outside the slots, so a row that uses it expects every slot of that kind
    // to be filled.
    struct Row {
        const char *why;
        std::function<void(MenuResources &)> spoil;
        const char *named;       // the one line names it
        uint32_t image;          // the null image slot, or 99
        uint32_t bank;           // the null bank slot, or 99
        uint32_t font;           // the null font slot, or 99
    };
    const Row rows[] = {
        {"a missing picture", [](MenuResources &t) { fs::remove(t.Picture("ResourceLock.tga")); },
         "Interface\\ResourceLock.tga", 3, 99, 99},
        {"a damaged picture",
         [](MenuResources &t) { exectest::Write(t.Picture("SliderBack.tga"), std::string(40, '\x7f')); },
         "SliderBack.tga", 0, 99, 99},
        {"a damaged JPEG",
         [](MenuResources &t) { exectest::Write(t.Picture("MainMenuShadow.jpg"), "\xff\xd8\xff\xe0 no more"); },
         "ReadJpeg", 4, 99, 99},  // the JPEG reader's one line (it does not name the file)
        {"a picture too wide for an interface texture",
         [](MenuResources &t) {
             // The file is a well-formed TGA that is only 4 pixels too wide, so the refusal comes
             // from the size limit and not from damage.
             T_BITMAP *b = contentgen::NewArgbBitmap(GAME_INTERFACE_SIDE + 4, 2);
             ASSERT_NE(b, nullptr);
             std::memset(b->raster.data, 0xFF, b->raster.size);
             ASSERT_TRUE(contentgen::WriteTgaAndFree(b, t.Picture("MainMenuBack.tga").string()));
         },
         "MainMenuBack.tga", 2, 99, 99},
        {"a missing bank", [](MenuResources &t) { fs::remove(t.Bank("Flags")); }, "Flags", 99, 5, 99},
        {"a damaged bank", [](MenuResources &t) { exectest::Write(t.Bank("League"), std::string(64, '\x01')); },
         "League", 99, 6, 99},
        {"a bank without a texture",
         [](MenuResources &t) {
             auto *b = static_cast<T_TEXTURE_BANK *>(AllocMemC(sizeof(T_TEXTURE_BANK)));
             const T_TEXTURE_BANK_INIT init = {1, 0};
             InitTextureBank(b, &init);
             std::string path = exectest::Sys(t.Bank("AlphaShadow32"));
             // The bank only borrows the buffer of the local string as its name. It is set to null
             // again before FreeTextureBank, so that the string stays the sole owner.
             b->resource.node.name = path.data();
             ASSERT_NE(_SaveTextureBank(b), 0u);
             b->resource.node.name = nullptr;
             FreeTextureBank(b);
         },
         "AlphaShadow32", 99, 1, 99},
        {"a font name that opens nothing",
         [](MenuResources &) { AllocString("No Such Font", &_GameBase.fontnames[GAME_DETAIL_FONT]); },
         "No Such Font", 99, 99, GAME_DETAIL_FONT},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // Close runs before the folder is replaced, and on the first row before anything has been
        // opened. The fresh copy keeps one row's damage out of the next.
        CloseZVX_MenuResources();
        for (STRING &name : _GameBase.fontnames) {
            FreeString(&name);
        }
        exectest::RemoveTempFolder(folder);
        folder = exectest::UniqueTempFolder("game-resources");
        UseCopyOfTheGameFolder();
        row.spoil(*this);
        // A font that opens: the system font.
        AllocString("MS Sans Serif8", &_GameBase.fontnames[GAME_MENU_FONT]);
        // The log is cleared after the preparation, so the count below covers this opening alone.
        log.clear();
        OpenZVX_MenuResources();
        // Exactly one line is wanted: none would hide the failure, and two would report it twice.
        EXPECT_EQ(CountLogged(row.named), 1u) << AllLogged();
        for (uint32_t i = 0; i < GAME_INTERFACE_IMAGES; i++) {
            // The comparison works both ways: the spoiled slot must be null and each other slot
            // must not be, so one bad file may not stop those after it.
            EXPECT_EQ(_GameBase.interface.images[i] == nullptr, i == row.image) << "image " << i;
        }
        for (uint32_t i = 0; i < GAME_INTERFACE_BANKS; i++) {
            EXPECT_EQ(_GameBase.interface.banks[i] == nullptr, i == row.bank) << "bank " << i;
        }
        EXPECT_NE(_GameBase.fonts[GAME_MENU_FONT], nullptr);
        // The detail font is null in every row: it has no name in most of them, and in the last
        // its name opens nothing.
        EXPECT_EQ(_GameBase.fonts[GAME_DETAIL_FONT] == nullptr, true);
        if (row.font != 99) {
            EXPECT_EQ(_GameBase.fonts[row.font], nullptr);
        }
        // The header draws nothing with a null font and nothing of a null texture.
        ZVX_DisplayMenuHeader(nullptr);
    }
}

}  // namespace
