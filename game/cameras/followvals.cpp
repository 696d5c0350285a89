// The game's follow-value sources (the global and camera animation times and the five start
// lamps), the animation hook and the advance of the times once per drawn frame; the screen
// fades and their waits.
#include <cstring>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/tasks.h"
#include "exec/time.h"
#include "game/cameras/cameras.h"
#include "game/gamebase.h"
#include "game/system/system.h"
#include "game/tasks/tasks.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "intuition/progress.h"
#include "limner/drawbuffer.h"
#include "object/dynamics.h"
#include "session/session.h"
#include "session/sessionfx.h"
#include "vision/anim.h"
#include "vision/followval.h"
#include "vision/scene.h"

// Keeps a list of named value sources that scene objects follow, and moves the animation times
// behind them forward. Game_InitFollowValues needs the level's scene in place; it registers the
// sources, lets the objects bind to them and installs the hook that refreshes the scene's clock.
// After that, Game_AdvanceAnimationTime adds the measured frame time and pushes the values out.
// The fade half starts a fade as an entry of the control list and, when asked to wait, runs that
// list itself until the entry is gone, a key arrives or the clock stands still.
uint32_t _GameSkipAnimationAdvance = 0;
// Set by Step when a key cuts a fade short; while it is nonzero, Step no longer pumps system
// messages.
uint32_t _GameFadeSkipped = 0;

namespace {

constexpr uint32_t kFadePause = 20;   // ms between two passes of a fade wait
// With the reading stuck at 0, the first pass already counts as a stall because last starts at 0,
// so the tenth pass gives up after nine pauses, about 180 ms.
constexpr uint32_t kStallPasses = 10; // passes without a clock tick before a wait gives up
char kAnimHookName[] = "Anim hook";
const char *const kLampNames[5] = {"start_light_01", "start_light_02", "start_light_03", "start_light_04",
                                   "start_light_05"};
T_TIMEUNIT frametimer;

// A null head means no sources are registered: Game_FreeFollowValues zeroes the whole list, which
// turns later pushes and a second free into no-ops.
bool Bound() { return _GameBase.followsources.head != nullptr; }

void ResetTreeAnims(t_List *objects)
{
    // The node without a successor is the list's end marker, not an object, so it must not be
    // cast; the null test covers a zeroed list.
    for (t_Node *n = objects->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *object = reinterpret_cast<t_object *>(n);
        ResetObjectAnim(object);
        ResetTreeAnims(&object->resource.children);
    }
}

void RemoveAnimHook()
{
    if (_GameBase.animhook != nullptr) {
        Game_RemovePreGameHook(kAnimHookName);
        _GameBase.animhook = nullptr;
    }
}

bool FadeRuns()
{
    bool found = false;
    for (t_Node *n = _IntBase.controllist.head; n != nullptr && n->succ != nullptr && !found; n = n->succ) {
        found = n->name != nullptr && std::strcmp(n->name, FADE_NAME) == 0;
    }
    return found;
}

void RunControlList()
{
    ObtainSemaphore(&_ExecBase.controlsem);
    // The successor is read before the refresh, so a handler may unlink itself during its own
    // call.
    for (t_Node *n = _IntBase.controllist.head, *next; n != nullptr && (next = n->succ) != nullptr; n = next) {
        auto *h = reinterpret_cast<t_Handler *>(n);
        if (h->refresh != nullptr) {
            h->refresh(h);
        }
    }
    XReleaseSemaphore(&_ExecBase.controlsem);
}

// One pass without drawing: true when a key cut the fade short.
bool Step()
{
    RunControlList();
    if (_GameFadeSkipped == 0) {
        PumpOSMessage();
    }
    if (IsKeyMessageWaiting()) {
        _GameFadeSkipped = 1;
        return true;
    }
    return false;
}

}  // namespace

// ---- follow values ------------------------------------------------------------------------------

void Game_PushFollowValues()
{
    if (Bound()) {
        ApplyFuncToList(&_GameBase.followsources, UpdateFollowVal);
    }
}

void Game_RestartFrameTimer()
{
    // Drops the time measured so far, so the next advance adds only what passes from here.
    StartTimeUnit(&frametimer);
}

void Game_FreeFollowValues()
{
    RemoveAnimHook();
    if (Bound()) {
        EmptyList(&_GameBase.followsources, sizeof(T_FOLLOW_VAL));
        _GameBase.followsources = {};
    }
}

