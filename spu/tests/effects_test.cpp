// Reverb, filters and the other voice effects, the compressor curve and the decibel scale.
#include "spusound/tests/sample_fixture.h"

namespace {

using namespace sampletest;
using EffectsTest = SampleTest;

// A sine made by the reference tool, amplitude 0..1, one second.
t_Sample *SoxSine(const fs::path &folder, const char *name, int hz, double amplitude) {
    // Null when the tool is missing or fails, which the callers turn into a test failure. The
    // quotes let the folder's path hold spaces.
    const fs::path path = folder / name;
    const std::string command = "sox -q -n -r 44100 -b 16 -c 1 '" + path.string() + "' synth 1 sine " +
                                std::to_string(hz) + " vol " + std::to_string(amplitude);
    if (std::system(command.c_str()) != 0) {
        return nullptr;
    }
    return reinterpret_cast<t_Sample *>(OpenResource(&_SoundBase.samples.list, path.c_str(), RF_FULLPATH, 0));
}

TEST_F(EffectsTest, ReverbParametersRoundTripThroughEveryMaskBit) {
    struct Case {
        uint32_t mask;
        T_SPU_REVERB_PARAM set;
        const char *why;
    };
    // Every value lies inside its field's limit, so it must come back unclamped. The fields
    // outside the mask are zero, while preset 5 has none that are zero: a set that ignored its
    // mask would wipe them and show.
    const Case cases[] = {
        {SPU_REV_LEFT_DEPTH, {0, 0, 0x1234, 0, 0, 0, 0, 0, 0, 0}, "left depth"},
        {SPU_REV_RIGHT_DEPTH, {0, 0, 0, 0x2345, 0, 0, 0, 0, 0, 0}, "right depth"},
        {SPU_REV_DELAY, {0, 0, 0, 0, 0x8000, 0, 0, 0, 0, 0}, "delay"},
        {SPU_REV_FEEDBACK, {0, 0, 0, 0, 0, 0x2000, 1500, 0, 0, 0}, "feedback and time"},
        {SPU_REV_ROOM, {0, 0, 0, 0, 0, 0, 0, 17, 0, 0}, "room size"},
        {SPU_REV_REVERB_FILTER, {0, 0, 0, 0, 0, 0, 0, 0, 0x1111, 0}, "reverb filter"},
        {SPU_REV_OUTPUT_FILTER, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2222}, "output filter"},
    };
    T_SPU_REVERB_PARAM mode = {SPU_REV_MODE, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    SpuSetReverbModeParam(&mode);
    T_SPU_REVERB_PARAM before = {};
    SpuGetReverbModeParam(&before);
    EXPECT_EQ(before.mode, 5u);
    EXPECT_NE(before.delay, 0u) << "a mode loads its preset";
    for (const Case &c : cases) {
        T_SPU_REVERB_PARAM set = c.set;
        set.mask = c.mask;
        SpuSetReverbModeParam(&set);
        T_SPU_REVERB_PARAM got = {};
        SpuGetReverbModeParam(&got);
        // Starts from the last record read, so that each case also proves the earlier settings
        // survived.
        T_SPU_REVERB_PARAM expected = before;
        switch (c.mask) {
        case SPU_REV_LEFT_DEPTH: expected.leftdepth = set.leftdepth; break;
        case SPU_REV_RIGHT_DEPTH: expected.rightdepth = set.rightdepth; break;
        case SPU_REV_DELAY: expected.delay = set.delay; break;
        case SPU_REV_FEEDBACK: expected.feedback = set.feedback; expected.time = set.time; break;
        case SPU_REV_ROOM: expected.roomsize = set.roomsize; break;
        case SPU_REV_REVERB_FILTER: expected.reverbfilter = set.reverbfilter; break;
        default: expected.outputfilter = set.outputfilter; break;
        }
        // Compares everything after the mask, the first field, which a get fills by itself.
        // Comparing bytes is sound because the record is 36 bytes without padding.
        EXPECT_EQ(std::memcmp(&got.mode, &expected.mode, sizeof(got) - sizeof(got.mask)), 0) << c.why;
        EXPECT_EQ(got.mask, 0xFFu) << c.why;
        before = got;
    }
    // Past its limit the delay is held at 0xBFFF.
    T_SPU_REVERB_PARAM far = {SPU_REV_DELAY, 0, 0, 0, 0xFFFFF, 0, 0, 0, 0, 0};
    SpuSetReverbModeParam(&far);
    SpuGetReverbModeParam(&before);
    EXPECT_EQ(before.delay, SPU_MAX_REVERB_DELAY);
    EXPECT_STREQ(reverb_names[0], "Off");
}

TEST_F(EffectsTest, ReverbTailFollowsTheMode) {
    t_Sample *noise = Open("NoiseBurst");
    ASSERT_NE(noise, nullptr);
    noise->flags |= 1u << SFX_INDEPENDENT_REVERB;
    SetSampleSfxParam(noise, SFX_INDEPENDENT_REVERB, 1, SPU_FULL_VOLUME);
    // Setting the mode clears the lines, so each call hears only its own burst. The 24 blocks
    // outlast the sample, and the playing flag confirms that its voice is gone; what the next 8
    // hold can only be reverb.
    auto tail = [&](uint32_t mode) {
        T_SPU_REVERB_PARAM p = {SPU_REV_MODE, mode, 0, 0, 0, 0, 0, 0, 0, 0};
        SpuSetReverbModeParam(&p);
        EXPECT_NE(KeyOnSample(noise), nullptr);
        Pump(24);   // the burst (21.5 blocks) ends
        EXPECT_EQ(noise->flags & SMP_PLAYING, 0u);
        return Rms(Pump(8));
    };
    EXPECT_EQ(tail(0), 0.0) << "no reverb: silence after the end";
    EXPECT_GT(tail(6), 0.001) << "a cathedral rings on";
    // Mode 6 stays on here, with a first line of 11143 frames, nearly 11 blocks. Without the clear
    // the tail would still be sounding in the two blocks measured.
    SpuClearReverbWorkArea(6);
    EXPECT_LT(Rms(Pump(2)), 1e-6) << "a cleared work area holds nothing";
}

TEST_F(EffectsTest, IirCoefficientLowersATenKilohertzSineByTheFormula) {
    t_Sample *high = SoxSine(temp, "high.wav", 10000, 0.5);
    ASSERT_NE(high, nullptr);
    ASSERT_NE(KeyOnSample(high), nullptr);
    // The same sine is measured without the filter first, so the ratio below cancels its level and
    // volume. The first block is left out to let the filter settle.
    const double plain = Rms(Pump(8), SPU_BLOCK_FRAMES);
    KeyOffSample(high);
    const int32_t c = IirCoefficientFor(1000.0f);
    high->flags |= 1u << SFX_IIR;
    SetSampleSfxParam(high, SFX_IIR, 1, c);
    ASSERT_NE(KeyOnSample(high), nullptr);
    const double filtered = Rms(Pump(8), SPU_BLOCK_FRAMES);
    // y += (x - y)(1 - p): |H| = (1 - p) / |1 - p e^-jw|.
    const double p = c / 16384.0;
    const double w = 2.0 * M_PI * 10000.0 / SPU_RATE;
    const double gain = (1.0 - p) / std::sqrt(1.0 - 2.0 * p * std::cos(w) + p * p);
    EXPECT_NEAR(filtered / plain, gain, gain * 0.02);
    // Guards the formula check: a coefficient near zero would match its own formula while hardly
    // filtering.
    EXPECT_LT(filtered / plain, 0.5);
}

TEST_F(EffectsTest, VoiceEffectsShapeTheSignal) {
    t_Sample *sine = Open("Sine1k");
    ASSERT_NE(sine, nullptr);
    ASSERT_NE(KeyOnSample(sine), nullptr);
    const std::vector<float> dry = Pump(4);
    KeyOffSample(sine);
    const double dryrms = Rms(dry, 2 * SPU_BLOCK_FRAMES);

    struct Case {
        uint32_t flags;
        std::vector<std::pair<uint32_t, int32_t>> params;   // parameter, value of the effect
        uint32_t effect;
        double rms;                                           // of blocks 2 and 3 over the dry one
        double firstblock;                                    // of block 0 over the dry one, -1 unchecked
        const char *why;
    };
    // 0x2000 is half of 0x4000, hence 0.5 for the FIR tap. The fade ends after 1024 frames and the
    // attack after 2048, both before block 2, so the measured blocks hold only the settled level.
    // The frame case is silent in block 0 and at full level once its two blocks have passed.
    const Case cases[] = {
        {1u << SFX_FIR, {{1, 1}, {2, 0x2000}}, SFX_FIR, 0.5, -1, "one FIR tap of one half"},
        {SFXF_FRAME, {{1, 2}}, SFX_FRAME, 1.0, 0.0, "frame: two blocks of wait"},
        {1u << SFX_FADE, {{1, 0}, {2, 0}, {3, 1024}}, SFX_FADE, 0.0, -1, "fade to nothing in one block"},
        {1u << SFX_ADSR, {{1, 2048}, {2, 0}, {3, SPU_FULL_VOLUME / 2}}, SFX_ADSR, 0.5, -1, "attack, then half sustain"},
    };
    for (const Case &c : cases) {
        // Every case starts with all voices off and the unit at its defaults, so nothing from the
        // case before is still sounding.
        SpuReset();
        const uint32_t kept = sine->flags;
        sine->flags |= c.flags;
        for (const auto &[parameter, value] : c.params) {
            SetSampleSfxParam(sine, c.effect, parameter, value);
        }
        ASSERT_NE(KeyOnSample(sine), nullptr) << c.why;
        const std::vector<float> wet = Pump(4);
        KeyOffSample(sine);
        // Only the flags are put back. The parameters stay on the sample, but each case uses a
        // different effect, so they don't reach a later one.
        sine->flags = kept;
        EXPECT_NEAR(Rms(wet, 2 * SPU_BLOCK_FRAMES) / dryrms, c.rms, 0.02) << c.why;
        if (c.firstblock >= 0) {
            std::vector<float> first(wet.begin(), wet.begin() + SPU_BLOCK_FRAMES);
            EXPECT_NEAR(Rms(first), c.firstblock, 0.001) << c.why;
        }
    }
}

TEST_F(EffectsTest, DelayShiftsEachChannelClampedToItsRing) {
    t_Sample *sine = Open("Sine1k");
    ASSERT_NE(sine, nullptr);
    sine->flags |= 1u << SFX_DELAY;
    // Parameter 5 delays the left channel and 6 the right. The oversized right delay checks the
    // clamp to 4095, the longest a ring of 4096 can hold, and is then set to 0 so that right
    // becomes the undelayed reference.
    SetSampleSfxParam(sine, SFX_DELAY, 5, 100);
    SetSampleSfxParam(sine, SFX_DELAY, 6, 1 << 20);
    EXPECT_EQ(sine->sfx[SFX_DELAY][6], int32_t(SPU_DELAY_FRAMES - 1));
    SetSampleSfxParam(sine, SFX_DELAY, 6, 0);
    ASSERT_NE(KeyOnSample(sine), nullptr);
    SpuPumpBlocks(1);
    // Left at frame i must equal right at frame i - 100, sample for sample. Earlier frames have no
    // counterpart in this block: the left ring is still giving out its initial silence.
    for (uint32_t i = 100; i < SPU_BLOCK_FRAMES; ++i) {
        ASSERT_EQ(_SpuBase.buffer[2 * i], _SpuBase.buffer[2 * (i - 100) + 1]) << i;
    }
    EXPECT_EQ(_SpuBase.buffer[0], 0);
}

TEST_F(EffectsTest, CompressorFlatLeavesTheMixAndALimitCapsIt) {
    t_Sample *full = SoxSine(temp, "full.wav", 1000, 1.0);
    ASSERT_NE(full, nullptr);
    // Half volume leaves room to double the level later, and this first run is the reference for
    // both flat checks.
    SetSampleAttr(full, 0, SPU_FULL_VOLUME / 2);
    ASSERT_NE(KeyOnSample(full), nullptr);
    const std::vector<float> plain = Pump(3);
    KeyOffSample(full);
    // Any curve whose points lie on the diagonal is flat.
    const int32_t diagonal[4] = {0, 20, 50, 99};
    // Index i sets an input level and 4 + i the output level paired with it. No block is mixed
    // until all eight are in, so the half-built curves are never heard.
    for (uint32_t i = 0; i < 4; ++i) {
        SetCompressorParams(i, diagonal[i]);
        SetCompressorParams(4 + i, diagonal[i]);
    }
    ASSERT_NE(KeyOnSample(full), nullptr);
    EXPECT_EQ(Pump(3), plain);
    KeyOffSample(full);
    // Follows the diagonal up to 20, then bends: 30 comes out as 25 and full scale as 30.
    const int32_t in[4] = {0, 20, 30, 99};
    const int32_t out[4] = {0, 20, 25, 30};
    for (uint32_t i = 0; i < 4; ++i) {
        SetCompressorParams(i, in[i]);
        SetCompressorParams(4 + i, out[i]);
    }
    EXPECT_EQ(_SpuBase.compressormode, 1u);
    SetSampleAttr(full, 0, SPU_FULL_VOLUME);
    ASSERT_NE(KeyOnSample(full), nullptr);
    const std::vector<float> limited = Pump(3);
    KeyOffSample(full);
    // Twice the reference peak stands for the input at full volume. Without this check, a signal
    // too quiet to reach the cap would pass the next line.
    EXPECT_GT(2.0f * Peak(plain), 0.6f) << "the input goes well past the curve's top";
    // The output may not pass the last point, 30 of 99 or 0.303. It must also exceed 25 of 99, or
    // 0.253, which shows that the signal got beyond the third point.
    EXPECT_LE(Peak(limited), 30.0 / 99.0 + 0.001);
    EXPECT_GT(Peak(limited), 25.0 / 99.0);
    SetCompressorFlat();
    EXPECT_EQ(_SpuBase.compressormode, 0u);
    SetSampleAttr(full, 0, SPU_FULL_VOLUME / 2);
    ASSERT_NE(KeyOnSample(full), nullptr);
    EXPECT_EQ(Pump(3), plain) << "Flat resets the curve";
}

TEST(DecibelScale, EachIsTheOthersInverseOnTheGrid) {
    for (int32_t db = -90; db <= 0; ++db) {
        ASSERT_EQ(VolTodB(dBToId(db)), db) << db;
    }
    EXPECT_EQ(dBToId(0), SPU_FULL_VOLUME);
    EXPECT_EQ(dBToId(-90), 0);
    EXPECT_EQ(VolTodB(0), -90);
    EXPECT_EQ(VolTodB(SPU_FULL_VOLUME), 0);
    // -6 dB is a factor of 0.501, or 8211 of 16383, some 20 above the half; the margin of 80
    // leaves room for the scale's own steps.
    EXPECT_NEAR(dBToId(-6), SPU_FULL_VOLUME / 2, 80);
    for (int32_t db = -89; db <= 0; ++db) {
        // The round trip above depends on this. Plain rounding would break it near the bottom,
        // where -83 dB is 1.16 and -84 dB is 1.03, both 1, so the low steps must be spread apart.
        ASSERT_GT(dBToId(db), dBToId(db - 1)) << "rising, no two alike";
    }
}

}  // namespace
