// Replays: the resource type, the chunk ring, recording and playback, the files and the
// car hooks.
#include "replay/replay.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include "car/carobject.h"
#include "car/gameservices.h"
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/rfile.h"
#include "object/dynamics.h"
#include "replay/simtag.h"
#include "vision/scene.h"
#include "vision/scenelinks.h"

// Records the cars' controls frame by frame into a ring of chunks, with snapshots of the world's
// state, plays them back into the cars, and writes or reads the ring as a resource file. StepHook
// saves or restores the state at a chunk's start; then each car's hook call writes or reads one
// vehicle slot. Recording and playback share one position: the current chunk with its frameindex
// and vehicleindex. Frames carry no car identity, so playback must ask for them in the order they
// were recorded. SetupReplay or LoadReplay comes first, and a loaded replay needs SetReplayWorld
// before it plays.
t_List _Replays;

namespace {

constexpr uint32_t kHandlerSize = 124;
constexpr uint16_t kMarker = 65535;

// Offsets of the record in a file.
enum : uint32_t {
    // The chunk table runs from 24 to 5144, which is 256 entries of 20 bytes, and the 32 bytes at
    // AT_BITS give those 256 chunks one bit each. The state offsets fill 5232 to 5488, 64 values
    // of 4 bytes. Moving one offset changes the file format for every saved replay.
    AT_CHUNKS = 24,
    CHUNK_ENTRY = 20,
    AT_WORLD = 5144,
    AT_USERSIZE = 5164,
    AT_CURRENT = 5168,
    AT_END = 5170,
    AT_BITS = 5172,
    AT_FLAGS = 5204,
    AT_MODE = 5206,
    AT_VEHICLES = 5208,
    AT_OBJECTS = 5210,
    AT_FRAMESIZE = 5212,
    AT_FRAMES = 5214,
    AT_MARKER = 5216,
    AT_CHUNKCOUNT = 5218,
    AT_GAMEWORD = 5220,
    AT_STATESIZE = 5224,
    AT_CHUNKFRAMESIZE = 5228,
    AT_STATEOFFSETS = 5232,
    AT_VEHICLEOFFSETS = 5488,
};
// Ties the last table to the record's size: a change of REPLAY_VEHICLES that is not matched in the
// offsets above stops the build.
static_assert(AT_VEHICLEOFFSETS + 4 * REPLAY_VEHICLES == REPLAY_RECORD_SIZE);

uint32_t PlayFrame(t_Replay *replay, void *record, uint32_t skip, bool *copied);
bool AdvanceFrame(t_Replay *source);
void ChunkStart(t_Replay *source, uint32_t skip);
bool FindRecordedChunk(t_Replay *source);

cObject *ObjectOf(const T_PTR_NODE *node)
{
    return static_cast<cObject *>(node->object);
}

bool ChunkBit(const t_Replay *r, uint32_t chunk)
{
    // Chunk 10, for example, is bit 2 of byte 1.
    return (r->chunkbits[chunk / 8] >> (chunk % 8)) & 1;
}

void SetChunkBit(t_Replay *r, uint32_t chunk)
{
    r->chunkbits[chunk / 8] = uint8_t(r->chunkbits[chunk / 8] | 1 << (chunk % 8));
}

void FreeChunks(t_Replay *r)
{
    for (uint32_t i = 0; i < REPLAY_CHUNKS; i++) {
        T_REPLAY_CHUNK &c = r->chunks[i];
        if (c.state != nullptr) {
            // FreeMem is given the size from the replay, not from the chunk, so statesize and
            // chunkframesize must keep their values for as long as any chunk holds memory.
            FreeMem(c.state, r->statesize);
        }
        if (c.frames != nullptr) {
            FreeMem(c.frames, r->chunkframesize);
        }
        c.state = c.frames = nullptr;
    }
}

bool Paused()
{
    return _Dynamics != nullptr && (_Dynamics->flags.load() & DYNAMICS_PAUSE) != 0;
}

// The state offsets of the world's first 64 objects: after the world's own record, each
// object's state follows the one before it.
void WorldOffsets(cDynWorld *world, uint32_t *offsets, uint32_t *count)
{
    // With objects of 100 and 60 bytes the offsets are WORLD_STATE_SIZE and WORLD_STATE_SIZE +
    // 100. They follow the list order, so an object added, removed or moved in the list shifts
    // those after it.
    uint32_t at = WORLD_STATE_SIZE, k = 0;
    for (T_PTR_NODE *n = world->objects.First(); n != nullptr && k < REPLAY_OBJECTS; n = cPtrList::Next(n)) {
        offsets[k++] = at;
        at += ObjectOf(n)->GetStateSize();
    }
    *count = k;
}

// Moves the source on to its next chunk with recorded frames; false after a whole round
// without one.
bool FindRecordedChunk(t_Replay *source)
{
    for (uint32_t tries = 0; tries < source->chunkcount; tries++) {
        // The bit alone is not enough: recording leaves it set on an old chunk it has just emptied
        // for reuse, and only the written count shows that no frame is there yet.
        if (ChunkBit(source, source->current) && source->chunks[source->current].written != 0) {
            return true;
        }
        source->current = NextReplayChunk(source, source->current);
        // The chunk moved onto starts at its first slot, since an earlier pass may have left its
        // position elsewhere.
        source->chunks[source->current].frameindex = source->chunks[source->current].vehicleindex = 0;
        if (source->flags & REPLAY_LOOP) {
            source->mode = REPLAY_MODE_FINISHED;
        }
    }
    return false;
}

void RunOut(t_Replay *replay, t_Replay *source)
{
    if (source->flags & REPLAY_LOOP) {
        source->mode = REPLAY_MODE_FINISHED;
        return;
    }
    // When the frames come from the second replay, neither replay's mode changes here, but the
    // callback still reports the end. A looping source has already returned above, without the
    // callback.
    if (!(replay->flags & REPLAY_PLAY_SECOND)) {
        source->mode = REPLAY_MODE_FINISHED;
    }
    if (replay->callback != nullptr) {
        replay->callback(replay, REPLAY_MODE_FINISHED);
    }
}

// The chunks that hold frames, in ring order from the oldest to `last`: the oldest is found
// going back from `last` over the chunks that hold frames, so a chunk a recording moved into
// and left empty (its bit still set) never counts as the oldest of a replay that plays.
uint32_t RingOrder(const t_Replay *r, uint16_t *order, uint16_t last)
{
    if (r->chunkcount == 0) {
        return 0;
    }
    const auto holds = [r](uint16_t chunk) {
        const T_REPLAY_CHUNK &c = r->chunks[chunk];
        return c.frames != nullptr && ChunkBit(r, chunk) && c.written != 0;
    };
    // With 4 full chunks and last = 1, the walk back goes over 0 and 3 to 2, and the order becomes
    // 2, 3, 0, 1. The loop takes at most chunkcount - 1 steps, so it cannot go round the ring
    // twice.
    uint16_t oldest = last;
    for (uint32_t i = 1; i < r->chunkcount; i++) {
        const uint16_t before = uint16_t((oldest + r->chunkcount - 1) % r->chunkcount);
        if (before == last || !holds(before)) {
            break;
        }
        oldest = before;
    }
    uint32_t kept = 0;
    uint16_t chunk = oldest;
    for (uint32_t i = 0; i < r->chunkcount; i++) {
        const T_REPLAY_CHUNK &c = r->chunks[chunk];
        // The first chunk is taken without the bit and count tests, so a replay with memory but no
        // frames still gives one chunk. A later chunk without frames ends the list: a recording
        // that has just moved into an empty chunk is listed up to the chunk before it.
        if (c.frames == nullptr || (i > 0 && (!ChunkBit(r, chunk) || c.written == 0))) {
            break;
        }
        order[kept++] = chunk;
        if (chunk == last) {
            break;
        }
        chunk = NextReplayChunk(r, chunk);
    }
    return kept;
}

// A recording ends at the chunk being written; a replay that plays, wherever its playback
// stands, at its last kept chunk (`end` is the first one not written).
uint16_t LastKeptChunk(const t_Replay *r)
{
    // Adding chunkcount before subtracting 1 keeps the sum from going below zero: with 4 chunks,
    // end 0 gives 3 and end 3 gives 2.
    return r->mode == REPLAY_MODE_RECORD ? r->current : uint16_t((r->end + r->chunkcount - 1) % r->chunkcount);
}

// ---- the record in a file ----

void EncodeRecord(const t_Replay *r, uint8_t *b, const uint16_t *order, uint32_t kept)
{
    std::memset(b, 0, REPLAY_RECORD_SIZE);
    std::memcpy(b, GetSimulationTag(), REPLAY_TAG_SIZE);
    for (uint32_t i = 0; i < kept; i++) {
        // The ring is unrolled here: entry i describes the i-th oldest chunk, whatever its index
        // in memory. A loaded replay can therefore start at chunk 0 even if the recording had
        // wrapped.
        const T_REPLAY_CHUNK &c = r->chunks[order[i]];
        uint8_t *e = b + AT_CHUNKS + i * CHUNK_ENTRY;
        // references are written as 0: a file carries no address of this process
        PutLe16(e + 10, c.written);
        // Only the oldest chunk's state goes into the file, so only entry 0 may claim a snapshot.
        PutLe32(e + 16, i == 0 ? REPLAY_CHUNK_SNAPSHOT : 0);
        b[AT_BITS + i / 8] = uint8_t(b[AT_BITS + i / 8] | 1 << (i % 8));
    }
    PutLe32(b + AT_USERSIZE, r->usersize);
    PutLe16(b + AT_CURRENT, 0);
    // 3 kept chunks of 4 give end 3, while 4 of 4 give 0. KeptChunks undoes this, using chunk 1's
    // bit to tell a full ring from a single chunk.
    PutLe16(b + AT_END, uint16_t(kept % r->chunkcount));
    PutLe16(b + AT_FLAGS, uint16_t(r->flags & REPLAY_LOOP));
    PutLe16(b + AT_MODE, r->mode);
    PutLe16(b + AT_VEHICLES, r->vehicles);
    PutLe16(b + AT_OBJECTS, r->objects);
    PutLe16(b + AT_FRAMESIZE, r->framesize);
    PutLe16(b + AT_FRAMES, r->frames);
    PutLe16(b + AT_MARKER, r->marker);
    PutLe16(b + AT_CHUNKCOUNT, r->chunkcount);
    PutLe32(b + AT_GAMEWORD, r->gameword);
    PutLe32(b + AT_STATESIZE, r->statesize);
    PutLe32(b + AT_CHUNKFRAMESIZE, r->chunkframesize);
    for (uint32_t k = 0; k < REPLAY_OBJECTS; k++) {
        PutLe32(b + AT_STATEOFFSETS + 4 * k, r->stateoffsets[k]);
    }
    for (uint32_t k = 0; k < REPLAY_VEHICLES; k++) {
        PutLe32(b + AT_VEHICLEOFFSETS + 4 * k, r->vehicleoffsets[k]);
    }
}

void DecodeRecord(t_Replay *r, const uint8_t *b)
{
    // This clears the chunk pointers without freeing them, so the replay must hold no memory by
    // now; LoadReplay calls FreeReplay first. The stored mode, current chunk and chunk flags are
    // not read back: LoadReplay sets them itself.
    InitReplay(r);
    for (uint32_t i = 0; i < REPLAY_CHUNKS; i++) {
        const uint8_t *e = b + AT_CHUNKS + i * CHUNK_ENTRY;
        r->chunks[i].written = Le16(e + 10);
    }
    r->usersize = Le32(b + AT_USERSIZE);
    r->end = Le16(b + AT_END);
    std::memcpy(r->chunkbits, b + AT_BITS, sizeof(r->chunkbits));
    r->flags = uint16_t(Le16(b + AT_FLAGS) & REPLAY_LOOP);
    r->vehicles = Le16(b + AT_VEHICLES);
    r->objects = Le16(b + AT_OBJECTS);
    r->framesize = Le16(b + AT_FRAMESIZE);
    r->frames = Le16(b + AT_FRAMES);
    r->marker = Le16(b + AT_MARKER);
    r->chunkcount = Le16(b + AT_CHUNKCOUNT);
    r->gameword = Le32(b + AT_GAMEWORD);
    r->statesize = Le32(b + AT_STATESIZE);
    r->chunkframesize = Le32(b + AT_CHUNKFRAMESIZE);
    for (uint32_t k = 0; k < REPLAY_OBJECTS; k++) {
        r->stateoffsets[k] = Le32(b + AT_STATEOFFSETS + 4 * k);
    }
    for (uint32_t k = 0; k < REPLAY_VEHICLES; k++) {
        r->vehicleoffsets[k] = Le32(b + AT_VEHICLEOFFSETS + 4 * k);
    }
}

// The chunks a file holds: all of them when its end chunk is 0 and chunk 0 is not the
// only one recorded.
uint32_t KeptChunks(const t_Replay *r)
{
    if (r->end != 0) {
        return r->end;
    }
    // An end of 0 is ambiguous between a full ring and one chunk in a ring of one. With 4 chunks
    // and bit 1 set the answer is 4; with a chunkcount of 1 it is 1.
    return r->chunkcount > 1 && ChunkBit(r, 1) ? r->chunkcount : 1;
}

// Why a decoded record cannot be a replay, or null. remaining: bytes after the record.
const char *CheckRecord(const t_Replay *r, uint32_t remaining)
{
    // The counts are checked first because the loops and table lookups below use them as bounds.
    // Nothing is allocated from the record until all these tests have passed.
    if (r->chunkcount == 0 || r->chunkcount > REPLAY_CHUNKS || r->end >= r->chunkcount) {
        return "its chunk count or end chunk";
    }
    if (r->vehicles == 0 || r->vehicles > REPLAY_VEHICLES || r->objects > REPLAY_OBJECTS) {
        return "its vehicle or object count";
    }
    if (r->framesize != REPLAY_FRAME_SIZE || r->frames == 0 || r->marker != kMarker) {
        return "its frame size or frames per chunk";
    }
    // The size must equal the product of its factors: 12-byte frames for 2 vehicles and 100 frames
    // a chunk need exactly 2400.
    if (r->chunkframesize != uint32_t(r->framesize) * r->vehicles * r->frames) {
        return "its chunk frame size";
    }
    if (r->statesize < WORLD_STATE_SIZE || r->usersize > REPLAY_USER_MAX) {
        return "its state size or user block";
    }
    for (uint32_t k = 0; k < r->objects; k++) {
        if (r->stateoffsets[k] < WORLD_STATE_SIZE || r->stateoffsets[k] > r->statesize) {
            return "a state offset";
        }
    }
    // One vehicle's frames lie together, so a vehicle offset must leave room for a whole run of
    // framesize * frames bytes. The sum is made in 64 bits, so a huge offset cannot wrap round to
    // a small one.
    const uint32_t run = uint32_t(r->framesize) * r->frames;
    for (uint32_t k = 0; k < r->vehicles; k++) {
        if (uint64_t(r->vehicleoffsets[k]) + run > r->chunkframesize) {
            return "a vehicle offset";
        }
    }
    const uint32_t kept = KeptChunks(r);
    for (uint32_t i = 0; i < REPLAY_CHUNKS; i++) {
        // The set bits must be exactly the first `kept` ones: a file has no gaps between its
        // chunks and no bits beyond them.
        if (ChunkBit(r, i) != (i < kept)) {
            return "its chunk bits";
        }
        // Only a replay that recorded nothing has a chunk without frames.
        const uint16_t written = r->chunks[i].written;
        if (i < kept && (written > r->frames || (written == 0 && kept > 1))) {
            return "a chunk's frame count";
        }
    }
    // One state, the kept chunks' frames and the user block must account for every byte after the
    // record. A file that is cut short or has extra bytes is refused before any of it is read.
    const uint64_t length = uint64_t(r->statesize) + uint64_t(kept) * r->chunkframesize + r->usersize;
    if (length != remaining) {
        return "its length";
    }
    return nullptr;
}

void DecodeFrame(const uint8_t *b, T_CONTROL_RECORD *r)
{
    r->buttons = Le32(b);
    r->accelerator = b[4];
    r->brake = b[5];
    r->pitchup = b[6];
    r->pitchdown = b[7];
    // Steering is the one signed value: -5 is stored as 251 and comes back as -5 through int8_t.
    r->steering = int8_t(b[8]);
    r->clutch = b[9];
}

void EncodeFrame(const T_CONTROL_RECORD &r, uint8_t *b)
{
    PutLe32(b, r.buttons);
    // The buttons take 4 bytes and these 8 follow, so a frame is 12 bytes. The last two are
    // written as 0 and DecodeFrame does not read them.
    const uint8_t bytes[8] = {r.accelerator, r.brake, r.pitchup, r.pitchdown, uint8_t(r.steering), r.clutch, 0, 0};
    std::memcpy(b + 4, bytes, 8);
}

t_Replay *ReplayOf(const cCar *car)
{
    cDynWorld *world = car->world;
    if (world == nullptr || world->scene == nullptr) {
        return nullptr;
    }
    t_Replay *replay = world->scene->replay;
    // The replay must also name this world. After SetReplayWorld with null, the scene may still
    // point to the replay, but the hooks then leave it alone.
    return replay != nullptr && replay->world == world ? replay : nullptr;
}

// A ghost car's frame: the linked ghost walked in the order it was recorded, without the
// end callback (a looping ghost starts again).
uint32_t PlayGhostFrame(t_Replay *ghost, void *record, bool *copied)
{
    *copied = false;
    if (ghost == nullptr || ghost->mode != REPLAY_MODE_PLAY || Paused() || !FindRecordedChunk(ghost)) {
        return 0;
    }
    ghost->flags &= uint16_t(~REPLAY_TICK_SNAPSHOT);
    T_REPLAY_CHUNK &c = ghost->chunks[ghost->current];
    // The ghost reads one vehicle slot a call from its own position. It does not call ChunkStart,
    // because restoring a whole snapshot would also move the other cars in the world.
    std::memcpy(record, c.frames + ghost->vehicleoffsets[c.vehicleindex] + uint32_t(c.frameindex) * ghost->framesize,
                ghost->framesize);
    *copied = true;
    if (AdvanceFrame(ghost)) {
        return 1;
    }
    // Back at chunk 0, frame 0, and with REPLAY_TICK_SNAPSHOT cleared above, the ghost meets
    // StartGhost's conditions again, so its car returns to the recorded starting state for the
    // next lap.
    if (ghost->flags & REPLAY_LOOP) {
        ResetReplayChunk(ghost);
        return 1;
    }
    // The last frame has already been copied, so a caller must look at `copied`, not at the
    // returned 0, to know whether the record is filled.
    ghost->mode = REPLAY_MODE_FINISHED;
    return 0;
}

// At the start of a ghost's first chunk, the ghost car takes the recorded car's state from the
// ghost's snapshot (the recorded car: the world's first local player's car); the world and the
// other objects go on as they are.
void StartGhost(cDynWorld *world, t_Replay *ghost)
{
    // REPLAY_TICK_SNAPSHOT is set once the state has been loaded and cleared when the ghost's next
    // frame is read, so the car is not put back twice for the same start.
    if (ghost == nullptr || ghost->mode != REPLAY_MODE_PLAY || _GameCarBase.replayfield == 0 || Paused() ||
        ghost->current != 0 || (ghost->flags & REPLAY_TICK_SNAPSHOT)) {
        return;
    }
    const T_REPLAY_CHUNK &c = ghost->chunks[0];
    if (c.frameindex != 0 || c.vehicleindex != 0 || c.state == nullptr || !(c.flags & REPLAY_CHUNK_SNAPSHOT)) {
        return;
    }
    cCar *ghostcar = nullptr;
    uint32_t recorded = REPLAY_OBJECTS, k = 0;
    // k counts every object, not just cars, because stateoffsets is indexed by position in the
    // world's list. If the local player's car is third in the list, its state is found at
    // stateoffsets[2].
    for (T_PTR_NODE *n = world->objects.First(); n != nullptr; n = cPtrList::Next(n), k++) {
        auto *car = n->node.type == PTRNODE_VEHICLE ? dynamic_cast<cCar *>(ObjectOf(n)) : nullptr;
        if (car == nullptr) {
            continue;
        }
        if (car->input.controltype == CONTROL_REPLAY2 && ghostcar == nullptr) {
            ghostcar = car;
        } else if (car->input.entity == 1 && recorded == REPLAY_OBJECTS && k < ghost->objects) {
            recorded = k;
        }
    }
    // The ghost car loads a state saved from another car, so its own state size has to fit between
    // that offset and the end of the snapshot.
    if (ghostcar == nullptr || recorded == REPLAY_OBJECTS ||
        uint64_t(ghost->stateoffsets[recorded]) + ghostcar->GetStateSize() > ghost->statesize) {
        return;
    }
    ghostcar->LoadState(c.state + ghost->stateoffsets[recorded]);
    ghost->flags |= REPLAY_TICK_SNAPSHOT;
}

bool PlayHook(cCar *car, uint32_t kind)
{
    t_Replay *replay = ReplayOf(car);
    if (replay == nullptr) {
        return false;
    }
    uint8_t frame[REPLAY_FRAME_SIZE];
    bool copied;
    const uint32_t more = kind == CONTROL_REPLAY2 ? PlayGhostFrame(replay->linked, frame, &copied)
                                                  : PlayFrame(replay, frame, 0, &copied);
    // The test is on `copied` because the last frame comes with a result of 0 and must still reach
    // the car. Without a copy, `frame` holds uninitialised bytes.
    if (!copied) {
        return false;
    }
    T_CONTROL_RECORD record;
    DecodeFrame(frame, &record);
    // Button bits outside CARBUTTON_DEFINED are dropped, whatever the recorded frame contains.
    record.buttons &= CARBUTTON_DEFINED;
    car->input.SetRecord(record);
    return more != 0;
}

void StepHook(cDynWorld *world)
{
    t_Replay *replay = world->scene != nullptr ? world->scene->replay : nullptr;
    if (replay != nullptr && replay->world == world) {
        // This goes first because it may restore all the recorded objects from a snapshot.
        // StartGhost then places the ghost car on top of that; in the other order its state could
        // be overwritten.
        TakeReplayChunkSnapshot(replay);
        StartGhost(world, replay->linked);
    }
}

void RecordHook(cCar *car, const T_CONTROL_RECORD *record)
{
    t_Replay *replay = ReplayOf(car);
    if (replay == nullptr) {
        return;
    }
    uint8_t frame[REPLAY_FRAME_SIZE];
    EncodeFrame(*record, frame);
    // Each call fills the next vehicle slot, so the number and order of recording cars per tick
    // must match the replay's vehicle count and the order in which the cars later play.
    RecordReplayFrame(replay, frame);
}

}  // namespace

