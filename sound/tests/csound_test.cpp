// cSound on a pool of 4 sources, read back from the output layer: clamps and the cone
// factor, sources lent by priority, cones, the frame of a direction, pause and stop,
// velocity from movement, filters re-bound, and the lists kept whole across threads.
#include "sound_fixture.h"

#include <atomic>
#include <thread>

using namespace soundtest;

namespace {

constexpr float kPi = 3.14159265f;

// Fixture on the started 4-source manager. Values set on a cSound are stored in its fields and
// reach the output layer through the source it holds, so the tests compare the field with what
// that layer reports.
class Sound : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        Start();
        ASSERT_EQ(_SoundManager.totalsources, 4u);
    }
    // Sounds of these priorities, looping and playing in this order.
    std::vector<cSound *> PlayAll(std::initializer_list<uint8_t> priorities) {
        std::vector<cSound *> sounds;
        // The list order is the start order, which decides between equal priorities. Names go by
        // position, held0, held1 and so on, so a test that calls this in a loop removes the sounds
        // between rounds.
        for (uint8_t p : priorities) {
            cSound *s = MakeTone(("held" + std::to_string(sounds.size())).c_str());
            EXPECT_NE(s, nullptr);
            s->SetLoop(true);
            s->SetPriority(p);
            EXPECT_TRUE(s->Play());
            sounds.push_back(s);
        }
        return sounds;
    }
    float SourceGain(cSound *s) { return audio::GetSourcef(s->source, audio::GAIN); }
};

}  // namespace

TEST_F(Sound, GainsAreClampedAndTheConeFactorApplies) {
    cSound *s = MakeTone("tone");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->Play());
    struct Case {
        float value;
        float stored;
        const char *why;
    };
    const Case cases[] = {
        {1.5f, 1.0f, "above 1"},
        {-0.2f, 0.0f, "below 0"},
        {0.4f, 0.4f, "within"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        s->SetGain(c.value);
        EXPECT_FLOAT_EQ(s->gain, c.stored);
        EXPECT_FLOAT_EQ(SourceGain(s), c.stored);
        s->SetMinGain(c.value);
        EXPECT_FLOAT_EQ(audio::GetSourcef(s->source, audio::MIN_GAIN), c.stored);
        s->SetMaxGain(c.value);
        EXPECT_FLOAT_EQ(audio::GetSourcef(s->source, audio::MAX_GAIN), c.stored);
        s->SetConeOuterGain(c.value);
        EXPECT_FLOAT_EQ(s->coneoutergain, c.stored);
        s->SetDirectGain(c.value);
        EXPECT_FLOAT_EQ(s->directgain, c.stored);
        s->SetSendGainHF(c.value);
        EXPECT_FLOAT_EQ(s->sendgainhf, c.stored);
    }
    // Angles are held between 0 and a full turn: 7.0 comes back as 2 pi and -1.0 as 0.
    s->SetConeOuterAngle(7.0f);
    EXPECT_FLOAT_EQ(s->coneouter, 6.2831855f);
    s->SetConeInnerAngle(-1.0f);
    EXPECT_FLOAT_EQ(s->coneinner, 0.0f);

    // The last row left gain and maximum gain at 0.4. Both go back to 1 so that neither hides the
    // factor.
    s->SetMaxGain(1.0f);
    s->SetGain(1.0f);
    // Written straight into the field, which sends nothing by itself; the next SetGain multiplies
    // it in, 1.0 * 0.5 = 0.5.
    s->conegain = 0.5f;
    s->SetGain(1.0f);
    EXPECT_FLOAT_EQ(SourceGain(s), 0.5f) << "gain times the cone gain factor";
}

