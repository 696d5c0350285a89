// The level records: the nodes of "Level Records", the insertion of a best time or score,
// the filtered search, the order of the lists and the walks by player name.
#include <cstring>

#include "exec/memory.h"
#include "game/records/records.h"
#include "game/records/recordwalks.h"

namespace {

// A list counts as set up once its head is non-null. An initialised but empty list still has a
// head, its end node, which is why the walks stop at a null succ and not at a null head.
bool Ready(const t_List *list)
{
    return list->head != nullptr;
}

using recordwalks::ForEachEntry;
using recordwalks::ForEachLevel;
using recordwalks::SameName;

// Every entry of the player's name, in both lists of every level.
template <typename F>
void ForEachEntryOf(const char *name, F &&f)
{
    ForEachLevel([&](T_LEVEL_RECORDS &level) {
        for (t_List *list : {&level.times, &level.scores}) {
            ForEachEntry(*list, [&](T_RECORD_ENTRY &e) {
                if (SameName(e.player.text, name)) {
                    f(e);
                }
            });
        }
    });
}

// A filter binds only where its mask bit is set, so a zero mask passes every entry. With
// RECORD_SAME_MODE | RECORD_SAME_LAPS (5), an entry of mode 2 and laps 3 passes for that mode and
// laps whatever its rank class.
bool Passes(const T_RACE_DESC &d, uint8_t laps, uint8_t gamemode, uint8_t rankclass, uint32_t mask)
{
    return ((mask & RECORD_SAME_MODE) == 0 || d.gamemode == gamemode) &&
           ((mask & RECORD_SAME_CLASS) == 0 || d.rankclass == rankclass) &&
           ((mask & RECORD_SAME_LAPS) == 0 || d.laps == laps);
}

// Strictly better: a lower time, a higher score.
bool Better(uint32_t candidate, uint32_t best, uint32_t list)
{
    // An equal value is not better: 65000 against a stored 65000 changes nothing.
    return list == RECORD_TIMES ? candidate < best : candidate > best;
}

uint32_t ValueOf(const T_RACE_DESC &d, uint32_t list)
{
    return list == RECORD_TIMES ? d.racetime : d.score;
}

T_RECORD_ENTRY *NewEntry(t_List &list, const T_BEST_TIME &entry)
{
    auto *e = reinterpret_cast<T_RECORD_ENTRY *>(NewTail(&list, sizeof(T_RECORD_ENTRY), nullptr));
    if (e == nullptr) {
        return nullptr;
    }
    // node.name points at the entry's own player text, not at a second copy, so whatever replaces
    // or frees that text has to set node.name too.
    e->node.name = AllocString(entry.player, &e->player);
    AllocString(entry.vehicle != nullptr ? entry.vehicle : "", &e->vehicle);
    e->desc = entry.desc;
    e->flags = RECORD_NEW;
    return e;
}

// best is both input and output: the caller seeds it with the worst value and each accepted entry
// tightens it. Since it outlives the call, one best can be carried across several levels; null
// then means that this level beat nothing found before.
T_RECORD_ENTRY *BestOf(T_LEVEL_RECORDS &level, const char *vehicle, const char *player, uint8_t laps,
                       uint8_t gamemode, uint8_t rankclass, uint32_t mask, uint32_t list, uint32_t *best)
{
    T_RECORD_ENTRY *found = nullptr;
    ForEachEntry(list == RECORD_TIMES ? level.times : level.scores, [&](T_RECORD_ENTRY &e) {
        const uint32_t v = ValueOf(e.desc, list);
        if (!Better(v, *best, list) || !Passes(e.desc, laps, gamemode, rankclass, mask)) {
            return;
        }
        if ((vehicle != nullptr && !SameName(e.vehicle.text, vehicle)) ||
            (player != nullptr && !SameName(e.player.text, player))) {
            return;
        }
        found = &e;
        *best = v;
    });
    return found;
}

}  // namespace

// ---- level records -------------------------------------------------------------------------------------

