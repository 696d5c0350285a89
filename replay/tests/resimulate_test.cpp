// The re-simulation mode: a recording played with REPLAY_RESIMULATE restores only its first
// chunk's snapshot and then follows the recorded controls alone, so the frames by themselves
// must give the race back bit for bit, and one altered control byte changes the race from
// that frame to the end; plain play takes the next chunk's snapshot and meets the recording
// again.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "exec/memory.h"
#include "replay/replay.h"
#include "replay/tests/race_fixture.h"
#include "vision/scene.h"

namespace {

using namespace replaytest;

constexpr uint16_t kFrames = 60;
constexpr uint16_t kChunks = 4;
constexpr uint32_t kTicks = kFrames * kChunks;

class ResimulateTest : public RaceTest {
protected:
    t_Replay *replay = nullptr;
    std::vector<std::vector<uint8_t>> recorded;   // the car states of every tick

    void SetUp() override
    {
        RaceTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        AddReplayResourceHandler();
        InstallReplayHooks();
        replay = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
        scene->replay = replay;      // freed with the scene
        FreshWorld();
        Start();
        ASSERT_TRUE(SetupReplay(replay, world, kFrames, 1, uint16_t(cars.size() + 1), REPLAY_FRAME_SIZE,
                                kChunks + 1, nullptr));   // one more: the ring never wraps
        SetReplayMode(replay, REPLAY_MODE_RECORD);
        for (uint32_t t = 0; t < kTicks; t++) {
            Tick();
            world->UpdateDisplay();
            recorded.push_back(CarStates());
        }
    }
    void TearDown() override
    {
        RemoveReplayHooks();
        DelResourceHandler(RT_REPLAY);
        RaceTest::TearDown();
    }
    std::vector<uint8_t> CarStates()
    {
        std::vector<uint8_t> all = WorldState();
        return std::vector<uint8_t>(all.begin() + WORLD_STATE_SIZE, all.end());
    }
    // The race made afresh and the recording played into it; per tick whether the cars'
    // states equal the recording's.
    std::vector<bool> Play(uint16_t flags)
    {
        FreshWorld();
        Start();
        EXPECT_TRUE(SetReplayWorld(replay, world));
        cars[0]->input.SetDevice(CONTROL_REPLAY);
        replay->flags = uint16_t((replay->flags & ~REPLAY_RESIMULATE) | flags);
        SetReplayMode(replay, REPLAY_MODE_PLAY);
        ResetReplayChunk(replay);   // from the first chunk again
        std::vector<bool> same;
        for (uint32_t t = 0; t < kTicks; t++) {
            cars[0]->input.SetRecord({});
            world->Step();
            world->UpdateDisplay();
            same.push_back(CarStates() == recorded[t]);
        }
        return same;
    }
    static uint32_t CountSame(const std::vector<bool> &same, uint32_t from, uint32_t to)
    {
        uint32_t n = 0;
        for (uint32_t t = from; t < to; t++) {
            n += same[t] ? 1 : 0;
        }
        return n;
    }
};

TEST_F(ResimulateTest, TheControlsAloneGiveTheRaceBackAndOneAlteredByteChangesItToTheEnd)
{
    EXPECT_EQ(CountSame(Play(REPLAY_RESIMULATE), 0, kTicks), kTicks) << "bit for bit from the first snapshot on";

    // One control byte of chunk 1 altered: the accelerator of its tenth frame let go.
    const uint32_t altered = kFrames + 10;
    uint8_t *frame = replay->chunks[1].frames + replay->vehicleoffsets[0] + 10u * replay->framesize;
    frame[4] = uint8_t(frame[4] ^ 0xFF);

    const std::vector<bool> resimulated = Play(REPLAY_RESIMULATE);
    EXPECT_EQ(CountSame(resimulated, 0, altered), altered) << "the same race up to the altered frame";
    EXPECT_EQ(CountSame(resimulated, altered, kTicks), 0u) << "another race from that frame to the end";

    const std::vector<bool> played = Play(0);
    EXPECT_EQ(CountSame(played, 0, altered), altered);
    EXPECT_LT(CountSame(played, altered, 2 * kFrames), 2 * kFrames - altered);
    EXPECT_EQ(CountSame(played, 2 * kFrames, kTicks), kTicks - 2 * kFrames)
        << "plain play meets the recording again at the next chunk's snapshot";
}

}  // namespace
