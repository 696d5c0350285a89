// The lighting lookup textures as llvmpipe samples them: each drawn one texel per pixel
// with point sampling, the pixels read back at spot texels.
#include <gtest/gtest.h>

#include "limner/devres.h"
#include "limner/display.h"
#include "vision_fixture.h"

namespace {

using namespace visiontest;

// A screen-space vertex: position with rhw, colour, then one texture coordinate. The order of the
// fields must match FVF_SCREEN_TEX, and the struct's size is passed as the stride.
struct TexVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

class LookupGlTest : public VisionSceneTest {
protected:
    void SetUp() override
    {
        // The skip comes before the base SetUp, so no scene is made on a machine without video.
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        // Chosen before the base SetUp runs, so that the device is opened on this backend.
        backend = gpu::Backend::Gl;
        VisionSceneTest::SetUp();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skip in SetUp. The scene is then still null and
        // there is nothing for the base class to undo.
        if (scene != nullptr) {
            VisionSceneTest::TearDown();
        }
    }
    // The texture over (0, 0)-(w, h) of the back buffer, texel for pixel.
    void Draw(const T_TEXTURE *t, float w, float h)
    {
        gpu::Device *d = Dev();
        d->SetRenderState(gpu::RS_ZENABLE, 0);
        d->SetRenderState(gpu::RS_ALPHABLENDENABLE, 0);
        d->SetRenderState(gpu::RS_ALPHATESTENABLE, 0);
        d->SetRenderState(gpu::RS_LIGHTING, 0);
        d->SetRenderState(gpu::RS_CULLMODE, gpu::CULL_NONE);
        // Stage 0 passes on the texture's colour and alpha alone, so the vertex colour cannot
        // alter the result; disabling stage 1 ends the chain there.
        d->SetTextureStageState(0, gpu::TSS_COLOROP, gpu::TOP_SELECTARG1);
        d->SetTextureStageState(0, gpu::TSS_COLORARG1, gpu::TA_TEXTURE);
        d->SetTextureStageState(0, gpu::TSS_ALPHAOP, gpu::TOP_SELECTARG1);
        d->SetTextureStageState(0, gpu::TSS_ALPHAARG1, gpu::TA_TEXTURE);
        d->SetTextureStageState(1, gpu::TSS_COLOROP, gpu::TOP_DISABLE);
        // Point sampling without mip levels returns single stored texels; any filtering would
        // blend neighbours and break the exact comparison.
        d->SetSamplerState(0, gpu::SAMP_MINFILTER, gpu::TEXF_POINT);
        d->SetSamplerState(0, gpu::SAMP_MAGFILTER, gpu::TEXF_POINT);
        d->SetSamplerState(0, gpu::SAMP_MIPFILTER, gpu::TEXF_NONE);
        // Grey differs from both black and white, so a draw that left the target untouched would
        // fail the step texture's test.
        d->Clear(0, nullptr, gpu::CLEAR_TARGET, 0xFF808080, 1.0f, 0);
        SetTextureSource(0, t->device);
        d->SetFVF(FVF_SCREEN_TEX);
        const TexVertex v[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {w, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                {0, h, 0, 1, 0xFFFFFFFF, 0, 1}, {w, h, 0, 1, 0xFFFFFFFF, 1, 1}};
        ASSERT_EQ(d->DrawPrimitiveUP(gpu::PT_TRIANGLESTRIP, 2, v, sizeof(TexVertex)), gpu::OK);
    }
    uint32_t Pixel(int32_t x, int32_t y)
    {
        uint32_t p = 0;
        EXPECT_EQ(Dev()->ReadBackBuffer(x, y, 1, 1, &p, 4), gpu::OK);
        // Alpha is forced to opaque, so only colour is compared, whatever the back buffer holds in
        // its top byte.
        return p | 0xFF000000u;
    }
    static uint32_t Texel(const T_TEXTURE *t, uint32_t x, uint32_t y)
    {
        return reinterpret_cast<const uint32_t *>(t->data)[size_t(y) * t->width + x];
    }
};

TEST_F(LookupGlTest, ParamStepIsLitOnlyInItsCorner)
{
    ASSERT_NE(ParamStepTexture, nullptr);
    ASSERT_NE(ParamStepTexture->device, NO_DEVICE_TEXTURE);
    Draw(ParamStepTexture, 256, 256);
    struct Spot { int32_t x, y; uint32_t want; };
    // The lit corner ends between texels 2 and 3, so both sides of that edge are sampled, along
    // with the middle and the far corner.
    for (const Spot &s : {Spot{0, 0, 0xFFFFFFFF}, Spot{2, 2, 0xFFFFFFFF}, Spot{1, 0, 0xFFFFFFFF},
                          Spot{3, 0, 0xFF000000}, Spot{0, 3, 0xFF000000}, Spot{128, 128, 0xFF000000},
                          Spot{255, 255, 0xFF000000}}) {
        EXPECT_EQ(Pixel(s.x, s.y), s.want) << s.x << ", " << s.y;
    }
}

TEST_F(LookupGlTest, LightingLookupsSampleTheirFunctionValues)
{
    // The texture stays empty: it is never drawn, and its address in maps[4] is enough to ask for
    // the bump kind of lookup.
    T_TEXTURE bump = {};
    for (bool bumped : {false, true}) {
        T_MATERIAL m = {};
        SetDefaultMaterialParams(&m);
        m.specularstrength = 80;
        m.shading = 2;
        m.maps[4] = bumped ? &bump : nullptr;
        CreateLightingLookup(&m);
        const T_TEXTURE *t = m.maps[3];
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->device, NO_DEVICE_TEXTURE);
        const float rows = bumped ? 256.0f : 8.0f;
        Draw(t, 256, rows);
        for (uint32_t x : {0u, 64u, 128u, 200u, 255u}) {
            for (uint32_t y : {0u, 7u}) {
                const uint32_t texel = Texel(t, x, bumped ? y * 32 : 0);
                EXPECT_EQ(Pixel(int32_t(x), int32_t(bumped ? y * 32 : y)), texel | 0xFF000000u)
                    << (bumped ? "ParamLighting " : "ParamSpecular ") << x << ", " << y;
            }
        }
        // The material is a local, so the lookup made for it has to be released by hand in each
        // round.
        RemoveResource(&m.maps[3]->resource);
    }
}

}  // namespace
