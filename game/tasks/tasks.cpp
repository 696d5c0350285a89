// The two game tasks, their hook lists and their ticks. The ticks run on the control pass;
// the "main game" tick adds no allocation: hooks are plain calls in list order.
#include "game/tasks/tasks.h"

#include "car/carobject.h"
#include "exec/memory.h"
#include <utility>

#include "game/cameras/cameras.h"
#include "game/frontend/frontend.h"
#include "game/race/race.h"
#include "game/sound/gamesound.h"
#include "game/vehicles/vehicles.h"
#include "intuition/intuition.h"
#include "limner/display.h"
#include "object/dynamics.h"

namespace {

// Command 1 (delete) empties the hooks and frees the mapper; every command answers 0.
uintptr_t TaskCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    // The cast holds because handler is the first member of T_GAME_TASK and NewTask has the whole
    // struct allocated, so both pointers name the same address.
    auto *task = reinterpret_cast<T_GAME_TASK *>(handler);
    if (command == HCMD_DELETE) {
        // A null head marks a list that InitList has not set up yet; NewTask does that only after
        // NewHandler has returned.
        if (task->hooks.head != nullptr) {
            EmptyList(&task->hooks, sizeof(T_Hook));
        }
        if (task->mapper != nullptr) {
            Game_DeleteMenuMapper(task->mapper);
            // Cleared after the delete, so a second delete command finds null and does not free
            // the mapper again.
            task->mapper = nullptr;
        }
    }
    return 0;
}

T_GAME_TASK *NewTask(const char *name, t_HandlerRefresh tick, int16_t priority)
{
    t_List *controls = &_IntBase.controllist;
    // The control list is set up by whichever task comes first; a list that already has a head
    // keeps its handlers.
    if (controls->head == nullptr) {
        InitList(controls, "ControlHandlers", nullptr, 0);
    }
    // The size given is that of T_GAME_TASK, not of t_Handler, which leaves room behind the
    // handler for the hook list and the mapper.
    auto *task = reinterpret_cast<T_GAME_TASK *>(
        NewHandler(controls, TaskCommand, tick, name, priority, sizeof(T_GAME_TASK), 0));
    if (task != nullptr) {
        InitList(&task->hooks, "hooks", nullptr, 0);
    }
    return task;
}

// Null comes back both when the task does not exist and when no node could be made. The node is
// queued before its function is set, and RunHooks passes over a hook whose function is null.
T_Hook *NewHook(T_GAME_TASK *task, char *name, t_HookFunction function, int16_t priority)
{
    if (task == nullptr) {
        return nullptr;
    }
    auto *hook = reinterpret_cast<T_Hook *>(NewQueue(&task->hooks, sizeof(T_Hook), name, priority));
    if (hook != nullptr) {
        hook->function = function;
    }
    return hook;
}

bool RemoveHook(T_GAME_TASK *task, const char *name)
{
    if (task == nullptr || name == nullptr) {
        return false;
    }
    // One call deletes one node, so of two hooks with the same name the other stays on the list.
    t_Node *node = FindNode(task->hooks.head, name);
    if (node == nullptr) {
        return false;
    }
    // The size must be the one NewHook gave to NewQueue.
    DelNode(node, sizeof(T_Hook));
    return true;
}

void RunHooks(T_GAME_TASK *task)
{
    // The walk ends at the node whose succ is null, and that node itself is not run, so an empty
    // list calls nothing.
    for (t_Node *n = task->hooks.head; n->succ != nullptr;) {
        // Taken before the call, so a hook may unlink itself while it runs. It must not delete the
        // hook after it, since next already points there.
        t_Node *next = n->succ;
        auto *hook = reinterpret_cast<T_Hook *>(n);
        if (hook->function != nullptr) {
            hook->function(hook);
        }
        n = next;
    }
}

bool DisplaySuspended()
{
    // With no display at all the answer is false: only a display marked lost suspends the game.
    const T_DISPLAY *display = _LimnerBase.display;
    return display != nullptr && display->lost != 0;
}

void SetWorldPause(bool paused)
{
    if (_Dynamics == nullptr) {
        return;
    }
    // Only the pause bit changes, in one atomic operation, so a change another thread makes to the
    // run bit is not overwritten.
    if (paused) {
        _Dynamics->flags.fetch_or(DYNAMICS_PAUSE, std::memory_order_acq_rel);
    } else {
        _Dynamics->flags.fetch_and(~DYNAMICS_PAUSE, std::memory_order_acq_rel);
    }
}

// Step 6 of the tick while a race runs: the time limit, else the cars' reasons.
void RunRaceClock()
{
    T_INGAME_BASE &race = _InGameBase;
    // The compare keeps the unsigned subtraction from wrapping below zero. A limit of 0 means the
    // race has none.
    if (_GameBase.rules.timelimit != 0 && race.timeleft.load(std::memory_order_relaxed) >= GAME_TICK_TIME) {
        const uint32_t left = race.timeleft.fetch_sub(GAME_TICK_TIME, std::memory_order_acq_rel) - GAME_TICK_TIME;
        // With two and a half ticks left, this tick leaves one and a half and the race goes on;
        // the next leaves half a tick, which ends it and sets the time to 0. While raceoverhold is
        // set the race does not end here, and the rest, under one tick, is not counted down
        // further.
        if (left < GAME_TICK_TIME && race.raceoverhold == 0) {
            race.raceover.store(1, std::memory_order_release);
            race.timeleft.store(0, std::memory_order_release);
            race.raceticks++;
            return;
        }
    }
    // Once the race is over, each tick only counts raceticks, and the cars are no longer asked for
    // a reason.
    if (race.raceover.load(std::memory_order_acquire) != 0) {
        race.raceticks++;
        return;
    }
    for (uint32_t i = 0; i < race.cars && i < GAME_RACERS; i++) {
        T_GAME_RACER *racer = &race.racers[i];
        // Called for network cars too, so their contact effects still run; only the reason is
        // dropped below. A racer without a car passes on reason 0.
        const uint32_t reason = racer->car != nullptr ? racer->car->UpdateContactEffects() : 0;
        // A network car's race is its owner's to end: what its copy here hits ends nothing.
        if (racer->car == nullptr || racer->car->input.entity != GAME_DRIVER_NETWORK) {
            Game_CheckCarOut(racer, reason);
        }
    }
}

}  // namespace

