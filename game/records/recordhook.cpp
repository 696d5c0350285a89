// The car's lap record into the level records: the car names its player by the car
// configuration the game keeps in each T_PLAYER, and the level by its number in the active
// category (else the reference's current level).
#include "car/autopilot.h"
#include "car/gameservices.h"
#include "exec/log.h"
#include "game/players/players.h"
#include "game/records/records.h"

namespace {

// The match is by address, not by content: only a pointer to the CarConfig inside a listed
// T_PLAYER is found, and a copy of it gives null.
T_PLAYER *PlayerOfConfig(const T_PLAYER_CONFIG *config)
{
    if (config == nullptr) {
        return nullptr;
    }
    for (t_List *list : {&_GameBase.players, &_GameBase.computerplayers, &_GameBase.networkplayers}) {
        if (list->head == nullptr) {
            continue;
        }
        for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
            auto *p = reinterpret_cast<T_PLAYER *>(n);
            if (&p->CarConfig == config) {
                return p;
            }
        }
    }
    return nullptr;
}

const char *LevelName(uint32_t number)
{
    if (const T_GAME_CATEGORY *category = Game_GetActiveCategory()) {
        const t_List &worlds = category->worlds;
        // Numbers count from 0: with 12 worlds, 11 is the last valid one and 12 falls back to the
        // reference's level.
        if (worlds.head != nullptr && number < CountListEntries(const_cast<t_List *>(&worlds))) {
            return StepListEntries(const_cast<t_List *>(&worlds), number)->name;
        }
    }
    return _GameReference.level;
}

// The object's own vehicle name wins over the category's. The result may be null, which insertion
// stores as an empty text.
const char *VehicleName(const T_PLAYER *p)
{
    if (p->CurrentObjConfig != nullptr && p->CurrentObjConfig->VehicleName.text != nullptr) {
        return p->CurrentObjConfig->VehicleName.text;
    }
    return p->CurrentCategory != nullptr ? p->CurrentCategory->VehicleName.text : nullptr;
}

}  // namespace

void Game_FileRecordEntry()
{
    const T_GAME_RECORD_ENTRY entry = _GameCarBase.entry;
    T_PLAYER *player = PlayerOfConfig(entry.player);
    const char *level = LevelName(entry.level);
    if (player == nullptr || level == nullptr) {
        myprintf(1, "Game_FileRecordEntry: A lap of %u ms names no player or level of the game", entry.laptime);
        return;
    }
    T_BEST_TIME best{level, player->Name.text, VehicleName(player), nullptr, {}};
    Game_SetRaceDesc(&best.desc, uint8_t(entry.playerclass), uint8_t(_GameBase.GameMode), 0, 1);
    // The time list compares racetime, so the lap time goes there as well as into bestlap.
    best.desc.racetime = entry.laptime;
    best.desc.bestlap = entry.laptime;
    best.desc.lapmedal = Game_GetLapTimeMedal(entry.laptime);
    // Insertion does not take the semaphore itself, so it is held here. A lap under
    // RECORD_MIN_TIME is dropped without a message.
    GameSemaphoreHold hold(&_GameBase.records);
    Game_AddRecordEntry(&best);
}
