// Replays on the real race (the race seam on its own copy of the generated root): the quick
// race recorded into the level's replay, saved with its user block and read back; a ghost
// race that saves its ghost and a next one that races against it (its car of kind 3 with
// flag 0x80 on its grid slot) with its rolling start served on the control pass; attract
// replays played in their order with the players parked and given back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "application/apphooks.h"
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/tasks.h"
#include "exec/tests/testing.h"
#include "exec/memory.h"
#include "game/app/zvx.h"
#include "game/race/progress.h"
#include "game/replays/ghosts.h"
#include "game/replays/replays.h"
#include "game/replays/userblock.h"
#include "game/tasks/tasks.h"
#include "game/tests/race_fixture.h"
#include "intuition/idle.h"
#include "intuition/window.h"
#include "object/gameservices.h"
#include "replay/replay.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kGhostMode = 9;
constexpr uint32_t kRecordTicks = 300;   // a ghost shorter than the rolling start's 625 frames

class ReplaysRace : public gametest::RaceTest {
protected:
    void SetUp() override
    {
        root.Take("replays-race");
        RaceTest::SetUp();
    }
    // The quick race released: the cars go.
    void StartQuickRace()
    {
        ASSERT_NE(OpenRace(), nullptr);
        ASSERT_NE(DriveUntil([] { return (Game_GetFlags() & GAME_COUNTDOWN) == 0; }, 400), 0u);
    }
    static void CloseRace()
    {
        _GameBase.homepage = nullptr;
        for (uint32_t view = GAME_VIEWS; view-- > 0;) {
            if (t_Window *window = Game_GetViewWindow(view)) {
                SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
            }
        }
    }
    // The race of the game mode on the quick race's level and cars.
    static void StartRaceOfMode(uint16_t mode, t_GameWindowMessage message = Game_InRaceWindowMessage)
    {
        _GameBase.GameMode = mode;
        Game_GetActivePlayer()->fixed.GameMode = mode;
        Game_StartSelectedRace(RUNMODE_RACE, 0, message);
    }
    // A level whose prepare message adds three computer cars to its race and puts the player
    // on the grid slot; the computer cars take the others from slot 0 on.
    template <uint8_t kSlot>
    static uint32_t WithComputerCars(t_Window *window, uint32_t item, uint32_t message, void *data)
    {
        if (message == GAME_MSG_PREPARE) {
            _InGameBase.computercars = 3;
            _InGameBase.cars = uint16_t(_InGameBase.computercars + _GameBase.playersinrace);
            _GameBase.activeplayers[0]->GridSlot = kSlot;
        }
        return Game_InRaceWindowMessage(window, item, message, data);
    }
    static cCar *CarOfKind(uint32_t kind)
    {
        for (cCar *car : Cars()) {
            if (car->input.entity == kind) {
                return car;
            }
        }
        return nullptr;
    }
    fs::path Resources(const char *folder) const { return root.Path() / "ZVX" / "Resources" / folder; }
    // The level's replay with a fresh user block into the file.
    static bool SaveLevelReplay(const fs::path &file, uint16_t localplayers = 0)
    {
        uint32_t size = 0;
        uint8_t *block = Game_BuildReplayUserBlock(&size);
        if (block == nullptr) {
            return false;
        }
        if (localplayers != 0) {
            PutLe16(block + REPLAY_BLOCK_LOCAL, localplayers);
        }
        const bool saved = SaveReplay(_RaceRun.levelreplay, file.c_str(), block, size);
        FreeMem(block, size);
        return saved;
    }

