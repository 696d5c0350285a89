// Acoustics: the reverb parameters clamped and reset, the weights of a point near a zone,
// the one reverb effect loaded and attached only when it must be (counted through the
// output layer), the reverb heard behind an impulse, and acoustics that run silent where
// the device offers no reverb.
#include "soundfile_fixture.h"

#include <limits>

using namespace soundtest;

namespace {

// Creates acoustics through the resource system, so that each has a holder and can be removed like
// any other resource. The check for silent running is shared by three setups: no extension, a
// missing entry point, and no sends.
class Acoustics : public FileTest {
protected:
    T_SOUND_ACOUSTIC *MakeAcoustic(const char *name) {
        T_RESOURCE *r = CreateResource(&_SoundManager.acoustics, name, nullptr, 0);
        return r != nullptr ? static_cast<T_SOUND_ACOUSTIC *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object)
                            : nullptr;
    }
    // Where the device gives no reverb: the values are kept, nothing reaches the effect,
    // nothing is logged, and a real sample still plays.
    void ExpectSilentAcoustics() {
        Start();
        EXPECT_EQ(_SoundManager.reverb, 0u);
        cSound *voice = Open(kAlsaSounds / "Front_Center.wav");
        ASSERT_NE(voice, nullptr);
        // Mode 2 is an absolute position, the kind of sound that would feed the reverb if there
        // were one.
        voice->SetPositionMode(2);
        voice->SetPosition3f(0.0f, 0.0f, 1.0f);
        ASSERT_TRUE(voice->Play());
        // Both baselines are taken after the sample has started, so the checks at the end cover
        // only what the acoustic causes.
        const size_t lines = exectest::gLog.size();
        const audio::EfxCalls before = audio::CountEfxCalls();
        T_SOUND_ACOUSTIC *hall = MakeAcoustic("Hall");
        ASSERT_NE(hall, nullptr);
        // Beyond the range on purpose: the value must be clamped to 20 even though no effect
        // receives it.
        SetAcousticDecayTime(hall, 25.0f);
        SetAcousticSize(hall, 10.0f, 10.0f, 10.0f);
        SetAcousticEnabled(hall, 1);
        _SoundManager.SetAcoustic(hall);
        SetAcousticGain(hall, 0.5f);
        std::vector<int16_t> mix;
        // Updates and rendering alternate, so the manager gets 30 chances to touch the reverb
        // while the sample plays.
        for (uint32_t i = 0; i < 30; ++i) {
            _SoundManager.Update();
            const std::vector<int16_t> block = Render(kPass);
            mix.insert(mix.end(), block.begin(), block.end());
        }
        EXPECT_FLOAT_EQ(hall->decaytime, 20.0f);
        EXPECT_FLOAT_EQ(hall->gain, 0.5f);
        EXPECT_FLOAT_EQ(hall->radius, 10.0f);
        EXPECT_EQ(_SoundManager.acoustic, hall);
        EXPECT_GT(Rms(mix), 0.02) << "the sample plays";
        // The acoustic is still current here, so its removal must also clear the manager's
        // pointer.
        ASSERT_TRUE(RemoveResource(&hall->owner->resource));
        EXPECT_EQ(_SoundManager.acoustic, nullptr);
        const audio::EfxCalls after = audio::CountEfxCalls();
        EXPECT_EQ(after.effectparameters, before.effectparameters);
        EXPECT_EQ(after.slotloads, before.slotloads);
        EXPECT_EQ(exectest::gLog.size(), lines) << "nothing is reported";
    }
};

// A zone as the level scripts set one up: size, falloff and frame.
T_SOUND_ACOUSTIC Zone(float x, float y, float z, const FMATRIX &frame) {
    T_SOUND_ACOUSTIC zone = {};
    // The reset supplies the falloff of 4 that the expected weights are worked out with. This zone
    // belongs to no resource, so its owner stays null.
    ResetAcoustic(&zone);
    SetAcousticSize(&zone, x, y, z);
    zone.matrix = frame;
    return zone;
}

}  // namespace

