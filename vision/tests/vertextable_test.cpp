// Vertex tables on the recording back-end: sizes by mode, the draw routine chosen for a
// mode, the handlers of a scene and their state changes, device buffers, merging and
// copying, mesh building, and wire frame forcing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/texture.h"
#include "platform/gpu/resources.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;
using devicetest::Sent;

// Fixture for tables made by hand. They belong to the test and not to an object, so `loose`
// records what is still to be freed: a table made outside Loose() is pushed onto it, and one that
// something else takes over is erased from it.
class VertexTableTest : public VisionSceneTest {
protected:
    // Runs before the scene is torn down because freeing a table also gives up its place in one of
    // the scene's handlers.
    void TearDown() override
    {
        // Ends because FreeLoose() erases the pointer it is given, so back() is a different table
        // on the next turn.
        while (!loose.empty()) {
            FreeLoose(loose.back());
        }
        VisionSceneTest::TearDown();
    }
    // A table in no list with its own object vertices, registered with the scene.
    t_vt *Loose(uint32_t mode, uint32_t vertices, uint16_t faces = 0, T_MATERIAL *material = nullptr,
               bool ownvertices = true)
    {
        // Starts zeroed, so a test states just the fields it cares about. With `ownvertices` false
        // the table gets no object vertices, and a test that needs positions points the records at
        // vertices of its own, as the merging test does.
        T_VT_INIT init = {};
        init.mode = mode;
        init.owns = VTO_DEVICE_VERTICES;
        init.vertexcount = vertices;
        init.objvertexcount = ownvertices ? vertices : 0;
        init.facecount = faces;
        init.material = material;
        t_vt *t = NewVertexTable(scene, nullptr, &init);
        EXPECT_NE(t, nullptr);
        loose.push_back(t);
        return t;
    }
    // Frees in three steps: off the list first, so that TearDown() does not meet the pointer
    // again, then what the table holds, then the record itself with the size it was allocated
    // with. The caller's pointer is dead afterwards.
    void FreeLoose(t_vt *t)
    {
        std::erase(loose, t);
        FreeVertexTableData(t);
        FreeMem(t, sizeof(t_vt));
    }
    // Faces of an indexed triangle table from vertex indices.
    static void SetFaces(t_vt *t, const std::vector<uint32_t> &indices)
    {
        // Three indices make a face: entry 4 lands in face 1, corner 1. A corner holds a pointer
        // to a device vertex and not a number, so the faces are tied to this table's own device
        // vertices. The table needs at least a third as many faces as there are indices.
        for (size_t i = 0; i < indices.size(); i++) {
            GetVertexTableFace(t, uint32_t(i / 3))->corner[i % 3] = GetDeviceVertex(t, indices[i]);
        }
    }
    std::vector<uint32_t> HandlerKeys()
    {
        // Collects the keys in list order. The list ends in a node without a successor that is not
        // a handler, which is why the loop tests n->succ and not n; an empty list gives an empty
        // vector.
        std::vector<uint32_t> keys;
        for (t_Node *n = scene->vertexhandlers.head; n->succ != nullptr; n = n->succ) {
            keys.push_back(reinterpret_cast<T_VERTEX_HANDLER *>(n)->key);
        }
        return keys;
    }
    static std::vector<uint32_t> ChangeMasks(t_Handler *h)
    {
        // The array of changes has no count: an entry with a null `apply` ends it. The second
        // argument of an entry is the mask of mode bits that the change covers, so the result
        // shows which groups of bits a handler sets, in order.
        std::vector<uint32_t> masks;
        for (T_STATE_CHANGE *c = reinterpret_cast<T_VERTEX_HANDLER *>(h)->changes; c->apply != nullptr; c++) {
            masks.push_back(c->args[1]);
        }
        return masks;
    }
    // Kept in order of creation, which the handler order test relies on when it picks a table by
    // index.
    std::vector<t_vt *> loose;
};

// Turns a routine into text so that a failed comparison prints a name instead of an address. A
// routine without a row here comes out as "none", so a new one has to be added to the table before
// tests can tell it apart.
const char *RoutineName(t_VertexTableFunc f)
{
    static const std::pair<t_VertexTableFunc, const char *> names[] = {
        {DrawTablePoints, "Points"},
        {DrawTableLines, "Lines"},
        {DrawTableTriangles, "Triangles"},
        {DrawTableTrianglesWire, "TrianglesWire"},
        {DrawTableIndexedLines, "IndexedLines"},
        {DrawTableIndexedTriangles, "IndexedTriangles"},
        {DrawTableIndexedTrianglesWire, "IndexedTrianglesWire"},
        {DrawTableFrameTriangles, "FrameTriangles"},
        {DrawTableFrameTrianglesWire, "FrameTrianglesWire"},
        {DrawTableFrameIndexedTriangles, "FrameIndexedTriangles"},
        {DrawTableFrameIndexedTrianglesWire, "FrameIndexedTrianglesWire"},
    };
    for (const auto &[routine, name] : names) {
        if (routine == f) {
            return name;
        }
    }
    return "none";
}

// ---- sizes and routines ----------------------------------------------------------------------

