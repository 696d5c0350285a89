// The sound manager: start-up on the null back-end and on loopback, running silent, the
// update pass with one-shot and looping sounds, the configuration values and the fader,
// devices without sends or with an entry point missing, and the tone heard through it all.
#include "sound_fixture.h"

#include <cstring>

#include "exec/handlers.h"
#include "exec/time.h"

using namespace soundtest;

namespace {

// Takes the one global _SoundManager through whole life cycles and checks its fields, the caught
// log and the rendered mix. Tests on this fixture either call Start() themselves or hand the case
// to a child process, because the library's configuration is fixed before main and cannot be
// changed for one test. A test that calls Release() itself must also clear started, or TearDown
// would release a second time. The fader and node-lookup tests work on local data and need no
// manager at all.
class Manager : public SoundTest {};

// The file goes under the test's root folder, so TearDown removes it along with everything else.
std::string Temp(const fs::path &root, const char *name, const char *text) {
    const fs::path p = root / name;
    exectest::Write(p, text);
    return p.string();
}

}  // namespace

TEST_F(Manager, StartsOnTheNullBackEndAndStopsCleanly) {
    // With loopback off, the ordinary device list is used; 99 lies past its single entry, which
    // forces the fallback to the default device.
    Start(false, 99);
    EXPECT_TRUE(HasLine("*-*-* Creating OpenAL"));
    EXPECT_TRUE(HasLine("Finding AL Device: OpenAL Soft"));
    EXPECT_TRUE(HasLine("Choosing: OpenAL Soft")) << "an index past the list opens the default device";
    EXPECT_EQ(CountListEntries(&_SoundManager.devices), 1u);
    // Four is the pool size set by kSmallPool; nothing has borrowed a source yet, so the free
    // count equals the total.
    EXPECT_EQ(_SoundManager.totalsources, 4u);
    EXPECT_EQ(_SoundManager.freecount, 4u);
    EXPECT_EQ(_SoundManager.efx, 1u);
    EXPECT_EQ(_SoundManager.lowpass, 1u);
    EXPECT_EQ(_SoundManager.reverb, 1u);
    EXPECT_NE(_SoundManager.reverbslot, 0u);
    EXPECT_EQ(_SoundManager.xram, 0u) << "no device here reports the extension";
    EXPECT_EQ(_SoundManager.updaterate, 60u);
    EXPECT_FLOAT_EQ(_SoundManager.dopplerfactor, 1.0f);
    EXPECT_FLOAT_EQ(audio::GetSpeedOfSound(), 343.3f);
    EXPECT_FLOAT_EQ(_SoundManager.fader.current, 1.0f);
    ASSERT_NE(_SoundManager.listener, nullptr);
    EXPECT_STREQ(_SoundManager.listener->owner->resource.node.name, "Default");
    EXPECT_EQ(_SoundManager.listener->mode, 2u);
    EXPECT_EQ(_SoundManager.soundram.freebytes, SOUND_RAM_DEFAULT);
    EXPECT_NE(FindNode(_ExecBase.usertime.head, "Sound System"), nullptr);
    EXPECT_NE(GetResourceHandler(RT_SND), nullptr);
    EXPECT_EQ(_SoundManager.GetSoundDeviceInt(audio::FREQUENCY), 44100);
    EXPECT_STREQ(_SoundManager.GetSoundDeviceName(), "OpenAL Soft");

    _SoundManager.Release();
    // TearDown releases the manager whenever this is still true.
    started = false;
    EXPECT_TRUE(HasLine("Releasing OpenAL"));
    EXPECT_EQ(audio::CurrentContext(), nullptr);
    EXPECT_TRUE(IsListEmpty(&_SoundManager.freesources));
    EXPECT_TRUE(IsListEmpty(&_SoundManager.devices));
    EXPECT_EQ(_SoundManager.listener, nullptr);
    EXPECT_EQ(_SoundManager.soundram.start, nullptr);
    // The loop relies on the sound resource types being numbered in one unbroken run from RT_SND
    // to RT_SND_GROUPS.
    for (uint16_t type = RT_SND; type <= RT_SND_GROUPS; ++type) {
        EXPECT_EQ(GetResourceHandler(type), nullptr) << type;
    }
}

