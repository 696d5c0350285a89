// The windowing module's base: the global record _IntBase with its screens (one per display
// adapter opened, at most four), the control list and the screens' display lists through
// which every per-frame job runs, the windowing command numbers added to the handler
// protocol, the preferences with the colour scheme and the system fonts, the screen limits
// and the window clip that all window drawing goes through, start-up and shut-down, the
// screen-mode change, the screen-swap handler that ends each frame, the file extension
// registry and the small utilities the windowing code shares.
// Sections: records, commands and priorities, the base, start and end, preferences and
// messages, screen limits and clipping, the screen swap, file extensions, utilities, texts.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/mtext.h"
#include "exec/strings.h"
#include "exec/tables.h"
#include "intuition/rect.h"
#include "limner/bank.h"
#include "limner/font.h"

struct t_Window;   // the windows and the window manager's

constexpr uint32_t MAX_SCREENS = 4;

// ---- records --------------------------------------------------------------------------

// A screen as the program start describes it (from a "VIDEO_DEVICE" line).
struct T_SCREEN_DESC {
    uint32_t flags;                // SCREENF_
    uint32_t interval;             // presentation interval
    uint32_t word1;                // kept, not used here
    uint16_t mode;                 // screen mode index
    uint16_t windowed;
    uint16_t adaptor;
    uint16_t device;
    uint16_t width, height;        // pixels; the opened screen's size once open
    uint32_t word2;                // kept, not used here
};

constexpr uint32_t SCREENF_DITHER = 0x1;
constexpr uint32_t SCREENF_VISION = 0x2;   // handed to the 3D scene module

struct T_INTUITION_SCREEN {
    T_SCREEN_DESC desc;
    t_List displayhandlers;        // "DisplayHandlers", free function DelHandler
    t_Handler *windowmanager;      // "Window"
    t_Handler *hover;              // "hover"
    t_Handler *menubox;            // "menubox"
    t_Handler *mouseread;          // the pointer reader, in the control list
    t_Handler *mousedisplay;       // the pointer display
    uint8_t mouseinactive;         // the pointer reader does nothing while set
    uint32_t desktopstate;         // the applications' word: 0x2 while a game's splash screens cover the screen
};

// The colour scheme, ARGB words in the order all drawing uses.
struct T_WINCOLOURS {
    uint32_t EDGE_HI, EDGE_LO, WORK_AREA, WORK_TEXT, SYSTEM_AREA, SYSTEM_BACK, SYSTEM_TEXT;
    uint32_t TITLE_ACTIVE, TITLE_INACTIVE, TITLETEXT_ACTIVE, TITLETEXT_INACTIVE;
    uint32_t MENU_HI, MENU_TEXTLO, MENU_TEXTHI, MENU_TEXTDISABLED, MENU_TEXTINACTIVE;
    uint32_t MENU_TEXTAPPLICATIONBACK, HOVER_BACK, HOVER_TEXT, DESKTOP;
};
static_assert(sizeof(T_WINCOLOURS) == 20 * 4);

// The preferences; the capitalised fields are the session scripts' keys.
struct T_INTUITION_PREFS {
    T_WINCOLOURS colours;
    uint32_t word7200;             // 7200, read by nothing
    uint32_t monotaskend;          // the mono-task loop ends when it becomes non-zero
    T_FONT *MENU_FONT, *TITLE_FONT, *GADGET_FONT, *HOVER_FONT;
    T_TEXTURE_BANK *iconbank;      // the system icon bank
    char INTERNAL_LINK[16];
    uint16_t KEY_DELAY;            // ms, first key repeat
    uint16_t KEY_REPEAT;           // ms between repeats
    uint16_t TITLEBAR_HEIGHT;      // pixels
    uint16_t sessionword;          // the session code's
    uint16_t BORDER_WIDTH;         // pixels
    uint16_t BLINK_RATE;           // ms, text cursor
    uint16_t SCROLLBAR_WIDTH;      // pixels
    uint16_t MENUDRAG_HEIGHT;      // pixels
    uint16_t STICKY_DISTANCE;      // pixels, snapping of moved windows
    uint16_t POPUP_MENU_DELAY;     // ms
    uint16_t VIDEO_SYNC;
    uint16_t DBL_CLICK;            // ms
    uint16_t unused[2];
    uint16_t HOVER_DELAY;          // ms the pointer rests before a hover message
    uint16_t READING_SPEED;
    uint16_t LANGUAGE, SCREENSHOT_FORMAT, SCREENSHOT_QUALITY, SCREENSHOT_WIDTH;
    uint16_t THUMBNAIL_QUALITY, THUMBNAIL_WIDTH;
    float GLOBAL_SCALE;
};

