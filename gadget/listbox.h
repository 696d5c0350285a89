// The list box (gadget type 8): a scrolling column of text lines, each with an optional
// icon, a keyboard cursor (the current entry), single or multiple selection, drag
// selection that scrolls on the repeat timer, the wheel, and two embedded scroll bars
// that show only when needed. Owners fill it an entry at a time through CreateObject
// with the init record's entry_list set to the T_LIST_BOX, or from any t_List's names
// with RefreshListBoxEntries; they read the current index and the selected bits back.
// Every change of the contents sets the recount flag; the next display recounts.
// Sections: records, flags, the functions owners call, the per-type functions.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "limner/bank.h"

// ---- records ---------------------------------------------------------------------------------

struct T_LIST_BOX {
    t_List contents;               // "ListBox contents", T_LISTBOX_ENTRY, freed by RemoveListboxContents
    T_REPEAT_TIMER repeat;         // restarted at every mouse message; paces drag scrolling
    t_gadget vertical;             // scroll bar in no gadget list; screen pixels
    t_gadget horizontal;
    int32_t current;               // the keyboard cursor; -1 none
    int32_t top;                   // index of the first visible entry
    int32_t count;                 // entries, refreshed by the display after a change
    uint16_t visible;              // whole lines that fit
    uint16_t widest;               // pixels of the widest text; 0: measured at the next display
    int16_t span;                  // entries of the last Shift-click range
    uint16_t icon;                 // given to the entries RefreshListBoxEntries makes
    uint16_t flags;                // LISTBOX_
    uint16_t spacing;              // pixels between lines
    int16_t tracky;                // screen pixels: the pointer's y at the last tracking frame
};

struct T_LISTBOX_ENTRY {
    t_Node node;                   // name: the text below; type 35
    T_TEXTURE_BANK *iconbank;      // or null
    char *text;                    // owned copy, unless the flags hold LISTENTRY_NOT_OWNED
    t_Node *source;                // the node RefreshListBoxEntries made it from, or null
    uint32_t textsize;             // bytes allocated for the copy
    uint16_t icon;                 // in the bank; LISTENTRY_NO_ICON none
    uint16_t flags;                // LISTENTRY_; the bits outside them are the owner's
    int16_t indent;                // pixels added to the text's x
};

// ---- flags -------------------------------------------------------------------------------------

enum : uint16_t {
    LISTBOX_MULTIPLE = 0x1,        // multiple selection
    LISTBOX_HORIZONTAL_BAR = 0x2,  // shown; computed by each display
    LISTBOX_VERTICAL_BAR = 0x4,    // shown; computed by each display
    LISTBOX_RECOUNT = 0x8,         // the contents changed
    LISTBOX_FOLLOW = 0x10,         // the selection follows the pointer while the button is held
};

enum : uint16_t {
    LISTENTRY_SELECTED = 0x1,
    LISTENTRY_NOT_OWNED = 0xF000,  // all of them: the text is someone else's
};

constexpr uint16_t LISTENTRY_NO_ICON = 0xFFFF;
constexpr uint16_t LISTBOX_SPACING = 4;        // pixels
constexpr uint16_t LISTBOX_ICON_ROOM = 22;     // pixels an icon takes before a text

// ---- the functions owners call ------------------------------------------------------------------

void SetListBoxEntry(t_gadget *gadget, uint32_t n);   // current = n, then SetListBoxCurrentEntry
// Selects the current entry (when it exists) and scrolls it into view.
void SetListBoxCurrentEntry(t_gadget *gadget);
void SetListBoxFlags(T_LIST_BOX *list, uint16_t flags);   // the whole word
// The contents become one entry per node of source, each pointing back at its node.
void RefreshListBoxEntries(t_List *source, t_gadget *gadget);
void RemoveListboxContents(t_Node *entry);   // the contents' free function
// Selects exactly the entries that start with prefix, case-blind; an empty one selects none.
void SelectListBoxEntriesByPrefix(t_gadget *gadget, const char *prefix);
// Top becomes the first selected entry, else the given top.
void ScrollListBoxToSelection(T_LIST_BOX *list, int32_t top);
void ResetListBoxTextWidth(t_gadget *gadget);   // after a font change
int16_t GetListWidestText(T_LIST_BOX *list);    // pixels in the active font; 0 when empty
void SetListEntrySelected(t_Node *entry, int32_t how);   // 0 clears, 1 sets, 2 toggles
void TrackListBox(t_Window *window, t_gadget *gadget);   // while the left button is held
// The list box's record, or null for a gadget of another type.
T_LIST_BOX *GetListBox(t_gadget *gadget);
T_LISTBOX_ENTRY *GetListBoxEntry(T_LIST_BOX *list, int32_t n);   // null outside the contents

// ---- the per-type functions ------------------------------------------------------------------------

void DisplayListBox(t_Window *window, t_gadget *gadget);
uint32_t ControlListBox(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
void RemoveListBoxGadget(t_Window *window, t_gadget *gadget);
