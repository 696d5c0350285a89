// The tuning slots: one table in the dynamics' base record, so that what the computer driver
// registers is what the dynamics and the debug window read.
#include "object/gameservices.h"

namespace {

T_GAME_TUNING_SLOT *Slot(uint32_t slot)
{
    return slot < GAME_TUNING_SLOTS ? &_GameDynamicsBase.tuning[slot] : nullptr;
}

}  // namespace

void Game_SetDebugName(uint32_t slot, const char *name)
{
    if (T_GAME_TUNING_SLOT *s = Slot(slot)) {
        s->name = name;
    }
}

void Game_SetDebugLong(uint32_t slot, int32_t value)
{
    if (T_GAME_TUNING_SLOT *s = Slot(slot)) {
        s->whole = value;
    }
}

void Game_SetDebugFloatA(uint32_t slot, float value)
{
    if (T_GAME_TUNING_SLOT *s = Slot(slot)) {
        s->value = value;
    }
}

void Game_SetDebugFloatB(uint32_t slot, float value)
{
    if (T_GAME_TUNING_SLOT *s = Slot(slot)) {
        s->maximum = value;
    }
}

int32_t Game_GetDebugLong(uint32_t slot)
{
    const T_GAME_TUNING_SLOT *s = Slot(slot);
    return s != nullptr ? s->whole : 0;
}

float Game_GetDebugFloatA(uint32_t slot)
{
    const T_GAME_TUNING_SLOT *s = Slot(slot);
    return s != nullptr ? s->value : 0.0f;
}

void Game_ClearTuningSlots()
{
    for (T_GAME_TUNING_SLOT &s : _GameDynamicsBase.tuning) {
        s = {};
    }
}
