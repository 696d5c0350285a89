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

struct t_Replay;
constexpr uint8_t GAME_CAR_GHOST = 0x80;       // object flag of the ghost's car

// The ghost of the first local player's event and vehicle added to the race being installed:
// the ghost's player of the in-race base, its replay held until the level's replay links it
// (Game_BindLevelReplay), and its car of driver kind 3. A missing, damaged or foreign ghost
// leaves the race without a replay: the car then drives with the first local player's record.
void Game_LoadGhost();
// The ghost's player, its replay and the rolling start's hook go (the race's end).
void Game_RemoveGhostPlayer();
// The held ghost becomes the linked replay of the level's replay, in play mode.
void Game_LinkGhostReplay(t_Replay *level);
// The held ghost leaves the level's replay before that is freed.
void Game_UnlinkGhostReplay(t_Replay *level);
// The ghost's text for the online banner: its player's name, empty without a ghost replay.
const char *Game_GetGhostText();