// ---- the resource ----

uintptr_t ReplayResourceHandler(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block)
{
    switch (command) {
    case RCMD_CREATE:
        return reinterpret_cast<uintptr_t>(AllocMemC(sizeof(t_Replay)));
    case 2:
        return block != nullptr ? block->object : 0;
    case RCMD_CLOSE:
        if (block != nullptr && block->argument != 0) {
            // DeleteReplay also frees the replays linked to this one, so nothing else may go on
            // holding them after the resource closes.
            DeleteReplay(reinterpret_cast<t_Replay *>(block->argument));
        }
        return 0;
    default:
        return 0;
    }
}

void AddReplayResourceHandler()
{
    const T_RESOURCEH_INIT init = {RT_REPLAY, REPLAY_VERSION, REPLAY_IDENTIFIER, kHandlerSize, ReplayResourceHandler,
                                   nullptr, "Replay", "Resources\\Replays", ".replay", 0};
    NewResourceHandler(&init);
    AddResourceList(&_Replays, "Replays", nullptr, RT_REPLAY);
    // A scene frees the replay bound to it through this.
    _SceneHooks.freereplay = DeleteReplay;
}

void DeleteReplay(t_Replay *replay)
{
    if (replay == nullptr) {
        return;
    }
    // FreeReplay calls back here for `linked` and `second`. A replay owns both, so they must be
    // different objects and must not lead back to it, or memory would be freed twice.
    FreeReplay(replay);
    FreeMem(replay, sizeof(t_Replay));
}

