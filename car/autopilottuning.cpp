// The speed tuning of the track-AI debug window: its reset and start, the step that puts a
// car back where it left the road and corrects the turns' madness, and the routes a tuning
// run takes over the alternate tracks.
#include <algorithm>
#include <cmath>
#include "car/autopilot.h"
#include "car/autopilotint.h"
#include "car/carobject.h"
#include "device/device.h"

using namespace autopilotint;

namespace {

// Tunes how fast a computer driver takes each turn while it laps the track. A run begins with
// StartSpeedTuning; after that SpeedTuningStep, called as the world advances, compares the car
// with what T_SPEED_TUNING remembers from the previous call and returns one TUNING code for what
// it met. It scales the madness of a turn and calls CalcTrackSpeeds after such a judgement.
// NextTuningRoute stands apart and touches only the route fields.
constexpr uint32_t kNoLapTime = 4294967295u;

void ClearReplacedMarks()
{
    T_TABLE *tracks = Tracks();
    for (uint32_t i = 0; tracks != nullptr && i < GetTrackCount(tracks); i++) {
        GetTrack(tracks, i)->config.flags &= uint16_t(~TRACKF_REPLACED);
    }
}

}  // namespace

void ResetSpeedTuning(T_SPEED_TUNING *tuning, cCar *car)
{
    // The reset wipes the whole record, so the active mark is carried across it; StartSpeedTuning
    // relies on this, setting the mark before it calls here.
    const uint32_t active = tuning->active;
    *tuning = T_SPEED_TUNING{};
    tuning->active = active;
    // Without a "Null" device the car keeps the one it has rather than none.
    if (FindDevice("Null") != nullptr) {
        car->input.SetInputDevice("Null");
        SetDeviceForceFeedback(car->input.input, 100, 0, 0, 0);
    }
    // Comes after SetInputDevice, which overwrites the control type with the device's own.
    car->input.SetDevice(CONTROL_COMPUTER);
    car->racestate.laps = 0;
    car->racestate.penalty = 0;
    car->racestate.laptime = kNoLapTime;
    ClearReplacedMarks();
    tuning->lastturn = nullptr;
    tuning->step = 0.1f;
    // The largest 32-bit value stands for no lap yet, so the first timed lap beats it and becomes
    // the best.
    tuning->bestlaptime = kNoLapTime;
}

void StartSpeedTuning(T_SPEED_TUNING *tuning, cCar *car)
{
    tuning->active = 1;
    ResetSpeedTuning(tuning, car);
}

void NextTuningRoute(T_SPEED_TUNING *tuning)
{
    T_TABLE *tracks = Tracks();
    const uint32_t count = tracks != nullptr ? GetTrackCount(tracks) : 0;
    tuning->routeindex++;
    if (tuning->routeindex >= count) {
        tuning->routeindex = 0;
    }
    tuning->routemask = 0;
    if (count == 0) {
        return;
    }
    // The chosen track and every track its first point's alternate leads on to.
    T_TRACK *t = GetTrack(tracks, tuning->routeindex);
    // Follows the alternates until one leads nowhere, returns to a marked track or count hops are
    // made. Tracks 0 -> 2 -> 0 give the mask 1 | 4 = 5.
    for (uint32_t hops = 0; t != nullptr && hops < count; hops++) {
        const uint32_t bit = 1u << (t->index & 31);
        if ((tuning->routemask & bit) != 0) {
            break;
        }
        tuning->routemask |= bit;
        t = PointCount(t) > 0 ? GetTrackPoint(t, 0)->alternatetrack : nullptr;
    }
}

