// The main window and its procedure. SDL sends typed text as its own event after the key
// press, and none with Control held: the procedure gives Control combinations and the
// keys that type control characters (Enter, Escape, Backspace, Tab) their codes from the
// press, and posts the first character of a text event.
#include "main/mainwindow.h"

#include <atomic>
#include <thread>

#include "device/device.h"
#include "intuition/input.h"
#include "intuition/progress.h"
#include "main/mainloop.h"

// Turns the host's window messages into the windowing module's key and mouse messages.
// PumpMainWindowMessage takes a message from the platform queue and MainWindowProc sends it to the
// handler for its type. The handlers share the key qualifier word: a press of Shift, Control or
// Alt sets bits that decide how later keys are translated, so messages must be handled in the
// order they arrive. RegisterMainWindowClass has to succeed before the pump runs, and
// DestroyMainWindowClass unhooks the pump again.
T_MAIN_WINDOW _MainWindow;

namespace {

using platform::WindowMessage;

// SDL's queue belongs to the thread that loaded the program.
const std::thread::id mainthread = std::this_thread::get_id();

// Every bit that a key held at the moment of focus loss can have left in the qualifier word; Focus
// clears them together.
constexpr uint16_t QUAL_HELD_KEYS = QUAL_SHIFT | QUAL_LSHIFT | QUAL_RSHIFT | QUAL_CTRL | QUAL_LCTRL |
                                    QUAL_RCTRL | QUAL_ALT | QUAL_PRESSED;

// Reads the word and writes it back in two steps, so it relies on the key handlers running on the
// one thread that pumps messages.
void SetQualifierBits(uint16_t bits)
{
    SetKeyQualifier(GetKeyQualifier() | bits);
}

void ClearQualifierBits(uint16_t bits)
{
    // The complement is computed as an int, and the cast brings it back to the word's 16 bits.
    SetKeyQualifier(GetKeyQualifier() & uint16_t(~bits));
}

void PostSpecialKey(uint16_t code)
{
    // Set before the word is read below, so that the posted message itself carries QUAL_PRESSED.
    SetQualifierBits(QUAL_PRESSED);
    PostKeyMessage(code, GetKeyQualifier() | QUAL_KEYBOARD);
}

// The character the design's keyboard gives a key with Control held; 0 none.
uint16_t ControlCharacter(uint16_t vkey)
{
    if (vkey >= platform::VKEY_A && vkey <= platform::VKEY_Z) {
        // Letters count from 1: A gives 1, C gives 3, Z gives 26.
        return uint16_t(vkey - platform::VKEY_A + 1);
    }
    switch (vkey) {
    case platform::VKEY_SPACE:
        return 0x20;
    case platform::VKEY_RETURN:
        return 0x0A;
    case platform::VKEY_ESCAPE:
    case platform::VKEY_OEM_4:
        return 0x1B;
    case platform::VKEY_OEM_5:
        return 0x1C;
    case platform::VKEY_OEM_6:
        return 0x1D;
    case platform::VKEY_BACK:
        // With Control held Backspace gives 0x7F; without it PressCharacter gives the key's own
        // code.
        return 0x7F;
    default:
        return 0;
    }
}

// The keys whose character SDL sends as no text.
uint16_t PressCharacter(uint16_t vkey)
{
    switch (vkey) {
    case platform::VKEY_RETURN:
    case platform::VKEY_ESCAPE:
    case platform::VKEY_BACK:
    case platform::VKEY_TAB:
        return vkey;   // the virtual key is the character
    default:
        return 0;
    }
}

void KeyDown(const WindowMessage &message)
{
    // The order of the tests matters. Qualifier keys only change the word and post nothing.
    // Special keys come before the Control branch because TranslateSpecialKey has Control codes of
    // its own, such as Control with a digit, which that branch would swallow.
    if (const uint16_t bits = TranslateQualifierKey(message.vkey, message.extended)) {
        // AltGr can arrive as left Control followed by Alt. Dropping the Control bits here lets
        // Text accept the character that AltGr types, which it would otherwise ignore as a Control
        // combination.
        if ((bits & QUAL_ALT) != 0) {
            ClearQualifierBits(QUAL_CTRL | QUAL_LCTRL);
        }
        SetQualifierBits(bits | QUAL_PRESSED);
        return;
    }
    if (const uint16_t code = TranslateSpecialKey(message.vkey)) {
        PostSpecialKey(code);
        return;
    }
    if (message.vkey == platform::VKEY_NUMLOCK && message.extended) {
        // Flips the byte between 0 and 255 in one indivisible step.
        std::atomic_ref<uint8_t>(_IntBase.numlock).fetch_xor(255, std::memory_order_acq_rel);
        return;
    }
    // Returns even when the key has no control character, so such a combination posts nothing.
    if ((GetKeyQualifier() & QUAL_CTRL) != 0) {
        if (const uint16_t character = ControlCharacter(message.vkey)) {
            // Control codes are moved up by 0x118, clear of plain characters: Control with C is 3
            // + 0x118 = 0x11B. Control with Enter and Control with J both start from 0x0A and so
            // share 0x122.
            PostSpecialKey(uint16_t(character + 0x118));
        }
        return;
    }
    // Printable keys give 0 here and post nothing; their character follows in the text message.
    if (const uint16_t character = PressCharacter(message.vkey)) {
        SetQualifierBits(QUAL_PRESSED);
        PostCharacter(character, GetKeyQualifier() | QUAL_KEYBOARD);
    }
}

void KeyUp(const WindowMessage &message)
{
    // Only the release of a qualifier key changes the word, and no release posts a message.
    if (const uint16_t bits = TranslateQualifierKey(message.vkey, message.extended)) {
        ClearQualifierBits(bits | QUAL_PRESSED);
    }
}

// Alt with F4 reaches the windows (the task bar's Exit) instead of closing the host window.
void SysKeyDown(const WindowMessage &message)
{
    // Other keys pressed as system keys are dropped. The offsets count from F1, so 9 is F10 and 3
    // is F4.
    if (message.vkey == platform::VKEY_MENU) {
        SetQualifierBits(QUAL_ALT | QUAL_PRESSED);
    } else if (message.vkey == platform::VKEY_F10) {
        PostSpecialKey(KEYCODE_F1 + 9);
    } else if (message.vkey == platform::VKEY_F1 + 3) {
        PostSpecialKey(KEYCODE_F4);
    }
}

void SysKeyUp(const WindowMessage &message)
{
    // The release of any system key ends the pressed state, but only Alt's own release clears the
    // Alt bit.
    ClearQualifierBits(message.vkey == platform::VKEY_MENU ? QUAL_ALT | QUAL_PRESSED : QUAL_PRESSED);
}

// The first character of UTF-8 text; 0 for none or a damaged sequence.
uint32_t FirstCharacter(const char *text)
{
    // Read as unsigned, because a lead byte such as 0xC3 could be negative as a plain char and
    // pass the test for ASCII.
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    const unsigned char lead = bytes[0];
    int follow = 0;
    uint32_t character = 0;
    if (lead < 0x80) {
        // Empty text ends here too: its terminator is returned as 0.
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        follow = 1;
        character = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        follow = 2;
        character = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        follow = 3;
        character = lead & 0x07;
    } else {
        return 0;
    }
    // The terminator fails the continuation test, so a sequence cut short stops there and is not
    // read past its end. For the bytes C3 A9 the lead leaves 3, and (3 << 6) | 0x29 gives 0xE9.
    for (int i = 1; i <= follow; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            return 0;
        }
        character = (character << 6) | (bytes[i] & 0x3F);
    }
    return character;
}

