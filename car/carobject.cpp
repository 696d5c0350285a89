// The car's life: construction in the designed order, the reset, the per-sub-step member
// steps, the end of the frame, the configuration and the state of replays.
#include "car/carobject.h"

#include <algorithm>
#include <cstdio>
#include "car/gameservices.h"
#include "car/carworkers.h"
#include "car/internal.h"
#include "device/mapper.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "object/dynamics.h"

using namespace carint;

// Runs a car by calling its members in fixed orders. In a sub-step Control runs the driver, the
// devices, the engines and the gearbox, then either computes the forces at once or queues the car.
// CarControlStage, hooked into the dynamics, hands the queued cars to the workers and settles them
// afterwards. EndStep and UpdateDisplay serve the camera, sound, effects and dashboard. Saving and
// loading share one routine, so both follow the same layout.
T_TIMEUNIT CarAutoPilotTime, CarDeviceTime, CarMotorTime, CarGearBoxTime, CarForceTime;

namespace {

// Both are squares: 1000000 N² stands for a force of 1000 N, 500000 (N·m)² for a torque of about
// 707 N·m.
constexpr float kRestForce = 1000000.0f;         // N², the wake thresholds of a car's body
constexpr float kRestTorque = 500000.0f;         // (N·m)²

// Registered once: the statistics show the time of all cars' member steps together.
void RegisterStopwatches()
{
    // The first name stands for all five, so later cars add no duplicates.
    if (FindNode(_ExecBase.usertime.head, "CarAutoPilot") != nullptr) {
        return;
    }
    AddUserTimeObject(&CarAutoPilotTime.elapsed, "CarAutoPilot");
    AddUserTimeObject(&CarDeviceTime.elapsed, "CarDevice");
    AddUserTimeObject(&CarMotorTime.elapsed, "CarMotor");
    AddUserTimeObject(&CarGearBoxTime.elapsed, "CarGearBox");
    AddUserTimeObject(&CarForceTime.elapsed, "CarForce");
}

template <typename F>
void Timed(T_TIMEUNIT *unit, F f)
{
    StartTimeUnit(unit);
    f();
    StopTimeUnit(unit);
}

// The cars whose force and race steps wait for the control phase's end, in list order.
struct T_DEFERRED {
    static constexpr uint32_t kCapacity = 64;
    bool active = false;
    uint32_t count = 0;
    cCar *cars[kCapacity] = {};
} deferred;

void ForceJob(void *, uint32_t i)
{
    // May run on a worker thread beside other cars' jobs, so ForceStep must not write what another
    // car's ForceStep uses.
    deferred.cars[i]->ForceStep();
}

}  // namespace

void CarControlStage(cDynWorld *, uint32_t stage)
{
    if (stage == 0) {
        deferred.active = true;
        deferred.count = 0;
        return;
    }
    // Cleared first, so a Control call outside the phase does its own force step instead of
    // queueing.
    deferred.active = false;
    Timed(&CarForceTime, [] { carworkers::Run(deferred.count, ForceJob, nullptr); });
    // Settling starts when all forces are done and goes in queue order on this thread, so its
    // outcome doesn't depend on which worker finished first.
    for (uint32_t i = 0; i < deferred.count; i++) {
        deferred.cars[i]->SettleStep();
    }
    deferred.count = 0;
}

void SetCarWorkerThreads(uint32_t count)
{
    carworkers::SetCount(count);
}

