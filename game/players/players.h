// Players: the profiles of the local, computer and network players. A player is a list node
// with its name, a controller configuration per input device, a configuration per car
// category and per vehicle, the set of unlocked items, its settings and statistics (the fixed
// part that the profile record saves) and its own records file, the tool set-up
// "AppZVXRecords_" + name, kept enciphered in the session folder.
// A name names a file only when Game_IsSafePlayerName accepts it, so a records file always
// lies in the session folder whoever typed or sent the name.
// Threads: the lists change under the "Profiles" semaphore, the level records under "Records".
// Sections: records, names, players, the active players, categories and vehicles, devices,
// access, records files, the report, what the race reads, the players file.
#pragma once
#include <cstddef>
#include <cstdint>
#include "exec/lists.h"
#include "car/gameservices.h"
#include "exec/strings.h"
#include "game/gamebase.h"

class cCar;
struct T_TEXTURE;
struct T_TOOL_SETUP;

// ---- records -----------------------------------------------------------------------------------

constexpr uint32_t PLAYER_VERSION = 10;
constexpr uint32_t PLAYER_FIXED_SIZE = 2360;
constexpr uint32_t PLAYER_NAME_MAX = 63;           // bytes of a name that names a file
constexpr uint32_t PLAYER_GAME_MODES = 9;
constexpr uint32_t PLAYER_CAR_SETTINGS = 8;
constexpr uint32_t PLAYER_DEVICE_VALUES = 23;
constexpr uint32_t PLAYER_LEVEL_RANKS = 32;
constexpr uint32_t PLAYER_SNAPSHOT_BYTES = 2048;
constexpr float PLAYER_CAR_SETTING = 50.0f;
constexpr const char *PLAYER_DEVICE = "keyboard";
constexpr const char *PLAYER_PILOT = "G02Pilot";
constexpr const char *PLAYER_RECORDS_PREFIX = "AppZVXRecords_";

// The configuration of one car category (node named after the category).
struct T_CATEGORY_CONFIG {
    t_Node node;
    STRING VehicleName;              // default: the category's first vehicle
    STRING EventName;                // default: the category's first level
    // Per game mode: first, second, third and other places; mode 3 keeps cups won, won
    // without a lost race, a counter not used and cups lost, mode 4 the same for championships.
    uint16_t podium[PLAYER_GAME_MODES][4];
    uint32_t CategoryId;
    uint32_t RacesEntered;
    uint32_t RacesWon;
    int32_t Rating;                  // 1499
    uint32_t Skill;                  // 50 to 100, 70
    uint32_t reserved;
};

// The configuration of one vehicle (node named after the vehicle).
struct T_OBJCONFIG {
    t_Node node;
    STRING VehicleName;
    STRING SkinName;
    float settings[PLAYER_CAR_SETTINGS];   // 50.0 each
};

// The configuration of one input device (node named after the device): two tables the car's
// input device reads, only created zeroed, saved and restored here, and force feedback.
struct T_CAR_DEVICE_CONFIG {
    t_Node node;
    STRING DeviceName;
    uint32_t values[PLAYER_DEVICE_VALUES];
    uint16_t shorts[PLAYER_DEVICE_VALUES];
    uint16_t feedback[2];            // 50, 100
    uint16_t reserved;
};

// A player's set of unlocked items, in the form of a reward record.
using T_PLAYER_ACCESS = T_REWARD_RECORD;

