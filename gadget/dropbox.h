// The drop box (gadget type 6): one chosen entry of a list of texts, with an optional icon
// and a down-arrow button. A press (or Enter) opens the popup "Popup gad", a window in
// front holding a list box of all the entries; choosing a line there closes it and tells
// the owner window. Keys step through the entries without opening it. Entries are added
// through CreateObject with the init record's entry_list set to the T_DROP_BOX. While
// the popup is open the drop box's user-data word holds the owner window and the popup
// list's holds the drop box gadget.
// Sections: records, state bits, the functions owners call, the per-type functions.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "intuition/window.h"
#include "limner/bank.h"

// ---- records ---------------------------------------------------------------------------------

struct T_DROP_BOX {
    t_List contents;               // "DropBox contents", T_DROPBOX_ENTRY
    t_gadget *popuplist;           // the open popup's list box gadget, or null
    t_Window *popupwindow;         // the open popup, or null
    int32_t current;               // index of the chosen entry
    char *currenttext;             // the chosen entry's text; null: resolved at the next display
    uint32_t word;                 // 0, not read
    uint16_t lines;                // the popup's height in lines
    uint16_t state;                // DROPBOX_
    uint16_t half;                 // 1, not read
};

struct T_DROPBOX_ENTRY {
    t_Node node;                   // name: the copy below; type 35
    T_TEXTURE_BANK *iconbank;      // or null
    STRING text;                   // the entry's own copy of its name
    uint16_t word;                 // 0
    uint16_t icon;                 // in the bank
};

// ---- state bits --------------------------------------------------------------------------------

enum : uint16_t {
    DROPBOX_FOCUS_CLOSED = 0x1,    // the popup just closed by losing the focus: the next press only clears it
    DROPBOX_ACROSS = 0x2,          // the owner's: Left and Right step instead of Up and Down
};

constexpr uint16_t DROPBOX_POPUP_LINES = 10;
constexpr uint32_t DROPBOX_POPUP_LIST_CODE = 1;   // the item code of the popup's list box

// ---- the functions owners call ------------------------------------------------------------------

// current = n; the text and icon of entry n (the last one when n is too large); with no
// entries the text stays null.
void UpdateDropBox(t_gadget *gadget, uint32_t n);
// The popup at (x, y) on the screen; null when it could not be made.
t_Window *OpenDropBoxPopup(t_Window *owner, t_gadget *dropbox, int16_t x, int16_t y);
// The popup's position for the box below the drop box: out[0] x, out[1] y, on the screen
// and above the drop box when there is no room below.
void PlaceDropBoxPopup(T_RPOS *box, int16_t *out, uint16_t gadgetheight);
uint32_t PopupDropBoxMessage(t_Window *window, uint32_t item, uint32_t message, void *data);   // always 0
// The drop box's record, or null for a gadget of another type.
T_DROP_BOX *GetDropBox(t_gadget *gadget);

// ---- the per-type functions ------------------------------------------------------------------------

void DisplayDropBox(t_Window *window, t_gadget *gadget);
uint32_t ControlDropBox(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
// An open popup is closed first.
void RemoveDropBoxGadget(t_Window *window, t_gadget *gadget);
void FreeDropBoxEntry(t_Node *entry);   // the contents' free function
