// A race's length on the generated ring: four computer-driven test cars, free to use the
// jet, lap it for two minutes once with their sound playing (on a loopback device) and
// their particles (the jet's exhaust among them) and tyre marks on, and once muted with
// particles and marks off. Presentation reads the simulation and writes nothing it reads:
// both runs step the world to the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include "car/careffects.h"
#include "car/carsound.h"
#include "car/tests/drive_fixture.h"
#include "car/tests/ring_fixture.h"
#include "content/testcar/testcar.h"
#include "content/tests/vsf_reader.h"
#include "limner/texture.h"
#include "platform/audio/audio.h"
#include "sfx/particles.h"
#include "sound/sound.h"
#include "track/tests/track_fixture.h"
#include "vision/scene.h"
#include "vision/surface.h"
#include "vision/tests/octree_fixture.h"
#include "vision/tyremarks.h"

namespace {

using namespace cartest;
namespace audio = platform::audio;

constexpr uint32_t kCars = 4;
constexpr uint32_t kTicks = 60 * 120;           // two minutes: laps of the ring

using ringtest::Generated;

class RaceDeterminismTest : public DriveTest {
protected:
    T_TABLE tracks = {};
    fvector startrows[4] = {};
    std::vector<cCar *> cars;
    std::vector<t_object *> marked;
    bool sound = false;

