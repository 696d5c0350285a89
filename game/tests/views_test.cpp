// The race through the race seam: the opened game's home page installs the quick race on the
// generated ring (the player and three computer cars), the install's lines in order, the
// countdown on the tick driver and the computer cars leaving the grid; a time limit that a
// level message function sets on 0x801A ends the race; closing the in-race window ends the
// race session and the home page starts the next race (the records written on that road are
// the program test's: this harness has no session folder); and the in-race
// windows as one table: two views closed one by one, a close for a window being removed,
// Escape in the presentation, the editors docked once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/tests/race_fixture.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "track/track.h"
#include "vision/visionbase.h"

namespace {

namespace fs = std::filesystem;
using gametest::RaceTest;

const std::vector<std::string> kInstallLines = {
    "Start Level TestRing with 1 players 3 aps GameMode 1, SubMode 4", "World textures resized to ",
    "Car textures resized to ", "Player [1] init", "Particules allocated ", "Level Installed. Memory used ",
    "Install time "};

uint32_t TimedLevelMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    if (message == GAME_MSG_PREPARE) {
        _GameBase.rules.bytes[RULE_TIME_LIMIT] = 1;
        _GameBase.rules.timelimit = 2000;
    }
    return Game_InRaceWindowMessage(window, item, message, data);
}

// A close passed on twice within one message: the second finds the window being removed.
uint32_t TwiceClosedMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    if (message == ACT_TERMINATE) {
        Game_InRaceWindowMessage(window, item, message, data);
    }
    return Game_InRaceWindowMessage(window, item, message, data);
}

class RaceViews : public RaceTest {
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        sessions = _RaceRun.sessionended;
        ends = _RaceRun.raceends;
    }
    uint32_t Sessions() const { return _RaceRun.sessionended - sessions; }
    uint32_t RaceEnds() const { return _RaceRun.raceends - ends; }
    uint32_t sessions = 0, ends = 0;
    // The quick race of the home page ended without a next one.
    void EndQuickRace()
    {
        _GameBase.homepage = nullptr;
        if (t_Window *window = Game_GetViewWindow(0)) {
            SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
        }
    }
    void Start(uint32_t runmode, t_GameWindowMessage message, uint16_t players = 1)
    {
        _GameBase.playersinrace = players;
        _GameBase.GameMode = 1;
        _GameBase.computerplayercount = 3;
        Game_GetActivePlayer()->fixed.Flags |= PLAYER_OWN_RULES;
        Game_StartSelectedRace(runmode, 0, message);
    }
};

TEST_F(RaceViews, TheQuickRaceInstallsCountsDownAndTheComputerCarsLeaveTheGrid)
{
    ASSERT_NE(OpenRace(), nullptr) << "the home page installed the quick race";
    EXPECT_EQ(LoggedOf(kInstallLines), kInstallLines);
    EXPECT_EQ(_GameBase.GameMode, 1);
    EXPECT_EQ(_GameBase.laps, 1);
    EXPECT_EQ(_InGameBase.inracewindows, 1);
    std::vector<cCar *> cars = Cars();
    ASSERT_EQ(cars.size(), 4u) << "the player and three computer cars";
    EXPECT_EQ(ComputerDistances().size(), 3u);
    EXPECT_NE(Game_GetFlags() & GAME_COUNTDOWN, 0u) << "held at the start";
    EXPECT_NE(_RaceRun.levelreplay, nullptr) << "the race is recorded";
    for (const T_XGAME_HANDLER *view : {_InGameBase.handlers[0]}) {
        ASSERT_NE(view, nullptr);
        for (t_Window *mirror : view->mirrors) {
            EXPECT_TRUE(mirror != nullptr && IsWindow(mirror));
        }
    }
    const uint32_t release = DriveUntil([] { return (Game_GetFlags() & GAME_COUNTDOWN) == 0; }, 400, 50);
    EXPECT_EQ(release, 316u) << "the fifth lamp's tick";
    const std::vector<float> start = ComputerDistances();
    Drive(300, 100);
    const std::vector<float> now = ComputerDistances();
    ASSERT_EQ(now.size(), 3u);
    const T_TRACK *path = GetTrack(Game_GetWorldTracks(), 0);
    ASSERT_NE(path, nullptr);
    for (size_t i = 0; i < now.size(); i++) {
        // The distance starts again at the path's first point, which lies just ahead of the grid.
        const float gone = now[i] >= start[i] ? now[i] - start[i] : now[i] + path->length - start[i];
        EXPECT_GT(gone, 10.0f) << "computer car " << i << " leaves the grid";
        EXPECT_LT(gone, 200.0f);
    }
}

