// The texture record: sizes and levels, making textures from rasters, colours, functions
// and the normalisation cube, binding, and the restore of every texture after a loss.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "device_fixture.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "limner/devres.h"
#include "limner/texture.h"

namespace {

using devicetest::DeviceTest;
using devicetest::SmallAdapter;

// An ARGB_8888 raster where each pixel is its own position (x in red, y in green).
T_RASTER PositionRaster(uint16_t w, uint16_t h, uint8_t alpha = 255)
{
    T_RASTER r;
    InitRaster(&r);
    AllocRaster(&r, RM_ARGB_8888, w, h);
    auto *p = reinterpret_cast<uint32_t *>(r.data);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            // The red and green bytes wrap at 256, so column 299 holds red 43. Blue is fixed at
            // 0x40. The caller owns the pixels and releases them with FreeRaster.
            p[y * w + x] = uint32_t(alpha) << 24 | (x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x40;
        }
    }
    return r;
}

// The conversion settings are global and a conversion can change them itself, so they are reset
// both before and after each test. Otherwise a format chosen here would leak into whatever runs
// next.
class TextureSizes : public testing::Test {
protected:
    void SetUp() override { ResetTextureConversionSettings(); }
    void TearDown() override { ResetTextureConversionSettings(); }
};

TEST(TextureLods, LogsAspectsAndLevelSizes)
{
    struct Lod { uint32_t n, k; };
    // The log rounds up: 3 gives 2, not 1. It stops at 11, the log of 2048, so 5000 gives 11 as
    // well, and 0 gives 0 instead of failing.
    for (const Lod &c : {Lod{0, 0}, Lod{1, 0}, Lod{2, 1}, Lod{3, 2}, Lod{2048, 11}, Lod{5000, 11}}) {
        EXPECT_EQ(GetTextureLodLog2(c.n), c.k) << c.n;
    }
    EXPECT_EQ(GetAspectRatioLog2(256, 64), 2);
    EXPECT_EQ(GetAspectRatioLog2(64, 256), -2);
    // 256 / 100 is not a power of two, and such a ratio is expected to count as square.
    EXPECT_EQ(GetAspectRatioLog2(256, 100), 0);
    // Levels run from 256 x 64 down to 4 x 1: 16384 + 4096 + 1024 + 256 + 64 + 16 + 4 = 21844
    // texels of four bytes, which is 87376.
    EXPECT_EQ(CalcLevelsSize(0, 8, 2, RM_ARGB_8888), 87376u) << "the 2 x 0 and 1 x 0 levels take nothing";
    EXPECT_EQ(CalcLevelsSize(2, 4, 0, RM_DXT1), (256u + 64u + 16u) / 2);
    int32_t lods[3];
    // Index 1 receives the log of the largest level and index 0 that of the smallest. Eight levels
    // from 1024 are 10 down to 3, both ends counted.
    CalcTextureLods(lods, 1024, 1024, 8);
    EXPECT_EQ(lods[1], 10);
    EXPECT_EQ(lods[0], 3);
    uint16_t w = 3000, h = 100;
    // Both sides change in place. 3000 x 100 first becomes 2048 x 64, then the width is cut to 8 *
    // 64 = 512.
    MakeTextureSize(&w, &h);
    EXPECT_EQ(w, 512) << "2048 at most, then no more than 8 times the other side";
    EXPECT_EQ(h, 64);
}

