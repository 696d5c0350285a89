// Inside the script reader and writer: the token scanner and the shared-text helpers.
#pragma once
#include <cstdint>
#include "exec/script.h"

enum class ScriptToken { End, Word, Quoted, Comment };

// Scans one word from cursor (moved behind it) into dest, cut to destsize - 1 characters.
// Comment: a comment stood where a word would start (dest is empty).
ScriptToken ScanScriptWord(const char *&cursor, const char *end, char *dest, uint32_t destsize);
ScriptToken ReadScriptToken(t_Script *script);        // into the script's word; sets the end flag
// Whether the "[" at p has its "]" on the same line: only then does it start a marker.
bool ClosedOnLine(const char *p, const char *end);
// The "[" of the marker, with the cursor behind its "]"; null when there is none.
const char *FindScriptMarker(t_Script *script, const char *name, const char *from);
void ReleaseScriptText(t_Script *script);
bool AdoptScriptText(t_Script *script, char *block, uint32_t size);  // block: exec memory
