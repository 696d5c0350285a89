// The race seam of the tests: the game opened as a session opens it (game_fixture.h: the
// window system on the recording back-end, the generated root, "Default" as the player) with
// the program's start-up systems the race needs (devices, dynamics, vision, particles), so
// that its home page installs the quick race; then the control pass driven by the tick
// driver as fast as it goes, with one display pass every K ticks (K = 0: none). After the
// release the fixture, not the game, hands the local player's car to the computer driver
// (control type 8) while its driver kind stays the local one.
// Sections: start and end, driving, reading.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "car/car.h"
#include "device/device.h"
#include "device/mapper.h"
#include "game/level/level.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "game/system/system.h"
#include "game/tasks/tasks.h"
#include "game/tests/game_fixture.h"
#include "game/tests/tick_driver.h"
#include "game/vehicles/vehicles.h"
#include "limner/imagefile.h"
#include "object/dynamics.h"
#include "sfx/particles.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

namespace gametest {

constexpr uint32_t kControlAutoPilot = 8;

// The program's start-up systems that the window harness leaves out, and their close.
inline void StartRaceSystems()
{
    InitDeviceSystem();
    InitDeviceMappers();
    InitDynamics(50, 1000);
    InitImageFormats();
    InitVision();
    InitParticules();
}
inline void StopRaceSystems()
{
    CloseParticules();
    CloseVision();
    CloseDynamics();
    CloseDeviceMappers();
    CloseDeviceSystem();
}

class RaceTest : public GameAppTest {
protected:
    // ---- start and end -----------------------------------------------------------------------

    void SetUp() override
    {
        GameAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        StartRaceSystems();
        started = true;
    }
    void TearDown() override
    {
        CloseGame();
        Game_ParkAllCars();
        Game_DeleteHoldingWorld();
        Game_FreeLevel(&_GameBase.level);
        if (started) {
            StopRaceSystems();
        }
        GameAppTest::TearDown();
    }
    // The game opened: its home page installs the quick race. The in-race window, or null.
    t_Window *OpenRace()
    {
        if (OpenGame() == nullptr) {
            return nullptr;
        }
        return Game_GetViewWindow(0);
    }

    // ---- driving ------------------------------------------------------------------------------

    // n control passes, a display pass after every k-th; the local car handed to the
    // computer driver once the cars go.
    void Drive(uint32_t n, uint32_t k = 0)
    {
        for (uint32_t i = 0; i < n; i++) {
            driver.Tick();
            if ((Game_GetFlags() & GAME_COUNTDOWN) == 0 && Game_RaceRuns()) {
                HandLocalCar();
            }
            if (k != 0 && driver.ticks % k == 0) {
                Game_RunDisplayHandlers();
            }
        }
    }
    uint32_t DriveUntil(const std::function<bool()> &done, uint32_t limit, uint32_t k = 0)
    {
        for (uint32_t i = 1; i <= limit; i++) {
            Drive(1, k);
            if (done()) {
                return i;
            }
        }
        return 0;
    }
    static void HandLocalCar()
    {
        for (cCar *car : Cars()) {
            if (car->input.entity == GAME_DRIVER_LOCAL && car->input.controltype != kControlAutoPilot) {
                car->input.controltype = kControlAutoPilot;
            }
        }
    }

    // ---- reading --------------------------------------------------------------------------------

    static std::vector<cCar *> Cars()
    {
        std::vector<cCar *> cars(GAME_RACERS);
        const t_scene *scene = _GameBase.level.scene;
        cars.resize(Game_GetWorldCars(scene != nullptr ? scene->dynamics : nullptr, cars.data(), GAME_RACERS));
        return cars;
    }
    static std::vector<float> ComputerDistances()
    {
        std::vector<float> d;
        for (cCar *car : Cars()) {
            if (car->input.entity == GAME_DRIVER_COMPUTER) {
                d.push_back(car->driver.distance);
            }
        }
        return d;
    }
    // The lines that contain one of the texts, in log order, as those texts.
    static std::vector<std::string> LoggedOf(const std::vector<std::string> &texts)
    {
        std::vector<std::string> out;
        for (const std::string &line : log) {
            for (const std::string &t : texts) {
                if (line.find(t) != std::string::npos) {
                    out.push_back(t);
                    break;
                }
            }
        }
        return out;
    }

    TickDriver driver;
    bool started = false;
};

}  // namespace gametest
