// The race: the rules of a race and its run modes, the level install (Game_RunLevel), the
// post-install step and the level start with the start countdown, the cup and championship
// step between races, and the in-race windows with their views and mirrors.
// Threads: the install, the post-install step, the windows' message functions and the race
// end run on the main thread (or inside a level request) while no world step runs; the
// countdown hook runs on the control pass; the views draw on the display pass and write
// nothing a step reads.
// Sections: rules and run modes, the install's sizes and places, the race run, the
// countdown, race views, in-race windows, replay records, the race callbacks.
#pragma once
#include <atomic>
#include <cstdint>
#include "exec/handlers.h"
#include "game/cameras/cameras.h"
#include "game/gamebase.h"
#include "intuition/menu.h"
#include "vision/context.h"

struct T_PLAYER;
struct T_SOUND_RESOURCE;
struct T_VIEWPORT;
struct t_Replay;
struct t_scene;
struct t_object;

// ---- rules and run modes ------------------------------------------------------------------------

// Bytes of the level rules the race run reads or sets.
enum : uint32_t {
    RULE_GHOST = 0, RULE_LAPS = 1, RULE_DAMAGE = 2, RULE_OUT_OF_RACE = 3, RULE_CONTROLS_HELD = 5, RULE_QUIT_KEY = 6,
    RULE_RESTORE_STATES = 8, RULE_COUNTDOWN = 9, RULE_TIME_LIMIT = 10, RULE_MODE_8 = 12, RULE_COMPUTER_SETUP = 14,
    RULE_PREPARED_A = 15, RULE_PREPARED_B = 16, RULE_COMPUTER_CARS = 18,
};
// Bits of a player's flag word the rules read.
constexpr uint32_t PLAYER_KEEP_DAMAGE = 0x20;
constexpr uint32_t PLAYER_OWN_RULES = 0x4000;
constexpr uint32_t GAME_MODES = 12;

// The rules of game mode _GameBase.GameMode for the player and the sub-mode, the flags that
// follow them, the tire-mark level, the race value and the scene detail.
void Game_SetupLevelRules(T_PLAYER *player, uint32_t submode);
inline uint16_t Game_GetRulesComputerCars()
{
    return uint16_t(_GameBase.rules.bytes[RULE_COMPUTER_CARS] | _GameBase.rules.bytes[RULE_COMPUTER_CARS + 1] << 8);
}

// Run modes (the level's sub-mode): 0 presentation, 1 demo, 2 and 3 a free run, 4 a race.
enum : uint32_t { RUNMODE_PRESENTATION = 0, RUNMODE_DEMO = 1, RUNMODE_FREE = 2, RUNMODE_FREE_2 = 3, RUNMODE_RACE = 4 };

// ---- the install's sizes and places ---------------------------------------------------------------

constexpr uint32_t MIB = 1024 * 1024;
constexpr uint32_t GAME_CAR_TEXTURE_START = 4096;
constexpr uint32_t GAME_CAR_TEXTURE_RESERVE = 0x1300000;   // bytes kept for what is not a car

// The free video memory in bytes; 0 when the graphics module cannot tell.
uint32_t Game_GetFreeVideoMemory();
// The world's texture size for that free memory (0: unknown), the limit in force and the
// player's texture detail.
uint32_t Game_WorldTextureSize(uint32_t freebytes, uint32_t limit, uint32_t detail);
// The cars' texture size: 4096 when the free memory is unknown (0), else halved until
// the cars' textures and their mip levels fit beside the reserve; then limit and detail.
uint32_t Game_CarTextureSize(uint32_t cars, uint32_t freebytes, uint32_t limit, uint32_t detail);
// The grid position of local player i for the rules, the game mode and the player's choice.
uint32_t Game_LocalGridPosition(uint32_t i, uint16_t computercars, uint16_t gamemode, uint32_t playerflags,
                                uint8_t chosen);
// The grid position of the duel car at world index i (0 or 1) in the round.
inline uint32_t Game_DuelGridPosition(uint32_t i, uint16_t round) { return (round & 1) == 0 ? 1 - (i & 1) : (i & 1); }
// In-race views for the players in race: a fourth fills the screen beside three.
inline uint16_t Game_CountRaceViews(uint16_t players) { return players == 3 ? 4 : players; }

// ---- the race run ----------------------------------------------------------------------------------

constexpr uint32_t GAME_REPLAY_FRAMES = 60;
constexpr uint32_t GAME_REPLAY_CHUNKS = 10;
constexpr uint32_t GAME_GHOST_REPLAY_CHUNKS = 256;   // the format's maximum: a kept lap is whole
constexpr uint32_t GAME_SETTLE_GRID = 80;
constexpr uint32_t GAME_SETTLE_FREE = 180;
constexpr uint32_t GAME_FREE_START = 15;             // start position of run modes 2 and 3
constexpr float GAME_FREE_VALUE = 250.0f;

