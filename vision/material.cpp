// Materials: the resource type, defaults, colours, the mode and stages that follow from the
// maps, the lighting lookup textures, re-applying a changed material to tables, adverts.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include "exec/handlers.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/programs.h"
#include "vision/scene.h"
#include "vision/vertextable.h"
#include "vision/visionbase.h"

// Turns a material's maps, alpha and specular settings into mode bits, texture stages and device
// colours, then carries the result into the vertex tables that use it. SetMaterialMap picks a
// stage layout from the slot being filled, and CalcMaterialMode, run after it, adds the blending,
// specular and normalisation parts. Table updates travel through _VisionBase: scene, material and
// update mode are stored there first, because the table callbacks receive nothing but a table, and
// ApplyMaterialToTable then recolours or rebuilds the matching tables. A material's maps carry the
// texture uses that FreeMaterial gives back; its stages hold plain pointers without a use of their
// own.
T_MATERIAL *MaterialOnRemove = nullptr;

namespace {

constexpr float kHalfPi = 1.5707963f;
// The mode bits that CalcMaterialMode clears and refills from BlendBits each time; nothing written
// here by hand survives the next call.
constexpr uint32_t kBlendBits = 0x1FC00;
// With none of these bits set the material has no texture layout, and CalcSpecularStages leaves it
// alone.
constexpr uint32_t kTexBits = 0x73;

// Copies from mode to the end of the record, so the resource header in front of it keeps its own
// name, links and use count. Map pointers are copied raw, without counting a use.
void CopyMaterialProperties(T_MATERIAL *to, const T_MATERIAL *from)
{
    std::memcpy(&to->mode, &from->mode, sizeof(T_MATERIAL) - offsetof(T_MATERIAL, mode));
}

// ---- lookup texel functions ----------------------------------------------------------

struct T_LOOKUP_PARAMS {
    // The callers fill exponent with shininess + 1, so it stays above zero even for a shininess of
    // 0.
    float shininess, strength, exponent;
};

// The sine takes u from 0 to 1 onto a rising quarter wave, and the power narrows it towards u = 1.
// The second factor is a slight gain: strength 100 with growth 0.2 gives 1.001 to the power 20,
// about 1.02.
float Highlight(float u, float power, float strength, float growth)
{
    const float s = std::sin(u * kHalfPi);
    return std::pow(s, power) * std::pow(1.001f, strength * growth);
}

// The power is held at 1 or more so that a low shininess cannot flatten the curve. Shininess 100
// gives exponent 101: scale 20 leaves the power at 101, scale 30 makes it 151.5. Strength is a
// percentage, so 0 removes the term.
float SpecularTerm(const T_LOOKUP_PARAMS *p, float u, float scale, float growth)
{
    return Highlight(u, std::max(1.0f, p->exponent * scale / 20.0f), p->strength, growth) * p->strength / 100.0f;
}

void Grey(T_FCOLOUR *out, float value)
{
    out->r = out->g = out->b = value;
    out->a = 1.0f;
}

// Diffuse term along v, the highlight along u.
void LightingShading0(T_FCOLOUR *out, void *user, float u, float v)
{
    const auto *p = static_cast<const T_LOOKUP_PARAMS *>(user);
    Grey(out, v + SpecularTerm(p, u, 20.0f, 0.1f));
}

void LightingShading2(T_FCOLOUR *out, void *user, float u, float v)
{
    const auto *p = static_cast<const T_LOOKUP_PARAMS *>(user);
    // A valley across u that v shifts up or down: at v = 0.5 it is 0 for u = 0.5 and 0.9995 at
    // either edge. At u = 1, v = 1 it reaches 1.1995, hence the clamp before the highlight is
    // added.
    const float band = std::fabs(u - 0.5f) * 1.999f + (v - 0.5f) / 2.5f;
    Grey(out, std::clamp(band, 0.0f, 1.0f) + SpecularTerm(p, u, 20.0f, 0.1f));
}

void LightingShading4(T_FCOLOUR *out, void *user, float u, float v)
{
    const auto *p = static_cast<const T_LOOKUP_PARAMS *>(user);
    Grey(out, v + SpecularTerm(p, u, 30.0f, 0.2f));
}

// Ignores v, which is why CreateLightingLookup can store it in a texture one texel high.
// CalcSpecularValue uses the same 30 and 0.2; change them together or the two results part.
void SpecularLookup(T_FCOLOUR *out, void *user, float u, float v)
{
    Grey(out, SpecularTerm(static_cast<const T_LOOKUP_PARAMS *>(user), u, 30.0f, 0.2f));
}

void ParamStep(T_FCOLOUR *out, void *user, float u, float v)
{
    // The threshold is 3/255, and both coordinates must lie below it for white; everything else is
    // black.
    Grey(out, u < 0.011764706f && v < 0.011764706f ? 1.0f : 0.0f);
}

// Shading values other than 2 and 4 fall back to the plain diffuse ramp, so the result is never
// null.
t_TextureFunction LookupByShading(uint8_t shading)
{
    switch (shading) {
        case 2: return LightingShading2;
        case 4: return LightingShading4;
        default: return LightingShading0;
    }
}

// ---- maps and stages -----------------------------------------------------------------

// The normalisation cube is a constant of the device, 1.5 MB to make and upload: held from
// its first use, it is not made again for every scene that loads after the last one went.
T_TEXTURE *OpenNormalizeMap()
{
    T_DISPLAY *display = _LimnerBase.display;
    if (display == nullptr) {
        return nullptr;
    }
    if (t_Node *found = FindNode(display->textures.head, "NormalizeMap")) {
        T_TEXTURE *texture = reinterpret_cast<T_TEXTURE *>(found);
        texture->resource.usecount++;
        return texture;
    }
    T_TEXTURE *made = MakeNormalizeMap(256);
    if (made != nullptr && _VisionBase.normalizemap == nullptr) {
        // A second use for the pointer kept in _VisionBase, separate from the caller's;
        // ReleaseNormalizeMap gives it back.
        made->resource.usecount++;
        _VisionBase.normalizemap = made;
    }
    return made;
}

void ReleaseMap(T_TEXTURE *texture)
{
    // Render targets are left alone: a material only refers to them and does not give back a use.
    if (texture != nullptr && !(texture->flags & TEXF_RENDERTARGET)) {
        RemoveResource(&texture->resource);
    }
}

void PutNormalizeMap(T_MATERIAL *m)
{
    // A map already in the slot is kept, so repeated calls from CalcMaterialMode do not take
    // further uses of the cube.
    if (m->maps[1] == nullptr) {
        m->maps[1] = OpenNormalizeMap();
    }
    if (m->maps[1] != nullptr) {
        m->mapmask |= 2;
    }
    m->stages[2] = m->maps[1];
}

// Picks the blend bits from alpha, map 2 and the alpha kind of map 0. Although two branches start
// from the old mode, the masks drop every old blend bit, so the result is one of 0x11000, 0xB000,
// 0xA800, 0x1000 or 0.
uint32_t BlendBits(const T_MATERIAL *m)
{
    const T_TEXTURE *texture = m->maps[0];
    const uint32_t flags = texture != nullptr ? texture->flags : 0;
    const uint32_t mode = m->mode;
    if (m->alpha < 255 || m->maps[2] != nullptr) {
        if (flags & TEXF_HARD_ALPHA) {
            return ((mode & ~0xEC00u) | 0x11000) & kBlendBits;
        }
        if (flags & TEXF_ALPHA) {
            return 0xB000;
        }
        return ((mode & ~0x15400u) | 0xA800) & kBlendBits;
    }
    // An opaque material without map 2 still gets 0x1000 when its texture carries alpha, and no
    // blend bits otherwise.
    return (flags & TEXF_ALPHA) ? 0x1000 : 0;
}

// Chooses the richest specular layout that the mode and the device allow: dot-product bump, then
// environment bump, then a normalisation cube with a lookup. A material with an environment map in
// slot 5 that fits neither bump case keeps its stage count.
void CalcSpecularStages(T_MATERIAL *m, uint32_t caps)
{
    if ((m->mode & kTexBits) == 0) {
        return;
    }
    m->mode = (m->mode & ~1u) | 2;
    if ((m->mode & 0x20) && (caps & TEXOPCAPS_DOT3)) {
        // An existing lookup is kept even if shininess or strength has changed since; calling
        // CreateLightingLookup directly is what replaces it.
        if (m->maps[3] == nullptr) {
            CreateLightingLookup(m);
        }
        m->stagecount = 4;
    } else if ((m->mode & 0x50) == 0x50 && (caps & TEXOPCAPS_BUMPENV)) {
        // Takes back the 2 set above and clears 0x20 and 0x40000000, giving the same bits that
        // SetMaterialMap writes for a bumped environment map.
        m->mode = (m->mode & 0xBFFFFFDD) | 0x20000051;
        m->stagecount = 3;
    } else if (m->maps[5] == nullptr) {
        PutNormalizeMap(m);
        if (m->maps[3] == nullptr) {
            CreateLightingLookup(m);
        }
        m->stagecount = 4;
    }
}

}  // namespace