// The saved fixed part, the memory image the profile record stores (2,360 bytes, in order).
struct T_PLAYER_FIXED {
    uint16_t Version;                // 10
    uint16_t FixedSize;              // 2360
    uint32_t TotalSize;              // of the packed record; computed when packed
    uint32_t DevConfigCount, CategoryConfigCount, ObjConfigCount;
    char LicensePlate[16];           // "Kovalo"
    uint16_t Opponents;              // 15
    uint16_t LocalPlayers;           // 1
    uint16_t GameMode;
    uint8_t SeriesWins;
    uint8_t CustomLaps;              // 1
    uint16_t StateBits;              // bit 0 clear: a new item waits to be shown; bit 1 uploaded
    uint16_t reserved46;
    uint16_t Country;                // index into the "Countries" texts
    uint8_t StartPosition;
    uint8_t reserved51;
    uint16_t Difficulty;             // 50
    uint16_t RandomNumber;
    uint8_t Sex;
    uint8_t CupRaces;                // 2
    uint8_t AccessCount;
    uint8_t reserved59;
    uint32_t ScoreRank;
    uint32_t Index;                  // list position at creation
    uint32_t NetworkId;
    uint32_t reserved72;
    uint32_t GameOptions;            // 0x8800
    uint32_t Flags;                  // 0x21; 0x4000 custom race rules
    uint32_t CategoryId;
    uint32_t CameraState;
    T_DATE Date;                     // 2008, 3, 1
    T_TIME Time;                     // 12:00:00
    uint8_t reserved99;
    uint8_t MusicVolume, MasterVolume, EffectsVolume;   // 10 each
    uint8_t reserved103;
    uint8_t Reverb;
    uint8_t reserved105[3];
    uint16_t AudioSwitch;
    uint16_t DeviceType;
    uint8_t Aids[6];                 // 1 each
    uint8_t reserved118[2];
    uint16_t RaceDisplay;            // 0xFE80
    uint16_t ViewDistance;           // 1000
    uint16_t FarDetail;              // 200
    uint16_t reserved126;            // 128
    int8_t OpponentDetail;
    uint8_t reserved129[2];
    uint8_t EnvMapMode;
    uint32_t EnvMapSize;             // 256
    uint32_t TextureSize;            // 2048
    uint32_t ShadowMapSize;          // 256
    uint8_t SceneQuality;            // 2
    uint8_t ShadowMode;              // 2
    int8_t SceneDetail;
    int8_t ViewDetail;
    int8_t OwnCarDetail;
    uint8_t reserved149;
    uint8_t QuickRace;
    uint8_t SpeedUnit;
    uint8_t reserved152[28];
    uint8_t Snapshot[PLAYER_SNAPSHOT_BYTES];   // the 64 × 32 car snapshot's pixels
    uint32_t SnapshotTexture;        // run-time; cleared when read
    uint32_t LevelRanks[PLAYER_LEVEL_RANKS];
};
static_assert(sizeof(T_PLAYER_FIXED) == PLAYER_FIXED_SIZE, "the saved fixed part is 2,360 bytes");
static_assert(offsetof(T_PLAYER_FIXED, Date) == 92 && offsetof(T_PLAYER_FIXED, RaceDisplay) == 120 &&
                  offsetof(T_PLAYER_FIXED, Snapshot) == 180 && offsetof(T_PLAYER_FIXED, LevelRanks) == 2232,
              "the fixed part's offsets are the record's");

struct T_PLAYER {
    t_Node node;                     // name: Name's text; priority: minus the index
    t_List DevConfigs;               // "Dev Configs": T_CAR_DEVICE_CONFIG
    t_List CategoryConfigs;          // "Category Configs": T_CATEGORY_CONFIG
    t_List ObjConfigs;               // "Obj Configs": T_OBJCONFIG
    T_PLAYER_ACCESS Access;
    T_CATEGORY_CONFIG *CurrentCategory;
    T_OBJCONFIG *CurrentObjConfig;
    T_CAR_DEVICE_CONFIG *CurrentDevice;
    T_TOOL_SETUP *RecordsFile;       // null until first used
    cCar *Car;                       // while a race runs
    T_TEXTURE *snapshot;             // the 64 x 32 "SnapShot" texture of fixed.Snapshot; null until made
    STRING Name;
    STRING DeviceName;               // "keyboard"
    STRING ControllerText;           // the player's controller configuration text
    STRING PilotName;                // "G02Pilot"
    STRING PilotExtra;
    uint32_t reserved;
    uint32_t EventPoints;            // of the current event; cleared at each race start
    uint32_t TotalPoints;            // of the current cup or championship
    uint8_t Place, SeriesPlace, spare, GridSlot;
    T_PLAYER_CONFIG CarConfig;       // what the player's car reads; its address names the player to the records
    T_PLAYER_FIXED fixed;            // from Version on: saved
};

// ---- names ----------------------------------------------------------------------------------------

// 1 to 63 bytes, no control byte, and unchanged by RemoveIllegalFileNameChars.
bool Game_IsSafePlayerName(const char *name);

// ---- players -------------------------------------------------------------------------------------------

// A new player at the list's end with the defaults, a configuration per car category, the
// game's unlocked items and the given category current; null (with a line) for a name that
// cannot name a file or when memory is short. Counts a local player in the game configuration.
T_PLAYER *Game_CreateNewPlayer(t_List *list, const char *name, uint32_t categoryid, uint32_t index);
// Under "Profiles": a player of "Players", active in slot 0, its records file opened or made.
T_PLAYER *Game_CreateNewLocalPlayer(const char *name, uint32_t categoryid, uint32_t index);
uint32_t Game_CountPlayers();   // stored in the game configuration
T_PLAYER *Game_FindPlayer(t_List *list, const char *name);
// The free function of the player lists: everything of the player but its node.
void Game_FreePlayerNode(t_Node *node);
// Frees everything of the player, closes its records file (kept on disk), unlinks and frees
// the node and uncounts a local player.
void Game_DeletePlayer(T_PLAYER *player);
// Records file first (a temporary file, then renamed), then the old file goes, then the
// entries and the name change; false, nothing changed, when the name is refused or the file
// cannot be written.
bool Game_RenamePlayer(T_PLAYER *player, const char *newname);