// ---- set-up and modes ----

void InitReplay(t_Replay *replay)
{
    // The fields before `chunks` keep their values. No memory is released here, so a replay that
    // still holds chunks or a user block must go through FreeReplay first.
    constexpr size_t from = offsetof(t_Replay, chunks);
    std::memset(reinterpret_cast<uint8_t *>(replay) + from, 0, sizeof(t_Replay) - from);
}

bool SetupReplay(t_Replay *r, cDynWorld *world, uint16_t frames, uint16_t vehicles, uint16_t objects,
                 uint16_t framesize, uint16_t chunks, t_ReplayCallback callback)
{
    InitReplay(r);
    if (world == nullptr || frames == 0 || vehicles == 0 || vehicles > REPLAY_VEHICLES || objects > REPLAY_OBJECTS ||
        framesize == 0 || chunks == 0 || chunks > REPLAY_CHUNKS) {
        myprintf(0, "SetupReplay: Refused %u frames, %u vehicles, %u objects, %u bytes a frame, %u chunks",
                 unsigned(frames), unsigned(vehicles), unsigned(objects), unsigned(framesize), unsigned(chunks));
        return false;
    }
    r->chunkcount = chunks;
    r->callback = callback;
    // While recording, `end` stays one chunk ahead of `current`. Recording begins in chunk 0, so
    // it starts at 1.
    r->end = 1;
    r->mode = REPLAY_MODE_STOPPED;
    r->vehicles = vehicles;
    r->objects = objects;
    r->framesize = framesize;
    r->marker = kMarker;
    r->frames = frames;
    r->world = world;
    // A chunk holds each vehicle's frames as one run, not tick by tick. With 12-byte frames, 2
    // vehicles and 100 frames, the chunk is 2400 bytes and the vehicle offsets are 0 and 1200.
    r->chunkframesize = uint32_t(framesize) * vehicles * frames;
    r->statesize = world->GetWorldStateSize();
    uint32_t count = 0;
    WorldOffsets(world, r->stateoffsets, &count);
    uint32_t slot = 0, at = 0;
    for (T_PTR_NODE *n = world->objects.First(); n != nullptr && slot < vehicles; n = cPtrList::Next(n)) {
        if (n->node.type == PTRNODE_VEHICLE) {
            r->vehicleoffsets[slot++] = at;
            at += uint32_t(framesize) * frames;
        }
    }
    // Frames beyond the world's vehicles still get their own places.
    for (; slot < vehicles; slot++) {
        r->vehicleoffsets[slot] = at;
        at += uint32_t(framesize) * frames;
    }
    for (uint32_t i = 0; i < chunks; i++) {
        T_REPLAY_CHUNK &c = r->chunks[i];
        c.state = static_cast<uint8_t *>(AllocMemC(r->statesize));
        c.frames = static_cast<uint8_t *>(AllocMemC(r->chunkframesize));
        if (c.state == nullptr || c.frames == nullptr) {
            // The chunks allocated so far are released while their sizes are still known, and then
            // the record is cleared. A failed set-up leaves no half-filled ring.
            FreeReplay(r);
            InitReplay(r);
            return false;
        }
    }
    return true;
}

