// Mouse and key input. The window procedure posts key and mouse messages into the two rings
// of the base (one writer, the main thread; one reader, the display pass; no lock). The
// pointer position is not posted: the pointer reader of the control list polls it every
// tick. In the display pass the keyboard handler empties the key ring into the global key
// hook or the key focus, and the pointer display draws the pointer, raises hovers and
// offers one mouse message per pass to the display handlers from the lowest priority up,
// which the window manager routes to windows.
// Sections: event types, qualifier bits, key codes, handlers, posting, keys, repeat timers,
// the pointer, capture and dispatch, the platform's pointer.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/time.h"
#include "intuition/intuition.h"
#include "limner/bank.h"
#include "platform/pointer.h"

struct t_Window;
struct T_WINDOW_MANAGER;

// ---- event types (also the gadgets' action-mask bits) ------------------------------------

enum : uint16_t {
    ACT_RMOUSE_UP = 0x1,
    ACT_RMOUSE_DOWN = 0x2,
    ACT_RMOUSE_DBL = 0x4,
    ACT_RMOUSE_DROP = 0x8,         // made by the gadget layer
    ACT_LMOUSE_UP = 0x10,
    ACT_LMOUSE_DOWN = 0x20,        // also a double click too far from the click
    ACT_LMOUSE_DBL = 0x40,
    ACT_LMOUSE_DROP = 0x80,
    ACT_WHEEL_FORWARD = 0x100,
    ACT_WHEEL_BACKWARD = 0x200,
    ACT_MOUSE_WHEEL = 0x300,
    ACT_MMOUSE_UP = 0x800,
    ACT_MMOUSE_DOWN = 0x1000,
    ACT_MMOUSE_DBL = 0x2000,
};

// ---- qualifier bits -------------------------------------------------------------------------

enum : uint16_t {
    QUAL_SHIFT = 0x1,
    QUAL_LSHIFT = 0x2,
    QUAL_RSHIFT = 0x4,
    QUAL_CTRL = 0x8,
    QUAL_LCTRL = 0x10,
    QUAL_RCTRL = 0x20,
    QUAL_ALT = 0x40,               // pressing Alt clears QUAL_CTRL and QUAL_LCTRL
    QUAL_KEYBOARD = 0x80,          // the message comes from the keyboard
    QUAL_PRESSED = 0x100,          // set by every key press
    QUAL_CHAR = 0x200,             // the code is one byte of a typed character (UTF-8)
    QUAL_CHAR_FIRST = 0x400,
    QUAL_CHAR_LAST = 0x800,
};

// ---- key codes (typed characters come byte by byte with QUAL_CHAR) ------------------------------

enum : uint16_t {
    KEYCODE_BACKSPACE = 8,
    KEYCODE_TAB = 9,
    KEYCODE_ENTER = 13,
    KEYCODE_ESCAPE = 27,
    KEYCODE_PAGEUP = 0x100,
    KEYCODE_PAGEDOWN = 0x101,
    KEYCODE_END = 0x102,
    KEYCODE_HOME = 0x103,
    KEYCODE_LEFT = 0x104,
    KEYCODE_UP = 0x105,
    KEYCODE_RIGHT = 0x106,
    KEYCODE_DOWN = 0x107,
    KEYCODE_INSERT = 0x108,
    KEYCODE_DELETE = 0x109,
    KEYCODE_F1 = 0x10A,            // to F12 at 0x115
    KEYCODE_F2 = 0x10B,
    KEYCODE_F3 = 0x10C,
    KEYCODE_F4 = 0x10D,
    KEYCODE_CTRL_A = 0x119,        // to Ctrl+Z at 0x132
    KEYCODE_CTRL_0 = 0x139,        // to Ctrl+9 at 0x142, main and numeric keypad
    KEYCODE_CTRL_INSERT = 0x147,
    KEYCODE_SHIFT_INSERT = 0x148,
    KEYCODE_CTRL_HOME = 0x149,
    KEYCODE_CTRL_END = 0x14A,
    KEYCODE_SHIFT_F1 = 0x15E,      // to Shift+F12 at 0x169
};

// ---- handlers ---------------------------------------------------------------------------------

// The pointer reader "mouseread" of the control list. The position, the flags and the held
// buttons are shared between the control pass, the display pass and the poster: they are
// accessed atomically.
struct T_MOUSEREAD_HANDLER {
    t_Handler handler;
    T_TIMEUNIT hover;              // restarted whenever the pointer moves
    int16_t x, y;                  // main window pixels
    int16_t prevx, prevy;          // at the previous read
    int16_t dx, dy;                // movement of the last read
    uint16_t minx, miny, maxx, maxy;   // the maxima are reachable
    uint16_t lasttype;             // of the last posted mouse event
    uint16_t flags;                // MRF_
    uint32_t unused;
    int16_t clickx, clicky;        // where the last mouse event happened
    uint16_t buttons;              // held: 0x20 left, 0x2 right, 0x1000 middle
    int16_t requestx, requesty;    // SetMouseXY's
};

