// The file selector: a requester that lists the system's current folder (folders first,
// then the files that match the pattern), walks folders and drives, and takes a typed or
// picked name. Its state is the "FileSel" handler of its window and goes with the window.
// The current folder and drive are the system's own (exec/files.h), never the process's.
// An installed intuition selection handler may show its own view in place of the list.
// Sections: records, item codes, the selection handler's records, functions.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "gadget/listbox.h"
#include "intuition/window.h"

// ---- records ---------------------------------------------------------------------------------

constexpr uint32_t FILESEL_MULTIPLE = 0x1;   // several entries may be selected
constexpr uint32_t FILESEL_HIDE_CRF = 0x2;   // enciphered files list without their ".crf"

// The caller's record.
struct T_FILE_REQUESTER_INIT {
    t_Window *owner;
    uintptr_t flags;               // FILESEL_
    uintptr_t item;                // reported with the results
    uint16_t reqflags;             // REQF_, handed to the requester
    uint16_t unused;
    uintptr_t patternindex;        // 1-based into the pattern list; 0 takes the pattern text
    uint16_t topmargin, bottommargin;   // pixels the owner keeps above and below the list
    t_List *patterns;              // node names are patterns, or null
    const char *title;
    const char *ok;                // button labels; null for no button
    const char *cancel;
    const char *folder;            // initial folder, or null for the current one
    const char *name;              // initial name: its part after the last separator
    const char *third;             // a third button's label, or null
    const char *pattern;           // without a list or with index 0
    t_WindowMessage callback;      // hears the results, or null
    void *userdata;                // the callback owner's
};

constexpr uint32_t FILESEL_NAME_CHARS = 127;
constexpr uint32_t FILESEL_NAME_SIZE = 4 * FILESEL_NAME_CHARS + 1;   // bytes: the name field's capacity
constexpr uint32_t FILESEL_FOLDER_SIZE = 512;                        // bytes
constexpr uint32_t FILESEL_PATTERN_SIZE = 128;                       // bytes

struct T_FILE_SELECTOR;
// Called when the selector's window goes, for the record the user data holds.
typedef void (*t_FileSelectorRelease)(T_FILE_SELECTOR *state);

// The selector's state: the "FileSel" handler of the selector window (data: the window).
struct T_FILE_SELECTOR {
    t_Handler handler;
    uint32_t flags;                // FILESEL_
    uint32_t item;
    uint32_t patternindex;         // 1-based, as the init record
    char name[FILESEL_NAME_SIZE];  // the name field's text
    char folder[FILESEL_FOLDER_SIZE];    // the current folder, system form
    char pattern[FILESEL_PATTERN_SIZE];
    T_LIST_BOX *list;              // the file list's record, or null with an external view
    t_WindowMessage callback;
    void *userdata;
    uint32_t external;             // 1 while a selection handler shows the view
    void *view;                    // the handle that handler returned
    uint16_t rightmargin, topmargin, bottommargin;   // pixels kept free around the file area
    t_FileSelectorRelease release; // the font and texture selectors' record goes with the window
};

// ---- item codes ------------------------------------------------------------------------------

enum : uint32_t {
    FILESEL_ITEM_NAME = 0x9003,
    FILESEL_ITEM_PATTERNS = 0x9004,
    FILESEL_ITEM_PARENT = 0x9005,
    FILESEL_ITEM_CALLBACK = 0x9006,  // passed to the callback
    FILESEL_ITEM_LIST = 0x9007,
    FILESEL_ITEM_DRIVES = 0x9008,
    FILESEL_RESULT_THIRD = 0x8013,   // the owner hears it after the third button
};

constexpr uint16_t LISTENTRY_FOLDER = 0x100;   // a list entry that is a folder
constexpr uint16_t FILESEL_FOLDER_ICON = 1;    // of the intuition icon bank
constexpr uint16_t FILESEL_PARENT_ICON = 2;
constexpr uint16_t FILESEL_FILE_ICON = 18;
constexpr const char *FILESEL_HANDLER_NAME = "FileSel";

// ---- the selection handler's records (SetIntuitionSelectionHandler) ------------------------------

enum : uint32_t {
    SELECTION_CREATE = 0,          // T_SELECTION_VIEW_INIT; returns the handle, 0 for none
    SELECTION_AREA = 32,           // T_SELECTION_VIEW_AREA
    SELECTION_PARENT = 33,         // T_SELECTION_VIEW_PARENT
};

struct T_SELECTION_VIEW_INIT {
    t_Window *window;
    char *folder;
    int16_t x, y, w, h;            // pixels from the user area
    char *name;                    // the name buffer
    uint32_t namechars;            // 128
    uint32_t foldersize;           // 256
    uint32_t flags;                // the selector's FILESEL_
};

struct T_SELECTION_VIEW_AREA {
    void *handle;
    t_Window *window;
    int16_t x, y, w, h;            // pixels from the user area
    const char *pattern;
};

struct T_SELECTION_VIEW_PARENT {
    void *handle;
};

// ---- functions ------------------------------------------------------------------------------------

// The selector window, or null (logged) when the requester could not be made.
t_Window *NewFileSelector(T_FILE_REQUESTER_INIT *init);
// The selector state of a window, or null.
T_FILE_SELECTOR *GetFileSelector(t_Window *window);
// ACT_REQUESTER_PREVIEW to the owner with the item code and the state.
void GenerateRequesterPreview(t_Window *window);
// Adds the current folder's entries to the list; nothing with an external view.
void FillFileList(T_FILE_SELECTOR *state);
// Empties the list, fills it and puts its cursor and view at the top.
void RefreshFileList(T_FILE_SELECTOR *state);
// The requester callback of the selector window; always 0.
uint32_t FileSelectorMsg(t_Window *window, uint32_t item, uint32_t message, void *data);
void RefreshSelectionView(t_Window *window, T_FILE_SELECTOR *state, const char *pattern);

// The bounded changes of the state: false (logged, nothing changed) when the text does
// not fit or the folder cannot be entered.
bool SetFileSelectorName(T_FILE_SELECTOR *state, const char *name);
bool SetFileSelectorPattern(T_FILE_SELECTOR *state, const char *pattern);
bool EnterFileSelectorFolder(T_FILE_SELECTOR *state, const char *folder);
bool EnterFileSelectorDrive(T_FILE_SELECTOR *state, uint32_t drive);
// The folder and name joined with a backslash; false when it would not fit in size bytes.
bool JoinFileSelectorPath(const T_FILE_SELECTOR *state, char *out, uint32_t size);