cCar::cCar(const char *model, const char *mechanicsfolder) : cVehicule(model)
{
    RegisterStopwatches();
    _DynControlHook = CarControlStage;
    // Counted before this car joins the world: the first car gets number 0 and a name ending in
    // _01.
    const uint32_t count = CountWorldCars();
    char numbered[CAR_SCRIPT_NAME + 16];
    // The model part is cut to CAR_SCRIPT_NAME characters; the 16 extra bytes hold the underscore,
    // up to ten digits and the NUL.
    std::snprintf(numbered, sizeof(numbered), "%.*s_%02lu", int(CAR_SCRIPT_NAME), model != nullptr ? model : "",
                  static_cast<unsigned long>(count + 1));
    AllocString(numbered, &name);
    vehiclenumber = count;
    if (node != nullptr) {
        // The node borrows the car's own string, so the name must last as long as the node uses
        // it.
        node->node.name = name.text;
    }
    // The body must exist before the scripts are read, because the HUD line binds the address of
    // its velocity.
    SetBody(new cBody);
    // The name is checked before a path is built from it. The mechanics script is loaded ahead of
    // the presentation script; a HUD line copies the engine's limits as they are when it is read.
    if (!IsSafeModelName(model)) {
        myprintf(0, "cCar: %s is not a vehicle model name: the car keeps its defaults", model != nullptr ? model : "");
    } else {
        char folder[512];
        if (mechanicsfolder != nullptr) {
            if (IsSafeModelName(mechanicsfolder) && GetVehiculeFolder(folder, sizeof(folder), mechanicsfolder)) {
                LoadScript(folder, CAR_MECHANICS);
            } else {
                myprintf(0, "cCar: %s is not a vehicle script folder", mechanicsfolder);
            }
        }
        if (GetVehiculeFolder(folder, sizeof(folder), nullptr) != nullptr) {
            LoadScript(folder, CAR_PRESENTATION);
        }
    }
    if (display == nullptr) {
        AssertMessage("Car", 117, "FALSE", "Could not open car model");
        myprintf(0, "Could not open car model %s", model != nullptr ? model : "");
    }
    ApplySettings();
    if (_GameCarBase.world != nullptr) {
        T_PTR_NODE *added = _GameCarBase.world->AddObject(this);
        // If the world doesn't take the car, world stays unset: GameFlags gives 0 and the car uses
        // its own settings.
        if (added != nullptr) {
            added->node.type = PTRNODE_VEHICLE;
            world = _GameCarBase.world;
        }
    }
    // Set after scripts and settings, so these values replace whatever the body had before.
    body->flags &= ~BODY_TILT_LIMIT;
    body->rest.force = kRestForce;
    body->rest.torque = kRestTorque;
}

uint32_t cCar::GameFlags() const
{
    return world != nullptr ? world->settings.gameflags : 0;
}

const T_SIM_CAR_SETTINGS &cCar::SimSettings() const
{
    // Cars numbered past the world's slots fall back to their own copy, so the index stays in
    // range.
    return world != nullptr && vehiclenumber < SIM_CAR_SLOTS ? world->settings.cars[vehiclenumber] : ownsettings;
}

void cCar::TakeSimSettings()
{
    ownsettings.steeringstrength = input.input != nullptr ? input.steeringstrength : 1.0f;
    ownsettings.steeringexponent = input.SteeringShape();
    std::copy(std::begin(aids), std::end(aids), ownsettings.aids);
    // The world's slot receives the same values as the own copy, so SimSettings gives equal
    // results from either.
    if (world != nullptr && vehiclenumber < SIM_CAR_SLOTS) {
        world->settings.cars[vehiclenumber] = ownsettings;
    }
}

float cCar::ForwardSpeed() const
{
    return body != nullptr ? -body->localvelocity.y : 0.0f;
}

// ---- the life of a race ----

void cCar::Reset()
{
    elimination = 0;
    gameover = 0;
    cObject::Reset();
    driver.Reset(this);
    input.Reset(this);
    // Must follow the input's reset, since it copies the steering values from there.
    TakeSimSettings();
    motor.Reset();
    jet.Reset();
    gearbox.Reset();
    mechanics.Reset();
    sound.Reset(this);
    effects.Reset(this);
    racestate.Reset();
    hud.Reset();
}

void cCar::Control()
{
    cObject::Control();
    Timed(&CarAutoPilotTime, [this] {
        driver.Step(this);
        // Step runs for every car, but Drive only where the autopilot is in charge, and before
        // DeviceStep so that the inputs it sets count in this sub-step.
        if (cCarAutoPilot::Drives(this)) {
            driver.Drive(this);
        }
    });
    Timed(&CarDeviceTime, [this] { DeviceStep(); });
    Timed(&CarMotorTime, [this] {
        MotorStep();
        JetStep();
    });
    Timed(&CarGearBoxTime, [this] { GearBoxStep(); });
    // When the queue is full the car falls through and does its force and settle steps at once, so
    // no car is skipped.
    if (deferred.active && deferred.count < T_DEFERRED::kCapacity) {
        deferred.cars[deferred.count++] = this;
        return;
    }
    Timed(&CarForceTime, [this] { ForceStep(); });
    SettleStep();
}

