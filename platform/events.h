// The main window's event source: each SDL event becomes one window message of our own
// (keys with a virtual key and the extended bit, typed text, buttons, the wheel, activation,
// focus, close), which the window procedure handles. On the way it keeps what the system
// reads for itself: the pointer position from motion events and the key state from key
// events (SDL's own state does not follow injected events).
// Sections: messages, virtual keys, the source, test hooks.
#pragma once
#include <cstdint>

namespace platform {

// ---- messages ----------------------------------------------------------------------------

enum WindowMessageType : uint16_t {
    WMSG_NONE = 0,
    WMSG_KEYDOWN,
    WMSG_KEYUP,
    WMSG_SYSKEYDOWN,               // while the left Alt key is held
    WMSG_SYSKEYUP,
    WMSG_TEXT,                     // typed text, after its key press
    WMSG_BUTTONDOWN,
    WMSG_BUTTONUP,
    WMSG_BUTTONDBL,                // the second click of a double click
    WMSG_WHEEL,
    WMSG_ACTIVATE,                 // active: shown or restored; inactive: minimised
    WMSG_SETFOCUS,
    WMSG_KILLFOCUS,
    WMSG_CLOSE,                    // the close button, or the host asks the process to quit
    WMSG_DESTROY,
};

enum : uint8_t {
    BUTTON_LEFT = 1,
    BUTTON_MIDDLE = 2,
    BUTTON_RIGHT = 3,
};

constexpr uint32_t WINDOW_TEXT_SIZE = 32;

struct WindowMessage {
    uint16_t type;                 // WMSG_
    uint16_t vkey;                 // keys: VKEY_
    bool extended;                 // keys: the right-hand Shift, Control, Alt, the cursor block
    bool active;                   // activate
    uint8_t button;                // buttons: BUTTON_
    int16_t x, y;                  // buttons and wheel: main window pixels
    int32_t wheel;                 // notches, positive away from the user
    char text[WINDOW_TEXT_SIZE];   // typed text, UTF-8, zero-terminated
};

// ---- virtual keys (the designed numbering) --------------------------------------------------

enum : uint16_t {
    VKEY_NONE = 0,
    VKEY_BACK = 0x08, VKEY_TAB = 0x09, VKEY_RETURN = 0x0D,
    VKEY_SHIFT = 0x10, VKEY_CONTROL = 0x11, VKEY_MENU = 0x12, VKEY_PAUSE = 0x13, VKEY_CAPITAL = 0x14,
    VKEY_ESCAPE = 0x1B, VKEY_SPACE = 0x20,
    VKEY_PRIOR = 0x21, VKEY_NEXT = 0x22, VKEY_END = 0x23, VKEY_HOME = 0x24,
    VKEY_LEFT = 0x25, VKEY_UP = 0x26, VKEY_RIGHT = 0x27, VKEY_DOWN = 0x28,
    VKEY_INSERT = 0x2D, VKEY_DELETE = 0x2E,
    VKEY_0 = 0x30, VKEY_9 = 0x39,  // the top row, in order
    VKEY_A = 0x41, VKEY_Z = 0x5A,  // the letters, in order
    VKEY_NUMPAD0 = 0x60, VKEY_NUMPAD9 = 0x69,
    VKEY_MULTIPLY = 0x6A, VKEY_ADD = 0x6B, VKEY_SUBTRACT = 0x6D, VKEY_DECIMAL = 0x6E, VKEY_DIVIDE = 0x6F,
    VKEY_F1 = 0x70, VKEY_F10 = 0x79, VKEY_F12 = 0x7B,
    VKEY_NUMLOCK = 0x90, VKEY_SCROLL = 0x91,
    VKEY_OEM_1 = 0xBA, VKEY_OEM_PLUS = 0xBB, VKEY_OEM_COMMA = 0xBC, VKEY_OEM_MINUS = 0xBD,
    VKEY_OEM_PERIOD = 0xBE, VKEY_OEM_2 = 0xBF, VKEY_OEM_3 = 0xC0,
    VKEY_OEM_4 = 0xDB, VKEY_OEM_5 = 0xDC, VKEY_OEM_6 = 0xDD, VKEY_OEM_7 = 0xDE, VKEY_OEM_102 = 0xE2,
    VKEY_OTHER = 0xFF,             // a key without a virtual key of its own
};

// ---- the source (main thread only: SDL's queue is pumped there) -----------------------------

// Takes at most one SDL event; false when none waited. An event that means nothing to the
// window (motion included) gives WMSG_NONE after its bookkeeping.
bool NextWindowMessage(WindowMessage *message);
uint16_t VirtualKeyFromScancode(int32_t scancode, bool *extended);

// ---- test hooks: events pushed into SDL's queue as the host would send them ------------------

enum : uint16_t {                  // modifiers held, as a key event carries them
    KEYMOD_LSHIFT = 0x1, KEYMOD_RSHIFT = 0x2, KEYMOD_LCTRL = 0x40, KEYMOD_RCTRL = 0x80,
    KEYMOD_LALT = 0x100, KEYMOD_RALT = 0x200,
};

bool PushKeyEvent(const char *keyname, bool down, uint16_t mods);   // false: no such key
void PushTextEvent(const char *text);
void PushMotionEvent(int32_t x, int32_t y);
void PushButtonEvent(uint8_t button, bool down, uint8_t clicks, int32_t x, int32_t y);
void PushWheelEvent(int32_t notches);
void PushWindowEvent(uint16_t type, bool active = true);   // a WMSG_ of the window itself
void PushQuitEvent();

}  // namespace platform
