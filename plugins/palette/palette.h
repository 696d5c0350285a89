// Palette, the colour palette tool: named palettes of named colours kept as ".pal" resources
// in "Resources\Palettes". A palette file is outside data: every count and length is checked
// against the bytes the file has before anything is read.
// Sections: records, the resource type, the file, the window's layout, the export.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/lists.h"
#include "exec/mtext.h"
#include "exec/resources.h"
#include "intuition/intuition.h"
#include "intuition/menu.h"
#include "limner/colour.h"

struct t_Window;
struct T_TOOL_SETUP;
struct T_TEXTURE;

// ---- records ---------------------------------------------------------------------------------

constexpr uint32_t PALETTE_IDENTIFIER = 0x0050414C;     // 'L', 'A', 'P', 0
constexpr uint16_t PALETTE_VERSION = 1;
constexpr const char *PALETTE_HANDLER_NAME = "Palettes";
constexpr const char *PALETTE_LIST_NAME = "Palettes";
constexpr const char *PALETTE_FOLDER = "Resources\\Palettes";
constexpr const char *PALETTE_EXTENSION = ".pal";
constexpr int16_t PALETTE_HANDLER_PRI = -10;
constexpr uint32_t PALETTE_NAME_SIZE = 32;              // 31 characters and the NUL
constexpr uint32_t PALETTE_COLOUR_NAME_SIZE = 128;      // 127 characters and the NUL
constexpr uint32_t PALETTE_FIXED_BODY = 12;             // N, then x, y, width, height
constexpr uint32_t PALETTE_ENTRY_MIN = 22;              // four floats, L, two zero bytes
constexpr uint32_t PALETTE_MAX_FILE = 16u << 20;        // bytes of the largest file read

struct T_PALETTE_COLOUR {
    t_Node node;
    T_RGBA rgba;                                 // each channel 0 to 255
    T_HSIA hsi;
    char name[PALETTE_COLOUR_NAME_SIZE];
    int16_t x, y;                                // the swatch's last drawn position
};

struct T_PALETTE {
    T_RESOURCE resource;
    char name[PALETTE_NAME_SIZE];
    int16_t x, y, width, height;                 // the window's stored placement
    uint32_t count;
    t_List colours;                              // "palette colours", T_PALETTE_COLOUR
};

// ---- the resource type -----------------------------------------------------------------------

// Registers type 260 and the list "Palettes" when no handler serves the type; true when
// the type is served afterwards.
bool InstallPaletteType();
void RemovePaletteType();                        // only what InstallPaletteType registered
t_List *PaletteList();                           // null before InstallPaletteType
uintptr_t PaletteResourceCmd(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);

T_PALETTE *NewPalette(const char *name);         // empty, zeroed; null when out of memory
void FreePalette(T_PALETTE *palette);            // its colours and the record
// A colour appended with its HSI computed; null when out of memory.
T_PALETTE_COLOUR *AddPaletteColour(T_PALETTE *palette, const T_RGBA &rgba, const char *name);
void DeletePaletteColour(T_PALETTE *palette, T_PALETTE_COLOUR *colour);
uint32_t CountPaletteColours(const T_PALETTE *palette);

// ---- the file --------------------------------------------------------------------------------

// The palette a file holds, named after the file (no folder, no extension, cut to 31
// characters); null, with one log line, for a file that is not a whole palette.
T_PALETTE *ReadPaletteFile(const char *path);
// The same over an image of a whole file (header included).
T_PALETTE *DecodePaletteImage(const uint8_t *data, size_t size, const char *name);
// The body after the header: the count written is the list's length.
std::vector<uint8_t> EncodePaletteBody(const T_PALETTE *palette);
// Writes the palette to the path its resource name holds during a save command; the
// resource layer's safe save makes it atomic. False when the file could not be written.
bool WritePaletteFile(T_PALETTE *palette);
// The bare name of a path: no folder, no extension, at most 31 characters.
std::string PaletteNameOf(const char *path);

