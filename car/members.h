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
#include "exec/lists.h"
#include "exec/resources.h"
#include "exec/tables.h"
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
constexpr uint32_t CAR_NOZZLES = 12;
constexpr uint32_t TIRE_STATE_SIZE = 12;         // radius, temperature, slip ratio
constexpr uint32_t SUSPENSION_SETTING_SIZE = 16; // toe, stiffness, bound, rebound: damage moves them
constexpr uint32_t MECHANICS_STATE_SIZE = CAR_WHEELS * (BODY_STATE_SIZE + SUSPENSION_STATE_SIZE) + CAR_DAMAGES * 4 +
                                          6 + CAR_WHEELS * (TIRE_STATE_SIZE + SUSPENSION_SETTING_SIZE) + 4;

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

// The lap state (racestate.cpp): the level's trigger objects the car touches, its laps,
// lap and race times in whole milliseconds of sub-steps, the checkpoints of the lap and
// their countdown.
enum : uint8_t {
    TRIGGER_START_LINE = 0,
    TRIGGER_SHADOW = 1,
    TRIGGER_REVERB = 2,
    TRIGGER_CHECKPOINT = 3,
    TRIGGER_TYPES = 4,
};
// A type's event bit is 1 << type; the shadow zone's only while the game has shadow zones.
constexpr uint8_t RACE_EVENT_START_LINE = 0x1;
constexpr uint8_t RACE_EVENT_SHADOW = 0x2;
constexpr uint8_t RACE_EVENT_REVERB = 0x4;
constexpr uint8_t RACE_EVENT_CHECKPOINT = 0x8;
constexpr uint32_t RACE_NO_TIME = 0xffffffffu;   // a best lap not yet driven
constexpr uint32_t LAP_TABLE_ROOM = 4;           // entries of the lap table, and its growth
constexpr uint32_t RACESTATE_STATE_SIZE = 40;    // bytes of SaveState

struct T_TRIGGER_MASK {
    uint8_t latched = 0;             // types touched since the car came into them
    uint8_t touched = 0;             // types touched in this sub-step
    uint8_t events = 0;              // RACE_EVENT_ of the latched types that took effect
    uint8_t count = TRIGGER_TYPES;
};

// One completed lap of the lap table (16 bytes).
struct T_LAP_ENTRY {
    uint32_t lap;                    // the lap counter of the lap
    uint32_t time;                   // ms
    uint32_t best;                   // ms, the best lap after it
    uint32_t racetime;               // ms at the line
};

class cCarRaceState {
public:
    T_TRIGGER_MASK triggers{};
    t_object *lasttrigger = nullptr; // the last shadow or reverb zone; not owned
    uint32_t laps = 0;               // 0 until the start line is first crossed
    uint32_t lapclock = 0;           // ms of the lap being driven
    // ms of the best lap; RACE_NO_TIME when none. The speed tuning reads it after every
    // lap and sets it back to RACE_NO_TIME, so it then holds the last lap.
    uint32_t laptime = RACE_NO_TIME;
    uint32_t racetime = 0;           // ms
    uint32_t checkpoints = 0;        // the bits of the checkpoints passed in this lap
    int32_t countdown = -1;          // ms; -1 when not running
    uint32_t penalty = 0;            // ms, the speed tuning's
    uint32_t fraction = 0;           // µs of the sub-steps not yet a whole millisecond
    T_TABLE laptable{};              // T_LAP_ENTRY; no data when it could not be made

    cCarRaceState() = default;
    ~cCarRaceState();
    cCarRaceState(const cCarRaceState &) = delete;
    cCarRaceState &operator=(const cCarRaceState &) = delete;
    void AllocateLapTable();         // once; an existing table is kept
    void Reset();
    uint32_t GetRaceTime() const { return racetime; }   // ms
    // The last member of the car's control: triggers, the mask, the times, the time limit.
    void Step(cCar *car);
    // A trigger object of the level the car touches in this sub-step.
    void OnTrigger(cCar *car, t_object *object);
    // The lap table's length rides along, so a state loaded back forgets later laps.
    void SaveState(uint8_t *buffer) const;
    void LoadState(const uint8_t *buffer);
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

// The dashboard (carhud.cpp): named values of the car bound through follow values to the
// dashboard of the car's model (list A) and to the dashboard view (list B); warning lights,
// damage flashes, the boost hint and timed messages.
constexpr uint32_t HUD_LISTS = 2;
constexpr uint32_t HUD_VALUES = 31;               // named values in each list
constexpr uint32_t HUD_FLASHES = 10;              // damage values 0 to 9 flash
constexpr int32_t HUD_LIGHT_OFF = 255;
constexpr uint32_t HUD_FLASH_FRAMES = 60;
constexpr uint32_t HUD_RESOURCE_TYPE = 460;
constexpr uint32_t HUD_RESERVED_COLOUR = 0xffffffa0u;   // -0x60: a material that never flashes
constexpr uint32_t HUD_FLASH_COLOUR = 0xffffffffu;      // ARGB

enum : uint32_t {
    HUD_MESSAGE_BOOST = 0,           // use the jet
    HUD_MESSAGE_LAST_LAP = 1,
    HUD_MESSAGE_LEVEL_RECORD = 2,
    HUD_MESSAGE_PERSONAL_RECORD = 3,
    HUD_MESSAGE_DRIVER = 4,          // the driver member's warning: facing backwards
};

enum : uint32_t { HUD_UNIT_KMH = 0, HUD_UNIT_MPH = 1, HUD_UNIT_KNOTS = 2 };

class cCarHud {
public:
    T_CAR_COMMAND_TEXT script{};     // HUD: the resource name, written back
    T_RESOURCE *resource = nullptr;  // of type 460; null when not found
    t_List lists[HUD_LISTS]{};       // T_FOLLOW_VAL: A the model's dashboard, B the view's
    int32_t blink = 0;               // 0..255, +40 a frame
    int32_t flashes[HUD_FLASHES]{};  // frames
    int32_t overheat = HUD_LIGHT_OFF;     // 255 off; counts down while the jet is hot
    int32_t damagelight = HUD_LIGHT_OFF;  // 255 off; counts down at a global damage of 3 and more
    int32_t boosthint = 0;           // frames
    int32_t messageblink = 0;        // 0..255, +10 a frame
    int32_t messagetimer = 0;        // frames; 0 while no message shows
    uint32_t message = 0;            // HUD_MESSAGE_ of the message showing
    float speedscale = -3.6f;        // of the "SPEED" values: the unit's factor

    cCarHud();
    ~cCarHud();                      // the values go before the car's variables
    cCarHud(const cCarHud &) = delete;
    cCarHud &operator=(const cCarHud &) = delete;
    // The HUD command: the value lists on the display member's trees, then the resource.
    void ReadScript(t_Script *script, cCar *car);
    void WriteScript(t_Script *script) const;
    void FreeLists();
    void SetSpeedGaugeUnit(uint32_t unit);   // HUD_UNIT_; any other is km/h
    void Flash(uint32_t index, float amount);   // a damage value's flash, above 0.0001
    void FlashEngineDamage(float amount) { Flash(CAR_DAMAGE_ENGINE, amount); }
    void FlashDamage(uint32_t index, float amount) { Flash(index, amount); }
    void ShowMessage(uint32_t number, float seconds);   // 0 s clears it when it is the current one
    void Reset();
    void UpdateDisplay(cCar *car);   // once a displayed frame
    void EndStep(cCar *car);         // once a step
};
