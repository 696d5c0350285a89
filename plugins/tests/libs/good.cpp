// A plug-in the loader registers: its one export opens a window named "Good".
#include "application/application.h"
#include "intuition/window.h"

ZVX_PLUGIN_EXPORT t_Window *Dll_OpenGoodWindow(T_CREATE_APPLICATION *record)
{
    T_WINDOW_MANAGER *manager = CurrentWindowManager();
    if (manager == nullptr) {
        return nullptr;
    }
    T_WINDOWOBJINIT init{};
    init.x = record->x, init.y = record->y, init.w = 200, init.h = 100;
    init.flags = WF_TITLE | WF_CLOSE;
    init.message = [](t_Window *, uint32_t, uint32_t, void *) -> uint32_t { return 0; };
    return static_cast<t_Window *>(CreateObject(&manager->handler, const_cast<char *>("Good"), &init));
}
