// The generated track AI scene "TestRing_IA": opened as the level load opens it, its one
// closed track with the turns of its section boxes; the ".tti" written at the first build
// and read at the second.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include "vision/sceneload3ds.h"
#include "vision/tests/vision_fixture.h"
#include "track/track.h"

namespace {

using namespace visiontest;

// As the level load opens "_IA": welded (0x1), static in world space (0x10).
constexpr uint32_t kTrackAiFlags = 0x11;

class TestRingTest : public VisionTest {
protected:
    fs::path ring;
    T_TABLE tracks = {};

    void SetUp() override
    {
        VisionTest::SetUp();
        const char *installed = std::getenv("ZVX_TEST_ROOT");
        const fs::path generated = installed != nullptr ? fs::path(installed) : fs::path();
        const fs::path source = generated / "ZVX" / "Resources" / "Scenes" / "Worlds" / "TestRing" / "TestRing_IA.vsf";
        if (!fs::exists(source)) {
            GTEST_SKIP() << "the build has not generated " << source;
        }
        ring = root / "ZVX" / "Resources" / "Scenes" / "Worlds" / "TestRing";
        fs::create_directories(ring);
        fs::copy_file(source, ring / "TestRing_IA.vsf");
        exectest::QuietBeeps();
        exectest::CatchLog();
        InitTable(&tracks, sizeof(T_TRACK));
    }
    void TearDown() override
    {
        FreeWorldTracks(&tracks);
        VisionTest::TearDown();
    }
    // Opened, named after the level and built, then released, as the level load does it.
    void BuildFromScene()
    {
        auto *scene = reinterpret_cast<t_scene *>(OpenResource(
            &_VisionBase.scenes, exectest::Sys(ring / "TestRing_IA.vsf").c_str(), RF_FULLPATH, kTrackAiFlags));
        ASSERT_NE(scene, nullptr);
        SetResourceName(&scene->resource.resource, "TestRing");

        BuildWorldTracks(scene, &tracks);
        RemoveResource(&scene->resource.resource);
    }
};

TEST_F(TestRingTest, OneClosedTrackWithItsTurnsWrittenThenRead)
{
    BuildFromScene();
    ASSERT_EQ(GetTrackCount(&tracks), 1u);
    T_TRACK *track = GetTrack(&tracks, 0);
    EXPECT_STREQ(track->name.text, "TestRing");
    EXPECT_TRUE(track->config.flags & TRACKF_CLOSED);
    EXPECT_EQ(GetTrackPointCount(track), 111u) << "the closing vertex lies on the first";
    EXPECT_GT(track->length, 900.0f);
    EXPECT_FLOAT_EQ(track->config.maxspeed, 160.0f);
    EXPECT_EQ(GetTrackTurnCount(track), 3u) << "the two turns and the jump";
    uint32_t turns = 0, jumps = 0;
    for (uint32_t i = 0; i < GetTrackTurnCount(track); i++) {
        const T_TURN *t = GetTrackTurn(track, i);
        turns += t->config.type == SECTION_TURN ? 1 : 0;
        jumps += t->config.type == SECTION_JUMP ? 1 : 0;
        EXPECT_LE(t->first, t->last) << t->name.text;
        EXPECT_LT(t->last, GetTrackPointCount(track)) << t->name.text;
        if (i > 0) {
            EXPECT_GE(t->apex, GetTrackTurn(track, i - 1)->apex) << "in track order";
        }
    }
    EXPECT_EQ(turns, 2u);
    EXPECT_EQ(jumps, 1u);
    EXPECT_NE(FindTurnByName(track, "Jump01"), nullptr);
    // The ideal line lies inside the turns, the cross-sections give the road's width.
    const T_TURN *turn = FindTurnByName(track, "Turn01");
    ASSERT_NE(turn, nullptr);
    EXPECT_GT(std::fabs(GetTrackPoint(track, turn->apex)->idealoffset), 1.0f);
    EXPECT_NE(GetTrackPoint(track, turn->apex)->leftwidth, 10.0f);
    EXPECT_FALSE(VisionTest::Logged("number of points are different"));
    EXPECT_FALSE(VisionTest::Logged("crossing the track origin"));

    const fs::path file = ring / "TestRing.tti";
    ASSERT_TRUE(fs::exists(file)) << "written at the first load";
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto written = fs::last_write_time(file);
    const uint32_t points = GetTrackPointCount(track);
    const float length = track->length;
    FreeWorldTracks(&tracks);
    InitTable(&tracks, sizeof(T_TRACK));

    BuildFromScene();
    EXPECT_EQ(fs::last_write_time(file), written) << "read, not written again";
    ASSERT_EQ(GetTrackCount(&tracks), 1u);
    track = GetTrack(&tracks, 0);
    EXPECT_EQ(GetTrackPointCount(track), points);
    EXPECT_FLOAT_EQ(track->length, length);
    EXPECT_EQ(GetTrackTurnCount(track), 3u);
    EXPECT_FALSE(VisionTest::Logged("Could not load"));
}

}  // namespace
