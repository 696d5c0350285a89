// What the car itself needs of its members: the wheels linked into the transmission, the
// wheel probes and the states of the mechanics.
#include "car/members.h"

#include <algorithm>
#include <cstring>
#include "car/carobject.h"
#include "car/internal.h"
#include "object/geom.h"

using namespace carint;

// ---- the mechanics ----

cCarMechanics::cCarMechanics()
{
    // Linked from the start, so a script without TRANSMISSION or CHASSIS still steps.
    float *spins[CAR_WHEELS];
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        spins[w] = wheels[w].Spin();
        points[w].separation = separation[w] = POINT_NO_HIT;
    }
    transmission.Link(spins);
}

float cCarMechanics::ProbeWheels(cCar *car)
{
    float lowest = POINT_NO_HIT;
    wheelsonground = 0;
    const cGeom *g = car->geometry;
    if (car->body == nullptr) {
        return lowest;
    }
    for (uint32_t w = 0; w < std::min<uint32_t>(wheelcount, CAR_WHEELS); w++) {
        T_POINT_RECORD &p = points[w];
        TransformFMatrixFV(&car->body->matrix, &p.local, &p.world);
        TransformFMatrixFV(&car->body->matrix, &anchors[w], &p.previous);
        FMATRIX frame;
        const bool hit = g != nullptr && FindPointTriangle(&p, g->neighbours, g->neighbourcount, nullptr, &frame);
        separation[w] = p.separation;
        if (hit) {
            wheelsonground++;
            lowest = std::min(lowest, p.separation);
        }
    }
    return lowest;
}

void cCarMechanics::SaveState(uint8_t *p) const
{
    for (const cWheel &w : wheels) {
        w.body->SaveState(p);
        p += BODY_STATE_SIZE;
    }
    for (const cSuspension &s : suspensions) {
        s.SaveState(p);
        p += SUSPENSION_STATE_SIZE;
    }
    for (const float d : damage) {
        p = PutFloat(p, d);
    }
    p = Put16(p, roofcounter);
    p = Put16(p, settling);
    // The engine of the next sub-step reads it: without it a loaded state would not repeat.
    p = Put16(p, uint16_t(wheelsonground));
    // The gearbox reads the slip ratios before the force step renews them; the deflected
    // radius and the heat carry over from sub-step to sub-step.
    for (const cWheel &w : wheels) {
        for (const float v : {w.tire.radius, w.tire.temperature, w.tire.slipratio}) {
            p = PutFloat(p, v);
        }
    }
    // Damage moves these as it comes, not as a function of the damage values.
    for (const cSuspension &s : suspensions) {
        for (const float v : {s.toe, s.spring.stiffness, s.damper.bound, s.damper.rebound}) {
            p = PutFloat(p, v);
        }
    }
    PutFloat(p, dampingfactor);
}

void cCarMechanics::LoadState(const uint8_t *p)
{
    for (cWheel &w : wheels) {
        w.body->LoadState(p);
        p += BODY_STATE_SIZE;
    }
    for (cSuspension &s : suspensions) {
        s.LoadState(p);
        p += SUSPENSION_STATE_SIZE;
    }
    for (float &d : damage) {
        p = GetFloat(p, &d);
    }
    roofcounter = Le16(p);
    settling = Le16(p + 2);
    wheelsonground = std::min<uint32_t>(Le16(p + 4), CAR_WHEELS);
    p += 6;
    for (cWheel &w : wheels) {
        for (float *v : {&w.tire.radius, &w.tire.temperature, &w.tire.slipratio}) {
            p = GetFloat(p, v);
        }
    }
    for (cSuspension &s : suspensions) {
        for (float *v : {&s.toe, &s.spring.stiffness, &s.damper.bound, &s.damper.rebound}) {
            p = GetFloat(p, v);
        }
    }
    GetFloat(p, &dampingfactor);
}
