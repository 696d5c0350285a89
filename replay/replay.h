// Replays: the control records of the cars, frame by frame, with a snapshot of the world's
// state at the start of every chunk, in a ring of chunks of a fixed size. Playing back feeds
// the records to the cars again and restores the snapshots, so that the simulation follows
// the recording bit for bit. Replays are resources of type 280 in the list "Replays", kept
// as ".replay" files in "Resources\\Replays", each tagged with the simulation that made it.
// Sections: limits and flags, the record, the resource, set-up and modes, frames, files,
// the car hooks.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/resources.h"

class cDynWorld;
class cCar;

// ---- limits and flags ------------------------------------------------------------------------

constexpr uint32_t REPLAY_RECORD_SIZE = 5552;   // bytes of the record in a file
constexpr uint32_t REPLAY_CHUNKS = 256;
constexpr uint32_t REPLAY_VEHICLES = 16;
constexpr uint32_t REPLAY_OBJECTS = 64;
constexpr uint32_t REPLAY_FRAME_SIZE = 12;      // bytes of a car's control record
constexpr uint32_t REPLAY_RESERVED = 24;        // bytes at the record's start: the tag, then zeros
constexpr uint32_t REPLAY_TAG_SIZE = 16;
constexpr uint32_t REPLAY_USER_MAX = 1u << 20;  // bytes of a user block a file may carry
constexpr uint32_t REPLAY_VERSION = 1;
constexpr uint32_t REPLAY_IDENTIFIER = 'P' | 'L' << 8 | 'A' << 16 | uint32_t('Y') << 24;

enum : uint16_t {
    REPLAY_LOOP = 0x2,               // a linked replay restarts; running out ends without the callback
    REPLAY_RECORD_SECOND = 0x8,      // record into the second replay
    REPLAY_PLAY_SECOND = 0x10,       // play from the second replay
    REPLAY_RESTORING = 0x40,         // while chunk 0's states are being restored
    REPLAY_TICK_SNAPSHOT = 0x100,    // in memory: the step took this chunk's snapshot already
    // In memory, never saved: play restores only the first chunk's snapshot and then steps
    // the world on the recorded controls alone (a re-simulation that verifies a recording).
    REPLAY_RESIMULATE = 0x200,
    REPLAY_RESIMULATING = 0x400,     // in memory: the first snapshot of a re-simulation is restored
};

enum : uint16_t {
    REPLAY_MODE_RECORD = 1,
    REPLAY_MODE_STOPPED = 3,
    REPLAY_MODE_PLAY = 4,
    REPLAY_MODE_FINISHED = 5,
};

constexpr uint32_t REPLAY_CHUNK_SNAPSHOT = 0x1;   // chunk flag: the state buffer holds a snapshot
constexpr uint8_t OBJECT_NOT_REPLAYED = 0x4;      // object flag: left out of the snapshots

// ---- the record ------------------------------------------------------------------------------

struct t_Replay;
typedef void (*t_ReplayCallback)(t_Replay *replay, uint32_t code);

struct T_REPLAY_CHUNK {
    uint8_t *state;                  // state size bytes; owned
    uint8_t *frames;                 // chunk frame size bytes; owned
    uint16_t frameindex;
    uint16_t written;                // frames written
    uint16_t vehicleindex;
    uint16_t reserved;
    uint32_t flags;                  // REPLAY_CHUNK_
};

// In memory with the host's references and its resource node (which a file's first 24
// bytes stand for: there they hold the simulation tag, then zeros); in a file the 5552-byte
// record of SaveReplay.
struct t_Replay {
    T_RESOURCE resource;             // kept by InitReplay and SetupReplay
    T_REPLAY_CHUNK chunks[REPLAY_CHUNKS];
    cDynWorld *world;                // not owned
    t_Replay *linked;                // owned: played or restarted with this one
    t_Replay *second;                // owned: recorded into or played from
    t_ReplayCallback callback;       // called with (replay, 5) when playback runs out
    void *userblock;                 // owned when usersize is not 0
    uint32_t usersize;
    uint16_t current;                // chunk
    uint16_t end;                    // the first chunk not yet written
    uint8_t chunkbits[REPLAY_CHUNKS / 8];   // bit i: chunk i holds recorded frames
    uint16_t flags;                  // REPLAY_ flags
    uint16_t mode;                   // REPLAY_MODE_
    uint16_t vehicles;               // per frame
    uint16_t objects;                // snapshotted
    uint16_t framesize;              // bytes of one vehicle's record
    uint16_t frames;                 // per chunk
    uint16_t marker;                 // 65535
    uint16_t chunkcount;
    uint32_t gameword;               // the race game's own word (a ghost's), kept as it stands
    uint32_t statesize;              // bytes of one snapshot: the world's state size
    uint32_t chunkframesize;         // framesize x vehicles x frames
    uint32_t stateoffsets[REPLAY_OBJECTS];     // in a snapshot, by object of the world's list
    uint32_t vehicleoffsets[REPLAY_VEHICLES];  // in a frame buffer, by vehicle
};

// ---- the resource ----------------------------------------------------------------------------

extern t_List _Replays;              // "Replays"

void AddReplayResourceHandler();
// 0 a zeroed record (null when memory is short), 2 the record made by 0, 3 frees the
// record; others 0.
uintptr_t ReplayResourceHandler(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
// The scene's release hook: FreeReplay, then the record.
void DeleteReplay(t_Replay *replay);

// ---- set-up and modes ------------------------------------------------------------------------

// Zeroes the record after its resource node.
void InitReplay(t_Replay *replay);
// False, logged, when a count is out of its limits, the world holds more than 64 objects
// or memory is short (then nothing is held).
bool SetupReplay(t_Replay *replay, cDynWorld *world, uint16_t frames, uint16_t vehicles, uint16_t objects,
                 uint16_t framesize, uint16_t chunks, t_ReplayCallback callback);
// A loaded replay meets the world it plays in: false, logged, when the world's state size
// or objects differ from the recording's.
bool SetReplayWorld(t_Replay *replay, cDynWorld *world);
void SetReplayMode(t_Replay *replay, uint16_t mode);
void ResetReplayChunk(t_Replay *replay);
uint16_t NextReplayChunk(const t_Replay *replay, uint16_t chunk);
void RestartReplay(t_Replay *replay);
void FreeReplay(t_Replay *replay);

// ---- frames ----------------------------------------------------------------------------------

uint32_t RecordReplayFrame(t_Replay *replay, const void *record);
uint32_t PlayReplayFrame(t_Replay *replay, void *record, uint32_t skip);
void SaveReplayObjectStates(t_Replay *replay, uint32_t skip);
void LoadReplayObjectStates(t_Replay *replay, uint32_t skip);
void ApplyReplayFrame(t_Replay *replay);
// Between two steps: the snapshot of a chunk about to start, taken when recording, restored
// (or taken afresh) when playing. RecordReplayFrame and PlayReplayFrame then take none.
void TakeReplayChunkSnapshot(t_Replay *replay);

// ---- files -----------------------------------------------------------------------------------

// The tag of this build's simulation.
const uint8_t *GetSimulationTag();
bool SaveReplay(t_Replay *replay, const char *name, void *userblock, uint32_t size);
// Refuses, logged, a file of another simulation or any damage; then nothing is held.
bool LoadReplay(t_Replay *replay, const char *name);

// ---- the car hooks ---------------------------------------------------------------------------

// The cars of a world record into and play from the replay of the world's scene, whose
// snapshots are taken and restored at the start of the world's step, before anything moves.
void InstallReplayHooks();
void RemoveReplayHooks();
