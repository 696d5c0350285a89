// What the car and the race game share: the car base record the game fills, the hook record
// through which the car calls the game (with the defaults that keep the car's tests running
// without it), the pause test and the car state functions that the car and the game both call.
#include "car/carobject.h"
#include "car/gameservices.h"

T_GAME_CAR_BASE _GameCarBase = {nullptr, 16.0f, {}};
T_GAME_CAR_HOOKS _GameCarHooks = {{Game_CountRaceCameraUpdate}, {Game_CountRecordEntry}, {Game_StepCarWorld}};

// ---- the hooks ----

void Game_CountRaceCameraUpdate(T_RACE_CAMERA *camera)
{
    camera->updates++;
}

void Game_CountRecordEntry()
{
    _GameCarBase.recordsadded++;
}

void Game_StepCarWorld()
{
    if (_GameCarBase.world != nullptr) {
        _GameCarBase.world->Step();
    }
}

void Game_ResetCarHooks()
{
    _GameCarHooks.updateracecamera.store(Game_CountRaceCameraUpdate, std::memory_order_release);
    _GameCarHooks.addrecordentry.store(Game_CountRecordEntry, std::memory_order_release);
    _GameCarHooks.controlpass.store(Game_StepCarWorld, std::memory_order_release);
}

void Game_UpdateRaceCamera(T_RACE_CAMERA *camera)
{
    const t_GameUpdateRaceCamera hook = _GameCarHooks.updateracecamera.load(std::memory_order_acquire);
    (hook != nullptr ? hook : Game_CountRaceCameraUpdate)(camera);
}

void Game_AddRecordEntry()
{
    const t_GameAddRecordEntry hook = _GameCarHooks.addrecordentry.load(std::memory_order_acquire);
    (hook != nullptr ? hook : Game_CountRecordEntry)();
}

void Game_RunControlHandlers()
{
    const t_GameControlPass hook = _GameCarHooks.controlpass.load(std::memory_order_acquire);
    (hook != nullptr ? hook : Game_StepCarWorld)();
}

// ---- the pause test and the car state functions ----

uint32_t Game_IsPaused()
{
    return (_GameCarBase.flags & GAME_PAUSED) != 0 ? 1 : 0;
}

void Game_SetCarFinished(cCar *car)
{
    car->input.controltype = CONTROL_HALT;
    car->flags |= CAR_FINISHED;
}

void Game_RestoreCarControl(cCar *car)
{
    car->input.RestoreDevice();
}

void Game_SetCarTimeOut(cCar *car)
{
    car->input.controltype = CONTROL_COAST;
}
