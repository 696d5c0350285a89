// Stand-ins for the race cameras and the screen fades until they are built; each keeps the name
// of the real one. The car's camera update is counted as the car's default counts it; the fades
// are the shell's, waited for by stepping only the fade handlers.
#include <cstring>

#include "car/gameservices.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/tables.h"
#include "exec/tasks.h"
#include "exec/time.h"
#include "game/gamebase.h"
#include "game/system/system.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/progress.h"
#include "limner/mainthread.h"
#include "session/session.h"
#include "session/sessionfx.h"
#include "vision/context.h"
#include "vision/scene.h"
#include "game/cameras/cameras.h"
#include "object/gameservices.h"

void Game_ApplyRaceCamera(uint32_t)
{
}

void Game_SetRaceOverCamera(uint32_t)
{
}

void Game_UpdateCarRaceCamera(T_RACE_CAMERA *camera)
{
    camera->updates++;
}

void Game_SnapshotRaceCameras()
{
    _GameDynamicsBase.snapshots++;
}

void Game_PrepareLevelCameras(T_GAME_LEVEL *level, t_scene *scene)
{
    if (level->cameras.entrysize != sizeof(T_LEVEL_CAMERA)) {
        InitTable(&level->cameras, sizeof(T_LEVEL_CAMERA));
    }
    RewindTable(&level->cameras);
    if (scene == nullptr) {
        return;
    }
    for (t_Node *n = scene->contexts.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_LEVEL_CAMERA entry{};
        entry.camera = reinterpret_cast<T_3D_CONTEXT *>(n);
        AddTableEntryResize(&level->cameras, &entry, 8);
    }
}

void Game_MakeTrackCameras()
{
    Game_RecordStandIn("Game_MakeTrackCameras");
}

void Game_StepViewCamera(uint32_t, int32_t)
{
    Game_RecordStandIn("Game_StepViewCamera");
}

void Game_AdvanceAnimationTime()
{
}

namespace {

constexpr uint32_t kFadePause = 20;   // ms between two passes of a fade wait
constexpr uint32_t kStallPasses = 10;   // passes without a clock tick before a wait gives up

bool FadeRuns()
{
    ObtainSemaphore(&_ExecBase.controlsem);
    bool found = false;
    for (t_Node *n = _IntBase.controllist.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        found = found || (n->name != nullptr && std::strcmp(n->name, FADE_NAME) == 0);
    }
    XReleaseSemaphore(&_ExecBase.controlsem);
    return found;
}

// Only the fades of the control list: the wait may run inside the control pass itself.
void StepFades()
{
    ObtainSemaphore(&_ExecBase.controlsem);
    for (t_Node *n = _IntBase.controllist.head, *next; n != nullptr && (next = n->succ) != nullptr; n = next) {
        if (n->name != nullptr && (std::strcmp(n->name, FADE_NAME) == 0 || std::strcmp(n->name, FADE_BLOCK_NAME) == 0)) {
            auto *h = reinterpret_cast<t_Handler *>(n);
            h->refresh(h);
        }
    }
    XReleaseSemaphore(&_ExecBase.controlsem);
}

}  // namespace

uint32_t Game_FadeStep()
{
    PumpOSMessage();
    return IsKeyMessageWaiting() ? 1 : 0;
}

uint32_t Game_WaitFade()
{
    T_TIMEUNIT watch;
    InitTimeUnit(&watch);
    StartTimeUnit(&watch);
    uint32_t last = 0, stalls = 0;
    while (FadeRuns()) {
        // A clock that stands (a test's hand-driven one) must not hold the wait for ever.
        const uint32_t now = StopTimeUnit(&watch);
        stalls = now == last ? stalls + 1 : 0;
        last = now;
        if (stalls >= kStallPasses) {
            myprintf(1, "Game_WaitFade: the clock stands, the fade is cut short");
            break;
        }
        StepFades();
        if (Game_FadeStep() != 0) {
            StopFade();
            return 1;
        }
        Game_RunDisplayHandlers();
        ESleep(kFadePause);
    }
    StopFade();
    return 0;
}

void Game_FadeIn(uint32_t skip)
{
    if (skip == 0 && (_GameBase.GameOptions.load() & GAMEOPT_NO_FADES) == 0) {
        StartFadeIn(_SessionBase.openeffectcolour);
    }
}

uint32_t Game_FadeInWait(uint32_t skip)
{
    Game_FadeIn(skip);
    return Game_WaitFade();
}

uint32_t Game_FadeOut(uint32_t skip)
{
    if (skip != 0 || (_GameBase.GameOptions.load() & GAMEOPT_NO_FADES) != 0) {
        return 0;
    }
    StartFadeOut(_SessionBase.closeeffectcolour);
    return Game_WaitFade();
}
