// The race run in its three stages: the level install (Game_RunLevel), the post-install
// step (objects on the grid, cameras, level messages) and the level start (the run mode's
// set-up, the countdown, the physics on); the countdown hook; the cup and championship step.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "application/application.h"
#include "car/car.h"
#include "device/device.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "game/cameras/cameras.h"
#include "game/display/display.h"
#include "game/online/onlinerace.h"
#include "game/level/level.h"
#include "game/network/netplayers.h"
#include "game/players/players.h"
#include "game/race/progress.h"
#include "game/race/race.h"
#include "game/records/records.h"
#include "game/replays/ghosts.h"
#include "game/replays/replays.h"
#include "game/sound/gamesound.h"
#include "game/system/system.h"
#include "game/tasks/tasks.h"
#include "game/vehicles/vehicles.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "object/dynamics.h"
#include "replay/replay.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

// Carries a race from the chosen level name to the moment physics runs, then handles its restart,
// the step to the next race and the booking of results. Game_RunLevel fills _GameBase and
// _InGameBase, loads the scenes and adds the cars; Game_PostLevelInit must follow, since it places
// and settles the cars and ends in Game_StartLevel. A restart reuses the installed level:
// Game_RestartRace goes through the same Game_ResetRaceState and prefers the object states saved
// by Game_SettleCars to a new placement. The stages talk through the rule bytes, the run mode, the
// game flags and the physics flags, so those are set before the step that reads them.
T_RACE_RUN _RaceRun;

namespace {

// The hook is added, looked up and removed by this one name, so the three uses must keep sharing
// it.
char kCountdownHook[] = "Countdown hook";
constexpr uint32_t kSceneOpenFlags = 0x60;
constexpr uint32_t kSceneLoadFlags = 3;
constexpr uint32_t kMaxCars = 64;
// All ones cannot be mistaken for a position in the record list; race views hold the same value
// for "none".
constexpr uint32_t kNoReference = 0xFFFFFFFF;
constexpr uint32_t kEnvSize = 256;
constexpr float kInstallWeldTolerance = 1.0e-6f;   // the scene module's vertex weld tolerance
// Multiplied by the view's index in Game_InitViewCameras, so view 0 gets no delay and view 2 gets
// 0, 6000 and 10000 ms.
constexpr uint32_t kViewCameraDelays[3] = {0, 3000, 5000};   // ms per view index
constexpr uint16_t kGhostRaceMode = 9;
constexpr uint8_t kComputerDriven = 0x08;

T_PLAYER *Active() { return Game_GetActivePlayer(); }

// Clears first and sets second, so a bit named in both arguments ends up set. The two steps are
// atomic one by one but not together: another thread can see the flags between them. Does nothing
// without the dynamics system.
void SetPhysics(uint32_t set, uint32_t clear)
{
    if (_Dynamics == nullptr) {
        return;
    }
    _Dynamics->flags.fetch_and(~clear, std::memory_order_acq_rel);
    _Dynamics->flags.fetch_or(set, std::memory_order_acq_rel);
}

// Null until a level scene is there, so callers test it or hand it to functions that take a null
// world.
cDynWorld *LevelWorld()
{
    return _GameBase.level.scene != nullptr ? _GameBase.level.scene->dynamics : nullptr;
}

uint32_t LevelCars(cCar **cars, uint32_t max) { return Game_GetWorldCars(LevelWorld(), cars, max); }

// A size of 0 leaves the limit as it was. That lets Game_RunLevel put back a value read with
// TextureLimit even when there was no display and the reading was 0.
void SetTextureLimit(uint32_t size)
{
    if (_LimnerBase.display != nullptr && size != 0) {
        _LimnerBase.display->maxtexturesize = size;
    }
}

uint32_t TextureLimit() { return _LimnerBase.display != nullptr ? _LimnerBase.display->maxtexturesize : 0; }

// The list ends in a tail node whose succ is null, which the loop stops at without reading it as a
// window. The comparison ignores case, and children without a name are skipped.
t_Window *FindChildNamed(t_Window *window, const char *name)
{
    if (window == nullptr || window->children.head == nullptr) {
        return nullptr;
    }
    for (t_Node *n = window->children.head; n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr && StrEqualNoCase(n->name, name)) {
            return reinterpret_cast<t_Window *>(n);
        }
    }
    return nullptr;
}

// Asks whether the resource exists before opening it, so a missing scene gives a log line and
// null. Callers have to accept null, as OpenTrophyScenes does for the cup.
t_scene *OpenGameScene(const char *name)
{
    APPLICATION_STATE *app = _GameBase.appstate;
    if (app == nullptr || ApplicationResourceExists(app, &_VisionBase.scenes, name, 0) == 0) {
        myprintf(1, "Game_RunLevel: no scene %s", name);
        return nullptr;
    }
    return reinterpret_cast<t_scene *>(OpenApplicationResource(app, &_VisionBase.scenes, name, kSceneOpenFlags,
                                                               kSceneLoadFlags));
}

// The race-over scene, then for game modes 1 to 7 the medals, timers and the cup.
void OpenTrophyScenes()
{
    T_GAME_LEVEL &level = _GameBase.level;
    level.raceoverscene = OpenGameScene("Misc\\RaceOver");
    // Cleared before the mode test, so a race in a mode without a cup does not keep the laurel of
    // an earlier one.
    _RaceRun.laurel = nullptr;
    const uint16_t mode = _GameBase.GameMode;
    if (mode < 1 || mode > 7) {
        return;
    }
    _RaceRun.medals = OpenGameScene("Trophies\\Medals");
    _RaceRun.timers = OpenGameScene("Trophies\\Timers");
    // Game mode 3 is the duel and has its own cup; modes 1, 2 and 4 to 7 share the championship
    // cup.
    level.trophyscene = OpenGameScene(mode == 3 ? "Trophies\\Cup_Duel" : "Trophies\\Cup_Championship");
    if (level.trophyscene != nullptr) {
        _RaceRun.laurel = reinterpret_cast<t_object *>(
            FindHResource(level.trophyscene->root.resource.children.head, "Laurel"));
        if (_RaceRun.laurel == nullptr) {
            // Reported as designed; the cup's display is then skipped.
            AssertMessage("GameRun", 357, "(laurel!=0)", "Can't find laurel child object in cups scene");
        }
    }
}

