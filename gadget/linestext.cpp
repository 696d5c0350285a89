// The lines gadget's text: lines, inserting and removing, reading out, the clipboard and
// the undo ring.
#include <algorithm>
#include <cstring>
#include "exec/memory.h"
#include "gadget/lines.h"
#include "intuition/clipboard.h"

namespace {

// Edits the text as linked lines and keeps the four stored positions on live nodes. Insertion
// splits a line at each break and fills in the pieces; deletion over several lines joins the last
// line's rest to the first and frees the lines after it. Reserve may swap a node for a longer one,
// so a line pointer taken before PadTo, Reserve or InsertSegment may be stale afterwards. Undo
// reads the whole text with GetLinesText and puts it back through ClearLines and InsertLinesText.
// Inserting, deleting and cutting take no snapshot themselves, so PushLinesUndo must come first.
T_LINES_POS *Positions(T_LINES *l, int i)
{
    T_LINES_POS *all[4] = {&l->cursor, &l->anchor, &l->mark, &l->view};
    return all[i];
}

// Positions below a line that gained or lost lines keep their nodes.
void ShiftLinesPositions(T_LINES *l, int32_t after, int32_t delta, const T_LINES_POS *except)
{
    for (int i = 0; i < 4; i++) {
        T_LINES_POS *p = Positions(l, i);
        // The comparison is strict: a position on the line of index after stays.
        if (p != except && p->line > after) {
            p->line += delta;
        }
    }
}

// The line made long enough for length characters; its node may change.
T_LINE *Reserve(T_LINES *l, T_LINES_POS *pos, uint32_t length)
{
    T_LINE *line = pos->node;
    if (length + 1 <= line->capacity) {
        return line;
    }
    // Twice the need, so that typing does not reallocate at every character: 10 characters get 21
    // bytes, terminator included.
    const uint32_t capacity = 2 * length + 1;
    auto *grown = static_cast<T_LINE *>(AllocMem(uint32_t(sizeof(T_LINE)) + capacity));
    // On failure the old line is still linked and unchanged.
    if (grown == nullptr) {
        return nullptr;
    }
    std::memset(&grown->node, 0, sizeof(grown->node));
    grown->node.name = const_cast<char *>("Line");
    grown->capacity = capacity;
    grown->length = line->length;
    std::memcpy(LineText(grown), LineText(line), line->length + 1);
    ReplaceNode(&grown->node, &line->node);
    // Stored positions must leave the old node before it is freed. pos is set separately below,
    // since it may be a caller's local copy.
    for (int i = 0; i < 4; i++) {
        T_LINES_POS *p = Positions(l, i);
        p->node = p->node == line ? grown : p->node;
    }
    FreeLine(line);
    pos->node = grown;
    return grown;
}

// Fills the line with spaces up to the column.
bool PadTo(T_LINES *l, T_LINES_POS *pos, uint32_t column)
{
    // Text put into virtual space needs real characters before it: a line of 3 padded to column 5
    // gains two spaces.
    if (pos->node->length >= column) {
        return true;
    }
    T_LINE *line = Reserve(l, pos, column);
    if (line == nullptr) {
        return false;
    }
    std::memset(LineText(line) + line->length, ' ', column - line->length);
    line->length = column;
    LineText(line)[column] = 0;
    return true;
}

bool Before(const T_LINES_POS &a, const T_LINES_POS &b)
{
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}

// A new line after the position's with the rest from its column; the position stays.
T_LINE *SplitAt(T_LINES *l, T_LINES_POS *pos)
{
    T_LINE *line = pos->node;
    const uint32_t column = uint32_t(pos->column);
    const char *rest = column < line->length ? LineText(line) + column : "";
    // Made before the old line is cut, so a failed allocation leaves the text as it was. A column
    // in virtual space gives an empty new line.
    T_LINE *made = NewLine(rest, uint32_t(std::strlen(rest)));
    if (made == nullptr) {
        return nullptr;
    }
    InsertNode(&made->node, line->node.succ);
    l->count++;
    // Other positions on the split line keep their line and column; those behind the cut then
    // stand in virtual space.
    ShiftLinesPositions(l, pos->line, 1, pos);
    if (column < line->length) {
        line->length = column;
        LineText(line)[column] = 0;
    }
    return made;
}

void InsertSegment(T_LINES *l, T_LINES_POS *pos, const char *text, uint32_t n)
{
    // No text also means no padding, so a break made in virtual space leaves no trailing spaces.
    if (n == 0) {
        return;
    }
    const uint32_t column = uint32_t(pos->column);
    if (!PadTo(l, pos, column)) {
        return;
    }
    // The length is read after PadTo, which may have replaced the line. The text must not lie in
    // this line, as Reserve may free it.
    T_LINE *line = Reserve(l, pos, pos->node->length + n);
    if (line == nullptr) {
        return;
    }
    char *chars = LineText(line);
    // The tail moves with its terminator: for XY at column 1 of "abc", three bytes go to column 3.
    std::memmove(chars + column + n, chars + column, line->length - column + 1);
    std::memcpy(chars + column, text, n);
    line->length += n;
    pos->column += int32_t(n);
}

uint32_t Part(T_LINE *line, int32_t from, int32_t to, const char *&start)
{
    // Both ends are cut to the characters present, so virtual space gives nothing: 5 to 9 in a
    // line of 7 yields 2 characters. A reversed range yields 0.
    const uint32_t a = std::min<uint32_t>(uint32_t(std::max(from, 0)), line->length);
    const uint32_t b = std::min<uint32_t>(uint32_t(std::max(to, 0)), line->length);
    start = LineText(line) + a;
    return b > a ? b - a : 0;
}

void FreeUndo(T_LINES *l, uint32_t slot)
{
    FreeString(&l->undotexts[slot]);
}

}  // namespace

