// Message boxes: a text with an icon and a row of buttons in a requester window centred on
// the screen. The chosen button reaches the parent's message function as a requester result
// with the box's item code, and the last result is also kept in MsgBoxResult. The drawing is
// the "MsgBox" handler in the box window's handler list.
// Sections: flags, records, opening, the handler's settings, the result.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/strings.h"
#include "limner/bank.h"
#include "limner/font.h"

struct t_Window;

// ---- flags (NewMsgBox) ------------------------------------------------------------------

enum : uint32_t {
    MSGBOX_BUTTONS = 0x7,          // button set 0 to 6; 7 makes no buttons
    MSGBOX_ICON = 0xf0,            // 0x10 icon 0, 0x20 icon 4, 0x30 the question, 0x40 icon 3, else 0
    MSGBOX_CURRENT = 0xf00,        // 1-based current button; 0 the last-created (leftmost)
    MSGBOX_MODAL = 0x1000,         // the parent is busy while the box is open
    MSGBOX_TOPLEVEL = 0x2000,      // not a child; the name is looked for among all windows
    MSGBOX_WIDE = 0x4000,          // a third of the screen width instead of a sixth
};

// The question icon of flag 0x30 in "IntuitionIcons" (entry 1 is the file lists' folder).
constexpr uint32_t MSGBOX_QUESTION_ICON = 19;

// ---- records ------------------------------------------------------------------------------

// The "MsgBox" handler, priority 0, in the box window's handler list.
struct T_MSGBOX_HANDLER {
    t_Handler handler;
    STRING text;                   // owned copy
    T_TEXTURE_BANK *iconbank;      // null draws no icon
    T_FONT *font;
    uint16_t textx, texty;         // pixels from the user area; 48, 8
    uint32_t icon;                 // index in the icon bank
    uint32_t colour;               // ARGB; WORK_TEXT
};

// ---- opening ------------------------------------------------------------------------------

// The box window, or null when the parent is null or a box of the name is open (that one
// is made active instead). A null font is the intuition GADGET_FONT.
t_Window *NewMsgBox(t_Window *parent, const char *name, const char *text, uint32_t flags, uint32_t item,
                    T_FONT *font);

// ---- the handler's settings (nothing for a window without one) -----------------------------

void SetMessageBoxIcon(t_Window *box, T_TEXTURE_BANK *bank, uint16_t icon);
void SetMessageBoxTextPos(t_Window *box, int16_t x, int16_t y);   // pixels from the user area
void SetMessageBoxTextColour(t_Window *box, uint32_t colour);     // ARGB
T_MSGBOX_HANDLER *FindMsgBoxHandler(t_Window *box);

// ---- the result ------------------------------------------------------------------------------

// 0 from every NewMsgBox until a result (0x800e to 0x8014) arrives; Escape leaves 0x800f,
// the Ignore button of set 2 0x8006.
extern uint32_t MsgBoxResult;
