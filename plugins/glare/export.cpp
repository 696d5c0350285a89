// The plug-in's one export.
#include "plugins/glare/glare.h"

ZVX_PLUGIN_EXPORT t_Window *Dll_OpenGlareWindow(T_CREATE_APPLICATION *record)
{
    return OpenGlareTool(record);
}
