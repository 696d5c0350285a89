// The scene's GPU program slots: the name table, loading by name from the rendering
// layer's program lists, the shader-model switch and the material and texture flags that
// pick a pair.
#include "vision/programs.h"

#include <cstdio>
#include "exec/resources.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/programs.h"
#include "limner/texture.h"
#include "vision/material.h"
#include "vision/scene.h"
#include "vision/visionbase.h"

// Keeps the table of vertex and fragment programs that scene drawing chooses from. A slot number
// is worked out from material, texture, frozen and shadow flags; even slots hold vertex programs
// and the following odd slots their fragment partners. Names come from a table built on first use,
// and loading opens the programs the display's lists contain, vertex side first, then empties
// pairs left without a fragment program. Changing the shader model frees the table, loads it again
// unless the model is 0, and recolours the materials of the open scenes.
T_SCENE_PROGRAMS _ScenePrograms;

namespace {

struct T_PAIR_NAMES {
    const char *vertex;
    const char *fragment;
};

// One group of 20 pairs; the shadow-receiving groups put an "s" in front (pair 3 aside).
constexpr T_PAIR_NAMES kGroup[20] = {
    {"tad", "tad"},         {"tads", "tads"},       {"tb", "tb"},           {"tbs", "tbs"},
    {"tadsr", "tadsr"},     {"tadsr", "tadsr"},     {"tadsrb", "tadsrb"},   {"tadsrb", "tadsrb"},
    {"tadsrd", "tadsr"},    {"tadsrd", "tadsr"},    {"tadsrdb", "tadsrb"},  {"tadsrdb", "tadsrb"},
    {"tadscr", "tadscr"},   {"tadscr", "tadscr"},   {nullptr, nullptr},     {nullptr, nullptr},
    {"tadscrd", "tadscr"},  {"tadscrd", "tadscr"},  {nullptr, nullptr},     {nullptr, nullptr},
};

constexpr uint32_t kUnshadowedPair = 3;      // "tbs" has no shadow-receiving form
constexpr uint32_t kLastPair = SCENE_PROGRAM_PAIRS - 1;

constexpr const char *kShadowNames[SHADOW_PROGRAMS] = {
    "shadow_map", "shadow_sky_proj", "shadow_sky_sun_proj", "shadow_sky2_sun_proj", "shadow_map_proj",
    "render_to_texture",
};

// The names of every slot, made once from the group table.
struct T_NAME_TABLE {
    char text[SCENE_PROGRAM_SLOTS][16];
    const char *names[SCENE_PROGRAM_SLOTS];
    char shadow[2][SHADOW_PROGRAMS][32];

