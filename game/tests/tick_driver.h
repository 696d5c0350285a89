// The tick driver of the race tests: the control pass of the game tasks run by hand, one
// tick at a time, on platform's hand-driven clock (16 ms a tick), so that a race test counts
// ticks, never milliseconds. The fixture starts what the tasks run over: the dynamics system
// (running), the game base cleared, both game tasks made and the game running; a world of
// its own steps as the level's physics world. Sections: the driver, the fixture.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "game/gamebase.h"
#include "game/tasks/tasks.h"
#include "object/dynamics.h"
#include "object/tests/object_fixture.h"
#include "platform/clock.h"

namespace gametest {

// ---- the driver --------------------------------------------------------------------------------

class TickDriver {
public:
    static constexpr int64_t kTickNs = int64_t(GAME_TICK_TIME) * 1000000;

    TickDriver() { platform::SetManualClock(true, 0); }
    ~TickDriver() { platform::SetManualClock(false); }
    TickDriver(const TickDriver &) = delete;
    TickDriver &operator=(const TickDriver &) = delete;

    // n control passes of the game tasks.
    void Tick(uint32_t n = 1)
    {
        for (uint32_t i = 0; i < n; i++) {
            platform::AdvanceManualClock(kTickNs);
            Game_RunControlPass();
            ticks++;
        }
    }
    // Ticks until done() holds (checked after each), at most limit; the ticks it took, or 0
    // when it never held.
    uint32_t TickUntil(const std::function<bool()> &done, uint32_t limit)
    {
        for (uint32_t i = 1; i <= limit; i++) {
            Tick();
            if (done()) {
                return i;
            }
        }
        return 0;
    }

    uint32_t ticks = 0;
};

// ---- the fixture ----------------------------------------------------------------------------------

class GameTasksTest : public testing::Test {
protected:
    void SetUp() override
    {
        objecttest::StartTestDynamics();
        world = new cDynWorld(nullptr);
        steps = 0;
        _DynStepHook = CountStep;
        ResetGame();
    }
    void TearDown() override
    {
        Game_DeleteGameTasks();
        Game_ClearGameBase();
        Game_ClearInGameBase();
        _DynStepHook = nullptr;
        delete world;
        world = nullptr;
        objecttest::StopTestDynamics();
    }
    // The game as the start-up leaves it, with a level whose world steps, no race yet.
    void ResetGame()
    {
        Game_DeleteGameTasks();
        Game_ClearGameBase();
        Game_ClearInGameBase();
        Game_ClearStandIns();
        _GameBase.stepspertick = 1;
        _GameBase.world = world;
        _GameBase.level.scene = reinterpret_cast<t_scene *>(&fakescene);
        ASSERT_NE(Game_CreateGameTasks(), nullptr);
        Game_SetFlags(GAME_RUNNING);
        _Dynamics->flags = DYNAMICS_RUN;
        world->settings = T_SIM_SETTINGS{};
        steps = 0;
    }
    static void CountStep(cDynWorld *) { steps++; }

    TickDriver driver;
    cDynWorld *world = nullptr;
    static inline uint32_t steps = 0;   // steps of the world so far
    static inline int fakescene = 0;    // the level scene's place: the tick only tests it for null
};

}  // namespace gametest
