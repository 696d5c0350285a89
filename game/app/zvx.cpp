// The game application's open function in its seven steps, the race start, the post-race
// opener, the game window's message function and the menu header it draws.
#include "game/app/zvx.h"

#include "application/application.h"
#include "exec/log.h"
#include "game/editors/editors.h"
#include "game/frontend/frontend.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "game/replays/replays.h"
#include "game/system/system.h"
#include "intuition/idle.h"
#include "intuition/window.h"
#include "limner/font.h"
#include "online/online.h"

// Opens and closes the game application, answers the game window's messages and draws the menu
// header. OpenZVXWindow loads the texts, hands the game system its names and callbacks, and once a
// window exists opens the resources, installs the header callback and the idle hook, and shows the
// home page. From then on ZVX_GameWindowMessage passes activation, closing and texture reloads to
// the helpers here. The text table below is lent by pointer to the online module and the game, so
// those pointers must be cleared before it is freed.
T_MTEXT _ZVXTexts;

namespace {

constexpr uint32_t kHeaderColour = 0xFF808080;
constexpr uint8_t kHeaderTransparency = 0x40;
constexpr uint16_t kHeaderStyle = 1;
constexpr int16_t kDateRight = 16;   // pixels inside the window's right edge
constexpr int16_t kDateTop = 32;     // pixels below its top
constexpr uint32_t kSecondSelection = 0xFFFFFFFF;

void CloseGame(t_Window *window)
{
    // The hook goes first, so that no attract replay can start from the idle point while the game
    // is being taken down.
    ClearIdleHook(Game_AttractIdleHook);
    Game_SetFlags(GAME_CLOSING);
    CloseZVX_MenuResources();
    Game_KillSystem(window);
    // Cleared only if it still points to this table; texts set by someone else are left alone.
    if (_OnlineBase.texts == &_ZVXTexts) {
        _OnlineBase.texts = nullptr;
    }
    _GameBase.apptexts = nullptr;
    // Last, after both borrowed pointers are gone.
    FreeMText(&_ZVXTexts);
}

// Picks the window to activate in order: the top menu, then the first view of a running race, then
// the current menu window.
void ActivateGame()
{
    Game_StartFTimeUnit(&_GameBase.idlewatch);
    t_Window *target = _GameBase.TopMenuWindow;
    if (target == nullptr && Game_RaceRuns()) {
        target = Game_GetViewWindow(0);
    }
    if (target == nullptr) {
        target = _GameBase.CurrentMenuWindow;
    }
    // The stored pointer may outlive its window, so it is checked before use.
    if (target != nullptr && IsWindow(target)) {
        ISetActiveWindow(target);
    }
}

void ReloadTextures(t_Window *window)
{
    // During a race nothing is reloaded and the open windows stay as they are.
    if (Game_RaceRuns()) {
        return;
    }
    // Released before reopening, because opening overwrites the stored pointers without releasing
    // what they held.
    CloseZVX_MenuResources();
    OpenZVX_MenuResources();
    if (window != nullptr && IsWindow(window)) {
        SendMessageToWindowList(&window->children, 0, ACT_TERMINATE, nullptr);
        SendMessageToWindowList(&window->children, 0, ACT_TERMINATE, nullptr);
    }
    // The child windows were told to close, so the background is set and the home page built again
    // on the new textures.
    Game_SetMenuBack("MainBack_1.jpg");
    if (_GameBase.homepage != nullptr) {
        _GameBase.homepage();
    }
}

}  // namespace

// ---- the application ------------------------------------------------------------------------

