// Walker windows: a walker that shows more than the inspector's text opens a child window of
// the inspector, laid out right of its divider, with a record of its own (T_WALKER_VIEW) and
// a view block whose bytes the inspector keeps in its stored configuration between sessions.
// The inspector hands its window, set-up, application and "Walker Configs" list at its open
// (the host); the walkers then open their windows and register their views.
// Sections: records, the host, windows, views.
#pragma once
#include <cstdint>
#include <vector>

#include "exec/handlers.h"
#include "exec/lists.h"

struct t_Window;
struct t_gadget;
struct t_Menu;
struct T_GADGETOBJECTINIT;
struct T_TOOL_SETUP;
struct APPLICATION_STATE;
struct T_WALKER_CONFIG;

typedef uint32_t (*t_WalkerWindowMessage)(t_Window *window, uint32_t item, uint32_t message, void *data);

// ---- records ---------------------------------------------------------------------------------

// A walker window's record, its tool record: a walker asks for a larger one and keeps its
// own fields after these.
struct T_WALKER_VIEW {
    t_Handler handler;             // name the window's; node type the walker's item code; data the window
    void *viewblock;               // AddWalkerView's block, or null
    uint32_t viewsize;             // bytes
    t_Window *window;
    t_gadget *first;               // the upper gadget (a list, tree or user gadget), or null
    t_gadget *second;              // the lower one, or null
    T_WALKER_CONFIG *config;       // its "Walker Configs" node, null once that is gone
};

typedef void (*t_WalkerViewFunction)(T_WALKER_VIEW *view);

// A node of "Walker Configs": one registered view block.
struct T_WALKER_CONFIG {
    t_Node node;                   // name the window's (not copied); type the item code
    T_WALKER_VIEW *view;           // null once the window is gone
    t_WalkerViewFunction restore;  // or null
    t_WalkerViewFunction save;     // or null
};

// Walker item codes: the key of the window in the inspector's set-up and of its view record.
enum : uint16_t {
    WALKER_LIMNER = 1,
    WALKER_SOUND = 2,
    WALKER_SPATIAL = 3,
    WALKER_VISION = 4,
    WALKER_TRACKINFO = 5,
};

constexpr uint32_t WALKER_WINDOW_FLAGS = 0xA00;   // a child in the parent's user area, not in the session
constexpr uint32_t WALKER_WINDOW_MASK = 0x54;     // close request, key not taken, resized
constexpr uint32_t WALKER_HEARS_REBUILDS = 0x400000;   // mask bit of the rebuild broadcast 0x8016

// A stored view: {u16 item code, u16 0, u32 n, n bytes}.
struct T_WALKER_VIEW_RECORD {
    uint16_t itemcode;
    std::vector<uint8_t> data;
};

// ---- the host --------------------------------------------------------------------------------

struct T_WALKER_HOST {
    t_Window *window;              // the inspector's
    T_TOOL_SETUP *setup;           // "AppTreerover"
    APPLICATION_STATE *state;
    t_List *configs;               // "Walker Configs"
};

void SetWalkerHost(const T_WALKER_HOST &host);   // a cleared host at the inspector's close
const T_WALKER_HOST &WalkerHost();

// ---- windows ---------------------------------------------------------------------------------

// The child window of the parent on the current window manager, its handler (the record of
// `size` bytes, at least a T_WALKER_VIEW) as its tool record, and its place in the host's
// set-up under the item code; null when the window could not be made.
t_Window *OpenWalkerWindow(t_Window *parent, const char *name, uint32_t size, uint16_t itemcode,
                           t_WalkerWindowMessage message);
T_WALKER_VIEW *WalkerViewOf(t_Window *window);   // null for a window that is no walker window
// The two gadgets across the window, the second below the first (or over the whole user
// area when the window is maximised, the first then hidden).
void LayoutWalkerWindow(T_WALKER_VIEW *view);
// What every walker window does first with a message: close request, key not taken (the
// host's commands), resized. Non-zero when it took the message.
uint32_t WalkerWindowMessage(t_Window *window, uint32_t message, T_WALKER_VIEW *view, void *data);
// Right of the divider across the rest of the parent, unless detached, hidden or maximised.
void PlaceWalkerWindow(t_Window *window, int16_t dividerx);
bool WalkerWindowMaximised(const t_Window *window);

// One item of a walker's context menu; key 0 for none.
struct T_WALKER_MENU_ITEM {
    const char *name;
    uint32_t item;
    uint8_t key;
};
// The hidden menu strip with the one title "Context" of the code and its items: the title's
// menu, or null.
t_Menu *AddWalkerContextMenu(t_Window *window, uint32_t titlecode, const T_WALKER_MENU_ITEM *items, uint32_t count);
// A gadget made in the window's gadget handler (made when missing): the gadget of its item
// code, or null.
t_gadget *AddWalkerGadget(t_Window *window, const char *name, T_GADGETOBJECTINIT *init);

// ---- views -----------------------------------------------------------------------------------

// A cleared block of `size` bytes for the view, registered in the host's "Walker Configs";
// null when memory is short or no host is open.
void *AddWalkerView(T_WALKER_VIEW *view, uint32_t size, t_WalkerViewFunction restore, t_WalkerViewFunction save);
// Each node's save function, then its record (a node whose window is gone gives its item
// code with no bytes).
std::vector<T_WALKER_VIEW_RECORD> SaveWalkerViews(t_List *configs);
// Record i to node i when its item code and size are the node's (else the node keeps its
// cleared block, one log line); surplus records are ignored. The views restored.
uint32_t RestoreWalkerViews(t_List *configs, const std::vector<T_WALKER_VIEW_RECORD> &records);
// The nodes freed; the views forget them.
void EmptyWalkerConfigs(t_List *configs);
