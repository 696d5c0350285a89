// The string gadget: creation, keys and pointer, tracking and drawing.
#include <algorithm>
#include <cstring>
#include <vector>
#include "exec/memory.h"
#include "gadget/drawhelpers.h"
#include "gadget/string.h"
#include "gadget/types.h"
#include "intuition/clipboard.h"
#include "intuition/intuition.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Edits a line of UTF-8 text in the caller's buffer and draws it with its selection and blinking
// cursor. ControlStringGadget sends keys to Key and mouse messages to Pointer; a press installs
// TrackStringGadgetPointer, which extends the selection and scrolls while the button is held.
// Positions are byte offsets on character boundaries, while the length limit counts characters.
// Multi-byte characters arrive a byte at a time, so typed and expect hold the unfinished one, and
// it must be completed or removed before anything else moves the cursor.
constexpr uint16_t kTextPointer = 5;

// Null for a null gadget or another type, and also when the record could not be allocated, so
// callers need one test for these cases.
T_STRING_GADGET *Record(t_gadget *g)
{
    return g != nullptr && g->type == GADGET_TYPE_STRING ? static_cast<T_STRING_GADGET *>(g->typedata) : nullptr;
}

uint8_t IsSecret(const t_gadget *g)
{
    return (g->flags & GADGET_FLAGS_SECRET) != 0 ? 1 : 0;
}

// Shows the cursor at once and doubles the first wait, so it stays visible while the user types or
// moves it.
void RestartBlink(T_STRING_GADGET *r)
{
    r->state |= STRF_CURSOR_ON;
    InitRepeatTimer(&r->blink, uint16_t(2 * _IntBase.prefs.BLINK_RATE), _IntBase.prefs.BLINK_RATE);
}

// The anchor stays where the selection began and the mark follows the cursor, so either may be the
// smaller.
bool HasSelection(const T_STRING_GADGET *r)
{
    return r->anchor != r->mark;
}

// An unfinished character goes whole when anything but its next byte comes.
void AbandonTyped(T_STRING_GADGET *r)
{
    // The unfinished bytes lie just before the cursor. With two of them after "ab" and "cd"
    // behind, the cursor is at 4 and the length 6: three bytes, "cd" and the terminator, move down
    // to offset 2.
    if (r->typed != 0 && r->cursor >= r->typed) {
        const int16_t length = StringLength(r->text);
        const int16_t start = int16_t(r->cursor - r->typed);
        std::memmove(r->text + start, r->text + r->cursor, size_t(length - r->cursor + 1));
        r->cursor = r->anchor = r->mark = start;
    }
    r->typed = 0;
    r->expect = 0;
}

// The offset under px pixels from the first character shown.
int16_t OffsetAt(T_STRING_GADGET *r, int32_t px)
{
    // The width yields a count of characters, which must become bytes before it is added to first.
    const int16_t n = CountCharsInWidth(r, px);
    return ClampStringOffset(r->text, r->first + StringCharOffset(r->text + r->first, n));
}

// ---- typed bytes --------------------------------------------------------------------------

struct TypedByte {
    bool first, last;
};

// The character bits of a key, or those the byte's own pattern implies without them.
TypedByte Classify(T_STRING_GADGET *r, uint8_t byte, uint16_t qualifier)
{
    // The key's own bits take precedence, and expect is then left alone.
    if ((qualifier & QUAL_CHAR) != 0) {
        return {(qualifier & QUAL_CHAR_FIRST) != 0, (qualifier & QUAL_CHAR_LAST) != 0};
    }
    // The sequence E2 82 AC sets expect to 3 on its first byte. At 82 one byte is typed and 1 + 1
    // is short of 3; at AC two are typed and 2 + 1 completes the character.
    if ((byte & 0xC0) == 0x80) {
        return {false, r->expect != 0 && r->typed + 1 >= r->expect};
    }
    // The lead byte tells the length: below 80 hex one byte, below E0 two, below F0 three,
    // otherwise four.
    const uint8_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    r->expect = length;
    return {true, length == 1};
}

