// The scroll bars the combo and the tree embed: made from the owner's box, placed and sized
// by the owner's display in screen pixels, and read back.
#pragma once
#include <algorithm>
#include "gadget/gadget.h"

// A horizontal bar along the bottom and a vertical one along the right of the box, size
// pixels thick; the vertical one's page as given.
inline void MakeEmbeddedBars(t_gadget *owner, const T_GADGETOBJECTINIT *box, uint16_t size, uint16_t page,
                             t_gadget *horizontal, t_gadget *vertical)
{
    constexpr uint32_t kBarActions = 0x33;
    T_GADGETOBJECTINIT bar{};
    bar.x = box->x;
    bar.y = int16_t(box->y + box->base_height - size);
    bar.base_width = box->base_width;
    bar.base_height = size;
    bar.type = GADGET_TYPE_SCROLLBAR;
    bar.action = kBarActions;
    bar.max = 1;
    bar.flags = GADGET_FLAGS_HORIZONTAL;
    SetupScrollBar(horizontal, &bar, owner);
    horizontal->flags = GADGET_FLAGS_HORIZONTAL;
    bar = {};
    bar.x = int16_t(box->x + box->base_width - size);
    bar.y = box->y;
    bar.base_width = size;
    bar.base_height = box->base_height;
    bar.mark_width = page;
    bar.flags = GADGET_FLAGS_VERTICAL;
    SetupScrollBar(vertical, &bar, owner);
    vertical->flags = GADGET_FLAGS_VERTICAL;
}

inline void PlaceEmbeddedBar(t_gadget *bar, T_RPOS box, int32_t maximum, int32_t page)
{
    bar->screen = box;
    bar->width = uint16_t(box.w);
    bar->height = uint16_t(box.h);
    if (auto *s = static_cast<T_SCROLLBAR *>(bar->typedata)) {
        s->maximum = maximum;
        s->page = uint16_t(std::clamp<int32_t>(page, 1, UINT16_MAX));
    }
}

inline int32_t EmbeddedBarPosition(const t_gadget *bar)
{
    const auto *s = static_cast<const T_SCROLLBAR *>(bar->typedata);
    return s != nullptr ? s->position : 0;
}

inline bool OnEmbeddedBar(const t_gadget *bar, const T_MOUSE_MSG *m)
{
    return PointBoxColl(&bar->screen, m->x, m->y) != 0;
}
