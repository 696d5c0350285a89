// Tyre marks on the recording back-end: strips become kind-2 and kind-0 quads, the rings
// wrap, a full segment table and a failed lock keep their state, and random requests never
// write an index outside the ring.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>
#include "limner/texture.h"
#include "platform/gpu/resources.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

class TyreMarksTest : public VisionSceneTest {
protected:
    // The objects that have a record, in the order they were made, so marked[0] is the object of a
    // test's first Marked call.
    std::vector<t_object *> marked;

    void SetUp() override
    {
        VisionSceneTest::SetUp();
        InitSceneTyreMarks(scene);
    }
    void TearDown() override
    {
        // The records hang on objects of the scene, so they have to be freed before the base
        // tear-down ends the scene.
        for (t_object *o : marked) {
            FreeObjectTyreMarks(o);
        }
        VisionSceneTest::TearDown();
    }
    // Makes an object with a ring of n quads. A quad takes up to four vertices and two faces, so
    // the ring has 4n vertices and 2n faces.
    T_TYRE_MARKS *Marked(const char *name, uint32_t n)
    {
        t_object *object = NewMeshObject(scene, &scene->root, name, kCube, 8);
        EXPECT_NE(object, nullptr);
        T_TYRE_MARKS *marks = NewObjectTyreMarks(scene, object, nullptr, n);
        // An object whose record was refused stays out of the list, so TearDown frees just the
        // records that were made.
        if (marks != nullptr) {
            marked.push_back(object);
        }
        return marks;
    }
    static t_object *ObjectOf(T_TYRE_MARKS *marks, const std::vector<t_object *> &objects)
    {
        for (t_object *o : objects) {
            if (o->tyremarks == marks) {
                return o;
            }
        }
        return nullptr;
    }
    // Copies the whole index buffer from the recording device, including the part not yet in use,
    // so a stray write anywhere in it can be seen.
    static std::vector<uint16_t> Indices(T_TYRE_MARKS *marks)
    {
        const auto *b = static_cast<gpu::Buffer *>(marks->table->indexbuffer->pointer);
        std::vector<uint16_t> out(b->data.size() / 2);
        std::memcpy(out.data(), b->data.data(), out.size() * 2);
        return out;
    }
    static T_TYRE_MARK_VERTEX Vertex(T_TYRE_MARKS *marks, uint32_t i)
    {
        const auto *b = static_cast<gpu::Buffer *>(marks->table->vertexbuffer->pointer);
        T_TYRE_MARK_VERTEX v;
        // The vertices lie buffervertexsize bytes apart. Copying the bytes out avoids reading the
        // struct from an address that may not be aligned for it.
        std::memcpy(&v, b->data.data() + size_t(i) * marks->table->buffervertexsize, sizeof(v));
        return v;
    }
    // The table holds raw bytes, so the entry is found by its size. Read a segment before the
    // upload, which empties the table.
    static T_TYRE_MARK_SEGMENT *Segment(T_TYRE_MARKS *marks, uint32_t i)
    {
        return reinterpret_cast<T_TYRE_MARK_SEGMENT *>(marks->segments.data + size_t(i) * marks->segments.entrysize);
    }
};

// A request at step k along y on the object.
T_TYRE_MARK_REQUEST Request(T_TYRE_MARK_STRIP *strip, t_object *object, float k)
{
    T_TYRE_MARK_REQUEST r{};
    r.strip = strip;
    r.object = object;
    // The step sets both y and the low digits of the colour, so a vertex tells which request it
    // came from: step 2 has y = 2 and the colour 0xFF000002.
    r.left = {-0.1f, k, 0.0f};
    r.right = {0.1f, k, 0.0f};
    r.normal = {0.0f, 0.0f, 1.0f};
    r.firstcolour = 0x10203040;
    r.colour = 0xFF000000u + uint32_t(k);
    return r;
}

// Requests at steps 0 to count - 1 along the strip.
void Drive(T_TYRE_MARK_STRIP *strip, t_object *object, uint32_t count)
{
    for (uint32_t k = 0; k < count; k++) {
        const T_TYRE_MARK_REQUEST r = Request(strip, object, float(k));
        ContinueTyreMark(&r);
    }
}

