// AI tracks of a race world: a polyline of points along the driving line with the road's
// cross-section at each point, the wanted speed profile, and the turns that override the
// speed rules over a range of points. The computer driver follows them, the race game
// measures distances along them. A world's tracks are one T_TABLE of T_TRACK entries;
// each track's points and turns are T_TABLEs of their own that the track owns.
// Sections: speed configuration, records, set-up and look-up, preparation and speeds,
// alternate tracks, queries, files and text (trackinfo.h), tracks built from the scene
// (trackbuild.h).
#pragma once
#include <cstdint>
#include <cstdio>
#include "exec/strings.h"
#include "exec/tables.h"
#include "geodex/matrix.h"

// ---- speed configuration -------------------------------------------------------------

// Flag bits shared by tracks, turns and points.
enum : uint16_t {
    TRACKF_CLOSED = 0x0001,          // track only: a closed loop
    TRACKF_AIM_IDEAL = 0x0002,       // AIM_IDEAL_TRAJ: steer with the accumulated heading error
    TRACKF_DETECTED = 0x0040,        // turn only: found by the bend detection
    TRACKF_USE_BOOST = 0x0080,       // USE_BOOST
    TRACKF_IGNORE_SKILL = 0x0100,    // IGNORE_SKILL: the driver's skill does not lower the speed
    TRACKF_USE_HANDBRAKE = 0x0200,   // USE_HANDBRAKE
    TRACKF_REPLACED = 0x8000,        // tuning mark: a car was put back on the track in this turn
};
// The bits a point takes from its governing configuration.
constexpr uint16_t TRACKF_POINT_BITS = TRACKF_AIM_IDEAL | TRACKF_USE_BOOST | TRACKF_IGNORE_SKILL | TRACKF_USE_HANDBRAKE;

enum : uint16_t {
    SECTION_STRAIGHT = 0,
    SECTION_TURN = 1,
    SECTION_JUMP = 2,
    SECTION_LOOP = 3,
    SECTION_SLOPE = 4,
};

// 24 bytes in files, little-endian, in this order.
struct T_SPEED_CONFIG {
    uint16_t flags;                  // TRACKF_
    uint16_t type;                   // SECTION_
    float minspeed;                  // km/h
    float maxspeed;                  // km/h
    float anglegain;                 // multiplies the turn angle in the speed rule
    float madness;                   // exponent of the speed rule
    float brakingpower;              // BRAKING_POWER: the deceleration of the braking rule
};
constexpr uint32_t SPEED_CONFIG_FILE_SIZE = 24;

// ---- records ---------------------------------------------------------------------------

struct T_TRACK;

// One point of a track.
struct T_TRACK_INFO {
    uint16_t flags;                  // bits of the governing configuration (TRACKF_POINT_BITS)
    uint16_t type;                   // the governing configuration's type
    uint32_t index;                  // in its track
    uint32_t turn;                   // the turn whose range holds the point (0 when none)
    // A joining track: its code and point index as a file keeps them, and once linked the
    // track and point themselves.
    uint32_t alternatecode;
    uint32_t alternateindex;
    T_TRACK *alternatetrack;         // null when none
    T_TRACK_INFO *alternatepoint;    // null when none
    fvector position;                // m, on the driving line
    fvector tangent;                 // unit direction of the line
    fvector lateral;                 // unit vector across the track
    float leftwidth;                 // m, positive
    float rightwidth;                // m
    float idealoffset;               // m, signed lateral offset of the ideal line
    float idealheight;               // m, z of the ideal line's point
    float turnangle;                 // signed bending at the point
    float wantedspeed;               // km/h
    float recordedspeed;             // km/h, of the last computer car that passed
    float recordedlateral;           // that car's lateral position, within the widths
    float segmentlength;             // m to the next point (0 for the last of an open track)
    float distance;                  // m from the first point
    float globaldistance;            // m, shifted by the junction for an alternate track
    uint8_t inturn;                  // 1 when a turn's range holds the point
    uint8_t turnstart;               // 1 where a turn begins
    uint8_t turnend;                 // 1 where a turn ends
    uint8_t turnapex;                // 1 on a turn's apex
};

// One turn (section) of a track.
struct T_TURN {
    T_SPEED_CONFIG config;
    uint32_t index;                  // in its track
    uint32_t entry;                  // point where the bend begins
    uint32_t apex;                   // point between the entry and exit curves
    uint32_t exit;                   // point where the bend ends
    uint32_t first;                  // first point of the range
    uint32_t last;                   // last point of the range
    float angle;                     // sum of the turn angles from first to last - 1
    fvector curvepoints[3];          // m, the ideal points at first, apex and last
    fvector transitionin;            // handle at the start of the curve from the previous turn
    fvector entryhandles[2];         // handles of the curve from first to apex
    fvector exithandles[2];          // handles of the curve from apex to last
    fvector transitionout;           // handle at the end of the curve to the next turn
    STRING name;
};

