// The computer driver: every car's member that follows the world's AI tracks. Its tracking
// step runs for every car and keeps the car's point, turn, lateral position and race
// distance, and records per point the speed and lateral position of the car that passed;
// its control law writes the controls of a computer-driven car. The same member carries
// the speed tuning of the track-AI debug window. Sections: limits and records, the race
// game's services, the driver, the speed tuning.
#pragma once
#include <cstdint>
#include "car/track.h"
#include "geodex/matrix.h"
#include "object/gameservices.h"   // the game's flag bits

class cCar;
struct t_Script;

// ---- limits and records ----------------------------------------------------------------------

constexpr uint32_t AUTOPILOT_ROUTES = 8;         // route stack entries
constexpr uint32_t AUTOPILOT_OBSTACLES = 32;
constexpr uint32_t AUTOPILOT_SLOTS = 64;         // lateral cost slots of 0.5 m
constexpr uint32_t AUTOPILOT_STATE_SIZE = 1024;  // bytes of the saved state
constexpr uint32_t AUTOPILOT_NONE = 0xffffffffu; // a saved index that names nothing
constexpr float AUTOPILOT_ZONE = 30.0f;          // m around the car where other cars count

enum : uint8_t {                                 // the proximity zones
    ZONE_BEHIND = 0,
    ZONE_RIGHT = 1,
    ZONE_AHEAD = 2,
    ZONE_LEFT = 3,
};

enum : uint32_t {                                // SpeedTuningStep's codes
    TUNING_NOTHING = 0,
    TUNING_PUT_BACK = 1,
    TUNING_BETTER_LAP = 2,
    TUNING_WORSE_LAP = 3,
    TUNING_NEW_POINT = 4,
    TUNING_GHOST = 5,
};

struct T_SPEED_TUNING {
    T_TURN *lastturn;                // the turn being judged; null when none
    float step;                      // size of the madness corrections, 0.1 .. 4.0
    float excursion;                 // m, signed largest deviation from the ideal line in the turn
    float damage;
    uint32_t active;                 // 1 while a tuning run or a reference measurement drives
    uint32_t badlaps;
    uint32_t lapsdone;
    uint32_t lastpoint;
    uint32_t lastlapcount;
    uint32_t lastlaptime;            // ms
    uint32_t bestlaptime;            // ms; all bits set after a reset
    uint32_t routemask;              // bit i: take the branch to the track of index i
    uint32_t routeindex;
    int32_t difference;              // ms, last lap time - best
};

// ---- the race game's services ------------------------------------------------------------------

// The debug window's channels are the tuning slots of object/gameservices.h.
constexpr uint32_t GAME_DEBUG_SLOTS = GAME_TUNING_SLOTS;
// The level script "Resources\\Scripts\\Levels\\<name>.ini" of the game's folder; null when it
// is missing or the name is not a bare file name.
t_Script *Game_OpenLevelScript(const char *name);

constexpr uint32_t GAME_REF_DIFFICULTIES = 3;    // the reference times at difficulties 100, 75 and 50
constexpr uint32_t GAME_REF_SKILLS = 16;

// The game's current level and its reference-time tables.
struct T_GAME_REFERENCE {
    const char *level;               // the current level's name; null when none
    uint32_t lap[GAME_REF_DIFFICULTIES];     // ms, the best lap of the warm-up laps
    uint32_t race[GAME_REF_DIFFICULTIES];    // ms, the warm-up laps' time
    uint32_t times[GAME_REF_DIFFICULTIES][GAME_REF_SKILLS];   // ms, a lap at each skill
};

extern T_GAME_REFERENCE _GameReference;

// One pass of the game's control handlers: the race rules and one step of the game's world.
void Game_RunControlHandlers();

// ---- the driver ------------------------------------------------------------------------------------

