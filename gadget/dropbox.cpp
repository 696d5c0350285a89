// The drop box: its record and entries, the display, the keys and the press that opens
// the popup.
#include <algorithm>
#include "exec/memory.h"
#include "gadget/drawhelpers.h"
#include "gadget/dropbox.h"
#include "gadget/private.h"
#include "gadget/simpletrack.h"
#include "gadget/types.h"
#include "intuition/intuition.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Creates, fills, draws and operates a gadget that shows one chosen text out of a list. Its record
// hangs on the gadget's typedata and is fetched through GetDropBox, which the other functions rely
// on to reject foreign gadgets. Entries arrive after the gadget is initialised, so the chosen
// index is turned into a text and icon by UpdateDropBox, at the first display if not earlier.
// Control sends keys to Keys and left presses to Open, which shares the popup pointers and the
// focus bit in the record with the popup's own code.
constexpr int16_t kTextDown = 3;       // pixels from the box's top to the text's
constexpr int16_t kInset = 2;          // pixels between the box and its icon and arrow

T_DROPBOX_ENTRY *AsEntry(t_Node *n)
{
    // Valid because the node is the first member of T_DROPBOX_ENTRY.
    return reinterpret_cast<T_DROPBOX_ENTRY *>(n);
}

int32_t Count(T_DROP_BOX *db)
{
    return int32_t(CountListEntries(&db->contents));
}

// The press (or Enter, without a message) opens the popup below the box; a press that
// is passed on lets the popup's list take the drag and the release.
uint32_t Open(t_Window *w, t_gadget *g, T_DROP_BOX *db, T_MOUSE_MSG *m)
{
    // A press on the box while the popup is open first takes the focus away, which closes the
    // popup and sets this bit. Without the test the same press would open it again at once.
    if ((db->state & DROPBOX_FOCUS_CLOSED) != 0) {
        db->state &= uint16_t(~DROPBOX_FOCUS_CLOSED);
        return 1;
    }
    // One popup at a time: a second would be lost to the record.
    if (db->popupwindow == nullptr) {
        // The height must match the one OpenDropBoxPopup gives the window, or the check for room
        // below goes wrong. Ten lines of a 16-pixel font need 160 pixels.
        T_RPOS box = {g->screen.x, int16_t(g->screen.y + g->height), int16_t(g->width),
                      int16_t(GetActiveFontHeight() * db->lines)};
        int16_t at[2];
        PlaceDropBoxPopup(&box, at, g->height);
        t_Window *popup = OpenDropBoxPopup(w, g, at[0], at[1]);
        t_Gaget_Handler *h = FindGadgetHandler(popup);
        if (m != nullptr && h != nullptr && db->popuplist != nullptr) {
            t_gadget *list = db->popuplist;
            CallFromMouse(popup, list, m);
            // The list is made the current gadget with a press held, as if the button had gone
            // down on it, so dragging continues there. Enter brings no message and skips this.
            h->currentgadget = list;
            h->pressed = 1;
        }
    }
    db->state &= uint16_t(~DROPBOX_FOCUS_CLOSED);
    return 1;
}

uint32_t Keys(t_Window *w, t_gadget *g, T_DROP_BOX *db, T_MOUSE_MSG *m)
{
    const bool across = (db->state & DROPBOX_ACROSS) != 0;
    const int32_t count = Count(db);
    int32_t step = 0;
    switch (m->type) {
    case KEYCODE_ENTER:
        return Open(w, g, db, nullptr);
    case KEYCODE_END:
    case KEYCODE_HOME:
        // There is no entry to choose, and count - 1 would be -1. Returning 0 reports the key as
        // unused.
        if (count == 0) {
            return 0;
        }
        db->current = m->type == KEYCODE_END ? count - 1 : 0;
        break;
    case KEYCODE_LEFT:
    case KEYCODE_RIGHT:
        if (!across) {
            return 0;
        }
        step = m->type == KEYCODE_LEFT ? -1 : 1;
        break;
    case KEYCODE_UP:
    case KEYCODE_DOWN:
        if (across) {
            return 0;
        }
        step = m->type == KEYCODE_UP ? -1 : 1;
        break;
    default:
        return 0;
    }
    if (step != 0) {
        const int32_t next = db->current + step;
        // Stepping stops at the ends without wrapping: with 3 entries and current 2, Down gives 3
        // and the key is left unused.
        if (next < 0 || next >= count) {
            return 0;
        }
        db->current = next;
    }
    // The record is updated before the owner is told, so its message function already finds the
    // new choice. The owner gets the same event type as for a mouse release on a popup line.
    UpdateDropBox(g, uint32_t(db->current));
    SendWindowMessage(w, g->itemcode, ACT_LMOUSE_UP, g);
    return 1;
}

}  // namespace

// ---- the type's functions ---------------------------------------------------------------------

uintptr_t InitDropBoxGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    // The style must be set before the height is taken from the active font below. The init
    // record's base_height is not used; a 16-pixel font gives 20.
    SetFontStyle(GadgetFontStyle(g));
    g->control = ControlDropBox;
    g->x = init->x;
    g->y = init->y;
    g->width = init->base_width;
    g->height = uint16_t(GetActiveFontHeight() + 4);
    auto *db = static_cast<T_DROP_BOX *>(AllocMemC(sizeof(T_DROP_BOX)));
    if (db == nullptr) {
        return 0;
    }
    g->display = DisplayDropBox;
    g->type = GADGET_TYPE_DROP_BOX;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_DROP_BOX]);
    g->remove = RemoveDropBoxGadget;
    db->popuplist = nullptr;
    db->popupwindow = nullptr;
    InitList(&db->contents, "DropBox contents", FreeDropBoxEntry, NT_GADGET);
    db->current = init->init_val;
    // No entries exist yet, so init_val cannot be resolved here; null makes the display look it
    // up.
    db->currenttext = nullptr;
    db->lines = DROPBOX_POPUP_LINES;
    db->state = 0;
    db->half = 1;
    g->typedata = db;
    return reinterpret_cast<uintptr_t>(db);
}