struct T_TRACK {
    uint32_t code;                   // GetTrackNameCode of the name
    uint32_t index;                  // in the world's track table
    float length;                    // m, sum of the segment lengths
    T_SPEED_CONFIG config;           // used outside turns
    T_TABLE points;                  // T_TRACK_INFO
    T_TABLE turns;                   // T_TURN, in track order
    STRING name;
};

// ---- set-up and look-up ------------------------------------------------------------------

void InitTrackSpeedConfig(T_SPEED_CONFIG *config);   // flags 2, 70, 400, 1.0, madness 0.5, 100; type kept
void InitTurnSpeedConfig(T_SPEED_CONFIG *config);    // the same with madness 0.1
void InitTrack(T_TRACK *track);
void FreeTrack(T_TRACK *track);                      // its names and tables; the record is the caller's
void FreeWorldTracks(T_TABLE *tracks);               // every track, then the table's memory
void InitTurn(T_TURN *turn);
bool AddTrackTurn(T_TRACK *track, const T_TURN *turn);   // a shallow copy; false when the table is full

// The product of the name's characters as signed bytes, from 1, wrapping at 2^32.
uint32_t GetTrackNameCode(const char *text);
uint32_t GetTrackCount(const T_TABLE *tracks);
T_TRACK *GetTrack(T_TABLE *tracks, uint32_t index);  // clamped to the last track; null without one
T_TRACK *FindTrackByCode(T_TABLE *tracks, uint32_t code);
T_TRACK *FindTrackByName(T_TABLE *tracks, const char *name);   // case ignored
// The name the game editors use for the look-up by code.
inline T_TRACK *FindTrackByObject(T_TABLE *tracks, uint32_t code) { return FindTrackByCode(tracks, code); }
uint32_t GetTrackPointCount(const T_TRACK *track);
uint32_t GetTrackTurnCount(const T_TRACK *track);
T_TRACK_INFO *GetTrackPoint(T_TRACK *track, uint32_t index);   // clamped to the last point; null without one
T_TURN *GetTrackTurn(T_TRACK *track, uint32_t index);          // clamped likewise
// The first turn whose last point is above the index; the last turn when none is.
T_TURN *FindTurnForPoint(T_TRACK *track, uint32_t index);
T_TURN *FindTurnByName(T_TRACK *track, const char *name);      // case ignored

// ---- preparation and speeds --------------------------------------------------------------

// Indices, tangents, segment lengths, distances and signed turn angles; a last gap above
// 100 m opens the track. Resets the track's configuration first.
void InitTrackInfo(T_TRACK *track);
// Every point's turn index and in-turn mark from the turns' ranges, and the turns' angles.
void AssignTurnPoints(T_TRACK *track);
void CalcTrackSpeeds(T_TRACK *track);
void CalcPointSpeeds(T_TRACK *track, uint32_t first, uint32_t last);
// Lowers the wanted speeds before the point so that the car can brake down to it.
void PropagateBraking(T_TRACK *track, const T_SPEED_CONFIG *config, uint32_t index);

// ---- alternate tracks ------------------------------------------------------------------------

// resolve false: links the ends of every track to the first point of another track within
// 5 m; resolve true: turns loaded codes and indices into tracks and points. Both then shift
// the global distances of joining tracks.
void LinkAlternateTracks(T_TABLE *tracks, bool resolve);

// ---- queries ---------------------------------------------------------------------------------

float GetTrackDistance(T_TRACK *track, uint32_t i, uint32_t j);   // m, the short way on a closed track
// Nine floats: X three times, Y three times, Z three times, at the lateral position
// (-1 the left edge, 1 the right edge).
void CalcRealPos(const T_TRACK_INFO *point, float lateral, float *out);
// The name the game editors use for CalcRealPos.
inline void CalcTrackInfoOffsets(const T_TRACK_INFO *point, float lateral, float *out) { CalcRealPos(point, lateral, out); }
// Six floats: the lateral coordinate three times, then the along coordinate three times.
void GetTrackInfoLocalPos(const T_TRACK_INFO *point, const fvector *position, float *out);
bool IsAlongTrack(const T_TRACK_INFO *point, const FMATRIX *matrix);
// The bend of the ideal line at the point; it needs a point before and after it in its table.
float CalcIdealAngle(const T_TRACK_INFO *point);
// Lengths of the two handles of the curve from points[0] to points[1] that bends least
// and stays on the road from point index + 1 on; scales the handles, returns the cost.
float OptimizeCurve(T_TRACK *track, uint32_t index, fvector *points, fvector *handles, float distance);
void CalcTransitionIdealT(T_TURN *turn);

// ---- the AI settings text --------------------------------------------------------------------

// The track's and its turns' settings as user-property sections, to paste into the scene.
void WriteTrackAIConfig(FILE *file, T_TRACK *track);

#include "track/trackinfo.h"
#include "track/trackbuild.h"
