// The drive line: the gearbox (GEARBOX) with its automatic shifting and clutch, and the
// transmission (TRANSMISSION) that splits the drive torque between the wheels through the
// front, rear and central differentials and feeds the wheel spin back to the engine.
// Sections: the gearbox, differentials, the transmission.
#pragma once
#include <cstdint>

struct t_Script;
class cMotor;

// ---- the gearbox -------------------------------------------------------------------------------

constexpr uint32_t GEARBOX_AUTOMATIC = 0x01;     // the gearbox shifts by itself
constexpr uint32_t GEARBOX_STEADY = 0x02;        // the automatic gearbox may shift now
constexpr uint32_t GEARBOX_AUTOCLUTCH = 0x04;
constexpr uint32_t GEARBOX_NOT_REVERSED = 0x08;  // cleared when reversing starts
constexpr uint32_t GEARBOX_REVERSING = 0x10;
constexpr uint32_t GEARBOX_HUMAN = 0x20;
constexpr uint16_t GEAR_REVERSE = 0;
constexpr uint16_t GEAR_NEUTRAL = 1;
constexpr uint16_t GEAR_FIRST = 2;
constexpr uint32_t GEAR_RATIOS = 8;
constexpr uint16_t GEAR_MAX_COUNT = GEAR_RATIOS - 1;   // the highest gear index a script may set
constexpr uint32_t GEARBOX_STATE_SIZE = 6;
constexpr uint32_t GEARBOX_PARAMS = 14;

class cGearBox {
public:
    uint32_t flags = 0x27;           // GEARBOX_
    uint16_t gear = GEAR_FIRST;
    uint16_t gearcount = 7;          // the highest gear index
    uint32_t shiftdelay = 20;        // frames
    uint32_t shifttimer = 0;         // sub-steps without automatic shifts
    int32_t shiftdown = 4260;        // rpm
    int32_t shiftup = 9838;          // rpm
    float finalratio = 1.0f;
    float ratio[GEAR_RATIOS] = {-1.0f, 0.0f, 0.5f, 1.0f / 3.0f, 0.25f, 0.2f, 1.0f / 6.0f, 1.0f / 7.0f};

    void Shift(uint32_t up);                         // 1 up, 0 down; manual gearbox only
    void SetFlags(bool automatic, bool autoclutch);
    void Reset();
    // Once per sub-step: the gear and, with the automatic clutch, the clutch byte.
    void Step(cMotor *engine, float speed, uint8_t accelerator, uint8_t brake, uint8_t *clutch);
    // The engine against the drive shaft's spin w (rad/s): the torque at the shaft, N·m.
    float Drive(cMotor *engine, float w, uint8_t clutch) const;
    // The gear the automatic gearbox asks for at the engine's rpm and the accelerator, whether
    // or not it may shift now (shift timer, clutch); a manual gearbox asks for its own gear.
    uint16_t RequestedGear(const cMotor *engine, uint8_t accelerator) const;
    float GetRatio() const { return ratio[gear < GEAR_RATIOS ? gear : GEAR_MAX_COUNT] * finalratio; }
    bool IsReversing() const { return (flags & GEARBOX_REVERSING) != 0; }

    void ReadScript(t_Script *script);
    void WriteScript(t_Script *script) const;
    void SaveState(uint8_t *buffer) const;
    void LoadState(const uint8_t *buffer);

private:
    void ShiftPoints(uint8_t accelerator, int32_t *up, int32_t *down) const;   // rpm
};

// ---- differentials -------------------------------------------------------------------------------

constexpr uint32_t DIFF_LOCKED = 0;
constexpr uint32_t DIFF_TORQUE_BIAS = 1;
constexpr uint32_t DIFF_VISCOUS = 2;
constexpr uint32_t DIFF_LIMITED_SLIP = 3;        // and 4

class cDifferential {
public:
    uint32_t type = DIFF_LOCKED;     // DIFF_
    float *a = nullptr;              // rad/s, the spin of input a (written when it locks)
    float *b = nullptr;
    float share[2] = {0.5f, 0.5f};   // of the torque, to a and b
    float gain = 0.0f;
    float spinscale = 1.0f;          // rad/s
    float offset = 0.0f;
    float locklimit = 0.0f;
    float lock = 0.0f;               // of the last evaluation

    // The mean spin of the inputs; the shares and the lock set by the type.
    float Evaluate(float torque);
};

// ---- the transmission ------------------------------------------------------------------------------

constexpr uint32_t DRIVE_FRONT = 0;
constexpr uint32_t DRIVE_REAR = 1;
constexpr uint32_t DRIVE_ALL = 2;
constexpr uint32_t TRANSMISSION_PARAMS = 16;

class cTransmission {
public:
    uint32_t mode = DRIVE_REAR;      // DRIVE_
    cDifferential front, rear, central;
    float frontspin = 0.0f;          // rad/s: the front and rear results, the central inputs
    float rearspin = 0.0f;

    cTransmission();
    void Link(float *spins[4]);      // the four wheels' spins about their axles
    // The drive shaft's spin; each wheel's share of the torque is left in WheelShare.
    float Distribute(float torque, bool braking);
    float WheelShare(uint32_t wheel) const;
    bool IsDriven(uint32_t wheel) const;
    // Driving aid: a wheel slipping past 0.1 loses its drive, wholly from 0.2.
    void TractionControl(const float slip[4]);

    void ReadScript(t_Script *script);
    void WriteScript(t_Script *script) const;
};
