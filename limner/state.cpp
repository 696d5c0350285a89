// The state setters: the module's numbering turned into the device's values.
#include "limner/state.h"
#include <bit>
#include <cstring>
#include "exec/log.h"
#include "geodex/projection.h"
#include "limner/display.h"
#include "limner/clip.h"
#include "limner/devres.h"

using namespace gpu;

namespace {

// Turns the module's own numbers for blending, depth, fog, filters and texture stages into device
// states, and passes on transforms, lights and gamma. Most setters go through small helpers that
// fetch the device from _PillState on each call and do nothing while there is none. Settings that
// depend on the hardware look at _PillState.caps first. A few values are also kept in _LimnerBase,
// whether or not a device exists. Several setters write the same device state, so the last call
// wins.
Device *Dev()
{
    return _PillState.device;
}

void RS(uint32_t state, uint32_t value)
{
    if (Device *d = Dev()) {
        d->SetRenderState(state, value);
    }
}

void TSS(uint32_t stage, uint32_t state, uint32_t value)
{
    if (Device *d = Dev()) {
        d->SetTextureStageState(stage, state, value);
    }
}

void SAMP(uint32_t stage, uint32_t state, uint32_t value)
{
    if (Device *d = Dev()) {
        d->SetSamplerState(stage, state, value);
    }
}

// Render states are 32-bit words, so a float travels as its bit pattern: 1.0f is sent as
// 0x3F800000, not as 1.
uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// Blend factors 0-7 and 15 as source and as destination; 0 leaves the factor unchanged.
uint32_t SourceBlend(uint32_t n)
{
    static const uint32_t map[8] = {BLEND_ZERO, BLEND_SRCALPHA, BLEND_DESTCOLOR, BLEND_DESTALPHA,
                                    BLEND_ONE, BLEND_INVSRCALPHA, BLEND_INVDESTCOLOR, BLEND_INVDESTALPHA};
    // Factors 8 to 14 and those above 15 give 0, which SetAlphaBlendFunction takes as no change.
    // That works only while no blend constant is itself 0.
    return n < 8 ? map[n] : n == 15 ? uint32_t(BLEND_INVSRCALPHA) : 0u;
}

uint32_t DestinationBlend(uint32_t n)
{
    // Differs from the source table at 2 and 6, which here refer to the source colour instead of
    // the destination colour.
    static const uint32_t map[8] = {BLEND_ZERO, BLEND_SRCALPHA, BLEND_SRCCOLOR, BLEND_DESTALPHA,
                                    BLEND_ONE, BLEND_INVSRCALPHA, BLEND_INVSRCCOLOR, BLEND_INVDESTALPHA};
    return n < 8 ? map[n] : n == 15 ? uint32_t(BLEND_DESTCOLOR) : 0u;
}

}  // namespace

// ---- render states ----

void SetViewportRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Device *d = Dev();
    if (d == nullptr) {
        return;
    }
    // A rectangle without area becomes one pixel at the origin: (10, 10, 10, 50) turns into (0, 0,
    // 1, 1). This looks at the values as passed, before clamping.
    if (x1 == x2 || y1 == y2) {
        x1 = y1 = 0;
        x2 = y2 = 1;
    }
    const T_RPOS &screen = _LimnerBase.display->screen;
    x1 = x1 < 0 ? 0 : x1;
    y1 = y1 < 0 ? 0 : y1;
    x2 = x2 > screen.w ? screen.w : x2;
    y2 = y2 > screen.h ? screen.h : y2;
    Viewport vp{uint32_t(x1), uint32_t(y1), uint32_t(x2 - x1), uint32_t(y2 - y1), 0.0f, 1.0f};
    // The order test must run before the call. A rectangle from x 700 to 760 on a 640 wide screen
    // is clamped to x2 = 640, and its width of -60 would wrap to a huge unsigned number. Such a
    // rectangle is reported and the device keeps its old viewport.
    if (x2 <= x1 || y2 <= y1 || Failed(d->SetViewport(&vp))) {
        AssertMessage(__FILE__, __LINE__, "FALSE", "m_pd3dDevice->SetViewport failed");
        myprintf(0, "m_pd3dDevice->SetViewport failed");
    }
}