TEST_F(Sound, SourcesAreLentByPriority) {
    struct Case {
        std::initializer_list<uint8_t> held;
        uint8_t newcomer;
        bool plays;
        int stopped;   // index of the sound that lost its source, -1 none
        const char *why;
    };
    // Two rows traced: with 80, 50, 50, 255 held, the lowest is 50, and index 1 started before
    // index 2, so index 1 stops. With 20, 10, 0, 30 held and a newcomer of 5, the 0 is the one
    // priority not above 5, so index 2 stops.
    const Case cases[] = {
        {{255, 255, 255, 255}, 200, false, -1, "255 is never taken; nothing stops"},
        {{80, 50, 50, 255}, 100, true, 1, "the first-started of the lowest priority"},
        {{100, 120, 130, 255}, 100, true, 0, "equal priority may be taken"},
        {{0, 0, 0, 0}, 0, false, -1, "0 never takes, even from 0"},
        {{20, 10, 0, 30}, 5, true, 2, "the walk stops at a 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<cSound *> held = PlayAll(c.held);
        EXPECT_EQ(_SoundManager.freecount, 0u);
        cSound *s = MakeTone("newcomer");
        ASSERT_NE(s, nullptr);
        s->SetPriority(c.newcomer);
        EXPECT_EQ(s->Play(), c.plays);
        for (size_t i = 0; i < held.size(); ++i) {
            // A stopped value of -1 equals no index, so such a row asks that all four still play.
            EXPECT_EQ(held[i]->IsPlaying(), int(i) != c.stopped) << i;
        }
        // Four used and four playing hold either way: a refusal leaves the lists as they were, and
        // a takeover swaps one entry for another.
        EXPECT_EQ(CountListEntries(&_SoundManager.usedsources), 4u);
        EXPECT_EQ(CountListEntries(&_SoundManager.playing), 4u);
        while (!IsListEmpty(&_SoundManager.snds)) {
            RemoveResource(reinterpret_cast<T_RESOURCE *>(_SoundManager.snds.head));
        }
        EXPECT_EQ(_SoundManager.freecount, 4u);
    }
}

TEST_F(Sound, ConeFollowsTheListener) {
    struct Case {
        fvector position;   // of the sound; the listener stays at the origin, the sound faces +z
        float t;
        const char *why;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, -10.0f}, 1.0f, "straight ahead"},
        {{10.0f, 0.0f, 0.0f}, 1.0f, "at 90 degrees, inside an inner angle of pi/2 taken whole"},
        {{0.0f, 0.0f, 10.0f}, 0.0f, "straight behind: the outer gain"},
    };
    cSound *s = MakeTone("cone");
    ASSERT_NE(s, nullptr);
    // Mode 2 makes the position absolute instead of relative to the listener.
    s->SetPositionMode(2);
    s->SetConeOuterAngle(kPi);
    s->SetConeInnerAngle(kPi / 2.0f);
    s->SetConeOuterGain(0.5f);
    s->SetConeOuterGainHF(0.25f);
    // The cosines give 1 / (cos(pi/2) - cos(pi)) = 1 / (0 + 1) = 1; one over the angle difference
    // would be about 0.64.
    EXPECT_FLOAT_EQ(s->coneslope, 1.0f);
    s->SetDirection3f(0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(s->Play());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        s->SetPosition(c.position);
        s->Update();
        // The factor runs from the outer gain at t = 0 to 1 at t = 1: behind the sound it is 0.5,
        // and the high-frequency one 0.25. The first reaches the source as gain, the second goes
        // through the direct filter.
        EXPECT_NEAR(s->conegain, 0.5f + 0.5f * c.t, 1e-5);
        EXPECT_NEAR(s->conegainhf, 0.25f + 0.75f * c.t, 1e-5);
        EXPECT_NEAR(SourceGain(s), s->conegain, 1e-5);
        EXPECT_NEAR(audio::GetFilterf(s->directfilter->filter, audio::LOWPASS_GAINHF), s->conegainhf, 1e-5);
    }
}

