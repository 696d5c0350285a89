// Collision databases: a database read back equals the built octree leaf by leaf; the
// byte layout of leaves and inner nodes; a scene file newer than its database, or other
// load flags, make the next update rebuild it; an unwritable content folder sends it to
// the overlay, which is read first; a failed write keeps the old file and is reported; a
// table of damaged files is refused and rebuilt; references resolve only to collision
// triangles.
#include <cstdlib>
#include "octree_fixture.h"
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/rfile.h"
#include "platform/files.h"
#include "platform/overlay.h"

namespace {

using namespace octreetest;

// Gives each test a scene without an octree, a scene file and an empty cache folder. The tests
// change file times, flags or bytes, call Update, and judge by its result, the log and the octree
// whether the database was read or rebuilt.
class CdbTest : public VisionTest {
protected:
    t_scene *scene = nullptr;
    fs::path folder, file, database, cache;

    void SetUp() override
    {
        VisionTest::SetUp();
        folder = root / "ZVX" / "Resources" / "Scenes" / "Track";
        file = folder / "Track.vsf";
        database = folder / "Track.cdb";
        cache = root / "cache";
        // Two bytes will do, as the tests use this file for its presence and its time.
        exectest::Write(file, "MM");
        // Set before the first update so that the overlay lands inside the test's own folder. The
        // environment belongs to the whole process, so TearDown removes it again.
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        // As the scene load leaves it: its bare name, its folder.
        scene = NewScene("Track");
        ASSERT_NE(scene, nullptr);
        // The folder is kept with its trailing separator.
        AllocString((exectest::Sys(folder) + "\\").c_str(), &scene->folder);
        // These flags are stored in the database's header and compared when it is read.
        scene->loadflags = 0x5;
    }
    // The folders are made writable again first, also for tests that did not block them, so that
    // no later test inherits the block. The scene goes before the balance check, or its own
    // resources would count as leaks.
    void TearDown() override
    {
        platform::SetFolderUnwritable(folder.string(), false);
        platform::SetFolderUnwritable((cache / "zvx" / "ZVX" / "Resources" / "Scenes" / "Track").string(), false);
        unsetenv("XDG_CACHE_HOME");
        SetPrintfPipe(nullptr);
        if (scene != nullptr) {
            RemoveResource(&scene->resource.resource);
        }
        ExpectBalanced("every resource of the test");
        VisionTest::TearDown();
    }
    fs::path Mirror() const { return cache / "zvx" / "ZVX" / "Resources" / "Scenes" / "Track" / "Track.cdb"; }
    // The scene file an hour older than anything written now, or a second newer.
    void AgeSceneFile() { fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1)); }
    // The time lies in the future, so even a database written just afterwards is still older. A
    // test that wants that one read must age the scene file first.
    void TouchSceneFile() { fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(1)); }
    // Runs the update with the log caught; true when it rebuilt and wrote the database.
    bool Update()
    {
        // The old octree goes first, so that what the scene holds afterwards comes from this
        // update.
        FreeSceneOctree(scene);
        exectest::CatchLog();
        UpdateCollisionDatabase(scene, CDB_CELL_SIZE);
        SetPrintfPipe(nullptr);
        // False covers both a database that was read and a write that failed; the callers tell
        // them apart by the octree, the last file error or other log lines.
        return Logged("Updated " + std::string(scene->resource.resource.node.name) + " Collision DataBase");
    }
    static bool Logged(const std::string &line)
    {
        return std::find(exectest::gLog.begin(), exectest::gLog.end(), line) != exectest::gLog.end();
    }
    static bool LoggedPart(const std::string &part)
    {
        return std::any_of(exectest::gLog.begin(), exectest::gLog.end(),
                           [&](const std::string &l) { return l.find(part) != std::string::npos; });
    }
    // The offset of the first leaf of the node at `at` (depth first), 0 for none.
    static size_t FirstLeaf(const std::vector<uint8_t> &b, size_t at)
    {
        if (Le32(&b[at]) != 0) {
            return at;
        }
        at += 4;
        for (uint32_t o = 0; o < 8; o++, at += 4) {
            if (Le32(&b[at]) == 1) {
                return FirstLeaf(b, at + 4);
            }
        }
        return 0;
    }
    // The lists hold pointers into the scene's own triangle tables, so two octrees of one scene
    // can be compared by address. Without an octree the result is empty.
    std::vector<std::vector<T_COLLISION_TRIANGLE *>> Leaves() const
    {
        std::vector<std::vector<T_COLLISION_TRIANGLE *>> out;
        if (scene->octree != nullptr) {
            CollectLeafLists(&scene->octree->root->node, out);
        }
        return out;
    }
    void TwoTerrains()
    {
        // The last argument is the object number, by which the database refers to the triangles.
        AddCollisionMesh(scene, "East", Terrain(12, 4.0f, 3.0f, 1), 1);
        AddCollisionMesh(scene, "West", Terrain(12, 4.0f, 3.0f, 2, -48.0f, 0.0f), 2);
    }
};

