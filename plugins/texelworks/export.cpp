// The plug-in's one export.
#include "plugins/texelworks/texelworks.h"

ZVX_PLUGIN_EXPORT t_Window *Dll_OpenTextureToolWindow(T_CREATE_APPLICATION *record)
{
    return OpenTextureToolWindow(record);
}