TEST_F(Acoustics, ParametersAreClampedAndReachTheCurrentEffect) {
    Start();
    T_SOUND_ACOUSTIC *hall = MakeAcoustic("Hall");
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(hall->owner->object, hall);
    // Pairs a field with its reset value through a pointer to member, so one loop can check them
    // all.
    struct Reset {
        float T_SOUND_ACOUSTIC::*field;
        float value;
    };
    const Reset resets[] = {
        {&T_SOUND_ACOUSTIC::density, 1.0f},         {&T_SOUND_ACOUSTIC::diffusion, 1.0f},
        {&T_SOUND_ACOUSTIC::gain, 1.0f},            {&T_SOUND_ACOUSTIC::gainhf, 1.0f},
        {&T_SOUND_ACOUSTIC::decaytime, 1.49f},      {&T_SOUND_ACOUSTIC::decayhfratio, 0.83f},
        {&T_SOUND_ACOUSTIC::earlygain, 0.05f},      {&T_SOUND_ACOUSTIC::earlydelay, 0.007f},
        {&T_SOUND_ACOUSTIC::lategain, 1.26f},       {&T_SOUND_ACOUSTIC::latedelay, 0.011f},
        {&T_SOUND_ACOUSTIC::airabsorptionhf, 0.994f}, {&T_SOUND_ACOUSTIC::roomrolloff, 0.0f},
        {&T_SOUND_ACOUSTIC::falloff, 4.0f},         {&T_SOUND_ACOUSTIC::radius, 0.0f},
    };
    for (const Reset &r : resets) {
        EXPECT_FLOAT_EQ(hall->*r.field, r.value);
    }
    EXPECT_EQ(hall->enabled, 0u);
    EXPECT_EQ(hall->mode, 1u);
    // The product of the four diagonal elements is 1 for an identity matrix; a matrix left at zero
    // would give 0.
    EXPECT_FLOAT_EQ(hall->matrix.m[0] * hall->matrix.m[5] * hall->matrix.m[10] * hall->matrix.m[15], 1.0f);

    SetAcousticSize(hall, 2.0f, 7.0f, 3.0f);
    EXPECT_FLOAT_EQ(hall->radius, 7.0f) << "the largest extent";

    // The acoustic must be current before the cases run, as the setters of any other reach no
    // effect.
    SetAcousticEnabled(hall, 1);
    _SoundManager.SetAcoustic(hall);
    // Each case is checked in two places: the field of the acoustic and the parameter read back
    // from the effect. A value clamped in only one of them fails.
    struct Case {
        void (*set)(T_SOUND_ACOUSTIC *, float);
        float T_SOUND_ACOUSTIC::*field;
        int32_t parameter;   // of the effect
        float given, stored;
        const char *why;
    };
    // Comparisons with NaN are false, so a clamp passes it through or not depending on how it is
    // written. The last case requires the low end.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {SetAcousticDecayTime, &T_SOUND_ACOUSTIC::decaytime, audio::REVERB_DECAY_TIME, 0.05f, 0.1f, "below its range"},
        {SetAcousticDecayTime, &T_SOUND_ACOUSTIC::decaytime, audio::REVERB_DECAY_TIME, 25.0f, 20.0f, "above it"},
        {SetAcousticAirAbsorptionHF, &T_SOUND_ACOUSTIC::airabsorptionhf, audio::REVERB_AIR_ABSORPTION_GAINHF, 0.5f,
         0.892f, "a range that does not start at 0"},
        {SetAcousticDensity, &T_SOUND_ACOUSTIC::density, audio::REVERB_DENSITY, 2.0f, 1.0f, "0 to 1"},
        {SetAcousticEarlyGain, &T_SOUND_ACOUSTIC::earlygain, audio::REVERB_REFLECTIONS_GAIN, 5.0f, 3.16f, "early echo"},
        {SetAcousticEarlyDelay, &T_SOUND_ACOUSTIC::earlydelay, audio::REVERB_REFLECTIONS_DELAY, -1.0f, 0.0f,
         "a negative delay"},
        {SetAcousticLateReverbGain, &T_SOUND_ACOUSTIC::lategain, audio::REVERB_LATE_REVERB_GAIN, 4.0f, 4.0f,
         "inside its range as given"},
        {SetAcousticLateReverbDelay, &T_SOUND_ACOUSTIC::latedelay, audio::REVERB_LATE_REVERB_DELAY, 0.5f, 0.1f,
         "late delay"},
        {SetAcousticRoomRolloff, &T_SOUND_ACOUSTIC::roomrolloff, audio::REVERB_ROOM_ROLLOFF_FACTOR, nan, 0.0f,
         "not a number: the low end"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        c.set(hall, c.given);
        EXPECT_FLOAT_EQ(hall->*c.field, c.stored);
        EXPECT_FLOAT_EQ(audio::GetEffectf(_SoundManager.reverbeffect, c.parameter), c.stored);
    }
    // A value outside the effect's range would leave an error in the output layer, so this also
    // shows that the clamping came before the call.
    EXPECT_EQ(audio::GetError(), audio::NO_ERROR);
}