    T_NAME_TABLE()
    {
        for (uint32_t pair = 0; pair < SCENE_PROGRAM_PAIRS; pair++) {
            const uint32_t entry = pair % 20;
            // Pairs from 40 on are the shadow-receiving ones, matching the 80 slots that
            // CalcSceneProgramSlot adds. Pair 43 is entry 3 and keeps the plain "tbs" names.
            const bool shadowed = pair >= 40 && entry != kUnshadowedPair;
            const T_PAIR_NAMES &n = kGroup[entry];
            // Tested before the null entry, because the last pair has names of its own: its vertex
            // name has the "s" and its fragment name does not.
            if (pair == kLastPair) {
                Set(pair * 2, "VP_stadscrd");
                Set(pair * 2 + 1, "FP_tadscr");
            } else if (n.vertex == nullptr) {
                names[pair * 2] = names[pair * 2 + 1] = nullptr;
            } else {
                Set(pair * 2, "VP_", shadowed, n.vertex);
                Set(pair * 2 + 1, "FP_", shadowed, n.fragment);
            }
        }
        for (uint32_t i = 0; i < SHADOW_PROGRAMS; i++) {
            std::snprintf(shadow[0][i], sizeof(shadow[0][i]), "VP_%s", kShadowNames[i]);
            std::snprintf(shadow[1][i], sizeof(shadow[1][i]), "FP_%s", kShadowNames[i]);
        }
    }
    void Set(uint32_t slot, const char *whole)
    {
        std::snprintf(text[slot], sizeof(text[slot]), "%s", whole);
        // The pointer leads into this same record, so a copied table would still point at the
        // original's text. Names() hands out a reference for that reason.
        names[slot] = text[slot];
    }
    void Set(uint32_t slot, const char *prefix, bool shadowed, const char *letters)
    {
        std::snprintf(text[slot], sizeof(text[slot]), "%s%s%s", prefix, shadowed ? "s" : "", letters);
        names[slot] = text[slot];
    }
};

const T_NAME_TABLE &Names()
{
    static const T_NAME_TABLE table;
    return table;
}

// Lies outside the 0 to 2 that SetShaderModel compares, so the first call after start or after a
// reset is carried out.
constexpr uint32_t kNoModel = ~0u;
uint32_t appliedmodel = kNoModel;

constexpr uint16_t kOpenFlags = RF_SHARE | RF_LOCKONADD | RF_OPTION8;

T_GPU_PROGRAM *OpenProgram(t_List *list, const char *name)
{
    // The cast relies on the resource being the first member of the program record.
    return reinterpret_cast<T_GPU_PROGRAM *>(OpenResource(list, name, kOpenFlags, 0));
}

void Release(T_GPU_PROGRAM **slot)
{
    // The slot is nulled after removal, so releasing it again does nothing.
    if (*slot != nullptr) {
        RemoveResource(&(*slot)->resource);
        *slot = nullptr;
    }
}

void LoadVertexPrograms(t_List *list)
{
    for (uint32_t i = 0; i < SHADOW_PROGRAMS; i++) {
        _ScenePrograms.shadowvertex[i] = OpenProgram(list, GetShadowProgramName(i, true));
    }
    for (uint32_t slot = 0; slot < SCENE_PROGRAM_SLOTS; slot += 2) {
        const char *name = GetSceneProgramName(slot);
        // Names the list does not have are skipped and their slot stays as it was. A name used by
        // several entries, such as "tadsr" in 4 and 5, is opened once for each slot, and each slot
        // releases its own.
        if (name != nullptr && name[0] != 0 && ResourceExists(list, name, 0)) {
            _ScenePrograms.slots[slot] = OpenProgram(list, name);
        }
    }
}

void LoadFragmentPrograms(t_List *list)
{
    for (uint32_t i = 0; i < SHADOW_PROGRAMS; i++) {
        _ScenePrograms.shadowfragment[i] = OpenProgram(list, GetShadowProgramName(i, false));
    }
    for (uint32_t slot = 0; slot < SCENE_PROGRAM_SLOTS; slot += 2) {
        const char *name = GetSceneProgramName(slot + 1);
        // The fragment program is opened only where the vertex program was, so the vertex pass has
        // to run first.
        if (_ScenePrograms.slots[slot] != nullptr && name != nullptr && name[0] != 0 && ResourceExists(list, name, 0)) {
            _ScenePrograms.slots[slot + 1] = OpenProgram(list, name);
        }
    }
}

// A pair is complete or empty.
void EmptyHalfPairs()
{
    // Only the pairs are handled here; the shadow programs stay, even when their other half is
    // absent.
    for (uint32_t slot = 0; slot < SCENE_PROGRAM_SLOTS; slot += 2) {
        if (_ScenePrograms.slots[slot + 1] == nullptr) {
            Release(&_ScenePrograms.slots[slot]);
        }
    }
}

}  // namespace

// ---- slots and names ----------------------------------------------------------------

const char *GetSceneProgramName(uint32_t slot)
{
    // Null for a slot out of range and for a combination without programs, so callers test the
    // result.
    return slot < SCENE_PROGRAM_SLOTS ? Names().names[slot] : nullptr;
}

const char *GetShadowProgramName(uint32_t index, bool vertex)
{
    return index < SHADOW_PROGRAMS ? Names().shadow[vertex ? 0 : 1][index] : nullptr;
}

uint32_t CalcSceneProgramSlot(uint32_t specular, uint32_t bump, uint32_t envindex, bool frozen, bool shadowed)
{
    // specular and bump are 0 or 1, envindex a multiple of 8 up to 32. Specular 1, bump 0,
    // envindex 16, shadowed: 2 + 16 + 80 = 98, which is pair 49, entry 9, named "VP_stadsrd" and
    // "FP_stadsr". The fragment partner is at the result plus 1.
    return 2 * (specular + 2 * bump) + envindex + (frozen ? 40 : 0) + (shadowed ? 80 : 0);
}

// ---- loading ----------------------------------------------------------------------------