void cCar::SettleStep()
{
    UpdateContactEffects();
    racestate.Step(this);
}

void cCar::EndStep()
{
    // A car without a configuration counts as player 0. The target test below lets only the car
    // being followed move the camera, even if several share a player number.
    const uint32_t player = this->player != nullptr ? this->player->player : 0;
    T_RACE_CAMERA *camera = player < GAME_RACE_CAMERAS ? _GameCarBase.cameras[player] : nullptr;
    if (camera != nullptr && camera->target == this) {
        Game_UpdateRaceCamera(camera);
    }
    sound.Update(this);
    effects.Update(this);
    hud.EndStep(this);
}

void cCar::UpdateDisplay()
{
    cObject::UpdateDisplay();
    cardisplay.Update(this);
    hud.UpdateDisplay(this);
}

// ---- the members' steps ----

void cCar::MotorStep()
{
    motor.starttime = 240;
    const float speed = ForwardSpeed();
    if (mechanics.wheelsonground == 0) {
        motor.Step(0, 0, speed);
        // Set after the engine's step, so the cut first acts in the next one.
        motor.cutcounter = 4;   // no drive while airborne
        return;
    }
    // In reverse the pedals change roles: the brake drives the engine.
    motor.Step(gearbox.IsReversing() ? input.brake : input.accelerator, input.clutch, speed);
}

void cCar::JetStep()
{
    // Taken before the jet's step, so the damage below follows the temperature at the start of
    // this sub-step.
    const float overheat = jet.water - 373.0f;
    jet.Step(jetthrottle, 0, ForwardSpeed());
    // Refills 100 per sub-step up to the capacity: 199950 of 200000 becomes 200000. The sum is
    // made in double so that it can't overflow.
    jet.reserve.amount = std::min(SaturateInt(double(jet.reserve.amount) + 100.0), jet.reserve.capacity);
    if (!(GameFlags() & GAME_DAMAGE) || IsFinished() || world == nullptr) {
        return;
    }
    float &damage = mechanics.damage[CAR_DAMAGE_ENGINE];
    if (overheat > 0.0f) {
        // 20 degrees over 373 K add 0.0002 per sub-step, so the engine goes from whole to 1.0 in
        // about 5000.
        damage = std::min(1.0f, damage + overheat * 1e-5f);
        hud.FlashEngineDamage(damage);
    }
    // The chance of a misfire grows with the damage. The number comes from the world's generator
    // and not the display's, as it alters the simulation.
    if (float(world->Random()) < damage * 150.0f) {
        // With 4 sub-steps and damage 0.5 the span is 31, so the length is 0 to 30. The engine's
        // cut and the shift timer get the same length; the added 1 keeps the divisor above 0.
        const int32_t span = SaturateInt(15.0f * float(SubSteps()) * damage) + 1;
        const auto length = uint32_t(world->Random() % std::max(span, 1));
        motor.cutcounter = uint16_t(std::min(length, 65535u));
        gearbox.shifttimer = length;
    }
}

void cCar::GearBoxStep()
{
    bool human = true;
    if (input.controltype == CONTROL_COMPUTER || IsFinished()) {
        gearbox.flags |= GEARBOX_STEADY;
        human = false;
    }
    float slip = 0.0f;
    for (const cWheel &w : mechanics.wheels) {
        slip += w.tire.slipratio;
    }
    gearbox.flags &= ~(GEARBOX_STEADY | GEARBOX_HUMAN);
    // Steady needs at least three wheels on the ground and a sum of the four slip ratios under
    // 0.1.
    if (mechanics.wheelsonground >= 3 && slip < 0.1f) {
        gearbox.flags |= GEARBOX_STEADY;
    }
    if (human) {
        gearbox.flags |= GEARBOX_HUMAN;
    }
    gearbox.Step(&motor, ForwardSpeed(), input.accelerator, input.brake, &input.clutch);
}

