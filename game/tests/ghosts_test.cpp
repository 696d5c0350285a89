// Ghost files: the name from the event and the vehicle (unsafe names neither written nor
// read), and the kept ghost's word: only the four bytes at 5,232 change, short, foreign and
// damaged files are left alone, and a save killed at any moment never loses the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/byteorder.h"
#include "exec/tests/testing.h"
#include "game/gamebase.h"
#include "game/race/progress.h"
#include "game/race/race.h"
#include "game/replays/ghosts.h"
#include "game/replays/userblock.h"
#include "game/tests/save_under_kill.h"
#include "replay/replay.h"

namespace ghoststest {

namespace fs = std::filesystem;

// A replay file the replays accept: the landed tiny golden with this build's tag.
std::vector<uint8_t> TinyGhost()
{
    // ZVX_TEST_DATA must be set, because a path can't be built from a null pointer. The golden
    // lies in the replay tests' own data folder, reached by going up three levels from there.
    std::vector<uint8_t> bytes =
        exectest::ReadBytes(fs::path(std::getenv("ZVX_TEST_DATA")) / ".." / ".." / ".." / "replay" / "tests" / "data" /
                            "tiny_golden.replay");
    // A file too short to hold the header and the tag comes back as it was read, so the copy can't
    // run past its end; the callers' own checks then report it.
    if (bytes.size() > RESOURCE_HEADER_SIZE + REPLAY_TAG_SIZE) {
        std::memcpy(bytes.data() + RESOURCE_HEADER_SIZE, GetSimulationTag(), REPLAY_TAG_SIZE);
    }
    return bytes;
}

// The string is built from the iterators and not from a C string, so zero bytes in the replay are
// kept.
void WriteBytes(const fs::path &p, const std::vector<uint8_t> &bytes)
{
    exectest::Write(p, std::string(bytes.begin(), bytes.end()));
}

// A fixture used by two processes: the test run itself and the child that the kill test starts.
// Both work on the same ghost folder, which belongs to the parent.
class Ghosts : public ::testing::Test {
protected:
    fs::path folder;
    APPLICATION_STATE state{};

