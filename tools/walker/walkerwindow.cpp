// Walker windows, their layout and common messages, and the view blocks the inspector keeps.
#include "tools/walker/walkerwindow.h"

#include <cstring>

#include "application/appcommands.h"
#include "application/toolsetup.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "intuition/window.h"
#include "gadget/gadget.h"
#include "tools/walker/walker.h"

namespace {

constexpr int16_t kDividerGap = 7;
constexpr uint32_t kNoPlacement = WF_DEPENDANT | WF_TITLE;   // detached, hidden

// All null until SetWalkerHost, and again after a cleared host is set. It is a copy of the
// caller's struct, but what its pointers name still belongs to others.
T_WALKER_HOST host{};

// Command 1 frees the view block; the config node forgets the view.
uintptr_t WalkerViewCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    // The cast holds because the handler is the first field of T_WALKER_VIEW; larger records of
    // the walkers must keep that start.
    auto *view = reinterpret_cast<T_WALKER_VIEW *>(handler);
    if (command == HCMD_DELETE) {
        if (view->config != nullptr) {
            // The config node outlives the window and keeps its place in the list, so
            // SaveWalkerViews still writes a record for it, without bytes.
            view->config->view = nullptr;
            view->config->node.name = nullptr;   // the handler's name goes with it
            view->config = nullptr;
        }
        FreeMemSafe(view->viewblock);
        view->viewblock = nullptr;
        view->viewsize = 0;
        // Only this view's own link is cut; appdata set to something else since is left alone.
        // WalkerViewOf then gives null for the window.
        if (IsWindow(view->window) && view->window->appdata == handler) {
            view->window->appdata = nullptr;
        }
    }
    return 0;
}

// Clamps to 1..65535 before narrowing: a width of 10 - 4 - 8 = -2 becomes 1, where a plain cast
// would give 65534.
uint16_t AtLeastOne(int32_t v)
{
    return uint16_t(v < 1 ? 1 : (v > 0xFFFF ? 0xFFFF : v));
}

}  // namespace

// ---- the host --------------------------------------------------------------------------------

void SetWalkerHost(const T_WALKER_HOST &h)
{
    host = h;
}

const T_WALKER_HOST &WalkerHost()
{
    return host;
}

// ---- windows ---------------------------------------------------------------------------------

t_Window *OpenWalkerWindow(t_Window *parent, const char *name, uint32_t size, uint16_t itemcode,
                           t_WalkerWindowMessage message)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (!IsWindow(parent) || manager == nullptr || message == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    // Only a starting size, the parent's whole user area; PlaceWalkerWindow moves the window right
    // of the divider.
    init.w = parent->user.w;
    init.h = parent->user.h;
    init.flags = WALKER_WINDOW_FLAGS;
    init.idcmp = WALKER_WINDOW_MASK;
    init.message = message;
    init.parent = parent;
    auto *window = static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>(name), &init));
    if (!IsWindow(window)) {
        return nullptr;
    }
    // The size is raised to at least a T_WALKER_VIEW because the fields of one are written just
    // below, whatever the walker asked for.
    auto *view = reinterpret_cast<T_WALKER_VIEW *>(
        NewHandler(&window->handlers, WalkerViewCommand, nullptr, name,
                   0, size < sizeof(T_WALKER_VIEW) ? uint32_t(sizeof(T_WALKER_VIEW)) : size,
                   reinterpret_cast<uintptr_t>(window)));
    if (view == nullptr) {
        // The caller gets a window with its view or nothing at all.
        RemoveWindow(window);
        return nullptr;
    }
    view->handler.node.type = itemcode;
    view->window = window;
    // The link WalkerViewOf follows from the window to its view.
    window->appdata = view;
    if (host.setup != nullptr) {
        AddToolSetupObject(host.setup, window, TSK_WINDOW, itemcode);
    }
    return window;
}

T_WALKER_VIEW *WalkerViewOf(t_Window *window)
{
    if (!IsWindow(window) || window->appdata == nullptr) {
        return nullptr;
    }
    auto *handler = static_cast<t_Handler *>(window->appdata);
    // The command function is what marks a walker view. It is read through appdata, so the appdata
    // of any window passed here has to begin with a t_Handler.
    return handler->command == WalkerViewCommand ? reinterpret_cast<T_WALKER_VIEW *>(handler) : nullptr;
}

bool WalkerWindowMaximised(const t_Window *window)
{
    // Either sign is enough: the window's own state bit, or the parent naming it as its maximised
    // child.
    return window != nullptr && ((window->state & WS_MAXIMISED) != 0 ||
                                 (window->parent != nullptr && window->parent->maximised == window));
}