bool SetReplayWorld(t_Replay *r, cDynWorld *world)
{
    if (world == nullptr) {
        r->world = nullptr;
        return true;
    }
    uint32_t offsets[REPLAY_OBJECTS] = {}, count = 0;
    WorldOffsets(world, offsets, &count);
    bool same = r->statesize == world->GetWorldStateSize() && r->objects <= count;
    for (uint32_t k = 0; same && k < r->objects; k++) {
        // Equal totals are not enough: objects of 100 and 60 bytes add up to the same as 60 and
        // 100, but the second offset differs, and states would be loaded into the wrong objects.
        // On a mismatch the replay keeps the world it had.
        same = offsets[k] == r->stateoffsets[k];
    }
    if (!same) {
        myprintf(0, "SetReplayWorld: The replay's states (%u bytes) do not fit the world's (%u bytes)",
                 unsigned(r->statesize), unsigned(world->GetWorldStateSize()));
        return false;
    }
    r->world = world;
    return true;
}

void SetReplayMode(t_Replay *r, uint16_t mode)
{
    // The old mode is read before it is overwritten, since the step from recording to playing is
    // the one that has to work out the ring's order.
    const uint16_t was = r->mode;
    r->mode = mode;
    // Cleared on every mode change, so a resimulated replay restores its starting snapshot again
    // the next time it plays.
    r->flags &= uint16_t(~REPLAY_RESIMULATING);
    if (mode == REPLAY_MODE_RECORD) {
        r->current = 0;
        r->end = 1;
        // Clearing the bits is what forgets the old recording. Other chunks may keep old written
        // counts, but without their bits they are not played or saved, and each is emptied when
        // recording reaches it.
        std::memset(r->chunkbits, 0, sizeof(r->chunkbits));
        T_REPLAY_CHUNK &c = r->chunks[0];
        c.frameindex = c.written = c.vehicleindex = 0;
        for (T_REPLAY_CHUNK &each : r->chunks) {
            each.flags &= ~REPLAY_CHUNK_SNAPSHOT;
        }
        return;
    }
    if (mode == REPLAY_MODE_PLAY && was == REPLAY_MODE_RECORD) {
        // A recording plays from its oldest kept chunk (after a wrap not chunk 0) to its last.
        uint16_t order[REPLAY_CHUNKS];
        const uint32_t kept = RingOrder(r, order, r->current);
        if (kept > 0) {
            r->current = order[0];
            // For a full ring this makes `end` equal to `current`: the order 2, 3, 0, 1 starts at
            // 2 and ends at 2. Playback still covers all four chunks, because AdvanceFrame
            // compares the two only after moving to another chunk.
            r->end = NextReplayChunk(r, order[kept - 1]);
        }
        r->chunks[r->current].frameindex = r->chunks[r->current].vehicleindex = 0;
    }
}