t_Window *OpenZVXWindow(T_CREATE_APPLICATION *record)
{
    myprintf(3, "Opening ZVX Window");
    SetApplicationResourcePath(record->state, ZVX_NAME);
    InitMText(&_ZVXTexts, ZVX_TEXTS);
    AppInstallMTextFromScript(record->state, &_ZVXTexts, "Game", "Common");
    _OnlineBase.texts = &_ZVXTexts;

    // Value-initialised, so fields not assigned below hold no garbage.
    T_GAMEINIT init{};
    init.windowname = "ZVX Demo";
    init.configname = "AppZVXConfig";
    init.recordsname = "AppZVXRecords";
    init.scriptname = "Game.ini";
    // A file in the record asks for an export; the same field is tested again at the end of this
    // function.
    init.exportrequest = record->file != nullptr ? 1 : 0;
    init.message = ZVX_GameWindowMessage;
    init.homepage = ZVX_OpenHomePage;
    init.postrace = ZVX_OpenPostRacePage;
    init.texts = &_ZVXTexts;
    init.major = 1;
    init.minor = 12;
    init.colour = GAME_COLOUR;
    init.newcategory = 2;
    init.menuitems = Game_GetMenuItemTable();
    init.menutree = Game_GetMenuTreeTable();
    // The texts must be loaded by now, since the record passes their address on.
    t_Window *window = Game_InitSystem(record, &init);

    if (window != nullptr) {
        myprintf(3, "Game_InstallControllerText");
        Game_InstallControllerText(record->state);
        _GameBase.selection[0] = 0;
        _GameBase.selection[1] = kSecondSelection;
        myprintf(3, "OpenZVX_MenuResources");
        OpenZVX_MenuResources();
        myprintf(3, "ZVX_MakeAutoPilots");
        ZVX_MakeAutoPilots();
        Game_NewGenericTitleHandler(window, ZVX_DisplayMenuHeader, 0, nullptr);
        // The attract replays start from the main loop's idle point.
        SetIdleHook(Game_AttractIdleHook);
        myprintf(3, "ZVX_OpenHomePage");
        ZVX_OpenHomePage();
        // Opening the home page need not leave a top menu window, so focus and first gadget are
        // set only if there is one.
        if (_GameBase.TopMenuWindow != nullptr && IsWindow(_GameBase.TopMenuWindow)) {
            ISetActiveWindow(_GameBase.TopMenuWindow);
            Game_SetCurrentGadgetI(_GameBase.TopMenuWindow, 0);
        }
    } else {
        // No window came up, so only the texts need undoing; the resources and the idle hook were
        // not yet set up.
        _OnlineBase.texts = nullptr;
        FreeMText(&_ZVXTexts);
    }
    // Outside the branches above, so a requested export is run even when no window was made.
    if (init.exportrequest != 0) {
        Game_ExportFromCommandLine();
    }
    return window;
}

void ZVX_StartRace(uint32_t submode)
{
    Game_StartSelectedRace(submode, 0, Game_InRaceWindowMessage);
}

void ZVX_OpenPostRacePage(t_Window *inracewindow)
{
    Game_OpenPostRacePage(inracewindow, 0);
}

// ---- the game window ---------------------------------------------------------------------------

uint32_t ZVX_GameWindowMessage(t_Window *window, uint32_t item, uint32_t message, void *)
{
    // The idle message may start an attract replay; any other message restarts the idle time.
    Game_AttractTick(message == ACT_IDLE ? GAME_MSG_IDLE : GAME_MSG_ACTIVITY);
    switch (message) {
    case ACT_GAIN_CONTEXT:
        ActivateGame();
        break;
    case ACT_TERMINATE:
        CloseGame(window);
        break;
    case ACT_REQUESTER_OK:
        // Other requesters may send the same message; only the quit requester's item closes the
        // game.
        if (item == ZVX_EXIT_ITEM) {
            CloseGame(window);
        }
        break;
    case ZVX_RELOAD_TEXTURES:
        ReloadTextures(window);
        break;
    default:
        break;
    }
    return 0;
}

void ZVX_DisplayMenuHeader(t_Window *window)
{
    T_PLAYER *player = Game_GetActivePlayer();
    T_DATE *date = nullptr;
    T_TIME *time = nullptr;
    const bool calendar = Game_GetPlayerCalendar(player, &date, &time);
    if (calendar) {
        // Moves the player's calendar on by one minute per call. It stands before the return
        // below, so the clock also runs during a race, when no header is drawn.
        Game_IncTime(date, time, 0, 1, 0);
    }
    if (Game_RaceRuns() || window == nullptr) {
        return;
    }
    T_FONT *font = _GameBase.fonts[GAME_DETAIL_FONT];
    if (font == nullptr) {
        // Attract mode is still served when the font is missing; only the drawing is left out.
        Game_ControlAttractMode(window);
        return;
    }
    // Set before any text is measured or printed, as the width below depends on the font.
    _FontBase.active = font;
    SetConsoleColour(kHeaderColour);
    SetFontTransparency(kHeaderTransparency);
    SetFontStyle(kHeaderStyle);
    Game_DrawMenuHeader(window, player);
    if (calendar) {
        char text[128];
        DateUnit(date, text, 0);
        // The date is drawn opaque, unlike the header before it.
        SetFontTransparency(0xFF);
        // Right-aligned by its measured width: a window at x 0, 640 wide, with a text of 100
        // starts it at 640 - 16 - 100 = 524.
        SetConsoleXY(int16_t(window->pos.x + window->pos.w - kDateRight - GetStringWidth(text)),
                     int16_t(window->pos.y + kDateTop));
        // Printed through a format, so a percent sign in the text is not read as one.
        Print("%s", text);
    }
    // Repeated here because without a calendar the block above is skipped and the header's
    // transparency would carry over to later text.
    SetFontTransparency(0xFF);
    SetFontStyle(0);
    Game_ControlAttractMode(window);
}
