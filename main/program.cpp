// The program entry: one instance, the argument slots, the main window, the launcher
// settings, the launcher's own switches or the quiet update check, the run, and the
// settings saved after it.
#include <cstdio>
#include <cstdlib>

#include "exec/exec.h"
#include "exec/startup.h"
#include "geodex/geodex.h"
#include "intuition/intuition.h"
#include "launcher/launcher.h"
#include "limner/mainthread.h"
#include "main/mainloop.h"
#include "main/mainwindow.h"
#include "main/program.h"
#include "platform/gpu/gpu.h"
#include "platform/instance.h"

T_EXEC_INIT _ExecInit;

namespace {

constexpr uint32_t kBasePeriod = 16;   // ms between two control passes

t_ProgramStartedHook startedhook = nullptr;
void *starteddata = nullptr;

// The launcher's two switches, alone on the line: 1 to go on, 0 when the dialog was
// cancelled, -1 for no switch.
int32_t RunLauncherSwitch(uint32_t count, char **arguments)
{
    if (count != 2) {
        return -1;
    }
    if (StrEqualNoCase(arguments[1], "-CONFIG")) {
        return OpenConfigDialog(&_LauncherSettings) != 0 ? 1 : 0;
    }
    if (StrEqualNoCase(arguments[1], "-CONFIGDEV")) {
        return OpenDeveloperConfigDialog(&_LauncherSettings) != 0 ? 1 : 0;
    }
    return -1;
}

// 1 when the user chose to open the update page instead of the program.
bool UpdatePageOpened()
{
    if ((_LauncherSettings.launcherflags.value & LAUNCHERF_UPDATE) == 0) {
        return false;
    }
    const uintptr_t window = reinterpret_cast<uintptr_t>(_MainWindow.window);
    StartLauncherServices(&_LauncherSettings, window);
    const bool opened = CheckForUpdate(1, window) == 1;
    StopLauncherServices();
    return opened;
}

}  // namespace

uint8_t PrepareExecInit(uint32_t count, char **arguments)
{
    FillExecInit(count, arguments, &_ExecInit);
    // A start on a missing, cut or non-folder system folder would run without its files and
    // make a user tree wherever the path points: it ends here, before anything is made.
    if (!CheckSystemFolder(&_ExecInit)) {
        std::exit(-1);
    }
    // The "ready" bit is exec's own state: taken from the settings it would send every
    // allocation of a failed start to regions that do not exist.
    _ExecInit.memflags &= ~MEMF_READY;
    if (!InitExec(&_ExecInit)) {
        myprintf(0, "%s", FormatTempString("Exec init failed,exiting"));
        std::exit(-1);
    }
    SetAllocationMode(0);
    InitGeodex();
    return 1;
}

void RunProgram(uint32_t count, char **arguments)
{
    _MainLoop.quit.store(0, std::memory_order_release);
    _ExecBase.controlperiod = kBasePeriod;
    myprintf(2, "Base Time Period: %lu ms", static_cast<unsigned long>(kBasePeriod));
    PrepareExecInit(count, arguments);
    InitAllSystems();
    if (startedhook != nullptr) {
        startedhook(starteddata);
    }
    // With a session to open (-SESSION) the loop is not entered: what the start opened goes
    // again at once.
    if (_ExecInit.session[0] == 0 && _MainLoop.quit.load(std::memory_order_acquire) == 0) {
        _MainLoop.running.store(1, std::memory_order_release);
        if (_IntBase.multitask != 0) {
            MultiTaskLoop();
        } else {
            MonoTaskLoop();
        }
    }
    // The language of the run is what the next start reads.
    _LauncherSettings.language.value = GetLanguageLCID(_ExecBase.language);
    _LauncherSettings.languages.index = _ExecBase.language;
    CloseGameAtExit();
    RemoveAllSystems();
    CloseExec();
}

int32_t WinMain(int argc, char **argv)
{
    const int lock = platform::AcquireInstanceLock(INSTANCE_LOCK_NAME);
    if (lock < 0) {
        return -1;   // another instance runs, or no lock could be made: silently
    }
    uint32_t count = 0;
    char **arguments = TakeArguments(argc, argv, &count);
    if (!RegisterMainWindowClass(0)) {
        // Nothing else is open to say it: no log, no window.
        const char *driver = std::getenv("SDL_VIDEODRIVER");
        std::fprintf(stderr, "WinMain: Could not make the main window (video driver %s): %s\n",
                     driver != nullptr && driver[0] != 0 ? driver : "default", gpu::WindowSystemError());
        platform::ReleaseInstanceLock(lock);
        return -1;
    }
    InitLauncherSettings(&_LauncherSettings);
    FindInstallationAndVersion(&_LauncherSettings);
    _LauncherSettings.instance = 0;
    _LauncherSettings.window = reinterpret_cast<uintptr_t>(_MainWindow.window);
    LoadLauncherSettings(&_LauncherSettings);
    const int32_t answer = RunLauncherSwitch(count, arguments);
    const bool run = answer > 0 || (answer < 0 && !UpdatePageOpened());
    if (run) {
        RunProgram(count, arguments);
        if (!SaveLauncherSettings(&_LauncherSettings)) {
            std::printf("SaveLauncherSettings: could not write %s\n", LAUNCHER_SETTINGS_FILE);
        }
    }
    FreeLauncherSettings(&_LauncherSettings);
    DestroyMainWindowClass();
    platform::ReleaseInstanceLock(lock);
    return 1;
}

// The main thread never sleeps in a host wait here: ending the device hand-shake wakes it
// from the only wait it has, and a display thread waiting on it goes on at once.
void RequestQuit()
{
    _MainLoop.quit.store(1, std::memory_order_release);
    _MainLoop.running.store(0, std::memory_order_release);
    EndMainThreadRequests();
}

void SetProgramStartedHook(t_ProgramStartedHook hook, void *data)
{
    startedhook = hook;
    starteddata = data;
}