TEST_F(TyreMarksTest, AStripAddsNothingThenAFirstQuadThenContinuations)
{
    T_TYRE_MARKS *marks = Marked("Road", 8);
    ASSERT_NE(marks, nullptr);
    ASSERT_NE(marks->table, nullptr);
    // Eight quads give 8 x 4 = 32 vertices and 8 x 2 = 16 faces.
    EXPECT_EQ(marks->vertexcapacity, 32u);
    EXPECT_EQ(marks->facecapacity, 16u);
    EXPECT_EQ(marks->table->vertexcount, 0u) << "nothing is drawn before the first upload";
    EXPECT_EQ(marks->table->owns & (VTO_VERTEX_DATA | VTO_DEVICE_VERTICES | VTO_FACES), 0u);
    EXPECT_EQ(marks->table->vertexdata, nullptr);
    EXPECT_EQ(marks->table->buffervertexsize, 36u);
    t_object *road = marked[0];

    struct Step { uint32_t vertices, faces; const char *why; };
    const Step steps[] = {
        {0, 0, "the first request only starts the strip"},
        {4, 2, "the second adds a kind-2 quad"},
        {6, 4, "the third a kind-0 quad of two vertices"},
        {8, 6, "and so on"},
    };
    T_TYRE_MARK_STRIP strip{};
    for (uint32_t k = 0; k < 4; k++) {
        const T_TYRE_MARK_REQUEST r = Request(&strip, road, float(k));
        ContinueTyreMark(&r);
        if (k >= 1) {
            // The upload at the end of each step empties the table, so the quad of this step is
            // always segment 0. Step 0 is left out because it queues nothing.
            EXPECT_EQ(Segment(marks, 0)->kind, k == 1 ? TYRE_MARK_FIRST : TYRE_MARK_CONTINUE) << steps[k].why;
        }
        UploadTyreMarks(scene);
        EXPECT_EQ(marks->table->vertexcount, steps[k].vertices) << steps[k].why;
        EXPECT_EQ(marks->table->totalfaces, steps[k].faces) << steps[k].why;
        EXPECT_EQ(marks->link.succ, nullptr) << "an uploaded record leaves the scene's list";
    }
    const std::vector<uint16_t> idx = Indices(marks);
    // The first quad has the vertices 0 to 3 and the triangles (1, 0, 2) and (1, 2, 3). The next
    // adds only 4 and 5 and shares 2 and 3 with it: (2, 5, 3) and (2, 4, 5). The third joins on to
    // 4 and 5 in the same way.
    const uint16_t expected[] = {1, 0, 2, 1, 2, 3, 2, 5, 3, 2, 4, 5, 4, 7, 5, 4, 6, 7};
    for (uint32_t i = 0; i < std::size(expected); i++) {
        EXPECT_EQ(idx[i], expected[i]) << "index " << i;
    }
    struct Corner { uint32_t at; float x, y, u, v; uint32_t colour; const char *why; };
    const Corner corners[] = {
        {0, -0.1f, 0.0f, 0.0f, 1.0f, 0x10203040, "previous left takes (uA, vB) and the first colour"},
        {1, 0.1f, 0.0f, 1.0f, 1.0f, 0x10203040, "previous right (uB, vB)"},
        {2, -0.1f, 1.0f, 0.0f, 0.0f, 0xFF000001, "current left (uA, vA) and the current colour"},
        {3, 0.1f, 1.0f, 1.0f, 0.0f, 0xFF000001, "current right (uB, vA)"},
        {4, -0.1f, 2.0f, 0.0f, 0.0f, 0xFF000002, "a continuation's left"},
        {5, 0.1f, 2.0f, 1.0f, 0.0f, 0xFF000002, "a continuation's right"},
    };
    for (const Corner &c : corners) {
        const T_TYRE_MARK_VERTEX v = Vertex(marks, c.at);
        EXPECT_FLOAT_EQ(v.position.x, c.x) << c.why;
        EXPECT_FLOAT_EQ(v.position.y, c.y) << c.why;
        EXPECT_FLOAT_EQ(v.u, c.u) << c.why;
        EXPECT_FLOAT_EQ(v.v, c.v) << c.why;
        EXPECT_EQ(v.colour, c.colour) << c.why;
        EXPECT_FLOAT_EQ(v.normal.z, 1.0f) << c.why;
    }

    const T_TYRE_MARK_REQUEST last = Request(&strip, road, 4.0f);
    // Ending still adds the quad up to this last point before the strip goes idle, so one segment
    // waits although the strip has let go of its record.
    EndTyreMark(&last);
    EXPECT_EQ(strip.flags, 0u) << "an ended strip is idle";
    EXPECT_EQ(strip.marks, nullptr);
    EXPECT_EQ(marks->segments.used, 1u) << "its last quad still waits";
}