void LayoutWalkerWindow(T_WALKER_VIEW *view)
{
    if (view == nullptr || !IsWindow(view->window)) {
        return;
    }
    t_Window *w = view->window;
    const bool maximised = WalkerWindowMaximised(w);
    t_gadget *first = view->first, *second = view->second;
    if (first != nullptr) {
        // Width and base width are set together here, as are the other pairs below, so that the
        // two never differ after a layout.
        first->width = first->basewidth = AtLeastOne(int32_t(w->pos.w) - w->bordersize - first->x);
        first->flags = maximised ? first->flags | GADGET_FLAGS_NO_DISPLAY : first->flags & ~GADGET_FLAGS_NO_DISPLAY;
    }
    if (second != nullptr) {
        // Without a first gadget the second takes the whole user area.
        int32_t top = 0;
        if (first != nullptr) {
            second->width = second->basewidth = first->width;
            // One pixel is left between the gadgets: a first gadget at y 20 and 16 high puts the
            // second at 37, and a user area 300 high leaves it 263. Maximised, the first is hidden
            // and the second starts at 0.
            top = maximised ? 0 : first->y + first->height + 1;
        } else {
            second->x = second->basex = 0;
            second->width = second->basewidth = AtLeastOne(w->user.w);
        }
        second->y = second->basey = int16_t(top);
        second->height = second->baseheight = AtLeastOne(int32_t(w->user.h) - top);
    }
    RecalcUserSize(w);
}

uint32_t WalkerWindowMessage(t_Window *window, uint32_t message, T_WALKER_VIEW *view, void *data)
{
    switch (message) {
    case ACT_TERMINATE:
        RemoveWindow(window);
        return 1;
    case ACT_KEY:
        // The command's own answer is passed on, so the walker can tell whether the key was taken.
        // The data must be a T_KEY_MSG for this message.
        return ExecuteAppCommand(host.state, window, static_cast<T_KEY_MSG *>(data));
    case ACT_WINDOW_RESIZE:
        LayoutWalkerWindow(view);
        return 1;
    default:
        return 0;
    }
}

void PlaceWalkerWindow(t_Window *window, int16_t dividerx)
{
    if (!IsWindow(window) || (window->flags & kNoPlacement) != 0 || WalkerWindowMaximised(window) ||
        !IsWindow(window->parent)) {
        return;
    }
    const t_Window *parent = window->parent;
    // With the divider at 200 and a parent user area 800 wide, the window starts 207 from that
    // area's left edge and is 593 wide. A divider too near the right edge gives a negative width,
    // which is set to 0 below.
    const int32_t x = dividerx + kDividerGap;
    const int32_t w = int32_t(parent->user.w) - x;
    // Screen pixels: the parent's user area's corner plus the offset.
    SetWindowRect(window, int16_t(parent->user.x + x), parent->user.y, int16_t(w > 0 ? w : 0), parent->user.h, true,
                  true);
}

// ---- views -----------------------------------------------------------------------------------

void *AddWalkerView(T_WALKER_VIEW *view, uint32_t size, t_WalkerViewFunction restore, t_WalkerViewFunction save)
{
    if (view == nullptr || host.configs == nullptr || host.configs->head == nullptr) {
        return nullptr;
    }
    // At least one byte is asked for, so a view of size 0 still gets a block and null keeps
    // meaning failure. The viewsize stays 0.
    void *block = AllocMemC(size > 0 ? size : 1);
    auto *config = static_cast<T_WALKER_CONFIG *>(AllocMemC(sizeof(T_WALKER_CONFIG)));
    // Both allocations are checked before the view or the list is touched, so a failure leaves
    // them as they were.
    if (block == nullptr || config == nullptr) {
        FreeMemSafe(block);
        FreeMemSafe(config);
        myprintf(1, "AddWalkerView: short of memory for %u bytes", size);
        return nullptr;
    }
    // The handler's own string, not a copy: WalkerViewCommand has to clear it when the handler
    // goes.
    config->node.name = view->handler.node.name;
    config->node.type = view->handler.node.type;
    config->view = view;
    config->restore = restore;
    config->save = save;
    // The order of the nodes matters: RestoreWalkerViews pairs records with nodes by position, so
    // views have to be registered in the same order in every session.
    AddTail(host.configs, &config->node);
    FreeMemSafe(view->viewblock);
    view->viewblock = block;
    view->viewsize = size;
    view->config = config;
    return block;
}