    void SetUp() override
    {
        DriveTest::SetUp();
        InitTable(&tracks, sizeof(T_TRACK));
        _GameCarBase.tracks = &tracks;
        if (!fs::exists(Generated("TestRing/TestRing_IA.vsf")) || !fs::exists(Generated("TestRing/TestRing.vsf"))) {
            GTEST_SKIP() << "the build has not generated the test ring";
        }
        marked = ringtest::AddRingMeshes(scene, startrows);
        BuildOctree();
        AddWorldObject();
        ASSERT_TRUE(ringtest::BuildRingTracks(root, &tracks));
        ASSERT_EQ(GetTrackCount(&tracks), 1u);

        // The presentation: the sound manager on a loopback device with the game's surface
        // banks, the particle module with the car's seven systems and a jet, and the marks.
        const fs::path samples = root / "System" / "Resources" / "Samples" / "Cars";
        fs::create_directories(samples);
        for (const char *name : {"Engine_1", "Engine_2", "Engine", "Jet", "Starter", "Fifth", "Warning", "Slip0",
                                 "Slip1", "Hit0", "Hit1", "Roll0", "Roll1"}) {
            const std::string out = (samples / (std::string(name) + ".wav")).string();
            const std::string command = "sox -q -n -r 22050 -b 16 -c 1 '" + out + "' synth 0.5 sine 300 vol 0.5";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        ASSERT_TRUE(audio::SetLoopbackMode((root / "mix.wav").c_str(), 22050, 1));
        _SoundManager.Init(SOUND_RAM_DEFAULT, 0);
        sound = true;
        T_RESOURCE *l = CreateResource(&_SoundManager.listeners, "Ear", nullptr, 0);
        ASSERT_NE(l, nullptr);
        _SoundManager.listener = static_cast<T_SOUND_LISTENER *>(reinterpret_cast<T_SOUND_RESOURCE *>(l)->object);
        _GameSoundBase = {1.0f, GameBank("Slip", true), GameBank("Hit", false), GameBank("Roll", true), 1};
        ASSERT_EQ(InitParticules(), 1u);
        InitSceneTyreMarks(scene);
        for (t_object *o : marked) {
            ASSERT_NE(NewObjectTyreMarks(scene, o, nullptr, 256), nullptr);
        }
    }
    void TearDown() override
    {
        for (cCar *c : cars) {
            c->sound.Release();
        }
        for (t_object *o : marked) {
            FreeObjectTyreMarks(o);
        }
        if (_ParticuleBase.started) {
            EmptyList(GetSceneParticleList(scene), 0);
            CloseParticules();
        }
        _GameEffectsBase = {0, 0};
        if (sound) {
            _GameSoundBase = {1.0f, nullptr, nullptr, nullptr, 1};
            _SoundManager.Release();
            audio::SetLoopbackMode(nullptr);
        }
        _GameCarBase.tracks = nullptr;
        FreeWorldTracks(&tracks);
        DriveTest::TearDown();
    }
    // The generated test car, computer-driven, with the test engine's sound and the
    // particle systems of the scene's list.
    cCar *RaceCar()
    {
        static const T_PLAYER_CONFIG config = {{0, 0, 0, 0}, 1, 1, 0};
        cCar *c = ringtest::NewRingCar(root, vehicules, &nulldevice, CONTROL_COMPUTER, &config);
        const char *params[CARSOUND_PARAMS] = {
            "1024", "4", "2", "1.0", "1.0", "1000", "5000", "0.5", "0.8", "3000", "9000",
            "0", "0", "0", "0", "0", "0", "0", "0", "Cars", "Engine", "Jet", "Starter", "Fifth", "Warning"};
        c->sound.ReadSoundCommand(c, params, CARSOUND_PARAMS);
        c->input.entity = cars.empty() ? 1 : 2;
        c->effects.particles = GetSceneParticleList(scene);
        t_List loaded;
        InitList(&loaded, "pbl", RemoveParticuleBase, 0);
        for (const char *n : {"Sparks", "Dust", "Grass", "Sand", "Water", "Snow", "Smoke", "Jet"}) {
            t_Particule_base *d = NewParticuleBase(&loaded, n);
            d->texture = CreateTextureFromColour(RM_ARGB_8888, 255, 255, 255, 255);
            d->count = 4;
            d->lifetime = 1.0f;
        }
        c->effects.MergeDefinitions(&loaded);
        // The jet's exhaust, as its particle file gives it, blows while the jet turns.
        c->effects.jet = reinterpret_cast<t_Particule_base *>(FindNode(c->effects.particles->head, "Jet"));
        cars.push_back(c);
        return c;
    }
    // Every car reset on the grid behind "Start01", 8 m apart, its engine running, the
    // computer free to use the jet.
    void Start()
    {
        const uint32_t flags = _GameDynamicsBase.flags;
        _GameDynamicsBase.flags |= GAME_JET_ALLOWED;
        world->ResetObjects();
        _GameDynamicsBase.flags = flags;
        for (size_t i = 0; i < cars.size(); i++) {
            StartOnGrid(cars[i], startrows, 8.0f * float(i));
        }
    }
};

TEST_F(RaceDeterminismTest, FourComputerCarsStepTheSameWithPresentationOnOrOff)
{
    for (uint32_t i = 0; i < kCars; i++) {
        RaceCar()->SetAutoPilotParam(4 * i);
    }
    t_List *particles = GetSceneParticleList(scene);
    const struct {
        float volume;
        uint32_t limit;
        uint16_t marks;
        const char *what;
    } runs[2] = {{1.0f, 10, 256, "sound, particles and marks on"}, {0.0f, 0, 0, "muted, particles and marks off"}};
    std::vector<uint8_t> states[2];
    uint32_t bursts = 0, playing = 0;
    for (int r = 0; r < 2; r++) {
        _GameSoundBase.wavevolume = runs[r].volume;
        _GameEffectsBase = {runs[r].limit, runs[r].marks};
        KillAllParticules(particles);
        Start();
        for (uint32_t tick = 0; tick < kTicks; tick++) {
            world->Step();
            if (runs[r].limit != 0) {
                for (t_Node *n = particles->head; n->succ != nullptr; n = n->succ) {
                    bursts += reinterpret_cast<t_Particule_base *>(n)->livebursts;
                }
                ControlParticuleSystem(particles);
                UploadTyreMarks(scene);
            }
        }
        for (cCar *c : cars) {
            playing += r == 0 && c->sound.mix != nullptr && c->sound.mix->IsPlaying() ? 1 : 0;
        }
        states[r].resize(world->GetWorldStateSize());
        world->SaveWorldState(states[r].data());
    }
    EXPECT_GT(bursts, 0u) << "the first run threw particles";
    EXPECT_GT(playing, 0u) << "and its engines sounded";
    // A lap of the ring's kilometre takes a computer car some 35 s.
    for (cCar *c : cars) {
        EXPECT_GE(c->driver.laps, 3) << "every car lapped the ring";
        EXPECT_GT(c->driver.racedistance, 3.0f * GetTrack(&tracks, 0)->length);
    }
    EXPECT_EQ(states[0], states[1]);
}

}  // namespace
