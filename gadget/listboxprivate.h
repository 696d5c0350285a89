// What the list box's own files share: the record of a gadget, the embedded bars'
// positions, line heights and the selection sweeps.
#pragma once
#include <cstdint>
#include "gadget/listbox.h"
#include "gadget/scrollbar.h"

inline T_SCROLLBAR *ListBarOf(t_gadget &bar)
{
    return static_cast<T_SCROLLBAR *>(bar.typedata);
}

inline void SetListBarPosition(t_gadget &bar, int32_t position)
{
    if (T_SCROLLBAR *s = ListBarOf(bar)) {
        s->position = position;
    }
}

inline int32_t ListBarPosition(t_gadget &bar)
{
    const T_SCROLLBAR *s = ListBarOf(bar);
    return s != nullptr ? s->position : 0;
}

// Pixels from one line's top to the next in the active font.
inline int32_t ListLineHeight(const T_LIST_BOX *list)
{
    return GetActiveFontHeight() + list->spacing;
}

// Top within 0 .. count - visible (0 when every entry fits); the vertical bar follows.
void LimitListTop(T_LIST_BOX *list);
// Every entry's selected bit cleared, set or toggled.
void SetAllListEntries(T_LIST_BOX *list, int32_t how);
