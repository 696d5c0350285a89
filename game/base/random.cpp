// The game's random generator and the equalised picks of the computer players' skins.
#include <cstring>

#include "game/gamebase.h"
#include "game/players/players.h"
#include "geodex/numbers.h"

// Seeds the generator and picks list entries at random while keeping their use even. The caller
// owns the counters, one for each entry, and a draw is accepted only on an entry with the lowest
// count. For skins, the vehicle's position in the skin list selects its counters, and the picked
// name is copied into the creation record.
void Game_SetSeed(uint16_t seed)
{
    SeedRandom(seed);
}

void Game_SetSeedFromConfig()
{
    if (_GameBase.config != nullptr) {
        Game_SetSeed(_GameBase.config->seed);
    }
}

t_Node *Game_PickRandomNodeWithEqualise(t_List *list, uint32_t *counters)
{
    const uint32_t count = list != nullptr && list->head != nullptr ? CountListEntries(list) : 0;
    if (count == 0 || counters == nullptr) {
        return nullptr;
    }
    uint32_t lowest = counters[0];
    for (uint32_t i = 1; i < count; i++) {
        lowest = counters[i] < lowest ? counters[i] : lowest;
    }
    // A draw whose counter is no greater than any other is one at the lowest count.
    uint32_t index = 0;
    // With counters 2, 1, 1 index 0 is redrawn; taking index 1 makes them 2, 2, 1, so the next
    // pick must be index 2.
    do {
        index = uint32_t(GetRandom()) % count;
    } while (counters[index] > lowest);
    counters[index]++;
    return StepListEntries(list, index);
}

void Game_PickRandomSkinOf(const char *vehicle, uint32_t **counters, T_AUTO_PLAYER_CREATE *create)
{
    auto *skins = reinterpret_cast<T_GAME_SKIN_LIST *>(
        vehicle != nullptr && _GameBase.vehiculeskins.head != nullptr ? FindNode(_GameBase.vehiculeskins.head, vehicle)
                                                                      : nullptr);
    const t_Node *picked = nullptr;
    if (skins != nullptr && counters != nullptr) {
        // Counters are matched by position, so they fit only while the vehicle list keeps its
        // order.
        const int32_t position = GetNodePosition(&_GameBase.vehiculeskins, &skins->node);
        if (position >= 0 && counters[position] != nullptr) {
            picked = Game_PickRandomNodeWithEqualise(&skins->skins, counters[position]);
        }
    }
    const char *name = picked != nullptr && picked->name != nullptr ? picked->name : "Black";
    // strncpy adds no terminator when the name fills the space, hence the zero written below.
    std::strncpy(create->skin, name, sizeof(create->skin) - 1);
    create->skin[sizeof(create->skin) - 1] = 0;
}

void Game_PickRandomSkin(T_PLAYER *player, uint32_t **counters, T_AUTO_PLAYER_CREATE *create)
{
    Game_PickRandomSkinOf(Game_GetPlayerVehicleName(player), counters, create);
}
