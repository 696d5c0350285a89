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
#include "game/replays/userblock.h"
#include "replay/replay.h"

namespace {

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
        SaveReplay(level->linked, path, block, size);
        FreeMem(block, size);
        return;
    }
    if (FileExists(path)) {
        Game_KeepGhostWord(path, level->linked->gameword);
    }
}
