// The game application opened through the application module: its seven steps in order, and
// the game window's messages as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "car/gameservices.h"
#include "game/app/zvx.h"
#include "game/frontend/frontend.h"
#include "game/players/players.h"
#include "game/tasks/tasks.h"
#include "game/tests/game_fixture.h"
#include "game/tests/startup_calls.h"
#include "online/online.h"

namespace {

using gametest::GameAppTest;

TEST_F(GameAppTest, OpensInItsSevenSteps)
{
    // One opened game serves all the checks down to CloseGame, after which the same fields are
    // read again to see that they were given back.
    t_Window *window = OpenGame();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindAppWindow(ZVX_NAME), window) << "the application's state holds the game window";
    EXPECT_EQ(_GameBase.OtherGameWindow, window);
    // Steps 1 and 5 log their names, in this order.
    std::vector<std::string> steps;
    for (const std::string &line : log) {
        for (const char *step : {"Opening ZVX Window", "Game_InstallControllerText", "OpenZVX_MenuResources",
                                 "ZVX_MakeAutoPilots", "ZVX_OpenHomePage"}) {
            // A match at position 0 only, so a line that merely mentions a step further in is not
            // counted.
            if (line.rfind(step, 0) == 0) {
                steps.emplace_back(step);
            }
        }
    }
    // The whole list is compared, so a step that is missing, logged twice or out of turn fails
    // here.
    EXPECT_EQ(steps, (std::vector<std::string>{"Opening ZVX Window", "Game_InstallControllerText",
                                               "OpenZVX_MenuResources", "ZVX_MakeAutoPilots", "ZVX_OpenHomePage"}));
    // The start-up makes "Default" and sets the volumes once more at its end, then step 5 in its
    // order. Only the front end's and the players' calls are compared.
    EXPECT_EQ(gametest::StartUpCallsOf(StandIns()), gametest::StartUpCalls());
    EXPECT_EQ(CountListEntries(&_GameBase.computerplayers), 15u);
    // Step 2 and 3: the folder and the texts.
    const auto *state = reinterpret_cast<APPLICATION_STATE *>(FindNode(_ApplicationBase.states.head, ZVX_NAME));
    // An assert, not an expect, because the next line reads through the pointer.
    ASSERT_NE(state, nullptr);
    EXPECT_STREQ(state->resourcepath.text, "ZVX");
    EXPECT_NE(_ZVXTexts.made, 0);
    EXPECT_EQ(_GameBase.apptexts, &_ZVXTexts);
    EXPECT_EQ(_OnlineBase.texts, &_ZVXTexts) << "the online texts come from the application's";
    // Step 4: what the start-up took of T_GAMEINIT.
    EXPECT_EQ(_GameBase.colour, GAME_COLOUR);
    EXPECT_EQ(_GameBase.newcategory, 2u);
    EXPECT_EQ(_GameBase.homepage, &ZVX_OpenHomePage);
    EXPECT_EQ(_GameBase.postrace, &ZVX_OpenPostRacePage);
    EXPECT_EQ(_GameBase.stepspertick, 1u);
    EXPECT_EQ(_GameCarBase.takeover, 1u) << "the car sees one physics frame a tick";
    EXPECT_NE(Game_GetFlags() & GAME_RUNNING, 0u);
    EXPECT_NE(_GameBase.maintask, nullptr);
    EXPECT_NE(_GameBase.pretask, nullptr);
    EXPECT_EQ(_GameBase.selection[0], 0u);
    EXPECT_EQ(_GameBase.selection[1], 0xFFFFFFFFu);
    // The menu resources of the generated root.
    for (T_TEXTURE *image : _GameBase.interface.images) {
        // Each slot of the array must be filled; one image that failed to load is enough to fail.
        EXPECT_NE(image, nullptr);
    }
    for (T_TEXTURE_BANK *bank : _GameBase.interface.banks) {
        EXPECT_NE(bank, nullptr);
    }
    EXPECT_EQ(_GameBase.interface.spare, nullptr);
    EXPECT_NE(_GameBase.interface.colour, nullptr);
    EXPECT_EQ(_GameBase.menutint, 0xFFFFFFFFu);
    // Step 7's other way: the close request ends it all.
    CloseGame();
    EXPECT_EQ(FindAppWindow(ZVX_NAME), nullptr);
    // From here on the checks mirror those above: what opening set must be null, zero or gone
    // again.
    EXPECT_EQ(Game_GetFlags() & GAME_RUNNING, 0u);
    EXPECT_EQ(_GameBase.maintask, nullptr);
    EXPECT_EQ(_OnlineBase.texts, nullptr);
    EXPECT_EQ(_ZVXTexts.made, 0);
    EXPECT_EQ(_GameBase.interface.images[0], nullptr);
    // Exactly one: a close that ran its ending twice would log the line twice.
    EXPECT_EQ(CountLogged("Game has terminated successfully"), 1u);
}

TEST_F(GameAppTest, AFileToOpenIsAnExportRequest)
{
    ASSERT_NE(OpenGame("Export.txt"), nullptr);
    EXPECT_EQ(Game_CountStandIn("Game_ExportFromCommandLine"), 1u);
    CloseGame();
    // Without this the count of 1 from the first opening would still stand, and the check for 0
    // below would fail.
    Game_ClearStandIns();
    ASSERT_NE(OpenGame(), nullptr);
    EXPECT_EQ(Game_CountStandIn("Game_ExportFromCommandLine"), 0u);
}