TEST_F(VertexTableTest, SizesFollowTheTextureSetsOfTheMode)
{
    // The sizes grow with the sets: vertex data is 24 + 8 per set (24, 32, 40) and the device
    // vertex 32 + 20 per set (32, 52, 72). The buffer vertex has room for one set even when the
    // mode has none, so it stays at 36 and reaches 44 with the second.
    struct Case {
        uint32_t mode, sets, data, device, buffer, face, indices;
    } cases[] = {
        {0x140000, 0, 24, 32, 36, 24, 3},      // colour only
        {0x14A400, 0, 24, 32, 36, 24, 3},      // constant alpha, still colour only
        {0x140008, 0, 24, 32, 36, 24, 3},      // constant colour: no set
        {0x140011, 1, 32, 52, 36, 24, 3},      // one set
        {0x140051, 1, 32, 52, 36, 24, 3},
        {0x141008, 1, 32, 52, 36, 24, 3},      // bit 0x1000 gives a set
        {0x140031, 2, 40, 72, 44, 24, 3},      // two sets
        {0x140061, 0, 24, 32, 36, 24, 3},      // frame kind: no set of its own
        {0x4140011, 1, 32, 52, 36, 112, 3},    // faces carry material and object: collision triangles
        {0x120000, 0, 24, 32, 36, 16, 2},      // lines
        {0x100000, 0, 24, 32, 36, 0, 0},       // points
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GetModeTexCoordSets(c.mode), c.sets) << std::hex << c.mode;
        EXPECT_EQ(GetModeVertexDataStride(c.mode), c.data) << std::hex << c.mode;
        EXPECT_EQ(GetModeDeviceStride(c.mode), c.device) << std::hex << c.mode;
        EXPECT_EQ(GetModeBufferVertexSize(c.mode), c.buffer) << std::hex << c.mode;
        EXPECT_EQ(GetModeFaceEntrySize(c.mode), c.face) << std::hex << c.mode;
        EXPECT_EQ(GetModeIndicesPerFace(c.mode), c.indices) << std::hex << c.mode;
        // Asks the same of a real table, so that the fields filled in at creation agree with the
        // functions that work from the mode alone.
        t_vt *t = Loose(c.mode, 3, 1);
        EXPECT_EQ(t->datastride, c.data) << std::hex << c.mode;
        EXPECT_EQ(t->devicestride, c.device) << std::hex << c.mode;
        EXPECT_EQ(t->buffervertexsize, c.buffer) << std::hex << c.mode;
        EXPECT_EQ(t->faceentrysize, c.face) << std::hex << c.mode;
        EXPECT_EQ(t->indicesperface, c.indices) << std::hex << c.mode;
    }
}

TEST_F(VertexTableTest, TheRoutineComesFromKindIndexingCoordinatesAndClass)
{
    // The row is a sum: 0 points, 1 lines, 2 triangles, 3 wire triangles; 12 more when indexed; 6
    // more in the cases marked so; 2 more for translucent triangles. So 0x140011 gives 2 + 12 + 6
    // = 20, and 0x60160068 gives 3 + 12 + 2 = 17.
    struct Case {
        uint32_t mode;
        uint16_t passes;
        t_VertexTableFunc routine;
        uint16_t primitive;
        uint32_t row, column;
    } cases[] = {
        {0x000008, 1, DrawTablePoints, 1, 0, 0},
        {0x100008, 1, DrawTablePoints, 1, 12, 0},                    // indexed points draw unindexed
        {0x020008, 1, DrawTableLines, 2, 1, 0},
        {0x120008, 1, DrawTableIndexedLines, 2, 13, 0},
        {0x040008, 1, DrawTableTriangles, 4, 2, 0},
        {0x04A400, 1, DrawTableTriangles, 4, 2, 0},                  // constant alpha: no +6
        {0x040000, 1, DrawTableTriangles, 4, 8, 0},                  // neither: +6
        {0x041000, 1, DrawTableTriangles, 4, 2, 1},                  // never +6 with 0x1000
        {0x060008, 1, DrawTableTrianglesWire, 4, 3, 0},
        {0x140011, 1, DrawTableIndexedTriangles, 4, 20, 1},
        {0x160011, 1, DrawTableIndexedTrianglesWire, 4, 21, 1},
        {0x040068, 1, DrawTableFrameTriangles, 4, 2, 6},
        {0x060068, 1, DrawTableFrameTrianglesWire, 4, 3, 6},
        {0x140068, 1, DrawTableFrameIndexedTriangles, 4, 14, 6},
        {0x160068, 1, DrawTableFrameIndexedTrianglesWire, 4, 15, 6},
        {0x041068, 1, DrawTableTriangles, 4, 2, 1},                  // 0x1000 wins over the frame kind
        {0x040068, 2, DrawTableTriangles, 4, 2, 5},                  // multi-pass: column 5
        {0x040038, 2, DrawTableTriangles, 4, 2, 5},
        {0x040018, 2, DrawTableTriangles, 4, 2, 1},
        {0x040078, 1, DrawTableTriangles, 4, 2, 0},                  // kind 0x70: column 0
        {0x160078, 1, DrawTableIndexedTrianglesWire, 4, 15, 0},
        {0x20040008, 1, DrawTableTriangles, 4, 4, 0},                // translucent triangles
        {0x60160068, 1, DrawTableFrameIndexedTrianglesWire, 4, 17, 6},
        {0x20000008, 1, DrawTablePoints, 1, 0, 0},                   // translucent points stay points
        {0x40120008, 1, DrawTableIndexedLines, 2, 13, 0},            // and lines stay lines
        {0x60100000, 1, DrawTablePoints, 1, 18, 0},
    };
    // A global that other tests share, so it is put back after the loop. The checks inside are
    // EXPECTs, which do not leave the function early and skip that.
    const uint16_t passes = _LimnerBase.texturepasses;
    for (const Case &c : cases) {
        // Set before the table is made, because the routine is chosen at creation: 0x040068 draws
        // as a frame table with one pass and as plain triangles with two.
        _LimnerBase.texturepasses = c.passes;
        EXPECT_EQ(GetDrawRoutineRow(c.mode), c.row) << std::hex << c.mode;
        EXPECT_EQ(GetDrawRoutineColumn(c.mode), c.column) << std::hex << c.mode;
        t_vt *t = Loose(c.mode, 3, 1);
        EXPECT_STREQ(RoutineName(t->draw), RoutineName(c.routine)) << std::hex << c.mode;
        EXPECT_EQ(t->primitive, c.primitive) << std::hex << c.mode;
    }
    _LimnerBase.texturepasses = passes;
}

