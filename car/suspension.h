// A wheel's suspension: it holds the wheel on its axis below an anchor of the car body,
// places it kinematically against the ground (steering, toe, bump steer, camber,
// caster), and hands the wheel the load of its spring (with a bump stop) and its damper
// (bound and rebound); the tyre's forces go back into the car body. Car frame throughout.
#pragma once
#include <cstdint>
#include "car/tire.h"
#include "geodex/vector.h"

class cObject;
class cWheel;

constexpr uint16_t SUSPENSION_TYPE = 2;
constexpr float SUSPENSION_MAX_BUMP_STEER = 0.1745329f;   // rad
constexpr float SUSPENSION_STOP_ZONE = 0.02f;             // m below the end of the range
constexpr float SUSPENSION_STOP_RATE = 100000.0f;         // N/m
constexpr float SUSPENSION_STOP_MAX = 10000.0f;           // N

struct T_SPRING {
    float position = 0.0f;           // m
    float range = 0.0f;              // m
    float invrange = 0.0f;           // 1/m
    float ratio = 1.0f;              // 1 - position / range
    float stiffness = 0.0f;          // N/m
    float progressivity = 0.0f;      // 1/m

    float Force(float compression);  // N
};

struct T_DAMPER {
    float previous = 0.0f;           // m
    float range = 0.0f;              // m
    float invrange = 0.0f;           // 1/m
    float ratio = 1.0f;
    float velocity = 0.0f;           // m/s
    float bound = 0.0f;              // N·s/m
    float rebound = 0.0f;            // N·s/m
    float progressivity = 0.0f;      // 1/m

    float Force(float compression, float h);   // N; h the sub-step, s
};

class cSuspension {
public:
    uint16_t type = SUSPENSION_TYPE;
    uint16_t second = 0;
    float compression = 0.0f;        // m, for camber and toe
    float lowcompression = 0.0f;     // m above the lower travel limit
    float lower = 0.0f;              // m: the travel limits along the axis, car frame heights
    float upper = 0.0f;
    float caster = 0.0f;             // rad, front wheels only
    float camber = 0.0f;             // rad
    float toe = 0.0f;                // rad
    float bumpgain = 0.0f;           // rad/m
    float steering = 0.0f;           // rad, from the force step
    float bumpsteer = 0.0f;          // rad
    fvector anchor{};                // m, car frame
    fvector axis{0.0f, 0.0f, 1.0f};  // unit
    float centre = 0.0f;             // m: the wheel centre's height on the axis
    T_SPRING spring{};
    T_DAMPER damper{};
    cObject *car = nullptr;          // not owned: its body is read at each step
    cWheel *wheel = nullptr;         // not owned

    void Link(cObject *owner, cWheel *w) { car = owner; wheel = w; }
    void SetTravel(float low, float high);   // m; a range of 0 or less is ignored
    void Reset();
    // The wheel placed against the ground, its load handed on, the tyre's force applied
    // to the car body. The ground's velocity, if any, is in ground->velocity.
    void Step(const T_WHEEL_CONTACT *ground);
    float Load() const { return load; }   // N of the last step

    // ---- the state: 20 bytes ----
    void SaveState(uint8_t *buffer) const;
    void LoadState(const uint8_t *buffer);

private:
    float load = 0.0f;
};