// With no device to open, Init still has to leave a usable manager: sounds can be created, Play()
// answers false because there is no source to borrow, and the update pass runs without a context.
TEST_F(Manager, DISABLED_ChildRunsSilentWithoutABackEnd) {
    SOUND_CHILD_ONLY();
    Start(false);
    EXPECT_TRUE(HasLine("Failed to open audio device"));
    EXPECT_TRUE(HasLine("Failed to create audio context"));
    EXPECT_EQ(_SoundManager.totalsources, 0u);
    EXPECT_EQ(_SoundManager.efx, 0u);
    cSound *tone = MakeTone("tone");
    ASSERT_NE(tone, nullptr);
    EXPECT_FALSE(tone->Play());
    _SoundManager.Update();
    EXPECT_TRUE(IsListEmpty(&_SoundManager.playing));
}

TEST_F(Manager, RunsSilentWithoutABackEnd) {
    EXPECT_TRUE(RunChild("Manager.DISABLED_ChildRunsSilentWithoutABackEnd", "ALSOFT_DRIVERS=nosuchdriver"));
}

// Filters on the direct path need no auxiliary send, so EFX and low-pass stay on while the reverb
// slot, its effect and the sound's send filter are all left out.
TEST_F(Manager, DISABLED_ChildMakesNoReverbSlotWithoutSends) {
    SOUND_CHILD_ONLY();
    Start();
    EXPECT_EQ(_SoundManager.efx, 1u);
    EXPECT_EQ(_SoundManager.lowpass, 1u);
    EXPECT_EQ(_SoundManager.reverb, 0u);
    EXPECT_EQ(_SoundManager.reverbslot, 0u);
    EXPECT_EQ(_SoundManager.reverbeffect, 0u);
    cSound *tone = MakeTone("tone");
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone->sendfilter, nullptr);
    EXPECT_NE(tone->directfilter, nullptr);
}

TEST_F(Manager, MakesNoReverbSlotWithoutSends) {
    // A child skips kSmallPool, so this file has to repeat the pool size beside the setting under
    // test.
    const std::string conf = Temp(root, "nosends.conf", "[general]\nsources = 4\nsends = 0\n");
    EXPECT_TRUE(RunChild("Manager.DISABLED_ChildMakesNoReverbSlotWithoutSends", "ALSOFT_CONF='" + conf + "'"));
}

TEST_F(Manager, HiddenEntryPointLeavesSoundsUnfiltered) {
    // Hidden before Start(), so that start-up already finds it missing; one absent function must
    // switch off EFX, low-pass and reverb together. TearDown unhides it for the next test.
    audio::HideEfxEntryPoint("alGetFilterfv");
    Start();
    EXPECT_EQ(_SoundManager.efx, 0u);
    EXPECT_EQ(_SoundManager.lowpass, 0u);
    EXPECT_EQ(_SoundManager.reverb, 0u);
    cSound *tone = MakeTone("tone");
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone->directfilter, nullptr);
    EXPECT_EQ(tone->sendfilter, nullptr);
    // Without a direct filter this gain has nothing to act on. The tone of amplitude 0.8 keeps an
    // RMS near 0.8 / sqrt(2) = 0.57, well over the 0.3 asked for below; a gain of 0 that took
    // effect would give silence.
    tone->SetDirectGain(0.0f);
    ASSERT_TRUE(tone->Play());
    EXPECT_GT(Rms(Render(kRate / 10)), 0.3);
}

TEST_F(Manager, UpdatePassStopsEndedOneShotsOnly) {
    Start();
    // Both tones last kRate / 20 = 2205 frames, or 50 ms; the first render of 4410 frames is twice
    // that, so the one-shot has surely ended by the second pass.
    cSound *oneshot = MakeTone("short", 440.0f, 0.5f, kRate / 20);
    cSound *looping = MakeTone("loop", 440.0f, 0.5f, kRate / 20);
    ASSERT_NE(oneshot, nullptr);
    ASSERT_NE(looping, nullptr);
    looping->SetLoop(true);
    ASSERT_TRUE(oneshot->Play());
    ASSERT_TRUE(looping->Play());
    EXPECT_EQ(_SoundManager.freecount, 2u);
    // Nothing has been mixed since Play(), so this pass must not take a sound that is still at its
    // start for an ended one.
    _SoundManager.Update();
    EXPECT_TRUE(oneshot->IsPlaying()) << "still sounding";
    Render(kRate / 10);
    _SoundManager.Update();
    EXPECT_FALSE(oneshot->IsPlaying());
    EXPECT_EQ(oneshot->source, 0u);
    // The counter and the list are kept separately and must agree: 4 sources less the one the loop
    // still holds.
    EXPECT_EQ(_SoundManager.freecount, 3u);
    EXPECT_EQ(CountListEntries(&_SoundManager.freesources), 3u);
    EXPECT_TRUE(looping->IsPlaying());
    Render(kRate / 5);
    _SoundManager.Update();
    EXPECT_TRUE(looping->IsPlaying()) << "a looping sound is never stopped by the pass";
}