std::vector<T_WALKER_VIEW_RECORD> SaveWalkerViews(t_List *configs)
{
    std::vector<T_WALKER_VIEW_RECORD> records;
    if (configs == nullptr || configs->head == nullptr) {
        return records;
    }
    for (t_Node *n = configs->head; IsWalkerNode(n); n = n->succ) {
        auto *c = reinterpret_cast<T_WALKER_CONFIG *>(n);
        // Every node gives a record, even one without a view or block, so that the records after
        // it keep their positions.
        T_WALKER_VIEW_RECORD record{c->node.type, {}};
        if (c->view != nullptr) {
            if (c->save != nullptr) {
                // Called before the copy, so that the walker can first bring its block up to date.
                c->save(c->view);
            }
            const auto *b = static_cast<const uint8_t *>(c->view->viewblock);
            if (b != nullptr) {
                record.data.assign(b, b + c->view->viewsize);
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

uint32_t RestoreWalkerViews(t_List *configs, const std::vector<T_WALKER_VIEW_RECORD> &records)
{
    uint32_t restored = 0;
    if (configs == nullptr || configs->head == nullptr) {
        return 0;
    }
    t_Node *n = configs->head;
    // Records and nodes advance together, also past a pair that does not fit, so one bad record
    // does not shift the rest. With three records and two nodes the third is not looked at.
    for (size_t i = 0; i < records.size() && IsWalkerNode(n); i++, n = n->succ) {
        auto *c = reinterpret_cast<T_WALKER_CONFIG *>(n);
        const T_WALKER_VIEW_RECORD &r = records[i];
        T_WALKER_VIEW *view = c->view;
        // The size must match exactly: 12 stored bytes for a view block of 16 are refused whole,
        // never copied in part.
        if (view == nullptr || view->viewblock == nullptr || r.itemcode != c->node.type ||
            r.data.size() != view->viewsize) {
            myprintf(1, "Treerover: stored view %u (item code %u, %u bytes) does not fit %s, kept fresh", unsigned(i),
                     unsigned(r.itemcode), unsigned(r.data.size()), c->node.name != nullptr ? c->node.name : "?");
            continue;
        }
        // An empty vector may give a null data pointer, which memcpy must not be handed.
        if (!r.data.empty()) {
            std::memcpy(view->viewblock, r.data.data(), r.data.size());
        }
        if (c->restore != nullptr) {
            // Runs once the bytes are in the block, and only for a record that fitted; a view kept
            // fresh gets no call.
            c->restore(view);
        }
        restored++;
    }
    return restored;
}

void EmptyWalkerConfigs(t_List *configs)
{
    if (configs == nullptr || configs->head == nullptr) {
        return;
    }
    for (t_Node *n = configs->head; IsWalkerNode(n);) {
        // Read before the node is freed, since its succ is gone afterwards.
        t_Node *next = n->succ;
        auto *c = reinterpret_cast<T_WALKER_CONFIG *>(n);
        if (c->view != nullptr) {
            // Otherwise WalkerViewCommand would write to the freed node when the window closes
            // later. The view keeps its block, which that command frees.
            c->view->config = nullptr;
        }
        SubNode(n);
        FreeMem(c, sizeof(T_WALKER_CONFIG));
        n = next;
    }
}

t_Menu *AddWalkerContextMenu(t_Window *window, uint32_t titlecode, const T_WALKER_MENU_ITEM *items, uint32_t count)
{
    if (NewMenuHandler(window) == nullptr) {
        return nullptr;
    }
    T_MENU_HANDLER *menus = FindMenuHandler(window);
    if (menus == nullptr) {
        return nullptr;
    }
    HideMenuStrip(window);
    T_MENUOBJECTINIT init{};
    init.icon = NO_ICON;
    init.type = MENU_TITLE;
    init.itemcode = titlecode;
    CreateObject(&menus->handler, const_cast<char *>("Context"), &init);
    // The title's menu is read back from the init struct, not from CreateObject's result; when it
    // is null no items are made and null is returned.
    t_Menu *menu = init.menu;
    for (uint32_t i = 0; menu != nullptr && i < count; i++) {
        // The title's init struct is used again for each item, so fields not set here, such as the
        // icon, carry over.
        init.type = MENU_ITEM;
        init.itemcode = items[i].item;
        init.key = items[i].key;
        CreateObject(&menus->handler, const_cast<char *>(items[i].name), &init);
    }
    return menu;
}

t_gadget *AddWalkerGadget(t_Window *window, const char *name, T_GADGETOBJECTINIT *init)
{
    // An existing gadget handler is kept, so several gadgets can be added to one window by
    // repeated calls.
    if (window->gadgets == nullptr && NewGadgetHandler(window) == nullptr) {
        return nullptr;
    }
    CreateObject(&window->gadgets->handler, const_cast<char *>(name), init);
    // The gadget is looked up by its item code, so the code has to be unique in the window for the
    // result to be the new one.
    return FindGadgetByItemCode(window, init->item_code);
}
