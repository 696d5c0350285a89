// verify_ghost: re-simulates an online record's ghost in a process of its own. The ghost's file
// is named by ZVX_VERIFY_GHOST; ZVX_VERIFY_ALTER=n alters one recorded control byte first, n
// chunks before the last (0: in the last). The
// game's own online race is installed, the ghost loaded (another simulation's is refused) and its
// level checked against it; then only the first kept chunk's snapshot is restored and the world
// steps on the recorded controls alone. The lap its lap rules measure is printed as
// "verified lap <ms>" and written to "<ghost>.lap" (or "<ghost>.altered").
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "exec/memory.h"
#include "exec/tests/testing.h"
#include "game/replays/replays.h"
#include "game/replays/userblock.h"
#include "game/tests/online_race_fixture.h"
#include "replay/replay.h"

namespace {

constexpr const char *kFileVariable = "ZVX_VERIFY_GHOST";
constexpr const char *kAlterVariable = "ZVX_VERIFY_ALTER";
constexpr uint32_t kTickLimit = 20000;

using VerifyGhost = gametest::OnlineRaceTest;

TEST_F(VerifyGhost, ReSimulatesTheGhostItIsGiven)
{
    const char *name = std::getenv(kFileVariable);
    ASSERT_NE(name, nullptr) << kFileVariable << " names the ghost";
    const bool alter = std::getenv(kAlterVariable) != nullptr;
    StartOnlineRace();
    // Past the countdown, which holds the cars.
    for (uint32_t t = 0; t < kTickLimit && (Game_GetFlags() & GAME_COUNTDOWN) != 0; t++) {
        driver.Tick();
    }
    ASSERT_EQ(Game_GetFlags() & GAME_COUNTDOWN, 0u);
    auto *ghost = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
    ASSERT_NE(ghost, nullptr);
    InitReplay(ghost);
    if (!LoadReplay(ghost, exectest::Sys(name).c_str())) {
        FreeMem(ghost, sizeof(t_Replay));
        FAIL() << "not a ghost of this simulation: " << name;
    }
    STRING event{}, camera{};
    ASSERT_TRUE(Game_ReadReplayNames(static_cast<const uint8_t *>(ghost->userblock), ghost->usersize, &event, &camera));
    EXPECT_STREQ(event.text, Game_GetActivePlayer()->CurrentCategory->EventName.text) << "the ghost's level";
    FreeString(&event);
    FreeString(&camera);
    if (alter) {
        // The accelerator of the recorded car's second frame of that chunk.
        const uint32_t back = uint32_t(std::strtoul(std::getenv(kAlterVariable), nullptr, 10));
        ASSERT_LT(back, ghost->chunkcount);
        const T_REPLAY_CHUNK &chunk = ghost->chunks[(ghost->end + 2u * ghost->chunkcount - 1u - back) % ghost->chunkcount];
        ASSERT_GT(chunk.written, 1u);
        uint8_t *frame = chunk.frames + ghost->vehicleoffsets[0] + 1u * ghost->framesize;
        frame[4] = uint8_t(frame[4] ^ 0xFF);
    }
    ghost->flags |= REPLAY_RESIMULATE;
    Game_FreeLevelReplay();
    ASSERT_TRUE(Game_BindLevelReplay(ghost));
    _GameBase.GameMode = 0;
    Game_ReplayRaceAgain();
    Game_ClearFlags(GAME_COUNTDOWN);   // a lap of the race, not its start
    ghost->callback = nullptr;         // its last frame steps the world too: no replay again
    cCar *car = LocalCar();
    ASSERT_NE(car, nullptr);
    car->input.SetDevice(CONTROL_REPLAY);   // the recorded car follows its recorded controls
    uint32_t lap = 0;
    for (uint32_t t = 0; t < kTickLimit && lap == 0; t++) {
        driver.Tick();
        lap = LapOf(car, 0);
    }
    ASSERT_NE(lap, 0u) << "the re-simulated car completes its lap";
    std::printf("verified lap %u\n", lap);
    exectest::Write(std::string(name) + (alter ? ".altered" : ".lap"), std::to_string(lap));
}

}  // namespace
