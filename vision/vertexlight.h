// Lighting passes: a scene's lights computed once into the vertex colours of its tables, as
// the editors relight a world. The live lighting of the renderer is left alone; the real-
// time lighting modes "None" and "Specular" show what a pass wrote.
// Sections: the lights of a pass, per-vertex functions, the pass.
#pragma once
#include <cstdint>
#include "geodex/vector.h"

struct t_scene;
struct T_LIGHT;
struct T_MATERIAL;

// ---- the lights of a pass ----------------------------------------------------------------

constexpr uint32_t VERTEX_LIGHTS = 8;
constexpr uint16_t LIGHT_FLAG_OFF = 0x4;     // in the light's resource flags: left out of passes

struct T_VERTEX_LIGHTING {
    const T_LIGHT *lights[VERTEX_LIGHTS];    // those on, in list order
    uint32_t count;
    fvector eye;                             // world position the highlights are seen from
};

// Off by its resource flag or by the off bit of its type.
bool IsLightOff(const T_LIGHT *light);

// ---- per-vertex functions ------------------------------------------------------------------

// The ARGB colour of one vertex (world position and unit normal) of a table drawn with the
// material; the alpha is the material's.
typedef uint32_t (*t_VertexLightFunc)(const T_VERTEX_LIGHTING *lighting, const T_MATERIAL *material,
                                      const fvector &position, const fvector &normal);

// The material's ambient colour plus, per light, max(0, n.l) x the light's diffuse colour x
// the material's diffuse colour; l points towards the light (against a directional light's
// direction). No attenuation. Channels clamped to 1, then x 255 rounded.
uint32_t DVTDiffuseLight(const T_VERTEX_LIGHTING *lighting, const T_MATERIAL *material, const fvector &position,
                         const fvector &normal);
// The same plus, per light, CalcSpecularValue(material, n.h) x the light's specular colour x
// the material's specular colour (1 at most), h the half vector of l and the eye direction.
uint32_t DVTCompleteLight(const T_VERTEX_LIGHTING *lighting, const T_MATERIAL *material, const fvector &position,
                          const fvector &normal);

// ---- the pass -------------------------------------------------------------------------------

// Every table with normals of every level of every object of the scene: each vertex's colour
// from the function, with the lights that are on; the eye is the current 3D context's. The
// device buffers are written again. The number of vertices lit.
uint32_t CalcSceneLighting(t_scene *scene, t_VertexLightFunc func);
