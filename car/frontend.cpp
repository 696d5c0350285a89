/*
 * Stateless helpers: a linear search of a keyed list, a time split into minutes, seconds and
 * milliseconds, and a rank scaled to a class.
 */
#include "car/frontend.h"

#include <cstdio>
#include <cstdlib>

uintptr_t FindNodeValueByKey(t_List *list, uint32_t key)
{
    if (list == nullptr || list->head == nullptr) {
        return 0;
    }
    // The node without a successor only ends the list, so it is never read as a T_KEY_NODE.
    for (t_Node *n = list->head; n->succ != nullptr; n = n->succ) {
        const auto *entry = reinterpret_cast<const T_KEY_NODE *>(n);
        if (entry->key == key) {
            return entry->value;
        }
    }
    return 0;
}

char *Game_FormatRaceTime(int32_t time, char *out)
{
    // The absolute value of the lowest time does not fit 32 bits: it shows no time either.
    const int64_t t = std::llabs(int64_t(time));
    if (t == 0 || t >= RACE_TIME_NONE) {
        std::snprintf(out, RACE_TIME_TEXT, "--'--\"---");
        return out;
    }
    // 83456 ms gives 01'23"456.
    std::snprintf(out, RACE_TIME_TEXT, "%02ld'%02ld\"%03ld", long(t / 60000), long(t / 1000 % 60), long(t % 1000));
    return out;
}

uint32_t Game_GetPlayerRankClass(uint16_t rank)
{
    // Ranks up to 74 give 0, 75 gives 1.
    const int32_t value = int32_t(rank) / 25 - 2;
    return value > 0 ? uint32_t(value) : 0u;
}
