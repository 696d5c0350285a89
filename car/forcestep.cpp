// The car's force step, run last of its member steps in every sub-step: damage, the
// settling countdown, roll coupling, steering, the wheels' probes, brakes and driving aids,
// aerodynamics, jet thrust, the drive line, the wheels' torques and suspensions, the
// controller's force feedback, the camera filters, the speed limits and the roof test.
#include <algorithm>
#include <cmath>
#include "car/carobject.h"
#include "car/gameservices.h"
#include "car/internal.h"
#include "geodex/numbers.h"
#include "object/contact.h"
#include "object/dynamics.h"
#include "object/geom.h"
#include "vision/colltri.h"
#include "vision/material.h"
#include "vision/surface.h"

using namespace carint;

namespace {

constexpr float kPi = 3.14159265f;
// 27 degrees.
constexpr float kFullLock = kPi * 0.15f;         // rad
constexpr uint32_t kSurfaceRubber = 16;
constexpr uint32_t kSurfaceGameOver = 17;
constexpr uint32_t kWheelSlot = 2;               // the wheels' spheres in the car's aggregate
constexpr float kNoGroundHeight = -2000.0f;      // m: the plane a wheel without ground meets
constexpr float kMaxSpin = 25.132742f;           // rad/s, 8 pi
constexpr float kFreeSpeed = 1000.0f;            // m/s
constexpr int32_t kFeedbackMax = 10000;
constexpr uint16_t kRoofSteps = 400;
constexpr uint32_t kCodeRoof = 426;

// Effect values of the input device, word 0 of each, as the input module reads them.
enum : uint32_t {
    FF_FRICTION = 0,
    FF_RUMBLE = 1,
    FF_RUMBLE_PERIOD = 2,
    FF_SPRING = 3,
    FF_STEERING = 5,
    FF_VIBRATION = 6,
    FF_VIBRATION_PERIOD = 7,         // kept for the record; the input module does not send it
};

// Rotates a direction without moving it; Place also applies the matrix's position, as a point
// needs.
fvector Turn(FMATRIX &m, fvector v)
{
    fvector out;
    ApplyFMatrixFV(&m, &v, &out);
    return out;
}

fvector Place(FMATRIX &m, fvector p)
{
    fvector out;
    TransformFMatrixFV(&m, &p, &out);
    return out;
}

// A triangle without a material counts as surface 0, the same one a wheel without ground uses.
uint32_t TriangleSurface(const T_COLLISION_TRIANGLE *triangle)
{
    return triangle != nullptr && triangle->material != nullptr ? triangle->material->surface : 0;
}

// The cast keeps the bits of a negative value, which the steering effect can have.
void SetEffect(t_device *device, uint32_t slot, int32_t value)
{
    device->effects[slot][0] = uint32_t(value);
}

// Gives null for a car whose geometry is no aggregate; WheelSphere accepts that and answers null
// in turn.
cGeomAggregate *Shapes(cCar *car)
{
    return car->geometry != nullptr && car->geometry->type == GEOM_AGGREGATE ? dynamic_cast<cGeomAggregate *>(car->geometry)
                                                                           : nullptr;
}

// The sphere that stands for the wheel among the car's shapes, or null.
cGeom *WheelSphere(cGeomAggregate *aggregate, uint32_t wheel)
{
    if (aggregate == nullptr || kWheelSlot + wheel >= aggregate->childcount) {
        return nullptr;
    }
    return aggregate->children[kWheelSlot + wheel];
}

}  // namespace

void cCarMechanics::MoveWheelSpheres(cCar *owner)
{
    cGeomAggregate *shapes = Shapes(owner);
    for (uint32_t w = 0; w < std::min<uint32_t>(wheelcount, CAR_WHEELS); w++) {
        if (cGeom *sphere = WheelSphere(shapes, w)) {
            // Only the height follows the wheel, whose matrix holds its z in m[14]; x and y stay
            // where they are.
            sphere->SetCentre({sphere->centre.x, sphere->centre.y, wheels[w].body->matrix.m[14]});
        }
    }
}

