// Reward records: the element names a level or championship gives, their bitmaps and the
// stored access values; the "Rewards" and "Event" sections of level and championship
// scripts, and the unlocking into a player's access table.
#include <algorithm>

#include "application/apphooks.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/script.h"
#include "game/players/players.h"
#include "game/records/records.h"
#include "limner/bitmap.h"

namespace {

// The codes RewardCommand tells its words apart by; both tables draw on one enum, so EV_LEVELS is
// 3 and cannot be mistaken for a reward code.
enum : uint16_t { RW_REWARDS, RW_BITMAPS, RW_ACCESS, EV_LEVELS };

const T_SCRIPT_COMMAND kRewardCommands[] = {
    {"REWARDS", RW_REWARDS, SCRIPT_ALL_PARAMS},
    {"BITMAPS", RW_BITMAPS, SCRIPT_ALL_PARAMS},
    {"ACCESS", RW_ACCESS, SCRIPT_ALL_PARAMS},
    {nullptr, 0, 0},
};

const T_SCRIPT_COMMAND kEventCommands[] = {
    {"LEVELS", EV_LEVELS, SCRIPT_ALL_PARAMS},
    {nullptr, 0, 0},
};

// The record or list the section being read fills (scripts are read on one thread at a time).
thread_local T_REWARD_RECORD *reading = nullptr;
thread_local t_List *readinglevels = nullptr;

// Makes a record usable on first touch. A null head in either list sets up both lists and also
// resets values and count, so this has to run before anything is stored in the record.
void EnsureLists(T_REWARD_RECORD *record)
{
    if (record->elements.head == nullptr || record->bitmaps.head == nullptr) {
        Game_InitRewardRecord(record);
    }
}

template <typename F>
void ForEachParam(t_sList *params, F &&f)
{
    // The node whose succ is null closes the list and holds no parameter, so the walk stops before
    // it. The next node is read after f returns, so f must not free the parameter it is given.
    for (t_sNode *p = params->head; p != nullptr && p->succ != nullptr; p = p->succ) {
        f(reinterpret_cast<T_SCRIPT_PARAM *>(p));
    }
}

// Adds without looking for the same name; a caller that wants each name once checks first. If no
// node can be made, the name is dropped.
void AppendName(t_List *list, const char *name)
{
    auto *node = reinterpret_cast<T_GAME_NAME_NODE *>(NewTail(list, sizeof(T_GAME_NAME_NODE), nullptr));
    if (node != nullptr) {
        // The node's name points at the string held in its own text, which is what lets FindNode
        // match it later.
        node->node.name = AllocString(name, &node->text);
    }
}

void StoreAccess(T_REWARD_RECORD *r, uint32_t value)
{
    // Values past REWARD_VALUES are dropped, which keeps count within the array allocated below.
    if (r->count >= REWARD_VALUES) {
        return;
    }
    // The array is made at the first value, so a record without ACCESS words keeps values null and
    // count 0.
    if (r->values == nullptr) {
        r->values = static_cast<uint32_t *>(AllocMemC(sizeof(uint32_t) * (REWARD_VALUES + 1)));
        if (r->values == nullptr) {
            return;
        }
    }
    // A value already stored takes no second slot: 5, 7, 5 leaves count at 2.
    if (std::find(r->values, r->values + r->count, value) == r->values + r->count) {
        r->values[r->count++] = value;
    }
}

void RewardCommand(uint32_t code, t_sList *params)
{
    T_REWARD_RECORD *r = reading;
    if (r == nullptr) {
        return;
    }
    ForEachParam(params, [&](T_SCRIPT_PARAM *p) {
        const char *word = p->text.text;
        if (word == nullptr || word[0] == 0) {
            return;
        }
        if (code == RW_REWARDS) {
            Game_AddElementName(r, word, 0);
        } else if (code == RW_BITMAPS) {
            // A bitmap named twice is kept once, so the positions Game_LoadElementBitmap counts by
            // follow the first mention of each name.
            if (FindNode(r->bitmaps.head, word) == nullptr) {
                AppendName(&r->bitmaps, word);
            }
        } else {
            // GetIntParam moves the cursor it is given, so it gets a local one for each parameter.
            t_sNode *cursor = &p->node;
            StoreAccess(r, uint32_t(GetIntParam(&cursor)));
        }
    });
}

void EventCommand(uint32_t, t_sList *params)
{
    if (readinglevels == nullptr) {
        return;
    }
    ForEachParam(params, [&](T_SCRIPT_PARAM *p) {
        if (p->text.text != nullptr && p->text.text[0] != 0) {
            // Names are not compared here: a level listed twice gives two entries, and so two
            // events of the championship.
            AppendName(readinglevels, p->text.text);
        }
    });
}

}  // namespace

void Game_InitRewardRecord(T_REWARD_RECORD *record)
{
    InitList(&record->elements, "Elements", Game_FreeElementNode, 0);
    InitList(&record->bitmaps, "Bitmaps", Game_FreeNameNode, 0);
    record->values = nullptr;
    record->count = 0;
}