TEST_F(TextureSizes, RastersBecomeTexturesOfTheDesignedSizeAndLevels)
{
    struct Case {
        uint16_t w, h;
        uint32_t options;
        uint16_t tw, th;        // level 0, one face
        // Logs of the longer side at the first and last level, so the texture has large - small +
        // 1 levels. For 512 x 256 that is 9 to 2, eight levels ending at 4 x 2. The aspect is the
        // log of width over height, negative when the texture is taller than wide.
        int32_t large, small, aspect;
        bool cube;
        const char *why;
    };
    const Case cases[] = {
        {300, 200, 0, 512, 256, 9, 2, 1, false, "the canvas grows to powers of two"},
        {300, 200, 2, 256, 128, 8, 2, 1, false, "reduced to powers of two"},
        {1024, 1024, 0, 1024, 1024, 10, 3, 0, false, "eight levels"},
        {384, 64, 0, 64, 64, 6, 1, 0, true, "six faces side by side"},
        {1, 1, 0, 1, 1, 0, 0, 0, false, "a single texel still has one level"},
        {1, 8, 0, 1, 8, 3, 3, -3, false, "a side of one keeps one level"},
        {4096, 4096, 0, 2048, 2048, 11, 4, 0, false, "2048 at most"},
        {5000, 10, 0, 2048, 16, 11, 8, 7, false, "the long side halves to the maximum"},
    };
    for (const Case &c : cases) {
        T_RASTER r = PositionRaster(c.w, c.h);
        T_TEXTURE *t = CreateTexture(&r, "Textures\\sized.tga", 0 | c.options);
        ASSERT_NE(t, nullptr) << c.why;
        EXPECT_EQ(t->width, c.tw) << c.why;
        EXPECT_EQ(t->height, c.th) << c.why;
        EXPECT_EQ(t->largelod, c.large) << c.why;
        EXPECT_EQ(t->smalllod, c.small) << c.why;
        EXPECT_EQ(t->aspect, c.aspect) << c.why;
        EXPECT_EQ((t->flags & TEXF_CUBEMAP) != 0, c.cube) << c.why;
        // RM_RGB_565 is the format in force after the reset, at two bytes a texel. The 512 x 256
        // case has 174760 texels over its eight levels, so 349520 bytes. A cube holds that chain
        // once for each of its six faces.
        EXPECT_EQ(t->datasize, CalcLevelsSize(c.small, c.large, c.aspect, RM_RGB_565) * (c.cube ? 6 : 1)) << c.why;
        EXPECT_STREQ(t->resource.node.name, "sized") << "the bare name";
        EXPECT_STREQ(t->name.text, "Textures\\sized.tga");
        FreeTexture(t);
        FreeRaster(&r);
    }
}

TEST_F(TextureSizes, TheCanvasKeepsTheImageUnscaledAndReductionAverages)
{
    // Four bytes a texel let the test read the data as uint32_t. The format after a reset has only
    // two.
    SetTextureConversionFormat(RM_ARGB_8888);
    T_RASTER r = PositionRaster(300, 200);
    T_TEXTURE *t = CreateTexture(&r, "canvas", 0);
    ASSERT_NE(t, nullptr);
    const auto *level0 = reinterpret_cast<const uint32_t *>(t->data);
    // Rows are 512 texels apart, the width of the canvas and not of the image, so the last image
    // pixel is at 199 * 512 + 299 = 102187.
    EXPECT_EQ(level0[199 * 512 + 299], 0xFF000000u | (299u & 0xFF) << 16 | 199u << 8 | 0x40) << "bottom-right of the image";
    EXPECT_EQ(level0[10 * 512 + 20], 0xFF000000u | 20u << 16 | 10u << 8 | 0x40);
    FreeTexture(t);
    FreeRaster(&r);

    // Reduced from 300 to 256 columns: texel 100 averages the source around column 117.
    r = PositionRaster(300, 200);
    t = CreateTexture(&r, "reduced", 2);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->width, 256);
    const uint32_t texel = reinterpret_cast<const uint32_t *>(t->data)[10 * 256 + 100];
    // Texel 100 begins at source column 100 * 300 / 256 = 117.2. That lies below 256, so the red
    // ramp has no wrap inside the averaged area. The tolerance of 2 leaves room for the exact
    // filter and rounding.
    EXPECT_NEAR(int((texel >> 16) & 0xFF), 117, 2);
    EXPECT_NEAR(int((texel >> 8) & 0xFF), 15, 2) << "rows 200 to 128: row 10 stands for about 15.6";
    FreeTexture(t);
    FreeRaster(&r);
}

