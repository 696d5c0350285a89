// Wanted speeds: a speed per point from its bend and governing configuration, lowered
// before each point so that the car can brake down to it.
#include <cmath>
#include "track/internal.h"

using namespace trackint;

// Sets a wanted speed on the points and then lowers earlier points so that the car can slow down
// in time. CalcPointSpeeds goes forward and calls PropagateBraking after each point, which walks
// backward from it. The last call here, from point 0, carries its limit back over the origin of a
// closed track once the final points have their own speeds. InitTrackInfo and AssignTurnPoints
// must have run, as bends, lengths and turn marks are read.
void CalcTrackSpeeds(T_TRACK *track)
{
    const uint32_t count = GetTrackPointCount(track);
    if (count == 0) {
        return;
    }
    CalcPointSpeeds(track, 0, count - 1);
    PropagateBraking(track, &track->config, 0);
}

void CalcPointSpeeds(T_TRACK *track, uint32_t first, uint32_t last)
{
    const uint32_t count = GetTrackPointCount(track);
    track->config.flags |= TRACKF_USE_BOOST;
    if (count == 0) {
        return;
    }
    const uint32_t turns = GetTrackTurnCount(track);
    T_TURN *turn = FindTurnForPoint(track, first);
    // Turns lie side by side in their table, so the pointer difference is the turn's index.
    uint32_t t = turn != nullptr ? uint32_t(turn - GetTrackTurn(track, 0)) : 0;
    for (uint32_t i = first; i <= last && i < count; i++) {
        if (turn != nullptr && i > turn->last && t + 1 < turns) {
            turn = GetTrackTurn(track, ++t);
        }
        const bool inside = turn != nullptr && turn->first <= i && i <= turn->last;
        const T_SPEED_CONFIG &config = inside ? turn->config : track->config;
        T_TRACK_INFO *point = GetTrackPoint(track, i);
        point->flags = uint16_t((point->flags & ~TRACKF_POINT_BITS) | (config.flags & TRACKF_POINT_BITS));
        point->type = config.type;
        float a = point->turnangle;
        // CalcIdealAngle reads both neighbours, which the first and last points lack; they use
        // their stored bend.
        if (i != 0 && i + 1 != count) {
            a = CalcIdealAngle(point);
        }
        float v = config.maxspeed;
        if (std::fabs(a) >= kOneDegree) {
            const float x = std::fabs(config.anglegain * a / kPi);
            // A bend of 45 degrees with gain 1 gives x = 1/4, and with madness 0.1 a speed of
            // about 52.
            v = (1.0f - std::pow(x, config.madness)) * 400.0f;
        }
        v = std::fmax(v, config.minspeed);
        v = std::fmin(v, config.maxspeed);
        point->wantedspeed = v;
        PropagateBraking(track, &config, i);
    }
}

void PropagateBraking(T_TRACK *track, const T_SPEED_CONFIG *config, uint32_t index)
{
    const uint32_t count = GetTrackPointCount(track);
    if (count == 0 || index >= count) {
        return;
    }
    const bool closed = (track->config.flags & TRACKF_CLOSED) != 0;
    const float b = config->brakingpower * 14.4f;
    const T_TRACK_INFO *start = GetTrackPoint(track, index);
    const uint32_t turn = start->turn;
    float v = start->wantedspeed;
    uint32_t current = index;
    for (uint32_t step = 0; step < count; step++) {
        if (current == 0 && !closed) {
            return;
        }
        const uint32_t before = current == 0 ? count - 1 : current - 1;
        T_TRACK_INFO *previous = GetTrackPoint(track, before);
        // From 100 over a segment of 20 with braking power 100 (b = 1440), the point before may do
        // (sqrt(10000 + 28800) + 100) / 2, about 148.
        const float braked = (std::sqrt(v * v + previous->segmentlength * b) + v) * 0.5f;
        // Stops where the earlier point is slow enough already, or where it belongs to another
        // turn.
        if (braked >= previous->wantedspeed || (previous->turn != turn && previous->inturn != 0)) {
            return;
        }
        previous->wantedspeed = braked;
        v = braked;
        current = before;
    }
}
