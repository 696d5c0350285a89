// The string gadget's text operations, widths and view.
#include <cstring>
#include "gadget/string.h"
#include "limner/font.h"

namespace {

// Offsets and lengths are int16_t throughout, so this cap keeps every length within what that type
// can hold; text beyond it is treated as if it ended here.
constexpr int32_t kMaxLength = 32767;

bool IsContinuation(uint8_t b)
{
    // The top two bits decide: 0xA9 gives 0x80 and continues a character, while 0xC3 gives 0xC0
    // and starts one.
    return (b & 0xC0) == 0x80;
}

bool Secret(const T_STRING_GADGET *r)
{
    return r->gadget != nullptr && (r->gadget->flags & GADGET_FLAGS_SECRET) != 0;
}

// The advance of the character at the offset; its end in next.
uint16_t CharAdvance(const char *text, int32_t offset, uint8_t secret, int32_t &next)
{
    next = NextStringChar(text, offset);
    // Secret text is measured with one star per byte, because MaskSecretText replaces bytes, not
    // characters. A two-byte character is therefore two stars wide.
    if (secret != 0) {
        uint16_t w = 0;
        for (int32_t i = offset; i < next; i++) {
            w = uint16_t(w + GetCharWidth(text[i] == ' ' ? ' ' : '*'));
        }
        return w;
    }
    uint16_t code = 0;
    DecodeUTF8Char(reinterpret_cast<const unsigned char *>(text + offset), &code);
    return GetCharWidth(code);
}

}  // namespace

int16_t StringLength(const char *text)
{
    return text != nullptr ? int16_t(strnlen(text, kMaxLength)) : 0;
}

int16_t ClampStringOffset(const char *text, int32_t n)
{
    // This limits the range only. An offset inside a multi-byte character comes back unchanged, so
    // callers must pass a character boundary.
    if (n < 1) {
        return 0;
    }
    const int16_t length = StringLength(text);
    return n < length ? int16_t(n) : length;
}

int16_t StringCharCount(const char *text, int32_t offset)
{
    if (offset < 1) {
        return 0;
    }
    const int16_t length = StringLength(text);
    int32_t count = 0;
    for (int32_t i = 0; i < length && i < offset; i++) {
        count += IsContinuation(uint8_t(text[i])) ? 0 : 1;
    }
    // For the bytes 61 C3 A9 (length 3), offset 1 gives 1, offset 3 gives 2 and offset 4 gives 3,
    // the last one being the terminator.
    return int16_t(offset > length ? count + 1 : count);
}

int16_t StringCharOffset(const char *text, int32_t n)
{
    int16_t offset = 0;
    for (int32_t i = 0; i < n; i++) {
        const int16_t next = NextStringChar(text, offset);
        // NextStringChar returns the same offset once it is at the end, so a count larger than the
        // text stops here with the text's length.
        if (next == offset) {
            break;
        }
        offset = next;
    }
    return offset;
}

int16_t NextStringChar(const char *text, int32_t offset)
{
    const int16_t length = StringLength(text);
    if (offset >= length) {
        return length;
    }
    // At least one byte is passed from a valid offset, whatever that byte is, so loops built on
    // this function make progress even through malformed text. A negative offset starts the search
    // at 0.
    int32_t i = offset < 0 ? 0 : offset + 1;
    while (i < length && IsContinuation(uint8_t(text[i]))) {
        i++;
    }
    return int16_t(i);
}

int16_t PrevStringChar(const char *text, int32_t offset)
{
    // Steps back one byte, then on to the character's first byte: in 61 C3 A9, offset 3 goes to 2
    // and then to 1. From offset 0 the index becomes -1, which is returned as 0.
    int32_t i = ClampStringOffset(text, offset) - 1;
    while (i > 0 && IsContinuation(uint8_t(text[i]))) {
        i--;
    }
    return int16_t(i < 0 ? 0 : i);
}

uint8_t InsertStringByte(char *text, uint8_t byte, int32_t offset, uint16_t capacity)
{
    const int32_t length = StringLength(text);
    // One byte is kept for the terminator: with a capacity of 8, a text of 6 bytes takes one more
    // and a text of 7 is refused. A zero byte is refused because it would cut the text off.
    if (text == nullptr || byte == 0 || offset < 0 || offset > length || length + 1 >= capacity) {
        return 0;
    }
    // The extra byte in the count carries the terminator along. The ranges overlap, so this has to
    // be memmove.
    std::memmove(text + offset + 1, text + offset, size_t(length - offset + 1));
    text[offset] = char(byte);
    return 1;
}

uint8_t InsertStringGadgetByte(T_STRING_GADGET *r, uint8_t byte)
{
    if (InsertStringByte(r->text, byte, r->cursor, r->capacity) == 0) {
        return 0;
    }
    // The cursor advances by one byte per call, so it stands inside a multi-byte character until
    // the last of its bytes has been inserted. Anchor, mark and view are left for the caller.
    r->cursor++;
    return 1;
}

uint8_t DeleteStringChar(char *text, int32_t offset)
{
    const int32_t length = StringLength(text);
    if (offset < 0 || offset >= length) {
        return 0;
    }
    // Read before the move, which overwrites this byte. The result is nonzero whenever something
    // was deleted, so 0 can mean that nothing was.
    const uint8_t first = uint8_t(text[offset]);
    const int32_t next = NextStringChar(text, offset);
    std::memmove(text + offset, text + next, size_t(length - next + 1));
    return first;
}

