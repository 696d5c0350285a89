// The launcher dialogs, the services they run on and the update check. Before the framework
// starts, the program can show the configuration dialog (players) or the developer dialog
// to edit the launcher settings, and can ask whether a newer version is offered. Both run
// on a short start of exec, the maths and the rendering layer (the launcher services) with
// the windowing and gadget modules on a small windowed screen in the main window; a dialog
// is a window of the windowing module with its own modal loop over dialogmodel.h's model.
// Sections: services, dialogs, the modal loop, the update check, file names.
#pragma once
#include <cstdint>

#include "exec/mtext.h"
#include "launcher/dialogmodel.h"
#include "launcher/settings.h"

// ---- services -------------------------------------------------------------------------

// The locale id's language number (1033 0, 1036 1, 1031 2, 1049 3, 1045 4, else 0) as the
// "Languages" index, the settings saved, exec, the maths, the rendering layer on the main
// window (a gpu::Window) with the windowing and gadget modules, the game's "Common" texts in
// the launcher's own table, which the online texts come from while the services run: 1.
uint32_t StartLauncherServices(T_LAUNCHER_SETTINGS *settings, uintptr_t window);
void StopLauncherServices();       // every start undone, in the reverse order
extern T_MTEXT _LauncherTexts;     // the "Game" texts of "Common" while the services run
// Exec with the launcher's own record: 32 MiB, no log, the C heap, the system path.
void InitLauncherExec(uint32_t language);
uint32_t LanguageOfLocale(uint32_t lcid);

// ---- dialogs ---------------------------------------------------------------------------------

// The quiet update check when "Launcher Flags" asks for it (an opened page gives 0), then
// the configuration dialog of the "Language" locale id (none for another id: 0). 1: start.
uint32_t OpenConfigDialog(T_LAUNCHER_SETTINGS *settings);
uint32_t OpenDeveloperConfigDialog(T_LAUNCHER_SETTINGS *settings);   // dialog 129

// ---- the modal loop --------------------------------------------------------------------------------

// Runs once per pass of a launcher modal loop (a dialog or a message box), after the
// window's input was taken and before the frame is drawn; pass counts from 1. Tests push
// synthetic input here; nothing else sets it.
typedef void (*t_LauncherLoopHook)(void *data, uint32_t pass);
void SetLauncherLoopHook(t_LauncherLoopHook hook, void *data);
// The open dialog's model and window while one runs, else null.
T_LAUNCHER_DIALOG *CurrentLauncherDialog();
struct t_Window;
t_Window *CurrentLauncherWindow();
// The screen rectangle of a control's gadget in the open dialog window; false when absent.
bool GetLauncherControlRect(uint16_t id, int16_t out[4]);

// ---- the update check -------------------------------------------------------------------------------

constexpr uint32_t UPDATE_ADDRESS_MAX = 1023;   // bytes of an update page address

// 1 when the player said Yes to a newer version and its page was opened. Only an address
// that starts with "https://" and holds no space or control character is offered.
uint32_t CheckForUpdate(uint32_t quiet, uintptr_t owner);
bool IsSafeUpdateAddress(const char *address);
// The program that opens the page (a host program name, "xdg-open" by default), given the
// address as its one argument; tests name a recording one.
void SetUpdateOpener(const char *program);

// ---- file names ---------------------------------------------------------------------------------------

// Removes ? : . / \ § * " < > ` ' ; | in place (at most 63 bytes looked at); 1 when none was there.
uint8_t RemoveIllegalFileNameChars(char *text);
// Removes the leading spaces (of the first 256 characters) within the buffer of size bytes;
// the number removed.
uint32_t TrimLeadingSpaces(char *text, uint32_t size);
