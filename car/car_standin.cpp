// Least stand-ins for what later work builds of the car: the driver's step, the
// force step with the aerodynamics command and the wing split, the display,
// the contact effects, the sound, the effects, the race state, the dashboard, and the
// race game's camera update, its pause test and its base record.
// Each keeps the name of the real one, which replaces it.
#include "car/carobject.h"
#include "car/gameservices.h"
#include "car/members.h"
#include "exec/log.h"

T_GAME_CAR_BASE _GameCarBase = {nullptr, 16.0f, {}};

void Game_UpdateRaceCamera(T_RACE_CAMERA *camera)
{
    camera->updates++;
}

uint32_t Game_IsPaused()
{
    return (_GameCarBase.flags & GAME_PAUSED) != 0 ? 1 : 0;
}

// ---- the driver ----

void cCarAutoPilot::Reset() {}

void cCarAutoPilot::Step(cCar *car) {}

// ---- the mechanics ----

// The settling countdown and the wheels' probes: what the engine and the gearbox read.
void cCarMechanics::ForceStep(cCar *car)
{
    if (settling > 0) {
        settling--;
    }
    ProbeWheels(car);
}

// ---- the display and the contact effects ----

void cCarDisplay::ReadScript(t_Script *script)
{
    T_CAR_COMMAND_TEXT read{};
    read.Read(script, "DISPLAY");
    // The model name becomes a scene file name.
    if (read.read && (read.count == 0 || !IsSafeModelName(read.text[0]))) {
        myprintf(0, "DISPLAY: %s is not a model name: the line is not read", read.count > 0 ? read.text[0] : "");
        return;
    }
    if (read.read) {
        this->script = read;
    }
}

uint32_t cCar::UpdateContactEffects()
{
    return elimination;
}

void cCar::SetWingSplit(float repartition, float area) {}

void cCarDisplay::Update(cCar *car)
{
    updates++;
}

// ---- sound, effects, race state and dashboard ----

void cCarSound::Reset() {}

void cCarSound::Update(cCar *car) {}

void cCarEffects::Reset() {}

void cCarEffects::Update(cCar *car) {}

void cCarEffects::ReserveParticules() {}

void cCarRaceState::AllocateLapTable() {}

void cCarRaceState::Reset()
{
    laps = 0;
}

void cCarRaceState::Step(cCar *car) {}

void cCarHud::Reset()
{
    flashengine = 0.0f;
}

void cCarHud::Step(cCar *car) {}

void cCarHud::FlashEngineDamage(float value)
{
    flashengine = value;
}
