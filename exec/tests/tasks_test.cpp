// Semaphores, critical sections, tasks and background jobs over real threads. Nothing here
// measures time: waits are bounded polls that only guard against a hang.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/lists.h"
#include "exec/log.h"
#include "exec/tasks.h"
#include "exec/tests/testing.h"
#include "platform/thread.h"
#include "platform/beep.h"

namespace {

// Guards gLog, which task threads append to through CaptureLog while the test thread counts its
// lines.
std::mutex gLogLock;
std::vector<std::string> gLog;

void CaptureLog(char *text)
{
    std::lock_guard<std::mutex> guard(gLogLock);
    gLog.emplace_back(text);
}

// Counts matching lines, not matches: a line holding the text twice adds one. The text may stand
// anywhere in the line, so callers can pass just the fixed part of a message.
size_t CountLog(const std::string &text)
{
    std::lock_guard<std::mutex> guard(gLogLock);
    size_t n = 0;
    for (const std::string &line : gLog) {
        n += line.find(text) != std::string::npos;
    }
    return n;
}

// Polls until pred holds and checks once more after the last sleep, so a change during that sleep
// still counts. pred may run thousands of times, so any side effect in it must bear repeating.
template <typename Pred>
bool WaitFor(Pred pred)
{
    for (int i = 0; i < 5000; ++i) {   // a hang guard, not a time limit under test
        if (pred()) {
            return true;
        }
        ESleep(1);
    }
    return pred();
}

class TasksTest : public testing::Test {
protected:
    void SetUp() override
    {
        {
            // The inner scope drops the lock before the setup calls below. They can log through
            // CaptureLog, which takes the same non-recursive mutex and would deadlock.
            std::lock_guard<std::mutex> guard(gLogLock);
            gLog.clear();
        }
        _ExecBase.loglevel = 3;
        SetPrintfPipe(CaptureLog);
        // The semaphore list has to exist before InitTaskSystem, which adds its own "Tasks"
        // semaphore to it.
        InitList(&_ExecBase.semaphores, "Semaphore", nullptr, NT_SEMAPHORE);
        InitTaskSystem();
        exectest::QuietBeeps();
        platform::ClearBeeps();
    }

    void TearDown() override
    {
        // The system closes while the log capture and the test's own timeouts are still in force.
        // The process-wide settings are reset only afterwards, so that a short timeout or a forced
        // start failure does not reach the next test.
        CloseTaskSystem();
        SetSemaphoreTimeout(20000);
        SetTaskJoinTimeout(5000);
        platform::SetThreadStartFailure(false);
        SetPrintfPipe(nullptr);
    }
};

// ---- semaphores ------------------------------------------------------------------

struct Contender {
    t_Semaphore *sem;
    // Both flags cross threads: the task sets holding once it is inside, and the test sets release
    // to let it out.
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
};

// Does not look at stop requests, so a test must set release before it calls KillTask, or the join
// runs into its timeout.
uint32_t ObtainAndHold(void *param)
{
    auto *c = static_cast<Contender *>(param);
    ObtainSemaphore(c->sem);
    c->holding = true;
    while (!c->release) {
        ESleep(1);
    }
    XReleaseSemaphore(c->sem);
    c->holding = false;
    return 0;
}

TEST_F(TasksTest, SemaphoreIsRecursiveAndBlocksOtherThreadsUntilFullyReleased)
{
    t_Semaphore sem;
    InitSemaphore(&sem, "Recursive");
    ObtainSemaphore(&sem);
    ObtainSemaphore(&sem);

    Contender c{&sem};
    t_Task task{};
    task.node.name = const_cast<char *>("Contender");
    ASSERT_TRUE(CreateTask(&task, ObtainAndHold, nullptr, 32768, &c, 0));

    XReleaseSemaphore(&sem);
    // Gives a wrongly admitted contender time to show itself. A thread that is slow to start
    // cannot fail the check, since holding is then false anyway.
    ESleep(30);
    EXPECT_FALSE(c.holding) << "one release of two must keep the semaphore held";
    XReleaseSemaphore(&sem);
    EXPECT_TRUE(WaitFor([&] { return c.holding.load(); }));

    c.release = true;
    // Joins the thread, which uses c and sem on this stack frame, so it has to come before the
    // semaphore is freed and the frame ends.
    KillTask(&task);
    EXPECT_EQ(CountLog("ReleaseSemaphore error"), 0u);
    FreeSemaphore(&sem);
}

TEST_F(TasksTest, WaiterPastTheTimeoutReportsBeepsAndKeepsWaiting)
{
    struct Case {
        const char *name;
        const char *line;
        const char *why;
    };
    const Case cases[] = {
        {"Dynamics", "ObtainSemaphore: Timeout Dynamics", "the line names the semaphore"},
        {nullptr, "ObtainSemaphore: Timeout (unnamed)", "an unnamed one still gets a readable line"},
    };
    SetSemaphoreTimeout(20);
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.why);
        // The beep count is cleared for each case so that the count below belongs to this waiter.
        // The log is not cleared, but the two cases expect different lines.
        platform::ClearBeeps();
        t_Semaphore sem;
        InitSemaphore(&sem, tc.name);
        ObtainSemaphore(&sem);

