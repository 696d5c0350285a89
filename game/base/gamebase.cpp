// The two base records, their clearing, the flag word and its publication, and the record of
// stand-in calls.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "car/gameservices.h"
#include "game/display/display.h"
#include "game/gamebase.h"
#include "object/dynamics.h"

T_GAME_BASE _GameBase;
T_INGAME_BASE _InGameBase;
T_GAME_STANDIN_RECORD _GameStandIns;

namespace {

// Changing the word and publishing it are one step, so two threads never publish out of order.
std::mutex flaglock;

uint32_t Publish(uint32_t word)
{
    _GameCarBase.flags.store(word);
    _GameDynamicsBase.flags.store(word);
    return word;
}

std::mutex standinlock;

}  // namespace

// ---- the records ------------------------------------------------------------------------------

// Both records are plain: value-initialised they are zero (the ghost record and the sound
// fader of the static constructor come with the issues that own them).

void Game_ClearGameBase()
{
    std::destroy_at(&_GameBase);
    std::construct_at(&_GameBase);
    Publish(0);
    _GameCarBase.takeover = 0;
}

void Game_ClearInGameBase()
{
    std::destroy_at(&_InGameBase);
    std::construct_at(&_InGameBase);
    Game_ClearTuningSlots();
    Game_StartFrameStats();
}

// ---- flags ---------------------------------------------------------------------------------------

uint32_t Game_SetFlags(uint32_t bits)
{
    const std::lock_guard<std::mutex> hold(flaglock);
    return Publish(_GameBase.GameFlags.fetch_or(bits, std::memory_order_acq_rel) | bits);
}

uint32_t Game_ClearFlags(uint32_t bits)
{
    const std::lock_guard<std::mutex> hold(flaglock);
    return Publish(_GameBase.GameFlags.fetch_and(~bits, std::memory_order_acq_rel) & ~bits);
}

void Game_PublishFlagsToWorld(cDynWorld *world)
{
    if (world == nullptr) {
        return;
    }
    const uint32_t wanted = Game_GetFlags() & GAME_STEP_FLAGS;
    if ((world->settings.gameflags & GAME_STEP_FLAGS) == wanted) {
        return;
    }
    T_SIM_SETTINGS settings = world->settings;
    settings.gameflags = (settings.gameflags & ~GAME_STEP_FLAGS) | wanted;
    world->SetSettings(settings);
}

void Game_SetStepsPerTick(uint32_t steps)
{
    _GameBase.stepspertick = steps;
    _GameCarBase.takeover = steps;
}

// ---- the stand-in record ------------------------------------------------------------------------------

void Game_RecordStandIn(const char *name)
{
    const std::lock_guard<std::mutex> hold(standinlock);
    const uint32_t n = _GameStandIns.count.load(std::memory_order_relaxed);
    if (n < GAME_STANDIN_CALLS) {
        _GameStandIns.calls[n] = name;
    }
    _GameStandIns.count.store(n + 1, std::memory_order_release);
}

void Game_ClearStandIns()
{
    const std::lock_guard<std::mutex> hold(standinlock);
    std::memset(_GameStandIns.calls, 0, sizeof(_GameStandIns.calls));
    _GameStandIns.count.store(0, std::memory_order_release);
}

uint32_t Game_CountStandIn(const char *name)
{
    const std::lock_guard<std::mutex> hold(standinlock);
    const uint32_t n = std::min(_GameStandIns.count.load(std::memory_order_acquire), GAME_STANDIN_CALLS);
    uint32_t found = 0;
    for (uint32_t i = 0; i < n; i++) {
        found += _GameStandIns.calls[i] != nullptr && std::strcmp(_GameStandIns.calls[i], name) == 0 ? 1 : 0;
    }
    return found;
}
