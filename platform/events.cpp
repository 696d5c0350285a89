// SDL events to window messages. Key presses keep the system's key state, motion the
// pointer position; focus loss lets every key go, as the host sends no releases then.
#include "platform/events.h"

#include <SDL.h>

#include <cstring>

#include "platform/input.h"
#include "platform/pointer.h"

namespace platform {

namespace {

bool leftalt = false;   // the left Alt key is held: keys come as system keys, text is dropped

// One key whose virtual key cannot be computed from its scancode. The extended bit separates keys
// that share a virtual key, such as Return and the keypad's Enter.
struct ScancodeKey {
    SDL_Scancode scancode;
    uint16_t vkey;
    bool extended;
};

// Searched after the runs A to Z, 1 to 9 and F1 to F10, which VirtualKeyFromScancode computes. The
// 0 key needs an entry because SDL numbers it after 9, while VKEY_0 comes before the other digits.
constexpr ScancodeKey kKeys[] = {
    {SDL_SCANCODE_BACKSPACE, VKEY_BACK, false}, {SDL_SCANCODE_TAB, VKEY_TAB, false},
    {SDL_SCANCODE_RETURN, VKEY_RETURN, false}, {SDL_SCANCODE_KP_ENTER, VKEY_RETURN, true},
    {SDL_SCANCODE_LSHIFT, VKEY_SHIFT, false}, {SDL_SCANCODE_RSHIFT, VKEY_SHIFT, true},
    {SDL_SCANCODE_LCTRL, VKEY_CONTROL, false}, {SDL_SCANCODE_RCTRL, VKEY_CONTROL, true},
    {SDL_SCANCODE_LALT, VKEY_MENU, false}, {SDL_SCANCODE_RALT, VKEY_MENU, true},
    {SDL_SCANCODE_PAUSE, VKEY_PAUSE, false}, {SDL_SCANCODE_CAPSLOCK, VKEY_CAPITAL, false},
    {SDL_SCANCODE_ESCAPE, VKEY_ESCAPE, false}, {SDL_SCANCODE_SPACE, VKEY_SPACE, false},
    {SDL_SCANCODE_PAGEUP, VKEY_PRIOR, true}, {SDL_SCANCODE_PAGEDOWN, VKEY_NEXT, true},
    {SDL_SCANCODE_END, VKEY_END, true}, {SDL_SCANCODE_HOME, VKEY_HOME, true},
    {SDL_SCANCODE_LEFT, VKEY_LEFT, true}, {SDL_SCANCODE_UP, VKEY_UP, true},
    {SDL_SCANCODE_RIGHT, VKEY_RIGHT, true}, {SDL_SCANCODE_DOWN, VKEY_DOWN, true},
    {SDL_SCANCODE_INSERT, VKEY_INSERT, true}, {SDL_SCANCODE_DELETE, VKEY_DELETE, true},
    {SDL_SCANCODE_0, VKEY_0, false},
    {SDL_SCANCODE_KP_0, VKEY_NUMPAD0, false}, {SDL_SCANCODE_KP_1, VKEY_NUMPAD0 + 1, false},
    {SDL_SCANCODE_KP_2, VKEY_NUMPAD0 + 2, false}, {SDL_SCANCODE_KP_3, VKEY_NUMPAD0 + 3, false},
    {SDL_SCANCODE_KP_4, VKEY_NUMPAD0 + 4, false}, {SDL_SCANCODE_KP_5, VKEY_NUMPAD0 + 5, false},
    {SDL_SCANCODE_KP_6, VKEY_NUMPAD0 + 6, false}, {SDL_SCANCODE_KP_7, VKEY_NUMPAD0 + 7, false},
    {SDL_SCANCODE_KP_8, VKEY_NUMPAD0 + 8, false}, {SDL_SCANCODE_KP_9, VKEY_NUMPAD0 + 9, false},
    {SDL_SCANCODE_KP_MULTIPLY, VKEY_MULTIPLY, false}, {SDL_SCANCODE_KP_PLUS, VKEY_ADD, false},
    {SDL_SCANCODE_KP_MINUS, VKEY_SUBTRACT, false}, {SDL_SCANCODE_KP_PERIOD, VKEY_DECIMAL, false},
    {SDL_SCANCODE_KP_DIVIDE, VKEY_DIVIDE, true},
    {SDL_SCANCODE_F11, VKEY_F1 + 10, false}, {SDL_SCANCODE_F12, VKEY_F12, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, VKEY_NUMLOCK, true}, {SDL_SCANCODE_SCROLLLOCK, VKEY_SCROLL, false},
    {SDL_SCANCODE_SEMICOLON, VKEY_OEM_1, false}, {SDL_SCANCODE_EQUALS, VKEY_OEM_PLUS, false},
    {SDL_SCANCODE_COMMA, VKEY_OEM_COMMA, false}, {SDL_SCANCODE_MINUS, VKEY_OEM_MINUS, false},
    {SDL_SCANCODE_PERIOD, VKEY_OEM_PERIOD, false}, {SDL_SCANCODE_SLASH, VKEY_OEM_2, false},
    {SDL_SCANCODE_GRAVE, VKEY_OEM_3, false}, {SDL_SCANCODE_LEFTBRACKET, VKEY_OEM_4, false},
    {SDL_SCANCODE_BACKSLASH, VKEY_OEM_5, false}, {SDL_SCANCODE_RIGHTBRACKET, VKEY_OEM_6, false},
    {SDL_SCANCODE_APOSTROPHE, VKEY_OEM_7, false}, {SDL_SCANCODE_NONUSBACKSLASH, VKEY_OEM_102, false},
};

// Letters follow the layout (the key that types "s" is S), everything else the position.
uint16_t VirtualKeyOf(const SDL_Keysym &keysym, bool *extended)
{
    // The keycode already reflects the layout: "s" is 18 past "a", giving 0x41 + 18 = 0x53
    // wherever the key sits.
    if (keysym.sym >= SDLK_a && keysym.sym <= SDLK_z) {
        *extended = false;
        return uint16_t(VKEY_A + (keysym.sym - SDLK_a));
    }
    return VirtualKeyFromScancode(keysym.scancode, extended);
}

void KeyMessage(const SDL_KeyboardEvent &key, WindowMessage *message)
{
    const bool down = key.type == SDL_KEYDOWN;
    // The state is kept by physical key, so it does not depend on the layout or on the message
    // made below.
    SetScancodeState(key.keysym.scancode, down);
    // For the left Alt key itself the event's direction decides. Any other key takes the flag
    // afresh from the modifiers it carries, so a missed Alt release is put right by the next key.
    if (key.keysym.scancode == SDL_SCANCODE_LALT) {
        leftalt = down;
    } else {
        leftalt = (key.keysym.mod & KMOD_LALT) != 0;
    }
    message->vkey = VirtualKeyOf(key.keysym, &message->extended);
    // On the release of left Alt the flag is already false, so the scancode is tested too;
    // otherwise that release would come as a plain WMSG_KEYUP.
    const bool system = leftalt || key.keysym.scancode == SDL_SCANCODE_LALT;
    if (down) {
        message->type = system ? WMSG_SYSKEYDOWN : WMSG_KEYDOWN;
    } else {
        message->type = system ? WMSG_SYSKEYUP : WMSG_KEYUP;
    }
}

void ButtonMessage(const SDL_MouseButtonEvent &button, WindowMessage *message)
{
    // The pointer moves for every button, even for those that return below with the message left
    // at WMSG_NONE.
    SetPointerPosition(int16_t(button.x), int16_t(button.y));
    if (button.button != SDL_BUTTON_LEFT && button.button != SDL_BUTTON_MIDDLE &&
        button.button != SDL_BUTTON_RIGHT) {
        return;
    }
    message->button = button.button;   // SDL numbers them as we do
    message->x = int16_t(button.x);
    message->y = int16_t(button.y);
    if (button.type == SDL_MOUSEBUTTONUP) {
        message->type = WMSG_BUTTONUP;
    } else {
        // Only a count of exactly 2 makes a double click; a third quick click is a plain
        // WMSG_BUTTONDOWN again.
        message->type = button.clicks == 2 ? WMSG_BUTTONDBL : WMSG_BUTTONDOWN;
    }
}

void WheelMessage(const SDL_MouseWheelEvent &wheel, WindowMessage *message)
{
    // A flipped wheel reports the opposite sign, so it is negated to keep positive meaning away
    // from the user. Purely sideways scrolling has y at 0 and gives no message.
    const int32_t notches = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
    if (notches == 0) {
        return;
    }
    message->type = WMSG_WHEEL;
    message->wheel = notches;
    // The event's own x and y are scroll amounts, so the place comes from the kept pointer
    // position.
    GetPointerPosition(&message->x, &message->y);
}

void WindowEventMessage(const SDL_WindowEvent &window, WindowMessage *message)
{
    switch (window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        message->type = WMSG_SETFOCUS;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // The Alt flag has to go together with the key states. Left set, it would drop typed text
        // after the focus returns, until another key event corrected it.
        ClearKeyStates();
        leftalt = false;
        message->type = WMSG_KILLFOCUS;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        message->type = WMSG_ACTIVATE;
        message->active = false;
        break;
    case SDL_WINDOWEVENT_RESTORED:
        message->type = WMSG_ACTIVATE;
        message->active = true;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        message->type = WMSG_CLOSE;
        break;
    case SDL_WINDOWEVENT_LEAVE:
        break;
    default:
        break;
    }
}

void TextMessage(const SDL_TextInputEvent &text, WindowMessage *message)
{
    // A letter typed with left Alt has already arrived as a system key. Right Alt does not set the
    // flag, so characters typed with it still pass.
    if (leftalt) {
        return;
    }
    message->type = WMSG_TEXT;
    // At most 31 bytes are taken, which leaves room for the terminating zero.
    size_t length = strnlen(text.text, WINDOW_TEXT_SIZE - 1);
    std::memcpy(message->text, text.text, length);
    message->text[length] = 0;
}

// Expects a zeroed message: an event without a case here, or one that its handler ignores, leaves
// the type at WMSG_NONE.
void Translate(const SDL_Event &event, WindowMessage *message)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        KeyMessage(event.key, message);
        break;
    case SDL_TEXTINPUT:
        TextMessage(event.text, message);
        break;
    case SDL_MOUSEMOTION:
        // Motion makes no message; it only updates the position that WheelMessage reads later.
        SetPointerPosition(int16_t(event.motion.x), int16_t(event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        ButtonMessage(event.button, message);
        break;
    case SDL_MOUSEWHEEL:
        WheelMessage(event.wheel, message);
        break;
    case SDL_WINDOWEVENT:
        WindowEventMessage(event.window, message);
        break;
    case SDL_QUIT:
        // A request to quit the process looks the same to the window procedure as its close
        // button.
        message->type = WMSG_CLOSE;
        break;
    default:
        break;
    }
}

}  // namespace

uint16_t VirtualKeyFromScancode(int32_t scancode, bool *extended)
{
    *extended = false;
    // This and the next two runs rely on both numberings being consecutive.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return uint16_t(VKEY_A + (scancode - SDL_SCANCODE_A));
    }
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        // The digit 5 is 4 past SDL_SCANCODE_1, so it gives 0x30 + 1 + 4 = 0x35.
        return uint16_t(VKEY_0 + 1 + (scancode - SDL_SCANCODE_1));
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
        return uint16_t(VKEY_F1 + (scancode - SDL_SCANCODE_F1));
    }
    for (const ScancodeKey &key : kKeys) {
        if (key.scancode == scancode) {
            *extended = key.extended;
            return key.vkey;
        }
    }
    // A scancode not found reports extended as false along with VKEY_OTHER.
    return VKEY_OTHER;
}

