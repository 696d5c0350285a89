// Tool bars: a row of 24 by 24 icon buttons in a child window of their owner, one of them
// the active entry. A click on an entry makes it active and sends its item code to the owner
// as a command (message 16, data the entry). Entries are addressed by position.
// Sections: records, the bar.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "gadget/gadget.h"

struct t_Window;

// ---- records ------------------------------------------------------------------------------

constexpr uint16_t TOOLBAR_BUTTON_SIZE = 24;         // pixels
constexpr uint16_t TOOLBAR_MAX_ENTRIES = GADGET_GROUP_MAX;
constexpr uint32_t TOOLBAR_COMMAND = 16;             // the message the owner receives
constexpr uint32_t TOOLBAR_NAME_SIZE = 64;

struct T_TOOLBAR_ITEM {
    t_Node node;                   // name: the text below
    t_gadget *gadget;              // the button
    uint32_t itemcode;             // sent to the owner
    uint16_t icon;                 // in the owner's icon bank
    uint16_t position;             // 0 first
    char name[TOOLBAR_NAME_SIZE];
};

// The "Toolbar" handler of the bar's window (data: the bar window).
struct T_TOOLBAR_HANDLER {
    t_Handler handler;
    t_Window *window;              // the bar
    t_Window *owner;
    t_List items;                  // "Toolbar items", T_TOOLBAR_ITEM
    T_GADGET_GROUP group;          // its current button is the active entry's
    uint16_t active;               // position
    uint16_t count;
};

// ---- the bar --------------------------------------------------------------------------------

// A bar window of that name at the top-left of the owner's user area; null when the owner
// is not a window or memory is short.
T_TOOLBAR_HANDLER *NewToolBar(t_Window *owner, const char *name = "Toolbar");
T_TOOLBAR_HANDLER *FindToolBar(t_Window *bar);       // null for another window
// An entry at the end; null when the bar is full or memory is short.
T_TOOLBAR_ITEM *AddToolBarIcon(T_TOOLBAR_HANDLER *bar, const char *name, uint16_t icon, uint32_t itemcode);
uint16_t GetActiveToolBarEntry(const T_TOOLBAR_HANDLER *bar);   // 0 without a bar
void SetActiveToolBarEntry(T_TOOLBAR_HANDLER *bar, uint16_t position);   // past the end: nothing
T_TOOLBAR_ITEM *GetToolBarEntry(T_TOOLBAR_HANDLER *bar, uint16_t position);