void Text(const WindowMessage &message)
{
    // With Control (and no AltGr) the press has posted the key's code already.
    if ((GetKeyQualifier() & QUAL_CTRL) != 0) {
        return;
    }
    const uint32_t character = FirstCharacter(message.text);
    // Also catches the 0 that FirstCharacter returns for empty or damaged text. Without this test
    // a control character sent as text would be posted a second time.
    if (character < 0x20 || character == 0x7F) {
        return;   // control characters come from the press
    }
    SetQualifierBits(QUAL_PRESSED);
    PostCharacter(character, GetKeyQualifier() | QUAL_KEYBOARD);
}

// Rows follow the button numbers counted from BUTTON_LEFT, so the message must name the left,
// middle or right button. A type other than down or up selects the double click column, so only
// button messages may come here.
uint16_t ButtonEvent(const WindowMessage &message)
{
    static constexpr uint16_t kEvents[3][3] = {
        // down, up, double click
        {ACT_LMOUSE_DOWN, ACT_LMOUSE_UP, ACT_LMOUSE_DBL},
        {ACT_MMOUSE_DOWN, ACT_MMOUSE_UP, ACT_MMOUSE_DBL},
        {ACT_RMOUSE_DOWN, ACT_RMOUSE_UP, ACT_RMOUSE_DBL},
    };
    const int column = message.type == platform::WMSG_BUTTONDOWN ? 0 : message.type == platform::WMSG_BUTTONUP ? 1 : 2;
    return kEvents[message.button - platform::BUTTON_LEFT][column];
}

