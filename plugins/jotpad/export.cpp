// The plug-in's one export.
#include "plugins/jotpad/jotpad.h"

ZVX_PLUGIN_EXPORT t_Window *Dll_OpenJotpadWindow(T_CREATE_APPLICATION *record)
{
    return OpenJotpadWindow(record);
}