// Game_RunLevel loads with fixed mapping values and calls this once the cars are in;
// Game_StartLevel calls it again. Without a player the values in force stay.
void ApplyPlayerMapping(const T_PLAYER *player)
{
    if (player == nullptr) {
        return;
    }
    _VisionBase.envmode = player->fixed.EnvMapMode;
    _VisionBase.envsize = player->fixed.EnvMapSize;
    _VisionBase.shadowmode = player->fixed.ShadowMode;
    _VisionBase.shadowsize = player->fixed.ShadowMapSize;
}

void LogMemory(const char *format, uint32_t bytes)
{
    char text[32];
    MemUnit(bytes, text);
    myprintf(1, format, text);
}

// Turns the best-lap entry into its position in the level's list of times by comparing node
// addresses: the third entry gives 2. No records, no entry, or an entry that is not in this list
// gives kNoReference.
uint32_t FindLapReference(const char *player)
{
    const T_LEVEL_RECORDS *records = Game_FindLevelRecords(_GameBase.level.name.text);
    const T_RECORD_ENTRY *entry = Game_FindBestLapEntry(_GameBase.level.name.text, nullptr, player);
    if (records == nullptr || entry == nullptr) {
        return kNoReference;
    }
    uint32_t index = 0;
    for (const t_Node *n = records->times.head; n != nullptr && n->succ != nullptr; n = n->succ, index++) {
        if (n == &entry->node) {
            return index;
        }
    }
    return kNoReference;
}

// The local players' cars back in the race, with their devices and slots. The race values
// that a race clears for every car are race progress's.
void CarsIn()
{
    T_GAME_BASE &g = _GameBase;
    cDynWorld *world = LevelWorld();
    // Needs the rule as well as a saved set of states; Game_SettleCars or Game_InitAllObjects has
    // saved them before this runs.
    if (g.rules.bytes[RULE_RESTORE_STATES] != 0 && world != nullptr && world->saved) {
        world->RestoreObjectStates();
    }
    for (uint16_t i = 0; i < g.playersinrace && i < GAME_ACTIVE_PLAYERS; i++) {
        T_PLAYER *player = g.activeplayers[i];
        if (player == nullptr || player->Car == nullptr) {
            continue;
        }
        player->Car->flags &= uint8_t(~GAME_CAR_OUT_OF_RACE);
        // A player without a device name falls back to PLAYER_DEVICE, so the car still has an
        // input.
        player->Car->input.SetInputDevice(player->DeviceName.text != nullptr ? player->DeviceName.text : PLAYER_DEVICE);
        Game_SetActivePlayer(player, i);
    }
    if (g.rules.bytes[RULE_CONTROLS_HELD] == 0) {
        Game_SetCarsControlsLive(1);
    }
    if (g.rules.bytes[RULE_DAMAGE] != 0) {
        Game_SetFlags(GAME_DAMAGE);
    }
}

// Shows the level without a race: the views get a TV camera that follows no car, and the cars are
// marked out of the race.
void Presentation(uint32_t postarg)
{
    for (T_XGAME_HANDLER *view : _InGameBase.handlers) {
        if (view != nullptr) {
            view->camera.group = 1;
            view->camera.mode = 0;
            view->camera.type = CAMTYPE_TV;
            view->camera.car = nullptr;
            view->target = nullptr;
        }
    }
    Game_ApplyToCars([](cCar *car) { car->flags |= GAME_CAR_OUT_OF_RACE; });
    t_Window *first = Game_GetViewWindow(0);
    // The post-race callback runs only when asked for through postarg, with no in-race menu open
    // and with a first view to hand it.
    if (postarg != 0 && _GameBase.inracemenu == nullptr && _GameBase.postrace != nullptr && first != nullptr) {
        _GameBase.postrace(first);
    }
}

// Takes the place of a null cameracallback at level start, so the pointer can be called.
void EmptyCameraCallback(T_XGAME_HANDLER *) {}

uint32_t CountPtrList(cDynWorld *world)
{
    uint32_t n = 0;
    for (T_PTR_NODE *node = world != nullptr ? world->objects.First() : nullptr; node != nullptr; node = cPtrList::Next(node)) {
        n++;
    }
    return n;
}

// Builds the recording of the race for the level's objects less one, so nine objects give room for
// eight. The test for at most one object also keeps the unsigned subtraction from wrapping on an
// empty world. The earlier replay must be freed first, as Game_InitAllObjects does, because the
// pointer to it is overwritten.
void MakeLevelReplay(cDynWorld *world)
{
    const uint32_t objects = CountPtrList(world);
    if (objects <= 1) {
        return;
    }
    auto *replay = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
    if (replay == nullptr) {
        return;
    }
    InitReplay(replay);
    // A ghost race asks for 256 chunks in place of 10, so that a whole lap can be kept.
    const uint16_t chunks = uint16_t(_GameBase.rules.bytes[RULE_GHOST] != 0 ? GAME_GHOST_REPLAY_CHUNKS : GAME_REPLAY_CHUNKS);
    if (!SetupReplay(replay, world, uint16_t(GAME_REPLAY_FRAMES), uint16_t(objects - 1), uint16_t(objects - 1),
                     uint16_t(REPLAY_FRAME_SIZE), chunks, nullptr)) {
        // The record is not yet in _RaceRun here, so it has to be freed on the spot or nothing
        // would own it.
        FreeMem(replay, sizeof(t_Replay));
        return;
    }
    SetReplayMode(replay, REPLAY_MODE_RECORD);
    _RaceRun.levelreplay = replay;
    Game_ResetOnlineRace();   // no kept lap yet: the online banner knows no value
    Game_BindLevelReplay(replay);
}

}  // namespace

// ---- the race run ----------------------------------------------------------------------------------

void Game_FreeLevelReplay()
{
    if (_RaceRun.levelreplay != nullptr) {
        Game_UnlinkGhostReplay(_RaceRun.levelreplay);
        Game_UnbindLevelReplay(_RaceRun.levelreplay);
        FreeReplay(_RaceRun.levelreplay);
        FreeMem(_RaceRun.levelreplay, sizeof(t_Replay));
        _RaceRun.levelreplay = nullptr;
    }
}

void Game_StartSelectedRace(uint32_t submode, uint32_t postarg, t_GameWindowMessage message)
{
    // A level that installed nothing has no objects to set up.
    if (Game_RunSelectedLevel(submode, message) != nullptr) {
        Game_PostLevelInit(submode, postarg);
    }
}