TEST(AcousticWeights, FallOffOutsideTheZone) {
    FMATRIX centre;   // a sphere centred at (100, 0, 0)
    FMatMakeIdentity(&centre);
    // Elements 12 to 14 of the matrix hold the position of the zone.
    centre.m[12] = 100.0f;
    // The box's own axes: x along x, y along world z, z along world -y.
    FMATRIX turned = {{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 100.0f, 0.0f, 0.0f,
                       1.0f}};
    // With radius 10 and falloff 4, a point at distance 20 is 10 outside the surface: 10 / (10 + 4
    // x 10) = 0.2. Given a value of 0.5, the result is 0.1.
    T_SOUND_ACOUSTIC sphere = Zone(10.0f, 10.0f, 10.0f, centre);
    // The sizes are half extents along the turned axes. The point (101, 0, 5) lies 1 along x and 5
    // along y, within 2 and 7. The point (100, -3.5, 0) lies 3.5 along z, past the 3, and anything
    // beyond z weighs 0. The falloff beyond x or y uses the largest extent, 7.
    T_SOUND_ACOUSTIC box = Zone(2.0f, 7.0f, 3.0f, turned);
    // With radius 0 the formula would divide 0 by 0 at the centre, so the expected weight there is
    // a plain 0.
    T_SOUND_ACOUSTIC empty = {};
    ResetAcoustic(&empty);
    struct Case {
        T_SOUND_ACOUSTIC *zone;
        float (*weigh)(T_SOUND_ACOUSTIC *, const fvector *, float);
        fvector point;
        float value, weight;
        const char *why;
    };
    const Case cases[] = {
        {&sphere, WeightSphere, {105.0f, 0.0f, 0.0f}, 1.0f, 1.0f, "sphere: distance 5, inside"},
        {&sphere, WeightSphere, {100.0f, 10.0f, 0.0f}, 1.0f, 1.0f, "distance 10, on the surface"},
        {&sphere, WeightSphere, {100.0f, 0.0f, -20.0f}, 1.0f, 0.2f, "distance 20: 10 / (10 + 40)"},
        {&sphere, WeightSphere, {120.0f, 0.0f, 0.0f}, 0.5f, 0.1f, "the value is scaled"},
        {&box, WeightBox, {101.0f, 0.0f, 5.0f}, 1.0f, 1.0f, "box: inside its turned frame"},
        {&box, WeightBox, {100.0f, -3.5f, 0.0f}, 1.0f, 0.0f, "beyond its z, on its axis"},
        {&box, WeightBox, {101.0f, 4.0f, 1.0f}, 1.0f, 0.0f, "beyond its z on the other side"},
        {&box, WeightBox, {104.0f, 0.0f, 0.0f}, 1.0f, 7.0f / 15.0f, "2 beyond x: 7 / (7 + 4 x 2)"},
        {&box, WeightBox, {100.0f, 0.0f, 9.0f}, 1.0f, 7.0f / 15.0f, "2 beyond y"},
        {&empty, WeightSphere, {0.0f, 0.0f, 0.0f}, 1.0f, 0.0f, "radius 0, at its centre: 0, not 0/0"},
        {&empty, WeightBox, {0.0f, 0.0f, 0.0f}, 1.0f, 0.0f, "a box of size 0 at its centre"},
        {&empty, WeightSphere, {3.0f, 0.0f, 0.0f}, 1.0f, 0.0f, "radius 0 anywhere"},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(c.weigh(c.zone, &c.point, c.value), c.weight) << c.why;
    }
}