    static std::vector<int> Controls(const cCar *car)
    {
        const T_CONTROL_RECORD r = car->input.GetRecord();
        return {int(r.buttons & CARBUTTON_DEFINED), r.accelerator, r.brake, r.steering};
    }
    static std::vector<float> Where(const cCar *car)
    {
        return {car->body->position.x, car->body->position.y, car->body->position.z};
    }
    // The recorded car's controls and positions, tick by tick.
    struct Run {
        std::vector<std::vector<int>> drove;
        std::vector<std::vector<float>> line;
        uint32_t met = 0;            // broad-phase pairs with another moving object
        float closest = 1e9f;        // m to the nearest computer car
        void Add(const cCar *car)
        {
            drove.push_back(Controls(car));
            line.push_back(Where(car));
        }
    };
    // The local car through the countdown, then released with the throttle held and a little
    // steering: what a ghost race records from the moment the cars go.
    void DriveFromTheRelease(Run *run, uint32_t ticks)
    {
        cCar *car = Game_GetActivePlayer()->Car;
        ASSERT_NE(DriveUntil([] { return (Game_GetFlags() & GAME_COUNTDOWN) == 0; }, 400), 0u);
        car->input.SetRecord({0, 200, 0, 0, 0, 24, 0});
        car->input.controltype = CONTROL_NONE;
        for (uint32_t t = 0; t < ticks; t++) {
            driver.Tick();
            run->Add(car);
        }
    }
    // The level's recording linked as the better run (the online race's step): the ghost the
    // race's end saves. Its recorded frames.
    uint32_t LinkTheBetterRun()
    {
        const fs::path better = root.Path() / "better.replay";
        if (!SaveLevelReplay(better)) {
            return 0;
        }
        auto *linked = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
        InitReplay(linked);
        if (!LoadReplay(linked, better.c_str())) {
            FreeMem(linked, sizeof(t_Replay));
            return 0;
        }
        linked->current = uint16_t(linked->end > 0 ? linked->end - 1 : 0);
        Game_UnlinkGhostReplay(_RaceRun.levelreplay);
        _RaceRun.levelreplay->linked = linked;
        Game_SetFlags(GAME_GHOST_LINKED);
        return Game_CountReplayFrames(linked);
    }
    // A restart served on the control pass, which holds its lock as the timer's pass does.
    void ServeRestartOnTheControlPass()
    {
        Game_SetFlags(GAME_REQUEST_RESTART_IN_PLACE);
        static char name[] = "Serve restart";
        Game_NewPreGameHook(name, [](T_Hook *) {
            const bool lock = _ExecBase.controlsem.mutex != nullptr;
            if (lock) {
                ObtainSemaphore(&_ExecBase.controlsem);
            }
            Game_ServiceLevelRequests();
            if (lock) {
                XReleaseSemaphore(&_ExecBase.controlsem);
            }
        }, 0);
        driver.Tick();
        Game_RemovePreGameHook(name);
    }
    // The ghost car from the tick just played on, as many ticks as the recorded run: what it
    // drove, the cars it met, how close the computer cars came.
    Run FollowTheGhost(cCar *ghostcar, size_t ticks)
    {
        Run run;
        for (size_t t = 0; t < ticks; t++) {
            if (t > 0) {
                driver.Tick();
            }
            run.Add(ghostcar);
            for (uint32_t p = 0; p < _Dynamics->pairsused; p++) {
                const T_COLLISION_PAIR &pair = _Dynamics->pairs[p];
                run.met += (pair.a == ghostcar && pair.b->body != nullptr) || (pair.b == ghostcar && pair.a->body != nullptr);
            }
            for (cCar *car : Cars()) {
                if (car->input.entity == GAME_DRIVER_COMPUTER) {
                    fvector d = FVectorSub(car->body->position, ghostcar->body->position);
                    run.closest = std::min(run.closest, FVectorNorm(&d));
                }
            }
        }
        return run;
    }
    static void ExpectTheRecordedLine(const Run &ghost, const Run &recorded)
    {
        EXPECT_NE(recorded.line.front(), recorded.line.back()) << "the recorded car went";
        EXPECT_EQ(ghost.drove, recorded.drove) << "the ghost car's controls are the recording's";
        EXPECT_EQ(ghost.line, recorded.line) << "the ghost car's positions are the recording's";
        EXPECT_EQ(ghost.met, 0u) << "the ghost meets no car";
        for (const std::vector<float> &at : ghost.line) {
            ASSERT_NEAR(at[2], recorded.line.front()[2], 0.5f) << "on the track";
        }
    }

