// The packed player record (the form in which a profile is saved, uploaded and sent to a
// peer), the game configuration record and the players file: the configuration record, then
// the packed "Players", then the packed "Computer Players", kept as the block of the game
// configuration's tool set-up. All little-endian and written field by field: the record is a
// file format, never a memory image, so run-time slots are written as 0 and ignored on read
// and reserved bytes travel as they stand.
// A record from outside is read by the same bounded reader: every count, text length and size
// is checked against the record before anything of it is applied, its settings are clamped to
// their ranges and its name must be able to name a file.
// Sections: the player record, the configuration record, the players file.
#pragma once
#include <cstdint>
#include "game/players/players.h"

// ---- the player record -------------------------------------------------------------------------

constexpr uint32_t PLAYER_RECORD_BASE = 2380;       // the fixed part and the five text sizes
constexpr uint32_t PLAYER_CATEGORY_IMAGE = 128;
constexpr uint32_t PLAYER_DEVICE_IMAGE = 168;
constexpr uint32_t PLAYER_VEHICLE_IMAGE = 64;
constexpr uint32_t PLAYER_ACCESS_MAX = 255;         // the record counts them in a byte

// Refreshes the three counts and the access count in the player; the packed size.
uint32_t Game_GetPlayerRecordSize(T_PLAYER *player);
// Stores the total size into the player and writes the record; the end of the written bytes.
// The buffer holds at least Game_GetPlayerRecordSize bytes.
uint8_t *Game_PackPlayer(T_PLAYER *player, uint8_t *buffer);
// Appends a player to the list filled from the record of at most size bytes (with read
// records: its records file opened too); the end of the record, or null when the record is
// refused whole (then nothing of it is applied). The player is given back through restored.
const uint8_t *Game_RestorePlayerFromConfig(t_List *list, const uint8_t *record, uint32_t size, bool readrecords,
                                            T_PLAYER **restored = nullptr);
// The settings a record carries, brought into their ranges.
void Game_ClampPlayerSettings(T_PLAYER_FIXED *fixed);

// ---- the configuration record ------------------------------------------------------------------

// The values of a new record of that version.
void Game_NewConfigRecord(T_GAME_CONFIG *config, uint16_t major, uint16_t minor);
void Game_WriteConfigRecord(const T_GAME_CONFIG *config, uint8_t *out);   // GAME_CONFIG_SIZE bytes
// False, the record untouched, when fewer than GAME_CONFIG_SIZE bytes are given.
bool Game_ReadConfigRecord(T_GAME_CONFIG *config, const uint8_t *bytes, uint32_t size);

// ---- the players file ---------------------------------------------------------------------------

// Opens the game configuration's tool set-up of the name, or makes it; a block of another
// version (or too short to hold the record) gives a new record of this one. Leftover temporary
// files of an interrupted save go. The record becomes _GameBase.config.
T_GAME_CONFIG *Game_OpenGameConfig(const char *name, uint16_t major, uint16_t minor);
// Releases _GameBase.config and its set-up (nothing is saved).
void Game_CloseGameConfig();
// Reads the players of the players file: "Players" with their records files, then "Computer
// Players"; the counts become those read, the player of the slot-0 index becomes active.
void RestorePlayersFromConfig();
// Game_SavePlayers (players.h) writes the file image into the set-up's block; saving the set-up
// (Game_SavePlayerInfo) writes it to disk, replacing the old file atomically.
