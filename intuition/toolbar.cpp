// The tool bars: a borderless child window whose buttons form one gadget group.
#include "intuition/toolbar.h"

#include <cstdio>

#include "exec/memory.h"
#include "intuition/intuition.h"
#include "intuition/window.h"

namespace {

constexpr const char *kHandlerName = "Toolbar";
constexpr int16_t kInset = 1;   // pixels around the buttons

uintptr_t ToolBarCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command == HCMD_DELETE) {
        auto *bar = reinterpret_cast<T_TOOLBAR_HANDLER *>(handler);
        // The group is emptied before the items go. SubHead unlinks each item before it is freed,
        // until the list is empty. The gadgets are not freed here, as they were created through
        // the window's gadget handler.
        EmptyGadgetGroup(&bar->group);
        while (t_Node *n = SubHead(&bar->items)) {
            FreeMem(n, sizeof(T_TOOLBAR_ITEM));
        }
    }
    return 0;
}

uint32_t ToolBarMessage(t_Window *window, uint32_t item, uint32_t message, void *)
{
    T_TOOLBAR_HANDLER *bar = FindToolBar(window);
    if (bar == nullptr || message != ACT_LMOUSE_UP || item == 0 || item > bar->count) {
        return 0;
    }
    // Item codes are positions plus one, which leaves 0 for no button: the third button sends 3
    // and gives position 2.
    const uint16_t position = uint16_t(item - 1);
    // The active entry changes before the owner hears of the click, so an owner that asks while
    // handling the message gets the new position. The bar is not touched after the message, whose
    // receiver may remove it.
    SetActiveToolBarEntry(bar, position);
    T_TOOLBAR_ITEM *entry = GetToolBarEntry(bar, position);
    if (entry != nullptr && IsWindow(bar->owner)) {
        SendWindowMessage(bar->owner, entry->itemcode, TOOLBAR_COMMAND, entry);
    }
    return 1;
}

}  // namespace

T_TOOLBAR_HANDLER *NewToolBar(t_Window *owner, const char *name)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (!IsWindow(owner) || manager == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = 0, init.y = 0;
    init.w = int16_t(TOOLBAR_BUTTON_SIZE + 2 * kInset), init.h = int16_t(TOOLBAR_BUTTON_SIZE + 2 * kInset);
    init.flags = WF_CHILD | WF_CLIP_PARENT | WF_IN_FRONT;
    init.idcmp = IDCMP_TERMINATE;
    init.icon_bank = owner->iconbank;
    init.message = ToolBarMessage;
    init.parent = owner;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(name), &init));
    if (window == nullptr) {
        return nullptr;
    }
    // Both handlers are needed, as AddToolBarIcon refuses a window without gadgets. If either
    // fails the window is removed again, so the caller gets a complete bar or null.
    auto *bar = NewGadgetHandler(window) != nullptr
        ? reinterpret_cast<T_TOOLBAR_HANDLER *>(NewHandler(&window->handlers, ToolBarCommand, nullptr, kHandlerName,
                                                           -1, sizeof(T_TOOLBAR_HANDLER),
                                                           reinterpret_cast<uintptr_t>(window)))
        : nullptr;
    if (bar == nullptr) {
        RemoveWindow(window);
        return nullptr;
    }
    bar->window = window;
    bar->owner = owner;
    InitList(&bar->items, "Toolbar items", nullptr, 0);
    InitGadgetGroup(&bar->group);
    return bar;
}

T_TOOLBAR_HANDLER *FindToolBar(t_Window *bar)
{
    if (!IsWindow(bar)) {
        return nullptr;
    }
    t_Node *n = FindNode(bar->handlers.head, kHandlerName);
    // A node without a successor is the end mark of the list and not a handler, so it counts as
    // not found.
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_TOOLBAR_HANDLER *>(n) : nullptr;
}

T_TOOLBAR_ITEM *AddToolBarIcon(T_TOOLBAR_HANDLER *bar, const char *name, uint16_t icon, uint32_t itemcode)
{
    if (bar == nullptr || bar->count >= TOOLBAR_MAX_ENTRIES || !IsWindow(bar->window) || bar->window->gadgets == nullptr) {
        return nullptr;
    }
    auto *entry = static_cast<T_TOOLBAR_ITEM *>(AllocMemC(sizeof(T_TOOLBAR_ITEM)));
    if (entry == nullptr) {
        return nullptr;
    }
    // The name is copied, cut to the size of the field, so the caller's text need not last. The
    // node name and the hover text both point into this copy, which ties them to the life of the
    // entry.
    std::snprintf(entry->name, sizeof(entry->name), "%s", name != nullptr ? name : "");
    entry->node.name = entry->name;
    entry->itemcode = itemcode;
    entry->icon = icon;
    // Positions are handed out from the count, so they run from 0 without gaps and match the
    // button's place and its item code.
    entry->position = bar->count;

    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_BUTTON;
    // If buttons were 24 pixels wide, the third would start at 1 + 2 * 24 = 49 and the window
    // would then be sized to 2 + 3 * 24 = 74.
    init.x = int16_t(kInset + bar->count * TOOLBAR_BUTTON_SIZE);
    init.y = kInset;
    init.base_width = TOOLBAR_BUTTON_SIZE;
    init.base_height = TOOLBAR_BUTTON_SIZE;
    init.item_code = uint32_t(bar->count) + 1;
    init.flags = GADGET_FLAGS_ICON | GADGET_FLAGS_PUSH;
    init.icon = icon;
    init.icon_bank = bar->owner->iconbank != nullptr ? bar->owner->iconbank : _IntBase.prefs.iconbank;
    init.hover_text = entry->name;
    t_List &gadgets = bar->window->gadgets->gadgets;
    CreateObject(&bar->window->gadgets->handler, const_cast<char *>(""), &init);
    t_Node *last = gadgets.tailpred;
    if (last == nullptr || last->pred == nullptr || last->type != NT_GADGET) {
        FreeMem(entry, sizeof(T_TOOLBAR_ITEM));
        return nullptr;
    }
    entry->gadget = reinterpret_cast<t_gadget *>(last);
    AddGadgetToGroup(&bar->group, entry->gadget);
    AddTail(&bar->items, &entry->node);
    bar->count++;
    SizeWindow(bar->window, int16_t(2 * kInset + bar->count * TOOLBAR_BUTTON_SIZE),
               int16_t(2 * kInset + TOOLBAR_BUTTON_SIZE));
    SetActiveToolBarEntry(bar, bar->active);
    return entry;
}

T_TOOLBAR_ITEM *GetToolBarEntry(T_TOOLBAR_HANDLER *bar, uint16_t position)
{
    if (bar == nullptr) {
        return nullptr;
    }
    for (t_Node *n = bar->items.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *entry = reinterpret_cast<T_TOOLBAR_ITEM *>(n);
        if (entry->position == position) {
            return entry;
        }
    }
    return nullptr;
}

uint16_t GetActiveToolBarEntry(const T_TOOLBAR_HANDLER *bar)
{
    // Without a bar the answer is 0, which is also the first position, so a caller that must tell
    // them apart has to check the bar itself.
    return bar != nullptr ? bar->active : 0;
}

void SetActiveToolBarEntry(T_TOOLBAR_HANDLER *bar, uint16_t position)
{
    // A null bar or an unknown position leaves the current button as it was. The owner is not told
    // of a change made here; ToolBarMessage does that for clicks.
    T_TOOLBAR_ITEM *entry = GetToolBarEntry(bar, position);
    if (entry == nullptr) {
        return;
    }
    bar->active = position;
    SetGadgetGroupCurrent(&bar->group, entry->gadget);
}