t_Window *Game_RunSelectedLevel(uint32_t submode, t_GameWindowMessage message)
{
    T_GAME_BASE &g = _GameBase;
    T_PLAYER *player = Active();
    // Sub-mode 1 is the demo, which leaves the player's stored data alone.
    if (submode != 1) {
        Game_SavePlayerInfo();
    }
    Game_ClearFlags(GAME_REQUEST_RESTART);
    // The description is set up only at event 0. From the second championship event on it holds
    // the running score that Game_AdvanceChampionshipEvent adds to, and a new set-up would lose
    // it.
    if (g.championshipevent == 0) {
        const uint32_t difficulty = player != nullptr ? player->fixed.Difficulty : 0;
        // Difficulty falls into steps of 25, and the maximum keeps the unsigned subtraction from
        // going below zero: 60 gives 2 - 2 = 0, 80 gives 3 - 2 = 1 and 100 gives 4 - 2 = 2.
        Game_SetRaceDesc(&g.racedescs[1], uint8_t(std::max<uint32_t>(difficulty / 25, 2) - 2), uint8_t(g.GameMode), 0,
                         uint8_t(g.laps));
    }
    t_Window *window = g.GameWindow != nullptr ? g.GameWindow : g.OtherGameWindow;
    if (g.GameMode == 4) {
        // Walks championshipevent nodes into the level list, so event 2 runs the third level. Past
        // the last level the walk stops on the tail node, and null is returned without an install.
        t_Node *n = g.championshiplevels.head;
        for (uint16_t i = 0; n != nullptr && n->succ != nullptr && i < g.championshipevent; i++) {
            n = n->succ;
        }
        return n != nullptr && n->succ != nullptr && n->name != nullptr ? Game_RunLevel(window, n->name, submode, nullptr, message)
                                                                       : nullptr;
    }
    // A duel has two rounds, and Game_DuelGridPosition swaps the two cars' places between them.
    g.rounds = g.GameMode == 3 ? 2 : 1;
    // The level name is the EventName of the player's current category, the same field the quick
    // race writes its level into.
    const char *level = player != nullptr && player->CurrentCategory != nullptr ? player->CurrentCategory->EventName.text
                                                                                : nullptr;
    return Game_RunLevel(window, level, submode, nullptr, message);
}

