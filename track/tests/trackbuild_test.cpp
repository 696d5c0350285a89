// Tracks built from in-memory path objects: points from the vertices, the ideal line,
// cross-sections, section boxes and detected turns, and the world's ".tti".
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>
#include "track_fixture.h"
#include "vision/tests/vision_fixture.h"
#include "platform/overlay.h"
#include "vision/userprops.h"

namespace {

using namespace visiontest;
using tracktest::Circle;
using tracktest::Line;

// Fixture for building tracks from path objects made in memory. The tests first hang objects under
// the scene with Add and Box, then call Build, which runs the real world build over the whole
// scene and fills the shared track table. Objects stay in the scene between builds, so a test that
// wants another world must remove the old path itself.
class TrackBuildTest : public VisionSceneTest {
protected:
    T_TABLE tracks = {};
    fs::path worlds;

    void SetUp() override
    {
        // The base set-up has to run first, since root and scene are used by the lines after it.
        VisionSceneTest::SetUp();
        exectest::CatchLog();
        worlds = root / "Worlds";
        fs::create_directories(worlds);
        // The scene's folder decides where the build puts its ".tti", so each test reads and
        // writes it below its own worlds folder.
        AllocString(exectest::Sys(worlds / "").c_str(), &scene->folder);
        InitTable(&tracks, sizeof(T_TRACK));
    }
    void TearDown() override
    {
        // The tracks go before the base class takes down the scene they were built from.
        FreeWorldTracks(&tracks);
        VisionSceneTest::TearDown();
    }
    // A static object: world-space vertices, its matrix its world placement.
    t_object *Add(t_object *parent, const char *name, const std::vector<fvector> &points, const std::string &props = "",
                  fvector at = {0, 0, 0})
    {
        // The matrix only places the object's origin. The vertices are passed on as they are, in
        // world space, so a different placement does not move the points of a path.
        const FMATRIX m = Placement(0.0f, at.x, at.y, at.z);
        t_object *object = NewMeshObject(scene, parent != nullptr ? parent : &scene->root, name, points.data(),
                                         uint32_t(points.size()), &m, OBJF_FROZEN);
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot
        // stand in a function that returns an object.
        EXPECT_NE(object, nullptr);
        if (!props.empty()) {
            EXPECT_TRUE(SetObjectUserProps(scene, object, props.data(), uint32_t(props.size())));
        }
        return object;
    }
    // A box object spanning the corners, with a SECTION section.
    t_object *Box(t_object *parent, const char *name, fvector lo, fvector hi, const std::string &keys = "")
    {
        std::vector<fvector> corners;
        for (int k = 0; k < 8; k++) {
            // Each bit of k picks the low or high side of one axis. For example k = 5, binary 101,
            // gives hi.x, lo.y, hi.z.
            corners.push_back({(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z});
        }
        const fvector centre = FVectorScale(FVectorAdd(lo, hi), 0.5f);
        return Add(parent, name, corners, "[SECTION]\n" + keys, centre);
    }
    // Returns the first track, or null when the world has none. The pointer leads into the table
    // that the next build fills anew, so fetch it again after every Build.
    T_TRACK *Build()
    {
        BuildWorldTracks(scene, &tracks);
        return GetTrack(&tracks, 0);
    }
    static bool Logged(const std::string &text) { return VisionTest::Logged(text); }
};

TEST_F(TrackBuildTest, VerticesCloserThanFiveCollapseAndACloseLastVertexClosesTheTrack)
{
    std::vector<fvector> ring = Circle(24, 60.0f);     // 15.7 m apart
    // The new vertex goes in before the old ring[3], 13.3 m from ring[2], so it is kept. The old
    // ring[3] then lies 4.9 m from the last kept point and is the one dropped.
    ring.insert(ring.begin() + 3, {ring[3].x + 4.9f, ring[3].y, 0.0f});
    // A last vertex 0.9 m from the first closes the track without adding a point: 24 + 2 vertices,
    // less the two skipped, leave 24.
    ring.push_back({ring[0].x + 0.9f, ring[0].y, 0.0f});
    t_object *path = Add(nullptr, "Path01", ring, "[TRACK]\nNAME=Ring\nMAX_SPEED=321\n[DISPLAY]\nKILL=1");
    T_TRACK *track = Build();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(GetTrackPointCount(track), 24u) << "the vertex 4.9 from the last kept one and the closing one skipped";
    EXPECT_TRUE(track->config.flags & TRACKF_CLOSED);
    EXPECT_STREQ(track->name.text, "Ring");
    EXPECT_EQ(track->code, GetTrackNameCode("Ring"));
    EXPECT_FLOAT_EQ(track->config.maxspeed, 321.0f);
    EXPECT_FLOAT_EQ(GetTrackPoint(track, 7)->leftwidth, 10.0f) << "no shapes: widths 10";
    EXPECT_FLOAT_EQ(GetTrackPoint(track, 7)->rightwidth, 10.0f);
    // KILL=1 makes the build remove the path object, so the path pointer must not be used after
    // Build.
    EXPECT_EQ(CountListEntries(&scene->root.resource.children), 0u) << "the killed path is removed";
    (void)path;
}

// The ideal line is a child path with one vertex for each vertex of its parent. The child is found
// by "ideal" in its name, in either case and before or after the path's name.
TEST_F(TrackBuildTest, TheIdealChildGivesTheIdealLine)
{
    const std::vector<fvector> line = Line(12, 20.0f);
    std::vector<fvector> ideal = line;
    for (fvector &p : ideal) {
        p.y += 3.0f;
        p.z = 1.5f;
    }
    t_object *path = Add(nullptr, "Path01", line, "[TRACK]\nNAME=Line");
    Add(path, "Path01_ideal", ideal);
    T_TRACK *track = Build();
    const T_TRACK_INFO *p = GetTrackPoint(track, 5);
    EXPECT_NEAR(std::fabs(p->idealoffset), 3.0f, 1e-4f);
    // The sign of idealoffset depends on which way the lateral axis points. Multiplying by
    // lateral.y gives the shift in world y, +3 whichever side counts as positive.
    EXPECT_NEAR(p->idealoffset * p->lateral.y, 3.0f, 1e-4f) << "the offset along the lateral axis";
    EXPECT_FLOAT_EQ(p->idealheight, 1.5f);

    // An ideal path of another vertex count is not used.
    FreeWorldTracks(&tracks);
    // Leaves 11 ideal vertices against the path's 12, so they can no longer be paired by index.
    ideal.pop_back();
    t_object *other = Add(nullptr, "Path02", line, "[TRACK]\nNAME=Other");
    Add(other, "IDEALPath02", ideal);
    // With Path01 gone, Path02 is the only path and its track is entry 0, the one Build returns.
    RemoveResource(&path->resource.resource);
    track = Build();
    EXPECT_TRUE(Logged("Error : Path and ideal path's number of points are different"));
    EXPECT_FLOAT_EQ(GetTrackPoint(track, 5)->idealoffset, 0.0f);
}

TEST_F(TrackBuildTest, CrossSectionsGiveWidthsAndTheBankInterpolatesAcrossTheEnd)
{
    const std::vector<fvector> ring = Circle(20, 100.0f);
    t_object *path = Add(nullptr, "Path01", ring, "[TRACK]\nNAME=Ring");
    // Flat at point 5, 8 m a side; banked by 0.4 rad at point 15, 6 m a side. The radial
    // direction is across the road of a ring about the origin.
    const float theta = 0.4f;
    // A cross-section is a child object with two vertices, one at each road edge. They lie half
    // metres either way from the ring point, along the radial direction tilted up by bank.
    auto shape = [&](const char *name, uint32_t at, float half, float bank) {
        const fvector c = ring[at];
        const fvector r = FVectorScale(c, 1.0f / 100.0f);
        const fvector u = {r.x * std::cos(bank), r.y * std::cos(bank), std::sin(bank)};
        Add(path, name, {FVectorAdd(c, FVectorScale(u, half)), FVectorSub(c, FVectorScale(u, half))}, "", c);
    };
    // Added out of track order and with names in different case, so the build can rely on neither
    // the order of the children nor the exact spelling.
    shape("Path01Shape02", 15, 6.0f, theta);
    shape("path01shape01", 5, 8.0f, 0.0f);
    T_TRACK *track = Build();
    struct Case {
        uint32_t point;
        float width;          // each side
        float bank;           // magnitude, rad
        const char *why;
    };
    // Widths step from shape to shape while the bank is interpolated. Point 10 keeps the width 8,
    // not the mean 7, but has half the bank. From shape 15 over the end to shape 5 is 10 steps, so
    // point 17 is 2 steps on and keeps 0.8 of 0.4 rad.
    const Case cases[] = {
        {5, 8.0f, 0.0f, "on the first shape"},
        {10, 8.0f, theta * 0.5f, "halfway to the second"},
        {15, 6.0f, theta, "on the second shape"},
        {0, 8.0f, theta * 0.5f, "before the first shape: the first's widths, the bank from the last across the end"},
        {17, 6.0f, theta * 0.8f, "after the last shape, towards the first across the end"},
    };
    for (const Case &c : cases) {
        const T_TRACK_INFO *p = GetTrackPoint(track, c.point);
        EXPECT_NEAR(p->leftwidth, c.width, 1e-3f) << c.why;
        EXPECT_NEAR(p->rightwidth, c.width, 1e-3f) << c.why;
        // Only the size of the tilt is compared, as its sign depends on the side the lateral axis
        // points to.
        EXPECT_NEAR(std::fabs(p->lateral.z), std::sin(c.bank), 2e-3f) << c.why;
    }
}

TEST_F(TrackBuildTest, SectionBoxesMakeTheTurns)
{
    // Points every 10 m along x; each box spans whole points.
    t_object *path = Add(nullptr, "Path01", Line(40, 10.0f), "[TRACK]\nNAME=Line\nMIN_SPEED=50");
    // The 5 m margin puts the box faces halfway between points. span(2, 6) runs from x = 15 to 65
    // and holds exactly points 2 to 6.
    auto span = [](uint32_t a, uint32_t b) { return std::pair<fvector, fvector>{{a * 10.0f - 5, -20, -5}, {b * 10.0f + 5, 20, 5}}; };
    const auto shortbox = span(2, 6), a = span(10, 20), b = span(14, 26);
    // Boxes are added out of track order, so the order of the turns has to come from sorting.
    Box(path, "Box03", b.first, b.second, "TYPE=banana\nMAX_SPEED=222\nUSE_HANDBRAKE=1");
    Box(path, "Box01", shortbox.first, shortbox.second, "TYPE=jump");
    // The repeated key shows that the last value wins: IGNORE_SKILL ends at 0 and leaves no flag
    // behind.
    Box(path, "Box02", a.first, a.second, "TYPE=Turn\nUSE_BOOST=1\nIGNORE_SKILL=1\nIGNORE_SKILL=0");
    T_TRACK *track = Build();
    ASSERT_EQ(GetTrackTurnCount(track), 3u);
    struct Case {
        const char *name;
        uint32_t first, entry, apex, exit, last;
        uint16_t type;
        const char *why;
    };
    // Apexes are the middles of the untrimmed boxes: 10 to 20 gives 15, 14 to 26 gives 20. The
    // overlap 14 to 20 is then split at 17, which becomes Box02's last and Box03's first point.
    // Box01 spans 2 to 6 with apex 4, so its first point moves to 3.
    const Case cases[] = {
        {"Box01", 3, 4, 4, 4, 6, SECTION_JUMP, "a short range moves its first point halfway to the apex"},
        {"Box02", 10, 12, 15, 17, 17, SECTION_TURN, "overlapping boxes meet at the middle of the overlap"},
        {"Box03", 17, 17, 20, 24, 26, SECTION_STRAIGHT, "an unknown TYPE keeps 0"},
    };
    for (uint32_t i = 0; i < 3; i++) {
        const Case &c = cases[i];
        const T_TURN *t = GetTrackTurn(track, i);
        EXPECT_STREQ(t->name.text, c.name) << "sorted by apex";
        EXPECT_EQ(t->index, i);
        EXPECT_EQ(t->first, c.first) << c.why;
        EXPECT_EQ(t->entry, c.entry) << c.why;
        EXPECT_EQ(t->apex, c.apex) << c.why;
        EXPECT_EQ(t->exit, c.exit) << c.why;
        EXPECT_EQ(t->last, c.last) << c.why;
        EXPECT_EQ(t->config.type, c.type) << c.why;
    }
    // TRACKF_AIM_IDEAL is set although no box asks for it, so it is a default that the keys add
    // to.
    EXPECT_EQ(GetTrackTurn(track, 1)->config.flags, TRACKF_AIM_IDEAL | TRACKF_USE_BOOST);
    EXPECT_EQ(GetTrackTurn(track, 2)->config.flags, TRACKF_AIM_IDEAL | TRACKF_USE_HANDBRAKE);
    EXPECT_FLOAT_EQ(GetTrackTurn(track, 2)->config.maxspeed, 222.0f);
    EXPECT_FLOAT_EQ(track->config.minspeed, 50.0f);
    // Point 18 lies in both boxes but past the split at 17, so it belongs to the turn with index
    // 2.
    EXPECT_EQ(GetTrackPoint(track, 18)->turn, 2u);
    EXPECT_EQ(GetTrackPoint(track, 12)->turnstart, 1u);
    EXPECT_EQ(GetTrackPoint(track, 15)->turnapex, 1u);
}

TEST_F(TrackBuildTest, BoxesOutsideATrackAreReportedAndSkipped)
{
    Box(nullptr, "Stray", {-5, -5, -5}, {5, 5, 5}, "TYPE=TURN");
    t_object *path = Add(nullptr, "Path01", Line(10, 10.0f), "[TRACK]\nNAME=Line");
    // A proper child of the path, but the track ends at x = 90, well short of the box.
    Box(path, "Far", {500, 500, 0}, {510, 510, 5});
    T_TRACK *track = Build();
    EXPECT_TRUE(Logged("Section Stray is not the child of a track path"));
    EXPECT_TRUE(Logged("Section Far holds no point of track Line"));
    EXPECT_EQ(GetTrackCount(&tracks), 1u);
    // Without boxes that hold points the bends decide, and a straight line has none.
    EXPECT_EQ(GetTrackTurnCount(track), 0u);

    // A box over both ends of a closed track is reported, not made a turn over all of it.
    RemoveResource(&path->resource.resource);
    t_object *ring = Add(nullptr, "Path02", Circle(24, 60.0f), "[TRACK]\nNAME=Ring");
    // Holds points 23, 0 and 1, at -15, 0 and 15 degrees. Taken as a plain range from lowest to
    // highest index, that would be the whole ring.
    Box(ring, "Across", {50, -20, -5}, {70, 20, 5});
    track = Build();
    EXPECT_TRUE(Logged("Object Across is crossing the track origin, please split in 2 boxes"));
    EXPECT_EQ(FindTurnByName(track, "Across"), nullptr);
    // The first path is already removed, so path has to name the live one before it is removed
    // below.
    path = ring;

    // A world without tracks has none, and its stray box is still only reported.
    RemoveResource(&path->resource.resource);
    EXPECT_EQ(Build(), nullptr);
    EXPECT_EQ(GetTrackCount(&tracks), 0u);
}

// The points of a walk: 8 straight steps, then per bend its steps of that many degrees,
// then 8 straight steps; 10 m a step, open (its ends lie far apart).
std::vector<fvector> Walk(const std::vector<std::pair<uint32_t, float>> &bends)
{
    std::vector<fvector> points;
    fvector p = {0, 0, 0};
    float heading = 0.0f;
    // The heading changes after the point is stored, so the bend lies on that stored point. After
    // 8 straight steps, the first bending point is index 8.
    auto walk = [&](uint32_t steps, float degrees) {
        for (uint32_t i = 0; i < steps; i++) {
            points.push_back(p);
            heading += degrees * 0.017453292f;
            p = FVectorAdd(p, {10.0f * std::cos(heading), 10.0f * std::sin(heading), 0.0f});
        }
    };
    walk(8, 0.0f);
    for (const auto &b : bends) {
        walk(b.first, b.second);
    }
    walk(8, 0.0f);
    return points;
}

TEST_F(TrackBuildTest, BendsOfFiveDegreesOrMoreBecomeTurns)
{
    struct Case {
        std::vector<std::pair<uint32_t, float>> bends;
        uint32_t turns;
        const char *why;
    };
    // Bends are steps and degrees a step: 9 of 10 make 90 degrees, while 2 of -2 make 4, under the
    // limit of 5. In the second case the bend falls from 10 to 3 degrees and rises to 10 again
    // without changing side, and still gives two turns.
    const Case cases[] = {
        {{{9, 10.0f}, {8, 0.0f}, {2, -2.0f}}, 1, "a quarter circle is a turn, a bend of 4 degrees in all is not"},
        {{{4, 10.0f}, {3, 3.0f}, {4, 10.0f}}, 2, "a second rise after the peak splits the bend"},
        {{{4, 10.0f}, {4, -10.0f}}, 2, "a change of side splits it"},
        {{{12, 10.0f}}, 1, "a steady bend stays one"},
    };
    for (const Case &c : cases) {
        t_object *path = Add(nullptr, "Path01", Walk(c.bends), "[TRACK]\nNAME=Bends\nMAX_SPEED=280\nUSE_HANDBRAKE=1");
        T_TRACK *track = Build();
        ASSERT_FALSE(track->config.flags & TRACKF_CLOSED) << c.why;
        EXPECT_EQ(GetTrackTurnCount(track), c.turns) << c.why;
        for (uint32_t i = 0; i < GetTrackTurnCount(track); i++) {
            const T_TURN *t = GetTrackTurn(track, i);
            EXPECT_EQ(std::string(t->name.text), "Turn_0" + std::to_string(i + 1)) << c.why;
            // Detected turns take the track's own flags and speeds, having no box to set them, and
            // are marked TRACKF_DETECTED.
            EXPECT_EQ(t->config.flags, TRACKF_AIM_IDEAL | TRACKF_DETECTED | TRACKF_USE_HANDBRAKE) << c.why;
            EXPECT_FLOAT_EQ(t->config.maxspeed, 280.0f) << c.why << ": the track's own configuration";
            EXPECT_EQ(t->apex, (t->entry + t->exit) / 2) << c.why;
            EXPECT_EQ(GetTrackPoint(track, t->apex)->inturn, 1u) << c.why;
        }
        // The next case uses the same names, so the old path must go or the world would hold both.
        RemoveResource(&path->resource.resource);
    }
    // The quarter circle's turn in detail: its entry on the first bending point, two before it.
    Add(nullptr, "Path01", Walk(cases[0].bends), "[TRACK]\nNAME=Bends");
    const T_TURN *t = GetTrackTurn(Build(), 0);
    EXPECT_EQ(t->entry, 8u);
    EXPECT_EQ(t->first, 6u);
    // The expected value adds the sine of each of the nine heading changes, 9 * 0.1736 = 1.563.
    // The tolerance also admits the true quarter circle, 1.571 rad.
    EXPECT_NEAR(std::fabs(t->angle), 9.0f * std::sin(10.0f * 0.017453292f), 0.05f);
}

TEST_F(TrackBuildTest, TheWorldsTrackInfoIsWrittenThenRead)
{
    t_object *path = Add(nullptr, "Path01", Circle(30, 80.0f), "[TRACK]\nNAME=Ring");
    Build();
    const fs::path file = worlds / "Scene.tti";
    ASSERT_TRUE(fs::exists(file)) << "written when missing";
    const std::string first = exectest::Read(file);
    float slowest = 1e9f, fastest = 0.0f;
    for (uint32_t i = 0; i < GetTrackPointCount(GetTrack(&tracks, 0)); i++) {
        slowest = std::fmin(slowest, GetTrackPoint(GetTrack(&tracks, 0), i)->wantedspeed);
        fastest = std::fmax(fastest, GetTrackPoint(GetTrack(&tracks, 0), i)->wantedspeed);
    }
    EXPECT_LT(slowest, fastest) << "the first build computes the speeds too";
    // A turn configuration changed in the file reaches the rebuilt track.
    T_TRACK *track = GetTrack(&tracks, 0);
    ASSERT_GT(GetTrackTurnCount(track), 0u);
    // Changed in memory and then saved. The next Build makes the track again from the scene, so
    // 199 can only come back through the file.
    GetTrackTurn(track, 0)->config.maxspeed = 199.0f;
    ASSERT_TRUE(SaveTrackInfoFile(&tracks, exectest::Sys(file).c_str()));
    const std::string edited = exectest::Read(file);
    track = Build();
    EXPECT_FLOAT_EQ(GetTrackTurn(track, 0)->config.maxspeed, 199.0f) << "read at the second build";
    EXPECT_EQ(exectest::Read(file), edited) << "a readable file is not written again";
    // Shows that the edit really altered the file, without which the comparison above would prove
    // little.
    EXPECT_NE(first, edited);
    (void)path;
}

TEST_F(TrackBuildTest, AnUnwritableWorldFolderSendsTheTrackInfoToTheOverlay)
{
    const fs::path cache = root / "cache";
    const fs::path mirror = cache / "zvx" / "Worlds" / "Scene.tti";
    // Set before the first build so that the overlay lands in the test's own folder and not in the
    // user's cache.
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    platform::SetFolderUnwritable(worlds.string(), true);
    Add(nullptr, "Path01", Circle(30, 80.0f), "[TRACK]\nNAME=Ring");
    Build();
    EXPECT_FALSE(fs::exists(worlds / "Scene.tti"));
    ASSERT_TRUE(fs::exists(mirror));
    // Backdated by an hour so that a rewrite would show even with coarse file times. The time is
    // read back, as the file system may round it.
    fs::last_write_time(mirror, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto written = fs::last_write_time(mirror);
    Build();
    EXPECT_EQ(fs::last_write_time(mirror), written) << "read from the overlay, not written again";

    // Neither place writable: the failed write is logged, the tracks kept.
    fs::remove(mirror);
    // With the mirror deleted there is nothing to read, so the build has to try writing, and now
    // both places refuse it.
    platform::SetFolderUnwritable(mirror.parent_path().string(), true);
    // Drops the lines of the earlier builds, so the message checked below must come from this one.
    exectest::gLog.clear();
    EXPECT_NE(Build(), nullptr);
    EXPECT_TRUE(Logged("BuildWorldTracks: Could not write"));
    // The folder states and the environment variable outlast the test body, so they are put back
    // for the tests that follow.
    platform::SetFolderUnwritable(mirror.parent_path().string(), false);
    platform::SetFolderUnwritable(worlds.string(), false);
    unsetenv("XDG_CACHE_HOME");
}

}  // namespace
