// The in-race display's pure rules and the frame statistics, as tables.
#include "game/display/display.h"
#include "game/gamebase.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the race display's calculations against expected results: standings, the arcade
// countdown, the finish flash, the gap colour, screen scaling and the frame-rate line. The
// standings, colour and frame-counting functions are handed their state, so a test builds it
// locally and calls them in sequence. The scaling checks and the last test go through globals, and
// reset the scale and the custom level slot afterwards. The standings test also picks table row 5
// by index, so new rows belong at the end.
struct StandingCase {
    T_HUD_RACER racers[4];
    uint32_t count, self, laps;
    bool shown;
    int32_t position, field;
    // Indices into racers by falling progress: 10, 40, 30, 20 gives 1, 2, 3. A car that is out
    // keeps its place here, though position and field ignore it.
    int32_t leaders[3];
    const char *why;
};

const StandingCase standingCases[] = {
    {{{500, false}, {100, false}}, 2, 1, 0, false, 1, 0, {-1, -1, -1}, "0 laps counted: no position and no leaders"},
    {{{300, false}, {300, false}, {100, false}}, 3, 0, 1, true, 1, 3, {0, 1, 2}, "equal progress counts as behind (first)"},
    {{{300, false}, {300, false}, {100, false}}, 3, 1, 1, true, 1, 3, {0, 1, 2}, "equal progress counts as behind (second)"},
    {{{900, true}, {300, false}, {200, false}}, 3, 1, 1, true, 1, 2, {0, 1, 2},
     "a car put out is never ahead, not in the field, yet leads the leaders"},
    {{{900, true}, {300, false}, {200, false}}, 3, 2, 2, true, 2, 2, {0, 1, 2}, "behind one live car only"},
    {{{10, false}, {40, false}, {30, false}, {20, false}}, 4, 0, 1, true, 4, 4, {1, 2, 3}, "last of four"},
};

TEST(HudPure, StandingsFromTrackProgress)
{
    for (const StandingCase &c : standingCases) {
        T_HUD_STANDING s;
        EXPECT_EQ(Game_ComputeStanding(c.racers, c.count, c.self, c.laps, &s), c.shown) << c.why;
        // s has no initial values, so its fields are compared only when a standing is shown.
        if (!c.shown) {
            continue;
        }
        EXPECT_EQ(s.position, c.position) << c.why;
        EXPECT_EQ(s.field, c.field) << c.why;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s.leaders[i], c.leaders[i]) << c.why << " leader " << i;
        }
    }
    // The gaps of the last-of-four case: 10 m to the car ahead, none behind.
    T_HUD_STANDING s;
    ASSERT_TRUE(Game_ComputeStanding(standingCases[5].racers, 4, 0, 1, &s));
    EXPECT_FLOAT_EQ(s.ahead, 10.0f);
    EXPECT_EQ(s.carbehind, -1);
    EXPECT_FLOAT_EQ(s.behind, -1000000.0f);
    // Car 1 leads at 40 m and car 2 at 30 m is closest behind, so the gap is 30 - 40 = -10.
    ASSERT_TRUE(Game_ComputeStanding(standingCases[5].racers, 4, 1, 1, &s));
    EXPECT_EQ(s.carbehind, 2) << "the closest car behind";
    EXPECT_FLOAT_EQ(s.behind, -10.0f);
}