TEST_F(VertexTableTest, ALockedRoutineSurvivesModeChanges)
{
    // Begins as indexed triangles, primitive 4. Without the lock, registering it again as indexed
    // lines would give DrawTableIndexedLines and primitive 2.
    t_vt *t = Loose(0x140008, 3, 1);
    t->mode |= VTM_ROUTINE_LOCKED;
    t->mode = (t->mode & ~VTM_KIND) | VTM_LINES;
    // Registration is the step that picks a routine from the mode, so this is where the lock has
    // to hold.
    RegisterVertexTable(scene, t);
    EXPECT_STREQ(RoutineName(t->draw), "IndexedTriangles");
    EXPECT_EQ(t->primitive, 4);
}

TEST_F(VertexTableTest, AFrameTableBindsTheStageTextureOfTheCurrentFrame)
{
    // Two textures of different colours, so that the device pointer bound to stage 0 tells which
    // frame was taken.
    T_TEXTURE *a = CreateTextureFromColour(10, 255, 0, 0, 255);
    T_TEXTURE *b = CreateTextureFromColour(10, 0, 255, 0, 255);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    T_MATERIAL material = {};
    material.resource.node.name = const_cast<char *>("Frames");
    material.stagecount = 2;
    material.stages[0] = a;
    material.stages[1] = b;
    t_vt *t = Loose(0x040068, 3, 0, &material);
    BuildVertexTableBuffers(t);
    // The frame number wraps at the stage count: with two stages, 1 takes b, 2 takes a, and 3
    // takes b again, since 3 % 2 = 1.
    for (uint32_t frame : {1u, 2u, 3u}) {
        CurrentTextureFrame = frame;
        Dev()->ClearLog();
        t->draw(t);
        EXPECT_EQ(Dev()->GetTexture(0), (frame % 2 ? b : a)->device) << frame;
        uint32_t draws = 0;
        for (const gpu::Call &c : Dev()->GetLog()) {
            // Adds 1 for a draw call and 0 for any other, the comparison being a bool.
            draws += c.kind == gpu::CallKind::Draw;
        }
        EXPECT_EQ(draws, 1u);
    }
    // The frame counter is global, so it goes back to 0 for the tests that follow.
    CurrentTextureFrame = 0;
    // The table goes first, while the material on this function's stack and the two textures it
    // points at still exist.
    FreeLoose(t);
    RemoveResource(&a->resource);
    RemoveResource(&b->resource);
}

// ---- handlers -----------------------------------------------------------------------------------

TEST_F(VertexTableTest, TablesApartOnlyInBit4ShareAHandler)
{
    // The modes are 0x140008 and 0x14000C. Both tables count as users of one handler, which stays
    // after the first is freed and goes with the second.
    t_vt *a = Loose(0x140008, 3, 1), *b = Loose(0x140008 | 0x4, 3, 1);
    EXPECT_EQ(a->handler, b->handler);
    EXPECT_EQ(CountHandlers(scene), 1u);
    EXPECT_EQ(reinterpret_cast<T_VERTEX_HANDLER *>(a->handler)->users, 2u);
    FreeLoose(a);
    EXPECT_EQ(CountHandlers(scene), 1u);
    FreeLoose(b);
    EXPECT_EQ(CountHandlers(scene), 0u);
}

TEST_F(VertexTableTest, HandlersRunInKeyOrderWithTheChangesFromTheOneBefore)
{
    // Made out of key order on purpose: 0x308, 0x108, 0x8, 0x11. The list must come out sorted
    // whatever the order of registration.
    Loose(0x40308, 3);
    t_vt *middle = Loose(0x40108, 3);
    Loose(0x40008, 3);
    Loose(0x40011, 3);
    EXPECT_EQ(HandlerKeys(), (std::vector<uint32_t>{0x8, 0x11, 0x108, 0x308}));
    t_Node *h = scene->vertexhandlers.head;
    // The first against mode 8: nothing differs.
    EXPECT_EQ(ChangeMasks(reinterpret_cast<t_Handler *>(h)), std::vector<uint32_t>{});
    // From 0x8 to 0x11 the bits 0x19 differ. They fall in the groups 0xF and 0x70, and a group is
    // sent whole even when just one of its bits changed.
    EXPECT_EQ(ChangeMasks(reinterpret_cast<t_Handler *>(h->succ)), (std::vector<uint32_t>{0xF, 0x70}));
    // 0x11 against 0x108 differs in 0x119: the same two groups and bit 0x100.
    EXPECT_EQ(ChangeMasks(reinterpret_cast<t_Handler *>(h->succ->succ)), (std::vector<uint32_t>{0xF, 0x70, 0x100}));
    // 0x108 and 0x308 share everything but 0x200, so a single change is left.
    EXPECT_EQ(ChangeMasks(reinterpret_cast<t_Handler *>(h->succ->succ->succ)), std::vector<uint32_t>{0x200});
    // Keys leave the kind out. The last table of 0x108 goes, its handler with it, and 0x308
    // now follows 0x11.
    FreeLoose(middle);
    EXPECT_EQ(HandlerKeys(), (std::vector<uint32_t>{0x8, 0x11, 0x308}));
    // Taking out a handler has to rebuild the changes of its successor. Left as they were, they
    // would set 0x200 alone on top of 0x11 and miss 0x100 and the two low groups.
    EXPECT_EQ(ChangeMasks(reinterpret_cast<t_Handler *>(scene->vertexhandlers.head->succ->succ)),
              (std::vector<uint32_t>{0xF, 0x70, 0x100, 0x200}));
    // A first handler that is not mode 8 changes against it.
    FreeLoose(loose[1]);
    // With 0x40108 gone the list of loose tables holds 0x40308, 0x40008, 0x40011, so index 1 was
    // the table of key 0x8. Now 0x11 comes first, and 0x11 against 8 differs in 0x19 again.
    EXPECT_EQ(ChangeMasks(reinterpret_cast<t_Handler *>(scene->vertexhandlers.head)), (std::vector<uint32_t>{0xF, 0x70}));
}

