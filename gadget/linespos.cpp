// The lines gadget's position steps, word rules, view and pixel geometry.
#include <algorithm>
#include <cstring>
#include "gadget/lines.h"
#include "limner/font.h"

// Moves positions over the lines and turns them into pixels and back. Changes of line go through
// ToLine, which keeps index and node together but leaves the column to its caller. The word steps
// rest on this table, whose closing NUL counts as a separator: CharAt reads NUL outside the line,
// so word scans stop at a line's end. The geometry sums widths from Advance and counts from the
// view, so coordinates hold only until the view moves.
const char LinesSeparators[24] = {' ', '.', '>', '<', '=', '"', '+', '-', '*', '/', ' ', '(',
                                  ')', '&', '|', '{', '}', ';', ',', ':', '\n', '\r', '\t', 0};

namespace {

constexpr int32_t kTabStop = 16;   // pixels

// A position beyond its line's end reads as NUL.
uint8_t CharAt(const T_LINES_POS *p, int32_t column)
{
    return column >= 0 && uint32_t(column) < p->node->length ? uint8_t(LineText(p->node)[column]) : 0;
}

bool IsSeparator(uint8_t c)
{
    return std::memchr(LinesSeparators, c, sizeof(LinesSeparators)) != nullptr;
}

bool IsBlank(uint8_t c)
{
    return c == ' ' || c == '\t';
}

void ToLine(T_LINES_POS *p, int32_t line)
{
    // The list is walked only when the line changes. The column stays as it was, so callers must
    // set it or cut it for the new line.
    T_LINES *l = p->owner;
    line = std::clamp(line, 0, l->count - 1);
    if (line != p->line) {
        p->node = GetLine(l, line);
        p->line = line;
    }
}

uint8_t Moved(const T_LINES_POS &before, const T_LINES_POS *p)
{
    return before.line != p->line || before.column != p->column ? 1 : 0;
}

bool Secret(const T_LINES *l)
{
    return l->gadget != nullptr && (l->gadget->flags & GADGET_FLAGS_SECRET) != 0;
}

int32_t Advance(const T_LINES *l, uint8_t c, int32_t x)
{
    if (c == '\t') {
        // A tab runs to the next multiple of 16: at x 20 it is 12 wide, at x 16 a full 16.
        return (x / kTabStop + 1) * kTabStop - x;
    }
    if (c == 0) {
        // Columns beyond the line's end measure as spaces, which gives virtual space a width.
        c = ' ';
    } else if (Secret(l) && c != ' ') {
        c = '*';
    }
    return GetCharWidth(c);
}

// Pixels from the line's start to the column; tabs from the line's start.
int32_t XOf(const T_LINES_POS *p, int32_t column)
{
    int32_t x = 0;
    for (int32_t i = 0; i < column; i++) {
        x += Advance(p->owner, CharAt(p, i), x);
    }
    return x;
}

int32_t Height(const T_LINES *)
{
    // At least 1, because row counts divide by it.
    return std::max<int32_t>(1, GetActiveFontHeight());
}

}  // namespace

// ---- steps ----------------------------------------------------------------------------------------

uint8_t LinesPosLeft(T_LINES_POS *p)
{
    if (p->column > 0) {
        p->column--;
        return 1;
    }
    if (p->line == 0) {
        return 0;
    }
    ToLine(p, p->line - 1);
    p->column = int32_t(p->node->length);
    return 1;
}

uint8_t LinesPosRight(T_LINES_POS *p)
{
    // At the line's end or beyond it the step goes to the start of the next line; on the last line
    // the position stays.
    if (uint32_t(p->column) < p->node->length) {
        p->column++;
        return 1;
    }
    if (p->line >= p->owner->count - 1) {
        return 0;
    }
    ToLine(p, p->line + 1);
    p->column = 0;
    return 1;
}

static uint8_t StepLines(T_LINES_POS *p, int32_t delta)
{
    const T_LINES_POS before = *p;
    ToLine(p, p->line + delta);
    // The wider column is not remembered: going from column 9 over a line of 4 characters leaves
    // column 4 on the lines after it.
    p->column = std::min<int32_t>(p->column, int32_t(p->node->length));
    return Moved(before, p);
}

