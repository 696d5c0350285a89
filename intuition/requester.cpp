// Requesters: the record, the window in front of its owner, the results of its buttons and
// close request, and their forwarding to the creator's callback and the owner.
#include <cstring>
#include "exec/log.h"
#include "exec/memory.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/private.h"
#include "intuition/requester.h"
#include "intuition/window.h"

namespace {

constexpr char kTag[4] = "REQ";
constexpr uint32_t kWindowMask = IDCMP_TERMINATE | IDCMP_KEY | IDCMP_WINDOW_MOVE | IDCMP_WINDOW_RESIZE;
static_assert(kWindowMask == 0x74);
constexpr const char *kKeeperName = "Requester";
constexpr int16_t kKeeperPriority = -128;

char noname[1] = "";

bool IsResult(uint32_t message)
{
    return message >= ACT_REQUESTER_OK && message <= ACT_REQUESTER_TERMINATE;
}

// The callback's mask works as a window's: only system messages are filtered.
bool Reaches(uint32_t mask, uint32_t message)
{
    if (message < ACT_LOOSE_CONTEXT || message > ACT_LAST_SYSTEM) {
        return true;
    }
    return (mask & IdcmpOf(message)) != 0;
}

bool InTree(t_List *list, const t_Window *window)
{
    for (t_Node *n = list->head; IsRealNode(n); n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        if (w == window || InTree(&w->children, window)) {
            return true;
        }
    }
    return false;
}

// A top-level requester outlives an owner that was removed: the owner is looked for in the
// window tree before its record is read.
bool OwnerAlive(const t_Window *owner)
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    return owner != nullptr && m != nullptr && m->windows.head != nullptr && InTree(&m->windows, owner) &&
           IsWindow(owner);
}

// The tag is read only for a window record that is still readable (live, or removed
// within the pass under way).
T_REQUESTER *RecordOf(t_Window *window)
{
    auto *r = static_cast<T_REQUESTER *>(window->appdata);
    return r != nullptr && std::memcmp(r->tag, kTag, sizeof(kTag)) == 0 ? r : nullptr;
}

// The requester window's last handler: the record goes with the window, whoever removes it.
uintptr_t KeeperCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    if (command != HCMD_DELETE) {
        return 0;
    }
    auto *window = reinterpret_cast<t_Window *>(handler->data);
    T_REQUESTER *r = RecordOf(window);
    if (r == nullptr) {
        return 0;
    }
    if (OwnerAlive(r->owner)) {
        r->owner->state &= ~WS_BUSY;
    }
    window->appdata = nullptr;
    window->node.name = noname;
    FreeString(&r->name);
    std::memset(r->tag, 0, sizeof(r->tag));
    FreeMem(r, sizeof(T_REQUESTER));
    return 0;
}

}  // namespace

// ---- opening and closing --------------------------------------------------------------------

T_REQUESTER *NewRequester(const T_REQUESTER_INIT *init)
{
    T_WINDOW_MANAGER *m = CurrentWindowManager();
    if (init == nullptr || m == nullptr) {
        myprintf(0, "NewRequester: no window manager");
        return nullptr;
    }
    const bool child = (init->options & REQF_NOT_CHILD) == 0;
    if ((child || init->owner != nullptr) && !IsWindow(init->owner)) {
        myprintf(0, "NewRequester: the owner is not a window");
        return nullptr;
    }
    auto *r = static_cast<T_REQUESTER *>(AllocMemC(sizeof(T_REQUESTER)));
    if (r == nullptr) {
        myprintf(0, "NewRequester: out of memory");
        return nullptr;
    }
    std::memcpy(r->tag, kTag, sizeof(r->tag));
    r->item = init->item;
    AllocString(init->name != nullptr ? init->name : "", &r->name);
    r->owner = init->owner;
    r->data = init->data;
    r->callback = init->callback;
    r->mask = init->mask;

    T_WINDOWOBJINIT w{};
    w.x = init->x, w.y = init->y, w.w = init->w, w.h = init->h;
    w.flags = (init->flags & ~uint32_t(WF_CHILD)) | WF_IN_FRONT | WF_BORDER | (child ? uint32_t(WF_CHILD) : 0u);
    w.idcmp = kWindowMask;
    w.message = RequesterMessage;
    w.parent = init->owner;
    auto *window = r->name.text != nullptr
                       ? static_cast<t_Window *>(CreateObject(&m->handler, r->name.text, &w))
                       : nullptr;
    if (window == nullptr) {
        myprintf(0, "NewRequester: can't open the window %s", init->name != nullptr ? init->name : "");
        FreeString(&r->name);
        FreeMem(r, sizeof(T_REQUESTER));
        return nullptr;
    }
    window->iconbank = nullptr;
    if ((init->options & REQF_MODAL) != 0 && r->owner != nullptr) {
        r->owner->state |= WS_BUSY;
    }
    window->appdata = r;
    r->window = window;
    NewGadgetHandler(window);
    NewHandler(&window->handlers, KeeperCommand, nullptr, kKeeperName, kKeeperPriority, sizeof(t_Handler),
               reinterpret_cast<uintptr_t>(window));
    if (r->owner != nullptr) {
        r->owner->state &= ~WS_REQUESTER_CLOSED;
    }
    return r;
}