TEST_F(RaceViews, ATimeLimitSetOnPrepareEndsTheRace)
{
    ASSERT_NE(OpenRace(), nullptr);
    EndQuickRace();
    ASSERT_FALSE(Game_RaceRuns());
    Start(RUNMODE_RACE, TimedLevelMessage);
    ASSERT_NE(Game_GetViewWindow(0), nullptr);
    EXPECT_EQ(_GameBase.rules.bytes[RULE_PREPARED_A], 1) << "the game's own prepare step ran too";
    EXPECT_EQ(_InGameBase.timeleft.load(), 2000u);
    const uint32_t ticks = DriveUntil([] { return _InGameBase.raceover.load() != 0; }, 1000);
    EXPECT_EQ(ticks, 125u) << "2,000 ms of 16 ms ticks";
    EXPECT_EQ(_InGameBase.raceover.load(), 1u) << "the time ran out";
}

TEST_F(RaceViews, ClosingTheWindowEndsTheSessionAndTheHomePageStartsTheNextRace)
{
    t_Window *first = OpenRace();
    ASSERT_NE(first, nullptr);
    Drive(400);
    SendWindowMessage(first, 0, ACT_TERMINATE, nullptr);
    EXPECT_EQ(Sessions(), 1u);
    EXPECT_EQ(RaceEnds(), 1u) << "the race ended once";
    EXPECT_EQ(CountLogged("Start Level TestRing"), 2u) << "the home page started the next race";
    t_Window *next = Game_GetViewWindow(0);
    EXPECT_TRUE(next != nullptr && next != first && IsWindow(next));
    EXPECT_EQ(Cars().size(), 4u);
}

// The install's scene settings: the weld tolerance 0.000001 before its scenes, the player's
// scene detail as the scene module's detail byte (its LOD bias); each view draws with its own
// detail byte, 0xF6 (-10) in the presentation (run mode 0).
TEST_F(RaceViews, TheInstallAndTheViewsGiveTheSceneModuleItsSettings)
{
    ASSERT_NE(OpenRace(), nullptr);
    EndQuickRace();
    _VisionBase.loadtolerance = 0.001f;
    _VisionBase.lodbias = 0;
    Game_GetActivePlayer()->fixed.SceneDetail = -3;
    Start(RUNMODE_RACE, Game_InRaceWindowMessage);
    ASSERT_NE(Game_GetViewWindow(0), nullptr);
    EXPECT_FLOAT_EQ(_VisionBase.loadtolerance, 0.000001f);
    // The dashboard's viewport renders after the view with its own bias: left out here.
    cCar *car = Game_GetActivePlayer()->Car;
    ASSERT_NE(car, nullptr);
    t_scene *dash = car->cardisplay.dashscene;
    car->cardisplay.dashscene = nullptr;
    Drive(10, 1);
    EXPECT_EQ(_InGameBase.handlers[0]->detail, uint8_t(-3));
    EXPECT_EQ(_VisionBase.lodbias, -3) << "the view's detail byte";
    _InGameBase.runmode = RUNMODE_PRESENTATION;
    Drive(1, 1);
    EXPECT_EQ(_VisionBase.lodbias, -10) << "0xF6 in the presentation";
    _InGameBase.runmode = RUNMODE_RACE;
    car->cardisplay.dashscene = dash;
    Game_GetActivePlayer()->fixed.SceneDetail = 0;
}