// ---- the active players ----------------------------------------------------------------------

// Puts the player into the slot (clamped to 3); slot 0 also decides the game's options.
void Game_SetActivePlayer(T_PLAYER *player, uint16_t slot);
bool Game_IsActivePlayer(T_PLAYER *player);
inline T_PLAYER *Game_GetActivePlayer()
{
    return _GameBase.activeplayers[_GameBase.activeplayer < GAME_ACTIVE_PLAYERS ? _GameBase.activeplayer : 0];
}

// ---- categories and vehicles -------------------------------------------------------------------

// The player's configuration of the category, made from the category when missing, becomes
// current (and the game's active category when asked), with its vehicle's configuration. An
// id the game does not know leaves the player without a current category; null then.
T_CATEGORY_CONFIG *Game_SetPlayerCategory(T_PLAYER *player, uint32_t categoryid, bool makeactive);
T_CATEGORY_CONFIG *Game_FindPlayerCategoryConfig(T_PLAYER *player, uint32_t categoryid);
T_GAME_CATEGORY *Game_FindCategory(uint32_t categoryid);
// A new configuration of the category at the list's end, with the category's defaults.
T_CATEGORY_CONFIG *Game_NewPlayerCategoryConfig(T_PLAYER *player, T_GAME_CATEGORY *category);
// The player's configuration of the template's vehicle, or a new one with its skin (or the
// vehicle's default skin).
T_OBJCONFIG *Game_NewPlayerObjConfigNode(T_PLAYER *player, const T_OBJCONFIG *objtemplate);
T_OBJCONFIG *Game_UpdatePlayerObjConfig(T_PLAYER *player, const char *vehicle, const char *skin);
void Game_InitCarObjConfig(T_OBJCONFIG *config);
// The game mode becomes the active category's first one unless the category has it.
void Game_ValidatePlayerGameMode(T_PLAYER *player);

// ---- devices -----------------------------------------------------------------------------------------

T_CAR_DEVICE_CONFIG *Game_GetDeviceConfig(T_PLAYER *player);        // of DeviceName, made when missing
T_CAR_DEVICE_CONFIG *Game_GetPlayerDeviceConfig(T_PLAYER *player);  // the current one

// ---- access --------------------------------------------------------------------------------------------

bool Game_PlayerHasAccess(T_PLAYER *player, const char *item);
// A new item clears bit 0 of the state bits (shown as new); a present one changes nothing.
void Game_AddPlayerAccess(T_PLAYER *player, const char *item);

// ---- records files ------------------------------------------------------------------------------------

// Unless open: opens the records file and restores its records, or makes a new empty one
// (also in place of one that cannot be read). False only when no file can be named.
bool Game_OpenPlayerRecords(T_PLAYER *player);
// The player's entries into its records file, or (null) every entry of no local player into
// the game's "AppZVXRecords"; saved enciphered, through a temporary file.
bool Game_WritePlayerRecords(T_PLAYER *player);
bool Game_DeletePlayerRecordsFile(T_PLAYER *player);
// Under "Records": the player's entries leave every level; then the file goes.
void Game_RemovePlayerRecords(T_PLAYER *player);
void Game_MarkPlayerRecords(const char *name);
void *Game_FindPlayerBestRecord(T_PLAYER *player);   // the entry, or null
bool Game_PlayerHasReplay(T_PLAYER *player);
// The records file's path in the session folder (without ".crf"), into out; false without one.
bool Game_GetPlayerRecordsPath(const char *name, char *out, uint32_t size);

// ---- the report -------------------------------------------------------------------------------------

// Mode 1: the player's lines through the log (the console tool shows them).
void Game_ReportPlayer(T_PLAYER *player, uint32_t mode);

// ---- what the race reads of a player -----------------------------------------------------------

// The vehicle of the player's current category; null without one.
const char *Game_GetPlayerVehicleName(T_PLAYER *player);
// The player's game date and time; false without a player.
bool Game_GetPlayerCalendar(T_PLAYER *player, T_DATE **date, T_TIME **time);

// ---- the players file -----------------------------------------------------------------------------

// The packed record and the players file: game/players/profile.h.
void Game_SavePlayers();
