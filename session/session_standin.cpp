// Stand-ins until their parts of the session module exist, named as the real functions:
// sessions open nothing, the start menu and the quick launch stay as they are, no key
// is taken and a broken list is not shown.
#include "intuition/intuition.h"
#include "session/session.h"

uintptr_t SessionResourceCommand(t_Handler *, uint32_t, T_HANDLER_BLOCK *)
{
    return 0;
}

void ScanUserStartMenu(const char *)
{
}

void RemoveStartMenuApplications()
{
}

void OpenQuickLaunch()
{
}

void CloseQuickLaunch()
{
}

uint32_t ScreenshotKeyHook(T_KEY_MSG *)
{
    return 0;
}

void ListErrorHook(uint32_t, uint32_t, void *)
{
}
