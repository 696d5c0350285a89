// Bit-exact re-simulation: a race of the scripted human car and two computer cars (damage
// and jet misfires on) is recorded, saved, and played back in a fresh process of this
// binary, where every car's state must equal the recording's at every frame; again with
// particles off, the sound muted, another display rate and another kind of controller. A
// recording longer than the race game's ring (10 chunks of 60 frames) keeps nine whole
// chunks and the current one's frames, oldest first, and plays back bit for bit too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include "exec/byteorder.h"
#include "exec/memory.h"
#include "replay/replay.h"
#include "replay/tests/race_fixture.h"
#include "vision/scene.h"

namespace {

using namespace replaytest;

constexpr const char *kFileVariable = "ZVX_REPLAY_PLAYBACK";   // the child's replay file
constexpr const char *kVariantVariable = "ZVX_REPLAY_VARIANT";

enum : int {
    VARIANT_PLAIN = 0,
    VARIANT_PRESENTATION = 1,        // particles off, sound muted, a display every other tick
    VARIANT_CONTROLLER = 2,          // another kind of controller on the played car
};

class RaceReplayTest : public RaceTest {
protected:
    t_Replay *replay = nullptr;

    void SetUp() override
    {
        RaceTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        AddReplayResourceHandler();
        InstallReplayHooks();
        replay = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
        scene->replay = replay;      // freed with the scene
    }
    void TearDown() override
    {
        RemoveReplayHooks();
        DelResourceHandler(RT_REPLAY);
        RaceTest::TearDown();
    }
    // The car states of a whole world state: what the replay must give back.
    std::vector<uint8_t> CarStates()
    {
        std::vector<uint8_t> all = WorldState();
        return std::vector<uint8_t>(all.begin() + WORLD_STATE_SIZE, all.end());
    }
    // Records ticks of the race into a ring of chunks of frames, the states of every tick
    // kept; then the replay and the states go to two files.
    void Record(uint32_t ticks, uint16_t frames, uint16_t chunks, const fs::path &file)
    {
        _GameEffectsBase.particlelimit = 64;
        _GameEffectsBase.tyremarks = 200;
        _GameSoundBase.wavevolume = 1.0f;
        MakeRace();
        Start();
        ASSERT_TRUE(SetupReplay(replay, world, frames, 1, uint16_t(cars.size() + 1), REPLAY_FRAME_SIZE, chunks,
                                nullptr));
        SetReplayMode(replay, REPLAY_MODE_RECORD);
        const uint32_t stream = world->random.state;
        std::ofstream states(fs::path(file).replace_extension(".states"), std::ios::binary);
        for (uint32_t t = 0; t < ticks; t++) {
            Tick();
            world->UpdateDisplay();
            const std::vector<uint8_t> s = CarStates();
            states.write(reinterpret_cast<const char *>(s.data()), long(s.size()));
        }
        EXPECT_NE(world->random.state, stream) << "the jets misfired: the simulation drew from its stream";
        ASSERT_TRUE(SaveReplay(replay, exectest::Sys(file).c_str(), nullptr, 0));
    }
    // This binary again, running only the playback test on the file with the variant.
    static int PlayInAFreshProcess(const fs::path &file, int variant)
    {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string command = std::string(kFileVariable) + "='" + file.string() + "' " + kVariantVariable +
                                    "=" + std::to_string(variant) + " '" + self + "'" +
                                    " --gtest_filter=RaceReplayTest.PlaysBackTheFileItIsGiven"
                                    " --gtest_brief=1 > '" + file.string() + "." + std::to_string(variant) +
                                    ".log' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // What the child played: the frames compared, written when it is done.
    static std::string Played(const fs::path &file) { return exectest::Read(file.string() + ".played"); }
    static std::string Log(const fs::path &file, int variant)
    {
        return exectest::Read(file.string() + "." + std::to_string(variant) + ".log");
    }
};

TEST_F(RaceReplayTest, ARaceRecordedPlaysBackBitForBitInAFreshProcess)
{
    const fs::path file = root / "race.replay";
    Record(60 * 20, 60, 32, file);
    for (const int variant : {VARIANT_PLAIN, VARIANT_PRESENTATION, VARIANT_CONTROLLER}) {
        fs::remove(file.string() + ".played");
        EXPECT_EQ(PlayInAFreshProcess(file, variant), 0) << "variant " << variant << "\n" << Log(file, variant);
        EXPECT_EQ(Played(file), "1200 of 1200") << "variant " << variant;
    }
}

TEST_F(RaceReplayTest, ARecordingLongerThanTheRingKeepsItsLastChunksOldestFirst)
{
    const fs::path file = root / "ring.replay";
    const uint32_t ticks = 60 * 14 + 30;   // the ring wraps; the current chunk has 30 frames
    Record(ticks, 60, 10, file);
    const std::vector<uint8_t> bytes = exectest::ReadBytes(file);
    ASSERT_EQ(bytes.size(), RESOURCE_HEADER_SIZE + REPLAY_RECORD_SIZE + replay->statesize + 10 * replay->chunkframesize);
    const uint8_t *record = bytes.data() + RESOURCE_HEADER_SIZE;
    for (uint32_t i = 0; i < 10; i++) {
        EXPECT_EQ(Le16(record + 24 + 20 * i + 10), i < 9 ? 60 : 30) << "chunk " << i << " in the file";
    }
    EXPECT_EQ(PlayInAFreshProcess(file, VARIANT_PLAIN), 0) << Log(file, VARIANT_PLAIN);
    EXPECT_EQ(Played(file), "570 of 870") << "nine whole chunks and the current one's 30 frames";
}

// The child: the race made afresh, the file loaded and played; the states compared with
// the recording's from the first kept frame on.
TEST_F(RaceReplayTest, PlaysBackTheFileItIsGiven)
{
    const char *name = std::getenv(kFileVariable);
    if (name == nullptr) {
        GTEST_SKIP() << "run by the recording tests in a process of its own";
    }
    const int variant = std::atoi(std::getenv(kVariantVariable) != nullptr ? std::getenv(kVariantVariable) : "0");
    const fs::path file = name;
    MakeRace();
    Start();
    ASSERT_TRUE(LoadReplay(replay, exectest::Sys(file).c_str()));
    ASSERT_TRUE(SetReplayWorld(replay, world));
    cCar *human = cars[0];
    human->input.SetDevice(CONTROL_REPLAY);
    t_device other{};
    if (variant == VARIANT_CONTROLLER) {
        static char name[] = "Keys";
        other.node.name = name;
        other.type = DEVTYPE_KEYBOARD;
        other.control = nulldevice.control;
        other.refresh = nulldevice.refresh;
        for (float &f : other.factors) {
            f = 0.3f;
        }
        human->input.input = &other;
    }
    if (variant == VARIANT_PRESENTATION) {
        _GameEffectsBase.particlelimit = 0;
        _GameEffectsBase.tyremarks = 0;
        _GameSoundBase.wavevolume = 0.0f;
    }
    SetReplayMode(replay, REPLAY_MODE_PLAY);

    const std::vector<uint8_t> all = exectest::ReadBytes(fs::path(file).replace_extension(".states"));
    const size_t size = CarStates().size();
    ASSERT_EQ(all.size() % size, 0u);
    const size_t recorded = all.size() / size;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < replay->chunkcount && replay->chunks[i].frames != nullptr; i++) {
        kept += replay->chunks[i].written;
    }
    ASSERT_LE(kept, recorded);
    const size_t first = recorded - kept;
    for (size_t t = first; t < recorded; t++) {
        human->input.SetRecord({});
        world->Step();
        if (variant != VARIANT_PRESENTATION || t % 2 == 0) {
            world->UpdateDisplay();
        }
        const std::vector<uint8_t> now = CarStates();
        ASSERT_EQ(std::memcmp(now.data(), all.data() + t * size, size), 0)
            << "frame " << t << " (the " << t - first << "th played) differs";
    }
    EXPECT_EQ(replay->mode, REPLAY_MODE_FINISHED) << "the replay ran out with the recording";
    exectest::Write(file.string() + ".played", std::to_string(recorded - first) + " of " + std::to_string(recorded));
}

}  // namespace
