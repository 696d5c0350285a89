// The quick race the home page stand-in starts until the front end's pages choose races. The
// choice is the program's settings "QuickRaceMode", "QuickRaceLaps", "QuickRaceOpponents",
// "QuickRacePlayers", "QuickRaceLevel" and "QuickRaceCar1" to "QuickRaceCar4"; without them
// the first category with its first level, the active player on its own car and three
// computer cars, game mode 1, one lap. A value the game cannot race is logged and its
// default taken. The players after the first are the next local players of "Players",
// made ("Player 2" ...) when the file has fewer.
#include <cstdio>
#include <cstring>

#include "exec/lists.h"
#include "exec/log.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "launcher/settings.h"
#include "platform/settings.h"

namespace {

constexpr uint16_t kQuickMode = 1;
constexpr uint16_t kTutorialMode = 11;
constexpr uint16_t kQuickComputers = 3;
constexpr uint8_t kQuickLaps = 1;
constexpr uint16_t kAllCars = 16;

const char *FirstName(const t_List *list)
{
    return list->head != nullptr && list->head->succ != nullptr ? list->head->name : nullptr;
}

bool Holds(const t_List *list, const char *name)
{
    return name[0] != 0 && list->head != nullptr && FindNode(list->head, name) != nullptr;
}

bool HasMode(const T_GAME_CATEGORY *category, uint32_t mode)
{
    if (category->modes.head == nullptr || IsListEmpty(const_cast<t_List *>(&category->modes))) {
        return mode == kQuickMode;
    }
    for (t_Node *n = category->modes.head; n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<const T_GAME_MODE_NODE *>(n)->mode == mode) {
            return true;
        }
    }
    return false;
}

// The settings over the defaults; a missing settings file leaves the defaults.
T_QUICK_RACE ReadChoice()
{
    T_QUICK_RACE c{};
    c.gamemode = kQuickMode;
    c.laps = kQuickLaps;
    c.computers = kQuickComputers;
    c.players = 1;
    if (_LauncherSettings.keypath[0] == 0 ||
        !platform::SettingsKeyExists(LAUNCHER_SETTINGS_FILE, _LauncherSettings.keypath)) {
        return c;
    }
    platform::SettingsKey *key = platform::CreateSettingsKey(LAUNCHER_SETTINGS_FILE, _LauncherSettings.keypath);
    if (key == nullptr) {
        return c;
    }
    c.gamemode = ReadDwordSetting(key, "QuickRaceMode", c.gamemode);
    c.laps = ReadDwordSetting(key, "QuickRaceLaps", c.laps);
    c.computers = ReadDwordSetting(key, "QuickRaceOpponents", c.computers);
    c.players = ReadDwordSetting(key, "QuickRacePlayers", c.players);
    platform::ReadSettingText(key, "QuickRaceLevel", c.level, sizeof(c.level));
    for (uint32_t i = 0; i < GAME_ACTIVE_PLAYERS; i++) {
        char name[16];
        std::snprintf(name, sizeof(name), "QuickRaceCar%u", unsigned(i + 1));
        platform::ReadSettingText(key, name, c.cars[i], sizeof(c.cars[i]));
    }
    platform::CloseSettingsKey(key);
    return c;
}

// The choice held against what the category offers.
void Check(T_QUICK_RACE &c, const T_GAME_CATEGORY *category)
{
    // The tutorial has no keyword a category could offer: the front end sets it.
    if (c.gamemode != kTutorialMode && !HasMode(category, c.gamemode)) {
        myprintf(1, "Quick race: game mode %u not offered, mode %u", unsigned(c.gamemode), unsigned(kQuickMode));
        c.gamemode = kQuickMode;
    }
    if (c.laps == 0 || c.laps > 255) {
        myprintf(1, "Quick race: %u laps, %u", unsigned(c.laps), unsigned(kQuickLaps));
        c.laps = kQuickLaps;
    }
    if (c.players == 0 || c.players > GAME_ACTIVE_PLAYERS) {
        myprintf(1, "Quick race: %u local players, 1", unsigned(c.players));
        c.players = 1;
    }
    if (c.computers > kAllCars - c.players) {
        myprintf(1, "Quick race: %u opponents, %u", unsigned(c.computers), unsigned(kAllCars - c.players));
        c.computers = kAllCars - c.players;
    }
    if (c.level[0] != 0 && !Holds(&category->worlds, c.level)) {
        myprintf(1, "Quick race: level %s not offered", c.level);
        c.level[0] = 0;
    }
    if (c.level[0] == 0) {
        const char *first = FirstName(&category->worlds);
        std::snprintf(c.level, sizeof(c.level), "%s", first != nullptr ? first : "");
    }
    for (char *car : c.cars) {
        if (car[0] != 0 && !Holds(&category->vehicules, car)) {
            myprintf(1, "Quick race: car %s not offered", car);
            car[0] = 0;
        }
    }
}