// ---- lines ------------------------------------------------------------------------------------

T_LINE *NewLine(const char *text, uint32_t length)
{
    // No terminator is written here; the code counts on zeroed memory from AllocMemC.
    auto *line = static_cast<T_LINE *>(AllocMemC(uint32_t(sizeof(T_LINE)) + length + 1));
    if (line == nullptr) {
        return nullptr;
    }
    line->node.name = const_cast<char *>("Line");
    line->capacity = length + 1;
    line->length = length;
    if (length != 0) {
        std::memcpy(LineText(line), text, length);
    }
    return line;
}

void FreeLine(T_LINE *line)
{
    // The size is worked out again from capacity, which must therefore stay the byte count
    // allocated behind the record.
    FreeMem(line, uint32_t(sizeof(T_LINE)) + line->capacity);
}

void ClearLines(T_LINES *l)
{
    while (!IsListEmpty(&l->lines)) {
        T_LINE *line = reinterpret_cast<T_LINE *>(l->lines.head);
        SubNode(&line->node);
        FreeLine(line);
    }
    l->count = 0;
    T_LINE *empty = NewLine("", 0);
    // With no memory the count stays 0 and the positions get a null node, at which InsertLinesText
    // returns.
    if (empty != nullptr) {
        AddTail(&l->lines, &empty->node);
        l->count = 1;
    }
    for (int i = 0; i < 4; i++) {
        *Positions(l, i) = {0, 0, l, empty};
    }
}

T_LINE *GetLine(T_LINES *l, int32_t index)
{
    if (index < 0 || index >= l->count) {
        return nullptr;
    }
    return reinterpret_cast<T_LINE *>(StepListEntries(&l->lines, uint32_t(index)));
}

bool LinesHaveSelection(const T_LINES *l)
{
    // The selection lies between anchor and mark; the cursor plays no part.
    return l->anchor.column != l->mark.column || l->anchor.line != l->mark.line;
}

void RebaseLinesPositions(T_LINES *l, int32_t first, int32_t last, int32_t line, T_LINE *node)
{
    for (int i = 0; i < 4; i++) {
        T_LINES_POS *p = Positions(l, i);
        if (p->line >= first && p->line <= last) {
            p->line = line;
            p->node = node;
            p->column = std::min<int32_t>(p->column, int32_t(node->length));
        }
    }
}

// ---- inserting and removing ----------------------------------------------------------------------

void InsertLinesText(T_LINES_POS *pos, const char *text)
{
    T_LINES *l = pos->owner;
    if (text == nullptr || l == nullptr || pos->node == nullptr) {
        return;
    }
    for (const char *p = text;;) {
        const char *e = p;
        while (*e != 0 && *e != '\r' && *e != '\n') {
            e++;
        }
        if (*e == 0) {
            InsertSegment(l, pos, p, uint32_t(e - p));
            return;
        }
        // Splitting first sends the line's rest to the new line, so the segment lands at the old
        // line's end. Putting X, CR LF, Y at column 2 of "abcd" gives "abX" and "Ycd", with the
        // position behind Y. When a split fails, the lines already put in stay.
        T_LINE *made = SplitAt(l, pos);
        if (made == nullptr) {
            return;
        }
        InsertSegment(l, pos, p, uint32_t(e - p));
        pos->line++;
        pos->node = made;
        pos->column = 0;
        // Only mixed pairs join: CR CR is two breaks. e[1] is still inside the string, since e[0]
        // is not its terminator.
        const bool pair = (e[0] == '\r' && e[1] == '\n') || (e[0] == '\n' && e[1] == '\r');
        p = e + (pair ? 2 : 1);
    }
}