void SetClipStatusFlags(uint16_t flags)
{
    if (Device *d = Dev()) {
        d->SetClipStatus(flags, flags);
    }
}

void SetDeviceFogColour(uint32_t colour)
{
    RS(RS_FOGCOLOR, colour);
}

void SetDeviceFogMode(uint32_t mode)
{
    // Modes not named here leave fog as it was.
    if (mode == 2) {
        RS(RS_FOGENABLE, 1);
    } else if (mode == 0 || mode == 0x100 || mode == 0x200) {
        RS(RS_FOGENABLE, 0);
    }
}

void EnableRangeFog()
{
    // This curve takes its falloff from SetDeviceFogDensity; the linear one below uses the start
    // and end of SetDeviceFogRange.
    RS(RS_FOGVERTEXMODE, FOG_EXP2);
    RS(RS_RANGEFOGENABLE, 1);
}

void EnableLinearRangeFog()
{
    RS(RS_FOGVERTEXMODE, FOG_LINEAR);
    RS(RS_RANGEFOGENABLE, 1);
}

void SetDeviceFogDensity(float density)
{
    RS(RS_FOGDENSITY, Bits(density));
}

void SetDeviceFogRange(float start, float end)
{
    RS(RS_FOGSTART, Bits(start));
    RS(RS_FOGEND, Bits(end));
}

void SetConstantColour(uint32_t argb)
{
    _LimnerBase.constantcolour = argb;
    RS(RS_TEXTUREFACTOR, argb);
}

void SetRasterKeyColour(uint32_t argb)
{
    _LimnerBase.rasterkeycolour = argb;
}

void SetTextureFactorLevel(float level)
{
    // The level must lie within 0 to 1, as a float outside the byte's range has no defined
    // conversion. The fraction is cut off: 0.5 gives 127, and the multiplication repeats it as
    // 0x7F7F7F7F. This replaces the factor sent by SetConstantColour, while
    // _LimnerBase.constantcolour keeps its value.
    const uint32_t b = uint32_t(uint8_t(level * 255.0f));
    RS(RS_TEXTUREFACTOR, b * 0x01010101u);
}

void SetAlphaBlendFunction(uint32_t source, uint32_t destination)
{
    // Source and destination are handled separately, so an unknown number for one does not stop
    // the other.
    if (const uint32_t s = SourceBlend(source)) {
        RS(RS_SRCBLEND, s);
    }
    if (const uint32_t d = DestinationBlend(destination)) {
        RS(RS_DESTBLEND, d);
    }
}

void SetCullMode(uint32_t mode)
{
    RS(RS_CULLMODE, mode == 1 ? CULL_CCW : mode == 2 ? CULL_CW : CULL_NONE);
}

void SetDepthBufferMode(uint32_t mode)
{
    if (mode == 0) {
        RS(RS_ZENABLE, ZB_FALSE);
    } else if (mode == 1 || mode == 3) {
        RS(RS_ZENABLE, ZB_TRUE);
    } else if (mode == 2 || mode == 4) {
        // Without w-buffer support these modes fall back to an ordinary z-buffer, so depth testing
        // stays on.
        RS(RS_ZENABLE, (_PillState.caps.rastercaps & PRASTERCAPS_WBUFFER) ? ZB_USEW : ZB_TRUE);
    }
}

void SetDepthBufferFunction(uint32_t function)
{
    // The module counts comparisons from 0 and the device from 1: the default 3 goes out as 4,
    // less-or-equal in Direct3D.
    RS(RS_ZFUNC, function + 1);
}

void SetDefaultDepthBufferFunction()
{
    SetDepthBufferFunction(3);
}

void SetDepthWriteMode(uint32_t on)
{
    RS(RS_ZWRITEENABLE, on);
    // Blending is tied to the depth write: turning writes off turns blending on, and the reverse.
    // A caller wanting another pairing must set it afterwards.
    RS(RS_ALPHABLENDENABLE, on == 0);
}

void SetDepthBiasLevel(float level)
{
    if (_PillState.caps.rastercaps & PRASTERCAPS_DEPTHBIAS) {
        // The sign is turned, so a higher level gives a lower depth: level 5 sends -0.00001.
        RS(RS_DEPTHBIAS, Bits(-level * 0.000002f));
    }
}