TEST_F(CdbTest, ReadBackEqualsTheBuiltOctreeLeafByLeaf)
{
    TwoTerrains();
    T_TEST_MESH decor;
    decor.Add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // Kind 0 makes it no collision object, though it is in the scene while the octree is built and
    // read.
    AddCollisionMesh(scene, "Decor", decor, 3, 0);
    EXPECT_TRUE(Update()) << "no database yet: built and written";
    EXPECT_EQ(_ExecBase.lastfileerror, 0u);
    ASSERT_TRUE(fs::exists(database));
    ASSERT_NE(scene->octree, nullptr);
    EXPECT_GT(scene->octree->depth, 1u);
    // Copied because the next update frees the octree. Its plain values stay valid, its pointers
    // do not; the triangles in the leaves belong to the objects and outlive it.
    const T_OCTREE built = *scene->octree;
    const auto leaves = Leaves();
    const T_COLLISION_TRIANGLE *first = AllTriangles(scene)[0];
    EXPECT_NEAR(FVectorDot(first->normal, first->normal), 1.0f, 1e-5f) << "the triangles are prepared";

    AgeSceneFile();
    EXPECT_EQ(IsCollisionDatabaseCurrent(scene), 1u);
    // Update returning false together with an octree in place shows that the file was read.
    EXPECT_FALSE(Update()) << "the database is newer than the scene file: read";
    ASSERT_NE(scene->octree, nullptr);
    EXPECT_EQ(scene->octree->depth, built.depth);
    ExpectNear(scene->octree->minimum, built.minimum, "cube");
    ExpectNear(scene->octree->maximum, built.maximum, "cube");
    ExpectNear(scene->octree->leafhalf, built.leafhalf, "leaf half size");
    // Compares the order of the leaves and of the triangles in them, not just the sets.
    EXPECT_EQ(Leaves(), leaves) << "every leaf, slot by slot";

    TouchSceneFile();
    EXPECT_EQ(IsCollisionDatabaseCurrent(scene), 0u);
    EXPECT_TRUE(Update()) << "a scene saved again rebuilds its database";
}