void ReleaseNormalizeMap()
{
    T_TEXTURE *held = _VisionBase.normalizemap;
    // Cleared before the check, so no path leaves a pointer to a cube that may already be gone.
    _VisionBase.normalizemap = nullptr;
    // only while the display still lists it: a display closed first took its textures along
    const T_DISPLAY *display = _LimnerBase.display;
    // The held pointer is only compared by address until the list confirms it; reading through it
    // earlier could touch freed memory.
    if (held != nullptr && display != nullptr &&
        FindNode(display->textures.head, "NormalizeMap") == &held->resource.node) {
        RemoveResource(&held->resource);
    }
}

// ---- the resource type (265) -------------------------------------------------------------

uintptr_t MaterialResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    switch (command) {
        case RCMD_CREATE:
            return reinterpret_cast<uintptr_t>(AllocMemC(sizeof(T_MATERIAL)));
        case HCMD_INIT: {
            T_MATERIAL *material = reinterpret_cast<T_MATERIAL *>(block->object);
            const T_MATERIAL *init = reinterpret_cast<const T_MATERIAL *>(block->argument);
            if (material == nullptr) {
                return 0;
            }
            if (init != nullptr) {
                CopyMaterialProperties(material, init);
            } else {
                SetDefaultMaterialParams(material);
            }
            // Device colours are worked out here only while a scene is current; otherwise they
            // wait for a later UpdateMaterialColours, such as the one in StartMaterialUpdate.
            if (_VisionBase.scene != nullptr) {
                UpdateMaterialColours(material);
            }
            // Comes after the properties are in place, since the blend bits and stages follow from
            // the copied alpha, maps and specular values.
            CalcMaterialMode(material);
            return reinterpret_cast<uintptr_t>(material);
        }
        case RCMD_OPEN:
            // Materials come only from scenes: no file layout is defined for them.
            myprintf(0, "MaterialResourceCommand: Could not open %s",
                     block->argument != 0 ? reinterpret_cast<const char *>(block->argument) : "");
            return 0;
        case RCMD_CLOSE:
            FreeMaterial(reinterpret_cast<T_MATERIAL *>(block->argument));
            return 0;
        default:
            return 0;
    }
}

