// The plug-in's one export.
#include "plugins/layoutbench/layoutbench.h"

ZVX_PLUGIN_EXPORT t_Window *Dll_OpenLayoutbenchWindow(T_CREATE_APPLICATION *record)
{
    return OpenLayoutbenchWindow(record);
}
