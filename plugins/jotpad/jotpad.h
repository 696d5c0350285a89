// Jotpad, the text file viewer: a window that shows a file one line per entry of a list box.
// The file comes from the creation record or is dropped on the window; a dropped colour
// becomes the background. Any number of windows, no tool set-up, no text table. Each window
// has its "jotpad" handler (the record below), which owns the file's name.
// Sections: records, the window, the file.
#pragma once
#include <cstdint>

#include "application/application.h"
#include "exec/handlers.h"
#include "exec/strings.h"

struct t_Window;
struct t_gadget;
struct T_LIST_BOX;

// ---- records ---------------------------------------------------------------------------------

constexpr const char *JOTPAD_NAME = "Jotpad";           // the window's name and the boxes' title
constexpr const char *JOTPAD_HANDLER = "jotpad";
constexpr uint32_t JOTPAD_WINDOW_FLAGS = 0x511FC;
constexpr uint32_t JOTPAD_WINDOW_MASK = 0x144;          // close request, resized, drop
constexpr uint32_t JOTPAD_LIST_ITEM = 1;
constexpr uint32_t JOTPAD_LINE_SIZE = 2032;             // bytes of a line: 2031 characters and the NUL
constexpr uint32_t JOTPAD_MAX_FILE = 64u << 20;         // bytes of the largest file shown
constexpr uint32_t JOTPAD_MAX_LINES = 1000000;          // entries listed at most
constexpr uint32_t JOTPAD_TITLE_SIZE = 256;

// The "jotpad" handler of a window, priority 0.
struct T_JOTPAD {
    t_Handler handler;
    t_Window *window;
    APPLICATION_STATE *state;          // its command line is the name
    STRING name;                       // the file shown; freed by the handler's delete
    t_gadget *list;                    // "Listbox"
    T_LIST_BOX *box;                   // its record
    char title[JOTPAD_TITLE_SIZE];     // the title extension: the name's last component
};

// ---- the window ------------------------------------------------------------------------------

// A new window at the record's placement showing the record's file (when it loads); null when
// no window could be made.
t_Window *OpenJotpadWindow(T_CREATE_APPLICATION *record);
uint32_t JotpadMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
T_JOTPAD *FindJotpad(t_Window *window);                 // null for another window

// ---- the file ----------------------------------------------------------------------------------

// The file read whole into the list, one entry per line (lines end at LF, CR LF or CR; a line
// longer than 2,031 characters goes on in the next entry; NUL shows as "?"). False, and the
// list kept, for a null or empty path, a file that cannot be read and one above 64 MiB (which
// also shows a message box).
bool LoadJotpadFile(T_JOTPAD *jotpad, const char *path);
// The entries the file's bytes make, in order (at most JOTPAD_MAX_LINES), each given to add.
typedef bool (*t_JotpadLine)(void *data, const char *line);
uint32_t SplitJotpadLines(const char *text, uint32_t size, t_JotpadLine add, void *data);
