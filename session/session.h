// The session module: per user a folder tree below "System\Users\" (settings, tool data,
// desktop, quick launch, start menu, sessions), the base record _SessionBase that the
// other modules and the plug-ins read, the path builders every part of the system uses to
// find user and session files, the module's seven text tables and the desktop window that
// a session shows behind all applications (an application, else the light desktop).
// A session is a resource of "Sessions": opening it rebuilds the desktop from its
// "session.ini" (window manager, task bar, preferences, applications), closing it closes
// every window. The log-in chooses the first one; two handlers, one per pass of the main
// loop, serve the requests that must wait for a safe point of the frame.
// User and session names become folder names: one path component, checked before use.
// Sections: the base record, names and paths, user folders, texts, start and end, the
// desktop, sessions, the log-in, the tasks, the neighbours' services.
#pragma once
#include <atomic>
#include <cstdint>
#include "exec/lists.h"
#include "exec/mtext.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "exec/tasks.h"
#include "exec/time.h"

struct t_Window;
struct t_Handler;
struct T_TEXTURE_BANK;

// ---- the base record -------------------------------------------------------------------------

constexpr uint32_t SESSION_NAME_SIZE = 128;
constexpr uint32_t USER_NAME_MAX = 63;           // bytes of a user or session name
constexpr uint32_t DESKTOP_APP_SIZE = 32;

// The state word.
enum : uint32_t {
    SESSION_OPENING = 1,
    SESSION_OPEN = 2,
    SESSION_CLOSING = 3,
    SESSION_SAVED = 4,
    SESSION_CLOSE_REFUSED = 5,                   // a tool keeps its window open
};

// The debug flags of the session test.
enum : uint32_t {
    SESSION_TEST_RUNNING = 1,
    SESSION_TEST_RANDOM = 2,
    SESSION_TEST_SEED = 4,
};

struct T_SESSION_BASE {
    t_List sessions;                             // "Sessions": resources of type 278
    t_List debugsessions;                        // "Debug Sessions": names the session test cycles through
    t_List recentsessions;                       // "Recent Sessions": names, most recent first
    t_List users;                                // "Users": names, most recent first
    t_List startmenu;                            // "Startmenu"
    t_Semaphore reload;                          // "ReLoadCurrentSession"
    T_RESOURCE *current;                         // the open session, or null
    T_RESOURCE_HANDLER *handler;                 // of type 278
    void *taskbarsetup;                          // the "TaskBar" set-up's block while a session is open
    T_TEXTURE_BANK *iconbank;                    // of the module's menus, drop boxes and progress bar
    char *currentname;                           // the open session's name
    char sessionname[SESSION_NAME_SIZE];         // typed or chosen at log-in
    char username[SESSION_NAME_SIZE];            // the current user; "Default" after start-up
    char requested[SESSION_NAME_SIZE];           // the session to switch to
    char closing[SESSION_NAME_SIZE];             // the session being closed
    char desktopapp[DESKTOP_APP_SIZE];           // shown as the desktop; empty: the light desktop
    std::atomic<uint32_t> *running;              // the program's running flag
    uint32_t autolaunch;                         // AUTOLAUNCH of user.ini
    uint32_t displaybackdrop;                    // DISPLAY_BACKDROP of session.ini
    uint32_t openeffect, closeeffect;            // fades on open and close: on/off
    uint32_t openeffectcolour, closeeffectcolour;  // RGB of the fade overlay
    uint32_t memlastopen;                        // bytes of free exec memory at the last opening
    uint32_t memfirstopen;                       // bytes, at the first opening
    uint32_t memdifference;                      // bytes lost between the last two openings
    uint32_t debugflags;                         // SESSION_TEST_
    uint32_t testcount;                          // openings after which the test stops
    uint32_t opencount;                          // sessions opened so far
    uint32_t testperiod;                         // µs a test session stays open
    uint32_t testseed;                           // of the current test session; 0 without SESSION_TEST_SEED
    T_TIMEUNIT stopwatch;                        // started when a test session opens
    uint32_t state;                              // SESSION_OPENING to SESSION_CLOSE_REFUSED
    uint32_t frameperiod;                        // µs between two control passes (or mono-task frames)
    uint32_t controltime;                        // µs, the last control pass
    std::atomic<uint32_t> reloadrequest;         // non-zero: reload at the next display pass
    uint32_t sessionflags;                       // bit 0 no progress bar, bit 1 redraw between closings
    t_Window *desktop;                           // the desktop application's window or the light desktop
    t_Window *progressbar;                       // while a session's applications start
    uint32_t sessionslocked;                     // LOCK_SESSIONS of user.ini
    // The two hand-shakes, each 0 idle, 1 asked, 2 the control pass waits, 3 the display
    // pass is parked; shared by the two passes.
    std::atomic<uint32_t> screenmoderequest;     // a screen mode change
    std::atomic<uint32_t> switchrequest;         // a switch to the requested session
    std::atomic<uint32_t> logoffrequest;         // the open session saved and closed, the log-in shown
    uint32_t switchsaves;                        // non-zero: the switch saves the open session first
    uint32_t slowtasks;                          // shown by the "Slow Task" view
    STRING sessionfolder;                        // the open session's folder, with its backslash
    STRING pathbuffer;                           // kept for the layout: MakeUserPath's result is per thread
};

