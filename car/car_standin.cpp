// Least stand-ins for what later work builds of the car: the race game's debug channels
// and level scripts, the sound, the effects (with the contact particles), the race state,
// the dashboard (with its damage flashes), and the race game's camera update, its pause
// test, the finish of a car and its base record.
// Each keeps the name of the real one, which replaces it.
#include "car/carobject.h"
#include "car/gameservices.h"
#include "car/members.h"
#include "exec/log.h"

T_GAME_CAR_BASE _GameCarBase = {nullptr, 16.0f, {}};

void Game_UpdateRaceCamera(T_RACE_CAMERA *camera)
{
    camera->updates++;
}

uint32_t Game_IsPaused()
{
    return (_GameCarBase.flags & GAME_PAUSED) != 0 ? 1 : 0;
}

void Game_SetCarFinished(cCar *car)
{
    car->input.controltype = CONTROL_HALT;
    car->flags |= CAR_FINISHED;
}

// ---- the race game's debug channels and level scripts ----

namespace {

struct T_GAME_DEBUG {
    const char *names[GAME_DEBUG_SLOTS];
    int32_t longs[GAME_DEBUG_SLOTS];
    float floatsa[GAME_DEBUG_SLOTS];
    float floatsb[GAME_DEBUG_SLOTS];
} gamedebug{};

}  // namespace

void Game_SetDebugName(uint32_t slot, const char *name)
{
    if (slot < GAME_DEBUG_SLOTS) {
        gamedebug.names[slot] = name;
    }
}

void Game_SetDebugLong(uint32_t slot, int32_t value)
{
    if (slot < GAME_DEBUG_SLOTS) {
        gamedebug.longs[slot] = value;
    }
}

void Game_SetDebugFloatA(uint32_t slot, float value)
{
    if (slot < GAME_DEBUG_SLOTS) {
        gamedebug.floatsa[slot] = value;
    }
}

void Game_SetDebugFloatB(uint32_t slot, float value)
{
    if (slot < GAME_DEBUG_SLOTS) {
        gamedebug.floatsb[slot] = value;
    }
}

int32_t Game_GetDebugLong(uint32_t slot)
{
    return slot < GAME_DEBUG_SLOTS ? gamedebug.longs[slot] : 0;
}

t_Script *Game_OpenLevelScript(const char *name)
{
    return nullptr;
}

// ---- sound, effects, race state and dashboard ----

void cCarEffects::ContactParticules(cCar *car, const cContact *contact, const fvector *force) {}

void cCarRaceState::AllocateLapTable() {}

void cCarRaceState::Reset()
{
    laps = 0;
}

void cCarRaceState::Step(cCar *car) {}

void cCarHud::Reset()
{
    flashengine = 0.0f;
}

void cCarHud::Step(cCar *car) {}

void cCarHud::FlashEngineDamage(float value)
{
    flashengine = value;
}

void cCarHud::FlashDamage(uint32_t index, float value)
{
    if (index == CAR_DAMAGE_ENGINE) {
        flashengine = value;
    }
}