        Contender c{&sem};
        t_Task task{};
        task.node.name = const_cast<char *>("Waiter");
        ASSERT_TRUE(CreateTask(&task, ObtainAndHold, nullptr, 32768, &c, 0));
        // Two lines are needed to show that the waiter went back to waiting after the first
        // timeout and reported again, instead of giving up or falling silent.
        ASSERT_TRUE(WaitFor([&] { return CountLog(tc.line) >= 2; }));
        EXPECT_FALSE(c.holding) << "a timed-out waiter must not enter the section";
        // A lower bound, because the waiter goes on timing out while the test reads the counter.
        EXPECT_GE(platform::GetBeepCount(), 2u);
        EXPECT_EQ(platform::GetLastBeep(), 2u);

        XReleaseSemaphore(&sem);
        // The timeouts did not cost the waiter its claim: it still gets the semaphore once the
        // owner lets go.
        EXPECT_TRUE(WaitFor([&] { return c.holding.load(); }));
        c.release = true;
        KillTask(&task);
        FreeSemaphore(&sem);
    }
}

uint32_t ReleaseOnce(void *param)
{
    XReleaseSemaphore(static_cast<t_Semaphore *>(param));
    return 0;
}

TEST_F(TasksTest, ReleaseByANonOwnerIsRefusedAndLogged)
{
    t_Semaphore sem;
    InitSemaphore(&sem, "Owned");
    ObtainSemaphore(&sem);

    t_Task task{};
    task.node.name = const_cast<char *>("Intruder");
    ASSERT_TRUE(CreateTask(&task, ReleaseOnce, nullptr, 32768, &sem, 0));
    // The join also makes sure that the refused release has written its line before the lines are
    // counted.
    KillTask(&task);   // joins it
    EXPECT_EQ(CountLog("ReleaseSemaphore error"), 1u);
    // The refused release must leave the owner and its hold untouched.
    EXPECT_TRUE(SemaphoreHeldByCaller(&sem));

    XReleaseSemaphore(&sem);
    // The release before this one gave up the only hold, so the caller is now a non-owner too and
    // is refused in the same way.
    XReleaseSemaphore(&sem);   // one release too many
    EXPECT_EQ(CountLog("ReleaseSemaphore error"), 2u);
    FreeSemaphore(&sem);
}

