// The colour selector: a requester that edits one colour the owner keeps twice, as a
// T_RGBA and a T_HSIA, in place: a colour box and bar, six number fields, channel radio
// buttons, an opacity slider and field, the live and the backup swatch, and a button that
// picks a colour from the screen. Every change reaches the owner as ACT_REQUESTER_PREVIEW.
// A gadget can be torn off into a small requester of its own that edits the same colour.
// Each window keeps its own handler record, freed when the window goes.
// Sections: records, item codes, functions.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "intuition/menu.h"
#include "intuition/requester.h"
#include "intuition/window.h"
#include "limner/colour.h"

// ---- records ---------------------------------------------------------------------------------

struct T_COLOURSEL_INIT {
    t_Window *owner;
    T_RGBA *colour;                // the owner's, edited in place
    T_HSIA *hsi;
    uintptr_t mode;                // channel 0 to 5, kept as the handler's mode
    uintptr_t item;                // reported with every message
    const char *name;              // the window's name and title
    uintptr_t user;
};

constexpr uint32_t COLOURSEL_TEXT_SIZE = 32;   // bytes of each number field's text
constexpr uint32_t COLOURSEL_FIELDS = 6;       // red, green, blue, hue, saturation, intensity
constexpr uint32_t COLOURSEL_NAME_SIZE = 128;  // bytes of a name field's buffer: 127 characters
constexpr int16_t COLOURSEL_NAME_ROW = 22;     // pixels the name field's row adds to the selector
constexpr int16_t COLOURSEL_NAME_WIDTH = 120;
constexpr const char *COLOURSEL_NAME_LABEL = "comment";

// The state of a selector or of a torn-off copy: its requester's data.
struct T_COLOUR_HANDLER {
    char tag[4];                   // "COLH"
    T_RGBA *colour;                // the owner's
    T_HSIA *hsi;
    T_RGBA backup;                 // the owner's records when the selector opened
    T_HSIA backuphsi;
    uint32_t mode;                 // channel 0 red to 5 intensity
    uint32_t item;
    uintptr_t user;
    STRING name;                   // this record's own copy: names the torn-off copies
    t_gadget *fields[COLOURSEL_FIELDS];
    t_gadget *opacity;
    t_gadget *swatch;              // the live swatch; a torn-off backup swatch in its copy
    t_gadget *bar;
    t_gadget *box;
    t_Menu menus[3];               // "Mode" (bar), "Mode 1" (box), "Mode 2" (fields, backup, Cancel)
    char texts[COLOURSEL_FIELDS + 1][COLOURSEL_TEXT_SIZE];   // the fields', opacity last
    uint8_t picking;               // the pointer image is locked for a pick from the screen
    char *label;                   // the owner's name buffer a name field edits, or null
    char labelbackup[COLOURSEL_NAME_SIZE];   // the name when the field was added
};

// Where a torn-off copy opens.
struct T_COLOUR_TEAROFF {
    int16_t x, y;                  // screen pixels
    uint32_t flags;                // WF_
    t_Window *window;              // the selector the gadget is on
};

// ---- item codes ------------------------------------------------------------------------------

enum : uint32_t {
    COLOURSEL_TEAR_OFF = 0x8007,
    COLOURSEL_RED = 0x9001,        // to 0x9006 intensity
    COLOURSEL_BACKUP = 0x9007,
    COLOURSEL_SWATCH = 0x9008,
    COLOURSEL_BAR = 0x9009,
    COLOURSEL_BOX = 0x900A,
    COLOURSEL_VERTICAL = 0x900B,
    COLOURSEL_HORIZONTAL = 0x900C,
    COLOURSEL_PICK = 0x900D,
    COLOURSEL_SLIDER = 0x900E,
    COLOURSEL_OPACITY = 0x900F,
    COLOURSEL_RADIO = 0x9020,
    COLOURSEL_MODE = 0x9040,       // + channel
};

constexpr uint16_t COLOURSEL_PICK_POINTER = 11;
constexpr const char *COLOURSEL_CANCEL_NAME = "cancel";

// ---- functions ------------------------------------------------------------------------------------

// The selector window; null when one is open for the same colour under the name (it comes
// to the front) or when it could not be made.
t_Window *AddColourSelector(T_COLOURSEL_INIT *init);
T_COLOUR_HANDLER *NewColourHandler(T_COLOURSEL_INIT *init);   // null when memory is short
void FreeColourHandler(T_COLOUR_HANDLER *handler);            // its menus and name too
// The handler of a selector or torn-off window, or null.
T_COLOUR_HANDLER *GetColourHandler(t_Window *window);
// A row below the colour box: the text "comment" and a string field (the item code, 120
// wide, up to 127 characters) that edits the owner's name buffer of `size` bytes in place;
// the selector grows by the row. Cancel gives the name back too. The buffer must outlive
// the selector. Null when the window is no selector or already has its name field.
t_gadget *AddColourSelectorName(t_Window *selector, char *name, uint32_t size, uint32_t item);
void CreateColourModeMenus(T_COLOUR_HANDLER *handler);
void CreateColourSelectorGadgets(T_REQUESTER *requester);
void UpdateColourStrings(T_COLOUR_HANDLER *handler);
void UpdateRGBStrings(T_COLOUR_HANDLER *handler);   // red, green and blue clamped to 0 .. 255 first
void UpdateHSIStrings(T_COLOUR_HANDLER *handler);   // hue to 0 .. 359, the others to 0 .. 255
void SetColourMode(T_COLOUR_HANDLER *handler, uint16_t mode);
void AttachColourGadget(t_gadget *copy, T_COLOUR_HANDLER *handler);
t_Window *TearOffColourGadget(t_gadget *gadget, const T_COLOUR_TEAROFF *record);
// The "cancel" handler that ends a pick from the screen on Escape; it takes the key focus.
t_Handler *NewCancelHandler(t_Window *window);
uintptr_t CancelHandlerCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
// The requester callback of the selector and its torn-off copies; always 0.
uint32_t ColourSelectorMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
