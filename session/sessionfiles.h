// The session module's files: "session.ini" in each session folder (colours, preferences,
// desktop, the open applications and their recent files), the "Session" section of each
// user's "user.ini" and the per-application ".key" binding files. Scripts are written one
// section at a time, so every other section of a file stays as it was.
// Sections: command tables, readers, session.ini, user.ini, key binding files.
#pragma once
#include <cstdint>
#include "exec/script.h"

struct APPLICATION_STATE;
struct T_DROP_BOX;
struct t_Window;
struct t_Handler;

constexpr const char *SESSION_INI = "session.ini";
constexpr const char *DEFAULT_FONT_NAME = "MS Sans Serif8";   // the generated default font

// ---- command tables (each in code order: an index is its code) --------------------------------

extern const T_SCRIPT_COMMAND ISystemCommands[];          // "ISystem"
extern const T_SCRIPT_COMMAND ColourSchemeCommands[];     // "Colour Scheme"
extern const T_SCRIPT_COMMAND IntuitionPrefsCommands[];   // "IntuitionPrefs"
extern const T_SCRIPT_COMMAND DesktopCommands[];          // "Desktop"
extern const T_SCRIPT_COMMAND ApplicationsCommands[];     // "Applications"
extern const T_SCRIPT_COMMAND FilesCommands[];            // a section named after the application
extern const T_SCRIPT_COMMAND UserSessionCommands[];      // user.ini's "Session"

enum : uint32_t {
    PREFS_MENU_FONT = 0, PREFS_TITLE_FONT, PREFS_HOVER_DELAY, PREFS_BORDER_WIDTH, PREFS_TITLEBAR_HEIGHT,
    PREFS_GADGET_FONT, PREFS_KEY_DELAY, PREFS_KEY_REPEAT, PREFS_BLINK_RATE, PREFS_HOVER_FONT,
    PREFS_SCROLLBAR_WIDTH, PREFS_MENUDRAG_HEIGHT, PREFS_TASKBAR, PREFS_STICKY_DISTANCE, PREFS_POPUP_MENU_DELAY,
    PREFS_INTERNAL_LINK, PREFS_VIDEO_SYNC, PREFS_DBL_CLICK, PREFS_READING_SPEED, PREFS_LANGUAGE,
    PREFS_GLOBAL_SCALE, PREFS_SCREENSHOT_QUALITY, PREFS_SCREENSHOT_WIDTH, PREFS_SCREENSHOT_FORMAT,
    PREFS_THUMBNAIL_QUALITY, PREFS_THUMBNAIL_WIDTH,
};

// The flags of a RUN line.
enum : uint16_t {
    RUNF_MAXIMISED = 0x1,
    RUNF_MINIMISED = 0x2,
    RUNF_IN_FRONT = 0x4,          // the window's WF_IN_FRONT
    RUNF_ACTIVE = 0x8,            // the session's active window
};

constexpr uint16_t TASKBAR_DEFAULT_HEIGHT = 16;   // pixels; also for a stored 0
constexpr uint32_t RECENT_FILES_ROOM = 4;         // of a recent-file type made by a FILES line

// ---- readers (ReadScript handlers; what the script's user words carry) --------------------------

// The link text from groups of four digits "0" to "3", first digit lowest; at most 15 bytes.
void ReadISystemCommand(uint32_t code, t_sList *params);
void ReadColourSchemeCommand(uint32_t code, t_sList *params);
// User word 1: the caller's task bar word (uint32_t *), or 0.
void ReadIntuitionPrefsCommand(uint32_t code, t_sList *params);
void ReadDesktopCommand(uint32_t code, t_sList *params);
// The desktop's values alone (backdrop flag, open and close effects with their colours):
// true when the line was one of them. Needs no window, as the content generator reads them.
bool ReadDesktopValue(uint32_t code, t_sList *params);
// User word 1 non-zero: count the line into user word 2 (uint32_t *). Else user word 2 is the
// progress bar (or 0) and the application starts, restored by a session.
void ReadApplicationsCommand(uint32_t code, t_sList *params);
void ReadFilesCommand(uint32_t code, t_sList *params);        // user word 1: the state
// User word 1: the log-in window's gadget handler; 2: its two drop boxes (T_LOGIN_BOXES *).
void ReadUserSessionCommand(uint32_t code, t_sList *params);

struct T_LOGIN_BOXES {
    T_DROP_BOX *sessions;         // recent sessions, or null
    T_DROP_BOX *users;            // recent users, or null
};

// The window a RUN line marked active (flag 8), or null; cleared before a session reads.
extern t_Window *_SessionActiveWindow;

// ---- session.ini -----------------------------------------------------------------------------

// Writers return false, writing nothing, when the script cannot be loaded or saved.
void ReadColourPrefsFromSession(const char *name);
void ReadAppliRecentFiles(APPLICATION_STATE *state);
bool WriteAppliRecentFiles(APPLICATION_STATE *state);
bool WriteSessionApplications(const char *path);
bool WriteDesktopSection(const char *path);
bool WriteISystemSection(const char *path);
bool WriteColourAndIntuitionPrefs(const char *path);
// Command `index` of the table with one parameter: "0x%08x" when hex, else "%d".
void WriteScriptNumber(const T_SCRIPT_COMMAND *table, t_sList *section, uint32_t index, uint32_t value,
                       uint32_t hex);

// ---- user.ini: WriteUserSessionSection (session.h) ----------------------------------------------

// ---- key binding files ---------------------------------------------------------------------------

constexpr uint32_t KEY_BINDING_PATH_SIZE = 512;
constexpr uint32_t KEY_RECORD_SIZE = 8;           // bytes: item code u32, key u16, flags u16

// "<AppData folder><application>.key" into buffer (KEY_BINDING_PATH_SIZE bytes); null when
// the path cannot be made.
char *MakeKeyBindingPath(APPLICATION_STATE *state, char *buffer);
void ReadKeyBindings(APPLICATION_STATE *state);
void WriteKeyBindings(APPLICATION_STATE *state);   // installed as the application module's writer
// ReadAllKeyBindings: session.h.