class cCarAutoPilot {
public:
    T_TRACK *track = nullptr;        // not owned; the track being followed
    T_TRACK *reftrack = nullptr;     // its length counts the laps of the race distance
    T_TRACK *initialtrack = nullptr; // the track SetTrack gave
    T_TRACK *routes[AUTOPILOT_ROUTES]{};   // tracks left for an alternate, most recent last
    uint32_t routedepth = 0;
    uint32_t snaprequest = 0;        // 1: snap to the nearest point at the next step
    uint8_t proximity[4]{};          // by ZONE_: 0 no car, 1 a car within 30 m, 2 a car close
    float obstaclelateral[AUTOPILOT_OBSTACLES]{};   // m
    float obstacletime[AUTOPILOT_OBSTACLES]{};      // s
    float obstacleextent[AUTOPILOT_OBSTACLES]{};    // m
    float costs[AUTOPILOT_SLOTS]{};
    float racedistance = 0.0f;       // m
    T_TRACK_INFO *point = nullptr;   // current point
    T_TRACK_INFO *branchpoint = nullptr;   // where a branch was last considered
    T_TURN *turn = nullptr;          // current turn
    fvector target{};                // m, the point aimed at
    fvector showntarget{};           // the car display's copy; not saved
    T_SPEED_TUNING tuning{};
    uint32_t aimmode = 1;            // 1 the ideal line, 0 half the right width
    uint32_t pointindex = 0;
    uint32_t turnindex = 0;
    uint32_t skill = 0;              // 0..15
    float targetspeed = 0.0f;        // m/s
    float revphase = 0.0f;
    float revrate = 0.0f;
    float lateraloffset = 0.0f;      // m, smoothed offset from the ideal line
    float targetlateral = 0.0f;      // m
    float heighterror = 0.0f;        // m, previous height above the driving line
    float distance = 0.0f;           // m along the track
    float alongoffset = 0.0f;        // m along the point's tangent
    float lateral = 0.0f;            // m across the point
    float headingintegral = 0.0f;    // -100..100
    uint16_t reversemode = 0;
    uint16_t stuckticks = 0;
    uint16_t slowticks = 0;
    uint16_t ticks = 0;
    uint16_t airticks = 0;
    uint16_t backwardstime = 0;      // ms facing backwards
    uint32_t obstaclecount = 0;
    uint32_t slotsfilled = 0;
    int32_t chosenslot = -1;
    int32_t laps = 0;
    float steering = 0.0f, accelerator = 0.0f, brake = 0.0f;   // smoothed outputs

    void SetTrack(T_TRACK *newtrack);
    void SetSkill(uint32_t value);   // clamped to 0..15
    void Reset(cCar *car);
    void Step(cCar *car);
    void Drive(cCar *car);
    void SnapToNearestPoint(cCar *car);
    // Whether the computer writes the car's controls in this sub-step.
    static bool Drives(const cCar *car);
    // On to a point of a track: track, point, point index, turn index and turn.
    void Continue(T_TRACK *next, T_TRACK_INFO *at);

    // Field by field, references as indices into the world's tracks. A state whose
    // indices name nothing of the current world is refused (logged): the driver resets.
    void SaveState(uint8_t *out) const;
    bool LoadState(const uint8_t *in, cCar *car);

private:
    void Routes(cCar *car);
};

// Rows: 0 = normalize(a x b), 1 = b x row 0, 2 = b.
void MakeFrameFromVectors(FMATRIX *frame, const fvector *a, const fvector *b);

// ---- the speed tuning ------------------------------------------------------------------------------

void ResetSpeedTuning(T_SPEED_TUNING *tuning, cCar *car);
void StartSpeedTuning(T_SPEED_TUNING *tuning, cCar *car);
uint32_t SpeedTuningStep(T_SPEED_TUNING *tuning, cCar *car);   // TUNING_
void NextTuningRoute(T_SPEED_TUNING *tuning);

constexpr uint64_t TUNING_RUN_TIME = 6000000000ull;   // µs an optimisation runs at most
constexpr uint32_t REFERENCE_WARMUP_LAPS = 6;          // laps before the first reference time

// Unattended laps of the car that correct the madness of its track's turns, behind the
// progress window "Optimizing speeds"; the best set of turns found is kept. Ends on a cancel,
// when the car is out of the race, or after TUNING_RUN_TIME.
void OptimizeTrackSpeeds(T_SPEED_TUNING *tuning, cCar *car);
// The lap of every skill at the difficulties 100, 75 and 50 into the game's tables and the
// section "Ref_Times" of the current level's script. Not in game mode 4; a cancel leaves the
// script as it was.
void CalcReferenceTimes(T_SPEED_TUNING *tuning, cCar *car);