// DefaultMaterial is shared and is not heap memory, so it is refused here. Only maps are released:
// stages repeat those pointers or borrow others, such as a light map, and releasing them too would
// drop uses twice.
void FreeMaterial(T_MATERIAL *material)
{
    if (material == nullptr || material == &DefaultMaterial) {
        return;
    }
    for (T_TEXTURE *texture : material->maps) {
        ReleaseMap(texture);
    }
    FreeMem(material, sizeof(T_MATERIAL));
}

// ---- defaults --------------------------------------------------------------------------------

void SetDefaultMaterialParams(T_MATERIAL *material)
{
    // Colours start on a 0 to 255 scale; CreateColourMaterial brings them down to 0 to 1 before
    // the device sees them.
    material->ambient[0] = material->ambient[1] = material->ambient[2] = 55.0f;
    material->device[0] = material->device[1] = material->device[2] = 200.0f;
    material->specular[0] = material->specular[1] = material->specular[2] = 255.0f;
    material->mode = 0x80400100;
    material->shininess = 100;
    material->specularstrength = 0;
    material->selfillum = 0;
    material->alpha = 255;
    material->words[0] = material->words[1] = 1.0f;
    material->shading = 0;
    material->lookup = LookupByShading(0);
    for (uint8_t &amount : material->amounts) {
        amount = 100;
    }
    std::memset(material->lodbias, 0, sizeof(material->lodbias));
    std::memset(material->stages, 0, sizeof(material->stages));
    // Map pointers are wiped without being released, so this is for a fresh record, not one that
    // already owns textures. The stage count and twosided are not set here, yet CalcMaterialMode
    // reads them, so they must already hold sensible values, as in the zeroed record of
    // CreateColourMaterial.
    std::memset(material->maps, 0, sizeof(material->maps));
    material->specularprogram = material->bumpprogram = 0;
    CalcMaterialMode(material);
}

// Derives the mode again from the current properties and may create textures on the way. Call it
// after changing alpha, maps, twosided or specular values. Running it again is harmless to the
// layout: a stage count raised from 1 to 3 no longer meets the test for 1.
void CalcMaterialMode(T_MATERIAL *material)
{
    T_MATERIAL *m = material;
    m->mode = (m->mode & ~kBlendBits) | BlendBits(m);
    if (m->twosided == 1 && (m->mode & 0x2000)) {
        // Two-sided blending swaps bit 0x2000 for 0x4000, so 0xA800 becomes 0xC800. It has to
        // follow BlendBits, which would overwrite the swap.
        m->mode = (m->mode & ~0x2000u) | 0x4000;
    }
    m->mode = (m->mode & ~0x200000u) | 0x400000;
    // Specular needs both a strength and a colour that is not black; with either missing, the
    // highlight would be zero and its stages wasted.
    const bool coloured = m->specular[0] != 0.0f || m->specular[1] != 0.0f || m->specular[2] != 0.0f;
    if (m->specularstrength != 0 && coloured) {
        m->mode |= 0x600000;
        // Device capabilities are asked for only on this path, so a material without specular does
        // not depend on them.
        CalcSpecularStages(m, GetTextureOpCaps());
    } else if (m->stagecount == 1) {
        PutNormalizeMap(m);
        m->stagecount = 3;
    }
    CalcMaterialProgramFlags(m);
}

T_TEXTURE *CreateParamStepTexture()
{
    return CreateFunctionTexture("ParamStep", 16, 256, 256, ParamStep, nullptr);
}

// ---- colours, maps and modes -----------------------------------------------------------------

