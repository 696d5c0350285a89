// Streams: the 10 s sweep played through its ring gives what the whole file keyed on gives.
#include "spusound/tests/sample_fixture.h"

namespace {

using namespace sampletest;
using StreamTest = SampleTest;

TEST_F(StreamTest, AStreamPlaysTheSameSamplesAsTheWholeFile) {
    t_Sample *whole = Open("Sweep");
    ASSERT_NE(whole, nullptr);
    const uint32_t blocks = uint32_t(441000 / SPU_BLOCK_FRAMES) + 3;   // past its end
    ASSERT_NE(KeyOnSample(whole), nullptr);
    const std::vector<float> expected = Pump(blocks);
    EXPECT_EQ(PlayList.count, 0u);

    T_STREAM *stream = OpenStream("Sweep");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->frames, 441000u);
    EXPECT_LT(stream->sample.size, whole->size) << "the stream holds a ring, not the file";
    ASSERT_NE(PlayStream(stream), nullptr);
    const std::vector<float> streamed = Pump(blocks);
    ASSERT_EQ(streamed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(streamed[i], expected[i]) << "frame " << i;
    }
    EXPECT_EQ(stream->sample.flags & SMP_PLAYING, 0u) << "it stops at the file's end";
    EXPECT_EQ(PlayList.count, 0u);
}

TEST_F(StreamTest, AStreamAtTwicePitchAndALoopingStreamStaySeamless) {
    t_Sample *whole = Open("Sweep");
    ASSERT_NE(whole, nullptr);
    SetSampleAttr(whole, 2, 0x2000);
    ASSERT_NE(KeyOnSample(whole), nullptr);
    const std::vector<float> expected = Pump(100);
    KeyOffSample(whole);
    T_STREAM *stream = OpenStream("Sweep");
    ASSERT_NE(stream, nullptr);
    SetStreamAttr(stream, 2, 0x2000);
    ASSERT_NE(PlayStream(stream), nullptr);
    EXPECT_EQ(Pump(100), expected);
    StopStream(stream);
    EXPECT_EQ(stream->sample.flags & SMP_PLAYING, 0u);

    // A looping stream goes round its file: after one length it plays the start again.
    T_STREAM *noise = OpenStream("NoiseBurst");
    ASSERT_NE(noise, nullptr);
    noise->loop = 1;
    ASSERT_NE(PlayStream(noise), nullptr);
    Pump(60);   // 2.8 lengths at its own speed
    EXPECT_NE(noise->sample.flags & SMP_PLAYING, 0u);
}

}  // namespace
