// The unit heard through the sound system's output: a source reserved from its pool, the
// blocks queued on it and rendered by the loopback device, the source given back; the
// null device and no sound system at all; and the mixing thread itself (in a child run,
// since a process that pumped by hand never starts it).
#include <chrono>
#include <thread>

#include "platform/audio/audio.h"
#include "sound/csound.h"
#include "sound/manager.h"
#include "spusound/tests/sample_fixture.h"

namespace {

using namespace sampletest;
namespace audio = platform::audio;

class OutputTest : public SampleTest {
protected:
    void SetUp() override {
        SampleTest::SetUp();
        if (_ExecBase.usertime.head == nullptr) {
            InitList(&_ExecBase.usertime, "UserTime", nullptr, 0);
        }
        ShutdownSpu();   // the next pump starts the unit again and looks for a source
    }
    void TearDown() override {
        ShutdownSpu();
        if (started) {
            _SoundManager.Release();
        }
        audio::SetLoopbackMode(nullptr);
        SampleTest::TearDown();
    }
    void StartSound(bool loopback) {
        if (loopback) {
            ASSERT_TRUE(audio::SetLoopbackMode((temp / "mix.wav").c_str(), SPU_RATE, 2));
        }
        _SoundManager.Init(SOUND_RAM_DEFAULT, 0);
        started = true;
        ASSERT_GT(_SoundManager.totalsources, 0u);
    }
    bool started = false;
};

TEST_F(OutputTest, TheLoopbackDeviceRendersTheMixOnAReservedSource) {
    StartSound(true);
    const uint32_t free = _SoundManager.freecount;
    SpuPumpBlocks(0);
    const uint32_t source = SpuOutputSource();
    ASSERT_NE(source, 0u);
    EXPECT_EQ(_SoundManager.freecount, free - 1) << "one source leaves the pool";
    EXPECT_TRUE(IsSpuAvailable());
    t_Sample *sine = Open("Sine1k");
    ASSERT_NE(sine, nullptr);
    SetSampleAttr(sine, 1, 0);   // left only: the device keeps the channels apart
    ASSERT_NE(KeyOnSample(sine), nullptr);
    std::vector<float> left;
    std::vector<float> right;
    std::vector<int16_t> frames(SPU_QUEUED_BLOCKS * SPU_BLOCK_FRAMES * 2);
    for (uint32_t round = 0; round < 3; ++round) {
        SpuPumpBlocks(SPU_QUEUED_BLOCKS);
        ASSERT_TRUE(audio::RenderLoopback(SPU_QUEUED_BLOCKS * SPU_BLOCK_FRAMES, frames.data()));
        for (size_t i = 0; i < frames.size(); i += 2) {
            left.push_back(frames[i] / 32768.0f);
            right.push_back(frames[i + 1] / 32768.0f);
        }
    }
    EXPECT_GT(Rms(left, 4096), 0.2);
    EXPECT_LT(Rms(right, 4096), Rms(left, 4096) / 20.0);
    const std::vector<float> tail(left.begin() + 4096, left.begin() + 4096 + 4410);
    EXPECT_NEAR(PeakFrequency(tail, tail.size(), SPU_RATE), 1000.0, 10.0);
    ShutdownSpu();
    EXPECT_EQ(_SoundManager.freecount, free) << "the source is back in the pool";
    bool back = false;
    for (t_Node *n = _SoundManager.freesources.head; n->succ != nullptr; n = n->succ) {
        back = back || reinterpret_cast<T_SOUND_NODE *>(n)->data == source;
    }
    EXPECT_TRUE(back);
}

TEST_F(OutputTest, MixingGoesOnOnTheNullDeviceAndWithoutASoundSystem) {
    for (bool sound : {false, true}) {
        if (sound) {
            StartSound(false);
        }
        SpuPumpBlocks(0);
        EXPECT_TRUE(IsSpuAvailable()) << sound;
        EXPECT_EQ(SpuOutputSource() != 0, sound);
        t_Sample *sine = Open("Sine1k");
        ASSERT_NE(KeyOnSample(sine), nullptr);
        const uint64_t before = _SpuBase.blocks;
        const std::vector<float> left = Pump(12);   // more than the queue holds
        EXPECT_EQ(_SpuBase.blocks, before + 12);
        EXPECT_GT(Rms(left), 0.3);
        KeyOffSample(sine);
        ShutdownSpu();
    }
}

TEST_F(OutputTest, TheSoundSystemGoingDownLeavesTheNullSink) {
    StartSound(true);
    SpuPumpBlocks(0);
    ASSERT_NE(SpuOutputSource(), 0u);
    t_Sample *sine = Open("Sine1k");
    ASSERT_NE(KeyOnSample(sine), nullptr);
    SpuPumpBlocks(2);
    _SoundManager.Release();
    started = false;
    const uint64_t before = _SpuBase.blocks;
    EXPECT_GT(Rms(Pump(3)), 0.3) << "mixing goes on";
    EXPECT_EQ(_SpuBase.blocks, before + 3);
    EXPECT_EQ(SpuOutputSource(), 0u);
    EXPECT_TRUE(IsSpuAvailable());
}

// Reserving and giving back without the unit: the pool's counts stay whole.
TEST_F(OutputTest, ReservedSourcesComeAndGo) {
    EXPECT_EQ(ReserveSoundSource(), 0u) << "no sound system, no source";
    StartSound(true);
    const uint32_t total = _SoundManager.freecount;
    std::vector<uint32_t> taken;
    for (uint32_t s = ReserveSoundSource(); s != 0; s = ReserveSoundSource()) {
        taken.push_back(s);
    }
    EXPECT_EQ(taken.size(), total);
    EXPECT_EQ(_SoundManager.freecount, 0u);
    SpuPumpBlocks(0);
    EXPECT_EQ(SpuOutputSource(), 0u) << "none free: the null sink";
    EXPECT_TRUE(IsSpuAvailable());
    ShutdownSpu();
    for (uint32_t s : taken) {
        ReleaseSoundSource(s);
    }
    ReleaseSoundSource(taken.front());   // twice: ignored
    EXPECT_EQ(_SoundManager.freecount, total);
}

// The thread, in a child process of its own.
TEST(SpuThread, DISABLED_MixesOnItsOwnThreadAtThePaceOfTheOutput) {
    const fs::path root = Installation();
    InitResourceSystem((root.string() + "/").c_str());
    if (_ExecBase.usertime.head == nullptr) {
        InitList(&_ExecBase.usertime, "UserTime", nullptr, 0);
    }
    ASSERT_TRUE(InitSpuSound());
    t_Sample *sine = reinterpret_cast<t_Sample *>(OpenResource(&_SoundBase.samples.list, "Sine1k", 0, 0));
    ASSERT_NE(sine, nullptr);
    sine->flags |= SFXF_LOOP;
    ASSERT_NE(KeyOnSample(sine), nullptr);   // starts the unit and its thread: the null sink
    EXPECT_TRUE(IsSpuAvailable());
    auto *stream = reinterpret_cast<T_STREAM *>(OpenResource(&_SoundBase.streams.list, "Sweep", 0, 0));
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(PlayStream(stream), nullptr);   // refilled from its file on the mixer thread
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SpuLock();
    const uint64_t blocks = _SpuBase.blocks;
    const uint32_t playing = PlayList.count;
    const uint64_t read = stream->readframes;
    SpuUnlock();
    EXPECT_GT(read, uint64_t(STREAM_RING_FRAMES));
    // 300 ms is 13 blocks at the output's pace.
    EXPECT_GE(blocks, 8u);
    EXPECT_LE(blocks, 20u);
    EXPECT_EQ(playing, 2u);
    for (uint32_t i = 0; i < 50; ++i) {
        SetSampleAttr(sine, 2, 0x800 + int32_t(i) * 64);   // live changes race the mixer
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A release ends on the mixer thread: the voice frees and the sample hears of it.
    sine->flags |= 1u << SFX_ADSR;
    SetSampleSfxParam(sine, SFX_ADSR, 3, SPU_FULL_VOLUME);
    SetSampleSfxParam(sine, SFX_ADSR, 4, int32_t(2 * SPU_BLOCK_FRAMES));
    ASSERT_NE(KeyOnSample(sine), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    KeyOffSample(sine);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SpuLock();
    EXPECT_EQ(sine->flags & SMP_PLAYING, 0u);
    EXPECT_EQ(PlayList.count, 1u) << "the stream plays on";
    SpuUnlock();
    StopStream(stream);
    ShutdownSpu();
    EXPECT_FALSE(IsSpuAvailable());
    CloseSpuSound();
    CloseResourceSystem();
}

TEST(SpuThread, MixesOnItsOwnThread) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path out = exectest::UniqueTempFolder("spuchild") / "out.txt";
    const std::string command = "'" + self.string() +
                                "' --gtest_also_run_disabled_tests --gtest_filter=SpuThread.DISABLED_* > '" +
                                out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string text = exectest::Read(out);
    exectest::RemoveTempFolder(out.parent_path());
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << text;
}

}  // namespace
