/*
 * Runs an engine through off, starting and running, and turns a throttle byte and the current rpm
 * into torque, fuel use and water heat. Step does this once a sub-step and leaves its torque in
 * output; once the engine runs, rpm moves only through SetRpm, which SpinUp calls with the gain
 * from the last output. The two also meet in cutcounter, which the rev limiter sets and Step
 * counts down with the throttle shut. Script handlers find their engine through a user word of the
 * script.
 */
#include "car/motor.h"

#include <algorithm>
#include "car/internal.h"
#include "exec/log.h"
#include "object/dynamics.h"

using namespace carint;

namespace {

float Ambient()
{
    return _Dynamics != nullptr ? _Dynamics->air.temperature : 293.0f;
}

// Without the dynamics there is no heat exchange, so the water does not drift back to the ambient
// temperature.
float Cooling()
{
    return _Dynamics != nullptr ? _Dynamics->air.heatexchange : 0.0f;
}

// The use becomes a whole number before it is subtracted and its fraction is not carried over: a
// use of 5.1 takes 5. The store stops at 0.
int32_t Drain(int32_t amount, double use)
{
    return std::max(0, SaturateInt(double(amount) - double(SaturateInt(use))));
}

// The engine a MOTOR or JET line reads into: user word 2 of the script.
cMotor *MotorOf(t_sList *params, const char *keyword)
{
    if (CheckedCar(params, keyword, MOTOR_PARAMS) == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<cMotor *>(reinterpret_cast<T_SCRIPT_PARAM *>(params->head)->user2);
}

void ReadMotorLine(cMotor *m, t_sList *params, const char *keyword)
{
    t_sNode *p = params->head;
    m->type = uint16_t(GetIntParam(&p));
    m->idlerpm = std::max(0, GetIntParam(&p));
    m->peakrpm = std::max(0, GetIntParam(&p));
    const int32_t maximum = GetIntParam(&p);
    // The curve ends at 21000 rpm: a higher maximum would read past its last point.
    m->maxrpm = std::clamp(maximum, 0, MOTOR_MAX_RPM);
    if (maximum != m->maxrpm) {
        myprintf(1, "%s: maximum rpm %d kept within 0..%d", keyword, maximum, MOTOR_MAX_RPM);
    }
    // The order from here on must match WriteScript. The curve's two end points are not in the
    // script and are set to 0.
    m->friction = GetFloatParam(&p);
    m->frictionquad = GetFloatParam(&p);
    m->curve[0] = 0.0f;
    for (uint32_t i = 1; i <= 20; i++) {
        m->curve[i] = GetFloatParam(&p);
    }
    m->curve[MOTOR_CURVE_POINTS - 1] = 0.0f;
    m->boostresponse = GetFloatParam(&p);
    m->freerevgain = GetFloatParam(&p);
    m->heatfactor = GetFloatParam(&p);
    m->torqueatzero = GetFloatParam(&p);
    m->torqueatpeak = GetFloatParam(&p);
    m->torqueatmax = GetFloatParam(&p);
    m->boostgain = GetFloatParam(&p);
    m->fuel = {200000, 200000};
    m->reserve = {200000, 200000};
    m->starttime = 60;
    m->second = 25;
    // Comes last because it refills the stores from the capacities just set and leaves the engine
    // off.
    m->Reset();
}

void ReadMotorCommand(uint32_t code, t_sList *params)
{
    if (cMotor *m = MotorOf(params, "MOTOR")) {
        ReadMotorLine(m, params, "MOTOR");
    }
}

void ReadJetCommand(uint32_t code, t_sList *params)
{
    if (cMotor *m = MotorOf(params, "JET")) {
        ReadMotorLine(m, params, "JET");
    }
}

}  // namespace

cMotor::cMotor()
{
    for (uint32_t i = 0; i <= 20; i++) {
        curve[i] = 10.0f * float(i);
    }
    fuel.amount = fuel.capacity;
    reserve.amount = reserve.capacity;
    water = Ambient();
}

float cMotor::GetCurve(float atrpm) const
{
    // The index stops at 20 so that i + 1 stays inside the table. With the constructor's curve,
    // 4250 rpm gives i = 4, t = 0.25 and 40 * 0.75 + 50 * 0.25 = 42.5 N·m.
    const int32_t i = std::clamp(SaturateInt(atrpm * invcurvestep), 0, int32_t(MOTOR_CURVE_POINTS) - 2);
    const float t = (atrpm - curvestep * float(i)) * invcurvestep;
    return curve[i] * (1.0f - t) + curve[i + 1] * t;
}

float cMotor::GetFriction(float atrpm) const
{
    const float k = atrpm * 0.001f;
    return friction + frictionquad * (k * k);
}

// Full throttle gives exactly the curve, no throttle gives minus the friction, which is the engine
// braking. With 50 on the curve and 23 of friction, throttle 51 gives 73 * 0.2 - 23 = -8.4 N·m.
float cMotor::GetTorque(float throttle, float atrpm) const
{
    const float f = GetFriction(atrpm);
    return (GetCurve(atrpm) + f) * throttle * (1.0f / 255.0f) - f;
}

void cMotor::SetRpm(int32_t value)
{
    if (state == MOTOR_OFF) {
        rpm = 0;
        return;
    }
    if (revwindow > 0) {
        // Boost narrows the window, but to no less than 200 rpm. With a maximum of 10000 and a
        // window of 1000 the limit is 9000 without boost and 9400 at a boost level of 0.1.
        const int32_t limit = maxrpm - std::max(200, revwindow - SaturateInt(boostlevel * 4000.0f));
        if (value > limit) {
            rpm = limit;
            cutcounter = uint16_t(SubSteps());
            return;
        }
    }
    // The maximum is applied last, so it wins if a script sets the idle above it.
    rpm = std::min(std::max(value, idlerpm), maxrpm);
}

void cMotor::SpinUp()
{
    // Over 0.004 s, 100 N·m at a gain of 255 adds 102 rpm. A negative output lowers the revs, down
    // to idle.
    const double gain = double(SubStepTime() * output * freerevgain);
    SetRpm(SaturateInt(double(rpm) + double(SaturateInt(gain))));
}

void cMotor::Step(uint8_t throttle, uint8_t clutch, float speed)
{
    // Cleared first, so that the early returns while off or starting leave no torque from an
    // earlier step.
    output = 0.0f;
    if (state == MOTOR_OFF) {
        if (throttle == 0) {
            return;
        }
        startcountdown = starttime;
        state = MOTOR_STARTING;
    }
    if (state == MOTOR_STARTING) {
        // Letting go of the throttle does not stop a start. The sub-step that reaches running sets
        // idle but still gives no torque.
        rpm = 0;
        if (startcountdown > 0) {
            startcountdown--;
        }
        if (startcountdown == 0) {
            state = MOTOR_RUNNING;
            rpm = idlerpm;
        }
        return;
    }
    const float dt = SubStepTime();
    float target = boosttarget;
    if (cutcounter > 0) {
        cutcounter--;
        throttle = 0;
        target = 0.0f;
    }
    const float t = float(throttle);
    const float r = float(rpm);
    const float torque = GetTorque(t, r);
    const float f = GetFriction(r);
    if (reserve.amount <= 0) {
        target = 0.0f;
    }
    // Moves the level a part of the way to its goal: a response of 4 over 0.004 s closes 1.6 % of
    // the gap. An empty reserve or a rev cut lets the boost fade instead of dropping at once.
    boostlevel += dt * boostresponse * (target * t / 255.0f - boostlevel);
    reserve.amount = Drain(reserve.amount, double(t * boostlevel * dt * 500.0f));
    fuel.amount = Drain(fuel.amount, double(r * t * dt * 0.0005f));
    output = torque * (1.0f - 0.2f * float(clutch) / 255.0f);
    float boost = 1.0f;
    // Only driving torque is boosted; engine braking keeps its strength.
    if (output > 0.0f) {
        boost = 1.0f + boostgain * boostlevel;
        output *= boost;
    }
    const float heat = heatfactor * boost * r * t + f;
    const float ambient = Ambient();
    // Airflow strengthens the cooling with the square of the speed: at 50 m/s it is 1.5 times that
    // at rest.
    water += 4.0f * dt * (Cooling() * (ambient - water) * (1.0f + 0.0002f * (speed * speed)) + 1.2e-7f * heat);
}

// Two straight lines meet at the peak, rounded down to a whole 1000 rpm. With 100, 400 and 200 N·m
// at 0, 6000 and 10000 rpm the slopes are 50 and -50, so point 3 is 250 and point 8 is 300.
void cMotor::BuildCurveFromPeak()
{
    const int32_t n = peakrpm / 1000;
    const float s1 = n > 0 ? (torqueatpeak - torqueatzero) / float(n) : 0.0f;
    float m = float(maxrpm - 1000 * n) / 1000.0f;
    // A maximum on the peak's own point would divide by zero.
    if (m == 0.0f) {
        m = 1.0f;
    }
    const float s2 = (torqueatmax - torqueatpeak) / m;
    for (int32_t i = 1; i <= 20; i++) {
        curve[i] = i <= n ? torqueatzero + float(i) * s1 : torqueatpeak + float(i - n) * s2;
    }
}

void cMotor::Reset()
{
    state = MOTOR_OFF;
    rpm = 0;
    output = 0.0f;
    cutcounter = 0;
    startcountdown = 0;
    fuel.amount = fuel.capacity;
    reserve.amount = reserve.capacity;
    boostlevel = 0.0f;
    boosttarget = 0.0f;
    water = Ambient();
}

// ---- the script command ----

void cMotor::ReadScript(t_Script *script, const char *keyword)
{
    // The handlers are plain functions, so the engine travels in the script's user word, which is
    // cleared again after the read.
    script->user2 = reinterpret_cast<uintptr_t>(this);
    const bool jet = std::strcmp(keyword, "JET") == 0;
    ReadScriptSingleCommand(script, "Handlers", keyword, jet ? ReadJetCommand : ReadMotorCommand, MOTOR_PARAMS);
    script->user2 = 0;
}

void cMotor::WriteScript(t_Script *script, const char *keyword) const
{
    T_SCRIPT_COMMAND_SAVE *c = AddScriptCommand(script, keyword);
    if (c == nullptr) {
        return;
    }
    WriteScriptULong(c, type);
    WriteScriptULong(c, uint32_t(idlerpm));
    WriteScriptULong(c, uint32_t(peakrpm));
    WriteScriptULong(c, uint32_t(maxrpm));
    WriteScriptFloat(c, friction);
    WriteScriptFloat(c, frictionquad);
    for (uint32_t i = 1; i <= 20; i++) {
        WriteScriptFloat(c, curve[i]);
    }
    for (const float v : {boostresponse, freerevgain, heatfactor, torqueatzero, torqueatpeak, torqueatmax, boostgain}) {
        WriteScriptFloat(c, v);
    }
}

// ---- the state ----

void cMotor::SaveState(uint8_t *p) const
{
    p = Put16(p, state);
    p = Put16(p, startcountdown);
    p = Put16(p, cutcounter);
    p = PutFloat(p, boostlevel);
    p = Put32(p, uint32_t(rpm));
    p = Put32(p, uint32_t(turborpm));
    p = Put32(p, uint32_t(fuel.amount));
    p = Put32(p, uint32_t(reserve.amount));
    PutFloat(p, water);
}

// Offsets follow SaveState's order: three 16-bit words, then six 32-bit values. The output is not
// part of the state; the next Step computes it anew.
void cMotor::LoadState(const uint8_t *p)
{
    state = Le16(p);
    startcountdown = Le16(p + 2);
    cutcounter = Le16(p + 4);
    p = GetFloat(p + 6, &boostlevel);
    rpm = int32_t(Le32(p));
    turborpm = int32_t(Le32(p + 4));
    fuel.amount = int32_t(Le32(p + 8));
    reserve.amount = int32_t(Le32(p + 12));
    GetFloat(p + 16, &water);
}