void *NewDropBoxEntry(T_GADGETOBJECTINIT *, void *dropbox)
{
    auto *db = static_cast<T_DROP_BOX *>(dropbox);
    t_Node *e = NewTail(&db->contents, sizeof(T_DROPBOX_ENTRY), nullptr);
    if (e != nullptr) {
        e->type = NT_GADGET;
    }
    return e;
}

void *InitDropBoxEntry(void *entry, T_TEXTURE_BANK *bank, uint16_t icon)
{
    T_DROPBOX_ENTRY *e = AsEntry(static_cast<t_Node *>(entry));
    // The name arrives as the caller's string and is copied before the node is pointed at the
    // copy, so the caller's buffer need not outlive the call. A null name becomes an empty text.
    AllocString(e->node.name != nullptr ? e->node.name : "", &e->text);
    e->node.name = e->text.text;
    e->node.type = NT_GADGET;
    e->iconbank = bank;
    e->icon = icon;
    return entry;
}

void FreeDropBoxEntry(t_Node *node)
{
    T_DROPBOX_ENTRY *e = AsEntry(node);
    FreeString(&e->text);
    // The name pointed into the text just freed.
    e->node.name = nullptr;
}

void RemoveDropBoxGadget(t_Window *, t_gadget *g)
{
    T_DROP_BOX *db = GetDropBox(g);
    if (db == nullptr) {
        return;
    }
    // The popup's lines point at the entries' texts: it goes first.
    if (db->popupwindow != nullptr) {
        // While the window goes, its list's remove function looks up this gadget's record, so the
        // record must still be attached and intact.
        RemoveWindow(db->popupwindow);
        db->popupwindow = nullptr;
        db->popuplist = nullptr;
    }
    EmptyList(&db->contents, sizeof(T_DROPBOX_ENTRY));
    FreeMem(db, sizeof(T_DROP_BOX));
    // From here GetDropBox returns null for this gadget, and the display and control functions do
    // nothing.
    g->typedata = nullptr;
}

// ---- the functions owners call ------------------------------------------------------------------

T_DROP_BOX *GetDropBox(t_gadget *g)
{
    return g != nullptr && g->type == GADGET_TYPE_DROP_BOX ? static_cast<T_DROP_BOX *>(g->typedata) : nullptr;
}

void UpdateDropBox(t_gadget *g, uint32_t n)
{
    T_DROP_BOX *db = GetDropBox(g);
    if (db == nullptr) {
        return;
    }
    db->current = int32_t(n);
    t_Node *e = StepListEntries(&db->contents, n);
    db->currenttext = e != nullptr ? e->name : nullptr;
    if (e != nullptr) {
        // Only the index is taken from the entry; the display draws it from the gadget's own icon
        // bank. With no entry the old index stays.
        g->icon = AsEntry(e)->icon;
    }
}

// ---- display and control ------------------------------------------------------------------------

void DisplayDropBox(t_Window *, t_gadget *g)
{
    T_DROP_BOX *db = GetDropBox(g);
    if (db == nullptr) {
        return;
    }
    const T_WINCOLOURS &c = Scheme();
    const int16_t x = g->screen.x, y = g->screen.y, w = int16_t(g->width), h = int16_t(g->height);
    DrawRectangle(x, y, w, h, c.WORK_AREA);
    DrawInverseWorkBorderA(x, y, w, h, c.EDGE_LO, c.EDGE_HI);
    SetConsoleColour(c.WORK_TEXT);
    if (db->currenttext == nullptr) {
        UpdateDropBox(g, uint32_t(db->current));
    }
    // The arrow is drawn before the clip is set, because the clip ends left of it. For w = 120 and
    // h = 20 the button starts at x + 100 and the text area ends at x + 98.
    DrawDownArrow(int16_t(x + w - h), int16_t(y + kInset), int16_t(h - 2), int16_t(h - 4), 0);
    ClipInsideWindow(x, y, int16_t(x + w - h - kInset), int16_t(y + h));
    if (db->currenttext == nullptr) {
        return;
    }
    int16_t tx = int16_t(x + kInset);
    if ((g->flags & GADGET_FLAGS_ICON) != 0) {
        DrawIconResize(g->iconbank, g->icon, int16_t(x + kInset), int16_t(y + kInset), int16_t(h - 4));
        // The icon is h - 4 high and starts 2 pixels in, so a square one ends 2 pixels before the
        // text.
        tx = int16_t(x + h);
    }
    SetConsoleXY(tx, int16_t(y + kTextDown));
    Print("%s", db->currenttext);
}

uint32_t ControlDropBox(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_DROP_BOX *db = GetDropBox(g);
    if (db == nullptr) {
        return 0;
    }
    if (IsGadgetKey(m)) {
        return Keys(w, g, db, m);
    }
    // Other mouse messages count as used although nothing is done with them.
    if (m->type != ACT_LMOUSE_DOWN) {
        return 1;
    }
    return Open(w, g, db, m);
}
