/*
 * Models the gearbox between engine and drive shaft. Step picks the gear and, with the automatic
 * clutch, the clutch byte; Drive uses both to return the shaft torque and set the engine's rpm,
 * which Step in turn compares with the shift points. An automatic upshift also reaches Drive
 * through the engine's cutcounter, which interrupts the torque. Settings come from a GEARBOX
 * script line; the saved state holds just gear and shift timer.
 */
#include "car/gearbox.h"

#include <algorithm>
#include <cmath>
#include "car/internal.h"
#include "car/motor.h"
#include "exec/log.h"

using namespace carint;

namespace {

constexpr float kRpmPerRadS = 30.0f / 3.14159265f;   // rpm of 1 rad/s

// The gearbox arrives in the user2 word that ReadScript sets; the parameter count is checked
// first.
cGearBox *GearBoxOf(t_sList *params)
{
    if (CheckedCar(params, "GEARBOX", GEARBOX_PARAMS) == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<cGearBox *>(reinterpret_cast<T_SCRIPT_PARAM *>(params->head)->user2);
}

void ReadGearBoxCommand(uint32_t code, t_sList *params)
{
    cGearBox *g = GearBoxOf(params);
    if (g == nullptr) {
        return;
    }
    t_sNode *p = params->head;
    g->shiftdelay = uint32_t(GetIntParam(&p)) & 0xFF;
    const int32_t count = GetIntParam(&p);
    // The ratio table has eight entries: gear 7 is the highest there is.
    g->gearcount = uint16_t(std::clamp(count, 0, int32_t(GEAR_MAX_COUNT)));
    if (count != g->gearcount) {
        myprintf(1, "GEARBOX: gear count %d kept within 0..%u", count, GEAR_MAX_COUNT);
    }
    g->shiftdown = GetIntParam(&p);
    g->shiftup = GetIntParam(&p);
    g->finalratio = GetFloatParam(&p);
    for (float &r : g->ratio) {
        r = GetFloatParam(&p);
    }
}

}  // namespace

// ---- the gearbox ----

void cGearBox::Shift(uint32_t up)
{
    if (flags & GEARBOX_AUTOMATIC) {
        return;
    }
    if (up) {
        if (gear < gearcount) {
            gear++;
            shifttimer = SubSteps() * shiftdelay;
            if (gear == GEAR_NEUTRAL) {
                gear = GEAR_FIRST;
            }
        }
    } else if (gear >= 1) {
        // From first this lands on neutral and moves on to reverse; reverse itself is left alone,
        // as gear is unsigned.
        gear--;
        shifttimer = SubSteps() * shiftdelay;
        if (gear == GEAR_NEUTRAL) {
            gear = GEAR_REVERSE;
        }
    }
}

void cGearBox::SetFlags(bool automatic, bool autoclutch)
{
    flags = (flags & ~(GEARBOX_AUTOMATIC | GEARBOX_AUTOCLUTCH)) | (automatic ? GEARBOX_AUTOMATIC : 0) |
            (autoclutch ? GEARBOX_AUTOCLUTCH : 0);
}

void cGearBox::Reset()
{
    gear = GEAR_FIRST;
    shifttimer = 0;
}

// A pressed accelerator holds gears longer: at 100 the default 9838 and 4260 rpm become 10638 and
// 4660. The upper point gains at most 1000 rpm, reached at 125.
void cGearBox::ShiftPoints(uint8_t accelerator, int32_t *up, int32_t *down) const
{
    *up = shiftup;
    *down = shiftdown;
    const int32_t a = accelerator;
    if (a > 0) {
        *up = std::min(*up + 8 * a, *up + 1000);
        *down += 4 * a;
    }
}

// Repeats the rpm tests of Step without its timer, steady flag and clutch conditions, so both must
// change together.
uint16_t cGearBox::RequestedGear(const cMotor *engine, uint8_t accelerator) const
{
    if (!(flags & GEARBOX_AUTOMATIC)) {
        return gear;
    }
    int32_t up, down;
    ShiftPoints(accelerator, &up, &down);
    if (engine->rpm > up && gear < gearcount && gear >= 1 && accelerator > 0) {
        return uint16_t(gear + 1);
    }
    if (engine->rpm >= 0 && engine->rpm < down && gear > GEAR_FIRST) {
        return uint16_t(gear - 1);
    }
    return gear;
}

void cGearBox::Step(cMotor *engine, float speed, uint8_t accelerator, uint8_t brake, uint8_t *clutch)
{
    const float raw = std::fabs(speed);
    const int32_t v = SaturateInt(raw);
    // 0 is a closed clutch, 255 an open one. At 1000 of 10000 rpm, pulling away from rest gives
    // 200, and 180 at 5 m/s. While reversing, the brake acts as the accelerator.
    if (flags & GEARBOX_AUTOCLUTCH) {
        int32_t c = 0;
        if (v < 14 && ((gear <= GEAR_FIRST && accelerator > 0) || (IsReversing() && brake > 0)) &&
            engine->maxrpm > 0) {
            c = (engine->maxrpm - engine->rpm + 1000) * 200 / engine->maxrpm - 4 * v;
        }
        *clutch = uint8_t(std::clamp(c, 0, 255));
    }
    // Comes after the clutch, so that an upshift waits until this sub-step's byte is 0.
    if ((flags & GEARBOX_AUTOMATIC) && shifttimer == 0 && (flags & GEARBOX_STEADY)) {
        int32_t up, down;
        ShiftPoints(accelerator, &up, &down);
        const int32_t a = accelerator;
        if (engine->rpm > up && gear < gearcount && gear >= 1 && *clutch == 0 && a > 0) {
            gear++;
            if (gear > GEAR_FIRST) {
                shifttimer = 60 * SubSteps();
                // The counter has 16 bits, hence the limit; Drive passes no torque while it is 6
                // or more.
                engine->cutcounter = uint16_t(std::min(SubSteps() * shiftdelay, 65535u));
            }
        }
        if (engine->rpm >= 0 && engine->rpm < down && gear > GEAR_FIRST) {
            // No timer is set here, so the next sub-step may drop another gear.
            gear--;
        }
    }
    // "Standing" is the raw speed: a car creeping at 0.5 m/s is not yet at rest.
    const bool standing = raw < 0.1f;
    // Reversing starts only at rest, then lasts at any speed until the brake is released.
    if (flags & GEARBOX_HUMAN) {
        if (brake > 0 && standing) {
            flags = (flags & ~GEARBOX_NOT_REVERSED) | GEARBOX_REVERSING;
            gear = GEAR_REVERSE;
        } else if (brake == 0 && IsReversing()) {
            gear = GEAR_FIRST;
            flags &= ~GEARBOX_REVERSING;
        } else if (brake == 0 && accelerator > 0 && standing) {
            gear = GEAR_FIRST;
        }
    } else if (IsReversing()) {
        gear = GEAR_FIRST;
        flags &= ~GEARBOX_REVERSING;
    }
    if (shifttimer > 0) {
        shifttimer--;
    }
}

float cGearBox::Drive(cMotor *engine, float w, uint8_t clutch) const
{
    const float k = GetRatio();
    if (gear == GEAR_NEUTRAL || engine->cutcounter >= 6) {
        engine->SpinUp();
        return 0.0f;
    }
    // A negative reverse ratio turns backward spin into positive rpm; 100 rad/s at ratio 0.5 is
    // about 477 rpm.
    const float shaftrpm = w * k * kRpmPerRadS;
    if (clutch == 0) {
        engine->SetRpm(SaturateInt(shaftrpm));
        return engine->output * k;
    }
    // A slipping clutch passes part of the torque: byte 51 leaves 204/255, or 80 percent. The pull
    // is never negative, so a faster shaft does not speed the engine up.
    const float e = float(255 - clutch);
    const float result = engine->output * k * e / 255.0f;
    const float pull = std::max(0.0f, 0.01f * e * (float(engine->rpm) - shaftrpm));
    const float change = SubStepTime() * (engine->output * float(clutch) - pull);
    engine->SetRpm(SaturateInt(double(engine->rpm) + double(SaturateInt(change))));
    return result;
}

void cGearBox::ReadScript(t_Script *script)
{
    script->user2 = reinterpret_cast<uintptr_t>(this);
    ReadScriptSingleCommand(script, "Handlers", "GEARBOX", ReadGearBoxCommand, GEARBOX_PARAMS);
    script->user2 = 0;
}

void cGearBox::WriteScript(t_Script *script) const
{
    T_SCRIPT_COMMAND_SAVE *c = AddScriptCommand(script, "GEARBOX");
    if (c == nullptr) {
        return;
    }
    WriteScriptULong(c, shiftdelay);
    WriteScriptULong(c, gearcount);
    WriteScriptULong(c, uint32_t(shiftdown));
    WriteScriptULong(c, uint32_t(shiftup));
    WriteScriptFloat(c, finalratio);
    for (const float r : ratio) {
        WriteScriptFloat(c, r);
    }
    // The reader demands 14 values but uses 13; this one completes the line.
    WriteScriptFloat(c, 0.0f);
}

void cGearBox::SaveState(uint8_t *p) const
{
    p = Put16(p, gear);
    Put32(p, shifttimer);
}

void cGearBox::LoadState(const uint8_t *p)
{
    // Same layout as SaveState: two bytes of gear, then four of timer.
    gear = std::min<uint16_t>(Le16(p), GEAR_MAX_COUNT);
    shifttimer = Le32(p + 2);
}