void SetAlphaTestFunction(uint32_t function)
{
    RS(RS_ALPHAFUNC, function + 1);
    // Function 7 passes every pixel, so the test can be switched off without changing the picture.
    RS(RS_ALPHATESTENABLE, function != 7);
}

void SetAlphaTestReferenceValue(uint8_t ref)
{
    RS(RS_ALPHAREF, ref);
}

void SetLastPixelMode(uint32_t on)
{
    RS(RS_LASTPIXEL, on);
}

void SetDitherMode(uint32_t on)
{
    RS(RS_DITHERENABLE, on);
}

void SetMultiSampleAntiAlias(uint32_t on)
{
    RS(RS_MULTISAMPLEANTIALIAS, on);
}

void SetWireFrameMode(uint32_t on)
{
    RS(RS_FILLMODE, on ? FILL_WIREFRAME : FILL_SOLID);
}

void SetLightingMode(uint32_t on)
{
    RS(RS_LIGHTING, on);
    RS(RS_AMBIENT, 0xFFFFFFFF);
}

void SetTextureWrapMode(uint32_t stage, uint32_t flags)
{
    _LimnerBase.wrapflags = flags;
    // The sum is valid only for the eight consecutive wrap states. The shift brings the top three
    // bits down: 0xE0000000 sends 7. The flags are kept above even when the stage is out of range.
    if (stage < 8) {
        RS(RS_WRAP0 + stage, flags >> 29);
    }
}

void SetPointSpriteMode(uint32_t flags)
{
    RS(RS_POINTSPRITEENABLE, flags & 1);
    RS(RS_POINTSCALEENABLE, (flags >> 1) & 1);
    if (Device *d = Dev()) {
        // The vertex shader is removed so that the fixed vertex format set next takes effect. Any
        // nonzero flags choose the point format, even 2 alone, which scales without enabling
        // sprites.
        d->SetVertexShader(nullptr);
        if (flags != 0) {
            d->SetFVF(FVF_XYZ | FVF_PSIZE | FVF_DIFFUSE);
        } else {
            SetFixedVertexFormat();
        }
    }
}

float GetMaxPointSize()
{
    return _PillState.caps.maxpointsize;
}

// ---- stages and samplers ----

void SetTextureFilterMode(uint32_t stage, uint32_t min, uint32_t mag)
{
    // A number above 1 leaves that filter alone, so one of the two can be changed by itself.
    if (min <= 1) {
        SAMP(stage, SAMP_MINFILTER, min == 0 ? TEXF_POINT : TEXF_LINEAR);
    }
    if (mag <= 1) {
        SAMP(stage, SAMP_MAGFILTER, mag == 0 ? TEXF_POINT : TEXF_LINEAR);
    }
}

void SetSamplerMipFilter(uint32_t stage, uint32_t filter)
{
    // Sent untranslated, so callers pass the device's own filter values here, unlike the 0 and 1
    // of SetTextureFilterMode.
    SAMP(stage, SAMP_MIPFILTER, filter);
}

void SetSamplerAddressMode(uint32_t stage, uint32_t u, uint32_t v)
{
    SAMP(stage, SAMP_ADDRESSU, u);
    SAMP(stage, SAMP_ADDRESSV, v);
}

void SetSamplerBorderColour(uint32_t stage, uint32_t argb)
{
    SAMP(stage, SAMP_BORDERCOLOR, argb);
}

void SetTextureLodBias(uint32_t stage, float bias)
{
    if (_PillState.caps.rastercaps & PRASTERCAPS_MIPMAPLODBIAS) {
        SAMP(stage, SAMP_MIPMAPLODBIAS, Bits(bias));
    }
}