    gametest::OwnRoot root;
};

TEST_F(ReplaysRace, ARaceIsRecordedSavedAndReadBack)
{
    StartQuickRace();
    Drive(kRecordTicks);
    t_Replay *level = _RaceRun.levelreplay;
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(_GameBase.level.scene->replay, level) << "the scene's replay: the cars record into it";
    const uint32_t frames = Game_CountReplayFrames(level);
    EXPECT_GT(frames, 0u) << "the race is recorded";
    const T_PLAYER *player = Game_GetActivePlayer();
    EXPECT_TRUE(Game_CarHasReplayFrames(player->Car));
    const fs::path file = Resources("Replays") / "race.replay";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(SaveLevelReplay(file));

    t_Replay back{};
    InitReplay(&back);
    ASSERT_TRUE(LoadReplay(&back, file.c_str()));
    EXPECT_EQ(Game_CountReplayFrames(&back), frames);
    EXPECT_EQ(back.vehicles, level->vehicles);
    STRING event{}, camera{};
    ASSERT_TRUE(Game_ReadReplayNames(static_cast<const uint8_t *>(back.userblock), back.usersize, &event, &camera));
    EXPECT_STREQ(event.text, player->CurrentCategory->EventName.text);
    T_REPLAY_BLOCK block{};
    ASSERT_TRUE(Game_ParseReplayUserBlock(static_cast<const uint8_t *>(back.userblock), back.usersize, &block));
    EXPECT_STREQ(block.cars[0].player, player->Name.text);
    EXPECT_EQ(block.localplayers, 1u);
    EXPECT_EQ(block.computerplayers, 3u);
    FreeString(&event);
    FreeString(&camera);
    FreeReplay(&back);
}

// The race just driven played again from its recording (game mode 0): every car's position,
// tick by tick, is the one it had while the race was recorded. The player's car keeps its own
// controller here (nothing pressed): the computer cars race, re-simulated from the snapshot.
TEST_F(ReplaysRace, TheRaceJustDrivenPlaysAgainFrameForFrame)
{
    ASSERT_NE(OpenRace(), nullptr);
    const auto positions = [] {
        std::vector<float> p;
        for (cCar *car : Cars()) {
            p.insert(p.end(), {car->body->position.x, car->body->position.y, car->body->position.z});
        }
        return p;
    };
    std::vector<std::vector<float>> recorded;
    for (uint32_t t = 0; t < 2 * kRecordTicks; t++) {
        driver.Tick();
        recorded.push_back(positions());
    }
    EXPECT_NE(recorded.front(), recorded.back()) << "the cars went";
    // The last tick's frame was still being written when the recording stopped: not kept.
    const uint32_t whole = uint32_t(recorded.size()) - 1;
    const auto playagain = [&] {
        _GameBase.GameMode = 0;
        Game_ReplayRaceAgain();
        EXPECT_NE(Game_GetFlags() & GAME_REPLAY_PLAYING, 0u);
        uint32_t same = 0;
        for (uint32_t t = 0; t < whole; t++) {
            driver.Tick();
            same += positions() == recorded[t] ? 1 : 0;
        }
        return same;
    };
    const fs::path file = root.Path() / "race.replay";
    ASSERT_TRUE(SaveLevelReplay(file));
    EXPECT_EQ(playagain(), whole) << "ticks played as recorded";

    // Saved, read back and played in its place.
    auto *back = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
    InitReplay(back);
    ASSERT_TRUE(LoadReplay(back, file.c_str()));
    Game_FreeLevelReplay();
    ASSERT_TRUE(Game_BindLevelReplay(back));
    EXPECT_EQ(playagain(), whole) << "ticks played from the file as recorded";
}

