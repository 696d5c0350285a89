// The geometric preparation of a track and the points of its turns.
#include "exec/log.h"
#include "track/internal.h"

using namespace trackint;

// Fills the derived fields of a track's points from their positions. InitTrackInfo first resets
// the track's configuration, so custom settings must be put in after it; it then walks the points
// once, carrying the last direction and the running distance, and ends in AssignTurnPoints. That
// function can be called again alone after turns are added, since it clears the marks before
// setting them. CalcTurnAngle sums bends that InitTrackInfo has stored.
void InitTrackInfo(T_TRACK *track)
{
    const uint32_t count = GetTrackPointCount(track);
    if (count == 0) {
        return;
    }
    InitTurnSpeedConfig(&track->config);
    track->config.flags |= TRACKF_CLOSED;
    fvector previous = Normalized(FVectorSub(GetTrackPoint(track, 1)->position, GetTrackPoint(track, 0)->position));
    float running = 0.0f;
    for (uint32_t i = 0; i < count; i++) {
        T_TRACK_INFO *point = GetTrackPoint(track, i);
        point->index = i;
        if (point->wantedspeed < track->config.minspeed) {
            point->wantedspeed = track->config.minspeed;
        }
        const T_TRACK_INFO *next = GetTrackPoint(track, i + 1 < count ? i + 1 : 0);
        fvector d = FVectorSub(next->position, point->position);
        float l = Length(d);
        d = Normalized(d);
        // A straight line of 7 points at 20 has a gap of 120 and opens. Zero length keeps the gap
        // out of the track's length, and reusing the previous direction gives the last point no
        // bend.
        if (i + 1 == count && l > 100.0f) {
            track->config.flags &= uint16_t(~TRACKF_CLOSED);
            l = 0.0f;
            d = previous;
        }
        point->tangent = Normalized(FVectorScale(FVectorAdd(d, previous), 0.5f));
        point->segmentlength = l;
        point->distance = running;
        point->globaldistance = running;
        running += l;
        if (i == 0) {
            point->turnangle = 0.0f;
        } else {
            // Both directions have length 1 or 0, so this is the sine of the angle between them:
            // 45 degrees gives 0.707.
            const float bend = Length(FVectorCrossed(previous, d));
            point->turnangle = HorizontalCross(previous, d) < 0.0f ? -bend : bend;
        }
        previous = d;
    }
    track->length = running;
    AssignTurnPoints(track);
}

void AssignTurnPoints(T_TRACK *track)
{
    ForEachPoint(track, [](T_TRACK_INFO *point) {
        point->turn = 0;
        point->inturn = 0;
    });
    const uint32_t count = GetTrackPointCount(track);
    const uint32_t turns = GetTrackTurnCount(track);
    for (uint32_t t = 0; t < turns; t++) {
        T_TURN *turn = GetTrackTurn(track, t);
        turn->index = t;
        turn->angle = 0.0f;
        if (turn->last < turn->first) {
            const char *message =
                FormatTempString("Object %s is crossing the track origin, please split in 2 boxes", NameOf(turn->name));
            AssertMessage(__FILE__, __LINE__, "FALSE", message);
            myprintf(0, "%s", message);
            continue;
        }
        // The last point is included here, and where turns overlap the later one wins.
        for (uint32_t i = turn->first; i <= turn->last && i < count; i++) {
            T_TRACK_INFO *point = GetTrackPoint(track, i);
            point->turn = t;
            point->inturn = 1;
        }
        turn->angle = CalcTurnAngle(track, turn);
    }
}

float CalcTurnAngle(T_TRACK *track, const T_TURN *turn)
{
    const uint32_t count = GetTrackPointCount(track);
    float sum = 0.0f;
    // The last point is left out: a turn over points 2 to 4 sums the bends of 2 and 3.
    for (uint32_t i = turn->first; i < turn->last && i < count; i++) {
        sum += GetTrackPoint(track, i)->turnangle;
    }
    return sum;
}