    void SetUp() override
    {
        folder = savekill::IsChild() ? fs::path(savekill::Folder()) : exectest::UniqueTempFolder("game-ghosts");
        fs::create_directories(folder / "Resources" / "Ghosts");
        SetApplicationResourcePath(&state, (exectest::Sys(folder) + "\\").c_str());
        // The game's global now points at a member of this fixture, so TearDown must reset it
        // before the fixture is gone.
        _GameBase.appstate = &state;
    }
    void TearDown() override
    {
        _GameBase.appstate = nullptr;
        FreeString(&state.resourcepath);
        // A child that skips or fails an assertion gets here too; removing the folder would take
        // the file away from the parent, which still reads it.
        if (!savekill::IsChild()) {
            exectest::RemoveTempFolder(folder);
        }
    }
    fs::path Ghost(const char *name) { return folder / "Resources" / "Ghosts" / name; }
    std::string Name(const char *event, const char *vehicle)
    {
        char path[GHOST_NAME_MAX];
        // The buffer is read only when the name was accepted; a refusal becomes a word that no
        // real path equals.
        return Game_GhostFileName(path, sizeof path, event, vehicle) ? std::string(path) : std::string("refused");
    }
};

TEST_F(Ghosts, TheNameIsTheEventAndVehicleInTheGhostFolderOrRefused)
{
    EXPECT_EQ(Name("TestRing", "TestCar"), exectest::Sys(Ghost("TestRing_TestCar.ghost")));
    // Each character is acceptable by itself, so this row is about length alone.
    const std::string longname(64, 'v');
    const struct {
        const char *event, *vehicle;
    } refused[] = {{"..\\x", "TestCar"}, {"TestRing", "a/b"}, {"..\\x", "a/b"}, {"", "TestCar"},
                   {"TestRing", nullptr},  {"Ring\x01", "Car"},  {"Ring", "C:\\Car"},
                   {"Ring", longname.c_str()}};
    for (const auto &c : refused) {
        // A null name can't be streamed as text, so the message spells it out.
        EXPECT_EQ(Name(c.event, c.vehicle), "refused") << (c.event ? c.event : "null") << " / "
                                                       << (c.vehicle ? c.vehicle : "null");
    }
}

TEST_F(Ghosts, AKeptGhostChangesOnlyItsWord)
{
    const std::vector<uint8_t> good = TinyGhost();
    // The word takes bytes 5,232 to 5,235, so PutLe32 needs at least 5,236 bytes or it would write
    // past the vector.
    ASSERT_GE(good.size(), GHOST_WORD_OFFSET + 4u);
    const fs::path file = Ghost("Ring_Car.ghost");
    WriteBytes(file, good);
    ASSERT_TRUE(Game_KeepGhostWord(exectest::Sys(file).c_str(), 0xA1B2C3D4u));
    std::vector<uint8_t> expected = good;
    PutLe32(expected.data() + GHOST_WORD_OFFSET, 0xA1B2C3D4u);
    EXPECT_EQ(exectest::ReadBytes(file), expected) << "the four bytes at 5,232 and nothing else";
    t_Replay loaded{};
    InitReplay(&loaded);
    ASSERT_TRUE(LoadReplay(&loaded, exectest::Sys(file).c_str()));
    EXPECT_EQ(loaded.gameword, 0xA1B2C3D4u) << "the replay's game word";
    FreeReplay(&loaded);

    // Left alone: too short, of another simulation, damaged, missing.
    std::vector<uint8_t> shortfile(good.begin(), good.begin() + GHOST_WORD_OFFSET + 3);
    std::vector<uint8_t> foreign = good;
    // The first byte of the tag is inverted, which differs from the right one whatever its value.
    foreign[RESOURCE_HEADER_SIZE] ^= 0xFF;
    std::vector<uint8_t> damaged = good;
    // With only the last byte gone the header and tag are still intact, so the file has to be
    // refused for its missing end.
    damaged.resize(good.size() - 1);
    const std::pair<const char *, std::vector<uint8_t>> leftalone[] = {
        {"short", shortfile}, {"foreign", foreign}, {"damaged", damaged}};
    for (const auto &[name, bytes] : leftalone) {
        const fs::path f = Ghost((std::string(name) + ".ghost").c_str());
        WriteBytes(f, bytes);
        EXPECT_FALSE(Game_KeepGhostWord(exectest::Sys(f).c_str(), 7)) << name;
        EXPECT_EQ(exectest::ReadBytes(f), bytes) << name << ": left as it was";
    }
    // 5,232 + 3: the last byte of the word falls just outside the file, the closest miss possible.
    EXPECT_EQ(shortfile.size(), 5235u);
    EXPECT_FALSE(Game_KeepGhostWord(exectest::Sys(Ghost("none.ghost")).c_str(), 7));
    EXPECT_FALSE(fs::exists(Ghost("none.ghost"))) << "nothing is written when the file does not exist";
    size_t files = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder / "Resources" / "Ghosts")) {
        files++;
    }
    // The four are Ring_Car, short, foreign and damaged.
    EXPECT_EQ(files, 4u) << "no temporary file left";
}