void TypeFirstByte(T_STRING_GADGET *r, uint8_t byte, bool last)
{
    // Typing replaces the selection. It goes before the count below, so the characters it frees
    // are available to the new one.
    if (HasSelection(r)) {
        DeleteStringSelection(r);
    }
    const int32_t held = StringCharCount(r->text, StringLength(r->text));
    // A zero byte would end the text early, and a continuation byte cannot begin a character.
    const bool valid = byte != 0 && (byte & 0xC0) != 0x80;
    // A maximum of 10 admits 9 characters. The insertion stands last in the test because it
    // changes the text, so it must not run for a byte already refused.
    if (!valid || held >= int32_t(r->maximum) - 1 || InsertStringGadgetByte(r, byte) == 0) {
        // The remaining bytes of a refused character must not enter the text on their own;
        // TypeNextByte skips them while this flag is set.
        r->state |= STRF_DROP_CHAR;
        r->typed = 0;
    } else {
        r->state &= uint16_t(~STRF_DROP_CHAR);
        // A one-byte character is complete at once, so there is nothing for AbandonTyped to take
        // back.
        r->typed = last ? 0 : 1;
    }
}

void TypeNextByte(T_STRING_GADGET *r, uint8_t byte)
{
    if ((r->state & STRF_DROP_CHAR) != 0 || r->typed == 0) {
        return;
    }
    // Refuses a byte that does not continue the character, a fifth byte, or one the buffer has no
    // room for.
    if ((byte & 0xC0) != 0x80 || r->typed >= 4 || InsertStringGadgetByte(r, byte) == 0) {
        // Half a character is no character.
        AbandonTyped(r);
        r->state |= STRF_DROP_CHAR;
        return;
    }
    r->typed++;
}

void TypeByte(T_STRING_GADGET *r, uint8_t byte, uint16_t qualifier)
{
    const TypedByte t = Classify(r, byte, qualifier);
    if (t.first) {
        TypeFirstByte(r, byte, t.last);
    } else {
        TypeNextByte(r, byte);
    }
    // The character is over whether it was accepted or refused, so the next one starts with no
    // leftover state.
    if (t.last) {
        r->state &= uint16_t(~STRF_DROP_CHAR);
        r->typed = 0;
        r->expect = 0;
    }
}

// Key asks this before anything else: a byte that continues the open character keeps it, and any
// other key has it removed.
bool IsNextByte(T_STRING_GADGET *r, const T_MOUSE_MSG *m)
{
    if (m->type > 255 || r->typed == 0) {
        return false;
    }
    if ((m->qualifier & QUAL_CHAR) != 0) {
        return (m->qualifier & QUAL_CHAR_FIRST) == 0;
    }
    return (m->type & 0xC0) == 0x80;
}

// ---- the clipboard -------------------------------------------------------------------------

void Copy(t_gadget *g, T_STRING_GADGET *r, uint32_t action)
{
    // A secret field's text never reaches the clipboard.
    if (!HasSelection(r) || IsSecret(g) != 0) {
        return;
    }
    // A selection dragged to the left has its mark below its anchor, so the ends are sorted before
    // the length is taken.
    const int16_t lo = std::min(r->anchor, r->mark), hi = std::max(r->anchor, r->mark);
    T_CLIP_TEXT clip = {r->text, uint32_t(lo), uint32_t(hi - lo), r->capacity};
    ClipBoardAction(action, &clip, CLIP_TEXT);
    // The offsets beyond the lower end counted the bytes just cut, so cursor and selection
    // collapse there.
    if (action == CLIP_CUT) {
        r->anchor = r->mark = r->cursor = lo;
    }
}

// The bytes of the clip that keep the text within its maximum of characters.
uint32_t PasteRoom(const T_STRING_GADGET *r)
{
    const T_CLIP_TYPE *t = FindClipType(CLIP_TEXT);
    const auto *clip = t != nullptr ? static_cast<const STRING *>(t->clip) : nullptr;
    if (clip == nullptr || clip->text == nullptr) {
        return 0;
    }
    // A maximum of 10 with 4 characters held leaves room for 5. The offset of that character in
    // the clip turns the room into bytes, which for two-byte characters is 10.
    const int32_t room = int32_t(r->maximum) - 1 - StringCharCount(r->text, StringLength(r->text));
    return room > 0 ? uint32_t(StringCharOffset(clip->text, room)) : 0;
}

