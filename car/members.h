// The members of a car that the engine and the drive line meet: the driver, the input
// device, the wheels and the mechanics, the sound, the effects, the race state, the
// display and the dashboard. Each keeps the designed name; what later work builds of them
// lives in car_standin.cpp for now. Sections: script texts, the driver, the input
// device, wheels, the mechanics, the presentation members.
#pragma once
#include <cstdint>
#include "car/cardevice.h"
#include "car/chassis.h"
#include "car/gearbox.h"
#include "car/suspension.h"
#include "car/track.h"
#include "car/wheel.h"
#include "geodex/matrix.h"
#include "object/body.h"
#include "object/dynobject.h"
#include "object/octreequery.h"

struct t_Script;
struct t_device;
class cCar;

// ---- script texts ------------------------------------------------------------------------------

constexpr uint32_t CAR_TEXT_PARAMS = 24;
constexpr uint32_t CAR_TEXT_SIZE = 64;

// A command whose member is still to come: its parameters kept as read and written back.
struct T_CAR_COMMAND_TEXT {
    bool read = false;
    uint16_t count = 0;
    char text[CAR_TEXT_PARAMS][CAR_TEXT_SIZE]{};

    void Read(t_Script *script, const char *keyword);
    void Write(t_Script *script, const char *keyword) const;   // only a command that was read
    float Float(uint32_t index, float fallback) const;
};

// ---- the driver -----------------------------------------------------------------------------------

constexpr uint32_t AUTOPILOT_STATE_SIZE = 896;

// The driver's state, saved by plain copy.
struct T_AUTOPILOT_STATE {
    uint32_t pointindex;             // the track point the car was placed at
    uint32_t section;                // of that point
    float sectionspeed;              // km/h
    uint32_t param;                  // SetAutoPilotParam
    fvector point;                   // m, the track point
    uint8_t spare[AUTOPILOT_STATE_SIZE - 28];
};
static_assert(sizeof(T_AUTOPILOT_STATE) == AUTOPILOT_STATE_SIZE, "the driver's state is 896 bytes");

class cCarAutoPilot {
public:
    T_AUTOPILOT_STATE state{};
    T_TRACK *track = nullptr;        // not owned
    T_TRACK *initialtrack = nullptr;

    void SetTrack(T_TRACK *newtrack);
    void Reset();
    void Step(cCar *car);
};

// ---- the input device --------------------------------------------------------------------------------

// cVehiculeDevice and cCarDevice (cardevice.h)

// ---- wheels --------------------------------------------------------------------------------------------

constexpr uint32_t CAR_WHEELS = 4;
constexpr uint32_t SUSPENSION_STATE_SIZE = 20;

// cTire (tire.h), cWheel (wheel.h), cSuspension (suspension.h)

// ---- the mechanics ---------------------------------------------------------------------------------------

constexpr uint32_t CAR_DAMAGES = 11;
constexpr uint32_t CAR_DAMAGE_ENGINE = 10;
constexpr uint32_t CAR_AERO_SURFACES = 6;
constexpr uint32_t CAR_NOZZLES = 4;
constexpr uint32_t MECHANICS_STATE_SIZE =
    CAR_WHEELS * (BODY_STATE_SIZE + SUSPENSION_STATE_SIZE) + CAR_DAMAGES * 4 + 6;

struct T_CAR_NOZZLE {
    fvector position;                // m, car frame
    fvector direction;               // unit, car frame
};

struct T_AERO_SURFACE {
    FMATRIX matrix;                  // rows x, y, z, position in the body frame
    FMATRIX reference;
    float area = 1.0f;               // m²
};