void ResetReplayChunk(t_Replay *r)
{
    // Chunk 0 is the oldest in a loaded replay or in a recording that has not wrapped. After a
    // wrap in memory the oldest is elsewhere, and SetReplayMode finds it.
    r->current = 0;
    r->chunks[0].frameindex = r->chunks[0].vehicleindex = 0;
}

uint16_t NextReplayChunk(const t_Replay *r, uint16_t chunk)
{
    // Computed in 32 bits, so a chunk number of 65535 would not wrap before the comparison.
    const uint32_t next = uint32_t(chunk) + 1;
    return next >= r->chunkcount ? 0 : uint16_t(next);
}

void RestartReplay(t_Replay *r)
{
    t_Replay *linked = r->linked;
    // A looping ghost starts over together with the replay it races against; one that does not
    // loop keeps its place and mode.
    if (linked != nullptr && (linked->flags & REPLAY_LOOP)) {
        linked->mode = REPLAY_MODE_PLAY;
        linked->current = 0;
        linked->chunks[0].frameindex = linked->chunks[0].vehicleindex = 0;
    }
    r->current = 0;
    r->end = 1;
    // Every chunk's bit: fewer than eight chunks still have one.
    std::memset(r->chunkbits, 0, (r->chunkcount + 7u) / 8u);
    r->chunks[0].frameindex = r->chunks[0].vehicleindex = 0;
}

