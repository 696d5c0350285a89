// The program entry: the launcher settings are read, the exec start record is filled from
// them and the command line, exec starts and stops, and the settings are saved. The
// systems above exec join the start-up as they are built.
#include <cstdio>
#include <cstdlib>

#include "exec/exec.h"
#include "geodex/geodex.h"
#include "launcher/launcher.h"
#include "main/program.h"

namespace {

T_EXEC_INIT gExecInit;   // the exec start record
constexpr uint32_t kBasePeriod = 16;   // ms between two control passes

uint8_t PrepareExecInit(uint32_t count, char **arguments)
{
    FillExecInit(count, arguments, &gExecInit);
    if (!InitExec(&gExecInit)) {
        myprintf(0, "Exec init failed,exiting");
        std::exit(-1);
    }
    SetAllocationMode(0);
    InitGeodex();
    return 1;
}

void RunProgram(uint32_t count, char **arguments)
{
    _ExecBase.controlperiod = kBasePeriod;
    myprintf(2, "Base Time Period: %lu ms", static_cast<unsigned long>(kBasePeriod));
    PrepareExecInit(count, arguments);
    myprintf(1, "main: exec up, %u bytes free", AvailableMem(MEMTYPE_MAIN));
    // The language of the run is what the next start reads.
    _LauncherSettings.language.value = GetLanguageLCID(_ExecBase.language);
    _LauncherSettings.languages.index = _ExecBase.language;
    CloseExec();
}

}  // namespace

int32_t WinMain(int argc, char **argv)
{
    uint32_t count = 0;
    char **arguments = TakeArguments(argc, argv, &count);
    InitLauncherSettings(&_LauncherSettings);
    FindInstallationAndVersion(&_LauncherSettings);
    LoadLauncherSettings(&_LauncherSettings);
    RunProgram(count, arguments);
    if (!SaveLauncherSettings(&_LauncherSettings)) {
        std::printf("SaveLauncherSettings: could not write %s\n", LAUNCHER_SETTINGS_FILE);
    }
    FreeLauncherSettings(&_LauncherSettings);
    return 1;
}
