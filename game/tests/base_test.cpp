// The game base's small services as one table: the calendar's carries and month rule, the
// equalised random pick, the flag toggle; then the game clock's stopwatches, the categories,
// the skins and the flag word's publication.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "car/gameservices.h"
#include "exec/lists.h"
#include "exec/tests/testing.h"
#include "game/gamebase.h"
#include "geodex/numbers.h"

namespace {

// Fixed-width fields let a whole date and time be compared as one string. The month is printed as
// stored, counted from 0, so the first month of 2009 reads "2009-00-01".
std::string DateTime(const T_DATE &d, const T_TIME &t)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", unsigned(d.year), unsigned(d.month),
                  unsigned(d.day), unsigned(t.hours), unsigned(t.minutes), unsigned(t.seconds));
    return text;
}

// The date and time after Game_IncTime adds the hours, minutes and seconds.
std::string AfterIncTime(T_DATE d, T_TIME t, uint8_t hours, uint8_t minutes, uint8_t seconds)
{
    // d and t are this function's own copies, changed in place through the pointers, so a carry
    // out of the time shows up in the date of the returned string.
    Game_IncTime(&d, &t, hours, minutes, seconds);
    return DateTime(d, t);
}

// The record adds nothing to its t_Node, and sizeof(Node) is the size given to both NewTail and
// EmptyList.
struct Node {
    t_Node node;
};

// A list of three nodes "a", "b", "c" (records on the C heap through exec's allocator).
struct ThreeNodes {
    t_List list{};
    ThreeNodes()
    {
        InitList(&list, "three", nullptr, 0);
        for (const char *name : {"a", "b", "c"}) {
            // The cast is there for NewTail's non-const name parameter. The names are string
            // literals, which must not be written through.
            NewTail(&list, sizeof(Node), const_cast<char *>(name));
        }
    }
    ~ThreeNodes() { EmptyList(&list, sizeof(Node)); }
};

// Every result is reduced to a string, so services with different return types fit one table and
// one comparison.
struct Case {
    const char *why;
    std::function<std::string()> got;
    std::string want;
};

