// The quick race the home page stand-in starts until the front end's pages choose races:
// the first category with its first level, the active player and three computer cars,
// game mode 1, one lap.
#include "game/players/players.h"
#include "game/race/race.h"

namespace {

constexpr uint16_t kQuickMode = 1;
constexpr uint16_t kQuickComputers = 3;
constexpr uint8_t kQuickLaps = 1;

const char *FirstName(const t_List *list)
{
    return list->head != nullptr && list->head->succ != nullptr ? list->head->name : nullptr;
}

}  // namespace

bool Game_SetupQuickRace()
{
    T_GAME_BASE &g = _GameBase;
    T_PLAYER *player = Game_GetActivePlayer();
    // A running race stays: the in-race menu's stand-in comes here too.
    if (Game_RaceRuns() || g.level.scene != nullptr || player == nullptr || g.categories.head == nullptr || g.categories.head->succ == nullptr) {
        return false;
    }
    auto *category = reinterpret_cast<T_GAME_CATEGORY *>(g.categories.head);
    const char *level = FirstName(&category->worlds);
    T_CATEGORY_CONFIG *config = Game_SetPlayerCategory(player, category->id, true);
    if (level == nullptr || config == nullptr) {
        return false;
    }
    AllocString(level, &config->EventName);
    g.playersinrace = 1;
    g.computerplayercount = kQuickComputers;
    g.GameMode = kQuickMode;
    g.championshipevent = 0;
    player->fixed.GameMode = kQuickMode;
    player->fixed.CustomLaps = kQuickLaps;
    player->fixed.Flags |= PLAYER_OWN_RULES;
    return true;
}
