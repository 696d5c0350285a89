// The plug-in's one export.
#include "plugins/sonobench/sonobench.h"

ZVX_PLUGIN_EXPORT t_Window *Dll_OpenSonobenchWindow(T_CREATE_APPLICATION *record)
{
    return OpenSonobench(record);
}