// Returns at the first event in this order: race over, put back, lap, new point. A point reached
// together with a lap is not lost: lastpoint is left alone then, so the next call still sees the
// change.
uint32_t SpeedTuningStep(T_SPEED_TUNING *tuning, cCar *car)
{
    if (tuning->active == 0) {
        return TUNING_NOTHING;
    }
    if (car->IsFinished()) {
        return TUNING_GHOST;
    }
    cCarAutoPilot &d = car->driver;
    T_TRACK *track = d.track;
    if (track == nullptr || d.point == nullptr) {
        return TUNING_NOTHING;
    }
    tuning->damage = 0.0f;
    T_TURN *turn = d.turn;
    const T_TRACK_INFO *p = d.point;
    if (p->inturn != 0) {
        const float dev = d.lateral - p->idealoffset;
        if ((dev > 0.0f && dev > tuning->excursion) || (dev < 0.0f && dev < tuning->excursion)) {
            tuning->excursion = dev;
        }
    }
    if (turn != nullptr) {
        turn->config.flags &= uint16_t(~TRACKF_DETECTED);
    }

    // Off the road or damaged: back two turns before the spot, the turn to blame slower.
    float damage = 0.0f;
    for (uint32_t w = 0; w < CAR_WHEELS; w++) {
        damage += car->mechanics.damage[w];
    }
    // Lateral is negative on the left: with a leftwidth of 4 the car is off the road below -4.
    // Damage on a single wheel is enough too.
    if (d.lateral < -p->leftwidth || d.lateral > p->rightwidth || damage > 0.0f) {
        for (uint32_t w = 0; w < CAR_WHEELS; w++) {
            car->mechanics.damage[w] = 0.0f;
        }
        const uint32_t turns = TurnCount(track);
        if (turns == 0) {
            return TUNING_NOTHING;
        }
        const uint32_t now = turn != nullptr ? turn->index : 0;
        // At or before the first point of a turn, the turn before it is blamed. If turn 3 starts
        // at point 40, leaving the road at 40 slows turn 2, at 41 turn 3.
        T_TURN *blamed = d.pointindex <= GetTrackTurn(track, now)->first && now > 0 ? GetTrackTurn(track, now - 1)
                                                                                    : GetTrackTurn(track, now);
        blamed->config.madness *= 0.8f;
        CalcTrackSpeeds(track);
        // Turn 5 restarts at the first point of turn 3, turn 1 at that of turn 0, and turn 0 at
        // point 0.
        const uint32_t restart = now >= 2 ? now - 2 : 0;
        const uint32_t at = now == 0 ? 0 : GetTrackTurn(track, restart)->first;
        const T_TRACK_INFO *spot = GetTrackPoint(track, at);
        car->PlaceInWorld(at, spot->recordedlateral, spot->recordedspeed);
        car->racestate.penalty += 100000;
        blamed->config.flags |= TRACKF_REPLACED;
        // Read from the driver again, as the local turn was taken before the car was moved.
        tuning->lastturn = d.turn;
        tuning->excursion = 0.0f;
        return TUNING_PUT_BACK;
    }

    // A new turn: the last one judged by how far the car strayed in it.
    if (turn != tuning->lastturn && tuning->lastturn != nullptr) {
        T_TURN *last = tuning->lastturn;
        const bool marked = (track->config.flags & TRACKF_REPLACED) != 0;
        float x = tuning->excursion;
        if (x * last->angle > 0.0f) {
            if (!marked) {
                last->config.madness *= 1.0f + 0.1f * tuning->step;
            }
        } else {
            x = std::fabs(x);
            if (x > 5.0f) {
                // The cut grows with the distance and stops at a fifth: with step 0.1, 6 off the
                // ideal line gives 1 - 0.12 = 0.88, and 10 or more gives 0.8. Between 0.5 and 5
                // the turn stays as it is.
                last->config.madness *= 1.0f - std::min(0.2f * tuning->step * x, 0.2f);
            } else if (x < 0.5f && !marked) {
                last->config.madness *= 1.0f + 0.1f * tuning->step;
            }
        }
        CalcTrackSpeeds(track);
    }
    if (turn != tuning->lastturn) {
        tuning->lastturn = turn;
        tuning->excursion = 0.0f;
    }

    const uint32_t lapcount = car->racestate.laps;
    if (lapcount > 1 && lapcount != tuning->lastlapcount) {
        tuning->lastlapcount = lapcount;
        const uint32_t time = car->racestate.laptime;
        // Against the no-lap value the 64-bit difference does not fit: 60000 wraps to 60001. It
        // tells something only once a best lap exists.
        tuning->difference = int32_t(int64_t(time) - int64_t(tuning->bestlaptime));
        tuning->lastlaptime = time;
        car->racestate.laptime = kNoLapTime;
        track->config.flags &= uint16_t(~TRACKF_REPLACED);
        tuning->lapsdone++;
        if (time < tuning->bestlaptime) {
            tuning->bestlaptime = time;
            return TUNING_BETTER_LAP;
        }
        return TUNING_WORSE_LAP;
    }
    tuning->lastlapcount = lapcount;
    if (d.pointindex != tuning->lastpoint) {
        tuning->lastpoint = d.pointindex;
        return TUNING_NEW_POINT;
    }
    return TUNING_NOTHING;
}
