// The generated tracks read back by the scene load: only chunks the reader knows, no
// keyword it refuses, the surfaces of "World.ini" on the materials, the octree and the
// ".cdb" built then read, the road under the whole AI path, the jump and the loop, the
// start grid, the checkpoints in lap order, and the track AI scene.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include "content/scenegen/tracks.h"
#include "content/tests/content_fixture.h"
#include "content/testcar/testcar.h"
#include "object/octreequery.h"
#include "vision/cdb.h"
#include "vision/material.h"

namespace {

using namespace contenttest;

// As the level load opens them: the level scene welded, with maps, its collision database,
// its instance library and static objects; the track AI scene welded and static.
constexpr uint32_t kSceneFlags = LOADF_WELD | LOADF_MAPS | LOADF_COLLISION_DB | LOADF_INSTANCES | LOADF_STATIC;
constexpr uint32_t kTrackAiFlags = LOADF_WELD | LOADF_STATIC;

// The identifiers the 3D Studio reader takes (data, container or skipped): a chunk outside
// them would be passed over unread.
const std::set<uint16_t> kKnown = {
    0x4D4D, 0x3D3D, 0x3D3E, 0x0100, 0x0001, 0x0002, 0x0010, 0x0011, 0x0030, 0x2201, 0x2210, 0x4000, 0x4100,
    0x4110, 0x4120, 0x4130, 0x4140, 0x4150, 0x4160, 0x4165, 0x4012, 0x4017, 0x4016, 0x4600, 0x4610, 0x4659,
    0x465A, 0x465B, 0x4680, 0x4700, 0xAFFF, 0xA000, 0xA010, 0xA020, 0xA030, 0xA040, 0xA041, 0xA042, 0xA050,
    0xA052, 0xA053, 0xA084, 0xA081, 0xA085, 0xA087, 0xA08A, 0xA100, 0xA200, 0xA204, 0xA210, 0xA33C, 0xA230,
    0xA220, 0xA33E, 0xA348, 0xA342, 0xA346, 0xA344, 0xA34C, 0xA240, 0xA250, 0xA252, 0xA300, 0xA33A, 0xA33D,
    0xA351, 0xA352, 0xA353, 0xA354, 0xA356, 0xA358, 0xA35A, 0xA35C, 0xB000, 0xB001, 0xB006, 0xB00A, 0xB022,
    0xB002, 0xB003, 0xB005, 0xB007, 0xB004, 0xB00B, 0xB010, 0xB011, 0xB013, 0xB020, 0xB021, 0xB030, 0xE000};
// WalkChunks goes down only into these; the contents of any other chunk are not looked at. A
// container with fixed data before its nested chunks also needs its own skip there, or the walk
// reads that data as chunk headers.
const std::set<uint16_t> kContainers = {0x4D4D, 0x3D3D, 0x4000, 0x4100, 0x4120, 0x4600, 0xAFFF, 0xA010,
                                        0xA020, 0xA030, 0xA040, 0xA041, 0xA050, 0xA052, 0xA053, 0xA084,
                                        0xA200, 0xA204, 0xA210, 0xA33C, 0xA230, 0xA220, 0xB000, 0xB002,
                                        0xB003, 0xB004, 0xB005, 0xB007};

// Relative to Scenes().
const char *const kSceneFiles[] = {
    "Worlds/TestRing/TestRing.vsf",        "Worlds/TestRing/TestRing_IA.vsf",
    "Worlds/TestLoop/TestLoop.vsf",        "Vehicules/Cars/TestCar/TestCar.vsf",
    "Vehicules/Cars/TestCar/Dashboard.vsf", "Vehicules/Cars/TestCar/Dashboard_No_Damage.vsf",
};

class TrackTest : public ContentTest {
protected:
    // The AI path's points, world space, in order.
    std::vector<fvector> PathPoints()
    {
        // The scene stays open until TearDown. A missing scene or path object gives an empty list,
        // so callers assert the size before they index it.
        t_scene *ai = Open(Ring() / "TestRing_IA.vsf", kTrackAiFlags);
        EXPECT_NE(ai, nullptr);
        t_object *path = ai != nullptr ? Find(ai, "Path01") : nullptr;
        return path != nullptr ? WorldPoints(path) : std::vector<fvector>{};
    }
    // Measures in plan only: z is dropped, so an object standing above or below the road still
    // finds the point beside it. On a tie the earlier point wins. An empty path also gives 0, an
    // index that is not valid there.
    static size_t Nearest(const std::vector<fvector> &path, const fvector &p)
    {
        size_t best = 0;
        float d = 1e30f;
        for (size_t i = 0; i < path.size(); i++) {
            fvector v = FVectorSub(path[i], p);
            v.z = 0;
            const float n = FVectorNorm(&v);
            if (n < d) {
                d = n;
                best = i;
            }
        }
        return best;
    }
    // Starts from an inverted box, so the first point sets both corners. An empty list leaves low
    // above high.
    static void Bounds(const std::vector<fvector> &points, fvector *low, fvector *high)
    {
        *low = {1e30f, 1e30f, 1e30f};
        *high = {-1e30f, -1e30f, -1e30f};
        for (const fvector &p : points) {
            *low = {std::min(low->x, p.x), std::min(low->y, p.y), std::min(low->z, p.z)};
            *high = {std::max(high->x, p.x), std::max(high->y, p.y), std::max(high->z, p.z)};
        }
    }
};

TEST_F(TrackTest, FilesHoldOnlyChunksTheReaderKnows)
{
    for (const char *file : kSceneFiles) {
        const std::vector<uint8_t> bytes = exectest::ReadBytes(Scenes() / file);
        ASSERT_GE(bytes.size(), 6u) << file;
        std::vector<uint16_t> ids;
        // A size that does not nest stops the walk but not the test: the identifiers gathered up
        // to there are still checked below.
        EXPECT_TRUE(WalkChunks(bytes, 0, bytes.size(), &ids, kContainers)) << file << ": sizes nest";
        for (const uint16_t id : ids) {
            EXPECT_EQ(kKnown.count(id), 1u) << file << ": chunk 0x" << std::hex << id;
        }
        // Neither identifier is in kKnown, so the loop above reports them as well; these two
        // checks say by name what is wrong.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x2200), 0) << file << ": no FOG chunk";
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x0031), 0) << file << ": no float percentage";
    }
}

