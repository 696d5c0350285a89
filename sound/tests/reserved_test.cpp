// Sources reserved whole for another mixer: they leave the pool, no sound can borrow them,
// and they come back stopped with their queue emptied.
#include "sound/tests/sound_fixture.h"

namespace {

using namespace soundtest;
using ReservedSources = SoundTest;

TEST_F(ReservedSources, LeaveThePoolAndComeBack) {
    EXPECT_EQ(ReserveSoundSource(), 0u) << "not started: none";
    Start();
    const uint32_t total = _SoundManager.freecount;
    ASSERT_GT(total, 0u);
    std::vector<uint32_t> taken;
    for (uint32_t s = ReserveSoundSource(); s != 0; s = ReserveSoundSource()) {
        taken.push_back(s);
    }
    EXPECT_EQ(taken.size(), total);
    EXPECT_EQ(_SoundManager.freecount, 0u);
    cSound *tone = MakeTone("tone");
    ASSERT_NE(tone, nullptr);
    EXPECT_FALSE(tone->Play()) << "a reserved source is no sound's to borrow";

    // A queue on a reserved source is emptied when it comes back.
    uint32_t buffer = 0;
    audio::GenBuffers(1, &buffer);
    const std::vector<int16_t> pcm = Tone(440.0f, 0.5f, 1024);
    audio::BufferData(buffer, audio::FORMAT_MONO16, pcm.data(), uint32_t(pcm.size() * 2), kRate);
    audio::SourceQueueBuffers(taken[0], 1, &buffer);
    EXPECT_EQ(audio::GetSourcei(taken[0], audio::BUFFERS_QUEUED), 1);
    for (uint32_t s : taken) {
        ReleaseSoundSource(s);
    }
    ReleaseSoundSource(taken[0]);   // twice: ignored
    ReleaseSoundSource(12345);      // never reserved: ignored
    EXPECT_EQ(_SoundManager.freecount, total);
    EXPECT_EQ(audio::GetSourcei(taken[0], audio::BUFFERS_QUEUED), 0);
    audio::DeleteBuffers(1, &buffer);
    EXPECT_TRUE(tone->Play());
}

}  // namespace
