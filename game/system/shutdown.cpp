// Game_KillSystem in its twelve stages, each logged. The hooks the game filled below it are
// emptied (with the game tasks) before the lists they reach are freed, and every stage copes
// with what a start-up that stopped early left undone, so that the game can start again in
// the same process.
#include "application/toolsetup.h"
#include "car/cardevice.h"
#include "device/device.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/tasks.h"
#include "game/frontend/frontend.h"
#include "game/level/level.h"
#include "game/network/netplayers.h"
#include "game/online/account.h"
#include "game/players/players.h"
#include "game/players/profile.h"
#include "game/race/progress.h"
#include "game/records/records.h"
#include "game/sound/gamesound.h"
#include "game/system/system.h"
#include "game/system/systemlists.h"
#include "game/tasks/tasks.h"
#include "intuition/desktop.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/texture.h"
#include "session/session.h"

namespace {

// Takes the running game apart in an order set by who still uses what: the animation handler,
// sounds and background tasks stop first, then child windows and devices. Player and record data
// are written while the configuration is still open, and only then do the window and configuration
// close. The level, lists, key hook, texts and semaphores follow. Everything works on the shared
// _GameBase, where a pointer is tested before use and mostly cleared after release.
// Game_InitSystem also calls the shutdown with a null window when it cannot make one.
void RemoveDisplayHandler(t_Handler **handler)
{
    if (*handler == nullptr) {
        return;
    }
    ObtainSemaphore(&_ExecBase.tasksem);
    // The handler leaves the list under the semaphore that Game_RunDisplayHandlers holds for its
    // walk, so that walk cannot meet a node being unlinked.
    DelHandler(*handler);
    XReleaseSemaphore(&_ExecBase.tasksem);
    *handler = nullptr;
}

template <typename F>
void ForEachPlayer(F f)
{
    t_List &players = _GameBase.players;
    // A null head means the list was never set up; a null succ marks the end node, which is no
    // player. The next link is read after f returns, so f must not unlink or free its player.
    for (t_Node *n = players.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        f(reinterpret_cast<T_PLAYER *>(n));
    }
}

bool IsLiveWindow(t_Window *window)
{
    return window != nullptr && IsWindow(window);
}

}  // namespace

void Game_KillSystem(t_Window *gamewindow)
{
    T_GAME_BASE &g = _GameBase;
    // Tested once and used in steps 2, 3 and 6; a null or dead window skips its parts there.
    const bool window = IsLiveWindow(gamewindow);
    // 1.
    RemoveDisplayHandler(&g.animationhandler);
    // 2.
    myprintf(3, "Killing game sounds");
    Game_KillSoundSystem();
    WaitBackgroundTasks(GAME_TASK_WAIT);
    if (T_BACKGROUND_TASK *left = FindBackgroundTask(0)) {
        // Not killed: the task system joins it when it ends.
        myprintf(1, "Game_KillSystem: background task %u still runs", unsigned(left->id));
    }
    Game_ClearFlags(GAME_RUNNING);
    if (window && gamewindow->texture != nullptr) {
        RemoveResource(&gamewindow->texture->resource);
        gamewindow->texture = nullptr;
    }
    // 3.
    myprintf(3, "Terminating Children");
    if (window) {
        SendMessageToWindowList(&gamewindow->children, 0, ACT_TERMINATE, nullptr);
    }
    // 4.
    myprintf(3, "Stopping devices");
    // The loop reads n->succ without testing n, so a list that was never set up has to be caught
    // here.
    if (_DeviceBase.devices.head != nullptr) {
        for (t_Node *n = _DeviceBase.devices.head; n->succ != nullptr; n = n->succ) {
            Game_StopDevice(reinterpret_cast<t_device *>(n));
        }
    }
    // 5.
    myprintf(3, "Saving new configs and best times");
    Game_SaveControllersConfig();
    Game_SavePlayers();
    ForEachPlayer([](T_PLAYER *player) { Game_WritePlayerRecords(player); });
    // A null player selects the game's own records rather than a player's. Without a best-times
    // set-up there is nowhere to write them.
    if (g.bestsetup != nullptr) {
        Game_WritePlayerRecords(nullptr);
        Game_CloseGameRecords();
    }
    ForEachPlayer([](T_PLAYER *player) {
        if (player->RecordsFile != nullptr) {
            RemoveResource(&player->RecordsFile->resource);
            player->RecordsFile = nullptr;
        }
    });
    // 6. The configuration's set-up is saved and released with the window.
    myprintf(3, "Closing session application");
    // The set-up is taken out of the configuration before Game_CloseGameConfig runs, so it is
    // released once: with the window, or by the branch below when there is no window.
    T_TOOL_SETUP *setup = g.config != nullptr ? g.config->setup : nullptr;
    if (g.config != nullptr) {
        g.config->setup = nullptr;
    }
    if (window) {
        SaveAndCloseSessionApplication(gamewindow, setup);
    } else if (setup != nullptr) {
        SaveResource(&setup->resource);
        RemoveResource(&setup->resource);
    }
    g.OtherGameWindow = nullptr;
    g.GameWindow = nullptr;
    Game_CloseGameConfig();
    // 7.
    myprintf(3, "Removing base hooks");
    Game_DeleteGameTasks();
    Game_FreeLevel(&g.level);
    RemoveCarDeviceMapper();
    RemoveDisplayHandler(&g.displayhandler);
    // 8.
    myprintf(3, "Emptying game lists");
    // The slots point at players in the list emptied next, so they are cleared first.
    for (T_PLAYER *&slot : g.activeplayers) {
        slot = nullptr;
    }
    Game_EmptyGameLists();
    // A limit of 0 means start-up found no display to read it from, so nothing is put back.
    if (_LimnerBase.display != nullptr && g.texturelimit != 0) {
        _LimnerBase.display->maxtexturesize = g.texturelimit;
    }
    ClearIntuitionModeFlag();
    Game_ForgetKeptAccess();
    // The earlier hook returns only if the game's own is still installed; one set later by other
    // code stays.
    if (GetGlobalKeyHook() == Game_GameKeyHook) {
        SetGlobalKeyHook(reinterpret_cast<t_GlobalKeyHook>(g.previouskeyhook));
    }
    g.previouskeyhook = nullptr;
    Game_RemovePlayerInputPoll();
    // 9.
    myprintf(3, "Deleting game resource handlers");
    DelResourceHandler(RT_REPLAY);
    DelResourceHandler(RT_VEHICULE_SKIN);
    // 10.
    myprintf(3, "Freeing text resources");
    for (STRING &name : g.windownames) {
        FreeString(&name);
    }
    for (STRING &name : g.fontnames) {
        FreeString(&name);
    }
    FreeMText(&g.gametexts);
    FreeMText(&g.countries);
    // 11.
    myprintf(3, "Removing network");
    Game_RemoveNetwork();
    if (g.records.mutex != nullptr) {
        FreeSemaphore(&g.records);
    }
    if (g.profiles.mutex != nullptr) {
        FreeSemaphore(&g.profiles);
    }
    // 12. The desktop comes back as the game found it.
    ShowTaskBar();
    myprintf(3, "Game has terminated successfully");
    Game_ClearFlags(GAME_RUNNING);
}