void Focus(bool gained)
{
    // Devices are switched on last when focus comes and off first when it goes, so they are active
    // only while the mouse is too.
    if (gained) {
        gpu::ShowPointer(false);
        SetMouseActive(true);
        gpu::ShowMainWindow(_MainWindow.window);
        SetDevicesActive(true);
    } else {
        SetDevicesActive(false);
        SetMouseActive(false);
        gpu::ShowPointer(true);
        // The releases of keys held now go to another window.
        ClearQualifierBits(QUAL_HELD_KEYS);
    }
}

}  // namespace

uint32_t RegisterMainWindowClass(uintptr_t instance)
{
    gpu::Window *window = gpu::CreateMainWindow(MAIN_WINDOW_NAME, 1, 1, true);
    if (window == nullptr) {
        return 0;
    }
    // The window is stored before the hook is installed, because the pump passes
    // _MainWindow.window on. A failed creation leaves both untouched.
    _MainWindow = {instance, window};
    SetPumpOSMessageHook(PumpMainWindowMessage);
    return 1;
}

void DestroyMainWindowClass()
{
    // The hook goes first, so that no pump call can hand a message to a window already destroyed.
    SetPumpOSMessageHook(nullptr);
    gpu::DestroyMainWindow(_MainWindow.window);
    _MainWindow.window = nullptr;
}

uintptr_t MainWindowProc(gpu::Window *window, const WindowMessage &message)
{
    switch (message.type) {
    case platform::WMSG_WHEEL:
        // Only the direction is kept; the size of the turn is not passed on.
        PostMouseEvent(message.wheel < 0 ? ACT_WHEEL_BACKWARD : ACT_WHEEL_FORWARD, message.x, message.y,
                       GetKeyQualifier());
        break;
    case platform::WMSG_BUTTONDOWN:
    case platform::WMSG_BUTTONUP:
    case platform::WMSG_BUTTONDBL:
        PostMouseEvent(ButtonEvent(message), message.x, message.y, GetKeyQualifier());
        break;
    case platform::WMSG_KEYDOWN:
        KeyDown(message);
        break;
    case platform::WMSG_KEYUP:
        KeyUp(message);
        break;
    case platform::WMSG_SYSKEYDOWN:
        SysKeyDown(message);
        break;
    case platform::WMSG_SYSKEYUP:
        SysKeyUp(message);
        break;
    case platform::WMSG_TEXT:
        Text(message);
        break;
    case platform::WMSG_ACTIVATE:
        SetDevicesActive(message.active);
        break;
    case platform::WMSG_SETFOCUS:
        Focus(true);
        break;
    case platform::WMSG_KILLFOCUS:
        Focus(false);
        break;
    case platform::WMSG_CLOSE:
        // Never destroyed while the loop draws into it: the removal takes it down.
        RequestQuit();
        break;
    default:
        break;
    }
    return 0;
}

uint16_t TranslateQualifierKey(uint16_t vkey, bool extended)
{
    switch (vkey) {
    case platform::VKEY_SHIFT:
        // The general bit comes with the bit for the side, so other code can test QUAL_SHIFT or
        // QUAL_CTRL without caring which key is held. Alt has no side bits.
        return extended ? QUAL_SHIFT | QUAL_RSHIFT : QUAL_SHIFT | QUAL_LSHIFT;
    case platform::VKEY_CONTROL:
        return extended ? QUAL_CTRL | QUAL_RCTRL : QUAL_CTRL | QUAL_LCTRL;
    case platform::VKEY_MENU:
        return QUAL_ALT;
    default:
        return 0;
    }
}

