// The drop box's popup: its place on the screen, the window with its list box, and its
// message function, which closes it on a choice or when it loses the focus.
#include <algorithm>
#include "gadget/dropbox.h"
#include "gadget/listbox.h"
#include "gadget/types.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "limner/font.h"

namespace {

constexpr const char *kPopupName = "Popup gad";
constexpr const char *kListName = "Listbox";
constexpr uint32_t kListActions = ACT_LMOUSE_DOWN | ACT_LMOUSE_UP;

// Both popup fields empty, and the owner's title bar back to its own look.
void ForgetPopup(t_gadget *box)
{
    T_DROP_BOX *db = GetDropBox(box);
    if (db == nullptr || db->popupwindow == nullptr) {
        return;
    }
    if (auto *owner = reinterpret_cast<t_Window *>(box->userdata)) {
        owner->state &= ~WS_TITLE_ACTIVE;
    }
    db->popuplist = nullptr;
    db->popupwindow = nullptr;
}

// The popup list's remove function: however its window goes, the drop box forgets it.
void RemovePopupList(t_Window *w, t_gadget *list)
{
    t_gadget *box = reinterpret_cast<t_gadget *>(list->userdata);
    const T_DROP_BOX *db = GetDropBox(box);
    if (db != nullptr && db->popuplist == list) {
        ForgetPopup(box);
    }
    RemoveListBoxGadget(w, list);
}

// The drop box whose open popup the window is, or null.
t_gadget *PopupOwner(t_Window *popup)
{
    t_Gaget_Handler *h = FindGadgetHandler(popup);
    t_Node *n = h != nullptr ? h->gadgets.head : nullptr;
    if (n == nullptr || n->succ == nullptr) {
        return nullptr;
    }
    auto *box = reinterpret_cast<t_gadget *>(reinterpret_cast<t_gadget *>(n)->userdata);
    const T_DROP_BOX *db = GetDropBox(box);
    return db != nullptr && db->popupwindow == popup ? box : nullptr;
}

t_Window *Fail(t_Window *owner, t_Window *popup)
{
    if (popup != nullptr) {
        RemoveWindow(popup);
    }
    owner->state &= ~WS_TITLE_ACTIVE;
    return nullptr;
}

}  // namespace

void PlaceDropBoxPopup(T_RPOS *box, int16_t *out, uint16_t gadgetheight)
{
    int32_t x = box->x;
    if (x + box->w >= ScreenMaxX) {
        x = ScreenMaxX - box->w;
    }
    int32_t y = box->y;
    if (y + box->h >= ScreenMaxY) {
        y = box->y - box->h - gadgetheight;
    }
    out[0] = int16_t(std::max(x, 0));
    out[1] = int16_t(std::max(y, 0));
}

t_Window *OpenDropBoxPopup(t_Window *owner, t_gadget *g, int16_t x, int16_t y)
{
    T_DROP_BOX *db = GetDropBox(g);
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    if (db == nullptr || owner == nullptr || m == nullptr) {
        return nullptr;
    }
    owner->state |= WS_TITLE_ACTIVE;
    T_WINDOWOBJINIT wi{};
    wi.x = x, wi.y = y;
    wi.w = int16_t(g->width);
    wi.h = int16_t(db->lines * GetActiveFontHeight());
    wi.flags = WF_IN_FRONT;
    wi.idcmp = IDCMP_LOOSE_CONTEXT;
    wi.message = PopupDropBoxMessage;
    auto *popup = static_cast<t_Window *>(CreateObject(&m->handler, const_cast<char *>(kPopupName), &wi));
    if (popup == nullptr) {
        return Fail(owner, nullptr);
    }
    g->userdata = reinterpret_cast<uintptr_t>(owner);
    t_Handler *handler = NewGadgetHandler(popup);
    if (handler == nullptr) {
        return Fail(owner, popup);
    }
    T_GADGETOBJECTINIT li{};
    li.type = GADGET_TYPE_LIST_BOX;
    li.item_code = DROPBOX_POPUP_LIST_CODE;
    li.action = kListActions;
    li.flags = g->flags & GADGET_FLAGS_ICON;
    li.icon_bank = g->iconbank;
    li.icon = g->icon;
    li.base_width = uint16_t(wi.w);
    li.base_height = uint16_t(wi.h);
    auto *lb = static_cast<T_LIST_BOX *>(CreateObject(handler, const_cast<char *>(kListName), &li));
    t_Gaget_Handler *h = FindGadgetHandler(popup);
    t_gadget *list = h != nullptr && !IsListEmpty(&h->gadgets) ? reinterpret_cast<t_gadget *>(h->gadgets.tailpred) : nullptr;
    if (lb == nullptr || list == nullptr || GetListBox(list) != lb) {
        return Fail(owner, popup);
    }
    list->remove = RemovePopupList;
    SetListBoxFlags(lb, LISTBOX_RECOUNT | LISTBOX_FOLLOW);
    for (t_Node *n = db->contents.head; n->succ != nullptr; n = n->succ) {
        auto *e = static_cast<T_LISTBOX_ENTRY *>(NewListBoxEntry(&li, lb));
        if (e == nullptr) {
            break;
        }
        // The drop box keeps the texts; the popup only shows them.
        e->flags |= LISTENTRY_NOT_OWNED;
        e->text = n->name;
        e->node.name = n->name;
    }
    lb->current = db->current;
    SetListBoxCurrentEntry(list);
    list->userdata = reinterpret_cast<uintptr_t>(g);
    db->popuplist = list;
    db->popupwindow = popup;
    return popup;
}

uint32_t PopupDropBoxMessage(t_Window *window, uint32_t item, uint32_t message, void *)
{
    t_gadget *box = PopupOwner(window);
    T_DROP_BOX *db = GetDropBox(box);
    if (db == nullptr) {
        return 0;
    }
    if (message == ACT_LOOSE_CONTEXT) {
        ForgetPopup(box);
        // Only the press that took the focus away on the drop box itself is to be swallowed;
        // after any other the next press on the drop box must open the popup.
        int16_t at[2] = {};
        GetMouseXY(at);
        if (PointBoxColl(&box->screen, at[0], at[1]) != 0) {
            db->state |= DROPBOX_FOCUS_CLOSED;
        }
        RemoveWindow(window);
        return 0;
    }
    const bool chosen = message == ACT_LMOUSE_UP || message == ACT_LMOUSE_DOWN;
    // Reports before the first display come from the press passed on at the opening.
    if ((window->state & WS_SHOWN) == 0 || item != DROPBOX_POPUP_LIST_CODE || !chosen) {
        return 0;
    }
    const T_LIST_BOX *lb = GetListBox(db->popuplist);
    const int32_t count = int32_t(CountListEntries(&db->contents));
    if (lb == nullptr || count == 0) {
        return 0;
    }
    UpdateDropBox(box, uint32_t(std::clamp(lb->current, 0, count - 1)));
    auto *owner = reinterpret_cast<t_Window *>(box->userdata);
    const uint32_t code = box->itemcode;
    RemoveWindow(window);
    if (IsWindow(owner)) {
        SendWindowMessage(owner, code, message, box);
    }
    return 0;
}