// The order matters: the probes and brake shares come before the drive line, and the drive line
// before the wheels, which use its torque. Up to the wheel loop, wheelsonground and the tyres'
// slip ratios are still those of the last sub-step.
void cCarMechanics::ForceStep(cCar *owner)
{
    cBody *body = owner->body;
    if (body == nullptr) {
        return;
    }
    cCarDevice &in = owner->input;
    const uint32_t flags = owner->GameFlags();
    const bool countdown = (flags & GAME_COUNTDOWN) != 0;
    const bool damaging = (flags & GAME_DAMAGE) != 0 && !owner->IsFinished();
    const T_SIM_CAR_SETTINGS &sim = owner->SimSettings();
    const bool computer = in.DrivingAids();
    const uint32_t count = std::min<uint32_t>(wheelcount, CAR_WHEELS);
    const uint32_t front = std::min<uint32_t>(frontwheels, count);
    const bool handbrake = in.handbrake != 0;

    // Damage never heals within a race; the countdown runs down.
    float *d = damage;
    // The worst group sets the overall damage on a scale of 4: front wheels at 0.5 and 0.3 give
    // 1.6. The old value takes part in the maximum, so the result cannot fall.
    d[CAR_DAMAGE_GLOBAL] = std::max({d[CAR_DAMAGE_GLOBAL], 2.0f * (d[0] + d[1]),
                                     d[CAR_DAMAGE_SUSPENSION] + d[CAR_DAMAGE_SUSPENSION + 1] +
                                         d[CAR_DAMAGE_SUSPENSION + 2] + d[CAR_DAMAGE_SUSPENSION + 3],
                                     4.0f * d[CAR_DAMAGE_CHASSIS], 4.0f * d[CAR_DAMAGE_ENGINE]});
    if (settling > 0) {
        settling--;
    }

    // Roll coupling of each axle.
    const auto couple = [&](uint32_t left, float strength) {
        const FMATRIX &l = wheels[left].body->matrix, &r = wheels[left + 1].body->matrix;
        // The height difference across the axle becomes an angle that the torque works against:
        // 0.05 m over a difference of 1.5 in x is about 0.033 rad, so a strength of 10000 gives
        // about -333. Chassis damage of 1 removes the coupling.
        body->torque.y += -std::atan2(l.m[14] - r.m[14], l.m[12] - r.m[12]) * (1.0f - d[CAR_DAMAGE_CHASSIS]) * strength;
    };
    // The coupling reads a wheel and the one after it, so it applies only to an axle of exactly
    // two.
    if (front == 2) {
        couple(0, values.frontantiroll);
    }
    if (count - front == 2) {
        couple(front, values.rearantiroll);
    }

    // The steering angle; the shape was taken from the controller at reset.
    const float exponent = in.entity == 5 || computer ? 1.0f : sim.steeringexponent;
    // The curve is applied to the size alone, as a negative base with a broken exponent has no
    // real power; the sign comes back below. A steering value of 64 gives 0.5, and an exponent of
    // 2 turns that into a quarter of full lock, 6.75 degrees.
    const float lock = std::fabs(-float(in.steering)) * 0.0078125f;
    float angle = std::pow(lock, exponent) * kFullLock;
    if (in.steering > 0) {
        angle = -angle;
    }
    in.steeringangle = angle;

    // The wheels probe the ground below them.
    MoveWheelSpheres(owner);
    cGeomAggregate *shapes = Shapes(owner);
    for (uint32_t w = 0; w < count; w++) {
        T_POINT_RECORD &p = points[w];
        T_WHEEL_GROUND &g = grounds[w];
        const cGeom *sphere = WheelSphere(shapes, w);
        // A wheel without a sphere searches the neighbours of the car's whole geometry instead.
        const cGeom *near = sphere != nullptr ? sphere : owner->geometry;
        TransformFMatrixFV(&body->matrix, &p.local, &p.world);
        // Despite its name this is the wheel's anchor in the present sub-step, not the probe's
        // last position.
        TransformFMatrixFV(&body->matrix, &anchors[w], &p.previous);
        // On a miss the old triangle and frame stay in the record, so later code must look at kind
        // before using them.
        g.kind = 0;
        FMATRIX frame;
        T_COLLISION_TRIANGLE *hit =
            near != nullptr ? FindPointTriangle(&p, near->neighbours, near->neighbourcount, nullptr, &frame) : nullptr;
        g.separation = separation[w] = p.separation;
        if (hit != nullptr) {
            g.value = 1;
            g.kind = CONTACT_TRIANGLE;
            g.party = owner;
            g.triangle = hit;
            g.frame = frame;
        }
        const bool isfront = w < front;
        suspensions[w].steering = isfront ? angle : 0.0f;
        // A front share of 0.6 gives each front wheel 0.6 and each rear wheel 0.4; the handbrake
        // shifts everything to the rear.
        brakeshare[w] = isfront ? (handbrake ? 0.0f : values.frontbrake) : (handbrake ? 1.0f : 1.0f - values.frontbrake);
    }

    // Brakes and the driving aids.
    if (wheelsonground == 0) {
        std::copy(std::begin(brakeshare), std::end(brakeshare), braketorque);
    } else {
        float strength = values.brakecoefficient * body->mass;
        // The handbrake skips this block, so it brakes at full strength without pedal or aids.
        if (!handbrake) {
            if (owner->gearbox.IsReversing()) {
                strength = 0.0f;   // the brake pedal drives the engine backwards
            } else {
                strength *= float(4096 - FixedCos(int32_t(in.brake) * 4)) * 0.00025f;
            }
            if (sim.aids[2] != 0 || computer) {
                // Moves braking from one side to the other when steering and yaw rate do not
                // cancel. A steering value of 20 without yaw gives 0.2, so shares of 0.6 and 0.6
                // become 0.4 and 0.8.
                const float y = std::clamp(float(in.steering) * 0.01f + body->localangularvelocity.z, -1.0f, 1.0f);
                for (uint32_t left = 0; left + 1 < count; left += 2) {
                    brakeshare[left] = std::clamp(brakeshare[left] - y, 0.0f, 1.0f);
                    brakeshare[left + 1] = std::clamp(brakeshare[left + 1] + y, 0.0f, 1.0f);
                }
            }
            if (sim.aids[0] != 0 || computer) {
                for (uint32_t w = 0; w < count; w++) {
                    const float slip = wheels[w].tire.slipratio;
                    if (slip < -0.3f) {
                        // Eases the brake of a wheel that is locking: a slip ratio of -0.5 halves
                        // its share, and -1 or below releases it.
                        brakeshare[w] *= 1.0f + std::max(slip, -1.0f);
                    }
                }
            }
        }
        for (uint32_t w = 0; w < CAR_WHEELS; w++) {
            braketorque[w] = brakeshare[w] * strength;
        }
    }

    // The air.
    ApplyAerodynamics(owner);

    // The jet pushes at its nozzles, at the height of the centre of mass.
    cMotor &jet = owner->jet;
    jet.SpinUp();
    // The thrust is zero or negative, so the push goes against the nozzle's direction: an output
    // of 50 gives -500.
    const float thrust = std::min(-jet.output * 10.0f, 0.0f);
    for (uint32_t i = 0; i < std::min(nozzlecount, CAR_NOZZLES); i++) {
        fvector at = {nozzles[i].position.x, nozzles[i].position.y, body->com.z};
        fvector f = FVectorScale(nozzles[i].direction, thrust);
        owner->AddDebugForce(&at, &f);
        body->AddForce(&at, &f);
    }

    // The drive line.
    cGearBox &gearbox = owner->gearbox;
    // A clutch value of 0 passes everything on and 255 nothing.
    const float engagement = float(255 - in.clutch) / 255.0f;
    // The gear is capped so that it cannot index beyond the table's last ratio.
    const float ratio = gearbox.ratio[std::min<uint32_t>(gearbox.gear, GEAR_MAX_COUNT)] * engagement * gearbox.finalratio;
    const bool braking = std::any_of(std::begin(braketorque), std::end(braketorque), [](float t) { return t > 0.0f; });
    const float shaft = transmission.Distribute(ratio, braking);
    if (sim.aids[1] != 0 || computer) {
        if (wheelsonground > 0) {
            float slips[CAR_WHEELS];
            for (uint32_t w = 0; w < CAR_WHEELS; w++) {
                slips[w] = wheels[w].tire.slipratio;
            }
            transmission.TractionControl(slips);
        }
    }
    if (handbrake) {
        // Done after Distribute and TractionControl, so the rear wheels get no drive while the
        // handbrake holds them.
        transmission.rear.share[0] = transmission.rear.share[1] = 0.0f;
    }
    drivetorque = gearbox.Drive(&owner->motor, shaft, in.clutch);

    // A car without a controller ends here.
    wheelsonground = 0;
    t_device *device = in.input;
    if (device == nullptr) {
        return;
    }
    // Cleared first, so these effects stay at zero when force feedback is off.
    for (const uint32_t slot : {FF_FRICTION, FF_RUMBLE, FF_VIBRATION, FF_SPRING}) {
        SetEffect(device, slot, 0);
    }
    float steeringtorque = 0.0f;

    // Each wheel on its ground.
    const T_SURFACE_PROPS *cells[CAR_WHEELS] = {};
    bool gameover = false;
    const fvector gravity = owner->world != nullptr ? owner->world->gravity : fvector{0.0f, 0.0f, -9.81f};
    for (uint32_t w = 0; w < count; w++) {
        cWheel &wheel = wheels[w];
        cSuspension &s = suspensions[w];
        T_WHEEL_GROUND &g = grounds[w];
        T_WHEEL_CONTACT ground{};
        if (g.kind == CONTACT_TRIANGLE) {
            const uint32_t surface = TriangleSurface(g.triangle);
            gameover = gameover || surface == kSurfaceGameOver;
            cells[w] = GetSurfacePairProps(kSurfaceRubber, surface);
            // The frame holds the probe point: the ground lies its separation along the normal.
            const fvector normal = FMatRow(g.frame, 2);
            ground.point = Place(body->invmatrix, FVectorSub(FMatRow(g.frame, 3), FVectorScale(normal, g.separation)));
            ground.normal = Turn(body->invmatrix, normal);
            ground.hit = true;
        } else {
            cells[w] = GetSurfacePairProps(kSurfaceRubber, 0);
            // A wheel without ground gets a level plane far below and hit stays false, so the
            // suspension still receives a defined point and normal.
            ground.point = Place(body->invmatrix, {points[w].world.x, points[w].world.y, kNoGroundHeight});
            ground.normal = Turn(body->invmatrix, {0.0f, 0.0f, 1.0f});
        }
        const T_SURFACE_PROPS &cell = *cells[w];
        wheel.tire.surface[0] = cell.g_cs;
        wheel.tire.surface[1] = cell.g_uC;
        wheel.tire.surface[2] = cell.g_uR;

        const float share = transmission.WheelShare(w);
        if (owner->motor.output >= 0.0f) {
            wheel.SetTorques(drivetorque * share, braketorque[w]);
        } else {
            // With a negative motor output the drive torque acts as engine braking: its size is
            // added to the brake and the drive is zero.
            wheel.SetTorques(0.0f, braketorque[w] + std::fabs(drivetorque) * share);
        }
        fvector at = FMatRow(wheel.body->matrix, 3);
        if (cell.k_damp > 1e-5f) {
            s.Step(&ground);
            // Read again because the step may have moved the wheel; its weight is then applied to
            // the car at the new place.
            at = FMatRow(wheel.body->matrix, 3);
            fvector weight = Turn(body->invmatrix, FVectorScale(gravity, wheel.body->mass));
            owner->AddDebugForce(&at, &weight);
            body->AddForce(&at, &weight);
        }
        owner->AddDebugForce(&at, &wheel.body->force);
        if (countdown) {
            // Stops the wheel's spin about its axle while the countdown runs, then renews the
            // world velocity so that both forms agree.
            wheel.body->localangularvelocity.x = 0.0f;
            ApplyFMatrixFV(&wheel.body->matrix, &wheel.body->localangularvelocity, &wheel.body->angularvelocity);
        }
        int32_t slip = 0;
        if (s.compression > 0.0f) {
            const float l = 500.0f * s.spring.position * s.spring.invrange;
            const float along = FVectorDot(body->localvelocity, FMatRow(wheel.body->matrix, 0));
            // Sideways speed and slip ratio are weighted by spring travel. At half travel l is
            // 250, so 1 m/s sideways adds 250 and a slip ratio of 0.04 adds 500, together 750.
            // Sums below 500 count as no slip, and 64 bits hold two saturated terms.
            const int64_t sum = int64_t(SaturateInt(std::fabs(double(along) * l))) +
                                SaturateInt(std::fabs(50.0 * double(l) * double(wheel.tire.slipratio)));
            slip = sum < 500 ? 0 : int32_t(std::min<int64_t>(sum, INT32_MAX));
            if (w < front) {
                steeringtorque += wheel.body->torque.z;
            }
            wheelsonground++;
            // Damage comes only near the end of the travel and while the spring is still being
            // pressed in.
            if (damaging && s.spring.position > s.spring.range - SUSPENSION_STOP_ZONE && s.damper.velocity > 0.0f) {
                float &hurt = d[CAR_DAMAGE_SUSPENSION + w];
                // Grows with the square of the damper's speed: 2 m/s adds 4 * 0.005 * 0.025 =
                // 0.0005 per sub-step. The damping rates depend on this damage, so they are worked
                // out again next.
                hurt = std::min(1.0f, hurt + (s.damper.velocity * s.damper.velocity * 0.005f) * 0.025f);
                ComputeSuspensionLoads();
                owner->hud.FlashDamage(CAR_DAMAGE_SUSPENSION + w, hurt);
            }
        }
        slipvalue[w] = slip;
    }
    // Counts sub-steps in a row with a wheel on that surface; one without sets it back to 0.
    // UpdateContactEffects reads it.
    wheelgameover = gameover ? uint16_t(std::min(wheelgameover + 1, 65535)) : 0;

    // Force feedback.
    const float speed = std::fabs(body->localvelocity.y);
    if ((flags & GAME_FORCE_FEEDBACK) != 0) {
        float a = 0.0f, period = 0.0f;
        int32_t rumble = 0, vibration = 0;
        for (uint32_t w = 0; w < std::min<uint32_t>(front, 2); w++) {
            // Separation is negative below the ground, so 0.01 m of depth gives 500. Wheels that
            // do not press in are skipped.
            const float depth = -grounds[w].separation * 50000.0f;
            if (!(depth > 0.0f) || grounds[w].kind != CONTACT_TRIANGLE) {
                continue;
            }
            const T_SURFACE_PROPS &e = *cells[w];
            a += e.turn_friction * depth * 0.001f;
            const int32_t m1 = SaturateInt(e.vib_ampl * depth), m2 = SaturateInt(e.vib_freq * depth);
            if (w == 0) {
                rumble = m1;
                vibration = m2;
                period = e.vib_rnd;
            } else {
                // The period belongs to the wheel with the stronger rumble. If wheel 0 was
                // skipped, the zeros it left let wheel 1 win.
                if (m1 > rumble) {
                    rumble = m1;
                    period = e.vib_rnd;
                }
                vibration = std::max(vibration, m2);
            }
        }
        rumble = std::clamp(SaturateInt(double(rumble) * speed * 0.001), 0, kFeedbackMax);
        vibration = std::clamp(SaturateInt(double(vibration) * speed * 0.001), 0, kFeedbackMax);
        int32_t rumbleperiod = 100000;
        const float q = period * speed * 0.01f;
        // A standing car has q at 0 and keeps the long default, which also avoids dividing by
        // zero. A period value of 50 at 20 m/s gives q = 10 and a result of 1000000; the lower
        // bound is 2000.
        if (q > 0.0f) {
            rumbleperiod = SaturateInt(10000000.0 / double(q));
        }
        rumbleperiod = std::max(rumbleperiod, 2000);
        float slips = 0.0f;
        for (uint32_t w = 0; w < std::min<uint32_t>(front, 2); w++) {
            const float r = wheels[w].tire.slipratio;
            // Braking slip weighs four times as much: -0.1 counts as 0.4.
            slips += r >= 0.0f ? r : -4.0f * r;
        }
        const float kmh = 3.6f * speed;
        // Heaviest at a standstill with 10000, falling towards 2000 near 4 km/h, then rising again
        // to 5000 at 100 km/h.
        const float k = kmh < 4.0f ? 10000.0f - 2000.0f * kmh : 2000.0f + 30.0f * kmh;
        SetEffect(device, FF_FRICTION, std::clamp(SaturateInt(double(k) * a * 0.0002 - 2000.0 * slips), 0, kFeedbackMax));
        SetEffect(device, FF_SPRING, std::clamp(SaturateInt(double(a) * speed * values.frontcaster), 0, kFeedbackMax));
        SetEffect(device, FF_RUMBLE, rumble);
        SetEffect(device, FF_RUMBLE_PERIOD, rumbleperiod);
        SetEffect(device, FF_VIBRATION, vibration);
        SetEffect(device, FF_VIBRATION_PERIOD, rumbleperiod >> 4);
        // Smooths the steering torque over sub-steps: nine tenths of the old force stay, so a
        // steady torque of 10000 settles near -1000.
        steeringforce = std::clamp(SaturateInt(0.9 * double(steeringforce) - 0.01 * double(steeringtorque)),
                                   -kFeedbackMax, kFeedbackMax);
    } else {
        // Forgets the smoothed force, so that feedback switched on later starts from zero.
        steeringforce = 0;
    }
    SetEffect(device, FF_STEERING, steeringforce);

    // The camera filters of the car a race camera follows.
    const uint32_t player = owner->player != nullptr ? owner->player->player : 0;
    const T_RACE_CAMERA *camera = player < GAME_RACE_CAMERAS ? _GameCarBase.cameras[player] : nullptr;
    if (camera != nullptr && camera->target == owner) {
        fvector t{};
        float b = 0.0f;
        // Below walking speed or in the air the target stays zero and the filters fade back to
        // rest.
        if (speed >= 0.05f && wheelsonground > 0) {
            const fvector alpha = body->angularacceleration;
            t = FVectorAdd(Turn(body->invmatrix, body->acceleration), FVectorCrossed(camera->reference, alpha));
            b = std::min(1.0f, speed * 0.02f);
        }
        fvector *f = camerafilter;
        // Each filter covers a fixed part of the gap per sub-step: a jump from 0 to 10 brings f[0]
        // to 0.5 at first. The two after it follow the f[0] just renewed, so the order counts.
        f[0] = FVectorAdd(f[0], FVectorScale(FVectorSub(t, f[0]), 0.05f));
        f[1] = FVectorAdd(f[1], FVectorScale(FVectorSub({2.0f * f[0].x, f[0].y, f[0].z}, f[1]), 0.01f));
        f[2] = FVectorAdd(f[2], FVectorScale(FVectorSub(f[0], f[2]), 0.1f));
        // The head turns towards a tenth of the steering angle, in full from 50 m/s, closing 0.5
        // percent of the gap per sub-step.
        headturn += (0.1f * angle * b - headturn) * 0.005f;
    }

    // During the countdown the car may only settle on its wheels.
    if (countdown) {
        body->linearlimit = {0.0f, 0.0f, kFreeSpeed};
        body->angularlimit = {kMaxSpin, kMaxSpin, 0.0f};
    } else {
        body->linearlimit = {kFreeSpeed, kFreeSpeed, kFreeSpeed};
        body->angularlimit = {kMaxSpin, kMaxSpin, kMaxSpin};
    }

    // A car lying still on its roof is out.
    const fvector &v = body->velocity;
    // The squared speed of 0.25 stands for 0.5 m/s, and a negative m[10] means the car's up axis
    // points down.
    if (bodycontacts > 1 && wheelsonground < 3 && FVectorDot(v, v) < 0.25f && body->matrix.m[10] < 0.0f) {
        roofcounter = uint16_t(std::min(roofcounter + 1, 65535));
        // The test for equality lets this fire once; the counter then runs on to its cap without
        // repeating it.
        if (roofcounter == kRoofSteps) {
            owner->Eliminate(kCodeRoof);
            Game_SetCarFinished(owner);
        }
    } else {
        roofcounter = 0;
    }
    // Cleared after the roof test, so OnContact starts counting anew for the next sub-step.
    bodycontacts = 0;
}
