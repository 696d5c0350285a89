// Advert exposure statistics: materials whose first-stage texture is an advert grow an
// advert weight by the screen share their front-facing triangles cover, times the seconds
// since the previous measurement (the stopwatch restarts after each one). The game
// measures once per displayed frame; the list inspector resets, measures and prints the
// per-texture totals. Each counted triangle is queued in green for the debug drawing.
// Sections: the measurement, per object and table, state.
#pragma once
#include <cstdint>
#include "exec/time.h"
#include "geodex/matrix.h"

struct t_scene;
struct t_object;
struct t_vt;

// ---- the measurement ------------------------------------------------------------------------

// Stops the stopwatch, measures the scene's hierarchy (children first), draws the queued
// debug triangles and starts the stopwatch again.
void CalcSceneStatistics(t_scene *scene);
// Clears the stopwatch and both advert words of every material of the scene, then starts it.
void ResetMaterialStatistics(t_scene *scene);
// "Scene Statistics ----- %s", then the advert totals of the objects drawn this frame.
void PrintSceneStatistics(t_scene *scene);

// ---- per object and table ---------------------------------------------------------------------

// Its children, then, when drawn this frame, its current level's tables, under its matrix
// (an object kept in world space adds none).
void MeasureObjectAdverts(t_object *object);
// Every front-facing triangle whose corners all lie ahead of the camera and on the screen.
void MeasureTableAdverts(t_vt *table);

// ---- state -------------------------------------------------------------------------------------

constexpr uint32_t ADVERT_DEBUG_COLOUR = 0xFF00FF00;

extern T_TIMEUNIT AdvertTimer;        // elapsed: µs, the time factor of the next measurement
extern FMATRIX AdvertMatrix;          // object to world of the object being measured