// The log's state calls (render, stage and sampler states), in order; the material's
// constant colour, which the pass sends once per handler, is left out.
std::vector<Sent> StateCalls(gpu::Device *device)
{
    std::vector<Sent> calls;
    for (const gpu::Call &c : device->GetLog()) {
        // Left in, this state would make the handler pass longer than the walk through
        // SetDrawingMode() that it is compared with, which goes through no handler.
        const bool constant = c.kind == gpu::CallKind::RenderState && c.state == gpu::RS_TEXTUREFACTOR;
        if (!constant && (c.kind == gpu::CallKind::RenderState || c.kind == gpu::CallKind::StageState ||
                          c.kind == gpu::CallKind::SamplerState)) {
            calls.push_back({c.kind, c.index, c.state, c.value});
        }
    }
    return calls;
}

TEST_F(VertexTableTest, HandlersInListOrderDrawEachQueuedTableWithOnlyTheChangesBetweenThem)
{
    // Four tables but three handlers, as the two of 0x40011 share one. The highest key comes
    // first, so drawing in order of creation would give a different run of state changes.
    const uint32_t modes[] = {0x46108, 0x40011, 0x40011, 0x40008};
    for (uint32_t mode : modes) {
        t_vt *t = Loose(mode, 3);
        BuildVertexTableBuffers(t);
        QueueVertexTable(t);
        QueueVertexTable(t);      // once a frame
    }
    // A table without vertices, queued like the others: it must add no draw call, and its queue
    // bit 0x8000 must be clear after the walk.
    t_vt *empty = Loose(0x40008, 0);
    QueueVertexTable(empty);
    // The change lists assume a known starting mode, so both walks begin here. The log is cleared
    // afterwards to keep the set-up's own calls out of the comparison.
    InitDrawingMode();
    Dev()->ClearLog();
    for (t_Node *n = scene->vertexhandlers.head; n->succ != nullptr; n = n->succ) {
        reinterpret_cast<T_VERTEX_HANDLER *>(n)->draw(reinterpret_cast<t_Handler *>(n));
    }
    uint32_t draws = 0;
    for (const gpu::Call &c : Dev()->GetLog()) {
        draws += c.kind == gpu::CallKind::Draw;
    }
    // One for each table with vertices, although each was queued twice.
    EXPECT_EQ(draws, 4u);
    // The walk ends on the highest key, 0x46108 without its kind bits.
    EXPECT_EQ(_LimnerBase.drawmode, 0x6108u);
    EXPECT_EQ(empty->queuestate & 0x8000, 0);
    const std::vector<Sent> passed = StateCalls(Dev());
    // The same walk through the rendering layer's own mode changes.
    InitDrawingMode();
    Dev()->ClearLog();
    // The same modes in the order the handlers stand in the list, with 0x40011 once because its
    // two tables need no change between them.
    for (uint32_t key : {0x40008u, 0x40011u, 0x46108u}) {
        SetDrawingMode(key);
    }
    const std::vector<Sent> direct = StateCalls(Dev());
    // An ASSERT, since the loop below reads both lists by the same index.
    ASSERT_EQ(passed.size(), direct.size());
    for (size_t i = 0; i < direct.size(); i++) {
        EXPECT_EQ(passed[i].kind, direct[i].kind) << i;
        EXPECT_EQ(passed[i].state, direct[i].state) << i;
        EXPECT_EQ(passed[i].value, direct[i].value) << i;
    }
    // Setting every group for every table sends more.
    Dev()->ClearLog();
    for (uint32_t mode : modes) {
        InitDrawingMode();
        // The complement differs from the wanted mode in all bits, so SetDrawingMode() finds no
        // group it can leave out. That gives the cost of a draw without change lists.
        _LimnerBase.drawmode = ~mode;
        SetDrawingMode(mode);
    }
    EXPECT_LT(passed.size(), StateCalls(Dev()).size());
}

// ---- buffers ------------------------------------------------------------------------------------

TEST_F(VertexTableTest, AThreeFaceTableIndexesItsDeviceVertices)
{
    // Five vertices for three faces, so vertices are shared and the indices have to be worked back
    // from the corner pointers.
    t_vt *t = Loose(0x140011, 5, 3);
    SetFaces(t, {0, 1, 2, 2, 1, 3, 4, 3, 2});
    BuildVertexTableBuffers(t);
    ASSERT_NE(t->indices, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(t->indices, t->indices + 9), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 3, 2}));
    auto *buffer = static_cast<gpu::Buffer *>(t->indexbuffer->pointer);
    ASSERT_NE(buffer, nullptr);
    // Nine 16-bit indices, 9 x 2 = 18 bytes.
    ASSERT_EQ(buffer->bytes, 18u);
    EXPECT_EQ(std::memcmp(buffer->data.data(), t->indices, 18), 0);
    // The pool of a table that is not dynamic; the dynamic one in the next test has 0.
    EXPECT_EQ(buffer->pool, 1u);
    EXPECT_EQ(t->totalfaces, 3);
    Dev()->ClearLog();
    t->draw(t);
    // Calling the routine directly sends the draw and nothing else: state is the handler's work.
    // The value logged is the number of faces.
    ASSERT_EQ(Dev()->GetLog().size(), 1u);
    EXPECT_EQ(Dev()->GetLog()[0].kind, gpu::CallKind::Draw);
    EXPECT_EQ(Dev()->GetLog()[0].value, 3u);
}

