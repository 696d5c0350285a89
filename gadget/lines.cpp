// The lines gadget: creation and removal, keys and pointer, tracking and drawing.
#include <algorithm>
#include <cstring>
#include <string>
#include "exec/memory.h"
#include "gadget/lines.h"
#include "gadget/types.h"
#include "intuition/clipboard.h"
#include "intuition/intuition.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

constexpr uint16_t kTextPointer = 5;

T_LINES *TextOf(t_gadget *g)
{
    T_LINES_GADGET *r = GetLinesGadget(g);
    return r != nullptr ? r->text : nullptr;
}

// Shows the cursor at once after a key or click, whatever the blink phase was; DisplayLinesGadget
// flips the bit when the timer fires.
void RestartBlink(T_LINES_GADGET *r)
{
    r->state |= LINESF_CURSOR_ON;
    InitRepeatTimer(&r->blink, uint16_t(2 * _IntBase.prefs.BLINK_RATE), _IntBase.prefs.BLINK_RATE);
}

const STRING *StoredClip()
{
    const T_CLIP_TYPE *t = FindClipType(CLIP_TEXT);
    const auto *clip = t != nullptr ? static_cast<const STRING *>(t->clip) : nullptr;
    return clip != nullptr && clip->text != nullptr ? clip : nullptr;
}

// The old cursor may stand in a line the deletion removes, so it is taken again from the anchor,
// which DeleteLinesRange gets by address.
void DeleteSelection(T_LINES *l)
{
    DeleteLinesRange(&l->anchor, &l->mark);
    l->cursor = l->anchor;
}

void Paste(T_LINES *l)
{
    const STRING *clip = StoredClip();
    if (LinesHaveSelection(l)) {
        DeleteSelection(l);
    }
    if (clip != nullptr) {
        InsertLinesText(&l->cursor, clip->text);
    }
    l->anchor = l->mark = l->cursor;
}

// Works on the cursor's line only: "// a" becomes " a", "/a" becomes "a", and "a" becomes "//a".
// The column is set back to 0 after an insertion, because InsertLinesText can move the position it
// is given.
void ToggleComment(T_LINES *l)
{
    T_LINES_POS &c = l->cursor;
    c.column = 0;
    const char *text = LineText(c.node);
    if (text[0] == '/') {
        DeleteLinesChars(&c, text[1] == '/' ? 2 : 1);
    } else {
        InsertLinesText(&c, "//");
        c.column = 0;
    }
}

void Backspace(T_LINES *l)
{
    if (LinesHaveSelection(l)) {
        DeleteSelection(l);
        return;
    }
    // Without a selection, the range deleted runs from one step left up to the cursor. When
    // LinesPosLeft returns 0 there was no step to take, and nothing is deleted.
    T_LINES_POS left = l->cursor;
    if (LinesPosLeft(&left) != 0) {
        T_LINES_POS at = l->cursor;
        DeleteLinesRange(&left, &at);
        l->cursor = left;
        // Deleting across a line start can remove a node, so the cursor's node is looked up again
        // by line number.
        l->cursor.node = GetLine(l, left.line);
    }
}

// Ctrl+Up and Ctrl+Down: the view moves a line, the cursor follows when it fell out.
void ScrollByLine(T_LINES_GADGET *r, T_LINES *l, int32_t dy)
{
    const int32_t visible = LinesVisibleCount(l);
    if (dy > 0 && l->view.line + visible >= l->count) {
        return;
    }
    MoveLinesView(l, 0, dy);
    // The view moved one line, so one step brings a cursor at its edge back in: with 20 visible
    // lines and the view going from 10 to 9, a cursor on 29 is past the last shown line, 28, and
    // moves up to it.
    if (dy < 0 && l->cursor.line >= l->view.line + visible) {
        LinesPosUp(&l->cursor);
    } else if (dy > 0 && l->cursor.line < l->view.line) {
        LinesPosDown(&l->cursor);
    }
    // Key returns Done after this, so Tail does not run; its work is done here, without scrolling
    // the view back to the cursor.
    l->anchor = l->mark = l->cursor;
    r->state |= LINESF_CURSOR_ON;
}

// Tells ControlLinesGadget how to finish a key: Tail settles selection, view and blink around the
// moved cursor, Done leaves the positions as Key left them, and Unused returns 0 to the caller.
enum class After { Tail, Done, Unused };

