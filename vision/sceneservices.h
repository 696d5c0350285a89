// Scene services of the editors: the built-in grid world, frozen objects made ready to draw
// with the identity matrix, and the animation clock and tracks started from a tool.
// Sections: worlds, animation.
#pragma once
#include <cstdint>

struct t_scene;
struct t_object;
struct T_MATERIAL;

// ---- worlds ---------------------------------------------------------------------------------

constexpr float GRID_CELL = 16.0f;            // world units a side of one grid cell

// A scene "Grid" of the scene list holding one object "Grid": columns x rows cells on the
// plane z = 0, centred on the origin, normals up, the texture once over the grid, drawn with the
// material (null: the default), which moves into the scene's "Materials" list when it is in
// none or another list. (columns + 1) x (rows + 1) vertices, 2 triangles a cell; the scene
// has bounds, handlers, device buffers and an octree, as a loaded one. flags: kept, 0. Null,
// logged, past 255 cells a side or without memory.
t_scene *CreateGridScene(T_MATERIAL *material, uint32_t columns, uint32_t rows, uint32_t flags);
// Every object of a top-level tree without animation is frozen, children before parents:
// its vertices put in world space once, so that it draws with the identity matrix. Objects
// frozen already stay as they are. The number of objects frozen.
uint32_t OptimizeSceneFrozenObjects(t_scene *scene);

// ---- animation ------------------------------------------------------------------------------

// The factor on the scene clock's elapsed time; the clock is made when the scene has none.
void SetSceneAnimSpeed(t_scene *scene, float speed);
// The object's track rewound to its first key and played.
void StartObjectAnimation(t_object *object);