TEST_F(TrackTest, TheRingLoadsWithItsSurfacesSkyAndObjects)
{
    // The log is caught before the load, because Complaints reads whatever lines have been
    // collected.
    exectest::CatchLog();
    t_scene *ring = Open(Ring() / "TestRing.vsf", kSceneFlags);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(Complaints(), std::vector<std::string>{});
    struct Case {
        const char *object, *material;
        uint8_t surface;
    };
    // The number is the surface type expected on the material. The object must agree with it
    // through its own SURFACE= property, which holds the type's name, so both routes to a surface
    // are checked.
    const Case cases[] = {
        {"Road", "TR_Asphalt", 1},       {"Verge", "TR_Grass", 11},        {"Walls", "TR_Barrier", 14},
        {"JumpTakeOff", "TR_Asphalt", 1}, {"JumpLanding", "TR_Asphalt", 1},
    };
    for (const Case &c : cases) {
        t_object *object = Find(ring, c.object);
        ASSERT_NE(object, nullptr) << c.object;
        EXPECT_EQ(object->collisionkind, 6u) << c.object << ": TYPE=MESH";
        EXPECT_NE(Props(object).find("SURFACE=" + std::string(GetSurfaceTypeName(c.surface))), std::string::npos)
            << c.object;
        auto *material = reinterpret_cast<T_MATERIAL *>(FindNode(ring->materials.head, c.material));
        ASSERT_NE(material, nullptr) << c.material;
        EXPECT_EQ(material->surface, c.surface) << c.material << ": from World.ini";
        EXPECT_NE(material->maps[0], nullptr) << c.material << ": its X: map was read";
    }
    ASSERT_NE(ring->sky, nullptr) << "the SkyBox and the two lights make the sky";
    // The lights are checked by their place in the list, so another light in front of or between
    // these two fails the test.
    EXPECT_EQ(Name(ring->lights.head), "SkyLight");
    EXPECT_EQ(Name(ring->lights.head->succ), "SunLight");
    EXPECT_NE(FindNode(ring->contexts.head, "Camera01"), nullptr);
    for (const char *name : {"StartLine", "CheckPoint01", "CheckPoint02", "CheckPoint03", "StartStripe"}) {
        EXPECT_NE(Find(ring, name), nullptr) << name;
    }
    // Goes one past the grid on purpose: "Start01" to "Start08" must exist and "Start09" must not.
    for (int i = 1; i <= 9; i++) {
        char name[16];
        std::snprintf(name, sizeof(name), "Start%02d", i);
        EXPECT_EQ(Find(ring, name) != nullptr, i <= 8) << name;
    }
}

