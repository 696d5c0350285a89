// The desktop window: the session's desktop application, else the light desktop, a
// backdrop window in the desktop colour with the version in its lower left corner.

#include "application/application.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "limner/font.h"
#include "session/session.h"

namespace {

// Keeps the current desktop window in _SessionBase.desktop. OpenDesktopApplication tries the named
// application and falls back to the light desktop, whose handler draws the version text and
// follows the colour preferences. Closing goes through ACT_TERMINATE, so the light desktop's own
// message function removes the window.
constexpr uint32_t kLightDesktopFlags = WF_BACKDROP | WF_OPEN_FULLSCREEN;
static_assert(kLightDesktopFlags == 3);
constexpr uint32_t kLightDesktopMask = IDCMP_TERMINATE;
constexpr uint32_t kVersionHandlerSize = 40;   // bytes of the "SD" record
constexpr uint32_t kShadowColour = 0xFF404040u;
constexpr uint32_t kVersionColour = 0xFF989C00u;

uint32_t LightDesktopMessage(t_Window *window, uint32_t, uint32_t message, void *)
{
    if (message == ACT_TERMINATE) {
        // Cleared only when it names this window: another desktop may have taken its place.
        if (_SessionBase.desktop == window) {
            _SessionBase.desktop = nullptr;
        }
        RemoveWindow(window);
    }
    return 0;
}

// The desktop takes the scheme's colour when the preferences change.
uintptr_t LightDesktopCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    auto *window = reinterpret_cast<t_Window *>(handler->data);
    if (command == ICMD_PREFS_CHANGED && IsWindow(window)) {
        window->UserAreaColour = _IntBase.prefs.colours.DESKTOP;
    }
    return 0;
}

t_Window *OpenLightDesktop()
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.flags = kLightDesktopFlags;
    init.idcmp = kLightDesktopMask;
    init.message = LightDesktopMessage;
    auto *window = static_cast<t_Window *>(
        CreateObject(&manager->handler, const_cast<char *>(LIGHT_DESKTOP_NAME), &init));
    if (!IsWindow(window)) {
        return nullptr;
    }
    window->UserAreaColour = _IntBase.prefs.colours.DESKTOP;
    // The handler carries the window as its data; LightDesktopCommand and DrawLightDesktopVersion
    // both read it from there.
    NewHandler(&window->handlers, LightDesktopCommand, DrawLightDesktopVersion, "SD", 0,
               kVersionHandlerSize > sizeof(t_Handler) ? kVersionHandlerSize : sizeof(t_Handler),
               reinterpret_cast<uintptr_t>(window));
    return window;
}

}  // namespace

// A null name, an empty one and a failed load all lead to the light desktop. The stored pointer
// changes only when a window has opened, so a failure leaves it as it was.
t_Window *OpenDesktopApplication(const char *name)
{
    if (name != nullptr && name[0] != 0) {
        T_CREATE_APPLICATION record{};
        record.startkind = 1;
        record.flags = 1;
        record.id = 0;
        if (t_Window *window = LoadApplication(name, &record)) {
            _SessionBase.desktop = window;
            return window;
        }
    }
    t_Window *window = OpenLightDesktop();
    if (window != nullptr) {
        _SessionBase.desktop = window;
    }
    return window;
}

void DrawLightDesktopVersion(t_Handler *handler)
{
    const t_Window *window = reinterpret_cast<const t_Window *>(handler->data);
    // The system's own font: what else is active depends on what drew before.
    T_FONT *font = _IntBase.prefs.GADGET_FONT;
    if (window == nullptr || font == nullptr) {
        return;
    }
    T_FONT *const saved = _FontBase.active;
    _FontBase.active = font;
    const uint16_t style = font->style;
    SetFontStyle(FONT_STYLE_BOLD);
    const int16_t height = int16_t(GetFontHeight(font));
    const int16_t bottom = int16_t(window->pos.y + window->pos.h);
    // The shadow is printed first, 2 pixels to the right of the text and 2 below, so that the text
    // lies over it. With a bottom edge of 600 and a font height of 12 they start at 582 and 580.
    SetConsoleColour(kShadowColour);
    SetConsoleXY(int16_t(window->pos.x + 10), int16_t(bottom - height - 6));
    Print("Version %d.%d", DESKTOP_VERSION_MAJOR, DESKTOP_VERSION_MINOR);
    SetConsoleColour(kVersionColour);
    SetConsoleXY(int16_t(window->pos.x + 8), int16_t(bottom - height - 8));
    Print("Version %d.%d", DESKTOP_VERSION_MAJOR, DESKTOP_VERSION_MINOR);
    // The style goes back while this font is still the active one; only then does the earlier font
    // return.
    SetFontStyle(style);
    _FontBase.active = saved;
}

void CloseDesktopWindow()
{
    t_Window *window = _SessionBase.desktop;
    // Cleared before the message is sent, so code that runs during the close finds no current
    // desktop.
    _SessionBase.desktop = nullptr;
    if (IsWindow(window)) {
        SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    }
}

void SetDesktopBackdrop(const char *name)
{
    if (_SessionBase.displaybackdrop == 0) {
        return;
    }
    if (t_Window *window = IFindWindow("Desktop")) {
        SetWindowBitmap(window, name);
    }
}

const char *GetDesktopBackdrop()
{
    t_Window *window = IFindWindow("Desktop");
    const T_BITMAP *bitmap = window != nullptr ? GetWindowBitmap(window) : nullptr;
    // This is the bitmap's own name, not a copy, so it holds only as long as the bitmap does.
    return bitmap != nullptr ? bitmap->resource.node.name : nullptr;
}
