#include "game/replays/ghosts.h"
#include <cstdio>
#include <cstring>
#include "application/apphooks.h"
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/rfile.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "game/race/progress.h"
#include "game/race/race.h"
#include "game/replays/replays.h"
#include "game/replays/userblock.h"
#include "game/tasks/tasks.h"
#include "game/vehicles/vehicles.h"
#include "car/car.h"
#include "object/dynobject.h"
#include "replay/replay.h"

namespace {

constexpr const char *kGhostName = "Ghost";
constexpr const char *kRollingHookName = "Rolling hook";

// The ghost's own state beside its player in the in-race base.
struct T_GHOST_STATE {
    t_List players;                  // "Ghost": the ghost's player while it races
    t_Replay *replay;                // owned; linked to the level's replay while it plays
    STRING text;                     // the online banner's
    bool held;                       // the countdown held the cars at the last tick
};
T_GHOST_STATE ghost;
char kGhostStartHook[] = "Ghost start hook";

// A ghost race records from the moment the cars go: a ghost made of its recording starts
// where its car was first free to move, as a ghost car always is (no countdown holds it).
void GhostStartHook(T_Hook *)
{
    const bool held = (Game_GetFlags() & GAME_COUNTDOWN) != 0;
    t_Replay *level = _RaceRun.levelreplay;
    if (ghost.held && !held && level != nullptr && level->mode == REPLAY_MODE_RECORD) {
        SetReplayMode(level, REPLAY_MODE_RECORD);
    }
    ghost.held = held;
}

t_List *GhostList()
{
    if (ghost.players.head == nullptr) {
        InitList(&ghost.players, kGhostName, nullptr, 0);
    }
    return &ghost.players;
}

// A player of the first local player's category and vehicle, without the default texts.
T_PLAYER *NewGhostPlayer(T_PLAYER *first)
{
    const uint32_t category = first->CurrentCategory != nullptr ? first->CurrentCategory->CategoryId : first->fixed.CategoryId;
    T_PLAYER *player = Game_CreateNewPlayer(GhostList(), kGhostName, category, 0);
    if (player == nullptr) {
        return nullptr;
    }
    FreeString(&player->DeviceName);
    FreeString(&player->PilotName);
    if (player->CurrentCategory != nullptr && first->CurrentCategory != nullptr) {
        AllocString(first->CurrentCategory->VehicleName.text, &player->CurrentCategory->VehicleName);
        AllocString(first->CurrentCategory->EventName.text, &player->CurrentCategory->EventName);
    }
    if (first->CurrentObjConfig != nullptr) {
        Game_UpdatePlayerObjConfig(player, first->CurrentObjConfig->VehicleName.text, first->CurrentObjConfig->SkinName.text);
    }
    return player;
}

// The names the ghost of the first local player goes by; false without them.
bool FirstPlayerGhost(char *out, uint32_t size)
{
    const T_PLAYER *first = _GameBase.activeplayers[0];
    if (first == nullptr || first->CurrentCategory == nullptr || first->CurrentObjConfig == nullptr) {
        return false;
    }
    return Game_GhostFileName(out, size, first->CurrentCategory->EventName.text,
                              first->CurrentObjConfig->VehicleName.text);
}

}  // namespace

bool Game_GhostFileName(char *out, uint32_t size, const char *eventname, const char *vehiclename)
{
    if (size != 0) {
        out[0] = 0;
    }
    if (!Game_IsSafePlayerName(eventname) || !Game_IsSafePlayerName(vehiclename) || _GameBase.appstate == nullptr) {
        return false;
    }
    const char *folder = ApplicationResourcePath(_GameBase.appstate, "Resources\\Ghosts");
    const int n = std::snprintf(out, size, "%s%s_%s.ghost", folder, eventname, vehiclename);
    if (n < 0 || uint32_t(n) >= size) {
        if (size != 0) {
            out[0] = 0;
        }
        return false;
    }
    return true;
}

bool Game_KeepGhostWord(const char *path, uint32_t word)
{
    if (path == nullptr || XGetFileSize(path) < GHOST_WORD_OFFSET + 4) {
        return false;
    }
    // Only a ghost the replays would play takes the word.
    t_Replay check{};
    InitReplay(&check);
    const bool accepted = LoadReplay(&check, path);
    FreeReplay(&check);
    if (!accepted) {
        return false;
    }
    uint32_t size = 0;
    uint8_t *bytes = LoadFileRaw(path, &size, 0);
    if (bytes == nullptr) {
        return false;
    }
    bool ok = false;
    if (size >= GHOST_WORD_OFFSET + 4) {
        PutLe32(bytes + GHOST_WORD_OFFSET, word);
        // A direct write goes to a temporary file renamed over the ghost when whole.
        if (T_RFILE *stream = ROpen(path, "wp", 0, size)) {
            WriteStruct(stream, bytes, size);
            const bool whole = RFilePosition(stream) == size;
            _ExecBase.lastfileerror = RERR_NONE;
            RClose(stream);
            ok = whole && _ExecBase.lastfileerror == RERR_NONE;
        }
    }
    FreeMem(bytes, size);
    if (!ok) {
        myprintf(0, "Game_SaveGhost: Could not write %s", path);
    }
    return ok;
}