// The order of the numbered steps matters: rules before car counts, world before windows, windows
// before cars, cars before the views are tied to them. Physics is paused on the way, and the cars
// are not yet settled on return; that is left to Game_PostLevelInit.
t_Window *Game_RunLevel(t_Window *gamewindow, const char *levelname, uint32_t submode, t_Replay *replay,
                        t_GameWindowMessage message)
{
    T_GAME_BASE &g = _GameBase;
    T_INGAME_BASE &race = _InGameBase;
    T_PLAYER *player = Active();

    // 1.
    myprintf(1, "Start Level %s with %d players %d aps GameMode %d, SubMode %lu", levelname != nullptr ? levelname : "",
             int(g.playersinrace), int(g.computerplayercount), int(g.GameMode), static_cast<unsigned long>(submode));
    // Taken before anything is loaded; the log line at the end subtracts what is left then.
    const uint32_t freemain = AvailableMem(MEMTYPE_MAIN);
    if (_Dynamics == nullptr) {
        // The cars and the world step only in the dynamics system.
        myprintf(0, "Game_RunLevel: the dynamics system is not running");
        return nullptr;
    }

    // 2.
    SetTextureLimit(g.texturelimit);
    g.CurrentInfoText = nullptr;
    // Fixed values for the time of loading: mapping mode 1, no shadows, size 256. Step 14 replaces
    // them with the player's own.
    _VisionBase.envmode = 1;
    _VisionBase.envsize = kEnvSize;
    _VisionBase.shadowmode = 0;
    _VisionBase.shadowsize = kEnvSize;
    // The scene module's detail byte is its LOD bias (tenths, signed).
    _VisionBase.lodbias = player != nullptr ? player->fixed.SceneDetail : 0;
    T_TIMEUNIT watch;
    InitTimeUnit(&watch);
    StartTimeUnit(&watch);

    // 3.
    if (t_Window *running = FindChildNamed(gamewindow, "Game")) {
        // Returns before the race state is cleared in step 4, so the level already running keeps
        // its _InGameBase.
        WindowToFront(running);
        return running;
    }

    // 4.
    Game_ClearFlags(GAME_RUNNING);
    Game_ClearInGameBase();
    g.stepspertick = 1;
    // Kept for Game_InitAllObjects, which plays this replay instead of setting up a race when it
    // is not null.
    g.replay = replay;
    // Has to come before the next lines, which read laps and computer cars out of the rule bytes.
    // With rule bytes 18 and 19 holding 3 and 0 and one local player, computercars is 3 and cars
    // is 4.
    Game_SetupLevelRules(player, submode);
    g.laps = g.rules.bytes[RULE_LAPS];
    race.computercars = Game_GetRulesComputerCars();
    race.cars = uint16_t(race.computercars + g.playersinrace);
    race.runmode = submode;
    g.levelmessage = message;
    _RaceRun.gamewindow = gamewindow;

    // 5.
    Game_NewHoldingWorld();
    // The pause bit stays set while the worlds are filled; Game_SettleCars clears it when it steps
    // the cars.
    SetPhysics(DYNAMICS_PAUSE, 0);
    if (g.networkgame != 0) {
        Game_UpdateNetworkPlayers();
    }
    // A network game that the exchange had to leave races on alone.
    g.networkrace = g.networkgame != 0 ? 1 : 0;

    // 6. In a network race the host's start number places the local player.
    const uint32_t activeflags = player != nullptr ? player->fixed.Flags : 0;
    // Outside the network case, the flags are the active player's for everyone, while the start
    // position is each player's own choice. Empty slots are passed over.
    for (uint16_t i = 0; i < g.playersinrace && i < GAME_ACTIVE_PLAYERS; i++) {
        if (T_PLAYER *p = g.activeplayers[i]; p != nullptr && g.networkrace != 0 && p == player) {
            p->GridSlot = g.localstartnumber;
        } else if (p != nullptr) {
            p->GridSlot = uint8_t(Game_LocalGridPosition(i, race.computercars, g.GameMode, activeflags, p->fixed.StartPosition));
        }
    }

    // 7.
    myprintf(3, "Custom level prepare");
    if (message != nullptr) {
        // The first of the level messages, sent before any scene is loaded; GAME_MSG_POST_PREPARE
        // and GAME_MSG_LEVEL_START follow in the later stages.
        message(gamewindow, 0, GAME_MSG_PREPARE, nullptr);
    }
    race.levelmessage = message;

    // 8.
    if (submode != 1) {
        // The demo goes without a loading screen. The same test near the end decides whether one
        // is closed, so the two must agree.
        myprintf(3, "loading page");
        HideMouse(nullptr);
        Game_OpenLoadingScreen(gamewindow, levelname);
        _GameBase.loadingbar = Game_NewLoadingProgressBar(gamewindow, "Progress", 100);
        // The loading callback is connected only when there is a bar for it to draw into.
        if (_GameBase.loadingbar != nullptr) {
            _VisionBase.progress = Game_LoadingProgress;
            _VisionBase.progressdata = reinterpret_cast<uintptr_t>(_GameBase.loadingbar);
        }
        Game_RunDisplayHandlers();
    }

    // 9. The scenes loaded from here weld with the fine tolerance.
    _VisionBase.loadtolerance = kInstallWeldTolerance;
    OpenTrophyScenes();

    // 10.
    const uint32_t startlimit = TextureLimit();
    // Without a player the limit itself serves as the detail.
    const uint32_t detail = player != nullptr ? player->fixed.TextureSize : startlimit;
    const uint32_t worldsize = Game_WorldTextureSize(Game_GetFreeVideoMemory(), startlimit, detail);
    myprintf(1, "World textures resized to %lu", static_cast<unsigned long>(worldsize));
    // Lowered just for the world's textures and put back in step 11. Free memory is read before
    // the world loads, since the world is what has to fit into it.
    SetTextureLimit(worldsize);
    _RaceRun.texturesizes[0] = worldsize;
    myprintf(3, "Loading world");
    Game_LoadWorld(levelname);
    Game_InitLevelCameras(levelname);

    // 11.
    const uint16_t views = Game_CountRaceViews(g.playersinrace);
    t_Window *last = nullptr;
    // Three players get four views, but the fourth is not counted as a player's: the returned
    // window is then that of index 2. With no player in race the result stays null.
    for (uint16_t i = 0; i < views && i < GAME_VIEWS; i++) {
        t_Window *window = Game_NewXGameWindow(gamewindow, i, submode, message);
        if (i < g.playersinrace) {
            last = window;
        }
    }
    // The starting limit comes back before the cars' size is worked out. Otherwise the world's
    // size would act as the upper limit for the cars as well.
    SetTextureLimit(startlimit);
    SetPhysics(0, DYNAMICS_RUN);

    // 12.
    const uint32_t carsize = Game_CarTextureSize(race.cars, Game_GetFreeVideoMemory(), TextureLimit(), detail);
    myprintf(1, "Car textures resized to %lu", static_cast<unsigned long>(carsize));
    SetTextureLimit(carsize);
    _RaceRun.texturesizes[1] = carsize;

    // 13.
    AddLocalPlayers();
    AddNetworkPlayers();
    AddAutoPilots();
    if (g.rules.bytes[RULE_GHOST] != 0) {
        Game_LoadGhost();
    }
    Game_SetupStartGrid();

    // 14.
    ApplyPlayerMapping(player);
    SetTextureLimit(startlimit);

    // 15.
    if (gamewindow != nullptr && IsWindow(gamewindow)) {
        // The lowest bit of the player's RaceDisplay picks the tiling of the split screen.
        const uint16_t mode = player != nullptr && (player->fixed.RaceDisplay & 0x1) != 0 ? 1 : 0;
        TileAllWindows(&gamewindow->children, &gamewindow->user, mode);
    }
    HideMouse(nullptr);

    // 16.
    for (uint16_t i = 0; i < g.playersinrace && i < GAME_VIEWS; i++) {
        myprintf(1, "Player [%i] init", int(i + 1));
        T_XGAME_HANDLER *view = race.handlers[i];
        if (view == nullptr) {
            continue;
        }
        // A player without a car gives null, and the view then follows nothing.
        view->camera.car = g.activeplayers[i] != nullptr ? g.activeplayers[i]->Car : nullptr;
        view->camera.watched = view->camera.car;
        view->target = view->camera.car;
        Game_SetViewFromPlayer(view, g.activeplayers[i]);
        for (uint16_t slot = 0; slot < GAME_MIRRORS; slot++) {
            Game_NewMirror(view->window, view, slot, message);
        }
    }

    // 18.
    myprintf(3, "Optimising particule system");
    const uint32_t before = AvailableMem(MEMTYPE_MAIN);
    Game_OptimiseParticules();
    const uint32_t after = AvailableMem(MEMTYPE_MAIN);
    // The amounts are unsigned, so a difference is taken only when memory really went down; if
    // more is free than before, 0 is logged and not a huge wrapped number.
    LogMemory("Particules allocated %s", before > after ? before - after : 0);
    LogMemory("Level Installed. Memory used %s", freemain > after ? freemain - after : 0);
    _RaceRun.installms = StopTimeUnit(&watch) / 1000;
    char time[32];
    TimeUnit(StopTimeUnit(&watch), time);
    myprintf(1, "Install time %s", time);

    // 19.
    if (submode != 1) {
        UnHideMouse(nullptr);
        Game_CloseLoadingScreen();
    }
    // The callback data is the progress bar, so both are dropped with the loading screen and later
    // loads do not report to it.
    _VisionBase.progress = nullptr;
    _VisionBase.progressdata = 0;
    Game_PrepareRaceTables();
    return last;
}

