// Track records and look-ups, the preparation of a track's points, speeds and braking,
// alternate tracks, the geometric queries and the AI settings text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include "track_fixture.h"

namespace {

using namespace tracktest;

// Tests the track functions on small shapes whose results can be worked out by hand: straight
// lines, circles and a square. Tests that add turns and then look at marks or speeds call
// AssignTurnPoints in between, because adding a turn does not touch the points. Case tables carry
// a reason that is printed when a case fails. Tracks made on the stack are released with
// FreeTrack, those in a table with FreeWorldTracks.
TEST_F(TrackTest, DefaultsOfTheRecords)
{
    T_SPEED_CONFIG c = {};
    c.type = SECTION_LOOP;
    InitTrackSpeedConfig(&c);
    EXPECT_EQ(c.flags, TRACKF_AIM_IDEAL);
    EXPECT_EQ(c.type, SECTION_LOOP) << "the type is kept";
    EXPECT_FLOAT_EQ(c.minspeed, 70.0f);
    EXPECT_FLOAT_EQ(c.maxspeed, 400.0f);
    EXPECT_FLOAT_EQ(c.anglegain, 1.0f);
    EXPECT_FLOAT_EQ(c.madness, 0.5f);
    EXPECT_FLOAT_EQ(c.brakingpower, 100.0f);
    InitTurnSpeedConfig(&c);
    EXPECT_FLOAT_EQ(c.madness, 0.1f);
    T_TRACK track;
    InitTrack(&track);
    EXPECT_FLOAT_EQ(track.config.madness, 0.1f);
    EXPECT_EQ(track.config.type, 0u);
    EXPECT_EQ(track.points.entrysize, sizeof(T_TRACK_INFO));
    EXPECT_EQ(track.turns.entrysize, sizeof(T_TURN));
    EXPECT_EQ(GetTrackPoint(&track, 0), nullptr);
    EXPECT_EQ(FindTurnForPoint(&track, 0), nullptr);
    FreeTrack(&track);
    T_TURN turn;
    InitTurn(&turn);
    EXPECT_FLOAT_EQ(turn.config.madness, 0.1f);
    EXPECT_EQ(turn.name.text, nullptr);
}

// Pins the exact arithmetic, including wrap-around and sign, because alternate links store these
// codes and are resolved by comparing them.
TEST_F(TrackTest, NameCodeIsTheProductOfSignedCharacters)
{
    struct Case {
        const char *name;
        uint32_t code;
        const char *why;
    };
    uint64_t z = 1;
    for (int i = 0; i < 6; i++) {
        // Works in 64 bits and cuts to 32 after each factor of 122, the value of 'z'. The full
        // product, about 3.3 x 10^12, would not fit in 32 bits.
        z = (z * 122) & 0xFFFFFFFFu;
    }
    const Case cases[] = {
        {"", 1, "an empty name gives 1"},
        {"A", 65, "one character is its value"},
        {"AB", 65 * 66, "two multiply"},
        {"zzzzzz", uint32_t(z), "the product wraps at 2^32"},
        {"\xE9", uint32_t(-23), "a byte above 127 counts as negative"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GetTrackNameCode(c.name), c.code) << c.why;
    }
    EXPECT_EQ(GetTrackNameCode(nullptr), 1u);
}

TEST_F(TrackTest, LookUpsByCodeNameAndPoint)
{
    T_TABLE tracks;
    InitTable(&tracks, sizeof(T_TRACK));
    AddTable(&tracks, sizeof(T_TRACK), 3);
    // This pointer is used again after the second track is added, so the table must not move its
    // entries in between; it is set up for three tracks beforehand.
    T_TRACK *a = static_cast<T_TRACK *>(NewTableEntry(&tracks, 1));
    MakeTrack(a, Line(10, 20.0f), "Main");
    T_TRACK *b = static_cast<T_TRACK *>(NewTableEntry(&tracks, 1));
    MakeTrack(b, Line(4, 20.0f), "Short");
    EXPECT_EQ(FindTrackByCode(&tracks, GetTrackNameCode("Short")), b);
    EXPECT_EQ(FindTrackByCode(&tracks, 12345), nullptr);
    EXPECT_EQ(FindTrackByName(&tracks, "mAIN"), a) << "names compare without case";
    EXPECT_EQ(FindTrackByName(&tracks, "Other"), nullptr);
    EXPECT_EQ(GetTrackPoint(a, 99), GetTrackPoint(a, 9)) << "past the last point: the last point";
    // Two tracks are in the table, so index 7 is clamped to the second.
    EXPECT_EQ(GetTrack(&tracks, 7), b);

    AddTurn(a, 1, 3, "First");
    AddTurn(a, 5, 7, "Second");
    struct Case {
        uint32_t point;
        const char *turn;
        const char *why;
    };
    // The turns cover points 1-3 and 5-7. The look-up takes the first turn whose last point is
    // greater than the index, which is why 3 goes to the second turn and 0 to one that has not
    // begun.
    const Case cases[] = {
        {0, "First", "before the first turn"},
        {3, "Second", "a turn's last point belongs to the next by the look-up's rule"},
        {4, "Second", "between two turns"},
        {9, "Second", "past every turn: the last turn"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(FindTurnForPoint(a, c.point)->name.text, c.turn) << c.why;
    }
    EXPECT_EQ(FindTurnByName(a, "second"), GetTrackTurn(a, 1));
    EXPECT_EQ(FindTurnByName(a, "Third"), nullptr);
    // Releases both tracks with their names and turns as well as the table, so neither needs a
    // FreeTrack of its own.
    FreeWorldTracks(&tracks);
    EXPECT_EQ(tracks.data, nullptr);
}

// Tests both sides of the limit, which is a strict comparison: 6 points at 20 leave a gap of
// exactly 100 and stay closed, a seventh point opens the track.
TEST_F(TrackTest, AGapAbove100OpensTheTrack)
{
    struct Case {
        float step;
        uint32_t count;
        bool closed;
        float length;
        const char *why;
    };
    // A straight line: the gap back to the first point is (count - 1) x step.
    const Case cases[] = {
        {20.0f, 6, true, 200.0f, "a gap of 100 keeps the loop closed"},
        {20.0f, 7, false, 120.0f, "a gap of 120 opens it; the length leaves the gap out"},
    };
    for (const Case &c : cases) {
        T_TRACK track;
        MakeTrack(&track, Line(c.count, c.step));
        EXPECT_EQ((track.config.flags & TRACKF_CLOSED) != 0, c.closed) << c.why;
        // The closed line counts its way back: 5 x 20 forward plus the gap of 100 makes 200.
        EXPECT_FLOAT_EQ(track.length, c.length) << c.why;
        const T_TRACK_INFO *last = GetTrackPoint(&track, c.count - 1);
        // The last segment is the gap itself on the closed track and zero on the open one.
        EXPECT_FLOAT_EQ(last->segmentlength, c.closed ? c.step * float(c.count - 1) : 0.0f) << c.why;
        EXPECT_FLOAT_EQ(last->distance, c.step * float(c.count - 1)) << c.why;
        EXPECT_EQ(last->index, c.count - 1);
        EXPECT_FLOAT_EQ(GetTrackPoint(&track, 0)->wantedspeed, 70.0f) << "raised to the min speed";
        FreeTrack(&track);
    }
}

TEST_F(TrackTest, TurnAnglesAreSignedByTheBend)
{
    T_TRACK left, right;
    MakeTrack(&left, Circle(8, 50.0f));
    std::vector<fvector> clockwise = Circle(8, 50.0f);
    for (fvector &p : clockwise) {
        // Mirroring in the x axis keeps the shape and reverses the sense of travel, so the same
        // bends must come out with the other sign.
        p.y = -p.y;
    }
    MakeTrack(&right, clockwise);
    EXPECT_FLOAT_EQ(GetTrackPoint(&left, 0)->turnangle, 0.0f) << "point 0 has no angle";
    for (uint32_t i = 1; i < 8; i++) {
        // Eight points turn 360 / 8 = 45 degrees each, and the stored bend is the sine of that,
        // the square root of 0.5. The loop starts at 1 because point 0 is set to zero even on a
        // closed track.
        EXPECT_NEAR(GetTrackPoint(&left, i)->turnangle, -std::sqrt(0.5f), 1e-5f) << "counter-clockwise is negative";
        EXPECT_NEAR(GetTrackPoint(&right, i)->turnangle, std::sqrt(0.5f), 1e-5f) << "clockwise is positive";
    }
    // The tangent at point 2 (on the +y axis) halves the directions in and out.
    const T_TRACK_INFO *p = GetTrackPoint(&left, 2);
    EXPECT_NEAR(p->tangent.x, -1.0f, 1e-5f);
    EXPECT_NEAR(p->tangent.y, 0.0f, 1e-5f);
    FreeTrack(&left);
    FreeTrack(&right);
}

TEST_F(TrackTest, TurnPointsAndTheOriginCrossing)
{
    T_TRACK track;
    MakeTrack(&track, Circle(12, 50.0f));
    AddTurn(&track, 2, 4, "Fine");
    // First 10 and last 1 describe a range over the origin, which AssignTurnPoints reports and
    // skips.
    AddTurn(&track, 10, 1, "Across");
    AssignTurnPoints(&track);
    EXPECT_EQ(GetTrackPoint(&track, 3)->turn, 0u);
    EXPECT_EQ(GetTrackPoint(&track, 4)->inturn, 1u) << "the last point is inside";
    EXPECT_EQ(GetTrackPoint(&track, 5)->inturn, 0u);
    // Points 2 and 3 count and point 4 does not. Bends on a circle are equal, so the sum is twice
    // that of point 2.
    EXPECT_NEAR(GetTrackTurn(&track, 0)->angle, 2 * GetTrackPoint(&track, 2)->turnangle, 1e-5f)
        << "first up to the one before last";
    EXPECT_TRUE(Logged("Object Across is crossing the track origin, please split in 2 boxes"));
    // Point 11 would lie inside a range from 10 round to 1, so an unset mark here shows that the
    // turn was skipped whole.
    EXPECT_EQ(GetTrackPoint(&track, 11)->inturn, 0u) << "the crossing turn marks nothing";
    FreeTrack(&track);
}

TEST_F(TrackTest, SpeedsFromTheBendThenClamped)
{
    struct Case {
        uint32_t points;      // on a circle of radius 50
        float minspeed, maxspeed;
        float expected;       // km/h at point 3
        const char *why;
    };
    // 8 points bend 45 degrees each: x = 1/4, (1 - x^0.1) x 400 = 51.76.
    const float bend8 = (1.0f - std::pow(0.25f, 0.1f)) * 400.0f;
    // With 400 points the bend is 360 / 400 = 0.9 degrees, just under the limit. The middle case
    // has a min speed of 0 so that the clamp cannot hide the 51.76; the last has the same bend and
    // lets the clamp act.
    const Case cases[] = {
        {400, 70.0f, 300.0f, 300.0f, "a bend under one degree gets the max speed"},
        {8, 0.0f, 400.0f, bend8, "a sharp bend by the rule"},
        {8, 70.0f, 400.0f, 70.0f, "then clamped to the min speed"},
    };
    for (const Case &c : cases) {
        T_TRACK track;
        MakeTrack(&track, Circle(c.points, 50.0f));
        // The limits are set after the track is prepared, because InitTrackInfo puts the defaults
        // back.
        track.config.minspeed = c.minspeed;
        track.config.maxspeed = c.maxspeed;
        track.config.brakingpower = 1e6f;     // nothing to brake for between equal bends
        CalcPointSpeeds(&track, 0, c.points - 1);
        // Point 3 is neither first nor last, so its bend comes from CalcIdealAngle and not from
        // the stored turn angle.
        EXPECT_NEAR(GetTrackPoint(&track, 3)->wantedspeed, c.expected, 1e-3f) << c.why;
        EXPECT_TRUE(track.config.flags & TRACKF_USE_BOOST) << c.why;
        EXPECT_EQ(GetTrackPoint(&track, 3)->flags & TRACKF_POINT_BITS, TRACKF_AIM_IDEAL | TRACKF_USE_BOOST) << c.why;
        FreeTrack(&track);
    }
}

TEST_F(TrackTest, TurnsGovernTheirPoints)
{
    T_TRACK track;
    MakeTrack(&track, Line(10, 20.0f));
    AddTurn(&track, 3, 5, "Slow");
    // On a straight line nothing bends, so the wanted speed is simply the max speed of the
    // configuration in charge. That makes 120 or 400 tell which one was used.
    GetTrackTurn(&track, 0)->config.maxspeed = 120.0f;
    GetTrackTurn(&track, 0)->config.type = SECTION_JUMP;
    GetTrackTurn(&track, 0)->config.flags = TRACKF_IGNORE_SKILL;
    // Has to come before the speeds: PropagateBraking reads the turn marks to decide where its
    // walk ends.
    AssignTurnPoints(&track);
    CalcTrackSpeeds(&track);
    EXPECT_FLOAT_EQ(GetTrackPoint(&track, 4)->wantedspeed, 120.0f);
    EXPECT_EQ(GetTrackPoint(&track, 4)->type, SECTION_JUMP);
    // The turn's flags replace the track's on its points and are not added to them, so aiming and
    // boost are gone here.
    EXPECT_EQ(GetTrackPoint(&track, 4)->flags, TRACKF_IGNORE_SKILL);
    EXPECT_EQ(GetTrackPoint(&track, 7)->flags, TRACKF_AIM_IDEAL | TRACKF_USE_BOOST);
    EXPECT_FLOAT_EQ(GetTrackPoint(&track, 7)->wantedspeed, 400.0f);
    // Slowing to 120 at point 3 over 20 m allows (sqrt(14400 + 28800) + 120) / 2, about 164, at
    // point 2.
    EXPECT_LT(GetTrackPoint(&track, 2)->wantedspeed, 400.0f) << "braking before the turn";
    FreeTrack(&track);
}

TEST_F(TrackTest, BrakingStopsAtAnotherTurnAndAtTheStartOfAnOpenTrack)
{
    // Ten points 20 m apart, open; the turns take points 1-2 and 4-6.
    T_TRACK track;
    MakeTrack(&track, Line(10, 20.0f));
    AddTurn(&track, 1, 2, "Before");
    AddTurn(&track, 4, 6, "Slow");
    AssignTurnPoints(&track);
    // One high speed everywhere means that a lower value afterwards can come only from the walk.
    for (uint32_t i = 0; i < 10; i++) {
        GetTrackPoint(&track, i)->wantedspeed = 400.0f;
    }
    GetTrackPoint(&track, 5)->wantedspeed = 100.0f;
    PropagateBraking(&track, &track.config, 5);
    // Repeats the rule of PropagateBraking for braking power 100 and segments of 20: v4 is about
    // 148 and v3 about 187.
    const float b = 100.0f * 14.4f;
    const float v4 = (std::sqrt(100.0f * 100.0f + 20.0f * b) + 100.0f) * 0.5f;
    const float v3 = (std::sqrt(v4 * v4 + 20.0f * b) + v4) * 0.5f;
    EXPECT_FLOAT_EQ(GetTrackPoint(&track, 4)->wantedspeed, v4);
    EXPECT_FLOAT_EQ(GetTrackPoint(&track, 3)->wantedspeed, v3) << "a point outside every turn is braked";
    // Braking alone would have brought this point down to about 220, so 400 shows that the turn
    // mark stopped the walk and not the speed.
    EXPECT_FLOAT_EQ(GetTrackPoint(&track, 2)->wantedspeed, 400.0f) << "another turn's point stops the walk";

    // Without turns the walk runs to the first point and no further.
    T_TRACK open;
    MakeTrack(&open, Line(10, 20.0f));
    for (uint32_t i = 0; i < 10; i++) {
        GetTrackPoint(&open, i)->wantedspeed = 1000.0f;
    }
    // From 50 at point 2 the rule allows about 113 at point 1 and 159 at point 0, both far below
    // 1000, so the walk gets as far as the first point.
    GetTrackPoint(&open, 2)->wantedspeed = 50.0f;
    PropagateBraking(&open, &open.config, 2);
    EXPECT_LT(GetTrackPoint(&open, 0)->wantedspeed, 1000.0f);
    EXPECT_FLOAT_EQ(GetTrackPoint(&open, 9)->wantedspeed, 1000.0f) << "an open track does not wrap";
    // A closed one wraps to its last point.
    T_TRACK ring;
    MakeTrack(&ring, Circle(12, 30.0f));
    for (uint32_t i = 0; i < 12; i++) {
        GetTrackPoint(&ring, i)->wantedspeed = 1000.0f;
    }
    // Starting one point after the origin makes the walk pass through point 0 and on to point 11,
    // which it can reach only by wrapping.
    GetTrackPoint(&ring, 1)->wantedspeed = 50.0f;
    PropagateBraking(&ring, &ring.config, 1);
    EXPECT_LT(GetTrackPoint(&ring, 11)->wantedspeed, 1000.0f) << "across the origin";
    FreeTrack(&track);
    FreeTrack(&open);
    FreeTrack(&ring);
}

TEST_F(TrackTest, DistanceOnAClosedTrackGoesTheShortWay)
{
    // A square of side 50: closed, length 200.
    T_TRACK square;
    MakeTrack(&square, {{0, 0, 0}, {50, 0, 0}, {50, 50, 0}, {0, 50, 0}});
    T_TRACK line;
    MakeTrack(&line, Line(7, 20.0f));
    struct Case {
        T_TRACK *track;
        uint32_t i, j;
        float distance;
        const char *why;
    };
    // The points of the square lie at 0, 50, 100 and 150. Both orders of 0 and 3 are tried because
    // the way across the origin has a formula for each. On the open line, going round would give
    // 0, as its length of 120 equals the distance of its last point.
    const Case cases[] = {
        {&square, 3, 0, 50.0f, "from the last to the first point across the origin"},
        {&square, 0, 3, 50.0f, "and back"},
        {&square, 0, 2, 100.0f, "halfway either way"},
        {&square, 1, 2, 50.0f, "neighbours"},
        {&line, 6, 0, 120.0f, "an open track never crosses its origin"},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(GetTrackDistance(c.track, c.i, c.j), c.distance) << c.why;
    }
    FreeTrack(&square);
    FreeTrack(&line);
}

// Needs no track, since these functions work on a single point. Different widths on the two sides
// show which one was used.
TEST_F(TrackTest, PositionsAcrossAndAlongAPoint)
{
    T_TRACK_INFO p = {};
    p.position = {10.0f, 20.0f, 3.0f};
    p.tangent = {0.0f, 1.0f, 0.0f};
    p.leftwidth = 4.0f;
    p.rightwidth = 6.0f;
    struct Case {
        float lateral;
        float x, y;
        const char *why;
    };
    // The tangent points along +y, so a lateral moves x alone: 10 - 0.5 x 6 = 7 and 10 + 0.5 x 4 =
    // 12.
    const Case cases[] = {
        {0.5f, 7.0f, 20.0f, "a positive lateral scales by the right width"},
        {-0.5f, 12.0f, 20.0f, "a negative one by the left width"},
    };
    for (const Case &c : cases) {
        float out[9];
        CalcRealPos(&p, c.lateral, out);
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(out[k], c.x) << c.why;
            EXPECT_FLOAT_EQ(out[3 + k], c.y) << c.why;
            EXPECT_FLOAT_EQ(out[6 + k], 3.0f) << c.why;
        }
    }
    const fvector at = {8.0f, 25.0f, 0.0f};
    float local[6];
    GetTrackInfoLocalPos(&p, &at, local);
    // The position is off by (-2, 5) from the point. Lateral is 5 x 0 - (-2) x 1 = 2, and along is
    // 5. Reading slots 0 and 5 touches both groups of three.
    EXPECT_FLOAT_EQ(local[0], 2.0f);
    EXPECT_FLOAT_EQ(local[5], 5.0f);
    // Only element 5 matters here, as the tangent has no x part; its sign alone turns the answer
    // round.
    FMATRIX m = {};
    m.m[5] = 1.0f;
    EXPECT_TRUE(IsAlongTrack(&p, &m));
    m.m[5] = -1.0f;
    EXPECT_FALSE(IsAlongTrack(&p, &m));
}

TEST_F(TrackTest, CurveHandlesOnAStraightRoad)
{
    // A straight road: the curve between two of its points bends nowhere and stays on it.
    T_TRACK track;
    MakeTrack(&track, Line(20, 10.0f));
    fvector points[2] = {GetTrackPoint(&track, 2)->position, GetTrackPoint(&track, 12)->position};
    // The two lengths differ and are far below the shortest one tried, so the check after the call
    // shows that they were replaced and the directions kept.
    fvector handles[2] = {{2.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}};
    // A result near 0 also says that a curve on the road was found, since the function returns 1e6
    // otherwise.
    EXPECT_NEAR(OptimizeCurve(&track, 2, points, handles, 100.0f), 0.0f, 1e-4f);
    for (const fvector &h : handles) {
        EXPECT_GE(h.x, 30.0f) << "scaled to the lengths found, along their directions";
        EXPECT_LE(h.x, 1000.0f);
        EXPECT_FLOAT_EQ(h.y, 0.0f);
    }
    FreeTrack(&track);
}

TEST_F(TrackTest, AlternateTracksLinkBothWaysAndShiftTheirDistances)
{
    T_TABLE tracks;
    AddTable(&tracks, sizeof(T_TRACK), 4);
    T_TRACK *main = static_cast<T_TRACK *>(NewTableEntry(&tracks, 1));
    MakeTrack(main, Line(8, 20.0f), "Main");
    // A branch from 2 m beside main's point 3, out sideways.
    T_TRACK *branch = static_cast<T_TRACK *>(NewTableEntry(&tracks, 1));
    // The first point is 2 m from (60, 0), inside the limit of 5. The last one is 60 m from the
    // nearest point of the main track and stays free.
    MakeTrack(branch, {{60, 2, 0}, {60, 30, 0}, {60, 60, 0}}, "Branch");
    LinkAlternateTracks(&tracks, false);
    T_TRACK_INFO *junction = GetTrackPoint(main, 3);
    T_TRACK_INFO *start = GetTrackPoint(branch, 0);
    EXPECT_EQ(junction->alternatetrack, branch);
    EXPECT_EQ(junction->alternatepoint, start);
    EXPECT_EQ(start->alternatetrack, main);
    EXPECT_EQ(start->alternatecode, main->code);
    EXPECT_EQ(start->alternateindex, 3u);
    // Main's point 3 lies at 3 x 20 = 60, and the branch's own distance to its last point is 28 +
    // 30 = 58.
    EXPECT_FLOAT_EQ(GetTrackPoint(branch, 2)->globaldistance, 60.0f + 58.0f);
    LinkAlternateTracks(&tracks, false);
    EXPECT_FLOAT_EQ(GetTrackPoint(branch, 2)->globaldistance, 60.0f + 58.0f) << "linking again shifts nothing twice";

    // Codes and indices as a file leaves them become pointers; an index past the end links nothing.
    start->alternatetrack = nullptr;
    start->alternatepoint = nullptr;
    GetTrackPoint(branch, 1)->alternatecode = main->code;
    // The main track has 8 points. GetTrackPoint would clamp 99 to the last one, so the link stays
    // empty only because Resolve compares the index with the count first.
    GetTrackPoint(branch, 1)->alternateindex = 99;
    LinkAlternateTracks(&tracks, true);
    EXPECT_EQ(start->alternatetrack, main);
    EXPECT_EQ(start->alternatepoint, junction);
    EXPECT_EQ(GetTrackPoint(branch, 1)->alternatepoint, nullptr);

    // A third track ending on the same point is reported, not linked.
    T_TRACK *third = static_cast<T_TRACK *>(NewTableEntry(&tracks, 1));
    // The last point is about 1.4 m from main's point 3 and 3.2 m from the branch's first point.
    // Main and Branch are paired first, so both points are taken by the time the third track is
    // tried.
    MakeTrack(third, {{60, -60, 0}, {60, -30, 0}, {61, -1, 0}}, "Third");
    // Searches again from the positions, which also clears the code and the index of 99 left on
    // the branch.
    LinkAlternateTracks(&tracks, false);
    EXPECT_TRUE(Logged("Error : only one atlernate track on one control point, track Main and Third"));
    EXPECT_EQ(GetTrackPoint(third, 2)->alternatetrack, nullptr);
    FreeWorldTracks(&tracks);
}

TEST_F(TrackTest, AISettingsText)
{
    T_TRACK track;
    MakeTrack(&track, Line(10, 20.0f), "Main");
    AddTurn(&track, 1, 2, "Box01");
    AddTurn(&track, 5, 6, "Box02");
    // Box01 keeps its defaults while Box02 changes type, flags and madness, so that a value taken
    // from the wrong record would show in the text.
    GetTrackTurn(&track, 1)->config.type = SECTION_TURN;
    GetTrackTurn(&track, 1)->config.flags = TRACKF_USE_HANDBRAKE | TRACKF_IGNORE_SKILL;
    GetTrackTurn(&track, 1)->config.madness = 0.25f;
    AssignTurnPoints(&track);
    // Switches boost on in the track's own configuration, which is why the track block expects
    // USE_BOOST=1 and Box01 expects 0.
    CalcTrackSpeeds(&track);
    const fs::path path = folder / "ai.txt";
    FILE *file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    WriteTrackAIConfig(file, &track);
    // The text must be closed, and so flushed, before it is read back.
    std::fclose(file);
    // The track and Box01 share these five lines, as both still have the default limits, madness
    // and braking power; they differ from USE_BOOST on.
    const std::string settings0 =
        "MIN_SPEED=70\nMAX_SPEED=400\nMADNESS=0.10\nBRAKING_POWER=100\nIGNORE_SKILL=0\n";
    const std::string expected =
        "++++++++++++ Track : Main ++++++++++++\n[DISPLAY]\nHIDE=1\nKILL=1\n\n"
        "[TRACK]\nNAME=Main\n" + settings0 + "USE_BOOST=1\nUSE_HANDBRAKE=0\n\n\n"
        "------------- Turn : Box01 -------------\n[DISPLAY]\nHIDE=1\nKILL=1\n\n"
        "[SECTION]\nTYPE=0\n" + settings0 + "USE_BOOST=0\nUSE_HANDBRAKE=0\n\n\n"
        "------------- Turn : Box02 -------------\n[DISPLAY]\nHIDE=1\nKILL=1\n\n"
        "[SECTION]\nTYPE=TURN\nMIN_SPEED=70\nMAX_SPEED=400\nMADNESS=0.25\nBRAKING_POWER=100\nIGNORE_SKILL=1\n"
        "USE_BOOST=0\nUSE_HANDBRAKE=1\n\n\n";
    EXPECT_EQ(exectest::Read(path), expected);
    FreeTrack(&track);
}

}  // namespace