// The movement cases move just the cursor and leave anchor and mark to Tail. The cases that edit
// the text call PushLinesUndo first, because it has to see the text before the change.
After Key(t_Window *w, t_gadget *g, T_LINES_GADGET *r, T_LINES *l, T_MOUSE_MSG *m)
{
    const uint16_t code = m->type;
    const bool ctrl = (m->qualifier & QUAL_CTRL) != 0;
    T_LINES_POS &c = l->cursor;
    switch (code) {
    case KEYCODE_ESCAPE:
        return After::Done;
    case KEYCODE_BACKSPACE:
        PushLinesUndo(l);
        Backspace(l);
        return After::Tail;
    case 10:
    case KEYCODE_ENTER:
        PushLinesUndo(l);
        if ((r->state & LINESF_ENTER_BREAKS) == 0) {
            // Without LINESF_ENTER_BREAKS, Enter adds no line: the window is sent the item code
            // with a double-click action instead.
            SendWindowMessage(w, g->itemcode, ACT_LMOUSE_DBL, g);
            return After::Done;
        }
        if (LinesHaveSelection(l)) {
            DeleteSelection(l);
        }
        InsertLinesText(&c, "\r\n");
        return After::Tail;
    case KEYCODE_PAGEUP:
    case KEYCODE_PAGEDOWN: {
        const int32_t page = LinesVisibleCount(l) * (code == KEYCODE_PAGEUP ? -1 : 1);
        MoveLinesView(l, 0, page);
        code == KEYCODE_PAGEUP ? LinesPosPageUp(&c) : LinesPosPageDown(&c);
        return After::Tail;
    }
    case KEYCODE_END:
        LinesPosLineEnd(&c);
        return After::Tail;
    case KEYCODE_HOME:
        LinesPosLineStart(&c);
        return After::Tail;
    case KEYCODE_LEFT:
        ctrl ? LinesPosWordLeft(&c) : LinesPosLeft(&c);
        return After::Tail;
    case KEYCODE_RIGHT:
        ctrl ? LinesPosWordRight(&c) : LinesPosRight(&c);
        return After::Tail;
    case KEYCODE_UP:
        if (ctrl) {
            ScrollByLine(r, l, -1);
            return After::Done;
        }
        LinesPosUp(&c);
        return After::Tail;
    case KEYCODE_DOWN:
        if (ctrl) {
            ScrollByLine(r, l, 1);
            return After::Done;
        }
        LinesPosDown(&c);
        return After::Tail;
    case KEYCODE_DELETE:
        PushLinesUndo(l);
        if (LinesHaveSelection(l)) {
            DeleteSelection(l);
        } else {
            DeleteLinesChars(&c, 1);
        }
        return After::Tail;
    case KEYCODE_CTRL_A + 2:   // Ctrl+C
    case KEYCODE_CTRL_INSERT:
        CopyLinesSelection(&l->anchor, &l->mark);
        // Done, not Tail: without Shift, Tail would pull the anchor to the cursor and drop the
        // selection just copied.
        return After::Done;
    case KEYCODE_CTRL_A + 21:  // Ctrl+V
    case KEYCODE_SHIFT_INSERT:
        PushLinesUndo(l);
        Paste(l);
        return After::Tail;
    case KEYCODE_CTRL_A + 23:  // Ctrl+X
        PushLinesUndo(l);
        CutLinesSelection(&l->anchor, &l->mark);
        c = l->anchor;
        return After::Tail;
    case KEYCODE_CTRL_A + 24:  // Ctrl+Y
        RedoLines(l);
        return After::Done;
    case KEYCODE_CTRL_A + 25:  // Ctrl+Z
        UndoLines(l);
        return After::Done;
    case KEYCODE_CTRL_0 + 3:
        PushLinesUndo(l);
        ToggleComment(l);
        return After::Tail;
    case KEYCODE_CTRL_HOME:
        LinesPosTextStart(&c);
        return After::Tail;
    case KEYCODE_CTRL_END:
        LinesPosTextEnd(&c);
        return After::Tail;
    default:
        break;
    }
    // Codes above 255 are no characters; turning them away here keeps them from pushing an undo
    // state.
    if (code > 255) {
        return After::Unused;
    }
    PushLinesUndo(l);
    if (LinesHaveSelection(l)) {
        DeleteSelection(l);
    }
    const char byte[2] = {char(code), 0};
    if (code != 0 && code != '\r' && code != '\n') {
        InsertLinesText(&c, byte);
    }
    if ((g->flags & GADGET_FLAGS_REPORT_DRAG) != 0) {
        m->type = ACT_LMOUSE_DOWN;
        ReportGadgetEvent(w, g, m);
    }
    // Capitals are typed with Shift, which makes Tail keep the anchor; moving it here stops the
    // typed text from becoming selected.
    l->anchor = c;
    return After::Tail;
}