class cCarMechanics {
public:
    uint16_t wheelcount = 0;         // 4 once CHASSIS is read
    uint16_t frontwheels = 2;
    float wheelradius = 0.3f;        // m: the driven wheel radius (wheel 0's)
    cWheel wheels[CAR_WHEELS];
    cSuspension suspensions[CAR_WHEELS]{};
    T_POINT_RECORD points[CAR_WHEELS]{};   // local: the probe points, car frame
    fvector anchors[CAR_WHEELS]{};   // m, car frame: the suspensions' anchor points
    float separation[CAR_WHEELS]{};  // m of the last probe; POINT_NO_HIT when nothing was hit
    cTransmission transmission;
    uint32_t wheelsonground = 0;     // counted in every force step, read by the next sub-step
    uint16_t settling = 0;           // sub-steps of the settling countdown
    uint16_t roofcounter = 0;        // sub-steps upside down
    float damage[CAR_DAMAGES]{};     // 0..1
    uint32_t nozzlecount = 0;
    T_CAR_NOZZLE nozzles[CAR_NOZZLES]{};
    T_AERO_SURFACE surfaces[CAR_AERO_SURFACES]{};
    cCar *car = nullptr;             // not owned: linked by CHASSIS
    T_CHASSIS values{};
    float dampingfactor = 1.0f;      // of the last loads: 0.1..1 by the suspensions' damage
    T_CAR_COMMAND_TEXT aerodynamics{};

    cCarMechanics();
    cCarMechanics(const cCarMechanics &) = delete;
    cCarMechanics &operator=(const cCarMechanics &) = delete;
    void ReadScript(t_Script *script);   // CHASSIS, TRANSMISSION, SUSPENSION, AERODYNAMICS
    void WriteChassis(t_Script *script) const;
    void WriteRest(t_Script *script) const;   // SUSPENSION, AERODYNAMICS
    // The body's centre of mass between the axles by the share of the front (0..1), at a
    // height (m); the loads follow.
    void SetWeightShare(float share, float comheight);
    void SetRideHeight(float height);    // m; 0 or less is refused
    void ComputeSuspensionLoads();
    void UpdateToe(uint32_t wheel);
    void LinkWheels(cCar *car);          // the suspensions to the car, its wheels, the tunables
    void SpreadHullCorners(const fvector &centre);   // m, car frame: the centre of mass
    // Every wheel's probe from its anchor through the car's matrix against the triangles
    // near the car's geometry: the lowest separation, POINT_NO_HIT when none hit.
    float ProbeWheels(cCar *car);
    void ForceStep(cCar *car);
    void Reset();
    uint32_t GetStateSize() const { return MECHANICS_STATE_SIZE; }
    void SaveState(uint8_t *buffer) const;
    void LoadState(const uint8_t *buffer);
};

// ---- the presentation members ------------------------------------------------------------------------------

class cCarSound {
public:
    T_CAR_COMMAND_TEXT script{};     // SOUND
    void Reset();
    void Update(cCar *car);
};

class cCarEffects {
public:
    T_CAR_COMMAND_TEXT script{};     // EFFECTS
    void Reset();
    void Update(cCar *car);
    void ReserveParticules();
};

class cCarRaceState {
public:
    uint32_t laps = 0;
    void AllocateLapTable();
    void Reset();
    void Step(cCar *car);
};

// The wheel models of the car model: what the physics takes from them.
struct T_WHEEL_MODEL {
    float radius;                    // m: half the extent across the axle
    float halfwidth;                 // m: half the extent along the axle
    float boundingradius;            // m: of the whole model, half the width included
};

class cCarDisplay {
public:
    T_CAR_COMMAND_TEXT script{};     // DISPLAY
    bool haswheels = false;          // the wheel models below are set
    T_WHEEL_MODEL wheels[CAR_WHEELS]{};
    uint32_t updates = 0;

    void ReadScript(t_Script *script);
    void Update(cCar *car);
};

class cCarHud {
public:
    T_CAR_COMMAND_TEXT script{};     // HUD
    float flashengine = 0.0f;        // the engine damage value being flashed
    void Reset();
    void Step(cCar *car);
    void FlashEngineDamage(float value);
};