// Opens the same scene twice. The first load has to log that it wrote the database; the second
// must not log it, must find the file current and must leave its write time alone.
TEST_F(TrackTest, TheOctreeAndItsDatabaseAreBuiltThenRead)
{
    exectest::CatchLog();
    t_scene *first = Open(Ring() / "TestRing.vsf", kSceneFlags);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->octree, nullptr) << "the load built the octree";
    EXPECT_TRUE(HasTriangles(first));
    // Copied out as a value, since the first scene is closed before the two depths are compared.
    const uint32_t depth = first->octree->depth;
    EXPECT_TRUE(Logged("Updated TestRing Collision DataBase")) << "built and written";
    char name[512];
    ASSERT_TRUE(GetCollisionDatabaseName(first, name, sizeof(name)));
    // The engine's own name for the file has to become a host path before std::filesystem can look
    // it up.
    const fs::path cdb = platform::HostPath(name);
    ASSERT_TRUE(fs::exists(cdb)) << cdb;
    const auto written = fs::last_write_time(cdb);
    // Released so that the second open has to load the scene again and does not share the one
    // still held.
    Close(first);
    // Starts the log afresh; the first load's "Updated" line would otherwise still be found below.
    exectest::CatchLog();
    t_scene *second = Open(Ring() / "TestRing.vsf", kSceneFlags);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(Logged("Updated TestRing Collision DataBase")) << "read, not rebuilt";
    ASSERT_NE(second->octree, nullptr);
    EXPECT_EQ(second->octree->depth, depth);
    EXPECT_EQ(IsCollisionDatabaseCurrent(second), 1u);
    EXPECT_EQ(fs::last_write_time(cdb), written);
}

TEST_F(TrackTest, TheRoadRunsUnderTheWholeClosedPath)
{
    const std::vector<fvector> path = PathPoints();
    // Fatal, because front() and back() below need a path that is not empty.
    ASSERT_EQ(path.size(), 112u) << "111 points and the closing one";
    fvector closing = FVectorSub(path.back(), path.front());
    EXPECT_LT(FVectorNorm(&closing), 1.0f) << "closed";
    float length = 0;
    for (size_t i = 1; i < path.size(); i++) {
        fvector d = FVectorSub(path[i], path[i - 1]);
        const float n = FVectorNorm(&d);
        length += n;
        EXPECT_GE(n, 8.0f) << i;
        EXPECT_LE(n, 10.0f) << i;
    }
    // The limits on single steps are too loose to settle this: 111 steps of 8 to 10 m could add up
    // to anything from 888 to 1110 m, while the sum must lie within 980 and 1020.
    EXPECT_NEAR(length, 1000.0f, 20.0f) << "about a kilometre";
    t_scene *ring = Open(Ring() / "TestRing.vsf", kSceneFlags);
    ASSERT_NE(ring, nullptr);
    ASSERT_NE(ring->octree, nullptr);
    ASSERT_TRUE(HasTriangles(ring)) << "the roads' tables are collision tables";
    // Stops one short of the end because each probe needs a next point; the last one lies between
    // point 110 and the closing point, so the whole lap is covered.
    for (size_t i = 0; i + 1 < path.size(); i++) {
        T_POINT_RECORD point = {};
        InitNearestHit(&point);
        // Midway to the next point, above the jump's lip.
        point.world = FVectorAdd(FVectorScale(FVectorAdd(path[i], path[i + 1]), 0.5f), {0, 0, 3.0f});
        // The probe stands still: its previous place is the same as its present one, unlike the
        // probe on the jump's ramp, which comes down half a metre.
        point.previous = point.world;
        FMATRIX frame;
        T_COLLISION_TRIANGLE *under = ProbeGroundTriangle(&point, ring, &frame, nullptr);
        // Fatal, since the checks after it read through the pointer.
        ASSERT_NE(under, nullptr) << "point " << i;
        EXPECT_EQ(under->material->surface, 1u) << "point " << i << " is over asphalt";
        EXPECT_GT(under->normal.z, 0.9f) << "point " << i << ": the road faces up";
    }
}

