// Cars as a player gets them on the ring as a level loads it: eight test cars of one model
// (the first loads it, the others clone it and its collision) driven by the computer from
// the eight grid spots, every driver of the default skill (a more skilled one is faster
// over the jump, whose landing the test car does not yet take level).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include "car/tests/drive_fixture.h"
#include "car/tests/ring_fixture.h"

namespace {

using namespace cartest;

class RingRaceTest : public DriveTest {
protected:
    ringtest::RingWorld ring;
    cDynWorld *own = nullptr;        // the fixture's world, given back at the end

    void SetUp() override
    {
        DriveTest::SetUp();
        std::string why;
        if (!ring.Open(root, "TestRing", &why)) {
            if (!HasFailure()) {
                GTEST_SKIP() << why;
            }
            return;
        }
        own = world;
        world = ring.world;
    }
    void TearDown() override
    {
        ring.Close();
        if (own != nullptr) {
            world = own;
        }
        _GameCarBase.world = world;
        DriveTest::TearDown();
    }
};

TEST_F(RingRaceTest, EightCarsOfOneModelLapThreeTimes)
{
    static const T_PLAYER_CONFIG config = {{0, 0, 0, 0}, 1, 1, 0};
    for (uint32_t i = 0; i < ringtest::kGridSpots; i++) {
        cCar *c = ring.AddCar(&nulldevice, CONTROL_COMPUTER, &config);
        ASSERT_NE(c, nullptr);
    }
    ASSERT_NE(ring.cars[1]->geometry, ring.cars[0]->geometry) << "each car its own shapes";
    world->ResetObjects();
    for (uint32_t i = 0; i < ring.cars.size(); i++) {
        ring.StartOnGrid(ring.cars[i], i);
    }
    struct Seen {
        int32_t laps;
        uint32_t crossings = 0;
        uint32_t fourdown = 0;       // the frame all four wheels first touched; 0 not yet
        float lowest = 1e9f;         // the body's lowest height
    };
    std::vector<Seen> seen;
    for (cCar *c : ring.cars) {
        seen.push_back({c->driver.laps});
    }
    const float floor = ring.Lowest();
    const auto began = std::chrono::steady_clock::now();
    uint32_t frame = 0, done = 0;
    for (; frame < 60 * 60 * 6 && done < ring.cars.size(); frame++) {
        world->Step();
        done = 0;
        for (size_t i = 0; i < ring.cars.size(); i++) {
            const cCar *c = ring.cars[i];
            Seen &s = seen[i];
            if (s.fourdown == 0 && c->mechanics.wheelsonground == 4) {
                s.fourdown = frame + 1;
            }
            s.lowest = std::min(s.lowest, c->body->position.z);
            if (c->driver.laps != s.laps) {
                s.crossings++;
                s.laps = c->driver.laps;
            }
            done += s.crossings >= 4 ? 1 : 0;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("eight cars: %u frames (%.1f s simulated) in %.1f s\n", frame, double(frame) / 60.0, wall);
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_GE(seen[i].crossings, 4u) << "car " << i + 1 << ": three whole laps in six minutes";
        EXPECT_GT(seen[i].fourdown, 0u) << "car " << i + 1;
        EXPECT_LE(seen[i].fourdown, 120u) << "car " << i + 1 << ": four wheels down within 2 s";
        EXPECT_GT(seen[i].lowest, floor) << "car " << i + 1 << ": never below the road";
    }
}


// "TestLoop" loads with its AI track: an open track from the way in to the way out, whose
// section over the loop is a LOOP with its own speeds and the boost allowed.
TEST_F(RingRaceTest, TheLoopHasItsAiTrackWithALoopSection)
{
    ring.Close();
    world = own;
    std::string why;
    if (!ring.Open(root, "TestLoop", &why)) {
        GTEST_SKIP() << why;
    }
    world = ring.world;
    ASSERT_EQ(GetTrackCount(&ring.tracks), 1u) << "TestLoop_IA";
    T_TRACK *track = GetTrack(&ring.tracks, 0);
    EXPECT_EQ(track->config.flags & TRACKF_CLOSED, 0u) << "open";
    ASSERT_GT(GetTrackPointCount(track), 40u);
    EXPECT_LT(GetTrackPoint(track, 0)->position.x, -150.0f) << "from the way in";
    EXPECT_GT(GetTrackPoint(track, GetTrackPointCount(track) - 1)->position.x, 150.0f) << "to the way out";
    const T_TURN *loop = nullptr;
    for (uint32_t i = 0; i < GetTrackTurnCount(track); i++) {
        if (GetTrackTurn(track, i)->config.type == SECTION_LOOP) {
            loop = GetTrackTurn(track, i);
        }
    }
    ASSERT_NE(loop, nullptr) << "a LOOP section";
    EXPECT_NE(loop->config.flags & TRACKF_USE_BOOST, 0u);
    EXPECT_FLOAT_EQ(loop->config.minspeed, 110.0f);
    EXPECT_FLOAT_EQ(loop->config.maxspeed, 160.0f);
}

}  // namespace
