// The simulated car: one object of a dynamics world that owns every member of a car,
// reads and writes its vehicle script ("<model>.ini", section "Handlers"), runs the
// members in a fixed order in each sub-step and is placed on a track. The members live
// inside the car. Sections: flags and names, the class, the stopwatches.
#pragma once
#include <atomic>
#include <cstdint>
#include "car/gearbox.h"
#include "car/members.h"
#include "car/motor.h"
#include "car/vehicule.h"
#include "exec/time.h"
#include "object/dynamics.h"
#include "object/pointset.h"

struct T_RACE_CAMERA;

// ---- flags and names ------------------------------------------------------------------------------

constexpr uint8_t CAR_FINISHED = 0x08;           // bit of the object flags
// Bits of the car's own flag word, which the race game sets. With this one the dashboard
// on the car's model is drawn at its finest levels (a LOD bias of -100).
constexpr uint32_t CAR_FLAG_DASHBOARD_DETAIL = 0x100000;
constexpr uint32_t CAR_SCRIPT_NAME = 64;         // characters of the object name a script name takes
constexpr uint32_t CAR_PRESENTATION = 0;         // script parts
constexpr uint32_t CAR_MECHANICS = 1;
constexpr const char *CAR_SCRIPT_FOLDER = "Resources\\Scripts\\Vehicules\\";
// Collision points whose motion a state keeps: at least these, every one of a geometry
// that has more (a model's hulls).
constexpr uint32_t CAR_GEOMETRY_POINTS = 16;
// After the designed parts and the lap state: the gearbox's flags, the collision points;
// the size for a geometry of at most CAR_GEOMETRY_POINTS points.
constexpr uint32_t CAR_MOTION_STATE_SIZE = 4 + CAR_GEOMETRY_POINTS * GEOM_POINT_STATE_SIZE;

// Whether a model or folder name may become a file name: 1 to 64 of [A-Za-z0-9_-].
bool IsSafeModelName(const char *name);
// The folder of the vehicle scripts below the data path, and a sub-folder of it; null when
// the path does not fit.
const char *GetVehiculeFolder(char *out, uint32_t size, const char *subfolder);
// A folder below the data path (say "Resources\\Scripts\\Rims\\"); null when the path does not fit.
const char *GetDataFolder(char *out, uint32_t size, const char *folder);

// ---- the class ----------------------------------------------------------------------------------

class cCar : public cVehicule {
public:
    cCarAutoPilot driver;
    cCarDevice input;
    cMotor motor;
    cMotor jet;
    uint8_t jetthrottle = 0;         // 0..255
    float jetthrottlevalue = 0.0f;   // 0..1
    cGearBox gearbox;
    cCarMechanics mechanics;
    uint8_t aids[4]{};               // anti-lock, traction control, yaw stability, flight stabiliser
    cCarSound sound;
    cCarEffects effects;
    cCarRaceState racestate;
    cCarDisplay cardisplay;
    cCarHud hud;                     // after the members its values read, so it goes before them
    std::atomic<uint32_t> receivedframe{0};   // set by the network side: a peer's record waits
    uint32_t reserved2 = 0;
    uint32_t carflags = 0;           // CAR_FLAG_*: the flag word the 8-bit object flags cannot hold
    uint32_t elimination = 0;        // the elimination code; 0 none
    uint32_t gameover = 0;           // sub-steps

    // mechanics: a sub-folder of the vehicle scripts, or null for the presentation only
    cCar(const char *model, const char *mechanicsfolder);
    ~cCar() override = default;

    // ---- cObject ----
    void Reset() override;
    void RegisterScriptCommands(t_Script *script) override;
    void WriteScript(t_Script *script) override;
    void Control() override;
    void EndStep() override;
    void UpdateDisplay() override;
    uint32_t GetStateSize() override;
    void SaveState(uint8_t *buffer) override;
    void LoadState(const uint8_t *buffer) override;
    void ReserveParticules() override { effects.ReserveParticules(this); }
    void OnContact(cContact *contact, fvector *velocity, fvector *force, const T_SURFACE_PROPS *surface) override;

    // ---- cVehicule ----
    void ApplySettings() override;
    bool LoadScript(const char *folder, uint32_t part) override;
    bool SaveScript(const char *folder, uint32_t part) override;
    void RegisterDeviceMapper(t_device *devices) override;
    void SetConfig(const T_PLAYER_CONFIG *config) override;
    void SetAutoPilotParam(uint32_t value) override { driver.SetSkill(value); }
    uint32_t UpdateContactEffects() override;
    cCarDevice *GetDevice() { return &input; }

    // ---- the car ----
    // "<name before its last '_'>.ini" into out (CAR_SCRIPT_NAME + 5 bytes at least).
    void GetScriptFileName(char *out) const;
    void SetJetThrottle(float value);                 // 0..1
    void SetWingSplit(float repartition, float area); // of the wing area between the axles, m²
    void SetStartSpeed(float speed);                  // km/h
    // On the driver's track at a point, shifted sideways by offset (m), at a speed (km/h).
    bool PlaceInWorld(uint32_t point, float offset, float speed);
    void DeviceStep() { input.Step(this); }   // "CarDevice"
    // The sub-step's rest after the members' steps: the force step, which touches only this
    // car (worker threads may run it), then the elimination and race steps, in list order.
    void ForceStep() { mechanics.ForceStep(this); }
    void SettleStep();
    void MotorStep();
    void JetStep();
    void GearBoxStep();
    bool IsFinished() const { return (flags & CAR_FINISHED) != 0; }
    float ForwardSpeed() const;                       // m/s: -(local y velocity)
    uint32_t GameFlags() const;                       // the world's saved game flags; 0 without a world
    // The steering shape and the aids as the world keeps them for this car (its own copy
    // when the world holds no slot for it), taken when the car resets.
    const T_SIM_CAR_SETTINGS &SimSettings() const;
    void TakeSimSettings();
    // Out of the race with a code (425 to 430, 489); the first code of an unfinished car counts.
    void Eliminate(uint32_t code);
    void Repair();                   // the eleven damage values 0
    // The end of a local human's race: automatic gearbox and clutch, no buttons, handbrake,
    // jet or force feedback.
    void StopDriverInput();

private:
    void ReadPart(t_Script *script, uint32_t part);
    void WritePart(t_Script *script, uint32_t part);
    bool ScriptPath(const char *caller, const char *folder, char *path) const;
    void TransferState(uint8_t *out, const uint8_t *in);

    T_SIM_CAR_SETTINGS ownsettings{};
};

// ---- the stopwatches, shared by every car ----

extern T_TIMEUNIT CarAutoPilotTime, CarDeviceTime, CarMotorTime, CarGearBoxTime, CarForceTime;

// ---- the world's control phase ----

// The control phase's hook: stage 0 (before the objects' Control) has each car keep its
// force and race steps back; stage 1 runs the cars' force steps on the worker threads
// (carworkers.h) and then their race steps in list order. Without a world in that phase a
// car's Control does all of it.
void CarControlStage(cDynWorld *world, uint32_t stage);
// The worker threads of the force steps: 1 (the default) to carworkers::kMaxWorkers.
void SetCarWorkerThreads(uint32_t count);