T_LEVEL_RECORDS *Game_FindLevelRecords(const char *levelname)
{
    if (levelname == nullptr || levelname[0] == 0 || !Ready(&_GameBase.levelrecords)) {
        return nullptr;
    }
    // The cast holds because node is the first member of T_LEVEL_RECORDS; T_RECORD_ENTRY is laid
    // out the same way for its casts.
    return reinterpret_cast<T_LEVEL_RECORDS *>(FindNode(_GameBase.levelrecords.head, levelname));
}

T_LEVEL_RECORDS *Game_GetLevelRecords(const char *levelname)
{
    if (levelname == nullptr || levelname[0] == 0) {
        return nullptr;
    }
    t_List &levels = _GameBase.levelrecords;
    // The list is set up on first use, before NewTail needs it; until then Game_FindLevelRecords
    // answers null for any name.
    if (!Ready(&levels)) {
        InitList(&levels, "Level Records", Game_FreeLevelRecordsNode, 0);
    }
    if (T_LEVEL_RECORDS *found = Game_FindLevelRecords(levelname)) {
        return found;
    }
    auto *level = reinterpret_cast<T_LEVEL_RECORDS *>(NewTail(&levels, sizeof(T_LEVEL_RECORDS), nullptr));
    if (level == nullptr) {
        return nullptr;
    }
    level->node.name = AllocString(levelname, &level->name);
    // Both lists are initialised before the level is handed out, because Game_InsertBestTime reads
    // the head's succ without testing for a null head.
    InitList(&level->times, "BestTimes", Game_FreeRecordEntryNode, 0);
    InitList(&level->scores, "BestScores", Game_FreeRecordEntryNode, 0);
    return level;
}

// Releases only what the entry owns; the node's memory is left to EmptyList or to
// Game_RemoveRecordEntries. The name is cleared because it pointed into the freed player text.
void Game_FreeRecordEntryNode(t_Node *node)
{
    auto *e = reinterpret_cast<T_RECORD_ENTRY *>(node);
    FreeString(&e->player);
    FreeString(&e->vehicle);
    e->node.name = nullptr;
}

// The nested entries go before the level itself, since nothing could reach them afterwards. A list
// with a null head was never set up and is passed over.
void Game_FreeLevelRecordsNode(t_Node *node)
{
    auto *level = reinterpret_cast<T_LEVEL_RECORDS *>(node);
    if (Ready(&level->times)) {
        EmptyList(&level->times, sizeof(T_RECORD_ENTRY));
    }
    if (Ready(&level->scores)) {
        EmptyList(&level->scores, sizeof(T_RECORD_ENTRY));
    }
    FreeString(&level->name);
    level->node.name = nullptr;
}

// Level nodes survive, so pointers to them stay valid, while pointers to entries do not.
void Game_ClearAllRecords()
{
    GameSemaphoreHold hold(&_GameBase.records);
    ForEachLevel([](T_LEVEL_RECORDS &level) {
        EmptyList(&level.times, sizeof(T_RECORD_ENTRY));
        EmptyList(&level.scores, sizeof(T_RECORD_ENTRY));
        level.timecount = level.scorecount = 0;
    });
}

void Game_FreeAllLevelRecords()
{
    GameSemaphoreHold hold(&_GameBase.records);
    if (Ready(&_GameBase.levelrecords)) {
        // EmptyList needs the free function to release each level's nested lists and name, so it
        // is set here whatever the list was initialised with.
        _GameBase.levelrecords.freefunc = Game_FreeLevelRecordsNode;
        EmptyList(&_GameBase.levelrecords, sizeof(T_LEVEL_RECORDS));
    }
}

// ---- insertion -------------------------------------------------------------------------------------------