TEST_F(TasksTest, SemaphoresLiveInTheSemaphoreListUntilFreed)
{
    const uint32_t before = CountListEntries(&_ExecBase.semaphores);   // "Tasks" is one
    t_Semaphore sem;
    InitSemaphore(&sem, "Listed");
    EXPECT_EQ(sem.node.type, NT_SEMAPHORE);
    // The name was given as "Listed", so this also shows that the lookup ignores case.
    EXPECT_EQ(FindNode(_ExecBase.semaphores.head, "listed"), &sem.node);
    EXPECT_EQ(CountListEntries(&_ExecBase.semaphores), before + 1);

    FreeSemaphore(&sem);
    // Freeing marks the node as deleted besides unlinking it. The repeated free below must leave
    // both the count and the links of the list alone.
    EXPECT_EQ(sem.node.type, NT_DELETED);
    EXPECT_EQ(CountListEntries(&_ExecBase.semaphores), before);
    FreeSemaphore(&sem);   // a second free must not unlink again
    EXPECT_EQ(CountListEntries(&_ExecBase.semaphores), before);
    EXPECT_TRUE(TestListIntegrity(&_ExecBase.semaphores));
}

// ---- critical sections -------------------------------------------------------------

struct Counted {
    void *section;
    // Deliberately a plain integer: if two threads were ever inside together, increments could be
    // lost and the total would fall short.
    uint32_t count;   // only under the section
};

uint32_t CountUnderSection(void *param)
{
    auto *c = static_cast<Counted *>(param);
    for (int i = 0; i < 20000; ++i) {
        StartCriticalSection(c->section);
        // Each entry needs its own exit. A section that was not recursive would block the thread
        // here against itself.
        StartCriticalSection(c->section);   // recursive
        c->count++;
        ExitCriticalSection(c->section);
        ExitCriticalSection(c->section);
    }
    return 0;
}

TEST_F(TasksTest, CriticalSectionsAreRecursiveAndExclusive)
{
    Counted c{NewCriticalSection(), 0};
    ASSERT_NE(c.section, nullptr);
    t_Task a{}, b{};
    a.node.name = const_cast<char *>("A");
    b.node.name = const_cast<char *>("B");
    ASSERT_TRUE(CreateTask(&a, CountUnderSection, nullptr, 32768, &c, 0));
    ASSERT_TRUE(CreateTask(&b, CountUnderSection, nullptr, 32768, &c, 0));
    // CountUnderSection ignores stop requests, so the join lets each task finish its 20000 rounds.
    // With both joined, the count of 40000 can be read without the section, and the section can
    // then be deleted.
    KillTask(&a);
    KillTask(&b);
    EXPECT_EQ(c.count, 40000u);
    DelCriticalSection(c.section);
}

// ---- tasks -----------------------------------------------------------------------------

TEST_F(TasksTest, TaskSystemRegistersTheMainThread)
{
    const t_Task &main = _ExecBase.systemtask;
    EXPECT_STREQ(main.node.name, "System Base");
    EXPECT_EQ(main.node.pri, 128);
    EXPECT_EQ(main.node.type, NT_TASK);
    EXPECT_EQ(main.state, TASK_REGISTERED);
    // The main thread was already running and is only registered, so its task does not own a
    // thread, unlike those from CreateTask, which have ownthread set to 1.
    EXPECT_EQ(main.ownthread, 0u);
    EXPECT_NE(main.critical, nullptr);
    EXPECT_EQ(_ExecBase.currenttask, &_ExecBase.systemtask);
    EXPECT_STREQ(_ExecBase.tasksem.node.name, "Tasks");
    EXPECT_EQ(_ExecBase.tasksem.node.type, NT_SEMAPHORE);
    EXPECT_NE(GetTaskAffinity(&_ExecBase.systemtask), 0u);
}

struct Worker {
    std::atomic<bool> started{false};
    std::atomic<bool> exited{false};
    std::atomic<bool> release{false};   // for a worker that ignores stop requests
    // Written by NoteEnd: whether exited was already true when the end function ran.
    std::atomic<bool> endSawExit{false};
};

// An end function receives only the task and not the worker's parameter, so the test leaves the
// worker here before it calls KillTask.
Worker *gEnded = nullptr;

uint32_t PollUntilStopped(void *param)
{
    auto *w = static_cast<Worker *>(param);
    w->started = true;
    // Stopping is cooperative: the thread ends because it asks, and exited is set as its last act
    // so that others can tell it has left the loop.
    while (!TaskStopRequested()) {
        ESleep(1);
    }
    w->exited = true;
    return 0;
}

