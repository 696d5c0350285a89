// The game base's lists: made by the start-up, emptied by the shut-down through each list's
// free function, in the designed order.
#include "game/gamebase.h"
#include "game/players/players.h"
#include "game/records/records.h"
#include "game/system/systemlists.h"

namespace {

// Makes and empties the lists of _GameBase from one table, whose row order is the order of both
// loops. Game_InitGameLists has to run before anything is put in a list. Game_EmptyGameLists first
// clears the records inside the level nodes, then hands each list that has a head to SubList or
// EmptyList with its node size. The nodes' own contents are released by the free function
// registered when the list was made.
struct GameList {
    t_List *list;
    const char *name;
    void (*free)(t_Node *);
    uint32_t size;       // of a node, for EmptyList
    bool anchored;       // also in the list of all lists
};

// A level's records node: its entries went with Game_ClearAllRecords, its name goes here.
void FreeLevelRecordsNode(t_Node *node)
{
    // The cast relies on the list node lying at the start of T_LEVEL_RECORDS. The node's name
    // pointer is cleared after the string is freed, so nothing later reads or frees it through the
    // node.
    FreeString(&reinterpret_cast<T_LEVEL_RECORDS *>(node)->name);
    node->name = nullptr;
}

// In the order the shut-down empties them; the start-up makes them in the base record's order.
const GameList *Lists(uint32_t *count)
{
    T_GAME_BASE &g = _GameBase;
    // Row order is behaviour here: the player lists go first, the element set near the end. Rows
    // with no free function also give size 0. A node type that gains owned memory needs its free
    // function changed, and one that changes type needs its size changed with it.
    static const GameList lists[] = {
        {&g.players, "Players", Game_FreePlayerNode, sizeof(T_PLAYER), true},
        {&g.computerplayers, "Computer Players", Game_FreePlayerNode, sizeof(T_PLAYER), true},
        {&g.networkplayers, "Network Players", Game_FreePlayerNode, sizeof(T_PLAYER), true},
        {&g.categories, "Game Categories", Game_FreeCategoryNode, sizeof(T_GAME_CATEGORY), false},
        {&g.titlevehicules, "Title Vehicules", nullptr, 0, false},
        {&g.attractlist, "Attract list", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.attractfiles, "Attract files", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.splashscreens, "Splash Screens", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.endscreens, "End Screens", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.creditfiles, "CreditFiles", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.attract, "Attract", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.credit, "Credit", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.music, "Music", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.titlelevels, "TitleLevels", Game_FreeTitleLevelNode, sizeof(T_GAME_TITLE_LEVEL), false},
        {&g.titlechampionship, "TitleChampionship", Game_FreeTitleLevelNode, sizeof(T_GAME_TITLE_LEVEL), false},
        {&g.levelrecords, "Level Records", FreeLevelRecordsNode, sizeof(T_LEVEL_RECORDS), false},
        {&g.vehiculeskins, "VehiculeSkins", Game_FreeSkinListNode, sizeof(T_GAME_SKIN_LIST), false},
        {&g.sounds, "Sounds", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
        {&g.controllertext, "Controller Text", Game_FreeControllerTextNode, sizeof(T_GAME_CONTROLLER_TEXT), false},
        {&g.saveplayers, "Save players", nullptr, 0, false},
        {&g.skinresources, "VehiculeSkin Resource", nullptr, 0, false},
        // The game's element set.
        {&g.elements, "Elements", Game_FreeElementNode, sizeof(T_GAME_ELEMENT), false},
        {&g.bitmaps, "Bitmaps", nullptr, 0, false},
        {&g.messages, "Messages", Game_FreeNameNode, sizeof(T_GAME_NAME_NODE), false},
    };
    *count = sizeof(lists) / sizeof(lists[0]);
    return lists;
}

}  // namespace

// Takes the table from top to bottom, so "Players" is made first and "Messages" last. The free
// function is stored with the list here, which is why the emptying below passes just the size.
void Game_InitGameLists()
{
    uint32_t count = 0;
    const GameList *lists = Lists(&count);
    for (uint32_t i = 0; i < count; i++) {
        if (lists[i].anchored) {
            AddList(lists[i].list, lists[i].name, lists[i].free, 0);
        } else {
            InitList(lists[i].list, lists[i].name, lists[i].free, 0);
        }
    }
}

void Game_EmptyGameLists()
{
    // The entries under each level must go while the level nodes still exist, because
    // FreeLevelRecordsNode releases just the node's name. Done after the loop, there would be no
    // nodes left to reach them through.
    if (_GameBase.levelrecords.head != nullptr) {
        Game_ClearAllRecords();
    }
    uint32_t count = 0;
    const GameList *lists = Lists(&count);
    for (uint32_t i = 0; i < count; i++) {
        // Lists with a null head are left alone; the same test guards the records above.
        if (lists[i].list->head == nullptr) {
            continue;
        }
        // Lists made with AddList are also in the list of all lists, so they have to leave by
        // SubList; EmptyList is for those made with InitList.
        if (lists[i].anchored) {
            SubList(lists[i].list, lists[i].size);
        } else {
            EmptyList(lists[i].list, lists[i].size);
        }
    }
}
