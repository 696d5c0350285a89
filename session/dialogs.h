// The gadgets the session's dialogs (the log-in, the new-session dialog) are made of, each
// from one init record, placed in pixels from the window's user area.
#pragma once
#include <cstdint>
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/window.h"

namespace sessiondialogs {

// A window of the size in the middle of the screen.
inline T_WINDOWOBJINIT CentredWindow(int16_t w, int16_t h)
{
    int16_t size[2] = {};
    GetScreenSize(size);
    T_WINDOWOBJINIT init{};
    init.x = int16_t((size[0] - w) / 2);
    init.y = int16_t((size[1] - h) / 2);
    init.w = w, init.h = h;
    return init;
}

// The record CreateObject gives back: the gadget for most types, the type's own for some.
inline void *MakeObject(t_Window *window, const char *name, T_GADGETOBJECTINIT &init)
{
    return CreateObject(&window->gadgets->handler, const_cast<char *>(name), &init);
}

inline t_gadget *MakeGadget(t_Window *window, const char *name, T_GADGETOBJECTINIT &init)
{
    return static_cast<t_gadget *>(MakeObject(window, name, init));
}

inline t_gadget *Label(t_Window *window, const char *text, int16_t x, int16_t y, uint32_t flags = 0)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_TEXT;
    g.x = x, g.y = y;
    g.flags = flags;
    return MakeGadget(window, text, g);
}

// An 80 by 15 button in the corner its flags pick.
inline t_gadget *Button(t_Window *window, const char *text, uint32_t item, uint32_t flags, uint32_t action,
                        const char *hover = nullptr)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_BUTTON;
    g.x = 4, g.y = 4, g.base_width = 80, g.base_height = 15;
    g.item_code = item;
    g.flags = flags;
    g.action = action;
    g.hover_text = hover;
    return MakeGadget(window, text, g);
}

// A string gadget over the buffer of size bytes, taking max - 1 characters.
struct FieldInit {
    const char *name;
    char *buffer;
    uint32_t size, max, item;
    int16_t x, y;
    uint16_t width;
    uint32_t flags, action;
    const char *hover;
};

inline t_gadget *StringField(t_Window *window, const FieldInit &f)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_STRING;
    g.x = f.x, g.y = f.y, g.base_width = f.width, g.base_height = 17;
    g.item_code = f.item;
    g.max = int32_t(f.max);
    g.flags = f.flags;
    g.action = f.action;
    g.hover_text = f.hover;
    g.data = f.buffer;
    g.words[0] = f.size;
    return MakeGadget(window, f.name, g);
}

}  // namespace sessiondialogs
