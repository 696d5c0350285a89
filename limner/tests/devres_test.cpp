// The device side of buffers, textures, targets, environment maps and shaders: counters on
// the recording back-end, and what llvmpipe really samples and renders on the GL one.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "device_fixture.h"
#include "golden_fixture.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "limner/devres.h"
#include "limner/texture.h"

namespace {

using devicetest::DeviceTest;
using devicetest::SmallAdapter;

// Side in texels of the render target that is drawn into and read back below. It is also the
// stride of a row when the texel data is indexed as 32-bit words.
constexpr uint32_t kSize = 64;

// A vertex already in screen coordinates, with rhw 1 so that no perspective is applied. The field
// order must match FVF_SCREEN_TEX, because the device reads the raw bytes with sizeof(TexVertex),
// 28, as the stride.
struct TexVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// The untextured counterpart, laid out for vertex format 0x44: transformed position, then diffuse
// colour, 20 bytes in all. Adding a field here means changing the format passed with it.
struct ColourVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

// Returns a signed int so that the difference of two channels can go below zero before std::abs is
// taken. With unsigned values, 0x10 - 0x20 would wrap to a huge number.
int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

// Every channel of a within tol of b.
::testing::AssertionResult Near(uint32_t a, uint32_t b, int tol)
{
    // The shifts 0, 8, 16 and 24 cover alpha as well as the colour channels. A tolerance of 0
    // therefore demands identical words, and the first channel that is too far off ends the
    // comparison.
    for (int s = 0; s < 32; s += 8) {
        if (std::abs(Channel(a, s) - Channel(b, s)) > tol) {
            char text[64];
            std::snprintf(text, sizeof(text), "%08X is not %08X", a, b);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// A free texture of one level in a mode, its texel data given.
T_TEXTURE *MakeTexture(uint32_t mode, uint32_t side, const std::vector<uint8_t> &texels, uint32_t flags = 0)
{
    // InitTexture works out the dimensions and the data size from the descriptor. Equal large and
    // small levels give a single level, so a side of 8 yields 64 texels. The name has to be set
    // because the conversion log line quotes it.
    auto *t = static_cast<T_TEXTURE *>(AllocMemC(sizeof(T_TEXTURE)));
    T_TEXTURE_DESC d = {};
    d.flags = flags;
    d.format = mode;
    d.largelod = d.smalllod = int32_t(GetTextureLodLog2(side));
    InitTexture(t, &d);
    t->resource.node.name = const_cast<char *>("test");
    if (!texels.empty() && t->data != nullptr) {
        // The smaller size wins, so a scratch vector may be longer than the level. The 64-byte
        // block buffer used for the DXT modes holds four 16-byte blocks, while DXT1 takes just the
        // first 32 bytes.
        std::memcpy(t->data, texels.data(), std::min<size_t>(texels.size(), t->datasize));
    }
    return t;
}

// Frees a texture from MakeTexture. The name is a string literal, so it is detached first and
// FreeTexture is not handed a pointer that did not come from the allocator. Callers release the
// device texture and store NO_DEVICE_TEXTURE before coming here.
void DropTexture(T_TEXTURE *t)
{
    t->resource.node.name = nullptr;
    FreeTexture(t);
}

// Runs the tests on the real GL back-end with a pipeline reduced to copying: what stage 0 selects
// arrives unchanged in the back buffer. Tests that alter a stage or a blend state put it back
// before they use the drawing helpers again.
class GlDevres : public DeviceTest {
protected:
    void SetUp() override
    {
        UseOne(SmallAdapter(640, 480), gpu::Backend::Gl);
        Open(0, 1);
        gpu::Device *d = Dev();
        // Depth, blending, alpha test and culling could each drop or change a pixel, so they are
        // switched off. Stage 0 passes the texture through, stage 1 ends the chain, and point
        // filtering without mipmaps keeps neighbouring texels from mixing.
        d->SetRenderState(gpu::RS_ZENABLE, 0);
        d->SetRenderState(gpu::RS_ALPHABLENDENABLE, 0);
        d->SetRenderState(gpu::RS_ALPHATESTENABLE, 0);
        d->SetRenderState(gpu::RS_CULLMODE, gpu::CULL_NONE);
        d->SetTextureStageState(0, gpu::TSS_COLOROP, gpu::TOP_SELECTARG1);
        d->SetTextureStageState(0, gpu::TSS_COLORARG1, gpu::TA_TEXTURE);
        d->SetTextureStageState(0, gpu::TSS_ALPHAOP, gpu::TOP_SELECTARG1);
        d->SetTextureStageState(0, gpu::TSS_ALPHAARG1, gpu::TA_TEXTURE);
        d->SetTextureStageState(1, gpu::TSS_COLOROP, gpu::TOP_DISABLE);
        d->SetSamplerState(0, gpu::SAMP_MINFILTER, gpu::TEXF_POINT);
        d->SetSamplerState(0, gpu::SAMP_MAGFILTER, gpu::TEXF_POINT);
        d->SetSamplerState(0, gpu::SAMP_MIPFILTER, gpu::TEXF_NONE);
        d->Clear(0, nullptr, gpu::CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    }
    void TearDown() override
    {
        // The list of refused formats is global to the back-end and not part of the device. It is
        // emptied here so that a test which fails halfway cannot make later tests convert their
        // textures.
        gpu::SetRefusedTextureFormats({});
        DeviceTest::TearDown();
    }
    // The texture drawn over (x, y)-(x + size, y + size), one texel per pixel.
    void DrawTexture(gpu::Texture *texture, float x, float y, float size)
    {
        gpu::Device *d = Dev();
        // The four corners form a strip of two triangles with coordinates running from 0 to 1. The
        // scale of one texel per pixel holds when size equals the texture's side; a
        // single-coloured texture may be drawn at another size without changing the result.
        SetTextureSource(0, texture);
        d->SetFVF(FVF_SCREEN_TEX);
        const TexVertex v[4] = {{x, y, 0, 1, 0xFFFFFFFF, 0, 0}, {x + size, y, 0, 1, 0xFFFFFFFF, 1, 0},
                                {x, y + size, 0, 1, 0xFFFFFFFF, 0, 1}, {x + size, y + size, 0, 1, 0xFFFFFFFF, 1, 1}};
        ASSERT_EQ(d->DrawPrimitiveUP(gpu::PT_TRIANGLESTRIP, 2, v, sizeof(TexVertex)), gpu::OK);
    }
    void DrawColour(float x, float y, float w, float h, uint32_t colour)
    {
        gpu::Device *d = Dev();
        // Colour and alpha are taken from the vertices for this draw, then both arguments go back
        // to the texture. The texture itself stays unbound and the vertex format stays 0x44, so
        // DrawTexture sets both again.
        d->SetTexture(0, nullptr);
        d->SetTextureStageState(0, gpu::TSS_COLOROP, gpu::TOP_SELECTARG1);
        d->SetTextureStageState(0, gpu::TSS_COLORARG1, gpu::TA_DIFFUSE);
        d->SetTextureStageState(0, gpu::TSS_ALPHAARG1, gpu::TA_DIFFUSE);
        d->SetFVF(0x44);
        const ColourVertex v[4] = {{x, y, 0, 1, colour}, {x + w, y, 0, 1, colour},
                                   {x, y + h, 0, 1, colour}, {x + w, y + h, 0, 1, colour}};
        d->DrawPrimitiveUP(gpu::PT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex));
        d->SetTextureStageState(0, gpu::TSS_COLORARG1, gpu::TA_TEXTURE);
        d->SetTextureStageState(0, gpu::TSS_ALPHAARG1, gpu::TA_TEXTURE);
    }
    // Reads one pixel of the back buffer as a 32-bit ARGB word. The value starts at 0, so a failed
    // read returns transparent black and also records a failure. While a texture is the render
    // target, its contents are not what this returns.
    uint32_t Pixel(int32_t x, int32_t y)
    {
        uint32_t p = 0;
        EXPECT_EQ(Dev()->ReadBackBuffer(x, y, 1, 1, &p, 4), gpu::OK);
        return p;
    }
};

// ---- buffers ------------------------------------------------------------------------------

TEST_F(DeviceTest, BufferUsageAndCountersFollowTheVertexProcessing)
{
    // The adapter's capability bits decide how vertices are processed, and the buffer's usage has
    // to follow. Both cases must count the same number of bytes.
    struct Case { uint32_t devcaps; bool software; const char *why; };
    const Case cases[] = {
        {gpu::DEVCAPS_HWTRANSFORMANDLIGHT, false, "hardware processing keeps the usage"},
        {0, true, "software processing adds the software usage"},
    };
    for (const Case &c : cases) {
        gpu::FakeAdapter a = SmallAdapter(640, 480);
        a.devcaps = c.devcaps;
        UseOne(a);
        Open(0, 1);
        const uint32_t before = GetVideoMemoryUsage(2);
        gpu::Buffer *vb = AllocVertexBuffer(100, 40, 0, FVF_SCREEN, gpu::POOL_MANAGED);
        ASSERT_NE(vb, nullptr);
        EXPECT_EQ((vb->usage & gpu::USAGE_SOFTWAREPROCESSING) != 0, c.software) << c.why;
        // 100 vertices of 40 bytes are 4000 bytes. The 30 indices allocated next take two bytes
        // apiece, so the same counter moves on by 60 to 4060.
        EXPECT_EQ(GetVideoMemoryUsage(2), before + 4000) << c.why;
        gpu::Buffer *ib = AllocIndexBuffer(30, 0, gpu::POOL_MANAGED);
        ASSERT_NE(ib, nullptr);
        EXPECT_EQ(ib->bytes, 60u);
        EXPECT_EQ(GetVideoMemoryUsage(2), before + 4060);
        FreeIndexBuffer(ib);
        FreeVertexBuffer(vb);
        EXPECT_EQ(GetVideoMemoryUsage(2), before) << "the counter returns to where it was";
        EXPECT_EQ(AllocVertexBuffer(0, 40, 0, FVF_SCREEN, gpu::POOL_MANAGED), nullptr);
        EXPECT_EQ(GetVideoMemoryUsage(2), before) << "a refused buffer counts nothing";
        // Closes the display by hand so that the next case opens a fresh one with its own
        // capabilities. The test framework calls TearDown once more after the last case, so it has
        // to tolerate a display that is already closed.
        TearDown();
    }
}

TEST_F(DeviceTest, LocksCopiesAndIndirectWritesStayInsideTheBuffer)
{
    UseOne(SmallAdapter(640, 480));
    Open(0, 1);
    gpu::Buffer *a = AllocVertexBuffer(4, 16, 0, 0x42, gpu::POOL_MANAGED);
    gpu::Buffer *b = AllocVertexBuffer(4, 16, 0, 0x42, gpu::POOL_MANAGED);
    void *p = nullptr;
    EXPECT_FALSE(LockVertexBuffer(a, &p, 3, 2, 16, 0)) << "vertices 3 and 4 of four: past the end";
    ASSERT_TRUE(LockVertexBuffer(a, &p, 1, 2, 16, 0));
    // The lock starts at vertex 1, so the pointer lies 1 x 16 bytes into the storage. The
    // recording device keeps the contents in the buffer's data vector, which lets the test inspect
    // them directly.
    EXPECT_EQ(static_cast<uint8_t *>(p) - a->data.data(), 16);
    UnlockVertexBuffer(a);

    // Records of a position pointer and a colour, 12 bytes each: written as three floats
    // and the colour.
    float positions[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    uint8_t records[4 * 12];
    for (int i = 0; i < 4; i++) {
        const float *where = positions[i];
        const uint32_t c = 0xFF000000u + uint32_t(i);
        // The record stores the address of the position, not its three floats, and the copy
        // assumes 8-byte pointers. The colour follows at offset 8, which makes 12 bytes. The
        // positions array must therefore outlive the write below.
        std::memcpy(records + i * 12, &where, 8);
        std::memcpy(records + i * 12 + 8, &c, 4);
    }
    ASSERT_TRUE(WriteVertexBufferIndirect(a, records, 4, 12, 16, 0));
    float f[3];
    uint32_t colour;
    // Vertex 2 starts at 2 x 16 = 32. Its position fills 12 bytes, which puts the colour at 44.
    // The values must be those of record 2: 7, 8, 9 and 0xFF000002.
    std::memcpy(f, a->data.data() + 32, 12);
    std::memcpy(&colour, a->data.data() + 44, 4);
    EXPECT_EQ(f[0], 7.0f);
    EXPECT_EQ(f[2], 9.0f);
    EXPECT_EQ(colour, 0xFF000002u);
    // Of a 20-byte record 8 bytes are the pointer, leaving 12 to copy after the 12 bytes of
    // position. That makes 24 bytes for a vertex of 16, so the call has to refuse instead of
    // running into the next vertex.
    EXPECT_FALSE(WriteVertexBufferIndirect(a, records, 2, 20, 16, 0)) << "12 + 12 bytes do not fit a 16-byte vertex";

    ASSERT_TRUE(CopyVertexBuffer(a, b, 4, 16, 0));
    EXPECT_EQ(a->data, b->data);
    // Five vertices of 16 bytes are 80, and both buffers hold 64. The check on the lock afterwards
    // matters because a source left locked would spoil later use of the buffer.
    EXPECT_FALSE(CopyVertexBuffer(a, b, 5, 16, 0));
    EXPECT_FALSE(a->locked) << "a failed copy leaves the source unlocked";

    gpu::Buffer *i1 = AllocIndexBuffer(3, 0, gpu::POOL_MANAGED), *i2 = AllocIndexBuffer(3, 0, gpu::POOL_MANAGED);
    uint16_t idx[3] = {2, 1, 0};
    ASSERT_TRUE(WriteIndexBuffer(i1, idx, 6, 0));
    ASSERT_TRUE(CopyIndexBuffer(i1, i2, 6, 0));
    EXPECT_EQ(i1->data, i2->data);
    EXPECT_FALSE(WriteIndexBuffer(i1, idx, 8, 0)) << "8 bytes into a 6-byte buffer";
    // Vertex and index buffers are the same type, and FreeVertexBuffer is used for both. The zero
    // expected from the counter below shows that the index buffers' bytes are taken off this way
    // too.
    for (gpu::Buffer *x : {a, b, i1, i2}) {
        FreeVertexBuffer(x);
    }
    EXPECT_EQ(GetVideoMemoryUsage(2), 0u);
}

TEST_F(DeviceTest, DrawsFromMemoryCountTheirPrimitives)
{
    UseOne(SmallAdapter(640, 480));
    Open(0, 1);
    T_DEVICE_VERTEX v[7] = {};
    struct Case { void (*draw)(void *, uint32_t, uint32_t); uint32_t count; uint32_t type, primitives; };
    // A fan yields its vertices minus two, 5 - 2 = 3. Lists divide and drop the remainder: 7 / 3 =
    // 2 triangles with one vertex left over, and 5 / 2 = 2 lines.
    const Case cases[] = {
        {DrawFanUP, 5, gpu::PT_TRIANGLEFAN, 3},
        {DrawTriangleListUP, 7, gpu::PT_TRIANGLELIST, 2},
        {DrawLineListUP, 5, gpu::PT_LINELIST, 2},
    };
    for (const Case &c : cases) {
        // Emptying the log before each draw leaves exactly one entry to look at. For a draw, the
        // entry's index holds the primitive type and its value the number of primitives.
        Dev()->ClearLog();
        c.draw(v, c.count, sizeof(T_DEVICE_VERTEX));
        ASSERT_EQ(Dev()->GetLog().size(), 1u);
        EXPECT_EQ(Dev()->GetLog()[0].index, c.type);
        EXPECT_EQ(Dev()->GetLog()[0].value, c.primitives) << c.count << " vertices";
    }
    Dev()->ClearLog();
    DrawWireTriangleUP(&v[0], &v[1], &v[2]);
    EXPECT_EQ(Dev()->GetLog()[0].value, 3u) << "three lines";
}

TEST_F(GlDevres, VertexAndIndexBuffersDrawTheirContents)
{
    gpu::Buffer *vb = AllocVertexBuffer(4, sizeof(ColourVertex), 0, 0x44, gpu::POOL_MANAGED);
    gpu::Buffer *ib = AllocIndexBuffer(6, 0, gpu::POOL_MANAGED);
    ColourVertex *v = nullptr;
    ASSERT_TRUE(LockVertexBuffer(vb, reinterpret_cast<void **>(&v), 0, 4, sizeof(ColourVertex), 0));
    // The corners go top left, top right, bottom left, bottom right. That order serves the strip
    // drawn later, and the index list names the same two triangles as 0 1 2 and 2 1 3.
    v[0] = {10, 10, 0, 1, 0xFFFF0000};
    v[1] = {30, 10, 0, 1, 0xFFFF0000};
    v[2] = {10, 30, 0, 1, 0xFFFF0000};
    v[3] = {30, 30, 0, 1, 0xFFFF0000};
    UnlockVertexBuffer(vb);
    uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(WriteIndexBuffer(ib, idx, sizeof(idx), 0));
    Dev()->SetTextureStageState(0, gpu::TSS_COLORARG1, gpu::TA_DIFFUSE);
    Dev()->SetFVF(0x44);
    SetVertexStream(vb, sizeof(ColourVertex));
    SetIndexBuffer(ib);
    DrawIndexedVertexBufferPrimitive(gpu::PT_TRIANGLELIST, 0, 0, 4, 0, 2);
    // The shared diagonal runs where x + y = 40. The point (28, 28) sums to 56 and so lies in the
    // second triangle, which a draw of one primitive would leave black.
    EXPECT_TRUE(Near(Pixel(28, 28), 0xFFFF0000, 0)) << "both indexed triangles drawn";

    // The same buffer, moved, drawn as a strip from the stream.
    ASSERT_TRUE(LockVertexBuffer(vb, reinterpret_cast<void **>(&v), 0, 4, sizeof(ColourVertex), 0));
    // Adding to x reads the old position through the lock, so this also relies on the buffer still
    // showing its earlier contents. The square moves from 10-30 to 50-70 and turns green.
    for (int i = 0; i < 4; i++) {
        v[i].x += 40;
        v[i].colour = 0xFF00FF00;
    }
    UnlockVertexBuffer(vb);
    // No stream is set again: the binding made by SetVertexStream still holds after the buffer was
    // locked and rewritten.
    DrawVertexBufferPrimitive(gpu::PT_TRIANGLESTRIP, 0, 2);
    EXPECT_TRUE(Near(Pixel(60, 20), 0xFF00FF00, 0));
    // Base vertex 3 with four vertices would reach vertex 6, and the buffer ends at vertex 3. The
    // range has to be tested before the driver sees the draw.
    EXPECT_EQ(Dev()->DrawIndexedPrimitive(gpu::PT_TRIANGLELIST, 3, 0, 4, 0, 2), gpu::ERR_INVALID_CALL)
        << "a base vertex that reaches past the buffer is refused, not read";
    FreeIndexBuffer(ib);
    FreeVertexBuffer(vb);
}

// ---- textures on the device --------------------------------------------------------------------

TEST_F(GlDevres, EveryOfferedFormatSamplesTheColourItHolds)
{
    // One texel value per mode, repeated over an 8 x 8 level, and the colour it stands for.
    struct Case { uint16_t mode; uint32_t texel; uint32_t argb; int tol; };
    // Narrow channels are widened to eight bits. In ARGB 4444, 0x8C41 repeats each digit to give
    // 88 CC 44 11. In RGB 332, 0xE3 is 111 000 11 and becomes FF 00 FF. The 565 case allows a
    // difference of 1, since 16 x 255 / 31 and 32 x 255 / 63 are not whole numbers.
    const Case cases[] = {
        {RM_RGB_332, 0xE3, 0xFFFF00FF, 0},
        {RM_A_8, 0x80, 0x80FFFFFF, 0},
        {RM_I_8, 0x60, 0xFF606060, 0},
        {RM_AI_44, 0x9C, 0x99CCCCCC, 0},
        {RM_P_8, 7, 0xFF1080F0, 0},
        {RM_RGB_565, 0x841F, 0xFF8482FF, 1},
        {RM_16BIT, 0x07E0, 0xFF00FF00, 0},
        {RM_ARGB_1555, 0x83E0, 0xFF00FF00, 0},
        {RM_ARGB_4444, 0x8C41, 0x88CC4411, 0},
        {RM_AI_88, 0xA030, 0xA0303030, 0},
        {RM_AP_88, 0x4007, 0x401080F0, 0},
        {RM_ARGB_8888, 0x80C04020, 0x80C04020, 0},
        {RM_AXYZ_8888, 0x11223344, 0x11223344, 0},
        {RM_ARGB_8332, 0x601C, 0x6000FF00, 0},
    };
    const uint8_t palette[4] = {0x10, 0x80, 0xF0, 0xFF};   // entry 7: red, green, blue, alpha
    float x = 0;
    for (const Case &c : cases) {
        const uint32_t bpp = GetBytesPerPixel(c.mode);
        std::vector<uint8_t> texels(64 * bpp);
        for (uint32_t i = 0; i < 64; i++) {
            // Copies the low bytes of the texel value, as many as the mode uses. On a
            // little-endian machine these are the bytes as they lie in the texture, so one 32-bit
            // field can describe the modes of one, two and four bytes.
            std::memcpy(&texels[i * bpp], &c.texel, bpp);
        }
        T_TEXTURE *t = MakeTexture(c.mode, 8, texels);
        if (t->palette != nullptr) {
            // Palette entries are four bytes, so entry 7 begins at byte 28. The two palette cases
            // both carry index 7, and the palette has to be filled before the texels are
            // downloaded.
            std::memcpy(t->palette + 7 * 4, palette, 4);
        }
        t->device = CreateD3DTexture(t);
        ASSERT_NE(t->device, NO_DEVICE_TEXTURE) << format_names[c.mode];
        EXPECT_EQ(t->format, c.mode) << format_names[c.mode] << " is offered: no conversion";
        DownloadTexture(t);
        // Clears the remembered binding of stage 0, so nothing left from the previous case can
        // stand in for binding this texture.
        _LimnerBase.display->bound[0] = nullptr;
        SetActiveTexture(0, t);
        DrawTexture(t->device, x, 0, 8);
        EXPECT_TRUE(Near(Pixel(int32_t(x) + 3, 4), c.argb, c.tol)) << format_names[c.mode];
        SetActiveTexture(0, nullptr);
        ReleaseD3DTexture(t->device, t->datasize);
        // The device pointer is dead once released. The marker is stored before DropTexture runs,
        // so that freeing the texture does not meet the old pointer.
        t->device = NO_DEVICE_TEXTURE;
        DropTexture(t);
        // Each square is 8 pixels wide, and a step of 10 leaves a gap, so one format's result
        // cannot be mistaken for its neighbour's.
        x += 10;
    }
    EXPECT_EQ(GetVideoMemoryUsage(1), 0u) << "every texture's bytes came off again";
}

TEST_F(GlDevres, AnAlphaOnlyTextureDrawsTheVertexColourByItsAlphaOverTheBackground)
{
    // Columns of alpha 0, 0x40, 0x80, 0xFF; drawn as sprites are: texture times vertex colour, blended.
    std::vector<uint8_t> texels(64);
    for (uint32_t i = 0; i < 64; i++) {
        // Two texels share a value: i % 8 / 2 counts 0 to 3, giving 0, 0x40, 0x80 and 0xC0. The
        // last pair adds 0x3F to reach full alpha, 0xFF.
        texels[i] = uint8_t(std::min(255u, (i % 8 / 2) * 0x40u + (i % 8 >= 6 ? 0x3Fu : 0u)));
    }
    T_TEXTURE *t = MakeTexture(RM_A_8, 8, texels);
    t->device = CreateD3DTexture(t);
    ASSERT_NE(t->device, NO_DEVICE_TEXTURE);
    EXPECT_EQ(t->format, RM_A_8) << "the texel data keeps its one byte per texel";
    DownloadTexture(t);

    gpu::Device *d = Dev();
    // The background goes down while blending is still off. It is 64 pixels wide and the sprite
    // 32, which leaves untouched background to check at x = 40.
    DrawColour(0, 0, 64, 16, 0xFF2040C0);
    d->SetRenderState(gpu::RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(gpu::RS_SRCBLEND, gpu::BLEND_SRCALPHA);
    d->SetRenderState(gpu::RS_DESTBLEND, gpu::BLEND_INVSRCALPHA);
    d->SetTextureStageState(0, gpu::TSS_COLOROP, gpu::TOP_MODULATE);
    d->SetTextureStageState(0, gpu::TSS_COLORARG2, gpu::TA_DIFFUSE);
    d->SetTextureStageState(0, gpu::TSS_ALPHAOP, gpu::TOP_MODULATE);
    d->SetTextureStageState(0, gpu::TSS_ALPHAARG2, gpu::TA_DIFFUSE);
    SetTextureSource(0, t->device);
    d->SetFVF(FVF_SCREEN_TEX);
    const uint32_t orange = 0xFFFF8000;
    // Eight texels are stretched over 32 pixels, so each alpha value fills a band of 8. The
    // columns read later, 2, 10, 18 and 26, fall well inside the bands and away from their edges.
    const TexVertex v[4] = {{0, 0, 0, 1, orange, 0, 0}, {32, 0, 0, 1, orange, 1, 0},
                            {0, 8, 0, 1, orange, 0, 1}, {32, 8, 0, 1, orange, 1, 1}};
    ASSERT_EQ(d->DrawPrimitiveUP(gpu::PT_TRIANGLESTRIP, 2, v, sizeof(TexVertex)), gpu::OK);
    d->SetRenderState(gpu::RS_ALPHABLENDENABLE, 0);
    d->SetTextureStageState(0, gpu::TSS_COLOROP, gpu::TOP_SELECTARG1);
    d->SetTextureStageState(0, gpu::TSS_ALPHAOP, gpu::TOP_SELECTARG1);

    // Background 20 40 C0, orange FF 80 00: each channel moves from the one to the other by alpha.
    const struct { int32_t x; uint32_t alpha; } columns[] = {{2, 0x00}, {10, 0x40}, {18, 0x80}, {26, 0xFF}};
    for (const auto &c : columns) {
        // Worked for alpha 0x40: red is (32 x 191 + 255 x 64) / 255 = 87, green is 80 and blue
        // 143, so 0xFF57508F is expected. The tolerance of 2 covers the rounding of the blend.
        const auto mix = [&](uint32_t from, uint32_t to) { return (from * (255 - c.alpha) + to * c.alpha) / 255; };
        const uint32_t want = 0xFF000000u | mix(0x20, 0xFF) << 16 | mix(0x40, 0x80) << 8 | mix(0xC0, 0x00);
        // The blend factors apply to the alpha channel as well, so the back buffer's alpha is no
        // longer 0xFF. It is forced to that value here so that only the colour is compared.
        EXPECT_TRUE(Near(Pixel(c.x, 4) | 0xFF000000u, want, 2)) << "alpha " << c.alpha;
    }
    EXPECT_TRUE(Near(Pixel(40, 4), 0xFF2040C0, 0)) << "beside the sprite the background stays";

    // A region upload and a read back keep the one byte per texel.
    t->data[0] = 0x11;
    T_RPOS r = {0, 0, 1, 1};
    DownloadTextureRegion(t, &r);
    // The memory copy is wiped so that whatever comes back must have come from the device. One
    // changed texel among 63 old ones then proves both the region upload and the read back.
    std::memset(t->data, 0, t->datasize);
    ReadBackTexture(t);
    texels[0] = 0x11;
    EXPECT_EQ(std::vector<uint8_t>(t->data, t->data + t->datasize), texels);
    d->SetTexture(0, nullptr);
    ReleaseD3DTexture(t->device, t->datasize);
    t->device = NO_DEVICE_TEXTURE;
    DropTexture(t);
}

TEST_F(GlDevres, DxtLevelsFromTheCompressorRenderWithinTolerance)
{
    // Left half red, right half blue, top rows half transparent: one block column each.
    std::vector<uint32_t> argb(64);
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            // Colour changes at column 4 and alpha at row 4, exactly on the block borders. No
            // block has to mix two colours or two alphas, so the loss measured is that of storing
            // the values.
            argb[y * 8 + x] = (y < 4 ? 0x80000000u : 0xFF000000u) | (x < 4 ? 0xFF0000u : 0x0000FFu);
        }
    }
    struct Case { uint16_t mode; bool alpha; };
    const Case cases[] = {{RM_DXT1, false}, {RM_DXT3, true}, {RM_DXT5, true}};
    float at = 0;
    for (const Case &c : cases) {
        std::vector<uint8_t> blocks(64);
        // Four blocks cover 8 x 8 texels: 32 bytes for DXT1, 64 for DXT3 and DXT5. The largest
        // case sets the buffer size, and a negative result from the compressor means failure.
        ASSERT_GE(CompressDXT(reinterpret_cast<const uint8_t *>(argb.data()), RM_ARGB_8888, blocks.data(), c.mode, 8, 8), 0);
        T_TEXTURE *t = MakeTexture(c.mode, 8, blocks);
        t->device = CreateD3DTexture(t);
        ASSERT_NE(t->device, NO_DEVICE_TEXTURE) << format_names[c.mode];
        DownloadTexture(t);
        DrawTexture(t->device, at, 20, 8);
        const uint32_t topalpha = c.alpha ? 0x80000000u : 0xFF000000u;
        EXPECT_TRUE(Near(Pixel(int32_t(at) + 1, 26), 0xFFFF0000, 8)) << format_names[c.mode];
        EXPECT_TRUE(Near(Pixel(int32_t(at) + 6, 26), 0xFF0000FF, 8)) << format_names[c.mode];
        // The translucent rows are compared for the two modes that store alpha separately.
        // Four-bit alpha cannot hold 0x80 exactly and the nearest value widens to 0x88, hence the
        // wider tolerance of 12 here.
        if (c.mode != RM_DXT1) {
            EXPECT_TRUE(Near(Pixel(int32_t(at) + 1, 21), topalpha | 0xFF0000, 12)) << format_names[c.mode];
        }
        ReleaseD3DTexture(t->device, t->datasize);
        t->device = NO_DEVICE_TEXTURE;
        DropTexture(t);
        at += 10;
    }
}

TEST_F(GlDevres, ASmoothGradientCompressedToDxt1ShowsNoBlocks)
{
    // The gradient as it is (left) and through the DXT1 conversion (right), one texel a pixel.
    constexpr uint16_t kSide = 128;
    T_RASTER source, packed;
    InitRaster(&source);
    InitRaster(&packed);
    AllocRaster(&source, RM_ARGB_8888, kSide, kSide);
    for (uint32_t y = 0; y < kSide; y++) {
        for (uint32_t x = 0; x < kSide; x++) {
            // Red gains 2 per column, green gains 2 per row, and blue loses 1 in both directions.
            // The three channels slope differently, so a block cannot be fitted by luck along a
            // single axis. The largest sum, 127 + 127, keeps blue at 1, so nothing wraps.
            const uint32_t r = x * 2, g = y * 2, b = 255 - (x + y);
            WriteRasterPixel(RM_ARGB_8888, source.data + (y * kSide + x) * 4, 0xFF000000u | r << 16 | g << 8 | b);
        }
    }
    ASSERT_EQ(ConvertRaster(&source, &packed, RM_DXT1), 1);
    const T_RASTER *shown[2] = {&source, &packed};
    for (int i = 0; i < 2; i++) {
        const std::vector<uint8_t> texels(shown[i]->data, shown[i]->data + shown[i]->size);
        T_TEXTURE *t = MakeTexture(shown[i]->mode, kSide, texels);
        t->device = CreateD3DTexture(t);
        ASSERT_NE(t->device, NO_DEVICE_TEXTURE);
        DownloadTexture(t);
        DrawTexture(t->device, float(i * kSide), 0, kSide);
        // The texture can go as soon as it is drawn, because the comparison works on the back
        // buffer. Both pictures stay there side by side, the source at x = 0 and the packed one at
        // x = 128.
        ReleaseD3DTexture(t->device, t->datasize);
        t->device = NO_DEVICE_TEXTURE;
        DropTexture(t);
    }
    const std::vector<uint32_t> px = goldentest::ReadBack(Dev(), 0, 0, 2 * kSide, kSide);
    // No texel strays further than a 565 step and a third of the gradient across a block.
    int worst = 0;
    for (uint32_t y = 0; y < kSide; y++) {
        for (uint32_t x = 0; x < kSide; x++) {
            // One row of the read back holds both pictures, 256 pixels in all. The same texel of
            // the packed picture therefore lies kSide further along the row.
            const uint32_t a = px[y * 2 * kSide + x], b = px[y * 2 * kSide + kSide + x];
            for (int s = 0; s < 24; s += 8) {
                worst = std::max(worst, std::abs(Channel(a, s) - Channel(b, s)));
            }
        }
    }
    // A five-bit channel moves in steps of about 8. Red rises by 6 across the four texels of a
    // block, a third of which is 2, and together they give the limit of 10.
    EXPECT_LE(worst, 10);
    goldentest::ExpectGolden("dxt1_gradient_golden.tga", px, 2 * kSide, kSide);
    FreeRaster(&packed);
    FreeRaster(&source);
}

TEST_F(GlDevres, ADxtTextureUnderABlockIsPaddedToOne)
{
    // One block, both end colours pure red: a 2 x 2 texture of it samples red, in its format.
    const std::vector<uint8_t> block = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    T_TEXTURE *t = MakeTexture(RM_DXT1, 2, block);
    t->device = CreateD3DTexture(t);
    ASSERT_NE(t->device, NO_DEVICE_TEXTURE);
    EXPECT_EQ(t->format, RM_DXT1) << "not converted";
    DownloadTexture(t);
    // Two texels a side are stretched over 8 pixels. Since the block has a single colour, the
    // check does not depend on which texel a pixel lands on.
    DrawTexture(t->device, 0, 40, 8);
    EXPECT_TRUE(Near(Pixel(3, 43), 0xFFFF0000, 0));
    ReleaseD3DTexture(t->device, t->datasize);
    t->device = NO_DEVICE_TEXTURE;
    DropTexture(t);
}

TEST_F(GlDevres, ARefusedFormatIsConvertedOnceWithOneLogLine)
{
    // The log pipe below is a lambda without captures, and such a lambda can still reach a static.
    // The vector outlives the test for the same reason, so it is emptied first in case the test is
    // run repeatedly.
    static std::vector<std::string> lines;
    lines.clear();
    const int32_t kept = _ExecBase.loglevel;
    _ExecBase.loglevel = 3;
    SetPrintfPipe([](char *text) { lines.emplace_back(text); });
    gpu::SetRefusedTextureFormats({gpu::FMT_A4R4G4B4});
    std::vector<uint8_t> texels(256 * 256 * 2);
    for (size_t i = 0; i < texels.size(); i += 2) {
        // The low byte comes first, so each texel is the word 0xFC41. Filling the whole texture
        // with it means any pixel will do for the check at the end.
        texels[i] = 0x41;       // g 4, b 1
        texels[i + 1] = 0xFC;   // a 15, r 12
    }
    T_TEXTURE *t = MakeTexture(RM_ARGB_4444, 256, texels);
    t->device = CreateD3DTexture(t);
    // The pipe and the log level are put back before the next ASSERT, which would leave the test
    // at once on failure and so leave both changed for the tests that follow.
    SetPrintfPipe(nullptr);
    _ExecBase.loglevel = kept;
    ASSERT_NE(t->device, NO_DEVICE_TEXTURE);
    size_t converting = 0;
    for (const std::string &l : lines) {
        converting += l.find("Internally converting texture test") != std::string::npos;
    }
    EXPECT_EQ(converting, 1u);
    EXPECT_EQ(t->format, RM_ARGB_8888) << "the pixel mode became the converted one";
    // The conversion rewrites the texture itself: two bytes per texel have become four. Releasing
    // with t->datasize at the end thus gives back the size that was counted for the converted
    // texture.
    EXPECT_EQ(t->datasize, 256u * 256u * 4u);
    DownloadTexture(t);
    DrawTexture(t->device, 0, 0, 8);
    EXPECT_TRUE(Near(Pixel(2, 2), 0xFFCC4411, 16)) << "four-bit channels widened by the raster conversion";
    ReleaseD3DTexture(t->device, t->datasize);
    t->device = NO_DEVICE_TEXTURE;
    DropTexture(t);
}

TEST_F(GlDevres, BumpMapsAreMadeInTheirOwnSignedFormats)
{
    struct Case { uint16_t mode; uint32_t format; };
    for (const Case &c : {Case{RM_V8U8, gpu::FMT_V8U8}, Case{RM_V16U16, gpu::FMT_V16U16}}) {
        const uint32_t bpp = GetBytesPerPixel(c.mode);
        std::vector<uint8_t> texels(64 * bpp);
        for (size_t i = 0; i < texels.size(); i++) {
            // Because 37 is odd, the byte pattern repeats only after 256 steps. Swapped channels
            // or a shifted row would therefore show in the comparison, and both signs of the
            // signed values occur.
            texels[i] = uint8_t(i * 37);
        }
        T_TEXTURE *t = MakeTexture(c.mode, 8, texels);
        t->device = CreateD3DTexture(t);
        ASSERT_NE(t->device, NO_DEVICE_TEXTURE) << format_names[c.mode];
        EXPECT_EQ(t->format, c.mode) << format_names[c.mode] << ": not converted";
        EXPECT_EQ(t->device->format, c.format) << format_names[c.mode];
        DownloadTexture(t);
        // These texels hold signed offsets and no colours, so they are compared by reading them
        // back and not by drawing. Wiping the memory first makes sure the bytes really come from
        // the device.
        std::memset(t->data, 0, t->datasize);
        ReadBackTexture(t);
        EXPECT_EQ(std::vector<uint8_t>(t->data, t->data + texels.size()), texels) << format_names[c.mode];
        ReleaseD3DTexture(t->device, t->datasize);
        t->device = NO_DEVICE_TEXTURE;
        DropTexture(t);
    }
}

TEST_F(GlDevres, ATextureTheDeviceTakesAtAnotherSizeIsRemadeAtThatSize)
{
    // A cube of 8 x 4 faces: the device takes square faces only, so it becomes 8 x 8.
    auto *t = static_cast<T_TEXTURE *>(AllocMemC(sizeof(T_TEXTURE)));
    T_TEXTURE_DESC d = {};
    d.flags = TEXF_CUBEMAP;
    d.format = RM_ARGB_8888;
    // Levels 3 down to 0 and an aspect of 1 give 8 x 4 faces, as the two checks after InitTexture
    // confirm. A flat colour fills them, so stretching the faces cannot change a texel's value.
    d.smalllod = 0;
    d.largelod = 3;
    d.aspect = 1;
    InitTexture(t, &d);
    t->resource.node.name = const_cast<char *>("test");
    ASSERT_EQ(t->width, 8);
    ASSERT_EQ(t->height, 4);
    auto *texels = reinterpret_cast<uint32_t *>(t->data);
    for (uint32_t i = 0; i < t->datasize / 4; i++) {
        texels[i] = 0xFF20C040;
    }
    t->device = CreateD3DTexture(t);
    ASSERT_NE(t->device, NO_DEVICE_TEXTURE);
    EXPECT_EQ(t->width, 8);
    EXPECT_EQ(t->height, 8);
    EXPECT_EQ(t->aspect, 0);
    // One square face takes 64 + 16 + 4 + 1 = 85 texels, or 340 bytes, and six faces take 2040.
    // The size must be the new one, since it is also what gets released.
    EXPECT_EQ(t->datasize, 6u * 4u * (64 + 16 + 4 + 1)) << "six faces of four levels";
    EXPECT_EQ(t->device->width, 8u);
    EXPECT_EQ(t->device->height, 8u);
    // The pointer is fetched again because the texels now have another size and layout. The one
    // taken before CreateD3DTexture belongs to the old 8 x 4 faces and must not be used any more.
    texels = reinterpret_cast<uint32_t *>(t->data);
    EXPECT_EQ(texels[0], 0xFF20C040u);
    EXPECT_EQ(texels[t->datasize / 4 - 1], 0xFF20C040u) << "the smallest level of the last face";
    ReleaseD3DTexture(t->device, t->datasize);
    t->device = NO_DEVICE_TEXTURE;
    DropTexture(t);
}

TEST_F(GlDevres, ALevelLockIsTightAndReadBackReturnsEveryLevel)
{
    T_TEXTURE_DESC d = {};
    d.format = RM_ARGB_8888;
    d.largelod = 3;
    d.smalllod = 1;
    auto *t = static_cast<T_TEXTURE *>(AllocMemC(sizeof(T_TEXTURE)));
    InitTexture(t, &d);
    // Levels 3 to 1 are 8 x 8, 4 x 4 and 2 x 2, which makes 84 texels or 336 bytes. The smallest
    // level is not 1 x 1, so the device must stop at three levels.
    ASSERT_EQ(t->datasize, (64u + 16u + 4u) * 4u);
    for (uint32_t i = 0; i < t->datasize; i++) {
        t->data[i] = uint8_t(i * 7);
    }
    const std::vector<uint8_t> original(t->data, t->data + t->datasize);
    t->device = CreateD3DTexture(t);
    ASSERT_NE(t->device, NO_DEVICE_TEXTURE);
    EXPECT_EQ(t->mipcount, 3u);
    DownloadTexture(t);
    gpu::LockedRect locked;
    ASSERT_EQ(Dev()->LockTextureLevel(t->device, 0, 1, nullptr, &locked, gpu::LOCK_READONLY), gpu::OK);
    // Level 1 is 4 texels wide. Code that copies a level in one block depends on rows following
    // each other without a gap, and a larger pitch would shear the picture.
    EXPECT_EQ(locked.pitch, 16) << "four texels of four bytes, no padding";
    Dev()->UnlockTextureLevel(t->device, 0, 1);
    std::memset(t->data, 0, t->datasize);
    ReadBackTexture(t);
    EXPECT_EQ(std::vector<uint8_t>(t->data, t->data + t->datasize), original);

    // A region of level 0 uploads only its rows.
    for (uint32_t i = 0; i < 64; i++) {
        reinterpret_cast<uint32_t *>(t->data)[i] = 0xFF00FF00;
    }
    T_RPOS r = {2, 2, 3, 3};
    // Level 0 is now green throughout in memory, but the upload covers just the region. The pixel
    // checked at (100, 100) keeps its old colour only if the call respects those bounds.
    DownloadTextureRegion(t, &r);
    DrawTexture(t->device, 100, 100, 8);
    EXPECT_TRUE(Near(Pixel(103, 103), 0xFF00FF00, 0));
    EXPECT_FALSE(Near(Pixel(100, 100), 0xFF00FF00, 0)) << "outside the region the old texels stay";
    ReleaseD3DTexture(t->device, t->datasize);
    t->device = NO_DEVICE_TEXTURE;
    // This texture was set up by hand and was given no name, so FreeTexture can be called directly
    // instead of DropTexture.
    FreeTexture(t);
}

TEST_F(GlDevres, DrawingIntoATargetIsReadBackByItsLock)
{
    std::vector<uint8_t> none;
    T_TEXTURE *t = MakeTexture(RM_ARGB_8888, kSize, none, TEXF_RENDERTARGET);
    t->device = CreateD3DTexture(t);
    ASSERT_NE(t->device, NO_DEVICE_TEXTURE);
    // Taken after the target exists, so the figure includes it. The check near the end expects
    // exactly t->datasize to come off again.
    const uint32_t targets = GetVideoMemoryUsage(1);
    SetTextureRenderTarget(t);
    Dev()->Clear(0, nullptr, gpu::CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    DrawColour(0, 0, 16, 16, 0xFFFF0000);
    // The back buffer has to be the target again before Pixel reads it. It should still be black,
    // which shows that neither the clear nor the quad leaked out of the texture.
    RestoreRenderTarget();
    EXPECT_TRUE(Near(Pixel(40, 40), 0xFF000000, 0)) << "the back buffer was not drawn into";
    ReadBackTexture(t);
    const auto *texels = reinterpret_cast<const uint32_t *>(t->data);
    // Row 4, column 4 lies in the 16 x 16 quad, and (40, 40) outside it shows the clear colour.
    // With the red corner expected at the top left, a target stored upside down would fail.
    EXPECT_TRUE(Near(texels[4 * kSize + 4], 0xFFFF0000, 0)) << "the drawn quad, top left";
    EXPECT_TRUE(Near(texels[40 * kSize + 40], 0xFF0000FF, 0)) << "the clear colour";

    // The target as a texture: its top-left quarter is red on the screen too.
    Dev()->SetTexture(0, nullptr);
    DrawTexture(t->device, 200, 200, float(kSize));
    EXPECT_TRUE(Near(Pixel(204, 204), 0xFFFF0000, 0));
    EXPECT_TRUE(Near(Pixel(250, 250), 0xFF0000FF, 0));
    ReleaseD3DTexture(t->device, t->datasize);
    t->device = NO_DEVICE_TEXTURE;
    EXPECT_EQ(GetVideoMemoryUsage(1), targets - t->datasize);
    DropTexture(t);
}

TEST_F(GlDevres, MipGenerationFillsTheLowerLevelsOfATarget)
{
    T_TEXTURE_DESC d = {};
    d.flags = TEXF_RENDERTARGET;
    d.format = RM_ARGB_8888;
    d.largelod = 3;
    // Levels 3 and 2 give two levels, 8 x 8 and 4 x 4. The clear reaches level 0, so the colour
    // can get into level 1 only through the mip generation.
    d.smalllod = 2;
    auto *t = static_cast<T_TEXTURE *>(AllocMemC(sizeof(T_TEXTURE)));
    InitTexture(t, &d);
    t->device = CreateD3DTexture(t);
    ASSERT_NE(t->device, NO_DEVICE_TEXTURE);
    ASSERT_EQ(t->device->levels, 2u);
    SetTextureRenderTarget(t);
    Dev()->Clear(0, nullptr, gpu::CLEAR_TARGET, 0xFF20C040, 1.0f, 0);
    RestoreRenderTarget();
    // Comes after the target is restored, so the texture is no longer being drawn into while its
    // lower level is made from it.
    GenerateTextureMipLevels(t);
    gpu::LockedRect locked;
    ASSERT_EQ(Dev()->LockTextureLevel(t->device, 0, 1, nullptr, &locked, gpu::LOCK_READONLY), gpu::OK);
    // Index 5 is texel (1, 1) of the 4 x 4 level. Averaging equal texels gives the same colour,
    // and the tolerance of 1 leaves room for rounding in the filter.
    EXPECT_TRUE(Near(static_cast<uint32_t *>(locked.bits)[5], 0xFF20C040, 1));
    Dev()->UnlockTextureLevel(t->device, 0, 1);
    ReleaseD3DTexture(t->device, t->datasize);
    t->device = NO_DEVICE_TEXTURE;
    FreeTexture(t);
}

TEST_F(GlDevres, CubeFacesAndSphereMapsComeFromTheEnvironmentPass)
{
    // The renderer must exist before BeginEnvMapRender, and its size matches the 16-texel faces of
    // the cube below.
    ASSERT_TRUE(SetEnvMapRenderSize(16));
    if (!EnvMapRendererExists()) {
        GTEST_SKIP() << "an interim SetEnvMapRenderSize that makes no renderer is linked";
    }
    // Six different colours, one per face, so a swapped or missing face can be told from the
    // result. Indices 2 and 4 stand for +Y and +Z, which the sphere checks rely on.
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
    std::vector<uint8_t> none;
    T_TEXTURE *cube = MakeTexture(RM_ARGB_8888, 16, none, TEXF_RENDERTARGET | TEXF_CUBEMAP);
    cube->device = CreateD3DTexture(cube);
    ASSERT_NE(cube->device, NO_DEVICE_TEXTURE);
    BeginEnvMapRender(cube);
    for (uint32_t f = 0; f < 6; f++) {
        SetEnvMapFace(f);
        Dev()->Clear(0, nullptr, gpu::CLEAR_TARGET, colours[f], 1.0f, 0);
    }
    EndEnvMapRender();
    ReadBackTexture(cube);
    const auto *strip = reinterpret_cast<const uint32_t *>(cube->data);
    for (uint32_t f = 0; f < 6; f++) {
        // The faces lie side by side, so a row is 6 x 16 = 96 texels long. For face 2 the texel is
        // 5 x 96 + 2 x 16 + 5 = 517, five in and five down from that face's corner.
        EXPECT_TRUE(Near(strip[5 * 16 * 6 + f * 16 + 5], colours[f], 0)) << "face " << f << " in the strip";
    }

    // Without the cube flag the same six-face pass ends in a sphere map. The faces are drawn
    // exactly as before, and EndEnvMapRender must run before the result can be read.
    T_TEXTURE *sphere = MakeTexture(RM_ARGB_8888, 32, none, TEXF_RENDERTARGET);
    sphere->device = CreateD3DTexture(sphere);
    BeginEnvMapRender(sphere);
    for (uint32_t f = 0; f < 6; f++) {
        SetEnvMapFace(f);
        Dev()->Clear(0, nullptr, gpu::CLEAR_TARGET, colours[f], 1.0f, 0);
    }
    EndEnvMapRender();
    ReadBackTexture(sphere);
    const auto *s = reinterpret_cast<const uint32_t *>(sphere->data);
    EXPECT_TRUE(Near(s[16 * 32 + 16], colours[4], 0)) << "the centre reflects the view axis: +Z";
    // Two answers are accepted because the direction at the rim is close to the border between two
    // faces, and small rounding can decide for either.
    EXPECT_TRUE(Near(s[16 * 32 + 31], colours[1], 0) || Near(s[16 * 32 + 31], colours[5], 0))
        << "the rim reflects behind";
    EXPECT_TRUE(Near(s[1 * 32 + 16], colours[2], 0)) << "the top edge points up: +Y";
    for (T_TEXTURE *t : {cube, sphere}) {
        ReleaseD3DTexture(t->device, t->datasize);
        t->device = NO_DEVICE_TEXTURE;
        DropTexture(t);
    }
    // Removes the renderer again, so it does not remain when the fixture closes the device.
    SetEnvMapRenderSize(0);
}

TEST_F(GlDevres, APixelProgramReadsItsConstants)
{
    T_PROGRAM_SHADER ps = {"uniform vec4 pc[2];\nvoid main() { gl_FragColor = pc[1]; }\n", nullptr};
    ASSERT_EQ(CreateFragmentProgramShader(&ps), gpu::OK);
    SetFragmentProgram(ps.shader);
    const float constants[8] = {1, 1, 1, 1, 0.0f, 1.0f, 0.0f, 1.0f};
    // Two vectors of four floats go in from register 0. The first is white and the second green,
    // so a program that read register 0 by mistake would paint white and not green.
    SetFragmentProgramConstant(0, constants, 2);
    DrawColour(0, 0, 8, 8, 0xFFFF0000);
    EXPECT_TRUE(Near(Pixel(3, 3), 0xFF00FF00, 0)) << "the program's constant, not the vertex colour";
    // The program stays in force across draws until it is unbound. The second square is drawn
    // through the same helper, which shows that the fixed stages take over again before the shader
    // is released.
    SetFragmentProgram(nullptr);
    DrawColour(10, 0, 8, 8, 0xFFFF0000);
    EXPECT_TRUE(Near(Pixel(13, 3), 0xFFFF0000, 0)) << "unbound: the fixed stages again";
    ReleaseProgramShader(&ps);
    EXPECT_EQ(ps.shader, nullptr);
    T_PROGRAM_SHADER bad = {"this is not GLSL", nullptr};
    EXPECT_NE(CreateFragmentProgramShader(&bad), gpu::OK);
}

TEST_F(DeviceTest, NoVertexProgramWithoutVertexShaders)
{
    UseOne(SmallAdapter(640, 480));
    Open(0, 1);
    EXPECT_EQ(GetVertexProgramVersion(), 0x101u);
    // Overwrites the stored capabilities to imitate a device with no vertex shaders; the low word
    // of the version is 0. The creation call must then fail with the general failure code and
    // leave the shader pointer null.
    _PillState.caps.vertexshaderversion = 0xFFFE0000;
    T_PROGRAM_SHADER vs = {"void main() { gl_Position = ftransform(); }", nullptr};
    Dev()->ClearLog();
    EXPECT_EQ(CreateVertexProgramShader(&vs), 0x80004005u);
    EXPECT_EQ(vs.shader, nullptr);
}

TEST_F(DeviceTest, TheEnvironmentRendererIsMadeOnceAndCountedOnce)
{
    UseOne(SmallAdapter(640, 480));
    Open(0, 1);
    const uint32_t before = GetVideoMemoryUsage(0);
    ASSERT_TRUE(SetEnvMapRenderSize(256));
    // The exact cost of the renderer is not fixed here, only that it is counted. The comparisons
    // after it require that asking for the same size adds nothing and that size 0 brings the
    // counter back to its start.
    const uint32_t with = GetVideoMemoryUsage(0);
    EXPECT_GT(with, before);
    ASSERT_TRUE(SetEnvMapRenderSize(256));
    EXPECT_EQ(GetVideoMemoryUsage(0), with) << "the same size again makes nothing";
    ASSERT_TRUE(SetEnvMapRenderSize(0));
    EXPECT_EQ(GetVideoMemoryUsage(0), before);
    EXPECT_FALSE(EnvMapRendererExists());
}

TEST_F(GlDevres, ATextureMadeOnALoaderThreadDrawsOnTheDisplayThread)
{
    std::atomic<bool> done{false};
    T_TEXTURE *made = nullptr;
    // The loader holds the display device from before the texture is made until it is uploaded, so
    // no frame is drawn in between. It raises done after letting go of the device, and it makes no
    // assertions, leaving the checks to the main thread.
    std::thread loader([&] {
        LockDisplayDevice();
        std::vector<uint8_t> texels(64 * 4);
        for (size_t i = 0; i < 64; i++) {
            const uint32_t c = 0xFF30A050;
            std::memcpy(&texels[i * 4], &c, 4);
        }
        made = MakeTexture(RM_ARGB_8888, 8, texels);
        made->device = CreateD3DTexture(made);
        DownloadTexture(made);
        UnlockDisplayDevice();
        done = true;
    });
    // The display thread keeps drawing frames meanwhile; the loader gets the device between them.
    while (!done) {
        DrawColour(300, 300, 4, 4, 0xFF808080);
        PresentScreen();
    }
    // Joining comes before the first assertion, because an early return with the thread still
    // joinable would end the whole program.
    loader.join();
    ASSERT_NE(made->device, NO_DEVICE_TEXTURE);
    DrawTexture(made->device, 0, 0, 8);
    EXPECT_TRUE(Near(Pixel(4, 4), 0xFF30A050, 0));
    ReleaseD3DTexture(made->device, made->datasize);
    made->device = NO_DEVICE_TEXTURE;
    DropTexture(made);
}

// ---- points, declarations and bump mapping ---------------------------------------------------

gpu::Matrix Identity()
{
    // The braces set all sixteen elements to zero. Elements 0, 5, 10 and 15 are the diagonal, so
    // the layout by rows or by columns makes no difference here.
    gpu::Matrix m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

// One point with its own size, in the order the device expects for position, point size and
// diffuse colour. The assertion after it guards against padding, since sizeof is used as the
// stride.
struct SpriteVertex {
    float x, y, z, size;
    uint32_t colour;
};
static_assert(sizeof(SpriteVertex) == 20);

// The covered (not black) pixels of a square around the screen's centre: their bounds.
struct Covered { int32_t left, top, right, bottom; uint32_t count; };

// Sets the three transforms to identity, so vertex coordinates are clip coordinates: (0, 0) is the
// screen's centre at (320, 240), and -1 to 1 spans the screen.
class GlPoints : public GlDevres {
protected:
    void SetUp() override
    {
        GlDevres::SetUp();
        const gpu::Matrix identity = Identity();
        for (uint32_t which : {gpu::TS_WORLD, gpu::TS_VIEW, gpu::TS_PROJECTION}) {
            Dev()->SetTransform(which, &identity);
        }
    }
    Covered Cover()
    {
        constexpr int32_t kFrom = 320 - 40, kSide = 80;
        std::vector<uint32_t> px(kSide * kSide);
        EXPECT_EQ(Dev()->ReadBackBuffer(kFrom, 240 - 40, kSide, kSide, px.data(), kSide * 4), gpu::OK);
        // The bounds start outside any possible pixel, so the first one found sets all four. They
        // are inclusive, which is why a side is right - left + 1. With nothing drawn, count stays
        // 0 and right and bottom stay -1.
        Covered c{1000, 1000, -1, -1, 0};
        for (int32_t y = 0; y < kSide; y++) {
            for (int32_t x = 0; x < kSide; x++) {
                // Alpha is masked off, because the clear colour is opaque black and would
                // otherwise count as covered.
                if ((px[size_t(y) * kSide + x] & 0xFFFFFF) != 0) {
                    c.left = std::min(c.left, kFrom + x);
                    c.right = std::max(c.right, kFrom + x);
                    c.top = std::min(c.top, 200 + y);
                    c.bottom = std::max(c.bottom, 200 + y);
                    c.count++;
                }
            }
        }
        return c;
    }
    void Clear() { Dev()->Clear(0, nullptr, gpu::CLEAR_TARGET, 0xFF000000, 1.0f, 0); }
};

TEST_F(GlPoints, ASpriteCoversItsSizeWithTheTextureCornersAtItsCorners)
{
    gpu::Texture *tex = nullptr;
    ASSERT_EQ(Dev()->CreateTextureEx(2, 2, 1, 0, gpu::FMT_A8R8G8B8, gpu::POOL_MANAGED, false, &tex), gpu::OK);
    gpu::LockedRect locked;
    ASSERT_EQ(Dev()->LockTextureLevel(tex, 0, 0, nullptr, &locked, 0), gpu::OK);
    const uint32_t corners[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};   // rows top first
    std::memcpy(locked.bits, corners, sizeof(corners));
    Dev()->UnlockTextureLevel(tex, 0, 0);
    Dev()->SetTexture(0, tex);
    // Selecting the mode also sets the vertex format, as the next check shows. The vertex can then
    // be drawn without a format call of its own.
    SetPointSpriteMode(1);
    EXPECT_EQ(Dev()->GetFVF(), gpu::FVF_XYZ | gpu::FVF_PSIZE | gpu::FVF_DIFFUSE);
    const SpriteVertex v = {0.0f, 0.0f, 0.5f, 32.0f, 0xFFFFFFFF};
    ASSERT_EQ(Dev()->DrawPrimitiveUP(gpu::PT_POINTLIST, 1, &v, sizeof(v)), gpu::OK);
    const Covered c = Cover();
    // 1024 pixels within bounds of 32 by 32 mean a solid square with no holes. The bounds alone
    // would also accept a ring or a circle.
    EXPECT_EQ(c.count, 32u * 32u);
    EXPECT_EQ(c.right - c.left + 1, 32);
    EXPECT_EQ(c.bottom - c.top + 1, 32);
    EXPECT_TRUE(Near(Pixel(c.left, c.top), corners[0], 0)) << "texel (0, 0) at the top left";
    EXPECT_TRUE(Near(Pixel(c.right, c.top), corners[1], 0));
    EXPECT_TRUE(Near(Pixel(c.left, c.bottom), corners[2], 0));
    EXPECT_TRUE(Near(Pixel(c.right, c.bottom), corners[3], 0));
    // The texture is unbound before it is released, so stage 0 is not left pointing at a texture
    // that is gone.
    Dev()->SetTexture(0, nullptr);
    Dev()->ReleaseTextureEx(tex);
    SetPointSpriteMode(0);
    EXPECT_EQ(Dev()->GetFVF(), FVF_SCREEN);
}

TEST_F(GlPoints, ScaledSpritesFollowTheDistanceFormula)
{
    // size = viewport height x size x sqrt(1 / (A + B d + C d^2)); with only C, 480 x 0.05 / d.
    SetPointSpriteMode(3);
    // No texture is bound in this test, so the colour has to come from the vertex. It is set back
    // to the texture at the end.
    Dev()->SetTextureStageState(0, gpu::TSS_COLORARG1, gpu::TA_DIFFUSE);
    const float a = 0.0f, b = 0.0f, cc = 1.0f;
    // Render states carry 32-bit integers, so the floats are passed by their bit pattern. A plain
    // cast of 1.0f would store the integer 1, which read as a float is almost zero.
    Dev()->SetRenderState(gpu::RS_POINTSCALE_A, std::bit_cast<uint32_t>(a));
    Dev()->SetRenderState(gpu::RS_POINTSCALE_B, std::bit_cast<uint32_t>(b));
    Dev()->SetRenderState(gpu::RS_POINTSCALE_C, std::bit_cast<uint32_t>(cc));
    struct Case { float distance; int32_t side; };
    // With the identity view and x = y = 0, z is the distance itself. The sides are 480 x 0.05 /
    // 0.5 = 48 and 480 x 0.05 / 0.8 = 30, and both fit in the 80-pixel square that Cover reads.
    for (const Case &c : {Case{0.5f, 48}, Case{0.8f, 30}}) {
        Clear();
        const SpriteVertex v = {0.0f, 0.0f, c.distance, 0.05f, 0xFFFFFFFF};
        ASSERT_EQ(Dev()->DrawPrimitiveUP(gpu::PT_POINTLIST, 1, &v, sizeof(v)), gpu::OK);
        const Covered got = Cover();
        EXPECT_EQ(got.right - got.left + 1, c.side) << c.distance;
        EXPECT_EQ(got.bottom - got.top + 1, c.side) << c.distance;
    }
    Dev()->SetTextureStageState(0, gpu::TSS_COLORARG1, gpu::TA_TEXTURE);
    SetPointSpriteMode(0);
}

// The 36-byte default vertex: position, normal, colour, one coordinate pair.
struct DeclVertex {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(DeclVertex) == 36);

TEST_F(GlPoints, TheDefaultDeclarationDrawsAndAVertexFormatTakesOverAtOnce)
{
    Dev()->SetTextureStageState(0, gpu::TSS_COLORARG1, gpu::TA_DIFFUSE);
    SetDefaultVertexDeclaration();
    ASSERT_NE(Dev()->GetVertexDeclaration(), nullptr);
    const uint32_t green = 0xFF00FF00;
    // In clip coordinates the apex is at y = 0.5, which is screen row 120. The centre of the
    // screen is therefore inside the triangle, and row 100 is just above it.
    DeclVertex tri[3] = {{-0.5f, -0.5f, 0.5f, 0, 0, 1, green, 0, 0}, {0.5f, -0.5f, 0.5f, 0, 0, 1, green, 1, 0},
                         {0.0f, 0.5f, 0.5f, 0, 0, 1, green, 0, 1}};
    DrawTriangleListUP(tri, 3, sizeof(DeclVertex));
    EXPECT_TRUE(Near(Pixel(320, 240), green, 0));
    EXPECT_TRUE(Near(Pixel(320, 100), 0xFF000000, 0)) << "outside the triangle";
    Dev()->SetTextureStageState(0, gpu::TSS_COLORARG1, gpu::TA_TEXTURE);
    // DrawColour sets vertex format 0x44. Had the declaration stayed in force, the 20-byte
    // vertices would be read as 36-byte ones and the square would not appear as drawn.
    DrawColour(0, 0, 8, 8, 0xFFFF0000);
    EXPECT_EQ(Dev()->GetVertexDeclaration(), nullptr) << "a vertex format replaces the declaration";
    EXPECT_TRUE(Near(Pixel(3, 3), 0xFFFF0000, 0));
}

// Stage 0 holds a V8U8 ramp (du grows by one step per column) under BUMPENVMAP, stage 1 an
// environment whose texel (x, y) has red 16x and green 16y. The matrix turns one du step
// into one environment texel, so pixel column c shows environment column 2c - 8.
TEST_F(GlDevres, ABumpStageShiftsTheNextStagesCoordinates)
{
    gpu::Device *d = Dev();
    gpu::Texture *bump = nullptr, *env = nullptr;
    ASSERT_EQ(d->CreateTextureEx(16, 16, 1, 0, gpu::FMT_V8U8, gpu::POOL_MANAGED, false, &bump), gpu::OK);
    ASSERT_EQ(d->CreateTextureEx(16, 16, 1, 0, gpu::FMT_A8R8G8B8, gpu::POOL_MANAGED, false, &env), gpu::OK);
    gpu::LockedRect locked;
    ASSERT_EQ(d->LockTextureLevel(bump, 0, 0, nullptr, &locked, 0), gpu::OK);
    auto *duv = static_cast<int8_t *>(locked.bits);
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            // The offset runs from -64 in column 0 through 0 in column 8 to 56 in column 15. All
            // of these fit a signed byte.
            duv[(y * 16 + x) * 2] = int8_t((x - 8) * 8);   // du
            duv[(y * 16 + x) * 2 + 1] = 0;                // dv
        }
    }
    d->UnlockTextureLevel(bump, 0, 0);
    ASSERT_EQ(d->LockTextureLevel(env, 0, 0, nullptr, &locked, 0), gpu::OK);
    auto *texels = static_cast<uint32_t *>(locked.bits);
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            texels[y * 16 + x] = 0xFF000000u | (x * 16) << 16 | (y * 16) << 8;
        }
    }
    d->UnlockTextureLevel(env, 0, 0);
    // du = byte / 127, so 127 / 128 moves du's step of 8 / 127 to 1/16: one texel.
    const float m00 = 127.0f / 128.0f, zero = 0.0f;
    d->SetTextureStageState(0, gpu::TSS_COLOROP, gpu::TOP_BUMPENVMAP);
    d->SetTextureStageState(0, gpu::TSS_BUMPENVMAT00, std::bit_cast<uint32_t>(m00));
    d->SetTextureStageState(0, gpu::TSS_BUMPENVMAT01, std::bit_cast<uint32_t>(zero));
    d->SetTextureStageState(0, gpu::TSS_BUMPENVMAT10, std::bit_cast<uint32_t>(zero));
    d->SetTextureStageState(0, gpu::TSS_BUMPENVMAT11, std::bit_cast<uint32_t>(m00));
    // The bump texture supplies offsets and no usable alpha. The vertices have no colour, so the
    // diffuse value is opaque white, and stage 1 passes that alpha on as 0xFF.
    d->SetTextureStageState(0, gpu::TSS_ALPHAARG1, gpu::TA_DIFFUSE);
    d->SetTextureStageState(1, gpu::TSS_COLOROP, gpu::TOP_SELECTARG1);
    d->SetTextureStageState(1, gpu::TSS_COLORARG1, gpu::TA_TEXTURE);
    d->SetTextureStageState(1, gpu::TSS_ALPHAOP, gpu::TOP_SELECTARG1);
    d->SetTextureStageState(1, gpu::TSS_ALPHAARG1, gpu::TA_CURRENT);
    d->SetTextureStageState(2, gpu::TSS_COLOROP, gpu::TOP_DISABLE);
    for (uint32_t s = 0; s < 2; s++) {
        d->SetSamplerState(s, gpu::SAMP_MINFILTER, gpu::TEXF_POINT);
        d->SetSamplerState(s, gpu::SAMP_MAGFILTER, gpu::TEXF_POINT);
        d->SetSamplerState(s, gpu::SAMP_MIPFILTER, gpu::TEXF_NONE);
        // The shifted coordinates leave the texture on both sides: column 0 asks for -8 and column
        // 15 for 22. Clamping makes them show the edge texels, which the std::clamp in the
        // expected value mirrors.
        d->SetSamplerState(s, gpu::SAMP_ADDRESSU, gpu::TADDRESS_CLAMP);
        d->SetSamplerState(s, gpu::SAMP_ADDRESSV, gpu::TADDRESS_CLAMP);
    }
    d->SetTexture(0, bump);
    d->SetTexture(1, env);
    struct Vertex2 {
        float x, y, z, rhw, u0, v0, u1, v1;
    };
    const float x = 99.5f, y = 99.5f, n = 16;   // pixel centres on texel centres
    // Both coordinate sets are the same, so without the bump stage each pixel would show the
    // environment texel of its own column. Whatever differs from that is the effect of the shift.
    const Vertex2 quad[4] = {{x, y, 0, 1, 0, 0, 0, 0}, {x + n, y, 0, 1, 1, 0, 1, 0},
                             {x, y + n, 0, 1, 0, 1, 0, 1}, {x + n, y + n, 0, 1, 1, 1, 1, 1}};
    d->SetFVF(gpu::FVF_XYZRHW | gpu::FVF_TEX2);
    ASSERT_EQ(d->DrawPrimitiveUP(gpu::PT_TRIANGLESTRIP, 2, quad, sizeof(Vertex2)), gpu::OK);
    std::vector<uint32_t> px(16 * 16);
    ASSERT_EQ(d->ReadBackBuffer(100, 100, 16, 16, px.data(), 16 * 4), gpu::OK);
    int wrong = 0;
    for (uint32_t r = 0; r < 16; r++) {
        for (uint32_t c = 0; c < 16; c++) {
            // For column 5 the offset is -24 / 127, times 127 / 128 makes -3 / 16, three texels to
            // the left. That gives 5 - 3 = 2, the same as 2 x 5 - 8.
            const uint32_t column = uint32_t(std::clamp(2 * int(c) - 8, 0, 15));
            const uint32_t want = 0xFF000000u | (column * 16) << 16 | (r * 16) << 8;
            wrong += Near(px[r * 16 + c], want, 0) ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0) << std::hex << px[0] << " " << px[8] << " " << px[15];
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    d->ReleaseTextureEx(bump);
    d->ReleaseTextureEx(env);
}

// ---- window modes and memory ----------------------------------------------------------------

TEST_F(DeviceTest, FullScreenAndWindowedResetsSetTheWindow)
{
    if (devicetest::NoVideo()) {
        GTEST_SKIP() << devicetest::kNoVideo;
    }
    // The window is made at 320 x 200 on purpose. The 640 x 480 expected later can then come only
    // from the device sizing the window.
    gpu::Window *window = gpu::CreateMainWindow("", 320, 200, false);
    ASSERT_NE(window, nullptr);
    gpu::FakeSystem s;
    s.adapters = {SmallAdapter(640, 480)};
    gpu::UseFakeAdapters(&s);
    ASSERT_TRUE(InitDisplayInterface(window));
    _LimnerBase.adaptorcount = 1;
    Open(0, 1);
    auto last = [&] {
        const std::vector<gpu::Call> &log = Dev()->GetLog();
        // Walks back from the newest entry to find the last change of window mode. Testing before
        // the decrement stops the unsigned index at 0, and if there is no such entry an empty Call
        // is returned for the checks to judge.
        for (size_t i = log.size(); i-- > 0;) {
            if (log[i].kind == gpu::CallKind::WindowMode) {
                return log[i];
            }
        }
        return gpu::Call{};
    };
    struct Step { uint32_t windowed; const char *why; };
    for (const Step &step : {Step{1, "opened windowed"}, Step{0, "reset to full screen"}, Step{1, "and back"}}) {
        // The first step looks at the state left by opening the screen, so it makes no reset. The
        // other two copy the current parameters and change just the mode and the refresh rate,
        // which is 0 in a window.
        if (std::string(step.why) != "opened windowed") {
            gpu::PresentParameters p = Dev()->GetPresentParameters();
            p.windowed = step.windowed;
            p.fullscreenrefresh = step.windowed ? 0 : 60;
            ASSERT_EQ(Dev()->Reset(&p), gpu::OK) << step.why;
        }
        const gpu::Call call = last();
        EXPECT_EQ(call.kind, gpu::CallKind::WindowMode) << step.why;
        EXPECT_EQ(call.index, step.windowed) << step.why;
        EXPECT_EQ(call.state, 640u) << step.why;
        EXPECT_EQ(call.value, 480u) << step.why;
        const gpu::WindowState w = gpu::GetWindowState(window);
        EXPECT_EQ(w.fullscreen, step.windowed == 0) << step.why;
        EXPECT_FALSE(w.bordered) << step.why;
        EXPECT_EQ(w.width, 640) << step.why;
        EXPECT_EQ(w.height, 480) << step.why;
    }
    // The device is closed while its window still exists. The stored window pointer is then
    // cleared, so the TearDown that follows cannot reach the destroyed window.
    CloseAdaptor(0);
    _PillState.displays[0].window = nullptr;
    gpu::DestroyMainWindow(window);
}

TEST_F(DeviceTest, VideoMemoryCountsDownFromTheReportedFigure)
{
    // The figure has to be set before the display is opened, since the display's own total is
    // checked right after. It belongs to the back-end and outlasts the device, so the last line
    // sets another figure for later tests.
    gpu::SetTextureMemoryFigure(64u << 20);
    UseOne(SmallAdapter(640, 480));
    Open(0, 1);
    EXPECT_EQ(_LimnerBase.display->videomemory, 64u << 20) << "the recording device has no driver to ask";
    const uint32_t free = GetFreeVideoMemory();
    gpu::Buffer *b = AllocVertexBuffer(1000, 40, 0, FVF_SCREEN, gpu::POOL_MANAGED);
    ASSERT_NE(b, nullptr);
    // 1000 vertices of 40 bytes take 40000 bytes, and the free figure must fall by exactly that
    // much.
    EXPECT_EQ(GetFreeVideoMemory(), free - 40000);
    FreeVertexBuffer(b);
    gpu::SetTextureMemoryFigure(256u << 20);
}

}  // namespace
