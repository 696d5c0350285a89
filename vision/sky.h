// The sky light: a scene's sky colours, its sun (a light of the scene, a direction and a
// textured disc on the screen) and an optional sky box. Before the scene's objects the
// render pass draws the sky: a plain background, or the background colour, the sky box
// around the camera (under the sky's own fog when it has one), in level mode 2 the level
// plane with the level texture, and the sun disc, whose screen position the lens flare reads.
// Sections: creation, colours, drawing.
#pragma once
#include <cstdint>
#include "vision/scenelinks.h"

struct t_scene;

// ---- creation --------------------------------------------------------------------------

enum : uint32_t {
    SKY_COLOURS = 14,
    SKY_PLAIN = 1,             // mode: colour 1 only
    SKY_BOX = 3,               // modes 3 to 5: background, sky box and sun
};

struct T_SKY_LIGHT_INIT {
    T_RGBA *colours;           // 14, taken over; null: the defaults
    uintptr_t word;            // kept for the sky editor
    T_LIGHT *sun;
};

// The scene's sky record, stored in the scene (a record it had is freed); null when
// memory is short.
T_SKY_LIGHT *NewSkyLight(t_scene *scene, const T_SKY_LIGHT_INIT *init);
void FreeSkyLight(T_SKY_LIGHT *sky);           // the sky box, the colours and the record

// ---- colours ----------------------------------------------------------------------------

void SetDefaultSkyColours(T_SKY_LIGHT *sky);   // also mode 1 and the editor's defaults
void InitSunQuad(T_SKY_LIGHT *sky);
// The sun's direction and the derived colours; nothing without a sun light.
void CalcSunShadowContext(T_SKY_LIGHT *sky);

// ---- drawing ------------------------------------------------------------------------------

// With the scene's camera context current, before the scene's objects.
void DrawSky(T_SKY_LIGHT *sky);
