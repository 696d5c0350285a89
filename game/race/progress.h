// Race progress and race end: the cars' events (driver input, a lap, the state to send), the
// finish of a car with its tables, places, statistics, records and ratings, the restart in
// place and the end of a race session.
// Threads: the car events and what they call run on the control pass; the display pass reads
// the finish counts, the tables, the places, the flash words and the race-over word, which are
// therefore atomics. The session end and the restart run on the main thread while no world
// step runs.
// Sections: the race's progress record, the car events, the finish, ratings and skill, the
// race end, what later rooms build.
#pragma once
#include <atomic>
#include <cstdint>
#include "game/gamebase.h"
#include "game/records/records.h"

class cCar;
class cVehicule;
struct T_CAR_LAP_RECORD;
struct T_CATEGORY_CONFIG;
struct T_PLAYER;

// ---- the race's progress record -------------------------------------------------------------------

constexpr uint32_t GAME_FINISH_SLOTS = 16;
constexpr uint32_t GAME_POSTRACE_PAGES = 8;
constexpr uint32_t GAME_SESSION_DAYS = 3;        // a race moves the game date on
constexpr uint32_t RULE_RECORDS = 7;           // the rules byte that keeps records and statistics

struct T_FINISH_STANDING {
    std::atomic<uint32_t> value;               // race time, ms
    std::atomic<T_PLAYER *> player;
};
// The white flash of a view when its local player finishes (the in-race display plays it).
struct T_FINISH_FLASH {
    std::atomic<uint32_t> count;               // 1 from the finish on
    std::atomic<uint32_t> place;
    std::atomic<uint16_t> modes[2];            // 3 and 2
    std::atomic<uint32_t> start;               // ms of the game clock at the finish
};
// Zero when made and at every restart (Game_ClearRaceProgress).
struct T_RACE_PROGRESS {
    std::atomic<T_PLAYER *> finishorder[GAME_FINISH_SLOTS];
    T_FINISH_STANDING standings[GAME_FINISH_SLOTS];
    std::atomic<uint16_t> FinishCount;
    std::atomic<uint16_t> LocalFinishCount;
    std::atomic<uint32_t> displayupdates;      // the world's extra display updates asked for
    std::atomic<uint32_t> postracepending;     // every local player is in: the post-race opener waits
    T_FINISH_FLASH flash[GAME_VIEWS];
    uint8_t postracepages[GAME_POSTRACE_PAGES];
    T_BEST_TIME pendinglap;                    // time (desc.racetime) not 0 while pending
    uint32_t lastmusic;                        // the end music played, 0 none
    uint32_t skillatstart;                     // game modes 6 and 7: the first local player's
    // The cup's races so far: won by the local player, his winning time, the opponent's.
    uint8_t cupwon[2];
    uint32_t cupwintime[2], cupopponenttime[2];
};
extern T_RACE_PROGRESS _RaceProgress;
void Game_ClearRaceProgress();   // the tables, counts and flashes; the cup's races stay
inline uint16_t Game_GetFinishCount() { return _RaceProgress.FinishCount.load(std::memory_order_acquire); }
inline T_PLAYER *Game_GetFinisher(uint32_t i)
{
    return i < GAME_FINISH_SLOTS ? _RaceProgress.finishorder[i].load(std::memory_order_acquire) : nullptr;
}

// ---- the car events ------------------------------------------------------------------------------

constexpr uint32_t GAME_PLAYER_INPUT_MASK = 0xFFFFFFFF;
constexpr uint32_t GAME_GHOST_INPUT_MASK = 0xFFFFFF3C;
constexpr uint32_t GAME_BUTTON_CAMERA = 0x2000;
constexpr uint32_t GAME_BUTTON_NEXT_CAMERA = 0x2;

void Game_DriverInputEvent(cCar *car, uint32_t bits, uint32_t mask);

// ---- the finish --------------------------------------------------------------------------------