// Runs after a successful install. The cars are set up before the cameras, because
// Game_InitViewCameras picks them out of the level world, and the level starts after the wait for
// network players.
void Game_PostLevelInit(uint32_t runmode, uint32_t postarg)
{
    T_GAME_BASE &g = _GameBase;
    myprintf(3, "All Objects init");
    Game_SetPause(2);
    for (T_XGAME_HANDLER *view : _InGameBase.handlers) {
        if (view != nullptr && IsWindow(view->window)) {
            RecalcUserSize(view->window);
            ISetActiveWindow(view->window);
        }
    }
    Game_InitAllObjects(runmode);
    if ((g.GameOptions.load() & GAMEOPT_START_PAUSED) != 0) {
        Game_SetPause(1);
    }
    g.racewords[0] = g.racewords[1] = 0;
    // The pointer out of the views' way, at the bottom of the screen.
    int16_t screen[2], pointer[2];
    GetScreenSize(screen);
    GetMouseXY(pointer);
    // Keeps the column and moves to the last row: a screen 1080 high gives row 1079.
    SetMouseXY(pointer[0], int16_t(screen[1] - 1));
    Game_InitViewCameras();
    _InGameBase.networkready = 0;
    if (g.networkgame != 0) {
        SendNetworkPlayerReady();
        WaitForNetWorkPlayers();
    }
    myprintf(3, "Level post prepare");
    // The caller's message function hears of the prepared level before the custom init and before
    // Game_StartLevel.
    if (g.levelmessage != nullptr) {
        g.levelmessage(_RaceRun.gamewindow, 0, GAME_MSG_POST_PREPARE, nullptr);
    }
    myprintf(3, "Custom Level init");
    if (_InGameBase.customlevelinit != nullptr) {
        _InGameBase.customlevelinit(1);
    }
    Game_StartLevel(postarg);
}

// Puts the objects where the run mode needs them. With a replay handed to the install, its first
// frame sets the objects and nothing is placed or recorded. Otherwise the cars are parked and the
// old recording freed before the mode's own placement.
void Game_InitAllObjects(uint32_t runmode)
{
    T_GAME_BASE &g = _GameBase;
    g.framecounter.store(0);
    _InGameBase.runmode = runmode;
    if (g.replay != nullptr) {
        // The level's replay from now on; one that does not fit the world is not played.
        if (Game_BindLevelReplay(g.replay)) {
            LoadReplayObjectStates(g.replay, 0);
            SetReplayMode(g.replay, REPLAY_MODE_PLAY);
        }
        return;
    }
    Game_ParkAllCars();
    Game_FreeLevelReplay();
    Game_ClearFlags(GAME_LAPS_NOT_COUNTED);
    cCar *cars[kMaxCars];
    switch (runmode) {
    case RUNMODE_PRESENTATION: {
        // The cars are reset where they are parked, in the holding world, and not placed on the
        // grid.
        g.substate = 1;
        const uint32_t n = Game_GetWorldCars(g.holdingworld, cars, kMaxCars);
        for (uint32_t i = 0; i < n; i++) {
            cars[i]->Reset();
        }
        break;
    }
    case RUNMODE_FREE:
    case RUNMODE_FREE_2:
        for (uint16_t i = 0; i < g.playersinrace && i < GAME_ACTIVE_PLAYERS; i++) {
            T_PLAYER *player = g.activeplayers[i];
            if (player == nullptr || player->Car == nullptr) {
                continue;
            }
            // Free runs take the local players' cars only, one after another at start position 15,
            // with 180 settling frames after each.
            Game_ActivateCar(player->Car);
            Game_PlaceCarAtStart(player->Car, GAME_FREE_START, 1);
            Game_SettleCars(GAME_SETTLE_FREE);
        }
        if (cDynWorld *world = LevelWorld()) {
            world->SaveObjectStates();
        }
        break;
    case RUNMODE_DEMO:
        // The demo differs from a race just by these two lines and then shares the race's grid
        // set-up.
        Game_SetFlags(GAME_LAPS_NOT_COUNTED);
        g.substate = 2;
        [[fallthrough]];
    case RUNMODE_RACE:
    default: {
        const uint32_t n = Game_GetWorldCars(g.holdingworld, cars, kMaxCars);
        for (uint32_t i = 0; i < n; i++) {
            T_GAME_RACER *racer = Game_FindRacer(cars[i]);
            T_PLAYER *player = racer != nullptr ? racer->player : nullptr;
            if (g.GameMode == 3 && player != nullptr) {
                // In round 0 car 0 gets slot 1 and car 1 gets slot 0; in round 1 car 0 gets slot 0
                // and car 1 slot 1.
                player->GridSlot = uint8_t(Game_DuelGridPosition(i, g.duelround));
            }
            // A car without a player record takes its index in the list as its slot.
            Game_PlaceCarAtStart(cars[i], player != nullptr ? player->GridSlot : i, 0);
        }
        Game_SetupStartGrid();
        Game_SettleCars(GAME_SETTLE_GRID);
        break;
    }
    }
    // Comes after the placement, because the replay is sized by the number of objects in the level
    // world at this moment.
    if (cDynWorld *world = LevelWorld()) {
        MakeLevelReplay(world);
    }
}

// Steps the world itself, on the calling thread, until the cars have come to rest on their wheels.
// The result is saved as the state that restarts return to. On return physics is off and
// GAME_COUNTDOWN is still set; Game_ResetRaceState clears that flag and decides on a real
// countdown.
void Game_SettleCars(uint32_t frames)
{
    cDynWorld *world = LevelWorld();
    // Keeps the views from drawing the cars while they drop into place.
    _RaceRun.drawingstopped = 1;
    SetPhysics(DYNAMICS_RUN, DYNAMICS_PAUSE);
    Game_SetFlags(GAME_COUNTDOWN | GAME_SETTLING);
    Game_ResetWorldDynamics();
    if (world != nullptr) {
        _GameCarBase.world = world;
        for (uint32_t i = 0; i < frames; i++) {
            // Published before each step, so the world steps with the settling flags in force.
            Game_PublishFlagsToWorld(world);
            world->Step();
        }
        // Paused while the states are saved and the cameras moved, so both see the same resting
        // positions.
        SetPhysics(DYNAMICS_PAUSE, 0);
        world->SaveObjectStates();
        for (uint32_t view = 0; view < GAME_VIEWS; view++) {
            Game_ApplyRaceCamera(view);
        }
        SetPhysics(0, DYNAMICS_PAUSE);
    }
    Game_ClearFlags(GAME_SETTLING);
    if (world != nullptr) {
        // A second publication is needed, since the world still holds the flags with GAME_SETTLING
        // from the last step.
        Game_PublishFlagsToWorld(world);
    }
    // The run bit goes off again; Game_StartLevel or Game_RestartRace sets it when the race may
    // move.
    SetPhysics(0, DYNAMICS_RUN);
    _RaceRun.drawingstopped = 0;
}

