// Least stand-ins for what later work builds of the car: the race game's debug channels,
// level scripts, and the race properties of world objects. (The base
// record, the hooks and the car state functions are car/gameservices.cpp's.)
// Each keeps the name of the real one, which replaces it.
#include <cstdio>
#include "car/carobject.h"
#include "car/gameservices.h"
#include "car/members.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "exec/script.h"

// ---- race properties of world objects ----

namespace {

constexpr uint32_t kTriggerObjects = 64;

struct T_TRIGGER_SLOT {
    const t_object *object;
    T_CAR_TRIGGER trigger;
};

T_TRIGGER_SLOT triggerslots[kTriggerObjects]{};

}  // namespace

bool Game_GetObjectTrigger(const t_object *object, T_CAR_TRIGGER *trigger)
{
    for (const T_TRIGGER_SLOT &slot : triggerslots) {
        if (object != nullptr && slot.object == object) {
            *trigger = slot.trigger;
            return true;
        }
    }
    return false;
}

void Game_SetObjectTrigger(const t_object *object, const T_CAR_TRIGGER *trigger)
{
    T_TRIGGER_SLOT *free = nullptr;
    for (T_TRIGGER_SLOT &slot : triggerslots) {
        if (slot.object == object) {
            slot.object = nullptr;
        }
        if (slot.object == nullptr && free == nullptr) {
            free = &slot;
        }
    }
    if (trigger != nullptr && free != nullptr) {
        *free = {object, *trigger};
    }
}

// ---- the race game's debug channels, level scripts and reference times ----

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

// The game's folder holds the level scripts; the stand-in reads them plain.
t_Script *Game_OpenLevelScript(const char *name)
{
    if (name == nullptr || !IsSafeModelName(name) || _ResourceBase.rootpath.text == nullptr) {
        return nullptr;
    }
    char path[512];
    const int n = std::snprintf(path, sizeof(path), "%sZVX\\Resources\\Scripts\\Levels\\%s.ini",
                                _ResourceBase.rootpath.text, name);
    if (n < 0 || size_t(n) >= sizeof(path) || !FileExists(path)) {
        return nullptr;
    }
    return LoadScript(path, 0, nullptr, 0);
}