TEST_F(Manager, UpdateHandlerRunsThePassOnTheControlList) {
    Start();
    t_List control;
    InitList(&control, "Control", nullptr, 0);
    // A handler of priority 63 is already on the list, so the update handler at 60 has to be
    // sorted in behind it and end up last.
    NewHandler(&control, nullptr, nullptr, "main game", 63, sizeof(t_Handler), 0);
    t_Handler *h = AddSoundUpdateHandler(&control);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->node.name, "OpenAL Sound system");
    EXPECT_EQ(h->node.pri, 60);
    EXPECT_EQ(reinterpret_cast<t_Handler *>(control.tailpred), h) << "after the game's tick handlers";
    _SoundManager.fader.smoothing = 1;
    _SoundManager.fader.current = 0.5f;
    // One run over the list is one fader step, 0.5 + 0.1 = 0.6, and the same pass must hand the
    // new value to the listener's gain.
    RefreshHandlers(reinterpret_cast<t_Handler *>(control.head));
    EXPECT_FLOAT_EQ(_SoundManager.fader.current, 0.6f);
    EXPECT_FLOAT_EQ(audio::GetListenerf(audio::GAIN), 0.6f);
    // The list is a local variable, so its handlers have to be taken off before it goes out of
    // scope.
    while (!IsListEmpty(&control)) {
        DelHandler(reinterpret_cast<t_Handler *>(control.head));
    }
}