TEST_F(Sound, DirectionBuildsAFrame) {
    struct Case {
        fvector d, side, other;
        const char *why;
    };
    // The side axis works out as the unit cross product of direction and reference axis: (0, 0, 5)
    // x (0, 1, 0) = (-5, 0, 0), so (-1, 0, 0). Crossing that with the unit direction gives the
    // other axis, (0, 1, 0). A direction along its reference would give a zero product, hence a
    // different reference for a different direction.
    const Case cases[] = {
        {{0, 0, 5}, {-1, 0, 0}, {0, 1, 0}, "along z the side axis comes from (0, 1, 0)"},
        {{2, 0, 0}, {0, -1, 0}, {0, 0, 1}, "the side axis from (0, 0, 1)"},
    };
    cSound *s = MakeTone("frame");
    ASSERT_NE(s, nullptr);
    s->SetPosition3f(1, 2, 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        s->SetDirection(c.d);
        // Elements 0 to 2 hold the other axis, 4 to 6 the side axis, 8 to 10 the direction and 12
        // to 14 the position.
        const float *m = s->matrix.m;
        EXPECT_TRUE(s->flags & SF_DIRECTIONAL);
        EXPECT_FLOAT_EQ(m[4], c.side.x);
        EXPECT_FLOAT_EQ(m[5], c.side.y);
        EXPECT_FLOAT_EQ(m[6], c.side.z);
        EXPECT_FLOAT_EQ(m[0], c.other.x);
        EXPECT_FLOAT_EQ(m[1], c.other.y);
        EXPECT_FLOAT_EQ(m[2], c.other.z);
        fvector d;
        GetSoundDirection(s, &d);
        EXPECT_EQ(d.x, c.d.x);
        EXPECT_EQ(d.z, c.d.z) << "the third row keeps the length given";
        fvector p;
        GetSoundPosition(s, &p);
        EXPECT_EQ(p.y, 2.0f) << "the translation stays";
    }
    s->SetDirection3f(0, 0, 0);
    EXPECT_FALSE(s->flags & SF_DIRECTIONAL);
    EXPECT_FLOAT_EQ(s->matrix.m[10], 0.0f) << "a zero direction changes nothing else";
}

TEST_F(Sound, PauseStartAndStop) {
    cSound *s = MakeTone("tone");
    ASSERT_NE(s, nullptr);
    const uint8_t before = s->flags;
    s->Stop();
    EXPECT_EQ(s->flags, before) << "Stop without a source changes nothing";
    s->Pause();
    EXPECT_FALSE(s->IsPaused()) << "only a playing sound pauses";
    ASSERT_TRUE(s->Play());
    s->Pause();
    EXPECT_TRUE(s->IsPaused());
    EXPECT_EQ(audio::GetSourcei(s->source, audio::SOURCE_STATE), audio::PAUSED);
    // Start reports success for a paused sound but leaves it paused; Resume is what sets it going
    // again.
    EXPECT_TRUE(s->Start()) << "Start on a paused sound";
    EXPECT_TRUE(s->IsPaused());
    // The tone does not loop, and a paused source is not in the playing state, so the pass has to
    // tell a pause from an end.
    _SoundManager.Update();
    EXPECT_TRUE(s->IsPlaying()) << "a paused one-shot is not ended by the pass";
    s->Resume();
    EXPECT_FALSE(s->IsPaused());
    EXPECT_EQ(audio::GetSourcei(s->source, audio::SOURCE_STATE), audio::PLAYING);
    s->Stop();
    EXPECT_TRUE(s->IsStopped());
    EXPECT_TRUE(s->IsSourceStopped());
    EXPECT_EQ(_SoundManager.freecount, 4u);
}

TEST_F(Sound, VelocityComesFromMovementTimesTheRate) {
    cSound *s = MakeTone("moving");
    ASSERT_NE(s, nullptr);
    s->SetPositionMode(2);
    EXPECT_EQ(s->sourcerelative, 0) << "stored until a source is bound";
    ASSERT_TRUE(s->Play());
    EXPECT_EQ(audio::GetSourcei(s->source, audio::SOURCE_RELATIVE), 0);
    // Half a unit between two passes, at 60 passes a second, gives 0.5 * 60 = 30 units a second.
    s->SetPosition3f(0.5f, 0.0f, 0.0f);
    _SoundManager.Update();
    float x = 0, y = 0, z = 0;
    audio::GetSource3f(s->source, audio::VELOCITY, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 30.0f);
    audio::GetSource3f(s->source, audio::POSITION, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 0.5f);
    // The pass before brought the last position up to the current one, so the difference is now 0.
    _SoundManager.Update();
    audio::GetSource3f(s->source, audio::VELOCITY, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 0.0f) << "standing still";
}