// The end of a ghost race: the kept ghost takes the linked replay's word; with the better run
// linked (bit 0x100) the linked replay is saved with a new user block; an unsafe name writes
// nothing.
TEST_F(Ghosts, SavingTheGhostAtTheRaceEnd)
{
    T_PLAYER player{};
    T_CATEGORY_CONFIG category{};
    T_OBJCONFIG config{};
    player.CurrentCategory = &category;
    player.CurrentObjConfig = &config;
    AllocString("Ring", &category.EventName);
    AllocString("Car", &config.VehicleName);
    _GameBase.activeplayers[0] = &player;
    const fs::path file = Ghost("Ring_Car.ghost");
    const std::vector<uint8_t> good = TinyGhost();
    WriteBytes(file, good);
    t_Replay level{}, ghost{};
    InitReplay(&level);
    InitReplay(&ghost);
    ASSERT_TRUE(LoadReplay(&ghost, exectest::Sys(file).c_str()));
    // Changed in memory only: the file still has its old word, so finding this one there proves it
    // came from the linked replay.
    ghost.gameword = 0x0BADF00Du;
    level.linked = &ghost;
    _RaceRun.levelreplay = &level;

    Game_SaveGhost();
    std::vector<uint8_t> kept = good;
    PutLe32(kept.data() + GHOST_WORD_OFFSET, 0x0BADF00Du);
    EXPECT_EQ(exectest::ReadBytes(file), kept) << "the kept ghost's word";

    // The flag is global, so it is set just for the call and cleared at once, before a failing
    // assertion could leave it on for later tests.
    Game_SetFlags(GAME_GHOST_LINKED);
    Game_SaveGhost();
    Game_ClearFlags(GAME_GHOST_LINKED);
    t_Replay saved{};
    InitReplay(&saved);
    ASSERT_TRUE(LoadReplay(&saved, exectest::Sys(file).c_str()));
    T_REPLAY_BLOCK block;
    ASSERT_TRUE(Game_ParseReplayUserBlock(static_cast<const uint8_t *>(saved.userblock), saved.usersize, &block));
    EXPECT_STREQ(block.event, "Ring");
    FreeReplay(&saved);

    AllocString("a/b", &config.VehicleName);
    const std::vector<uint8_t> before = exectest::ReadBytes(file);
    // With the flag on, the unsafe name meets the path that writes a whole file, not just the
    // word.
    Game_SetFlags(GAME_GHOST_LINKED);
    Game_SaveGhost();
    Game_ClearFlags(GAME_GHOST_LINKED);
    EXPECT_EQ(exectest::ReadBytes(file), before);
    size_t files = 0;
    // The search is recursive because the slash in "a/b" could put a file in a subfolder; folders
    // are entries as well, so only regular files count.
    for ([[maybe_unused]] const auto &entry : fs::recursive_directory_iterator(folder)) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 1u) << "no ghost written under an unsafe name";

    // The globals and the link are cleared while the local objects they point to still exist.
    _RaceRun.levelreplay = nullptr;
    level.linked = nullptr;
    FreeReplay(&ghost);
    _GameBase.activeplayers[0] = nullptr;
    FreeString(&category.EventName);
    FreeString(&config.VehicleName);
}

// The child of the kill test: keeps the ghost's word in a loop, a new word each time.
TEST_F(Ghosts, KeepLoopChild)
{
    if (!savekill::Reports()) {
        GTEST_SKIP() << "run by AKeptGhostSurvivesKills";
    }
    const std::string file = exectest::Sys(Ghost("Ring_Car.ghost"));
    std::vector<uint8_t> bytes = exectest::ReadBytes(Ghost("Ring_Car.ghost"));
    ASSERT_GE(bytes.size(), GHOST_WORD_OFFSET + 4u);
    // Starting from the process id gives each child its own run of 4,096 words: process 1000
    // starts at 4,096,000 and 1001 at 4,100,096. The loop has no end of its own; the kill stops
    // it, or a failed save.
    for (uint32_t k = uint32_t(getpid()) << 12;; k++) {
        PutLe32(bytes.data() + GHOST_WORD_OFFSET, k);
        // Reported before it is saved: a kill between the two leaves a reported version that never
        // reached the file, which does no harm. In the other order the file could hold a version
        // the parent has never heard of.
        savekill::Report(bytes.data(), bytes.size());
        ASSERT_TRUE(Game_KeepGhostWord(file.c_str(), k));
    }
}

TEST_F(Ghosts, AKeptGhostSurvivesKills)
{
    // A child must not start children of its own.
    if (savekill::IsChild()) {
        GTEST_SKIP();
    }
    const std::vector<uint8_t> good = TinyGhost();
    WriteBytes(Ghost("Ring_Car.ghost"), good);
    // A kill may come before the first save, so the untouched file counts as a good version too.
    const uint64_t initial = savekill::Digest(good.data(), good.size());
    int replaced = 0;
    savekill::Run("Ghosts.KeepLoopChild", folder.string(), 100, 3000, [&](int, const std::set<uint64_t> &saved) {
        const std::vector<uint8_t> now = exectest::ReadBytes(Ghost("Ring_Car.ghost"));
        // Keeping the word never changes the length, so another size means a partly written file.
        // A failure here leaves only this callback, not the whole test.
        ASSERT_EQ(now.size(), good.size()) << "the ghost is never lost or torn";
        const uint64_t h = savekill::Digest(now.data(), now.size());
        EXPECT_TRUE(h == initial || saved.count(h) == 1) << "a version that was saved";
        replaced += h != initial ? 1 : 0;
    });
    // Without this the test would also pass if no child had ever saved anything.
    EXPECT_GT(replaced, 0) << "the kills came after saves had replaced the file";
}

}  // namespace ghoststest