void SetTextureCoordinateMode(uint32_t stage, uint32_t index, uint32_t flags)
{
    // These bits already sit where the device expects them and are joined with the index at the
    // end: 0x30000 with index 1 sends 0x30001.
    const uint32_t generation = flags & 0x70000;
    uint32_t transform = (flags & 0x100000) ? TTFF_PROJECTED : 0;
    if (generation != 0) {
        // In Direct3D 0x30000 generates reflection vectors. The two states below belong to the
        // whole device, not to a stage, so the last stage set decides them.
        const uint32_t mirrored = generation == 0x30000;
        RS(RS_LOCALVIEWER, mirrored);
        RS(RS_NORMALIZENORMALS, mirrored);
        if (flags & 0x80000) {
            // The camera's rotation undone: the view matrix without its translation, transposed.
            FMATRIX m = view_mat;
            // For a pure rotation the transpose is the inverse, which is why the translation has
            // to go first. The work is done on a copy, so view_mat stays as it is.
            m.m[12] = m.m[13] = m.m[14] = 0.0f;
            FMATRIX t;
            for (int r = 0; r < 4; r++) {
                for (int c = 0; c < 4; c++) {
                    t.m[r * 4 + c] = m.m[c * 4 + r];
                }
            }
            // After the transpose these places hold the view matrix's elements 3, 7 and 11, which
            // must not act as a translation.
            t.m[12] = t.m[13] = t.m[14] = 0.0f;
            if (Device *d = Dev()) {
                Matrix g;
                std::memcpy(g.m, t.m, sizeof(g.m));
                d->SetTransform(TS_TEXTURE0 + stage, &g);
            }
            // Without a coordinate count the stage does not apply its matrix, so one left by an
            // earlier call has no effect.
            transform |= TTFF_COUNT3;
        }
    } else {
        RS(RS_LOCALVIEWER, 0);
        RS(RS_NORMALIZENORMALS, 0);
    }
    TSS(stage, TSS_TEXTURETRANSFORMFLAGS, transform);
    TSS(stage, TSS_TEXCOORDINDEX, generation | index);
}

void SetBumpEnvMatrix(float scale)
{
    TSS(2, TSS_BUMPENVMAT00, Bits(scale));
    TSS(2, TSS_BUMPENVMAT01, Bits(0.0f));
    TSS(2, TSS_BUMPENVMAT10, Bits(0.0f));
    TSS(2, TSS_BUMPENVMAT11, Bits(scale));
}

void SetColourCombine(uint32_t function, uint32_t other)
{
    if (function == 1) {
        RS(RS_SPECULARENABLE, 0);
        TSS(0, TSS_COLOROP, TOP_SELECTARG2);
    } else if (function == 3) {
        // Functions 3 and 4 choose the argument but not the operation, which stays as set before,
        // for example by SetTextureCombine. They differ only in specular.
        RS(RS_SPECULARENABLE, 0);
        TSS(0, TSS_COLORARG1, TA_TEXTURE);
    } else if (function == 4) {
        RS(RS_SPECULARENABLE, 1);
        TSS(0, TSS_COLORARG1, TA_TEXTURE);
    }
    if (other == 0) {
        TSS(0, TSS_COLORARG2, TA_DIFFUSE);
    } else if (other == 1) {
        TSS(0, TSS_COLORARG2, TA_TFACTOR);
    }
}

void SetAlphaCombine(uint32_t function, uint32_t other)
{
    if (function == 2) {
        TSS(0, TSS_ALPHAOP, TOP_SELECTARG2);
    } else if (function == 3) {
        TSS(0, TSS_ALPHAARG1, TA_TEXTURE);
        TSS(0, TSS_ALPHAOP, TOP_MODULATE);
    }
    if (other == 0) {
        TSS(0, TSS_ALPHAARG2, TA_DIFFUSE);
    } else if (other == 1) {
        TSS(0, TSS_ALPHAARG2, TA_TFACTOR);
    }
}