void UpdateMaterialColours(T_MATERIAL *material)
{
    float *d = material->device;
    const float alpha = float(material->alpha) / 255.0f;
    d[3] = alpha;
    for (int i = 0; i < 3; i++) {
        d[12 + i] = d[i] * float(material->selfillum) / 255.0f;
        const float lifted = std::min(material->ambient[i] + MATERIAL_AMBIENT_LIFT, 1.0f);
        // The lifted ambient, capped at 1, is for devices without shaders; with shaders the
        // material's own ambient goes through unchanged.
        d[4 + i] = GetShaderModel() != 0 ? material->ambient[i] : lifted;
        // A specular colour of 1 at strength 100 becomes 0.25.
        d[8 + i] = material->specular[i] * float(material->specularstrength) * 0.0025f;
    }
    d[7] = alpha;
    const T_RGBA diffuse = {d[0], d[1], d[2], float(material->alpha)};
    material->diffuse = GetConstantTRGBA(&diffuse);
    // SetMatMixFactor writes only mixfactor, so a new mix reaches this copy with the next colour
    // update.
    material->mixcopy = material->mixfactor;
    d[16] = float(material->shininess);
}

// Here mode is the map slot, not a drawing mode. The mode is recalculated afterwards because maps
// 0 and 2 decide the blending.
bool SetMaterialTextureAndMode(T_MATERIAL *material, T_TEXTURE *texture, uint32_t mode)
{
    if (material == nullptr || mode >= MATERIAL_MAPS) {
        return false;
    }
    SetMaterialMap(material, texture, mode);
    CalcMaterialMode(material);
    return true;
}

// White stands in for a missing texture, so multiplying by it leaves the other stage unchanged.
// The light map goes into the stages only, so FreeMaterial does not release it and its owner must
// keep it alive while the material draws.
void TakeLightMappedForm(T_MATERIAL *material, T_TEXTURE *lightmap)
{
    material->mode = ((material->mode & ~0x72u) | DM_MULT) & ~0x60000000u;
    material->stages[0] = material->maps[0] != nullptr ? material->maps[0] : WhiteTexture;
    material->stages[1] = lightmap != nullptr ? lightmap : WhiteTexture;
    // Raises the count to at least two but keeps further stages that are already set up.
    material->stagecount = std::max<uint8_t>(material->stagecount, 2);
    CalcMaterialProgramFlags(material);
}

// The processor's counterpart of the SpecularLookup texture. With shininess 100, strength 50 and x
// = 1 the sine part is 1, the gain about 1.01, and the result about 0.505.
float CalcSpecularValue(const T_MATERIAL *material, float x)
{
    // Written as a negated comparison so that a NaN also returns 0.
    if (material == nullptr || !(x > 0.0f)) {
        return 0.0f;
    }
    const T_LOOKUP_PARAMS p = {float(material->shininess), float(material->specularstrength),
                               float(material->shininess) + 1.0f};
    return std::clamp(SpecularTerm(&p, std::min(x, 1.0f), 30.0f, 0.2f), 0.0f, 1.0f);
}

// Takes over the caller's use of the texture. The pointer it replaces is overwritten without being
// released, so whoever swaps a map must deal with the old one. Order matters for bumped
// reflections: slot 4 before slot 5 gives the three-stage form, while slot 4 after an unbumped
// slot 5 returns to two stages with the bump map in stage 1.
void SetMaterialMap(T_MATERIAL *material, T_TEXTURE *texture, uint32_t slot)
{
    T_MATERIAL *m = material;
    if (slot >= MATERIAL_MAPS) {
        return;
    }
    m->maps[slot] = texture;
    // Clearing a slot empties only the map entry and refreshes the program flags; mask, stages and
    // mode stay as they were.
    if (texture == nullptr) {
        CalcMaterialProgramFlags(m);
        return;
    }
    m->mapmask |= 1u << slot;
    switch (slot) {
        case 0:
            m->stages[0] = m->maps[0];
            // The single-texture layout applies only while the later stages are free. Once they
            // hold a bump, environment or normalisation map, a new base texture slips into stage 0
            // and the layout stays.
            if (m->stages[1] == nullptr && m->stages[2] == nullptr) {
                m->mode = ((m->mode & ~0x62u) | 0x11) & ~0x60000000u;
                m->stagecount = 1;
            }
            break;
        case 2:
            if (m->maps[0] == nullptr) {
                // Clears the texture bits and both 0x60000000 bits, since there is no base map to
                // draw.
                m->mode &= 0x9FFFFF8C;
            }
            break;
        case 4:
            // The environment bump layout is already in place, so only its bump stage changes.
            if ((m->mode & 0x51) == 0x51) {
                m->stages[1] = m->maps[4];
                return;
            }
            m->mode = ((m->mode & ~0x52u) | 0x21) & ~0x60000000u;
            m->stages[0] = m->maps[0];
            m->stages[1] = m->maps[4];
            m->stagecount = 2;
            break;
        case 5: {
            // The flag is set on the texture itself, so every material sharing it sees it.
            texture->flags |= TEXF_STATIC_ENV;
            SetEnvTextureProgramIndex(texture);
            const bool bump = (m->mode & 0x20) || (m->mode & 0x50) == 0x50;
            if (bump) {
                m->mode = (m->mode & 0xBFFFFFDD) | 0x20000051;
                m->stages[0] = m->maps[0];
                m->stages[1] = m->maps[4];
                m->stages[2] = m->maps[5];
                m->stagecount = 3;
                return;
            }
            // The two high bits are set for a flat environment texture and cleared for a cube map.
            if (texture->flags & TEXF_CUBEMAP) {
                m->mode &= ~0x60000000u;
            } else {
                m->mode |= 0x60000000;
            }
            m->mode = (m->mode & ~0x32u) | 0x41;
            m->stages[0] = m->maps[0];
            m->stages[1] = m->maps[5];
            m->stagecount = 2;
            break;
        }
        default:
            m->mode &= 0x9FFFFF8C;
            m->stagecount = 0;
            break;
    }
    CalcMaterialProgramFlags(m);
}