TEST_F(TrackTest, TheJumpHasATwentyMetreGap)
{
    t_scene *ring = Open(Ring() / "TestRing.vsf", kSceneFlags);
    ASSERT_NE(ring, nullptr);
    t_object *takeoff = Find(ring, "JumpTakeOff"), *landing = Find(ring, "JumpLanding");
    ASSERT_NE(takeoff, nullptr);
    ASSERT_NE(landing, nullptr);
    fvector tl, th, ll, lh;
    Bounds(WorldPoints(takeoff), &tl, &th);
    Bounds(WorldPoints(landing), &ll, &lh);
    // The back straight runs towards -x: take-off first, then the gap, then the landing.
    EXPECT_NEAR(tl.x - lh.x, 20.0f, 0.1f) << "the gap";
    EXPECT_NEAR(th.z, 2.2f, 0.01f);
    EXPECT_NEAR(lh.z, 1.4f, 0.01f) << "the landing lies lower than the lip";
    EXPECT_NEAR(th.y - tl.y, 12.0f, 0.01f) << "the ramps are as wide as the road";
    // A tyre on the take-off finds the ramp below it from the foot to the lip, not a road
    // under the ramp that would carry the car into the ramp's face.
    ASSERT_NE(ring->octree, nullptr);
    // The foot of the ramp is at th.x and the lip at tl.x, so f is the part of the way up. With a
    // lip 2.2 m high, f = 0.5 puts the ramp at 1.1 m and the probe at 1.4 m. The height is taken
    // as a straight line from foot to lip, so the separation of 0.3 m also holds the ramp to that
    // slope within 5 cm.
    for (const float f : {0.05f, 0.25f, 0.5f, 0.75f, 0.95f}) {
        T_POINT_RECORD point = {};
        InitNearestHit(&point);
        point.world = {th.x - f * (th.x - tl.x), 0.5f * (tl.y + th.y), f * th.z + 0.3f};
        // Half a metre higher, so that the probe moves down onto the ramp from above.
        point.previous = FVectorAdd(point.world, {0, 0, 0.5f});
        FMATRIX frame;
        T_COLLISION_TRIANGLE *under = ProbeGroundTriangle(&point, ring, &frame, nullptr);
        ASSERT_NE(under, nullptr) << f;
        // The material would not tell the two apart, as the road and the ramp are both asphalt;
        // the object does.
        EXPECT_EQ(under->object, takeoff) << f << " of the way up: the ramp";
        EXPECT_NEAR(point.separation, 0.3f, 0.05f) << f;
    }
}

TEST_F(TrackTest, StartPositionsAndCheckpointsFollowTheLap)
{
    const std::vector<fvector> path = PathPoints();
    ASSERT_FALSE(path.empty());
    t_scene *ring = Open(Ring() / "TestRing.vsf", kSceneFlags);
    ASSERT_NE(ring, nullptr);
    t_object *line = Find(ring, "StartLine");
    ASSERT_NE(line, nullptr);
    // Places on the lap are counted from the start line round the closed path (its last
    // point closes it on the first).
    const size_t n = path.size() - 1;
    // Nearest can return the closing point, index 111, which is the same place as index 0; the
    // remainder folds it back.
    const size_t start = Nearest(path, FMatRow(line->local, 3)) % n;
    // Adding n before taking start away keeps the unsigned value from wrapping. With n = 111 and
    // start = 5, point 3 gives (3 + 111 - 5) % 111 = 109, just behind the line, and point 5 itself
    // gives 0.
    const auto lap = [&](size_t k) { return (k % n + n - start) % n; };
    for (int i = 1; i <= 8; i++) {
        char name[16];
        std::snprintf(name, sizeof(name), "Start%02d", i);
        t_object *grid = Find(ring, name);
        ASSERT_NE(grid, nullptr) << name;
        const fvector at = FMatRow(grid->local, 3);
        const size_t k = Nearest(path, at);
        // The direction of the lap at this point. Both indices wrap, so the closing point uses the
        // step from point 0 to point 1.
        fvector forward = FVectorSub(path[(k + 1) % n], path[k % n]);
        FVectorNormal(&forward, &forward);
        // The car's y axis points to its rear: against the lap.
        EXPECT_LT(FVectorDot(FMatRow(grid->local, 1), forward), -0.99f) << name;
        fvector off = FVectorSub(at, path[k]);
        // Only the part of the offset along the car's own x axis counts, its distance sideways
        // from the path; how far it stands along the road between two points does not matter.
        EXPECT_LT(std::fabs(FVectorDot(off, FMatRow(grid->local, 0))), testcar::kWidth * 2.0f) << name;
        // Just behind the line the count is close to n, just past it close to 0, so half a lap, 55
        // of 111 points, tells the two sides apart.
        EXPECT_GT(lap(k), n / 2) << name << " stands behind the line";
    }
    // Sorted by name the checkpoints get the bits 1, 2, 4: each one's predecessor (its bit
    // shifted right) must come before it on the lap.
    size_t previous = 0;
    for (const char *name : {"CheckPoint01", "CheckPoint02", "CheckPoint03"}) {
        t_object *checkpoint = Find(ring, name);
        ASSERT_NE(checkpoint, nullptr) << name;
        const size_t k = lap(Nearest(path, FMatRow(checkpoint->local, 3)));
        // Strictly greater, and previous starts at 0: the first checkpoint may not share the start
        // line's path point, nor two checkpoints one point.
        EXPECT_GT(k, previous) << name;
        previous = k;
    }
}

