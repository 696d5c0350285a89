// The car sound on the real sound manager over a loopback device: the SOUND reader and
// writer, the crossfade, load, pitch and distance cases of the engine, the impact and roll
// cases of the surfaces, the names refused, and an engine heard at two speeds.
#include "car_fixture.h"

#include <cmath>
#include <fstream>
#include "car/careffects.h"
#include "car/carsound.h"
#include "object/tests/object_fixture.h"
#include "exec/script.h"
#include "platform/audio/audio.h"
#include "sound/sound.h"

namespace {

namespace audio = platform::audio;
namespace fs = std::filesystem;
constexpr uint32_t kRate = 44100;   // Hz, of the loopback mix and the tones

using cartest::CarTest;

// Runs the car's sound against a real manager whose output goes to memory. Set-up order matters:
// sample files, then loopback, then Init, then the game's banks, which open the samples. Tear-down
// goes the other way round, since the cars' sounds and the banks belong to a manager that must
// still exist when they are let go.
class CarSoundTest : public cartest::CarTest {
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        samples = root / "System" / "Resources" / "Samples" / "Cars";
        fs::create_directories(samples);
        // The numbered names are the members of the game's three surface banks; the others are the
        // names given in the SOUND command.
        for (const char *name : {"Engine_1", "Engine_2", "Engine", "Jet", "Starter", "Fifth", "Warning", "Slip0",
                                 "Slip1", "Hit0", "Hit1", "Roll0", "Roll1"}) {
            Tone(name, 440.0f);
        }
        // Has to come before Init, so that the manager opens the loopback and not a real output
        // device.
        ASSERT_TRUE(audio::SetLoopbackMode((root / "mix.wav").c_str(), kRate, 1));
        _SoundManager.Init(SOUND_RAM_DEFAULT, 0);
        ASSERT_GT(_SoundManager.totalsources, 8u);
        T_RESOURCE *l = CreateResource(&_SoundManager.listeners, "Ear", nullptr, 0);
        ASSERT_NE(l, nullptr);
        _SoundManager.listener = static_cast<T_SOUND_LISTENER *>(reinterpret_cast<T_SOUND_RESOURCE *>(l)->object);
        _GameSoundBase = {0.5f, GameBank("Slip", true), GameBank("Hit", false), GameBank("Roll", true), 1};
    }
    void TearDown() override
    {
        // Runs before the manager is released. DistanceSwitch has already released some of these
        // sounds, so Release must bear being called twice.
        for (cCar *car : cars) {
            car->sound.Release();
        }
        _GameSoundBase = {1.0f, nullptr, nullptr, nullptr, 1};
        _SoundManager.Release();
        audio::SetLoopbackMode(nullptr);
        CarTest::TearDown();
    }
    void Tone(const char *name, float hz)
    {
        const std::string out = (samples / (std::string(name) + ".wav")).string();
        // Needs the sox program on the path. It makes one second of a 16-bit mono sine at half
        // volume; the rate repeats kRate as text, so the two have to change together.
        const std::string command = "sox -q -n -r 44100 -b 16 -c 1 '" + out + "' synth 1 sine " +
                                    std::to_string(hz) + " vol 0.5";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // A car from the rig with the test engine's SOUND, at a distance (m) from the listener.
    cCar *SoundCar(uint32_t entity, float distance = 0.0f, const char *jitter = "15")
    {
        cCar *car = RigCar();
        cars.push_back(car);
        // The order is the command's: pitch scale, jitter, layer count, then pitch factor, volume,
        // low rpm and high rpm for each of two layers, eight values left at 0, the sample folder
        // and five sample names. The layers overlap from 3000 to 5000 rpm, which the crossfade
        // cases rely on.
        const char *params[CARSOUND_PARAMS] = {
            "1024", jitter, "2", "1.0", "1.0", "1000", "5000", "0.5", "0.8", "3000", "9000",
            "0", "0", "0", "0", "0", "0", "0", "0", "Cars", "Engine", "Jet", "Starter", "Fifth", "Warning"};
        car->sound.ReadSoundCommand(car, params, CARSOUND_PARAMS);
        // The entity is set before Reset below. Entity 1 is the local player, whose sound is
        // always near and gets the highest priority.
        car->input.entity = entity;
        FMATRIX m = car->body->matrix;
        m.m[12] = distance;
        m.m[13] = 0.0f;
        car->body->SetMatrix(&m);
        // The listener is raised to the car's height, so the distance is exactly the x offset and
        // a car placed at 32 measures 32 m.
        GetListenerPosition(_SoundManager.listener)->z = m.m[14];
        car->sound.Reset(car);
        return car;
    }
    // Nothing steps the motor between updates, so state and rpm stay as set here and one call
    // stands for one frame at a known engine speed.
    void Run(cCar *car, int32_t rpm)
    {
        car->motor.state = MOTOR_RUNNING;
        car->motor.rpm = rpm;
        car->sound.Update(car);
    }
    // The strongest frequency between 50 and 2000 Hz of a mix, by the zero crossings.
    static double Frequency(const std::vector<int16_t> &mix)
    {
        // A tone crosses zero twice in a period, hence the factor 0.5. At 440 Hz, half a second of
        // 22050 samples has 440 crossings: 440 x 0.5 x 44100 / 22050 = 440. The mix must not be
        // empty, and the result means something only while a single tone is heard.
        uint32_t crossings = 0;
        for (size_t i = 1; i < mix.size(); i++) {
            // Zero counts as positive, so a stretch of silence adds no crossings.
            if ((mix[i - 1] < 0) != (mix[i] < 0)) {
                crossings++;
            }
        }
        return crossings * 0.5 * kRate / double(mix.size());
    }

    fs::path samples;
    // The cars whose sounds TearDown releases. A test that takes its car from RigCar instead of
    // SoundCar has to add it here itself.
    std::vector<cCar *> cars;
};

TEST_F(CarSoundTest, ReaderBuildsTheGroupAndOnlyTheFirstCommandCounts)
{
    cCar *car = SoundCar(1);
    cCarSound &s = car->sound;
    ASSERT_NE(s.group, nullptr);
    EXPECT_EQ(s.group->slotcount, CARSOUND_SLOTS);
    // Bank and mix hold one member for each of the two engine layers.
    EXPECT_EQ(CountListEntries(&s.bank->members), 2u);
    EXPECT_EQ(CountListEntries(&s.mix->members), 2u);
    const struct {
        uint32_t slot;
        cSound *sound;
        const char *why;
    } slots[] = {
        {CARSLOT_MIX, s.mix, "the mix"},         {CARSLOT_BASE, s.base, "the base sample"},
        {CARSLOT_JET, s.jetsample, "the jet"},   {CARSLOT_STARTER, s.starter, "the starter"},
        {CARSLOT_SLIP, s.slipsample, "slip 0"},  {CARSLOT_IMPACT, s.impactsample, "hit 0"},
        {CARSLOT_ROLL, s.rollsample, "roll 0"},  {CARSLOT_FIFTH, s.fifth, "the fifth sample"},
    };
    // The slot and the car's own field must name the same sound, because the tests play by slot
    // and read gain and pitch through the field.
    for (const auto &c : slots) {
        EXPECT_NE(c.sound, nullptr) << c.why;
        EXPECT_EQ(s.group->slots[c.slot].sound, c.sound) << c.why;
    }
    EXPECT_EQ(s.mix->priority, 255) << "a local player's mix";
    // The volume V is the 0.5 set in SetUp, so the gain is 0.5 x 0.8 = 0.4.
    EXPECT_FLOAT_EQ(s.warning->gain, 0.4f) << "V x 0.8";

    // The scale of 2048 would show if any part of the second command were taken.
    const char *second[] = {"2048", "3", "1"};
    s.ReadSoundCommand(car, second, 3);
    EXPECT_EQ(s.pitchscale, 1024u) << "a second SOUND command is ignored";

    cCar *other = SoundCar(2);
    EXPECT_EQ(other->sound.mix->priority, 206);
    EXPECT_EQ(other->sound.slipsample->priority, 0);
    EXPECT_NE(other->sound.slipbank, s.slipbank) << "each car copies the game's banks";
}

// The "Handlers" section a car's sound writes into a new script file.
std::string WrittenSound(cCar *car, const fs::path &file)
{
    static const char kEmpty[] = "";
    exectest::Write(file, "");
    t_Script *script = LoadScript(exectest::Sys(file).c_str(), 0, kEmpty, 0);
    EXPECT_NE(script, nullptr);
    // The function returns a string, so gtest's ASSERT cannot be used and a null script is handled
    // by hand. The empty text then makes the caller's search fail.
    if (script == nullptr || StartWriteScript(script, "Handlers") == nullptr) {
        return "";
    }
    car->sound.WriteScript(script);
    // Finishing the write comes before the script is removed and the file read back, since the
    // text is checked from disk.
    EXPECT_TRUE(FinishWriteScript(script));
    RemoveResource(&script->resource);
    return exectest::Read(file);
}

// The zeros go in as plain "0" and come back as 0.000000 or 0, which shows which of the parameters
// are kept as floats and which as integers.
constexpr const char *kWritten =
    "SOUND=1024,15,2,1.000000,1.000000,1000,5000,0.500000,0.800000,3000,9000,0.000000,0.000000,"
    "0,0,0.000000,0.000000,0,0,Cars,Engine,Jet,Starter,Fifth,Warning";

TEST_F(CarSoundTest, WriterWritesTheCommandBack)
{
    cCar *car = SoundCar(1);
    const std::string text = WrittenSound(car, root / "sound.ini");
    EXPECT_NE(text.find(kWritten), std::string::npos) << text;
}

// Without the sound module the command builds no sound but is kept for the writer.
TEST_F(CarTest, SoundCommandKeptWithoutTheSoundModule)
{
    cCar *car = RigCar();
    const char *params[CARSOUND_PARAMS] = {
        "1024", "15", "2", "1.0", "1.0", "1000", "5000", "0.5", "0.8", "3000", "9000",
        "0", "0", "0", "0", "0", "0", "0", "0", "Cars", "Engine", "Jet", "Starter", "Fifth", "Warning"};
    car->sound.ReadSoundCommand(car, params, CARSOUND_PARAMS);
    EXPECT_EQ(car->sound.group, nullptr);
    // With no group built, both calls have to return without touching a sound.
    car->sound.Reset(car);
    car->sound.Update(car);
    const std::string text = WrittenSound(car, root / "kept.ini");
    // No bank: every layer's pitch factor goes back as 0.
    EXPECT_NE(text.find("SOUND=1024,15,2,0.000000,1.000000,1000,5000,0.000000,0.800000"), std::string::npos) << text;
}

TEST_F(CarSoundTest, EngineCases)
{
    cCar *car = SoundCar(1);
    cCarSound &s = car->sound;
    // The weight is layer 1's share, where 16383 is all of it. The layers overlap between layer
    // 2's low rpm of 3000 and layer 1's high rpm of 5000. At 4000 rpm, 1000 x 16383 / 2000 =
    // 8191.5 is cut to 8191.
    const struct {
        int32_t rpm;
        int32_t weight;
        const char *why;
    } fades[] = {
        {2500, 16383, "below layer 2's low rpm: layer 1 alone"},
        {6000, 0, "above layer 1's high rpm: layer 2 alone"},
        {4000, 8191, "between: (5000 - 4000) x 16383 / 2000"},
    };
    for (const auto &c : fades) {
        EXPECT_EQ(s.CrossfadeWeight(c.rpm), c.weight) << c.why;
    }
    // Makes the width of the overlap 5000 - 5000 = 0, which would be the divisor. The old bound is
    // put back afterwards because the updates below crossfade too.
    s.layers[1].lowrpm = s.layers[0].highrpm;
    EXPECT_EQ(s.CrossfadeWeight(5000), 16383) << "equal bounds: no division by zero";
    s.layers[1].lowrpm = 3000;

    car->input.accelerator = 255;
    // The load moves towards its target a part at a time, so it takes repeated updates to reach
    // the limit.
    for (int i = 0; i < 40; i++) {
        Run(car, 4096);
    }
    EXPECT_EQ(s.load, 16383) << "full accelerator aims at 65280, held at 16383";
    EXPECT_FLOAT_EQ(s.mix->Member(0)->directgainhf, 16383.0f / 16384.0f);
    // At 4096 rpm and a scale of 1024 the engine's share of the pitch is exactly 1, which leaves
    // each member's pitch equal to its layer's factor.
    EXPECT_FLOAT_EQ(s.mix->Member(0)->pitch, 1.0f) << "4096 rpm, scale 1024, no jitter: layer 1's factor 1.0";
    EXPECT_FLOAT_EQ(s.mix->Member(1)->pitch, 0.5f) << "layer 2's factor 0.5";
    EXPECT_TRUE(s.mix->IsPlaying());

    car->motor.cutcounter = 1;
    Run(car, 4096);
    // 16383 >> 2 is 4095, so one cut update leaves 12288.
    EXPECT_EQ(s.load, 16383 - (16383 >> 2)) << "a cut loses a quarter";
    // The cut counter stays at 1 because no motor step counts it down. All 40 updates therefore
    // lower the load, far past the point where the gain meets its floor.
    for (int i = 0; i < 40; i++) {
        Run(car, 4096);
    }
    EXPECT_FLOAT_EQ(s.mix->Member(0)->directgainhf, 0.4f) << "the HF gain stays at 0.4 or more";
}

TEST_F(CarSoundTest, DistanceSwitch)
{
    // At 32 m the distance alone does not decide: a car already heard through its base sample
    // stays far, and one that is not stays near. This keeps a car near the limit from flipping
    // between the two sounds.
    const struct {
        uint32_t entity;
        bool baseplaying;
        bool far;
        const char *why;
    } cases[] = {
        {2, true, true, "at 32 m with its base sample playing: stays far"},
        {2, false, false, "at 32 m with its base sample silent: stays near"},
    };
    for (const auto &c : cases) {
        cCar *car = SoundCar(c.entity, 32.0f);
        if (c.baseplaying) {
            // Playing the base slot by hand puts the car in the far state before its first update.
            PlayGroupSound(car->sound.group, CARSLOT_BASE);
        }
        Run(car, 3000);
        EXPECT_NEAR(car->sound.distance, 32.0f, 1e-3f) << c.why;
        EXPECT_EQ(car->sound.base->IsPlaying(), c.far) << c.why;
        EXPECT_EQ(car->sound.mix->IsPlaying(), !c.far) << c.why;
        car->sound.Release();
    }
    cCar *local = SoundCar(1, 500.0f);
    Run(local, 3000);
    EXPECT_TRUE(local->sound.mix->IsPlaying()) << "entity 1 is always near";
    EXPECT_FALSE(local->sound.base->IsPlaying());
}

TEST_F(CarSoundTest, ImpactsAndRolling)
{
    cCar *car = SoundCar(1);
    cCarSound &s = car->sound;
    const float v = _GameSoundBase.wavevolume;
    // 400 is still too weak to be heard. The value is kept and not cleared, unlike an impact that
    // plays.
    s.impact = 400;
    s.UpdateSurfaces(car);
    EXPECT_EQ(s.impact, 400) << "400 plays nothing and stays";
    EXPECT_FALSE(s.group->slots[CARSLOT_IMPACT].sound->IsPlaying());

    // 1000 x 4 = 4000 stays below the limit, while 20000 is held at 16383. With V = 0.5 the gains
    // are 4000 x 0.5 / 16384, about 0.122, and just under 0.5.
    const struct {
        int32_t impact;
        uint32_t member;
        float gain;
        const char *why;
    } hits[] = {
        {1000, 0, 4000.0f, "below 4096: times four, member 0"},
        {20000, 1, 16383.0f, "limited to 16383, member 1"},
    };
    for (const auto &c : hits) {
        s.impact = c.impact;
        s.UpdateSurfaces(car);
        // Playing an impact uses it up, so the same hit is not heard again in the next frame.
        EXPECT_EQ(s.impact, 0) << c.why;
        EXPECT_EQ(s.group->slots[CARSLOT_IMPACT].sound, s.impactbank->Member(c.member)) << c.why;
        EXPECT_FLOAT_EQ(s.impactsample->gain, c.gain * v / 16384.0f) << c.why;
        EXPECT_TRUE(s.impactsample->IsPlaying()) << c.why;
    }

    car->body->localvelocity = {0.0f, 0.0f, 0.0f};
    s.UpdateSurfaces(car);
    EXPECT_FALSE(s.group->slots[CARSLOT_ROLL].sound->IsPlaying()) << "at rest: no roll sound";
    car->body->localvelocity = {0.0f, -10.0f, 0.0f};
    s.UpdateSurfaces(car);
    // An index equal to the member count, here 2, stands for no surface. It must not be used to
    // fetch a member from the bank.
    EXPECT_EQ(s.rollindex, 2u) << "airborne: the roll bank's member count, no member";
    // 200 x 10 m/s = 2000, and 2000 x 0.5 / 16384 is about 0.061.
    EXPECT_FLOAT_EQ(s.rollsample->gain, 2000.0f * v / 16384.0f) << "200 x 10 m/s";
    EXPECT_TRUE(s.rollsample->IsPlaying()) << "its last roll sample again";
}

TEST_F(CarSoundTest, UnsafeOrMissingNamesLeaveSlotsSilent)
{
    // One check serves folders and sample names, and the flag picks the rule: a relative folder
    // may hold backslashes, and leaving the folder out is allowed where leaving out a name is not.
    const struct {
        const char *name;
        bool folder;
        bool safe;
        const char *why;
    } names[] = {
        {"Cars\\Racer", true, true, "a relative folder"},
        {"Cars\\", true, true, "a folder ending in a separator"},
        {"", true, true, "no folder"},
        {"..\\Secret", true, false, "a parent folder"},
        {"\\etc", true, false, "a leading separator"},
        {"C:Cars", true, false, "a drive"},
        {"Cars/Racer", true, false, "a host separator"},
        {"Engine", false, true, "a name"},
        {"", false, false, "an empty name"},
        {"Missing parameter", false, false, "the reader's text for a missing parameter"},
    };
    for (const auto &c : names) {
        EXPECT_EQ(IsSafeSampleName(c.name, c.folder), c.safe) << c.why;
    }
    cCar *car = RigCar();
    cars.push_back(car);
    // Stops after the layers' numbers, so the folder and every sample name are missing. The rpm
    // bounds are all 0, which also takes the crossfade through its equal-bounds case.
    const char *params[] = {"1024", "15", "7", "1", "1", "0", "0", "1", "1", "0", "0"};
    car->sound.ReadSoundCommand(car, params, 11);
    EXPECT_NE(car->sound.group, nullptr);
    EXPECT_EQ(car->sound.base, nullptr) << "missing names: nothing opened";
    EXPECT_EQ(CountListEntries(&car->sound.bank->members), 0u);
    EXPECT_EQ(car->sound.CrossfadeWeight(3000), 16383);
    car->sound.Reset(car);
    car->sound.impact = 20000;
    Run(car, 3000);
    car->body->localvelocity = {0.0f, -10.0f, 0.0f};
    car->sound.Update(car);
    // The check is that the calls above return: an impact, an engine and a rolling car all reach
    // slots that hold no sample.
    SUCCEED() << "an update with silent slots runs";
}

TEST_F(CarSoundTest, SkippedInFastForwardAndWhileTheRaceFlagIsSet)
{
    cCar *car = SoundCar(1, 10.0f);
    _GameSoundBase.stepsperframe = 2;
    Run(car, 3000);
    EXPECT_FALSE(car->sound.mix->IsPlaying()) << "fast-forward";
    _GameSoundBase.stepsperframe = 1;
    _Dynamics->flags |= DYNAMICS_RACE;
    Run(car, 3000);
    EXPECT_FALSE(car->sound.mix->IsPlaying()) << "race flag";
    _Dynamics->flags &= ~DYNAMICS_RACE;
    // The same call now plays, which shows that the two conditions, and not something else in the
    // set-up, kept the engine silent before.
    Run(car, 3000);
    EXPECT_TRUE(car->sound.mix->IsPlaying());
}

TEST_F(CarSoundTest, EngineHeardAtTwiceTheRpmSoundsAnOctaveUp)
{
    cCar *car = SoundCar(1);
    car->sound.layers[1].pitch = 1.0f;   // both layers at one pitch: one tone heard
    car->input.accelerator = 255;
    double heard[2] = {};
    // With a scale of 1024 the pitch is rpm / 4096, so the 440 Hz tone is heard near 215 Hz and
    // then near 430 Hz. At 2000 rpm layer 1 sounds alone and at 4000 rpm both do, which is why
    // their factors must be equal.
    const int32_t rpms[2] = {2000, 4000};
    for (int i = 0; i < 2; i++) {
        // Several updates at one rpm let the smoothed values come to rest before the mix is
        // measured.
        for (int f = 0; f < 10; f++) {
            Run(car, rpms[i]);
        }
        // The first tenth of a second settles the mixer.
        std::vector<int16_t> settle(kRate / 10);
        ASSERT_TRUE(audio::RenderLoopback(uint32_t(settle.size()), settle.data()));
        std::vector<int16_t> mix(kRate / 2);
        ASSERT_TRUE(audio::RenderLoopback(uint32_t(mix.size()), mix.data()));
        heard[i] = Frequency(mix);
    }
    EXPECT_GT(heard[0], 100.0);
    EXPECT_NEAR(heard[1] / heard[0], 2.0, 0.04) << heard[0] << " Hz, then " << heard[1] << " Hz";
}

// Sound and effects read the simulation and write nothing it reads: a run with both on
// and one with particles off and the sound muted step to the same bytes.
TEST_F(CarSoundTest, PresentationOnOrOffStepsTheSameBytes)
{
    FlatGround();
    cCar *car = SoundCar(1);
    world->ResetObjects();
    car->motor.state = MOTOR_RUNNING;
    car->motor.rpm = car->motor.idlerpm;
    car->input.accelerator = 255;
    car->SetJetThrottle(1.0f);
    const std::vector<uint8_t> start = objecttest::WorldState(world);
    // The first run has sound, particles and marks on; the second has volume and both effect
    // settings at 0.
    const struct {
        float volume;
        uint32_t limit;
        uint16_t marks;
    } runs[2] = {{1.0f, 10, 1}, {0.0f, 0, 0}};
    std::vector<uint8_t> states[2];
    for (int i = 0; i < 2; i++) {
        _GameSoundBase.wavevolume = runs[i].volume;
        _GameEffectsBase = {runs[i].limit, runs[i].marks};
        // Both runs start from the same saved bytes, so a difference at the end can come only from
        // the settings above.
        ASSERT_TRUE(world->LoadWorldState(start.data(), uint32_t(start.size())));
        for (uint32_t step = 0; step < 2000; step += _Dynamics->substeps) {
            world->Step();
        }
        states[i] = objecttest::WorldState(world);
    }
    // This global is not put back by the fixture's TearDown, so the test clears it for those that
    // follow.
    _GameEffectsBase = {0, 0};
    // This check and the next keep the comparison from passing emptily: the engine turned, and the
    // mix was still playing even in the muted run.
    EXPECT_GT(car->motor.rpm, 0) << "the engine ran";
    EXPECT_TRUE(car->sound.mix->IsPlaying());
    EXPECT_EQ(states[0], states[1]);
}

// The installation's test car: the SOUND command of its generated script names samples
// that its generated sample folder holds, each below the samples folder.
TEST_F(CarSoundTest, TheInstalledCarsSamplesOpen)
{
    const char *installed = std::getenv("ZVX_TEST_ROOT");
    // Without the environment variable the path stays empty and the test is skipped, as it is when
    // the test car has not been generated.
    const fs::path game = installed != nullptr ? fs::path(installed) / "ZVX" / "Resources" : fs::path();
    if (game.empty() || !fs::exists(game / "Scripts" / "Vehicules" / "TestCar.ini")) {
        GTEST_SKIP() << "the build makes the test car first (target content)";
    }
    // The samples are copied into the test's own tree, so the installation is only read.
    // Overwriting is allowed because the fixture has already put tones there.
    fs::copy(game / "Samples", root / "System" / "Resources" / "Samples",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ifstream in(game / "Scripts" / "Vehicules" / "TestCar.ini");
    std::string line, command;
    while (std::getline(in, line)) {
        if (line.rfind("SOUND=", 0) == 0) {
            command = line.substr(6);
        }
    }
    // getline takes off the newline but leaves the carriage return of a CRLF file, which would
    // otherwise become part of the last sample's name.
    while (!command.empty() && (command.back() == '\r' || command.back() == '\n')) {
        command.pop_back();
    }
    std::vector<std::string> params;
    for (size_t from = 0;;) {
        const size_t comma = command.find(',', from);
        // Without a further comma, the length reaches past the end and substr returns the rest.
        // Empty fields are kept, so "a,,b" gives three parameters and the positions stay right.
        params.push_back(command.substr(from, comma - from));
        if (comma == std::string::npos) {
            break;
        }
        from = comma + 1;
    }
    // Must hold before the reader gets the list and before entries 19 and 20, the folder and the
    // base sample, are read for the message.
    ASSERT_EQ(params.size(), size_t(CARSOUND_PARAMS)) << command;
    // These pointers refer to the strings in params, so that vector must not change while they are
    // in use.
    std::vector<const char *> texts;
    for (const std::string &p : params) {
        texts.push_back(p.c_str());
    }
    cCar *car = RigCar();
    cars.push_back(car);
    // Starts catching the log before the command is read, so that a refused name is found by the
    // loop at the end.
    exectest::CatchLog();
    car->sound.ReadSoundCommand(car, texts.data(), CARSOUND_PARAMS);
    EXPECT_NE(car->sound.base, nullptr) << "the base sample " << params[19] << params[20];
    EXPECT_NE(car->sound.jetsample, nullptr);
    EXPECT_NE(car->sound.starter, nullptr);
    EXPECT_NE(car->sound.fifth, nullptr);
    EXPECT_NE(car->sound.warning, nullptr);
    ASSERT_NE(car->sound.bank, nullptr);
    EXPECT_EQ(CountListEntries(&car->sound.bank->members), 2u) << "both engine layers";
    for (const std::string &l : exectest::gLog) {
        EXPECT_EQ(l.find("refused"), std::string::npos) << l;
    }
}

}  // namespace