// ---- the window's layout ---------------------------------------------------------------------

constexpr int32_t PALETTE_CELL = 18;
constexpr int32_t PALETTE_SWATCH = 16;
constexpr int32_t PALETTE_INSET = 2;

// The inner area that holds N swatches: k columns (8 when N / 2 x 18 is below 128, else 7),
// m = ceil(N / k) rows; max(k, m) x 18 + 4 wide and min(k, m) x 18 high, one row at least.
// Swatches wrap when the next would pass the right edge (PaletteColumns).
struct T_PALETTE_FIT {
    int32_t width, height;
};
T_PALETTE_FIT FitPaletteArea(uint32_t count);
int32_t PaletteColumns(int32_t width);            // of an inner area that wide, 1 at least

// ---- the export ------------------------------------------------------------------------------

// "0x%x\r\n" per colour, in order, of its ARGB word.
std::string PaletteText(const T_PALETTE *palette);
// The file the export writes: "<name>.txt" of the name's last component only.
std::string PaletteTextFileName(const char *name);
// The text written atomically into "Resources\Palettes" of the system folder.
bool ExportPaletteText(const T_PALETTE *palette);

// ---- the import ------------------------------------------------------------------------------

constexpr uint32_t PALETTE_TEXTURE_ENTRIES = 256;

// A P_8 texture's 256 palette entries (r, g, b, a bytes) appended in order under the name, a
// black entry (red, green and blue 0) only the first time; returns the colours added.
uint32_t AddTexturePaletteColours(T_PALETTE *palette, const uint8_t *entries, const char *name);

// ---- the tool --------------------------------------------------------------------------------

constexpr const char *PALETTE_MAIN_NAME = "Colour Palette";
constexpr const char *PALETTE_DOC_HANDLER = "Palette";
// The default palette name until the text table "Palette" gives its text 7.
constexpr const char *PALETTE_DEFAULT_NAME = "Palette";
constexpr int16_t PALETTE_DOC_X = 8, PALETTE_DOC_Y = 8, PALETTE_DOC_SIZE = 256;

enum : uint32_t {
    PALETTE_HAS_FILE = 1,
    PALETTE_PICKING = 2,
};

// The "Palette" handler of a palette window.
struct T_PALETTE_DOC {
    t_Handler handler;
    t_Window *window;
    T_PALETTE *palette;                          // the resource, released with the handler
    T_PALETTE_COLOUR *current;                   // null when none
    uint32_t flags;                              // PALETTE_HAS_FILE, PALETTE_PICKING
    char title[PALETTE_NAME_SIZE + 16];          // the window's name while the handler lives
    T_PALETTE_COLOUR *dragged;                   // on the pointer while the left button is held
    t_Handler *cancel;                           // "cancel", the key focus while picking
    bool modified;
    bool fitting;                                // the tool's own placing and fit mark nothing
};

// The default colour name when the text table "Palette" has no text 5.
constexpr const char *PALETTE_DEFAULT_COLOUR = "Colour";

enum : uint32_t {
    PALETTE_CMD_NEW = 257,
    PALETTE_CMD_OPEN = 258,
    PALETTE_CMD_CLOSE = 259,
    PALETTE_CMD_SAVE = 260,
    PALETTE_CMD_SAVE_AS = 261,
    PALETTE_CMD_SAVE_ALL = 262,
    PALETTE_CMD_EXIT = 263,
    PALETTE_CMD_EXPORT = 264,
    PALETTE_CMD_ABOUT = 2816,
    PALETTE_CMD_DELETE = 20481,
    PALETTE_CMD_PICK = 20482,
    PALETTE_CMD_KEYBOARD = 20483,
    PALETTE_RECENT_ITEM = 0x7F00,                // the recent files' items in "File"
    PALETTE_SELECTOR_ITEM = 0x7F01,              // the colour selector's messages
    PALETTE_NAME_ITEM = 1,                       // the colour selector's name field
};

