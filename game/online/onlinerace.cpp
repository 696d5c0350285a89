#include "game/online/onlinerace.h"

#include <cstring>

#include "car/car.h"
#include "car/gameservices.h"
#include "device/device.h"
#include "exec/memory.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "game/race/progress.h"
#include "game/race/race.h"
#include "game/replays/ghosts.h"
#include "game/replays/replays.h"
#include "game/vehicles/vehicles.h"
#include "replay/replay.h"

T_ONLINE_RACE _OnlineRace;

namespace {

// A replay of the recording's shape, flagged as the online race's own; null when short of memory.
t_Replay *NewLinkedReplay(const t_Replay *recording)
{
    auto *made = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
    if (made == nullptr) {
        return nullptr;
    }
    InitReplay(made);
    if (!SetupReplay(made, recording->world, recording->frames, recording->vehicles, recording->objects,
                     recording->framesize, recording->chunkcount, nullptr)) {
        FreeMem(made, sizeof(t_Replay));
        return nullptr;
    }
    made->flags |= GAME_REPLAY_NEW_LINK;
    return made;
}

// The chunks in order with their snapshots, frames and words, and the header words; the copy
// stops at the first chunk without buffers on either side.
void CopyLap(const t_Replay *from, t_Replay *to)
{
    to->gameword = from->gameword;
    to->current = from->current;
    to->end = from->end;
    std::memcpy(to->chunkbits, from->chunkbits, sizeof(to->chunkbits));
    const uint32_t chunks = from->chunkcount < to->chunkcount ? from->chunkcount : to->chunkcount;
    for (uint32_t i = 0; i < chunks; i++) {
        const T_REPLAY_CHUNK &a = from->chunks[i];
        T_REPLAY_CHUNK &b = to->chunks[i];
        if (a.state == nullptr || b.state == nullptr || a.frames == nullptr || b.frames == nullptr) {
            break;
        }
        std::memcpy(b.state, a.state, from->statesize);
        std::memcpy(b.frames, a.frames, from->chunkframesize);
        b.frameindex = a.frameindex;
        b.written = a.written;
        b.vehicleindex = a.vehicleindex;
        b.flags = a.flags;
    }
}

bool SameShape(const t_Replay *a, const t_Replay *b)
{
    return a->statesize == b->statesize && a->chunkframesize == b->chunkframesize && a->chunkcount == b->chunkcount;
}

// The ghost's player takes the active player's name, snapshot and skin.
void DressGhost(T_PLAYER *active)
{
    if (cCar *car = Game_GetGhostCar()) {
        Game_SetRaceCarSkin(car, active);
    }
    T_PLAYER *ghost = _InGameBase.ghostplayer;
    if (ghost == nullptr || ghost == active) {
        return;
    }
    if (active->Name.text != nullptr) {
        ghost->node.name = AllocString(active->Name.text, &ghost->Name);
    }
    std::memcpy(ghost->fixed.Snapshot, active->fixed.Snapshot, sizeof(ghost->fixed.Snapshot));
    ghost->fixed.SnapshotTexture = 0;   // made again from the new pixels
}

}  // namespace

void Game_ResetOnlineRace()
{
    // Its laps are verified by re-simulating their records: those must hold what the cars drove with.
    _GameCarBase.exactrecords = _GameBase.GameMode == 9 ? 1 : 0;
    _OnlineRace.state = 0;
    _OnlineRace.value = 0;
    _OnlineRace.count = 0;
    _OnlineRace.banner = 0;
}

void Game_OnlineRaceLap()
{
    T_GAME_BASE &g = _GameBase;
    t_Replay *recording = _RaceRun.levelreplay;
    T_PLAYER *active = Game_GetActivePlayer();
    if (g.playersinrace != 1 || recording == nullptr || recording->world == nullptr || active == nullptr) {
        return;
    }
    // The banner and the flash of the first view start again.
    _RaceProgress.flash[0].count.store(0);
    _OnlineRace.state = 0;
    _OnlineRace.banner.fetch_add(1);

    t_Replay *kept = recording->linked;
    // A ghost loaded from its file holds a kept lap of an earlier race; it stays the ghosts' own.
    const bool held = kept != nullptr && (kept->flags & (GAME_REPLAY_NEW_LINK | GAME_REPLAY_KEPT_LAP)) == 0;
    const bool locked = kept != nullptr && (held || (kept->flags & GAME_REPLAY_KEPT_LAP) != 0) &&
                        kept->mode == REPLAY_MODE_FINISHED;
    if (kept != nullptr && (kept->flags & GAME_REPLAY_DISCARD_LAP) != 0) {
        kept->flags &= uint16_t(~GAME_REPLAY_DISCARD_LAP);
        _OnlineRace.count.fetch_add(1);
    } else if (locked) {
        _OnlineRace.count.fetch_add(1);   // the kept lap was faster
    } else {
        if (held) {
            Game_UnlinkGhostReplay(recording);
            kept = nullptr;
        }
        if (kept == nullptr || !SameShape(kept, recording)) {
            t_Replay *made = NewLinkedReplay(recording);
            if (made == nullptr) {
                return;
            }
            if (kept != nullptr) {
                DeleteReplay(kept);
            }
            kept = made;
        }
        CopyLap(recording, kept);
        if ((kept->flags & GAME_REPLAY_NEW_LINK) != 0) {
            recording->flags |= GAME_REPLAY_NEW_LINK;
        }
        const cCar *first = active->Car;
        if (first != nullptr && first->input.input != nullptr && first->input.input->type == DEVTYPE_KEYBOARD &&
            first->racestate.laps > 1) {
            kept->flags &= uint16_t(~GAME_REPLAY_NEW_LINK);
            recording->flags &= uint16_t(~GAME_REPLAY_NEW_LINK);
        }
        // The roles swap: the copy records from now on, the lap just driven is the kept one.
        recording->linked = nullptr;
        kept->linked = recording;
        kept->flags &= uint16_t(~GAME_REPLAY_KEPT_LAP);
        recording->flags |= GAME_REPLAY_KEPT_LAP;
        SetReplayMode(kept, REPLAY_MODE_RECORD);
        Game_UnbindLevelReplay(recording);
        Game_BindLevelReplay(kept);
        Game_SetFlags(GAME_GHOST_LINKED);
        _GameCarBase.replayfield = 1;   // the ghost car drives the kept lap
        DressGhost(active);
        _OnlineRace.value = first != nullptr ? first->racestate.lapclock : 0;
        _OnlineRace.state = 1;
        _OnlineRace.count = 0;
        recording = kept;
    }
    // The kept lap plays again from its start beside the next lap, recorded afresh.
    if (t_Replay *linked = recording->linked) {
        SetReplayMode(linked, REPLAY_MODE_PLAY);
        ResetReplayChunk(linked);
    }
    SetReplayMode(recording, REPLAY_MODE_RECORD);
}