// Frees what the record holds but not the record itself. Clearing values and count lets
// StoreAccess allocate a new array afterwards.
void Game_EmptyRewardRecord(T_REWARD_RECORD *record)
{
    if (record == nullptr) {
        return;
    }
    EnsureLists(record);
    EmptyList(&record->elements, sizeof(T_GAME_ELEMENT));
    EmptyList(&record->bitmaps, sizeof(T_GAME_NAME_NODE));
    FreeMemSafe(record->values);
    record->values = nullptr;
    record->count = 0;
}

// Adds to what the record already holds; a caller that wants only this script's rewards empties
// the record first, as Game_ReadChampionship does.
void Game_ReadLevelRewards(T_REWARD_RECORD *record, t_Script *levelscript)
{
    if (record == nullptr || levelscript == nullptr) {
        return;
    }
    EnsureLists(record);
    // RewardCommand is not passed the record, so it is set here for the length of the read and
    // cleared after it; with it null the command does nothing.
    reading = record;
    ReadScript(levelscript, "Rewards", kRewardCommands, RewardCommand, 1);
    reading = nullptr;
}

void Game_ReadChampionship(t_List *levels, t_Script *championship)
{
    if (levels == nullptr || championship == nullptr) {
        return;
    }
    if (levels->head == nullptr) {
        InitList(levels, "Levels", Game_FreeNameNode, 0);
    }
    readinglevels = levels;
    ReadScript(championship, "Event", kEventCommands, EventCommand, 1);
    readinglevels = nullptr;
    T_REWARD_RECORD *rewards = &_GameBase.championshiprewards;
    // The championship rewards are one shared record, emptied so that those of the championship
    // read before do not stay in it.
    Game_EmptyRewardRecord(rewards);
    Game_ReadLevelRewards(rewards, championship);
    // The count covers the whole list, names already in it included. It is capped to fit 16 bits:
    // 70000 entries give 65535, where a plain cast would give 4464.
    _GameBase.championshipevents = uint16_t(std::min<uint32_t>(CountListEntries(levels), 0xFFFF));
}

// Returns the entry of that name, new or old, or null for an empty name or when no node can be
// made. An entry already there keeps its state: added with 0 and asked for again with 2, it stays
// 0.
T_GAME_ELEMENT *Game_AddElementName(T_REWARD_RECORD *record, const char *name, uint32_t state)
{
    if (record == nullptr || name == nullptr || name[0] == 0) {
        return nullptr;
    }
    EnsureLists(record);
    if (t_Node *found = FindNode(record->elements.head, name)) {
        return reinterpret_cast<T_GAME_ELEMENT *>(found);
    }
    auto *element = reinterpret_cast<T_GAME_ELEMENT *>(NewTail(&record->elements, sizeof(T_GAME_ELEMENT), nullptr));
    if (element != nullptr) {
        element->node.name = AllocString(name, &element->name);
        element->state = state;
    }
    return element;
}

// Gives the player every element whatever its state, unlike Game_GiveUnlockedElements, which
// passes on only those with state 0. The names go to the player and the record is left as it was.
void Game_UnlockRewards(T_REWARD_RECORD *record, T_PLAYER *player)
{
    if (record == nullptr || player == nullptr || record->elements.head == nullptr) {
        return;
    }
    for (t_Node *n = record->elements.head; n->succ != nullptr; n = n->succ) {
        Game_AddPlayerAccess(player, n->name);
    }
}

void Game_GiveUnlockedElements(t_List *elements, T_PLAYER *player)
{
    if (elements == nullptr || player == nullptr || elements->head == nullptr) {
        return;
    }
    for (t_Node *n = elements->head; n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<T_GAME_ELEMENT *>(n)->state == 0) {
            Game_AddPlayerAccess(player, n->name);
        }
    }
}

T_BITMAP *Game_LoadElementBitmap(T_REWARD_RECORD *record, uint32_t n)
{
    // n counts from 0 and is checked against the list before stepping, so 3 bitmaps allow 0 to 2.
    // An n out of range returns null without a log line, a missing resource with one.
    if (record == nullptr || record->bitmaps.head == nullptr || n >= CountListEntries(&record->bitmaps)) {
        return nullptr;
    }
    const char *name = StepListEntries(&record->bitmaps, n)->name;
    APPLICATION_STATE *app = _GameBase.appstate;
    if (name == nullptr || ApplicationResourceExists(app, &_BitmapBase.bitmaps, name, 0) == 0) {
        myprintf(1, "Game_LoadElementBitmap: can't open %s", name != nullptr ? name : "");
        return nullptr;
    }
    return reinterpret_cast<T_BITMAP *>(OpenApplicationResource(app, &_BitmapBase.bitmaps, name, RF_SHARE, 0));
}
