// The program: the process entry that the executable's one-line main calls, the start of
// every module in a fixed order and their removal in the reverse order, the windowing
// handlers of a screen, the "Intuition" section of the system script, and the opening of
// a file given at start. One instance runs at a time; the running flag of the main loop
// (mainloop.h) is the only switch between the loop and the removal.
// Sections: the entry, start and removal, the system script, files, the test seam, the
// neighbours' records and services.
#pragma once
#include <atomic>
#include <cstdint>
#include "application/application.h"
#include "exec/execbase.h"
#include "exec/handlers.h"
#include "exec/lists.h"
#include "exec/script.h"
#include "intuition/intuition.h"
#include "launcher/settings.h"
#include "session/session.h"

struct t_Window;

// ---- the entry ------------------------------------------------------------------------

constexpr const char *INSTANCE_LOCK_NAME = "WVProgramInstance";

extern T_EXEC_INIT _ExecInit;    // the exec start record of the run

// 1 after a run, also after a cancelled dialog; -1 when another instance runs or the lock
// or the main window cannot be made. A failed exec or rendering start ends the process.
int32_t WinMain(int argc, char **argv);
void RunProgram(uint32_t count, char **arguments);
// Fills _ExecInit and starts exec: 1; logs "Exec init failed,exiting" and ends the process
// with -1 when exec cannot start.
uint8_t PrepareExecInit(uint32_t count, char **arguments);

// ---- start and removal -------------------------------------------------------------------

constexpr int16_t PRI_DEVICEREFRESH = 128;

uint32_t InitAllSystems();       // 1; ends the process with -1 when the rendering layer fails
void RemoveAllSystems();
// The open functions of the built-in tools and the game, after InitApplications.
void RegisterProgramApplications();
// After the loop, before the removal: the race game is asked to close as its window's close
// would, so that the end of the program saves its players and records.
void CloseGameAtExit();
// The screen's keyboard, swap, menu box, hover and window manager handlers, the desktop and
// the pointer display.
void AddIntuitionHandlers(T_INTUITION_SCREEN *screen);
void RefreshAllDevices(t_Handler *handler);   // "DeviceRefresh": while the devices are up and active

// ---- the system script ------------------------------------------------------------------

constexpr const char *INTUITION_SECTION = "Intuition";

// The command handler of VIDEO_DEVICE (code 0): mode text "WxH", windowed, adapter, device
// type, display flags, display option, shader mode. The parameters' user words are the
// T_INTUITION_INIT and a uint32_t display counter; lines past the fourth are ignored.
void ReadIntuitionConfigKey(uint32_t code, t_sList *params);
// The start record of the windowing module: the section's display entries, then the run's
// own adapter, screen mode and shader mode (exec), fonts, icons, one display.
void FillIntuitionInit(T_INTUITION_INIT *init, t_Script *script, const T_EXEC_INIT *exec);

// ---- files ---------------------------------------------------------------------------------

// The application registered for the file's extension opens it, maximised; null when the
// extension names none or the application gives no window.
t_Window *OpenFileWithApplication(const char *file);

// ---- the test seam -----------------------------------------------------------------------

// Runs once all systems are up, before the loop; nothing but a test sets it.
typedef void (*t_ProgramStartedHook)(void *data);
void SetProgramStartedHook(t_ProgramStartedHook hook, void *data);

// ---- the neighbours' records and services ---------------------------------------------------

// The launcher's dialogs and services (launcher).
uint32_t OpenConfigDialog(T_LAUNCHER_SETTINGS *settings);            // 0 when cancelled
uint32_t OpenDeveloperConfigDialog(T_LAUNCHER_SETTINGS *settings);
uint32_t StartLauncherServices(T_LAUNCHER_SETTINGS *settings, uintptr_t window);
void StopLauncherServices();
uint32_t CheckForUpdate(uint32_t quiet, uintptr_t owner);            // 1 when the update page opened

// The particle systems (sfx/particles.h).
uint32_t InitParticules();
void CloseParticules();

// The stand-ins of this section that were called, in call order, until their modules
// replace them.
struct T_STANDIN_RECORD {
    const char *calls[64];
    uint32_t count;
};
extern T_STANDIN_RECORD _StandIns;
