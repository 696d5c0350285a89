// Least stand-ins for what later work builds of the car: the race game's debug channels.
// (The base record, the hooks and the car state functions are car/gameservices.cpp's; the
// reference times car/reference.cpp's, the race properties of world objects car/triggers.cpp's,
// the level scripts car/levelscript.cpp's.)
// Each keeps the name of the real one, which replaces it.
#include <cstdio>
#include "car/carobject.h"
#include "car/gameservices.h"
#include "car/members.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "exec/script.h"

// ---- the race game's debug channels and reference times ----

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