enum : uint16_t {
    MRF_HOVER_RAISED = 0x2,        // one hover per rest
    MRF_REQUEST = 0x4,             // a position request is pending
};

typedef void (*t_MouseExtra)(void *data);

// The pointer display "mousedisplay" of the display list.
struct T_MOUSEDISPLAY_HANDLER {
    t_Handler handler;
    T_TEXTURE_BANK *bank;          // "MousePointers"
    t_MouseExtra extra;
    void *extradata;
    uint16_t flags;                // MDF_, accessed atomically
    uint16_t image;                // the frame drawn; 0 the normal pointer
};

enum : uint16_t {
    MDF_HIDDEN = 0x1,
    MDF_LOCKED = 0x2,              // the image is kept from frame to frame
    MDF_HOVER_DUE = 0x4,
};

constexpr uint16_t POINTER_BUSY = 6;
constexpr uint16_t POINTER_DIVIDER = 15;
constexpr const char *MOUSE_POINTER_BANK = "MousePointers";

t_Handler *NewMouseReadHandler(t_List *list, uint16_t w, uint16_t h);
t_Handler *NewMouseDisplayHandler(t_List *list, const char *bank);
t_Handler *NewKeyboardHandler(t_List *list);   // num lock from the host's state

// ---- posting (the window procedure's, and the game's for its own keys) ---------------------------

// Both drop the message while input is blocked, and when the ring is full (the pending
// messages are kept). The mouse message takes the current key qualifier word.
void PostMouseEvent(uint16_t type, int16_t x, int16_t y, uint16_t qualifier);
void PostKeyMessage(uint16_t code, uint16_t qualifier);

// ---- keys ------------------------------------------------------------------------------------------

uint16_t GetKeyboardFlags();
bool IsKeyMessageWaiting();
void ReadKeyMessage(uint16_t *code, uint16_t *qualifier);   // both left when the ring is empty
void FlushKeyBuffer();
void SetGlobalKeyHook(t_GlobalKeyHook hook);   // non-zero from the hook takes the key
t_GlobalKeyHook GetGlobalKeyHook();            // the one installed, to chain to it
void SetKeyFocus(t_Handler *handler);          // null: the window manager when a window is active

// The base's words that the window procedure and the display pass share.
uint16_t GetKeyQualifier();
void SetKeyQualifier(uint16_t qualifier);
bool IsInputBlocked();
void SetInputBlocked(bool blocked);
bool IsControlEnabled();
void SetControlEnabled(bool enabled);
bool IsNumLockSet();

// ---- repeat timers (gadgets' auto-repeat) -------------------------------------------------------------

struct T_REPEAT_TIMER {
    T_TIMEUNIT timer;
    uint16_t delay;                // ms to the first repeat
    uint16_t interval;             // ms between repeats
    uint16_t state;
};

void InitRepeatTimer(T_REPEAT_TIMER *timer, uint16_t delay, uint16_t interval);
bool CheckRepeatTimer(T_REPEAT_TIMER *timer);

// ---- the pointer (the current screen's reader and display; nothing without them) -------------------

void GetMouseXY(int16_t out[2]);
void SetMouseXY(int16_t x, int16_t y);         // records the request and moves the pointer
void SetMouseClickXY(int16_t x, int16_t y);
void GetMouseClickXY(int16_t out[2]);
void GetMouseRelClickXY(int16_t out[2]);
void GetMouseRelativeXY(int16_t out[2]);
void ResetMouseRelative();
void SetMouseLimits(T_RPOS *limits);
uint16_t GetMouseButtons();
void SetMouseImage(uint16_t image);            // unless locked
void LockMouseImage();
void UnLockMouseImage();
void HideMouse(t_Window *window);
void UnHideMouse(t_Window *window);
void SetMouseDisplayExtra(t_MouseExtra extra, void *data);
void DrawMouseExtra();
void SetMouseActive(bool active);
void SaveMouseState();
void RestoreMouseState();

// ---- capture and dispatch ------------------------------------------------------------------------------

void CaptureMouse(t_Window *window);
void ReleaseMouse(t_Window *window);           // only by the capture window; logged otherwise
void SendHoverToHandlers(int16_t x, int16_t y);
void DispatchMouseMessage();
uint32_t DispatchMouseToHandlers(t_List *handlers, T_MOUSE_MSG *message);
uint32_t DispatchWindowKey(t_Window *window, T_KEY_MSG *key);

// The window manager's routing of commands 32, 36 and 37.
uintptr_t RouteMouseMessage(T_WINDOW_MANAGER *manager, T_MOUSE_MSG *message);
uintptr_t RouteHoverMessage(T_WINDOW_MANAGER *manager, T_MOUSE_MSG *message);
uintptr_t RouteKeyMessage(T_KEY_MSG *key);

// ---- the neighbours' services ---------------------------------------------------------------------------

// The race game's poll of the players' devices, installed by the game; without one the
// poll does nothing.
typedef void (*t_PlayerInputPollHook)();
void SetPlayerInputPollHook(t_PlayerInputPollHook hook);   // null removes it
void Game_PollPlayerInputs();                  // at each key dispatch, through the hook