// A ghost race with no ghost yet, its better run linked by hand (the online race's step) and
// saved as the ghost at the race's end; the next ghost race races against it and rolls it in
// when a restart is served on the control pass: a short ghost from its first frame, a long
// one from 625 frames before its end, with the silent frames run inline. From its first frame
// the ghost car drives the recorded line bit for bit, through the player's car beside it.
TEST_F(ReplaysRace, AGhostIsSavedAndRacedAgainst)
{
    StartQuickRace();
    EXPECT_NE(_GameDynamicsBase.tuning[3].name, nullptr) << "the cars' driver set-up fills the tuning slots";
    CloseRace();
    // Values no car sets: the next level install clears them before its cars set theirs.
    static const char marker[] = "Marker";
    for (uint32_t i = 0; i < GAME_TUNING_SLOTS; i++) {
        Game_SetDebugName(i, marker);
        Game_SetDebugFloatA(i, 12345.0f);
    }
    StartRaceOfMode(kGhostMode);
    ASSERT_NE(Game_GetViewWindow(0), nullptr);
    for (const T_GAME_TUNING_SLOT &slot : _GameDynamicsBase.tuning) {
        EXPECT_NE(slot.name, marker) << "cleared by the level install";
        EXPECT_NE(slot.value, 12345.0f);
    }
    T_PLAYER *player = Game_GetActivePlayer();
    cCar *ghostcar = CarOfKind(GAME_DRIVER_GHOST);
    ASSERT_NE(ghostcar, nullptr) << "a ghost race has its ghost's car also without a ghost file";
    ASSERT_NE(_InGameBase.ghostplayer, nullptr);
    EXPECT_EQ(_RaceRun.levelreplay->linked, nullptr);
    EXPECT_EQ(Game_FindRacer(ghostcar)->replayrecord, player) << "driven by the first local player's record";
    EXPECT_STREQ(Game_GetGhostText(), "");
    EXPECT_EQ(_RaceRun.levelreplay->chunkcount, GAME_GHOST_REPLAY_CHUNKS);
    Run recorded;
    const std::string event = player->CurrentCategory->EventName.text;
    const std::string vehicle = player->CurrentObjConfig->VehicleName.text;
    const fs::path ghostfile = Resources("Ghosts") / (event + "_" + vehicle + ".ghost");

    for (uint32_t ticks : {2 * kRecordTicks, 8 * kRecordTicks}) {
        SCOPED_TRACE(ticks);
        const bool first = ticks == 2 * kRecordTicks;
        if (first) {
            DriveFromTheRelease(&recorded, ticks);
        } else {
            Drive(ticks);
        }
        const uint32_t frames = LinkTheBetterRun();
        ASSERT_GT(frames, 0u);
        CloseRace();
        ASSERT_TRUE(fs::exists(ghostfile)) << ghostfile;
        EXPECT_EQ(_InGameBase.ghostplayer, nullptr) << "the ghost's player goes with the race";

        // The next ghost race loads it.
        StartRaceOfMode(kGhostMode);
        ASSERT_NE(Game_GetViewWindow(0), nullptr);
        player = Game_GetActivePlayer();
        ghostcar = CarOfKind(GAME_DRIVER_GHOST);
        ASSERT_NE(ghostcar, nullptr);
        EXPECT_NE(ghostcar->flags & GAME_CAR_GHOST, 0u);
        EXPECT_EQ(ghostcar->input.controltype, uint32_t(CONTROL_REPLAY2));
        T_PLAYER *ghost = _InGameBase.ghostplayer;
        ASSERT_NE(ghost, nullptr);
        EXPECT_EQ(ghost->GridSlot, 0u) << "local players - 1";
        EXPECT_EQ(ghost->Car, ghostcar);
        EXPECT_EQ(ghost->DeviceName.text, nullptr) << "no default texts";
        EXPECT_STREQ(ghost->Name.text, player->Name.text) << "the ghost's player from its block";
        EXPECT_STREQ(Game_GetGhostText(), player->Name.text);
        t_Replay *ghostreplay = _RaceRun.levelreplay->linked;
        ASSERT_NE(ghostreplay, nullptr) << "linked to the level's replay";
        EXPECT_EQ(ghostreplay->mode, REPLAY_MODE_PLAY);
        EXPECT_EQ(Game_CountReplayFrames(ghostreplay), frames);

        const uint32_t ended = _RollingState.ended;
        ServeRestartOnTheControlPass();
        EXPECT_EQ(Game_GetFlags() & GAME_REQUEST_RESTART_IN_PLACE, 0u) << "served";
        ASSERT_NE(_InGameBase.rollinghook, nullptr) << "rolling";
        const uint32_t s = frames > GAME_ROLLING_FRAMES ? frames - GAME_ROLLING_FRAMES : 0;
        const uint32_t c = s / ghostreplay->frames;
        EXPECT_EQ(_RollingState.startframe, s);
        EXPECT_EQ(_RollingState.chunk, c);
        EXPECT_EQ(_RollingState.frames, s - c * ghostreplay->frames + GAME_ROLLING_FRAMES);
        // Only chunk 0 of a ghost file keeps its snapshot: a later chunk is reached by frames run.
        EXPECT_EQ(_RollingState.silentrun, c == 0 ? 0u : s);
        EXPECT_EQ(_InGameBase.handlers[0]->target, ghostcar) << "the view follows the ghost while it rolls";
        ASSERT_NE(driver.TickUntil([&] { return _RollingState.ended != ended; }, 2 * GAME_ROLLING_FRAMES), 0u);
        EXPECT_EQ(_InGameBase.rollinghook, nullptr);
        EXPECT_EQ(_InGameBase.handlers[0]->target, player->Car) << "the view back with the player";
        EXPECT_EQ(_RaceRun.levelreplay->mode, REPLAY_MODE_RECORD);
        EXPECT_EQ(ghostreplay->mode, REPLAY_MODE_PLAY);
        if (first) {
            ExpectTheRecordedLine(FollowTheGhost(ghostcar, recorded.line.size()), recorded);
        }
        std::printf("ghost of %u frames: start frame %u, chunk %u, silent frames %u\n", frames, s, c,
                    _RollingState.silentrun);
    }
    CloseRace();

    // A ghost of another simulation is refused: the race runs without it.
    {
        std::vector<uint8_t> bytes = exectest::ReadBytes(ghostfile);
        ASSERT_GT(bytes.size(), size_t(RESOURCE_HEADER_SIZE));
        bytes[RESOURCE_HEADER_SIZE] ^= 0xFF;
        exectest::Write(ghostfile, std::string(bytes.begin(), bytes.end()));
    }
    StartRaceOfMode(kGhostMode);
    ASSERT_NE(Game_GetViewWindow(0), nullptr);
    EXPECT_NE(CarOfKind(GAME_DRIVER_GHOST), nullptr);
    EXPECT_EQ(_RaceRun.levelreplay->linked, nullptr);
    EXPECT_STREQ(Game_GetGhostText(), "");
    CloseRace();

    // A vehicle name that would leave the ghost folder: the ghost is neither read nor written.
    T_OBJCONFIG *config = Game_GetActivePlayer()->CurrentObjConfig;
    AllocString("a/b", &config->VehicleName);
    const auto ghosts = [&] {
        return std::distance(fs::directory_iterator(Resources("Ghosts")), fs::directory_iterator{});
    };
    const auto before = ghosts();
    StartRaceOfMode(kGhostMode);
    ASSERT_NE(Game_GetViewWindow(0), nullptr);
    EXPECT_NE(CarOfKind(GAME_DRIVER_GHOST), nullptr) << "the race runs with its ghost's car";
    EXPECT_EQ(_RaceRun.levelreplay->linked, nullptr) << "nothing read";
    auto *linked = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
    InitReplay(linked);
    _RaceRun.levelreplay->linked = linked;
    Game_SetFlags(GAME_GHOST_LINKED);
    CloseRace();
    EXPECT_EQ(ghosts(), before) << "nothing written";
    AllocString(vehicle.c_str(), &config->VehicleName);
}

