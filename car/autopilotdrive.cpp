// The computer driver's control law: the countdown, backing out, the other cars, the
// look-ahead, the speed, the lateral target over the cost slots, the controls with the
// flight law, and the routes over alternate tracks.
#include <algorithm>
#include <cmath>
#include "car/autopilot.h"
#include "car/autopilotint.h"
#include "car/carobject.h"
#include "car/gameservices.h"
#include "object/body.h"
#include "object/contact.h"
#include "object/dynamics.h"
#include "object/geom.h"
#include "vision/colltri.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/surface.h"

using namespace autopilotint;

namespace {

constexpr float kPi = 3.14159265358979f;

// Half extents of the car along its own axes: its display object's, else its collision radius.
void HalfExtents(const cCar *car, float out[3])
{
    // A car with no geometry counts as 1 m in each direction, so the clearances built on these
    // extents stay above zero.
    const float r = car->geometry != nullptr ? car->geometry->radius : 1.0f;
    for (int i = 0; i < 3; i++) {
        out[i] = car->display != nullptr ? car->display->half[i] : r;
    }
}

// Without geometry this gives 0, unlike HalfExtents, so such a car adds nothing to the touching
// distance in Drive.
float Radius(const cCar *car)
{
    return car->geometry != nullptr ? car->geometry->radius : 0.0f;
}

// The gain of the yaw rate in the heading: 0.1 scaled down by the grip of the car's surface on
// the ground under its first touching wheel. A cell without grip keeps 0.1 rather than
// dividing by it.
float YawGain(const cCar *car)
{
    const cCarMechanics &m = car->mechanics;
    for (uint32_t w = 0; w < m.wheelcount && w < CAR_WHEELS; w++) {
        const T_WHEEL_GROUND &g = m.grounds[w];
        if (g.kind != CONTACT_TRIANGLE) {
            continue;
        }
        const T_COLLISION_TRIANGLE *t = g.triangle;
        // Missing material or geometry falls back to surface 0, so the pair lookup still gets two
        // indices.
        const uint32_t ground = t != nullptr && t->material != nullptr ? t->material->surface : 0;
        const uint32_t own = car->geometry != nullptr ? car->geometry->surface : 0;
        const float grip = GetSurfacePairProps(own, ground)->g_uC;
        // A grip of 0.8 gives 0.1 / 0.8 = 0.125: the less grip, the more the yaw rate is taken off
        // the heading. The first touching wheel decides for the whole car.
        return grip > 0.0f && std::isfinite(grip) ? 0.1f / grip : 0.1f;
    }
    return 0.1f;
}

// A clamp that tolerates a range turned inside out by narrow widths: the lower bound wins.
float Between(float v, float lo, float hi)
{
    // The order of the two calls matters: Between(0, 1, -1) first gives -1, then 1. std::clamp has
    // undefined behaviour when its bounds are reversed.
    return std::max(lo, std::min(v, hi));
}

}  // namespace

