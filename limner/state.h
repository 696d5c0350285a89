// Device state through one small setter per setting, in the module's own numbering, and the
// drawing mode word that drives most of them. No other code sets device state itself.
// Sections: render states, stages and samplers, transforms and lights, gamma, drawing mode.
#pragma once
#include <cstdint>
#include "exec/strings.h"
#include "geodex/matrix.h"
#include "platform/gpu/types.h"

// ---- render states ----------------------------------------------------------------------

void SetViewportRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void SetClipStatusFlags(uint16_t flags);
void SetDeviceFogColour(uint32_t colour);
void SetDeviceFogMode(uint32_t mode);                 // 2 on; 0, 0x100, 0x200 off
void EnableRangeFog();
void EnableLinearRangeFog();                          // vertex fog linear over the range
void SetDeviceFogDensity(float density);
void SetDeviceFogRange(float start, float end);
// Builders of a fog's 16-entry colour ramp by fog mode: empty, the ramp is left as it is.
void MakeExpFogRamp(uint32_t *ramp, float density);
void MakeExp2FogRamp(uint32_t *ramp, float density);
void MakeLinearFogRamp(uint32_t *ramp, float start, float end);
void SetConstantColour(uint32_t argb);                // kept, and the texture factor
void SetRasterKeyColour(uint32_t argb);               // kept only
void SetTextureFactorLevel(float level);              // 0-1, into all four bytes
void SetAlphaBlendFunction(uint32_t source, uint32_t destination);  // factors 0-7, 15
void SetCullMode(uint32_t mode);                      // 1 ccw, 2 cw, else none
void SetDepthBufferMode(uint32_t mode);               // 0 off, 1/3 z, 2/4 w where offered
void SetDepthBufferFunction(uint32_t function);       // compare 0-7
void SetDefaultDepthBufferFunction();
void SetDepthWriteMode(uint32_t on);                  // depth writes, or blending
void SetDepthBiasLevel(float level);
void SetAlphaTestFunction(uint32_t function);         // compare 0-7; 7 turns the test off
void SetAlphaTestReferenceValue(uint8_t ref);
void SetLastPixelMode(uint32_t on);
void SetDitherMode(uint32_t on);
void SetMultiSampleAntiAlias(uint32_t on);
void SetWireFrameMode(uint32_t on);
void SetLightingMode(uint32_t on);
void SetTextureWrapMode(uint32_t stage, uint32_t flags);   // the top three bits
void SetPointSpriteMode(uint32_t flags);
float GetMaxPointSize();

// ---- stages and samplers ----------------------------------------------------------------------

void SetTextureFilterMode(uint32_t stage, uint32_t min, uint32_t mag);   // 0 point, 1 linear
void SetSamplerMipFilter(uint32_t stage, uint32_t filter);
void SetSamplerAddressMode(uint32_t stage, uint32_t u, uint32_t v);
void SetSamplerBorderColour(uint32_t stage, uint32_t argb);
void SetTextureLodBias(uint32_t stage, float bias);
void SetTextureCoordinateMode(uint32_t stage, uint32_t index, uint32_t flags);
void SetBumpEnvMatrix(float scale);
void SetColourCombine(uint32_t function, uint32_t other);
void SetAlphaCombine(uint32_t function, uint32_t other);
void SetTextureCombine(uint32_t stage, uint32_t function, uint32_t factor, uint32_t a = 0,
                       uint32_t b = 0, uint32_t c = 0);

// ---- transforms, material, lights --------------------------------------------------------------

void SetWorldMatrix(const FMATRIX *m);
void SetViewMatrix(const FMATRIX *m);
void SetProjectionMatrix(const FMATRIX *m);
void SetHardwareMaterial(const gpu::Material *material);
void SetHardwareLight(uint32_t index, const gpu::Light *light);
void EnableHardwareLight(uint32_t index, uint32_t on);

// ---- gamma ----------------------------------------------------------------------------------------

void SetGammaCorrection(float red, float green, float blue);
void MakeGammaRamp(float red, float green, float blue, gpu::GammaRamp *out);

// ---- drawing mode ----------------------------------------------------------------------------------

// The named words, under which tools show and materials choose a mode.
enum : uint32_t {
    DM_ITERRGB = 0x00, DM_CONSTRGB = 0x08, DM_TEX = 0x11, DM_SPECTEX = 0x12, DM_DOT3 = 0x21,
    DM_SPECDOT3 = 0x22, DM_MULT = 0x31, DM_SPECMULT = 0x32, DM_MIX = 0x41, DM_SPECMIX = 0x42,
    DM_BUMPENV = 0x51, DM_SPECBUMPENV = 0x52, DM_CHROMA = 0x80, DM_CULLED = 0x100, DM_FOGED = 0x200,
    DM_CONSTALPHA = 0xA400, DM_ITERALPHA = 0xA800, DM_TEXALPHA = 0xB000, DM_ITERTEXALPHA = 0xB800,
    DM_TESTALPHA = 0x11000, DM_CONSTALPHAADD = 0xC400, DM_ITERALPHAADD = 0xC800,
    DM_TEXALPHAADD = 0xD000, DM_ITERTEXALPHAADD = 0xD800,
};
// Word and name, ended by a null name; 0x11000 is listed twice ("TestAlpha", then its
// other name "TestAlphaAdd"), so a word finds its first name (FindV2SByCode).
extern const T_VAL2STRING DrawingModeNames[];

typedef void (*t_ModeApplier)(uint32_t *args);
extern const t_ModeApplier ModeFunc[9];

void SetDrawingMode(uint32_t mode);
void SetDefaultDrawingMode();
void SaveDrawingMode();
void RestoreDrawingMode();
void InitDrawingMode();
void SetCullOrientation(uint32_t orientation);   // 0 culls counter-clockwise, 1 clockwise faces
uint32_t GetCullOrientation();
uint32_t GetDrawingModeVertexFormat(uint32_t mode, uint32_t prelit);