uint16_t TranslateSpecialKey(uint16_t vkey)
{
    const uint16_t qualifier = GetKeyQualifier();
    const bool control = (qualifier & QUAL_CTRL) != 0;
    const bool shift = (qualifier & QUAL_SHIFT) != 0;
    // Digits are special keys only with Control held; otherwise they give 0 and arrive as text.
    // The number pad shares the codes of the digit row, so Control with 5 is KEYCODE_CTRL_0 + 5
    // from either.
    if (control && vkey >= platform::VKEY_0 && vkey <= platform::VKEY_9) {
        return uint16_t(KEYCODE_CTRL_0 + (vkey - platform::VKEY_0));
    }
    if (control && vkey >= platform::VKEY_NUMPAD0 && vkey <= platform::VKEY_NUMPAD9) {
        return uint16_t(KEYCODE_CTRL_0 + (vkey - platform::VKEY_NUMPAD0));
    }
    if (vkey >= platform::VKEY_F1 && vkey <= platform::VKEY_F12) {
        return uint16_t((shift ? KEYCODE_SHIFT_F1 : KEYCODE_F1) + (vkey - platform::VKEY_F1));
    }
    switch (vkey) {
    case platform::VKEY_INSERT:
        // Control wins when Shift is held as well.
        return control ? KEYCODE_CTRL_INSERT : shift ? KEYCODE_SHIFT_INSERT : KEYCODE_INSERT;
    case platform::VKEY_HOME:
        return control ? KEYCODE_CTRL_HOME : KEYCODE_HOME;
    case platform::VKEY_END:
        return control ? KEYCODE_CTRL_END : KEYCODE_END;
    case platform::VKEY_PRIOR:
        return KEYCODE_PAGEUP;
    case platform::VKEY_NEXT:
        return KEYCODE_PAGEDOWN;
    case platform::VKEY_LEFT:
        return KEYCODE_LEFT;
    case platform::VKEY_UP:
        return KEYCODE_UP;
    case platform::VKEY_RIGHT:
        return KEYCODE_RIGHT;
    case platform::VKEY_DOWN:
        return KEYCODE_DOWN;
    case platform::VKEY_DELETE:
        return KEYCODE_DELETE;
    default:
        return 0;
    }
}

// Posts one key message per UTF-8 byte, so a receiver joins the bytes from QUAL_CHAR_FIRST to
// QUAL_CHAR_LAST. 0xE9 goes out as 0xC3 with the first bit and 0xA9 with the last; an ASCII
// character carries both on its single byte. From 0x110000 up no branch applies, count stays 0 and
// nothing is posted; FirstCharacter can return such values for lead bytes from 0xF4 on.
void PostCharacter(uint32_t character, uint16_t qualifier)
{
    uint8_t bytes[4];
    int count = 0;
    if (character < 0x80) {
        bytes[count++] = uint8_t(character);
    } else if (character < 0x800) {
        bytes[count++] = uint8_t(0xC0 | (character >> 6));
        bytes[count++] = uint8_t(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        bytes[count++] = uint8_t(0xE0 | (character >> 12));
        bytes[count++] = uint8_t(0x80 | ((character >> 6) & 0x3F));
        bytes[count++] = uint8_t(0x80 | (character & 0x3F));
    } else if (character < 0x110000) {
        bytes[count++] = uint8_t(0xF0 | (character >> 18));
        bytes[count++] = uint8_t(0x80 | ((character >> 12) & 0x3F));
        bytes[count++] = uint8_t(0x80 | ((character >> 6) & 0x3F));
        bytes[count++] = uint8_t(0x80 | (character & 0x3F));
    }
    for (int i = 0; i < count; ++i) {
        uint16_t bits = QUAL_CHAR;
        bits |= i == 0 ? QUAL_CHAR_FIRST : 0;
        bits |= i == count - 1 ? QUAL_CHAR_LAST : 0;
        PostKeyMessage(bytes[i], qualifier | bits);
    }
}

void PumpMainWindowMessage()
{
    if (std::this_thread::get_id() != mainthread) {
        return;
    }
    WindowMessage message;
    if (platform::NextWindowMessage(&message)) {
        MainWindowProc(_MainWindow.window, message);
    }
}
