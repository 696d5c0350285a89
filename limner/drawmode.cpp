// The drawing mode word: nine fields, each with a mask, a decoder, a reader and an applier.
// A new word re-applies only the fields whose own bits changed.
#include "limner/display.h"
#include "limner/state.h"

// Translates a packed drawing mode word into device state, touching only what changed.
// SetDrawingMode compares the new word with the one in force, and RunField takes each differing
// field through its decoder, reader and applier. The decoded values stay in _LimnerBase, shared
// with the frame-buffer writes. InitDrawingMode has to run first, because later calls trust that
// the stored word matches the device. The name table ends with a null name.
const T_VAL2STRING DrawingModeNames[] = {
    {DM_ITERRGB, "IterRGB"}, {DM_CONSTRGB, "ConstRGB"}, {DM_TEX, "Tex"}, {DM_SPECTEX, "SpecTex"},
    {DM_DOT3, "Dot3"}, {DM_SPECDOT3, "SpecDot3"}, {DM_MULT, "Mult"}, {DM_SPECMULT, "SpecMult"},
    {DM_MIX, "Mix"}, {DM_SPECMIX, "SpecMix"}, {DM_BUMPENV, "BumpEnv"}, {DM_SPECBUMPENV, "SpecBumpEnv"},
    {DM_CHROMA, "Chroma"}, {DM_CULLED, "Culled"}, {DM_FOGED, "Foged"}, {DM_CONSTALPHA, "ConstAlpha"},
    {DM_ITERALPHA, "IterAlpha"}, {DM_TEXALPHA, "TexAlpha"}, {DM_ITERTEXALPHA, "IterTexAlpha"},
    {DM_TESTALPHA, "TestAlpha"}, {DM_CONSTALPHAADD, "ConstAlphaAdd"}, {DM_ITERALPHAADD, "IterAlphaAdd"},
    {DM_TEXALPHAADD, "TexAlphaAdd"}, {DM_ITERTEXALPHAADD, "IterTexAlphaAdd"},
    {DM_TESTALPHA, "TestAlphaAdd"}, {0, nullptr},
};