// A completed lap (arg0 0; laps, lap time and best lap in lap) of game modes 1 to 7.
void Game_OnRaceFinish(cCar *car, uintptr_t arg0, const T_CAR_LAP_RECORD *lap);
void Game_SetPlayerFinished(T_PLAYER *player, uint32_t place, uint32_t value);
void Game_HandOverToAutoPilot(T_PLAYER *player);
void Game_SetSeriesPlacing(T_PLAYER *player);
void Game_SelectPostRacePages(T_PLAYER *player);
void Game_CountRaceStatistics(T_PLAYER *player);
void Game_StoreRaceRecords(T_PLAYER *player);
// On the display pass (the first view's refresh): the post-race opener with the first
// in-race window, once every local player has finished.
void Game_OpenPendingPostRacePage();
// The end music of the local player whose finish completed the count (4 to 7).
uint32_t Game_EndMusicIndex(const T_PLAYER *player);
bool Game_IsLastCupRace();
bool Game_IsLastChampionshipEvent();

// ---- ratings and skill -----------------------------------------------------------------------------

float Game_ExpectedScore(uint32_t difference);
// The rating of the finisher at place p among the FinishCount finishers (ratings from the
// finish table); unchanged with fewer than two.
int32_t Game_UpdateRating(int32_t rating, uint32_t place);
int32_t Game_RatingOf(int32_t rating, uint32_t place, uint32_t finishers, int32_t otherssum);
void Game_UpdateAdaptiveSkill(T_PLAYER *player);
uint32_t Game_AdaptedSkill(uint32_t skill, uint32_t place);

// ---- what later rooms build (stand-ins, named as the real ones) --------------------------------------

void Game_UpdateBestLap(T_PLAYER *player, uint32_t laptime);   // result tables: keeps the time
void Game_AwardRacePrize(T_PLAYER *player, uint32_t place);    // post-race pages
void Game_StartRaceEndReport(T_PLAYER *player);                // online account
void Game_SaveGhost();                                         // ghosts
bool Game_StartRollingStart();                                 // replays (game/replays)

// ---- the menu keys --------------------------------------------------------------------------------

// The menu controls of a local player's menu mapper, as bits.
enum : uint32_t {
    MENU_UP = 0x1, MENU_DOWN = 0x2, MENU_LEFT = 0x4, MENU_RIGHT = 0x8, MENU_OK = 0x10, MENU_BACK = 0x20, MENU_START = 0x40,
};
constexpr uint16_t GAME_KEY_QUALIFIER = 0x180;   // pressed, from the keyboard: 0x100 alone reads as a mouse key
constexpr uint32_t GAME_KEY_FIRST_REPEAT = 400;  // ms
constexpr uint32_t GAME_KEY_REPEAT = 25;         // ms
struct T_MENU_KEYS {
    uint32_t previous, current;      // control bits
    uint32_t repeatat;               // ms of the clock when the held arrows post again
};
extern T_MENU_KEYS _MenuKeys[GAME_ACTIVE_PLAYERS];
// One frame of a player's menu controls at now (ms): new presses post their keys, held arrows
// repeat after 400 ms and then every 25 ms; Start, Back and Ok never repeat. With racing set
// only Start is read (the player's car still races, the race neither paused nor replayed).
void Game_MenuKeysStep(T_MENU_KEYS *keys, uint32_t bits, uint32_t now, bool racing);
// The player's menu mapper read and turned into keys; nothing while GameFlags has 0x2000.
void Game_ControllerMenuKeys(T_PLAYER *player, uint32_t slot);
// The game's poll of every local player's menu controller, installed as intuition's player
// input poll hook at the game's start-up and removed at its shut-down.
void Game_PollLocalPlayerInputs();
void Game_InstallPlayerInputPoll();
void Game_RemovePlayerInputPoll();
// The menu mapper's control bits of the player (front end; a stand-in reads none).
uint32_t Game_ReadMenuMapper(T_PLAYER *player, uint32_t slot);