TEST_F(TextureSizes, AlphaFlagsFollowTheImage)
{
    struct Case { uint8_t alpha; uint8_t one; uint32_t flags; const char *why; };
    const Case cases[] = {
        {255, 255, TEXF_ALPHA | TEXF_HARD_ALPHA, "opaque: alpha, all hard"},
        {0, 0, 0, "all transparent: no alpha"},
        {255, 128, TEXF_ALPHA, "one soft value"},
    };
    for (const Case &c : cases) {
        T_RASTER r = PositionRaster(16, 16, c.alpha);
        // Byte 3 of a pixel is its alpha, because ARGB lies in little-endian memory with blue
        // first. The first two cases write the value already there; in the third, a single 128
        // among 255s is enough to lose TEXF_HARD_ALPHA.
        r.data[5 * 4 + 3] = c.one;
        T_TEXTURE *t = CreateTexture(&r, "alpha", 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->flags & (TEXF_ALPHA | TEXF_HARD_ALPHA), c.flags) << c.why;
        FreeTexture(t);
        FreeRaster(&r);
    }
}

TEST_F(TextureSizes, ATinyRasterTurnsTheDxtSettingIntoArgb)
{
    SetTextureConversionFormat(RM_DXT5);
    T_RASTER r = PositionRaster(2, 2);
    T_TEXTURE *t = CreateTexture(&r, "tiny", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, RM_ARGB_8888);
    EXPECT_EQ(GetTextureConversionFormat(), RM_ARGB_8888) << "and so for the textures after it";
    FreeTexture(t);
    FreeRaster(&r);

    // The format has to be set again, since the tiny raster has just left the global setting at
    // RM_ARGB_8888.
    SetTextureConversionFormat(RM_DXT1);
    T_RASTER big = PositionRaster(64, 16);
    t = CreateTexture(&big, "blocks", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, RM_DXT1);
    // The levels are 64 x 16, 32 x 8 and 16 x 4. The next would be 8 x 2, lower than the 4 x 4
    // block DXT is stored in.
    EXPECT_EQ(t->largelod - t->smalllod + 1, 3) << "the smallest level stays 4 high";
    EXPECT_EQ(GetTextureConversionLevels(), 3u);
    FreeTexture(t);
    FreeRaster(&big);
}

TEST(TexelColour, WrapsAndPacksPerMode)
{
    T_TEXTURE_DESC d = {};
    d.format = RM_ARGB_8888;
    // Equal logs give a single level, here 8 x 8.
    d.largelod = d.smalllod = 3;
    auto *t = static_cast<T_TEXTURE *>(AllocMemC(sizeof(T_TEXTURE)));
    InitTexture(t, &d);
    // Coordinates wrap into 0 to 1 before scaling: 1.25 becomes 0.25, column 2 of 8, and -0.25
    // becomes 0.75, row 6. The channels are passed as red, green, blue, alpha, but alpha is packed
    // into the top byte.
    SetTexelColour(t, 1.25f, -0.25f, 1, 2, 3, 4);
    EXPECT_EQ(reinterpret_cast<uint32_t *>(t->data)[6 * 8 + 2], 0x04010203u) << "column 2, row 6";
    FreeTexture(t);

    struct Case { uint16_t mode; uint32_t value; };
    const Case cases[] = {
        {RM_A_8, 0x80}, {RM_AI_44, 0x8C}, {RM_RGB_565, 0xC8A4}, {RM_ARGB_4444, 0x8C21}, {RM_AI_88, 0x80C0},
    };
    for (const Case &c : cases) {
        d.format = c.mode;
        d.largelod = d.smalllod = 0;
        t = static_cast<T_TEXTURE *>(AllocMemC(sizeof(T_TEXTURE)));
        InitTexture(t, &d);
        SetTexelColour(t, 0, 0, 0xC0, 0x20, 0x10, 0x80);
        uint32_t v = 0;
        // Only the bytes of one texel are copied, one or two here, into a value cleared
        // beforehand. The unused upper bytes stay zero and the comparison can be exact.
        std::memcpy(&v, t->data, GetBytesPerPixel(c.mode));
        if (c.mode == RM_RGB_565) {
            EXPECT_EQ(v, RGBToU16(0xC0, 0x20, 0x10));
        } else {
            EXPECT_EQ(v, c.value) << format_names[c.mode];
        }
        FreeTexture(t);
    }
}