void DeleteStringSelection(T_STRING_GADGET *r)
{
    // The anchor may lie on either side of the mark. With "hello world", anchor 8 and mark 2, the
    // 4 bytes from offset 8 (terminator included) move to 2 and leave "herld". When both are equal
    // the text stays the same, but the cursor still goes there.
    const int16_t lo = ClampStringOffset(r->text, r->anchor < r->mark ? r->anchor : r->mark);
    const int16_t hi = ClampStringOffset(r->text, r->anchor < r->mark ? r->mark : r->anchor);
    const int16_t length = StringLength(r->text);
    std::memmove(r->text + lo, r->text + hi, size_t(length - hi + 1));
    r->anchor = r->mark = r->cursor = lo;
    // The view may have started inside or after the removed text; pulling it back keeps the new
    // cursor position from falling to its left.
    if (r->first > lo) {
        r->first = lo;
    }
}

void MoveStringCursorLeft(T_STRING_GADGET *r)
{
    r->cursor = PrevStringChar(r->text, r->cursor);
}

void MoveStringCursorRight(T_STRING_GADGET *r)
{
    r->cursor = NextStringChar(r->text, r->cursor);
}

int16_t FindPrevSpace(const char *text, int32_t offset)
{
    int16_t at = ClampStringOffset(text, offset);
    // The step comes before the test, so a cursor already on a space leaves it. In "one two",
    // offset 7 goes to 3, and offset 3 goes to 0.
    do {
        at = PrevStringChar(text, at);
    } while (at > 0 && text[at] != ' ');
    return at;
}

int16_t FindNextSpace(const char *text, int32_t offset)
{
    const int16_t length = StringLength(text);
    int16_t at = ClampStringOffset(text, offset);
    do {
        // Stepping first gets past a space under the cursor: in "one two", 0 goes to 3 and 3 goes
        // to 7, the end. The length is tested before the byte is read.
        at = NextStringChar(text, at);
    } while (at < length && text[at] != ' ');
    return at;
}

void MoveStringCursorWordLeft(T_STRING_GADGET *r)
{
    r->cursor = FindPrevSpace(r->text, r->cursor);
}

void MoveStringCursorWordRight(T_STRING_GADGET *r)
{
    r->cursor = FindNextSpace(r->text, r->cursor);
}

void MaskSecretText(char *copy)
{
    // The length in bytes stays the same, so offsets into the original text also fit the masked
    // copy.
    for (char *p = copy; p != nullptr && *p != 0; p++) {
        *p = *p == ' ' ? ' ' : '*';
    }
}

uint16_t StringTextWidth(T_STRING_GADGET *r, int32_t from, int32_t to, uint8_t secret)
{
    from = ClampStringOffset(r->text, from);
    to = ClampStringOffset(r->text, to);
    uint32_t w = 0;
    for (int32_t i = from; i < to;) {
        int32_t next = 0;
        w += CharAdvance(r->text, i, secret, next);
        i = next;
    }
    // The sum is kept in 32 bits and held at 0xFFFF, since wrapping would make a very long text
    // look narrow.
    return uint16_t(w > 0xFFFF ? 0xFFFF : w);
}

int16_t CountCharsInWidth(T_STRING_GADGET *r, int32_t width)
{
    const int16_t length = StringLength(r->text);
    const uint8_t secret = Secret(r) ? 1 : 0;
    int32_t sum = 0;
    int16_t count = 0;
    for (int32_t i = ClampStringOffset(r->text, r->first); i < length; count++) {
        int32_t next = 0;
        sum += CharAdvance(r->text, i, secret, next);
        // Leaving here skips the loop's increment, so the character that crosses the limit is not
        // counted. With advances of 8 and a width of 20, the sums 8, 16 and 24 give a count of 2.
        if (sum > width) {
            break;
        }
        i = next;
    }
    return count;
}

void ScrollStringToCursor(t_gadget *g, T_STRING_GADGET *r)
{
    r->first = ClampStringOffset(r->text, r->first);
    if (r->cursor < r->first) {
        // When the cursor is left of the view, a few characters before it are brought in as well,
        // so that its surroundings show: in a gadget of 32 pixels or more, a cursor after 10
        // characters starts the view after 6.
        const int32_t back = g->width < 32 ? 2 : 4;
        const int32_t n = StringCharCount(r->text, r->cursor) - back;
        r->first = StringCharOffset(r->text, n < 0 ? 0 : n);
        return;
    }
    const uint8_t secret = (g->flags & GADGET_FLAGS_SECRET) != 0 ? 1 : 0;
    const int32_t w = StringTextWidth(r, r->first, r->cursor, secret);
    if (w > int32_t(g->width) - 4) {
        // Scrolls far enough to leave the cursor roughly a quarter of the width from the left
        // edge, so that typing on does not scroll at each character. With width 100, advances of 8
        // and the cursor at 104, 79 pixels are dropped at most: 9 characters, leaving the cursor
        // at 32.
        const int16_t n = CountCharsInWidth(r, w - g->width / 4);
        // The count is taken from the first shown character, so the offset found is relative to it
        // and has to be added.
        r->first = int16_t(r->first + (StringCharOffset(r->text + r->first, n)));
    }
}