void Paste(T_STRING_GADGET *r)
{
    // Removed first, so that PasteRoom counts the characters this frees.
    if (HasSelection(r)) {
        DeleteStringSelection(r);
    }
    const uint32_t length = uint32_t(StringLength(r->text));
    const uint32_t room = PasteRoom(r);
    if (room == 0 || length + 1 >= r->capacity) {
        return;
    }
    // The character limit is passed on as a smaller buffer: 4 bytes held and 5 to add in a buffer
    // of 40 give min(40, 4 + 5 + 1) = 10, the last byte being the terminator.
    const uint32_t capacity = std::min<uint32_t>(r->capacity, length + room + 1);
    T_CLIP_TEXT clip = {r->text, uint32_t(r->cursor), 0, capacity};
    ClipBoardAction(CLIP_PASTE, &clip, CLIP_TEXT);
}

// ---- keys ------------------------------------------------------------------------------------

enum class After { Nothing, Move, Edit };

// With a selection, both keys remove just that. Otherwise Backspace steps left and deletes the
// character it lands on, and at offset 0 it changes nothing.
After DeleteKey(T_STRING_GADGET *r, bool back)
{
    if (HasSelection(r)) {
        DeleteStringSelection(r);
    } else if (back && r->cursor > 0) {
        MoveStringCursorLeft(r);
        DeleteStringChar(r->text, r->cursor);
    } else if (!back) {
        DeleteStringChar(r->text, r->cursor);
    }
    return After::Edit;
}

uint32_t Key(t_Window *w, t_gadget *g, T_STRING_GADGET *r, T_MOUSE_MSG *m)
{
    // Kept in a local because the drag report at the end overwrites the message's type.
    const uint16_t code = m->type;
    const bool ctrl = (m->qualifier & QUAL_CTRL) != 0;
    if (!IsNextByte(r, m)) {
        AbandonTyped(r);
    }
    After after = After::Nothing;
    switch (code) {
    case KEYCODE_BACKSPACE:
        after = DeleteKey(r, true);
        break;
    case KEYCODE_DELETE:
        after = DeleteKey(r, false);
        break;
    case KEYCODE_TAB:
    case KEYCODE_ESCAPE:
    case KEYCODE_UP:
    case KEYCODE_DOWN:
        // Returned as not handled, so the caller may use these keys itself; an unfinished
        // character has been removed by then.
        return 0;
    case 10:
    case KEYCODE_ENTER:
        // Enter reaches the window as a double click on the gadget and leaves the text and
        // selection as they are.
        SendWindowMessage(w, g->itemcode, ACT_LMOUSE_DBL, g);
        return 1;
    case KEYCODE_END:
        r->cursor = StringLength(r->text);
        after = After::Move;
        break;
    case KEYCODE_HOME:
        r->cursor = 0;
        after = After::Move;
        break;
    case KEYCODE_LEFT:
        ctrl ? MoveStringCursorWordLeft(r) : MoveStringCursorLeft(r);
        after = After::Move;
        break;
    case KEYCODE_RIGHT:
        ctrl ? MoveStringCursorWordRight(r) : MoveStringCursorRight(r);
        after = After::Move;
        break;
    case KEYCODE_INSERT:
        // The same limit as for typing, one character below the maximum.
        if (StringCharCount(r->text, StringLength(r->text)) < int32_t(r->maximum) - 1) {
            InsertStringGadgetByte(r, ' ');
        }
        return 1;
    // The clipboard keys return before the common ending, which would collapse the selection;
    // after a copy it therefore stays.
    case KEYCODE_CTRL_A + 2:   // Ctrl+C
        Copy(g, r, CLIP_COPY);
        return 0;
    case KEYCODE_CTRL_A + 21:  // Ctrl+V
        Paste(r);
        return 0;
    case KEYCODE_CTRL_A + 23:  // Ctrl+X
        Copy(g, r, CLIP_CUT);
        return 0;
    default:
        // Codes above 255 are keys with no byte to type.
        if (code > 255) {
            return 0;
        }
        TypeByte(r, uint8_t(code), m->qualifier);
        after = After::Edit;
        break;
    }
    if (after == After::Move) {
        // Without Shift the anchor follows and the selection closes. With Shift it stays: from
        // offset 3, Shift and Right over a one-byte character leave the anchor at 3 and the mark
        // at 4.
        if ((m->qualifier & QUAL_SHIFT) == 0) {
            r->anchor = r->cursor;
        }
        r->mark = r->cursor;
        ScrollStringToCursor(g, r);
        RestartBlink(r);
        return 1;
    }
    RestartBlink(r);
    r->anchor = r->mark = r->cursor;
    // Waits for the last byte of a character, so the window is not told of a text that ends in
    // half of one. The caller's message is rewritten for the report.
    if ((g->flags & GADGET_FLAGS_REPORT_DRAG) != 0 && (m->qualifier & QUAL_CHAR_LAST) != 0) {
        m->type = ACT_LMOUSE_DOWN;
        ReportGadgetEvent(w, g, m);
    }
    return 1;
}

