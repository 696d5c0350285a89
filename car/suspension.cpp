// The suspension: travel, the wheel's placement and the spring and damper loads.
#include "car/suspension.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include "car/internal.h"
#include "car/wheel.h"
#include "geodex/matrix.h"
#include "object/body.h"
#include "object/geom.h"

using namespace carint;

namespace {

// Step runs the whole chain for one wheel: the ground plane gives the centre's height, the height
// gives the travel, and the travel feeds bump steer, spring and damper. The load goes through the
// wheel's contact step and comes back as a force on the car body. SetTravel must come first, as
// spring and damper cap the travel at its range.
constexpr FMATRIX kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// Row-vector product of the rotation rows: v (a b) turns by a first.
FMATRIX Product(const FMATRIX &a, const FMATRIX &b)
{
    FMATRIX out = kIdentity;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            out.m[4 * i + j] = a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j] + a.m[4 * i + 2] * b.m[8 + j];
        }
    }
    return out;
}

}  // namespace

float T_SPRING::Force(float x)
{
    x = std::max(x, 0.0f);
    position = std::min(x, range);
    float stop = 0.0f;
    // The stop works on the uncapped x: with a range of 0.10 m it starts at 0.08, so 0.09 adds
    // 0.01 x 100000 = 1000 N.
    if (x > range - SUSPENSION_STOP_ZONE) {
        stop = std::min((x - (range - SUSPENSION_STOP_ZONE)) * SUSPENSION_STOP_RATE, SUSPENSION_STOP_MAX);
    }
    ratio = 1.0f - position * invrange;
    return stiffness * position * (1.0f + progressivity * position) + stop;
}

float T_DAMPER::Force(float x, float h)
{
    x = std::clamp(x, 0.0f, std::max(range, 0.0f));
    // Call this once per sub-step, since previous moves on here: 0.010 to 0.012 m in 0.004 s is
    // 0.5 m/s, so bound applies.
    velocity = (x - previous) / h;
    previous = x;
    ratio = 1.0f - x * invrange;
    const float c = velocity > 0.0f ? bound : rebound;
    return c * velocity * (1.0f + progressivity * x);
}

void cSuspension::SetTravel(float low, float high)
{
    lower = low;
    upper = high;
    const float range = high - low;
    if (range > 0.0f) {
        spring.range = damper.range = range;
        spring.invrange = damper.invrange = 1.0f / range;
    }
}

void cSuspension::Reset()
{
    compression = lowcompression = 0.0f;
    spring.position = 0.0f;
    damper.previous = 0.0f;
    damper.velocity = 0.0f;
    centre = lower;
    load = 0.0f;
}

void cSuspension::Step(const T_WHEEL_CONTACT *ground)
{
    cBody *carbody = car != nullptr ? car->body : nullptr;
    if (wheel == nullptr || carbody == nullptr) {
        return;
    }
    cBody *wb = wheel->body;
    wb->angularlimit = {(carbody->flags & BODY_AWAKE) != 0 ? WHEEL_MAX_SPIN : 0.0f, 0.0f, 0.0f};
    const float r = wheel->geometry->radius;
    const float az = std::fabs(axis.z) > 1e-6f ? axis.z : 1.0f;
    float z = lower;
    const float na = FVectorDot(ground->normal, axis);
    if (ground->hit && na > 0.0f) {
        // Solves for the t that puts the centre, anchor + t x axis, at distance r from the ground
        // plane; this needs na above 0.
        const float t = (r - FVectorDot(ground->normal, FVectorSub(anchor, ground->point))) / na;
        z = std::min(t * axis.z + anchor.z, upper);
        z = std::max(z, lower);
    }
    centre = z;
    const fvector c = FVectorAdd(anchor, FVectorScale(axis, (z - anchor.z) / az));
    lowcompression = z - lower;
    if (type <= 6) {
        compression = lowcompression;
    }
    bumpsteer = std::clamp(bumpgain * compression, -SUSPENSION_MAX_BUMP_STEER, SUSPENSION_MAX_BUMP_STEER);

    // The builders set the rotation rows, all that the product reads.
    FMATRIX rz = kIdentity, ry = kIdentity, rx = kIdentity;
    FMatMakeZRot(&rz, steering + toe + bumpsteer);
    FMatMakeYRot(&ry, camber);
    FMatMakeXRot(&rx, -caster);
    // With row vectors the left factor turns first: steering with toe and bump steer, then camber,
    // then caster.
    FMATRIX m = Product(Product(rz, ry), rx);
    SetFMatRow(&m, 3, c);
    wb->SetMatrix(&m);

    T_WHEEL_CONTACT contact = *ground;
    contact.point = {c.x, c.y, c.z - r};
    fvector carvelocity;
    carbody->GetLocalPointVelocity(&contact.point, &carvelocity);
    contact.velocity = FVectorAdd(contact.velocity, carvelocity);
    wb->ClearAccumulators();

    const float h = SubStepTime();
    // The damper runs without a hit too, so its previous travel stays current for the step in
    // which the wheel lands.
    load = spring.Force(lowcompression) + damper.Force(lowcompression, h);
    if (!ground->hit) {
        load = 0.0f;
    }
    wheel->ContactStep(&contact, load);
    carbody->AddForce(&contact.point, &wb->force);
    wb->velocity = contact.velocity;
}

void cSuspension::SaveState(uint8_t *p) const
{
    // LoadState reads the same five floats in the same order; the damper's velocity, the ratios
    // and the load are left out because Step computes them again.
    for (const float v : {compression, lowcompression, spring.position, damper.previous, centre}) {
        p = PutFloat(p, v);
    }
}

void cSuspension::LoadState(const uint8_t *p)
{
    for (float *v : {&compression, &lowcompression, &spring.position, &damper.previous, &centre}) {
        p = GetFloat(p, v);
    }
}