// Indices of the text table "Palette".
enum : uint32_t {
    PALETTE_TEXT_SAVE_TITLE = 0,
    PALETTE_TEXT_SAVE_OK = 1,
    PALETTE_TEXT_CANCEL = 2,
    PALETTE_TEXT_QUESTION = 3,                   // "%s": the palette's name
    PALETTE_TEXT_QUESTION_TITLE = 4,
    PALETTE_TEXT_COLOUR = 5,
    PALETTE_TEXT_SELECTOR_TITLE = 6,
    PALETTE_TEXT_PALETTE = 7,
    PALETTE_TEXT_OPEN_TITLE = 8,
    PALETTE_TEXT_OPEN_OK = 9,
    PALETTE_TEXT_ABOUT_TITLE = 10,
    PALETTE_TEXT_ABOUT = 11,
    PALETTE_TEXT_FILE = 14,
    PALETTE_TEXT_HELP = 20,
    PALETTE_TEXT_ABOUT_ITEM = 21,
};

constexpr const char *PALETTE_TEXT_TABLE = "Palette";
constexpr const char *PALETTE_SETUP_NAME = "AppPalette";
constexpr const char *PALETTE_TOOL_HANDLER = "PaletteTool";

// The main window's handler: one for the tool's one instance.
struct T_PALETTE_TOOL {
    t_Handler handler;
    t_Window *window;
    APPLICATION_STATE *state;
    T_TOOL_SETUP *setup;                         // "AppPalette"
    T_MTEXT texts;                               // "Palette"
    uint32_t counter;                            // of new palettes
    t_Window *currentdoc;                        // the current palette window, or null
    t_Menu contextmenu;                          // "Palette menu"
    t_Menu *filemenu;
    char hover[PALETTE_NAME_SIZE];               // the main window's hover text
    t_Window *selector;                          // the open or save-as file selector, or null
    t_Window *savetarget;                        // the palette window the save-as selector names
    bool saveall;                                // "Save all" goes on after each save-as
};

t_Window *OpenPaletteTool(T_CREATE_APPLICATION *record);
uint32_t PaletteToolMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
bool BuildPaletteMenus(t_Window *window, T_PALETTE_TOOL *tool);
// The main window's command of the item code; false for another code.
bool RunPaletteCommand(uint32_t item);
// The file selector of "Open" (PALETTE_CMD_OPEN) or of "Save as" (PALETTE_CMD_SAVE_AS) for the
// palette window, over "Resources\Palettes" and "*.pal"; null when none could be opened.
t_Window *OpenPaletteSelector(uint32_t mode, t_Window *target);
// The path a save-as selector's chosen file stands for: ".pal" added when it has another.
std::string PaletteSavePath(const char *chosen);
T_PALETTE_TOOL *PaletteTool();                   // null while the tool is closed
// The table's text of the index, or the fallback when the table has none.
const char *PaletteToolText(uint32_t index, const char *fallback);
T_PALETTE_DOC *CurrentPaletteDoc();              // null when none
void SetCurrentPaletteDoc(t_Window *window);     // null or another window: none
void ForgetPaletteWindow(t_Window *window);      // a palette window going: no longer current
void OpenPaletteContextMenu(T_PALETTE_DOC *doc, int16_t x, int16_t y);
// The colour selector on the current colour, with the field of its name; null when one was
// open on it already (it comes to the front).
t_Window *OpenPaletteColourSelector(T_PALETTE_DOC *doc);
// The selectors that edit the colour closed: they must not outlive it.
void ClosePaletteColourSelectors(T_PALETTE_DOC *doc, const T_PALETTE_COLOUR *colour);
// The set-up block: four run-time words, the size, the count, per palette u32 L and the name
// with its zero. False for a block whose sizes do not agree.
bool ParsePaletteToolState(const uint8_t *block, uint32_t size, std::vector<std::string> *names);
std::string EncodePaletteToolState(const std::vector<std::string> &names);
// The palettes with a file that are open, in window order, as the set-up's new block.
void SavePaletteToolState(t_Window *main, T_TOOL_SETUP *setup);

