// What the title bar's files share inside the module.
#pragma once
#include <cstdint>
#include "intuition/titlebar.h"

struct T_MOUSE_MSG;

bool IsMaximisedChild(const t_Window *window);        // a WF_CHILD window in the maximised state
bool HasTitleIcon(const t_Window *window);            // an icon bank and an icon index
bool IsTitleObjectShown(const t_TitleBar_Object *object);   // its mask bits are all set
T_RPOS TitleBarRect(const T_TITLEBAR_HANDLER *t);     // inside the border, the bar's height
// The object's hover and menu text: the restore text for a maximised window's maximise
// button and a minimised window's minimise button.
const char *TitleObjectText(const t_Window *window, const t_TitleBar_Object *object);
void ResetTitleContextMenu(T_TITLEBAR_HANDLER *t);    // old items freed, the root made anew

// The input (titlebarinput.cpp).
uint32_t TitleBarMouse(T_TITLEBAR_HANDLER *t, T_MOUSE_MSG *message);
uint32_t TitleBarHover(T_TITLEBAR_HANDLER *t, T_MOUSE_MSG *message);
void StopTitleTracking(T_TITLEBAR_HANDLER *t);       // only a tracking of this bar's own