uint8_t LinesPosUp(T_LINES_POS *p) { return StepLines(p, -1); }
uint8_t LinesPosDown(T_LINES_POS *p) { return StepLines(p, 1); }
uint8_t LinesPosPageUp(T_LINES_POS *p) { return StepLines(p, -LinesVisibleCount(p->owner)); }
uint8_t LinesPosPageDown(T_LINES_POS *p) { return StepLines(p, LinesVisibleCount(p->owner)); }

uint8_t LinesPosLineStart(T_LINES_POS *p)
{
    const T_LINES_POS before = *p;
    p->column = 0;
    return Moved(before, p);
}

uint8_t LinesPosLineEnd(T_LINES_POS *p)
{
    const T_LINES_POS before = *p;
    p->column = int32_t(p->node->length);
    return Moved(before, p);
}

uint8_t LinesPosTextStart(T_LINES_POS *p)
{
    const T_LINES_POS before = *p;
    ToLine(p, 0);
    p->column = 0;
    return Moved(before, p);
}

uint8_t LinesPosTextEnd(T_LINES_POS *p)
{
    const T_LINES_POS before = *p;
    ToLine(p, p->owner->count - 1);
    p->column = int32_t(p->node->length);
    return Moved(before, p);
}

uint8_t LinesPosWordStart(T_LINES_POS *p)
{
    // Looks at the character before the position: in "ab cd" column 5 becomes 3. Behind a
    // separator, or at column 0, nothing moves.
    int32_t c = p->column - 1;
    if (c < 0 || IsSeparator(CharAt(p, c))) {
        return 0;
    }
    while (c > 0 && !IsSeparator(CharAt(p, c - 1))) {
        c--;
    }
    const T_LINES_POS before = *p;
    p->column = c;
    return Moved(before, p);
}

uint8_t LinesPosWordEnd(T_LINES_POS *p)
{
    int32_t c = p->column + 1;
    if (IsSeparator(CharAt(p, c))) {
        return 0;
    }
    while (!IsSeparator(CharAt(p, c + 1))) {
        c++;
    }
    p->column = c;
    return 1;
}

uint8_t LinesPosWordLeft(T_LINES_POS *p)
{
    const T_LINES_POS start = *p;
    // Back over blanks, and from a line's start to the previous line's end.
    while (true) {
        if (p->column == 0) {
            if (p->line == 0 || LinesPosLeft(p) == 0) {
                break;
            }
        } else if (IsBlank(CharAt(p, p->column - 1))) {
            p->column--;
        } else {
            break;
        }
    }
    if (Moved(start, p) == 0) {
        // No blank stood before the position. A separator there is passed alone, and so is a
        // column of virtual space, which reads as NUL.
        if (p->column > 0 && IsSeparator(CharAt(p, p->column - 1))) {
            p->column--;
            return 1;
        }
        // Back through words and blanks to the separator that is neither.
        while (true) {
            if (p->column == 0) {
                if (p->line == 0) {
                    *p = start;
                    return 0;
                }
                break;
            }
            const uint8_t c = CharAt(p, p->column - 1);
            // Blanks do not stop this run: from the end of "x=foo bar" it goes back to column 2,
            // just behind the equals sign.
            if (IsSeparator(c) && !IsBlank(c)) {
                break;
            }
            p->column--;
        }
    }
    // After skipped blanks the word before them is passed too: in "ab cd  " column 7 goes to 5 and
    // then to 3.
    if (p->column > 0 && !IsSeparator(CharAt(p, p->column - 1))) {
        LinesPosWordStart(p);
    }
    return Moved(start, p);
}

