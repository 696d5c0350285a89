// The level's replay bound to the scene, attract replays, the replay's end and the race
// played again, the replay controls, and the rolling start of a ghost race.
#include "game/replays/replays.h"

#include <algorithm>
#include <cstdio>

#include "application/apphooks.h"
#include "car/car.h"
#include "device/device.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/tasks.h"
#include "exec/memory.h"
#include "game/cameras/cameras.h"
#include "game/level/level.h"
#include "game/players/players.h"
#include "game/race/progress.h"
#include "game/race/race.h"
#include "game/replays/ghosts.h"
#include "game/replays/userblock.h"
#include "game/sound/gamesound.h"
#include "game/system/system.h"
#include "game/tasks/tasks.h"
#include "game/vehicles/vehicles.h"
#include "gadget/gadget.h"
#include "intuition/idle.h"
#include "intuition/input.h"
#include "intuition/window.h"
#include "object/dynamics.h"
#include "replay/replay.h"
#include "vision/scene.h"
#include "vision/scenelinks.h"

T_ATTRACT_STATE _AttractState;
T_ROLLING_STATE _RollingState;

namespace {

char kRollingHook[] = "Rolling hook";
constexpr uint32_t kPathSize = 512;
constexpr uint32_t kMaxCars = 64;
constexpr uint16_t kCamerasMode = 8;
constexpr uint32_t kViewFlash = 3;
constexpr uint16_t kViewModes[2] = {3, 2};

t_scene *LevelScene() { return _GameBase.level.scene; }

cDynWorld *LevelWorld()
{
    t_scene *scene = LevelScene();
    return scene != nullptr ? scene->dynamics : nullptr;
}

// Local players' cars play the replay; a played car reads its controls from it.
void SetLocalCarsToReplay()
{
    cCar *cars[kMaxCars];
    const uint32_t n = Game_GetWorldCars(LevelWorld(), cars, kMaxCars);
    for (uint32_t i = 0; i < n; i++) {
        if (cars[i]->input.entity == GAME_DRIVER_LOCAL) {
            cars[i]->input.controltype = CONTROL_REPLAY;
        }
    }
}

t_Window *FindReplayControls()
{
    t_Window *window = IFindWindow(GAME_REPLAY_CONTROLS);
    if (window == nullptr && _GameBase.OtherGameWindow != nullptr && IsWindow(_GameBase.OtherGameWindow)) {
        window = FindWindowInTree(&_GameBase.OtherGameWindow->children, GAME_REPLAY_CONTROLS);
    }
    return window != nullptr && IsWindow(window) ? window : nullptr;
}

uint32_t CountNodes(const t_List *list)
{
    return list->head != nullptr ? CountListEntries(const_cast<t_List *>(list)) : 0;
}

const t_Node *NodeAt(const t_List *list, uint32_t index)
{
    uint32_t i = 0;
    for (const t_Node *n = list->head; n != nullptr && n->succ != nullptr; n = n->succ, i++) {
        if (i == index) {
            return n;
        }
    }
    return nullptr;
}

// The first view looks through the car's camera.
void ViewFollows(cCar *car)
{
    T_XGAME_HANDLER *view = _InGameBase.handlers[0];
    if (view == nullptr || car == nullptr) {
        return;
    }
    view->camera.car = car;
    view->camera.watched = car;
    view->target = car;
}

// Physics frames without display, on the caller's thread.
void RunSilentFrames(uint32_t frames)
{
    cDynWorld *world = LevelWorld();
    if (world == nullptr) {
        _RollingState.silent = 0;
        return;
    }
    for (uint32_t i = 0; i < frames; i++) {
        Game_PublishFlagsToWorld(world);
        world->Step();
    }
    _RollingState.silentrun += frames;
    _RollingState.silent = 0;
}

// The in-race windows' messages; the custom level prepare (before the cars are added) gives
// the replay's race the computer cars of its block, which the rules of game mode 10 leave out.
uint32_t AttractLevelMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    if (message == GAME_MSG_PREPARE) {
        _InGameBase.computercars = _GameBase.computerplayercount;
        _InGameBase.cars = uint16_t(_InGameBase.computercars + _GameBase.playersinrace);
    }
    return Game_InRaceWindowMessage(window, item, message, data);
}