// ---- configuration ----

void cCar::SetConfig(const T_PLAYER_CONFIG *config)
{
    // Keeps the pointer, not a copy, so the configuration must outlive its use here. A null one
    // detaches the player and leaves aids, reserve and gearbox as they were.
    player = config;
    if (config == nullptr) {
        return;
    }
    std::copy(std::begin(config->aids), std::end(config->aids), aids);
    motor.reserve = {200000, 200000};
    gearbox.SetFlags(config->automaticgearbox != 0, config->automaticclutch != 0);
}

void cCar::RegisterDeviceMapper(t_device *devices)
{
    AttachDeviceToMapper("Car", devices, 0);
}

void cCar::SetJetThrottle(float value)
{
    jetthrottlevalue = std::clamp(value, 0.0f, 1.0f);
    // The byte drives the jet and the float feeds the boost hint: 0.5 gives 127. The clamp keeps
    // the conversion within a byte.
    jetthrottle = uint8_t(jetthrottlevalue * 255.0f);
    jet.boosttarget = jetthrottlevalue;
}

// ---- the state ----

namespace {

uint32_t StatePoints(cGeom *geometry)
{
    // The size depends on the geometry, so a state must be loaded with the same geometry it was
    // saved with.
    return std::max(CAR_GEOMETRY_POINTS, CountGeomPoints(geometry));
}

}  // namespace

uint32_t cCar::GetStateSize()
{
    // Must match what TransferState walks through: two engine blocks for motor and jet, and 4
    // bytes for the gearbox flags.
    return cObject::GetStateSize() + AUTOPILOT_STATE_SIZE + DEVICE_STATE_SIZE + 2 * MOTOR_STATE_SIZE +
           GEARBOX_STATE_SIZE + mechanics.GetStateSize() + RACESTATE_STATE_SIZE + 4 +
           StatePoints(geometry) * GEOM_POINT_STATE_SIZE;
}

// Saves into out, or loads from in: the parts in their one order.
void cCar::TransferState(uint8_t *out, const uint8_t *in)
{
    // Exactly one of out and in is set, and it picks the direction. The driver stands outside the
    // part helper because its loading also needs the car.
    if (out != nullptr) {
        cObject::SaveState(out);
        driver.SaveState(out + cObject::GetStateSize());
    } else {
        cObject::LoadState(in);
        driver.LoadState(in + cObject::GetStateSize(), this);
    }
    uint32_t at = cObject::GetStateSize() + AUTOPILOT_STATE_SIZE;
    const auto part = [&](auto &member, uint32_t size) {
        if (out != nullptr) {
            member.SaveState(out + at);
        } else {
            member.LoadState(in + at);
        }
        // Moves on by the declared size, not by what the member wrote, so each constant must equal
        // its member's real size or all later parts shift.
        at += size;
    };
    part(input, DEVICE_STATE_SIZE);
    part(motor, MOTOR_STATE_SIZE);
    part(jet, MOTOR_STATE_SIZE);
    part(gearbox, GEARBOX_STATE_SIZE);
    part(mechanics, mechanics.GetStateSize());
    // The computer driver reads the lap count.
    part(racestate, RACESTATE_STATE_SIZE);
    // The gearbox's flags: the engine of the next sub-step reads whether it reverses. Then
    // the collision points' last positions, which the next swept test reads.
    if (out != nullptr) {
        Put32(out + at, gearbox.flags);
        SaveGeomPoints(geometry, out + at + 4, StatePoints(geometry));
    } else {
        gearbox.flags = Le32(in + at);
        LoadGeomPoints(geometry, in + at + 4, StatePoints(geometry));
    }
}

void cCar::SaveState(uint8_t *buffer)
{
    TransferState(buffer, nullptr);
}

void cCar::LoadState(const uint8_t *buffer)
{
    TransferState(nullptr, buffer);
    // Brings the contact effects in line with the restored state, as SettleStep does after the
    // forces.
    UpdateContactEffects();
}