void FreeReplay(t_Replay *r)
{
    // Both replays are owned and are deleted with their own chunks. The sizes, counts and offsets
    // of this replay stay as they were, so callers that want a blank record call InitReplay
    // afterwards.
    for (t_Replay **other : {&r->linked, &r->second}) {
        if (*other != nullptr) {
            DeleteReplay(*other);
            *other = nullptr;
        }
    }
    FreeChunks(r);
    if (r->usersize != 0 && r->userblock != nullptr) {
        FreeMem(r->userblock, r->usersize);
    }
    r->userblock = nullptr;
    r->usersize = 0;
    r->world = nullptr;
    r->flags = 0;
}

// ---- frames ----

uint32_t RecordReplayFrame(t_Replay *replay, const void *record)
{
    t_Replay *target = replay;
    // Recording into the second replay goes by this flag alone; the first replay's mode is not
    // tested, so it can play at the same time.
    if (replay->flags & REPLAY_RECORD_SECOND) {
        target = replay->second;
    } else if (replay->mode != REPLAY_MODE_RECORD) {
        return 0;
    }
    // Chunks beyond the kept ones of a loaded replay have no memory, and recording stops here on
    // reaching one.
    if (target == nullptr || target->chunks[target->current].frames == nullptr) {
        return 0;
    }
    T_REPLAY_CHUNK &c = target->chunks[target->current];
    SetChunkBit(target, target->current);
    // StepHook normally takes the snapshot before the step and sets REPLAY_TICK_SNAPSHOT. A second
    // one here would show the world at a later moment than the chunk's first frame, so it is taken
    // only when the flag is missing.
    if (c.frameindex == 0 && c.vehicleindex == 0 && !(target->flags & REPLAY_TICK_SNAPSHOT)) {
        c.flags |= REPLAY_CHUNK_SNAPSHOT;
        SaveReplayObjectStates(target, 0);
    }
    target->flags &= uint16_t(~REPLAY_TICK_SNAPSHOT);
    // The place is the vehicle's run plus the frame within it: vehicle offset 1200, frame 3 and
    // 12-byte frames give byte 1236.
    std::memcpy(c.frames + target->vehicleoffsets[c.vehicleindex] + uint32_t(c.frameindex) * target->framesize,
                record, target->framesize);
    if (++c.vehicleindex < target->vehicles) {
        return 1;
    }
    c.vehicleindex = 0;
    c.frameindex++;
    // Taking the larger value means that writing again over a chunk's early frames does not
    // shorten it.
    c.written = std::max(c.written, c.frameindex);
    if (c.frameindex < target->frames) {
        return 1;
    }
    c.frameindex = 0;
    target->current = NextReplayChunk(target, target->current);
    T_REPLAY_CHUNK &next = target->chunks[target->current];
    // After a wrap this is the oldest chunk, and its frames are given up now. Its bit stays set,
    // which is why readers test the written count as well.
    next.frameindex = next.written = next.vehicleindex = 0;
    // The end moves on ahead of the recording. With 4 chunks, entering chunk 3 sets it to 0, and
    // entering chunk 0 sets it to 1.
    if (target->current == target->end) {
        target->end = NextReplayChunk(target, target->end);
    }
    return 1;
}

namespace {

// A played chunk begins: its snapshot restored, or one taken of the world as it is.
void ChunkStart(t_Replay *source, uint32_t skip)
{
    T_REPLAY_CHUNK &c = source->chunks[source->current];
    if (source->flags & REPLAY_RESIMULATE) {
        // A resimulation takes the first chunk's snapshot and then ignores the later ones, until
        // SetReplayMode clears REPLAY_RESIMULATING.
        if (source->flags & REPLAY_RESIMULATING) {
            return;   // the world goes on by the recorded controls alone
        }
        source->flags |= REPLAY_RESIMULATING;
    }
    if (c.flags & REPLAY_CHUNK_SNAPSHOT) {
        // REPLAY_RESTORING is set just for the load of chunk 0's snapshot, so it marks a return to
        // the start rather than a later chunk's correction.
        if (source->current == 0) {
            source->flags |= REPLAY_RESTORING;
        }
        LoadReplayObjectStates(source, skip);
        source->flags &= uint16_t(~REPLAY_RESTORING);
    } else {
        // A loaded replay has a snapshot for chunk 0 alone. The other chunks get theirs here as
        // they are first played, and a later pass restores them.
        SaveReplayObjectStates(source, skip);
        c.flags |= REPLAY_CHUNK_SNAPSHOT;
    }
}

// PlayReplayFrame; copied tells whether a frame went into the record (also at the end).
uint32_t PlayFrame(t_Replay *replay, void *record, uint32_t skip, bool *copied)
{
    *copied = false;
    if (replay->mode != REPLAY_MODE_PLAY || Paused()) {
        return 0;
    }
    t_Replay *source = (replay->flags & REPLAY_PLAY_SECOND) ? replay->second : replay;
    if (source == nullptr || source->world == nullptr) {
        return 0;
    }
    // A whole round without a recorded chunk is treated as the end. A looping source, or one read
    // through the second replay, returns 0 without the callback.
    if (!FindRecordedChunk(source)) {
        if (!(source->flags & REPLAY_LOOP) && !(replay->flags & REPLAY_PLAY_SECOND)) {
            source->mode = REPLAY_MODE_FINISHED;
            if (replay->callback != nullptr) {
                replay->callback(replay, REPLAY_MODE_FINISHED);
            }
        }
        return 0;
    }
    T_REPLAY_CHUNK &c = source->chunks[source->current];
    // If TakeReplayChunkSnapshot has already handled this chunk's start, the flag is set and the
    // state is not loaded again in the middle of the step.
    if (c.frameindex == 0 && c.vehicleindex == 0 && !(source->flags & REPLAY_TICK_SNAPSHOT)) {
        ChunkStart(source, skip);
    }
    source->flags &= uint16_t(~REPLAY_TICK_SNAPSHOT);
    std::memcpy(record,
                c.frames + source->vehicleoffsets[c.vehicleindex] + uint32_t(c.frameindex) * source->framesize,
                source->framesize);
    *copied = true;
    if (AdvanceFrame(source)) {
        return 1;
    }
    RunOut(replay, source);
    return 0;
}

// Past the vehicle slot just played; false on meeting the end, which is met on moving onto
// the end chunk: a whole ring starts where it ends.
bool AdvanceFrame(t_Replay *source)
{
    T_REPLAY_CHUNK &c = source->chunks[source->current];
    if (++c.vehicleindex < source->vehicles) {
        return true;
    }
    c.vehicleindex = 0;
    c.frameindex++;
    // The limit is the written count, not the chunk's capacity, so a partly filled last chunk ends
    // at its last recorded frame. With 2 vehicles and 30 written frames, the chunk lasts 60 calls.
    if (c.frameindex < c.written) {
        return true;
    }
    c.frameindex = 0;
    source->current = NextReplayChunk(source, source->current);
    source->chunks[source->current].frameindex = source->chunks[source->current].vehicleindex = 0;
    return source->current != source->end;
}

}  // namespace