// Balances maps 0 and 5 by their amounts, a missing map counting as 0. Equal amounts give 0.5; 100
// against 50 gives 0.25, 50 against 100 gives 0.75. Both formulas meet at 0.5, so there is no jump
// between them.
void SetMatMixFactor(T_MATERIAL *material)
{
    const float a0 = material->maps[0] != nullptr ? float(material->amounts[0]) : 0.0f;
    const float a5 = material->maps[5] != nullptr ? float(material->amounts[5]) : 0.0f;
    if (a5 <= a0) {
        // Here a zero a0 means that both are zero, and the test avoids dividing by it.
        material->mixfactor = a0 == 0.0f ? 1.0f : a5 / a0 * 0.5f;
    } else {
        material->mixfactor = 1.0f - a0 / a5 * 0.5f;
    }
}

// Scales the stored colours in place, so repeated calls compound: 128 twice leaves about a
// quarter. Specular is untouched.
void ApplyColourToMaterial(T_MATERIAL *material, float r, float g, float b)
{
    const float scale[3] = {r / 255.0f, g / 255.0f, b / 255.0f};
    for (int i = 0; i < 3; i++) {
        material->ambient[i] *= scale[i];
        material->device[i] *= scale[i];
    }
    UpdateMaterialColours(material);
}

T_MATERIAL *CreateColourMaterial(t_List *list, const char *name, uint32_t argb)
{
    T_MATERIAL init = {};
    SetDefaultMaterialParams(&init);
    // The device takes colours from 0 to 1: a full diffuse and the default ambient there,
    // then scaled by the word's bytes, so that the diffuse is the colour asked for.
    for (int i = 0; i < 3; i++) {
        init.device[i] = 1.0f;
        init.ambient[i] /= 255.0f;
    }
    ApplyColourToMaterial(&init, float((argb >> 16) & 0xFF), float((argb >> 8) & 0xFF), float(argb & 0xFF));
    // Set after the colour scaling; the new resource derives its blending from it when its mode is
    // calculated. For 0x80FF8000 alpha is 128 and the diffuse is 1, 0.502, 0.
    init.alpha = uint8_t(argb >> 24);
    return reinterpret_cast<T_MATERIAL *>(CreateResource(list, name, &init, 0));
}

void CreateLightingLookup(T_MATERIAL *material)
{
    // The old lookup is released first, and its slot is emptied so that no dangling pointer
    // remains while the new one is made.
    if (material->maps[3] != nullptr) {
        RemoveResource(&material->maps[3]->resource);
        material->maps[3] = nullptr;
    }
    material->lookup = LookupByShading(material->shading);
    // Lives on the stack, so the texel function may read it only during the creation call below.
    T_LOOKUP_PARAMS params = {float(material->shininess), float(material->specularstrength),
                              float(material->shininess) + 1.0f};
    // With a bump map the lookup holds a full diffuse and specular square; without one a single
    // row of highlight is enough.
    T_TEXTURE *texture = material->maps[4] != nullptr
                             ? CreateFunctionTexture("ParamLighting", 16, 256, 256, material->lookup, &params)
                             : CreateFunctionTexture("ParamSpecular", 16, 256, 1, SpecularLookup, &params);
    // Slot and stage are set together, and both become null if creation fails.
    material->maps[3] = material->stages[3] = texture;
    if (texture != nullptr) {
        material->mapmask |= 8;
    }
}

// ---- scenes and objects ----------------------------------------------------------------------

T_MATERIAL *CopyMaterialToScene(t_scene *scene, T_MATERIAL *material)
{
    T_MATERIAL *copy = reinterpret_cast<T_MATERIAL *>(
        CreateResource(&scene->materials, material->resource.node.name, material, 0));
    if (copy == nullptr) {
        return nullptr;
    }
    // The copy shares its source's texture pointers and FreeMaterial releases them once per
    // material, so the copy needs uses of its own.
    for (T_TEXTURE *texture : copy->maps) {
        if (texture != nullptr) {
            texture->resource.usecount++;
        }
    }
    return copy;
}

