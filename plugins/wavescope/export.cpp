// The plug-in's one export.
#include "plugins/wavescope/wavescope.h"

ZVX_PLUGIN_EXPORT t_Window *Dll_OpenWavescopeWindow(T_CREATE_APPLICATION *record)
{
    return OpenWavescopeWindow(record);
}