// The last stage: race values, cameras and world objects are reset first, the run mode adds its
// own set-up on top, and physics is let go in the last line, so nothing moves in a half-prepared
// race.
void Game_StartLevel(uint32_t postarg)
{
    T_GAME_BASE &g = _GameBase;
    T_INGAME_BASE &race = _InGameBase;
    // 1.
    Game_ResetWorldDynamics();
    Game_ResetRaceState();
    Game_ResetRaceCameras();
    Game_ResetWorldObjects();
    // 2.
    ApplyPlayerMapping(Active());
    race.cameracallback = Game_DriveRaceCameras;
    // 3.
    switch (race.runmode) {
    case RUNMODE_PRESENTATION:
        Presentation(postarg);
        break;
    case RUNMODE_DEMO:
        // This restarts the race as well, and Game_RestartRace in turn calls the demo set-up with
        // 0.
        Game_StartDemoCameras(1);
        break;
    default:
        CarsIn();
        break;
    }
    // 4.
    Game_RefreshReplayControls();
    Game_SnapshotViewCameras();
    Game_SetAllVolumes();
    // 5.
    if (race.cameracallback == nullptr) {
        race.cameracallback = EmptyCameraCallback;
    }
    // 6.
    t_Window *first = Game_GetViewWindow(0);
    if (first != nullptr && first->message != nullptr) {
        first->message(first, 0, GAME_MSG_LEVEL_START, nullptr);
    }
    // 7.
    if (g.TopMenuWindow != nullptr && IsWindow(g.TopMenuWindow)) {
        ISetActiveWindow(g.TopMenuWindow);
    }
    Game_SetFlags(GAME_RUNNING | GAME_IN_RACE);
    g.menutint = 0xFFFFFFFF;
    SetPhysics(DYNAMICS_RUN, 0);
}

// Shared by the level start and the restart in place, so a value that must begin anew in both
// belongs here.
void Game_ResetRaceState()
{
    T_GAME_BASE &g = _GameBase;
    T_INGAME_BASE &race = _InGameBase;
    if (g.rules.bytes[RULE_TIME_LIMIT] != 0) {
        race.timeleft.store(g.rules.timelimit);
    }
    race.raceover.store(0);
    race.raceoverhold = 0;
    race.raceticks = 0;
    race.racecounters[0] = race.racecounters[1] = 0;
    _RaceRun.racecounter = 0;
    Game_ClearRaceProgress();
    // Set anew only at the start of a series, in round 0 of a duel or event 0 of a championship;
    // later races carry the earlier value on.
    if ((g.GameMode == 3 && g.duelround == 0) || (g.GameMode == 4 && g.championshipevent == 0)) {
        g.racedescs[0].unbeaten = 1;
    }
    Game_ClearFlags(GAME_END_SEQUENCE);
    Game_SetSeedFromConfig();
    Game_ClearFlags(GAME_COUNTDOWN);
    // Both conditions count: game mode 9 without a ready ghost still gets the normal countdown.
    const bool ghoststarts = g.GameMode == kGhostRaceMode && _RaceRun.ghostready != 0;
    if (!ghoststarts) {
        Game_StartCountdown();
    }
    // The level's reference is looked up without a player name, and each view below then gets one
    // for its own player.
    g.bestlapreference = FindLapReference(nullptr);
    Game_ResetBestLaps();
    Game_ClearLapTables();
    for (T_XGAME_HANDLER *view : race.handlers) {
        if (view != nullptr) {
            const T_PLAYER *player = view->camera.player;
            view->bestlapreference = FindLapReference(player != nullptr ? player->Name.text : nullptr);
        }
    }
}

void Game_ResetBestLaps()
{
    std::memset(_RaceRun.bestlaps, 0, sizeof(_RaceRun.bestlaps));
}

// Slot i of the table belongs to the i-th car of the level world, so the drivers are entered in
// that order. Slots past the last car stay null from the clearing.
void Game_ClearLapTables()
{
    T_INGAME_BASE &race = _InGameBase;
    std::memset(race.laptable, 0, sizeof(race.laptable));
    std::memset(_RaceRun.lapplayers, 0, sizeof(_RaceRun.lapplayers));
    cCar *cars[GAME_RACERS];
    const uint32_t n = LevelCars(cars, GAME_RACERS);
    for (uint32_t i = 0; i < n; i++) {
        _RaceRun.lapplayers[i] = Game_GetCarDriverRecord(cars[i]);
    }
}

void Game_InitViewCameras()
{
    cCar *cars[kMaxCars];
    const uint32_t n = LevelCars(cars, kMaxCars);
    const uint32_t clock = _InGameBase.gameclock.load();
    for (uint32_t i = 0; i < GAME_VIEWS; i++) {
        T_XGAME_HANDLER *view = _InGameBase.handlers[i];
        // Views beyond the number of cars are left untouched, as there is no car to watch.
        if (view == nullptr || i >= n) {
            continue;
        }
        T_RACE_VIEW_CAMERA &camera = view->camera;
        camera.watched = cars[i];
        camera.current = nullptr;
        camera.entry = camera.pending = nullptr;
        for (uint32_t w = 0; w < 3; w++) {
            camera.watches[w] = T_TIMEUNIT{};
            // The start times are spread by view so that the cameras do not all change together:
            // view 1 starts its second and third watch 3000 and 5000 ms after the clock, view 0 at
            // once.
            camera.watches[w].start = clock + kViewCameraDelays[w] * i;
        }
        camera.mode = CAMMODE_DIRECTOR;
        camera.group = CAMGROUP_TRACK2;
        Game_UpdateCameraSelection(view);
    }
}

void Game_StartDemoCameras(uint32_t restart)
{
    cCar *cars[kMaxCars];
    const uint32_t n = LevelCars(cars, kMaxCars);
    if (n == 0) {
        return;
    }
    if (restart != 0) {
        // A restart in demo mode comes back to this function with restart 0. That argument is what
        // ends the circle.
        Game_RestartRace();
    }
    cars[0]->driver.Reset(cars[0]);
    Game_ClearFlags(GAME_DAMAGE);
    Game_SetFlags(GAME_IN_RACE);
    _InGameBase.cameracallback = Game_DriveRaceCameras;
    for (uint32_t i = 0; i < GAME_VIEWS; i++) {
        T_XGAME_HANDLER *view = _InGameBase.handlers[i];
        if (view == nullptr) {
            continue;
        }
        view->camera.mode = CAMMODE_DIRECTOR;
        view->camera.group = CAMGROUP_TRACK2;
        Game_UpdateCameraSelection(view);
        // Views past the last car keep the car they watch; the others get the car of their own
        // index, which is marked as computer driven.
        if (i < n) {
            view->camera.watched = cars[i];
            cars[i]->flags |= kComputerDriven;
        }
    }
}