// ---- hooks and tasks ---------------------------------------------------------------------

T_GAME_TASK *Game_CreateGameTasks()
{
    _GameBase.maintask = NewTask("main game", Game_MainGameTick, GAME_MAIN_PRIORITY);
    _GameBase.pretask = NewTask("pre main game", Game_PreGameTick, GAME_PRE_PRIORITY);
    if (_GameBase.maintask != nullptr) {
        _GameBase.maintask->mapper = Game_NewMenuMapper();
    }
    // From here the car's and the dynamics' calls of the game reach it.
    Game_InstallLowerHooks();
    // The result speaks for the main task alone. Either field may be null, and the control pass
    // and the hook functions allow for that.
    return _GameBase.maintask;
}

void Game_DeleteGameTasks()
{
    // Removed first, so that the car's control pass hook no longer leads to tasks that are about
    // to be deleted.
    Game_RemoveLowerHooks();
    if (_GameBase.maintask != nullptr) {
        DelHandler(&_GameBase.maintask->handler);
        _GameBase.maintask = nullptr;
    }
    if (_GameBase.pretask != nullptr) {
        DelHandler(&_GameBase.pretask->handler);
        _GameBase.pretask = nullptr;
    }
}

T_Hook *Game_NewBaseHook(char *name, t_HookFunction function, int16_t priority)
{
    return NewHook(_GameBase.maintask, name, function, priority);
}

T_Hook *Game_NewPreGameHook(char *name, t_HookFunction function, int16_t priority)
{
    return NewHook(_GameBase.pretask, name, function, priority);
}

bool Game_RemoveBaseHook(const char *name)
{
    return RemoveHook(_GameBase.maintask, name);
}

bool Game_RemovePreGameHook(const char *name)
{
    return RemoveHook(_GameBase.pretask, name);
}

// ---- the ticks ---------------------------------------------------------------------------------

void Game_PreGameTick(t_Handler *handler)
{
    // The pause bit is not looked at, so these hooks run in a paused game as well.
    if ((Game_GetFlags() & GAME_RUNNING) != 0) {
        RunHooks(reinterpret_cast<T_GAME_TASK *>(handler));
    }
}

void Game_MainGameTick(t_Handler *handler)
{
    // Read once for the whole tick: a hook that pauses the game or ends the race changes steps 2
    // and 6 only from the next tick on.
    const uint32_t flags = Game_GetFlags();
    if ((flags & GAME_RUNNING) == 0) {
        return;
    }
    const bool paused = (flags & GAME_PAUSED) != 0;
    const bool suspended = DisplaySuspended();
    // 2. The physics world.
    if (!paused && !suspended) {
        SetWorldPause(false);
        // Several steps a tick run the world faster than the game clock: at 4, the world moves
        // four steps while gameclock gains one GAME_TICK_TIME.
        if (_GameBase.stepspertick > 1) {
            Game_MuteGameSounds();
        } else {
            Game_UnmuteGameSounds();
        }
        if (_GameBase.level.scene != nullptr && _GameBase.world != nullptr) {
            for (uint32_t i = 0; i < _GameBase.stepspertick; i++) {
                // The bits the steps read change only here, between two steps.
                Game_PublishFlagsToWorld(_GameBase.world);
                _GameBase.world->Step();
            }
        }
    } else {
        SetWorldPause(true);
        Game_MuteGameSounds();
    }
    // 3. The race cameras of a presentation.
    if (_InGameBase.runmode == 0 && !suspended) {
        for (uint32_t view = 0; view < GAME_VIEWS; view++) {
            if (_InGameBase.handlers[view] != nullptr) {
                Game_ApplyRaceCamera(view);
            }
        }
    }
    // 4. The hooks; 5. the game sounds.
    RunHooks(reinterpret_cast<T_GAME_TASK *>(handler));
    Game_SoundTick();
    // 6. The clocks and the race's end.
    if (!paused) {
        // A pause stops both counters, but a lost display does not: step 6 asks for paused alone,
        // while step 2 asks for both.
        _GameBase.framecounter.fetch_add(1, std::memory_order_acq_rel);
        _InGameBase.gameclock.fetch_add(GAME_TICK_TIME, std::memory_order_acq_rel);
        if ((flags & GAME_IN_RACE) != 0) {
            RunRaceClock();
        }
    }
}

void Game_RunControlPass()
{
    T_GAME_TASK *tasks[2] = {_GameBase.pretask, _GameBase.maintask};
    // Swapped only when the main task has the higher priority; with 128 and 63 the order stays,
    // and on a tie the pre task still goes first.
    if (tasks[0] != nullptr && tasks[1] != nullptr && tasks[0]->handler.node.pri < tasks[1]->handler.node.pri) {
        std::swap(tasks[0], tasks[1]);
    }
    for (T_GAME_TASK *task : tasks) {
        if (task != nullptr) {
            // Goes through the handler's own pointer, so it runs the tick that NewTask registered.
            task->handler.refresh(&task->handler);
        }
    }
}