T_RECORD_ENTRY *Game_InsertBestTime(const T_BEST_TIME *entry, uint32_t mask, uint32_t list)
{
    if (entry == nullptr || entry->player == nullptr || entry->player[0] == 0) {
        return nullptr;
    }
    const T_RACE_DESC &d = entry->desc;
    // A time of 30000 is refused and 30001 taken; a score of 0 or 700000 is refused and 699999
    // taken.
    if (list == RECORD_SCORES ? (d.score == 0 || d.score > RECORD_MAX_SCORE) : d.racetime < RECORD_MIN_TIME) {
        return nullptr;
    }
    // The level is only looked up, never made: a caller that wants it created calls
    // Game_GetLevelRecords first, as RestoreRecordsFromConfig does.
    T_LEVEL_RECORDS *level = Game_FindLevelRecords(entry->level);
    if (level == nullptr) {
        return nullptr;
    }
    t_List &entries = list == RECORD_SCORES ? level->scores : level->times;
    // The first entry of the same player that passes the mask settles the call. It is returned
    // whether improved or left alone, so a non-null result does not tell the caller that a record
    // fell.
    for (t_Node *n = entries.head; n->succ != nullptr; n = n->succ) {
        auto *e = reinterpret_cast<T_RECORD_ENTRY *>(n);
        if (!SameName(e->player.text, entry->player) || !Passes(e->desc, d.laps, d.gamemode, d.rankclass, mask)) {
            continue;
        }
        if (Better(ValueOf(d, list), ValueOf(e->desc, list), list)) {
            // The whole description is replaced, not just the value: a lap of 64000 in mode 2 that
            // beats 65000 from mode 0 brings its own mode, class and medals.
            e->desc = d;
            AllocString(entry->vehicle != nullptr ? entry->vehicle : "", &e->vehicle);
            e->flags = RECORD_NEW;
        }
        return e;
    }
    return NewEntry(entries, *entry);
}

T_RECORD_ENTRY *Game_AddRecordEntry(T_BEST_TIME *entry)
{
    if (entry == nullptr) {
        return nullptr;
    }
    // This changes the caller's entry, which is why the parameter is not const.
    entry->desc.laps = 1;
    // With laps as the only filter, a player keeps one lap record per level across modes, classes
    // and vehicles.
    return Game_InsertBestTime(entry, RECORD_SAME_LAPS, RECORD_TIMES);
}

T_RECORD_ENTRY *Game_AddRaceRecord(const T_BEST_TIME *entry)
{
    // Rank class is not compared, so a better time in another class replaces the entry of the same
    // mode and laps.
    return Game_InsertBestTime(entry, RECORD_SAME_MODE | RECORD_SAME_LAPS, RECORD_TIMES);
}

T_RECORD_ENTRY *Game_AddScoreRecord(const T_BEST_TIME *entry)
{
    // Scores are kept apart by mode and rank class; the laps byte plays no part.
    return Game_InsertBestTime(entry, RECORD_SAME_MODE | RECORD_SAME_CLASS, RECORD_SCORES);
}

// ---- search ---------------------------------------------------------------------------------------------------

T_RECORD_ENTRY *Game_FindBestRecord(const char *level, const char *vehicle, const char *player, uint8_t laps,
                                    uint8_t gamemode, uint8_t rankclass, uint32_t mask, uint32_t list)
{
    T_LEVEL_RECORDS *records = Game_FindLevelRecords(level);
    if (records == nullptr) {
        return nullptr;
    }
    // The seeds are the worst values and the comparison is strict, so a score of 0 or a time of
    // 0xFFFFFFFF is never returned.
    uint32_t best = list == RECORD_TIMES ? 0xFFFFFFFFu : 0u;
    return BestOf(*records, vehicle, player, laps, gamemode, rankclass, mask, list, &best);
}

T_RECORD_ENTRY *Game_FindBestScoreEntry(const char *level, const char *vehicle, const char *player, uint8_t gamemode,
                                        uint8_t rankclass)
{
    return Game_FindBestRecord(level, vehicle, player, 0, gamemode, rankclass, RECORD_SAME_MODE | RECORD_SAME_CLASS,
                               RECORD_SCORES);
}

