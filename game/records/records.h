// Records and best times, race scoring, rewards and events. Every level keeps two lists of
// record entries in its node of "Level Records": times (race times and best laps, lower is
// better) and scores (event scores, higher is better). Entries come in as T_BEST_TIME, are
// found by filters, sorted after a blob is read, and travel as the records blob: the
// players' records files, the game's "AppZVXRecords" and the online payloads. Blob numbers
// are little-endian and read field by field; a reader checks every count and text length
// against the bytes it has and refuses a blob that does not fit, changing no list.
// The scoring turns a race into a scored T_RACE_DESC (gamebase.h) against the level's
// medal thresholds, which the level script's "Ref_Times" gives.
// Threads: the level records change under the "Records" semaphore (_GameBase.records).
// Sections: level records, insertion and search, walks by player name, the records blob,
// records files, reference times, the race description and scoring, events, rewards and
// championships, the car's lap record.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/strings.h"
#include "game/gamebase.h"

struct t_Script;
struct T_PLAYER;
struct T_BITMAP;

// ---- level records ---------------------------------------------------------------------------------

// A record entry of a level's list: the node is named after the player.
enum : uint16_t {
    RECORD_FOREIGN = 0,              // loaded from elsewhere
    RECORD_NEW = 1,                  // not yet uploaded
    RECORD_UPLOADED = 2,
};
struct T_RECORD_ENTRY {
    t_Node node;                     // name: player's text
    uint16_t flags;                  // RECORD_
    STRING player;                   // owned
    STRING vehicle;                  // owned
    T_RACE_DESC desc;                // racetime compared in the time list, score in the score list
};

// A level's records: a node of "Level Records", named after the level.
struct T_LEVEL_RECORDS {
    t_Node node;                     // name: the owned text's
    STRING name;                     // owned
    t_List times;                    // "BestTimes": T_RECORD_ENTRY
    t_List scores;                   // "BestScores": T_RECORD_ENTRY
    uint32_t timecount, scorecount;  // as last written or read
};

// The "Level Records" node of the level, made with its two empty lists when missing; null
// for a null or empty name or when memory is short.
T_LEVEL_RECORDS *Game_GetLevelRecords(const char *levelname);
T_LEVEL_RECORDS *Game_FindLevelRecords(const char *levelname);   // null when missing
// The free function of "Level Records" and of the entry lists (EmptyList frees the node).
void Game_FreeLevelRecordsNode(t_Node *node);
void Game_FreeRecordEntryNode(t_Node *node);
// Under "Records": every level's two lists emptied, their counts 0 (the levels stay).
void Game_ClearAllRecords();
// Every level node goes too: the end of the game.
void Game_FreeAllLevelRecords();

// ---- insertion and search -----------------------------------------------------------------------------

// The form in which a record is handed over: texts are the caller's.
struct T_BEST_TIME {
    const char *level;
    const char *player;
    const char *vehicle;
    const void *snapshot;            // the player's car snapshot picture; not stored
    T_RACE_DESC desc;
};

// Filter mask bits and the lists.
enum : uint32_t {
    RECORD_SAME_MODE = 1,
    RECORD_SAME_CLASS = 2,
    RECORD_SAME_LAPS = 4,
    RECORD_TIMES = 0,
    RECORD_SCORES = 1,
};
constexpr uint32_t RECORD_MIN_TIME = 30001;     // ms: a shorter time is refused
constexpr uint32_t RECORD_MAX_SCORE = 699999;   // a higher score is refused, and 0

// The stored entry: the player's entry of the same kind, replaced (and flagged new) only when
// strictly better, else a new one; null when refused (value out of range, no such level).
// Insertion and search leave "Records" to the caller (the race end, the record hook).
T_RECORD_ENTRY *Game_InsertBestTime(const T_BEST_TIME *entry, uint32_t mask, uint32_t list);
T_RECORD_ENTRY *Game_AddRecordEntry(T_BEST_TIME *entry);   // lap record: laps become 1, mask 4
T_RECORD_ENTRY *Game_AddRaceRecord(const T_BEST_TIME *entry);    // mask 5, times
T_RECORD_ENTRY *Game_AddScoreRecord(const T_BEST_TIME *entry);   // mask 3, scores
// The best entry passing the filters (null filters pass all); ties keep the earlier entry.
T_RECORD_ENTRY *Game_FindBestRecord(const char *level, const char *vehicle, const char *player, uint8_t laps,
                                    uint8_t gamemode, uint8_t rankclass, uint32_t mask, uint32_t list);