TEST(GameBase, SmallServicesAsOneTable)
{
    // Building the table stores the lambdas without calling them; the services run in the loop at
    // the end, row by row.
    const Case cases[] = {
        {"59:59 plus one second carries into the hour",
         [] { return AfterIncTime({2008, 3, 1}, {12, 59, 59}, 0, 0, 1); }, "2008-03-01 13:00:00"},
        {"23 h plus one hour is hour 0 of the next day",
         [] { return AfterIncTime({2008, 3, 1}, {23, 10, 5}, 1, 0, 0); }, "2008-03-02 00:10:05"},
        {"one minute, as the menu header adds it",
         [] { return AfterIncTime({2008, 3, 1}, {12, 0, 0}, 0, 1, 0); }, "2008-03-01 12:01:00"},
        {"28 of month 2 in 2008 (a multiple of 4): day 29",
         [] {
             T_DATE d{};
             T_TIME t{};
             Game_SetDate(&d, 2008, 2, 28);
             Game_NextDay(&d);
             return DateTime(d, t);
         },
         "2008-02-29 00:00:00"},
        {"28 of month 2 in 2007: day 1 of month 3",
         [] {
             T_DATE d{2007, 2, 28};
             T_TIME t{};
             Game_NextDay(&d);
             return DateTime(d, t);
         },
         "2007-03-01 00:00:00"},
        {"odd months have 31 days (the designed rule, months from 0)",
         [] {
             T_DATE d{2008, 1, 30};
             T_TIME t{};
             Game_NextDay(&d);
             // The first result has to be formatted before the second call overwrites d: day 30
             // goes to 31, and 31 to day 1 of month 2.
             const std::string first = DateTime(d, t);
             Game_NextDay(&d);
             return first + " " + DateTime(d, t);
         },
         "2008-01-31 00:00:00 2008-02-01 00:00:00"},
        {"after month 11 comes month 0 of the next year",
         [] {
             T_DATE d{2008, 11, 31};
             T_TIME t{};
             // 23:59:59 on the last day of month 11 makes one added second carry through minute,
             // hour, day, month and year in a single call.
             Game_SetTime(&t, 23, 59, 59);
             Game_IncTime(&d, &t, 0, 0, 1);
             return DateTime(d, t);
         },
         "2009-00-01 00:00:00"},
        {"counters {2, 0, 0} never give the first node and end {2, 1, 1}",
         [] {
             std::string out;
             // The list and the counters are rebuilt for each seed, so the seed is the one thing
             // that differs between rounds.
             for (uint32_t seed = 1; seed <= 64; seed++) {
                 SeedRandom(seed);
                 ThreeNodes three;
                 // The first node starts two picks ahead. Picking b gives {2, 1, 0} and picking c
                 // gives {2, 0, 1}; the second pick must then take the other one, which ends at
                 // {2, 1, 1}. Which of the two comes first is left open.
                 uint32_t counters[3] = {2, 0, 0};
                 std::string picks;
                 for (int i = 0; i < 2; i++) {
                     const t_Node *n = Game_PickRandomNodeWithEqualise(&three.list, counters);
                     // A null pick is recorded as "-" rather than dereferenced, so it can be read
                     // in the failure text.
                     picks += n != nullptr ? n->name : "-";
                 }
                 const std::string end = std::to_string(counters[0]) + std::to_string(counters[1]) +
                                         std::to_string(counters[2]);
                 // Text is added for failing seeds alone, so an empty string means that all 64
                 // passed and a failure names its seeds.
                 if (picks.find('a') != std::string::npos || end != "211") {
                     out += "seed " + std::to_string(seed) + ": " + picks + " " + end + "; ";
                 }
             }
             return out.empty() ? std::string("never a, always 211") : out;
         },
         "never a, always 211"},
        {"an empty list gives no node",
         [] {
             t_List empty{};
             InitList(&empty, "empty", nullptr, 0);
             // C++ has no zero-length array, so one counter is passed although the list has no
             // nodes.
             uint32_t counters[1] = {0};
             return std::string(Game_PickRandomNodeWithEqualise(&empty, counters) == nullptr ? "null" : "a node");
         },
         "null"},
        {"0x3 with 0x6 sets them (0x7, 1), again clears them (0x1, 0)",
         [] {
             uint32_t word = 0x3;
             // Of the mask 0x6, bit 0x2 is already set and 0x4 is not. A partly set mask counts as
             // not set, so both bits end up set: 0x7, result 1. The second call finds both set and
             // clears them: 0x1, result 0. Bit 0x1 lies outside the mask and survives both.
             const uint8_t first = Game_ChangeAndSet(&word, 0x6);
             char text[32];
             std::snprintf(text, sizeof(text), "%#x %u ", word, unsigned(first));
             // The text is copied out because the buffer is used again for the second call.
             std::string out = text;
             const uint8_t second = Game_ChangeAndSet(&word, 0x6);
             std::snprintf(text, sizeof(text), "%#x %u", word, unsigned(second));
             return out + text;
         },
         "0x7 1 0x1 0"},
    };
    for (const Case &c : cases) {
        // EXPECT_EQ lets the remaining rows run after a failure, and c.why tells which row it was.
        EXPECT_EQ(c.got(), c.want) << c.why;
    }
}

TEST(GameBase, StopwatchesRunOnTheGameClock)
{
    Game_ClearInGameBase();
    T_TIMEUNIT watch{};
    // The clock is set by hand, so the elapsed time is exactly 1480 - 1000 = 480 whatever the
    // speed of the machine.
    _InGameBase.gameclock = 1000;
    Game_StartFTimeUnit(&watch);
    _InGameBase.gameclock = 1480;
    EXPECT_EQ(Game_StopFTimeUnit(&watch), 480u);
    EXPECT_EQ(watch.start, 1000u);
    EXPECT_EQ(watch.end, 1480u);
    Game_ClearInGameBase();
}

TEST(GameBase, FlagsArePublishedAtOnce)
{
    Game_ClearGameBase();
    // The return value is the whole flag word after the change, not the bits that changed.
    EXPECT_EQ(Game_SetFlags(GAME_DAMAGE | GAME_IN_RACE), GAME_DAMAGE | GAME_IN_RACE);
    EXPECT_EQ(uint32_t(_GameCarBase.flags), GAME_DAMAGE | GAME_IN_RACE);
    // Nothing is called between setting the flags and reading both copies, so Game_SetFlags itself
    // has to write them.
    EXPECT_EQ(uint32_t(_GameDynamicsBase.flags), GAME_DAMAGE | GAME_IN_RACE);
    EXPECT_EQ(Game_ClearFlags(GAME_IN_RACE), GAME_DAMAGE);
    EXPECT_EQ(uint32_t(_GameCarBase.flags), GAME_DAMAGE);
    Game_ClearGameBase();
    EXPECT_EQ(uint32_t(_GameCarBase.flags), 0u) << "a cleared base publishes a clear word";
}

