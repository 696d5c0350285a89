// The file view's input, shared by its files: an object gadget's control function.
#pragma once
#include <cstdint>

struct t_Window;
struct t_gadget;
struct T_MOUSE_MSG;

// Presses, releases, double clicks and the keys of the current object.
uint32_t FinderObjectControl(t_Window *window, t_gadget *gadget, T_MOUSE_MSG *message);