TEST_F(VertexTableTest, BuffersCarryTheRecordsAndDynamicTablesTakeTheDefaultPool)
{
    // 0x140011 with bit 0x800000 added, the bit that makes the table dynamic. The values below
    // differ from vertex to vertex, so a wrong stride or offset shows.
    t_vt *t = Loose(0x940011, 3);
    for (uint32_t i = 0; i < 3; i++) {
        // Positions live in the object vertices, the rest in the table's records. The buffer has
        // to interleave the two.
        t->objvertices[i].pos = {float(i), 2.0f * i, 3.0f * i};
        GetVertexRecord(t, i)->normal = {0.0f, 0.0f, 1.0f};
        GetVertexRecord(t, i)->colour = 0xFF102030u + i;
        GetVertexRecord(t, i)->u = 0.5f * i;
        GetVertexRecord(t, i)->v = 0.25f;
    }
    BuildVertexTableBuffers(t);
    auto *buffer = static_cast<gpu::Buffer *>(t->vertexbuffer->pointer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->pool, 0u);
    EXPECT_EQ(buffer->usage & 0x208u, 0x208u);
    ASSERT_EQ(buffer->bytes, 3u * 36);
    struct BufferVertex {
        float pos[3], normal[3];
        uint32_t colour;
        float u, v;
    };
    // The reads below copy 36 bytes straight into this struct, so it must have exactly the layout
    // of a buffer vertex: 12 + 12 + 4 + 8.
    static_assert(sizeof(BufferVertex) == 36);
    for (uint32_t i = 0; i < 3; i++) {
        BufferVertex v;
        std::memcpy(&v, buffer->data.data() + 36 * i, 36);
        EXPECT_EQ(v.pos[1], 2.0f * i);
        EXPECT_EQ(v.normal[2], 1.0f);
        EXPECT_EQ(v.colour, 0xFF102030u + i);
        EXPECT_EQ(v.u, 0.5f * i);
    }
    // A rewrite after the vertices moved goes through the discarding lock; so does a
    // partial one of a single vertex.
    t->objvertices[2].pos.y = 9.0f;
    // Building again must write into the existing buffer, since `buffer` is read again below
    // without being fetched anew. Vertex 2 starts at byte 2 x 36 = 72.
    BuildVertexTableBuffers(t);
    BufferVertex last;
    std::memcpy(&last, buffer->data.data() + 72, 36);
    EXPECT_EQ(last.pos[1], 9.0f);
    void *data = nullptr;
    // Locks one vertex starting at vertex 1, so `data` points at byte 36 and the float written
    // there is the x of its position.
    ASSERT_TRUE(LockVertexBuffer(buffer, &data, 1, 1, 36, 14336));
    const float x = 7.0f;
    std::memcpy(data, &x, sizeof(x));
    UnlockVertexBuffer(buffer);
    std::memcpy(&last, buffer->data.data() + 36, 36);
    EXPECT_EQ(last.pos[0], 7.0f);
    // The colour from the earlier build, 0xFF102030 + 1: the discarding lock must not lose what
    // was not rewritten.
    EXPECT_EQ(last.colour, 0xFF102031u);
}

TEST_F(VertexTableTest, ASharedBufferGoesWithItsLastTable)
{
    // The starting count need not be 0, so the test works with differences.
    const uint32_t before = _PillState.bufferbytes;
    t_vt *t = Loose(0x140008, 3, 1);
    SetFaces(t, {0, 1, 2});
    BuildVertexTableBuffers(t);
    const uint32_t built = _PillState.bufferbytes;
    // Three vertices of 36 bytes and one face of three 16-bit indices: 108 + 6 = 114 bytes more.
    EXPECT_EQ(built, before + 3 * 36 + 6);
    t_vt *copy = CopyVertexTable(t, 0);
    ASSERT_NE(copy, nullptr);
    // The copy is made outside Loose(), so it is listed by hand to be freed even if a check below
    // stops the test.
    loose.push_back(copy);
    EXPECT_EQ(copy->vertexbuffer, t->vertexbuffer);
    EXPECT_EQ(copy->vertexdata, t->vertexdata);
    EXPECT_NE(copy->devicevertices, t->devicevertices);
    // Device vertices are not shared, so the copied faces must point into the copy's own. Corners
    // still aimed at the original would dangle once it is freed.
    EXPECT_EQ(GetVertexTableFace(copy, 0)->corner[1], GetDeviceVertex(copy, 1));
    EXPECT_EQ(copy->handler, t->handler);
    // The original goes first, the harder order: the copy must keep the shared buffer alive and
    // still draw from it. The bytes come back when the copy goes.
    FreeLoose(t);
    EXPECT_EQ(_PillState.bufferbytes, built);
    Dev()->ClearLog();
    copy->draw(copy);
    EXPECT_EQ(Dev()->GetLog().size(), 1u);
    FreeLoose(copy);
    EXPECT_EQ(_PillState.bufferbytes, before);
}

