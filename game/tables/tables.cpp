// The table gadgets: a user gadget whose type data is its own copy of the description; each
// frame it fills its background, calls the cell function for every cell, then draws its border
// and its inner grid over the cells.
#include <algorithm>
#include <cstring>

#include "exec/log.h"
#include "exec/memory.h"
#include "exec/mtext.h"
#include "gadget/gadget.h"
#include "game/gamebase.h"
#include "game/tables/tables.h"
#include "intuition/window.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Builds table gadgets and draws them each frame, and offers the printing helpers for their cells.
// Both public constructors wrap the caller's description in this structure and pass it to
// NewTable, which measures the table, makes a heap copy and creates a user gadget around it.
// DrawTable reads that copy through the gadget's type data, and RemoveTable frees it, so the
// caller's description need not outlive the call. The cell function is called during drawing with
// a cell's corner, which is what the printing helpers take.
struct T_TABLE_DATA {
    bool score;                      // the widths, heights and cell flags hold
    T_SCORE_TABLE_DESC desc;
};

// The widths array has 32 entries, so a score table's column must be below TABLE_CELLS; NewTable
// refuses larger ones. A plain table does not index the array and has no such limit.
uint16_t ColumnWidth(const T_TABLE_DATA &t, uint32_t column)
{
    return t.score ? t.desc.widths[column] : t.desc.table.cellwidth;
}

uint16_t RowHeight(const T_TABLE_DATA &t, uint32_t row)
{
    return t.score ? t.desc.heights[row] : t.desc.table.cellheight;
}

void DrawTable(t_Window *window, t_gadget *g)
{
    const auto *t = static_cast<const T_TABLE_DATA *>(g->typedata);
    // RemoveTable leaves the type data null, so a gadget without its description draws nothing.
    if (t == nullptr) {
        return;
    }
    const T_TABLE_DESC &d = t->desc.table;
    const int16_t x = g->screen.x, y = g->screen.y;
    const int16_t w = int16_t(g->width), h = int16_t(g->height);
    if (d.background != 0) {
        DrawRectangle(x, y, w, h, d.background);
    }
    // The text colour is set once ahead of all the cells, not before each one. A cell function
    // that changes it has to restore it itself.
    SetConsoleColour(d.text);
    if (d.cell != nullptr) {
        // Cells start inside the border and are visited column by column. With x = 100, a border
        // of 2 and columns 50 wide, the cells' left edges are 102, 152, 202.
        int16_t cx = int16_t(x + d.border);
        for (uint16_t column = 0; column < d.columns; column++) {
            int16_t cy = int16_t(y + d.border);
            for (uint16_t row = 0; row < d.rows; row++) {
                d.cell(window, cx, cy, column, row);
                cy = int16_t(cy + RowHeight(*t, row));
            }
            cx = int16_t(cx + ColumnWidth(*t, column));
        }
    }
    if (d.border == 1) {
        DrawOutLineBox(x, y, w, h, d.bordercolour);
    } else if (d.border > 1) {
        const int16_t b = int16_t(d.border);
        // Top and bottom bars run the full width and the side bars fill the height between them,
        // so no corner is painted twice. With h = 100 and b = 4 the sides start at y + 4 and are
        // 92 high.
        DrawRectangle(x, y, w, b, d.bordercolour);
        DrawRectangle(x, int16_t(y + h - b), w, b, d.bordercolour);
        DrawRectangle(x, int16_t(y + b), b, int16_t(h - 2 * b), d.bordercolour);
        DrawRectangle(int16_t(x + w - b), int16_t(y + b), b, int16_t(h - 2 * b), d.bordercolour);
    }
    if (d.grid == 0) {
        return;
    }
    const int16_t inner = int16_t(h - 2 * d.border), across = int16_t(w - 2 * d.border);
    int16_t gx = int16_t(x + d.border);
    // Lines are drawn between columns, so n columns give n - 1 lines, and 0 or 1 column gives
    // none. Three columns of 50 with a border of 2 put them at x + 52 and x + 102, over the first
    // pixels of the following cell.
    for (uint16_t column = 0; column + 1 < d.columns; column++) {
        gx = int16_t(gx + ColumnWidth(*t, column));
        DrawRectangle(gx, int16_t(y + d.border), int16_t(d.grid), inner, d.gridcolour);
    }
    int16_t gy = int16_t(y + d.border);
    for (uint16_t row = 0; row + 1 < d.rows; row++) {
        gy = int16_t(gy + RowHeight(*t, row));
        DrawRectangle(int16_t(x + d.border), gy, across, int16_t(d.grid), d.gridcolour);
    }
}

// Set as the gadget's remove function by NewTable. It frees the copied description and clears the
// pointer DrawTable tests.
void RemoveTable(t_Window *, t_gadget *g)
{
    FreeMemSafe(g->typedata);
    g->typedata = nullptr;
}

// Gives an empty string when there are no application texts or the field is not found, so callers
// can pass the result on without a null test.
const char *GameText(uint32_t id)
{
    T_MTEXT *texts = _GameBase.apptexts;
    const char *text = texts != nullptr ? GetFieldInMText(texts, id) : nullptr;
    return text != nullptr ? text : "";
}

