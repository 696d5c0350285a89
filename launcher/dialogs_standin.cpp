// Stand-ins for the launcher's dialogs, its services and the update check until they are
// built: no dialog shows, so the configuration is cancelled (0), and no update is offered.
#include <cstdint>

#include "launcher/settings.h"

uint32_t OpenConfigDialog(T_LAUNCHER_SETTINGS *)
{
    return 0;
}

uint32_t OpenDeveloperConfigDialog(T_LAUNCHER_SETTINGS *)
{
    return 0;
}

uint32_t StartLauncherServices(T_LAUNCHER_SETTINGS *, uintptr_t)
{
    return 1;
}

void StopLauncherServices()
{
}

uint32_t CheckForUpdate(uint32_t, uintptr_t)
{
    return 0;
}
