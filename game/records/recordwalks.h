// The walks over "Level Records" shared by the records' files: every level, every entry of a
// list, names compared as the records compare them. A walk may free the node it is given.
#pragma once
#include "game/records/records.h"

namespace recordwalks {

template <typename F>
void ForEachLevel(F &&f)
{
    t_List &levels = _GameBase.levelrecords;
    if (levels.head == nullptr) {
        return;
    }
    for (t_Node *n = levels.head, *next = nullptr; n->succ != nullptr; n = next) {
        next = n->succ;
        f(*reinterpret_cast<T_LEVEL_RECORDS *>(n));
    }
}

template <typename F>
void ForEachEntry(t_List &list, F &&f)
{
    if (list.head == nullptr) {
        return;
    }
    for (t_Node *n = list.head, *next = nullptr; n->succ != nullptr; n = next) {
        next = n->succ;
        f(*reinterpret_cast<T_RECORD_ENTRY *>(n));
    }
}

inline bool SameName(const char *a, const char *b)
{
    return a != nullptr && b != nullptr && StrEqualNoCase(a, b);
}

}  // namespace recordwalks
