// Ghost files: the replay of the player's best run on a level with a vehicle, kept under
// "Resources\\Ghosts" as "<event>_<vehicle>.ghost".
#pragma once
#include <cstdint>

constexpr uint32_t GHOST_WORD_OFFSET = 5232;   // the replay's game word in a ghost file
constexpr uint32_t GHOST_NAME_MAX = 512;

// The ghost file of the event and vehicle; false (out emptied) when either name could leave
// the ghost folder or does not name a file unchanged.
bool Game_GhostFileName(char *out, uint32_t size, const char *eventname, const char *vehiclename);
// The kept ghost's word rewritten: only in a file of at least 5,236 bytes that LoadReplay
// accepts, the whole file written again atomically; false, the file untouched, otherwise.
bool Game_KeepGhostWord(const char *path, uint32_t word);