TEST_F(GameAppTest, WindowMessagesAsATable)
{
    // One row is one message sent to a freshly opened game; closes and reloads are the outcomes
    // expected, and a row with neither must leave the game as it was.
    struct Row {
        uint32_t message, item;
        bool inrace;
        bool closes, reloads;
        const char *why;
    };
    const Row rows[] = {
        {ACT_REQUESTER_OK, ZVX_EXIT_ITEM, false, true, false, "the quit requester's OK closes the game"},
        {ACT_REQUESTER_OK, 0x41, false, false, false, "an OK of another requester does not"},
        {ACT_TERMINATE, 0, false, true, false, "the close request closes it"},
        {ZVX_RELOAD_TEXTURES, 0, true, false, false, "0x8018 during a race does nothing"},
        {ZVX_RELOAD_TEXTURES, 0, false, false, true, "outside one it reloads the textures and opens the home page"},
        {0x8019, 0, false, false, false, "a message past 0x8018 is ignored"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // A row that does not close the game leaves it open for the next one, so each pass starts
        // by closing. The log is cleared after this, or the ending logged by this close would be
        // counted for the row.
        CloseGame();
        Game_ClearStandIns();
        log.clear();
        t_Window *window = OpenGame();
        ASSERT_NE(window, nullptr);
        if (row.inrace) {
            // Set after the opening, so that only the message handling sees a race.
            Game_SetFlags(GAME_IN_RACE);
        }
        // Opening the game already opens the home page, so the count is taken here and the row is
        // judged by what the message adds: nothing, or one on a reload.
        const uint32_t homepages = Game_CountStandIn("ZVX_OpenHomePage");
        T_TEXTURE *firstimage = _GameBase.interface.images[0];
        // The answer is 0 for every row, whether the message was acted on or ignored, so the
        // outcome has to be read from the records below.
        EXPECT_EQ(SendWindowMessage(window, row.item, row.message, nullptr), 0u);
        EXPECT_EQ(CountLogged("Game has terminated successfully"), row.closes ? 1u : 0u);
        // A closed window is freed: only the records that held it are read.
        EXPECT_EQ(_GameBase.GameWindow == window, !row.closes);
        EXPECT_EQ(FindAppWindow(ZVX_NAME) != nullptr, !row.closes);
        EXPECT_EQ((Game_GetFlags() & GAME_CLOSING) != 0, row.closes);
        EXPECT_EQ(Game_CountStandIn("ZVX_OpenHomePage"), homepages + (row.reloads ? 1u : 0u));
        // Compared with 0 or 1 and no starting count, which also holds the opening itself to
        // making no such call.
        EXPECT_EQ(Game_CountStandIn("Game_SetMenuBack"), row.reloads ? 1u : 0u);
        if (row.reloads) {
            // Only tested for not being null: a new texture may get the address of the freed one,
            // so comparing it with firstimage would prove nothing.
            EXPECT_NE(_GameBase.interface.images[0], nullptr) << "made again";
            EXPECT_NE(window->texture, nullptr) << "MainBack_1.jpg is the menu background";
        } else if (!row.closes) {
            // The same pointer shows that no reload took place.
            EXPECT_EQ(_GameBase.interface.images[0], firstimage) << "left as they were";
        }
        // Taken back so that the flag of a race row does not reach the next row's game.
        Game_ClearFlags(GAME_IN_RACE);
    }
}

TEST_F(GameAppTest, ActivationRestartsTheIdleStopwatchOnTheGameClock)
{
    t_Window *window = OpenGame();
    ASSERT_NE(window, nullptr);
    // Set by hand to a value other than 0, so that a stopwatch left at zero cannot pass for one
    // that was restarted.
    _InGameBase.gameclock = 4800;
    SendWindowMessage(window, 0, ACT_GAIN_CONTEXT, window);
    EXPECT_EQ(_GameBase.idlewatch.start, 4800u);
}

// The menu header with no font and no player calendar draws nothing and asks nothing.
TEST_F(GameAppTest, MenuHeaderWithTheShippedFontAndThePlayersCalendar)
{
    t_Window *window = OpenGame();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(_GameBase.fonts[GAME_DETAIL_FONT], nullptr) << "the shipped script names the detail face";
    T_PLAYER *player = Game_GetActivePlayer();
    ASSERT_NE(player, nullptr);
    T_DATE *date = nullptr;
    T_TIME *time = nullptr;
    // The two pointers lead into the player's own calendar, so the minute read after the header is
    // drawn shows the change without asking again.
    ASSERT_TRUE(Game_GetPlayerCalendar(player, &date, &time));
    // Copied before the call, as time->minutes itself moves on.
    const uint8_t minutes = time->minutes;
    ZVX_DisplayMenuHeader(window);
    // The sum is an int, and the cast brings it back to eight bits: 255 would give 0 and not 256.
    EXPECT_EQ(time->minutes, uint8_t(minutes + 1)) << "each header pass is a minute of the player's calendar";
    // No check follows, because the call with a null window only has to return.
    ZVX_DisplayMenuHeader(nullptr);
}

}  // namespace
