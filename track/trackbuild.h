// Tracks built from the scene: each track is a path object with a TRACK user-property
// section, optionally an "Ideal" child path (the ideal line) and cross-section children
// "<path>Shape01" to "<path>Shape64" (widths and banking); boxes with a SECTION section,
// children of the path, mark its turns. Tracks without boxes get their turns from their
// bends. The world's ".tti" file is read after the build, or written when it is missing
// or unreadable.
// Sections: the build, user-property handlers, points, turns.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/script.h"
#include "exec/tables.h"
#include "geodex/vector.h"

struct t_scene;
struct t_object;
struct T_TRACK;
struct T_TURN;
struct T_SPEED_CONFIG;

// ---- the build -----------------------------------------------------------------------------

constexpr uint32_t TRACK_MAX_SHAPES = 64;           // cross-sections of one path
constexpr float TRACK_DEFAULT_WIDTH = 10.0f;        // m each side without cross-sections

// The tracks of the scene's objects into the table (tracks it held are freed first), the
// world's ".tti" read or written, alternate tracks linked, killed objects removed.
void BuildWorldTracks(t_scene *scene, T_TABLE *tracks);
// The world's ".tti" in the system's form: the scene's folder and bare name, ".tti" added.
// False when the scene has no name.
bool GetWorldTrackInfoName(const t_scene *scene, char *out, uint32_t size);

// ---- user-property handlers -------------------------------------------------------------

enum : uint16_t {
    TRACKKEY_TRACK, TRACKKEY_PRIO, TRACKKEY_KILL, TRACKKEY_NAME, TRACKKEY_TYPE, TRACKKEY_MIN_SPEED,
    TRACKKEY_MAX_SPEED, TRACKKEY_MADNESS, TRACKKEY_BRAKING_POWER, TRACKKEY_IGNORE_SKILL,
    TRACKKEY_AIM_IDEAL_TRAJ, TRACKKEY_USE_BOOST, TRACKKEY_USE_HANDBRAKE,
};
extern const T_SCRIPT_COMMAND TrackPropCommands[];  // TRACK and SECTION share it

// One section box while the world is built.
struct T_TRACK_SECTION {
    T_TURN *turn;                    // owned, with its name
    uint32_t track;                  // index in the world's track table
    t_object *box;
};

// Their parameter nodes carry the object and the build state.
void TrackPropHandler(uint32_t code, t_sList *params);
void SectionPropHandler(uint32_t code, t_sList *params);
// Codes MIN_SPEED to USE_HANDBRAKE onto the build's current configuration.
void ReadSpeedConfigKey(uint32_t code, t_sList *params);
void ApplySpeedConfigKey(T_SPEED_CONFIG *config, uint32_t code, t_sList *params);

// ---- points --------------------------------------------------------------------------------

void BuildTrackPoints(T_TRACK *track, t_object *path);
// Direction to the next point and the tangent at point i. For i = 0 it sets previous (from
// the last point on a closed track); otherwise previous is the caller's, the direction of
// the call before.
void CalcTrackPointFrame(T_TRACK *track, uint32_t i, fvector *tangent, fvector *previous, fvector *direction);
// The unit axis across the road at a point, banked about the tangent by bank (radians).
void CalcLateralAxis(fvector *axis, const fvector *previous, const fvector *direction, fvector *tangent, float bank);

// ---- turns ---------------------------------------------------------------------------------

// The box's centre and half extents in its own frame from its vertices, and its yaw.
void CalcSectionBoxExtents(t_object *box);
// The turn's range from the points of its track inside the box; false (reported) when none
// is, or when the box holds both ends of a closed track and not what lies between.
bool CalcSectionRange(T_TRACK_SECTION *section, T_TRACK *track);
void BuildTrackTurns(T_TRACK_SECTION *sections, uint32_t count, T_TRACK *track);
void SplitOverlappingTurns(T_TRACK *track);
void DetectTrackTurns(T_TRACK *track);              // only for a track with points and no turns
float CalcTurnAngle(T_TRACK *track, const T_TURN *turn);   // sum from first to last - 1
void OptimizeTransitionCurve(T_TURN *a, T_TURN *b);