TEST_F(VertexTableTest, MergingAppendsVerticesAndRebasesFaces)
{
    T_MATERIAL material = {};
    // Neither table has object vertices of its own. The records of `a` point at `points` instead,
    // which lets the test follow them into the merged table.
    t_vt *a = Loose(0x140008, 3, 1, &material, false), *b = Loose(0x140008, 4, 2, &material, false);
    T_VERTICE points[3] = {};
    for (uint32_t i = 0; i < 3; i++) {
        GetVertexRecord(a, i)->vertex = &points[i];
    }
    SetFaces(a, {2, 1, 0});
    SetFaces(b, {0, 1, 2, 3, 2, 1});
    // Tables of different modes are refused, and the refusal must leave `a` fit for the merge that
    // follows.
    EXPECT_FALSE(MergeVertexTables(a, Loose(0x140011, 3, 1, &material)));
    // A merge that succeeds uses up `a`, so it leaves the list first; otherwise TearDown() would
    // free it a second time.
    std::erase(loose, a);
    ASSERT_TRUE(MergeVertexTables(a, b));
    // The vertices of `a` go behind the four of `b`, so its indices rise by 4: face 2, 1, 0
    // becomes 6, 5, 4, and record 6 is the old record 2.
    EXPECT_EQ(b->vertexcount, 7u);
    EXPECT_EQ(b->facecount, 3);
    EXPECT_EQ(b->totalfaces, 3);
    EXPECT_EQ(GetVertexRecord(b, 6)->vertex, &points[2]);
    BuildVertexTableBuffers(b);
    EXPECT_EQ(std::vector<uint16_t>(b->indices, b->indices + 9), (std::vector<uint16_t>{0, 1, 2, 3, 2, 1, 6, 5, 4}));
    for (uint32_t i = 0; i < 7; i++) {
        // Device vertices and records must still pair up one to one, across the join too.
        EXPECT_EQ(GetDeviceVertexRecord(GetDeviceVertex(b, i)), GetVertexRecord(b, i));
    }
}

TEST_F(VertexTableTest, TheColourGoesToEveryDeviceVertex)
{
    t_vt *t = Loose(0x140011, 2);
    // The components are on a scale of 0 to 255 and clamped: 16 is 0x10, 32 is 0x20, 300 is cut to
    // 0xFF, and alpha 128 is 0x80, which packs to 0x801020FF.
    SetVertexTableColour(t, 16.0f, 32.0f, 300.0f, 128.0f);
    for (uint32_t i = 0; i < 2; i++) {
        T_CLIP_VERTEX v;
        // Copies just the 32 bytes that a device vertex has in every mode; the texture sets come
        // after them.
        std::memcpy(&v, GetDeviceVertex(t, i), 32);
        EXPECT_EQ(v.colour, 0x801020FFu);
        EXPECT_EQ(v.rhw, 1.0f);
    }
    GetVertexRecord(t, 1)->u = 0.75f;
    // Texture coordinates set in a record do not reach the device vertex by themselves; this call
    // carries them over.
    CopyVertexTableUVs(t);
    float uv[2];
    std::memcpy(uv, GetDeviceVertex(t, 1) + offsetof(T_CLIP_VERTEX, set), sizeof(uv));
    EXPECT_EQ(uv[0], 0.75f);
}

TEST_F(VertexTableTest, TangentsFollowTheTextureAcrossTheFace)
{
    // The expected tangents need a device that reports a shader model, so without one the test
    // stops here.
    ASSERT_NE(GetShaderModel(), 0u);
    t_vt *t = Loose(0x140021, 3, 1);
    const fvector corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // u grows by 1 along x and v along y, so the tangent, the direction in which u rises, is +x.
    const float uv[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (uint32_t i = 0; i < 3; i++) {
        t->objvertices[i].pos = corners[i];
        GetVertexRecord(t, i)->normal = {0.0f, 0.0f, 1.0f};
        GetVertexRecord(t, i)->u = uv[i][0];
        GetVertexRecord(t, i)->v = uv[i][1];
    }
    SetFaces(t, {0, 1, 2});
    CalcVertexTableTangents(t);
    for (uint32_t i = 0; i < 3; i++) {
        // The tangent is packed into the colour with -1..1 spread over 0..255: x = 1 gives 0xFF,
        // and 0 gives 127.5, cut to 0x7F, for y and z.
        EXPECT_EQ(GetVertexRecord(t, i)->colour, 0xFFFF7F7Fu) << i;     // +x
    }
    t_vt *plain = Loose(0x140011, 3, 1);      // no tangents wanted
    GetVertexRecord(plain, 0)->colour = 0x12345678;
    SetFaces(plain, {0, 1, 2});
    CalcVertexTableTangents(plain);
    // The mode asks for no tangents, so the colour field still holds a real colour and must be
    // left alone.
    EXPECT_EQ(GetVertexRecord(plain, 0)->colour, 0x12345678u);
}

// ---- mesh building ------------------------------------------------------------------------------

class MeshTest : public VertexTableTest {
protected:
    // Belongs to the scene, as do the tables built on it, so none of them go on the `loose` list.
    t_object *object = nullptr;

    void SetUp() override
    {
        VertexTableTest::SetUp();
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        object = CreateChildObject(&scene->root, "Mesh", &init);
        ASSERT_NE(object, nullptr);
        exectest::CatchLog();
    }
    // In list order, which for a built mesh is the order of its material groups; the tests index
    // the result by it.
    std::vector<t_vt *> Tables()
    {
        std::vector<t_vt *> tables;
        for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
            tables.push_back(reinterpret_cast<t_vt *>(n));
        }
        return tables;
    }
    static bool Logged(const std::string &line)
    {
        // Matches a whole line, not a part of one.
        return std::find(exectest::gLog.begin(), exectest::gLog.end(), line) != exectest::gLog.end();
    }
    static std::vector<uint16_t> Indices(t_vt *t)
    {
        // Three per face, so it suits triangle tables, and the index array must have been built
        // already.
        return std::vector<uint16_t>(t->indices, t->indices + 3 * t->facecount);
    }
};

