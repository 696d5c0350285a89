// The exact values each setter sends, read from the recording back-end.
#include <bit>
#include <functional>
#include "device_fixture.h"

using namespace devicetest;
using gpu::CallKind;

namespace {

using Want = Sent;

// Short names for the tables below. An entry reads kind, stage or sampler, state number, value:
// {SAMP, 1, 8, Bits(0.5f)} is state 8 of sampler 1.
constexpr CallKind RS = CallKind::RenderState;
constexpr CallKind TSS = CallKind::StageState;
constexpr CallKind SAMP = CallKind::SamplerState;

// States that hold a float carry its bit pattern in a 32-bit value, so 1.0f is expected as
// 0x3F800000 and compared exactly.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Opens a fake 640x480 device with chosen capability bits, runs one setter at a time and compares
// the device calls it logs with an exact list. The log is emptied before each call, so a row sees
// nothing of the row before it, though device and module state do carry over within a test.
class StateTest : public DeviceTest {
protected:
    void OpenWith(uint32_t rastercaps, uint32_t caps2 = 0)
    {
        gpu::FakeAdapter a = SmallAdapter(640, 480);
        // The capability words go into the adapter before it is opened; a setter's result can
        // depend on them, as the depth-bias rows show.
        a.rastercaps = rastercaps;
        a.caps2 = caps2;
        UseOne(a);
        Open(0, 1);
        // Whatever opening the device logged is dropped, so a test starts with an empty log.
        Dev()->ClearLog();
    }
    // Runs the call and compares the logged calls, in order.
    void Expect(const std::function<void()> &call, const std::vector<Want> &want, const char *why)
    {
        Dev()->ClearLog();
        call();
        ExpectSent(want, why);
    }
};

// One table row. An empty want list is a check as well: the call must then send nothing at all.
struct Case {
    std::function<void()> call;
    std::vector<Want> want;
    const char *why;
};

TEST_F(StateTest, RenderStateSetters)
{
    OpenWith(0);
    // Worked values: 0.5 * 255 is 127.5, cut to 127, or 0x7F in all four bytes. Wrap flags
    // 0xE0000001 shifted down by 29 give 7, sent to state 130, the one for stage 2. The comparison
    // functions are sent one higher than given, so alpha test 6 becomes 7. Function 7 also turns
    // the test off, since it would pass every pixel.
    const Case cases[] = {
        {[] { SetAlphaTestFunction(7); }, {{RS, 0, 25, 8}, {RS, 0, 15, 0}}, "always: the test goes off"},
        {[] { SetAlphaTestFunction(6); }, {{RS, 0, 25, 7}, {RS, 0, 15, 1}}, "greater-or-equal, on"},
        {[] { SetDepthBufferMode(2); }, {{RS, 0, 7, 1}}, "w asked, no w-buffer: z"},
        {[] { SetDepthBufferMode(0); }, {{RS, 0, 7, 0}}, "off"},
        {[] { SetDepthBufferMode(5); }, {}, "an unknown mode changes nothing"},
        {[] { SetAlphaBlendFunction(15, 15); }, {{RS, 0, 19, 6}, {RS, 0, 20, 9}}, "inverse source alpha, destination colour"},
        {[] { SetAlphaBlendFunction(9, 4); }, {{RS, 0, 20, 2}}, "9 leaves the source; one"},
        {[] { SetAlphaBlendFunction(2, 2); }, {{RS, 0, 19, 9}, {RS, 0, 20, 3}}, "2: destination colour as source, source colour as destination"},
        {[] { SetDepthBiasLevel(1.0f); }, {}, "no depth-bias caps"},
        {[] { SetTextureFactorLevel(0.5f); }, {{RS, 0, 60, 0x7F7F7F7F}}, "127 in every byte"},
        {[] { SetCullMode(1); }, {{RS, 0, 22, 3}}, "1 counter-clockwise"},
        {[] { SetCullMode(2); }, {{RS, 0, 22, 2}}, "2 clockwise"},
        {[] { SetCullMode(9); }, {{RS, 0, 22, 1}}, "anything else none"},
        {[] { SetDeviceFogMode(2); }, {{RS, 0, 28, 1}}, "fog on"},
        {[] { SetDeviceFogMode(0x200); }, {{RS, 0, 28, 0}}, "0x200 is off"},
        {[] { SetDeviceFogMode(3); }, {}, "other values nothing"},
        {[] { EnableRangeFog(); }, {{RS, 0, 140, 2}, {RS, 0, 48, 1}}, "exponential squared, range"},
        {[] { SetDeviceFogRange(10.0f, 20.0f); }, {{RS, 0, 36, Bits(10.0f)}, {RS, 0, 37, Bits(20.0f)}}, "start, end"},
        {[] { SetDepthWriteMode(0); }, {{RS, 0, 14, 0}, {RS, 0, 27, 1}}, "no depth writes: blending"},
        {[] { SetDepthWriteMode(1); }, {{RS, 0, 14, 1}, {RS, 0, 27, 0}}, "depth writes: no blending"},
        {[] { SetDepthBufferFunction(4); }, {{RS, 0, 23, 5}}, "greater"},
        {[] { SetDefaultDepthBufferFunction(); }, {{RS, 0, 23, 4}}, "less-or-equal"},
        {[] { SetLightingMode(1); }, {{RS, 0, 137, 1}, {RS, 0, 139, 0xFFFFFFFF}}, "lighting, white ambient"},
        {[] { SetTextureWrapMode(2, 0xE0000001); }, {{RS, 0, 130, 7}}, "top three bits into WRAP2"},
        {[] { SetWireFrameMode(1); }, {{RS, 0, 8, 2}}, "wire frame"},
        {[] { SetWireFrameMode(0); }, {{RS, 0, 8, 3}}, "solid"},
        {[] { SetConstantColour(0x80112233); }, {{RS, 0, 60, 0x80112233}}, "the texture factor"},
        {[] { SetRasterKeyColour(0xFF00FF00); }, {}, "kept only"},
        {[] { SetClipStatusFlags(0x3F); }, {{CallKind::ClipStatus, 0, 0x3F, 0x3F}}, "union and intersection"},
        {[] { SetPointSpriteMode(3); },
         {{RS, 0, 156, 1}, {RS, 0, 157, 1}, {CallKind::VertexShader, 0, 0, 0}, {CallKind::Fvf, 0, 0, 0x62}},
         "sprites with the 20-byte point vertex"},
        {[] { SetPointSpriteMode(0); },
         {{RS, 0, 156, 0}, {RS, 0, 157, 0}, {CallKind::VertexShader, 0, 0, 0},
          {CallKind::VertexShader, 0, 0, 0}, {CallKind::Fvf, 0, 0, 0x2C4}},
         "off: back to the screen vertex"},
    };
    for (const Case &c : cases) {
        Expect(c.call, c.want, c.why);
    }
    // These read what the table left behind, so they depend on its last call to each setter. The
    // key colour can be seen only here because it sends nothing, and the wrap flags are kept whole
    // although three bits of them are sent.
    EXPECT_EQ(_LimnerBase.constantcolour, 0x80112233u);
    EXPECT_EQ(_LimnerBase.rasterkeycolour, 0xFF00FF00u);
    EXPECT_EQ(_LimnerBase.wrapflags, 0xE0000001u);
}

TEST_F(StateTest, CapsDependentSetters)
{
    // The same setters as in the test without capabilities, now with the bits present: depth mode
    // 2 sends 2 here and 1 there, and the two bias setters send a value where they sent none.
    OpenWith(gpu::PRASTERCAPS_WBUFFER | gpu::PRASTERCAPS_DEPTHBIAS | gpu::PRASTERCAPS_MIPMAPLODBIAS);
    Expect([] { SetDepthBufferMode(2); }, {{RS, 0, 7, 2}}, "w-buffer offered");
    Expect([] { SetDepthBufferMode(3); }, {{RS, 0, 7, 1}}, "3 is z");
    // One level of bias is -0.000002. The comparison is on bits, so even a tiny change of the
    // factor fails.
    Expect([] { SetDepthBiasLevel(1.0f); }, {{RS, 0, 195, Bits(-0.000002f)}}, "bias scaled and negated");
    Expect([] { SetTextureLodBias(1, 0.5f); }, {{SAMP, 1, 8, Bits(0.5f)}}, "lod bias");
}

TEST_F(StateTest, StageAndSamplerSetters)
{
    OpenWith(0);
    // Order counts in these rows. Each SetTextureCombine row begins by disabling stage 2, so a
    // third stage left on by an earlier combine cannot stay active; the bump environment row then
    // turns it on again. In the coordinate rows state 11 holds the coordinate set and the
    // generation mode together, so set 1 with mode 0x30000 is sent as 0x30001.
    const Case cases[] = {
        {[] { SetTextureFilterMode(1, 1, 3); }, {{SAMP, 1, 6, 2}}, "min linear, mag 3 unchanged"},
        {[] { SetTextureFilterMode(0, 0, 0); }, {{SAMP, 0, 6, 1}, {SAMP, 0, 5, 1}}, "point"},
        {[] { SetSamplerAddressMode(2, 3, 1); }, {{SAMP, 2, 1, 3}, {SAMP, 2, 2, 1}}, "u clamp, v wrap"},
        {[] { SetSamplerMipFilter(0, 2); }, {{SAMP, 0, 7, 2}}, "mip filter as given"},
        {[] { SetTextureLodBias(0, 1.0f); }, {}, "no lod-bias caps"},
        {[] { SetTextureCoordinateMode(0, 1, 0x30000); },
         {{RS, 0, 142, 1}, {RS, 0, 143, 1}, {TSS, 0, 24, 0}, {TSS, 0, 11, 0x30001}}, "mirrored view vector"},
        {[] { SetTextureCoordinateMode(0, 1, 0x10000); },
         {{RS, 0, 142, 0}, {RS, 0, 143, 0}, {TSS, 0, 24, 0}, {TSS, 0, 11, 0x10001}}, "normals"},
        {[] { SetTextureCoordinateMode(1, 0, 0x100000); },
         {{RS, 0, 142, 0}, {RS, 0, 143, 0}, {TSS, 1, 24, 0x100}, {TSS, 1, 11, 0}}, "projected, no generation"},
        {[] { SetTextureCoordinateMode(0, 0, 0x90000); },
         {{RS, 0, 142, 0}, {RS, 0, 143, 0}, {CallKind::Transform, 0, 16, Bits(1.0f)}, {TSS, 0, 24, 3},
          {TSS, 0, 11, 0x10000}}, "a texture matrix from the view"},
        {[] { SetBumpEnvMatrix(2.0f); },
         {{TSS, 2, 7, Bits(2.0f)}, {TSS, 2, 8, 0}, {TSS, 2, 9, 0}, {TSS, 2, 10, Bits(2.0f)}}, "stage 2 scale"},
        {[] { SetColourCombine(1, 0); }, {{RS, 0, 29, 0}, {TSS, 0, 1, 3}, {TSS, 0, 3, 0}}, "colour only, diffuse"},
        {[] { SetColourCombine(4, 1); }, {{RS, 0, 29, 1}, {TSS, 0, 2, 2}, {TSS, 0, 3, 3}}, "specular, constant"},
        {[] { SetColourCombine(2, 5); }, {}, "nothing for unknown values"},
        {[] { SetAlphaCombine(2, 1); }, {{TSS, 0, 4, 3}, {TSS, 0, 6, 3}}, "the constant alpha"},
        {[] { SetAlphaCombine(3, 0); }, {{TSS, 0, 5, 2}, {TSS, 0, 4, 4}, {TSS, 0, 6, 0}}, "texture times vertex alpha"},
        {[] { SetTextureCombine(0, 0, 0); }, {{TSS, 2, 1, 1}, {TSS, 0, 1, 3}, {TSS, 1, 1, 1}}, "no texture"},
        {[] { SetTextureCombine(0, 1, 0); }, {{TSS, 2, 1, 1}, {TSS, 0, 1, 4}, {TSS, 1, 1, 1}}, "one texture"},
        {[] { SetTextureCombine(0, 3, 8); },
         {{TSS, 2, 1, 1}, {TSS, 1, 1, 4}, {TSS, 1, 2, 2}, {TSS, 1, 3, 1}, {TSS, 0, 1, 24}}, "dot-3 bump"},
        {[] { SetTextureCombine(0, 7, 4); },
         {{TSS, 2, 1, 1}, {TSS, 1, 1, 1}, {TSS, 0, 1, 4}, {TSS, 1, 2, 2}, {TSS, 1, 3, 1}, {TSS, 1, 1, 16}},
         "mixed by the current alpha"},
        {[] { SetTextureCombine(0, 7, 8); },
         {{TSS, 2, 1, 1}, {TSS, 1, 1, 1}, {TSS, 0, 1, 4}, {TSS, 1, 2, 2}, {TSS, 1, 3, 1}, {TSS, 2, 1, 14},
          {TSS, 1, 11, 0}, {TSS, 1, 1, 22}, {TSS, 2, 2, 2}, {TSS, 2, 3, 1}}, "bump environment map"},
        {[] { SetTextureCombine(0, 5, 1); }, {{TSS, 2, 1, 1}}, "unlisted functions add nothing"},
    };
    for (const Case &c : cases) {
        Expect(c.call, c.want, c.why);
    }
}

TEST_F(StateTest, ViewportIsCutToTheScreen)
{
    OpenWith(0);
    struct VCase { int32_t x1, y1, x2, y2; uint32_t x, y, w, h; const char *why; };
    // The second corner is exclusive, so 100 to 300 is 200 wide. The empty rectangle, 10 to 10,
    // must give a 1x1 viewport at (0, 0), neither a zero width nor a pixel at (10, 10).
    const VCase cases[] = {
        {10, 10, 10, 50, 0, 0, 1, 1, "an empty rectangle becomes one pixel at the origin"},
        {-5, -5, 5000, 5000, 0, 0, 640, 480, "cut at the screen edges"},
        {100, 50, 300, 250, 100, 50, 200, 200, "inside"},
    };
    for (const VCase &c : cases) {
        Dev()->ClearLog();
        SetViewportRect(c.x1, c.y1, c.x2, c.y2);
        // The setter must send exactly one call, and this has to hold before entry 0 is read.
        ASSERT_EQ(Dev()->GetLog().size(), 1u) << c.why;
        const gpu::Call &v = Dev()->GetLog()[0];
        EXPECT_EQ(v.kind, CallKind::Viewport) << c.why;
        EXPECT_EQ(v.extra[0], c.x) << c.why;
        EXPECT_EQ(v.extra[1], c.y) << c.why;
        EXPECT_EQ(v.extra[2], c.w) << c.why;
        EXPECT_EQ(v.extra[3], c.h) << c.why;
    }
}

TEST_F(StateTest, GammaRamp)
{
    gpu::GammaRamp ramp;
    // The ramp is worked out without a device, so this part runs before one is opened.
    MakeGammaRamp(1.0f, 2.0f, 0.5f, &ramp);
    for (uint32_t i = 0; i < 256; i++) {
        EXPECT_EQ(ramp.red[i], i * 256) << "a factor of 1 is the identity";
        // Entry i is i * 256 times the factor. With a factor of 2, entry 127 gives 65024 and entry
        // 128 would give 65536, one more than 16 bits hold, so it stays at 0xFFFF.
        EXPECT_EQ(ramp.green[i], i < 128 ? i * 512 : 0xFFFFu) << "capped from 128 up";
        EXPECT_EQ(ramp.blue[i], i * 128);
    }
    OpenWith(0);
    // The ramp is skipped on an adapter without the full-screen gamma capability, and nothing is
    // sent in its place.
    Expect([] { SetGammaCorrection(2, 2, 2); }, {}, "no gamma caps: nothing");
}

TEST_F(StateTest, GammaRampReachesTheDevice)
{
    OpenWith(0, gpu::CAPS2_FULLSCREENGAMMA);
    SetGammaCorrection(2.0f, 2.0f, 2.0f);
    // Entries 127 and 128 are the two sides of the cap, so together they show that the factor and
    // the limit both reached the device.
    EXPECT_EQ(Dev()->GetGammaRamp().red[127], 127u * 512);
    EXPECT_EQ(Dev()->GetGammaRamp().red[128], 0xFFFFu);
    EXPECT_EQ(Dev()->GetGammaRamp().blue[255], 0xFFFFu);
}

}  // namespace