bool NextWindowMessage(WindowMessage *message)
{
    *message = WindowMessage{};
    // Without SDL's event subsystem there is nothing to poll; the caller gets false and a cleared
    // message.
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) {
        return false;
    }
    SDL_Event event;
    if (SDL_PollEvent(&event) == 0) {
        return false;
    }
    Translate(event, message);
    // True means that an event was taken, even if the type is WMSG_NONE. A loop that drains the
    // queue must therefore end on false, not on an empty message.
    return true;
}

// PushKeyEvent puts its mods into the SDL event unconverted, so these values have to equal SDL's
// own.
static_assert(KEYMOD_LSHIFT == int(KMOD_LSHIFT) && KEYMOD_RSHIFT == int(KMOD_RSHIFT) &&
              KEYMOD_LCTRL == int(KMOD_LCTRL) && KEYMOD_RCTRL == int(KMOD_RCTRL) &&
              KEYMOD_LALT == int(KMOD_LALT) && KEYMOD_RALT == int(KMOD_RALT));

namespace {

uint32_t WindowId()
{
    // Pushed events name the window with the keyboard focus, or 0 when none of ours has it.
    SDL_Window *window = SDL_GetKeyboardFocus();
    return window != nullptr ? SDL_GetWindowID(window) : 0;
}

void Push(SDL_Event *event)
{
    event->common.timestamp = SDL_GetTicks();
    // SDL copies the event into its queue, so the callers can pass a local variable.
    SDL_PushEvent(event);
}

}  // namespace

