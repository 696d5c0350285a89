// The step on the timer thread and the display phase on a display thread, both under the
// "Dynamics" semaphore; the result is the same as stepping on one thread.
#include <atomic>
#include <thread>
#include "vision/object.h"
#include "object/tests/object_fixture.h"

using namespace objecttest;

namespace {

class ThreadsTest : public DynamicsTest {};

struct T_TICKS {
    cDynWorld *world;
    std::atomic<int> ticks{0};
    int wanted;
};

void StepTick(uintptr_t user)
{
    auto *t = reinterpret_cast<T_TICKS *>(user);
    if (t->ticks.load() < t->wanted) {
        t->world->Step();
        t->ticks++;
    }
}

void Populate(cDynWorld *world, t_object *displays)
{
    for (int i = 0; i < 4; i++) {
        cObject *ball = AddBall(world, "Ball", 1.0f + float(i), {float(i), 0, 0});
        ball->body->localangularvelocity = {0.1f * float(i), 1.0f, 0.5f};
        ball->SetDisplayObject(&displays[i]);
    }
}

}  // namespace

TEST_F(ThreadsTest, TimerStepsWhileTheDisplayCopiesAndTheResultIsUnchanged)
{
    static t_object displays[8]{};
    cDynWorld world(nullptr), reference(nullptr);
    Populate(&world, displays);
    Populate(&reference, displays + 4);
    T_TICKS ticks{&world, {0}, 60};
    std::atomic<bool> done{false};
    std::thread display([&] {
        while (!done.load()) {
            world.UpdateDisplay();
            ObtainSemaphore(&_Dynamics->semaphore);
            const float z = displays[0].local.m[14];   // what a renderer reads, under the semaphore
            XReleaseSemaphore(&_Dynamics->semaphore);
            EXPECT_LE(z, 0.0f);
            ESleep(0);
        }
    });
    const uint32_t timer = StartTimer(StepTick, reinterpret_cast<uintptr_t>(&ticks), 1.0f, 1);
    ASSERT_NE(timer, 0u);
    for (int i = 0; i < 5000 && ticks.ticks.load() < ticks.wanted; i++) {   // a hang guard, not a time limit
        ESleep(1);
    }
    StopTimer(timer);
    done = true;
    display.join();
    ASSERT_EQ(ticks.ticks.load(), ticks.wanted);
    for (int i = 0; i < ticks.wanted; i++) {
        reference.Step();
    }
    EXPECT_EQ(WorldState(&world), WorldState(&reference));
}
