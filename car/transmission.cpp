/*
 * Splits a drive torque over four wheels through a front, a rear and a central differential, and
 * returns the mean spin seen from the drive side. Link ties the axle differentials to the wheels'
 * spins, while the central one works on the two axle means stored here. Distribute sets all four
 * shares anew, TractionControl then cuts those of slipping wheels, and WheelShare reads them, so a
 * step needs that order. The script functions carry the mode and the three differentials to and
 * from one TRANSMISSION command.
 */
#include "car/gearbox.h"

#include <algorithm>
#include <cmath>
#include "car/internal.h"

using namespace carint;

namespace {

// user2 holds the transmission only while cTransmission::ReadScript runs.
cTransmission *TransmissionOf(t_sList *params)
{
    if (CheckedCar(params, "TRANSMISSION", TRANSMISSION_PARAMS) == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<cTransmission *>(reinterpret_cast<T_SCRIPT_PARAM *>(params->head)->user2);
}

// The order of the five values is the file format and must match WriteDifferential.
void ReadDifferential(cDifferential *d, t_sNode **p)
{
    d->type = uint32_t(GetIntParam(p));
    d->spinscale = GetFloatParam(p);
    d->locklimit = GetFloatParam(p);
    d->gain = GetFloatParam(p);
    d->offset = GetFloatParam(p);
}

void WriteDifferential(T_SCRIPT_COMMAND_SAVE *c, const cDifferential &d)
{
    WriteScriptULong(c, d.type);
    WriteScriptFloat(c, d.spinscale);
    WriteScriptFloat(c, d.locklimit);
    WriteScriptFloat(c, d.gain);
    WriteScriptFloat(c, d.offset);
}

void ReadTransmissionCommand(uint32_t code, t_sList *params)
{
    cTransmission *t = TransmissionOf(params);
    if (t == nullptr) {
        return;
    }
    t_sNode *p = params->head;
    t->mode = uint32_t(GetIntParam(&p));
    ReadDifferential(&t->front, &p);
    ReadDifferential(&t->rear, &p);
    ReadDifferential(&t->central, &p);
}

// (b - a) / scale; a zero scale sees no difference rather than an infinite one.
float Scaled(float difference, float scale)
{
    return scale != 0.0f ? difference / scale : 0.0f;
}

}  // namespace

// ---- differentials ----

float cDifferential::Evaluate(float torque)
{
    float spina = a != nullptr ? *a : 0.0f, spinb = b != nullptr ? *b : 0.0f;
    // Taken before any locking, so the returned mean is that of the incoming spins.
    const float m = (spina + spinb) * 0.5f;
    float s = 0.0f, k = 0.0f;
    // s moves torque towards a when positive, k is the degree of locking; an unknown type leaves
    // both at 0 and splits evenly.
    switch (type) {
        case DIFF_LOCKED:
            s = offset;
            k = 1.0f;
            break;
        case DIFF_TORQUE_BIAS:
            s = gain * std::clamp(spinb - spina, -1.0f, 1.0f);
            break;
        case DIFF_VISCOUS:
            // With a scale of 10 and b faster by 2, s is 0.2: a gets 0.7, b gets 0.3, and k is 0.4
            // * locklimit. The clamp keeps the shares within 0 to 1.
            s = std::clamp(Scaled(spinb - spina, spinscale), -0.5f, 0.5f);
            k = std::fabs(2.0f * s * locklimit);
            break;
        case DIFF_LIMITED_SLIP:
        case DIFF_LIMITED_SLIP + 1:
            // Locks under positive torque only; otherwise it acts as an open differential.
            if (torque > 0.0f) {
                s = std::clamp(Scaled(spinb - spina, spinscale) + offset, -0.5f, 0.5f);
                k = std::min(gain * torque, locklimit);
            }
            break;
        default:
            break;
    }
    if (k > 0.0f) {
        // Only the higher spin is pulled to the mean: with k = 0.5 and spins of 10 and 20, b drops
        // to 17.5 and a stays.
        if (spina <= spinb) {
            spinb = (1.0f - k) * spinb + k * m;
        } else {
            spina = (1.0f - k) * spina + k * m;
        }
        if (a != nullptr) {
            *a = spina;
        }
        if (b != nullptr) {
            *b = spinb;
        }
    }
    share[0] = 0.5f + s;
    share[1] = 0.5f - s;
    lock = k;
    return m;
}

// ---- the transmission ----

cTransmission::cTransmission()
{
    // These point into the object itself, so a member-wise copy would still refer to the source's
    // spins.
    central.a = &frontspin;
    central.b = &rearspin;
}

// The pointers are kept and written through later, so the spins must outlive the link; the order
// is front pair, then rear pair.
void cTransmission::Link(float *spins[4])
{
    front.a = spins[0];
    front.b = spins[1];
    rear.a = spins[2];
    rear.b = spins[3];
}

float cTransmission::Distribute(float torque, bool braking)
{
    switch (mode) {
        case DRIVE_FRONT:
            rear.share[0] = rear.share[1] = 0.0f;
            return front.Evaluate(torque);
        case DRIVE_REAR:
            front.share[0] = front.share[1] = 0.0f;
            return rear.Evaluate(torque);
        case DRIVE_ALL: {
            // The axles go first because the central differential reads their means. Multiplying
            // the shares keeps their sum at 1: 0.6 of an axle that gets 0.5 is 0.3.
            frontspin = front.Evaluate(torque);
            rearspin = rear.Evaluate(torque);
            const float result = central.Evaluate(torque);
            for (float &s : front.share) {
                s *= central.share[0];
            }
            for (float &s : rear.share) {
                s *= central.share[1];
            }
            return result;
        }
        default:
            // An unknown mode drives no wheel.
            front.share[0] = front.share[1] = rear.share[0] = rear.share[1] = 0.0f;
            return 0.0f;
    }
}

float cTransmission::WheelShare(uint32_t wheel) const
{
    const cDifferential &d = wheel < 2 ? front : rear;
    return wheel < 4 ? d.share[wheel & 1] : 0.0f;
}

bool cTransmission::IsDriven(uint32_t wheel) const
{
    return mode == DRIVE_ALL || (mode == DRIVE_FRONT && wheel < 2) || (mode == DRIVE_REAR && wheel >= 2 && wheel < 4);
}

void cTransmission::TractionControl(const float slip[4])
{
    for (uint32_t w = 0; w < 4; w++) {
        if (IsDriven(w) && slip[w] > 0.1f) {
            float &share = (w < 2 ? front : rear).share[w & 1];
            // The factor is 0.5 just above a slip of 0.1, 0.25 at 0.15 and 0 from 0.2 on. What is
            // cut is not passed to another wheel, and a second call would cut again.
            share *= (0.2f - std::min(slip[w], 0.2f)) * 5.0f;
        }
    }
}

void cTransmission::ReadScript(t_Script *script)
{
    script->user2 = reinterpret_cast<uintptr_t>(this);
    ReadScriptSingleCommand(script, "Handlers", "TRANSMISSION", ReadTransmissionCommand, TRANSMISSION_PARAMS);
    script->user2 = 0;
}

void cTransmission::WriteScript(t_Script *script) const
{
    T_SCRIPT_COMMAND_SAVE *c = AddScriptCommand(script, "TRANSMISSION");
    if (c == nullptr) {
        return;
    }
    WriteScriptULong(c, mode);
    WriteDifferential(c, front);
    WriteDifferential(c, rear);
    WriteDifferential(c, central);
}