// ---- textures as resources on a device ------------------------------------------------------

class TextureResources : public DeviceTest {
protected:
    void SetUp() override
    {
        UseOne(SmallAdapter(640, 480), gpu::Backend::Gl);
        Open(0, 1);
        // getenv returns null when the variable is not set, and the fallback keeps that null from
        // being passed on.
        const char *root = std::getenv("ZVX_TEST_ROOT");
        InitResourceSystem(root != nullptr ? root : "");
        InitTextureSystem();
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp. The textures hang on the display's list, so
        // they go while the texture system, the resource system and the display are still there.
        EmptyList(&_LimnerBase.display->textures, 0);
        RemoveTextureSystem();
        CloseResourceSystem();
        DeviceTest::TearDown();
    }
};

TEST_F(TextureResources, ColourFunctionAndNormalisationTextures)
{
    T_TEXTURE *c = CreateTextureFromColour(RM_ARGB_8888, 0x10, 0x20, 0x30, 0x40);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->resource.node.name, "DiffuseColour");
    EXPECT_EQ(*reinterpret_cast<uint32_t *>(c->data), 0x40102030u);
    EXPECT_NE(c->device, NO_DEVICE_TEXTURE) << "locked: on the device";

    T_TEXTURE *f = CreateFunctionTexture("ParamStep", RM_ARGB_8888, 16, 16,
        [](T_FCOLOUR *out, void *, float u, float v) { *out = T_FCOLOUR{u, v, 2.0f, 1.0f}; }, nullptr);
    ASSERT_NE(f, nullptr);
    const auto *texels = reinterpret_cast<const uint32_t *>(f->data);
    EXPECT_EQ(texels[0], 0xFF0000FFu) << "u = v = 0, blue clamped to 1";
    // u and v are the position divided by 15, not by 16, so the far edge reaches exactly 1.
    // Dividing by 16 would leave about 0xEF in red and green.
    EXPECT_EQ(texels[15 * 16 + 15], 0xFFFFFFFFu) << "the last texel is u = v = 1";
    EXPECT_EQ(f->addressu, 3);
    EXPECT_EQ(f->addressv, 3);

    T_TEXTURE *n = MakeNormalizeMap(16);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->flags & TEXF_CUBEMAP, TEXF_CUBEMAP);
    EXPECT_EQ(n->datasize, 16u * 16u * 4u * 6u);
    const auto *strip = reinterpret_cast<const uint32_t *>(n->data);
    // Near the centre of each face the direction is that face's axis.
    const uint32_t axis[6] = {0xFF7F7F, 0x007F7F, 0x7FFF7F, 0x7F007F, 0x7F7FFF, 0x7F7F00};
    for (uint32_t face = 0; face < 6; face++) {
        // The six faces lie side by side in one strip 96 texels wide. Row 8, column 8 of face 2 is
        // therefore at 8 * 96 + 2 * 16 + 8 = 808. The mask drops alpha.
        const uint32_t v = strip[8 * 16 * 6 + face * 16 + 8] & 0xFFFFFF;
        // Channels are compared one by one, as a difference in a packed value would mix them. A
        // component from -1 to 1 is stored as 0 to 255, so 0x7F stands for about zero. Texel 8 of
        // 16 is slightly off the centre, which the tolerance of 12 allows for.
        for (int s = 0; s < 24; s += 8) {
            EXPECT_NEAR(int((v >> s) & 0xFF), int((axis[face] >> s) & 0xFF), 12) << "face " << face;
        }
    }
    for (T_TEXTURE *t : {c, f, n}) {
        RemoveResource(&t->resource);
    }
    EXPECT_EQ(GetVideoMemoryUsage(1), 0u);
}