TEST_F(Sound, FiltersAreBoundWhenASourceIsHeld) {
    cSound *s = MakeTone("filtered");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->directfilter, nullptr);
    ASSERT_NE(s->sendfilter, nullptr);
    s->SetDirectGain(0.3f);
    s->SetSendGain(0.6f);
    EXPECT_FLOAT_EQ(audio::GetFilterf(s->directfilter->filter, audio::LOWPASS_GAIN), 1.0f) << "stored only";
    ASSERT_TRUE(s->Play());
    EXPECT_FLOAT_EQ(audio::GetFilterf(s->directfilter->filter, audio::LOWPASS_GAIN), 0.3f);
    EXPECT_FLOAT_EQ(audio::GetFilterf(s->sendfilter->filter, audio::LOWPASS_GAIN), 0.6f);
    s->SetDirectGainHF(0.2f);
    EXPECT_FLOAT_EQ(audio::GetFilterf(s->directfilter->filter, audio::LOWPASS_GAINHF), 0.2f);
    s->SetDirectGain(0.0f);
    // Measured rather than taken as 0, because the direct path alone is shut; the send gain is
    // still 0.6.
    const double quiet = Rms(Render(kRate / 10));
    s->SetDirectGain(1.0f);
    EXPECT_GT(Rms(Render(kRate / 10)), quiet + 0.3) << "the filter works on the dry path";
}

TEST_F(Sound, CopyParamsTakesTheSettersOver) {
    cSound *a = MakeTone("a");
    cSound *b = MakeTone("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->SetLoop(true);
    a->SetPriority(7);
    a->SetPositionMode(2);
    a->SetPitch(1.5f);
    a->SetGains(0.1f, 0.9f, 0.5f);
    a->SetDistances(2.0f, 50.0f, 3.0f);
    a->SetSendGain(0.7f);
    a->SetPosition3f(4, 5, 6);
    b->CopyParams(a);
    EXPECT_TRUE(b->flags & SF_LOOPING);
    EXPECT_TRUE(b->flags & SF_ABSOLUTE);
    EXPECT_EQ(b->priority, 7);
    EXPECT_EQ(b->sourcerelative, 0);
    EXPECT_FLOAT_EQ(b->pitch, 1.5f);
    EXPECT_FLOAT_EQ(b->mingain, 0.1f);
    EXPECT_FLOAT_EQ(b->maxgain, 0.9f);
    EXPECT_FLOAT_EQ(b->gain, 0.5f);
    EXPECT_FLOAT_EQ(b->maxdistance, 50.0f);
    EXPECT_FLOAT_EQ(b->rolloff, 3.0f);
    EXPECT_FLOAT_EQ(b->sendgain, 0.7f);
    EXPECT_FLOAT_EQ(b->matrix.m[14], 6.0f);
    EXPECT_FALSE(b->IsPlaying());
    // The reset returns priority to 255, the value no newcomer can take a source from.
    b->ResetParams();
    EXPECT_EQ(b->priority, 255);
    EXPECT_FLOAT_EQ(b->referencedistance, 5.0f);
    EXPECT_FLOAT_EQ(b->maxdistance, 300.0f);
}

TEST_F(Sound, PlayAndStopFromAnotherThreadKeepTheListsWhole) {
    cSound *a = MakeTone("a");
    cSound *b = MakeTone("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::atomic<bool> done{false};
    // Two sounds need at most 2 of the 4 sources, so neither play depends on a takeover; what is
    // tried is the moving of sounds and sources between lists while the main thread runs its
    // passes.
    std::thread menu([&] {
        for (int i = 0; i < 2000; ++i) {
            a->Play();
            b->Play();
            a->Stop();
            b->Stop();
        }
        done = true;
    });
    while (!done) {
        _SoundManager.Update();
    }
    // The lists are checked after the join, when the other thread no longer changes them. Each
    // round ends with both stops, so all 4 sources must be free and the count must agree with the
    // list.
    menu.join();
    EXPECT_TRUE(TestListIntegrity(&_SoundManager.playing));
    EXPECT_TRUE(TestListIntegrity(&_SoundManager.stopped));
    EXPECT_TRUE(TestListIntegrity(&_SoundManager.freesources));
    EXPECT_EQ(CountListEntries(&_SoundManager.freesources), 4u);
    EXPECT_EQ(_SoundManager.freecount, 4u);
}
