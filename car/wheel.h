// A wheel of the car: a dynamics object of its own ("Wheel", a rubber cylinder and a
// body) that carries its tyre, reads its rim script ("Resources\Scripts\Rims\<name>.ini",
// section "Rim") and turns the load its suspension hands it into the tyre's forces.
#pragma once
#include <cstdint>
#include "car/tire.h"
#include "object/body.h"
#include "object/dynobject.h"

constexpr float WHEEL_BASE_RESISTANCE = 10.0f;   // N·m after reset
constexpr float WHEEL_MAX_SPIN = 10000.0f;       // rad/s about the axle
constexpr float WHEEL_TURN = 6.2831855f;         // rad

class cWheel : public cObject {
public:
    cTire tire{};
    float rollingspeed = 0.0f;       // m/s of the tyre's last step
    float rollingangle = 0.0f;       // rad, within one turn
    T_WHEEL_CONTACT contact{};       // handed in by the suspension
    float width = 0.2f;              // m: the rim's
    float radius = 0.3f;             // m: the rim's
    float baseresistance = WHEEL_BASE_RESISTANCE;   // N·m
    float drivetorque = 0.0f;        // N·m of this sub-step
    float braketorque = 0.0f;        // N·m of this sub-step, the base resistance included

    cWheel();
    ~cWheel() override;
    void Reset() override;
    void RegisterScriptCommands(t_Script *script) override;   // the [Rim] section
    // A rim script by its path; false, logged, when it cannot be opened (values kept).
    bool ReadRimScript(const char *path);
    void SetRadius(float r);         // m: the tyre, the sphere and the cylinder follow
    void SetWidth(float w);          // m: the tyre follows
    void SetTorques(float drive, float brake);   // N·m
    // The tyre's step with the suspension's load (N), then the spin kept within its limits.
    void ContactStep(const T_WHEEL_CONTACT *ground, float load);
    // A tunable of the slip ratio under the name ("LFSr" ...), moved off when the wheel goes.
    void PublishSlip(const char *name);
    float *Spin() { return &body->localangularvelocity.x; }   // rad/s about the axle

private:
    const char *published = nullptr;
};
