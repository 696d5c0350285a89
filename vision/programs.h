// The GPU program slots of the scene: 80 pairs of vertex and fragment programs chosen per
// vertex table by its material's specular and bump flags, its environment map, whether
// its object is frozen and whether it receives a shadow; plus the shadow and
// render-to-texture programs. Programs are opened by name from the rendering layer's
// program lists; a pair is complete or empty, and an empty pair means fixed-function
// drawing. Sections: slots and names, loading, the shader model, material flags.
#pragma once
#include <cstdint>

struct T_GPU_PROGRAM;
struct T_MATERIAL;
struct T_TEXTURE;

// ---- slots and names ----------------------------------------------------------------

constexpr uint32_t SCENE_PROGRAM_PAIRS = 80;
constexpr uint32_t SCENE_PROGRAM_SLOTS = 2 * SCENE_PROGRAM_PAIRS;
constexpr uint32_t SHADOW_PROGRAMS = 6;     // five shadow programs, then render-to-texture

struct T_SCENE_PROGRAMS {
    T_GPU_PROGRAM *slots[SCENE_PROGRAM_SLOTS];   // even: vertex, odd: fragment
    T_GPU_PROGRAM *shadowvertex[SHADOW_PROGRAMS];
    T_GPU_PROGRAM *shadowfragment[SHADOW_PROGRAMS];
};

extern T_SCENE_PROGRAMS _ScenePrograms;

// The name table: the program of a slot (even vertex, odd fragment); null for none.
const char *GetSceneProgramName(uint32_t slot);
const char *GetShadowProgramName(uint32_t index, bool vertex);
// The vertex slot of a table (the fragment program is the next one): 2 x (specular +
// 2 x bump) + env program index, + 40 frozen, + 80 shadow-receiving.
uint32_t CalcSceneProgramSlot(uint32_t specular, uint32_t bump, uint32_t envindex, bool frozen, bool shadowed);

// ---- loading ----------------------------------------------------------------------------

void LoadSceneGPUPrograms();     // nothing below vertex programs 1.0
void FreeSceneGPUPrograms();

// ---- the shader model -------------------------------------------------------------------

// Clamped to 2; a repeat of the model last applied does nothing. Model 0 leaves every
// slot empty.
void SetShaderModel(uint32_t model);
uint32_t GetShaderModel();      // the rendering layer's current model

// ---- material and texture flags ---------------------------------------------------------

void CalcMaterialProgramFlags(T_MATERIAL *material);
// 8 static planar, 16 dynamic planar, 24 static cube, 32 dynamic cube (texture flags
// 0x80000 static, 0x20 cube).
uint8_t SetEnvTextureProgramIndex(T_TEXTURE *texture);
uint8_t GetEnvTextureProgramIndex(const T_TEXTURE *texture);

// ---- what a table or material is drawn with ----------------------------------------------

struct t_vt;
// The names of the vertex and fragment programs the table is drawn with; both null for
// fixed-function drawing.
void GetVertexTableGpuPrograms(const t_vt *table, const char **vertex, const char **fragment);
// The same for the material's own pair (a table of no frozen, shadowed object).
void GetMaterialGpuPrograms(const T_MATERIAL *material, const char **vertex, const char **fragment);