// The front end's idle time is over: no pointer move, key or game window message for 20 s
// (5 s with the quick option).
bool IdleTimeOver()
{
    const uint32_t limit = (_GameBase.GameOptions.load() & GAMEOPT_QUICK_ATTRACT) != 0 ? GAME_ATTRACT_IDLE_QUICK
                                                                                       : GAME_ATTRACT_IDLE;
    T_TIMEUNIT watch = _GameBase.idlewatch;
    return Game_StopFTimeUnit(&watch) > limit;
}

// A scene freed with its replay bound (a level freed without its race's end): the race run
// forgets the record before it goes, so nothing frees it twice.
void FreeSceneReplay(t_Replay *replay)
{
    if (replay != nullptr && replay == _RaceRun.levelreplay) {
        Game_UnlinkGhostReplay(replay);
        _RaceRun.levelreplay = nullptr;
    }
    if (replay != nullptr && replay == _GameBase.replay) {
        _GameBase.replay = nullptr;
    }
    DeleteReplay(replay);
}

}  // namespace

// ---- the level's replay ------------------------------------------------------------------------

bool Game_BindLevelReplay(t_Replay *replay)
{
    t_scene *scene = LevelScene();
    cDynWorld *world = LevelWorld();
    if (replay == nullptr || scene == nullptr || world == nullptr) {
        return false;
    }
    if (replay->world != world && !SetReplayWorld(replay, world)) {
        return false;
    }
    InstallReplayHooks();
    _SceneHooks.freereplay = FreeSceneReplay;
    scene->replay = replay;
    _RaceRun.levelreplay = replay;
    if (replay->mode == REPLAY_MODE_PLAY || replay->mode == REPLAY_MODE_STOPPED) {
        SetLocalCarsToReplay();
    }
    Game_LinkGhostReplay(replay);
    return true;
}

void Game_UnbindLevelReplay(t_Replay *replay)
{
    t_scene *scene = LevelScene();
    if (scene != nullptr && replay != nullptr && scene->replay == replay) {
        scene->replay = nullptr;
    }
}

bool Game_CarHasReplayFrames(cCar *car)
{
    const t_Replay *replay = _RaceRun.levelreplay;
    if (car == nullptr || replay == nullptr || car->input.entity != GAME_DRIVER_LOCAL) {
        return false;
    }
    return Game_CountReplayFrames(replay) != 0;
}

// ---- attract replays ----------------------------------------------------------------------------

void Game_AttractIdleHook()
{
    // Only once the idle time is over does the game window hear it: then it may start a replay,
    // which opens windows and draws, so only where a display pass could (under "Tasks").
    t_Window *window = _GameBase.GameWindow;
    const uint32_t flags = Game_GetFlags();
    if (window != nullptr && (flags & GAME_RUNNING) != 0 && (flags & (GAME_CLOSING | GAME_IN_RACE)) == 0 &&
        IdleTimeOver() && SemaphoreHeldByCaller(&_ExecBase.tasksem) && IsWindow(window)) {
        SendWindowMessage(window, 0, ACT_IDLE, nullptr);
    }
}

void Game_ResetAttractTimer()
{
    Game_StartFTimeUnit(&_GameBase.idlewatch);
}

void Game_ControlAttractMode(t_Window *)
{
    // The display pass only watches the pointer: a replay's race is installed outside the walk
    // of the display list, by Game_AttractTick from the game window's idle message.
    int16_t at[2] = {0, 0};
    GetMouseXY(at);
    if (at[0] != _AttractState.mouse[0] || at[1] != _AttractState.mouse[1]) {
        Game_ResetAttractTimer();
    }
    _AttractState.mouse[0] = at[0];
    _AttractState.mouse[1] = at[1];
}

void Game_AttractTick(uint32_t message)
{
    if (message != GAME_MSG_IDLE || Game_RaceRuns()) {
        Game_ResetAttractTimer();
        return;
    }
    if (!IdleTimeOver()) {
        return;
    }
    Game_ResetAttractTimer();
    // Node 0 is the list's heading, not a replay.
    if (CountNodes(&_GameBase.attract) > 1) {
        Game_PlayNextAttractReplay();
    }
}