namespace {

// Decoded values persist here from word to word, so a decoder that has no case for some bits
// leaves the previous value in force.
T_LIMNER_BASE &B = _LimnerBase;

// ---- decoders: the whole word in, decoded values out ----

void DecodeCombine(uint32_t mode)
{
    // Bits 0, 1 and 4 to 6 choose the combine together; bit 2 is left out. Mode 0x41 gives low 1
    // and group 0x40, so colourfunc 3, texturefunc 7 and texturefactor 1, or factor 4 when bit 12
    // is also set. Mode 0x10 has low 0 and takes the untextured branch.
    const uint32_t pair = mode & 0x73;
    const bool bit12 = (mode & 0x1000) != 0;
    const uint32_t low = pair & 0x3;
    if (pair >= 0x11 && pair <= 0x52 && (low == 1 || low == 2) && (pair & 0x70) <= 0x50) {
        B.colourfunc = low == 1 ? 3 : 4;
        switch (pair & 0x70) {
        // texturefactor is not touched for this group and keeps its last value.
        case 0x10: B.texturefunc = 1; break;
        case 0x20: B.texturefunc = 3; B.texturefactor = 8; break;
        case 0x30: B.texturefunc = 3; B.texturefactor = 1; break;
        case 0x40: B.texturefunc = 7; B.texturefactor = bit12 ? 4 : 1; break;
        case 0x50: B.texturefunc = 7; B.texturefactor = bit12 ? 2 : 8; break;
        default: break;
        }
    } else {
        B.colourfunc = 1;
        B.texturefunc = 0;
    }
}

void DecodeColour(uint32_t mode)
{
    DecodeCombine(mode);
    B.constantflag = (mode >> 3) & 1;
}

void DecodeChroma(uint32_t mode)
{
    // LfbWriteRegion reads this flag and turns keyed writes into plain copies while it is 0.
    B.chromakey = (mode >> 7) & 1;
}

void DecodeCulling(uint32_t mode)
{
    B.culling = (mode >> 8) & 1;
}

void DecodeFog(uint32_t mode)
{
    B.fogmode = (mode & 0x200) ? 2 : 0;
}

void DecodeAlphaCombine(uint32_t mode)
{
    switch (mode & 0x1C00) {
    case 0x0000: case 0x0800: B.alphafunc = 2; B.alphaarg = 0; break;
    case 0x0400: B.alphafunc = 2; B.alphaarg = 1; break;
    case 0x1000: B.alphafunc = 3; B.alphaarg = 1; break;
    case 0x1800: B.alphafunc = 3; B.alphaarg = 0; break;
    default: break;   // 0xC00, 0x1400, 0x1C00 keep what was decoded before
    }
}

void DecodeBlend(uint32_t mode)
{
    // With both bits set no case matches, and the blend pair decoded earlier is applied again.
    switch (mode & 0x6000) {
    case 0x0000: B.srcblend = 4; B.dstblend = 0; break;
    case 0x2000: B.srcblend = 1; B.dstblend = 5; break;
    case 0x4000: B.srcblend = 1; B.dstblend = 4; break;
    default: break;
    }
}

void DecodeDepthMask(uint32_t mode)
{
    // The bit has the opposite sense to the value: setting 0x8000 turns depth writes off.
    B.depthwrite = (mode & 0x8000) ? 0 : 1;
}

void DecodeAlphaTest(uint32_t mode)
{
    B.alphatest = (mode & 0x10000) ? 6 : 7;
}

// ---- readers: the field's decoded values into the argument block ----

void ReadColour(uint32_t *a) { a[0] = B.colourfunc; a[1] = B.constantflag; }
void ReadTexture(uint32_t *a) { a[0] = B.texturefunc; a[1] = B.texturefactor; }
void ReadChroma(uint32_t *a) { a[0] = B.chromakey; }
void ReadCulling(uint32_t *a) { a[0] = B.culling; a[1] = B.cullorientation; }
void ReadFog(uint32_t *a) { a[0] = B.fogmode; }
void ReadAlphaCombine(uint32_t *a) { a[0] = B.alphafunc; a[1] = B.alphaarg; }
void ReadBlend(uint32_t *a) { a[0] = B.srcblend; a[1] = B.dstblend; }
void ReadDepthMask(uint32_t *a) { a[0] = B.depthwrite; }
void ReadAlphaTest(uint32_t *a) { a[0] = B.alphatest; }

// ---- appliers: the argument block to the device setters ----

void ApplyColour(uint32_t *a) { SetColourCombine(a[0], a[1]); }
void ApplyTexture(uint32_t *a) { SetTextureCombine(0, a[0], a[1]); }
void ApplyChroma(uint32_t *) {}   // read by the frame-buffer writes
// The orientation is stored one higher than the caller gave it, which leaves 0 free to mean no
// culling.
void ApplyCulling(uint32_t *a) { SetCullMode(a[0] ? a[1] : 0); }
void ApplyFog(uint32_t *a) { SetDeviceFogMode(a[0]); }
void ApplyAlphaCombine(uint32_t *a) { SetAlphaCombine(a[0], a[1]); }
void ApplyBlend(uint32_t *a) { SetAlphaBlendFunction(a[0], a[1]); }
void ApplyDepthMask(uint32_t *a) { SetDepthWriteMode(a[0]); }
void ApplyAlphaTest(uint32_t *a) { SetAlphaTestFunction(a[0]); }

typedef void (*t_Decoder)(uint32_t mode);
typedef void (*t_Reader)(uint32_t *args);

// The field number indexes kMasks, kDecoders, kReaders and ModeFunc alike, so the four tables must
// keep the same order. The masks do not overlap and together cover bits 0 to 16.
const uint32_t kMasks[9] = {0x000F, 0x0070, 0x0080, 0x0100, 0x0200, 0x1C00, 0x6000, 0x8000, 0x10000};
const t_Decoder kDecoders[9] = {DecodeColour, DecodeCombine, DecodeChroma, DecodeCulling, DecodeFog,
                                DecodeAlphaCombine, DecodeBlend, DecodeDepthMask, DecodeAlphaTest};
const t_Reader kReaders[9] = {ReadColour, ReadTexture, ReadChroma, ReadCulling, ReadFog,
                              ReadAlphaCombine, ReadBlend, ReadDepthMask, ReadAlphaTest};

void RunField(int field, uint32_t mode)
{
    // Readers fill one or two slots and the rest stay zero; a reader and its applier must agree on
    // the slot order.
    uint32_t args[4] = {0, 0, 0, 0};
    kDecoders[field](mode);
    kReaders[field](args);
    ModeFunc[field](args);
}

}  // namespace

