// The fast headless race keeps its meaning: the home page's quick race of eight cars (the
// local car driven by the computer driver, seven computer cars) ends with the same finish
// table, lap and race times and the same bits of every car's body on one and on four
// worker threads; and once the first car is home, a tick allocates no exec memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "exec/memory.h"
#include "game/race/progress.h"
#include "game/tests/race_fixture.h"
#include "intuition/window.h"
#include "object/body.h"

namespace {

constexpr uint32_t kCars = 8;

class RaceSpeed : public gametest::RaceTest {
protected:
    void TearDown() override
    {
        SetCarWorkerThreads(1);
        if (t_Window *window = Game_GetViewWindow(0)) {
            SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
        }
        RaceTest::TearDown();
    }

    // The quick race of eight cars installed, as the race bench runs it.
    void InstallEightCars()
    {
        ASSERT_NE(OpenRace(), nullptr);
        _GameBase.homepage = nullptr;
        SendWindowMessage(Game_GetViewWindow(0), 0, ACT_TERMINATE, nullptr);
        ASSERT_TRUE(Game_SetupQuickRace());
        _GameBase.computerplayercount = kCars - 1;
        Game_StartSelectedRace(RUNMODE_RACE, 0, Game_InRaceWindowMessage);
        ASSERT_NE(Game_GetViewWindow(0), nullptr);
        ASSERT_EQ(Cars().size(), kCars);
    }

    // Back on the grid and counted down.
    void ToTheRelease()
    {
        Game_SetFlags(GAME_REQUEST_RESTART_IN_PLACE);
        Game_ServiceLevelRequests();
        ASSERT_NE(DriveUntil([] { return (Game_GetFlags() & GAME_COUNTDOWN) == 0; }, 400), 0u);
    }

    // The finish table, every car's lap and race time and the bits of its body's state.
    static std::string Outcome()
    {
        std::ostringstream out;
        for (uint32_t i = 0; i < Game_GetFinishCount(); i++) {
            const T_PLAYER *p = Game_GetFinisher(i);
            out << (p->Name.text != nullptr ? p->Name.text : "?") << " " << _RaceProgress.standings[i].value.load()
                << "\n";
        }
        for (cCar *car : Cars()) {
            out << "lap " << car->racestate.laptime << " race " << car->racestate.racetime << " body";
            const cBody *b = car->body;
            for (const float v : {b->position.x, b->position.y, b->position.z, b->velocity.x, b->velocity.y,
                                  b->velocity.z, b->angularvelocity.x, b->angularvelocity.y, b->angularvelocity.z}) {
                uint32_t bits;
                std::memcpy(&bits, &v, sizeof(bits));
                out << " " << std::hex << bits << std::dec;
            }
            out << "\n";
        }
        return out.str();
    }
};

TEST_F(RaceSpeed, EightCarsRaceAlikeOnOneAndOnFourWorkerThreads)
{
    InstallEightCars();
    std::string outcomes[2];
    const uint32_t workers[2] = {1, 4};
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(workers[run]);
        SetCarWorkerThreads(workers[run]);
        ToTheRelease();
        ASSERT_NE(DriveUntil([] { return Game_GetFinishCount() >= kCars; }, 20000), 0u) << "every car finishes";
        outcomes[run] = Outcome();
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    std::printf("%s", outcomes[1].c_str());
}

TEST_F(RaceSpeed, TheTicksAfterTheFirstLapAllocateNoExecMemory)
{
    const uint32_t before = GetAllocationCount();
    FreeMem(AllocMem(16), 16);
    if (GetAllocationCount() == before) {
        GTEST_SKIP() << "exec memory is off: nothing counts allocations";
    }
    InstallEightCars();
    SetCarWorkerThreads(4);
    ToTheRelease();
    ASSERT_NE(DriveUntil([] { return Game_GetFinishCount() >= 1; }, 20000), 0u) << "the first car home";
    // Until the last car is home, and then on; the game's control pass alone (the fixture's
    // own reading of the cars makes a vector, and the local car is the computer's by now).
    uint32_t ticks = 0, allocating = 0, allocations = 0;
    while (ticks < 20000 && (Game_GetFinishCount() < kCars || ticks < 600)) {
        const uint32_t count = GetAllocationCount();
        driver.Tick();
        const uint32_t made = GetAllocationCount() - count;
        allocating += made != 0;
        allocations += made;
        ticks++;
    }
    EXPECT_EQ(Game_GetFinishCount(), kCars);
    EXPECT_EQ(allocations, 0u) << allocating << " of " << ticks << " ticks allocated";
}

}  // namespace
