// A whole world state saved mid-race and loaded into a fresh world goes on byte for byte:
// every car's body, members, driver, lap state and collision points, the gearbox's
// direction and the random stream come back. Saved at 20 s and at two odd ticks, so that
// no control of the script repeats the one before the save.
#include "replay/tests/race_fixture.h"

namespace {

using namespace replaytest;

TEST_F(RaceTest, ASavedWorldGoesOnByteForByteInAFreshWorld)
{
    for (const uint32_t at : {60u * 20, 611u, 1373u}) {
        SCOPED_TRACE(at);
        const uint32_t more = 60 * 5;
        FreshWorld();
        Start();
        while (tick < at) {
            Tick();
        }
        const std::vector<uint8_t> saved = WorldState();
        std::vector<std::vector<uint8_t>> first;
        for (uint32_t i = 0; i < more; i++) {
            Tick();
            first.push_back(WorldState());
        }
        EXPECT_NE(first.back(), saved) << "the race went on";

        FreshWorld();
        Start();
        ASSERT_TRUE(world->LoadWorldState(saved.data(), uint32_t(saved.size())));
        EXPECT_EQ(WorldState(), saved) << "loaded as saved";
        tick = at;
        for (uint32_t i = 0; i < more; i++) {
            Tick();
            ASSERT_EQ(FirstDifference(WorldState(), first[i]), -1) << "tick " << i + 1 << " after the load";
        }
    }
}

}  // namespace