// A ghost among computer cars of its model: recorded in a race with three of them, raced
// against with one of them on the grid slot the recorded car started from. Rolled in from its
// first frame, the ghost car drives off through that car as they all go, and drives the
// recorded line bit for bit, meeting no car; after the rolling start it drives it again.
TEST_F(ReplaysRace, AGhostPassesThroughTheComputerCarsOfItsModel)
{
    ASSERT_NE(OpenRace(), nullptr);
    CloseRace();
    StartRaceOfMode(kGhostMode, WithComputerCars<0>);
    ASSERT_NE(Game_GetViewWindow(0), nullptr);
    Run recorded;
    DriveFromTheRelease(&recorded, 2 * kRecordTicks);
    ASSERT_GT(LinkTheBetterRun(), 0u);
    CloseRace();

    StartRaceOfMode(kGhostMode, WithComputerCars<3>);
    ASSERT_NE(Game_GetViewWindow(0), nullptr);
    cCar *ghostcar = CarOfKind(GAME_DRIVER_GHOST);
    ASSERT_NE(ghostcar, nullptr);
    ASSERT_NE(_RaceRun.levelreplay->linked, nullptr);
    const std::string vehicle = Game_GetPlayerVehicleName(Game_GetActivePlayer());
    uint32_t computers = 0;
    for (cCar *car : Cars()) {
        computers += car->input.entity == GAME_DRIVER_COMPUTER ? 1 : 0;
        EXPECT_STREQ(Game_GetPlayerVehicleName(Game_GetCarDriverRecord(car)), vehicle.c_str()) << "one model";
    }
    EXPECT_EQ(computers, 3u);
    const uint32_t ended = _RollingState.ended;
    ServeRestartOnTheControlPass();
    ASSERT_NE(_InGameBase.rollinghook, nullptr) << "rolling";
    const Run rolling = FollowTheGhost(ghostcar, recorded.line.size());
    ExpectTheRecordedLine(rolling, recorded);
    EXPECT_LT(rolling.closest, 0.5f) << "the ghost drove through a computer car";
    ASSERT_NE(driver.TickUntil([&] { return _RollingState.ended != ended; }, 2 * GAME_ROLLING_FRAMES), 0u);
    ExpectTheRecordedLine(FollowTheGhost(ghostcar, recorded.line.size()), recorded);
    CloseRace();
}