// ---- the pointer -------------------------------------------------------------------------------

void SelectWord(t_gadget *g, T_STRING_GADGET *r)
{
    const int16_t length = StringLength(r->text);
    int16_t start = 0, end = length;
    // A double click on a space selects that single space.
    if (r->cursor < length && r->text[r->cursor] == ' ') {
        start = r->cursor;
        end = int16_t(r->cursor + 1);
    } else {
        const int16_t space = FindPrevSpace(r->text, r->cursor);
        // In "one two" with the cursor at 5, the space at 3 gives a start of 4. If the offset
        // found holds no space, the word begins the text and the start is 0.
        start = r->text[space] == ' ' && space < r->cursor ? int16_t(space + 1) : 0;
        end = r->cursor;
        while (end < length && r->text[end] != ' ') {
            end = NextStringChar(r->text, end);
        }
    }
    r->anchor = start;
    r->mark = r->cursor = end;
    // Keeps TrackStringGadgetPointer from replacing the word with the pointer's position while the
    // button is still down; the next press clears it.
    r->state |= STRF_WORD;
    g->flags |= GADGET_FLAGS_CURRENT;
}

uint32_t Pointer(t_Window *w, t_gadget *g, T_STRING_GADGET *r, T_MOUSE_MSG *m)
{
    // Must come before the cursor moves, because the unfinished bytes are found by counting back
    // from it.
    AbandonTyped(r);
    switch (m->type) {
    case ACT_LMOUSE_DOWN: {
        const int32_t px = std::max(0, m->x - g->screen.x + 2);
        r->cursor = r->mark = OffsetAt(r, px);
        // With Shift the old anchor stays, so the press extends the selection to the pointer.
        if ((m->qualifier & QUAL_SHIFT) == 0) {
            r->anchor = r->cursor;
        }
        // Holds the same measure the tracking computes, so a still pointer does not count as moved
        // on the first frame.
        r->lastx = int16_t(px);
        w->track = TrackStringGadgetPointer;
        w->trackdata = g;
        r->state &= uint16_t(~STRF_WORD);
        g->flags |= GADGET_FLAGS_CURRENT;
        SetMouseImage(kTextPointer);
        RestartBlink(r);
        ReportGadgetEvent(w, g, m);
        break;
    }
    case ACT_LMOUSE_UP:
        // The window has one tracking slot, so it is cleared just when it still holds this
        // function.
        if (w->track == TrackStringGadgetPointer) {
            w->track = nullptr;
            w->trackdata = nullptr;
        }
        ReportGadgetEvent(w, g, m);
        break;
    case ACT_LMOUSE_DBL:
        SelectWord(g, r);
        break;
    default:
        break;
    }
    return 1;
}

// ---- drawing ------------------------------------------------------------------------------------

void PrintRun(const char *text, int32_t from, int32_t to, uint32_t colour, std::vector<char> &run)
{
    if (to <= from) {
        return;
    }
    // Copied because Print needs a terminated string and the run may end in mid-text. The caller
    // lends the vector, so successive runs can reuse its storage.
    run.assign(text + from, text + to);
    run.push_back(0);
    SetConsoleColour(colour);
    Print("%s", run.data());
}

}  // namespace

// ---- the gadget ---------------------------------------------------------------------------------