// Works from the point, distance and lateral position that the tracking step keeps. Speeds held in
// v and closing are km/h, while targetspeed is m/s. On the early return the controls keep their
// last values.
void cCarAutoPilot::Drive(cCar *car)
{
    const uint32_t count = PointCount(track);
    if (Paused() || count == 0 || point == nullptr || car->body == nullptr) {
        return;
    }
    // The counters step once per driven call, so limits such as 3 * second have to be in calls
    // too. In reverse mode this one is set back to zero below.
    ticks++;
    const cBody *body = car->body;
    const float tick = TickMs();
    const uint32_t second = Ticks(1000.0f);
    const float v = car->ForwardSpeed() * 3.6f;
    const uint32_t gameflags = car->GameFlags();
    const bool countdown = (gameflags & GAME_COUNTDOWN) != 0;
    cCarDevice &in = car->input;

    // Where records are re-simulated (the online race's ghost), a car whose controls are recorded
    // is driven through its record, which holds for the whole frame: the driver's controls of the
    // first sub-step, the jet, the hand brake and the driving aids as its buttons. Its replay
    // then holds exactly what it drove with.
    const bool recorded = in.Records() && _GameCarBase.exactrecords != 0;
    const bool commit = !recorded || _Dynamics == nullptr || _Dynamics->substep == 0;

    // Countdown: the engine revved in pulses until the start.
    if (countdown) {
        // The squared sine keeps the throttle in 0..255. Past 240 ticks it stays at full, and the
        // jet below waits for the same count.
        const float s = std::sin(revphase);
        if (commit) {
            in.steering = 0;
            in.accelerator = ticks > 240 ? 255 : uint8_t(std::floor(s * s * 255.0f));
            in.brake = 0;
        }
        revphase += revrate + float(Rand(car)) * 0.001f * tick * 0.000015f;
        // The rate itself grows, so the pulses come faster as the countdown goes on. Both values
        // advance in every sub-step, also in those that write no controls.
        revrate += tick * 0.000015f;
    } else if (reversemode == 0) {
        // More than three seconds between -5 and 15 km/h counts as stuck. Clearing ticks here
        // starts the clock of the reverse mode, which also times its straight first half second.
        if (v > -5.0f && v < 15.0f) {
            if (++slowticks > 3 * second) {
                reversemode = 1;
                ticks = slowticks = 0;
            }
        } else {
            slowticks = 0;
        }
    } else {
        // While the car hardly moves the clock is held at zero, so the three seconds of backing
        // run from the moment it leaves this band. If it stays in the band for more than three
        // seconds, slowticks ends the attempt instead.
        if (v > -15.0f && v < 5.0f) {
            ticks = 0;
            if (++slowticks > 3 * second) {
                reversemode = 0;
            }
        } else {
            slowticks = 0;
        }
        if (ticks > 3 * second) {
            reversemode = 0;
        }
        // The count starts again forwards; kept, it would back out again at once.
        if (reversemode == 0) {
            slowticks = 0;
        }
    }
    // Forwards, just neutral and reverse are replaced. A higher gear is left alone, because
    // forcing first here would undo the upshifts.
    if (reversemode == 0 && car->gearbox.gear < GEAR_FIRST) {
        car->gearbox.gear = GEAR_FIRST;
    } else if (reversemode != 0 && car->gearbox.gear != GEAR_REVERSE) {
        car->gearbox.gear = GEAR_REVERSE;
    }

    // Other cars: the proximity zones, the side bias and the obstacles on the track.
    float bias = 0.0f, gain = 0.01f, factor = 0.4f;
    bool stop = false, contactahead = false;
    // Cleared before the speed test below, so a standing or backing car reports no neighbours and
    // no obstacles.
    std::fill(std::begin(proximity), std::end(proximity), uint8_t(0));
    obstaclecount = 0;
    float mine[3];
    HalfExtents(car, mine);
    const T_TURN *turnnow = turn;
    if (v > 0.0f && car->world != nullptr) {
        const fvector up = FMatRow(body->matrix, 2);
        const fvector back = FMatRow(body->matrix, 1);
        // Below 5 km/h the velocity is too small to give a steady direction, so the nose is used,
        // which points along minus row 1 of the body matrix.
        const fvector travel = v >= 5.0f ? body->velocity : fvector{-back.x, -back.y, -back.z};
        FMATRIX frame;
        MakeFrameFromVectors(&frame, &travel, &up);
        // Row 0 points right of the travel, row 1 ahead and row 2 up, so the three dot products
        // below read directly as side, ahead and lift.
        const fvector rows[3] = {FMatRow(frame, 0), FMatRow(frame, 1), FMatRow(frame, 2)};
        for (T_PTR_NODE *n = car->world->objects.First(); n != nullptr; n = cPtrList::Next(n)) {
            // The node type is tested before the static cast. The dynamic cast then drops a
            // vehicle that is not a cCar.
            auto *other = n->node.type == PTRNODE_VEHICLE ? dynamic_cast<cCar *>(static_cast<cObject *>(n->object)) : nullptr;
            if (other == nullptr || other == car || other->body == nullptr) {
                continue;
            }
            const fvector rel = Sub(other->body->position, body->position);
            const float side = Dot(rel, rows[0]), ahead = Dot(rel, rows[1]), lift = Dot(rel, rows[2]);
            const float dist = std::sqrt(side * side + ahead * ahead + lift * lift);
            const float closing = v - other->ForwardSpeed() * 3.6f;
            const float touch = Radius(car) + Radius(other);
            const bool sametrack = other->driver.track == track && track != nullptr;
            float gap = dist;
            if (sametrack) {
                gap = other->driver.distance - distance;
                const uint32_t a = pointindex, b = other->driver.pointindex;
                // Indices more than half the track apart mean the finish lies between the cars.
                // With 100 points over 1000 m, own point 95 at 950 m and the other at point 2 and
                // 20 m, the raw gap of -930 becomes 70 m ahead.
                if (Closed(track) && (a > b ? a - b : b - a) > count / 2) {
                    gap += b < a ? track->length : -track->length;
                }
            }
            if (dist < AUTOPILOT_ZONE) {
                // The angle is 0 to the right, pi/2 ahead, -pi/2 behind and near pi on either sign
                // to the left, which is why the tests below use its absolute value.
                const float a = std::atan2(ahead, side);
                // The ahead and behind cones widen as a car comes near: a half angle of 15 degrees
                // at 15 m, approaching 30 degrees at contact, and no less than 4.5 degrees from
                // 25.5 m outwards.
                const float k = std::max((AUTOPILOT_ZONE - dist) / AUTOPILOT_ZONE, 0.15f);
                const float h = k * kPi / 6.0f;
                const float lo = kPi / 2.0f - h, hi = kPi / 2.0f + h;
                // A car 2 m away pushes by 63.5 of the 127 steering units. From 3.2 m outwards the
                // push stays at 25.4.
                const float push = 127.0f * std::max((4.0f - dist) * 0.25f, 0.2f);
                uint8_t zone, level = 1;
                if (std::fabs(a) < lo) {
                    zone = ZONE_RIGHT;
                    if (dist < 4.0f) {
                        level = 2;
                        bias -= push;        // away from it: steering is positive to the right
                    }
                } else if (std::fabs(a) > hi) {
                    zone = ZONE_LEFT;
                    if (dist < 4.0f) {
                        level = 2;
                        bias += push;
                    }
                } else if (a > 0.0f) {
                    zone = ZONE_AHEAD;
                    // The margin beyond touching grows with skill and closing speed: skill 10 and
                    // 20 km/h give 2 + 3 = 5 m.
                    if (closing > 0.0f && v > 5.0f && dist < touch + 2.0f + (float(skill) + closing) * 0.1f) {
                        stop = true;
                        level = 2;
                    }
                } else {
                    zone = ZONE_BEHIND;
                    if (dist < touch) {
                        // A car touching from behind ends the backing out, and contactahead lifts
                        // the skill's speed reduction below. The gear was already set above, so
                        // the change out of reverse waits for the next call.
                        reversemode = 0;
                        contactahead = true;
                        level = 2;
                    }
                }
                // The maximum keeps a close car's 2 when a farther one falls in the same zone
                // later in the list.
                proximity[zone] = std::max(proximity[zone], level);
            }
            // A car up to 4 m behind still counts, as it may be alongside. One that pulls away
            // faster than 10 km/h counts just when this car wants at least 5 km/h more;
            // targetspeed still holds the previous call's value here.
            if (sametrack && gap > -4.0f && (closing > -10.0f || targetspeed - car->ForwardSpeed() > 1.38889f)) {
                // Closing at 50 km/h looks 70 m ahead and at 120 is held to 100 m. At 200 the cap
                // is off and the reach is 220 m.
                float reach = std::max(20.0f, std::min(closing + 20.0f, 500.0f));
                if (closing < 150.0f) {
                    reach = std::min(reach, 100.0f);
                }
                if (gap < reach && obstaclecount < AUTOPILOT_OBSTACLES) {
                    const uint32_t o = obstaclecount++;
                    obstaclelateral[o] = other->driver.lateral;
                    // The floor of 1 avoids dividing by zero or by a negative closing speed. A gap
                    // of 30 m closed at 60 km/h gives 0.5.
                    obstacletime[o] = gap / std::max(closing, 1.0f);
                    float half[3];
                    HalfExtents(other, half);
                    const fvector across = other->driver.point != nullptr ? other->driver.point->lateral : point->lateral;
                    float extent = 0.0f;
                    for (int r = 0; r < 3; r++) {
                        // The largest projection of a half axis across the track is taken, so a
                        // car standing sideways blocks with its length rather than its width.
                        extent = std::max(extent, std::fabs(half[r] * Dot(FMatRow(other->body->matrix, r), across)));
                    }
                    obstacleextent[o] = extent;
                    // gain sets how fast lateraloffset follows its target and factor how far ahead
                    // the car aims. Both are overwritten as the list goes on, so the last car that
                    // sets them decides.
                    if (gap < 100.0f) {
                        gain = 0.01f;
                        if (gap < 30.0f && turnnow != nullptr && turnnow->config.type == SECTION_SLOPE) {
                            gain = v * 0.0002f + 0.02f;
                            factor = 0.05f;
                        }
                        if (closing > 100.0f || stop) {
                            gain = 0.08f;
                            factor = 0.05f;
                        }
                        if (gap < 10.0f && closing > 5.0f && extent + mine[0] + 1.0f > std::fabs(side)) {
                            // This assigns rather than adds: full steering replaces the pushes
                            // gathered from cars earlier in the list.
                            bias = side > 0.0f ? -127.0f : 127.0f;   // away from it
                        }
                    } else if (closing > 200.0f) {
                        gain = 0.02f;
                        factor = 0.24f;
                    }
                }
            }
        }
    }

    // Look-ahead: the segment A->B that holds the target distance.
    const bool closed = Closed(track);
    const T_TRACK_INFO *cur = point;
    const T_TRACK_INFO *next = GetTrackPoint(track, pointindex + 1 < count ? pointindex + 1 : (closed ? 0 : pointindex));
    const float e = std::fabs(lateral - cur->idealoffset);
    // At 50 m/s along the tangent, factor 0.4 and 2 m off the ideal line, the aim lies 20 + 5 + 2
    // = 27 m ahead. The distance off the line lengthens the look-ahead, which makes the return
    // gentler.
    const float L = std::max(factor * Dot(body->velocity, cur->tangent) + 5.0f + e, 5.0f);
    float want = distance + L;
    uint32_t ai = pointindex;
    // Past the end of a closed track the search restarts at point 0 with the remainder. On an open
    // track the aim stays at the end.
    if (want >= track->length) {
        if (closed) {
            want -= track->length;
            ai = 0;
        } else {
            want = track->length;
        }
    }
    // The bound of count steps ends the walk whatever the segment lengths hold. At the last point
    // it stops by itself.
    for (uint32_t walked = 0; walked < count; walked++) {
        const T_TRACK_INFO *a = GetTrackPoint(track, ai);
        if (ai + 1 >= count || want < a->distance + a->segmentlength) {
            break;
        }
        ai++;
    }
    const T_TRACK_INFO *A = GetTrackPoint(track, ai);
    const T_TRACK_INFO *B = GetTrackPoint(track, ai + 1 < count ? ai + 1 : (closed ? 0 : ai));
    // A segment of no length aims straight at B instead of dividing by zero.
    const float f = A->segmentlength > 0.0f ? std::min((want - A->distance) / A->segmentlength, 1.0f) : 1.0f;

    // Speed.
    const float fr = cur->segmentlength > 0.0f ? Between(alongoffset / cur->segmentlength, 0.0f, 1.0f) : 0.0f;
    const float base = cur->wantedspeed * (1.0f - fr) + next->wantedspeed * fr;
    float speedfactor = 1.0f, accelfactor = 1.0f;
    if (!contactahead && _GameCarBase.levelstate == 4 && (cur->flags & TRACKF_IGNORE_SKILL) == 0) {
        const float s = float(skill) / 16.0f;
        float D = float(car->world != nullptr ? car->world->settings.difficulty : 0);
        // In this mode a difficulty of 100 to 124 is scaled. A result above 100 makes c below
        // negative, which raises speedfactor past its value at 100.
        if (_GameCarBase.gamemode == 2 && uint32_t(D) / 25 == 4) {
            D *= car->world->settings.difficultyscale;
        }
        // A higher skill number drives slower. At skill 8, s is 0.5: difficulty 100 gives c = 0
        // and a factor of 0.5 + 0.3 = 0.8, while difficulty 50 gives c = 1 and 0.35 + 0.3 = 0.65.
        const float c = 2.0f - 0.02f * D, a = 1.0f - s, b = 0.6f * s;
        speedfactor = (1.0f - c) * (a + b) + c * (0.7f * a + b);
        if (cur->inturn == 0) {
            accelfactor = 1.0f - 0.3f * c - 0.5f * s;
        } else {
            const T_TRACK_INFO *after = GetTrackPoint(track, (pointindex + 2) % count);
            if (after->inturn != 0 && next->type != SECTION_JUMP && std::fabs(lateraloffset) > 2.0f &&
                turnnow != nullptr && std::fabs(turnnow->angle) > kPi / 4.0f) {
                speedfactor *= 0.95f;
            }
        }
    }
    float speed = base * speedfactor;
    // The turn's minimum is applied after the skill factor, so a weak driver still keeps it. A
    // stop overrides both.
    if (turnnow != nullptr) {
        speed = std::max(speed, turnnow->config.minspeed);
    }
    targetspeed = (stop ? 0.0f : speed) / 3.6f;

    // Lateral target over the cost slots.
    const float aim = aimmode == 1 ? A->idealoffset : A->rightwidth * 0.5f;
    const float aimlat = aim * (1.0f - f) + B->idealoffset * f;
    float offset = 0.0f;
    slotsfilled = 0;
    chosenslot = -1;
    if (aimmode == 1 && obstaclecount > 0) {
        // The slots start 1 m inside the left edge or 16 m left of the car, whichever is farther
        // right. As 64 slots cover 32 m, a wide track is sampled about 16 m to both sides.
        const float start = std::max(1.0f - A->leftwidth, lateral - 16.0f);
        float base[AUTOPILOT_SLOTS];
        for (uint32_t k = 0; k < AUTOPILOT_SLOTS && start + 0.5f * float(k) <= A->rightwidth - 1.0f; k++) {
            const float slot = start + 0.5f * float(k);
            float c = 0.0f;
            for (uint32_t o = 0; o < obstaclecount; o++) {
                const float d = std::fabs(slot - obstaclelateral[o]);
                const float t = std::max(obstacletime[o], 0.0f);
                // Within both half widths and 1 m of clearance a slot costs four times the
                // numerator. With t = 1, a slot right on the obstacle costs 100, and a clear one 4
                // m away 50 / 10 = 5.
                c += d < obstacleextent[o] + mine[0] + 1.0f ? 200.0f / (d + 1.0f + t) : 50.0f / (2.0f * d + 1.0f + t);
            }
            base[k] = c;
            slotsfilled = k + 1;
        }
        const int n = int(slotsfilled);
        // lo and hi are the slots under the car's left and right sides. With the car 16 m right of
        // start and a half width of 1 m they are 30 and 34.
        const int lo = std::clamp(int(std::lround(2.0f * (lateral - mine[0] - start))), 0, int(AUTOPILOT_SLOTS));
        const int hi = std::clamp(int(std::lround(2.0f * (lateral + mine[0] - start))), 0, int(AUTOPILOT_SLOTS));
        // Above hi the spread of k is the spread of k - 1 and one more slot, added in the same order.
        float above = 0.0f;
        for (int k = 0; k < n; k++) {
            if (k > hi) {
                above += base[k - 1];
            }
            float spread = 0.0f;
            if (k < lo) {
                for (int j = k + 1; j <= lo && j < n; j++) {
                    spread += base[j];
                }
            } else if (k > hi) {
                spread = above;
            }
            // Reaching a slot means crossing those between, so 4% of their costs is added. A free
            // gap behind an obstacle thus costs more than an equal one on the near side. Slots
            // from lo to hi get no surcharge.
            costs[k] = base[k] + 0.04f * spread;
        }
        const T_TRACK_INFO *firstofturn = turnnow != nullptr ? GetTrackPoint(track, turnnow->first) : nullptr;
        const float toturn = firstofturn != nullptr ? firstofturn->distance - distance : -1.0f;
        // The distance to the turn in metres is compared with the speed in km/h: at 100 km/h the
        // turn's rules begin 100 m before its first point.
        const bool course = cur->type != SECTION_SLOPE && (((cur->inturn != 0 && cur->type != SECTION_JUMP) ||
                                                            (B->inturn != 0 && B->type != SECTION_JUMP)) ||
                                                           (toturn > 0.0f && toturn < v));
        if (course) {
            // Being 4 m off the aimed line cuts the speed to 80%, and from 10 m the cut stays at
            // half.
            targetspeed *= std::max(0.5f, 1.0f - 0.05f * std::fabs(lateral - aimlat));
        }
        float lowest = 0.0f, weight = 0.0f;
        for (int k = 0; k < n; k++) {
            const float slot = start + 0.5f * float(k);
            if (course) {
                const float angle = turnnow != nullptr ? turnnow->angle : 0.0f;
                // A negative angle makes the lower lateral positions the inner side. Being 2 m off
                // costs 20 inside and 100 outside, so cars are passed on the inside unless that is
                // heavily blocked.
                const bool inner = angle < 0.0f ? slot <= aimlat : slot >= aimlat;
                costs[k] += std::fabs(slot - aimlat) * (inner ? 10.0f : 50.0f);
            } else {
                // Between the car and the aimed line the two distances add up to a constant, so
                // there the obstacles alone decide.
                costs[k] += 5.0f * std::fabs(slot - lateral) + 5.0f * std::fabs(slot - aimlat);
            }
            // The first slot is taken whatever it costs, as lowest does not hold a real cost yet.
            // On a tie the slot farther right wins.
            if (chosenslot < 0 || costs[k] <= lowest) {
                lowest = costs[k];
                chosenslot = k;
            }
            weight += costs[k] * 0.0001f / (std::fabs(slot - lateral) + 1.0f);
        }
        // No slot fits when the right limit lies left of start, as on a track narrower than 2 m.
        // The car then slows a little and heads back to the ideal line.
        if (chosenslot < 0) {
            targetspeed *= 0.95f;
        } else {
            // Replaces the gain set in the scan of the cars: the costlier the slots near the car,
            // the quicker it moves over, up to 10% of the difference per call.
            gain = std::min(0.005f + weight, 0.1f);
            offset = start + 0.5f * float(chosenslot) - aimlat;
        }
    }
    if (lateral < -A->leftwidth - 5.0f) {
        offset = 1.0f - A->leftwidth;
    } else if (lateral > A->rightwidth + 5.0f) {
        offset = A->rightwidth - 1.0f;
    }
    // The smoothing keeps the aim from jumping when the chosen slot changes. It is also the way
    // back to the ideal line once offset is 0 again.
    lateraloffset += (offset - lateraloffset) * gain;
    // Both ends of the segment are held 1 m inside their own edges, so the aim follows a narrowing
    // track.
    const float tA = Between(lateraloffset + A->idealoffset, 1.0f - A->leftwidth, A->rightwidth - 1.0f);
    const float tB = Between(lateraloffset + B->idealoffset, 1.0f - B->leftwidth, B->rightwidth - 1.0f);
    targetlateral = tA * (1.0f - f) + tB * f;
    target.x = (A->position.x + A->lateral.x * tA) * (1.0f - f) + (B->position.x + B->lateral.x * tB) * f;
    target.y = (A->position.y + A->lateral.y * tA) * (1.0f - f) + (B->position.y + B->lateral.y * tB) * f;
    target.z = A->idealheight * (1.0f - f) + B->idealheight * f;

    // Controls.
    fvector local;
    TransformFMatrixFV(&car->body->invmatrix, &target, &local);
    // Forward is minus y in the car's frame. A positive theta means the target lies to the left,
    // as steering is positive to the right and takes theta with a minus sign.
    float theta = std::atan2(local.x, -local.y);
    if (theta <= -kPi) {
        theta += 2.0f * kPi;
    }
    if (!countdown && (cur->flags & TRACKF_AIM_IDEAL) != 0) {
        // The integral removes a lasting offset where the point asks for the exact line. Its limit
        // of 100 adds at most 0.1 rad, or 50 steering units. Elsewhere it is zeroed, so no old
        // error carries over.
        headingintegral = Between(headingintegral + theta, -100.0f, 100.0f);
        theta += 0.001f * headingintegral;
    } else {
        headingintegral = 0.0f;
    }
    const float yaw = body->angularvelocity.z;
    theta -= YawGain(car) * yaw;
    // Being 2.55 m/s too slow asks for full throttle. Too fast by up to 1 m/s the car just coasts,
    // and beyond that the brake below comes in.
    float T = (targetspeed - car->ForwardSpeed()) * 100.0f;
    if (T > 0.0f) {
        T *= accelfactor;
    }
    uint16_t hand = 0;
    // Above 50 degrees of heading error, or where the point asks for it, the hand brake swings the
    // car round with throttle and brake off. The yaw limit lets go before the swing becomes a
    // spin.
    if (reversemode == 0 && std::fabs(yaw) < 2.0f &&
        (std::fabs(theta) > 0.872665f || (cur->flags & TRACKF_USE_HANDBRAKE) != 0) && v > 50.0f && v < 300.0f) {
        T = 0.0f;
        hand = 0xff;
    }
    if (reversemode != 0) {
        // The wheels stay straight at first to get clear. Once the car really rolls backwards the
        // heading is negated, since steering then swings the nose the other way.
        if (ticks < second / 2) {
            theta = 0.0f;
        }
        T = 255.0f;
        if (v < -5.0f) {
            theta = -theta;
        }
    }
    const float steer = Between(bias - theta * 500.0f, -127.0f, 127.0f);
    T = Between(T, -255.0f, 255.0f);
    float brakes = 0.0f;
    // This also limits backing out to about 20 km/h. A car lying on its side or roof does not
    // brake for the one ahead.
    if (v < -20.0f || (stop && FMatRow(body->matrix, 2).z >= 0.2f)) {
        brakes = 255.0f;
        T = 0.0f;
    } else if (T < -100.0f) {
        brakes = -T;
    }
    T = std::max(T, 0.0f);

    // Jet: on while the engine has revs to spare or the gearbox wants another gear than the one
    // it holds; off when it runs hot, the sooner the wider the jet's rev-limit window.
    bool jet = false;
    if (reversemode == 0 && (!countdown || ticks > 240) && T > 25.0f && (gameflags & GAME_JET_ALLOWED) != 0) {
        const uint16_t requested = car->gearbox.RequestedGear(&car->motor, uint8_t(std::min(T, 255.0f)));
        jet = car->gearbox.gear != requested || car->motor.rpm <= car->motor.maxrpm - 500;
        // The limit falls from 104 degrees Celsius at a window of 0 to 101.5 at 0.5, and stays at
        // 100 from about 0.63. The 273 converts it to kelvin.
        const float x = float(car->jet.revwindow);
        if (car->jet.water > std::max(100.0f, 104.0f - 10.0f * x * x) + 273.0f) {
            jet = false;
        }
    }
    if (!recorded) {
        car->SetJetThrottle(jet ? 1.0f : 0.0f);
    }

    // Flight: the pitch holds the car above the driving line.
    float pitch = 0.0f;
    if (car->mechanics.wheelsonground == 0) {
        airticks++;
        hand = uint16_t(brakes);
        fvector dir = {next->position.x - cur->position.x, next->position.y - cur->position.y,
                       next->idealheight - cur->idealheight};
        const float len = std::sqrt(Dot(dir, dir));
        if (len > 0.0f) {
            dir = {dir.x / len, dir.y / len, dir.z / len};
        }
        const float h = body->position.z - (cur->idealheight * (1.0f - fr) + next->idealheight * fr);
        // The term is positive when the nose points above the line's direction, and positive pitch
        // goes to pitchdown. A nose already below the line adds nothing.
        const float r = std::max(-1000.0f * Dot(dir, FMatRow(body->matrix, 2)), 0.0f);
        float dh = 0.0f;
        if (_Dynamics != nullptr && _Dynamics->substeps > 0) {
            // Just a falling height counts, so climbing away from the line adds nothing to the
            // pitch.
            dh = std::min((h - heighterror) * _Dynamics->invsubsteptime / float(_Dynamics->substeps), 0.0f);
        }
        heighterror = h;
        // The gains come live from the debug slots: 1 for the height, 0 for its fall, 2 a constant
        // offset, 3 the damping of the pitch rate.
        pitch = float(Game_GetDebugLong(1)) * h + float(Game_GetDebugLong(0)) * dh - float(Game_GetDebugLong(2)) + r -
                float(Game_GetDebugLong(3)) * body->angularvelocity.x;
        pitch = Between(pitch, -255.0f, 255.0f);
    } else {
        airticks = 0;
    }
    // The smoothed outputs rest during the countdown. Afterwards a full throttle request builds up
    // from 0 as 76, 130 and so on instead of at once.
    if (!countdown) {
        steering += (steer - steering) * 0.2f;
        accelerator += (T - accelerator) * 0.3f;
        brake += (brakes - brake) * 0.3f;
    }
    if (commit) {
        // The signed pitch is split over two one-sided controls. Its range of -255 to 255 makes
        // both fit a byte after rounding.
        in.pitchdown = uint8_t(std::floor(std::max(pitch, 0.0f) + 0.5f));
        in.pitchup = uint8_t(std::floor(std::max(-pitch, 0.0f) + 0.5f));
        if (!countdown) {
            in.steering = int8_t(steering);
            in.accelerator = uint8_t(std::floor(accelerator + 0.5f));
            in.brake = uint8_t(std::floor(brake + 0.5f));
        }
        if (recorded) {
            in.buttons = CARBUTTON_AIDS | (jet ? uint32_t(CARBUTTON_BOOST) : 0u) |
                         (hand != 0 ? uint32_t(CARBUTTON_HANDBRAKE) : 0u);
        } else {
            in.handbrake = hand;
            if (!countdown) {
                in.buttons = 0;
            }
        }
    }
    // Has to come last: Continue may replace track and point, while the code above still works
    // with points of the old track.
    Routes(car);
}