// ---- the countdown ----------------------------------------------------------------------------------

void Game_StartCountdown()
{
    T_INGAME_BASE &race = _InGameBase;
    const uint32_t runmode = race.runmode;
    const bool counts = (_GameBase.GameOptions.load() & GAMEOPT_NO_COUNTDOWN) == 0 &&
                        _GameBase.rules.bytes[RULE_COUNTDOWN] != 0 && runmode != RUNMODE_PRESENTATION &&
                        runmode != RUNMODE_FREE && runmode != RUNMODE_FREE_2;
    if (!counts) {
        Game_ClearFlags(GAME_COUNTDOWN);
        Game_RemoveBaseHook(kCountdownHook);
        return;
    }
    Game_SetFlags(GAME_COUNTDOWN);
    race.countdowntime = 0;
    race.countdownstep = 0;
    // A restart can come while the hook is still installed. A second one would add the tick time
    // twice and run the lamps at double speed.
    if (_GameBase.maintask != nullptr && FindNode(_GameBase.maintask->hooks.head, kCountdownHook) == nullptr) {
        Game_NewBaseHook(kCountdownHook, Game_CountdownHook, 0);
    }
    race.countdownvisible = 1;
    // The first lamp is red from the beginning; the hook lights the other four.
    const uint16_t lamps[5] = {LAMP_RED, LAMP_OFF, LAMP_OFF, LAMP_OFF, LAMP_OFF};
    std::memcpy(race.countdownlamps, lamps, sizeof(lamps));
}

// Moves one step each time the counted time has passed 1000 ms. Steps 0 to 3 light lamps 1 to 4
// red; step 4 turns the lamps green and clears GAME_COUNTDOWN, so the race is free after five
// waits. The green lamps stay until the step count reaches 20, when they are hidden and the hook
// is removed. With physics paused nothing is counted.
void Game_CountdownHook(T_Hook *)
{
    T_INGAME_BASE &race = _InGameBase;
    if (_Dynamics != nullptr && (_Dynamics->flags.load() & DYNAMICS_PAUSE) != 0) {
        return;
    }
    if (race.countdowntime > GAME_COUNTDOWN_STEP) {
        if (race.countdownstep < 4) {
            race.countdownlamps[race.countdownstep + 1] = LAMP_RED;
        } else if (race.countdownstep == 4) {
            Game_ClearFlags(GAME_COUNTDOWN);
            for (uint16_t &lamp : race.countdownlamps) {
                lamp = LAMP_GREEN;
            }
        }
        race.countdownstep++;
        race.countdowntime = 0;
        if (race.countdownstep >= GAME_COUNTDOWN_STEPS) {
            race.countdownvisible = 0;
            for (uint16_t &lamp : race.countdownlamps) {
                lamp = LAMP_OFF;
            }
            // The hook's record goes with it: nothing of it is read after this.
            Game_RemoveBaseHook(kCountdownHook);
            return;
        }
    }
    // A paused game stops the time here, but a step already due above has still been taken.
    if ((Game_GetFlags() & GAME_PAUSED) == 0) {
        race.countdowntime += GAME_TICK_TIME;
    }
}

// ---- between races ---------------------------------------------------------------------------------

void Game_AdvanceCupRace()
{
    T_GAME_BASE &g = _GameBase;
    g.racedescs[1] = g.racedescs[0];
    g.duelround++;
}

void Game_AdvanceChampionshipEvent()
{
    T_GAME_BASE &g = _GameBase;
    // The first event replaces the totals and later ones add to them: scores of 10 and then 6 make
    // 16. The event number must be raised after this test, at the end, where it also selects the
    // next level for Game_RunSelectedLevel.
    if (g.championshipevent == 0) {
        g.racedescs[1] = g.racedescs[0];
    } else {
        g.racedescs[1].score += g.racedescs[0].score;
    }
    for (uint32_t i = 0; i < _InGameBase.cars && i < GAME_RACERS; i++) {
        if (T_PLAYER *player = _InGameBase.racers[i].player) {
            player->TotalPoints += player->EventPoints;
            player->SeriesPlace = player->Place;
        }
    }
    g.championshipevent++;
}

// ---- the restart in place and the race session's end --------------------------------------------------