TEST_F(TyreMarksTest, OneQuadRingWrapsAfterEveryQuad)
{
    T_TYRE_MARKS *marks = Marked("Road", 1);
    ASSERT_NE(marks, nullptr);
    T_TYRE_MARK_STRIP strip{};
    Drive(&strip, marked[0], 3);
    // The first quad counts four vertices and the continuation two, although the ring holds only
    // four.
    EXPECT_EQ(marks->pendingvertices, 6u);
    UploadTyreMarks(scene);
    EXPECT_EQ(marks->table->vertexcount, 4u) << "in use stops at the capacity";
    EXPECT_EQ(marks->table->totalfaces, 2u);
    EXPECT_EQ(marks->facepos, 0u) << "the face ring wrapped";
    // Six vertices were written to a ring of four, so the position is 6 - 4 = 2. Four faces in a
    // ring of two bring the face position back to 0.
    EXPECT_EQ(marks->vertexpos, 2u);
    const std::vector<uint16_t> idx = Indices(marks);
    // Without the wrap the continuation would be (2, 5, 3) and (2, 4, 5). Its vertices 4 and 5
    // land on 0 and 1, which gives these indices.
    const uint16_t expected[] = {2, 1, 3, 2, 0, 1};
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(idx[i], expected[i]) << "the continuation overwrote the first triangles, index " << i;
    }
    EXPECT_FLOAT_EQ(Vertex(marks, 0).position.y, 2.0f) << "and the first pair";
}

