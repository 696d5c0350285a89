// The light mapper: diffuse light with shadows computed on the CPU into light maps, the
// second map slot of the materials of the parts drawn with two texture sets (kind 0x30),
// looked up through their second set. Shadow rays go through an octree of the scene's
// triangles; worker threads share the texels and the result does not depend on their number.
// Sections: runs, the maps' names.
#pragma once
#include <cstdint>
#include <string>

struct t_scene;
struct t_vt;

// ---- runs ---------------------------------------------------------------------------------

constexpr uint32_t VTM_LIGHT_MAPPED = 0x30;      // the kind bits (VTM_TEXCOORDS) of a light-mapped part
constexpr uint32_t LIGHTMAP_MIN = 16, LIGHTMAP_MAX = 256;   // texels a side

struct T_LIGHTMAP_RUN {
    uint32_t threads;          // 0: the machine's cores less one (at least one)
    bool bruteforce;           // every shadow ray against every triangle, no octree (the benchmark's peer)
};

// With the vision base's pass count, blur radius and blur switch: every light-mapped part
// of the scene's objects gets its map, made or reused (ARGB, LIGHTMAP_MIN to LIGHTMAP_MAX
// texels a side by its area: a texel per square unit up to that) and uploaded. Each texel
// is the material's ambient plus the diffuse light of every light that is on, times the
// part of its jittered shadow samples that reach the light. Parts without area get none.
// Progress through the vision base's step hook; false when it stopped the run (the maps
// made so far stay).
bool CalcSceneDiffuseLightingAndShadows(t_scene *scene);
bool CalcSceneLightMaps(t_scene *scene, const T_LIGHTMAP_RUN *run);

// ---- the maps' names ------------------------------------------------------------------------

// "<material>_lm<n>" with the material's name reduced to letters, digits and "_".
std::string LightMapName(const char *material, uint32_t n);
