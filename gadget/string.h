// The string gadget (type 10): a one-line field that edits its owner's NUL-ended UTF-8
// buffer in place. Offsets are bytes and always stand on character boundaries; a character
// is a first byte and the continuation bytes (0x80 to 0xBF) after it. The buffer holds
// capacity bytes: the size its creator gave in words[0], else four times the maximum.
// Sections: the record, the gadget, text operations, widths and view.
#pragma once
#include <cstdint>
#include "gadget/gadget.h"
#include "intuition/input.h"

// ---- the record ---------------------------------------------------------------------------

enum : uint16_t {
    STRF_CURSOR_ON = 0x1,          // the cursor line is drawn in this blink phase
    STRF_WORD = 0x2,               // a double click chose a word; tracking leaves it alone
    STRF_NO_TEXT = 0x4,            // box, selection and cursor only
    STRF_DROP_CHAR = 0x10,         // the rest of the character being typed is dropped
};

struct T_STRING_GADGET {
    T_REPEAT_TIMER blink;          // first 2 x BLINK_RATE, then BLINK_RATE ms
    char *text;                    // the owner's buffer, never moved or freed here
    int16_t anchor;                // bytes: the fixed end of the selection
    int16_t mark;                  // bytes: the moving end; equal to the anchor: none
    int16_t first;                 // bytes: the first character shown
    int16_t cursor;                // bytes: the insertion point
    uint16_t state;                // STRF_
    uint16_t capacity;             // bytes of the buffer, terminator included
    uint16_t maximum;              // characters, terminator counted
    uint8_t typed;                 // bytes of the unfinished character before the cursor
    uint8_t expect;                // its length when the bytes came without character bits
    int16_t lastx;                 // pixels: the pointer at the last tracking pass
    t_gadget *gadget;
};

// ---- the gadget -----------------------------------------------------------------------------

uintptr_t InitStringGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);   // 0
uint32_t ControlStringGadget(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);   // 1 used
void DisplayStringGadget(t_Window *window, t_gadget *gadget);
// The window's tracking function while the left button is held; data is the gadget.
void TrackStringGadgetPointer(t_Window *window, void *gadget);
// Current, with the whole text selected; the text length in bytes.
uint16_t ActivateStringGadget(t_gadget *gadget);
void EmptyStringGadget(t_gadget *gadget);   // cursor, selection and view at 0 too
T_STRING_GADGET *GetStringGadget(t_gadget *gadget);   // null for another type

// ---- text operations (16-bit offsets and counts) ---------------------------------------------------

int16_t StringLength(const char *text);                           // at most 32767
int16_t ClampStringOffset(const char *text, int32_t n);           // 0 for n < 1
// Characters that start before the offset; past the end one more, for the terminator.
int16_t StringCharCount(const char *text, int32_t offset);
int16_t StringCharOffset(const char *text, int32_t n);            // after n characters
int16_t NextStringChar(const char *text, int32_t offset);         // the end stays
int16_t PrevStringChar(const char *text, int32_t offset);         // 0 stays
// 1 when inserted: length + 1 < capacity and the offset within the text.
uint8_t InsertStringByte(char *text, uint8_t byte, int32_t offset, uint16_t capacity);
uint8_t InsertStringGadgetByte(T_STRING_GADGET *record, uint8_t byte);   // advances the cursor
uint8_t DeleteStringChar(char *text, int32_t offset);             // the character's first byte
void DeleteStringSelection(T_STRING_GADGET *record);              // all to its lower end
void MoveStringCursorLeft(T_STRING_GADGET *record);
void MoveStringCursorRight(T_STRING_GADGET *record);
int16_t FindPrevSpace(const char *text, int32_t offset);          // a space, or 0
int16_t FindNextSpace(const char *text, int32_t offset);          // a space, or the end
void MoveStringCursorWordLeft(T_STRING_GADGET *record);
void MoveStringCursorWordRight(T_STRING_GADGET *record);
void MaskSecretText(char *copy);                                  // every byte but a space: '*'

// ---- widths and view (the active font) -----------------------------------------------------------

// Pixels of the bytes from..to; 0 when to < from.
uint16_t StringTextWidth(T_STRING_GADGET *record, int32_t from, int32_t to, uint8_t secret);
// Characters from the first shown whose summed advance is at most width.
int16_t CountCharsInWidth(T_STRING_GADGET *record, int32_t width);
void ScrollStringToCursor(t_gadget *gadget, T_STRING_GADGET *record);