namespace {

// Kept at file level because the table callback has no argument for it; ApplyNamedMaterial sets it
// only for the length of its walk.
T_MATERIAL *replaced = nullptr;    // the material whose tables ApplyNamedMaterial moves

void ReplaceTableMaterial(t_vt *table)
{
    if (table->material == replaced) {
        // The call may free this table and link another in its place, so the pointer must not be
        // used afterwards.
        ApplyMaterialToTable(_VisionBase.material, table);
    }
}

void ReplaceObjectMaterial(t_object *object)
{
    ApplyFuncToObjectAllLODVTList(object, ReplaceTableMaterial);
}

void ApplyToTableOfCurrent(t_vt *table)
{
    if (table->material == _VisionBase.material) {
        ApplyMaterialToTable(_VisionBase.material, table);
    }
}

void ApplyToChildren(t_List *children)
{
    // The list ends in a node without a successor, which is not an object. The successor is read
    // before the child is processed.
    for (t_Node *n = children->head, *next; (next = n->succ) != nullptr; n = next) {
        ApplyMaterialToObject(reinterpret_cast<t_object *>(n));
    }
}

// Colours and mode are brought up to date before any table is visited, because tables copy the
// material's mode and diffuse.
void StartMaterialUpdate(t_scene *scene, T_MATERIAL *material, uint32_t mode)
{
    _VisionBase.scene = scene;
    _VisionBase.material = material;
    _VisionBase.materialupdatemode = uint16_t(mode);
    UpdateMaterialColours(material);
    CalcMaterialMode(material);
    t_List *lights = &scene->lights;
    // A head without a successor is the end marker of an empty list, so the current light becomes
    // null rather than that marker.
    _VisionBase.light = lights->head != nullptr && lights->head->succ != nullptr
                            ? reinterpret_cast<T_LIGHT *>(lights->head)
                            : nullptr;
}

}  // namespace

// Gives the tables that use the current _VisionBase material a fresh copy of the named one, in the
// object and its children. The copy then becomes the current material.
void ApplyNamedMaterial(t_scene *scene, t_object *object, const char *name)
{
    t_Node *found = FindNode(scene->materials.head, name);
    if (found == nullptr) {
        myprintf(1, "ApplyNamedMaterial: No material %s", name);
        return;
    }
    T_MATERIAL *copy = CopyMaterialToScene(scene, reinterpret_cast<T_MATERIAL *>(found));
    if (copy == nullptr) {
        return;
    }
    // Must be read before _VisionBase.material is overwritten below, or the walk would look for
    // the new copy and match nothing.
    replaced = _VisionBase.material;
    _VisionBase.scene = scene;
    _VisionBase.material = copy;
    ApplyFuncToObjectHListAllLOD(&object->resource.children, ReplaceObjectMaterial);
    ReplaceObjectMaterial(object);
    replaced = nullptr;
}

void UpdateMaterialInObject(t_scene *scene, t_object *object, T_MATERIAL *material, uint32_t mode)
{
    StartMaterialUpdate(scene, material, mode);
    ApplyMaterialToObject(object);
}

void UpdateMaterialInScene(t_scene *scene, T_MATERIAL *material, uint32_t mode)
{
    StartMaterialUpdate(scene, material, mode);
    // Starts at the root's children; tables attached to the root object itself are not visited.
    ApplyToChildren(&scene->root.resource.children);
}

// Recurses through ApplyToChildren before handling the object's own tables. The current object is
// stored after that recursion, since each child overwrites it.
void ApplyMaterialToObject(t_object *object)
{
    ApplyToChildren(&object->resource.children);
    object->flags &= ~0xC0000000u;
    _VisionBase.object = object;
    ApplyFuncToObjectAllLODVTList(object, ApplyToTableOfCurrent);
}

// ---- tables ----------------------------------------------------------------------------------