// The race run's own state beside the two base records.
struct T_RACE_RUN {
    t_Replay *levelreplay;           // the replay recorded of the race; owned
    t_Window *gamewindow;            // of the running level
    t_scene *medals, *timers;        // the trophy scenes beside the level's race-over and cup scenes
    t_object *laurel;                // the cup's "Laurel"; null: the cup is not shown
    T_PLAYER *lapplayers[GAME_RACERS];   // the lap table's players, slot by slot
    uint32_t bestlaps[GAME_RACERS];  // the best-lap table, ms
    uint32_t installms;              // ms the last install took
    uint32_t texturesizes[2];        // world and cars, as the last install chose them
    uint32_t racecounter;
    uint32_t ghostready;             // a ghost race starts its ghost replay instead of the countdown
    uint32_t drawingstopped;         // 1 while the cars settle: the views do not draw
    uint32_t sessionended;           // race sessions ended by a window's close
    uint32_t raceends;               // races ended (Game_EndRace)
};
extern T_RACE_RUN _RaceRun;

// Runs the level chosen in the menus (Game_RunSelectedLevel), then its post-install step.
void Game_StartSelectedRace(uint32_t submode, uint32_t postarg, t_GameWindowMessage message);
// The level's in-race window, or null when nothing was installed.
t_Window *Game_RunSelectedLevel(uint32_t submode, t_GameWindowMessage message);
// The level install; the in-race window of the last player in race (null without one), or the
// game window's child "Game" when there is one (then nothing is installed).
t_Window *Game_RunLevel(t_Window *gamewindow, const char *levelname, uint32_t submode, t_Replay *replay,
                        t_GameWindowMessage message);
void Game_PostLevelInit(uint32_t runmode, uint32_t postarg);
void Game_InitAllObjects(uint32_t runmode);
void Game_FreeLevelReplay();
// The cars settled for frames physics frames with the window drawing stopped.
void Game_SettleCars(uint32_t frames);
void Game_StartLevel(uint32_t postarg);
void Game_ResetRaceState();
void Game_ClearLapTables();
void Game_ResetBestLaps();
void Game_InitViewCameras();
void Game_StartDemoCameras(uint32_t restart);
void Game_AdvanceCupRace();
void Game_AdvanceChampionshipEvent();
void Game_RestartRace();                              // the running level reset for a new race
// The home page stand-in's race, as the program's settings choose it (quickrace.cpp): by
// default the first category's first level, the active player and three computer cars, game
// mode 1, one lap (the player's own rules). False without a player, a category or a level.
struct T_QUICK_RACE {
    uint32_t gamemode, laps, computers, players;
    char level[64];                             // empty: the category's first
    char cars[GAME_ACTIVE_PLAYERS][64];         // per local player; empty: its own car
};
T_QUICK_RACE Game_ReadQuickRace();              // the settings held against the first category
bool Game_SetupQuickRace();

// ---- the countdown ----------------------------------------------------------------------------------

constexpr uint32_t GAME_COUNTDOWN_STEP = 1000;   // ms a lamp waits
constexpr uint16_t GAME_COUNTDOWN_STEPS = 20;
constexpr uint16_t LAMP_OFF = 0, LAMP_RED = 1, LAMP_GREEN = 2;
void Game_StartCountdown();
void Game_CountdownHook(T_Hook *hook);   // "Countdown hook" of "main game"

// ---- race views --------------------------------------------------------------------------------------

constexpr int16_t GAME_XGAME_PRIORITY = 5;
constexpr uint32_t GAME_MIRRORS = 3;
constexpr float GAME_MIRROR_NEAR = 20.0f;
constexpr float GAME_MIRROR_FAR = 7000.0f;
constexpr uint8_t GAME_DETAIL_PRESENTATION = 0xF6;
constexpr uint8_t GAME_DETAIL_VIDEO = 0x9C;

// The handler of a race view ("XGame" in its window's handler list), also of a mirror.
struct T_XGAME_HANDLER {
    t_Handler handler;
    t_Window *window;                // the in-race or mirror window
    t_List selection;                // of the viewport
    uint32_t viewdefaults[2];        // 0x80 and 3
    T_RACE_VIEW_CAMERA camera;       // the view's race camera (game/cameras)
    t_camera previous;               // the viewport's camera of the previous frame
    uint16_t widths[2];              // the screen width
    t_Window *mirrors[GAME_MIRRORS]; // rear, left, right
    T_3D_CONTEXT *mirrorcamera;      // a mirror's camera object
    cCar *target;                    // the car the view follows
    t_object *hidden[2];             // not drawn in this view (the own car's parts)
    T_VIEWPORT *viewport;
    T_TEXTURE *textures[2];
    uint16_t index;                  // 0 to 3
    uint16_t mirror;                 // 1 for a mirror, plus its slot + 1 in the next byte
    uint32_t bestlapreference;       // 0xFFFFFFFF none
    T_XGAME_HANDLER *parent;         // a mirror's view
    t_object *hiddenpart;            // the car part a mirror hides
    uint8_t detail;                  // of the viewport
    uint8_t shown;                   // a mirror is shown
    uint16_t slot;                   // a mirror's slot
    t_Menu context;                  // "InGame Context"
    T_SOUND_RESOURCE *listener;      // a main view's "Cam" listener (game/sound); null none
    float fov;                       // degrees: 60 as its viewport is made (Game_NewRaceViewport)
    uint16_t viewmode;               // 6 once its viewport is made
};