bool Game_PlayNextAttractReplay()
{
    T_GAME_BASE &g = _GameBase;
    T_ATTRACT_STATE &a = _AttractState;
    Game_SavePlayerInfo();
    const uint32_t nodes = CountNodes(&g.attract);
    if (nodes < 2 || g.appstate == nullptr) {
        return false;
    }
    const uint32_t index = a.last + 1 < nodes ? a.last + 1 : 1;
    a.last = index;
    const t_Node *node = NodeAt(&g.attract, index);
    const char *name = node != nullptr ? node->name : nullptr;
    // A list entry names a file of the replay folder only.
    if (!Game_IsSafePlayerName(name)) {
        myprintf(0, "Game_PlayNextAttractReplay: refused the attract entry %u", unsigned(index));
        return false;
    }
    char path[kPathSize];
    const int n = std::snprintf(path, sizeof path, "%s%s.replay", ApplicationResourcePath(g.appstate, "Resources\\Replays"),
                                name);
    if (n < 0 || uint32_t(n) >= sizeof path) {
        return false;
    }
    auto *replay = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
    if (replay == nullptr) {
        return false;
    }
    InitReplay(replay);
    T_REPLAY_BLOCK block{};
    if (!LoadReplay(replay, path) ||
        !Game_ParseReplayUserBlock(static_cast<const uint8_t *>(replay->userblock), replay->usersize, &block)) {
        myprintf(1, "Game_PlayNextAttractReplay: %s not played", path);
        DeleteReplay(replay);
        return false;
    }
    Game_ReadReplayNames(static_cast<const uint8_t *>(replay->userblock), replay->usersize, &a.eventname, &a.cameraname);
    uint32_t cars = 0;
    for (const T_REPLAY_BLOCK_CAR &car : block.cars) {
        cars += car.player != nullptr ? 1 : 0;
    }
    // The local players wait in "Save players" while the replay's race plays.
    if (a.parked == 0) {
        for (uint32_t i = 0; i < GAME_ACTIVE_PLAYERS; i++) {
            a.slots[i] = g.activeplayers[i];
            T_PLAYER *p = g.activeplayers[i];
            if (p != nullptr && g.saveplayers.head != nullptr && (i == 0 || p != g.activeplayers[0])) {
                SubNode(&p->node);
                AddTail(&g.saveplayers, &p->node);
            }
        }
        a.localplayers = g.playersinrace;
        a.computerplayers = g.computerplayercount;
        a.gamemode = g.GameMode;
        a.parked = 1;
    }
    // Counts taken from a file: at most four local players, sixteen cars, the cars it holds.
    const uint16_t local = uint16_t(std::min<uint32_t>({block.localplayers, GAME_ACTIVE_PLAYERS, cars}));
    g.playersinrace = std::max<uint16_t>(local, 1);
    g.computerplayercount = uint16_t(std::min<uint32_t>(block.computerplayers, cars > g.playersinrace ? cars - g.playersinrace : 0));
    replay->callback = Game_ReplayEndCallback;
    if ((Game_GetFlags() & (GAME_REQUEST_RESTART | GAME_REQUEST_POST_INSTALL)) == 0) {
        g.GameMode = GAME_ATTRACT_MODE;
    }
    a.installlocal = g.playersinrace;
    a.installcomputers = g.computerplayercount;
    a.started++;
    myprintf(1, "Attract replay %s", path);
    t_Window *window = g.GameWindow != nullptr ? g.GameWindow : g.OtherGameWindow;
    const bool pending = (Game_GetFlags() & (GAME_REQUEST_RESTART | GAME_REQUEST_POST_INSTALL)) != 0;
    if (Game_RunLevel(window, a.eventname.text, RUNMODE_RACE, replay, AttractLevelMessage) != nullptr) {
        Game_PostLevelInit(RUNMODE_RACE, 0);
        if (_RaceRun.levelreplay == replay) {
            // The level start gave the local cars back to their controllers: the replay drives them.
            const cDynamicsLock lock;
            SetLocalCarsToReplay();
        }
    }
    // The level start gives the active player its own mode back: an attract replay stays one.
    if (!pending) {
        g.GameMode = GAME_ATTRACT_MODE;
    }
    if (_RaceRun.levelreplay != replay) {
        // Not taken by the level (its race did not install or the world does not fit it): the
        // race it installed ends at once.
        if (g.replay == replay) {
            g.replay = nullptr;
        }
        DeleteReplay(replay);
        Game_SetFlags(GAME_REQUEST_QUIT);
    }
    return true;
}

