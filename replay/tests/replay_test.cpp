// The replay record and its ring: recording wraps and plays from the oldest chunk, a save
// holds the kept chunks oldest first and later chunks snapshot afresh when played, mode 1
// forgets what was played, the user block, the golden bytes of a tiny replay, the tag and
// the race game's word; damaged files, a world of another shape and failed writes refused.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>
#include "exec/byteorder.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "object/body.h"
#include "object/tests/worldcoll_fixture.h"
#include "replay/replay.h"
#include "vision/scene.h"
#include "vision/scenelinks.h"

namespace {

using objecttest::CountLogLines;
namespace fs = std::filesystem;

constexpr uint32_t kHeader = RESOURCE_HEADER_SIZE;
constexpr uint32_t kPositionAt = 28;           // in a body's state

float FloatAt(const uint8_t *p)
{
    const uint32_t bits = Le32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

class ReplayTest : public worldcolltest::WorldCollisionTest {
protected:
    t_Replay *replay = nullptr;
    std::vector<cObject *> bodies;
    uint32_t callbacks = 0;
    static inline ReplayTest *current = nullptr;

    void SetUp() override
    {
        WorldCollisionTest::SetUp();
        exectest::CatchLog();
        AddReplayResourceHandler();
        replay = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
        current = this;
    }
    void TearDown() override
    {
        if (replay != nullptr) {
            DeleteReplay(replay);
        }
        DelResourceHandler(RT_REPLAY);
        current = nullptr;
        WorldCollisionTest::TearDown();
    }
    static void Finished(t_Replay *, uint32_t code)
    {
        EXPECT_EQ(code, 5u);
        current->callbacks++;
    }
    // A plain object first (no state) unless not asked for, then bodies at 1, 2, 3... m;
    // vehicles as marked.
    void MakeWorld(std::vector<bool> vehicles, bool plain = true)
    {
        if (plain) {
            world->AddObject(new cObject("Plain", nullptr, nullptr, nullptr, nullptr));
        }
        for (size_t i = 0; i < vehicles.size(); i++) {
            auto *body = new cBody;
            body->SetMass(10.0f);
            FMATRIX m = objecttest::At(float(i + 1), 0.0f, 0.0f);
            body->ResetToMatrix(&m);
            auto *o = new cObject("Body", body, nullptr, nullptr, nullptr);
            T_PTR_NODE *node = world->AddObject(o);
            node->node.type = vehicles[i] ? PTRNODE_VEHICLE : 0;
            bodies.push_back(o);
        }
    }
    // A frame record whose every byte is the number.
    static std::vector<uint8_t> Frame(uint8_t n) { return std::vector<uint8_t>(REPLAY_FRAME_SIZE, n); }
    std::vector<uint8_t> PlayAll(t_Replay *r, uint32_t limit = 1000)
    {
        std::vector<uint8_t> firsts;
        uint8_t frame[REPLAY_FRAME_SIZE];
        for (uint32_t i = 0; i < limit; i++) {
            std::memset(frame, 0xEE, sizeof(frame));
            const uint32_t more = PlayReplayFrame(r, frame, 0);
            if (frame[0] != 0xEE) {
                firsts.push_back(frame[0]);
            }
            if (more == 0) {
                break;
            }
        }
        return firsts;
    }
    std::string File(const char *name) { return exectest::Sys(root / name); }
};

TEST_F(ReplayTest, TheRingDropsItsOldestChunkAndPlaysFromTheOldestKept)
{
    MakeWorld({true});
    ASSERT_TRUE(SetupReplay(replay, world, 2, 1, 2, REPLAY_FRAME_SIZE, 4, Finished));
    EXPECT_EQ(replay->mode, REPLAY_MODE_STOPPED);
    EXPECT_EQ(replay->marker, 65535);
    EXPECT_EQ(replay->statesize, world->GetWorldStateSize());
    SetReplayMode(replay, REPLAY_MODE_RECORD);
    for (uint8_t n = 1; n <= 10; n++) {
        EXPECT_EQ(RecordReplayFrame(replay, Frame(n).data()), 1u);
    }
    EXPECT_EQ(replay->chunks[0].frames[0], 9) << "the fifth chunk's frames went into chunk 0";
    EXPECT_EQ(replay->chunks[0].frames[REPLAY_FRAME_SIZE], 10);
    EXPECT_EQ(replay->current, 1);
    EXPECT_EQ(replay->end, 2) << "the end chunk moved on with the ring";

    SetReplayMode(replay, REPLAY_MODE_PLAY);
    EXPECT_EQ(replay->current, 2) << "the oldest kept chunk";
    EXPECT_EQ(PlayAll(replay), (std::vector<uint8_t>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(replay->mode, REPLAY_MODE_FINISHED);
    EXPECT_EQ(callbacks, 1u);
    uint8_t frame[REPLAY_FRAME_SIZE];
    EXPECT_EQ(PlayReplayFrame(replay, frame, 0), 0u) << "not playing any more";

    // A restart forgets every chunk, though four chunks fill less than a byte of bits.
    t_Replay copy;
    std::memcpy(&copy, replay, sizeof(copy));
    RestartReplay(&copy);
    EXPECT_EQ(copy.chunkbits[0], 0);
    EXPECT_EQ(copy.current, 0);
    EXPECT_EQ(copy.end, 1);

    // Recording again forgets what was played.
    SetReplayMode(replay, REPLAY_MODE_RECORD);
    for (const uint8_t byte : replay->chunkbits) {
        EXPECT_EQ(byte, 0);
    }
    SetReplayMode(replay, REPLAY_MODE_PLAY);
    EXPECT_TRUE(PlayAll(replay).empty());
    EXPECT_EQ(replay->mode, REPLAY_MODE_FINISHED);
}

// Two vehicles among three bodies: each recorded object keeps its own state offset, and a
// chunk's snapshot puts every body back where it was when the chunk began.
TEST_F(ReplayTest, SnapshotsKeepEveryRecordedObjectAtItsOwnOffset)
{
    MakeWorld({false, true, true});
    ASSERT_TRUE(SetupReplay(replay, world, 3, 2, 4, REPLAY_FRAME_SIZE, 4, nullptr));
    EXPECT_EQ(replay->stateoffsets[0], WORLD_STATE_SIZE);
    EXPECT_EQ(replay->stateoffsets[1], WORLD_STATE_SIZE) << "the plain object holds no state";
    EXPECT_EQ(replay->stateoffsets[2], WORLD_STATE_SIZE + BODY_STATE_SIZE);
    EXPECT_EQ(replay->stateoffsets[3], WORLD_STATE_SIZE + 2 * BODY_STATE_SIZE);
    EXPECT_EQ(replay->vehicleoffsets[1], 3 * REPLAY_FRAME_SIZE);
    SetReplayMode(replay, REPLAY_MODE_RECORD);
    RecordReplayFrame(replay, Frame(1).data());
    RecordReplayFrame(replay, Frame(2).data());
    const fvector where = bodies[0]->body->position;
    for (cObject *o : bodies) {
        fvector p = {50.0f, 50.0f, 50.0f};
        o->body->SetPosition(&p);
    }
    SetReplayMode(replay, REPLAY_MODE_PLAY);
    uint8_t frame[REPLAY_FRAME_SIZE];
    EXPECT_EQ(PlayReplayFrame(replay, frame, 0), 1u) << "the second vehicle's record follows";
    EXPECT_EQ(frame[0], 1);
    EXPECT_EQ(bodies[0]->body->position.x, where.x) << "the non-vehicle body too";
    EXPECT_EQ(bodies[2]->body->position.x, 3.0f);
}

// Saved at end chunk 3 (chunk 2 has one frame): the record, chunk 0's snapshot and frames,
// the frames of chunks 1 and 2; loaded, chunks 1 and 2 take a fresh snapshot when first
// played. A user block of size 0 is neither written nor loaded; one of 5 bytes comes back.
TEST_F(ReplayTest, ASaveHoldsChunkZerosSnapshotAndTheFramesOfTheOthers)
{
    MakeWorld({true});
    ASSERT_TRUE(SetupReplay(replay, world, 2, 1, 2, REPLAY_FRAME_SIZE, 8, nullptr));
    SetReplayMode(replay, REPLAY_MODE_RECORD);
    for (uint8_t n = 1; n <= 5; n++) {
        RecordReplayFrame(replay, Frame(n).data());
    }
    ASSERT_EQ(replay->end, 3);
    uint8_t block[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(SaveReplay(replay, File("a.replay").c_str(), block, 0));
    const uint32_t length = kHeader + REPLAY_RECORD_SIZE + replay->statesize + 3 * replay->chunkframesize;
    EXPECT_EQ(fs::file_size(root / "a.replay"), length) << "no user block";
    ASSERT_TRUE(SaveReplay(replay, File("b.replay").c_str(), block, 5));
    EXPECT_EQ(fs::file_size(root / "b.replay"), length + 5);

    t_Replay *loaded = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
    ASSERT_TRUE(LoadReplay(loaded, File("a.replay").c_str()));
    EXPECT_EQ(loaded->usersize, 0u);
    EXPECT_EQ(loaded->userblock, nullptr);
    EXPECT_EQ(loaded->mode, REPLAY_MODE_STOPPED);
    EXPECT_EQ(loaded->end, 3);
    EXPECT_EQ(loaded->world, nullptr);
    EXPECT_EQ(loaded->chunks[0].flags, REPLAY_CHUNK_SNAPSHOT);
    for (uint32_t i = 1; i < 3; i++) {
        EXPECT_NE(loaded->chunks[i].frames, nullptr);
        EXPECT_EQ(loaded->chunks[i].flags, 0u);
    }
    EXPECT_EQ(loaded->chunks[3].frames, nullptr);
    EXPECT_EQ(loaded->chunks[3].state, nullptr);
    ASSERT_TRUE(SetReplayWorld(loaded, world));

    SetReplayMode(loaded, REPLAY_MODE_PLAY);
    uint8_t frame[REPLAY_FRAME_SIZE];
    PlayReplayFrame(loaded, frame, 0);
    PlayReplayFrame(loaded, frame, 0);
    fvector moved = {7.0f, 0.0f, 0.0f};
    bodies[0]->body->SetPosition(&moved);
    PlayReplayFrame(loaded, frame, 0);
    EXPECT_EQ(frame[0], 3);
    EXPECT_EQ(loaded->chunks[1].flags, REPLAY_CHUNK_SNAPSHOT) << "a fresh snapshot";
    EXPECT_EQ(FloatAt(loaded->chunks[1].state + loaded->stateoffsets[1] + kPositionAt), 7.0f) << "of the world as it is";
    EXPECT_EQ(bodies[0]->body->position.x, 7.0f) << "nothing restored";
    DeleteReplay(loaded);

    loaded = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
    ASSERT_TRUE(LoadReplay(loaded, File("b.replay").c_str()));
    ASSERT_EQ(loaded->usersize, 5u);
    EXPECT_EQ(std::memcmp(loaded->userblock, block, 5), 0);
    DeleteReplay(loaded);
}

// A replay saved while it plays (a linked ghost halfway round) is saved whole, oldest first,
// wherever its playback stands: wrapped or not.
TEST_F(ReplayTest, AReplaySavedWhileItPlaysKeepsEveryKeptChunk)
{
    MakeWorld({true});
    const struct {
        uint8_t frames;
        std::vector<uint8_t> kept;
    } cases[] = {{5, {1, 2, 3, 4, 5}}, {10, {5, 6, 7, 8, 9, 10}}};
    for (const auto &c : cases) {
        t_Replay *r = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
        ASSERT_TRUE(SetupReplay(r, world, 2, 1, 2, REPLAY_FRAME_SIZE, 4, nullptr));
        SetReplayMode(r, REPLAY_MODE_RECORD);
        for (uint8_t n = 1; n <= c.frames; n++) {
            RecordReplayFrame(r, Frame(n).data());
        }
        SetReplayMode(r, REPLAY_MODE_PLAY);
        uint8_t frame[REPLAY_FRAME_SIZE];
        for (int i = 0; i < 3; i++) {
            PlayReplayFrame(r, frame, 0);
        }
        ASSERT_TRUE(SaveReplay(r, File("playing.replay").c_str(), nullptr, 0));
        DeleteReplay(r);

        t_Replay *loaded = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
        ASSERT_TRUE(LoadReplay(loaded, File("playing.replay").c_str())) << (exectest::gLog.empty() ? "" : exectest::gLog.back());
        ASSERT_TRUE(SetReplayWorld(loaded, world));
        SetReplayMode(loaded, REPLAY_MODE_PLAY);
        EXPECT_EQ(PlayAll(loaded), c.kept) << int(c.frames) << " frames recorded";
        DeleteReplay(loaded);
    }
}

// V 1, N 1, S 12, F 2, C 2, three frames recorded: the file's bytes as pinned, the tag apart.
// The race game's word at 5220 is written and read as it stands.
TEST_F(ReplayTest, ATinyReplayHasTheGoldenBytesAndKeepsTheGamesWord)
{
    MakeWorld({true}, false);
    ASSERT_TRUE(SetupReplay(replay, world, 2, 1, 1, REPLAY_FRAME_SIZE, 2, nullptr));
    EXPECT_EQ(replay->gameword, 0u);
    SetReplayMode(replay, REPLAY_MODE_RECORD);
    for (uint8_t n = 1; n <= 3; n++) {
        RecordReplayFrame(replay, Frame(n).data());
    }
    replay->gameword = 0x12345678;
    ASSERT_TRUE(SaveReplay(replay, File("tiny.replay").c_str(), nullptr, 0));
    std::vector<uint8_t> bytes = exectest::ReadBytes(root / "tiny.replay");
    ASSERT_EQ(bytes.size(), kHeader + REPLAY_RECORD_SIZE + WORLD_STATE_SIZE + BODY_STATE_SIZE + 2 * 24);
    EXPECT_EQ(std::memcmp(bytes.data() + kHeader, GetSimulationTag(), REPLAY_TAG_SIZE), 0);
    EXPECT_EQ(Le32(bytes.data() + kHeader + 5220), 0x12345678u);
    for (uint32_t i = REPLAY_TAG_SIZE; i < REPLAY_RESERVED; i++) {
        EXPECT_EQ(bytes[kHeader + i], 0) << i;
    }
    std::vector<uint8_t> untagged = bytes;
    std::fill_n(untagged.begin() + kHeader, REPLAY_TAG_SIZE, 0);
    const fs::path golden = fs::path(std::getenv("ZVX_TEST_DATA")) / "tiny_golden.replay";
    if (std::getenv("ZVX_WRITE_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char *>(untagged.data()), long(untagged.size()));
    }
    EXPECT_EQ(untagged, exectest::ReadBytes(golden)) << "the golden bytes";

    t_Replay *loaded = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
    ASSERT_TRUE(LoadReplay(loaded, File("tiny.replay").c_str()));
    EXPECT_EQ(loaded->gameword, 0x12345678u);
    ASSERT_TRUE(SetReplayWorld(loaded, world));
    SetReplayMode(loaded, REPLAY_MODE_PLAY);
    EXPECT_EQ(PlayAll(loaded), (std::vector<uint8_t>{1, 2, 3}));

    // One tag byte changed: refused with the message.
    bytes[kHeader + 5] ^= 0x40;
    std::ofstream(root / "other.replay", std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
    exectest::gLog.clear();
    EXPECT_FALSE(LoadReplay(loaded, File("other.replay").c_str()));
    EXPECT_EQ(CountLogLines("was recorded by another simulation"), 1u);
    DeleteReplay(loaded);
}

// Damaged files: every one refused with a log line, under the sanitizers without a fault.
TEST_F(ReplayTest, DamagedFilesAreRefused)
{
    MakeWorld({true});
    ASSERT_TRUE(SetupReplay(replay, world, 2, 1, 1, REPLAY_FRAME_SIZE, 2, nullptr));
    SetReplayMode(replay, REPLAY_MODE_RECORD);
    for (uint8_t n = 1; n <= 3; n++) {
        RecordReplayFrame(replay, Frame(n).data());
    }
    ASSERT_TRUE(SaveReplay(replay, File("good.replay").c_str(), nullptr, 0));
    const std::vector<uint8_t> good = exectest::ReadBytes(root / "good.replay");
    struct Case {
        uint32_t at;                 // record offset; ~0 cuts the file, ~1 adds a byte
        uint32_t value;
        uint32_t width;
        const char *why;
    };
    const Case cases[] = {
        {~0u, 100, 0, "a record cut short"},
        {~0u, 5552 + 200, 0, "a state cut short"},
        {~0u, uint32_t(good.size() - kHeader - 1), 0, "the last frame one byte short"},
        {~1u, 0, 0, "a byte too many"},
        {5218, 0, 2, "no chunks"},
        {5218, 257, 2, "257 chunks"},
        {5170, 2, 2, "the end chunk at the chunk count"},
        {5208, 0, 2, "no vehicles"},
        {5208, 17, 2, "17 vehicles"},
        {5210, 65, 2, "65 objects"},
        {5212, 11, 2, "a frame of 11 bytes"},
        {5214, 0, 2, "no frames a chunk"},
        {5228, 48, 4, "a chunk frame size that is not S V F"},
        {5232, 100000, 4, "a state offset past the state"},
        {5488, 20, 4, "a vehicle's frames past the buffer"},
        {5164, 0x7FFFFFFF, 4, "a user block past the cap"},
        {5224, 0xFFFFFF00, 4, "a huge state"},
        {24 + 10, 3, 2, "more frames written than a chunk holds"},
        {5172, 0xFF, 1, "chunk bits beyond the kept chunks"},
    };
    t_Replay *loaded = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
    for (const Case &c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.at == ~0u) {
            bad.resize(kHeader + c.value);
        } else if (c.at == ~1u) {
            bad.push_back(0);
        } else if (c.width == 4) {
            PutLe32(bad.data() + kHeader + c.at, c.value);
        } else if (c.width == 2) {
            PutLe16(bad.data() + kHeader + c.at, uint16_t(c.value));
        } else {
            bad[kHeader + c.at] = uint8_t(c.value);
        }
        PutLe32(bad.data() + 8, uint32_t(bad.size()));
        std::ofstream(root / "bad.replay", std::ios::binary).write(reinterpret_cast<const char *>(bad.data()), long(bad.size()));
        exectest::gLog.clear();
        EXPECT_FALSE(LoadReplay(loaded, File("bad.replay").c_str())) << c.why;
        EXPECT_GE(CountLogLines("LoadReplay: "), 1u) << c.why;
        EXPECT_EQ(loaded->chunks[0].state, nullptr) << c.why << ": nothing held";
    }
    // A good file that does not fit the world's objects.
    ASSERT_TRUE(LoadReplay(loaded, File("good.replay").c_str()));
    MakeWorld({false});
    exectest::gLog.clear();
    EXPECT_FALSE(SetReplayWorld(loaded, world));
    EXPECT_EQ(CountLogLines("SetReplayWorld: "), 1u);
    EXPECT_EQ(loaded->world, nullptr);
    DeleteReplay(loaded);
}

// A write that fails at the close (the target is a folder) returns false and leaves the
// target alone; a folder that does not exist cannot be opened.
TEST_F(ReplayTest, AFailedWriteIsReported)
{
    MakeWorld({true});
    ASSERT_TRUE(SetupReplay(replay, world, 2, 1, 1, REPLAY_FRAME_SIZE, 2, nullptr));
    SetReplayMode(replay, REPLAY_MODE_RECORD);
    RecordReplayFrame(replay, Frame(1).data());
    fs::create_directories(root / "taken.replay");
    EXPECT_FALSE(SaveReplay(replay, File("taken.replay").c_str(), nullptr, 0));
    EXPECT_TRUE(fs::is_directory(root / "taken.replay"));
    EXPECT_FALSE(SaveReplay(replay, File("missing/x.replay").c_str(), nullptr, 0));
}

// The resource type: command 0 makes a zeroed record, 2 hands it back, 3 frees it; the
// list "Replays" exists.
TEST_F(ReplayTest, TheResourceType)
{
    const T_RESOURCE_HANDLER *handler = GetResourceHandler(RT_REPLAY);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->identifier, REPLAY_IDENTIFIER);
    EXPECT_EQ(handler->version, 1);
    EXPECT_STREQ(handler->extension, ".replay");
    EXPECT_STREQ(_Replays.node.name, "Replays");
    EXPECT_EQ(_SceneHooks.freereplay, DeleteReplay) << "the scene's release hook";
    T_HANDLER_BLOCK block = {0, 0, 0};
    auto *made = reinterpret_cast<t_Replay *>(ReplayResourceHandler(nullptr, RCMD_CREATE, &block));
    ASSERT_NE(made, nullptr);
    block.object = reinterpret_cast<uintptr_t>(made);
    EXPECT_EQ(ReplayResourceHandler(nullptr, 2, &block), block.object);
    block.argument = block.object;
    EXPECT_EQ(ReplayResourceHandler(nullptr, RCMD_CLOSE, &block), 0u);
    EXPECT_EQ(ReplayResourceHandler(nullptr, 7, &block), 0u);
}

}  // namespace