extern T_SESSION_BASE _SessionBase;

// The seven tables of "SessionSys", each its section's name.
extern T_MTEXT SessionCommonTexts, SessionQuitTexts, SessionNewTexts, SessionPasswordTexts, SessionViewsTexts,
    SessionDebugTexts, SessionErrorTexts;

// ---- names and paths ---------------------------------------------------------------------------

// A user or session name is one path component: 1 to 63 bytes, none of "/", "\", ":" or a
// control character, not "." or "..", no leading or trailing dot or space.
bool IsValidUserName(const char *name);

// Each builder returns a shared text that its next call on the same thread overwrites (the
// MakeFilename results: that function's next call); copy what you keep. A refused name
// gives null with one log line.
// "<system>\Users\<user>\" and, when sub is given, "<sub>\".
char *MakeUserPath(const char *user, const char *sub);
char *MakeUserStartMenuPath(const char *user);
char *MakeUserIniPath(const char *user);
bool UserExists(const char *user);
// "AppData\<application>\[<sub>\]" of the user, made when missing.
char *MakeUserAppDataPath(const char *application, const char *sub, const char *user);
char *GetUserAppDataPath(const char *application, const char *user);
// The current user's session folder, with its backslash; its "session.ini".
char *MakeSessionFolderPath(const char *name);
char *MakeSessionIniPath(const char *name);
bool SessionExists(const char *name);
// The set-up file of the name in the open session's folder: ".icfg" added unless the name
// has an extension. Null while no session folder is set.
char *MakeSessionConfigPath(const char *name);

// ---- user folders ----------------------------------------------------------------------------------

constexpr const char *DEFAULT_USER = "Default";
constexpr const char *USER_INI = "user.ini";

// The user's sub-folder, made and filled from "Default" (when that exists); the user's path.
char *CopyDefaultUserFolder(const char *user, const char *sub);
// Makes the current user of the name and completes the tree: each missing part is made
// (the folder, an empty "user.ini", each sub-folder from "Default", "Auth" always empty),
// present parts are left alone; then the user's desktop is rebuilt. A refused name changes
// nothing.
void InitUserFolders(const char *user);

// ---- texts -----------------------------------------------------------------------------------------

void InitSessionTexts();
void InstallSessionTexts();        // again at every session opening: the current language
void FreeSessionTexts();

// ---- start and end ---------------------------------------------------------------------------------

void FreeNamedNode(t_Node *node);  // the name lists' free function: frees the owned name
T_NAME_NODE *AddNamedNodeHead(t_List *list, const char *name);   // an owned copy of the name; null when short
void MoveNameToHead(t_List *list, const char *name);   // the name's node first, or a new one there
void _InitSessionSystem(std::atomic<uint32_t> *running);
// Also frees the session records left open: the windows are gone by then, nothing closes.
void RemoveSessionSystem();
void FreeSessionRecords();

// ---- the desktop -----------------------------------------------------------------------------------

constexpr const char *LIGHT_DESKTOP_NAME = "Light Desktop";
constexpr uint16_t DESKTOP_VERSION_MAJOR = 0;
constexpr uint16_t DESKTOP_VERSION_MINOR = 82;

// The application of the name as the desktop, else the light desktop; null without a
// window manager.
t_Window *OpenDesktopApplication(const char *name);
void DrawLightDesktopVersion(t_Handler *handler);   // the "SD" handler of the light desktop
void CloseDesktopWindow();
void SetDesktopBackdrop(const char *name);          // while the display backdrop is on
const char *GetDesktopBackdrop();                   // the bitmap name of the window "Desktop", or null

// ---- sessions: opening, closing, saving ------------------------------------------------------------

struct T_APPLICATION_DEF;
struct T_REGISTERED_APPLICATION;
struct T_TOOL_SETUP;
struct T_KEY_MSG;
struct T_SCREEN_DESC;

