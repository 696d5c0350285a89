// The game tasks driven by the tick driver, as one table: the pause, the hooks' order, the
// time limit, race-over reasons, level requests and where a flag change shows; then the hook
// records the game fills in the car and the dynamics, and the hooks' removal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "car/carobject.h"
#include "car/gameservices.h"
#include "game/gamebase.h"
#include "game/tasks/tasks.h"
#include "game/tests/tick_driver.h"

namespace {

using gametest::GameTasksTest;

// Shared by the whole table because a hook is a plain function that receives nothing but its
// T_Hook and so cannot reach the fixture. ResetGame does not touch it: the table's loop empties it
// before a row, and a row that ticks first to warm up empties it again before the ticks it
// measures.
std::vector<std::string> gRan;   // names of the hooks run, in order

// Base hooks and pre-game hooks are both registered with this one function, so the name is what
// tells them apart in gRan. The name is copied into a string there, so the record stays readable
// after the hook is removed.
void NoteHook(T_Hook *hook)
{
    gRan.emplace_back(hook->node.name);
}

// A row is handed the base fixture and casts it down to TickTable; that holds because the loop
// passes the running TickTable test itself.
struct Row {
    const char *why;
    std::function<void(GameTasksTest &test)> run;   // expects inside
};

// Opens the fixture's protected parts to the rows. Their lambdas reach the fixture through a
// reference, and protected members of GameTasksTest could not be read that way, hence the public
// accessors.
class TickTable : public GameTasksTest {
public:
    using GameTasksTest::ResetGame;
    gametest::TickDriver &Driver() { return driver; }
    cDynWorld *World() { return world; }
    static uint32_t Steps() { return steps; }
};

// Two cars of the race, each with a reason the car's contact effects report.
struct TwoCars {
    // As members, the cars are destroyed after the destructor's body has run, so the racers let go
    // of them while they still exist.
    cCar first{"Bare", nullptr};
    cCar second{"Bare", nullptr};
    TwoCars()
    {
        _InGameBase.racers[0].car = &first;
        _InGameBase.racers[1].car = &second;
        _InGameBase.cars = 2;
    }
    ~TwoCars()
    {
        // Without this the race would keep pointers to cars of a finished row, and the next
        // ResetGame would start from them.
        _InGameBase.racers[0].car = nullptr;
        _InGameBase.racers[1].car = nullptr;
        _InGameBase.cars = 0;
    }
};

TEST_F(TickTable, TicksAsOneTable)
{
    const Row rows[] = {
        {"paused: the clock and the frame counter stand still, the world does not step, hooks run",
         [](GameTasksTest &t) {
             auto &d = static_cast<TickTable &>(t);
             Game_NewBaseHook(const_cast<char *>("main"), NoteHook, 0);
             Game_NewPreGameHook(const_cast<char *>("pre"), NoteHook, 0);
             d.Driver().Tick(3);
             EXPECT_EQ(_InGameBase.gameclock.load(), 48u) << "16 ms a tick";
             EXPECT_EQ(_GameBase.framecounter.load(), 3u);
             // ResetGame sets one world step per tick, so three ticks make three steps.
             EXPECT_EQ(TickTable::Steps(), 3u);
             Game_SetFlags(GAME_PAUSED);
             // Drops the names noted by the three running ticks, so that the list below holds the
             // five paused ticks alone.
             gRan.clear();
             d.Driver().Tick(5);
             EXPECT_EQ(_InGameBase.gameclock.load(), 48u);
             EXPECT_EQ(_GameBase.framecounter.load(), 3u);
             EXPECT_EQ(TickTable::Steps(), 3u) << "the world stands";
             EXPECT_NE(_Dynamics->flags.load() & DYNAMICS_PAUSE, 0u) << "the world's pause bit";
             EXPECT_NE(Game_GetFlags() & GAME_SOUNDS_PAUSE, 0u) << "the game sounds are silenced";
             EXPECT_EQ(gRan, (std::vector<std::string>{"pre", "main", "pre", "main", "pre", "main", "pre", "main",
                                                        "pre", "main"}))
                 << "the pre-game hooks run first, and both run while paused";
             Game_ClearFlags(GAME_PAUSED);
             d.Driver().Tick();
             // Three steps before the pause and one now: the five paused ticks are not caught up,
             // which would have given nine.
             EXPECT_EQ(TickTable::Steps(), 4u);
             EXPECT_EQ(_Dynamics->flags.load() & DYNAMICS_PAUSE, 0u);
             EXPECT_EQ(Game_GetFlags() & GAME_SOUNDS_PAUSE, 0u) << "one step per tick: the sounds come back";
         }},
        {"hooks run by priority, 20 before 10 before 0, equals in the order they came",
         [](GameTasksTest &t) {
             auto &d = static_cast<TickTable &>(t);
             Game_NewBaseHook(const_cast<char *>("zero"), NoteHook, 0);
             Game_NewBaseHook(const_cast<char *>("ten"), NoteHook, 10);
             Game_NewBaseHook(const_cast<char *>("twenty"), NoteHook, 20);
             // Comes after both "zero" and "twenty" are in the list, so it has to be put between
             // them: behind the equal "ten", ahead of the lower "zero".
             Game_NewBaseHook(const_cast<char *>("ten again"), NoteHook, 10);
             Game_NewBaseHook(const_cast<char *>("zero again"), NoteHook, 0);
             gRan.clear();
             d.Driver().Tick();
             EXPECT_EQ(gRan, (std::vector<std::string>{"twenty", "ten", "ten again", "zero", "zero again"}));
         }},
        {"a game that does not run ticks nothing",
         [](GameTasksTest &t) {
             auto &d = static_cast<TickTable &>(t);
             Game_NewBaseHook(const_cast<char *>("main"), NoteHook, 0);
             Game_NewPreGameHook(const_cast<char *>("pre"), NoteHook, 0);
             // ResetGame leaves the game running, so the row takes the flag away itself.
             Game_ClearFlags(GAME_RUNNING);
             gRan.clear();
             d.Driver().Tick(2);
             EXPECT_TRUE(gRan.empty());
             EXPECT_EQ(_InGameBase.gameclock.load(), 0u);
             EXPECT_EQ(TickTable::Steps(), 0u);
         }},
        {"a 1000 ms limit ends the race on the 62nd unpaused tick, 8 ms being left before it",
         [](GameTasksTest &t) {
             auto &d = static_cast<TickTable &>(t);
             _GameBase.rules.timelimit = 1000;
             // The rule holds the limit and timeleft is what the ticks count down. ResetGame
             // starts no race that would fill it, so the row sets both.
             _InGameBase.timeleft = 1000;
             Game_SetFlags(GAME_IN_RACE);
             d.Driver().Tick(3);
             Game_SetFlags(GAME_PAUSED);
             d.Driver().Tick(10);
             EXPECT_EQ(_InGameBase.timeleft.load(), 1000u - 48u) << "the pause keeps the time";
             Game_ClearFlags(GAME_PAUSED);
             const uint32_t more =
                 d.Driver().TickUntil([] { return _InGameBase.raceover.load() != 0; }, 100);
             // 62 ticks of 16 ms take 992 of the 1000 ms; the 8 ms left are less than a tick, so
             // the race ends within that same tick and timeleft goes to 0. Three ticks ran before
             // the pause, so 59 more are due; the ten paused ones do not count. If the race never
             // ended, TickUntil would give 0 and the sum would be 3.
             EXPECT_EQ(3 + more, 62u);
             EXPECT_EQ(_InGameBase.raceover.load(), 1u) << "the time ran out";
             EXPECT_EQ(_InGameBase.timeleft.load(), 0u);
             // The tick in which the time runs out is already counted. A car's report differs: in
             // the row of the two reporting cars the count is 1 only after the following tick.
             EXPECT_EQ(_InGameBase.raceticks, 1u);
             d.Driver().Tick(2);
             EXPECT_EQ(_InGameBase.raceticks, 3u) << "counted on after the race's end";
         }},
        {"the race-over hold keeps the race running when the time runs out",
         [](GameTasksTest &t) {
             auto &d = static_cast<TickTable &>(t);
             _GameBase.rules.timelimit = 1000;
             _InGameBase.timeleft = 1000;
             _InGameBase.raceoverhold = 1;
             Game_SetFlags(GAME_IN_RACE);
             // 70 ticks would take 1120 ms, more than the limit. The countdown stops at 1000 - 62
             // * 16 = 8 and does not run below zero.
             d.Driver().Tick(70);
             EXPECT_EQ(_InGameBase.raceover.load(), 0u);
             EXPECT_EQ(_InGameBase.timeleft.load(), 8u) << "less than a tick stays";
         }},
        {"two cars reporting in one tick: the first one's reason stays, the controls freeze",
         [](GameTasksTest &t) {
             auto &d = static_cast<TickTable &>(t);
             TwoCars cars;
             // Both reasons stand before the tick, so the order of the racers decides: racer 0 is
             // looked at first and its 425 is kept over 426.
             cars.first.elimination = 425;
             cars.second.elimination = 426;
             Game_SetFlags(GAME_IN_RACE | GAME_CONTROLS_LIVE);
             d.Driver().Tick();
             EXPECT_EQ(_InGameBase.raceover.load(), 425u);
             EXPECT_TRUE(cars.first.IsFinished());
             EXPECT_EQ(cars.first.input.controltype, uint32_t(CONTROL_HALT));
             EXPECT_EQ(Game_GetFlags() & GAME_CONTROLS_LIVE, 0u);
             d.Driver().Tick();
             EXPECT_EQ(_InGameBase.raceover.load(), 425u) << "later ticks only count";
             EXPECT_EQ(_InGameBase.raceticks, 1u);
         }},
        {"a car without a reason after one with a reason in the same tick brings the race back",
         [](GameTasksTest &t) {
             auto &d = static_cast<TickTable &>(t);
             TwoCars cars;
             // The second car keeps no reason. It is looked at after the first, so the 427 set
             // earlier in the tick is taken back to 0; with the cars the other way round this row
             // would not test that.
             cars.first.elimination = 427;
             Game_SetFlags(GAME_IN_RACE | GAME_CONTROLS_LIVE);
             d.Driver().Tick();
             EXPECT_EQ(_InGameBase.raceover.load(), 0u);
             EXPECT_NE(Game_GetFlags() & GAME_CONTROLS_LIVE, 0u) << "the controls live again";
         }},
        {"quit and restart set together: only the quit is served",
         [](GameTasksTest &) {
             Game_SetFlags(GAME_REQUEST_QUIT | GAME_REQUEST_RESTART);
             Game_ServiceLevelRequests();
             EXPECT_EQ(Game_GetFlags() & GAME_REQUEST_QUIT, 0u);
             EXPECT_NE(Game_GetFlags() & GAME_REQUEST_RESTART, 0u) << "the restart waits";
             // ResetGame set the run flag, so its absence here is the work of the quit.
             EXPECT_EQ(_Dynamics->flags.load() & DYNAMICS_RUN, 0u) << "the world stopped";
             // Left for the next service, which runs the real race start (not in this rig).
             Game_ClearFlags(GAME_REQUEST_RESTART);
         }},
        {"an in-place restart goes on with the post-install request",
         [](GameTasksTest &) {
             _GameBase.level.scene = nullptr;   // the post-install step sets up a level's objects: none here
             Game_SetFlags(GAME_REQUEST_RESTART_IN_PLACE | GAME_REQUEST_POST_INSTALL);
             // One call serves both requests here, unlike quit and restart, where the call ends
             // with the quit.
             Game_ServiceLevelRequests();
             EXPECT_EQ(Game_GetFlags() & (GAME_REQUEST_RESTART_IN_PLACE | GAME_REQUEST_POST_INSTALL), 0u)
                 << "both served: the post-install request is taken only as it is served";
         }},
        {"GAME_COUNTDOWN shows in the car's record at once and in the world from the next pass",
         [](GameTasksTest &t) {
             auto &d = static_cast<TickTable &>(t);
             // One pass first, so the world already holds a copy of the flags from before the
             // countdown is set.
             d.Driver().Tick();
             Game_SetFlags(GAME_COUNTDOWN);
             EXPECT_NE(_GameCarBase.flags & GAME_COUNTDOWN, 0u);
             EXPECT_NE(_GameDynamicsBase.flags & GAME_COUNTDOWN, 0u);
             EXPECT_EQ(d.World()->settings.gameflags & GAME_COUNTDOWN, 0u) << "not between two passes";
             d.Driver().Tick();
             EXPECT_NE(d.World()->settings.gameflags & GAME_COUNTDOWN, 0u);
             Game_ClearFlags(GAME_COUNTDOWN);
             EXPECT_EQ(_GameCarBase.flags & GAME_COUNTDOWN, 0u);
             // Clearing lags like setting: the world keeps its old copy until the next pass renews
             // it.
             EXPECT_NE(d.World()->settings.gameflags & GAME_COUNTDOWN, 0u);
             d.Driver().Tick();
             EXPECT_EQ(d.World()->settings.gameflags & GAME_COUNTDOWN, 0u);
             // The game is running, yet the bit is missing from the world's copy: the pass hands
             // over a selection of the flags, not the whole word.
             EXPECT_EQ(d.World()->settings.gameflags & GAME_RUNNING, 0u) << "only the bits steps read";
         }},
        {"a removed hook runs no more; another hook stays",
         [](GameTasksTest &t) {
             auto &d = static_cast<TickTable &>(t);
             Game_NewBaseHook(const_cast<char *>("kept"), NoteHook, 0);
             Game_NewBaseHook(const_cast<char *>("gone"), NoteHook, 5);
             // The same name in the other list. Removing the base hook must leave this one, which
             // the later successful removal from the pre-game list shows.
             Game_NewPreGameHook(const_cast<char *>("gone"), NoteHook, 0);
             EXPECT_TRUE(Game_RemoveBaseHook("gone"));
             EXPECT_FALSE(Game_RemoveBaseHook("gone")) << "found no more";
             EXPECT_TRUE(Game_RemovePreGameHook("GONE")) << "names compare without case";
             gRan.clear();
             d.Driver().Tick();
             EXPECT_EQ(gRan, (std::vector<std::string>{"kept"}));
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // All rows share one fixture, one world and one driver; this reset is what keeps the
        // hooks, flags and counters of one row out of the next.
        ResetGame();
        gRan.clear();
        row.run(*this);
    }
}

// While the tasks exist the car's and the dynamics' calls reach the game; after, the defaults.
TEST_F(GameTasksTest, TheGameFillsTheLowerHooksWhileItsTasksExist)
{
    EXPECT_EQ(_GameCarHooks.controlpass.load(), &Game_RunControlPass);
    EXPECT_NE(_GameCarHooks.updateracecamera.load(), &Game_CountRaceCameraUpdate);
    EXPECT_NE(_GameDynamicsHooks.snapshotcameras.load(), &Game_CountCameraSnapshot);
    const uint32_t before = _InGameBase.gameclock.load();
    // Enters from the car's side, through the control pass hook. The manual clock is not advanced
    // here, yet the game clock moves by a full tick: a pass adds a fixed time and does not measure
    // it.
    Game_RunControlHandlers();
    EXPECT_EQ(_InGameBase.gameclock.load(), before + GAME_TICK_TIME) << "the car's control pass is one game pass";
    EXPECT_EQ(steps, 1u);
    // TearDown deletes the tasks once more, so deleting must also work when none exist; ResetGame
    // relies on the same.
    Game_DeleteGameTasks();
    EXPECT_EQ(_GameCarHooks.controlpass.load(), &Game_StepCarWorld);
    EXPECT_EQ(_GameCarHooks.updateracecamera.load(), &Game_CountRaceCameraUpdate);
    EXPECT_EQ(_GameCarHooks.addrecordentry.load(), &Game_CountRecordEntry);
    EXPECT_EQ(_GameDynamicsHooks.snapshotcameras.load(), &Game_CountCameraSnapshot);
    EXPECT_EQ(_GameBase.maintask, nullptr);
    EXPECT_EQ(_GameBase.pretask, nullptr);
}

// Game_IsPaused is the car's: bit 0 of the word the game published.
TEST_F(GameTasksTest, PauseAsTheCarSeesIt)
{
    EXPECT_EQ(Game_IsPaused(), 0u);
    Game_SetFlags(GAME_PAUSED);
    EXPECT_EQ(Game_IsPaused(), 1u);
    Game_ClearFlags(GAME_PAUSED);
    EXPECT_EQ(Game_IsPaused(), 0u);
}

// Cars out of the world's race, and the car states by the driver kind.
TEST_F(GameTasksTest, CarStates)
{
    EXPECT_EQ(Game_AllCarsOut(), 1u) << "no car";
    cCar human("Bare", nullptr), computer("Bare", nullptr);
    // The two driver kinds under test: Game_SetCarOutIfControlled acts on a car with entity 1 and
    // passes over one with entity 2.
    human.input.entity = 1;
    computer.input.entity = 2;
    _InGameBase.racers[0].car = &human;
    _InGameBase.racers[1].car = &computer;
    _InGameBase.cars = 2;
    Game_SetCarOutIfControlled(&computer);
    EXPECT_FALSE(computer.IsFinished()) << "not a controller's car";
    Game_SetCarOutIfControlled(&human);
    EXPECT_TRUE(human.IsFinished());
    EXPECT_EQ(human.input.controltype, uint32_t(CONTROL_FULL_BRAKE));
    Game_SetCarFinished(&computer);
    EXPECT_EQ(computer.input.controltype, uint32_t(CONTROL_HALT));
    // The car is already finished and halted; the later call still replaces its control type.
    Game_SetCarTimeOut(&computer);
    EXPECT_EQ(computer.input.controltype, uint32_t(CONTROL_COAST));
    EXPECT_EQ(Game_FindRacer(&computer), &_InGameBase.racers[1]);
    // Any value but zero would do, so that the zero below can come from the freeze alone.
    human.input.accelerator = 200;
    Game_SetCarsControlsLive(0);
    EXPECT_EQ(human.input.accelerator, 0) << "frozen controls are zero";
    // The cars are locals and die before TearDown runs, so the racers must drop them here.
    _InGameBase.racers[0].car = nullptr;
    _InGameBase.racers[1].car = nullptr;
    _InGameBase.cars = 0;
}

}  // namespace