bool PushKeyEvent(const char *keyname, bool down, uint16_t mods)
{
    // Takes SDL's key names, such as "Left Alt". An unknown name returns before anything is
    // pushed.
    const SDL_Scancode scancode = SDL_GetScancodeFromName(keyname);
    if (scancode == SDL_SCANCODE_UNKNOWN) {
        return false;
    }
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = WindowId();
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    // The keycode follows the current layout, so a pushed letter takes the same path through
    // VirtualKeyOf as a typed one.
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    // To get a system key, mods must contain KEYMOD_LALT even after left Alt was pushed down,
    // because KeyMessage reads the flag anew from each other key.
    event.key.keysym.mod = mods;
    Push(&event);
    return true;
}

void PushTextEvent(const char *text)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = WindowId();
    // The event starts zeroed and the last byte is not written, so longer text is cut and still
    // ends in a zero.
    std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    Push(&event);
}

void PushMotionEvent(int32_t x, int32_t y)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = WindowId();
    event.motion.x = x;
    event.motion.y = y;
    Push(&event);
}

void PushButtonEvent(uint8_t button, bool down, uint8_t clicks, int32_t x, int32_t y)
{
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = WindowId();
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // A press with clicks at 2 comes back as WMSG_BUTTONDBL; for a release the count makes no
    // difference.
    event.button.clicks = clicks;
    event.button.x = x;
    event.button.y = y;
    Push(&event);
}

void PushWheelEvent(int32_t notches)
{
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = WindowId();
    // No position is carried: the message reports the last pointer position, so a test that cares
    // about it pushes a motion or button event first.
    event.wheel.y = notches;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    Push(&event);
}

void PushWindowEvent(uint16_t type, bool active)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = WindowId();
    // The reverse of WindowEventMessage, so the type pushed is the type read back. The active
    // argument matters for WMSG_ACTIVATE alone.
    switch (type) {
    case WMSG_SETFOCUS:
        event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        break;
    case WMSG_KILLFOCUS:
        event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        break;
    case WMSG_ACTIVATE:
        event.window.event = active ? SDL_WINDOWEVENT_RESTORED : SDL_WINDOWEVENT_MINIMIZED;
        break;
    case WMSG_CLOSE:
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        break;
    default:
        // Types that do not belong to the window itself, such as keys, push nothing.
        return;
    }
    Push(&event);
}

void PushQuitEvent()
{
    SDL_Event event{};
    // Read back as WMSG_CLOSE, like a pushed window close.
    event.type = SDL_QUIT;
    Push(&event);
}

}  // namespace platform