// What a file dropped on the main window is, by its whole extension.
enum : uint32_t {
    PALETTE_DROP_NONE = 0,
    PALETTE_DROP_PALETTE = 1,                    // ".pal"
    PALETTE_DROP_TEXTURE = 2,                    // ".tex", ".tga", ".bmp"
    PALETTE_DROP_BANK = 3,                       // ".bnk"
};
uint32_t PaletteDropKind(const char *name);
// The texture file opened converted to P_8 with one mip level, its palette imported, the
// texture released; false when it could not be opened.
bool ImportTextureFile(t_Window *main, const char *path);
// The bank opened (and kept for the palette window) and a new empty palette made.
bool ImportBankFile(t_Window *main, const char *path);
// A P_8 texture's palette as a new palette window named after the texture; null for another
// mode.
t_Window *ImportTexturePalette(t_Window *main, T_TEXTURE *texture);

// ---- the swatches ----------------------------------------------------------------------------

// The colour whose 18 x 18 cell holds the screen point, or null.
T_PALETTE_COLOUR *PaletteColourAt(T_PALETTE_DOC *doc, int16_t x, int16_t y);
void DrawPaletteSwatches(t_Handler *handler);
// A mouse message of the palette window's handler; 1 when taken.
uint32_t PaletteMouse(T_PALETTE_DOC *doc, const T_MOUSE_MSG *message);
constexpr uint32_t PALETTE_HINT_MS = 1000;
constexpr int16_t PALETTE_HINT_ABOVE = 16;
// The resting pointer over a square: "<name> (r,g,b)." above it for a second; 1 when shown.
uint32_t ShowColourHint(T_PALETTE_DOC *doc, const T_MOUSE_MSG *message);
// The hint's text of a colour.
std::string PaletteHintText(const T_PALETTE_COLOUR *colour);
constexpr const char *PALETTE_CANCEL_NAME = "cancel";
// The pick: the mouse captured, pointer image 11 locked, and the "cancel" handler, which ends
// the pick on Escape, as the key focus.
void StartPalettePick(T_PALETTE_DOC *doc);
// The capture released, the pointer unlocked, the "cancel" handler gone.
void EndPalettePick(T_PALETTE_DOC *doc);
// A captured mouse message while picking: a press samples the screen under the pointer.
void PalettePickAt(T_PALETTE_DOC *doc, const T_MOUSE_MSG *message);
// A palette window of the main window: the file's (an open one of that name activated
// instead) or, without a path, a new palette "<default>-<number>"; null, with no window
// left, when the palette cannot be opened or made.
t_Window *OpenPaletteDocument(t_Window *main, const char *path, uint32_t number);
T_PALETTE_DOC *FindPaletteDoc(t_Window *window);       // null for another window
void FitPaletteWindow(t_Window *window, T_PALETTE_DOC *doc);
uint32_t PaletteDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
// The close request: an unchanged palette's window removed; a modified one's after the save
// question (yes: saved, then removed; no: removed; cancel: kept). Returns the answer
// (ASK_SAVE_NO for an unchanged one).
uint32_t ClosePaletteDocument(T_PALETTE_DOC *doc);
// The current colour removed and freed; none is current afterwards. False without one.
bool DeleteCurrentColour(T_PALETTE_DOC *doc);
// The placement stored and the palette saved atomically, to the path or (null) to its own
// file in "Resources\Palettes", which a path names it after; the has-a-file bit set and the
// modified mark cleared. False, marks kept, when the file could not be written.
bool SavePaletteDocument(T_PALETTE_DOC *doc, const char *path);
