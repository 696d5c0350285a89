// The front end's interface textures and the game's fonts: opened when the game application
// opens (and again when the textures must be made again), released when it closes. What does
// not open stays null, with one line; nothing draws a null texture or font.
#include "application/apphooks.h"
#include "exec/log.h"
#include "game/app/zvx.h"
#include "game/frontend/frontend.h"
#include "game/gamebase.h"
#include "limner/bank.h"
#include "limner/display.h"
#include "limner/font.h"
#include "limner/texture.h"

namespace {

const char *const kImages[GAME_INTERFACE_IMAGES] = {
    "Interface\\SliderBack.tga", "Interface\\SliderBackHilight.tga", "Interface\\MainMenuBack.tga",
    "Interface\\ResourceLock.tga", "Interface\\MainMenuShadow.jpg",
};
const char *const kBanks[GAME_INTERFACE_BANKS] = {
    "AlphaShadow", "AlphaShadow32", "NewInterface16", "NewInterface32", "NewInterface64", "Flags", "League",
};
constexpr uint32_t kColourMode = 10;   // RGB_565

void Release(T_RESOURCE *resource)
{
    if (resource != nullptr) {
        RemoveResource(resource);
    }
}

// A bank of the graphics module's list through the game's own folder; one that does not open
// or holds no texture stays null.
T_TEXTURE_BANK *OpenBank(const char *name)
{
    if (_LimnerBase.display == nullptr) {
        myprintf(1, "OpenZVX_MenuResources: no display for the bank %s", name);
        return nullptr;
    }
    t_List *banks = &_LimnerBase.display->banks;
    if (ApplicationResourceExists(_GameBase.appstate, banks, name, uint16_t(GAME_BANK_OPEN)) == 0) {
        myprintf(1, "OpenZVX_MenuResources: can't open the bank %s", name);
        return nullptr;
    }
    // A damaged bank: its reader says why, once.
    auto *bank = reinterpret_cast<T_TEXTURE_BANK *>(
        OpenApplicationResource(_GameBase.appstate, banks, name, uint16_t(GAME_BANK_OPEN), 0));
    if (bank == nullptr) {
        return nullptr;
    }
    if (GetBankTextureCount(bank) == 0) {
        myprintf(1, "OpenZVX_MenuResources: the bank %s holds no texture", name);
        RemoveResource(&bank->resource);
        return nullptr;
    }
    return bank;
}

}  // namespace

void OpenZVX_MenuResources()
{
    T_GAME_INTERFACE &ui = _GameBase.interface;
    for (uint32_t i = 0; i < GAME_INTERFACE_IMAGES; i++) {
        ui.images[i] = Game_LoadInterfaceTexture(kImages[i], GAME_INTERFACE_LEVELS);
    }
    for (uint32_t i = 0; i < GAME_INTERFACE_BANKS; i++) {
        ui.banks[i] = OpenBank(kBanks[i]);
    }
    ui.spare = nullptr;
    ui.colour = _LimnerBase.display != nullptr
                    ? CreateTextureFromColour(kColourMode, uint8_t(GAME_COLOUR >> 16), uint8_t(GAME_COLOUR >> 8),
                                              uint8_t(GAME_COLOUR), uint8_t(GAME_COLOUR >> 24))
                    : nullptr;
    _GameBase.menutint = 0xFFFFFFFF;
    Game_OpenFonts(0);
}

void CloseZVX_MenuResources()
{
    T_GAME_INTERFACE &ui = _GameBase.interface;
    for (T_TEXTURE *&image : ui.images) {
        Release(image != nullptr ? &image->resource : nullptr);
        image = nullptr;
    }
    for (T_TEXTURE_BANK *&bank : ui.banks) {
        Release(bank != nullptr ? &bank->resource : nullptr);
        bank = nullptr;
    }
    Release(ui.spare != nullptr ? &ui.spare->resource : nullptr);
    ui.spare = nullptr;
    Release(ui.colour != nullptr ? &ui.colour->resource : nullptr);
    ui.colour = nullptr;
    Game_RemoveGameFonts();
}

void Game_OpenFonts(uint16_t)
{
    Game_RemoveGameFonts();
    for (uint32_t i = 0; i < GAME_FONTS; i++) {
        const char *name = _GameBase.fontnames[i].text;
        if (name == nullptr || name[0] == 0) {
            continue;
        }
        if (_FontBase.fonts.head == nullptr) {
            myprintf(1, "Game_OpenFonts: no font list for %s", name);
            continue;
        }
        if (!ResourceExists(&_FontBase.fonts, name, uint16_t(GAME_BANK_OPEN))) {
            myprintf(1, "Game_OpenFonts: can't open the font %s", name);
            continue;
        }
        // A damaged font: its reader says why, once.
        _GameBase.fonts[i] =
            reinterpret_cast<T_FONT *>(OpenResource(&_FontBase.fonts, name, uint16_t(GAME_BANK_OPEN), 0));
    }
}

void Game_RemoveGameFonts()
{
    for (T_FONT *&font : _GameBase.fonts) {
        Release(font != nullptr ? &font->resource : nullptr);
        font = nullptr;
    }
}
