// The members of a car that the engine and the drive line meet: the driver, the input
// device, the wheels and the mechanics, the sound, the effects, the race state, the
// display and the dashboard. Each keeps the designed name; what later work builds of them
// lives in car_standin.cpp for now. Sections: script texts, the driver, the input
// device, wheels, the mechanics, the presentation members.
#pragma once
#include <cstdint>
#include "car/aero.h"
#include "car/autopilot.h"
#include "car/cardevice.h"
#include "car/careffects.h"
#include "car/carsound.h"
#include "car/chassis.h"
#include "car/gearbox.h"
#include "car/suspension.h"
#include "car/wheel.h"
#include "geodex/matrix.h"
#include "object/body.h"
#include "object/dynobject.h"
#include "object/octreequery.h"

struct t_Script;
struct t_device;
struct t_scene;
struct t_object;
struct T_3D_CONTEXT;
struct T_MATERIAL;
class cCar;
class cGeom;
class cContact;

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

// cCarAutoPilot (autopilot.h)

// ---- the input device --------------------------------------------------------------------------------

// cVehiculeDevice and cCarDevice (cardevice.h)

// ---- wheels --------------------------------------------------------------------------------------------

constexpr uint32_t CAR_WHEELS = 4;
constexpr uint32_t SUSPENSION_STATE_SIZE = 20;

// cTire (tire.h), cWheel (wheel.h), cSuspension (suspension.h)

// ---- the mechanics ---------------------------------------------------------------------------------------

constexpr uint32_t CAR_DAMAGES = 11;
constexpr uint32_t CAR_DAMAGE_SUSPENSION = 4;    // the first suspension's; wheels are 0 to 3
constexpr uint32_t CAR_DAMAGE_CHASSIS = 8;
constexpr uint32_t CAR_DAMAGE_ENGINE = 9;
constexpr uint32_t CAR_DAMAGE_GLOBAL = 10;       // 0..4
constexpr uint32_t CAR_AERO_SURFACES = 6;
constexpr uint32_t CAR_NOZZLES = 4;
constexpr uint32_t MECHANICS_STATE_SIZE =
    CAR_WHEELS * (BODY_STATE_SIZE + SUSPENSION_STATE_SIZE) + CAR_DAMAGES * 4 + 6;

struct T_CAR_NOZZLE {
    fvector position;                // m, car frame
    fvector direction;               // unit, car frame
};

// A wheel's ground as its probe found it.
struct T_WHEEL_GROUND {
    uint16_t value = 0;              // 1 once a probe hit
    uint16_t kind = 0;               // CONTACT_TRIANGLE when the probe hit a ground triangle, else 0
    cCar *party = nullptr;
    T_COLLISION_TRIANGLE *triangle = nullptr;
    FMATRIX frame{};                 // world: two tangents, the normal, the point
    float separation = POINT_NO_HIT; // m below (negative) or above the triangle's plane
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
    cAeroSurface surfaces[CAR_AERO_SURFACES];
    cCar *car = nullptr;             // not owned: linked by CHASSIS
    T_CHASSIS values{};
    float dampingfactor = 1.0f;      // of the last loads: 0.1..1 by the suspensions' damage
    T_AERODYNAMICS aerodynamics{};
    // The force step's own (forcestep.cpp).
    T_WHEEL_GROUND grounds[CAR_WHEELS]{};
    float brakeshare[CAR_WHEELS]{};  // 0..1
    float braketorque[CAR_WHEELS]{}; // N·m
    int32_t slipvalue[CAR_WHEELS]{}; // for the sound: 0, or 500 and more
    uint16_t bodycontacts = 0;       // of the car body in this sub-step
    uint16_t wheelgameover = 0;      // sub-steps of a wheel on the "Game Over" surface
    float drivetorque = 0.0f;        // N·m at the drive shaft
    int32_t steeringforce = 0;       // -10000..10000, the controller's last
    fvector camerafilter[3]{};       // m/s², what the driver's head follows
    float headturn = 0.0f;           // rad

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
    void ApplyAerodynamics(cCar *car);
    // Each wheel's sphere among the car's shapes to its wheel's height: where its ground is sought.
    void MoveWheelSpheres(cCar *car);
    // The drag and lift columns of the body's two surfaces.
    void SetBodyCoefficients(float drag, float bodycy, float bodycz);
    void ApplyAerodynamicsValues();      // the body's coefficients and the flaps'
    void ReadAerodynamics(t_Script *script);
    void WriteAerodynamics(t_Script *script) const;
    void Reset();
    uint32_t GetStateSize() const { return MECHANICS_STATE_SIZE; }
    void SaveState(uint8_t *buffer) const;
    void LoadState(const uint8_t *buffer);
};

// ---- the presentation members ------------------------------------------------------------------------------

// cCarSound (carsound.h)

// cCarEffects (careffects.h)

class cCarRaceState {
public:
    uint32_t laps = 0;
    uint32_t laptime = 0xffffffffu; // ms of the last lap; all bits set when none
    uint32_t penalty = 0;            // ms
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

// The part tables of the display, in the record's order: one object per wheel each.
enum : uint32_t {
    CARPART_WHEEL, CARPART_TRANST, CARPART_TRANSW, CARPART_AXIS, CARPART_ARMM, CARPART_ARMH, CARPART_ARML,
    CARPART_DAMPERH, CARPART_DAMPERL, CAR_PART_TABLES
};
constexpr uint32_t CAR_DISPLAY_NOZZLES = 12;

// The car's model and dashboard (cardisplay.h): DISPLAY opens them and binds the model's
// parts to the simulation; Update moves the visible parts once per displayed frame.
class cCarDisplay {
public:
    T_CAR_COMMAND_TEXT script{};     // DISPLAY: the car scene name, the alternative one
    bool haswheels = false;          // the wheel models below are set
    T_WHEEL_MODEL wheels[CAR_WHEELS]{};
    uint32_t updates = 0;
    T_3D_CONTEXT *pilotcamera = nullptr;   // "GPilot" of the car scene
    t_scene *carscene = nullptr;     // counted
    t_scene *dashscene = nullptr;    // counted
    t_object *model = nullptr;       // the car's display object, counted
    t_object *shadow = nullptr;
    t_object *head = nullptr;
    t_object *pilot = nullptr;
    t_object *parts[CAR_PART_TABLES][CAR_WHEELS]{};
    fvector axles[CAR_WHEELS]{};     // m, model frame
    fvector dampers[CAR_WHEELS]{};   // m, model frame
    fvector nozzlepositions[CAR_DISPLAY_NOZZLES]{};   // m, car frame
    fvector nozzledirections[CAR_DISPLAY_NOZZLES]{};  // unit, car frame
    fvector smoke{};                 // m, car frame: the engine smoke point
    T_MATERIAL *blur = nullptr;      // "TexWB"
    cGeom *shadowgeometry = nullptr; // owned
    uint32_t nozzlecount = 0;        // 0..CAR_DISPLAY_NOZZLES
    fvector headrest{};              // m, model frame

    cCarDisplay() = default;
    ~cCarDisplay();
    cCarDisplay(const cCarDisplay &) = delete;
    cCarDisplay &operator=(const cCarDisplay &) = delete;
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
    void FlashDamage(uint32_t index, float value);   // one of the car's damage values
};
