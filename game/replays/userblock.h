// The replay user block: the players of a recorded race as the game stores them with each
// replay and ghost. A file format in the record's 32-bit layout, little-endian, written field
// by field: run-time references travel as zeros and are rebuilt when read.
#pragma once
#include <cstdint>
#include "exec/strings.h"

struct T_PLAYER;

constexpr uint32_t REPLAY_BLOCK_CARS = 16;
constexpr uint32_t REPLAY_BLOCK_PLAYER_IMAGE = 2672;   // run-time part, then the saved fixed part
constexpr uint32_t REPLAY_BLOCK_PLAYER_RUNTIME = 312;
constexpr uint32_t REPLAY_BLOCK_CONFIG_IMAGE = 64;
constexpr uint32_t REPLAY_BLOCK_CONFIGS = 42752;
constexpr uint32_t REPLAY_BLOCK_VEHICLE_SIZES = 43776;
constexpr uint32_t REPLAY_BLOCK_PLAYER_SIZES = 43840;
constexpr uint32_t REPLAY_BLOCK_FEEDBACK = 43968;
constexpr uint32_t REPLAY_BLOCK_EVENT = 44000;         // STRING slot {0, size}
constexpr uint32_t REPLAY_BLOCK_CAMERA = 44008;        // STRING slot {0, size}
constexpr uint32_t REPLAY_BLOCK_SIZE = 44016;
constexpr uint32_t REPLAY_BLOCK_LOCAL = 44020;
constexpr uint32_t REPLAY_BLOCK_COMPUTER = 44022;
constexpr uint32_t REPLAY_BLOCK_NAMES = 68600;         // the texts after the fixed layout
constexpr uint32_t REPLAY_BLOCK_SNAPSHOT = 492;        // the first car's snapshot picture
constexpr uint32_t REPLAY_BLOCK_SNAPSHOT_BYTES = 2048;
constexpr uint32_t REPLAY_BLOCK_SETTINGS = 8;

// What a block holds, its texts pointing into the block.
struct T_REPLAY_BLOCK_CAR {
    const char *player, *vehicle, *skin;   // null when the size is 0
    float settings[REPLAY_BLOCK_SETTINGS];
    uint16_t feedback;
};

struct T_REPLAY_BLOCK {
    T_REPLAY_BLOCK_CAR cars[REPLAY_BLOCK_CARS];
    const char *event, *camera;
    const uint8_t *snapshot;               // REPLAY_BLOCK_SNAPSHOT_BYTES
    uint32_t size;
    uint16_t localplayers, computerplayers;
};

// The block for the cars of the running race (the in-race base's racers); the camera name is
// the first view's. A block of *size bytes (at most REPLAY_USER_MAX) to be freed with FreeMem,
// or null when memory is short or it would be too large.
uint8_t *Game_BuildReplayUserBlock(uint32_t *size, const char *cameraname = nullptr);
// Checks the block size, the 16 car entries and every text against the block's end before any
// of it is used; false for a block that is damaged or truncated.
bool Game_ParseReplayUserBlock(const uint8_t *block, uint32_t size, T_REPLAY_BLOCK *out);
// The event and camera names of the block into the two texts; false, nothing changed, when
// the block is refused.
bool Game_ReadReplayNames(const uint8_t *block, uint32_t size, STRING *eventname, STRING *cameraname);
// The ghost's player from the block's first car: force feedback, player name, vehicle
// configuration (the node's links kept) with its texts, and the snapshot; false, the player
// unchanged, when the block is refused.
bool Game_ApplyGhostReplayBlock(T_PLAYER *ghost, const uint8_t *block, uint32_t size);
