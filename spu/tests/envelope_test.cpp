// The envelope's release after key off and the autostop bit, heard on the pumped blocks.
#include "spusound/tests/sample_fixture.h"

namespace {

using namespace sampletest;
using EnvelopeTest = SampleTest;

// The RMS of each block of a channel, over the RMS of the dry sine.
std::vector<double> BlockLevels(const std::vector<float> &x, double dry) {
    std::vector<double> out;
    // Only whole blocks count: a trailing part is dropped, and input shorter than one block gives
    // an empty vector. A caller that indexes the result must have pumped that many blocks.
    for (size_t b = 0; b + SPU_BLOCK_FRAMES <= x.size(); b += SPU_BLOCK_FRAMES) {
        out.push_back(Rms(std::vector<float>(x.begin() + long(b), x.begin() + long(b + SPU_BLOCK_FRAMES))) / dry);
    }
    return out;
}

// The flag bit turns the effect on and parameters 1 to 4 shape it: attack, decay and release in
// frames, sustain as a level. The settings stay on the sample, so later key ons use them too.
void SetAdsr(t_Sample *s, int32_t attack, int32_t decay, int32_t sustain, int32_t release) {
    s->flags |= 1u << SFX_ADSR;
    SetSampleSfxParam(s, SFX_ADSR, 1, attack);
    SetSampleSfxParam(s, SFX_ADSR, 2, decay);
    SetSampleSfxParam(s, SFX_ADSR, 3, sustain);
    SetSampleSfxParam(s, SFX_ADSR, 4, release);
}

TEST_F(EnvelopeTest, ReleaseFallsOverItsTimeThenFreesTheVoice) {
    t_Sample *sine = Open("Sine1k");
    ASSERT_NE(sine, nullptr);
    const double dry = 0.5 / std::sqrt(2.0);
    constexpr uint32_t kReleaseBlocks = 4;
    SetAdsr(sine, 0, 0, SPU_FULL_VOLUME, int32_t(kReleaseBlocks * SPU_BLOCK_FRAMES));
    t_Voice_Tab *tab = KeyOnSample(sine);
    ASSERT_NE(tab, nullptr);
    const uint32_t voice = tab->voice;
    EXPECT_NE(sine->flags & SMP_ENVELOPE, 0u);
    EXPECT_NEAR(BlockLevels(Pump(2), dry)[1], 1.0, 0.01) << "sustained at full";

    KeyOffSample(sine);
    // Key off moves the voice's bit between the masks at once, while the voice stays in the play
    // list. The mask tells that the release was asked for, not that it has ended.
    EXPECT_NE(KeyOffMask & (1u << voice), 0u);
    EXPECT_EQ(KeyOnMask & (1u << voice), 0u);
    EXPECT_EQ(PlayList.count, 1u) << "the voice sounds on through its release";
    EXPECT_NE(sine->flags & SMP_PLAYING, 0u);

    // A linear fall from a to b over a block scales a sine's RMS by sqrt((a² + ab + b²) / 3).
    const std::vector<double> levels = BlockLevels(Pump(kReleaseBlocks), dry);
    // With four blocks, block 0 falls from 1 to 0.75 and should measure sqrt((1 + 0.75 + 0.5625) /
    // 3) = 0.878; block 3 falls from 0.25 to 0 and should measure 0.144.
    for (uint32_t k = 0; k < kReleaseBlocks; ++k) {
        const double a = 1.0 - double(k) / kReleaseBlocks;
        const double b = 1.0 - double(k + 1) / kReleaseBlocks;
        EXPECT_NEAR(levels[k], std::sqrt((a * a + a * b + b * b) / 3.0), 0.02) << "release block " << k;
    }
    // No extra block is pumped: the voice must be freed within the block where its level reaches
    // zero.
    EXPECT_EQ(PlayList.count, 0u) << "freed at the release's end";
    EXPECT_EQ(PlayMask, 0u);
    EXPECT_EQ(_SoundBase.freevoices, SPU_VOICES);
    EXPECT_EQ(sine->flags & (SMP_PLAYING | SMP_ENVELOPE), 0u);
    EXPECT_EQ(sine->voicetab.voice, NO_VOICE);
    EXPECT_EQ(Peak(Pump(1)), 0.0f);
}

TEST_F(EnvelopeTest, ReleaseStartsFromTheLevelReachedAndASecondKeyOffCuts) {
    t_Sample *sine = Open("Sine1k");
    ASSERT_NE(sine, nullptr);
    // Keyed off a quarter into a four-block attack: the release starts at a quarter, no jump.
    SetAdsr(sine, int32_t(4 * SPU_BLOCK_FRAMES), 0, SPU_FULL_VOLUME, int32_t(2 * SPU_BLOCK_FRAMES));
    ASSERT_NE(KeyOnSample(sine), nullptr);
    const std::vector<float> attack = Pump(1);
    KeyOffSample(sine);
    const std::vector<float> release = Pump(1);
    EXPECT_LE(Peak(release), 0.25f * 0.5f + 0.002f);
    EXPECT_GT(Peak(release), 0.2f * 0.5f);
    // A quarter of the 0.5 sine is 0.125. At that amplitude 1 kHz moves at most about 0.018
    // between frames at 44,100 Hz, so 0.02 leaves room for the wave's own step and little more.
    EXPECT_NEAR(release[0], attack.back(), 0.02f) << "continuous across the key off";
    // The two-block release is spent falling from the quarter. At a full-scale rate of 1 / 2,048 a
    // frame, a quarter would be gone after 512 frames and the voice freed inside this block.
    EXPECT_EQ(PlayList.count, 1u);
    KeyOffSample(sine);
    EXPECT_EQ(PlayList.count, 0u) << "a key off during the release stops at once";
    EXPECT_EQ(sine->flags & SMP_PLAYING, 0u);

    // Without a release time the key off stops at once, as without an envelope.
    SetSampleSfxParam(sine, SFX_ADSR, 4, 0);
    ASSERT_NE(KeyOnSample(sine), nullptr);
    Pump(1);
    KeyOffSample(sine);
    EXPECT_EQ(PlayList.count, 0u);
    EXPECT_EQ(Peak(Pump(1)), 0.0f);
}

TEST_F(EnvelopeTest, AKeyOnAgainDuringTheReleaseRestartsOnOneVoice) {
    t_Sample *sine = Open("Sine1k");
    ASSERT_NE(sine, nullptr);
    SetAdsr(sine, 0, 0, SPU_FULL_VOLUME, int32_t(8 * SPU_BLOCK_FRAMES));
    ASSERT_NE(KeyOnSample(sine), nullptr);
    Pump(1);
    KeyOffSample(sine);
    Pump(1);
    ASSERT_NE(KeyOnSample(sine), nullptr);
    EXPECT_EQ(PlayList.count, 1u);
    // With no attack time the new key on is at full level from the start; a release carried on
    // would measure below 1.
    EXPECT_NEAR(BlockLevels(Pump(1), 0.5 / std::sqrt(2.0))[0], 1.0, 0.01);
    // The sample freed mid-release takes its voice with it.
    SpuReset();
    ASSERT_NE(KeyOnSample(sine), nullptr);
    KeyOffSample(sine);
    RemoveResource(&sine->resource);
    EXPECT_EQ(PlayList.count, 0u);
    Pump(2);
}

TEST_F(EnvelopeTest, AutostopFreesAVoiceOnceItIsSilentForGood) {
    struct Case {
        bool autostop;
        bool loop;
        uint32_t effect;                                    // SFX_FADE or SFX_ADSR
        std::vector<std::pair<uint32_t, int32_t>> params;   // parameter, value
        uint32_t freedafter;                                // blocks; 0: plays on
        const char *why;
    };
    const Case cases[] = {
        {true, false, SFX_FADE, {{1, 0}, {2, 0}, {3, 1024}}, 1, "faded to nothing in one block"},
        {true, true, SFX_FADE, {{1, 0}, {2, 0}, {3, 2048}}, 2, "a loop fades out and frees too"},
        {false, true, SFX_FADE, {{1, 0}, {2, 0}, {3, 1024}}, 0, "without the bit it plays on silent"},
        {true, true, SFX_FADE, {{1, 0}, {2, 0x1000}, {3, 1024}}, 0, "one channel still heard"},
        {true, true, SFX_ADSR, {{1, 0}, {2, 1024}, {3, 0}}, 1, "decayed to a sustain of nothing"},
        {true, true, SFX_ADSR, {{1, 0}, {2, 1024}, {3, 0x100}}, 0, "a sustain still heard"},
    };
    t_Sample *sine = Open("Sine1k");
    ASSERT_NE(sine, nullptr);
    const uint32_t kept = sine->flags;
    for (const Case &c : cases) {
        // The reset stops a voice left over and clears KeyOffMask, so the mask check below sees
        // only this case.
        SpuReset();
        // SFX_FADE, SFX_ADSR and SFX_AUTOSTOP are bit numbers and need the shift, while SFXF_LOOP
        // is already a mask. Building from kept each time keeps one case's bits out of the next.
        sine->flags = kept | (1u << c.effect) | (c.autostop ? 1u << SFX_AUTOSTOP : 0u) | (c.loop ? SFXF_LOOP : 0u);
        for (const auto &[parameter, value] : c.params) {
            SetSampleSfxParam(sine, c.effect, parameter, value);
        }
        ASSERT_NE(KeyOnSample(sine), nullptr) << c.why;
        // Six blocks outlast the longest ramp in the table, 2,048 frames or two blocks. They are
        // also far fewer than the sine's 43, so an early free cannot be the sample's own end.
        const uint32_t until = c.freedafter > 0 ? c.freedafter : 6;
        Pump(until);
        if (c.freedafter > 0) {
            EXPECT_EQ(PlayList.count, 0u) << c.why;
            EXPECT_EQ(sine->flags & SMP_PLAYING, 0u) << c.why;
            EXPECT_EQ(_SoundBase.freevoices, SPU_VOICES) << c.why;
            // KeyOffSample has not been called yet in this case: the automatic stop sets the bit
            // itself.
            EXPECT_NE(KeyOffMask, 0u) << c.why;
        } else {
            EXPECT_EQ(PlayList.count, 1u) << c.why;
            EXPECT_NE(sine->flags & SMP_PLAYING, 0u) << c.why;
        }
        KeyOffSample(sine);
        SetSampleSfxParam(sine, c.effect, 3, sfx_handler[c.effect][4]);
    }
    sine->flags = kept;
}

}  // namespace
