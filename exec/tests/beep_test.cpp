// The beep patterns, the player that sounds them on a thread of its own, and the tones it
// makes. No test makes a sound: the dummy driver, or SDL's disk driver into a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "exec/beep.h"
#include "exec/tests/testing.h"
#include "platform/beep.h"

namespace fs = std::filesystem;

namespace {

// Hz of a sine from its zero crossings.
double Frequency(const int16_t *samples, size_t n, uint32_t rate)
{
    // A sine changes sign twice per period, so Hz is half the crossings over n / rate seconds: 200
    // crossings in 4410 samples at 44100 give 1000. One crossing more or less shifts that by 5 Hz,
    // but by 25 Hz over 882 samples, so short stretches need a wider tolerance.
    uint32_t crossings = 0;
    for (size_t i = 1; i < n; ++i) {
        crossings += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    }
    return double(crossings) * rate / (2.0 * double(n));
}

TEST(Beep, PatternTones)
{
    // Only chosen indexes are compared, mostly where a pattern turns. Pattern 4 climbs from 1000
    // to 1000 + 9 * 5 = 1045 at index 9, then starts again at index 10.
    struct Case {
        uint32_t pattern;
        uint32_t count;
        std::vector<std::pair<uint32_t, T_BEEP_TONE>> some;   // index, tone
        const char *why;
    };
    const Case cases[] = {
        {1, 1, {{0, {1000, 100}}}, "one tone"},
        {2, 20, {{0, {982, 5}}, {9, {1099, 5}}, {10, {1000, 5}}, {11, {1168, 5}}, {19, {1082, 5}}},
         "a sine sweep over i - 10 taken unsigned"},
        {3, 5, {{0, {900, 20}}, {1, {1100, 20}}, {4, {900, 20}}}, "alternating"},
        {4, 20, {{0, {1000, 5}}, {9, {1045, 5}}, {10, {1000, 5}}, {19, {1045, 5}}}, "a ramp of 5 Hz steps"},
        {5, 0, {}, "no tones"},
        {16, 0, {}, "a host message beep"},
    };
    for (const Case &c : cases) {
        // Zeroed for each case, so a tone that was not filled in reads as 0 and not as the
        // previous case's value.
        T_BEEP_TONE tones[BEEP_TONES_MAX] = {};
        ASSERT_EQ(GetBeepTones(c.pattern, tones), c.count) << c.why;
        for (const auto &[i, tone] : c.some) {
            EXPECT_EQ(tones[i].hz, tone.hz) << c.why << " tone " << i;
            EXPECT_EQ(tones[i].ms, tone.ms) << c.why << " tone " << i;
        }
    }
}

TEST(Beep, TheCallerNeverWaitsForTheTone)
{
    exectest::QuietBeeps();
    // Beeps left from earlier tests are drained before the hold and before the two totals are
    // read; otherwise they would count into the differences below.
    platform::WaitForBeepPlayer();
    platform::HoldBeepPlayer(true);
    platform::ClearBeeps();
    const uint32_t played = platform::GetBeepsPlayed();
    const uint32_t sounded = platform::GetBeepsSounded();
    struct Case { uint32_t pattern; bool heard; };
    const Case cases[] = {{1, true}, {0, false}, {2, true}, {3, true}, {7, false}, {15, false}, {4, true}, {16, true},
                          {48, true}};
    // Counts the audible patterns so far. Of the nine cases 0, 7 and 15 are silent, so it ends at
    // 6. Pattern 16 counts although GetBeepTones gives it no tones.
    uint32_t beeps = 0;
    for (const Case &c : cases) {
        PlayBeep(c.pattern);
        beeps += c.heard ? 1 : 0;
        EXPECT_EQ(platform::GetBeepCount(), beeps) << c.pattern << ": recorded at once, or silent";
        if (c.heard) {
            EXPECT_EQ(platform::GetLastBeep(), c.pattern);
        }
    }
    EXPECT_EQ(platform::GetBeepsPlayed(), played) << "every tone is still held back on the player";
    // The hold has to go before the wait, because held tones cannot finish.
    platform::HoldBeepPlayer(false);
    platform::WaitForBeepPlayer();
    EXPECT_EQ(platform::GetBeepsPlayed(), played + beeps);
    EXPECT_EQ(platform::GetBeepsSounded(), sounded) << "the dummy driver sounds nothing, and nothing fails";
}

TEST(Beep, ToneSamples)
{
    // Filled with 1, so a sample that was not written can be told from silence. The 10 extra
    // samples leave room to look behind the longest sequence.
    std::vector<int16_t> samples(platform::BEEP_SAMPLES_MAX + 10, 1);
    const platform::BeepTone one[] = {{1000, 100}};
    // With no buffer and no room the call still returns the length: 44100 * 100 / 1000 = 4410.
    ASSERT_EQ(platform::MakeBeepSamples(one, 1, 44100, nullptr, 0), 4410u) << "100 ms at 44.1 kHz";
    ASSERT_EQ(platform::MakeBeepSamples(one, 1, 44100, samples.data(), uint32_t(samples.size())), 4410u);
    EXPECT_NEAR(Frequency(samples.data(), 4410, 44100), 1000.0, 10.0) << "pattern 1's tone";
    EXPECT_EQ(samples[0], 0) << "the sequence fades in";
    EXPECT_EQ(samples[4410], 1) << "nothing written behind the sequence";

    T_BEEP_TONE tones[BEEP_TONES_MAX] = {};
    const uint32_t count = GetBeepTones(3, tones);
    std::vector<platform::BeepTone> three;
    for (uint32_t i = 0; i < count; ++i) {
        three.push_back({tones[i].hz, tones[i].ms});
    }
    ASSERT_EQ(platform::MakeBeepSamples(three.data(), count, 44100, samples.data(), uint32_t(samples.size())), 4410u);
    // Each of the five tones lasts 20 ms, or 882 samples, so the second one starts at index 882.
    EXPECT_NEAR(Frequency(samples.data() + 882, 882, 44100), 1100.0, 30.0) << "the second of pattern 3's tones";

    // Together 1600 ms, over the one-second limit. The result is the full cut length even though
    // the room is only 100 samples, so it does not tell how many were written.
    const platform::BeepTone tooLong[] = {{500, 800}, {500, 800}};
    std::fill(samples.begin(), samples.end(), int16_t(1));
    EXPECT_EQ(platform::MakeBeepSamples(tooLong, 2, 44100, samples.data(), 100), platform::BEEP_SAMPLES_MAX)
        << "cut at one second, and no more written than there is room for";
    EXPECT_EQ(samples[100], 1);
}

TEST(Beep, SoundsThroughTheHostsAudioOutput)
{
    const fs::path folder = exectest::UniqueTempFolder("beep");
    const fs::path file = folder / "out.raw";
    platform::WaitForBeepPlayer();   // the player reads the environment
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);   // ms per device buffer: faster than the tone itself
    const uint32_t sounded = platform::GetBeepsSounded();
    PlayBeep(1);
    platform::WaitForBeepPlayer();
    // Called after the wait, when the beep is done with the disk driver, and before the check
    // below, so the skipping way out passes through it too.
    exectest::QuietBeeps();
    // An unchanged total means the tone did not reach an output, which is taken as a missing
    // driver and not as a failure.
    if (platform::GetBeepsSounded() == sounded) {
        exectest::RemoveTempFolder(folder);
        GTEST_SKIP() << "this SDL has no disk audio driver";
    }
    const std::string bytes = exectest::Read(file);
    std::vector<int16_t> all(bytes.size() / 2);
    std::memcpy(all.data(), bytes.data(), all.size() * 2);
    std::vector<int16_t> tone;
    // Drops the zeros before the tone but keeps those inside it, where the sine may touch zero.
    // The tone's own first sample is 0 and goes too, which the tolerance of 100 samples absorbs.
    for (const int16_t s : all) {
        if (s != 0 || !tone.empty()) {
            tone.push_back(s);
        }
    }
    while (!tone.empty() && tone.back() == 0) {
        tone.pop_back();
    }
    EXPECT_NEAR(double(tone.size()), 4410.0, 100.0) << "the whole tone reached the output";
    EXPECT_NEAR(Frequency(tone.data(), tone.size(), 44100), 1000.0, 15.0);
    exectest::RemoveTempFolder(folder);
}

}  // namespace