// The start line and the checkpoints reach from wall to wall: a car on the grass beside the
// road passes them too, and its lap counts.
TEST_F(TrackTest, TheGatesReachFromWallToWall)
{
    t_scene *ring = Open(Ring() / "TestRing.vsf", kSceneFlags);
    ASSERT_NE(ring, nullptr);
    for (const char *name : {"StartLine", "CheckPoint01", "CheckPoint02", "CheckPoint03"}) {
        t_object *gate = Find(ring, name);
        ASSERT_NE(gate, nullptr) << name;
        fvector low = {1e30f, 1e30f, 1e30f}, high = {-1e30f, -1e30f, -1e30f};
        for (const fvector &p : WorldPoints(gate)) {
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        // Every gate of the ring stands where the road runs along an axis: the longer side is across.
        const float across = std::max(high.x - low.x, high.y - low.y) * 0.5f;
        // Half the gate's length against half the road plus one verge, which is the distance from
        // the centre line to the wall on one side.
        EXPECT_GE(across, scenegen::kRingHalfWidth + scenegen::kRingVerge) << name;
    }
}

TEST_F(TrackTest, TheTrackAiSceneHoldsThePathItsLinesAndSections)
{
    exectest::CatchLog();
    t_scene *ai = Open(Ring() / "TestRing_IA.vsf", kTrackAiFlags);
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(Complaints(), std::vector<std::string>{});
    t_object *path = Find(ai, "Path01");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->vertexcount, 112u);
    EXPECT_NE(path->flags & OBJF_HIDDEN, 0u);
    EXPECT_NE(path->flags & OBJF_KILL, 0u);
    const std::string track = Props(path);
    for (const char *key : {"[TRACK]", "NAME=", "MIN_SPEED=", "MAX_SPEED=", "MADNESS=", "BRAKING_POWER=",
                            "AIM_IDEAL_TRAJ="}) {
        // Only the presence of each key is checked, not its value, so the speeds and the other
        // figures can be tuned without touching this test.
        EXPECT_NE(track.find(key), std::string::npos) << key;
    }
    // Names of the path's direct children only. Counting in this list checks two things at once:
    // that an object exists and that it hangs below the path and not elsewhere in the scene.
    std::vector<std::string> names;
    for (t_object *child : Children(path)) {
        names.push_back(Name(child));
    }
    t_object *ideal = Find(ai, "Path01Ideal");
    ASSERT_NE(ideal, nullptr);
    // The two lines are matched against each other as well as the path against its fixed 112
    // points, so a change to one generator alone shows up.
    EXPECT_EQ(ideal->vertexcount, path->vertexcount) << "the ideal line has the path's count";
    for (int n = 1; n <= 8; n++) {
        char name[32];
        std::snprintf(name, sizeof(name), "Path01Shape%02d", n);
        // Exactly one: a count of 0 means the shape is missing or has another parent, and 2 means
        // a duplicate.
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name << " is a child of the path";
    }
    for (const char *turn : {"Turn01", "Turn02"}) {
        // Fatal, because Props reads through the pointer that Find returns for this name.
        ASSERT_EQ(std::count(names.begin(), names.end(), turn), 1) << turn;
        const std::string section = Props(Find(ai, turn));
        EXPECT_NE(section.find("[SECTION]"), std::string::npos) << turn;
        EXPECT_NE(section.find("TYPE=TURN"), std::string::npos) << turn;
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "Jump01"), 1);
}

