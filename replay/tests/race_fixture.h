// A race on the generated test ring: one human car whose controls a script sets in every
// tick (it comes first in the world's list, so it is the vehicle that records), then two
// computer cars, all three test cars as a player gets them (scripts and model), with
// damage and jet misfires on. Helpers make the race again in a fresh
// world, step it by ticks with the script and read the world's whole state.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>
#include "car/tests/drive_fixture.h"
#include "car/cardisplay.h"
#include "car/frontend.h"
#include "car/tests/ring_fixture.h"
#include "content/testcar/testcar.h"
#include "content/tests/vsf_reader.h"
#include "object/gameservices.h"
#include "track/tests/track_fixture.h"
#include "vision/sceneload3ds.h"
#include "vision/tests/octree_fixture.h"

namespace replaytest {

using namespace cartest;

using ringtest::Generated;

constexpr uint32_t kEntityOther = 2;             // a player the replays do not record
constexpr uint32_t kGameDamage = 1u << 21;       // the game flag bits the race runs with
constexpr uint32_t kGameJet = 1u << 19;

// What the human's script sets in a tick: full throttle with a weave, the boost now and
// then, a gear change or two.
inline T_CONTROL_RECORD ScriptedControls(uint32_t tick)
{
    T_CONTROL_RECORD r{};
    r.accelerator = uint8_t(tick % 600 < 480 ? 255 : 90);
    r.brake = uint8_t(tick % 600 >= 540 ? 200 : 0);
    r.steering = int8_t(std::lround(60.0 * std::sin(double(tick) * 0.013)));
    r.clutch = 0;
    if (tick % 300 >= 120 && tick % 300 < 170) {
        r.buttons |= CARBUTTON_BOOST;
    }
    if (tick % 900 == 400) {
        r.buttons |= CARBUTTON_GEAR_UP;
    }
    return r;
}

class RaceTest : public DriveTest {
protected:
    T_TABLE tracks = {};
    fvector startrows[4] = {};
    std::vector<cCar *> cars;        // the human first
    uint32_t tick = 0;               // of the script
    t_List byid = {};
    T_KEY_NODE first = {};

    void SetUp() override
    {
        DriveTest::SetUp();
        InitTable(&tracks, sizeof(T_TRACK));
        _GameCarBase.tracks = &tracks;
        if (!fs::exists(Generated("TestRing/TestRing_IA.vsf")) || !UseGeneratedGame()) {
            GTEST_SKIP() << "the build has not generated the test ring and car";
        }
        InitList(&byid, "Cars", nullptr, 0);
        _GameDisplayBase.carsbyid = &byid;
        ringtest::AddRingMeshes(scene, startrows);
        BuildOctree();
        ASSERT_TRUE(ringtest::BuildRingTracks(root, &tracks));
        ASSERT_EQ(GetTrackCount(&tracks), 1u);
    }
    void TearDown() override
    {
        _GameDisplayBase.carsbyid = nullptr;
        _GameCarBase.tracks = nullptr;
        _GameDynamicsBase.flags = 0;
        FreeWorldTracks(&tracks);
        DriveTest::TearDown();
    }
    // The generated test car as a player gets it (its scripts and model), on the device.
    cCar *RingCar(uint32_t type)
    {
        static const T_PLAYER_CONFIG config = {{1, 1, 0, 0}, 1, 1, 0};
        auto *c = new cCar(testcar::kModel, "Default");
        EXPECT_NE(c->display, nullptr) << "the test car's model";
        c->input.input = &nulldevice;
        c->input.SetDevice(type);
        c->SetConfig(&config);
        if (cars.empty()) {          // the game's car 1, whose collision the others clone
            InitList(&byid, "Cars", nullptr, 0);
            first.key = 1;
            first.value = reinterpret_cast<uintptr_t>(c);
            AddTail(&byid, &first.node);
        }
        return c;
    }
    // The world object and the three cars in a world of the scene.
    void MakeRace()
    {
        AddWorldObject();
        cars.clear();
        cars.push_back(RingCar(CONTROL_NONE));
        for (int i = 0; i < 2; i++) {
            cCar *c = RingCar(CONTROL_COMPUTER);
            c->input.entity = kEntityOther;
            c->SetAutoPilotParam(uint32_t(6 * i));
            cars.push_back(c);
        }
    }
    // The race again in a world of its own; the old one goes.
    void FreshWorld()
    {
        delete world;
        world = new cDynWorld(scene);
        _GameCarBase.world = world;
        MakeRace();
    }
    // Every car reset on the grid, 8 m apart, the engines running; the script from tick 0.
    void Start()
    {
        _GameDynamicsBase.flags = kGameDamage | kGameJet;
        world->ResetObjects();
        for (size_t i = 0; i < cars.size(); i++) {
            StartOnGrid(cars[i], startrows, 8.0f * float(i));
            cars[i]->mechanics.damage[CAR_DAMAGE_ENGINE] = 0.6f;   // the jets misfire now and then
        }
        tick = 0;
    }
    // One tick: the human's controls from the script, then the world's step.
    void Tick()
    {
        if (cars[0]->input.controltype == CONTROL_NONE) {
            cars[0]->input.SetRecord(ScriptedControls(tick));
        }
        world->Step();
        tick++;
    }
    std::vector<uint8_t> WorldState()
    {
        std::vector<uint8_t> bytes(world->GetWorldStateSize());
        world->SaveWorldState(bytes.data());
        return bytes;
    }
    // The first byte where two states differ, or -1.
    static long FirstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
    {
        if (a.size() != b.size()) {
            return 0;
        }
        for (size_t i = 0; i < a.size(); i++) {
            if (a[i] != b[i]) {
                return long(i);
            }
        }
        return -1;
    }
};

}  // namespace replaytest
