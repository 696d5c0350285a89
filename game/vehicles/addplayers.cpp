// The players of a race get their cars: the local players', the network players' and the
// computer players'. A car that cannot be loaded is reported and its place stays empty; the
// race goes on with the cars that loaded.
#include <cstdio>

#include "car/car.h"
#include "exec/log.h"
#include "game/level/level.h"
#include "game/players/players.h"
#include "game/vehicles/vehicles.h"

namespace {

constexpr uint32_t kTextSize = 192;
constexpr uint32_t kGameMode3 = 3;               // the duel: every car is the active player's

// Through the assertion report and the log, as every report of this room goes.
void Report(int line, const char *format, const char *vehicle)
{
    char text[kTextSize];
    std::snprintf(text, sizeof(text), format, vehicle != nullptr ? vehicle : "");
    AssertMessage("GameAddPlayers", line, "FALSE", text);
    myprintf(0, "%s", text);
}

T_PLAYER *PlayerAt(t_List *list, uint32_t index)
{
    if (list->head == nullptr) {
        return nullptr;
    }
    t_Node *n = list->head;
    for (uint32_t i = 0; n->succ != nullptr; n = n->succ, i++) {
        if (i == index) {
            return reinterpret_cast<T_PLAYER *>(n);
        }
    }
    return nullptr;
}

uint32_t Count(t_List *list)
{
    return list->head != nullptr ? CountListEntries(list) : 0;
}

}  // namespace

void AddLocalPlayers()
{
    const uint32_t players = _GameBase.playersinrace < GAME_ACTIVE_PLAYERS ? _GameBase.playersinrace : GAME_ACTIVE_PLAYERS;
    for (uint32_t i = 0; i < players; i++) {
        T_PLAYER *player = _GameBase.activeplayers[i];
        if (player == nullptr) {
            continue;
        }
        const char *vehicle = Game_GetPlayerVehicleName(player);
        cCar *car = Game_LoadVehicle(vehicle);
        if (car == nullptr) {
            Report(42, "\nAddLocalPlayers: Could not install vehicule %s", vehicle);
            continue;
        }
        if (i < GAME_RACE_CAMERAS && _GameCarBase.cameras[i] != nullptr) {
            _GameCarBase.cameras[i]->target = car;
        }
        Game_SetupCarForPlayer(car, player, GAME_DRIVER_LOCAL, i);
        car->hud.SetSpeedGaugeUnit(player->fixed.SpeedUnit);
    }
}

void AddNetworkPlayers()
{
    const uint32_t count = Count(&_GameBase.networkplayers);
    for (uint32_t i = 0; i < count; i++) {
        T_PLAYER *player = PlayerAt(&_GameBase.networkplayers, i);
        const char *vehicle = Game_GetPlayerVehicleName(player);
        cCar *car = Game_LoadVehicle(vehicle);
        if (car == nullptr) {
            Report(78, "\nAddNetworkPlayers: Could not install vehicule %s", vehicle);
            continue;
        }
        Game_SetupCarForPlayer(car, player, GAME_DRIVER_NETWORK, i);
    }
}

void AddAutoPilots()
{
    const uint32_t places = _InGameBase.computercars;
    if (places == 0) {
        return;
    }
    if (Game_GetWorldTracks() == nullptr) {
        myprintf(1, "AddAutoPilots: the world has no tracks: no computer car");
        return;
    }
    const T_GAME_CATEGORY *category = Game_GetActiveCategory();
    t_List *roster = &_GameBase.computerplayers;
    const uint32_t count = Count(roster);
    uint32_t j = 0;
    uint32_t g = 0;
    for (uint32_t i = 0; i < places; i++) {
        // From list index j on; an index past the end searches from the last player.
        T_PLAYER *found = nullptr;
        for (uint32_t k = j < count ? j : (count > 0 ? count - 1 : 0); category != nullptr && k < count; k++) {
            T_PLAYER *candidate = PlayerAt(roster, k);
            if (candidate != nullptr && candidate->fixed.CategoryId == category->id) {
                found = candidate;
                j = k + 1;
                break;
            }
        }
        if (found == nullptr) {
            AssertMessage("GameAddPlayers", 120, "FALSE", "Can't create autopilot");
            myprintf(0, "Can't create autopilot");
            continue;
        }
        T_PLAYER *owner = _GameBase.GameMode == kGameMode3 ? Game_GetActivePlayer() : found;
        const char *vehicle = Game_GetPlayerVehicleName(owner);
        cCar *car = Game_LoadVehicle(vehicle);
        if (car == nullptr) {
            Report(131, "\nAddAutoPilots: Could not install autopilot vehicule %s", vehicle);
            continue;
        }
        // Past the grid slots the local players and then the network players hold.
        for (uint32_t s = 0; s < _GameBase.playersinrace && s < GAME_ACTIVE_PLAYERS; s++) {
            const T_PLAYER *local = _GameBase.activeplayers[s];
            if (local != nullptr && local->GridSlot == g) {
                g++;
            }
        }
        for (uint32_t n = 0; n < Count(&_GameBase.networkplayers); n++) {
            const T_PLAYER *peer = PlayerAt(&_GameBase.networkplayers, n);
            if (peer != nullptr && peer->GridSlot == g) {
                g++;
            }
        }
        car->SetAutoPilotParam(g);
        found->GridSlot = uint8_t(g);
        Game_SetupCarForPlayer(car, found, GAME_DRIVER_COMPUTER, i);
        g++;
    }
}