TEST_F(TextureResources, BindingTheSameTextureTwiceSetsTheDeviceOnce)
{
    T_TEXTURE *c = CreateTextureFromColour(RM_ARGB_8888, 1, 2, 3, 4);
    ASSERT_NE(c, nullptr);
    // Logging starts only after the texture has been created, so that device calls made by the
    // creation are not counted as binds.
    Dev()->SetLogging(true);
    Dev()->ClearLog();
    SetActiveTexture(1, c);
    SetActiveTexture(1, c);
    size_t sets = 0;
    for (const gpu::Call &call : Dev()->GetLog()) {
        sets += call.kind == gpu::CallKind::Texture && call.index == 1;
    }
    EXPECT_EQ(sets, 1u);
    Dev()->SetLogging(false);
    RemoveResource(&c->resource);
    EXPECT_EQ(_LimnerBase.display->bound[1], nullptr) << "a released texture is not left bound";
}

TEST_F(TextureResources, EveryTextureIsRestoredWithItsContentsAfterALoss)
{
    SetTextureConversionFormat(RM_ARGB_8888);
    T_RASTER r = PositionRaster(32, 32);
    T_TEXTURE *t = CreateTexture(&r, "kept", 1);
    FreeRaster(&r);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(LockResource(&t->resource), 0u);
    gpu::Buffer *vb = AllocVertexBuffer(8, 16, 0, 0x42, gpu::POOL_MANAGED);
    void *p = nullptr;
    ASSERT_TRUE(LockVertexBuffer(vb, &p, 0, 8, 16, 0));
    std::memset(p, 0x5A, 128);
    UnlockVertexBuffer(vb);
    // This copy is taken before the loss and is what the restored contents are compared with.
    const std::vector<uint8_t> texels(t->data, t->data + t->datasize);
    const uint32_t textures = GetVideoMemoryUsage(1), buffers = GetVideoMemoryUsage(2);

    Dev()->SimulateDeviceLoss(0);
    ASSERT_TRUE(SetAdaptorActive(0, false));
    EXPECT_EQ(t->device, NO_DEVICE_TEXTURE) << "released with the device";
    EXPECT_EQ(GetVideoMemoryUsage(1), 0u);
    ASSERT_TRUE(SetAdaptorActive(0, true));
    ASSERT_NE(t->device, NO_DEVICE_TEXTURE) << "restored";
    EXPECT_EQ(GetVideoMemoryUsage(1), textures);

    // The copy in memory is wiped first, so the texels compared below can only have come from the
    // device. Without this the check would pass even if the restore had uploaded nothing.
    std::memset(t->data, 0, t->datasize);
    ReadBackTexture(t);
    EXPECT_EQ(std::vector<uint8_t>(t->data, t->data + t->datasize), texels) << "every level as it was";
    ASSERT_TRUE(LockVertexBuffer(vb, &p, 0, 8, 16, gpu::LOCK_READONLY));
    EXPECT_EQ(static_cast<uint8_t *>(p)[127], 0x5A) << "managed buffers keep their bytes";
    UnlockVertexBuffer(vb);
    FreeVertexBuffer(vb);
    // The buffer was 8 vertices of 16 bytes, 128 in all, and freeing it must take exactly that off
    // the count.
    EXPECT_EQ(GetVideoMemoryUsage(2), buffers - 128);
    RemoveResource(&t->resource);
}

}  // namespace
