// The save stream: a text file begun by name and filled by appended texts, for the tools
// that write sources and scripts. Each "\n" is written as CR LF. The file is written whole
// when the next file is begun or the stream is ended: a temporary file in the target's
// folder, every write checked, flushed and renamed over the target, so a failed stream
// leaves the target as it was. One stream per process.
// Sections: the stream.
#pragma once
#include <cstdint>

// ---- the stream -----------------------------------------------------------------------------

// Finishes the file begun before (see EndSaveFile) and begins `path`, taken from the current
// folder now; a null or empty path begins nothing.
void InitSaveFile(const char *path);
void SavePrint(const char *text);          // appended to the file begun last; nothing without one
// Writes the file begun last; true when every write and the rename succeeded (also when no
// file was begun). A failure logs one line.
bool EndSaveFile();