t_gadget *NewTable(t_Window *window, uint32_t itemcode, int16_t x, int16_t y, uint32_t nametext, uint32_t helptext,
                   const T_TABLE_DATA &data)
{
    const T_TABLE_DESC &d = data.desc.table;
    if (window == nullptr || window->gadgets == nullptr) {
        myprintf(1, "Game_NewTableGadget: the window has no gadget handler");
        return nullptr;
    }
    // Checked before the widths and heights are summed, since those loops would otherwise read
    // past the 32-entry arrays.
    if (data.score && (d.columns > TABLE_CELLS || d.rows > TABLE_CELLS)) {
        myprintf(1, "Game_NewScoreTableGadget: %u x %u cells; a score table has at most 32 x 32", d.columns, d.rows);
        return nullptr;
    }
    // Summed in 32 bits so that large tables do not wrap, then capped at 65535 for the gadget's
    // 16-bit fields. A border of 2 and three columns of 50 give 4 + 150 = 154.
    uint32_t width = 2u * d.border, height = 2u * d.border;
    for (uint32_t c = 0; c < d.columns; c++) {
        width += ColumnWidth(data, c);
    }
    for (uint32_t r = 0; r < d.rows; r++) {
        height += RowHeight(data, r);
    }
    auto *copy = static_cast<T_TABLE_DATA *>(AllocMemC(sizeof(T_TABLE_DATA)));
    if (copy == nullptr) {
        return nullptr;
    }
    *copy = data;
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_USER;
    init.x = x;
    init.y = y;
    init.base_width = uint16_t(std::min<uint32_t>(width, 0xFFFF));
    init.base_height = uint16_t(std::min<uint32_t>(height, 0xFFFF));
    init.item_code = itemcode;
    init.flags = TABLE_GADGET_FLAGS;
    init.hover_text = GameText(helptext);
    init.data = copy;
    // The draw function travels as an integer in the gadget's parameter words.
    init.words[3] = reinterpret_cast<uintptr_t>(DrawTable);
    auto *g = static_cast<t_gadget *>(
        CreateObject(&window->gadgets->handler, const_cast<char *>(GameText(nametext)), &init));
    // The remove function is not attached yet, so the copy has to be freed here. From the next
    // step on the gadget owns it.
    if (g == nullptr) {
        FreeMem(copy, sizeof(T_TABLE_DATA));
        return nullptr;
    }
    g->remove = RemoveTable;
    return g;
}

}  // namespace

void Game_InitTableDesc(T_TABLE_DESC *desc)
{
    *desc = T_TABLE_DESC{};
}

void Game_InitScoreTableDesc(T_SCORE_TABLE_DESC *desc)
{
    *desc = T_SCORE_TABLE_DESC{};
}

t_gadget *Game_NewTableGadget(t_Window *window, uint32_t itemcode, int16_t x, int16_t y, uint32_t nametext,
                              uint32_t helptext, const T_TABLE_DESC *desc)
{
    if (desc == nullptr) {
        return nullptr;
    }
    // Zero initialisation leaves score false, so the single cell width and height of the
    // description apply.
    T_TABLE_DATA data{};
    data.desc.table = *desc;
    return NewTable(window, itemcode, x, y, nametext, helptext, data);
}

t_gadget *Game_NewScoreTableGadget(t_Window *window, uint32_t itemcode, int16_t x, int16_t y, uint32_t nametext,
                                   uint32_t helptext, const T_SCORE_TABLE_DESC *desc)
{
    if (desc == nullptr) {
        return nullptr;
    }
    T_TABLE_DATA data{};
    data.score = true;
    data.desc = *desc;
    return NewTable(window, itemcode, x, y, nametext, helptext, data);
}

void Game_PrintTableCell(const T_SCORE_TABLE_DESC *table, int16_t x, int16_t y, uint16_t column, uint16_t row,
                         const char *text)
{
    // Column and row are checked against the array size of 32, not against the table's own column
    // and row counts.
    if (table == nullptr || text == nullptr || column >= TABLE_CELLS || row >= TABLE_CELLS) {
        return;
    }
    // The flags are stored column by column: column 2, row 3 is entry 2 × 32 + 3 = 67.
    const uint8_t flags = table->cellflags[column * TABLE_CELLS + row];
    const int32_t w = table->widths[column], h = table->heights[row];
    const int32_t tw = GetStringWidth(text), th = GetActiveFontHeight();
    // Left wins over centre, and with neither flag the text is set to the right; the vertical line
    // works alike. For x = 10, a width of 100 and text 40 wide, that gives 10, 40 or 70. Text
    // wider than the cell sticks out on the left when right-aligned.
    const int32_t px = (flags & CELL_LEFT) != 0 ? x : (flags & CELL_CENTRE_X) != 0 ? x + (w - tw) / 2 : x + w - tw;
    const int32_t py = (flags & CELL_TOP) != 0 ? y : (flags & CELL_CENTRE_Y) != 0 ? y + (h - th) / 2 : y + h - th;
    SetConsoleXY(int16_t(px), int16_t(py));
    Print("%s", text);
}

void Game_PrintCentredInBox(const T_TABLE_DESC *box, int16_t x, int16_t y, const char *text)
{
    if (box != nullptr) {
        Game_PrintCentred(x, y, int16_t(box->cellwidth), int16_t(box->cellheight), text);
    }
}

void Game_PrintCentred(int16_t x, int16_t y, int16_t w, int16_t h, const char *text)
{
    if (text == nullptr) {
        return;
    }
    const int32_t tw = GetStringWidth(text), th = GetActiveFontHeight();
    SetConsoleXY(int16_t(x + (w - tw) / 2), int16_t(y + (h - th) / 2));
    // The text goes through "%s", so a percent sign in it is printed as it is and not read as a
    // format.
    Print("%s", text);
}