uint32_t DeleteLinesRange(T_LINES_POS *from, T_LINES_POS *to)
{
    T_LINES *l = from->owner;
    // Ordered copies: the ends may come either way round, and may be stored positions that change
    // during the edit.
    T_LINES_POS lo = Before(*to, *from) ? *to : *from;
    T_LINES_POS hi = Before(*to, *from) ? *from : *to;
    uint32_t removed = 0;
    if (lo.line == hi.line) {
        T_LINE *line = lo.node;
        const uint32_t a = uint32_t(lo.column);
        // A start at or beyond the line's end removes nothing. For 2 to 4 in "abcdef", "ef" and
        // its terminator move to column 2.
        if (a < line->length && hi.column > lo.column) {
            const uint32_t b = std::min<uint32_t>(uint32_t(hi.column), line->length);
            char *chars = LineText(line);
            std::memmove(chars + a, chars + b, line->length - b + 1);
            line->length -= b - a;
            removed = 1;
        }
    } else {
        // A start in virtual space is filled with spaces, so that the joined rest lands at its
        // column.
        if (!PadTo(l, &lo, uint32_t(lo.column))) {
            return 0;
        }
        T_LINE *line = lo.node;
        line->length = uint32_t(lo.column);
        LineText(line)[line->length] = 0;
        const char *rest = nullptr;
        const uint32_t n = Part(hi.node, hi.column, int32_t(hi.node->length), rest);
        // The rest of the higher line goes before that line is freed.
        T_LINES_POS end = lo;
        InsertSegment(l, &end, rest, n);
        // InsertSegment may have replaced the node, so the line is taken again from end.
        line = end.node;
        lo.node = line;
        for (int32_t i = lo.line + 1; i <= hi.line; i++) {
            // Read anew from the kept line each round, as the node removed before is already
            // freed.
            T_LINE *gone = reinterpret_cast<T_LINE *>(line->node.succ);
            SubNode(&gone->node);
            FreeLine(gone);
        }
        l->count -= hi.line - lo.line;
        RebaseLinesPositions(l, lo.line + 1, hi.line, lo.line, line);
        ShiftLinesPositions(l, hi.line, lo.line - hi.line, nullptr);
        removed = 1;
    }
    // Both ends collapse to the lower position, even when no character went.
    lo.node = GetLine(l, lo.line);
    *from = lo;
    *to = lo;
    return removed;
}

void DeleteLinesChars(T_LINES_POS *pos, uint32_t n)
{
    T_LINES_POS end = *pos;
    // LinesPosRight fails at the end of the text, which bounds a large n.
    for (uint32_t i = 0; i < n && LinesPosRight(&end) != 0; i++) {
    }
    DeleteLinesRange(pos, &end);
}

uint32_t GetLinesText(T_LINES *l, char *buffer, uint32_t size, const T_LINES_POS *from, const T_LINES_POS *to)
{
    T_LINES_POS first = {0, 0, l, GetLine(l, 0)};
    // The largest column stands for the last line's end; Part cuts it to the length.
    T_LINES_POS last = {int32_t(0x7FFFFFFF), l->count - 1, l, GetLine(l, l->count - 1)};
    if (from != nullptr && to != nullptr) {
        first = Before(*to, *from) ? *to : *from;
        last = Before(*to, *from) ? *from : *to;
    }
    uint32_t need = 0;
    auto put = [&](const char *s, uint32_t n) {
        // need goes on counting past size, so a call with a null buffer measures. The test also
        // keeps size - need from wrapping.
        if (buffer != nullptr && need < size) {
            std::memcpy(buffer + need, s, std::min(n, size - need));
        }
        need += n;
    };
    T_LINE *line = first.node;
    for (int32_t i = first.line; i <= last.line && line != nullptr; i++) {
        const char *start = nullptr;
        const uint32_t n = Part(line, i == first.line ? first.column : 0,
                                i == last.line ? last.column : int32_t(line->length), start);
        put(start, n);
        if (i != last.line) {
            put("\r\n", 2);
        }
        line = reinterpret_cast<T_LINE *>(line->node.succ);
    }
    if (buffer != nullptr && size != 0) {
        // A short buffer is cut but still ended: "abcdef" into 4 bytes leaves "abc" and returns 7.
        buffer[std::min(need, size - 1)] = 0;
    }
    return need + 1;
}

