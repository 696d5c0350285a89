// The computer driver's reset, its tracking step along the world's tracks, the nearest
// point and the frame helper, and its saved state.
#include "car/autopilot.h"

#include <algorithm>
#include <cmath>
#include "car/autopilotint.h"
#include "car/carobject.h"
#include "car/gameservices.h"
#include "car/internal.h"
#include "exec/log.h"
#include "object/body.h"
#include "object/dynamics.h"

using namespace carint;
using namespace autopilotint;

// ---- helpers shared by the driver's files ----

namespace autopilotint {

// Null while no world tracks are set; callers check before use.
T_TABLE *Tracks()
{
    return _GameCarBase.tracks;
}

float TickMs()
{
    return SubStepTime() * 1000.0f;
}

// Rounds down: 2000 ms at a 5 ms step are 400 ticks. A step of zero length gives 0 instead of
// dividing by it.
uint32_t Ticks(float ms)
{
    const float tick = TickMs();
    return tick > 0.0f ? uint32_t(ms / tick) : 0;
}

bool Paused()
{
    return _Dynamics != nullptr && (_Dynamics->flags & DYNAMICS_PAUSE) != 0;
}

// Without a world the result is a constant 0, so a caller needs no check of its own.
int32_t Rand(cCar *car)
{
    return car->world != nullptr ? car->world->Random() : 0;
}

bool Closed(const T_TRACK *track)
{
    return (track->config.flags & TRACKF_CLOSED) != 0;
}

fvector Sub(const fvector &a, const fvector &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Dot(const fvector &a, const fvector &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace autopilotint

// ---- the frame helper ----

void MakeFrameFromVectors(FMATRIX *frame, const fvector *a, const fvector *b)
{
    fvector r0 = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    const float n = std::sqrt(Dot(r0, r0));
    if (n > 0.0f) {
        r0 = {r0.x / n, r0.y / n, r0.z / n};
    }
    const fvector r1 = {b->y * r0.z - b->z * r0.y, b->z * r0.x - b->x * r0.z, b->x * r0.y - b->y * r0.x};
    FMatMakeIdentity(frame);
    SetFMatRow(frame, 0, r0);
    SetFMatRow(frame, 1, r1);
    SetFMatRow(frame, 2, *b);
}

// ---- track, skill and reset ----

void cCarAutoPilot::SetTrack(T_TRACK *newtrack)
{
    track = reftrack = initialtrack = newtrack;
    Continue(newtrack, PointCount(newtrack) > 0 ? GetTrackPoint(newtrack, 0) : nullptr);
}

// 15 is also the limit LoadState checks, so a state saved after this call passes that test.
void cCarAutoPilot::SetSkill(uint32_t value)
{
    skill = std::min<uint32_t>(value, 15);
}

// Moves the driver to another track without touching reftrack, initialtrack or the lap count. A
// null point starts at index 0, and the turn comes from the point's own turn index.
void cCarAutoPilot::Continue(T_TRACK *next, T_TRACK_INFO *at)
{
    track = next;
    point = at;
    pointindex = at != nullptr ? at->index : 0;
    turnindex = at != nullptr ? at->turn : 0;
    turn = TurnCount(next) > 0 ? GetTrackTurn(next, turnindex) : nullptr;
    if (turn != nullptr) {
        turnindex = turn->index;
    }
}

void cCarAutoPilot::Reset(cCar *car)
{
    // The skill is the game's choice for the car (its grid slot) and outlives a reset.
    const uint32_t kept = skill;
    *this = cCarAutoPilot{};
    skill = kept;
    revphase = float(Rand(car)) * 0.0001f;
    revrate = 0.02f;
    // 500 km/h in m/s, which stands until Step reads the wanted speed of a track point.
    targetspeed = 138.88889f;
    aimmode = 1;
    T_TABLE *tracks = Tracks();
    SetTrack(tracks != nullptr ? GetTrack(tracks, 0) : nullptr);
    // The first track is only a start: the next Step searches for the point nearest to where the
    // car really is.
    snaprequest = 1;
    static const struct {
        const char *name;
        int32_t value;
        float maximum;
    } channels[GAME_DEBUG_SLOTS] = {{"Deriv", 80, 2000}, {"Prop", 140, 2000}, {"Bias", 170, 255}, {"Rot", 200, 1000},
                                    {"Geom", 1, 6}};
    // The debug slots belong to the game, not to a car, so a reset of any driver writes these
    // values over the present ones.
    for (uint32_t i = 0; i < GAME_DEBUG_SLOTS; i++) {
        Game_SetDebugName(i, channels[i].name);
        Game_SetDebugLong(i, channels[i].value);
        Game_SetDebugFloatA(i, float(channels[i].value));
        Game_SetDebugFloatB(i, channels[i].maximum);
    }
}

// Control types 1 to 3 are driven by the computer only while takeover is above 1.
bool cCarAutoPilot::Drives(const cCar *car)
{
    const uint32_t type = car->input.controltype;
    return type == CONTROL_COMPUTER || (type >= 1 && type <= 3 && _GameCarBase.takeover > 1);
}

// ---- the nearest point ----

void cCarAutoPilot::SnapToNearestPoint(cCar *car)
{
    T_TABLE *tracks = Tracks();
    if (tracks == nullptr || car->body == nullptr) {
        return;
    }
    const fvector p = car->body->position;
    // Squared metres, so points 100 km away or farther are not found. The strict comparison below
    // keeps the first of two equally near points.
    float best = 1e10f;
    T_TRACK *bt = nullptr;
    T_TRACK_INFO *bp = nullptr;
    for (uint32_t t = 0; t < GetTrackCount(tracks); t++) {
        T_TRACK *k = GetTrack(tracks, t);
        for (uint32_t i = 0; i < PointCount(k); i++) {
            T_TRACK_INFO *q = GetTrackPoint(k, i);
            const fvector d = Sub(p, q->position);
            const float d2 = Dot(d, d);
            if (d2 < best) {
                best = d2;
                bt = k;
                bp = q;
            }
        }
    }
    // Nothing found leaves the old track, point and turn in force.
    if (bp == nullptr) {
        return;
    }
    // The race distance is measured on the new track from here on, while initialtrack and laps
    // keep their values.
    track = reftrack = bt;
    point = bp;
    pointindex = bp->index;
    turn = TurnCount(bt) > 0 ? FindTurnForPoint(bt, pointindex) : nullptr;
    turnindex = turn != nullptr ? turn->index : 0;
}

// ---- the tracking step ----

void cCarAutoPilot::Step(cCar *car)
{
    if (Paused()) {
        return;
    }
    // Speed tuning runs before the track checks, so it also steps for a driver without a track or
    // a body.
    SpeedTuningStep(&tuning, car);
    // Must come before the point count is read, because snapping can change the track.
    if (snaprequest != 0) {
        SnapToNearestPoint(car);
        snaprequest = 0;
    }
    const uint32_t count = PointCount(track);
    if (count == 0 || car->body == nullptr) {
        return;
    }
    const fvector P = car->body->position;
    const bool closed = Closed(track);
    const uint32_t turns = TurnCount(track);
    const uint32_t lapcounter = car->racestate.laps;
    // Limits the walk to fewer moves than the track has points. Without it a car that meets a test
    // at every point, or stands beyond the end of an open track, would keep the loop going for
    // ever.
    int64_t budget = count;
    for (;;) {
        pointindex = std::min(pointindex, count - 1);
        T_TRACK_INFO *cur = GetTrackPoint(track, pointindex);
        // The last point of an open track is its own successor; a closed track goes on at 0.
        const uint32_t nextindex = pointindex + 1 < count ? pointindex + 1 : (closed ? 0 : pointindex);
        const T_TRACK_INFO *next = GetTrackPoint(track, nextindex);
        budget--;
        // The car has passed the plane through the next point, square to its tangent. With that
        // point at y = 10, tangent (0, 1, 0) and the car at y = 12, the product is 2 and the index
        // moves on.
        if (Dot(Sub(P, next->position), next->tangent) >= 0.0f && budget >= 1) {
            if (closed && pointindex == count - 1) {
                pointindex = turnindex = 0;
                NextTuningRoute(&tuning);
                // Laps count only once the car's own lap counter has started, so crossing the line
                // at the start adds none. Rolling back over the line takes the lap away again
                // under the same condition.
                laps += lapcounter > 0 ? 1 : 0;
            } else {
                pointindex = std::min(pointindex + 1, count - 1);
            }
            // The next turn begins when the index reaches the last point of the present one,
            // provided the point just left lies in a turn.
            if (turns > 0 && turnindex + 1 < turns && pointindex >= GetTrackTurn(track, turnindex)->last &&
                cur->inturn != 0) {
                turnindex++;
            }
            continue;
        }
        // The opposite test, against the present point: behind its plane the index steps back.
        // Together the two tests settle on the point whose plane is behind the car and whose
        // successor's plane is still ahead.
        if (Dot(Sub(P, cur->position), cur->tangent) < 0.0f && budget >= 1) {
            if (closed && pointindex == 0) {
                pointindex = count - 1;
                turnindex = turns > 0 ? turns - 1 : 0;
                NextTuningRoute(&tuning);
                laps -= lapcounter > 0 ? 1 : 0;
            } else if (pointindex > 0) {
                pointindex--;
            }
            if (turns > 0 && turnindex != 0 && pointindex <= GetTrackTurn(track, turnindex)->first) {
                turnindex--;
            }
            continue;
        }
        const fvector &t = cur->tangent;
        const fvector &v = car->body->velocity;
        // The offset across the track in the x-y plane, positive to the right: with tangent (0, 1,
        // 0), a car 3 m towards +x gives 3.
        lateral = (P.x - cur->position.x) * t.y - (P.y - cur->position.y) * t.x;
        // Where the car will be across the track in 0.1 s: lateral 3 with 5 m/s to the right gives
        // 3.5.
        targetlateral = lateral + 0.1f * (t.y * v.x - t.x * v.y);
        alongoffset = Dot(Sub(P, cur->position), t);
        distance = cur->distance + alongoffset;
        // Both records go into the world's track point, not into the driver, so a later car on
        // that point replaces them. The speed is in km/h, and the offset is held between the
        // track's edges.
        cur->recordedspeed = car->ForwardSpeed() * 3.6f;
        cur->recordedlateral = std::max(-cur->leftwidth, std::min(lateral, cur->rightwidth));
        point = cur;
        turn = turns > 0 ? GetTrackTurn(track, turnindex) : nullptr;
        // Track points hold km/h, the driver works in m/s.
        targetspeed = cur->wantedspeed / 3.6f;
        racedistance = 0.0f;
        if (lapcounter > 0) {
            const float length = reftrack != nullptr ? reftrack->length : track->length;
            // With 2 laps of 4000 m, a global distance of 1500 m and 3 m past the point, the
            // result is 9503 m. It stays 0 until the car's lap counter starts.
            racedistance = alongoffset + float(laps) * length + cur->globaldistance;
        }
        if (IsAlongTrack(cur, &car->body->matrix)) {
            // Adds up milliseconds while IsAlongTrack returns true. The cap keeps the sum within
            // 16 bits, as a wrap to a small number would make the car look well placed again.
            backwardstime = uint16_t(std::min(65535.0f, float(backwardstime) + TickMs()));
        } else {
            backwardstime = 0;
        }
        const fvector off = Sub(P, cur->position);
        // The driver counts as on course below 1001 ms of backwardstime and within 100 m of its
        // point (10000 is squared). One such step clears the stuck count.
        if (backwardstime < 1001 && Dot(off, off) <= 10000.0f) {
            stuckticks = 0;
            return;
        }
        stuckticks++;
        // Being off course has to last more than 2 s without a break: at a 5 ms step the snap
        // comes on tick 401.
        if (stuckticks <= Ticks(2000.0f)) {
            return;
        }
        stuckticks = 0;
        // After a snap the loop goes round again, so that lateral, distance and target speed are
        // worked out for the new point in this same step.
        SnapToNearestPoint(car);
        if (PointCount(track) != count) {
            return;                  // snapped onto another track: the next step follows it
        }
    }
}

// ---- the saved state ----

namespace {

// A track's index in the world's table, or AUTOPILOT_NONE.
uint32_t TrackIndex(const T_TRACK *t)
{
    T_TABLE *tracks = Tracks();
    if (t == nullptr || tracks == nullptr) {
        return AUTOPILOT_NONE;
    }
    for (uint32_t i = 0; i < GetTrackCount(tracks); i++) {
        if (GetTrack(tracks, i) == t) {
            return i;
        }
    }
    return AUTOPILOT_NONE;
}

// The track of a saved index: ok stays true for AUTOPILOT_NONE (null) and a track of the world.
T_TRACK *TrackOf(uint32_t index, bool *ok)
{
    if (index == AUTOPILOT_NONE) {
        return nullptr;
    }
    T_TABLE *tracks = Tracks();
    if (tracks == nullptr || index >= GetTrackCount(tracks)) {
        *ok = false;
        return nullptr;
    }
    return GetTrack(tracks, index);
}

// An entry of a track by a saved index: ok stays true for AUTOPILOT_NONE (null) and an
// entry the track has.
template <typename T>
T *EntryOf(T_TRACK *t, uint32_t index, bool *ok, uint32_t (*count)(const T_TRACK *), T *(*get)(T_TRACK *, uint32_t))
{
    if (index == AUTOPILOT_NONE) {
        return nullptr;
    }
    if (t == nullptr || index >= count(t)) {
        *ok = false;
        return nullptr;
    }
    return get(t, index);
}

T_TRACK_INFO *PointOf(T_TRACK *t, uint32_t index, bool *ok)
{
    return EntryOf(t, index, ok, PointCount, GetTrackPoint);
}

T_TURN *TurnOf(T_TRACK *t, uint32_t index, bool *ok)
{
    return EntryOf(t, index, ok, TurnCount, GetTrackTurn);
}

// Which track of the world holds the turn; AUTOPILOT_NONE when none does.
uint32_t TurnTrack(const T_TURN *turn)
{
    T_TABLE *tracks = Tracks();
    if (turn == nullptr || tracks == nullptr) {
        return AUTOPILOT_NONE;
    }
    for (uint32_t i = 0; i < GetTrackCount(tracks); i++) {
        T_TRACK *t = GetTrack(tracks, i);
        // The turn's own index names the one candidate in each track, so a pointer comparison
        // replaces a search through all turns. The bound is tested first, as the index may exceed
        // a shorter track.
        if (turn->index < TurnCount(t) && GetTrackTurn(t, turn->index) == turn) {
            return i;
        }
    }
    return AUTOPILOT_NONE;
}

// Works like TurnTrack. The branch point needs its track saved beside its index, because it may
// lie on another track than the one being driven.
uint32_t PointTrack(const T_TRACK_INFO *p)
{
    T_TABLE *tracks = Tracks();
    if (p == nullptr || tracks == nullptr) {
        return AUTOPILOT_NONE;
    }
    for (uint32_t i = 0; i < GetTrackCount(tracks); i++) {
        T_TRACK *t = GetTrack(tracks, i);
        if (p->index < PointCount(t) && GetTrackPoint(t, p->index) == p) {
            return i;
        }
    }
    return AUTOPILOT_NONE;
}

// Returns the place after the last value, as the other Put and Get helpers do, so the calls can be
// chained without counting bytes.
uint8_t *PutFloats(uint8_t *p, const float *v, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        p = PutFloat(p, v[i]);
    }
    return p;
}

const uint8_t *GetFloats(const uint8_t *p, float *v, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        p = GetFloat(p, &v[i]);
    }
    return p;
}

const uint8_t *Get32(const uint8_t *p, uint32_t *v)
{
    *v = Le32(p);
    return p + 4;
}

const uint8_t *Get16(const uint8_t *p, uint16_t *v)
{
    *v = Le16(p);
    return p + 2;
}

uint8_t *PutVector(uint8_t *p, const fvector &v)
{
    // The innermost call runs first, so x, y and z are stored in that order; GetVector reads them
    // the same way.
    return PutFloat(PutFloat(PutFloat(p, v.x), v.y), v.z);
}

const uint8_t *GetVector(const uint8_t *p, fvector *v)
{
    return GetFloat(GetFloat(GetFloat(p, &v->x), &v->y), &v->z);
}

}  // namespace

// Writes fixed fields in a fixed order with no tags between them, so a change here needs the same
// change in LoadState. The buffer must hold AUTOPILOT_STATE_SIZE bytes; those not written stay 0.
void cCarAutoPilot::SaveState(uint8_t *out) const
{
    std::memset(out, 0, AUTOPILOT_STATE_SIZE);
    uint8_t *p = out;
    p = Put32(p, TrackIndex(track));
    p = Put32(p, TrackIndex(reftrack));
    p = Put32(p, TrackIndex(initialtrack));
    // All route slots are written, also those beyond routedepth, which keeps the later fields at
    // fixed places.
    for (const T_TRACK *r : routes) {
        p = Put32(p, TrackIndex(r));
    }
    p = Put32(p, routedepth);
    p = Put32(p, snaprequest);
    std::memcpy(p, proximity, 4);
    p += 4;
    p = PutFloats(p, obstaclelateral, AUTOPILOT_OBSTACLES);
    p = PutFloats(p, obstacletime, AUTOPILOT_OBSTACLES);
    p = PutFloats(p, obstacleextent, AUTOPILOT_OBSTACLES);
    p = PutFloats(p, costs, AUTOPILOT_SLOTS);
    p = PutFloat(p, racedistance);
    // Stored without a track: LoadState looks this index, and that of turn below, up in the saved
    // track.
    p = Put32(p, point != nullptr ? point->index : AUTOPILOT_NONE);
    p = Put32(p, PointTrack(branchpoint));
    p = Put32(p, branchpoint != nullptr ? branchpoint->index : AUTOPILOT_NONE);
    p = Put32(p, turn != nullptr ? turn->index : AUTOPILOT_NONE);
    p = PutVector(p, target);
    // The tuning's last turn can be on another track than the driver, so its track goes with it.
    p = Put32(p, TurnTrack(tuning.lastturn));
    p = Put32(p, tuning.lastturn != nullptr ? tuning.lastturn->index : AUTOPILOT_NONE);
    p = PutFloat(p, tuning.step);
    p = PutFloat(p, tuning.excursion);
    p = PutFloat(p, tuning.damage);
    for (const uint32_t v : {tuning.active, tuning.badlaps, tuning.lapsdone, tuning.lastpoint, tuning.lastlapcount,
                             tuning.lastlaptime, tuning.bestlaptime, tuning.routemask, tuning.routeindex,
                             uint32_t(tuning.difference), aimmode, pointindex, turnindex, skill}) {
        p = Put32(p, v);
    }
    for (const float v : {targetspeed, revphase, revrate, lateraloffset, targetlateral, heighterror, distance,
                          alongoffset, lateral, headingintegral}) {
        p = PutFloat(p, v);
    }
    for (const uint16_t v : {reversemode, stuckticks, slowticks, ticks, airticks, backwardstime}) {
        p = Put16(p, v);
    }
    p = Put32(p, obstaclecount);
    p = Put32(p, slotsfilled);
    // Signed values are stored as their unsigned bit pattern and cast back on loading.
    p = Put32(p, uint32_t(chosenslot));
    p = Put32(p, uint32_t(laps));
    const float outputs[3] = {steering, accelerator, brake};
    PutFloats(p, outputs, 3);
}

bool cCarAutoPilot::LoadState(const uint8_t *in, cCar *car)
{
    // Everything is read into a separate driver, so a state refused halfway never leaves this one
    // with a mixture of old and new fields.
    cCarAutoPilot s{};
    const uint8_t *p = in;
    bool ok = true;
    uint32_t v[4];
    // Reads the three tracks and the first route together, which is why the loop below starts at
    // route 1.
    for (uint32_t &x : v) {
        p = Get32(p, &x);
    }
    s.track = TrackOf(v[0], &ok);
    s.reftrack = TrackOf(v[1], &ok);
    s.initialtrack = TrackOf(v[2], &ok);
    s.routes[0] = TrackOf(v[3], &ok);
    for (uint32_t i = 1; i < AUTOPILOT_ROUTES; i++) {
        uint32_t r;
        p = Get32(p, &r);
        s.routes[i] = TrackOf(r, &ok);
    }
    p = Get32(p, &s.routedepth);
    // The depth is checked before the loop uses it as a bound, and each route below it must name a
    // real track. Reading goes on after a failure, as the layout does not depend on the values.
    ok = ok && s.routedepth <= AUTOPILOT_ROUTES;
    for (uint32_t i = 0; ok && i < s.routedepth; i++) {
        ok = s.routes[i] != nullptr;
    }
    p = Get32(p, &s.snaprequest);
    std::memcpy(s.proximity, p, 4);
    p += 4;
    p = GetFloats(p, s.obstaclelateral, AUTOPILOT_OBSTACLES);
    p = GetFloats(p, s.obstacletime, AUTOPILOT_OBSTACLES);
    p = GetFloats(p, s.obstacleextent, AUTOPILOT_OBSTACLES);
    p = GetFloats(p, s.costs, AUTOPILOT_SLOTS);
    p = GetFloat(p, &s.racedistance);
    uint32_t pi, bti, bpi, ti, lti, lturn;
    p = Get32(p, &pi);
    p = Get32(p, &bti);
    p = Get32(p, &bpi);
    p = Get32(p, &ti);
    s.point = PointOf(s.track, pi, &ok);
    // A saved null has AUTOPILOT_NONE for both track and index and loads as null; a point index
    // without a track clears ok.
    s.branchpoint = PointOf(TrackOf(bti, &ok), bpi, &ok);
    s.turn = TurnOf(s.track, ti, &ok);
    p = GetVector(p, &s.target);
    p = Get32(p, &lti);
    p = Get32(p, &lturn);
    s.tuning.lastturn = TurnOf(TrackOf(lti, &ok), lturn, &ok);
    p = GetFloat(p, &s.tuning.step);
    p = GetFloat(p, &s.tuning.excursion);
    p = GetFloat(p, &s.tuning.damage);
    uint32_t difference, chosen, lapcount;
    for (uint32_t *x : {&s.tuning.active, &s.tuning.badlaps, &s.tuning.lapsdone, &s.tuning.lastpoint,
                        &s.tuning.lastlapcount, &s.tuning.lastlaptime, &s.tuning.bestlaptime, &s.tuning.routemask,
                        &s.tuning.routeindex, &difference, &s.aimmode, &s.pointindex, &s.turnindex, &s.skill}) {
        p = Get32(p, x);
    }
    s.tuning.difference = int32_t(difference);
    for (float *x : {&s.targetspeed, &s.revphase, &s.revrate, &s.lateraloffset, &s.targetlateral, &s.heighterror,
                     &s.distance, &s.alongoffset, &s.lateral, &s.headingintegral}) {
        p = GetFloat(p, x);
    }
    for (uint16_t *x : {&s.reversemode, &s.stuckticks, &s.slowticks, &s.ticks, &s.airticks, &s.backwardstime}) {
        p = Get16(p, x);
    }
    p = Get32(p, &s.obstaclecount);
    p = Get32(p, &s.slotsfilled);
    p = Get32(p, &chosen);
    p = Get32(p, &lapcount);
    s.chosenslot = int32_t(chosen);
    s.laps = int32_t(lapcount);
    float outputs[3];
    GetFloats(p, outputs, 3);
    s.steering = outputs[0];
    s.accelerator = outputs[1];
    s.brake = outputs[2];
    // Indices used unchecked by the steps must name what they index.
    ok = ok && s.obstaclecount <= AUTOPILOT_OBSTACLES && s.slotsfilled <= AUTOPILOT_SLOTS && s.skill <= 15 &&
         (s.track == nullptr || (s.pointindex < PointCount(s.track) &&
                                 (TurnCount(s.track) == 0 || s.turnindex < TurnCount(s.track))));
    if (!ok) {
        myprintf(0, "cCarAutoPilot::LoadState: the state names no track, point or turn of this world; the driver resets");
        // Reset keeps the skill this driver already had, not the one in the refused state.
        Reset(car);
        return false;
    }
    // Not part of the saved state, so it is carried over; the assignment below would otherwise put
    // it back to its default.
    s.showntarget = showntarget;
    *this = s;
    return true;
}
