// The cars' states as the game tasks change them: out of the race, ready, the race-over
// reason of a tick, and whether the controls are live.
#include "car/carobject.h"
#include "game/cameras/cameras.h"
#include "game/frontend/frontend.h"
#include "game/race/race.h"
#include "game/sound/gamesound.h"
#include "game/tasks/tasks.h"
#include "game/vehicles/vehicles.h"
#include "object/dynamics.h"
#include "sound/manager.h"

namespace {

// Changes the state of the race's cars for the game tasks: their finished flag, their control type
// and the shared race-over reason. Game_CheckCarOut is the centre: a non-zero reason ends the race
// for all, and a zero reason brings it back if an earlier call ended it. It switches the controls
// through Game_SetCarsControlsLive, which others can also call. The racer table in _InGameBase
// links cars to players, and loops over it stop at both the car count and GAME_RACERS.
constexpr uint32_t kDeviceReady = 5;           // the car device's mode: ready at the start
constexpr uint32_t kLocalController = 1;       // the device is driven by a controller
constexpr uint8_t kObjectRacing = 0x01;        // object flags the race clears when a car comes back
constexpr uint8_t kObjectShown = 0x10;         // cleared when the car's race is over
constexpr uint32_t kRaceOverMusic = 3;
constexpr uint32_t kDopplerAttribute = 2;

bool Controlled(const cCar *car)
{
    return car->input.entity == kLocalController;
}

}  // namespace

// Cars not driven by a controller are left as they are, and so is a null car.
void Game_SetCarOutIfControlled(cCar *car)
{
    if (car != nullptr && Controlled(car)) {
        car->flags |= CAR_FINISHED;
        car->input.controltype = CONTROL_FULL_BRAKE;
    }
}

// A null car ends the loop at once, so it cannot match a racer whose car is null.
T_GAME_RACER *Game_FindRacer(const cCar *car)
{
    for (uint32_t i = 0; car != nullptr && i < _InGameBase.cars && i < GAME_RACERS; i++) {
        if (_InGameBase.racers[i].car == car) {
            return &_InGameBase.racers[i];
        }
    }
    return nullptr;
}

// The loop does not stop at the first match, so every controlled car of this player is made ready.
void Game_SetCarReadyIfControlled(T_PLAYER *player)
{
    for (uint32_t i = 0; player != nullptr && i < _InGameBase.cars && i < GAME_RACERS; i++) {
        T_GAME_RACER &racer = _InGameBase.racers[i];
        if (racer.player == player && racer.car != nullptr && Controlled(racer.car)) {
            racer.car->input.controltype = kDeviceReady;
        }
    }
}

// A controlled car with a replay record answers with that record, any other car with its racer's
// player. Null means the car is not in the racer table.
T_PLAYER *Game_GetCarDriverRecord(cCar *car)
{
    const T_GAME_RACER *racer = Game_FindRacer(car);
    if (racer == nullptr) {
        return nullptr;
    }
    return Controlled(car) && racer->replayrecord != nullptr ? racer->replayrecord : racer->player;
}

// One car without the finished flag is enough for 0. With no world, or a world without vehicles,
// the answer is 1.
uint32_t Game_AllCarsOut()
{
    cDynWorld *world = _GameBase.world;
    if (world == nullptr) {
        return 1;
    }
    for (const T_PTR_NODE *n = world->objects.First(); n != nullptr; n = cPtrList::Next(n)) {
        if (n->node.type != PTRNODE_VEHICLE || n->object == nullptr) {
            continue;
        }
        const auto *car = static_cast<const cObject *>(n->object);
        if ((car->flags & CAR_FINISHED) == 0) {
            return 0;
        }
    }
    return 1;
}

void Game_CheckCarOut(T_GAME_RACER *racer, uint32_t reason)
{
    cCar *car = racer != nullptr ? racer->car : nullptr;
    std::atomic<uint32_t> &raceover = _InGameBase.raceover;
    if (reason != 0) {
        // The first reason stands: while one is stored, a second non-zero call changes nothing, so
        // the music and camera are not started again.
        if (raceover.load(std::memory_order_acquire) != 0) {
            return;
        }
        Game_PlayMusic(kRaceOverMusic);
        if (car != nullptr) {
            car->input.controltype = CONTROL_HALT;
            car->flags |= CAR_FINISHED;
        }
        Game_SetRaceOverCamera(0);
        if (car != nullptr) {
            car->flags &= uint8_t(~kObjectShown);
            Game_SetCarLODBias(car, racer->opponentsdetail);
        }
        _SoundManager.SetConfigAttr(kDopplerAttribute, 10.0f);
        Game_SetCarsControlsLive(0);
        // Stored last with release order, so a thread that loads a non-zero reason with acquire
        // order also sees the car and control changes made before it.
        raceover.store(reason, std::memory_order_release);
        return;
    }
    _InGameBase.raceticks = 0;
    if (_InGameBase.handlers[0] != nullptr) {
        Game_Remove3DDisplayGadget(Game_GetViewWindow(0));
    }
    if (raceover.load(std::memory_order_acquire) != 0) {
        // A car of an earlier player of this tick ended the race: this one comes back.
        if (car != nullptr) {
            car->flags &= uint8_t(~(kObjectRacing | CAR_FINISHED));
            // The device is restored for controlled cars alone; other cars just get their flags
            // cleared.
            if (Controlled(car)) {
                car->input.RestoreDevice();
            }
        }
        Game_SetCarsControlsLive(1);
    }
    // A zero reason wins over one stored earlier: if one call stores 2 and the next passes 0, the
    // race goes on, and a later reason can end it afresh.
    raceover.store(0, std::memory_order_release);
}

// Switching on just sets the flag. Switching off also zeroes each car's inputs, so a throttle or
// steering value held at that moment does not stay in effect.
void Game_SetCarsControlsLive(uint32_t live)
{
    if (live != 0) {
        Game_SetFlags(GAME_CONTROLS_LIVE);
        return;
    }
    Game_ClearFlags(GAME_CONTROLS_LIVE);
    for (uint32_t i = 0; i < _InGameBase.cars && i < GAME_RACERS; i++) {
        cCar *car = _InGameBase.racers[i].car;
        if (car != nullptr) {
            car->input.accelerator = 0;
            car->input.brake = 0;
            car->input.steering = 0;
            car->input.clutch = 0;
        }
    }
}
