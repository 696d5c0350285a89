// The lines gadget (type 24): a multi-line editor over its own copy of the text, a list
// of lines that is never empty. Characters are single bytes: columns, steps and widths
// count bytes. Four positions (cursor, anchor, mark, view) may stand beyond a line's end
// (virtual space); edits keep their line indexes and nodes in step. Every edit first
// takes a whole-text snapshot into a ring of 64 for undo and redo.
// Sections: records, the gadget, text operations, position steps, view and geometry, undo.
#pragma once
#include <cstdint>
#include "exec/lists.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "intuition/input.h"

// ---- records --------------------------------------------------------------------------------

struct T_LINES;

// One line: the characters follow the record, NUL-ended, no line breaks.
struct T_LINE {
    t_Node node;                   // "Line"
    uint32_t capacity;             // bytes for characters and terminator
    uint32_t length;               // characters
};
inline char *LineText(T_LINE *line) { return reinterpret_cast<char *>(line + 1); }

struct T_LINES_POS {
    int32_t column;                // may exceed the line's length
    int32_t line;                  // from 0
    T_LINES *owner;
    T_LINE *node;                  // the line of that index
};

constexpr uint32_t LINES_UNDO_SLOTS = 64;

struct T_LINES {
    t_gadget *gadget;
    t_List lines;                  // "Lines", T_LINE
    int32_t count;
    T_LINES_POS cursor, anchor, mark, view;   // view: the first column and line shown
    STRING undotexts[LINES_UNDO_SLOTS];       // lines joined by CR LF
    int32_t undocursors[LINES_UNDO_SLOTS][2]; // column, line
    int32_t undoviews[LINES_UNDO_SLOTS][2];   // first column, first line
    int32_t undoindex;             // 0 to 63
};

enum : uint16_t {
    LINESF_CURSOR_ON = 0x1,        // the cursor is drawn in this blink phase
    LINESF_NO_TEXT = 0x4,          // text and selection are not drawn
    LINESF_ENTER_BREAKS = 0x8,     // Enter inserts a line break; without it the window hears 0x40
};

struct T_LINES_GADGET {
    T_LINES *text;
    T_REPEAT_TIMER blink;          // first 2 x BLINK_RATE, then BLINK_RATE ms
    uint16_t state;                // LINESF_
};

// The word operations' separators, in their designed order.
extern const char LinesSeparators[24];

// ---- the gadget -------------------------------------------------------------------------------

uintptr_t InitLinesGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);   // 0
bool InitLines(T_LINES *lines, const char *text);                          // false when memory is short
void RemoveLinesGadget(t_Window *window, t_gadget *gadget);
uint32_t ControlLinesGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);   // 1 used
void DisplayLinesGadget(t_Window *window, t_gadget *gadget);
void TrackLinesGadgetPointer(t_Window *window, void *gadget);   // data: the gadget
T_LINES_GADGET *GetLinesGadget(t_gadget *gadget);               // null for another type

// ---- text operations ----------------------------------------------------------------------------

T_LINE *NewLine(const char *text, uint32_t length);   // capacity length + 1; null when short
void FreeLine(T_LINE *line);
void ClearLines(T_LINES *lines);                      // one empty line, positions at 0
T_LINE *GetLine(T_LINES *lines, int32_t index);       // null outside 0..count - 1
// CR, LF, CR LF and LF CR are one break each; pos ends behind the text.
void InsertLinesText(T_LINES_POS *pos, const char *text);
uint32_t DeleteLinesRange(T_LINES_POS *from, T_LINES_POS *to);   // 0 when nothing went
void DeleteLinesChars(T_LINES_POS *pos, uint32_t n);             // a line end counts one
// The text between the positions (null, null: all), CR LF between lines, at most size
// bytes written and NUL-ended; the size it needs, terminator included.
uint32_t GetLinesText(T_LINES *lines, char *buffer, uint32_t size, const T_LINES_POS *from, const T_LINES_POS *to);
void CopyLinesSelection(T_LINES_POS *from, T_LINES_POS *to);     // not in secret mode
void CutLinesSelection(T_LINES_POS *from, T_LINES_POS *to);
// Positions on lines first..last take the line index and node, columns cut to its length.
void RebaseLinesPositions(T_LINES *lines, int32_t first, int32_t last, int32_t line, T_LINE *node);
bool LinesHaveSelection(const T_LINES *lines);

// ---- position steps (1 when it moved) -------------------------------------------------------------

uint8_t LinesPosLeft(T_LINES_POS *pos);
uint8_t LinesPosRight(T_LINES_POS *pos);
uint8_t LinesPosUp(T_LINES_POS *pos);
uint8_t LinesPosDown(T_LINES_POS *pos);
uint8_t LinesPosPageUp(T_LINES_POS *pos);
uint8_t LinesPosPageDown(T_LINES_POS *pos);
uint8_t LinesPosLineStart(T_LINES_POS *pos);
uint8_t LinesPosLineEnd(T_LINES_POS *pos);
uint8_t LinesPosTextStart(T_LINES_POS *pos);
uint8_t LinesPosTextEnd(T_LINES_POS *pos);
uint8_t LinesPosWordStart(T_LINES_POS *pos);
uint8_t LinesPosWordEnd(T_LINES_POS *pos);
uint8_t LinesPosWordLeft(T_LINES_POS *pos);
uint8_t LinesPosWordRight(T_LINES_POS *pos);

// ---- view and geometry (pixels, the active font) ---------------------------------------------------

int32_t LinesVisibleCount(T_LINES *lines);
void ScrollLinesToPos(T_LINES_POS *pos);
void MoveLinesView(T_LINES *lines, int32_t dx, int32_t dy);
int32_t LinesColumnX(const T_LINES_POS *pos);     // from the view's column
int32_t LinesLineY(const T_LINES_POS *pos);       // from the view's line
bool GetLinesCursorXY(const T_LINES_POS *pos, int32_t out[2]);   // true when in view
void PointToLinesPos(T_LINES_POS *pos, int32_t x, int32_t y);    // x, y from the gadget's corner

// ---- undo ------------------------------------------------------------------------------------------

void SaveLinesUndo(T_LINES *lines, uint32_t slot);
void RestoreLinesUndo(T_LINES *lines, uint32_t slot);
void PushLinesUndo(T_LINES *lines);               // before every edit
void UndoLines(T_LINES *lines);
void RedoLines(T_LINES *lines);
