// Track information files (".tti"): per track its settings, the recorded values of its
// points and its turns' settings, kept between runs. Little-endian, no resource header;
// written in version 1010, read in 1010, 1009 and 1008. A file is matched to the world's
// tracks by track and turn names; points are kept only when their count still matches.
// Sections: versions and limits, files, streams.
#pragma once
#include <cstdint>
#include "exec/tables.h"

struct T_RFILE;

// ---- versions and limits -------------------------------------------------------------------

constexpr uint32_t TTI_VERSION = 1010;
constexpr uint32_t TTI_VERSION_EXTRA_BYTE = 1009;   // a byte after every name
constexpr uint32_t TTI_VERSION_OLD = 1008;          // old point and turn records, skipped
constexpr uint32_t TTI_POINT_RECORD = 16;           // bytes
constexpr uint32_t TTI_OLD_POINT_RECORD = 92;
constexpr uint32_t TTI_OLD_TURN_RECORD = 180;
constexpr uint32_t TTI_MAX_TRACKS = 64;
constexpr uint32_t TTI_MAX_POINTS = 100000;         // points, and turns, of one track
constexpr uint32_t TTI_MAX_NAME = 255;              // bytes of a name, its end not counted

// ---- files ---------------------------------------------------------------------------------

// ".tti" is added to a name without an extension. False when the file cannot be opened or
// its write failed (the old file is kept then).
bool SaveTrackInfoFile(T_TABLE *tracks, const char *name);
// False when the file cannot be opened or read, or a known track's block did not read whole;
// what did read is kept. Every track read gets its speeds computed.
bool LoadTrackInfoFile(T_TABLE *tracks, const char *name);

// ---- streams -------------------------------------------------------------------------------

// The reader of LoadTrackInfoFile over an open stream; name is for the messages.
bool ReadTrackInfoStream(T_TABLE *tracks, T_RFILE *stream, const char *name);