uintptr_t InitStringGadget(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    // The font style is set first because the height below is measured from the active font.
    SetFontStyle(GadgetFontStyle(g));
    g->control = ControlStringGadget;
    g->display = DisplayStringGadget;
    g->x = init->x;
    g->y = init->y;
    g->width = init->base_width;
    g->height = uint16_t(GetActiveFontHeight() + 2);
    auto *r = static_cast<T_STRING_GADGET *>(AllocMemC(sizeof(T_STRING_GADGET)));
    g->typedata = r;
    g->remove = RemoveGadgetData;
    g->type = GADGET_TYPE_STRING;
    SetGadgetActionMask(g, init, GadgetDefaultActions[GADGET_TYPE_STRING]);
    g->flags |= GADGET_FLAGS_SOLID | GADGET_FLAGS_CURSOR;
    g->pointer = kTextPointer;
    if (r == nullptr) {
        return 0;
    }
    r->gadget = g;
    // Edited in place, so the caller's buffer must last as long as the gadget uses it.
    r->text = static_cast<char *>(init->data);
    r->maximum = uint16_t(init->max & 0xFFFF);
    // Four bytes cover the longest UTF-8 character: a maximum of 10 gives 40, and 20000 gives
    // 65535, the most the 16-bit capacity can hold. A given size can lower this but not raise it.
    const uint32_t designed = std::min<uint32_t>(4u * r->maximum, 0xFFFF);
    // The buffer's own size, when its creator gave it, bounds every write.
    const uintptr_t given = init->words[0];
    r->capacity = uint16_t(given != 0 ? std::min<uintptr_t>(given, designed) : designed);
    // A buffer with no terminator within its capacity gets one in the last byte, so later length
    // scans stop inside it.
    if (r->text != nullptr && r->capacity != 0 && strnlen(r->text, r->capacity) >= r->capacity) {
        r->text[r->capacity - 1] = 0;
    }
    RestartBlink(r);
    // The timer is started, but the cursor begins hidden.
    r->state &= uint16_t(~STRF_CURSOR_ON);
    return 0;
}

T_STRING_GADGET *GetStringGadget(t_gadget *g)
{
    return Record(g);
}

uint32_t ControlStringGadget(t_Window *w, t_gadget *g, T_MOUSE_MSG *m)
{
    T_STRING_GADGET *r = Record(g);
    if (r == nullptr || r->text == nullptr) {
        return 0;
    }
    if ((m->qualifier & QUAL_KEYBOARD) != 0) {
        return Key(w, g, r, m);
    }
    return Pointer(w, g, r, m);
}

// Runs while the button is held. It moves cursor and mark but not the anchor, so the selection
// spans from the press to the pointer.
void TrackStringGadgetPointer(t_Window *w, void *data)
{
    auto *g = static_cast<t_gadget *>(data);
    T_STRING_GADGET *r = Record(g);
    if (r == nullptr || r->text == nullptr || (r->state & STRF_WORD) != 0) {
        return;
    }
    const int16_t length = StringLength(r->text);
    const uint8_t secret = IsSecret(g);
    // n: the characters shown from the first one across the box.
    int32_t n = 0, sum = 0;
    // Counts a character that is partly cut off at the right: with 8-pixel characters in a box of
    // 100, twelve make 96 and the thirteenth is still counted.
    for (int32_t i = r->first; i < length && sum < g->width; n++) {
        int32_t next = NextStringChar(r->text, i);
        sum += StringTextWidth(r, i, next, secret);
        i = next;
    }
    const int32_t px = w->mousex - g->screen.x + 2;
    const bool moved = px != r->lastx;
    r->lastx = int16_t(px);
    const int32_t before = StringCharCount(r->text, r->first);
    const int32_t chars = StringCharCount(r->text, length);
    if (px < 0) {
        // Left of the box the cursor jumps a quarter of the visible count: with 20 characters
        // hidden and 13 shown it goes to character 17. The view moves back one character, and just
        // on frames where the pointer moved.
        r->mark = r->cursor = StringCharOffset(r->text, std::max<int32_t>(0, before - n / 4));
        if (moved) {
            r->first = PrevStringChar(r->text, r->first);
        }
    } else if (px > g->width) {
        r->mark = r->cursor = StringCharOffset(r->text, before + n);
        if (moved) {
            int32_t at = before + n / 4;
            const int32_t last = chars - n;
            // Keeps the view from running far past the end. With 40 characters and 13 shown, last
            // is 27: a position of 29 is allowed, while 30 falls back to 27.
            if (at > last + 2) {
                at = last;
            }
            r->first = StringCharOffset(r->text, std::max<int32_t>(0, at));
        }
    } else {
        r->mark = r->cursor = OffsetAt(r, px);
    }
}

// Selects the whole text, so the first character typed replaces it. The result is the text's
// length in bytes, and also 0 when there is no usable record.
uint16_t ActivateStringGadget(t_gadget *g)
{
    T_STRING_GADGET *r = Record(g);
    if (r == nullptr || r->text == nullptr) {
        return 0;
    }
    AbandonTyped(r);
    g->flags |= GADGET_FLAGS_CURRENT;
    r->anchor = 0;
    r->mark = r->cursor = StringLength(r->text);
    return uint16_t(r->cursor);
}