T_RECORD_ENTRY *Game_FindBestScoreEntry(const char *level, const char *vehicle, const char *player, uint8_t gamemode,
                                        uint8_t rankclass);
// Without a level: the highest score of every level.
T_RECORD_ENTRY *Game_FindBestRecordEntry(const char *level, const char *vehicle, const char *player);
T_RECORD_ENTRY *Game_FindBestLapEntry(const char *level, const char *vehicle, const char *player);
T_RECORD_ENTRY *Game_FindBestTimeForMode(const char *level, const char *vehicle, const char *player, uint16_t gamemode);
// The record kind (laps byte) of a game mode's race records.
uint32_t Game_GetRecordKindForMode(uint16_t gamemode);
// Comparisons for SortList: non-zero when a goes after b.
long Game_SortByTime(t_Node *a, t_Node *b);     // laps ascending, then time ascending
long Game_SortByScore(t_Node *a, t_Node *b);    // score descending
void Game_SortLevelRecords(T_LEVEL_RECORDS *level);   // both lists; counts refreshed

// ---- walks by player name (the caller holds "Records") -----------------------------------------------

void Game_RenameRecordEntries(const char *from, const char *to);
void Game_RemoveRecordEntries(const char *name);
void Game_MarkRecordEntries(const char *name);            // the entries' flag word becomes 1

// ---- the records blob -----------------------------------------------------------------------------------

constexpr uint32_t RECORDS_HEADER = 12;
constexpr uint16_t RECORDS_VERSION = 9;
constexpr uint32_t RECORDS_LEVEL_SLACK = 112;     // allocated per level record
constexpr uint32_t RECORDS_SLACK = 10000;         // allocated per blob
enum : uint32_t {
    RECORDS_MODE_ALL = 0,            // all entries, or with a player only his
    RECORDS_MODE_FILE = 1,           // without a player: not of a local player; with one: only his
};

// Bytes of the level records of the selection: a name (null: every entry of no local
// player); each level's two counts are refreshed.
uint32_t Game_GetRecordsBlobSize(T_PLAYER *player, bool newonly);
// Writes the level records into buffer (at most size bytes); the end, or null when they do
// not fit. With new only, a player's entries flagged 1 become 2.
uint8_t *Game_WriteRecords(uint8_t *buffer, uint32_t size, T_PLAYER *player, bool newonly);
// A whole blob (header, level records, zeros to its size) in exec memory, its size in *size.
void *Game_PackRecordsForUpload(T_PLAYER *player, bool newonly, uint32_t *size);
// The blob of the entries named after name (null: of no local player), in exec memory.
void *Game_MakeRecordsBlob(const char *name, uint32_t *size);
// Under "Records": reads a blob into the level records, then sorts; false, and no list
// changed, when it does not fit what it claims.
bool RestoreRecordsFromConfig(const void *blob, uint32_t size, uint32_t mode, T_PLAYER *player, uint32_t clearflags);
// Writes a blob's race description at p and reads one back (24 bytes, field by field).
void Game_PutRaceDesc(uint8_t *p, const T_RACE_DESC *desc);
void Game_GetRaceDesc(const uint8_t *p, T_RACE_DESC *desc);

// ---- records files --------------------------------------------------------------------------------------

constexpr const char *GAME_RECORDS_NAME = "AppZVXRecords";

// The game's records file (the set-up named name, enciphered): opened, or made empty; its
// blob read in mode 1 with clear flags when its version is 9. False when none can be had.
bool Game_OpenGameRecords(const char *name);
void Game_CloseGameRecords();

