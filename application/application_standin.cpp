// Stand-ins until their subsystems exist, named as the real functions: the built-in tools
// and the game open no window, and the key bindings are not written.
#include "application/application.h"

t_Window *OpenConsoleWindow(T_CREATE_APPLICATION *)
{
    return nullptr;
}

t_Window *OpenPrefsWindow(T_CREATE_APPLICATION *)
{
    return nullptr;
}

t_Window *OpenTreeroverWindow(T_CREATE_APPLICATION *)
{
    return nullptr;
}

t_Window *OpenFinderWindow(T_CREATE_APPLICATION *)
{
    return nullptr;
}

t_Window *OpenMagnifyWindow(T_CREATE_APPLICATION *)
{
    return nullptr;
}

t_Window *OpenDiagdeckWindow(T_CREATE_APPLICATION *)
{
    return nullptr;
}

t_Window *OpenZVXWindow(T_CREATE_APPLICATION *)
{
    return nullptr;
}

