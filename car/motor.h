// The engines of a car: one model for the piston engine (MOTOR) and the jet (JET). A
// throttle byte and the engine's rpm give a torque from a tabled curve; the engine starts,
// limits its revs, burns fuel and a boost reserve, and heats and cools its water.
// Sections: the engine, its script command, its state.
#pragma once
#include <cstdint>

struct t_Script;

constexpr uint16_t MOTOR_OFF = 0;
constexpr uint16_t MOTOR_STARTING = 1;
constexpr uint16_t MOTOR_RUNNING = 2;
constexpr uint32_t MOTOR_CURVE_POINTS = 22;      // torque at 0, 1000 ... 21000 rpm
constexpr int32_t MOTOR_MAX_RPM = 20000;         // the last curve point a script may reach
constexpr uint32_t MOTOR_STATE_SIZE = 30;        // bytes of SaveState
constexpr uint32_t MOTOR_PARAMS = 33;            // of the MOTOR and JET commands

struct T_MOTOR_STORE {
    int32_t amount = 0;
    int32_t capacity = 200000;
};

// ---- the engine -----------------------------------------------------------------------------

class cMotor {
public:
    uint16_t type = 0;               // kept and written back
    uint16_t state = MOTOR_OFF;      // MOTOR_
    uint16_t startcountdown = 0;     // sub-steps
    uint16_t cutcounter = 0;         // sub-steps without torque
    uint16_t starttime = 90;         // sub-steps from the first throttle to running
    uint16_t second = 25;            // kept, not used
    float boostlevel = 0.0f;         // 0..1, filtered
    float boosttarget = 0.0f;        // 0..1: the jet throttle; never set for the piston engine
    float boostgain = 1.0f;          // torque share added at full boost
    float boostresponse = 4.0f;      // 1/s
    int32_t rpm = 0;                 // rpm, 0 unless running
    int32_t idlerpm = 1000;          // rpm, also the lowest while running
    int32_t peakrpm = 0;             // rpm of the editor's peak torque
    int32_t maxrpm = 10000;          // rpm
    int32_t revwindow = 0;           // rpm below the maximum where the limiter cuts; 0 none
    int32_t turborpm = 0;            // rpm, shown by the debug view
    float torqueatzero = 0.0f;       // N·m, the editor's simple curve
    float torqueatpeak = 0.0f;       // N·m
    float torqueatmax = 0.0f;        // N·m
    float friction = 1.0f;           // N·m
    float frictionquad = 0.88f;      // N·m per (1000 rpm)²
    float freerevgain = 255.0f;      // rpm per N·m·s when the engine revs freely
    float heatfactor = 6.0f;
    float output = 0.0f;             // N·m of the last step
    float curve[MOTOR_CURVE_POINTS]{};   // N·m at 0, 1000 ... 21000 rpm
    float curvestep = 1000.0f;       // rpm
    float invcurvestep = 0.001f;     // 1/rpm
    T_MOTOR_STORE fuel{};
    T_MOTOR_STORE reserve{};         // the boost reserve: the jet's fuel
    float water = 293.0f;            // K

    cMotor();
    float GetTorque(float throttle, float atrpm) const;   // N·m; throttle 0..255
    float GetFriction(float atrpm) const;                // N·m
    float GetCurve(float atrpm) const;                   // N·m of the table
    void SetRpm(int32_t value);
    void Step(uint8_t throttle, uint8_t clutch, float speed);   // speed: m/s forward
    void SpinUp();
    void BuildCurveFromPeak();
    void Reset();

    // ---- the MOTOR / JET command of the "Handlers" section ----
    void ReadScript(t_Script *script, const char *keyword);
    void WriteScript(t_Script *script, const char *keyword) const;

    // ---- the state: MOTOR_STATE_SIZE bytes, little-endian ----
    void SaveState(uint8_t *buffer) const;
    void LoadState(const uint8_t *buffer);
};
