// The online race of the tests: the home page's quick race closed and its level and car started
// again in game mode 9 (one local player, the level replay of 256 chunks, the ghost car), on the
// tick driver of the race fixture. Shared by the online race's tests and the ghost verifier.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "car/car.h"
#include "game/app/zvx.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "game/tests/race_fixture.h"
#include "game/vehicles/vehicles.h"
#include "intuition/window.h"

namespace gametest {

constexpr uint16_t kOnlineRaceMode = 9;

class OnlineRaceTest : public RaceTest {
protected:
    void StartOnlineRace()
    {
        ASSERT_NE(OpenRace(), nullptr);
        _GameBase.homepage = nullptr;
        SendWindowMessage(Game_GetViewWindow(0), 0, ACT_TERMINATE, nullptr);
        ASSERT_TRUE(Game_SetupQuickRace());
        _GameBase.GameMode = kOnlineRaceMode;
        Game_GetActivePlayer()->fixed.GameMode = kOnlineRaceMode;
        ZVX_StartRace(RUNMODE_RACE);
        ASSERT_NE(Game_GetViewWindow(0), nullptr);
        ASSERT_NE(_RaceRun.levelreplay, nullptr);
    }
    static cCar *LocalCar()
    {
        for (cCar *car : Cars()) {
            if (car->input.entity == GAME_DRIVER_LOCAL) {
                return car;
            }
        }
        return nullptr;
    }
    // ms of the car's completed lap i as its lap rules measured it, or 0 while there is none.
    static uint32_t LapOf(cCar *car, uint32_t i)
    {
        T_TABLE &laps = car->racestate.laptable;
        return car != nullptr && laps.data != nullptr && laps.used > i
                   ? static_cast<const T_LAP_ENTRY *>(GetTableEntry(&laps, i))->time
                   : 0;
    }
};

}  // namespace gametest