TEST_F(TrackTest, TheLoopRises24MetresAndComesOutBesideItself)
{
    exectest::CatchLog();
    t_scene *loop = Open(Scenes() / "Worlds" / "TestLoop" / "TestLoop.vsf", kSceneFlags);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(Complaints(), std::vector<std::string>{});
    t_object *road = Find(loop, "Road");
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(road->collisionkind, 6u);
    fvector low, high;
    Bounds(WorldPoints(road), &low, &high);
    EXPECT_NEAR(high.z, 24.0f, 0.5f) << "a loop 24 m high";
    EXPECT_NE(loop->octree, nullptr);
    EXPECT_NE(Find(loop, "Start01"), nullptr);
    fvector top = {};
    for (const fvector &p : WorldPoints(road)) {
        // Keeps the first of several equally high points. The start at the origin is replaced by
        // any point above z = 0.
        top = p.z > top.z ? p : top;
    }
    // The way out runs 200 m on from where the loop lets the car out.
    const float out = high.x - 200.0f;
    EXPECT_GT(out, 20.0f) << "the curve eases in and out: the way out starts past the foot";
    EXPECT_NEAR(top.x, 0.5f * out, 1.0f) << "the top lies halfway from the foot to the way out";
    EXPECT_GT(high.y - low.y, 12.0f) << "the way out runs beside the way in";
}

TEST_F(TrackTest, TheSurfaceGridIsTunedForTheTestCar)
{
    // The same surface numbers that the ring's materials carry: asphalt 1, grass 11 and barrier
    // 14.
    constexpr uint32_t kRubber = 16, kAsphalt = 1, kGrass = 11, kUndefined = 0, kBumper = 2, kMetal = 13,
                       kBarrier = 14;
    const std::pair<uint32_t, uint32_t> tuned[] = {{kRubber, kAsphalt}, {kRubber, kGrass},   {kRubber, kUndefined},
                                                   {kBumper, kAsphalt}, {kBumper, kBarrier}, {kMetal, kAsphalt},
                                                   {kMetal, kBarrier}};
    for (const auto &[row, column] : tuned) {
        const T_SURFACE_PROPS *cell = GetSurfacePairProps(row, column);
        EXPECT_GT(cell->k_damp, 1e-5f) << row << "," << column;
        EXPECT_GT(cell->k_lat, 0.0f) << row << "," << column;
        // A contact may look up its two surfaces in either order, so both cells must hold the same
        // spring.
        EXPECT_EQ(cell->k_damp, GetSurfacePairProps(column, row)->k_damp) << "symmetric";
    }
    EXPECT_NE(GetSurfacePairProps(kRubber, kAsphalt)->c_damp, DefaultSurfaceProps.c_damp) << "the file was read";
    // A contact spring on the lightest body (a wheel) oscillates far slower than the step.
    constexpr float kStep = 0.004f;              // s, one sub-step
    // Covers the whole grid, the pairs not named above included, so a cell that nobody tuned has
    // to keep the same limits.
    for (uint32_t row = 0; row < SURFACE_TYPES; row++) {
        for (uint32_t column = 0; column < SURFACE_TYPES; column++) {
            const T_SURFACE_PROPS *cell = GetSurfacePairProps(row, column);
            // The left side is an angular frequency, the right a quarter of 2 / 0.004 = 500, so
            // 125 rad/s. Squared, 2 * k_damp / mass must stay below 15625: a wheel of 10 kg would
            // allow a k_damp of up to 78125. A longer step or a lighter wheel lowers that bound.
            EXPECT_LT(std::sqrt(2.0f * cell->k_damp / testcar::kWheelMass), 0.25f * 2.0f / kStep)
                << row << "," << column;
            EXPECT_NE(cell->g_uC, 0.0f) << row << "," << column << ": value 5 divides";
        }
    }
}

}  // namespace