// A strip of n vertices along x, faces (i, i + 1, i + 2) flat in z.
struct Strip {
    // `mesh` points into these two vectors, so after adding to either of them Point() must be
    // called again: the storage may have moved and the counts are out of date.
    std::vector<fvector> points;
    std::vector<uint16_t> faces;
    T_OBJECT_MESH mesh = {};
    explicit Strip(uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++) {
            points.push_back({float(i / 2), float(i % 2), 0.0f});
        }
        // Written as i + 2 < n because n - 2 would wrap round for fewer than two vertices. It
        // gives n - 2 faces.
        for (uint32_t i = 0; i + 2 < n; i++) {
            // Odd faces swap their last two corners, 1 3 2 rather than 1 2 3, so that neighbours
            // wind the same way and their normals do not cancel. A face takes four values, the
            // fourth being 0 here.
            faces.insert(faces.end(), {uint16_t(i), uint16_t(i + 1 + i % 2), uint16_t(i + 2 - i % 2), 0});
        }
        Point();
    }
    void Point()
    {
        mesh.mode = 0x140000;
        mesh.vertexcount = uint32_t(points.size());
        mesh.positions = points.data();
        mesh.facecount = uint32_t(faces.size() / 4);
        mesh.faces = faces.data();
    }
};

TEST_F(MeshTest, CullKindFollowsTheVertexCount)
{
    // The two sides of the limit: 16 vertices still get kind 4, one more gives 8.
    for (const auto &[vertices, kind] : {std::pair{16u, 4u}, {17u, 8u}}) {
        Strip strip(vertices);
        // Sets all the kind bits beforehand, so the build has to clear the wrong ones as well as
        // set the right one.
        object->flags |= OBJF_CULL_KIND;
        ASSERT_TRUE(BuildObjectVertexTables(scene, object, &strip.mesh));
        EXPECT_EQ(object->flags & OBJF_CULL_KIND, kind) << vertices;
        EXPECT_EQ(object->facecount, vertices - 2);
        RemoveResource(&object->resource.resource);
        T_OBJECT_INIT init;
        InitObjectInitRecord(&init);
        // The old object went with its tables; a new one stands in for the next turn and keeps the
        // fixture's pointer valid after the last.
        object = CreateChildObject(&scene->root, "Mesh", &init);
    }
}