void Game_InitFollowValues()
{
    // Freeing first lets this run again for another level without registering the sources or the
    // hook twice; without a scene everything stays unbound.
    Game_FreeFollowValues();
    t_scene *scene = _GameBase.level.scene;
    if (scene == nullptr) {
        return;
    }
    T_FOLLOW_VAL_CONTEXT binder{};
    BindFollowVals(&binder, scene, &_GameBase.followsources, "GameFV");
    // Slot 1 is the global time and slot 2 the camera time; slot 0 holds the copy made by
    // Game_SaveGlobalAnimationTime.
    float *times = _InGameBase.animationtimes;
    AddFollowVal(&_GameBase.followsources, "Global_Frame", FV_FLOAT, &times[1], 0.0f, 0.0f);
    AddFollowVal(&_GameBase.followsources, "Cam_Frame", FV_FLOAT, &times[2], 0.0f, 0.0f);
    for (uint32_t i = 0; i < 5; i++) {
        AddFollowVal(&_GameBase.followsources, kLampNames[i], FV_UWORD, &_InGameBase.countdownlamps[i], 0.0f, 2.0f);
    }
    for (t_Node *n = scene->root.resource.children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        ReadFollowVals(reinterpret_cast<t_object *>(n), &binder);
    }
    for (t_Node *n = scene->contexts.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        ReadFollowVals(reinterpret_cast<t_object *>(n), &binder);
    }
    UnbindFollowVals(&binder);
    times[1] = times[2] = 0.0f;
    _GameBase.animhook = Game_NewPreGameHook(kAnimHookName, Game_AnimHook, 0);
}

void Game_AnimHook(T_Hook *)
{
    t_scene *scene = _GameBase.level.scene;
    // A null _Dynamics counts as not paused. Since this test comes first, a clock not yet running
    // is not started during a pause.
    if (scene == nullptr || scene->animations == nullptr ||
        (_Dynamics != nullptr && (_Dynamics->flags.load() & DYNAMICS_PAUSE) != 0)) {
        return;
    }
    T_SCENE_ANIM *clock = scene->animations;
    if ((clock->flags & SCENE_ANIM_RUNNING) == 0) {
        // The level's clock runs from the race's first tick on, counting no time before it.
        clock->flags |= SCENE_ANIM_RUNNING | SCENE_ANIM_RESTART;
    }
    SceneAnimRefresh(&clock->handler);
}

void Game_AdvanceAnimationTime()
{
    const uint32_t flags = Game_GetFlags();
    // These returns leave frametimer running and the skip flag set. Code that resumes the race
    // must restart the timer or set the flag, or the whole pause is added in one step.
    if ((_GameBase.GameOptions.load() & GAMEOPT_START_PAUSED) != 0 || (flags & GAME_IN_RACE) == 0 ||
        (flags & GAME_PAUSED) != 0) {
        return;
    }
    if (_GameSkipAnimationAdvance == 0) {
        uint32_t us = StopTimeUnit(&frametimer);
        StartTimeUnit(&frametimer);
        // A reading of 0 counts as 1 µs, so dt is never zero; 20,000 µs gives 0.02 s.
        us = us != 0 ? us : 1;
        const float dt = float(us) * 0.000001f;
        _InGameBase.animationtimes[1] += dt;
        _InGameBase.animationtimes[2] += dt;
        Game_PushFollowValues();
    } else {
        // A skipped frame adds nothing but still restarts the timer, so its time is not carried
        // into the next one; the flag lasts for one such call.
        StartTimeUnit(&frametimer);
    }
    _GameSkipAnimationAdvance = 0;
}

void Game_RewindCameraAnimations()
{
    _InGameBase.animationtimes[2] = 0.0f;
    Game_PushFollowValues();
    // Set before the scene test, so the reset is requested even without a scene. The global time
    // is left running.
    _GameBase.camerareset = 1;
    t_scene *scene = _GameBase.level.scene;
    if (scene == nullptr) {
        return;
    }
    ResetTreeAnims(&scene->root.resource.children);
}

void Game_SaveGlobalAnimationTime()
{
    _InGameBase.animationtimes[0] = _InGameBase.animationtimes[1];
}

// ---- fades ------------------------------------------------------------------------------------------

uint32_t Game_FadeStep()
{
    // For callers with their own loop: drawing, pausing and StopFade are left to them.
    return Step() ? 1 : 0;
}

// Returns 1 only when a key cut the fade short; 0 covers a finished fade, a stalled clock and a
// refused call, which leaves the fade untouched.
uint32_t Game_WaitFade()
{
    // Inside a control pass the lists would run on two threads at once.
    if (SemaphoreHeldByCaller(&_ExecBase.controlsem)) {
        AssertMessage(__FILE__, __LINE__, "!SemaphoreHeldByCaller(&_ExecBase.controlsem)",
                      "Game_WaitFade called from the ticking loop");
        myprintf(0, "Game_WaitFade: called from the ticking loop");
        return 0;
    }
    // The previous state is kept and put back on both ways out of the loop, so a caller that had
    // control disabled gets it back disabled.
    const bool enabled = IsControlEnabled();
    SetControlEnabled(false);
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
        if (Step()) {
            StopFade();
            SetControlEnabled(enabled);
            return 1;
        }
        // Drawn after Step, so the picture shows the state the handlers have just refreshed.
        Game_RunDisplayHandlers();
        FlushDrawBuffers();
        Pause(kFadePause);
    }
    StopFade();
    SetControlEnabled(enabled);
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
    // With skip set no new fade starts, but the wait still runs and sits out a fade already in the
    // list; Game_FadeOut returns at once instead.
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