T_RECORD_ENTRY *Game_FindBestRecordEntry(const char *level, const char *vehicle, const char *player)
{
    // Only null opens the search to all levels; an empty name goes on to the level lookup and
    // yields null.
    if (level != nullptr) {
        return Game_FindBestRecord(level, vehicle, player, 0, 0, 0, 0, RECORD_SCORES);
    }
    T_RECORD_ENTRY *found = nullptr;
    uint32_t best = 0;
    ForEachLevel([&](T_LEVEL_RECORDS &l) {
        // A level without a name is no level of the game.
        if (l.name.text == nullptr || l.name.text[0] == 0) {
            return;
        }
        // found moves only on a non-null result. With level bests of 5200, 4800 and 6100, the
        // second call returns null and the third replaces the first.
        if (T_RECORD_ENTRY *e = BestOf(l, vehicle, player, 0, 0, 0, 0, RECORD_SCORES, &best)) {
            found = e;
        }
    });
    return found;
}

T_RECORD_ENTRY *Game_FindBestLapEntry(const char *level, const char *vehicle, const char *player)
{
    return Game_FindBestRecord(level, vehicle, player, 1, 0, 0, RECORD_SAME_LAPS, RECORD_TIMES);
}

T_RECORD_ENTRY *Game_FindBestTimeForMode(const char *level, const char *vehicle, const char *player, uint16_t gamemode)
{
    // The record kind is matched against the laps byte: a kind of 3 finds entries whose laps are
    // 3, in the same mode.
    return Game_FindBestRecord(level, vehicle, player, uint8_t(Game_GetRecordKindForMode(gamemode)), uint8_t(gamemode),
                               0, RECORD_SAME_MODE | RECORD_SAME_LAPS, RECORD_TIMES);
}

// ---- order ------------------------------------------------------------------------------------------------------

long Game_SortByTime(t_Node *a, t_Node *b)
{
    const T_RACE_DESC &x = reinterpret_cast<T_RECORD_ENTRY *>(a)->desc;
    const T_RACE_DESC &y = reinterpret_cast<T_RECORD_ENTRY *>(b)->desc;
    // Laps decide first, so 71000 at 1 lap sorts before 65000 at 3 laps. Equal entries give 0 and
    // need no exchange.
    return x.laps > y.laps || (x.laps == y.laps && x.racetime > y.racetime) ? 1 : 0;
}

long Game_SortByScore(t_Node *a, t_Node *b)
{
    return reinterpret_cast<T_RECORD_ENTRY *>(a)->desc.score < reinterpret_cast<T_RECORD_ENTRY *>(b)->desc.score ? 1
                                                                                                                  : 0;
}

void Game_SortLevelRecords(T_LEVEL_RECORDS *level)
{
    if (level == nullptr) {
        return;
    }
    SortList(level->times.head, Game_SortByTime);
    SortList(level->scores.head, Game_SortByScore);
    // These are full list lengths, replacing any smaller counts that sizing a blob for a selection
    // left here.
    level->timecount = CountListEntries(&level->times);
    level->scorecount = CountListEntries(&level->scores);
}

// ---- walks by player name -------------------------------------------------------------------------------------

void Game_RenameRecordEntries(const char *from, const char *to)
{
    if (from == nullptr || to == nullptr) {
        return;
    }
    // The node name is renewed together with the text it points at. Entries are not merged: if the
    // new name already has a record of the same kind, both stay.
    ForEachEntryOf(from, [&](T_RECORD_ENTRY &e) { e.node.name = AllocString(to, &e.player); });
}

void Game_RemoveRecordEntries(const char *name)
{
    if (name == nullptr) {
        return;
    }
    ForEachEntryOf(name, [](T_RECORD_ENTRY &e) {
        // Unlinking comes first, while the node's links are still readable; then the texts go and
        // last the memory. The entry is gone when the callback returns, so the walk must not read
        // it afterwards.
        SubNode(&e.node);
        Game_FreeRecordEntryNode(&e.node);
        FreeMem(&e, sizeof(T_RECORD_ENTRY));
    });
    ForEachLevel([](T_LEVEL_RECORDS &level) {
        level.timecount = CountListEntries(&level.times);
        level.scorecount = CountListEntries(&level.scores);
    });
}

void Game_MarkRecordEntries(const char *name)
{
    if (name == nullptr) {
        return;
    }
    // Entries already flagged RECORD_UPLOADED are set back too, so the next new-only blob for this
    // player takes them again.
    ForEachEntryOf(name, [](T_RECORD_ENTRY &e) { e.flags = RECORD_NEW; });
}
