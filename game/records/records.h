// Records and best times. Until they are built the record entry is the
// stand-in of game/records/records_standin.cpp, named as the real function.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/strings.h"
#include "game/gamebase.h"

// Files the car base's record entry into the level's records: the game's hook behind the
// car's Game_AddRecordEntry.
void Game_FileRecordEntry();

// The level records' walks by player name and the records blob: each walk goes over every
// level's entries of "Level Records" under the caller's "Records" semaphore.
void Game_RenameRecordEntries(const char *from, const char *to);
void Game_RemoveRecordEntries(const char *name);
void Game_MarkRecordEntries(const char *name);            // the entries' flag word becomes 1
void *Game_FindBestScoreEntry(const char *name);          // highest score of the player, or null
// The player's records as the records file's blob (exec memory), its size into *size.
void *Game_MakeRecordsBlob(const char *name, uint32_t *size);
// Restores a blob into the level records in player mode; false when it is damaged.
bool Game_RestoreRecordsBlob(const void *blob, uint32_t size);

// ---- the level records, the records blob and the rewards ---------------------------------------------
struct t_Script;
struct T_PLAYER;

// A level's records: a node of "Level Records", named after the level.
struct T_LEVEL_RECORDS {
    t_Node node;                     // name: the owned text's
    STRING name;                     // owned
    t_List times;                    // "BestTimes": T_BEST_TIME
    t_List scores;                   // "BestScores": T_BEST_TIME
    uint32_t timecount, scorecount;  // as last written
};

// The "Level Records" node of the level, made with its two empty lists when missing.
T_LEVEL_RECORDS *Game_GetLevelRecords(const char *levelname);
// Under "Records": reads a blob into the level records; false, and no list changed, when it
// does not fit what it claims.
bool RestoreRecordsFromConfig(const void *blob, uint32_t size, uint32_t mode, T_PLAYER *player, uint32_t clearflags);
void Game_ClearAllRecords();
// The level script's "Ref_Times" into the car's reference and the medal thresholds.
void Game_LoadReferenceTimes(t_Script *levelscript);

void Game_InitRewardRecord(T_REWARD_RECORD *record);
void Game_EmptyRewardRecord(T_REWARD_RECORD *record);
// The level script's "Rewards" section into the record.
void Game_ReadLevelRewards(T_REWARD_RECORD *record, t_Script *levelscript);
// Every element of the record into the player's access table; those of state 0 of a list.
void Game_UnlockRewards(T_REWARD_RECORD *record, T_PLAYER *player);
void Game_GiveUnlockedElements(t_List *elements, T_PLAYER *player);
