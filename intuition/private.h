// Helpers shared by the module's own files only.
#pragma once
#include <cstring>
#include "exec/lists.h"

// Removes a list made with AddList once: a removed list is cleared, so a second removal
// finds nothing and the anchor is never unlinked twice.
inline void RemoveOwnList(t_List *list, uint32_t nodesize)
{
    if (list->head != nullptr) {
        SubList(list, nodesize);
        std::memset(list, 0, sizeof(*list));
    }
}
