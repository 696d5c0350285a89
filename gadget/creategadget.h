// Making a window's gadgets from code: the gadget CreateObject made, found as the last of the
// window's current list, so that a tool can keep or change it at once.
#pragma once
#include <cstdint>

#include "exec/handlers.h"
#include "gadget/gadget.h"

// The gadget made in the window by its class name, or null (no gadget handler, or refused).
inline t_gadget *CreateGadget(t_Window *window, const char *name, T_GADGETOBJECTINIT &init)
{
    if (window->gadgets == nullptr || CreateObject(&window->gadgets->handler, const_cast<char *>(name), &init) == nullptr) {
        return nullptr;
    }
    t_List *list = window->gadgets->current;
    return list != nullptr && list->tailpred != reinterpret_cast<t_Node *>(&list->head)
               ? reinterpret_cast<t_gadget *>(list->tailpred)
               : nullptr;
}

// A gadget of a type at a place and base size, with its item code and first value.
inline t_gadget *PlaceGadget(t_Window *window, uint16_t type, const char *name, uint32_t item, int16_t x, int16_t y,
                             uint16_t w, uint16_t h, int32_t value = 0)
{
    T_GADGETOBJECTINIT g{};
    g.type = type;
    g.item_code = item;
    g.x = x, g.y = y, g.base_width = w, g.base_height = h;
    g.init_val = value;
    return CreateGadget(window, name, g);
}