TEST(HudPure, ArcadeFlashGapAndOffsets)
{
    // Below 5 s, bit 0x200 of the time picks the colour: clear in 0x11F8, set in 0x1200. Seconds
    // are cut, not rounded.
    struct { uint32_t ms, seconds, colour; const char *why; } arcade[] = {
        {4600, 4, 0xFFFFFFFF, "4,600 ms (0x11F8): \"4\", in the white half of its blink"},
        {4608, 4, 0xFFFF0000, "4,608 ms (0x1200): the red half"},
        {5000, 5, 0xFFFFFFFF, "5,000 ms: \"5\" in white"},
        {5632, 5, 0xFFFFFFFF, "bit 0x200 set but 5 s or more: white"},
    };
    for (const auto &c : arcade) {
        uint32_t colour = 0;
        EXPECT_EQ(Game_ArcadeSeconds(c.ms, &colour), c.seconds) << c.why;
        EXPECT_EQ(colour, c.colour) << c.why;
    }
    // Around 4,600 ms the "4" blinks (both colours within half a second); from 5 s on never red.
    uint32_t reds = 0, whites = 0, redsabove = 0;
    for (uint32_t ms = 4350; ms < 4850; ++ms) {
        uint32_t colour = 0;
        Game_ArcadeSeconds(ms, &colour);
        (colour == 0xFFFF0000u ? reds : whites) += 1;
    }
    for (uint32_t ms = 5000; ms < 10000; ++ms) {
        uint32_t colour = 0;
        Game_ArcadeSeconds(ms, &colour);
        redsabove += colour == 0xFFFF0000u;
    }
    EXPECT_GT(reds, 0u);
    EXPECT_GT(whites, 0u);
    EXPECT_EQ(redsabove, 0u);

    // Alpha 0 is a flash still running but invisible; -1 says it has ended.
    struct { uint32_t t; int32_t alpha; const char *why; } flash[] = {
        {0, 255, "full white at the finish"}, {500, 155, "255 - t / 5"}, {1275, 0, "transparent at 1,275 ms"},
        {2999, 0, "held at 0 until 3 s"}, {3000, -1, "over at 3 s"},
    };
    for (const auto &c : flash) {
        EXPECT_EQ(Game_FlashAlpha(c.t), c.alpha) << c.why;
    }

    // The gap colour eases from white towards red, 1/8 of the way each frame.
    float colour[3] = {255, 255, 255}, target[3];
    Game_GapTarget(150.0f, target);
    EXPECT_EQ(Game_GapColourARGB(target), 0xFFFF0000u) << "100 m or more behind: red";
    Game_EaseGapColour(colour, target);
    // Green and blue fall by 31.875 to 223.125, shown as 0xDF; red is already at its target.
    EXPECT_EQ(Game_GapColourARGB(colour), 0xFFFFDFDFu) << "one frame: 255 - 255/8";
    // After 61 steps in all, 255 × (7/8)^61 leaves about 0.07, which shows as 0.
    for (int frame = 0; frame < 60; ++frame) {
        Game_EaseGapColour(colour, target);
    }
    EXPECT_EQ(Game_GapColourARGB(colour), 0xFFFF0000u) << "red after a second";
    // At -50 m the colour is far from the even mix of green and white (about 0xFF80FF80), so the
    // blend is not a straight line.
    struct { float d; uint32_t argb; } targets[] = {
        {-100, 0xFF00FF00}, {-50, 0xFFF3FF05}, {0, 0xFFFFFFFF}, {99, 0xFFFFFFFF}, {100, 0xFFFF0000}};
    for (const auto &c : targets) {
        Game_GapTarget(c.d, target);
        EXPECT_EQ(Game_GapColourARGB(target), c.argb) << c.d << " m";
    }

    // The scale is global and outlives this test. The checks before the restore are EXPECT, which
    // carry on after a failure, so the restore is still reached.
    const float saved[2] = {_GameBase.hscale, _GameBase.vscale};
    _GameBase.hscale = _GameBase.vscale = 1.0f;
    for (const float k : {2.0f, 10.0f, 20.0f, 160.0f, 240.0f}) {
        EXPECT_EQ(Game_HudX(k), int16_t(k)) << "design size equal to the screen: the plain number";
        EXPECT_EQ(Game_HudY(k), int16_t(k));
    }
    _GameBase.hscale = 1024.0f / 1600.0f;
    _GameBase.vscale = 768.0f / 1200.0f;
    EXPECT_EQ(Game_HudX(160.0f), 102) << "round(160 × 0.64)";
    EXPECT_EQ(Game_HudY(2.0f), 1) << "round(1.28)";
    _GameBase.hscale = saved[0];
    _GameBase.vscale = saved[1];
}

TEST(HudFrameStats, RingExtremesRedWarningAndNoDivideByZero)
{
    T_FRAME_STATS stats{};
    stats.started = true;
    stats.lowest = 10000.0f;
    T_FRAME_STATS_LINE line;
    // A 0 µs first frame divides by nothing: it counts as 1 µs.
    Game_CountFrame(&stats, 0, &line);
    EXPECT_FLOAT_EQ(line.tenframes, 1000000.0f);
    EXPECT_FLOAT_EQ(line.average, 1000000.0f);
    EXPECT_FALSE(line.printed);
    for (int i = 1; i < 10; ++i) {
        Game_CountFrame(&stats, 10000, &line);   // 100 fps
        EXPECT_FALSE(line.printed) << "frame " << i + 1 << " of the first ten";
    }
    EXPECT_FLOAT_EQ(stats.highest, 0.0f) << "the extremes keep their start values";
    EXPECT_FLOAT_EQ(stats.lowest, 10000.0f);
    EXPECT_EQ(line.colour, 0x00808080u);

    // Ten frames of 33,445 µs: 29.9 fps over the ring turns the text red.
    for (int i = 0; i < 10; ++i) {
        // After nine of these the ring still holds one 10,000 µs frame: 10 / 0.311005 s is 32.2
        // fps. Only the tenth brings it under 30.
        Game_CountFrame(&stats, 33445, &line);
    }
    EXPECT_TRUE(line.printed);
    EXPECT_NEAR(line.tenframes, 29.9f, 0.01f);
    EXPECT_EQ(line.colour, 0x00FF0000u);
    EXPECT_NEAR(stats.lowest, 29.9f, 0.01f);
    // The first slow frame left the ring at about 81 fps (10 / 0.123445 s), so 29.9 here means
    // that rates of a partly replaced ring stay out of the extremes.
    EXPECT_NEAR(stats.highest, 29.9f, 0.01f);
    // The rate recovers at once (100 fps frames) yet the text stays red for ten frames.
    int red = 0;
    for (int i = 0; i < 12; ++i) {
        Game_CountFrame(&stats, 10000, &line);
        red += line.colour == 0x00FF0000u;
    }
    EXPECT_EQ(line.colour, 0x00808080u);
    EXPECT_EQ(red, 9) << "red on the frame that fell under 30 fps and the nine after it";
    EXPECT_FLOAT_EQ(stats.highest, 100.0f);
    // 1 + 9 + 10 + 12 frames; the 0 µs one counts too.
    EXPECT_EQ(stats.frames, 32u);
}

TEST(HudFrameStats, EndLogsOnlyWhenTimeWasCountedAndCallsTheSlot)
{
    // Static, so the lambda can write it without a capture and still convert to a plain function
    // pointer.
    static uint32_t stage = 0;
    _InGameBase.customlevelinit = [](uint32_t s) { stage = s; };
    Game_StartFrameStats();
    Game_EndFrameStats();
    EXPECT_EQ(stage, 2u) << "the custom level slot hears 2";
    EXPECT_FALSE(_FrameStats.started);
    // The slot is global: left set, it would be called by later tests in the same run.
    _InGameBase.customlevelinit = nullptr;
}

}  // namespace