// ---- routes over alternate tracks ----

void cCarAutoPilot::Routes(cCar *car)
{
    const uint32_t count = PointCount(track);
    if (count == 0 || point == nullptr) {
        return;
    }
    T_TRACK_INFO *next = GetTrackPoint(track, pointindex + 1 < count ? pointindex + 1 : (Closed(track) ? 0 : pointindex));
    // The way back is taken when the next point is the alternate's last one and links to the track
    // on top of the stack. The entry is popped before Continue moves the car over.
    if (next->alternatetrack != nullptr && routedepth > 0 && next->index == count - 1 &&
        next->alternatetrack == routes[routedepth - 1]) {
        routes[--routedepth] = nullptr;
        Continue(next->alternatetrack, next->alternatepoint);
        return;
    }
    T_TRACK_INFO *here = point;
    // A branch leads to the first point of another track. branchpoint limits the decision to one
    // per passage; otherwise the random choice would repeat in each sub-step at this point and
    // almost surely be taken.
    if (here->alternatetrack != nullptr && here->alternatepoint != nullptr && here->alternatepoint->index == 0 &&
        here != branchpoint) {
        branchpoint = here;
        // While tuning, the mask makes the route repeatable: the track of index 5 is taken when
        // bit 0x20 is set. The & 31 keeps the shift within the word, so indices 32 apart share a
        // bit.
        const bool take = tuning.active != 0 ? (tuning.routemask & (1u << (here->alternatetrack->index & 31))) != 0
                                             : (Rand(car) & 1) != 0;
        // With the stack full the car stays on its track, as there would be no entry to return by.
        if (take && routedepth < AUTOPILOT_ROUTES) {
            routes[routedepth++] = track;
            branchpoint = nullptr;
            Continue(here->alternatetrack, here->alternatepoint);
        }
    }
}
