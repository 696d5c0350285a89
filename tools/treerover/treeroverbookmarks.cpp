// The bookmarks window: bookmarks 1 to 8 with their paths in a list box; a pick recalls one.
#include <cstdio>
#include <cstring>

#include "application/appcommands.h"
#include "application/application.h"
#include "exec/execbase.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "tools/toolshell/toolshell.h"
#include "tools/treerover/treerover.h"

namespace {

// The title is also the search key: Opened finds the window by it, so creation and lookup must use
// the same string.
constexpr const char *kTitle = "Bookmarks";
constexpr const char *kList = "bop";
constexpr uint32_t kListItem = 1;
constexpr uint32_t kListed = 8;                  // bookmarks 9 and 10 have no line
constexpr uint32_t kFlags = 0x8274;
constexpr uint32_t kMask = 0x14;                 // close request, key not taken
constexpr uint32_t kListActions = 0x40;
constexpr int16_t kAt = 32, kWidth = 300, kHeight = 200;

// Looks the window up among the Treerover window's children on every call instead of keeping a
// pointer, so nothing stale remains after a close.
t_Window *Opened(t_Window *treerover)
{
    return IsWindow(treerover) ? FindWindowInTree(&treerover->children, kTitle) : nullptr;
}

// Returns 1 for what it has dealt with, which includes every key, and 0 for the rest.
uint32_t BookmarksMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    switch (message) {
    case ACT_TERMINATE:
        RemoveWindow(window);
        return 1;
    case ACT_KEY: {
        const T_TREEROVER *r = Treerover();
        // Application commands get the key first; Escape closes the window only when none of them
        // took it.
        if (r != nullptr && ExecuteAppCommand(r->state, window, static_cast<T_KEY_MSG *>(data)) != 0) {
            return 1;
        }
        const auto *key = static_cast<const T_KEY_MSG *>(data);
        if (key != nullptr && key->code == TOOL_KEY_ESCAPE) {
            // Goes through the terminate case above, so closing has one path; the window must not
            // be touched afterwards.
            SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
        }
        return 1;
    }
    default:
        break;
    }
    if (item == kListItem && message < 0x8000) {
        T_LIST_BOX *lb = GetListBox(FindGadgetByItemCode(window, kListItem));
        const T_LISTBOX_ENTRY *e = lb != nullptr ? GetListBoxEntry(lb, lb->current) : nullptr;
        if (e != nullptr && TreeroverWindow() != nullptr) {
            // No key message, so no Ctrl: the bookmark is recalled, never stored.
            SendWindowMessage(TreeroverWindow(), uint32_t(TR_BOOKMARK_1 + e->node.pri), APP_MENU_MESSAGE, nullptr);
        }
        return 1;
    }
    return 0;
}

// "%d - " and the path's names from the root joined by ":", cut at the buffer and ended.
void BookmarkText(uint32_t number, const t_List *path, char *out, size_t size)
{
    size_t used = size_t(std::snprintf(out, size, "%u - ", unsigned(number)));
    bool first = true;
    // The list ends in a tail node whose succ is null; that node carries no name and stops the
    // loop.
    for (const t_Node *n = path->head; n != nullptr && n->succ != nullptr && used + 1 < size; n = n->succ) {
        const int wrote = std::snprintf(out + used, size - used, "%s%s", first ? "" : ":", n->name != nullptr ? n->name : "");
        // snprintf returns the full length even when it cuts. With size 10 and "3 - " written, the
        // name "Anchor" makes used 10, the text stays "3 - Ancho" and the loop ends.
        used = wrote < 0 ? size : used + size_t(wrote);
        first = false;
    }
    out[size - 1] = 0;
}

}  // namespace

void FillBookmarksWindow(t_Window *treerover, T_TREEROVER *r)
{
    t_Window *window = Opened(treerover);
    t_gadget *list = window != nullptr ? FindGadgetByItemCode(window, kListItem) : nullptr;
    T_LIST_BOX *lb = GetListBox(list);
    if (lb == nullptr || r == nullptr) {
        return;
    }
    EmptyList(&lb->contents, sizeof(T_LISTBOX_ENTRY));
    // Selection, scroll position and width described the entries just removed, so they are reset
    // before new ones arrive.
    lb->current = -1;
    lb->top = 0;
    lb->flags |= LISTBOX_RECOUNT;
    lb->widest = 0;
    char local[1024];
    char *text = _ExecBase.tempbuffer != nullptr ? _ExecBase.tempbuffer : local;
    const size_t size = _ExecBase.tempbuffer != nullptr && _ExecBase.tempbuffersize > 0 ? _ExecBase.tempbuffersize
                                                                                        : sizeof(local);
    for (uint32_t i = 0; i < kListed; i++) {
        const t_List *path = r->bookmarks[i];
        // A list whose head is already its tail node has no levels; like a null path it gets no
        // line.
        if (path == nullptr || path->head == nullptr || path->head->succ == nullptr) {
            continue;
        }
        BookmarkText(i + 1, path, text, size);
        T_GADGETOBJECTINIT init{};
        init.type = GADGET_TYPE_LIST_BOX;
        init.entry_list = lb;
        init.icon = LISTENTRY_NO_ICON;
        auto *e = static_cast<T_LISTBOX_ENTRY *>(CreateObject(&window->gadgets->handler, text, &init));
        if (e != nullptr) {
            // The line keeps its bookmark's index because skipped empties shift the rows. Bookmark
            // 4 gets 3, and a pick sends 80 + 3 = 83, whatever row it stands in.
            e->node.pri = int16_t(i);
        }
    }
}

t_Window *OpenBookmarksWindow(t_Window *treerover, T_TREEROVER *r)
{
    if (!IsWindow(treerover)) {
        return nullptr;
    }
    // At most one such window per Treerover window: an open one is activated and returned without
    // a refill.
    if (t_Window *open = Opened(treerover)) {
        ISetActiveWindow(open);
        return open;
    }
    int16_t wh[2] = {kWidth, kHeight};
    AdjustSizeFromFont(wh, _IntBase.prefs.GADGET_FONT);
    T_WINDOWOBJINIT init{};
    init.x = kAt;
    init.y = kAt;
    init.w = wh[0];
    init.h = wh[1];
    init.flags = kFlags;
    init.idcmp = kMask;
    init.icon_bank = WalkerIconBank();
    init.message = BookmarksMessage;
    init.parent = treerover;
    auto *window = static_cast<t_Window *>(
        CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(kTitle), &init));
    if (!IsWindow(window)) {
        return nullptr;
    }
    // The list box below is created through this gadget handler, so it must exist first; on
    // failure the bare window is removed again.
    if (NewGadgetHandler(window) == nullptr) {
        RemoveWindow(window);
        return nullptr;
    }
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_LIST_BOX;
    // A zero or negative width becomes 1, since a cast of -5 to uint16_t would give 65531.
    g.base_width = uint16_t(window->user.w > 0 ? window->user.w : 1);
    g.base_height = uint16_t(window->user.h > 0 ? window->user.h : 1);
    g.item_code = kListItem;
    g.action = kListActions;
    g.icon = LISTENTRY_NO_ICON;
    g.init_val = -1;
    CreateObject(&window->gadgets->handler, const_cast<char *>(kList), &g);
    // Comes last because filling finds the window by title and the list by item code, so both must
    // already exist.
    FillBookmarksWindow(treerover, r);
    return window;
}
