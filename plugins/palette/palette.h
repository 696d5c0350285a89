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
#include "exec/resources.h"
#include "limner/colour.h"

struct t_Window;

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
// m = ceil(N / k) rows; max(k, m) x 18 + 4 wide and min(k, m) x 18 high.
struct T_PALETTE_FIT {
    int32_t width, height;
};
T_PALETTE_FIT FitPaletteArea(uint32_t count);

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
    bool modified;
    bool fitting;                                // the fit's own resize marks nothing
};

// The default colour name until the text table "Palette" gives its text 5.
constexpr const char *PALETTE_DEFAULT_COLOUR = "Colour";
constexpr uint32_t PALETTE_CMD_DELETE = 20481;

t_Window *OpenPaletteTool(T_CREATE_APPLICATION *record);
// A palette window of the main window: the file's (an open one of that name activated
// instead) or, without a path, a new palette "<default>-<number>"; null, with no window
// left, when the palette cannot be opened or made.
t_Window *OpenPaletteDocument(t_Window *main, const char *path, uint32_t number);
T_PALETTE_DOC *FindPaletteDoc(t_Window *window);       // null for another window
void FitPaletteWindow(t_Window *window, T_PALETTE_DOC *doc);
uint32_t PaletteDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
// The current colour removed and freed; none is current afterwards. False without one.
bool DeleteCurrentColour(T_PALETTE_DOC *doc);
// The placement stored and the palette saved atomically, to the path or (null) to its own
// file in "Resources\Palettes", which a path names it after; the has-a-file bit set and the
// modified mark cleared. False, marks kept, when the file could not be written.
bool SavePaletteDocument(T_PALETTE_DOC *doc, const char *path);