// The mark follows the cursor, the anchor only without Shift: from column 5, Shift+Right gives
// anchor 5 and mark 6, so one character is selected, while plain Right puts both on 6.
void Tail(T_LINES_GADGET *r, T_LINES *l, uint16_t qualifier)
{
    l->mark = l->cursor;
    if ((qualifier & QUAL_SHIFT) == 0) {
        l->anchor = l->cursor;
    }
    ScrollLinesToPos(&l->cursor);
    RestartBlink(r);
}

// A press installs TrackLinesGadgetPointer and locks the pointer image, and the release undoes
// both. Any mouse event counts as taken, since the result is always 1.
uint32_t Pointer(t_Window *w, t_gadget *g, T_LINES_GADGET *r, T_LINES *l, T_MOUSE_MSG *m)
{
    switch (m->type) {
    case ACT_LMOUSE_DOWN:
        PointToLinesPos(&l->cursor, m->x - g->screen.x, m->y - g->screen.y);
        w->track = TrackLinesGadgetPointer;
        // RemoveGadget compares trackdata with the gadget to cancel a running drag, so it must be
        // g itself.
        w->trackdata = g;
        g->flags |= GADGET_FLAGS_CURRENT;
        SetMouseImage(kTextPointer);
        LockMouseImage();
        ReportGadgetEvent(w, g, m);
        Tail(r, l, m->qualifier);
        break;
    case ACT_LMOUSE_UP:
        UnLockMouseImage();
        if (w->track == TrackLinesGadgetPointer) {
            w->track = nullptr;
            w->trackdata = nullptr;
        }
        ReportGadgetEvent(w, g, m);
        break;
    case ACT_LMOUSE_DBL:
        l->anchor = l->mark = l->cursor;
        LinesPosWordStart(&l->anchor);
        LinesPosWordEnd(&l->mark);
        // The mark is an exclusive end, as DrawText colours up to but not including its column, so
        // it goes one step further than the word end.
        LinesPosRight(&l->mark);
        break;
    case ACT_WHEEL_FORWARD:
        MoveLinesView(l, 0, -1);
        break;
    case ACT_WHEEL_BACKWARD:
        if (l->view.line + LinesVisibleCount(l) < l->count) {
            MoveLinesView(l, 0, 1);
        }
        break;
    default:
        break;
    }
    return 1;
}

// ---- drawing --------------------------------------------------------------------------------------

void PrintPart(const T_LINES *l, const char *text, uint32_t n, uint32_t colour, bool secret, std::string &run)
{
    if (n == 0) {
        return;
    }
    run.assign(text, n);
    if (secret) {
        for (char &ch : run) {
            ch = ch == ' ' || ch == '\t' ? ch : '*';
        }
    }
    SetConsoleColour(colour);
    // The text goes through "%s" so that percent signs in it are not read as formats.
    Print("%s", run.c_str());
}

bool Before(const T_LINES_POS &a, const T_LINES_POS &b)
{
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}

void DrawText(t_gadget *g, T_LINES *l, const T_LINES_POS &lo, const T_LINES_POS &hi, bool selection)
{
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    const bool secret = (g->flags & GADGET_FLAGS_SECRET) != 0;
    SetConsoleXY(int16_t(g->screen.x + 1), int16_t(g->screen.y + 1));
    // One line more than the visible count, so that a line cut off by the bottom edge is drawn
    // too.
    const int32_t shown = LinesVisibleCount(l) + 1;
    const int32_t view = l->view.column;
    T_LINE *line = l->view.node;
    std::string run;
    for (int32_t i = 0; i < shown && line != nullptr && line->node.succ != nullptr; i++) {
        const int32_t index = l->view.line + i;
        const uint32_t length = line->length;
        const char *text = LineText(line);
        // The columns where the colour switches on this line, from the view's column.
        int32_t a = int32_t(length), b = int32_t(length);
        // Lines wholly inside the selection are coloured from 0 to their length; elsewhere a and b
        // stay at the length, which leaves the second and third runs empty.
        if (selection && index >= lo.line && index <= hi.line) {
            a = index == lo.line ? lo.column : 0;
            b = index == hi.line ? hi.column : int32_t(length);
        }
        // Limits a column to the part of the line right of the view's column. With view 10, length
        // 30 and a selection from 5 to 20, v and ua are 10, ub is 20 and end 30: ten selected
        // characters, then ten plain ones. A line of length 4 gives 10 four times and prints
        // nothing.
        auto clampcol = [&](int32_t col) { return uint32_t(std::clamp<int32_t>(col, view, std::max<int32_t>(view, int32_t(length)))); };
        const uint32_t v = clampcol(view), ua = clampcol(a), ub = clampcol(b), end = clampcol(int32_t(length));
        PrintPart(l, text + v, ua - v, c.WORK_TEXT, secret, run);
        PrintPart(l, text + ua, ub - ua, c.MENU_TEXTHI, secret, run);
        PrintPart(l, text + ub, end - ub, c.WORK_TEXT, secret, run);
        Print("\n");
        line = reinterpret_cast<T_LINE *>(line->node.succ);
    }
}