TEST_F(CdbTest, LeavesAndInnerNodesByTheByte)
{
    // Three triangles in octant 0, one in octant 7 of the cube (0, 0, 0) to (10, 10, 10).
    T_TEST_MESH mesh;
    // The cube's middle is at 5: the first three triangles lie below it on every axis, in octant
    // 0, and the fourth lies above it, in octant 7. One split is enough, so the depth is 1.
    mesh.Add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    mesh.Add({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    mesh.Add({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
    mesh.Add({9, 9, 9}, {10, 9, 10}, {10, 10, 10});
    AddCollisionMesh(scene, "Cubes", mesh, 7);
    ASSERT_TRUE(Update());
    const std::vector<uint8_t> bytes = exectest::ReadBytes(database);
    // Header 48, the root's word 4, octant 0 with marker, count and three references of 6 bytes
    // 26, six empty markers 24, octant 7 with one reference 14: 116 bytes.
    ASSERT_EQ(bytes.size(), 48u + 4 + (4 + 4 + 18) + 6 * 4 + (4 + 4 + 6));
    EXPECT_EQ(Le32(&bytes[0]), 10u);
    EXPECT_EQ(Le32(&bytes[4]), 0x5u) << "the load flags";
    EXPECT_EQ(Le32(&bytes[8]), 1u) << "depth";
    // Offsets from here: marker 4, count 8, references 12 to 29, empty markers 30 to 53, then
    // octant 7 with its marker at 54, count at 58 and reference at 62.
    const uint8_t *node = &bytes[48];
    EXPECT_EQ(Le32(node), 0u) << "an inner node";
    EXPECT_EQ(Le32(node + 4), 1u) << "octant 0 follows";
    EXPECT_EQ(Le32(node + 8), 3u) << "a leaf of three";
    for (uint16_t t = 0; t < 3; t++) {
        const uint8_t *ref = node + 12 + 6 * t;
        EXPECT_EQ(Le16(ref), 7u) << "object number";
        EXPECT_EQ(Le16(ref + 2), 0u) << "table index";
        EXPECT_EQ(Le16(ref + 4), t) << "triangle index";
    }
    for (uint32_t o = 1; o < 7; o++) {
        EXPECT_EQ(Le32(node + 30 + 4 * (o - 1)), 0u) << "octant " << o << " is empty";
    }
    EXPECT_EQ(Le32(node + 54), 1u);
    EXPECT_EQ(Le32(node + 58), 1u);
    // The reference's third field, 4 bytes in: the fourth triangle of the table has index 3.
    EXPECT_EQ(Le16(node + 66), 3u);
}

TEST_F(CdbTest, OtherLoadFlagsAreRefusedAndRebuilt)
{
    TwoTerrains();
    ASSERT_TRUE(Update());
    // With the scene file older, the time gives no reason to rebuild, and the flags are the one
    // thing left to cause it.
    AgeSceneFile();
    scene->loadflags = 0x7;
    EXPECT_TRUE(Update()) << "written under 0x5, read under 0x7";
    EXPECT_EQ(Le32(&exectest::ReadBytes(database)[4]), 0x7u);
    AgeSceneFile();
    EXPECT_FALSE(Update()) << "the rewritten one is taken";
}

TEST_F(CdbTest, AnUnwritableContentFolderSendsItToTheOverlay)
{
    TwoTerrains();
    platform::SetFolderUnwritable(folder.string(), true);
    EXPECT_TRUE(Update());
    EXPECT_FALSE(fs::exists(database));
    ASSERT_TRUE(fs::exists(Mirror()));
    // The content folder holds no database, so a read that succeeds must have come from the
    // overlay.
    AgeSceneFile();
    EXPECT_FALSE(Update()) << "read from the overlay";
    EXPECT_NE(scene->octree, nullptr);

    // Writable again: written in place, and the overlay's copy no longer read first.
    platform::SetFolderUnwritable(folder.string(), false);
    // Forces a new write. The overlay is read first, so a copy left there would hide the database
    // just written in place; that is why it has to be gone below.
    TouchSceneFile();
    EXPECT_TRUE(Update());
    EXPECT_TRUE(fs::exists(database));
    EXPECT_FALSE(fs::exists(Mirror()));

    // Neither place can be written: reported, the fresh octree kept.
    platform::SetFolderUnwritable(folder.string(), true);
    platform::SetFolderUnwritable(Mirror().parent_path().string(), true);
    TouchSceneFile();
    // Here false means a failed write, not a read: the scene file is newer, and the error and the
    // log line confirm it.
    EXPECT_FALSE(Update());
    EXPECT_EQ(_ExecBase.lastfileerror, uint32_t(RERR_WRITE));
    EXPECT_TRUE(LoggedPart("check Write permissions"));
    EXPECT_NE(scene->octree, nullptr);
}

TEST_F(CdbTest, AFailedWriteKeepsTheOldFileAndIsReported)
{
    TwoTerrains();
    ASSERT_TRUE(Update());
    const std::vector<uint8_t> before = exectest::ReadBytes(database);
    // A folder already has the temporary file's name, so opening that file fails before the old
    // database is touched.
    fs::create_directories(folder / "Track.cdb~");   // the temporary file cannot be made
    TouchSceneFile();
    EXPECT_FALSE(Update()) << "not reported as updated";
    EXPECT_EQ(_ExecBase.lastfileerror, uint32_t(RERR_WRITE));
    EXPECT_TRUE(LoggedPart("Could not write to file"));
    EXPECT_EQ(exectest::ReadBytes(database), before);
    EXPECT_NE(scene->octree, nullptr) << "the scene keeps its fresh octree";
}

TEST_F(CdbTest, DamagedDatabasesAreRefusedAndRebuilt)
{
    AddCollisionMesh(scene, "Hill", Terrain(6, 2.0f, 1.0f, 5), 1);
    ASSERT_TRUE(Update());
    const std::vector<uint8_t> good = exectest::ReadBytes(database);
    ASSERT_GT(good.size(), 200u);
    // The case that lowers the header's depth to 1 needs a tree that really goes deeper.
    ASSERT_GE(scene->octree->depth, 2u);
    const size_t leaf = FirstLeaf(good, 48);
    ASSERT_NE(leaf, 0u);
    // Returns a copy of the good file with one 32-bit word replaced, so a case has a single fault.
    auto with = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        PutLe32(&b[at], value);
        return b;
    };
    // Builds a header followed by inner nodes nested through octant 0, with no leaf at all. The
    // header's depth is given apart from the real nesting so that the two can disagree.
    auto nested = [&](uint32_t depth, uint32_t levels) {
        std::vector<uint8_t> b(good.begin(), good.begin() + 48);
        PutLe32(&b[8], depth);
        for (uint32_t l = 0; l < levels; l++) {
            // A level is the word 0 for an inner node, then the marker 1 that announces its child
            // in octant 0.
            for (uint32_t v : {0u, 1u}) {
                b.insert(b.end(), 4, 0);
                PutLe32(&b[b.size() - 4], v);
            }
        }
        b.resize(b.size() - 4);   // the deepest ends as an inner node with no child
        b.insert(b.end(), 8 * 4, 0);
        // The outer levels have used octant 0 for their child, so seven empty markers remain for
        // each, and they come after the child's bytes.
        for (uint32_t l = 1; l < levels; l++) {
            b.insert(b.end(), 7 * 4, 0);
        }
        return b;
    };
    struct Case {
        std::vector<uint8_t> bytes;
        std::string why;
    };
    std::vector<Case> cases;
    // Starts with an empty file, then cuts in steps of 64 bytes through the header, markers and
    // references.
    for (size_t cut = 0; cut < good.size(); cut += 64) {
        cases.push_back({std::vector<uint8_t>(good.begin(), good.begin() + cut), "cut at " + std::to_string(cut)});
    }
    cases.push_back({std::vector<uint8_t>(good.begin(), good.end() - 1), "one byte short"});
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    cases.push_back({longer, "a byte after the last node"});
    cases.push_back({with(0, 9), "version 9"});
    cases.push_back({with(8, 40), "a depth past the hard cap"});
    cases.push_back({with(8, 1), "nesting deeper than the header's depth"});
    cases.push_back({with(48, 1), "a root that is no inner node"});
    cases.push_back({with(52, 2), "an octant marker other than 0 or 1"});
    // The bits of a float NaN, in the first value of the cube.
    cases.push_back({with(12, 0x7FC00000u), "no number in the cube"});
    cases.push_back({with(leaf, 0xFFFFFFFFu), "a huge leaf count"});
    cases.push_back({with(leaf, 5000), "more triangles than the scene has"});
    // The header agrees with the nesting here, so it is the cap on depth that has to refuse it.
    cases.push_back({nested(40, 40), "forty levels of nesting"});
    cases.push_back({nested(CDB_MAX_DEPTH, CDB_MAX_DEPTH + 1), "nesting past the depth it gives"});
    // The layout is sound, so a reader that checks structure alone would take it; the triangles in
    // the tree have to be matched against the scene's.
    cases.push_back({nested(1, 1), "an empty tree: the triangles left out"});
    std::vector<uint8_t> object = good, table = good, triangle = good;
    // The leaf's count takes 4 bytes, so its first reference has the object at 4, the table at 6
    // and the triangle at 8.
    PutLe16(&object[leaf + 4], 99);
    PutLe16(&table[leaf + 6], 1);
    PutLe16(&triangle[leaf + 8], 60000);
    cases.push_back({object, "a reference to no object"});
    cases.push_back({table, "a reference to no table"});
    cases.push_back({triangle, "a triangle index past the table"});
    // The frame is sound: an empty tree of depth 1 reads.
    ASSERT_EQ(nested(1, 1).size(), 48u + 4 + 32);
    for (const Case &c : cases) {
        exectest::Write(database, std::string(c.bytes.begin(), c.bytes.end()));
        // The damaged file must pass as current, or the update would rebuild it because of its age
        // and not its contents.
        AgeSceneFile();
        FreeSceneOctree(scene);
        EXPECT_EQ(ReadCollisionDatabase(scene), 0u) << c.why;
        EXPECT_EQ(scene->octree, nullptr) << c.why;
        EXPECT_TRUE(Update()) << c.why << ": rebuilt";
        // A rebuild gives the same bytes again, which shows that building is repeatable.
        EXPECT_EQ(exectest::ReadBytes(database), good) << c.why;
    }
}

TEST_F(CdbTest, ReferencesResolveOnlyToCollisionTriangles)
{
    TwoTerrains();
    t_object *west = FindObjectByNumber(scene, 2);
    ASSERT_NE(west, nullptr);
    EXPECT_STREQ(west->resource.resource.node.name, "West");
    EXPECT_EQ(FindObjectByNumber(scene, 9), nullptr);
    // Lands at index 1 of the object's tables, after its collision table at 0; the cases below use
    // 1 for it and 2 for a table that does not exist.
    AddTable(scene, west, 0x640000);   // a second table, not a collision table
    // Goes both ways for all collision triangles: pointer to numbers, and numbers back to the same
    // pointer.
    for (T_COLLISION_TRIANGLE *t : AllTriangles(scene)) {
        uint16_t o, k, i;
        ASSERT_TRUE(FindTriangleReference(scene, t, &o, &k, &i));
        EXPECT_EQ(ResolveTriangleReference(scene, o, k, i), t);
    }
    t_vt *table = reinterpret_cast<t_vt *>(west->vtlist->head);
    struct Case {
        uint16_t object, table, triangle;
        const char *why;
    };
    const Case cases[] = {
        {9, 0, 0, "no such object"},
        {2, 1, 0, "a table without the collision bits"},
        {2, 2, 0, "no such table"},
        {2, 0, table->facecount, "past the table's triangles"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ResolveTriangleReference(scene, c.object, c.table, c.triangle), nullptr) << c.why;
    }
    // Points 8 bytes into the first record. The address lies inside the table, so a range check
    // alone would accept it; it must also fall on the start of a record.
    auto *inside = reinterpret_cast<const T_COLLISION_TRIANGLE *>(static_cast<uint8_t *>(table->facedata) + 8);
    EXPECT_EQ(GetTriangleIndex(table, inside), ~0u) << "not at the start of a record";
    EXPECT_EQ(GetTriangleIndex(table, GetTrianglePointer(table, 5)), 5u);
    EXPECT_EQ(GetTrianglePointer(table, table->facecount), nullptr);

    // Two collision objects of one number cannot be told apart: nothing is written.
    FindObjectByNumber(scene, 1)->number = 2;
    EXPECT_FALSE(Update());
    EXPECT_TRUE(LoggedPart("share the number 2"));
    EXPECT_FALSE(fs::exists(database));
    EXPECT_NE(scene->octree, nullptr);
}

}  // namespace
