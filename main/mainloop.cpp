#include "main/mainloop.h"

#include "exec/execbase.h"
#include "exec/handlers.h"
#include "exec/log.h"
#include "intuition/idle.h"
#include "intuition/intuition.h"
#include "limner/mainthread.h"

T_MAIN_LOOP _MainLoop;

namespace {

constexpr float kControlPeriod = 16.666666f;   // ms; the timer takes whole ms: 16
constexpr uint32_t kDisplayPause = 10;         // ms after each display pass
constexpr uint32_t kParkPause = 10;            // ms between two looks of the parked task
constexpr uint32_t kRemovalPoll = 5;           // ms
constexpr uint32_t kYield = 1;                 // ms at most of the main thread's wait
constexpr uint32_t kDisplayStack = 1u << 20;   // bytes: the GL driver runs on it

void RunList(t_List *list)
{
    if (list != nullptr && list->head != nullptr) {
        RefreshHandlers(reinterpret_cast<t_Handler *>(list->head));
    }
}

// The stopwatch's time since its start, and a new start.
uint32_t Lap(T_TIMEUNIT *watch)
{
    const uint32_t us = StopTimeUnit(watch);
    StartTimeUnit(watch);
    return us;
}

void StoreFrameWord(uint32_t *word, uint32_t us)
{
    std::atomic_ref<uint32_t>(*word).store(us, std::memory_order_relaxed);
}

// Times the control pass; the list runs only when asked to.
void RunControlPass(bool run)
{
    T_MAIN_LOOP &m = _MainLoop;
    StartTimeUnit(&m.controlwatch);
    if (run) {
        RunList(&_IntBase.controllist);
    }
    StoreFrameWord(&_SessionBase.controltime, StopTimeUnit(&m.controlwatch));
}

bool ControlEnabled()
{
    return (std::atomic_ref<uint32_t>(_IntBase.controlenabled).load(std::memory_order_acquire) & 1) != 0;
}

bool Running()
{
    return _MainLoop.running.load(std::memory_order_acquire) != 0;
}

// The display task keeps to the processors the main thread does not use, where any are left.
void KeepDisplayApart(t_Task *task)
{
    const uint32_t mainmask = GetTaskAffinity(&_ExecBase.systemtask);
    const uint32_t apart = ~mainmask & GetTaskAffinity(task);
    if (mainmask != 0 && apart != 0) {
        SetTaskAffinity(task, apart);
    }
}

bool StartDisplayTask()
{
    T_MAIN_LOOP &m = _MainLoop;
    m.displaystarted.store(0);
    m.displayleft.store(0);
    m.removalwait.store(0);   // before the task exists: a stale flag would end the wait at once
    m.displaytask = t_Task{};
    m.displaytask.node.name = const_cast<char *>("DisplayTask");
    if (!CreateTask(&m.displaytask, DisplayRefreshTask, nullptr, kDisplayStack, &m.displaytask, 0)) {
        return false;
    }
    KeepDisplayApart(&m.displaytask);
    return true;
}

void EndDisplayTask()
{
    T_MAIN_LOOP &m = _MainLoop;
    while (m.removalwait.load(std::memory_order_acquire) == 0) {
        ESleep(kRemovalPoll);
    }
    KillTask(&m.displaytask);
}

// No control pass starts once this returns, whatever tick the timer still delivers.
void StopControlPass()
{
    T_MAIN_LOOP &m = _MainLoop;
    ObtainSemaphore(&_ExecBase.controlsem);
    m.controlopen.store(0, std::memory_order_release);
    XReleaseSemaphore(&_ExecBase.controlsem);
    StopTimer(m.timer.exchange(0));
}

void TakeDisplayStep()
{
    T_MAIN_LOOP &m = _MainLoop;
    if (m.displayhold.load(std::memory_order_acquire) != 0) {
        m.displaywatch.elapsed = 0;   // not restarted: the next step covers the hold
    } else {
        Lap(&m.displaywatch);
    }
}

}  // namespace

void MultiTaskLoop()
{
    T_MAIN_LOOP &m = _MainLoop;
    SetMainThreadLoop(false);
    LetGoOfDisplayContext();   // the display thread draws from now on
    const bool display = StartDisplayTask();
    InitTimeUnit(&m.framewatch);
    StartTimeUnit(&m.framewatch);
    AddUserTimeObject(&m.framewatch.elapsed, "Base Task Period");
    m.controlopen.store(1, std::memory_order_release);
    m.timer = StartTimer(BaseTaskTick, 0, kControlPeriod, 1);
    while (Running()) {
        RunMainThreadPass();
    }
    EndMainThreadRequests();
    StopControlPass();
    if (display) {
        EndDisplayTask();
    }
}

void RunMainThreadPass()
{
    PumpOSMessage();
    AnswerMainThreadRequests();
    ReapBackgroundTasks();
    WaitMainThreadRequest(kYield);
}

uint32_t DisplayRefreshTask(void *)
{
    T_MAIN_LOOP &m = _MainLoop;
    m.removalwait.store(0);
    m.displaystarted.store(1);
    InitTimeUnit(&m.displaywatch);
    StartTimeUnit(&m.displaywatch);
    AddUserTimeObject(&m.displaywatch.elapsed, "DisplayTimeStep");
    while (Running()) {
        ObtainSemaphore(&_ExecBase.tasksem);
        TakeDisplayStep();
        RunList(_IntBase.displaylist);
        RunIdleHook();
        XReleaseSemaphore(&_ExecBase.tasksem);
        ESleep(kDisplayPause);
    }
    LetGoOfDisplayContext();   // the main thread removes the systems next
    m.displayleft.store(1, std::memory_order_release);
    myprintf(3, "DisplayRefreshTask:Waiting for remove");
    while (!TaskStopRequested()) {
        m.removalwait.store(1, std::memory_order_release);
        ESleep(kParkPause);
    }
    return 0;
}

void BaseTaskTick(uintptr_t)
{
    T_MAIN_LOOP &m = _MainLoop;
    ObtainSemaphore(&_ExecBase.controlsem);
    if (m.controlopen.load(std::memory_order_acquire) != 0) {
        StoreFrameWord(&_SessionBase.frameperiod, Lap(&m.framewatch));
        RunControlPass(ControlEnabled());
    }
    XReleaseSemaphore(&_ExecBase.controlsem);
}

void MonoTaskLoop()
{
    T_MAIN_LOOP &m = _MainLoop;
    SetMainThreadLoop(true);
    InitTimeUnit(&m.framewatch);
    StartTimeUnit(&m.framewatch);
    while (Running()) {
        StoreFrameWord(&_SessionBase.frameperiod, Lap(&m.framewatch));
        RunList(_IntBase.displaylist);
        ObtainSemaphore(&_ExecBase.tasksem);
        RunIdleHook();
        XReleaseSemaphore(&_ExecBase.tasksem);
        PumpOSMessage();
        RunControlPass(true);
        ReapBackgroundTasks();   // the finished jobs of a long mono-task run do not pile up
    }
}