void Game_RestoreAttractPlayers()
{
    T_GAME_BASE &g = _GameBase;
    T_ATTRACT_STATE &a = _AttractState;
    if (a.parked == 0) {
        return;
    }
    for (uint32_t i = 0; i < GAME_ACTIVE_PLAYERS; i++) {
        T_PLAYER *p = a.slots[i];
        if (p != nullptr && g.players.head != nullptr && (i == 0 || p != a.slots[0])) {
            SubNode(&p->node);
            AddTail(&g.players, &p->node);
        }
        g.activeplayers[i] = p;
    }
    g.playersinrace = a.localplayers;
    g.computerplayercount = a.computerplayers;
    g.GameMode = a.gamemode;
    a.parked = 0;
    if (g.replay != nullptr && g.replay != _RaceRun.levelreplay) {
        g.replay = nullptr;
    }
}

// ---- the replay's end ------------------------------------------------------------------------------

void Game_ReplayEndCallback(t_Replay *, uint32_t event)
{
    if (event != REPLAY_MODE_FINISHED) {
        return;
    }
    const uint16_t mode = _GameBase.GameMode;
    if (mode == kCamerasMode || mode == GAME_ATTRACT_MODE) {
        Game_SetFlags(GAME_REQUEST_QUIT);
        return;
    }
    if ((_GameBase.GameOptions.load() & GAMEOPT_REPLAY_LOOP) != 0) {
        Game_ReplayRaceAgain();
        return;
    }
    Game_ClearFlags(GAME_REPLAY_PLAYING);
    Game_ResetRaceCameras();
    if (t_Window *first = Game_GetViewWindow(0)) {
        RecalcUserSize(first);
    }
}

void Game_ReplayRaceAgain()
{
    T_GAME_BASE &g = _GameBase;
    t_Replay *replay = _RaceRun.levelreplay;
    if (g.GameMode != 0 || replay == nullptr) {
        return;
    }
    const bool wasrunning = _Dynamics != nullptr && (_Dynamics->flags.load() & DYNAMICS_RUN) != 0;
    if (_Dynamics != nullptr) {
        _Dynamics->flags.fetch_and(~DYNAMICS_RUN, std::memory_order_acq_rel);
    }
    if (cDynWorld *world = LevelWorld(); world != nullptr && world->saved) {
        world->RestoreObjectStates();
    }
    Game_ResetRaceCameras();
    Game_ResetWorldObjects();
    Game_ResetRaceState();
    Game_SetFlags(GAME_REPLAY_PLAYING);
    Game_ClearFlags(GAME_REQUEST_QUIT);
    SetReplayMode(replay, REPLAY_MODE_PLAY);
    ResetReplayChunk(replay);
    replay->callback = Game_ReplayEndCallback;
    cCar *cars[kMaxCars];
    const uint32_t n = Game_GetWorldCars(LevelWorld(), cars, kMaxCars);
    for (uint32_t i = 0; i < n; i++) {
        Game_GetCarDriverRecord(cars[i]);
        cars[i]->input.controltype = cars[i]->input.initialtype;
    }
    SetLocalCarsToReplay();
    Game_SetAllVolumes();
    for (uint16_t i = 0; i < g.playersinrace && i < GAME_VIEWS; i++) {
        T_PLAYER *player = g.activeplayers[i];
        T_XGAME_HANDLER *view = _InGameBase.handlers[i];
        T_FINISH_FLASH &flash = _RaceProgress.flash[i];
        flash.count.store(kViewFlash);
        flash.modes[0].store(kViewModes[0]);
        flash.modes[1].store(kViewModes[1]);
        flash.start.store(_InGameBase.gameclock.load());
        if (view != nullptr && player != nullptr) {
            view->camera.car = player->Car;
            view->camera.watched = player->Car;
            view->target = player->Car;
            Game_SetViewFromPlayer(view, player);
        }
        if (player != nullptr && player->Car != nullptr) {
            // No force feedback while a replay drives the car.
            SetDeviceForceFeedback(player->Car->input.input, 0, 0, 0, 0);
            player->Car->racestate.Reset();
        }
    }
    if (_Dynamics != nullptr && wasrunning) {
        _Dynamics->flags.fetch_or(DYNAMICS_RUN, std::memory_order_acq_rel);
    }
}

