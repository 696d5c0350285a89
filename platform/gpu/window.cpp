// The main window and the GL attributes it needs: a compatibility context of version 2.1
// (Mesa answers with its highest compatibility version; asking for 3.1 under EGL would give
// a core profile).
#include <SDL2/SDL.h>
#include "platform/gpu/device_impl.h"

namespace gpu {

// Starts SDL's video part if it isn't running yet. Null means that step or the window failed, and
// WindowSystemError has the reason. The caller owns the result and hands it to DestroyMainWindow.
Window *CreateMainWindow(const char *title, int width, int height, bool hidden)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return nullptr;
    }
    // These attributes must be set before SDL_CreateWindow, which uses them to choose the window's
    // pixel format.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Borderless from the start: the system draws its own frame (not every driver can
    // take the border away later).
    const uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | (hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    SDL_Window *sdl = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED,
                                       SDL_WINDOWPOS_UNDEFINED, width, height, flags);
    if (sdl == nullptr) {
        return nullptr;
    }
    return new Window{sdl};
}

// Accepts null. The video subsystem keeps running, so another window can be created afterwards.
void DestroyMainWindow(Window *window)
{
    if (window != nullptr) {
        if (window->sdl != nullptr) {
            SDL_DestroyWindow(window->sdl);
        }
        delete window;
    }
}

// Writes 0, 0 first, so a missing window still gives defined values; x and y themselves must not
// be null.
void GetWindowPosition(Window *window, int *x, int *y)
{
    *x = *y = 0;
    if (window != nullptr && window->sdl != nullptr) {
        SDL_GetWindowPosition(window->sdl, x, y);
    }
}

void PlaceWindow(Window *window, int x, int y, int width, int height)
{
    if (window != nullptr && window->sdl != nullptr) {
        SDL_SetWindowPosition(window->sdl, x, y);
        SDL_SetWindowSize(window->sdl, width, height);
    }
}

const char *WindowSystemError()
{
    // The text belongs to SDL and a later error may replace it, so read it straight after the
    // failure and don't free it.
    return SDL_GetError();
}

void SetWindowMode(Window *window, bool windowed, int width, int height, int refresh)
{
    if (window == nullptr || window->sdl == nullptr || width <= 0 || height <= 0) {
        return;
    }
    SDL_Window *sdl = window->sdl;
    // The system draws its own frame inside the window.
    SDL_SetWindowBordered(sdl, SDL_FALSE);
    if (windowed) {
        // Leave fullscreen first: SDL applies a window size to the windowed state, and a
        // fullscreen window follows its display mode instead.
        SDL_SetWindowFullscreen(sdl, 0);
        SDL_SetWindowSize(sdl, width, height);
        return;
    }
    SDL_DisplayMode mode{};
    mode.w = width;
    mode.h = height;
    mode.refresh_rate = refresh;
    SDL_SetWindowSize(sdl, width, height);
    // The mode has to be in place before the switch below, which uses it for the display.
    SDL_SetWindowDisplayMode(sdl, &mode);
    SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN);
}

WindowState GetWindowState(Window *window)
{
    // What a missing window reports: no flag set and a size of 0 by 0.
    WindowState state{false, false, false, 0, 0};
    if (window != nullptr && window->sdl != nullptr) {
        const uint32_t flags = SDL_GetWindowFlags(window->sdl);
        // SDL's desktop fullscreen flag contains this bit, so both kinds of fullscreen count.
        state.fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
        state.bordered = (flags & SDL_WINDOW_BORDERLESS) == 0;
        state.shown = (flags & SDL_WINDOW_SHOWN) != 0;
        SDL_GetWindowSize(window->sdl, &state.width, &state.height);
    }
    return state;
}

void ShowPointer(bool show)
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    }
}

bool IsPointerShown()
{
    // SDL_QUERY reads the pointer's state without changing it. Before video starts the answer is
    // false.
    return SDL_WasInit(SDL_INIT_VIDEO) && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

void ShowMainWindow(Window *window)
{
    if (window != nullptr && window->sdl != nullptr) {
        SDL_ShowWindow(window->sdl);
    }
}

}  // namespace gpu