// Categories by id, and a skin picked from the vehicle's list, or "Black".
TEST(GameBase, CategoriesAndSkins)
{
    exectest::CatchLog();
    // The clear comes before the InitList calls, which set up lists inside the base, and leaves no
    // active category for the null check further down.
    Game_ClearGameBase();
    InitList(&_GameBase.categories, "Game Categories", Game_FreeCategoryNode, 0);
    InitList(&_GameBase.vehiculeskins, "VehiculeSkins", Game_FreeSkinListNode, 0);
    // The cast relies on the list node standing at the very start of the record.
    auto *category = reinterpret_cast<T_GAME_CATEGORY *>(
        NewTail(&_GameBase.categories, sizeof(T_GAME_CATEGORY), const_cast<char *>("Jets")));
    // The id differs from the category's position in the list, which is 0, so a lookup by position
    // would not pass.
    category->id = 2;
    InitList(&category->vehicules, "Game Vehicules", Game_FreeNameNode, 0);
    InitList(&category->worlds, "Game Worlds", Game_FreeNameNode, 0);
    InitList(&category->championships, "Championships", Game_FreeNameNode, 0);
    InitList(&category->modes, "Game Modes", Game_FreeNameNode, 0);
    auto *car = reinterpret_cast<T_GAME_NAME_NODE *>(NewTail(&category->vehicules, sizeof(T_GAME_NAME_NODE), nullptr));
    // The node is created without a name; AllocString fills the record's own text, and its result
    // becomes the node's name.
    car->node.name = AllocString("TestCar", &car->text);
    // Addresses are compared: the getters must hand out the category's own lists, not copies.
    EXPECT_EQ(Game_GetCategoryCarListById(2), &category->vehicules);
    EXPECT_EQ(Game_GetCategoryLevelListById(2), &category->worlds);
    EXPECT_EQ(Game_GetCategoryModeListById(2), &category->modes);
    EXPECT_EQ(Game_GetCategoryCarListById(3), nullptr) << "no category of that id";
    EXPECT_EQ(Game_GetCategoryCarList(), nullptr) << "no active category";
    _GameBase.activecategory = category;
    EXPECT_EQ(Game_GetActiveCategory(), category);
    EXPECT_EQ(Game_GetCategoryCarList(), &category->vehicules);

    auto *skins = reinterpret_cast<T_GAME_SKIN_LIST *>(NewTail(&_GameBase.vehiculeskins, sizeof(T_GAME_SKIN_LIST), nullptr));
    // The skin list is found by its node name, which must equal the vehicle's name; "OtherCar"
    // below has no such node.
    skins->node.name = AllocString("TestCar", &skins->texts[0]);
    InitList(&skins->skins, "Skins", Game_FreeNameNode, 0);
    auto *red = reinterpret_cast<T_GAME_NAME_NODE *>(NewTail(&skins->skins, sizeof(T_GAME_NAME_NODE), nullptr));
    red->node.name = AllocString("Red", &red->text);
    uint32_t testcar[1] = {0};
    // The outer array is indexed by vehicle and the inner one by skin, so one vehicle with one
    // skin needs one of each.
    uint32_t *counters[1] = {testcar};
    T_AUTO_PLAYER_CREATE create{};
    // With a single skin the random pick has one possible outcome, so no seed is needed, and its
    // counter goes from 0 to 1.
    Game_PickRandomSkinOf("TestCar", counters, &create);
    EXPECT_STREQ(create.skin, "Red");
    EXPECT_EQ(testcar[0], 1u);
    // create still holds "Red" from the call before, so "Black" has to be written by this one.
    Game_PickRandomSkinOf("OtherCar", counters, &create);
    EXPECT_STREQ(create.skin, "Black") << "a vehicle without skins";
    Game_PickRandomSkin(nullptr, counters, &create);
    EXPECT_STREQ(create.skin, "Black") << "a player without a vehicle";

    // The list heads live in _GameBase, so the nodes are released before the base is cleared.
    // Until then activecategory still points at the removed category and must not be used.
    EmptyList(&_GameBase.vehiculeskins, sizeof(T_GAME_SKIN_LIST));
    EmptyList(&_GameBase.categories, sizeof(T_GAME_CATEGORY));
    Game_ClearGameBase();
    SetPrintfPipe(nullptr);
}

}  // namespace