void Game_CloseReplayControls()
{
    if (t_Window *window = FindReplayControls()) {
        SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    }
}

void Game_RefreshReplayControls()
{
    t_Window *window = FindReplayControls();
    if (window == nullptr || !Game_RaceRuns()) {
        return;
    }
    if (t_Gaget_Handler *gadgets = FindGadgetHandler(window)) {
        ReconstructGadgets(gadgets);
    }
}

// ---- the rolling start ------------------------------------------------------------------------------

bool Game_StartRollingStart()
{
    t_Replay *level = _RaceRun.levelreplay;
    t_Replay *ghost = level != nullptr ? level->linked : nullptr;
    if (ghost == nullptr || _InGameBase.rollinghook != nullptr || ghost->frames == 0) {
        return false;
    }
    T_ROLLING_STATE &r = _RollingState;
    Game_ClearFlags(GAME_COUNTDOWN);
    const uint32_t total = Game_CountReplayFrames(ghost);
    const uint32_t frames = ghost->frames;
    r.startframe = total > GAME_ROLLING_FRAMES ? total - GAME_ROLLING_FRAMES : 0;
    r.chunk = std::min<uint32_t>(r.startframe / frames, REPLAY_CHUNKS - 1);
    r.silentrun = 0;
    ViewFollows(Game_GetGhostCar());
    _InGameBase.rollinghook = Game_NewPreGameHook(kRollingHook, Game_RollingHook, 0);
    const T_REPLAY_CHUNK &chunk = ghost->chunks[r.chunk];
    if (chunk.state != nullptr && (chunk.flags & REPLAY_CHUNK_SNAPSHOT) != 0) {
        ghost->current = uint16_t(r.chunk);
        ghost->chunks[r.chunk].frameindex = ghost->chunks[r.chunk].vehicleindex = 0;
    } else {
        // The silent frames run here, with the control pass held off (the lock is recursive,
        // so a restart the control pass serves runs them too): waiting for the hook instead
        // would hang a caller on the control pass, which the hook runs on.
        r.silent = r.startframe;
        const bool lock = _ExecBase.controlsem.mutex != nullptr;
        if (lock) {
            ObtainSemaphore(&_ExecBase.controlsem);
        }
        RunSilentFrames(r.silent);
        if (lock) {
            XReleaseSemaphore(&_ExecBase.controlsem);
        }
    }
    r.frames = r.startframe - r.chunk * frames + GAME_ROLLING_FRAMES;
    _GameCarBase.replayfield = 1;
    return true;
}

void Game_RollingHook(T_Hook *)
{
    T_ROLLING_STATE &r = _RollingState;
    if (r.silent != 0) {
        RunSilentFrames(r.silent);
    }
    if ((Game_GetFlags() & GAME_PAUSED) != 0) {
        return;
    }
    if (r.frames > 0) {
        r.frames--;
    }
    if (r.frames != 0) {
        return;
    }
    t_Replay *level = _RaceRun.levelreplay;
    _InGameBase.rollinghook = nullptr;
    // The hook's record goes with it: nothing of it is read after this.
    Game_RemovePreGameHook(kRollingHook);
    const T_PLAYER *player = _GameBase.activeplayers[0];
    ViewFollows(player != nullptr ? player->Car : nullptr);
    Game_ResetRaceCameras();
    if (level != nullptr) {
        ApplyReplayFrame(level);
        if (t_Replay *ghost = level->linked) {
            SetReplayMode(ghost, REPLAY_MODE_PLAY);
            ResetReplayChunk(ghost);
        }
        SetReplayMode(level, REPLAY_MODE_RECORD);
    }
    r.ended++;
}
