// Cars as a player gets them on the levels as a level loads them, driven by the computer:
// eight test cars of one model on the ring (the first loads it, the others clone it and its
// collision) from the eight grid spots, every driver of the default skill, each over the
// jump on every lap, level at the touchdown and its wheels whole; one car over the
// ring's jump, which it lands level on its four wheels; one car through the loop of
// "TestLoop" by its AI track, with the jet and without.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include "car/tests/drive_fixture.h"
#include "car/tests/ring_fixture.h"

namespace {

using namespace cartest;

constexpr float kPi = 3.14159265f;

class RingRaceTest : public DriveTest {
protected:
    ringtest::RingWorld ring;
    cDynWorld *own = nullptr;        // the fixture's world, given back at the end
    static constexpr T_PLAYER_CONFIG kConfig = {{0, 0, 0, 0}, 1, 1, 0};   // automatic box and clutch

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
    // Another level in place of the ring; false when the build has not made it.
    bool Reopen(const char *level)
    {
        ring.Close();
        world = own;
        if (!ring.Open(root, level)) {
            return false;
        }
        world = ring.world;
        return true;
    }
    // The world reset with the game's flag word taking the bits for the run.
    void ResetWith(uint32_t gameflags)
    {
        const uint32_t kept = _GameDynamicsBase.flags;
        _GameDynamicsBase.flags = gameflags;
        world->ResetObjects();
        _GameDynamicsBase.flags = kept;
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
    ResetWith(GAME_DAMAGE);
    for (uint32_t i = 0; i < ring.cars.size(); i++) {
        ring.StartOnGrid(ring.cars[i], i);
    }
    struct Seen {
        int32_t laps;
        uint32_t crossings = 0;
        uint32_t fourdown = 0;       // the frame all four wheels first touched; 0 not yet
        float lowest = 1e9f;         // the body's lowest height
        uint32_t flight = 0;         // frames with no wheel down
        uint32_t jumps = 0;          // flights of half a second and more
        float level = 1.0f;          // the lowest up axis z at a jump's touchdown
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
            if (c->mechanics.wheelsonground == 0) {
                s.flight++;
            } else {
                if (s.flight >= 30) {
                    s.jumps++;
                    s.level = std::min(s.level, FMatRow(c->body->matrix, 2).z);
                }
                s.flight = 0;
            }
            if (c->driver.laps != s.laps) {
                s.crossings++;
                s.laps = c->driver.laps;
            }
            done += s.crossings >= 4 ? 1 : 0;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    float level = 1.0f;
    for (const Seen &s : seen) {
        level = std::min(level, s.level);
    }
    std::printf("eight cars: %u frames (%.1f s simulated) in %.1f s; up z at the jump's touchdowns %.3f and above\n",
                frame, double(frame) / 60.0, wall, double(level));
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_GE(seen[i].crossings, 4u) << "car " << i + 1 << ": three whole laps in six minutes";
        EXPECT_GT(seen[i].fourdown, 0u) << "car " << i + 1;
        EXPECT_LE(seen[i].fourdown, 120u) << "car " << i + 1 << ": four wheels down within 2 s";
        EXPECT_GT(seen[i].lowest, floor) << "car " << i + 1 << ": never below the road";
        EXPECT_EQ(seen[i].jumps, 3u) << "car " << i + 1 << ": over the jump once a lap";
        EXPECT_GT(seen[i].level, 0.9f) << "car " << i + 1 << ": level at every touchdown";
        for (uint32_t w = 0; w < CAR_WHEELS; w++) {
            EXPECT_EQ(ring.cars[i]->mechanics.damage[w], 0.0f) << "car " << i + 1 << " wheel " << w << " undamaged";
        }
    }
}


// "TestLoop" loads with its AI track: an open track from the way in to the way out, whose
// section over the loop is a LOOP with its own speeds and the boost allowed.
TEST_F(RingRaceTest, TheLoopHasItsAiTrackWithALoopSection)
{
    if (!Reopen("TestLoop")) {
        GTEST_SKIP() << "the build makes the content first";
    }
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
    // The ideal line is the road's: the driver aims at and flies against its heights, so
    // they rise over the loop with the road.
    float highest = 0.0f;
    for (uint32_t i = 0; i < GetTrackPointCount(track); i++) {
        const T_TRACK_INFO *p = GetTrackPoint(track, i);
        EXPECT_FLOAT_EQ(p->idealheight, p->position.z) << "point " << i;
        highest = std::max(highest, p->idealheight);
    }
    EXPECT_NEAR(highest, 24.0f, 0.1f) << "the top of the loop";
}

// The computer takes the loop as its AI track leads it, whether the game lets it use the
// jet or not: a wheel on the road on every tick while it goes round, over the top, out
// upright, and on along the way out to the track's end.
TEST_F(RingRaceTest, TheComputerHoldsTheLoopAndDrivesOnToTheEnd)
{
    if (!Reopen("TestLoop")) {
        GTEST_SKIP() << "the build makes the content first";
    }
    T_TRACK *track = GetTrack(&ring.tracks, 0);
    ASSERT_NE(track, nullptr);
    const uint32_t last = GetTrackPointCount(track) - 1;
    cCar *c = ring.AddCar(&nulldevice, CONTROL_COMPUTER, &kConfig);
    ASSERT_NE(c, nullptr);
    // How far the car has turned over, unwrapped: its heading in the loop's plane, 0 on the
    // way in, 2 pi on the way out.
    auto heading = [](const cCar *car) {
        const fvector forward = FMatRow(car->body->matrix, 1);   // the car looks along -y
        return std::atan2(-forward.z, -forward.x);
    };
    for (const bool jet : {false, true}) {
        SCOPED_TRACE(jet ? "the jet allowed" : "no jet");
        ResetWith(jet ? GAME_JET_ALLOWED : 0u);
        ring.StartOnGrid(c, 0);
        float entry = 0.0f, slowest = 1e9f, top = 0.0f, leaving = 0.0f;
        int32_t jetrpm = 0;
        bool inside = false, out = false;
        float angle = heading(c), turned = angle;
        for (uint32_t tick = 0; tick < 60 * 40 && c->driver.pointindex < last; tick++) {
            world->Step();
            jetrpm = std::max(jetrpm, c->jet.rpm);
            const fvector &p = c->body->position;
            const float kmh = c->ForwardSpeed() * 3.6f;
            const float now = heading(c);
            turned += std::remainder(now - angle, 2.0f * kPi);
            angle = now;
            if (turned > 0.1f && turned < 2.0f * kPi - 0.1f && !out) {
                entry = inside ? entry : kmh;
                inside = true;
                ASSERT_GE(c->mechanics.wheelsonground, 1u) << "tick " << tick << " at z " << p.z << ": on the track";
                top = std::max(top, p.z);
                slowest = std::min(slowest, kmh);
            } else if (inside && !out) {
                out = true;
                leaving = FMatRow(c->body->matrix, 2).z;
            }
        }
        std::printf("%s: into the loop at %.0f km/h, %.0f km/h at the slowest, top %.1f m, out with up z %.3f\n",
                    jet ? "jet allowed" : "no jet", double(entry), double(slowest), double(top), double(leaving));
        ASSERT_TRUE(out) << "through the loop";
        EXPECT_GT(top, 20.0f) << "over the top";
        EXPECT_GT(leaving, 0.9f) << "out of it upright";
        EXPECT_EQ(c->driver.pointindex, last) << "on to the end of the track";
        EXPECT_GT(c->body->position.x, 180.0f);
        EXPECT_NEAR(c->body->position.y, 7.0f, 3.0f) << "on the way out";
        EXPECT_GT(FMatRow(c->body->matrix, 2).z, 0.9f);
        if (jet) {
            EXPECT_GT(jetrpm, c->jet.idlerpm + 1000) << "the computer used the jet";
        } else {
            EXPECT_LE(jetrpm, c->jet.idlerpm) << "no jet";
        }
    }
}

// The computer takes the ring's jump from "Start01" with damage on: level at the first
// touchdown, its four wheels down within 0.2 s, no wheel damaged, and the lap that holds
// the jump counted by the driver.
TEST_F(RingRaceTest, TheComputerLandsTheJumpOnItsFourWheels)
{
    cCar *c = ring.AddCar(&nulldevice, CONTROL_COMPUTER, &kConfig);
    ASSERT_NE(c, nullptr);
    ResetWith(GAME_DAMAGE);
    ring.StartOnGrid(c, 0);
    int32_t laps = c->driver.laps;
    uint32_t flight = 0, landing = 0, four = 0, counted = 0, crossed = 0, lap = 0;
    float lip = 0.0f, peak = 0.0f, up = 0.0f;
    for (uint32_t tick = 1; tick <= 60 * 60 && counted == 0; tick++) {
        world->Step();
        const uint32_t down = c->mechanics.wheelsonground;
        if (landing == 0) {
            // The jump is the first flight of half a second and more.
            if (down == 0) {
                lip = flight == 0 ? c->ForwardSpeed() * 3.6f : lip;
                peak = flight == 0 ? 0.0f : std::max(peak, c->body->position.z);
                flight++;
            } else if (flight >= 30) {
                landing = tick;
                up = FMatRow(c->body->matrix, 2).z;
            } else {
                flight = 0;
            }
        }
        four = landing != 0 && four == 0 && down == 4 ? tick : four;
        if (c->driver.laps != laps) {
            laps = c->driver.laps;
            lap = crossed != 0 ? tick - crossed : 0;
            crossed = tick;
            counted = landing != 0 ? tick : 0;
        }
    }
    ASSERT_NE(landing, 0u) << "the jump: half a second and more in the air";
    std::printf("the jump: %.0f km/h at the lip, %.2f s in the air, %.2f m high, up z %.3f at the touchdown, four "
                "wheels %u ticks later; lap %.2f s\n",
                double(lip), double(flight) / 60.0, double(peak), double(up), four - landing, double(lap) / 60.0);
    EXPECT_GT(up, 0.9f) << "level at the first touchdown";
    ASSERT_NE(four, 0u) << "all four wheels down";
    EXPECT_LE(four - landing, 12u) << "within 0.2 s";
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        EXPECT_EQ(c->mechanics.damage[w], 0.0f) << "wheel " << w << " undamaged";
    }
    EXPECT_NE(counted, 0u) << "the lap that holds the jump is counted";
}

}  // namespace