TEST_F(Manager, ConfigurationValues) {
    Start();
    struct Case {
        uint32_t attribute;
        float value;
        uint32_t runningmute;   // mute countdown before the call
        uint32_t rate, doppler, mute;
        const char *why;
    };
    // Attribute 0 sets the update rate, 2 the doppler-off countdown and 3 the mute countdown. Each
    // row lists all three results, so a call that disturbs a neighbouring value fails too.
    const Case cases[] = {
        {0, 0.5f, 0, 1, 0, 0, "a rate below 1 becomes 1"},
        {0, 30.7f, 0, 30, 0, 0, "the fraction of a rate is dropped"},
        {0, -5.0f, 0, 1, 0, 0, "a negative rate becomes 1"},
        {2, 10.0f, 0, 60, 10, 0, "a doppler-off countdown of 10"},
        {3, 5.0f, 0, 60, 0, 5, "a mute countdown starts"},
        {3, 9.0f, 3, 60, 0, 3, "a running mute countdown is not extended"},
        {7, 9.0f, 0, 60, 0, 0, "other attributes are ignored"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Every row starts from the same state, which is why rows that leave the rate alone expect
        // 60.
        _SoundManager.updaterate = 60;
        _SoundManager.dopplercountdown = 0;
        _SoundManager.mutecountdown = c.runningmute;
        _SoundManager.SetConfigAttr(c.attribute, c.value);
        EXPECT_EQ(_SoundManager.updaterate, c.rate);
        EXPECT_EQ(_SoundManager.dopplercountdown, c.doppler);
        EXPECT_EQ(_SoundManager.mutecountdown, c.mute);
    }
    // Attribute 1 is applied as a divisor of the doppler factor and a multiplier of the speed of
    // sound: 1 / 2 = 0.5 and 343.3 x 2 = 686.6.
    _SoundManager.SetConfigAttr(1, 2.0f);
    EXPECT_FLOAT_EQ(_SoundManager.worlddoppler, 0.5f);
    EXPECT_FLOAT_EQ(audio::GetDopplerFactor(), 0.5f);
    EXPECT_FLOAT_EQ(audio::GetSpeedOfSound(), 686.6f);
    // The library ends up with 0.25 itself and not 0.25 x 0.5, so a new factor replaces the one
    // set through attribute 1.
    _SoundManager.SetDopplerFactor(0.25f);
    EXPECT_FLOAT_EQ(_SoundManager.dopplerfactor, 0.25f);
    EXPECT_FLOAT_EQ(audio::GetDopplerFactor(), 0.25f);
}

TEST(Fader, StepsTowardItsTarget) {
    struct Case {
        float current, target;
        uint32_t smoothing;
        uint32_t passes;   // until current == target
        const char *why;
    };
    // In the first row six steps reach 0.95; a seventh would give 1.05, past the target, so it
    // lands on 1.0 instead.
    const Case cases[] = {
        {0.35f, 1.0f, 1, 7, "0.45 ... 0.95, then 1.0"},
        {1.0f, 0.0f, 1, 10, "down by the step"},
        {0.2f, 0.9f, 0, 1, "without smoothing the target at once"},
        {0.5f, 0.5f, 1, 0, "at the target nothing moves"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        T_SOUND_FADER f;
        InitSoundFader(&f);
        EXPECT_FLOAT_EQ(f.current, 0.0f);
        EXPECT_FLOAT_EQ(f.step, 0.1f);
        f.current = c.current;
        f.target = c.target;
        f.smoothing = c.smoothing;
        uint32_t passes = 0;
        // The comparison is exact, so the loop ends only when the fader lands on the target itself
        // and not merely near it. The limit of 100 keeps a fader that never arrives from hanging
        // the test.
        while (f.current != f.target && passes < 100) {
            StepSoundFader(&f);
            ++passes;
        }
        EXPECT_EQ(passes, c.passes);
        // One more step at the target must return it unchanged, without swinging past.
        EXPECT_EQ(StepSoundFader(&f), c.target);
    }
}

TEST(Devices, FindNamedNodeNoCase) {
    t_List list;
    InitList(&list, "names", nullptr, 0);
    T_SOUND_NODE nodes[3] = {};
    const char *names[3] = {"Alpha", "beta", "Gamma_1"};
    for (int i = 0; i < 3; ++i) {
        nodes[i].node.name = const_cast<char *>(names[i]);
        // The order of adding matters: the row that starts at the second node expects the first to
        // be out of reach.
        AddTail(&list, &nodes[i].node);
    }
    struct Case {
        t_Node *start;
        const char *name;
        t_Node *found;
        const char *why;
    };
    const Case cases[] = {
        {list.head, "ALPHA", &nodes[0].node, "letters a to z without regard to case"},
        {list.head, "Beta", &nodes[1].node, "found further on"},
        {list.head, "gamma_1", &nodes[2].node, "other characters as they stand"},
        {&nodes[1].node, "alpha", nullptr, "the walk starts at the given node"},
        {list.head, "delta", nullptr, "absent"},
        {list.head, nullptr, nullptr, "a null name"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FindNamedNodeNoCase(c.start, c.name), c.found) << c.why;
    }
}

TEST_F(Manager, ToneIsHeardAtItsFrequencyAndGain) {
    struct Case {
        float pitch;
        double hz;
    };
    for (const Case &c : {Case{1.0f, 440.0}, Case{2.0f, 880.0}}) {
        SCOPED_TRACE(c.hz);
        Start();
        // One second of tone lasts half a second at pitch 2, still longer than the quarter second
        // rendered, so no silence lowers the RMS.
        cSound *tone = MakeTone("tone", 440.0f, 0.8f, kRate);
        ASSERT_NE(tone, nullptr);
        tone->SetGain(0.5f);
        tone->SetPitch(c.pitch);
        ASSERT_TRUE(tone->Play());
        _SoundManager.Update();
        Render(kRate / 4);
        // The manager is released before sox reads the mix, so that nothing is still writing to
        // the file.
        _SoundManager.Release();
        started = false;
        ASSERT_TRUE(fs::exists(wav));
        const fs::path out = root / "stat.txt";
        // The redirection of the error output is needed because sox prints its statistics there.
        ASSERT_EQ(std::system(("sox '" + wav.string() + "' -n stat > '" + out.string() + "' 2>&1").c_str()), 0);
        const std::string stat = exectest::Read(out);
        // Takes the number after the first colon that follows the label. A missing label gives -1,
        // which fails both checks below, since the logarithm of a negative ratio is not a number.
        const auto value = [&](const char *label) {
            const size_t at = stat.find(label);
            return at == std::string::npos ? -1.0 : std::stod(stat.substr(stat.find(':', at) + 1));
        };
        EXPECT_NEAR(value("Rough   frequency"), c.hz, c.hz * 0.01);
        // A sine's RMS is its peak over sqrt(2): 0.8 x 0.5 / 1.414 = 0.283. The check compares in
        // decibels and allows 0.5 either way.
        const double expected = 0.8 * 0.5 / std::sqrt(2.0);
        EXPECT_NEAR(20.0 * std::log10(value("RMS     amplitude") / expected), 0.0, 0.5);
    }
}