// The first line is filled from lo to the right, middle lines over the full width, and the last
// from the left to hi; within a single line both limits apply. The loop is cut to the lines
// DrawText shows, its extra one included.
void DrawSelection(t_gadget *g, T_LINES *l, const T_LINES_POS &lo, const T_LINES_POS &hi)
{
    const int32_t h = GetActiveFontHeight();
    const int32_t first = l->view.line, last = first + LinesVisibleCount(l);
    for (int32_t i = std::max(lo.line, first); i <= std::min(hi.line, last); i++) {
        int32_t x1 = 0, x2 = g->width;
        if (i == lo.line) {
            x1 = LinesColumnX(&lo);
        }
        if (i == hi.line) {
            x2 = LinesColumnX(&hi);
        }
        if (x2 > x1) {
            DrawRectangle(int16_t(g->screen.x + 1 + x1), int16_t(g->screen.y + 1 + (i - first) * h), int16_t(x2 - x1),
                          int16_t(h), _IntBase.prefs.colours.MENU_HI);
        }
    }
}

}  // namespace

// ---- the gadget ------------------------------------------------------------------------------------

T_LINES_GADGET *GetLinesGadget(t_gadget *g)
{
    return g != nullptr && g->type == GADGET_TYPE_LINES ? static_cast<T_LINES_GADGET *>(g->typedata) : nullptr;
}

bool InitLines(T_LINES *l, const char *text)
{
    // Clears cursor and the three positions stored after it in one go, so the four T_LINES_POS
    // members must stay together in T_LINES.
    std::memset(&l->cursor, 0, sizeof(T_LINES_POS) * 4);
    // Old undo texts are overwritten, not freed, so this is for a record that holds none yet.
    for (uint32_t i = 0; i < LINES_UNDO_SLOTS; i++) {
        l->undotexts[i] = {nullptr, 0};
    }
    l->undoindex = 0;
    InitList(&l->lines, "Lines", nullptr, 0);
    ClearLines(l);
    // A count of 0 after ClearLines means there is no line for the positions to point to.
    if (l->count == 0) {
        return false;
    }
    if (text != nullptr) {
        T_LINES_POS at = l->cursor;
        InsertLinesText(&at, text);
    }
    l->cursor = l->anchor = l->mark = l->view = {0, 0, l, GetLine(l, 0)};
    return true;
}

// Init does not take the 0 as a failure and returns the gadget itself. If memory runs out the
// gadget stays, and control, tracking and display do nothing for it because TextOf gives null.
uintptr_t InitLinesGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    SetFontStyle(GadgetFontStyle(g));
    g->control = ControlLinesGadget;
    g->display = DisplayLinesGadget;
    g->remove = RemoveLinesGadget;
    g->x = init->x;
    g->y = init->y;
    g->width = init->base_width;
    // At least one text line plus a pixel above and below: with a font 12 pixels high, a requested
    // 10 becomes 14. The font style has to be set before this is measured.
    g->height = std::max<uint16_t>(init->base_height, uint16_t(GetActiveFontHeight() + 2));
    auto *r = static_cast<T_LINES_GADGET *>(AllocMemC(sizeof(T_LINES_GADGET)));
    g->typedata = r;
    g->type = GADGET_TYPE_LINES;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_LINES]);
    g->flags |= GADGET_FLAGS_SOLID | GADGET_FLAGS_CURSOR;
    g->pointer = kTextPointer;
    if (r == nullptr) {
        return 0;
    }
    r->text = static_cast<T_LINES *>(AllocMemC(sizeof(T_LINES)));
    if (r->text != nullptr) {
        r->text->gadget = g;
        InitLines(r->text, static_cast<const char *>(init->data));
    }
    RestartBlink(r);
    // RestartBlink lights the cursor; a new gadget starts with it off until the timer first fires.
    r->state &= uint16_t(~LINESF_CURSOR_ON);
    return 0;
}