TEST_F(ReplaysRace, AttractReplaysPlayInTheirOrderAndGiveThePlayersBack)
{
    StartQuickRace();
    Drive(kRecordTicks);
    const fs::path folder = Resources("Replays");
    fs::create_directories(folder);
    for (const char *name : {"One", "Two", "Three"}) {
        ASSERT_TRUE(SaveLevelReplay(folder / (std::string(name) + ".replay"), name[1] == 'h' ? 9 : 0));
    }
    CloseRace();
    T_GAME_BASE &g = _GameBase;
    T_PLAYER *const slots[4] = {g.activeplayers[0], g.activeplayers[1], g.activeplayers[2], g.activeplayers[3]};
    const uint16_t local = g.playersinrace, computers = g.computerplayercount, mode = g.GameMode;
    const uint32_t players = CountListEntries(&g.players);

    // The heading alone never starts a replay. The list is the test's own while it runs.
    const t_List kept = g.attract;
    InitList(&g.attract, "Attract", Game_FreeNameNode, 0);
    const auto setlist = [&](std::vector<const char *> names) {
        while (!IsListEmpty(&g.attract)) {
            t_Node *n = g.attract.head;
            SubNode(n);
            Game_FreeNameNode(n);
            FreeMem(n, sizeof(T_GAME_NAME_NODE));
        }
        for (const char *name : names) {
            auto *node = static_cast<T_GAME_NAME_NODE *>(AllocMemC(sizeof(T_GAME_NAME_NODE)));
            node->node.name = AllocString(name, &node->text);
            AddTail(&g.attract, &node->node);
        }
    };
    // The main loop's idle point runs the hook the game installed, under "Tasks" as after a
    // display pass: the game window hears the idle message once the idle time is over.
    const auto idlepoint = [] {
        ObtainSemaphore(&_ExecBase.tasksem);
        RunIdleHook();
        XReleaseSemaphore(&_ExecBase.tasksem);
    };
    const auto idle = [&] {
        g.idlewatch.start = _InGameBase.gameclock.load() - GAME_ATTRACT_IDLE - 1;
        idlepoint();
    };
    setlist({"Attract"});
    const uint32_t started = _AttractState.started;
    idle();
    EXPECT_EQ(_AttractState.started, started);
    EXPECT_FALSE(Game_RaceRuns());

    // After each replay's race: players, slots and counts as before.
    const auto givenback = [&] {
        EXPECT_FALSE(Game_RaceRuns());
        for (int s = 0; s < 4; s++) {
            EXPECT_EQ(g.activeplayers[s], slots[s]);
        }
        EXPECT_EQ(g.playersinrace, local);
        EXPECT_EQ(g.computerplayercount, computers);
        EXPECT_EQ(g.GameMode, mode);
        EXPECT_EQ(CountListEntries(&g.players), players);
        EXPECT_EQ(CountListEntries(&g.saveplayers), 0u);
    };
    setlist({"Attract", "One", "Two", "Three"});
    std::vector<uint32_t> order;
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        g.idlewatch.start = _InGameBase.gameclock.load();
        idlepoint();
        EXPECT_EQ(_AttractState.started, started + uint32_t(i)) << "not before the idle time is over";
        // Off the drawing thread's idle point (without "Tasks") nothing starts.
        g.idlewatch.start = _InGameBase.gameclock.load() - GAME_ATTRACT_IDLE - 1;
        RunIdleHook();
        EXPECT_EQ(_AttractState.started, started + uint32_t(i)) << "not without \"Tasks\"";
        // A message to the game window restarts the idle time, as a key or a pointer move does.
        SendWindowMessage(g.GameWindow, 0, ACT_GAIN_CONTEXT, g.GameWindow);
        idlepoint();
        EXPECT_EQ(_AttractState.started, started + uint32_t(i)) << "not after a message to the game window";
        idle();
        order.push_back(_AttractState.last);
        ASSERT_TRUE(Game_RaceRuns()) << "the replay's race runs";
        EXPECT_EQ(g.GameMode, GAME_ATTRACT_MODE);
        EXPECT_EQ(CountListEntries(&g.saveplayers), 1u) << "the local player parked";
        if (_AttractState.last == 3) {
            // Its block claims 9 local players: at most 4 (the cars it holds) race, and the
            // replay, which fits no world of them, leaves its race at once.
            EXPECT_EQ(_AttractState.installlocal, GAME_ACTIVE_PLAYERS);
            EXPECT_EQ(_AttractState.installcomputers, 0u);
            EXPECT_NE(Game_GetFlags() & GAME_REQUEST_QUIT, 0u);
            CloseRace();
            givenback();
            continue;
        }
        EXPECT_EQ(_AttractState.installlocal, 1u);
        EXPECT_EQ(_AttractState.installcomputers, 3u);
        EXPECT_EQ(Cars().size(), 4u);
        ASSERT_NE(_RaceRun.levelreplay, nullptr);
        EXPECT_EQ(_RaceRun.levelreplay->callback, Game_ReplayEndCallback);
        EXPECT_EQ(_RaceRun.levelreplay->mode, REPLAY_MODE_PLAY);
        // The replay drives the cars off the grid, to its end, which quits the replay's race.
        std::vector<fvector> grid;
        for (cCar *car : Cars()) {
            grid.push_back(car->body->position);
        }
        float farthest = 0.0f;
        const uint32_t ticks = driver.TickUntil([&] {
            const std::vector<cCar *> cars = Cars();
            for (size_t c = 0; c < cars.size() && c < grid.size(); c++) {
                fvector d = FVectorSub(cars[c]->body->position, grid[c]);
                farthest = std::max(farthest, FVectorNorm(&d));
            }
            return (Game_GetFlags() & GAME_REQUEST_QUIT) != 0;
        }, 4 * kRecordTicks);
        EXPECT_NE(ticks, 0u) << "the replay's end quits its race";
        EXPECT_GT(farthest, 5.0f) << "m: the replay drives the cars";
        CloseRace();
        givenback();
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 1}));
    setlist({});
    g.attract = kept;
}

