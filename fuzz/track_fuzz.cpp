// libFuzzer target over track information files: the input is a ".tti" read against a
// world of two tracks, "A" (three points, the turns "T1" and "T2") and "B" (one point), so
// that matched and unmatched blocks, point checks and turn names all run. The tracks are
// made afresh for every input; reading may change their settings, never their tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "exec/tables.h"
#include "fuzzing.h"
#include "track/track.h"

namespace {

void AddTrack(T_TABLE *tracks, const char *name, uint32_t points, uint32_t turns)
{
    T_TRACK *track = static_cast<T_TRACK *>(NewTableEntry(tracks, 2));
    InitTrack(track);
    AllocString(name, &track->name);
    track->code = GetTrackNameCode(name);
    AddTable(&track->points, sizeof(T_TRACK_INFO), points + 1);
    for (uint32_t i = 0; i < points; i++) {
        T_TRACK_INFO point = {};
        point.position = {10.0f * float(i), 0.0f, 0.0f};
        point.leftwidth = point.rightwidth = 10.0f;
        AddTableEntry(&track->points, &point);
    }
    AddTable(&track->turns, sizeof(T_TURN), turns + 1);
    for (uint32_t i = 0; i < turns; i++) {
        T_TURN turn;
        InitTurn(&turn);
        turn.first = turn.entry = i;
        turn.last = turn.exit = i + 1;
        AllocString(i == 0 ? "T1" : "T2", &turn.name);
        AddTrackTurn(track, &turn);
    }
    InitTrackInfo(track);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (fuzzing::SetUp(), true);
    (void)ready;
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    T_TABLE tracks;
    InitTable(&tracks, sizeof(T_TRACK));
    AddTrack(&tracks, "A", 3, 2);
    AddTrack(&tracks, "B", 1, 0);
    T_RFILE f = fuzzing::MemoryStream(data, size, 0);
    if (ReadTrackInfoStream(&tracks, &f, "fuzz")) {
        LinkAlternateTracks(&tracks, true);
    }
    if (GetTrackPointCount(GetTrack(&tracks, 0)) != 3 || GetTrackTurnCount(GetTrack(&tracks, 0)) != 2) {
        std::abort();
    }
    FreeWorldTracks(&tracks);
    return 0;
}