// What the program start hands InitIntuition.
struct T_INTUITION_INIT {
    T_SCREEN_DESC screens[MAX_SCREENS];
    T_INTUITION_PREFS *prefs;      // copied whole; null: the defaults
    const char *menufont, *titlefont, *gadgetfont, *hoverfont;
    const char *iconbank;
    uint16_t screencount;
    uint8_t initbyte;              // copied, read by nothing here
    uint8_t multitask;
};

// Messages of the intuition rings (posted by the window procedure).
struct T_KEY_MSG {
    uint16_t code;
    uint16_t qualifier;
};

struct T_MOUSE_MSG {
    int16_t x, y;                  // screen pixels
    uint16_t qualifier;
    uint16_t type;                 // ACT_ event type
};

constexpr uint32_t KEY_RING_ENTRIES = 128;
constexpr uint32_t MOUSE_RING_ENTRIES = 16;

typedef void *(*t_SelectionHandler)(void *selection, uint32_t kind);
typedef uint32_t (*t_GlobalKeyHook)(T_KEY_MSG *key);

// ---- commands and priorities ----------------------------------------------------------

// The windowing commands. For these the handler's parameter pointer points at the message
// itself; 32, 36 and 37 return non-zero when the handler took the message.
enum : uint32_t {
    ICMD_MOUSE = 32,               // T_MOUSE_MSG, offered from the lowest priority up
    ICMD_LOOSE_CONTEXT = 33,       // 8 zero bytes: drop hover, menus, current gadget
    ICMD_RECONSTRUCT = 35,         // a 32-bit zero (screen-wide) or the pointer position
    ICMD_KEY = 36,                 // T_KEY_MSG
    ICMD_HOVER = 37,               // T_MOUSE_MSG, offered from the highest priority down
    ICMD_SCREEN_HOOK = 38,
    ICMD_PREFS_CHANGED = 40,       // a word holding the list
    ICMD_FONT_CHANGED = 41,        // a word holding the list
};

// Display list priorities (refresh order, highest first), and the pointer reader's in the
// control list.
constexpr int16_t PRI_KEYBOARD = 32767;
constexpr int16_t PRI_MOUSEREAD = 127;
constexpr int16_t PRI_MENUBOX_DISPLAY = 126;
constexpr int16_t PRI_WINDOW = 0;
constexpr int16_t PRI_MENUBOX = -20;
constexpr int16_t PRI_HOVER = -20;
constexpr int16_t PRI_MOUSEDISPLAY = -127;
constexpr int16_t PRI_SCREENSWAP = -128;

// Sends a command to one handler with the parameter pointer of the windowing commands.
uintptr_t SendHandlerCommand(t_Handler *handler, uint32_t command, void *parameter);

// ---- the base -----------------------------------------------------------------------------

struct T_INTUITION_BASE {
    T_INTUITION_SCREEN screens[MAX_SCREENS];
    T_INTUITION_PREFS prefs;
    t_List cliptypes;              // "Clipboard types"
    t_List *displaylist;           // the current screen's display handlers
    t_List controllist;            // "ControlHandlers", free function DelHandler
    t_List extensions;             // "File extensions", T_EXTENSION
    t_Window *activewindow;
    t_Window *lasttopwindow;       // top-level ancestor of the window last pressed on
    t_Window *drawnwindow;
    t_Handler *keyfocus;
    T_RBUFFER *keyring;            // T_KEY_MSG
    T_RBUFFER *mousering;          // T_MOUSE_MSG
    T_TABLE gadgettypes;           // filled by the gadget system
    t_SelectionHandler selection;
    t_GlobalKeyHook keyhook;
    // controlenabled, keyqualifier, numlock and inputblocked are shared by the window
    // procedure, the control pass and the display pass: only atomic access (input.h).
    uint32_t controlenabled;       // the control pass runs the control list while set
    uint16_t screencount;
    uint16_t currentscreen;
    uint16_t keyqualifier;
    uint8_t numlock;               // 0 or 255
    uint8_t keydispatching;
    uint8_t multitask;
    uint8_t initbyte;
    uint8_t inputblocked;          // OS key and mouse events are dropped while set
};

extern T_INTUITION_BASE _IntBase;

// ---- start and end ---------------------------------------------------------------------------

// False (nothing logged, nothing kept) when more screens are asked for than adapters exist.
bool InitIntuition(T_INTUITION_INIT *init);
void RemoveIntuition();
void ApplyScreenModeChange(T_SCREEN_DESC *desc);

// ---- preferences and messages ----------------------------------------------------------------

void InitDefaultIntuitionPrefs(T_INTUITION_PREFS *prefs);   // also SetFontScale(1.0)
void InitDefaultColourScheme(T_WINCOLOURS *colours);
void SendPrefsChangedMessage(t_List *list);   // command 40 to every handler, list order
void SendFontChangedMessage(t_List *list);    // command 41
void SendReconstructToDisplay();             // command 35 to the current display list