// ---- the clipboard -------------------------------------------------------------------------------

void CopyLinesSelection(T_LINES_POS *from, T_LINES_POS *to)
{
    T_LINES *l = from->owner;
    const bool empty = from->line == to->line && from->column == to->column;
    if (empty || l == nullptr || (l->gadget != nullptr && (l->gadget->flags & GADGET_FLAGS_SECRET) != 0)) {
        return;
    }
    const uint32_t size = GetLinesText(l, nullptr, 0, from, to);
    auto *buffer = static_cast<char *>(AllocMem(size));
    if (buffer == nullptr) {
        return;
    }
    GetLinesText(l, buffer, size, from, to);
    // Exactly the selected text: the terminator is not part of it.
    T_CLIP_TEXT clip = {buffer, 0, size - 1, size};
    ClipBoardAction(CLIP_COPY, &clip, CLIP_TEXT);
    FreeMem(buffer, size);
}

void CutLinesSelection(T_LINES_POS *from, T_LINES_POS *to)
{
    T_LINES *l = from->owner;
    // Tested here too, because CopyLinesSelection would merely decline to copy and the deletion
    // would still go ahead.
    if (l == nullptr || (l->gadget != nullptr && (l->gadget->flags & GADGET_FLAGS_SECRET) != 0)) {
        return;
    }
    CopyLinesSelection(from, to);
    DeleteLinesRange(from, to);
}

// ---- undo ---------------------------------------------------------------------------------------------

void SaveLinesUndo(T_LINES *l, uint32_t slot)
{
    slot %= LINES_UNDO_SLOTS;
    FreeUndo(l, slot);
    const uint32_t size = GetLinesText(l, nullptr, 0, nullptr, nullptr);
    auto *text = static_cast<char *>(AllocMem(size));
    if (text != nullptr) {
        GetLinesText(l, text, size, nullptr, nullptr);
        l->undotexts[slot] = {text, size};
    }
    // Cursor and view are stored even when memory for the text was short.
    l->undocursors[slot][0] = l->cursor.column;
    l->undocursors[slot][1] = l->cursor.line;
    l->undoviews[slot][0] = l->view.column;
    l->undoviews[slot][1] = l->view.line;
}

void RestoreLinesUndo(T_LINES *l, uint32_t slot)
{
    slot %= LINES_UNDO_SLOTS;
    ClearLines(l);
    T_LINES_POS at = l->cursor;
    InsertLinesText(&at, l->undotexts[slot].text);
    auto place = [&](T_LINES_POS &p, const int32_t pair[2]) {
        p.line = std::clamp(pair[1], 0, l->count - 1);
        p.node = GetLine(l, p.line);
        // Not cut to the line's length, so a cursor saved in virtual space returns there.
        p.column = std::max(pair[0], 0);
    };
    place(l->cursor, l->undocursors[slot]);
    place(l->view, l->undoviews[slot]);
    // The selection is not part of a snapshot, so none is left after a restore.
    l->anchor = l->mark = l->cursor;
}

void PushLinesUndo(T_LINES *l)
{
    // undoindex names the slot of the present state. The text before the edit goes there and the
    // index moves on, from 63 back to 0.
    SaveLinesUndo(l, uint32_t(l->undoindex));
    l->undoindex = int32_t((uint32_t(l->undoindex) + 1) % LINES_UNDO_SLOTS);
    FreeUndo(l, uint32_t(l->undoindex));
}

void UndoLines(T_LINES *l)
{
    // The present state is stored first, so that RedoLines can return to it: at index 3 it goes to
    // slot 3 and slot 2 is restored. From index 0 the previous slot is 63. If that slot has no
    // text, the index stays.
    SaveLinesUndo(l, uint32_t(l->undoindex));
    const uint32_t previous = (uint32_t(l->undoindex) + LINES_UNDO_SLOTS - 1) % LINES_UNDO_SLOTS;
    if (l->undotexts[previous].text != nullptr) {
        l->undoindex = int32_t(previous);
        RestoreLinesUndo(l, previous);
    }
}

void RedoLines(T_LINES *l)
{
    // Stored in the current slot as well, so that UndoLines can come back to this state.
    SaveLinesUndo(l, uint32_t(l->undoindex));
    const uint32_t next = (uint32_t(l->undoindex) + 1) % LINES_UNDO_SLOTS;
    if (l->undotexts[next].text != nullptr) {
        l->undoindex = int32_t(next);
        RestoreLinesUndo(l, next);
    }
}
