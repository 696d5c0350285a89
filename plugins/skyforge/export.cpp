// The plug-in's one export.
#include "plugins/skyforge/skyforge.h"

ZVX_PLUGIN_EXPORT t_Window *Dll_OpenWorldToolWindow(T_CREATE_APPLICATION *record)
{
    return OpenWorldToolWindow(record);
}
