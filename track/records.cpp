// Speed configurations, track and turn records, and the look-ups by code, name and point.
#include <cstring>
#include "exec/memory.h"
#include "track/internal.h"

using namespace trackint;

namespace {

// The first of count records whose name equals the text, case ignored.
template <typename Get>
auto FindNamed(uint32_t count, Get get, const char *name) -> decltype(get(0))
{
    for (uint32_t i = 0; i < count; i++) {
        // A null name on either side counts as empty, so searching for null finds the first record
        // without a name.
        if (StrEqualNoCase(NameOf(get(i)->name), name != nullptr ? name : "")) {
            return get(i);
        }
    }
    return nullptr;
}

}  // namespace

// ---- set-up ------------------------------------------------------------------------------

void InitTrackSpeedConfig(T_SPEED_CONFIG *config)
{
    config->flags = TRACKF_AIM_IDEAL;
    config->minspeed = 70.0f;
    config->maxspeed = 400.0f;
    config->anglegain = 1.0f;
    config->madness = 0.5f;
    config->brakingpower = 100.0f;
}

void InitTurnSpeedConfig(T_SPEED_CONFIG *config)
{
    InitTrackSpeedConfig(config);
    config->madness = 0.1f;
}

// Wipes the record without releasing anything, so a track in use must go through FreeTrack first.
void InitTrack(T_TRACK *track)
{
    std::memset(track, 0, sizeof(*track));
    InitTable(&track->points, sizeof(T_TRACK_INFO));
    InitTable(&track->turns, sizeof(T_TURN));
    // A track starts with the turn defaults (madness 0.1), as InitTrackInfo resets it.
    InitTurnSpeedConfig(&track->config);
}

void FreeTrack(T_TRACK *track)
{
    const uint32_t turns = GetTrackTurnCount(track);
    for (uint32_t i = 0; i < turns; i++) {
        // The names hang on the turn records, so they must be released before the table that holds
        // those records.
        FreeString(&GetTrackTurn(track, i)->name);
    }
    EmptyTable(&track->turns);
    EmptyTable(&track->points);
    FreeString(&track->name);
    track->name = {};
}

void FreeWorldTracks(T_TABLE *tracks)
{
    const uint32_t count = GetTrackCount(tracks);
    for (uint32_t i = 0; i < count; i++) {
        FreeTrack(GetTrack(tracks, i));
    }
    EmptyTable(tracks);
}

void InitTurn(T_TURN *turn)
{
    std::memset(turn, 0, sizeof(*turn));
    InitTrackSpeedConfig(&turn->config);
    InitTurnSpeedConfig(&turn->config);
}

// Adds the record only. Its index and angle, and the marks on the points, come from a later
// AssignTurnPoints.
bool AddTrackTurn(T_TRACK *track, const T_TURN *turn)
{
    return AddTableEntry(&track->turns, turn);
}

// ---- look-up -------------------------------------------------------------------------------

uint32_t GetTrackNameCode(const char *text)
{
    uint32_t code = 1;
    for (const char *c = text; c != nullptr && *c != 0; c++) {
        code *= uint32_t(int32_t(static_cast<signed char>(*c)));
    }
    return code;
}

uint32_t GetTrackCount(const T_TABLE *tracks)
{
    return tracks->data != nullptr ? tracks->used : 0;
}

// An index past the end gives the last track, so null comes back only for an empty table.
T_TRACK *GetTrack(T_TABLE *tracks, uint32_t index)
{
    const uint32_t count = GetTrackCount(tracks);
    if (count == 0) {
        return nullptr;
    }
    return static_cast<T_TRACK *>(GetTableEntry(tracks, index < count ? index : count - 1));
}

T_TRACK *FindTrackByCode(T_TABLE *tracks, uint32_t code)
{
    const uint32_t count = GetTrackCount(tracks);
    for (uint32_t i = 0; i < count; i++) {
        if (GetTrack(tracks, i)->code == code) {
            return GetTrack(tracks, i);
        }
    }
    return nullptr;
}

T_TRACK *FindTrackByName(T_TABLE *tracks, const char *name)
{
    return FindNamed(GetTrackCount(tracks), [tracks](uint32_t i) { return GetTrack(tracks, i); }, name);
}

uint32_t GetTrackPointCount(const T_TRACK *track)
{
    return track->points.data != nullptr ? track->points.used : 0;
}

uint32_t GetTrackTurnCount(const T_TRACK *track)
{
    return track->turns.data != nullptr ? track->turns.used : 0;
}

// Clamps like GetTrack: callers may ask for index + 1 at the end and get the last point again.
T_TRACK_INFO *GetTrackPoint(T_TRACK *track, uint32_t index)
{
    const uint32_t count = GetTrackPointCount(track);
    if (count == 0) {
        return nullptr;
    }
    return static_cast<T_TRACK_INFO *>(GetTableEntry(&track->points, index < count ? index : count - 1));
}

T_TURN *GetTrackTurn(T_TRACK *track, uint32_t index)
{
    const uint32_t count = GetTrackTurnCount(track);
    if (count == 0) {
        return nullptr;
    }
    return static_cast<T_TURN *>(GetTableEntry(&track->turns, index < count ? index : count - 1));
}

// Expects the turns in order along the track. With turns over 1-3 and 5-7, point 3 already gives
// the second, because last must be greater than the index. The turn found may still lie ahead, so
// a caller must check first itself.
T_TURN *FindTurnForPoint(T_TRACK *track, uint32_t index)
{
    const uint32_t count = GetTrackTurnCount(track);
    for (uint32_t i = 0; i < count; i++) {
        if (GetTrackTurn(track, i)->last > index) {
            return GetTrackTurn(track, i);
        }
    }
    // Count is one past the end, which the look-up clamps to the last turn, or null when there are
    // none.
    return GetTrackTurn(track, count);
}

T_TURN *FindTurnByName(T_TRACK *track, const char *name)
{
    return FindNamed(GetTrackTurnCount(track), [track](uint32_t i) { return GetTrackTurn(track, i); }, name);
}
