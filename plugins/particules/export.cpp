// The plug-in's one export.
#include "plugins/particules/particules.h"

ZVX_PLUGIN_EXPORT t_Window *Dll_OpenParticuleWindow(T_CREATE_APPLICATION *record)
{
    return OpenParticuleTool(record);
}