uint32_t IgnoreStop(void *param)
{
    auto *w = static_cast<Worker *>(param);
    w->started = true;
    while (!w->release) {
        ESleep(1);
    }
    w->exited = true;
    return 0;
}

void NoteEnd(t_Task *task)
{
    gEnded->endSawExit = gEnded->exited.load();
}

TEST_F(TasksTest, TasksQueueByPriorityAndKillTaskJoinsBeforeTheEndFunction)
{
    Worker low, high;
    t_Task tlow{}, thigh{};
    tlow.node.name = const_cast<char *>("Low");
    thigh.node.name = const_cast<char *>("High");
    ASSERT_TRUE(CreateTask(&tlow, PollUntilStopped, nullptr, 32768, &low, 0));
    ASSERT_TRUE(CreateTask(&thigh, PollUntilStopped, NoteEnd, 32768, &high, 1));
    // Low was created first, so finding High at the head shows that the list is ordered by
    // priority, not by time of creation.
    EXPECT_EQ(_ExecBase.taskready.head, &thigh.node) << "higher priority first";
    EXPECT_EQ(thigh.state, TASK_RUNNING);
    EXPECT_EQ(thigh.ownthread, 1u);
    // Waits until the worker is running, so that the kill below meets a live thread and not one
    // that has yet to begin.
    ASSERT_TRUE(WaitFor([&] { return high.started.load(); }));

    gEnded = &high;
    KillTask(&thigh);
    EXPECT_TRUE(high.endSawExit) << "the end function runs once the thread is gone";
    EXPECT_EQ(thigh.state, TASK_KILLED);
    EXPECT_EQ(thigh.critical, nullptr);
    EXPECT_EQ(_ExecBase.taskready.head, &tlow.node);

    KillTask(&tlow);   // no end function
    EXPECT_TRUE(low.exited);
    EXPECT_TRUE(IsListEmpty(&_ExecBase.taskready));
}

TEST_F(TasksTest, KillTaskOnAThreadThatWillNotEndWaitsBoundedAndLogs)
{
    SetTaskJoinTimeout(20);
    Worker w;
    t_Task task{};
    task.node.name = const_cast<char *>("Stubborn");
    ASSERT_TRUE(CreateTask(&task, IgnoreStop, nullptr, 32768, &w, 0));
    // The thread must be inside its loop before the kill, so that the logged line comes from a
    // worker that really ignores the request.
    ASSERT_TRUE(WaitFor([&] { return w.started.load(); }));
    KillTask(&task);
    EXPECT_EQ(CountLog("KillTask: Stubborn did not end"), 1u);
    EXPECT_FALSE(w.exited) << "the thread was left running, not killed";
    // The surviving thread still uses w, which lives on this stack, so the test lets it go and
    // waits for its last write before returning.
    w.release = true;
    EXPECT_TRUE(WaitFor([&] { return w.exited.load(); }));
}

TEST_F(TasksTest, FailedThreadCreationIsReportedAndNotListed)
{
    platform::SetThreadStartFailure(true);
    Worker w;
    t_Task task{};
    task.node.name = const_cast<char *>("Unborn");
    EXPECT_FALSE(CreateTask(&task, PollUntilStopped, nullptr, 32768, &w, 0));
    EXPECT_EQ(task.thread, nullptr);
    EXPECT_TRUE(IsListEmpty(&_ExecBase.taskready));
    EXPECT_EQ(CountLog("CreateTask: Could not create thread Unborn"), 1u);

    T_BACKGROUND_TASK record{};
    // The record can live on the stack and the job function can be null because the start fails:
    // no thread calls the function, and the lookup below finds no listed record.
    EXPECT_EQ(StartBackgroundTask(&record, 5, 0, nullptr), nullptr);
    EXPECT_EQ(FindBackgroundTask(0), nullptr);
    KillTask(&task);   // harmless on a task without a thread
}