namespace {

// Keeps a fixed set of the table's own bits, adds the material's, and retains the table's
// primitive kind. The exception is a wire table given a material that is not wire, which turns to
// triangles; a wire material does not turn a triangle table to wire.
uint32_t MergeTableMode(uint32_t old, uint32_t material)
{
    uint32_t kind = old & VTM_KIND;
    if (kind == VTM_WIRE && (material & VTM_KIND) != VTM_WIRE) {
        kind = VTM_TRIANGLES;
    }
    return (((old & 0x9F900004) | material) & ~VTM_KIND) | kind;
}

// Records longer than needed will do, so only a shortage counts for the data stride. Device and
// buffer vertices must match exactly, and face entries only matter when the new mode is indexed.
bool NeedsRebuild(const t_vt *table, uint32_t mode)
{
    const bool indexed = (mode & VTM_INDEXED) != 0;
    return GetModeVertexDataStride(mode) > table->datastride || GetModeDeviceStride(mode) != table->devicestride ||
           (indexed && GetModeFaceEntrySize(mode) != table->faceentrysize) ||
           GetModeBufferVertexSize(mode) != table->buffervertexsize ||
           indexed != ((table->mode & VTM_INDEXED) != 0);
}

void CopyRecords(const t_vt *from, t_vt *to)
{
    // Copies the part both layouts have; any extra fields of a longer record are left to
    // FixTexCoords and ColourRecords.
    const uint32_t bytes = std::min(from->datastride, to->datastride);
    for (uint32_t i = 0; i < to->vertexcount; i++) {
        std::memcpy(GetVertexRecord(to, i), GetVertexRecord(const_cast<t_vt *>(from), i), bytes);
    }
}

void CopyFaces(t_vt *from, t_vt *to)
{
    if (from->facedata == nullptr || to->facedata == nullptr) {
        return;
    }
    const uint32_t corners = std::min<uint32_t>(from->indicesperface, to->indicesperface);
    const bool owners = (from->mode & VTM_FACE_OWNERS) != 0;
    for (uint32_t f = 0; f < to->facecount; f++) {
        T_VT_FACE *a = GetVertexTableFace(from, f);
        T_VT_FACE *b = GetVertexTableFace(to, f);
        for (uint32_t c = 0; c < corners; c++) {
            // Face corners are addresses into the old device vertices, so each is turned into an
            // index and then into an address in the new table. An offset of 96 with a stride of 32
            // is vertex 3.
            const size_t offset = size_t(static_cast<uint8_t *>(a->corner[c]) - GetDeviceVertex(from, 0));
            b->corner[c] = GetDeviceVertex(to, uint32_t(offset / from->devicestride));
        }
        if (to->mode & VTM_FACE_OWNERS) {
            // When the old faces carried no owners, the table's own material and object stand in
            // for each face.
            b->material = owners ? a->material : to->material;
            b->object = owners ? a->object : to->object;
        }
    }
}

// The same vertices and faces in the records of a new mode, in the old table's place.
t_vt *RebuildTable(t_vt *table, uint32_t mode)
{
    T_VT_INIT init = {};
    init.mode = mode;
    init.owns = VTO_DEVICE_VERTICES;
    init.vertexcount = table->vertexcount;
    init.facecount = table->facecount;
    std::memcpy(init.values, table->values, sizeof(init.values));
    init.material = table->material;
    t_vt *fresh = NewVertexTable(_VisionBase.scene, nullptr, &init);
    if (fresh == nullptr) {
        return table;
    }
    fresh->node.name = table->node.name;
    fresh->object = table->object;
    if (table->owns & VTO_OBJECT_VERTICES) {
        fresh->objvertices = table->objvertices;
        fresh->objvertexcount = table->objvertexcount;
        fresh->owns |= VTO_OBJECT_VERTICES;
        // Ownership of the object vertices moves to the new table; without clearing the flag,
        // freeing the old table could release them too.
        table->owns &= ~VTO_OBJECT_VERTICES;
        table->objvertices = nullptr;
    }
    CopyRecords(table, fresh);
    CopyFaces(table, fresh);
    if (table->node.succ != nullptr && table->node.pred != nullptr) {
        ReplaceNode(&fresh->node, &table->node);
    }
    // Only after both copies, as the corner addresses and records are read from the old data.
    FreeVertexTableData(table);
    FreeMem(table, sizeof(t_vt));
    BuildVertexTableBuffers(fresh);
    return fresh;
}

// Wraps a texture around the normals: u follows the heading, v runs from 0 at straight up to 1 at
// straight down. A normal along +z gives u = 0.5 and v = 0.5 before the shift.
void SphericalCoordinates(t_vt *table, float shift)
{
    // A table that was not rebuilt may have records too short for coordinates; writing them would
    // run into the next record.
    if (GetModeTexCoordSets(table->mode) == 0 || table->datastride < GetModeVertexDataStride(table->mode)) {
        return;
    }
    constexpr float kPi = 3.14159265f;
    for (uint32_t i = 0; i < table->vertexcount; i++) {
        T_FACE_CORNER *r = GetVertexRecord(table, i);
        r->u = (std::atan2(r->normal.x, r->normal.z) + kPi) / (2.0f * kPi) + shift;
        // The clamp keeps a normal slightly longer than 1 from making asin return NaN.
        r->v = (kPi / 2.0f - std::asin(std::clamp(r->normal.y, -1.0f, 1.0f))) / kPi;
    }
}

// Expects table->mode to be the new mode already and old the one before it. Coordinates are
// generated only when the new mode needs a set and the old one had none, so existing mapping is
// not overwritten.
void FixTexCoords(t_vt *table, uint32_t old)
{
    const uint32_t kind = table->mode & VTM_TEXCOORDS;
    if ((table->mode & VTM_ONE_SET) && !(old & (VTM_ONE_SET | 0x11))) {
        SphericalCoordinates(table, kind == 0 ? -0.5f : 0.0f);
    }
    if (kind == 0x20 || kind == 0x50) {
        CalcVertexTableTangents(table);
        BuildVertexTableBuffers(table);
    }
    const uint32_t oldkind = old & VTM_TEXCOORDS;
    // A second set is seeded from the first when the table arrives from a layout with one usable
    // set. Update mode 2 skips this, as it does the rebuild.
    if (kind == 0x30 && (oldkind == 0x10 || oldkind == 0x20 || oldkind == 0x40) &&
        _VisionBase.materialupdatemode != 2 && table->datastride >= sizeof(T_FACE_CORNER)) {
        for (uint32_t i = 0; i < table->vertexcount; i++) {
            T_FACE_CORNER *r = GetVertexRecord(table, i);
            r->u2 = r->u;
            r->v2 = r->v;
        }
    }
}

uint8_t ColourByte(float value)
{
    // Truncates rather than rounds: 0.5 becomes 127. Values outside 0 to 1 are held at the ends.
    return uint8_t(std::clamp(value * 255.0f, 0.0f, 255.0f));
}

void ColourRecords(T_MATERIAL *material, t_vt *table)
{
    const t_object *object = table->object;
    const uint32_t mode = table->mode;
    // Frozen objects and bump-mapped modes keep the colours already in their records.
    if ((object != nullptr && (object->flags & OBJF_FROZEN)) || (mode & 0x20) ||
        (GetShaderModel() == 2 && (mode & 0x50) == 0x50)) {
        return;
    }
    if ((mode & 8) && (mode & kBlendBits) != 0xA800) {
        return;
    }
    const float *d = material->device;
    const uint32_t colour = uint32_t(material->alpha) << 24 | uint32_t(ColourByte(d[0])) << 16 |
                            uint32_t(ColourByte(d[1])) << 8 | ColourByte(d[2]);
    // The stride test sits in the loop condition, so records too short to reach past the colour
    // field are not written at all.
    for (uint32_t i = 0; i < table->vertexcount && table->datastride >= offsetof(T_FACE_CORNER, u); i++) {
        GetVertexRecord(table, i)->colour = colour;
    }
    BuildVertexTableBuffers(table);
}

}  // namespace