// Copes with a half-built gadget, whose record or text may be null. Lines are unlinked before they
// are freed, since the loop goes by the list head.
void RemoveLinesGadget(t_Window *, t_gadget *g)
{
    T_LINES_GADGET *r = GetLinesGadget(g);
    if (r == nullptr) {
        return;
    }
    if (T_LINES *l = r->text) {
        while (l->lines.head != nullptr && !IsListEmpty(&l->lines)) {
            T_LINE *line = reinterpret_cast<T_LINE *>(l->lines.head);
            SubNode(&line->node);
            FreeLine(line);
        }
        for (STRING &s : l->undotexts) {
            FreeString(&s);
        }
        FreeMem(l, sizeof(T_LINES));
    }
    FreeMem(r, sizeof(T_LINES_GADGET));
    g->typedata = nullptr;
}

uint32_t ControlLinesGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_LINES_GADGET *r = GetLinesGadget(g);
    T_LINES *l = TextOf(g);
    if (l == nullptr) {
        return 0;
    }
    if ((m->qualifier & QUAL_KEYBOARD) == 0) {
        return Pointer(w, g, r, l, m);
    }
    // Kept before Key runs, because Key can rewrite m and pass it on to ReportGadgetEvent.
    const uint16_t qualifier = m->qualifier;
    switch (Key(w, g, r, l, m)) {
    case After::Unused:
        return 0;
    case After::Done:
        return 1;
    case After::Tail:
        Tail(r, l, qualifier);
        return 1;
    }
    return 1;
}

// A mouse position outside the gadget is pulled to the edge and the view moves one column or line
// per call, so a drag held outside goes on scrolling.
void TrackLinesGadgetPointer(t_Window *w, void *data)
{
    auto *g = static_cast<t_gadget *>(data);
    T_LINES *l = TextOf(g);
    if (l == nullptr) {
        return;
    }
    int32_t x = w->mousex - g->screen.x, y = w->mousey - g->screen.y;
    if (x < 0) {
        x = 0;
        l->view.column = std::max(0, l->view.column - 1);
    } else if (x > g->width) {
        x = g->width;
        l->view.column++;
    }
    if (y < 0) {
        y = 0;
        MoveLinesView(l, 0, -1);
    } else if (y > g->height) {
        y = g->height;
        MoveLinesView(l, 0, 1);
    }
    PointToLinesPos(&l->cursor, x, y);
    // Only the mark follows the pointer; the anchor stays where the press put it. Tail would pull
    // the anchor along and lose the selection.
    l->mark = l->cursor;
}

void DisplayLinesGadget(t_Window *, t_gadget *g)
{
    T_LINES_GADGET *r = GetLinesGadget(g);
    T_LINES *l = TextOf(g);
    if (l == nullptr) {
        return;
    }
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    const int16_t x = g->screen.x, y = g->screen.y;
    const bool disabled = (g->flags & GADGET_FLAGS_DISABLED) != 0;
    DrawRectangle(x, y, int16_t(g->width), int16_t(g->height), disabled ? c.SYSTEM_AREA : c.WORK_AREA);
    DrawInverseWorkBorder(x, y, int16_t(g->width), int16_t(g->height), c.EDGE_HI, c.EDGE_LO);
    ClipInsideWindow(x, y, int16_t(x + g->width - 4), int16_t(y + g->height));
    const bool selection = LinesHaveSelection(l);
    // A drag may run backwards and leave the mark before the anchor; DrawText and DrawSelection
    // need the earlier end as lo.
    const T_LINES_POS &lo = Before(l->mark, l->anchor) ? l->mark : l->anchor;
    const T_LINES_POS &hi = Before(l->mark, l->anchor) ? l->anchor : l->mark;
    if ((r->state & LINESF_NO_TEXT) == 0) {
        DrawText(g, l, lo, hi, selection);
        if (selection) {
            DrawSelection(g, l, lo, hi);
        }
    }
    // A passive gadget shows its text but no cursor, and its blink timer is not polled.
    if ((g->flags & GADGET_FLAGS_PASSIVE) != 0) {
        return;
    }
    if (CheckRepeatTimer(&r->blink)) {
        r->state ^= LINESF_CURSOR_ON;
    }
    int32_t at[2] = {0, 0};
    if ((r->state & LINESF_CURSOR_ON) != 0 && GetLinesCursorXY(&l->cursor, at)) {
        const int16_t cx = int16_t(x + 1 + at[0]), cy = int16_t(y + 1 + at[1]);
        DrawLine(cx, cy, cx, int16_t(cy + GetActiveFontHeight()), c.WORK_TEXT);
    }
}