// The local player of the slot: the next player of "Players" not yet in a lower slot, or a
// new one.
T_PLAYER *LocalPlayerFor(uint32_t slot, uint32_t categoryid)
{
    T_GAME_BASE &g = _GameBase;
    GameSemaphoreHold hold(&g.profiles);
    for (t_Node *n = g.players.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *player = reinterpret_cast<T_PLAYER *>(n);
        bool taken = false;
        for (uint32_t s = 0; s < slot; s++) {
            taken = taken || g.activeplayers[s] == player;
        }
        if (!taken) {
            return player;
        }
    }
    char name[PLAYER_NAME_MAX + 1];
    std::snprintf(name, sizeof(name), "Player %u", unsigned(slot + 1));
    T_PLAYER *player = Game_FindPlayer(&g.players, name);
    return player != nullptr ? player : Game_CreateNewPlayer(&g.players, name, categoryid, Game_CountPlayers());
}

// The category current with the level and, when chosen, the car.
bool Prepare(T_PLAYER *player, const T_GAME_CATEGORY *category, const T_QUICK_RACE &c, uint32_t slot)
{
    T_CATEGORY_CONFIG *config = Game_SetPlayerCategory(player, category->id, slot == 0);
    if (config == nullptr) {
        return false;
    }
    AllocString(c.level, &config->EventName);
    if (c.cars[slot][0] != 0) {
        AllocString(c.cars[slot], &config->VehicleName);
        Game_UpdatePlayerObjConfig(player, c.cars[slot], nullptr);
    }
    return true;
}

}  // namespace

T_QUICK_RACE Game_ReadQuickRace()
{
    T_QUICK_RACE c = ReadChoice();
    const t_List &categories = _GameBase.categories;
    if (categories.head != nullptr && categories.head->succ != nullptr) {
        Check(c, reinterpret_cast<const T_GAME_CATEGORY *>(categories.head));
    }
    return c;
}

bool Game_SetupQuickRace()
{
    T_GAME_BASE &g = _GameBase;
    T_PLAYER *player = Game_GetActivePlayer();
    // A running race stays: the in-race menu's stand-in comes here too.
    if (Game_RaceRuns() || g.level.scene != nullptr || player == nullptr || g.categories.head == nullptr ||
        g.categories.head->succ == nullptr) {
        return false;
    }
    auto *category = reinterpret_cast<T_GAME_CATEGORY *>(g.categories.head);
    const T_QUICK_RACE c = Game_ReadQuickRace();
    if (c.level[0] == 0 || !Prepare(player, category, c, 0)) {
        return false;
    }
    for (uint32_t slot = 1; slot < c.players; slot++) {
        T_PLAYER *other = LocalPlayerFor(slot, category->id);
        if (other == nullptr) {
            myprintf(1, "Quick race: no local player %u", unsigned(slot + 1));
            return false;
        }
        Game_SetActivePlayer(other, uint16_t(slot));
        if (!Prepare(other, category, c, slot)) {
            return false;
        }
    }
    // The first player's category is the race's.
    Game_SetPlayerCategory(player, category->id, true);
    // The game takes the local players from the first player whenever it makes it active.
    player->fixed.GameMode = uint16_t(c.gamemode);
    player->fixed.LocalPlayers = uint16_t(c.players);
    player->fixed.CustomLaps = uint8_t(c.laps);
    player->fixed.Flags |= PLAYER_OWN_RULES;
    g.playersinrace = uint16_t(c.players);
    g.computerplayercount = uint16_t(c.computers);
    g.GameMode = uint16_t(c.gamemode);
    g.championshipevent = 0;
    return true;
}