uint32_t PlayReplayFrame(t_Replay *replay, void *record, uint32_t skip)
{
    bool copied;
    return PlayFrame(replay, record, skip, &copied);
}

namespace {

// The world's record, then the states of the objects from skip on, by their list positions.
template <typename F>
void ForRecordedObjects(t_Replay *r, uint32_t skip, F f)
{
    cDynWorld *world = r->world;
    uint8_t *state = r->chunks[r->current].state;
    if (world == nullptr || state == nullptr) {
        return;
    }
    // k stays the position in the whole list, so skipping objects does not shift the offsets: skip
    // 2 with 5 objects uses stateoffsets[2] to stateoffsets[6].
    uint32_t k = 0;
    T_PTR_NODE *n = world->objects.First();
    for (; n != nullptr && k < skip; n = cPtrList::Next(n)) {
        k++;
    }
    const uint32_t last = std::min<uint32_t>(skip + r->objects, REPLAY_OBJECTS);
    for (; n != nullptr && k < last; n = cPtrList::Next(n), k++) {
        cObject *o = ObjectOf(n);
        // An object marked OBJECT_NOT_REPLAYED is passed over but keeps its position and offset.
        // One whose state would run past the snapshot's end is left out too, in saving and loading
        // alike.
        if (!(o->flags & OBJECT_NOT_REPLAYED) && r->stateoffsets[k] + o->GetStateSize() <= r->statesize) {
            f(o, state + r->stateoffsets[k]);
        }
    }
}

}  // namespace

void SaveReplayObjectStates(t_Replay *r, uint32_t skip)
{
    if (r->world == nullptr || r->chunks[r->current].state == nullptr) {
        return;
    }
    // The lock lives to the end of the function, so it covers the world's record and all the
    // object states, which then belong to the same moment.
    cDynamicsLock lock;
    r->world->SaveWorldRecord(r->chunks[r->current].state);
    ForRecordedObjects(r, skip, [](cObject *o, uint8_t *at) { o->SaveState(at); });
}

void LoadReplayObjectStates(t_Replay *r, uint32_t skip)
{
    if (r->world == nullptr || r->chunks[r->current].state == nullptr) {
        return;
    }
    cDynamicsLock lock;
    r->world->LoadWorldRecord(r->chunks[r->current].state);
    ForRecordedObjects(r, skip, [](cObject *o, uint8_t *at) { o->LoadState(at); });
}

void ApplyReplayFrame(t_Replay *r)
{
    const t_Replay *linked = r->linked;
    if (r->world == nullptr || linked == nullptr || linked->chunks[0].state == nullptr) {
        return;
    }
    // Only the world's first object is set, from the start of the linked replay. Objects are
    // matched by list position, so the first object in both worlds must be of the same kind.
    T_PTR_NODE *first = r->world->objects.First();
    if (first != nullptr && linked->stateoffsets[0] + ObjectOf(first)->GetStateSize() <= linked->statesize) {
        ObjectOf(first)->LoadState(linked->chunks[0].state + linked->stateoffsets[0]);
    }
}

void TakeReplayChunkSnapshot(t_Replay *r)
{
    t_Replay *target = (r->flags & REPLAY_RECORD_SECOND) ? r->second : r;
    // This branch returns even when no snapshot is due. If a replay plays its own chunks while its
    // second records, PlayFrame therefore restores the snapshot itself on reading a chunk's first
    // frame.
    if (target != nullptr && (r->mode == REPLAY_MODE_RECORD || (r->flags & REPLAY_RECORD_SECOND))) {
        T_REPLAY_CHUNK &c = target->chunks[target->current];
        if (c.frames != nullptr && c.frameindex == 0 && c.vehicleindex == 0) {
            c.flags |= REPLAY_CHUNK_SNAPSHOT;
            SaveReplayObjectStates(target, 0);
            // Tells RecordReplayFrame that this chunk's starting state is already saved; the flag
            // is cleared with the next frame.
            target->flags |= REPLAY_TICK_SNAPSHOT;
        }
        return;
    }
    if (r->mode != REPLAY_MODE_PLAY || Paused()) {
        return;
    }
    t_Replay *source = (r->flags & REPLAY_PLAY_SECOND) ? r->second : r;
    if (source == nullptr || source->world == nullptr || !FindRecordedChunk(source)) {
        return;
    }
    const T_REPLAY_CHUNK &c = source->chunks[source->current];
    if (c.frameindex == 0 && c.vehicleindex == 0) {
        ChunkStart(source, 0);
        // Set after ChunkStart even when a resimulation loaded nothing, so PlayFrame does not
        // begin the same chunk twice.
        source->flags |= REPLAY_TICK_SNAPSHOT;
    }
}

// ---- files ----

const uint8_t *GetSimulationTag()
{
    return kSimulationTag;
}