void CloseRequester(t_Window *requester)
{
    if (GetRequester(requester) != nullptr) {
        // The keeper frees the record and frees the owner from its busy state.
        RemoveWindow(requester);
    }
}

T_REQUESTER *GetRequester(t_Window *window)
{
    return IsWindow(window) ? RecordOf(window) : nullptr;
}

// ---- messages -----------------------------------------------------------------------------------

uint32_t RequesterMessage(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_REQUESTER *r = GetRequester(window);
    if (r == nullptr) {
        return 0;
    }
    const T_REQUESTER_MESSAGE record = {item, r, data};
    switch (item) {
    case REQ_ITEM_OK:
        ForwardRequesterMessage(window, &record, ACT_REQUESTER_OK, REQ_FORWARD_CLOSE);
        return 0;
    case REQ_ITEM_CANCEL:
        if (OwnerAlive(r->owner)) {
            r->owner->state |= WS_REQUESTER_CLOSED;
        }
        ForwardRequesterMessage(window, &record, ACT_REQUESTER_CANCEL, REQ_FORWARD_CLOSE | REQ_FORWARD_CALLBACK_FIRST);
        return 0;
    case REQ_ITEM_PREVIEW:
        ForwardRequesterMessage(window, &record, ACT_REQUESTER_PREVIEW, REQ_FORWARD_CALLBACK_FIRST);
        return 0;
    case REQ_ITEM_RETRY:
        ForwardRequesterMessage(window, &record, ACT_REQUESTER_RETRY, REQ_FORWARD_CLOSE);
        return 0;
    case REQ_ITEM_ABORT:
        ForwardRequesterMessage(window, &record, ACT_REQUESTER_ABORT, REQ_FORWARD_CLOSE);
        return 0;
    default:
        break;
    }
    if (message == ACT_TERMINATE) {
        ForwardRequesterMessage(window, &record, ACT_REQUESTER_TERMINATE,
                                REQ_FORWARD_CLOSE | REQ_FORWARD_CALLBACK_FIRST);
    } else {
        ForwardRequesterMessage(window, &record, message, REQ_FORWARD_CALLBACK_ONLY);
    }
    return 0;
}

void ForwardRequesterMessage(t_Window *requester, const T_REQUESTER_MESSAGE *record, uint32_t message,
                             uint16_t mode)
{
    if (!IsWindow(requester) || record == nullptr || record->requester == nullptr) {
        return;
    }
    // The pass keeps the window record readable after a callee removed it; the requester
    // record goes with the window, so what is needed of it is copied first.
    WindowPass pass(CurrentWindowManager());
    const T_REQUESTER r = *record->requester;
    const bool result = IsResult(message);
    const uint32_t item = result ? r.item : record->item;
    void *data = result ? r.data : record->data;
    auto callback = [&](uint32_t m) {
        if (r.callback != nullptr && Reaches(r.mask, m)) {
            r.callback(requester, item, m, data);
        }
    };
    auto owner = [&] {
        if (OwnerAlive(r.owner)) {
            SendWindowMessage(r.owner, item, message, data);
        }
    };
    if ((mode & REQ_FORWARD_CALLBACK_FIRST) != 0) {
        callback(message);
        if (IsWindow(requester)) {
            owner();
        }
    } else {
        if ((mode & REQ_FORWARD_CALLBACK_ONLY) == 0) {
            owner();
        }
        if (IsWindow(requester)) {
            callback(message);
        }
    }
    if (IsWindow(requester) && (mode & REQ_FORWARD_CLOSE) != 0 && message != ACT_REQUESTER_TERMINATE) {
        callback(ACT_REQUESTER_TERMINATE);
    }
    if (!IsWindow(requester)) {
        // Removing a window already activates a neighbour; only the removed one is let go.
        if (_IntBase.activewindow == requester) {
            ISetActiveWindow(nullptr);
        }
        return;
    }
    if ((mode & REQ_FORWARD_CLOSE) != 0) {
        CloseRequester(requester);
    }
}