// Returns the table to use from now on, which differs from the argument after a rebuild. The old
// mode is saved first because FixTexCoords compares it with the new one, and registration comes
// last so that it sees the final table and mode.
t_vt *ApplyMaterialToTable(T_MATERIAL *material, t_vt *table)
{
    table->material = material;
    material->device[3] = float(material->alpha) / 255.0f;
    const T_RGBA diffuse = {material->device[0], material->device[1], material->device[2], float(material->alpha)};
    material->diffuse = GetConstantTRGBA(&diffuse);
    const uint32_t old = table->mode;
    const uint32_t mode = MergeTableMode(old, material->mode);
    // Update mode 2 keeps the existing records whatever the new mode needs, which is why the later
    // steps check strides themselves.
    if (_VisionBase.materialupdatemode != 2 && NeedsRebuild(table, mode)) {
        table = RebuildTable(table, mode);
    }
    table->mode = mode;
    FixTexCoords(table, old);
    ColourRecords(material, table);
    RegisterVertexTable(_VisionBase.scene, table);
    return table;
}

void ResetTableMaterial(t_vt *table)
{
    if (table->material == _VisionBase.material) {
        // Only the pointer changes; the table's mode and vertex colours stay as the former
        // material left them.
        table->material = MaterialOnRemove != nullptr ? MaterialOnRemove : &DefaultMaterial;
    }
}

void ResetObjectMaterial(t_object *object)
{
    ApplyFuncToObjectAllLODVTList(object, ResetTableMaterial);
}

// ---- advert statistics -----------------------------------------------------------------------

bool IsAdvertTexture(const T_TEXTURE *texture)
{
    static const char kPrefix[] = "X:\\Textures\\Adverts";
    if (texture == nullptr || texture->name.text == nullptr) {
        return false;
    }
    // Compares the prefix without its closing zero and without regard to case. A shorter name
    // mismatches at its own end, so nothing past it is read.
    for (size_t i = 0; i + 1 < sizeof(kPrefix); i++) {
        // The casts matter because tolower is undefined for negative characters.
        if (std::tolower(static_cast<unsigned char>(texture->name.text[i])) !=
            std::tolower(static_cast<unsigned char>(kPrefix[i]))) {
            return false;
        }
    }
    return true;
}

void AddAdvertValue(T_ADVERT_STATS *stats, T_MATERIAL *material)
{
    T_TEXTURE *texture = material->maps[0];
    // One entry per texture, so different materials showing the same texture add to a single
    // total.
    for (uint32_t i = 0; i < stats->count; i++) {
        if (stats->textures[i] == texture) {
            stats->totals[i] += material->advertweight;
            return;
        }
    }
    if (stats->count < MAX_ADVERTS) {
        stats->textures[stats->count] = texture;
        stats->totals[stats->count++] = material->advertweight;
    } else {
        stats->totals[MAX_ADVERTS - 1] = material->advertweight;
    }
}

void AddTableAdvert(t_vt *table, T_ADVERT_STATS *stats)
{
    T_MATERIAL *material = table->material;
    if (material != nullptr && IsAdvertTexture(material->stages[0])) {
        AddAdvertValue(stats, material);
    }
}

void AddObjectAdverts(t_object *object, T_ADVERT_STATS *stats)
{
    // Counts only objects marked as drawn, and only their own tables; children have to be passed
    // in separately.
    if (!(object->flags & OBJF_DRAWN) || object->vtlist == nullptr) {
        return;
    }
    for (t_Node *n = object->vtlist->head; n->succ != nullptr; n = n->succ) {
        AddTableAdvert(reinterpret_cast<t_vt *>(n), stats);
    }
}

void LogAdverts(const T_ADVERT_STATS *stats)
{
    for (uint32_t i = 0; i < stats->count; i++) {
        const T_TEXTURE *t = stats->textures[i];
        myprintf(1, "Advert --- %s %3.1f", t != nullptr && t->resource.node.name != nullptr ? t->resource.node.name : "",
                 double(stats->totals[i]));
    }
}
