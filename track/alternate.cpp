// Alternate tracks: a track whose end lies on another track joins it there.
#include "exec/log.h"
#include "track/internal.h"

using namespace trackint;

namespace {

// Joins tracks where the first or last point of one lies within this distance of a point of
// another, and derives the points' global distances from the joins. LinkAlternateTracks works in
// one of two ways: it either clears the links and finds them again from the positions, or turns
// stored codes and indices back into pointers. Both ways end in the same pass over the distances.
// A link is kept on both points, and a point holds one link at most.
constexpr float kJoinDistance = 5.0f;         // m

void ClearLinks(T_TRACK *track)
{
    ForEachPoint(track, [](T_TRACK_INFO *point) {
        point->alternatecode = 0;
        point->alternateindex = 0;
        point->alternatetrack = nullptr;
        point->alternatepoint = nullptr;
    });
}

void Link(T_TRACK_INFO *point, T_TRACK *track, T_TRACK_INFO *other)
{
    point->alternatetrack = track;
    point->alternatepoint = other;
    point->alternatecode = track->code;
    point->alternateindex = other->index;
}

// One end of track b against the points of track a, in order.
void JoinEnd(T_TRACK *a, T_TRACK *b, T_TRACK_INFO *end)
{
    const uint32_t count = GetTrackPointCount(a);
    for (uint32_t i = 0; i < count; i++) {
        T_TRACK_INFO *point = GetTrackPoint(a, i);
        if (FDist(&point->position, &end->position) >= kJoinDistance) {
            continue;
        }
        // Both sides must be free. After a conflict the loop goes on to the next near point, so
        // one end can give several messages.
        if (point->alternatetrack == nullptr && end->alternatetrack == nullptr) {
            Link(point, b, end);
            Link(end, a, point);
            return;
        }
        const char *message = FormatTempString("Error : only one atlernate track on one control point, track %s and %s",
                                               NameOf(a->name), NameOf(b->name));
        AssertMessage(__FILE__, __LINE__, "FALSE", message);
        myprintf(0, "%s", message);
    }
}

void Resolve(T_TABLE *tracks, T_TRACK *track)
{
    const uint32_t count = GetTrackPointCount(track);
    for (uint32_t i = 0; i < count; i++) {
        T_TRACK_INFO *point = GetTrackPoint(track, i);
        // The pointers are rebuilt from the code and index, which stay as they are. Code 0 stands
        // for no link.
        point->alternatetrack = nullptr;
        point->alternatepoint = nullptr;
        if (point->alternatecode == 0) {
            continue;
        }
        T_TRACK *other = FindTrackByCode(tracks, point->alternatecode);
        // An index past the other track's points (a file of another world) links nothing.
        if (other != nullptr && point->alternateindex < GetTrackPointCount(other)) {
            point->alternatetrack = other;
            point->alternatepoint = GetTrackPoint(other, point->alternateindex);
        }
    }
}

}  // namespace

void LinkAlternateTracks(T_TABLE *tracks, bool resolve)
{
    const uint32_t count = GetTrackCount(tracks);
    if (resolve) {
        for (uint32_t t = 0; t < count; t++) {
            Resolve(tracks, GetTrack(tracks, t));
        }
    } else {
        for (uint32_t t = 0; t < count; t++) {
            // Clearing has to finish for the whole table before the first join, because JoinEnd
            // takes a set alternatetrack as an occupied point.
            ClearLinks(GetTrack(tracks, t));
        }
        for (uint32_t a = 0; a < count; a++) {
            // Starting at a + 1 tests a pair once: the ends of the later track against the points
            // of the earlier one.
            for (uint32_t b = a + 1; b < count; b++) {
                T_TRACK *ta = GetTrack(tracks, a);
                T_TRACK *tb = GetTrack(tracks, b);
                const uint32_t points = GetTrackPointCount(tb);
                if (points == 0) {
                    continue;
                }
                JoinEnd(ta, tb, GetTrackPoint(tb, 0));
                if (points > 1) {
                    JoinEnd(ta, tb, GetTrackPoint(tb, points - 1));
                }
            }
        }
    }
    // From each point's own distance, so that linking again shifts nothing twice.
    for (uint32_t t = 1; t < count; t++) {
        T_TRACK *track = GetTrack(tracks, t);
        const T_TRACK_INFO *first = GetTrackPoint(track, 0);
        // A branch starting at a point with global distance 60 gets 60 added to its own distances,
        // so its point at 58 ends at 118. Track 0 is not shifted, and going up the table means an
        // earlier track is done before a later one reads it.
        const float shift = first != nullptr && first->alternatepoint != nullptr ? first->alternatepoint->globaldistance : 0.0f;
        ForEachPoint(track, [shift](T_TRACK_INFO *point) { point->globaldistance = point->distance + shift; });
    }
}
