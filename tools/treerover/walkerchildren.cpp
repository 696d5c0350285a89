// What the Treerover's walker windows share: finding their window among the host's children,
// showing it again, keeping the focus while one opens, and framing their info gadgets.
#include <cstring>

#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/clip.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/treerover.h"
#include "tools/walker/walker.h"

// Serves a walker window around its opening and its drawing. The lookup goes by node name through
// the children of the host's window, and the Treerover's own window stands in only when the host
// has none; a host window that fails IsWindow gives null. Focus is a pair read before a window
// opens and handed back afterwards. In the plugin build, the info gadget carries its record and
// its draw function as integers, and flag names are gathered in the shared walker text buffer.
t_Window *WalkerChildNamed(const char *name)
{
    t_Window *parent = WalkerHost().window != nullptr ? WalkerHost().window : TreeroverWindow();
    if (!IsWindow(parent)) {
        return nullptr;
    }
    for (t_Node *n = parent->children.head; IsWalkerNode(n); n = n->succ) {
        if (n->name != nullptr && std::strcmp(n->name, name) == 0 && IsWindow(reinterpret_cast<t_Window *>(n))) {
            return reinterpret_cast<t_Window *>(n);
        }
    }
    return nullptr;
}

void ShowWalkerChild(t_Window *window)
{
    constexpr uint32_t kInactiveMarks = WS_MINIMISED | WS_HIDDEN;
    // The rebuild is requested only if a mark was really set, so showing a visible window again
    // costs nothing.
    if ((window->state & kInactiveMarks) != 0) {
        window->state &= ~kInactiveMarks;
        if (T_WINDOW_MANAGER *manager = CurrentWindowManager()) {
            manager->flags |= WMF_REBUILD;
        }
    }
}

T_WALKER_FOCUS KeepWalkerFocus()
{
    t_Window *active = IGetActiveWindow();
    return {active, IsWindow(active) && active->gadgets != nullptr ? active->gadgets->currentgadget : nullptr};
}

void RestoreWalkerFocus(const T_WALKER_FOCUS &kept)
{
    // The kept window may have closed in the meantime, so it is tested again. It is activated
    // before its gadget is made current.
    if (IsWindow(kept.window)) {
        if (IGetActiveWindow() != kept.window) {
            ISetActiveWindow(kept.window);
        }
        if (kept.gadget != nullptr) {
            SetCurrentGadget(kept.window, kept.gadget);
        }
    }
}

T_WALKER_ORIGIN FrameWalkerInfo(const t_Window *window, const t_gadget *gadget, bool alphaborder, int16_t clipinset)
{
    const auto &c = _IntBase.prefs.colours;
    const int16_t x = int16_t(window->user.x + gadget->x), y = int16_t(window->user.y + gadget->y);
    const int16_t w = int16_t(gadget->width), h = int16_t(gadget->height);
    (alphaborder ? DrawInverseWorkBorderA : DrawInverseWorkBorder)(x, y, w, h, c.EDGE_HI, c.EDGE_LO);
    // Left and top follow clipinset, while right and bottom are fixed: x 102, width 200 and inset
    // 2 clip columns 104 to 298. Clip and text colour stay set for what the caller draws next.
    SetClip(int16_t(x + clipinset), int16_t(y + clipinset), int16_t(x + w - 1 - 3), int16_t(y + h - 1 - 1));
    SetConsoleColour(c.WORK_TEXT);
    return {x, y};
}

#ifdef ZVX_PLUGIN_BUILD
t_gadget *AddWalkerInfoGadget(t_Window *window, void *record, void (*draw)(t_Window *, t_gadget *))
{
    T_GADGETOBJECTINIT info{};
    info.type = GADGET_TYPE_USER;
    info.item_code = WALKER_INFO_ITEM;
    info.x = 2, info.y = 2;
    // The test keeps a tiny window from wrapping the unsigned width: user.w 200 gives 198, but 1
    // would give 65535 instead of 1.
    info.base_width = uint16_t(window->user.w > 3 ? window->user.w - 2 : 1);
    info.base_height = WALKER_INFO_HEIGHT;
    info.flags = WALKER_INFO_FLAGS;
    info.user_data = reinterpret_cast<uintptr_t>(record);
    info.words[3] = reinterpret_cast<uintptr_t>(draw);
    return AddWalkerGadget(window, "Walker Info", &info);
}

T_GADGETOBJECTINIT WalkerViewInit(const t_Window *window, uint16_t type, t_Menu *menu)
{
    T_GADGETOBJECTINIT view{};
    view.type = type;
    view.item_code = WALKER_VIEW_ITEM;
    view.x = 2, view.y = WALKER_VIEW_TOP;
    view.base_width = uint16_t(window->user.w > 3 ? window->user.w - 2 : 1);
    view.base_height = uint16_t(window->user.h > WALKER_VIEW_TOP + 1 ? window->user.h - WALKER_VIEW_TOP : 1);
    view.context_menu = menu;
    return view;
}

char *JoinFlagNames(const T_FLAG_NAME *table, size_t count, uint32_t flags)
{
    char *text = WalkerTextBuffer();
    text[0] = 0;
    for (size_t i = 0; i < count; i++) {
        // An entry counts only when all its bits are set: value 3 is not named for flags 1. Names
        // are appended without a separator, so the table has to supply any.
        if ((flags & table[i].value) == table[i].value) {
            AppendWalkerText("%s", table[i].name);
        }
    }
    return text;
}
#endif