// Type 278: 0 a zeroed record, 1 frees the list, 2 a new session (folder and empty
// "session.ini" made), 3 close (1 when refused), 9 save, 13 open (null when it has no file).
uintptr_t SessionResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
// The start menu's session items (with a mouse event as the message; Alt+F4 comes as the
// Exit item): 1 "New Session..." opens the new-session dialog, 3 "Exit" asks the program
// to quit, 4 "Log Off" asks for the log-off, 6 a recent session asks for the switch to it
// (the open one saved first). Every other item and message is left alone (0).
enum : uint32_t {
    SESSION_MENU_NEW = 1, SESSION_MENU_EXIT = 3, SESSION_MENU_LOG_OFF = 4, SESSION_MENU_RECENT = 6,
};
uint32_t SessionTaskBarMessage(t_Window *window, uint32_t item, uint32_t message, void *data);
// Saves and closes the open session, then shows the log-in again on a fresh desktop; runs
// where a session switch runs ("Session Control"). False when a tool kept the session open.
bool LogOffSession();
// Asks every window to close; 0 when a tool refused (the other windows still close).
uint32_t CloseAllSessionWindows();
void ReloadCurrentSession();                        // saved, closed and opened again by name
// The open session (when any) closed, then the named one opened; false when either fails.
bool SwitchToSession(const char *name);
T_REGISTERED_APPLICATION *RegisterSessionApplication(T_APPLICATION_DEF *definition);
t_Window *NewSessionProgressBar(T_TEXTURE_BANK *iconbank, uint32_t count);
void SaveTaskBarSetup();                            // then released; nothing without one open
// The state of the window keeps its recent files and keys (unless flag 0x200), then closes;
// 0 when no application owned the window (it is removed all the same).
uint32_t CloseSessionApplication(t_Window *window);
uint32_t SaveAndCloseSessionApplication(t_Window *window, T_TOOL_SETUP *setup);
// Sends the close request to each child window of the window; true when at most n of them
// are open afterwards (a tool closes only when its dependent windows let it).
bool WaitForNDependantWindowLeft(t_Window *window, uint32_t n);
// A cancelled save question during a session close: the close is refused
// (SESSION_CLOSE_REFUSED); at any other time nothing changes. The application module's
// close refusal hook.
void RefuseSessionClose();

// ---- the log-in --------------------------------------------------------------------------------------

enum : uint32_t {
    LOGIN_SESSION = 1, LOGIN_RECENT_SESSIONS = 2, LOGIN_OK = 3, LOGIN_QUIT = 4, LOGIN_USER = 5,
    LOGIN_RECENT_USERS = 6,
};

// The log-in window, or null with autolaunch on (the named session then opened at once).
// Again after a log-off: the user file's lists are read afresh, the tasks stay installed once.
t_Window *OpenLoginWindow();
// Ends the program through the quit hook the program installs (a quit asked for before its
// loop runs must still end it); without one, clears the running flag the start gave and ends
// the device hand-shake, as closing the main window does.
void SessionRequestQuit();
typedef void (*t_SessionQuitHook)();
void SetSessionQuitHook(t_SessionQuitHook hook);
uint32_t LoginWindowMessage(t_Window *window, uint32_t item, uint32_t message, void *data);

// ---- the session tasks, screenshots and quick launch --------------------------------------------------

void InstallSessionTasks();                        // once: a second call adds nothing
void SessionControlTask(t_Handler *handler);
void SessionDisplayTask(t_Handler *handler);
// The session test's next session: after the closing one in "Debug Sessions", or random.
const char *NextTestSession();
// Asks for the mode of the description on the current screen (served by "Session Control").
void RequestScreenModeChange(const T_SCREEN_DESC *desc);
// Asks "Session Control" to open the session of the name (the requested session name).
void RequestSessionSwitch(const char *name);
// Asks "Session Control" for LogOffSession.
void RequestLogOff();
// What serves a screen mode request; a test seam (null: ApplyScreenModeChange).
typedef void (*t_ScreenModeApply)(T_SCREEN_DESC *desc);
void SetScreenModeApply(t_ScreenModeApply apply);
// F11: a screenshot and its thumbnail into "ScreenShots\" below the installation root.
uint32_t ScreenshotKeyHook(T_KEY_MSG *key);
void OpenQuickLaunch();
void CloseQuickLaunch();

// ---- the neighbours' services (their own parts of the session module) --------------------------------

void ReadAllKeyBindings();
void WriteUserSessionSection(const char *path);

#include "session/sessionfiles.h"
#include "session/sessionfx.h"
#include "session/newsession.h"
#include "session/startmenu.h"