TEST_F(Acoustics, TheEffectIsLoadedAndAttachedOnlyWhenItMustBe) {
    Start();
    T_SOUND_ACOUSTIC *hall = MakeAcoustic("Hall");
    T_SOUND_ACOUSTIC *cave = MakeAcoustic("Cave");
    ASSERT_NE(hall, nullptr);
    ASSERT_NE(cave, nullptr);
    // Enabled before any counting and while not current, so step seven finds it ready to be
    // attached.
    SetAcousticEnabled(cave, 1);
    // The steps run in order on the same two acoustics, and each starts from the state the one
    // before left. Moving or removing one changes the counts expected of those after it.
    struct Step {
        void (*run)(T_SOUND_ACOUSTIC *hall, T_SOUND_ACOUSTIC *cave);
        uint32_t parameters, slotloads;   // reaching the output layer
        uint32_t inslot;                  // the effect in the slot afterwards
        const char *why;
    };
    // While the effect is in the slot, each changed value costs one parameter call and one slot
    // load. Making another acoustic current therefore takes 12 loads for its twelve values and one
    // for the attachment, 13 in all. The reset also comes to 13, its last load emptying the slot.
    const Step steps[] = {
        {[](T_SOUND_ACOUSTIC *h, T_SOUND_ACOUSTIC *) { _SoundManager.SetAcoustic(h); }, 12, 1, 0,
         "a disabled acoustic made current: its twelve values, the slot left empty"},
        {[](T_SOUND_ACOUSTIC *h, T_SOUND_ACOUSTIC *) { _SoundManager.SetAcoustic(h); }, 0, 0, 0,
         "the current one again is not reloaded"},
        {[](T_SOUND_ACOUSTIC *h, T_SOUND_ACOUSTIC *) { SetAcousticDecayTime(h, 3.0f); }, 1, 0, 0,
         "a change while disabled reaches the effect, not the slot"},
        {[](T_SOUND_ACOUSTIC *h, T_SOUND_ACOUSTIC *) { SetAcousticEnabled(h, 1); }, 0, 1, 1, "enabled: attached"},
        {[](T_SOUND_ACOUSTIC *h, T_SOUND_ACOUSTIC *) { SetAcousticDensity(h, 0.5f); }, 1, 1, 1,
         "each change reloads the slot"},
        {[](T_SOUND_ACOUSTIC *, T_SOUND_ACOUSTIC *c) { SetAcousticDensity(c, 0.5f); }, 0, 0, 1,
         "an acoustic that is not current reaches nothing"},
        {[](T_SOUND_ACOUSTIC *, T_SOUND_ACOUSTIC *c) { _SoundManager.SetAcoustic(c); }, 12, 13, 1,
         "another one made current while the effect is attached"},
        {[](T_SOUND_ACOUSTIC *, T_SOUND_ACOUSTIC *c) { ResetAcoustic(c); }, 12, 13, 0,
         "the current one reset: its reset values, disabled"},
        {[](T_SOUND_ACOUSTIC *, T_SOUND_ACOUSTIC *c) { RemoveResource(&c->owner->resource); }, 0, 1, 0,
         "the current one deleted: cleared first"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.why);
        // The counters run on for the whole process, so each step is judged by the difference.
        const audio::EfxCalls before = audio::CountEfxCalls();
        s.run(hall, cave);
        const audio::EfxCalls after = audio::CountEfxCalls();
        EXPECT_EQ(after.effectparameters - before.effectparameters, s.parameters);
        EXPECT_EQ(after.slotloads - before.slotloads, s.slotloads);
        EXPECT_EQ(_SoundManager.reverbinslot, s.inslot);
    }
    EXPECT_EQ(_SoundManager.acoustic, nullptr);
    // The effect outlives the acoustic. It still holds the density of the reset, 1, not the 0.5
    // set before, because the removal loaded no new values.
    EXPECT_FLOAT_EQ(audio::GetEffectf(_SoundManager.reverbeffect, audio::REVERB_DENSITY), 1.0f);
    EXPECT_EQ(audio::GetError(), audio::NO_ERROR);
}

