// Requesters: a small window opened in front of an owner window to ask for a decision (the
// message box, the selectors). Its buttons (item codes 0x8001 to 0x8005) and its close
// request become result messages (ACT_REQUESTER_OK and the others) that go to the
// creator's callback and to the owner's message function, and a closing result closes it.
// A modal requester keeps its owner busy while it is open.
// Removal is safe at any point: a callee that removes the requester stops the forwarding,
// and the record goes with its window however the window goes.
// Sections: records, opening and closing, messages.
#pragma once
#include <cstdint>
#include "exec/strings.h"

struct t_Window;
typedef uint32_t (*t_WindowMessage)(t_Window *window, uint32_t item, uint32_t message, void *data);

// ---- records --------------------------------------------------------------------------------

enum : uint16_t {
    REQF_MODAL = 0x1,              // the owner is busy (WS_BUSY) while the requester is open
    REQF_NOT_CHILD = 0x2,          // a top-level window, not a child of the owner
};

// The buttons' item codes the requester turns into results.
enum : uint32_t {
    REQ_ITEM_OK = 0x8001,          // ACT_REQUESTER_OK, owner first, closes
    REQ_ITEM_CANCEL = 0x8002,      // ACT_REQUESTER_CANCEL, callback first, closes
    REQ_ITEM_PREVIEW = 0x8003,     // ACT_REQUESTER_PREVIEW, callback first, stays open
    REQ_ITEM_RETRY = 0x8004,       // ACT_REQUESTER_RETRY, owner first, closes
    REQ_ITEM_ABORT = 0x8005,       // ACT_REQUESTER_ABORT, owner first, closes
    REQ_ITEM_THIRD = 0x8008,       // a third button of the selectors; no result
};

struct T_REQUESTER_INIT {
    t_Window *owner;               // becomes the parent unless REQF_NOT_CHILD
    int16_t x, y, w, h;            // screen pixels
    uint32_t flags;                // WF_; WF_IN_FRONT, WF_CHILD and WF_BORDER are added
    uint32_t item;                 // passed with every result
    const char *name;              // copied; the window's title
    void *data;                    // passed as the data of the results
    t_WindowMessage callback;      // the creator's, called with the requester window
    uint32_t mask;                 // bit n lets 0x8000 + n reach the callback; lower ones always do
    uint16_t options;              // REQF_
    uint16_t unused;
};

// One open requester: the requester window's application data.
struct T_REQUESTER {
    char tag[4];                   // "REQ"
    uint32_t item;
    STRING name;                   // the window's node name points at its text
    t_Window *window;
    t_Window *owner;
    void *data;
    t_WindowMessage callback;
    uint32_t unused;
    uint32_t mask;
};

// What ForwardRequesterMessage is handed besides the message: the item code and data of a
// message that is not a result, and the requester.
struct T_REQUESTER_MESSAGE {
    uint32_t item;
    T_REQUESTER *requester;
    void *data;
};

enum : uint16_t {
    REQ_FORWARD_CLOSE = 0x1,       // the callback also hears ACT_REQUESTER_TERMINATE, then it closes
    REQ_FORWARD_CALLBACK_FIRST = 0x2,
    REQ_FORWARD_CALLBACK_ONLY = 0x4,
};

// ---- opening and closing --------------------------------------------------------------------

// The record, or null (logged) when the owner is not a window or memory is short. The
// window has a gadget handler for the creator's buttons; the creator activates it.
T_REQUESTER *NewRequester(const T_REQUESTER_INIT *init);
// The owner is no longer busy, the record is freed and the window removed; nothing for
// what is not a requester window.
void CloseRequester(t_Window *requester);
// The record of a requester window, or null.
T_REQUESTER *GetRequester(t_Window *window);

// ---- messages -----------------------------------------------------------------------------------

// The message function of every requester window; always 0.
uint32_t RequesterMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
void ForwardRequesterMessage(t_Window *requester, const T_REQUESTER_MESSAGE *record, uint32_t message,
                             uint16_t mode);
