// Water and animated water. An object whose user properties say MESH_ANIM "WATER" becomes
// a sea: a square grid mesh "WaterGrid" under it follows a wave field every frame (the
// animation clock's water controller), the scene's dynamics world gets the world object
// "Water" whose grid keeps its own copy of the field for the step, and an object named
// "Boat" rides the drawn surface. The wave parameters are the world script's WATER command.
//
// The wave field and the world object belong to the physics, which this module never links:
// the physics installs _WaterHooks at load, and the field is reached through its virtual
// operations. Without the hooks no water is made (logged).
// Sections: records, hooks, the animated water, wind and script, grid meshes, helpers.
#pragma once
#include <cstdint>
#include <vector>
#include "geodex/vector.h"

struct t_scene;
struct t_object;
struct t_vt;
struct t_Script;
struct T_MATERIAL;
struct T_RESOURCE;
struct T_ANIM_NODE;
struct T_ANIM_CONTROLLER;
struct T_WATER_CONFIG;
class cWaveSurface;

// ---- records ----------------------------------------------------------------------------

constexpr uint32_t WATER_GRID_MAX_POWER = 7;    // 128 vertices a side: 16-bit faces and indices
constexpr float WATER_PATCH = 100.0f;           // m, the field's patch until the reset sizes it
constexpr float WATER_NEAR = 1500.0f;           // units: nearer cells are drawn one by one
constexpr float WATER_UV_SCROLL = 0.02f;        // texture units per m/s of wind and frame

// A square grid: the user data of a grid object (copied).
struct T_WATER_GRID {
    float spacing;                   // units between neighbouring vertices
    uint32_t count;                  // vertices a side
};

// The user data of the water grid: the grid and the vertex storage it rewrites each frame.
struct T_WATER_GRID_DATA {
    T_WATER_GRID grid;
    std::vector<fvector> positions;  // count x count, row (y) by row, x fastest
    std::vector<fvector> normals;
    std::vector<float> uvs;          // two per vertex: the base grid's
    std::vector<uint16_t> cellindices;   // six table indices per cell, cells row by row
    std::vector<uint16_t> farcells;  // six indices per far cell of this frame
    t_vt *table;                     // the grid's one table
    void *farbuffer;                 // gpu::Buffer of the far cells' indices; owned
    uint32_t nearcells, drawnfar;    // cells of the last draw: one by one, and in the one draw
};

// The data of a kind-2 animation controller.
struct T_ANIM_WATER {
    cWaveSurface *field;             // owned
    T_MATERIAL *material;            // of the water object's first mesh group
    T_WATER_GRID_DATA *grid;         // the user data of the grid object; null before the reset
    t_object *object;                // the water object
    t_object *gridobject;            // "WaterGrid"
    t_scene *scene;
    float frame;                     // frames, of the last update
};

// ---- hooks --------------------------------------------------------------------------------

struct T_WATER_HOOKS {
    // A field: choppiness, amplitude, wind (m/s), patch lengths (m), directional exponent,
    // against-wind cut.
    cWaveSurface *(*newfield)(float chop, float amplitude, const float wind[2], float lx, float ly, float p,
                            uint32_t cut);
    // The world object "Water" for the grid of the object (world made when missing); rest is
    // the first vertex at rest in world space, rate the field's time units per second.
    bool (*addwater)(t_scene *scene, t_object *gridobject, const T_WATER_GRID *grid, const fvector *rest,
                     const cWaveSurface *field, float rate);
};

extern T_WATER_HOOKS _WaterHooks;

// ---- the animated water -------------------------------------------------------------------

// Appends the water node and its controller (the wave field of the configuration, grid powers
// and seed set). Unequal powers take the smaller for both (the assertion reported, logged);
// powers are kept to 1..WATER_GRID_MAX_POWER. Null, logged, without the hooks or memory.
T_ANIM_CONTROLLER *NewAnimWater(t_scene *scene, const char *name, t_object *object, T_WATER_CONFIG *config);
void ResetAnimWater(T_ANIM_NODE *node);          // the grid, its draw routine and the world's "Water"
void UpdateAnimWater(T_RESOURCE *thing, float *frame);
void FreeAnimWater(T_ANIM_CONTROLLER *controller);
// The scene's first water record, or null without animations or water.
T_ANIM_WATER *GetSceneSunObject(t_scene *scene);
// The water grid's draw routine: near cells one by one, the far ones in one indexed draw.
void DrawWaterSurface(t_vt *table);

// ---- wind and script ----------------------------------------------------------------------

void SetWaterWindSpeed(T_ANIM_WATER *water, float speed);        // km/h; the direction kept
void SetWaterWindDirection(T_ANIM_WATER *water, float degrees);  // the length kept
float GetWaterWindSpeed(const T_ANIM_WATER *water);              // km/h
float GetWaterWindDirection(const T_ANIM_WATER *water);          // degrees, 0 to 360
// The WATER command of section "WATER"; a value that does not parse or is out of range
// keeps the last good one (logged).
void ReadWaterScript(T_ANIM_WATER *water, t_Script *script);
bool WriteWaterScript(const T_ANIM_WATER *water, t_Script *script);   // section "Water"

// ---- grid meshes --------------------------------------------------------------------------

struct T_GRID_MESH {
    std::vector<fvector> points;     // count x count, x fastest
    std::vector<float> uvs;          // two per point: (column, row)
    std::vector<uint16_t> faces;     // four per face: three points and a zero flag word
};

// False for a count below 2, above 2^WATER_GRID_MAX_POWER or a spacing that is not positive.
bool BuildGridMesh(const T_WATER_GRID *grid, const float *heights, T_GRID_MESH *mesh);
// A grid object under parent (its bounds made, a copy of the grid as user data); null, logged.
t_object *NewGridObject(t_object *parent, const char *name, const T_WATER_GRID *grid, const float *heights,
                        bool dynamic);
// The same with the water grid's data as user data; dynamic tables are rewritten each frame.
t_object *NewWaterGrid(t_object *object, const char *name, const T_WATER_GRID *grid, const float *heights,
                       bool dynamic);

// ---- helpers ------------------------------------------------------------------------------

inline fvector *ZeroVector(fvector *v)
{
    v->x = v->y = v->z = 0.0f;
    return v;
}