TEST_F(MeshTest, OneTablePerMaterialAndSmoothingGroupOverTheVerticesItUses)
{
    Strip strip(6);    // faces 0: 0 1 2, 1: 1 3 2, 2: 2 3 4, 3: 3 5 4
    // Masks, not numbers: 1 is group 1 and 4 is group 3. The union below, 1 | 4 = 5, tells the
    // builder which groups occur.
    const uint32_t smoothing[] = {1, 4, 1, 4};
    T_MATERIAL red = {};
    red.resource.node.name = const_cast<char *>("Red");
    red.mode = 0x400008;
    red.alpha = 200;
    red.diffuse = 0xFFFF0000;
    T_MATERIAL plain = red;
    plain.resource.node.name = const_cast<char *>("Plain");
    plain.mode = 0x111;
    const float uvs[12] = {0.0f, 0.5f, 0.25f, 0.75f, 0, 0, 0, 0, 0, 0, 0, 0};
    strip.mesh.uvs = uvs;
    // Face numbers by material. Red lists face 3 before face 2, yet its table for group 1 must
    // come first.
    const uint16_t first[] = {3, 2}, second[] = {0, 1};
    const T_MESH_GROUP groups[] = {{&red, 2, first}, {&plain, 2, second}};
    strip.mesh.smoothing = smoothing;
    strip.mesh.smoothingunion = 5;
    strip.mesh.groups = groups;
    strip.mesh.groupcount = 2;
    ASSERT_TRUE(BuildObjectVertexTables(scene, object, &strip.mesh));
    const std::vector<t_vt *> tables = Tables();
    ASSERT_EQ(tables.size(), 4u);
    // Red, group 1: face 2 (2 3 4); red, group 3: face 3 (3 5 4); then plain.
    EXPECT_EQ(Indices(tables[0]), (std::vector<uint16_t>{0, 1, 2}));
    // The tables renumber from 0 in order of first use: face 2 has the corners 2 3 4, so local
    // vertex 0 is object vertex 2.
    EXPECT_EQ(GetVertexRecord(tables[0], 0)->vertex, &object->vertices[2]);
    EXPECT_EQ(Indices(tables[1]), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(GetVertexRecord(tables[1], 1)->vertex, &object->vertices[5]);
    EXPECT_EQ(tables[2]->vertexcount, 3u);
    EXPECT_STREQ(tables[0]->node.name, "Red");
    EXPECT_STREQ(tables[3]->node.name, "Plain");
    // The material's mode with indexed triangles, 0x140000, added: 0x400008 becomes 0x540008.
    EXPECT_EQ(tables[0]->mode, 0x540008u);
    EXPECT_EQ(tables[3]->mode, 0x140111u);
    // The last table holds face 1, corners 1 3 2, so its first vertex is object vertex 1, whose
    // coordinates are the second pair in `uvs`: 0.25, 0.75.
    EXPECT_EQ(GetVertexRecord(tables[3], 0)->vertex, &object->vertices[1]);
    EXPECT_EQ(GetVertexRecord(tables[3], 0)->v, 0.75f);
    float uv[2];
    std::memcpy(uv, GetDeviceVertex(tables[3], 0) + offsetof(T_CLIP_VERTEX, set), sizeof(uv));
    EXPECT_EQ(uv[0], 0.25f);
    // Alpha 200 is 0xC8 and replaces the 0xFF in the diffuse colour, in both kinds of table.
    EXPECT_EQ(GetVertexRecord(tables[0], 0)->colour, 0xC8FFFFFFu);      // lit by the device
    EXPECT_EQ(GetVertexRecord(tables[3], 0)->colour, 0xC8FF0000u);      // the diffuse colour
    const fvector n = GetVertexRecord(tables[0], 0)->normal;
    EXPECT_NEAR(std::fabs(n.z), 1.0f, 1e-6);
    // Tables of one material share a mode and so a handler, whatever their smoothing group.
    EXPECT_EQ(CountHandlers(scene), 2u);
    EXPECT_NE(tables[0]->vertexbuffer->pointer, nullptr);
}

TEST_F(MeshTest, AFaceWithABadIndexIsDroppedWithItsLine)
{
    Strip strip(4);
    // Four values per face, so entry 5 is the second corner of face 1. The mesh has vertices 0 to
    // 3.
    strip.faces[5] = 9;     // face 1: 1 9 2
    strip.Point();
    ASSERT_TRUE(BuildObjectVertexTables(scene, object, &strip.mesh));
    EXPECT_TRUE(Logged("Problem in normals calculations for object Mesh"));
    const std::vector<t_vt *> tables = Tables();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(Indices(tables[0]), (std::vector<uint16_t>{0, 1, 2}));
    // Vertex 3 was used by no other face, so it is gone from the table as well.
    EXPECT_EQ(tables[0]->vertexcount, 3u);
}

TEST_F(MeshTest, DegenerateFacesAreCountedPerGroup)
{
    Strip strip(4);
    // Two faces without area: one uses vertex 0 twice, the other is vertex 2 three times over.
    strip.faces.insert(strip.faces.end(), {0, 0, 1, 0, 2, 2, 2, 0});
    strip.Point();
    const uint32_t together[] = {1, 1, 1, 1}, apart[] = {1, 1, 2, 8};
    strip.mesh.smoothing = together;
    strip.mesh.smoothingunion = 1;
    ASSERT_TRUE(BuildObjectVertexTables(scene, object, &strip.mesh));
    EXPECT_TRUE(Logged("--2 Degenerated triangles in object Mesh, smooth group 1"));
    exectest::gLog.clear();
    strip.mesh.smoothing = apart;
    // 1 | 2 | 8. The log counts groups by bit position from 1, so mask 8 is reported as group 4.
    strip.mesh.smoothingunion = 11;
    // One block of four normals per group in use, three groups in all; normals[4] is therefore
    // vertex 0 of the second group.
    std::vector<fvector> normals(3 * 4);
    EXPECT_EQ(CalcSmoothGroupNormals("Mesh", &strip.mesh, normals.data(), nullptr), 3u);
    // With a single group the message is one line; with several, a total comes first and then a
    // line for each group that has bad faces.
    EXPECT_EQ(exectest::gLog, (std::vector<std::string>{"--2 Degenerated triangles in object Mesh",
                                                        "----in smooth group 2", "----in smooth group 4"}));
    EXPECT_NEAR(normals[0].z * normals[0].z, 1.0f, 1e-6);       // group 1 holds both good faces
    EXPECT_EQ(normals[4].z, 0.0f);                              // group 2 has none
}

// ---- wire frame ---------------------------------------------------------------------------------

TEST_F(MeshTest, WireFrameForcedTwiceIsRestoredOnce)
{
    Strip strip(4);
    ASSERT_TRUE(BuildObjectVertexTables(scene, object, &strip.mesh));
    T_VT_INIT init = {};
    init.mode = 0x20008;
    init.vertexcount = 2;
    // Made on the object and so freed with it. A line table has no wire version and must come
    // through untouched.
    t_vt *lines = NewVertexTable(scene, object, &init);
    t_vt *triangles = Tables()[0];
    ForceSceneInWireFrame(scene);
    // The second call must not take the wire routine for the original one, or the restore would
    // leave the table in wire frame.
    ForceSceneInWireFrame(scene);
    EXPECT_STREQ(RoutineName(triangles->draw), "IndexedTrianglesWire");
    EXPECT_STREQ(RoutineName(lines->draw), "Lines");
    // Forcing swaps the routine alone; the mode still says triangles, which is what the restore
    // can go back to.
    EXPECT_EQ(triangles->mode & VTM_KIND, VTM_TRIANGLES);
    RestoreSceneTriangleModes(scene);
    EXPECT_STREQ(RoutineName(triangles->draw), "IndexedTriangles");
    EXPECT_EQ(object->flags & OBJF_WIREFRAME, 0u);
    // The same round through the calls for a single object, now that the restore has cleared the
    // object's wire frame flag.
    ForceObjectInWireFrame(object);
    ForceObjectInWireFrame(object);
    RestoreObjectTriangleModes(object);
    EXPECT_STREQ(RoutineName(triangles->draw), "IndexedTriangles");
    t_scene *empty = NewScene("Empty");
    // A scene with nothing added to it must get through the walk too.
    ForceSceneInWireFrame(empty);
    RemoveResource(&empty->resource.resource);
}

}  // namespace