TEST_F(RaceViews, InRaceWindowsAsOneTable)
{
    ASSERT_NE(OpenRace(), nullptr);
    EndQuickRace();
    T_PLAYER *first = Game_GetActivePlayer();
    ASSERT_NE(first, nullptr);
    T_PLAYER *second = Game_CreateNewLocalPlayer("Second", first->fixed.CategoryId, 1);
    ASSERT_NE(second, nullptr);
    Game_SetActivePlayer(first, 0);
    Game_SetActivePlayer(second, 1);
    {
        SCOPED_TRACE("two views: closing one removes only it, closing the second ends the race");
        Start(RUNMODE_RACE, Game_InRaceWindowMessage, 2);
        t_Window *a = Game_GetViewWindow(0), *b = Game_GetViewWindow(1);
        ASSERT_TRUE(a != nullptr && b != nullptr);
        EXPECT_EQ(_InGameBase.inracewindows, 2);
        EXPECT_EQ(Cars().size(), 5u) << "two players and three computer cars";
        SendWindowMessage(b, 0, ACT_TERMINATE, nullptr);
        EXPECT_FALSE(IsOpenWindow(b));
        EXPECT_TRUE(IsOpenWindow(a));
        EXPECT_EQ(_InGameBase.inracewindows, 1);
        EXPECT_NE(_GameBase.level.scene, nullptr) << "the race goes on";
        SendWindowMessage(a, 0, ACT_TERMINATE, nullptr);
        EXPECT_FALSE(IsOpenWindow(a));
        EXPECT_EQ(_GameBase.level.scene, nullptr) << "the level freed";
        EXPECT_FALSE(Game_RaceRuns());
        EXPECT_EQ(RaceEnds(), 2u) << "the quick race's end and this one";
    }
    {
        SCOPED_TRACE("a close for a window being removed does nothing");
        Start(RUNMODE_RACE, TwiceClosedMessage);
        t_Window *a = Game_GetViewWindow(0);
        ASSERT_NE(a, nullptr);
        SendWindowMessage(a, 0, ACT_TERMINATE, nullptr);
        EXPECT_EQ(RaceEnds(), 3u) << "the race ended once";
        EXPECT_EQ(_GameBase.level.scene, nullptr);
    }
    {
        SCOPED_TRACE("Escape in the presentation opens the in-race menu without pausing");
        Start(RUNMODE_PRESENTATION, Game_InRaceWindowMessage);
        t_Window *a = Game_GetViewWindow(0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(Game_GetFlags() & GAME_COUNTDOWN, 0u) << "no countdown in run mode 0";
        const uint32_t menus = Game_CountStandIn("Game_OpenPostRacePage");
        T_KEY_MSG escape{0x1B, 0};
        EXPECT_EQ(SendWindowMessage(a, 0, ACT_KEY, &escape), 1u);
        EXPECT_EQ(Game_CountStandIn("Game_OpenPostRacePage"), menus + 1);
        EXPECT_EQ(Game_GetFlags() & GAME_PAUSED, 0u);
        EXPECT_EQ(Game_GetViewWindow(0), a) << "the race stays";
        T_KEY_MSG typed{0x1B, 0x80};
        EXPECT_EQ(SendWindowMessage(a, 0, ACT_KEY, &typed), 1u) << "the keyboard player's own Escape";
        EXPECT_EQ(Game_CountStandIn("Game_OpenPostRacePage"), menus + 1) << "taken without effect";
        T_KEY_MSG other{'x', 0};
        EXPECT_EQ(SendWindowMessage(a, 0, ACT_KEY, &other), 0u);
    }
    {
        SCOPED_TRACE("the world editor opened twice opens once, docked left");
        t_Window *a = Game_GetViewWindow(0);
        ASSERT_NE(a, nullptr);
        SendWindowMessage(a, INGAME_WORLD, ACT_LMOUSE_UP, nullptr);
        SendWindowMessage(a, INGAME_WORLD, ACT_LMOUSE_UP, nullptr);
        EXPECT_EQ(Game_CountStandIn("Game_OpenWorldEditorWindow"), 1u);
        EXPECT_NE(FindWindowInTree(&a->children, GAME_DOCK_LEFT), nullptr);
        SendWindowMessage(a, INGAME_CAMERAS, ACT_LMOUSE_UP, nullptr);
        EXPECT_EQ(Game_CountStandIn("Game_OpenCameraEditorWindow"), 0u) << "one editor docked at a time";
        SendWindowMessage(a, 0, ACT_TERMINATE, nullptr);
        EXPECT_EQ(_GameBase.level.scene, nullptr);
    }
}

}  // namespace
