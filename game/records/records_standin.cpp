// Stand-ins for the records until the records replace them; each keeps the name of the real
// one. The record entry is counted as the car's default counts it.
#include "car/gameservices.h"
#include "exec/byteorder.h"
#include "exec/memory.h"
#include "game/gamebase.h"
#include "game/records/records.h"

void Game_FileRecordEntry()
{
    _GameCarBase.recordsadded++;
}

// Until the level records hold entries the walks find none and the blob is the empty
// records header (no level records, version 9, size 12).
void Game_RenameRecordEntries(const char *, const char *)
{
    Game_RecordStandIn("Game_RenameRecordEntries");
}

void Game_RemoveRecordEntries(const char *)
{
    Game_RecordStandIn("Game_RemoveRecordEntries");
}

void Game_MarkRecordEntries(const char *)
{
    Game_RecordStandIn("Game_MarkRecordEntries");
}

void *Game_FindBestScoreEntry(const char *)
{
    return nullptr;
}

void *Game_MakeRecordsBlob(const char *, uint32_t *size)
{
    constexpr uint32_t kHeader = 12;
    constexpr uint16_t kVersion = 9;
    auto *blob = static_cast<uint8_t *>(AllocMemC(kHeader));
    if (blob == nullptr) {
        *size = 0;
        return nullptr;
    }
    PutLe16(blob + 6, kVersion);
    PutLe32(blob + 8, kHeader);
    *size = kHeader;
    return blob;
}

bool Game_RestoreRecordsBlob(const void *blob, uint32_t size)
{
    Game_RecordStandIn("Game_RestoreRecordsBlob");
    return blob != nullptr && size >= 12;
}

T_LEVEL_RECORDS *Game_GetLevelRecords(const char *)
{
    Game_RecordStandIn("Game_GetLevelRecords");
    return nullptr;
}

bool RestoreRecordsFromConfig(const void *, uint32_t, uint32_t, T_PLAYER *, uint32_t)
{
    Game_RecordStandIn("RestoreRecordsFromConfig");
    return false;
}

void Game_ClearAllRecords()
{
    Game_RecordStandIn("Game_ClearAllRecords");
}

void Game_LoadReferenceTimes(t_Script *)
{
    Game_RecordStandIn("Game_LoadReferenceTimes");
}

void Game_InitRewardRecord(T_REWARD_RECORD *record)
{
    InitList(&record->elements, "Elements", nullptr, 0);
    InitList(&record->bitmaps, "Bitmaps", nullptr, 0);
    record->values = nullptr;
    record->count = 0;
}

void Game_EmptyRewardRecord(T_REWARD_RECORD *)
{
    Game_RecordStandIn("Game_EmptyRewardRecord");
}

void Game_ReadLevelRewards(T_REWARD_RECORD *, t_Script *)
{
    Game_RecordStandIn("Game_ReadLevelRewards");
}

void Game_UnlockRewards(T_REWARD_RECORD *, T_PLAYER *)
{
    Game_RecordStandIn("Game_UnlockRewards");
}

void Game_GiveUnlockedElements(t_List *, T_PLAYER *)
{
    Game_RecordStandIn("Game_GiveUnlockedElements");
}