TEST_F(TyreMarksTest, CrossingOntoAnotherObjectStartsAStripThere)
{
    T_TYRE_MARKS *a = Marked("RoadA", 8);
    T_TYRE_MARKS *b = Marked("RoadB", 8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    T_TYRE_MARK_STRIP strip{};
    Drive(&strip, marked[0], 3);
    const T_TYRE_MARK_REQUEST onb = Request(&strip, marked[1], 3.0f);
    ContinueTyreMark(&onb);
    ASSERT_EQ(b->segments.used, 1u);
    const T_TYRE_MARK_SEGMENT *s = Segment(b, 0);
    // The strip's last pair of vertices lies in the ring of the first object, so nothing in the
    // second ring can be shared and the quad needs all four vertices.
    EXPECT_EQ(s->kind, TYRE_MARK_FIRST);
    EXPECT_FLOAT_EQ(s->points[0].y, 2.0f) << "its previous points are the last ones on the first object";
    EXPECT_FLOAT_EQ(s->points[2].y, 3.0f);
    EXPECT_EQ(strip.marks, b);
    // Both records have segments waiting, so both are in the scene's list until the upload takes
    // them out.
    EXPECT_EQ(CountSListEntries(scene->tyremarks), 2u);

    T_TYRE_MARK_REQUEST off = Request(&strip, nullptr, 4.0f);
    ContinueTyreMark(&off);
    EXPECT_EQ(strip.marks, nullptr) << "no object: the strip has no record";
    EXPECT_EQ(b->segments.used, 1u) << "and nothing is marked";
    UploadTyreMarks(scene);
    EXPECT_TRUE(IsSListEmpty(scene->tyremarks));
    // Two quads were marked on the first object and one on the second, at two faces each.
    EXPECT_EQ(a->table->totalfaces, 4u);
    EXPECT_EQ(b->table->totalfaces, 2u);
}

TEST_F(TyreMarksTest, RewindClearsAndTheNextQuadStartsAtZero)
{
    T_TYRE_MARKS *marks = Marked("Road", 8);
    ASSERT_NE(marks, nullptr);
    T_TYRE_MARK_STRIP strip{};
    Drive(&strip, marked[0], 4);
    UploadTyreMarks(scene);
    // One more quad waits after the upload, so the rewind has to clear both what is drawn and what
    // is queued.
    const T_TYRE_MARK_REQUEST r = Request(&strip, marked[0], 9.0f);
    ContinueTyreMark(&r);
    RewindObjectTyreMarks(marked[0]);
    EXPECT_EQ(marks->table->vertexcount, 0u) << "nothing is drawn";
    EXPECT_EQ(marks->table->totalfaces, 0u);
    EXPECT_EQ(marks->segments.used, 0u) << "what waited is gone";
    EXPECT_EQ(marks->link.succ, nullptr);
    // A new strip begins with a quad of four vertices. The three quads before the rewind took 4 +
    // 2 + 2 = 8 vertices, so the indices 1, 0, 2 prove that writing starts at 0 again and not at
    // 8.
    T_TYRE_MARK_STRIP fresh{};
    Drive(&fresh, marked[0], 2);
    UploadTyreMarks(scene);
    const std::vector<uint16_t> idx = Indices(marks);
    EXPECT_EQ(idx[0], 1u);
    EXPECT_EQ(idx[1], 0u);
    EXPECT_EQ(idx[2], 2u);
    EXPECT_EQ(marks->table->vertexcount, 4u);
}

TEST_F(TyreMarksTest, TextureFramesAndTheLastEntry)
{
    T_TYRE_MARKS *marks = Marked("Road", 8);
    ASSERT_NE(marks, nullptr);
    T_TEX_CUT cuts[2] = {{0.0f, 0.0f, 0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1.0f, 0.75f, 0, 0}};
    T_TABLE table{reinterpret_cast<uint8_t *>(cuts), nullptr, 2, 2, sizeof(cuts), sizeof(T_TEX_CUT)};
    T_TEXTURE texture{};
    texture.cuts = &table;
    // A copy, so that the material other tables may share stays as it is.
    T_MATERIAL material = *marks->table->material;
    material.stagecount = 1;
    material.stages[0] = &texture;
    // The copy, the texture and its table live on the stack, so the old material has to be put
    // back before the test returns and the record lives on.
    T_MATERIAL *kept = marks->table->material;
    marks->table->material = &material;

    struct Case { uint8_t frame; float ua, va, ub, vb; const char *why; };
    const Case cases[] = {
        {0, 0.0f, 0.0f, 0.5f, 0.5f, "frame 0"},
        {1, 0.5f, 0.5f, 1.0f, 0.75f, "frame 1"},
        {7, 0.5f, 0.5f, 1.0f, 0.75f, "a frame past the table takes the last entry"},
    };
    uint32_t at = 0;
    for (const Case &c : cases) {
        T_TYRE_MARK_STRIP strip{};
        for (uint32_t k = 0; k < 2; k++) {
            T_TYRE_MARK_REQUEST r = Request(&strip, marked[0], float(k));
            r.frame = c.frame;
            ContinueTyreMark(&r);
        }
        UploadTyreMarks(scene);
        // Vertex 0 of a quad is the previous left corner with (uA, vB), and vertex 3 the current
        // right corner with (uB, vA), so these two show all four edges of the frame.
        EXPECT_FLOAT_EQ(Vertex(marks, at).u, c.ua) << c.why;
        EXPECT_FLOAT_EQ(Vertex(marks, at).v, c.vb) << c.why;
        EXPECT_FLOAT_EQ(Vertex(marks, at + 3).u, c.ub) << c.why;
        EXPECT_FLOAT_EQ(Vertex(marks, at + 3).v, c.va) << c.why;
        // Each case starts a new strip and adds one quad of four vertices. The three take 12 of
        // the 32, so the ring does not wrap.
        at += 4;
    }
    marks->table->material = kept;
}

TEST_F(TyreMarksTest, AFullTableDropsSegmentsAndAFailedLockKeepsThem)
{
    // The ring has room for 800 vertices, so it is the table of segments that fills up first.
    T_TYRE_MARKS *marks = Marked("Road", 200);
    ASSERT_NE(marks, nullptr);
    T_TYRE_MARK_STRIP strip{};
    // 105 requests make 104 quads, of which the table takes 99: one of four vertices and 98 of
    // two, together 200.
    Drive(&strip, marked[0], 105);
    EXPECT_EQ(marks->segments.used, 99u) << "one fewer than the table's 100 entries";
    EXPECT_EQ(marks->pendingvertices, 4u + 98u * 2u);
    EXPECT_EQ(strip.flags, TYRE_STRIP_STARTED | TYRE_STRIP_PAIR) << "the strip keeps its state";

    auto *vb = static_cast<gpu::Buffer *>(marks->table->vertexbuffer->pointer);
    // Without its device buffer the vertex buffer cannot be locked. The pointer is kept, since it
    // has to go back before the second upload.
    marks->table->vertexbuffer->pointer = nullptr;
    UploadTyreMarks(scene);
    EXPECT_EQ(marks->segments.used, 99u) << "a failed lock leaves everything queued";
    EXPECT_EQ(marks->table->vertexcount, 0u);
    EXPECT_FALSE(IsSListEmpty(scene->tyremarks));
    marks->table->vertexbuffer->pointer = vb;

    UploadTyreMarks(scene);
    EXPECT_EQ(marks->segments.used, 0u);
    // The second upload writes all that the failed one left: the 200 vertices counted above.
    EXPECT_EQ(marks->table->vertexcount, 200u);
    const T_TYRE_MARK_REQUEST r = Request(&strip, marked[0], 200.0f);
    ContinueTyreMark(&r);
    EXPECT_EQ(marks->segments.used, 1u) << "after the upload segments are taken again";
}

TEST_F(TyreMarksTest, RandomRequestsStayInsideTheRing)
{
    constexpr uint32_t n = 7;
    // The small rings, of 28 and of 4 vertices, wrap many times during the run.
    std::vector<T_TYRE_MARKS *> records = {Marked("A", n), Marked("B", n), Marked("C", 1)};
    for (T_TYRE_MARKS *m : records) {
        ASSERT_NE(m, nullptr);
    }
    std::vector<t_object *> objects = marked;
    // The null entry lets a strip leave all objects in the middle of its run.
    objects.push_back(nullptr);
    // The fixed seed makes every run the same, so a failure can be repeated.
    std::mt19937 random(65);
    std::array<T_TYRE_MARK_STRIP, 4> strips{};
    for (uint32_t i = 0; i < 10000; i++) {
        T_TYRE_MARK_STRIP *strip = &strips[random() % strips.size()];
        T_TYRE_MARK_REQUEST r = Request(strip, objects[random() % objects.size()], float(i));
        // Frames go up to 255, whatever the material offers.
        r.frame = uint8_t(random());
        if (random() % 10 == 0) {
            EndTyreMark(&r);
        } else {
            ContinueTyreMark(&r);
        }
        if (random() % 5 == 0) {
            UploadTyreMarks(scene);
        }
        if (random() % 3000 == 0) {
            // The first three entries are the real objects, so the null one is never rewound. The
            // strips are not told of the rewind and go on with the state they have.
            RewindObjectTyreMarks(objects[random() % 3]);
        }
    }
    UploadTyreMarks(scene);
    for (T_TYRE_MARKS *m : records) {
        const t_object *o = ObjectOf(m, marked);
        ASSERT_NE(o, nullptr);
        EXPECT_LE(m->table->vertexcount, m->vertexcapacity);
        EXPECT_LE(m->table->totalfaces, m->facecapacity);
        // Goes through the whole buffer, not just the faces in use, so an index left over from
        // earlier wraps is checked as well.
        for (uint16_t index : Indices(m)) {
            ASSERT_LT(index, m->vertexcapacity) << o->resource.resource.node.name;
        }
    }
}

TEST_F(TyreMarksTest, RecordsRefusedAndFreedSafely)
{
    // Made without Marked, so TearDown does not know this object and the test has to free its
    // record itself.
    t_object *object = NewMeshObject(scene, &scene->root, "Road", kCube, 8);
    ASSERT_NE(object, nullptr);
    exectest::CatchLog();
    struct Case { uint32_t n; bool made; const char *why; };
    // 16383 quads need 65532 vertices, which 16 bits can number; 16384 would need 65536. The ring
    // that succeeds comes last, because its record is used further on.
    const Case cases[] = {
        {0, false, "no quads"},
        {16384, false, "ring positions would not fit 16 bits"},
        {16383, true, "the largest ring"},
    };
    for (const Case &c : cases) {
        T_TYRE_MARKS *marks = NewObjectTyreMarks(scene, object, nullptr, c.n);
        EXPECT_EQ(marks != nullptr, c.made) << c.why;
        if (marks != nullptr) {
            EXPECT_EQ(marks->vertexcapacity, 65532u) << c.why;
        }
    }
    EXPECT_TRUE(Logged("NewObjectTyreMarks:"));

    // The scene's list goes first at a world's end: a waiting record must not point into it.
    T_TYRE_MARK_STRIP strip{};
    // Two requests make one quad, which puts the record into the scene's list.
    Drive(&strip, object, 2);
    ASSERT_NE(object->tyremarks->link.succ, nullptr);
    FreeSceneTyreMarks(scene);
    EXPECT_EQ(scene->tyremarks, nullptr);
    EXPECT_EQ(object->tyremarks->link.succ, nullptr);
    // With the list gone, the upload has to do nothing, even though the object's record still
    // exists.
    UploadTyreMarks(scene);
    FreeObjectTyreMarks(object);
    EXPECT_EQ(object->tyremarks, nullptr);
    EXPECT_EQ(NewObjectTyreMarks(scene, object, nullptr, 4), nullptr) << "a scene without a list";
}

}  // namespace
