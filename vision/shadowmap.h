// Shadows: static shadow boxes (objects named "ShadowBox<n>", n below 128, whose texture is
// projected down onto the objects assigned to them) and shadow maps rendered from the sun,
// one per caster (OBJF_DYNAMIC_SHADOW) or one for the whole scene. A caster's child named
// "Shadow" shows its map.
//   mode  boxes  maps
//   0     no     none
//   1     yes    none
//   2     yes    one per caster, one level
//   3     yes    one per caster, log2(size) - 5 levels
//   4     yes    one for the scene, "<scene>_shadow"
// Sections: modes, nodes, the frame's pass.
#pragma once
#include <cstdint>

struct t_object;
struct t_scene;
struct t_vt;
struct T_3D_CONTEXT;
struct T_LIGHT;
struct T_RENDER_NODE;

// ---- modes ---------------------------------------------------------------------------------

// Also the module's copy; a repeat of the scene's own mode and size does nothing.
void SetSceneShadowMapping(t_scene *scene, uint32_t mode, uint32_t size);   // size: texels a side
void BuildSceneShadows(t_scene *scene);

// ---- nodes -----------------------------------------------------------------------------------

void CreateObjectShadowMap(t_scene *scene, t_object *object);
// The node on the object and its descendants, and its texture on their tables with an opacity map.
void AssignShadowNode(t_object *object, T_RENDER_NODE *node);
// What a "Shadow" child's table shows: its caster's map (program 2), else its own texture (0).
void SetShadowTexture(t_vt *table);

// ---- the frame's pass -------------------------------------------------------------------------

// The timer "Shadow Map Render Time", µs of the last pass.
extern uint32_t ShadowMapRenderTime;
void RenderShadowMaps(t_scene *scene);
void RenderShadowNode(T_RENDER_NODE *node, t_scene *scene, T_LIGHT *sun);
// A camera at the sun's side of the object that just holds its bounding sphere.
void CalcShadowCamera(T_3D_CONTEXT *context, t_object *object, T_LIGHT *light);
// The queued tables with the forced programs (or flat white without programs), queues emptied.
void DrawSceneHandlersForTarget(t_scene *scene);