void Game_RestartRace()
{
    T_GAME_BASE &g = _GameBase;
    T_INGAME_BASE &race = _InGameBase;
    // Cleared before the tests below, so a request that is turned down does not come back.
    Game_ClearFlags(GAME_REQUEST_RESTART_IN_PLACE);
    // A full restart or a pending post-install step will set the race up anyway, and a
    // presentation has no race to restart.
    if ((Game_GetFlags() & (GAME_REQUEST_RESTART | GAME_REQUEST_POST_INSTALL)) != 0 || race.runmode == RUNMODE_PRESENTATION) {
        return;
    }
    cDynWorld *world = LevelWorld();
    cCar *cars[kMaxCars];
    const uint32_t n = LevelCars(cars, kMaxCars);
    // 1.
    Game_RewindCameraAnimations();
    Game_ResetWorldObjects();
    // 2.
    for (uint16_t i = 0; i < g.playersinrace && i < GAME_ACTIVE_PLAYERS; i++) {
        T_PLAYER *player = g.activeplayers[i];
        if (player == nullptr || player->Car == nullptr) {
            continue;
        }
        Game_CheckCarOut(Game_FindRacer(player->Car), 0);
        if (i < GAME_VIEWS && race.handlers[i] != nullptr) {
            race.handlers[i]->target = player->Car;
        }
    }
    // 3.
    if ((g.GameMode == 6 || g.GameMode == 7) && Active() != nullptr && Active()->CurrentCategory != nullptr) {
        // Game modes 6 and 7 note the skill again, so that the new attempt starts from the present
        // value.
        _RaceProgress.skillatstart = Active()->CurrentCategory->Skill;
    }
    // 4.
    Game_ResetRaceState();
    Game_ClearFlags(GAME_REPLAY_PLAYING);
    for (uint32_t i = 0; i < n; i++) {
        Game_GetCarDriverRecord(cars[i]);
    }
    // 5. A ghost race rolls its ghost in (the rolling start); else the grid again when the
    // rules keep the saved states.
    const bool ghost = g.rules.bytes[RULE_GHOST] != 0;
    if (ghost && _RaceRun.levelreplay != nullptr && _RaceRun.levelreplay->linked != nullptr) {
        Game_StartRollingStart();
        Game_SetPause(2);
        SetPhysics(DYNAMICS_RUN, 0);
        return;
    }
    if (ghost || g.rules.bytes[RULE_RESTORE_STATES] != 0) {
        // 6.
        for (uint32_t i = 0; i < n; i++) {
            cCar *car = cars[i];
            car->flags &= uint8_t(~(GAME_CAR_OUT_OF_RACE | 0x1));
            // The flag was cleared just above and is set again when the rules keep cars out of the
            // race.
            if (g.rules.bytes[RULE_OUT_OF_RACE] != 0) {
                car->flags |= GAME_CAR_OUT_OF_RACE;
            }
            T_PLAYER *player = Game_GetCarDriverRecord(car);
            if (player != nullptr) {
                player->EventPoints = 0;
            }
            if (player != nullptr && car->input.entity == GAME_DRIVER_LOCAL) {
                car->input.SetInputDevice(player->DeviceName.text != nullptr ? player->DeviceName.text : PLAYER_DEVICE);
                // The force feedback strengths are applied after the device is chosen, because
                // they go to that device.
                if (const T_CAR_DEVICE_CONFIG *config = Game_GetDeviceConfig(player)) {
                    SetDeviceForceFeedback(car->input.input, config->feedback[0], 0, 0, config->feedback[1]);
                }
            }
        }
        // 7. The grid the install settled is in the saved states: restored, the race starts
        // as a fresh one does. Placed and settled again only when nothing was saved.
        for (uint32_t i = 0; i < n; i++) {
            T_PLAYER *player = Game_GetCarDriverRecord(cars[i]);
            if (g.GameMode == 3 && player != nullptr) {
                player->GridSlot = uint8_t(Game_DuelGridPosition(i, g.duelround));
                // The wins of a duel start from zero with its first round; restarting the second
                // round keeps them.
                if (g.duelround == 0) {
                    player->fixed.SeriesWins = 0;
                }
            }
            cars[i]->racestate.Reset();
            if (world == nullptr || !world->saved) {
                Game_PlaceCarAtStart(cars[i], player != nullptr ? player->GridSlot : i, 0);
            }
        }
        if (world != nullptr && world->saved) {
            world->RestoreObjectStates();
        } else {
            Game_SettleCars(GAME_SETTLE_FREE);
        }
        // The recording below begins again, and its frames are counted from zero.
        g.framecounter.store(0);
        // 8.
        Game_SetCarsControlsLive(1);
        if (_RaceRun.levelreplay != nullptr) {
            SetReplayMode(_RaceRun.levelreplay, REPLAY_MODE_RECORD);
        }
        Game_RefreshReplayControls();
    }
    // 9.
    Game_SetPause(2);
    Game_SetAllVolumes();
    Game_ResetRaceCameras();
    t_Window *first = Game_GetViewWindow(0);
    if (first != nullptr && first->message != nullptr) {
        // The first window gets the music message and not GAME_MSG_LEVEL_START, as the level
        // itself has not been started anew.
        first->message(first, 0, GAME_MSG_MUSIC, nullptr);
    }
    if (race.runmode == RUNMODE_DEMO) {
        // The 0 keeps the demo set-up from calling this function again.
        Game_StartDemoCameras(0);
    }
    SetPhysics(DYNAMICS_RUN, 0);
}

// Books what the race leaves behind in two parts. The waiting lap record and the ghost are stored
// in any case where they exist; wins, calendar and rating come after the rule test and are skipped
// for races that do not count.
void Game_EndRaceSession(t_Window *window)
{
    T_GAME_BASE &g = _GameBase;
    _RaceRun.sessionended++;
    if (_InGameBase.levelmessage != nullptr) {
        _InGameBase.levelmessage(window, 0, GAME_MSG_SESSION_END, nullptr);
    }
    T_BEST_TIME &pending = _RaceProgress.pendinglap;
    if (pending.desc.racetime != 0) {
        Game_AddRecordEntry(&pending);
        // Emptied after it is added, so a second call does not enter the same lap twice.
        pending = T_BEST_TIME{};
    }
    if (g.rules.bytes[RULE_GHOST] != 0) {
        Game_SaveGhost();
    }
    const T_PLAYER *first = g.activeplayers[0];
    // A first player with PLAYER_OWN_RULES ends it here. The quick race sets that flag, so it
    // changes no entered or won counts.
    if (g.rules.bytes[RULE_RECORDS] == 0 || (first != nullptr && (first->fixed.Flags & PLAYER_OWN_RULES) != 0)) {
        return;
    }
    const uint32_t n = std::min<uint32_t>(Game_GetFinishCount(), GAME_FINISH_SLOTS);
    for (uint32_t p = 0; p < n; p++) {
        // Finishers come in order of place, with 0 the winner; the first empty place ends the
        // loop.
        T_PLAYER *player = Game_GetFinisher(p);
        if (player == nullptr) {
            break;
        }
        if (T_CATEGORY_CONFIG *config = player->CurrentCategory) {
            config->RacesEntered++;
            if (p == 0) {
                config->RacesWon++;
            }
        }
        T_DATE *date = nullptr;
        T_TIME *time = nullptr;
        if (Game_GetPlayerCalendar(player, &date, &time) && date != nullptr) {
            for (uint32_t day = 0; day < GAME_SESSION_DAYS; day++) {
                Game_NextDay(date);
            }
        }
        cCar *car = player->Car;
        // The rating moves only for a local driver whose car is still in the game's current world;
        // the place p decides the new value.
        if (car != nullptr && car->input.entity == GAME_DRIVER_LOCAL && car->world != nullptr &&
            car->world == g.world && player->CurrentCategory != nullptr) {
            player->CurrentCategory->Rating = Game_UpdateRating(player->CurrentCategory->Rating, p);
        }
    }
}