// The replay's end by game mode: quit in 8 and 10, play again with the option, else the
// replay-playing flag cleared.
TEST_F(ReplaysRace, TheReplaysEndByGameMode)
{
    StartQuickRace();
    Drive(kRecordTicks);
    T_GAME_BASE &g = _GameBase;
    const uint16_t mode = g.GameMode;
    for (uint16_t quitmode : {uint16_t(8), uint16_t(10)}) {
        g.GameMode = quitmode;
        Game_ClearFlags(GAME_REQUEST_QUIT);
        Game_ReplayEndCallback(_RaceRun.levelreplay, REPLAY_MODE_FINISHED);
        EXPECT_NE(Game_GetFlags() & GAME_REQUEST_QUIT, 0u) << quitmode;
    }
    Game_ClearFlags(GAME_REQUEST_QUIT);
    g.GameMode = 0;
    Game_ReplayEndCallback(_RaceRun.levelreplay, 1);
    EXPECT_EQ(Game_GetFlags() & GAME_REQUEST_QUIT, 0u) << "only the end counts";
    g.GameOptions.fetch_or(GAMEOPT_REPLAY_LOOP);
    Game_ReplayEndCallback(_RaceRun.levelreplay, REPLAY_MODE_FINISHED);
    EXPECT_NE(Game_GetFlags() & GAME_REPLAY_PLAYING, 0u) << "played again";
    EXPECT_EQ(_RaceRun.levelreplay->mode, REPLAY_MODE_PLAY);
    EXPECT_EQ(_RaceRun.levelreplay->current, 0u);
    EXPECT_EQ(_RaceProgress.flash[0].count.load(), 3u);
    EXPECT_EQ(Game_GetActivePlayer()->Car->input.controltype, uint32_t(CONTROL_REPLAY));
    g.GameOptions.fetch_and(~GAMEOPT_REPLAY_LOOP);
    Game_ReplayEndCallback(_RaceRun.levelreplay, REPLAY_MODE_FINISHED);
    EXPECT_EQ(Game_GetFlags() & GAME_REPLAY_PLAYING, 0u);
    g.GameMode = mode;

    // The replay controls (the front end's window) are refreshed while open and closed on request.
    Game_RefreshReplayControls();
    Game_CloseReplayControls();
    T_WINDOWOBJINIT init{};
    init.w = 200;
    init.h = 80;
    init.idcmp = IDCMP_TERMINATE;
    init.message = [](t_Window *window, uint32_t, uint32_t message, void *) -> uint32_t {
        if (message == ACT_TERMINATE && IsWindow(window)) {
            RemoveWindow(window);
        }
        return 0;
    };
    ASSERT_NE(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(GAME_REPLAY_CONTROLS), &init), nullptr);
    ASSERT_NE(IFindWindow(GAME_REPLAY_CONTROLS), nullptr);
    Game_RefreshReplayControls();
    EXPECT_NE(IFindWindow(GAME_REPLAY_CONTROLS), nullptr);
    Game_CloseReplayControls();
    EXPECT_EQ(IFindWindow(GAME_REPLAY_CONTROLS), nullptr) << "closed by its close request";
}

}  // namespace