bool SaveReplay(t_Replay *r, const char *name, void *userblock, uint32_t size)
{
    if (r->chunkcount == 0 || r->chunks[0].state == nullptr) {
        myprintf(0, "SaveReplay: %s: the replay holds nothing", name != nullptr ? name : "");
        return false;
    }
    if (userblock == nullptr || size > REPLAY_USER_MAX) {
        // A user block that is too large is left out and the replay is saved without it; this does
        // not count as a failure.
        size = 0;
    }
    // The kept chunks in ring order from the oldest, up to the one being written.
    uint16_t order[REPLAY_CHUNKS];
    const uint32_t kept = RingOrder(r, order, LastKeptChunk(r));
    if (kept == 0) {
        myprintf(0, "SaveReplay: %s: the replay holds nothing", name);
        return false;
    }
    // The sum is made in 64 bits, since up to 256 chunks of frames can pass the 32-bit length that
    // ROpen takes.
    const uint64_t total =
        uint64_t(REPLAY_RECORD_SIZE) + r->statesize + uint64_t(kept) * r->chunkframesize + size;
    if (total > 0xFFFFFFFFu - RESOURCE_HEADER_SIZE) {
        myprintf(0, "SaveReplay: %s would be too large", name);
        return false;
    }
    T_RFILE *stream = ROpen(name, "w+ph", RT_REPLAY, uint32_t(total));
    if (stream == nullptr) {
        myprintf(0, "SaveReplay: Could not open %s", name != nullptr ? name : "");
        return false;
    }
    // The replay keeps a copy of the block it saved: the caller's stays the caller's.
    void *copy = size != 0 ? AllocMem(size) : nullptr;
    if (size != 0 && copy == nullptr) {
        RClose(stream);
        return false;
    }
    if (copy != nullptr) {
        std::memcpy(copy, userblock, size);
    }
    if (r->usersize != 0 && r->userblock != nullptr) {
        FreeMem(r->userblock, r->usersize);
    }
    r->userblock = copy;
    r->usersize = size;
    uint8_t record[REPLAY_RECORD_SIZE];
    EncodeRecord(r, record, order, kept);
    WriteStruct(stream, record, REPLAY_RECORD_SIZE);
    // Only the oldest chunk's state is written, followed by the frames of all kept chunks in ring
    // order. CheckRecord and the reading loop in LoadReplay rely on this layout.
    WriteStruct(stream, r->chunks[order[0]].state, r->statesize);
    for (uint32_t i = 0; i < kept; i++) {
        WriteStruct(stream, r->chunks[order[i]].frames, r->chunkframesize);
    }
    if (size != 0) {
        WriteStruct(stream, copy, size);
    }
    // The position must be exactly the header plus the planned total, which shows up a short
    // write. The error code is read after the close, so an error reported while closing counts as
    // well.
    const bool whole = RFilePosition(stream) == RESOURCE_HEADER_SIZE + total;
    RClose(stream);
    if (!whole || _ExecBase.lastfileerror != RERR_NONE) {
        myprintf(0, "SaveReplay: Could not write %s", name);
        return false;
    }
    return true;
}

bool LoadReplay(t_Replay *r, const char *name)
{
    T_RFILE *stream = ROpen(name, "r+ph", RT_REPLAY, 0);
    if (stream == nullptr) {
        myprintf(0, "LoadReplay: Could not open %s", name != nullptr ? name : "");
        return false;
    }
    // Once the file is open, a refusal leaves the replay empty: its earlier content is not kept. A
    // file that could not be opened leaves the replay untouched.
    const auto refuse = [&](const char *why) {
        myprintf(0, "LoadReplay: Refused %s: %s", name, why);
        RClose(stream);
        FreeReplay(r);
        InitReplay(r);
        return false;
    };
    if (stream->type != RT_REPLAY || RFileRemaining(stream) < REPLAY_RECORD_SIZE) {
        return refuse("too short for its record");
    }
    uint8_t record[REPLAY_RECORD_SIZE];
    ReadStruct(stream, record, REPLAY_RECORD_SIZE);
    if (std::memcmp(record, GetSimulationTag(), REPLAY_TAG_SIZE) != 0) {
        myprintf(0, "LoadReplay: %s was recorded by another simulation", name);
        RClose(stream);
        FreeReplay(r);
        InitReplay(r);
        return false;
    }
    // The old chunks must go before decoding, which clears their pointers and replaces the sizes
    // they are freed with. The world is dropped as well, so SetReplayWorld has to bind one before
    // playback.
    FreeReplay(r);
    DecodeRecord(r, record);
    if (const char *why = CheckRecord(r, RFileRemaining(stream))) {
        return refuse(why);
    }
    const uint32_t kept = KeptChunks(r);
    for (uint32_t i = 0; i < r->chunkcount; i++) {
        T_REPLAY_CHUNK &c = r->chunks[i];
        // Matches the file, which holds one state. Chunks after the kept ones get no memory, so
        // they cannot be recorded into or played.
        c.flags = i == 0 ? REPLAY_CHUNK_SNAPSHOT : 0;
        if (i >= kept) {
            continue;
        }
        // Every kept chunk gets room for a state although only the first is read from the file,
        // because ChunkStart saves one into each of the others as it is first played.
        c.state = static_cast<uint8_t *>(AllocMemC(r->statesize));
        c.frames = static_cast<uint8_t *>(AllocMemC(r->chunkframesize));
        if (c.state == nullptr || c.frames == nullptr) {
            return refuse("out of memory");
        }
        if (i == 0) {
            ReadStruct(stream, c.state, r->statesize);
        }
        ReadStruct(stream, c.frames, r->chunkframesize);
    }
    if (r->usersize > 0) {
        r->userblock = AllocMem(r->usersize);
        if (r->userblock == nullptr) {
            r->usersize = 0;
            return refuse("out of memory");
        }
        ReadStruct(stream, r->userblock, r->usersize);
    }
    r->mode = REPLAY_MODE_STOPPED;
    ResetReplayChunk(r);
    RClose(stream);
    return true;
}

// ---- the car hooks ----

void InstallReplayHooks()
{
    _CarReplayPlay = PlayHook;
    _CarReplayRecord = RecordHook;
    _DynStepHook = StepHook;
}

void RemoveReplayHooks()
{
    // Each hook is removed only if it is still the one installed here, so a hook that other code
    // has put in its place since then stays.
    if (_CarReplayPlay == PlayHook) {
        _CarReplayPlay = nullptr;
    }
    if (_CarReplayRecord == RecordHook) {
        _CarReplayRecord = nullptr;
    }
    if (_DynStepHook == StepHook) {
        _DynStepHook = nullptr;
    }
}
