// The scene background of the editors: a sky dome at infinity coloured from the top to the
// horizon or textured, a ground plane, and a planet drawn along the first light. The
// render pass draws it before the scene's objects. Also the fog set from an editor's value.
// Sections: the record, making and rebuilding, drawing, fog.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "limner/colour.h"

struct t_scene;
struct t_object;
struct T_LIGHT;
struct T_TEXTURE;
struct T_FOG;

// ---- the record ------------------------------------------------------------------------

constexpr uint32_t BACKGND_COLOURS = 14;
enum : uint32_t {
    BGC_SKY_TOP = 0, BGC_SKY_MEDIUM = 1, BGC_SKY_LOW = 2, BGC_PLANET = 5, BGC_HALO = 8, BGC_FOG = 11, BGC_GROUND = 13,
};
enum : uint32_t {
    SKY_DISABLED = 0, SKY_CLEAR = 1, SKY_FLAT = 2, SKY_GOURAUD = 3, SKY_SPHERICAL = 4, SKY_LAMBERT = 5, SKY_MODES,
};
enum : uint32_t { GROUND_DISABLED = 0, GROUND_FLAT = 1, GROUND_TEXTURED = 2, GROUND_MODES };

struct t_backgnd {
    T_RGBA *colours;               // BACKGND_COLOURS, owned
    uint32_t skymode;              // SKY_
    uint32_t groundmode;           // GROUND_
    t_object *sky;                 // the dome, in no list; its first material's first map is the sky texture
    T_TEXTURE *groundtexture;      // held
    T_TEXTURE *planettexture;      // held
    T_LIGHT *light;                // the planet lies along it; null: none drawn
    t_List materials;              // the dome's material, outside the scene's list
    float groundlevel;             // z of the ground plane
};

struct T_BACKGND_INIT {
    uint32_t word;                 // 0
    T_LIGHT *light;                // the first light, or null
};

// ---- making and rebuilding ---------------------------------------------------------------

// The scene's background (one it had is freed): default colours, Gouraud sky, flat ground,
// the dome and the planet along the init's light. Null, logged, when memory is short.
t_backgnd *CreateBackGnd(t_scene *scene, const T_BACKGND_INIT *init);
void FreeBackGnd(t_backgnd *backgnd);
// After a change of colours, modes or light: the dome's vertex colours (top, medium, low
// from the zenith to the horizon) and the planet's place. Nothing without a background.
void ApplyLightToBackGnd(t_scene *scene);
// The sky texture: the dome's first material's first map (null: none). Set takes the
// caller's reference and releases the one it replaces.
T_TEXTURE *GetBackGndSkyTexture(const t_backgnd *backgnd);
void SetBackGndSkyTexture(t_backgnd *backgnd, T_TEXTURE *texture);

// ---- drawing ------------------------------------------------------------------------------

// With the scene's camera context current, before the scene's objects: the sky at
// infinity, the ground plane (in the scene's fog, when it has one), the planet.
void DrawBackGnd(t_backgnd *backgnd, const T_FOG *fog = nullptr);

// ---- fog ----------------------------------------------------------------------------------

// Modes 1 and 2 take the value as a density in thousandths per unit, mode 3 as the linear
// fog's far distance (near 0; a range below 1 is taken as 1). The intensity byte is kept
// and scales the ramp; the colour stays the fog's. The tables of the open scene that owns
// the fog are marked and so drawn fogged (InvalidateSceneVertexTables).
void GenerateFog(T_FOG *fog, uint32_t value, uint32_t intensity);