uint8_t LinesPosWordRight(T_LINES_POS *p)
{
    const T_LINES_POS start = *p;
    // A run of blanks is a step of its own: from column 2 of "ab  cd" the position stops at 4.
    while (uint32_t(p->column) < p->node->length && IsBlank(CharAt(p, p->column))) {
        p->column++;
    }
    if (Moved(start, p) != 0) {
        return 1;
    }
    // NUL counts here as well, so at a line's end the step leads to the next line.
    if (IsSeparator(CharAt(p, p->column))) {
        return LinesPosRight(p);
    }
    while (uint32_t(p->column) < p->node->length) {
        const uint8_t c = CharAt(p, p->column);
        // Words and the blanks between them are passed together: in "foo bar = 1" column 0 becomes
        // 8, on the equals sign.
        if (IsSeparator(c) && !IsBlank(c)) {
            break;
        }
        p->column++;
    }
    return Moved(start, p);
}

// ---- view ---------------------------------------------------------------------------------------------

int32_t LinesVisibleCount(T_LINES *l)
{
    const int32_t h = l->gadget != nullptr ? l->gadget->height : 0;
    // Whole rows only, and no more than the text has. Without a gadget the count is 0.
    return std::min(h / Height(l), l->count);
}

void MoveLinesView(T_LINES *l, int32_t dx, int32_t dy)
{
    T_LINES_POS &v = l->view;
    ToLine(&v, v.line + dy);
    v.column = std::min<int32_t>(v.column, int32_t(v.node->length));
    v.column = std::max(0, v.column + dx);
}

void ScrollLinesToPos(T_LINES_POS *p)
{
    T_LINES *l = p->owner;
    const t_gadget *g = l->gadget;
    const int32_t c = std::max<int32_t>(1, GetCharWidth('A'));
    const int32_t columns = g->width / c;
    const T_LINES_POS &v = l->view;
    int32_t dx = 0, dy = 0;
    if (p->column >= v.column) {
        if (XOf(p, p->column) - XOf(p, v.column) > int32_t(g->width) - c) {
            dx = p->column - v.column - columns;
        }
    } else {
        // Keeps a quarter of the width before the position: with 40 columns, the view at 30 and
        // the position at 20, dx is -20 and the view starts at 10.
        dx = p->column - columns / 4 - v.column;
    }
    const int32_t visible = LinesVisibleCount(l);
    if (p->line >= v.line + visible - 1) {
        dy = p->line - visible - v.line + 1;
    } else if (p->line < v.line) {
        dy = p->line - v.line;
    }
    MoveLinesView(l, dx, dy);
}

// ---- geometry -------------------------------------------------------------------------------------------

int32_t LinesColumnX(const T_LINES_POS *p)
{
    const int32_t view = p->owner->view.column;
    // Both widths are summed from column 0 of the line, since a tab's width depends on where it
    // starts.
    return p->column < view ? 0 : XOf(p, p->column) - XOf(p, view);
}

int32_t LinesLineY(const T_LINES_POS *p)
{
    return (p->line - p->owner->view.line) * Height(p->owner);
}

bool GetLinesCursorXY(const T_LINES_POS *p, int32_t out[2])
{
    T_LINES *l = p->owner;
    out[0] = LinesColumnX(p);
    out[1] = LinesLineY(p);
    const int32_t first = l->view.line;
    // The upper bound admits the row after the last whole one. The coordinates are written even
    // when the result is false.
    return p->line >= first && p->line <= first + LinesVisibleCount(l) && p->column >= l->view.column &&
           out[0] <= int32_t(l->gadget->width);
}

void PointToLinesPos(T_LINES_POS *p, int32_t x, int32_t y)
{
    T_LINES *l = p->owner;
    x = std::clamp<int32_t>(x, 0, l->gadget->width);
    y = std::clamp<int32_t>(y, 0, l->gadget->height);
    ToLine(p, l->view.line + y / Height(l));
    int32_t column = l->view.column, sum = 0;
    // Tabs count from the first visible column here.
    while (true) {
        const int32_t w = Advance(l, CharAt(p, column), sum);
        // Stops at the column that x falls in: with characters 8 wide and x 20, the sums 8 and 16
        // pass and 24 stops at column 2. Behind the text the columns go on as spaces, so the
        // result may lie in virtual space. The test for a width of 0 keeps the loop from running
        // forever.
        if (w <= 0 || sum + w >= x) {
            break;
        }
        sum += w;
        column++;
    }
    p->column = column;
}
