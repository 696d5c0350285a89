// The input member of a vehicle: it turns the player's controller (through the "Car"
// controller mapper), a replay, a network peer or the computer driver into one control
// record per frame, and applies the buttons (gears, hand brake, flaps, boost). Sections:
// the record and its bits, the control types, the classes, the mapper, the hooks.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "device/device.h"
#include "object/gameservices.h"   // the game's flag bits

class cCar;
struct t_Script;
struct T_MAPPER_DEVICE;

// ---- the record and its bits ------------------------------------------------------------

enum : uint32_t {
    CARBUTTON_START = 0x1,
    CARBUTTON_CAMERA = 0x2,
    CARBUTTON_AIDS = 0x8,            // every driving aid: the computer driver drives this record
    CARBUTTON_GEAR_UP = 0x100,
    CARBUTTON_GEAR_DOWN = 0x200,
    CARBUTTON_HANDBRAKE = 0x400,
    CARBUTTON_BOOST = 0x1000,
    CARBUTTON_REAR_VIEW = 0x2000,
    CARBUTTON_FLAPS = 0x4000,
    CARBUTTON_DEFINED = 0x770B,      // every bit above
};

// One frame of controls, as a replay or a network peer carries it.
struct T_CONTROL_RECORD {
    uint32_t buttons;                // CARBUTTON_
    uint8_t accelerator;             // 0..255
    uint8_t brake;
    uint8_t pitchup;
    uint8_t pitchdown;
    int8_t steering;                 // -128..127, positive right
    uint8_t clutch;
};

constexpr uint32_t DEVICE_STATE_SIZE = 16;
constexpr uint16_t DEVICE_LOST = DEVF_LOST;     // bit of a device's flags: reset it before reading
constexpr uint32_t NETWORK_COAST_FRAMES = 30;   // frames without a peer's record before coasting

// ---- the control types ------------------------------------------------------------------

enum : uint32_t {
    CONTROL_NONE = 4,                // the record keeps its values
    CONTROL_REPLAY = 5,
    CONTROL_REPLAY2 = 6,
    CONTROL_NETWORK = 7,
    CONTROL_COMPUTER = 8,
    CONTROL_HALT = 9,                // brake to a halt
    CONTROL_COAST = 10,
    CONTROL_FULL_BRAKE = 11,
};

// ---- the classes -------------------------------------------------------------------------

class cVehiculeDevice {
public:
    t_device *input = nullptr;       // not owned; null when none
    T_MAPPER_DEVICE *mapperentry = nullptr;   // of the input in the "Car" mapper
    uintptr_t reserved = 0;
    uint32_t player = 0;
    const void *configuration = nullptr;   // the driver's device configuration (the game's); not owned
    uint32_t entity = 1;             // 1 a local human; 4 recorded too; 5 linear steering
    uint32_t initialtype = 0;
    uint32_t controltype = 0;
    uint32_t previousbuttons = 0;
    float steeringangle = 0.0f;      // rad, from the force step
    // The control record.
    uint32_t buttons = 0;            // CARBUTTON_
    uint8_t accelerator = 0;         // 0..255
    uint8_t brake = 0;
    uint8_t pitchup = 0;
    uint8_t pitchdown = 0;
    int8_t steering = 0;             // -128..127, positive right
    uint8_t clutch = 0;
    float filtered = 0.0f;           // the digital steering filter's value, -127..127
    float previousfiltered = 0.0f;

    virtual ~cVehiculeDevice() = default;
    virtual uint32_t GetStateSize() const { return 0; }
    virtual void SaveState(uint8_t *buffer) const {}
    virtual void LoadState(const uint8_t *buffer) {}
    // The device of that name; when found both types become its own type number.
    virtual void SetInputDevice(const char *name);

    void SetDevice(uint32_t type);   // the type and the initial type
    uint32_t RestoreDevice();        // the initial type again; returned
    // 1 a local human, 4 recorded too: the cars whose controls a replay records.
    bool Records() const { return entity == 1 || entity == 4; }
    // The computer driver's: its own cars', and a recorded car's while its record says so.
    bool DrivingAids() const;
    T_CONTROL_RECORD GetRecord() const;
    void SetRecord(const T_CONTROL_RECORD &record);
};

class cCarDevice : public cVehiculeDevice {
public:
    cCar *car = nullptr;             // not owned
    uint16_t handbrake = 0;          // 255 while pulled
    uint16_t flaps = 0;              // 255 while out
    float steeringstrength = 1.0f;   // the input's strength value, taken at reset
    uint32_t networkmissed = 0;      // frames without a peer's record

    cCarDevice() = default;
    cCarDevice(const cCarDevice &) = delete;
    cCarDevice &operator=(const cCarDevice &) = delete;
    ~cCarDevice() override;
    uint32_t GetStateSize() const override { return DEVICE_STATE_SIZE; }
    void SaveState(uint8_t *buffer) const override;
    void LoadState(const uint8_t *buffer) override;
    void SetInputDevice(const char *name) override;
    void SetDevice(uint32_t type);   // CONTROL_COMPUTER also takes the "Null" device

    // Clears the record; binds the input's entry of the "Car" mapper to it.
    void Reset(cCar *owner);
    // The first sub-step of a frame: the record from its source, then the buttons.
    void Step(cCar *owner);
    // The DEVICE command: read, not kept; this member becomes the vehicle's device.
    void ReadScript(t_Script *script, cCar *owner);
    void WriteScript(t_Script *script) const;
    // The network side (any thread): a peer's record for the next frame.
    void PostNetworkRecord(cCar *owner, const T_CONTROL_RECORD &record);
    // The "Turn" control's shaping of two digital inputs (first = left).
    void DigitalSteering(bool first, bool second, float forwardspeed);
    // The exponent of the steering byte by the input's "Car" binding: 1 without a bound
    // input, 2.4 for keys or buttons, from the strength for an axis. Reads the controller:
    // taken at reset only.
    float SteeringShape() const;

private:
    std::mutex networklock;
    T_CONTROL_RECORD networkrecord{};

    void ControllerFilter(cCar *owner);
    void NetworkInput(cCar *owner);
    void ApplyButtons(cCar *owner);
    void Unbind();
};

// ---- the mapper --------------------------------------------------------------------------

void AddCarDeviceMapper();           // "Car" with its 13 controls, once
void RemoveCarDeviceMapper();

// ---- the hooks ------------------------------------------------------------------------------

// Filled by the replays: a frame played into the car's record (false when the replay has
// no further frame), and the record of a frame kept.
typedef bool (*t_CarReplayPlay)(cCar *car, uint32_t kind);
typedef void (*t_CarReplayRecord)(cCar *car, const T_CONTROL_RECORD *record);
extern t_CarReplayPlay _CarReplayPlay;
extern t_CarReplayRecord _CarReplayRecord;