TEST_F(TasksTest, AffinityReadsBackWhatWasSet)
{
    Worker w;
    t_Task task{};
    task.node.name = const_cast<char *>("Pinned");
    ASSERT_TRUE(CreateTask(&task, PollUntilStopped, nullptr, 32768, &w, 0));
    const uint32_t mask = GetTaskAffinity(&task);
    ASSERT_NE(mask, 0u);
    // Keeps only the lowest set bit: for mask 12 (binary 1100), ~mask + 1 ends in 0100 and the
    // result is 4. Taking it from the current mask picks a processor the task may already use.
    const uint32_t lowest = mask & (~mask + 1);
    // The return value is the mask in force before the call. A task's real mask is non-zero, so 0
    // is free to signal refusal below.
    EXPECT_EQ(SetTaskAffinity(&task, lowest), mask);
    EXPECT_EQ(GetTaskAffinity(&task), lowest);
    EXPECT_EQ(SetTaskAffinity(&task, 0), 0u) << "an empty mask is refused";
    KillTask(&task);
}

// ---- background tasks ---------------------------------------------------------------------

std::atomic<bool> gJobRelease{false};
std::atomic<uint32_t> gJobSum{0};

void QuickJob(uint32_t id, uint32_t zero, uintptr_t data)
{
    // The second argument is added in so that a value other than 0 would show up as a wrong sum.
    gJobSum += static_cast<uint32_t>(data) + zero;
}

void HeldJob(uint32_t id, uint32_t zero, uintptr_t data)
{
    // Ends on either signal, so a test can release it or let CloseTaskSystem stop it. StubbornJob
    // below obeys the release alone.
    while (!gJobRelease && !TaskStopRequested()) {
        ESleep(1);
    }
}

void StubbornJob(uint32_t id, uint32_t zero, uintptr_t data)
{
    while (!gJobRelease) {
        ESleep(1);
    }
}

uint32_t StateOf(T_BACKGROUND_TASK *record)
{
    // The job's thread changes state while the test polls it, and the field is a plain integer, so
    // the read goes through atomic_ref.
    return std::atomic_ref<uint32_t>(record->state).load();
}