// ---- reference times --------------------------------------------------------------------------------------

// The level script's "Ref_Times" into the car's reference and the medal thresholds.
void Game_LoadReferenceTimes(t_Script *levelscript);
// The medal thresholds from the reference for the game mode: lap L, L + 2,000, L + 5,000;
// race R, R + 7,000, R + 15,000.
void Game_SetMedalThresholds(uint16_t gamemode);

// ---- the race description and scoring ------------------------------------------------------------------

void Game_ClearRaceDesc(T_RACE_DESC *desc);   // zero, unbeaten 1
void Game_SetRaceDesc(T_RACE_DESC *desc, uint8_t rankclass, uint8_t gamemode, uint8_t bonuslevel, uint8_t laps);
uint8_t Game_GetLapTimeMedal(uint32_t time);    // 0 to 3
uint8_t Game_GetRaceTimeMedal(uint32_t time);
// Medals, the fastest-lap and unbeaten flags and the score of a race the car drove.
constexpr uint32_t PLAYER_CUSTOM_RACE = 0x4000;   // the player's flag word: custom race
void Game_ScoreRace(T_RACE_DESC *desc, cCar *car);
// The same from the car's times: the player's custom race has no race medal.
void Game_ScoreRaceOf(T_RACE_DESC *desc, uint32_t bestlap, uint32_t racetime, const T_PLAYER *player, bool fastest);

// ---- events ---------------------------------------------------------------------------------------------

constexpr uint32_t EVENT_QUANTITIES = 12;
// Quantity index applied to a running total: its value (or maximum) added, or the total
// multiplied by it (the bonus factor as a float, truncated).
int32_t Game_ApplyEventQuantity(T_RACE_DESC *desc, uint32_t index, int32_t total, bool maximum);
int32_t Game_GetEventValue(T_RACE_DESC *desc, uint32_t index);
int32_t Game_GetEventMaxValue(T_RACE_DESC *desc, uint32_t index);
uint32_t Game_ComputeEventScore(T_RACE_DESC *desc);
uint32_t Game_ComputeMaxEventScore(T_RACE_DESC *desc);
uint32_t Game_GetEventRowCount(const T_RACE_DESC *desc);   // 8, 6 or 0
uint32_t Game_GetEventRowType(const T_RACE_DESC *desc, uint32_t row);   // the quantity
uint32_t Game_GetEventTypeText(uint32_t index);            // a game text id
const char *Game_GetEventUnitText(uint32_t index);         // "+", "x", "=" or ""
uint32_t Game_GetPrizeForPlace(const T_RACE_DESC *desc);
bool Game_IsLastRaceOfSeries();

// ---- rewards and championships ----------------------------------------------------------------------------

constexpr uint32_t REWARD_VALUES = 3;         // access values stored at most
void Game_InitRewardRecord(T_REWARD_RECORD *record);
void Game_EmptyRewardRecord(T_REWARD_RECORD *record);
// The level script's "Rewards" section into the record.
void Game_ReadLevelRewards(T_REWARD_RECORD *record, t_Script *levelscript);
// "Event" (LEVELS) into the level list; then the championship's rewards from "Rewards" and
// its number of events.
void Game_ReadChampionship(t_List *levels, t_Script *championship);
// Every element of the record into the player's access table; those of state 0 of a list.
void Game_UnlockRewards(T_REWARD_RECORD *record, T_PLAYER *player);
void Game_GiveUnlockedElements(t_List *elements, T_PLAYER *player);
T_GAME_ELEMENT *Game_AddElementName(T_REWARD_RECORD *record, const char *name, uint32_t state);
// The n-th bitmap of the record, loaded from the game's textures; null when none.
T_BITMAP *Game_LoadElementBitmap(T_REWARD_RECORD *record, uint32_t n);

// ---- the car's lap record ------------------------------------------------------------------------------------

// The game's hook behind the car's Game_AddRecordEntry: the car base's entry becomes a lap
// record of the player whose car configuration it names.
void Game_FileRecordEntry();
