// Streams made with sox: played as long as their files then stopped, short loops without
// a gap, back to the start when they lose their source or are rewound, copies with a
// decoder of their own, and a file that gives no data.
#include "soundfile_fixture.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

using namespace soundtest;

namespace {

// Plays real Ogg files made by sox and judges the streams by the length and loudness of the mix
// and by the position of their decoder. A test makes a file, opens it as a stream, calls Play and
// then RenderUntilStopped, which returns the mixed samples up to the stream's end or the given
// time. What sox and soxi report about the same file serves as the reference, so the tests need
// those tools to be installed.
class Stream : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        Start();
    }
    fs::path Tone(const std::string &name, double seconds, const std::string &options = "-r 22050 -c 1") {
        const fs::path ogg = Made(name);
        // The function returns a value, so gtest's fatal ASSERT cannot be used here; a failing sox
        // is recorded and the path returned all the same.
        EXPECT_TRUE(Sox("sox -n " + options + " '" + ogg.string() + "' synth " + std::to_string(seconds) +
                        " sine 440 vol 0.5"));
        return ogg;
    }
    // Seconds up to the next sample to be decoded, not what has been heard: the decoder runs ahead
    // of the mix by what is queued.
    double Position(cSoundStream *stream) { return ov_time_tell(static_cast<OggVorbis_File *>(stream->decoder)); }
};

// The longest run of samples below 1/512 of full scale.
uint32_t LongestQuiet(const std::vector<int16_t> &mix) {
    uint32_t longest = 0;
    uint32_t run = 0;
    for (int16_t s : mix) {
        // 32768 / 512 = 64, so -63..63 counts as quiet. A loud sine crosses this band only
        // briefly, and the next loud sample sets the run back to 0.
        run = (s > -64 && s < 64) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace

TEST_F(Stream, PlaysAsLongAsItsFileThenStops) {
    const fs::path speech = Made("front_center.ogg");
    ASSERT_TRUE(Sox("sox '" + (kAlsaSounds / "Front_Center.wav").string() + "' '" + speech.string() + "'"));
    for (const fs::path &file : {Tone("tone.ogg", 3.0), speech}) {
        SCOPED_TRACE(file.string());
        auto *stream = static_cast<cSoundStream *>(Open(file));
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(stream->Play());
        const double seconds = SoxiSeconds(file);
        // The extra second gives the stream room to stop by itself; one that ran on would still be
        // playing at the limit and fail the next check.
        const std::vector<int16_t> mix = RenderUntilStopped(stream, seconds + 1.0);
        EXPECT_FALSE(stream->IsPlaying()) << "the stream stops itself at the end of its data";
        EXPECT_EQ(stream->source, 0u);
        // Bytes over the frame size are frames, over the frequency seconds, and times kRate
        // samples of the mix. The cast to double comes first so that no division truncates.
        const double block = double(STREAM_BLOCK) / stream->framesize / stream->frequency * kRate;
        EXPECT_NEAR(double(mix.size()), seconds * kRate, block) << "within one block of what soxi says";
        // The difference in level in decibels; 0.5 dB allows the amplitudes to differ by about 6
        // percent.
        EXPECT_NEAR(20.0 * std::log10(Rms(mix) / SoxStat(file, "RMS     amplitude")), 0.0, 0.5);
        RemoveResource(&stream->owner->resource);
    }
}

TEST_F(Stream, ShortLoopRestartsWithoutAGap) {
    const fs::path file = Tone("short.ogg", 0.25);
    auto *stream = static_cast<cSoundStream *>(Open(file));
    ASSERT_NE(stream, nullptr);
    // 0.25 x 22050 x 2 = 11025 bytes. The check keeps a change of STREAM_BLOCK from quietly
    // altering what this test covers.
    ASSERT_LT(0.25 * 22050 * 2, 4.0 * STREAM_BLOCK) << "shorter than four blocks";
    stream->SetLoop(true);
    ASSERT_TRUE(stream->Play());
    EXPECT_EQ(audio::GetSourcei(stream->source, audio::LOOPING), 0) << "the stream loops, not the source";
    // Two seconds are eight rounds of the file, so a gap at the join would turn up several times.
    const std::vector<int16_t> mix = RenderUntilStopped(stream, 2.0);
    EXPECT_TRUE(stream->IsPlaying());
    EXPECT_GE(mix.size(), 2u * kRate);
    // The first kPass samples are left out, so that silence at the very start does not count as a
    // gap.
    EXPECT_LT(LongestQuiet(std::vector<int16_t>(mix.begin() + kPass, mix.end())), kRate / 20) << "no gap of 50 ms";
    // The RMS of a sine is its peak over the root of 2, here 0.354; missing stretches would pull
    // it down.
    EXPECT_NEAR(Rms(mix), 0.5 / std::sqrt(2.0), 0.05);
}

TEST_F(Stream, BackToTheStartOnStopAndRewind) {
    auto *stream = static_cast<cSoundStream *>(Open(Tone("rewind.ogg", 3.0)));
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->Play());
    RenderUntilStopped(stream, 0.5);
    EXPECT_GT(Position(stream), 0.5);
    stream->Rewind();
    EXPECT_EQ(Position(stream), 0.0);
    RenderUntilStopped(stream, 0.5);
    stream->Stop();
    EXPECT_EQ(Position(stream), 0.0) << "a stream that loses its source starts over";
    stream->Rewind();
    EXPECT_EQ(Position(stream), 0.0) << "a stopped stream is not rewound";

    T_SOUND_RESOURCE *copy = DuplicateSound(stream->owner);
    ASSERT_NE(copy, nullptr);
    auto *second = static_cast<cSoundStream *>(copy->object);
    EXPECT_NE(second->decoder, stream->decoder) << "the copy opened the file again";
    // Nothing is rendered between the two calls to Play, so neither stream gets a head start that
    // would shift its phase.
    ASSERT_TRUE(stream->Play());
    ASSERT_TRUE(second->Play());
    const std::vector<int16_t> mix = RenderUntilStopped(second, 0.3);
    // Equal sines in phase add up to twice the level, 2 x 0.354 = 0.707; out of phase they would
    // partly cancel.
    EXPECT_NEAR(Rms(mix), 2.0 * 0.5 / std::sqrt(2.0), 0.1) << "both play the tone in phase";
    DelSoundResource(copy);
}

TEST_F(Stream, FileWithoutDataStopsAtOnce) {
    const fs::path file = Made("empty.ogg");
    // Trimming to a length of zero leaves an Ogg file without a single sample.
    ASSERT_TRUE(Sox("sox -n -r 22050 -c 1 '" + file.string() + "' trim 0 0"));
    auto *stream = static_cast<cSoundStream *>(Open(file));
    ASSERT_NE(stream, nullptr);
    // Play still reports success for such a file; the stream is found stopped only after the
    // rendering below.
    ASSERT_TRUE(stream->Play());
    EXPECT_TRUE(HasLine("Could not open Ogg file"));
    EXPECT_EQ(audio::GetSourcei(stream->source, audio::BUFFERS_QUEUED), 0) << "no buffer queued without data";
    RenderUntilStopped(stream, 0.2);
    EXPECT_FALSE(stream->IsPlaying());
}