void LoadSceneGPUPrograms()
{
    T_DISPLAY *display = _LimnerBase.display;
    // Slots are overwritten without being released, so the table has to be empty on entry;
    // SetShaderModel frees it first.
    if (display == nullptr || GetVertexProgramVersion() < 0x100) {
        return;
    }
    LoadVertexPrograms(&display->vertexprograms);
    if (GetFragmentProgramVersion() >= 0x100) {
        LoadFragmentPrograms(&display->fragmentprograms);
    }
    // Also needed when the fragment pass was skipped: every vertex program in the pair slots is
    // then released.
    EmptyHalfPairs();
}

void FreeSceneGPUPrograms()
{
    for (T_GPU_PROGRAM *&p : _ScenePrograms.shadowfragment) {
        Release(&p);
    }
    for (T_GPU_PROGRAM *&p : _ScenePrograms.shadowvertex) {
        Release(&p);
    }
    for (T_GPU_PROGRAM *&p : _ScenePrograms.slots) {
        Release(&p);
    }
}

// ---- the shader model -------------------------------------------------------------------

void SetShaderModel(uint32_t model)
{
    // Clamped before the comparison, so asking for 5 after 2 changes nothing.
    if (model > 2) {
        model = 2;
    }
    if (model == appliedmodel) {
        return;
    }
    // Recorded before loading, so a load that returns early still counts as applied until
    // ForgetAppliedShaderModel is called.
    appliedmodel = model;
    SelectProgramFolders(0, model);
    // The old programs go before the new ones are opened; for model 0 the table stays empty.
    FreeSceneGPUPrograms();
    if (model != 0) {
        LoadSceneGPUPrograms();
    }
    // The device colours of a material depend on the model: those of the open scenes are
    // made again, so that the fixed path never draws a material coloured for the programs.
    for (t_Node *s = _VisionBase.scenes.head; s != nullptr && s->succ != nullptr; s = s->succ) {
        t_List &materials = reinterpret_cast<t_scene *>(s)->materials;
        for (t_Node *m = materials.head; m != nullptr && m->succ != nullptr; m = m->succ) {
            UpdateMaterialColours(reinterpret_cast<T_MATERIAL *>(m));
        }
    }
}

uint32_t GetShaderModel()
{
    // Read from the display, not from appliedmodel; 0 without a display.
    return _LimnerBase.display != nullptr ? _LimnerBase.display->shaderlevel : 0;
}

// Start-up and shut-down forget the model applied, so the next call applies again.
void ForgetAppliedShaderModel()
{
    appliedmodel = kNoModel;
}

// ---- material and texture flags ---------------------------------------------------------

void CalcMaterialProgramFlags(T_MATERIAL *material)
{
    const bool coloured = material->specular[0] != 0.0f || material->specular[1] != 0.0f ||
                          material->specular[2] != 0.0f;
    // Needs a strength and at least one colour component other than 0. Both flags are kept at 0 or
    // 1 because the slot formula multiplies them.
    material->specularprogram = material->specularstrength != 0 && coloured ? 1 : 0;
    const uint32_t caps = GetTextureOpCaps();
    const uint32_t mode = material->mode;
    // Both mode bits 0x40 and 0x10 must be set, and the device must report the capability. If it
    // does not, the next case cannot match either, since that one needs both bits clear.
    if ((mode & 0x50) == 0x50 && (caps & 0x200000) != 0) {
        material->bumpprogram = 1;
    } else if ((mode & 0x70) == 0x20 && (caps & 0x800000) != 0) {
        // Dot product 3 only: bit 0x20 is also set in two textures multiplied (a light map).
        material->bumpprogram = 1;
    } else {
        material->bumpprogram = 0;
    }
}

uint8_t GetEnvTextureProgramIndex(const T_TEXTURE *texture)
{
    if (texture == nullptr) {
        return 0;
    }
    // A clear bit counts as 1 here.
    const uint32_t dynamic = (texture->flags & 0x80000) == 0 ? 1 : 0;
    const uint32_t cube = (texture->flags & TEXF_CUBEMAP) != 0 ? 2 : 0;
    // Gives 8, 16, 24 or 32, leaving 0 for no texture. A cube map with bit 0x80000 clear gives 8 *
    // (1 + 1 + 2) = 32, which moves the slot on by 16 pairs.
    return uint8_t(8 * (1 + dynamic + cube));
}

uint8_t SetEnvTextureProgramIndex(T_TEXTURE *texture)
{
    // Only computes the index; the texture itself is not changed, so the caller has to keep the
    // result.
    return GetEnvTextureProgramIndex(texture);
}