// ---- screen limits and clipping (pixels; x2 and y2 exclusive) ----------------------------------

extern uint16_t ScreenMinX, ScreenMinY, ScreenMaxX, ScreenMaxY;

// The window clip bounds all window drawing; the current clip lies inside it.
struct T_WINDOW_CLIPS {
    T_RECT window;
    T_RECT current;
    T_RECT saved;
};
extern T_WINDOW_CLIPS _WindowClips;

void SetScreenLimitsFromDisplay();
void SetScreenLimits(int16_t x1, int16_t y1, int16_t x2, int16_t y2);   // never outside the display
void GetScreenLimits(int16_t out[4]);
void GetScreenSize(int16_t out[2]);
void ClipWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void ClipInsideWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void ClipRposInsideWindow(const T_RPOS *r);
void SetClipFullScreen();                    // the stored clips are kept
void SaveWindowClip();                       // one level: a second save overwrites the first
void RestoreWindowClip();

// ---- the screen swap ------------------------------------------------------------------------

// Ends each display pass: presents the frame, or activates the device again after a loss.
struct T_SCREENSWAP_HANDLER {
    t_Handler handler;
    uint32_t videosync;            // the low 16 bits of a create's argument; kept only
};

t_Handler *NewScreenSwapHandler(t_List *list, uint32_t data);

// ---- file extensions ---------------------------------------------------------------------------

// A registered file type; the applications add them.
struct T_EXTENSION {
    t_Node node;                   // name: the extension
    uint32_t words[2];
    STRING text;                   // freed with the list
    void *owner;                   // the owner's record (an application definition)
    T_TEXTURE_BANK *icons;         // opened on first use
};

// The owner's icon bank name, given by the module that owns the owner records (the
// application module installs it: this module does not link it).
typedef const char *(*t_ExtensionBankName)(const T_EXTENSION *extension);
void SetExtensionBankNameHook(t_ExtensionBankName hook);

T_EXTENSION *FindExtension(const char *extension);   // null for a null or unknown name
void FreeExtensionIcons();

// ---- utilities ---------------------------------------------------------------------------------

// The first visible position of a scrolled view that shows pos.
int32_t BoundValue(int32_t pos, int32_t top, int32_t bottom, int32_t margin);
void ClampFloat(float *v, float min, float max);
void ClampShort(int16_t *v, int16_t min, int16_t max);
void ClampLong(int32_t *v, int32_t min, int32_t max);
// Clears bit; sets it and returns true when mask is non-zero and all its bits are in value.
bool SetFlagFromMask(uint16_t *flags, uint16_t bit, uint32_t value, uint32_t mask);
// Scales a width and height made for the 13-pixel reference font to the font.
void AdjustSizeFromFont(int16_t wh[2], T_FONT *font);
void SetIntuitionSelectionHandler(t_SelectionHandler handler);
// Calls the function for every gadget of the window in list order, a combo's own gadgets in
// its place; nothing without a gadget handler.
struct t_gadget;
typedef void (*t_PageFunction)(t_Window *window, t_gadget *gadget);
void InitPage(t_Window *window, t_PageFunction function);

// The record of the handler named "Screen Saver" that a session adds to the display list.
struct T_SCREENSAVER_HANDLER {
    t_Handler handler;
    uint32_t words[3];             // the screen saver's own
    uint32_t idle;                 // the idle counter
};
constexpr const char *SCREEN_SAVER_NAME = "Screen Saver";
void ResetScreenSaverTimer(t_Handler *handler);   // only on a handler of that name

// ---- texts ---------------------------------------------------------------------------------------

// The windowing texts of the language script "Intuition".
extern T_MTEXT StartMenuTexts;     // "StartMenu"
extern T_MTEXT TitleBarTexts;      // "TitleBar"
extern T_MTEXT MsgBoxTexts;        // "MsgBox", the button labels

bool LoadIntuitionTexts();         // false when any of the three could not be read
void FreeIntuitionTexts();

// ---- the neighbours' services this module calls ----------------------------------------------

void RelayoutDesktop();                           // the window geometry's (window.h)

// The menus, the menu boxes and the hover texts.
#include "intuition/menu.h"
#include "intuition/menubox.h"
#include "intuition/hover.h"
// The window chrome: title bars, borders and dividers.
#include "intuition/titlebar.h"
#include "intuition/border.h"
#include "intuition/divider.h"
// Requesters, message boxes and progress windows.
#include "intuition/requester.h"
#include "intuition/msgbox.h"
#include "intuition/progress.h"
#include "intuition/graph.h"