void EmptyStringGadget(t_gadget *g)
{
    T_STRING_GADGET *r = Record(g);
    if (r == nullptr || r->text == nullptr) {
        return;
    }
    r->text[0] = 0;
    // The offsets must go with the text, or they would point past its new end.
    r->anchor = r->mark = r->cursor = r->first = 0;
    r->typed = r->expect = 0;
    r->state &= uint16_t(~STRF_DROP_CHAR);
}

void DisplayStringGadget(t_Window *, t_gadget *g)
{
    T_STRING_GADGET *r = Record(g);
    if (r == nullptr || r->text == nullptr) {
        return;
    }
    const T_WINCOLOURS &c = _IntBase.prefs.colours;
    const int16_t x = g->screen.x, y = g->screen.y;
    const int16_t width = int16_t(g->width), height = int16_t(g->height);
    const bool disabled = (g->flags & GADGET_FLAGS_DISABLED) != 0;
    const bool current = (g->flags & GADGET_FLAGS_CURRENT) != 0;
    const uint8_t secret = IsSecret(g);
    DrawRectangle(x, y, width, height, disabled ? c.SYSTEM_AREA : c.WORK_AREA);
    DrawInverseWorkBorder(x, y, width, height, c.EDGE_HI, c.EDGE_LO);
    ClipInsideWindow(x, y, int16_t(x + width - 4), int16_t(y + height));
    // The text is the caller's and may have become shorter since the last drawing.
    r->first = ClampStringOffset(r->text, r->first);
    const int16_t length = StringLength(r->text);
    // Masking works on a copy, so the real text is untouched. Offsets taken from the text index
    // this copy, so both must keep the same byte layout.
    std::vector<char> shown(r->text, r->text + length);
    shown.push_back(0);
    if (secret != 0) {
        MaskSecretText(shown.data());
    }
    // The offsets survive when the gadget is not current, but the selection is not shown then.
    const bool selection = current && HasSelection(r);
    SetConsoleXY(int16_t(x + 1), int16_t(y + 1));
    if (selection) {
        const int16_t lo = ClampStringOffset(r->text, std::min(r->anchor, r->mark));
        const int16_t hi = ClampStringOffset(r->text, std::max(r->anchor, r->mark));
        const int32_t w1 = StringTextWidth(r, r->first, lo, secret);
        const int32_t w2 = StringTextWidth(r, r->first, hi, secret);
        // The bar stops inside the right border: in a box 100 wide, a selection from pixel 20 to
        // 200 is drawn min(181, 78) = 78 wide.
        const int32_t w = std::min<int32_t>(w2 - w1 + 1, width - 2 - w1);
        if (w > 0) {
            DrawRectangle(int16_t(x + w1), int16_t(y + 1), int16_t(w), int16_t(height - 1), c.MENU_HI);
        }
        if ((r->state & STRF_NO_TEXT) == 0) {
            std::vector<char> run;
            // A selection that begins left of the view is cut to it: first 5, low 2 and high 8
            // give an empty run, then 5 to 8 highlighted, then the rest. Each run prints on from
            // where the one before ended.
            const int32_t a = std::max<int32_t>(r->first, lo), b = std::max<int32_t>(r->first, hi);
            PrintRun(shown.data(), r->first, a, c.WORK_TEXT, run);
            PrintRun(shown.data(), a, b, c.MENU_TEXTHI, run);
            PrintRun(shown.data(), b, length, c.WORK_TEXT, run);
        }
    } else if ((r->state & STRF_NO_TEXT) == 0) {
        SetConsoleColour(c.WORK_TEXT);
        DisplayTextDisabled(shown.data() + r->first, disabled ? 1 : 0);
    }
    if (!current) {
        return;
    }
    // The blink advances here, so it depends on the gadget being redrawn, and it stands still
    // while the gadget is not current.
    if (CheckRepeatTimer(&r->blink)) {
        r->state ^= STRF_CURSOR_ON;
    }
    if ((r->state & STRF_CURSOR_ON) != 0) {
        // Measured with the secret flag, so the cursor lines up with the masked characters and not
        // with the hidden ones.
        const int16_t cx = int16_t(x + StringTextWidth(r, r->first, r->cursor, secret));
        DrawLine(int16_t(cx + 1), int16_t(y + 1), int16_t(cx + 1), int16_t(y + height - 1), c.WORK_TEXT);
    }
}