void Game_SaveGhost()
{
    char path[GHOST_NAME_MAX];
    t_Replay *level = _RaceRun.levelreplay;
    if (level == nullptr || level->linked == nullptr || !FirstPlayerGhost(path, sizeof path)) {
        return;
    }
    if ((Game_GetFlags() & GAME_GHOST_LINKED) != 0) {
        uint32_t size = 0;
        uint8_t *block = Game_BuildReplayUserBlock(&size);
        // The first ghost makes its folder.
        MakeEntireDirectory(ApplicationResourcePath(_GameBase.appstate, "Resources\\Ghosts"));
        SaveReplay(level->linked, path, block, size);
        FreeMem(block, size);
        return;
    }
    if (FileExists(path)) {
        Game_KeepGhostWord(path, level->linked->gameword);
    }
}

// ---- the ghost in the race ---------------------------------------------------------------------

void Game_LoadGhost()
{
    Game_RemoveGhostPlayer();
    T_PLAYER *first = _GameBase.activeplayers[0];
    if (first == nullptr) {
        return;
    }
    char path[GHOST_NAME_MAX];
    const bool named = FirstPlayerGhost(path, sizeof path);
    T_PLAYER *player = NewGhostPlayer(first);
    if (player == nullptr) {
        return;
    }
    _InGameBase.ghostplayer = player;
    ghost.held = false;
    Game_NewPreGameHook(kGhostStartHook, GhostStartHook, 0);
    auto *replay = named ? static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay))) : nullptr;
    bool loaded = false;
    if (replay != nullptr) {
        InitReplay(replay);
        loaded = FileExists(path) && LoadReplay(replay, path) &&
                 Game_ApplyGhostReplayBlock(player, static_cast<const uint8_t *>(replay->userblock), replay->usersize);
    }
    if (loaded) {
        ghost.replay = replay;
        AllocString(player->Name.text, &ghost.text);
        myprintf(1, "Game_LoadGhost: %s", path);
    } else {
        if (replay != nullptr) {
            DeleteReplay(replay);
        }
        FreeString(&ghost.text);
    }
    cCar *car = Game_LoadVehicle(Game_GetPlayerVehicleName(player));
    if (car == nullptr) {
        myprintf(0, "Game_LoadGhost: no car for the ghost");
        return;
    }
    // A ghost drives on the track but is never met by a car, and the race's snapshots leave it
    // to its replay.
    car->flags |= GAME_CAR_GHOST | OBJECT_STATIC_COLLISION_ONLY | OBJECT_NOT_REPLAYED;
    player->GridSlot = uint8_t(_GameBase.playersinrace > 0 ? _GameBase.playersinrace - 1 : 0);
    Game_SetupCarForPlayer(car, player, GAME_DRIVER_GHOST, 0);
    if (!loaded) {
        // No ghost replay: the car goes by the first local player's record.
        for (T_GAME_RACER &racer : _InGameBase.racers) {
            if (racer.car == car) {
                racer.replayrecord = first;
            }
        }
    }
}

void Game_LinkGhostReplay(t_Replay *level)
{
    if (level == nullptr || ghost.replay == nullptr || level == ghost.replay) {
        return;
    }
    if (level->linked != nullptr && level->linked != ghost.replay) {
        return;                      // another run is linked (the online race's)
    }
    if (ghost.replay->world != level->world && !SetReplayWorld(ghost.replay, level->world)) {
        // A ghost recorded in another world cannot play in this one.
        DeleteReplay(ghost.replay);
        ghost.replay = nullptr;
        FreeString(&ghost.text);
        return;
    }
    level->linked = ghost.replay;
    SetReplayMode(ghost.replay, REPLAY_MODE_PLAY);
    ResetReplayChunk(ghost.replay);
    _GameCarBase.replayfield = 1;
}

void Game_UnlinkGhostReplay(t_Replay *level)
{
    if (level != nullptr && ghost.replay != nullptr && level->linked == ghost.replay) {
        level->linked = nullptr;
    }
}

void Game_RemoveGhostPlayer()
{
    if (_InGameBase.rollinghook != nullptr) {
        Game_RemovePreGameHook(kRollingHookName);
        _InGameBase.rollinghook = nullptr;
    }
    Game_RemovePreGameHook(kGhostStartHook);
    _GameCarBase.replayfield = 0;
    Game_UnlinkGhostReplay(_RaceRun.levelreplay);
    if (ghost.replay != nullptr) {
        DeleteReplay(ghost.replay);
        ghost.replay = nullptr;
    }
    FreeString(&ghost.text);
    T_PLAYER *player = _InGameBase.ghostplayer;
    if (player == nullptr) {
        return;
    }
    for (T_GAME_RACER &racer : _InGameBase.racers) {
        if (racer.player == player) {
            racer.player = nullptr;
            racer.replayrecord = nullptr;
        }
    }
    _InGameBase.ghostplayer = nullptr;
    Game_DeletePlayer(player);
}

const char *Game_GetGhostText()
{
    return ghost.text.text != nullptr ? ghost.text.text : "";
}

cCar *Game_GetGhostCar()
{
    const T_PLAYER *player = _InGameBase.ghostplayer;
    return player != nullptr ? player->Car : nullptr;
}

uint32_t Game_CountReplayFrames(const t_Replay *replay)
{
    if (replay == nullptr) {
        return 0;
    }
    uint32_t frames = 0;
    for (uint32_t i = 0; i < replay->chunkcount && i < REPLAY_CHUNKS; i++) {
        if ((replay->chunkbits[i / 8] >> (i % 8) & 1) != 0) {
            frames += replay->chunks[i].written;
        }
    }
    return frames;
}
