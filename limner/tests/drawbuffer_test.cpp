// The batched flush on the recording back-end: calls per table, merging of textured quads,
// the split of very large batches, the fixed order, the lost display, and what the flush
// leaves behind.
#include <vector>
#include "device_fixture.h"
#include "limner/drawbuffer.h"

using namespace devicetest;

namespace {

// Queues 2D and 3D shapes, flushes them and compares the draw calls that the recording device
// logged. The fixture opens the display and clears the log, so a test sees the calls made after
// its set-up. Data runs from the Draw functions into the tables of _DrawBuffers, from there
// through a flush into the log, and Draws cuts the log down to comparable records while Find gives
// positions for checks of order. The tables, the drawing mode and the clip are global, and the log
// grows until ClearLog, so a test that looks at a second flush must allow for what the first one
// left in the log.
struct DrawCall {
    uint32_t type, fvf, primitives;
    bool operator==(const DrawCall &) const = default;
};

class DrawBufferTest : public DeviceTest {
protected:
    void SetUp() override
    {
        OpenForDrawing();
        Dev()->ClearLog();
    }
    std::vector<DrawCall> Draws()
    {
        std::vector<DrawCall> out;
        for (const gpu::Call &c : Dev()->GetLog()) {
            if (c.kind == gpu::CallKind::Draw) {
                // A Draw record keeps the primitive type in index, the vertex format in state and
                // the primitive count in value.
                out.push_back({c.index, c.state, c.value});
            }
        }
        return out;
    }
    // Index in the log of the first call matching, or -1.
    int Find(gpu::CallKind kind, uint32_t state, uint32_t value, int from = 0)
    {
        const auto &log = Dev()->GetLog();
        // The search includes the record at from itself. A from of -1, the result of a failed
        // search, becomes the largest size_t, so the loop is skipped and -1 comes back again.
        for (size_t i = size_t(from); i < log.size(); i++) {
            if (log[i].kind == kind && log[i].state == state && log[i].value == value) {
                return int(i);
            }
        }
        return -1;
    }
    static T_TEXTURE Texture(uint16_t w, uint16_t h)
    {
        T_TEXTURE t = {};
        t.width = w;
        t.height = h;
        return t;
    }
};

constexpr uint32_t kTriangles = gpu::PT_TRIANGLELIST, kLines = gpu::PT_LINELIST, kFan = gpu::PT_TRIANGLEFAN;

TEST_F(DrawBufferTest, TwoRectanglesAndALineGiveOneCallEach)
{
    // Each rectangle is two triangles, so the two of them make one call of 4 primitives, and the
    // line follows as a call of its own.
    DrawRectangle(10, 10, 20, 20, 0xFFFF0000);
    DrawRectangle(50, 10, 20, 20, 0xFF00FF00);
    DrawLine(0, 100, 100, 100, 0xFFFFFFFF);
    FlushDrawBuffers();
    EXPECT_EQ(Draws(), (std::vector<DrawCall>{{kTriangles, FVF_2D_BUFFER, 4}, {kLines, FVF_2D_BUFFER, 1}}));
    // The opaque lines alone are drawn with the last pixel off.
    const int off = Find(gpu::CallKind::RenderState, gpu::RS_LASTPIXEL, 0);
    const int on = Find(gpu::CallKind::RenderState, gpu::RS_LASTPIXEL, 1, off);
    ASSERT_GE(off, 0);
    ASSERT_GT(on, off);
    // The value searched for is the primitive count. The line call has 1 and the triangle call 4,
    // so only the line can match here.
    const int line = Find(gpu::CallKind::Draw, FVF_2D_BUFFER, 1, off);
    EXPECT_GT(line, off);
    EXPECT_LT(line, on);
}

TEST_F(DrawBufferTest, QuadsMergeByTextureModeAndConstantColour)
{
    // The two textures are alike in size and contents, so only their addresses can keep their
    // quads apart.
    T_TEXTURE a = Texture(16, 16), b = Texture(16, 16);
    for (int i = 0; i < 100; i++) {
        DrawTexture(&a, float(i), 10.0f);
    }
    T_TABLE *commands = GetTexturedQuadCommands();
    ASSERT_EQ(commands->used, 1u);
    // A quad takes 6 vertices, so 100 quads give one command of 600 vertices, which is drawn as
    // 200 triangles.
    EXPECT_EQ(static_cast<T_TEXQUAD_COMMAND *>(GetTableEntry(commands, 0))->count, 600u);
    FlushDrawBuffers();
    EXPECT_EQ(Draws(), (std::vector<DrawCall>{{kTriangles, FVF_2D_BUFFER, 200}}));

    Dev()->ClearLog();
    for (int i = 0; i < 100; i++) {
        // The textures alternate, so no two neighbouring quads agree. A quad joins only the
        // command before it, which makes 100 commands although there are just two textures.
        DrawTexture(i % 2 ? &b : &a, float(i), 10.0f);
    }
    EXPECT_EQ(commands->used, 100u);
    FlushDrawBuffers();
    EXPECT_EQ(Draws().size(), 100u);
    // One filter for all of them: it is set only when it changes.
    int filters = 0;
    for (const gpu::Call &c : Dev()->GetLog()) {
        filters += c.kind == gpu::CallKind::SamplerState && c.index == 0 && c.state == gpu::SAMP_MINFILTER;
    }
    EXPECT_EQ(filters, 1);

    DrawTexture(&a, 0, 0);
    // The texture is the same before and after, so the change of constant colour is what starts
    // the second command.
    SetConstantColour(0xFF123456);
    DrawTexture(&a, 20, 0);
    EXPECT_EQ(commands->used, 2u);
    // Queued commands hold the addresses of the textures, which are locals here, so the queue is
    // emptied before they go out of scope.
    FlushDrawBuffers();
}

TEST_F(DrawBufferTest, VeryLargeBatchesSplitAtWholePrimitives)
{
    // 15000 rectangles are 90000 vertices or 30000 triangles. The first call takes 21845
    // triangles, which is 65535 vertices, and the second takes the other 8155.
    for (int i = 0; i < 15000; i++) {
        DrawRectangle(int16_t(i % 600), int16_t(i % 400), 4, 4, 0xFF808080);
    }
    for (int i = 0; i < 33000; i++) {
        // 33000 lines are 66000 vertices, split into 32767 lines (65534 vertices, as a 65535th
        // would cut a line in half) and 233. The remainder also keeps the coordinate within
        // int16_t, which i itself would leave after 32767.
        DrawLine(0, int16_t(i % 480), 10, int16_t(i % 480), 0xFF808080);
    }
    FlushDrawBuffers();
    EXPECT_EQ(Draws(), (std::vector<DrawCall>{{kTriangles, FVF_2D_BUFFER, 21845},
                                              {kTriangles, FVF_2D_BUFFER, 8155},
                                              {kLines, FVF_2D_BUFFER, 32767},
                                              {kLines, FVF_2D_BUFFER, 233}}));
}

TEST_F(DrawBufferTest, GrownTablesKeepTheirVerticesAndPreparedDepth)
{
    for (int i = 0; i < 300; i++) {
        // The low bits of the colour carry the rectangle's number, so the first and last vertices
        // can be recognised once the table has grown.
        DrawRectangle(int16_t(i), 0, 1, 1, 0xFF000000u | uint32_t(i));
    }
    T_TABLE &t = _DrawBuffers.triangles;
    ASSERT_EQ(t.used, 1800u);
    EXPECT_GT(t.capacity, 1800u);
    const auto *v = reinterpret_cast<const T_SCREEN_VERTEX *>(t.data);
    // The loop runs to capacity and not to used: the spare vertices must already hold z 0 and rhw
    // 1, as the growth has to prepare them too.
    for (uint32_t i = 0; i < t.capacity; i++) {
        ASSERT_EQ(v[i].z, 0.0f) << i;
        ASSERT_EQ(v[i].rhw, 1.0f) << i;
    }
    EXPECT_EQ(v[0].colour, 0xFF000000u);
    EXPECT_EQ(v[1799].colour, 0xFF000000u | 299u);
    EXPECT_EQ(v[1799].x, 299.0f);
}

TEST_F(DrawBufferTest, TheFlushDrawsInItsFixedOrder)
{
    T_TEXTURE tex = Texture(8, 8);
    // The shapes are queued in another order than the one expected below, so the result can't come
    // from the order of the calls. One corner with alpha 0x80 is enough to make the whole polygon
    // translucent.
    DrawShadedTriangle(0, 0, 10, 0, 0, 10, 0x80FF0000, 0xFF00FF00, 0xFF0000FF);   // translucent polygon
    DrawRectangle(0, 0, 5, 5, 0x80FFFFFF);                                          // translucent
    DrawTexture(&tex, 100, 100);
    DrawTriangle(0, 0, 10, 0, 0, 10, 0x20FFFFFF);                                   // opaque polygon all the same
    DrawRectangle(0, 0, 5, 5, 0xFFFFFFFF);
    DrawLine(0, 0, 5, 5, 0x80FFFFFF);
    DrawLine(0, 0, 5, 5, 0xFFFFFFFF);
    FlushDrawBuffers();
    EXPECT_EQ(Draws(), (std::vector<DrawCall>{
                           {kTriangles, FVF_2D_BUFFER, 2},   // opaque rectangles
                           {kTriangles, FVF_2D_BUFFER, 1},   // opaque polygons
                           {kLines, FVF_2D_BUFFER, 1},       // opaque lines
                           {kTriangles, FVF_2D_BUFFER, 2},   // the textured quad
                           {kTriangles, FVF_2D_BUFFER, 1},   // translucent polygons
                           {kTriangles, FVF_2D_BUFFER, 2},   // translucent rectangles
                           {kLines, FVF_2D_BUFFER, 1},       // translucent lines
                       }));
    // The translucent part starts with the blend mode: after the quad, before its polygons.
    const auto &log = Dev()->GetLog();
    int draws = 0, blendon = -1;
    for (size_t i = 0; i < log.size(); i++) {
        // The fourth draw is the textured quad. Searching from there passes over any blend switch
        // sent for the earlier calls, and the test on draws is true just once.
        if (log[i].kind == gpu::CallKind::Draw && ++draws == 4) {
            blendon = Find(gpu::CallKind::RenderState, gpu::RS_ALPHABLENDENABLE, 1, int(i));
        }
    }
    EXPECT_GT(blendon, 0);
    EXPECT_EQ(_LimnerBase.drawmode, 0u);
}

TEST_F(DrawBufferTest, AFlushAfterALostDeviceDrawsNothingAndKeepsTheTables)
{
    T_TEXTURE tex = Texture(8, 8);
    uint32_t pixels[4] = {};
    T_RASTER r = {reinterpret_cast<uint8_t *>(pixels), nullptr, sizeof pixels, 2, 2, RM_ARGB_8888};
    T_RPOS clip = {0, 0, 640, 480};
    // These calls put at least one entry into each of the eight tables checked below. The 300
    // rectangles alone take 1800 vertices.
    for (int i = 0; i < 300; i++) {
        DrawRectangle(0, 0, 5, 5, 0xFFFFFFFF);
    }
    DrawRectangle(0, 0, 5, 5, 0x80FFFFFF);
    DrawLine(0, 0, 5, 5, 0xFFFFFFFF);
    DrawTriangle(0, 0, 10, 0, 0, 10, 0xFFFFFFFF);
    DrawTexture(&tex, 10, 10);
    WriteRasterClip(&r, 0, 0, &clip);
    const uint32_t capacity = _DrawBuffers.triangles.capacity;
    // Clip and mode are changed after the queueing, so the checks below show that a flush on a
    // lost display leaves both as they stand. A flush that draws sets the mode to 0 instead.
    SetClip(5, 5, 100, 100);
    SetDrawingMode(0x11);

    _LimnerBase.display->lost = 1;
    EXPECT_EQ(FlushDrawBuffers(), 0u);
    EXPECT_TRUE(Draws().empty());
    for (T_TABLE *t : {&_DrawBuffers.triangles, &_DrawBuffers.translucenttriangles, &_DrawBuffers.lines,
                       &_DrawBuffers.polygons, &_DrawBuffers.polygoncommands, &_DrawBuffers.texquads,
                       &_DrawBuffers.texquadcommands, &_DrawBuffers.rasterwrites}) {
        EXPECT_EQ(t->used, 0u);
    }
    EXPECT_EQ(_DrawBuffers.triangles.capacity, capacity);
    int16_t c[4];
    GetClip(c);
    EXPECT_EQ(c[0], 5);
    EXPECT_EQ(c[3], 100);
    EXPECT_EQ(_LimnerBase.drawmode, 0x11u);

    // Back again: the next frame draws only its own shapes.
    _LimnerBase.display->lost = 0;
    DrawRectangle(0, 0, 5, 5, 0xFFFFFFFF);
    FlushDrawBuffers();
    // The log was not cleared since the lost flush, which drew nothing. A count of 2 is this one
    // rectangle, so none of the 300 earlier ones came back.
    EXPECT_EQ(Draws(), (std::vector<DrawCall>{{kTriangles, FVF_2D_BUFFER, 2}}));
}

TEST_F(DrawBufferTest, ATextureHalfOutsideTheClipShowsTheInsideHalf)
{
    T_TEXTURE tex = Texture(64, 32);
    SetClip(0, 0, 640, 480);
    // The texture covers x -32 to 32, so 32 of its 64 columns are cut. That moves u at the left
    // edge to 32 / 64 = 0.5, and the half-pixel shift puts the edges at 0 - 0.5 and 32 - 0.5.
    DrawTexture(&tex, -32.0f, 10.0f);
    T_TABLE *vertices = GetTexturedQuadVertices();
    ASSERT_EQ(vertices->used, 6u);
    const auto *v = reinterpret_cast<const T_SCREEN_VERTEX *>(vertices->data);
    // The starting values lie beyond anything the quad can hold, so the first vertex replaces
    // them. Taking extremes keeps the test independent of the order of the corners.
    float minu = 2, maxu = -1, minx = 1e9f, maxx = -1e9f;
    for (int i = 0; i < 6; i++) {
        minu = std::min(minu, v[i].u);
        maxu = std::max(maxu, v[i].u);
        minx = std::min(minx, v[i].x);
        maxx = std::max(maxx, v[i].x);
    }
    EXPECT_FLOAT_EQ(minu, 0.5f);
    EXPECT_FLOAT_EQ(maxu, 1.0f);
    EXPECT_FLOAT_EQ(minx, -0.5f);
    EXPECT_FLOAT_EQ(maxx, 31.5f);

    // Wholly outside: nothing is queued.
    DrawTexture(&tex, -100.0f, 10.0f);
    EXPECT_EQ(vertices->used, 6u);
    FlushDrawBuffers();
}

TEST_F(DrawBufferTest, TheFlushLeavesModeZeroAndTheClipInForceBefore)
{
    uint32_t pixels[4] = {};
    T_RASTER r = {reinterpret_cast<uint8_t *>(pixels), nullptr, sizeof pixels, 2, 2, RM_ARGB_8888};
    T_RPOS clip = {100, 100, 50, 50};
    SetClip(10, 20, 300, 200);
    SetDrawingMode(0x80);
    // The raster write brings a clip of its own, which differs from the one in force, so the flush
    // has to put the caller's clip back after handling it.
    WriteRasterClip(&r, 110, 110, &clip);
    DrawRectangle(0, 0, 5, 5, 0x80FFFFFF);
    FlushDrawBuffers();
    int16_t c[4];
    GetClip(c);
    EXPECT_EQ((std::vector<int16_t>{c[0], c[1], c[2], c[3]}), (std::vector<int16_t>{10, 20, 300, 200}));
    EXPECT_EQ(_LimnerBase.drawmode, 0u);
    EXPECT_EQ(_LimnerBase.display->writemode, 0u);
    EXPECT_EQ(Dev()->GetFVF(), uint32_t(gpu::FVF_XYZRHW | gpu::FVF_DIFFUSE | gpu::FVF_SPECULAR | gpu::FVF_TEX2));
}

TEST_F(DrawBufferTest, PrimitiveCommandsMergeOnlyTriangleLists)
{
    T_TABLE commands = {};
    AddTable(&commands, sizeof(T_PRIM_COMMAND), 8);
    AddPrimitiveCommand(&commands, 3, PRIM_TRIANGLE_LIST);
    AddPrimitiveCommand(&commands, 3, PRIM_TRIANGLE_LIST);
    AddPrimitiveCommand(&commands, 5, PRIM_TRIANGLE_FAN);
    AddPrimitiveCommand(&commands, 4, PRIM_TRIANGLE_FAN);
    // This list does not join the first command, because the fans lie between them. Triangles in a
    // list are independent and can be strung together, while each fan turns about its own first
    // vertex and has to stay alone.
    AddPrimitiveCommand(&commands, 3, PRIM_TRIANGLE_LIST);
    ASSERT_EQ(commands.used, 4u);
    const auto *c = reinterpret_cast<const T_PRIM_COMMAND *>(commands.data);
    EXPECT_EQ(c[0].count, 6u);
    EXPECT_EQ(c[1].count, 5u);
    EXPECT_EQ(c[2].count, 4u);
    EXPECT_EQ(c[3].kind, PRIM_TRIANGLE_LIST);
    EmptyTable(&commands);

    // Drawn: a run of lists in one call, each fan in its own.
    DrawTriangle(10, 10, 20, 10, 10, 20, 0xFFFFFFFF);
    DrawTriangle(30, 10, 40, 10, 30, 20, 0xFFFFFFFF);
    DrawTriangle(-10, 10, 10, 10, 0, 20, 0xFFFFFFFF);   // cut by the left edge: a fan of 4
    FlushDrawBuffers();
    // The two whole triangles share one list call. A fan of n vertices gives n - 2 triangles, so
    // the cut one counts 2.
    EXPECT_EQ(Draws(), (std::vector<DrawCall>{{kTriangles, FVF_2D_BUFFER, 2}, {kFan, FVF_2D_BUFFER, 2}}));
}

TEST_F(DrawBufferTest, The3DFlushDrawsLinesThenOpaqueThenTranslucent)
{
    float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    Draw3DLine(a, b, 0xFFFFFFFF);
    Draw3DTriangle(a, b, c, 0xFFFFFFFF);
    Draw3DTriangle(a, b, c, 0x40FFFFFF);
    // This triangle winds the other way from the one before, and both still go out in one call of
    // 2 primitives.
    Draw3DTriangle(a, c, b, 0x40FFFFFF);
    Flush3DDrawBuffers();
    EXPECT_EQ(Draws(), (std::vector<DrawCall>{{kLines, FVF_3D_BUFFER, 1},
                                              {kTriangles, FVF_3D_BUFFER, 1},
                                              {kTriangles, FVF_3D_BUFFER, 2}}));
    EXPECT_EQ(_DrawBuffers.translucenttriangles3d.used, 0u);

    Draw3DLine(a, b, 0xFFFFFFFF);
    _LimnerBase.display->lost = 1;
    // The draws of the first flush are still in the log and would hide whether the lost one drew
    // anything.
    Dev()->ClearLog();
    Flush3DDrawBuffers();
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(_DrawBuffers.lines3d.used, 0u);
    _LimnerBase.display->lost = 0;
}

}  // namespace
