// The dynamics system as the program starts it (control period 16 ms, 50 objects, 1000
// contacts), running, over the exec lists it registers in; the log is caught. Helpers make
// balls (a body of the given mass with a sphere geometry, added to a world), read states
// and compare vectors.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "exec/execbase.h"
#include "exec/lists.h"
#include "exec/log.h"
#include "exec/tasks.h"
#include "exec/tests/testing.h"
#include "exec/time.h"
#include "object/object.h"

namespace objecttest {

// The dynamics system and what it runs over; the log caught from here on.
inline void StartTestDynamics()
{
    exectest::CatchLog();
    exectest::QuietBeeps();
    InitList(&_ExecBase.semaphores, "Semaphore", nullptr, NT_SEMAPHORE);
    InitList(&_ExecBase.usertime, "UserTime", nullptr, 0);
    InitTaskSystem();
    _ExecBase.controlperiod = 16;
    _GameDynamicsBase = {};
    InitDynamics(50, 1000);
    _Dynamics->flags = DYNAMICS_RUN;
}

inline void StopTestDynamics()
{
    CloseDynamics();
    CloseTaskSystem();
    EmptyList(&_ExecBase.usertime, sizeof(T_USERTIME_OBJECT));
    SetPrintfPipe(nullptr);
}

// Log lines caught so far that contain the text.
inline size_t CountLogLines(const char *text)
{
    size_t n = 0;
    for (const std::string &line : exectest::gLog) {
        n += line.find(text) != std::string::npos;
    }
    return n;
}

class DynamicsTest : public testing::Test {
protected:
    void SetUp() override { StartTestDynamics(); }
    void TearDown() override { StopTestDynamics(); }
};

inline FMATRIX At(float x, float y, float z)
{
    FMATRIX m;
    FMatMakeIdentity(&m);
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// A ball of the given mass and radius at the point, added to the world.
inline cObject *AddBall(cDynWorld *world, const char *name, float mass, fvector at, float radius = 0.5f)
{
    auto *body = new cBody;
    body->SetMass(mass);
    const FMATRIX m = At(at.x, at.y, at.z);
    body->SetMatrix(&m);
    auto *geom = new cGeom;
    geom->SetRadius(radius);
    auto *object = new cObject(name, body, geom, nullptr, nullptr);
    world->AddObject(object);
    return object;
}

inline void ExpectNear(const fvector &a, const fvector &b, const std::string &what, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

inline std::vector<uint8_t> StateOf(cObject *object)
{
    std::vector<uint8_t> state(object->GetStateSize());
    object->SaveState(state.data());
    return state;
}

inline std::vector<uint8_t> WorldState(cDynWorld *world)
{
    std::vector<uint8_t> state(world->GetWorldStateSize());
    world->SaveWorldState(state.data());
    return state;
}

}  // namespace objecttest
