// The mixer over the shipped samples: levels, positions, pitch, volumes, voice ends and
// loops, saturation, masks, voice theft.
#include "spusound/tests/sample_fixture.h"

namespace {

using namespace sampletest;
using MixerTest = SampleTest;

TEST_F(MixerTest, SineMixesToItsLevelAndAdvancesByBlocks) {
    t_Sample *sine = Open("Sine1k");
    ASSERT_NE(sine, nullptr);
    EXPECT_EQ(sine->rate, 44100u);
    EXPECT_EQ(sine->pitch, 0x1000);
    t_Voice_Tab *tab = KeyOnSample(sine);
    ASSERT_NE(tab, nullptr);
    const std::vector<float> left = Pump(10);
    // The file is a 0.5 amplitude sine: RMS 0.5 / sqrt 2.
    EXPECT_NEAR(Rms(left), 0.5 / std::sqrt(2.0), 0.01 * 0.5 / std::sqrt(2.0));
    SpuLock();
    const _SpuVoice &v = VoiceTab[tab->voice];
    // The positions count two units a frame, so ten blocks of 1,024 frames move current by 20,480
    // and the halved difference is 10,240.
    EXPECT_EQ((v.current - v.start) / 2, 10u * SPU_BLOCK_FRAMES);
    SpuUnlock();
    // A window of 4,410 frames at 44,100 Hz resolves 10 Hz, which matches the tolerance; left must
    // hold at least that many frames.
    EXPECT_NEAR(PeakFrequency(left, 4410, SPU_RATE), 1000.0, 10.0);
}

TEST_F(MixerTest, DoublePitchAdvancesTwiceAsFast) {
    t_Sample *sine = Open("Sine1k");
    ASSERT_NE(sine, nullptr);
    // 0x1000 is one source frame per output frame, so 0x2000 takes two. Five blocks then use up
    // 10,240 frames of the sample while giving 5,120 of output, just enough for the 4,410-frame
    // window below.
    SetSampleAttr(sine, 2, 0x2000);
    t_Voice_Tab *tab = KeyOnSample(sine);
    ASSERT_NE(tab, nullptr);
    const std::vector<float> left = Pump(5);
    SpuLock();
    EXPECT_EQ((VoiceTab[tab->voice].current - VoiceTab[tab->voice].start) / 2, 2u * 5 * SPU_BLOCK_FRAMES);
    SpuUnlock();
    EXPECT_NEAR(PeakFrequency(left, 4410, SPU_RATE), 2000.0, 10.0);
}

TEST_F(MixerTest, VolumeZeroIsSilentAndNegativeInverts) {
    t_Sample *sine = Open("Sine1k");
    ASSERT_NE(sine, nullptr);
    ASSERT_NE(KeyOnSample(sine), nullptr);
    const std::vector<float> straight = Pump(2);
    // Each pass starts after a reset, with the sample at its first frame, so the outputs can be
    // compared frame by frame.
    SpuReset();
    ASSERT_NE(KeyOnSample(sine), nullptr);
    // Attribute 0 is the left volume and 1 the right. Here they change on a voice already keyed
    // on, while the silent pass sets its volume before the key on.
    SetSampleAttr(sine, 0, -SPU_FULL_VOLUME);
    SetSampleAttr(sine, 1, 0);
    const std::vector<float> inverted = Pump(2, 0);
    SpuReset();
    SetSampleAttr(sine, 1, 0);
    ASSERT_NE(KeyOnSample(sine), nullptr);
    const std::vector<float> silent = Pump(2, 1);
    for (size_t i = 0; i < straight.size(); ++i) {
        ASSERT_NEAR(inverted[i], -straight[i], 2.0f / 32768.0f) << i;
    }
    EXPECT_EQ(Peak(silent), 0.0f);
}

TEST_F(MixerTest, AVoiceFreesAtItsEndUnlessItLoops) {
    t_Sample *sine = Open("Sine1k");   // 44,100 frames: 43.07 blocks
    t_Sample *noise = Open("NoiseBurst");
    ASSERT_NE(sine, nullptr);
    ASSERT_NE(noise, nullptr);
    noise->flags |= SFXF_LOOP;
    ASSERT_NE(KeyOnSample(sine), nullptr);
    ASSERT_NE(KeyOnSample(noise), nullptr);
    EXPECT_EQ(PlayList.count, 2u);
    EXPECT_EQ(_SoundBase.freevoices, 30u);
    // 44 blocks are 45,056 frames, past the sine's 44,100, so its end falls inside the last block
    // pumped.
    Pump(44);
    EXPECT_EQ(PlayList.count, 1u);
    EXPECT_EQ(_SoundBase.freevoices, SPU_VOICES - PlayList.count);
    EXPECT_EQ(sine->flags & SMP_PLAYING, 0u);
    EXPECT_EQ(sine->voicetab.voice, NO_VOICE);
    // The 22,050 Hz burst plays at its own speed: half a second is 21.5 blocks; three
    // lengths on it still plays.
    EXPECT_EQ(noise->pitch, 0x800);
    // With the 44 blocks already played this makes 68. Three lengths of 21.5 come to about 64.6,
    // so the burst has gone round three times by then.
    Pump(66 - 44 + 2);
    EXPECT_NE(noise->flags & SMP_PLAYING, 0u);
    EXPECT_EQ(PlayList.count, 1u);
}

TEST_F(MixerTest, TwoFullScaleVoicesSaturate) {
    // A full-scale sine made by the reference tool, opened twice: two records, two voices.
    const fs::path full = temp / "full.wav";
    ASSERT_EQ(std::system(("sox -q -n -r 44100 -b 16 -c 1 '" + full.string() + "' synth 0.5 sine 1000").c_str()), 0);
    t_Sample *a = reinterpret_cast<t_Sample *>(OpenResource(&_SoundBase.samples.list, full.c_str(), RF_FULLPATH, 0));
    t_Sample *b = reinterpret_cast<t_Sample *>(OpenResource(&_SoundBase.samples.list, full.c_str(), RF_FULLPATH, 0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a, b);
    ASSERT_NE(KeyOnSample(a), nullptr);
    Pump(2);
    EXPECT_EQ(_SpuBase.leftsaturated, 0u) << "one voice alone stays within full scale";
    KeyOffSample(a);
    ASSERT_NE(KeyOnSample(a), nullptr);   // both from their start, in phase
    ASSERT_NE(KeyOnSample(b), nullptr);
    // Two full-scale sines in phase sum to twice full scale and must clip; out of step they could
    // partly cancel and leave the flags clear.
    Pump(2);
    EXPECT_EQ(_SpuBase.leftsaturated, 1u);
    EXPECT_EQ(_SpuBase.rightsaturated, 1u);
    // The meter clears them; they stay clear while nothing clips.
    _SpuBase.leftsaturated = _SpuBase.rightsaturated = 0;
    // Voice a still has most of its 21.5 blocks left, so the flag is checked under a full-scale
    // signal, not under silence.
    KeyOffSample(b);
    Pump(2);
    EXPECT_EQ(_SpuBase.leftsaturated, 0u);
}

TEST_F(MixerTest, KeyOffSetsItsMaskBit) {
    t_Sample *sine = Open("Sine1k");
    ASSERT_NE(sine, nullptr);
    t_Voice_Tab *tab = KeyOnSample(sine);
    ASSERT_NE(tab, nullptr);
    const uint32_t bit = 1u << tab->voice;
    EXPECT_EQ(KeyOnMask & bit, bit);
    EXPECT_EQ(PlayMask & bit, bit);
    KeyOffSample(sine);
    EXPECT_EQ(KeyOffMask & bit, bit);
    EXPECT_EQ(KeyOnMask & bit, 0u);
    // No block is pumped in between: without a release the playing bit clears in the key off
    // itself.
    EXPECT_EQ(PlayMask & bit, 0u);
    EXPECT_EQ(sine->flags & SMP_PLAYING, 0u);
    EXPECT_EQ(PlayList.count, 0u);
}

TEST_F(MixerTest, TheThirtyThirdKeyOnStealsTheLowestPriorityOrNothing) {
    std::vector<t_Sample *> samples;
    for (uint32_t i = 0; i < SPU_VOICES + 1; ++i) {
        t_Sample *s = Open("NoiseBurst");   // each open loads its own record
        ASSERT_NE(s, nullptr);
        s->priority = uint8_t(i == 7 ? 10 : 50);
        samples.push_back(s);
    }
    for (uint32_t i = 0; i < SPU_VOICES; ++i) {
        ASSERT_NE(KeyOnSample(samples[i]), nullptr) << i;
    }
    EXPECT_EQ(_SoundBase.freevoices, 0u);
    t_Sample *extra = samples[SPU_VOICES];
    // Not above every voice: nothing to take.
    extra->priority = 10;
    // An equal priority is not enough: 10 against the lowest playing 10 takes nothing.
    EXPECT_EQ(KeyOnSample(extra), nullptr);
    EXPECT_EQ(extra->flags & SMP_PLAYING, 0u);
    // Above the one of priority 10: its voice is taken and its owner sees it stopped.
    const uint8_t victim = samples[7]->voicetab.voice;
    extra->priority = 60;
    t_Voice_Tab *tab = KeyOnSample(extra);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->voice, victim);
    EXPECT_EQ(samples[7]->flags & SMP_PLAYING, 0u);
    EXPECT_EQ(samples[7]->voicetab.voice, NO_VOICE);
    EXPECT_NE(KeyOffMask & (1u << victim), 0u);
    // The unit's voices start at index 3 of the sound system's table, so unit voice n sits at 3 +
    // n.
    EXPECT_EQ(_SoundBase.voices[3 + victim].sample, extra);
    EXPECT_EQ(PlayList.count, SPU_VOICES);
}

TEST_F(MixerTest, StereoAndEightBitFilesPlayTheirChannels) {
    t_Sample *pair8 = Open("StereoPair8");
    ASSERT_NE(pair8, nullptr);
    EXPECT_EQ(pair8->channels, 2);
    EXPECT_EQ(pair8->bits, 8);
    EXPECT_EQ(pair8->rate, 22050u);
    ASSERT_NE(KeyOnSample(pair8), nullptr);
    SpuLock();
    SpuUnlock();
    std::vector<float> left;
    std::vector<float> right;
    for (uint32_t b = 0; b < 8; ++b) {
        // The buffer is read after each single block because the next one overwrites it; left is
        // at even places and right at odd. Eight blocks give 8,192 frames a channel, enough for
        // the 4,410-frame window.
        SpuPumpBlocks(1);
        for (uint32_t i = 0; i < SPU_BLOCK_FRAMES; ++i) {
            left.push_back(float(_SpuBase.buffer[2 * i]) / 32768.0f);
            right.push_back(float(_SpuBase.buffer[2 * i + 1]) / 32768.0f);
        }
    }
    // Played at its own speed: 440 Hz left and 660 Hz right at the output's rate.
    EXPECT_NEAR(PeakFrequency(left, 4410, SPU_RATE), 440.0, 10.0);
    EXPECT_NEAR(PeakFrequency(right, 4410, SPU_RATE), 660.0, 10.0);
}

TEST_F(MixerTest, OutputModesAndMasterVolumes) {
    t_Sample *pair = Open("StereoPair");
    ASSERT_NE(pair, nullptr);
    ASSERT_NE(KeyOnSample(pair), nullptr);
    const std::vector<float> left = Pump(2, 0);
    KeyOffSample(pair);
    SetSndConfigAttr(19, 2);   // swapped
    ASSERT_NE(KeyOnSample(pair), nullptr);
    const std::vector<float> swapped = Pump(2, 1);
    // Exact equality holds because both key ons start from the first frame and the mode only
    // exchanges the channels, so the right output must carry the very same values.
    EXPECT_EQ(left, swapped);
    KeyOffSample(pair);
    // Back to mode 0, so channel 0 is the left one again and its halved master volume can be held
    // against the first pass.
    SetSndConfigAttr(19, 0);
    SetSndConfigAttr(0, SPU_FULL_VOLUME / 2);
    ASSERT_NE(KeyOnSample(pair), nullptr);
    const std::vector<float> half = Pump(2, 0);
    EXPECT_NEAR(Rms(half), Rms(left) / 2.0, Rms(left) * 0.01);
}

}  // namespace
