// The shipped game data on the program's road: the game opened through the application module
// on the generated root at 800 x 600 and 1024 x 768 reads the generated Game.ini, its two text
// cell files and the enciphered "Game" and "Countries" tables, finds every face at the screen's
// scale and makes the "Default" player; the log holds no unknown command and no font warning.
// The texts name the category and every event quantity of the result pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/mtext.h"
#include "game/players/players.h"
#include "game/records/records.h"
#include "game/tests/game_fixture.h"
#include "intuition/intuition.h"

namespace {

using gametest::GameAppTest;

std::vector<std::string> Names(t_List *list)
{
    std::vector<std::string> names;
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        names.emplace_back(n->name != nullptr ? n->name : "(null)");
    }
    return names;
}

TEST_F(GameAppTest, ShippedGameDataLoadsAtBothScreenSizes)
{
    struct Size {
        uint16_t width, height;
        std::vector<std::string> fonts;
    };
    const Size sizes[] = {
        {800, 600, {"GameMenu12", "GameMenuSmall9", "GameDetail8", "GameSmall7", "GameMedium10", "GameBig16"}},
        {1024, 768, {"GameMenu15", "GameMenuSmall11", "GameDetail10", "GameSmall8", "GameMedium12", "GameBig20"}},
    };
    T_SCREEN_DESC &desc = _IntBase.screens[_IntBase.currentscreen].desc;
    const T_SCREEN_DESC saved = desc;
    for (const Size &size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        desc.width = size.width;
        desc.height = size.height;
        log.clear();
        ASSERT_NE(OpenGame(), nullptr);
        EXPECT_EQ(CountLogged("Cannot find entry"), 0u);
        EXPECT_EQ(CountLogged("Could not find font"), 0u);
        EXPECT_EQ(CountLogged("Game_OpenFonts"), 0u) << "every face opens";
        EXPECT_EQ(CountLogged("InstallMText: Could not open"), 0u);
        EXPECT_EQ(CountLogged("Could not find section"), 0u);
        EXPECT_EQ(CountLogged("OpenGameScript:"), 0u);
        EXPECT_FLOAT_EQ(_GameBase.vscale, float(size.height) / 1200.0f);
        for (uint32_t i = 0; i < GAME_FONTS; i++) {
            EXPECT_EQ(std::string(_GameBase.fontnames[i].text != nullptr ? _GameBase.fontnames[i].text : ""),
                      size.fonts[i]);
            EXPECT_NE(_GameBase.fonts[i], nullptr);
        }
        // The category, named by the enciphered game texts.
        ASSERT_EQ(CountListEntries(&_GameBase.categories), 1u);
        T_GAME_CATEGORY *category = Game_FindCategoryById(2);
        ASSERT_NE(category, nullptr);
        EXPECT_STREQ(category->node.name, "Jet Cars");
        EXPECT_EQ(Names(&category->vehicules), (std::vector<std::string>{"TestCar"}));
        EXPECT_EQ(Names(&category->worlds), (std::vector<std::string>{"TestRing"}));
        EXPECT_EQ(Names(&category->modes), (std::vector<std::string>{"TRAINING", "RACE", "ARCADE", "DUEL",
                                                                     "CHAMPIONSHIP", "TOURNAMENT"}));
        EXPECT_EQ(CountListEntries(&_GameBase.attract), 2u);
        EXPECT_EQ(CountListEntries(&_GameBase.credit), 3u);
        EXPECT_EQ(CountListEntries(&_GameBase.elements), 3u);
        EXPECT_STREQ(Game_GetCountryText(1), "France");
        // Every event quantity the result pages show is named by the enciphered game texts.
        for (uint32_t q = 0; q < EVENT_QUANTITIES; q++) {
            for (T_MTEXT *texts : {&_GameBase.gametexts, _GameBase.apptexts}) {
                ASSERT_NE(texts, nullptr);
                const std::string text = GetFieldInMText(texts, Game_GetEventTypeText(q));
                EXPECT_TRUE(text != "-" && text != "Invalid Multi Lang Table" && !text.empty()) << "quantity " << q;
            }
        }
        EXPECT_STREQ(GetFieldInMText(_GameBase.apptexts, Game_GetEventTypeText(5)), "Condition");
        // The start-up's player.
        T_PLAYER *player = Game_GetActivePlayer();
        ASSERT_NE(player, nullptr);
        EXPECT_STREQ(player->Name.text, "Default");
        EXPECT_STREQ(Game_GetPlayerVehicleName(player), "TestCar");
        EXPECT_EQ(_GameBase.activecategory, category);
        EXPECT_TRUE(Game_PlayerHasAccess(player, "TestRing"));
        EXPECT_FALSE(Game_PlayerHasAccess(player, "TestLoop")) << "a reward of 5 stays locked";
        CloseGame();
        EXPECT_TRUE(IsListEmpty(&_GameBase.players) || _GameBase.players.head == nullptr);
    }
    desc = saved;
}

}  // namespace
