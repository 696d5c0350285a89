// Rigid bodies: the state of one body in world space and its body frame, the force and
// torque gathered during a sub-step, and the integrator that advances it by one sub-step
// of the dynamics system. Sections: flags and rest parameters, the class, the state.
#pragma once
#include <cstdint>
#include "geodex/matrix.h"

struct t_Script;
class cObject;

// ---- flags and rest parameters -------------------------------------------------------------

constexpr uint32_t BODY_AWAKE = 0x1;       // integrated
constexpr uint32_t BODY_MAY_WAKE = 0x2;    // the wake test may set BODY_AWAKE
constexpr uint32_t BODY_TILT_LIMIT = 0x4;  // no further roll or pitch once on a side
constexpr uint32_t BODY_STATE_SIZE = 108;  // bytes of SaveState

// The thresholds are compared with squared magnitudes.
struct T_REST_PARAMS {
    float linear = 0.0f;             // (m/s)²
    float angular = 0.0f;            // (rad/s)²
    float force = 0.0f;              // N²
    float torque = 0.0f;             // (N·m)²
    float time = 0.0f;               // s
    uint32_t steps = 0;              // sub-steps
};

void InitBodyParams(T_REST_PARAMS *params);    // 0.02, 0.001, 0.1, 0.1, 0.1 s, 10

// ---- the class -----------------------------------------------------------------------------

class cBody {
public:
    uint32_t flags = BODY_AWAKE | BODY_MAY_WAKE;
    fvector com{};                   // m, centre of mass in the body frame
    float inertia[9]{};              // kg·m², body frame, row-major
    float invinertia[9]{};
    fvector xaxis{}, yaxis{};        // the body's axes in world space; z is x cross y
    FMATRIX matrix{};                // rows x, y, z, position: body to world
    FMATRIX invmatrix{};             // world to body
    fvector force{};                 // N, body frame
    fvector torque{};                // N·m, body frame, about the body origin
    fvector position{};              // m, world
    fvector velocity{};              // m/s, world
    fvector acceleration{};          // m/s², world, of the previous sub-step
    fvector angularvelocity{};       // rad/s, world (derived)
    fvector angularacceleration{};   // rad/s², body frame, of the previous sub-step
    fvector localvelocity{};         // m/s, body frame (derived)
    fvector localangularvelocity{};  // rad/s, body frame: the integrated one
    fvector linearlimit{};           // m/s per axis
    fvector angularlimit{};          // rad/s per axis
    float mass = 0.0f;               // kg
    float invmass = 0.0f;            // 1/kg; 0 until SetMass
    T_REST_PARAMS rest{};
    float resttimer = 0.0f;          // s
    int32_t restcounter = 0;         // sub-steps

    cBody();
    bool SetMass(float m);                                   // false, logged, for m <= 0
    void SetBoxInertia(float a, float b, float c);           // sides in m
    void SetInertia(float *d);                               // d becomes its reciprocals
    void Reset();                                            // motion only; pose and flags kept
    void SetMatrix(const FMATRIX *m);                        // pose; velocities kept
    void ResetToMatrix(const FMATRIX *m);
    void SetPosition(const fvector *p);
    void ClearAccumulators();
    void AddForce(const fvector *point, const fvector *f);       // both in the body frame
    void AddWorldForce(const fvector *point, const fvector *f);  // point in the body frame, f in world
    void GetPointVelocity(const fvector *point, fvector *out);       // world point, world velocity
    void GetLocalPointVelocity(const fvector *point, fvector *out);  // body point, body velocity
    void UpdateMatrix();                                     // matrices and derived velocities
    void Integrate();                                        // one sub-step of the dynamics

    // ---- the state: 108 bytes, little-endian ----
    void SaveState(uint8_t *buffer) const;
    void LoadState(const uint8_t *buffer);

    // ---- the "BODY" command of a vehicle script ----
    void ReadScript(t_Script *script, cObject *object);
    void WriteScript(t_Script *script) const;

private:
    void WakeTest();
    void IntegrateLinear(float h);
    void IntegrateAngular(float h, fvector *w);
    void ApplyTiltLimit(fvector *w) const;
    void TurnAxes(const fvector &w, float dt);
};
