// Console: the program's log as it is written. While the Console is open it is the exec
// log's pipe: every line myprintf lets through is queued with its arrival time (on whatever
// thread logs), and the display pass moves the queue into a list box, keeps at most the
// stored number of lines, scrolls to the end and pops the window. The user chooses the
// font, its style and the background colour, flushes by hand or lets lines expire, hides the
// title and border or makes the window see-through, all from a context menu and keys; a
// colour dropped on the window becomes the background, a text file dropped on it is fed to
// the log pipe line by line. The settings live in the "AppConsole" tool set-up.
// Sections: numbers, the stored block, the tool, the log pipe, what tests and tools read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/handlers.h"
#include "exec/log.h"
#include "exec/time.h"

struct t_gadget;
struct t_Menu;
struct t_Window;
struct T_FONTSEL;

// ---- numbers -------------------------------------------------------------------------------------

constexpr uint16_t CONSOLE_VERSION = 1;
constexpr uint32_t CONSOLE_RECORD_SIZE = 40;      // bytes before the font name
constexpr uint32_t CONSOLE_MASK = 0x4C154;
constexpr uint32_t CONSOLE_SEETHROUGH_WINDOW = 0x104000;   // window flags added in see-through mode
constexpr uint32_t CONSOLE_LIST_FLAGS = 0x40020;  // added to the stored gadget flags
constexpr uint32_t CONSOLE_FLUSH_AGE = 10000;     // ms a line lives with auto flush
constexpr uint32_t CONSOLE_DEFAULT_LINES = 256;
constexpr uint32_t CONSOLE_LINE_BYTES = 512;      // a dropped file's line, its NUL included
constexpr uint64_t CONSOLE_LARGEST_DROP = 16u << 20;   // bytes

enum : uint32_t {
    CONSOLE_POP = 0x1,             // to the front on new text
    CONSOLE_NO_TITLE = 0x2,
    CONSOLE_NO_BORDER = 0x4,
    CONSOLE_AUTO_FLUSH = 0x8,
    CONSOLE_SEE_THROUGH = 0x10,    // "Opaque"
};

// Item codes: the commands, the list box, the requester, the menu titles.
enum : uint32_t {
    CONSOLE_LIST = 1,
    CONSOLE_FONT_MENU = 2,         // also the font requester's item code
    CONSOLE_CHOOSE_FONT = 16,
    CONSOLE_BOLD = 17,
    CONSOLE_ITALICS = 18,
    CONSOLE_FLUSH = 19,
    CONSOLE_POP_TO_FRONT = 20,
    CONSOLE_HIDE_TITLE = 21,
    CONSOLE_HIDE_BORDER = 23,
    CONSOLE_AUTO_FLUSH_ITEM = 24,
    CONSOLE_OPAQUE = 25,
    CONSOLE_SOLID = 26,
    CONSOLE_TO_BACK = 27,
    CONSOLE_KEYBOARD = 28,
    CONSOLE_POPUP = 0xF002,
    CONSOLE_WINDOW_MENU = 0xF003,
};

// ---- the stored block -------------------------------------------------------------------------------

// What the "AppConsole" block holds, read from it field by field: {u32 0 (set-up), u16 0,
// u16 1, u32 ARGB, 8 zero bytes (the name's STRING), u32 0 (window), u32 options, u32 gadget
// flags, u32 maximum lines (0 no limit), u32 block size, the font name and its NUL}.
struct T_CONSOLE_CONFIG {
    uint32_t colour;               // ARGB of the list's background
    uint32_t options;              // CONSOLE_
    uint32_t gadgetflags;          // the list box's stored flags (bold, italics, solid)
    uint32_t maxlines;             // 0 keeps every line
    std::string fontname;
};

// The defaults: black, no options, 256 lines, the windowing module's default font.
T_CONSOLE_CONFIG DefaultConsoleConfig();
// False for a block shorter than 40 bytes, with other version words, a size word that is
// not the block's size, or a name without its NUL inside the block.
bool ReadConsoleBlock(const uint8_t *block, uint32_t size, T_CONSOLE_CONFIG *out);
std::vector<uint8_t> MakeConsoleBlock(const T_CONSOLE_CONFIG &config);

// ---- the tool ------------------------------------------------------------------------------------------

// The "console" handler, priority 10, in the Console window's handler list.
struct T_CONSOLE_HANDLER {
    t_Handler handler;             // data: the window
    t_Menu *popup;                 // "Popup", shown as the context menu
    t_gadget *list;                // "Listbox"
    T_TIMEUNIT clock;              // started at the open
    APPLICATION_STATE *state;
    uint32_t lastcommand;          // item code of the last command run
    T_FONTSEL *requester;          // as NewFontSelector gave it, cleared by OK and cancel; never read
    char requestfont[128];         // the list's font name when the requester opened
};

t_Window *OpenConsoleWindow(T_CREATE_APPLICATION *record);
void RegisterConsole();            // installs OpenConsoleWindow into "Console"
uint32_t ConsoleMessage(t_Window *window, uint32_t item, uint32_t message, void *data);

// ---- the log pipe ------------------------------------------------------------------------------------------

// Queues the text with its time; a call made on a thread already inside it is dropped.
void ConsolePipe(char *text);
// The display pass's work: the queued lines into the list (the cap kept, the scroll to the
// end, the pop to front), then with auto flush the oldest line once it is old enough.
void ConsoleRefresh(t_Handler *handler);
// Every line of the file through the current log pipe; refused above 16 MiB.
void FeedFileToLog(const char *path);
// The lines of the bytes (ended by CR LF, LF or CR; a NUL ends a line's text; each cut to
// 511 bytes at a UTF-8 boundary) handed to the pipe one by one, as text.
void FeedTextToPipe(const uint8_t *data, size_t size, t_PrintfPipe pipe);

// ---- what tests and tools read ----------------------------------------------------------------------------

t_Window *ConsoleWindow();                 // null while closed
T_CONSOLE_HANDLER *ConsoleHandler();       // null while closed
const T_CONSOLE_CONFIG *ConsoleConfig();   // the live settings; null while closed
std::vector<std::string> ConsoleLines();   // the list's texts, oldest first
