// Records and best times. Until they are built the record entry is the
// stand-in of game/records/records_standin.cpp, named as the real function.
#pragma once
#include <cstdint>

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
