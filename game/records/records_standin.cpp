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