// The window of a view's handler; null without one.
t_Window *Game_GetViewWindow(uint32_t view);
t_Window *Game_NewXGameWindow(t_Window *gamewindow, uint16_t index, uint32_t submode, t_GameWindowMessage message);
T_XGAME_HANDLER *Game_NewXGameHandler(t_Window *window, uint16_t index);
t_Window *Game_NewMirror(t_Window *racewindow, T_XGAME_HANDLER *view, uint16_t slot, t_GameWindowMessage message);
void Game_UpdateMirrors(T_XGAME_HANDLER *view);
// Each view's and mirror's camera into its previous-frame copy (what the dynamics'
// Game_SnapshotPlayerCameras asks of the game).
void Game_SnapshotViewCameras();
void Game_RestoreFirstView();
// The last in-race window closes: the level goes, the front end comes back.
void Game_EndRace(T_XGAME_HANDLER *view, t_Window *window);

// ---- in-race windows -----------------------------------------------------------------------------------

constexpr uint32_t GAME_MSG_ENVMAPS = 0x8019;
constexpr uint32_t GAME_MSG_PREPARE = 0x801A;
constexpr uint32_t GAME_MSG_POST_PREPARE = 0x801B;
constexpr uint32_t GAME_MSG_LEVEL_START = 0x801C;
constexpr uint32_t GAME_MSG_MUSIC = 0x801D;
constexpr uint32_t GAME_MSG_SESSION_END = 0x801F;
enum : uint32_t {
    INGAME_SURFACES = 0x101, INGAME_PAUSE = 0x102, INGAME_DYNAMICS = 0x103, INGAME_CLEAR = 0x105, INGAME_DEMO = 0x106,
    INGAME_CAMERAS = 0x110, INGAME_WORLD = 0x111, INGAME_VEHICULE = 0x112, INGAME_ACOUSTIC = 0x113,
};
constexpr const char *GAME_DOCK_LEFT = "DockLeft";
// The message function of the in-race windows.
uint32_t Game_InRaceWindowMessage(t_Window *window, uint32_t item, uint32_t message, void *data);

// ---- the race callbacks ----------------------------------------------------------------------------------

class cVehicule;

// The lap callbacks of a car by its driver: a local or network player's, a ghost's, a computer
// player's; codes 1 (buttons), 2 (a lap, b the lap record) and 3 (send the frame); each
// event is also counted (game/race/progress.h does the rest).
void Game_PlayerCarEvent(cVehicule *car, uint32_t code, uintptr_t a, uintptr_t b);
void Game_GhostCarEvent(cVehicule *car, uint32_t code, uintptr_t a, uintptr_t b);
void Game_AutoPilotCarEvent(cVehicule *car, uint32_t code, uintptr_t a, uintptr_t b);

enum : uint32_t { GAME_EVENTS_PLAYER = 0, GAME_EVENTS_GHOST = 1, GAME_EVENTS_COMPUTER = 2, GAME_EVENT_CALLBACKS = 3 };
constexpr uint32_t GAME_EVENT_CODES = 4;   // 1 to 3 used; any other code counts under 0
// Written on the control pass, read by the tests.
struct T_GAME_CAR_EVENTS {
    std::atomic<uint32_t> counts[GAME_EVENT_CALLBACKS][GAME_EVENT_CODES];
};
extern T_GAME_CAR_EVENTS _GameCarEvents;
void Game_ClearCarEvents();

// ---- what later rooms build (stand-ins, named as the real ones) ---------------------------------------------

void Game_EndRaceSession(t_Window *window);        // race end (game/race/raceend.cpp)
void Game_LoadGhost();                             // replays and ghosts
void Game_RemoveGhostPlayer();
void Game_EndFrameStats();                         // frame statistics (game/display)
void Game_PrepareRaceTables();                     // result tables
void Game_OpenDynDebugWindow(T_XGAME_HANDLER *view);     // the in-game editors
void Game_OpenCameraEditorWindow(t_Window *window);
void Game_OpenWorldEditorWindow(t_Window *window);
void Game_OpenVehiculeEditorWindow(t_Window *window);
void Game_OpenAcousticEditorWindow(t_Window *window);
void Game_OpenSurfaceEditorWindow(t_Window *window);