TEST_F(TasksTest, ReapFreesOnlyFinishedJobs)
{
    EXPECT_EQ(FindBackgroundTask(0), nullptr);
    WaitBackgroundTasks(10000);   // an empty list returns at once

    gJobRelease = false;
    gJobSum = 0;
    // Records come from new because reaping frees them. After the reap below, quick may no longer
    // be dereferenced, so the test looks the job up by its id instead.
    auto *quick = StartBackgroundTask(new T_BACKGROUND_TASK{}, 7, 40, QuickJob);
    auto *held = StartBackgroundTask(new T_BACKGROUND_TASK{}, 9, 0, HeldJob);
    ASSERT_NE(quick, nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(FindBackgroundTask(0), quick) << "id 0 gives the first job";
    EXPECT_EQ(FindBackgroundTask(9), held);
    EXPECT_EQ(FindBackgroundTask(8), nullptr);
    EXPECT_STREQ(held->task.node.name, "BackgroundRefreshTask");

    // Both states are pinned before the reap: a quick job that was not yet done would be left in
    // the list, and the held one must be seen running for its survival to mean something.
    ASSERT_TRUE(WaitFor([&] { return StateOf(quick) == BGTASK_DONE; }));
    ASSERT_TRUE(WaitFor([&] { return StateOf(held) == BGTASK_RUNNING; }));
    ReapBackgroundTasks();
    EXPECT_EQ(gJobSum, 40u);
    EXPECT_EQ(FindBackgroundTask(7), nullptr);
    EXPECT_EQ(FindBackgroundTask(0), held) << "a running job stays";

    gJobRelease = true;
    ASSERT_TRUE(WaitFor([&] { return StateOf(held) == BGTASK_DONE; }));
    ReapBackgroundTasks();
    EXPECT_TRUE(IsListEmpty(&_ExecBase.backgroundtasks));
    EXPECT_TRUE(IsListEmpty(&_ExecBase.taskready));
}

uint32_t StartJobs(void *param)
{
    for (int i = 0; i < 50; ++i) {
        StartBackgroundTask(new T_BACKGROUND_TASK{}, 100 + i, 1, QuickJob);
    }
    return 0;
}

TEST_F(TasksTest, JobsStartedOnAnotherThreadWhileTheMainThreadReaps)
{
    gJobSum = 0;
    Worker w;
    t_Task starter{};
    starter.node.name = const_cast<char *>("Starter");
    ASSERT_TRUE(CreateTask(&starter, StartJobs, nullptr, 32768, &w, 0));
    // Reaps on each poll and needs both conditions. An empty list alone could mean that the
    // starter has not begun, and a sum of 50 alone could leave finished jobs unreaped.
    ASSERT_TRUE(WaitFor([&] {
        ReapBackgroundTasks();
        return gJobSum.load() == 50 && FindBackgroundTask(0) == nullptr;
    }));
    KillTask(&starter);
    EXPECT_TRUE(TestListIntegrity(&_ExecBase.backgroundtasks));
}

TEST_F(TasksTest, CloseTaskSystemEndsRunningJobsWithoutDeadlock)
{
    gJobRelease = false;
    auto *held = StartBackgroundTask(new T_BACKGROUND_TASK{}, 1, 0, HeldJob);
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(WaitFor([&] { return StateOf(held) == BGTASK_RUNNING; }));
    // gJobRelease is still false, so the stop request is what ends the job. The held pointer must
    // not be used after this call.
    CloseTaskSystem();   // the job sees the stop request and ends
    EXPECT_TRUE(IsListEmpty(&_ExecBase.backgroundtasks));
    EXPECT_EQ(_ExecBase.systemtask.state, TASK_KILLED);
    EXPECT_EQ(_ExecBase.tasksem.node.type, NT_DELETED);
    EXPECT_EQ(CountLog("still running"), 0u);

    // A job that ignores the request: the close still returns, and its record is left to it.
    InitTaskSystem();
    // Keeps the wait for the stubborn job short. The timeout applies to the close below and stays
    // in force until TearDown.
    SetTaskJoinTimeout(20);
    auto *stubborn = StartBackgroundTask(new T_BACKGROUND_TASK{}, 2, 0, StubbornJob);
    ASSERT_NE(stubborn, nullptr);
    ASSERT_TRUE(WaitFor([&] { return StateOf(stubborn) == BGTASK_RUNNING; }));
    CloseTaskSystem();
    EXPECT_EQ(CountLog("DelBackgroundTask: job 2 still running"), 1u);
    gJobRelease = true;
    // The closed system no longer holds this record, so the test deletes it, but not before the
    // job has marked it done, since its thread still writes the state.
    ASSERT_TRUE(WaitFor([&] { return StateOf(stubborn) == BGTASK_DONE; }));
    delete stubborn;
    InitTaskSystem();   // for TearDown
}

// ---- flags ---------------------------------------------------------------------------------

TEST(SetFlagsFromCondition, SetsOrClearsExactlyTheMask)
{
    struct Case {
        uint32_t flags, condition, mask, expect;
        const char *why;
    };
    // Worked through: 0xF0F0 & ~0x0FF0 is 0xF000 and 0xF0F0 | 0x0F0F is 0xFFFF. The last condition
    // has only its top bit set, so a check that cut it to 16 bits would take it for zero.
    const Case cases[] = {
        {0xF0F0u, 0, 0x0FF0u, 0xF000u, "zero clears exactly the mask's bits"},
        {0xF0F0u, 1, 0x0F0Fu, 0xFFFFu, "non-zero sets them"},
        {0x0000u, 0x80000000u, 0x8001u, 0x8001u, "any non-zero condition counts"},
    };
    for (const Case &tc : cases) {
        uint32_t flags = tc.flags;
        SetFlagsFromCondition(&flags, tc.condition, tc.mask);
        EXPECT_EQ(flags, tc.expect) << tc.why;
    }
}

}  // namespace
