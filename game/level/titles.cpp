// The levels' title data: the "Title" section of each level script that a category lists, read
// once at start-up into "TitleLevels" and "TitleChampionship".
#include "car/autopilot.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/script.h"
#include "game/level/level.h"

namespace {

// InstallEventsDescription hands the world and championship names of each category to
// Game_ReadLevelTitles, which adds a node to the matching list and fills it from the level's
// script. ReadScript calls TitleHandler for the commands, and since the handler is not passed a
// node, the shared pointer reading names it for the length of that call. A name listed by several
// categories is read once per list.
enum : uint16_t { TITLE_NAME, TITLE_BITMAP, TITLE_LOADING, TITLE_ENDSCREEN, TITLE_INFO, TITLE_ACCESS };

const T_SCRIPT_COMMAND kTitleCommands[] = {
    {"NAME", TITLE_NAME, 1},           {"BITMAP", TITLE_BITMAP, 1}, {"LOADING", TITLE_LOADING, 1},
    {"ENDSCREEN", TITLE_ENDSCREEN, 1}, {"INFO", TITLE_INFO, 5},     {"ACCESS", TITLE_ACCESS, SCRIPT_ALL_PARAMS},
    {nullptr, 0, 0},
};

// The node being read; the reader runs on the main thread only.
T_GAME_TITLE_LEVEL *reading = nullptr;

void TitleHandler(uint32_t code, t_sList *params)
{
    if (reading == nullptr) {
        return;
    }
    const uint32_t count = CountSListEntries(params);
    t_sNode *cursor = params->head;
    // The node's texts in their order: the level name, NAME, LOADING, BITMAP, ENDSCREEN.
    uint32_t text = 0;
    // The codes cannot index the texts directly: TITLE_BITMAP is 1 but its text goes to slot 3,
    // while TITLE_LOADING is 2 and goes to slot 2.
    switch (code) {
    case TITLE_NAME:
        text = 1;
        break;
    case TITLE_LOADING:
        text = 2;
        break;
    case TITLE_BITMAP:
        text = 3;
        break;
    case TITLE_ENDSCREEN:
        text = 4;
        break;
    case TITLE_INFO:
        // A short INFO leaves all five values untouched instead of filling only some of them.
        if (count < 5) {
            myprintf(1, "Game_ReadLevelTitles: INFO of %s has %u of its 5 values", reading->node.name, count);
            return;
        }
        for (uint32_t &value : reading->info) {
            value = uint32_t(GetIntParam(&cursor));
        }
        return;
    default:
        return;                      // ACCESS: the access pages read it
    }
    if (count < 1) {
        return;
    }
    AllocString(GetStringParam(&cursor), &reading->texts[text]);
}

}  // namespace

// Returns the new node, or null for an empty name, a name already in the list or a lack of memory.
// A node whose script cannot be opened stays in the list with only its level name.
T_GAME_TITLE_LEVEL *Game_ReadLevelTitles(t_List *list, const char *levelname)
{
    if (list->head == nullptr) {
        InitList(list, nullptr, Game_FreeTitleLevelNode, 0);
    }
    if (levelname == nullptr || levelname[0] == 0 || FindNode(list->head, levelname) != nullptr) {
        return nullptr;
    }
    auto *node = static_cast<T_GAME_TITLE_LEVEL *>(AllocMemC(sizeof(T_GAME_TITLE_LEVEL)));
    if (node == nullptr || AllocString(levelname, &node->texts[0]) == nullptr) {
        // Reached with a null node as well as with one whose name could not be stored; it is not
        // in the list yet, so only its memory has to go.
        FreeMemSafe(node);
        myprintf(0, "Game_ReadLevelTitles: no memory for the title of %s", levelname);
        return nullptr;
    }
    // The name points into the node's own first text, which must therefore not be replaced while
    // the node is listed; FindNode above relies on it to spot duplicates.
    node->node.name = node->texts[0].text;
    AddTail(list, &node->node);
    t_Script *script = Game_OpenLevelScript(levelname);
    if (script == nullptr) {
        myprintf(1, "Game_ReadLevelTitles: no level script for %s", levelname);
        return node;
    }
    reading = node;
    ReadScript(script, "Title", kTitleCommands, TitleHandler, 1);
    reading = nullptr;
    RemoveResource(&script->resource);
    return node;
}

void InstallEventsDescription()
{
    for (t_Node *c = _GameBase.categories.head; c != nullptr && c->succ != nullptr; c = c->succ) {
        auto *category = reinterpret_cast<T_GAME_CATEGORY *>(c);
        for (t_Node *n = category->worlds.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            Game_ReadLevelTitles(&_GameBase.titlelevels, n->name);
        }
        for (t_Node *n = category->championships.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            Game_ReadLevelTitles(&_GameBase.titlechampionship, n->name);
        }
    }
}