// The listener at the origin, the zone (radius 10) centred 20 ahead along z.
TEST_F(Acoustics, TheListenersModeWeightsTheReverbLevel) {
    Start();
    T_SOUND_ACOUSTIC *hall = MakeAcoustic("Hall");
    ASSERT_NE(hall, nullptr);
    SetAcousticSize(hall, 10.0f, 10.0f, 10.0f);
    // Puts the centre at distance 20 from the listener, 10 outside the sphere's surface.
    hall->matrix.m[14] = 20.0f;
    SetAcousticGain(hall, 0.5f);
    SetAcousticEnabled(hall, 1);
    _SoundManager.SetAcoustic(hall);
    struct Case {
        uint32_t mode;
        float level;
        const char *why;
    };
    const Case cases[] = {
        {1, 0.1f, "sphere: 0.5 x 10 / (10 + 4 x 10)"},
        {2, 0.0f, "box: beyond the zone's z"},
        {3, 0.0f, "reverb off"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        SetListenerMode(_SoundManager.listener, c.mode);
        // The level is read after an update, in which the manager applies the listener's mode.
        _SoundManager.Update();
        // The weight is applied to the level in the effect only. If it were written back to the
        // acoustic, each update would shrink the gain again.
        EXPECT_FLOAT_EQ(audio::GetEffectf(_SoundManager.reverbeffect, audio::REVERB_GAIN), c.level);
        EXPECT_FLOAT_EQ(hall->gain, 0.5f) << "the acoustic keeps its own gain";
    }
}

// A 10 ms burst from inside a zone of decay 3 s; the energy 300 to 800 ms after it.
TEST_F(Acoustics, ReverbIsHeardBehindAnImpulse) {
    // The two enabled fields separate an acoustic that was on when made current from one switched
    // on afterwards, which must be heard as well.
    struct Case {
        uint32_t enabled;       // when the acoustic is made current
        uint32_t enabledlater;  // set after it was made current
        uint32_t mode;          // of the sound: 1 relative, 2 absolute
        bool heard;
        const char *why;
    };
    const Case cases[] = {
        {0, 0, 2, false, "disabled: the level to beat"},
        {1, 1, 2, true, "enabled"},
        {0, 1, 2, true, "made current disabled, heard once enabled"},
        {1, 1, 1, false, "a relative sound sends nothing"},
    };
    // A negative value means no baseline yet. The first case supplies it, so the disabled case has
    // to stay first.
    double silent = -1.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Start();
        T_SOUND_ACOUSTIC *hall = MakeAcoustic("Hall");
        ASSERT_NE(hall, nullptr);
        SetAcousticSize(hall, 10.0f, 10.0f, 10.0f);
        SetAcousticDecayTime(hall, 3.0f);
        SetAcousticEnabled(hall, c.enabled);
        _SoundManager.SetAcoustic(hall);
        // Sets the final state; where both fields agree, it repeats the value already set.
        SetAcousticEnabled(hall, c.enabledlater);
        cSound *burst = MakeTone("burst", 1000.0f, 0.9f, kRate / 100);
        ASSERT_NE(burst, nullptr);
        burst->SetPositionMode(c.mode);
        // At distance 3 from the centre of a zone of radius 10, so the reverb is not weakened by
        // falloff.
        burst->SetPosition3f(0.0f, 0.0f, 3.0f);
        ASSERT_TRUE(burst->Play());
        // The measured window ends at 0.8 s, so 0.85 s of output covers it with a little to spare.
        RenderPasses(0.85);
        // The manager is shut down before the file is measured, and each case starts it anew, so
        // no reverb tail runs into the next one.
        _SoundManager.Release();
        started = false;
        // Skips the first 0.3 s with the burst itself and measures the 0.5 s after it.
        const double rms = SoxStat(wav, "RMS     amplitude", "trim 0.3 0.5");
        ASSERT_GE(rms, 0.0);
        if (silent < 0.0) {
            silent = rms;
        }
        // dB against the disabled case, both above a floor of -80 dB full scale.
        const double gain = 20.0 * std::log10((rms + 1e-4) / (silent + 1e-4));
        // 20 dB is ten times the amplitude. Against complete silence the floor of 0.0001 counts as
        // the baseline, so the reverb needs an RMS of at least 0.0009 to pass.
        if (c.heard) {
            EXPECT_GE(gain, 20.0) << rms;
        } else {
            EXPECT_LT(gain, 3.0) << rms;
        }
    }
}

TEST_F(Acoustics, RunSilentWithoutTheExtensionOrAnEntryPoint) {
    struct Case {
        const char *extension;   // hidden from the device
        const char *entry;       // hidden from the loader
    };
    // One case hides a single function and leaves the extension visible, the other hides the
    // extension itself. Both must end with efx at 0.
    for (const Case &c : {Case{nullptr, "alGetAuxiliaryEffectSlotfv"}, Case{"ALC_EXT_EFX", nullptr}}) {
        SCOPED_TRACE(c.extension != nullptr ? c.extension : c.entry);
        audio::HideDeviceExtension(c.extension);
        audio::HideEfxEntryPoint(c.entry);
        // The manager is started in here, so the hiding has to be done before this call.
        ExpectSilentAcoustics();
        EXPECT_EQ(_SoundManager.efx, 0u);
        _SoundManager.Release();
        started = false;
    }
}

// The prefix keeps GoogleTest from running this in a normal pass. RunSilentWithoutSends starts it
// by name in a child process that has the right configuration.
TEST_F(Acoustics, DISABLED_ChildRunsSilentWithoutSends) {
    SOUND_CHILD_ONLY();
    ExpectSilentAcoustics();
    // Unlike the hidden extension, efx itself is present here; it is the lack of sends that leaves
    // the manager without a reverb.
    EXPECT_EQ(_SoundManager.efx, 1u);
}

TEST_F(Acoustics, RunSilentWithoutSends) {
    const fs::path conf = root / "nosends.conf";
    // OpenAL Soft reads this file through ALSOFT_CONF. With 0 sends, a source has no path to an
    // effect slot.
    exectest::Write(conf, "[general]\nsources = 4\nsends = 0\n");
    // The variable is set for the child alone, so the other tests keep their normal device.
    EXPECT_TRUE(RunChild("Acoustics.DISABLED_ChildRunsSilentWithoutSends", "ALSOFT_CONF='" + conf.string() + "'"));
}