const t_ModeApplier ModeFunc[9] = {ApplyColour, ApplyTexture, ApplyChroma, ApplyCulling, ApplyFog,
                                   ApplyAlphaCombine, ApplyBlend, ApplyDepthMask, ApplyAlphaTest};

void SetDrawingMode(uint32_t mode)
{
    const uint32_t current = B.drawmode;
    if (mode == current) {
        return;
    }
    for (int field = 0; field < 9; field++) {
        // Going from 0x008 to 0x108 differs only under mask 0x0100, so field 3 alone runs and
        // culling is switched on.
        if ((mode & kMasks[field]) != (current & kMasks[field])) {
            RunField(field, mode);
        }
    }
    // Stored after the loop, when the changed fields have been applied; the next call measures its
    // differences against this word.
    B.drawmode = mode;
}

void SetDefaultDrawingMode()
{
    SetDrawingMode(0);
}

void SaveDrawingMode()
{
    // There is one slot, so saves do not nest: a second save replaces the first.
    B.saveddrawmode = B.drawmode;
}

void RestoreDrawingMode()
{
    if (B.saveddrawmode != B.drawmode) {
        SetDrawingMode(B.saveddrawmode);
    }
}

void InitDrawingMode()
{
    B.colourfunc = 1;
    B.constantflag = 1;
    B.drawmode = 8;
    // Every field runs here whether or not it changed, which puts the device in step with the
    // stored word 8. SetDrawingMode could not do this, as it skips fields that compare equal.
    for (int field = 0; field < 9; field++) {
        RunField(field, 8);
    }
}

void SetCullOrientation(uint32_t orientation)
{
    // No device call is made here; the new orientation is picked up the next time the culling
    // field runs with its bit set.
    B.cullorientation = orientation + 1;
}

uint32_t GetCullOrientation()
{
    return B.cullorientation - 1;
}

uint32_t GetDrawingModeVertexFormat(uint32_t mode, uint32_t prelit)
{
    uint32_t fvf = gpu::FVF_XYZ | gpu::FVF_DIFFUSE | (prelit ? 0 : gpu::FVF_NORMAL);
    // Masks out bits 2, 7, 8 and 9, so chroma, culling and fog do not affect the vertex layout.
    const uint32_t m = mode & 0x1FC7B;
    if (m == 0 || m == 0xA400 || m == 0xA800) {
        return fvf;
    }
    // Group 0x30 needs two texture coordinate sets and the other listed groups one: mode 0x31
    // gives TEX2 and 0x41 gives TEX1. Without a listed group, bit 12 alone still asks for one set.
    switch (mode & 0x70) {
    case 0x10: case 0x20: case 0x40: case 0x50: return fvf | gpu::FVF_TEX1;
    case 0x30: return fvf | gpu::FVF_TEX2;
    default: return (mode & 0x1000) ? fvf | gpu::FVF_TEX1 : fvf;
    }
}
