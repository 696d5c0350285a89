// A world over a scene with an octree, the game's world pointing at it, and a vehicle
// script folder under the installation root: cars are made from scripts the test writes
// and from the test car's rig. Helpers write scripts, make cars and read the engine's
// and the gearbox's settings back.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include "car/car.h"
#include "device/device.h"
#include "exec/files.h"
#include "object/tests/worldcoll_fixture.h"
#include "sound/sound.h"

namespace cartest {

namespace fs = std::filesystem;
using exectest::Write;

// The mechanics of a full script, as the writer writes it.
inline const char kMechanics[] =
    "MOTOR=3,900,6000,12000,1.500000,0.700000,20.000000,30.000000,40.000000,50.000000,60.000000,70.000000,"
    "80.000000,90.000000,100.000000,110.000000,120.000000,130.000000,140.000000,150.000000,160.000000,"
    "170.000000,180.000000,190.000000,200.000000,210.000000,5.000000,200.000000,7.000000,10.000000,"
    "200.000000,150.000000,1.500000\r\n"
    "JET=0,2000,0,15000,1.000000,0.500000,10.000000,20.000000,30.000000,40.000000,50.000000,60.000000,"
    "70.000000,80.000000,90.000000,100.000000,110.000000,120.000000,130.000000,140.000000,150.000000,"
    "160.000000,170.000000,180.000000,190.000000,200.000000,4.000000,300.000000,6.000000,0.000000,"
    "0.000000,0.000000,2.000000\r\n"
    "GEARBOX=15,5,4000,9000,3.500000,-2.000000,0.000000,0.400000,0.300000,0.250000,0.200000,0.150000,"
    "0.100000,0.000000\r\n"
    "CHASSIS=2.000000,2.000000,0.600000,0.550000,-1.000000,-0.500000,0.000000,0.000000,3.000000,"
    "1.200000,Rim_F,Tire_F,Rim_R,Tire_R\r\n"
    "TRANSMISSION=2,3,10.000000,0.800000,0.010000,0.000000,2,5.000000,0.500000,0.000000,0.000000,0,"
    "1.000000,0.000000,0.000000,0.100000\r\n"
    "SUSPENSION=1.000000,1.000000,5000.000000,4000.000000,0.010000,0.000000,0.300000,-0.100000,"
    "0.150000,1.200000,0.500000\r\n"
    "AERODYNAMICS=0.500000,3.000000,-0.300000,0.100000,-0.400000,0.200000,0.100000,0.200000,0.000000,"
    "1.000000,1.000000,1.000000,0.500000,0.500000,0.500000,0.100000,0.100000,0.100000,1.000000,1.000000\r\n"
    "BODY=1200.000000,0.166667,0.166667,0.166667,0.000000,0.000000,0.200000\r\n";

inline const char kPresentation[] =
    "DEVICE=0,Car\r\n"
    "SOUND=Racer_Engine,1.000000\r\n"
    "EFFECTS=Smoke,Sparks\r\n"
    "DISPLAY=Racer,1\r\n"
    "HUD=Default\r\n";

// The "Null" input device: reads nothing, takes the effect values at full strength.
inline void MakeNullDevice(t_device *device)
{
    static char name[] = "Null";
    device->node.name = name;
    device->type = DEVTYPE_NULL;
    device->control = NullDeviceControl;
    device->refresh = NullDeviceRefresh;
    for (float &f : device->factors) {
        f = 1.0f;
    }
}

class CarTest : public worldcolltest::WorldCollisionTest {
protected:
    fs::path vehicules;              // host path of "Resources\Scripts\Vehicules\"
    std::string game;                // the thread's root keeps the text, not a copy
    const char *previousroot = nullptr;
    bool rooted = false;             // the generated game is this thread's root

    void SetUp() override
    {
        WorldCollisionTest::SetUp();
        vehicules = root / "System" / "Resources" / "Scripts" / "Vehicules";
        fs::create_directories(vehicules / "Default");
        _GameCarBase = {world, 16.0f, {}};
    }
    void TearDown() override
    {
        if (rooted) {
            SetThreadResourceRoot(previousroot);
        }
        _GameCarBase = {nullptr, 16.0f, {}};
        WorldCollisionTest::TearDown();
    }
    // The generated game tree copied below the test's root and made this thread's game root
    // until the test ends; false, nothing copied, before the build has made the test car.
    bool UseGeneratedGame()
    {
        const char *generated = std::getenv("ZVX_TEST_ROOT");
        const fs::path from = generated != nullptr ? fs::path(generated) / "ZVX" : fs::path();
        if (from.empty() || !fs::exists(from / "Resources" / "Scenes" / "Vehicules" / "Cars" / "TestCar")) {
            return false;
        }
        fs::copy(from, root / "ZVX", fs::copy_options::recursive);
        game = (root / "ZVX").string();
        std::replace(game.begin(), game.end(), '/', '\\');
        game += "\\";
        previousroot = SetThreadResourceRoot(game.c_str());
        rooted = true;
        return true;
    }
    // "[Handlers]" and the lines, as a vehicle script file in the folder below the vehicle
    // folder ("" for the vehicle folder itself).
    void WriteScript(const std::string &folder, const std::string &model, const std::string &lines)
    {
        const fs::path at = folder.empty() ? vehicules : vehicules / folder;
        fs::create_directories(at);
        Write(at / (model + ".ini"), "[Handlers]\r\n" + lines + "\r\n");
    }
    // A car of the world, from the test car's rig, with a body of 1000 kg.
    cCar *RigCar(const char *model = "Rig", const T_CAR_RIG *rig = GetTestCarRig())
    {
        auto *car = new cCar(model, nullptr);
        car->body->SetMass(1000.0f);
        EXPECT_TRUE(ApplyCarBindings(car, rig));
        return car;
    }
    // The flat ground of the scene and the world object holding its octree.
    void FlatGround(float size = 200.0f)
    {
        octreetest::AddCollisionMesh(scene, "Ground", worldcolltest::Plane(size), 1);
        BuildOctree();
        AddWorldObject();
    }
    // A game sound bank of the name with the two sounds "Cars\<name>0" and "<name>1", looped
    // or not, locked as the game's banks are.
    static T_RESOURCE *GameBank(const char *name, bool loop)
    {
        T_RESOURCE *r = CreateResource(&_SoundManager.banks, name, nullptr, 0);
        auto *bank = static_cast<cSoundBank *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object);
        for (int i = 0; i < 2; i++) {
            const std::string member = "Cars\\" + std::string(name) + std::to_string(i);
            T_RESOURCE *s = OpenResource(&_SoundManager.snds, member.c_str(),
                                         SND_RAM_AT_LOCK | SND_FREE_PCM | SND_RAM_FREE_AT_UNLOCK | RF_LOCKONADD, 0);
            EXPECT_NE(s, nullptr) << member;
            auto *sound = static_cast<cSound *>(reinterpret_cast<T_SOUND_RESOURCE *>(s)->object);
            sound->SetLoop(loop);
            bank->AddSound(sound);
        }
        return r;
    }
};

}  // namespace cartest
