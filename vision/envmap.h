// Environment maps: objects whose material has an environment map and whose flags ask for
// one get a render texture of their own showing the scene around them, a cube or a single
// map, rendered once (static, "StaticEnv") or again while the scene is drawn (dynamic,
// "DynamicEnv"). The scene's mode decides which:
//   mode  static maps  dynamic maps
//   0     none         none
//   1     single       none (all static)
//   2     cube         none (all static)
//   3     cube         single, for OBJF_ENV_DYNAMIC objects; the one nearest the camera refreshed
//   4     cube         cube, the nearest refreshed
//   5     cube         single, all refreshed every frame
// A material with a bump map never gets a cube map. Sections: modes, nodes, rendering.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"

struct t_object;
struct t_scene;
struct T_RENDER_NODE;
struct T_TEXTURE;

// ---- modes -------------------------------------------------------------------------------------

// Also the module's copy; a repeat of the scene's own mode and size does nothing. Otherwise
// every env node is made anew and rendered once.
void SetSceneEnvMapping(t_scene *scene, uint32_t mode, uint32_t size);   // size: texels a side

// ---- nodes ----------------------------------------------------------------------------------------

void CreateSceneEnvNodes(t_scene *scene);                  // every top-level object, then assigned
void CreateObjectEnvNode(t_scene *scene, t_object *object);
// The node's texture on every table of its object (and, below mode 5, its descendants).
void AssignEnvNode(T_RENDER_NODE *node);
// Moves the node's texture between static and dynamic; a node made static is rendered.
void SetEnvNodeStatic(T_RENDER_NODE *node, bool isstatic, t_scene *scene);

// ---- rendering -----------------------------------------------------------------------------------

// Both lists twice over, so that maps show each other's first round.
void RenderAllEnvMaps(t_scene *scene);
void RenderEnvNode(T_RENDER_NODE *node, t_scene *scene);  // the object hidden from its own map
void RenderStaticEnvMaps(t_scene *scene);                  // the static list again, once
void RenderEnvTexture(T_TEXTURE *texture, t_scene *scene, const fvector *centre, bool dynamic);
// Rows side, up, look of cube face 0-5 (+x, -x, +y, -y, +z, -z); mirror negates side and
// look, else up.
void CubeFaceMatrix(FMATRIX *result, uint32_t face, bool mirror);
// The frame's env pass: from mode 3, the nearest map within 1000 (mode 5: every dynamic one).
void UpdateDynamicEnvMaps(t_scene *scene);
