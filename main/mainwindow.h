// The program's one window and its window procedure. The framework draws its whole desktop
// into the window, so the procedure only turns key and mouse messages into the windowing
// module's key and mouse messages, keeps the key qualifier word (input.h gives its bits and
// the key codes) and follows activation and focus. A close request ends the program through
// RequestQuit; the window lives until the removal.
// Sections: the window, the procedure, key mapping, the pump.
#pragma once
#include <cstdint>
#include "platform/events.h"
#include "platform/gpu/gpu.h"

// ---- the window ----------------------------------------------------------------------------

struct T_MAIN_WINDOW {
    uintptr_t instance;            // the program instance
    gpu::Window *window;           // null until RegisterMainWindowClass
};
extern T_MAIN_WINDOW _MainWindow;

constexpr const char *MAIN_WINDOW_NAME = "Zorvex";

// Makes the hidden 1 by 1 window (the start-up shows it, the rendering layer sizes it):
// 1, or 0 when the host gives no window.
uint32_t RegisterMainWindowClass(uintptr_t instance);
void DestroyMainWindowClass();     // the removal's: the window goes

// ---- the procedure -------------------------------------------------------------------------------

uintptr_t MainWindowProc(gpu::Window *window, const platform::WindowMessage &message);

// ---- key mapping ------------------------------------------------------------------------------------

uint16_t TranslateSpecialKey(uint16_t vkey);                      // a key code, or 0; reads the qualifier word
uint16_t TranslateQualifierKey(uint16_t vkey, bool extended);     // qualifier bits, or 0
void PostCharacter(uint32_t character, uint16_t qualifier);       // its UTF-8 bytes, with the position bits

// ---- the pump ----------------------------------------------------------------------------------------

// Installed as the windowing module's pump (PumpOSMessage) while the window exists: hands at
// most one host message to the procedure; on any thread but the main thread it takes none.
void PumpMainWindowMessage();