void SetTextureCombine(uint32_t stage, uint32_t function, uint32_t factor, uint32_t a, uint32_t b, uint32_t c)
{
    // Stage 2 is switched off even for an unknown function; only function 7 with factor 2 or 8
    // turns it on again.
    TSS(2, TSS_COLOROP, TOP_DISABLE);
    switch (function) {
    case 0:
        TSS(0, TSS_COLOROP, TOP_SELECTARG2);
        TSS(1, TSS_COLOROP, TOP_DISABLE);
        break;
    case 1:
        TSS(0, TSS_COLOROP, TOP_MODULATE);
        TSS(1, TSS_COLOROP, TOP_DISABLE);
        break;
    case 3:
        TSS(1, TSS_COLOROP, TOP_MODULATE);
        TSS(1, TSS_COLORARG1, TA_TEXTURE);
        TSS(1, TSS_COLORARG2, TA_CURRENT);
        // With other factors stage 0 keeps its previous operation.
        if (factor == 1) {
            TSS(0, TSS_COLOROP, TOP_MODULATE);
        } else if (factor == 8) {
            TSS(0, TSS_COLOROP, TOP_DOTPRODUCT3);
        }
        break;
    case 7:
        // Stage 1 starts disabled, so an unknown factor leaves one modulated texture instead of a
        // stale second one.
        TSS(1, TSS_COLOROP, TOP_DISABLE);
        TSS(0, TSS_COLOROP, TOP_MODULATE);
        TSS(1, TSS_COLORARG1, TA_TEXTURE);
        TSS(1, TSS_COLORARG2, TA_CURRENT);
        if (factor == 1) {
            TSS(1, TSS_COLOROP, TOP_BLENDFACTORALPHA);
        } else if (factor == 4) {
            TSS(1, TSS_COLOROP, TOP_BLENDCURRENTALPHA);
        } else if (factor == 2 || factor == 8) {
            // Three stages work together: stage 1 shifts the lookup of stage 2 with its bump
            // texture, and stage 2 blends the result by the texture factor's alpha. Stage 1 reads
            // coordinate set 0, which replaces any generation that SetTextureCoordinateMode gave
            // it.
            TSS(2, TSS_COLOROP, TOP_BLENDFACTORALPHA);
            TSS(1, TSS_TEXCOORDINDEX, 0);
            TSS(1, TSS_COLOROP, TOP_BUMPENVMAP);
            TSS(2, TSS_COLORARG1, TA_TEXTURE);
            TSS(2, TSS_COLORARG2, TA_CURRENT);
        }
        break;
    default:
        break;
    }
}

// ---- transforms, material, lights ----

namespace {

void SendTransform(uint32_t which, const FMATRIX *m)
{
    Device *d = Dev();
    if (d == nullptr || m == nullptr) {
        return;
    }
    Matrix g;
    // Copies the elements as they lie in memory, so FMATRIX must keep the same element order as
    // the device's matrix.
    std::memcpy(g.m, m->m, sizeof(g.m));
    d->SetTransform(which, &g);
}

}  // namespace

void SetWorldMatrix(const FMATRIX *m)
{
    SendTransform(TS_WORLD, m);
}

void SetViewMatrix(const FMATRIX *m)
{
    SendTransform(TS_VIEW, m);
}

void SetProjectionMatrix(const FMATRIX *m)
{
    SendTransform(TS_PROJECTION, m);
}

void SetHardwareMaterial(const Material *material)
{
    if (Device *d = Dev()) {
        d->SetMaterial(material);
    }
}

void SetHardwareLight(uint32_t index, const Light *light)
{
    if (Device *d = Dev()) {
        d->SetLight(index, light);
    }
}

void EnableHardwareLight(uint32_t index, uint32_t on)
{
    if (Device *d = Dev()) {
        d->LightEnable(index, on != 0);
    }
}

// ---- gamma ----

void MakeGammaRamp(float red, float green, float blue, GammaRamp *out)
{
    auto entry = [](uint32_t i, float factor) {
        // The bounds are tested before the conversion, which would otherwise overflow. With factor
        // 1 entry 255 is 65280; with factor 2 entry 128 reaches 65536 and is held at 65535.
        // Negative factors give 0.
        const float v = float(i * 256) * factor;
        return uint16_t(v >= 65535.0f ? 0xFFFF : v <= 0.0f ? 0 : uint32_t(v));
    };
    for (uint32_t i = 0; i < 256; i++) {
        out->red[i] = entry(i, red);
        out->green[i] = entry(i, green);
        out->blue[i] = entry(i, blue);
    }
}

void SetGammaCorrection(float red, float green, float blue)
{
    Device *d = Dev();
    if (d == nullptr || (_PillState.caps.caps2 & CAPS2_FULLSCREENGAMMA) == 0) {
        return;
    }
    GammaRamp ramp;
    MakeGammaRamp(red, green, blue, &ramp);
    d->SetGammaRamp(0, 0, &ramp);
}
