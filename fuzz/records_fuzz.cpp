// libFuzzer target over the records blob: outside data (a player's records file, the game's
// records file, an online download). The first byte picks the reading mode and whether a local
// player filters; the rest is the blob. Whatever was read is written again as a blob, which
// must read back; then every level goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "exec/memory.h"
#include "fuzzing.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "game/records/records.h"

namespace {

T_PLAYER *ann = nullptr;

void SetUpGame()
{
    fuzzing::SetUp();
    T_GAME_BASE &g = _GameBase;
    InitList(&g.players, "Players", Game_FreePlayerNode, 0);
    InitList(&g.categories, "Game Categories", Game_FreeCategoryNode, 0);
    InitList(&g.elements, "Elements", Game_FreeElementNode, 0);
    InitList(&g.levelrecords, "Level Records", Game_FreeLevelRecordsNode, 0);
    InitSemaphore(&g.records, "Records");
    ann = Game_CreateNewPlayer(&g.players, "Ann", 2, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (SetUpGame(), true);
    (void)ready;
    if (size < 1 || size > fuzzing::kMaxInput) {
        return 0;
    }
    // A copy of exactly the input's size: a read past it is caught.
    std::vector<uint8_t> bytes(data + 1, data + size);
    const uint32_t mode = data[0] & 1;
    T_PLAYER *player = (data[0] & 2) != 0 ? ann : nullptr;
    const uint32_t clear = (data[0] >> 2) & 1;
    if (RestoreRecordsFromConfig(bytes.data(), uint32_t(bytes.size()), mode, player, clear)) {
        uint32_t made = 0;
        void *blob = Game_MakeRecordsBlob(nullptr, &made);
        if (blob == nullptr || !RestoreRecordsFromConfig(blob, made, 0, nullptr, 0)) {
            std::abort();
        }
        FreeMem(blob, made);
    }
    Game_FreeAllLevelRecords();
    return 0;
}
